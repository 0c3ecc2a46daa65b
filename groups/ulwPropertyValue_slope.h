// The manager's slope table: ranges of slope in percent and the colour of each, used to colour
// the stretches of a line by the slope between its vertices.
//
// Threads: main thread; the table takes no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One range: MinSlope <= slope < MaxSlope (percent) is drawn in Color.
struct TSlopeColor {
  double MinSlope = 0;
  double MaxSlope = 0;
  TAlphaColor Color = 0;
};

class TCSlopeColors : public TObject {
public:
  TCSlopeColors() = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(FASlopeColors.size()); }
  void Clear() noexcept { FASlopeColors.clear(); }
  // Appends a range.
  void Add(double AMinSlope, double AMaxSlope, TAlphaColor AColor);
  // Nothing outside 0..Count-1; otherwise the last range takes the deleted one's place (the order
  // of the ranges is not kept).
  void Delete(int32_t index);
  // EAssertionFailed outside 0..Count-1.
  TSlopeColor Get(int32_t index) const;
  // The first range with MinSlope <= Slope < MaxSlope, copied into ASlopeColor: its index, -1
  // when none (ASlopeColor then unchanged). A slope that is not a number is in no range.
  int32_t Find(double Slope, TSlopeColor& ASlopeColor) const;
  // The same search: true with the range's colour.
  bool FindColor(double Slope, TAlphaColor& AColor) const;

  // Stroke width (pixels) and opacity (percent) of the coloured stretches.
  uint8_t Weight = 8;
  uint8_t Opacity = 80;

private:
  std::vector<TSlopeColor> FASlopeColors;
};

}  // namespace orvane
ORVANE_PUBLIC_END
