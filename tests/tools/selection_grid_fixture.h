// A 400 x 300 map over (45, 5) at zoom 12 that renders off screen without tiles, so that shapes
// lie where the hover test looks for them, and a mouse driven through the headless host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"

namespace orvane::test {

class PointerMapTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    map->setEmptyTileColor(0xFF204060);
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setOffScreen(true);
    host->Pump();
    map->ShapesGroup()->ShapesReady = true;
  }
  // One render: the shapes get their screen positions and can be hovered.
  void Render() {
    const uint64_t before = map->RenderCount();
    for (int i = 0; i < 3 && map->RenderCount() == before; ++i) map->RepaintMap(false);
    ASSERT_GT(map->RenderCount(), before);
    map->ShapesGroup()->ShapesReady = true;
  }
  // The queued calls and the deferred queue run.
  void Settle() {
    for (int i = 0; i < 3; ++i) Step(*map);
  }
  std::pair<float, float> Screen(double Lat, double Lng) const {
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(Lat, Lng, x, y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  void MoveTo(float x, float y, int64_t after = 60) {
    clock->AdvanceMs(after);
    host->InjectMouseMove(x, y);
  }
  void Down(float x, float y) {
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, x, y);
  }
  void Up(float x, float y, int64_t after = 30) {
    clock->AdvanceMs(after);
    host->InjectMouseUp(ui::mbLeft, x, y);
  }
  // Hovers the pixel, presses there, moves to the target in Steps equal steps and releases. The
  // map takes the offset between the pointer and a dragged shape at the drag's first move: that
  // move is one pixel, so the shape ends one pixel short of the target's x at most.
  void Drag(float x0, float y0, float x1, float y1, int Steps = 4) {
    Render();
    MoveTo(x0, y0, 30);
    Down(x0, y0);
    MoveTo(x0 + 1, y0);
    for (int i = 1; i <= Steps; ++i) MoveTo(x0 + 1 + (x1 - x0 - 1) * i / Steps, y0 + (y1 - y0) * i / Steps);
    Up(x1, y1);
    Settle();
  }
  TestMap* map = nullptr;
};

}  // namespace orvane::test
