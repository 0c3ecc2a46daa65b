#!/usr/bin/env python3
"""Reference tables for the WMS capabilities tests.

1. Saves the capabilities our test map (tests/data/mapserver/places.map) gets from mapserv in
   both WMS versions, as tests/data/wms/mapserver8-places-{111,130}.xml.
2. Reads every tests/data/wms/*.xml with OWSLib's WebMapService and writes
   tests/data/wms/owslib_layers.csv: per named layer the file, the layer name, its geographic box
   (west, south, east, north; empty when OWSLib finds none) and its coordinate systems.

Run from the repository root: python3 scripts/make_wms_tables.py (needs cgi-mapserver and
python3-owslib).
"""
import csv
import glob
import os
import subprocess
import sys

from owslib.wms import WebMapService

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")


def mapserver_capabilities(version):
    env = {
        "MAPSERVER_CONFIG_FILE": os.path.join(DATA, "mapserver", "mapserver.conf"),
        "REQUEST_METHOD": "GET",
        "QUERY_STRING": "map=PLACES&SERVICE=WMS&VERSION=%s&REQUEST=GetCapabilities" % version,
        "SERVER_NAME": "127.0.0.1",
        "SERVER_PORT": "80",
        "SCRIPT_NAME": "/mapserv",
        "PATH": os.environ.get("PATH", ""),
    }
    out = subprocess.run(["mapserv"], env=env, cwd=os.path.join(DATA, "mapserver"), check=True,
                         capture_output=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    if not body:
        head, _, body = out.partition(b"\n\n")
    return body


def main():
    for version, tag in (("1.1.1", "111"), ("1.3.0", "130")):
        with open(os.path.join(DATA, "wms", "mapserver8-places-%s.xml" % tag), "wb") as f:
            f.write(mapserver_capabilities(version))
    rows = []
    for path in sorted(glob.glob(os.path.join(DATA, "wms", "*.xml"))):
        with open(path, "rb") as f:
            xml = f.read()
        version = "1.3.0" if b"<WMS_Capabilities" in xml or b":WMS_Capabilities" in xml else "1.1.1"
        try:
            wms = WebMapService("http://localhost/wms", version=version, xml=xml)
        except Exception as e:  # OWSLib 0.27 cannot read a namespaced 1.1.1 document
            print("%s: OWSLib cannot read it (%s); no rows" % (os.path.basename(path), e), file=sys.stderr)
            continue
        for name in wms.contents:
            layer = wms.contents[name]
            box = layer.boundingBoxWGS84
            rows.append([os.path.basename(path), name,
                         *(["%.9g" % v for v in box[:4]] if box else ["", "", "", ""]),
                         " ".join(sorted(set(layer.crsOptions or [])))])
    with open(os.path.join(DATA, "wms", "owslib_layers.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["file", "name", "west", "south", "east", "north", "crs"])
        w.writerows(rows)
    print("%d layers" % len(rows), file=sys.stderr)


if __name__ == "__main__":
    main()
