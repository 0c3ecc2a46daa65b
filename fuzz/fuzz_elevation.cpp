// The elevation answer readers over any bytes: they end, and every value they give is finite.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "services/ulwGeocoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  std::vector<double> values;
  if (orvane::ReadElevations(text, values) == values.empty()) std::abort();
  for (double v : values)
    if (!std::isfinite(v)) std::abort();
  double one = 0;
  if (orvane::ReadOpenRouteServiceElevation(text, one) && !std::isfinite(one)) std::abort();
  return 0;
}
