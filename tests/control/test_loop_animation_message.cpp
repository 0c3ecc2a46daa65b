// The animation tick of the map's loop and the message that announces shape animations: sent at
// once to the observers when the tick ran the shapes' animations, something was animated and
// nothing else (a pan, a zoom, an earlier animation) was the map's last action; never during a
// gesture, nor within 16 ms of the previous shape-animation tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "control/control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane::test {
namespace {

class AnimationMessageTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    observer.OnMapAnimation = [this](TObject*) { ++messages; };
    NewScene();
  }
  // A fresh map, its view settled, watched by the observer.
  void NewScene() {
    if (map) map->Detach(&observer);
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setIdle(true);  // the test drives the loop
    map->SetZoom(12);
    map->setCenter(45, 5);
    Step(*map);
    Step(*map, 120);
    Step(*map);
    host->Pump();
    map->ShapesGroup()->ShapesReady = true;
    map->Attach(&observer);
    messages = 0;
    steps = 0;
  }
  void TearDown() override {
    map->Detach(&observer);
    map.reset();
    ControlTest::TearDown();
  }
  // A point of interest in view that blinks at every tick; steps counts the animation's steps.
  TLWShapePOI* AddBlinking() {
    TLWShapePOI* poi = map->ShapesGroup()->getShapes("animated")->Pois()->AddPoi(45, 5);
    auto blink = std::make_unique<TlwAnimationBlink>();
    blink->setTiming(0);
    blink->OnAnimation = [this](TObject*) { ++steps; };
    poi->setAnimationShape(std::move(blink));
    return poi;
  }
  // A shape-animation tick with nothing animated: the next one comes from now.
  void PrimeTick() {
    clock->AdvanceMs(17);
    map->doThreadPumpRotation();
  }
  // A render (the frame's collection pass lists the groups the animation tick walks), then the
  // map's last action made Action through what sets it: a pan, a zoom, or a render and a pointer
  // move (which end those).
  void RenderWithLastAction(TLastAction Action) {
    int i = 0;
    do {
      map->RepaintMap(false);
      host->InjectMouseMove(10, 10);
      host->Pump();
    } while (map->LastAction() != laNone && ++i < 3);
    ASSERT_EQ(map->LastAction(), laNone);
    if (Action == laPan) map->setCenter(45.0001, 5);
    if (Action == laZoomMoins) map->SetZoom(map->Zoom() - 1);
    ASSERT_EQ(map->LastAction(), Action);
  }

  std::unique_ptr<TestMap> map;
  TOrvaneObserver observer;
  int messages = 0;
  int steps = 0;
};

TEST_F(AnimationMessageTest, SentWhenTheTickAnimatedShapesAndNothingElseWasGoingOn) {
  struct Case {
    const char* name;
    bool animated;        // a blinking shape on the map
    bool hidden;          // its group hidden
    TLastAction before;   // the map's last action before the tick
    bool gesture;         // a touch gesture runs
    int64_t afterMs;      // since the previous shape-animation tick
    bool stepped;         // the animation took a step
    bool sent;            // the message came
    TLastAction after;
  };
  const Case cases[] = {
      {"animated, idle map", true, false, laNone, false, 17, true, true, laAnimation},
      {"nothing animated", false, false, laNone, false, 17, false, false, laNone},
      {"its group hidden", true, true, laNone, false, 17, false, false, laNone},
      {"16 ms after the last tick", true, false, laNone, false, 16, false, false, laNone},
      {"during a gesture", true, false, laNone, true, 17, false, false, laNone},
      {"after a pan", true, false, laPan, false, 17, true, false, laPan},
      {"after a zoom", true, false, laZoomMoins, false, 17, true, false, laZoomMoins},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScene();
    RenderWithLastAction(laNone);
    PrimeTick();
    if (c.animated) AddBlinking();
    if (c.hidden) map->ShapesGroup()->getShapes("animated")->setVisible(false);
    RenderWithLastAction(c.before);
    ASSERT_EQ(map->ShapesGroup()->AnimationShapesCount(), c.animated && !c.hidden ? 1 : 0);
    map->WorldInfo()->FInGesture = c.gesture;
    messages = 0;
    steps = 0;
    clock->AdvanceMs(c.afterMs);
    map->doThreadPumpRotation();
    map->WorldInfo()->FInGesture = false;
    EXPECT_EQ(steps, c.stepped ? 1 : 0);
    EXPECT_EQ(messages, c.sent ? 1 : 0);
    EXPECT_EQ(map->LastAction(), c.after);
    // Announced once: the next tick steps again but stays silent while the action stands.
    if (c.sent) {
      clock->AdvanceMs(17);
      map->doThreadPumpRotation();
      EXPECT_EQ(steps, 2);
      EXPECT_EQ(messages, 1);
    }
  }
}

// Through the loop the host drives: one message for the first tick that animates; the render
// that follows sets the last action back, and the next tick announces again.
TEST_F(AnimationMessageTest, TheHostDrivenLoopAnnouncesAgainOnceARenderEndedTheLastAction) {
  AddBlinking();
  RenderWithLastAction(laNone);
  int seen = 0;
  for (int frame = 0; frame < 12 && seen < 2; ++frame) {
    const int before = messages;
    Step(*map);
    if (messages > before) {
      EXPECT_EQ(messages - before, 1);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
  EXPECT_GE(steps, 2);
}

}  // namespace
}  // namespace orvane::test
