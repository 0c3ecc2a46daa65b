#!/usr/bin/env python3
"""Writes the zipped archive fixtures of tests/data/zip/.

- infozip.zip: a small tile cache folder packed by Info-ZIP's zip (apt-get install zip), the
  tool most archives of a tile cache are made with; pyzip.zip: the same folder packed by Python's
  zipfile (Deflate), with a folder entry. Entry contents are the texts of FILES below, which
  tests/tiles/test_mapzip.cpp repeats; keep them in step.
- hostile.zip: entries whose names would lead out of an extraction folder, next to one safe
  entry. Zip tools refuse to write such names, so they are written with zipfile.ZipInfo.
- truncated.zip: the first half of pyzip.zip (its directory is gone); gutted.zip: pyzip.zip
  with 200 bytes cut out of its middle (its directory points past the data).
- notazip.zip: a text file that is no archive.
- damaged.zip: one stored entry whose data was changed after its CRC was written.
- oversized.zip: a Deflate entry OSM/3/4/2 whose headers declare 100 bytes while its data
  inflates to 1 MiB (with the CRC of the whole 1 MiB), next to an honest entry "small" ("ok").
- The folder of infozip.zip in the other shapes an archive comes in (make_variants): zip64.zip
  (Info-ZIP's zip -fz: ZIP64 end records and extra fields), bzip2.zip (zip -Z bzip2),
  commented.zip (an archive comment after the directory) and streamed.zip (Python's zipfile
  writing to a stream it cannot seek in: sizes and CRCs in data descriptors after the data);
  encrypted.zip: OSM/3/4/2 encrypted with a password (zip -P), which is not read, and
  OSM/3/5/2 in the clear.

Run from the repository root:  python3 scripts/make_zip_fixtures.py
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "zip")

# Relative path in the cache folder -> content.
FILES = {
    "OSM/3/4/2": "tile OSM/3/4/2\n",
    "OSM/3/5/2": "tile OSM/3/5/2\n",
    "PLACES/3829213": '{"places":[]}\n',
    "deep/a/b/c/d.txt": "deep\n" * 1000,
}

HOSTILE = ["../x", "/etc/x", "a/../../x", "..\\y", "C:/x"]


def write_folder(root):
    for rel, text in FILES.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\n") as f:
            f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        folder = os.path.join(work, "cache")
        write_folder(folder)

        target = os.path.join(OUT, "infozip.zip")
        if os.path.exists(target):
            os.remove(target)
        # -r recurse, -X no extra attributes, -D no folder entries, -9 best Deflate.
        subprocess.run(["zip", "-r", "-X", "-D", "-9", "-q", target, "."], cwd=folder, check=True)

        pyzip = os.path.join(OUT, "pyzip.zip")
        with zipfile.ZipFile(pyzip, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo("OSM/"), "")
            for rel, text in FILES.items():
                z.writestr(rel, text)

        with zipfile.ZipFile(os.path.join(OUT, "hostile.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for name in HOSTILE:
                info = zipfile.ZipInfo("placeholder")
                info.filename = name  # set after construction: ZipInfo would rewrite some names
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, "escaped\n")
            z.writestr("OSM/1/0/0", "safe\n")

        with open(pyzip, "rb") as f:
            data = f.read()
        with open(os.path.join(OUT, "truncated.zip"), "wb") as f:
            f.write(data[: len(data) // 2])
        with open(os.path.join(OUT, "gutted.zip"), "wb") as f:
            f.write(data[:100] + data[300:])

        with open(os.path.join(OUT, "notazip.zip"), "w") as f:
            f.write("This file is a plain text, not a zipped archive.\n")

        damaged = os.path.join(OUT, "damaged.zip")
        payload = b"0123456789" * 10
        with zipfile.ZipFile(damaged, "w", zipfile.ZIP_STORED) as z:
            z.writestr("OSM/2/1/1", payload)
            z.writestr("OSM/2/1/2", "intact\n")
        with open(damaged, "rb") as f:
            data = bytearray(f.read())
        at = data.find(payload)
        data[at + 5] ^= 0xFF
        with open(damaged, "wb") as f:
            f.write(bytes(data))
    finally:
        shutil.rmtree(work)
    make_oversized()
    make_variants()


class _Unseekable(io.RawIOBase):
    """A file that can only be written forwards, as a pipe."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def make_variants():
    work = tempfile.mkdtemp()
    try:
        folder = os.path.join(work, "cache")
        write_folder(folder)
        for name, args in (("zip64.zip", ["-fz", "-9"]), ("bzip2.zip", ["-Z", "bzip2"])):
            target = os.path.join(OUT, name)
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(["zip", "-r", "-X", "-D", "-q"] + args + [target, "."], cwd=folder, check=True)
        target = os.path.join(OUT, "commented.zip")
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-r", "-X", "-D", "-q", "-z", target, "."], cwd=folder, check=True,
                       input=b"An archive comment, after the central directory.\n")
        with open(os.path.join(OUT, "streamed.zip"), "wb") as f:
            with zipfile.ZipFile(_Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
                for rel, text in FILES.items():
                    z.writestr(rel, text)
        target = os.path.join(OUT, "encrypted.zip")
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["zip", "-X", "-D", "-q", "-P", "secret", target, "OSM/3/4/2"], cwd=folder, check=True)
        subprocess.run(["zip", "-X", "-D", "-q", target, "OSM/3/5/2"], cwd=folder, check=True)
    finally:
        shutil.rmtree(work)


def make_oversized():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("OSM/3/4/2", b"A" * (1 << 20))
        z.writestr("small", b"ok")
    data = bytearray(buf.getvalue())
    # The uncompressed size of the first entry, in its local header and in the central directory.
    struct.pack_into("<I", data, 22, 100)
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, 100)
    with open(os.path.join(OUT, "oversized.zip"), "wb") as f:
        f.write(bytes(data))


if __name__ == "__main__":
    main()
