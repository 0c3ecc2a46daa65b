// A blank map (no tiles, one light grey) on a headless host with a hand-driven clock, for the
// companions: painted through the host, so that pixel probes see what the screen shows, with the
// mouse driven at points of the docked controls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "../control/control_fixture.h"
#include "platform/ui/lwUI.h"

namespace orvane::test {

class CompanionTest : public ControlTest {
protected:
  // A W x H map on a host of the same size, blank in kBackground, its layout placed.
  TestMap* NewBlankMap(int32_t W = 400, int32_t H = 300) {
    TestMap* map = NewLoadedMap(W, H);
    map->setTileServer(tsNone);
    map->setEmptyTileColor(kBackground);
    map->setShowCopyrightTile(false);
    map->OnCompleteTiles = [this](TObject*) { ++completes; };
    PaintNow(*map);
    return map;
  }
  // Renders and paints until a fresh frame reached the host's surface.
  void PaintNow(TestMap& map) {
    map.Invalidate();
    const int before = completes;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (completes == before && std::chrono::steady_clock::now() < limit) {
      Tick(17);
      Dispatcher().pumpUntil([&] { return map.RepaintRequests() > 0; }, 20);
    }
    Tick(17);
    Tick(17);
    host->PaintNow();
  }
  // The host point at (X, Y) of a control.
  static ui::TPointF At(const ui::TControl& C, float X, float Y) { return C.LocalToAbsolute({X, Y}); }
  static ui::TPointF Middle(const ui::TControl& C) { return At(C, C.Width() / 2, C.Height() / 2); }
  void Press(ui::TPointF P) { host->InjectMouseDown(ui::mbLeft, P.X, P.Y); }
  void Release(ui::TPointF P) { host->InjectMouseUp(ui::mbLeft, P.X, P.Y); }
  void Click(ui::TPointF P) {
    Press(P);
    Release(P);
  }
  // A pixel of the host's surface without its alpha, after a paint of the host's tree.
  uint32_t Screen(float X, float Y) {
    host->PaintNow();
    return Pixel(static_cast<int32_t>(X), static_cast<int32_t>(Y)) & 0x00FFFFFF;
  }

  static constexpr TAlphaColor kBackground = 0xFFE0F0FF;
  int completes = 0;
};

}  // namespace orvane::test
