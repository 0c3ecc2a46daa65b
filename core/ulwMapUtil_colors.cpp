// Colours: the named-colour tables, the colour text reader and writers, colour computations and
// the tile colour filter.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_ascii.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwBitmap.h"
#include "platform/lwEncoding.h"
#include "platform/lwStringList.h"

namespace orvane {
namespace {

// =============================================================================================
// Channels

[[noreturn]] void rangeCheckError() { throw ERangeError("Range check error"); }

// A computed channel: ERangeError outside 0..255.
uint32_t checkedChannel(int64_t v) {
  if (v < 0 || v > 255) rangeCheckError();
  return static_cast<uint32_t>(v);
}

struct TRgb {
  uint32_t R, G, B, A;  // A is 0 in the VCL build
};

#if LW_VCL
// Default Windows 10 values of the system colours (COLORREF: red in the low byte), by index.
constexpr std::array<uint32_t, 31> kSystemColors = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 background
    0xD1B499,  // 2 active caption
    0xDBCDBF,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xFCF7F4,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0xD77800,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3D dark shadow
    0xE3E3E3,  // 22 3D light
    0x000000,  // 23 info text
    0xE1FFFF,  // 24 info background
    0x000000,  // 25 (unused)
    0xCC6600,  // 26 hot light
    0xEAD1B9,  // 27 gradient active caption
    0xF2E4D7,  // 28 gradient inactive caption
    0xD77800,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

// A system colour (high bit set) to its value; any other colour unchanged. Unknown indexes give
// black, as the platform does.
uint32_t colorToRGB(uint32_t c) {
  if ((c & 0x80000000u) == 0) return c;
  const uint32_t index = c & 0xFF;
  return index < kSystemColors.size() ? kSystemColors[index] : 0;
}

TRgb split(uint32_t c) {
  c = colorToRGB(c);
  return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0};
}

// Red in the low byte; the alpha byte is only written by HSLAtoRGBA.
uint32_t join(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (a << 24) | (b << 16) | (g << 8) | r;
}
constexpr uint32_t kOpaque = 0;  // no alpha in this build
#else
TRgb split(uint32_t c) { return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24}; }

uint32_t join(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t kOpaque = 255;
#endif

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex2(std::string& out, uint32_t v) {
  out.push_back(kHexDigits[(v >> 4) & 0xF]);
  out.push_back(kHexDigits[v & 0xF]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits at s[i], s[i + 1]; -1 when either is not one.
int hexPair(std::string_view s, size_t i) {
  const int hi = hexValue(s[i]);
  const int lo = hexValue(s[i + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// =============================================================================================
// Named colours: lower-case names in ASCII order, looked up by binary search.

struct TNamedColor {
  std::string_view Name;
  uint32_t Value;
};

#if LW_VCL
// The framework's "cl" identifiers, without the prefix.
constexpr TNamedColor kNamedColors[] = {
    {"3ddkshadow", 0xFF000015},
    {"3dlight", 0xFF000016},
    {"activeborder", 0xFF00000A},
    {"activecaption", 0xFF000002},
    {"appworkspace", 0xFF00000C},
    {"aqua", 0x00FFFF00},
    {"background", 0xFF000001},
    {"black", 0x00000000},
    {"blue", 0x00FF0000},
    {"btnface", 0xFF00000F},
    {"btnhighlight", 0xFF000014},
    {"btnshadow", 0xFF000010},
    {"btntext", 0xFF000012},
    {"captiontext", 0xFF000009},
    {"cream", 0x00F0FBFF},
    {"default", 0x20000000},
    {"fuchsia", 0x00FF00FF},
    {"gradientactivecaption", 0xFF00001B},
    {"gradientinactivecaption", 0xFF00001C},
    {"gray", 0x00808080},
    {"graytext", 0xFF000011},
    {"green", 0x00008000},
    {"highlight", 0xFF00000D},
    {"highlighttext", 0xFF00000E},
    {"hotlight", 0xFF00001A},
    {"inactiveborder", 0xFF00000B},
    {"inactivecaption", 0xFF000003},
    {"inactivecaptiontext", 0xFF000013},
    {"infobk", 0xFF000018},
    {"infotext", 0xFF000017},
    {"lime", 0x0000FF00},
    {"maroon", 0x00000080},
    {"medgray", 0x00A4A0A0},
    {"menu", 0xFF000004},
    {"menubar", 0xFF00001E},
    {"menuhighlight", 0xFF00001D},
    {"menutext", 0xFF000007},
    {"moneygreen", 0x00C0DCC0},
    {"navy", 0x00800000},
    {"none", 0x1FFFFFFF},
    {"olive", 0x00008080},
    {"purple", 0x00800080},
    {"red", 0x000000FF},
    {"scrollbar", 0xFF000000},
    {"silver", 0x00C0C0C0},
    {"skyblue", 0x00F0CAA6},
    {"teal", 0x00808000},
    {"white", 0x00FFFFFF},
    {"window", 0xFF000005},
    {"windowframe", 0xFF000006},
    {"windowtext", 0xFF000008},
    {"yellow", 0x0000FFFF},
};
#else
// The framework's "cla" identifiers, without the prefix.
constexpr TNamedColor kNamedColors[] = {
    {"aliceblue", 0xFFF0F8FF},
    {"alpha", 0xFF000000},
    {"antiquewhite", 0xFFFAEBD7},
    {"aqua", 0xFF00FFFF},
    {"aquamarine", 0xFF7FFFD4},
    {"azure", 0xFFF0FFFF},
    {"beige", 0xFFF5F5DC},
    {"bisque", 0xFFFFE4C4},
    {"black", 0xFF000000},
    {"blanchedalmond", 0xFFFFEBCD},
    {"blue", 0xFF0000FF},
    {"blueviolet", 0xFF8A2BE2},
    {"brown", 0xFFA52A2A},
    {"burlywood", 0xFFDEB887},
    {"cadetblue", 0xFF5F9EA0},
    {"chartreuse", 0xFF7FFF00},
    {"chocolate", 0xFFD2691E},
    {"coral", 0xFFFF7F50},
    {"cornflowerblue", 0xFF6495ED},
    {"cornsilk", 0xFFFFF8DC},
    {"cream", 0xFFFFFBF0},
    {"crimson", 0xFFDC143C},
    {"cyan", 0xFF00FFFF},
    {"darkblue", 0xFF00008B},
    {"darkcyan", 0xFF008B8B},
    {"darkgoldenrod", 0xFFB8860B},
    {"darkgray", 0xFFA9A9A9},
    {"darkgreen", 0xFF006400},
    {"darkgrey", 0xFFA9A9A9},
    {"darkkhaki", 0xFFBDB76B},
    {"darkmagenta", 0xFF8B008B},
    {"darkolivegreen", 0xFF556B2F},
    {"darkorange", 0xFFFF8C00},
    {"darkorchid", 0xFF9932CC},
    {"darkred", 0xFF8B0000},
    {"darksalmon", 0xFFE9967A},
    {"darkseagreen", 0xFF8FBC8F},
    {"darkslateblue", 0xFF483D8B},
    {"darkslategray", 0xFF2F4F4F},
    {"darkslategrey", 0xFF2F4F4F},
    {"darkturquoise", 0xFF00CED1},
    {"darkviolet", 0xFF9400D3},
    {"deeppink", 0xFFFF1493},
    {"deepskyblue", 0xFF00BFFF},
    {"dimgray", 0xFF696969},
    {"dimgrey", 0xFF696969},
    {"dkgray", 0xFF808080},
    {"dodgerblue", 0xFF1E90FF},
    {"firebrick", 0xFFB22222},
    {"floralwhite", 0xFFFFFAF0},
    {"forestgreen", 0xFF228B22},
    {"fuchsia", 0xFFFF00FF},
    {"gainsboro", 0xFFDCDCDC},
    {"ghostwhite", 0xFFF8F8FF},
    {"gold", 0xFFFFD700},
    {"goldenrod", 0xFFDAA520},
    {"gray", 0xFF808080},
    {"green", 0xFF008000},
    {"greenyellow", 0xFFADFF2F},
    {"grey", 0xFF808080},
    {"honeydew", 0xFFF0FFF0},
    {"hotpink", 0xFFFF69B4},
    {"indianred", 0xFFCD5C5C},
    {"indigo", 0xFF4B0082},
    {"ivory", 0xFFFFFFF0},
    {"khaki", 0xFFF0E68C},
    {"lavender", 0xFFE6E6FA},
    {"lavenderblush", 0xFFFFF0F5},
    {"lawngreen", 0xFF7CFC00},
    {"legacyskyblue", 0xFFA6CAF0},
    {"lemonchiffon", 0xFFFFFACD},
    {"lightblue", 0xFFADD8E6},
    {"lightcoral", 0xFFF08080},
    {"lightcyan", 0xFFE0FFFF},
    {"lightgoldenrodyellow", 0xFFFAFAD2},
    {"lightgray", 0xFFD3D3D3},
    {"lightgreen", 0xFF90EE90},
    {"lightgrey", 0xFFD3D3D3},
    {"lightpink", 0xFFFFB6C1},
    {"lightsalmon", 0xFFFFA07A},
    {"lightseagreen", 0xFF20B2AA},
    {"lightskyblue", 0xFF87CEFA},
    {"lightslategray", 0xFF778899},
    {"lightslategrey", 0xFF778899},
    {"lightsteelblue", 0xFFB0C4DE},
    {"lightyellow", 0xFFFFFFE0},
    {"lime", 0xFF00FF00},
    {"limegreen", 0xFF32CD32},
    {"linen", 0xFFFAF0E6},
    {"ltgray", 0xFFC0C0C0},
    {"magenta", 0xFFFF00FF},
    {"maroon", 0xFF800000},
    {"medgray", 0xFFA0A0A4},
    {"mediumaquamarine", 0xFF66CDAA},
    {"mediumblue", 0xFF0000CD},
    {"mediumorchid", 0xFFBA55D3},
    {"mediumpurple", 0xFF9370DB},
    {"mediumseagreen", 0xFF3CB371},
    {"mediumslateblue", 0xFF7B68EE},
    {"mediumspringgreen", 0xFF00FA9A},
    {"mediumturquoise", 0xFF48D1CC},
    {"mediumvioletred", 0xFFC71585},
    {"midnightblue", 0xFF191970},
    {"mintcream", 0xFFF5FFFA},
    {"mistyrose", 0xFFFFE4E1},
    {"moccasin", 0xFFFFE4B5},
    {"moneygreen", 0xFFC0DCC0},
    {"navajowhite", 0xFFFFDEAD},
    {"navy", 0xFF000080},
    {"null", 0x00000000},
    {"oldlace", 0xFFFDF5E6},
    {"olive", 0xFF808000},
    {"olivedrab", 0xFF6B8E23},
    {"orange", 0xFFFFA500},
    {"orangered", 0xFFFF4500},
    {"orchid", 0xFFDA70D6},
    {"palegoldenrod", 0xFFEEE8AA},
    {"palegreen", 0xFF98FB98},
    {"paleturquoise", 0xFFAFEEEE},
    {"palevioletred", 0xFFDB7093},
    {"papayawhip", 0xFFFFEFD5},
    {"peachpuff", 0xFFFFDAB9},
    {"peru", 0xFFCD853F},
    {"pink", 0xFFFFC0CB},
    {"plum", 0xFFDDA0DD},
    {"powderblue", 0xFFB0E0E6},
    {"purple", 0xFF800080},
    {"red", 0xFFFF0000},
    {"rosybrown", 0xFFBC8F8F},
    {"royalblue", 0xFF4169E1},
    {"saddlebrown", 0xFF8B4513},
    {"salmon", 0xFFFA8072},
    {"sandybrown", 0xFFF4A460},
    {"seagreen", 0xFF2E8B57},
    {"seashell", 0xFFFFF5EE},
    {"sienna", 0xFFA0522D},
    {"silver", 0xFFC0C0C0},
    {"skyblue", 0xFF87CEEB},
    {"slateblue", 0xFF6A5ACD},
    {"slategray", 0xFF708090},
    {"slategrey", 0xFF708090},
    {"snow", 0xFFFFFAFA},
    {"springgreen", 0xFF00FF7F},
    {"steelblue", 0xFF4682B4},
    {"tan", 0xFFD2B48C},
    {"teal", 0xFF008080},
    {"thistle", 0xFFD8BFD8},
    {"tomato", 0xFFFF6347},
    {"turquoise", 0xFF40E0D0},
    {"violet", 0xFFEE82EE},
    {"wheat", 0xFFF5DEB3},
    {"white", 0xFFFFFFFF},
    {"whitesmoke", 0xFFF5F5F5},
    {"yellow", 0xFFFFFF00},
    {"yellowgreen", 0xFF9ACD32},
};
#endif

constexpr bool namesAreSorted() {
  for (size_t i = 1; i < std::size(kNamedColors); ++i)
    if (!(kNamedColors[i - 1].Name < kNamedColors[i].Name)) return false;
  for (const TNamedColor& c : kNamedColors)
    for (char ch : c.Name)
      if (ch >= 'A' && ch <= 'Z') return false;
  return true;
}
static_assert(namesAreSorted(), "the named colours must be lower case and sorted");

constexpr size_t kMaxNameLength = 24;  // texts of 25 characters or more are never names

bool findNamedColor(std::string_view text, uint32_t& color) {
  if (text.size() > kMaxNameLength) return false;
  char buf[kMaxNameLength];
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;  // the names are ASCII
    buf[i] = AsciiLowerChar(c);
  }
  const std::string_view key(buf, text.size());
  const auto* end = std::end(kNamedColors);
  const auto* it = std::lower_bound(std::begin(kNamedColors), end, key,
                                    [](const TNamedColor& e, std::string_view k) { return e.Name < k; });
  if (it == end || it->Name != key) return false;
  color = it->Value;
  return true;
}

// =============================================================================================
// The colour text grammar

constexpr int kMaxColorDepth = 32;

// The argument text of a function whose "(" ends at `start`: up to the ")" that matches it, or to
// the end of the text when there is none.
std::string_view functionArgument(std::string_view s, size_t start) {
  int depth = 0;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      if (depth == 0) return s.substr(start, i - start);
      --depth;
    }
  }
  return s.substr(start);
}

// Position of the first "," outside parentheses, npos when none.
size_t topLevelComma(std::string_view s) {
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    else if (s[i] == ')' && depth > 0) --depth;
    else if (s[i] == ',' && depth == 0) return i;
  }
  return std::string_view::npos;
}

// Count arguments cut at the top-level commas; the last one holds the rest of the text (commas
// included) and missing ones are empty. Each argument is trimmed.
template <size_t Count>
std::array<std::string_view, Count> splitArguments(std::string_view s) {
  std::array<std::string_view, Count> out{};
  for (size_t i = 0; i < Count; ++i) {
    const size_t comma = i + 1 < Count ? topLevelComma(s) : std::string_view::npos;
    out[i] = TrimBlanksView(s.substr(0, comma));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// A number as style sheets write it: optional sign, digits with an optional "." fraction (either
// side may be empty, not both: "5", ".5", "5."), optional exponent. No blanks, no inf/nan.
bool readNumber(std::string_view s, double& out) {
  const size_t n = s.size();
  size_t i = 0;
  std::string text;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') text.push_back('-');
    ++i;
  }
  const size_t intStart = i;
  while (i < n && IsAsciiDigit(s[i])) ++i;
  const size_t intDigits = i - intStart;
  text.append(intDigits ? s.substr(intStart, intDigits) : std::string_view("0"));
  if (i < n && s[i] == '.') {
    ++i;
    const size_t fracStart = i;
    while (i < n && IsAsciiDigit(s[i])) ++i;
    if (intDigits == 0 && i == fracStart) return false;
    if (i > fracStart) {
      text.push_back('.');
      text.append(s.substr(fracStart, i - fracStart));
    }
  } else if (intDigits == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    const size_t expStart = i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t digits = i;
    while (i < n && IsAsciiDigit(s[i])) ++i;
    if (i == digits) return false;
    text.append(s.substr(expStart, i - expStart));
  }
  if (i != n) return false;
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

// A 32-bit integer: optional sign, then decimal digits or "$" and up to 8 hexadecimal digits (the
// 32 bits of the value).
bool readInt(std::string_view s, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  if (s[i] == '$') {
    if (++i >= s.size() || s.size() - i > 8) return false;
    uint32_t bits = 0;
    for (; i < s.size(); ++i) {
      const int d = hexValue(s[i]);
      if (d < 0) return false;
      bits = bits * 16 + static_cast<uint32_t>(d);
    }
    v = static_cast<int32_t>(bits);
  } else {
    for (; i < s.size(); ++i) {
      if (!IsAsciiDigit(s[i])) return false;
      v = v * 10 + (s[i] - '0');
      if (v > int64_t{1} << 31) return false;
    }
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

#if !LW_VCL
// The integer form of a colour text in the FMX build: decimal digits, or "$" and up to 16
// hexadecimal digits, read as a 64-bit integer of which the colour keeps the low 32 bits.
bool readInt64Bits(std::string_view s, uint32_t& out) {
  uint64_t v = 0;
  if (!s.empty() && s[0] == '$') {
    if (s.size() < 2 || s.size() > 17) return false;
    for (size_t i = 1; i < s.size(); ++i) {
      const int d = hexValue(s[i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else {
    if (s.empty()) return false;
    for (char c : s) {
      if (!IsAsciiDigit(c)) return false;
      if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - (c - '0')) / 10) return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  out = static_cast<uint32_t>(v);
  return true;
}
#endif

// A channel of rgb()/rgba(): an integer of 0..255.
uint32_t rgbComponent(std::string_view s) {
  int32_t v = 0;
  if (!readInt(s, v) || v < 0 || v > 255)
    throw EConvertError("'" + std::string(s) + "' is not a valid colour component");
  return static_cast<uint32_t>(v);
}

// Saturation or lightness of hsl(): "50%" (an integer percentage, 100 % when not one) or a
// fraction (1 when not a number).
double hslFraction(std::string_view s) {
  if (s.find('%') != std::string_view::npos) {
    std::string digits;
    for (char c : s)
      if (c != '%') digits.push_back(c);
    int32_t v = 0;
    return readInt(TrimBlanksView(digits), v) ? v / 100.0 : 1.0;
  }
  double d = 0;
  return readNumber(s, d) ? d : 1.0;
}

double numberOr1(std::string_view s) {
  double d = 0;
  return readNumber(s, d) ? d : 1.0;
}

bool parseColor(std::string_view S, uint32_t Default, const TStringList* Variables, uint32_t& Color,
                bool AcceptNames, int depth);

uint32_t strToColorAt(std::string_view S, uint32_t Default, const TStringList* Variables,
                      bool AcceptNames, int depth) {
  uint32_t color = Default;
  parseColor(S, Default, Variables, color, AcceptNames, depth);
  return color;
}

// dark() and light(): the colour text and the amount of the argument.
std::pair<std::string, int32_t> shadeArgument(std::string_view arg, const TStringList* Variables) {
  constexpr int32_t kDefaultAmount = 32;
  auto amountOf = [](std::string_view text) {
    int32_t n = 0;
    return readInt(TrimBlanksView(text), n) ? n : kDefaultAmount;
  };
  const size_t comma = topLevelComma(arg);
  if (!arg.empty() && arg[0] == '@' && Variables) {
    // "@name" is a line of Variables; the whole argument is tried first, so a name holding a
    // comma still works, then the part before the comma with the amount after it.
    int index = Variables->IndexOfName(arg);
    if (index >= 0 || comma == std::string_view::npos)
      return {Variables->ValueFromIndex(index), kDefaultAmount};
    index = Variables->IndexOfName(TrimBlanksView(arg.substr(0, comma)));
    return {Variables->ValueFromIndex(index), amountOf(arg.substr(comma + 1))};
  }
  if (comma == std::string_view::npos) return {std::string(arg), kDefaultAmount};
  return {std::string(TrimBlanksView(arg.substr(0, comma))), amountOf(arg.substr(comma + 1))};
}

bool parseColor(std::string_view S, uint32_t Default, const TStringList* Variables, uint32_t& Color,
                bool AcceptNames, int depth) {
  if (depth > kMaxColorDepth)
    throw EConvertError("Colour text nested too deeply: '" + std::string(S) + "'");
  const std::string_view s = TrimBlanksView(S);
  if (s.empty()) return true;

  if (s.starts_with("dark(") || s.starts_with("light(")) {
    const bool dark = s[0] == 'd';
    const auto [text, amount] = shadeArgument(TrimBlanksView(functionArgument(s, dark ? 5 : 6)), Variables);
    const uint32_t base = strToColorAt(text, Default, Variables, true, depth + 1);
    Color = dark ? GetShadowColorBy(base, amount) : GetHighlightColorBy(base, amount);
    return true;
  }
  if (s.starts_with("hash(")) {
    const size_t close = s.find(')', 5);
    Color = GetHashColor(s.substr(5, close == std::string_view::npos ? std::string_view::npos : close - 5));
    return true;
  }
  if (s.starts_with("gradient(")) {
    const auto args = splitArguments<3>(functionArgument(s, 9));
    const uint32_t c1 = strToColorAt(args[0], 0, nullptr, true, depth + 1);
    const uint32_t c2 = strToColorAt(args[1], 0, nullptr, true, depth + 1);
    Color = DegradeColor(c1, c2, numberOr1(args[2]));
    return true;
  }
  const bool hsla = s.starts_with("hsla(");
  if (hsla || s.starts_with("hsl(")) {
    // h in degrees (1 when not a number, before dividing); an extra argument of hsl() belongs
    // to the lightness text, as the last argument takes the rest.
    double h, sat, light, alpha = 1;
    if (hsla) {
      const auto args = splitArguments<4>(functionArgument(s, 5));
      h = numberOr1(args[0]) / 360;
      sat = hslFraction(args[1]);
      light = hslFraction(args[2]);
      alpha = numberOr1(args[3]);
    } else {
      const auto args = splitArguments<3>(functionArgument(s, 4));
      h = numberOr1(args[0]) / 360;
      sat = hslFraction(args[1]);
      light = hslFraction(args[2]);
    }
    Color = HSLAtoRGBA(h, sat, light, alpha);
#if LW_VCL
    // The framework's colours have no alpha: a high byte would make a system colour of it.
    Color &= 0xFFFFFF;
#endif
    return true;
  }
  const bool rgba = s.starts_with("rgba(");
  if (rgba || s.starts_with("rgb(")) {
    uint32_t r, g, b, a = kOpaque;
    if (rgba) {
      const auto args = splitArguments<4>(functionArgument(s, 5));
      r = rgbComponent(args[0]);
      g = rgbComponent(args[1]);
      b = rgbComponent(args[2]);
#if !LW_VCL  // the VCL build ignores the alpha
      double alpha = 0;
      if (!readNumber(args[3], alpha))
        throw EConvertError("'" + std::string(args[3]) + "' is not a valid floating point value");
      a = static_cast<uint32_t>(Round(alpha <= 1 ? alpha * 255 : alpha) & 0xFF);
#endif
    } else {
      const auto args = splitArguments<3>(functionArgument(s, 4));
      r = rgbComponent(args[0]);
      g = rgbComponent(args[1]);
      b = rgbComponent(args[2]);
    }
    Color = join(r, g, b, a);
    return true;
  }

  if (s[0] == '#') {
    const std::string_view hex = s.substr(1);
    if (hex.size() == 6) {
      const int r = hexPair(hex, 0), g = hexPair(hex, 2), b = hexPair(hex, 4);
      if (r < 0 || g < 0 || b < 0) return false;
      Color = join(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b), kOpaque);
    } else if (hex.size() == 3) {
      const int r = hexValue(hex[0]), g = hexValue(hex[1]), b = hexValue(hex[2]);
      if (r < 0 || g < 0 || b < 0) return false;
      Color = join(static_cast<uint32_t>(r * 17), static_cast<uint32_t>(g * 17),
                   static_cast<uint32_t>(b * 17), kOpaque);
    }
    return true;  // any other length leaves Color as it is
  }
  if (s[0] == '$' || IsAsciiDigit(s[0])) {
#if LW_VCL
    Color = static_cast<uint32_t>(SecureStrToInt(s, static_cast<int32_t>(Default)));
#else
    uint32_t v = 0;
    Color = readInt64Bits(s, v) ? v : Default;
#endif
    return true;
  }
  if (!AcceptNames || Utf8Length(s) >= 25) return false;
#if !LW_VCL
  if (s.size() == 4 && AsciiLowerChar(s[0]) == 'n' && AsciiLowerChar(s[1]) == 'o' &&
      AsciiLowerChar(s[2]) == 'n' && AsciiLowerChar(s[3]) == 'e') {
    Color = 0;
    return true;
  }
#endif
  return findNamedColor(s, Color);
}

// =============================================================================================
// Random numbers: one generator per thread, seeded once.

std::mt19937& randomGenerator() {
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return generator;
}

uint32_t randomIn(uint32_t low, uint32_t high) {
  return std::uniform_int_distribution<uint32_t>(low, high)(randomGenerator());
}

// Round half to even of a value well inside +-2^51, exactly as Round does it under the default
// rounding mode, without a library call (the filter's inner loop).
inline double roundHalfEven(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kShift) - kShift;
}

}  // namespace

// =============================================================================================
// Reading and writing

bool TryStrToColor(std::string_view S, uint32_t Default, const TStringList* Variables,
                   uint32_t& Color, bool AcceptNames) {
  uint32_t color = Color;
  try {
    if (!parseColor(S, Default, Variables, color, AcceptNames, 0)) return false;
  } catch (const Exception&) {
    return false;
  }
  Color = color;
  return true;
}

uint32_t StrToColor(std::string_view S, uint32_t Default, const TStringList* Variables,
                    bool AcceptNames) {
  return strToColorAt(S, Default, Variables, AcceptNames, 0);
}

std::string ColorToHTML(uint32_t Color) {
  const TRgb c = split(Color);
  std::string out = "#";
  appendHex2(out, c.R);
  appendHex2(out, c.G);
  appendHex2(out, c.B);
  return out;
}

std::string ColorToKmlColor(uint32_t Color, double Opacity) {
  const TRgb c = split(Color);
  std::string out;
  appendHex2(out, checkedChannel(Round(Opacity * 255)));
  appendHex2(out, c.B);
  appendHex2(out, c.G);
  appendHex2(out, c.R);
  return out;
}

void KmlColorToColorOpacity(std::string_view Text, uint32_t& Color, double& Opacity) {
  if (Text.size() < 8) return;
  const int a = hexPair(Text, 0), b = hexPair(Text, 2), g = hexPair(Text, 4), r = hexPair(Text, 6);
  if (a < 0 || b < 0 || g < 0 || r < 0) return;
  Opacity = a / 255.0;
  Color = join(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b), 0);
}

std::string ColorToCesiumColor(uint32_t Color, double Opacity) {
  const TRgb c = split(Color);
  const uint32_t a = checkedChannel(Round(Opacity / 100 * 255));
  return "Cesium.Color.fromBytes(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
         std::to_string(c.B) + "," + std::to_string(a) + ")";
}

// =============================================================================================
// Computations

namespace {
// CSS Color Level 3: one channel from the hue, in turns (any number of whole turns either way).
double hueToRgb(double m1, double m2, double h) {
  h -= std::floor(h);
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}
}  // namespace

uint32_t HSLAtoRGBA(double H, double S, double L, double A) {
  const double m2 = L <= 0.5 ? L * (S + 1) : L + S - L * S;
  const double m1 = L * 2 - m2;
  const uint32_t r = checkedChannel(Round(hueToRgb(m1, m2, H + 1.0 / 3) * 255));
  const uint32_t g = checkedChannel(Round(hueToRgb(m1, m2, H) * 255));
  const uint32_t b = checkedChannel(Round(hueToRgb(m1, m2, H - 1.0 / 3) * 255));
  const uint32_t a = checkedChannel(Round(A * 255));
#if LW_VCL
  return (a << 24) | (b << 16) | (g << 8) | r;
#else
  return (a << 24) | (r << 16) | (g << 8) | b;
#endif
}

uint32_t GetHashColor(std::string_view Text) {
  const std::string h = Crc32Str(Text);  // eight hexadecimal digits
  return join(static_cast<uint32_t>(hexPair(h, 0)), static_cast<uint32_t>(hexPair(h, 2)),
              static_cast<uint32_t>(hexPair(h, 4)), kOpaque);
}

uint32_t GetRandomColor() {
  const uint32_t r = randomIn(0, 254);
  const uint32_t g = randomIn(0, 254);
  const uint32_t b = randomIn(0, 254);
  return join(r, g, b, kOpaque);
}

uint32_t GetRandomPastelColor() {
  // One generator for the three channels: seeding again from the clock before each channel
  // would give the same value three times within one clock tick (grey, not pastel).
  const uint32_t r = randomIn(127, 254);
  const uint32_t g = randomIn(127, 254);
  const uint32_t b = randomIn(127, 254);
  return join(r, g, b, kOpaque);
}

uint32_t GetContrastingColor(uint32_t C) {
  const TRgb c = split(C);
  const int64_t y = Round((299.0 * c.R + 587.0 * c.G + 114.0 * c.B) / 1000);
#if LW_VCL
  return y <= 128 ? 0xFFFFFFu : 0u;
#else
  return y <= 128 ? 0xFFFFFFFFu : 0xFF000000u;
#endif
}

uint32_t GetInvertColor(uint32_t C) {
  const TRgb c = split(C);
  return join(255 - c.R, 255 - c.G, 255 - c.B, kOpaque);
}

uint32_t DegradeColor(uint32_t C1, uint32_t C2, double Ratio) {
  const TRgb a = split(C1);
  const TRgb b = split(C2);
  auto mix = [Ratio](uint32_t x, uint32_t y) {
    const double delta = (static_cast<double>(y) - static_cast<double>(x)) * Ratio;
    return checkedChannel(static_cast<int64_t>(x) + Round(delta));
  };
  return join(mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), b.A);
}

uint32_t GetHighlightColorBy(uint32_t C, int32_t N) {
  const TRgb c = split(C);
  auto up = [N](uint32_t v) { return checkedChannel(std::min<int64_t>(int64_t{v} + N, 255)); };
  return join(up(c.R), up(c.G), up(c.B), c.A);
}

uint32_t GetShadowColorBy(uint32_t C, int32_t N) {
  const TRgb c = split(C);
  auto down = [N](uint32_t v) { return checkedChannel(std::max<int64_t>(int64_t{v} - N, 0)); };
  return join(down(c.R), down(c.G), down(c.B), c.A);
}

// =============================================================================================
// TLWFilterColor

TLWFilterColor::TLWFilterColor(std::function<void(TObject* Sender)> evtChange)
    : OnChange(std::move(evtChange)) {}

TLWFilterColor::~TLWFilterColor() = default;

void TLWFilterColor::doChange() {
  if (OnChange) OnChange(this);
}

void TLWFilterColor::setFilter(TFilterColor Value) {
  FFilter = Value;
  doChange();
}

void TLWFilterColor::setLightValue(uint8_t Value) {
  if (Value == FLightValue) return;
  FLightValue = Value;
  doChange();
}

void TLWFilterColor::setDarkValue(uint8_t Value) {
  if (Value == FDarkValue) return;
  FDarkValue = Value;
  doChange();
}

#if !LW_VCL
void TLWFilterColor::setTolerance(double T) {
  if (std::isnan(T)) T = 0;
  T = std::clamp(T, 0.0, 1.0);
  const bool changed = T != FTolerance;
  FTolerance = T;
  buildRanges();
  if (changed) doChange();
}

void TLWFilterColor::buildRanges() {
  const size_t pairs = FColors.size() / 2;
  FColorTolerance.assign(pairs, TLWColorTolerance{});
  FRangeColors.resize(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    const uint32_t m = FColors[2 * i];
    FRangeColors[i] = m;
    const TRgb c = split(m);
    auto range = [this](uint32_t v, int32_t& low, int32_t& high) {
      const auto d = static_cast<int32_t>(Round(v * FTolerance));
      low = static_cast<int32_t>(v) - d;
      high = static_cast<int32_t>(v) + d;
    };
    TLWColorTolerance& t = FColorTolerance[i];
    range(c.R, t.R_min, t.R_max);
    range(c.G, t.G_min, t.G_max);
    range(c.B, t.B_min, t.B_max);
  }
}
#endif

// =============================================================================================
// FilterColorsBitmap

namespace {

// Replaces every pixel p of the bitmap by Op(p, straight colour of p), row by row, skipping
// pixels that are fully transparent when SkipTransparent (their colour does not survive
// premultiplication). Op must depend on the pixel only: tiles have long runs of one colour, so the
// result for the previous pixel is reused for an equal one.
template <bool SkipTransparent, typename Op>
void forEachPixel(TBitmapData& data, Op&& op) {
  const int32_t w = data.Width();
  uint32_t lastIn = 0;
  uint32_t lastOut = SkipTransparent ? 0 : op(uint32_t{0}, uint32_t{0});
  for (int32_t y = 0; y < data.Height(); ++y) {
    uint32_t* row = data.Scanline(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      if (p != lastIn) {
        lastIn = p;
        lastOut = (SkipTransparent && (p >> 24) == 0) ? p : op(p, UnpremultiplyColor(p));
      }
      row[x] = lastOut;
    }
  }
}

#if LW_VCL
uint32_t vclGrey(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint32_t>(roundHalfEven(0.299 * r + 0.587 * g + 0.114 * b));
}
#endif

}  // namespace

#if LW_VCL

void FilterColorsBitmap(TBitmap* Bitmap, TLWFilterColor* Filter) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TFilterColor kind = Filter ? Filter->Filter() : fcGrey;
  if (kind != fcGrey && kind != fcInvert && kind != fcSepia) return;
  TBitmapData data;
  if (!Bitmap->Map(TMapAccess::ReadWrite, data)) return;
  auto run = [&data](auto channelOp) {
    forEachPixel<true>(data, [&](uint32_t, uint32_t s) {
      return PremultiplyColor(channelOp(s));
    });
  };
  // Straight pixels here are 0xAARRGGBB as the bitmap stores them.
  switch (kind) {
    case fcGrey:
      run([](uint32_t s) {
        const uint32_t v = vclGrey((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF);
        return (s & 0xFF000000u) | (v << 16) | (v << 8) | v;
      });
      break;
    case fcSepia:
      // The grey value + 12, kept at 255 (wrapping would turn near-white pixels near-black).
      run([](uint32_t s) {
        const uint32_t v = std::min<uint32_t>(vclGrey((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF) + 12, 255);
        return (s & 0xFF000000u) | (v << 16) | (v << 8) | v;
      });
      break;
    default:  // fcInvert
      run([](uint32_t s) { return s ^ 0x00FFFFFFu; });
      break;
  }
  data.Unmap();
}

#else

namespace {

// Per-channel terms of the grey value round(0.299 R) + round(0.587 G) + round(0.114 B), and the
// sepia products; built once.
struct TFilterTables {
  std::array<uint8_t, 256> GreyR, GreyG, GreyB;
  std::array<std::array<double, 256>, 9> Sepia;  // [output channel * 3 + input channel][value]
  TFilterTables() {
    static constexpr double kSepia[9] = {0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131};
    for (int v = 0; v < 256; ++v) {
      GreyR[v] = static_cast<uint8_t>(Round(0.299 * v));
      GreyG[v] = static_cast<uint8_t>(Round(0.587 * v));
      GreyB[v] = static_cast<uint8_t>(Round(0.114 * v));
      for (int k = 0; k < 9; ++k) Sepia[k][v] = kSepia[k] * v;
    }
  }
};

const TFilterTables& filterTables() {
  static const TFilterTables tables;
  return tables;
}

struct TPairs {
  const TLWColorTolerance* Ranges = nullptr;
  const uint32_t* Colors = nullptr;  // pair i: Colors[2i] match, Colors[2i + 1] replacement
  size_t Count = 0;
  bool Replace = false;
};

// The index of the first pair whose ranges hold the straight colour s, or -1.
inline int matchPair(const TPairs& pairs, uint32_t s) {
  const int32_t r = static_cast<int32_t>((s >> 16) & 0xFF);
  const int32_t g = static_cast<int32_t>((s >> 8) & 0xFF);
  const int32_t b = static_cast<int32_t>(s & 0xFF);
  for (size_t i = 0; i < pairs.Count; ++i) {
    const TLWColorTolerance& t = pairs.Ranges[i];
    if (r >= t.R_min && r <= t.R_max && g >= t.G_min && g <= t.G_max && b >= t.B_min && b <= t.B_max)
      return static_cast<int>(i);
  }
  return -1;
}

// The filter kind K, then the light (Lift > 0) or dark (Lift < 0) shift, on one straight colour.
template <TFilterColor K>
inline uint32_t filterStraight(uint32_t s, int32_t lift, const TFilterTables& t) {
  uint32_t r = (s >> 16) & 0xFF, g = (s >> 8) & 0xFF, b = s & 0xFF;
  if constexpr (K == fcGrey) {
    r = g = b = uint32_t{t.GreyR[r]} + t.GreyG[g] + t.GreyB[b];
  } else if constexpr (K == fcInvert) {
    r = 255 - r;
    g = 255 - g;
    b = 255 - b;
  } else if constexpr (K == fcSepia) {
    const double sr = roundHalfEven(t.Sepia[0][r] + t.Sepia[1][g] + t.Sepia[2][b]);
    const double sg = roundHalfEven(t.Sepia[3][r] + t.Sepia[4][g] + t.Sepia[5][b]);
    const double sb = roundHalfEven(t.Sepia[6][r] + t.Sepia[7][g] + t.Sepia[8][b]);
    r = static_cast<uint32_t>(std::min(sr, 255.0));
    g = static_cast<uint32_t>(std::min(sg, 255.0));
    b = static_cast<uint32_t>(std::min(sb, 255.0));
  }
  if (lift > 0) {
    r = std::min<uint32_t>(r + static_cast<uint32_t>(lift), 255);
    g = std::min<uint32_t>(g + static_cast<uint32_t>(lift), 255);
    b = std::min<uint32_t>(b + static_cast<uint32_t>(lift), 255);
  } else if (lift < 0) {
    const auto d = static_cast<uint32_t>(-lift);
    r = r > d ? r - d : 0;
    g = g > d ? g - d : 0;
    b = b > d ? b - d : 0;
  }
  return (s & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

template <TFilterColor K>
void runFilter(TBitmapData& data, const TPairs& pairs, int32_t lift) {
  const TFilterTables& t = filterTables();
  const bool filters = K != fcNone || lift != 0;
  if (pairs.Count == 0) {
    forEachPixel<true>(data, [&](uint32_t, uint32_t s) { return PremultiplyColor(filterStraight<K>(s, lift, t)); });
    return;
  }
  // A fully transparent pixel reads as black, so it can match a pair.
  forEachPixel<false>(data, [&](uint32_t p, uint32_t s) {
    const int i = matchPair(pairs, s);
    if (i >= 0) return pairs.Replace ? PremultiplyColor(pairs.Colors[2 * i + 1]) : p;
    if (!filters || (p >> 24) == 0) return p;
    return PremultiplyColor(filterStraight<K>(s, lift, t));
  });
}

}  // namespace

void FilterColorsBitmap(TBitmap* Bitmap, TLWFilterColor* Filter) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TFilterColor kind = fcGrey;
  uint8_t light = 16, dark = 32;
  TPairs pairs;
  if (Filter) {
    const size_t count = Filter->FColors.size();
    pairs.Replace = Filter->FActionColor == acReplace;
    if (pairs.Replace && count % 2 != 0) return;
    pairs.Count = count / 2;
    // Ranges are rebuilt when the pairs were changed since they were built (a changed match
    // colour too, not only a changed number of pairs).
    bool stale = Filter->FColorTolerance.size() != pairs.Count;
    for (size_t i = 0; !stale && i < pairs.Count; ++i) stale = Filter->FRangeColors[i] != Filter->FColors[2 * i];
    if (stale) Filter->buildRanges();
    pairs.Ranges = Filter->FColorTolerance.data();
    pairs.Colors = Filter->FColors.data();
    kind = Filter->FFilter;
    light = Filter->FLightValue;
    dark = Filter->FDarkValue;
  }
  int32_t lift = 0;
  if (dark < light && light != 0) lift = light;
  else if (dark != 0) lift = -static_cast<int32_t>(dark);
  if (kind == fcCustom) kind = fcNone;
  // Nothing can change: no filter, no shift, and no pair to paint.
  if (kind == fcNone && lift == 0 && (pairs.Count == 0 || !pairs.Replace)) return;

  TBitmapData data;
  if (!Bitmap->Map(TMapAccess::ReadWrite, data)) return;
  switch (kind) {
    case fcGrey: runFilter<fcGrey>(data, pairs, lift); break;
    case fcInvert: runFilter<fcInvert>(data, pairs, lift); break;
    case fcSepia: runFilter<fcSepia>(data, pairs, lift); break;
    default: runFilter<fcNone>(data, pairs, lift); break;
  }
  data.Unmap();
}

#endif

}  // namespace orvane
