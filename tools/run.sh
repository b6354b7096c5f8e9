#!/usr/bin/env bash
# Builds the engine and starts the best build this processor can run, in the
# repository root where its default network file lies.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
for variant in vnni avx512 bmi2 avx2; do
  if build/velidorn-cpucheck "$variant" >/dev/null; then
    exec build/velidorn-"$variant" "$@"
  fi
done
echo "this processor has no AVX2; Velidorn needs at least AVX2" >&2
exit 1
