// Style expressions of the vector-tile style sheet: a factory that turns the JSON text of a style
// value (a literal, legacy zoom stops {"base", "stops"} or an expression in array form
// ["operator", argument, ...]) into a tree of nodes and caches each tree by its exact text, the
// node kinds, and the typed property values (colour, real, integer) that answer for one decoded
// feature at one zoom.
//
// Threading: everything here runs on the main thread (loading a style, painting tiles). The
// process-wide factory takes no lock.
//
// Ownership: nodes are shared. The factory's cache, the value records, the typed values, other
// nodes and the painters each hold a std::shared_ptr, so emptying the cache (every style load
// does) never frees a node that something still refers to: the holder keeps evaluating its own
// node, and new look-ups build fresh nodes.
//
// Bounds: evaluation depth is capped (kMaxExpressionDepth); a tree that would evaluate deeper
// answers etError at that depth. Texts are parsed at most 128 brackets deep (TJsonArgumentList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_readers.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TDecodedFeature;  // tiles/vector_tile.h

// Operator of a node (item 0 of the expression).
enum TExpressionName : uint8_t {
  eaNone,
  eaAll,
  eaAny,
  eaCase,
  eaCoalesce,
  eaMatch,
  eaWithin,
  eaConCat,
  eaInterpolate,
  eaInterpolate_hcl,
  eaInterpolate_lab,
  eaIn,
  eaImage,
  eaNotIn,
  eaEqual,
  eaNot,
  eaNotEgal,
  eaLess,
  eaLessOrEqual,
  eaGreather,
  eaGreatherOrEqual,
  eaHas,
  eaGet,
  eaZoom,
  eaBoolean,
  eaNumber
};

// Kind of a value.
enum TExpressionType : uint8_t { etString, etBoolean, etColor, etInteger, etDouble, etPoint, etExpression, etError };

class TBaseExpression;
using TExpressionNode = std::shared_ptr<TBaseExpression>;

struct TExpressionPoint {
  int32_t X;
  int32_t Y;
};

// The one record in which every style value travels: its kind, its text, the node of an
// etExpression value, and one value slot read by kind (toColor for etColor, toInteger for
// etInteger, toDouble for etDouble, toBoolean for etBoolean, toPoint for etPoint). A cleared
// record (etString, empty, slot 0) reads as transparent black.
struct TCustomVectorExpressionValue {
  TExpressionType EType = etString;
  std::string toString;
  TExpressionNode Expression;
  union {
    double toDouble = 0;
    uint32_t toColor;
    int32_t toInteger;
    bool toBoolean;
    TExpressionPoint toPoint;
  };

  void setString(std::string S) { EType = etString; toString = std::move(S); }
  void setBoolean(bool B) { EType = etBoolean; toDouble = 0; toBoolean = B; }
  void setColor(uint32_t C) { EType = etColor; toDouble = 0; toColor = C; }
  void setInteger(int32_t I) { EType = etInteger; toDouble = 0; toInteger = I; }
  void setDouble(double D) { EType = etDouble; toDouble = D; }
  void setPoint(int32_t X, int32_t Y) { EType = etPoint; toDouble = 0; toPoint = {X, Y}; }
  void setError() { EType = etError; toString.clear(); toDouble = 0; }
};

// One legacy stop: a zoom and its value.
struct TZoomValue {
  double Zoom = 0;
  TCustomVectorExpressionValue Value;
};
using TZoomValues = std::vector<TZoomValue>;

// Deepest nesting of evaluations; deeper ones answer etError.
inline constexpr int kMaxExpressionDepth = 64;

// ---------------------------------------------------------------------------------------------
// Nodes

// A plain node: a text template with {field} tokens, legacy text stops, or an expression text
// that belongs to no node class. Descendants are the operator nodes. Nodes are built by the
// factory and never change after they are built, so one node serves every property whose text
// is the same.
class TBaseExpression {
public:
  TBaseExpression();
  virtual ~TBaseExpression();
  TBaseExpression(const TBaseExpression&) = delete;
  TBaseExpression& operator=(const TBaseExpression&) = delete;

  // The normalised text (the re-serialised items): legacy stops, or the items and the operator.
  virtual void setExpression(std::string_view AExpression);
  // The text the node was asked for; its "stops" are read as by setExpression.
  virtual void setLitteral(std::string_view ALitteral);
  // The value for one feature (may be null) at one zoom.
  virtual TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature);

  TExpressionName Name() const noexcept { return FName; }
  const std::string& Expression() const noexcept { return FExpression; }
  const std::string& Litteral() const noexcept { return FLitteral; }
  const TZoomValues& ZoomValues() const noexcept { return FZoomValues; }
  const TJsonArgumentList& Arguments() const noexcept { return *FArgument; }

protected:
  // Arguments are items 1..n of the parsed text.
  int ArgumentCount() const noexcept;
  bool ArgumentIsArray(int Index) const;  // Index counts arguments from 0
  // A text item as written, or a nested array's text.
  std::string ArgumentText(int Index) const;
  // Item text as written ("[]" for a nested array).
  const std::string& ArgumentItem(int Index) const;

  TZoomValues FZoomValues;
  std::string FLitteral;
  std::string FExpression;
  TExpressionName FName = eaNone;
  std::unique_ptr<TJsonArgumentList> FArgument;

private:
  void readStops(std::string_view AText);
  std::string stopsText(double Zoom, TDecodedFeature* DecodedFeature) const;
};

class TZoomExpression : public TBaseExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

class TGetExpression : public TBaseExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

class THasExpression : public TGetExpression {};

class TNotExpression : public TBaseExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

class TInExpression : public TBaseExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

// Nodes that walk their argument texts.
class TListExpression : public TBaseExpression {
public:
  void setExpression(std::string_view AExpression) override;

protected:
  std::vector<std::string> FExpressions;  // argument texts in order
};

class TAllExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};
class TAnyExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};
class TCoalesceExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};
class TConCatExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};
class TBooleanExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};
class TNumberExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

// "==", "!=", "<", "<=", ">", ">=".
class TCompareExpression : public TListExpression {
public:
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;
};

class TMatchExpression : public TBaseExpression {
public:
  void setExpression(std::string_view AExpression) override;
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;

private:
  std::vector<std::string> FLabels;  // label and output texts alike, in order
  TExpressionNode FInput;
  TCustomVectorExpressionValue FFAllBack;
  std::string FInputValue;
  bool FValid = false;
};

class TResolvedImageExpression : public TBaseExpression {
public:
  void setExpression(std::string_view AExpression) override;
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;

private:
  TExpressionNode FInput;
  std::string FInputValue;
  bool FValid = false;
};

class TInterpolateExpression : public TBaseExpression {
public:
  void setExpression(std::string_view AExpression) override;
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature) override;

  double Base() const noexcept { return FBase; }

private:
  TExpressionNode FInput;
  std::string FInputValue;
  double FBase = 1.0;  // ["exponential", base]; 1 for "linear" and the other kinds
};

// ---------------------------------------------------------------------------------------------
// The factory

class TFactoryExpression {
public:
  TFactoryExpression() = default;
  TFactoryExpression(const TFactoryExpression&) = delete;
  TFactoryExpression& operator=(const TFactoryExpression&) = delete;

  // The cached node of that exact text, else a newly built one (cached); null when the text
  // builds no node.
  TExpressionNode getExpression(std::string_view LitteralExpression);
  // One literal: '' gives etString ''; a "." decimal number etDouble; a colour text (no colour
  // names) etColor; a text that builds a node etExpression with that node; else etString.
  void BuildExpressionValue(std::string_view LitteralExpression, TCustomVectorExpressionValue& FOutput);

  // The text holds "{", a double quote or "[".
  static bool isExpression(std::string_view AValue);
  // The items' text does not start with a comma and one item holds "{", a double quote or "[".
  static bool isExpression(const TJsonArgumentList& AArg);
  // The operator of an operator text ("get", "to-number" ...); eaNone for any other.
  static TExpressionName OperatorName(std::string_view AOperator);
  // The operator of the parsed text; eaNone for an empty text.
  static TExpressionName ExpressionName(std::string_view AValue);

  // Conversions: a text that is not an expression is read directly ("true"/"false"; a "."
  // decimal number; the text itself), an expression text through its node. False on failure.
  bool toBoolean(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue, bool& AResult);
  bool toNumber(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue, double& AResult);
  bool to_String(double Zoom, TDecodedFeature* DecodedFeature, std::string_view AValue, std::string& AResult);

  // Forgets every cached node (nodes still held elsewhere live on with their holders).
  void Clear() noexcept;
  size_t Count() const noexcept { return FExpressions.size(); }

private:
  TExpressionNode BuildExpression(std::string_view LitteralExpression);
  // Looked up by a text's view, without a copy of it.
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view Text) const noexcept { return std::hash<std::string_view>{}(Text); }
  };
  std::unordered_map<std::string, TExpressionNode, TTextHash, std::equal_to<>> FExpressions;
};

// The process-wide factory shared by every style sheet.
TFactoryExpression& FactoryExpression();

// A value evaluated until it is no longer an etExpression (bounded); an expression left at the
// bound becomes etError.
TCustomVectorExpressionValue ResolveExpressionValue(TCustomVectorExpressionValue Value, double Zoom,
                                                    TDecodedFeature* DecodedFeature);

// ---------------------------------------------------------------------------------------------
// Typed property values

class TCustomVectorExpression {
public:
  TCustomVectorExpression() = default;
  virtual ~TCustomVectorExpression() = default;
  TCustomVectorExpression(const TCustomVectorExpression&) = delete;
  TCustomVectorExpression& operator=(const TCustomVectorExpression&) = delete;

  virtual void setExpression(std::string_view AExpression);
  // The bound node's value, or etError without a node.
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature);
  // Item 0 when the text has one item; for several items the operator is recorded, the node of
  // the whole text bound, and "[" operator "]" answered.
  std::string getValueString(std::string_view AExpression);
  // True when getValueString answers a text.
  bool setGet(std::string_view AExpression);
  // Records an operator text and its TExpressionName.
  void setExpressionName(std::string_view AName);

  const std::string& Expression() const noexcept { return FExpression; }
  double Base() const noexcept { return FBase; }
  const TExpressionNode& BaseExpression() const noexcept { return FBaseExpression; }
  const std::string& StringExpressionName() const noexcept { return FStringExpressionName; }
  TExpressionName ValueExpressionName() const noexcept { return FValueExpressionName; }

protected:
  std::string FExpression;
  double FBase = 1.0;
  TExpressionNode FBaseExpression;
  std::string FStringExpressionName;
  TExpressionName FValueExpressionName = eaNone;
};

// The interpolation factor of legacy stops z0 < z1 at zoom z with base b.
double ZoomInterpolationFactor(double z0, double z1, double z, double b) noexcept;
// Two ARGB colours mixed channel by channel at factor t (0..1), each channel rounded.
uint32_t InterpolateColor(uint32_t Lower, uint32_t Upper, double t) noexcept;

class TColorVectorExpression : public TCustomVectorExpression {
public:
  void setExpression(std::string_view AExpression) override;
  // etColor from the stops; a bound expression's value as is (a colour text converted to
  // etColor); a cleared record without stops or expression.
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature);
  const TZoomValues& ZoomValues() const noexcept { return FZoomValues; }

private:
  TZoomValues FZoomValues;
};

class TDoubleVectorExpression : public TCustomVectorExpression {
public:
  void setExpression(std::string_view AExpression) override;
  // etDouble (1 without a usable value) or etPoint from the stops; a plain number; a bound
  // expression's value as is.
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature);
  const TZoomValues& ZoomValues() const noexcept { return FZoomValues; }

private:
  TZoomValues FZoomValues;
};

class TIntegerVectorExpression : public TCustomVectorExpression {
public:
  void setExpression(std::string_view AExpression) override;
  // etInteger (1 without a usable value) or etPoint, as the real value with rounded results.
  TCustomVectorExpressionValue GetValue(double Zoom, TDecodedFeature* DecodedFeature);
  const TZoomValues& ZoomValues() const noexcept { return FZoomValues; }

private:
  TZoomValues FZoomValues;
};

}  // namespace orvane
ORVANE_PUBLIC_END
