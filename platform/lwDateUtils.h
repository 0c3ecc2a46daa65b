// Date-time values and the calendar: encoding and decoding, the current local and universal
// time, Unix time, and file modification times. Also the host's asynchronous key state.
//
// A TDateTime counts days since 1899-12-30 00:00. The whole part is the day; the fraction is the
// time of day, and for days before 1899-12-30 (negative values) it is still the time of day
// counted forward from that day's midnight: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
// Plain double arithmetic is therefore only chronological for values of 0 or more; the
// millisecond conversions below give one linear scale for every value and are what
// arithmetic goes through.
//
// Valid date-times cover the years 1 to 9999. Unix times are 64-bit everywhere (no limit in
// 2038). Decoding rounds to the nearest millisecond first, so 23:59:59.9999 decodes as
// midnight of the next day, never as a 24th hour.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

using TDateTime = double;

constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int32_t SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int64_t MSecsPerDay = int64_t{SecsPerDay} * MSecsPerSec;
// Days from 1899-12-30 to 1970-01-01, the Unix epoch.
constexpr double UnixDateDelta = 25569.0;
// The first and the last valid date-time: 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958465.99999999;

// ---- Calendar ---------------------------------------------------------------------------------
// Gregorian calendar, proleptic before 1582.
bool IsLeapYear(int32_t Year);
// Days of a month (28 to 31); 0 for a month outside 1..12.
int32_t DaysInAMonth(int32_t Year, int32_t Month);

// Year 1..9999, month 1..12, day within the month. The Try forms return false for anything else;
// EncodeDate raises EConvertError "Invalid argument to date encode".
bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Date);
TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day);
// Hour 0..23, minute and second 0..59, millisecond 0..999; the time of day as a fraction of a day.
// EncodeTime raises EConvertError "Invalid argument to time encode".
bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Time);
TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec);
// The day of Date with the time of day of Time (the sign convention above applied, so a
// negative Date keeps its day).
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// Parts of a valid date-time, rounded to the millisecond. A value that is not finite or lies
// outside MinDateTime..MaxDateTime raises EConvertError "'<value>' is not a valid date and time".
void DecodeDate(TDateTime DateTime, uint16_t& Year, uint16_t& Month, uint16_t& Day);
void DecodeTime(TDateTime DateTime, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
void DecodeDateTime(TDateTime DateTime, uint16_t& Year, uint16_t& Month, uint16_t& Day,
                    uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);

// ---- One linear scale -----------------------------------------------------------------------
// Milliseconds since 1899-12-30 00:00 (negative before it), rounded to the nearest millisecond.
// Raises EConvertError as DecodeDate does for values that are not valid date-times.
int64_t DateTimeToMSecs(TDateTime DateTime);
// The date-time of a millisecond count. Never raises; counts beyond the valid range give values
// beyond MinDateTime..MaxDateTime.
TDateTime MSecsToDateTime(int64_t MSecs);

// ---- Current time and Unix time ---------------------------------------------------------------
// The current local time (time zone and daylight saving time of the process, TZ included).
TDateTime Now();
// The current universal time.
TDateTime NowUTC();
// The current time as milliseconds since 1970-01-01 00:00 UTC.
int64_t UnixNowMSecs();

// A universal date-time and milliseconds since 1970-01-01 00:00 UTC (both directions exact to
// the millisecond). DateTimeToUnixMSecs raises as DecodeDate does.
int64_t DateTimeToUnixMSecs(TDateTime UTC);
TDateTime UnixMSecsToDateTime(int64_t MSecs);
// The local date-time of a Unix time, and back. A local time that the clock skips when daylight
// saving time starts is read as if standard time still held; one that occurs twice when it ends
// is read as the first of the two. Both raise EConvertError for values outside the valid years.
TDateTime UnixMSecsToLocalDateTime(int64_t MSecs);
int64_t LocalDateTimeToUnixMSecs(TDateTime Local);

// ---- File modification times ----------------------------------------------------------------
// The modification time of a file or folder as a local or a universal date-time; false (and
// DateTime unchanged) when it does not exist or cannot be read. Symbolic links are followed.
bool FileAge(const std::string& FileName, TDateTime& DateTime);
bool FileAgeUTC(const std::string& FileName, TDateTime& DateTime);
// The same as milliseconds since 1970-01-01 00:00 UTC.
bool FileAgeUnixMSecs(const std::string& FileName, int64_t& MSecs);
// Sets the modification time of a file or folder (the access time is left as it is); false when
// the path does not exist, cannot be changed or the date-time is not valid.
bool FileSetDateTime(const std::string& FileName, TDateTime Local);
bool FileSetDateTimeUTC(const std::string& FileName, TDateTime UTC);

// ---- Host key state ---------------------------------------------------------------------------
// Virtual key codes of the modifier keys (the generic key and its left and right variants).
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_CONTROL = 0x11;
constexpr int32_t VK_MENU = 0x12;  // Alt
constexpr int32_t VK_LSHIFT = 0xA0;
constexpr int32_t VK_RSHIFT = 0xA1;
constexpr int32_t VK_LCONTROL = 0xA2;
constexpr int32_t VK_RCONTROL = 0xA3;
constexpr int32_t VK_LMENU = 0xA4;
constexpr int32_t VK_RMENU = 0xA5;

// The host reports the asynchronous state of a key: the high bit set while the key is down.
// Hosts with a keyboard (the windowed viewer) install a hook; without one no key is down.
using TAsyncKeyStateHook = std::function<int16_t(int32_t VirtualKey)>;
void SetAsyncKeyStateHook(TAsyncKeyStateHook Hook);
int16_t GetAsyncKeyState(int32_t VirtualKey);

}  // namespace orvane
ORVANE_PUBLIC_END
