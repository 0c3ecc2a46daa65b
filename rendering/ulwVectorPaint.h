// The painter and the filters of one vector style rule: the typed paint and layout properties
// read from a style layer (evaluated per feature and zoom) and the filter clauses that select
// the features a rule draws.
//
// Main thread only, like the rest of the style engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwVectorExpressions.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TDecodedFeature;  // tiles/vector_tile.h
class TLWCanvas;        // rendering/ulwGraphics.h

using TDashStyle = std::vector<float>;

// The typed properties of a rule. Each property is absent until its key is met; the getters
// answer fixed defaults for absent ones (colours transparent, except the text colour opaque
// black; line width 0; opacities 1).
class TCustomVectorPainter : public TCustomVectorExpression {
public:
  TCustomVectorPainter() = default;
  ~TCustomVectorPainter() override;

  // Reads every paint key of the paint object's text (a missing or empty key leaves its
  // property absent).
  void setExpression(std::string_view AExpression) override;

  // Layout keys, handed over by the rule loader.
  void setIconSize(std::string_view AValue);
  void setTextField(std::string_view AValue);
  void setTextMaxWidth(std::string_view AValue);
  void setTextPadding(std::string_view AValue);
  void setTextSize(std::string_view AValue);
  // The text with every double quote removed, trimmed: a font list becomes one family text.
  void setTextFontName(std::string_view AValue);
  void setTextSortKey(std::string_view AValue);
  void setStrokeCap(TStrokeCap Value) noexcept { FStrokeCap = Value; }
  void setStrokeJoin(TStrokeJoin Value) noexcept { FStrokeJoin = Value; }

  // Paint keys one by one (setExpression calls these).
  void setFillColor(std::string_view AValue);
  void setBorderColor(std::string_view AValue);
  void setLineColor(std::string_view AValue);
  void setCircleFillColor(std::string_view AValue);
  void setCircleStrokeColor(std::string_view AValue);
  void setCircleRadius(std::string_view AValue);
  void setCircleStrokeWidth(std::string_view AValue);
  void setLineWidth(std::string_view AValue);
  void setFillTranslateXY(std::string_view AValue);
  void setCircleOpacity(std::string_view AValue);
  void setCircleStrokeOpacity(std::string_view AValue);
  void setFillOpacity(std::string_view AValue);
  void setLineOpacity(std::string_view AValue);
  // Split at commas, each element a number (0 when unreadable) rounded; values above 0 kept.
  void setDash(std::string_view AValue);
  void setPattern(std::string_view AValue);
  void setTextColor(std::string_view AValue);
  void setTextHaloColor(std::string_view AValue);
  void setTextTranslateXY(std::string_view AValue);
  void setTextHaloWidth(std::string_view AValue);
  void setTextOffset(std::string_view AValue);
  void setIconTranslateXY(std::string_view AValue);

  uint32_t getFillColor(double Zoom, TDecodedFeature* DecodedFeature);
  uint32_t getBorderColor(double Zoom, TDecodedFeature* DecodedFeature);
  uint32_t getLineColor(double Zoom, TDecodedFeature* DecodedFeature);
  uint32_t getTextColor(double Zoom, TDecodedFeature* DecodedFeature);
  int32_t getLineWidth(double Zoom, TDecodedFeature* DecodedFeature);
  double getFillOpacity(double Zoom, TDecodedFeature* DecodedFeature);
  double getLineOpacity(double Zoom, TDecodedFeature* DecodedFeature);

  // Draws one feature; the base draws nothing.
  virtual void Paint(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature);
  // Whether the feature shows in the canvas's view; the base answers false.
  virtual bool isInView(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature);

  // The properties (null when absent).
  std::unique_ptr<TColorVectorExpression> FFillColor;
  std::unique_ptr<TColorVectorExpression> FBorderColor;
  std::unique_ptr<TColorVectorExpression> FLineColor;
  std::unique_ptr<TColorVectorExpression> FCircleFillColor;
  std::unique_ptr<TColorVectorExpression> FCircleStrokeColor;
  std::unique_ptr<TDoubleVectorExpression> FCircleRadius;
  std::unique_ptr<TDoubleVectorExpression> FCircleStrokeWidth;
  std::unique_ptr<TDoubleVectorExpression> FLineWidth;
  std::unique_ptr<TDoubleVectorExpression> FIconSize;
  std::unique_ptr<TDoubleVectorExpression> FFillTranslateXY;
  std::unique_ptr<TDoubleVectorExpression> FCircleOpacity;
  std::unique_ptr<TDoubleVectorExpression> FCircleStrokeOpacity;
  std::unique_ptr<TDoubleVectorExpression> FFillOpacity;
  std::unique_ptr<TDoubleVectorExpression> FLineOpacity;
  TDashStyle FDash;
  std::string FPattern;
  TExpressionNode FPatternExpression;  // "fill-pattern" holding "{", a double quote or "["
  std::string FFontName;
  std::unique_ptr<TColorVectorExpression> FTextColor;
  std::unique_ptr<TDoubleVectorExpression> FTextPadding;
  std::unique_ptr<TDoubleVectorExpression> FtextSize;
  std::unique_ptr<TColorVectorExpression> FTextHaloColor;
  std::unique_ptr<TDoubleVectorExpression> FTextTranslateXY;
  std::unique_ptr<TDoubleVectorExpression> FtextHaloWidth;
  std::unique_ptr<TDoubleVectorExpression> FTextOffset;
  std::unique_ptr<TDoubleVectorExpression> FTextMaxWidth;
  TExpressionNode FTextField;    // a plain node of its own
  TExpressionNode FTextSortKey;  // a plain node of its own
  std::unique_ptr<TDoubleVectorExpression> FIconTranslateXY;
  TStrokeCap FStrokeCap = TStrokeCap::Flat;
  TStrokeJoin FStrokeJoin = TStrokeJoin::Miter;
};

// The painter of the style rules (the tile painter draws with it).
class TVectorPaint : public TCustomVectorPainter {};

// ---------------------------------------------------------------------------------------------
// Filters

enum TExpressionKey : uint8_t { ekKey, ekType };

class TCustomVectorFilter : public TCustomVectorExpression {
public:
  // Whether the feature passes; the base answers false.
  virtual bool Filter(double Zoom, TDecodedFeature* DecodedFeature);
};

// One clause: operator, key and values ("==", "class", "park"), or, for a clause written as an
// expression (["==", ["get", "class"], "park"]), the node that answers it.
class TPropertyVectorFilter : public TCustomVectorFilter {
public:
  // "$type" gives ekType, any other key ekKey.
  void setKey(std::string_view AKey);
  bool Filter(double Zoom, TDecodedFeature* DecodedFeature) override;

  std::vector<std::string> FValueList;
  std::string FKey;
  TExpressionKey FExpressionKey = ekKey;
  TExpressionNode FNode;  // a clause in expression form
};

// The filter of a rule: its operator ("all", "any", "none", or the one clause's operator) and
// its clauses; a nested "all", "any" or "none" is a filter of its own among the clauses.
class TPropertyVectorFilters : public TCustomVectorFilter {
public:
  // Reads a whole filter array body (["all", [...], [...]] without its outer brackets).
  void setExpression(std::string_view AExpression) override;
  // Appends one clause given as text: line breaks become commas; the first comma-separated
  // element (quotes removed, trimmed) is the operator, the second the key, the rest values.
  void addFilter(std::string_view AValue);
  bool Filter(double Zoom, TDecodedFeature* DecodedFeature) override;

  size_t Count() const noexcept { return FList.size(); }
  TCustomVectorFilter* Item(size_t Index) const noexcept { return FList[Index].get(); }

  std::vector<std::unique_ptr<TCustomVectorFilter>> FList;

private:
  void readArray(const TJsonArgumentList& Items, int Depth);
};

}  // namespace orvane
ORVANE_PUBLIC_END
