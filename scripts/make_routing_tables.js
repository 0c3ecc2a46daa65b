#!/usr/bin/env node
// Regenerates the reference tables of the route geometry encodings under tests/data/routing/
// with independent libraries from the npm registry:
//   flexpolyline.csv  @here/flexpolyline: lines encoded at every precision (0..15 for latitude and
//                     longitude), without and with each kind of third dimension at every third
//                     precision, and the points that the same library decodes from that text;
//   polyline.csv      @mapbox/polyline: lines encoded at precisions 5 and 6 and decoded back.
// Points are written "lat lng[ z]" and joined with ";". The tests read every row; only this
// script needs the packages.
//
// Usage: scripts/make_routing_tables.sh (installs the packages in a scratch folder and runs this
// script there).
'use strict';
const fs = require('fs');
const path = require('path');
const flex = require('@here/flexpolyline');
const polyline = require('@mapbox/polyline');

const out = process.argv[2] || path.join(__dirname, '..', 'tests', 'data', 'routing');
const versions = ['@here/flexpolyline', '@mapbox/polyline']
  .map((p) => p + ' ' + require(p + '/package.json').version).join(', ');

// A fixed pseudo-random sequence, so the tables are the same at every run.
const random = require('./table_random.js')(20261213);
const uniform = (lo, hi) => lo + (hi - lo) * random();
const num = (v) => String(v);
const points = (list) => list.map((p) => p.map(num).join(' ')).join(';');

function write(name, header, rows) {
  const text = ['# ' + name + ' written by scripts/make_routing_tables.js (' + versions + ')',
    header.join(','), ...rows.map((r) => r.join(','))].join('\n') + '\n';
  fs.writeFileSync(path.join(out, name), text);
  console.log('wrote ' + rows.length + ' rows to ' + name);
}

// A line of n points wandering from (lat, lng), within +-limit of latitude and longitude.
function wander(n, lat, lng, step, limit, z) {
  const list = [];
  for (let i = 0; i < n; i++) {
    lat = Math.max(-limit, Math.min(limit, lat + uniform(-step, step)));
    lng = Math.max(-limit * 2, Math.min(limit * 2, lng + uniform(-step, step)));
    const p = [lat, lng];
    if (z !== undefined) p.push(z + uniform(-500, 500));
    list.push(p);
  }
  return list;
}

// ---- Flexible polyline.
{
  const rows = [];
  const add = (precision, thirdDim, thirdDimPrecision, line) => {
    const encoded = flex.encode({ precision, thirdDim, thirdDimPrecision, polyline: line });
    const back = flex.decode(encoded);
    rows.push([precision, thirdDim, thirdDimPrecision, encoded, points(back.polyline)]);
  };
  // Coordinates whose scaled values stay exact in a double at the precision.
  const limitFor = (p) => (p <= 7 ? 89 : p <= 9 ? 80 : p <= 11 ? 8 : p <= 13 ? 0.8 : 0.008);
  for (let precision = 0; precision <= 15; precision++) {
    const limit = limitFor(precision);
    add(precision, 0, 0, wander(12, uniform(-limit, limit), uniform(-limit, limit), limit / 10, limit));
    add(precision, 0, 0, [[limit, 2 * limit], [-limit, -2 * limit], [0, 0]]);
    add(precision, 0, 0, [[uniform(-limit, limit), uniform(-limit, limit)]]);
  }
  for (const thirdDim of [1, 2, 3, 6, 7]) {
    for (let thirdDimPrecision = 0; thirdDimPrecision <= 15; thirdDimPrecision++) {
      const zLimit = thirdDimPrecision <= 9 ? 900 : thirdDimPrecision <= 12 ? 0.9 : 0.0009;
      const line = wander(6, uniform(-80, 80), uniform(-170, 170), 0.05, 89)
        .map((p) => [p[0], p[1], uniform(-zLimit, zLimit)]);
      add(5, thirdDim, thirdDimPrecision, line);
    }
  }
  // A long line at the service's usual precision, with altitudes.
  add(5, 2, 1, wander(300, 52.5, 13.4, 0.002, 89, 35));
  add(7, 3, 2, wander(120, -33.9, 151.2, 0.0005, 89, 10));
  write('flexpolyline.csv', ['precision', 'thirdDim', 'thirdDimPrecision', 'encoded', 'decoded'], rows);
}

// ---- Encoded polyline at precisions 5 and 6.
{
  const rows = [];
  for (const precision of [5, 6]) {
    const lines = [
      [[38.5, -120.2], [40.7, -120.95], [43.252, -126.453]],
      [[90, 180], [-90, -180], [0, 0], [-0.000001, 0.000001]],
      [[uniform(-90, 90), uniform(-180, 180)]],
      wander(40, 48.85, 2.35, 0.01, 89),
      wander(40, -33.9, 151.2, 2, 89),
      wander(200, 0, 179.9, 0.3, 89),
    ];
    for (const line of lines) {
      const encoded = polyline.encode(line, precision);
      rows.push([precision, encoded.includes(',') ? '"' + encoded + '"' : encoded,
        points(polyline.decode(encoded, precision))]);
    }
  }
  write('polyline.csv', ['precision', 'encoded', 'decoded'], rows);
}
