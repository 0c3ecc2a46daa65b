#!/usr/bin/env python3
"""Writes the small image fixtures of tests/data/images/.

PNG files are assembled by hand (chunks, filters, Adam7), so they do not depend on the decoder
under test. JPEG files are compressed with the system's TurboJPEG library through ctypes.
The pixel patterns are formulas that tests/platform/test_bitmap.cpp repeats; keep them in step.

Run from the repository root:  python3 scripts/make_image_fixtures.py
"""
import ctypes
import ctypes.util
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "images")


# ----- PNG ------------------------------------------------------------------------------------
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i] if prev is not None else 0
        c = prev[i - bpp] if (prev is not None and i >= bpp) else 0
        if kind == 0:
            v = x
        elif kind == 1:
            v = x - a
        elif kind == 2:
            v = x - b
        elif kind == 3:
            v = x - (a + b) // 2
        else:
            v = x - paeth(a, b, c)
        out.append(v & 0xFF)
    return bytes([kind]) + bytes(out)


def pack_row(pixels, depth, channels):
    """pixels: list of tuples of samples; returns the unfiltered scanline bytes."""
    if depth == 8:
        return bytes(s for p in pixels for s in p)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for p in pixels for s in p)
    assert channels == 1
    out, acc, nbits = bytearray(), 0, 0
    for p in pixels:
        acc = (acc << depth) | p[0]
        nbits += depth
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def encode_rows(rows, depth, channels):
    bpp = max(1, depth * channels // 8)
    data, prev = bytearray(), None
    for y, row in enumerate(rows):
        raw = pack_row(row, depth, channels)
        data += filter_row(y % 5, raw, prev, bpp)  # every filter kind in turn
        prev = raw
    return bytes(data)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def write_png(name, width, height, depth, ctype, pixel, extra=b"", interlace=False, idat=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0)
    if idat is None:
        if interlace:
            raw = bytearray()
            for x0, y0, dx, dy in ADAM7:
                rows = [[pixel(x, y) for x in range(x0, width, dx)] for y in range(y0, height, dy)]
                if rows and rows[0]:
                    raw += encode_rows(rows, depth, channels)
        else:
            raw = encode_rows([[pixel(x, y) for x in range(width)] for y in range(height)], depth, channels)
        idat = zlib.compress(bytes(raw), 9)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


def make_pngs():
    # Truecolour 16 x 16, the five filter kinds row by row.
    write_png("rgb8.png", 16, 16, 8, 2, lambda x, y: (x * 17, y * 17, 255 - x * 17))

    # Palette, 4 bits per pixel, tRNS shorter than the palette (entries 3 and 4 stay opaque).
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (10, 20, 30)]
    plte = chunk(b"PLTE", bytes(c for p in palette for c in p)) + chunk(b"tRNS", bytes([0, 128, 255]))
    write_png("palette_trns.png", 9, 4, 4, 3, lambda x, y: ((x + y) % 5,), extra=plte)

    # Grey + alpha, 8 bits.
    write_png("grey_alpha.png", 8, 8, 8, 4, lambda x, y: (x * 36, (y * 255 + 3) // 7))

    # RGBA, 16 bits per sample: the high byte is v and so is the sample scaled to 8 bits with
    # rounding, while the low byte differs from v (a decoder reading the wrong byte shows).
    def s16(v):
        return v * 257 + (20 if v < 128 else -20)
    write_png("rgba16.png", 8, 8, 16, 6,
              lambda x, y: (s16(x * 32), s16(y * 32), s16(128), s16(255 - x * 16 - y * 8)))

    # RGBA 8 bits, Adam7 interlaced, odd size so that every pass has partial blocks.
    write_png("interlaced.png", 13, 11, 8, 6,
              lambda x, y: (x * 19, y * 23, (x * y * 7) % 256, 255 if (x + y) % 3 == 0 else 64 + x * 10),
              interlace=True)

    # Headers declaring absurd sizes, followed by a tiny image stream.
    tiny = zlib.compress(b"\x00\x00\x00\x00\x00")
    write_png("huge_dims.png", 100000, 100000, 8, 6, None, idat=tiny)
    write_png("huge_area.png", 20000, 20000, 8, 6, None, idat=tiny)


# ----- JPEG -----------------------------------------------------------------------------------
TJPF_RGB, TJPF_GRAY, TJPF_CMYK = 0, 6, 11
TJSAMP_444, TJSAMP_GRAY = 0, 3
TJFLAG_PROGRESSIVE = 16384


def quadrants(colours):
    """16 x 16 picture of four flat 8 x 8 quadrants: top-left, top-right, bottom-left, bottom-right."""
    out = bytearray()
    for y in range(16):
        for x in range(16):
            out += bytes(colours[(y // 8) * 2 + x // 8])
    return bytes(out)


def write_jpeg(tj, name, pixels, channels, fmt, subsamp, flags=0):
    handle = tj.tjInitCompress()
    buf = ctypes.POINTER(ctypes.c_ubyte)()
    size = ctypes.c_ulong(0)
    src = (ctypes.c_ubyte * len(pixels)).from_buffer_copy(pixels)
    rc = tj.tjCompress2(handle, src, 16, 16 * channels, 16, fmt, ctypes.byref(buf), ctypes.byref(size),
                        subsamp, 95, flags)
    if rc != 0:
        raise RuntimeError(tj.tjGetErrorStr2(handle))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(ctypes.string_at(buf, size.value))
    tj.tjFree(buf)
    tj.tjDestroy(handle)


def make_jpegs():
    tj = ctypes.CDLL(ctypes.util.find_library("turbojpeg") or "libturbojpeg.so.0")
    tj.tjInitCompress.restype = ctypes.c_void_p
    tj.tjCompress2.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                               ctypes.c_int, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int, ctypes.c_int, ctypes.c_int]
    tj.tjGetErrorStr2.argtypes = [ctypes.c_void_p]
    tj.tjGetErrorStr2.restype = ctypes.c_char_p
    tj.tjFree.argtypes = [ctypes.c_void_p]
    tj.tjDestroy.argtypes = [ctypes.c_void_p]

    rgb = quadrants([(200, 30, 30), (30, 200, 30), (30, 30, 200), (240, 240, 240)])
    write_jpeg(tj, "baseline.jpg", rgb, 3, TJPF_RGB, TJSAMP_444)
    write_jpeg(tj, "progressive.jpg", rgb, 3, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE)
    write_jpeg(tj, "grey.jpg", quadrants([(30,), (100,), (170,), (240,)]), 1, TJPF_GRAY, TJSAMP_GRAY)
    # CMYK as Adobe applications store it (255 = no ink); red = C x K / 255 and so on.
    cmyk = quadrants([(200, 30, 30, 255), (30, 200, 30, 255), (255, 255, 255, 128), (255, 255, 255, 255)])
    write_jpeg(tj, "cmyk.jpg", cmyk, 4, TJPF_CMYK, TJSAMP_444)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    make_pngs()
    make_jpegs()
