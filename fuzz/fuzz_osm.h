// What the two OSM fuzz targets share: the first byte picks a small block size (so tags, lines
// and characters meet block ends), the rest is the file; a read runs on the fuzzer's thread.
#pragma once

#include <string>

#include "fuzz_input.h"
#include "osm/ulwOSM.h"

namespace orvane::fuzz {

inline int32_t OsmBlockSize(const uint8_t* Data) { return 8 + Data[0] * 16; }

inline std::string OsmText(const uint8_t* Data, size_t Size) { return Text(Data + 1, Size - 1); }

// Reads text into f as a stream of blocks of that size.
inline void OsmRead(TOSMFile& f, const std::string& text, int32_t block, TFileTypeOSM kind) {
  TStringStream stream(text);
  f.setBuffetSize(block);
  f.openStream(&stream, kind);
  if (kind == ftOSM ? f.CheckSignatureOSM() : f.CheckSignatureOLT()) {
    if (kind == ftOSM) f.ParseOSM();
    else f.ParseOLT();
  }
  f.finishRead();
}

}  // namespace orvane::fuzz
