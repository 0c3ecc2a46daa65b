#!/usr/bin/env bash
# Regenerates tests/data/furniture/scale_reference.csv with scripts/make_scale_tables.js. Installs
# leaflet in a scratch folder (node and npm: apt-get install nodejs npm).
# Usage: scripts/make_scale_tables.sh [output-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath "${1:-$here/../tests/data/furniture}")"
command -v npm >/dev/null || { echo "npm not found (apt-get install nodejs npm)" >&2; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
cp "$here/make_scale_tables.js" "$scratch/"
(cd "$scratch" && npm init -y >/dev/null && npm install --no-audit --no-fund --silent leaflet@1.9.4 >/dev/null &&
  node make_scale_tables.js "$out")
