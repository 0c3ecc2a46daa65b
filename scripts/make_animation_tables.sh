#!/bin/sh
# Makes tests/data/animations/rhumb_paths.csv and rhumb_headings.csv: positions along lines and
# along compass headings on the sphere of radius 6378137 m, computed by GeographicLib's Rhumb
# class (Debian package libgeographiclib-dev). Run once; the tables are committed.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../tests/data/animations"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c++ -O1 -std=c++17 -o "$tmp/make_animation_tables" "$here/make_animation_tables.cpp" -lGeographicLib
mkdir -p "$out"
"$tmp/make_animation_tables" "$out/rhumb_paths.csv" "$out/rhumb_headings.csv"
echo "wrote $out/rhumb_paths.csv and $out/rhumb_headings.csv"
