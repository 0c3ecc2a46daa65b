#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan on the whole
# library) into build-fuzz/ and runs each for a given time, seeded from tests/data and
# fuzz/seeds. New inputs go to build-fuzz/corpus/<target>; a crash leaves its input in
# build-fuzz/findings/ and makes the script exit non-zero.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]   (targets without the fuzz_ prefix;
#        default: every target, 60 s each). FUZZ_JOBS=N runs N targets at once (default 1);
#        BUILD_JOBS=N compiles with N jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-60}"
shift || true

if ! command -v clang++ >/dev/null; then
  apt-get update -qq && apt-get install -y -qq --no-install-recommends clang >/dev/null
fi
"$root/scripts/install_deps.sh"

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_VCL=OFF >/dev/null

# Seed folders of each target, from the repository's own test data.
d="$root/tests/data"
declare -A seeds=(
  [xml]="$d/xml $d/bing"
  [gpx]="$d/gpx $d/xml"
  [geojson]="$d/geojson $d/readers"
  [geojson_stream]="$d/geojson $d/readers"
  [kml]="$d/kml $d/xml"
  [json]="$d/readers $d/vector-style $d/bing $d/tiles"
  [style_json]="$d/vector-style $d/readers $d/http"
  [html]="$root/fuzz/seeds/html"
  [images]="$d/images $d/tiles"
  [mvt]="$d/mvt-fixtures $d/vector-style/tiles $d/tiles"
  [mapillary_coverage]="$d/mapillary/coverage/14 $d/mvt-fixtures"
  [zip]="$d/zip $d/control"
  [map_text]="$root/fuzz/seeds/map_text $d/readers"
  [group_text]="$root/fuzz/seeds/group_text"
  [shape_text]="$root/fuzz/seeds/shape_text"
  [carto_sheet]="$root/fuzz/seeds/carto_sheet"
  [colors]="$root/fuzz/seeds/colors"
  [urls]="$root/fuzz/seeds/urls"
  [wkt]="$root/fuzz/seeds/wkt"
  [csv]="$d/csv"
  [weather]="$d/weather $d/readers"
  [flexpolyline]="$root/fuzz/seeds/flexpolyline"
  [isochrone]="$d/routing/isochrone $d/geojson"
  [route_here]="$d/routing/here $d/routing/real"
  [route_ptv]="$d/routing/ptv"
  [route_tomtom]="$d/routing/tomtom $d/routing/real"
  [route_osrm]="$d/routing/osrm $d/routing/real"
  [route_mapbox]="$d/routing/mapbox $d/routing/real"
  [route_valhalla]="$d/routing/valhalla $d/routing/real"
  [geocoding]="$d/geocode"
  [nominatim]="$d/geocode $d/xml"
  [mapquest]="$d/geocode"
  [elevation]="$d/geocode"
  [osm_xml]="$root/fuzz/seeds/osm_xml"
  [osm_olt]="$root/fuzz/seeds/osm_olt"
  [wms_capabilities]="$d/wms $d/mapserver"
  [wms_text]="$root/fuzz/seeds/wms_text $d/wms"
  [wfs_capabilities]="$d/wfs $d/xml"
  [utfgrid]="$d/utfgrid $d/readers"
  [places]="$d/places $root/fuzz/seeds/osm_xml"
  [directions]="$d/directions $d/panoramio"
  [live_services]="$d/tomtom $d/airquality $d/mapillary/coverage $d/mapillary/graph"
  [geofence_text]="$root/fuzz/seeds/geofence_text"
  [overpass_answer]="$root/fuzz/seeds/overpass_answer $d/overpass"
)

# The grids' text: the grids of the map texts of the tests, and grid lines of every kind.
seeds[grids_text]="$root/fuzz/seeds/grids_text $d/control"

# Options of the fuzzer for some targets (after the common ones, which they override).
# map_text: every input runs several thousand edges of the map control, and the entropic
# schedule's bookkeeping of each of those features cost the fuzzer more than the input itself
# (two thirds of the run); the plain schedule keeps the pace.
# The corpus folder is the run's own, so it is not read again every second for inputs of other
# runs (-reload=0): once the corpus had grown, those readings (and the inputs they ran again) took
# an eighth of the run.
# grids_text: one input may build the grids' whole bound (100,000 cells over the map's grids),
# which takes about 20 s of processor time with the sanitizers (1.4 s without): a longer time-out
# than the other targets', so that only an input beyond that bound's cost counts.
declare -A options=(
  [map_text]="-entropic=0 -reload=0"
  [grids_text]="-timeout=120"
)
# AddressSanitizer options for some targets. map_text: every input makes and frees hundreds of
# shapes; the default quarantine of freed memory (256 MB) made each input touch fresh pages and
# recycle the quarantine, half of the run. 32 MB still holds far more than one input frees, so a
# use after free within an input or the next one is still caught. The allocator keeps the memory
# freed: giving it back to the system every few seconds cost a flush of every processor's address
# cache per size class, and the next inputs touched the same pages afresh.
declare -A asan=(
  [map_text]="quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1"
)

if [ $# -gt 0 ]; then targets=("$@"); else
  targets=()
  for f in fuzz/fuzz_*.cpp; do n="$(basename "$f" .cpp)"; targets+=("${n#fuzz_}"); done
fi
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
mkdir -p "$build/findings"

run_one() {
  local t="$1" corpus="$build/corpus/$1" seed_dirs=() s
  mkdir -p "$corpus"
  # Seed folders are read as corpora: every file below them (one level of sub-folders too).
  for s in ${seeds[$t]:-}; do
    [ -d "$s" ] || continue
    seed_dirs+=("$s")
    while IFS= read -r sub; do seed_dirs+=("$sub"); done < <(find "$s" -mindepth 1 -maxdepth 1 -type d)
  done
  # shellcheck disable=SC2086
  ASAN_OPTIONS="$ASAN_OPTIONS${asan[$t]:+:${asan[$t]}}" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$build/findings/$t-" -print_final_stats=1 ${options[$t]:-} "$corpus" "${seed_dirs[@]}" \
    >"$build/fuzz_$t.log" 2>&1
  local rc=$?
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || true)"
  echo "fuzz_$t: ${runs:-?} inputs in ${seconds} s, exit $rc (log: $build/fuzz_$t.log)"
  return $rc
}

failed=0
jobs="${FUZZ_JOBS:-1}"
for t in "${targets[@]}"; do
  if [ "$jobs" -gt 1 ]; then
    run_one "$t" || touch "$build/findings/.failed" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  else
    run_one "$t" || failed=1
  fi
done
wait
if [ -e "$build/findings/.failed" ]; then rm -f "$build/findings/.failed"; failed=1; fi
exit $failed
