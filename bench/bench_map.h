// A map control on a headless host for the benchmarks that paint the whole control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwMapComponents.h"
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

// The map's base tiles answered from memory out of Tiles (encoded PNGs): tile (x, y, z) is
// Tiles[(x + RowStep * y + ZoomStep * z) mod count].
inline void UseEncodedTiles(TOrvaneControl& Map, std::vector<std::vector<uint8_t>> Tiles, int32_t RowStep,
                            int32_t ZoomStep) {
  Map.setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *Map.getTileServerInfo();
  info.setStreamType(stPng);
  info.setGetTileStream([tiles = std::move(Tiles), RowStep, ZoomStep](int32_t, TMemoryStream& s, int32_t x, int32_t y,
                                                                       int32_t z) {
    const std::vector<uint8_t>& png = tiles[static_cast<size_t>(x + RowStep * y + ZoomStep * z) % tiles.size()];
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
}

// The map's base tiles from three plain PNG tiles in map colours, made once and picked by x + y.
inline void UsePlainTiles(TOrvaneControl& Map) {
  std::vector<std::vector<uint8_t>> tiles;
  for (const TAlphaColor c : {0xFFAAD3DFu, 0xFFF2EFE9u, 0xFFD9E8C4u}) {
    TBitmap b(256, 256);
    b.Clear(c);
    tiles.emplace_back();
    b.SaveToBytes(tiles.back());
  }
  UseEncodedTiles(Map, std::move(tiles), 1, 0);
}

// Eight legends of a usual size (160 x 120, in eight colours), one for each position of the
// map's overlay layout; the layout does not own them.
inline std::vector<std::unique_ptr<TBitmap>> MakeLegends() {
  std::vector<std::unique_ptr<TBitmap>> legends;
  for (int i = 0; i < 8; ++i) {
    legends.push_back(std::make_unique<TBitmap>(160, 120));
    legends.back()->Clear(0xFF000000u | static_cast<uint32_t>(i * 30) << 16 | 0x8040u);
  }
  return legends;
}

// Shows Legends at the eight positions of the map's overlay layout, every other one at 60%
// opacity (half of them translucent), or none when Legends is empty.
inline void ShowLegends(TOrvaneControl& Map, const std::vector<std::unique_ptr<TBitmap>>& Legends) {
  TLayoutMap& layout = *Map.OverlayScreen();
  layout.Clear();
  for (size_t i = 0; i < Legends.size(); ++i)
    layout.Add("legend" + std::to_string(i), static_cast<TLegendPosition>(i), i % 2 == 0 ? 100 : 60,
               Legends[i].get());
}

}  // namespace orvane::bench
