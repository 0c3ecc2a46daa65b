#!/usr/bin/env bash
# Regenerates the WKT fixtures of tests/data/wkt/ from the GeoJSON documents of tests/data/geojson
# (published ones and the library's own), written by GDAL's OGR:
#   <name>.wkt      one geometry a line, each feature's geometry made two-dimensional and written
#                   as OGR writes ISO WKT (features without a geometry left out); CR LF line ends
#                   for every_geometry (as its source), LF for the others
#   <name>.wkt.csv  OGR's count of what the file holds: point positions (of points and
#                   multipoints), line strings, polygon outlines, holes (inner rings), and the
#                   positions of the line strings and rings together
# The WKT tests load each file into a group and compare its shapes with the table. Needs gdal-bin
# and GDAL's Python bindings (python3-gdal).
# Usage: scripts/make_wkt_tables.sh
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 - <<'PY'
from osgeo import gdal, ogr
import os
gdal.UseExceptions()
src = "tests/data/geojson"
out = "tests/data/wkt"
os.makedirs(out, exist_ok=True)
version = gdal.VersionInfo("RELEASE_NAME")

def count(g, c):
    t = ogr.GT_Flatten(g.GetGeometryType())
    if t == ogr.wkbPoint:
        if not g.IsEmpty():
            c["points"] += 1
    elif t == ogr.wkbLineString:
        if g.GetPointCount() > 0:
            c["lines"] += 1
            c["positions"] += g.GetPointCount()
    elif t == ogr.wkbPolygon:
        rings = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())]
        rings = [r for r in rings if r.GetPointCount() > 0]
        if rings:
            c["outlines"] += 1
            c["holes"] += len(rings) - 1
            c["positions"] += sum(r.GetPointCount() for r in rings)
    else:  # multi forms and collections
        for i in range(g.GetGeometryCount()):
            count(g.GetGeometryRef(i), c)

for name, eol in [("every_geometry.geojson", "\r\n"), ("rfc7946_example.geojson", "\n"),
                  ("rfc7946_appendix_a.geojson", "\n"), ("gdal_polygon.geojson", "\n"),
                  ("gdal_multilinestring.geojson", "\n"), ("gdal_featurecollection_pointz.json", "\n")]:
    ds = ogr.Open(os.path.join(src, name))
    stem = name.rsplit(".", 1)[0]
    lines = []
    c = dict(points=0, lines=0, outlines=0, holes=0, positions=0)
    for layer in ds:
        for f in layer:
            g = f.GetGeometryRef()
            if g is None:
                continue
            g = g.Clone()
            g.FlattenTo2D()
            lines.append(g.ExportToIsoWkt())
            count(g, c)
    with open(os.path.join(out, stem + ".wkt"), "w", newline="") as w:
        w.write(eol.join(lines) + eol)
    with open(os.path.join(out, stem + ".wkt.csv"), "w", newline="") as w:
        w.write("# %s.wkt.csv written by scripts/make_wkt_tables.sh (GDAL %s) from %s.wkt\n" % (stem, version, stem))
        w.write("points,lines,outlines,holes,positions\n")
        w.write("%(points)d,%(lines)d,%(outlines)d,%(holes)d,%(positions)d\n" % c)
PY
