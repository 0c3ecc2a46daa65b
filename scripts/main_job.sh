#!/usr/bin/env bash
# The main job. Until the map control and its renderer program exist, this builds the two
# deliverables (FMX.LWOrvane and LWOrvane) in Release and runs the benchmark programs, which
# exercise the library on realistic inputs and print their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
build="${1:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
ls -l "$build"/lib*.so
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
