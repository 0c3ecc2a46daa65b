// The GPX reader over any bytes: map-data text of the document and the messages of what it left
// out; every record it writes must hold a position.
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/ulwMapGPXParser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> messages;
  const std::string text = orvane::GpxToLWMap(orvane::fuzz::Text(Data, Size), &messages);
  // A waypoint line always starts with its fixed fields and position.
  for (size_t at = text.find("clickable=true;"); at != std::string::npos; at = text.find("clickable=true;", at + 1))
    if (text.compare(at + 15, 4, "lat=") != 0) std::abort();
  return 0;
}
