// The control's tile servers: provider selection, overlays of every kind, keys, proxy and cache
// settings fanned out to the base server and every overlay server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_world.h"
#include "rendering/ulwGraphics.h"
#include "support/lwMapServer.h"
#include "support/lwTestServer.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwTileHosts.h"
#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// The zoom setter without animation (the view model's public one is built elsewhere).
struct ZoomAccess : TestMap {
  using TOrvaneControl::applyZoom;
};
void SetZoomNow(TestMap& map, uint8_t z) { static_cast<ZoomAccess&>(map).applyZoom(z); }

class ServersTest : public ControlTest {
protected:
  void TearDown() override {
    // The proxy and keys are package-wide: leave none behind for other tests.
    _IDHTTP_PROXISERVER = std::string();
    _IDHTTP_PROXIPORT = 80;
    _IDHTTP_PROXIUSERNAME = std::string();
    _IDHTTP_PROXIPASSWORD = std::string();
    ControlTest::TearDown();
  }
  static void Path(std::string& url, int32_t x, int32_t y, int32_t z) {
    url = "http://tiles.invalid/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  }
  static void Stream(int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {}
  // Two downloads of the server (a blocking one and one of the pools) go through the proxy with
  // its credentials.
  static void ExpectDownloadsThroughProxy(TestServer& proxy, TOrvaneServer& s) {
    proxy.ClearRequests();
    s.DownLoadTile(5, 6, 7);
    s.PrechargingTile(8, 9, 10, false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proxy.RequestCount() < 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const TRecordedRequest& r : requests) {
      EXPECT_TRUE(r.ViaProxy) << r.Target;
      EXPECT_EQ(r.HeaderValue("Proxy-Authorization"), "Basic " + Encode64String("alice:s3cret"));
    }
    EXPECT_EQ(requests[0].Path, "/7/5/6");
    EXPECT_EQ(requests[1].Path, "/10/8/9");
  }
  fs::path TempDir(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("lw-servers-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    return p;
  }
};

// Every key reaches the base server and the overlays, also the overlays added after the key.
TEST_F(ServersTest, KeysReachEveryServerIncludingLaterOverlays) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWOverlayTileLayer* before = map->AddOverlayTiles(&Path, "before", 18, 2, tsCustom);
  struct Key {
    const char* Name;
    std::function<void(TOrvaneControl&, const std::string&)> Set;
    std::function<std::string(const TOrvaneServer&)> Read;
    bool CallbackOverlays;  // also given to overlays of a callback
  };
  const Key keys[] = {
      {"MapBox", &TOrvaneControl::setMapBoxKey, &TOrvaneServer::MapBoxToken, true},
      {"Thunderforest", &TOrvaneControl::setOpenCycleMapKey, &TOrvaneServer::ThunderForestKey, true},
      {"TomTom", &TOrvaneControl::setTomTomKey, &TOrvaneServer::TomTomKey, true},
      {"HERE", &TOrvaneControl::setHereID, &TOrvaneServer::HereApp_id, true},
      {"Stadia", &TOrvaneControl::setStadiaMapsKey, &TOrvaneServer::StadiaMapsKey, false},
      {"Azure", &TOrvaneControl::setAzureKey, &TOrvaneServer::AzureKey, false},
      {"MapTiler", &TOrvaneControl::setMapTilerKey, &TOrvaneServer::MaptilerKey, false},
      {"GeoApify", &TOrvaneControl::setTraceStrackKey, &TOrvaneServer::GeoApifyKey, false},
      {"PTV", &TOrvaneControl::setPTVKey, &TOrvaneServer::PTVKey, false},
      {"Ign", &TOrvaneControl::setIgnKey, &TOrvaneServer::IgnKey, false},
      {"Aqicn", &TOrvaneControl::setAqicnKey, &TOrvaneServer::AqicnKey, false},
  };
  for (const Key& k : keys) k.Set(*map, std::string("key-") + k.Name);
  TLWOverlayTileLayer* byProvider = map->AddOverlayTileServer(tsOpenCycleMap);
  TLWOverlayTileLayer* byCallback = map->AddOverlayTiles(&Path, "after", 18, 2, tsCustom);
  for (const Key& k : keys) {
    SCOPED_TRACE(k.Name);
    const std::string want = std::string("key-") + k.Name;
    EXPECT_EQ(k.Read(*map->MapServer()), want);
    EXPECT_EQ(k.Read(*before->MapServer()), want);
    EXPECT_EQ(k.Read(*byProvider->MapServer()), want);
    if (k.CallbackOverlays) {
      EXPECT_EQ(k.Read(*byCallback->MapServer()), want);
    }
  }
  EXPECT_EQ(map->getIgnKey(), "key-Ign");
  EXPECT_EQ(map->getAqicnKey(), "key-Aqicn");

  // An empty value: built-in default for the package-wide keys, stored as is for the others.
  const std::string bing = map->getBingKey();
  map->setBingKey("mine");
  EXPECT_EQ(map->getBingKey(), "mine");
  map->setBingKey("");
  EXPECT_FALSE(map->getBingKey().empty());
  EXPECT_NE(map->getBingKey(), "mine");
  map->setMapBoxKey("");
  EXPECT_EQ(map->getMapBoxKey(), "");
  EXPECT_EQ(byProvider->MapServer()->MapBoxToken(), "");
  map->setHereID("");
  EXPECT_FALSE(map->getHereID().empty());
  // Without a geocoding front the routing key is not kept.
  map->setOpenRouteServiceKey("ors");
  EXPECT_EQ(map->getOpenRouteServiceKey(), "");
  map->setBingKey(bing);
}

TEST_F(ServersTest, ConnectionAndCacheSettingsReachEveryServer) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWOverlayTileLayer* a = map->AddOverlayTiles(&Path, "a", 18, 2, tsCustom);
  map->setUserAgent("agent/1");
  map->setSSL(false);
  map->setOnlyLocal(true);
  map->setMaxDayInCache(3.5);
  map->SetCacheSize(77);
  TLWOverlayTileLayer* b = map->AddOverlayTiles(&Path, "b", 18, 2, tsCustom);
  for (TOrvaneServer* s : {map->MapServer(), a->MapServer(), b->MapServer()}) {
    EXPECT_EQ(s->TileServerInfo()->UserAgent(), "agent/1");
    EXPECT_FALSE(s->TileServerInfo()->SSL());
    EXPECT_TRUE(s->OnlyLocal());
    EXPECT_DOUBLE_EQ(s->MaxDayInCache(), 3.5);
    EXPECT_EQ(s->CacheSize(), 77);
  }
  EXPECT_EQ(map->getCacheSize(), 77);
}

// Clearing the memory caches also lets go of the vector-tile groups no longer on the map; a new
// provider hides the tile groups that are left.
TEST_F(ServersTest, CacheClearsAndNewProvidersLetGoOfVectorTileGroups) {
  std::unique_ptr<TestMap> map(NewMap());
  map->setCenter(45, 5);
  const TLWWorldInfo& w = *map->WorldInfo();
  ASSERT_LT(w.FSouthWestLatitude, 45);
  ASSERT_GT(w.FNorthEastLatitude, 45);
  for (const auto& [name, lat] : {std::pair<const char*, double>{"_JSON_in", 45}, {"_JSON_out", -45}}) {
    TLWShapes* g = map->getShapesGroup(name);
    g->FSerialize = false;
    g->setZIndex(-120);
    map->AddMarker(lat, 5, name);
  }
  map->ClearMemoryCache();
  EXPECT_TRUE(map->isGroupExists("_JSON_in"));
  EXPECT_FALSE(map->isGroupExists("_JSON_out"));
  map->setTileServer(tsOpenTopoMap);
  EXPECT_EQ(map->getShapesGroup("_JSON_in")->MaxZoom(), 0);
}

// The proxy set on the map carries the downloads of the base server and of every overlay, made
// before or after it, blocking downloads and the download pools alike.
TEST_F(ServersTest, ProxyCarriesEveryServersDownloads) {
  TestServer proxy;
  std::unique_ptr<TestMap> map(NewMap());
  std::unique_ptr<TestMap> copy(NewMap());
  TLWOverlayTileLayer* before = map->AddOverlayTiles(&Path, "before", 18, 2, tsCustom);
  map->setProxyParams("127.0.0.1", proxy.Port(), "alice", "s3cret");
  TLWOverlayTileLayer* after = map->AddOverlayTiles(&Path, "after", 18, 2, tsCustom);
  map->getTileServerInfo()->setGetTileFilename(&Path);
  map->getTileServerInfo()->setSSL(false);

  for (TOrvaneServer* s : {map->MapServer(), before->MapServer(), after->MapServer()}) {
    SCOPED_TRACE(s == map->MapServer() ? "base" : s == before->MapServer() ? "before" : "after");
    ExpectDownloadsThroughProxy(proxy, *s);
  }
  map->ClearTilesThread();

  // A map made before the proxy was set takes it from the map it copies.
  copy->Assign(map.get());
  copy->getTileServerInfo()->setGetTileFilename(&Path);
  copy->getTileServerInfo()->setSSL(false);
  ExpectDownloadsThroughProxy(proxy, *copy->MapServer());
  copy->ClearTilesThread();
}

// The tile reports of an overlay's server reach the map from the overlay's creation on, for
// every kind of overlay and for the overlays a map copies: an arrived tile asks for a repaint.
TEST_F(ServersTest, OverlayTileReportsReachTheMapFromTheStart) {
  std::unique_ptr<TestMap> map(NewMap());
  std::unique_ptr<TestMap> source(NewMap());
  source->AddOverlayTiles(&Path, "copied", 18, 2, tsCustom);
  const std::pair<const char*, std::function<TLWOverlayTileLayer*()>> kinds[] = {
      {"provider", [&] { return map->AddOverlayTileServer(tsOpenCycleMap); }},
      {"tile path", [&] { return map->AddOverlayTiles(&Path, "path", 18, 2, tsCustom); }},
      {"tile stream", [&] { return map->AddOverlayStreamTiles(&Stream, "stream", 18, 2); }},
      {"WMS", [&] { return map->AddOverlayTileServerWMS("http://wms.invalid/wms", "roads", 4326); }},
      {"copied",
       [&] {
         map->Assign(source.get());
         return map->getOverlayTilesByName("copied");
       }},
  };
  for (const auto& [name, add] : kinds) {
    SCOPED_TRACE(name);
    TLWOverlayTileLayer* overlay = add();
    ASSERT_NE(overlay, nullptr);
    TOrvaneServer& server = *overlay->MapServer();
    ASSERT_TRUE(static_cast<bool>(server.OnLoadTile));
    const int32_t before = map->RepaintRequests();
    server.OnLoadTile(&server, 1, 2, map->Zoom(), 1);
    EXPECT_GT(map->RepaintRequests(), before);
  }
}

// A WMS base map in Lambert 93 with WMS 1.3.0 (easting first, as the system defines it): the real
// MapServer's squares land where they lie, and nothing of them outside.
TEST_F(ServersTest, AWMSBaseMapInAProjectedSystemLandsWhereItLies) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  std::unique_ptr<TestMap> map(NewMap());
  map->setIdle(true);
  map->Loaded();
  host->Pump();
  map->TileServerWMS(server.ServiceUrl(), "places", 2154);
  map->getTileServerInfo()->setVersionWMS("1.3.0");
  const auto near = [](TAlphaColor a, TAlphaColor b) {
    for (int shift : {0, 8, 16, 24})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
  };
  // Points of a 2 x 2 degree square as offsets from its south-west corner: inside it, 0.4 degree
  // in from its edges, then 0.4 degree out of it to the south, east and north.
  const std::vector<std::tuple<double, double, bool>> offsets = {
      {1, 1, true}, {0.4, 0.4, true}, {1.6, 1.6, true}, {-0.4, 1, false}, {1, 2.4, false}, {2.4, 1, false}};
  const std::vector<std::tuple<double, double, TAlphaColor>> squares = {{48, 2, 0xFFFF0000}, {40, 8, 0xFF00FF00}};
  for (const auto& square : squares) {
    // Named copies: a lambda below reads them.
    const double south = std::get<0>(square), west = std::get<1>(square);
    const TAlphaColor colour = std::get<2>(square);
    SCOPED_TRACE(south);
    map->SetZoom(6);
    map->setCenter(south + 1, west + 1);
    std::vector<TAlphaColor> seen(offsets.size());
    const auto landed = [&] {
      bool all = true;
      for (size_t k = 0; k < offsets.size(); ++k) {
        const auto& [dLat, dLng, inside] = offsets[k];
        int64_t x = 0, y = 0;
        map->FromLatLngToXY(south + dLat, west + dLng, x, y);
        seen[k] = Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
        all = all && near(seen[k], colour) == inside;
      }
      return all;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!landed() && std::chrono::steady_clock::now() < limit) {
      Step(*map);
      Dispatcher().pumpUntil(landed, 20);
    }
    if (!landed())
      for (size_t k = 0; k < offsets.size(); ++k)
        ADD_FAILURE() << "point " << k << ": " << std::hex << seen[k] << (std::get<2>(offsets[k]) ? " wanted " : " not ")
                      << colour;
  }
  const std::vector<TRecordedRequest> requests = server.Server().Requests();
  ASSERT_FALSE(requests.empty());
  for (const TRecordedRequest& r : requests) EXPECT_NE(r.Query.find("version=1.3.0"), std::string::npos) << r.Query;
}

TEST_F(ServersTest, OverlaysOfEveryKindAreAddedFoundAndRemoved) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWOverlayTileLayer* provider = map->AddOverlayTileServer(tsOpenCycleMap);
  EXPECT_EQ(map->AddOverlayTileServer(tsOpenCycleMap), provider);  // the same source again
  EXPECT_EQ(provider->Name(), tsToString(tsOpenCycleMap));
  TLWOverlayTileLayer* path = map->AddOverlayTiles(&Path, "path", 16, 4, tsCustom);
  EXPECT_EQ(path->MinZoom(), 4);
  EXPECT_EQ(path->MaxZoom(), 16);
  TLWOverlayTileLayer* stream = map->AddOverlayStreamTiles(&Stream, "stream", 15, 3);
  EXPECT_TRUE(static_cast<bool>(stream->TileStream()));
  TLWOverlayTileLayer* wms1 = map->AddOverlayTileServerWMS("http://wms.invalid/wms", "roads,rivers", 4326);
  TLWOverlayTileLayer* wms2 = map->AddOverlayTileServerWMS("http://wms.invalid/wms", "roads,rivers", 4326);
  EXPECT_NE(wms1, wms2);
  EXPECT_TRUE(wms1->MapServer()->TileServerInfo()->IsWMS());
  EXPECT_EQ(map->OverlayTiles().Count(), 5);

  // A different source under a name in use is refused, and the first overlay stays as it was.
  const struct {
    const char* Name;
    std::function<void()> Add;
  } clashes[] = {
      {"another callback zoom range", [&] { map->AddOverlayTiles(&Path, "PATH", 18, 4, tsCustom); }},
      {"a stream under a path name", [&] { map->AddOverlayStreamTiles(&Stream, "path", 16, 4); }},
      {"a provider under a stream name", [&] { map->AddOverlayTiles(nullptr, "stream", 15, 3, tsOSM); }},
  };
  for (const auto& c : clashes) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(c.Add(), EOverlayError);
    EXPECT_EQ(map->OverlayTiles().Count(), 5);
  }
  EXPECT_EQ(path->MaxZoom(), 16);

  map->RemoveOverlayTiles(tsOpenCycleMap);
  EXPECT_EQ(map->getOverlayTilesByName(tsToString(tsOpenCycleMap)), nullptr);
  map->RemoveOverlayTiles(std::string("STREAM"));
  map->RemoveOverlayTiles(wms1);
  map->RemoveOverlayTiles(std::string("unknown"));
  map->RemoveOverlayTiles(99);
  ASSERT_EQ(map->OverlayTiles().Count(), 2);
  EXPECT_EQ(map->OverlayTiles().Items(0), path);
  EXPECT_EQ(map->OverlayTiles().Items(1), wms2);
  map->RemoveOverlayTiles(0);
  EXPECT_EQ(map->OverlayTiles().Items(0), wms2);
  // Re-added after removal: a new layer.
  EXPECT_NE(map->AddOverlayTileServer(tsOpenCycleMap), nullptr);
  map->RemoveAllOverlayTiles();
  EXPECT_EQ(map->OverlayTiles().Count(), 0);
}

TEST_F(ServersTest, AnOverlayOfAnotherProjectionIsRefusedWithTheReason) {
  std::unique_ptr<TestMap> map(NewMap());
  try {
    map->AddOverlayTileServer(tsYandexNormal);
    FAIL() << "no exception";
  } catch (const EOverlayError& e) {
    EXPECT_STREQ(e.what(), "Overlays must use the same projection as the base map !");
  }
  EXPECT_EQ(map->OverlayTiles().Count(), 0);
  map->setTileServer(tsYandexSatellite);
  EXPECT_NE(map->AddOverlayTileServer(tsYandexHybrid), nullptr);
}

// A provider whose tiles are in another projection (the ellipsoidal Mercator) brings it to the
// map: a shape and the tiles under it stand at the same place. Tiles are generated, a solid
// colour per tile; the probe reads the picture on both sides of a tile edge placed by the map.
TEST_F(ServersTest, ShapesAndTilesShareTheProvidersProjection) {
  host = std::make_unique<ui::THeadlessHost>(512, 512);
  std::unique_ptr<TestMap> map(new TestMap(host->Form()));
  map->SetBounds(0, 0, 512, 512);
  map->Loaded();
  map->setZoomEffect(false);
  bool complete = false;
  map->OnCompleteTiles = [&](TObject*) { complete = true; };
  const auto colour = [](int32_t x, int32_t y) {
    return 0xFF000000u | (static_cast<uint32_t>(x * 7 + 20) & 0xFF) << 16 | (static_cast<uint32_t>(y * 13 + 40) & 0xFF) << 8;
  };
  map->setTileServer(tsYandexNormal);
  map->getTileServerInfo()->setGetTileStream([&](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t) {
    TBitmap bitmap(256, 256);
    bitmap.Clear(colour(x, y));
    std::vector<uint8_t> png;
    bitmap.SaveToBytes(png);
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
  const double lat = 55.75, lng = 37.62;
  map->setCenter(lat, lng);
  map->SetZoom(10);
  map->Invalidate();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!complete && std::chrono::steady_clock::now() < limit) {
    Tick(17);
    Dispatcher().pumpUntil([&] { return map->RepaintRequests() > 0; }, 20);
  }
  ASSERT_TRUE(complete);

  // The tile holding the centre, and the latitude of its top edge, on the ellipsoid.
  TLWTilesCoordinatesConverter ellipsoid(6378137.0, 6356752.3142, etEllipsoid, 256);
  const TDoublePoint centre = ellipsoid.DegreesToPixels(DoublePoint(lng, lat), 10, etEllipsoid);
  const auto tx = static_cast<int32_t>(centre.X / 256), ty = static_cast<int32_t>(centre.Y / 256);
  const double edgeLat = ellipsoid.PixelsToDegreesD(DoublePoint(centre.X, ty * 256.0), 10, etEllipsoid).Y;

  int64_t X = 0, Y = 0;
  map->FromLatLngToXY(lat, lng, X, Y);
  EXPECT_NEAR(X, 256, 1);
  EXPECT_NEAR(Y, 256, 1);
  map->FromLatLngToXY(edgeLat, lng, X, Y);
  ASSERT_GT(Y, 4);
  ASSERT_LT(Y, 508);
  cairo_surface_t* surface = host->Surface();
  cairo_surface_flush(surface);
  const auto pixel = [&](int64_t px, int64_t py) {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        static_cast<size_t>(py) * cairo_image_surface_get_stride(surface));
    return UnpremultiplyColor(row[px]);
  };
  EXPECT_EQ(pixel(X, Y + 2), colour(tx, ty)) << "below the edge";
  EXPECT_EQ(pixel(X, Y - 3), colour(tx, ty - 1)) << "above the edge";
  map->ClearTilesThread();
}

// A new provider measures its attribution (the docked area follows) and keeps the base-map
// colour filter on its server.
TEST_F(ServersTest, ANewProviderMeasuresItsAttributionAndKeepsTheColourFilter) {
  std::unique_ptr<TestMap> map(NewMap());
  map->Loaded();
  map->setDark(true);
  map->MapServer()->setFilterColors(false);
  map->setTileServer(tsMapBoxStreets);
  EXPECT_TRUE(map->MapServer()->FilterColors());
  const TRectF box = map->AttributionBox();
  EXPECT_GT(box.Right - box.Left, 50);  // the provider's attribution text
  EXPECT_GT(box.Bottom - box.Top, 5);
  EXPECT_FLOAT_EQ(map->DockedArea().Bottom, 300 - (box.Bottom - box.Top));

  // An attribution of the host's own: measured with 4 pixels more, the docked area follows.
  map->setCopyrightTile("x");
  const TRectF small = map->AttributionBox();
  EXPECT_LT(small.Right - small.Left, box.Right - box.Left);
  EXPECT_FLOAT_EQ(small.Bottom - small.Top, box.Bottom - box.Top + 4);
  EXPECT_FLOAT_EQ(map->DockedArea().Bottom, 300 - (small.Bottom - small.Top));
  EXPECT_EQ(map->CopyrightTile(), "x");
}

// The vector-tile server brings the zoom into its range; a user tile store is owned by the map.
TEST_F(ServersTest, VectorTilesKeepTheZoomInRangeAndTheMapOwnsItsTileStore) {
  ::orvane::test::TempDir dir;
  {
    std::ofstream out(dir.file("style.json"), std::ios::binary);
    out << R"({"version":8,"sources":{"w":{"type":"vector","tiles":["w/{z}/{x}/{y}"]}},"layers":[]})";
  }
  std::unique_ptr<TestMap> map(NewMap());
  SetZoomNow(*map, 17);
  ASSERT_TRUE(map->setVMTTileServer(dir.file("style.json"), "", nullptr));
  EXPECT_EQ(map->MaxZoom(), 14);
  EXPECT_EQ(map->Zoom(), 14);

  struct Store : TCustomTileCache {
    Store(TLWOverlayMap* m, int* freed) : TCustomTileCache(m, nullptr), Freed(freed) {}
    ~Store() override { ++*Freed; }
    int* Freed;
  };
  int freed = 0;
  map->setLocalTileCache(std::make_unique<Store>(map.get(), &freed));
  EXPECT_EQ(map->LocalTileCache()->Server(), map->MapServer());
  map->setLocalTileCache(std::make_unique<Store>(map.get(), &freed));
  EXPECT_EQ(freed, 1);
  map.reset();
  EXPECT_EQ(freed, 2);
}

// A hint placed by the host shows in the hint window, with the window's own anchor.
TEST_F(ServersTest, AHintPlacedByTheHostShowsInTheHintWindow) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapeInfoWindow* hint = map->ShapesGroup()->getHintWindow();
  ASSERT_NE(hint, nullptr);
  const int32_t anchor = hint->YAnchor();
  map->ShowHintAtPos(44, 3, "here", 2000);
  EXPECT_TRUE(hint->Visible());
  EXPECT_EQ(hint->content(), "here");
  EXPECT_DOUBLE_EQ(hint->Latitude(), 44);
  EXPECT_EQ(hint->YAnchor(), anchor);
  EXPECT_EQ(map->XYZToGeoBaseTile(1, 1, 2, "http://geo.invalid/t", 1, true),
            gettileURLGeoBase(1, 1, 2, "http://geo.invalid/t", 256, 1, true));
}

// A map that copies one with a provider of its own projection converts in its own world, also
// once the other map is gone.
TEST_F(ServersTest, ACopiedProvidersProjectionWorksOnTheCopysWorld) {
  std::unique_ptr<TestMap> source(NewMap());
  std::unique_ptr<TestMap> copy(NewMap());
  source->setTileServer(tsYandexSatellite);
  SetZoomNow(*source, 5);
  copy->Assign(source.get());
  source.reset();
  SetZoomNow(*copy, 11);
  TLWTilesCoordinatesConverter ellipsoid(6378137.0, 6356752.3142, etEllipsoid, 256);
  const TDoublePoint expected = ellipsoid.DegreesToPixels(DoublePoint(30.3, 59.9), 11, etEllipsoid);
  double x = 0, y = 0;
  ASSERT_TRUE(static_cast<bool>(copy->WorldInfo()->OnProjectionLatLngToXY()));
  copy->WorldInfo()->OnProjectionLatLngToXY()(59.9, 30.3, x, y);
  EXPECT_NEAR(x, expected.X, 0.5);
  EXPECT_NEAR(y, expected.Y, 0.5);
}

TEST_F(ServersTest, ProviderChangeKeepsTheZoomInItsRange) {
  std::unique_ptr<TestMap> map(NewMap());
  SetZoomNow(*map, 18);
  ASSERT_EQ(map->Zoom(), 18);
  map->SetTileServer(tsOpenTopoMap);  // up to 17
  EXPECT_EQ(map->getTileServer(), tsOpenTopoMap);
  EXPECT_EQ(map->MaxZoom(), 17);
  EXPECT_EQ(map->Zoom(), 17);
}

TEST_F(ServersTest, LocalCacheAndArchive) {
  std::unique_ptr<TestMap> map(NewMap());
  const fs::path dir = TempDir("cache");
  const struct {
    std::string Value;
    const char* Error;
  } bad[] = {{"nofolder", "Invalid path for localCache : 'nofolder'"}, {"/", "Invalid path for localCache : '/'"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Value);
    try {
      map->setLocalCache(c.Value);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  // An archive needs a cache folder and an existing file.
  EXPECT_THROW(map->setLocalArchive("/no/such.zip"), Exception);
  const std::string cache = (dir / "a" / "b").string();
  map->setLocalCache(cache);
  EXPECT_TRUE(fs::is_directory(cache));
  TLWOverlayTileLayer* o = map->AddOverlayTiles(&Path, "o", 18, 2, tsCustom);
  EXPECT_EQ(map->LocalCache(), cache);
  EXPECT_EQ(o->MapServer()->LocalCache(), cache);
  try {
    map->setLocalArchive((dir / "missing.zip").string());
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "File does not exist!");
  }
  const std::string zip = std::string(ORVANE_TEST_DATA) + "/zip/infozip.zip";
  {
    map->setLocalArchive(zip);
    EXPECT_EQ(map->getLocalArchive(), zip);
    EXPECT_EQ(map->MapServer()->MapZip(), map->MapArchive());
    EXPECT_EQ(o->MapServer()->MapZip(), map->MapArchive());
    map->setLocalArchive("");
    EXPECT_EQ(map->getLocalArchive(), "");
    EXPECT_EQ(o->MapServer()->MapZip(), nullptr);
  }
  map->setLocalCache("");
  EXPECT_EQ(o->MapServer()->LocalCache(), "");
  fs::remove_all(dir);
}

TEST_F(ServersTest, ForcedRefreshWritesTilesUntilTheScreenIsComplete) {
  std::unique_ptr<TestMap> map(NewMap());
  ASSERT_EQ(map->MapServer()->LocalCacheSetting(), lcsReadWrite);
  map->ForceRefreshDisplayedTiles();
  map->ForceRefreshDisplayedTiles();
  EXPECT_TRUE(map->ForcingRefreshDisplayedTiles());
  EXPECT_EQ(map->MapServer()->LocalCacheSetting(), lcsWrite);
  map->EndForceRefreshDisplayedTiles();
  EXPECT_FALSE(map->ForcingRefreshDisplayedTiles());
  EXPECT_EQ(map->MapServer()->LocalCacheSetting(), lcsReadWrite);
}

TEST_F(ServersTest, MarkersScaleWithTheZoom) {
  std::unique_ptr<TestMap> map(NewMap());
  EXPECT_FALSE(map->getScaleMarkerToZoom());
  map->setScaleMarkerToZoom(true);
  ASSERT_TRUE(map->getScaleMarkerToZoom());
  SetZoomNow(*map, 9);
  double scale = 0;
  map->getOnGetScale()(nullptr, scale);
  EXPECT_DOUBLE_EQ(scale, 9.0 / map->WorldInfo()->FMaxZoom);
  map->setScaleMarkerToZoom(false);
  EXPECT_FALSE(map->getScaleMarkerToZoom());
}

// A drawn map switched from its disk cache to an archive while the tile host is gone: after the
// memory cache is cleared the next paints fetch every tile again, now from the archive.
class CacheSwitchTest : public ServersTest {
protected:
  static constexpr int32_t kZoom = 12;
  static TAlphaColor Colour(int32_t x, int32_t y, bool archive) {
    return 0xFF000000u | (archive ? 0x00C00000u : 0x000000C0u) | ((x * 37 + y * 11) & 0xFF) << 8;
  }
  void WriteTiles(const fs::path& folder, bool archive) {
    for (int32_t x = 2074; x < 2076; ++x)
      for (int32_t y = 1408; y < 1410; ++y) {
        TBitmap bitmap(256, 256);
        bitmap.Clear(Colour(x, y, archive));
        std::vector<uint8_t> png;
        bitmap.SaveToBytes(png);
        const fs::path file = folder / "OSM" / std::to_string(kZoom) / std::to_string(x) / std::to_string(y);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      }
  }
  // Paints the four cells until each shows a tile; the colours seen, cell by cell.
  std::vector<TAlphaColor> PaintAll(TestMap& map) {
    TOrvaneServer& server = *map.MapServer();
    std::map<std::pair<int32_t, int32_t>, TBitmap*> last;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Screen.Clear(0xFFFFFFFF);
      server.setCanvas(&Canvas);
      server.setDraw(true);
      bool all = true;
      server.BeginDraw();
      for (int32_t x = 2074; x < 2076; ++x)
        for (int32_t y = 1408; y < 1410; ++y) {
          const float left = (x - 2074) * 256.0f, top = (y - 1408) * 256.0f;
          TBitmap*& previous = last[{x, y}];
          server.DrawTile(true, x, y, kZoom, 256, TRectF{left, top, left + 256, top + 256}, previous, true);
          if (server.TileOK())
            previous = server.GraphicTile();
          else
            all = false;
        }
      server.EndDraw();
      if (all || std::chrono::steady_clock::now() > limit) break;
      Dispatcher().pumpUntil([] { return false; }, 10);
    }
    std::vector<TAlphaColor> seen;
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t y = 0; y < 2; ++y) seen.push_back(Screen.GetPixel(x * 256 + 128, y * 256 + 128));
    return seen;
  }
  std::vector<TAlphaColor> Expected(bool archive) {
    std::vector<TAlphaColor> colours;
    for (int32_t x = 2074; x < 2076; ++x)
      for (int32_t y = 1408; y < 1410; ++y) colours.push_back(Colour(x, y, archive));
    return colours;
  }
  TBitmap Screen{512, 512};
  TCairoCanvas Canvas{Screen};
  ::orvane::test::TempDir Dir;
};

TEST_F(CacheSwitchTest, DiskCacheThenArchiveWithTheHostGone) {
  const std::string savedHost = _TILE_HOST_OSM.get();
  {
    TestServer web;
    _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(web.Port()));
    web.Stop();
  }
  WriteTiles(Dir.path() / "packed", true);
  TLWMapZip::CreateMapZipFromDirectory(Dir.file("map.zip"), (Dir.path() / "packed").string());
  WriteTiles(Dir.path() / "cache", false);
  {
    std::unique_ptr<TestMap> map(NewMap());
    map->setTileServer(tsOSM);
    map->setSSL(false);
    map->setLocalCache((Dir.path() / "cache").string());
    EXPECT_EQ(PaintAll(*map), Expected(false));
    // The archive, extracting into a folder of its own.
    map->setLocalCache((Dir.path() / "extracted").string());
    map->setLocalArchive(Dir.file("map.zip"));
    map->ClearMemoryCache();
    EXPECT_EQ(map->MapServer()->CacheCount(), 0);
    EXPECT_EQ(PaintAll(*map), Expected(true));
    // Back to the disk cache.
    map->setLocalArchive("");
    map->setLocalCache((Dir.path() / "cache").string());
    map->ClearMemoryCache();
    EXPECT_EQ(PaintAll(*map), Expected(false));
    map->ClearTilesThread();
  }
  _TILE_HOST_OSM.set(savedHost);
}

}  // namespace
}  // namespace orvane::test
