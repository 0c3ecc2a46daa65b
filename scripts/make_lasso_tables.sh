#!/usr/bin/env bash
# Reference table of the free-hand lasso, made once by published packages and read by the tests:
#  - tests/data/lasso/point_in_lasso.csv: a lasso "lat lng|..." (closed implicitly; given on the
#    "#" line before its rows), a point, and whether @turf/boolean-point-in-polygon finds the
#    point inside the lasso as the map draws it: lasso and point are first taken to the
#    Web-Mercator plane by @turf/projection (toMercator), where the lasso's edges are straight.
#    A lasso across the antimeridian is turned half a world round first (lasso and points
#    alike), where it crosses no edge of the map; its edges join consecutive vertices the shorter
#    way round, as a pointer drawing continuously does. Points are drawn away from the edges,
#    where the rules for points on the boundary differ.
# Points come from a fixed-seed generator (scripts/table_random.js), so the table is stable.
# Needs node and npm (apt-get install nodejs npm). Usage: scripts/make_lasso_tables.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/data/lasso"
command -v npm >/dev/null || { echo "npm not found (apt-get install nodejs npm)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
(cd "$scratch" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent @turf/boolean-point-in-polygon@7.2.0 @turf/helpers@7.2.0 \
    @turf/projection@7.2.0 >/dev/null)
cp "$here/table_random.js" "$scratch/"
cat > "$scratch/make.js" <<'JS'
const fs = require('fs');
const path = require('path');
const inside = require('@turf/boolean-point-in-polygon').default;
const { toMercator } = require('@turf/projection');
const { polygon, point } = require('@turf/helpers');
const rnd = require('./table_random.js')(20261214);
const out = process.argv[2];
const r6 = (v) => Math.round(v * 1e6) / 1e6;
const norm = (lng) => { let v = ((lng + 180) % 360 + 360) % 360 - 180; return v === -180 ? 180 : v; };

// A free-hand blob: a wobbly closed stroke of n vertices round a centre.
function blob(lat, lng, rLat, rLng, n) {
  const pts = [];
  for (let k = 0; k < n; k++) {
    const a = 2 * Math.PI * k / n;
    const f = 0.6 + 0.4 * Math.sin(5 * a) * Math.cos(3 * a) + 0.1 * rnd();
    pts.push([r6(lat + rLat * f * Math.sin(a)), r6(norm(lng + rLng * f * Math.cos(a)))]);
  }
  return pts;
}
const lassos = {
  // large: straight in degrees and straight on the screen differ
  europe_africa: { ring: [[70, -10], [70, 40], [0, 15]], across: false },
  // a long stroke over Lyon
  lyon_blob: { ring: blob(45.75, 4.85, 0.2, 0.3, 300), across: false },
  // drawn as a figure of eight: the even-odd rule
  eight: { ring: [[30, 0], [40, 20], [30, 20], [40, 0]], across: false },
  // far north, where the screen stretches latitudes most
  arctic: { ring: [[60, -40], [82, -30], [75, 10], [62, 20], [70, -10]], across: false },
  // across the antimeridian: a box over Fiji and a stroke over the Bering Strait
  fiji: { ring: [[-10, 170], [-10, -170], [-25, -170], [-25, 170]], across: true },
  bering: { ring: blob(62, 180, 6, 25, 120), across: true },
};
const rows = ['lasso,point_lat,point_lng,inside'];
for (const [name, { ring, across }] of Object.entries(lassos)) {
  const turn = (lng) => (across ? norm(lng + 180) : lng);
  // continuous longitudes of the turned lasso
  const cont = [];
  for (const p of ring) {
    let x = turn(p[1]);
    if (cont.length) { const prev = cont[cont.length - 1][0]; while (x - prev > 180) x -= 360; while (x - prev < -180) x += 360; }
    cont.push([x, p[0]]);
  }
  const merc = cont.map(c => toMercator(point(c)).geometry.coordinates);
  const poly = polygon([merc.concat([merc[0]])]);
  const lats = ring.map(p => p[0]);
  const xs = cont.map(c => c[0]);
  const s = Math.min(...lats), n = Math.max(...lats), w = Math.min(...xs), e = Math.max(...xs);
  const span = Math.max(...merc.map(m => m[0])) - Math.min(...merc.map(m => m[0]));
  const pts = [];
  while (pts.length < 60) {
    const lat = r6(s - (n - s) * 0.1 + rnd() * (n - s) * 1.2);
    const x = w - (e - w) * 0.1 + rnd() * (e - w) * 1.2;
    const m = toMercator(point([x, lat])).geometry.coordinates;
    let near = false;
    for (let i = 0; i < merc.length; i++) {
      const a = merc[i], b = merc[(i + 1) % merc.length];
      const dx = b[0] - a[0], dy = b[1] - a[1];
      const t = Math.max(0, Math.min(1, ((m[0] - a[0]) * dx + (m[1] - a[1]) * dy) / (dx * dx + dy * dy)));
      if (Math.hypot(a[0] + t * dx - m[0], a[1] + t * dy - m[1]) < span * 1e-4) near = true;
    }
    if (near) continue;
    // the point as the map knows it: its longitude within -180..180
    const lng = r6(norm(across ? x - 180 : x));
    const mm = toMercator(point([across ? norm(lng + 180) + (x - norm(x)) : lng, lat])).geometry.coordinates;
    pts.push([lat, lng, inside(point(mm), poly) ? 1 : 0]);
  }
  if (across) {
    // the other side of the world, which such a lasso never covers
    for (let k = 0; k < 10; k++) {
      const lat = r6(s + rnd() * (n - s));
      const lng = r6(-60 + rnd() * 120);
      pts.push([lat, lng, 0]);
    }
  }
  rows.push('# ' + name + ': ' + ring.map(p => p[0] + ' ' + p[1]).join('|'));
  for (const p of pts) rows.push(name + ',' + p[0] + ',' + p[1] + ',' + p[2]);
}
fs.writeFileSync(path.join(out, 'point_in_lasso.csv'), rows.join('\n') + '\n');
JS
(cd "$scratch" && node make.js "$(realpath "$out")")
cat > "$out/README.md" <<'MD'
# Lasso reference table

Made by `scripts/make_lasso_tables.sh` (run once; the tests only read it):

- `point_in_lasso.csv`: lassos (given on the `#` lines before their rows, "lat lng|...") and
  points with the answer of `@turf/boolean-point-in-polygon` 7.2.0 (npm) in the Web-Mercator
  plane of `@turf/projection` 7.2.0 (`toMercator`), where the map draws the lasso's edges
  straight. Lassos across the antimeridian are turned half a world round for the reference
  (their edges join consecutive vertices the shorter way round), and carry ten points of the
  other side of the world, outside by construction. Points are drawn away from the edges.
MD
echo "wrote $out"
