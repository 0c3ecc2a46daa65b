#!/usr/bin/env bash
# Whole-process wall times of two builds of the renderer at its default view, interleaved run by
# run, median of RUNS each, pinned to CPUS; then checks that both write the same picture.
# usage: scripts/render_wall_times.sh BEFORE_BINARY AFTER_BINARY [RUNS] [CPUS] [SIZES...]
set -euo pipefail
before=$1
after=$2
runs=${3:-15}
cpus=${4:-2-6}
shift $(( $# < 4 ? $# : 4 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(512x256 1024x512 2048x1024 4096x2048)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_ms() {  # binary size output -> milliseconds
  local t0 t1
  t0=$(date +%s%N)
  taskset -c "$cpus" "$1" --size "$2" -o "$3" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1000}'; }

printf "%-10s %10s %10s %s\n" size before_ms after_ms picture
for size in "${sizes[@]}"; do
  : >"$work/b" ; : >"$work/a"
  for _ in $(seq "$runs"); do
    run_ms "$before" "$size" "$work/before.png" >>"$work/b"
    run_ms "$after" "$size" "$work/after.png" >>"$work/a"
  done
  same=$(cmp -s "$work/before.png" "$work/after.png" && echo identical || echo DIFFERENT)
  printf "%-10s %10s %10s %s\n" "$size" "$(median <"$work/b")" "$(median <"$work/a")" "$same"
done
