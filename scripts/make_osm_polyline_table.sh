#!/usr/bin/env bash
# Reference table of encoded polylines: lines of points encoded by @mapbox/polyline (npm) at
# precisions 5 and 6, one case a line: precision <TAB> "lat,lng;lat,lng;..." <TAB> encoded text.
# Points are made with 7 decimals (OSM's resolution) by a fixed-seed generator, plus a few hand
# cases (the poles, the antimeridian, a single point, repeated points).
# Usage: scripts/make_osm_polyline_table.sh   (writes tests/data/osm/polyline.tsv)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(pwd)/tests/data/osm/polyline.tsv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund @mapbox/polyline@1 >/dev/null)
cat > "$work/make.js" <<'JS'
const polyline = require('@mapbox/polyline');
let seed = 12345;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
function coord(span) { return Math.round((rnd() * 2 - 1) * span * 1e7) / 1e7; }
const cases = [
  [[38.5, -120.2], [40.7, -120.95], [43.252, -126.453]],
  [[90, 180], [-90, -180]],
  [[43.7384, 7.4246]],
  [[0, 0], [0, 0], [0.000001, -0.000001]],
  [[-33.8688197, 151.2092955], [-33.8688197, 151.2092955]],
];
for (let i = 0; i < 40; i++) {
  const n = 1 + Math.floor(rnd() * 12);
  const pts = [];
  let lat = coord(85), lng = coord(180);
  for (let j = 0; j < n; j++) {
    pts.push([lat, lng]);
    lat = Math.max(-85, Math.min(85, Math.round((lat + (rnd() - 0.5) * 0.02) * 1e7) / 1e7));
    lng = Math.max(-180, Math.min(180, Math.round((lng + (rnd() - 0.5) * 0.02) * 1e7) / 1e7));
  }
  cases.push(pts);
}
const lines = [];
for (const precision of [5, 6]) {
  for (const pts of cases) {
    lines.push(precision + '\t' + pts.map(p => p[0] + ',' + p[1]).join(';') + '\t' +
               polyline.encode(pts, precision));
  }
}
process.stdout.write(lines.join('\n') + '\n');
JS
(cd "$work" && node make.js) > "$out"
echo "wrote $out ($(wc -l < "$out") cases)"
