// Rounding: half to even, range errors and saturation at the edges of 32 and 64 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "platform/lwSysUtils.h"

using namespace orvane;

namespace {

// Checks the rounding functions against a reference built on std::nearbyint, which rounds halves
// to even in the default rounding mode. The reference helpers apply the range limits after
// rounding, and one comparison helper runs all three forms on a value. A table pins chosen edges
// to literal answers, then a seeded random sweep covers many magnitudes through the same helper.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What each form answers, worked out from std::nearbyint: nullopt where it raises.
std::optional<int32_t> Round32Of(double v) {
  const double r = std::nearbyint(v);
  // The limits apply to the rounded value: 2147483647.4 becomes 2147483647 and fits, while
  // 2147483647.5 goes to the even 2147483648 and does not. NaN needs its own test because it
  // compares false with both limits.
  if (std::isnan(r) || r > 2147483647.0 || r < -2147483648.0) return std::nullopt;
  return static_cast<int32_t>(r);
}
int64_t SafeRoundOf(double v) {
  const double r = std::nearbyint(v);
  if (std::isnan(r)) return 0;
  // INT64_MAX has no exact double, so the test is >= 2^63; -2^63 is exact and still fits, hence
  // the plain < below.
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}
int32_t SafeRound32Of(double v) {
  const double r = std::nearbyint(v);
  if (std::isnan(r)) return 0;
  if (r > 2147483647.0) return INT32_MAX;
  if (r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

void ExpectAsNearbyint(double v) {
  SCOPED_TRACE(testing::Message() << std::hexfloat << v);
  const std::optional<int32_t> r32 = Round32Of(v);
  if (r32) {
    EXPECT_EQ(Round32(v), *r32);
  } else {
    EXPECT_THROW(Round32(v), ERangeError);
  }
  EXPECT_EQ(SafeRound(v), SafeRoundOf(v));
  EXPECT_EQ(SafeRound32(v), SafeRound32Of(v));
}

}  // namespace

TEST(Rounding, HalvesGoToEvenAndTheEdgesRaiseOrSaturate) {
  struct Case {
    double value;
    int32_t safe32;
    bool raises32;
  };
  // 0.49999999999999994 is the double just below 0.5: adding 0.5 gives 1.0, so rounding by floor(v
  // + 0.5) would answer 1.
  const Case cases[] = {
      {0.5, 0, false},           {1.5, 2, false},          {2.5, 2, false},
      {-0.5, 0, false},          {-1.5, -2, false},        {-2.5, -2, false},
      {0.49999999999999994, 0, false},                     {-0.0, 0, false},
      {4503599627370495.5, INT32_MAX, true},               // 2^52 - 0.5: the last halves
      {2147483647.4, INT32_MAX, false},                    {2147483647.5, INT32_MAX, true},
      {-2147483648.5, INT32_MIN, false},                   {-2147483648.6, INT32_MIN, true},
      {kNaN, 0, true},           {kInf, INT32_MAX, true},  {-kInf, INT32_MIN, true},
      {9223372036854775808.0, INT32_MAX, true},            {-9223372036854775808.0, INT32_MIN, true},
      {1e300, INT32_MAX, true},  {-1e300, INT32_MIN, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.value);
    EXPECT_EQ(SafeRound32(k.value), k.safe32);
    if (k.raises32) {
      EXPECT_THROW(Round32(k.value), ERangeError);
    } else {
      EXPECT_EQ(Round32(k.value), k.safe32);
    }
    ExpectAsNearbyint(k.value);
  }
  EXPECT_EQ(SafeRound(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(SafeRound(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(SafeRound(9223372036854774784.0), 9223372036854774784);  // the last double below 2^63
  EXPECT_EQ(SafeRound(kNaN), 0);
}

TEST(Rounding, AgreesWithNearbyintOverEveryMagnitude) {
  std::mt19937_64 rng(63);
  std::uniform_real_distribution<double> unit(-1, 1);
  // Magnitudes stay below 2^66, enough to pass both the 32-bit and 64-bit limits.
  std::uniform_int_distribution<int> exponent(-4, 66);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::ldexp(unit(rng), exponent(rng));
    ExpectAsNearbyint(v);
    // For example, 2.3 gives 2.5 and 3.7 gives 3.5. From 2^52 up doubles have no fraction, so the
    // sum is whole.
    ExpectAsNearbyint(std::floor(v) + 0.5);  // a half
  }
}
