// The map control's life: defaults, owned objects, first parenting, Loaded, Assign, observers
// and a destruction that leaves nothing running.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "core/ulwDisplayMapTiles.h"
#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane::test {
namespace {

// The tests build maps on a headless host, drive them with Tick and Pump, and read the outcome
// through the map's accessors. Observer notifications wait in a queue served by the main thread,
// so a test pumps before it checks what observers heard. Observers are attached by address: tests
// that leave the map alive at the end detach theirs, while the destruction tests declare them
// ahead of the map so that they outlive it. Those last tests also put work on other threads, free
// the map in the middle of it and check what remains.
TEST_F(ControlTest, StartsWithTheDefaultsOfANewMap) {
  std::unique_ptr<TestMap> map(NewMap());
  // The report is compared as text and in order, so a renamed, added, dropped or moved entry fails
  // just as a changed value does. Colours appear as unsigned decimals: $FF000000 is written
  // 4278190080.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"latitude", "43.232951"},
      {"longitude", "0.078082"},
      {"Zoom", "14"},
      {"MinZoom", "2"},
      {"MaxZoom", "18"},
      {"WorldZoom", "14"},
      {"ZoomScaleFactor", "0"},
      {"WheelZoomScaleFactorIncrement", "10"},
      {"ZoomEffect", "True"},
      {"ZoomEffectDelay", "500"},
      {"TileSize", "256"},
      {"TilePPI", "72"},
      {"TileZoomSize", "256"},
      {"TileServer", "4"},  // tsOSM
      {"_min_Latitude", "-85.05112878"},
      {"_max_Latitude", "85.05112878"},
      {"_min_longitude", "-180"},
      {"_max_longitude", "180"},
      {"Draggable", "True"},
      {"DblClickZoom", "True"},
      {"MouseWheelZoom", "True"},
      {"FocusedShapeWhenClicking", "True"},
      {"FocusedShapeWhenHovering", "False"},
      {"HideShapesWhenZoom", "False"},
      {"HideShapesWhenWaitingTile", "False"},
      {"DrawOverlayTilesWhenMoving", "True"},
      {"ScrollingDirection", "1"},
      {"SpeedRotation", "6"},
      {"TimeLongClick", "500"},
      {"TimeMouseStop", "250"},
      {"PrechargingTiles", "True"},
      {"PrechargingTilesDelay", "100"},
      {"PrechargingTilesDepth", "1"},
      {"InertiaScroll", "True"},
      {"InertiaThreshold", "32"},
      {"MaxInertiaSpeed", "200"},
      {"MaxShapeShowOnMoveMap", "40000"},
      {"MaxShapesForDirectCenter", "800000"},
      {"MaxTimeForDrawMoving", "200"},
      {"ReticleColor", "4278190080"},    // $FF000000
      {"ToTxtType", "31"},               // map, overlays, replace, geofences, grids
      {"CopyrightColor", "4286611584"},  // $FF808080
      {"CopyrightSize", "12"},
      {"ShowCopyrightTile", "True"},
      {"EmptyTileColor", "4292927712"},  // $FF808080 lightened by 96: $FFE0E0E0
      {"MouseButtonDragZoom", "1"},      // right button
      {"MarginHint", "7"},
      {"MinLowZoom", "1"},
      {"UseLowZoom", "True"},
      {"SuperZoom", "True"},
      {"TouchZoom_NoPan", "False"},
      {"EnableTouchRotation", "True"},
      {"CancelAnimationWhenRotation", "False"},
      {"HiRes", "False"},
      {"AntiFreezeOnLoad", "False"},
      {"DirectPaintToForm", "False"},
      {"useExternControlIDLE", "False"},
      {"UserAgent", "TLWOrvane/5.5"},
      {"SSL", "True"},
      {"MaximumTilesTimeout", "5000"},
      {"MaxDayInCache", "30"},
      {"PixelsPerInch", "96"},
      {"ScreenScale", "1"},
      {"MaxBitmapSide", "32767"},
      {"GestureZoomScale", "1"},
      {"TimerSpeed", "16"},
  };
  EXPECT_EQ(map->DefaultsReport(), expected);
}

TEST_F(ControlTest, TakesTheScreenMetricsOfItsHost) {
  // The host is declared before the map, so it is destroyed after it. Scale 2 goes with 192 pixels
  // per inch, twice the default 96, and 4096 replaces the default bitmap side of 32767.
  ui::THeadlessHost hiDpi(100, 100, 2.0f, 192.0f, 4096);
  std::unique_ptr<TestMap> map(new TestMap(hiDpi.Form()));
  EXPECT_FLOAT_EQ(map->ScreenScale(), 2.0f);
  EXPECT_EQ(map->PixelsPerInch(), 192);
  EXPECT_EQ(map->MaxBitmapSide(), 4096);
  // The world info holds a resolution of its own, which has to agree with the control's.
  EXPECT_EQ(map->WorldInfo()->FPixelPerInch, 192);
}

TEST_F(ControlTest, FirstParentingBuildsTheRunningMapOnce) {
  std::unique_ptr<TestMap> map(NewMap());
  // Kept to prove by address, after the later parentings, that the group manager was not built a
  // second time.
  TLWShapesGroup* manager = map->ShapesGroup();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(map->MapServer(), nullptr);
  EXPECT_TRUE(map->Parented());
  EXPECT_EQ(map->Parent(), host->Form());
  EXPECT_EQ(manager->Parent(), map.get());
  // The group manager and the tile server report through the same deferred queue.
  EXPECT_EQ(manager->FNotify, map->DeferredQueue());
  EXPECT_EQ(map->MapServer()->Notify(), map->DeferredQueue());
  EXPECT_EQ(map->MapServer()->TileServer(), tsOSM);
  EXPECT_TRUE(manager->isExistsShapes("_DRAGZOOM_"));
  EXPECT_TRUE(map->Active());
  ASSERT_NE(map->RepaintTimer(), nullptr);
  ASSERT_NE(map->AnimationTimer(), nullptr);
  // Both timers run at the default TimerSpeed of 16.
  EXPECT_EQ(map->RepaintTimer()->Interval(), 16u);
  EXPECT_EQ(map->AnimationTimer()->Interval(), 16u);
  EXPECT_FALSE(map->RepaintTimer()->Paused());

  // A second parenting re-parents only.
  const int32_t groups = manager->GroupList().Count();
  ui::TControl panel(nullptr);
  panel.setParent(host->Form());
  map->ControlParent(&panel);
  EXPECT_EQ(map->Parent(), &panel);
  EXPECT_EQ(map->ShapesGroup(), manager);
  // The panel is declared after the map and so is destroyed first. Going back to the form keeps
  // the map from outliving its parent, and gives the group count a second re-parenting to hold
  // through.
  map->ControlParent(host->Form());
  EXPECT_EQ(manager->GroupList().Count(), groups);
}

TEST_F(ControlTest, EveryMapIsParentedOnceButDesignTimeRunsNoTimers) {
  struct Case {
    const char* name;
    bool withOwner;
    bool designing;
  };
  // The first case has no owner at all, yet the map must still come out parented and with its
  // owned objects.
  for (const Case& c : {Case{"in code, no owner", false, false}, Case{"design time", true, true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestMap> map(new TestMap(c.withOwner ? host->Form() : nullptr, c.designing));
    EXPECT_TRUE(map->Parented());
    EXPECT_NE(map->ShapesGroup(), nullptr);
    EXPECT_NE(map->MapServer(), nullptr);
    // Comparing two booleans covers both cases in one line: the timer is missing exactly when the
    // map is at design time.
    EXPECT_EQ(map->RepaintTimer() == nullptr, c.designing);
  }
  // Each map was freed at the end of its turn of the loop, so a timer still counted here would
  // have outlived its map.
  EXPECT_EQ(Dispatcher().timerCount(), 0u);
}

TEST_F(ControlTest, AControlCreatedInCodeIsCompletedOnItsFirstTick) {
  std::unique_ptr<TestMap> inCode(NewMap());
  std::unique_ptr<TestMap> streamed(NewMap());
  streamed->BeginLoading();  // a form streamer sets properties until it calls Loaded
  streamed->setZoomScaleFactor(40);

  // The handler count shows who is completed: 0 before the tick, 1 once the map made in code is
  // done, 2 after Loaded on the streamed one.
  EXPECT_EQ(host->AppEventHandlerCount(), 0);
  EXPECT_TRUE(inCode->UseExternControlEvents());
  Tick();
  EXPECT_TRUE(inCode->LoadedDone());
  EXPECT_FALSE(inCode->UseExternControlEvents());
  EXPECT_FALSE(streamed->LoadedDone());
  EXPECT_EQ(host->AppEventHandlerCount(), 1);

  streamed->Loaded();
  EXPECT_EQ(host->AppEventHandlerCount(), 2);
  // The streamed zoom scale factor takes effect about 100 ms after Loaded, not at once.
  EXPECT_EQ(streamed->ZoomScaleFactor(), 0);
  // Five ticks of 17 ms reach 85 ms, still short of the delay. The two ticks after the loop bring
  // it to 119 ms, past the 100 ms mark, and only then is 40 expected.
  for (int i = 0; i < 5; ++i) {
    Tick(17);
    EXPECT_EQ(streamed->ZoomScaleFactor(), 0) << (i + 1) * 17 << " ms";
  }
  Tick(17);
  Tick(17);
  EXPECT_EQ(streamed->ZoomScaleFactor(), 40);
}

TEST_F(ControlTest, AssignCopiesSettingsKeysOverlaysAndTheBaseServer) {
  std::unique_ptr<TestMap> source(NewMap());
  std::unique_ptr<TestMap> target(NewMap());
  source->SetBounds(0, 0, 320, 200);
  source->setSSL(false);
  source->setTileServer(tsOpenTopoMap);
  source->setMaximumTilesTimeout(7000);
  source->setMapBoxKey("mb-token");
  source->setTomTomKey("tt-key");
  source->setOpenCycleMapKey("tf-key");
  // The zoom limits are passed maximum first: 17, 5 means visible from zoom 5 to 17.
  source->AddOverlayTiles(nullptr, "roads", 17, 5, tsOSM);
  source->AddOverlayTiles(nullptr, "hills", 16, 3, tsOpenCycleMap);
  source->getTileServerInfo()->setStyle("night");
  // An overlay the target already has must survive the assignment and stay ahead of the copied
  // ones, which makes three in all.
  target->AddOverlayTiles(nullptr, "mine", 18, 2, tsOSM);

  target->Assign(source.get());
  EXPECT_EQ(target->Width(), 320);
  EXPECT_EQ(target->Height(), 200);
  EXPECT_FALSE(target->SSL());
  EXPECT_EQ(target->TileServer(), tsOpenTopoMap);
  EXPECT_EQ(target->MaximumTilesTimeout(), 7000);
  EXPECT_EQ(target->MapServer()->MapBoxToken(), "mb-token");
  EXPECT_EQ(target->MapServer()->TomTomKey(), "tt-key");
  EXPECT_EQ(target->MapServer()->ThunderForestKey(), "tf-key");
  EXPECT_EQ(target->getTileServerInfo()->Style(), "night");
  ASSERT_EQ(target->OverlayTiles().Count(), 3);
  struct Expected {
    const char* name;
    TTileServer server;
    uint8_t minZoom, maxZoom;
  };
  // Here the minimum comes before the maximum, the reverse of the AddOverlayTiles calls above:
  // "roads", added with 17, 5, is expected as 5, 17.
  const Expected overlays[] = {{"mine", tsOSM, 2, 18}, {"roads", tsOSM, 5, 17}, {"hills", tsOpenCycleMap, 3, 16}};
  for (int32_t i = 0; i < 3; ++i) {
    const TLWOverlayTileLayer* o = target->OverlayTiles().Items(i);
    EXPECT_EQ(o->Name(), overlays[i].name);
    EXPECT_EQ(o->TileServer(), overlays[i].server);
    EXPECT_EQ(o->MinZoom(), overlays[i].minZoom);
    EXPECT_EQ(o->MaxZoom(), overlays[i].maxZoom);
    // A copied overlay has to point to the target; one still tied to the source would depend on a
    // map with a life of its own.
    EXPECT_EQ(o->Map(), target.get());
    EXPECT_TRUE(o->Visible());
  }

  // Another class is ignored.
  TObject other;
  target->Assign(&other);
  EXPECT_EQ(target->OverlayTiles().Count(), 3);
}

TEST_F(ControlTest, ObserversAreCalledNewestFirstWithinTheirZoomRangeWhileTheMapIsActive) {
  std::vector<std::string> journal;
  std::unique_ptr<TestMap> map(NewMap());
  // Later counts are relative to this number, so they do not depend on how many helpers a map
  // attaches for itself.
  const int32_t own = map->ObserverCount();  // the map's own helpers (routing, itinerary)
  RecordingObserver first(&journal, "first"), second(&journal, "second"), outOfRange(&journal, "far");
  // The map stands at its default zoom of 14, just below this minimum, so "far" must never appear
  // in the journal.
  outOfRange.setMinZoom(15);
  map->Attach(&first);
  map->Attach(&second);
  map->Attach(&outOfRange);
  map->Attach(&first);  // already attached: no second entry
  EXPECT_EQ(map->ObserverCount(), own + 3);

  map->Notify(3041, map.get());
  host->Pump();
  map->setMapActive(false);
  // The map is active again before the next Pump, so this notification has to be refused when it
  // is made; a check at delivery alone would let it through.
  map->Notify(3041, map.get());  // inactive: nobody
  map->setMapActive(true);       // 3063 on the way back
  host->Pump();
  // An observer that detaches another one during the walk: the other is not called.
  second.OnMapEndMove = [&](TObject*) { map->Detach(&first); };
  // This walk adds nothing to the expected journal. Its twelve entries are two from the first
  // notification and ten from the activation: 3063 once, then 3033 and 3041 twice, each heard by
  // two observers.
  map->Notify(3041, map.get());
  host->Pump();
  // The activation runs the size handling twice (width - 1, then back): size and end of move.
  EXPECT_EQ(journal, (std::vector<std::string>{"second 3041", "first 3041", "second 3063", "first 3063", "second 3033",
                                               "first 3033", "second 3041", "first 3041", "second 3033", "first 3033",
                                               "second 3041", "first 3041"}));
  EXPECT_EQ(map->ObserverCount(), own + 2);
  // These observers are declared after the map and are destroyed before it, so they must leave its
  // list first. The callback above already detached the first one.
  map->Detach(&second);
  map->Detach(&outOfRange);
}

TEST_F(ControlTest, ANewTileCacheNameReachesObserversThroughTheControl) {
  std::unique_ptr<TestMap> map(NewMap());
  RecordingObserver watcher;
  map->Attach(&watcher);
  int changes = 0;
  map->OnChangeTileServer = [&](TObject*) { ++changes; };

  // (The new provider also re-lays the map out: size and end of move.)
  const auto announced = [&] { return std::count(watcher.codes.begin(), watcher.codes.end(), 3087u); };
  map->setTileServer(tsOpenTopoMap);
  host->Pump();
  EXPECT_EQ(announced(), 1);
  // The sender is the tile server, even though the observer is attached to the control.
  EXPECT_EQ(watcher.lastSender, map->MapServer());
  EXPECT_EQ(changes, 1);
  // Clearing the cache is the counter-check: both counts have to stay at 1, since they follow the
  // cache name and not the cache's content.
  map->MapServer()->ClearCache();  // same cache name: nothing announced
  host->Pump();
  EXPECT_EQ(announced(), 1);
  EXPECT_EQ(changes, 1);
  map->Detach(&watcher);
}

TEST_F(ControlTest, TileReportsOfTheBaseServerMarkTheGridAtTheCurrentZoomOnly) {
  std::unique_ptr<TestMap> map(NewMap());
  TDisplayMapTiles& grid = *map->DisplayMapTiles();
  // The grid covers columns 100 to 103 and rows 200 to 203, so every tile reported below falls on
  // one of its cells.
  grid.setSize(4, 4);
  grid.setX(100);
  grid.setY(200);
  int timeouts = 0;
  map->OnTilesTimeout = [&](TObject*) { ++timeouts; };
  struct Case {
    const char* what;
    int32_t x, y, z, t;
    uint8_t cell;       // state of the reported tile's cell afterwards
    int32_t repaints;   // repaint requests added
    int32_t timeouts;   // time-outs raised so far
  };
  // The cases run in order on one grid. Repaints are counted per case but time-outs add up: an
  // error at zoom 12 touches neither the cell nor the repaint count, yet still raises the total
  // from 1 to 2.
  const Case cases[] = {
      {"asked", 101, 201, 14, 0, dtsAsked, 1, 0},
      {"arrived", 101, 201, 14, 1, dtsArrived, 1, 0},
      {"arrived, not drawn", 102, 201, 14, 2, dtsNotAsked, 1, 0},
      {"another zoom", 102, 202, 13, 1, dtsNotAsked, 0, 0},
      {"error", 103, 203, 14, -1, dtsNotAsked, 1, 1},
      {"error at another zoom", 103, 203, 12, -1, dtsNotAsked, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = map->RepaintRequests();
    // The server's callback is called directly, so no download takes part and the effects can be
    // checked at once.
    map->MapServer()->OnLoadTile(map->MapServer(), c.x, c.y, c.z, c.t);
    EXPECT_EQ(grid.getTile(c.x, c.y), c.cell);
    EXPECT_EQ(map->RepaintRequests() - before, c.repaints);
    EXPECT_EQ(timeouts, c.timeouts);
  }
  // A paused server's reports are ignored.
  map->MapServer()->setPause(true);
  // The tile lies in the grid and at the current zoom, so apart from the pause it would be marked
  // as arrived.
  map->MapServer()->OnLoadTile(map->MapServer(), 100, 200, 14, 1);
  EXPECT_EQ(grid.getTile(100, 200), dtsNotAsked);
  map->MapServer()->setPause(false);
}

TEST_F(ControlTest, OverlaysAreFoundByNameIgnoringCaseAndRemovedOnlyWhenListed) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWOverlayTileLayer* a = map->AddOverlayTiles(nullptr, "Sea Marks", 18, 2, tsOSM);
  // A name that differs only in case gives back the existing layer instead of adding a second one.
  EXPECT_EQ(map->AddOverlayTiles(nullptr, "sea marks", 18, 2, tsOSM), a);
  EXPECT_EQ(map->getOverlayTilesByName("SEA MARKS"), a);
  EXPECT_EQ(map->getOverlayTilesByName("rails"), nullptr);
  EXPECT_EQ(a->MapServer()->TileServerInfo()->UserAgent(), map->UserAgent());

  std::unique_ptr<TestMap> other(NewMap());
  TLWOverlayTileLayer* foreign = other->AddOverlayTiles(nullptr, "rails", 18, 2, tsOSM);
  // The layer belongs to the other map, whose count is checked at the end: this call must neither
  // delete it nor take it off that list.
  map->RemoveOverlayTiles(foreign);  // not in this map's list
  map->RemoveOverlayTiles(nullptr);
  EXPECT_EQ(map->OverlayTiles().Count(), 1);
  map->RemoveOverlayTiles(a);
  EXPECT_EQ(map->OverlayTiles().Count(), 0);
  EXPECT_EQ(other->OverlayTiles().Count(), 1);
}

// ---- Destruction --------------------------------------------------------------------------

class DestructionTest : public ControlTest {
protected:
  // Starts downloads of four tiles that the server answers only after a long wait.
  void StartSlowTiles(TestMap& map) {
    const std::string base = Web.Url("/slow/3000");
    TTileServerInfo& info = *map.getTileServerInfo();
    info.setSSL(false);
    // The address is captured by value because the server info keeps this callback after the
    // function and its local string are gone.
    info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
      url = base + "?z=" + std::to_string(z) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
    });
    TOrvaneServer& s = *map.MapServer();
    s.setCanvas(&Canvas);
    s.setDraw(true);
    s.BeginDraw();
    // Two columns by two rows ask for tiles 100 and 101 by 200 and 201. Tile 101, 200 gets the
    // rectangle from 256, 0 to 512, 256, so the four together fill the 512 by 512 bitmap.
    for (int32_t x = 0; x < 2; ++x)
      for (int32_t y = 0; y < 2; ++y)
        s.DrawTile(true, 100 + x, 200 + y, 10, 256,
                   TRectF{x * 256.0f, y * 256.0f, x * 256.0f + 256, y * 256.0f + 256}, nullptr, true);
    s.EndDraw();
  }

  TestServer Web;
  // The bitmap has to stay ahead of the canvas: members are built in this order and the canvas is
  // constructed on the bitmap.
  TBitmap Screen{512, 512};
  TCairoCanvas Canvas{Screen};
};

TEST_F(DestructionTest, AMapGoesWithWorkInFlightAndLeavesNothingRunning) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> journal;
    // Declared outside the inner block, the observers outlive the map, so they need no Detach and
    // can be questioned after its end.
    RecordingObserver layer(&journal, "layer"), tool(&journal, "tool"), viewWatch;
    // The flags are atomic because the worker sets the first while the main thread polls it.
    std::atomic<bool> inHandBack{false};
    std::atomic<bool> handedBack{false};
    int viewFreed = 0;
    {
      std::unique_ptr<TestMap> map(NewMap());
      map->Attach(&layer);
      map->Attach(&tool);
      // A secondary view owned by the map: freed with it, it tells its own observer.
      auto* view = new TestMap(map.get());
      viewWatch.OnMapFree = [&](TObject*) { ++viewFreed; };
      view->Attach(&viewWatch);
      StartSlowTiles(*map);
      map->PanTo(map->latitude() + 1, map->longitude() + 1, 10000);
      map->AnimRotationAngleTo(120);
      Tick(17);
      // A REST request whose worker is in its synchronous hand-back to the main thread.
      map->ThreadRest()->Add(
          "http://127.0.0.1:1/unused", nullptr,
          [&](TRestData*) {
            // Set before runSync, which holds the worker until the main thread serves the call.
            // Seeing this flag therefore means the worker is at the hand-back or about to enter
            // it.
            inHandBack = true;
            Dispatcher().runSync([&] { handedBack = true; });
          },
          nullptr);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The loop only yields and must not pump: serving the queue here would finish the hand-back
      // before the map is freed, and the case under test would be gone. The time limit keeps a
      // failed start from hanging the test.
      while ((!inHandBack || Web.RequestCount() == 0) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      ASSERT_TRUE(inHandBack);
      ASSERT_GT(Web.RequestCount(), 0u);  // a tile download is under way
      EXPECT_GT(Dispatcher().timerCount(), 0u);
    }
    // The worker's hand-back ran while the map waited for it; the observers heard of the end.
    EXPECT_TRUE(handedBack);
    // Checking the last code, not just its presence, shows that no further notification followed
    // the one for the map's end.
    EXPECT_EQ(layer.codes.back(), 3030u);
    EXPECT_EQ(tool.codes.back(), 3030u);
    EXPECT_TRUE(layer.MapFree());
    EXPECT_TRUE(tool.MapFree());
    EXPECT_EQ(viewFreed, 1);
    EXPECT_EQ(Dispatcher().timerCount(), 0u);
    // Calls still queued run now, with the map already gone, and must leave the queue empty.
    host->Pump();
    EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
  }
}

TEST_F(DestructionTest, TheScreenWaitServesTheMainThreadQueueAndEndsWhenTheScreenIsComplete) {
  std::vector<std::string> journal;
  RecordingObserver watcher(&journal, "watcher");
  std::unique_ptr<TestMap> map(NewMap());
  map->FCheckBackgroundComplete = true;  // the last paint left tiles missing
  map->FDestroyScreenWait = 60000;       // a wait that only the arriving tile can end
  map->Attach(&watcher);
  TLWShapesGroup* manager = map->ShapesGroup();
  // Serves what is queued so far, so that the worker's call is the one the destruction has to deal
  // with.
  host->Pump();
  // A worker hands the missing tile back through the main thread's queue.
  std::thread worker([&] {
    // Unlike runSync, post does not wait for the main thread, so the join below can finish
    // although nobody is pumping. The journal and the group manager are then touched on the main
    // thread alone.
    Dispatcher().post([&] {
      journal.push_back("tile arrived");
      manager->FScreenComplete = true;
    });
  });
  // Joining before the map is freed guarantees that the call is already queued when the destructor
  // starts to wait.
  worker.join();
  map.reset();
  // The order is the proof: the tile came in during the destructor's wait, while the group manager
  // still existed, and the observers heard of the end after it.
  EXPECT_EQ(journal, (std::vector<std::string>{"tile arrived", "watcher 3030"}));
}

}  // namespace
}  // namespace orvane::test
