#!/usr/bin/env bash
# Regenerates the reference tables of lines and polygons under tests/data/lines/:
# - polyline.tsv: encoded polylines at precisions 5 and 6 made by the npm package
#   @mapbox/polyline (installed into a temporary folder by this script);
# - lengths.tsv, along.tsv: lengths of lines and positions along them from GeographicLib's
#   GeodSolve on a sphere of radius 6378137 m (Debian package geographiclib-tools);
# - areas.tsv: polygon areas from GeographicLib's Planimeter on the same sphere;
# - centroids.tsv: polygon centroids in degree coordinates from GEOS (libgeos-dev, C API).
# The tests only read the committed tables; only this script needs the tools.
#
# The input points come from a fixed Park-Miller generator, so every run writes the same tables.
#
# Usage: scripts/make_line_tables.sh [output-folder]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../tests/data/lines}"
mkdir -p "$out"
for tool in GeodSolve Planimeter node npm cc geos-config; do
  command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- Inputs: lines and rings from a Park-Miller generator -------------------------------------
python3 - "$work" <<'EOF'
import math, sys
work = sys.argv[1]
seed = 20240611
def rnd():
    global seed
    seed = seed * 16807 % 2147483647
    return seed / 2147483647
# Lines for the codec: 24 lines of 1 to 12 vertices anywhere on the globe, 10 decimals. The codecs
# round halves differently (the library to even, the npm codec away from zero): coordinates within
# 1e-3 of a half at precision 5 or 6 are drawn again.
def coord(lo, span):
    while True:
        v = float("%.10f" % (rnd() * span + lo))
        if all(abs(abs(v * 10 ** p) % 1 - 0.5) > 1e-3 for p in (5, 6)):
            return v
with open(f"{work}/codec.txt", "w") as f:
    for _ in range(24):
        n = 1 + int(rnd() * 12)
        pts = []
        for _ in range(n):
            pts.append("%.10f,%.10f" % (coord(-85, 170), coord(-179, 358)))
        f.write(";".join(pts) + "\n")
# Lines for lengths: 12 walks of 2 to 30 steps of 50 m to 20 km from a random start.
R = 6378137.0
def step(lat, lng, dist, az):
    d = dist / R; la = math.radians(lat); t = math.radians(az)
    la2 = math.asin(math.sin(la) * math.cos(d) + math.cos(la) * math.sin(d) * math.cos(t))
    lo2 = math.radians(lng) + math.atan2(math.sin(t) * math.sin(d) * math.cos(la), math.cos(d) - math.sin(la) * math.sin(la2))
    return math.degrees(la2), (math.degrees(lo2) + 540) % 360 - 180
with open(f"{work}/walks.txt", "w") as f:
    for k in range(12):
        lat, lng = rnd() * 140 - 70, rnd() * 340 - 170
        n = 2 + int(rnd() * 29)
        maxstep = 100 if k < 6 else 20000
        pts = ["%.8f,%.8f" % (lat, lng)]
        for _ in range(n - 1):
            lat, lng = step(lat, lng, 50 + rnd() * (maxstep - 50), rnd() * 360)
            lat = max(-80, min(80, lat))
            pts.append("%.8f,%.8f" % (lat, lng))
        f.write(";".join(pts) + "\n")
# Rings: 10 irregular rings of 4 to 12 vertices around a centre, radius 0.5 to 20 km.
with open(f"{work}/rings.txt", "w") as f:
    for k in range(10):
        clat, clng = rnd() * 120 - 60, rnd() * 340 - 170
        n = 4 + int(rnd() * 9)
        r = 500 + rnd() * 19500
        pts = []
        for i in range(n):
            az = 360.0 * i / n + rnd() * 20
            lat, lng = step(clat, clng, r * (0.5 + rnd() * 0.5), az)
            pts.append("%.8f,%.8f" % (lat, lng))
        if k % 2: pts.reverse()  # both orientations
        f.write(";".join(pts) + "\n")
EOF

# ---- Encoded polylines ---------------------------------------------------------------------------
(cd "$work" && npm init -y >/dev/null 2>&1 && npm install --silent @mapbox/polyline@1.2.1 >/dev/null 2>&1)
version="$(node -e "console.log(require('$work/node_modules/@mapbox/polyline/package.json').version)")"
node - "$work/codec.txt" > "$out/polyline.tsv" <<EOF
const polyline = require('$work/node_modules/@mapbox/polyline');
const fs = require('fs');
console.log('# @mapbox/polyline $version: precision, vertices (lat,lng;...), encoded text');
for (const line of fs.readFileSync(process.argv[2], 'utf8').trim().split('\n')) {
  const coords = line.split(';').map(p => p.split(',').map(Number));
  for (const p of [5, 6]) console.log([p, line, polyline.encode(coords, p)].join('\t'));
}
EOF

# ---- Lengths and positions along the lines ----------------------------------------------------------
geod="GeodSolve -e 6378137 0 -p 9"
{
  echo "# GeodSolve -e 6378137 0 ($(GeodSolve --version 2>&1 | head -n1)): vertices, length in metres"
  while read -r line; do
    total=$(echo "$line" | tr ';' '\n' | awk -F, 'NR>1 {print plat, plng, $1, $2} {plat=$1; plng=$2}' | $geod -i |
      awk '{s += $3} END {printf "%.6f", s}')
    printf '%s\t%s\n' "$line" "$total"
  done < "$work/walks.txt"
} > "$out/lengths.tsv"
# Positions at a third and at two thirds of the length of the short-step walks: the segment
# holding the distance is found with GeodSolve's lengths, then GeodSolve's direct problem walks
# the rest of the way along the segment's initial azimuth.
{
  echo "# GeodSolve -e 6378137 0: vertices, metres from the start, latitude, longitude"
  head -n 6 "$work/walks.txt" | while read -r line; do
    segs=$(echo "$line" | tr ';' '\n' | awk -F, 'NR>1 {print plat, plng, $1, $2} {plat=$1; plng=$2}')
    inv=$(echo "$segs" | $geod -i -f)
    total=$(echo "$inv" | awk '{s += $7} END {printf "%.6f", s}')
    for frac in 0.3333 0.6667; do
      m=$(awk -v t="$total" -v f="$frac" 'BEGIN {printf "%d", t * f}')
      echo "$inv" | awk -v m="$m" '{c1 = c0 + $7; if (!done && c1 > m) {printf "%s %s %s %.9f\n", $1, $2, $3, m - c0; done = 1} c0 = c1}' |
        $geod -p 12 | awk -v line="$line" -v m="$m" '{printf "%s\t%s\t%s\t%s\n", line, m, $1, $2}'
    done
  done
} > "$out/along.tsv"

# ---- Areas -----------------------------------------------------------------------------------------
{
  echo "# Planimeter -e 6378137 0: ring vertices, area in km2"
  while read -r line; do
    area=$(echo "$line" | tr ';' '\n' | tr ',' ' ' | Planimeter -e 6378137 0 -p 6 | awk '{printf "%.9f", ($3 < 0 ? -$3 : $3) / 1e6}')
    printf '%s\t%s\n' "$line" "$area"
  done < "$work/rings.txt"
} > "$out/areas.tsv"

# ---- Centroids --------------------------------------------------------------------------------------
cat > "$work/centroid.c" <<'EOF'
#include <geos_c.h>
#include <stdio.h>
#include <string.h>
static void quiet(const char* fmt, ...) { (void)fmt; }
int main(void) {
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSContext_setErrorHandler_r(h, (GEOSMessageHandler)quiet);
  char line[8192];
  printf("# GEOS %s GEOSGetCentroid (x = longitude, y = latitude): ring vertices, latitude, longitude\n", GEOSversion());
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = 0;
    double lat[64], lng[64];
    int n = 0;
    char copy[8192];
    strcpy(copy, line);
    for (char* tok = strtok(copy, ";"); tok && n < 63; tok = strtok(NULL, ";"), ++n) sscanf(tok, "%lf,%lf", &lat[n], &lng[n]);
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, n + 1, 2);
    for (int i = 0; i <= n; ++i) {
      GEOSCoordSeq_setX_r(h, seq, i, lng[i % n]);
      GEOSCoordSeq_setY_r(h, seq, i, lat[i % n]);
    }
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, seq);
    GEOSGeometry* poly = GEOSGeom_createPolygon_r(h, ring, NULL, 0);
    GEOSGeometry* c = GEOSGetCentroid_r(h, poly);
    double x, y;
    GEOSGeomGetX_r(h, c, &x);
    GEOSGeomGetY_r(h, c, &y);
    printf("%s\t%.12f\t%.12f\n", line, y, x);
    GEOSGeom_destroy_r(h, c);
    GEOSGeom_destroy_r(h, poly);
  }
  GEOS_finish_r(h);
  return 0;
}
EOF
cc -O1 -o "$work/centroid" "$work/centroid.c" $(geos-config --cflags) $(geos-config --clibs)
"$work/centroid" < "$work/rings.txt" > "$out/centroids.tsv"
echo "tables written to $out"
