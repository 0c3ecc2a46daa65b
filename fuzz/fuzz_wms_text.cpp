// What a WMS answer's text goes through before a host reads it (feature information, time
// values): the bytes decoded by their declared encoding are always valid UTF-8, the time values
// of any text stay within their bound, each a date-time on the calendar, and feature-information
// answers in GeoJSON and GML are read without fault.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "layers/ulwNativeLayer_wms.h"
#include "layers/ulwNativeLayer_wmscaps.h"
#include "platform/lwEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes = orvane::fuzz::Text(Data, Size);
  const std::string text = orvane::XmlBytesToUtf8(bytes);
  if (!orvane::IsValidUtf8(text)) std::abort();
  std::vector<double> times;
  if (orvane::WMSTimeValues(bytes, times, 500)) {
    if (times.empty() || times.size() > 500) std::abort();
    for (double t : times)
      if (!std::isfinite(t) || t < -700000 || t > 3000000) std::abort();
  }
  // Feature-information answers read as GeoJSON and as GML: no feature holds more attributes
  // than the answer has bytes.
  for (const char* format : {"application/json", "application/vnd.ogc.gml"})
    for (const orvane::TLWFeatureInfo& f : orvane::ReadFeatureInfo(format, text))
      if (f.Attributes.size() > text.size()) std::abort();
  return 0;
}
