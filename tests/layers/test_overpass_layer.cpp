// The live Overpass layer over Monaco answers from the loopback interpreter: one request per
// settled view (moving back to a view asked before is answered from the box cache), the shapes
// of the answer in the group "OVERPASS-LAYER" with the OpenStreetMap sheet, the answer forms of
// real servers, the last view winning while the map moves during a request, failed answers that
// keep the shapes, and the map freed while a request runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_overpass.h"
#include "osm/ulwOSM.h"
#include "services/ulwOverPass.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string Fixture(const std::string& Name) { return ReadDataFile("overpass/" + Name); }

class OverPassLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    server.On("/api/interpreter", [this](const TRecordedRequest&, TTestResponse& a) {
      // A held answer waits (at most 20 s) until the test lets it go.
      for (int i = 0; i < 4000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/osm3s+xml";
      a.Body = body;
      a.DelayMs = delay;
    });
    OpenMap(43.7315, 7.4215, 16);
    map->OverPassApi()->setUrl(server.Url("/api/interpreter"));
    layer = map->OverPassApi()->Layer();
    ASSERT_NE(layer, nullptr);
    layer->OnEndQuery = [this](TObject*) { ++ended; };
  }
  void TearDown() override {
    hold = false;
    delete map;
    map = nullptr;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Body, int Delay = 0) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    delay = Delay;
  }
  int32_t Shapes() const {
    return layer->Group()->Polygones()->Count() + layer->Group()->Lines()->Count() + layer->Group()->Markers()->Count() +
           layer->Group()->Pois()->Count();
  }
  // Moves the view and lets the layer settle (its request answered and its shapes loaded).
  void MoveTo(double Lat, double Lng) {
    map->setCenter(Lat, Lng);
    Settle();
  }
  void Settle() {
    Step(*map, 40);
    host->Pump();
    // The answer handed to the map's OpenStreetMap loader, read and turned into shapes.
    WaitFor([&] {
      return !layer->InLoad() && !layer->Group()->isLoading() && map->ShapesGroup()->OSMFile()->isReadyToLoad();
    });
    map->ShapesGroup()->OSMFile()->WaitForShapes(5000);
    Step(*map, 120);
    host->Pump();
  }

  TestServer server;
  std::mutex lock;
  std::atomic<bool> hold{false};
  std::string body = Fixture("buildings_geom.osm");
  int delay = 0;
  TLWOverPassApiLayer* layer = nullptr;
  int32_t ended = 0;
};

TEST_F(OverPassLayerTest, OneRequestPerSettledViewAndTheShapesOfItsAnswer) {
  layer->setQuery("way[building]");
  EXPECT_EQ(layer->Query(), "way[building];out geom qt;");
  layer->setVisible(true);
  Settle();
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(layer->RequestCount(), 1);
  EXPECT_EQ(layer->Group()->Name(), "OVERPASS-LAYER");
  EXPECT_EQ(layer->Group()->Polygones()->Count(), 33);  // every building of the answer
  EXPECT_EQ(layer->LastError(), "");
  double ne_lat = 0, ne_lng = 0, sw_lat = 0, sw_lng = 0;
  map->BoundingBoxTilesScreen(ne_lat, ne_lng, sw_lat, sw_lng);
  const std::string box = DoubleToStrDigit(sw_lat, 5) + "," + DoubleToStrDigit(sw_lng, 5) + "," +
                          DoubleToStrDigit(ne_lat, 5) + "," + DoubleToStrDigit(ne_lng, 5);
  EXPECT_EQ(server.Requests()[0].Param("data"), "[timeout:60][bbox:" + box + "];way[building];out geom qt;");

  // The same query again, a query that already has its output, and a move within the same tiles
  // ask nothing.
  layer->setQuery("way[building];out geom qt;");
  layer->setQuery("way[building];out geom qt;");
  EXPECT_EQ(layer->Query(), "way[building];out geom qt;");
  Settle();
  const size_t asked = server.RequestCount();
  map->Notify(kMsgEndMove, map);
  Settle();
  EXPECT_EQ(server.RequestCount(), asked);

  // Away and back: the way back is answered from the box cache.
  MoveTo(43.75, 7.44);
  EXPECT_EQ(server.RequestCount(), asked + 1);
  MoveTo(43.7315, 7.4215);
  EXPECT_EQ(server.RequestCount(), asked + 1);
  EXPECT_EQ(layer->Group()->Polygones()->Count(), 33);

  // Switched off, the group is emptied and hidden.
  layer->setVisible(false);
  EXPECT_EQ(Shapes(), 0);
  EXPECT_FALSE(layer->Group()->Visible());
}

// The answer forms of real servers give the same elements.
TEST_F(OverPassLayerTest, AnswersOfEveryFormBecomeShapes) {
  struct TCase {
    const char* File;
    int32_t Polygons, Markers;
  };
  layer->setVisible(true);
  int32_t n = 0;
  for (const TCase& c : {TCase{"buildings_geom.osm", 33, 0}, TCase{"buildings_body.osm", 33, 0}}) {
    SCOPED_TRACE(c.File);
    Serve(Fixture(c.File));
    layer->setQuery("way[building](" + std::to_string(++n) + ")");
    Settle();
    EXPECT_EQ(layer->LastError(), "");
    EXPECT_EQ(layer->Group()->Polygones()->Count(), c.Polygons);
  }
  Serve(Fixture("cafes_meta.osm"));
  layer->setQuery("node[amenity=cafe]");
  Settle();
  EXPECT_EQ(layer->LastError(), "");
  EXPECT_GT(Shapes(), 20);
}

// Moves while a request runs: one request at a time, and the last view's is the one shown.
TEST_F(OverPassLayerTest, TheLastViewWinsWhileTheMapMoves) {
  // The first view's answer is held until the map has moved five times.
  hold = true;
  layer->setQuery("way[building]");
  layer->setVisible(true);
  for (int i = 1; i <= 5; ++i) {
    map->setCenter(43.7315 + i * 0.01, 7.4215);
    Step(*map, 40);
    host->Pump();
  }
  EXPECT_LE(server.RequestCount(), 1u) << "moves while a request runs ask nothing yet";
  hold = false;
  Settle();
  WaitFor([&] { return server.RequestCount() >= 2; });
  Settle();
  EXPECT_EQ(server.RequestCount(), 2u);  // the first view, then the last one
  double ne_lat = 0, ne_lng = 0, sw_lat = 0, sw_lng = 0;
  map->BoundingBoxTilesScreen(ne_lat, ne_lng, sw_lat, sw_lng);
  EXPECT_NE(server.Requests().back().Param("data").find("[bbox:" + DoubleToStrDigit(sw_lat, 5) + ","),
            std::string::npos);
  EXPECT_EQ(layer->Group()->Polygones()->Count(), 33);
}

// A failed answer keeps the shapes, says why, and the next move asks again.
TEST_F(OverPassLayerTest, AFailedAnswerKeepsTheShapes) {
  layer->setQuery("way[building]");
  layer->setVisible(true);
  Settle();
  ASSERT_EQ(layer->Group()->Polygones()->Count(), 33);
  std::string seen = "<none>";
  layer->OnData = [&](const std::string& Xml) { seen = Xml; };
  Serve(Fixture("remark_runtime_error.osm"));
  MoveTo(43.76, 7.45);
  EXPECT_NE(layer->LastError().find("runtime error"), std::string::npos) << layer->LastError();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(layer->Group()->Polygones()->Count(), 33);
  Serve(Fixture("buildings_geom.osm"));
  const size_t asked = server.RequestCount();
  map->setCenter(43.7601, 7.4501);
  map->Notify(kMsgEndMove, map);
  Settle();
  EXPECT_EQ(server.RequestCount(), asked + 1);
  EXPECT_EQ(layer->LastError(), "");
}

TEST_F(OverPassLayerTest, TheMapFreedWhileARequestRunsIsSafe) {
  Serve(Fixture("buildings_geom.osm"), 400);
  layer->setQuery("way[building]");
  layer->setVisible(true);
  WaitFor([&] { return server.RequestCount() == 1; });
  delete map;
  map = nullptr;
  Dispatcher().pumpUntil([] { return false; }, 500);
  SUCCEED();
}

}  // namespace
}  // namespace orvane::test
