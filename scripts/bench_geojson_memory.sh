#!/usr/bin/env bash
# Peak memory of each GeoJSON reading case of bench_geojson, each case in a process of its own:
# the process's maximum resident size (ru_maxrss, from /usr/bin/time) and the benchmark's own
# high-water counters (peak_MB during the load, kept_MB after it, file_MB).
# Usage: scripts/bench_geojson_memory.sh [build folder] [features, 1000000 by default]
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build}/bench/bench_geojson"
size="${2:-1000000}"
[ -x "$bench" ] || { echo "no $bench: build the bench_geojson target first" >&2; exit 1; }
printf '%-16s %12s %10s %10s %10s %10s\n' case maxrss_MB peak_MB kept_MB file_MB time_ms
for case in GroupReader Gdal RapidJson; do
  if ! "$bench" --benchmark_list_tests | grep -q "^BM_$case/$size/"; then
    echo "$case: not built (its library was not found)"
    continue
  fi
  out=$(mktemp)
  ORVANE_BENCH_FREE_MEMORY=1 /usr/bin/time -f '%M' -o "$out.rss" "$bench" --benchmark_filter="^BM_$case/$size/" \
    --benchmark_format=csv >"$out" 2>/dev/null
  rss=$(tail -n1 "$out.rss")
  # The csv header names the counter columns; read them by name.
  python3 - "$out" "$case" "$rss" <<'PY'
import csv, sys
rows = [r for r in csv.reader(open(sys.argv[1])) if r]
head = next(i for i, r in enumerate(rows) if r[0] == "name")
cols, row = rows[head], rows[head + 1]
get = lambda k: float(row[cols.index(k)]) if k in cols and row[cols.index(k)] else float("nan")
print("%-16s %12.1f %10.1f %10.1f %10.1f %10.0f" % (sys.argv[2], int(sys.argv[3]) / 1024, get("peak_MB"),
      get("kept_MB"), get("file_MB"), get("real_time")))
PY
  rm -f "$out" "$out.rss"
done
