// The shapes' text records and the lists' text: one line of ";"-closed name=value fields per
// shape, read back through the record reader (TLWParamParser).
//
// Round trip. Every text field is written through TLWParamParser::EncodeValue, so ";", "=", line
// breaks and text that looks like an escape ("#59#") come back as written; "^" inside a vertex
// text is escaped too, since "^" separates those texts. Opaque colours are written "#RRGGBB";
// translucent ones and the no-colour value 0 "#AARRGGBB", read back exactly (a "#RRGGBB" or a
// decimal colour with no alpha reads as opaque). Shapes that are not serialised leave no line,
// and empty lines read nothing, so they make no default shape. A polygon's "hole" field is the
// record number of its outer polygon in the same text.
//
// Locks and progress. A list writes under its lock. A list reads one record at a time: the
// record is read into a new shape outside the lock (info windows: inside, as they enter the list
// first), then the shape is appended under the lock. The manager's progress hooks (OnLoadShapes
// after each shape, else OnLoadIdle every _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES ms, also while
// a long vertex list is read) run only on the main thread and never while the list's lock is
// held; readers on other threads report nothing.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

// =============================================================================================
// Reading one record

namespace {

// A number as IsNumeric reads it. The usual values of a record (at most fifteen digits with an
// optional sign and decimal point, no exponent) are read at once: their digits make an integer
// below 2^53 and a power of ten up to 10^22 is exact, so that one division gives the nearest
// double, as the full reader does. Anything else goes to the full reader.
bool readNumber(std::string_view S, double& D) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const size_t n = S.size();
  size_t i = 0;
  const bool negative = n > 0 && S[0] == '-';
  if (n > 0 && (S[0] == '-' || S[0] == '+')) ++i;
  uint64_t mantissa = 0;
  size_t digits = 0, fraction = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = S[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (point) ++fraction;
    } else if (c == '.' && !point && digits > 0) {
      point = true;
    } else {
      break;
    }
  }
  if (i != n || digits == 0 || digits > 15 || (point && fraction == 0)) return IsNumeric(S, D);
  const double v = static_cast<double>(mantissa) / kPow10[fraction];
  D = negative ? -v : v;
  return true;
}

// An integer as SecureStrToInt reads it, or false. A sign and up to nine decimal digits, the usual
// case, are read at once; anything else goes to the full reader.
bool readInteger(std::string_view S, int32_t& I) {
  const size_t n = S.size();
  const size_t first = n > 0 && (S[0] == '-' || S[0] == '+') ? 1 : 0;
  if (n > first && n - first <= 9) {
    int32_t v = 0;
    size_t i = first;
    for (; i < n && S[i] >= '0' && S[i] <= '9'; ++i) v = v * 10 + (S[i] - '0');
    if (i == n) {
      I = S[0] == '-' ? -v : v;
      return true;
    }
  }
  const int32_t a = SecureStrToInt(S, 0), b = SecureStrToInt(S, 1);
  if (a != b) return false;
  I = a;
  return true;
}

double numberOr(std::string_view S, double Default) {
  double d = Default;
  return readNumber(S, d) ? d : Default;
}

bool isHexText(std::string_view S) {
  for (const char c : S)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

class TLWRecordReader {
 public:
  // The record is cut into its fields once, in one pass over it, and the fields are found by a
  // small hash table of their names: a record holds a few dozen fields and each is looked up,
  // which searching the record (or the list of its fields) every time made the reading of a
  // record cost many times its length. A field's name is the text before its first "=", and the
  // first field of a name counts, as for TLWParamParser::getParam.
  //
  // A record of one line is cut where it lies; one that holds line breaks (a shape's text given
  // whole) is first framed as the record reader frames it, every line break a separator.
  //
  // Fields: where the fields are cut to, kept by a list that reads many records so that each
  // record does not take its room from the allocator again; nil: the reader's own.
  struct TFields {
    // The first kIndexed fields, found through Slots: the slot of a name's hash holds 1 + the
    // field's index, 0 when free. Fields beyond them (no record written holds so many) are
    // searched one by one.
    static constexpr size_t kIndexed = 64;
    std::array<std::pair<std::string_view, std::string_view>, kIndexed> Indexed;
    size_t Count = 0;
    std::array<uint8_t, 128> Slots{};
    std::vector<std::pair<std::string_view, std::string_view>> More;
  };
  TLWRecordReader(std::string_view Record, int32_t Line, std::vector<TLWTextIssue>* Issues,
                  TFields* Fields = nullptr)
      : FFields(Fields != nullptr ? *Fields : FOwnFields), FLine(Line), FIssues(Issues) {
    if (!cut(Record)) {
      FFramed = std::make_unique<TLWParamParser>(Record, ';');
      cut(FFramed->Buffer());
    }
  }

  bool Has(std::string_view Name) const { return find(Name) != nullptr; }
  std::string_view View(std::string_view Name) const {
    const std::string_view* v = find(Name);
    return v != nullptr ? *v : std::string_view();
  }
  std::string Raw(std::string_view Name) const { return std::string(View(Name)); }
  std::string Str(std::string_view Name) const { return TLWParamParser::DecodeValue(View(Name)); }

  // The value, or Def when the field is absent or empty; a value that is not a number also gives
  // Def and is reported.
  double Double(std::string_view Name, double Def) {
    const std::string_view v = View(Name);
    if (v.empty()) return Def;
    double d = 0;
    if (readNumber(v, d)) return d;
    Report(Name, "not a number");
    return Def;
  }
  int32_t Int(std::string_view Name, int32_t Def) {
    const std::string_view v = View(Name);
    if (v.empty()) return Def;
    int32_t i = 0;
    if (readInteger(v, i)) return i;
    Report(Name, "not an integer");
    return Def;
  }
  bool Bool(std::string_view Name, bool Def) const {
    const std::string_view v = View(Name);
    return v.empty() ? Def : AsciiSameText(v, "true");
  }
  // "#AARRGGBB" exactly; "#RRGGBB" or a decimal colour as the parser reads it, then opaque when
  // FixAlpha and its alpha is 0. Anything else gives Def (reported).
  TAlphaColor Color(std::string_view Name, TAlphaColor Def, bool FixAlpha) {
    const std::string_view v = View(Name);
    if (v.empty()) return Def;
    const bool hex = v[0] == '#' && isHexText(v.substr(1));
#if !LW_VCL
    if (hex && v.size() == 9) {
      uint32_t c = 0;
      std::from_chars(v.data() + 1, v.data() + v.size(), c, 16);
      return c;
    }
#endif
    int32_t ignored = 0;
    const bool known = v[0] == '#' ? hex && v.size() == 7 : readInteger(v, ignored);
    if (!known) {
      Report(Name, "not a colour");
      return Def;
    }
    TAlphaColor c = TLWParamParser::ColorValue(v, Def);
#if !LW_VCL
    if (FixAlpha && (c >> 24) == 0) c |= 0xFF000000u;
#else
    (void)FixAlpha;
#endif
    return c;
  }

  void Report(std::string_view writeField, std::string_view Reason) {
    if (FIssues != nullptr) FIssues->push_back(TLWTextIssue{FLine, std::string(writeField), std::string(Reason)});
  }
  // Called now and then while a long vertex list is read.
  void Tick() {
    if (OnTick) OnTick();
  }
  std::function<void()> OnTick;

 private:
  // Of a name's length and its first and last characters: the names of a record differ in them.
  static size_t hashOf(std::string_view Name) {
    if (Name.empty()) return 0;
    const auto first = static_cast<unsigned char>(Name.front()), last = static_cast<unsigned char>(Name.back());
    return (Name.size() * 41 + first * 7 + last * 3) & 127;
  }

  void add(std::string_view Name, std::string_view Value) {
    TFields& f = FFields;
    if (f.Count == TFields::kIndexed) {
      f.More.emplace_back(Name, Value);
      return;
    }
    size_t slot = hashOf(Name);
    for (; f.Slots[slot] != 0; slot = (slot + 1) & 127)
      if (f.Indexed[f.Slots[slot] - 1].first == Name) return;  // the first of a name counts
    f.Indexed[f.Count++] = {Name, Value};
    f.Slots[slot] = static_cast<uint8_t>(f.Count);
  }

  // Cuts the record at its separators: one pass that looks at 16 characters at a time for ";"
  // and "=" where the processor offers it. False, with the fields left incomplete, when the
  // record holds a line break.
  bool cut(std::string_view Buffer) {
    FFields.Count = 0;
    FFields.Slots.fill(0);
    FFields.More.clear();
    const char* p = Buffer.data();
    const size_t n = Buffer.size();
    size_t start = 0, eq = std::string_view::npos;
    bool lineBreak = false;
    const auto at = [&](size_t i) {
      if (p[i] == ';') {
        if (eq != std::string_view::npos) add(Buffer.substr(start, eq - start), Buffer.substr(eq + 1, i - eq - 1));
        start = i + 1;
        eq = std::string_view::npos;
      } else if (p[i] == '=') {
        if (eq == std::string_view::npos) eq = i;
      } else {
        lineBreak = true;
      }
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';'), equals = _mm_set1_epi8('='), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n && !lineBreak; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      auto marks = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, equals)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))));
      for (; marks != 0; marks &= marks - 1) at(i + static_cast<size_t>(__builtin_ctz(marks)));
    }
#endif
    for (; i < n && !lineBreak; ++i)
      if (p[i] == ';' || p[i] == '=' || p[i] == '\r' || p[i] == '\n') at(i);
    if (lineBreak) return false;
    if (eq != std::string_view::npos) add(Buffer.substr(start, eq - start), Buffer.substr(eq + 1));
    return true;
  }

  const std::string_view* find(std::string_view Name) const {
    const TFields& f = FFields;
    for (size_t slot = hashOf(Name); f.Slots[slot] != 0; slot = (slot + 1) & 127) {
      const auto& field = f.Indexed[f.Slots[slot] - 1];
      if (field.first == Name) return &field.second;
    }
    for (const auto& [name, value] : f.More)
      if (name == Name) return &value;
    return nullptr;
  }

  std::unique_ptr<TLWParamParser> FFramed;  // the record with its line breaks made separators
  TFields FOwnFields;
  TFields& FFields;
  int32_t FLine;
  std::vector<TLWTextIssue>* FIssues;
};

namespace {

// ---- Writing fields

void writeField(std::string& Out, std::string_view Name, std::string_view Value) {
  Out.append(Name).push_back('=');
  Out.append(Value).push_back(';');
}
void textField(std::string& Out, std::string_view Name, std::string_view Value) {
  writeField(Out, Name, TLWParamParser::EncodeValue(Value));
}
void intField(std::string& Out, std::string_view Name, int64_t Value) {
  writeField(Out, Name, std::to_string(Value));
}
void numField(std::string& Out, std::string_view Name, double Value) { writeField(Out, Name, DoubleToStr(Value)); }
void boolField(std::string& Out, std::string_view Name, bool Value) { writeField(Out, Name, BoolToStr(Value)); }

std::string colorText(TAlphaColor C) {
#if !LW_VCL
  if ((C >> 24) != 0xFF) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "#";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(C >> shift) & 15]);
    return out;
  }
#endif
  return ColorToHTML(C);
}
void colorField(std::string& Out, std::string_view Name, TAlphaColor Value) {
  writeField(Out, Name, colorText(Value));
}

// ---- Texts of enumerations

// The arrow head has no name of its own in psToStr; it is written by its name here.
std::string poiShapeText(TPOIShape S) { return S == poiArrowHead ? std::string("poiArrowHead") : psToStr(S); }
TPOIShape poiShapeOf(const std::string& S) { return SameText(S, "poiArrowHead") ? poiArrowHead : StrToPs(S); }

constexpr std::string_view kLineTypeText[] = {"straight", "bezier", "dot", "dotline"};
std::string lineTypeText(TLWLineType T) { return std::string(kLineTypeText[T <= ltDotLine ? T : 0]); }
TLWLineType lineTypeOf(const std::string& S) {
  for (uint8_t i = 1; i < 4; ++i)
    if (SameText(S, kLineTypeText[i])) return static_cast<TLWLineType>(i);
  return ltStraight;
}

// The pattern of a dash text; the empty text gives the empty pattern.
TDashStyle textDashOf(const std::string& S) { return S.empty() ? TDashStyle() : StringToDashStyle(S); }

// ---- Vertices as an encoded polyline at 6 decimals

constexpr uint8_t kPolylinePrecision = 6;

// Reads the vertices of an encoded polyline; false when the text is not wholly one (the vertices
// before the fault are kept; a value cut short and a latitude without its longitude are dropped).
bool decodeEncoded(std::string_view S, std::vector<double>& LatLng, TLWRecordReader& Reader) {
  const double factor = PolylineFactor(kPolylinePrecision);
  size_t done = 0;
  return ForEachPolylinePoint(S, [&](int64_t Lat, int64_t Lng) {
    LatLng.push_back(static_cast<double>(Lat) / factor);
    LatLng.push_back(static_cast<double>(Lng) / factor);
    if (++done % 4096 == 0) Reader.Tick();
  });
}

// The next token of S (from Pos) up to Sep; false when S is used up.
bool nextToken(std::string_view S, size_t& Pos, char Sep, std::string_view& Token) {
  if (Pos > S.size()) return false;
  const size_t end = std::min(S.find(Sep, Pos), S.size());
  Token = S.substr(Pos, end - Pos);
  Pos = end + 1;
  return true;
}

}  // namespace

// =============================================================================================
// The base record

std::string TLWShape::getToTxt() {
  if (!getSerialize()) return {};
  std::string out;
  writeRecord(out, [this](const TLWShape* s) { return s == this ? 0 : -1; });
  return out;
}

void TLWShape::setTotxt(std::string_view Value) {
  TLWRecordReader reader(Value, 0, nullptr);
  readRecord(reader);
}

void TLWShape::writeRecord(std::string& Out, const TLWRecordIndex& /*RecordOf*/) {
  textField(Out, "name", FName);
  textField(Out, "desc", getDescription());
  textField(Out, "prop", getProperties());
  textField(Out, "adress", addressText());
  boolField(Out, "clickable", FClickable);
  numField(Out, "alt", altitude());
  intField(Out, "w", FW);
  intField(Out, "h", FH);
  intField(Out, "tag", Tag());
  intField(Out, "zindex", FZindex);
  boolField(Out, "drag", FDraggable);
  boolField(Out, "visible", FVisible);
  numField(Out, "lat", FLat);
  numField(Out, "lng", FLng);
  textField(Out, "title", hintText());
  intField(Out, "opacity", FOpacity);
  boolField(Out, "rot", FRotation);
  intField(Out, "ang", FAngle);
  // The own flag: the full test would save a hidden shape as unfocusable for good.
  boolField(Out, "foc", FFocusable);
  if (!FEnabledHover) boolField(Out, "ehover", false);
}

namespace {
// A coordinate a point shape cannot do without: a record whose value is missing, not a finite
// number or beyond Limit degrees is skipped by the list (which reports why) rather than placing a
// shape at (-1, -1). Why the value is refused; empty when D holds it.
std::string positionFault(const TLWRecordReader& R, const char* Name, double Limit, double& D) {
  const std::string_view v = R.View(Name);
  if (v.empty()) return std::string(Name).append(" missing: the shape has no position");
  if (!readNumber(v, D) || !std::isfinite(D))
    return std::string(Name).append("=").append(v.substr(0, 40)).append(" is not a number");
  if (std::fabs(D) > Limit)
    return std::string(Name).append("=").append(v.substr(0, 40)).append(" is outside -")
        .append(std::to_string(static_cast<int>(Limit))).append("..")
        .append(std::to_string(static_cast<int>(Limit)));
  return {};
}

// The coordinate, or EConvertError with the fault.
double positionField(const TLWRecordReader& R, const char* Name, double Limit) {
  double d = 0;
  const std::string fault = positionFault(R, Name, Limit, d);
  if (!fault.empty()) throw EConvertError(fault);
  return d;
}

// Why a point shape's record is skipped for its position; empty when it has one.
std::string pointPositionFault(const TLWRecordReader& R) {
  double d = 0;
  std::string fault = positionFault(R, "lat", 90, d);
  if (fault.empty()) fault = positionFault(R, "lng", 180, d);
  return fault;
}
}  // namespace

void TLWShape::readRecord(TLWRecordReader& R) {
  FLat = positionField(R, "lat", 90);
  FLng = positionField(R, "lng", 180);
  setTag(R.Int("tag", 0));
  FTime = R.Double("time", 0);
  setAltitude(R.Double("alt", kShapeNoAltitude));
  FW = R.Int("w", 16);
  FH = R.Int("h", 16);
  FVisible = R.Bool("visible", true);
  FFocusable = R.Bool("foc", true);
  FClickable = R.Bool("clickable", true);
  FZindex = R.Int("zindex", 0);
  FDraggable = R.Bool("drag", false);
  setAddressText(R.Str("adress"));
  setHintText(R.Str("title"));
  FOpacity = static_cast<uint8_t>(std::clamp(R.Int("opacity", 100), 0, 100));
  FRotation = R.Bool("rot", false);
  if (R.Has("prop")) setProperties(R.Str("prop"));
  setName(R.Str("name"));
  setDescriptionText(R.Str("desc"));
  setAngle(R.Int("ang", 0));
  FPZoom = 77;
  FEnabledHover = R.Bool("ehover", true);
}

// =============================================================================================
// Point of interest

void TLWShapePOI::writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) {
  TLWShape::writeRecord(Out, RecordOf);
  intField(Out, "bsize", FBorderSize);
  colorField(Out, "color", FCOlor);
  colorField(Out, "hcolor", FHoverColor);
  writeField(Out, "shape", poiShapeText(FPoiShape));
  writeField(Out, "unit", puToStr(FUnit));
  boolField(Out, "cl", FClusterable);
  textField(Out, "ff", FontFamily());
  intField(Out, "ffs", FontSize());
  boolField(Out, "ffb", FontBold());
  boolField(Out, "ffi", FontItalic());
  intField(Out, "fopacity", FFillOpacity);
  colorField(Out, "bcolor", FBorderColor);
  writeField(Out, "pstyle", penStyleToString(FPenStyle));
  writeField(Out, "dstyle", DashStyleToString(DashStyle()));
}

void TLWShapePOI::readRecord(TLWRecordReader& R) {
  TLWShape::readRecord(R);
  setBorderSize(R.Int("bsize", FBorderSize));
  const TAlphaColor color = R.Color("color", FCOlor, true);
  const TAlphaColor hover = R.Color("hcolor", FHoverColor, true);
  setColor(color);
  setHoverColor(hover);
  // Setting the symbol rewrites the "lwshape" property just read: only a change does.
  const TPOIShape shape = poiShapeOf(R.Raw("shape"));
  if (shape != FPoiShape) setShape(shape);
  setUnit(StrToPu(R.Raw("unit")));
  setClusterable(R.Bool("cl", true));
  setFontFamily(R.Str("ff"));
  setFontSize(R.Int("ffs", 10));
  setFontBold(R.Bool("ffb", false));
  setFontItalic(R.Bool("ffi", false));
  setFillOpacity(R.Int("fopacity", 100));
  setBorderColor(R.Color("bcolor", GetShadowColorBy(color, 32), true));
  setPenStyle(StringToPenStyle(R.Raw("pstyle")));
  if (FPenStyle == psUserStyle) {
    try {
      setCustomDash(textDashOf(R.Raw("dstyle")));
    } catch (const Exception&) {
      R.Report("dstyle", "odd number of dash values");
    }
  }
  FNorthEastLatitude = R.Double("no", FLat);
  FSouthWestLatitude = R.Double("so", FLat);
  FNorthEastLongitude = R.Double("ea", FLng);
  FSouthWestLongitude = R.Double("we", FLng);
  FBoundsMaxXY = -1;  // the bounds read are computed again when asked for
  setHoverBorder(GetShadowColorBy(FHoverColor, 32));
  setWidth(FW);
  setHeight(FH);
  FPZoom = 77;
  Update();
}

// =============================================================================================
// Marker

void TLWShapeMarker::writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) {
  TLWShape::writeRecord(Out, RecordOf);
  // The anchor as set: -7777 keeps following the picture's size.
  intField(Out, "xa", FXAnchor);
  intField(Out, "ya", FYAnchor);
  intField(Out, "icon-id", FIcon);
  textField(Out, "icon", FFilename.str());
  colorField(Out, "color", FCOlor);
  colorField(Out, "hcolor", FHoverColor);
  boolField(Out, "fit", FFitBounds);
  numField(Out, "scale", FScale);
  boolField(Out, "cl", FClusterable);
  numField(Out, "no", FNorthEastLatitude);
  numField(Out, "so", FSouthWestLatitude);
  numField(Out, "ea", FNorthEastLongitude);
  numField(Out, "we", FSouthWestLongitude);
  intField(Out, "si", FStyleIcon);
  const TLWTextFont* textFont = FStyleIcon == siText ? TextFont() : nullptr;
  intField(Out, "fs", textFont != nullptr ? textFont->Size() : 0);
  textField(Out, "fn", textFont != nullptr ? textFont->Family() : std::string());
  boolField(Out, "fb", textFont != nullptr && textFont->Bold());
}

void TLWShapeMarker::readRecord(TLWRecordReader& R) {
  TLWShape::readRecord(R);
  const auto styleOf = [&R](int32_t v) {
    if (v < si3D || v > siRoundSVGPinGHole) {
      R.Report("si", "unknown icon style");
      return si3D;
    }
    return static_cast<TLWStyleIcon>(v);
  };
  const TAlphaColor color = R.Color("color", FCOlor, true);
  const TAlphaColor hover = R.Color("hcolor", FHoverColor, true);
  int32_t fontSize = 10;
  std::string fontFamily;
  bool fontBold = false;
  const std::string kml = getProperty("kml.c");
  if (!kml.empty()) {
    // A marker that came from a KML file keeps the look that file gave it.
    FCOlor = StrToColor(kml, color, nullptr, false);
    const std::string kmlHover = getProperty("kml.hc");
    FHoverColor = kmlHover.empty() ? hover : StrToColor(kmlHover, hover, nullptr, false);
#if !LW_VCL
    FCOlor |= 0xFF000000u;
    FHoverColor |= 0xFF000000u;
#endif
    const std::string si = getProperty("kml.si");
    FStyleIcon = styleOf(si.empty() ? R.Int("si", 0) : SecureStrToInt(si, 0));
    const std::string w = getProperty("kml.w"), h = getProperty("kml.h");
    if (!w.empty()) FW = SecureStrToInt(w, FW);
    if (!h.empty()) FH = SecureStrToInt(h, FH);
  } else {
    FCOlor = color;
    FHoverColor = hover;
    setStyleIcon(styleOf(R.Int("si", 0)));
    if (FStyleIcon == siText) {
      fontSize = R.Int("fs", 10);
      fontFamily = R.Str("fn");
      fontBold = R.Bool("fb", false);
    }
  }
  FBorderColor = GetShadowColorBy(FCOlor, 32);
  FHoverBorder = GetShadowColorBy(FHoverColor, 32);
  setXAnchor(R.Int("xa", kShapeAnchorHalf));
  setYAnchor(R.Int("ya", kShapeAnchorHalf));
  const int32_t icon = R.Int("icon-id", -1);
  if (icon >= 0) setIcon(icon);
  if (R.Has("icon")) FFilename = R.Str("icon");
  setFitBounds(R.Bool("fit", false));
  setScale(R.Double("scale", 1));
  setClusterable(R.Bool("cl", true));
  FNorthEastLatitude = R.Double("no", FLat);
  FSouthWestLatitude = R.Double("so", FLat);
  FNorthEastLongitude = R.Double("ea", FLng);
  FSouthWestLongitude = R.Double("we", FLng);
  if (FStyleIcon == siText && !getDescription().empty()) {
    setText(getDescription(), fontSize, fontBold, fontFamily, false);
  } else {
    if (TLWTextFont* textFont = FStyleIcon == siText ? TextFont() : nullptr) {
      textFont->FFontSize = fontSize;
      textFont->FFontFamily = fontFamily;
      textFont->FFontBold = fontBold;
    }
    Update();
  }
}

// =============================================================================================
// Info window

void TLWShapeInfoWindow::writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) {
  TLWShape::writeRecord(Out, RecordOf);
  colorField(Out, "color", FCOlor);
  intField(Out, "opacity", FOpacity);
  textField(Out, "content", FContent);
  static constexpr std::string_view kStyle[] = {"rect", "rrect", "no"};
  writeField(Out, "iws", kStyle[FInfoWindowStyle <= iwsTransparent ? FInfoWindowStyle : 0]);
  intField(Out, "bsize", FBorderSize);
  colorField(Out, "fntcolor", FFontColor);
  colorField(Out, "bcolor", FBorderColor);
  writeField(Out, "peak", FPeakLink == iwpNone ? "none" : FPeakLink == iwpArrowHead ? "arrowhead" : "");
  intField(Out, "xcu", FXCurve);
  intField(Out, "ycu", FYCurve);
  intField(Out, "fopacity", FFillOpacity);
  boolField(Out, "btn", FCloseButton);
  // The record ends without a final separator.
  Out.append("center=").append(BoolToStr(getContentCenter()));
}

void TLWShapeInfoWindow::readRecord(TLWRecordReader& R) {
  TLWShape::readRecord(R);
  const TAlphaColor color = R.Color("color", FCOlor, true);
  setColor(color);
  setOpacity(R.Int("opacity", 100));
  setContent(R.Str("content"));
  const std::string iws = R.Raw("iws");
  SetStyle(iws == "rrect" ? iwsRoundRect : iws == "no" ? iwsTransparent : iwsRectangle);
  setFontColor(R.Color("fntcolor", color, true));
  setBorderColor(R.Color("bcolor", FBorderColor, false));
  setBorderSize(R.Int("bsize", FBorderSize));
  FXCurve = R.Int("xcu", FXCurve);
  FYCurve = R.Int("ycu", FYCurve);
  setPeakLink(R.Raw("peak") == "none" ? iwpNone : iwpArrowHead);
  setFillOpacity(R.Int("fopacity", 100));
  setCloseButton(R.Bool("btn", false));
  setContentCenter(R.Bool("center", false));
  Update();
}

// =============================================================================================
// Line

void TLWShapeLine::writeRecord(std::string& Out, const TLWRecordIndex& /*RecordOf*/) {
  intField(Out, "minP", FMinPointForUseDouglasPeucker);
  intField(Out, "maxP", FMaxPointForUseDouglasPeucker);
  boolField(Out, "dir", FShowDirection);
  colorField(Out, "color", FCOlor);
  colorField(Out, "hcolor", FHoverColor);
  intField(Out, "weight", FWeight);
  colorField(Out, "bcolor", FBorderColor);
  colorField(Out, "hbcolor", FHoverBorder);
  intField(Out, "bsize", FBorderSize);
  intField(Out, "tag", Tag());
  intField(Out, "zindex", FZindex);
  writeField(Out, "ps", penStyleToString(FPenStyle));
  writeField(Out, "lt", lineTypeText(FLineType));
  intField(Out, "opacity", FOpacity);
  textField(Out, "prop", getProperties());
  writeField(Out, "dstyle", DashStyleToString(FDashStyle));

  TLWShapesGroup* manager = getOwnerShapes();
  Out.append("latlng=");
  if (manager == nullptr || manager->FMapSaveEncodedPolyline) {
    Out.push_back('!');
    TPolylineEncoder encoder(kPolylinePrecision);
    for (const auto& p : FPoints) encoder.Add(Out, p->FLat, p->FLng);
  } else {
    for (size_t i = 0; i < FPoints.size(); ++i) {
      if (i > 0) Out.push_back(',');
      Out.append(DoubleToStr(FPoints[i]->FLat)).push_back(',');
      Out.append(DoubleToStr(FPoints[i]->FLng));
    }
  }
  Out.push_back(';');
  const auto list = [&](std::string_view Name, char Sep, const auto& has, const auto& put) {
    if (std::none_of(FPoints.begin(), FPoints.end(), [&](const auto& p) { return has(*p); })) return;
    Out.append(Name).push_back('=');
    for (size_t i = 0; i < FPoints.size(); ++i) {
      if (i > 0) Out.push_back(Sep);
      put(*FPoints[i]);
    }
    Out.push_back(';');
  };
  list(
      "alt", ',', [](const TLWPointLine& p) { return p.FAlt != kShapeNoAltitude; },
      [&](const TLWPointLine& p) { Out.append(DoubleToStr(p.FAlt)); });
  list(
      "txt", '^', [](const TLWPointLine& p) { return !p.FText.empty(); },
      [&](const TLWPointLine& p) { Out.append(TLWParamParser::EncodeValue(p.FText, "^")); });
  list(
      "time", '^', [](const TLWPointLine& p) { return p.FTime != 0; },
      [&](const TLWPointLine& p) { Out.append(DoubleToStr(p.FTime)); });

  textField(Out, "adress", addressText());
  boolField(Out, "drag", FDraggable);
  textField(Out, "title", hintText());
  boolField(Out, "rot", FRotation);
  boolField(Out, "clickable", FClickable);
  boolField(Out, "visible", FVisible);
  boolField(Out, "showtxt", FShowText);
  boolField(Out, "edit", FEditable);
  textField(Out, "name", FName);
  textField(Out, "desc", getDescription());
  boolField(Out, "mweight", FMeterWeight);
  boolField(Out, "foc", FFocusable);
  if (!FEnabledHover) boolField(Out, "ehover", false);
}

void TLWShapeLine::readRecord(TLWRecordReader& R) {
  FReady = false;
  Clear();
  FMinPointForUseDouglasPeucker = R.Int("minP", 500);
  FMaxPointForUseDouglasPeucker = R.Int("maxP", 250000);
  FShowDirection = R.Bool("dir", false);
  setColor(R.Color("color", FCOlor, true));
  setHoverColor(R.Color("hcolor", FHoverColor, true));
  setWeight(R.Int("weight", 4));
  // The line's own border setters: a polygon's would also change its colour and weight.
  TLWShapeLine::setBorderColor(R.Color("bcolor", FBorderColor, false));
  setHoverBorder(R.Color("hbcolor", FHoverBorder, false));
  TLWShapeLine::setBorderSize(R.Int("bsize", 0));
  setTag(R.Int("tag", 0));
  FZindex = R.Int("zindex", 0);
  setPenStyle(StringToPenStyle(R.Raw("ps")));
  if (FPenStyle == psUserStyle) {
    try {
      setCustomDash(textDashOf(R.Raw("dstyle")));
    } catch (const Exception&) {
      R.Report("dstyle", "odd number of dash values");
    }
  }
  setLineType(lineTypeOf(R.Raw("lt")));
  setOpacity(R.Int("opacity", 100));
  if (R.Has("prop")) setProperties(R.Str("prop"));

  // The vertices.
  const std::string latlng = R.Raw("latlng");
  std::vector<double> values;
  if (!latlng.empty() && latlng[0] == '!') {
    const std::string encoded = TLWParamParser::DecodeValue(std::string_view(latlng).substr(1));
    values.reserve(encoded.size() / 4);
    if (!decodeEncoded(encoded, values, R)) R.Report("latlng", "encoded point list cut or invalid");
  } else if (!latlng.empty()) {
    size_t pos = 0;
    std::string_view token;
    bool bad = false;
    while (nextToken(latlng, pos, ',', token)) {
      double d = -1;
      if (!readNumber(token, d)) {
        d = -1;
        bad = true;
      }
      values.push_back(d);
      if (values.size() % 8192 == 0) R.Tick();
    }
    if (bad) R.Report("latlng", "not a number");
    if (values.size() % 2 != 0) {
      values.pop_back();
      R.Report("latlng", "latitude without longitude");
    }
  }
  const std::string alt = R.Raw("alt"), txt = R.Raw("txt"), time = R.Raw("time");
  size_t altPos = alt.empty() ? std::string::npos : 0, txtPos = txt.empty() ? std::string::npos : 0,
         timePos = time.empty() ? std::string::npos : 0;
  FPoints.reserve(values.size() / 2);
  bool outOfRange = false;
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    TLWPointLinePtr p(new TLWPointLine(values[i], values[i + 1]));
    std::string_view token;
    if (nextToken(alt, altPos, ',', token)) p->FAlt = numberOr(token, kShapeNoAltitude);
    if (nextToken(txt, txtPos, '^', token)) p->FText = TLWParamParser::DecodeValue(token);
    if (nextToken(time, timePos, '^', token)) p->FTime = numberOr(token, 0);
    if (p->FLat < -90 || p->FLat > 90 || p->FLng < -180 || p->FLng > 180) {
      outOfRange = true;
      continue;
    }
    FPoints.push_back(std::move(p));
    if (FPoints.size() % 8192 == 0) R.Tick();
  }
  if (outOfRange) R.Report("latlng", "point out of range skipped");

  setAddressText(R.Str("adress"));
  FDraggable = R.Bool("drag", false);
  // The hint keeps its markup: it is the text the host gave.
  setHintText(R.Str("title"));
  FRotation = R.Bool("rot", false);
  FClickable = R.Bool("clickable", true);
  FVisible = R.Bool("visible", true);
  FShowText = R.Bool("showtxt", true);
  setName(R.Str("name"));
  setDescriptionText(R.Str("desc"));
  setMeterWeight(R.Bool("mweight", false));
  FFocusable = R.Bool("foc", false);
  FLat = R.Double("lat", -1);
  FLng = R.Double("lng", -1);
  FEnabledHover = R.Bool("ehover", true);

  FW = 0;
  FH = 0;
  FReady = true;
  pathChanged(-1, pcNone);
  Update();
  // The vertex texts show in the companion group, which lives on the main thread: a read on a
  // loading thread leaves them to the main thread's next turn (dropped if the line goes first).
  // A line without texts, handles or a companion group has nothing to show there.
  if (FEditable || FCompanionsMade ||
      std::any_of(FPoints.begin(), FPoints.end(), [](const auto& p) { return !p->FText.empty(); }))
    Dispatcher().post([this] { showReadTexts(); }, dispatchToken());
}

// =============================================================================================
// Polygon

void TLWShapePolygone::writeRecord(std::string& Out, const TLWRecordIndex& RecordOf) {
  TLWShapeLine::writeRecord(Out, RecordOf);
  textField(Out, "bfile", FBrushFilename);
  colorField(Out, "fillcolor", FFillColor);
  intField(Out, "fillopacity", FFillOpacity);
  intField(Out, "style", FPolygoneStyle);
  intField(Out, "level", FLevel);
  if (FHoleParent != nullptr) {
    const int32_t hole = RecordOf ? RecordOf(FHoleParent) : -1;
    if (hole >= 0) intField(Out, "hole", hole);
  }
}

void TLWShapePolygone::readRecord(TLWRecordReader& R) {
  TLWShapeLine::readRecord(R);
  setFillColor(R.Color("fillcolor", FFillColor, true));
  setBrushFilename(R.Str("bfile"));
  const int32_t opacity = R.Int("opacity", 100);
  setOpacity(opacity);
  setFillOpacity(R.Int("fillopacity", opacity));
  const int32_t style = R.Int("style", 0);
  if (style < bsSolid || style > bsGraphic) R.Report("style", "unknown brush style");
  SetStyle(style < bsSolid || style > bsGraphic ? bsSolid : static_cast<TBrushStyle>(style));
  setLevel(R.Int("level", 0));
  FReadHole = R.Int("hole", -1);
}

void TLWShapePolygone::setTotxt(std::string_view Value) {
  TLWShape::setTotxt(Value);
  // Read alone, the hole is the polygon at that position of the list.
  TLWShapeList* list = Parent();
  if (FReadHole >= 0 && FReadHole < list->Count()) {
    auto* parent = dynamic_cast<TLWShapePolygone*>(list->getShape(FReadHole));
    if (parent != nullptr && parent != this) setHoleParent(parent);
  }
  FReadHole = -1;
}

// =============================================================================================
// Lists

std::string TLWShapeList::writeShapesText() {
  TLWTextSink out;
  writeShapesText(out);
  return std::move(out.Text);
}

void TLWShapeList::writeToTxt(TLWTextSink& Out) { Out.Text.append(getToTxt()); }

void TLWShapeList::writeShapesText(TLWTextSink& Out) {
  TLockGuard lock(FCritSect);
  // Record numbers of the shapes written, for the records that refer to others.
  std::vector<std::pair<const TLWShape*, int32_t>> numbers;
  numbers.reserve(FList.size());
  int32_t n = 0;
  for (const auto& s : FList)
    if (s->getSerialize()) numbers.emplace_back(s.get(), n++);
  std::sort(numbers.begin(), numbers.end());
  const TLWRecordIndex recordOf = [&numbers](const TLWShape* s) {
    const auto it = std::lower_bound(numbers.begin(), numbers.end(),
                                     std::make_pair(s, std::numeric_limits<int32_t>::min()));
    return it != numbers.end() && it->first == s ? it->second : -1;
  };
  for (const auto& s : FList) {
    if (!s->getSerialize()) continue;
    s->writeRecord(Out.Text, recordOf);
    Out.Text.append("\r\n");
    Out.Written();
  }
}

std::vector<TLWShape*> TLWShapeList::readShapesText(std::string_view Text, const TReadShapes& How) {
  FTextIssues.clear();
  // Lines end with CR LF, CR or LF; a final line break makes no extra line.
  std::vector<std::string_view> lines;
  TLWTextLines walker(Text);
  for (std::string_view line; walker.Next(line);) lines.push_back(line);
  TLWShapesGroup* manager = FParent->owner();
  const bool progress =
      How.Progress && FParent->FOnLoadShapes && manager != nullptr && Dispatcher().isMainThread();
  const bool perShape = progress && static_cast<bool>(manager->OnLoadShapes);
  int64_t lastIdle = NowMs();
  const auto idle = [&] {
    if (!progress || perShape || !manager->OnLoadIdle) return;
    if (NowMs() - lastIdle <= _MAX_MILLISECOND_BEFORE_PROCESSMESSAGES.load()) return;
    manager->OnLoadIdle(manager);
    lastIdle = NowMs();
  };
  if (perShape) manager->FCancelLoad = false;

  std::vector<TLWShape*> byLine(lines.size(), nullptr);
  TLWRecordReader::TFields fields;
  const int32_t total = static_cast<int32_t>(lines.size());
  for (int32_t i = 0; i < total; ++i) {
    if (lines[i].empty()) continue;
    TLWRecordReader reader(lines[i], i + 1, &FTextIssues, &fields);
    // A point without a position is skipped before a shape is made for it.
    if (How.Positioned) {
      const std::string fault = pointPositionFault(reader);
      if (!fault.empty()) {
        reader.Report("", std::string("line skipped: ").append(fault));
        continue;
      }
    }
    std::unique_ptr<TLWShape> owned = How.Make();
    TLWShape* shape = owned.get();
    // A record that a setter refuses is skipped and reported; the other records are read.
    try {
      if (How.AppendFirst) {
        std::exception_ptr failure;
        std::unique_ptr<TLWShape> failed;
        {
          TLockGuard lock(FCritSect);
          AddItem(std::move(owned));
          try {
            shape->readRecord(reader);
          } catch (...) {
            failure = std::current_exception();
            failed = takeShape(shape);
          }
        }
        if (failure) {
          // Freed after the list's lock is released, as Delete frees a shape.
          discardShape(std::move(failed));
          std::rethrow_exception(failure);
        }
      } else {
        shape->FWorldInfo = FWorldInfo;
        // Not in the list yet: its changes reach nobody, and the idle hook may run meanwhile.
        reader.OnTick = idle;
        shape->readRecord(reader);
        AddItem(std::move(owned));
      }
    } catch (const std::exception& e) {
      reader.Report("", std::string("line skipped: ").append(e.what()));
      continue;
    }
    byLine[i] = shape;
    if (How.Added) How.Added(shape);
    if (perShape) {
      manager->OnLoadShapes(manager, shape->ClassName(), i + 1, total, manager->FCancelLoad);
      if (manager->FCancelLoad) break;
    } else {
      idle();
    }
  }
  FChangedBounds = true;
  return byLine;
}

std::string TLWShapeInfoWindowList::getToTxt() { return writeShapesText(); }
std::string TLWShapeLineList::getToTxt() { return writeShapesText(); }
std::string TLWShapePolygoneList::getToTxt() { return writeShapesText(); }
std::string TLWShapePOIList::getToTxt() { return Serialize() ? writeShapesText() : std::string(); }
std::string TLWShapeMarkerList::getToTxt() { return Serialize() ? writeShapesText() : std::string(); }
void TLWShapeInfoWindowList::writeToTxt(TLWTextSink& Out) { writeShapesText(Out); }
void TLWShapeLineList::writeToTxt(TLWTextSink& Out) { writeShapesText(Out); }
void TLWShapePolygoneList::writeToTxt(TLWTextSink& Out) { writeShapesText(Out); }
void TLWShapePOIList::writeToTxt(TLWTextSink& Out) {
  if (Serialize()) writeShapesText(Out);
}
void TLWShapeMarkerList::writeToTxt(TLWTextSink& Out) {
  if (Serialize()) writeShapesText(Out);
}

void TLWShapeInfoWindowList::setTotxt(std::string_view Value) {
  TReadShapes how;
  how.Positioned = true;
  how.Make = [this] { return std::make_unique<TLWShapeInfoWindow>(this); };
  how.AppendFirst = true;
  how.Progress = false;
  readShapesText(Value, how);
}

void TLWShapePOIList::setTotxt(std::string_view Value) {
  TReadShapes how;
  how.Positioned = true;
  how.Make = [this] { return std::make_unique<TLWShapePOI>(this); };
  readShapesText(Value, how);
}

void TLWShapeMarkerList::setTotxt(std::string_view Value) {
  TReadShapes how;
  how.Positioned = true;
  how.Make = [this] { return std::make_unique<TLWShapeMarker>(this); };
  // Under the list's lock, as AddMarker keeps it: another loader may add to the list meanwhile.
  how.Added = [this](TLWShape* s) {
    TLockGuard lock(critSect());
    F_M = static_cast<TLWShapeMarker*>(s);
  };
  readShapesText(Value, how);
}

void TLWShapeLineList::setTotxt(std::string_view Value) {
  TReadShapes how;
  how.Make = [this] { return std::make_unique<TLWShapeLine>(this); };
  const auto updating = UpdateScope(*Parent(), false);
  readShapesText(Value, how);
}

void TLWShapePolygoneList::setTotxt(std::string_view Value) {
  TReadShapes how;
  how.Make = [this] { return std::make_unique<TLWShapePolygone>(this); };
  const std::vector<TLWShape*> byLine = readShapesText(Value, how);
  // "hole" is the record number of the outer polygon in this text, whatever the list held before.
  for (size_t i = 0; i < byLine.size(); ++i) {
    auto* p = static_cast<TLWShapePolygone*>(byLine[i]);
    if (p == nullptr || p->FReadHole < 0) continue;
    const auto hole = static_cast<size_t>(p->FReadHole);
    p->FReadHole = -1;
    if (hole < byLine.size() && byLine[hole] != nullptr && byLine[hole] != p)
      p->setHoleParent(static_cast<TLWShapePolygone*>(byLine[hole]));
  }
}

}  // namespace orvane
