// Date, time and file helpers of ulwMapUtil: ticks and waits on a clock driven by the test,
// date-time arithmetic, ISO 8601 texts, Unix time, file ages, geodata format detection and the
// file-name and folder helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwClock.h"
#include "platform/lwDateUtils.h"
#include "platform/lwStringList.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

double dt(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, n, s, ms));
}

// The fallback text matches no expected message, so a call that raises nothing shows up as a
// readable mismatch. Exceptions of other types are not caught here and reach the test framework.
std::string convertMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no EConvertError)";
}

// Sets or clears an environment variable for the lifetime of the object (TZ is re-read).
class ScopedTimeZoneEnv {
public:
  // A null value removes the variable for the scope, which differs from setting it to an empty
  // text.
  ScopedTimeZoneEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied into a string at once, because the setenv below may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    // localtime_r need not look at TZ again by itself, so the C library is told here, and once
    // more after the old value is restored.
    tzset();
  }
  ~ScopedTimeZoneEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    tzset();
  }

private:
  std::string name_;
  // Empty when the variable did not exist before, in which case the destructor unsets it instead
  // of leaving an empty text behind.
  std::optional<std::string> old_;
};

// ---- Ticks and keys ----------------------------------------------------------------------------

// A clock that moves StepMs forward each time the test's thread reads it; other threads see it
// without moving it.
class TSteppingClock : public TClock {
public:
  // The thread that builds the clock becomes the one whose readings move it, so it has to be built
  // on the test's own thread.
  TSteppingClock(int64_t startMs, int64_t stepMs)
      : us_(startMs * 1000), stepUs_(stepMs * 1000), owner_(std::this_thread::get_id()) {}
  int64_t NowUs() const override {
    if (std::this_thread::get_id() != owner_) return us_.load();
    // fetch_add returns the value before the step, so the first reading is exactly startMs and the
    // second is startMs + stepMs.
    return us_.fetch_add(stepUs_);
  }

private:
  // Mutable because the const NowUs moves it, and atomic because other threads may read it at the
  // same moment.
  mutable std::atomic<int64_t> us_;
  int64_t stepUs_;
  std::thread::id owner_;
};

class TickTest : public ::testing::Test {
protected:
  // The clock set by SetClock is global, so it is put back after each test to keep a test clock
  // out of the tests that follow.
  void TearDown() override { ResetClock(); }
};

TEST_F(TickTest, GetTickCountFromCountsOneLessAcrossTheWrap) {
  struct Case {
    int64_t nowMs;
    uint32_t start;
    uint32_t expected;
  };
  // Tick counts are 32 bits wide: at wrap + 0x10 milliseconds the counter reads 0x10 again.
  const int64_t wrap = int64_t{1} << 32;
  // From 0xFFFFFF00 to wrap + 0x10 the true distance is 0x110, and 0x10F is expected. From
  // 0xFFFFFFFF to wrap it is 1, and 0 is expected. The last case ends one tick before the wrap, so
  // its 0x0F is not shortened.
  const Case cases[] = {
      {1500, 1000, 500},
      {1000, 1000, 0},
      {wrap + 0x10, 0xFFFFFF00u, 0x110 - 1},  // wrapped: the small elapsed time minus 1
      {wrap, 0xFFFFFFFFu, 0},
      {wrap - 1, 0xFFFFFFF0u, 0x0F},
  };
  for (const Case& c : cases) {
    SetClock(std::make_shared<TManualClock>(c.nowMs));
    EXPECT_EQ(GetTickCountFrom(c.start), c.expected) << c.nowMs << " " << c.start;
  }
}

TEST_F(TickTest, WaitForReturnsTheFirstElapsedTimeThatReachesTheWait) {
  // The clock advances only when it is read, so the result also fixes how many readings WaitFor
  // makes: one more reading per round would give another total.
  SetClock(std::make_shared<TSteppingClock>(1000, 7));
  EXPECT_EQ(WaitFor(20), 21u);  // reads 1000 (start), 1007, 1014, 1021
  SetClock(std::make_shared<TSteppingClock>(1000, 7));
  EXPECT_EQ(WaitFor(0), 7u);  // one more reading after the start
  // Across the wrap each reading is one short: 7, 13, 20.
  SetClock(std::make_shared<TSteppingClock>((int64_t{1} << 32) - 10, 7));
  // The readings are wrap - 3, wrap + 4 and wrap + 11, truly 7, 14 and 21 after the start. The
  // last two lie past the wrap and lose one, and a count equal to the wait is enough to end it.
  EXPECT_EQ(WaitFor(20), 20u);
}

class KeyTest : public ::testing::Test {
protected:
  // The hook is global as well. Clearing it lets the next test start from the state where no key
  // is down.
  void TearDown() override { SetAsyncKeyStateHook(nullptr); }
  // The default state, -32768, has only the top bit of the 16-bit value set, which marks a key
  // that is held down.
  void press(std::set<int32_t> keys, int16_t state = int16_t(-32768)) {
    // Keys and state are captured by value, because the hook is called after press has returned
    // and its parameters are gone.
    SetAsyncKeyStateHook([keys, state](int32_t vk) { return keys.count(vk) ? state : int16_t(0); });
  }
};

TEST_F(KeyTest, ModifiersAnswerForTheirRightHandKey) {
  EXPECT_FALSE(KeyIsDown(VK_SHIFT));  // no host: nothing is down
  struct Case {
    std::set<int32_t> down;
    int32_t asked;
    bool expected;
  };
  // Where LW_VCL is 0, the right-hand key also answers for its general modifier; where it is 1,
  // only the general code itself does. The left-hand Shift does not answer for VK_SHIFT in either
  // build.
  const Case cases[] = {
      {{VK_SHIFT}, VK_SHIFT, true},          {{VK_RSHIFT}, VK_SHIFT, !LW_VCL},
      {{VK_RCONTROL}, VK_CONTROL, !LW_VCL},  {{VK_RMENU}, VK_MENU, !LW_VCL},
      {{VK_RCONTROL}, VK_SHIFT, false},      {{VK_LSHIFT}, VK_SHIFT, false},
      {{VK_RSHIFT}, VK_RSHIFT, true},        {{0x41}, 0x41, true},
      {{}, 0x41, false},
  };
  for (const Case& c : cases) {
    press(c.down);
    EXPECT_EQ(KeyIsDown(c.asked), c.expected) << c.asked;
  }
  press({VK_SHIFT}, 0x0001);  // only the low byte (toggled, not down)
  EXPECT_FALSE(KeyIsDown(VK_SHIFT));
  // A set bit anywhere in the high byte counts as down, not just the top bit.
  press({VK_SHIFT}, 0x0100);
  EXPECT_TRUE(KeyIsDown(VK_SHIFT));
}

// ---- Date-time arithmetic ------------------------------------------------------------------------

TEST(DateArithmetic, MillisecondsMinutesAndHoursAcrossCalendarEdges) {
  struct Case {
    const char* what;
    double from;
    double result;
    double expected;
  };
  // The cases around 1899-12-30 rule out plain addition on the double. Taking an hour from 0:30
  // that day would give 0.0208 - 0.0417 = -0.0208, which reads as 0:30 again; the right value for
  // 23:30 the day before is about -1.979. The year case adds 366 * 24 hours because 2024 is a leap
  // year.
  const Case cases[] = {
      {"leap day reached", dt(2024, 2, 28, 23, 30), incMinute(dt(2024, 2, 28, 23, 30), 60),
       dt(2024, 2, 29, 0, 30)},
      {"no leap day in 2023", dt(2023, 2, 28, 23, 30), incMinute(dt(2023, 2, 28, 23, 30), 60),
       dt(2023, 3, 1, 0, 30)},
      {"no leap day in 2100", dt(2100, 2, 28, 23), incHour(dt(2100, 2, 28, 23), 1),
       dt(2100, 3, 1)},
      {"year end", dt(2023, 12, 31, 23, 59, 59, 999),
       incMilliseconde(dt(2023, 12, 31, 23, 59, 59, 999), 1), dt(2024, 1, 1)},
      {"back to the leap day", dt(2024, 3, 1), decMilliseconde(dt(2024, 3, 1), 1),
       dt(2024, 2, 29, 23, 59, 59, 999)},
      {"month end backwards", dt(2024, 5, 1, 0, 10), decMinute(dt(2024, 5, 1, 0, 10), 20),
       dt(2024, 4, 30, 23, 50)},
      {"a year of hours", dt(2024, 1, 1), incHour(dt(2024, 1, 1), 366 * 24), dt(2025, 1, 1)},
      {"negative hours", dt(2024, 1, 1, 5), incHour(dt(2024, 1, 1, 5), -6),
       dt(2023, 12, 31, 23)},
      {"beyond 2038", dt(2038, 1, 19, 3, 14, 7), incMilliseconde(dt(2038, 1, 19, 3, 14, 7), 1000),
       dt(2038, 1, 19, 3, 14, 8)},
      {"before 1899-12-30", dt(1899, 12, 29, 6), incHour(dt(1899, 12, 29, 6), 1),
       dt(1899, 12, 29, 7)},
      {"across 1899-12-30", dt(1899, 12, 29, 23, 30), incMinute(dt(1899, 12, 29, 23, 30), 60),
       dt(1899, 12, 30, 0, 30)},
      {"back across 1899-12-30", dt(1899, 12, 30, 0, 30), decHour(dt(1899, 12, 30, 0, 30), 1),
       dt(1899, 12, 29, 23, 30)},
      {"1800", dt(1800, 2, 28, 12), decHour(dt(1800, 3, 1, 12), 24), dt(1800, 2, 28, 12)},
  };
  for (const Case& c : cases) {
    // Compared in whole milliseconds, so a difference in the last bits of the double does not fail
    // a case. The text comparison below then checks that the value also splits into the same
    // calendar fields.
    EXPECT_EQ(DateTimeToMSecs(c.result), DateTimeToMSecs(c.expected)) << c.what;
    EXPECT_EQ(ISO8601DateTimeToStr(c.result), ISO8601DateTimeToStr(c.expected)) << c.what;
  }
  // Values from both sides of the scale are the exact doubles of their date-times.
  EXPECT_EQ(incHour(dt(1899, 12, 29, 6), 1), -(1 + 7.0 / 24));
  // Thirty hours are 1.25 days, which is 1899-12-31 06:00.
  EXPECT_EQ(incHour(0.0, 30), 1.25);
}

TEST(DateArithmetic, InvalidDatesAndOverflowsRaise) {
  // Two kinds of failure are kept apart: a date that is not a number or lies outside the calendar
  // raises EConvertError, while an amount too large for 64-bit milliseconds raises EIntOverflow.
  EXPECT_THROW(incMilliseconde(NAN, 1), EConvertError);
  EXPECT_THROW(incHour(1e12, 1), EConvertError);
  EXPECT_THROW(incMilliseconde(dt(2024, 1, 1), INT64_MAX), EIntOverflow);
  // INT64_MIN has no positive counterpart in 64 bits, so decrementing cannot simply negate the
  // amount and add it.
  EXPECT_THROW(decMilliseconde(dt(2024, 1, 1), INT64_MIN), EIntOverflow);
  // The amount itself fits in 64 bits; it overflows once hours are turned into milliseconds, a
  // factor of 3,600,000. The minutes below do the same with 60,000.
  EXPECT_THROW(incHour(dt(2024, 1, 1), INT64_MAX / 1000), EIntOverflow);
  EXPECT_THROW(decMinute(dt(2024, 1, 1), INT64_MIN / 10), EIntOverflow);
}

TEST(DateArithmetic, SetHourMinuteSecondeKeepsNegativeArguments) {
  // The half second is there to show that milliseconds are dropped in each case, even when all
  // three arguments are negative and the rest of the time is kept.
  const double d = dt(2024, 2, 29, 13, 45, 30, 500);
  struct Case {
    int h, m, s;
    double expected;
  };
  const Case cases[] = {
      {8, -1, -1, dt(2024, 2, 29, 8, 45, 30)},  {-1, -1, -1, dt(2024, 2, 29, 13, 45, 30)},
      {0, 0, 0, dt(2024, 2, 29)},               {-1, 0, -1, dt(2024, 2, 29, 13, 0, 30)},
      {23, 59, 59, dt(2024, 2, 29, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetHourMinuteSeconde(d, c.h, c.m, c.s), c.expected) << c.h << " " << c.m << " " << c.s;
  }
  // The start value is -1.25. On this side of the scale noon is half a day further from zero, so
  // the result is -1.5 and the day stays 1899-12-29.
  EXPECT_EQ(SetHourMinuteSeconde(dt(1899, 12, 29, 6), 12, 0, -1), -1.5);
  EXPECT_EQ(convertMessage([&] { SetHourMinuteSeconde(d, 24, 0, 0); }),
            "Invalid argument to time encode");
  EXPECT_THROW(SetHourMinuteSeconde(d, 0, 60, 0), EConvertError);
}

TEST(DateUnixTime, SecondsRoundTripBefore1970AndAfter2038) {
  struct Case {
    double d;
    int64_t seconds;
  };
  // The pair in January 2038 straddles the largest signed 32-bit number, so a result held in 32
  // bits would fail. 1899-12-30 lies 25569 days before 1970, and 25569 * 86400 gives 2209161600.
  const Case cases[] = {
      {dt(1970, 1, 1), 0},
      {dt(1969, 12, 31, 23, 59, 59), -1},
      {dt(2038, 1, 19, 3, 14, 7), 2147483647LL},
      {dt(2038, 1, 19, 3, 14, 8), 2147483648LL},
      {dt(2100, 3, 1), 4107542400LL},
      {dt(2024, 2, 29, 13, 45, 30), 1709214330LL},
      {dt(1899, 12, 30), -2209161600LL},
      {dt(1800, 1, 1, 12), -5364619200LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToUnix(c.d), c.seconds);
    EXPECT_EQ(UnixToDateTime(c.seconds), c.d) << c.seconds;
  }
  // Fractions of a second are dropped toward zero.
  EXPECT_EQ(DateTimeToUnix(dt(1970, 1, 1, 0, 0, 0, 999)), 0);
  // This moment is half a second before 1970, or -0.5 s. Dropping the fraction toward zero gives
  // 0, where rounding down would give -1.
  EXPECT_EQ(DateTimeToUnix(dt(1969, 12, 31, 23, 59, 59, 500)), 0);
  EXPECT_EQ(DateTimeToUnix(dt(2100, 3, 1, 0, 0, 1, 999)), 4107542401LL);
}

// Times of whole seconds stored as doubles sit a hair below or above their second; every one of
// them must still give its own second back.
TEST(DateUnixTime, EverySecondOfADayKeepsItsValue) {
  // The two days are about 43831 and 73110 on the scale. They lie on either side of 65536, above
  // which neighbouring doubles are twice as far apart, so rounding is tried at two precisions.
  for (const double day : {dt(2020, 1, 1), dt(2100, 3, 1)}) {
    const int64_t base = DateTimeToUnix(day);
    for (int s = 0; s < 86400; ++s) {
      // The second of the day is split into clock fields, for example 3661 into 1:01:01.
      const double d = ComposeDateTime(day, EncodeTime(s / 3600, s / 60 % 60, s % 60, 0));
      // ASSERT stops at the first bad second; EXPECT could print a message for each of the 86400.
      ASSERT_EQ(DateTimeToUnix(d), base + s) << s;
      ASSERT_EQ(DateTimeToUnix(UnixToDateTime(base + s)), base + s) << s;
    }
  }
}

TEST(DateMinutes, SortableMinuteCount) {
  // The expected number equals (2024 * 365 + 2 * 31 + 29) * 1440 + 13 * 60 + 45. It is a key for
  // ordering and not a true count of elapsed minutes.
  EXPECT_EQ(DateTimeToMinutes(dt(2024, 2, 29, 13, 45)), 1063946265);
  EXPECT_EQ(DateTimeToMinutes(dt(2024, 2, 29, 13, 46)) - DateTimeToMinutes(dt(2024, 2, 29, 13, 45)),
            1);
  // Seconds and milliseconds are cut off, not rounded up to 13:46.
  EXPECT_EQ(DateTimeToMinutes(dt(2024, 2, 29, 13, 45, 59, 999)), 1063946265);
  EXPECT_LT(DateTimeToMinutes(dt(2024, 1, 31, 23, 59)), DateTimeToMinutes(dt(2024, 2, 1)));
  // The result has to fit a signed 32-bit number. By the sum above, 4086 * 365 * 1440 is
  // 2147601600, which already exceeds the limit of 2147483647, while the start of 4085 still fits.
  EXPECT_NO_THROW(DateTimeToMinutes(dt(4085, 1, 1)));
  // Caught by hand instead of with EXPECT_THROW because the message text is checked too.
  try {
    DateTimeToMinutes(dt(4086, 1, 1));
    ADD_FAILURE() << "no overflow error";
  } catch (const EIntOverflow& e) {
    EXPECT_STREQ(e.what(), "Integer overflow");
  }
}

TEST(DateText, SecondeToTimeStr) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Units that are zero are left out and each one written ends in a space: 90061 is 86400 + 3600 +
  // 60 + 1, so all four appear. Zero and negative amounts give an empty text.
  const Case cases[] = {{90061, "1j 1h 1mn 1s "}, {60, "1mn "},    {0, ""},         {-5, ""},
                        {59, "59s "},             {3600, "1h "},   {86400, "1j "},
                        {3 * 86400 + 5, "3j 5s "}, {7322, "2h 2mn 2s "}};
  for (const Case& c : cases) EXPECT_EQ(SecondeToTimeStr(c.seconds), c.text) << c.seconds;
}

// ---- ISO 8601 ----------------------------------------------------------------------------------

TEST(DateISO8601, Writers) {
  struct Case {
    double d;
    const char* full;
    const char* hhnn;
  };
  // The milliseconds are written as 000 whatever their value, and 30.999 seconds stay 30. The
  // second form also sets the seconds to 00. In the last case the time is about 9 microseconds
  // short of midnight, so rounding to the millisecond carries it into the next day.
  const Case cases[] = {
      {dt(2020, 1, 2, 12), "2020-01-02T12:00:00.000Z", "2020-01-02T12:00:00.000Z"},
      {dt(2024, 2, 29), "2024-02-29T00:00:00.000Z", "2024-02-29T00:00:00.000Z"},
      {dt(2024, 2, 29, 13, 45, 30, 999), "2024-02-29T13:45:30.000Z", "2024-02-29T13:45:00.000Z"},
      {0, "1899-12-30T00:00:00.000Z", "1899-12-30T00:00:00.000Z"},
      {-1.25, "1899-12-29T06:00:00.000Z", "1899-12-29T06:00:00.000Z"},
      {dt(2100, 3, 1, 23, 59, 59), "2100-03-01T23:59:59.000Z", "2100-03-01T23:59:00.000Z"},
      {dt(1, 1, 1, 1, 2, 3), "0001-01-01T01:02:03.000Z", "0001-01-01T01:02:00.000Z"},
      {MaxDateTime, "9999-12-31T23:59:59.000Z", "9999-12-31T23:59:00.000Z"},
      // Rounded to the millisecond before it is split: the next day, never a 24th hour.
      {dt(2020, 1, 1) + 0.9999999999, "2020-01-02T00:00:00.000Z", "2020-01-02T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ISO8601DateTimeToStr(c.d), c.full);
    EXPECT_EQ(ISO8601DateHHNNToStr(c.d), c.hhnn);
    // The date and time writers have to agree with the full text: characters 0 to 9 are the date
    // and 11 to 18 the time. Without an offset the time carries no zone.
    EXPECT_EQ(ISO8601DateToStr(c.d), std::string(c.full).substr(0, 10));
    EXPECT_EQ(ISO8601TimeToStr(c.d), std::string(c.full).substr(11, 8));
  }
  EXPECT_THROW(ISO8601DateTimeToStr(NAN), EConvertError);
  EXPECT_THROW(ISO8601DateToStr(1e9), EConvertError);
}

TEST(DateISO8601, Zones) {
  struct Case {
    int32_t offset;
    const char* zone;
  };
  // Offsets are in minutes. The sign is written once for the whole zone, so -90 is -01:30, and the
  // hours grow past two digits when needed, as in 6000 = 100 * 60.
  const Case cases[] = {{0, "Z"},         {-90, "-01:30"}, {120, "+02:00"},  {5, "+00:05"},
                        {-720, "-12:00"}, {345, "+05:45"}, {6000, "+100:00"}};
  const double noon = dt(2020, 1, 2, 12);
  for (const Case& c : cases) {
    // The clock time stays 12:00 for every offset: the zone is appended as a label and the value
    // is not converted.
    EXPECT_EQ(ISO8601DateTimeToStr(noon, c.offset), std::string("2020-01-02T12:00:00.000") + c.zone);
    EXPECT_EQ(ISO8601TimeToStr(noon, c.offset), std::string("12:00:00") + c.zone);
  }
  // The magnitude, 2147483648, does not fit in a signed 32-bit number, so it cannot be had by
  // negating the offset. It is 35791394 * 60 + 8.
  EXPECT_EQ(ISO8601TimeToStr(noon, INT32_MIN), "12:00:00-35791394:08");
}

TEST(DateISO8601, Readers) {
  struct Case {
    const char* text;
    double expected;
  };
  // The layout decides what is read. A time after a date counts only behind a T and with hours,
  // minutes and seconds all present; otherwise the date stands alone. Fractions and zones are
  // ignored, so +02:00 shifts nothing. Text that fits neither layout gives 0 and raises no error.
  const Case cases[] = {
      {"2020-01-02", dt(2020, 1, 2)},
      {"2020-01-02T12:34:56", dt(2020, 1, 2, 12, 34, 56)},
      {"2020-01-02T12:34:56.789Z", dt(2020, 1, 2, 12, 34, 56)},
      {"2020-01-02T12:34:56+02:00", dt(2020, 1, 2, 12, 34, 56)},
      {"2024-02-29T00:00:00Z", dt(2024, 2, 29)},
      {"2100-03-01T01:02:03Z", dt(2100, 3, 1, 1, 2, 3)},
      {"1899-12-30T00:00:00Z", 0},
      {"1899-12-29T06:00:00Z", -1.25},  // the time of day of a day before 1899-12-30
      {"1800-01-01T18:00:00", -36522.75},
      {"0000-00-00T12:00:00", 0.5},
      {"0000-00-00", 0},
      {"2020-01-02X12:34:56", dt(2020, 1, 2)},
      {"2020-01-02T", dt(2020, 1, 2)},
      {"2020-01-02T12:34", dt(2020, 1, 2)},
      {"2020-01-02 12:34:56", dt(2020, 1, 2)},
      {"12:34:56", dt(1899, 12, 30, 12, 34, 56)},
      {"12:34:56.5+01:00", dt(1899, 12, 30, 12, 34, 56)},
      {"12:34-56", dt(1899, 12, 30, 12, 34, 56)},
      {"ab:cd:ef", 0},
      {"12:34", 0},
      {"1234:5678", 0},
      {"", 0},
      {"not a date at all", 0},
      {"é2:34:56", dt(1899, 12, 30, 0, 34, 56)},  // positions count characters, not bytes
      {"+1:+2:+3", dt(1899, 12, 30, 1, 2, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ISO8601StrToDateTime(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(ISO8601StrToTime("12:34:56"), dt(1899, 12, 30, 12, 34, 56));
  EXPECT_EQ(ISO8601StrToTime("2020-01-02"), 0);
  // Eight characters like a time, but the colons are not in the third and sixth places, so it is
  // not taken as one.
  EXPECT_EQ(ISO8601StrToTime("1:2:3:45"), 0);
}

TEST(DateISO8601, DigitsThatMakeNoDateOrTimeRaise) {
  struct Case {
    const char* text;
    const char* message;
  };
  // These texts have the right layout but impossible fields, so they raise where shapeless text
  // gives 0. A month of xx fails as well, and a year of 0000 is refused here although the all-zero
  // date of the reader test is accepted.
  const Case cases[] = {
      {"2020-13-01", "Invalid argument to date encode"},
      {"2023-02-29", "Invalid argument to date encode"},
      {"2020-00-10", "Invalid argument to date encode"},
      {"2020-xx-02", "Invalid argument to date encode"},
      {"0000-01-01", "Invalid argument to date encode"},
      {"2020-01-01T25:00:00", "Invalid argument to time encode"},
      {"2020-01-01T12:60:00", "Invalid argument to time encode"},
      {"2020-01-01T12:00:60Z", "Invalid argument to time encode"},
      {"-1:00:00", "Invalid argument to time encode"},
      {"24:00:00", "Invalid argument to time encode"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertMessage([&] { ISO8601StrToDateTime(c.text); }), c.message) << c.text;
  }
}

TEST(DateISO8601, WrittenTextsReadBack) {
  const double values[] = {dt(2020, 1, 2, 12),       dt(2024, 2, 29),           0,
                           -1.25,                    dt(1899, 12, 29, 23, 59, 59),
                           dt(2100, 3, 1, 1, 2, 3),  dt(2038, 1, 19, 3, 14, 8), dt(1, 1, 1),
                           dt(9999, 12, 31, 23, 59, 59)};
  for (const double v : values) {
    EXPECT_EQ(ISO8601StrToDateTime(ISO8601DateTimeToStr(v)), v) << v;
    // An offset of -90 still reads back as the same value, because the writer does not shift the
    // clock and the reader ignores the zone.
    EXPECT_EQ(ISO8601StrToDateTime(ISO8601DateTimeToStr(v, -90)), v) << v;
    // The day is the whole part taken toward zero: -1.25 belongs to -1, 1899-12-29. Rounding down
    // would give -2, a day too early.
    EXPECT_EQ(ISO8601StrToDateTime(ISO8601DateToStr(v)), std::trunc(v)) << v;
  }
}

// ---- Recent dates and files ----------------------------------------------------------------------

TEST(DateRecent, IsRecentDate) {
  // IsRecentDate compares with the present moment, slightly later than this one. The hour of
  // margin on each side of the 36-hour limit hides that delay.
  const double now = Now();
  EXPECT_TRUE(IsRecentDate(decHour(now, 35), 1.5));
  EXPECT_FALSE(IsRecentDate(decHour(now, 37), 1.5));
  // A date in the future counts as recent under any positive limit, however small.
  EXPECT_TRUE(IsRecentDate(incHour(now, 1), 0.01));
  // A limit of zero, below zero or NaN accepts nothing, not even a date 100 hours ahead. The file
  // functions tested below treat zero and negative limits differently.
  for (const double days : {0.0, -1.0, double(NAN)}) {
    EXPECT_FALSE(IsRecentDate(incHour(now, 100), days)) << days;
  }
  // Fractions of a day are rounded to minutes, halves to even: 2.5 minutes count as 2,
  // 3.5 minutes as 4.
  EXPECT_FALSE(IsRecentDate(decMilliseconde(now, 150000), 5.0 / 2880));
  EXPECT_TRUE(IsRecentDate(decMilliseconde(now, 150000), 7.0 / 2880));
  // Huge limits and dates far outside the calendar have to give an answer without an exception or
  // an overflow.
  EXPECT_TRUE(IsRecentDate(decHour(now, 1), 1e300));
  EXPECT_FALSE(IsRecentDate(NAN, 1));
  EXPECT_TRUE(IsRecentDate(1e12, 1));
  EXPECT_FALSE(IsRecentDate(-1e12, 1));
}

class RecentFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    file_ = dir_.file("tile.png");
    std::ofstream(file_) << "png";
  }
  // Sets the modification time to now minus AgeMs (negative: in the future).
  void setAge(int64_t ageMs) {
    // The age is turned into a UTC time, so it does not depend on the time zone in force. A
    // failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(FileSetDateTimeUTC(file_, UnixMSecsToDateTime(UnixNowMSecs() - ageMs)));
  }
  test::TempDir dir_;
  std::string file_;
};

TEST_F(RecentFileTest, MissingFilesAndLimitsOfZeroOrLess) {
  // Starts as true so that the check below proves the call writes false for a missing file.
  bool exists = true;
  const std::string missing = dir_.file("missing.png");
  EXPECT_FALSE(IsRecentFile(missing, -1, exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(IsRecentFile(missing, 0));
  EXPECT_FALSE(IsRecentMinutesFile(missing, 0));
  EXPECT_FALSE(IsRecentFile("", 0));
  // A folder is not a file.
  EXPECT_FALSE(IsRecentFile(dir_.path().string(), 0));

  // The file is 400 days old, so only the meaning of the limit can make it recent: zero or less
  // accepts any age, provided the file exists.
  setAge(int64_t{400} * 86400000);
  EXPECT_TRUE(IsRecentFile(file_, 0, exists));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(IsRecentFile(file_, -3));
  EXPECT_TRUE(IsRecentMinutesFile(file_, 0));
  EXPECT_TRUE(IsRecentMinutesFile(file_, -5));
  // Reset so that the next call has to set it: a file that is too old still reports that it
  // exists.
  exists = false;
  EXPECT_FALSE(IsRecentFile(file_, 1, exists));
  EXPECT_TRUE(exists);
}

TEST_F(RecentFileTest, AgeAgainstTheLimit) {
  const int64_t hour = 3600000;
  struct Case {
    int64_t ageMs;
    double days;
    bool recent;
  };
  // Limits of 1.5 and 2 days are tried an hour to either side. A negative age puts the file in the
  // future, which is recent, and the last case gives a modification time before 1970, a negative
  // Unix time.
  const Case cases[] = {
      {35 * hour, 1.5, true},          {37 * hour, 1.5, false},
      {47 * hour, 2, true},            {49 * hour, 2, false},
      {150000, 5.0 / 2880, false},     {150000, 7.0 / 2880, true},  // 2.5 -> 2 and 3.5 -> 4 min
      {-24 * hour, 0.001, true},       {400 * 24 * hour, 1e300, true},
      {int64_t{100} * 365 * 24 * hour, 1, false},
  };
  for (const Case& c : cases) {
    setAge(c.ageMs);
    EXPECT_EQ(IsRecentFile(file_, c.days), c.recent) << c.ageMs << " " << c.days;
  }
  setAge(30 * 60000);
  EXPECT_FALSE(IsRecentMinutesFile(file_, 20));
  EXPECT_TRUE(IsRecentMinutesFile(file_, 40));
  // A NaN limit is not treated like zero: it accepts no file.
  EXPECT_FALSE(IsRecentFile(file_, NAN));
  ASSERT_TRUE(FileSetDateTimeUTC(file_, dt(2100, 3, 1)));
  EXPECT_TRUE(IsRecentFile(file_, 1));
  EXPECT_TRUE(IsRecentMinutesFile(file_, 1));
}

// "n/hh:mm:ss" of a Unix time: zero-based day of the year (leap day counted) and the time of
// day, as a POSIX TZ rule writes a switch.
std::string tzRuleAt(time_t t) {
  tm u{};
  // The fields are taken in UTC, so the rule text does not depend on the TZ in force when it is
  // built.
  gmtime_r(&t, &u);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%02d:%02d:%02d", u.tm_yday, u.tm_hour, u.tm_min, u.tm_sec);
  return buf;
}

// Answers for the zone in force at the call, so it is only meaningful while the test's
// ScopedTimeZoneEnv is alive.
int isDstAt(time_t t) {
  tm l{};
  localtime_r(&t, &l);
  return l.tm_isdst;
}

// A file written 90 minutes ago, with daylight saving time switched on or off 60 minutes ago
// (a zone built for the test: UTC in standard time, UTC+1 in daylight saving time). Its local
// clock time is 150 minutes (DST started) or 30 minutes (DST ended) before the local Now, but
// its age is 90 minutes.
TEST_F(RecentFileTest, DaylightSavingSwitchDoesNotChangeTheAge) {
  const time_t nowSec = static_cast<time_t>(UnixNowMSecs() / 1000);
  // The switch is placed between the time of the file, 90 minutes ago, and now, so the two have
  // different UTC offsets.
  const time_t switchSec = nowSec - 3600;
  const int switchDay = [&] {
    tm u{};
    gmtime_r(&switchSec, &u);
    return u.tm_yday;
  }();
  {
    // DST started an hour ago: the start is given in standard time (= UTC).
    const std::string tz = "STD0DST," + tzRuleAt(switchSec) + "," +
                           std::to_string((switchDay + 10) % 365) + "/0";
    // The other switch of the year lies ten days ahead, which keeps daylight saving time on at
    // present. The remainder by 365 wraps the day number at the end of the year.
    ScopedTimeZoneEnv env("TZ", tz.c_str());
    setAge(90 * 60000);
    // These two checks make sure the C library understood the rule: daylight saving time now,
    // standard time 5400 seconds ago. Without that the rest of the test would prove nothing.
    ASSERT_EQ(isDstAt(nowSec), 1) << tz;
    ASSERT_EQ(isDstAt(nowSec - 5400), 0) << tz;
    double local = 0;
    ASSERT_TRUE(FileAge(file_, local));
    EXPECT_NEAR((Now() - local) * 1440, 150, 1);  // the local clock times differ by 150 minutes
    // 120 minutes lies between the true age of 90 and the local clock difference of 150, so
    // comparing local times would wrongly reject the file. The limit of 80 shows that the true age
    // is still checked.
    EXPECT_TRUE(IsRecentMinutesFile(file_, 120));
    EXPECT_TRUE(IsRecentFile(file_, 100.0 / 1440));
    EXPECT_FALSE(IsRecentMinutesFile(file_, 80));
  }
  {
    // DST ended an hour ago: the end is given in daylight saving time (= UTC+1).
    const std::string tz = "STD0DST," + std::to_string((switchDay + 355) % 365) + "/0," +
                           tzRuleAt(switchSec + 3600);
    // Here the start lies ten days back, written as 355 days ahead within a 365-day year, so
    // daylight saving time was on until the switch an hour ago.
    ScopedTimeZoneEnv env("TZ", tz.c_str());
    setAge(90 * 60000);
    ASSERT_EQ(isDstAt(nowSec), 0) << tz;
    ASSERT_EQ(isDstAt(nowSec - 5400), 1) << tz;
    double local = 0;
    ASSERT_TRUE(FileAge(file_, local));
    EXPECT_NEAR((Now() - local) * 1440, 30, 1);
    // 60 minutes lies between the local clock difference of 30 and the true age of 90, so
    // comparing local times would wrongly accept the file.
    EXPECT_FALSE(IsRecentMinutesFile(file_, 60));
    EXPECT_FALSE(IsRecentFile(file_, 60.0 / 1440));
    EXPECT_TRUE(IsRecentMinutesFile(file_, 100));
  }
}

// ---- Geodata formats ---------------------------------------------------------------------------

TEST(GeoDataFormat, DetectedFromTheText) {
  struct Case {
    const char* text;
    TGeoDataFormat format;
  };
  // The root tag is matched in either case and must be followed by white space or a closing
  // bracket, so neither <kmlfile> nor an unfinished <kml is KML. The GPX case holding the words
  // feature and geometry must not be taken for GeoJSON. Whatever matches no format is plain text,
  // including an empty string.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><Point>"
       "<coordinates>1,2</coordinates></Point></Placemark></kml>",
       gdfKml},
      {"<KML xmlns=\"x\"></KML>", gdfKml},
      {"<kml>\r\n<Placemark><Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
       gdfKml},  // root without attributes
      {"<kml\n  xmlns=\"x\">", gdfKml},
      {"<gpx version=\"1.1\" creator=\"x\"><wpt lat=\"1\" lon=\"2\"/></gpx>", gdfGpx},
      {"<gpx><trk><type>feature geometry</type></trk></gpx>", gdfGpx},
      {"{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"geometry\":"
       "{\"type\":\"Point\",\"coordinates\":[1,2]}}]}",
       gdfGeoJson},
      {"POINT(1 2)", gdfWkt},
      {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(1 2,3 4))", gdfWkt},
      {"LineString(1 2, 3 4)", gdfWkt},
      {"MULTIPOLYGON(((1 2,3 4,5 6,1 2)))", gdfWkt},
      {"1.5;2.5\r\n3.5;4.5\r\n", gdfText},
      {"", gdfText},
      {"<kmlfile>", gdfText},
      {"<kml", gdfText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindGeoDataFormat(c.text), c.format) << c.text;
  }
}

// ---- File names and folders --------------------------------------------------------------------

TEST(FileNames, NormalizeLocalFilename) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "maps");
  std::ofstream(dir.file("maps/track.gpx")) << "x";
  const std::string root = dir.path().string();
  // Backslashes become slashes only when that yields an existing file. The missing file and the
  // folder below therefore come back unchanged.
  EXPECT_EQ(NormalizeLocalFilename(root + "\\maps\\track.gpx"), root + "/maps/track.gpx");
  EXPECT_EQ(NormalizeLocalFilename(root + "/maps/track.gpx"), root + "/maps/track.gpx");
  EXPECT_EQ(NormalizeLocalFilename(root + "\\maps\\missing.gpx"), root + "\\maps\\missing.gpx");
  EXPECT_EQ(NormalizeLocalFilename(root + "\\maps"), root + "\\maps");  // a folder
  // A name that holds a backslash itself stays as it is.
  std::ofstream(dir.file("a\\b.txt")) << "x";
  // The name as given exists, while a/b.txt does not, so converting its backslash would lose the
  // file.
  EXPECT_EQ(NormalizeLocalFilename(root + "/a\\b.txt"), root + "/a\\b.txt");
  EXPECT_EQ(NormalizeLocalFilename(""), "");
}

TEST(FileNames, FilenameToIdString) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"https://www.Example-Site.com/Tiles/a.png", "httpsexamplesitecomtilesapng"},
      {"HTTP://WWW.X.ORG", "xorg"},
      {"C:\\Maps\\It's \"here\".kml", "cmapsits herekml"},
      {"ww:w.x", "x"},  // ":" goes before "www." is looked for
      {"wwHTTP:w.a", "a"},
      {"ÉTÉ-2024.gpx", "été2024gpx"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FilenameToIdString(c.in), c.out) << c.in;
}

class FolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The tree sits one level below the temporary folder, which leaves room beside it for the
    // target of the links.
    root_ = dir_.path() / "root";
    // Folders and files are created out of alphabetical order, so a listing in sorted order cannot
    // come from the order of creation.
    for (const char* d : {"sub2", "sub1/deep", "empty"}) fs::create_directories(root_ / d);
    for (const char* f : {"b.txt", "a.txt", ".hidden", "noext", "sub2/z.txt", "sub1/y.txt",
                          "sub1/deep/x.txt"}) {
      std::ofstream(root_ / f) << "x";
    }
    // Links inside the tree that lead outside it.
    fs::create_directories(dir_.path() / "outside");
    std::ofstream(dir_.path() / "outside" / "secret.txt") << "x";
    fs::create_directory_symlink(dir_.path() / "outside", root_ / "linkdir");
    fs::create_symlink(dir_.path() / "outside" / "secret.txt", root_ / "linkfile");
    // This link points back at the root, so a walk that followed it would go round in circles.
    fs::create_directory_symlink(root_, root_ / "sub1" / "loop");
  }
  std::vector<std::string> items(const TStringList& list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.Count(); ++i) v.push_back(list[i]);
    return v;
  }
  std::string p(const char* rel) { return (root_ / rel).string(); }
  test::TempDir dir_;
  fs::path root_;
};

TEST_F(FolderTest, DirectoryGetFilesListsTheTreeWithoutFollowingLinks) {
  TStringList list;
  // An entry present beforehand shows that the listing is appended and the list is not cleared.
  list.Add("kept");
  DirectoryGetFiles(root_.string(), &list);
  EXPECT_EQ(items(list),
            (std::vector<std::string>{"kept", p(".hidden"), p("a.txt"), p("b.txt"), p("noext"),
                                      p("sub1/y.txt"), p("sub1/deep/x.txt"), p("sub2/z.txt")}));

  TStringList none;
  DirectoryGetFiles("", &none);
  DirectoryGetFiles((dir_.path() / "missing").string(), &none);
  DirectoryGetFiles(p("empty"), &none);
  EXPECT_EQ(none.Count(), 0);
  // A null list has to be accepted without a crash.
  DirectoryGetFiles(root_.string(), nullptr);
}

TEST_F(FolderTest, DirectoryGetDirectorieCreatesTheFolderAndListsItsFolders) {
  TStringList list;
  DirectoryGetDirectorie(root_.string(), &list);
  // Only the direct subfolders are listed, so sub1/deep is missing, and linkdir is left out
  // because it is a link.
  EXPECT_EQ(items(list), (std::vector<std::string>{p("empty"), p("sub1"), p("sub2")}));

  const fs::path fresh = dir_.path() / "new" / "nested" / "folder";
  TStringList empty;
  DirectoryGetDirectorie(fresh.string(), &empty);
  // The missing parent folders new and nested are created along with the last one.
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(empty.Count(), 0);
  const fs::path other = dir_.path() / "other";
  // The folder is created even when there is no list to fill.
  DirectoryGetDirectorie(other.string(), nullptr);
  EXPECT_TRUE(fs::is_directory(other));
  DirectoryGetDirectorie("", &empty);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(AppData, XdgDataHomeElseHomeLocalShare) {
  {
    // The helper works for any variable, not just TZ. Each block restores the environment at its
    // end, before the next one sets its own values.
    ScopedTimeZoneEnv xdg("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(AppDataPath(), "/srv/data");
  }
  {
    // A relative path in XDG_DATA_HOME is ignored and HOME is used instead. The slash at the end
    // of HOME must not be doubled in the result.
    ScopedTimeZoneEnv xdg("XDG_DATA_HOME", "relative/data");
    ScopedTimeZoneEnv home("HOME", "/home/user/");
    EXPECT_EQ(AppDataPath(), "/home/user/.local/share");
  }
  {
    ScopedTimeZoneEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedTimeZoneEnv home("HOME", "/home/other");
    EXPECT_EQ(AppDataPath(), "/home/other/.local/share");
  }
}

}  // namespace
}  // namespace orvane
