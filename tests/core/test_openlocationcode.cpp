// Plus codes against an independent implementation from the npm registry
// (tests/data/location-codes/olc_*.csv, scripts/make_location_code_tables.sh), which encodes
// through integers as the code's reference does; the table holds points on cell edges too.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "core/csv_table.h"
#include "core/ulwOpenLocationCode.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::kNaN;
using test::kInf;

// The reference rounds decoded edges to 14 decimals; the library divides without rounding.
constexpr double kDecodeTolerance = 1e-10;

TEST(OpenLocationCode, EncodeAndDecodeMatchTheReference) {
  const TlwOpenLocationCode olc;
  const auto enc = test::LoadCsv("location-codes/olc_encode.csv");
  for (size_t r = 0; r < enc.size(); ++r) {
    const double lat = enc.num(r, "lat");
    const double lng = enc.num(r, "lng");
    const auto length = static_cast<int32_t>(enc.integer(r, "length"));
    EXPECT_EQ(olc.Encode(lat, lng, length), enc.text(r, "code")) << lat << ", " << lng;
  }
  const auto dec = test::LoadCsv("location-codes/olc_decode.csv");
  for (size_t r = 0; r < dec.size(); ++r) {
    const TlwOLC_CODEAREA a = olc.Decode(dec.text(r, "code"));
    SCOPED_TRACE(dec.text(r, "code"));
    EXPECT_NEAR(a.latitudeLo, dec.num(r, "lat_lo"), kDecodeTolerance);
    EXPECT_NEAR(a.longitudeLo, dec.num(r, "lng_lo"), kDecodeTolerance);
    EXPECT_NEAR(a.latitudeHi, dec.num(r, "lat_hi"), kDecodeTolerance);
    EXPECT_NEAR(a.longitudeHi, dec.num(r, "lng_hi"), kDecodeTolerance);
    EXPECT_NEAR(a.latitudeCenter, dec.num(r, "lat_center"), kDecodeTolerance);
    EXPECT_NEAR(a.longitudeCenter, dec.num(r, "lng_center"), kDecodeTolerance);
    EXPECT_EQ(a.codeLength, dec.integer(r, "length"));
  }
}

// The reference recovers from the reference position rounded down to the cell size
// (Floor(lat / r) * r), a product that can land a hair under the cell edge, so it pads a few
// short codes with the neighbouring cell's digits and misses the code it started from although
// it lies within 0.0005 degrees. The library pads with the reference position itself: it must
// give back the code it started from on every row, and the reference's answer wherever that one
// is right.
TEST(OpenLocationCode, ShortenAndRecoverMatchTheReference) {
  const TlwOpenLocationCode olc;
  const auto t = test::LoadCsv("location-codes/olc_shorten.csv");
  size_t referenceMisses = 0;
  for (size_t r = 0; r < t.size(); ++r) {
    const std::string& code = t.text(r, "code");
    const double lat = t.num(r, "ref_lat");
    const double lng = t.num(r, "ref_lng");
    SCOPED_TRACE(testing::Message() << code << " from " << lat << ", " << lng);
    const std::string shortCode = olc.Shorten(code, lat, lng);
    EXPECT_EQ(shortCode, t.text(r, "short"));
    const std::string recovered = olc.recoverNearest(shortCode, lat, lng);
    EXPECT_EQ(recovered, code);
    if (t.text(r, "recovered") == code) EXPECT_EQ(recovered, t.text(r, "recovered"));
    else ++referenceMisses;
  }
  EXPECT_LT(referenceMisses, t.size() / 10);
  std::cout << "plus-code rows where the reference does not recover its own code: "
            << referenceMisses << " of " << t.size() << "\n";
}

TEST(OpenLocationCode, LengthsPaddingAndShortening) {
  const TlwOpenLocationCode olc;
  EXPECT_EQ(olc.Encode(48.8584, 2.2945, 9), "");
  EXPECT_EQ(olc.Encode(48.8584, 2.2945, 1), "");
  EXPECT_EQ(olc.Encode(48.8584, 2.2945, 7), "");
  const std::string four = olc.Encode(48.8584, 2.2945, 4);
  EXPECT_EQ(four, "8FW40000+");
  const std::string eleven = olc.Encode(48.8584, 2.2945, 11);
  ASSERT_EQ(eleven.size(), 12u);
  EXPECT_EQ(eleven[8], '+');
  for (const std::string& code : {four, eleven}) {
    const TlwOLC_CODEAREA a = olc.Decode(code);
    EXPECT_LE(a.latitudeLo, 48.8584);
    EXPECT_GT(a.latitudeHi, 48.8584);
    EXPECT_LE(a.longitudeLo, 2.2945);
    EXPECT_GT(a.longitudeHi, 2.2945);
  }
  EXPECT_EQ(olc.Decode(four).codeLength, 4);
  EXPECT_EQ(olc.Decode(eleven).codeLength, 11);
  // Lower case decodes as upper case.
  EXPECT_EQ(olc.Decode("8fw4v75v+8q").latitudeLo, olc.Decode("8FW4V75V+8Q").latitudeLo);

  const std::string ten = olc.Encode(48.8584, 2.2945, 10);
  const TlwOLC_CODEAREA a = olc.Decode(ten);
  struct Case {
    double distance;
    size_t removed;
  };
  for (const Case& c : {Case{0.1, 4}, Case{0.001, 6}, Case{0, 8}, Case{0.5, 0}}) {
    const double lat = a.latitudeCenter + c.distance;
    const std::string s = olc.Shorten(ten, lat, a.longitudeCenter);
    EXPECT_EQ(s, ten.substr(c.removed)) << c.distance;
    EXPECT_EQ(olc.recoverNearest(s, lat, a.longitudeCenter), ten) << c.distance;
  }
  // The letter case of the input stays.
  std::string lower = ten;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(olc.Shorten(lower, a.latitudeCenter, a.longitudeCenter), lower.substr(8));
  // Padded or too short codes, and references that are not numbers, stay whole.
  EXPECT_EQ(olc.Shorten(four, 48.8584, 2.2945), four);
  EXPECT_EQ(olc.Shorten("8FW4+", 48.8584, 2.2945), "8FW4+");
  EXPECT_EQ(olc.Shorten(ten, kNaN, 2.2945), ten);
  EXPECT_EQ(olc.Shorten(ten, 48.8584, kInf), ten);
}

// Above 15 digits the reference stops refining: without that cap the grid places underflow to
// zero and the digits come from a division by zero.
TEST(OpenLocationCode, LongCodesStopAtFifteenDigits) {
  const TlwOpenLocationCode olc;
  const std::string fifteen = olc.Encode(48.8584, 2.2945, 15);
  EXPECT_EQ(fifteen.size(), 16u);
  for (int32_t length : {16, 100, 1000, std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(olc.Encode(48.8584, 2.2945, length), fifteen) << length;
  // Decoding reads 15 significant characters and no more.
  const TlwOLC_CODEAREA a = olc.Decode(fifteen + "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  EXPECT_EQ(a.codeLength, 15);
  EXPECT_EQ(a.latitudeLo, olc.Decode(fifteen).latitudeLo);
  // Latitude 90 and longitude 180 encode into the top row and the west of the grid at every
  // length (lowered by one cell height, rounding may leave it one more cell down).
  for (int32_t length : {2, 4, 6, 8, 10, 11, 12, 13, 14, 15}) {
    const TlwOLC_CODEAREA top = olc.Decode(olc.Encode(90, 180, length));
    EXPECT_LE(top.latitudeHi, 90) << length;
    EXPECT_GE(top.latitudeLo, length == 2 ? 69.0 : 89.0) << length;
    EXPECT_EQ(top.longitudeLo, -180) << length;
  }
}

TEST(OpenLocationCode, BadInput) {
  const TlwOpenLocationCode olc;
  // Encoding: coordinates that are not numbers give the empty code; far longitudes wrap.
  EXPECT_EQ(olc.Encode(kNaN, 2, 10), "");
  EXPECT_EQ(olc.Encode(48, kInf, 10), "");
  EXPECT_EQ(olc.Encode(48, -kInf, 10), "");
  EXPECT_EQ(olc.Encode(48, 2 + 360.0 * 1e12, 6), olc.Encode(48, 2, 6));
  EXPECT_EQ(olc.Encode(1e300, 1e300, 10).size(), 11u);

  // Decoding: fewer than two significant characters give an empty area.
  for (const char* tiny : {"", "+", "0", "8", "8+", "80000000+", "+8"}) {
    const TlwOLC_CODEAREA a = olc.Decode(tiny);
    EXPECT_EQ(a.codeLength, 0) << tiny;
    EXPECT_EQ(a.latitudeLo, 0) << tiny;
    EXPECT_EQ(a.longitudeHi, 0) << tiny;
  }
  // Characters outside the alphabet count as -1 and still give finite numbers.
  for (const char* odd : {"AAAA+", "8FW4V75V+AB", "!!!!!!!!+!!!!!", "\xC3\xA9\xC3\xA9+",
                          "8FW4V75V+8Q8Q8Q8Q8Q8Q8Q8Q"}) {
    const TlwOLC_CODEAREA a = olc.Decode(odd);
    EXPECT_TRUE(std::isfinite(a.latitudeCenter) && std::isfinite(a.longitudeCenter)) << odd;
    EXPECT_LE(a.codeLength, TlwOpenLocationCode::kMaxDigitCount) << odd;
  }
  EXPECT_EQ(olc.Decode("\xC3\xA9\xC3\xA9+").codeLength, 2);  // one character per UTF-8 sequence

  // Recovering: without a separator there is nothing to recover from; a full code stays as it
  // is; a reference that is not a number gives the empty text.
  EXPECT_EQ(olc.recoverNearest("", 48.8584, 2.2945), "");
  EXPECT_EQ(olc.recoverNearest("V75V8Q", 48.8584, 2.2945), "");
  EXPECT_EQ(olc.recoverNearest("8FW4V75V+8Q", -10, -170), "8FW4V75V+8Q");
  // A full code comes back as it was given, in upper case like every code the coder makes.
  EXPECT_EQ(olc.recoverNearest("8fw4v75v+8q", -10, -170), "8FW4V75V+8Q");
  EXPECT_EQ(olc.recoverNearest("v75v+8q", 48.8584, 2.2945), "8FW4V75V+8Q");
  EXPECT_EQ(olc.recoverNearest("V75V+8Q", kNaN, 2.2945), "");
  EXPECT_EQ(olc.recoverNearest("V75V+8Q", 48.8584, 2.2945), "8FW4V75V+8Q");
  EXPECT_EQ(olc.recoverNearest("+", 48.8584, 2.2945), olc.Encode(48.8584, 2.2945, 8));
  // Near the poles the recovered cell stays on the globe.
  const std::string polar = olc.Encode(89.99, 10, 10);
  const std::string recovered = olc.recoverNearest(polar.substr(4), -89.99, 10);
  const TlwOLC_CODEAREA p = olc.Decode(recovered);
  EXPECT_GE(p.latitudeLo, -90);
  EXPECT_LE(p.latitudeHi, 90);
}

}  // namespace
}  // namespace orvane
