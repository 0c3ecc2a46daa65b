// The great-circle arc of a line and the interning string lists.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "groups/ulwPropertyValue_arc.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// Ground distance in metres between two points on the arc's sphere.
double Metres(double lat1, double lng1, double lat2, double lng2) {
  // The haversine formula on a sphere of 6378137 m radius, with d turning degrees into radians.
  // One degree along the equator gives 6378137 * 0.0174533 = 111319.49 m.
  constexpr double r = 6378137.0, d = 0.017453292519943295;
  const double a = std::sin((lat2 - lat1) * d / 2), b = std::sin((lng2 - lng1) * d / 2);
  const double h = a * a + std::cos(lat1 * d) * std::cos(lat2 * d) * b * b;
  // Rounding can lift h just above 1 for nearly opposite points, and asin of such a value is not a
  // number.
  return 2 * r * std::asin(std::sqrt(std::min(1.0, h)));
}

struct ArcCase {
  double lat1, lng1, lat2, lng2, step;
  int n;
  std::vector<std::pair<double, double>> points;
};

// tests/data/geodesic_arc.csv, made by scripts/make_geodesic_arc_table.sh with PROJ's geod.
std::map<int, ArcCase> ReadTable() {
  std::ifstream in(test::DataFile("geodesic_arc.csv"));
  std::map<int, ArcCase> cases;
  std::string line;
  // The first row holds the column names, which std::stod would throw on.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) v.push_back(std::stod(cell));
    ArcCase& c = cases[static_cast<int>(v[0])];
    // Each row of a case writes the same header values again. The points gathered so far are moved
    // out and back in, or the assignment would empty them.
    c = {v[1], v[2], v[3], v[4], v[5], static_cast<int>(v[6]), std::move(c.points)};
    // Points are appended as read, so the rows of a case must stand in order along the arc.
    c.points.emplace_back(v[8], v[9]);
  }
  return cases;
}

class GeodesicArcTest : public ::testing::Test {
protected:
  TLWShapeLine* NewLine() { return manager.getShapes("arc")->AddLine(); }
  TLWWorldInfo world;
  // Holds the address of world, so world has to be declared first and destroyed last.
  TLWShapesGroup manager{nullptr, nullptr, &world};
};

TEST_F(GeodesicArcTest, PointsMatchTheReferenceWithinOneCentimetre) {
  const auto cases = ReadTable();
  ASSERT_GE(cases.size(), 5u);
  for (const auto& [id, c] : cases) {
    TLWShapeLine* line = NewLine();
    GeodesicArc(c.lat1, c.lng1, c.lat2, c.lng2, c.step, line);
    // n steps have n + 1 points, both ends included. The assertion stops the test before the loop
    // indexes past c.points.
    ASSERT_EQ(line->Count(), c.n + 1) << "case " << id;
    for (int i = 0; i < line->Count(); ++i) {
      const TLWPointLine* p = line->Path(i);
      EXPECT_LT(Metres(p->Lat(), p->Lng(), c.points[i].first, c.points[i].second), 0.01)
          << "case " << id << " point " << i;
      EXPECT_EQ(p->Alt(), kShapeNoAltitude);
    }
  }
}

TEST_F(GeodesicArcTest, DegenerateArcsGiveTheirEnds) {
  // From (0, 0) to (0, 1) by 10 km: ceil(111319.49 / 10000) = 12 steps, 13 points.
  TLWShapeLine* line = NewLine();
  GeodesicArc(0, 0, 0, 1, 10000, line);
  EXPECT_EQ(line->Count(), 13);

  // None of these gives a usable direction or step count, so the line gets just its two ends. They
  // are compared exactly, as they must be copied and not computed.
  struct Case {
    const char* what;
    double lat1, lng1, lat2, lng2, step;
  } cases[] = {
      {"equal points", 10, 20, 10, 20, 1000},
      {"antipodal points", 10, 20, -10, -160, 1000},
      {"step 0", 0, 0, 0, 1, 0},
      {"negative step", 0, 0, 0, 1, -5},
      {"step not a number", 0, 0, 0, 1, std::nan("")},
  };
  for (const Case& c : cases) {
    TLWShapeLine* l = NewLine();
    GeodesicArc(c.lat1, c.lng1, c.lat2, c.lng2, c.step, l);
    ASSERT_EQ(l->Count(), 2) << c.what;
    EXPECT_EQ(l->Path(0)->Lat(), c.lat1) << c.what;
    EXPECT_EQ(l->Path(1)->Lng(), c.lng2) << c.what;
  }
  GeodesicArc(0, 0, 1, 1, 10, nullptr);  // nothing to fill
}

TEST(GlobalKeyValue, InternsKeysAndValuesInOrderOfAddition) {
  TGlobalKeyValue kv;
  // -2 is neither an index nor the -1 of a failed search, so the checks show that the call wrote
  // both numbers.
  int32_t k = -2, v = -2;
  kv.AddKeyValue("highway", "primary", k, v);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(v, 0);
  // Keys and values are numbered apart, and a value is shared between keys: "primary" keeps 0
  // under the new key 1.
  kv.AddKeyValue("name", "primary", k, v);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(v, 0);
  kv.AddKeyValue("highway", "residential", k, v);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(kv.getKey(1), "name");
  EXPECT_EQ(kv.getValue(1), "residential");
  // An index outside the list gives an empty string, and a text that was never added gives -1.
  EXPECT_EQ(kv.getKey(2), "");
  EXPECT_EQ(kv.getValue(-1), "");
  EXPECT_EQ(kv.getKey(std::string("name")), 1);
  EXPECT_EQ(kv.getValue(std::string("absent")), -1);
}

}  // namespace
}  // namespace orvane
