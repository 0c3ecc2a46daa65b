// Style expressions: the factory, the node kinds and the typed property values.
#include "rendering/ulwVectorExpressions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>

#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwEncoding.h"
#include "platform/lwSysUtils.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Deepest nesting of node building (a text nests at most 128 brackets; this bounds the rest).
constexpr int kMaxBuildDepth = 160;

// Number of nested evaluate calls active on this thread. Nodes evaluate their arguments through
// evaluate again, so the count follows the recursion, and at kMaxExpressionDepth evaluate returns
// an error value instead of using more stack. Being thread_local, it needs no lock, and one
// painting thread does not use up another's depth.
thread_local int tEvaluationDepth = 0;
// The same kind of count for BuildExpression, which comes back to itself when a node's
// setExpression asks the factory for the nodes of its arguments.
thread_local int tBuildDepth = 0;

// The factories' caches are read (at every evaluation) and filled while tiles paint, on several
// threads at once. A node is built without the lock: building looks up its arguments' nodes.
std::shared_mutex& factoryLock() {
  // Function-local, so it is constructed on first use, even when several threads get here first
  // together. The mutex is not recursive: code that holds it must not call getExpression,
  // BuildExpression or Clear.
  static std::shared_mutex lock;
  return lock;
}

// Counts one level for as long as the guard lives. The destructor takes the level back on an early
// return or an exception too; otherwise the thread's counter would creep up until every later call
// was refused. A copy would take the same level back twice, hence the deleted copies.
struct TDepthGuard {
  int& Depth;
  explicit TDepthGuard(int& D) : Depth(D) { ++Depth; }
  ~TDepthGuard() { --Depth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// The result is Default whenever the text is not a number, whatever the parse left in d. A caller
// cannot tell an unreadable text from one that holds the default itself.
double numberOr(std::string_view s, double Default) {
  double d = Default;
  return IsTrimmedNumeric(s, d) ? d : Default;
}

// The colour of a text, Default when it is not one; never raises.
uint32_t safeStrToColor(std::string_view s, uint32_t Default) {
  try {
    return StrToColor(TrimBlanksView(s), Default, nullptr, false);
  } catch (...) {
    return Default;
  }
}

// The order matters: a "}" must follow the first "{", so "{name}" is a template and "a}b{c" is
// not. This is the condition under which replaceFieldTokens finds at least one token.
bool hasTemplate(std::string_view s) {
  const size_t open = s.find('{');
  return open != std::string_view::npos && s.find('}', open + 1) != std::string_view::npos;
}

// Returns a reference, so the empty text for a null feature has to be a static that outlives the
// call. Without a feature, each token of a template is therefore replaced by nothing.
const std::string& featureKey(TDecodedFeature* F, std::string_view Key) {
  static const std::string kEmpty;
  return F ? F->getKey(Key) : kEmpty;
}

// Every {key} token replaced by the feature's value, in one pass from left to right: a value
// that holds braces is not read again, and a "}" without a "{" before it, or a "{" without a
// "}" after it, stays as text.
std::string replaceFieldTokens(std::string_view s, TDecodedFeature* F) {
  std::string out;
  size_t i = 0;
  for (;;) {
    const size_t open = s.find('{', i);
    // With no "{" left, the search for "}" is skipped: open + 1 would wrap round to 0 and could
    // find a stray "}" at the start of the text.
    const size_t close = open == std::string_view::npos ? open : s.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, open - i));
    // For "{name} ({ref})" with name Main and ref A1, the first pass appends "Main" and moves i to
    // 6, the second appends " (" and "A1", and the remaining ")" is added once no "{" is left:
    // "Main (A1)".
    out.append(featureKey(F, s.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
  // A backslash followed by the letter n becomes a real line break. This runs on the assembled
  // text, so the pair is converted inside feature values as well as in the template.
  std::string res;
  res.reserve(out.size());
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] == '\\' && k + 1 < out.size() && out[k + 1] == 'n') {
      res += "\r\n";
      ++k;
    } else {
      res += out[k];
    }
  }
  return std::string(TrimBlanksView(res));
}

std::string stripQuotes(std::string_view s) {
  s = TrimBlanksView(s);
  // The length test keeps a single quote character from being taken as both the opening and the
  // closing one. One pair is removed, and blanks inside the quotes stay.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

// The text of a value of text, boolean or number kind.
bool valueText(const TCustomVectorExpressionValue& v, std::string& out) {
  // The remaining kinds return false and leave out untouched, so a caller that passes a string
  // already holding something has to clear it, or remember the failure, itself.
  switch (v.EType) {
    case etString: out = v.toString; return true;
    case etBoolean: out = v.toBoolean ? "true" : "false"; return true;
    case etInteger: out = std::to_string(v.toInteger); return true;
    case etDouble: out = DoubleToStr(v.toDouble); return true;
    default: return false;
  }
}

// Booleans have no number here, so true does not turn into 1 when values are mixed or converted;
// TCompareExpression does its own conversion of booleans.
bool valueNumber(const TCustomVectorExpressionValue& v, double& out) {
  switch (v.EType) {
    case etDouble: out = v.toDouble; return true;
    case etInteger: out = v.toInteger; return true;
    case etString: return IsTrimmedNumeric(v.toString, out);
    default: return false;
  }
}

// What a member of "all" / "any" counts as: a boolean as it is, a number when not 0, a text
// when it is not empty and not "false".
bool valueTruth(const TCustomVectorExpressionValue& v) {
  // The kind decides: the number 0 is false, but the text "0" is true because it is neither empty
  // nor "false". Errors fall into the default branch, so a member that failed counts as false.
  switch (v.EType) {
    case etBoolean: return v.toBoolean;
    case etDouble: return v.toDouble != 0;
    case etInteger: return v.toInteger != 0;
    case etString: return !v.toString.empty() && v.toString != "false";
    default: return false;
  }
}

// A literal operand of a comparison: a number, true / false, or a text.
TCustomVectorExpressionValue literalValue(std::string_view s) {
  TCustomVectorExpressionValue v;
  double d = 0;
  // The tests use the trimmed text, but a plain text keeps its blanks: " 5 " becomes the number 5
  // and " true" a boolean, while " abc" stays as it is, leading blank included.
  const std::string_view t = TrimBlanksView(s);
  if (IsTrimmedNumeric(t, d))
    v.setDouble(d);
  else if (t == "true" || t == "false")
    v.setBoolean(t == "true");
  else
    v.setString(std::string(s));
  return v;
}

// A node of the plain kind itself (not an operator node).
bool isPlainNode(const TBaseExpression& Node) { return typeid(Node) == typeid(TBaseExpression); }

TCustomVectorExpressionValue errorValue() {
  TCustomVectorExpressionValue v;
  v.setError();
  return v;
}

// The way into a node's GetValue. A null node and a nesting that is too deep both give an error
// value, so callers can pass on what getExpression returned without testing it. The limit is
// tested before the guard counts, so a refused call leaves the counter alone.
TCustomVectorExpressionValue evaluate(const TExpressionNode& Node, double Zoom, TDecodedFeature* F) {
  if (!Node || tEvaluationDepth >= kMaxExpressionDepth) return errorValue();
  TDepthGuard guard(tEvaluationDepth);
  return Node->GetValue(Zoom, F);
}

struct TOperatorText {
  std::string_view Text;
  TExpressionName Name;
};

// OperatorName looks for an exact match here, so the order of the entries does not matter. An
// entry only gives a text its name; which class evaluates it is chosen in BuildExpression, so a
// new operator needs a case there as well.
constexpr TOperatorText kOperators[] = {
    {"all", eaAll},           {"any", eaAny},
    {"case", eaCase},         {"coalesce", eaCoalesce},
    {"match", eaMatch},       {"within", eaWithin},
    {"concat", eaConCat},     {"interpolate", eaInterpolate},
    {"interpolate-hcl", eaInterpolate_hcl}, {"interpolate-lab", eaInterpolate_lab},
    {"in", eaIn},             {"image", eaImage},
    {"!in", eaNotIn},         {"==", eaEqual},
    {"!", eaNot},             {"!=", eaNotEgal},
    {"<", eaLess},            {"<=", eaLessOrEqual},
    {">", eaGreather},        {">=", eaGreatherOrEqual},
    {"has", eaHas},           {"get", eaGet},
    {"zoom", eaZoom},
};

// Interpolation of two values of one kind at factor t; the lower value when the upper one is
// not of a kind that mixes with it.
TCustomVectorExpressionValue mixValues(const TCustomVectorExpressionValue& Lower,
                                       const TCustomVectorExpressionValue& Upper, double t) {
  // Starting from a copy of Lower makes every pair that cannot be mixed, such as two texts or two
  // booleans, behave as a step. The result keeps Lower's kind: an integer 2 and an upper number 10
  // at factor 0.25 give the integer 4.
  TCustomVectorExpressionValue r = Lower;
  double u = 0;
  switch (Lower.EType) {
    case etColor:
      if (Upper.EType == etColor) r.setColor(InterpolateColor(Lower.toColor, Upper.toColor, t));
      break;
    case etInteger:
      if (valueNumber(Upper, u)) r.setInteger(SafeRound32(Lower.toInteger + (u - Lower.toInteger) * t));
      break;
    case etDouble:
      if (valueNumber(Upper, u)) r.setDouble(Lower.toDouble + (u - Lower.toDouble) * t);
      break;
    case etPoint:
      if (Upper.EType == etPoint)
        r.setPoint(SafeRound32(Lower.toPoint.X + (Upper.toPoint.X - Lower.toPoint.X) * t),
                   SafeRound32(Lower.toPoint.Y + (Upper.toPoint.Y - Lower.toPoint.Y) * t));
      break;
    default:
      break;
  }
  return r;
}

// The value of legacy stops at Zoom: the first below the first stop, the last from the last
// stop on, else the bracketing pair mixed with the base.
TCustomVectorExpressionValue stopsValue(const TZoomValues& Stops, double Zoom, double Base) {
  // Stops must not be empty, which the callers check first. They must also ascend by zoom, because
  // readStopRows keeps them in the order of the text and nothing sorts them.
  if (Stops.size() == 1 || Zoom < Stops.front().Zoom) return Stops.front().Value;
  if (Zoom >= Stops.back().Zoom) return Stops.back().Value;
  // Here at least two stops exist and Zoom lies before the last one. The loop ends at size - 2 at
  // the latest, so i + 1 is a valid index. With stops at 5, 10 and 15 and zoom 12, i becomes 1 and
  // the factor with base 1 is (12 - 10) / 5 = 0.4.
  size_t i = 0;
  while (i + 2 < Stops.size() && Zoom >= Stops[i + 1].Zoom) ++i;
  const double t = ZoomInterpolationFactor(Stops[i].Zoom, Stops[i + 1].Zoom, Zoom, Base);
  return mixValues(Stops[i].Value, Stops[i + 1].Value, t);
}

// Rows [zoom, value] of a "stops" array body; Read makes the value of one row.
template <typename TRead>
void readStopRows(std::string_view StopsBody, TZoomValues& Out, double DefaultZoom, TRead Read) {
  // Rows are appended to Out, so callers clear it before. A row that is not an array or has fewer
  // than two items is dropped, which can leave Out empty even though a "stops" body was found. The
  // Child passed to Read belongs to this local list: Read has to copy what it needs.
  TJsonArgumentList rows;
  rows.setArgument(StopsBody);
  for (int i = 0; i < rows.Count(); ++i) {
    const auto* row = dynamic_cast<const TJsonArgumentList*>(rows.Objects(i));
    if (!row || row->Count() < 2) continue;
    TZoomValue zv;
    // A zoom that is itself an array is not evaluated; like an unreadable number, it takes the
    // default.
    zv.Zoom = row->Objects(0) ? DefaultZoom : numberOr(row->Get(0), DefaultZoom);
    const auto* child = dynamic_cast<const TJsonArgumentList*>(row->Objects(1));
    Read(row->Get(1), child, zv.Value);
    Out.push_back(std::move(zv));
  }
}

std::string stopsBody(std::string_view Text) {
  int32_t end = 0;
  return GetJSONParam(Text, "stops", end);
}

double readBase(std::string_view Text) {
  int32_t end = 0;
  const double b = numberOr(GetJSONParam(Text, "base", end), 1.0);
  // An unreadable, infinite, zero or negative base becomes 1, which ZoomInterpolationFactor treats
  // as linear.
  return std::isfinite(b) && b > 0 ? b : 1.0;
}

}  // namespace

// =============================================================================================
// Free helpers

double ZoomInterpolationFactor(double z0, double z1, double z, double b) noexcept {
  // Two stops at the same zoom would divide by zero; factor 0 selects the lower value. In the
  // general case the result is (b^(z - z0) - 1) / (b^(z1 - z0) - 1): from 10 to 12 at zoom 11 with
  // base 2 this is (2 - 1) / (4 - 1), a third, where linear gives a half.
  if (z1 == z0) return 0;
  if (b == 1 || !(b > 0) || !std::isfinite(b)) return (z - z0) / (z1 - z0);
  const double den = std::pow(b, z1 - z0) - 1;
  // A base very close to 1 can make the denominator 0, and a large base over a wide span can
  // overflow to infinity. Both fall back to the linear factor. A base below 1 needs no special
  // case, as numerator and denominator are then both negative.
  if (den == 0 || !std::isfinite(den)) return (z - z0) / (z1 - z0);
  return (std::pow(b, z - z0) - 1) / den;
}

// Each of the four bytes is mixed by itself, alpha included, so nothing carries from one channel
// into the next and the byte order of the colour does not matter. A byte going from 0 to 128 gives
// 64 at factor 0.5. The clamp keeps a factor outside 0..1 from spilling over a byte.
uint32_t InterpolateColor(uint32_t Lower, uint32_t Upper, double t) noexcept {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = (Lower >> shift) & 0xFF;
    const double b = (Upper >> shift) & 0xFF;
    const int64_t c = std::clamp<int64_t>(SafeRound(a + (b - a) * t), 0, 255);
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

// Evaluates as long as the value is an expression, since a node may return another expression as
// its result. The round limit ends a chain that never settles, and what is still an expression
// then becomes an error, so callers never receive etExpression from here.
TCustomVectorExpressionValue ResolveExpressionValue(TCustomVectorExpressionValue Value, double Zoom,
                                                    TDecodedFeature* DecodedFeature) {
  for (int i = 0; i < kMaxExpressionDepth && Value.EType == etExpression; ++i) {
    // The local pointer keeps the node alive while Value, which held it, is overwritten with the
    // result.
    const TExpressionNode node = Value.Expression;
    Value = evaluate(node, Zoom, DecodedFeature);
  }
  if (Value.EType == etExpression) return errorValue();
  return Value;
}

TFactoryExpression& FactoryExpression() {
  static TFactoryExpression factory;
  return factory;
}

// =============================================================================================
// TBaseExpression

TBaseExpression::TBaseExpression() : FArgument(std::make_unique<TJsonArgumentList>()) {}
TBaseExpression::~TBaseExpression() = default;

void TBaseExpression::readStops(std::string_view AText) {
  const std::string body = stopsBody(AText);
  // Without a "stops" array the values already read stay in place; with one they are replaced.
  // setLitteral depends on this when it offers its text as a second source of stops.
  if (body.empty()) return;
  FZoomValues.clear();
  readStopRows(body, FZoomValues, 1.0, [](const std::string& Item, const TJsonArgumentList* Child,
                                          TCustomVectorExpressionValue& V) {
    FactoryExpression().BuildExpressionValue(Child ? Child->Argument() : Item, V);
  });
}

// Stops come first: when the text has them, the items are not parsed and FName stays as it was.
// Otherwise the first item names the operator, and a nested array in that place means there is
// none. Derived nodes call this before reading their arguments, because the argument accessors
// read the list filled here.
void TBaseExpression::setExpression(std::string_view AExpression) {
  FExpression = std::string(AExpression);
  readStops(AExpression);
  if (!FZoomValues.empty()) return;
  FArgument->setArgument(AExpression);
  FName = FArgument->Count() > 0 && !FArgument->Objects(0)
              ? TFactoryExpression::OperatorName(FArgument->Get(0))
              : eaNone;
}

void TBaseExpression::setLitteral(std::string_view ALitteral) {
  FLitteral = std::string(ALitteral);
  if (FZoomValues.empty()) readStops(ALitteral);
}

// Item 0 of the list is the operator, so argument Index is item Index + 1. For ["get", "name"] the
// list has two items, the count here is 1 and argument 0 is "name". The lower bound covers an
// empty list, which would give -1.
int TBaseExpression::ArgumentCount() const noexcept { return std::max(0, FArgument->Count() - 1); }

bool TBaseExpression::ArgumentIsArray(int Index) const {
  return dynamic_cast<const TJsonArgumentList*>(FArgument->Objects(Index + 1)) != nullptr;
}

// For a nested array this gives the text of its argument list, the form in which getExpression is
// asked for the nested node; for a plain item it equals ArgumentItem.
std::string TBaseExpression::ArgumentText(int Index) const {
  if (const auto* child = dynamic_cast<const TJsonArgumentList*>(FArgument->Objects(Index + 1)))
    return child->Argument();
  return FArgument->Get(Index + 1);
}

// A reference into FArgument, valid until the list is parsed again.
const std::string& TBaseExpression::ArgumentItem(int Index) const { return FArgument->Get(Index + 1); }

// Step function over the text stops: the last stop at or below the zoom (the first one below
// the first stop).
std::string TBaseExpression::stopsText(double Zoom, TDecodedFeature* DecodedFeature) const {
  size_t i = 0;
  while (i + 1 < FZoomValues.size() && Zoom >= FZoomValues[i + 1].Zoom) ++i;
  std::string text;
  // A stop value with no text form, such as a colour or an error, gives an empty text.
  if (!valueText(ResolveExpressionValue(FZoomValues[i].Value, Zoom, DecodedFeature), text)) text.clear();
  return text;
}

// Tries the readings of the text in a fixed order: field template, operator formed by its own
// items, bracketed expression, plain text. Templates come first so that their tokens are filled in
// before brackets in the text can be taken for an expression. Most paths return a text; the
// bracketed expression returns whatever kind its node yields.
TCustomVectorExpressionValue TBaseExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  std::string text = FZoomValues.empty() ? stripQuotes(FExpression) : stopsText(Zoom, DecodedFeature);
  if (hasTemplate(text)) {
    r.setString(replaceFieldTokens(text, DecodedFeature));
    return r;
  }
  // A text whose own items form an operator expression (a text field given as ["get", "name"]).
  if (FZoomValues.empty() && FName != eaNone && FArgument->Count() >= 2) {
    const TExpressionNode node = FactoryExpression().getExpression(FExpression);
    // The factory may hand back this very node or another plain one for the same text. Evaluating
    // that would lead straight back here, so only operator nodes are followed. When their result
    // has no text form, the code below still gets its turn.
    if (node && node.get() != this && !isPlainNode(*node)) {
      std::string s;
      if (valueText(ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature), s)) {
        r.setString(std::move(s));
        return r;
      }
    }
  }
  if (text.find('[') != std::string::npos) {
    const TExpressionNode node = FactoryExpression().getExpression(std::string_view(text).substr(0, text.size() - 1));
    if (node && node.get() != this && node->Name() != eaNone) return evaluate(node, Zoom, DecodedFeature);
  }
  r.setString(std::move(text));
  return r;
}

// =============================================================================================
// Operator nodes

TCustomVectorExpressionValue TZoomExpression::GetValue(double Zoom, TDecodedFeature*) {
  TCustomVectorExpressionValue r;
  r.setDouble(Zoom);
  return r;
}

// A property comes back as text even when it looks like a number. To compare it with a numeric
// literal it has to pass through a number expression first, because TCompareExpression does not
// compare a text with a number.
TCustomVectorExpressionValue TGetExpression::GetValue(double, TDecodedFeature* DecodedFeature) {
  if (ArgumentCount() != 1 || ArgumentIsArray(0)) return errorValue();
  TCustomVectorExpressionValue r;
  r.setString(featureKey(DecodedFeature, ArgumentItem(0)));
  return r;
}

// An argument that cannot be read as a boolean gives an error, not the negation of false. Inside
// "all" or "any" that error counts as false.
TCustomVectorExpressionValue TNotExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  bool b = false;
  if (ArgumentCount() != 1 || !FactoryExpression().toBoolean(Zoom, DecodedFeature, ArgumentText(0), b))
    return errorValue();
  TCustomVectorExpressionValue r;
  r.setBoolean(!b);
  return r;
}

TCustomVectorExpressionValue TInExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  const int n = ArgumentCount();
  if (n < 2) return errorValue();
  // A nested needle is evaluated to its text; it also matches a nested argument.
  const bool nestedNeedle = ArgumentIsArray(0);
  std::string needle = ArgumentItem(0);
  // Records whether the nested needle produced a text. If it did not, needle still holds the raw
  // item, which must not be compared with the plain arguments. For ["in", ["get", "class"],
  // "park", "wood"] and class "wood", the needle becomes "wood" and the loop stops at i = 2.
  bool evaluated = false;
  if (nestedNeedle) evaluated = FactoryExpression().to_String(Zoom, DecodedFeature, ArgumentText(0), needle);
  bool found = false;
  for (int i = 1; i < n && !found; ++i) {
    if (ArgumentIsArray(i))
      found = nestedNeedle;
    else
      found = (evaluated || !nestedNeedle) && ArgumentItem(i) == needle;
  }
  TCustomVectorExpressionValue r;
  r.setBoolean(found);
  return r;
}

void TListExpression::setExpression(std::string_view AExpression) {
  TBaseExpression::setExpression(AExpression);
  FExpressions.clear();
  // Entry i is the text of argument i, and derived nodes use both with the same index. Texts are
  // kept instead of nodes: each evaluation looks its nodes up in the factory, which builds them
  // again after a Clear.
  for (int i = 0; i < ArgumentCount(); ++i) FExpressions.push_back(ArgumentText(i));
}

// Stops at the first member that is false, cannot be built or fails. With no members the result is
// true.
TCustomVectorExpressionValue TAllExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setBoolean(true);
  for (const std::string& text : FExpressions) {
    const TExpressionNode node = FactoryExpression().getExpression(text);
    if (!node || !valueTruth(ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature))) {
      r.setBoolean(false);
      break;
    }
  }
  return r;
}

// Stops at the first true member; one that cannot be built is passed over. With no members the
// result is false.
TCustomVectorExpressionValue TAnyExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setBoolean(false);
  for (const std::string& text : FExpressions) {
    const TExpressionNode node = FactoryExpression().getExpression(text);
    if (node && valueTruth(ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature))) {
      r.setBoolean(true);
      break;
    }
  }
  return r;
}

TCustomVectorExpressionValue TCoalesceExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  for (int i = 0; i < ArgumentCount(); ++i) {
    const std::string& text = FExpressions[static_cast<size_t>(i)];
    if (ArgumentIsArray(i)) {
      const TExpressionNode node = FactoryExpression().getExpression(text);
      if (!node) continue;
      r = ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature);
    } else {
      // A literal argument (the usual last fallback) is its own value.
      FactoryExpression().BuildExpressionValue(text, r);
      r = ResolveExpressionValue(std::move(r), Zoom, DecodedFeature);
    }
    // An error or an empty text moves on to the next argument; anything else ends the search,
    // including the number 0 and false. With "name:fr" empty and "name" holding "Lyon", the second
    // of two "get" arguments is taken. When no argument qualifies, the last value tried is
    // returned.
    if ((r.EType != etString && r.EType != etError) || (r.EType == etString && !r.toString.empty())) break;
  }
  return r;
}

TCustomVectorExpressionValue TConCatExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  std::string out;
  for (int i = 0; i < ArgumentCount(); ++i) {
    const std::string& text = FExpressions[static_cast<size_t>(i)];
    if (!ArgumentIsArray(i)) {  // a literal text is added as it is
      out += text;
      continue;
    }
    const TExpressionNode node = FactoryExpression().getExpression(text);
    // A nested argument without an operator node, or one that ends in an error, ends the joining,
    // and the text gathered so far is the result. A colour or a point, which has no text form, is
    // skipped and joining goes on. The node itself never returns an error.
    if (!node || isPlainNode(*node)) break;
    const TCustomVectorExpressionValue v =
        ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature);
    if (v.EType == etError) break;
    std::string s;
    if (valueText(v, s)) out += s;
  }
  TCustomVectorExpressionValue r;
  r.setString(std::move(out));
  return r;
}

// The first argument that reads as a boolean wins, so later ones act as fallbacks; false when none
// does.
TCustomVectorExpressionValue TBooleanExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setBoolean(false);
  for (const std::string& text : FExpressions) {
    bool b = false;
    if (FactoryExpression().toBoolean(Zoom, DecodedFeature, text, b)) {
      r.setBoolean(b);
      break;
    }
  }
  return r;
}

// Works through its arguments as fallbacks: with ["get", "h"] and 3 as arguments, h = "12" gives
// 12 and h = "high" gives 3. When none is a number the result is 0.
TCustomVectorExpressionValue TNumberExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setDouble(0);
  for (const std::string& text : FExpressions) {
    double d = 0;
    if (FactoryExpression().toNumber(Zoom, DecodedFeature, text, d)) {
      r.setDouble(d);
      break;
    }
  }
  return r;
}

TCustomVectorExpressionValue TCompareExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setBoolean(false);
  // Any other number of arguments gives false for all six operators, "!=" included.
  if (ArgumentCount() != 2) return r;
  TCustomVectorExpressionValue v[2];
  for (int i = 0; i < 2; ++i) {
    if (ArgumentIsArray(i))
      v[i] = ResolveExpressionValue(evaluate(FactoryExpression().getExpression(FExpressions[static_cast<size_t>(i)]),
                                             Zoom, DecodedFeature),
                                    Zoom, DecodedFeature);
    else
      v[i] = literalValue(FExpressions[static_cast<size_t>(i)]);
  }
  // Only values of the same kind compare: numbers as numbers, booleans as 1 and 0, two texts as
  // numbers when both hold one and as texts otherwise. Values of different kinds (a number and a
  // text holding a number among them) are unequal and unordered.
  int cmp = 0;
  bool comparable = v[0].EType == v[1].EType;
  double a = 0, b = 0;
  if (!comparable) {
  } else if (v[0].EType == etBoolean) {
    cmp = int(v[0].toBoolean) - int(v[1].toBoolean);
  } else if ((v[0].EType == etInteger || v[0].EType == etDouble || v[0].EType == etString) &&
             valueNumber(v[0], a) && valueNumber(v[1], b)) {
    // Reading two texts as numbers matters for feature values, which arrive as text: "10" and "9"
    // compare as 10 > 9, while in text order "10" would come first.
    cmp = a < b ? -1 : (a > b ? 1 : 0);
    // NaN is neither smaller nor larger than anything, so cmp would stay 0 and look like equality.
    if (std::isnan(a) || std::isnan(b)) comparable = false;
  } else if (v[0].EType == etString) {
    cmp = v[0].toString.compare(v[1].toString);
    cmp = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
  } else {
    comparable = false;
  }
  const TExpressionName op = Name();
  if (!comparable) {
    // Values that cannot be compared satisfy "!=" alone; "<=" and ">=" are false as well.
    r.setBoolean(op == eaNotEgal);
    return r;
  }
  switch (op) {
    case eaEqual: r.setBoolean(cmp == 0); break;
    case eaNotEgal: r.setBoolean(cmp != 0); break;
    case eaLess: r.setBoolean(cmp < 0); break;
    case eaLessOrEqual: r.setBoolean(cmp <= 0); break;
    case eaGreather: r.setBoolean(cmp > 0); break;
    case eaGreatherOrEqual: r.setBoolean(cmp >= 0); break;
    default: break;
  }
  return r;
}

void TMatchExpression::setExpression(std::string_view AExpression) {
  TBaseExpression::setExpression(AExpression);
  const int n = ArgumentCount();
  FValid = n >= 2;
  if (!FValid) return;
  if (ArgumentIsArray(0))
    FInput = FactoryExpression().getExpression(ArgumentText(0));
  else
    FInputValue = ArgumentItem(0);
  // Argument 0 is the input and the last one the fallback; those between are kept in order.
  // ["match", ["get", "class"], "park", "green", "grey"] has n = 4, so FLabels holds "park" and
  // "green" and the fallback is "grey". With n = 2 there are no labels and the fallback always
  // applies.
  for (int i = 1; i < n - 1; ++i) FLabels.push_back(ArgumentText(i));
  FactoryExpression().BuildExpressionValue(ArgumentText(n - 1), FFAllBack);
}

TCustomVectorExpressionValue TMatchExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  if (!FValid) return errorValue();
  std::string input = FInputValue;
  if (ArgumentIsArray(0)) {
    input.clear();
    if (!valueText(ResolveExpressionValue(evaluate(FInput, Zoom, DecodedFeature), Zoom, DecodedFeature), input))
      input.clear();
  }
  // Entries are labels and outputs alike; a label list (a nested array) matches any of its
  // texts. The entry after the first hit is the result.
  for (size_t i = 0; i + 1 < FLabels.size(); ++i) {
    const int arg = static_cast<int>(i) + 1;
    bool hit = false;
    if (ArgumentIsArray(arg)) {
      // FLabels[i] is argument i + 1, which is item i + 2 of the list because the operator comes
      // first. The cast needs no null test: ArgumentIsArray has just made the same cast on the
      // same item.
      const auto* list = dynamic_cast<const TJsonArgumentList*>(FArgument->Objects(arg + 1));
      for (int k = 0; k < list->Count() && !hit; ++k) hit = !list->Objects(k) && SameText(list->Get(k), input);
    } else {
      hit = SameText(FLabels[i], input);
    }
    if (hit) {
      TCustomVectorExpressionValue r;
      // The output is built only on a hit and is returned unevaluated: it may be an expression, as
      // may the fallback, and the caller resolves it.
      FactoryExpression().BuildExpressionValue(FLabels[i + 1], r);
      return r;
    }
  }
  return FFAllBack;
}

void TResolvedImageExpression::setExpression(std::string_view AExpression) {
  TBaseExpression::setExpression(AExpression);
  FValid = ArgumentCount() >= 1;
  if (!FValid) return;
  const std::string& item = ArgumentItem(0);
  if (ArgumentIsArray(0)) {
    FInput = FactoryExpression().getExpression(ArgumentText(0));
  } else if (!item.empty() && item.front() == '[') {
    // The item is an array kept as text, so the part between its brackets is what gets built:
    // "[abc]" has its closing bracket at 4 and gives the three characters "abc". Without a closing
    // bracket everything after the first character is used.
    const size_t close = item.rfind(']');
    FInput = FactoryExpression().getExpression(
        std::string_view(item).substr(1, close == std::string::npos || close == 0 ? item.size() - 1 : close - 1));
  } else {
    FInputValue = item;
  }
}

TCustomVectorExpressionValue TResolvedImageExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  if (!FValid) return errorValue();
  if (!FInput) {
    // The argument had the form of an expression but no node could be built for it. That is an
    // error; FInputValue was not set in this case.
    if (ArgumentIsArray(0) || (!ArgumentItem(0).empty() && ArgumentItem(0).front() == '[')) return errorValue();
    r.setString(FInputValue);
    return r;
  }
  TCustomVectorExpressionValue v = evaluate(FInput, Zoom, DecodedFeature);
  if (v.EType == etExpression) v = evaluate(v.Expression, Zoom, DecodedFeature);
  // Only a text can name an image, so a number, a boolean or a colour ends in the error below.
  if (v.EType == etString) {
    r.setString(v.toString);
    return r;
  }
  return errorValue();
}

void TInterpolateExpression::setExpression(std::string_view AExpression) {
  TBaseExpression::setExpression(AExpression);
  // FZoomValues is used here for the pairs of input and output, so whatever the base class read
  // into it has to go first. The early returns below leave it empty, and GetValue reports that as
  // an error.
  FZoomValues.clear();
  if (FArgument->Count() < 6) return;
  // ["exponential", base] gives the base; "linear" and the other kinds mix linearly.
  if (const auto* kind = dynamic_cast<const TJsonArgumentList*>(FArgument->Objects(1))) {
    if (kind->Count() >= 2 && kind->Get(0) == "exponential") {
      const double b = numberOr(kind->Get(1), 1.0);
      FBase = std::isfinite(b) && b > 0 ? b : 1.0;
    }
  }
  double constant = 0;
  if (ArgumentIsArray(1))
    FInput = FactoryExpression().getExpression(ArgumentText(1));
  else if (IsTrimmedNumeric(ArgumentItem(1), constant))
    FInputValue = std::string(TrimBlanksView(ArgumentItem(1)));
  else
    return;
  // Arguments 0 and 1 are the kind and the input, then stop and output alternate. In
  // ["interpolate", ["linear"], ["zoom"], 5, 1, 10, 3] the loop reads 5 with 1 at i = 2 and 10
  // with 3 at i = 4. A last stop without an output is left out.
  for (int i = 2; i + 1 < ArgumentCount(); i += 2) {
    TZoomValue zv;
    zv.Zoom = ArgumentIsArray(i) ? 1.0 : numberOr(ArgumentItem(i), 1.0);
    FactoryExpression().BuildExpressionValue(ArgumentText(i + 1), zv.Value);
    FZoomValues.push_back(std::move(zv));
  }
}

TCustomVectorExpressionValue TInterpolateExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  if (FZoomValues.empty()) return errorValue();
  double input = 0;
  if (FInput) {
    // An input that gives no number counts as 0, so interpolation goes on from there instead of
    // failing.
    if (!valueNumber(ResolveExpressionValue(evaluate(FInput, Zoom, DecodedFeature), Zoom, DecodedFeature), input))
      input = 0;
  } else {
    input = numberOr(FInputValue, 0);
  }
  TCustomVectorExpressionValue r;
  if (FZoomValues.size() == 1 || input <= FZoomValues.front().Zoom) {
    r = FZoomValues.front().Value;
  } else if (input >= FZoomValues.back().Zoom) {
    r = FZoomValues.back().Value;
  } else {
    size_t i = 0;
    while (i + 2 < FZoomValues.size() && input >= FZoomValues[i + 1].Zoom) ++i;
    // Both ends are resolved before mixing, because mixValues cannot mix expressions and would
    // return the lower one unchanged. With outputs 1 at 5 and 3 at 10, a linear input of 7.5 has
    // factor 0.5 and gives 2.
    const TCustomVectorExpressionValue lower = ResolveExpressionValue(FZoomValues[i].Value, Zoom, DecodedFeature);
    const TCustomVectorExpressionValue upper = ResolveExpressionValue(FZoomValues[i + 1].Value, Zoom, DecodedFeature);
    const double t = ZoomInterpolationFactor(FZoomValues[i].Zoom, FZoomValues[i + 1].Zoom, input, FBase);
    r = mixValues(lower, upper, t);
  }
  r = ResolveExpressionValue(std::move(r), Zoom, DecodedFeature);
  // The ends of the range are returned unmixed and may hold any kind, so the check is made here
  // for all paths: a text, boolean or point output becomes an error.
  if (r.EType != etColor && r.EType != etInteger && r.EType != etDouble) return errorValue();
  return r;
}

// =============================================================================================
// TFactoryExpression

TExpressionName TFactoryExpression::OperatorName(std::string_view AOperator) {
  for (const auto& op : kOperators)
    if (op.Text == AOperator) return op.Name;
  // Reached only when the table has no exact match. Searching inside the text lets "to-boolean"
  // and "to-number" share the nodes of "boolean" and "number".
  if (AOperator.find("boolean") != std::string_view::npos) return eaBoolean;
  if (AOperator.find("number") != std::string_view::npos) return eaNumber;
  return eaNone;
}

TExpressionName TFactoryExpression::ExpressionName(std::string_view AValue) {
  if (AValue.empty()) return eaNone;
  TJsonArgumentList items;
  items.setArgument(AValue);
  if (items.Count() == 0 || items.Objects(0)) return eaNone;
  return OperatorName(items.Get(0));
}

bool TFactoryExpression::isExpression(std::string_view AValue) {
  // A quick test on characters, without parsing: a text with no brace, quote or square bracket is
  // a literal, and the conversions below then skip the factory.
  return AValue.find_first_of("{\"[") != std::string_view::npos;
}

bool TFactoryExpression::isExpression(const TJsonArgumentList& AArg) {
  const std::string text = AArg.Argument();
  if (!text.empty() && text.front() == ',') return false;
  for (int i = 0; i < AArg.Count(); ++i)
    if (isExpression(AArg.Get(i))) return true;
  return false;
}

TExpressionNode TFactoryExpression::getExpression(std::string_view LitteralExpression) {
  {
    // The lock ends with this block, before BuildExpression takes the same mutex exclusively. A
    // shared_mutex cannot be upgraded, so holding it any longer would deadlock. The caller gets a
    // shared_ptr of its own, which keeps the node usable even if Clear runs meanwhile.
    const std::shared_lock lock(factoryLock());
    if (const auto it = FExpressions.find(LitteralExpression); it != FExpressions.end()) return it->second;
  }
  return BuildExpression(LitteralExpression);
}

TExpressionNode TFactoryExpression::BuildExpression(std::string_view LitteralExpression) {
  // Null means nested too deeply, without items, or plain text with no sign of an expression. Null
  // results are not cached, so such a text is parsed again at each request.
  if (tBuildDepth >= kMaxBuildDepth) return nullptr;
  TDepthGuard guard(tBuildDepth);
  TJsonArgumentList items;
  items.setArgument(LitteralExpression);
  if (items.Count() == 0) return nullptr;
  const TExpressionName name = items.Objects(0) ? eaNone : OperatorName(items.Get(0));
  TExpressionNode node;
  switch (name) {
    case eaAll: node = std::make_shared<TAllExpression>(); break;
    case eaAny: node = std::make_shared<TAnyExpression>(); break;
    case eaCoalesce: node = std::make_shared<TCoalesceExpression>(); break;
    case eaMatch: node = std::make_shared<TMatchExpression>(); break;
    case eaConCat: node = std::make_shared<TConCatExpression>(); break;
    case eaInterpolate: node = std::make_shared<TInterpolateExpression>(); break;
    case eaIn: node = std::make_shared<TInExpression>(); break;
    case eaImage: node = std::make_shared<TResolvedImageExpression>(); break;
    case eaEqual:
    case eaNotEgal:
    case eaLess:
    case eaLessOrEqual:
    case eaGreather:
    case eaGreatherOrEqual: node = std::make_shared<TCompareExpression>(); break;
    case eaNot: node = std::make_shared<TNotExpression>(); break;
    case eaHas: node = std::make_shared<THasExpression>(); break;
    case eaGet: node = std::make_shared<TGetExpression>(); break;
    case eaZoom: node = std::make_shared<TZoomExpression>(); break;
    case eaBoolean: node = std::make_shared<TBooleanExpression>(); break;
    case eaNumber: node = std::make_shared<TNumberExpression>(); break;
    default:
      if (!isExpression(items)) return nullptr;
      node = std::make_shared<TBaseExpression>();
      break;
  }
  // The node is filled completely before it enters the cache, where other threads can find it at
  // once. From then on it is shared, so a GetValue must not change members of its node.
  node->setExpression(items.Argument());
  node->setLitteral(LitteralExpression);
  // A node another thread built for the same text meanwhile is the one kept.
  const std::unique_lock lock(factoryLock());
  // If the text is already present, try_emplace keeps the stored node and this one is dropped, so
  // all callers share one node for each text.
  return FExpressions.try_emplace(std::string(LitteralExpression), std::move(node)).first->second;
}

void TFactoryExpression::BuildExpressionValue(std::string_view LitteralExpression,
                                              TCustomVectorExpressionValue& FOutput) {
  // Callers may pass a value they have used before, as TCoalesceExpression does, so the old kind
  // is cleared first. The readings are then tried in order: number, colour, expression, and text
  // when nothing else fits.
  FOutput = TCustomVectorExpressionValue();
  if (LitteralExpression.empty()) return;
  const std::string_view t = TrimBlanksView(LitteralExpression);
  double d = 0;
  uint32_t c = 0;
  if (IsTrimmedNumeric(t, d)) {
    FOutput.setDouble(d);
  } else if (!t.empty() && TryStrToColor(t, 0, nullptr, c, false)) {
    FOutput.setColor(c);
  } else if (TExpressionNode node = getExpression(LitteralExpression)) {
    // The expression is stored, not evaluated, because its result depends on the zoom and the
    // feature; ResolveExpressionValue does that when the value is needed.
    FOutput.EType = etExpression;
    FOutput.toString = std::string(LitteralExpression);
    FOutput.Expression = std::move(node);
  } else {
    FOutput.setString(std::string(LitteralExpression));
  }
}

bool TFactoryExpression::toBoolean(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue,
                                   bool& AResult) {
  if (!isExpression(AValue)) {
    // Only the exact words count, with no trimming and no numbers. AResult is written on success
    // alone, so a caller's default survives a failure.
    if (AValue != "true" && AValue != "false") return false;
    AResult = AValue == "true";
    return true;
  }
  const TExpressionNode node = getExpression(AValue);
  if (!node) return false;
  const TCustomVectorExpressionValue v = ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature);
  if (v.EType == etBoolean) {
    AResult = v.toBoolean;
    return true;
  }
  // Properties read with "get" are texts, so the two words are accepted from an evaluated
  // expression too.
  if (v.EType == etString && (v.toString == "true" || v.toString == "false")) {
    AResult = v.toString == "true";
    return true;
  }
  return false;
}

bool TFactoryExpression::toNumber(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue,
                                  double& AResult) {
  if (!isExpression(AValue)) return IsTrimmedNumeric(AValue, AResult);
  const TExpressionNode node = getExpression(AValue);
  if (!node) return false;
  const TCustomVectorExpressionValue v = ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature);
  return valueNumber(v, AResult);
}

bool TFactoryExpression::to_String(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue,
                                   std::string& AResult) {
  // A text that is not an expression always succeeds as itself. After a failure further down
  // AResult keeps its old content, which TInExpression tracks with its own flag.
  if (!isExpression(AValue)) {
    AResult = std::string(AValue);
    return true;
  }
  const TExpressionNode node = getExpression(AValue);
  if (!node) return false;
  return valueText(ResolveExpressionValue(evaluate(node, Zoom, DecodedFeature), Zoom, DecodedFeature), AResult);
}

void TFactoryExpression::Clear() noexcept {
  const std::unique_lock lock(factoryLock());
  // Nodes still held by a property value or as the input of another node live on; only the cache
  // lets go of them.
  FExpressions.clear();
}

// =============================================================================================
// Typed property values

void TCustomVectorExpression::setExpression(std::string_view AExpression) {
  FExpression = std::string(TrimBlanksView(AExpression));
  setGet(FExpression);
}

TCustomVectorExpressionValue TCustomVectorExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  return evaluate(FBaseExpression, Zoom, DecodedFeature);
}

std::string TCustomVectorExpression::getValueString(std::string_view AExpression) {
  TJsonArgumentList items;
  items.setArgument(AExpression);
  if (items.Count() == 0) return {};
  // A single item is returned as text and no node is built. Only two or more items set the
  // operator name and FBaseExpression, and the result is then the name in brackets: a text with
  // the items "get" and "name" gives "[get]". The other branches leave FBaseExpression as it was,
  // so the typed values reset it before coming here.
  if (items.Count() == 1) return items.Get(0);
  FStringExpressionName = items.Objects(0) ? std::string() : items.Get(0);
  FValueExpressionName = TFactoryExpression::OperatorName(FStringExpressionName);
  FBaseExpression = FactoryExpression().getExpression(AExpression);
  return "[" + FStringExpressionName + "]";
}

void TCustomVectorExpression::setExpressionName(std::string_view AName) {
  FStringExpressionName = std::string(AName);
  FValueExpressionName = TFactoryExpression::OperatorName(AName);
}

bool TCustomVectorExpression::setGet(std::string_view AExpression) { return !getValueString(AExpression).empty(); }

namespace {
int itemCount(std::string_view Text) {
  TJsonArgumentList items;
  items.setArgument(Text);
  return items.Count();
}
}  // namespace

void TColorVectorExpression::setExpression(std::string_view AExpression) {
  FExpression = std::string(TrimBlanksView(AExpression));
  FZoomValues.clear();
  FBaseExpression.reset();
  FBase = 1.0;
  if (FExpression.empty()) return;
  uint32_t c = 0;
  if (TryStrToColor(FExpression, 0, nullptr, c, false)) {
    // A constant is stored as one stop, since stopsValue returns a single stop at every zoom.
    FZoomValues.push_back({});
    FZoomValues.back().Value.setColor(c);
    return;
  }
  if (const std::string body = stopsBody(FExpression); !body.empty()) {
    FBase = readBase(FExpression);
    readStopRows(body, FZoomValues, 1.0, [](const std::string& Item, const TJsonArgumentList*,
                                            TCustomVectorExpressionValue& V) {
      // An unreadable colour becomes 0 but the stop is kept, so its neighbours are still mixed
      // over the same zoom ranges.
      V.setColor(safeStrToColor(Item, 0));
    });
    return;
  }
  if (itemCount(FExpression) > 1) setGet(FExpression);
}

TCustomVectorExpressionValue TColorVectorExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  if (FBaseExpression) {
    TCustomVectorExpressionValue v =
        ResolveExpressionValue(evaluate(FBaseExpression, Zoom, DecodedFeature), Zoom, DecodedFeature);
    uint32_t c = 0;
    // A feature or a match may deliver the colour as text, which is converted here. A text that is
    // not a colour is returned as text, so callers have to check the kind.
    if (v.EType == etString && !v.toString.empty() && TryStrToColor(v.toString, 0, nullptr, c, false)) v.setColor(c);
    return v;
  }
  if (FZoomValues.empty()) return {};
  return stopsValue(FZoomValues, Zoom, FBase);
}

namespace {

// Stops and point texts shared by the real and integer values. Integer stop values are rounded
// and at least 1.
void readNumericExpression(TCustomVectorExpression& Self, const std::string& Text, TZoomValues& Stops,
                           double& Base, bool Integer) {
  Stops.clear();
  if (Text.empty()) return;
  if (const std::string body = stopsBody(Text); !body.empty()) {
    Base = readBase(Text);
    readStopRows(body, Stops, 1.0, [Integer](const std::string& Item, const TJsonArgumentList* Child,
                                             TCustomVectorExpressionValue& V) {
      // A nested array of two items is a point; an unreadable coordinate counts as 0.
      if (Child && Child->Count() == 2) {
        V.setPoint(SafeRound32(numberOr(Child->Get(0), 0)), SafeRound32(numberOr(Child->Get(1), 0)));
      } else if (Integer) {
        V.setInteger(std::max<int32_t>(1, SafeRound32(numberOr(Item, 1))));
      } else {
        V.setDouble(numberOr(Item, 1));
      }
    });
    return;
  }
  // A point text has exactly one comma with a number on each side: "3,-2" is a point, while
  // "1,2,3" goes on to the expression test below.
  const size_t comma = Text.find(',');
  double x = 0, y = 0;
  if (comma != std::string::npos && Text.find(',', comma + 1) == std::string::npos &&
      IsTrimmedNumeric(std::string_view(Text).substr(0, comma), x) && IsTrimmedNumeric(std::string_view(Text).substr(comma + 1), y)) {
    Stops.push_back({});
    Stops.back().Value.setPoint(SafeRound32(x), SafeRound32(y));
    return;
  }
  if (itemCount(Text) > 1) Self.setGet(Text);
}

}  // namespace

void TDoubleVectorExpression::setExpression(std::string_view AExpression) {
  FExpression = std::string(TrimBlanksView(AExpression));
  FBaseExpression.reset();
  // readNumericExpression writes the base only when it finds stops, so an old one has to be reset
  // here.
  FBase = 1.0;
  readNumericExpression(*this, FExpression, FZoomValues, FBase, false);
}

TCustomVectorExpressionValue TDoubleVectorExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setDouble(1.0);
  double d = 0;
  // A plain number is not stored as a stop but read from the text at each call, ahead of the node
  // and the stops. With none of the three present the value is 1.
  if (IsNumeric(FExpression, d)) {
    r.setDouble(d);
    return r;
  }
  // The result is passed on in whatever kind the expression gives, an error included, and is not
  // forced to a number.
  if (FBaseExpression) return ResolveExpressionValue(evaluate(FBaseExpression, Zoom, DecodedFeature), Zoom, DecodedFeature);
  if (FZoomValues.empty()) return r;
  return stopsValue(FZoomValues, Zoom, FBase);
}

void TIntegerVectorExpression::setExpression(std::string_view AExpression) {
  FExpression = std::string(TrimBlanksView(AExpression));
  FBaseExpression.reset();
  FBase = 1.0;
  readNumericExpression(*this, FExpression, FZoomValues, FBase, true);
}

TCustomVectorExpressionValue TIntegerVectorExpression::GetValue(double Zoom, TDecodedFeature* DecodedFeature) {
  TCustomVectorExpressionValue r;
  r.setInteger(1);
  double d = 0;
  if (IsNumeric(FExpression, d)) {
    // The lower limit of 1 applies to stop values only: a constant "0" stays 0 here.
    r.setInteger(SafeRound32(d));
    return r;
  }
  if (FBaseExpression) return ResolveExpressionValue(evaluate(FBaseExpression, Zoom, DecodedFeature), Zoom, DecodedFeature);
  if (FZoomValues.empty()) return r;
  // Integer stops give integer results between them too: 2 at zoom 10 and 8 at zoom 13 give 4 at
  // zoom 11 with base 1.
  return stopsValue(FZoomValues, Zoom, FBase);
}

}  // namespace orvane
