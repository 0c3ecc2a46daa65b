// The KML reader over any bytes: map-data text of the document and the messages of what it left
// out; every marker line it writes must hold a position on the globe.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapKMLParser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> messages;
  const std::string text = orvane::KmlToLWMap(orvane::fuzz::Text(Data, Size), "http://host/maps/", &messages);
  orvane::TLWMapDataFile file;
  file.setText(text);
  const std::string markers = file.ReadSection("[markers]");
  size_t start = 0;
  while (start < markers.size()) {
    size_t end = markers.find("\r\n", start);
    if (end == std::string::npos) end = markers.size();
    const orvane::TLWParamParser record(markers.substr(start, end - start), ';');
    const double lat = record.ToDouble("lat", NAN), lng = record.ToDouble("lng", NAN);
    if (!(std::fabs(lat) <= 90) || !(std::fabs(lng) <= 180)) std::abort();
    // A downloaded document never names a local file.
    if (record.ToStr("icon").rfind('/', 0) == 0) std::abort();
    start = end + 2;
  }
  return 0;
}
