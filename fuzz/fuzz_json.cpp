// The event-driven JSON scanner over any bytes.
#include "core/lwtJSON.h"
#include "fuzz_input.h"

namespace {
class Scanner : public orvane::TSAJ {
protected:
  void StartElement(const std::string& Name) override { depth += Name.size() & 1; }
  void SetElementValue(const std::string& Value) override { depth += Value.size() & 1; }
  void EndElement() override {}
  size_t depth = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Scanner s;
  try {
    s.ParseJSON(orvane::fuzz::Text(Data, Size));
  } catch (const orvane::ESAJError&) {
    // Nesting beyond the scanner's limit: refused by the documented exception.
  }
  return 0;
}
