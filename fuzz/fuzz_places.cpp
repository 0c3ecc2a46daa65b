// Place search answers (OpenStreetMap XML, with ways and junctions) and traffic incident answers
// over any bytes.
#include "fuzz_input.h"
#include "services/ulwBingServices.h"
#include "services/ulwPlaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TPlaceAnswer answer;
  orvane::ReadPlaceResults(text, 100, true, answer);
  orvane::ReadPlaceResults(text, 3, false, answer);
  (void)orvane::BingTrafficToMarkers(text, {"Minor=m.png"});
  return 0;
}
