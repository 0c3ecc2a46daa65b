#!/usr/bin/env bash
# Reference tables of the geofences, made once by the published packages and read by the tests:
#  - tests/data/geofences/polyline6.csv: vertices "lat lng|lat lng|..." and their encoded
#    polyline at precision 6 by @mapbox/polyline (the documented sample vertices first);
#  - tests/data/geofences/point_in_polygon.csv: a polygon "lat lng|..." (closed implicitly), a
#    point, and whether @turf/boolean-point-in-polygon finds the point inside (even-odd rule;
#    the points are drawn away from the edges, where the rules for boundary points differ).
# Points come from a fixed-seed generator (scripts/table_random.js), so the tables are stable.
# Needs node and npm (apt-get install nodejs npm). Usage: scripts/make_geofence_tables.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/data/geofences"
command -v npm >/dev/null || { echo "npm not found (apt-get install nodejs npm)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
(cd "$scratch" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent @mapbox/polyline@1.2.1 @turf/boolean-point-in-polygon@7.2.0 \
    @turf/helpers@7.2.0 >/dev/null)
cat > "$scratch/make.js" <<'JS'
const fs = require('fs');
const path = require('path');
const polyline = require('@mapbox/polyline');
const inside = require('@turf/boolean-point-in-polygon').default;
const { polygon, point } = require('@turf/helpers');
const out = process.argv[2];
let seed = 20240611;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
function round6(v) { return Math.round(v * 1e6) / 1e6; }
const fmt = (pts) => pts.map(p => p[0] + ' ' + p[1]).join('|');

// Encoded polylines at precision 6.
const lines = [
  [[38.5, -120.2], [40.7, -120.95], [43.252, -126.453]],
  [[48.858844, 2.294351], [48.8606, 2.3376], [48.853, 2.3499], [48.8462, 2.3372]],
  [[-33.856784, 151.215297], [-33.85, 151.22], [-33.86, 151.23]],
  [[64.1466, -21.9426], [64.1355, -21.8954]],
  [[-0.000001, 179.999999], [0.000001, -179.999999], [89.999999, 0]],
];
for (let i = 0; i < 20; i++) {
  const n = 2 + Math.floor(rnd() * 10);
  let lat = (rnd() * 2 - 1) * 80, lng = (rnd() * 2 - 1) * 170;
  const pts = [];
  for (let j = 0; j < n; j++) {
    pts.push([round6(lat), round6(lng)]);
    lat += (rnd() - 0.5) * 0.4;
    lng += (rnd() - 0.5) * 0.4;
  }
  lines.push(pts);
}
fs.writeFileSync(path.join(out, 'polyline6.csv'),
  'vertices,encoded\n' + lines.map(p => fmt(p) + ',"' + polyline.encode(p, 6).replace(/"/g, '""') + '"').join('\n') + '\n');

// Point in polygon.
const polys = {
  // a concave "C" over Lyon
  concave: [[45.70, 4.80], [45.80, 4.80], [45.80, 4.95], [45.77, 4.95], [45.77, 4.84], [45.73, 4.84],
            [45.73, 4.95], [45.70, 4.95]],
  // a self-crossing bow tie: the even-odd rule
  bowtie: [[10, 10], [12, 12], [12, 10], [10, 12]],
  // a five-pointed star drawn in one stroke: its centre is outside by the even-odd rule
  star: [0, 1, 2, 3, 4].map(k => { const a = (90 + k * 144) * Math.PI / 180; return [round6(-20 + 2 * Math.sin(a)), round6(130 + 2 * Math.cos(a))]; }),
  // a thin sliver south of the equator, crossing the meridian
  sliver: [[-0.5, -0.001], [-0.5, 0.001], [-0.3, 0.002], [-0.3, -0.002]],
};
const rows = ['polygon,point_lat,point_lng,inside'];
for (const [name, ring] of Object.entries(polys)) {
  const lats = ring.map(p => p[0]), lngs = ring.map(p => p[1]);
  const s = Math.min(...lats), n = Math.max(...lats), w = Math.min(...lngs), e = Math.max(...lngs);
  const closed = ring.map(p => [p[1], p[0]]).concat([[ring[0][1], ring[0][0]]]);
  const poly = polygon([closed]);
  const pts = [];
  for (let k = 0; pts.length < 40; k++) {
    // the middle of the box first (the star's centre), then random points around the box
    const lat = k === 0 ? round6((s + n) / 2) : round6(s - (n - s) * 0.1 + rnd() * (n - s) * 1.2);
    const lng = k === 0 ? round6((w + e) / 2) : round6(w - (e - w) * 0.1 + rnd() * (e - w) * 1.2);
    // away from every edge: 1e-5 degrees
    let near = false;
    for (let i = 0; i < ring.length; i++) {
      const a = ring[i], b = ring[(i + 1) % ring.length];
      const dx = b[1] - a[1], dy = b[0] - a[0];
      const t = Math.max(0, Math.min(1, ((lng - a[1]) * dx + (lat - a[0]) * dy) / (dx * dx + dy * dy)));
      const px = a[1] + t * dx - lng, py = a[0] + t * dy - lat;
      if (Math.hypot(px, py) < 1e-5) near = true;
    }
    if (!near) pts.push([lat, lng]);
  }
  rows.push('# ' + name + ': ' + fmt(ring));
  for (const p of pts) rows.push(name + ',' + p[0] + ',' + p[1] + ',' + (inside(point([p[1], p[0]]), poly) ? 1 : 0));
}
fs.writeFileSync(path.join(out, 'point_in_polygon.csv'), rows.join('\n') + '\n');
JS
(cd "$scratch" && node make.js "$(realpath "$out")")
cat > "$out/README.md" <<'MD'
# Geofence reference tables

Made by `scripts/make_geofence_tables.sh` (run once; the tests only read them):

- `polyline6.csv`: vertices and their encoded polyline at precision 6 by `@mapbox/polyline`
  1.2.1 (npm). The first row is the format's documented sample (38.5, -120.2), (40.7, -120.95),
  (43.252, -126.453).
- `point_in_polygon.csv`: polygons (given on the `#` lines before their rows) and points with
  the answer of `@turf/boolean-point-in-polygon` 7.2.0 (npm); points are drawn away from the
  edges, where the rules for points on the boundary differ.
MD
echo "wrote $out"
