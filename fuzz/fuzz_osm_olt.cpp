// The OLT reader over any bytes, read on the fuzzer's thread in small blocks (the first byte
// picks the block size), then written back and read again: the second read must keep every
// way and tagged node the first kept (untagged nodes are not written).
#include <cstdlib>
#include <string>

#include "fuzz_osm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const int32_t block = orvane::fuzz::OsmBlockSize(Data);
  orvane::TOSMFile f;
  orvane::fuzz::OsmRead(f, orvane::fuzz::OsmText(Data, Size), block, orvane::ftOLT);
  orvane::TStringStream out;
  f.doSaveToOLTStream(out);
  orvane::TOSMFile g;
  orvane::fuzz::OsmRead(g, out.DataString(), block, orvane::ftOLT);
  auto tagged = [](orvane::TOSMFile& file) {
    int n = 0;
    file.FNodeList->ForEach([&](orvane::TNodeOSM& node) { n += node.isUntagged() ? 0 : 1; });
    return n;
  };
  if (tagged(g) != tagged(f) || g.FWayList->Count() != f.FWayList->Count()) std::abort();
  return 0;
}
