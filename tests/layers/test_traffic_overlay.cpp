// The map's traffic overlay: switched on, the end of each move asks the geocoding front for the
// incidents of the view (at most one search at a time, none within 250 ms of the last), and the
// answer's markers fill the group "_traffic_" (not saved, below the other groups, clickable).
// The loopback server plays the incident service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "services/ulwBingServices.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

constexpr const char* kIncidents = "/REST/v1/Traffic/Incidents/";

class TrafficOverlayTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    savedServer = _BING_REST_SERVER.get();
    savedKey = _BingKey.get();
    _BING_REST_SERVER = server.Url("");
    _BingKey = "KEY";
    server.OnPrefix(kIncidents, [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/xml";
      a.Body = body;
      a.DelayMs = delay;
    });
    Serve(ReadDataFile("places/bing_incidents.xml"));
    OpenMap(38.95, -94.5, 10);
    map->setGeoLocalise(&front);
    map->setOnTraffic([this](TObject*) { ++answers; });
  }
  void TearDown() override {
    delete map;
    map = nullptr;
    _BING_REST_SERVER = savedServer;
    _BingKey = savedKey;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Body, int Delay = 0) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    delay = Delay;
  }
  TLWShapes* Traffic() { return map->ShapesGroup()->getShapes(std::string_view("_traffic_")); }
  // The box of the request I: south-west latitude, longitude, north-east latitude, longitude.
  std::vector<double> Box(size_t I) {
    const TRecordedRequest r = server.Requests().at(I);
    std::vector<double> v;
    const char* p = r.Path.c_str() + std::string(kIncidents).size();
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      v.push_back(std::strtod(p, &end));
      p = end + (*end == ',' ? 1 : 0);
    }
    return v;
  }

  TLWGeoLocalise front;  // outlives the map
  TestServer server;
  std::mutex lock;
  std::string body, savedServer, savedKey;
  int delay = 0;
  int answers = 0;
};

TEST_F(TrafficOverlayTest, TheViewsIncidentsBecomeTheOverlaysMarkers) {
  map->setTrafficLayer(true);
  ASSERT_TRUE(WaitFor([&] { return answers == 1; }));
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Query, "o=xml&key=KEY");
  const std::vector<double> box = Box(0);
  EXPECT_NEAR(box[0], map->SouthWestLatitude(), 1e-4);
  EXPECT_NEAR(box[1], map->SouthWestLongitude(), 1e-4);
  EXPECT_NEAR(box[2], map->NorthEastLatitude(), 1e-4);
  EXPECT_NEAR(box[3], map->NorthEastLongitude(), 1e-4);

  TLWShapes* traffic = Traffic();
  EXPECT_EQ(traffic->Markers()->Count(), 2);
  EXPECT_FALSE(traffic->FSerialize) << "the overlay is not saved with the map";
  EXPECT_EQ(traffic->ZIndex(), -1);
  EXPECT_TRUE(traffic->FClickable);
  EXPECT_TRUE(traffic->Visible());
  EXPECT_FALSE(map->ShapesGroup()->isTraffic());
  EXPECT_EQ(map->getToTxt().find("severity:"), std::string::npos);
}

TEST_F(TrafficOverlayTest, EachSettledViewAsksOnceAndOnlyOneSearchRuns) {
  Serve(ReadDataFile("places/bing_incidents.xml"), 200);
  map->setTrafficLayer(true);
  ASSERT_TRUE(map->ShapesGroup()->isTraffic());
  // Moves while the search runs, or within 250 ms of its start, ask nothing more.
  map->setCenter(39.0, -94.4);
  Step(*map, 100);
  map->setCenter(39.1, -94.3);
  ASSERT_TRUE(WaitFor([&] { return answers == 1; }));
  EXPECT_EQ(server.RequestCount(), 1u);
  // Later, a move asks for the new view.
  Serve(ReadDataFile("places/bing_incidents.xml"));
  Step(*map, 300);
  map->setCenter(40.0, -95.0);
  ASSERT_TRUE(WaitFor([&] { return answers == 2; }));
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_NEAR(Box(1)[0], map->SouthWestLatitude(), 1e-4);
  EXPECT_NEAR(Box(1)[3], map->NorthEastLongitude(), 1e-4);
  EXPECT_EQ(Traffic()->Markers()->Count(), 2) << "the overlay holds the last answer only";
}

TEST_F(TrafficOverlayTest, EmptyAnswersAndSwitchingOffLeaveTheOverlayEmpty) {
  map->setTrafficLayer(true);
  ASSERT_TRUE(WaitFor([&] { return answers == 1; }));
  // An answer without incidents (or a failed request): the group stays as the search left it.
  Serve("<Response><StatusCode>200</StatusCode></Response>");
  Step(*map, 300);
  map->setCenter(39.0, -94.4);
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 2u && !map->ShapesGroup()->isTraffic(); }));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(Traffic()->Markers()->Count(), 0);
  // Off: cleared, hidden, and moves ask nothing.
  map->setTrafficLayer(false);
  EXPECT_FALSE(Traffic()->Visible());
  Step(*map, 300);
  map->setCenter(40.0, -95.0);
  Step(*map, 300);
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(TrafficOverlayTest, TheMapGoesWhileASearchRuns) {
  Serve(ReadDataFile("places/bing_incidents.xml"), 300);
  map->setTrafficLayer(true);
  ASSERT_TRUE(map->ShapesGroup()->isTraffic());
  delete map;
  map = nullptr;
  // The front's answer arrives after the map: it reaches nobody.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (front.TrafficXmlResults().empty() && std::chrono::steady_clock::now() < limit) Dispatcher().pumpUntil([] { return false; }, 20);
  EXPECT_FALSE(front.TrafficXmlResults().empty());
  EXPECT_FALSE(front.OnTrafficLayer) << "the map gave the front's event back";
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace orvane::test
