// Direction answers (Google, Bing, HERE) and photo-search answers over any bytes.
#include "fuzz_input.h"
#include "services/ulwDirections.h"
#include "services/ulwPanoramio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  (void)orvane::ReadGoogleDirections(text);
  (void)orvane::ReadBingDirections(text);
  (void)orvane::ReadHereDirections(text);
  std::vector<std::string> items;
  bool more = false;
  std::string error;
  (void)orvane::ReadPanoramioPhotos(text, items, more, error);
  return 0;
}
