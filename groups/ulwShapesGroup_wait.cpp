// The busy indicator of a marker whose picture loads.
#include "groups/ulwShapesGroup_wait.h"

#include <vector>

#include "rendering/ulwGraphics.h"

namespace orvane {

// Moves a block to and fro over a bar across the marker: Animation changes the position, and Draw
// turns it into pixels.
TLWAnimationGraphicWait::TLWAnimationGraphicWait(int64_t Value) : TLWAnimationShape(Value) {
  FTiming = 250;
  drawsOverMarker();
}

void TLWAnimationGraphicWait::Animation() {
  // The turn comes before the step: at 3 going up, 3 + 1 exceeds 3, so the block goes to 2.
  if (FPosition + FDirection > 3 || FPosition + FDirection < 0) FDirection = -FDirection;
  FPosition += FDirection;
  TLWAnimationShape::Animation();
}

void TLWAnimationGraphicWait::Draw(TLWCanvas& Canvas, const TRect& Rect, TLWShape* /*Shape*/) {
  const int32_t top = Rect.Top + 11, bottom = Rect.Top + 22;
  Canvas.AlphaBlendPolygon({{Rect.Left, top}, {Rect.Right, top}, {Rect.Right, bottom}, {Rect.Left, bottom}},
                           BackgroundColor, Opacity);
  const int32_t left = Rect.Left + 4 * FPosition, right = left + 8;
  Canvas.AlphaBlendPolygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, Color, Opacity);
}

}  // namespace orvane
