#!/usr/bin/env python3
"""Writes the tiles of tests/data/tiles/ that must not decode.

- truncated.png: the first 2000 bytes of tile.png (the image stream stops in the middle).
- huge_header.png: a complete PNG whose header declares 50000 x 50000 pixels.
- bomb.png: a 1-bit grey PNG of 16384 x 16384 pixels whose 33 MB of zero rows deflate to a
  few dozen kilobytes; as RGBA it would take 1 GiB.

Run from the repository root:  python3 scripts/make_bad_tile_fixtures.py
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "tiles")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, ctype, idat):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def main():
    with open(os.path.join(OUT, "tile.png"), "rb") as f:
        whole = f.read()
    with open(os.path.join(OUT, "truncated.png"), "wb") as f:
        f.write(whole[:2000])
    with open(os.path.join(OUT, "huge_header.png"), "wb") as f:
        f.write(png(50000, 50000, 8, 6, zlib.compress(b"\x00" * 5)))
    side = 16384
    rows = (b"\x00" + b"\x00" * (side // 8)) * side
    with open(os.path.join(OUT, "bomb.png"), "wb") as f:
        f.write(png(side, side, 1, 0, zlib.compress(rows, 9)))


if __name__ == "__main__":
    main()
