// The MapQuest directions and elevation-profile readers over any bytes: they end; directions
// that read end with the totals line after at least one point, and every height is an integer
// of the profile (never -32768).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/lwStringList.h"
#include "services/ulwOpenMapQuestServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = orvane::fuzz::Text(Data, Size);
  orvane::TStringList lines;
  if (orvane::ReadMapQuestDirections(text, lines) ? lines.Count() < 2 : lines.Count() != 0) std::abort();
  std::vector<int32_t> heights;
  if (orvane::ReadMapQuestHeights(text, heights) == heights.empty()) std::abort();
  for (int32_t h : heights)
    if (h == -32768) std::abort();
  return 0;
}
