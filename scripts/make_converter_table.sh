#!/bin/sh
# Writes tests/data/proj/converter_reference.csv: reference Mercator metres computed by PROJ's
# cs2cs for the tile coordinate converter's tests (the tests read the file; PROJ is not needed to
# run them). Needs the proj-bin package.
#   model "sphere":    EPSG:4326 -> EPSG:3857 (spherical Mercator on a = 6378137 m)
#   model "ellipsoid": EPSG:4326 -> EPSG:3395 (Mercator on the WGS 84 ellipsoid)
# Usage: scripts/make_converter_table.sh [output file]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/tests/data/proj/converter_reference.csv"}
command -v cs2cs >/dev/null || { echo "cs2cs (PROJ) is required" >&2; exit 1; }

# Longitude latitude pairs, in degrees: the equator and the prime meridian, both hemispheres,
# high latitudes up to the Mercator limit and beyond, and the antimeridian.
points='0 0
0.000001 0.000001
-0.000001 -0.000001
2.3522 48.8566
-74.006 40.7128
139.6917 35.6895
151.2093 -33.8688
-58.3816 -34.6037
18.4241 -33.9249
-122.4194 37.7749
37.6173 55.7558
-43.1729 -22.9068
10 45
-10 -45
45 60
-45 -60
90 0
-90 0
120.25 10.5
-120.25 -10.5
25.5 70
-25.5 -70
100 80
-100 -80
60 85
-60 -85
0 85.0511287798
0 -85.0511287798
30 88
-30 -88
5 89.5
-5 -89.5
0 89.9
0 -89.9
180 0
-180 0
180 60.5
-180 -60.5
179.999999 -45
-179.999999 45
180 85
-180 -85'

cmd_sphere='cs2cs EPSG:4326 EPSG:3857 -f %.6f'
cmd_ellipsoid='cs2cs EPSG:4326 EPSG:3395 -f %.6f'

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
  echo "# scripts/make_converter_table.sh, PROJ $(cs2cs 2>&1 | head -n 1): 'lat lon' | $cmd_sphere (sphere); 'lat lon' | $cmd_ellipsoid (ellipsoid)"
  echo "model,lon,lat,x,y"
  for model in sphere ellipsoid; do
    if [ "$model" = sphere ]; then cmd=$cmd_sphere; else cmd=$cmd_ellipsoid; fi
    # EPSG:4326 takes latitude first; the output is easting, northing.
    echo "$points" | while read -r lon lat; do
      set -- $(echo "$lat $lon" | $cmd)
      echo "$model,$lon,$lat,$1,$2"
    done
  done
} >"$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "wrote $out"
