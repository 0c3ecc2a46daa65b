/*
 * Converts text between UTF-8, code points, UTF-16 and Windows-1252, and changes or compares
 * letter case. DecodeUtf8At and AppendUtf8 carry most conversions: one reads a code point and
 * moves a cursor, the other writes it, and both turn what they cannot represent into U+FFFD, so
 * the loops built on them run past bad input without an error path. The constant Windows-1252
 * table serves both directions of that conversion. The Unicode case functions handle pure ASCII
 * themselves and go to GLib otherwise, after repairing invalid bytes. Nothing is remembered
 * between calls.
 */
#include "platform/lwEncoding.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace orvane {

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Continuation bytes have the top two bits 10, that is 0x80 to 0xBF.
inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Every path moves pos forward by at least one byte, which is what lets the callers' loops end.
// The lead byte gives the length and the first payload bits, and each continuation byte adds six
// more: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
char32_t DecodeUtf8At(std::string_view s, size_t& pos) noexcept {
  const size_t n = s.size();
  const auto c0 = static_cast<unsigned char>(s[pos]);
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  size_t len;
  char32_t cp;
  // Smallest code point that needs this length; anything below it is an overlong form and is
  // rejected after decoding.
  char32_t min;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; 80 to BF cannot
  // start a sequence at all.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
    cp = c0 & 0x1F;
    min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    cp = c0 & 0x0F;
    min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    cp = c0 & 0x07;
    min = 0x10000;
  } else {
    ++pos;
    return kReplacementChar;
  }
  // This must come before the loop, which reads up to s[pos + len - 1] without a check of its own.
  if (pos + len > n) {
    ++pos;
    return kReplacementChar;
  }
  for (size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + i]);
    if (!isCont(c)) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: E2
      // 41 gives U+FFFD and then 'A'.
      ++pos;
      return kReplacementChar;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Catches what the lead byte alone cannot rule out: E0 80 80 is overlong, ED A0 80 is a
  // surrogate, and F4 90 80 80 lies beyond U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacementChar;
  }
  pos += len;
  return cp;
}

bool IsValidUtf8(std::string_view s) noexcept {
  size_t pos = 0;
  while (pos < s.size()) {
    // Thirty-two ASCII bytes at a time, then eight.
    uint64_t words[4];
    // The mask tests the top bit of every byte at once, so byte order does not matter; memcpy
    // allows reading from an unaligned position.
    while (pos + 32 <= s.size() && (std::memcpy(words, s.data() + pos, 32),
                                    ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0))
      pos += 32;
    uint64_t word;
    while (pos + 8 <= s.size() && (std::memcpy(&word, s.data() + pos, 8), (word & 0x8080808080808080ULL) == 0)) pos += 8;
    if (pos >= s.size()) break;
    // Here either fewer than eight bytes remain or one of the next eight is not ASCII, so single
    // steps lead up to it.
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      continue;
    }
    const size_t before = pos;
    const char32_t cp = DecodeUtf8At(s, pos);
    // A genuine U+FFFD takes three bytes; a replacement for bad input advances one.
    if (cp == kReplacementChar && pos - before == 1) return false;
  }
  return true;
}

// The ranges follow the payload each length can hold: 7, 11, 16 and 21 bits. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf8Of(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

size_t Utf8Length(std::string_view s) noexcept {
  size_t count = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      // The value is not needed, only the advance of pos.
      DecodeUtf8At(s, pos);
    }
    ++count;
  }
  return count;
}

std::u32string ToCodePoints(std::string_view s) {
  std::u32string out;
  // An upper bound, since a code point uses at least one byte.
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(DecodeUtf8At(s, pos));
  return out;
}

std::string FromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) AppendUtf8(out, c);
  return out;
}

// Walks from the start, so the cost grows with index. For "aé€" index 2 gives offset 3, after one
// byte and then two.
size_t Utf8OffsetOfIndex(std::string_view s, size_t index) noexcept {
  size_t pos = 0;
  while (index > 0 && pos < s.size()) {
    DecodeUtf8At(s, pos);
    --index;
  }
  return pos;
}

// ---------------------------------------------------------------------------------------------
// UTF-16

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes: four bytes become two units, shorter
  // sequences one.
  out.reserve(s.size());
  ForEachUtf16Unit(s, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string FromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The low half is then skipped so that it is not read again as unpaired.
        u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        // The following unit is not consumed and gets its own turn in the loop.
        u = kReplacementChar;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      u = kReplacementChar;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Windows-1252

const uint16_t kCp1252ToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B,
    0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    // 0x80..0x9F: the code page's own characters; 81, 8D, 8F, 90 and 9D are undefined and map
    // to themselves.
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Outside 0x80 to 0x9F the code page equals Unicode, so only those 32 entries are searched. U+20AC
// gives 0x80, whereas U+0080 gives -1 because no entry holds it.
int UnicodeToCp1252(char32_t cp) noexcept {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int b = 0x80; b < 0xA0; ++b)
    if (kCp1252ToUnicode[b] == cp) return b;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) AppendUtf8(out, kCp1252ToUnicode[static_cast<unsigned char>(c)]);
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const int b = UnicodeToCp1252(DecodeUtf8At(s, pos));
    // Invalid UTF-8 also ends up as '?', one per skipped byte, because U+FFFD has no entry in the
    // table.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

// Byte-order marks are tested before validity, and Windows-1252 comes last because it accepts any
// bytes. Empty input counts as valid UTF-8 and gives an empty string.
std::string BytesToUtf8Text(std::string_view bytes, bool* hadBom) {
  if (hadBom) *hadBom = false;
  auto startsWith = [&](const char* bom, size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), bom, n) == 0;
  };
  if (startsWith("\xEF\xBB\xBF", 3)) {
    if (hadBom) *hadBom = true;
    std::string_view rest = bytes.substr(3);
    // A BOM announces UTF-8; bytes that are not still get the code-page fallback.
    return IsValidUtf8(rest) ? std::string(rest) : Cp1252ToUtf8(rest);
  }
  const bool le = startsWith("\xFF\xFE", 2);
  const bool be = startsWith("\xFE\xFF", 2);
  if (le || be) {
    if (hadBom) *hadBom = true;
    std::u16string units;
    units.reserve((bytes.size() - 2) / 2);
    // Starts after the two-byte mark; an odd byte left at the end is ignored. With FF FE, the
    // bytes 41 00 give lo 0x41 and hi 0, hence 'A'.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return FromUtf16(units);
  }
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Cp1252ToUtf8(bytes);
}

// ---------------------------------------------------------------------------------------------
// Letter case

namespace {

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// GLib works on valid UTF-8 only; invalid bytes are replaced first.
std::string sanitized(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) AppendUtf8(out, DecodeUtf8At(s, pos));
  return out;
}

// fn is a GLib case function that returns a newly allocated string, so the result is copied before
// g_free releases it. A null result becomes an empty string.
template <typename GFn>
std::string viaGlib(std::string_view s, GFn fn) {
  const std::string clean = sanitized(s);
  gchar* r = fn(clean.data(), static_cast<gssize>(clean.size()));
  std::string out(r ? r : "");
  g_free(r);
  return out;
}

}  // namespace

std::string AsciiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string AsciiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string UnicodeUpperCase(std::string_view s) {
  if (isAscii(s)) return AsciiUpperCase(s);
  // The length can change here: "ß" becomes "SS".
  return viaGlib(s, g_utf8_strup);
}

std::string UnicodeLowerCase(std::string_view s) {
  if (isAscii(s)) return AsciiLowerCase(s);
  return viaGlib(s, g_utf8_strdown);
}

std::string CaseFold(std::string_view s) {
  // For ASCII, folding and lower-casing give the same result, so both routes produce comparable
  // keys.
  if (isAscii(s)) return AsciiLowerCase(s);
  return viaGlib(s, g_utf8_casefold);
}

// string_view compares chars as unsigned bytes, which for valid UTF-8 matches code point order.
// The result is reduced to -1, 0 or 1.
int CompareStr(std::string_view a, std::string_view b) noexcept {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) {
  // ASCII fast path without allocation.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    // Everything before i is ASCII and equal apart from case, so i is a character boundary in both
    // texts and the rests can be folded alone. "Straße" and "STRASSE" stop at i = 4; "ße" and
    // "SSE" both fold to "sse" and compare equal.
    if (ca >= 0x80 || cb >= 0x80) break;
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // The shorter text is a prefix of the longer one, ignoring case, and sorts first.
  if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  return CompareStr(CaseFold(a.substr(i)), CaseFold(b.substr(i)));
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

bool AsciiSameText(std::string_view a, std::string_view b) noexcept {
  // Valid as a shortcut because ASCII case changes keep the length. Bytes from 0x80 up must match
  // exactly, so "É" and "é" differ.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace orvane
