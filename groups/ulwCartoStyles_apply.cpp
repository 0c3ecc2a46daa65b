// Styling one shape: which rules select it, their conditions, and what their declarations write.
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwClock_coarse.h"
#include "platform/lwEncoding.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// A "%" condition whose divisor rounds to 0: ends the run for the shape.
class EStyleDivision : public Exception {
public:
  EStyleDivision() : Exception("Division by zero") {}
};

double numberOrZero(std::string_view S) {
  double d = 0;
  return IsNumeric(S, d) ? d : 0.0;
}

// The first "%s" of Format replaced by Value; the rest of the text is copied as it is. The format
// is user text and never reaches a printf-style call.
std::string substituteName(std::string_view Format, std::string_view Value) {
  const size_t at = Format.find("%s");
  if (at == std::string_view::npos) return std::string(Format);
  return std::string(Format.substr(0, at)).append(Value).append(Format.substr(at + 2));
}

bool compareNumbers(TLWCartoCSSCondition Condition, double A, double B) {
  switch (Condition) {
    case ccEgal: return A == B;
    case ccDifferent: return A != B;
    case ccSup: return A > B;
    case ccInf: return A < B;
    case ccSupEgal: return A >= B;
    case ccInfEgal: return A <= B;
    case ccMod: {
      const int64_t divisor = SafeRound(B);
      if (divisor == 0) throw EStyleDivision();
      return SafeRound(A) % divisor == 0;
    }
    default: return false;
  }
}

// "=" and "!=" ignoring letter case; the other operators never hold.
bool compareEquality(TLWCartoCSSCondition Condition, std::string_view A, std::string_view B) {
  if (Condition == ccEgal) return SameText(A, B);
  if (Condition == ccDifferent) return !SameText(A, B);
  return false;
}

// What a shape is, from its one kind query.
struct TShapeKind {
  bool Marker = false, Poi = false, Line = false, Polygon = false, InfoWindow = false;
};

TShapeKind kindOf(const TLWShape& Shape) {
  const TLWShapeKinds kinds = Shape.Kinds();
  TShapeKind k;
  k.Marker = kinds.contains(skMarker);
  k.Poi = kinds.contains(skPOI);
  k.Line = kinds.contains(skLine);
  k.Polygon = kinds.contains(skPolygone);
  k.InfoWindow = kinds.contains(skInfoWindow);
  return k;
}

// S equals the pieces put end to end, letter case ignored; no text is built.
bool eqParts(std::string_view S, std::initializer_list<std::string_view> Parts) {
  size_t size = 0;
  for (std::string_view p : Parts) size += p.size();
  if (size != S.size()) return false;
  for (std::string_view p : Parts) {
    if (!SameText(S.substr(0, p.size()), p)) return false;
    S.remove_prefix(p.size());
  }
  return true;
}

// S holds "#" followed by Name, with exactly its letter case.
bool holdsHashName(std::string_view S, std::string_view Name) {
  if (Name.empty()) return S.find('#') != std::string_view::npos;
  for (size_t at = S.find(Name, 1); at != std::string_view::npos; at = S.find(Name, at + 1))
    if (S[at - 1] == '#') return true;
  return false;
}

}  // namespace

// One SetStyle of one shape. The selectors are compared piece by piece with "#" and the group's
// name (G), "." and the shape's kind (K) and, for a point of interest, "." and its figure (P):
// none of these texts is built for a shape.
class TLWCartoStyles::TApplier {
public:
  // Record: where the rules applied and what the selectors read of the shape are noted (the
  // first marker of a sort). Alike: the shape takes rules already found (no index is asked).
  TApplier(TLWCartoStyles& Sheet, TLWShape& Shape, TAlike* Record = nullptr, bool Alike = false)
      : FSheet(Sheet), FRecord(Record), FShape(Shape), FGroup(Shape.getGroup()), FKind(kindOf(Shape)),
        FMarker(FKind.Marker ? static_cast<TLWShapeMarker*>(&Shape) : nullptr),
        FPoi(FKind.Poi ? static_cast<TLWShapePOI*>(&Shape) : nullptr),
        FLine(FKind.Line ? static_cast<TLWShapeLine*>(&Shape) : nullptr),
        FPolygon(FKind.Polygon ? static_cast<TLWShapePolygone*>(&Shape) : nullptr),
        FInfoWindow(FKind.InfoWindow ? static_cast<TLWShapeInfoWindow*>(&Shape) : nullptr) {
    FZoom = Shape.World() != nullptr ? Shape.World()->Zoom() : 0;
    // The rules already found are applied only: nothing the selectors compare is wanted.
    if (Alike) return;
    FGroupName = FGroup->Name();
    FKindName = Shape.ClassName();
    if (FKindName.starts_with("TLWShape")) FKindName.remove_prefix(8);
    if (FPoi != nullptr) FPoiFigure = poiShapeToStr(FPoi->POIShape());
    // Asked here, before any run takes the sheet's lock: the list's lock comes first.
    if (Sheet.FIndexConditions) FIndex = Shape.IndexOf();
  }

  // The list being run (0, 1, 2: "zoom *", the current zoom, every zoom), for the record.
  void setList(uint8_t List) noexcept { FList = List; }

  // Applies the rules of one list in order, under the sheet's lock. An exception ends the run;
  // what earlier rules set stays.
  void run(const TLWCartoRuleList& List) {
    FPropertiesLoaded = false;
    try {
      // Held for the run; should the list change meanwhile (through the host, while a rule is
      // applied), its selectors are asked afresh from then on.
      const TLWCartoRuleList::TVerdicts verdicts = verdictsOf(List);
      const uint64_t changes = List.Changes();
      for (int32_t i = 0; i < List.Count(); ++i) {
        const auto& entry = List.Entry(i);
        const auto at = static_cast<size_t>(i);
        const bool known = List.Changes() == changes && at < verdicts->size();
        matchRule(entry.Selector, *entry.Rule, known ? (*verdicts)[at] : verdictOf(entry.Selector, *entry.Rule));
      }
    } catch (const std::exception&) {
    }
  }

private:
  // What a selector answers for the shape from its group's name, kind, figure and states alone
  // (the forms tried before the shape's name): nothing, the rule, or the rule as the group's;
  // kHasGroup: the selector holds "#" and the group's name.
  static constexpr uint8_t kNoMatch = 0, kMatch = 1, kGroupMatch = 2, kOutcome = 3, kHasGroup = 4;

  // The verdicts of the list's selectors for the shapes of this one's sort, found once and kept
  // by the list (a shape's own properties and name are never part of them).
  TLWCartoRuleList::TVerdicts verdictsOf(const TLWCartoRuleList& List) const {
    // The key: the three texts, each after its length, and the states; on the stack when short.
    const std::string_view parts[] = {FGroupName, FKindName, FPoiFigure};
    size_t size = 1;
    for (std::string_view p : parts) size += sizeof(uint32_t) + p.size();
    char small[160];
    std::string large;
    char* out = small;
    if (size > sizeof small) {
      large.resize(size);
      out = large.data();
    }
    const std::string_view key(out, size);
    for (std::string_view p : parts) {
      const auto length = static_cast<uint32_t>(p.size());
      std::memcpy(out, &length, sizeof length);
      out += sizeof length;
      if (!p.empty()) std::memcpy(out, p.data(), p.size());
      out += p.size();
    }
    *out = static_cast<char>((FShape.Selected() ? 1 : 0) | (FShape.Hover() && FShape.getClickable() ? 2 : 0) |
                             (FShape.Pressed() ? 4 : 0) | (FShape.Focused() ? 8 : 0));
    TLWCartoRuleList::TVerdicts& last = List.LastVerdicts();
    if (last && List.LastVerdictsKey() == key) return last;
    auto& known = List.Verdicts();
    if (const auto found = known.find(key); found != known.end()) {
      List.LastVerdictsKey().assign(key);
      return last = found->second;
    }
    auto verdicts = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(List.Count()));
    for (int32_t i = 0; i < List.Count(); ++i) {
      const auto& entry = List.Entry(i);
      (*verdicts)[static_cast<size_t>(i)] = verdictOf(entry.Selector, *entry.Rule);
    }
    // A bound on what is kept: sheets meet few sorts of shapes, but group names are the host's.
    if (known.size() >= 4096) known.clear();
    List.LastVerdictsKey().assign(key);
    return last = known.emplace(std::string(key), std::move(verdicts)).first->second;
  }

  bool inState(std::string_view Suffix) const {
    if (Suffix == S_SELEC) return FShape.Selected();
    if (Suffix == S_HOVER) return FShape.Hover() && FShape.getClickable();
    if (Suffix == S_PRESSED) return FShape.Pressed();
    return FShape.Focused();
  }

  uint8_t verdictOf(std::string_view S, const TLWCartoCSSValues& Rule) const {
    const bool pointRule = Rule.FisPointRule;
    // Forms holding the group are tried only when S holds "#" and its name with exactly its case.
    const bool hasG = !pointRule && holdsHashName(S, FGroupName);
    const uint8_t g = hasG ? kHasGroup : 0;
    const std::string_view G = FGroupName, K = FKindName, P = FPoiFigure;

    // 1. State rules.
    const std::pair<bool, std::string_view> states[] = {{Rule.FisSelectedRule, S_SELEC},
                                                        {Rule.FisHoverRule, S_HOVER},
                                                        {Rule.FisPressedRule, S_PRESSED},
                                                        {Rule.FisFocusedRule, S_FOCUSED}};
    for (const auto& [flag, suffix] : states) {
      if (!flag || !inState(suffix)) continue;
      if (eqParts(S, {suffix}) || (hasG && eqParts(S, {"#", G, ".", K, suffix})) || eqParts(S, {".", K, suffix}))
        return g | kMatch;
      if (hasG && eqParts(S, {"#", G, suffix})) return g | kGroupMatch;
    }
    // 2. and 3. The group, the kind.
    if (hasG && S.size() == G.size() + 1 && S.front() == '#' && S.substr(1) == G) return g | kGroupMatch;
    if (eqParts(S, {".", K})) return g | kMatch;
    // 4.
    if (FPoi != nullptr && (eqParts(S, {".", K, ".", P}) || (hasG && eqParts(S, {"#", G, ".", K, ".", P}))))
      return g | kMatch;
    if (hasG && (eqParts(S, {"#", G, ".", K}) || eqParts(S, {"#", G, "._"}))) return g | kMatch;
    return g | kNoMatch;
  }

  void matchRule(std::string_view S, const TLWCartoCSSValues& Rule, uint8_t Verdict) {
    if ((Verdict & kOutcome) != kNoMatch) {
      setRule(Rule, (Verdict & kOutcome) == kGroupMatch);
      return;
    }
    if (FRecord != nullptr) noteReads(S, Rule);
    if (!FShape.Name().empty() && eqParts(S, {"#", FShape.Name()})) {
      setRule(Rule, false);
      return;
    }
    markerFromDirectory();
    if (Rule.FisDoublePointRule) matchProperties(S, Rule, (Verdict & kHasGroup) != 0);
  }

  // What a selector that did not pick the shape by its sort reads of it next.
  void noteReads(std::string_view S, const TLWCartoCSSValues& Rule);

  // A marker without a picture takes its icon from the sheet's folder by its "kind" (else
  // "amenity") property.
  void markerFromDirectory() {
    if (FMarker == nullptr || FSheet.FGraphicDirectory.empty() || !FGroup->FUseGraphicDirectory) return;
    if (!FMarker->filename().empty() || FMarker->Graphic() != nullptr) return;
    std::string value = FShape.getProperty("kind");
    if (value.empty()) value = FShape.getProperty("amenity");
    if (value.empty()) return;
    FMarker->setFilename(FSheet.FGraphicDirectory + substituteName(FSheet.GraphicNameFormat, value));
  }

  // The lines of the shape's properties, then of its group's, but the shape's class marker
  // ("lwshape:"): views into a copy of both texts, taken once a run. A shape that never held a
  // property has no lines (its bag is not made for the asking).
  void loadProperties() {
    if (FPropertiesLoaded) return;
    FPropertiesLoaded = true;
    FPropertyLines.clear();
    FPropertyText.clear();
    if (FShape.FReady && FShape.FPropertyValue) FShape.FPropertyValue->appendText(FPropertyText);
    const size_t shapeEnd = FPropertyText.size();
    if (FGroup->FPropertyValue) FGroup->FPropertyValue->appendText(FPropertyText);
    const auto addLines = [this](size_t pos, size_t end) {
      const std::string_view text(FPropertyText);
      while (pos < end) {
        size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos || stop > end) stop = end;
        if (stop > pos) {
          const std::string_view line = text.substr(pos, stop - pos);
          if (!SameText(line.substr(0, 8), "lwshape:")) FPropertyLines.push_back(line);
        }
        pos = stop + 1;
      }
    };
    addLines(0, shapeEnd);
    addLines(shapeEnd, FPropertyText.size());
  }

  // Each form of a property selector ends with "." and a property line (T), letter case
  // ignored: the line decides by what comes before it.
  void matchProperties(std::string_view S, const TLWCartoCSSValues& Rule, bool hasG) {
    if (S.size() > 3 && S.front() == '.' && S.ends_with(":*")) {
      if (!property(S.substr(1, S.size() - 3)).empty()) setRule(Rule, true);
      return;
    }
    loadProperties();
    const std::string_view G = FGroupName, K = FKindName, P = FPoiFigure;
    for (std::string_view line : FPropertyLines) {
      if (S.size() < line.size() + 1) continue;
      const size_t dot = S.size() - line.size() - 1;
      if (S[dot] != '.' || !SameText(S.substr(dot + 1), line)) continue;
      const std::string_view before = S.substr(0, dot);
      if (before.empty() || eqParts(before, {".", K}) || (FPoi != nullptr && eqParts(before, {".", K, ".", P}))) {
        setRule(Rule, true);
        return;
      }
      if (!pointRuleOf(S)) {
        if ((hasG && eqParts(before, {"#", G})) || (S.find("#.") != std::string_view::npos && before == "#")) {
          setRule(Rule, true);
          return;
        }
        if (hasG && eqParts(before, {"#", G, ".", K})) {
          setRule(Rule, false);
          return;
        }
      }
    }
  }

  static bool pointRuleOf(std::string_view S) { return !S.empty() && S.front() == '.'; }

  // The shape's property, else its group's.
  std::string property(std::string_view Key) const {
    std::string value = FShape.getProperty(Key);
    if (value.empty()) value = FGroup->getProperty(Key);
    return value;
  }

  bool condition(const TLWCartoCSSValues& Rule) const {
    const std::string& name = Rule.FConditionProperty;
    const std::string& value = Rule.FConditionValue;
    const TLWCartoCSSCondition c = Rule.FCondition;
    if (SameText(name, "INDEX")) {
      double v = -1;
      if (value.empty()) v = 0;
      else if (SameText(value, "last")) v = FShape.Parent()->Count() - 1;
      else if (!IsNumeric(value, v)) v = -1;
      return compareNumbers(c, FIndex, v);
    }
    if (SameText(name, "RTL")) {
#if LW_VCL
      return compareEquality(c, "vcl", value);
#else
      return compareEquality(c, "fmx", value);
#endif
    }
    if (SameText(name, "OS")) return compareEquality(c, _PLATEFORM_.get(), value);
    if (SameText(name, "FILENAME")) return compareEquality(c, FMarker != nullptr ? FMarker->filename() : "", value);
    if (SameText(name, "ASHOLE"))
      return compareEquality(c, FPolygon != nullptr && FPolygon->asHole() ? "true" : "false", value);
    if (SameText(name, "HOLE"))
      return compareEquality(c, FPolygon != nullptr && FPolygon->HoleParent() != nullptr ? "true" : "false", value);
    if (SameText(name, "ScreenShots")) {
      const TLWShapesGroup* manager = FGroup->owner();
      if (c == ccEgal) return manager->isOffScreen && manager->IsMaster();
      if (c == ccDifferent) return !manager->isOffScreen;
      return false;
    }
    if (SameText(name, "TEXT")) {
      const bool a = SameText(FShape.getProperty("name"), value);
      const bool b = SameText(FShape.getProperty("addr_housenumber"), value);
      if (c == ccEgal) return a || b;
      if (c == ccDifferent) return !(a && b);
      return false;
    }
    const std::string p = property(name);
    switch (c) {
      case ccEgal: return p == value;
      case ccDifferent: return p != value;
      case ccStartPos: return p.starts_with(value);
      case ccPos: return p.find(value) != std::string::npos;
      default: return compareNumbers(c, numberOrZero(p), numberOrZero(value));
    }
  }

  // The rule and its chain; GroupRule for the first rule only.
  void setRule(const TLWCartoCSSValues& Rule, bool GroupRule) {
    for (const TLWCartoCSSValues* r = &Rule; r != nullptr; r = r->FNext.get()) {
      if (FRecord != nullptr && r->FCondition != ccNo) noteCondition();
      if (r->FCondition == ccNo || condition(*r)) applyNoted(*r, GroupRule);
      GroupRule = false;
    }
  }

  void applyNoted(const TLWCartoCSSValues& R, bool GroupRule);
  // A rule that picks the shape reads a condition: the markers of its sort are styled alone.
  void noteCondition() noexcept;

public:
  void apply(const TLWCartoCSSValues& R, bool GroupRule);

private:

  TLWCartoStyles& FSheet;
  TAlike* FRecord;
  uint8_t FList = 0;
  TLWShape& FShape;
  TLWShapes* FGroup;
  TShapeKind FKind;
  TLWShapeMarker* FMarker;
  TLWShapePOI* FPoi;
  TLWShapeLine* FLine;
  TLWShapePolygone* FPolygon;
  TLWShapeInfoWindow* FInfoWindow;
  std::string_view FGroupName, FKindName;
  std::string FPoiFigure;
  uint8_t FZoom = 0;
  int32_t FIndex = -1;  // the shape's position in its list, when a rule has an index condition
  bool FPropertiesLoaded = false;
  std::string FPropertyText;
  std::vector<std::string_view> FPropertyLines;
};

void TLWCartoStyles::TApplier::noteReads(std::string_view S, const TLWCartoCSSValues& Rule) {
  if (S.starts_with('#')) FRecord->NamesRead = true;
  if (Rule.FisDoublePointRule) FRecord->PropertiesRead = true;
  // A marker without a picture is named by its own property, else by its group's.
  if (FMarker != nullptr && !FSheet.FGraphicDirectory.empty() && FGroup->FUseGraphicDirectory) FRecord->Alone = true;
}

void TLWCartoStyles::TApplier::noteCondition() noexcept { FRecord->Alone = true; }

void TLWCartoStyles::TApplier::applyNoted(const TLWCartoCSSValues& R, bool GroupRule) {
  if (FRecord != nullptr) FRecord->Applied.push_back({&R, FList, GroupRule});
  apply(R, GroupRule);
}

void TLWCartoStyles::TApplier::apply(const TLWCartoCSSValues& R, bool GroupRule) {
  const TLWCartoCSSProperties& p = R.FProperties;
  TLWShape& s = FShape;

  // Every shape.
  if (p.contains(cpVisible)) {
    if (SameText(R.FVisible, "[text]"))
      s.FVisible = !s.getProperty("name").empty() || !s.getProperty("addr_housenumber").empty();
    else
      s.FVisible = SameText(R.FVisible, "true");
  }
  if (p.contains(cpScale)) {
    const double scale = R.FScale.getValueForZoom(FZoom, 1.0, &s);
    // A scale of 0 hides the shape; the shapes' setter only takes sizes above 0.
    if (scale != s.FScale) {
      if (scale > 0) s.setScale(scale);
      else s.FScale = scale;
    }
  }
  if (p.contains(cpAngle)) s.setAngle(R.FAngle);
  if (p.contains(cpColor)) s.FCOlor = R.FCOlor;
  if (p.contains(cpHoverColor)) s.FHoverColor = R.FHoverColor;
  if (p.contains(cpHoverBorderColor)) s.FHoverBorder = R.FHoverBorderColor;
  if (p.contains(cpBorderColor)) s.FBorderColor = R.FBorderColor;
  if (p.contains(cpBorderSize)) s.FBorderSize = R.FBorderSize.getValueForZoom(FZoom, s.FBorderSize, &s);
  if (p.contains(cpXAnchor)) s.FXAnchor = R.FXAnchor;
  if (p.contains(cpYAnchor)) s.FYAnchor = R.FYAnchor;
  if (p.contains(cpOpacity)) s.FOpacity = R.FOpacity;
  if (p.contains(cpDark)) s.FCOlor = GetShadowColorBy(s.FCOlor, R.FDarkLight);
  else if (p.contains(cpLight)) s.FCOlor = GetHighlightColorBy(s.FCOlor, R.FDarkLight);
  if (p.contains(cpRotate)) s.FRotation = R.FRotate;
  if (p.contains(cpZindex)) {
    if (GroupRule) {
      FGroup->FZindex = R.FZindex;
    } else {
      s.FZindex = R.FZindex;
    }
  }
  const bool sized = p.contains(cpWidth) || p.contains(cpHeight);
  if (p.contains(cpWidth)) s.setWidth(R.FWidth.getValueForZoom(FZoom, 10, &s));
  if (p.contains(cpHeight)) s.setHeight(R.FHeight.getValueForZoom(FZoom, 10, &s));

  if (FMarker != nullptr) {
    if (p.contains(cpStyleIcon)) FMarker->setStyleIcon(R.FStyleIcon.getValueForZoom(FZoom, siFlat));
    if (p.contains(cpFov)) FMarker->setFOV(R.FFov.getValueForZoom(FZoom, 0, &s));
    if (p.contains(cpGraphic)) {
      if (SameText(R.FGraphic, "hide")) s.FVisible = false;
      else FMarker->setFilename(R.FGraphic);
    }
    if (TLWTextFont* font = FMarker->TextFont()) {
      if (p.contains(cpFontSize)) font->setSize(R.FFontSize.getValueForZoom(FZoom, 10, &s));
      if (p.contains(cpFontFamily)) font->setFamily(R.FFontFamily);
      if (p.contains(cpFontBold)) font->setBold(R.FFontBold);
      if (p.contains(cpFontItalic)) font->setItalic(R.FFontItalic);
    }
  } else if (FPoi != nullptr) {
    if (p.contains(cpCustomDash)) FPoi->setCustomDash(R.FDashStyle);
    if (p.contains(cpPenStyle)) FPoi->setPenStyle(R.FPenStyle);
    if (p.contains(cpFillOpacity)) FPoi->setFillOpacity(R.FFillOpacity);
    if (p.contains(cpFontFamily)) FPoi->setFontFamily(R.FFontFamily);
    if (p.contains(cpFontSize)) FPoi->setFontSize(R.FFontSize.getValueForZoom(FZoom, 10, &s));
    if (p.contains(cpFontBold)) FPoi->setFontBold(R.FFontBold);
    if (p.contains(cpFontItalic)) FPoi->setFontItalic(R.FFontItalic);
    if (p.contains(cpUnit)) FPoi->setUnit(R.FUnit);
    if (p.contains(cpPoishape)) FPoi->setShape(R.FPoiShape.getValueForZoom(FZoom, poiEllipse));
    if (p.contains(cpUnit) || sized) FPoi->CalculPosition();
  } else if (FInfoWindow != nullptr) {
    if (p.contains(cpFontFamily)) FInfoWindow->setFontFamily(R.FFontFamily);
    if (p.contains(cpFontColor)) FInfoWindow->setFontColor(R.FFontColor);
    if (p.contains(cpBorderSize)) FInfoWindow->setBorderSize(s.FBorderSize);
    if (p.contains(cpFillOpacity)) FInfoWindow->setFillOpacity(R.FFillOpacity);
    if (p.contains(cpFontSize))
      FInfoWindow->setFontSize(R.FFontSize.getValueForZoom(FZoom, FInfoWindow->FontSize(), &s));
  } else if (FLine != nullptr) {
    if (FPolygon != nullptr) {
      if (p.contains(cpFillColor)) FPolygon->setFillColor(R.FFillColor);
      if (p.contains(cpFillOpacity)) FPolygon->setFillOpacity(R.FFillOpacity);
      if (p.contains(cpPolygonStyle)) {
        FPolygon->SetStyle(R.FPolygoneStyle);
#if !LW_VCL
        if (R.FPolygoneStyle == bsGraphic && p.contains(cpGraphic)) FPolygon->setBrushFilename(R.FGraphic);
#endif
      }
      if (p.contains(cpLevel)) {
        double height;
        if (SameText(R.FLevel, "[height]") && IsNumeric(s.getProperty("height"), height))
          FPolygon->setLevel(SafeRound32(height));
        else
          FPolygon->setLevel(SecureStrToInt(R.FLevel, 0));
      }
    }
    if (p.contains(cpCustomDash)) FLine->setCustomDash(R.FDashStyle);
    if (p.contains(cpWeight)) FLine->setWeight(R.FWeight.getValueForZoom(FZoom, 1, &s));
    if (p.contains(cpMeterWeight)) FLine->setMeterWeight(R.FMeterWeight);
    if (p.contains(cpPenStyle)) FLine->setPenStyle(R.FPenStyle);
    if (p.contains(cpLineType)) FLine->setLineType(R.FLineType.getValueForZoom(FZoom, ltStraight));
  }
}

// ---- TLWCartoStyles::SetStyle --------------------------------------------------------------------

namespace {
thread_local const TLWShape* tStyling = nullptr;

uint8_t statesOf(const TLWShape& Shape) {
  return static_cast<uint8_t>((Shape.Selected() ? 1 : 0) | (Shape.Hover() && Shape.getClickable() ? 2 : 0) |
                              (Shape.Pressed() ? 4 : 0) | (Shape.Focused() ? 8 : 0));
}

// The same, Manager the shape's (Focused: the shape its manager brings to the front).
uint8_t statesOf(const TLWShape& Shape, const TLWShapesGroup& Manager) {
  return static_cast<uint8_t>((Shape.Selected() ? 1 : 0) | (Shape.Hover() && Shape.getClickable() ? 2 : 0) |
                              (Shape.Pressed() ? 4 : 0) | (Manager.ShapeBringToFront() == &Shape ? 8 : 0));
}

uint8_t zoomOf(const TLWShape& Shape) { return Shape.World() != nullptr ? Shape.World()->Zoom() : 0; }

}  // namespace

bool TLWCartoStyles::isStyling(const TLWShape* Shape) noexcept { return Shape != nullptr && tStyling == Shape; }

bool TLWCartoStyles::holdsProperties(const TLWShape& Shape, const TLWShapes& Group) {
  return Shape.FPropertyValue != nullptr || (Group.FPropertyValue && !Group.FPropertyValue->properties().empty());
}

namespace {

// A marker of the class itself: its setters are the ones the record's fields follow.
TLWShapeMarker* plainMarker(TLWShape& Shape) noexcept {
  if (typeid(Shape) != typeid(TLWShapeMarker)) return nullptr;
  auto* marker = static_cast<TLWShapeMarker*>(&Shape);
  return marker->HasMarkerCold() ? nullptr : marker;
}

// The declarations whose setters tell the group of a change (each once at most in a copied sort:
// then a field that differs is a setter that told).
const TLWCartoCSSProperties kNotifying{cpWidth, cpHeight, cpScale, cpAngle, cpStyleIcon};
// What a marker's declarations may hold for its sort to be copied: they write the look or the
// field of view's angle, or nothing for a marker without a cold block (the text font's, and those
// of the other kinds of shape). Left out: the picture and the field of view, which load or make
// what the look does not hold.
const TLWCartoCSSProperties kCopied{cpZindex,     cpBorderSize, cpFillColor,    cpColor,        cpBorderColor,
                                   cpHoverColor, cpHoverBorderColor, cpPenStyle,   cpLineType,     cpPolygonStyle,
                                   cpLevel,      cpWeight,     cpOpacity,      cpFillOpacity,  cpVisible,
                                   cpWidth,      cpHeight,     cpUnit,         cpFontFamily,   cpFontSize,
                                   cpFontBold,   cpFontItalic, cpRotate,       cpXAnchor,      cpYAnchor,
                                   cpStyleIcon,  cpScale,      cpAngle,        cpDark,         cpLight,
                                   cpMeterWeight, cpCustomDash, cpFontColor,   cpPoishape};

}  // namespace

TLWCartoStyles::TMarkerFields TLWCartoStyles::fieldsOf(const TLWShapeMarker& Marker) {
  return {Marker.currentLook(), Marker.FFovAngle, Marker.FMinimalSize, !Marker.FFilename.empty()};
}

void TLWCartoStyles::giveFields(TLWShapeMarker& Marker, const TMarkerFields& Fields) {
  TLWShape& m = Marker;
  const TLWSavedLook& look = Fields.Look;
  m.FStyleIcon = static_cast<TLWStyleIcon>(look.StyleIcon);
  m.FScale = look.Scale;
  m.FAngle = look.Angle;
  m.FZindex = look.Zindex;
  m.FCOlor = look.Color;
  m.FVisible = look.Visible;
  m.FW = look.Width;
  m.FH = look.Height;
  m.FXAnchor = look.XAnchor;
  m.FYAnchor = look.YAnchor;
  m.FOpacity = look.Opacity;
  m.FRotation = look.Rotation;
  m.FHoverColor = look.HoverColor;
  m.FBorderSize = look.BorderSize;
  m.FBorderColor = look.BorderColor;
  m.FHoverBorder = look.HoverBorder;
  m.FMinimalSize = Fields.MinimalSize;
  Marker.FFovAngle = Fields.FovAngle;
}

bool TLWCartoStyles::told(const TLWShape& Shape) {
  const TLWShapes* group = Shape.getGroup();
  return group->OnChange || group->owner()->TellsUpdates() || Shape.OnShapeResize;
}

bool TLWCartoStyles::copiesAlike(const TAlike& Record, const TLWShapeMarker& Marker, const TMarkerFields& Before,
                                 const TMarkerFields& After) {
  // The marker recorded stayed without a cold block, no code of the host's heard of its changes,
  // and no rule read a picture, a text or a property through its values.
  if (Marker.HasMarkerCold() || told(Marker) || Before.Look.StyleIcon == siText || After.Look.StyleIcon == siText)
    return false;
  TLWCartoCSSProperties notified;
  for (const TAlike::TApplied& a : Record.Applied) {
    const TLWCartoCSSValues& r = *a.Rule;
    const TLWCartoCSSProperties p = r.FProperties;
    if (!(p - kCopied).empty() || (a.GroupRule && p.contains(cpZindex))) return false;
    if (!(notified * p * kNotifying).empty()) return false;
    notified += p * kNotifying;
    if (p.contains(cpVisible) && SameText(r.FVisible, "[text]")) return false;
    if ((p.contains(cpScale) && r.FScale.ReadsShape()) || (p.contains(cpBorderSize) && r.FBorderSize.ReadsShape()) ||
        (p.contains(cpWidth) && r.FWidth.ReadsShape()) || (p.contains(cpHeight) && r.FHeight.ReadsShape()))
      return false;
  }
  return true;
}

bool TLWCartoStyles::ofAlikeSort(const TLWShape& Item, bool NameKnown, const TLWShapesGroup* Manager) const {
  const TAlike& r = FAlike;
  if (!r.Valid || r.Group != Item.getGroup() || r.Revision != FRevision.load(std::memory_order_relaxed) ||
      r.Generation != FTimeChanged.load(std::memory_order_relaxed))
    return false;
  if (&Item.ClassName() != r.Class && Item.ClassName() != r.ClassName) return false;
  if ((r.NamesRead && !Item.Name().empty()) || (r.PropertiesRead && holdsProperties(Item, *r.Group))) return false;
  return r.Zoom == zoomOf(Item) && r.States == (Manager != nullptr ? statesOf(Item, *Manager) : statesOf(Item)) &&
         r.Directory == r.Group->FUseGraphicDirectory &&
         (NameKnown || r.Group->Name() == r.GroupName);
}

bool TLWCartoStyles::copyAlike(TLWShape& Item) {
  // No rule is read (the record's fields are the caller's, who holds the record): the sheet's
  // lock is not taken. A change of the sheet meanwhile changes its generation, which the marker
  // took before (SetStyle), so that the marker is styled again.
  const TAlike& r = FAlike;
  if (!r.Copy || !ofAlikeSort(Item)) return false;
  TLWShapeMarker* marker = plainMarker(Item);
  if (marker == nullptr || !(fieldsOf(*marker) == r.Before)) return false;
  // The change told once, as the setters told it, when that runs no code of the host's and does
  // not place the marker (its group is marked modified already).
  if (r.Notifies && (!Item.getGroup()->Modified() || told(Item))) return false;
  const int64_t start = CoarseNowUs();
  giveFields(*marker, r.After);
  if (r.Notifies) Item.Update();
  FTimeInStyleUs += CoarseNowUs() - start;
  return true;
}

bool TLWCartoStyles::styleAlike(TLWShape& Item) {
  // Under the sheet's lock, as a run through the sheet: the rules recorded are the sheet's own,
  // which a change of the sheet (checked by its revision below) would free.
  TLockGuard lock(FCritSect);
  const TAlike& r = FAlike;
  if (!ofAlikeSort(Item)) return false;
  const int64_t start = CoarseNowUs();
  TApplier applier(*this, Item, nullptr, true);
  // As the run of each list: a fault ends what is left of that list.
  const auto& applied = r.Applied;
  for (size_t i = 0; i < applied.size();) {
    const uint8_t list = applied[i].List;
    try {
      for (; i < applied.size() && applied[i].List == list; ++i) applier.apply(*applied[i].Rule, applied[i].GroupRule);
    } catch (const std::exception&) {
      while (i < applied.size() && applied[i].List == list) ++i;
    }
  }
  FTimeInStyleUs += CoarseNowUs() - start;
  return true;
}

// ---- A walk's run of markers of one sort -----------------------------------------------------

namespace {
// Holds of the run's saved look taken at a time.
constexpr uint32_t kLookHolds = 1024;
}  // namespace

bool TLWCartoStyles::TAlikeRun::styleStale(TLWShape& Shape, bool Quiet) {
  TLWCartoStyles* const styles = FStyles;
  // getVisible's test: a stale shape (tested by the caller) within the budget of a group not
  // loading nor updating.
  const uint64_t generation = styles->FTimeChanged.load(std::memory_order_relaxed);
  TLWShapes* group = Shape.getGroup();
  TLWShapesGroup* manager = group->owner();
  if (manager->Styles() != styles || group->isLoading() || group->UpdateCount() != 0 || !manager->FDrawVectorTiles ||
      (styles->FTimeInStyleUs.load(std::memory_order_relaxed) + FSpentUs) / 1000 > _MAX_MILLISECOND_FOR_STYLES.load()) {
    Pause();
    return false;
  }
  // SetStyle's copy of the sort (copyAlike), under the record taken for the run.
  if (!FTaken) {
    if (styles->FAlikeInUse.exchange(true, std::memory_order_acquire)) return false;
    FTaken = true;
    FLookChecked = false;
    FNamed = nullptr;
  }
  const TAlike& r = styles->FAlike;
  TLWShapeMarker* marker = r.Copy ? plainMarker(Shape) : nullptr;
  if (marker == nullptr || !styles->ofAlikeSort(Shape, Quiet && group == FNamed, manager) || !(fieldsOf(*marker) == r.Before) ||
      (r.Notifies && (!group->Modified() || told(Shape)))) {
    Pause();
    return false;
  }
  FNamed = group;
  // The clock is read for a batch of markers, not each (two readings a marker were a tenth of
  // the walk): the budget is read with up to a batch's markers not yet counted.
  if (FBatched == 0) FBatchStartUs = CoarseNowUs();
  Shape.keepStyleGeneration(generation);
  giveFields(*marker, r.After);
  if (r.Notifies) FTold = group;
  // What getVisible does after SetStyle. The flags are stored only while they are down: a
  // store each time would take their lines from the forming helper, which reads beside them.
  if (!group->Modified()) group->setModified(true);
  if (!manager->FChanged.load(std::memory_order_relaxed)) manager->FChanged = true;
  if (!manager->FForceBounds.load(std::memory_order_relaxed)) manager->FForceBounds = true;
  if (!Shape.FSelected && !Shape.FHover && !saveLook(*marker, r.After.Look)) marker->SaveState();
  if (++FBatched == kTimedBatch) closeBatch();
  return true;
}

void TLWCartoStyles::TAlikeRun::closeBatch() noexcept {
  if (FBatched == 0) return;
  FBatched = 0;
  FSpentUs += CoarseNowUs() - FBatchStartUs;
}

bool TLWCartoStyles::TAlikeRun::styleStaleBeforeShowing(TLWShape& Shape, bool Quiet) {
  // A marker fitted to its bounds asks whether it lies in the view before it asks getVisible.
  if (typeid(Shape) == typeid(TLWShapeMarker) && static_cast<TLWShapeMarker&>(Shape).FFitBounds) {
    Pause();
    return false;
  }
  return styleStale(Shape, Quiet);
}

bool TLWCartoStyles::TAlikeRun::saveLook(TLWShapeMarker& Marker, const TLWSavedLook& Look) {
  // A marker without a picture and its cold blocks saves its look and that it has no picture.
  TLWShape& shape = Marker;
  if (!Marker.FFilename.empty() || Marker.HasMarkerCold() || shape.FCold.P != nullptr) return false;
  // The record's look is compared once each time the run takes the record (it is recorded
  // again only while the run does not hold it).
  if (FLook == 0 || (!FLookChecked && !(FLookHeld == Look))) {
    if (FLook != 0) TLWSavedLooks::ReleaseMore(std::exchange(FLook, 0), std::exchange(FHolds, 0) + 1);
    FLook = TLWSavedLooks::Hold(Look);
    FLookHeld = Look;
    if (FLook == 0) return false;
  }
  FLookChecked = true;
  if (shape.FSavedLook != FLook) {
    if (shape.FSavedLook != 0) return false;
    if (FHolds == 0) {
      TLWSavedLooks::HoldMore(FLook, kLookHolds);
      FHolds = kLookHolds;
    }
    --FHolds;
    shape.FSavedLook = FLook;
  }
  Marker.FSavedNoGraphic = true;
  return true;
}

void TLWCartoStyles::TAlikeRun::Pause() noexcept {
  if (FStyles == nullptr) return;
  closeBatch();
  FStyles->FTimeInStyleUs += std::exchange(FSpentUs, 0);
  if (std::exchange(FTaken, false)) FStyles->FAlikeInUse.store(false, std::memory_order_release);
}

void TLWCartoStyles::TAlikeRun::release() noexcept {
  Pause();
  if (FLook != 0) TLWSavedLooks::ReleaseMore(std::exchange(FLook, 0), std::exchange(FHolds, 0) + 1);
}

void TLWCartoStyles::TAlikeRun::End() {
  release();
  // As each marker's setters told it (TLWShape::Update: the group's change, a repaint asked).
  if (TLWShapes* group = std::exchange(FTold, nullptr)) group->Update(static_cast<TObject*>(group));
}

void TLWCartoStyles::SetStyle(TLWShape* item) {
  if (item == nullptr) return;
  item->keepStyleGeneration(FTimeChanged);
  // The record is taken by one caller at a time: another thread, or a host's handler that
  // styles a shape from a setter, styles through the whole sheet.
  struct TTaken {
    std::atomic<bool>& InUse;
    const bool Taken;
    explicit TTaken(std::atomic<bool>& Flag) : InUse(Flag), Taken(!Flag.exchange(true, std::memory_order_acquire)) {}
    ~TTaken() {
      if (Taken) InUse.store(false, std::memory_order_release);
    }
  };
  const bool marker = item->Kinds().contains(skMarker);
  const TTaken taken(FAlikeInUse);
  const bool alike = marker && taken.Taken;
  // Given its sort's fields, the marker runs none of its setters (no line is styled meanwhile).
  if (alike && copyAlike(*item)) return;
  struct TStyling {
    const TLWShape* Outer;
    explicit TStyling(const TLWShape* Shape) : Outer(std::exchange(tStyling, Shape)) {}
    ~TStyling() { tStyling = Outer; }
  } styling(item);
  if (alike && styleAlike(*item)) return;
  // The first marker of a sort records what the sheet finds for it, unless the sort is known to
  // be styled marker by marker.
  TAlike& r = FAlike;
  const uint64_t revision = FRevision.load(std::memory_order_relaxed);
  const uint8_t zoom = zoomOf(*item), states = statesOf(*item);
  TLWShapes* group = item->getGroup();
  bool record = false;
  if (alike) {
    const bool sameSort = r.Revision == revision && r.Generation == FTimeChanged && r.Group == group &&
                          r.Zoom == zoom && r.States == states && r.Directory == group->FUseGraphicDirectory &&
                          r.GroupName == group->Name() && item->ClassName() == r.ClassName;
    // A sort already recorded keeps its record when this marker is only one that may not follow
    // it (a name or properties the selectors read).
    record = !(sameSort && (r.Alone || r.Valid));
  }
  if (record) {
    r.Valid = r.Copy = false;
    r.Alone = r.NamesRead = r.PropertiesRead = false;
    r.Applied.clear();
  }
  // The fields of a plain marker recorded, before the rules (see TAlike::Copy).
  TLWShapeMarker* const plain = record ? plainMarker(*item) : nullptr;
  const TMarkerFields before = plain != nullptr ? fieldsOf(*plain) : TMarkerFields{};
  const bool named = !item->Name().empty(), withProperties = holdsProperties(*item, *group);
  TApplier applier(*this, *item, record ? &r : nullptr);
  TLockGuard lock(FCritSect);
  // The budget adds up every shape's span: read on the coarse clock (two readings of the precise
  // one cost as much as styling a plain marker on some virtual machines).
  const int64_t start = CoarseNowUs();
  if (!FZoomRules.empty()) {
    applier.setList(0);
    if (const TLWCartoRuleList* all = ZoomRules("zoom *")) applier.run(*all);
    const std::string key = !FActualZoom.empty() ? FActualZoom
                            : std::string("zoom ").append(std::to_string(item->World() != nullptr ? item->World()->Zoom() : 0));
    applier.setList(1);
    if (const TLWCartoRuleList* zoomList = ZoomRules(key)) applier.run(*zoomList);
  }
  applier.setList(2);
  applier.run(FRules);
  FTimeInStyleUs += CoarseNowUs() - start;
  if (!record) return;
  // Kept for the sort only when nothing of the sheet changed meanwhile (the host's code runs in
  // the setters) and this marker is one the others may follow.
  r.Revision = revision;
  r.Generation = item->FTimeStyleChanged;
  r.Group = group;
  r.GroupName = group->Name();
  r.Class = &item->ClassName();
  r.ClassName = item->ClassName();
  r.Zoom = zoom;
  r.States = states;
  r.Directory = group->FUseGraphicDirectory;
  const bool unchanged = FRevision.load(std::memory_order_relaxed) == revision && FTimeChanged == r.Generation &&
                         item->getGroup() == group && zoomOf(*item) == zoom && statesOf(*item) == states;
  r.Valid = unchanged && !r.Alone && !(r.NamesRead && named) && !(r.PropertiesRead && withProperties);
  if (!r.Valid || plain == nullptr) return;
  r.Before = before;
  r.After = fieldsOf(*plain);
  r.Copy = copiesAlike(r, *plain, r.Before, r.After);
  const TLWSavedLook &b = r.Before.Look, &a = r.After.Look;
  r.Notifies = a.Width != b.Width || a.Height != b.Height || a.Angle != b.Angle || a.StyleIcon != b.StyleIcon ||
               (std::bit_cast<uint64_t>(a.Scale) != std::bit_cast<uint64_t>(b.Scale) && a.Scale > 0);
}

}  // namespace orvane
