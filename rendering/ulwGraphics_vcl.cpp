// The drawing surface in the classic framework's build: the rules of that framework's canvas on
// the one Cairo canvas.
//
// - Colours of the pen, the brush and the font are that build's colours (red in the low byte, no
//   alpha); they become opaque canvas colours only for the duration of a primitive.
// - The opacities are percent bytes. Outlines, lines and text are opaque whatever they say (the
//   classic canvas has no translucent pen); the stroke opacity only decides, where a rule below
//   says so, whether an outline is drawn at all.
// - Polygons are filled opaque at fill opacity 100 (the pen then takes the brush colour when the
//   stroke opacity is 0); below 100 the interior is blended in the brush colour at
//   nint(FillOpacity / 100 x 255), a hatched brush is laid over it in the pen colour, and the
//   outline follows with a clear brush when the pen has a width and the stroke opacity is not 0.
//   A path of several rings (a polygon with its holes) follows the same rules, filled even-odd.
// - Ellipses clear the brush when the fill opacity is 0; rectangles fill with the brush.
// - A pen style other than solid with a non-empty pattern (polygons: only the user style) draws
//   the primitive with a user dash of that pattern; the pen is restored afterwards.
// - Bitmaps are drawn opaque at opacity 100; otherwise at alpha nint(Opacity / 100 x 255) when
//   the opacity is 2 or more, and opaque below that.
#if LW_VCL

#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_colors.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

constexpr TAlphaColor kNoColor = 0x1FFFFFFF;

TAlphaColor toGdiColor(TAlphaColor C) {
  if (C == kNoColor) return 0;
  const uint32_t c = GetShadowColorBy(C, 0) & 0xFFFFFF;  // system colours resolved
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TPointF vclPointF(const TPoint& P) { return {static_cast<float>(P.X), static_cast<float>(P.Y)}; }

uint8_t percentByte(float x) {
  if (!(x > 0)) return 0;
  return static_cast<uint8_t>(std::min<int64_t>(100, SafeTrunc(x)));
}

// The pen and brush colours of a canvas as canvas colours while a primitive draws; the colours
// of this build are back in place afterwards, also when drawing fails.
class TGdiColors {
public:
  explicit TGdiColors(TCanvas& C) : FCanvas(C), FFill(C.Fill.Color), FStroke(C.Stroke.Color) {
    C.Fill.Color = toGdiColor(FFill);
    C.Stroke.Color = toGdiColor(FStroke);
  }
  ~TGdiColors() {
    FCanvas.Fill.Color = FFill;
    FCanvas.Stroke.Color = FStroke;
  }
  TGdiColors(const TGdiColors&) = delete;
  TGdiColors& operator=(const TGdiColors&) = delete;

private:
  TCanvas& FCanvas;
  TAlphaColor FFill;
  TAlphaColor FStroke;
};

// A user dash made from Pattern for one primitive; the pen as it was afterwards.
class TUserPen {
public:
  TUserPen(TStrokeBrush& Pen, bool Use, const TDashStyle& Pattern, int32_t Weight) : FPen(Pen), FSaved(Pen) {
    if (!Use || Pattern.empty()) return;
    Pen.SetCustomDash(Pattern, 0);
    Pen.Thickness = static_cast<float>(Weight);
  }
  ~TUserPen() { FPen = FSaved; }
  TUserPen(const TUserPen&) = delete;
  TUserPen& operator=(const TUserPen&) = delete;

private:
  TStrokeBrush& FPen;
  TStrokeBrush FSaved;
};

// The classic polygon on a closed figure, its rings filled even-odd (so hole rings stay clear):
// at fill opacity 100 filled opaque and outlined (the pen takes the brush colour when the stroke
// opacity is 0); below 100 the interior blended in the brush colour at nint(FillOpacity / 100 x
// 255), a hatched brush laid over it in the pen colour, and the outline drawn when the pen has a
// width and the stroke opacity is not 0.
void classicPolygon(TCanvas& C, const TPathData& Figure, uint8_t FillOpacity, uint8_t Opacity, int32_t Weight) {
  TGdiColors colors(C);
  TBrush& brush = C.Fill;
  TStrokeBrush& pen = C.Stroke;
  if (FillOpacity >= 100) {
    const TAlphaColor penColor = pen.Color;
    if (Opacity == 0) pen.Color = brush.Color;
    if (brush.Kind != TBrushKind::None) C.FillPath(Figure, 1);
    C.DrawPath(Figure, 1);
    pen.Color = penColor;
    return;
  }
  // The interior blended in the brush colour, whatever the brush's style.
  const int64_t alpha = SafeRound(FillOpacity / 100.0 * 255);
  const TBrush saved = brush;
  if (alpha > 0) {
    brush.Kind = TBrushKind::Solid;
    C.FillPath(Figure, static_cast<float>(alpha / 255.0));
    brush = saved;
  }
  if (saved.Kind == TBrushKind::Hatch) {
    brush.Color = pen.Color;
    C.FillPath(Figure, 1);
    brush = saved;
  }
  if (Weight > 0 && Opacity != 0) C.DrawPath(Figure, 1);
}

}  // namespace

TAlphaColor TLWCanvas::gdiColor(TAlphaColor C) { return toGdiColor(C); }

TAlphaColor TLWCanvas::vclColor(TAlphaColor C) {
  if ((C >> 24) == 0) return kNoColor;
  return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}

// ---- State ------------------------------------------------------------------------------------

void TLWCanvas::setOpacity(float x) {
  FOpacityByte = percentByte(x);
  FOpacity = FOpacityByte / 100.0f;
}

void TLWCanvas::setFillOpacity(float x) {
  FFillOpacityByte = percentByte(x);
  FFillOpacity = FFillOpacityByte / 100.0f;
}

void TLWCanvas::setPenStyle(TPenStyle Value) { PenStyle = Value; }

float TLWCanvas::textOpacity() const { return 1; }

float TLWCanvas::bitmapOpacity() const {
  if (FOpacityByte >= 100 || FOpacityByte < 2) return 1;
  return static_cast<float>(SafeRound(FOpacityByte / 100.0 * 255) / 255.0);
}

// ---- The classic rules ------------------------------------------------------------------------

void TLWCanvas::gdiFillAndStroke(const TPathData& P, bool ClearBrushWhenTransparent) {
  TGdiColors colors(*_Canvas);
  const bool fill = _Canvas->Fill.Kind != TBrushKind::None && !(ClearBrushWhenTransparent && FFillOpacityByte == 0);
  if (fill) _Canvas->FillPath(P, 1);
  _Canvas->DrawPath(P, 1);
}

void TLWCanvas::gdiStroke(const TPathData& P) {
  TGdiColors colors(*_Canvas);
  _Canvas->DrawPath(P, 1);
}

void TLWCanvas::gdiPolygon(const TPolygon& Ring) {
  if (Ring.empty()) return;
  TPathData figure;
  figure.MoveTo(Ring[0]);
  for (size_t i = 1; i < Ring.size(); ++i) figure.LineTo(Ring[i]);
  figure.ClosePath();
  classicPolygon(*_Canvas, figure, FFillOpacityByte, FOpacityByte, FWeight);
}

// ---- Primitives -------------------------------------------------------------------------------

void TLWCanvas::Ellipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, const TDashStyle& DashStyle, TPenStyle Style) {
  TUserPen userPen(_Canvas->Stroke, Style != psSolid, DashStyle, FWeight);
  TPathData p;
  p.AddEllipse(TRectF{static_cast<float>(std::min(X, X1)), static_cast<float>(std::min(Y, Y1)),
                      static_cast<float>(std::max(X, X1)), static_cast<float>(std::max(Y, Y1))});
  gdiFillAndStroke(p, true);
}

void TLWCanvas::FillRectangle(const TRectF& Rect) {
  if (FFillOpacityByte >= 100) {
    TGdiColors colors(*_Canvas);
    _Canvas->FillRect(Rect, 1);
    return;
  }
  gdiPolygon({{Rect.Left, Rect.Top}, {Rect.Right, Rect.Top}, {Rect.Right, Rect.Bottom}, {Rect.Left, Rect.Bottom},
              {Rect.Left, Rect.Top}});
}

void TLWCanvas::FillRectangle(int32_t X, int32_t Y, int32_t X1, int32_t Y1) {
  if (FAngle != 0) RotationXYX2Y2(X, Y, X1, Y1);
  TGdiColors colors(*_Canvas);
  _Canvas->FillRect(TRectF{static_cast<float>(std::min(X, X1)), static_cast<float>(std::min(Y, Y1)),
                           static_cast<float>(std::max(X, X1)), static_cast<float>(std::max(Y, Y1))},
                    1);
}

void TLWCanvas::Clear(TAlphaColor Color) {
  const TBrush saved = _Canvas->Fill;
  _Canvas->Fill = TBrush(TBrushKind::Solid, gdiColor(Color));
  const TScopeExit restore([&] { _Canvas->Fill = saved; });
  _Canvas->FillRect(TRectF{0, 0, static_cast<float>(FWidth), static_cast<float>(FHeight)}, 1);
}

bool TLWCanvas::Polyline(const std::vector<TPoint>& Points, int32_t Count, int32_t firstPoint,
                         const TDashStyle& DashStyle, TPenStyle Style, bool close) {
  (void)firstPoint;
  (void)close;
  if (Points.empty()) return false;
  const int32_t last = static_cast<int32_t>(std::min<size_t>(Points.size() - 1, INT32_MAX));
  if (Count < 1 || Count > last) Count = last;
  TUserPen userPen(_Canvas->Stroke, Style != psSolid, DashStyle, FWeight);
  FPath.Clear();
  FPath.MoveTo(vclPointF(Points[0]));
  for (int32_t i = 1; i <= Count; ++i) FPath.LineTo(vclPointF(Points[static_cast<size_t>(i)]));
  gdiStroke(FPath);
  return false;
}

void TLWCanvas::Polygon(const std::vector<TPoint>& Points, const TDashStyle& DashStyle, TPenStyle Style,
                        bool fix2dc) {
  (void)fix2dc;  // the outline redraw belongs to the accelerated path, which is never on here
  if (Points.size() < 2) return;
  TPolygon ring;
  ring.reserve(Points.size() + 1);
  for (const TPoint& p : Points) {
    double x = p.X, y = p.Y;
    if (FAngle != 0) rotatePoint(x, y);
    ring.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  ring.push_back(ring.front());
  TUserPen userPen(_Canvas->Stroke, Style == psUserStyle, DashStyle, FWeight);
  gdiPolygon(ring);
}

void TLWCanvas::Polygon(TPolygon& Points, const TDashStyle& DashStyle, TPenStyle Style) {
  if (FAngle != 0) {
    for (TPointF& p : Points) {
      double x = p.X, y = p.Y;
      rotatePoint(x, y);
      p = {static_cast<float>(x), static_cast<float>(y)};
    }
  }
  if (Points.size() < 2) return;
  TPolygon ring = Points;
  if (!(ring.back() == ring.front())) ring.push_back(ring.front());
  TUserPen userPen(_Canvas->Stroke, Style == psUserStyle, DashStyle, FWeight);
  gdiPolygon(ring);
}

// The figure with its hole rings under the classic polygon rules; no rotation.
void TLWCanvas::Polygon(const TPathData& Points, const TDashStyle& DashStyle, TPenStyle Style) {
  TUserPen userPen(_Canvas->Stroke, Style == psUserStyle, DashStyle, FWeight);
  classicPolygon(*_Canvas, Points, FFillOpacityByte, FOpacityByte, FWeight);
}

void TLWCanvas::AlphaBlendPolygon(const std::vector<TPoint>& Points, TAlphaColor Color, uint8_t _Opacity) {
  if (Points.size() < 3) return;
  const int64_t alpha = SafeRound(std::min<int>(_Opacity, 100) / 100.0 * 255);
  if (alpha <= 0) return;
  TPolygon ring;
  ring.reserve(Points.size() + 1);
  for (const TPoint& p : Points) ring.push_back(vclPointF(p));
  ring.push_back(ring.front());
  const TBrush saved = _Canvas->Fill;
  _Canvas->Fill = TBrush(TBrushKind::Solid, gdiColor(Color));
  const TScopeExit restore([&] { _Canvas->Fill = saved; });
  _Canvas->FillPolygon(ring, static_cast<float>(alpha / 255.0));
}

void TLWCanvas::moveto(int32_t X, int32_t Y) { FPenPos = {X, Y}; }

void TLWCanvas::lineto(int32_t X, int32_t Y) {
  TPathData p;
  p.MoveTo(vclPointF(FPenPos));
  p.LineTo(TPointF{static_cast<float>(X), static_cast<float>(Y)});
  FPenPos = {X, Y};
  gdiStroke(p);
}

void TLWCanvas::PolyBezier(const std::vector<TPoint>& Points, int32_t Count) {
  const size_t n = Count < 1 ? Points.size() : std::min(Points.size(), static_cast<size_t>(Count));
  if (n < 4) return;
  TPathData p;
  p.MoveTo(vclPointF(Points[0]));
  for (size_t i = 0; i + 3 < n; i += 3) p.CurveTo(vclPointF(Points[i + 1]), vclPointF(Points[i + 2]), vclPointF(Points[i + 3]));
  gdiStroke(p);
}

}  // namespace orvane

#endif  // LW_VCL
