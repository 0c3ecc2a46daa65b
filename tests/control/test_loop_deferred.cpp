// The map's loop seen from its users: fitting the view to a group, a list or a line, showing a
// shape whole, showing its hint, bringing the view back into the limit box, the mouse stop and
// the long press, and the end of a map with tile hand-backs still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

class DeferredTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    FreshMap();
  }
  // A map centred on (0, 0) at zoom 10 that asks for no tile; the test drives its loop.
  void FreshMap() {
    map.reset();
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setIdle(true);
    map->setZoomEffect(false);
    for (int i = 0; i < 4; ++i) Step(*map, 40);
    map->setCenter(0, 0);
    map->SetZoom(10);
    for (int i = 0; i < 4; ++i) Step(*map, 40);
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step(*map, 20);
  }
  // Steps until the deferred queue has handled everything posted (one message a tick).
  void Settle() {
    for (int i = 0; i < 100 && map->DeferredQueue()->Count() > 0; ++i) Step(*map, 20);
    Steps(2);
  }
  bool InView(double Lat, double Lng) const {
    return Lat <= map->NorthEastLatitude() && Lat >= map->SouthWestLatitude() && Lng <= map->NorthEastLongitude() &&
           Lng >= map->SouthWestLongitude();
  }
  std::unique_ptr<TestMap> map;
};

// ---- Fitting the view to an object -----------------------------------------------------------

TEST_F(DeferredTest, FitBoundsOfAGroupAListOrALineShowsItsShapesAndIsAnnounced) {
  struct Case {
    const char* name;
    std::function<TObject*(TOrvaneControl&)> post;  // posts 3029, answers the object
  };
  // Two far-apart points, out of the view centred on (0, 0) at zoom 10.
  const double aLat = 10, aLng = 10, bLat = 20, bLng = 30;
  const Case cases[] = {
      {"group",
       [&](TOrvaneControl& m) {
         m.AddMarker(aLat, aLng, "g");
         m.AddMarker(bLat, bLng, "g");
         TLWShapes* g = m.getShapesGroup("g");
         g->fitBounds();
         return static_cast<TObject*>(g);
       }},
      {"marker list",
       [&](TOrvaneControl& m) {
         m.AddMarker(aLat, aLng, "l");
         m.AddMarker(bLat, bLng, "l");
         TLWShapeList* list = m.getShapesGroup("l")->Markers();
         list->fitBounds();
         return static_cast<TObject*>(list);
       }},
      {"line",
       [&](TOrvaneControl& m) {
         TLWShapeLine* line = m.AddLine(std::vector<double>{aLat, aLng, bLat, bLng}, "p");
         line->fitBounds();
         return static_cast<TObject*>(line);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshMap();
    std::vector<std::string> journal;
    RecordingObserver watch(&journal, "w");
    TObject* fitted = nullptr;
    watch.OnMapfitBounds = [&](TObject* o) {
      journal.push_back("w 3078");
      fitted = o;
    };
    map->Attach(&watch);
    std::vector<TObject*> raised;
    map->OnMapFitBounds = [&](TObject* o) { raised.push_back(o); };
    TObject* object = c.post(*map);
    EXPECT_FALSE(InView(aLat, aLng));
    Settle();
    EXPECT_TRUE(InView(aLat, aLng));
    EXPECT_TRUE(InView(bLat, bLng));
    EXPECT_LT(map->Zoom(), 10);
    EXPECT_EQ(fitted, object);
    EXPECT_EQ(raised, std::vector<TObject*>{object});
    // The fit is announced, then the end of the move.
    const auto fit = std::find(journal.begin(), journal.end(), "w 3078");
    EXPECT_NE(fit, journal.end());
    EXPECT_TRUE(fit != journal.end() && std::find(fit, journal.end(), "w 3041") != journal.end());
    EXPECT_FALSE(map->isMoving());
    map->Detach(&watch);
  }
}

TEST_F(DeferredTest, FitBoundsOfNothingOrOfAnEmptyGroupAnnouncesNothing) {
  int raised = 0;
  map->OnMapFitBounds = [&](TObject*) { ++raised; };
  // An empty group: the view stays.
  TLWShapes* empty = map->getShapesGroup("empty");
  const double lat = map->latitude(), lng = map->longitude();
  const uint8_t zoom = map->Zoom();
  empty->fitBounds();
  Steps(3);
  EXPECT_EQ(map->Zoom(), zoom);
  EXPECT_EQ(map->latitude(), lat);
  EXPECT_EQ(map->longitude(), lng);
  // Nothing: the view is fitted into the limit box (the whole world) and nobody hears of it.
  map->BoundingBox(10, 10, -10, -10);
  map->SetZoom(14);
  Steps(3);
  map->DeferredQueue()->NotifyMessage(kDeferredFitBounds, nullptr, nullptr);
  Steps(3);
  EXPECT_LT(map->Zoom(), 14);
  EXPECT_LE(map->NorthEastLatitude(), 10 + 1e-9);
  EXPECT_GE(map->SouthWestLatitude(), -10 - 1e-9);
  EXPECT_EQ(raised, 0);
}

TEST_F(DeferredTest, AGroupFreedBeforeItsFitIsHandledIsNotTouched) {
  map->AddMarker(10, 10, "gone");
  map->AddMarker(20, 20, "gone");
  int raised = 0;
  map->OnMapFitBounds = [&](TObject*) { ++raised; };
  map->getShapesGroup("gone")->fitBounds();
  map->ShapesGroup()->RemoveShapes(map->getShapesGroup("gone"));
  Steps(3);
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(map->Zoom(), 10);
}

// ---- Showing a shape whole -------------------------------------------------------------------

TEST_F(DeferredTest, ShowAllScrollsTheViewUntilTheShapeIsWhollyInIt) {
  // Screen offsets of the shape from the centre (pixels at zoom 10), far enough to be cut or out.
  struct Case {
    const char* name;
    int32_t dx, dy;
    bool window;  // an info window with a close button, else a marker
    int32_t viewWidth, viewHeight;
  };
  const Case cases[] = {
      {"past the right edge", 230, 0, false, 400, 300},
      {"past the left edge", -205, 0, false, 400, 300},
      {"below the bottom", 0, 160, false, 400, 300},
      {"above the top", 0, -145, false, 400, 300},
      {"window at the top", 0, -40, true, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->SetBounds(0, 0, static_cast<float>(c.viewWidth), static_cast<float>(c.viewHeight));
    map->setCenter(0, 0);
    Steps(2);
    const TLatLng p = map->FromXYToLatLng(c.viewWidth / 2 + c.dx, c.viewHeight / 2 + c.dy);
    TLWShape* shape = nullptr;
    if (c.window) {
      auto* w = map->AddInfoWindow(p.Lat, p.Lng, "show");
      w->setContent("<b>a window</b> with some text");
      w->setCloseButton(true);
      w->setVisible(true);
      shape = w;
    } else {
      shape = map->AddMarker(p.Lat, p.Lng, "show");
    }
    Steps(2);  // drawn once: it has its size
    shape->ShowAll();
    Settle();
    shape->ShowOnMap(false);
    int32_t left = shape->Left(), top = shape->Top();
    int32_t width = shape->getWidth(), height = shape->getHeight();
    if (c.window) {
      left = shape->X() - shape->OriginalWidth() / 2 + shape->XAnchor();
      top = shape->Y() - shape->OriginalHeight() + shape->YAnchor() - 60;
      width = shape->OriginalWidth();
      height = shape->OriginalHeight() + 60;
    }
    EXPECT_GT(width, 0);
    EXPECT_GE(left, 0);
    EXPECT_LE(left + width, c.viewWidth);
    EXPECT_GE(top, 0);
    EXPECT_LE(top + height, c.viewHeight);
    map->getShapesGroup("show")->Clear();
  }
  map->SetBounds(0, 0, 400, 300);
}

TEST_F(DeferredTest, ShowAllOfAShapeOfAnotherMapDoesNothing) {
  std::unique_ptr<TestMap> other(NewMap());
  TLWShape* foreign = other->AddMarker(30, 30, "x");
  const double lat = map->latitude();
  map->DeferredQueue()->NotifyMessage(kDeferredShowAll, foreign, nullptr);
  Steps(3);
  EXPECT_EQ(map->latitude(), lat);
}

// ---- Showing a shape's hint ------------------------------------------------------------------

TEST_F(DeferredTest, ShowHintShowsTheShapesHintAboveItAndHidesItAfterItsDelay) {
  struct Case {
    uint32_t shapeDelay;  // 0: the hint group's delay
  };
  for (const Case& c : {Case{1500}, Case{0}}) {
    SCOPED_TRACE(c.shapeDelay);
    TLWShapeMarker* marker = map->AddMarker(0.01, 0.01, "hinted");
    marker->setHint("a hint");
    marker->setDelayHint(c.shapeDelay);
    Steps(2);
    marker->ShowHint();
    Settle();
    TLWShapesGroup& manager = *map->ShapesGroup();
    TLWShapeInfoWindow* hint = manager.getHintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->Visible());
    EXPECT_EQ(hint->content(), "a hint");
    EXPECT_EQ(hint->getItem(), marker);
    EXPECT_DOUBLE_EQ(hint->Latitude(), marker->Latitude());
    EXPECT_DOUBLE_EQ(hint->Longitude(), marker->Longitude());
    EXPECT_EQ(hint->YAnchor(), -marker->getHeight() - 10);
    auto* hide = dynamic_cast<TLWAnimationAutoHide*>(hint->Animation());
    ASSERT_NE(hide, nullptr);
    const uint32_t delay = c.shapeDelay != 0 ? c.shapeDelay : manager.HintShapes()->FDelayHint;
    EXPECT_EQ(hide->MaxTiming(), delay);
    // Hidden once the delay has passed.
    for (int64_t t = 0; t < delay + 200; t += 100) Step(*map, 100);
    EXPECT_FALSE(hint->Visible());
    map->getShapesGroup("hinted")->Clear();
  }
}

// ---- The limit box ---------------------------------------------------------------------------

TEST_F(DeferredTest, AViewLargerThanTheLimitBoxIsBroughtBack) {
  struct Case {
    const char* name;
    std::function<void(TOrvaneControl&)> widen;
  };
  const Case cases[] = {
      {"zoom out", [](TOrvaneControl& m) { m.SetZoom(static_cast<uint8_t>(m.Zoom() - 3)); }},
      {"larger view", [](TOrvaneControl& m) { m.SetBounds(0, 0, 1600, 1200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->SetBounds(0, 0, 400, 300);
    map->UnBoundingBox();
    map->setCenter(0, 0);
    Steps(3);
    map->BoundingBox(2, 2, -2, -2);
    Steps(3);
    const uint8_t fitted = map->Zoom();
    c.widen(*map);
    Steps(4);
    // The box is no longer wholly seen: on one axis at least, the view lies within it.
    int64_t neX = 0, neY = 0, swX = 0, swY = 0;
    map->FromLatLngToXY(2, 2, neX, neY);
    map->FromLatLngToXY(-2, -2, swX, swY);
    EXPECT_TRUE(neX - swX >= map->Width() || swY - neY >= map->Height())
        << "box " << neX - swX << " x " << swY - neY << " at zoom " << int(map->Zoom()) << ", fitted at "
        << int(fitted);
  }
  map->SetBounds(0, 0, 400, 300);
  map->UnBoundingBox();
}

// ---- Mouse stop and long press -----------------------------------------------------------------

TEST_F(DeferredTest, APointerThatStopsIsReportedOnceOverTheMapOrOverAShape) {
  struct Case {
    const char* name;
    bool overShape;
    bool shapeHandler;
  };
  const Case cases[] = {
      {"over the map", false, false},
      {"over a shape with its own handler", true, true},
      {"over a shape without one", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    RecordingObserver watch(&journal, "w");
    watch.OnMapMouseStop = [&](TObject* o) { journal.push_back(o == map.get() ? "3082 map" : "3082 ?"); };
    watch.OnMapShapeOverIntent = [&](TObject*) { journal.push_back("3086"); };
    map->Attach(&watch);
    map->OnMapMouseStop = [&](TObject*, double, double) { journal.push_back("map stop"); };
    map->OnShapeOverIntent = [&](TObject*) { journal.push_back("control intent"); };
    TLWShapeMarker* marker = nullptr;
    if (c.overShape) {
      marker = map->AddMarker(0, 0, "stop");
      if (c.shapeHandler) marker->OnShapeOverIntent = [&](TObject*) { journal.push_back("shape intent"); };
      Steps(1);
    }
    map->MouseMoveInit(200, 150);
    if (marker != nullptr) map->setMouseOverShape(marker);
    for (int i = 0; i < 20; ++i) Step(*map, 20);  // 400 ms: one stop, not more
    host->Pump();
    std::vector<std::string> expected;
    if (!c.overShape) expected = {"w 3082 map"};
    std::vector<std::string> seen;
    for (const std::string& s : journal)
      if (s.find("3082") != std::string::npos || s.find("3086") != std::string::npos ||
          s.find("intent") != std::string::npos || s.find("stop") != std::string::npos)
        seen.push_back(s);
    if (c.overShape)
      EXPECT_EQ(seen, (std::vector<std::string>{c.shapeHandler ? "shape intent" : "control intent", "3086"}));
    else
      EXPECT_EQ(seen, (std::vector<std::string>{"3082 map", "map stop"}));
    map->Detach(&watch);
    map->setMouseOverShape(nullptr);
    map->getShapesGroup("stop")->Clear();
  }
}

TEST_F(DeferredTest, AMouseStopNeedsTheButtonUp) {
  int stops = 0;
  map->OnMapMouseStop = [&](TObject*, double, double) { ++stops; };
  map->MouseDownInit(ui::mbLeft, 200, 150);
  map->MouseMoveInit(210, 150);
  for (int i = 0; i < 20; ++i) Step(*map, 20);
  EXPECT_EQ(stops, 0);
  map->MouseUpInit(ui::mbLeft, 210, 150);
}

TEST_F(DeferredTest, AHeldPressRaisesOnLongPressForTheMapOrTheHoveredShape) {
  struct Case {
    const char* name;
    bool overShape, mapHandler, shapeHandler;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"map", false, true, false, {"long press map"}},
      // 3081 reaches the observers on the next turn.
      {"shape, map handler", true, true, false, {"long press shape", "w 3081"}},
      {"shape, both handlers", true, true, true, {"shape long press", "w 3081"}},
      {"shape, shape handler only", true, false, true, {"shape long press", "w 3081"}},
      {"map, no handler", false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    RecordingObserver watch(&journal, "w");
    watch.OnMapShapeLongPress = [&](TObject*) { journal.push_back("w 3081"); };
    map->Attach(&watch);
    TLWShapeMarker* marker = nullptr;
    if (c.overShape) {
      marker = map->AddMarker(0, 0, "press");
      if (c.shapeHandler)
        marker->OnShapeLongPress = [&](TObject*, TLWShape*) { journal.push_back("shape long press"); };
      Steps(1);
      map->setMouseOverShape(marker);
    }
    map->OnLongPress = nullptr;
    if (c.mapHandler)
      map->OnLongPress = [&](TObject* o) { journal.push_back(o == map.get() ? "long press map" : "long press shape"); };
    map->MouseDownInit(ui::mbLeft, 200, 150);
    for (int i = 0; i < 40; ++i) Step(*map, 20);  // 800 ms held: one long press
    host->Pump();
    std::vector<std::string> seen;
    for (const std::string& s : journal)
      if (s.find("long") != std::string::npos || s == "w 3081") seen.push_back(s);
    EXPECT_EQ(seen, c.expected);
    map->MouseUpInit(ui::mbLeft, 200, 150);
    map->Detach(&watch);
    map->setMouseOverShape(nullptr);
    map->getShapesGroup("press")->Clear();
  }
}

// ---- The end of a map with hand-backs queued ----------------------------------------------------

TEST(TileHandBackTest, AMapEndingWithTileHandBacksQueuedRaisesNoTileEvent) {
  Dispatcher().reset();
  ResetClock();
  {
    ui::THeadlessHost host(400, 300);
    auto* map = new TOrvaneControl(host.Form());
    map->SetBounds(0, 0, 400, 300);
    map->Loaded();
    // A source that answers at once: every tile is handed back through the main thread's queue.
    map->setTileServer(tsOwnerDraw);
    TTileServerInfo& info = *map->getTileServerInfo();
    info.setStreamType(stPng);
    std::vector<uint8_t> png;
    {
      TBitmap tile(256, 256);
      tile.Clear(0xFF336699);
      tile.SaveToBytes(png);
    }
    info.setGetTileStream([png](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
      s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
    });
    // The application's reports go to an object that ends before the map, as a program's locals do.
    auto reports = std::make_unique<std::vector<int32_t>>();
    std::atomic<int> afterEnd{0};
    bool ended = false;
    TOrvaneServer* server = map->MapServer();
    server->OnLoadTile = [&, r = reports.get()](TObject*, int32_t, int32_t, int32_t, int32_t t) {
      if (ended) ++afterEnd;
      else r->push_back(t);
    };
    server->OnErrorTile = [&, r = reports.get()](TObject*, int32_t, int32_t, int32_t, int32_t code) {
      if (ended) ++afterEnd;
      else r->push_back(-code);
    };
    map->setCenter(0, 0);
    map->SetZoom(5);
    host.Pump();
    // Renders until hand-backs are queued, without running them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((map->RequestTiles() == 0 || Dispatcher().pendingCalls() == 0) && std::chrono::steady_clock::now() < limit) {
      map->RepaintMap(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(map->RequestTiles(), 0);
    ASSERT_GT(Dispatcher().pendingCalls(), 0u);
    reports.reset();
    ended = true;
    delete map;
    host.Pump();
    EXPECT_EQ(afterEnd.load(), 0);
  }
  Dispatcher().reset();
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// ---- Idle work of the repaint tick, loads and application events ---------------------------------

TEST_F(DeferredTest, AnIdleTickRestylesStaleShapesWithoutARender) {
  TLWShapeMarker* marker = map->AddMarker(0, 0, "styled");
  Steps(3);
  // A new rule makes every shape stale; no render is asked for meanwhile.
  map->ShapesGroup()->Styles()->addRule("#styled.marker {color:#ff0000}");
  map->ShapesGroup()->Styles()->UpdateStylesZoom();  // new generation, no repaint
  EXPECT_FALSE(marker->StyleUpdated());
  for (int i = 0; i < 4; ++i) Step(*map, 20);
  EXPECT_TRUE(marker->StyleUpdated());
}

TEST_F(DeferredTest, ALoadedGroupCallsItsTextCallbackElseItsLoadEvent) {
  struct Case {
    bool text;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{true, {"text loaded"}}, Case{false, {"load"}}}) {
    SCOPED_TRACE(c.text);
    TLWShapes* group = map->getShapesGroup("loaded");
    std::vector<std::string> journal;
    group->OnLoad = [&](TObject*) { journal.push_back("load"); };
    group->OnText = nullptr;
    if (c.text) group->OnText = [&](TObject*, const std::string& t) { journal.push_back("text " + t); };
    group->BeginUpdate();
    map->DeferredQueue()->NotifyMessage(kDeferredLoad, group, nullptr);
    Steps(2);
    EXPECT_EQ(journal, c.expected);
  }
}

TEST_F(DeferredTest, LowMemoryEmptiesAndShrinksTheCacheOfEveryServer) {
  map->setIdle(false);
  map->SetuseExternControlEvents(false);
  TLWOverlayTileLayer* overlay = map->AddOverlayTileServer(tsOpenCycleMap);
  map->SetCacheSize(100);
  TBitmap tile(256, 256);
  std::vector<uint8_t> png;
  tile.SaveToBytes(png);
  for (TOrvaneServer* s : {map->MapServer(), overlay->MapServer()}) {
    TMemoryStream stream;
    stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
    s->AddToCache(s->TileServer(), 1, 1, 3, &stream);
  }
  host->ReportAppEvent(ui::aeLowMemory);
  for (TOrvaneServer* s : {map->MapServer(), overlay->MapServer()}) {
    EXPECT_EQ(s->CacheSize(), 92);
    EXPECT_EQ(s->CacheCount(), 0);
  }
}

TEST_F(DeferredTest, AProviderChangeWhileTilesAreMissingRendersTheMapAnew) {
  map->FCheckBackgroundComplete = true;  // the last render left tiles missing
  map->LockDraw();                        // no render may end the watch meanwhile
  map->setTileServer(tsOpenCycleMap);
  map->setTileServer(tsNone);
  Steps(1);
  EXPECT_FALSE(map->Valide_Map());
  EXPECT_TRUE(map->WorldInfo()->FChangeBounds);
  EXPECT_GT(map->RepaintRequests(), 0);
  map->UnLockDraw();
  map->FCheckBackgroundComplete = false;
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

TEST_F(DeferredTest, ALongPressOnAnEditableLineInsertsAVertexUnlessItsEditEventCancels) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    TLWShapeLine* line = map->AddLine(std::vector<double>{-0.1, -0.1, 0.1, 0.1}, "edited");
    line->setEditable(true);
    int offered = 0;
    line->OnDblClickEditLine = [&](TLWShape*, int32_t index, double, double, bool& c) {
      ++offered;
      EXPECT_EQ(index, 1);
      c = cancel;
    };
    Steps(2);
    map->setMouseOverShape(line);
    line->setHoverPoint(1);
    const TLatLng at = map->FromXYToLatLng(200, 150);
    map->MouseDownInit(ui::mbLeft, 200, 150);
    for (int i = 0; i < 40; ++i) Step(*map, 20);
    map->MouseUpInit(ui::mbLeft, 200, 150);
    EXPECT_EQ(offered, 1);
    ASSERT_EQ(line->Count(), cancel ? 2 : 3);
    if (!cancel) {
      EXPECT_NEAR(line->Path(1)->FLat, at.Lat, 1e-9);
      EXPECT_NEAR(line->Path(1)->FLng, at.Lng, 1e-9);
    }
    map->setMouseOverShape(nullptr);
    map->getShapesGroup("edited")->Clear();
  }
}

}  // namespace
}  // namespace orvane::test
