#!/usr/bin/env bash
# Regenerates tests/data/proj/epsg_reference.csv: WGS 84 positions projected by PROJ's cs2cs to
# Web Mercator (EPSG:3857, worldwide) and to the Polish grid CS92 (EPSG:2180, Poland's extent and
# its edges). The tests read the table; only this script needs PROJ (Debian package proj-bin).
#
# Usage: scripts/make_proj_table.sh [output.csv]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../tests/data/proj/epsg_reference.csv}"
command -v cs2cs >/dev/null || { echo "cs2cs not found (install proj-bin)" >&2; exit 1; }
version="$(cs2cs 2>&1 | head -n 1 | sed 's/^Rel\. \([^,]*\),.*/\1/')"

# "lat lng" pairs in degrees.
web_mercator_points() {
  # Each latitude with two longitudes taken in turn from the list.
  local lngs=(-180 -97.123456 0 19 139.6917 180) i=0
  for lat in -85 -80 -66.5 -45 -23.4 -0.5 0 0.25 12.34567 33.3 51.477 60 71.2 80 85; do
    echo "$lat ${lngs[i % 6]}"
    echo "$lat ${lngs[(i + 3) % 6]}"
    i=$((i + 1))
  done
  printf '%s\n' "85.05112878 179.999999" "-85.05112878 -179.999999" "1e-07 -1e-07" \
    "48.858222 2.2945" "-33.856784 151.215297" "40.689247 -74.044502" "-54.8019 -68.303"
}

cs92_points() {
  # Poland (49.0-54.84 N, 14.12-24.15 E) on a grid, a few towns, the corners and a margin.
  for lat in 49.0 50.9 52.8 54.84; do
    for lng in 14.12 17.5 20.8 24.15; do
      echo "$lat $lng"
    done
  done
  printf '%s\n' "52.2297 21.0122" "54.352 18.6466" "50.0647 19.945" "53.4285 14.5528" \
    "49.0 14.0" "55.0 24.2" "48.8 13.9" "55.2 24.5"
}

project() {  # code, then "lat lng" lines on stdin -> "code,lat,lng,easting,northing"
  local code="$1" pts
  pts="$(cat)"
  paste -d ' ' <(printf '%s\n' "$pts") <(printf '%s\n' "$pts" | cs2cs -f '%.6f' EPSG:4326 "EPSG:$code") |
    awk -v code="$code" '{
      # cs2cs answers in the target axis order: easting first for 3857, northing first for 2180.
      if (code == 2180) { e = $4; n = $3 } else { e = $3; n = $4 }
      printf "%s,%s,%s,%s,%s\n", code, $1, $2, e, n
    }'
}

{
  echo "# cs2cs -f %.6f EPSG:4326 EPSG:<epsg> (PROJ $version), written by scripts/make_proj_table.sh"
  echo "epsg,lat,lng,easting,northing"
  web_mercator_points | project 3857
  cs92_points | project 2180
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $(($(wc -l <"$out") - 2)) points to $out"
