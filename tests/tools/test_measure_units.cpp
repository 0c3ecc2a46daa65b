// The measure tool's texts and figures, and the area of a ring on the ellipsoid against
// GeographicLib's Planimeter.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ulwNativeMeasureMap.h"

namespace orvane::test {
namespace {

TEST(MeasureTexts, LengthsReadInTheUnitOfTheSystem) {
  struct Case {
    TMesureSystem system;
    double meters;
    const char* text;
  };
  const Case cases[] = {
      {msMetric, 734.6, "735 m"},
      {msMetric, 999.4, "999 m"},
      {msMetric, 1234, "1.23 km"},
      {msMetric, 0, "0 m"},
      // 5280 ft is still feet, the next foot is a mile.
      {msImperial, 5280 / 3.2808399, "5280 ft"},
      {msImperial, 5281 / 3.2808399, "1.00 mi"},
      {msImperial, 100, "328 ft"},
      // Nautical figures are round tenths: 7.4 nm reads 5 nm, 1 km (5.4 tenths) 0.5 nm.
      {msNautical, 7.4 * 1852, "5 nm"},
      {msNautical, 1000, "0.5 nm"},
      {msNautical, 1852, "1 nm"},
      {msNautical, 200, "0.1 nm"},
      {msNautical, 400, "0.2 nm"},
      // Below a tenth of a nautical mile no round tenth exists: whole metres.
      {msNautical, 150, "150 m"},
      {msNautical, 184.9, "185 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MeasureDistanceText(c.system, c.meters), c.text);
  }
}

TEST(MeasureTexts, VertexDistancesReadLikeTheLength) {
  struct Case {
    TMesureSystem system;
    int32_t meters;
    const char* text;
  };
  const Case cases[] = {
      {msMetric, 999, "999 m"},       {msMetric, 1000, "1.00 km"},  {msMetric, 12345, "12.35 km"},
      {msImperial, 1609, "5279 ft"},  {msImperial, 1610, "1.00 mi"}, {msNautical, 18520, "10 nm"},
      {msNautical, 4000, "2 nm"},   {msNautical, 90, "90 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MeasureMeterToString(c.system, c.meters), c.text);
  }
}

TEST(MeasureTexts, AreasAndTheFiguresOfEachSystem) {
  struct Case {
    TMesureSystem system;
    double km2;
    const char* text;
  };
  const Case cases[] = {
      {msMetric, 0.4, "400000.00 m²"},
      {msMetric, 0.5, "0.50 Km²"},
      {msMetric, 12.345, "12.35 Km²"},
      {msNautical, 0.4, "400000.00 m²"},
      {msImperial, 1, "0.39 mi²"},
      {msImperial, 25.9, "10.00 mi²"},
      {msImperial, 0.013, "0.01 mi²"},
      // Smaller areas would all read 0.00 mi²: square feet.
      {msImperial, 0.01, "107639 ft²"},
      {msImperial, 0.0001, "1076 ft²"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MeasureAreaText(c.system, c.km2), c.text);
  }
  EXPECT_DOUBLE_EQ(MeasureDistanceValue(msMetric, 2.5), 2.5);
  EXPECT_NEAR(MeasureDistanceValue(msImperial, 1.609344), 1, 1e-6);
  EXPECT_DOUBLE_EQ(MeasureDistanceValue(msNautical, 1.852 * 3), 3);
  EXPECT_DOUBLE_EQ(MeasureAreaValue(msImperial, 2.59), 1);
  EXPECT_DOUBLE_EQ(MeasureAreaValue(msNautical, 2.59), 2.59);
}

struct TRing {
  std::string name;
  double perimeter = 0, area = 0;  // metres, square metres
  std::vector<TLatLng> vertices;
};

std::vector<TRing> readRings() {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/measure/wgs84_polygons.csv");
  std::vector<TRing> rings;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::stringstream row(line);
    std::string name, count, perimeter, area, vertices;
    std::getline(row, name, ',');
    std::getline(row, count, ',');
    std::getline(row, perimeter, ',');
    std::getline(row, area, ',');
    std::getline(row, vertices);
    TRing r{name, std::stod(perimeter), std::stod(area), {}};
    std::stringstream vs(vertices);
    std::string v;
    while (std::getline(vs, v, ';')) {
      std::stringstream p(v);
      TLatLng ll;
      p >> ll.Lat >> ll.Lng;
      r.vertices.push_back(ll);
    }
    rings.push_back(r);
  }
  return rings;
}

TEST(MeasureArea, RingsOnTheEllipsoidMatchPlanimeter) {
  const std::vector<TRing> rings = readRings();
  ASSERT_GE(rings.size(), 10u);
  for (const TRing& r : rings) {
    SCOPED_TRACE(r.name);
    const double km2 = GeodesicPolygonArea(r.vertices);
    // Far inside the tool's promise of 0.5 %.
    EXPECT_NEAR(km2 * 1e6, r.area, r.area * 1e-4 + 0.05);
    // The same ring written closed, or turned the other way, measures the same.
    std::vector<TLatLng> closed = r.vertices;
    closed.push_back(closed.front());
    EXPECT_NEAR(GeodesicPolygonArea(closed), km2, km2 * 1e-12);
    std::vector<TLatLng> reversed(r.vertices.rbegin(), r.vertices.rend());
    EXPECT_NEAR(GeodesicPolygonArea(reversed), km2, km2 * 1e-9);
  }
}

TEST(MeasureArea, DegenerateRingsMeasureNothing) {
  EXPECT_EQ(GeodesicPolygonArea({}), 0);
  EXPECT_EQ(GeodesicPolygonArea({{5, 45}, {6, 45}}), 0);
  EXPECT_EQ(GeodesicPolygonArea({{5, 45}, {6, 45}, {5, 45}}), 0);
  EXPECT_EQ(GeodesicPolygonArea({{5, 45}, {6, NAN}, {6, 46}}), 0);
  // Three vertices on one meridian enclose nothing.
  EXPECT_NEAR(GeodesicPolygonArea({{5, 45}, {5, 45.5}, {5, 46}}), 0, 1e-9);
}

}  // namespace
}  // namespace orvane::test
