#!/usr/bin/env bash
# The main job: renders a map to a PNG file with orvane-render, built first when needed (Release,
# into build-release/). With no arguments it paints the world map shipped in the repository
# (apps/orvane-render/world/), so it needs no network, and writes map.png here.
# Usage: scripts/main_job.sh [orvane-render options...]   (see scripts/main_job.sh --help)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install_deps.sh"
build="${ORVANE_BUILD_DIR:-$root/build-release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF \
    -DORVANE_BUILD_BENCH=OFF -DORVANE_BUILD_VCL=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target orvane-render
exec "$build/bin/orvane-render" "$@"
