// Air quality of a map: the colours and levels at the band edges, the overlay styles, the feed
// and stations readers on published answers in several layouts, and the layer on a real map
// against a loopback service (the stations of the view as markers, the last view winning while
// the map moves, the feeds, failures, and the map freed while a request runs).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "services/ulwAirQuality.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwThreadGraphics_rest.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane::test {
namespace {

std::string Fixture(const std::string& Name) { return ReadDataFile("airquality/" + Name); }

constexpr TAirQualityPalette P = TLWAirQuality::DefaultPalette;

// Band edges: the colour and level of each value, halves rounded up.
TEST(AirQualityColours, BandEdgesFollowOneRoundingRule) {
  struct TCase {
    double Value;
    TAirQualityLevel Level;
    TAlphaColor Colour;
  };
  const std::vector<TCase> cases = {
      {0, aqlGood, P[0]},
      {-0.4, aqlGood, P[0]},
      {25, aqlGood, DegradeColor(P[0], P[1], 0.5)},
      {50, aqlGood, P[1]},
      {50.49, aqlGood, P[1]},  // a blend never goes past the next colour
      {50.5, aqlModerate, DegradeColor(P[1], P[2], 0.01)},
      {51, aqlModerate, DegradeColor(P[1], P[2], 0.02)},
      {75, aqlModerate, DegradeColor(P[1], P[2], 0.5)},
      {100.5, aqlUnhealthySensitive, DegradeColor(P[2], P[3], 0.01)},
      {150.5, aqlUnhealthy, DegradeColor(P[3], P[4], 0.01)},
      {200.5, aqlVeryUnhealthy, DegradeColor(P[4], P[5], 0.005)},
      {250, aqlVeryUnhealthy, DegradeColor(P[4], P[5], 0.5)},
      {300.49, aqlVeryUnhealthy, P[5]},
      {300.5, aqlHazardous, P[5]},
      {500, aqlHazardous, P[5]},
      {-1, aqlHazardous, P[5]},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(AirQualityLevel(c.Value), c.Level);
    EXPECT_EQ(AirQualityColor(c.Value, P), c.Colour);
  }
}

TEST(AirQualityColours, OverlayStyleOfEachIndex) {
  const std::vector<std::pair<TAirQualityIndex, std::string>> cases = {
      {usepa_aqi, "usepa-aqi"}, {usepa_pm25, "usepa-pm25"}, {usepa_10, "usepa-10"}, {usepa_o3, "usepa-o3"},
      {usepa_no2, "usepa-no2"}, {usepa_so2, "usepa-so2"},   {usepa_co, "usepa-co"},  {asean_pm10, "usepa-pm10"}};
  for (const auto& [index, style] : cases) EXPECT_EQ(AirQualityStyle(index), style);
}

// The feed reader on the documentation's example (pretty, blank lines, no "iso") and on a
// compact answer with every object's members in another order.
TEST(AirQualityFeeds, CityFeedsReadByMemberName) {
  TAirQualityCity shanghai;
  ASSERT_TRUE(JsonToAQCity(Fixture("feed_shanghai.json"), shanghai, P));
  EXPECT_EQ(shanghai.Name, "Shanghai (上海)");
  EXPECT_DOUBLE_EQ(shanghai.latitude, 31.2047372);
  EXPECT_DOUBLE_EQ(shanghai.longitude, 121.4489017);
  EXPECT_EQ(shanghai.DominantPollutant.Name, "pm25");
  EXPECT_DOUBLE_EQ(shanghai.DominantPollutant.value, 68);
  EXPECT_EQ(shanghai.IsoTime, "");
  EXPECT_NEAR(shanghai.Time, UnixToDateTime(1574870400), 1e-9);
  EXPECT_EQ(shanghai.level, aqlModerate);
  EXPECT_EQ(shanghai.LevelColor, AirQualityColor(68, P));
  std::vector<std::string> pollutants, weather;
  for (const auto& i : shanghai.Pollutants) pollutants.push_back(i.Name + "=" + DoubleToStr(i.value));
  for (const auto& i : shanghai.Weather) weather.push_back(i.Name + "=" + DoubleToStr(i.value));
  EXPECT_EQ(pollutants, (std::vector<std::string>{"co=4.6", "no2=17.9", "o3=23.6", "pm10=21", "pm25=68", "so2=2.6"}));
  EXPECT_EQ(weather, (std::vector<std::string>{"Humidity=89.3", "Pressure=1024.2", "Temperature=9.7", "Wing=0.6"}));

  TAirQualityCity beijing;
  ASSERT_TRUE(JsonToAQCity(Fixture("feed_beijing_compact.json"), beijing, P));
  EXPECT_EQ(beijing.Name, "Beijing (北京)");
  EXPECT_DOUBLE_EQ(beijing.latitude, 39.954592);
  EXPECT_DOUBLE_EQ(beijing.longitude, 116.468117);
  EXPECT_DOUBLE_EQ(beijing.DominantPollutant.value, 151);
  EXPECT_EQ(beijing.IsoTime, "2024-03-15T00:00:00+08:00");
  EXPECT_EQ(beijing.level, aqlUnhealthy);
  EXPECT_EQ(beijing.Pollutants.size(), 6u);
  EXPECT_EQ(beijing.Weather.size(), 4u);
  EXPECT_GT(beijing.Time, 0);

  // A time stamp beyond any date (it overflowed the conversion to whole seconds) is no time; the
  // rest of the feed is read.
  std::string farOff = Fixture("feed_beijing_compact.json");
  const std::string stamp = "\"v\":1710460800";
  farOff.replace(farOff.find(stamp), stamp.size(), "\"v\":1e119");
  TAirQualityCity future;
  ASSERT_TRUE(JsonToAQCity(farOff, future, P));
  EXPECT_EQ(future.Time, 0);
  EXPECT_DOUBLE_EQ(future.DominantPollutant.value, 151);

  // An error answer, and answers that are no feed.
  for (const std::string& bad : {Fixture("feed_unknown.json"), std::string("<html>busy</html>"), std::string(),
                                 Fixture("feed_shanghai.json").substr(0, 400)}) {
    TAirQualityCity c;
    EXPECT_FALSE(JsonToAQCity(bad, c, P));
    EXPECT_EQ(c.latitude, -77);
    EXPECT_EQ(c.Name, "");
  }
}

TEST(AirQualityFeeds, StationsReadAlikeInEveryLayout) {
  std::vector<TAirQualityStation> compact, pretty;
  ASSERT_TRUE(AirQualityStations(Fixture("map_bounds.json"), compact));
  ASSERT_TRUE(AirQualityStations(Fixture("map_bounds_pretty.json"), pretty));
  ASSERT_EQ(compact.size(), 10u);
  ASSERT_EQ(pretty.size(), compact.size());
  for (size_t i = 0; i < compact.size(); ++i) {
    EXPECT_EQ(compact[i].Lat, pretty[i].Lat);
    EXPECT_EQ(compact[i].Lng, pretty[i].Lng);
    EXPECT_EQ(compact[i].Aqi, pretty[i].Aqi);
    EXPECT_EQ(compact[i].Name, pretty[i].Name);
  }
  EXPECT_DOUBLE_EQ(compact[0].Lat, 38.1092365);
  EXPECT_DOUBLE_EQ(compact[0].Lng, 127.9894679);
  EXPECT_EQ(compact[0].Aqi, 97);
  EXPECT_EQ(compact[0].Name, "Yanggu-eup, Gangwon, South Korea");
  EXPECT_EQ(compact[2].Aqi, 0);  // "-"
  // Stations without a position are left out; an error answer is refused with its reason.
  ASSERT_TRUE(AirQualityStations(R"({"status":"ok","data":[{"aqi":"5","station":{"name":"x"}},{"lat":1,"lon":2}]})", compact));
  ASSERT_EQ(compact.size(), 1u);
  EXPECT_EQ(compact[0].Aqi, 0);
  std::string error;
  EXPECT_FALSE(AirQualityStations(R"({"status":"error","data":"Invalid key"})", compact, &error));
  EXPECT_NE(error.find("Invalid key"), std::string::npos);
  EXPECT_TRUE(compact.empty());
  EXPECT_TRUE(AirQualityStations(R"({"status":"ok","data":[]})", compact));
  EXPECT_TRUE(compact.empty());
}

class AirQualityTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved = _AIRQUALITY_API_URL.get();
    _AIRQUALITY_API_URL = server.Url("");
    server.OnPrefix("/", [this](const TRecordedRequest& r, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/json";
      a.Status = status;
      a.Body = r.Path.rfind("/feed/", 0) == 0 ? feed : stations;
      a.DelayMs = delay;
    });
    map = NewMap();
    map->setIdle(true);
    map->setZoomEffect(false);
    map->Loaded();
    map->setCenter(30, 100);
    map->SetZoom(5);
    host->Pump();
    map->setAqicnKey("k3y");
    aq = map->AirQuality();
    ASSERT_NE(aq, nullptr);
  }
  void TearDown() override {
    delete map;
    map = nullptr;
    _AIRQUALITY_API_URL = saved;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Stations, int Delay = 0, int Status = 200) {
    std::lock_guard<std::mutex> g(lock);
    stations = Stations;
    delay = Delay;
    status = Status;
  }
  std::vector<TRecordedRequest> BoundsRequests() const {
    std::vector<TRecordedRequest> out;
    for (const TRecordedRequest& r : server.Requests())
      if (r.Path == "/v2/map/bounds") out.push_back(r);
    return out;
  }
  std::string ViewBox() {
    double ne1 = 0, ne2 = 0, sw1 = 0, sw2 = 0;
    map->BoundingBoxTilesScreen(ne1, ne2, sw1, sw2);
    return DoubleToStr(ne1) + "," + DoubleToStr(ne2) + "," + DoubleToStr(sw1) + "," + DoubleToStr(sw2);
  }
  TLWShapeMarker* Marker(int32_t i) const {
    return dynamic_cast<TLWShapeMarker*>(aq->Shapes()->Markers()->getShape(i));
  }

  TestServer server;
  std::mutex lock;
  std::string stations = Fixture("map_bounds.json"), feed = Fixture("feed_shanghai.json"), saved;
  int delay = 0, status = 200;
  TLWAirQuality* aq = nullptr;
};

TEST_F(AirQualityTest, ShowsTheStationsOfTheViewColouredByTheirIndex) {
  aq->setShowLayer(true);
  ASSERT_TRUE(WaitFor([&] { return aq->PendingRequests() == 0 && aq->Shapes()->Markers()->Count() > 0; }));
  const auto requests = BoundsRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("latlng"), ViewBox());
  EXPECT_EQ(requests[0].Param("networks"), "official");
  EXPECT_EQ(requests[0].Param("token"), "k3y");
  // The overlay with the index's style and the key.
  ASSERT_NE(aq->Overlay(), nullptr);
  EXPECT_EQ(aq->Overlay()->TileServer(), tsAqicn);
  EXPECT_EQ(aq->Overlay()->MapStyle(), "usepa-aqi");
  EXPECT_EQ(aq->Overlay()->MapServer()->AqicnKey(), "k3y");

  std::vector<TAirQualityStation> expected;
  ASSERT_TRUE(AirQualityStations(Fixture("map_bounds.json"), expected));
  ASSERT_EQ(aq->Shapes()->Markers()->Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < static_cast<int32_t>(expected.size()); ++i) {
    TLWShapeMarker* m = Marker(i);
    ASSERT_NE(m, nullptr);
    SCOPED_TRACE(expected[i].Name);
    EXPECT_DOUBLE_EQ(m->Latitude(), expected[i].Lat);
    EXPECT_DOUBLE_EQ(m->Longitude(), expected[i].Lng);
    EXPECT_EQ(m->Color(), AirQualityColor(expected[i].Aqi, P));
    EXPECT_EQ(m->HoverColor(), GetHighlightColorBy(AirQualityColor(expected[i].Aqi, P), 16));
    EXPECT_EQ(m->StyleIcon(), siFlat);
    EXPECT_EQ(m->OriginalWidth(), 24);
    EXPECT_EQ(m->Hint(), expected[i].Name + "\r\n<b>" + DoubleToStr(expected[i].Aqi) + "</b>");
  }
  // 50 and 51 on both sides of the first edge, "-" as 0, 500 hazardous.
  EXPECT_EQ(Marker(3)->Color(), P[1]);
  EXPECT_EQ(Marker(4)->Color(), DegradeColor(P[1], P[2], 0.02));
  EXPECT_EQ(Marker(2)->Color(), P[0]);
  EXPECT_EQ(Marker(8)->Color(), P[5]);

  // Another index restyles the overlay; hiding clears the group and removes the overlay.
  aq->setLayerIndex(asean_pm10);
  ASSERT_NE(aq->Overlay(), nullptr);
  EXPECT_EQ(aq->Overlay()->MapStyle(), "usepa-pm10");
  ASSERT_TRUE(WaitFor([&] { return aq->PendingRequests() == 0; }));
  aq->setShowLayer(false);
  EXPECT_EQ(aq->Overlay(), nullptr);
  EXPECT_EQ(map->OverlayTiles().Count(), 0);
  EXPECT_EQ(aq->Shapes()->Markers()->Count(), 0);
}

// Moves while a request runs are not lost: once the answer is handled the last view is asked
// for, one request at a time.
TEST_F(AirQualityTest, TheLastViewWinsWhileTheMapMoves) {
  Serve(Fixture("map_bounds.json"), 200);
  aq->setShowLayer(true);
  for (int i = 1; i <= 12; ++i) {
    map->setCenter(30 + i, 100 + i);
    map->SetZoom(i % 2 == 0 ? 6 : 5);
    Step(*map, 10);
  }
  const std::string last = ViewBox();
  ASSERT_TRUE(WaitFor([&] {
    const auto r = BoundsRequests();
    return !r.empty() && r.back().Param("latlng") == last && aq->PendingRequests() == 0;
  }));
  EXPECT_LE(BoundsRequests().size(), 4u);
  EXPECT_EQ(aq->Shapes()->Markers()->Count(), 10);
  EXPECT_EQ(aq->Shapes()->UpdateCount(), 0);
}

TEST_F(AirQualityTest, FailedStationAnswersLeaveTheGroupEmpty) {
  aq->setShowLayer(true);
  ASSERT_TRUE(WaitFor([&] { return aq->Shapes()->Markers()->Count() == 10 && aq->PendingRequests() == 0; }));
  struct TCase {
    const char* Name;
    std::string Body;
    int Status;
  };
  const std::vector<TCase> cases = {
      {"error status", "busy", 503},
      {"status error", R"({"status":"error","data":"Invalid key"})", 200},
      {"cut short", Fixture("map_bounds.json").substr(0, 300), 200},
      {"empty", "", 200},
      {"ten megabytes of no JSON", std::string(10u << 20, 'x'), 200},
  };
  // Moves of 30 degrees: each view covers other tiles.
  double lng = -170;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(Fixture("map_bounds.json"));
    map->setCenter(30, lng += 30);
    Step(*map, 20);
    ASSERT_TRUE(WaitFor([&] { return aq->Shapes()->Markers()->Count() == 10 && aq->PendingRequests() == 0; }));
    Serve(c.Body, 0, c.Status);
    const size_t before = BoundsRequests().size();
    map->setCenter(30, lng += 30);
    Step(*map, 20);
    ASSERT_TRUE(WaitFor([&] { return BoundsRequests().size() > before && aq->PendingRequests() == 0; }));
    EXPECT_EQ(aq->Shapes()->Markers()->Count(), 0);
    EXPECT_NE(aq->LastError(), "");
    EXPECT_EQ(aq->Shapes()->UpdateCount(), 0);
  }
}

// A stations feed, of a box or of the layer's view, whose answer does not come says why as the
// transport does (cut short, redirected without end, too slow, endless, too large), and an
// answer with HTTP 200 that is no stations answer (an HTML page, JSON of another shape) says
// what it lacks; OnJson gets the empty text.
TEST_F(AirQualityTest, AFailedStationsFeedSaysWhy) {
  TestServer faults;
  ApplyServiceLimits(map->ThreadRest()->Http().Client(), kTightServiceLimits);
  std::vector<std::string> texts;
  aq->OnJson = [&](TObject*, const std::string&, const std::string& Text) { texts.push_back(Text); };
  struct TCase {
    std::string Url;  // the service's endpoint
    std::string Reason;
  };
  std::vector<TCase> cases;
  for (const TServiceFault& f : kServiceFaults)
    cases.push_back({faults.Url(f.Path), "air quality: no answer from 127.0.0.1:" + std::to_string(faults.Port()) + ": "});
  faults.On("/html/v2/map/bounds", [](const TRecordedRequest&, TTestResponse& a) {
    a.ContentType = "text/html";
    a.Body = "<html><body>Service down for maintenance</body></html>";
  });
  faults.On("/other/v2/map/bounds", [](const TRecordedRequest&, TTestResponse& a) {
    a.ContentType = "application/json";
    a.Body = R"({"status":"ok","data":{"message":"no stations here"}})";
  });
  cases.push_back({faults.Url("/html"), "air quality: the answer is no JSON object"});
  cases.push_back({faults.Url("/other"), "air quality: the answer holds no station list"});
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    const std::string fault = i < std::size(kServiceFaults) ? kServiceFaults[i].Reason : "";
    SCOPED_TRACE(c.Url);
    aq->setUrl(c.Url);
    texts.clear();
    aq->getJSON(1, 2, 3, 4);
    ASSERT_TRUE(WaitFor([&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], "");
    EXPECT_NE(aq->LastError().find(c.Reason), std::string::npos) << aq->LastError();
    EXPECT_NE(aq->LastError().find(fault), std::string::npos) << aq->LastError();
    // The layer's view.
    aq->setShowLayer(true);
    ASSERT_TRUE(WaitFor([&] { return aq->PendingRequests() == 0; }));
    EXPECT_EQ(aq->Shapes()->Markers()->Count(), 0);
    EXPECT_NE(aq->LastError().find(c.Reason), std::string::npos) << aq->LastError();
    EXPECT_NE(aq->LastError().find(fault), std::string::npos) << aq->LastError();
    aq->setShowLayer(false);
  }
}

TEST_F(AirQualityTest, FeedsReachTheirEvents) {
  std::vector<std::pair<std::string, std::string>> json;
  aq->OnJson = [&](TObject* Sender, const std::string& Query, const std::string& Text) {
    EXPECT_EQ(Sender, static_cast<TObject*>(map));
    json.emplace_back(Query, Text);
  };
  int requests = 0;
  aq->OnRequest = [&](TObject*) { ++requests; };
  aq->getJSON(31.2047372, 121.4489017);
  ASSERT_TRUE(WaitFor([&] { return json.size() == 1; }));
  EXPECT_EQ(json[0].first, "31.2047372;121.4489017");
  EXPECT_EQ(json[0].second, Fixture("feed_shanghai.json"));
  EXPECT_EQ(aq->city().Name, "Shanghai (上海)");
  const TRecordedRequest r = server.Requests().back();
  EXPECT_EQ(r.Path, "/feed/geo:31.2047372;121.4489017/");
  EXPECT_EQ(r.Param("token"), "k3y");

  aq->getJSON(1, 2, 3, 4);
  ASSERT_TRUE(WaitFor([&] { return json.size() == 2; }));
  EXPECT_EQ(json[1].first, "1,2,3,4");
  EXPECT_EQ(server.Requests().back().Param("latlng"), "1,2,3,4");
  EXPECT_EQ(requests, 2);

  // A failed feed gives the empty text.
  {
    std::lock_guard<std::mutex> g(lock);
    status = 500;
  }
  aq->getJSON("shanghai");
  ASSERT_TRUE(WaitFor([&] { return json.size() == 3; }));
  EXPECT_EQ(json[2].first, "shanghai");
  EXPECT_EQ(json[2].second, "");
  EXPECT_FALSE(aq->city().Ok);
}

// A host points a map's client at a server of its own: the feeds and stations are asked there;
// an empty address gives the client the package's endpoint back.
TEST_F(AirQualityTest, TheServiceAddressCanBeSetOnAClientThatExists) {
  TestServer own;
  own.OnPrefix("/", [&](const TRecordedRequest& r, TTestResponse& a) {
    a.ContentType = "application/json";
    a.Body = r.Path.rfind("/feed/", 0) == 0 ? Fixture("feed_shanghai.json") : Fixture("map_bounds.json");
  });
  int answers = 0;
  aq->OnJson = [&](TObject*, const std::string&, const std::string&) { ++answers; };
  aq->setUrl(own.Url("/"));
  EXPECT_EQ(aq->Url(), own.Url(""));
  EXPECT_EQ(aq->UrlFeedGeo(), own.Url("/feed/geo:"));
  EXPECT_EQ(aq->UrlMapBounds(), own.Url("/v2/map/bounds?latlng="));
  aq->getJSON(31.2047372, 121.4489017);
  aq->getJSON(1, 2, 3, 4);
  ASSERT_TRUE(WaitFor([&] { return answers == 2; }));
  ASSERT_EQ(own.RequestCount(), 2u);
  EXPECT_EQ(own.Requests()[0].Path, "/feed/geo:31.2047372;121.4489017/");
  EXPECT_EQ(own.Requests()[1].Param("latlng"), "1,2,3,4");
  EXPECT_EQ(server.RequestCount(), 0u);
  aq->setUrl("");
  EXPECT_EQ(aq->Url(), _AIRQUALITY_API_URL.get());
  aq->getJSON(31.2047372, 121.4489017);
  ASSERT_TRUE(WaitFor([&] { return answers == 3; }));
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(own.RequestCount(), 2u);
}

// A click on a station asks for its feed and hands it to OnClick; a station whose feed is not
// "ok" goes to OnJson instead.
TEST_F(AirQualityTest, StationClicksAskForTheirFeed) {
  aq->setShowLayer(true);
  ASSERT_TRUE(WaitFor([&] { return aq->Shapes()->Markers()->Count() == 10 && aq->PendingRequests() == 0; }));
  std::vector<TAirQualityCity> clicked;
  std::vector<std::string> json;
  aq->OnClick = [&](const TAirQualityCity& c) { clicked.push_back(c); };
  aq->OnJson = [&](TObject*, const std::string& Query, const std::string&) { json.push_back(Query); };
  TLWShapeMarker* m = Marker(0);
  m->OnShapeClick(m, m);
  ASSERT_TRUE(WaitFor([&] { return clicked.size() == 1; }));
  EXPECT_EQ(clicked[0].Name, "Shanghai (上海)");
  EXPECT_EQ(server.Requests().back().Path, "/feed/geo:" + DoubleToStr(m->Latitude()) + ";" + DoubleToStr(m->Longitude()) + "/");
  {
    std::lock_guard<std::mutex> g(lock);
    feed = Fixture("feed_unknown.json");
  }
  TLWShapeMarker* other = Marker(1);
  other->OnShapeClick(other, other);
  ASSERT_TRUE(WaitFor([&] { return json.size() == 1; }));
  EXPECT_EQ(clicked.size(), 1u);
  // Hovering without a handler asks for nothing.
  const size_t before = server.RequestCount();
  other->OnShapeMouseOver(other, other);
  Step(*map, 50);
  EXPECT_EQ(server.RequestCount(), before);
}

TEST_F(AirQualityTest, TheMapFreedWhileARequestRuns) {
  Serve(Fixture("map_bounds.json"), 2000);
  aq->setShowLayer(true);
  aq->getJSON(1.0, 2.0);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() >= 2; }));
  const auto start = std::chrono::steady_clock::now();
  delete map;
  map = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace orvane::test
