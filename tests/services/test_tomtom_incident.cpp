// The TomTom traffic-incident layer over Chicago answers from the loopback server: the request of
// the view, the shapes of the answer styled by delay magnitude, the box cache and its lifetime,
// the refresh timer, the hover window's rows, switching the layer off while a load runs, the
// last view winning while the map moves, failed answers, and the map freed during a load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "layers/layer_fixture.h"
#include "services/ulwTomTom.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

constexpr const char* kPath = "/traffic/services/5/incidentDetails";

std::string IncidentFixture(const std::string& Name) { return ReadDataFile("tomtom/" + Name); }

class TomTomIncidentTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    server.On(kPath, [this](const TRecordedRequest&, TTestResponse& a) {
      // A held answer waits (at most 20 s) until the test lets it go.
      for (int i = 0; i < 4000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> g(lock);
      a.Status = status;
      a.ContentType = "application/json";
      a.Body = body;
    });
    saved = _TOMTOM_TRAFFIC_URL.get();
    _TOMTOM_TRAFFIC_URL = server.Url("");
    map = NewMap();
    map->setIdle(true);
    map->setZoomEffect(false);
    map->Loaded();
    map->setCenter(41.8765, -87.6315);
    map->SetZoom(15);
    host->Pump();
    map->setTomTomKey("tt-key");
    ASSERT_NE(map->TomTom(), nullptr);
    layer = map->TomTom()->Incident();
    ASSERT_NE(layer, nullptr);
  }
  void TearDown() override {
    hold = false;
    delete map;
    map = nullptr;
    _TOMTOM_TRAFFIC_URL = saved;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Body, int Status = 200) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    status = Status;
  }
  // Lets the layer settle: its request answered and the answer read into the group.
  void Settle() {
    Step(*map, 40);
    WaitFor([&] { return !layer->InLoad() && !layer->Group()->isLoading(); });
    Step(*map, 40);
  }
  void MoveTo(double Lat, double Lng) {
    map->setCenter(Lat, Lng);
    map->Notify(kMsgEndMove, map);
    Settle();
  }
  std::string Box() {
    double ne_lat = 0, ne_lng = 0, sw_lat = 0, sw_lng = 0;
    map->BoundingBoxTilesScreen(ne_lat, ne_lng, sw_lat, sw_lng);
    return DoubleToStrDigit(sw_lng, 5) + "," + DoubleToStrDigit(sw_lat, 5) + "," + DoubleToStrDigit(ne_lng, 5) + "," +
           DoubleToStrDigit(ne_lat, 5);
  }
  TLWShapeLine* LineOf(const std::string& Key, const std::string& Value) {
    TLWShapeLineList* lines = layer->Group()->Lines();
    for (int32_t i = 0; i < lines->Count(); ++i)
      if (lines->getShape(i)->getProperty(Key) == Value) return static_cast<TLWShapeLine*>(lines->getShape(i));
    return nullptr;
  }

  TestServer server;
  std::mutex lock;
  std::atomic<bool> hold{false};
  std::string body = IncidentFixture("incidents_chicago_pretty.json");
  int status = 200;
  std::string saved;
  TLWTomTomIncident* layer = nullptr;
};

TEST_F(TomTomIncidentTest, ShowsTheIncidentsOfTheViewStyledByMagnitude) {
  EXPECT_FALSE(layer->Layer());
  EXPECT_EQ(layer->GroupName(), "TOMTOM-INCIDENT");
  EXPECT_FALSE(layer->Group()->Visible());
  EXPECT_FALSE(layer->Group()->FSerialize);
  map->TomTom()->setLanguage("fr-FR");
  layer->setIncidentLayer(true);
  Settle();
  ASSERT_EQ(server.RequestCount(), 1u);
  const TRecordedRequest asked = server.Requests()[0];
  EXPECT_EQ(asked.Param("bbox"), Box());
  EXPECT_EQ(asked.Param("fields"),
            "{incidents{type,geometry{type,coordinates},properties{iconCategory,events{description,code},startTime,"
            "endTime,from,to,length,delay,magnitudeOfDelay,roadNumbers}}}");
  EXPECT_EQ(asked.Param("language"), "fr-FR");
  EXPECT_EQ(asked.Param("categoryFilter"), "0,1,2,3,4,5,6,7,8,9,10,11,14");
  EXPECT_EQ(asked.Param("timeValidityFilter"), "present");
  EXPECT_EQ(asked.Param("key"), "tt-key");
  EXPECT_EQ(layer->LastError(), "");

  EXPECT_TRUE(layer->Layer());
  EXPECT_TRUE(layer->Group()->Visible());
  ASSERT_EQ(layer->Group()->Lines()->Count(), 2);
  EXPECT_EQ(layer->Group()->Markers()->Count(), 1);
  // Styled by the sheet's rules of the group: the colour of each magnitude, the common border.
  map->ShapesGroup()->Styles()->UpdateStyles(true);
  Step(*map, 40);
  TLWShapeLine* jam = LineOf("magnitudeOfDelay", "3");
  TLWShapeLine* minor = LineOf("magnitudeOfDelay", "1");
  ASSERT_NE(jam, nullptr);
  ASSERT_NE(minor, nullptr);
  map->ShapesGroup()->Styles()->SetStyle(jam);
  map->ShapesGroup()->Styles()->SetStyle(minor);
  EXPECT_EQ(jam->Color(), 0xFFAB0000u);
  EXPECT_EQ(minor->Color(), 0xFFF58240u);
  EXPECT_EQ(jam->Weight(), 8);

  // The other layouts of the answer give the same kinds of shapes.
  Serve(IncidentFixture("incidents_chicago_compact_reordered.json"));
  MoveTo(41.8785, -87.6285);
  EXPECT_EQ(layer->Group()->Lines()->Count(), 3);
  TLWShapeLine* blocking = LineOf("magnitudeOfDelay", "4");
  ASSERT_NE(blocking, nullptr);
  map->ShapesGroup()->Styles()->SetStyle(blocking);
  EXPECT_EQ(blocking->Color(), 0xFF8B837Du);

  // A new style replaces the group's rules (the magnitude rules are gone with them).
  layer->setStyle("#TOMTOM-INCIDENT.line {color:#123456;weight:3}");
  map->ShapesGroup()->Styles()->SetStyle(blocking);
  EXPECT_EQ(blocking->Color(), 0xFF123456u);
  EXPECT_EQ(blocking->Weight(), 3);

  // Switched off: emptied and hidden.
  layer->setIncidentLayer(false);
  EXPECT_FALSE(layer->Layer());
  EXPECT_EQ(layer->Group()->Count(), 0);
  EXPECT_FALSE(layer->Group()->Visible());
}

// Panning back within the cache time shows the kept answer; after it, the box is asked again.
// With the view unchanged, the timer asks the service every cache time.
TEST_F(TomTomIncidentTest, KeepsAnswersByBoxAndRefreshesOnItsTimer) {
  layer->setIncidentLayer(true);
  Settle();
  ASSERT_EQ(server.RequestCount(), 1u);
  MoveTo(41.95, -87.70);
  ASSERT_EQ(server.RequestCount(), 2u);
  MoveTo(41.8765, -87.6315);
  EXPECT_EQ(server.RequestCount(), 2u) << "a box shown within 180 s is not asked again";
  EXPECT_EQ(layer->Group()->Lines()->Count(), 2);
  EXPECT_EQ(layer->RequestCount(), 2);

  // Past the lifetime (the refresh timer fires meanwhile: one more request for this view).
  clock->AdvanceMs(180001);
  Settle();
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_EQ(server.Requests().back().Param("bbox"), Box());
  MoveTo(41.95, -87.70);
  EXPECT_EQ(server.RequestCount(), 4u) << "a box older than the cache time is asked again";

  // The view unchanged: a request each cache time, none before; the timer asks the service even
  // though the answer it refreshes was stored a little after the period began.
  layer->setCacheTime(60000);
  Step(*map, 40);
  const size_t before = server.RequestCount();
  clock->AdvanceMs(30000);
  Settle();
  EXPECT_EQ(server.RequestCount(), before);
  for (size_t i = 1; i <= 2; ++i) {
    // Each answer takes half a second to come.
    hold = true;
    clock->AdvanceMs(i == 1 ? 29000 : 59000);
    EXPECT_TRUE(WaitFor([&] { return server.RequestCount() == before + i; })) << i;
    Step(*map, 500);
    hold = false;
    Settle();
  }
  // The kept answers stay bounded however many boxes are visited.
  for (int i = 0; i < 40; ++i) MoveTo(40.0 + i * 0.05, -87.0);
  EXPECT_LE(layer->CacheList().size(), static_cast<size_t>(TLWTomTomIncident::MaxCachedBoxes));
}

// Switching the layer off while its answer is on the way: off once the load has ended, with no
// shape of that answer left on the map.
TEST_F(TomTomIncidentTest, SwitchedOffDuringALoadGoesOffWhenItEnds) {
  hold = true;
  layer->setIncidentLayer(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
  ASSERT_TRUE(layer->InLoad());
  layer->setIncidentLayer(false);
  EXPECT_TRUE(layer->InLoad());
  hold = false;
  Settle();
  EXPECT_FALSE(layer->InLoad());
  EXPECT_FALSE(layer->Layer());
  EXPECT_EQ(layer->Group()->Count(), 0);
  EXPECT_FALSE(layer->Group()->Visible());
  // Off means off: moves ask nothing.
  MoveTo(41.95, -87.70);
  EXPECT_EQ(server.RequestCount(), 1u);

  // Off, then on again before the load ends: it stays on, with its shapes.
  hold = true;
  layer->setIncidentLayer(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 2; }));
  layer->setIncidentLayer(false);
  layer->setIncidentLayer(true);
  hold = false;
  Settle();
  EXPECT_TRUE(layer->Layer());
  EXPECT_EQ(layer->Group()->Lines()->Count(), 2);
  EXPECT_TRUE(layer->Group()->Visible());
}

// Moves every 10 ms while a request runs: one request at a time, and the last view is shown.
TEST_F(TomTomIncidentTest, TheLastViewWinsWhileTheMapMoves) {
  hold = true;
  layer->setIncidentLayer(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
  for (int i = 1; i <= 8; ++i) {
    map->setCenter(41.8765 + i * 0.01, -87.6315);
    map->Notify(kMsgEndMove, map);
    Step(*map, 10);
  }
  EXPECT_EQ(server.RequestCount(), 1u) << "moves while a request runs ask nothing yet";
  Serve(IncidentFixture("incidents_chicago_compact_reordered.json"));
  hold = false;
  Settle();
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() >= 2 && !layer->InLoad(); }));
  Settle();
  EXPECT_EQ(server.RequestCount(), 2u);  // the first view, then the last one
  EXPECT_EQ(server.Requests().back().Param("bbox"), Box());
  EXPECT_EQ(layer->Group()->Lines()->Count(), 3);
}

// Answers that fail leave the shapes and are not kept; the layer goes on.
TEST_F(TomTomIncidentTest, FailedAnswersKeepTheShapes) {
  layer->setIncidentLayer(true);
  Settle();
  ASSERT_EQ(layer->Group()->Lines()->Count(), 2);
  struct TCase {
    std::string Body;
    int Status;
    const char* Why;
  };
  const TCase cases[] = {
      {IncidentFixture("error_invalid_request.json"), 400, "HTTP status 400"},
      {"<h1>Developer Inactive</h1>", 403, "HTTP status 403"},
      {"{\"detailedError\":{\"code\":\"x\"}}", 200, "no incidents"},
      {"{\"incidents\":[{\"type\":\"Feature\",\"geom", 200, "no incidents"},
      {"", 200, "no incidents"},
  };
  double lat = 42.0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    Serve(c.Body, c.Status);
    const size_t asked = server.RequestCount();
    lat += 0.1;
    MoveTo(lat, -87.70);
    EXPECT_EQ(server.RequestCount(), asked + 1);
    EXPECT_NE(layer->LastError().find(c.Why), std::string::npos) << layer->LastError();
    EXPECT_EQ(layer->Group()->Lines()->Count(), 2);
    EXPECT_FALSE(layer->InLoad());
  }
  // A failed box was not kept: asked again once the service answers.
  Serve(IncidentFixture("incidents_empty.json"));
  const size_t asked = server.RequestCount();
  MoveTo(42.3, -87.70);  // the box whose answer held an error and no incidents
  EXPECT_EQ(server.RequestCount(), asked + 1);
  EXPECT_EQ(layer->LastError(), "");
  EXPECT_EQ(layer->Group()->Count(), 0);

  // A server that never answers: the request's deadline ends the load.
  const TServiceLimits limits = ServiceLimits(skPlaces);
  SetServiceLimits(skPlaces, {300, limits.MaxBodySize, 0, 0});
  hold = true;
  MoveTo(43.0, -87.70);
  SetServiceLimits(skPlaces, limits);
  hold = false;
  EXPECT_FALSE(layer->InLoad());
  EXPECT_NE(layer->LastError(), "");
}

// A view whose answer failed is asked again at the next settled move, also one that ends on the
// same view; a view whose answer came is not (until the refresh timer).
TEST_F(TomTomIncidentTest, AViewWhoseAnswerFailedIsAskedAgain) {
  layer->setIncidentLayer(true);
  Settle();
  ASSERT_EQ(server.RequestCount(), 1u);
  struct TCase {
    const char* Name;
    std::string Body;
    int Status;
  };
  const TCase cases[] = {
      {"an error status", "busy", 503},
      {"an HTML page", "<html><body>maintenance</body></html>", 200},
  };
  double lat = 41.9;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(c.Body, c.Status);
    lat += 0.1;
    MoveTo(lat, -87.70);
    const size_t failed = server.RequestCount();
    ASSERT_NE(layer->LastError(), "");
    EXPECT_FALSE(layer->InLoad()) << "the failed load ends without asking again by itself";
    Step(*map, 200);
    EXPECT_EQ(server.RequestCount(), failed);
    Serve(IncidentFixture("incidents_chicago_pretty.json"));
    MoveTo(lat, -87.70);  // the same view
    EXPECT_EQ(server.RequestCount(), failed + 1);
    EXPECT_EQ(server.Requests().back().Param("bbox"), Box());
    EXPECT_EQ(layer->LastError(), "");
    EXPECT_EQ(layer->Group()->Lines()->Count(), 2);
    MoveTo(lat, -87.70);
    EXPECT_EQ(server.RequestCount(), failed + 1) << "a view whose answer came is not asked again";
  }
}

// The hover window: its rows from the incident's values, the title by category, the break and
// tab settings; the hovered line swaps its colours until the mouse leaves.
TEST_F(TomTomIncidentTest, TheHoverWindowShowsTheIncidentsRows) {
  layer->setIncidentLayer(true);
  Settle();
  TLWShapeLine* jam = LineOf("iconCategory", "6");
  TLWShapeLine* vehicle = LineOf("iconCategory", "14");
  ASSERT_NE(jam, nullptr);
  ASSERT_NE(vehicle, nullptr);

  layer->doMouseOver(jam);
  TLWShapeInfoWindow* window = layer->InfoWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(window->content(),
            "<h2><center>Jam</center></h2><br>"
            "<br=7>Delay<tab=40>: <b>8mn </b><br>"
            "<br=7>Length<tab=40>: <b>250m</b><br>"
            "<br=7>From<tab=40>: Michigan Ave<br>"
            "<br=7>To<tab=40>: State St");
  EXPECT_EQ(window->getProperty("delay"), "480");
  EXPECT_EQ(window->getProperty("iconCategory"), "6");
  EXPECT_FALSE(window->CloseButton());
  EXPECT_EQ(window->getWidth(), 240);
  EXPECT_NE(dynamic_cast<TLWAnimationShapeColor*>(jam->Animation()), nullptr);

  layer->doMouseOut(jam);
  EXPECT_FALSE(window->Visible());
  EXPECT_EQ(window->content(), "");
  EXPECT_EQ(jam->Animation(), nullptr);

  struct TCase {
    int32_t Break, Tab;
    const char* Start;  // the window's text begins so
  };
  for (const TCase& c : {TCase{7, 40, "<br=7>Delay<tab=40>: <b>1mn 35s </b><br><br=7>Length<tab=40>: <b>161m</b>"},
                         TCase{-1, -1, "Delay<tab=0>: <b>1mn 35s </b><br>Length<tab=0>: <b>161m</b><br>From"},
                         TCase{0, 12, "<br=0>Delay<tab=12>: "}}) {
    SCOPED_TRACE(c.Start);
    layer->setBreak(c.Break);
    layer->setTab(c.Tab);
    // Category 14 is beyond the labels: no title.
    EXPECT_EQ(layer->WindowContent(vehicle).rfind(c.Start, 0), 0u) << layer->WindowContent(vehicle);
  }
  // Category 0 has no title, and missing values read as nothing.
  Serve(IncidentFixture("incidents_chicago_compact_reordered.json"));
  layer->setBreak(-1);
  MoveTo(41.8785, -87.6285);
  TLWShapeLine* unknown = LineOf("iconCategory", "0");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(layer->WindowContent(unknown), "Delay<tab=12>: <b></b><br>Length<tab=12>: <b>0m</b><br>From<tab=12>: <br>To<tab=12>: ");

  // Without the window setting only the colours swap; clicks reach OnClick with the shape.
  layer->setShowInfoWindow(false);
  TLWShape* clicked = nullptr;
  layer->OnClick = [&](TObject*, TLWShape* Shape) { clicked = Shape; };
  layer->doMouseOver(unknown);
  EXPECT_EQ(layer->InfoWindow(), nullptr);
  layer->doOnClick(unknown);
  EXPECT_EQ(clicked, unknown);
}

TEST_F(TomTomIncidentTest, TheMapFreedDuringALoadIsSafe) {
  hold = true;
  layer->setIncidentLayer(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
  delete map;
  map = nullptr;
  hold = false;
  Dispatcher().pumpUntil([] { return false; }, 300);
  SUCCEED();
}

}  // namespace
}  // namespace orvane::test
