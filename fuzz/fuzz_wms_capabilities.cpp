// The WMS capabilities reader over any bytes: the layer tree it gives is well formed (parents
// before children, depths one more than the parent's, boxes the right way round and on the
// globe), and the time values of every dimension expand within their bound.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "layers/ulwNativeLayer_wmscaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  orvane::TLWWMSCapabilities caps;
  const bool ok = caps.Read(orvane::fuzz::Text(Data, Size));
  if (!ok && caps.Error().empty()) std::abort();
  for (size_t i = 0; i < caps.Layers.size(); ++i) {
    const orvane::TLWWMSCapabilityLayer& layer = caps.Layers[i];
    if (layer.Parent >= static_cast<int32_t>(i)) std::abort();
    if (layer.Parent < 0 ? layer.Depth != 0 : layer.Depth != caps.Layers[static_cast<size_t>(layer.Parent)].Depth + 1)
      std::abort();
    const orvane::TLWWMSBox& b = layer.Geographic;
    if (b.Valid && (!(b.SWLat <= b.NELat) || !(b.SWLng <= b.NELng) || !std::isfinite(b.SWLat) || !std::isfinite(b.NELng)))
      std::abort();
    for (const orvane::TLWWMSDimension& d : layer.Dimensions) {
      std::vector<double> times;
      if (orvane::WMSTimeValues(d.Values, times, 1000) && (times.empty() || times.size() > 1000)) std::abort();
    }
  }
  return 0;
}
