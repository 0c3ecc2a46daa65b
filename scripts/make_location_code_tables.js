#!/usr/bin/env node
// Regenerates the reference tables of the location codes under tests/data/location-codes/ with
// independent libraries from the npm registry: pmtiles (tile ids), ngeohash (geohashes and their
// neighbours), open-location-code-typescript (plus codes, encoded through integers as the code's
// reference now does) and @mapbox/polyline (encoded points). The tests
// read the tables; only this script needs the packages.
//
// Usage: scripts/make_location_code_tables.sh (installs the packages in a scratch folder and runs
// this script there).
'use strict';
const fs = require('fs');
const path = require('path');
const pmtiles = require('pmtiles');
const ngeohash = require('ngeohash');
const OpenLocationCode = require('open-location-code-typescript').default;
const polyline = require('@mapbox/polyline');

const out = process.argv[2] || path.join(__dirname, '..', 'tests', 'data', 'location-codes');
const versions = ['pmtiles', 'ngeohash', 'open-location-code-typescript', '@mapbox/polyline']
  .map((p) => p + ' ' + require(p + '/package.json').version).join(', ');

// A fixed pseudo-random sequence, so the tables are the same at every run.
const random = require('./table_random.js')(20240607);
const uniform = (lo, hi) => lo + (hi - lo) * random();
// Shortest text that reads back as the same double.
const num = (v) => String(v);

function write(name, header, rows) {
  const text = ['# ' + name + ' written by scripts/make_location_code_tables.js (' + versions + ')',
    header.join(','), ...rows.map((r) => r.join(','))].join('\n') + '\n';
  fs.writeFileSync(path.join(out, name), text);
  console.log('wrote ' + rows.length + ' rows to ' + name);
}

// ---- PMTiles tile ids: the corners of every level and random tiles, up to the last id of 26.
{
  const rows = [];
  for (let z = 0; z <= 26; z++) {
    const n = 2 ** z;
    const tiles = [[0, 0], [n - 1, 0], [0, n - 1], [n - 1, n - 1]];
    for (let k = 0; k < 6; k++) tiles.push([Math.floor(random() * n), Math.floor(random() * n)]);
    for (const [x, y] of tiles) {
      const id = pmtiles.zxyToTileId(z, x, y);
      const back = pmtiles.tileIdToZxy(id);
      if (back[0] !== z || back[1] !== x || back[2] !== y) throw new Error('pmtiles round trip');
      rows.push([z, x, y, id]);
    }
  }
  write('pmtiles.csv', ['z', 'x', 'y', 'tileid'], rows);
}

// ---- Geohashes of random points at every length, and cells on the edges of the grid.
{
  const rows = [];
  const dirs = { n: [1, 0], ne: [1, 1], e: [0, 1], se: [-1, 1], s: [-1, 0], sw: [-1, -1],
    w: [0, -1], nw: [1, -1] };
  const points = [];
  for (let k = 0; k < 120; k++) points.push([uniform(-90, 90), uniform(-180, 180)]);
  // The corners and edges of the world: their cells lie on the grid's borders.
  points.push([89.99, 179.99], [-89.99, -179.99], [89.99, -179.99], [-89.99, 179.99],
    [0.001, 179.999], [0.001, -179.999], [89.999, 0.001], [-89.999, 0.001], [0, 0],
    [48.8584, 2.2945], [-33.8568, 151.2153]);
  for (const [lat, lng] of points) {
    for (let p = 1; p <= 12; p++) {
      const hash = ngeohash.encode(lat, lng, p);
      const c = ngeohash.decode(hash);
      const row = [num(lat), num(lng), p, hash, num(c.latitude), num(c.longitude)];
      for (const d of Object.values(dirs)) row.push(ngeohash.neighbor(hash, d));
      rows.push(row);
    }
  }
  write('geohash.csv', ['lat', 'lng', 'precision', 'hash', 'center_lat', 'center_lng', 'n', 'ne',
    'e', 'se', 's', 'sw', 'w', 'nw'], rows);
}

// ---- Encoded points. The reference rounds halves away from zero, the library to even: points
// whose scaled coordinates lie within 1e-6 of a half are left out.
{
  const rows = [];
  const tie = (v, f) => Math.abs(Math.abs(v * f) % 1 - 0.5) < 1e-6;
  const points = [[0, 0], [38.5, -120.2], [40.7, -120.95], [-89.999999, 179.999999],
    [89.999999, -179.999999], [48.8584, 2.2945], [1e-7, -1e-7]];
  for (let k = 0; k < 80; k++) points.push([uniform(-90, 90), uniform(-180, 180)]);
  for (const [lat, lng] of points) {
    for (const precision of [0, 1, 5, 6, 7]) {
      const f = 10 ** precision;
      if (tie(lat, f) || tie(lng, f)) continue;
      rows.push([num(lat), num(lng), precision, polyline.encode([[lat, lng]], precision)]);
    }
  }
  write('polyline.csv', ['lat', 'lng', 'precision', 'encoded'], rows);
}

// ---- Plus codes: encoding at lengths 2..15, decoding, shortening and recovering.
{
  const olc = OpenLocationCode;
  const enc = [];
  const dec = [];
  const short = [];
  const lengths = [2, 4, 6, 8, 10, 11, 12, 13, 14, 15];
  const points = [[90, 180], [-90, -180], [90, 1], [0, 0], [89.99999, 179.99999],
    [-89.99999, -179.99999], [20.3700625, 2.7821875], [47.0000625, 8.0000625],
    [-41.2730625, 174.7859375], [0.5, -179.5], [1e-12, -1e-12], [48.8584, 2.2945]];
  for (let k = 0; k < 60; k++) points.push([uniform(-90, 90), uniform(-180, 180)]);
  // Points on cell edges, where digits taken from floating-point remainders drift into the
  // neighbouring cell: whole degrees, multiples of each pair and grid resolution written as
  // decimals, values with no exact binary form on either side, and far-away longitudes.
  points.push([1, 1], [-14, 106.9], [35.6, 3.033], [-48.71, 142.78], [-70, 163.7],
    [-2.804, 7.003], [13.9, 164.88], [-52.166, 13.694], [70.3, -87.64], [2.5, -64.23],
    [-56.7, -47.2], [-34.45, -93.719], [65.748, 24.316], [-57.25, 125.49], [0.49, -76.97],
    [80.0100000001, 58.57], [80.0099999999, 58.57], [-80.0099999999, 58.57],
    [-80.0100000001, 58.57], [47.00000008, 8.00022229], [1, 181], [20.3701135, 362.78223535156],
    [-41.2730625, -905.2140625], [-80, -360000000170]);
  const steps = [20, 1, 0.05, 0.0025, 0.000125, 0.000025, 0.000005, 0.000001];
  for (let k = 0; k < 40; k++) {
    const step = steps[k % steps.length];
    const lat = Number((Math.round(uniform(-89, 89) / step) * step).toFixed(8));
    const lng = Number((Math.round(uniform(-179, 179) / step) * step).toFixed(8));
    points.push([lat, lng]);
  }
  for (const [lat, lng] of points) {
    for (const len of lengths) {
      const code = olc.encode(lat, lng, len);
      enc.push([num(lat), num(lng), len, code]);
      const a = olc.decode(code);
      dec.push([code, num(a.latitudeLo), num(a.longitudeLo), num(a.latitudeHi),
        num(a.longitudeHi), num(a.latitudeCenter), num(a.longitudeCenter), a.codeLength]);
    }
  }
  // Shorten a ten- or eleven-digit code against references at several distances, and recover
  // each short code from a reference near the original one.
  for (let k = 0; k < 60; k++) {
    const lat = uniform(-85, 85);
    const lng = uniform(-179, 179);
    const code = olc.encode(lat, lng, k % 2 ? 11 : 10);
    const a = olc.decode(code);
    for (const d of [0, 0.0005, 0.01, 0.2, 0.5]) {
      const rlat = a.latitudeCenter + d * (random() < 0.5 ? -1 : 1);
      const rlng = a.longitudeCenter + d * (random() < 0.5 ? -1 : 1);
      const s = olc.shorten(code, rlat, rlng);
      const recovered = olc.isShort(s) ? olc.recoverNearest(s, rlat, rlng) : s;
      short.push([code, num(rlat), num(rlng), s, recovered]);
    }
  }
  write('olc_encode.csv', ['lat', 'lng', 'length', 'code'], enc);
  write('olc_decode.csv', ['code', 'lat_lo', 'lng_lo', 'lat_hi', 'lng_hi', 'lat_center',
    'lng_center', 'length'], dec);
  write('olc_shorten.csv', ['code', 'ref_lat', 'ref_lng', 'short', 'recovered'], short);
}
