// A map control on a headless host for the benchmarks that paint the whole control.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"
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

// The map's base tiles generated on request: solid PNG tiles whose colour follows x, y and zoom.
inline void UseGeneratedTiles(TOrvaneControl& Map) {
  Map.setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *Map.getTileServerInfo();
  info.setStreamType(stPng);
  info.setGetTileStream([](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    TBitmap b(256, 256);
    b.Clear(0xFF000000u | static_cast<uint32_t>((x * 37) & 0xFF) << 16 | static_cast<uint32_t>((y * 53) & 0xFF) << 8 |
            static_cast<uint32_t>(z * 10));
    std::vector<uint8_t> png;
    b.SaveToBytes(png);
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
}

}  // namespace orvane::bench
