// Geodesic computations. The reference tables under tests/data/geodesy/ were computed with
// GeographicLib's GeodSolve and Planimeter (scripts/make_geodesy_tables.sh) on the same
// ellipsoids and sphere as the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::kNaN;
using test::kInf;
constexpr double kPi = std::numbers::pi;
constexpr double kWgsA = 6378137;
constexpr double kWgsB = 6356752.314;
constexpr double kSphereM = 6378137;  // radius of the spherical reference tables
constexpr double kMetresPerDegree = kSphereM * kPi / 180;

// ---- Reference tables ------------------------------------------------------------------------

// One CSV table: its column names and its rows of text fields. Lines starting with "#" are
// comments; the first other line names the columns.
struct Table {
  std::map<std::string, size_t> column;
  std::vector<std::vector<std::string>> rows;

  double num(size_t row, const std::string& name) const {
    const std::string& s = text(row, name);
    double v = kNaN;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << "not a number: " << s;
    return v;
  }
  const std::string& text(size_t row, const std::string& name) const {
    return rows.at(row).at(column.at(name));
  }
};

Table LoadTable(const std::string& name) {
  Table t;
  std::ifstream in(test::DataFile("geodesy/" + name));
  EXPECT_TRUE(in.good()) << "missing table " << name;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    if (header) {
      for (size_t i = 0; i < fields.size(); ++i) t.column[fields[i]] = i;
      header = false;
    } else {
      EXPECT_EQ(fields.size(), t.column.size()) << line;
      if (fields.size() == t.column.size()) t.rows.push_back(fields);
    }
  }
  return t;
}

// |a - b| for angles in degrees, taken round the circle (0..180).
double AngleDiff(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360 - d);
}

// Ground distance in metres between two nearby positions (degrees), on the table sphere.
double GroundMetres(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = (lat1 - lat2) * kMetresPerDegree;
  const double dLon = AngleDiff(lon1, lon2) * kMetresPerDegree * std::cos(lat1 * kPi / 180);
  return std::hypot(dLat, dLon);
}

// ---- Angles ----------------------------------------------------------------------------------

TEST(GeodesyAngles, Atan2CoversMinusHalfPiToThreeHalvesPi) {
  struct Case {
    double y, x, expected;
  };
  const Case cases[] = {
      {1, 1, kPi / 4},   {1, -1, 3 * kPi / 4}, {-1, -1, 5 * kPi / 4},
      {-1, 1, -kPi / 4}, {0, -1, kPi},         {-0.0, -1, kPi},
      {0, 1, 0},         {1, 0, kPi / 2},      {0, 0, kPi / 2},
      {-1, 0, -kPi / 2}, {-1e-300, -1, kPi},   {1, -0.0, kPi / 2},
  };
  for (const Case& c : cases) {
    const double r = atan2(c.y, c.x);
    EXPECT_NEAR(r, c.expected, 1e-15) << c.y << ", " << c.x;
    EXPECT_GE(r, -kPi / 2);
    EXPECT_LT(r, 3 * kPi / 2);
  }
  EXPECT_TRUE(std::isnan(atan2(kNaN, 1)));
  EXPECT_TRUE(std::isnan(atan2(1, kNaN)));
  EXPECT_TRUE(std::isnan(atan2(-1, kNaN)));  // not -pi/2 from the X = 0 branch
  EXPECT_DOUBLE_EQ(static_cast<double>(rad2deg(kPi)), 180.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(rad2deg(-kPi / 4)), -45.0);
}

// ---- Sphere --------------------------------------------------------------------------------

TEST(GeodesySphere, KnownDistances) {
  EXPECT_NEAR(DistanceFrom(0, 0, 0, 1), 111.3195, 5e-5);
  EXPECT_NEAR(DistanceFrom(0, 0, 1, 0), 111.3195, 5e-5);
  EXPECT_EQ(DistanceFrom(48.85, 2.35, 48.85, 2.35), 0);
  EXPECT_EQ(distance_ortho(-33.9, 151.2, -33.9, 151.2), 0);
  // distance_ortho uses R = 6378.14 km against 6378.137 km.
  EXPECT_NEAR(distance_ortho(0, 0, 0, 1) / DistanceFrom(0, 0, 0, 1), 6378.14 / 6378.137, 1e-12);
  EXPECT_TRUE(std::isnan(DistanceFrom(kNaN, 0, 1, 1)));
  EXPECT_TRUE(std::isnan(distance_ortho(0, 0, 1, kNaN)));
}

TEST(GeodesySphere, AntipodesGiveHalfTheCircumferenceNeverNaN) {
  // Rounding makes the haversine term exceed 1 for some antipodal pairs (NaN from arcsin and
  // from the square root of 1 - h). Sweep a grid of antipodes.
  const double half = kPi * 6378.137;
  const double halfOrtho = kPi * 6378.14;
  int checked = 0;
  for (double lat = -89.0; lat <= 89.0; lat += 1.37) {
    for (double lng = -180.0; lng < 180.0; lng += 7.3) {
      const double d = DistanceFrom(lat, lng, -lat, lng + 180);
      const double o = distance_ortho(lat, lng, -lat, lng + 180);
      ASSERT_NEAR(d, half, 1e-3) << lat << " " << lng;
      ASSERT_NEAR(o, halfOrtho, 1e-3) << lat << " " << lng;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

// Within 1 mm of GeodSolve on the sphere for distances (both radii); bearings within 1e-7
// degrees (lines of 10 m lose digits to cancellation; longer ones agree to 1e-12). The pairs stay
// within 150 degrees of arc, away from the poles.
TEST(GeodesySphere, DistanceAndBearingAgreeWithGeodSolve) {
  const Table t = LoadTable("sphere_inverse.csv");
  ASSERT_GE(t.rows.size(), 100u);
  double worstKm = 0, worstOrthoKm = 0, worstBearing = 0, worstEllipsoidM = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const double lat1 = t.num(i, "lat1"), lon1 = t.num(i, "lon1");
    const double lat2 = t.num(i, "lat2"), lon2 = t.num(i, "lon2");
    const double km = t.num(i, "s12") / 1000;
    worstKm = std::max(worstKm, std::fabs(DistanceFrom(lat1, lon1, lat2, lon2) - km));
    worstOrthoKm = std::max(
        worstOrthoKm, std::fabs(distance_ortho(lat1, lon1, lat2, lon2) - km * 6378.14 / 6378.137));
    const double b = dbearing(lat1, lon1, lat2, lon2);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 360);
    worstBearing = std::max(worstBearing, AngleDiff(b, t.num(i, "azi1")));
    // A sphere given as an ellipsoid with equal axes.
    double az1, az2;
    const double s =
        VincentiGeodeticInverse({lon1, lat1}, {lon2, lat2}, kSphereM, kSphereM, az1, az2);
    worstEllipsoidM = std::max(worstEllipsoidM, std::fabs(s - t.num(i, "s12")));
  }
  EXPECT_LT(worstKm, 1e-6);
  EXPECT_LT(worstOrthoKm, 1e-6);
  EXPECT_LT(worstBearing, 1e-7);
  EXPECT_LT(worstEllipsoidM, 1e-3);
}

// Within 1 mm of GeodSolve (and longitudes within 1e-9 degrees round the circle) for both
// destination forms, distances from 10 m to 19000 km.
TEST(GeodesySphere, DestinationAgreesWithGeodSolve) {
  const Table t = LoadTable("sphere_direct.csv");
  ASSERT_GE(t.rows.size(), 100u);
  double worstM = 0, worstRecordM = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const double lat1 = t.num(i, "lat1"), lon1 = t.num(i, "lon1"), azi = t.num(i, "azi1");
    const double metres = t.num(i, "s12");
    const double lat2 = t.num(i, "lat2"), lon2 = t.num(i, "lon2");
    double la = 0, lo = 0;
    LatLonFromDistanceBearing(lat1, lon1, azi, metres, la, lo);
    worstM = std::max(worstM, GroundMetres(lat2, lon2, la, lo));
    // The longitude lies in [lon1 - 90, lon1 + 270), not brought back into -180..180.
    EXPECT_GE(lo - lon1, -90 - 1e-9) << i;
    EXPECT_LT(lo - lon1, 270) << i;
    TLatLng to;
    LatLngFromBearingDistance(TLatLng{lon1, lat1}, azi, metres / 1000, to);
    worstRecordM = std::max(worstRecordM, GroundMetres(lat2, lon2, to.Lat, to.Lng));
  }
  EXPECT_LT(worstM, 1e-3);
  EXPECT_LT(worstRecordM, 1e-3);
}

TEST(GeodesySphere, DestinationLongitudeIsNotWrapped) {
  double lat, lng;
  // 15000 km west along the equator ends 225.25 degrees east of the start, not at -134.75.
  LatLonFromDistanceBearing(0, 0, 270, 15000000, lat, lng);
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lng, 360 - 15000 / 6378.137 * 180 / kPi, 1e-9);  // 134.75 west = 225.25 east
  EXPECT_NEAR(lng, 225.2527, 1e-4);
  // Across the antimeridian eastwards the longitude goes past 180.
  LatLonFromDistanceBearing(0, 170, 90, 3000000, lat, lng);
  EXPECT_NEAR(lng, 170 + 3000 / 6378.137 * 180 / kPi, 1e-9);
  // Straight to the pole and over it (arcsin stays defined at the top).
  LatLonFromDistanceBearing(45, 10, 0, 6378137 * kPi / 4, lat, lng);
  EXPECT_NEAR(lat, 90, 1e-6);
  TLatLng to{99, 99};
  LatLngFromBearingDistance(TLatLng{5, 0}, 0, 0, to);
  EXPECT_EQ(to.Lat, 0);
  EXPECT_EQ(to.Lng, 5);
}

TEST(GeodesySphere, IntegerBearing) {
  struct Case {
    double lat1, lng1, lat2, lng2;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 90},        {0, 0, 1, 0, 0},      {0, 0, -1, 0, 180}, {0, 0, 0, -1, 270},
      {0, 0, 0, 0, 90},        {52, 13, 52, 13, 90}, {0, 0, 1, 1, 45},   {0, 0, -1, -1, 225},
      {0, 0, 1, -0.00872, 0},  // -0.4996 degrees rounds to 0, not 360
      {0, 0, 1, -0.0175, 359},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bearing(c.lat1, c.lng1, c.lat2, c.lng2), c.expected)
        << c.lat1 << " " << c.lng1 << " -> " << c.lat2 << " " << c.lng2;
    double km = -1;
    EXPECT_EQ(BearingDistance(c.lat1, c.lng1, c.lat2, c.lng2, km), c.expected);
    EXPECT_DOUBLE_EQ(km, DistanceFrom(c.lat1, c.lng1, c.lat2, c.lng2));
  }
  EXPECT_DOUBLE_EQ(dbearing(0, 0, 0, 0), 90);
  EXPECT_NEAR(dbearing(0, 0, 1, -1), 315, 0.01);
  // A bearing that is not a number has no integer form.
  EXPECT_THROW(bearing(kNaN, 0, 1, 1), ERangeError);
  double km = 0;
  EXPECT_THROW(BearingDistance(0, 0, 1, kNaN, km), ERangeError);
  EXPECT_TRUE(std::isnan(dbearing(0, kNaN, 1, 1)));
}

TEST(GeodesySphere, LocationDirectionSectors) {
  struct Case {
    double lat2, lng2;
    TLocationDirection expected;
  };
  const Case cases[] = {
      {1, 0, ldNorth},      {1, 1, ldNorthEast},  {0, 1, ldEast},
      {-1, 1, ldSouthEast}, {-1, 0, ldSouth},     {-1, -1, ldSouthWest},
      {0, -1, ldWest},      {1, -1, ldNorthWest}, {0, 0, ldEast},  // identical points: bearing 90
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocationDirection(0, 0, c.lat2, c.lng2), c.expected) << c.lat2 << " " << c.lng2;
  // Either side of each boundary, by points placed at that bearing.
  const TLocationDirection sectors[] = {ldNorth, ldNorthEast, ldEast, ldSouthEast,
                                        ldSouth, ldSouthWest, ldWest, ldNorthWest};
  for (int k = 0; k < 8; ++k) {
    const double boundary = 22.5 + 45 * k;
    double lat, lng;
    LatLonFromDistanceBearing(10, 20, boundary - 0.01, 5000, lat, lng);
    EXPECT_EQ(LocationDirection(10, 20, lat, lng), sectors[k]) << boundary;
    LatLonFromDistanceBearing(10, 20, boundary + 0.01, 5000, lat, lng);
    EXPECT_EQ(LocationDirection(10, 20, lat, lng), sectors[(k + 1) % 8]) << boundary;
  }
  EXPECT_EQ(LocationDirection(kNaN, 0, 1, 1), ldUnknown);
  EXPECT_EQ(LocationDirection(0, 0, 1, kNaN), ldUnknown);
}

TEST(GeodesySphere, BoundingCoordinates) {
  double latSW, lngSW, latNE, lngNE;
  boundingCoordinates(0, 0, 10, latSW, lngSW, latNE, lngNE);
  EXPECT_NEAR(latSW, -0.0898315, 5e-8);
  EXPECT_NEAR(lngSW, -0.0898315, 5e-8);
  EXPECT_NEAR(latNE, 0.0898315, 5e-8);
  EXPECT_NEAR(lngNE, 0.0898315, 5e-8);
  // A circle reaching the pole takes every longitude.
  boundingCoordinates(89.95, 0, 10, latSW, lngSW, latNE, lngNE);
  EXPECT_NEAR(latSW, 89.95 - 0.0898315, 5e-8);
  EXPECT_EQ(latNE, 90);
  EXPECT_EQ(lngSW, -180);
  EXPECT_EQ(lngNE, 180);
  boundingCoordinates(-89.95, 40, 10, latSW, lngSW, latNE, lngNE);
  EXPECT_EQ(latSW, -90);
  EXPECT_EQ(lngSW, -180);
  EXPECT_EQ(lngNE, 180);
  // Across the antimeridian the south-west longitude is the larger one.
  boundingCoordinates(0, 179.95, 10, latSW, lngSW, latNE, lngNE);
  EXPECT_NEAR(lngSW, 179.95 - 0.0898315, 5e-8);
  EXPECT_NEAR(lngNE, 179.95 + 0.0898315 - 360, 5e-8);
  EXPECT_GT(lngSW, lngNE);
}

TEST(GeodesySphere, BoundingBoxTouchesTheCircle) {
  // Every point of the circle lies in the box, and the circle reaches the box's four sides.
  for (const double lat : {-70.0, -30.0, 0.0, 45.0, 80.0}) {
    const double radiusKm = 500;
    double latSW, lngSW, latNE, lngNE;
    boundingCoordinates(lat, 10, radiusKm, latSW, lngSW, latNE, lngNE);
    double minLat = 90, maxLat = -90, minLng = 360, maxLng = -360;
    for (double b = 0; b < 360; b += 0.05) {
      double la, lo;
      LatLonFromDistanceBearing(lat, 10, b, radiusKm * 1000, la, lo);
      minLat = std::min(minLat, la);
      maxLat = std::max(maxLat, la);
      minLng = std::min(minLng, lo);
      maxLng = std::max(maxLng, lo);
    }
    EXPECT_NEAR(minLat, latSW, 1e-6) << lat;
    EXPECT_NEAR(maxLat, latNE, 1e-6) << lat;
    EXPECT_NEAR(minLng, lngSW, 1e-5) << lat;
    EXPECT_NEAR(maxLng, lngNE, 1e-5) << lat;
    EXPECT_GE(minLng, lngSW - 1e-9);
    EXPECT_LE(maxLng, lngNE + 1e-9);
  }
}

TEST(GeodesySphere, BoundingAreaIsMeridianHeightTimesWidthAlongLat1) {
  EXPECT_NEAR(BoundingArea(0, 0, 1, 1), 111.3195 * 111.3195, 0.02);
  // The width is measured along the first latitude, the height along the second longitude.
  EXPECT_DOUBLE_EQ(BoundingArea(60, 0, 61, 2),
                   DistanceFrom(61, 2, 60, 2) * DistanceFrom(60, 0, 60, 2));
  EXPECT_GT(BoundingArea(60, 0, 61, 2), BoundingArea(61, 0, 60, 2));
  EXPECT_EQ(BoundingArea(10, 10, 10, 20), 0);
}

TEST(GeodesySphere, AltitudeFromRangeTilt) {
  EXPECT_DOUBLE_EQ(AltitudeFromRangeTilt(1000, 0), 1000);
  EXPECT_NEAR(AltitudeFromRangeTilt(10000, 60), 4994.12, 0.005);
  EXPECT_EQ(AltitudeFromRangeTilt(0, 45), 0);
  // Looking along the horizon: no height, only the drop of the curve.
  EXPECT_NEAR(AltitudeFromRangeTilt(100000, 90), -(6378200 - std::sqrt(6378200.0 * 6378200 - 1e10)),
              1e-6);
}

TEST(GeodesyDms, TruncatesEachPartTowardsZero) {
  struct Case {
    double x, d, m, s;
  };
  const Case cases[] = {
      {-12.25, -12, -15, 0},
      {12.25, 12, 15, 0},
      {48.8583, 48, 51, 29},
      {12.2666, 12, 15, 59},
      {-0.5, 0, -30, 0},
      {0, 0, 0, 0},
      {1.2, 1, 12, 0},
      {2.3, 2, 18, 0},
      {-3.8, -3, -48, 0},
      {89.9999999, 89, 59, 59},
      {359.99999999999, 360, 0, 0},
      {45.5 + 1.0 / 3600 - 1e-7, 45, 30, 0},
  };
  for (const Case& c : cases) {
    double d = -1, m = -1, s = -1;
    DecimalToDMS(c.x, d, m, s);
    EXPECT_EQ(d, c.d) << c.x;
    EXPECT_EQ(m, c.m) << c.x;
    EXPECT_EQ(s, c.s) << c.x;
    EXPECT_FALSE(std::signbit(d) && d == 0) << c.x << ": -0 degrees";
    EXPECT_FALSE(std::signbit(m) && m == 0) << c.x << ": -0 minutes";
    EXPECT_FALSE(std::signbit(s) && s == 0) << c.x << ": -0 seconds";
  }
  double d, m, s;
  DecimalToDMS(kNaN, d, m, s);
  EXPECT_TRUE(std::isnan(d) && std::isnan(m) && std::isnan(s));
}

TEST(GeodesyDms, WholeSecondsSurviveTheirBinaryForm) {
  // Values of whole seconds (k / 3600 degrees) are mostly stored a hair below themselves; plain
  // truncation would show 1.2 as 1 11' 59".
  for (int k = 0; k < 360 * 3600; k += 7) {
    const double x = (k % 2 ? -1 : 1) * (k / 3600 + (k % 3600) / 60 / 60.0 + (k % 60) / 3600.0);
    double d, m, s;
    DecimalToDMS(x, d, m, s);
    const double sign = k % 2 ? -1 : 1;
    ASSERT_EQ(d, sign * (k / 3600) + 0.0) << x;
    ASSERT_EQ(m, sign * ((k % 3600) / 60) + 0.0) << x;
    ASSERT_EQ(s, sign * (k % 60) + 0.0) << x;
  }
}

// ---- Vincenty on an ellipsoid ---------------------------------------------------------------

// Distances within 1 mm of GeodSolve on the same ellipsoid. Azimuths are held to the sideways
// offset their error makes at the far end (angle times length), within 1 mm too (lines of a
// centimetre have no well-conditioned azimuth in double precision). The WGS 84 rows go through
// both WGS 84 forms and the form on given axes, the Clarke 1866 rows through the form on given
// axes.
TEST(GeodesyVincenty, InverseAgreesWithGeodSolve) {
  const Table t = LoadTable("vincenty_inverse.csv");
  ASSERT_GE(t.rows.size(), 300u);
  double worstM = 0, worstOffsetM = 0;
  int wgs84 = 0, other = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const double a = t.num(i, "a"), b = t.num(i, "b");
    const double lat1 = t.num(i, "lat1"), lon1 = t.num(i, "lon1");
    const double lat2 = t.num(i, "lat2"), lon2 = t.num(i, "lon2");
    const double s12 = t.num(i, "s12"), azi1 = t.num(i, "azi1"), azi2 = t.num(i, "azi2");
    // Azimuths are meaningless for coincident points and at the poles (they depend on the
    // longitude given to the pole); compare them elsewhere.
    const bool azimuthsDefined = s12 > 0 && std::fabs(lat1) < 89.99 && std::fabs(lat2) < 89.99;
    const auto offset = [s12](double azimuth, double reference) {
      return AngleDiff(azimuth, reference) * kPi / 180 * s12;
    };
    SCOPED_TRACE(t.text(i, "model") + " row " + std::to_string(i));
    if (t.text(i, "model") == "wgs84") {
      ++wgs84;
      ASSERT_EQ(a, kWgsA);
      ASSERT_EQ(b, kWgsB);
      const double km = VincentyInverseDistance(lat1, lon1, lat2, lon2);
      worstM = std::max(worstM, std::fabs(km * 1000 - s12));
      double b1 = -1, b2 = -1;
      const double km2 = VincentyInverseDistance(lat1, lon1, lat2, lon2, b1, b2, 1);
      EXPECT_EQ(km2, km);
      EXPECT_GE(b1, 0);
      EXPECT_LT(b1, 360);
      EXPECT_GE(b2, 0);
      EXPECT_LT(b2, 360);
      if (azimuthsDefined) {
        worstOffsetM = std::max(worstOffsetM, offset(b1, azi1));
        worstOffsetM = std::max(worstOffsetM, offset(b2, azi2));  // forward at point 2
      }
    } else {
      ++other;
    }
    double az1 = -1, az2 = -1;
    const double s = VincentiGeodeticInverse({lon1, lat1}, {lon2, lat2}, a, b, az1, az2);
    worstM = std::max(worstM, std::fabs(s - s12));
    EXPECT_GE(az1, 0);
    EXPECT_LT(az1, 360);
    EXPECT_GE(az2, 0);
    EXPECT_LT(az2, 360);
    if (azimuthsDefined) {
      worstOffsetM = std::max(worstOffsetM, offset(az1, azi1));
      worstOffsetM = std::max(worstOffsetM, offset(az2, azi2 + 180));  // back towards P1
    }
  }
  EXPECT_GE(wgs84, 250);
  EXPECT_GE(other, 30);
  EXPECT_LT(worstM, 1e-3);
  EXPECT_LT(worstOffsetM, 1e-3);
}

// On lines of a few metres to a few hundred metres the azimuths are exact to a hair: the
// iteration stops after a last change of longitude that is large beside the longitude
// difference itself, so azimuths taken before that change were off by up to 1e-4 degrees.
TEST(GeodesyVincenty, ShortLineAzimuthsAgreeWithGeodSolve) {
  const Table t = LoadTable("vincenty_inverse.csv");
  // A line of a few metres has its azimuth from differences of nearly equal terms; 2e-8 degrees
  // is a few units in the last place of them.
  constexpr double kToleranceDeg = 2e-8;
  int lines = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const double s12 = t.num(i, "s12");
    if (s12 < 2 || s12 > 500) continue;
    ++lines;
    const double lat1 = t.num(i, "lat1"), lon1 = t.num(i, "lon1");
    const double lat2 = t.num(i, "lat2"), lon2 = t.num(i, "lon2");
    const double azi1 = t.num(i, "azi1"), azi2 = t.num(i, "azi2");
    SCOPED_TRACE(t.text(i, "model") + " row " + std::to_string(i) + ", " + std::to_string(s12) +
                 " m");
    if (t.text(i, "model") == "wgs84") {
      double b1 = -1, b2 = -1;
      VincentyInverseDistance(lat1, lon1, lat2, lon2, b1, b2, 1);
      EXPECT_LT(AngleDiff(b1, azi1), kToleranceDeg);
      EXPECT_LT(AngleDiff(b2, azi2), kToleranceDeg);
    }
    double az1 = -1, az2 = -1;
    VincentiGeodeticInverse({lon1, lat1}, {lon2, lat2}, t.num(i, "a"), t.num(i, "b"), az1, az2);
    EXPECT_LT(AngleDiff(az1, azi1), kToleranceDeg);
    EXPECT_LT(AngleDiff(az2, azi2 + 180), kToleranceDeg);
  }
  EXPECT_GE(lines, 40);
}

// Destinations within 1 mm of GeodSolve, from 1 m to 19000 km, across the poles too.
TEST(GeodesyVincenty, DirectAgreesWithGeodSolve) {
  const Table t = LoadTable("vincenty_direct.csv");
  ASSERT_GE(t.rows.size(), 200u);
  double worstM = 0;
  int wgs84 = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const double a = t.num(i, "a"), b = t.num(i, "b");
    const double lat1 = t.num(i, "lat1"), lon1 = t.num(i, "lon1");
    const double azi1 = t.num(i, "azi1"), s12 = t.num(i, "s12");
    const double lat2 = t.num(i, "lat2"), lon2 = t.num(i, "lon2");
    SCOPED_TRACE(t.text(i, "model") + " row " + std::to_string(i));
    if (t.text(i, "model") == "wgs84") {
      ++wgs84;
      double la = kNaN, lo = kNaN;
      ASSERT_TRUE(VincentyDirectDistance(lat1, lon1, azi1, s12 / 1000, la, lo));
      worstM = std::max(worstM, GroundMetres(lat2, lon2, la, lo));
      EXPECT_LE(std::fabs(lo - lon1), 180 + 1e-9);  // lon1 plus a difference in -180..180
    }
    const TDoublePoint p = VincentiGeodesicDirect({lon1, lat1}, azi1, s12, a, b);
    worstM = std::max(worstM, GroundMetres(lat2, lon2, p.Y, p.X));
  }
  EXPECT_GE(wgs84, 200);
  EXPECT_LT(worstM, 1e-3);
}

TEST(GeodesyVincenty, KnownResults) {
  double lat = kNaN, lon = kNaN;
  ASSERT_TRUE(VincentyDirectDistance(0, 0, 90, 15000, lat, lon));
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lon, 134.75, 0.005);
  // The longitude is lon1 plus the difference, whatever lon1 is.
  ASSERT_TRUE(VincentyDirectDistance(0, 500, 90, 15000, lat, lon));
  EXPECT_NEAR(lon, 634.75, 0.005);
  // Opposite sides of the earth, more than a quarter circumference apart.
  EXPECT_GT(VincentyInverseDistance(40, -75, -35, 140), 10002);
  EXPECT_GT(VincentyInverseDistance(-33.9, 151.2, 51.5, -0.1), 16000);
  // Equator: both latitudes exactly 0.
  EXPECT_NEAR(VincentyInverseDistance(0, 0, 0, 1), 111.319491, 1e-6);
  EXPECT_NEAR(VincentyInverseDistance(0, 10, 0, 9), 111.319491, 1e-6);
}

TEST(GeodesyVincenty, CoincidentPointsGiveZero) {
  EXPECT_EQ(VincentyInverseDistance(48.85, 2.35, 48.85, 2.35), 0);
  EXPECT_EQ(VincentyInverseDistance(0, 0, 0, 0), 0);
  double b1 = -1, b2 = -1;
  EXPECT_EQ(VincentyInverseDistance(-20, 30, -20, 30, b1, b2, 0), 0);
  EXPECT_EQ(b1, 0);
  EXPECT_EQ(b2, 0);
  double az1 = -1, az2 = -1;
  EXPECT_EQ(VincentiGeodeticInverse({30, -20}, {30, -20}, kWgsA, kWgsB, az1, az2), 0);
  EXPECT_EQ(az1, 0);
  EXPECT_EQ(az2, 0);
  // A zero distance returns the start unchanged, even an unreduced longitude.
  const TDoublePoint p = VincentiGeodesicDirect({400, 12}, 33, 0, kWgsA, kWgsB);
  EXPECT_EQ(p, (TDoublePoint{400, 12}));
  double lat = kNaN, lon = kNaN;
  ASSERT_TRUE(VincentyDirectDistance(12, 34, 56, 0, lat, lon));
  EXPECT_NEAR(lat, 12, 1e-12);
  EXPECT_EQ(lon, 34);
}

TEST(GeodesyVincenty, InverseUnits) {
  double b1, b2;
  const double metres = VincentyInverseDistance(10, 20, 30, 40) * 1000;
  struct Case {
    int32_t unit;
    double expected;
  };
  const Case cases[] = {
      {0, metres * 6.212e-4}, {1, metres * 0.001}, {2, metres * 5.398e-4}, {3, -1}, {-1, -1}};
  for (const Case& c : cases) {
    b1 = b2 = -5;
    EXPECT_NEAR(VincentyInverseDistance(10, 20, 30, 40, b1, b2, c.unit), c.expected, 1e-9)
        << c.unit;
    // The bearings are set whatever the unit (GeodSolve: 40.3196402240, 47.3289947951).
    EXPECT_NEAR(b1, 40.3196402240, 1e-8) << c.unit;
    EXPECT_NEAR(b2, 47.3289947951, 1e-8) << c.unit;
  }
}

// Nearly antipodal pairs where the iteration does not settle, and NaN input: each form ends
// after its bounded number of rounds with its failure result.
TEST(GeodesyVincenty, NonConvergenceEndsWithAStatus) {
  struct Pair {
    double lat1, lon1, lat2, lon2;
  };
  const Pair pairs[] = {
      {0, 0, 0.5, 179.7}, {0, 0, 0, 179.9}, {45, 0, -45, 179.95}, {20, 30, -20.1, -150.05},
      {kNaN, 0, 1, 1},    {0, 0, 1, kNaN},  {kInf, 0, 1, 1},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.lat1) + " " + std::to_string(p.lon1) + " -> " +
                 std::to_string(p.lat2) + " " + std::to_string(p.lon2));
    try {
      VincentyInverseDistance(p.lat1, p.lon1, p.lat2, p.lon2);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "No convergence");
    }
    double b1 = 123, b2 = 456;
    EXPECT_THROW(VincentyInverseDistance(p.lat1, p.lon1, p.lat2, p.lon2, b1, b2, 1), Exception);
    EXPECT_EQ(b1, 123);
    EXPECT_EQ(b2, 456);
    double az1 = 123, az2 = 456;
    EXPECT_EQ(VincentiGeodeticInverse({p.lon1, p.lat1}, {p.lon2, p.lat2}, kWgsA, kWgsB, az1, az2),
              kInf);
    EXPECT_EQ(az1, 0);
    EXPECT_EQ(az2, 0);
  }
  // Axes that are not numbers.
  double az1, az2;
  EXPECT_EQ(VincentiGeodeticInverse({0, 0}, {1, 1}, kNaN, kWgsB, az1, az2), kInf);

  // The direct forms: NaN or infinite input reports failure and leaves the outputs alone.
  struct Direct {
    double lat1, lon1, azimuth, km;
  };
  const Direct directs[] = {{kNaN, 0, 30, 100},
                            {0, 0, kNaN, 100},
                            {0, 0, 30, kNaN},
                            {0, 0, 30, kInf},
                            {kInf, 0, 30, 100}};
  for (const Direct& d : directs) {
    double lat = 7, lon = 8;
    EXPECT_FALSE(VincentyDirectDistance(d.lat1, d.lon1, d.azimuth, d.km, lat, lon));
    EXPECT_EQ(lat, 7);
    EXPECT_EQ(lon, 8);
    const TDoublePoint p =
        VincentiGeodesicDirect({d.lon1, d.lat1}, d.azimuth, d.km * 1000, kWgsA, kWgsB);
    EXPECT_TRUE(std::isnan(p.X) && std::isnan(p.Y));
  }
  const TDoublePoint p = VincentiGeodesicDirect({0, 0}, 30, 1000, kWgsA, kNaN);
  EXPECT_TRUE(std::isnan(p.X) && std::isnan(p.Y));
}

// ---- Polygon area -----------------------------------------------------------------------------

std::vector<TDoublePoint> ParseVertices(const std::string& text) {
  std::vector<TDoublePoint> points;
  std::stringstream ss(text);
  for (std::string v; std::getline(ss, v, ';');) {
    std::stringstream vs(v);
    double lat = kNaN, lon = kNaN;
    vs >> lat >> lon;
    points.push_back({lon, lat});
  }
  return points;
}

// Simple polygons (convex and concave, either orientation, 100 m to an octant of the sphere, a
// large one near the pole) within a relative 1e-8 of Planimeter on the sphere, for every starting
// vertex and both directions.
TEST(GeodesyPolygonArea, AgreesWithPlanimeter) {
  const Table t = LoadTable("sphere_polygons.csv");
  ASSERT_GE(t.rows.size(), 10u);
  for (size_t i = 0; i < t.rows.size(); ++i) {
    SCOPED_TRACE(t.text(i, "name"));
    std::vector<TDoublePoint> pts = ParseVertices(t.text(i, "vertices"));
    ASSERT_EQ(static_cast<double>(pts.size()), t.num(i, "points"));
    const double expected = t.num(i, "area");
    const int32_t n = static_cast<int32_t>(pts.size());
    for (int32_t rotation = 0; rotation < n; ++rotation) {
      const double area = CalculatePolygonArea(pts, n, kSphereM);
      EXPECT_NEAR(area, expected, expected * 1e-8) << "starting at vertex " << rotation;
      std::rotate(pts.begin(), pts.begin() + 1, pts.end());
    }
    // Reversed: the same area.
    std::reverse(pts.begin(), pts.end());
    EXPECT_NEAR(CalculatePolygonArea(pts, n, kSphereM), expected, expected * 1e-8);
  }
}

TEST(GeodesyPolygonArea, SquareDegreeAtTheEquator) {
  const std::vector<TDoublePoint> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_NEAR(CalculatePolygonArea(square, 4, 6378.137), 12392, 0.5);
  // Only the first N points count.
  std::vector<TDoublePoint> longer = square;
  longer.push_back({50, 50});
  longer.push_back({-50, 30});
  EXPECT_DOUBLE_EQ(CalculatePolygonArea(longer, 4, 6378.137),
                   CalculatePolygonArea(square, 4, 6378.137));
}

TEST(GeodesyPolygonArea, OutlinesItCannotMeasureGiveInfinity) {
  const std::vector<TDoublePoint> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(CalculatePolygonArea({}, 0, 1), kInf);
  EXPECT_EQ(CalculatePolygonArea(square, 2, 1), kInf);
  EXPECT_EQ(CalculatePolygonArea(square, -5, 1), kInf);
  EXPECT_EQ(CalculatePolygonArea(square, 5, 1), kInf);  // more points asked than given
  // A self-intersecting outline with no ear to cut, and one folded onto a line.
  const std::vector<TDoublePoint> crossed = {{0, 3}, {4, 3}, {4, 4}, {1, 0}, {3, 2}};
  EXPECT_EQ(CalculatePolygonArea(crossed, 5, 1), kInf);
  const std::vector<TDoublePoint> folded = {{1, 1}, {4, 4}, {2, 2}, {0, 0}};
  EXPECT_EQ(CalculatePolygonArea(folded, 4, 1), kInf);
  // A vertex that is not a number (it would pass every sign test and add nothing).
  const std::vector<TDoublePoint> broken = {{0, 0}, {1, 0}, {kNaN, 1}, {0, 1}, {0.5, 0.5}};
  EXPECT_EQ(CalculatePolygonArea(broken, 5, 1), kInf);
  const std::vector<TDoublePoint> lastBroken = {{0, 0}, {1, 0}, {1, 1}, {0, kNaN}};
  EXPECT_EQ(CalculatePolygonArea(lastBroken, 4, 1), kInf);
  EXPECT_EQ(CalculatePolygonArea(lastBroken, 3, 1), CalculatePolygonArea(square, 3, 1));
}

}  // namespace
}  // namespace orvane
