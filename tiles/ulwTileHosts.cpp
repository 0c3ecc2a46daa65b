// Default hosts of the built-in tile providers: the providers' public tile servers.
#include "tiles/ulwTileHosts.h"

#include <string>
#include <string_view>

namespace orvane {

// constinit makes the compiler reject an entry whose initializer is not a constant expression, so
// code running during static initialization in other source files already finds these defaults in
// place.
constinit TLWGlobalString _TILE_HOST_OSM{"tile.openstreetmap.org"};
constinit TLWGlobalString _TILE_HOST_OSMFR{"tile.openstreetmap.fr"};
constinit TLWGlobalString _TILE_HOST_OSMDE{"tile.openstreetmap.de"};
constinit TLWGlobalString _TILE_HOST_OSMCH{"tile.osm.ch"};
constinit TLWGlobalString _TILE_HOST_HYDDA{"tile.openstreetmap.se"};
constinit TLWGlobalString _TILE_HOST_CYCLOSM{"tile-cyclosm.openstreetmap.fr"};
constinit TLWGlobalString _TILE_HOST_OPENTOPOMAP{"tile.opentopomap.org"};
constinit TLWGlobalString _TILE_HOST_OPENRAILWAYMAP{"tiles.openrailwaymap.org"};
constinit TLWGlobalString _TILE_HOST_WAYMARKEDTRAILS{"tile.waymarkedtrails.org"};
constinit TLWGlobalString _TILE_HOST_OPNV{"tileserver.memomaps.de"};
constinit TLWGlobalString _TILE_HOST_OPENSNOWMAP{"tiles.opensnowmap.org"};
// Unlike the hosts around it, this is a whole URL with its scheme, so it does not fit where a
// builder expects a bare host.
constinit TLWGlobalString _SITE_OPENSNOWMAP{"https://www.opensnowmap.org/"};

constinit TLWGlobalString _TILE_HOST_MAPQUEST{"otile{n}.mqcdn.com"};
constinit TLWGlobalString _TILE_HOST_CLOUDMADE{"tile.cloudmade.com"};
constinit TLWGlobalString _TILE_HOST_ARCGIS{"server.arcgisonline.com"};
constinit TLWGlobalString _TILE_HOST_THUNDERFOREST{"tile.thunderforest.com"};
constinit TLWGlobalString _TILE_HOST_GEOAPIFY{"maps.geoapify.com"};
constinit TLWGlobalString _TILE_HOST_STADIAMAPS{"tiles.stadiamaps.com"};
constinit TLWGlobalString _TILE_HOST_MAPILLARY{"d6a1v2w10ny40g.cloudfront.net"};
constinit TLWGlobalString _TILE_HOST_AQICN{"tiles.aqicn.org"};
constinit TLWGlobalString _TILE_HOST_GOOGLE{"tile.googleapis.com"};
constinit TLWGlobalString _TILE_HOST_MAPTILER{"api.maptiler.com"};
constinit TLWGlobalString _TILE_HOST_AZURE{"atlas.microsoft.com"};
constinit TLWGlobalString _TILE_HOST_HERE{"maps.hereapi.com"};
constinit TLWGlobalString _TILE_HOST_HERE_MAPTILE{"maps.ls.hereapi.com"};
constinit TLWGlobalString _TILE_HOST_MAPBOX{"api.mapbox.com"};
constinit TLWGlobalString _TILE_HOST_MAPZEN{"tile.mapzen.com"};
constinit TLWGlobalString _TILE_HOST_TOMTOM{"api.tomtom.com"};
constinit TLWGlobalString _TILE_HOST_TOPPLUSOPEN{"sgx.geodatenzentrum.de"};
constinit TLWGlobalString _TILE_HOST_IGN{"data.geopf.fr"};
constinit TLWGlobalString _TILE_HOST_YANDEX{"core-renderer-tiles.maps.yandex.net"};
// The 0 before the placeholder is literal text: server 2 gives "sat02.maps.yandex.net", and a
// two-digit 10 would give "sat010".
constinit TLWGlobalString _TILE_HOST_YANDEX_SAT{"sat0{n}.maps.yandex.net"};
constinit TLWGlobalString _TILE_HOST_YANDEX_PEOPLE{"0{n}.pvec.maps.yandex.net"};
constinit TLWGlobalString _TILE_HOST_BING_REST{"dev.virtualearth.net"};
constinit TLWGlobalString _TILE_HOST_OPENWEATHER{"tile.openweathermap.org"};
constinit TLWGlobalString _TILE_HOST_OPENWEATHER_SAT{"sat.owm.io"};

// Copies Host from left to right, putting the number in place of each placeholder. A Host without
// one comes back unchanged, so a setting replaced by a plain host name still works.
std::string TileHostNumbered(const std::string& Host, int32_t N) {
  static constexpr std::string_view kPlaceholder = "{n}";
  const std::string number = std::to_string(N);
  std::string result;
  // Only a size hint: with one placeholder, a number of up to 7 characters fits, and the string
  // grows for more.
  result.reserve(Host.size() + 4);
  // Start of the part of Host not yet copied.
  size_t from = 0;
  for (size_t at = Host.find(kPlaceholder); at != std::string::npos; at = Host.find(kPlaceholder, from)) {
    // For "otile{n}.mqcdn.com" and N = 3, at is 5: "otile" and "3" are appended, and from becomes
    // 8.
    result.append(Host, from, at - from);
    result += number;
    from = at + kPlaceholder.size();
  }
  // When Host ends with the placeholder, from equals its size, which append accepts and adds
  // nothing.
  result.append(Host, from, std::string::npos);
  return result;
}

}  // namespace orvane
