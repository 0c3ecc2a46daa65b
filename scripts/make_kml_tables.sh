#!/usr/bin/env bash
# Regenerates tests/data/kml/tables/*.csv: GDAL's reading (ogr2ogr, the LIBKML driver, style
# references resolved) of every KML fixture, as reference tables for the KML reader's tests.
# One table per fixture: for each layer a line "# layer: NAME", then the layer as CSV with the
# geometry as WKT and the resolved style (OGR_STYLE). Needs gdal-bin.
# Usage: scripts/make_kml_tables.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ogr2ogr >/dev/null || { echo "ogr2ogr not found (apt-get install gdal-bin)" >&2; exit 1; }
src=tests/data/kml
out=$src/tables
mkdir -p "$out"
version="$(ogrinfo --version)"
export LIBKML_RESOLVE_STYLE=YES
for f in "$src"/*.kml; do
  name="$(basename "$f" .kml)"
  target="$out/$name.csv"
  {
    echo "# $name.kml read by GDAL's LIBKML driver, written by scripts/make_kml_tables.sh ($version)"
    ogrinfo -ro -q "$f" 2>/dev/null | sed -n 's/^[0-9][0-9]*: \(.*\)$/\1/p' | sed 's/ ([A-Za-z ]*)$//' |
      while IFS= read -r layer; do
        echo "# layer: $layer"
        ogr2ogr -f CSV /vsistdout/ "$f" -sql "SELECT *, OGR_STYLE FROM \"$layer\"" \
          -lco GEOMETRY=AS_WKT -lco STRING_QUOTING=IF_NEEDED 2>/dev/null
      done
  } >"$target"
done
echo "wrote $(ls "$out" | wc -l) tables to $out"
