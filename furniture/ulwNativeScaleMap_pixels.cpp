#include "furniture/ulwNativeScaleMap_pixels.h"

#include <algorithm>
#include <cmath>

namespace orvane {

float PixelAligned(const TCanvas& Canvas, float Value, float Thickness, bool AlongX) {
  const TMatrix& m = Canvas.Matrix();
  const double deviceScale = Canvas.Scale();
  if (!m.IsAxisAligned()) return Value;
  const double factor = (AlongX ? m.m11 : m.m22) * deviceScale;
  const double offset = (AlongX ? m.m31 : m.m32) * deviceScale;
  if (!std::isfinite(factor) || !std::isfinite(offset) || factor == 0 || !std::isfinite(Value)) return Value;
  const double device = Value * factor + offset;
  const double width = std::max(1.0, std::round(std::fabs(Thickness * factor)));
  const double aligned = std::fmod(width, 2.0) == 1.0 ? std::floor(device) + 0.5 : std::round(device);
  return static_cast<float>((aligned - offset) / factor);
}

TRectF PixelAligned(const TCanvas& Canvas, const TRectF& R, float Thickness) {
  return TRectF{PixelAligned(Canvas, R.Left, Thickness, true), PixelAligned(Canvas, R.Top, Thickness, false),
                PixelAligned(Canvas, R.Right, Thickness, true), PixelAligned(Canvas, R.Bottom, Thickness, false)};
}

}  // namespace orvane
