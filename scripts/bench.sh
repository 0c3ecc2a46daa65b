#!/usr/bin/env bash
# Builds both deliverables and the benchmark programs in Release (into build-release/ or the
# folder given) and runs every benchmark; bench_render times the whole orvane-render run of the
# default map (median of 5 runs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
build="${1:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=ON \
  -DORVANE_BUILD_VCL=ON
cmake --build "$build" -j "$(nproc)"
ls -l "$build"/lib*.so
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = bench_render ]; then
    "$b"
  else
    "$b" --benchmark_min_time=0.2
  fi
done
