#!/usr/bin/python3
"""Reference table of the WFS capabilities fixtures, read by OWSLib.

For every tests/data/wfs/*.xml document, OWSLib's WebFeatureService (the version the document
declares) lists its feature types; each becomes one line of tests/data/wfs/owslib.tsv:
file, type name, title, and the WGS 84 box (west, south, east, north; empty when OWSLib gives
none), tab-separated. The tests read the same documents and compare.

The mapserver-places-*.xml documents are first written again by the tests' MapServer (mapserv
with tests/data/mapserver/mapserver.conf), when it is installed.

Run from the repository root with the system Python (python3-owslib): scripts/make_wfs_capabilities_table.py
"""
import glob
import os
import re
import shutil
import subprocess

from owslib.wfs import WebFeatureService

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data", "wfs")


def mapserver_documents():
    if shutil.which("mapserv") is None:
        return
    conf = os.path.join(ROOT, "tests", "data", "mapserver", "mapserver.conf")
    for version in ("1.0.0", "1.1.0", "2.0.0"):
        env = dict(os.environ, MAPSERVER_CONFIG_FILE=conf, REQUEST_METHOD="GET", HTTP_HOST="127.0.0.1:80",
                   SERVER_NAME="127.0.0.1", SERVER_PORT="80", SCRIPT_NAME="/mapserv",
                   QUERY_STRING="map=PLACES&service=WFS&version=%s&request=GetCapabilities" % version)
        out = subprocess.run(["mapserv"], env=env, capture_output=True, check=True, cwd=os.path.dirname(conf)).stdout
        body = out.replace(b"\r\n", b"\n").split(b"\n\n", 1)[1]
        with open(os.path.join(DATA, "mapserver-places-%s.xml" % version.replace(".", "")), "wb") as f:
            f.write(body)


def main():
    mapserver_documents()
    lines = []
    for path in sorted(glob.glob(os.path.join(DATA, "*.xml"))):
        data = open(path, "rb").read()
        version = re.search(rb'<(?:\w+:)?WFS_Capabilities[^>]*?\sversion="([0-9.]+)"', data).group(1).decode()
        try:
            wfs = WebFeatureService(url="http://localhost/wfs", version=version, xml=data)
        except Exception as e:  # noqa: BLE001 - a document OWSLib cannot read is noted, not compared
            lines.append("# %s: OWSLib %s could not read it (%s)" % (os.path.basename(path), version, type(e).__name__))
            continue
        for name, item in wfs.contents.items():
            box = item.boundingBoxWGS84
            box_text = "\t".join(repr(float(v)) for v in box[:4]) if box else "\t\t\t"
            lines.append("%s\t%s\t%s\t%s" % (os.path.basename(path), name, item.title or "", box_text))
    with open(os.path.join(DATA, "owslib.tsv"), "w", encoding="utf-8") as f:
        f.write("# file\tname\ttitle\twest\tsouth\teast\tnorth (made by scripts/make_wfs_capabilities_table.py)\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
