// A map view of 800 x 600 pixels centred on (kLat, kLng) with a real manager, group and canvas,
// for the marker and point-of-interest tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/ulwMapUtil.h"
#include "support/lwTestView.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane::test {

// The manager only tests whether it has a map control; nothing here calls into it.
inline TOrvaneControl* FakeMapParent() {
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

constexpr double kViewLat = 48.85;
constexpr double kViewLng = 2.35;

class MapViewTest : public ::testing::Test {
protected:
  MapViewTest() {
    canvas.setSize(800, 600);
    canvas.Clear(0);
    world.FScreenScale = 1;
    world.FWidth = 800;
    world.FHeight = 600;
    View(10);
    manager.OnRePaint = [this](TObject*) { ++repaints; };
    group = manager.getShapes("g");
  }

  // Zoom z with (kViewLat, kViewLng) at pixel (400, 300).
  void View(uint8_t z) { test::CentreView(world, kViewLat, kViewLng, z, 800, 600); }

  TAlphaColor Pixel(int x, int y) const { return canvas.Bitmap()->GetPixel(x, y); }
  uint8_t Alpha(int x, int y) const { return static_cast<uint8_t>(Pixel(x, y) >> 24); }
  void ClearCanvas() { canvas.Clear(0); }

  // Pumps the dispatcher until done() holds (bounded), running step() between pumps.
  bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& step = {}) {
    return Dispatcher().pumpUntil(
        [&] {
          if (step) step();
          return done();
        },
        10000);
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  int repaints = 0;
  TLWShapesGroup manager{&canvas, FakeMapParent(), &world};
  TLWShapes* group = nullptr;
};

// Opaque colours compared without their alpha rounding.
inline bool SameRgb(TAlphaColor a, TAlphaColor b, int tolerance = 8) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return (a >> 24) > 200;
}

}  // namespace orvane::test
