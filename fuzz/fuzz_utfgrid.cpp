// The UTF-grid reader over any bytes, and the lookup of every cell of what it read.
#include <cstdint>

#include "core/ulwMapUtil_readers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  orvane::TlwUTFJson grid;
  grid.setJSon(orvane::fuzz::Text(Data, Size));
  // Every cell of the first rows (the lookup must stay inside the grid, whatever its shape).
  for (int32_t row = -1; row <= grid.RowCount() && row < 64; ++row)
    for (int32_t col = -1; col < 300; ++col) {
      const std::string key = grid.KeyAt(row, col);
      if (!key.empty()) (void)grid.Fields(key);
    }
  return 0;
}
