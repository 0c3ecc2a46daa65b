// The layer base on a real map: handlers reached by the map's messages, the end-of-move
// throttle, visibility, z-order, opacity, zoom range, the info window, and the layer and its map
// freed in either order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer.h"
#include "platform/lwSysUtils.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane::test {
namespace {

// A layer that writes down which handler ran, with which sender, at which clock time.
class RecordingLayer : public TLWNativeLayer {
public:
  using TLWNativeLayer::TLWNativeLayer;
  struct Call {
    std::string Handler;
    TObject* Sender;
    int64_t AtMs;
  };
  std::vector<Call> calls;
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.Handler);
    return names;
  }
  std::vector<int64_t> Times(const std::string& handler) const {
    std::vector<int64_t> times;
    for (const Call& c : calls)
      if (c.Handler == handler) times.push_back(c.AtMs);
    return times;
  }
  std::function<void()> onMapFree;

  void doOnMapEndMove(TObject* s) override { note("EndMove", s, [&] { TLWNativeLayer::doOnMapEndMove(s); }); }
  void doOnMapCompleteTiles(TObject* s) override { note("CompleteTiles", s, [] {}); }
  void doOnMapChangeBounds(TObject* s) override { note("ChangeBounds", s, [] {}); }
  void doOnMapChangeZoom(TObject* s) override { note("ChangeZoom", s, [] {}); }
  void doOnMapFree(TObject* s) override {
    note("MapFree", s, [] {});
    if (onMapFree) onMapFree();
  }
  void doOnShapeClick(TObject* s) override { note("ShapeClick", s, [&] { TLWNativeLayer::doOnShapeClick(s); }); }
  void doOnShapeDescription(TObject* s) override {
    note("ShapeDescription", s, [&] { TLWNativeLayer::doOnShapeDescription(s); });
  }
  void doOnShapeHint(TObject* s) override { note("ShapeHint", s, [&] { TLWNativeLayer::doOnShapeHint(s); }); }
  void doOnShapeMove(TObject* s) override { note("ShapeMove", s, [&] { TLWNativeLayer::doOnShapeMove(s); }); }
  void doOnShapeDrag(TObject* s) override { note("ShapeDrag", s, [&] { TLWNativeLayer::doOnShapeDrag(s); }); }
  void doOnShapeRightClick(TObject* s) override {
    note("ShapeRightClick", s, [&] { TLWNativeLayer::doOnShapeRightClick(s); });
  }
  void doOnMapMouseMove(TObject* s) override { note("MouseMove", s, [] {}); }
  void doOnMapMouseClick(TObject* s) override { note("MouseClick", s, [] {}); }
  void doOnMapLoad(TObject* s) override { note("MapLoad", s, [] {}); }
  void doOnMapPaint(TObject* s) override { note("MapPaint", s, [&] { TLWNativeLayer::doOnMapPaint(s); }); }
  void doOnShapesPaint(TObject* s) override { note("ShapesPaint", s, [&] { TLWNativeLayer::doOnShapesPaint(s); }); }
  void doOnMapHiResChange(TObject* s) override {
    note("HiResChange", s, [&] { TLWNativeLayer::doOnMapHiResChange(s); });
  }
  void doOnPathChange(TObject* s) override { note("PathChange", s, [&] { TLWNativeLayer::doOnPathChange(s); }); }

private:
  template <class F>
  void note(const char* name, TObject* sender, F base) {
    calls.push_back({name, sender, NowMs()});
    base();
  }
};

class NativeLayerTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    host->Pump();
  }
  // A visible layer whose first load has run and whose throttle is open again.
  std::unique_ptr<RecordingLayer> VisibleLayer(const std::string& name = "layer") {
    auto layer = std::make_unique<RecordingLayer>(map, name);
    layer->setVisible(true);
    Settle(*layer);
    return layer;
  }
  // Lets queued messages arrive and the throttle's window pass, then forgets the calls.
  void Settle(RecordingLayer& layer) {
    for (int i = 0; i < 3; ++i) Tick(100);
    layer.calls.clear();
  }
  TestMap* map = nullptr;
};

// Each message of the map reaches its handler (shape messages with the shape, paint messages
// with the drawing surface, the others with the layer's observer); a change of bounds or zoom
// also passes through the end-of-move throttle; messages the layer does not follow reach
// nothing.
TEST_F(NativeLayerTest, EachMapMessageReachesItsHandler) {
  auto layer = VisibleLayer();
  TLWShapes* group = map->ShapesGroup()->getShapes("data");
  TLWShapeMarker* marker = group->Markers()->AddMarker(45, 5);
  TLWCanvas* canvas = map->LWCanvas();
  TObject* observer = layer->Observer();
  struct Case {
    uint32_t Code;
    TObject* Param;
    std::vector<std::string> Handlers;
    TObject* Sender;
  };
  const std::vector<Case> cases = {
      {kMsgEndMove, map, {"EndMove"}, observer},
      {kMsgChangeBounds, map, {"ChangeBounds", "EndMove"}, observer},
      {kMsgZoom, map, {"ChangeZoom", "EndMove"}, observer},
      {kMsgCompleteTiles, map, {"CompleteTiles"}, observer},
      {kMsgHiResChange, map, {"HiResChange"}, observer},
      {kMsgMouseMove, map, {"MouseMove"}, observer},
      {kMsgMouseClick, map, {"MouseClick"}, observer},
      {kMsgLoad, group, {"MapLoad"}, group},
      {kMsgShapeDescription, marker, {"ShapeDescription"}, marker},
      {kMsgShapeHint, marker, {"ShapeHint"}, marker},
      {kMsgShapeClick, marker, {"ShapeClick"}, marker},
      {kMsgShapeRightClick, marker, {"ShapeRightClick"}, marker},
      {kMsgShapeMove, marker, {"ShapeMove"}, marker},
      {kMsgShapeDrag, marker, {"ShapeDrag"}, marker},
      {kMsgShapePathChange, marker, {"PathChange"}, marker},
      {kMsgMapPaint, canvas, {"MapPaint"}, canvas},
      {kMsgShapesPaint, canvas, {"ShapesPaint"}, canvas},
      {kMsgStartMove, map, {}, nullptr},
      {kMsgMove, map, {}, nullptr},
      {kMsgShapeDblClick, marker, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    layer->calls.clear();
    map->Notify(c.Code, c.Param);
    host->Pump();
    EXPECT_EQ(layer->Names(), c.Handlers);
    for (const auto& call : layer->calls) EXPECT_EQ(call.Sender, c.Sender) << call.Handler;
    Tick(150);
  }
}

// The base handlers raise the layer's events: shape events with the layer and the shape (the
// description and hint events with the shape as sender), paint events with the layer and the
// surface, the others with the layer.
TEST_F(NativeLayerTest, BaseHandlersRaiseTheLayersEvents) {
  auto layer = VisibleLayer();
  TLWShapeMarker* marker = map->ShapesGroup()->getShapes("data")->Markers()->AddMarker(45, 5);
  std::vector<std::string> raised;
  auto shapeEvent = [&](const char* name) {
    return [&, name](TObject* sender, TLWShape* shape) {
      EXPECT_EQ(sender, layer.get()) << name;
      EXPECT_EQ(shape, marker) << name;
      raised.push_back(name);
    };
  };
  auto senderEvent = [&](const char* name, TObject* expected) {
    return [&, name, expected](TObject* sender) {
      EXPECT_EQ(sender, expected) << name;
      raised.push_back(name);
    };
  };
  auto paintEvent = [&](const char* name) {
    return [&, name](TObject* sender, TLWCanvas* canvas) {
      EXPECT_EQ(sender, layer.get()) << name;
      EXPECT_EQ(canvas, map->LWCanvas()) << name;
      raised.push_back(name);
    };
  };
  layer->OnShapeClick = shapeEvent("OnShapeClick");
  layer->OnShapeMove = shapeEvent("OnShapeMove");
  layer->OnShapeDrag = shapeEvent("OnShapeDrag");
  layer->OnShapeRightClick = shapeEvent("OnShapeRightClick");
  layer->OnMapShapeDescription = senderEvent("OnMapShapeDescription", marker);
  layer->OnMapShapehint = senderEvent("OnMapShapehint", marker);
  layer->OnMapHiResChange = senderEvent("OnMapHiResChange", layer.get());
  layer->OnPathChange = senderEvent("OnPathChange", layer.get());
  layer->OnMapPaint = paintEvent("OnMapPaint");
  layer->OnShapesPaint = paintEvent("OnShapesPaint");
  for (uint32_t code : {kMsgShapeClick, kMsgShapeMove, kMsgShapeDrag, kMsgShapeRightClick, kMsgShapeDescription,
                        kMsgShapeHint, kMsgShapePathChange})
    map->Notify(code, marker);
  map->Notify(kMsgHiResChange, map);
  map->Notify(kMsgMapPaint, map->LWCanvas());
  map->Notify(kMsgShapesPaint, map->LWCanvas());
  host->Pump();
  std::sort(raised.begin(), raised.end());
  const std::vector<std::string> expected = {"OnMapHiResChange", "OnMapPaint",   "OnMapShapeDescription",
                                             "OnMapShapehint",   "OnPathChange", "OnShapeClick",
                                             "OnShapeDrag",      "OnShapeMove",  "OnShapeRightClick",
                                             "OnShapesPaint"};
  EXPECT_EQ(raised, expected);
}

// The real map's own moves, zooms and paints reach the layer.
TEST_F(NativeLayerTest, ThePansZoomsAndPaintsOfTheMapReachTheLayer) {
  auto layer = VisibleLayer();
  map->SetZoom(map->Zoom() + 1);
  Settle(*layer);
  map->setCenter(45, 5);
  map->SetZoom(map->Zoom() - 1);
  for (int i = 0; i < 5; ++i) Step(*map, 40);
  const auto names = layer->Names();
  for (const char* handler : {"ChangeBounds", "ChangeZoom", "EndMove", "MapPaint", "ShapesPaint"})
    EXPECT_NE(std::find(names.begin(), names.end(), handler), names.end()) << handler;
  for (const auto& call : layer->calls)
    if (call.Handler == "MapPaint") {
      EXPECT_NE(dynamic_cast<TLWCanvas*>(call.Sender), nullptr);
    }
}

// A shape or paint message whose parameter is not what the handler takes is refused with the
// invalid-cast error rather than read as the wrong class.
TEST_F(NativeLayerTest, AHandlerGivenTheWrongKindOfSenderRaisesAnInvalidCast) {
  auto layer = VisibleLayer();
  EXPECT_THROW(layer->doOnShapeClick(map), EInvalidCast);
  EXPECT_THROW(layer->doOnShapeDescription(nullptr), EInvalidCast);
  EXPECT_THROW(map->Notify(kMsgShapeHint, map->ShapesGroup()->getShapes("data")), EInvalidCast);
  TLWShapeMarker* marker = map->ShapesGroup()->getShapes("data")->Markers()->AddMarker(45, 5);
  EXPECT_THROW(layer->doOnMapPaint(marker), EInvalidCast);
}

// The end of a move, a change of bounds and a change of zoom pass through one throttle: at most
// one run every MinTiming ms, and when moves came in between, one trailing run once the window
// is over, so the layer ends up showing the last view. Rows: the times (ms) at which the map is
// panned, and the times at which the end-of-move handler runs.
TEST_F(NativeLayerTest, TheEndOfMoveThrottleRunsOncePerWindowAndKeepsATrailingRun) {
  struct Case {
    const char* Name;
    std::vector<int64_t> Pans;
    std::vector<int64_t> Runs;
  };
  const std::vector<Case> cases = {
      {"one pan: its bounds change and end of move load once", {0}, {0}},
      {"a pan 50 ms later runs once the window is over", {0, 50}, {0, 100}},
      {"a third pan 120 ms after the first runs after the trailing run's window", {0, 50, 120}, {0, 100, 200}},
      {"many pans in one window: one trailing run", {0, 20, 40, 60, 80}, {0, 100}},
      {"pans further apart than the window each run at once", {0, 150, 300}, {0, 150, 300}},
  };
  auto layer = VisibleLayer();
  double lng = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Settle(*layer);
    const int64_t start = NowMs();
    size_t next = 0;
    for (int64_t t = 0; t <= 500; t += 10) {
      if (next < c.Pans.size() && c.Pans[next] == t) {
        lng += 0.01;
        map->setCenter(45, lng);
        ++next;
      }
      host->Pump();
      host->Pump();
      clock->AdvanceMs(10);
    }
    host->Pump();
    std::vector<int64_t> runs;
    for (int64_t at : layer->Times("EndMove")) runs.push_back(at - start);
    EXPECT_EQ(runs, c.Runs);
  }
}

// The trailing run is dropped when the layer is hidden, and a layer freed with a trailing run
// pending leaves nothing behind.
TEST_F(NativeLayerTest, HidingOrFreeingTheLayerDropsItsTrailingRun) {
  auto layer = VisibleLayer();
  map->setCenter(45, 5.1);
  host->Pump();
  map->setCenter(45, 5.2);
  host->Pump();
  ASSERT_EQ(layer->Times("EndMove").size(), 1u);
  layer->setVisible(false);
  layer->calls.clear();
  for (int i = 0; i < 3; ++i) Tick(100);
  EXPECT_TRUE(layer->calls.empty());

  auto other = VisibleLayer("other");
  map->setCenter(45, 5.3);
  host->Pump();
  map->setCenter(45, 5.4);
  host->Pump();
  other.reset();
  for (int i = 0; i < 3; ++i) Tick(100);
}

// A new layer is hidden and hears nothing; showing it loads at once, even inside the throttle's
// window; hiding it detaches it and empties its group.
TEST_F(NativeLayerTest, ShowingLoadsAtOnceAndHidingDetachesAndEmptiesTheGroup) {
  const int32_t observersBefore = map->ObserverCount();
  RecordingLayer layer(map, "layer");
  TLWShapes* group = layer.Shapes();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group, map->ShapesGroup()->getShapes("layer"));
  EXPECT_FALSE(layer.Visible());
  EXPECT_FALSE(group->Visible());
  EXPECT_TRUE(group->DontScaleToZoom());
  EXPECT_EQ(layer.MaxShapes(), 1000);
  EXPECT_EQ(layer.MinTiming(), 100u);
  map->Notify(kMsgEndMove, map);
  map->Notify(kMsgShapeClick, group->Markers()->AddMarker(45, 5));
  host->Pump();
  EXPECT_TRUE(layer.calls.empty());

  map->Notify(kMsgEndMove, map);
  layer.setVisible(true);
  host->Pump();
  ASSERT_FALSE(layer.calls.empty());
  EXPECT_EQ(layer.calls[0].Handler, "EndMove");
  EXPECT_EQ(layer.calls[0].Sender, &layer);
  layer.calls.clear();
  layer.setVisible(false);
  layer.setVisible(true);
  EXPECT_EQ(layer.Names(), (std::vector<std::string>{"EndMove", "EndMove"}));
  EXPECT_TRUE(layer.Visible());
  EXPECT_TRUE(group->Visible());
  EXPECT_EQ(map->ObserverCount(), observersBefore + 2);

  // Every shape stays after an end of move, however many there are.
  layer.setMaxShapes(2);
  for (int i = 0; i < 5; ++i) group->Markers()->AddMarker(45, 5 + i * 0.01);
  Tick(150);
  map->Notify(kMsgEndMove, map);
  host->Pump();
  EXPECT_EQ(group->Count(), 5);

  layer.setVisible(false);
  EXPECT_FALSE(layer.Visible());
  EXPECT_EQ(group->Count(), 0);
  EXPECT_EQ(map->ObserverCount(), observersBefore + 1);
  layer.calls.clear();
  map->Notify(kMsgEndMove, map);
  host->Pump();
  EXPECT_TRUE(layer.calls.empty());
}

// Z-index and opacity are the group's: the z-index orders the layer's group among the map's
// groups; opacity becomes the group's style rule. Without a map they read 0 and 100.
TEST_F(NativeLayerTest, ZIndexAndOpacityAreTheGroups) {
  auto below = VisibleLayer("below");
  auto above = VisibleLayer("above");
  below->Shapes()->Markers()->AddMarker(45, 5);
  above->Shapes()->Markers()->AddMarker(45, 5);
  auto order = [&] {
    map->ShapesGroup()->UpdateZIndexShapes();
    const auto& z = map->ShapesGroup()->ZIndexShapes();
    const auto posBelow = std::find(z.begin(), z.end(), below->Shapes());
    const auto posAbove = std::find(z.begin(), z.end(), above->Shapes());
    return posBelow < posAbove;
  };
  below->setZindex(10);
  above->setZindex(20);
  EXPECT_EQ(below->ZIndex(), 10);
  EXPECT_EQ(below->Shapes()->ZIndex(), 10);
  EXPECT_TRUE(order());
  below->setZindex(30);
  EXPECT_FALSE(order());

  EXPECT_EQ(above->Opacity(), 100);
  above->setOpacity(40);
  EXPECT_EQ(above->Opacity(), 40);
  EXPECT_EQ(above->Shapes()->Opacity(), 40);

  TLWNativeLayer orphan(nullptr, "orphan");
  EXPECT_EQ(orphan.ZIndex(), 0);
  EXPECT_EQ(orphan.Opacity(), 100);
  orphan.setZindex(5);
  orphan.setOpacity(5);
  orphan.setVisible(true);
  orphan.setClickable(true);
  orphan.setMaxZoom(3);
  orphan.OpenWindow(45, 5, "x", 100);
  orphan.CloseWindow();
  orphan.Clear();
  EXPECT_EQ(orphan.ZIndex(), 0);
  EXPECT_EQ(orphan.Opacity(), 100);
  EXPECT_FALSE(orphan.Visible());
  EXPECT_FALSE(orphan.Clickable());
  EXPECT_EQ(orphan.InfoWindow(), nullptr);
  EXPECT_EQ(orphan.Map(), nullptr);
  EXPECT_EQ(orphan.Observer(), nullptr);
  EXPECT_NE(orphan.CacheBox(), nullptr);
  EXPECT_EQ(orphan.MaxShapes(), 1000);
}

// The zoom range holds for the handlers (the map calls no handler outside it) and for the
// group (its shapes hide there). Rows: the map's zoom, whether the end of move reaches the
// layer, whether the layer and its group are visible.
TEST_F(NativeLayerTest, TheZoomRangeStopsHandlersAndHidesTheGroupOutsideIt) {
  auto layer = VisibleLayer();
  layer->setMinZoom(6);
  layer->setMaxZoom(10);
  EXPECT_EQ(layer->MinZoom(), 6);
  EXPECT_EQ(layer->MaxZoom(), 10);
  EXPECT_EQ(layer->Observer()->MaxZoom(), 10);
  EXPECT_EQ(layer->Shapes()->MaxZoom(), 10);
  EXPECT_EQ(layer->Shapes()->MinZoom(), 6);
  struct Case {
    uint8_t Zoom;
    bool Handled;
    bool Visible;
  };
  for (const Case& c : {Case{10, true, true}, Case{11, false, false}, Case{6, true, true}, Case{5, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.Zoom));
    map->SetZoom(c.Zoom);
    Settle(*layer);
    map->Notify(kMsgEndMove, map);
    host->Pump();
    EXPECT_EQ(!layer->calls.empty(), c.Handled);
    EXPECT_EQ(layer->Visible(), c.Visible);
  }
}

TEST_F(NativeLayerTest, ClickabilityIsTheGroupsFlag) {
  auto layer = VisibleLayer();
  EXPECT_TRUE(layer->Clickable());
  layer->setClickable(false);
  EXPECT_FALSE(layer->Shapes()->FClickable);
  EXPECT_FALSE(layer->Clickable());
}

// The layer's info window is its group's first: OpenWindow twice uses the same window; after
// the layer was hidden and shown again it uses a new one.
TEST_F(NativeLayerTest, OpenWindowReusesTheGroupsFirstInfoWindow) {
  auto layer = VisibleLayer();
  layer->OpenWindow(45, 5, "<b>first</b>", 180);
  TLWShapeInfoWindow* window = layer->InfoWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->content(), "<b>first</b>");
  EXPECT_TRUE(window->Visible());
  EXPECT_DOUBLE_EQ(window->Latitude(), 45);
  EXPECT_GT(window->ZIndex(), 0);
  layer->OpenWindow(46, 6, "second", 200);
  EXPECT_EQ(layer->InfoWindow(), window);
  EXPECT_EQ(window->content(), "second");
  EXPECT_EQ(layer->Shapes()->InfoWindows()->Count(), 1);
  layer->CloseWindow();
  EXPECT_FALSE(window->Visible());

  layer->setVisible(false);
  EXPECT_EQ(layer->Shapes()->InfoWindows()->Count(), 0);
  layer->setVisible(true);
  layer->OpenWindow(45, 5, "again", 180);
  EXPECT_EQ(layer->Shapes()->InfoWindows()->Count(), 1);
  EXPECT_EQ(layer->InfoWindow()->content(), "again");
}

// A layer freed before its map leaves the map as it was: its group is gone and its observers
// are detached.
TEST_F(NativeLayerTest, ALayerFreedBeforeItsMapRemovesItsGroupAndObservers) {
  const int32_t observersBefore = map->ObserverCount();
  {
    auto layer = VisibleLayer("gone");
    layer->Shapes()->Markers()->AddMarker(45, 5);
    map->Notify(kMsgEndMove, map);
    ASSERT_TRUE(map->ShapesGroup()->isExistsShapes("gone"));
  }
  EXPECT_FALSE(map->ShapesGroup()->isExistsShapes("gone"));
  EXPECT_EQ(map->ObserverCount(), observersBefore);
  for (int i = 0; i < 3; ++i) Step(*map, 50);
}

// A map freed before its layers: visible and hidden layers alike hear that it goes, then act as
// layers without a map; freeing them later touches nothing of the map. Also a layer that the
// host frees from its map-freed handler. (Run under ASan.)
TEST_F(NativeLayerTest, AMapFreedBeforeItsLayersLeavesThemUsableWithoutIt) {
  auto visible = VisibleLayer("visible");
  auto hidden = std::make_unique<RecordingLayer>(map, "hidden");
  auto freedInHandler = VisibleLayer("freed");
  visible->OpenWindow(45, 5, "open", 100);
  visible->Shapes()->Markers()->AddMarker(45, 5);
  map->setCenter(45, 5.5);
  host->Pump();
  map->setCenter(45, 5.6);  // leaves trailing runs pending
  host->Pump();
  freedInHandler->onMapFree = [&] { freedInHandler.reset(); };
  // Heard of the map's end before the first layer does, then freed by the first layer's handler.
  auto heardFirst = VisibleLayer("heard first");
  visible->onMapFree = [&] { heardFirst.reset(); };

  delete map;
  map = nullptr;
  EXPECT_EQ(freedInHandler, nullptr);
  EXPECT_EQ(heardFirst, nullptr);
  for (RecordingLayer* layer : {visible.get(), hidden.get()}) {
    EXPECT_EQ(layer->Times("MapFree").size(), 1u);
    EXPECT_EQ(layer->Map(), nullptr);
    EXPECT_EQ(layer->Shapes(), nullptr);
    layer->calls.clear();
    layer->setVisible(true);
    layer->setZindex(3);
    layer->setOpacity(20);
    layer->setMaxZoom(12);
    layer->OpenWindow(45, 5, "x", 100);
    layer->CloseWindow();
    layer->Clear();
    EXPECT_FALSE(layer->Visible());
    EXPECT_FALSE(layer->isMoving());
    EXPECT_EQ(layer->ZIndex(), 0);
    EXPECT_EQ(layer->InfoWindow(), nullptr);
  }
  for (int i = 0; i < 3; ++i) Tick(100);
  EXPECT_TRUE(visible->calls.empty());
  visible.reset();
  hidden.reset();
}

}  // namespace
}  // namespace orvane::test
