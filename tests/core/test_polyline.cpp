// The encoded-polyline encoder and strict decoder shared by the shapes' and geofences' texts and
// the one-point codes. The sample line is the format's published example: (38.5, -120.2),
// (40.7, -120.95), (43.252, -126.453) at precision 5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_projections.h"

namespace orvane {
namespace {

constexpr const char* kSample = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
const std::vector<std::pair<double, double>> kSamplePoints = {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};

std::string Encode(const std::vector<std::pair<double, double>>& Points, uint8_t Precision,
                   TPolylineRounding Rounding = TPolylineRounding::HalfEven) {
  TPolylineEncoder encoder(Precision, Rounding);
  std::string out;
  for (const auto& [lat, lng] : Points) encoder.Add(out, lat, lng);
  return out;
}

TEST(Polyline, EncodesThePublishedSampleAndRoundingHalves) {
  EXPECT_EQ(Encode(kSamplePoints, 5), kSample);
  EXPECT_EQ(Encode(kSamplePoints, 5, TPolylineRounding::HalfAwayFromZero), kSample);
  struct Case {
    double lat;
    TPolylineRounding rounding;
    const char* text;
  };
  // 2.5 and -2.5 units at precision 5: to even 2 / -2, away from zero 3 / -3.
  for (const Case& c : {Case{0.000025, TPolylineRounding::HalfEven, "C?"},
                        Case{0.000025, TPolylineRounding::HalfAwayFromZero, "E?"},
                        Case{-0.000025, TPolylineRounding::HalfEven, "B?"},
                        Case{-0.000025, TPolylineRounding::HalfAwayFromZero, "D?"}}) {
    EXPECT_EQ(Encode({{c.lat, 0}}, 5, c.rounding), c.text) << c.lat;
  }
  // The one-point code is the first point of a line.
  EXPECT_EQ(EncodeLatLng(38.5, -120.2, 5), "_p~iF~ps|U");
}

TEST(Polyline, PointsThatDoNotScaleAreLeftOutAndTheNextFollowsTheLastWritten) {
  TPolylineEncoder encoder(5);
  std::string out;
  EXPECT_TRUE(encoder.Add(out, 38.5, -120.2));
  for (const auto& [lat, lng] : std::vector<std::pair<double, double>>{
           {std::nan(""), 0}, {0, std::numeric_limits<double>::infinity()}, {1e300, 0}, {0, -5e13}}) {
    EXPECT_FALSE(encoder.Add(out, lat, lng)) << lat << ", " << lng;
  }
  EXPECT_TRUE(encoder.Add(out, 40.7, -120.95));
  EXPECT_TRUE(encoder.Add(out, 43.252, -126.453));
  EXPECT_EQ(out, kSample);
}

TEST(Polyline, DecodesThePublishedSampleToTheNearestDoubles) {
  std::vector<std::pair<double, double>> points;
  ASSERT_TRUE(DecodePolyline(kSample, 5, points));
  EXPECT_EQ(points, kSamplePoints);  // exact: each the double nearest to its decimal
  std::vector<std::pair<int64_t, int64_t>> scaled;
  EXPECT_TRUE(ForEachPolylinePoint(kSample, [&](int64_t Lat, int64_t Lng) { scaled.emplace_back(Lat, Lng); }));
  const std::vector<std::pair<int64_t, int64_t>> expected = {{3850000, -12020000}, {4070000, -12095000}, {4325200, -12645300}};
  EXPECT_EQ(scaled, expected);
  // Encoded again at another precision, read back the same.
  points.clear();
  ASSERT_TRUE(DecodePolyline(Encode(kSamplePoints, 6), 6, points));
  EXPECT_EQ(points, kSamplePoints);
}

TEST(Polyline, StrictDecoderRejectsCutAndForeignText) {
  const std::string max64 = std::string(12, '~') + "N";  // 12 full groups and 4 bits: -2^63
  struct Case {
    std::string text;
    bool good;
    size_t points;  // given before the fault
  };
  const Case cases[] = {
      {"", true, 0},
      {"??", true, 1},
      {kSample, true, 3},
      {"_p~iF~ps|U_ulL", false, 1},              // a latitude without its longitude
      {"_p~iF", false, 0},                       // the same, alone
      {"_p~i", false, 0},                        // ends inside a value
      {"_p~iF~ps|U_ulLnnqC_mqNvxq`", false, 2},  // the last value cut
      {"!!!!", false, 0},                        // below '?'
      {"_p~iF ~ps|U", false, 0},                 // a blank inside
      {"\x7f?", false, 0},                       // above '~'
      {"\xC3\xA9\xC3\xA9", false, 0},            // not ASCII
      {std::string(35, '~'), false, 0},          // never ends
      {std::string(12, '~') + "O?", false, 0},   // a value of 65 bits
      {max64 + "?", true, 1},                    // the smallest value there is
      {max64 + "?@?", false, 1},                 // and one below it
  };
  for (const Case& c : cases) {
    std::vector<std::pair<double, double>> points;
    EXPECT_EQ(DecodePolyline(c.text, 5, points), c.good) << c.text;
    EXPECT_EQ(points.size(), c.points) << c.text;
  }
  // The one-point reading sums the pairs before a fault.
  double lat = 0, lng = 0;
  DecodeLatLng("_p~iF~ps|U_ulL", lat, lng, 5);
  EXPECT_EQ(lat, 38.5);
  EXPECT_EQ(lng, -120.2);
  DecodeLatLng(kSample, lat, lng, 5);
  EXPECT_NEAR(lat, 43.252, 1e-9);
  EXPECT_NEAR(lng, -126.453, 1e-9);
}

TEST(Polyline, ValuesRoundTripAcrossTheirRange) {
  const int64_t values[] = {0, 1, -1, 15, -16, 16, 31, 32, -33, 1 << 20, -(int64_t{1} << 40),
                            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (const int64_t v : values) {
    std::string text;
    AppendPolylineValue(text, v);
    size_t pos = 0;
    int64_t back = 0;
    ASSERT_TRUE(ReadPolylineValue(text, pos, back)) << v;
    EXPECT_EQ(back, v);
    EXPECT_EQ(pos, text.size()) << v;
  }
}

}  // namespace
}  // namespace orvane
