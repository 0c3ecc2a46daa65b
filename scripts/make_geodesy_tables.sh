#!/usr/bin/env bash
# Regenerates the geodesy reference tables under tests/data/geodesy/ with GeographicLib's
# command-line tools (Debian package geographiclib-tools): GeodSolve for geodesics on an
# ellipsoid or a sphere, Planimeter for polygon areas on a sphere. The tests only read the
# committed tables; only this script needs the tools.
#
# Ellipsoids are given to the tools as "-e a f" with f = (a - b) / a computed in double precision
# from the same semi-axes as the library (WGS 84 with b = 6356752.314 m, Clarke 1866), so the
# references are on exactly the ellipsoid the library uses. The sphere has R = 6378137 m.
#
# The input points come from a fixed Park-Miller generator, so every run writes the same tables.
#
# Usage: scripts/make_geodesy_tables.sh [output-folder]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../tests/data/geodesy}"
mkdir -p "$out"
for tool in GeodSolve Planimeter; do
  command -v "$tool" >/dev/null || { echo "$tool not found (install geographiclib-tools)" >&2; exit 1; }
done
version="$(GeodSolve --version 2>&1 | head -n 1 | sed 's/^GeodSolve: //')"

flattening() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.17g", (a - b) / a }'; }
wgs_a=6378137
wgs_b=6356752.314
clarke_a=6378206.4
clarke_b=6356583.8
sphere_r=6378137
wgs_f="$(flattening "$wgs_a" "$wgs_b")"
clarke_f="$(flattening "$clarke_a" "$clarke_b")"

# Shared awk prelude: a Park-Miller generator (exact in double arithmetic), helpers, and the
# angular separation on a sphere, used to keep nearly antipodal pairs out of the inverse tables.
prelude='
function rnd() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }
function uni(lo, hi) { return lo + (hi - lo) * rnd() }
function wrap(x) { while (x >= 180) x -= 360; while (x < -180) x += 360; return x }
function asin(x) { return atan2(x, sqrt(1 - x * x)) }
function sep(la1, lo1, la2, lo2,   r, h, p, q) {
  r = 3.14159265358979323846 / 180
  p = sin((la2 - la1) * r / 2); q = sin((lo2 - lo1) * r / 2)
  h = p * p + cos(la1 * r) * cos(la2 * r) * q * q
  if (h > 1) h = 1
  return 2 * asin(sqrt(h)) / r
}
function pair(la1, lo1, la2, lo2) { printf "%.9f %.9f %.9f %.9f\n", la1, lo1, la2, lo2 }
'

# "lat1 lon1 lat2 lon2" lines for the ellipsoidal inverse table: mixed distances, near-polar
# points, equatorial and meridional lines, lines across the antimeridian; no pair is farther
# apart than 160 degrees on the sphere.
inverse_pairs() {
  awk -v seed=20240611 "$prelude"'
  BEGIN {
    for (n = 0; n < 110;) {            # anywhere
      la1 = uni(-89.9, 89.9); lo1 = uni(-180, 180); la2 = uni(-89.9, 89.9); lo2 = uni(-180, 180)
      if (sep(la1, lo1, la2, lo2) <= 160) { pair(la1, lo1, la2, lo2); n++ }
    }
    for (n = 0; n < 40; n++) {         # short lines, 1 cm to about 10 km
      la1 = uni(-85, 85); lo1 = uni(-180, 180); d = 10 ^ uni(-7, -1); a = uni(0, 6.2832)
      pair(la1, lo1, la1 + d * cos(a), wrap(lo1 + d * sin(a)))
    }
    for (n = 0; n < 30; n++) {         # near the poles, both in one polar cap or one far away
      s = (n % 2) ? 1 : -1
      la1 = s * uni(80, 89.999); lo1 = uni(-180, 180)
      la2 = (n % 3) ? s * uni(80, 89.999) : s * uni(-10, 60); lo2 = uni(-180, 180)
      pair(la1, lo1, la2, lo2)
    }
    pair(90, 0, 45, 10); pair(-90, 0, -30, -120); pair(89, 0, 89, 180); pair(-89.5, 10, -89.5, -170)
    for (n = 0; n < 15; n++) {         # on the equator, up to 179 degrees of longitude apart
      lo1 = uni(-180, 180); pair(0, lo1, 0, wrap(lo1 + (n % 2 ? 1 : -1) * uni(0.001, 179)))
    }
    for (n = 0; n < 15; n++) {         # along a meridian
      lo1 = uni(-180, 180); pair(uni(-89, 89), lo1, uni(-89, 89), lo1)
    }
    for (n = 0; n < 20; n++) {         # across the antimeridian
      pair(uni(-70, 70), uni(170, 180), uni(-70, 70), uni(-180, -170))
    }
    for (n = 0; n < 40;) {             # long lines, 90 to 160 degrees apart
      la1 = uni(-80, 80); lo1 = uni(-180, 180); la2 = uni(-80, 80); lo2 = uni(-180, 180)
      s = sep(la1, lo1, la2, lo2)
      if (s >= 90 && s <= 160) { pair(la1, lo1, la2, lo2); n++ }
    }
    for (n = 0; n < 40; n++) {         # short lines, about 3 m to 110 m, for tight azimuths
      la1 = uni(-80, 80); lo1 = uni(-180, 180); d = 10 ^ uni(-4.5, -3); a = uni(0, 6.2832)
      pair(la1, lo1, la1 + d * cos(a), wrap(lo1 + d * sin(a) / cos(la1 * 3.14159265358979323846 / 180)))
    }
  }'
}

# "lat1 lon1 azi1 s12" lines for the ellipsoidal direct table.
direct_inputs() {
  awk -v seed=4711 "$prelude"'
  BEGIN {
    for (n = 0; n < 180; n++) {        # 1 m to 19000 km, any start and azimuth
      printf "%.9f %.9f %.9f %.6f\n", uni(-89.9, 89.9), uni(-180, 180), uni(0, 360), 10 ^ uni(0, log(1.9e7) / log(10))
    }
    for (n = 0; n < 20; n++) {         # from the polar caps, over the pole
      printf "%.9f %.9f %.9f %.6f\n", (n % 2 ? 1 : -1) * uni(85, 89.99), uni(-180, 180), uni(0, 360), uni(1000, 2000000)
    }
    print "0 0 90 15000000"; print "0 10 270 5000000"; print "0 0 0 10001965"; print "45 -75 0 5000000"
    print "-33 151 180 7000000"; print "10 20 90 0.001"; print "-60 -120 135 19000000"
  }'
}

# The same kind of lines for a sphere (R = 6378137 m): pairs at most 150 degrees apart, no pole.
sphere_pairs() {
  awk -v seed=1234567 "$prelude"'
  BEGIN {
    for (n = 0; n < 90;) {
      la1 = uni(-89.5, 89.5); lo1 = uni(-180, 180); la2 = uni(-89.5, 89.5); lo2 = uni(-180, 180)
      if (sep(la1, lo1, la2, lo2) <= 150) { pair(la1, lo1, la2, lo2); n++ }
    }
    for (n = 0; n < 30; n++) {
      la1 = uni(-85, 85); lo1 = uni(-180, 180); d = 10 ^ uni(-4, -1); a = uni(0, 6.2832)
      pair(la1, lo1, la1 + d * cos(a), wrap(lo1 + d * sin(a)))
    }
  }'
}
sphere_direct_inputs() {
  awk -v seed=7654321 "$prelude"'
  BEGIN {
    for (n = 0; n < 120; n++)
      printf "%.9f %.9f %.9f %.6f\n", uni(-89.5, 89.5), uni(-180, 180), uni(0, 360), 10 ^ uni(1, log(1.9e7) / log(10))
  }'
}

# Runs GeodSolve on the lines of stdin and writes "input,output" rows with commas.
geod() {
  local pts
  pts="$(cat)"
  paste -d ' ' <(printf '%s\n' "$pts") <(printf '%s\n' "$pts" | GeodSolve "$@" -p 9) | tr -s ' ' ','
}

{
  echo "# GeodSolve -i -e a f -p 9 ($version), written by scripts/make_geodesy_tables.sh"
  echo "# f = (a - b) / a: wgs84 a=$wgs_a b=$wgs_b f=$wgs_f; clarke1866 a=$clarke_a b=$clarke_b f=$clarke_f"
  echo "# azi2 is the forward azimuth at point 2 in degrees, s12 in metres"
  echo "model,a,b,lat1,lon1,lat2,lon2,azi1,azi2,s12"
  inverse_pairs | geod -i -e "$wgs_a" "$wgs_f" | sed "s/^/wgs84,$wgs_a,$wgs_b,/"
  inverse_pairs | awk 'NR % 7 == 0' | geod -i -e "$clarke_a" "$clarke_f" | sed "s/^/clarke1866,$clarke_a,$clarke_b,/"
} >"$out/vincenty_inverse.csv"

{
  echo "# GeodSolve -e a f -p 9 ($version), written by scripts/make_geodesy_tables.sh"
  echo "# f = (a - b) / a: wgs84 a=$wgs_a b=$wgs_b f=$wgs_f; clarke1866 a=$clarke_a b=$clarke_b f=$clarke_f"
  echo "# s12 in metres; lon2 reduced to [-180, 180); azi2 is the forward azimuth at point 2"
  echo "model,a,b,lat1,lon1,azi1,s12,lat2,lon2,azi2"
  direct_inputs | geod -e "$wgs_a" "$wgs_f" | sed "s/^/wgs84,$wgs_a,$wgs_b,/"
  direct_inputs | awk 'NR % 7 == 0' | geod -e "$clarke_a" "$clarke_f" | sed "s/^/clarke1866,$clarke_a,$clarke_b,/"
} >"$out/vincenty_direct.csv"

{
  echo "# GeodSolve -i -e $sphere_r 0 -p 9 ($version), written by scripts/make_geodesy_tables.sh"
  echo "lat1,lon1,lat2,lon2,azi1,azi2,s12"
  sphere_pairs | geod -i -e "$sphere_r" 0
} >"$out/sphere_inverse.csv"

{
  echo "# GeodSolve -e $sphere_r 0 -p 9 ($version), written by scripts/make_geodesy_tables.sh"
  echo "lat1,lon1,azi1,s12,lat2,lon2,azi2"
  sphere_direct_inputs | geod -e "$sphere_r" 0
} >"$out/sphere_direct.csv"

# Simple polygons as "name|lat lon;lat lon;..." (the outline closes by itself).
polygons() {
  cat <<'EOF'
square_equator_ccw|0 0;0 1;1 1;1 0
square_equator_cw|0 0;1 0;1 1;0 1
octant|0 0;0 90;90 0
triangle_north|10 10;40 30;20 50
l_shape|45 5;45 8;46 8;46 6;48 6;48 5
comb|50 0;50 10;55 10;55 9;51 9;51 7;55 7;55 6;51 6;51 4;55 4;55 3;51 3;51 1;55 1;55 0
star|30 0;31 0.6;32.5 0.7;31.4 1.6;31.9 3;30.6 2.1;29.3 3;29.7 1.6;28.6 0.7;30.1 0.6
south_cw|-30 140;-20 140;-20 150;-25 152;-30 150
concave_arrow|20 -60;25 -50;20 -40;22 -50
hexagon_large|0 -20;20 -10;20 10;0 20;-20 10;-20 -10
collinear_points|10 10;10 11;10 12;11 12;12 12;12 10
tiny_100m|48.8580 2.2940;48.8580 2.29536;48.85890 2.29536;48.85890 2.2940
high_latitude|70 -30;75 -10;80 20;72 40;68 10
spiral|0 0;0 6;6 6;6 1;2 1;2 4;4 4;4 3;3 3;3 2;5 2;5 5;1 5;1 0
EOF
}

{
  echo "# Planimeter -e $sphere_r 0 -p 9 ($version), written by scripts/make_geodesy_tables.sh"
  echo "# vertices as 'lat lon' separated by ';'; area in square metres (absolute value)"
  echo "name,points,perimeter,area,vertices"
  polygons | while IFS='|' read -r name verts; do
    result="$(printf '%s\n' "$verts" | tr ';' '\n' | Planimeter -e "$sphere_r" 0 -p 9)"
    read -r count perimeter area <<<"$result"
    echo "$name,$count,$perimeter,${area#-},$verts"
  done
} >"$out/sphere_polygons.csv"

for f in vincenty_inverse vincenty_direct sphere_inverse sphere_direct sphere_polygons; do
  echo "$f.csv: $(grep -vc '^#' "$out/$f.csv") lines"
done
