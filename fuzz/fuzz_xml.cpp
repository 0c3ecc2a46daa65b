// The event-driven XML scanner over any bytes.
#include "core/lwtXml.h"
#include "fuzz_input.h"

namespace {
class Scanner : public orvane::TlwtXML {
protected:
  void doOnText() override { (void)NodeText(); }
  void doOnTag() override {
    (void)NodeTag();
    (void)NodeParams().Count();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Scanner s;
  s.setXml(orvane::fuzz::Text(Data, Size));
  return 0;
}
