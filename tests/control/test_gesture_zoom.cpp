// The host's zoom gesture with TouchZoom_NoPan: the drawn tiles follow the fingers and the zoom
// level changes when they pass half or one and a half times their start size.
#include <gtest/gtest.h>

#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"

namespace orvane::test {
namespace {

class GestureZoomTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(tsNone);  // every level counts as ready
    map->setZoomEffect(false);
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setTouchZoom_NoPan(true);
    host->Pump();
  }
  void Gesture(bool begin, bool end, double distance) {
    map->doMapGesture(TGestureEvent{gkZoom, begin, end, {200, 150}, distance, 0});
  }
  TestMap* map = nullptr;
};

TEST_F(GestureZoomTest, TheTilesFollowTheFingersAndTheLevelChangesPastTheBounds) {
  struct Step {
    double distance;
    uint8_t zoom;
    int32_t tileSize;
  };
  struct Case {
    const char* name;
    double startDistance;
    std::vector<Step> steps;
    bool fullZoom;
    int32_t restingSize;  // after the end of the gesture
  };
  const Case cases[] = {
      {"spreading", 100, {{150, 12, 306}, {260, 13, 256}, {290, 13, 286}}, false, 286},
      {"spreading, whole levels after the gesture", 100, {{150, 12, 306}, {260, 13, 256}, {290, 13, 286}}, true, 256},
      {"pinching", 300, {{260, 12, 216}, {172, 11, 256}, {152, 11, 236}}, true, 256},
      {"pinching further than half the size", 300, {{100, 11, 256}}, false, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setFullZoomAfterGestureZoom(c.fullZoom);
    // The point under the fingers (between the touch and a point 10 pixels further).
    const TLatLng under = map->FromXYToLatLng(205, 155);
    Gesture(true, false, c.startDistance);
    EXPECT_TRUE(map->WorldInfo()->FInGesture);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.distance);
      Gesture(false, false, s.distance);
      EXPECT_EQ(map->Zoom(), s.zoom);
      EXPECT_EQ(map->ScaleTileSize(), s.tileSize);
    }
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(under, x, y);
    EXPECT_NEAR(x, 205, 2);
    EXPECT_NEAR(y, 155, 2);
    Gesture(false, true, 0);
    EXPECT_FALSE(map->WorldInfo()->FInGesture);
    EXPECT_EQ(map->ScaleTileSize(), c.restingSize);
    EXPECT_EQ(map->ZoomScaleFactor(), 0);
  }
}

TEST_F(GestureZoomTest, WithoutTouchZoomNoPanTheGestureLeavesTheZoomToTheTouchLists) {
  map->setTouchZoom_NoPan(false);
  Gesture(true, false, 100);
  Gesture(false, false, 300);
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_EQ(map->ScaleTileSize(), 256);
  Gesture(false, true, 0);
}

}  // namespace
}  // namespace orvane::test
