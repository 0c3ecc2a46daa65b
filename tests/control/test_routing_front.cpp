// The map's routing front: a route from two addresses through the whole path to a drawn line
// with its markers, the engine selection, the itinerary, turn-by-turn guidance along a synthetic
// track, isochrones from recorded answers and map matching.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane::test {
namespace {

// Degrees of longitude on the equator per metre, on the sphere of DistanceFrom.
constexpr double kDegPerMetre = 1 / 111319.49079327357;

class RoutingFrontTest : public RegisteredGeocodeTest {
protected:
  void SetUp() override {
    RegisteredGeocodeTest::SetUp();
    // Saved in the same order as the pointers are added to globals below, so that equal indexes
    // belong together, and before the assignments overwrite the values.
    saved.push_back(_VALHALLA_ISOCHRONE_URL.get());
    saved.push_back(_MAPBOX_ISOCHRONE_URL.get());
    globals.push_back(&_VALHALLA_ISOCHRONE_URL);
    globals.push_back(&_MAPBOX_ISOCHRONE_URL);
    _VALHALLA_ISOCHRONE_URL = server.Url("/isochrone");
    // Only the server's root is given here, while the Valhalla address above includes its path.
    // The Mapbox test sees /isochrone/v1/mapbox/ in the target, so the request adds that part
    // itself.
    _MAPBOX_ISOCHRONE_URL = server.Url("");
  }
  TLWRouting& Routing(TLWOrvane& Map) { return *Map.Routing(); }
  // Runs the main thread's queue until Done holds (10 s at most).
  bool PumpUntil(const std::function<bool()>& Done) { return Dispatcher().pumpUntil(Done, 10000); }
  // A line of the default group through the (lat, lng) pairs.
  TLWShapeLine* Line(TLWOrvane& Map, const std::vector<double>& LatLngs) {
    // The list is read in pairs: {1, 1, 2, 2} makes a line of two vertices, {0, 0} one of a single
    // vertex.
    return Map.getShapes()->AddLine(LatLngs);
  }
  // Text that is not a number gives -1. The times and distances expected here are positive, so a
  // missing property cannot pass for one of them.
  static double Number(const std::string& Text) { return StrToDoubleDef(Text, -1); }
};

// ---- The whole path --------------------------------------------------------------------------

TEST_F(RoutingFrontTest, ARouteBetweenTwoAddressesIsDrawnWithItsStartAndEndMarkers) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  std::vector<std::string> journal;
  TLWShapeLine* added = nullptr;
  std::string url;
  // Keeps the line for the checks after the pump. Params carries the URL of the route request, as
  // the check on url below shows.
  routing.OnAddRoute = [&](TLWShapeLine* Line, const std::string& Params) {
    journal.push_back("add");
    added = Line;
    url = Params;
  };
  // Must hand over the same line as OnAddRoute did, which works as a check only because "add"
  // comes first in the journal.
  routing.OnDrawRoute = [&](TLWShapeLine* Line) {
    journal.push_back("draw");
    EXPECT_EQ(Line, added);
  };
  routing.Request("135 pilkington avenue", "London");
  EXPECT_TRUE(journal.empty()) << "the request runs on a worker";
  // Both events are awaited, not just the first, since the line's style and markers are read
  // afterwards.
  ASSERT_TRUE(PumpUntil([&] { return journal.size() == 2; }));
  EXPECT_EQ(journal, (std::vector<std::string>{"add", "draw"}));
  EXPECT_EQ(Asked("/search"), 2u) << "both addresses geocoded";
  // The recorded geocoding answer gives both addresses the same position, hence the repeated pair.
  // Each pair is longitude first, with five decimals.
  EXPECT_NE(url.find("/route/v1/driving/-1.81602,52.54874;-1.81602,52.54874"), std::string::npos) << url;

  // Stops the test before the null pointer would be dereferenced on the next line.
  ASSERT_NE(added, nullptr);
  TLWShapeLine& line = *added;
  EXPECT_EQ(line.Color(), routing.Color);
  EXPECT_EQ(line.Weight(), 4);
  EXPECT_EQ(line.BorderSize(), 2);
  // At least two vertices are needed for the first and the last to be different points in the
  // marker checks.
  ASSERT_GT(line.Count(), 1);
  // The markers stand on the first and last vertices, in the line's companion group.
  TLWShapeMarkerList& markers = *line.getShapes()->Markers();
  // Guards the indexing below: entry 0 must be the start marker and entry 1 the end marker.
  ASSERT_EQ(markers.Count(), 2);
  const TLWPointLine& first = *line.Path(0);
  const TLWPointLine& last = *line.Path(line.Count() - 1);
  EXPECT_EQ(markers[0]->filename(), routing.StartMarkerFilename);
  EXPECT_DOUBLE_EQ(markers[0]->Latitude(), first.FLat);
  EXPECT_EQ(markers[0]->YAnchor(), 32);
  EXPECT_EQ(markers[1]->filename(), routing.EndMarkerFilename);
  EXPECT_DOUBLE_EQ(markers[1]->Longitude(), last.FLng);
  EXPECT_EQ(markers[1]->XAnchor(), 0);
  // The itinerary was built from the route and let go.
  EXPECT_EQ(routing.Itinerary().Route(), nullptr);
  // The segments are counted after the itinerary has let the route go, so they do not depend on it
  // still being attached. Only a lower bound is required.
  EXPECT_GE(routing.Itinerary().Count(), 3);
  EXPECT_EQ(routing.CountRequests(), 0);
}

TEST_F(RoutingFrontTest, ARevealedRouteIsDrawnWhenItsRevealEnds) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  // With a drawing time set, the line is added first and revealed gradually, so OnDrawRoute is
  // separated from OnAddRoute.
  routing.RouteDrawingTime = 300;
  TLWShapeLine* added = nullptr;
  bool drawn = false;
  routing.OnAddRoute = [&](TLWShapeLine* Line, const std::string&) { added = Line; };
  routing.OnDrawRoute = [&](TLWShapeLine*) { drawn = true; };
  routing.Request(std::vector<double>{52.517, 13.388, 52.529, 13.397}, "");
  // Stops pumping as soon as the line is added. The two checks that follow have to see it before
  // the reveal is complete.
  ASSERT_TRUE(PumpUntil([&] { return added != nullptr; }));
  EXPECT_FALSE(drawn);
  EXPECT_LT(added->VisiblePercentage(), 100);
  // The reveal advances with the map's steps, so pumping the queue alone would not finish it. 40
  // steps of 20 make 800, well above the drawing time of 300, and the loop ends early once the
  // route is drawn.
  for (int i = 0; i < 40 && !drawn; ++i) Step(*map, 20);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(added->VisiblePercentage(), 100);
  // Start and end markers are there with a gradual reveal too, just as with an immediate drawing.
  EXPECT_EQ(added->getShapes()->Markers()->Count(), 2);
}

TEST_F(RoutingFrontTest, AFailedRouteReachesTheErrorEvent) {
  Answer("/route/v1/", ReadFixture("routing/osrm/no_route.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  bool failed = false, added = false;
  // The sender is the map, not the routing object on which the handler is set. Data is checked
  // inside the handler and not kept beyond it.
  routing.OnErrorRoute = [&](TObject* Sender, const TLWThreadDataRoute* Data) {
    failed = true;
    EXPECT_EQ(Sender, map);
    EXPECT_NE(Data, nullptr);
  };
  // Set only to prove that a failed route does not also arrive as an added one.
  routing.OnAddRoute = [&](TLWShapeLine*, const std::string&) { added = true; };
  routing.Request(std::vector<double>{52.517, 13.388, 52.529, 13.397}, "");
  ASSERT_TRUE(PumpUntil([&] { return failed; }));
  EXPECT_FALSE(added);
}

TEST_F(RoutingFrontTest, TheEngineSelectsTheManagersEngineAndItsKey) {
  TLWOrvane* map = NewOrvane();
  // The map's own keys are set before the engines are chosen. They serve as the fallback for rows
  // with an empty key: reMapBox then uses "map-token" and reTomTom "tomtom-key".
  map->setMapBoxKey("map-token");
  map->setTomTomKey("tomtom-key");
  TLWRouting& routing = Routing(*map);
  struct Case {
    TRoutingEngine engine;
    std::string key;
    // The routing key may come from the map, but the isochrone key is the one passed to Engine. So
    // reMapBox with "" expects "map-token" and "", while reMapBox with "own" expects "own" for
    // both.
    std::string name, routingKey, isochroneKey;
  } cases[] = {
      {reMapQuest, "", "Routing.OpenStreetMap", "", ""},
      {reMapZen, "", "Routing.OpenStreetMap", "", ""},
      {reOpenStreetMap, "", "Routing.OpenStreetMap", "", ""},
      {reOSRM, "", "OSRM", "", ""},
      {reMapBox, "", "MapBox", "map-token", ""},
      {reMapBox, "own", "MapBox", "own", "own"},
      {reTomTom, "", "TomTom", "tomtom-key", ""},
      {reValhalla, "", "MapZenTurnByTurn", "", ""},
      {reCustom, "", "Custom", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.key);
    // One routing object passes through all rows, so each call must replace what the previous one
    // left. After the row with "own", reTomTom expects an empty isochrone key again.
    routing.Engine(c.engine, c.key);
    // Several engines share the name "Routing.OpenStreetMap", so the name alone would not show
    // which one was selected.
    EXPECT_EQ(routing.RoutingEngine(), c.engine);
    EXPECT_EQ(routing.EngineName(), c.name);
    EXPECT_EQ(routing.EngineKey(), c.routingKey);
    EXPECT_EQ(routing.IsoChrone()->Key(), c.isochroneKey);
    EXPECT_EQ(routing.IsoChrone()->RoutingEngine(), c.engine);
  }
}

// ---- Itinerary -------------------------------------------------------------------------------

TEST_F(RoutingFrontTest, AnItineraryCutsTheRouteAtItsInstructionPoints) {
  TLWOrvane* map = NewOrvane();
  // Twelve vertices on latitude 45, with longitudes from 5.00 to 5.11 in steps of 0.01.
  std::vector<double> pts;
  for (int i = 0; i < 12; ++i) {
    pts.push_back(45);
    pts.push_back(5 + i * 0.01);
  }
  TLWShapeLine* route = Line(*map, pts);
  const char* texts[] = {"Head east", "Keep straight", "Arrive"};
  // The last text stands at vertex 9, not at the end. Vertices 10 and 11 have none, so the last
  // segment has to run on to the end of the route.
  const int at[] = {0, 5, 9};
  for (int i = 0; i < 3; ++i) {
    route->Path(at[i])->FText = texts[i];
    route->Path(at[i])->FManeuver = std::string("m") + std::to_string(i);
  }
  TLWItinerary& it = Routing(*map).Itinerary();
  int selected = 0;
  it.OnSelectedItinerarySegment = [&](TLWItinerary*) { ++selected; };
  it.setRoute(route);
  ASSERT_EQ(it.Count(), 3);
  struct Want {
    // Vertex indexes, both inclusive. Neighbouring segments share a vertex: the first ends at 5,
    // where the second begins, and the last goes from 9 to the final vertex 11.
    int a, b;
  } want[] = {{0, 5}, {5, 9}, {9, 11}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TLWItinerarySegment* s = it.getSegment(i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->a, want[i].a);
    EXPECT_EQ(s->b, want[i].b);
    EXPECT_EQ(s->Instruction(), texts[i]);
    EXPECT_EQ(s->Manoeuver(), "m" + std::to_string(i));
    // The length is the route's own length between the two vertices, so it follows the line and
    // not the straight connection of its ends.
    EXPECT_DOUBLE_EQ(s->DistanceKM(), route->DistanceBetweenIndexPoint(want[i].a, want[i].b));
    EXPECT_GT(s->DistanceKM(), 0);
    EXPECT_DOUBLE_EQ(s->PointB().Lng, route->Path(want[i].b)->FLng);
  }
  // Three segments have the indexes 0 to 2. One past the end and a negative index both give null
  // instead of reading outside the list.
  EXPECT_EQ(it.getSegment(3), nullptr);
  EXPECT_EQ(it.getSegment(-1), nullptr);
  EXPECT_EQ(it.Start(), "Head east");
  EXPECT_EQ(it.Arrival(), "Arrive");
  EXPECT_EQ(route->MinPointForUseDouglasPeucker(), 22) << "the route is drawn unsimplified";

  it.setSegmentIndex(1);
  EXPECT_EQ(selected, 1);
  ASSERT_NE(it.SegmentRoute(), nullptr);
  EXPECT_TRUE(it.SegmentRoute()->Visible());
  // Segment 1 covers vertices 5 to 9 with both ends included, which makes 5 points.
  EXPECT_EQ(it.SegmentRoute()->Count(), 5);
  it.setSegmentIndex(1);  // the current one
  it.setSegmentIndex(7);  // out of range
  // The counter stays at 1 after both calls: choosing the current segment again or an index beyond
  // the last raises no event.
  EXPECT_EQ(selected, 1);

  it.setRoute(nullptr);
  EXPECT_EQ(it.Count(), 3) << "the segments stay readable";
  EXPECT_FALSE(it.SegmentRoute()->Visible());
  // Letting the route go also changes the threshold that attaching it had put at 22, so the line
  // no longer carries the itinerary's setting.
  EXPECT_EQ(route->MinPointForUseDouglasPeucker(), 500);

  // The route's destruction lets it go.
  it.setRoute(route);
  // Destroys the line while the itinerary still follows it. The pointer route dangles from here
  // on, so only the itinerary is read.
  map->Remove(route);
  EXPECT_EQ(it.Route(), nullptr);
}

// ---- Turn by turn ----------------------------------------------------------------------------

// A 10-km route east along the equator, a vertex every 100 m, instructions at 0, 5 km and the
// end.
class TurnByTurnTest : public RoutingFrontTest {
protected:
  TLWShapeLine* Track(TLWOrvane& Map) {
    std::vector<double> pts;
    // The upper bound is included, giving 101 vertices. Vertex i lies i * 100 metres from the
    // start, so vertex 50 is at 5000 m, about 0.0449 degrees, and vertex 100 at 10 km.
    for (int i = 0; i <= 100; ++i) {
      pts.push_back(0);
      pts.push_back(i * 100 * kDegPerMetre);
    }
    TLWShapeLine* line = Line(Map, pts);
    line->Path(0)->FText = "Head east";
    line->Path(50)->FText = "Turn left";
    // Only the middle instruction gets a manoeuvre, which is what NextManeuver is compared with in
    // the test of the next instruction.
    line->Path(50)->FManeuver = "left";
    line->Path(100)->FText = "Arrive";
    return line;
  }
};

TEST_F(TurnByTurnTest, AlertsInstructionsArrivalAndOffRouteComeAtTheirPositions) {
  TLWOrvane* map = NewOrvane();
  TLWTurnByTurn& guide = Routing(*map).TurnByTurn();
  std::vector<std::string> events;
  guide.OnAlert = [&](TObject*, const std::string& I, double) { events.push_back("alert " + I); };
  guide.OnInstruction = [&](TObject*, const std::string& I, double) { events.push_back("instruction " + I); };
  // Text and distance are folded into the entry: "after" alone means an empty instruction and a
  // distance of 0. A text would be appended and a non-zero distance would add " ?".
  guide.OnAfterInstruction = [&](TObject*, const std::string& I, double D) {
    events.push_back("after" + I + (D == 0 ? "" : " ?"));
  };
  guide.OnArrival = [&](TObject*) { events.push_back("arrival"); };
  guide.OnError = [&](TObject*, double, double, int32_t N) { events.push_back("error " + std::to_string(N)); };
  guide.OnConnectRoute = [&](TObject*) { events.push_back("connect"); };
  // The line is set after the handlers, because connecting raises an event at once and the first
  // check below expects it.
  guide.setLine(Track(*map));
  // Vertex 50 of Track, where "Turn left" stands. The rows are written relative to it.
  const double turn = 5000;  // metres from the start
  // Each row is one position with the events it alone must raise. Approaching the turn, 250 m
  // before it gives an alert and 90 m before it an instruction. At the end, 200 m before gives an
  // alert and 10 m before the arrival.
  struct Position {
    double metres;   // along the route
    double offset;   // metres north of it
    std::vector<std::string> events;
  } track[] = {
      {1000, 0, {}},                      // far from everything
      {turn - 250, 0, {"alert Turn left"}},
      {turn - 240, 0, {"alert Turn left"}},  // once per position
      {turn - 90, 0, {"instruction Turn left"}},
      {turn - 20, 0, {"instruction Turn left"}},
      {turn + 30, 0, {}},                 // past the turn, within half the execution distance
      {turn + 60, 0, {"after"}},          // more than 50 m past it
      {turn + 400, 40, {"error 1"}},      // 40 m off the route
      {turn + 500, 40, {"error 2"}},
      {turn + 600, 0, {}},                // back on the route: the count starts again
      {turn + 700, 40, {"error 1"}},
      {9800, 0, {"alert Arrive"}},
      {9990, 0, {"arrival"}},
  };
  EXPECT_EQ(events, std::vector<std::string>{"connect"});
  // The rows form one continuous ride and the guidance keeps state between them, such as the count
  // of off-route positions. Their order therefore matters, and a row cannot be tested on its own.
  for (const Position& p : track) {
    SCOPED_TRACE(p.metres);
    events.clear();
    // The offset goes into the latitude and the distance along the route into the longitude. On
    // the equator of a sphere a degree is equally long in both directions, so one factor serves
    // both. The call returns true off the route as well.
    EXPECT_TRUE(guide.position(p.offset * kDegPerMetre, p.metres * kDegPerMetre));
    EXPECT_EQ(events, p.events);
  }
  EXPECT_EQ(guide.NextInstruction(), "Arrive");
}

TEST_F(TurnByTurnTest, TheNextInstructionIsTheOneAheadWithItsDistance) {
  TLWOrvane* map = NewOrvane();
  TLWTurnByTurn& guide = Routing(*map).TurnByTurn();
  guide.setLine(Track(*map));
  EXPECT_DOUBLE_EQ(guide.NextInstructionPosition().Lng, 0) << "the guidance starts at the first vertex";
  // At 4000 m the instruction at vertex 0 is behind and the one at 5000 m is ahead, which gives
  // the 1.0 km checked below with a tolerance of one metre.
  ASSERT_TRUE(guide.position(0, 4000 * kDegPerMetre));
  EXPECT_EQ(guide.NextInstruction(), "Turn left");
  EXPECT_EQ(guide.NextManeuver(), "left");
  EXPECT_NEAR(guide.NextInstructionInKm(), 1.0, 0.001);
  EXPECT_NEAR(guide.NextInstructionPosition().Lng, 5000 * kDegPerMetre, 1e-9);
}

TEST_F(TurnByTurnTest, AFreedLineIsLetGoAndTheGuidanceStops) {
  TLWOrvane* map = NewOrvane();
  TLWTurnByTurn& guide = Routing(*map).TurnByTurn();
  std::vector<std::string> events;
  guide.OnConnectRoute = [&](TObject*) { events.push_back("connect"); };
  guide.OnDeconnectRoute = [&](TObject*) { events.push_back("disconnect"); };
  TLWShapeLine* first = Track(*map);
  guide.setLine(first);
  TLWShapeLine* second = Track(*map);
  guide.setLine(second);
  // Changing the line first disconnects the old one and then connects the new one. Each handover
  // is seen exactly once.
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect", "connect"}));
  map->Remove(first);  // no longer followed: nothing to let go
  EXPECT_EQ(guide.Line(), second);
  map->Remove(second);
  // Removing the followed line clears the pointer held by the guidance. The earlier removal of the
  // line it had left must not do so.
  EXPECT_EQ(guide.Line(), nullptr);
  EXPECT_FALSE(guide.position(0, 0.01)) << "no line: nothing is read from the freed one";
  // Too short a line is no route.
  guide.setLine(Line(*map, {0, 0}));
  // The position lies exactly on the line's only vertex, so the refusal is due to the line's
  // length and not to the distance from it.
  EXPECT_FALSE(guide.position(0, 0));
}

// ---- Isochrones ------------------------------------------------------------------------------

TEST_F(RoutingFrontTest, ValhallaIsochronesBecomeTheGivenPolygons) {
  Answer("/isochrone", ReadFixture("routing/isochrone/valhalla_polygons.json"));
  TLWOrvane* map = NewOrvane();
  TLWIsoChrone& iso = *Routing(*map).IsoChrone();
  TLWShapes* group = map->getShapesGroup("areas");
  // Shapes and values are paired by index: shapes[0] receives the 15-minute contour and shapes[1]
  // the 10-minute one.
  std::vector<TLWShape*> shapes{group->Polygones()->AddPoly(), group->Polygones()->AddPoly()};
  ASSERT_TRUE(iso.Time(40.059, -76.3058, shapes, {15, 10}, rtBicycle)) << iso.LastError();
  // The casts rely on both entries having been made by AddPoly above.
  auto* outer = static_cast<TLWShapePolygone*>(shapes[0]);
  auto* inner = static_cast<TLWShapePolygone*>(shapes[1]);
  ASSERT_GE(outer->Count(), 4);
  // The start is at longitude -76.3058. The 15-minute ring begins 0.010 degrees west of it and the
  // 10-minute ring 0.005, so swapped contours would be noticed.
  EXPECT_NEAR(outer->Path(0)->FLng, -76.3158, 1e-9);
  EXPECT_NEAR(inner->Path(0)->FLng, -76.3108, 1e-9);
  EXPECT_EQ(Number(shapes[0]->getProperty("isotime")), 15);
  EXPECT_EQ(Number(shapes[1]->getProperty("isotime")), 10);
  EXPECT_EQ(shapes[0]->getProperty("fillColor"), "") << "the properties are replaced by the contour";
  EXPECT_EQ(map->getShapesGroup("ISOCHRONES")->Polygones()->Count(), 0) << "the scratch group is emptied";
  const std::string target = LastTarget("/isochrone");
  EXPECT_NE(target.find("denoise=0.5&json="), std::string::npos) << target;
  // The target is compared as the server received it, with the quotes still escaped as %22. The
  // bicycle mode passed to Time becomes the costing value.
  EXPECT_NE(target.find("%22costing%22:%22bicycle%22"), std::string::npos) << target;
  EXPECT_NE(target.find("{\"time\":15},{\"time\":10}"), std::string::npos) << target;
}

TEST_F(RoutingFrontTest, MapboxIsodistancesBecomeNewLinesInKilometres) {
  Answer("/isochrone/v1/mapbox/", ReadFixture("routing/isochrone/mapbox_lines_pretty.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  routing.Engine(reMapBox, "tok");
  TLWShapes* group = map->getShapesGroup("areas");
  // Passing a list instead of ready shapes makes the call create the lines itself, one per value
  // and in the order of the values.
  ASSERT_TRUE(routing.IsoChrone()->Distance(33.99038, -118.22258, group->Lines(), {2, 1}, rtPedestrian))
      << routing.IsoChrone()->LastError();
  ASSERT_EQ(group->Lines()->Count(), 2);
  EXPECT_EQ(Number(group->Lines()->getShape(0)->getProperty("isodistance")), 2);
  EXPECT_EQ(Number(group->Lines()->getShape(1)->getProperty("isodistance")), 1);
  EXPECT_EQ(group->Lines()->getLine(0)->Count(), 5);
  const std::string target = LastTarget("/isochrone/v1/mapbox/");
  // 2 and 1 kilometres are sent as 2000 and 1000 metres. Lines give polygons=false, the pedestrian
  // mode becomes "walking", the position is longitude first, and the key given to Engine ends up
  // as the access token.
  EXPECT_NE(target.find("/isochrone/v1/mapbox/walking/-118.22258,33.99038?contours_meters=2000,1000&polygons=false"
                        "&denoise=0.5&access_token=tok"),
            std::string::npos)
      << target;
  // A polygon list receives polygons; any other list is refused.
  EXPECT_FALSE(routing.IsoChrone()->Time(33.99, -118.22, group->Markers(), {5}, rtCar));
}

TEST_F(RoutingFrontTest, AnIsochroneAnswerFailsOnlyOnAnErrorMember) {
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  struct Case {
    const char* fixture;
    TRoutingEngine engine;
    bool ok;
  } cases[] = {
      {"valhalla_error_property.json", reValhalla, true},  // "error" in a property
      {"valhalla_error.json", reValhalla, false},
      {"mapbox_error.json", reMapBox, false},
      {"mapbox_polygons.json", reMapBox, false},  // two contours for one shape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Removes the previous fixture, since all cases are registered under the same path and each
    // must get its own answer.
    answers.clear();
    Answer("/isochrone", ReadFixture(std::string("routing/isochrone/") + c.fixture));
    routing.Engine(c.engine, "k");
    // A new polygon for each case, so a contour drawn by an earlier one cannot influence the
    // result.
    TLWShapePolygone* area = map->getShapesGroup("areas")->Polygones()->AddPoly();
    EXPECT_EQ(routing.IsoChrone()->Time(40.059, -76.3058, {area}, {15}, rtCar), c.ok)
        << routing.IsoChrone()->LastError();
  }
  // From here to the end of the test this local type hides the fixture's Answer function, so calls
  // that register an answer must stay above it.
  struct Answer {
    const char* text;
    bool failed;
  } texts[] = {{"{\"features\":[],\"note\":\"error\"}", false}, {"{\"error\":\"x\"}", true},
               {"<html>error</html>", true}, {"{\"features\":[", true}, {"", true}};
  // The word "error" as a value is no failure, whereas an "error" member is. Text that is not
  // JSON, JSON that breaks off and an empty answer count as failed too.
  for (const Answer& a : texts) EXPECT_EQ(IsoChroneAnswerFailed(a.text), a.failed) << a.text;
}

// An isochrone request that gets no contour says why, as a route request does: the server's
// status and the start of its answer, or the client's reason when no answer came.
TEST_F(RoutingFrontTest, AFailedIsochroneRequestGivesTheTransportsReason) {
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  routing.Engine(reValhalla, "k");
  TLWShapePolygone* area = map->getShapesGroup("areas")->Polygones()->AddPoly();
  // With no answer registered, the server replies 404, and that status and text must appear in the
  // message.
  answers.clear();
  EXPECT_FALSE(routing.IsoChrone()->Time(40.059, -76.3058, {area}, {15}, rtCar));
  EXPECT_EQ(routing.IsoChrone()->LastError(),
            "isochrone service Valhalla at 127.0.0.1:" + std::to_string(server.Port()) + ": HTTP status 404: not found");
  // Points the service at another port, so that no answer arrives at all. This is the second kind
  // of failure, where the client's reason is given instead of a status.
  routing.IsoChrone()->setServerURL("http://127.0.0.1:1/isochrone");
  EXPECT_FALSE(routing.IsoChrone()->Time(40.059, -76.3058, {area}, {15}, rtCar));
  const std::string reason = routing.IsoChrone()->LastError();
  const std::string prefix = "no answer from isochrone service Valhalla at 127.0.0.1:1: ";
  EXPECT_EQ(reason.rfind(prefix, 0), 0u) << reason;
  // The client's own wording is left open. It is enough that some text follows the fixed
  // beginning.
  EXPECT_GT(reason.size(), prefix.size()) << reason;
}

// A contour the isochrone service really computed (a 15-minute ride, tests/data/routing/real):
// Valhalla's answer, read by the Valhalla engine and, as the Mapbox service answers in the same
// layout, by the Mapbox engine too.
TEST_F(RoutingFrontTest, APublishedIsochroneBecomesItsPolygon) {
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  for (const TRoutingEngine engine : {reValhalla, reMapBox}) {
    SCOPED_TRACE(engine);
    answers.clear();
    // The short path serves both engines: the Valhalla request goes to /isochrone itself and the
    // Mapbox request to a longer path beginning with it.
    Answer("/isochrone", ReadFixture("routing/real/valhalla_isochrone_polygon.json"));
    routing.Engine(engine, "k");
    // Each engine fills a polygon of its own, so the second round cannot pass on the points left
    // by the first.
    TLWShapePolygone* area = map->getShapesGroup("areas")->Polygones()->AddPoly();
    ASSERT_TRUE(routing.IsoChrone()->Time(52.078937, 5.115321, {area}, {15}, rtBicycle))
        << routing.IsoChrone()->LastError();
    // The ring's 268 positions, closed on its first; the first is the answer's first.
    ASSERT_GE(area->Count(), 267);
    // Both counts are accepted because the closing position repeats the first one: 268 with it,
    // 267 without it.
    ASSERT_LE(area->Count(), 268);
    EXPECT_NEAR(area->Path(0)->FLat, 52.106987, 1e-9);
    EXPECT_NEAR(area->Path(0)->FLng, 5.116321, 1e-9);
    EXPECT_NEAR(area->Path(1)->FLng, 5.112321, 1e-9);
    EXPECT_EQ(Number(area->getProperty("isotime")), 15);
    // The ride's start lies inside the contour.
    EXPECT_TRUE(area->ContainsLatLng(52.078937, 5.115321));
  }
}

TEST_F(RoutingFrontTest, TheNumberOfContoursFollowsTheShapesAndValues) {
  TLWOrvane* map = NewOrvane();
  TLWIsoChrone& iso = *Routing(*map).IsoChrone();
  TLWShapes* group = map->getShapesGroup("areas");
  std::vector<TLWShape*> five;
  for (int i = 0; i < 5; ++i) five.push_back(group->Polygones()->AddPoly());
  // Five shapes and four values: the URL must hold four contours, the smaller of the two numbers.
  // Building the URL sends nothing, which the check for no requests below also covers.
  const std::string four = iso.IsoChroneUrl(1, 2, five, {5, 10, 15, 20}, true, rtCar);
  size_t contours = 0;
  // Counts the occurrences of "time" in its quotes, resuming one character after each hit so that
  // the same one is not found twice.
  for (size_t at = four.find("\"time\""); at != std::string::npos; at = four.find("\"time\"", at + 1)) ++contours;
  EXPECT_EQ(contours, 4u) << four;
  const std::vector<TLWShape*> three(five.begin(), five.begin() + 3);
  // Three shapes cannot take four contours, so the call fails before asking the server.
  EXPECT_FALSE(iso.Time(1, 2, three, {5, 10, 15, 20}, rtCar));
  EXPECT_TRUE(server.Requests().empty()) << "no request without one shape per value";
  EXPECT_EQ(iso.IsoChroneUrl(1, 2, {group->AddMarker(1, 2)}, {5}, true, rtCar), "") << "a marker is no area";
}

// ---- Map matching ----------------------------------------------------------------------------

TEST_F(RoutingFrontTest, MatchAsksForTheGeometryPrecisionItDecodes) {
  Answer("/match/v1/driving/", ReadFixture("routing/match/osrm_match.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  routing.setOSMR_Match_Url(server.Url("/match/v1/driving/"));
  // Without a line to receive the result the match is refused.
  EXPECT_FALSE(routing.Match({52.517, 13.3888, 52.5194, 13.3889}, nullptr));
  // The line starts with two vertices, as many as the match returns. The count alone would
  // therefore prove nothing, and the coordinates below show that they were replaced.
  TLWShapeLine* line = Line(*map, {1, 1, 2, 2});
  line->setEncodePrecision(6);  // as a route of an engine that reads polyline6 leaves it
  ASSERT_TRUE(routing.Match({52.517, 13.3888, 52.5194, 13.3889}, line));
  ASSERT_EQ(line->Count(), 2);
  EXPECT_NEAR(line->Path(0)->FLat, 52.517037, 1e-9);
  EXPECT_NEAR(line->Path(1)->FLng, 13.3889, 1e-9);
  const std::string target = LastTarget("/match/v1/driving/");
  // Points are sent longitude first with five decimals and separated by semicolons, so 52.517,
  // 13.3888 becomes 13.38880,52.51700. Precision 6 on the line selects polyline6.
  EXPECT_NE(target.find("13.38880,52.51700;13.38890,52.51940?geometries=polyline6"), std::string::npos) << target;

  // A line at another precision asks for polyline (precision 5).
  TLWShapeLine* other = Line(*map, {1, 1});
  other->setEncodePrecision(3);
  // The result is ignored: the recorded geometry is the one read at precision 6 above. Only the
  // request and the precision left on the line matter here.
  routing.Match({52.517, 13.3888, 52.5194, 13.3889}, other);
  EXPECT_EQ(other->EncodePrecision(), 5);
  EXPECT_NE(LastTarget("/match/v1/driving/").find("?geometries=polyline"), std::string::npos);
  // Needed beside the check above, since "polyline" would also be found inside "polyline6".
  EXPECT_EQ(LastTarget("/match/v1/driving/").find("polyline6"), std::string::npos);
}

// A track matched by a service of the same protocol (tests/data/routing/real): the line is the
// first matching's geometry at precision 5, from the first traced point to the last, as long as
// the matching says.
TEST_F(RoutingFrontTest, APublishedMatchBecomesTheMatchedLine) {
  Answer("/match/v1/driving/", ReadFixture("routing/real/mapbox_match_polyline5.json"));
  TLWOrvane* map = NewOrvane();
  TLWRouting& routing = Routing(*map);
  routing.setOSMR_Match_Url(server.Url("/match/v1/driving/"));
  // A single vertex far from the track, so the six points expected below can only come from the
  // answer.
  TLWShapeLine* line = Line(*map, {1, 1});
  ASSERT_TRUE(routing.Match({52.500625, 13.418992, 52.501096, 13.419148, 52.502984, 13.420494}, line));
  EXPECT_NE(LastTarget("/match/v1/driving/").find("?geometries=polyline"), std::string::npos);
  // Three points are sent and six come back: the line takes the matched geometry, not the traced
  // points.
  ASSERT_EQ(line->Count(), 6);
  // Precision 5 keeps five decimals, so a coordinate can be compared only to within one unit of
  // the fifth.
  EXPECT_NEAR(line->Path(0)->FLat, 52.500625, 1e-5);
  EXPECT_NEAR(line->Path(0)->FLng, 13.418992, 1e-5);
  EXPECT_NEAR(line->Path(5)->FLat, 52.502984, 1e-5);
  EXPECT_NEAR(line->Path(5)->FLng, 13.420494, 1e-5);
  // Distance is in kilometres, hence the factor. The tolerance of one per cent is about 2.9 m on
  // 291.9 m.
  EXPECT_NEAR(line->Distance() * 1000, 291.9, 291.9 * 0.01);
}

}  // namespace
}  // namespace orvane::test
