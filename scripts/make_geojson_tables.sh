#!/usr/bin/env bash
# Regenerates the GDAL-made GeoJSON fixtures and reference tables of tests/data/geojson/:
#   epsg3857.geojson       every_geometry.geojson projected to EPSG:3857 (GDAL names the crs)
#   every_geometry.geojsonl  the same features as GeoJSON lines
#   gdal/<fixture>.csv     GDAL's reading of each fixture (ogr2ogr, CSV with WKT geometry and every
#                          property as a column), in degrees (the EPSG:3857 file converted back)
# The tests compare the GeoJSON readers with these tables. Needs gdal-bin.
# Usage: scripts/make_geojson_tables.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ogr2ogr >/dev/null || { echo "ogr2ogr not found (apt-get install gdal-bin)" >&2; exit 1; }
d=tests/data/geojson
version="$(ogrinfo --version)"
mkdir -p "$d/gdal"

rm -f "$d/epsg3857.geojson" "$d/every_geometry.geojsonl"
ogr2ogr -f GeoJSON -s_srs EPSG:4326 -t_srs EPSG:3857 -lco RFC7946=NO -lco WRITE_BBOX=NO \
  "$d/epsg3857.geojson" "$d/every_geometry.geojson"
ogr2ogr -f GeoJSONSeq "$d/every_geometry.geojsonl" "$d/every_geometry.geojson"

table() {
  local src="$1" out="$2"
  shift 2
  {
    echo "# $(basename "$out") written by scripts/make_geojson_tables.sh ($version) from $(basename "$src")"
    ogr2ogr -f CSV /vsistdout/ "$src" -lco GEOMETRY=AS_WKT -lco STRING_QUOTING=IF_NEEDED "$@"
  } >"$out"
}
for f in every_geometry.geojson rfc7946_example.geojson rfc7946_appendix_a.geojson gdal_featurecollection_pointz.json \
  gdal_polygon.geojson gdal_multilinestring.geojson gdal_point_with_utf8bom.json every_geometry.geojsonl; do
  table "$d/$f" "$d/gdal/$f.csv"
done
table "$d/epsg3857.geojson" "$d/gdal/epsg3857.geojson.csv" -t_srs EPSG:4326
echo "wrote $d/epsg3857.geojson, every_geometry.geojsonl and the tables in $d/gdal"
