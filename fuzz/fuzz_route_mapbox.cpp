// The MapBox answer reader over any text (see fuzz_route.h).
#include "fuzz_route.h"
#include "routing/ReMapBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return orvane::fuzz::RunRouteReader(Data, Size, orvane::MapBoxRoutingExecute);
}
