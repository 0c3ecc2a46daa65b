#!/usr/bin/env bash
# Regenerates the measure tool's reference table tests/data/measure/wgs84_polygons.csv with
# GeographicLib's Planimeter (Debian package geographiclib-tools) on the WGS 84 ellipsoid (the
# tool's default): rings up to about 50 km across at every latitude band, in both turning
# directions, across the antimeridian and the equator, from a 100 m square up to a 50 km
# pentagon, and one ring far larger (for the order of magnitude). The tests only read the
# committed table; only this script needs the tool.
#
# Usage: scripts/make_measure_tables.sh [output-folder]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../tests/data/measure}"
mkdir -p "$out"
command -v Planimeter >/dev/null || { echo "Planimeter not found (install geographiclib-tools)" >&2; exit 1; }
version="$(Planimeter --version 2>&1 | head -n 1 | sed 's/^Planimeter: //')"

# "name|lat lon;lat lon;..." (the outline closes by itself).
rings() {
  cat <<'EOF'
square_100m_paris|48.8580 2.2940;48.8580 2.29536;48.85890 2.29536;48.85890 2.2940
square_1km_equator|0 0;0 0.0089831528;0.0090437174 0.0089831528;0.0090437174 0
square_1km_equator_cw|0 0;0.0090437174 0;0.0090437174 0.0089831528;0 0.0089831528
triangle_10km_45n|45 5;45.09 5;45 5.127
triangle_10km_45s|-45 5;-45 5.127;-45.09 5
square_20km_60n|60 10;60 10.36;60.18 10.36;60.18 10
pentagon_50km_30n|30 -90;30.2 -89.8;30.4 -89.9;30.35 -90.2;30.1 -90.25
hexagon_40km_75n|75 20;75.1 20.6;75.3 20.6;75.4 20;75.3 19.4;75.1 19.4
across_antimeridian_30km_10s|-10 179.9;-10 -179.85;-9.75 -179.85;-9.75 179.9
across_equator_50km|-0.2 30;-0.2 30.45;0.25 30.45;0.25 30
concave_20km_52n|52 13;52 13.3;52.18 13.3;52.18 13.2;52.05 13.15;52.18 13.1;52.18 13
tiny_triangle_10m_20n|20 100;20 100.0001;20.0001 100
large_square_500km_40n|40 0;40 6;44.5 6;44.5 0
EOF
}

{
  echo "# Planimeter -p 9 (WGS 84; $version), written by scripts/make_measure_tables.sh"
  echo "# vertices as 'lat lon' separated by ';'; perimeter in metres, area in square metres (absolute value)"
  echo "name,points,perimeter,area,vertices"
  rings | while IFS='|' read -r name verts; do
    result="$(printf '%s\n' "$verts" | tr ';' '\n' | Planimeter -p 9)"
    read -r count perimeter area <<<"$result"
    echo "$name,$count,$perimeter,${area#-},$verts"
  done
} >"$out/wgs84_polygons.csv"
echo "wgs84_polygons.csv: $(grep -vc '^#' "$out/wgs84_polygons.csv") lines"
