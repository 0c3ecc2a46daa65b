// Thin axis-aligned lines of the map furniture (the grid, the scale bar, the compass ticks that
// lie along an axis, frames) on whole device pixels: a line N device pixels wide covers N pixels
// of its colour instead of N + 1 pixels of a blend, at every device scale.
#pragma once

#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The coordinate (X when AlongX, else Y, in the canvas's user space) at which a line of
// Thickness user units, running across that axis, covers whole device pixels: on a pixel's
// centre when its width in device pixels (rounded, at least 1) is odd, on a pixel's edge when it
// is even. Value as it is when the canvas's transform turns or shears, or is not finite.
float PixelAligned(const TCanvas& Canvas, float Value, float Thickness, bool AlongX);

// A rectangle's edges for an outline of Thickness user units, each on whole device pixels.
TRectF PixelAligned(const TCanvas& Canvas, const TRectF& R, float Thickness);

}  // namespace orvane
ORVANE_PUBLIC_END
