#!/bin/sh
# Makes tests/data/geodesic_arc.csv: points of great-circle arcs on a sphere of radius 6378137 m,
# computed by PROJ's geod (Debian package proj-bin). Run once; the table is committed.
# Columns: case,lat1,lng1,lat2,lng2,step,n,index,lat,lng (n equal steps; index 0..n).
set -eu
out="$(dirname "$0")/../tests/data/geodesic_arc.csv"
sphere="+a=6378137 +b=6378137"
echo "case,lat1,lng1,lat2,lng2,step,n,index,lat,lng" > "$out"
c=0
# lat1 lng1 lat2 lng2 step(m)
while read -r lat1 lng1 lat2 lng2 step; do
  dist=$(echo "$lat1 $lng1 $lat2 $lng2" | geod $sphere -I -f %.6f | awk '{print $3}')
  n=$(awk -v d="$dist" -v s="$step" 'BEGIN { n = d / s; i = int(n); if (i < n) i++; print i }')
  geod $sphere +lat_1="$lat1" +lon_1="$lng1" +lat_2="$lat2" +lon_2="$lng2" +n_S="$n" -f %.12f |
    awk -v c="$c" -v a="$lat1" -v b="$lng1" -v d="$lat2" -v e="$lng2" -v s="$step" -v n="$n" \
      '{ printf "%d,%s,%s,%s,%s,%s,%d,%d,%s,%s\n", c, a, b, d, e, s, n, NR - 1, $1, $2 }' >> "$out"
  c=$((c + 1))
done <<'CASES'
0 0 0 1 10000
48.8566 2.3522 40.7128 -74.0060 250000
-33.8688 151.2093 51.4700 -0.4543 700000
64.1466 -21.9426 -54.8019 -68.3030 900000
35.6762 139.6503 37.6213 -122.3790 333333
10 170 -10 -170 123456
-45 60 45 -120.5 1500000
89 0 -89 10 777777
CASES
echo "wrote $out"
