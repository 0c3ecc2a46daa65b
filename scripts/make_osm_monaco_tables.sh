#!/usr/bin/env bash
# Reference counts of the Monaco extract (../shared/data/osm/monaco-latest.osm.pbf, not in the
# repository) read whole, with tag filters and with a box, made by osmium-tool (Debian
# osmium-tool) and, for what osmium does not count the way the OSM reader keeps elements, by
# Python's own XML parser over osmium's XML:
#   - relations are kept when at least one member is in the data (a relation member counts);
#   - with a box, nodes inside it are kept and ways only when every node lies inside.
# One case a line: name <TAB> nodes <TAB> ways <TAB> relations ("-" where not compared).
# Usage: scripts/make_osm_monaco_tables.sh [monaco-latest.osm.pbf]  (writes tests/data/osm/monaco_counts.tsv)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
pbf="${1:-$root/../../shared/data/osm/monaco-latest.osm.pbf}"
[ -f "$pbf" ] || pbf=/work/shared/data/osm/monaco-latest.osm.pbf
out="$root/tests/data/osm/monaco_counts.tsv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
osmium cat "$pbf" -o "$work/monaco.osm" -O
count() { osmium fileinfo -e "$1" | sed -n "s/^ *Number of $2: //p"; }
filter() { osmium tags-filter -R -O -o "$work/f.osm" "$work/monaco.osm" "$@" >/dev/null; }
box="7.41,43.73,7.43,43.74"
{
  printf 'all\t%s\t%s\t%s\n' "$(count "$work/monaco.osm" nodes)" "$(count "$work/monaco.osm" ways)" \
    "$(python3 - "$work/monaco.osm" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
nodes = {n.get('id') for n in root.iter('node')}
ways = {w.get('id') for w in root.iter('way')}
kept = 0
for r in root.iter('relation'):
    if any(m.get('type') == 'relation' or (m.get('type') == 'node' and m.get('ref') in nodes)
           or (m.get('type') == 'way' and m.get('ref') in ways) for m in r.iter('member')):
        kept += 1
print(kept)
PY
)"
  filter n/amenity=cafe;        printf 'node amenity=cafe\t%s\t-\t-\n' "$(count "$work/f.osm" nodes)"
  filter n/amenity;             printf 'node amenity\t%s\t-\t-\n' "$(count "$work/f.osm" nodes)"
  filter w/highway=residential; printf 'way highway=residential\t-\t%s\t-\n' "$(count "$work/f.osm" ways)"
  filter w/building;            printf 'way building\t-\t%s\t-\n' "$(count "$work/f.osm" ways)"
  osmium tags-filter -i -R -O -o "$work/f.osm" "$work/monaco.osm" w/highway >/dev/null
  printf 'way without highway\t-\t%s\t-\n' "$(count "$work/f.osm" ways)"
  osmium extract -b "$box" -s simple -O -o "$work/b.osm" "$work/monaco.osm" >/dev/null 2>&1
  printf 'box %s\t%s\t%s\t-\n' "$box" "$(count "$work/b.osm" nodes)" "$(python3 - "$work/monaco.osm" "$box" <<'PY'
import sys, xml.etree.ElementTree as ET
w_, s_, e_, n_ = map(float, sys.argv[2].split(','))
root = ET.parse(sys.argv[1]).getroot()
inside = {n.get('id') for n in root.iter('node')
          if s_ <= float(n.get('lat')) <= n_ and w_ <= float(n.get('lon')) <= e_}
print(sum(1 for w in root.iter('way') if all(nd.get('ref') in inside for nd in w.iter('nd'))
          and any(True for _ in w.iter('nd'))))
PY
)"
} > "$out"
# The reader splits values at ";": the filtered keys must hold no such value for the rows to
# compare like with like.
if grep -E "k=\"(amenity|highway)\" v=\"[^\"]*;" "$work/monaco.osm" | grep -qE 'v="(cafe|residential)'; then
  echo "warning: a filtered value holds ';'" >&2
fi
cat "$out"
