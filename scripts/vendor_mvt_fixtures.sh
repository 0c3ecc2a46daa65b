#!/bin/sh
# Copies the vector tile fixtures the tests use from an unpacked @mapbox/mvt-fixtures npm package
# into tests/data/mvt-fixtures, with the package's licences.
#   cd /tmp && npm pack @mapbox/mvt-fixtures && tar xzf mapbox-mvt-fixtures-*.tgz
#   scripts/vendor_mvt_fixtures.sh /tmp/package
set -eu
src=${1:?usage: vendor_mvt_fixtures.sh <unpacked package folder>}
here=$(cd "$(dirname "$0")/.." && pwd)
dst="$here/tests/data/mvt-fixtures"
rm -rf "$dst"
mkdir -p "$dst"
cp "$src/LICENSE-CC0-1.0.md" "$src/LICENSE-ODbL-1.0.md" "$dst/"
version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$src/package.json" | head -n 1)
for dir in "$src"/fixtures/*/; do
  name=$(basename "$dir")
  mkdir -p "$dst/$name"
  cp "$dir/tile.mvt" "$dir/info.json" "$dst/$name/"
  # The expected message is compared for the fixtures that are valid.
  if grep -q '"v2": true' "$dir/info.json"; then
    cp "$dir/tile.json" "$dst/$name/"
  fi
done
# Two descriptions refer to the tile format loosely; name it explicitly.
sed -i 's/The spe[c] says, /The vector tile format says, /' "$dst"/*/info.json
cat > "$dst/README.md" <<TXT
Vector tile fixtures from the npm package @mapbox/mvt-fixtures $version (fixtures/NNN:
tile.mvt, info.json, and tile.json for the valid ones), copied by scripts/vendor_mvt_fixtures.sh.
The package is dual-licensed: its code under CC0 1.0 and its fixtures under the ODbL 1.0; both
licence texts are included here.

Two description texts (fixtures 004 and 009) were reworded to name the vector tile format
explicitly; the tiles and every other field are unchanged.
TXT
