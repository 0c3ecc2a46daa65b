// Date, time and file helpers of ulwMapUtil: ticks, date-time arithmetic, ISO 8601 texts, the
// age of cached files, the kind of a geodata text and a few file-name and folder helpers.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <pwd.h>
#include <unistd.h>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwClock.h"
#include "platform/lwDateUtils.h"
#include "platform/lwEncoding.h"
#include "platform/lwStringList.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMSecsPerMinute = int64_t{60} * 1000;
constexpr int64_t kMSecsPerHour = int64_t{3600} * 1000;
// A limit of age longer than every valid date-time range: beyond it a file or date is always
// recent, so larger values are clamped there instead of overflowing.
constexpr double kMaxAgeDays = 1e7;

[[noreturn]] void intOverflow() { throw EIntOverflow("Integer overflow"); }

int64_t checkedMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) intOverflow();
  return r;
}

int64_t checkedAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) intOverflow();
  return r;
}

// D moved by Ms milliseconds on the linear scale.
double addMSecs(double D, int64_t Ms) { return MSecsToDateTime(checkedAdd(DateTimeToMSecs(D), Ms)); }

// The length of an age limit in milliseconds: trunc(Days) days plus round(frac(Days) x 1440)
// minutes (halves to even). Days > 0 and not NaN.
int64_t ageLimitMSecs(double Days) {
  if (Days > kMaxAgeDays) Days = kMaxAgeDays;
  const double whole = std::trunc(Days);
  const double minutes = std::nearbyint((Days - whole) * MinsPerDay);
  return static_cast<int64_t>(whole) * MSecsPerDay + static_cast<int64_t>(minutes) * kMSecsPerMinute;
}

// An integer of the platform's reading: an optional sign and decimal digits, nothing else.
// Returns false for anything else. The texts here are code points, or the bytes of an ASCII text
// (where a byte is a code point).
template <typename TChar>
bool readDateInt(std::basic_string_view<TChar> s, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  int32_t v = 0;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<uint32_t>(s[i]);
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<int32_t>(c - '0');  // at most four digits are read
  }
  value = negative ? -v : v;
  return true;
}

// The field of Count characters at the 0-based Start, 0 when it is not an integer.
template <typename TChar>
int32_t intField(std::basic_string_view<TChar> s, size_t start, size_t count) {
  int32_t v = 0;
  return readDateInt(s.substr(start, count), v) ? v : 0;
}

template <typename TChar>
double isoTimeOf(std::basic_string_view<TChar> cps) {
  if (cps.size() < 8 || cps[2] != U':') return 0;
  return EncodeTime(intField(cps, 0, 2), intField(cps, 3, 2), intField(cps, 6, 2), 0);
}

// "Z", or "+hh:mm" / "-hh:mm".
std::string isoZone(int32_t OffsetMinutes) {
  if (OffsetMinutes == 0) return "Z";
  const int64_t a = OffsetMinutes < 0 ? -int64_t{OffsetMinutes} : int64_t{OffsetMinutes};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%2.2lld:%2.2lld", OffsetMinutes < 0 ? "-" : "+",
                static_cast<long long>(a / 60), static_cast<long long>(a % 60));
  return buf;
}

std::string isoDate(uint16_t y, uint16_t m, uint16_t d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{y}, unsigned{m}, unsigned{d});
  return buf;
}

std::string isoTime(uint16_t h, uint16_t n, uint16_t s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned{h}, unsigned{n}, unsigned{s});
  return buf;
}

// "yyyy-mm-ddThh:nn:ss.000" (without the zone).
std::string isoDateTime(double D, bool withSeconds) {
  uint16_t y, mo, d, h, n, s, ms;
  DecodeDateTime(D, y, mo, d, h, n, s, ms);
  return isoDate(y, mo, d) + "T" + isoTime(h, n, withSeconds ? s : 0) + ".000";
}

// A file in the platform's sense: something that exists and is not a folder (links followed).
bool fileExists(const std::string& name) {
  if (name.empty()) return false;
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(name), ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Modification time of an existing file plus Limit milliseconds lies after now (universal time).
bool modifiedWithin(const std::string& FileName, int64_t LimitMSecs) {
  int64_t modified = 0;
  if (!FileAgeUnixMSecs(FileName, modified)) return false;
  return UnixNowMSecs() < modified + LimitMSecs;
}

// Case-insensitive (ASCII) removal of every occurrence of What.
void removeAll(std::string& s, std::string_view what) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (i + what.size() <= s.size()) {
      bool match = true;
      for (size_t k = 0; k < what.size() && match; ++k) {
        const unsigned char a = static_cast<unsigned char>(s[i + k]);
        const unsigned char b = static_cast<unsigned char>(what[k]);
        match = (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
      }
      if (match) {
        i += what.size();
        continue;
      }
    }
    out += s[i++];
  }
  s.swap(out);
}

// True when Text holds Tag directly followed by white space, ">" or "/" (the root element of an
// XML text, with or without attributes).
bool hasRootTag(std::string_view text, std::string_view tag) {
  for (size_t pos = text.find(tag); pos != std::string_view::npos; pos = text.find(tag, pos + 1)) {
    const size_t next = pos + tag.size();
    if (next >= text.size()) return false;
    const char c = text[next];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/') return true;
  }
  return false;
}

// The entries of a folder, links left out, split into files and folders, each in name order.
void listFolder(const fs::path& dir, std::vector<fs::path>* files, std::vector<fs::path>* dirs) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      if (dirs) dirs->push_back(it->path());
    } else if (files) {
      files->push_back(it->path());
    }
  }
  if (files) std::sort(files->begin(), files->end());
  if (dirs) std::sort(dirs->begin(), dirs->end());
}

}  // namespace

// ---- Ticks and keys ----------------------------------------------------------------------------

uint32_t GetTickCountFrom(uint32_t Start) {
  const uint32_t now = GetTickCount();
  return now >= Start ? now - Start : now - Start - 1u;
}

uint32_t WaitFor(uint32_t Ms) {
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t elapsed = GetTickCountFrom(start);
    if (elapsed >= Ms) return elapsed;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

bool KeyIsDown(int32_t VirtualKey) {
  const auto down = [](int32_t vk) {
    return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0xFF00u) != 0;
  };
  if (down(VirtualKey)) return true;
#if !LW_VCL
  switch (VirtualKey) {
    case VK_SHIFT: return down(VK_RSHIFT);
    case VK_CONTROL: return down(VK_RCONTROL);
    case VK_MENU: return down(VK_RMENU);
    default: break;
  }
#endif
  return false;
}

// ---- Date-time arithmetic ------------------------------------------------------------------------

double incMilliseconde(double D, int64_t Ms) { return addMSecs(D, Ms); }
double decMilliseconde(double D, int64_t Ms) {
  if (Ms == INT64_MIN) intOverflow();
  return addMSecs(D, -Ms);
}
double incMinute(double D, int64_t N) { return addMSecs(D, checkedMul(N, kMSecsPerMinute)); }
double decMinute(double D, int64_t N) { return addMSecs(D, checkedMul(N, -kMSecsPerMinute)); }
double incHour(double D, int64_t N) { return addMSecs(D, checkedMul(N, kMSecsPerHour)); }
double decHour(double D, int64_t N) { return addMSecs(D, checkedMul(N, -kMSecsPerHour)); }

double SetHourMinuteSeconde(double D, int32_t H, int32_t M, int32_t S) {
  uint16_t y, mo, d, h, n, s, ms;
  DecodeDateTime(D, y, mo, d, h, n, s, ms);
  const double time = EncodeTime(H >= 0 ? H : h, M >= 0 ? M : n, S >= 0 ? S : s, 0);
  return ComposeDateTime(EncodeDate(y, mo, d), time);
}

int64_t DateTimeToUnix(double D) {
  // Through whole milliseconds: (D - 25569) x 86400 of a time stored as a double is often a hair
  // below its second, which a plain truncation would lose.
  return DateTimeToUnixMSecs(D) / 1000;
}

double UnixToDateTime(int64_t Seconds) {
  // Far outside the valid years the millisecond count would overflow; the plain formula gives
  // the same kind of out-of-range value there.
  constexpr int64_t kLimit = INT64_MAX / 1000;
  if (Seconds > kLimit || Seconds < -kLimit) {
    return static_cast<double>(Seconds) / SecsPerDay + UnixDateDelta;
  }
  return UnixMSecsToDateTime(Seconds * 1000);
}

int32_t DateTimeToMinutes(double D) {
  uint16_t y, mo, d, h, n, s, ms;
  DecodeDateTime(D, y, mo, d, h, n, s, ms);
  const int64_t minutes =
      int64_t{y} * 525600 + int64_t{mo} * 44640 + int64_t{d} * 1440 + int64_t{h} * 60 + n;
  if (minutes > INT32_MAX) intOverflow();
  return static_cast<int32_t>(minutes);
}

std::string SecondeToTimeStr(int64_t Seconds) {
  std::string result;
  const int64_t parts[4] = {Seconds / 86400, Seconds % 86400 / 3600, Seconds % 3600 / 60,
                            Seconds % 60};
  static constexpr const char* kUnits[4] = {"j ", "h ", "mn ", "s "};
  for (int i = 0; i < 4; ++i) {
    if (parts[i] > 0) result += std::to_string(parts[i]) + kUnits[i];
  }
  return result;
}

// ---- ISO 8601 ----------------------------------------------------------------------------------

std::string ISO8601DateTimeToStr(double D) { return isoDateTime(D, true) + "Z"; }

std::string ISO8601DateTimeToStr(double D, int32_t OffsetMinutes) {
  return isoDateTime(D, true) + isoZone(OffsetMinutes);
}

std::string ISO8601DateHHNNToStr(double D) { return isoDateTime(D, false) + "Z"; }

std::string ISO8601DateToStr(double D) {
  uint16_t y, mo, d;
  DecodeDate(D, y, mo, d);
  return isoDate(y, mo, d);
}

std::string ISO8601TimeToStr(double D) {
  uint16_t h, n, s, ms;
  DecodeTime(D, h, n, s, ms);
  return isoTime(h, n, s);
}

std::string ISO8601TimeToStr(double D, int32_t OffsetMinutes) {
  return ISO8601TimeToStr(D) + isoZone(OffsetMinutes);
}

double ISO8601StrToTime(std::string_view S) { return isoTimeOf(std::u32string_view(ToCodePoints(S))); }

namespace {

template <typename TChar>
double isoDateTimeOf(std::basic_string_view<TChar> v) {
  if (v.size() > 9 && v[4] == '-' && v[7] == '-') {
    const int32_t year = intField(v, 0, 4);
    const int32_t month = intField(v, 5, 2);
    const int32_t day = intField(v, 8, 2);
    const double date = (year == 0 && month == 0 && day == 0) ? 0.0 : EncodeDate(year, month, day);
    if (v.size() > 10 && v[10] == 'T') {
      // Composed rather than added, so that days before 1899-12-30 keep their time of day.
      return ComposeDateTime(date, isoTimeOf(v.substr(11)));
    }
    return date;
  }
  return isoTimeOf(v);
}

}  // namespace

double ISO8601StrToDateTime(std::string_view S) {
  // An ASCII text (every date and time written as ISO 8601 is) is read as it stands.
  if (std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return isoDateTimeOf(S);
  const std::u32string cps = ToCodePoints(S);
  return isoDateTimeOf(std::u32string_view(cps));
}

// ---- Files and formats -------------------------------------------------------------------------

bool IsRecentDate(double D, double Days) {
  if (!(Days > 0)) return false;  // NaN included
  const double now = Now();
  if (std::isnan(D)) return false;
  if (D < MinDateTime || D > MaxDateTime) {
    // Not a date of the calendar: the plain comparison of the numbers.
    return now < D + std::trunc(std::min(Days, kMaxAgeDays)) +
                     std::nearbyint(Frac(std::min(Days, kMaxAgeDays)) * MinsPerDay) / MinsPerDay;
  }
  return DateTimeToMSecs(now) < DateTimeToMSecs(D) + ageLimitMSecs(Days);
}

bool IsRecentFile(const std::string& FileName, double Days, bool& Exists) {
  Exists = fileExists(FileName);
  if (!Exists) return false;
  if (Days <= 0) return true;
  if (std::isnan(Days)) return false;
  return modifiedWithin(FileName, ageLimitMSecs(Days));
}

bool IsRecentFile(const std::string& FileName, double Days) {
  bool exists = false;
  return IsRecentFile(FileName, Days, exists);
}

bool IsRecentMinutesFile(const std::string& FileName, int32_t Minutes) {
  if (!fileExists(FileName)) return false;
  if (Minutes <= 0) return true;
  return modifiedWithin(FileName, int64_t{Minutes} * kMSecsPerMinute);
}

TGeoDataFormat FindGeoDataFormat(std::string_view Text) {
  const std::string t = AsciiLowerCase(Text);
  if (hasRootTag(t, "<kml")) return gdfKml;
  if (hasRootTag(t, "<gpx")) return gdfGpx;
  const auto has = [&t](std::string_view w) { return t.find(w) != std::string::npos; };
  if (has("feature") && has("geometry") && has("type")) return gdfGeoJson;
  if (has("geometrycollection") || has("point") || has("linestring") || has("polygon")) {
    return gdfWkt;
  }
  return gdfText;
}

std::string NormalizeLocalFilename(const std::string& S) {
  if (S.find('\\') == std::string::npos) return S;
  std::string normalized = S;
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  return fileExists(normalized) ? normalized : S;
}

std::string FilenameToIdString(const std::string& S) {
  std::string s = S;
  for (std::string_view what : {"http:", ":", "www.", "-", "\\", "/", ".", "\"", "'"}) {
    removeAll(s, what);
  }
  return UnicodeLowerCase(s);
}

void DirectoryGetFiles(const std::string& Dir, TStringList* List) {
  if (Dir.empty() || List == nullptr) return;
  // Depth first with an explicit stack: a folder's files, then each of its subfolders in turn.
  std::vector<fs::path> pending{fs::path(Dir)};
  std::vector<fs::path> files, dirs;
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    files.clear();
    dirs.clear();
    listFolder(dir, &files, &dirs);
    for (const fs::path& f : files) List->Add(f.string());
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) pending.push_back(*it);
  }
}

void DirectoryGetDirectorie(const std::string& Dir, TStringList* List) {
  if (Dir.empty()) return;
  std::error_code ec;
  fs::create_directories(fs::path(Dir), ec);
  if (List == nullptr) return;
  std::vector<fs::path> dirs;
  listFolder(fs::path(Dir), nullptr, &dirs);
  for (const fs::path& d : dirs) List->Add(d.string());
}

std::string AppDataPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute path counts (a relative one is ignored, as the XDG rules ask).
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
    home = h;
  } else {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return std::string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home == "/" ? std::string("/.local/share") : home + "/.local/share";
}

}  // namespace orvane
