#!/usr/bin/env bash
# Builds what running the engine needs (the processor check, then the best
# program this processor can run, with its network copy) and starts that
# program in the repository root, where its default network file lies.
# Arguments are passed to the engine (tools/run.sh perft 5).
#
# Everything before the engine starts goes to standard error, so that the
# engine's standard output carries only what the engine says.  The build
# configures build/ exactly as tools/test.sh does and only chooses its
# targets, so the tests still find every program there.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >&2
jobs="$(nproc)"
cmake --build build --target velidorn-cpucheck -j "$jobs" >&2
for variant in vnni avx512 bmi2 avx2; do
  if build/velidorn-cpucheck "$variant" >/dev/null; then
    echo "building velidorn-$variant, the best program for this processor" >&2
    cmake --build build --target "velidorn-$variant" -j "$jobs" >&2
    exec build/velidorn-"$variant" "$@"
  fi
done
echo "this processor has no AVX2; Velidorn needs at least AVX2" >&2
exit 1
