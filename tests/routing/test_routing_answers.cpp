// The answers of the six engines, served by the loopback server from fixtures written after each
// service's published example (tests/data/routing/README.md): the line, the instruction texts,
// the manoeuvres and the duration read from compact answers, answers of several legs or
// sections, and pretty-printed answers with their members in another order. Then answers that
// must give no route: error codes and pages, truncated or malformed texts, missing members.
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_globals.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAnswer.h"
#include "services/ulwRouting.h"
#include "support/lwGdalTable.h"
#include "support/lwTestSupport.h"
#include "routing_fixture.h"

namespace orvane::test {
namespace {

// The route of the fixtures (scripts/make_routing_fixtures.py).
const double kP[6][2] = {{52.517037, 13.38886}, {52.518, 13.3889},  {52.5205, 13.3905},
                         {52.523, 13.392},      {52.5265, 13.395}, {52.529407, 13.397634}};

struct TAnswerCase {
  const TRoutingEngine* Engine;
  const char* Fixture;
  bool Optimized;
  int32_t Duration;
  std::vector<int> Points;                // the line, as indexes into kP
  std::map<int32_t, std::string> Texts;   // the texts of the line's points (others empty)
};

class RoutingAnswerTest : public RoutingTest {
protected:
  // Runs the fixture through the engine; the line's points must be those of Points.
  void Check(const TAnswerCase& c) {
    SCOPED_TRACE(c.Fixture);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    r->setOptimizedRoute(c.Optimized);
    ASSERT_TRUE(Run(*r, *c.Engine, Fixture(c.Fixture))) << r->Error();
    EXPECT_TRUE(r->Valid()) << r->Error();
    EXPECT_TRUE(line->Ready());
    EXPECT_EQ(line->Duration(), c.Duration);
    ASSERT_EQ(line->Count(), static_cast<int32_t>(c.Points.size()));
    // The flexible polyline of HERE is written at 5 decimals, the others at 6.
    const double tolerance = c.Engine == &kHere ? 5e-6 : 1e-9;
    for (int32_t i = 0; i < line->Count(); ++i) {
      EXPECT_NEAR(line->Path(i)->FLat, kP[c.Points[i]][0], tolerance) << i;
      EXPECT_NEAR(line->Path(i)->FLng, kP[c.Points[i]][1], tolerance) << i;
      EXPECT_EQ(line->Path(i)->FAlt, -9999);
      const auto t = c.Texts.find(i);
      EXPECT_EQ(line->Path(i)->FText.str(), t == c.Texts.end() ? "" : t->second) << i;
      // Every manoeuvre kept is JSON text of its own.
      if (!line->Path(i)->FManeuver.empty() && line->Path(i)->FManeuver.str().front() == '{') {
        TLWRouteAnswer m;
        EXPECT_TRUE(m.Parse(line->Path(i)->FManeuver.str())) << line->Path(i)->FManeuver.str();
      }
    }
  }
};

TEST_F(RoutingAnswerTest, EachEngineReadsTheRouteOfItsAnswers) {
  const std::string start = "Drive north on Friedrichstraße. Continue for 300 meters.";
  const std::string turn = "Turn left onto Unter den Linden. Continue for 200 meters.";
  const std::string round = "Enter the roundabout and take the 2nd exit. Then you will arrive.";
  const std::string arrived = "You have arrived at your destination. ";
  const std::vector<int> route = {0, 1, 2, 3, 4, 5};
  // Legs keep their joint twice: once where the first arrives, once where the next departs.
  const std::vector<int> twoLegs = {0, 1, 2, 3, 3, 4, 5};
  const TAnswerCase cases[] = {
      {&kOSRM, "osrm/route.json", false, 260, route,
       {{0, "depart  Friedrichstraße"}, {2, "turn left Unter den Linden"},
        {4, "roundabout 2 right Oranienburger Tor"}, {5, "arrive  Invalidenstraße"}}},
      // Geometry and duration after the legs, weight_name before them, two legs: the line is the
      // answer's one geometry; the arrival at the via point and the departure from it share its
      // vertex, in that order.
      {&kOSRM, "osrm/route_two_legs_pretty.json", false, 260, route,
       {{0, "depart  Friedrichstraße"}, {2, "turn left Unter den Linden"},
        {3, "arrive  \r\ndepart  Chausseestraße"}, {4, "roundabout 2 right Oranienburger Tor"},
        {5, "arrive  Invalidenstraße"}}},
      {&kOpenStreetMap, "osrm/trip.json", true, 270, route,
       {{0, "depart  Friedrichstraße"}, {2, "turn left Unter den Linden"},
        {3, "arrive  \r\ndepart  Chausseestraße"}, {4, "roundabout 2 right Oranienburger Tor"},
        {5, "arrive  Invalidenstraße"}}},
      // Each manoeuvre's instruction where the one before it ends; the first at the start.
      {&kValhalla, "valhalla/route.json", false, 260, route, {{0, start}, {2, turn}, {4, round}, {5, arrived}}},
      // Two legs: both shapes, the trip's own time (not the first leg's 120 s), the second leg's
      // first manoeuvre at its own start.
      {&kValhalla, "valhalla/route_two_legs.json", false, 260, twoLegs,
       {{0, start}, {2, turn}, {3, arrived}, {4, "Drive north on Chausseestraße. Continue for 400 meters."},
        {5, round}, {6, arrived}}},
      {&kValhalla, "valhalla/route_two_legs_pretty.json", false, 260, twoLegs,
       {{0, start}, {2, turn}, {3, arrived}, {4, "Drive north on Chausseestraße. Continue for 400 meters."},
        {5, round}, {6, arrived}}},
      {&kHere, "here/route.json", false, 263, route,
       {{0, " "}, {2, "left Unter den Linden"}, {4, "right Invalidenstraße"}, {5, " "}}},
      // Two sections: both polylines, actions at their section's offsets, durations summed.
      {&kHere, "here/route_two_sections.json", false, 263, twoLegs,
       {{0, " "}, {2, "left Unter den Linden"}, {3, " "}, {4, " "}, {5, "right Invalidenstraße"}, {6, " "}}},
      {&kHere, "here/route_two_sections_pretty.json", false, 263, twoLegs,
       {{0, " "}, {2, "left Unter den Linden"}, {3, " "}, {4, " "}, {5, "right Invalidenstraße"}, {6, " "}}},
      {&kTomTom, "tomtom/route.json", false, 254, route,
       {{0, "Leave from Friedrichstraße"}, {2, "Turn left onto Unter den Linden"},
        {5, "You have arrived at Invalidenstraße"}}},
      // Two legs (their joint twice), the route's travel time and not a leg's.
      {&kTomTom, "tomtom/route_two_legs.json", false, 254, twoLegs,
       {{0, "Leave from Friedrichstraße"}, {2, "Turn left onto Unter den Linden"},
        {6, "You have arrived at Invalidenstraße"}}},
      {&kTomTom, "tomtom/route_two_legs_pretty.json", false, 254, twoLegs,
       {{0, "Leave from Friedrichstraße"}, {2, "Turn left onto Unter den Linden"},
        {6, "You have arrived at Invalidenstraße"}}},
      {&kPTV, "ptv/route.json", false, 254, route,
       {{0, "Start at Friedrichstraße"}, {2, "Turn left onto Unter den Linden"},
        {5, "You have reached your destination"}}},
      {&kPTV, "ptv/route_pretty.json", false, 254, route,
       {{0, "Start at Friedrichstraße"}, {2, "Turn left onto Unter den Linden"},
        {5, "You have reached your destination"}}},
  };
  for (const TAnswerCase& c : cases) Check(c);
}

TEST_F(RoutingAnswerTest, ManeuversAndPropertiesKeepTheirAnswersText) {
  auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
  ASSERT_TRUE(Run(*r, kHere, Fixture("here/route.json")));
  EXPECT_EQ(line->Path(2)->FManeuver.str(), "turn");
  EXPECT_NE(line->getProperty("toll").find("\"tollSystem\":\"TOLL COLLECT\""), std::string::npos)
      << line->getProperty("toll");
  ASSERT_TRUE(Run(*r, kPTV, Fixture("ptv/route.json")));
  EXPECT_EQ(line->getProperty("violated"), "false");
  EXPECT_EQ(line->getProperty("trafficDelay"), "12");
  EXPECT_NE(line->getProperty("monetaryCosts").find("\"totalCost\":3.21"), std::string::npos);
  EXPECT_NE(line->Path(2)->FManeuver.str().find("\"maneuverType\":\"TURN_LEFT\""), std::string::npos);
  ASSERT_TRUE(Run(*r, kOSRM, Fixture("osrm/route.json")));
  TLWRouteAnswer m;
  ASSERT_TRUE(m.Parse(line->Path(4)->FManeuver.str()));
  EXPECT_EQ(TLWRouteAnswer::String(m.Member(m.Root(), "type")), "roundabout");
  EXPECT_EQ(line->EncodePrecision(), 6);
}

// Mapbox inserts each manoeuvre where it projects onto the route: the line holds the route's
// points and one more per manoeuvre between them, in order along the line, each at its location;
// a manoeuvre on a vertex (the arrivals of these answers) is given that vertex.
TEST_F(RoutingAnswerTest, MapboxInsertsEachManoeuvreWhereItMeetsTheRoute) {
  for (const auto& [fixture, optimized, duration] :
       {std::tuple{"mapbox/directions.json", false, 240}, std::tuple{"mapbox/directions_pretty.json", false, 240},
        std::tuple{"mapbox/optimized_trip.json", true, 250}}) {
    SCOPED_TRACE(fixture);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    r->setOptimizedRoute(optimized);
    ASSERT_TRUE(Run(*r, kMapBox, Fixture(fixture)));
    ASSERT_TRUE(r->Valid()) << r->Error();
    EXPECT_EQ(line->Duration(), duration);
    const std::string text = Fixture(fixture);
    TLWRouteAnswer a;
    ASSERT_TRUE(a.Parse(text));
    const auto* route = a.Item(a.Member(a.Root(), optimized ? "trips" : "routes"), 0);
    std::vector<std::string> expected;
    a.ForEach(a.Member(route, "legs"), [&](const TLWRouteAnswer::TNode* leg) {
      a.ForEach(a.Member(leg, "steps"), [&](const TLWRouteAnswer::TNode* step) {
        expected.push_back(TLWRouteAnswer::String(a.Member(a.Member(step, "maneuver"), "instruction")));
      });
    });
    ASSERT_EQ(line->Count(), 6 + static_cast<int32_t>(expected.size()) - 2);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < line->Count(); ++i)
      if (!line->Path(i)->FText.empty()) texts.push_back(line->Path(i)->FText.str());
    EXPECT_EQ(texts, expected);
    EXPECT_NEAR(line->Path(1)->FLat, kP[0][0] + 0.1 * (kP[1][0] - kP[0][0]), 1e-5);
    EXPECT_EQ(line->Path(1)->FText.str(), "Drive north on Friedrichstraße.");
  }
}

TEST_F(RoutingAnswerTest, AnswersWithoutARouteLeaveTheLineAndSayWhy) {
  const std::string osrm = Fixture("osrm/route.json");
  const std::string big = std::string(10 * 1024 * 1024, ' ');
  // Ten megabytes through the loopback server may pause longer than the 3-second read time-out
  // on a loaded machine: what is read is the point here, not how fast.
  const TSetting<int32_t> patient(_IDHTTP_READTIMEOUT, 120000);
  const struct {
    const TRoutingEngine* Engine;
    std::string Body;
    int Status;
    const char* ContentType;
    const char* Reason;  // part of the request's Error
  } cases[] = {
      {&kOSRM, Fixture("osrm/no_route.json"), 200, "application/json", "NoRoute"},
      {&kOSRM, Fixture("osrm/no_route.json"), 400, "application/json", "HTTP status 400"},
      {&kOSRM, "<html><body><h1>502 Bad Gateway</h1></body></html>", 200, "text/html", "not a JSON object"},
      // An error status with the service's own words: those, not the raw answer.
      {&kOSRM, "<html><body>Service unavailable</body></html>", 503, "text/html", "HTTP status 503: Service unavailable"},
      {&kOSRM, "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>", 502,
       "text/html", "HTTP status 502: 502 Bad Gateway"},
      {&kHere,
       R"({"title":"Malformed request","status":400,"code":"E605001","cause":"Error while parsing request: 'origin' is required","action":"","correlationId":"4199533b-6290-41db-8d79-edf4f4019a74"})",
       400, "application/json", "HTTP status 400: E605001: Malformed request: Error while parsing request: 'origin' is required"},
      {&kHere, R"({"error":"Unauthorized","error_description":"apiKey invalid. apiKey not found."})", 401,
       "application/json", "HTTP status 401: Unauthorized: apiKey invalid. apiKey not found."},
      {&kOSRM, osrm.substr(0, osrm.size() / 2), 200, "application/json", "not a JSON object"},
      {&kOSRM, R"({"code":"Ok","routes":[]})", 200, "application/json", "no route"},
      {&kOSRM, R"({"code":"Ok","routes":[{"legs":[],"duration":1}]})", 200, "application/json", "no route"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"_p~i","duration":1}]})", 200, "application/json", "could not"},
      // A point beyond the pole after one that is fine; a backslash of the encoding, then one
      // that escapes nothing the encoding has.
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"S\\_{ietD?","duration":1}]})", 200, "", "out of range"},
      // A millionth of a degree beyond the pole, and beyond the antimeridian.
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"??agdtjD?","duration":1}]})", 200, "", "out of range"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"???`oiivI","duration":1}]})", 200, "", "out of range"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"S\\S\/","duration":1}]})", 200, "", "could not"},
      // Both faults in one text: the first few points' encoding, then their range, then the
      // next few: a point beyond the pole, then a value without its partner at the end; beyond
      // the pole first, then 299 points and a character outside the encoding.
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"??agdtjD?_p~iF","duration":1}]})", 200, "", "could not"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":"agdtjD?)" + std::string(598, '?') + R"(.","duration":1}]})", 200,
       "", "out of range"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":")" + std::string(598, '?') + R"(agdtjD?.","duration":1}]})", 200,
       "", "could not"},
      {&kOSRM, R"({"code":"Ok","routes":[{"geometry":{"type":"LineString"}}]})", 200, "", "no route"},
      {&kMapBox, R"({"routes":[{"duration":1,"geometry":"_p~iF~ps|U"}]})", 200, "", "no route"},
      {&kMapBox, R"({"routes":[{"weight_name":"auto","duration":1,"legs":[]}]})", 200, "", "no route"},
      {&kMapBox, R"({"routes":[{"weight_name":"auto","duration":1,"geometry":"_p~iF~ps|"}]})", 200, "", "could not"},
      {&kValhalla, R"({"trip":{"summary":{"time":10},"legs":[{"shape":"_p~iF~ps|U"},{"maneuvers":[]}]}})", 200, "",
       "could not"},
      {&kValhalla, R"({"trip":{"legs":[{"shape":"_p~iF~ps|U"}]}})", 200, "", "no route"},
      {&kHere, R"({"routes":[{"sections":[{"polyline":"CFoz5xJ67i1B"}]}]})", 200, "", "Invalid format version"},
      {&kHere, R"({"routes":[]})", 200, "", "no route"},
      {&kTomTom, R"({"routes":[{"summary":{"travelTimeInSeconds":0},"legs":[{"points":[{"latitude":1,"longitude":2}]}]}]})",
       200, "", "no route"},
      {&kTomTom, R"({"routes":[{"summary":{"travelTimeInSeconds":9},"legs":[{"points":[{"latitude":NaN,"longitude":2}]}]}]})",
       200, "", "not a JSON object"},
      {&kTomTom, R"({"routes":[{"summary":{"travelTimeInSeconds":9},"legs":[{"points":[{"latitude":95,"longitude":2}]}]}]})",
       200, "", "out of range"},
      {&kPTV, R"({"travelTime":254,"polyline":"{\"type\":\"LineString\",\"coordinates\":[]}"})", 200, "", "no route"},
      {&kPTV, R"({"travelTime":254,"polyline":"{\"type\":\"LineString\",\"coordinates\":[[1,2]"})", 200, "", "no route"},
      {&kPTV, R"({"polyline":{"type":"LineString","coordinates":[[13.4,52.5],[13.5,52.6]]}})", 200, "", "no route"},
      {&kOSRM, big + osrm.substr(0, osrm.size() - 3), 200, "", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Engine->Name + std::string(" ") + c.Body.substr(0, 80));
    line->Clear();
    line->Add(std::vector<double>{1, 2, 3, 4});
    line->setDuration(77);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    if (Run(*r, *c.Engine, c.Body, c.Status, *c.ContentType ? c.ContentType : "application/json")) {
      EXPECT_FALSE(r->Valid());
    } else {
      EXPECT_TRUE(r->RequestResult().empty());
    }
    EXPECT_NE(r->Error().find(c.Reason), std::string::npos) << r->Error();
    ASSERT_EQ(line->Count(), 2);
    EXPECT_EQ(line->Path(1)->FLat, 3);
    EXPECT_EQ(line->Duration(), 77);
    EXPECT_TRUE(line->Ready());
  }
  // The same answer behind ten megabytes of white space still reads.
  auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
  ASSERT_TRUE(Run(*r, kOSRM, big + osrm));
  EXPECT_TRUE(r->Valid());
  EXPECT_EQ(line->Count(), 6);
}

// A polyline may hold a backslash, which its JSON string escapes ("\\"; "\/" for a slash is
// allowed too): the geometry is decoded from its text with the escapes undone, and an escape-free
// geometry from the answer where it stands gives the same line.
TEST_F(RoutingAnswerTest, OsrmGeometriesWithAndWithoutEscapesGiveTheirPoints) {
  // "S\\" is one step of (+10, -15) millionths of a degree: "S" is 20, "\\" is 29.
  const struct {
    const char* Geometry;  // as written in the answer
    int32_t Points;
  } cases[] = {{R"(S\\S\\S\\)", 3}, {R"(S\\S\\S\u005c)", 3}, {"SSSS", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Geometry);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    const std::string answer = std::string(R"({"code":"Ok","routes":[{"geometry":")") + c.Geometry +
                               R"(","legs":[],"duration":12.4}]})";
    ASSERT_TRUE(Run(*r, kOSRM, answer)) << r->Error();
    ASSERT_EQ(line->Count(), c.Points);
    EXPECT_EQ(line->Duration(), 12);
    for (int32_t i = 0; i < line->Count(); ++i) {
      const double lngStep = c.Points == 3 ? -0.000015 : 0.00001;
      EXPECT_NEAR(line->Path(i)->FLat, 0.00001 * (i + 1), 1e-12) << i;
      EXPECT_NEAR(line->Path(i)->FLng, lngStep * (i + 1), 1e-12) << i;
    }
  }
  // The poles and the antimeridian themselves are on the globe.
  auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
  ASSERT_TRUE(Run(*r, kOSRM, R"({"code":"Ok","routes":[{"geometry":"_gdtjD_oiivI~niivI~~ssmT","legs":[]}]})"));
  ASSERT_TRUE(r->Valid()) << r->Error();
  ASSERT_EQ(line->Count(), 2);
  EXPECT_EQ(line->Path(0)->FLat, 90);
  EXPECT_EQ(line->Path(0)->FLng, 180);
  EXPECT_EQ(line->Path(1)->FLat, -90);
  EXPECT_EQ(line->Path(1)->FLng, -180);
}

// OSRM manoeuvres in route order, each on the first vertex at or after the previous one's that
// stands at its place: a route that comes back to its start puts a later manoeuvre there on the
// later vertex, two at one place share its vertex, and one between vertices (on the segment's
// start) changes none of that for those after it.
TEST_F(RoutingAnswerTest, OsrmManoeuvresTakeTheirVertexInRouteOrder) {
  // (52.5, 13.4) north, east, south, west back to the start, south: 6 points at 6 decimals.
  const std::string geometry = "_ajccB_{zpXo}@??o}@n}@??n}@n}@?";
  const auto step = [](const char* Name, const char* Location) {
    return std::string(R"({"name":")") + Name + R"(","maneuver":{"type":"turn","modifier":"left","location":)" +
           Location + "}}";
  };
  const char* const start = "[13.4,52.5]";
  const char* const corner = "[13.401,52.501]";
  const struct {
    const char* Third;  // the third manoeuvre's place
  } cases[] = {{corner}, {"[13.401,52.5005]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Third);
    const std::string answer = R"({"code":"Ok","routes":[{"geometry":")" + geometry + R"(","legs":[{"steps":[)" +
                               step("a", start) + "," + step("b", corner) + "," + step("c", c.Third) + "," +
                               step("d", start) + "," + step("e", "[13.4,52.499]") + R"(]}],"duration":60}]})";
    auto r = Request({"52.5", "13.4", "52.499", "13.4"});
    ASSERT_TRUE(Run(*r, kOSRM, answer)) << r->Error();
    ASSERT_TRUE(r->Valid()) << r->Error();
    ASSERT_EQ(line->Count(), 6);
    const char* const want[] = {"turn left a", "", "turn left b\r\nturn left c", "", "turn left d", "turn left e"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(line->Path(i)->FText.str(), want[i]) << i;
  }
}

// A vertex of a route as read: its place, text and manoeuvre.
struct TVertexRead {
  double Lat, Lng;
  std::string Text, Maneuver;
  bool operator==(const TVertexRead&) const = default;
  friend void PrintTo(const TVertexRead& V, std::ostream* Out) {
    *Out << "(" << V.Lat << ", " << V.Lng << ", \"" << V.Text << "\", \"" << V.Maneuver << "\")";
  }
};

// Routes read one after another into one line, as a routing worker reads them, the texts of
// each route written where the route before last kept its own: each read gives what the first
// read of its answer gave (points, texts, manoeuvres) and its own texts only; a read that fails
// once the steps are read (a point beyond the pole at the end of the geometry) leaves the route
// before it whole, its texts included.
TEST_F(RoutingAnswerTest, OsrmRoutesReadOneAfterAnotherEachGiveTheirOwnTexts) {
  using TVertex = TVertexRead;
  const auto held = [&] {
    std::vector<TVertex> v;
    for (int32_t i = 0; i < line->Count(); ++i) {
      const TLWPointLine& p = *line->Path(i);
      v.push_back({p.FLat, p.FLng, p.FText.str(), p.FManeuver.str()});
    }
    return v;
  };
  const std::string failing =
      R"({"code":"Ok","routes":[{"geometry":"_ajccB_{zpXagdtjD?","legs":[{"steps":[{"name":"a very long street name that needs a buffer of its own","maneuver":{"type":"turn","modifier":"left","location":[13.4,52.5]}}]}],"duration":5}]})";
  const struct {
    const char* Fixture;  // nullptr: the failing answer
    std::map<int32_t, std::string> Texts;
  } reads[] = {
      {"osrm/route.json", {{0, "depart  Friedrichstraße"}, {2, "turn left Unter den Linden"},
                           {4, "roundabout 2 right Oranienburger Tor"}, {5, "arrive  Invalidenstraße"}}},
      {"osrm/route_two_legs_pretty.json", {{0, "depart  Friedrichstraße"}, {2, "turn left Unter den Linden"},
                                           {3, "arrive  \r\ndepart  Chausseestraße"},
                                           {4, "roundabout 2 right Oranienburger Tor"}, {5, "arrive  Invalidenstraße"}}},
      {"osrm/route.json", {}},
      {nullptr, {}},
      {"osrm/route_two_legs_pretty.json", {}},
      {nullptr, {}},
      {"osrm/route.json", {}},
      {"osrm/route_two_legs_pretty.json", {}},
  };
  std::map<std::string, std::vector<TVertex>> first;  // by answer
  for (const auto& c : reads) {
    SCOPED_TRACE(c.Fixture ? c.Fixture : "the failing answer");
    const std::vector<TVertex> before = held();
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    ASSERT_TRUE(Run(*r, kOSRM, c.Fixture ? Fixture(c.Fixture) : failing));
    if (c.Fixture == nullptr) {
      EXPECT_FALSE(r->Valid());
      EXPECT_NE(r->Error().find("out of range"), std::string::npos) << r->Error();
      EXPECT_EQ(held(), before);
      continue;
    }
    ASSERT_TRUE(r->Valid()) << r->Error();
    const std::vector<TVertex> now = held();
    const auto seen = first.find(c.Fixture);
    if (seen != first.end()) {
      EXPECT_EQ(now, seen->second);
      continue;
    }
    ASSERT_EQ(now.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
      const auto t = c.Texts.find(i);
      EXPECT_EQ(now[static_cast<size_t>(i)].Text, t == c.Texts.end() ? "" : t->second) << i;
      EXPECT_EQ(now[static_cast<size_t>(i)].Maneuver.empty(), t == c.Texts.end()) << i;
    }
    first[c.Fixture] = now;
  }
}

// HERE finds no route with HTTP 200, an empty list of routes and a notice that says why: the
// request fails with the notice's code and title, as the other engines give their service's
// code and message.
TEST_F(RoutingAnswerTest, HereWithoutARouteGivesItsNotice) {
  const struct {
    std::string Body;
    const char* Reason;
  } cases[] = {
      {Fixture("here/no_route.json"), "the service answered couldNotMatchOrigin: Route calculation failed: Couldn't match origin."},
      {R"({"notices":[{"code":"noRouteFound","severity":"critical"}],"routes":[]})", "the service answered noRouteFound"},
      // Several notices: each is told, in order.
      {R"({"routes":[],"notices":[{"title":"A","code":"a"},{"title":"B","code":"b"}]})", "the service answered a: A; b: B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    line->Clear();
    line->Add(std::vector<double>{1, 2, 3, 4});
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    ASSERT_TRUE(Run(*r, kHere, c.Body));
    EXPECT_FALSE(r->Valid());
    EXPECT_EQ(r->Error(), c.Reason);
    EXPECT_EQ(line->Count(), 2);
  }
  // A route that comes with a notice (a warning) is read as a route.
  std::string warned = Fixture("here/route.json");
  warned.insert(1, R"("notices":[{"title":"Tolls data unavailable","code":"tollsDataUnavailable"}],)");
  auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
  ASSERT_TRUE(Run(*r, kHere, warned));
  EXPECT_TRUE(r->Valid()) << r->Error();
}

// No instruction of an answer is lost: every manoeuvre, step, action or instruction that lies on
// the line gives one point with its text, in the answer's order, two on one place both kept.
TEST_F(RoutingAnswerTest, EveryInstructionOfAnAnswerIsKept) {
  const struct {
    const TRoutingEngine* Engine;
    const char* Fixture;
    bool Optimized;
    size_t Instructions;
  } cases[] = {
      {&kOSRM, "osrm/route_two_legs_pretty.json", false, 6},
      {&kOpenStreetMap, "osrm/trip.json", true, 6},
      {&kValhalla, "valhalla/route.json", false, 4},
      {&kValhalla, "valhalla/route_two_legs.json", false, 6},
      {&kValhalla, "real/valhalla_route.json", false, 3},
      {&kValhalla, "real/valhalla_trace_route.json", false, 4},
      {&kHere, "here/route_two_sections.json", false, 6},
      {&kMapBox, "mapbox/directions.json", false, 6},
      {&kTomTom, "tomtom/route_two_legs.json", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    r->setOptimizedRoute(c.Optimized);
    ASSERT_TRUE(Run(*r, *c.Engine, Fixture(c.Fixture))) << r->Error();
    ASSERT_TRUE(r->Valid()) << r->Error();
    // Instructions that share a vertex give it their manoeuvres as one array.
    size_t texts = 0;
    for (int32_t i = 0; i < line->Count(); ++i) {
      const std::string& m = line->Path(i)->FManeuver.str();
      TLWRouteAnswer shared;
      const std::string wrapped = "{\"m\":" + m + "}";  // the tree reads the text in place
      if (!m.empty() && m.front() == '[' && shared.Parse(wrapped))
        shared.ForEach(shared.Member(shared.Root(), "m"), [&](const TLWRouteAnswer::TNode*) { ++texts; });
      else texts += m.empty() ? 0 : 1;
    }
    EXPECT_EQ(texts, c.Instructions);
    // The start has its instruction (Mapbox inserts its own point for each manoeuvre).
    if (c.Engine != &kMapBox) {
      EXPECT_FALSE(line->Path(0)->FManeuver.empty());
    }
  }
}

// Two instructions on one vertex (the arrival at a via point and the departure from it) share
// that vertex: the route keeps the answer's points and its length, the itinerary has no segment
// of no length, and each instruction keeps its own text and manoeuvre, the departure the way to
// the next manoeuvre.
TEST_F(RoutingAnswerTest, InstructionsOnOneVertexShareIt) {
  const std::string osrm = Fixture("osrm/route_two_legs_pretty.json");
  // The same route through Mapbox, its departure from the via point where it arrived.
  std::string mapbox = Fixture("mapbox/directions.json");
  const std::string departure = "[13.3923,52.52335]";
  ASSERT_NE(mapbox.find(departure), std::string::npos);
  for (size_t at = mapbox.find(departure); at != std::string::npos; at = mapbox.find(departure, at))
    mapbox.replace(at, departure.size(), "[13.392,52.523]");
  const struct {
    const TRoutingEngine* Engine;
    std::string Body;
    int32_t Points;        // the answer's geometry, and for Mapbox a point per manoeuvre between
                           // its vertices
    const char* Shared;    // the two instructions of the via point, one a line
  } cases[] = {
      {&kOSRM, osrm, 6, "arrive  \r\ndepart  Chausseestraße"},
      {&kMapBox, mapbox, 9, "You have arrived at your 1st destination.\r\nDrive north on Chausseestraße."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Engine->Name);
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    ASSERT_TRUE(Run(*r, *c.Engine, c.Body)) << r->Error();
    ASSERT_TRUE(r->Valid()) << r->Error();
    ASSERT_EQ(line->Count(), c.Points);
    // The line the user sees: the geometry's own length.
    double length = 0;
    for (int i = 0; i + 1 < 6; ++i) length += DistanceFrom(kP[i][0], kP[i][1], kP[i + 1][0], kP[i + 1][1]);
    EXPECT_NEAR(line->Distance(), length, 0.001);
    int32_t via = -1;
    for (int32_t i = 0; i < line->Count(); ++i)
      if (line->Path(i)->FText.str() == c.Shared) via = i;
    ASSERT_GE(via, 0);
    EXPECT_NEAR(line->Path(via)->FLat, kP[3][0], 1e-9);
    // Both manoeuvres, in the answer's order, as one JSON array.
    TLWRouteAnswer m;
    const std::string wrapped = "{\"m\":" + line->Path(via)->FManeuver.str() + "}";  // read in place
    ASSERT_TRUE(m.Parse(wrapped)) << wrapped;
    std::vector<std::string> types;
    m.ForEach(m.Member(m.Root(), "m"), [&](const TLWRouteAnswer::TNode* n) {
      types.push_back(TLWRouteAnswer::String(m.Member(n, "type")));
    });
    EXPECT_EQ(types, (std::vector<std::string>{"arrive", "depart"}));
    TLWItinerary itinerary;
    itinerary.setRoute(line);
    ASSERT_GT(itinerary.Count(), 0);
    for (int32_t i = 0; i < itinerary.Count(); ++i) {
      const TLWItinerarySegment* s = itinerary.getSegment(i);
      EXPECT_GT(s->DistanceKM(), 0) << i << " " << s->Instruction();
      // The departure from the via point runs to the roundabout.
      if (s->a == via) {
        EXPECT_EQ(s->Instruction(), c.Shared);
        EXPECT_NEAR(s->DistanceKM(), line->DistanceBetweenIndexPoint(via, line->NextIndexInstruction(via + 1)), 1e-12);
        EXPECT_GT(s->DistanceKM(), 0.3);
      }
    }
    itinerary.setRoute(nullptr);
  }
}

TEST_F(RoutingAnswerTest, AServerThatBreaksOffGivesAnErrorAndNoAnswer) {
  TRawServer cut([](TRawServer::TConnection& c) {
    c.ReadRequest();
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n{\"code\":\"Ok\",");
  });
  _OSRM_ROUTING_URL = cut.Url("");
  auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
  OSRMRoutingUrl(r.get());
  EXPECT_FALSE(r->Fetch());
  EXPECT_TRUE(r->RequestResult().empty());
  EXPECT_EQ(r->StatusCode(), -1);
  EXPECT_NE(r->Error().find("no answer from route service"), std::string::npos) << r->Error();
  // Without a line a reader does nothing.
  r->setLine(nullptr);
  r->setRequestResult(Fixture("osrm/route.json"));
  bool valid = true;
  OSRMRoutingExecute(r.get(), valid);
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// The route line's own encoded form (what the readers decode with and what a host saves) reads
// and writes every row of the polyline table at its precision.
TEST_F(RoutingTest, TheRouteLinesEncodedFormMatchesThePolylineTable) {
  const GdalTable table = ReadGdalTable(DataFile("routing/polyline.csv"));
  ASSERT_FALSE(table.rows.empty());
  for (const auto& row : table.rows) {
    const std::string& encoded = row.at("encoded");
    line->setEncodePrecision(static_cast<uint8_t>(std::stoi(row.at("precision"))));
    line->DecodeGeometry(encoded);
    const TAFlexiblePolylinePoint ours = DecodePolyline(encoded, line->EncodePrecision());
    ASSERT_EQ(line->Count(), static_cast<int32_t>(ours.size())) << encoded;
    for (int32_t i = 0; i < line->Count(); ++i) {
      EXPECT_NEAR(line->Path(i)->FLat, ours[static_cast<size_t>(i)].Latitude, 1e-9);
      EXPECT_NEAR(line->Path(i)->FLng, ours[static_cast<size_t>(i)].Longitude, 1e-9);
    }
    EXPECT_EQ(line->EncodeGeometry(), encoded);
  }
}

}  // namespace
}  // namespace orvane::test
