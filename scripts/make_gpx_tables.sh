#!/usr/bin/env bash
# Regenerates tests/data/gpx/gdal_*.csv: GDAL's reading (ogr2ogr, the GPX driver) of every GPX
# fixture, as reference tables for the GPX reader's tests. Needs gdal-bin.
# Usage: scripts/make_gpx_tables.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ogr2ogr >/dev/null || { echo "ogr2ogr not found (apt-get install gdal-bin)" >&2; exit 1; }
out=tests/data/gpx
files=(tests/data/gpx/gdal_test.gpx tests/data/gpx/gpxpy_gpx10.gpx tests/data/gpx/gpxpy_gpx11.gpx
  tests/data/gpx/garmin_gpxtpx.gpx tests/data/xml/morning_ride.gpx tests/data/xml/route_planner.gpx
  tests/data/gpx/self_closing.gpx)
version="$(ogrinfo --version)"
# One layer of every file into one table, the file's name in front of each row.
table() {
  local layer="$1" fields="$2" target="$3" first=1
  {
    echo "# $(basename "$target") written by scripts/make_gpx_tables.sh ($version)"
    for f in "${files[@]}"; do
      ogr2ogr -f CSV /vsistdout/ "$f" -sql "SELECT $fields FROM $layer" -lco GEOMETRY=AS_XY \
        -lco STRING_QUOTING=IF_NEEDED |
        awk -v name="$(basename "$f")" -v first="$first" 'NR == 1 { if (first) print "file," $0; next } { print name "," $0 }'
      first=0
    done
  } >"$target"
}
table waypoints "name, \"desc\", ele, \"time\"" "$out/gdal_waypoints.csv"
table track_points "track_fid, track_seg_id, ele, \"time\"" "$out/gdal_trackpoints.csv"
table tracks "name, \"desc\"" "$out/gdal_tracks.csv"
echo "wrote $out/gdal_waypoints.csv, gdal_trackpoints.csv, gdal_tracks.csv"
