// Number and text conversions of the map library: locale-free number texts, booleans, tokens,
// replacing and stripping, the "#code#" escapes of the section text format, HTML and KML escaping,
// accent folding, Windows-1252 <-> UTF-8, CRC-32 and zoom-dependent values.
//
// Texts are UTF-8. Where a position or a character code is visible to callers (1-based positions,
// "#code#", "&#code;"), it counts Unicode code points; Crc32Str hashes UTF-16 units.
// Numbers never go through printf, iostreams or the C locale: std::to_chars / std::from_chars.

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_ascii.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// ---------------------------------------------------------------------------------------------
// Small character helpers

inline bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Length of the ASCII run at the start of s, looking at no more than `max` bytes (8 at a time).
size_t asciiPrefix(std::string_view s, size_t max) {
  const size_t n = std::min(max, s.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool sameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
  return true;
}

// Key of a code point for comparisons that ignore letter case: simple (one to one) case mapping,
// so that positions in the original text stay valid.
inline char32_t caseKey(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(g_unichar_tolower(g_unichar_toupper(static_cast<gunichar>(c))));
}

// Decodes the code point at pos (ASCII inline) and advances pos.
inline char32_t nextCp(std::string_view s, size_t& pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  return DecodeUtf8At(s, pos);
}

void appendUInt(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The code points of a set of characters (Chars parameters), optionally by case key.
std::u32string charSet(std::string_view chars, bool ignoreCase) {
  std::u32string set;
  size_t pos = 0;
  while (pos < chars.size()) {
    const char32_t c = nextCp(chars, pos);
    set.push_back(ignoreCase ? caseKey(c) : c);
  }
  return set;
}

inline bool inSet(const std::u32string& set, char32_t c) {
  return set.find(c) != std::u32string::npos;
}

// ---------------------------------------------------------------------------------------------
// Writing numbers

constexpr size_t kNumBuf = 40;

// Writes NAN, INF or -INF; returns the length, or 0 when x is finite.
size_t writeNonFinite(double x, char* buf) {
  if (std::isnan(x)) {
    std::memcpy(buf, "NAN", 3);
    return 3;
  }
  if (std::isinf(x)) {
    if (x < 0) {
      std::memcpy(buf, "-INF", 4);
      return 4;
    }
    std::memcpy(buf, "INF", 3);
    return 3;
  }
  return 0;
}

// Rewrites the exponent that to_chars wrote ("e+15", "e-05") in our form ("E15", "E-5") in place;
// returns the new end.
char* fixExponent(char* e, char* end) {
  *e++ = 'E';
  char* src = e;
  if (*src == '+') {
    ++src;
  } else if (*src == '-') {
    ++src;
    ++e;
  }
  while (src + 1 < end && *src == '0') ++src;
  while (src < end) *e++ = *src++;
  return e;
}

// The general format with 15 significant digits; buf holds at least kNumBuf characters.
size_t writeGeneral15(double x, char* buf) {
  if (size_t n = writeNonFinite(x, buf)) return n;
  if (x == 0) {  // -0 too
    buf[0] = '0';
    return 1;
  }
  // Shortest round-trip digits first: for a normal double, when there are 15 or fewer, they are
  // exactly the value rounded to 15 significant digits without trailing zeros (a decimal of at
  // most 15 digits survives the trip to a double and back), and they are the cheaper ones to get.
  // Subnormal values have fewer bits than that, so they always take the rounding path.
  char tmp[kNumBuf];
  const bool normal = std::fabs(x) >= std::numeric_limits<double>::min();
  auto r = normal ? std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific)
                  : std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific, 14);
  // tmp: [-]d[.ddd]e(+|-)dd[d]
  const bool negative = tmp[0] == '-';
  const char* p = tmp + (negative ? 1 : 0);
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(r.ptr - p)));
  const char* mantissaEnd = e;
  // Seventeen shortest digits are rounded to 15 here: no number of 16 digits lies between the
  // value and them (it would be a shorter round-trip form), so they round as the value does.
  // Sixteen digits take the exact rounding of the library.
  const bool roundShortest = normal && e - p == 18;
  if (!normal || (e - p > 16 && !roundShortest)) {  // more than 15 digits: round to 15
    if (normal) {
      r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific, 14);
      e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(r.ptr - p)));
    }
    const char* last = e - 1;
    while (*last == '0') --last;
    if (*last == '.') --last;
    mantissaEnd = last + 1;
  }
  int exp10 = 0;
  for (const char* q = e + 2; q < r.ptr; ++q) exp10 = exp10 * 10 + (*q - '0');
  if (e[1] == '-') exp10 = -exp10;
  // The significant digits d1..dn, without the point.
  char digits[20];
  size_t n = 0;
  digits[n++] = *p;
  for (const char* q = p + 2; q < mantissaEnd; ++q) digits[n++] = *q;
  if (roundShortest) {
    const bool up = digits[15] >= '5';
    n = 15;
    if (up) {
      size_t i = n;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {  // 9.99...9 becomes 10
        digits[0] = '1';
        ++exp10;
      } else {
        ++digits[i - 1];
      }
    }
    while (n > 1 && digits[n - 1] == '0') --n;
  }
  const int E = exp10 + 1;  // value = 0.d1d2...dn x 10^E
  char* out = buf;
  if (negative) *out++ = '-';
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -E; ++i) *out++ = '0';
      for (size_t i = 0; i < n; ++i) *out++ = digits[i];
    } else {
      const auto intLen = static_cast<size_t>(E);
      for (size_t i = 0; i < intLen; ++i) *out++ = i < n ? digits[i] : '0';
      if (n > intLen) {
        *out++ = '.';
        for (size_t i = intLen; i < n; ++i) *out++ = digits[i];
      }
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      for (size_t i = 1; i < n; ++i) *out++ = digits[i];
    }
    *out++ = 'E';
    if (exp10 < 0) *out++ = '-';
    out = std::to_chars(out, buf + kNumBuf, static_cast<unsigned>(exp10 < 0 ? -exp10 : exp10)).ptr;
  }
  return static_cast<size_t>(out - buf);
}

// Scientific form with `significant` digits, trailing zeros dropped, exponent as DoubleToStr.
std::string scientific(double x, int significant) {
  char buf[kNumBuf];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, significant - 1);
  char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
  char* last = e - 1;
  if (std::memchr(buf, '.', static_cast<size_t>(e - buf)) != nullptr) {
    while (*last == '0') --last;
    if (*last == '.') --last;
  }
  const size_t mantissa = static_cast<size_t>(last + 1 - buf);
  std::memmove(buf + mantissa, e, static_cast<size_t>(r.ptr - e));
  char* end = fixExponent(buf + mantissa, buf + mantissa + (r.ptr - e));
  return std::string(buf, end);
}

// ---------------------------------------------------------------------------------------------
// Reading numbers

// After from_chars reported a value out of range: true when the text is too small for a double
// (so it reads as zero), false when it is too large. `s` matched a number grammar, without its
// sign and with "." as the decimal separator.
bool isUnderflow(std::string_view s) {
  size_t i = 0;
  int64_t magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool found = false;
  int64_t intDigits = 0;
  while (i < s.size() && IsAsciiDigit(s[i])) {
    if (found || s[i] != '0') {
      found = true;
      ++intDigits;
    }
    ++i;
  }
  if (found) {
    magnitude = intDigits;
  } else if (i < s.size() && s[i] == '.') {
    ++i;
    int64_t zeros = 0;
    while (i < s.size() && s[i] == '0') {
      ++zeros;
      ++i;
    }
    magnitude = -zeros;
  }
  while (i < s.size() && s[i] != 'e' && s[i] != 'E') ++i;
  int64_t exp = 0;
  if (i < s.size()) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    for (; i < s.size(); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 100000000);
    if (neg) exp = -exp;
  }
  return magnitude + exp <= 0;
}

// Converts a text that already matched a number grammar. `body` has no sign; the separator is '.'.
bool convertNumber(std::string_view body, bool negative, double& out) {
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (!isUnderflow(body)) return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

// Steps over an exponent ("E" or "e", a sign, digits) at `i`, if there is one; false when the
// exponent has no digits.
bool skipExponent(std::string_view s, size_t& i) {
  const size_t n = s.size();
  if (i >= n || (s[i] != 'e' && s[i] != 'E')) return true;
  ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t x0 = i;
  while (i < n && IsAsciiDigit(s[i])) ++i;
  return i != x0;
}

// Strict grammar: [sign] digits ["." digits] [("E"|"e") [sign] digits], nothing else.
bool readStrict(std::string_view s, double& out) {
  const size_t n = s.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t body = i;
  const size_t d0 = i;
  while (i < n && IsAsciiDigit(s[i])) ++i;
  if (i == d0) return false;
  if (i < n && s[i] == '.') {
    const size_t f0 = ++i;
    while (i < n && IsAsciiDigit(s[i])) ++i;
    if (i == f0) return false;
  }
  if (!skipExponent(s, i)) return false;
  if (i != n) return false;
  return convertNumber(s.substr(body), negative, out);
}

// The lenient float reader (the platform's): surrounding blanks, "5." and ".5" accepted;
// `point` is the decimal separator.
bool readLenient(std::string_view s, char point, double& out) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  const size_t n = s.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t body = i;
  size_t digits = 0;
  while (i < n && IsAsciiDigit(s[i])) ++i, ++digits;
  if (i < n && s[i] == point) {
    ++i;
    while (i < n && IsAsciiDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (!skipExponent(s, i)) return false;
  if (i != n) return false;
  // from_chars wants "." and at least one digit on each side of it in every implementation.
  std::string text;
  text.reserve(n - body + 2);
  for (size_t k = body; k < n; ++k) {
    if (s[k] == point) {
      if (text.empty()) text.push_back('0');
      text.push_back('.');
      if (k + 1 >= n || !IsAsciiDigit(s[k + 1])) text.push_back('0');
    } else {
      text.push_back(s[k]);
    }
  }
  return convertNumber(text, negative, out);
}

// [sign] (digits | "$" hex digits), 32 bits.
bool readInt32(std::string_view s, int32_t& out) {
  const size_t n = s.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= n) return false;
  if (s[i] == '$') {
    ++i;
    if (i >= n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
      const char c = s[i];
      int d;
      if (IsAsciiDigit(c)) d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFull) return false;
    }
    // Hexadecimal texts are the 32 bits of the value ("$FFFFFFFF" is -1).
    const auto bits = static_cast<uint32_t>(v);
    const uint32_t value = negative ? 0u - bits : bits;
    out = static_cast<int32_t>(value);
    return true;
  }
  int64_t v = 0;
  const size_t d0 = i;
  for (; i < n; ++i) {
    if (!IsAsciiDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (i == d0) return false;
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tables

constexpr std::array<uint32_t, 256> kCrc32Table = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// RemoveAccent's table over the codes 00..FF.
const std::array<uint16_t, 256>& accentTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(i);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint16_t>(c - 32);
    auto set = [&](const char16_t* codes, char16_t to) {
      for (; *codes; ++codes) t[*codes] = to;
    };
    set(u"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5", u'A');
    set(u"\u00C7\u00E7", u'C');
    set(u"\u00C8\u00C9\u00CA\u00CB\u00E8\u00E9\u00EA\u00EB", u'E');
    set(u"\u00CC\u00CD\u00CE\u00CF\u00EC\u00ED\u00EE\u00EF", u'I');
    set(u"\u00D0\u00F0", u'D');
    set(u"\u00D1\u00F1", u'N');
    set(u"\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8", u'O');
    set(u"\u00D9\u00DA\u00DB\u00DC\u00F9\u00FA\u00FB\u00FC", u'U');
    set(u"\u00DD\u00FD\u00FF", u'Y');
    t[0xE6] = 0xC6;  // ae -> AE
    t[0xFE] = 0xDE;  // thorn
    t[0xAD] = '*';   // soft hyphen
    for (int b = 0x80; b <= 0x9F; ++b) t[b] = kCp1252ToUnicode[b];
    t[0x8A] = t[0x9A] = 'S';
    t[0x8E] = t[0x9E] = 'Z';
    t[0x9C] = 0x0152;  // oe -> OE
    t[0x9F] = 'Y';
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive search: byte offsets of the matches of `old` in `s`.

std::vector<std::pair<size_t, size_t>> findNoCase(std::string_view s, std::string_view old,
                                                  bool firstOnly) {
  std::vector<std::pair<size_t, size_t>> hits;  // (offset, length) in bytes
  if (old.empty() || s.empty()) return hits;
  if (isAscii(s) && isAscii(old)) {
    std::string ls(s.size(), '\0'), lo(old.size(), '\0');
    std::transform(s.begin(), s.end(), ls.begin(), AsciiLowerChar);
    std::transform(old.begin(), old.end(), lo.begin(), AsciiLowerChar);
    size_t pos = 0;
    while ((pos = ls.find(lo, pos)) != std::string::npos) {
      hits.emplace_back(pos, lo.size());
      if (firstOnly) break;
      pos += lo.size();
    }
    return hits;
  }
  std::u32string keys;
  std::vector<size_t> offsets;
  keys.reserve(s.size());
  offsets.reserve(s.size() + 1);
  size_t pos = 0;
  while (pos < s.size()) {
    offsets.push_back(pos);
    keys.push_back(caseKey(nextCp(s, pos)));
  }
  offsets.push_back(s.size());
  const std::u32string pattern = charSet(old, true);
  size_t k = 0;
  while ((k = keys.find(pattern, k)) != std::u32string::npos) {
    hits.emplace_back(offsets[k], offsets[k + pattern.size()] - offsets[k]);
    if (firstOnly) break;
    k += pattern.size();
  }
  return hits;
}

std::string replaceHits(std::string_view s, const std::vector<std::pair<size_t, size_t>>& hits,
                        std::string_view replacement) {
  if (hits.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size() + hits.size() * replacement.size());
  size_t last = 0;
  for (const auto& [at, len] : hits) {
    out.append(s.substr(last, at - last));
    out.append(replacement);
    last = at + len;
  }
  out.append(s.substr(last));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Entities: one pass, so that a decoded "&" never starts another entity.

struct Entity {
  std::string_view name;  // with "&" and ";"
  std::string_view text;
};

constexpr Entity kEntities[] = {
    {"&apos;", "'"}, {"&#39;", "'"},  {"&#160;", " "}, {"&amp;", "&"},
    {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""}, {"&nbsp;", " "},
};

// Appends the decoded entity at s[i] (an "&") and returns its length, or 0 when none matches.
size_t decodeEntityAt(std::string_view s, size_t i, bool withCopyright, std::string& out) {
  const std::string_view rest = s.substr(i);
  for (const Entity& e : kEntities) {
    if (rest.size() >= e.name.size() && sameAsciiNoCase(rest.substr(0, e.name.size()), e.name)) {
      out.append(e.text);
      return e.name.size();
    }
  }
  if (withCopyright && rest.size() >= 6 && sameAsciiNoCase(rest.substr(0, 6), "&copy;")) {
    out.append("\u00A9");
    return 6;
  }
  return 0;
}

std::string decodeEntities(std::string_view s, bool stripHtmlExtras) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '&') {
      if (size_t len = decodeEntityAt(s, i, stripHtmlExtras, out)) {
        i += len;
        continue;
      }
    } else if (stripHtmlExtras && c == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.append("  ");
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Appends the escape "#code#".
void appendEscape(std::string& out, char32_t c) {
  out.push_back('#');
  appendUInt(out, c);
  out.push_back('#');
}

// Reads "#code#" at s[i] with the code in its plain decimal form (no leading zero); returns its
// length (0 when there is none) and the code.
size_t readEscapeAt(std::string_view s, size_t i, char32_t& code) {
  size_t j = i + 1;
  uint32_t v = 0;
  while (j < s.size() && IsAsciiDigit(s[j]) && j - i <= 7) v = v * 10 + static_cast<uint32_t>(s[j++] - '0');
  const size_t nd = j - i - 1;
  if (nd == 0 || j >= s.size() || s[j] != '#') return 0;
  if (nd > 1 && s[i + 1] == '0') return 0;
  code = v;
  return j + 1 - i;
}

}  // namespace

// =============================================================================================
// Numbers

std::string DoubleToStr(double X) {
  char buf[kNumBuf];
  return std::string(buf, writeGeneral15(X, buf));
}

std::string DoubleToStrDigit(double X, int32_t Digits) {
  char buf[400];
  if (size_t n = writeNonFinite(X, buf)) return std::string(buf, n);
  Digits = std::clamp(Digits, 0, 18);
  auto r = std::to_chars(buf, buf + sizeof buf, X, std::chars_format::fixed, Digits);
  char* p = buf + (buf[0] == '-' ? 1 : 0);
  const char* point = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(r.ptr - p)));
  const auto intDigits = static_cast<size_t>((point ? point : r.ptr) - p);
  if (intDigits > static_cast<size_t>(Digits) + 4) return scientific(X, Digits + 4);
  // A value that rounds to zero is written without its sign.
  if (p != buf && std::all_of(p, r.ptr, [](char c) { return c == '0' || c == '.'; }))
    return std::string(p, r.ptr);
  return std::string(buf, r.ptr);
}

std::string DoubleDoubleToStr(double A, double B) {
  char buf[2 * kNumBuf + 1];
  size_t n = writeGeneral15(A, buf);
  buf[n++] = ',';
  n += writeGeneral15(B, buf + n);
  return std::string(buf, n);
}

std::string TripleDoubleToStr(double A, double B, double C) {
  char buf[3 * kNumBuf + 2];
  size_t n = writeGeneral15(A, buf);
  buf[n++] = ',';
  n += writeGeneral15(B, buf + n);
  buf[n++] = ',';
  n += writeGeneral15(C, buf + n);
  return std::string(buf, n);
}

std::string LatLngAltToStr(double A, double B, double C) {
  return TripleDoubleToStr(A, B, C == -9999 ? 0.0 : C);
}

std::string DoubleToIntStr(double X, int32_t Factor) {
  std::string out;
  const int64_t v = Round(static_cast<double>(Factor) * X);
  if (v < 0) out.push_back('-');
  appendUInt(out, v < 0 ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  return out;
}

double StrToIntDouble(std::string_view S, double Divisor) {
  int32_t v;
  if (!readInt32(S, v)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return static_cast<double>(v) / Divisor;
}

double StrToDoubleDef(std::string_view S, double Default) {
  double d;
  return readStrict(S, d) ? d : Default;
}

double TryStrToDouble(std::string_view S, double Default) { return StrToDoubleDef(S, Default); }

double StrToDouble(std::string_view S) { return StrToDoubleDef(S, -1); }

bool IsNumeric(std::string_view S, double& D) { return readStrict(S, D); }

bool isStrToDouble(std::string_view S, double& D) { return readStrict(S, D); }

double StrToDoubleSecu(std::string_view S) {
  if (S.empty()) return -1;
  double d;
  if (!readLenient(S, '.', d))
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return d;
}

void DoubleStrToDouble(std::string_view S1, std::string_view S2, double& D1, double& D2) {
  auto read = [](std::string_view s) {
    double d;
    if (readLenient(s, '.', d) || readLenient(s, ',', d)) return d;
    return -1.0;
  };
  D1 = read(S1);
  D2 = read(S2);
}

bool SameValue(double A, double B) {
  if (A == B) return true;
  return std::fabs(A - B) <= std::min(std::fabs(A), std::fabs(B)) * 1e-12;
}

int32_t _MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return -1;
  // |A * B| <= 2^62: exact in 64 bits; the quotient is rounded half to even exactly.
  const int64_t p = static_cast<int64_t>(A) * B;
  int64_t q = p / C;
  const int64_t r = p % C;
  const uint64_t twiceR = 2 * static_cast<uint64_t>(r < 0 ? -r : r);
  const uint64_t absC = static_cast<uint64_t>(C < 0 ? -static_cast<int64_t>(C) : C);
  if (twiceR > absC || (twiceR == absC && (q & 1) != 0)) q += ((p < 0) != (C < 0)) ? -1 : 1;
  if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min())
    throw ERangeError("Range check error");
  return static_cast<int32_t>(q);
}

int32_t SecureStrToInt(std::string_view S, int32_t Default) {
  int32_t v;
  return readInt32(S, v) ? v : Default;
}

std::string KMToString(double Km) {
  if (Km < 1) return DoubleToStr(std::nearbyint(Km * 1000)) + " m";
  return DoubleToStrDigit(Km, 2) + " km";
}

int32_t StrToValueZoomed(std::string_view S, int32_t Zoom, int32_t Default) {
  int32_t v;
  if (readInt32(S, v)) return v;
  while (!S.empty()) {
    const size_t comma = S.find(',');
    std::string_view item = S.substr(0, comma);
    S = comma == std::string_view::npos ? std::string_view() : S.substr(comma + 1);
    const size_t eq = item.find('=');
    const std::string_view value = item.substr(0, eq);
    const std::string_view range = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const size_t dash = range.find('-');
    const int32_t z1 = SecureStrToInt(range.substr(0, dash), 0);
    const int32_t z2 = dash == std::string_view::npos ? z1 : SecureStrToInt(range.substr(dash + 1), z1);
    if (z1 <= Zoom && Zoom <= z2) return SecureStrToInt(value, Default);
  }
  return Default;
}

// =============================================================================================
// Booleans

std::string BoolToStr(bool B) { return B ? "true" : "false"; }

bool StrToBool(std::string_view S) { return sameAsciiNoCase(S, "true"); }

bool StrToBoolDef(std::string_view S, bool Default) {
  if (sameAsciiNoCase(S, "true")) return true;
  if (sameAsciiNoCase(S, "false")) return false;
  return Default;
}

bool IsBool(std::string_view S) { return sameAsciiNoCase(S, "true") || sameAsciiNoCase(S, "false"); }

// =============================================================================================
// Text

std::string strToken(std::string& S, char Separator) {
  // The separator may lie at any position (no 16-bit limit: long lines are common).
  const size_t p = S.find(Separator);
  std::string token;
  if (p == std::string::npos) {
    token.swap(S);
    return token;
  }
  token.assign(S, 0, p);
  S.erase(0, p + 1);
  return token;
}

std::vector<std::string> Explode(std::string_view S, char Separator, int32_t Count) {
  if (Count < 0) return {};
  std::vector<std::string> result(static_cast<size_t>(Count) + 1);
  if (Count == 0) {
    result[0] = std::string(S);
    return result;
  }
  size_t index = 0;
  size_t start = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != Separator) continue;
    result[index++] = std::string(S.substr(start, i - start));
    start = i + 1;
    if (index == static_cast<size_t>(Count)) {
      result[index] = std::string(S.substr(start));
      return result;
    }
  }
  result[index] = std::string(S.substr(start));
  return result;
}

std::string Remplace_Str(std::string_view S, std::string_view Old, std::string_view New) {
  return replaceHits(S, findNoCase(S, Old, false), New);
}

std::string Remplace_FirstStr(std::string_view S, std::string_view Old, std::string_view New) {
  return replaceHits(S, findNoCase(S, Old, true), New);
}

std::string Remplace_AStr(std::string_view S, std::string_view Old, std::string_view New) {
  std::vector<std::pair<size_t, size_t>> hits;
  if (!Old.empty()) {
    for (size_t p = S.find(Old); p != std::string_view::npos; p = S.find(Old, p + Old.size()))
      hits.emplace_back(p, Old.size());
  }
  return replaceHits(S, hits, New);
}

int32_t PosEx_Sha_Pas_2(std::string_view SubStr, std::string_view S, int32_t Offset) {
  if (SubStr.empty() || S.empty() || Offset < 1) return 0;
  // Offset and the result count code points; over ASCII text they are byte positions, which
  // keeps a scan that calls this with growing offsets linear in practice.
  const auto skip = static_cast<size_t>(Offset) - 1;
  const size_t from = asciiPrefix(S, skip) >= skip ? skip : Utf8OffsetOfIndex(S, skip);
  if (from >= S.size()) return 0;
  const size_t at = S.find(SubStr, from);
  if (at == std::string_view::npos) return 0;
  const std::string_view between = S.substr(from, at - from);
  const size_t count = asciiPrefix(between, between.size()) == between.size() ? between.size()
                                                                                : Utf8Length(between);
  const size_t position = static_cast<size_t>(Offset) + count;
  return position > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(position);
}

int32_t FastPos(std::string_view S, std::string_view SubStr, int32_t /*LenS*/, int32_t /*LenSub*/,
                int32_t Offset) {
  return PosEx_Sha_Pas_2(SubStr, S, Offset);
}

std::string StripCar(std::string_view Chars, std::string_view S) {
  const std::u32string set = charSet(Chars, true);
  std::string out;
  out.reserve(S.size());
  size_t pos = 0;
  while (pos < S.size()) {
    const size_t at = pos;
    const char32_t c = nextCp(S, pos);
    if (!inSet(set, caseKey(c))) out.append(S.substr(at, pos - at));
  }
  return out;
}

std::string StripCars(std::string_view Chars, std::string_view S) {
  const std::u32string set = charSet(Chars, false);
  std::string out;
  out.reserve(S.size());
  size_t pos = 0;
  while (pos < S.size()) {
    const size_t at = pos;
    const char32_t c = nextCp(S, pos);
    if (c > 30 && !inSet(set, c)) out.append(S.substr(at, pos - at));
  }
  return out;
}

bool IsCarsFind(std::string_view Chars, std::string_view S) {
  const std::u32string set = charSet(Chars, false);
  size_t pos = 0;
  while (pos < S.size()) {
    const char32_t c = nextCp(S, pos);
    if (c <= 30 || inSet(set, c)) return true;
  }
  return false;
}

std::string CsvQuote(std::string_view S) {
  const bool special = std::any_of(S.begin(), S.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || c == '"' || c == ',' || c == ';' || c == '\'';
  });
  double d;
  if (!special || readStrict(S, d)) return std::string(S);
  // Inner quotes are doubled, as every CSV reader (ours included) expects.
  std::string out;
  out.reserve(S.size() + 4);
  out.push_back('"');
  for (char c : S) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

namespace {

// The characters are ASCII and none after the first is "#" or a digit: one pass over the bytes
// escapes them (no byte of a multi-byte character is ASCII).
bool isAsciiEscapeSet(std::string_view Chars) {
  for (size_t k = 0; k < Chars.size(); ++k) {
    const auto c = static_cast<unsigned char>(Chars[k]);
    if (c >= 0x80 || (k > 0 && (c == '#' || IsAsciiDigit(static_cast<char>(c))))) return false;
  }
  return true;
}

void appendAsciiEscaped(std::string& Out, std::string_view Chars, std::string_view S) {
  uint64_t set[2] = {0, 0};  // the ASCII characters to escape, one bit each
  for (char c : Chars) set[static_cast<unsigned char>(c) >> 6] |= uint64_t{1} << (c & 63);
  size_t from = 0;
  for (size_t at = 0; at < S.size(); ++at) {
    const auto c = static_cast<unsigned char>(S[at]);
    if (c >= 0x80 || !((set[c >> 6] >> (c & 63)) & 1)) continue;
    Out.append(S.substr(from, at - from));
    appendEscape(Out, c);
    from = at + 1;
  }
  Out.append(S.substr(from));
}

}  // namespace

void AppendEncodeCar(std::string& Out, std::string_view Chars, std::string_view S) {
  if (isAsciiEscapeSet(Chars)) appendAsciiEscaped(Out, Chars, S);
  else Out.append(EncodeCar(Chars, S));
}

std::string EncodeCar(std::string_view Chars, std::string_view S) {
  if (S.empty() || Chars.empty()) return std::string(S);
  if (isAsciiEscapeSet(Chars)) {
    std::string out;
    appendAsciiEscaped(out, Chars, S);
    return out;
  }
  const std::u32string set = charSet(Chars, false);
  // The characters are taken in the order given. When a later one is "#" or a digit, it also
  // changes the escapes written before it: do the passes one by one then.
  bool sequential = false;
  for (size_t k = 1; k < set.size(); ++k)
    if (set[k] == U'#' || (set[k] >= U'0' && set[k] <= U'9')) sequential = true;
  if (sequential) {
    std::string text(S);
    for (char32_t c : set) {
      const std::string from = Utf8Of(c);
      std::string to;
      appendEscape(to, c);
      text = Remplace_AStr(text, from, to);
    }
    return text;
  }
  std::string out;
  out.reserve(S.size() + 8);
  size_t pos = 0;
  while (pos < S.size()) {
    const size_t at = pos;
    const char32_t c = nextCp(S, pos);
    if (inSet(set, c)) appendEscape(out, c);
    else out.append(S.substr(at, pos - at));
  }
  return out;
}

std::string DecodeCar(std::string_view Chars, std::string_view S) {
  if (S.empty() || Chars.empty()) return std::string(S);
  const std::u32string set = charSet(Chars, false);
  // One pass from left to right: a decoded character never joins the text around it into a new
  // escape, so "#35#59#35#" (an escaped "#59#") gives "#59#" back when "#" is listed.
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    char32_t code;
    if (S[i] == '#') {
      if (size_t len = readEscapeAt(S, i, code); len != 0 && inSet(set, code)) {
        AppendUtf8(out, code);
        i += len;
        continue;
      }
    }
    out.push_back(S[i++]);
  }
  return out;
}

std::string DecodeCar(std::string_view S) {
  // Count = the length of S in code points; only the "Count - 1 written" test needs it.
  return DecodeCar(S, 1, static_cast<int32_t>(std::min<size_t>(Utf8Length(S), std::numeric_limits<int32_t>::max())));
}

std::string DecodeCar(std::string_view S, int32_t Start, int32_t Count) {
  if (Start < 1 || Count < Start) return std::string();
  // Start and Count are code-point positions.
  const size_t from = Utf8OffsetOfIndex(S, static_cast<size_t>(Start) - 1);
  size_t to = from;
  {
    size_t left = static_cast<size_t>(Count) - static_cast<size_t>(Start) + 1;
    while (left > 0 && to < S.size()) {
      nextCp(S, to);
      --left;
    }
    if (left > 0) return std::string();  // Count beyond the end of S
  }
  const std::string_view part = S.substr(from, to - from);
  const size_t limit = static_cast<size_t>(Count) - 1;
  std::string out;
  out.reserve(part.size());
  size_t written = 0;
  for (size_t i = 0; i < part.size();) {
    const size_t at = i;
    char32_t c;
    if (part[i] == '#' && i + 3 < part.size() && part[i + 3] == '#') {
      const std::string_view code = part.substr(i + 1, 2);
      c = code == "10" ? U'\n' : code == "13" ? U'\r' : code == "44" ? U',' : code == "58" ? U':'
          : code == "59" ? U';' : code == "61" ? U'=' : U'#';
      i += c == U'#' ? 1 : 4;
    } else {
      c = nextCp(part, i);
    }
    if (c <= 32 && (written == 0 || written >= limit)) continue;
    if (i - at == 4 && part[at] == '#') out.push_back(static_cast<char>(c));
    else out.append(part.substr(at, i - at));
    ++written;
  }
  return out;
}

std::string EchapHTML(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '\r' && i + 1 < S.size() && S[i + 1] == '\n') {
      out.append("<br>");
      ++i;
    } else {
      out.push_back(c == '"' ? '\'' : c);
    }
  }
  return out;
}

std::string HTMLAttributDoubleQuotToSimpleQuot(std::string_view S) {
  std::string out(S);
  bool inTag = false;
  for (char& c : out) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (c == '"' && inTag) c = '\'';
  }
  return out;
}

std::string EchapKML(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    if (c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string EntityToString(std::string_view S) { return decodeEntities(S, false); }

std::string StripHTML(std::string_view S) {
  std::string text;
  text.reserve(S.size());
  bool inTag = false;
  for (char c : S) {
    if (inTag) {
      if (c == '>') inTag = false;
    } else if (c == '<') {
      inTag = true;
    } else {
      text.push_back(c);
    }
  }
  text = decodeEntities(text, true);
  // Lines (CR LF, LF or CR), the empty ones left out but the last, joined by CR LF.
  std::vector<std::string_view> lines;
  const std::string_view t = text;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      lines.push_back(t.substr(start, i - start));
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < t.size()) lines.push_back(t.substr(start));
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].empty() && k + 1 < lines.size()) continue;
    out.append(lines[k]);
    out.append("\r\n");
  }
  size_t b = 0, e = out.size();
  while (b < e && static_cast<unsigned char>(out[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(out[e - 1]) <= ' ') --e;
  return out.substr(b, e - b);
}

std::string AccentToEntity(std::string_view S) {
  // One entity per code point (a character beyond U+FFFF is one entity, not two halves).
  std::string out;
  out.reserve(S.size() + S.size() / 2);
  size_t pos = 0;
  while (pos < S.size()) {
    const size_t at = pos;
    const char32_t c = nextCp(S, pos);
    if (c < 0x80) {
      out.push_back(S[at]);
    } else {
      out.append("&#");
      appendUInt(out, c);
      out.push_back(';');
    }
  }
  return out;
}

std::string UTF8Escape(std::string_view S) {
  auto hex4 = [&](size_t i, char32_t& v) {
    if (i + 4 > S.size()) return false;
    v = 0;
    for (size_t k = i; k < i + 4; ++k) {
      const char c = S[k];
      int d;
      if (IsAsciiDigit(c)) d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<char32_t>(d);
    }
    return true;
  };
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '\\') {
      // The run of plain characters up to the next escape, at once.
      const size_t escape = std::min(S.find('\\', i), S.size());
      out.append(S.data() + i, escape - i);
      i = escape;
      continue;
    }
    if (i + 1 >= S.size()) break;  // truncated escape: the text ends here
    const char e = S[i + 1];
    char plain = 0;
    switch (e) {
      case '\\': plain = '\\'; break;
      case '"': plain = '"'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      default: break;
    }
    if (plain != 0) {
      out.push_back(plain);
      i += 2;
      continue;
    }
    if (e != 'u') break;  // unknown escape: the text ends here
    char32_t cp;
    if (!hex4(i + 2, cp)) break;
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low;
      if (i + 1 < S.size() && S[i] == '\\' && S[i + 1] == 'u' && hex4(i + 2, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      } else {
        cp = kReplacementChar;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacementChar;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string RemoveAccent(std::string_view S) {
  const auto& table = accentTable();
  std::string out;
  out.reserve(S.size());
  size_t pos = 0;
  while (pos < S.size()) {
    const auto b = static_cast<unsigned char>(S[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(table[b]));
      ++pos;
      continue;
    }
    const char32_t c = DecodeUtf8At(S, pos);
    AppendUtf8(out, c <= 0xFF ? static_cast<char32_t>(table[c]) : c);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 4);
  for (char ch : S) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out.push_back(ch);
    else AppendUtf8(out, kCp1252ToUnicode[b]);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  const size_t n = S.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(S[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The length the lead byte announces (a stray continuation byte announces itself alone).
    size_t len = 1;
    if (b >= 0xC0 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) len = 3;
    else if (b >= 0xF0 && b <= 0xF7) len = 4;
    else if (b >= 0xF8 && b <= 0xFB) len = 5;
    else if (b >= 0xFC && b <= 0xFD) len = 6;
    int byte = -1;
    if ((len == 2 || len == 3) && i + len <= n) {
      char32_t cp = b & (len == 2 ? 0x1F : 0x0F);
      bool ok = true;
      for (size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(S[i + k]);
        if ((cb & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (cb & 0x3F);
      }
      // Overlong forms and surrogates are broken sequences too.
      if (ok && cp >= (len == 2 ? 0x80u : 0x800u) && !(cp >= 0xD800 && cp <= 0xDFFF))
        byte = UnicodeToCp1252(cp);
    }
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    i = std::min(n, i + len);
  }
  return out;
}

std::string Crc32Str(std::string_view S) {
  // Only the low byte of each UTF-16 unit enters (a character beyond U+FFFF gives two units).
  uint32_t crc = 0xFFFFFFFFu;
  auto step = [&crc](uint32_t unit) { crc = kCrc32Table[(crc ^ unit) & 0xFF] ^ (crc >> 8); };
  size_t pos = 0;
  while (pos < S.size()) {
    const auto b = static_cast<unsigned char>(S[pos]);
    if (b < 0x80) {
      step(b);
      ++pos;
      continue;
    }
    char32_t cp = DecodeUtf8At(S, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      step(0xD800 + (cp >> 10));
      step(0xDC00 + (cp & 0x3FF));
    } else {
      step(cp);
    }
  }
  crc ^= 0xFFFFFFFFu;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int k = 7; k >= 0; --k, crc >>= 4) out[static_cast<size_t>(k)] = kHex[crc & 0xF];
  return out;
}

std::string GetWindowsLanguage(uint32_t LCType) {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") name = "en_US";
  const size_t sep = name.find('_');
  std::string text = name;
  if (LCType == LOCALE_SISO639LANGNAME) text = name.substr(0, sep);
  else if (LCType == LOCALE_SISO3166CTRYNAME && sep != std::string::npos) text = name.substr(sep + 1);
  if (text.find('_') == std::string::npos) text += "_" + AsciiUpperCase(text);
  return text;
}

}  // namespace orvane
