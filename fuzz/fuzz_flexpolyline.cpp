// The route geometry decoders over any text: points or EFlexiblePolyline, nothing else. The
// flexible polyline's points are finite; the encoded polyline is read at 5 and 6 decimals.
#include <cmath>
#include <cstdlib>

#include "fuzz_input.h"
#include "routing/FlexiblePolyline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace orvane;
  const std::string text = fuzz::Text(Data, Size);
  try {
    for (const TFlexiblePolylinePoint& p : DecodeFlexiblePolyline(text))
      if (!std::isfinite(p.Latitude) || !std::isfinite(p.Longitude) || !std::isfinite(p.Z)) std::abort();
  } catch (const EFlexiblePolyline&) {
  }
  for (int precision : {5, 6}) {
    try {
      for (const TFlexiblePolylinePoint& p : DecodePolyline(text, precision))
        if (!std::isfinite(p.Latitude) || p.Z != 0) std::abort();
    } catch (const EFlexiblePolyline&) {
    }
  }
  return 0;
}
