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

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwBitmap.h"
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

// The painter of the style rules: draws one feature of a decoded tile, already transformed to
// screen coordinates, with the rule being painted (TLWCanvas::Rule):
// - a point: collects its label and its icon (placed later for the whole view by
//   TLWCanvas::DrawVMTIcons and DrawVMTLabels) and draws its circle;
// - a line: strokes every part with the line width, colour, opacity, dash, cap and join;
// - a polygon: fills its rings as one figure (even-odd, so holes stay open) with the fill colour
//   or the sprite pattern, then strokes it with the outline colour when one is given.
class TVectorPaint : public TCustomVectorPainter {
public:
  void Paint(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature) override;
  // A point when one part's first screen point lies strictly inside the canvas's RectView; a
  // line or polygon when the bounds of one part overlap it.
  bool isInView(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature) override;

private:
  void paintPoint(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature);
  void paintLine(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature);
  void paintPolygon(TLWCanvas& ACanvas, double Zoom, TDecodedFeature& DecodedFeature);
};

// ---------------------------------------------------------------------------------------------
// Collected labels and icons

// A label collected while the tiles are painted; an empty text marks the place of an icon, so
// that labels keep clear of it.
struct TVectorText {
  TRect FRect;
  std::string FFontName;
  std::string FText;
  double FFontSize = 0;
  double FZindex = 0;
  TAlphaColor FColor = 0;        // fill
  TAlphaColor FStrokeColor = 0;  // halo
  double FStrokeWith = 0;        // halo width
};

// An icon collected while the tiles are painted: its rectangle on screen, its top-left corner,
// its sprite's size and place in the sheet and its scales.
struct TVectorIcon {
  TRect FRect;
  int32_t FX = 0;
  int32_t FY = 0;
  int32_t FW = 0;
  int32_t FH = 0;
  int32_t FIX = 0;
  int32_t FIY = 0;
  double FIW = 1;
  double FIH = 1;
  double FZindex = 0;
};

using TVectorTextList = std::vector<std::unique_ptr<TVectorText>>;
using TVectorIconList = std::vector<std::unique_ptr<TVectorIcon>>;

// The orders of the collected items: labels by ascending z-index, ties by ascending font size;
// icons by ascending z-index. Negative, zero or positive as A comes before, with or after B.
int CompareVectorText(const TVectorText& A, const TVectorText& B) noexcept;
int CompareVectorIcon(const TVectorIcon& A, const TVectorIcon& B) noexcept;

// Whether two rectangles overlap (strictly: rectangles that only touch do not).
inline bool RectsOverlap(const TRect& A, const TRect& B) noexcept {
  return A.Left < B.Right && A.Right > B.Left && A.Top < B.Bottom && A.Bottom > B.Top;
}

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
