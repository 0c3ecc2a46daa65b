#!/bin/sh
# Makes the place-search fixture made from real data and its reference table:
#   tests/data/places/monaco_xapi.osm  a small extract of the Monaco extract of Geofabrik
#       (/work/shared/data/osm/monaco-latest.osm.pbf, not in the repository): the roads, the
#       buildings and the shops and amenities of a few blocks, with the nodes they use, written
#       by osmium as OpenStreetMap XML (the form of an extended-API answer);
#   tests/data/places/monaco_xapi.tsv  osmium's reading of that file, one line an element:
#       node <id> <lat> <lon> <name>       for every node that has tags
#       way <id> <node count> <highway>    for every way, node count as written
# Run once from the repository root; needs osmium-tool.
set -eu
PBF=${1:-/work/shared/data/osm/monaco-latest.osm.pbf}
OUT=tests/data/places
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
osmium extract -b 7.4208,43.7310,7.4218,43.7316 -s complete_ways "$PBF" -o "$TMP/box.osm.pbf" --overwrite
osmium tags-filter "$TMP/box.osm.pbf" w/highway n/amenity,shop w/building=yes -o "$OUT/monaco_xapi.osm" -f osm --overwrite
osmium cat "$OUT/monaco_xapi.osm" -f opl | awk '
  function tag(tags, key,   n, i, kv, parts) {
    n = split(tags, parts, ",")
    for (i = 1; i <= n; i++) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
  }
  {
    id = substr($1, 2); tags = ""; x = ""; y = ""; nodes = ""
    for (i = 2; i <= NF; i++) {
      f = substr($i, 1, 1); v = substr($i, 2)
      if (f == "T") tags = v; else if (f == "x") x = v; else if (f == "y") y = v; else if (f == "N") nodes = v
    }
    if ($1 ~ /^n/ && tags != "") { name = tag(tags, "name"); gsub(/%20%/, " ", name); gsub(/%2c%/, ",", name); gsub(/%3d%/, "=", name)
      printf "node\t%s\t%s\t%s\t%s\n", id, y, x, name }
    if ($1 ~ /^w/) printf "way\t%s\t%d\t%s\n", id, split(nodes, a, ","), tag(tags, "highway")
  }' > "$OUT/monaco_xapi.tsv"
