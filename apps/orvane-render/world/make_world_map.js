#!/usr/bin/env node
// Makes the offline world map that orvane-render shows when it is given no tile source:
//
//   cd apps/orvane-render/world && npm ci && node make_world_map.js
//
// It writes world.zip beside this script: vector tiles of zooms 0 to 5 (512-pixel tiles,
// extent 4096) named "world/z/x/y", the layout the tile archive reader of the library expects.
// The data are the Natural Earth country outlines of the `world-atlas` package (public domain):
// the 1:110m set for zooms 0 to 2, the 1:50m set from zoom 3 on. Each tile holds three layers
// that style.json paints:
//   countries  polygons, properties "name" and "color" ("c0".."c5", neighbours never share one)
//   borders    lines, property "kind": "coast" or "border" (each shared border once)
//   labels     one point per country with its "name" and "rank" (0 for the largest countries),
//              only from the zoom at which the country is big enough to hold its name
// Every tile of every zoom is written, an empty ocean tile too (then it holds only empty
// layers), so a complete screen never waits for a tile that does not exist.
//
// The tile encoding (protocol buffers) and the zip container are written here without a library,
// and the output is byte-for-byte the same on every run (fixed entry dates, stable order).
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const topojson = require("topojson-client");

const MAX_ZOOM = 5;
const EXTENT = 4096;
const BUFFER = 64; // tile units around a tile that its clipped shapes still cover
const NAME = "world";
const OUT = path.join(__dirname, "world.zip");
const MAX_LAT = 85.0511287798066;

// ---- Data ------------------------------------------------------------------------------------
function load(file) {
  const topo = JSON.parse(fs.readFileSync(require.resolve("world-atlas/" + file), "utf8"));
  const countries = topojson.feature(topo, topo.objects.countries).features;
  const neighbors = topojson.neighbors(topo.objects.countries.geometries);
  const borders = topojson.mesh(topo, topo.objects.countries, (a, b) => a !== b).coordinates;
  const coasts = topojson.mesh(topo, topo.objects.countries, (a, b) => a === b).coordinates;
  return { countries, neighbors, borders, coasts };
}

// Web-Mercator world coordinates in 0..1, y down.
function project([lng, lat]) {
  const la = Math.max(-MAX_LAT, Math.min(MAX_LAT, lat));
  const s = Math.sin((la * Math.PI) / 180);
  return [(lng + 180) / 360, 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)];
}

// Rings and lines that cross the antimeridian jump from +180 to -180 between two points. Their
// longitudes are made continuous (beyond +-180), and a copy moved by 360 degrees covers the
// other side of the map, so that each piece is cut at the world's edge by the tile clipping. A
// ring around a pole (its longitudes do not come back) stays as it is.
function unwrap(points) {
  const out = [points[0].slice()];
  for (let i = 1; i < points.length; i++) {
    let lng = points[i][0];
    const prev = out[i - 1][0];
    while (lng - prev > 180) lng -= 360;
    while (lng - prev < -180) lng += 360;
    out.push([lng, points[i][1]]);
  }
  return out;
}

function shifted(points, by) {
  return points.map(([lng, lat]) => [lng + by, lat]);
}

// The copies of a line (closed: a ring) to draw: itself, or its unwrapped form and a shifted copy.
function copiesOf(points, closed) {
  const u = unwrap(points);
  const lngs = u.map((p) => p[0]);
  const lo = Math.min(...lngs), hi = Math.max(...lngs);
  if (lo >= -180 && hi <= 180) return [points];
  if (closed && Math.abs(u[u.length - 1][0] - u[0][0]) > 1) return [points]; // around a pole
  return [u, shifted(u, hi > 180 ? -360 : 360)];
}

function polygonsOf(geometry) {
  if (!geometry) return [];
  const list = geometry.type === "Polygon" ? [geometry.coordinates] : geometry.coordinates;
  const out = [];
  for (const rings of list) {
    const copies = copiesOf(rings[0], true);
    if (copies.length === 1) {
      out.push(rings.map((ring) => ring.map(project)));
      continue;
    }
    // The holes follow their outer ring onto each side.
    copies.forEach((outer, c) => {
      const by = outer[0][0] - copies[0][0][0];
      out.push([outer, ...rings.slice(1).map((h) => shifted(unwrap(h), by))].map((ring) => ring.map(project)));
    });
  }
  return out;
}

function ringArea(ring) {
  let a = 0;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++)
    a += (ring[j][0] - ring[i][0]) * (ring[j][1] + ring[i][1]);
  return a / 2; // positive: clockwise on the screen (y down)
}

function insideRing(p, ring) {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i], [xj, yj] = ring[j];
    if (yi > p[1] !== yj > p[1] && p[0] < ((xj - xi) * (p[1] - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function segmentDistance2(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const l = dx * dx + dy * dy;
  let t = l > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l : 0;
  t = Math.max(0, Math.min(1, t));
  const x = a[0] + t * dx - p[0], y = a[1] + t * dy - p[1];
  return x * x + y * y;
}

// A point well inside the polygon (its rings, world coordinates): the best of a grid of
// candidates, the one farthest from every edge.
function labelPoint(rings) {
  let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const [x, y] of rings[0]) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
  let best = [(x0 + x1) / 2, (y0 + y1) / 2], bestD = -1;
  const N = 24;
  for (let i = 0; i <= N; i++)
    for (let j = 0; j <= N; j++) {
      const p = [x0 + ((x1 - x0) * i) / N, y0 + ((y1 - y0) * j) / N];
      if (!insideRing(p, rings[0]) || rings.slice(1).some((h) => insideRing(p, h))) continue;
      let d = Infinity;
      for (const ring of rings)
        for (let k = 0, m = ring.length - 1; k < ring.length; m = k++) d = Math.min(d, segmentDistance2(p, ring[m], ring[k]));
      if (d > bestD) [best, bestD] = [p, d];
    }
  return best;
}

// Colours 0..5 such that neighbours differ (greedy, largest countries first).
function colours(countries, neighbors, areas) {
  const order = countries.map((_, i) => i).sort((a, b) => areas[b] - areas[a] || a - b);
  const colour = new Array(countries.length).fill(-1);
  for (const i of order) {
    const used = new Set(neighbors[i].map((n) => colour[n]));
    let c = 0;
    while (used.has(c)) c++;
    colour[i] = c % 6;
  }
  return colour;
}

function prepare(set) {
  const polys = set.countries.map((f) => polygonsOf(f.geometry));
  const areas = polys.map((ps) => ps.reduce((s, rings) => s + Math.abs(ringArea(rings[0])), 0));
  const colour = colours(set.countries, set.neighbors, areas);
  return { ...set, polys, areas, colour };
}

// ---- Clipping --------------------------------------------------------------------------------
// Sutherland-Hodgman against the box [lo, hi] on both axes.
function clipRing(ring, lo, hi) {
  let pts = ring;
  const edges = [
    (p) => p[0] >= lo, (p) => p[0] <= hi, (p) => p[1] >= lo, (p) => p[1] <= hi,
  ];
  const cut = [
    (a, b) => [lo, a[1] + ((b[1] - a[1]) * (lo - a[0])) / (b[0] - a[0])],
    (a, b) => [hi, a[1] + ((b[1] - a[1]) * (hi - a[0])) / (b[0] - a[0])],
    (a, b) => [a[0] + ((b[0] - a[0]) * (lo - a[1])) / (b[1] - a[1]), lo],
    (a, b) => [a[0] + ((b[0] - a[0]) * (hi - a[1])) / (b[1] - a[1]), hi],
  ];
  for (let e = 0; e < 4 && pts.length > 0; e++) {
    const out = [];
    for (let i = 0; i < pts.length; i++) {
      const a = pts[(i + pts.length - 1) % pts.length], b = pts[i];
      const ina = edges[e](a), inb = edges[e](b);
      if (inb) {
        if (!ina) out.push(cut[e](a, b));
        out.push(b);
      } else if (ina) {
        out.push(cut[e](a, b));
      }
    }
    pts = out;
  }
  return pts;
}

// Liang-Barsky per segment; answers the pieces of the line inside the box.
function clipLine(line, lo, hi) {
  const pieces = [];
  let current = null;
  for (let i = 1; i < line.length; i++) {
    const a = line[i - 1], b = line[i];
    let t0 = 0, t1 = 1;
    const dx = b[0] - a[0], dy = b[1] - a[1];
    const checks = [[-dx, a[0] - lo], [dx, hi - a[0]], [-dy, a[1] - lo], [dy, hi - a[1]]];
    let visible = true;
    for (const [p, q] of checks) {
      if (p === 0) {
        if (q < 0) visible = false;
      } else {
        const t = q / p;
        if (p < 0) t0 = Math.max(t0, t);
        else t1 = Math.min(t1, t);
      }
    }
    if (!visible || t0 > t1) {
      current = null;
      continue;
    }
    const s = [a[0] + t0 * dx, a[1] + t0 * dy], e = [a[0] + t1 * dx, a[1] + t1 * dy];
    if (current === null || t0 > 0) {
      current = [s];
      pieces.push(current);
    }
    current.push(e);
    if (t1 < 1) current = null;
  }
  return pieces;
}

// Tile units rounded, without repeated points.
function quantize(points) {
  const out = [];
  for (const [px, py] of points) {
    const p = [Math.round(px), Math.round(py)];
    const last = out[out.length - 1];
    if (!last || last[0] !== p[0] || last[1] !== p[1]) out.push(p);
  }
  return out;
}

// World coordinates to tile units of tile z/x/y.
function tileBox(points, z, x, y) {
  const n = 2 ** z;
  return points.map(([wx, wy]) => [(wx * n - x) * EXTENT, (wy * n - y) * EXTENT]);
}

function bboxOf(points) {
  let b = [Infinity, Infinity, -Infinity, -Infinity];
  for (const [x, y] of points) b = [Math.min(b[0], x), Math.min(b[1], y), Math.max(b[2], x), Math.max(b[3], y)];
  return b;
}

// ---- Protocol buffers ------------------------------------------------------------------------
function varint(n) {
  const out = [];
  while (n > 127) {
    out.push((n & 127) | 128);
    n = Math.floor(n / 128);
  }
  out.push(n);
  return Buffer.from(out);
}
const key = (field, wire) => varint(field * 8 + wire);
const delimited = (field, payload) => Buffer.concat([key(field, 2), varint(payload.length), payload]);
const zigzag = (n) => (n >= 0 ? n * 2 : -n * 2 - 1);
const packed = (field, ints) => delimited(field, Buffer.concat(ints.map(varint)));

function geometry(kind, parts) {
  const ints = [];
  let cx = 0, cy = 0;
  for (const pts of parts) {
    const move = (p) => {
      ints.push(zigzag(p[0] - cx), zigzag(p[1] - cy));
      [cx, cy] = p;
    };
    ints.push(1 | (1 << 3));
    move(pts[0]);
    if (kind === 1) continue;
    const rest = pts.slice(1);
    ints.push(2 | (rest.length << 3));
    rest.forEach(move);
    if (kind === 3) ints.push(7 | (1 << 3));
  }
  return ints;
}

function value(v) {
  if (typeof v === "string") return delimited(1, Buffer.from(v, "utf8"));
  return Buffer.concat([key(4, 0), varint(v)]); // non-negative integers only
}

function layer(name, features) {
  const keys = [], values = [], body = [];
  features.forEach(({ kind, props, parts }, i) => {
    const tags = [];
    for (const [k, v] of Object.entries(props)) {
      if (!keys.includes(k)) keys.push(k);
      const vi = values.findIndex((x) => x === v);
      if (vi < 0) values.push(v);
      tags.push(keys.indexOf(k), vi < 0 ? values.length - 1 : vi);
    }
    body.push(delimited(2, Buffer.concat([key(1, 0), varint(i + 1), packed(2, tags), key(3, 0), varint(kind),
      packed(4, geometry(kind, parts))])));
  });
  const msg = [delimited(1, Buffer.from(name, "utf8")), ...body];
  for (const k of keys) msg.push(delimited(3, Buffer.from(k, "utf8")));
  for (const v of values) msg.push(delimited(4, value(v)));
  msg.push(key(5, 0), varint(EXTENT), key(15, 0), varint(2));
  return delimited(3, Buffer.concat(msg));
}

// ---- Tiles -----------------------------------------------------------------------------------
// The zoom from which a country's name is shown: its area on the map must hold the name.
function labelZoom(area) {
  for (let z = 0; z <= MAX_ZOOM; z++) if (area * (512 * 2 ** z) ** 2 >= 1500) return z;
  return MAX_ZOOM + 1;
}

function makeTile(set, labels, z, x, y) {
  const lo = -BUFFER, hi = EXTENT + BUFFER;
  const n = 2 ** z;
  const box = [(x * EXTENT + lo) / (n * EXTENT), (y * EXTENT + lo) / (n * EXTENT), (x * EXTENT + hi) / (n * EXTENT),
    (y * EXTENT + hi) / (n * EXTENT)];
  const meets = (b) => b[0] <= box[2] && b[2] >= box[0] && b[1] <= box[3] && b[3] >= box[1];

  const countries = [];
  set.polys.forEach((polys, i) => {
    const parts = [];
    for (const rings of polys) {
      if (!meets(rings.bbox)) continue;
      rings.forEach((ring, r) => {
        let pts = quantize(clipRing(tileBox(ring, z, x, y), lo, hi));
        if (pts.length > 1 && pts[0][0] === pts[pts.length - 1][0] && pts[0][1] === pts[pts.length - 1][1]) pts.pop();
        if (pts.length < 3) return;
        const a = ringArea(pts);
        if (a === 0) return;
        if ((r === 0) !== a > 0) pts = pts.reverse(); // outer rings clockwise, holes the other way
        if (r > 0 && parts.length === 0) return; // a hole whose outer ring fell away
        parts.push(pts);
      });
    }
    if (parts.length > 0)
      countries.push({ kind: 3, props: { name: set.countries[i].properties.name, color: "c" + set.colour[i] }, parts });
  });

  const borders = [];
  for (const [kind, lines] of [["coast", set.coastLines], ["border", set.borderLines]]) {
    const parts = [];
    for (const line of lines) {
      if (!meets(line.bbox)) continue;
      for (const piece of clipLine(tileBox(line, z, x, y), lo, hi)) {
        const pts = quantize(piece);
        if (pts.length >= 2) parts.push(pts);
      }
    }
    if (parts.length > 0) borders.push({ kind: 2, props: { kind }, parts });
  }

  const points = [];
  for (const l of labels) {
    if (z < l.minzoom) continue;
    const px = l.at[0] * n - x, py = l.at[1] * n - y;
    if (px < 0 || px >= 1 || py < 0 || py >= 1) continue;
    points.push({ kind: 1, props: { name: l.name, rank: l.rank }, parts: [[[Math.floor(px * EXTENT), Math.floor(py * EXTENT)]]] });
  }
  return Buffer.concat([layer("countries", countries), layer("borders", borders), layer("labels", points)]);
}

// ---- Zip -------------------------------------------------------------------------------------
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function writeZip(file, entries) {
  const DOS_TIME = 0, DOS_DATE = ((2024 - 1980) << 9) | (1 << 5) | 1; // 2024-01-01 00:00
  const locals = [], central = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBuf = Buffer.from(name, "utf8");
    const packedData = zlib.deflateRawSync(data, { level: 9 });
    const crc = crc32(data);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(0x0800, 6); // UTF-8 names
    head.writeUInt16LE(8, 8); // deflate
    head.writeUInt16LE(DOS_TIME, 10);
    head.writeUInt16LE(DOS_DATE, 12);
    head.writeUInt32LE(crc, 14);
    head.writeUInt32LE(packedData.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(nameBuf.length, 26);
    head.writeUInt16LE(0, 28);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(0x0314, 4); // made by: Unix, 2.0
    dir.writeUInt16LE(20, 6);
    dir.writeUInt16LE(0x0800, 8);
    dir.writeUInt16LE(8, 10);
    dir.writeUInt16LE(DOS_TIME, 12);
    dir.writeUInt16LE(DOS_DATE, 14);
    dir.writeUInt32LE(crc, 16);
    dir.writeUInt32LE(packedData.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(nameBuf.length, 28);
    dir.writeUInt32LE((0o100644 << 16) >>> 0, 38);
    dir.writeUInt32LE(offset, 42);
    locals.push(head, nameBuf, packedData);
    central.push(dir, nameBuf);
    offset += head.length + nameBuf.length + packedData.length;
  }
  const dirBuf = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dirBuf.length, 12);
  end.writeUInt32LE(offset, 16);
  fs.writeFileSync(file, Buffer.concat([...locals, dirBuf, end]));
}

// ---- Main ------------------------------------------------------------------------------------
function main() {
  const sets = { low: prepare(load("countries-110m.json")), high: prepare(load("countries-50m.json")) };
  for (const set of Object.values(sets)) {
    for (const polys of set.polys) for (const rings of polys) rings.bbox = bboxOf(rings[0]);
    const lines = (coords) => coords.flatMap((l) => copiesOf(l, false)).map((l) => {
      const p = l.map(project);
      p.bbox = bboxOf(p);
      return p;
    });
    set.coastLines = lines(set.coasts);
    set.borderLines = lines(set.borders);
  }

  // Labels from the detailed set: the largest part of each country, ranked by the whole area.
  const hi = sets.high;
  const order = hi.areas.map((a, i) => [a, i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  const labels = [];
  order.forEach(([area, i], position) => {
    const polys = hi.polys[i];
    if (polys.length === 0) return;
    const largest = polys.reduce((b, p) => (Math.abs(ringArea(p[0])) > Math.abs(ringArea(b[0])) ? p : b));
    labels.push({
      name: hi.countries[i].properties.name,
      at: ((p) => [((p[0] % 1) + 1) % 1, p[1]])(labelPoint(largest)), // on the map, not on a copy beyond its edge
      minzoom: labelZoom(Math.abs(ringArea(largest[0]))),
      rank: position < 20 ? 0 : position < 60 ? 1 : 2,
      area,
    });
  });

  const entries = [];
  let bytes = 0;
  for (let z = 0; z <= MAX_ZOOM; z++) {
    const set = z <= 2 ? sets.low : sets.high;
    for (let x = 0; x < 2 ** z; x++)
      for (let y = 0; y < 2 ** z; y++) {
        const tile = makeTile(set, labels, z, x, y);
        bytes += tile.length;
        entries.push([`${NAME}/${z}/${x}/${y}`, tile]);
      }
  }
  writeZip(OUT, entries);
  console.log(`${entries.length} tiles, ${bytes} bytes of tiles, ${fs.statSync(OUT).size} bytes in ${path.basename(OUT)}`);
}

main();
