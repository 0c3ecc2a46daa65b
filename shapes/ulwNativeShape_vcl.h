// Shape colours written once for both deliverables, and the point-of-interest drawing of the VCL
// build.
//
// The FMX build's colours are alpha-red-green-blue with 0 as "no colour"; the VCL build's are that
// framework's colours: red in the low byte, no alpha (a high byte names a system colour), and
// 0x1FFFFFFF as "no colour", so that black (0) is a colour like any other. A default written as an
// opaque ARGB literal goes through ShapeColor and names the same colour in either build.
#pragma once

#include <cstdint>

#include "platform/lwExport.h"
#include "rendering/ulwGraphics.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// "No colour": a border or hover colour with this value is not drawn (or falls back).
inline constexpr TAlphaColor kNoShapeColor = LW_VCL ? 0x1FFFFFFFu : 0u;

// Argb (alpha-red-green-blue) in this build's colour form; a transparent one is "no colour".
constexpr TAlphaColor ShapeColor(TAlphaColor Argb) noexcept {
  if ((Argb >> 24) == 0) return kNoShapeColor;
  if (!LW_VCL) return Argb;
  return ((Argb & 0xFFu) << 16) | (Argb & 0xFF00u) | ((Argb >> 16) & 0xFFu);
}

#if LW_VCL
// The classic canvas has no translucent pen: below opacity 100 the pen colour of a symbol is
// lightened by 100 - Opacity instead ("no colour" stays).
void LightenTranslucentPen(TLWCanvas& Canvas, int32_t Opacity);

// The ellipse of a point of interest in Rect. Opaque (both opacities 100) it is the canvas's
// ellipse; otherwise a 360-vertex polygon, which the canvas blends at its fill opacity.
void DrawBlendableEllipse(TLWCanvas& Canvas, const TRect& Rect, int32_t Opacity, int32_t FillOpacity,
                          const TDashStyle& Dash, TPenStyle Style);
#endif

}  // namespace orvane
ORVANE_PUBLIC_END
