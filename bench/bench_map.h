// A map control on a headless host for the benchmarks that paint the whole control.
#pragma once

#include <cstdint>
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace orvane::bench {

// A fresh dispatcher, a Width x Height headless host in Host and a loaded map filling it,
// without zoom animation; the host owns the map.
inline TOrvaneControl* NewHeadlessMap(std::unique_ptr<ui::THeadlessHost>& Host, int32_t Width, int32_t Height) {
  Dispatcher().reset();
  Host = std::make_unique<ui::THeadlessHost>(Width, Height);
  auto* map = new TOrvaneControl(Host->Form());
  map->SetBounds(0, 0, Width, Height);
  map->Loaded();
  map->setZoomEffect(false);
  return map;
}

}  // namespace orvane::bench
