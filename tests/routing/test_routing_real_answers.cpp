// Answers the services really sent, as their makers and users published them
// (tests/data/routing/real/README.md), read through each engine's reader as a routing queue reads
// them: the line's points, its first and last positions, the joints of its legs, the travel time,
// the length and the places of the instructions shown must be those of the reference table that
// scripts/make_routing_real_tables.py computes from the same answers with Python's own parser.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/lwGdalTable.h"
#include "routing_fixture.h"

namespace orvane::test {
namespace {

const TRoutingEngine* EngineNamed(const std::string& Name) {
  for (const TRoutingEngine* e : {&kOSRM, &kMapBox, &kValhalla, &kHere, &kTomTom, &kPTV})
    if (Name == e->Name) return e;
  return nullptr;
}

// The "lat lng" places of a table field, joined by "|".
std::vector<std::pair<double, double>> Places(const std::string& Field) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(Field);
  for (std::string place; std::getline(in, place, '|');) {
    double lat = 0, lng = 0;
    std::istringstream(place) >> lat >> lng;
    out.emplace_back(lat, lng);
  }
  return out;
}

// Whether (Lat, Lng) is a point of the line, to the answers' own precision.
bool IsPointOfLine(TLWShapeLine& Line, double Lat, double Lng, double Tolerance) {
  for (int32_t i = 0; i < Line.Count(); ++i)
    if (std::fabs(Line.Path(i)->FLat - Lat) <= Tolerance && std::fabs(Line.Path(i)->FLng - Lng) <= Tolerance)
      return true;
  return false;
}

TEST_F(RoutingTest, PublishedAnswersGiveTheRouteTheReferenceTableReads) {
  const GdalTable table = ReadGdalTable(DataFile("routing/real/routes.csv"));
  ASSERT_FALSE(table.rows.empty()) << "tests/data/routing/real/routes.csv";
  for (const auto& row : table.rows) {
    const std::string& fixture = row.at("fixture");
    SCOPED_TRACE(fixture);
    const TRoutingEngine* engine = EngineNamed(row.at("engine"));
    ASSERT_NE(engine, nullptr) << row.at("engine");
    line->Clear();
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    r->setOptimizedRoute(row.at("optimized") == "1");
    ASSERT_TRUE(Run(*r, *engine, Fixture("real/" + fixture))) << r->Error();
    ASSERT_TRUE(r->Valid()) << r->Error();
    // HERE's flexible polylines are mostly written at 5 decimals, the others at 6.
    const double tolerance = engine == &kHere ? 5e-6 : 5e-7;
    ASSERT_EQ(line->Count(), std::stoi(row.at("points")));
    EXPECT_NEAR(line->Path(0)->FLat, std::stod(row.at("first_lat")), tolerance);
    EXPECT_NEAR(line->Path(0)->FLng, std::stod(row.at("first_lng")), tolerance);
    EXPECT_NEAR(line->Path(line->Count() - 1)->FLat, std::stod(row.at("last_lat")), tolerance);
    EXPECT_NEAR(line->Path(line->Count() - 1)->FLng, std::stod(row.at("last_lng")), tolerance);
    EXPECT_EQ(line->Duration(), static_cast<int32_t>(std::lround(std::stod(row.at("duration_s")))));
    // Every leg is on the line: each joint is one of its points, and the line is as long as the
    // answer says its route is (the line's straight segments against the road's own length),
    // unless the answer's publisher thinned its points.
    for (const auto& [lat, lng] : Places(row.at("joints")))
      EXPECT_TRUE(IsPointOfLine(*line, lat, lng, tolerance)) << lat << " " << lng;
    if (!row.at("distance_m").empty()) {
      const double metres = std::stod(row.at("distance_m"));
      EXPECT_NEAR(line->Distance() * 1000.0, metres, metres * 0.02 + 5);
    }
    // The instructions stand where the answer puts them, in order along the line.
    std::vector<std::pair<double, double>> texts;
    for (int32_t i = 0; i < line->Count(); ++i)
      if (!line->Path(i)->FText.empty()) texts.emplace_back(line->Path(i)->FLat, line->Path(i)->FLng);
    const auto places = Places(row.at("instructions"));
    ASSERT_EQ(texts.size(), places.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_NEAR(texts[i].first, places[i].first, tolerance) << i;
      EXPECT_NEAR(texts[i].second, places[i].second, tolerance) << i;
    }
  }
}

// A service that finds no route says so in its answer, with its own code and message, and an answer
// without a line says it has none: the request fails with that as its reason, and the line keeps
// what it had.
TEST_F(RoutingTest, PublishedAnswersWithoutARouteGiveTheServicesReason) {
  const struct {
    const TRoutingEngine* Engine;
    const char* Fixture;
    const char* Reason;  // part of the request's Error
  } cases[] = {
      {&kMapBox, "mapbox_no_route.json", "NoRoute: No route found"},
      {&kOSRM, "mapbox_no_route.json", "NoRoute: No route found"},
      // A route asked without its polyline: travel time and events, but no line to draw.
      {&kPTV, "ptv_border_events.json", "holds no route"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Engine->Name) + " " + c.Fixture);
    line->Clear();
    line->Add(std::vector<double>{1, 2, 3, 4});
    auto r = Request({"52.517037", "13.38886", "52.529407", "13.397634"});
    ASSERT_TRUE(Run(*r, *c.Engine, Fixture(std::string("real/") + c.Fixture)));
    EXPECT_FALSE(r->Valid());
    EXPECT_NE(r->Error().find(c.Reason), std::string::npos) << r->Error();
    EXPECT_EQ(line->Count(), 2);
  }
}

}  // namespace
}  // namespace orvane::test
