// Reading sheet text: rules, variables, selector and zoom lists, declarations and conditions.
#include <array>
#include <string>
#include <string_view>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

constexpr std::string_view kCRLF = "\r\n";

std::string_view trim(std::string_view S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && static_cast<unsigned char>(S[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(S[last - 1]) <= 32) --last;
  return S.substr(first, last - first);
}

int32_t intOr(std::string_view S, int32_t Default) { return SecureStrToInt(trim(S), Default); }

bool containsText(std::string_view S, std::string_view Part) {
  return AsciiLowerCase(S).find(AsciiLowerCase(Part)) != std::string::npos;
}

// "/* ... */" comments are blanks; an unclosed comment runs to the end of the text.
std::string withoutComments(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  size_t pos = 0;
  while (pos < S.size()) {
    const size_t open = S.find("/*", pos);
    if (open == std::string_view::npos) {
      out.append(S.substr(pos));
      break;
    }
    out.append(S.substr(pos, open - pos)).push_back(' ');
    const size_t close = S.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    pos = close + 2;
  }
  return out;
}

// The pieces of a sheet text, each ending after its "}" (the last one may have none).
template <typename F>
void eachRuleText(std::string_view Text, F Add) {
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
constexpr std::array<TConditionOperator, 9> kOperators = {{{"!=", ccDifferent},
                                                          {"%", ccMod},
                                                          {"<=", ccInfEgal},
                                                          {"<", ccInf},
                                                          {"=", ccEgal},
                                                          {">=", ccSupEgal},
                                                          {">", ccSup},
                                                          {"^=", ccStartPos},
                                                          {"~=", ccPos}}};

constexpr std::string_view kOperatorChars = "!%<=>^~";

// Reads "prop<op>value"; false when no operator begins at the first operator character (a "!",
// "^" or "~" not followed by "=", or no operator at all).
bool readCondition(std::string_view S, TLWCartoCSSValues& Rule) {
  const size_t at = S.find_first_of(kOperatorChars);
  if (at == std::string_view::npos) return false;
  for (const TConditionOperator& op : kOperators) {
    if (S.substr(at).starts_with(op.Text)) {
      Rule.FCondition = op.Condition;
      Rule.FConditionProperty = std::string(trim(S.substr(0, at)));
      Rule.FConditionValue = std::string(trim(S.substr(at + op.Text.size())));
      return true;
    }
  }
  return false;
}

// Comma-separated dash lengths; an unreadable one is 1.
TDashStyle readDashes(std::string_view S) {
  TDashStyle dashes;
  size_t pos = 0;
  while (pos <= S.size()) {
    size_t comma = S.find(',', pos);
    if (comma == std::string_view::npos) comma = S.size();
    double d;
    const bool ok = IsNumeric(trim(S.substr(pos, comma - pos)), d);
#if LW_VCL
    dashes.push_back(ok ? static_cast<float>(SafeRound(d)) : 1.0f);
#else
    dashes.push_back(ok ? static_cast<float>(d) : 1.0f);
#endif
    pos = comma + 1;
  }
  return dashes;
}

uint8_t byteOr100(std::string_view S) { return static_cast<uint8_t>(std::clamp(intOr(S, 100), 0, 255)); }

}  // namespace

// ---- Declarations ----------------------------------------------------------------------------------

void TLWCartoStyles::parseDeclaration(std::string_view Name, std::string Value, TLWCartoCSSValues& Rule) const {
  TDecl decl;
  if (!recognise(Name, decl)) return;
  auto& p = Rule.FProperties;
  auto color = [&](TAlphaColor Default) { return StrToColor(Value, Default, &FParams, true); };
  switch (decl) {
    case TDecl::Angle: Rule.FAngle = intOr(Value, 0); p.include(cpAngle); break;
    case TDecl::BorderColor: Rule.FBorderColor = color(Rule.FBorderColor); p.include(cpBorderColor); break;
    case TDecl::PolygonStyle: Rule.FPolygoneStyle = StyleTextToBrushStyle(Value); p.include(cpPolygonStyle); break;
    case TDecl::BorderSize: Rule.FBorderSize.setData(Value); p.include(cpBorderSize); break;
    case TDecl::Color:
      if (SameText(trim(Value), "none")) {
        Rule.FOpacity = 0;
        p.include(cpOpacity);
      } else {
        Rule.FCOlor = color(Rule.FCOlor);
        Rule.FHoverColor = GetHighlightColorBy(Rule.FCOlor, 32);
        p.include(cpColor);
        p.include(cpHoverColor);
      }
      break;
    case TDecl::CustomDash: Rule.FDashStyle = readDashes(Value); p.include(cpCustomDash); break;
    case TDecl::Dark: Rule.FDarkLight = intOr(Value, 0); p.include(cpDark); break;
    case TDecl::FontItalic: Rule.FFontItalic = SameText(trim(Value), "true"); p.include(cpFontItalic); break;
    case TDecl::FontBold: Rule.FFontBold = SameText(trim(Value), "true"); p.include(cpFontBold); break;
    case TDecl::FontSize: Rule.FFontSize.setData(Value); p.include(cpFontSize); break;
    case TDecl::FontColor: Rule.FFontColor = color(Rule.FFontColor); p.include(cpFontColor); break;
    case TDecl::FillColor:
      if (SameText(trim(Value), "none")) {
        Rule.FFillOpacity = 0;
        p.include(cpFillOpacity);
      } else {
        Rule.FFillColor = color(Rule.FFillColor);
        p.include(cpFillColor);
      }
      break;
    case TDecl::Fov: Rule.FFov.setData(Value); p.include(cpFov); break;
    case TDecl::FillOpacity: Rule.FFillOpacity = byteOr100(Value); p.include(cpFillOpacity); break;
    case TDecl::FontFamily: Rule.FFontFamily = std::string(trim(Value)); p.include(cpFontFamily); break;
    case TDecl::Graphic:
      Rule.FGraphic = std::string(trim(Value));
      if (Rule.FGraphic.starts_with("base64")) Rule.FGraphic.insert(0, "data:image/png;");
      p.include(cpGraphic);
      break;
    case TDecl::HoverBorderColor: Rule.FHoverBorderColor = color(Rule.FHoverBorderColor); p.include(cpHoverBorderColor); break;
    case TDecl::HoverColor: Rule.FHoverColor = color(Rule.FHoverColor); p.include(cpHoverColor); break;
    case TDecl::Height: Rule.FHeight.setData(Value); p.include(cpHeight); break;
    case TDecl::Condition: break;  // read by parseDeclarations
    case TDecl::LineType: Rule.FLineType.setData(Value); p.include(cpLineType); break;
    case TDecl::Level: Rule.FLevel = std::string(trim(Value)); p.include(cpLevel); break;
    case TDecl::Light: Rule.FDarkLight = intOr(Value, 0); p.include(cpLight); break;
    case TDecl::MeterWeight: Rule.FMeterWeight = SameText(trim(Value), "true"); p.include(cpMeterWeight); break;
    case TDecl::Opacity: Rule.FOpacity = byteOr100(Value); p.include(cpOpacity); break;
    case TDecl::PenStyle: Rule.FPenStyle = StyleTextToPenStyle(Value); p.include(cpPenStyle); break;
    case TDecl::PoiShape: Rule.FPoiShape.setData(Value); p.include(cpPoishape); break;
    case TDecl::Rotate: Rule.FRotate = SameText(trim(Value), "true"); p.include(cpRotate); break;
    case TDecl::Scale: Rule.FScale.setData(Value); p.include(cpScale); break;
    case TDecl::StyleIcon: Rule.FStyleIcon.setData(Value); p.include(cpStyleIcon); break;
    case TDecl::Unit: Rule.FUnit = SameText(trim(Value), "meter") ? puMeter : puPixel; p.include(cpUnit); break;
    case TDecl::Visible: Rule.FVisible = std::string(trim(Value)); p.include(cpVisible); break;
    case TDecl::Weight: Rule.FWeight.setData(Value); p.include(cpWeight); break;
    case TDecl::Width: Rule.FWidth.setData(Value); p.include(cpWidth); break;
    case TDecl::XAnchor: Rule.FXAnchor = intOr(Value, -7777); p.include(cpXAnchor); break;
    case TDecl::YAnchor: Rule.FYAnchor = intOr(Value, -7777); p.include(cpYAnchor); break;
    case TDecl::Zindex: Rule.FZindex = intOr(Value, 0); p.include(cpZindex); break;
  }
}

bool TLWCartoStyles::parseDeclarations(std::string_view Text, TLWCartoCSSValues& Rule) const {
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t end = Text.find(';', pos);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view item = Text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = AsciiLowerCase(trim(item.substr(0, colon)));
    if (name.size() < 2) continue;
    std::string value = DecodeCar(item.substr(colon + 1));
    if (!value.empty() && value.front() == '@') value = FParams.Values(value);
    if (name[0] == 'i') {
      // A condition that cannot be read drops the rule: applying it to every shape instead would
      // turn a typing error into a restyle of the whole map.
      if (!readCondition(value, Rule)) return false;
      if (SameText(Rule.FConditionProperty, "INDEX")) FIndexConditions = true;
      continue;
    }
    try {
      parseDeclaration(name, std::move(value), Rule);
    } catch (const std::exception&) {
      // An unreadable colour: the declaration is ignored.
    }
  }
  return true;
}

// ---- Rules ----------------------------------------------------------------------------------------

void TLWCartoStyles::addRule(std::string_view value, bool saveValue) {
  if (trim(value).empty()) return;
  const std::string text = withoutComments(value);
  const size_t open = text.find('{');
  if (open == std::string::npos) return;
  if (saveValue) {
    FTextRules.append(value);
    if (value.find('}') == std::string_view::npos) FTextRules.push_back('}');
    FTextRules.append(kCRLF);
  }
  std::string_view head = trim(std::string_view(text).substr(0, open));
  std::string_view body = std::string_view(text).substr(open + 1);
  if (const size_t close = body.find('}'); close != std::string_view::npos) body = body.substr(0, close);

  std::vector<std::string> zoomKeys;
  if (const size_t bracket = head.find('['); bracket != std::string_view::npos) {
    std::string_view keys = head.substr(bracket + 1);
    if (const size_t end = keys.find(']'); end != std::string_view::npos) keys = keys.substr(0, end);
    head = trim(head.substr(0, bracket));
    size_t pos = 0;
    while (pos <= keys.size()) {
      size_t comma = keys.find(',', pos);
      if (comma == std::string_view::npos) comma = keys.size();
      const std::string_view key = trim(keys.substr(pos, comma - pos));
      if (!key.empty())
        zoomKeys.push_back(zoomKeys.empty() ? std::string(key) : std::string("zoom ").append(key));
      pos = comma + 1;
    }
  } else if (!head.empty() && head.front() == '@') {
    FParams.setValues(head, trim(body));
    FChanged = true;
    UpdateStyles(true);
    return;
  }

  // One rule for the selector in one list; dropped when it sets nothing or is malformed.
  auto addTo = [&](TLWCartoRuleList& List, std::string_view Selector) {
    auto rule = std::make_unique<TLWCartoCSSValues>();
    if (!parseDeclarations(body, *rule) || rule->FProperties.empty()) return;
    rule->FisPointRule = Selector.front() == '.';
    rule->FisDoublePointRule = Selector.find(':') != std::string_view::npos;
    rule->FisSelectedRule = containsText(Selector, S_SELEC);
    rule->FisHoverRule = containsText(Selector, S_HOVER);
    rule->FisPressedRule = containsText(Selector, S_PRESSED);
    rule->FisFocusedRule = containsText(Selector, S_FOCUSED);
    List.Add(Selector, std::move(rule));
  };

  bool first = true;
  size_t pos = 0;
  while (pos <= head.size()) {
    size_t comma = head.find(',', pos);
    if (comma == std::string_view::npos) comma = head.size();
    const std::string_view selector = trim(head.substr(pos, comma - pos));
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
  FChanged = true;
  UpdateStyles(true);
}

void TLWCartoStyles::addRules(std::string_view value) {
  FTextRules = std::string(trim(FTextRules)).append(kCRLF).append(value).append(kCRLF);
  eachRuleText(value, [this](std::string_view piece) { addRule(piece, false); });
  UpdateStyles(false);
}

void TLWCartoStyles::setTextRules(std::string_view value) {
  Clear();
  FTextRules = std::string(value).append(kCRLF);
  eachRuleText(value, [this](std::string_view piece) { addRule(piece, false); });
  UpdateStyles(false);
}

void TLWCartoStyles::ClearAddRule(std::string_view value, bool saveValue) {
  const size_t open = value.find('{');
  if (open != std::string_view::npos) ClearSelector(value.substr(0, open), false);
  addRule(value, saveValue);
}

}  // namespace orvane
