#!/usr/bin/env bash
# Regenerates tests/data/location-codes/*.csv with scripts/make_location_code_tables.js. Installs
# the npm packages it compares against in a scratch folder (node and npm: apt-get install nodejs
# npm). Usage: scripts/make_location_code_tables.sh [output-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath "${1:-$here/../tests/data/location-codes}")"
command -v npm >/dev/null || { echo "npm not found (apt-get install nodejs npm)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
cp "$here/make_location_code_tables.js" "$here/table_random.js" "$scratch/"
(cd "$scratch" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent pmtiles@4.5.0 ngeohash@0.6.4 open-location-code-typescript@1.5.0 \
    @mapbox/polyline@1.2.1 >/dev/null &&
  node make_location_code_tables.js "$out")
