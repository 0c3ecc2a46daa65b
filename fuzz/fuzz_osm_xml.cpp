// The OSM XML reader over any bytes, read on the fuzzer's thread: as one block, and as a stream
// in small blocks (the first byte picks the block size) so that tags, characters and the
// nodes-first rearrangement meet block ends. Every way kept must hold a point, and a way's
// points must be readable.
#include <cstdlib>
#include <string>

#include "fuzz_osm.h"

namespace {
void check(orvane::TOSMFile& f) {
  f.FWayList->ForEach([](orvane::TWayOSM& w) {
    if (w.Nodes.Count() == 0) std::abort();
    for (int32_t i = 0; i < w.Nodes.Count(); ++i)
      if (!w.Nodes.getNode(i)) std::abort();
  });
  std::string text;
  f.FNodeList->ToOLT(nullptr, text);
  f.FWayList->ToGeoJSON(nullptr, text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const std::string text = orvane::fuzz::OsmText(Data, Size);
  {
    orvane::TOSMFile f;
    f.openText(text, orvane::ftOSM);
    if (f.CheckSignatureOSM()) f.ParseOSM();
    f.finishRead();
    check(f);
  }
  {
    orvane::TOSMFile f;
    f.setMaxTagByElement(3);
    f.FFilterWay.OnlyIfKeyExist("highway");
    f.FFilterBounds.Add(50, 10, 40, 0);
    orvane::fuzz::OsmRead(f, text, orvane::fuzz::OsmBlockSize(Data), orvane::ftOSM);
    check(f);
  }
  return 0;
}
