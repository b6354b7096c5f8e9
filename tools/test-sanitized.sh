#!/usr/bin/env bash
# Builds and runs the tests of one sanitizer preset of CMakePresets.json
# (tsan, asan); any sanitizer report fails the run.
#
#   tools/test-sanitized.sh PRESET [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="$1"
shift
tools/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" "$@"
