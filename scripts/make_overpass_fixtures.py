#!/usr/bin/env python3
"""Makes the Overpass and boundary fixtures of tests/data/overpass/ from the Monaco extract.

The elements, tags and geometries are real OpenStreetMap data of the Monaco extract
(../shared/data/osm/monaco-latest.osm.pbf, not in the repository), cut with osmium-tool and
GDAL's ogr2ogr (Debian osmium-tool, gdal-bin); they are written in the forms the services
publish (see tests/data/overpass/README.md):

  cafes_meta.osm      "out meta": nodes with version, timestamp, changeset, uid and user, double
                      quotes, the interpreter's <note> and <meta> lines
  buildings_body.osm  "out body" of ways and their nodes ("(._;>;);out;"): no metadata, single
                      quotes, each way's <tag> elements before its <nd> elements
  buildings_geom.osm  "out geom qt": ways with their own <bounds> and <nd ref lat lon>, no
                      separate nodes
  is_in_palace.osm    the answer of "is_in(lat,lng);area._[...];out;": one <area> whose id is the
                      relation's id + 3600000000, with the relation's tags
  is_in_ville.osm     the same for the district of Monaco-Ville (admin_level 10)
  polygon_palace.json the polygon service's answer for a relation id: a bare GeometryCollection
  polygon_ville.json
  nominatim_search.json  a Nominatim search answer in format=geojson with polygon_geojson=1:
                      a FeatureCollection of the district and the palace (a polygon with a hole)

Usage: scripts/make_overpass_fixtures.py [monaco-latest.osm.pbf]
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "overpass")
PBF = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "..", "..", "shared", "data", "osm",
                                                          "monaco-latest.osm.pbf")
if not os.path.exists(PBF):
    PBF = "/work/shared/data/osm/monaco-latest.osm.pbf"

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="Overpass API 0.7.56.1004 6cd3eaec">\n'
        '<note>The data included in this document is from www.openstreetmap.org. The data is made available under '
        'ODbL.</note>\n<meta osm_base="2019-09-30T20:21:02Z"/>\n\n')
PALACE, VILLE = 393226, 2220207


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def esc(v):
    return v.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def attrs(e, names, q='"'):
    out = []
    for n in names:
        if e.get(n) is not None:
            v = esc(e.get(n))
            if q == "'":
                v = v.replace("'", "&apos;")
            out.append(f"{n}={q}{v}{q}")
    return " ".join(out)


def tags(e, q='"', indent="    "):
    return "".join(f"{indent}<tag {attrs(t, ['k', 'v'], q)}/>\n" for t in e.findall("tag"))


def main():
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp()
    osm = os.path.join(work, "monaco.osm")
    run("osmium", "cat", PBF, "-o", osm, "-O")

    # out meta: the cafés and restaurants of the extract.
    run("osmium", "tags-filter", "-O", "-o", os.path.join(work, "cafes.osm"), osm, "n/amenity=cafe,restaurant")
    root = ET.parse(os.path.join(work, "cafes.osm")).getroot()
    body = ""
    meta = ["id", "version", "timestamp", "changeset", "uid", "user", "lat", "lon"]
    nodes = [n for n in root.findall("node") if n.find("tag") is not None][:60]
    for n in nodes:
        body += f"  <node {attrs(n, meta)}>\n{tags(n)}  </node>\n"
    write("cafes_meta.osm", HEAD + body + "\n</osm>\n")

    # out body / out geom: the buildings of a corner of Monaco-Ville and their nodes.
    box = "7.4195,43.7305,7.4235,43.7325"
    run("osmium", "extract", "-b", box, "-s", "complete_ways", "-O", "-o", os.path.join(work, "box.osm"), osm)
    run("osmium", "tags-filter", "-O", "-o", os.path.join(work, "bld.osm"), os.path.join(work, "box.osm"),
        "w/building")
    root = ET.parse(os.path.join(work, "bld.osm")).getroot()
    coords = {n.get("id"): (n.get("lat"), n.get("lon")) for n in root.findall("node")}
    ways = root.findall("way")[:40]
    used = {nd.get("ref") for w in ways for nd in w.findall("nd")}
    body = ""
    for n in root.findall("node"):
        if n.get("id") in used:
            inner = tags(n, "'")
            a = attrs(n, ["id", "lat", "lon"], "'")
            body += f"  <node {a}>\n{inner}  </node>\n" if inner else f"  <node {a}/>\n"
    for w in ways:
        body += f"  <way id='{w.get('id')}'>\n{tags(w, chr(39))}"
        body += "".join(f"    <nd ref='{nd.get('ref')}'/>\n" for nd in w.findall("nd"))
        body += "  </way>\n"
    write("buildings_body.osm", HEAD.replace('"', "'") + body + "\n</osm>\n")
    body = ""
    for w in ways:
        pts = [coords[nd.get("ref")] for nd in w.findall("nd")]
        lats = [float(p[0]) for p in pts]
        lons = [float(p[1]) for p in pts]
        body += f'  <way id="{w.get("id")}">\n'
        body += (f'    <bounds minlat="{min(lats):.7f}" minlon="{min(lons):.7f}" maxlat="{max(lats):.7f}" '
                 f'maxlon="{max(lons):.7f}"/>\n')
        body += "".join(f'    <nd ref="{nd.get("ref")}" lat="{coords[nd.get("ref")][0]}" '
                        f'lon="{coords[nd.get("ref")][1]}"/>\n' for nd in w.findall("nd"))
        body += tags(w) + "  </way>\n"
    write("buildings_geom.osm", HEAD + body + "\n</osm>\n")

    # Boundaries: the relations' tags and polygons.
    full = ET.parse(osm).getroot()
    rels = {int(r.get("id")): r for r in full.findall("relation")}
    gj = os.path.join(work, "mp.geojson")
    run("ogr2ogr", "-f", "GeoJSON", "-lco", "COORDINATE_PRECISION=7", gj, PBF, "multipolygons", "-where",
        f"osm_id IN ('{PALACE}','{VILLE}')")
    feats = {int(f["properties"]["osm_id"]): f for f in json.load(open(gj))["features"]}
    for rid, name in ((PALACE, "palace"), (VILLE, "ville")):
        area = f'  <area id="{3600000000 + rid}">\n{tags(rels[rid])}  </area>\n'
        write(f"is_in_{name}.osm", HEAD.replace('"/>\n\n', '" areas="2019-09-30T19:44:03Z"/>\n\n') + area + "\n</osm>\n")
        geometry = {"type": "GeometryCollection", "geometries": [feats[rid]["geometry"]]}
        write(f"polygon_{name}.json", json.dumps(geometry, separators=(",", ":")))
    features = []
    for place_id, rid in ((235410000, VILLE), (197340000, PALACE)):
        rel = rels[rid]
        t = {x.get("k"): x.get("v") for x in rel.findall("tag")}
        g = feats[rid]["geometry"]
        flat = [c for poly in g["coordinates"] for ring in poly for c in ring]
        lons = [c[0] for c in flat]
        lats = [c[1] for c in flat]
        features.append({
            "type": "Feature",
            "properties": {
                "place_id": place_id, "osm_type": "relation", "osm_id": rid,
                "display_name": t.get("name", "") + ", Monaco", "place_rank": 20 if rid == VILLE else 30,
                "category": "boundary" if rid == VILLE else "historic",
                "type": "administrative" if rid == VILLE else "castle", "importance": 0.4,
                "address": {"city_district": t.get("name", ""), "country": "Monaco", "country_code": "mc"},
                "extratags": {k: v for k, v in t.items() if k in ("wikidata", "wikipedia", "admin_level")},
            },
            "bbox": [min(lons), min(lats), max(lons), max(lats)],
            "geometry": g if len(g["coordinates"]) > 1 else {"type": "Polygon", "coordinates": g["coordinates"][0]},
        })
    answer = {"type": "FeatureCollection",
              "licence": "Data © OpenStreetMap contributors, ODbL 1.0. https://osm.org/copyright",
              "features": features}
    write("nominatim_search.json", json.dumps(answer, ensure_ascii=False, separators=(",", ":")))


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(name, len(text.encode("utf-8")))


if __name__ == "__main__":
    main()
