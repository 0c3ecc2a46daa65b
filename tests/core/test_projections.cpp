// UTM, Lambert 93, PMTiles tile ids, short links, Maidenhead locators and encoded points. The
// tables under tests/data/proj/ (scripts/make_utm_tables.py: PROJ's cs2cs and GeographicLib's
// GeoConvert) and tests/data/location-codes/ (scripts/make_location_code_tables.sh: npm pmtiles
// and @mapbox/polyline) come from independent implementations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "core/csv_table.h"
#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::kNaN;
using test::kInf;
constexpr double kRoughMetresPerDegree = 111320.0;  // enough to turn small angle errors into metres

double FlatGroundMetres(double lat1, double lng1, double lat2, double lng2) {
  return std::hypot((lat1 - lat2) * kRoughMetresPerDegree,
                    (lng1 - lng2) * kRoughMetresPerDegree * std::cos(lat1 * std::numbers::pi / 180));
}

// ---- UTM -------------------------------------------------------------------------------------------

// Each row both ways against PROJ, with the zone and band of GeographicLib. The series stops at
// the e^6 term (about 1 mm at 60-70 degrees): both ways stay within 2 mm within 3 degrees of the
// central meridian (worst seen: 1.03 mm forward, 0.41 mm back). The widened Norway and Svalbard
// zones reach 6 degrees from their meridian: forward still within 2 mm (1.1 mm), but the
// inverse series drifts there (45 mm seen), so it is held to 5 cm.
TEST(Utm, MatchesProjOnEveryEllipsoidBothWays) {
  const auto t = test::LoadCsv("proj/utm_reference.csv");
  constexpr double kForwardTolerance = 0.002;
  const std::map<std::string, double> inverseTolerance = {
      {"usual", 0.002}, {"norway", 0.05}, {"svalbard", 0.05}};
  std::map<std::string, double> worstForward;
  std::map<std::string, double> worstInverse;
  for (size_t r = 0; r < t.size(); ++r) {
    const auto index = static_cast<int32_t>(t.integer(r, "ellipsoid"));
    const double lat = t.num(r, "lat");
    const double lng = t.num(r, "lng");
    const std::string kind = t.text(r, "kind");
    SCOPED_TRACE(testing::Message() << "ellipsoid " << index << " at " << lat << ", " << lng);
    double northing = 0;
    double easting = 0;
    std::string zone;
    LLtoUTM(index, lat, lng, northing, easting, zone);
    EXPECT_EQ(zone, t.text(r, "zone"));
    const double forward = std::hypot(easting - t.num(r, "easting"), northing - t.num(r, "northing"));
    EXPECT_LE(forward, kForwardTolerance);
    worstForward[kind] = std::max(worstForward[kind], forward);

    double backLat = 0;
    double backLng = 0;
    UTMtoLL(index, t.num(r, "northing"), t.num(r, "easting"), t.text(r, "zone"), backLat, backLng);
    const double inverse = FlatGroundMetres(lat, lng, backLat, backLng);
    EXPECT_LE(inverse, inverseTolerance.at(kind));
    worstInverse[kind] = std::max(worstInverse[kind], inverse);
  }
  for (const auto& [kind, worst] : worstForward)
    std::cout << "UTM worst against PROJ (" << kind << "): forward " << worst * 1000
              << " mm, inverse " << worstInverse[kind] * 1000 << " mm\n";
}

TEST(Utm, ZonesBandsAndHemispheres) {
  double n = 0;
  double e = 0;
  std::string zone;
  LLtoUTM(kEllipsoidWGS84, 48.8584, 2.2945, n, e, zone);
  EXPECT_EQ(zone, "31U");
  EXPECT_NEAR(e, 448252.0, 0.1);
  EXPECT_NEAR(n, 5411954.9, 0.1);
  double lat = 0;
  double lng = 0;
  UTMtoLL(kEllipsoidWGS84, n, e, zone, lat, lng);
  EXPECT_NEAR(lat, 48.8584, 1e-6);
  EXPECT_NEAR(lng, 2.2945, 1e-6);

  // South of the equator: a false northing of 10000000 and a southern band.
  double ns = 0;
  double es = 0;
  LLtoUTM(kEllipsoidWGS84, -33, 2.2945, ns, es, zone);
  EXPECT_EQ(zone, "31H");
  double nn = 0;
  double en = 0;
  std::string zn;
  LLtoUTM(kEllipsoidWGS84, 33, 2.2945, nn, en, zn);
  EXPECT_NEAR(ns, 10000000 - nn, 1e-6);
  EXPECT_NEAR(es, en, 1e-6);
  UTMtoLL(kEllipsoidWGS84, ns, es, zone, lat, lng);
  EXPECT_NEAR(lat, -33, 1e-6);

  struct Case {
    double lat, lng;
    const char* zone;
  };
  for (const Case& c : {Case{60, 5, "32V"}, Case{55.999, 5, "31U"}, Case{64, 5, "31W"},
                        Case{60, 2.999, "31V"}, Case{60, 12, "33V"}, Case{78, 10, "33X"},
                        Case{78, 8.999, "31X"}, Case{78, 21, "35X"}, Case{78, 41.99, "37X"},
                        Case{78, 42, "38X"}, Case{84, 10, "32X"}, Case{0, -180, "1N"},
                        Case{0, 180, "1N"}, Case{0, 179.9999999, "60N"},
                        Case{-0.000001, 0, "31M"}, Case{0, 182.2945, "1N"},
                        Case{10, -190, "59P"}, Case{10, 530, "59P"}, Case{-80, 0, "31C"},
                        Case{84.5, 0, "31Z"}, Case{-80.5, 0, "31Z"}}) {
    LLtoUTM(kEllipsoidWGS84, c.lat, c.lng, n, e, zone);
    EXPECT_EQ(zone, c.zone) << c.lat << ", " << c.lng;
  }
  // A longitude a whole turn away gives the same coordinates.
  double n2 = 0;
  double e2 = 0;
  LLtoUTM(kEllipsoidWGS84, 48.8584, 2.2945 - 360, n2, e2, zone);
  EXPECT_EQ(zone, "31U");
  EXPECT_NEAR(e2, 448252.0, 0.1);
}

TEST(Utm, BandLetters) {
  struct Case {
    long double lat;
    const char* letter;
  };
  for (const Case& c : {Case{-80, "C"}, Case{-72.0001L, "C"}, Case{-72, "D"}, Case{-8, "M"},
                        Case{-0.0001L, "M"}, Case{0, "N"}, Case{7.9999L, "N"}, Case{8, "P"},
                        Case{40, "T"}, Case{63.9999L, "V"}, Case{64, "W"}, Case{71.9999L, "W"},
                        Case{72, "X"}, Case{84, "X"}, Case{84.0001L, "Z"}, Case{84.5, "Z"},
                        Case{-80.0001L, "Z"}, Case{1e300L, "Z"},
                        Case{std::numeric_limits<long double>::quiet_NaN(), "Z"}}) {
    EXPECT_EQ(UTMLetterDesignator(c.lat), c.letter) << static_cast<double>(c.lat);
  }
}

TEST(Utm, BadInputGivesNeutralResultsOrConversionError) {
  double n = 1;
  double e = 1;
  std::string zone = "x";
  for (int32_t index : {-1, 23, 1000}) {
    LLtoUTM(index, 48, 2, n, e, zone);
    EXPECT_EQ(zone, "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(e, 0);
  }
  for (auto [lat, lng] : {std::pair{kNaN, 2.0}, std::pair{48.0, kNaN}, std::pair{48.0, kInf},
                          std::pair{-kInf, 0.0}}) {
    LLtoUTM(kEllipsoidWGS84, lat, lng, n, e, zone);
    EXPECT_EQ(zone, "");
  }
  double lat = 1;
  double lng = 1;
  // The zone number must be a decimal integer.
  for (const char* bad : {"", "U", "+U", "3xU", " 31U", "31.5U", "99999999999U"}) {
    EXPECT_THROW(UTMtoLL(kEllipsoidWGS84, 5411954.9, 448252.0, bad, lat, lng), EConvertError)
        << bad;
  }
  // Lower-case letters are northern; without a letter the last digit is taken as one.
  UTMtoLL(kEllipsoidWGS84, 5411954.9, 448252.0, "31u", lat, lng);
  EXPECT_NEAR(lat, 48.8584, 1e-6);
  UTMtoLL(kEllipsoidWGS84, 5411954.9, 448252.0, "31", lat, lng);  // zone 3, southern hemisphere
  EXPECT_LT(lat, 0);
  EXPECT_NEAR(lng, 2.2945 - 168 + 0.0, 1);
  UTMtoLL(-1, 5411954.9, 448252.0, "31U", lat, lng);
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(lng, 0);
  UTMtoLL(kEllipsoidWGS84, kNaN, 448252.0, "31U", lat, lng);  // NaN passes through, no fault
  EXPECT_TRUE(std::isnan(lat));
}

TEST(Utm, EllipsoidTable) {
  ASSERT_EQ(ReferenceEllipsoids.size(), 23u);
  EXPECT_EQ(ReferenceEllipsoids[0].Name, "Airy");
  EXPECT_EQ(ReferenceEllipsoids[3].Name, "Bessel 1841 (id:Nambia) ");
  EXPECT_EQ(ReferenceEllipsoids[7].Name, "Fischer 1960 (id:Mercury) ");
  EXPECT_EQ(ReferenceEllipsoids[22].Name, "WGS-84");
  EXPECT_EQ(ReferenceEllipsoids[22].Radius, 6378137);
  EXPECT_NE(ReferenceEllipsoids[10].eccSquared, ReferenceEllipsoids[22].eccSquared);
}

// ---- Lambert 93 ------------------------------------------------------------------------------------

// Both ways against PROJ over metropolitan France, within 1 cm; through the world state too,
// where a round trip stays within 1 mm.
TEST(Lambert93, MatchesProjBothWaysAndThroughTheWorldState) {
  const auto t = test::LoadCsv("proj/lambert93_reference.csv");
  TLWWorldInfo world;
  double worstInverse = 0;
  double worstForward = 0;
  double worstRoundTrip = 0;
  for (size_t r = 0; r < t.size(); ++r) {
    const double lat = t.num(r, "lat");
    const double lng = t.num(r, "lng");
    const double x = t.num(r, "x");
    const double y = t.num(r, "y");
    SCOPED_TRACE(testing::Message() << lat << ", " << lng);
    const TLatLng p = ConvertLambert93ToWGS84(x, y);
    worstInverse = std::max(worstInverse, FlatGroundMetres(lat, lng, p.Lat, p.Lng));
    double fx = 0;
    double fy = 0;
    ConvertWGS84ToLambert93(lat, lng, fx, fy);
    worstForward = std::max(worstForward, std::hypot(fx - x, fy - y));

    double a = lat;  // northing
    double b = lng;  // easting
    world.LatLngToESPG(a, b, 2154);
    EXPECT_NEAR(b, x, 0.01);
    EXPECT_NEAR(a, y, 0.01);
    world.ESPGToLatLng(a, b, 2154);
    worstRoundTrip = std::max(worstRoundTrip, FlatGroundMetres(lat, lng, a, b));
    a = y;
    b = x;
    world.ESPGToLatLng(a, b, 2154);
    EXPECT_LE(FlatGroundMetres(lat, lng, a, b), 0.01);
  }
  EXPECT_LE(worstInverse, 0.01);
  EXPECT_LE(worstForward, 0.01);
  EXPECT_LE(worstRoundTrip, 0.001);
  std::cout << "Lambert 93 worst against PROJ: to WGS 84 " << worstInverse * 1000
            << " mm, from WGS 84 " << worstForward * 1000 << " mm; round trip "
            << worstRoundTrip * 1000 << " mm\n";
}

TEST(Lambert93, HostConverterGoesFirstAndPolesGiveNaN) {
  TLWWorldInfo world;
  int calls = 0;
  world.OnConversionESPG = [&](double& lat, double& lng, int32_t code) {
    ++calls;
    EXPECT_EQ(code, 2154);
    lat = 1;
    lng = 2;
  };
  double lat = 48.8584;
  double lng = 2.2945;
  world.LatLngToESPG(lat, lng, 2154);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lat, 1);
  EXPECT_EQ(lng, 2);

  double x = 0;
  double y = 0;
  for (double bad : {90.0, -90.0, 91.0, kNaN}) {
    ConvertWGS84ToLambert93(bad, 3, x, y);
    EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << bad;
  }
  // The projection's origin row (dy = 0) and its pole (R = 0) give finite or NaN values, never
  // a fault.
  const TLatLng pole = ConvertLambert93ToWGS84(700000, 12655612.0499);
  EXPECT_NEAR(pole.Lat, 90, 1e-9);
  const TLatLng nan = ConvertLambert93ToWGS84(kNaN, 0);
  EXPECT_TRUE(std::isnan(nan.Lat));
}

// ---- PMTiles tile ids --------------------------------------------------------------------------------

TEST(PMTiles, MatchesThePMTilesLibraryBothWays) {
  const auto t = test::LoadCsv("location-codes/pmtiles.csv");
  for (size_t r = 0; r < t.size(); ++r) {
    const auto z = static_cast<int32_t>(t.integer(r, "z"));
    const auto x = static_cast<int32_t>(t.integer(r, "x"));
    const auto y = static_cast<int32_t>(t.integer(r, "y"));
    const uint64_t id = t.unsignedInteger(r, "tileid");
    EXPECT_EQ(zxy_to_tileid(z, x, y), id) << z << "/" << x << "/" << y;
    int32_t bz = -1;
    int32_t bx = -1;
    int32_t by = -1;
    tileid_to_zxy(id, bz, bx, by);
    EXPECT_EQ(bz, z);
    EXPECT_EQ(bx, x);
    EXPECT_EQ(by, y);
  }
}

TEST(PMTiles, EveryTileOfTheFirstLevelsRoundTrips) {
  uint64_t expected = 0;  // ids are dense: level after level, every position once
  for (int32_t z = 0; z <= 7; ++z) {
    std::vector<bool> seen(uint64_t{1} << (2 * z));
    for (int32_t x = 0; x < (1 << z); ++x) {
      for (int32_t y = 0; y < (1 << z); ++y) {
        const uint64_t id = zxy_to_tileid(z, x, y);
        ASSERT_GE(id, TzValues[z]);
        ASSERT_LT(id - TzValues[z], seen.size());
        EXPECT_FALSE(seen[id - TzValues[z]]);
        seen[id - TzValues[z]] = true;
        int32_t bz = 0;
        int32_t bx = 0;
        int32_t by = 0;
        tileid_to_zxy(id, bz, bx, by);
        ASSERT_TRUE(bz == z && bx == x && by == y) << z << "/" << x << "/" << y;
      }
    }
    expected += seen.size();
    EXPECT_EQ(TzValues[z] + seen.size(), expected);
  }
}

TEST(PMTiles, LimitsAndErrors) {
  EXPECT_EQ(zxy_to_tileid(0, 0, 0), 0u);
  EXPECT_EQ(zxy_to_tileid(1, 0, 0), 1u);
  EXPECT_EQ(zxy_to_tileid(1, 1, 0), 4u);
  EXPECT_EQ(TzValues[26], ((uint64_t{1} << 52) - 1) / 3);
  const uint64_t last = TzValues[26] + (uint64_t{1} << 52) - 1;
  int32_t z = 0;
  int32_t x = 0;
  int32_t y = 0;
  tileid_to_zxy(last, z, x, y);
  EXPECT_EQ(z, 26);
  EXPECT_EQ(zxy_to_tileid(z, x, y), last);

  const std::string zoom = "Tile zoom level exceeds max safe number limit (26)";
  const std::string bounds = "tile x/y outside zoom level bounds";
  struct Case {
    int32_t z, x, y;
    const std::string& message;
  };
  for (const Case& c : {Case{27, 0, 0, zoom}, Case{-1, 0, 0, zoom}, Case{1000, 0, 0, zoom},
                        Case{0, 1, 0, bounds}, Case{0, 0, 1, bounds}, Case{3, 8, 0, bounds},
                        Case{26, 0, 1 << 26, bounds}, Case{4, -1, 0, bounds},
                        Case{4, 0, std::numeric_limits<int32_t>::min(), bounds}}) {
    try {
      zxy_to_tileid(c.z, c.x, c.y);
      ADD_FAILURE() << c.z << "/" << c.x << "/" << c.y << " did not raise";
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.what(), c.message);
    }
  }
  for (uint64_t id : {last + 1, std::numeric_limits<uint64_t>::max()}) {
    try {
      tileid_to_zxy(id, z, x, y);
      ADD_FAILURE() << id << " did not raise";
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.what(), zoom);
    }
  }
}

// ---- OpenStreetMap short links -----------------------------------------------------------------------

TEST(ShortLink, LengthsZoomsAndCells) {
  struct Case {
    int32_t zoom;
    size_t letters;
    const char* tail;
  };
  for (const Case& c : {Case{16, 8, ""}, Case{15, 8, "--"}, Case{14, 8, "-"}, Case{0, 3, "--"},
                        Case{1, 3, ""}, Case{22, 10, ""}, Case{21, 10, "--"}}) {
    const std::string code = CodeOSMShortLink(48.8584, 2.2945, c.zoom);
    EXPECT_EQ(code.size(), c.letters + std::string(c.tail).size()) << code;
    EXPECT_EQ(code.substr(c.letters), c.tail) << code;
    double lat = 0;
    double lng = 0;
    int32_t zoom = -99;
    DecodeOSMShortLink(code, lat, lng, zoom);
    EXPECT_EQ(zoom, c.zoom) << code;
    // The south-west corner of a cell that holds the point: 360 / 8^k by 180 / 8^k degrees.
    const double cellLng = 360 / std::pow(8.0, static_cast<double>(c.letters));
    EXPECT_LE(lng, 2.2945);
    EXPECT_GT(lng + cellLng, 2.2945 - 1e-9);
    EXPECT_LE(lat, 48.8584);
    EXPECT_GT(lat + cellLng / 2, 48.8584 - 1e-9);
  }
  // Points spread over the world come back within their cell at zoom 22.
  for (double lat = -89.5; lat < 90; lat += 7.3) {
    for (double lng = -179.5; lng < 180; lng += 11.9) {
      double dlat = 0;
      double dlng = 0;
      int32_t zoom = 0;
      DecodeOSMShortLink(CodeOSMShortLink(lat, lng, 22), dlat, dlng, zoom);
      EXPECT_NEAR(dlat, lat, 180 / std::pow(8.0, 10));
      EXPECT_NEAR(dlng, lng, 360 / std::pow(8.0, 10));
    }
  }
}

TEST(ShortLink, OutOfRangeAndBadInput) {
  // The code holds ten characters at most (zoom 22): deeper zooms give the zoom-22 code, and
  // negative zooms the zoom-0 code.
  EXPECT_EQ(CodeOSMShortLink(48.8584, 2.2945, 23), CodeOSMShortLink(48.8584, 2.2945, 22));
  EXPECT_EQ(CodeOSMShortLink(48.8584, 2.2945, 1000), CodeOSMShortLink(48.8584, 2.2945, 22));
  EXPECT_EQ(CodeOSMShortLink(48.8584, 2.2945, -30), CodeOSMShortLink(48.8584, 2.2945, 0));
  EXPECT_EQ(CodeOSMShortLink(kNaN, 2.2945, 10), "");
  EXPECT_EQ(CodeOSMShortLink(48.8584, kInf, 10), "");

  struct Case {
    const char* code;
    int32_t zoom;
    double lat, lng;  // NaN: only finite
  };
  for (const Case& c : {Case{"", -8, -90, -180}, Case{"A", -5, -90, -180}, Case{"-", -10, -90, -180},
                        Case{"AB!xyz", -2, kNaN, kNaN}, Case{"AB--", -3, kNaN, kNaN},
                        Case{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 22, -90, -180},
                        Case{"~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~", 22, kNaN, kNaN},
                        Case{"\xC3\xA9", -8, -90, -180}}) {
    double lat = 0;
    double lng = 0;
    int32_t zoom = 0;
    DecodeOSMShortLink(c.code, lat, lng, zoom);
    EXPECT_EQ(zoom, c.zoom) << c.code;
    EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lng)) << c.code;
    if (!std::isnan(c.lat)) {
      EXPECT_EQ(lat, c.lat) << c.code;
      EXPECT_EQ(lng, c.lng) << c.code;
    }
  }
}

// ---- Maidenhead --------------------------------------------------------------------------------------

TEST(Maidenhead, EncodesTenCharacters) {
  EXPECT_EQ(LatLngToLocator(48.8584, 2.2945), "JN18DU56IA");
  struct Case {
    double lat, lng;
    const char* prefix;
  };
  for (const Case& c : {Case{0.0001, 0.0001, "JJ00AA"}, Case{-89.9999, -179.9999, "AA00AA"},
                        Case{89.9999, 179.9999, "RR99XX"}, Case{-33.8568, 151.2153, "QF56OD"},
                        Case{40.6892, -74.0445, "FN20XQ"}, Case{51.4779, -0.0015, "IO91XL"}}) {
    const std::string loc = LatLngToLocator(c.lat, c.lng);
    ASSERT_EQ(loc.size(), 10u);
    EXPECT_EQ(loc.substr(0, 6), c.prefix) << c.lat << ", " << c.lng;
    double lat = 0;
    double lng = 0;
    LocatorToLatlng(loc, lat, lng);  // the centre of the smallest cell, 1/2880 by 1/5760 degree
    EXPECT_NEAR(lat, c.lat, 1.0 / 5760);
    EXPECT_NEAR(lng, c.lng, 1.0 / 2880);
  }
  // Outside the open ranges, and NaN: the empty text.
  for (auto [lat, lng] : {std::pair{0.0, 180.0}, std::pair{0.0, -180.0}, std::pair{90.0, 0.0},
                          std::pair{-90.0, 0.0}, std::pair{kNaN, 0.0}, std::pair{0.0, kInf}}) {
    EXPECT_EQ(LatLngToLocator(lat, lng), "") << lat << ", " << lng;
  }
  // Every letter of a locator stays within A..X and every digit within 0..9, even where the
  // rounded divisors would reach one step beyond the last letter.
  for (double lat = -89.99; lat < 90; lat += 0.6173) {
    for (double lng = -179.99; lng < 180; lng += 1.3571) {
      const std::string loc = LatLngToLocator(lat, lng);
      ASSERT_EQ(loc.size(), 10u);
      for (size_t i : {4u, 5u, 8u, 9u}) EXPECT_TRUE(loc[i] >= 'A' && loc[i] <= 'X') << loc;
      for (size_t i : {2u, 3u, 6u, 7u}) EXPECT_TRUE(loc[i] >= '0' && loc[i] <= '9') << loc;
    }
  }
  const double top = 1 - 1e-12;  // a fraction just below the end of a subsquare
  EXPECT_EQ(LatLngToLocator(0.5, -180 + 2 * top)[4], 'X');
}

TEST(Maidenhead, DecodesEveryLength) {
  struct Case {
    const char* locator;
    double lat, lng;
  };
  for (const Case& c : {Case{"JN", 40, 0}, Case{"JN18", 48.5, 3}, Case{"jn18", 48.5, 3},
                        Case{"JN18DU", 48 + 20.5 / 24, 2 + 3.5 / 12},
                        Case{"JN18DU56", 48 + 20.0 / 24 + 6.5 / 240, 2 + 3.0 / 12 + 5.5 / 120},
                        Case{"JN18DU56IA", 48 + 20.0 / 24 + 6.0 / 240 + 0.5 / 240 / 24,
                             2 + 3.0 / 12 + 5.0 / 120 + 8.5 / 120 / 24},
                        Case{"JN18DU56IAXYZ", 48 + 20.0 / 24 + 6.0 / 240 + 0.5 / 240 / 24,
                             2 + 3.0 / 12 + 5.0 / 120 + 8.5 / 120 / 24},
                        Case{"AA", -90, -180}, Case{"RR99XX", 89 + 23.5 / 24, 178 + 23.5 / 12}}) {
    double lat = 0;
    double lng = 0;
    LocatorToLatlng(c.locator, lat, lng);
    EXPECT_NEAR(lat, c.lat, 1e-9) << c.locator;
    EXPECT_NEAR(lng, c.lng, 1e-9) << c.locator;
  }
  for (const char* bad : {"", "J", "JN1", "JN18D", "JN18DU5", "JN18DU56I"}) {
    double lat = 0;
    double lng = 0;
    LocatorToLatlng(bad, lat, lng);
    EXPECT_EQ(lat, -77) << bad;
    EXPECT_EQ(lng, -77) << bad;
  }
  // Characters are not validated: they count at the values the arithmetic gives them.
  double lat = 0;
  double lng = 0;
  LocatorToLatlng("!~", lat, lng);
  EXPECT_EQ(lng, ('!' - 'A') * 20 - 180);
  EXPECT_EQ(lat, ('~' - 'A') * 10 - 90);  // "~" has no upper case
}

// ---- Encoded points ----------------------------------------------------------------------------------

// Against the npm polyline codec. Its halves round away from zero and the library's to even, so
// the table leaves out coordinates whose scaled value is a half.
TEST(EncodedPoint, MatchesThePolylineCodec) {
  const auto t = test::LoadCsv("location-codes/polyline.csv");
  for (size_t r = 0; r < t.size(); ++r) {
    const double lat = t.num(r, "lat");
    const double lng = t.num(r, "lng");
    const auto precision = static_cast<uint8_t>(t.integer(r, "precision"));
    const std::string& encoded = t.text(r, "encoded");
    EXPECT_EQ(EncodeLatLng(lat, lng, precision), encoded) << lat << ", " << lng;
    double dlat = 0;
    double dlng = 0;
    DecodeLatLng(encoded, dlat, dlng, precision);
    const double step = std::pow(10.0, -precision);
    EXPECT_NEAR(dlat, lat, step / 2 * (1 + 1e-9)) << encoded;
    EXPECT_NEAR(dlng, lng, step / 2 * (1 + 1e-9)) << encoded;
  }
}

TEST(EncodedPoint, DecodingSumsPairsAndStopsSafely) {
  double lat = 0;
  double lng = 0;
  DecodeLatLng("_p~iF~ps|U", lat, lng, 5);
  EXPECT_NEAR(lat, 38.5, 1e-9);
  EXPECT_NEAR(lng, -120.2, 1e-9);
  DecodeLatLng("_p~iF~ps|U_ulLnnqC", lat, lng, 5);  // two points: the second one
  EXPECT_NEAR(lat, 40.7, 1e-9);
  EXPECT_NEAR(lng, -120.95, 1e-9);
  // Halves round to even.
  EXPECT_EQ(EncodeLatLng(0.000025, 0, 5), EncodeLatLng(0.00002, 0, 5));

  struct Case {
    const char* text;
    double lat, lng;
  };
  for (const Case& c : {Case{"", 0, 0}, Case{"?", 0, 0}, Case{"_", 0, 0},
                        Case{"_p~iF~ps|U_ulL", 38.5, -120.2},  // second pair cut short
                        Case{"_p~iF", 0, 0},                      // one value only
                        Case{"~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~", 0, 0},  // never ends
                        Case{"\xC3\xA9\xC3\xA9", 0, 0}}) {
    DecodeLatLng(c.text, lat, lng, 5);
    EXPECT_NEAR(lat, c.lat, 1e-9) << c.text;
    EXPECT_NEAR(lng, c.lng, 1e-9) << c.text;
  }
  // Characters below "?" and over-long groups still decode to finite numbers.
  DecodeLatLng("!!!!", lat, lng, 5);
  EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lng));
  DecodeLatLng("~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~?~?", lat, lng, 255);
  EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lng));

  // Values that do not fit the format give the empty text.
  EXPECT_EQ(EncodeLatLng(kNaN, 0, 5), "");
  EXPECT_EQ(EncodeLatLng(0, kInf, 5), "");
  EXPECT_EQ(EncodeLatLng(45, 90, 200), "");
  EXPECT_EQ(EncodeLatLng(1e300, 0, 0), "");
  EXPECT_EQ(EncodeLatLng(0, 0, 200), "??");
}

}  // namespace
}  // namespace orvane
