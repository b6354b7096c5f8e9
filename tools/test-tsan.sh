#!/usr/bin/env bash
# The threaded tests (transposition-table clearing, the search pool, the
# tuner's and the training tools' threads) of one build under
# ThreadSanitizer.
exec "$(dirname "$0")/test-sanitized.sh" tsan "$@"
