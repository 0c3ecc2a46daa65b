// The loop of an idle map on a hand-driven clock: with nothing to do it sleeps (no timer armed,
// no repaint), and whatever makes work (a repaint request, input, an animation, a deferred
// message, a tile arriving, work due later) wakes it, is done, and lets it sleep again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

class IdleLoopTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setZoomEffect(true);
    ASSERT_TRUE(Settle()) << "a new map never went to sleep";
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }

  // The loop sleeps: its timers are paused and no timer of the process is armed.
  bool Asleep() const {
    return map->LoopAsleep() && map->RepaintTimer()->Paused() && map->AnimationTimer()->Paused() &&
           map->WakeUpTimer()->Paused() && Dispatcher().msUntilNextTimer() < 0;
  }
  // Time moves on in 16 ms steps, the dispatcher firing what is due, until the loop sleeps (at
  // most Ms of the clock). Answers whether it sleeps; firstPaintAt is the clock at the first
  // paint seen.
  bool Settle(int64_t Ms = 30000) {
    const uint64_t paints = host->PaintCount();
    firstPaintAt = -1;
    for (int64_t t = 0; t <= Ms; t += 16) {
      host->Pump();
      if (firstPaintAt < 0 && host->PaintCount() != paints) firstPaintAt = clock->NowMs();
      if (Asleep()) return true;
      clock->AdvanceMs(16);
    }
    return false;
  }

  std::unique_ptr<TestMap> map;
  int64_t firstPaintAt = -1;
};

TEST_F(IdleLoopTest, ASettledMapArmsNoTimerAndNeverRepaints) {
  const uint64_t paints = host->PaintCount();
  // A minute of the clock, pumped every 16 ms as a busy host would.
  for (int i = 0; i < 3750; ++i) Tick(16);
  EXPECT_TRUE(Asleep());
  EXPECT_EQ(host->PaintCount(), paints);
  EXPECT_EQ(map->RepaintRequests(), 0);
}

TEST_F(IdleLoopTest, WhatMakesWorkWakesTheLoopWhichSleepsAgainOnceItIsDone) {
  // (what happens, how many paints at least, a check once the map sleeps again)
  struct Case {
    const char* name;
    std::function<void()> act;
    uint64_t minPaints;
    std::function<void()> check;
  };
  const double lat0 = map->latitude(), lng0 = map->longitude();
  const uint8_t zoom0 = map->Zoom();
  int mouseStops = 0, longPresses = 0, steps = 0;
  map->OnMapMouseStop = [&](TObject*, double, double) { ++mouseStops; };
  map->OnLongPress = [&](TObject*) { ++longPresses; };
  const Case cases[] = {
      {"repaint request", [&] { map->doRepaint(1); }, 1, {}},
      {"invalidate", [&] { map->Invalidate(); }, 1, {}},
      {"tile report", [&] { map->doOnLoadTile(map->MapServer(), 0, 0, map->Zoom(), 1); }, 1, {}},
      {"drag",
       [&] {
         host->InjectMouseDown(ui::mbLeft, 200, 150);
         clock->AdvanceMs(200);  // slow: no coasting
         host->InjectMouseMove(260, 190, ui::ssLeft);
         host->InjectMouseUp(ui::mbLeft, 260, 190);
       },
       1, [&] { EXPECT_NE(map->longitude(), lng0); }},
      {"wheel zoom", [&] { host->InjectMouseWheel(200, 150, 120); }, 2,
       [&] { EXPECT_EQ(map->Zoom(), zoom0 + 1); }},
      {"pan animation", [&] { map->PanTo(10, 20, 250); }, 2,
       [&] {
         EXPECT_DOUBLE_EQ(map->latitude(), 10);
         EXPECT_DOUBLE_EQ(map->longitude(), 20);
       }},
      {"deferred message", [&] { map->DelayCenter(-5, 7); }, 1,
       [&] {
         EXPECT_DOUBLE_EQ(map->latitude(), -5);
         EXPECT_DOUBLE_EQ(map->longitude(), 7);
       }},
      {"deferred message from a worker",
       [&] {
         map->DelayCenter(lat0, lng0);
         host->Pump();  // the message posted above is pumped: the loop sleeps again
         ASSERT_TRUE(Settle());
         map->DelayCenter(3, 4);  // stores the centre and queues the message...
         map->DeferredQueue()->Clear();
         // ...which a worker posts again while the loop sleeps.
         std::thread([q = map->DeferredQueue()] { q->NotifyMessage(kDeferredCenter, nullptr, nullptr); }).join();
       },
       1, [&] { EXPECT_DOUBLE_EQ(map->latitude(), 3); }},
      {"mouse stop",
       [&] {
         mouseStops = 0;  // the drag above ended with one
         host->InjectMouseMove(100, 100);
         clock->AdvanceMs(5);
         host->InjectMouseMove(110, 100);
       },
       0, [&] { EXPECT_EQ(mouseStops, 1); }},
      {"long press",
       [&] { host->InjectMouseDown(ui::mbLeft, 100, 100); }, 0,
       [&] {
         EXPECT_EQ(longPresses, 1);
         host->InjectMouseUp(ui::mbLeft, 100, 100);
       }},
      {"shape animation",
       [&] {
         TLWShapeMarker* marker = map->AddMarker(map->latitude(), map->longitude());
         ASSERT_TRUE(Settle());  // a shape that exists already gets its animation
         auto animation = std::make_unique<TLWAnimationShape>(5);
         animation->OnAnimation = [&](TObject*) { ++steps; };
         marker->setAnimationShape(std::move(animation));
       },
       1, [&] { EXPECT_EQ(steps, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Asleep());
    const uint64_t paints = host->PaintCount();
    c.act();
    EXPECT_TRUE(Settle()) << "the loop never went back to sleep";
    EXPECT_GE(host->PaintCount() - paints, c.minPaints);
    if (c.check) c.check();
    ASSERT_TRUE(Settle());
  }
}

TEST_F(IdleLoopTest, WorkDueLaterWakesTheLoopAtItsTimeNotBefore) {
  // A delayed repaint of 300 ms, armed while the loop sleeps.
  const int64_t armed = clock->NowMs();
  const uint64_t paints = host->PaintCount();
  map->Delayed_Repaint(300);
  Tick(16);  // one tick finds only that to do: asleep until then
  EXPECT_TRUE(map->LoopAsleep());
  EXPECT_FALSE(map->WakeUpTimer()->Paused());
  EXPECT_EQ(Dispatcher().msUntilNextTimer(), 301 - 16);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(host->PaintCount(), paints + 1);
  EXPECT_GT(firstPaintAt - armed, 300);

  // The tile time-out watch of a screen that misses tiles fires every MaximumTilesTimeout ms,
  // and the sleeping loop wakes for it (a few wake-ups, not one per 16 ms).
  int timeouts = 0;
  map->OnTilesTimeout = [&](TObject*) { ++timeouts; };
  map->LockDraw();  // no render may find the tile-less screen complete
  map->FCheckBackgroundComplete = true;
  map->doRepaint(1);
  int wakeUps = 0;
  for (int64_t t = 0; t < 10100; t += 16) {
    const bool asleep = map->LoopAsleep();
    Tick(16);
    if (asleep && !map->LoopAsleep()) ++wakeUps;
  }
  EXPECT_EQ(timeouts, 2);
  EXPECT_LE(wakeUps, 4);
  map->FCheckBackgroundComplete = false;
  map->UnLockDraw();
  ASSERT_TRUE(Settle());
}

TEST_F(IdleLoopTest, AnInactiveMapOrAHostDrivenLoopIsNotWokenByRequests) {
  map->setMapActive(false);
  map->doRepaint(1);
  EXPECT_TRUE(map->RepaintTimer()->Paused());
  EXPECT_EQ(Dispatcher().msUntilNextTimer(), -1);
  const uint64_t paints = host->PaintCount();
  map->setMapActive(true);  // resumes and renders what was asked
  ASSERT_TRUE(Settle());
  EXPECT_GT(host->PaintCount(), paints);

  map->setIdle(true);
  map->doRepaint(1);
  EXPECT_TRUE(map->RepaintTimer()->Paused());
  EXPECT_FALSE(map->LoopAsleep());  // paused for the host, not asleep
  clock->AdvanceMs(17);
  map->ProcessMessages();
  EXPECT_EQ(map->RepaintRequests(), 0);
  map->setIdle(false);
  ASSERT_TRUE(Settle());
}

// Tiles arriving from the pools wake the sleeping loop, which renders them; a complete screen
// then leaves it asleep, and an idle map without overlays asks for no tile of its zoom again.
TEST_F(IdleLoopTest, TilesArrivingFromThePoolsAreRenderedAndThenTheMapSleeps) {
  int completes = 0;
  map->OnCompleteTiles = [&](TObject*) { ++completes; };
  map->setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setStreamType(stPng);
  std::atomic<int> asked{0};  // tiles of the map's zoom streamed after the screen completed
  std::atomic<int> zoomAfterComplete{-1};
  info.setGetTileStream([&](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    if (z == zoomAfterComplete.load()) ++asked;
    TBitmap b(256, 256);
    b.Clear(0xFF000000u | static_cast<uint32_t>(x * 40 + y * 20 + z));
    std::vector<uint8_t> png;
    b.SaveToBytes(png);
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (completes == 0 && std::chrono::steady_clock::now() < limit) {
    Tick(17);
    Dispatcher().pumpUntil([&] { return map->RepaintRequests() > 0; }, 20);
  }
  ASSERT_GT(completes, 0);
  zoomAfterComplete = map->Zoom();
  // Past the cache trim (10 s after the last one) and the preloads of the zooms around.
  ASSERT_TRUE(Settle());
  Dispatcher().pumpUntil([] { return false; }, 200);  // what the pools still hand back
  ASSERT_TRUE(Settle());
  const uint64_t paints = host->PaintCount();
  for (int i = 0; i < 700; ++i) Tick(16);
  EXPECT_TRUE(Asleep());
  EXPECT_EQ(host->PaintCount(), paints);
  EXPECT_EQ(asked.load(), 0);
  map.reset();  // its pools call the stream above no more
}

}  // namespace
}  // namespace orvane::test
