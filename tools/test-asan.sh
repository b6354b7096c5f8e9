#!/usr/bin/env bash
# One build's whole test suite (unit, end-to-end and fuzz tests) under
# AddressSanitizer and UndefinedBehaviorSanitizer; a report from an engine
# program a test starts fails the run as well.
exec "$(dirname "$0")/test-sanitized.sh" asan "$@"
