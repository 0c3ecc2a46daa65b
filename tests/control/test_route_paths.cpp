// The map's route paths: a route computed through the shape manager's routing queue into a
// hidden line, handed back as a route path (at once, or later through OnRoutePath), with the
// loopback server answering the geocoding and routing requests from recorded answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane::test {
namespace {

// The vertices of the recorded OSRM route and the instruction texts it gives them.
const double kRoute[6][2] = {{52.517037, 13.38886}, {52.518, 13.3889},  {52.5205, 13.3905},
                             {52.523, 13.392},      {52.5265, 13.395}, {52.529407, 13.397634}};
// Index i belongs to vertex i of kRoute. Vertices 1 and 3 carry no instruction, so their empty
// text is compared too. The double space after "depart" and "arrive" is part of the expected text.
const char* const kTexts[6] = {"depart  Friedrichstraße", "", "turn left Unter den Linden", "",
                               "roundabout 2 right Oranienburger Tor", "arrive  Invalidenstraße"};
// Flat latitude, longitude pairs, equal to the first and last vertices of kRoute. The request URLs
// checked in these tests carry the longitude first.
const std::vector<double> kEnds = {52.517037, 13.38886, 52.529407, 13.397634};

class RoutePathTest : public RegisteredGeocodeTest {
protected:
  // Lines left in the hint group (the hidden route lines go there).
  static int32_t HintLines(TOrvaneControl& Map) {
    // The pointer is used unchecked, so the group must exist by the time a test takes its first
    // count.
    TLWShapes* hint = Map.ShapesGroup()->getShapes("_hint_");
    return hint->Lines()->Count();
  }
  // The path must be the recorded route: its vertices, texts, duration, and a length (and
  // distances from the start) of the vertices' own great-circle length.
  static void ExpectRecordedRoute(const TLWRoutePath* Path, TLWOrvane& Map) {
    // A failing ASSERT returns from this helper only and the calling test or handler goes on. The
    // two checks stand first because the loop dereferences Path and reads six points.
    ASSERT_NE(Path, nullptr);
    ASSERT_EQ(Path->count(), 6);
    double metres = 0;
    for (int32_t i = 0; i < 6; ++i) {
      const TLWRoutePathPoint& p = *Path->getPoint(i);
      // DistanceFrom gives kilometres and the path is compared in metres. The sum is cumulative:
      // point 0 is expected at 0, point 2 at the length of the first two legs.
      if (i > 0) metres += Map.DistanceFrom(kRoute[i - 1][0], kRoute[i - 1][1], kRoute[i][0], kRoute[i][1]) * 1000;
      EXPECT_NEAR(p.Latitude(), kRoute[i][0], 1e-9) << i;
      EXPECT_NEAR(p.Longitude(), kRoute[i][1], 1e-9) << i;
      EXPECT_EQ(p.Altitude(), -9999) << i;
      EXPECT_EQ(p.Instructions(), kTexts[i]) << i;
      EXPECT_NEAR(p.Distance(), metres, 2) << i;
    }
    EXPECT_NEAR(Path->Distance(), metres, 2);
    // A lower bound that does not come from DistanceFrom: if both sides were zero, the comparisons
    // above would still pass. The latitudes alone span 0.01237 degrees, about 1.4 km.
    EXPECT_GT(Path->Distance(), 1000);
    EXPECT_EQ(Path->Duration(), 260);
  }
  // Runs the dispatcher's queue only, without stepping the map. It suits conditions that need no
  // deferred map message; Deliver covers those that do.
  bool PumpUntil(const std::function<bool()>& Done) { return Dispatcher().pumpUntil(Done, 10000); }
  // Runs the main thread's queue (the answers coming back) and the map's loop (its deferred
  // messages) until Done holds, 10 s at most.
  bool Deliver(TOrvaneControl& Map, const std::function<bool()>& Done) {
    // The two halves alternate because an answer taken from the queue can leave a message that
    // only the map's loop delivers. 500 rounds of up to 20 ms of pumping give the 10 s.
    for (int i = 0; i < 500 && !Done(); ++i) {
      Dispatcher().pumpUntil(Done, 20);
      Step(Map, 20);
    }
    // Done is asked once more, so a condition that came true in the last Step still counts.
    return Done();
  }
};

TEST_F(RoutePathTest, ARouteAskedSynchronouslyComesBackAsAPathAndItsLineGoes) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  // Taken before the first request and compared after each one, so the check holds whatever the
  // group contains at the start.
  const int32_t lines = HintLines(*map);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TLWRoutePath>()> run;
    size_t searches;  // addresses geocoded by the request
  } cases[] = {
      {"from positions", [&] { return map->GetRoutePathFrom(kEnds, rtCar); }, 0},
      {"by addresses", [&] { return map->GetRoutePathByAdress("135 pilkington avenue", "London", rtCar); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests of an earlier case stay out of the figure by subtraction: the first case must add 0
    // searches, the second 2, one per address.
    const size_t before = Asked("/search");
    // The caller owns the returned path. It is still alive when the lines are counted below, so
    // the hidden line has to go without waiting for the path to be freed.
    std::unique_ptr<TLWRoutePath> path = c.run();
    ExpectRecordedRoute(path.get(), *map);
    EXPECT_EQ(Asked("/search") - before, c.searches);
    EXPECT_EQ(HintLines(*map), lines) << "the hidden line never stays";
  }
  // The addresses were asked as given, and the route between their positions.
  EXPECT_NE(LastTarget("/route/v1/").find("-1.81602,52.54874;-1.81602,52.54874"), std::string::npos)
      << LastTarget("/route/v1/");
}

TEST_F(RoutePathTest, NoRouteGivesNilAndLeavesNoLine) {
  struct Case {
    const char* name;
    std::string answer;  // "" : the server answers 404
  } cases[] = {{"no route", ReadFixture("routing/osrm/no_route.json")}, {"server error", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the route answer of the previous case, which would otherwise serve the "server error"
    // case as well. The geocoding answer goes with it and is therefore registered again below.
    answers.clear();
    if (!c.answer.empty()) Answer("/route/v1/", c.answer);
    Answer("/search", ReadFixture("geocode/nominatim_search.xml"));
    TLWOrvane* map = NewOrvane();
    const int32_t lines = HintLines(*map);
    EXPECT_EQ(map->GetRoutePathFrom(kEnds, rtCar), nullptr);
    // The addresses do get an answer here, so the null result comes from the route request that
    // follows the geocoding.
    EXPECT_EQ(map->GetRoutePathByAdress("135 pilkington avenue", "London", rtCar), nullptr);
    EXPECT_EQ(HintLines(*map), lines);
  }
}

TEST_F(RoutePathTest, AnAsynchronousRouteReachesOnRoutePathOnTheMainThread) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  const int32_t lines = HintLines(*map);
  std::vector<std::string> journal;
  // The handler captures locals of this test by reference. It runs while Deliver pumps, when they
  // are all still in scope.
  map->OnRoutePath = [&](TObject* Sender, const std::string& Params, TLWRoutePath* Route) {
    EXPECT_EQ(Sender, map);
    EXPECT_EQ(Params, "");
    EXPECT_TRUE(Dispatcher().isMainThread());
    ExpectRecordedRoute(Route, *map);
    journal.push_back(Route != nullptr ? "route" : "nil");
  };
  map->GetASyncRoutePathFrom(kEnds, rtCar);
  map->GetASyncRoutePathByAdress("135 pilkington avenue", "London", rtCar);
  // The answers come back through the main thread's queue, which nothing has pumped yet, so the
  // journal is empty however quickly the worker finishes.
  EXPECT_TRUE(journal.empty()) << "the requests run on a worker";
  ASSERT_TRUE(Deliver(*map, [&] { return journal.size() == 2; }));
  EXPECT_EQ(journal, (std::vector<std::string>{"route", "route"})) << "each route reaches the event once";
  // Waits instead of comparing at once, because a hidden line may go a little after its event was
  // raised.
  EXPECT_TRUE(PumpUntil([&] { return HintLines(*map) == lines; })) << "the hidden lines go";
  EXPECT_EQ(map->PendingRoutePaths(), 0);
}

TEST_F(RoutePathTest, AFailedAsynchronousRouteRaisesNothingAndItsLineGoes) {
  Answer("/route/v1/", ReadFixture("routing/osrm/no_route.json"));
  TLWOrvane* map = NewOrvane();
  const int32_t lines = HintLines(*map);
  int32_t raised = 0;
  map->OnRoutePath = [&](TObject*, const std::string&, TLWRoutePath*) { ++raised; };
  map->GetASyncRoutePathFrom(kEnds, rtCar);
  // There is no event to wait for, so the end is recognised by state: the manager is no longer
  // finding a route and the line count is back at its start value.
  ASSERT_TRUE(Deliver(*map, [&] { return !map->ShapesGroup()->isFindingRoute() && HintLines(*map) == lines; }));
  // Ten more steps of 20 ms give a late event the chance to show up. Without them a count of 0
  // would only say that nothing had been raised so far.
  for (int i = 0; i < 10; ++i) Step(*map, 20);
  EXPECT_EQ(raised, 0);
}

TEST_F(RoutePathTest, AMapFreedWithARouteOnItsWayIsLeftAlone) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  int32_t raised = 0;
  map->OnRoutePath = [&](TObject*, const std::string&, TLWRoutePath*) { ++raised; };
  map->GetASyncRoutePathFrom(kEnds, rtCar);
  // Destroys the map while its request is outstanding. From here map is a dangling pointer, so the
  // rest of the test reads only its own counter.
  maps.clear();
  // The condition is constantly false, so the queue runs for the full 100 ms and an answer
  // arriving for the destroyed map is processed within the test.
  Dispatcher().pumpUntil([] { return false; }, 100);
  EXPECT_EQ(raised, 0);
}

// The MapQuest engine: the front's directions service reads the request and fills its route.
class MapQuestRoutePathTest : public RoutePathTest {
protected:
  void SetUp() override {
    RoutePathTest::SetUp();
    // The current values are recorded before the assignments below overwrite these process-wide
    // variables. Both lists grow in step, so a pointer and its old value share the same index.
    for (TLWGlobalString* g : {&_DIRECTION_WEB_SERVICE, &_MapQuestKey}) {
      globals.push_back(g);
      saved.push_back(g->get());
    }
    _DIRECTION_WEB_SERVICE = server.Url("/directions/v2/");
    _MapQuestKey = std::string();
  }
  TLWOrvane* NewMapQuestMap() {
    TLWOrvane* map = NewOrvane();
    // The engine belongs to the map's shape manager, so it is chosen for each new map and before
    // the first request.
    map->ShapesGroup()->setMQRoutingEngine();
    return map;
  }
  // The recorded MapQuest answer's route.
  static void ExpectMapQuestRoute(const TLWRoutePath* Path) {
    ASSERT_NE(Path, nullptr);
    const double points[4][2] = {{41.878, -87.626}, {41.884, -87.626}, {41.886, -87.627}, {41.886, -87.64}};
    const char* const texts[4] = {"Start out going north on N Wabash Ave.", "", "Turn left onto W Lake St.", ""};
    // Checked before the loop, which indexes both tables and the path up to 3.
    ASSERT_EQ(Path->count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(Path->getPoint(i)->Latitude(), points[i][0], 1e-9) << i;
      EXPECT_NEAR(Path->getPoint(i)->Longitude(), points[i][1], 1e-9) << i;
      EXPECT_EQ(Path->getPoint(i)->Instructions(), texts[i]) << i;
    }
    EXPECT_EQ(Path->Duration(), 263);
  }
  // The first and last of the points in ExpectMapQuestRoute, again as flat latitude, longitude
  // pairs.
  const std::vector<double> kMapQuestEnds = {41.878, -87.626, 41.886, -87.64};
};

TEST_F(MapQuestRoutePathTest, TheDirectionsServiceAnswersTheMapQuestEngine) {
  Answer("/directions/v2/", ReadFixture("geocode/mapquest_route.json"));
  TLWOrvane* map = NewMapQuestMap();
  const int32_t lines = HintLines(*map);
  std::unique_ptr<TLWRoutePath> path = map->GetRoutePathFrom(kMapQuestEnds, rtCar);
  ExpectMapQuestRoute(path.get());
  const std::string target = LastTarget("/directions/v2/");
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // coordinates are checked by their first digits, which leaves the number of decimals open.
  EXPECT_EQ(target.rfind("/directions/v2/route?from=41.878", 0), 0u) << target;
  EXPECT_NE(target.find("&to=41.886"), std::string::npos) << target;
  EXPECT_NE(target.find("routeType=fastest"), std::string::npos) << target;
  EXPECT_EQ(HintLines(*map), lines);

  // Asynchronous, two in a row: the second waits for the first and both come back.
  std::vector<TLWRoutePath*> routes;
  // The handler replaces none of the checks above: it repeats them for each asynchronous route.
  // The stored pointers are only counted, not dereferenced later.
  map->OnRoutePath = [&](TObject*, const std::string&, TLWRoutePath* Route) {
    ExpectMapQuestRoute(Route);
    routes.push_back(Route);
  };
  map->GetASyncRoutePathFrom(kMapQuestEnds, rtCar);
  // The same ends with another transport mode, so the two requests can be told apart by their
  // routeType.
  map->GetASyncRoutePathFrom(kMapQuestEnds, rtPedestrian);
  // Read before anything is pumped: the first request is under way and the second is the one
  // waiting.
  EXPECT_EQ(map->ShapesGroup()->PendingRoutingRequests(), 1);
  ASSERT_TRUE(Deliver(*map, [&] { return routes.size() == 2; }));
  // The last request the server saw is the pedestrian one, which shows that the waiting request
  // was sent second and with its own mode.
  EXPECT_NE(LastTarget("/directions/v2/").find("routeType=pedestrian"), std::string::npos);
  EXPECT_TRUE(PumpUntil([&] { return HintLines(*map) == lines; }));
}

TEST_F(MapQuestRoutePathTest, AMapQuestAnswerWithoutARouteGivesNil) {
  Answer("/directions/v2/", R"({"route":{"routeError":{"errorCode":2}},"info":{"statuscode":402}})");
  TLWOrvane* map = NewMapQuestMap();
  // The numbers are labels pushed by the two handlers below. Comparing the whole list proves
  // exactly one error and no added route.
  std::vector<uint32_t> messages;
  RecordingObserver observer;
  observer.OnMapErrorRoute = [&](TObject*) { messages.push_back(3037); };
  observer.OnMapAddRoute = [&](TObject*) { messages.push_back(3036); };
  map->Attach(&observer);
  EXPECT_EQ(map->GetRoutePathFrom(kMapQuestEnds, rtCar), nullptr);
  EXPECT_EQ(messages, std::vector<uint32_t>{3037});
  EXPECT_FALSE(map->ShapesGroup()->isFindingRoute());
  // The observer is a local while the map belongs to the fixture and outlives this body, so it has
  // to be detached before the scope ends. Only EXPECT checks stand in between, so a failure cannot
  // skip this line.
  map->Detach(&observer);
}

TEST_F(MapQuestRoutePathTest, AMapFreedWhileItsFrontReadsARouteIsLeftAlone) {
  Answer("/directions/v2/", ReadFixture("geocode/mapquest_route.json"));
  // A front of the host's that outlives the map.
  TLWGeoLocalise front;
  front.setOptimizeRoute(false);
  TLWOrvane* map = NewMapQuestMap();
  map->setGeoLocalise(&front);
  int32_t raised = 0;
  map->OnRoutePath = [&](TObject*, const std::string&, TLWRoutePath*) { ++raised; };
  map->GetASyncRoutePathFrom(kMapQuestEnds, rtCar);
  // A second request, so that the map goes with one route being read and another still waiting.
  map->GetASyncRoutePathFrom(kMapQuestEnds, rtCar);
  maps.clear();
  // The front is still valid here, so its own count of pending directions tells when the
  // outstanding answer has been dealt with. The map can no longer be asked.
  Dispatcher().pumpUntil([&] { return front.MapQuestServices().Pending(TOpenMapQuestServices::mqDirections) == 0; },
                         10000);
  // A further 50 ms for anything queued by that last answer before the counter is read.
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(front.MapQuestServices().Pending(TOpenMapQuestServices::mqDirections), 0);
}

}  // namespace
}  // namespace orvane::test
