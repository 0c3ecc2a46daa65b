// The capabilities document of a Web Map Service, read as XML.
#include "layers/ulwNativeLayer_wmscaps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "core/lwtXml.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwDateUtils.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// ---- Text helpers ------------------------------------------------------------------------------

// The name without its namespace prefix.
std::string_view capsLocalName(std::string_view name) {
  // Cutting at the last colon turns "xlink:href" into "href"; a name without a colon comes back
  // whole.
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Succeeds only when the whole trimmed text is one finite number; on failure value keeps what the
// caller had in it.
bool parseNumber(std::string_view text, double& value) {
  text = TrimBlanksView(text);
  // std::from_chars does not accept a leading plus sign, so "+12.5" has to lose it first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A rest after the number, as in "12px", fails here, and so do "inf" and "nan", which from_chars
  // itself would accept.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// ---- Encodings ----------------------------------------------------------------------------------

// Code points of the bytes 0x80-0xFF.
constexpr uint16_t kCp1250[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// ISO-8859-2 differs from windows-1250 in 0x80-0xBF only.
constexpr uint16_t kIso8859_2High[64] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
};

enum class TCharset { Utf8, Latin1, Cp1252, Cp1250, Iso8859_2, Unknown };

TCharset charsetOf(std::string_view name) {
  const std::string n = AsciiLowerCase(TrimBlanksView(name));
  if (n.empty()) return TCharset::Unknown;
  // ASCII is a subset of UTF-8, so both names share one value and the bytes need no conversion.
  if (n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii") return TCharset::Utf8;
  if (n == "iso-8859-1" || n == "iso8859-1" || n == "latin1" || n == "iso_8859-1" || n == "l1") return TCharset::Latin1;
  if (n == "windows-1252" || n == "cp1252") return TCharset::Cp1252;
  if (n == "windows-1250" || n == "cp1250") return TCharset::Cp1250;
  if (n == "iso-8859-2" || n == "iso8859-2" || n == "latin2") return TCharset::Iso8859_2;
  return TCharset::Unknown;
}

// The encoding named by the XML declaration at the start of the text; empty when none.
std::string declaredEncoding(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  const size_t end = text.find("?>");
  // Without a closing "?>" the search is held to the first 200 bytes, so that the word "encoding"
  // further down the document is not taken for the declaration's.
  const std::string_view decl = text.substr(0, end == std::string_view::npos ? std::min<size_t>(text.size(), 200) : end);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i];
  const size_t close = decl.find(quote, i + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(i + 1, close - i - 1));
}

// Bytes below 0x80 mean the same in these charsets and are copied. A higher byte is its own code
// point unless a table says otherwise, which is all Latin-1 needs.
std::string decodeSingleByte(std::string_view bytes, TCharset charset) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    char32_t cp = b;
    // ISO-8859-2 borrows the upper 64 entries of the windows-1250 table: 0xE1 reads kCp1250[0x61],
    // while 0xA1 reads kIso8859_2High[1], which is U+0104. Its bytes 0x80-0x9F keep their own
    // value.
    if (charset == TCharset::Cp1250) cp = kCp1250[b - 0x80];
    else if (charset == TCharset::Iso8859_2) cp = b >= 0xC0 ? kCp1250[b - 0x80] : b >= 0xA0 ? kIso8859_2High[b - 0xA0] : b;
    AppendUtf8(out, cp);
  }
  return out;
}

// ---- Time values --------------------------------------------------------------------------------

struct TPeriod {
  // Months are kept apart from milliseconds because their length depends on the calendar: "P1Y2M"
  // gives Months 14 and Ms 0, "P1DT1H" gives Months 0 and Ms 90000000.
  int64_t Months = 0;
  int64_t Ms = 0;
};

// An ISO 8601 duration "PnYnMnDTnHnMnS" (also "PnW"); false for anything else.
bool parsePeriod(std::string_view text, TPeriod& period) {
  text = TrimBlanksView(text);
  if (text.size() < 3 || (text[0] != 'P' && text[0] != 'p')) return false;
  bool inTime = false, any = false;
  size_t i = 1;
  period = {};
  while (i < text.size()) {
    // The T switches the meaning of the units after it: "P1M" is one month, "PT1M" is 60000 ms.
    if (text[i] == 'T' || text[i] == 't') {
      inTime = true;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) ++j;
    // Fails for a unit without a number before it and for a number without a unit after it.
    if (j == i || j >= text.size()) return false;
    double n = 0;
    // The limit keeps the products below inside 64 bits: even 1e7 weeks are about 6e15 ms.
    if (!parseNumber(text.substr(i, j - i), n) || n > 1e7) return false;
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so "p1d" reads like
    // "P1D".
    const char unit = static_cast<char>(text[j] & ~0x20);
    if (unit == 'Y' && !inTime) period.Months += static_cast<int64_t>(n * 12);
    else if (unit == 'M' && !inTime) period.Months += static_cast<int64_t>(n);
    else if (unit == 'W' && !inTime) period.Ms += static_cast<int64_t>(n * 7 * 86400000.0);
    else if (unit == 'D' && !inTime) period.Ms += static_cast<int64_t>(n * 86400000.0);
    else if (unit == 'H' && inTime) period.Ms += static_cast<int64_t>(n * 3600000.0);
    else if (unit == 'M' && inTime) period.Ms += static_cast<int64_t>(n * 60000.0);
    else if (unit == 'S' && inTime) period.Ms += static_cast<int64_t>(std::llround(n * 1000.0));
    else return false;
    any = true;
    i = j + 1;
  }
  // A zero duration is refused because WMSTimeValues steps by it: with no advance, its loop would
  // repeat the start until the list is full.
  return any && (period.Months > 0 || period.Ms > 0);
}

// A date-time value (UTC): "yyyy", "yyyy-mm", "yyyy-mm-dd", "yyyy-mm-ddThh:nn[:ss[.fff]]" with
// an optional zone "Z" (other zones are not applied).
bool parseDateTime(std::string_view text, int64_t& ms) {
  text = TrimBlanksView(text);
  // Reads exactly count digits at a fixed position; a text that ends too early or holds another
  // character there fails.
  auto digits = [&](size_t at, size_t count, int32_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t k = at; k < at + count; ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      value = value * 10 + (text[k] - '0');
    }
    return true;
  };
  // Parts left out keep these defaults, so "2020" means 2020-01-01 at 00:00.
  int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, milli = 0;
  if (!digits(0, 4, year)) return false;
  size_t at = 4;
  if (at < text.size() && text[at] == '-') {
    if (!digits(at + 1, 2, month)) return false;
    at += 3;
    if (at < text.size() && text[at] == '-') {
      if (!digits(at + 1, 2, day)) return false;
      at += 3;
    }
  }
  if (at < text.size() && (text[at] == 'T' || text[at] == 't')) {
    if (!digits(at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' || !digits(at + 4, 2, minute))
      return false;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!digits(at + 1, 2, second)) return false;
      at += 3;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        size_t k = at + 1;
        // The weight falls 100, 10, 1 and then 0, so ".25" gives 200 + 50 = 250 ms and digits
        // after the third add nothing.
        int32_t scale = 100;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
          milli += (text[k] - '0') * scale;
          scale /= 10;
          ++k;
        }
        at = k;
      }
    }
  }
  // Whatever has not been consumed must look like a zone. The compact form "20200101" stops after
  // the year, leaves "0101" here and is refused; "10:00+02:00" passes and is read as 10:00.
  const std::string_view zone = text.substr(std::min(at, text.size()));
  if (!zone.empty() && zone != "Z" && zone != "z" && zone[0] != '+' && zone[0] != '-') return false;
  TDateTime date = 0, time = 0;
  // Both calls check ranges, such as 30 February or hour 25. The encoded time is not used further:
  // the time of day is added in whole milliseconds, which avoids rounding a fraction of a day.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, milli, time)) return false;
  ms = DateTimeToMSecs(date) + static_cast<int64_t>(hour) * 3600000 + minute * 60000 + second * 1000 + milli;
  return true;
}

// Moves a time by calendar months and keeps its time of day. INT64_MAX reports a result outside
// the years 1 to 9999, and WMSTimeValues ends its interval on it.
int64_t addMonths(int64_t ms, int64_t months) {
  if (months == 0) return ms;
  uint16_t y = 0, m = 0, d = 0;
  const double dt = MSecsToDateTime(ms);
  DecodeDate(dt, y, m, d);
  const int64_t dayMs = ms - DateTimeToMSecs(EncodeDate(y, m, d));
  // Months are counted from zero so that division splits them again: 2023-11 plus 3 is 2023 x 12 +
  // 10 + 3 = 24289, which gives year 2024, remainder 1, so February.
  int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  const int32_t year = static_cast<int32_t>(total / 12), month = static_cast<int32_t>(total % 12) + 1;
  if (year < 1 || year > 9999) return INT64_MAX;
  // The day is cut to the length of the target month: 31 January 2024 plus one month is 29
  // February.
  const int32_t day = std::min<int32_t>(d, DaysInAMonth(year, month));
  return DateTimeToMSecs(EncodeDate(year, month, day)) + dayMs;
}

// ---- The scanner -------------------------------------------------------------------------------

class TCapabilitiesScanner : public TlwtXML {
public:
  explicit TCapabilitiesScanner(TLWWMSCapabilities& Target) : FCaps(Target) { setUseParam(false); }

  bool Root = false;        // the root element was a capabilities document's
  std::string RootName;     // local name of the root element
  // The first non-empty text of a ServiceException or ExceptionText element; filled only when the
  // root is not a capabilities document's, for the reason Read gives.
  std::string ExceptionText;

protected:
  void doOnText() override {
    // Text is appended, not assigned, so a value with a comment in its middle comes out whole. The
    // buffer is emptied when an element opens or closes.
    if (FWantText && !NodeIsComment()) FTextBuffer += NodeText();
  }

  void doOnTag() override {
    const std::string& tag = NodeTag();
    if (tag.empty() || tag[0] == '!' || tag[0] == '?') return;
    if (tag[0] == '/') {
      closeElement(std::string(capsLocalName(std::string_view(tag).substr(1))));
      return;
    }
    const std::string name(capsLocalName(tag));
    if (tag == "xml") return;  // the declaration
    openElement(name);
    // A self-closing element such as an empty LatLonBoundingBox gets no closing tag, so it is
    // closed at once; otherwise it would stay on the stack and shift the depth of what follows.
    if (NodeClose()) closeElement(name);
  }

private:
  // The value of the attribute of that local name (ASCII case ignored), entities decoded; empty
  // when absent. Read from the tag's attribute text only when asked (most tags are never asked).
  std::string attribute(std::string_view Wanted) const {
    // Walks the name=value pairs from left to right and stops at the first match. A quoted value
    // ends at the same kind of quote, or at the end of the text when that is missing; an unquoted
    // one ends at the next space.
    const std::string_view attrs = FParams;
    const size_t n = attrs.size();
    size_t p = 0;
    while (p < n) {
      while (p < n && attrs[p] == ' ') ++p;
      const size_t eq = attrs.find('=', p);
      if (p >= n || eq == std::string_view::npos) break;
      const std::string_view name = capsLocalName(TrimBlanksView(attrs.substr(p, eq - p)));
      p = eq + 1;
      while (p < n && attrs[p] == ' ') ++p;
      std::string_view value;
      if (p < n && (attrs[p] == '"' || attrs[p] == '\'')) {
        const size_t close = attrs.find(attrs[p], p + 1);
        value = close == std::string_view::npos ? attrs.substr(p + 1) : attrs.substr(p + 1, close - p - 1);
        p = close == std::string_view::npos ? n : close + 1;
      } else {
        const size_t blank = attrs.find(' ', p);
        value = attrs.substr(p, blank == std::string_view::npos ? n - p : blank - p);
        p = blank == std::string_view::npos ? n : blank;
      }
      // Entities are decoded only when an ampersand is present; addresses need it, since their "&"
      // is written as "&amp;" in XML.
      if (AsciiSameText(name, Wanted)) return value.find('&') == std::string_view::npos ? std::string(value) : EntityToString(value);
    }
    return {};
  }

  // FromTop 1 is the top of the stack. In openElement that is the element just opened, so its
  // parent is 2; in popElement the element is already off the stack, so its parent is 1.
  bool inside(std::string_view Name, size_t FromTop = 1) const {
    return FStack.size() >= FromTop && FStack[FStack.size() - FromTop] == Name;
  }

  TLWWMSCapabilityLayer* currentLayer() {
    // The pointer goes into a vector that grows with every new layer, so it must not be used after
    // a push_back on FCaps.Layers.
    return FLayerStack.empty() ? nullptr : &FCaps.Layers[static_cast<size_t>(FLayerStack.back().Index)];
  }

  struct TLayerState {
    // An index rather than a pointer, because adding child layers can move the elements of
    // FCaps.Layers while this layer is still open.
    int32_t Index;
    TLWWMSBox OwnGeographic, OwnBox;  // from the geographic elements, from a BoundingBox
    // The size of FStack with this Layer element on it; a direct child is therefore at StackDepth
    // + 1 and a grandchild at StackDepth + 2.
    size_t StackDepth;
  };

  bool isVersion13() const { return FCaps.Version.rfind("1.3", 0) == 0; }

  void addCRS(TLWWMSCapabilityLayer& layer, std::string_view text) {
    // One element may list several systems: "EPSG:4326 EPSG:3857" adds two entries. Those already
    // there, inherited ones included, are not added again.
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
      size_t j = i;
      while (j < text.size() && static_cast<unsigned char>(text[j]) > ' ') ++j;
      if (j > i) {
        std::string crs(text.substr(i, j - i));
        if (std::find(layer.CRS.begin(), layer.CRS.end(), crs) == layer.CRS.end()) layer.CRS.push_back(std::move(crs));
      }
      i = j;
    }
  }

  static void setBox(TLWWMSBox& box, double west, double south, double east, double north) {
    // The values are sorted, so the south-west corner is never above or right of the north-east
    // one, whichever way round the service wrote them.
    box.SWLng = std::min(west, east);
    box.NELng = std::max(west, east);
    box.SWLat = std::min(south, north);
    box.NELat = std::max(south, north);
    box.Valid = true;
  }

  // Elements whose text is read.
  static bool textElement(const std::string& name) {
    // An element whose text popElement uses must be listed here; without it the text is not
    // collected and arrives empty.
    static const char* const kNames[] = {"Name", "Title", "Abstract", "CRS", "SRS", "Format", "Dimension", "Extent",
                                          "westBoundLongitude", "eastBoundLongitude", "southBoundLatitude",
                                          "northBoundLatitude", "ServiceException", "ExceptionText"};
    for (const char* n : kNames)
      if (name == n) return true;
    return false;
  }

  void openElement(const std::string& name) {
    FTextBuffer.clear();
    FWantText = textElement(name);
    if (FStack.empty()) {
      RootName = name;
      Root = name == "WMT_MS_Capabilities" || name == "WMS_Capabilities";
      // The version is needed before any BoundingBox is met, because it decides the axis order of
      // EPSG:4326.
      if (Root) FCaps.Version = attribute("version");
    }
    FStack.push_back(name);
    // For another root only the stack and the text are kept up, which is enough to find an
    // exception message and leaves the layers untouched.
    if (!Root) return;
    TLWWMSCapabilityLayer* layer = currentLayer();
    if (name == "Layer") {
      // The child starts with copies of what its parent has gathered so far: systems, styles,
      // dimensions, queryable flag and extent. Name, Title and Abstract are not passed down.
      // Elements of the parent that come after this child do not reach it.
      TLWWMSCapabilityLayer child;
      if (layer != nullptr) {
        child.Parent = FLayerStack.back().Index;
        child.Depth = layer->Depth + 1;
        child.CRS = layer->CRS;
        child.Styles = layer->Styles;
        child.Dimensions = layer->Dimensions;
        child.Queryable = layer->Queryable;
        child.Geographic = resolvedBox(FLayerStack.back());
      }
      const std::string q = attribute("queryable");
      if (!q.empty()) child.Queryable = q == "1" || AsciiLowerCase(q) == "true";
      FCaps.Layers.push_back(std::move(child));
      // The Layer name is already on FStack, so its size is this layer's StackDepth. The pointer
      // held in layer may be stale after the push_back above, hence the return.
      FLayerStack.push_back({static_cast<int32_t>(FCaps.Layers.size() - 1), {}, {}, FStack.size()});
      return;
    }
    if (layer == nullptr) return;
    TLayerState& state = FLayerStack.back();
    if (name == "LatLonBoundingBox" && FStack.size() == state.StackDepth + 1) {
      // The depth test keeps out elements nested deeper than the layer's direct children; the box
      // is stored only when all four sides are numbers.
      double w, s, e, n;
      if (parseNumber(attribute("minx"), w) && parseNumber(attribute("miny"), s) && parseNumber(attribute("maxx"), e) &&
          parseNumber(attribute("maxy"), n))
        setBox(state.OwnGeographic, w, s, e, n);
    } else if (name == "EX_GeographicBoundingBox" && FStack.size() == state.StackDepth + 1) {
      // NAN marks a side not read yet. Resetting all four keeps the sides of an earlier layer out
      // of this one.
      FGeo[0] = FGeo[1] = FGeo[2] = FGeo[3] = NAN;
    } else if (name == "BoundingBox" && FStack.size() == state.StackDepth + 1) {
      // WMS 1.3 names the attribute CRS, earlier versions SRS.
      std::string crs = attribute("crs");
      if (crs.empty()) crs = attribute("srs");
      const std::string upper = AsciiLowerCase(crs);
      double a, b, c, d;
      if (!parseNumber(attribute("minx"), a) || !parseNumber(attribute("miny"), b) ||
          !parseNumber(attribute("maxx"), c) || !parseNumber(attribute("maxy"), d))
        return;
      const bool crs84 = upper == "crs:84" || upper == "urn:ogc:def:crs:ogc:1.3:crs84" || upper == "ogc:crs84";
      const bool epsg4326 = upper == "epsg:4326" || upper == "urn:ogc:def:crs:epsg::4326";
      // Version 1.3 writes EPSG:4326 latitude first, so the axes are exchanged: minx 40, miny -5,
      // maxx 50, maxy 10 become west -5, south 40, east 10, north 50. Boxes in systems other than
      // these two are ignored, as their numbers need not be degrees.
      if (crs84 || (epsg4326 && !isVersion13())) setBox(state.OwnBox, a, b, c, d);
      else if (epsg4326) setBox(state.OwnBox, b, a, d, c);
    } else if (name == "Style" && FStack.size() == state.StackDepth + 1) {
      // The list may already hold inherited styles, so FOwnStyle records that the last entry is
      // the one being read; without it, a legend or name could overwrite a parent's.
      layer->Styles.emplace_back();
      FOwnStyle = true;
    } else if (name == "OnlineResource" && inside("LegendURL", 2) && inside("Style", 3) && FOwnStyle &&
               layer->Styles.back().LegendUrl.empty()) {
      layer->Styles.back().LegendUrl = attribute("href");
    } else if (name == "LegendURL" && inside("Style", 2) && FOwnStyle && layer->Styles.back().LegendUrl.empty()) {
      // The size is read when LegendURL opens, before its OnlineResource child brings the address.
      // Once an address is stored, further LegendURL elements are skipped, so size and address
      // stay a pair. A missing or non-numeric size stays 0.
      int32_t w = 0, h = 0;
      const std::string ws = attribute("width");
      std::from_chars(ws.c_str(), ws.c_str() + ws.size(), w);
      const std::string hs = attribute("height");
      std::from_chars(hs.c_str(), hs.c_str() + hs.size(), h);
      layer->Styles.back().LegendWidth = w;
      layer->Styles.back().LegendHeight = h;
    } else if ((name == "Dimension" || name == "Extent") && FStack.size() == state.StackDepth + 1) {
      // Version 1.1 declares a dimension in Dimension and gives its values in a separate Extent;
      // 1.3 puts both in Dimension. Both end in one entry, found by its lower-case name.
      const std::string dim = AsciiLowerCase(attribute("name"));
      if (dim.empty()) return;
      auto it = std::find_if(layer->Dimensions.begin(), layer->Dimensions.end(),
                             [&](const TLWWMSDimension& d) { return d.Name == dim; });
      if (it == layer->Dimensions.end()) {
        layer->Dimensions.push_back({dim, {}, {}, {}});
        // The push_back may have moved the entries, so the iterator is taken anew.
        it = layer->Dimensions.end() - 1;
      } else if (name == "Dimension") {
        *it = {dim, {}, {}, {}};  // the layer's own declaration replaces the inherited one
      }
      if (name == "Dimension") it->Units = attribute("units");
      const std::string def = attribute("default");
      if (!def.empty()) it->Default = def;
      // popElement receives only the element's name and text, so the dimension the text belongs to
      // is remembered here.
      FDimension = dim;
    }
  }

  TLWWMSBox resolvedBox(const TLayerState& state) const {
    // The layer's geographic element wins over its BoundingBox, and both win over the extent
    // copied from the parent when the layer was opened.
    if (state.OwnGeographic.Valid) return state.OwnGeographic;
    if (state.OwnBox.Valid) return state.OwnBox;
    return FCaps.Layers[static_cast<size_t>(state.Index)].Geographic;
  }

  void closeElement(const std::string& name) {
    const std::string text(TrimBlanksView(FTextBuffer));
    FTextBuffer.clear();
    FWantText = false;
    if (FStack.empty()) return;
    // A closing tag that does not match the open element closes up to the nearest match.
    size_t match = FStack.size();
    while (match > 0 && FStack[match - 1] != name) --match;
    // A closing tag with no open element of that name is ignored and leaves the stack as it was.
    if (match == 0) return;
    // Text counts only when the innermost element is the one closed. In "<Layer><Title>x</Layer>"
    // the Title is popped first with an empty text, then the Layer, so the unfinished title is
    // dropped.
    const bool direct = match == FStack.size();
    // (popElement takes the name by value: it pops it from the stack.)
    while (FStack.size() > match) popElement(FStack.back(), std::string());
    popElement(name, direct ? text : std::string());
  }

  void popElement(std::string name, const std::string& text) {
    // The depth is taken while the element is still on the stack, to compare with StackDepth;
    // after the pop, inside() tells its parent.
    const size_t depth = FStack.size();
    FStack.pop_back();
    if (!Root) {
      if ((name == "ServiceException" || name == "ExceptionText") && ExceptionText.empty()) ExceptionText = text;
      return;
    }
    // Two open elements remain for the service's own title, the root and Service; titles of layers
    // and styles lie elsewhere and are handled below.
    if (name == "Title" && FStack.size() == 2 && FStack[1] == "Service") FCaps.Title = text;
    if (name == "Format" && inside("GetMap")) FCaps.MapFormats.push_back(text);
    if (name == "Format" && inside("GetFeatureInfo")) FCaps.FeatureInfoFormats.push_back(text);
    if (FLayerStack.empty()) return;
    TLayerState& state = FLayerStack.back();
    TLWWMSCapabilityLayer& layer = FCaps.Layers[static_cast<size_t>(state.Index)];
    if (name == "Layer" && depth == state.StackDepth) {
      // The final extent replaces the inherited one only now, when the layer's own boxes have all
      // been read.
      layer.Geographic = resolvedBox(state);
      FLayerStack.pop_back();
      FOwnStyle = false;
      return;
    }
    const bool own = depth == state.StackDepth + 1;  // a direct child of the layer
    if (own && name == "Name") layer.Name = text;
    else if (own && name == "Title") layer.Title = text;
    else if (own && name == "Abstract") layer.Abstract = text;
    else if (own && (name == "CRS" || name == "SRS")) addCRS(layer, text);
    else if (own && (name == "Dimension" || name == "Extent")) {
      // An empty text does not erase values: a 1.1 Dimension is usually empty and its Extent
      // brings them.
      for (TLWWMSDimension& d : layer.Dimensions)
        if (d.Name == FDimension && !text.empty()) d.Values = text;
      FDimension.clear();
    } else if (own && name == "Style") {
      FOwnStyle = false;
    } else if (FOwnStyle && depth == state.StackDepth + 2 && inside("Style") && !layer.Styles.empty()) {
      if (name == "Name") layer.Styles.back().Name = text;
      if (name == "Title") layer.Styles.back().Title = text;
    } else if (depth == state.StackDepth + 2 && inside("EX_GeographicBoundingBox")) {
      // The slots run west, east, south, north, whereas setBox takes west, south, east, north;
      // that is why the box is built from slots 0, 2, 1, 3. A side that is not a number stays NAN
      // and the box is then not stored.
      const int k = name == "westBoundLongitude" ? 0 : name == "eastBoundLongitude" ? 1
                  : name == "southBoundLatitude" ? 2 : name == "northBoundLatitude" ? 3 : -1;
      double v = 0;
      if (k >= 0 && parseNumber(text, v)) FGeo[k] = v;
    } else if (own && name == "EX_GeographicBoundingBox") {
      if (!std::isnan(FGeo[0]) && !std::isnan(FGeo[1]) && !std::isnan(FGeo[2]) && !std::isnan(FGeo[3]))
        setBox(state.OwnGeographic, FGeo[0], FGeo[2], FGeo[1], FGeo[3]);
    }
  }

  TLWWMSCapabilities& FCaps;
  std::vector<std::string> FStack;  // local names of the open elements
  // One entry for each open Layer element, the innermost last.
  std::vector<TLayerState> FLayerStack;
  std::string FTextBuffer;
  std::string FDimension;
  // True while a Style of the current layer is open, so that its last Styles entry may be written.
  bool FOwnStyle = false;
  bool FWantText = false;
  double FGeo[4] = {NAN, NAN, NAN, NAN};
};

}  // namespace

const TLWWMSDimension* TLWWMSCapabilityLayer::Dimension(std::string_view DimensionName) const {
  // Dimension names are stored in lower case, so lowering the wanted name makes the search ignore
  // case. The pointer holds only as long as the layer's Dimensions list is unchanged.
  const std::string wanted = AsciiLowerCase(DimensionName);
  for (const TLWWMSDimension& d : Dimensions)
    if (d.Name == wanted) return &d;
  return nullptr;
}

std::string XmlBytesToUtf8(std::string_view Bytes) {
  // A UTF-8 byte-order mark is dropped; what follows is still checked.
  if (Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
  // A UTF-16 byte-order mark, of either byte order, decides before any declaration, which could
  // not be read as single bytes here.
  if (Bytes.size() >= 2 && ((Bytes[0] == '\xFF' && Bytes[1] == '\xFE') || (Bytes[0] == '\xFE' && Bytes[1] == '\xFF'))) {
    std::string text = BytesToUtf8Text(Bytes);
    return IsValidUtf8(text) ? text : Cp1252ToUtf8(text);
  }
  // A declared single-byte charset is taken at its word, since nearly any byte sequence is
  // possible in it. UTF-8 can be checked, so a document that claims it, or names no known
  // encoding, is tested below and read as windows-1252 when it fails.
  switch (charsetOf(declaredEncoding(Bytes))) {
    case TCharset::Latin1: return decodeSingleByte(Bytes, TCharset::Latin1);
    case TCharset::Cp1250: return decodeSingleByte(Bytes, TCharset::Cp1250);
    case TCharset::Iso8859_2: return decodeSingleByte(Bytes, TCharset::Iso8859_2);
    case TCharset::Cp1252: return Cp1252ToUtf8(Bytes);
    case TCharset::Utf8:
    case TCharset::Unknown: break;
  }
  return IsValidUtf8(Bytes) ? std::string(Bytes) : Cp1252ToUtf8(Bytes);
}

bool TLWWMSCapabilities::Read(std::string_view Document) {
  // The object can be read into again, so results of an earlier document go first. After a failure
  // the lists may hold what was read up to that point; callers must go by the result.
  Version.clear();
  Title.clear();
  Layers.clear();
  MapFormats.clear();
  FeatureInfoFormats.clear();
  FError.clear();
  const std::string text = XmlBytesToUtf8(Document);
  TCapabilitiesScanner scanner(*this);
  bool complete = false;
  try {
    // Parsing calls doOnTag and doOnText, which fill this object as the elements pass.
    complete = scanner.setXml(text);
  } catch (const std::exception& e) {
    FError = e.what();
    return false;
  }
  // The checks run from the most telling reason to the least: no element at all, then a foreign
  // root with the service's own message if it gave one, and only then a document that breaks off.
  if (scanner.RootName.empty()) {
    FError = "the answer is not XML";
    return false;
  }
  if (!scanner.Root) {
    if (scanner.RootName == "ServiceExceptionReport" || scanner.RootName == "ExceptionReport")
      FError = "the service reported an error: " + (scanner.ExceptionText.empty() ? scanner.RootName : scanner.ExceptionText);
    else
      FError = "not a WMS capabilities document (root element " + scanner.RootName + ")";
    return false;
  }
  if (!complete) {
    FError = "the capabilities document is incomplete: " + scanner.LastError();
    return false;
  }
  return true;
}

const TLWWMSCapabilityLayer* TLWWMSCapabilities::Find(std::string_view Name) const {
  // Grouping layers without a name are skipped, so an empty Name finds nothing. The comparison
  // respects case, and the pointer is valid until the next Read.
  for (const TLWWMSCapabilityLayer& layer : Layers)
    if (!layer.Name.empty() && layer.Name == Name) return &layer;
  return nullptr;
}

bool WMSTimeValues(std::string_view Values, std::vector<double>& Times, size_t MaxValues) {
  // Takes a comma-separated list that may mix single times and start/end/period intervals. One
  // malformed item makes the whole call false, and Times may then already hold the items before
  // it.
  Times.clear();
  size_t start = 0;
  // With "<=" the empty piece after a trailing comma, or an empty Values, is still visited once
  // and skipped; start then passes the size and the loop ends.
  while (start <= Values.size()) {
    size_t stop = Values.find(',', start);
    if (stop == std::string_view::npos) stop = Values.size();
    const std::string_view item = TrimBlanksView(Values.substr(start, stop - start));
    start = stop + 1;
    if (item.empty()) continue;
    const size_t slash = item.find('/');
    int64_t first = 0;
    if (slash == std::string_view::npos) {
      if (!parseDateTime(item, first)) return false;
      if (Times.size() >= MaxValues) break;
      Times.push_back(MSecsToDateTime(first));
      continue;
    }
    const size_t slash2 = item.find('/', slash + 1);
    int64_t last = 0;
    TPeriod period;
    // An interval needs all three parts: "start/end" without a period is refused.
    if (slash2 == std::string_view::npos || !parseDateTime(item.substr(0, slash), first) ||
        !parseDateTime(item.substr(slash + 1, slash2 - slash - 1), last) || !parsePeriod(item.substr(slash2 + 1), period))
      return false;
    // Step k is start + k x period (months by the calendar), never a running sum.
    for (int64_t k = 0; Times.size() < MaxValues; ++k) {
      // From 31 January 2024 by P1M, step 1 is 29 February and step 2 is 31 March; adding month
      // after month would have stuck at 29 March.
      const int64_t monthsAt = addMonths(first, period.Months * k);
      if (monthsAt == INT64_MAX) break;
      const int64_t at = monthsAt + period.Ms * k;
      // The end belongs to the interval: 2024-01-01/2024-01-03/P1D gives three times. An end
      // before the start gives none.
      if (at > last) break;
      Times.push_back(MSecsToDateTime(at));
    }
  }
  return !Times.empty();
}

}  // namespace orvane
