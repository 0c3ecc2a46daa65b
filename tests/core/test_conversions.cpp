// Number and text conversions of ulwMapUtil.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwEncoding.h"
#include "support/lwTestSupport.h"

using namespace orvane;

namespace {

using test::kNaN;
using test::kInf;

// An independent way to the same text: the C library's "%.15g" form (through to_chars) with its
// exponent rewritten ("e+15" -> "E15", "e-05" -> "E-5").
std::string referenceGeneral15(double x) {
  // The special values must be settled before to_chars, which would write them as "nan", "inf" and
  // "-0". The test x == 0 also holds for -0.0, so both zeros give "0".
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  if (x == 0) return "0";
  // At 15 digits the longest result is about 22 characters, such as "-1.23456789012345e-300", so
  // 64 bytes suffice and r.ec needs no check.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  // The general form has already dropped trailing zeros, so a text without an exponent is finished
  // here.
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string exp = s.substr(e + 1);
  std::string sign;
  // to_chars writes the exponent with a sign and at least two digits, so exp[0] exists and is "+"
  // or "-". For 1e-05, exp is "-05": the minus is kept in sign, the next line leaves "05", the
  // loop trims it to "5", and the result is "1E-5".
  if (exp[0] == '-') sign = "-";
  exp = exp.substr(1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return s.substr(0, e) + "E" + sign + exp;
}

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive a change to the environment. A null value removes the variable, which is different
  // from setting it to the empty text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // An empty old_ means the variable did not exist, so it is removed again rather than left set to
  // "". Guards nested on one name unwind correctly because C++ destroys them in reverse order.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

private:
  // The pointer is kept, not the text, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

// ===== Writing numbers ========================================================================

TEST(Conversions, DoubleToStrGeneralFormat) {
  struct Case {
    double x;
    const char* text;
  };
  // The rows sit on both sides of the two switches to exponent form: 0.0001 and 1e14 are still
  // fixed, 0.00001 and 1e15 are not. The choice depends on the value after rounding to 15 digits.
  const Case cases[] = {
      {45.5, "45.5"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1e15, "1E15"},
      {123456789.123456789, "123456789.123457"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {3.0, "3"},
      {-0.00002, "-2E-5"},
      {0.0, "0"},
      {-0.0, "0"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
      {100, "100"},
      {1e14, "100000000000000"},
      {999999999999999.0, "999999999999999"},  // 15 digits: still fixed
      {999999999999999.9, "1E15"},             // rounding carries into the next power of ten
      {0.000099999999999999995, "0.0001"},      // ... and back into the fixed range
      {1234567890123456.0, "1.23456789012346E15"},
      {2.5e15, "2.5E15"},
      {0.00012345678901234567, "0.000123456789012346"},
      {1.0 / 3.0, "0.333333333333333"},
      {-122.41941599999998, "-122.419416"},
      {48.85661400000001, "48.856614"},
      {1e100, "1E100"},
      {1.5e-300, "1.5E-300"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {-std::numeric_limits<double>::max(), "-1.79769313486232E308"},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToStr(c.x), c.text) << c.text;
}

// The fast path (shortest digits) and the rounding path must both agree with the C library's
// "%.15g" over values of every kind.
TEST(Conversions, DoubleToStrAgreesWithGeneral15Everywhere) {
  // A fixed seed repeats the same engine sequence on each run, so a failing value can be
  // reproduced.
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> lat(-90, 90), lng(-180, 180);
  std::uniform_int_distribution<int> decimals(0, 9), exps(-30, 30);
  std::vector<double> values;
  // Each round adds six values, which gives 300,000 before the hand-picked ones below.
  for (int i = 0; i < 50000; ++i) {
    values.push_back(lat(rng));
    values.push_back(lng(rng));
    // Short decimals ("48.8566") and their neighbours, whose shortest form is long.
    const double scale = std::pow(10.0, decimals(rng));
    // Rounding at a chosen number of decimals: with scale 100, 48.8566 becomes 4885.66, then 4886,
    // then 48.86. Its neighbour one step up, added below, needs up to 17 digits to be written
    // exactly enough to read back, so it takes the rounding path.
    const double shortDecimal = std::nearbyint(lng(rng) * scale) / scale;
    values.push_back(shortDecimal);
    values.push_back(std::nextafter(shortDecimal, kInf));
    values.push_back(lat(rng) * std::pow(10.0, exps(rng)));
    // A raw 64-bit pattern can be any double, including subnormals, infinities and NaNs. memcpy is
    // the well-defined way to reinterpret the bits.
    uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  // Seventeen digits that carry into a new leading digit when rounded to 15.
  for (double x : {1.0, 10.0, 1e15, 1e-5, 45413.5}) {
    // The double just below 1e15 is 999999999999999.875. Rounded to 15 digits it becomes 1E15, so
    // the carry also changes the notation from fixed to exponent form.
    values.push_back(std::nextafter(x, 0.0));
    values.push_back(std::nextafter(std::nextafter(x, 0.0), 0.0));
    values.push_back(-std::nextafter(x, 0.0));
  }
  // ASSERT stops at the first mismatch instead of printing thousands. Hexfloat identifies the
  // exact double, which 15 decimal digits cannot do for two neighbours.
  for (double x : values) ASSERT_EQ(DoubleToStr(x), referenceGeneral15(x)) << std::hexfloat << x;
}

// Covers the writers built for a given purpose: a fixed number of decimals, distances,
// comma-joined numbers and scaled integers.
TEST(Conversions, FixedDigitsAndJoinedNumbers) {
  struct Case {
    double x;
    int digits;
    const char* text;
  };
  // With 2 digits, six integer digits (123456.789) are still written fixed. Seven switch to
  // exponent form with Digits + 4 = 6 significant digits, so 1234567 becomes 1.23457E6, and
  // trailing zeros are dropped as in 1E30.
  const Case cases[] = {
      {2.5, 2, "2.50"},
      {0.125, 2, "0.12"},   // exact binary ties go to the even neighbour
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-5, 1, "-5.0"},
      {-0.001, 2, "0.00"},  // no sign on a value written as zero
      {123456.789, 2, "123456.79"},
      {1234567.0, 2, "1.23457E6"},  // more than Digits + 4 integer digits
      {1e30, 2, "1E30"},
      {2.7, -1, "3"},               // Digits below 0 count as 0
      {0.1, 30, "0.100000000000000006"},  // ... and above 18 as 18
      {kNaN, 2, "NAN"},
      {-kInf, 2, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToStrDigit(c.x, c.digits), c.text) << c.text;

  // Below 1 km the distance is given in whole metres, from 1 km on in kilometres with two
  // decimals. The value 1 itself belongs to the kilometre side.
  EXPECT_EQ(KMToString(0.5), "500 m");
  EXPECT_EQ(KMToString(12.5), "12.50 km");
  EXPECT_EQ(KMToString(1), "1.00 km");
  EXPECT_EQ(KMToString(0.0125), "12 m");  // 12.5 m rounds to the even 12
  EXPECT_EQ(KMToString(0.0004), "0 m");

  EXPECT_EQ(DoubleDoubleToStr(1.5, -2), "1.5,-2");
  EXPECT_EQ(TripleDoubleToStr(48.8566, 2.3522, 1e-5), "48.8566,2.3522,1E-5");
  // An altitude of -9999 is written as 0, while an ordinary altitude such as 35.5 passes through
  // unchanged.
  EXPECT_EQ(LatLngAltToStr(48.5, 2.25, -9999), "48.5,2.25,0");
  EXPECT_EQ(LatLngAltToStr(48.5, 2.25, 35.5), "48.5,2.25,35.5");

  // The value is multiplied first and then rounded, halves going to the even neighbour: 2.5 * 1
  // gives 2 and -1.5 * 1 gives -2.
  EXPECT_EQ(DoubleToIntStr(1.5, 10), "15");
  EXPECT_EQ(DoubleToIntStr(2.5, 1), "2");
  EXPECT_EQ(DoubleToIntStr(-1.5, 1), "-2");
  EXPECT_EQ(DoubleToIntStr(48.8566, 1000000), "48856600");
  // The product 10^15 does not fit 32 bits, so the result must be formed in a wider integer. NaN
  // and 1e301 fit no 64-bit integer either and raise ERangeError.
  EXPECT_EQ(DoubleToIntStr(1e12, 1000), "1000000000000000");
  EXPECT_THROW(DoubleToIntStr(kNaN, 10), ERangeError);
  EXPECT_THROW(DoubleToIntStr(1e300, 10), ERangeError);
}

// ===== Reading numbers ========================================================================

TEST(Conversions, StrictNumberReading) {
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  // The accepted form is an optional sign, digits, optionally a point with digits after it, and
  // optionally an exponent with digits. Nothing may surround it, not even a blank. Overflow makes
  // a text invalid, but underflow does not.
  const Case cases[] = {
      {"0", true, 0},
      {"+5", true, 5},
      {"-5", true, -5},
      {"007", true, 7},
      {"12.5", true, 12.5},
      {"-48.8566", true, -48.8566},
      {"1e3", true, 1000},
      {"1E+3", true, 1000},
      {"-2.5e-3", true, -0.0025},
      {"1E-5", true, 1e-5},
      {"1.79769313486231E308", true, 1.79769313486231e308},
      {"1.79769313486232E308", false, 0},  // just beyond the largest double (overflow)
      {"1e-400", true, 0},  // too small for a double: zero
      {".5", false, 0},     // digits are required before the point...
      {"5.", false, 0},     // ... and after it
      {" 5", false, 0},
      {"5 ", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"+-5", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.2.3", false, 0},
      {"1,5", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"-INF", false, 0},
      {"nan", false, 0},
      {"Infinity", false, 0},
      {"1e400", false, 0},  // overflows to infinity
      {"\xEF\xBC\x91", false, 0},  // full-width digit one
  };
  for (const Case& c : cases) {
    // 42 and the default 99 appear in no accepted row, so an untouched variable or a returned
    // default cannot pass for a parsed number.
    double d = 42;
    EXPECT_EQ(IsNumeric(c.text, d), c.number) << c.text;
    EXPECT_EQ(isStrToDouble(c.text, d), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(d, c.value) << c.text;
      EXPECT_EQ(StrToDoubleDef(c.text, 99), c.value) << c.text;
      EXPECT_EQ(TryStrToDouble(c.text, 99), c.value) << c.text;
      EXPECT_EQ(StrToDouble(c.text), c.value) << c.text;
    } else {
      EXPECT_EQ(d, 42) << c.text;  // left alone
      EXPECT_EQ(StrToDoubleDef(c.text, 99), 99) << c.text;
      EXPECT_EQ(TryStrToDouble(c.text, 99), 99) << c.text;
      // StrToDouble reports failure as -1, the same result as for the text "-1". Code that must
      // tell the two apart needs IsNumeric or isStrToDouble.
      EXPECT_EQ(StrToDouble(c.text), -1) << c.text;
    }
  }
  // The underflow gives -0.0. Since -0.0 == 0 is true, a plain comparison would not notice a lost
  // sign.
  EXPECT_TRUE(std::signbit(StrToDouble("-1e-400")));

  // Very long texts.
  EXPECT_EQ(StrToDouble(std::string(100000, '1')), -1);  // overflows
  // The long run of zeros makes the value about 1e-100001, which underflows to zero and is still a
  // valid number.
  EXPECT_EQ(StrToDouble("0." + std::string(100000, '0') + "1"), 0);
  // Leading zeros add no magnitude, so length alone must not be taken for overflow.
  EXPECT_EQ(StrToDouble(std::string(5000, '0') + "12.5"), 12.5);
  // The exponent itself is too large for a built-in integer type. It must still be recognised as
  // overflow here and as underflow in the next line, without wrapping round to a small exponent.
  EXPECT_EQ(StrToDouble("1e99999999999999999999999"), -1);
  EXPECT_EQ(StrToDouble("1e-99999999999999999999999"), 0);

  // Every text written by DoubleToStr reads back (to 15 digits).
  for (double x : {45.5, 1e-5, 1e15, -2e-5, 123456789.123456789, 5e-324, 1e308})
    EXPECT_EQ(DoubleToStr(StrToDouble(DoubleToStr(x))), DoubleToStr(x));
}

// StrToDoubleSecu accepts surrounding blanks and a missing digit group on one side of the point.
// The integer readers take decimal digits, or hexadecimal ones after "$".
TEST(Conversions, LenientAndIntegerReading) {
  // The empty text yields -1 without an exception, whereas a text made of one blank throws, as the
  // list below shows.
  EXPECT_EQ(StrToDoubleSecu(""), -1);
  EXPECT_EQ(StrToDoubleSecu("2.5"), 2.5);
  EXPECT_EQ(StrToDoubleSecu(" 2.5\t"), 2.5);
  EXPECT_EQ(StrToDoubleSecu(".5"), 0.5);
  EXPECT_EQ(StrToDoubleSecu("5."), 5);
  EXPECT_EQ(StrToDoubleSecu("-.5e1"), -5);
  for (const char* bad : {"abc", "1,5", ".", " ", "1e", "nan", "inf", "1e400"}) {
    // The exception is caught by hand because its message matters too. The message quotes the text
    // as it was passed, untrimmed, so a blank appears as "' '".
    try {
      StrToDoubleSecu(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid floating point value");
    }
  }

  // A comma is accepted as the decimal point here, and a text that cannot be read sets its own
  // output to -1 instead of throwing. "1,5,6" fails because it would have two points. The two
  // texts are handled independently, so one failure does not spoil the other result.
  double d1 = 0, d2 = 0;
  DoubleStrToDouble("1.5", "2,25", d1, d2);
  EXPECT_EQ(d1, 1.5);
  EXPECT_EQ(d2, 2.25);
  DoubleStrToDouble("x", "1,5,6", d1, d2);
  EXPECT_EQ(d1, -1);
  EXPECT_EQ(d2, -1);
  DoubleStrToDouble("", " 7 ", d1, d2);
  EXPECT_EQ(d1, -1);
  EXPECT_EQ(d2, 7);

  // The text is read as an integer and then divided by the second argument: 15 / 10 is 1.5, and
  // "-$10" is -16, which over 4 gives -4.
  EXPECT_EQ(StrToIntDouble("15", 10), 1.5);
  EXPECT_EQ(StrToIntDouble("-$10", 4), -4);
  try {
    StrToIntDouble("1.5", 1);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1.5' is not a valid integer value");
  }
  EXPECT_THROW(StrToIntDouble("", 1), EConvertError);

  struct Case {
    const char* text;
    int32_t value;  // -777 = the default
  };
  // Hexadecimal texts may fill all 32 bits and wrap into the sign, so $FFFFFFFF is -1. Decimal
  // texts must lie within the signed range, so 2147483648 falls back to the default although it
  // has no more bits than $80000000.
  const Case ints[] = {
      {"42", 42},        {"-42", -42},      {"+7", 7},          {"007", 7},
      {"$FF", 255},      {"$ff", 255},      {"-$10", -16},      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},            {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"$100000000", -777},                 {"2147483648", -777},
      {"-2147483649", -777},                {"99999999999999999999999", -777},
      {"", -777},        {"$", -777},       {"-", -777},        {" 1", -777},
      {"1 ", -777},      {"1.0", -777},     {"0x10", -777},     {"$G", -777},
  };
  for (const Case& c : ints) EXPECT_EQ(SecureStrToInt(c.text, -777), c.value) << c.text;
}

// The tolerance of SameValue is relative to the magnitude: it accepts a factor of 1 + 1e-13 and
// rejects 1 + 1e-11. At 1e20 the accepted difference is therefore about ten million.
TEST(Conversions, SameValueAndMulDiv) {
  EXPECT_TRUE(SameValue(1, 1));
  EXPECT_TRUE(SameValue(0, 0));
  EXPECT_FALSE(SameValue(0, 1e-300));  // zero is the same value only as zero
  EXPECT_TRUE(SameValue(1, 1 + 1e-13));
  EXPECT_FALSE(SameValue(1, 1 + 1e-11));
  EXPECT_TRUE(SameValue(-1e20, -1e20 * (1 + 1e-13)));
  EXPECT_FALSE(SameValue(-1, 1));
  EXPECT_FALSE(SameValue(kNaN, kNaN));
  // Infinity minus infinity is NaN, so a check based on the difference alone would fail here;
  // equal values have to count as the same directly.
  EXPECT_TRUE(SameValue(kInf, kInf));

  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t a, b, c, result;
  };
  // _MulDiv computes a * b / c with a wide intermediate product and rounds once at the end. For
  // kMin three times, the product is 2^62 and the quotient is kMin again, although the product is
  // far outside 32 bits. A zero divisor returns -1, which is also a possible ordinary result.
  const Case cases[] = {
      {10, 3, 4, 8},    // 7.5 -> 8
      {3, 3, 2, 4},     // 4.5 -> 4 (halves to even)
      {-3, 3, 2, -4},   // -4.5 -> -4
      {-5, 3, 2, -8},   // -7.5 -> -8
      {7, 1, -2, -4},   // -3.5 -> -4
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {1, 1, 0, -1},    // division by zero
      {kMax, kMax, kMax, kMax},  // the product needs 62 bits
      {kMin, kMin, kMin, kMin},
      {kMin, 1, -2, 1073741824},
  };
  for (const Case& c : cases) EXPECT_EQ(_MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
  // The quotient is 2147483648, one more than the largest int32_t. A result out of range throws,
  // unlike a division by zero.
  EXPECT_THROW(_MulDiv(kMin, -1, 1), ERangeError);
  EXPECT_THROW(_MulDiv(100000, 100000, 1), ERangeError);
  EXPECT_THROW(_MulDiv(kMax, 2, 1), ERangeError);
}

// A text without "=" is one value for all zooms. Otherwise it is a comma-separated list of
// value=z1-z2 entries, and a zoom found in none of them gives the default.
TEST(Conversions, ValueZoomedAndBooleans) {
  // The rows below hold pointers into this string, so it has to stay alive and unchanged while
  // they are used. Both ends of a range belong to it: zoom 10 gives 8 and zoom 11 gives 12.
  const std::string ranges = "8=0-10,12=11-14,16=15-20";
  struct Case {
    const char* text;
    int32_t zoom;
    int32_t value;  // -1 = the default
  };
  const Case cases[] = {
      {ranges.c_str(), 13, 12}, {ranges.c_str(), 21, -1}, {ranges.c_str(), 0, 8},
      {ranges.c_str(), 10, 8},  {ranges.c_str(), 11, 12}, {ranges.c_str(), 20, 16},
      {"7", 0, 7},              {"7", 23, 7},             {"-3", 5, -3},
      {"x=5-6", 5, -1},         // the value is not an integer
      {"9=5", 5, 9},            {"9=5", 6, -1},           // no "-": z2 = z1
      {"9=-3", 2, 9},           // nothing before "-": z1 = 0
      {"5=3-x", 3, 5},          {"5=3-x", 4, -1},         // z2 not an integer: z2 = z1
      {"4=2-1,6=0-9", 1, 6},    // an empty range matches nothing
      {"", 3, -1},              {",,,", 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToValueZoomed(c.text, c.zoom, -1), c.value) << c.text << " @" << c.zoom;

  EXPECT_EQ(BoolToStr(true), "true");
  EXPECT_EQ(BoolToStr(false), "false");
  for (const char* t : {"true", "TRUE", "True", "tRuE"}) {
    EXPECT_TRUE(StrToBool(t)) << t;
    // The default is the opposite of the expected answer here and in the "false" loop, so a text
    // that was not recognised could not pass by luck.
    EXPECT_TRUE(StrToBoolDef(t, false)) << t;
    EXPECT_TRUE(IsBool(t)) << t;
  }
  for (const char* t : {"false", "FALSE", "False"}) {
    EXPECT_FALSE(StrToBool(t)) << t;
    EXPECT_FALSE(StrToBoolDef(t, true)) << t;
    EXPECT_TRUE(IsBool(t)) << t;
  }
  for (const char* t : {"yes", "1", "", " true", "truee"}) {
    // StrToBool returns false both for "false" and for text it does not know. IsBool separates the
    // two, and StrToBoolDef lets the caller choose the answer. Blanks are not trimmed.
    EXPECT_FALSE(StrToBool(t)) << t;
    EXPECT_TRUE(StrToBoolDef(t, true)) << t;
    EXPECT_FALSE(StrToBoolDef(t, false)) << t;
    EXPECT_FALSE(IsBool(t)) << t;
  }
}

// ===== Tokens, searching and replacing =======================================================

TEST(Conversions, TokensAndExplode) {
  struct TokenCase {
    std::string text;
    char sep;
    std::string token, rest;
  };
  // "x" and "x;" give the same token and the same empty rest, so the caller cannot tell afterwards
  // whether a separator was present.
  const TokenCase tokens[] = {
      {"x;y", ';', "x", "y"},   {"x", ';', "x", ""},       {";y", ';', "", "y"},
      {"", ';', "", ""},        {"a;b;c", ';', "a", "b;c"}, {"x;", ';', "x", ""},
  };
  for (const auto& c : tokens) {
    // strToken cuts the token and its separator off its argument, so it works on a copy and what
    // remains is compared after the call.
    std::string s = c.text;
    EXPECT_EQ(strToken(s, c.sep), c.token) << c.text;
    EXPECT_EQ(s, c.rest) << c.text;
  }
  // A separator far beyond 65535 characters (a long GeoJSON or polyline line) is found normally.
  std::string longLine = std::string(70000, 'a') + ";tail";
  EXPECT_EQ(strToken(longLine, ';'), std::string(70000, 'a'));
  EXPECT_EQ(longLine, "tail");

  using V = std::vector<std::string>;
  struct ExplodeCase {
    const char* text;
    // The count is the number of cuts, not of parts: the result has count + 1 entries. Missing
    // parts are filled with empty texts, and the last entry keeps the uncut remainder, separators
    // included. With "a,b,c,d" and 2 that is "c,d"; with -1 the result has no entries.
    int32_t count;
    V parts;
  };
  const ExplodeCase cases[] = {
      {"a,b,c", 2, V{"a", "b", "c"}},
      {"a,b,c", 5, V{"a", "b", "c", "", "", ""}},
      {"a,b,c,d", 2, V{"a", "b", "c,d"}},
      {"a,b,", 2, V{"a", "b", ""}},
      {",,", 1, V{"", ","}},
      {"", 2, V{"", "", ""}},
      {"a,b,c", 0, V{"a,b,c"}},
      {"a,b,c", -1, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(Explode(c.text, ',', c.count), c.parts) << c.text << " " << c.count;
}

TEST(Conversions, ReplaceAndSearch) {
  struct Case {
    // The column all belongs to Remplace_Str and first to Remplace_FirstStr, both of which ignore
    // letter case, accented letters included. The column exact belongs to Remplace_AStr, which
    // respects case.
    const char *s, *old, *repl, *all, *first, *exact;
  };
  // Matches are taken from the left without overlap, so "aaa" with "aa" replaced gives "b" plus
  // the remaining "a". An empty search text changes nothing. Literals such as "\x9F" "e" are split
  // because the letter e would otherwise be read as part of the hexadecimal escape.
  const Case cases[] = {
      {"Hello hello HELLO", "hello", "bye", "bye bye bye", "bye hello HELLO", "Hello bye HELLO"},
      {"aaa", "aa", "b", "ba", "ba", "ba"},
      {"ab", "a", "aa", "aab", "aab", "aab"},  // the replacement is not searched again
      {"abc", "", "x", "abc", "abc", "abc"},
      {"", "a", "x", "", "", ""},
      {"\xC3\x89lan \xC3\xA9lan", "\xC3\xA9LAN", "x", "x x", "x \xC3\xA9lan", "\xC3\x89lan \xC3\xA9lan"},
      {"Stra\xC3\x9F" "e", "STRA", "", "\xC3\x9F" "e", "\xC3\x9F" "e", "Stra\xC3\x9F" "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Remplace_Str(c.s, c.old, c.repl), c.all) << c.s;
    EXPECT_EQ(Remplace_FirstStr(c.s, c.old, c.repl), c.first) << c.s;
    EXPECT_EQ(Remplace_AStr(c.s, c.old, c.repl), c.exact) << c.s;
  }

  // Positions are 1-based and count code points.
  struct PosCase {
    const char *sub, *s;
    // The result counts from the start of the text, not from the offset: searching "abcb" from 3
    // gives 4. It is 0 when nothing is found, when the offset is below 1 or past the end, and when
    // either text is empty.
    int32_t offset, pos;
  };
  const PosCase positions[] = {
      {"b", "abcb", 1, 2},
      {"b", "abcb", 3, 4},
      {"b", "abcb", 4, 4},
      {"b", "abcb", 5, 0},
      {"b", "abcb", 0, 0},
      {"b", "abcb", -3, 0},
      {"", "abc", 1, 0},
      {"abc", "", 1, 0},
      {"cd", "abc", 2, 0},  // cannot fit
      {"abc", "abc", 1, 1},
      {"b", "\xC3\xA9" "ab", 1, 3},
      {"b", "\xF0\x9F\x98\x80" "ab", 1, 3},
      {"\xC3\xA9", "a\xC3\xA9\xC3\xA9", 3, 3},
      {"\xC3\xA9", "a\xC3\xA9\xC3\xA9", 4, 0},
  };
  for (const PosCase& c : positions) {
    EXPECT_EQ(PosEx_Sha_Pas_2(c.sub, c.s, c.offset), c.pos) << c.sub << " in " << c.s << " @" << c.offset;
    // FastPos takes the text before the substring, the reverse of PosEx_Sha_Pas_2. Its third and
    // fourth arguments stay 0 and 999 whatever the lengths are, and the result must still agree.
    EXPECT_EQ(FastPos(c.s, c.sub, 0, 999, c.offset), c.pos) << c.sub << " in " << c.s;
  }
}

TEST(Conversions, StripCharactersAndCsv) {
  // StripCar ignores letter case, so "aE" removes a, A, e and E. StripCars below respects case.
  EXPECT_EQ(StripCar("aE", "Abracadabra EEe"), "brcdbr ");
  EXPECT_EQ(StripCar("\xC3\xA9", "\xC3\x89t\xC3\x89 \xC3\xA9t\xC3\xA9"), "t t");  // é and É
  EXPECT_EQ(StripCar("", "abc"), "abc");
  // Besides the listed characters, StripCars drops control characters up to code 30. That is why
  // \x01 and \x1E disappear and \x1F stays.
  EXPECT_EQ(StripCars(";", "a;b\x01" "c\x1F" "d\x1E"), "abc\x1F" "d");
  EXPECT_EQ(StripCars("A", "Aa\xC3\xA9"), "a\xC3\xA9");  // letter case respected
  EXPECT_FALSE(IsCarsFind(";", "abc"));
  EXPECT_TRUE(IsCarsFind(";", "a;b"));
  // IsCarsFind follows the same rule as StripCars: a control character up to 30 counts as found
  // even when the list is empty.
  EXPECT_TRUE(IsCarsFind("", "a\tb"));
  EXPECT_FALSE(IsCarsFind("", "a\x1F"));  // 31 is above 30
  EXPECT_TRUE(IsCarsFind("\xC3\xA9", "caf\xC3\xA9"));
  EXPECT_FALSE(IsCarsFind("", ""));

  struct Case {
    const char *text, *quoted;
  };
  // Quoting depends on the characters present, not on whether the text is a number: "12.5" stays
  // bare, but "1,5" is quoted because of its comma. Line breaks and tabs are kept as they are
  // inside the quotes.
  const Case cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"a;b", "\"a;b\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},  // inner quotes doubled
      {"line\r\nbreak", "\"line\r\nbreak\""},
      {"tab\there", "\"tab\there\""},
      {"12.5", "12.5"},
      {"-1e5", "-1e5"},
      {"1,5", "\"1,5\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvQuote(c.text), c.quoted) << c.text;
}

// ===== Escape codes of the section text format ===============================================

TEST(Conversions, EncodeAndDecodeEscapes) {
  struct Case {
    const char *chars, *text, *encoded;
  };
  // A listed character becomes "#", its decimal code and "#". The list is worked through one
  // character at a time over the whole text, so order matters. With ";#", "a;#" first becomes
  // "a#59##" and then has each "#" escaped again; listing "#" first avoids this double escaping.
  const Case cases[] = {
      {"\r\n", "line1\r\nline2", "line1#13##10#line2"},
      {";=\r\n", "a=1;b", "a#61#1#59#b"},
      {",;:\r\n", "x:1,y", "x#58#1#44#y"},
      {";", "", ""},
      {"", "x;", "x;"},
      {"\xC3\xA9", "caf\xC3\xA9", "caf#233#"},            // codes are Unicode code points
      {"#;", "#59#;", "#35#59#35##59#"},                   // "#" listed first: escaped too
      {";", "#59#", "#59#"},                               // "#" not listed: left as it is
      {";#", "a;#", "a#35#59#35##35#"},                    // taken in the order given
      {";\r\n", "\xC3\xA9t\xC3\xA9;\xFF\r", "\xC3\xA9t\xC3\xA9#59#\xFF#13#"},  // other bytes stay
      {"#,:", "#1:#", "#35#1#58##35#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCar(c.chars, c.text), c.encoded) << c.text;
    // The appending form must keep what the string already holds, which the leading "<" makes
    // visible.
    std::string appended = "<";
    AppendEncodeCar(appended, c.chars, c.text);
    EXPECT_EQ(appended, std::string("<") + c.encoded) << c.text;
  }
  // Round trips, "#" first when it is escaped.
  for (const char* text : {"line1\r\nline2", "a=1;b", "#59#;", "#35#", "##;;##", "x#1#2#;"})
    EXPECT_EQ(DecodeCar("#;=\r\n", EncodeCar("#;=\r\n", text)), text) << text;
  EXPECT_EQ(DecodeCar("\r\n", "line1#13##10#line2"), "line1\r\nline2");
  EXPECT_EQ(DecodeCar("\xC3\xA9", "caf#233#"), "caf\xC3\xA9");

  struct DecodeCase {
    const char* chars;
    const char* text;
    const char* decoded;
  };
  // A "#" that starts no valid escape is kept, and the search goes on right after it. In "#1#59#"
  // the second "#" can therefore still open "#59#", giving "#1;". A code too large for 32 bits
  // stays as text.
  const DecodeCase decodes[] = {
      {";", "#59#", ";"},
      {";", "#059#", "#059#"},  // only the plain form of the code
      {";", "#59", "#59"},
      {";", "##59#", "#;"},
      {";", "#1#59#", "#1;"},
      {";", "#61#", "#61#"},    // "=" is not listed
      {";", "#99999999999#", "#99999999999#"},
  };
  for (const auto& c : decodes) EXPECT_EQ(DecodeCar(c.chars, c.text), c.decoded) << c.text;
}

// Without a character list, DecodeCar knows the codes 10, 13, 44, 58, 59 and 61. It also drops
// blanks at the edges of the result, and the optional range selects part of the text first.
TEST(Conversions, DecodeFixedEscapesInARange) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // Leading blanks are judged after decoding: #13##10# at the start vanishes just like a raw line
  // break, while the same codes between two lines are kept.
  const Case whole[] = {
      {"#12#", "#12#"},  // not one of the six codes: kept as it is
      {"a#59#b", "a;b"},
      {"x#44#y#58#z#61#w#59#v", "x,y:z=w;v"},
      {"line1#13##10#line2", "line1\r\nline2"},
      {"#5#9#", "#5#9#"},
      {"##59#", "#;"},
      {"  ab", "ab"},           // blanks before the first character written
      {"\r\n#13##10#x", "x"},
      {"a b", "a b"},
      {"ab ", "ab"},            // a blank once Count - 1 characters are written
      {"", ""},
      {"#", "#"},
      {"\xC3\xA9t\xC3\xA9#59#", "\xC3\xA9t\xC3\xA9;"},
  };
  for (const Case& c : whole) EXPECT_EQ(DecodeCar(c.text), c.decoded) << c.text;

  // Both positions are 1-based and inclusive, so 2 to 4 of "abcdef" is "bcd".
  EXPECT_EQ(DecodeCar("abcdef", 2, 4), "bcd");
  EXPECT_EQ(DecodeCar("ab#59#cd", 3, 6), ";");
  EXPECT_EQ(DecodeCar("ab#59#cd", 3, 5), "#59");  // an escape cut by the range stays text
  EXPECT_EQ(DecodeCar("\xC3\xA9" "a#59#", 2, 6), "a;");  // positions count code points
  EXPECT_EQ(DecodeCar("abc", 1, 3), "abc");
  // Ranges outside the text give the empty text.
  EXPECT_EQ(DecodeCar("abc", 0, 2), "");
  // A range that runs past the end is not shortened to fit; the whole result is empty.
  EXPECT_EQ(DecodeCar("abc", 2, 9), "");
  EXPECT_EQ(DecodeCar("abc", 3, 2), "");
  EXPECT_EQ(DecodeCar("abc", -5, -1), "");
}

// ===== HTML, KML, JSON escapes ===============================================================

TEST(Conversions, HtmlAndKmlEscaping) {
  EXPECT_EQ(EchapHTML("a\r\nb \"q\""), "a<br>b 'q'");
  // Only the pair CR LF becomes <br>. A lone line feed or carriage return passes through.
  EXPECT_EQ(EchapHTML("a\nb\r"), "a\nb\r");
  // Double quotes change only between "<" and ">". Those in the text around the tags stay.
  EXPECT_EQ(HTMLAttributDoubleQuotToSimpleQuot("<a href=\"x\">say \"hi\"</a>"), "<a href='x'>say \"hi\"</a>");
  EXPECT_EQ(HTMLAttributDoubleQuotToSimpleQuot("\"x\" <b"), "\"x\" <b");
  // The apostrophe gets a backslash, while line breaks and tabs are removed without leaving a
  // space.
  EXPECT_EQ(EchapKML("it's\r\n\ta"), "it\\'sa");

  struct Case {
    const char *text, *decoded;
  };
  // Entity names match in any letter case and need their closing semicolon. The decoded text is
  // not scanned again, so "&amp;lt;" stops at "&lt;".
  const Case entities[] = {
      {"&#160;", " "},
      {"&apos;&#39;&quot;&nbsp;", "''\" "},
      {"&LT;b&Gt;", "<b>"},
      {"AT&amp;T", "AT&T"},
      {"&amp;lt;", "&lt;"},    // decoded once, not twice
      {"&amp;amp;", "&amp;"},
      {"&amp;quot;", "&quot;"},
      {"&unknown; & &amp", "&unknown; & &amp"},
      {"&copy;", "&copy;"},    // only StripHTML knows it
  };
  for (const Case& c : entities) EXPECT_EQ(EntityToString(c.text), c.decoded) << c.text;

  // Tags have to go before entities are decoded; otherwise the "<" from "1 &lt; 2" would look like
  // an unterminated tag and cut the text. The two characters backslash and n each become a blank,
  // which explains the double space. Runs of empty lines shrink to one CR LF, and the ends are
  // trimmed.
  const Case html[] = {
      {"<p>Hello&nbsp;<b>World</b></p>\r\n\r\n<p>Line&copy;2</p>", "Hello World\r\nLine\xC2\xA9" "2"},
      {"  <br>text\\nmore  ", "text  more"},
      {"a\n\n\nb", "a\r\nb"},
      {"a\r\n   \r\nb", "a\r\n   \r\nb"},  // a line of blanks is not empty
      {"1 &lt; 2", "1 < 2"},
      {"&amp;copy;", "&copy;"},
      {"before<b unterminated", "before"},
      {"", ""},
  };
  for (const Case& c : html) EXPECT_EQ(StripHTML(c.text), c.decoded) << c.text;

  EXPECT_EQ(AccentToEntity("abc"), "abc");
  EXPECT_EQ(AccentToEntity("caf\xC3\xA9"), "caf&#233;");
  EXPECT_EQ(AccentToEntity("\xE2\x82\xAC"), "&#8364;");
  EXPECT_EQ(AccentToEntity("\xF0\x9F\x98\x80"), "&#128512;");  // one entity for the whole character
}

// UTF8Escape decodes JSON escapes into UTF-8. On a malformed escape it returns what it has decoded
// so far rather than throwing, so the caller gets a shortened text.
TEST(Conversions, JsonEscapes) {
  struct Case {
    const char *text, *decoded;
  };
  // The pair D83D DE00 combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Half a pair cannot be
  // encoded in UTF-8 and becomes U+FFFD, after which decoding continues.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\\\\b", "a\\b"},
      {"\\u00e9t\\u00E9", "\xC3\xA9t\xC3\xA9"},
      {"line\\nnext\\ttab\\r", "line\nnext\ttab\r"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"a\\/b", "a/b"},
      {"\\b\\f", "\b\f"},
      {"\\ud83d\\ude00!", "\xF0\x9F\x98\x80!"},  // a surrogate pair is one character
      {"\\ud83dx", "\xEF\xBF\xBDx"},             // a lone half is not
      {"\\ude00x", "\xEF\xBF\xBDx"},
      {"ab\\x", "ab"},                           // an unknown escape ends the text
      {"ab\\u12", "ab"},                         // as does a truncated one
      {"ab\\u00zz", "ab"},
      {"ab\\", "ab"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UTF8Escape(c.text), c.decoded) << c.text;
}

// ===== Accents, code pages, CRC ==============================================================

TEST(Conversions, RemoveAccent) {
  struct Case {
    const char *text, *folded;
  };
  // The result is upper case, with accents folded to the base letter. Code points 80 to 9F are
  // treated as Windows-1252 bytes, so U+009C gives the capital OE ligature, while the real small
  // ligature U+0153 lies above FF and stays as it is.
  const Case cases[] = {
      {"cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", "CREME BRULEE"},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C\xC3\x87\xC3\x91\xC3\x9D\xC3\xBF\xC3\xB0\xC3\xB8",
       "AEIOUCNYYDO"},
      {"\xC3\xA6\xC3\xBE", "\xC3\x86\xC3\x9E"},           // ae and thorn: upper case
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},            // sharp s stays
      {"\xC2\xAD", "*"},                                   // soft hyphen
      {"\xC2\x80\xC2\x8A\xC2\x9A\xC2\x8E\xC2\x9C\xC2\x9F\xC2\x81",
       "\xE2\x82\xAC" "SSZ\xC5\x92Y\xC2\x81"},            // 80..9F: the code page's characters
      {"\xC5\x93\xCE\xB1", "\xC5\x93\xCE\xB1"},            // above FF: unchanged
      {"abc 123", "ABC 123"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveAccent(c.text), c.folded) << c.text;
}

TEST(Conversions, Windows1252AndUtf8) {
  EXPECT_EQ(AnsiToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(AnsiToUtf8("\x80\x9F\x81"), "\xE2\x82\xAC\xC5\xB8\xC2\x81");
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");

  struct Case {
    // std::string is used instead of const char* because one row contains a zero byte, which would
    // end a C string.
    std::string utf8, ansi;
  };
  // A bad or unmappable sequence yields one "?", not one per byte. The lead byte decides how far
  // to skip: C3 announces two bytes, so in C3 "AB" the A goes with it and B remains.
  const Case cases[] = {
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"\xE2\x82\xAC", "\x80"},
      {"\xC5\xB8", "\x9F"},
      {"\xE4\xB8\xAD", "?"},                       // not in the code page
      {"a\xF0\x9F\x98\x80" "b", "a?b"},            // four bytes: skipped whole
      {"\xC3", "?"},                               // truncated
      {"\xC3" "AB", "?B"},                         // broken: skipped by the announced length
      {"\xFF", "?"},
      {"\x80x", "?x"},                             // stray continuation byte
      {"\xC0\xAF", "?"},                           // overlong "/"
      {"\xED\xA0\x80", "?"},                       // encoded surrogate
      {"\xF8\x88\x80\x80\x80z", "?z"},             // five-byte lead
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;

  // The round trip holds for all 256 bytes because those without a character in the code page,
  // such as 81, map to the code point of the same number. The counter is an int, as a char could
  // not reach 256.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(byte)), byte) << b;
  }
}

TEST(Conversions, Crc32OfUtf16Units) {
  struct Case {
    const char *text, *crc;
  };
  // The result is eight upper-case hexadecimal digits, padded with zeros. Because only the low
  // byte of a UTF-16 unit enters, different texts can share a value: U+20AC and U+00AC both
  // contribute AC.
  const Case cases[] = {
      {"abc", "352441C2"},
      {"", "00000000"},
      {"The quick brown fox jumps over the lazy dog", "414FA339"},
      {"caf\xC3\xA9", "ABB3B01B"},        // = CRC-32 of the Latin-1 bytes
      {"\xE2\x82\xAC", "0D62004E"},        // U+20AC: only its low byte AC enters
      {"a\xF0\x9F\x98\x80" "b", "2DD139CD"},  // U+1F600: two units D83D DE00, bytes 3D 00
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32Str(c.text), c.crc) << c.text;
}

TEST(Conversions, WindowsLanguageFromEnvironment) {
  // LC_ALL and LANG name different languages to show that LC_ALL wins. LC_MESSAGES is removed so
  // that the machine's own setting cannot influence the result.
  ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(GetWindowsLanguage(0), "fr_FR");
  EXPECT_EQ(GetWindowsLanguage(LOCALE_SISO639LANGNAME), "fr_FR");
  // With this argument the whole name is put in upper case, language part included.
  EXPECT_EQ(GetWindowsLanguage(LOCALE_SISO3166CTRYNAME), "FR_FR");
  {
    // An empty LC_ALL counts as not set, so the search moves on to LANG.
    ScopedEnv none("LC_ALL", "");
    EXPECT_EQ(GetWindowsLanguage(0), "de_DE");
    // Each further guard replaces LANG for the lines after it, and the end of the block undoes
    // them in reverse order. Whatever follows "." or "@" is cut from the name.
    ScopedEnv euro("LANG", "de_AT@euro");
    EXPECT_EQ(GetWindowsLanguage(0), "de_AT");
    // A language without a country is completed by repeating it in upper case: pt becomes pt_PT.
    ScopedEnv shortName("LANG", "pt");
    EXPECT_EQ(GetWindowsLanguage(0), "pt_PT");
    EXPECT_EQ(GetWindowsLanguage(LOCALE_SISO3166CTRYNAME), "pt_PT");  // no country part
    ScopedEnv plain("LANG", "C.UTF-8");
    EXPECT_EQ(GetWindowsLanguage(0), "en_US");
    // With none of the variables giving a language, the answer depends on the argument: en_EN
    // here, against en_US for 0 in the "C" case above.
    ScopedEnv unset("LANG", nullptr);
    EXPECT_EQ(GetWindowsLanguage(LOCALE_SISO639LANGNAME), "en_EN");
  }
}

// ===== Locale independence and bad input =====================================================

namespace {

struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // "\3" is a character with the value 3, not the digit "3". It asks for groups of three digits,
  // so 1234.5 prints as "1.234,5".
  std::string do_grouping() const override { return "\3"; }
};

// Switches the C and C++ locales to a decimal comma: a real locale when the machine has one,
// otherwise (a fresh machine with C.UTF-8 only) a C++ locale with a comma facet.
class CommaLocale {
public:
  CommaLocale() {
    // A null argument only queries the locale. The returned text may be overwritten by later
    // setlocale calls, so it is copied before the loop.
    cName_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR",
                             "it_IT.UTF-8", "es_ES.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
      // A failed setlocale returns null and leaves the locale unchanged, so the loop can simply
      // try the next name.
      if (std::setlocale(LC_ALL, name) != nullptr) {
        cComma_ = true;
        break;
      }
    }
    // The locale takes ownership of the facet, hence no delete. A locale built from a facet has no
    // name, so making it global leaves the C locale chosen above in force.
    oldGlobal_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  }
  // The order matters: restoring a named C++ locale also sets the C locale, so the saved C name
  // has to be applied last.
  ~CommaLocale() {
    std::locale::global(oldGlobal_);
    std::setlocale(LC_ALL, cName_.c_str());
  }
  bool cComma() const { return cComma_; }

private:
  std::string cName_;
  std::locale oldGlobal_;
  // Stays false when no listed locale is installed; then only C++ streams use the comma, and
  // checks on printf output must be skipped.
  bool cComma_ = false;
};

}  // namespace

TEST(Conversions, NumbersIgnoreACommaDecimalLocale) {
  // This must come before the stream below, which picks up the global locale when it is
  // constructed, and it has to live until the last check.
  CommaLocale comma;
  // The locale really is in force.
  std::ostringstream os;
  os << 1234.5;
  EXPECT_EQ(os.str(), "1.234,5");
  if (comma.cComma()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0,5");
  }
  EXPECT_EQ(DoubleToStr(1234.5), "1234.5");
  EXPECT_EQ(DoubleToStr(-2e-5), "-2E-5");
  EXPECT_EQ(DoubleToStrDigit(2.5, 2), "2.50");
  EXPECT_EQ(DoubleToStrDigit(1234567.0, 2), "1.23457E6");
  EXPECT_EQ(DoubleDoubleToStr(48.5, 2.25), "48.5,2.25");
  EXPECT_EQ(KMToString(12.5), "12.50 km");
  EXPECT_EQ(StrToDoubleDef("0.5", -1), 0.5);
  // The comma has to be rejected even though the current locale uses it as the decimal point;
  // reading just the leading 0 would be wrong as well.
  EXPECT_EQ(StrToDoubleDef("0,5", -1), -1);
  EXPECT_EQ(StrToDoubleDef("1.234,5", -1), -1);
  EXPECT_EQ(StrToDoubleSecu("0.5"), 0.5);
  EXPECT_THROW(StrToDoubleSecu("0,5"), EConvertError);
}

// Most results are ignored on purpose: the test requires that the calls return, since an escaping
// exception fails it. Only the escape round trip and DoubleStrToDouble are checked explicitly.
TEST(Conversions, BadInputNeverBreaksTheTextFunctions) {
  static constexpr char kAlphabet[] = "#&;\\u0123456789<>\"'\r\n\xC3\xA9\xF0\x9F\x98\x80\xFF$eE.-+";
  std::mt19937 rng(7);
  // The texts of 1 << 20 = 1,048,576 equal characters would expose recursion per character or work
  // that grows with the square of the length. The short ones end in the middle of a character or
  // an escape.
  std::vector<std::string> inputs = {std::string(), std::string(1 << 20, '#'), std::string(1 << 20, '\\'),
                                     std::string(1 << 20, '&'), std::string("\xF0\x9F", 2),
                                     std::string("#13", 3), std::string("\\u", 2), std::string(1, '\0')};
  for (int i = 0; i < 300; ++i) {
    std::string s(rng() % 64, '\0');
    // Single bytes are drawn, so multi-byte characters usually arrive broken. The - 1 leaves out
    // the terminating zero of the array.
    for (char& c : s) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    inputs.push_back(s);
  }
  for (const std::string& s : inputs) {
    std::string token = s;
    strToken(token, ';');
    Explode(s, ';', 3);
    Remplace_Str(s, "\xC3\xA9", "x");
    Remplace_AStr(s, "#", "##");
    PosEx_Sha_Pas_2("#", s, 2);
    StripCar(";", s);
    StripCars(";", s);
    IsCarsFind(";", s);
    CsvQuote(s);
    // The round trip must hold even for invalid UTF-8, because bytes that are not listed pass
    // through unchanged. "#" comes first in the list so that literal "#" signs survive.
    EXPECT_EQ(DecodeCar("#;=\r\n", EncodeCar("#;=\r\n", s)), s);
    DecodeCar(s);
    DecodeCar(s, 2, 10);
    EchapHTML(s);
    HTMLAttributDoubleQuotToSimpleQuot(s);
    EchapKML(s);
    EntityToString(s);
    StripHTML(s);
    AccentToEntity(s);
    UTF8Escape(s);
    RemoveAccent(s);
    Utf8ToAnsi(s);
    AnsiToUtf8(s);
    Crc32Str(s);
    double d;
    IsNumeric(s, d);
    SecureStrToInt(s, 0);
    StrToValueZoomed(s, 5, 0);
    // Unreadable text is reported as -1, so no exception is allowed here. Both outputs may share
    // one variable because the value is not looked at.
    EXPECT_NO_THROW(DoubleStrToDouble(s, s, d, d));
  }
}
