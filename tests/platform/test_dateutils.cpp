// Calendar, TDateTime encoding and decoding, the linear millisecond scale, Unix and local time,
// file modification times and the host key state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/lwDateUtils.h"
#include "platform/lwSysUtils.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTZ {
public:
  // Copies the old value into a string before setenv, since the pointer from getenv may not stay
  // valid once the environment changes. The C library reads TZ again at tzset, so each change here
  // is followed by one. TZ belongs to the whole process, not to this thread.
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // A variable that was absent has to be removed again. Setting it to an empty string would
      // not restore the system's default zone.
      unsetenv("TZ");
    }
    tzset();
  }

private:
  // Empty means TZ was not set at all, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

// Goes through the TDateTime double on purpose, then returns whole milliseconds since 1899-12-30,
// so callers can compare and add without rounding.
int64_t msOf(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return DateTimeToMSecs(ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, n, s, ms)));
}

// The fields are uint16_t so that DecodeDateTime can write straight into them, and the defaulted
// comparison covers all seven.
struct Parts {
  uint16_t y, mo, d, h, n, s, ms;
  bool operator==(const Parts&) const = default;
};

Parts partsOf(TDateTime dt) {
  Parts p{};
  DecodeDateTime(dt, p.y, p.mo, p.d, p.h, p.n, p.s, p.ms);
  return p;
}

// Catches EConvertError alone; another exception type escapes and fails the test. The fallback
// text matches no expected message, so a call that doesn't throw shows up as a readable mismatch.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no EConvertError)";
}

TEST(DateCalendar, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  };
  // Century years are leap only when divisible by 400: 1900 and 2100 are not, 2000 and 2400 are.
  for (const Case c : {Case{1900, false}, Case{2000, true}, Case{2023, false}, Case{2024, true},
                       Case{2100, false}, Case{2400, true}, Case{1, false}, Case{4, true}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  }
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2100, 2), 28);
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  // A month outside 1 to 12 gives 0 days and raises nothing.
  EXPECT_EQ(DaysInAMonth(2023, 0), 0);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateCalendar, EncodeDateGivesDaysSince18991230) {
  struct Case {
    int y, m, d;
    double days;
  };
  // Day 0 is 1899-12-30, so 1899-12-31 is day 1 and 1900-01-01 is day 2. Earlier dates count down:
  // 1899-12-29 is -1.
  const Case cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 29, -1},     {1900, 1, 1, 2},       {1970, 1, 1, 25569},
      {2000, 1, 1, 36526},   {2024, 2, 29, 45351},   {2038, 1, 19, 50424},  {2100, 3, 1, 73110},
      {1800, 1, 1, -36522},  {1600, 2, 29, -109512}, {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    uint16_t y, m, d;
    // Decodes the table's number and not the encoder's result, so matching errors in both
    // directions can't cancel out.
    DecodeDate(c.days, y, m, d);
    EXPECT_EQ((Parts{y, m, d, 0, 0, 0, 0}), (Parts{uint16_t(c.y), uint16_t(c.m), uint16_t(c.d), 0, 0, 0, 0}));
  }
}

TEST(DateCalendar, EveryDayFrom1600To2400DecodesBackToItsEncoding) {
  // Grows by one per day independently of the calendar arithmetic, so a wrong leap day or month
  // length breaks the run at the first date after it. Whole numbers of this size are exact in a
  // double.
  double expected = EncodeDate(1600, 1, 1);
  for (int y = 1600; y <= 2400; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInAMonth(y, m); ++d) {
        const double day = EncodeDate(y, m, d);
        ASSERT_EQ(day, expected) << y << "-" << m << "-" << d;
        uint16_t yy, mm, dd;
        DecodeDate(day, yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == d) << y << "-" << m << "-" << d;
        expected += 1;
      }
    }
  }
}

TEST(DateCalendar, InvalidDatesAndTimesRaiseConvertErrors) {
  const int badDates[][3] = {{2023, 2, 29}, {2024, 2, 30}, {2024, 4, 31}, {2024, 13, 1},
                             {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1},
                             {-5, 1, 1},    {2024, -1, 1}};
  for (const auto& b : badDates) {
    // A marker value: a failed TryEncodeDate must leave its output as it was.
    double out = 123;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], out));
    EXPECT_EQ(out, 123);
    EXPECT_EQ(messageOf([&] { EncodeDate(b[0], b[1], b[2]); }), "Invalid argument to date encode")
        << b[0] << "-" << b[1] << "-" << b[2];
  }
  const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
                             {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const auto& b : badTimes) {
    double out = 0;
    EXPECT_FALSE(TryEncodeTime(b[0], b[1], b[2], b[3], out));
    EXPECT_EQ(messageOf([&] { EncodeTime(b[0], b[1], b[2], b[3]); }),
              "Invalid argument to time encode");
  }
  // The last millisecond of the day. The comparison is exact, so the result has to be the same
  // double as this single division.
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateCalendar, ValuesOutsideTheYears1To9999DoNotDecode) {
  // NaN compares false with every bound, so a check written as "below minimum or above maximum"
  // would let it through. Doubles near 2958465 lie about 4.7e-10 apart, so the last literal is
  // already stored as 2958466.
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e10, -1e7, MaxDateTime + 1, MinDateTime - 1,
                        2958465.9999999999 /* rounds into the year 10000 */};
  for (double v : bad) {
    EXPECT_THROW(DateTimeToMSecs(v), EConvertError) << v;
    uint16_t y, m, d;
    EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError) << v;
  }
  EXPECT_EQ(messageOf([] { DateTimeToMSecs(1e10); }), "'1e+10' is not a valid date and time");
  EXPECT_NO_THROW(DateTimeToMSecs(MaxDateTime));
  EXPECT_NO_THROW(DateTimeToMSecs(MinDateTime));
}

// Before 1899-12-30 the fraction is still the time of day counted forward from midnight.
TEST(DateNegativeConvention, FractionIsTheTimeOfDayOnBothSidesOfZero) {
  struct Case {
    double dt;
    Parts parts;
  };
  // The whole part picks the day and the size of the fraction gives the time: -1.25 is day -1
  // (12-29) at 06:00, not a quarter day before it. As a result -0.25 and 0.25 name the same
  // moment.
  const Case cases[] = {
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},  {-1.75, {1899, 12, 29, 18, 0, 0, 0}},
      {-0.25, {1899, 12, 30, 6, 0, 0, 0}},  {0.25, {1899, 12, 30, 6, 0, 0, 0}},
      {-1.0, {1899, 12, 29, 0, 0, 0, 0}},   {-2.5, {1899, 12, 28, 12, 0, 0, 0}},
      {1.5, {1899, 12, 31, 12, 0, 0, 0}},   {-36522.5, {1800, 1, 1, 12, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partsOf(c.dt), c.parts) << c.dt;
  }
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 30), EncodeTime(6, 0, 0, 0)), 0.25);
  EXPECT_EQ(ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(18, 0, 0, 0)), 45351.75);
  // One day back plus six hours gives -64800000. Multiplying -1.25 by the milliseconds of a day
  // would give -108000000, which is the wrong moment.
  EXPECT_EQ(DateTimeToMSecs(-1.25), -86400000 + 6 * 3600000);
  EXPECT_EQ(MSecsToDateTime(-86400000 + 6 * 3600000), -1.25);
}

TEST(DateNegativeConvention, MillisecondScaleIsLinearAcrossZero) {
  // Every 7 minutes from three days before the epoch to three days after it: the scale round
  // trips and decodes in chronological order.
  const int64_t step = 7 * 60000;
  // Lower than any value the loop produces, so the first ordering check passes.
  int64_t previous = INT64_MIN;
  for (int64_t ms = -3 * MSecsPerDay; ms <= 3 * MSecsPerDay; ms += step) {
    const TDateTime dt = MSecsToDateTime(ms);
    ASSERT_EQ(DateTimeToMSecs(dt), ms) << ms;
    const Parts p = partsOf(dt);
    const int64_t back = msOf(p.y, p.mo, p.d, p.h, p.n, p.s, p.ms);
    ASSERT_EQ(back, ms);
    ASSERT_GT(back, previous);
    previous = back;
  }
}

TEST(DateDecode, RoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  const double day = EncodeDate(2020, 1, 1);
  // 1e-10 of a day is about 8.6 microseconds, so this rounds up to midnight and must move the date
  // along with the time. The case at -1.99999999999 does the same below zero: almost 24:00 on
  // 12-29 becomes 12-30.
  EXPECT_EQ(partsOf(day - 1e-10), (Parts{2020, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(partsOf(day + 0.99999999999), (Parts{2020, 1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(partsOf(-1.99999999999), (Parts{1899, 12, 30, 0, 0, 0, 0}));
  // A time built from its parts decodes to the same parts, whatever the double's last bit.
  for (int s = 0; s < 86400; s += 37) {
    // The step of 37 shares no factor with 60 or 1000, so the samples run through every second,
    // minute and millisecond value.
    const int ms = s % 1000;
    const double dt = ComposeDateTime(day, EncodeTime(s / 3600, s / 60 % 60, s % 60, ms));
    const Parts p = partsOf(dt);
    ASSERT_EQ(p, (Parts{2020, 1, 1, uint16_t(s / 3600), uint16_t(s / 60 % 60), uint16_t(s % 60),
                        uint16_t(ms)}));
  }
}

TEST(DateUnix, UniversalTimeRoundTripsBeyond2038) {
  struct Case {
    Parts parts;
    int64_t unixSeconds;
  };
  // 2147483648 is one more than a signed 32-bit second count can hold. The negative rows lie
  // before 1970, the one for 1800 also before day 0.
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0, 0}, 0},
      {{2038, 1, 19, 3, 14, 8, 0}, 2147483648LL},
      {{2100, 3, 1, 0, 0, 0, 0}, 4107542400LL},
      {{2024, 2, 29, 13, 45, 30, 0}, 1709214330LL},
      {{1899, 12, 30, 0, 0, 0, 0}, -2209161600LL},
      {{1800, 1, 1, 0, 0, 0, 0}, -5364662400LL},
      {{9999, 12, 31, 23, 59, 59, 0}, 253402300799LL},
  };
  for (const Case& c : cases) {
    const auto& p = c.parts;
    const double dt = MSecsToDateTime(msOf(p.y, p.mo, p.d, p.h, p.n, p.s));
    EXPECT_EQ(DateTimeToUnixMSecs(dt), c.unixSeconds * 1000) << c.unixSeconds;
    EXPECT_EQ(UnixMSecsToDateTime(c.unixSeconds * 1000), dt) << c.unixSeconds;
    // In 1800 a later time of day is a more negative double, yet one millisecond more must still
    // decode as 1.
    EXPECT_EQ(partsOf(UnixMSecsToDateTime(c.unixSeconds * 1000 + 1)).ms, 1);
  }
}

TEST(DateLocalTime, FixedZoneAndDaylightSavingRulesAfter2038) {
  {
    // POSIX zone strings count the offset westward as positive, so -02 means UTC+2.
    ScopedTZ tz("XXX-02");  // two hours east of UTC
    EXPECT_EQ(UnixMSecsToLocalDateTime(0), UnixDateDelta + 2.0 / 24);
    EXPECT_EQ(LocalDateTimeToUnixMSecs(UnixDateDelta + 2.0 / 24), 0);
    const double now = Now();
    const double utc = NowUTC();
    // Read a moment apart: the offset is two hours give or take that moment.
    EXPECT_NEAR((now - utc) * 24, 2.0, 0.01);
  }
  {
    // Central European rules: +1 in winter, +2 from the last Sunday of March to the last Sunday
    // of October.
    ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
      int y, mo, d, utcHour, localHour;
    };
    // Only the hour is compared; in the 2500 row 23:00 UTC becomes 01:00 on the next local day.
    const Case cases[] = {{2024, 1, 15, 12, 13}, {2024, 7, 1, 12, 14}, {2100, 1, 15, 12, 13},
                          {2100, 7, 1, 12, 14},  {2500, 8, 1, 23, 1},  {1980, 7, 1, 12, 14}};
    for (const Case& c : cases) {
      const int64_t unixMs = DateTimeToUnixMSecs(MSecsToDateTime(msOf(c.y, c.mo, c.d, c.utcHour)));
      const Parts local = partsOf(UnixMSecsToLocalDateTime(unixMs));
      EXPECT_EQ(local.h, c.localHour) << c.y << "-" << c.mo;
      // The extra 5 ms show that the local conversion keeps milliseconds both ways.
      EXPECT_EQ(LocalDateTimeToUnixMSecs(UnixMSecsToLocalDateTime(unixMs + 5)), unixMs + 5);
    }
  }
}

TEST(DateFiles, ModificationTimesRoundTripInUniversalAndLocalTime) {
  test::TempDir dir;
  const std::string f = dir.file("a.txt");
  std::ofstream(f) << "x";
  const double when = MSecsToDateTime(msOf(2100, 3, 1, 12, 34, 56, 789));
  ASSERT_TRUE(FileSetDateTimeUTC(f, when));
  double got = 0;
  ASSERT_TRUE(FileAgeUTC(f, got));
  EXPECT_EQ(DateTimeToMSecs(got), DateTimeToMSecs(when));
  int64_t unixMs = 0;
  ASSERT_TRUE(FileAgeUnixMSecs(f, unixMs));
  EXPECT_EQ(unixMs, DateTimeToUnixMSecs(when));

  // Declared halfway down because the checks above don't depend on the zone; it stays in force
  // until the test ends.
  ScopedTZ tz("XXX-03");
  ASSERT_TRUE(FileAge(f, got));
  EXPECT_EQ(DateTimeToMSecs(got), DateTimeToMSecs(when) + 3 * 3600000);
  // 08:00 at UTC+3 is 05:00 UTC, and the year makes the stored Unix time negative.
  const double before1970 = MSecsToDateTime(msOf(1950, 6, 1, 8));
  ASSERT_TRUE(FileSetDateTime(f, before1970));
  ASSERT_TRUE(FileAge(f, got));
  EXPECT_EQ(DateTimeToMSecs(got), DateTimeToMSecs(before1970));
  ASSERT_TRUE(FileAgeUTC(f, got));
  EXPECT_EQ(partsOf(got).h, 5);

  const std::string missing = dir.file("missing.txt");
  // Another marker: none of the failing reads below may overwrite it.
  got = 42;
  EXPECT_FALSE(FileAge(missing, got));
  EXPECT_FALSE(FileAgeUTC(missing, got));
  EXPECT_FALSE(FileSetDateTimeUTC(missing, when));
  EXPECT_FALSE(FileAge("", got));
  EXPECT_EQ(got, 42);
  EXPECT_FALSE(FileSetDateTimeUTC(f, NAN));
}

TEST(DateKeyState, HookAnswersAndNoHookMeansNoKeyDown) {
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  // -32768 is the 16-bit value with just the top bit set, which is how GetAsyncKeyState reports a
  // key that is down.
  SetAsyncKeyStateHook([](int32_t vk) { return vk == VK_SHIFT ? int16_t(-32768) : int16_t(0); });
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), -32768);
  EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
  SetAsyncKeyStateHook(nullptr);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
}

}  // namespace
}  // namespace orvane
