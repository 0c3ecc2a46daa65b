// The GeoJSON to map-data text converter over any bytes: the six sections always, in order.
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/ulwMapGeoJsonParser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> messages;
  const std::string text = orvane::GeoJSONtoLWMAP(orvane::fuzz::Text(Data, Size), &messages);
  size_t at = 0;
  for (const char* header : {"[map]", "[markers]", "[polylines]", "[polygones]", "[rectangles]", "[circles]"}) {
    at = text.find(header, at);
    if (at == std::string::npos) std::abort();
  }
  return 0;
}
