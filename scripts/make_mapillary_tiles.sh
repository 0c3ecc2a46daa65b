#!/bin/sh
# Writes the street-level imagery coverage tiles of tests/data/mapillary/ and the table of their
# image positions as GDAL's vector tile driver reads them.
#
#   scripts/make_mapillary_tiles.sh
#
# The tiles are Mapbox Vector Tiles made by the npm packages geojson-vt (3.2.1: cutting GeoJSON
# into tile coordinates) and vt-pbf (3.1.3: the protocol-buffer form), installed into a temporary
# folder; their layers and properties follow the service's published tile schema: the coverage
# tile holds a "sequence" layer (lines) and an "image" layer (points with captured_at in
# milliseconds, compass_angle, id, is_pano, organization_id, sequence_id), the traffic-sign tile
# a "traffic_sign" layer (points with id, value, first_seen_at and last_seen_at in milliseconds).
#
#   coverage/14/8298/5636      extent 4096: two sequences, a panorama, an image without a capture
#                              time, an image just west of the tile (a negative coordinate in the
#                              tile's buffer), capture times on both sides of a multiple of 2^32 ms
#   coverage/14/8298/5636.sign three traffic signs
#   coverage/14/8299/5636      extent 512: one sequence of three images
#   coverage/14/8299/5636.sign an empty tile (no layer)
#
# reference_positions.csv is written by GDAL's ogr2ogr (MVT driver, not clipped, reprojected to
# EPSG:4326) from the same tiles: tile, image id, longitude, latitude.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/data/mapillary"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm init -y >/dev/null && npm install --silent geojson-vt@3.2.1 vt-pbf@3.1.3 >/dev/null)
mkdir -p "$out/coverage/14/8298" "$out/coverage/14/8299"
cat > "$work/make.js" <<'JS'
const fs = require('fs');
const geojsonvt = require('geojson-vt');
const vtpbf = require('vt-pbf');
const out = process.argv[2];
const Z = 14, N = 1 << Z;
const lon = (x) => x / N * 360 - 180;
const lat = (y) => { const n = Math.PI - 2 * Math.PI * y / N; return 180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n))); };
// A position at a fraction of tile (tx, ty).
const at = (tx, ty, fx, fy) => [lon(tx + fx), lat(ty + fy)];
const point = (coords, props) => ({ type: 'Feature', geometry: { type: 'Point', coordinates: coords }, properties: props });
const line = (coords, props) => ({ type: 'Feature', geometry: { type: 'LineString', coordinates: coords }, properties: props });
// Sequence of images: [fx, fy, captured_at, compass_angle, id, is_pano].
function sequence(tx, ty, id, org, shots) {
  const images = shots.map(([fx, fy, t, angle, iid, pano]) => point(at(tx, ty, fx, fy),
    { captured_at: t, compass_angle: angle, id: iid, is_pano: pano, organization_id: org, sequence_id: id }));
  const sorted = shots.slice().sort((a, b) => a[2] - b[2]);
  const seq = line(sorted.map(([fx, fy]) => at(tx, ty, fx, fy)),
    { captured_at: sorted[0][2], creator_id: 102387691832, id, image_id: sorted[0][4], is_pano: false, organization_id: org });
  return { images, seq };
}
function tile(tx, ty, extent, layers) {
  const tiles = {};
  for (const [name, features] of Object.entries(layers)) {
    const index = geojsonvt({ type: 'FeatureCollection', features }, { maxZoom: Z, indexMaxZoom: Z, extent, buffer: 64, tolerance: 0 });
    const t = index.getTile(Z, tx, ty);
    if (t) tiles[name] = t;
  }
  return Buffer.from(vtpbf.fromGeojsonVt(tiles, { version: 2, extent }));
}
const K = 378 * 4294967296;  // a multiple of 2^32 ms: 2021-06-12
// Tile 8298/5636, extent 4096.
const a = sequence(8298, 5636, 'zUmTvAQSDaX3hNbuPcMkWe', 1805883732926354, [
  [0.20, 0.30, 1626088372000, 12.4, 498763468214164, false],
  [0.24, 0.31, 1626088374000, 13.6, 498763468214165, false],
  [0.28, 0.32, 1626088376000, 14.5, 498763468214166, true],
  [0.32, 0.33, 1626088378000, 359.7, 498763468214167, false],
  // Its first image, taken last, lies just west of the tile, in the buffer.
  [-0.004, 0.29, 1626088380000, 270.2, 498763468214163, false],
]);
const b = sequence(8298, 5636, 'Hq5oE7xzYdP1jRcL2wBfNs', 0, [
  [0.60, 0.70, K + 1000, 90.0, 1933525276802131, false],
  [0.58, 0.68, K - 1000, 88.6, 1933525276802129, false],
  [0.62, 0.72, K + 3000, 91.2, 1933525276802132, false],
  [0.59, 0.69, K - 500, 89.4, 1933525276802130, false],
]);
// An image without a capture time (dropped by readers that need one).
const undated = point(at(8298, 5636, 0.5, 0.5), { captured_at: 0, compass_angle: 0, id: 311799370533334, is_pano: false, organization_id: 0, sequence_id: 'Xn0dAtEdNoTimeSequence1' });
fs.writeFileSync(`${out}/coverage/14/8298/5636`, tile(8298, 5636, 4096, {
  sequence: [a.seq, b.seq],
  image: [...a.images.slice(0, 2), ...b.images.slice(0, 2), undated, ...a.images.slice(2), ...b.images.slice(2)],
}));
// Tile 8299/5636, extent 512.
const c = sequence(8299, 5636, 'pQ3xT9vLmB2cWnR8kJdYfA', 1805883732926354, [
  [0.10, 0.80, 1657101942000, 180.3, 570101853972041, false],
  [0.15, 0.78, 1657101944000, 181.8, 570101853972042, false],
  [0.20, 0.76, 1657101946000, 183.0, 570101853972043, true],
]);
fs.writeFileSync(`${out}/coverage/14/8299/5636`, tile(8299, 5636, 512, { sequence: [c.seq], image: c.images }));
// Traffic signs.
const sign = (fx, fy, id, value, first, last) => point(at(8298, 5636, fx, fy), { first_seen_at: first, id, last_seen_at: last, value });
fs.writeFileSync(`${out}/coverage/14/8298/5636.sign`, tile(8298, 5636, 4096, { traffic_sign: [
  sign(0.25, 0.35, 852766358956987, 'regulatory--no-parking--g2', 1507560881000, 1626088376000),
  sign(0.40, 0.45, 852766358956988, 'warning--pedestrians-crossing--g4', 1589463215000, 1657101944000),
  sign(0.61, 0.73, 852766358956989, 'regulatory--maximum-speed-limit-30--g1', 1626088378000, 1626088378000),
] }));
fs.writeFileSync(`${out}/coverage/14/8299/5636.sign`, Buffer.alloc(0));
JS
node_path="$work/node_modules" && NODE_PATH="$node_path" node "$work/make.js" "$out"
table="$out/reference_positions.csv"
echo "# Image positions read by GDAL's MVT driver (ogr2ogr, -oo CLIP=NO, EPSG:4326) from the coverage tiles" > "$table"
echo "tile,id,lng,lat" >> "$table"
for t in 8298/5636 8299/5636; do
  x=${t%/*}; y=${t#*/}
  rm -f "$work/image.csv"
  ogr2ogr -f CSV "$work/image.csv" "$out/coverage/14/$t" image -oo X="$x" -oo Y="$y" -oo Z=14 -oo CLIP=NO \
    -t_srs EPSG:4326 -lco GEOMETRY=AS_XY -lco STRING_QUOTING=IF_NEEDED
  python3 - "$work/image.csv" "$t" >> "$table" <<'PY'
import csv, sys
with open(sys.argv[1], newline="") as f:
    for row in csv.DictReader(f):
        print("%s,%s,%.10f,%.10f" % (sys.argv[2], row["id"], float(row["X"]), float(row["Y"])))
PY
done
