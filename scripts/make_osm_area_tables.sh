#!/usr/bin/env bash
# Reference areas of OpenStreetMap multipolygon relations, made by osmium-tool's area assembler
# (`osmium export`, Debian osmium-tool) on the hand-made fixture tests/data/osm/multipolygons.osm
# and on the Monaco extract (../shared/data/osm/monaco-latest.osm.pbf, not in the repository).
# Only relations tagged type=multipolygon are taken (osmium also makes areas of type=boundary).
# One area a line:
#   source <TAB> relation id <TAB> outer rings <TAB> inner rings <TAB> area in square metres
# The area is the ring areas on a sphere of radius 6371008.8 m (outer rings less inner rings),
# each ring by sum((lng2 - lng1) * (2 + sin lat1 + sin lat2)) * R^2 / 2 over its sides, in
# radians: the test measures the reader's rings with the same formula.
# Usage: scripts/make_osm_area_tables.sh [monaco-latest.osm.pbf]  (writes tests/data/osm/multipolygon_areas.tsv)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
pbf="${1:-$root/../../shared/data/osm/monaco-latest.osm.pbf}"
[ -f "$pbf" ] || pbf=/work/shared/data/osm/monaco-latest.osm.pbf
out="$root/tests/data/osm/multipolygon_areas.tsv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

areas() {  # source name, OSM file
  osmium tags-filter -O -o "$work/mp.osm" "$2" r/type=multipolygon >/dev/null
  osmium export -O -f geojsonseq -a type,id --geometry-types polygon -o "$work/mp.geojsonseq" "$work/mp.osm"
  python3 - "$1" "$work/mp.geojsonseq" <<'PY'
import json, math, sys
R = 6371008.8
def ring(coords):
    s = 0.0
    for (x1, y1), (x2, y2) in zip(coords, coords[1:]):
        s += math.radians(x2 - x1) * (2 + math.sin(math.radians(y1)) + math.sin(math.radians(y2)))
    return abs(s) * R * R / 2
rows = []
with open(sys.argv[2], encoding='utf-8') as f:
    for line in f:
        line = line.strip('\x1e \r\n')
        if not line:
            continue
        feature = json.loads(line)
        props = feature['properties']
        if props.get('@type') != 'relation':
            continue
        geometry = feature['geometry']
        polygons = geometry['coordinates'] if geometry['type'] == 'MultiPolygon' else [geometry['coordinates']]
        area = sum(ring(p[0]) - sum(ring(h) for h in p[1:]) for p in polygons)
        rows.append((props['@id'], len(polygons), sum(len(p) - 1 for p in polygons), area))
for rid, outers, inners, area in sorted(rows):
    print(f"{sys.argv[1]}\t{rid}\t{outers}\t{inners}\t{area:.1f}")
PY
}

osmium cat -O -o "$work/monaco.osm" "$pbf"
{
  areas multipolygons.osm "$root/tests/data/osm/multipolygons.osm"
  areas monaco "$work/monaco.osm"
} > "$out"
cat "$out"
