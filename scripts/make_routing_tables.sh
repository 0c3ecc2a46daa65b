#!/usr/bin/env bash
# Regenerates tests/data/routing/flexpolyline.csv and polyline.csv with
# scripts/make_routing_tables.js. Installs the npm packages it compares against in a scratch
# folder (node and npm: apt-get install nodejs npm). Usage: scripts/make_routing_tables.sh [folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath -m "${1:-$here/../tests/data/routing}")"
command -v npm >/dev/null || { echo "npm not found (apt-get install nodejs npm)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
cp "$here/make_routing_tables.js" "$here/table_random.js" "$scratch/"
(cd "$scratch" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent @here/flexpolyline@0.1.0 @mapbox/polyline@1.2.1 >/dev/null &&
  node make_routing_tables.js "$out")
