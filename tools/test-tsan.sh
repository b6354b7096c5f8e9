#!/usr/bin/env bash
# Builds the threaded tests (transposition-table clearing, the search pool,
# the tuner's threads) of one build with ThreadSanitizer and runs them; any
# race report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan "$@"
