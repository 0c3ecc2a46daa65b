// The painter's properties and the rule filters.
#include "rendering/ulwVectorPaint.h"

#include <algorithm>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_readers.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Deepest nesting of compound filters ("all" inside "any" inside ...).
constexpr int kMaxFilterDepth = 32;

// The unique_ptr stays null until a non-blank text arrives, and the getters below take null to
// mean "not set" and answer their default. A blank text is ignored, so it neither creates a
// property nor clears one set earlier; a later text is handed to the same object.
template <typename T>
void setProperty(std::unique_ptr<T>& Property, std::string_view AValue) {
  if (TrimBlanks(AValue).empty()) return;
  if (!Property) Property = std::make_unique<T>();
  Property->setExpression(AValue);
}

// The node is made directly, not through the factory, so it is a plain TBaseExpression whatever
// operator the text starts with, and it is not entered in the factory's cache.
TExpressionNode plainNode(std::string_view AValue) {
  auto node = std::make_shared<TBaseExpression>();
  node->setExpression(AValue);
  node->setLitteral(AValue);
  return node;
}

// Only the two numeric kinds count. A value of kind etString holding "3", an etPoint or an etError
// gives Default.
double numberValue(const TCustomVectorExpressionValue& v, double Default) {
  if (v.EType == etDouble) return v.toDouble;
  if (v.EType == etInteger) return v.toInteger;
  return Default;
}

// Default covers only a property that was never set. One that is set but does not evaluate to
// etColor answers 0, transparent black.
uint32_t colorOf(const std::unique_ptr<TColorVectorExpression>& P, double Zoom, TDecodedFeature* F,
                 uint32_t Default) {
  if (!P) return Default;
  // GetValue is not virtual: the typed classes hide the base one. The stops are read here because
  // P is declared as TColorVectorExpression; through a base pointer the call would reach only the
  // bound node.
  const TCustomVectorExpressionValue v = P->GetValue(Zoom, F);
  return v.EType == etColor ? v.toColor : 0;
}

// The name a "$type" value gives a geometry type.
const char* geometryName(TGeomType T) {
  switch (T) {
    case VMT_POINT: return "Point";
    case VMT_LINESTRING: return "LineString";
    case VMT_POLYGON: return "Polygon";
    default: return "Unknown";
  }
}

// "$type" values select by their length, as the style texts name them: 5 Point, 7 Polygon,
// 10 LineString.
bool typeMatches(TGeomType T, std::string_view Value) {
  switch (Value.size()) {
    case 5: return T == VMT_POINT;
    case 7: return T == VMT_POLYGON;
    case 10: return T == VMT_LINESTRING;
    default: return false;
  }
}

// "case" is left out on purpose of this test, as readArray and Filter treat it separately.
bool isCompound(std::string_view Operator) { return Operator == "all" || Operator == "any" || Operator == "none"; }

}  // namespace

// =============================================================================================
// TCustomVectorPainter

TCustomVectorPainter::~TCustomVectorPainter() = default;

// Each key is looked up on its own in the whole paint text, so the order of the keys in the text
// does not matter. A key with a blank result leaves its property as it was, which lets a second
// text add to the first.
void TCustomVectorPainter::setExpression(std::string_view AExpression) {
  FExpression = std::string(AExpression);
  struct TKey {
    std::string_view Key;
    void (TCustomVectorPainter::*Set)(std::string_view);
  };
  // A new paint key needs one row here and a setter of this signature. Icon size, text field,
  // maximum width, padding, text size, font name and sort key have no row, so this call leaves
  // them alone and their setters must be called directly.
  static constexpr TKey kKeys[] = {
      {"fill-color", &TCustomVectorPainter::setFillColor},
      {"fill-outline-color", &TCustomVectorPainter::setBorderColor},
      {"line-color", &TCustomVectorPainter::setLineColor},
      {"circle-color", &TCustomVectorPainter::setCircleFillColor},
      {"circle-stroke-color", &TCustomVectorPainter::setCircleStrokeColor},
      {"circle-radius", &TCustomVectorPainter::setCircleRadius},
      {"circle-stroke-width", &TCustomVectorPainter::setCircleStrokeWidth},
      {"line-width", &TCustomVectorPainter::setLineWidth},
      {"fill-translate", &TCustomVectorPainter::setFillTranslateXY},
      {"circle-opacity", &TCustomVectorPainter::setCircleOpacity},
      {"circle-stroke-opacity", &TCustomVectorPainter::setCircleStrokeOpacity},
      {"fill-opacity", &TCustomVectorPainter::setFillOpacity},
      {"line-opacity", &TCustomVectorPainter::setLineOpacity},
      {"line-dasharray", &TCustomVectorPainter::setDash},
      {"fill-pattern", &TCustomVectorPainter::setPattern},
      {"text-color", &TCustomVectorPainter::setTextColor},
      {"text-halo-color", &TCustomVectorPainter::setTextHaloColor},
      {"text-translate", &TCustomVectorPainter::setTextTranslateXY},
      {"text-halo-width", &TCustomVectorPainter::setTextHaloWidth},
      {"text-offset", &TCustomVectorPainter::setTextOffset},
      {"icon-translate", &TCustomVectorPainter::setIconTranslateXY},
  };
  for (const TKey& k : kKeys) {
    int32_t end = 0;
    const std::string value = GetJSONParam(AExpression, k.Key, end);
    // The blank test matters for setDash and setPattern, which drop their old value before reading
    // the new one; without it, a text lacking those keys would wipe them.
    if (!TrimBlanks(value).empty()) (this->*k.Set)(value);
  }
}

void TCustomVectorPainter::setIconSize(std::string_view V) { setProperty(FIconSize, V); }
void TCustomVectorPainter::setTextField(std::string_view V) {
  if (!TrimBlanks(V).empty()) FTextField = plainNode(V);
}
void TCustomVectorPainter::setTextMaxWidth(std::string_view V) { setProperty(FTextMaxWidth, V); }
void TCustomVectorPainter::setTextPadding(std::string_view V) { setProperty(FTextPadding, V); }
void TCustomVectorPainter::setTextSize(std::string_view V) { setProperty(FtextSize, V); }
// Quotes are removed before trimming, so blanks just inside them go too: "\" Sans \"" becomes
// "Sans". Unlike the setters built on setProperty, a blank text here clears the name.
void TCustomVectorPainter::setTextFontName(std::string_view V) {
  std::string s(V);
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  FFontName = TrimBlanks(s);
}
void TCustomVectorPainter::setTextSortKey(std::string_view V) {
  if (!TrimBlanks(V).empty()) FTextSortKey = plainNode(V);
}
void TCustomVectorPainter::setFillColor(std::string_view V) { setProperty(FFillColor, V); }
void TCustomVectorPainter::setBorderColor(std::string_view V) { setProperty(FBorderColor, V); }
void TCustomVectorPainter::setLineColor(std::string_view V) { setProperty(FLineColor, V); }
void TCustomVectorPainter::setCircleFillColor(std::string_view V) { setProperty(FCircleFillColor, V); }
void TCustomVectorPainter::setCircleStrokeColor(std::string_view V) { setProperty(FCircleStrokeColor, V); }
void TCustomVectorPainter::setCircleRadius(std::string_view V) { setProperty(FCircleRadius, V); }
void TCustomVectorPainter::setCircleStrokeWidth(std::string_view V) { setProperty(FCircleStrokeWidth, V); }
void TCustomVectorPainter::setLineWidth(std::string_view V) { setProperty(FLineWidth, V); }
void TCustomVectorPainter::setFillTranslateXY(std::string_view V) { setProperty(FFillTranslateXY, V); }
void TCustomVectorPainter::setCircleOpacity(std::string_view V) { setProperty(FCircleOpacity, V); }
void TCustomVectorPainter::setCircleStrokeOpacity(std::string_view V) { setProperty(FCircleStrokeOpacity, V); }
void TCustomVectorPainter::setFillOpacity(std::string_view V) { setProperty(FFillOpacity, V); }
void TCustomVectorPainter::setLineOpacity(std::string_view V) { setProperty(FLineOpacity, V); }
void TCustomVectorPainter::setTextColor(std::string_view V) { setProperty(FTextColor, V); }
void TCustomVectorPainter::setTextHaloColor(std::string_view V) { setProperty(FTextHaloColor, V); }
void TCustomVectorPainter::setTextTranslateXY(std::string_view V) { setProperty(FTextTranslateXY, V); }
void TCustomVectorPainter::setTextHaloWidth(std::string_view V) { setProperty(FtextHaloWidth, V); }
void TCustomVectorPainter::setTextOffset(std::string_view V) { setProperty(FTextOffset, V); }
void TCustomVectorPainter::setIconTranslateXY(std::string_view V) { setProperty(FIconTranslateXY, V); }

// Replaces the whole pattern. Items are rounded to whole lengths and only positive ones are kept:
// "2, 0.4, 3" stores 2 and 3, since 0.4 rounds to 0.
void TCustomVectorPainter::setDash(std::string_view AValue) {
  FDash.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = AValue.find(',', start);
    const std::string_view item = AValue.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    double d = 0;
    // Set again after a failed read, so nothing depends on what IsNumeric leaves in d; the item
    // then counts as 0 and is not stored.
    if (!IsNumeric(TrimBlanks(item), d)) d = 0;
    const int64_t r = SafeRound(d);
    if (r > 0) FDash.push_back(static_cast<float>(r));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

void TCustomVectorPainter::setPattern(std::string_view AValue) {
  FPattern = TrimBlanks(AValue);
  // Dropped first, so that a plain pattern name does not keep the node of an earlier expression.
  // The new node may also be null, when the text builds none.
  FPatternExpression.reset();
  if (TFactoryExpression::isExpression(FPattern)) FPatternExpression = FactoryExpression().getExpression(FPattern);
}

uint32_t TCustomVectorPainter::getFillColor(double Zoom, TDecodedFeature* F) { return colorOf(FFillColor, Zoom, F, 0); }
uint32_t TCustomVectorPainter::getBorderColor(double Zoom, TDecodedFeature* F) { return colorOf(FBorderColor, Zoom, F, 0); }
uint32_t TCustomVectorPainter::getLineColor(double Zoom, TDecodedFeature* F) { return colorOf(FLineColor, Zoom, F, 0); }
// Text without a colour of its own is opaque black, whereas the fill, border and line getters
// answer 0 in that case.
uint32_t TCustomVectorPainter::getTextColor(double Zoom, TDecodedFeature* F) {
  return colorOf(FTextColor, Zoom, F, 0xFF000000);
}

// Answers whole units, so a width of 0.3 becomes 0. A property that is not set and a value that is
// not a number both give 0 as well.
int32_t TCustomVectorPainter::getLineWidth(double Zoom, TDecodedFeature* F) {
  if (!FLineWidth) return 0;
  return SafeRound32(numberValue(FLineWidth->GetValue(Zoom, F), 0));
}

// Both a missing property and a value that is not a number mean fully opaque.
double TCustomVectorPainter::getFillOpacity(double Zoom, TDecodedFeature* F) {
  return FFillOpacity ? numberValue(FFillOpacity->GetValue(Zoom, F), 1) : 1;
}

double TCustomVectorPainter::getLineOpacity(double Zoom, TDecodedFeature* F) {
  return FLineOpacity ? numberValue(FLineOpacity->GetValue(Zoom, F), 1) : 1;
}

void TCustomVectorPainter::Paint(TLWCanvas&, double, TDecodedFeature&) {}
bool TCustomVectorPainter::isInView(TLWCanvas&, double, TDecodedFeature&) { return false; }

// =============================================================================================
// Filters

bool TCustomVectorFilter::Filter(double, TDecodedFeature*) { return false; }

// FExpressionKey is derived from FKey, so the key should be changed only through here; Filter
// looks at the kind to choose between the geometry type and an attribute. Only the exact text
// "$type" selects the geometry.
void TPropertyVectorFilter::setKey(std::string_view AKey) {
  FKey = std::string(AKey);
  FExpressionKey = FKey == "$type" ? ekType : ekKey;
}

// A clause works in one of two ways. With a node, the expression's result is turned into a yes or
// no; otherwise the legacy operator, key and value list are compared with the feature.
bool TPropertyVectorFilter::Filter(double Zoom, TDecodedFeature* F) {
  if (FNode) {
    const TCustomVectorExpressionValue v = ResolveExpressionValue(FNode->GetValue(Zoom, F), Zoom, F);
    switch (v.EType) {
      case etBoolean: return v.toBoolean;
      // Any other text passes, "0" included, while the number 0 fails. Colours, points and errors
      // fall to the default and fail.
      case etString: return !v.toString.empty() && v.toString != "false";
      case etDouble: return v.toDouble != 0;
      case etInteger: return v.toInteger != 0;
      default: return false;
    }
  }
  const std::string& op = FStringExpressionName;
  const TGeomType type = F && F->featuresList() ? F->featuresList()->type : UNKNOWN;
  static const std::string kEmpty;
  // The lambda answers a reference, so the geometry name sits in a thread_local buffer and the
  // empty text in a static. A further call for "$type" writes the same buffer again.
  auto value = [&]() -> const std::string& {
    if (FExpressionKey == ekType) {
      static thread_local std::string name;
      name = geometryName(type);
      return name;
    }
    return F ? F->getKey(FKey) : kEmpty;
  };
  // This has to come before the empty-list test, because a "!has" clause normally carries no
  // values. An attribute with an empty text counts as absent, and so does an ordinary key of a
  // null feature.
  if (op == "!has") return value().empty();
  // A clause whose expression text built no node also arrives here with an empty list, so with an
  // operator such as "==" it matches nothing.
  if (FValueList.empty()) return op == "has" && !value().empty();
  if (op == "in" || op == "!in") {
    const std::string& v = value();
    // Membership is tested with SameText, while "==" below compares attribute texts exactly. For
    // "$type" the geometry name itself is compared here, not the length of the value.
    const bool found = std::any_of(FValueList.begin(), FValueList.end(),
                                   [&](const std::string& s) { return SameText(s, v); });
    return op == "in" ? found : !found;
  }
  if (op == "==" || op == "!=") {
    if (FExpressionKey == ekType) {
      const size_t len = FValueList.front().size();
      // A value of another length names no geometry type, and the clause then fails for "!=" as
      // well as for "==": "!=" with "Line" (4 characters) answers false.
      if (len != 5 && len != 7 && len != 10) return false;
      const bool eq = typeMatches(type, FValueList.front());
      return op == "==" ? eq : !eq;
    }
    const bool eq = value() == FValueList.front();
    return op == "==" ? eq : !eq;
  }
  if (op == "<" || op == "<=" || op == ">" || op == ">=") {
    const bool less = op[0] == '<';
    // An operand that does not read as a number counts as 1 on the left and 0 on the right for "<"
    // and "<=", and as 0 and 1 for ">" and ">=". Two unreadable operands therefore fail all four
    // tests (1 < 0, 1 <= 0, 0 > 1, 0 >= 1); a single one is compared by that number.
    double a = less ? 1 : 0, b = less ? 0 : 1;
    if (!IsNumeric(value(), a)) a = less ? 1 : 0;
    if (!IsNumeric(FValueList.front(), b)) b = less ? 0 : 1;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a >= b;
  }
  if (op == "has") return !value().empty();
  // Reached by an operator not handled above that has at least one value: such a clause lets the
  // feature through. Without values it has already failed.
  return true;
}

// Rebuilds the list from nothing. The parsed items live only for this call, so clauses must keep
// copies of texts or shared nodes and no pointer into them.
void TPropertyVectorFilters::setExpression(std::string_view AExpression) {
  FExpression = std::string(AExpression);
  FList.clear();
  TJsonArgumentList items;
  items.setArgument(AExpression);
  readArray(items, 0);
}

// An array whose operator is "all", "any" or "none" gives one clause per member (a nested
// compound becomes a filter of its own); any other array is one clause.
void TPropertyVectorFilters::readArray(const TJsonArgumentList& Items, int Depth) {
  if (Items.Count() == 0) return;
  // An item 0 that is itself an array has no operator text; the empty operator then sends the
  // array to the factory as an expression.
  const std::string op = Items.Objects(0) ? std::string() : TrimBlanks(Items.Get(0));
  setExpressionName(op);
  if (!isCompound(op) && op != "case") {
    // One clause: in legacy form (operator, key, values) unless an argument is an array.
    bool expressionForm = op.empty();
    for (int i = 1; i < Items.Count(); ++i) expressionForm = expressionForm || Items.Objects(i) != nullptr;
    // For example, ["==", "class", "park"] goes through addFilter as key and value, while ["==",
    // ["get", "class"], "park"] has an array argument and is evaluated through a node.
    if (expressionForm) {
      auto clause = std::make_unique<TPropertyVectorFilter>();
      clause->setExpressionName(op);
      clause->FNode = FactoryExpression().getExpression(Items.Argument());
      FList.push_back(std::move(clause));
    } else {
      std::string text;
      for (int i = 0; i < Items.Count(); ++i) {
        if (i > 0) text += ',';
        text += Items.Get(i);
      }
      addFilter(text);
    }
    return;
  }
  // The list stays empty, so Filter answers false for it.
  if (op == "case") return;
  for (int i = 1; i < Items.Count(); ++i) {
    const auto* member = dynamic_cast<const TJsonArgumentList*>(Items.Objects(i));
    // Members that are not arrays, such as a bare true, and empty arrays add no clause.
    if (!member || member->Count() == 0) continue;
    const std::string mop = member->Objects(0) ? std::string() : TrimBlanks(member->Get(0));
    // A nested compound must join its clauses by its own operator: ["all", A, ["any", B, C]] gives
    // two entries, A and a filter holding B and C, which reads as A and (B or C).
    if (isCompound(mop) && Depth + 1 < kMaxFilterDepth) {
      auto sub = std::make_unique<TPropertyVectorFilters>();
      sub->readArray(*member, Depth + 1);
      FList.push_back(std::move(sub));
    } else {
      // The member is read into a temporary because readArray records the operator it meets;
      // reading it into this object would replace "all", "any" or "none" with the member's "==" or
      // the like. The finished clauses are then moved over.
      TPropertyVectorFilters one;
      one.readArray(*member, Depth + 1);
      for (auto& c : one.FList) FList.push_back(std::move(c));
    }
  }
}

// Splits "operator, key, value, value ..." into one legacy clause, with line breaks serving as
// separators too: "in,class,park,wood" gives operator in, key class and the values park and wood.
void TPropertyVectorFilters::addFilter(std::string_view AValue) {
  std::string text;
  for (size_t i = 0; i < AValue.size(); ++i) {
    // A CR LF pair makes one comma; two would put an empty item between the fields and shift the
    // key or the values.
    if (AValue[i] == '\r' && i + 1 < AValue.size() && AValue[i + 1] == '\n') {
      text += ',';
      ++i;
    } else if (AValue[i] == '\r' || AValue[i] == '\n') {
      text += ',';
    } else {
      text += AValue[i];
    }
  }
  auto clause = std::make_unique<TPropertyVectorFilter>();
  size_t start = 0;
  int index = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    item.erase(std::remove(item.begin(), item.end(), '"'), item.end());
    item = TrimBlanks(item);
    if (index == 0) {
      clause->setExpressionName(item);
    } else if (index == 1) {
      clause->setKey(item);
    } else {
      // Empty items are kept: "==,name," stores one empty value, so the clause compares the
      // attribute with an empty text instead of failing for want of values.
      clause->FValueList.push_back(item);
    }
    ++index;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // A list filled only by addFilter takes the operator of its first clause. Several clauses are
  // combined only when the list's own operator is "all", "any" or "none"; under any other, Filter
  // asks the first clause alone.
  if (FList.empty() && FStringExpressionName.empty()) setExpressionName(clause->StringExpressionName());
  FList.push_back(std::move(clause));
}

bool TPropertyVectorFilters::Filter(double Zoom, TDecodedFeature* F) {
  // Tested before the operators, so even "all" and "none" match nothing when no member gave a
  // clause.
  if (FList.empty()) return false;
  const std::string& op = FStringExpressionName;
  if (op == "case") return false;
  if (op == "any") {
    for (auto& c : FList)
      if (c->Filter(Zoom, F)) return true;
    return false;
  }
  if (op == "none") {
    for (auto& c : FList)
      if (c->Filter(Zoom, F)) return false;
    return true;
  }
  if (op == "all") {
    for (auto& c : FList)
      if (!c->Filter(Zoom, F)) return false;
    return true;
  }
  // The operator here is that of a single clause, such as "==", which the clause carries itself
  // and applies.
  return FList.front()->Filter(Zoom, F);
}

}  // namespace orvane
