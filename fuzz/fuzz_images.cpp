// PNG and JPEG decoding of any bytes.
#include "fuzz_input.h"
#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  orvane::TBitmap png, jpeg, any;
  orvane::DecodePng(Data, Size, png);
  orvane::DecodeJpeg(Data, Size, jpeg);
  orvane::DecodeImage(Data, Size, any);
  return 0;
}
