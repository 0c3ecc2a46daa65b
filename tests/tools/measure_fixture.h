// A map of 400 x 300 pixels at zoom 12 over (45, 5), drawn off screen without tiles, whose
// measure tool a test drives with the pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "tools/ulwNativeMeasureMap.h"

namespace orvane::test {

class MeasureTest : public ControlTest {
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
    tool = map->MeasureTool();
    ASSERT_NE(tool, nullptr);
  }
  // One render: the shapes get their screen positions and styles, and can be hovered.
  void Render() {
    for (int pass = 0; pass < 3; ++pass) {
      const uint64_t before = map->RenderCount();
      for (int i = 0; i < 2 && map->RenderCount() == before; ++i) map->RepaintMap(false);
      ASSERT_GT(map->RenderCount(), before);
    }
    map->ShapesGroup()->ShapesReady = true;
  }
  // The queued messages and the deferred queue run.
  void Settle() {
    for (int i = 0; i < 3; ++i) Step(*map);
  }
  std::pair<float, float> At(const TLatLng& p) const {
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(p, x, y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  std::pair<float, float> At(const TLWPointLine* p) const { return At(TLatLng{p->FLng, p->FLat}); }
  void Down(float x, float y) {
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, x, y);
  }
  void Up(float x, float y, int64_t after = 30) {
    clock->AdvanceMs(after);
    host->InjectMouseUp(ui::mbLeft, x, y);
  }
  void MoveTo(float x, float y, int64_t after = 30) {
    clock->AdvanceMs(after);
    host->InjectMouseMove(x, y);
  }
  // A click on the map where no shape is.
  void Click(float x, float y) {
    MoveTo(x, y);
    Down(x, y);
    Up(x, y);
    Render();
  }
  // Presses at From (over a handle, once hovered), moves in steps to To and releases there. The
  // map takes the offset between the pointer and the dragged shape at the first move: that one
  // is a single pixel.
  void Drag(std::pair<float, float> From, std::pair<float, float> To) {
    MoveTo(From.first, From.second);
    Down(From.first, From.second);
    MoveTo(From.first, From.second + 1, 60);
    for (int step = 1; step <= 4; ++step) {
      const float t = step / 4.0f;
      MoveTo(From.first + (To.first - From.first) * t, From.second + (To.second - From.second) * t, 60);
    }
    Up(To.first, To.second);
    Render();
  }

  TestMap* map = nullptr;
  TLWNativeMeasureMap* tool = nullptr;
};

}  // namespace orvane::test
