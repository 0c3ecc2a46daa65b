// The map's text format (a "[map]" section, then groups, geofences and grids) over any bytes,
// read by one map control on a headless host that lives for the whole run.
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "fuzz_input.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace {

struct Map {
  Map() : host(400, 300), map(new orvane::TOrvaneControl(host.Form())) {
    map->SetBounds(0, 0, 400, 300);
  }
  orvane::ui::THeadlessHost host;
  orvane::TOrvaneControl* map;  // owned by the host's form
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Map m;
  try {
    m.map->setToTxt(orvane::fuzz::Text(Data, Size));
  } catch (const orvane::Exception&) {
  }
  m.host.Pump();
  return 0;
}
