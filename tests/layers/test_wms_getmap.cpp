// The GetMap requests of the WMS layers (built by the tile engine's WMS source and TWMS): the box
// in the axis order of the version and of the coordinate system, the time value encoded, and a
// real MapServer drawing its squares where they lie in a projected system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "layers/ulwNativeLayer_wms.h"
#include "support/lwMapServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane::test {
namespace {

using WMSGetMapTest = WMSMapTest;

// The address of one tile of the tiled layer, for each version and system: 1.0 and 1.1 write
// west, south, east, north; 1.3 writes the system's own order. The time goes encoded.
TEST_F(WMSGetMapTest, TheTilesBoxFollowsTheVersionAndTheSystem) {
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/wms?map=x", "a", "tiles");
  ASSERT_NE(layer, nullptr);
  layer->setVisible(true);
  layer->setTime("2024-01-02T00:00:00+01:00");
  // Tile 2, 1 at zoom 2: 0..90 E, 0..66.5 N.
  double north = 0, south = 0, west = 0, east = 0;
  WMSTileBounds(2, 1, 2, north, south, west, east);
  struct Case {
    const char* version;
    int32_t code;
    bool northingFirst;  // in the box
    const char* sep;
  } cases[] = {
      {"1.0.0", 4326, false, "%2C"}, {"1.1.1", 4326, false, "%2C"}, {"1.1.1", 2154, false, "%2C"},
      {"1.3.0", 4326, true, ","},    {"1.3.0", 3857, false, ","},   {"1.3.0", 2154, false, ","},
      {"1.3.0", 3035, true, ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " EPSG:" + std::to_string(c.code));
    layer->setVersion(c.version);
    layer->setESPG(c.code);
    double n = north, e = east, s = south, w = west;
    map->WorldInfo()->LatLngToESPG(n, e, c.code);
    map->WorldInfo()->LatLngToESPG(s, w, c.code);
    const std::string x0 = DoubleToStrDigit(w, 6), y0 = DoubleToStrDigit(s, 6);
    const std::string x1 = DoubleToStrDigit(e, 6), y1 = DoubleToStrDigit(n, 6);
    const std::string sep = c.sep;
    const std::string box = c.northingFirst ? y0 + sep + x0 + sep + y1 + sep + x1 : x0 + sep + y0 + sep + x1 + sep + y1;
    std::string url;
    layer->Overlay()->TileFilename()(url, 2, 1, 2);
    EXPECT_EQ(url.rfind("http://127.0.0.1:9/wms?map=x&service=WMS&version=" + std::string(c.version), 0), 0u) << url;
    EXPECT_EQ(QueryValue(url, "BBOX"), box) << url;
    EXPECT_EQ(QueryValue(url, "crs"), "EPSG:" + std::to_string(c.code));
    EXPECT_EQ(QueryValue(url, "TIME"), "2024-01-02T00:00:00%2B01:00") << url;
  }
}

// The single-image overlay writes its box and time by the same rules.
TEST_F(WMSGetMapTest, TheSingleImagesBoxFollowsTheVersionAndTheSystem) {
  TLWOverlayWMS overlay(map, "http://127.0.0.1:9/wms", "a", "single");
  overlay.setVisible(true);
  overlay.setLinkToMapArea(false);
  overlay.setTime("2024-01-02T00:00:00+01:00");
  struct Case {
    const char* version;
    int32_t code;
    const char* box;
  } cases[] = {
      {"1.0.0", 4326, "2.000000%2C40.000000%2C16.000000%2C50.000000"},
      {"1.1.1", 4326, "2.000000%2C40.000000%2C16.000000%2C50.000000"},
      {"1.3.0", 4326, "40.000000,2.000000,50.000000,16.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    overlay.setVersion(c.version);
    overlay.setEPSG(c.code);
    overlay.Bounds(50, 16, 40, 2);
    EXPECT_EQ(QueryValue(overlay.ImageUrl(), "BBOX"), c.box) << overlay.ImageUrl();
    EXPECT_EQ(QueryValue(overlay.ImageUrl(), "TIME"), "2024-01-02T00:00:00%2B01:00");
  }
  // Lambert 93 in 1.3.0: easting first, as the system defines it.
  overlay.setVersion("1.3.0");
  overlay.setEPSG(2154);
  overlay.Bounds(50, 16, 40, 2);
  double n = 50, e = 16, s = 40, w = 2;
  map->WorldInfo()->LatLngToESPG(n, e, 2154);
  map->WorldInfo()->LatLngToESPG(s, w, 2154);
  EXPECT_EQ(QueryValue(overlay.ImageUrl(), "BBOX"), DoubleToStrDigit(w, 6) + "," + DoubleToStrDigit(s, 6) + "," +
                                                   DoubleToStrDigit(e, 6) + "," + DoubleToStrDigit(n, 6));
}

bool Near(TAlphaColor a, TAlphaColor b) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
  return true;
}

// MapServer draws its squares where they lie when the tiles are asked for in Lambert 93 (easting
// first) with WMS 1.3.0, over a grey base map.
TEST_F(WMSGetMapTest, AProjectedSystemsTilesLandWhereTheyLie) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  constexpr TAlphaColor grey = 0xFF808080, red = 0xFFFF0000, green = 0xFF00FF00;
  TBitmap tile(256, 256);
  tile.Clear(grey);
  std::vector<uint8_t> png;
  tile.SaveToBytes(png);
  map->setTileServer(tsOwnerDraw);
  map->getTileServerInfo()->setStreamType(stPng);
  map->getTileServerInfo()->setGetTileStream([png](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
  struct Case {
    int32_t code;
    double lat, lng;  // south-west corner of a 2 x 2 degree square
    TAlphaColor color;
  } cases[] = {{2154, 48, 2, red}, {2154, 40, 8, green}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TLWNativeWMS* layer = map->WMSLayers()->Add(server.ServiceUrl(), "places", "projected");
    layer->setVersion("1.3.0");
    layer->setESPG(c.code);
    layer->setVisible(true);
    map->SetZoom(6);
    map->setCenter(c.lat + 1, c.lng + 1);
    const double in = 0.4;
    struct Probe {
      double lat, lng;
      TAlphaColor color;
    } probes[] = {{c.lat + 1, c.lng + 1, c.color},
                  {c.lat + in, c.lng + in, c.color},
                  {c.lat + 2 - in, c.lng + 2 - in, c.color},
                  {c.lat - in, c.lng + 1, grey},
                  {c.lat + 1, c.lng + 2 + in, grey}};
    std::vector<TAlphaColor> seen(std::size(probes));
    const bool drawn = Render([&] {
      bool all = true;
      for (size_t k = 0; k < std::size(probes); ++k) {
        int64_t x = 0, y = 0;
        map->FromLatLngToXY(probes[k].lat, probes[k].lng, x, y);
        seen[k] = Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
        all = all && Near(seen[k], probes[k].color);
      }
      return all;
    });
    if (!drawn)
      for (size_t k = 0; k < std::size(probes); ++k)
        ADD_FAILURE() << "probe " << k << ": " << std::hex << seen[k] << " wanted " << probes[k].color;
    map->WMSLayers()->Delete(layer);
  }
}

}  // namespace
}  // namespace orvane::test
