// The map's text format (a "[map]" section, then groups, geofences and grids) over any bytes,
// read by one map control on a headless host that lives for the whole run.
//
// The library's clock is a hand-driven one that moves the same step per input, so that what the
// map does between inputs (its timers, the tiles a view asks for) is the same for the same
// input: with the real clock every input took paths of its own, which the fuzzer kept counting
// as rare coverage, and an input cost tens of milliseconds of its bookkeeping.
//
// Each input leaves the map as it found it: the groups it made are removed and an empty text
// read, which frees its shapes and messages and puts the map's settings back. An input that
// ends with more memory taken than freed makes the fuzzer look for a leak, a scan of the whole
// heap; inputs that kept their shapes until the next one paid that scan nearly every time.
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_observer.h"
#include "fuzz_input.h"
#include "groups/ulwShapesGroup.h"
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
    Reset();
  }
  // Back to an empty map with the format's default settings.
  void Reset() {
    for (orvane::TLWShapes* g : map->getShapesGroups())
      if (g != nullptr && !g->ProtectToExternClear()) g->Remove();
    map->setToTxt(std::string());
    host->Pump();
    // The messages the reads left for the map's loop (3027 and the like), which a clock that does
    // not move never runs, are handed out as the loop would, one at a time.
    if (orvane::TLwNotify* queue = map->DeferredQueue())
      for (int i = 0; i < 64 && queue->Count() > 0; ++i) queue->PumpMessage();
    host->Pump();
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
  m.Reset();
  return 0;
}
