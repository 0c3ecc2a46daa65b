// Reading sheet text: rules, variables, selector and zoom lists, declarations and conditions.
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// Ends each rule text that is kept in FTextRules, so that texts added one after another stay on
// separate lines.
constexpr std::string_view kCRLF = "\r\n";

int32_t intOr(std::string_view S, int32_t Default) { return SecureStrToInt(TrimBlanksView(S), Default); }

// Both sides are lowered first, so the case used in a selector does not matter, and the part may
// stand anywhere in it.
bool containsText(std::string_view S, std::string_view Part) {
  return AsciiLowerCase(S).find(AsciiLowerCase(Part)) != std::string::npos;
}

// "/* ... */" comments become blanks of the same length (line breaks kept), so that offsets in
// the result are offsets in S; an unclosed comment runs to the end of the text.
std::string withoutComments(std::string_view S) {
  std::string out(S);
  size_t pos = 0;
  while ((pos = out.find("/*", pos)) != std::string::npos) {
    size_t close = out.find("*/", pos + 2);
    close = close == std::string::npos ? out.size() : close + 2;
    for (size_t i = pos; i < close; ++i)
      if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
    pos = close;
  }
  return out;
}

// The pieces of a sheet text, each ending after its "}" (the last one may have none).
template <typename F>
void eachRuleText(std::string_view Text, F Add) {
  // The pieces are views into Text, not copies, which lets TReport work out a position from their
  // addresses. Whatever follows the last "}" is handed over too, even when it is only a line
  // break; addRuleText ignores a blank piece.
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t close = Text.find('}', pos);
    close = close == std::string_view::npos ? Text.size() : close + 1;
    Add(Text.substr(pos, close - pos));
    pos = close;
  }
}

// What a declaration sets, as recognised from its name.
enum class TDecl : uint8_t {
  Angle, BorderColor, PolygonStyle, BorderSize, Color, CustomDash, Dark, FontItalic, FontBold,
  FontSize, FontColor, FillColor, Fov, FillOpacity, FontFamily, Graphic, HoverBorderColor,
  HoverColor, Height, Condition, LineType, Level, Light, MeterWeight, Opacity, PenStyle, PoiShape,
  Rotate, Scale, StyleIcon, Unit, Visible, Weight, Width, XAnchor, YAnchor, Zindex
};

// A name is recognised by its first letter and, where given (not 0), its second letter, its last
// letter and its length. The first form that fits wins, so narrower forms come first.
struct TDeclForm {
  char First;
  char Second;
  char Last;
  size_t Length;
  TDecl Decl;
};

// The order decides between names that fit several forms. "fontcolor" fits the 'f','o','r' form
// and becomes FontColor, while "fcolor" fails it on the second letter and falls to FillColor.
// "fopacity" has eight letters and becomes FillOpacity; "fontfamily" has ten and goes on to
// FontFamily. A new form must stand before any wider one that would also take its names, and the
// array size must grow with it.
constexpr std::array<TDeclForm, 37> kDeclForms = {{
    {'a', 0, 0, 0, TDecl::Angle},          {'b', 'c', 0, 0, TDecl::BorderColor},
    {'b', 'r', 0, 0, TDecl::PolygonStyle}, {'b', 's', 0, 0, TDecl::BorderSize},
    {'c', 'o', 0, 0, TDecl::Color},        {'c', 'u', 0, 0, TDecl::CustomDash},
    {'d', 0, 0, 0, TDecl::Dark},           {'f', 0, 'c', 0, TDecl::FontItalic},
    {'f', 0, 'd', 0, TDecl::FontBold},     {'f', 0, 'e', 0, TDecl::FontSize},
    {'f', 'o', 'r', 0, TDecl::FontColor},  {'f', 0, 'r', 0, TDecl::FillColor},
    {'f', 0, 'v', 0, TDecl::Fov},          {'f', 0, 'y', 8, TDecl::FillOpacity},
    {'f', 0, 'y', 0, TDecl::FontFamily},   {'g', 0, 0, 0, TDecl::Graphic},
    {'h', 'b', 0, 0, TDecl::HoverBorderColor}, {'h', 'c', 0, 0, TDecl::HoverColor},
    {'h', 'e', 0, 0, TDecl::Height},       {'i', 0, 0, 0, TDecl::Condition},
    {'l', 0, 'e', 0, TDecl::LineType},     {'l', 0, 'l', 0, TDecl::Level},
    {'l', 0, 't', 0, TDecl::Light},        {'m', 0, 0, 0, TDecl::MeterWeight},
    {'o', 0, 0, 0, TDecl::Opacity},        {'p', 'e', 0, 0, TDecl::PenStyle},
    {'p', 'o', 0, 0, TDecl::PoiShape},     {'r', 0, 0, 0, TDecl::Rotate},
    {'s', 'c', 0, 0, TDecl::Scale},        {'s', 't', 0, 0, TDecl::StyleIcon},
    {'u', 0, 0, 0, TDecl::Unit},           {'v', 0, 0, 0, TDecl::Visible},
    {'w', 'e', 0, 0, TDecl::Weight},       {'w', 'i', 0, 0, TDecl::Width},
    {'x', 0, 0, 0, TDecl::XAnchor},        {'y', 0, 0, 0, TDecl::YAnchor},
    {'z', 0, 0, 0, TDecl::Zindex},
}};

// Name must already be in lower case and have at least two characters, since its second one is
// read without a length check; parseDeclarations ensures both. Decl is left as it was when no form
// fits.
bool recognise(std::string_view Name, TDecl& Decl) {
  for (const TDeclForm& f : kDeclForms) {
    if (Name[0] != f.First) continue;
    if (f.Second != 0 && Name[1] != f.Second) continue;
    if (f.Last != 0 && Name.back() != f.Last) continue;
    if (f.Length != 0 && Name.size() != f.Length) continue;
    Decl = f.Decl;
    return true;
  }
  return false;
}

// The operators of a condition, longest first where they share a first character.
struct TConditionOperator {
  std::string_view Text;
  TLWCartoCSSCondition Condition;
};
// "<=" must precede "<": otherwise "zoom<=5" would be read as "<" with the value "=5". The same
// holds for ">=" and ">".
constexpr std::array<TConditionOperator, 9> kOperators = {{{"!=", ccDifferent},
                                                          {"%", ccMod},
                                                          {"<=", ccInfEgal},
                                                          {"<", ccInf},
                                                          {"=", ccEgal},
                                                          {">=", ccSupEgal},
                                                          {">", ccSup},
                                                          {"^=", ccStartPos},
                                                          {"~=", ccPos}}};

// Holds the first character of each entry in kOperators. An operator starting with another
// character would have to be added here as well, or readCondition would never stop at it.
constexpr std::string_view kOperatorChars = "!%<=>^~";

// Reads "prop<op>value"; false when no operator begins at the first operator character (a "!",
// "^" or "~" not followed by "=", or no operator at all).
bool readCondition(std::string_view S, TLWCartoCSSValues& Rule) {
  // The first operator character splits the text, so the value may contain more of them:
  // "name=a=b" compares name with "a=b". An empty value is allowed, as in "amenity!=", which gives
  // the property "amenity", ccDifferent and an empty text. Rule is untouched when false is
  // returned.
  const size_t at = S.find_first_of(kOperatorChars);
  if (at == std::string_view::npos) return false;
  for (const TConditionOperator& op : kOperators) {
    if (S.substr(at).starts_with(op.Text)) {
      Rule.FCondition = op.Condition;
      Rule.FConditionProperty = std::string(TrimBlanksView(S.substr(0, at)));
      Rule.FConditionValue = std::string(TrimBlanksView(S.substr(at + op.Text.size())));
      return true;
    }
  }
  return false;
}

// Comma-separated dash lengths; an unreadable one is 1.
TDashStyle readDashes(std::string_view S) {
  TDashStyle dashes;
  size_t pos = 0;
  // With "<=" the empty piece after a closing comma counts as a dash too, and even an empty text
  // makes one pass, so the result has at least one entry.
  while (pos <= S.size()) {
    size_t comma = S.find(',', pos);
    if (comma == std::string_view::npos) comma = S.size();
    double d;
    const bool ok = IsNumeric(TrimBlanksView(S.substr(pos, comma - pos)), d);
#if LW_VCL
    dashes.push_back(ok ? static_cast<float>(SafeRound(d)) : 1.0f);
#else
    dashes.push_back(ok ? static_cast<float>(d) : 1.0f);
#endif
    pos = comma + 1;
  }
  return dashes;
}

// ---- Checking values -------------------------------------------------------------------------
// Each check answers what is wrong with a value, or an empty text when nothing is.

std::string singleQuoted(std::string_view S) { return std::string("'").append(S).append("'"); }

// Digits with an optional sign: a whole number, whatever its size.
bool isWholeNumber(std::string_view S) {
  // Blanks are not accepted, so the caller trims first. One sign is removed at most, and a sign
  // alone leaves nothing and is refused.
  if (!S.empty() && (S.front() == '-' || S.front() == '+')) S.remove_prefix(1);
  return !S.empty() && S.find_first_not_of("0123456789") == std::string_view::npos;
}

// The form is checked before the number is converted, so that the two faults stay apart: "12px" is
// not a whole number, whereas "99999999999999999999" is one that does not fit in 64 bits and is
// reported as out of range. Both limits are allowed values.
std::string intFault(std::string_view S, int64_t Low, int64_t High) {
  S = TrimBlanksView(S);
  if (S.empty()) return "no value";
  if (!isWholeNumber(S)) return singleQuoted(S) + " is not a whole number";
  int64_t v = 0;
  // std::from_chars reads a leading "-" but refuses a "+", so the plus is dropped beforehand.
  const std::string_view digits = S.front() == '+' ? S.substr(1) : S;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size() || v < Low || v > High)
    return std::string(S) + " is out of range (" + std::to_string(Low) + " to " + std::to_string(High) + ")";
  return {};
}

std::string int32Fault(std::string_view S) {
  return intFault(S, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

std::string numberFault(std::string_view S) {
  S = TrimBlanksView(S);
  if (S.empty()) return "no value";
  double d;
  if (!IsNumeric(S, d)) return singleQuoted(S) + " is not a number";
  return {};
}

// The kinds of range-by-zoom text: how one value is checked and whether "[name]" is allowed.
struct TRangeText {
  // Takes one value without its zooms and returns an empty text when it is good, like the other
  // checks.
  std::string (*Value)(std::string_view);
  bool PropertyReference;
};

// The converter is a template argument, so each wrapper below is an ordinary function that fits
// TRangeText::Value. Only the converter's success counts here; the value it reads into e is
// discarded.
template <typename E, bool (*Read)(std::string_view, E&)>
std::string nameFault(std::string_view S, const char* Kind) {
  E e;
  if (Read(TrimBlanksView(S), e)) return {};
  return singleQuoted(TrimBlanksView(S)) + " is not " + Kind;
}

std::string lineTypeFault(std::string_view S) { return nameFault<TLWLineType, StyleTextToLineType>(S, "a line type"); }
std::string poiShapeFault(std::string_view S) { return nameFault<TPOIShape, StyleTextToPoiShape>(S, "a POI shape"); }
std::string styleIconFault(std::string_view S) {
  return nameFault<TLWStyleIcon, StyleTextToStyleIcon>(S, "an icon style");
}

// Numeric ranges may name a property of the shape in brackets; the three ranges of names below may
// not.
constexpr TRangeText kIntegerRange{int32Fault, true};
constexpr TRangeText kNumberRange{numberFault, true};
constexpr TRangeText kLineTypeRange{lineTypeFault, false};
constexpr TRangeText kPoiShapeRange{poiShapeFault, false};
constexpr TRangeText kStyleIconRange{styleIconFault, false};

// A single value, "[name]" where allowed, or entries "a-b=v" with zooms of 0 to 255.
std::string rangeFault(std::string_view S, const TRangeText& Kind) {
  S = TrimBlanksView(S);
  if (S.empty()) return "no value";
  // The whole text is tried as a single value first. Its fault is kept, because it is the one to
  // report when there is no "=" and the text therefore cannot be a list of zooms.
  const std::string single = Kind.Value(S);
  if (single.empty()) return {};
  if (Kind.PropertyReference && S.front() == '[') return {};
  if (S.find('=') == std::string_view::npos) return single;
  // For "0-12=0,13=1.5" the first entry has the zooms 0 and 12 and the value 0, the second the
  // zoom 13 and the value 1.5. As a number range this has no fault; as an integer range it answers
  // that '1.5' is not a whole number. Empty entries, such as one after a closing comma, are
  // skipped, and the first fault ends the check.
  size_t pos = 0;
  while (pos <= S.size()) {
    size_t comma = S.find(',', pos);
    if (comma == std::string_view::npos) comma = S.size();
    const std::string_view item = TrimBlanksView(S.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return singleQuoted(item) + " has no '='";
    // "a=v" or "a-b=v"; in "a-=v" the last zoom is the first.
    const std::string_view zooms = item.substr(0, eq);
    // The dash is looked for before the "=" only, so the minus of a negative value as in "5=-3" is
    // not taken for a span of zooms.
    const size_t dash = zooms.find('-');
    if (std::string f = intFault(zooms.substr(0, dash), 0, 255); !f.empty()) return "zoom " + f;
    if (dash != std::string_view::npos && !TrimBlanksView(zooms.substr(dash + 1)).empty())
      if (std::string f = intFault(zooms.substr(dash + 1), 0, 255); !f.empty()) return "zoom " + f;
    if (std::string f = Kind.Value(item.substr(eq + 1)); !f.empty()) return f;
  }
  return {};
}

// An exception from the conversion and a plain false mean the same here: the text is no colour.
// The converted colour is not used, since the caller reads the value again.
std::string colorFault(std::string_view S, const TStringList& Params) {
  uint32_t c = 0;
  try {
    if (TryStrToColor(S, 0, &Params, c, true)) return {};
  } catch (const std::exception&) {
  }
  return singleQuoted(TrimBlanksView(S)) + " is not a colour";
}

// The array type fixes the number of names at five, which is what kPenStyles has; brushFault has
// eight names and therefore its own loop.
std::string namesFault(std::string_view S, const std::array<std::string_view, 5>& Names, const char* Kind) {
  for (std::string_view n : Names)
    if (SameText(TrimBlanksView(S), n)) return {};
  return singleQuoted(TrimBlanksView(S)) + " is not " + Kind;
}

constexpr std::array<std::string_view, 5> kPenStyles = {"solid", "dot", "dash", "dashdot", "userstyle"};

std::string brushFault(std::string_view S) {
  static constexpr std::array<std::string_view, 8> kBrushes = {
      "Clear", "Cross", "DiagCross", "BDiagonal", "Horizontal", "FDiagonal", "Vertical", "Graphic"};
  for (std::string_view n : kBrushes)
    if (SameText(TrimBlanksView(S), n)) return {};
  return singleQuoted(TrimBlanksView(S)) + " is not a fill style";
}

// Splits the text exactly as readDashes does, and stops at the first bad length. For "4,x,2" it
// answers that 'x' is not a number, while readDashes still yields 4, 1 and 2.
std::string dashFault(std::string_view S) {
  size_t pos = 0;
  while (pos <= S.size()) {
    size_t comma = S.find(',', pos);
    if (comma == std::string_view::npos) comma = S.size();
    if (std::string f = numberFault(S.substr(pos, comma - pos)); !f.empty()) return f;
    pos = comma + 1;
  }
  return {};
}

// Opacities are percentages.
uint8_t percentOr100(std::string_view S) { return static_cast<uint8_t>(std::clamp(intOr(S, 100), 0, 100)); }

}  // namespace

// ---- Reporting -----------------------------------------------------------------------------------

// Places the faults of one text: offsets are taken in the text with its comments blanked (Base),
// which has the length and line breaks of the original, and counted in the original's characters.
// Faults come mostly in the order of the text, so the position walks forward.
class TLWCartoStyles::TReport {
public:
  // Keeps a view, a pointer and a reference but no copies, so the original text, its blanked twin
  // and the message list must all outlive the report. Base has to be the first character of the
  // blanked text.
  TReport(std::vector<TLWCartoMessage>& Out, std::string_view Original, const char* Base)
      : FOut(Out), FOriginal(Original), FBase(Base) {}

  // The fault of the character At (a view into the blanked text; its first character).
  void add(std::string_view At, std::string Text) {
    if (!Enabled) return;
    // The offset is a difference of addresses, so At must be a view into the blanked text; a
    // decoded or otherwise copied string would give a meaningless place. That is why
    // parseDeclarations passes its raw views here and not the decoded value.
    const size_t offset = std::min(static_cast<size_t>(At.data() - FBase), FOriginal.size());
    // A fault that lies before the last one is counted again from the start of the text, because
    // columns cannot be walked backwards.
    if (offset < FOffset) FOffset = 0, FLine = 1, FColumn = 1;
    for (; FOffset < offset; ++FOffset) {
      const auto c = static_cast<unsigned char>(FOriginal[FOffset]);
      if (c == '\n') {
        ++FLine;
        FColumn = 1;
      } else if ((c & 0xC0) != 0x80) {
        // In UTF-8 the bytes after the first one of a character have the form 10xxxxxx. They are
        // not counted, so an "é" of two bytes takes one column.
        ++FColumn;
      }
    }
    FOut.push_back({FLine, FColumn, std::move(Text)});
  }

  // Off while the declarations of a selector list are read again for its further selectors.
  bool Enabled = true;

private:
  std::vector<TLWCartoMessage>& FOut;
  std::string_view FOriginal;
  const char* FBase;
  // FOffset, FLine and FColumn describe one position together and have to be changed together.
  size_t FOffset = 0;
  int32_t FLine = 1;
  int32_t FColumn = 1;
};

// ---- Declarations ----------------------------------------------------------------------------------

void TLWCartoStyles::parseDeclaration(std::string_view Name, std::string Value, TLWCartoCSSValues& Rule,
                                      TReport* Report, std::string_view At) const {
  TDecl decl;
  // The value arrives with its variable already replaced, and the name in lower case. Each case
  // below stores the value and marks it in FProperties; the mark is what shows that the rule sets
  // this property.
  if (!recognise(Name, decl)) return;
  // A fault of the value is reported at its first character, named by the declaration.
  auto fault = [&](const std::string& Fault) {
    // Reporting does not stop the declaration: apart from a colour that cannot be read, a faulty
    // value is still stored in whatever form the reader gives it.
    if (Report != nullptr && !Fault.empty()) Report->add(At, std::string(Name).append(": ").append(Fault));
  };
  auto& p = Rule.FProperties;
  auto color = [&](TAlphaColor Default) {
    // The check has to come before StrToColor, which may leave by an exception; parseDeclarations
    // catches that, and as the property has not been marked yet, the rule keeps its former colour.
    fault(colorFault(Value, FParams));
    return StrToColor(Value, Default, &FParams, true);
  };
  auto integer = [&](int32_t Default) {
    fault(int32Fault(Value));
    return intOr(Value, Default);
  };
  auto percent = [&] {
    // "150" is reported as out of range and stored as 100, "-5" is reported and stored as 0, and
    // text that is no number gives 100.
    fault(intFault(Value, 0, 100));
    return percentOr100(Value);
  };
  auto range = [&](auto& Range, const TRangeText& Kind) {
    fault(rangeFault(Value, Kind));
    Range.setData(Value);
  };
  switch (decl) {
    case TDecl::Angle: Rule.FAngle = integer(0); p.include(cpAngle); break;
    case TDecl::BorderColor: Rule.FBorderColor = color(Rule.FBorderColor); p.include(cpBorderColor); break;
    case TDecl::PolygonStyle:
      fault(brushFault(Value));
      Rule.FPolygoneStyle = StyleTextToBrushStyle(Value);
      p.include(cpPolygonStyle);
      break;
    case TDecl::BorderSize: range(Rule.FBorderSize, kIntegerRange); p.include(cpBorderSize); break;
    case TDecl::Color:
      // "none" is expressed through the opacity, and the colour itself is neither changed nor
      // marked. An opacity later in the same body overrides the 0.
      if (SameText(TrimBlanksView(Value), "none")) {
        Rule.FOpacity = 0;
        p.include(cpOpacity);
      } else {
        Rule.FCOlor = color(Rule.FCOlor);
        // The hover colour follows from the colour unless it is given, so order matters:
        // "color:red;hcolor:blue" keeps blue, while the reverse order replaces it by the highlight
        // of red.
        Rule.FHoverColor = GetHighlightColorBy(Rule.FCOlor, 32);
        p.include(cpColor);
        p.include(cpHoverColor);
      }
      break;
    case TDecl::CustomDash:
      fault(dashFault(Value));
      Rule.FDashStyle = readDashes(Value);
      p.include(cpCustomDash);
      break;
    // Dark and Light share FDarkLight and differ only in the property marked. If a body has both,
    // the later number holds and both marks are set.
    case TDecl::Dark: Rule.FDarkLight = integer(0); p.include(cpDark); break;
    // For this and the other true/false properties, anything that is not "true" counts as false,
    // "yes" and "1" included, and no fault is reported.
    case TDecl::FontItalic: Rule.FFontItalic = SameText(TrimBlanksView(Value), "true"); p.include(cpFontItalic); break;
    case TDecl::FontBold: Rule.FFontBold = SameText(TrimBlanksView(Value), "true"); p.include(cpFontBold); break;
    case TDecl::FontSize: range(Rule.FFontSize, kIntegerRange); p.include(cpFontSize); break;
    case TDecl::FontColor: Rule.FFontColor = color(Rule.FFontColor); p.include(cpFontColor); break;
    case TDecl::FillColor:
      if (SameText(TrimBlanksView(Value), "none")) {
        Rule.FFillOpacity = 0;
        p.include(cpFillOpacity);
      } else {
        Rule.FFillColor = color(Rule.FFillColor);
        p.include(cpFillColor);
      }
      break;
    case TDecl::Fov: range(Rule.FFov, kIntegerRange); p.include(cpFov); break;
    case TDecl::FillOpacity: Rule.FFillOpacity = percent(); p.include(cpFillOpacity); break;
    case TDecl::FontFamily: Rule.FFontFamily = std::string(TrimBlanksView(Value)); p.include(cpFontFamily); break;
    case TDecl::Graphic:
      Rule.FGraphic = std::string(TrimBlanksView(Value));
      // A ";" ends a declaration, so a full data URI could not be written as it is in a sheet. The
      // short form "base64,..." is therefore completed here to "data:image/png;base64,...".
      if (Rule.FGraphic.starts_with("base64")) Rule.FGraphic.insert(0, "data:image/png;");
      p.include(cpGraphic);
      break;
    case TDecl::HoverBorderColor: Rule.FHoverBorderColor = color(Rule.FHoverBorderColor); p.include(cpHoverBorderColor); break;
    case TDecl::HoverColor: Rule.FHoverColor = color(Rule.FHoverColor); p.include(cpHoverColor); break;
    case TDecl::Height: range(Rule.FHeight, kIntegerRange); p.include(cpHeight); break;
    case TDecl::Condition: break;  // read by parseDeclarations
    case TDecl::LineType: range(Rule.FLineType, kLineTypeRange); p.include(cpLineType); break;
    case TDecl::Level: Rule.FLevel = std::string(TrimBlanksView(Value)); p.include(cpLevel); break;
    case TDecl::Light: Rule.FDarkLight = integer(0); p.include(cpLight); break;
    case TDecl::MeterWeight: Rule.FMeterWeight = SameText(TrimBlanksView(Value), "true"); p.include(cpMeterWeight); break;
    case TDecl::Opacity: Rule.FOpacity = percent(); p.include(cpOpacity); break;
    case TDecl::PenStyle:
      fault(namesFault(Value, kPenStyles, "a pen style"));
      Rule.FPenStyle = StyleTextToPenStyle(Value);
      p.include(cpPenStyle);
      break;
    case TDecl::PoiShape: range(Rule.FPoiShape, kPoiShapeRange); p.include(cpPoishape); break;
    case TDecl::Rotate: Rule.FRotate = SameText(TrimBlanksView(Value), "true"); p.include(cpRotate); break;
    case TDecl::Scale: range(Rule.FScale, kNumberRange); p.include(cpScale); break;
    case TDecl::StyleIcon: range(Rule.FStyleIcon, kStyleIconRange); p.include(cpStyleIcon); break;
    case TDecl::Unit: Rule.FUnit = SameText(TrimBlanksView(Value), "meter") ? puMeter : puPixel; p.include(cpUnit); break;
    // Kept as text because it may be more than true or false: the built-in sheet also uses
    // "[text]", a reference to a property.
    case TDecl::Visible: Rule.FVisible = std::string(TrimBlanksView(Value)); p.include(cpVisible); break;
    case TDecl::Weight: range(Rule.FWeight, kIntegerRange); p.include(cpWeight); break;
    case TDecl::Width: range(Rule.FWidth, kIntegerRange); p.include(cpWidth); break;
    case TDecl::XAnchor: Rule.FXAnchor = integer(-7777); p.include(cpXAnchor); break;
    case TDecl::YAnchor: Rule.FYAnchor = integer(-7777); p.include(cpYAnchor); break;
    case TDecl::Zindex: Rule.FZindex = integer(0); p.include(cpZindex); break;
  }
}

// Reads a body without its braces. Declarations are applied in order, so a repeated one overrides
// the earlier. Bad declarations are skipped and the rest still count; false comes back only for an
// unreadable condition, and Rule may then be partly filled and must be thrown away. Report may be
// null, in which case faults pass silently.
bool TLWCartoStyles::parseDeclarations(std::string_view Text, TLWCartoCSSValues& Rule, TReport* Report) const {
  auto report = [&](std::string_view At, std::string Fault) {
    if (Report != nullptr) Report->add(At, std::move(Fault));
  };
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find(';', pos);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view item = Text.substr(pos, end - pos);
    pos = end + 1;
    // Only the first ":" separates name and value, so a value may contain further ones:
    // "level:a:b" sets the level "a:b".
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
      if (!TrimBlanksView(item).empty()) report(TrimBlanksView(item), "declaration " + singleQuoted(TrimBlanksView(item)) + " has no ':'");
      continue;
    }
    const std::string_view rawName = TrimBlanksView(item.substr(0, colon));
    const std::string name = AsciiLowerCase(rawName);
    TDecl decl;
    // The length is tested first because recognise reads two characters.
    if (name.size() < 2 || !recognise(name, decl)) {
      report(rawName.empty() ? item : rawName, "unknown property " + singleQuoted(rawName));
      continue;
    }
    const std::string_view rawValue = TrimBlanksView(item.substr(colon + 1));
    std::string value = DecodeCar(item.substr(colon + 1));
    TReport* valueReport = Report;
    if (!value.empty() && value.front() == '@') {
      const std::string variable = std::string(TrimBlanksView(value));
      // The "@" is part of the variable's name, here as in the definition. The value is looked up
      // while the rule is being read, so the variable must have been defined before; a later
      // definition does not reach the rule stored here.
      if (FParams.IndexOfName(variable) < 0) {
        report(rawValue, std::string(rawName) + ": unknown variable " + singleQuoted(variable));
        valueReport = nullptr;  // its empty value is not a second fault
      }
      value = FParams.Values(variable);
    }
    if (decl == TDecl::Condition) {
      // A condition that cannot be read drops the rule: applying it to every shape instead would
      // turn a typing error into a restyle of the whole map.
      if (!readCondition(value, Rule)) {
        report(rawValue.empty() ? item.substr(colon) : rawValue,
               "condition " + singleQuoted(TrimBlanksView(value)) + " has no operator: the rule is dropped");
        return false;
      }
      // The flag is only ever raised here, for any rule whose condition uses INDEX, and a rule
      // read later without one does not lower it.
      if (SameText(Rule.FConditionProperty, "INDEX")) FIndexConditions = true;
      continue;
    }
    try {
      parseDeclaration(name, std::move(value), Rule, valueReport,
                       rawValue.empty() ? item.substr(colon + 1) : rawValue);
    } catch (const std::exception&) {
      // An unreadable colour: the declaration is ignored (reported by its check).
    }
  }
  return true;
}

// ---- Rules ----------------------------------------------------------------------------------------

void TLWCartoStyles::addParsedRule(TLWCartoRuleList& List, std::string_view Selector, std::string_view Body,
                                   TReport* Report) {
  auto rule = std::make_unique<TLWCartoCSSValues>();
  const bool readable = parseDeclarations(Body, *rule, Report);
  // The rule is still owned by the local pointer at this point, so returning frees it. A body
  // without any recognised property, or with only a condition, adds nothing to the list.
  if (!readable || rule->FProperties.empty()) return;
  // Selector must not be empty; both callers skip empty ones. For ".highway:primary" this flag and
  // the next are true, for "#roads.line" both are false.
  rule->FisPointRule = Selector.front() == '.';
  rule->FisDoublePointRule = Selector.find(':') != std::string_view::npos;
  rule->FisSelectedRule = containsText(Selector, S_SELEC);
  rule->FisHoverRule = containsText(Selector, S_HOVER);
  rule->FisPressedRule = containsText(Selector, S_PRESSED);
  rule->FisFocusedRule = containsText(Selector, S_FOCUSED);
  // Called only once it is certain that a rule will be added, and before the list changes.
  revise();
  List.Add(Selector, std::move(rule));
}

// Handles one piece: either a variable "@name {value}" or a rule "selectors[zooms]
// {declarations}". Faults in the braces are reported, yet what can be read is still used. An empty
// selector is reported too and then adds no rule, as the loop below skips it.
void TLWCartoStyles::addRuleText(std::string_view value, TReport& Report) {
  const size_t open = value.find('{');
  if (open == std::string_view::npos) {
    if (!TrimBlanksView(value).empty()) Report.add(TrimBlanksView(value), "text without '{' is ignored");
    return;
  }
  std::string_view head = TrimBlanksView(value.substr(0, open));
  std::string_view body = value.substr(open + 1);
  if (const size_t close = body.find('}'); close != std::string_view::npos) {
    // The body ends at the first "}". This matters for addRule, which hands over its whole text
    // rather than pieces: only the first rule in it is read.
    body = body.substr(0, close);
    if (body.find('{') != std::string_view::npos)
      Report.add(value.substr(open), "'{' is not closed before the next '{'");
  } else {
    Report.add(value.substr(open), "'{' is not closed by '}'");
  }
  if (head.empty()) Report.add(value.substr(open), "rule without a selector");

  // The word before the first zoom is taken from the text and added to the others, so each key has
  // the same form: "[zoom 12,13]" gives "zoom 12" and "zoom 13", and the rule is read once for
  // each key's list.
  std::vector<std::string> zoomKeys;
  if (const size_t bracket = head.find('['); bracket != std::string_view::npos) {
    std::string_view keys = head.substr(bracket + 1);
    if (const size_t end = keys.find(']'); end != std::string_view::npos) keys = keys.substr(0, end);
    head = TrimBlanksView(head.substr(0, bracket));
    size_t pos = 0;
    while (pos <= keys.size()) {
      size_t comma = keys.find(',', pos);
      if (comma == std::string_view::npos) comma = keys.size();
      const std::string_view key = TrimBlanksView(keys.substr(pos, comma - pos));
      if (!key.empty())
        zoomKeys.push_back(zoomKeys.empty() ? std::string(key) : std::string("zoom ").append(key));
      pos = comma + 1;
    }
  } else if (!head.empty() && head.front() == '@') {
    revise();
    // "@blue {#5d60be}" stores "#5d60be" under "@blue". The return keeps the definition from being
    // treated as a selector further down.
    FParams.setValues(head, TrimBlanksView(body));
    FChanged = true;
    return;
  }

  // One rule for the selector in one list; dropped when it sets nothing or is malformed. The
  // faults of the declarations are reported for the first selector only.
  const bool reporting = Report.Enabled;
  auto addTo = [&](TLWCartoRuleList& List, std::string_view Selector) {
    // The body is parsed anew for every selector and zoom key, because each list owns its own rule
    // object. Without switching the report off afterwards, a fault in ".a,.b {...}" would appear
    // twice.
    addParsedRule(List, Selector, body, &Report);
    Report.Enabled = false;
  };

  bool first = true;
  size_t pos = 0;
  while (pos <= head.size()) {
    size_t comma = head.find(',', pos);
    if (comma == std::string_view::npos) comma = head.size();
    const std::string_view selector = TrimBlanksView(head.substr(pos, comma - pos));
    pos = comma + 1;
    if (selector.empty()) continue;
    // The zoom list serves the first selector only.
    if (first && !zoomKeys.empty()) {
      for (const std::string& key : zoomKeys) addTo(zoomList(key), selector);
    } else {
      addTo(FRules, selector);
    }
    first = false;
  }
  // The same report serves the following pieces of the text, so it must be switched on again, or
  // their faults would be lost.
  Report.Enabled = reporting;
  FChanged = true;
}

// The blanked text must stay alive until the last piece is read, as both the pieces and the report
// point into it. FTextRules is not touched; the callers store the text. UpdateStyles runs once at
// the end instead of after each rule.
void TLWCartoStyles::addText(std::string_view value) {
  const std::string text = withoutComments(value);
  TReport report(FMessages, value, text.data());
  // A rule ends at each "}": room for them all at once.
  FRules.Reserve(static_cast<size_t>(FRules.Count()) + static_cast<size_t>(std::count(text.begin(), text.end(), '}')));
  eachRuleText(text, [&](std::string_view piece) { addRuleText(piece, report); });
  UpdateStyles(false);
}

// Adds one rule. The brace is looked for in the blanked text, so one inside a comment does not
// count, and a text without it is reported but never saved. What is saved is the value as given,
// comments included.
void TLWCartoStyles::addRule(std::string_view value, bool saveValue) {
  if (TrimBlanksView(value).empty()) return;
  const std::string text = withoutComments(value);
  TReport report(FMessages, value, text.data());
  if (text.find('{') == std::string::npos) {
    addRuleText(text, report);  // reports the text
    return;
  }
  if (saveValue) {
    FTextRules.append(value);
    // Closes a rule that was left open; otherwise, when the saved text is read again, the next
    // rule would be swallowed by its body.
    if (value.find('}') == std::string_view::npos) FTextRules.push_back('}');
    FTextRules.append(kCRLF);
  }
  addRuleText(text, report);
  UpdateStyles(true);
}

// For a selector and a body already separated, without braces. The selector is stored whole, so
// commas do not split it and "[" has no special meaning. Faults are not reported, and nothing is
// added to FTextRules.
void TLWCartoStyles::addSelectorRule(std::string_view Selector, std::string_view Body) {
  const std::string_view selector = TrimBlanksView(Selector);
  if (selector.empty()) return;
  addParsedRule(FRules, selector, Body, nullptr);
  FChanged = true;
  UpdateStyles(true);
}

void TLWCartoStyles::addRules(std::string_view value) {
  // Trimming the old text first keeps line breaks from piling up: "A\r\n" followed by "B" becomes
  // "A\r\nB\r\n".
  FTextRules = std::string(TrimBlanksView(FTextRules)).append(kCRLF).append(value).append(kCRLF);
  addText(value);
}

// Unlike addRules, this starts with Clear and overwrites FTextRules instead of extending it.
void TLWCartoStyles::setTextRules(std::string_view value) {
  Clear();
  FTextRules = std::string(value).append(kCRLF);
  addText(value);
}

// Replaces a rule: what stands before the first "{" is cleared as a selector, and then the new
// rule is added. The order matters, as clearing afterwards would hit the new rule as well. Without
// a "{" nothing is cleared, and addRule only reports the text.
void TLWCartoStyles::ClearAddRule(std::string_view value, bool saveValue) {
  const size_t open = value.find('{');
  if (open != std::string_view::npos) ClearSelector(value.substr(0, open), false);
  addRule(value, saveValue);
}

}  // namespace orvane
