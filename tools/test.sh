#!/usr/bin/env bash
# Builds every variant (Release) and runs all tests.  Builds this processor
# cannot run are reported as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
# The threaded tests once more, under ThreadSanitizer, and the whole suite of
# one build under AddressSanitizer and UndefinedBehaviorSanitizer.
tools/test-tsan.sh
tools/test-asan.sh
