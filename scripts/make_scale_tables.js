#!/usr/bin/env node
// Regenerates tests/data/furniture/scale_reference.csv: the metric and imperial legends and widths
// of a scale bar, computed by the scale control of the npm package leaflet (its own functions,
// read from the package's source: the round-number rule and the metric and imperial updates),
// for the ground length of the bar's maximum width on a Web Mercator map.
//
// Rows: latitudes x zooms 1..20 x tile sizes 256 and 512 x scale factors 1 and 2. The maximum
// width is 80 logical pixels, so round(80 x scale) drawing pixels; a drawing pixel covers
// 40075016.685578486 / (tile size x 2^zoom) x cos(latitude) metres.
//
// Usage: scripts/make_scale_tables.sh (installs leaflet in a scratch folder and runs this there).
'use strict';
const fs = require('fs');
const path = require('path');

const out = process.argv[2] || path.join(__dirname, '..', 'tests', 'data', 'furniture');
const pkg = require.resolve('leaflet/dist/leaflet-src.js');
const version = require('leaflet/package.json').version;
const source = fs.readFileSync(pkg, 'utf8');

// The control's methods, taken from the package as they stand.
function method(name) {
  const m = source.match(new RegExp('\\t' + name + ': (function \\([^)]*\\) \\{[\\s\\S]*?\\n  \\t\\})'));
  if (!m) throw new Error('leaflet ' + version + ': ' + name + ' not found');
  return eval('(' + m[1] + ')');
}
function control(maxWidth) {
  const c = { options: { maxWidth, metric: true, imperial: true }, _mScale: { style: {} }, _iScale: { style: {} } };
  for (const n of ['_updateScales', '_updateMetric', '_updateImperial', '_updateScale', '_getRoundNum']) c[n] = method(n);
  return c;
}

const circumference = 40075016.685578486;
const rows = [];
for (const lat of [0, 30, 45, 60, 80, -33.9]) {
  for (let zoom = 1; zoom <= 20; ++zoom) {
    for (const tile of [256, 512]) {
      for (const scale of [1, 2]) {
        const maxWidth = Math.round(80 * scale);
        const maxMeters = maxWidth * circumference / (tile * Math.pow(2, zoom)) * Math.cos(lat * Math.PI / 180);
        const c = control(maxWidth);
        c._updateScales(maxMeters);
        rows.push([lat, zoom, tile, scale, maxWidth, maxMeters, c._mScale.innerHTML, parseInt(c._mScale.style.width, 10),
          c._iScale.innerHTML, parseInt(c._iScale.style.width, 10)].join(','));
      }
    }
  }
}
fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(path.join(out, 'scale_reference.csv'),
  ['# scale_reference.csv written by scripts/make_scale_tables.js (leaflet ' + version + ')',
    'lat,zoom,tile_size,scale,max_width,max_meters,metric_legend,metric_width,imperial_legend,imperial_width',
    ...rows].join('\n') + '\n');
