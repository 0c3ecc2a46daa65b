// Colour texts (names, #hex, rgb()/rgba(), dark(), light(), gradient(), variables) over any
// bytes, with and without names, and through a variable list that refers to itself.
#include "core/ulwMapUtil_colors.h"
#include "fuzz_input.h"
#include "platform/lwStringList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TStringList variables = [] {
    orvane::TStringList v;
    v.Add("@a=@b");
    v.Add("@b=dark(@a)");
    v.Add("@c=red");
    return v;
  }();
  const std::string text = orvane::fuzz::Text(Data, Size < 4096 ? Size : 4096);
  uint32_t color = 0;
  orvane::TryStrToColor(text, 0, nullptr, color, true);
  orvane::TryStrToColor(text, 0, &variables, color, false);
  try {
    (void)orvane::StrToColor(text, 0, &variables, true);
  } catch (const orvane::Exception&) {
  }
  (void)orvane::GetHashColor(text);
  return 0;
}
