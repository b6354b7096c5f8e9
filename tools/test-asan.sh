#!/usr/bin/env bash
# Builds one build's whole test suite (unit, end-to-end and fuzz tests) with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs it; any report,
# also from an engine program a test starts, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan "$@"
