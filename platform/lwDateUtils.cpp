/*
 * Converts between date-time doubles, calendar parts, Unix milliseconds and file times. Almost all
 * of it passes through one integer scale, the milliseconds since 1899-12-30: DateTimeToMSecs
 * enters it with range checks and MSecsToDateTime leaves it without them. Decoding splits such a
 * count into parts, Unix times are the same count shifted by a constant, and local times add the
 * zone offset from the C library. The file functions build on the Unix conversions and turn
 * conversion errors into false. Separately, a mutex-guarded hook answers key state queries.
 */
#include "platform/lwDateUtils.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/lwSysUtils.h"

namespace orvane {

static_assert(sizeof(time_t) >= 8, "Unix times must be 64-bit");

namespace {

// Days of the civil date y-m-d since 1970-01-01 (proleptic Gregorian; the era arithmetic keeps
// every division on non-negative numbers).
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March here, so a leap day falls at the very end of the year; January
  // and February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 makes the truncating division round down for negative years: -1 gives -400 /
  // 400 = -1, where -1 / 400 would give 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                 // 0..399
  // (153 * k + 2) / 5 is the number of days before month k counted from March: 0 for March, 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // 0..365
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // 0..146096
  // 146097 is the number of days in 400 years. 1970-01-01 has era 4, yoe 369, doy 306 and doe
  // 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The civil date of a day count since 1970-01-01.
constexpr void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                   // 0..146096
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399, while 146096 / 365 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // 0..365
  // Inverts the month formula of daysFromCivil: day 30 gives 152 / 153 = 0 (March), day 31 gives
  // 157 / 153 = 1 (April).
  const int64_t mp = (5 * doy + 2) / 153;                                 // 0..11
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the civil year that follows the March-based one.
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Day number (TDateTime whole part) of 1970-01-01.
constexpr int64_t kUnixEpochDay = 25569;
static_assert(daysFromCivil(1899, 12, 30) == -kUnixEpochDay, "the TDateTime epoch");
constexpr int64_t kUnixEpochMSecs = kUnixEpochDay * MSecsPerDay;
// First and last valid day numbers (0001-01-01 and 9999-12-31).
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;
static_assert(daysFromCivil(1, 1, 1) + kUnixEpochDay == kMinDay, "first valid day");
static_assert(daysFromCivil(9999, 12, 31) + kUnixEpochDay == kMaxDay, "last valid day");
constexpr int64_t kMinMSecs = kMinDay * MSecsPerDay;
// The last millisecond of 9999-12-31, so this bound is inclusive.
constexpr int64_t kMaxMSecs = (kMaxDay + 1) * MSecsPerDay - 1;

// Division rounding toward negative infinity, so that the remainder a caller derives is not
// negative for a positive divisor: floorDiv(-1, 1000) is -1 with remainder 999, where plain
// division gives 0 and -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

[[noreturn]] void invalidDateTime(double value) {
  // The value as %g would write it (six significant digits), without the C locale.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  std::string message(1, '\'');
  message.append(buf, res.ptr).append("' is not a valid date and time");
  throw EConvertError(message);
}

// Splits a valid millisecond count into its date and time parts.
void splitMSecs(int64_t msecs, uint16_t& Year, uint16_t& Month, uint16_t& Day, uint16_t& Hour,
                uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  // Rounding down keeps the time of day non-negative before 1899-12-30: -1 gives day -1 and
  // 86399999 ms, which is 1899-12-29 23:59:59.999.
  const int64_t day = floorDiv(msecs, MSecsPerDay);
  int64_t ms = msecs - day * MSecsPerDay;  // 0..MSecsPerDay-1
  int64_t y = 0, m = 0, d = 0;
  civilFromDays(day - kUnixEpochDay, y, m, d);
  Year = static_cast<uint16_t>(y);
  Month = static_cast<uint16_t>(m);
  Day = static_cast<uint16_t>(d);
  Hour = static_cast<uint16_t>(ms / 3600000);
  ms %= 3600000;
  Min = static_cast<uint16_t>(ms / 60000);
  ms %= 60000;
  Sec = static_cast<uint16_t>(ms / 1000);
  MSec = static_cast<uint16_t>(ms % 1000);
}

std::mutex g_keyHookMutex;
TAsyncKeyStateHook g_keyHook;  // guarded by g_keyHookMutex

}  // namespace

// ---- Calendar ---------------------------------------------------------------------------------

bool IsLeapYear(int32_t Year) {
  return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

int32_t DaysInAMonth(int32_t Year, int32_t Month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return (Month == 2 && IsLeapYear(Year)) ? 29 : kDays[Month - 1];
}

bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date) {
  // Date is left unchanged on failure. DaysInAMonth supplies the upper limit of the day, so 29
  // February passes in leap years alone.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInAMonth(Year, Month)) {
    return false;
  }
  Date = static_cast<double>(daysFromCivil(Year, Month, Day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day) {
  TDateTime result = 0;
  if (!TryEncodeDate(Year, Month, Day, result)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return result;
}

bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Time) {
  if (Hour < 0 || Hour >= HoursPerDay || Min < 0 || Min >= MinsPerHour || Sec < 0 ||
      Sec >= SecsPerMin || MSec < 0 || MSec >= MSecsPerSec) {
    return false;
  }
  const int64_t ms = ((int64_t{Hour} * MinsPerHour + Min) * SecsPerMin + Sec) * MSecsPerSec + MSec;
  // 06:00 is 21600000 / 86400000 = 0.25. The largest accepted time is 86399999 ms, so the result
  // stays below 1.
  Time = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec) {
  TDateTime result = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  // Infinity and NaN cannot be converted to an integer, so the sum passes them on to the caller
  // instead.
  if (!std::isfinite(Date) || !std::isfinite(Time)) return Date + Time;
  const double day = std::trunc(Date);
  // Drops whole days and the sign of Time: 2.25 and -0.25 both mean 06:00.
  const double frac = std::fabs(Time - std::trunc(Time));
  const int64_t ms = static_cast<int64_t>(std::nearbyint(frac * static_cast<double>(MSecsPerDay)));
  // Outside the valid days the result is put together in floating point, which avoids converting a
  // possibly huge day to an integer; the fraction then stays unrounded.
  if (day < static_cast<double>(kMinDay) || day > static_cast<double>(kMaxDay)) {
    return Date < 0 ? day - frac : day + frac;
  }
  // When ms has rounded up to a full day, the integer sum carries it into the next day.
  return MSecsToDateTime(static_cast<int64_t>(day) * MSecsPerDay + ms);
}

// Decodes all parts and discards the time, so a value that rounds up to midnight yields the same
// day here as in DecodeDateTime.
void DecodeDate(TDateTime DateTime, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  uint16_t h, n, s, ms;
  DecodeDateTime(DateTime, Year, Month, Day, h, n, s, ms);
}

void DecodeTime(TDateTime DateTime, uint16_t& Hour, uint16_t& Min, uint16_t& Sec,
                uint16_t& MSec) {
  uint16_t y, m, d;
  DecodeDateTime(DateTime, y, m, d, Hour, Min, Sec, MSec);
}

void DecodeDateTime(TDateTime DateTime, uint16_t& Year, uint16_t& Month, uint16_t& Day,
                    uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  splitMSecs(DateTimeToMSecs(DateTime), Year, Month, Day, Hour, Min, Sec, MSec);
}

// ---- One linear scale -----------------------------------------------------------------------

int64_t DateTimeToMSecs(TDateTime DateTime) {
  if (!std::isfinite(DateTime)) invalidDateTime(DateTime);
  // Truncation goes toward zero, so -1.25 is day -1 with fraction 0.25. Between -1 and 1 the day
  // is zero, which makes -0.5 and 0.5 the same moment, 1899-12-30 12:00.
  const double day = std::trunc(DateTime);
  // This has to come before the integer conversion below, which is undefined for a double too
  // large for int64_t.
  if (day < static_cast<double>(kMinDay) || day > static_cast<double>(kMaxDay)) {
    invalidDateTime(DateTime);
  }
  // The time of day is the magnitude of the fraction whatever the sign of the day.
  const double frac = std::fabs(DateTime - day);
  const int64_t ms = static_cast<int64_t>(std::nearbyint(frac * static_cast<double>(MSecsPerDay)));
  const int64_t result = static_cast<int64_t>(day) * MSecsPerDay + ms;
  // A second check is needed because rounding can carry the last half millisecond of 9999-12-31
  // into the following day.
  if (result < kMinMSecs || result > kMaxMSecs) invalidDateTime(DateTime);
  return result;
}

TDateTime MSecsToDateTime(int64_t MSecs) {
  const int64_t day = floorDiv(MSecs, MSecsPerDay);
  const int64_t ms = MSecs - day * MSecsPerDay;
  const double frac = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  const double d = static_cast<double>(day);
  // For negative days the time is subtracted, to keep the sign convention: -64800000 ms is day -1
  // plus 21600000 ms, giving -1 - 0.25 = -1.25.
  return day >= 0 ? d + frac : d - frac;
}

// ---- Current time and Unix time ---------------------------------------------------------------

int64_t UnixNowMSecs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TDateTime Now() { return UnixMSecsToLocalDateTime(UnixNowMSecs()); }

TDateTime NowUTC() { return UnixMSecsToDateTime(UnixNowMSecs()); }

int64_t DateTimeToUnixMSecs(TDateTime UTC) { return DateTimeToMSecs(UTC) - kUnixEpochMSecs; }

TDateTime UnixMSecsToDateTime(int64_t MSecs) {
  // Beyond about 292 million years the sum would overflow; such counts are far outside the valid
  // range anyway, so they saturate.
  constexpr int64_t kLimit = INT64_MAX - kUnixEpochMSecs;
  // The upper end alone needs a limit, because the epoch offset added below is positive.
  if (MSecs > kLimit) MSecs = kLimit;
  return MSecsToDateTime(MSecs + kUnixEpochMSecs);
}

TDateTime UnixMSecsToLocalDateTime(int64_t MSecs) {
  // No zone is more than a day away from UTC: beyond that margin the result cannot be valid.
  if (MSecs < kMinMSecs - kUnixEpochMSecs - MSecsPerDay ||
      MSecs > kMaxMSecs - kUnixEpochMSecs + MSecsPerDay) {
    invalidDateTime(UnixMSecsToDateTime(MSecs));
  }
  // Rounds down so that -1 ms belongs to second -1. Truncation would ask for the zone offset at
  // second 0, after the instant itself.
  const time_t secs = static_cast<time_t>(floorDiv(MSecs, 1000));
  tm local{};
  if (localtime_r(&secs, &local) == nullptr) invalidDateTime(UnixMSecsToDateTime(MSecs));
  // The zone offset in effect at that instant (daylight saving time included).
  const int64_t localMSecs = MSecs + static_cast<int64_t>(local.tm_gmtoff) * 1000 + kUnixEpochMSecs;
  // The margin above admits an extra day at both ends, so the local result is checked against the
  // exact range.
  if (localMSecs < kMinMSecs || localMSecs > kMaxMSecs) invalidDateTime(MSecsToDateTime(localMSecs));
  return MSecsToDateTime(localMSecs);
}

int64_t LocalDateTimeToUnixMSecs(TDateTime Local) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(Local, y, mo, d, h, mi, s, ms);
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;  // let the zone rules decide
  // -1 is also the valid result for one second before the epoch, so errno, cleared first, tells a
  // failure from that time.
  errno = 0;
  const time_t secs = mktime(&t);
  if (secs == static_cast<time_t>(-1) && errno != 0) invalidDateTime(Local);
  // tm has no milliseconds, so they are added afterwards. This also holds before 1970: second -1
  // with 250 ms gives -750.
  return static_cast<int64_t>(secs) * 1000 + ms;
}

// ---- File modification times ----------------------------------------------------------------

bool FileAgeUnixMSecs(const std::string& FileName, int64_t& MSecs) {
  struct stat st {};
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0) return false;
  // tv_nsec counts forward from tv_sec even before 1970, so the plain sum is right there too: -1 s
  // and 500000000 ns give -500.
  MSecs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return true;
}

bool FileAge(const std::string& FileName, TDateTime& DateTime) {
  int64_t ms = 0;
  if (!FileAgeUnixMSecs(FileName, ms)) return false;
  try {
    // A file time outside the valid years throws here, before DateTime is assigned, so the
    // caller's value survives the false result.
    DateTime = UnixMSecsToLocalDateTime(ms);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

bool FileAgeUTC(const std::string& FileName, TDateTime& DateTime) {
  int64_t ms = 0;
  if (!FileAgeUnixMSecs(FileName, ms)) return false;
  DateTime = UnixMSecsToDateTime(ms);
  return true;
}

namespace {

bool setFileUnixMSecs(const std::string& FileName, int64_t msecs) {
  if (FileName.empty()) return false;
  timespec times[2]{};
  times[0].tv_sec = 0;
  // Entry 0 is the access time; UTIME_OMIT tells the system to leave it alone and ignore its
  // tv_sec.
  times[0].tv_nsec = UTIME_OMIT;
  // utimensat needs nanoseconds from 0 to 999999999, hence the rounding down: -1 ms becomes second
  // -1 and 999000000 ns.
  const int64_t secs = floorDiv(msecs, 1000);
  times[1].tv_sec = static_cast<time_t>(secs);
  times[1].tv_nsec = static_cast<long>((msecs - secs * 1000) * 1000000);
  return ::utimensat(AT_FDCWD, FileName.c_str(), times, 0) == 0;
}

}  // namespace

bool FileSetDateTime(const std::string& FileName, TDateTime Local) {
  try {
    // The conversion runs before the file is touched, so an invalid date-time changes nothing.
    return setFileUnixMSecs(FileName, LocalDateTimeToUnixMSecs(Local));
  } catch (const EConvertError&) {
    return false;
  }
}

bool FileSetDateTimeUTC(const std::string& FileName, TDateTime UTC) {
  try {
    return setFileUnixMSecs(FileName, DateTimeToUnixMSecs(UTC));
  } catch (const EConvertError&) {
    return false;
  }
}

// ---- Host key state ---------------------------------------------------------------------------

void SetAsyncKeyStateHook(TAsyncKeyStateHook Hook) {
  // Declared before the lock, so the old hook is destroyed after the mutex is released; a
  // destructor that called back into these functions would otherwise deadlock.
  TAsyncKeyStateHook previous;
  std::lock_guard<std::mutex> lock(g_keyHookMutex);
  previous.swap(g_keyHook);
  g_keyHook = std::move(Hook);
}

int16_t GetAsyncKeyState(int32_t VirtualKey) {
  TAsyncKeyStateHook hook;
  {
    std::lock_guard<std::mutex> lock(g_keyHookMutex);
    // The copy lets the hook run without the mutex, so it may install another hook itself. It also
    // means that a replaced hook can still be running after SetAsyncKeyStateHook returns.
    hook = g_keyHook;
  }
  return hook ? hook(VirtualKey) : int16_t{0};
}

}  // namespace orvane
