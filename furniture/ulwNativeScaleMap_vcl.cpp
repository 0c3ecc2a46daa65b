// The scale bar in the classic framework's build: that build has no layout over the map, so the
// drawer paints the bar, the radius scale and the compass on the map's own drawing surface when
// the map has painted its shapes (observer message 3060), and every change repaints the map.
//
// The drawing is that of the other build (the same placement, strokes and letters, so the two
// pictures agree), with what this build does otherwise: the colours are this build's (red in the
// low byte), the centre cross starts 2 pixels off the centre, the compass letters stand at (letter
// angle + rotation + 90) degrees, the trackers' arrows at 90 - their bearing, and the bar reports
// its left edge at its legend's and its height from its margin.
#include "furniture/ulwNativeScaleMap.h"

#if LW_VCL

#include <algorithm>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_world.h"
#include "furniture/ulwNativeScaleMap_pixels.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

// A colour of this build (blue in the high byte, red in the low one, system colours allowed) as
// a colour of the canvas, opaque.
TAlphaColor canvasColorOf(TAlphaColor C) {
  const uint32_t c = GetShadowColorBy(C, 0) & 0xFFFFFF;
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

int32_t roundPixel(double v) { return static_cast<int32_t>(Round(v)); }

// The drawer's colours as canvas colours while it paints; its own are back afterwards.
class TCanvasColors {
public:
  TCanvasColors(TAlphaColor& Color, TAlphaColor& Light) : FColor(Color), FLight(Light), FSaved{Color, Light} {
    Color = canvasColorOf(Color);
    Light = canvasColorOf(Light);
  }
  ~TCanvasColors() {
    FColor = FSaved[0];
    FLight = FSaved[1];
  }
  TCanvasColors(const TCanvasColors&) = delete;
  TCanvasColors& operator=(const TCanvasColors&) = delete;

private:
  TAlphaColor& FColor;
  TAlphaColor& FLight;
  TAlphaColor FSaved[2];
};

}  // namespace

void TLWNativeScaleMap::bindSurfacePaint() {
  FObserver->OnShapesPaint = [this](TObject* Sender) { WM_Subject_ShapesPaint(Sender); };
  FObserver->OnMapActiveChange = [this](TObject* Sender) { WM_Subject_ActiveChange(Sender); };
  FObserver->OnMapRotation = [this](TObject* Sender) { WM_Subject_MapRotation(Sender); };
}

void TLWNativeScaleMap::Update() {
  // Not once the map announced its end (it forgets this drawer then).
  if (FMap != nullptr && !FObserver->MapFree()) FMap->Invalidate();
}

void TLWNativeScaleMap::WM_Subject_ActiveChange(TObject*) { Update(); }

void TLWNativeScaleMap::WM_Subject_MapRotation(TObject*) { Update(); }

void TLWNativeScaleMap::WM_Subject_ShapesPaint(TObject* Sender) {
  auto* surface = dynamic_cast<TLWCanvas*>(Sender);
  if (!FVisible || FMap == nullptr || surface == nullptr || surface->Canvas() == nullptr) return;
  TCanvas& C = *surface->Canvas();
  const TCanvasSaveState saved = C.SaveState();
  {
    const TCanvasColors colors(FColor, FLightColor);
    // Drawn anew at every render: the surface holds nothing of the last one.
    const bool cache = FCachePictures;
    FCachePictures = false;
    DrawToCanvas(C);
    FCachePictures = cache;
  }
  reportSurfaceExtent();
  C.RestoreState(saved);
  if (FRadiusScale || FCompass) DrawRadius(C);
}

void TLWNativeScaleMap::reportSurfaceExtent() {
  if (FStyle == sbsLine) {
    const int32_t a = 5 * std::min(FBarSize, 4) - 5;
    FHeight = FYMargin + a;
  } else {
    FHeight = std::max(FBarSize, 4) + HT + FYMargin;
  }
  FLeft = XP + XB + WT;
}

void TLWNativeScaleMap::DrawRadius(TCanvas& ACanvas) {
  TCanvas& C = ACanvas;
  const TLWWorldInfo* world = FMap != nullptr ? FMap->WorldInfo() : nullptr;
  const double w = world != nullptr ? world->FTrueWidth : C.Width();
  const double h = world != nullptr ? world->FTrueHeight : C.Height();
  const int32_t CX = roundPixel(w / 2), CY = roundPixel(h / 2);
  const int32_t rotation = FMap != nullptr ? roundPixel(FMap->RotationAngle()) : 0;
  const int32_t zoom = FMap != nullptr ? FMap->Zoom() : 0;
  const int32_t compassRadius = this->compassRadius(CX, CY, zoom);
  const TCanvasSaveState saved = C.SaveState();
  const TCanvasColors colors(FColor, FLightColor);
  // The letters' table counts from the screen's right: N at 90 plus the rotation.
  drawRadiusPicture(C, CX, CY, rotation, compassRadius);
  // The cross's inner halves, 2 to 4 pixels off the centre.
  drawCentreCross(C, CX, CY, 2, 4);
  if (compassRadius > 0 && !FColorAngles.empty()) {
    C.Fill.Kind = TBrushKind::Solid;
    drawTrackers(C, CX, CY, compassRadius, 0);
  }
  C.RestoreState(saved);
}

}  // namespace orvane

#endif  // LW_VCL
