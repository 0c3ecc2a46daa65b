// The map the layer tests draw on: 400 x 300 pixels, loaded, no tiles (an even empty colour),
// centred on kLat, kLng at zoom 12, on a headless host with a hand-driven clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"

namespace orvane::test {

class LayerMapTest : public ControlTest {
protected:
  static constexpr double kLat = 45.0, kLng = 5.0;

  void SetUp() override {
    ControlTest::SetUp();
    map = NewLoadedMap(400, 300);
    map->setTileServer(tsNone);
    map->setEmptyTileColor(0xFF204060);
    map->setCenter(kLat, kLng);
    map->SetZoom(12);
    host->Pump();
  }
  // The position under a pixel of the view.
  TLatLng At(int32_t X, int32_t Y) { return map->FromXYToLatLng(X, Y); }
  // A render of the view onto the host's surface.
  void Render() {
    map->Invalidate();
    ASSERT_TRUE(PaintUntil(*map, [&] { return map->RepaintRequests() == 0; }));
    Tick(17);
  }

  TestMap* map = nullptr;
};

}  // namespace orvane::test
