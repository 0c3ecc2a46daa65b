// The HTML-subset text renderer over any bytes: laid out and painted on a small Cairo canvas,
// left to right and right to left.
#include "fuzz_input.h"
#include "platform/lwBitmap.h"
#include "rendering/kvHTMLGraphics.h"
#include "rendering/lwCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TBitmap bitmap(200, 120);
  const std::string text = orvane::fuzz::Text(Data, Size < 16384 ? Size : 16384);
  const orvane::TGetDrawGraphic noGraphic = [](const std::string&, orvane::TBitmap*& g, int32_t, int32_t,
                                               int32_t&, int32_t&) { g = nullptr; };
  const orvane::TGetAreaAnchor noAnchor = [](int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) {};
  for (const bool rtl : {false, true}) {
    orvane::TCairoCanvas canvas(bitmap);
    canvas.Font.Size = 12;
    orvane::TRect rect{0, 0, 200, 120};
    try {
      orvane::kvDrawHTMLText(canvas, text, rtl, rect, 0, 1.0, 0, 0, noGraphic, noAnchor, -1, 1.0);
    } catch (const orvane::Exception&) {
    }
  }
  return 0;
}
