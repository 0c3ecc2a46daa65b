/*
 * Keeps the drawing state of the map surface and turns shapes, path data and bitmaps into calls on
 * the current canvas, which is either the surface's own bitmap canvas or one handed in. A
 * primitive sets the dash, turns its points where it supports rotation, builds a path or point
 * ring, then fills and strokes it by the two opacities. One scratch path, FPath, is shared by
 * polylines, Bezier chains and copied path data, so a later call can replace what an earlier one
 * built. setSize has to run before other state is touched, since it creates the canvas and the
 * text layout. The colour filters bypass the canvas and rewrite the pixels of the own bitmap.
 */
#include "rendering/ulwGraphics.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_globals.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwVectorStyles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace orvane {

namespace {

// Parsed path texts kept at most; beyond that the cache starts again (a safety bound, far above
// the number of marker symbols a map uses).
constexpr size_t kMaxCachedPaths = 4096;

// Callers run this before they store or build anything, so a rejected scale leaves the former one
// in force. The finite test catches NaN and infinity, the second test zero and negative values.
void checkSurfaceScale(double Scale) {
  if (!std::isfinite(Scale) || !(Scale > 0)) {
    throw EArgumentException("Invalid drawing surface scale (" + std::to_string(Scale) + ")");
  }
}

// Accepts the two corners in either order. The parameters are doubles so that a caller can pass
// sums such as X + W without integer overflow.
TRectF normalized(double X, double Y, double X1, double Y1) {
  return {static_cast<float>(std::min(X, X1)), static_cast<float>(std::min(Y, Y1)),
          static_cast<float>(std::max(X, X1)), static_cast<float>(std::max(Y, Y1))};
}

// A float holds whole numbers exactly up to 16777216; larger coordinates may be rounded here.
TPointF pointF(const TPoint& P) { return {static_cast<float>(P.X), static_cast<float>(P.Y)}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and size

TLWCanvas::TLWCanvas(double ValueScale, TCanvas* ValueCanvas) {
  checkSurfaceScale(ValueScale);
  FScale = ValueScale;
  FVectorStyles = std::make_unique<TVectorStyles>();
  // The callback captures this, which stays valid because the surface owns the style sheet and can
  // be neither copied nor assigned.
  FVectorStyles->OnChange = [this](void*) { Repaint(); };
  FOpacity = 1;
  FFillOpacity = 1;
  setSize(320, 240);  // the bitmap, its canvas and the text layout, made once
  // FBitmapCanvas is null until the setSize call above has made it. Later size changes copy this
  // font to the new canvas.
  FBitmapCanvas->Font.Size = 11;
  (void)ValueCanvas;  // not kept (see the declaration)
}

// A cell painter leaves OnChange of its own style sheet unset, so it asks for no repaint, and it
// starts with a bitmap of one logical pixel. The scale must be stored before setSize, which
// computes the device size from it.
TLWCanvas::TLWCanvas(double ValueScale, TCellPainterTag) {
  checkSurfaceScale(ValueScale);
  FScale = ValueScale;
  FVectorStyles = std::make_unique<TVectorStyles>();
  FOpacity = 1;
  FFillOpacity = 1;
  FCellPainter = true;
  setSize(1, 1);
  FBitmapCanvas->Font.Size = 11;
}

TLWCanvas::~TLWCanvas() = default;

void TLWCanvas::setSize(int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return;
  // The scale is not part of this test: after setScale, asking for the same width and height again
  // keeps the present bitmap.
  if (FBitmap && FWidth == W && FHeight == H) return;
#if LW_VCL
  // This build rounds partial pixels up, the other one to the nearest: width 321 at scale 1.25 is
  // 401.25, which gives 402 here and 401 there. At least one pixel is kept for very small scales.
  const int32_t pw = std::max(1, SafeRound32(std::ceil(W * FScale)));
  const int32_t ph = std::max(1, SafeRound32(std::ceil(H * FScale)));
#else
  const int32_t pw = std::max(1, SafeRound32(W * FScale));
  const int32_t ph = std::max(1, SafeRound32(H * FScale));
#endif
  // Both objects are built in locals before any member changes, so an exception from either leaves
  // the surface with its former bitmap, canvas and size.
  auto bitmap = std::make_unique<TBitmap>(pw, ph);  // EBitmapError: nothing changed yet
  auto canvas = std::make_unique<TCairoCanvas>(*bitmap, FScale);
  if (FBitmapCanvas) {
    canvas->Fill = FBitmapCanvas->Fill;
    canvas->Stroke = FBitmapCanvas->Stroke;
    canvas->Font = FBitmapCanvas->Font;
  }
  // The old canvas goes before the old bitmap it draws on.
  FBitmapCanvas = std::move(canvas);
  FBitmap = std::move(bitmap);
  FWidth = W;
  FHeight = H;
#if LW_VCL
  PenStyle = psSolid;
#endif
  // Selects the new bitmap canvas even when a foreign canvas was current, so an owner drawing
  // elsewhere must call setCanvas again after a size change. It also replaces a pointer that may
  // still refer to the canvas destroyed above.
  setCanvas(nullptr);
}

void TLWCanvas::setScale(double Value) {
  checkSurfaceScale(Value);
  FScale = Value;
}

// The text layout is created by the canvas it serves, so the two are replaced together. Pen, brush
// and font are read through _Canvas and therefore change with it.
void TLWCanvas::setCanvas(TCanvas* Value) {
  _Canvas = Value ? Value : FBitmapCanvas.get();
  FLayout = _Canvas->CreateTextLayout();
}

void TLWCanvas::Repaint() {
  if (OnRepaint) OnRepaint(this);
}

// ---------------------------------------------------------------------------------------------
// State

#if !LW_VCL
void TLWCanvas::setOpacity(float x) { FOpacity = x > 0 ? x / 100 : x; }

void TLWCanvas::setFillOpacity(float x) { FFillOpacity = x > 1 ? x / 100 : x; }

float TLWCanvas::textOpacity() const { return FOpacity; }

float TLWCanvas::bitmapOpacity() const { return FOpacity; }
#endif

// Keeps the stroke thickness and FWeight equal. StylePolyline and Poly write the thickness alone,
// so PenSize does not report the widths they set.
void TLWCanvas::PenWidth(int32_t Value) {
  if (Value <= 0) Value = 1;
  _Canvas->Stroke.Thickness = static_cast<float>(Value);
  FWeight = Value;
}

// UserStyle tells whether the calling primitive honours psUserStyle; when it is false that style
// falls back to solid. The dash is written to the current canvas and stays there after the
// primitive returns.
void TLWCanvas::setDash(TPenStyle Style, const TDashStyle& DashStyle, bool UserStyle) {
  TStrokeBrush& s = _Canvas->Stroke;
  switch (Style) {
    case psDot:
      s.Dash = TStrokeDash::Dot;
      break;
    case psDash:
      s.Dash = TStrokeDash::Dash;
      break;
    case psDashDot:
      s.Dash = TStrokeDash::DashDot;
      break;
    case psUserStyle:
      if (UserStyle) {
        s.SetCustomDash(DashStyle, 0);
        // The pattern is also remembered in FDash until RestoreCanvas clears it; the other styles
        // leave FDash as it was.
        FDash = DashStyle;
      } else {
        s.Dash = TStrokeDash::Solid;
      }
      break;
    default:
      s.Dash = TStrokeDash::Solid;
      break;
  }
}

#if !LW_VCL
void TLWCanvas::setPenStyle(TPenStyle Value) { setDash(Value, {}, false); }
#endif

void TLWCanvas::StylePolyline(int32_t Weight, TAlphaColor Color, TPenStyle Style) {
  _Canvas->Stroke.Color = Color;
  _Canvas->Stroke.Thickness = static_cast<float>(Weight);
  setPenStyle(Style);
}

// The cosine and sine are computed once here so that turning many points needs no trigonometry per
// point. The early return relies on them already matching FAngle; the initial 0, 1 and 0 do.
void TLWCanvas::setAngle(int32_t Value) {
  if (Value == FAngle) return;
  FAngle = Value;
  CAngle = std::cos(Value * kDegToRad);
  SAngle = std::sin(Value * kDegToRad);
}

int32_t TLWCanvas::FontSize() const { return SafeRound32(_Canvas->Font.Size); }

// Reads from whichever canvas is current, and RestoreCanvas writes to whichever is current then.
// Keep the same canvas selected between the two calls, or the state moves to another one.
void TLWCanvas::SaveCanvas() {
  CSaveMatrix = _Canvas->Matrix();
  FFill = _Canvas->Fill;
  FStroke = _Canvas->Stroke;
  FFont = _Canvas->Font;
  _Angle = FAngle;
  _PenSize = FWeight;
  _CAngle = CAngle;
  _SAngle = SAngle;
#if LW_VCL
  _FontColor = FFontColor;  // the font copy carries its colour
#endif
}

void TLWCanvas::RestoreCanvas() {
  // The canvas keeps its transform in step with the drawing context: an unchanged one is left.
  if (!(_Canvas->Matrix() == CSaveMatrix)) _Canvas->SetMatrix(CSaveMatrix);
  _Canvas->Fill = FFill;
  _Canvas->Stroke = FStroke;
  _Canvas->Font = FFont;
#if LW_VCL
  FFontColor = _FontColor;
  setOpacity(1);
  setFillOpacity(1);
#else
  FOpacity = 1;
  FFillOpacity = 1;
#endif
  setAngle(_Angle);
  // PenWidth runs after the stroke has been put back, so it has the last word on the thickness:
  // the saved pen size.
  PenWidth(_PenSize);
  // setAngle may just have recomputed these two from the angle; the saved values replace them so
  // that exactly the saved pair returns.
  CAngle = _CAngle;
  SAngle = _SAngle;
  FDash.clear();
}

// The state must be saved before the clip is narrowed, since it is what UnClip goes back to. A
// negative size is allowed: X 10 with W -4 clips from 6 to 10.
void TLWCanvas::Clip(double X, double Y, double W, double H) {
  FSaveState = _Canvas->SaveState();
  FClipSaved = true;
  _Canvas->IntersectClipRect(normalized(X, Y, X + W, Y + H));
}

void TLWCanvas::UnClip() {
  if (FClipSaved) _Canvas->RestoreState(FSaveState);
}

// The counter rises only after the scene has begun, so a call that returned false must not be
// matched by EndUpdate. Nested calls just count and leave the pen's cap, join and kind alone.
bool TLWCanvas::BeginUpdate() {
  if (FBeginUpdate == 0) {
    // The pen width is carried across BeginScene, so the scene starts with the width set before
    // it.
    const float thickness = _Canvas->Stroke.Thickness;
    if (!_Canvas->BeginScene()) return false;
    _Canvas->Stroke.Thickness = thickness;
    _Canvas->Stroke.Cap = TStrokeCap::Flat;
    _Canvas->Stroke.Join = TStrokeJoin::Bevel;
    _Canvas->Stroke.Kind = TBrushKind::Solid;
  }
  ++FBeginUpdate;
  return true;
}

void TLWCanvas::EndUpdate() {
  // An EndUpdate without a matching begin is ignored, which keeps the counter from going negative
  // and later scenes balanced.
  if (FBeginUpdate <= 0) return;
  if (--FBeginUpdate == 0) _Canvas->EndScene();
}

// With row vectors the left factor applies first: the turn is about the origin, and then the
// origin moves to (X, Y). For 90 degrees and (100, 50), the point (10, 0) turns to (0, 10) and
// lands at (100, 60).
void TLWCanvas::Rotate(double Value, double X, double Y) {
  _Canvas->SetMatrix(TMatrix::CreateRotation(Value * kDegToRad) * TMatrix::CreateTranslation(X, Y));
}

void TLWCanvas::CompensateRotation() { _Canvas->SetMatrix(TMatrix::CreateRotation(FAngle * kDegToRad)); }

// Rounds the turned offset, not the final sum, so that the result keeps whole-pixel distances from
// the centre. With centre (100, 100) and 90 degrees, (110, 100) has offset (10, 0), which becomes
// (0, 10) and gives (100, 110). Because of the rounding, repeated small turns of the same point
// drift; turn from the original coordinates instead.
void TLWCanvas::rotatePoint(double& X, double& Y) const {
  const double cx = FCenterRotation.X;
  const double cy = FCenterRotation.Y;
  const double dx = X - cx;
  const double dy = Y - cy;
  X = cx + std::nearbyint(dx * CAngle - dy * SAngle);
  Y = cy + std::nearbyint(dx * SAngle + dy * CAngle);
}

void TLWCanvas::RotationXYX2Y2(int32_t& X, int32_t& Y, int32_t& x2, int32_t& y2) const {
  double a = X, b = Y, c = x2, d = y2;
  rotatePoint(a, b);
  rotatePoint(c, d);
  X = SafeRound32(a);
  Y = SafeRound32(b);
  x2 = SafeRound32(c);
  y2 = SafeRound32(d);
}

// ---------------------------------------------------------------------------------------------
// Primitives

void TLWCanvas::fillAndStroke(const TPathData& P) {
#if LW_VCL
  gdiFillAndStroke(P, false);
#else
  // The fill comes first so that the outline lies on top of it; the stroke is centred on the path
  // and would otherwise lose its inner half.
  if (FFillOpacity > 0) _Canvas->FillPath(P, FFillOpacity);
  if (FOpacity > 0) _Canvas->DrawPath(P, FOpacity);
#endif
}

#if !LW_VCL
// The angle is not applied here: the box is used as given, even while other primitives turn their
// points.
void TLWCanvas::Ellipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, const TDashStyle& DashStyle, TPenStyle Style) {
  setDash(Style, DashStyle, true);
  TPathData p;
  p.AddEllipse(normalized(X, Y, X1, Y1));
  fillAndStroke(p);
}
#endif

void TLWCanvas::Ellipse(const TDashStyle& DashStyle, TPenStyle Style) {
  Ellipse(FLeft, FTop, FRight, FBottom, DashStyle, Style);
}

void TLWCanvas::FillCircle(const TRectF& Rect) {
  TPathData p;
  p.AddEllipse(Rect);
  fillAndStroke(p);
}

// Turning two opposite corners can swap their order, which normalized puts right. About (0, 0) at
// 90 degrees the box (0, 0)-(10, 20) gets the corners (0, 0) and (-20, 10), and so is drawn from
// (-20, 0) to (0, 10).
void TLWCanvas::Rectangle(int32_t X, int32_t Y, int32_t X1, int32_t Y1) {
  if (FAngle != 0) RotationXYX2Y2(X, Y, X1, Y1);
  TPathData p;
  p.AddRectangle(normalized(X, Y, X1, Y1));
  fillAndStroke(p);
}

void TLWCanvas::RoundRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t rx, int32_t ry) {
  if (FAngle != 0) RotationXYX2Y2(X, Y, X1, Y1);
  TPathData p;
  p.AddRectangle(normalized(X, Y, X1, Y1), static_cast<float>(rx), static_cast<float>(ry));
  fillAndStroke(p);
}

#if !LW_VCL
void TLWCanvas::FillRectangle(const TRectF& Rect) {
  TPathData p;
  p.AddRectangle(Rect);
  _Canvas->FillPath(p, FFillOpacity);
}

void TLWCanvas::FillRectangle(int32_t X, int32_t Y, int32_t X1, int32_t Y1) {
  if (FAngle != 0) RotationXYX2Y2(X, Y, X1, Y1);
  TPathData p;
  p.AddRectangle(normalized(X, Y, X1, Y1));
  _Canvas->FillPath(p, 1);
}

void TLWCanvas::Clear(TAlphaColor Color) { FBitmap->Clear(Color); }

// The points are drawn as given, without the turn by the angle that Polygon applies.
bool TLWCanvas::Polyline(const std::vector<TPoint>& Points, int32_t Count, int32_t firstPoint,
                         const TDashStyle& DashStyle, TPenStyle Style, bool close) {
  (void)firstPoint;
  (void)close;
  if (Points.empty()) return false;
  const int32_t last = static_cast<int32_t>(std::min<size_t>(Points.size() - 1, INT32_MAX));
  // Count is an index of the last point, not a number of points. With five points last is 4: Count
  // 2 draws points 0 to 2, while 0 and 9 both become 4.
  if (Count < 1 || Count > last) Count = last;
  setDash(Style, DashStyle, true);
  // The scratch path is rebuilt only when it does not hold this polyline already (a line drawn
  // again, frame after frame).
  bool same = FPath.Count() == static_cast<size_t>(Count) + 1;
  // The entry count was compared first, so the index stays inside FPath. Kinds are compared as
  // well as coordinates, because FPath may hold curves or closes left by another operation. The
  // loop ends at the first difference.
  for (size_t i = 0; same && i <= static_cast<size_t>(Count); ++i) {
    const TPathPoint& p = FPath[i];
    same = p.Kind == (i == 0 ? TPathPointKind::MoveTo : TPathPointKind::LineTo) && p.Point == pointF(Points[i]);
  }
  if (!same) {
    FPath.Clear();
    FPath.MoveTo(pointF(Points[0]));
    for (int32_t i = 1; i <= Count; ++i) FPath.LineTo(pointF(Points[static_cast<size_t>(i)]));
  }
  if (FOpacity > 0) _Canvas->DrawPath(FPath, FOpacity);
  return false;
}

// Turns and closes a float copy, so the caller's list can be drawn again at any angle. The first
// point is repeated at the end to close the ring.
void TLWCanvas::Polygon(const std::vector<TPoint>& Points, const TDashStyle& DashStyle, TPenStyle Style,
                        bool fix2dc) {
  (void)fix2dc;
  if (Points.size() < 2) return;
  TPolygon ring;
  ring.reserve(Points.size() + 1);
  for (const TPoint& p : Points) {
    double x = p.X, y = p.Y;
    if (FAngle != 0) rotatePoint(x, y);
    ring.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  ring.push_back(ring.front());
  setDash(Style, DashStyle, true);
  if (FFillOpacity > 0) _Canvas->FillPolygon(ring, FFillOpacity);
  if (FOpacity > 0) _Canvas->DrawPolygon(ring, FOpacity);
}

// The caller's points are overwritten with the turned ones, so drawing the same list twice turns
// it twice. A user dash pattern is drawn solid here.
void TLWCanvas::Polygon(TPolygon& Points, const TDashStyle& DashStyle, TPenStyle Style) {
  setDash(Style, DashStyle, false);
  if (FAngle != 0) {
    for (TPointF& p : Points) {
      double x = p.X, y = p.Y;
      rotatePoint(x, y);
      p = {static_cast<float>(x), static_cast<float>(y)};
    }
  }
  if (FFillOpacity > 0) _Canvas->FillPolygon(Points, FFillOpacity);
  if (FOpacity > 0) _Canvas->DrawPolygon(Points, FOpacity);
}

#endif

// The points are turned before the opacity test, so the caller's list changes even when nothing is
// drawn.
void TLWCanvas::Polylines(TPolygon& Points, const TDashStyle& DashStyle, TPenStyle Style) {
  setDash(Style, DashStyle, false);
  if (FAngle != 0) {
    for (TPointF& p : Points) {
      double x = p.X, y = p.Y;
      rotatePoint(x, y);
      p = {static_cast<float>(x), static_cast<float>(y)};
    }
  }
  if (!(FOpacity > 0)) return;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list. Each segment
  // is a stroke of its own, so the pen's join does not apply between them.
  for (size_t i = 0; i + 1 < Points.size(); ++i) _Canvas->DrawLine(Points[i], Points[i + 1], FOpacity);
}

#if !LW_VCL
void TLWCanvas::Polygon(const TPathData& Points, const TDashStyle& DashStyle, TPenStyle Style) {
  setDash(Style, DashStyle, false);
  fillAndStroke(Points);
}

// The fill still uses the fill opacity; _Opacity replaces the stroke fraction alone, for example
// 50 giving 0.5. The dash is left solid afterwards.
void TLWCanvas::AlphaBlendPolygon(const std::vector<TPoint>& Points, TAlphaColor Color, uint8_t _Opacity) {
  const float savedOpacity = FOpacity;
  const TAlphaColor savedColor = _Canvas->Fill.Color;
  _Canvas->Fill.Color = Color;
  setOpacity(_Opacity);
  // Runs on every way out, so an exception while drawing does not leave the temporary colour and
  // opacity behind.
  const TScopeExit restore([&] { FOpacity = savedOpacity; _Canvas->Fill.Color = savedColor; });
  Polygon(Points, {}, psSolid, false);
}

#endif

// Ten corners alternate between an inner radius of 0.384 r (even i) and r (odd i). The angle
// starts straight down, so i = 0 is an inner corner and i = 5 the tip at the top. In a box 100
// wide and 110 high from (0, 0), r is min(48, 55) = 48 and the centre is (50, 60), which puts the
// tip at about y = 12.
void TLWCanvas::DrawStar(const TRect& Rect, const TDashStyle& DashStyle, TPenStyle Style) {
  const double w = static_cast<double>(Rect.Right) - Rect.Left;
  const double h = static_cast<double>(Rect.Bottom) - Rect.Top;
  const double r = std::min(0.48 * w, 0.5 * h);
  const double cx = (static_cast<double>(Rect.Left) + Rect.Right) / 2;
  const double cy = (1.2 * Rect.Bottom + Rect.Top) / 2.2;
  TPolygon star;
  star.reserve(10);
  for (int i = 0; i < 10; ++i) {
    const double a = i * 2 * std::numbers::pi / 10;
    const double radius = (i % 2) ? r : 0.384 * r;
    star.push_back({static_cast<float>(std::trunc(cx + radius * std::sin(a))),
                    static_cast<float>(std::trunc(cy + radius * std::cos(a)))});
  }
  Polygon(star, DashStyle, Style);
}

// The radius is half the shorter side in whole pixels, and the centre lies that far from the left
// and top edges, so in an oblong box the figure sits at the top left. For 101 x 61 at (0, 0), r is
// 30: the first corner is (60, 30), the second (45, 56). The sides are taken in 64 bits because
// their difference may not fit in 32.
void TLWCanvas::DrawHexagon(const TRect& Rect, const TDashStyle& DashStyle, TPenStyle Style) {
  const int64_t w = std::llabs(static_cast<int64_t>(Rect.Right) - Rect.Left);
  const int64_t h = std::llabs(static_cast<int64_t>(Rect.Bottom) - Rect.Top);
  const double r = static_cast<double>(std::min(h / 2, w / 2));
  TPolygon hex;
  hex.reserve(6);
  for (int i = 0; i < 6; ++i) {
    const double a = i * 60 * kDegToRad;
    hex.push_back({static_cast<float>(Rect.Left + r + std::nearbyint(r * std::cos(a))),
                   static_cast<float>(Rect.Top + r + std::nearbyint(r * std::sin(a)))});
  }
  Polygon(hex, DashStyle, Style);
}

void TLWCanvas::Poly(bool Bezier, const std::vector<TPoint>& Points, int32_t Count, int32_t Weight,
                     TAlphaColor Color, TPenStyle Style, const TDashStyle& DashStyle, int32_t firstPoint) {
  // Zero stops here, whereas a direct call of Polyline reads it as all points; negative values do
  // mean all in both branches.
  if (Count == 0) return;
  _Canvas->Stroke.Color = Color;
  _Canvas->Stroke.Thickness = static_cast<float>(Weight);
  setDash(Style, DashStyle, true);
  if (!Bezier) {
    Polyline(Points, Count, firstPoint, DashStyle, Style, false);
    return;
  }
  if (Points.empty()) return;
  const int32_t last = static_cast<int32_t>(std::min<size_t>(Points.size() - 1, INT32_MAX));
  if (Count < 1 || Count > last) Count = last;
  // This check keeps the start index inside Points. When firstPoint equals Count, no curve fits
  // and the path holds just a move and a close.
  if (firstPoint < 0 || firstPoint > Count) return;
  FPath.Clear();
  FPath.MoveTo(pointF(Points[static_cast<size_t>(firstPoint)]));
  // Each curve begins at the end point of the one before, hence the step of three. From 0 with
  // Count 7 the curves use points 1 to 3 and 4 to 6; point 7 is left over and ignored. The 64-bit
  // index keeps i + 3 from overflowing near the largest Count.
  for (int64_t i = firstPoint; i + 3 <= Count; i += 3) {
    const auto k = static_cast<size_t>(i);
    FPath.CurveTo(pointF(Points[k + 1]), pointF(Points[k + 2]), pointF(Points[k + 3]));
  }
  FPath.ClosePath();
#if LW_VCL
  gdiStroke(FPath);
#else
  if (FOpacity > 0) _Canvas->DrawPath(FPath, FOpacity);
#endif
}

bool TLWCanvas::PathPolyline(const TPathData& APath, const TDashStyle& DashStyle, TPenStyle Style) {
  setDash(Style, DashStyle, true);
  if (FOpacity > 0) _Canvas->DrawPath(APath, FOpacity);
  return false;
}

void TLWCanvas::PolylineToPath(const std::vector<TPoint>& Points, TPathData& APath) {
  if (Points.empty()) return;
  APath.MoveTo(pointF(Points[0]));
  for (size_t i = 1; i < Points.size(); ++i) APath.LineTo(pointF(Points[i]));
}

// Always rebuilds FPath, without the comparison Polyline makes, and leaves the stroking to
// DrawPath. Count is limited to the last point's index.
bool TLWCanvas::PolylineToPath(const std::vector<TPoint>& Points, int32_t Count) {
  if (Count <= 0 || Points.empty()) return false;
  const int32_t last = static_cast<int32_t>(std::min<size_t>(Points.size() - 1, INT32_MAX));
  if (Count > last) Count = last;
  FPath.Clear();
  FPath.MoveTo(pointF(Points[0]));
  for (int32_t i = 1; i <= Count; ++i) FPath.LineTo(pointF(Points[static_cast<size_t>(i)]));
  _Canvas->Stroke.Cap = TStrokeCap::Flat;
  _Canvas->Stroke.Join = TStrokeJoin::Bevel;
  return true;
}

// Strokes whatever FPath holds at the time. A Polyline with other points, a Bezier Poly or
// DrawData in between can replace the path built by PolylineToPath.
void TLWCanvas::DrawPath() {
  if (FOpacity > 0) _Canvas->DrawPath(FPath, FOpacity);
}

// The returned reference stays valid while other texts are added, since the map holds pointers,
// but not after the cache is emptied; use it at once. Callers must not alter the path, because it
// is the cached original: DrawData asks for a copy by passing InPlace as false.
TPathData& TLWCanvas::parsedPath(const std::string& Data) {
  auto it = TPathDataList.find(Data);
  if (it != TPathDataList.end()) return *it->second;
  auto parsed = std::make_unique<TPathData>(Data);  // EPathDataError: nothing is cached
  // Emptied only after the new text has been parsed, so unreadable data does not cost the cache
  // its contents.
  if (TPathDataList.size() >= kMaxCachedPaths) TPathDataList.clear();
  return *TPathDataList.emplace(Data, std::move(parsed)).first->second;
}

void TLWCanvas::drawPathData(TPathData& Source, const TRectF& Target, bool InPlace) {
  TPathData* p = &Source;
  if (FAngle != 0) {
    // Turned on a copy, so that the source stays as it is.
    const double cx = FCenterRotation.X;
    const double cy = FCenterRotation.Y;
    // A turn about (cx, cy) for row vectors; the last row is chosen so that the centre maps to
    // itself. For centre (10, 0) at 90 degrees it is (10, -10), and (10, 0) goes to (0 + 10, 10 -
    // 10). Unlike rotatePoint, nothing is rounded.
    TMatrix m;
    m.m11 = CAngle;
    m.m12 = SAngle;
    m.m21 = -SAngle;
    m.m22 = CAngle;
    m.m31 = cx - cx * CAngle + cy * SAngle;
    m.m32 = cy - cx * SAngle - cy * CAngle;
    FPath = Source;
    FPath.ApplyMatrix(m);
    p = &FPath;
  } else if (!InPlace) {
    FPath = Source;
    p = &FPath;
  }
  // Fitting comes after the turn, so the bounds of the turned outline fill Target; the orientation
  // shows in the result, the position of the centre does not. It also comes before the opacity
  // test, so a path fitted in place is changed even when nothing is drawn.
  p->FitToRect(Target);
  if (!(FOpacity > 0)) return;
  _Canvas->FillPath(*p, FOpacity);
  _Canvas->DrawPath(*p, FOpacity);
}

void TLWCanvas::DrawData(const std::string& Data) {
  drawPathData(parsedPath(Data), normalized(FLeft, FTop, FRight, FBottom), false);
}

void TLWCanvas::DrawData(const std::string& Data, const TRectF& Rect) {
  drawPathData(parsedPath(Data), Rect, false);
}

void TLWCanvas::DrawData(TPathData& Data) { drawPathData(Data, normalized(FLeft, FTop, FRight, FBottom), true); }

// ---------------------------------------------------------------------------------------------
// Bitmaps

void TLWCanvas::Draw(int32_t X, int32_t Y, const TBitmap& graphic) {
  Draw(X, Y, graphic, graphic.Width(), graphic.Height(), 0, 0, 1, 1);
}

void TLWCanvas::Draw(int32_t X, int32_t Y, const TBitmap& graphic, int32_t W, int32_t H, int32_t OriginX,
                     int32_t OriginY, double RatioSizeX, double RatioSizeY) {
  const float opacity = bitmapOpacity();
  if (graphic.IsEmpty() || !(opacity > 0)) return;
  // With both origins 0, W and H do not crop but set the drawn size. For a 256 x 256 bitmap, W and
  // H of 128 and ratios of 1, the whole image is shrunk to 128 x 128; with OriginX 64 the 128 x
  // 128 piece starting there is drawn unscaled. The far edges are summed as doubles to avoid
  // integer overflow.
  const TRectF source = (OriginX != 0 || OriginY != 0)
                            ? TRectF{static_cast<float>(OriginX), static_cast<float>(OriginY),
                                     static_cast<float>(static_cast<double>(OriginX) + W),
                                     static_cast<float>(static_cast<double>(OriginY) + H)}
                            : TRectF{0, 0, static_cast<float>(graphic.Width()), static_cast<float>(graphic.Height())};
  const int32_t dw = SafeRound32(W * RatioSizeX);
  const int32_t dh = SafeRound32(H * RatioSizeY);
  const TRectF dest{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(static_cast<double>(X) + dw),
                    static_cast<float>(static_cast<double>(Y) + dh)};
  _Canvas->DrawBitmap(graphic, source, dest, opacity, _HighSpeed_Bitmap.load());
}

// ---------------------------------------------------------------------------------------------
// Colour filters

namespace {
// n / 1000 rounded half to even.
inline uint32_t roundThousandths(uint32_t n) {
  // 2500 gives 2 and 3500 gives 4, the even neighbour in both cases; 2501 gives 3.
  uint32_t q = n / 1000;
  const uint32_t r = n % 1000;
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  return q;
}
}  // namespace

template <typename F>
void TLWCanvas::filterPixels(F&& Filter) {
  TBitmapData data;
  // When the pixels cannot be mapped, the bitmap is left unchanged and the caller is not told.
  if (!FBitmap->Map(TMapAccess::ReadWrite, data)) return;
  for (int32_t y = 0; y < data.Height(); ++y) {
    uint32_t* row = data.Scanline(y);
    for (int32_t x = 0; x < data.Width(); ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      if (a == 0) continue;  // nothing shows; its colour is not kept anyway
      const TAlphaColor c = UnpremultiplyColor(p);
      uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      Filter(r, g, b);
      // The channels are combined without masking, so a filter must return values of at most 255;
      // a larger one would spill into the next channel or the alpha.
      row[x] = PremultiplyColor((a << 24) | (r << 16) | (g << 8) | b);
    }
  }
}

void TLWCanvas::GrayScale() {
  filterPixels([](uint32_t& r, uint32_t& g, uint32_t& b) {
#if LW_VCL
    // One rounding of the weighted sum.
    const uint32_t v = roundThousandths(299 * r + 587 * g + 114 * b);
#else
    // Rounding each term separately can differ from rounding the sum: for red 2, green 1, blue 0
    // the terms 598 and 587 each round to 1 and give 2, while their sum 1185 gives 1.
    const uint32_t v = roundThousandths(299 * r) + roundThousandths(587 * g) + roundThousandths(114 * b);
#endif
    r = g = b = std::min<uint32_t>(v, 255);
  });
}

void TLWCanvas::InvertColor() {
  filterPixels([](uint32_t& r, uint32_t& g, uint32_t& b) {
    r = 255 - r;
    g = 255 - g;
    b = 255 - b;
  });
}

void TLWCanvas::SepiaColor() {
  filterPixels([](uint32_t& r, uint32_t& g, uint32_t& b) {
    // The three results are computed before any channel is written, because r, g and b are
    // references and each formula needs all the old values. White gives sums of 344505, 306765 and
    // 238935, hence (255, 255, 239).
    const uint32_t nr = std::min<uint32_t>(255, roundThousandths(393 * r + 769 * g + 189 * b));
    const uint32_t ng = std::min<uint32_t>(255, roundThousandths(349 * r + 686 * g + 168 * b));
    const uint32_t nb = std::min<uint32_t>(255, roundThousandths(272 * r + 534 * g + 131 * b));
    r = nr;
    g = ng;
    b = nb;
  });
}

void TLWCanvas::LightColor(uint8_t LightValue) {
  filterPixels([LightValue](uint32_t& r, uint32_t& g, uint32_t& b) {
    // The sum is at most 510 in 32 bits, so it cannot wrap before it is limited.
    r = std::min<uint32_t>(255, r + LightValue);
    g = std::min<uint32_t>(255, g + LightValue);
    b = std::min<uint32_t>(255, b + LightValue);
  });
}

void TLWCanvas::DarkColor(uint8_t DarkValue) {
  filterPixels([DarkValue](uint32_t& r, uint32_t& g, uint32_t& b) {
    // Compared before subtracting because the channels are unsigned: 10 - 20 would wrap to a huge
    // value instead of stopping at 0.
    r = r > DarkValue ? r - DarkValue : 0;
    g = g > DarkValue ? g - DarkValue : 0;
    b = b > DarkValue ? b - DarkValue : 0;
  });
}

}  // namespace orvane
