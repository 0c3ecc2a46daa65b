// The vector-tile style document and its expressions over any bytes: the whole text as a style
// document, then as one style layer, then as the filter and paint values of a layer. Texts that
// would name a file, an address or a sprite to fetch are read as layers only.
#include "fuzz_input.h"
#include "rendering/ulwVectorStyles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orvane::TVectorStyles styles;
  const std::string text = orvane::fuzz::Text(Data, Size);
  try {
    if (!text.empty() && text[0] == '{' && text.find("sprite") == std::string::npos)
      styles.setJSOnStyle(text);
    styles.Clear();
    styles.addRuleLayer(text);
    styles.AddRule("f", "fill", "22", "0", "{}", text, "{\"fill-color\":" + text + "}", "water");
    styles.AddRule("l", "line", "", "", "{\"line-width\":" + text + "}", "", text, "roads");
    styles.AddRule("s", "symbol", "", "", "{\"text-field\":" + text + "}", "", "{}", "places");
  } catch (const orvane::Exception&) {
  }
  styles.Clear();
  return 0;
}
