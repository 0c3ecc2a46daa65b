// Geohashes and their neighbours against the npm ngeohash library
// (tests/data/location-codes/geohash.csv, scripts/make_location_code_tables.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/csv_table.h"
#include "core/ulwGeoHash.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::kNaN;

// Compares geohash encoding, decoding and neighbour lookup with a reference table, then pins down
// wrap-around, very long hashes and bad input. For each table row the coordinates are encoded,
// while decoding and the neighbour lookup start from the table's own hash, so a wrong encoder does
// not disturb the later checks. Centres are compared for equality, so the decoder must give the
// same doubles as the table, not merely close ones.
TEST(GeoHash, MatchesNgeohashAtEveryLengthWithNeighbours) {
  const auto t = test::LoadCsv("location-codes/geohash.csv");
  size_t edgeRows = 0;
  for (size_t r = 0; r < t.size(); ++r) {
    const double lat = t.num(r, "lat");
    const double lng = t.num(r, "lng");
    const auto precision = static_cast<int32_t>(t.integer(r, "precision"));
    const std::string& hash = t.text(r, "hash");
    SCOPED_TRACE(hash);
    EXPECT_EQ(encodeGeoHash(lat, lng, precision), hash);
    double clat = 0;
    double clng = 0;
    decodeGeoHash(hash, clat, clng);
    EXPECT_EQ(clat, t.num(r, "center_lat"));
    EXPECT_EQ(clng, t.num(r, "center_lng"));
    const TCardinalGeoHash c = CardinalGeoHash(hash);
    EXPECT_EQ(c.North, t.text(r, "n"));
    EXPECT_EQ(c.NorthEast, t.text(r, "ne"));
    EXPECT_EQ(c.East, t.text(r, "e"));
    EXPECT_EQ(c.SouthEast, t.text(r, "se"));
    EXPECT_EQ(c.South, t.text(r, "s"));
    EXPECT_EQ(c.SouthWest, t.text(r, "sw"));
    EXPECT_EQ(c.West, t.text(r, "w"));
    EXPECT_EQ(c.NorthWest, t.text(r, "nw"));
    if (c.North == hash || c.South == hash || std::fabs(clng) + 360.0 / (1 << 2) > 180) ++edgeRows;
  }
  EXPECT_GT(edgeRows, 50u);  // the table reaches the poles and the antimeridian
}

TEST(GeoHash, EdgesOfTheGrid) {
  // One character: east and west wrap round the antimeridian; a pole cell is its own neighbour.
  struct Case {
    const char* hash;
    TGeoDirection dir;
    const char* neighbour;
  };
  // With one character, "z" spans longitude 135 to 180 and "b" -180 to -135 in the same latitude
  // band, so going east from "z" gives "b". Upper-case input is accepted, and the neighbour comes
  // back in lower case.
  for (const Case& c : {Case{"z", TGeoDirection::North, "z"}, Case{"z", TGeoDirection::East, "b"},
                        Case{"b", TGeoDirection::West, "z"}, Case{"0", TGeoDirection::South, "0"},
                        Case{"0", TGeoDirection::West, "p"}, Case{"p", TGeoDirection::East, "0"},
                        Case{"zzzzzzzzzzzz", TGeoDirection::East, "bpbpbpbpbpbp"},
                        Case{"zzzzzzzzzzzz", TGeoDirection::North, "zzzzzzzzzzzz"},
                        Case{"u09tunq", TGeoDirection::North, "u09tunw"},
                        Case{"U09TUNQ", TGeoDirection::North, "u09tunw"}}) {
    EXPECT_EQ(neighbourGeoHash(c.hash, c.dir), c.neighbour)
        << c.hash << " " << static_cast<int>(c.dir);
  }
  // A very long hash is handled without recursion.
  const std::string deep(200000, 'z');
  EXPECT_EQ(neighbourGeoHash(deep, TGeoDirection::North), deep);
  // Going east wraps, so the text differs from the input; the length must stay the same.
  EXPECT_EQ(neighbourGeoHash(deep, TGeoDirection::East).size(), deep.size());
}

TEST(GeoHash, BadInput) {
  // Precision outside 1..12 is 12; NaN takes the lower half every time.
  for (int32_t p : {0, 13, -5, 1000}) EXPECT_EQ(encodeGeoHash(48.8584, 2.2945, p).size(), 12u);
  EXPECT_EQ(encodeGeoHash(48.8584, 2.2945, 0), encodeGeoHash(48.8584, 2.2945, 12));
  EXPECT_EQ(encodeGeoHash(kNaN, kNaN, 4), "0000");

  struct Case {
    const char* hash;
    double lat, lng;
  };
  double lat = 0;
  double lng = 0;
  decodeGeoHash("u09tunq", lat, lng);
  const double ulat = lat;
  const double ulng = lng;
  decodeGeoHash("z", lat, lng);
  const double zlat = lat;
  const double zlng = lng;
  // A character outside the alphabet decodes like "z", whose centre is 67.5, 157.5. The two bytes
  // of the last case narrow the cell once, not twice.
  for (const Case& c : {Case{"", 0, 0}, Case{"U09TUNQ", ulat, ulng}, Case{"a", zlat, zlng},
                        Case{"!", zlat, zlng}, Case{"\xC3\xA9", zlat, zlng}}) {
    // The variables still hold the previous result, at first the centre of "z", so the zeros
    // expected for the empty hash prove that it writes both outputs.
    decodeGeoHash(c.hash, lat, lng);
    EXPECT_EQ(lat, c.lat) << c.hash;
    EXPECT_EQ(lng, c.lng) << c.hash;
  }
  // A hash with a character outside the alphabet, or an empty one, has no neighbours.
  for (const char* bad : {"", "u09a", "i", "u0 9", "\xC3\xA9"}) {
    const TCardinalGeoHash c = CardinalGeoHash(bad);
    // The joined text is empty only if all eight fields are, so one comparison covers them.
    EXPECT_EQ(c.North + c.NorthEast + c.East + c.SouthEast + c.South + c.SouthWest + c.West +
                  c.NorthWest,
              "")
        << bad;
  }
}

}  // namespace
}  // namespace orvane
