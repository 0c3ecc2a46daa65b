#!/bin/sh
# Makes the reference tables of the grids (tests/data/grids/polygons.csv, polygon_cells.csv) and
# of the selection area (tests/data/selection/boxes.csv) with GEOS (libgeos-dev, C API) and
# GeographicLib (libgeographiclib-dev); see scripts/make_grid_tables.cpp for what they hold. Run
# once; the tables are committed and the tests only read them.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
data="$here/../tests/data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c++ -O1 -std=c++17 -o "$tmp/make_grid_tables" "$here/make_grid_tables.cpp" $(geos-config --cflags) \
  -lGeographicLib $(geos-config --clibs)
mkdir -p "$data/grids" "$data/selection"
"$tmp/make_grid_tables" "$data/grids/polygons.csv" "$data/grids/polygon_cells.csv" "$data/selection/boxes.csv"
echo "wrote $data/grids/polygons.csv, polygon_cells.csv and $data/selection/boxes.csv"
