#!/usr/bin/env bash
# The renderer against Mapnik, side by side: the bundled world map at zoom 1 (the renderer's
# default view, centre 20,0) at 512x256, 1024x512, 2048x1024 and 4096x2048, written as a PNG file
# by each, REPEAT times, the two interleaved so that both meet the same load on the machine.
#
#   orvane-render   the whole process, from its start to its exit with the PNG written
#   Mapnik, first   mapnik.render and Image.save ('png32': RGBA, as ours) timed inside a fresh
#                   Python process: the first call, as a program that draws one picture makes it;
#                   Python's start-up, the import and the building of the map are not counted
#   Mapnik, warm    the same call repeated in one process (fonts, tiles and styles in memory);
#                   the median of the calls after the first
# Mapnik reads the archive's zoom-1 tiles through GDAL's MVT driver with a style matching
# apps/orvane-render/world/style.json (scripts/render_vs_mapnik.py). Prints medians in
# milliseconds and the ratios (below 1: the renderer is faster). The pictures are kept in OUTDIR
# when one is given.
#
# Needs a built orvane-render (Release: scripts/bench.sh builds one in build-release/); Mapnik's
# side runs only where python3-mapnik is installed (apt-get install python3-mapnik gdal-bin),
# otherwise the table has the renderer's column alone.
# Usage: scripts/render_vs_mapnik.sh [BUILD_DIR [REPEAT [OUTDIR]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
repeat="${2:-5}"
exe="$build/bin/orvane-render"
[ -x "$exe" ] || { echo "no $exe: build it first (cmake --build $build --target orvane-render)" >&2; exit 1; }
archive=apps/orvane-render/world/world.zip
sizes=(512x256 1024x512 2048x1024 4096x2048)
if [ -n "${3:-}" ]; then
  out="$3"
  mkdir -p "$out"
else
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
fi
python=/usr/bin/python3
mapnik=0
if [ -x "$python" ] && "$python" -c 'import mapnik' 2>/dev/null; then
  mapnik=1
else
  echo "Mapnik is not installed (python3-mapnik): the renderer alone" >&2
fi

now_ms() { echo $(($(date +%s%N) / 1000)); }  # microseconds
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A ours first warm
for ((r = 1; r <= repeat; ++r)); do
  for s in "${sizes[@]}"; do
    t0=$(now_ms)
    "$exe" --quiet --size "$s" -o "$out/orvane-$s.png"
    t1=$(now_ms)
    ours[$s]+="$(((t1 - t0)))"$'\n'
    if [ "$mapnik" = 1 ]; then
      # One call in a fresh process: its time is the first one.
      line="$("$python" scripts/render_vs_mapnik.py "$archive" "$out" 1 png32 "$s")"
      first[$s]+="$(awk '{printf "%d", $2 * 1e6}' <<<"$line")"$'\n'
    fi
  done
done
if [ "$mapnik" = 1 ]; then
  while read -r s times; do
    # Every call after the first of the process.
    warm[$s]="$(tr ' ' '\n' <<<"$times" | tail -n +2 | awk '{printf "%d\n", $1 * 1e6}')"
  done < <("$python" scripts/render_vs_mapnik.py "$archive" "$out" "$((repeat + 1))" png32 "${sizes[@]}")
fi

ms() { [ "$1" = "-" ] && echo "-" || awk -v v="$1" 'BEGIN {printf "%.1f", v / 1000}'; }
ratio() { { [ "$1" = "-" ] || [ "$2" = "-" ]; } && echo "-" || awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "median of $repeat runs, milliseconds ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-10s %14s %14s %8s %14s %8s\n' size orvane-render "Mapnik first" ratio "Mapnik warm" ratio
for s in "${sizes[@]}"; do
  o=$(printf '%s' "${ours[$s]}" | median)
  f=$(printf '%s' "${first[$s]:-}" | median)
  w=$(printf '%s\n' "${warm[$s]:-}" | grep . | median || true)
  printf '%-10s %14s %14s %8s %14s %8s\n' "$s" "$(ms "$o")" "$(ms "$f")" "$(ratio "$o" "$f")" "$(ms "$w")" "$(ratio "$o" "$w")"
done
