// TLWAnimationGraphicWait: the busy indicator a marker shows while its picture loads. A grey bar
// across the marker, 11 to 22 pixels below its top, in which a light-blue block of 8 pixels goes
// back and forth in four positions, one step every 250 ms. The marker attaches it when it asks
// the image pool for a picture the pool does not hold yet, and detaches it when the picture
// arrives or fails for good.
//
// Main thread only, like the shape it is attached to.
#pragma once

#include <cstdint>

#include "core/ulwMapUtil_geometry.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape_vcl.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWAnimationGraphicWait : public TLWAnimationShape {
public:
  // Value: the number of steps (0 = endless).
  explicit TLWAnimationGraphicWait(int64_t Value = 0);

  // The bar over Rect and the block at its position, both at Opacity percent.
  void Draw(TLWCanvas& Canvas, const TRect& Rect, TLWShape* Shape) override;
  // The block moves one position (0..3, turning at both ends), then the chain steps.
  void Animation() override;

  int32_t Position() const noexcept { return FPosition; }
  TAlphaColor Color = ShapeColor(0xFF87CEFA);
  TAlphaColor BackgroundColor = ShapeColor(0xFF808080);
  uint8_t Opacity = 50;

private:
  int32_t FPosition = 0;
  int32_t FDirection = 1;
};

}  // namespace orvane
ORVANE_PUBLIC_END
