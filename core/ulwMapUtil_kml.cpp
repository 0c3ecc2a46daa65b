// Text builders of the exchange formats.
#include "core/ulwMapUtil_kml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ulwMapUtil_ascii.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils.h"

namespace orvane {

namespace {

// XML 1.0 allows no control character but TAB, LF and CR.
bool isXmlForbidden(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

// Strips bytes up to 32, blanks and control characters alike, from both ends. The result is a view
// into the caller's text, so that text must outlive it. The cast keeps bytes above 127 from
// turning negative where char is signed, which would strip them as blanks.
std::string_view trimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// S itself when it is valid UTF-8; else a copy with each undecodable byte replaced by U+FFFD,
// which XML and JSON readers accept.
std::string_view validUtf8(std::string_view S, std::string& storage) {
  // Valid text costs no copy: the view returned is S itself and storage stays unused. Otherwise
  // the view points into storage, so the caller declares storage beside S and keeps it alive for
  // as long as it reads the result.
  if (IsValidUtf8(S)) return S;
  storage.clear();
  // The decoder moves pos forward itself, hence no increment here.
  for (size_t pos = 0; pos < S.size();) AppendUtf8(storage, DecodeUtf8At(S, pos));
  return storage;
}

}  // namespace

// ---- Escapes ----------------------------------------------------------------------------------

std::string XmlEscape(std::string_view S) {
  std::string repaired;
  S = validUtf8(S, repaired);
  std::string r;
  r.reserve(S.size());
  for (char c : S) {
    // Working byte by byte is sound because the bytes of a multi-byte UTF-8 character are all
    // above 127: they match no case below and pass through unchanged.
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&apos;"; break;
      // As references, so that parsers neither normalise them in attribute values nor turn CR LF
      // into LF.
      case '\t': r += "&#9;"; break;
      case '\n': r += "&#10;"; break;
      case '\r': r += "&#13;"; break;
      default:
        if (!isXmlForbidden(static_cast<unsigned char>(c))) r += c;
    }
  }
  return r;
}

std::string KmlCDATA(std::string_view S) {
  std::string repaired;
  S = validUtf8(S, repaired);
  std::string r("<![CDATA[");
  // The 12 extra bytes are the 9 of the opening mark and the 3 of the closing one. Text that needs
  // a split section grows beyond that.
  r.reserve(S.size() + 12);
  for (size_t i = 0; i < S.size(); ++i) {
    if (S.compare(i, 3, "]]>") == 0) {
      // Close the section after "]]" and open a new one for ">".
      r += "]]]]><![CDATA[>";
      // With the loop's own increment this passes the three bytes just matched.
      i += 2;
    } else if (!isXmlForbidden(static_cast<unsigned char>(S[i]))) {
      r += S[i];
    }
  }
  r += "]]>";
  return r;
}

std::string JsonQuote(std::string_view S) {
  std::string repaired;
  S = validUtf8(S, repaired);
  std::string r("\"");
  r.reserve(S.size() + 2);
  for (char c : S) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '\b': r += "\\b"; break;
      case '\f': r += "\\f"; break;
      default:
        // Without the cast, bytes above 127 would be negative where char is signed, and parts of
        // UTF-8 characters would be escaped as control characters.
        if (static_cast<unsigned char>(c) < 32) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          r += buf;
        } else {
          r += c;
        }
    }
  }
  r += '"';
  return r;
}

// Walks the JSON number grammar once from left to right, with no blanks allowed. "-0.5e+3" passes;
// "+1", ".5", "1." and an empty text fail.
bool IsJsonNumber(std::string_view S) {
  size_t i = 0, n = S.size();
  if (i < n && S[i] == '-') ++i;
  if (i >= n || !IsAsciiDigit(S[i])) return false;
  // A leading zero stands alone. For "012" the index stops at 1, no point or exponent follows, and
  // the final comparison with the length fails.
  if (S[i] == '0') {
    ++i;
  } else {
    while (i < n && IsAsciiDigit(S[i])) ++i;
  }
  if (i < n && S[i] == '.') {
    ++i;
    if (i >= n || !IsAsciiDigit(S[i])) return false;
    while (i < n && IsAsciiDigit(S[i])) ++i;
  }
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
    if (i >= n || !IsAsciiDigit(S[i])) return false;
    while (i < n && IsAsciiDigit(S[i])) ++i;
  }
  return i == n;
}

std::string JsonNumber(double X) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(X)) return "null";
  return DoubleToStr(X);
}

// ---- Documents --------------------------------------------------------------------------------

namespace {
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}

std::string KmlDocument(std::string_view Body) {
  std::string r(kXmlDeclaration);
  r += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
       "<Document>";
  // Body goes in as it is, so it must already be well-formed markup with its texts escaped, as the
  // element builders below deliver it.
  r += Body;
  r += "</Document></kml>";
  return r;
}

std::string GpxDocument(std::string_view Body) {
  std::string r(kXmlDeclaration);
  r += "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\""
       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
       " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\""
       " version=\"1.1\" creator=\"TLWOrvane\">";
  r += Body;
  r += "</gpx>";
  return r;
}

// ---- Elements ---------------------------------------------------------------------------------

std::string KmlName(std::string_view S) {
  return std::string("<name>").append(XmlEscape(S)).append("</name>");
}

// Character data instead of escapes, so that HTML in a description stays readable as written.
std::string KmlDescription(std::string_view S) {
  return std::string("<description>").append(KmlCDATA(S)).append("</description>");
}

std::string KmlExtendData(const std::vector<std::pair<std::string, std::string>>& Items) {
  // Without items there is no element at all, so the result can be appended unconditionally.
  if (Items.empty()) return {};
  std::string r("<ExtendedData>");
  for (const auto& [name, value] : Items) {
    r.append("<Data name=\"").append(XmlEscape(name)).append("\"><value>");
    r.append(XmlEscape(value)).append("</value></Data>");
  }
  r += "</ExtendedData>";
  return r;
}

// Splits "name=value" items at ";" and leaves the escaping to the overload above. "a=1;b;;c=x=y"
// gives a with "1", b with an empty value, and c with "x=y", as the first "=" divides. Blanks are
// kept, and a value cannot contain ";".
std::string KmlExtendData(std::string_view S) {
  std::vector<std::pair<std::string, std::string>> items;
  size_t start = 0;
  while (start < S.size()) {
    size_t end = S.find(';', start);
    if (end == std::string_view::npos) end = S.size();
    std::string_view item = S.substr(start, end - start);
    // An item between two adjacent ";" (or after a final ";") is no data.
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos)
        items.emplace_back(std::string(item), std::string());
      else
        items.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    }
    start = end + 1;
  }
  return KmlExtendData(items);
}

std::string KmlTime(double D) {
  // Zero stands for "no time" and yields no element.
  if (D == 0) return {};
  return std::string("<TimeStamp><when>").append(ISO8601DateTimeToStr(D)).append("</when></TimeStamp>");
}

std::string KmlBeginEndTime(double Begin, double End) {
  if (Begin == 0 && End == 0) return {};
  std::string r("<TimeStamp>");
  if (Begin != 0) r.append("<begin>").append(ISO8601DateTimeToStr(Begin)).append("</begin>");
  if (End != 0) r.append("<end>").append(ISO8601DateTimeToStr(End)).append("</end>");
  r += "</TimeStamp>";
  return r;
}

std::string GpxTime(double D) {
  if (D == 0) return {};
  return std::string("<time>").append(ISO8601DateTimeToStr(D)).append("</time>");
}

// ---- Readers ----------------------------------------------------------------------------------

bool KmlExtractCoordinates(std::string_view S, double& Lat, double& Lng, double& Alt) {
  constexpr std::string_view tag = "<coordinates>";
  size_t p = S.find(tag);
  if (p == std::string_view::npos) return false;
  p += tag.size();
  size_t c1 = S.find(',', p);
  if (c1 == std::string_view::npos) return false;
  // The latitude ends at ",", at a blank or at "<"; only "," announces an altitude.
  auto endOfNumber = [&](size_t from, bool comma) {
    for (size_t i = from; i < S.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(S[i]);
      if ((comma && c == ',') || c <= 32 || c == '<') return i;
    }
    return std::string_view::npos;
  };
  // The latitude needs a character that ends it; text that breaks off inside the number is
  // refused.
  size_t e2 = endOfNumber(c1 + 1, true);
  if (e2 == std::string_view::npos) return false;
  // Reported as the altitude when the tuple has just two numbers.
  double alt = -9999;
  if (S[e2] == ',') {
    size_t e3 = endOfNumber(e2 + 1, false);
    if (e3 == std::string_view::npos) return false;
    alt = StrToDouble(trimView(S.substr(e2 + 1, e3 - e2 - 1)));
  }
  // The outputs are written after the last failure return, so a false result leaves the caller's
  // values untouched.
  Lng = StrToDouble(trimView(S.substr(p, c1 - p)));
  Lat = StrToDouble(trimView(S.substr(c1 + 1, e2 - c1 - 1)));
  Alt = alt;
  return true;
}

bool ExtractWKTObjectGeometry(std::string_view WKT, int& Pos, int Len, std::string& ObjType,
                              std::vector<std::string>& List, bool& IsMulti) {
  ObjType.clear();
  List.clear();
  IsMulti = false;
  // Pos and Len count from 1, and a Len beyond the text is cut to its size.
  const int last = std::min<int>(Len, static_cast<int>(WKT.size()));
  if (Pos < 1) Pos = 1;
  auto ch = [&](int p) { return WKT[static_cast<size_t>(p - 1)]; };
  auto need = [&](int p) {
    // For characters the syntax still owes: running out of text here raises an error, whereas the
    // plain scans simply stop at the end.
    if (p > last) throw ERangeError("WKT text ends inside a geometry");
    return ch(p);
  };

  while (Pos <= last && static_cast<unsigned char>(ch(Pos)) <= 32) ++Pos;
  constexpr std::string_view collection = "GEOMETRYCOLLECTION";
  if (Pos <= last && WKT.substr(static_cast<size_t>(Pos - 1)).substr(0, collection.size()) == collection) {
    // Steps inside the collection's bracket. Pos is the caller's, so the next call starts behind
    // this prefix and finds the following member.
    Pos += static_cast<int>(collection.size());
    while (need(Pos) != '(') ++Pos;
    ++Pos;
  }
  while (Pos <= last && ch(Pos) != 'L' && ch(Pos) != 'M' && ch(Pos) != 'P') ++Pos;
  const int start = Pos;
  while (Pos <= last && ch(Pos) != ' ' && ch(Pos) != '(') ++Pos;
  ObjType = std::string(WKT.substr(static_cast<size_t>(start - 1), static_cast<size_t>(Pos - start)));
  // No further geometry: this ends a caller's loop over the text.
  if (ObjType.empty()) return false;
  IsMulti = ObjType.find("MULTI") != std::string::npos;

  // Moves to the next "(" and past the whole run of them, so nesting depth is lost: rings of a
  // multi-polygon all become entries of one flat list.
  auto skipToGroup = [&](bool required) {
    while (Pos <= last && ch(Pos) != '(') ++Pos;
    if (Pos > last) {
      if (required) throw ERangeError("WKT geometry without coordinates");
      return false;
    }
    while (Pos <= last && ch(Pos) == '(') ++Pos;
    return true;
  };
  skipToGroup(true);
  for (;;) {
    std::string group;
    bool gap = false;
    for (char c = need(Pos); c != ')'; c = need(Pos)) {
      if (c == ',' || static_cast<unsigned char>(c) <= 32) {
        // Separators are merely remembered and written as one blank before the next character. "1
        // 2, 3 4" becomes "1 2 3 4", with no blank at either end.
        gap = !group.empty();
      } else {
        if (gap) group += ' ';
        gap = false;
        group += c;
      }
      ++Pos;
    }
    ++Pos;  // the ")"
    List.push_back(std::move(group));
    // A simple type ends after its first group, so a polygon yields its outer ring; the next
    // call's search for a type letter passes over the remaining rings.
    if (!IsMulti || !skipToGroup(false)) break;
  }
  return true;
}

}  // namespace orvane
