// Text encodings. Strings are UTF-8 std::string throughout the library; these helpers convert at
// the edges (files in Windows-1252, UTF-16 where the behaviour counts 16-bit units) and
// compare texts without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The replacement for an undecodable sequence.
constexpr char32_t kReplacementChar = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// UTF-8
bool IsValidUtf8(std::string_view s) noexcept;

// Decodes the code point that starts at byte `pos` and advances `pos` past it. An invalid or
// truncated sequence yields kReplacementChar and advances by one byte. Precondition: pos < size.
char32_t DecodeUtf8At(std::string_view s, size_t& pos) noexcept;

// Appends the UTF-8 form of `cp` (surrogates and values beyond U+10FFFF give U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
std::string Utf8Of(char32_t cp);

// Number of code points (invalid bytes count one each).
size_t Utf8Length(std::string_view s) noexcept;

std::u32string ToCodePoints(std::string_view s);
std::string FromCodePoints(std::u32string_view cps);

// Byte offset of the code point with 0-based index `index`; s.size() when past the end.
size_t Utf8OffsetOfIndex(std::string_view s, size_t index) noexcept;

// ---------------------------------------------------------------------------------------------
// UTF-16, for the places where a behaviour is observable per 16-bit unit
// (characters outside the Basic Multilingual Plane count as two units there).
std::u16string ToUtf16(std::string_view s);
// Unpaired surrogates give U+FFFD.
std::string FromUtf16(std::u16string_view s);

// Calls fn(char16_t unit) for each UTF-16 unit of the UTF-8 text, without building a string.
template <typename Fn>
void ForEachUtf16Unit(std::string_view s, Fn&& fn) {
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = DecodeUtf8At(s, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      fn(static_cast<char16_t>(0xD800 + (cp >> 10)));
      fn(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      fn(static_cast<char16_t>(cp));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Windows-1252, the code page that stands for "the system code page".
// Unicode code of each byte; the five bytes the code page leaves undefined map to themselves.
extern const uint16_t kCp1252ToUnicode[256];
// The byte of a code point, or -1 when Windows-1252 has no byte for it.
int UnicodeToCp1252(char32_t cp) noexcept;
// Windows-1252 bytes to UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252 bytes; characters without a byte become '?'.
std::string Utf8ToCp1252(std::string_view s);

// Bytes of a text file or stream to UTF-8: a UTF-8 BOM is dropped, UTF-16 LE/BE with BOM is
// decoded, valid UTF-8 passes unchanged and anything else is read as Windows-1252.
// `hadBom` (when given) tells whether a byte-order mark was present.
std::string BytesToUtf8Text(std::string_view bytes, bool* hadBom = nullptr);

// ---------------------------------------------------------------------------------------------
// Letter case. The ASCII forms change only a..z / A..Z (the platform's UpperCase/LowerCase);
// the Unicode forms change every cased letter.
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);
std::string UnicodeUpperCase(std::string_view s);
std::string UnicodeLowerCase(std::string_view s);

// Full Unicode case folding (ASCII fast path), the key of every case-insensitive comparison.
std::string CaseFold(std::string_view s);

// Case-insensitive equality and ordering on folded texts (code point order).
bool SameText(std::string_view a, std::string_view b);
// Equality with only a..z / A..Z taken as the same letter (names of a format's own vocabulary).
bool AsciiSameText(std::string_view a, std::string_view b) noexcept;
int CompareText(std::string_view a, std::string_view b);
// Case-sensitive ordering in code point order (UTF-8 byte order).
int CompareStr(std::string_view a, std::string_view b) noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
