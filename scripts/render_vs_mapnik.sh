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
# apps/orvane-render/world/style.json (scripts/render_vs_mapnik.py). Prints the medians in
# milliseconds of wall time and of processor time (user and system, every thread: what the run
# costs apart from waiting for a busy machine), and the ratios (below 1: the renderer is faster).
# The pictures are kept in OUTDIR when one is given.
#
# Needs a built orvane-render (Release: scripts/bench.sh builds one in build-release/); Mapnik's
# side runs only where python3-mapnik is installed (apt-get install python3-mapnik gdal-bin),
# otherwise the table has the renderer's columns alone.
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

median() { grep . | sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# "wall/cpu" seconds -> milliseconds of one of them
part() { tr ' ' '\n' | grep . | awk -F/ -v f="$1" '{printf "%.1f\n", $f * 1000}'; }

declare -A ours first warm
TIMEFORMAT='%R/%U/%S'
for ((r = 1; r <= repeat; ++r)); do
  for s in "${sizes[@]}"; do
    t=$({ time "$exe" --quiet --size "$s" -o "$out/orvane-$s.png" 2>/dev/null; } 2>&1)
    ours[$s]+="$(awk -F/ '{printf "%s/%s", $1, $2 + $3}' <<<"$t") "
    if [ "$mapnik" = 1 ]; then
      # One call in a fresh process: its time is the first one.
      line="$("$python" scripts/render_vs_mapnik.py "$archive" "$out" 1 png32 "$s")"
      first[$s]+="${line#* } "
    fi
  done
done
if [ "$mapnik" = 1 ]; then
  while read -r s times; do
    warm[$s]="${times#* }"  # every call after the first of the process
  done < <("$python" scripts/render_vs_mapnik.py "$archive" "$out" "$((repeat + 1))" png32 "${sizes[@]}")
fi

ratio() { { [ "$1" = "-" ] || [ "$2" = "-" ]; } && echo "-" || awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "median of $repeat runs, milliseconds ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
for what in "wall time:1" "processor time:2"; do
  echo "${what%:*}"
  printf '  %-10s %14s %14s %7s %14s %7s\n' size orvane-render "Mapnik first" ratio "Mapnik warm" ratio
  f="${what#*:}"
  for s in "${sizes[@]}"; do
    o=$(part "$f" <<<"${ours[$s]}" | median)
    m1=$(part "$f" <<<"${first[$s]:-}" | median)
    mw=$(part "$f" <<<"${warm[$s]:-}" | median)
    printf '  %-10s %14s %14s %7s %14s %7s\n' "$s" "$o" "$m1" "$(ratio "$o" "$m1")" "$mw" "$(ratio "$o" "$mw")"
  done
done
