// The point-of-interest drawing of the VCL build: translucent ellipses as polygons the classic
// canvas can blend, translucent pens lightened.
#include "shapes/ulwNativeShape_vcl.h"

#if LW_VCL

#include <vector>

#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geometry.h"
#include "platform/lwSysUtils.h"

namespace orvane {

void LightenTranslucentPen(TLWCanvas& Canvas, int32_t Opacity) {
  // The "no colour" value must pass through unchanged, because lightening it would turn it into a
  // drawable colour. Opacity 70 lightens the pen by 30.
  if (Opacity == 100 || Canvas.Pen().Color == kNoShapeColor) return;
  Canvas.Pen().Color = GetHighlightColorBy(Canvas.Pen().Color, 100 - Opacity);
}

void DrawBlendableEllipse(TLWCanvas& Canvas, const TRect& Rect, int32_t Opacity, int32_t FillOpacity,
                          const TDashStyle& Dash, TPenStyle Style) {
  if (Opacity == 100 && FillOpacity == 100) {
    Canvas.Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Dash, Style);
    return;
  }
  // Widened to 64 bits before subtracting, so that a rectangle with extreme edges cannot overflow
  // 32-bit arithmetic.
  const int64_t w = int64_t{Rect.Right} - Rect.Left, h = int64_t{Rect.Bottom} - Rect.Top;
  const int64_t cx = Rect.Left + w / 2, cy = Rect.Top + h / 2;
  std::vector<TPoint> ring(360);
  for (size_t d = 0; d < 360; ++d) {
    // One vertex per degree. The table entries are divided by 1000: with Rect 0 to 100, cx and w /
    // 2 are both 50, and an entry of 1000 gives x = 100.
    ring[d] = {SafeRound32(static_cast<double>(cx) + static_cast<double>(w / 2) * _cos360[d] / 1000.0),
               SafeRound32(static_cast<double>(cy) + static_cast<double>(h / 2) * _Sin360[d] / 1000.0)};
  }
  Canvas.Polygon(ring, Dash, Style, false);
}

}  // namespace orvane

#endif  // LW_VCL
