// A map control of 400 x 300 pixels on a headless host, for the targets that read texts into a
// map: the library's clock is a hand-driven one, so that what the map does between inputs (its
// timers, the tiles a view asks for) is the same for the same input.
#pragma once

#include <memory>

#include "control/ulwOrvaneControl.h"
#include "platform/lwClock.h"
#include "platform/ui/lwUI.h"

namespace orvane::fuzz {

struct THeadlessMap {
  THeadlessMap() {
    static const auto clock = std::make_shared<TManualClock>(100000);
    SetClock(clock);
    host = std::make_unique<ui::THeadlessHost>(400, 300);
    map = new TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 400, 300);
  }
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map;  // owned by the host's form
};

}  // namespace orvane::fuzz
