// The WMS layers on a real map: capabilities from a real MapServer and from broken services, the
// extent and the enabled state, feature information at a point, the time dimension and its
// steps, the named list, the single-image overlay, and the layers freed mid-request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layers/layer_fixture.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_dates.h"
#include "layers/ulwNativeLayer_wms.h"
#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"
#include "tiles/ulwThreadGraphics_rest.h"
#include "platform/lwDateUtils.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwMapServer.h"
#include "support/lwTestServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane::test {
namespace {

class WMSLayerTest : public WMSMapTest {
protected:
  void SetUp() override {
    WMSMapTest::SetUp();
    events.clear();
    TLWWMSLayers& list = *map->WMSLayers();
    list.OnCapabilities = [this](TObject*) { events.push_back("capabilities"); };
    list.OnEnabled = [this](TObject*) { events.push_back("enabled"); };
    list.OnFeatureInfo = [this](TObject*) { events.push_back("featureinfo"); };
    list.OnEnabledTimeDimension = [this](TObject*) { events.push_back("timedimension"); };
    list.OnChangeTimeDimension = [this](TObject*) { events.push_back("time"); };
  }
  int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
  TLWNativeWMS* AddAndRead(const std::string& Url, const std::string& Layers, const std::string& Name = "wms") {
    TLWNativeWMS* layer = map->WMSLayers()->Add(Url, Layers, Name);
    EXPECT_NE(layer, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Count("capabilities") > 0; })) << "no capabilities";
    return layer;
  }

  std::vector<std::string> events;
};

// ---- Capabilities -------------------------------------------------------------------------------

TEST_F(WMSLayerTest, ReadsTheLayersAndExtentOfARealService) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWNativeWMS* layer = AddAndRead(server.ServiceUrl(), "places,days");
  EXPECT_EQ(layer->CapabilitiesError(), "");
  ASSERT_EQ(layer->LayersList().size(), 3u);  // the map's root and its two layers
  EXPECT_EQ(layer->LayersList()[0].Name, "demo");
  const TLWRecordLayer& places = layer->LayersList()[1];
  EXPECT_EQ(places.Name, "places");
  EXPECT_EQ(places.Title, "Places");
  EXPECT_DOUBLE_EQ(places.SWLat, 40);
  EXPECT_DOUBLE_EQ(places.SWLng, 2);
  EXPECT_DOUBLE_EQ(places.NELat, 50);
  EXPECT_DOUBLE_EQ(places.NELng, 16);
  // The layer's extent is that of the layers it shows.
  EXPECT_DOUBLE_EQ(layer->SWLat(), 40);
  EXPECT_DOUBLE_EQ(layer->NELng(), 16);
  // The request went to the service's own address, its query kept.
  const auto requests = server.Server().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(QueryValue("?" + requests.front().Query, "map"), "PLACES");
  EXPECT_EQ(QueryValue("?" + requests.front().Query, "request"), "GetCapabilities");
  // Showing the layer over a view inside the extent enables it and shows its overlay.
  layer->setVisible(true);
  EXPECT_TRUE(layer->Enabled());
  EXPECT_TRUE(layer->Overlay()->Visible());
}

TEST_F(WMSLayerTest, ABrokenServiceIsReportedAndTheLayerStaysUsable) {
  TestServer web;
  std::string big = "<?xml version=\"1.0\"?><WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Title>t</Title>";
  while (big.size() < (5u << 20)) big += "<Layer><Name>n</Name><Title>Long list</Title><CRS>EPSG:4326</CRS></Layer>\n";
  big += "</Layer></Capability></WMS_Capabilities>";
  struct Case {
    std::string path;
    int status;
    std::string body;
    const char* error;
  } cases[] = {
      {"/broken500", 500, "<html>oops</html>", "HTTP status 500: <html>oops</html>"},
      {"/notxml", 200, "this is not xml at all", "not XML"},
      {"/exception", 200,
       "<?xml version='1.0'?><ServiceExceptionReport><ServiceException>Unknown layer</ServiceException>"
       "</ServiceExceptionReport>",
       "Unknown layer"},
      {"/nobox", 200,
       "<WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>nobox</Name><Title>No box</Title>"
       "</Layer></Capability></WMS_Capabilities>",
       ""},
      {"/big", 200, big, ""},
  };
  for (const Case& c : cases) {
    web.On(c.path, [c](const TRecordedRequest&, TTestResponse& r) {
      r.Status = c.status;
      r.ContentType = "text/xml";
      r.Body = c.body;
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    events.clear();
    TLWNativeWMS* layer = AddAndRead(web.Url(c.path), "nobox", c.path);
    ASSERT_NE(layer, nullptr);
    if (*c.error == 0) {
      EXPECT_EQ(layer->CapabilitiesError(), "");
    } else {
      EXPECT_NE(layer->CapabilitiesError().find(c.error), std::string::npos) << layer->CapabilitiesError();
    }
    // The extent stays the whole world where the document gives none; the layer shows.
    EXPECT_DOUBLE_EQ(layer->NELat(), 85.05112878);
    EXPECT_DOUBLE_EQ(layer->SWLng(), -180);
    layer->setVisible(true);
    EXPECT_TRUE(layer->Enabled());
    layer->setTime("2020-01-01");
    EXPECT_EQ(layer->Overlay()->WMS_Time(), "2020-01-01");
    map->WMSLayers()->Delete(layer);
  }
}

TEST_F(WMSLayerTest, AServiceThatNeverAnswersLeavesTheMapResponsive) {
  TStalledListener stalled;
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/wms", "a", "stalled");
  layer->setVisible(true);
  EXPECT_TRUE(WaitFor([&] { return Count("capabilities") > 0; }, 30));
  EXPECT_NE(layer->CapabilitiesError(), "");
  EXPECT_TRUE(layer->Enabled());
}

// A layer freed, or its map freed, while its requests are in flight hears nothing of them.
TEST_F(WMSLayerTest, FreedWhileARequestIsInFlight) {
  std::atomic<int> served{0};
  TestServer web;
  web.On("/slow", [&](const TRecordedRequest&, TTestResponse& r) {
    ++served;
    r.DelayMs = 300;
    r.Body = "<WMS_Capabilities version=\"1.3.0\"/>";
  });
  TLWNativeWMS* layer = map->WMSLayers()->Add(web.Url("/slow"), "a", "one");
  ASSERT_TRUE(WaitFor([&] { return served > 0; }));
  map->WMSLayers()->Delete(layer);
  auto own = std::make_unique<TLWNativeWMS>(map, web.Url("/slow?again"), "b", "own");
  own->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return served > 1; }));
  own.reset();
  WaitFor([&] { return false; }, 1);  // the answers arrive for no one
  EXPECT_EQ(Count("capabilities"), 0);
  // The map goes first, with a listed layer and a host-owned one, requests in flight.
  own = std::make_unique<TLWNativeWMS>(map, web.Url("/slow?third"), "b", "own");
  map->WMSLayers()->Add(web.Url("/slow?fourth"), "c", "listed");
  ASSERT_TRUE(WaitFor([&] { return served > 3; }));
  delete map;
  map = nullptr;
  EXPECT_EQ(own->Map(), nullptr);
  own->setVisible(true);
  own->setTime("x");
  own->GetFeatureInfo();
  own.reset();
}

// ---- Extent, list ---------------------------------------------------------------------------------

TEST_F(WMSLayerTest, TheViewOutsideTheExtentDisablesTheLayerOnce) {
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/none", "a", "x");
  // North-east (10, 20) and south-west (30, 40) are stored the right way round.
  layer->BoundingBox(10, 20, 30, 40);
  EXPECT_DOUBLE_EQ(layer->SWLat(), 10);
  EXPECT_DOUBLE_EQ(layer->NELat(), 30);
  EXPECT_DOUBLE_EQ(layer->SWLng(), 20);
  EXPECT_DOUBLE_EQ(layer->NELng(), 40);
  map->setCenter(20, 30);
  layer->setVisible(true);
  EXPECT_TRUE(layer->Enabled());
  events.clear();
  map->setCenter(20, 120);  // wholly east of the extent
  layer->doOnMapEndMove(layer);
  layer->doOnMapEndMove(layer);
  EXPECT_FALSE(layer->Enabled());
  EXPECT_FALSE(layer->Overlay()->Visible());
  EXPECT_EQ(Count("enabled"), 1);
  map->setCenter(20, 30);
  layer->doOnMapEndMove(layer);
  EXPECT_TRUE(layer->Overlay()->Visible());
  EXPECT_EQ(Count("enabled"), 2);
}

TEST_F(WMSLayerTest, TheListKeepsOneLayerPerNameInAnyCase) {
  TLWWMSLayers& list = *map->WMSLayers();
  TLWNativeWMS* first = list.Add("http://127.0.0.1:9/a", "a", "Rain");
  EXPECT_EQ(list.Add("http://127.0.0.1:9/b", "b", "RAIN"), nullptr);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.getLayer("rain"), first);
  EXPECT_EQ(list.IndexOf("rAiN"), 0);
  TLWNativeWMS stranger(map, "http://127.0.0.1:9/c", "c", "stranger");
  const int overlays = map->OverlayTiles().Count();
  list.Delete("nothing");
  list.Delete(7);
  list.Delete(&stranger);
  EXPECT_EQ(list.Count(), 1);
  list.Delete("RAIN");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(map->OverlayTiles().Count(), overlays - 1);  // its overlay went with it
}

// ---- Feature information --------------------------------------------------------------------------

TEST_F(WMSLayerTest, FeatureInfoNamesThePointsPixelInsideTheImage) {
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/wms?map=x", "roads,a b&c", "x");
  // The list is sent URL-encoded from the start.
  EXPECT_EQ(layer->layers(), "roads%2Ca%20b%26c");
  const double north = map->NorthEastLatitude(), south = map->SouthWestLatitude();
  const double east = map->NorthEastLongitude(), west = map->SouthWestLongitude();
  const int w = static_cast<int>(map->Width()), h = static_cast<int>(map->Height());
  struct Case {
    const char* version;
    double lat, lng;
    const char* key;  // the pixel keys
    int i, j;
  } cases[] = {
      {"", north, west, "x", 0, 0},
      {"1.1.1", south, east, "x", w - 1, h - 1},  // the far corner is the last pixel, not the size
      {"1.3.0", north - (h / 2 + 0.5) / h * (north - south), west + (w / 2 + 0.5) / w * (east - west), "i", w / 2,
       h / 2},
      {"1.3.0", 89, 200, "i", w - 1, 0},  // outside the view: clamped into the image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    layer->setVersion(c.version);
    const std::string url = layer->FeatureInfoUrl(c.lat, c.lng);
    EXPECT_EQ(url.rfind("http://127.0.0.1:9/wms?map=x&service=WMS&", 0), 0u) << url;
    EXPECT_EQ(QueryValue(url, "version"), *c.version ? c.version : "1.1.0");
    const bool v13 = std::string(c.key) == "i";
    // CRS:84 in 1.3.0; 1.1 knows no CRS:84, and its EPSG:4326 is longitude first as well.
    EXPECT_EQ(QueryValue(url, v13 ? "CRS" : "SRS"), v13 ? "CRS:84" : "EPSG:4326");
    EXPECT_EQ(QueryValue(url, v13 ? "SRS" : "CRS"), "<none>");
    EXPECT_EQ(QueryValue(url, "layers"), "roads%2Ca%20b%26c");
    EXPECT_EQ(QueryValue(url, "query_layers"), "roads%2Ca%20b%26c");
    EXPECT_EQ(QueryValue(url, "width"), std::to_string(w));
    EXPECT_EQ(QueryValue(url, v13 ? "i" : "x"), std::to_string(c.i));
    EXPECT_EQ(QueryValue(url, v13 ? "j" : "y"), std::to_string(c.j));
    EXPECT_EQ(QueryValue(url, "STYLES"), "");  // the default styles, a parameter 1.3.0 requires
  }
}

TEST_F(WMSLayerTest, FeatureInfoFromARealServiceInBothVersions) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWNativeWMS* layer = AddAndRead(server.ServiceUrl(), "places");
  ASSERT_TRUE(WaitFor([&] { return Count("featureinfo") > 0; }));  // the first one, at the centre
  layer->setInfoFormat("text/plain");
  struct Case {
    const char* version;
    double lat, lng;
    const char* name;
  } cases[] = {
      {"1.1.1", 49, 3, "Northfield"},
      {"1.3.0", 41, 9, "Southmere"},
      {"1.3.0", 45, 15, "Eastport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer->setVersion(c.version);
    const int before = Count("featureinfo");
    layer->GetFeatureInfo(c.lat, c.lng);
    ASSERT_TRUE(WaitFor([&] { return Count("featureinfo") > before; }));
    EXPECT_EQ(layer->FeatureInfoStatus(), 200);
    EXPECT_NE(layer->FeatureInfo().find(std::string("name = '") + c.name + "'"), std::string::npos)
        << layer->FeatureInfo();
  }
}

// ---- Time dimension ---------------------------------------------------------------------------------

TEST_F(WMSLayerTest, TimeStepsAreCountedFromTheStartAndABadPeriodIsRefused) {
  TLWNativeWMS* layer = map->WMSLayers()->Add("http://127.0.0.1:9/wms", "a", "t");
  TLWTimeDimension& t = *layer->TimeDimension();
  const double day = EncodeDate(2024, 3, 1);
  struct Case {
    double start, end;
    int64_t period;
    std::vector<std::string> steps;  // empty: refused
  } cases[] = {
      {day, day + 6 / 24.0, 2 * 3600000,
       {"2024-03-01T00:00:00.000Z", "2024-03-01T02:00:00.000Z", "2024-03-01T04:00:00.000Z", "2024-03-01T06:00:00.000Z"}},
      {day, day + 6 / 24.0, 0, {}},
      {day, day + 6 / 24.0, -3600000, {}},
      {day + 1, day, 3600000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    layer->setEnabledTimeDimension(false);
    t.setStartTime(c.start);
    t.setEndTime(c.end);
    t.setPeriodMillisecondes(c.period);
    events.clear();
    EXPECT_EQ(layer->setEnabledTimeDimension(true), !c.steps.empty());
    EXPECT_EQ(layer->EnabledTimeDimension(), !c.steps.empty());
    std::vector<std::string> steps;
    for (double d : t.Times) steps.push_back(ISO8601DateHHNNToStr(d));
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(Count("timedimension"), c.steps.empty() ? 0 : 1);
  }
  // Ten-minute steps over a whole day: 145 steps, the last on the end exactly.
  layer->setEnabledTimeDimension(false);
  t.setStartTime(day);
  t.setEndTime(day + 1);
  t.setPeriodMillisecondes(600000);
  ASSERT_TRUE(layer->setEnabledTimeDimension(true));
  ASSERT_EQ(t.Times.size(), 145u);
  EXPECT_EQ(DateTimeToMSecs(t.Times.back()), DateTimeToMSecs(day + 1));
  EXPECT_EQ(DateTimeToMSecs(t.Times[77]), DateTimeToMSecs(day) + 77 * 600000);
}

// The steps of a real service's time dimension: read from its capabilities, each shown only
// once its tiles are at hand, the next one preloaded, and the last one kept without Loop.
TEST_F(WMSLayerTest, StepsThroughARealServicesTimeDimension) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWNativeWMS* layer = AddAndRead(server.ServiceUrl(), "days");
  layer->setVisible(true);
  TLWTimeDimension& t = *layer->TimeDimension();
  t.setLoop(false);
  ASSERT_TRUE(layer->setEnabledTimeDimension(true));
  ASSERT_EQ(t.Times.size(), 3u);
  EXPECT_EQ(layer->Time(), "2024-01-01T00:00:00.000Z");
  // Not yet due: nothing moves.
  map->WMSLayers()->CheckTimeDimension();
  EXPECT_EQ(layer->StepTimeDimension(), 0);
  // Due: the step waits for its tiles (asked for by the check) and then shows.
  clock->AdvanceMs(5001);
  map->WMSLayers()->CheckTimeDimension();
  EXPECT_EQ(layer->StepTimeDimension(), 0);
  EXPECT_LT(layer->LoadingPercentTimeDimension(), 100);
  EXPECT_EQ(layer->Overlay()->WMS_Time(), "2024-01-01T00:00:00.000Z");  // the old step stays
  ASSERT_TRUE(WaitFor([&] {
    map->WMSLayers()->CheckTimeDimension();
    return layer->StepTimeDimension() == 1;
  }));
  EXPECT_EQ(layer->LoadingPercentTimeDimension(), 100);
  EXPECT_EQ(layer->Time(), "2024-01-02T00:00:00.000Z");
  EXPECT_EQ(layer->Overlay()->WMS_Time(), "2024-01-02T00:00:00.000Z");
  // The third step was preloaded: it shows at its first turn.
  server.Server().ClearRequests();
  ASSERT_TRUE(WaitFor([&] { return layer->Overlay()->MapServer()->LoadingTiles() == 0; }));
  clock->AdvanceMs(5001);
  ASSERT_TRUE(WaitFor([&] {
    map->WMSLayers()->CheckTimeDimension();
    return layer->StepTimeDimension() == 2;
  }));
  // Without Loop the last step stays and the time dimension stops.
  clock->AdvanceMs(5001);
  map->WMSLayers()->CheckTimeDimension();
  EXPECT_FALSE(layer->EnabledTimeDimension());
  EXPECT_EQ(layer->Time(), "2024-01-03T00:00:00.000Z");
  EXPECT_EQ(layer->StepTimeDimension(), 2);
}

// ---- Single-image overlay ------------------------------------------------------------------------------

TEST_F(WMSLayerTest, TheOverlayLoadsOneImagePerViewAndANewMarkerWhenShownAgain) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWOverlayWMS overlay(map, server.ServiceUrl(), "places", "single");
  int before = 0, loaded = 0;
  overlay.OnBeforeLoad = [&](TObject*) { ++before; };
  overlay.OnLoad = [&](TObject*) { ++loaded; };
  overlay.setVisible(true);
  ASSERT_NE(overlay.Marker(), nullptr);
  const std::string url = overlay.ImageUrl();
  EXPECT_EQ(QueryValue(url, "map"), "PLACES");
  EXPECT_EQ(QueryValue(url, "request"), "GetMap");
  EXPECT_EQ(QueryValue(url, "layers"), "places");
  EXPECT_GE(before, 1);
  // The box is the view widened to whole tiles.
  EXPECT_GE(overlay.NELat(), map->NorthEastLatitude());
  EXPECT_LE(overlay.SWLng(), map->SouthWestLongitude());
  ASSERT_TRUE(Render([&] { return overlay.Marker()->Graphic() != nullptr; }));
  EXPECT_GE(loaded, 1);
  EXPECT_EQ(overlay.Marker()->GraphicError(), "");
  overlay.setVisible(false);
  EXPECT_EQ(overlay.Marker(), nullptr);
  // Shown again: the image is already in the map's store, so no load is announced.
  const int announced = before;
  overlay.setVisible(true);
  ASSERT_NE(overlay.Marker(), nullptr);
  EXPECT_EQ(overlay.Marker()->filename(), url);
  EXPECT_EQ(before, announced);
  ASSERT_TRUE(Render([&] { return overlay.Marker()->Graphic() != nullptr; }));
  // A fixed box gives way to the view while the overlay follows the map, and stays once it does not.
  overlay.Bounds(10, 10, 5, 5);
  EXPECT_EQ(overlay.ImageUrl(), url);
  overlay.setLinkToMapArea(false);
  overlay.Bounds(10, 10, 5, 5);
  EXPECT_DOUBLE_EQ(overlay.NELat(), 10);
  EXPECT_NE(overlay.ImageUrl(), url);
  overlay.setLinkToMapArea(true);
  EXPECT_EQ(overlay.ImageUrl(), url);
  // A move asks for the new view's image.
  map->setCenter(42, 12);
  overlay.doOnMapEndMove(&overlay);
  EXPECT_NE(overlay.ImageUrl(), url);
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// ---- Drawn over a base map ---------------------------------------------------------------------------

bool NearWmsColour(TAlphaColor a, TAlphaColor b) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
  return true;
}

// The service's squares drawn by a WMS layer over a grey base map land where their coordinates
// say, at three zooms and in both versions: probes at the squares' middles and just inside and
// outside their corners.
TEST_F(WMSLayerTest, DrawsTheServicesImageAtTheRightPlaceOverABaseMap) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  constexpr TAlphaColor grey = 0xFF808080, red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
  TBitmap tile(256, 256);
  tile.Clear(grey);
  std::vector<uint8_t> png;
  tile.SaveToBytes(png);
  map->setTileServer(tsOwnerDraw);
  map->getTileServerInfo()->setStreamType(stPng);
  map->getTileServerInfo()->setGetTileStream([png](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
  struct Square {
    double lat, lng;  // south-west corner; each square is 2 x 2 degrees
    TAlphaColor color;
  } squares[] = {{48, 2, red}, {40, 8, green}, {44, 14, blue}};
  for (const char* version : {"1.1.1", "1.3.0"}) {
    TLWNativeWMS* layer = map->WMSLayers()->Add(server.ServiceUrl(), "places", version);
    layer->setVersion(version);
    layer->setVisible(true);
    ASSERT_TRUE(WaitFor([&] { return layer->ESPG() == 3857; })) << "the service offers EPSG:3857";
    for (uint8_t zoom : {4, 5, 6}) {
      for (const Square& sq : squares) {
        SCOPED_TRACE(std::string(version) + " zoom " + std::to_string(zoom) + " square at " + std::to_string(sq.lng));
        map->SetZoom(zoom);
        map->setCenter(sq.lat + 1, sq.lng + 1);
        const double in = 0.35;
        struct Probe {
          double lat, lng;
          TAlphaColor color;
        } probes[] = {
            {sq.lat + 1, sq.lng + 1, sq.color},
            {sq.lat + in, sq.lng + in, sq.color},
            {sq.lat + 2 - in, sq.lng + 2 - in, sq.color},
            {sq.lat - in, sq.lng - in, grey},
            {sq.lat + 2 + in, sq.lng + 2 + in, grey},
            {sq.lat + 1, sq.lng + 2 + in, grey},
        };
        std::vector<TAlphaColor> seen(std::size(probes));
        const bool drawn = Render([&] {
          bool all = true;
          for (size_t k = 0; k < std::size(probes); ++k) {
            int64_t x = 0, y = 0;
            map->FromLatLngToXY(probes[k].lat, probes[k].lng, x, y);
            if (x < 0 || y < 0 || x >= 400 || y >= 300) return false;  // a probe off the view
            seen[k] = Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
            all = all && NearWmsColour(seen[k], probes[k].color);
          }
          return all;
        });
        if (!drawn)
          for (size_t k = 0; k < std::size(probes); ++k)
            ADD_FAILURE() << "probe " << k << " at " << probes[k].lat << "," << probes[k].lng << ": " << std::hex
                          << seen[k] << " wanted " << probes[k].color;
      }
    }
    // The tiles asked for the version set.
    bool versionSeen = false;
    for (const TRecordedRequest& r : server.Server().Requests())
      versionSeen = versionSeen || (r.Query.find("request=GetMap") != std::string::npos &&
                                    r.Query.find(std::string("version=") + version) != std::string::npos);
    EXPECT_TRUE(versionSeen);
    map->WMSLayers()->Delete(layer);
    server.Server().ClearRequests();
  }
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// The legend item carries the service's legend image, which arrives as a picture of the size the
// capabilities announce.
TEST_F(WMSLayerTest, TheLegendImageArrives) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  TLWNativeWMS* layer = AddAndRead(server.ServiceUrl(), "places");
  layer->setVisible(true);
  EXPECT_EQ(layer->LegendItem(), nullptr);  // legend off
  layer->setLegend(true);
  layer->setLegendPosition(lpBottomLeft);
  TTileServerInfo* item = layer->LegendItem();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->WMS_Legend());
  EXPECT_EQ(item->WMS_LegendPosition(), lpBottomLeft);
  // The map's overlay layout draws it.
  TLayoutMap* layout = map->OverlayScreen();
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->ItemCount(), 1);
  EXPECT_EQ(layout->Item(0)->TileServerInfo, item);
  // The picture comes from the address the capabilities give the layer's style.
  ASSERT_TRUE(WaitFor([&] { return item->WMS_GraphicLegend() != nullptr && !item->WMS_GraphicLegend()->IsEmpty(); }));
  const TLWWMSCapabilityLayer* places = layer->ReadCapabilities().Find("places");
  ASSERT_NE(places, nullptr);
  ASSERT_FALSE(places->Styles.empty());
  EXPECT_EQ(layer->LegendUrl(), places->Styles[0].LegendUrl);
  EXPECT_EQ(item->WMS_GraphicLegend()->Width(), places->Styles[0].LegendWidth);
  EXPECT_EQ(item->WMS_GraphicLegend()->Height(), places->Styles[0].LegendHeight);
  // Outside the extent the item goes.
  map->setCenter(-30, -100);
  layer->doOnMapEndMove(layer);
  EXPECT_EQ(layer->LegendItem(), nullptr);
  EXPECT_EQ(layout->ItemCount(), 0);
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// A service that answers its GetMap with an exception report instead of an image: the overlay
// says why it shows nothing and still follows the view.
TEST_F(WMSLayerTest, AnExceptionReportInsteadOfTheImageIsReported) {
  TestServer web;
  web.On("/wms", [](const TRecordedRequest&, TTestResponse& r) {
    r.ContentType = "application/vnd.ogc.se_xml";
    r.Body = "<?xml version='1.0'?><ServiceExceptionReport><ServiceException>Layer not defined"
             "</ServiceException></ServiceExceptionReport>";
  });
  TLWOverlayWMS overlay(map, web.Url("/wms"), "nothing", "broken");
  overlay.setVisible(true);
  ASSERT_NE(overlay.Marker(), nullptr);
  ASSERT_TRUE(Render([&] { return !overlay.Marker()->GraphicError().empty(); }));
  EXPECT_EQ(overlay.Marker()->Graphic(), nullptr);
  const std::string first = overlay.ImageUrl();
  map->setCenter(40, 20);
  overlay.doOnMapEndMove(&overlay);
  EXPECT_NE(overlay.ImageUrl(), first);
  EXPECT_TRUE(Render([&] { return web.RequestCount() >= 2; }));
}

}  // namespace
}  // namespace orvane::test
