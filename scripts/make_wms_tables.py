#!/usr/bin/env python3
"""Reference tables for the WMS capabilities tests.

1. Saves the capabilities our test map (tests/data/mapserver/places.map) gets from mapserv in
   both WMS versions, as tests/data/wms/mapserver8-places-{111,130}.xml.
2. Reads every tests/data/wms/*.xml with OWSLib's WebMapService and writes
   tests/data/wms/owslib_layers.tsv (tab-separated): per named layer the file, the layer name,
   its geographic box (west, south, east, north; empty when OWSLib finds none), its coordinate
   systems (space-separated), its title, whether it is queryable (0 or 1), its own styles
   (OWSLib does not list inherited ones) as name, legend address and legend size "WxH" (each
   column '|'-separated, in the same order), and its time dimension's default and values.
3. Writes tests/data/wms/owslib_services.tsv: per document its version, the service's title and
   the GetMap and GetFeatureInfo formats ('|'-separated).

Run from the repository root: python3 scripts/make_wms_tables.py (needs cgi-mapserver and
python3-owslib).
"""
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
    services = []
    for path in sorted(glob.glob(os.path.join(DATA, "wms", "*.xml"))):
        with open(path, "rb") as f:
            xml = f.read()
        version = "1.3.0" if b"<WMS_Capabilities" in xml or b":WMS_Capabilities" in xml else "1.1.1"
        try:
            wms = WebMapService("http://localhost/wms", version=version, xml=xml)
        except Exception as e:  # OWSLib 0.27 cannot read a namespaced 1.1.1 document
            print("%s: OWSLib cannot read it (%s); no rows" % (os.path.basename(path), e), file=sys.stderr)
            continue
        services.append([os.path.basename(path), version, (wms.identification.title or "").strip(),
                         *("|".join(wms.getOperationByName(op).formatOptions) for op in ("GetMap", "GetFeatureInfo"))])
        for name in wms.contents:
            layer = wms.contents[name]
            box = layer.boundingBoxWGS84
            styles = list((layer.styles or {}).items())
            time = (getattr(layer, "dimensions", None) or {}).get("time") or {}
            if not time and getattr(layer, "timepositions", None):  # 1.1.1 Extent
                time = {"default": layer.defaulttimeposition or "", "values": layer.timepositions}
            rows.append([os.path.basename(path), name,
                         *(["%.9g" % v for v in box[:4]] if box else ["", "", "", ""]),
                         " ".join(sorted(set(layer.crsOptions or []))),
                         (layer.title or "").strip(), str(int(layer.queryable or 0)),
                         "|".join(n for n, _ in styles),
                         "|".join(s.get("legend") or "" for _, s in styles),
                         "|".join("%sx%s" % (s.get("legend_width") or 0, s.get("legend_height") or 0)
                                  for _, s in styles),
                         time.get("default") or "", ",".join(v.strip() for v in time.get("values") or [])])
    with open(os.path.join(DATA, "wms", "owslib_layers.tsv"), "w", encoding="utf-8") as f:
        f.write("\t".join(["file", "name", "west", "south", "east", "north", "crs", "title", "queryable",
                           "styles", "legends", "legend_sizes", "time_default", "time_values"]) + "\n")
        for row in rows:
            assert not any("\t" in c or "\n" in c for c in row), row
            f.write("\t".join(row) + "\n")
    with open(os.path.join(DATA, "wms", "owslib_services.tsv"), "w", encoding="utf-8") as f:
        f.write("\t".join(["file", "version", "title", "map_formats", "feature_info_formats"]) + "\n")
        for row in services:
            assert not any("\t" in c or "\n" in c for c in row), row
            f.write("\t".join(row) + "\n")
    print("%d layers" % len(rows), file=sys.stderr)


if __name__ == "__main__":
    main()
