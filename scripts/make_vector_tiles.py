#!/usr/bin/env python3
"""Writes the vector tiles the painter tests read, in the protocol-buffer form of vector tiles.

    python3 scripts/make_vector_tiles.py

Written without any library, so the tiles are an independent check of the decoder too:
- tests/data/vector-style/tiles/paint.pbf: one tile with a feature for each layer of the test style
  (tests/data/vector-style/style.json), laid out on a 512-pixel square so that the tests know
  where each colour must show;
- tests/data/vector-style/tiles/labels-X-Y.pbf for X, Y in 0..1: a 2 x 2 view whose place labels
  sit near the tile borders, with repeated names in neighbouring tiles.
Coordinates below are in pixels of the 512-pixel square; the tiles use an extent of 4096.
"""
import os
import struct

EXTENT = 4096
SCALE = EXTENT // 512
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "vector-style", "tiles")


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def key(field, wire):
    return varint((field << 3) | wire)


def length_delimited(field, payload):
    return key(field, 2) + varint(len(payload)) + payload


def zigzag(n):
    return (n << 1) ^ (n >> 31)


def command(cid, count):
    return (count << 3) | cid


def geometry(kind, parts):
    """parts: lists of (x, y) pixel points; polygons are closed by a ClosePath."""
    ints = []
    cx = cy = 0
    for part in parts:
        pts = [(x * SCALE, y * SCALE) for x, y in part]
        if kind == 1:  # points: one MoveTo with every point
            ints.append(command(1, len(pts)))
            for x, y in pts:
                ints += [zigzag(x - cx), zigzag(y - cy)]
                cx, cy = x, y
            continue
        x, y = pts[0]
        ints += [command(1, 1), zigzag(x - cx), zigzag(y - cy)]
        cx, cy = x, y
        rest = pts[1:]
        ints.append(command(2, len(rest)))
        for x, y in rest:
            ints += [zigzag(x - cx), zigzag(y - cy)]
            cx, cy = x, y
        if kind == 3:
            ints.append(command(7, 1))
    return ints


def packed(field, ints):
    return length_delimited(field, b"".join(varint(i) for i in ints))


def value(v):
    if isinstance(v, str):
        return length_delimited(1, v.encode("utf-8"))
    if isinstance(v, float):
        return key(3, 1) + struct.pack("<d", v)
    return key(4, 0) + varint(v)  # int_value (non-negative here)


def layer(name, features):
    """features: (type, properties dict, parts)."""
    keys, values, body = [], [], b""
    for fid, (kind, props, parts) in enumerate(features, start=1):
        tags = []
        for k, v in props.items():
            if k not in keys:
                keys.append(k)
            if v not in values:
                values.append(v)
            tags += [keys.index(k), values.index(v)]
        feature = key(1, 0) + varint(fid) + packed(2, tags) + key(3, 0) + varint(kind) + packed(4, geometry(kind, parts))
        body += length_delimited(2, feature)
    msg = length_delimited(1, name.encode("utf-8"))
    msg += body
    for k in keys:
        msg += length_delimited(3, k.encode("utf-8"))
    for v in values:
        msg += length_delimited(4, value(v))
    msg += key(5, 0) + varint(EXTENT) + key(15, 0) + varint(2)
    return length_delimited(3, msg)


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def write(name, layers):
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"".join(layers))


def paint_tile():
    write("paint.pbf", [
        layer("water", [(3, {"class": "lake"}, [square(20, 20, 150, 150)])]),
        layer("landuse", [
            (3, {"class": "park"}, [square(200, 20, 330, 150)]),
            (3, {"class": "wood"}, [square(360, 20, 490, 150)]),
            # A wood with a hole: the hole shows the background.
            (3, {"class": "forest"}, [square(360, 170, 490, 230), list(reversed(square(400, 185, 450, 215)))]),
        ]),
        layer("transportation", [
            (2, {"class": "primary"}, [[(20, 260), (490, 260)]]),
            (2, {"class": "path"}, [[(20, 310), (490, 310)]]),
        ]),
        layer("building", [(3, {}, [square(20, 350, 150, 480)])]),
        layer("poi", [
            (1, {"class": "park", "rank": 2, "name": "Kiosk"}, [[(420, 420)]]),
            (1, {"class": "shop", "rank": 9, "name": "Bakery"}, [[(260, 400)]]),
        ]),
        layer("place", [(1, {"class": "city", "name": "Springfield"}, [[(300, 460)]])]),
    ])


def label_tiles():
    # Place names per tile of a 2 x 2 view, at points near the borders so labels cross them.
    names = {
        (0, 0): [("Northwood", 500, 500), ("Ashford", 100, 100), ("Lakeside", 470, 200)],
        (1, 0): [("Eastgate", 10, 500), ("NORTHWOOD", 30, 480), ("Millbrook", 300, 120)],
        (0, 1): [("Southend", 500, 10), ("Riverton", 60, 300), ("lakeside", 480, 230)],
        (1, 1): [("Brookfield", 12, 12), ("Hillcrest", 250, 250), ("Ashford", 400, 400)],
    }
    for (tx, ty), places in names.items():
        feats = [(1, {"class": "city", "name": n}, [[(x, y)]]) for n, x, y in places]
        write("labels-%d-%d.pbf" % (tx, ty), [layer("place", feats)])


if __name__ == "__main__":
    paint_tile()
    label_tiles()
