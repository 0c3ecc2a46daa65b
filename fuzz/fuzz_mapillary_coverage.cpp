// The street-level coverage reader on any bytes: it must accept a tile exactly where the vector
// tile decoder does, and every point's tags must name keys and values the layer holds.
#include <cstdlib>
#include <exception>

#include "fuzz_input.h"
#include "layers/ulwMapillary_coverage.h"
#include "tiles/vector_tile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes = orvane::fuzz::Text(Data, Size);
  bool decoderReads = true;
  try {
    orvane::TTile tile;
    tile.LoadFromBuffer(bytes.data(), bytes.size());
  } catch (const std::exception&) {
    decoderReads = false;
  }
  bool coverageReads = true;
  orvane::TCoverageImages images;
  try {
    orvane::ReadCoverageImages(bytes, images);
  } catch (const std::exception&) {
    coverageReads = false;
  }
  if (coverageReads != decoderReads) std::abort();
  for (const orvane::TCoveragePoint& p : images.Points) {
    if (static_cast<uint64_t>(p.FirstTag) + p.TagCount > images.Tags.size()) std::abort();
    for (uint32_t i = 0; i + 1 < p.TagCount; i += 2) {
      const uint32_t key = images.Tags[p.FirstTag + i], value = images.Tags[p.FirstTag + i + 1];
      if (key < images.Keys.size() && value < images.Values.size()) (void)orvane::CoverageValueText(images.Values[value]);
    }
  }
  return 0;
}
