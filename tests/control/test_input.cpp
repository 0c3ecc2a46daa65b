// Pointer, wheel, touch and gesture input, injected through the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane::test {
namespace {

// One step of an injected sequence: what happens, where, and how long after the previous step.
enum Act { Down, Move, Up, Wheel, Dbl };
// An aggregate with defaults at its end, so a plain left-button step in a table needs just act, x
// and y. Play reads button for Down, Up and Dbl, and delta for Wheel.
struct Ev {
  Act act;
  float x, y;
  // Milliseconds the clock moves before this step is injected, so on an Up it is the time since
  // the last move or press. The default of 30 is longer than the 20 ms in which the map takes one
  // move, so moves at the default pace are each taken.
  int64_t after = 30;
  ui::TMouseButton button = ui::mbLeft;
  int32_t delta = 120;
};

// Fixture that drives one map through the headless host. Time passes when Play advances the test
// clock, so the holds and speeds in the tables are exact and do not depend on how fast the test
// runs.
class InputTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    Fresh();
  }
  // A new map at zoom 12 over (45, 5), its shapes ready for hovering (as after a paint).
  void Fresh() {
    // Does nothing on the first call, when map is still null. Later calls destroy the map in use,
    // so pointers to its shapes or groups must not be kept across Fresh, and its event handlers
    // have to be set again.
    delete map;
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->ShapesGroup()->ShapesReady = true;
    map->SetZoom(12);
    map->setCenter(45, 5);
    host->Pump();
  }
  // Advances the clock before each event, not after it. The clock therefore stands at the time of
  // the last event when Play returns, and a sequence may be split over several calls without
  // changing its timing.
  void Play(const std::vector<Ev>& events) {
    for (const Ev& e : events) {
      clock->AdvanceMs(e.after);
      switch (e.act) {
        case Down: host->InjectMouseDown(e.button, e.x, e.y); break;
        case Move: host->InjectMouseMove(e.x, e.y); break;
        case Up: host->InjectMouseUp(e.button, e.x, e.y); break;
        case Wheel: host->InjectMouseWheel(e.x, e.y, e.delta); break;
        case Dbl: host->InjectDblClick(e.button, e.x, e.y); break;
      }
    }
  }
  // Where a position is on the screen now.
  std::pair<int64_t, int64_t> At(const TLatLng& p) const {
    // Uses the map's current centre and zoom. Taking a TLatLng before the input and passing it
    // here afterwards shows how far that spot moved on the screen.
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(p, x, y);
    return {x, y};
  }
  TestMap* map = nullptr;
};

TEST_F(InputTest, DraggingPansUnderThePointerAndLeavesACoastingVector) {
  struct Case {
    const char* name;
    bool inertia;
    std::vector<Ev> events;
    int64_t grabbedX, grabbedY;  // where the grabbed point ends on the screen
    int32_t vx, vy;
    // Milliseconds from the drag's anchor to the release, the time that goes with the distance in
    // vx and vy. Zero when there is nothing to coast.
    int64_t divisor;
    bool dragEvents;
  };
  // The flick goes from (200, 150) to (160, 140) in three steps of 30 ms: vector (-40, -10),
  // divisor 90. In the slow drag the anchor moves up at 200 ms, when x is 180; the release at 340
  // ms and x 170 leaves -10 over 140 ms. The long hold still yields a vector and 1200 + 30 = 1230,
  // but the map stays where it was and no drag starts.
  const Case cases[] = {
      {"quick flick", true,
       {{Down, 200, 150}, {Move, 180, 150}, {Move, 160, 140}, {Up, 160, 140}}, 160, 140, -40, -10, 90, true},
      {"slow drag: the anchor follows every 150 ms", true,
       {{Down, 200, 150}, {Move, 190, 150, 100}, {Move, 180, 150, 100}, {Move, 170, 150, 100}, {Up, 170, 150, 40}},
       170, 150, -10, 0, 140, true},
      {"inertia off", false, {{Down, 200, 150}, {Move, 150, 150}, {Up, 150, 150}}, 150, 150, -50, 0, 0, true},
      {"held still for more than a second: the drag is lost", true,
       {{Down, 200, 150}, {Move, 150, 150, 1200}, {Up, 150, 150}}, 200, 150, -50, 0, 1230, false},
      {"press and release in place", true, {{Down, 200, 150}, {Up, 200, 150}}, 200, 150, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();  // a coasting drag stays started until the coasting ends
    map->setInertiaScroll(c.inertia);
    // Must be taken after Fresh and before Play: it is the spot under the press, and a pan that
    // follows the pointer keeps it there until the release.
    const TLatLng grabbed = map->FromXYToLatLng(200, 150);
    int starts = 0, ends = 0;
    map->OnMapDragStart = [&](TObject*) { ++starts; };
    map->OnMapDragEnd = [&](TObject*) { ++ends; };
    Play(c.events);
    const auto [x, y] = At(grabbed);
    EXPECT_NEAR(x, c.grabbedX, 1);
    EXPECT_NEAR(y, c.grabbedY, 1);
    EXPECT_EQ(map->InertiaVectorX(), c.vx);
    EXPECT_EQ(map->InertiaVectorY(), c.vy);
    EXPECT_EQ(map->InertiaDivisor(), c.divisor);
    EXPECT_EQ(starts, c.dragEvents ? 1 : 0);
    // The drag counts as started after the release only while there is coasting to do. With
    // inertia off the divisor is 0 and it has ended; after the long hold the divisor is 1230 but
    // no drag ever began.
    EXPECT_EQ(map->MapDragStarted(), c.divisor > 0 && c.dragEvents);
    (void)ends;
  }
}

TEST_F(InputTest, WheelZoomsAroundTheCursor) {
  constexpr uint8_t kTop = 255;  // the map's MaxZoom, which its tile server sets
  struct Case {
    const char* name;
    bool effect;
    bool superZoom;
    uint8_t startZoom;
    int32_t delta;
    uint8_t zoom;
    // The expected ZoomScaleFactor. It becomes nonzero here only when the wheel goes forward at
    // MaxZoom with SuperZoom on, where the level cannot rise and the scale grows by 10 instead.
    int32_t factor;
  };
  const Case cases[] = {
      {"forward", false, false, 12, 120, 13, 0},
      {"back", false, false, 12, -120, 11, 0},
      {"a fractional wheel counts as a notch", false, false, 12, 15, 13, 0},
      {"forward at MaxZoom with SuperZoom", false, true, kTop, 120, kTop, 10},
      {"forward at MaxZoom without SuperZoom", false, false, kTop, 120, kTop, 0},
      {"with the zoom effect", true, false, 12, 120, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->setZoomEffect(c.effect);
    map->setSuperZoom(c.superZoom);
    // Turns the kTop marker into the real limit, which is known only from the map at run time.
    // Other levels pass through unchanged, so the start and the expected zoom can share one table.
    const auto zoomOf = [&](uint8_t z) { return z == kTop ? map->MaxZoom() : z; };
    map->SetZoom(zoomOf(c.startZoom));
    // The SuperZoom case leaves a factor of 10 behind, and the case after it expects 0. The centre
    // is reset as well, because zooming about a point off the centre shifts the map.
    map->setZoomScaleFactor(0);
    map->setCenter(45, 5);
    int wheels = 0;
    // The handler holds this round's counter by reference, so it has to be replaced in every round
    // before more wheel input is played.
    map->OnMapMouseWheel = [&](TObject*, int32_t) { ++wheels; };
    Play({{Move, 320, 70}});
    const TLatLng under = map->FromXYToLatLng(320, 70);
    Play({{Wheel, 320, 70, 30, ui::mbLeft, c.delta}});
    // Runs the zoom animation to its end before the checks. Without the effect the loop has
    // nothing to do, and the cap of 60 steps makes an animation that never finishes fail the test
    // instead of hanging it.
    for (int i = 0; i < 60 && map->MapAnimation() == maZoom; ++i) Step(*map);
    EXPECT_EQ(map->Zoom(), zoomOf(c.zoom));
    EXPECT_EQ(map->ZoomScaleFactor(), c.factor);
    EXPECT_EQ(wheels, 1);
    const auto [x, y] = At(under);
    EXPECT_NEAR(x, 320, 2);
    EXPECT_NEAR(y, 70, 2);
  }
}

// The map takes at most one pointer move in 20 ms and keeps a sooner one for its turn: a wheel
// that comes before that turn zooms about where the pointer went, not where the last move taken
// left it.
TEST_F(InputTest, AWheelRightAfterAMoveZoomsAboutWhereThePointerWent) {
  map->setZoomEffect(false);
  // The wheel below follows 1 ms later, 6 ms after the first move, so the second move is still
  // waiting when it arrives.
  Play({{Move, 100, 100}, {Move, 320, 70, 5}});  // the second within 20 ms of the first
  const TLatLng under = map->FromXYToLatLng(320, 70);
  Play({{Wheel, 320, 70, 1, ui::mbLeft, 120}});
  for (int i = 0; i < 60 && map->MapAnimation() == maZoom; ++i) Step(*map);
  EXPECT_EQ(map->Zoom(), 13);
  // Zooming about the stale position (100, 100) would double the distances from it and put this
  // spot near (540, 40), far outside the tolerance of 2 pixels.
  const auto [x, y] = At(under);
  EXPECT_NEAR(x, 320, 2);
  EXPECT_NEAR(y, 70, 2);
}

TEST_F(InputTest, DoubleClickZoomsInOneLevelWithoutTheEffectAndRestoresIt) {
  map->setZoomEffect(true);
  int dbl = 0, clicks = 0;
  map->OnMapDblClick = [&](TObject*, double, double) { ++dbl; };
  map->OnMapClick = [&](TObject*, double, double) { ++clicks; };
  Play({{Move, 100, 100}});
  const TLatLng under = map->FromXYToLatLng(100, 100);
  Play({{Dbl, 100, 100}});
  EXPECT_EQ(map->Zoom(), 13);
  // No Step calls are needed: the level has already changed when the double click returns,
  // although the effect is on. The check of ZoomEffectEnabled below shows that the setting
  // outlives the click.
  EXPECT_EQ(map->MapAnimation(), maNone);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(clicks, 1);  // the first press and release
  EXPECT_FALSE(map->InDblClick());
  EXPECT_TRUE(map->ZoomEffectEnabled());
  const auto [x, y] = At(under);
  EXPECT_NEAR(x, 100, 1);
  EXPECT_NEAR(y, 100, 1);
  // With the option off the double click still reaches OnMapDblClick, so dbl rises to 2 while the
  // level stays at 13.
  map->setDblClickZoom(false);
  Play({{Dbl, 100, 100}});
  EXPECT_EQ(map->Zoom(), 13);
  EXPECT_EQ(dbl, 2);
}

TEST_F(InputTest, TheDragRectangleZoomsToTheBoxOrSelectsIt) {
  struct Case {
    const char* name;
    TDragRect mode;
    std::vector<Ev> events;
    uint8_t zoom;
    int selects, rightClicks;
  };
  const auto R = ui::mbRight;
  const Case cases[] = {
      {"zoom box", drZoom, {{Down, 150, 100, 30, R}, {Move, 250, 200}, {Up, 250, 200, 30, R}}, 13, 0, 0},
      {"select box", drManualSelect, {{Down, 150, 100, 30, R}, {Move, 250, 200}, {Up, 250, 200, 30, R}}, 12, 1, 0},
      {"empty box is a click", drZoom, {{Down, 150, 100, 30, R}, {Up, 150, 100, 30, R}}, 12, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setDragRect(c.mode);
    // Both corners are converted before any input, since the zoom box changes the projection.
    // Screen y grows downwards, so a is the north-west corner and b the south-east one.
    const TLatLng a = map->FromXYToLatLng(150, 100), b = map->FromXYToLatLng(250, 200);
    int selects = 0, rights = 0;
    double swLat = 0, neLng = 0;
    // The first value is the southern latitude and the last the eastern longitude, so both are
    // compared with corner b.
    map->OnMapSelectRect = [&](TObject*, double s, double, double, double e) {
      ++selects;
      swLat = s;
      neLng = e;
    };
    map->OnMapRightClick = [&](TObject*, double, double) { ++rights; };
    // The press is played alone so that the cross cursor can be seen while the button is down. The
    // rest of the sequence must then bring back the default cursor.
    Play({c.events.front()});
    EXPECT_EQ(map->Cursor, ui::crCross);
    // The braces build a vector from the iterator pair, which holds all steps but the press
    // already played.
    Play({c.events.begin() + 1, c.events.end()});
    EXPECT_EQ(map->Cursor, ui::crDefault);
    EXPECT_EQ(map->Zoom(), c.zoom);
    EXPECT_EQ(selects, c.selects);
    EXPECT_EQ(rights, c.rightClicks);
    EXPECT_TRUE(map->Draggable());
    EXPECT_FALSE(map->WorldInfo()->FDragRect);
    // Holds for the zoom box alone. The expected centre is the mean of the corner latitudes and
    // longitudes.
    if (c.mode == drZoom && c.zoom == 13) {
      EXPECT_NEAR(map->latitude(), (a.Lat + b.Lat) / 2, 1e-6);
      EXPECT_NEAR(map->longitude(), (a.Lng + b.Lng) / 2, 1e-6);
    }
    if (selects == 1) {
      EXPECT_NEAR(swLat, b.Lat, 1e-9);
      EXPECT_NEAR(neLng, b.Lng, 1e-9);
      EXPECT_GT(map->SelectedArea(), 0);
    }
  }
}

TEST_F(InputTest, ClicksLongClicksAndTheClickTolerance) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    int clicks, longClicks;
  };
  const Case cases[] = {
      {"4 pixels apart", {{Down, 100, 100}, {Up, 104, 104}}, 1, 0},
      {"6 pixels apart", {{Down, 100, 100}, {Up, 106, 100}}, 0, 0},
      {"held 600 ms", {{Down, 100, 100}, {Up, 100, 100, 600}}, 0, 1},
  };
  // The map is not reset between the cases, as only event counts are compared. A long hold
  // replaces the click and does not add to it: 600 ms gives one long click and no click.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0, longs = 0;
    map->OnMapClick = [&](TObject*, double, double) { ++clicks; };
    map->OnMapLongClick = [&](TObject*, double, double) { ++longs; };
    Play(c.events);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(longs, c.longClicks);
  }
}

TEST_F(InputTest, DraggingAShapeMovesItUnlessTheDragIsCancelled) {
  TLWShapesGroup* manager = map->ShapesGroup();
  manager->ShapesReady = true;
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "moved");
    map->setCenter(45, 5);
    const TLatLng start = map->FromXYToLatLng(200, 150);
    TLWShape* poi = manager->getShapes("")->Pois()->AddPoi(start.Lat, start.Lng);
    poi->setDraggable(true);
    // Hovering is set by hand because no paint has placed the shape on the screen for a lookup.
    // The press then takes the hovered shape as the one to drag.
    manager->setShapeHover(poi);
    ASSERT_EQ(manager->ShapeHover(), poi);
    // The press comes with a move that would look the shape up on the screen, which is not
    // painted here: the shapes are not ready for that move.
    manager->ShapesReady = false;
    Play({{Down, 200, 150}});
    manager->ShapesReady = true;
    std::vector<std::string> events;
    // Called for each move of the drag, and its last argument is the answer: setting it to true
    // refuses that move. The refusal does not stop the questions, so the cancelled round also
    // records two of them, but no end.
    map->OnShapeDrag = [&](TObject*, TLWShape*, bool& c) {
      events.push_back("drag");
      c = cancel;
    };
    map->OnShapeDragEnd = [&](TObject*, TLWShape*) { events.push_back("end"); };
    map->OnMapDragStart = [&](TObject*) { events.push_back("map drag"); };
    // The first move finds the pointer at (230, 170) and the shape at (200, 150), an offset of
    // (30, 20). The second, at (260, 190), therefore puts the shape at (230, 170).
    Play({{Move, 230, 170, 60}, {Move, 260, 190, 60}, {Up, 260, 190}});
    // The longitude comes first in this initializer, the reverse of the order that AddPoi takes.
    const auto [x, y] = At(TLatLng{poi->Longitude(), poi->Latitude()});
    if (cancel) {
      EXPECT_NEAR(x, 200, 1);
      EXPECT_NEAR(y, 150, 1);
      EXPECT_EQ(events, (std::vector<std::string>{"drag", "drag"}));
    } else {
      // The offset between the pointer and the shape is taken at the first move of the drag,
      // so the shape follows from there on.
      EXPECT_NEAR(x, 230, 1);
      EXPECT_NEAR(y, 170, 1);
      // The list would also hold "map drag" if the press had started a pan, so comparing it whole
      // proves that the shape alone took the drag.
      EXPECT_EQ(events, (std::vector<std::string>{"drag", "drag", "end"}));
    }
    // The map itself did not move.
    EXPECT_NEAR(map->latitude(), 45, 1e-9);
    EXPECT_EQ(manager->ShapeDrag(), nullptr);
    // Lets go of this round's shape, so that the next round starts without a hovered one and sets
    // its own.
    manager->setShapeHover(nullptr);
  }
}

TEST_F(InputTest, PinchZoomsAroundTheFingersAndRotationTurnsTheMap) {
  map->setZoomEffect(false);
  const TLatLng mid = map->FromXYToLatLng(200, 150);
  map->doOnTouch({{150, 150}, {250, 150}}, taDown);
  EXPECT_TRUE(map->TwoOrMoreFingers());
  map->doOnTouch({{140, 150}, {260, 150}}, taMove);  // 100 -> 120 apart: +20 hundredths
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_EQ(map->ZoomScaleFactor(), 20);
  auto [x, y] = At(mid);
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  // The fingers stay centred on (200, 150). The 140 pixels gained here come on top of the 20
  // hundredths already held and exceed 100, so the level rises by one and the factor starts again
  // from a lower value.
  map->doOnTouch({{70, 150}, {330, 150}}, taMove);  // 120 -> 260: past a whole level
  EXPECT_EQ(map->Zoom(), 13);
  EXPECT_EQ(map->ZoomScaleFactor(), 37);
  map->doOnTouch({{70, 150}, {330, 150}}, taUp);
  map->doOnTouch({}, taUp);
  EXPECT_FALSE(map->TwoOrMoreFingers());

  // Rotation needs the over-size map, which needs a parent other than the form.
  map->doMapGesture(TGestureEvent{gkRotate, true, false, {200, 150}, 0, 0});
  map->doMapGesture(TGestureEvent{gkRotate, false, false, {200, 150}, 0, -0.2});
  map->doMapGesture(TGestureEvent{gkRotate, false, true, {200, 150}, 0, 0});
  // The same kind of gesture has no effect while the map sits directly on the form. This is the
  // counterpart of the 12 degrees expected below.
  EXPECT_FLOAT_EQ(map->RotationAngle(), 0.0f);
  ui::TControl panel(host->Form());
  panel.setParent(host->Form());
  panel.SetBounds(0, 0, 400, 300);
  // The parent has to be changed before the over-size option is set, because the option depends on
  // it.
  map->setParent(&panel);
  map->setOverSizeForRotation(true);
  ASSERT_TRUE(map->OverSizeForRotation());
  map->doMapGesture(TGestureEvent{gkRotate, true, false, {200, 150}, 0, 0});
  map->doMapGesture(TGestureEvent{gkRotate, false, false, {200, 150}, 0, -0.2});
  map->doMapGesture(TGestureEvent{gkRotate, false, false, {200, 150}, 0, -0.3});
  map->doMapGesture(TGestureEvent{gkRotate, false, true, {200, 150}, 0, 0});
  EXPECT_FLOAT_EQ(map->RotationAngle(), 12.0f);
  EXPECT_FALSE(map->WorldInfo()->FInGesture);

  // The pinch above has already changed the level, so the double tap is measured against the
  // present zoom and not against 12.
  const uint8_t before = map->Zoom();
  map->doMapGesture(TGestureEvent{gkDoubleTap, false, false, {200, 150}, 0, 0});
  EXPECT_EQ(map->Zoom(), before + 1);
  // The panel is a local object and goes away at the end of the test, so the map must be back on
  // the form before that.
  map->setParent(host->Form());
}

TEST_F(InputTest, AnEditedLineShowsItsShadowLineToThePointer) {
  TLWShapesGroup* manager = map->ShapesGroup();
  TLWShapes* group = manager->getShapes("");
  TLWShapeLine* line = group->Lines()->AddLine();
  line->Add(45.01, 5.01);
  line->Add(45.02, 5.03);
  TLWShapeLine* polygon = group->Polygones()->AddPoly();
  polygon->Add(44.99, 4.99);
  polygon->Add(44.98, 5.0);
  polygon->Add(44.97, 4.98);
  struct Case {
    TLWShapeLine* edited;
    int32_t points;
    // Latitude of the polygon's first point, to which its shadow line returns. The value -1 marks
    // an open line, which has no third point to check.
    double lastLat;
  };
  const Case cases[] = {{line, 2, -1}, {polygon, 3, 44.99}};
  for (const Case& c : cases) {
    manager->setEditShape(c.edited);
    // The shadow line is read after this move, which gives it the pointer's position. It runs from
    // the last point of the edited shape to the pointer, and for a polygon on to the first point:
    // 44.97, pointer, 44.99.
    Play({{Move, 120, 90}});
    const TLatLng pointer = map->FromXYToLatLng(120, 90);
    TLWShapeLine* shadow = manager->EditShadowLine();
    // Stops the test on a wrong count, since the checks below index into the points.
    ASSERT_EQ(shadow->Count(), c.points);
    EXPECT_EQ(shadow->Path(0)->FLat, c.edited->Path(c.edited->Count() - 1)->FLat);
    EXPECT_NEAR(shadow->Path(1)->FLat, pointer.Lat, 1e-9);
    EXPECT_NEAR(shadow->Path(1)->FLng, pointer.Lng, 1e-9);
    if (c.lastLat > 0) {
      EXPECT_EQ(shadow->Path(2)->FLat, c.lastLat);
    }
  }
  manager->setEditShape(nullptr);
}

}  // namespace
}  // namespace orvane::test
