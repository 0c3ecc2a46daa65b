#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the build, the tests and the programs need,
# only when some are missing.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config ninja-build ccache libglib2.0-dev
  libcairo2-dev libpango1.0-dev libharfbuzz-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  libspng-dev libpng-dev libturbojpeg0-dev libcurl4-openssl-dev libcpp-httplib-dev
  libzip-dev libprotozero-dev libpcre2-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev librsvg2-dev libgeographiclib-dev
  zip unzip     # the archive tests check our archives with unzip
  libboost-dev  # header-only: the R*-tree test oracle and benchmark peer
  libexpat1-dev # the XML scanner tests compare with expat
  libproj-dev proj-data  # PROJ and its database proj.db: the WMS layers' axis orders; the projections benchmark's peer
  libgdal-dev rapidjson-dev  # the GeoJSON benchmark's peers
  fontconfig    # fc-list: the font-family test compares with it
  gdal-bin libxml2-utils libgeos-dev  # the export tests open our GPX, KML, GeoJSON and WKT with them
  xvfb xauth xdotool libx11-dev  # the viewer test runs the window in a virtual X server
  osmium-tool    # the OSM tests convert the Monaco extract and count with it
  libosmium2-dev # header-only: the OSM benchmark's peer
  cgi-mapserver  # mapserv: the OGC layer tests' WMS and WFS server on the loopback address
  python3-owslib # scripts/make_wms_tables.py reads the capabilities fixtures with it
)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
