// TCSlopeColors: the slope table of the shape manager.
#include "groups/ulwPropertyValue_slope.h"

#include <string>

namespace orvane {

// Keeps slope ranges in one unsorted vector that Find scans from the front, so where ranges
// overlap the earlier entry wins.
void TCSlopeColors::Add(double AMinSlope, double AMaxSlope, TAlphaColor AColor) {
  FASlopeColors.push_back(TSlopeColor{AMinSlope, AMaxSlope, AColor});
}

void TCSlopeColors::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // Deleting index 0 of A, B, C leaves C, B: nothing shifts, but the last range's index changes.
  FASlopeColors[static_cast<size_t>(index)] = FASlopeColors.back();
  FASlopeColors.pop_back();
}

TSlopeColor TCSlopeColors::Get(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EAssertionFailed(std::string("slope colour index out of range (").append(std::to_string(index)).append(")"));
  return FASlopeColors[static_cast<size_t>(index)];
}

int32_t TCSlopeColors::Find(double Slope, TSlopeColor& ASlopeColor) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const TSlopeColor& c = FASlopeColors[static_cast<size_t>(i)];
    // With ranges 0..5 and 5..10, a slope of 5 matches only the second.
    if (c.MinSlope <= Slope && Slope < c.MaxSlope) {
      ASlopeColor = c;
      return i;
    }
  }
  return -1;
}

bool TCSlopeColors::FindColor(double Slope, TAlphaColor& AColor) const {
  TSlopeColor c;
  // On a miss AColor keeps the caller's value.
  if (Find(Slope, c) < 0) return false;
  AColor = c.Color;
  return true;
}

}  // namespace orvane
