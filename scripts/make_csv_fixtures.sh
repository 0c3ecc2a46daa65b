#!/usr/bin/env bash
# Writes the CSV files of the CSV import tests as two other producers write them: Python's csv
# module (RFC 4180: quoted delimiters, line breaks and quotes in fields, empty first and last
# fields) and GDAL's CSV driver (coordinates as X/Y columns, or geometry as a WKT column).
# Run once; the files are committed under tests/data/csv.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/csv"
mkdir -p "$out"
python3 - "$out" <<'PY'
import csv, sys
out = sys.argv[1]
rows = [
    {"id": "", "name": "Paris, \"the\" capital", "note": "two\r\nlines", "lat": "48.8566", "lon": "2.3522", "extra": ""},
    {"id": "2", "name": "Lyon; Rhône", "note": "", "lat": "45.764", "lon": "4.8357", "extra": "last"},
    {"id": "3", "name": "Nowhere", "note": "bad position", "lat": "north", "lon": "4", "extra": ""},
    {"id": "4", "name": "Quote'd", "note": "tab\there", "lat": "-33.8688", "lon": "151.2093", "extra": "x"},
]
with open(f"{out}/python_latlon.csv", "w", newline="", encoding="utf-8") as f:
    w = csv.DictWriter(f, fieldnames=["id", "name", "note", "lat", "lon", "extra"])
    w.writeheader()
    w.writerows(rows)
# Longitude before latitude, semicolons, every field quoted.
with open(f"{out}/python_lonlat_semicolon.csv", "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, delimiter=";", quoting=csv.QUOTE_ALL)
    w.writerow(["lon", "lat", "name"])
    w.writerow(["2.3522", "48.8566", "Paris; FR"])
    w.writerow(["-0.1276", "51.5072", "London"])
PY
cat > "$out/source.geojson" <<'JSON'
{"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Paris, FR","pop":2148000},"geometry":{"type":"Point","coordinates":[2.3522,48.8566]}},
{"type":"Feature","properties":{"name":"Seine \"river\"","pop":null},"geometry":{"type":"LineString","coordinates":[[2.0,48.9],[2.3,48.85],[2.5,48.8]]}},
{"type":"Feature","properties":{"name":"Block","pop":0},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[3,2],[3,3],[2,2]]]}},
{"type":"Feature","properties":{"name":"Pair","pop":7},"geometry":{"type":"MultiPoint","coordinates":[[1,1],[2,2]]}}
]}
JSON
ogr2ogr -f CSV "$out/gdal_wkt.csv" "$out/source.geojson" -lco GEOMETRY=AS_WKT -lco LINEFORMAT=CRLF
ogr2ogr -f CSV "$out/gdal_xy.csv" "$out/source.geojson" -lco GEOMETRY=AS_XY -where "name = 'Paris, FR'"
