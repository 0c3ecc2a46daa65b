#!/usr/bin/env bash
# Regenerates tests/data/tools/line_selection_lengths.csv: the great-circle lengths of the
# stretches the line-selection tests expect, summed over their legs by GeographicLib's GeodSolve
# (Debian package geographiclib-tools) on the sphere of the library's distances (R = 6378137 m).
# The tests only read the committed table; only this script needs the tool.
#
# Each stretch is named and given as its points in order ("lat lon" pairs separated by ";"): the
# two ends where the tests place them, and between them the vertices of the square outline
# (52.520 13.388) (52.520 13.398) (52.526 13.398) (52.526 13.388) or of the line through its first
# three vertices that the stretch runs along.
#
# Usage: scripts/make_line_selection_table.sh [output-file]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../tests/data/tools/line_selection_lengths.csv}"
mkdir -p "$(dirname "$out")"
command -v GeodSolve >/dev/null || { echo "GeodSolve not found (install geographiclib-tools)" >&2; exit 1; }
version="$(GeodSolve --version 2>&1 | head -n 1 | sed 's/^GeodSolve: //')"

stretches='
same_side_forward;52.520 13.390;52.520 13.395
same_side_forward_reverse;52.520 13.395;52.520 13.398;52.526 13.398;52.526 13.388;52.520 13.388;52.520 13.390
same_side_backward;52.520 13.395;52.520 13.398;52.526 13.398;52.526 13.388;52.520 13.388;52.520 13.390
same_side_backward_reverse;52.520 13.390;52.520 13.395
across_wrap;52.526 13.393;52.526 13.388;52.520 13.388;52.520 13.393
across_wrap_reverse;52.520 13.393;52.520 13.398;52.526 13.398;52.526 13.393
line_two_segments;52.520 13.392;52.520 13.398;52.523 13.398
line_one_segment;52.520 13.390;52.520 13.395
'

{
  echo "# GeodSolve -i -e 6378137 0 -p 9 ($version), legs summed, written by scripts/make_line_selection_table.sh"
  echo "name,length_m"
  while IFS= read -r row; do
    [ -z "$row" ] && continue
    name="${row%%;*}"
    points="${row#*;}"
    # One "lat1 lon1 lat2 lon2" line per leg.
    legs="$(echo "$points" | tr ';' '\n' | awk 'NR > 1 { print prev, $0 } { prev = $0 }')"
    total="$(echo "$legs" | GeodSolve -i -e 6378137 0 -p 9 | awk '{ s += $3 } END { printf "%.6f", s }')"
    echo "$name,$total"
  done <<< "$stretches"
} > "$out"
echo "wrote $out"
