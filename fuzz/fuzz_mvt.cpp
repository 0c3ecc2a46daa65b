// Vector tile decoding of any bytes (the protobuf reader raises on bad input).
#include "fuzz_input.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "tiles/vector_tile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  orvane::TDecodedTile tile;
  orvane::TStringStream stream(orvane::fuzz::Text(Data, Size));
  try {
    tile.LoadFromStream(stream, 512);
  } catch (const orvane::Exception&) {
  }
  return 0;
}
