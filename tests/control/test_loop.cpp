// The map control's loop on a hand-driven clock: renders, animations, the deferred queue,
// activation, the timers' speed, a host-driven loop and application events.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

class LoopTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map.reset(NewMap());
    map->setTileServer(tsNone);  // renders ask for no tile
    map->setIdle(true);  // the test drives the loop
    Step(*map);          // completes the control (its first tick)
    host->Pump();
    // The first paint centres the view and arms a repaint 100 ms later: let both pass.
    Step(*map);
    Step(*map, 120);
    Step(*map);
    host->Pump();
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }
  std::unique_ptr<TestMap> map;
};

TEST_F(LoopTest, TheRepaintTickRendersOnlyWhenARepaintIsPendingAndAtMostEvery16Ms) {
  // (repaint requested before the step, ms the step advances, renders so far)
  struct Case {
    bool request;
    int64_t advance;
    uint64_t renders;
  };
  const Case steps[] = {
      {false, 17, 0}, {true, 17, 1}, {false, 17, 1},  // one render per request
      {true, 17, 2}, {true, 10, 2},                   // 10 ms later: not yet
      {false, 6, 3},                                  // 16 ms after the last render
      {false, 17, 3},
  };
  const uint64_t base = host->PaintCount();
  for (const Case& c : steps) {
    if (c.request) map->doRepaint(1);
    Step(*map, c.advance);
    EXPECT_EQ(host->PaintCount() - base, c.renders);
  }
  // Inactive: requests wait for the activation.
  map->doRepaint(1);
  map->setMapActive(false);
  Step(*map);
  EXPECT_EQ(host->PaintCount() - base, 3u);
  map->setMapActive(true);
  Step(*map);
  EXPECT_EQ(host->PaintCount() - base, 4u);
}

TEST_F(LoopTest, TheOwnTimersRunBothTicksAndATimerExceptionReachesTheHost) {
  map->setIdle(false);
  std::vector<std::string> errors;
  host->OnException = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  };
  int timeouts = 0;
  map->OnTilesTimeout = [&](TObject*) {
    ++timeouts;
    throw std::runtime_error("timeout handler failed");
  };
  // No render may find this tile-less screen complete while the watch runs.
  map->LockDraw();
  map->FCheckBackgroundComplete = true;  // the last render left tiles missing
  const uint64_t base = host->PaintCount();
  // A screen that gets no tile for 5000 ms times out once, then again 5000 ms later.
  for (int i = 0; i < 320; ++i) Tick(16);  // 5120 ms
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"timeout handler failed"});
  // The timers kept running: the failed tick's handler is not the end of the loop.
  map->UnLockDraw();
  map->doRepaint(1);
  Tick(16);
  Tick(16);
  EXPECT_GT(host->PaintCount(), base);
  map->LockDraw();
  map->FCheckBackgroundComplete = true;  // that render found the screen complete: missing again
  for (int i = 0; i < 312; ++i) Tick(16);
  EXPECT_EQ(timeouts, 2);
  map->UnLockDraw();
  map->FCheckBackgroundComplete = false;
}

TEST_F(LoopTest, AZoomAnimationGrowsOrShrinksTheTilesStepByStepToTheTarget) {
  struct Frame {
    int32_t size;
    double lat, lng;
  };
  struct Case {
    const char* name;
    uint8_t target;
    std::vector<Frame> frames;  // one per 17 ms step; the last one ends the animation
    int32_t endSize;
    double endLat, endLng;
    TLastAction endAction;
    int64_t lastStepMs = 17;  // the step that ends it (longer than the effect: a late end)
  };
  // From (0, 0) around the fixed point (10, 20) with the default 500 ms effect.
  const Case cases[] = {
      {"zoom in", 15,
       {{265, 0.339623, 0.679245}, {282, 0.921986, 1.843972}, {308, 1.688312, 3.376623}, {343, 2.536443, 5.072886},
        {387, 3.385013, 6.770026}, {439, 4.168565, 8.337130}, {500, 4.880000, 9.760000}},
       256, 5, 10, laZoomPlus},
      {"zoom out", 13,
       {{252, -0.158730, -0.317460}, {243, -0.534979, -1.069959}, {230, -1.130435, -2.260870},
        {213, -2.018779, -4.037559}, {191, -3.403141, -6.806283}, {165, -5.515152, -11.030303},
        {135, -8.962963, -17.925926}},
       256, -10, -20, laPan},
      // A frame that came after the effect's time (a busy machine): the map still lands around
      // the fixed point, not around the centre it started from.
      {"zoom in, late", 15, {{265, 0.339623, 0.679245}}, 256, 5, 10, laZoomPlus, 600},
      {"zoom out, late", 13, {{252, -0.158730, -0.317460}}, 256, -10, -20, laPan, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestMap> fresh(NewMap());  // no earlier action: the effect runs
    TestMap& m = *fresh;
    m.setIdle(true);
    m.DelayCenter(0, 0);
    Step(m);
    Step(m);  // the bounds message of the first size comes first
    ASSERT_EQ(m.latitude(), 0);
    m.StartZoomAnimation(c.target, 10, 20);
    EXPECT_EQ(m.MapAnimation(), maZoom);
    for (const Frame& f : c.frames) {
      Step(m);
      EXPECT_EQ(m.ScaleTileSize(), f.size);
      EXPECT_NEAR(m.latitude(), f.lat, 1e-6);
      EXPECT_NEAR(m.longitude(), f.lng, 1e-6);
      EXPECT_EQ(m.Zoom(), 14);
      EXPECT_TRUE(m.isMoving());
    }
    Step(m, c.lastStepMs);
    EXPECT_EQ(m.MapAnimation(), maNone);
    EXPECT_EQ(m.Zoom(), c.target);
    EXPECT_EQ(m.ScaleTileSize(), c.endSize);
    EXPECT_NEAR(m.latitude(), c.endLat, 1e-9);
    EXPECT_NEAR(m.longitude(), c.endLng, 1e-9);
    EXPECT_EQ(static_cast<int>(m.LastAction()), static_cast<int>(c.endAction));
    EXPECT_FALSE(m.isMoving());
    EXPECT_DOUBLE_EQ(m.WorldInfo()->FZoomAnimScale, 1.0);
  }
}

// Stopped early, the map lands on its target zoom and says so as the animation's own end does:
// the observers (the scale bar among them) hear of the new zoom, and so does the host.
TEST_F(LoopTest, StoppingAZoomAnimationLandsOnItsTargetAtOnce) {
  std::vector<std::string> journal;
  RecordingObserver watcher(&journal, "w");
  watcher.OnMapChangeBounds = [&](TObject*) { journal.push_back("stopped"); };
  watcher.OnMapzoom = [&](TObject*) { journal.push_back("zoom " + std::to_string(map->Zoom())); };
  int zoomEvents = 0;
  map->OnChangeMapZoom = [&](TObject*) { ++zoomEvents; };
  map->Attach(&watcher);
  map->DelayCenter(0, 0);
  Step(*map);
  host->Pump();  // what the centring itself announced
  journal.clear();
  map->StartZoomAnimation(16, 10, 20);
  Step(*map);
  map->doStopAnimation();
  host->Pump();
  EXPECT_EQ(map->MapAnimation(), maNone);
  EXPECT_EQ(map->Zoom(), 16);
  EXPECT_EQ(map->ScaleTileSize(), 256);
  EXPECT_EQ(map->LastAction(), laPan);
  EXPECT_NEAR(map->latitude(), -10, 1e-9);
  EXPECT_NEAR(map->longitude(), -20, 1e-9);
  EXPECT_EQ(journal, (std::vector<std::string>{"stopped", "zoom 16"}));
  EXPECT_EQ(zoomEvents, 1);
  map->Detach(&watcher);
}

TEST_F(LoopTest, APanMovesByElapsedTimeAndEndsOnItsTarget) {
  map->DelayCenter(10, 20);
  Step(*map);
  map->PanTo(11, 22, 100);
  EXPECT_EQ(map->MapAnimation(), maPan);
  // Each 17 ms step moves 17/100 of the way; past 100 ms the pan lands on the target.
  const double progress[] = {0.17, 0.34, 0.51, 0.68, 0.85, 1.0};
  for (double p : progress) {
    Step(*map);
    EXPECT_NEAR(map->latitude(), 10 + p, 1e-9);
    EXPECT_NEAR(map->longitude(), 20 + 2 * p, 1e-9);
  }
  EXPECT_EQ(map->MapAnimation(), maNone);
  EXPECT_FALSE(map->isMoving());

  map->PanTo(11, 22, 100);  // already there: nothing starts
  EXPECT_EQ(map->MapAnimation(), maNone);
}

TEST_F(LoopTest, EachMapKeepsItsOwnPanDuration) {
  std::unique_ptr<TestMap> other(NewMap());
  other->setIdle(true);
  other->PanTo(1, 1, 1000);
  map->PanTo(1, 1, 100);  // a short pan on this map does not shorten the other's
  EXPECT_EQ(other->MaxTimePan(), 1000);
  EXPECT_EQ(map->MaxTimePan(), 100);
  for (int i = 0; i < 7; ++i) {
    clock->AdvanceMs(17);
    map->ProcessMessages();
    other->ProcessMessages();
  }
  EXPECT_EQ(map->MapAnimation(), maNone);
  EXPECT_EQ(other->MapAnimation(), maPan);
  map->PanTo(2, 2);
  EXPECT_EQ(map->MaxTimePan(), 250);
}

TEST_F(LoopTest, ARotationIsAppliedAtOnceWhenCloseElseAnimatedToItsTarget) {
  // Each step adds the whole time since the start divided by the increment, so the turn speeds
  // up until it is clamped to the target.
  struct Case {
    int32_t from, to;
    std::vector<int32_t> angles;  // after each 17 ms step
  };
  const Case cases[] = {
      {0, 90, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 15, 18, 21, 24, 27, 30, 34, 38, 42,
               46, 50, 54, 59, 64, 69, 74, 79, 85, 90}},
      {0, -90, {0, 0, 0, 0, 0, -1, -2, -3, -4, -5, -7, -9, -11, -13, -15, -17, -20, -23, -26, -29,
                -32, -36, -40, -44, -48, -52, -57, -62, -67, -72, -77, -82, -88, -90}},
      {100, 10, {100, 100, 100, 100, 100, 99, 98, 97, 96, 95, 93, 91, 89, 87, 85, 82, 79, 76, 73,
                 70, 66, 62, 58, 54, 50, 46, 41, 36, 31, 26, 21, 15, 10}},
  };
  int boundsEvents = 0;
  map->OnChangeMapBounds = [&](TObject*) { ++boundsEvents; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    map->setRotationAngle(static_cast<float>(c.from));
    ASSERT_TRUE(map->AnimRotationAngleTo(c.to));
    EXPECT_FALSE(map->AnimRotationAngleTo(c.to + 30));  // one runs already
    std::vector<int32_t> seen;
    while (seen.size() < c.angles.size()) {
      Step(*map);
      seen.push_back(static_cast<int32_t>(map->RotationAngle()));
    }
    EXPECT_EQ(seen, c.angles);
    Step(*map);  // the end posted 3025: its handler runs on the next pump
  }
  EXPECT_EQ(boundsEvents, 3);

  // Less than 5 degrees away: at once, and no animation.
  map->setRotationAngle(10);
  EXPECT_FALSE(map->AnimRotationAngleTo(14));
  EXPECT_EQ(map->RotationAngle(), 14);
}

TEST_F(LoopTest, TheDeferredQueueDeliversOneMessagePerTickOldestFirst) {
  std::vector<std::string> journal;
  map->OnChangeMapBounds = [&](TObject*) { journal.push_back("bounds"); };
  map->OnShapeFocus = [&](TObject*) { journal.push_back("focus"); };
  TObject shape;
  TLwNotify& queue = *map->DeferredQueue();
  map->DelayCenter(1, 2);
  queue.NotifyMessage(3025, nullptr, nullptr);
  queue.NotifyMessage(3083, &shape, nullptr);
  queue.NotifyMessage(3025, nullptr, nullptr);  // pending already: not queued twice
  const std::vector<std::string> expected[] = {{}, {"bounds"}, {"bounds", "focus"}, {"bounds", "focus"}};
  EXPECT_NE(map->latitude(), 1);
  for (const auto& after : expected) {
    Step(*map);
    EXPECT_EQ(map->latitude(), 1);  // the centre came first
    EXPECT_EQ(journal, after);
  }
}

TEST_F(LoopTest, AMessagePostedByAWorkerWhileAnotherIsHandledIsKept) {
  std::vector<std::string> journal;
  map->OnChangeMapBounds = [&](TObject*) {
    journal.push_back("bounds");
    std::thread worker([&] { map->DeferredQueue()->NotifyMessage(3061, nullptr, nullptr); });
    worker.join();
  };
  // The centre is stored while the map is inactive, so nothing is queued for it yet.
  map->setMapActive(false);
  map->DelayCenter(7, 8);
  map->setMapActive(true);
  map->DeferredQueue()->NotifyMessage(3025, nullptr, nullptr);
  const double before = map->latitude();
  Step(*map);  // bounds; its handler's worker posts 3061 meanwhile
  EXPECT_EQ(journal, std::vector<std::string>{"bounds"});
  EXPECT_EQ(map->latitude(), before);
  Step(*map);
  EXPECT_EQ(map->latitude(), 7);
}

TEST_F(LoopTest, ActivationIsACounterThatPausesAndResumesTheTimers) {
  map->setIdle(false);
  std::vector<std::string> journal;
  RecordingObserver watcher(&journal, "w");
  map->Attach(&watcher);
  struct Case {
    bool activate;
    int32_t counter;
    bool paused;
  };
  const Case steps[] = {{false, 1, true}, {false, 2, true}, {true, 1, true}, {true, 0, false}, {true, 0, false}};
  for (const Case& c : steps) {
    map->setMapActive(c.activate);
    EXPECT_EQ(map->MapActiveCounter(), c.counter);
    EXPECT_EQ(map->Active(), c.counter == 0);
    EXPECT_EQ(map->RepaintTimer()->Paused(), c.paused);
    EXPECT_EQ(map->AnimationTimer()->Paused(), c.paused);
    EXPECT_EQ(map->MapServer()->Pause(), c.paused);
  }
  host->Pump();
  // Only the activations are heard: an inactive map notifies nobody. Each activation runs the
  // size handling twice (width - 1, then back), which announces the size and the end of move.
  const std::vector<std::string> resized = {"w 3033", "w 3041", "w 3033", "w 3041"};
  std::vector<std::string> expected = {"w 3063", "w 3063"};
  expected.insert(expected.end(), resized.begin(), resized.end());
  expected.insert(expected.end(), resized.begin(), resized.end());
  EXPECT_EQ(journal, expected);
  map->Detach(&watcher);
}

TEST_F(LoopTest, TimerSpeedIsNeverBelow16MsAndKeepsTheActiveState) {
  map->setIdle(false);
  struct Case {
    uint32_t value, interval;
  };
  for (const Case& c : {Case{5, 16}, Case{40, 40}, Case{16, 16}}) {
    map->setTimerSpeed(c.value);
    EXPECT_EQ(map->TimerSpeed(), c.interval);
    EXPECT_EQ(map->AnimationTimer()->Interval(), c.interval);
    EXPECT_TRUE(map->Active());
    EXPECT_FALSE(map->RepaintTimer()->Paused());
  }
  map->setMapActive(false);
  map->setMapActive(false);
  map->setTimerSpeed(30);
  EXPECT_EQ(map->MapActiveCounter(), 2);
  EXPECT_TRUE(map->RepaintTimer()->Paused());
}

TEST_F(LoopTest, AHostDrivenLoopPausesTheTimersAndStepsAtMostEvery16Ms) {
  EXPECT_TRUE(map->RepaintTimer()->Paused());
  map->doRepaint(1);
  const uint64_t base = host->PaintCount();
  for (int i = 0; i < 10; ++i) Tick(16);  // the paused timers render nothing
  EXPECT_EQ(host->PaintCount(), base);
  clock->AdvanceMs(5);
  map->ProcessMessages();
  map->ProcessMessages();  // twice within 16 ms: one step
  EXPECT_EQ(host->PaintCount(), base + 1);
  map->doRepaint(1);
  map->ProcessMessages();
  EXPECT_EQ(host->PaintCount(), base + 1);

  map->setIdle(false);  // the timers take over again
  Tick(16);
  EXPECT_EQ(host->PaintCount(), base + 2);
}

TEST_F(LoopTest, ApplicationEventsPauseAndResumeTheMap) {
  map->setIdle(false);
  int changes = 0;
  map->OnChangeMapActive = [&](TObject*) { ++changes; };
  struct Case {
    ui::TApplicationEvent event;
    bool active, foreground;
  };
  const Case steps[] = {
      {ui::aeEnteredBackground, false, false},
      {ui::aeWillBecomeForeground, true, true},
      {ui::aeWillBecomeInactive, false, false},
      {ui::aeBecameActive, true, true},
  };
  for (const Case& c : steps) {
    host->ReportAppEvent(c.event);
    EXPECT_EQ(map->Active(), c.active);
    EXPECT_EQ(map->Foreground(), c.foreground);
    EXPECT_EQ(map->RepaintTimer()->Paused(), !c.active);
  }
  EXPECT_EQ(changes, 4);

  map->MapServer()->SetCacheSize(100);
  host->ReportAppEvent(ui::aeLowMemory);
  EXPECT_EQ(map->MapServer()->CacheSize(), 92);

  // When the host handles the events itself, the map no longer listens.
  map->SetuseExternControlEvents(true);
  EXPECT_EQ(host->AppEventHandlerCount(), 0);
  host->ReportAppEvent(ui::aeEnteredBackground);
  EXPECT_TRUE(map->Active());
  EXPECT_TRUE(map->Foreground());
}

}  // namespace
}  // namespace orvane::test
