// The PTV tiles of a map: the addresses of the base, overlay and satellite builders, the layer
// lists, the base layer given and taken back (server name, style, attribution, the map's own
// provider), the overlay, and tiles drawn from a loopback tile server.
#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "core/ulwMapUtil_globals.h"
#include "platform/lwBitmap.h"
#include "services/ulwPTV.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwThreadGraphics.h"

namespace orvane::test {
namespace {

using L = TPTVForegroundLayer;

TEST(PTVLayerLists, NamesInTheirOrderWithoutATrailingComma) {
  struct TCase {
    TPTVForegroundLayers Set;
    std::string WithBackground, Overlay;
  };
  const std::vector<TCase> cases = {
      {{L::background, L::labels}, "background,labels", "labels"},
      {{L::labels, L::background}, "background,labels", "labels"},
      {{L::toll}, "", ""},
      {{}, "", ""},
      {{L::restrictions}, "restrictions,toll", "restrictions,toll"},
      {{L::background, L::transport, L::labels, L::trafficIncidents, L::trafficPatterns, L::restrictions, L::toll},
       "background,transport,labels,trafficIncidents,trafficPatterns,restrictions,toll",
       "transport,labels,trafficIncidents,trafficPatterns,restrictions,toll"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PTVLayerList(c.Set, true), c.WithBackground);
    EXPECT_EQ(PTVLayerList(c.Set, false), c.Overlay);
  }
}

class PTVTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    saved = _PTV_TILES_URL.get();
    _PTV_TILES_URL = "https://ptv.test";
    map = NewMap();
    map->Loaded();
    map->setPTVKey("pk");
    ptv = map->PTV();
    ASSERT_NE(ptv, nullptr);
  }
  void TearDown() override {
    delete map;
    _PTV_TILES_URL = saved;
    ControlTest::TearDown();
  }
  std::string BaseUrl(int32_t X, int32_t Y, int32_t Z) {
    std::string url;
    map->getTileServerInfo()->GetTileFilename()(url, X, Y, Z);
    return url;
  }
  TestMap* map = nullptr;
  TLWPTV* ptv = nullptr;
  std::string saved;
};

TEST_F(PTVTest, BaseLayersTurnTheMapsTilesIntoPTVTiles) {
  const std::string osm = BaseUrl(3, 5, 4);
  const std::string osmCredit = map->CopyrightTile();
  ptv->setForegroundLayers({L::background, L::labels});
  struct TCase {
    TPTVBaseMapLayer Layer;
    std::string Name, Url;
  };
  const std::string image = "https://ptv.test/rastermaps/v1/image-tiles/4/3/5?apiKey=pk&layers=background,labels&size=256";
  const std::vector<TCase> cases = {
      {TPTVBaseMapLayer::amber, "ptv_amber", image + "&style=amber&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::blackmarble, "ptv_blackmarble", image + "&style=blackmarble&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::classic, "ptv_classic", image + "&style=classic&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::gravelpit, "ptv_gravelpit", image + "&style=gravelpit&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::sandbox, "ptv_sandbox", image + "&style=sandbox&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::silica, "ptv_silica", image + "&style=silica&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::silkysand, "ptv_silkysand", image + "&style=silkysand&vehicleType=TRUCK"},
      {TPTVBaseMapLayer::satellite, "ptv_satellite", "https://ptv.test/rastermaps/v1/satellite-tiles/4/3/5?apiKey=pk"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ptv->setBaseMapLayer(c.Layer);
    EXPECT_EQ(BaseUrl(3, 5, 4), c.Url);
    EXPECT_EQ(map->getTileServerInfo()->Name(), c.Name);
    EXPECT_EQ(map->CopyrightTile(), ptv->PTV_COPYRIGHT());
    EXPECT_EQ(ptv->MapTileServer(), tsOSM);
  }
  EXPECT_EQ(map->getTileServerInfo()->Style(), "");
  ptv->setBaseMapLayer(TPTVBaseMapLayer::amber);
  EXPECT_EQ(map->getTileServerInfo()->Style(), "amber");
  // The car profile and a new key reach the next address.
  ptv->setVehicleType(TPTVvehicleType::car);
  ptv->setAPiKey("other");
  EXPECT_EQ(map->getPTVKey(), "other");
  EXPECT_EQ(BaseUrl(0, 0, 1),
            "https://ptv.test/rastermaps/v1/image-tiles/1/0/0?apiKey=other&layers=background,labels&size=256"
            "&style=amber&vehicleType=CAR");
  // The foreground list is also the server's style.
  ptv->setForegroundLayers({L::toll});
  EXPECT_EQ(map->getTileServerInfo()->Style(), "");
  EXPECT_EQ(ptv->Layers(), "");

  // none gives the map its own provider back.
  ptv->setBaseMapLayer(TPTVBaseMapLayer::none);
  EXPECT_EQ(BaseUrl(3, 5, 4), osm);
  EXPECT_EQ(map->CopyrightTile(), osmCredit);
  EXPECT_EQ(map->getTileServer(), tsOSM);
  EXPECT_EQ(ptv->Style(), "");
}

TEST_F(PTVTest, TheOverlayIsReplacedAndRemoved) {
  ptv->setOverlayLayers({L::background, L::transport, L::trafficIncidents});
  TLWOverlayTileLayer* overlay = ptv->OverlayTileLayer();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->Name(), "PTV_OVERLAY");
  EXPECT_EQ(overlay->MinZoom(), 2);
  EXPECT_EQ(overlay->MaxZoom(), 18);
  std::string url;
  overlay->TileFilename()(url, 1, 2, 3);
  EXPECT_EQ(url, "https://ptv.test/rastermaps/v1/image-tiles/3/1/2?apiKey=pk&layers=transport,trafficIncidents"
                 "&size=256&style=classic&vehicleType=TRUCK");
  ptv->setOverlayLayers({L::labels});
  ASSERT_EQ(map->OverlayTiles().Count(), 1);
  ptv->OverlayTileLayer()->TileFilename()(url, 1, 2, 3);
  EXPECT_NE(url.find("&layers=labels&"), std::string::npos);
  ptv->setOverlayLayers({});
  EXPECT_EQ(ptv->OverlayTileLayer(), nullptr);
  EXPECT_EQ(map->OverlayTiles().Count(), 0);
}

// The base and overlay tiles are asked of the service and drawn.
TEST_F(PTVTest, TilesComeFromTheService) {
  // What the handler writes outlives the server, whose end waits for a request in progress: the
  // map's tile threads may still be asking when the test's body ends.
  std::mutex lock;
  std::vector<std::string> asked;
  TestServer web;
  web.OnPrefix("/rastermaps/", [&](const TRecordedRequest& r, TTestResponse& a) {
    {
      std::lock_guard<std::mutex> g(lock);
      asked.push_back(r.Path + "?" + r.Query);
    }
    TBitmap tile(256, 256);
    tile.Clear(r.Param("layers") == "labels" ? 0x80FF0000 : 0xFF00FF00);
    std::vector<uint8_t> png;
    tile.SaveToBytes(png);
    a.ContentType = "image/png";
    a.Body.assign(png.begin(), png.end());
  });
  _PTV_TILES_URL = web.Url("");
  delete map;
  map = NewLoadedMap(512, 384);
  map->setPTVKey("pk");
  ptv = map->PTV();
  map->setCenter(48.85, 2.35);
  map->SetZoom(6);
  ptv->setBaseMapLayer(TPTVBaseMapLayer::silica);
  ptv->setOverlayLayers({L::labels});
  const auto count = [&](const std::string& Part) {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (const std::string& s : asked) n += s.find(Part) != std::string::npos ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(PaintUntil(*map, [&] { return count("style=silica") > 0 && count("style=classic") > 0; }));
  std::lock_guard<std::mutex> g(lock);
  for (const std::string& s : asked) {
    EXPECT_EQ(s.rfind("/rastermaps/v1/image-tiles/", 0), 0u) << s;
    EXPECT_NE(s.find("apiKey=pk"), std::string::npos) << s;
  }
  map->ClearTilesThread();
}

// A PTV tile whose answer does not come says why as every other client does (too slow, larger
// than the cap, cut short, redirected without end, an error status, a page sent with 200 in
// place of the tile, by its title), through the tile's ErrorReason.
TEST_F(PTVTest, AFailedTileSaysWhy) {
  TestServer faults;
  const int32_t deadline = _TILE_REQUEST_DEADLINE.load(), speed = _TILE_LOW_SPEED_LIMIT.load(),
                speedTime = _TILE_LOW_SPEED_TIME.load();
  const int64_t cap = _TILE_MAX_BODY_SIZE.load();
  _TILE_REQUEST_DEADLINE = kTightServiceLimits.DeadlineMs;
  _TILE_MAX_BODY_SIZE = kTightServiceLimits.MaxBodySize;
  _TILE_LOW_SPEED_LIMIT = static_cast<int32_t>(kTightServiceLimits.LowSpeedBytesPerSecond);
  _TILE_LOW_SPEED_TIME = kTightServiceLimits.LowSpeedTimeMs;
  std::vector<TServiceFault> all(std::begin(kServiceFaults), std::end(kServiceFaults));
  all.insert(all.end(), std::begin(kServicePages), std::end(kServicePages));
  for (const TServiceFault& f : all) {
    SCOPED_TRACE(f.Path);
    _PTV_TILES_URL = faults.Url(f.Path);
    delete map;
    map = NewLoadedMap(256, 256);
    map->setPTVKey("pk");
    std::vector<std::string> reasons;
    map->MapServer()->OnErrorTile = [&](TObject* Sender, int32_t, int32_t, int32_t, int32_t) {
      if (auto* t = dynamic_cast<TTileInfo*>(Sender)) reasons.push_back(t->ErrorReason());
    };
    map->PTV()->setBaseMapLayer(TPTVBaseMapLayer::silica);
    ASSERT_TRUE(PaintUntil(*map, [&] { return !reasons.empty(); }));
    EXPECT_NE(reasons[0], "");
    // A tile words a status "HTTP <status>", and names a page by its title.
    const std::string reason = std::string(f.Reason) == "HTTP status 503" ? "HTTP 503"
                               : *f.Reason == 0                         ? "HTTP 200: no tile but an HTML page, \"Sign in\""
                                                                        : f.Reason;
    EXPECT_NE(reasons[0].find(reason), std::string::npos) << reasons[0];
    map->MapServer()->OnErrorTile = nullptr;  // reasons goes with this round
    map->ClearTilesThread();
  }
  _TILE_REQUEST_DEADLINE = deadline;
  _TILE_MAX_BODY_SIZE = cap;
  _TILE_LOW_SPEED_LIMIT = speed;
  _TILE_LOW_SPEED_TIME = speedTime;
}

}  // namespace
}  // namespace orvane::test
