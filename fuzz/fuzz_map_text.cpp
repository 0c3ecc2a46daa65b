// The map's text format (a "[map]" section, then groups, geofences and grids) over any bytes,
// read by one map control on a headless host that lives for the whole run.
//
// The library's clock is a hand-driven one that moves the same step per input, so that what the
// map does between inputs (its timers, the tiles a view asks for) is the same for the same
// input: with the real clock every input took paths of its own, which the fuzzer kept counting
// as rare coverage, and an input cost tens of milliseconds of its bookkeeping.
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "fuzz_input.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace {

struct Map {
  Map() : clock(std::make_shared<orvane::TManualClock>(100000)) {
    orvane::SetClock(clock);
    host = std::make_unique<orvane::ui::THeadlessHost>(400, 300);
    map = new orvane::TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 400, 300);
  }
  std::shared_ptr<orvane::TManualClock> clock;
  std::unique_ptr<orvane::ui::THeadlessHost> host;
  orvane::TOrvaneControl* map;  // owned by the host's form
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Map m;
  try {
    m.map->setToTxt(orvane::fuzz::Text(Data, Size));
  } catch (const orvane::Exception&) {
  }
  m.host->Pump();
  return 0;
}
