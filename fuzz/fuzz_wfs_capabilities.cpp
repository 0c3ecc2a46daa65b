// The WFS capabilities reader over any bytes (any declared encoding).
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "layers/ulwNativeLayer_wfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<orvane::TLWRecordFeature> types;
  std::string error;
  const bool ok = orvane::ReadWFSCapabilities(orvane::fuzz::Text(Data, Size), types, error);
  // A document read whole names its types; a refused one says why.
  if (ok == error.empty()) return 0;
  __builtin_trap();
}
