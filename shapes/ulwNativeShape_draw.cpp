// The shape base: drawing hooks, built-in disc icons and bitmaps of a shape.
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwGraphics_stamp.h"
#include "shapes/ulwNativeShape.h"

namespace orvane {

namespace {

constexpr TAlphaColor k3DOuterFill = 0xFFD3D3D3;
constexpr TAlphaColor k3DOuterPen = 0xFFA9A9A9;
constexpr TAlphaColor k3DShadePen = 0x00DFDFDF;

// Ellipse is given opposite corners rather than a size; using the same side for both axes keeps
// the shape round.
void disc(TLWCanvas& canvas, int32_t left, int32_t top, int32_t side) {
  canvas.Ellipse(left, top, ScreenPixel(left, side), ScreenPixel(top, side), TDashStyle(), psSolid);
}

}  // namespace

// Calls the shape's own OnAfterDraw only, without falling back to the list's as fireAfterDraw
// does. An exception from the handler ends here and is reported, so it does not reach the caller.
void TLWShape::Draw() {
  if (!OnAfterDraw || FECCanvas == nullptr) return;
  TRect rect{FX, FY, ScreenPixel(FX, getWidth()), ScreenPixel(FY, getHeight())};
  try {
    OnAfterDraw(*FECCanvas, rect, this);
  } catch (...) {
    AssertionFailed("TLWShape.Draw", __FILE__, __LINE__);
  }
}

// The shape's own handler replaces the list's; the two never both run. Without an own handler
// FParentList is read, so the shape must then be in a list. Exceptions pass to the caller.
void TLWShape::fireBeforeDraw(TLWCanvas& Canvas, TRect& Rect) {
  if (OnBeforeDraw)
    OnBeforeDraw(Canvas, Rect, this);
  else if (FParentList->OnBeforeDraw)
    FParentList->OnBeforeDraw(Canvas, Rect, this);
}

void TLWShape::fireAfterDraw(TLWCanvas& Canvas, TRect& Rect) {
  if (OnAfterDraw)
    OnAfterDraw(Canvas, Rect, this);
  else if (FParentList->OnAfterDraw)
    FParentList->OnAfterDraw(Canvas, Rect, this);
}

void TLWShape::DrawIcon(int32_t GroupOpacity) {
  if (FECCanvas == nullptr) return;
  TLWCanvas& canvas = *FECCanvas;
  // While CreateBitmap runs, its canvas already carries the screen scale, so a factor of 1 keeps
  // the scale from being applied twice.
  const double k = FIsCreateBitmapCache ? 1.0 : getScale() * FScale;
  int32_t ax = Round32(k * getXAnchor());
  const int32_t ay = Round32(k * getYAnchor());
  // Width alone sets the size, as the icon is a disc. With k 1.5 and FW 12, side is 18; si3D
  // widens d to 20 and moves the anchor 2 further left.
  const int32_t side = Round32(k * FW);
  int32_t d = side;
  if (FStyleIcon == si3D) {
    d = ScreenPixel(d, 2);
    ax = ScreenPixel(ax, 2);
  }
  if (FIsCreateBitmapCache) {
    FLeft = ScreenPixel(FLeft, -2);
    FTop = ScreenPixel(FTop, 2);
  } else {
    // The anchor is widened before it is negated, since negating the smallest int32_t would
    // overflow.
    FLeft = ScreenPixel(FX, -static_cast<int64_t>(ax));
    FTop = ScreenPixel(FY, -static_cast<int64_t>(ay));
  }
  const int32_t penWidth = FIsCreateBitmapCache ? ScreenPixel(FBorderSize, 2) : FBorderSize;
  const bool lit = FHover || FSelected;
  canvas.Brush().Kind = TBrushKind::Solid;
  canvas.Pen().Kind = TBrushKind::Solid;

  if (FStyleIcon == si3D) {
#if !LW_VCL
    // Its discs within their pen's reach.
    const bool group = GroupOpacity > 0 && GroupOpacity < 100 && canvas.Canvas() != nullptr &&
                       canvas.Canvas()->BeginGroup(TRectF{static_cast<float>(FLeft) - 2, static_cast<float>(FTop) - 2,
                                                          static_cast<float>(FLeft) + static_cast<float>(d) + 2,
                                                          static_cast<float>(FTop) + static_cast<float>(d) + 2});
    if (group) {
      canvas.setOpacity(100);
      canvas.setFillOpacity(100);
    }
    // The overlapping discs are drawn opaque and the group is blended once, so the lower ones do
    // not show through. The scope exit closes the group on the return below and on an exception.
    const TScopeExit ending([&] {
      if (group) canvas.Canvas()->EndGroup(static_cast<float>(OpacityAlpha(GroupOpacity)) / 255.0f);
    });
#else
    (void)GroupOpacity;
#endif
    // Three discs from back to front share their top left corner, so the larger ones show as a rim
    // at the right and bottom: with side 18 and FScale 1 the diameters are 20, 18 and 17.
    canvas.PenWidth(1);
    canvas.Brush().Color = k3DOuterFill;
    canvas.Pen().Color = k3DOuterPen;
    disc(canvas, FLeft, FTop, d);
    canvas.Brush().Color = FBorderColor;
    canvas.Pen().Color = k3DShadePen;
    disc(canvas, FLeft, FTop, side);
    canvas.Brush().Color = lit ? FHoverColor : FCOlor;
    canvas.Pen().Color = lit ? FHoverBorder : FBorderColor;
    canvas.PenWidth(1);
    disc(canvas, FLeft, FTop, Round32(side - FScale));
    return;
  }

  canvas.Pen().Color = lit ? FHoverBorder : FBorderColor;
  canvas.PenWidth(penWidth);
  canvas.setOpacity(FStyleIcon == siFlatNoBorder ? 0 : 100);
  canvas.Brush().Color = lit ? FHoverColor : FCOlor;
  if (FStyleIcon == siDirection) {
    const int32_t right = ScreenPixel(FLeft, d), bottom = ScreenPixel(FTop, d);
    canvas.setCenterRotation(TPoint{ScreenPixel(FLeft, d / 2), ScreenPixel(FTop, d / 2)});
    canvas.setAngle(FAngle);
    const TAlphaColor pen = canvas.Pen().Color;
    canvas.Pen().Color = FBorderColor;
    // With FLeft and FTop 100 and d 20, the tip is at (110, 80) and the base runs from (100, 110)
    // to (120, 110), the disc's horizontal diameter. The disc is drawn afterwards and covers the
    // base, leaving a pointer turned by FAngle about the centre.
    const std::vector<TPoint> triangle = {{ScreenPixel(FLeft, d / 2), ScreenPixel(FTop, -static_cast<int64_t>(d))},
                                          {right, ScreenPixel(bottom, -static_cast<int64_t>(d / 2))},
                                          {FLeft, ScreenPixel(bottom, -static_cast<int64_t>(d / 2))}};
    canvas.Polygon(triangle, TDashStyle(), psSolid, false);
    canvas.Pen().Color = pen;
  }
  disc(canvas, FLeft, FTop, d);
  // Angle and opacity are put back because the canvas is shared with whatever draws next.
  if (FStyleIcon == siDirection) canvas.setAngle(0);
  canvas.setOpacity(100);
}

void TLWShape::DrawTo(int32_t left, int32_t top, TCanvas& canvas) {
  if (FECCanvas == nullptr) return;
  TLWCanvas& surface = *FECCanvas;
  TLWShapesGroup* manager = getOwnerShapes();
  surface.setCanvas(&canvas);
  FIsDrawTo = true;
  TOnGetScale scale;
  const bool hadScale = static_cast<bool>(manager->FOnGetScale);
  int32_t savedLeft = FLeft, savedTop = FTop;
  bool positioned = false;
  try {
    if (hadScale) {
      // Laid out at its own scale while it draws into the other canvas.
      scale = std::move(manager->FOnGetScale);
      // A moved-from std::function has an unspecified value, so it is cleared explicitly before
      // the layout asks for the scale.
      manager->FOnGetScale = nullptr;
      ShowOnMap(true);
    }
    // Saved after ShowOnMap, which may move the shape; positioned tells the handler below that
    // these values are worth restoring.
    savedLeft = FLeft;
    savedTop = FTop;
    positioned = true;
    FLeft = left;
    FTop = top;
    Draw();
    if (hadScale) {
      // A handler set while drawing is kept rather than overwritten.
      if (!manager->FOnGetScale) manager->FOnGetScale = std::move(scale);
      ShowOnMap(true);
    }
    FLeft = savedLeft;
    FTop = savedTop;
  } catch (...) {
    if (hadScale && !manager->FOnGetScale && scale) manager->FOnGetScale = std::move(scale);
    if (positioned) {
      FLeft = savedLeft;
      FTop = savedTop;
    }
    FIsDrawTo = false;
    // The surface must let go of the target canvas on failure too: ToBitmap and CreateBitmap pass
    // a local one that is destroyed as they unwind.
    surface.setCanvas(nullptr);
    throw;
  }
  FIsDrawTo = false;
  surface.setCanvas(nullptr);
}

std::unique_ptr<TBitmap> TLWShape::ToBitmap() {
  // The 4 extra pixels leave a margin of 2 on each side, matching the DrawTo(2, 2) below: a width
  // of 32 gives a bitmap 36 wide. Without FECCanvas nothing is drawn, yet a bitmap is still
  // returned.
  auto bitmap = std::make_unique<TBitmap>(ScreenPixel(FW, 4), ScreenPixel(FH, 4));
  TCairoCanvas canvas(*bitmap);
  DrawTo(2, 2, canvas);
  return bitmap;
}

std::unique_ptr<TBitmap> TLWShape::CreateBitmap() {
  const double scale = screenScale();
  auto bitmap = std::make_unique<TBitmap>(ScreenPixel(Round32(FW * scale), 4), ScreenPixel(Round32(FH * scale), 4));
  TCairoCanvas canvas(*bitmap, scale);
  // DrawIcon reads this flag, so it must be set before DrawTo; the scope exit clears it even when
  // drawing throws, or later map drawing would use the bitmap layout.
  FIsCreateBitmapCache = true;
  const TScopeExit atEnd([&] { FIsCreateBitmapCache = false; });
  DrawTo(2, 2, canvas);
  return bitmap;
}

}  // namespace orvane
