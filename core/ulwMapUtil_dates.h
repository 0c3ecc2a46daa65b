// Date, time and file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Date-times are TDateTime values (platform/lwDateUtils.h): days since 1899-12-30 as a double,
// the fraction being the time of day (also for the negative values before that day). The
// arithmetic below goes through a 64-bit millisecond count that follows that convention.
class TStringList;  // platform/lwStringList.h

// ---- Ticks and keys ----------------------------------------------------------------------------
// The platform's 32-bit millisecond tick (platform/lwClock.h; it wraps after about 49.7 days).
uint32_t GetTickCount();
// Milliseconds since the tick Start: now - Start; once the counter wrapped (now < Start),
// now - Start - 1.
uint32_t GetTickCountFrom(uint32_t Start);
// Waits, reading the tick count, until at least Ms milliseconds have passed; returns the
// milliseconds that passed. Sleeps in short steps rather than spinning; runs no queued calls.
uint32_t WaitFor(uint32_t Ms);
// True when the host reports the key as down. FMX build: Shift, Control and Alt that are not
// down answer for their right-hand key.
bool KeyIsDown(int32_t VirtualKey);

// ---- Date-time arithmetic (64-bit millisecond counts) -------------------------------------------
// D moved by a number of milliseconds, minutes or hours (D rounded to the millisecond first).
// A D that is not a valid date-time raises EConvertError; a count that leaves 64 bits raises
// EIntOverflow.
double incMilliseconde(double D, int64_t Ms);
double decMilliseconde(double D, int64_t Ms);
double incMinute(double D, int64_t N);
double decMinute(double D, int64_t N);
double incHour(double D, int64_t N);
double decHour(double D, int64_t N);
// D with its hour, minute and second replaced by H, M and S where these are 0 or more;
// milliseconds become 0. An hour above 23 (or minute, second above 59) raises EConvertError.
double SetHourMinuteSeconde(double D, int32_t H, int32_t M, int32_t S);
// Whole seconds since 1970-01-01 (truncated toward zero), D taken to the millisecond.
int64_t DateTimeToUnix(double D);
// The date-time of a Unix time in seconds (64-bit: dates after 2038 work).
double UnixToDateTime(int64_t Seconds);
// year x 525600 + month x 44640 + day x 1440 + hour x 60 + minute: a sortable minute count, not
// an elapsed time. EIntOverflow "Integer overflow" beyond 32 bits (late in the year 4085 on).
int32_t DateTimeToMinutes(double D);
// "1j 1h 1mn 1s " for 90061: the days, hours, minutes and seconds that are above 0, each
// followed by its unit and a space; the empty text for 0 or less.
std::string SecondeToTimeStr(int64_t Seconds);

// ---- ISO 8601 ----------------------------------------------------------------------------------
// "yyyy-mm-ddThh:nn:ss.000Z" (milliseconds are always written as 000).
std::string ISO8601DateTimeToStr(double D);
// The same text without its final "Z", followed by the zone: "Z" for 0, else "+hh:mm"/"-hh:mm".
std::string ISO8601DateTimeToStr(double D, int32_t OffsetMinutes);
// "yyyy-mm-ddThh:nn:00.000Z".
std::string ISO8601DateHHNNToStr(double D);
// "yyyy-mm-dd".
std::string ISO8601DateToStr(double D);
// "hh:nn:ss", and the same followed by the zone.
std::string ISO8601TimeToStr(double D);
std::string ISO8601TimeToStr(double D, int32_t OffsetMinutes);
// Character positions below count Unicode code points.
// 0 unless S has at least 8 characters with ":" as the third; otherwise the time of hours
// (characters 1-2), minutes (4-5) and seconds (7-8), each 0 when it is not an integer. Digits
// that make no time of day (an hour of 25) raise EConvertError.
double ISO8601StrToTime(std::string_view S);
// "yyyy-mm-dd" (10 characters or more, "-" as the 5th and 8th): that day (0 when year, month
// and day are all 0), plus the time of day read from the 12th character on when the 11th is
// "T". Any other text is read as a time of day. Fractions of seconds and zones are ignored.
// Digits that make no date (a month of 13) raise EConvertError.
double ISO8601StrToDateTime(std::string_view S);

// ---- Files and formats -------------------------------------------------------------------------
// False when Days <= 0; otherwise Now < D + trunc(Days) days + round(frac(Days) x 1440) minutes
// (local time).
bool IsRecentDate(double D, double Days);
// False for a missing file; true for an existing one when Days <= 0; otherwise true when the
// file's modification time plus trunc(Days) days and round(frac(Days) x 1440) minutes lies in
// the future. Compared in universal time, so a change of daylight saving time in between does
// not shift the result.
bool IsRecentFile(const std::string& FileName, double Days);
bool IsRecentFile(const std::string& FileName, double Days, bool& Exists);
// False for a missing file; true when Minutes <= 0; otherwise true when the file was written less
// than Minutes minutes ago.
bool IsRecentMinutesFile(const std::string& FileName, int32_t Minutes);
// The kind of a geodata text: KML and GPX roots, GeoJSON keys, WKT keywords, else gdfText.
TGeoDataFormat FindGeoDataFormat(std::string_view Text);
// S with every "\" replaced by "/" when it names an existing file ("\" read as a separator);
// otherwise S.
std::string NormalizeLocalFilename(const std::string& S);
// S without "http:", ":", "www.", "-", "\", "/", ".", double and single quotes (letter case
// ignored), in lower case.
std::string FilenameToIdString(const std::string& S);
// Adds the path of every file under Dir and its subfolders: per folder its files in name order,
// then each subfolder in name order. Symbolic links are neither listed nor followed. Nothing for
// an empty or missing Dir or a null List.
void DirectoryGetFiles(const std::string& Dir, TStringList* List);
// Creates Dir (with its parents) when missing, then adds the path of each folder directly inside
// it, in name order (symbolic links left out).
void DirectoryGetDirectorie(const std::string& Dir, TStringList* List);
// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share (not created).
std::string AppDataPath();

}  // namespace orvane
ORVANE_PUBLIC_END
