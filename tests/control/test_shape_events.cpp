// Pointer input over shapes: clicks, long clicks and right clicks with the shape's own events or
// the map's, hovering and focus, clicks and double clicks on edited lines, the long press, the
// selection rectangle, edge scrolling and the colour under the pointer. The map renders off
// screen without tiles, so the shapes lie where the hover test looks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwOpenWeather_route.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

// The codes of the messages about clicks, focus and freed shapes, in arrival order.
class ClickObserver : public TOrvaneObserver {
public:
  // Each handler drops its sender and keeps only the message code, so a test can tell which
  // messages came and how often, but not from which shape. The handlers hold this, so the observer
  // must stay in place while it is attached.
  ClickObserver() {
    OnMapMouseClick = [this](TObject*) { codes.push_back(kMsgMouseClick); };
    OnMapShapeClick = [this](TObject*) { codes.push_back(kMsgShapeClick); };
    OnMapShapeRightClick = [this](TObject*) { codes.push_back(kMsgShapeRightClick); };
    OnMapShapeFree = [this](TObject*) { codes.push_back(kMsgShapeFree); };
    OnMapShapeLongClick = [this](TObject*) { codes.push_back(kMsgShapeLongClick); };
    OnMapShapeLongPress = [this](TObject*) { codes.push_back(kMsgShapeLongPress); };
    OnMapFocus = [this](TObject*) { codes.push_back(kMsgFocus); };
  }
  // Sorts a copy, which leaves codes in arrival order. Duplicates stay in, so a message sent twice
  // fails the comparison with an expected list just as a missing one does.
  std::vector<uint32_t> Sorted() const {
    std::vector<uint32_t> s = codes;
    std::sort(s.begin(), s.end());
    return s;
  }
  // Grows until a test clears it. Tests that check a gesture clear it after the pointer has moved
  // into place, so that the codes sent by hovering are not counted.
  std::vector<uint32_t> codes;
};

class ShapeEventsTest : public ControlTest {
protected:
  // The observer is attached last, after the host has been pumped, so what the map sends while it
  // is being set up does not land in codes.
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    // The colour test expects exactly this value at a pixel that no shape covers.
    map->setEmptyTileColor(0xFF204060);
    map->SetZoom(12);
    // Later tests compare the longitude with this 5 to see whether the view has moved.
    map->setCenter(45, 5);
    map->setOffScreen(true);
    host->Pump();
    map->ShapesGroup()->ShapesReady = true;
    map->Attach(&observer);
  }
  void TearDown() override {
    // The observer is detached while map can still be used, before the base class takes its part
    // down.
    map->Detach(&observer);
    ControlTest::TearDown();
  }
  // One render: the shapes get their screen positions and can be hovered.
  void Render() {
    // A frame asked to be cancelled only shows the previous picture: the next one renders.
    const uint64_t before = map->RenderCount();
    // Stops at the first repaint that raises the count. If the count is 7 and the first repaint
    // only shows the old picture, it stays 7 and the second repaint brings it to 8.
    for (int i = 0; i < 2 && map->RenderCount() == before; ++i) map->RepaintMap(false);
    // A failed assertion here leaves only this helper, and the test that called it goes on.
    ASSERT_GT(map->RenderCount(), before);
    map->ShapesGroup()->ShapesReady = true;
  }
  // The queued messages and the deferred queue run.
  void Settle() {
    for (int i = 0; i < 3; ++i) Step(*map);
  }
  // Converts with the centre and zoom of the moment, so a position must be taken again after
  // either changes. Tests place shapes through it and then point at the same pixel.
  TLatLng At(int32_t X, int32_t Y) { return map->FromXYToLatLng(X, Y); }
  // The clock moves only when it is told to, so each press comes 30 ms after whatever happened
  // before it.
  void Down(float x, float y, ui::TMouseButton b = ui::mbLeft) {
    clock->AdvanceMs(30);
    host->InjectMouseDown(b, x, y);
  }
  // The time in after is added just before the release. It is the whole time held only if the
  // clock has not moved since the press: 600 ms advanced by the test and an after of 10 make 610
  // ms.
  void Up(float x, float y, int64_t after = 30, ui::TMouseButton b = ui::mbLeft) {
    clock->AdvanceMs(after);
    host->InjectMouseUp(b, x, y);
  }
  void MoveTo(float x, float y) {
    clock->AdvanceMs(30);
    host->InjectMouseMove(x, y);
  }
  TestMap* map = nullptr;
  ClickObserver observer;
};

// Each row puts a fresh shape at pixel (200, 150), hovers it, presses and releases there, and then
// compares four things: the observers' codes, the handler that ran, the map's click events and the
// shape brought to front.
TEST_F(ShapeEventsTest, ClicksOnAShapeGoToItsOwnEventsOrTheMapsAndBubbleOnlyWhereTheGroupLetsThem) {
  enum Handler { kNone, kOwn, kControl };
  // The first two rows differ only in bubbling, and 3044 and the map event vanish with it. In the
  // row that clicks without focusing, 3084 is gone and the shape is not brought to front.
  struct Case {
    const char* name;
    ui::TMouseButton button;
    // Milliseconds between press and release: 30 gives a click and 600 a long click.
    int64_t held;
    bool bubbling;
    bool focusOnClick;
    Handler handler;
    std::vector<uint32_t> codes;  // sorted
    // The text left by the handler that ran last, or empty when none ran.
    const char* handled;
    int mapEvents;
    bool front;
  };
  const auto L = ui::mbLeft, R = ui::mbRight;
  const Case cases[] = {
      {"click, no handler, the group bubbles", L, 30, true, true, kNone, {3044, 3046, 3084}, "", 1, true},
      {"click, no handler, the group keeps its clicks", L, 30, false, true, kNone, {3046, 3084}, "", 0, true},
      {"click, the map's handler", L, 30, true, true, kControl, {3046, 3084}, "control click", 0, true},
      {"click, the shape's handler", L, 30, true, true, kOwn, {3046, 3084}, "own click", 0, true},
      {"click without focusing", L, 30, true, false, kControl, {3046}, "control click", 0, false},
      {"long click, the shape's handler", L, 600, true, true, kOwn, {3080, 3084}, "own long", 0, true},
      {"long click, the map's handler", L, 600, true, true, kControl, {3080, 3084}, "control long", 0, true},
      {"long click, no handler, the group bubbles", L, 600, true, true, kNone, {3044, 3080, 3084}, "", 1, true},
      {"right click, the shape's handler", R, 30, true, true, kOwn, {3047}, "own right", 0, false},
      {"right click, the map's handler", R, 30, true, true, kControl, {3047}, "control right", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShapesGroup* manager = map->ShapesGroup();
    TLWShapes* group = manager->getShapes("clicks");
    // Both switches are set in every row, so none depends on what the row before it left behind.
    group->FBubblingClick = c.bubbling;
    map->setFocusedShapeWhenClicking(c.focusOnClick);
    const TLatLng p = At(200, 150);
    TLWShapePOI* poi = group->Pois()->AddPoi(p.Lat, p.Lng);
    std::string handled;
    int mapEvents = 0;
    // One counter serves the three map events, so a count of 1 says that a single one of them was
    // raised, not which. It lives in this pass, so every pass has to install its own handler
    // before sending input.
    map->OnMapClick = map->OnMapLongClick = map->OnMapRightClick = [&](TObject*, double, double) { ++mapEvents; };
    // Builds a handler that carries its own copy of the text pointer and writes it to handled.
    const auto note = [&](const char* what) { return [&handled, what](TObject*, TLWShape*) { handled = what; }; };
    // Rows without a handler need this, because an earlier row may have left its handlers on the
    // map.
    map->OnShapeClick = map->OnShapeLongClick = map->OnShapeRightClick = nullptr;
    if (c.handler == kOwn) {
      poi->OnShapeClick = note("own click");
      poi->OnShapeLongClick = note("own long");
      poi->OnShapeRightClick = note("own right");
      // The map's handlers are set as well, with a text that no row expects. If one of them ran
      // after or instead of the shape's own, handled would show it.
      map->OnShapeClick = map->OnShapeLongClick = map->OnShapeRightClick = note("control, not the shape's");
    } else if (c.handler == kControl) {
      map->OnShapeClick = note("control click");
      map->OnShapeLongClick = note("control long");
      map->OnShapeRightClick = note("control right");
    }
    Render();
    MoveTo(200, 150);
    ASSERT_EQ(manager->ShapeHover(), poi);
    observer.codes.clear();
    Down(200, 150, c.button);
    Up(200, 150, c.held, c.button);
    Settle();
    EXPECT_EQ(observer.Sorted(), c.codes);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(mapEvents, c.mapEvents);
    EXPECT_EQ(manager->ShapeBringToFront() == poi, c.front);
    // The pointer leaves and the front shape is reset before the removal, so neither still refers
    // to this shape in the next row. The last clear drops the codes that these steps sent.
    MoveTo(20, 20);
    manager->setShapeBringToFront(nullptr);
    poi->Remove();
    observer.codes.clear();
  }
}

// The weather along a line is drawn as markers holding the forecast records; a click on the map
// at one of them hands its record to the weather client's click event, and without that event the
// click goes nowhere else.
TEST_F(ShapeEventsTest, AClickOnAWeatherMarkerHandsItsRecordToTheWeatherClient) {
  TestServer server;
  // The weather service's address and the job's pace, put back however the test ends.
  struct TSaved {
    std::string api = _OPENWEATHER_API_URL;
    int32_t step = TThreadWeatherRoute::StepMs;
    // Runs even when a failed assertion ends the test early. As saved is declared after server,
    // the address is put back before the server goes away.
    ~TSaved() {
      _OPENWEATHER_API_URL = api;
      TThreadWeatherRoute::StepMs = step;
    }
  } saved;
  _OPENWEATHER_API_URL = server.Url("/data/2.5/");
  TThreadWeatherRoute::StepMs = 0;
  for (const std::string answer : {"forecast", "weather"}) {
    const std::string file = answer == "weather" ? "current.json" : "forecast.json";
    // The file name is captured by value because the string ends with its pass of the loop, while
    // the server calls the handler later.
    server.OnPrefix("/data/2.5/" + answer, [file](const TRecordedRequest&, TTestResponse& out) {
      std::ifstream in(DataFile("weather/" + file), std::ios::binary);
      out.ContentType = "application/json";
      out.Body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
  }
  TLWShapesGroup* manager = map->ShapesGroup();
  manager->OpenWeather().setMaxCallByMinute(1000);
  TLWShapeLine* line = manager->getShapes("trip")->Lines()->AddLine();
  // Two points on one pixel row, 280 pixels apart.
  for (const int32_t x : {60, 340}) {
    const TLatLng p = At(x, 150);
    line->Add(p.Lat, p.Lng);
  }
  // The line is two and a half spacings long, which leaves room for at least the two stations that
  // the cases below need.
  line->setKmDistanceBetweenWeatherStations(line->Distance() / 2.5);
  bool done = false;
  // Set before the weather is switched on, since the wait below ends only when this event has been
  // raised.
  line->OnWeatherComplete = [&](TObject*) { done = true; };
  line->setShowWeather(true);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return done; }, 15000));
  ASSERT_GE(line->WeatherStationCount(), 2);
  // The markers are not in the line's own group but in a second one, whose name is the group's
  // name with a suffix.
  TLWShapes* weather = manager->getShapes(line->Shapes()->Name() + "-weather");
  struct Case {
    const char* name;
    // Used both for the marker in the weather group and for the record in the line, so the test
    // also checks that the two lists run in the same order.
    int32_t marker;
    bool handler;
  };
  for (const Case c : {Case{"the first marker", 0, true}, Case{"the second marker", 1, true},
                       Case{"no click event on the weather client", 0, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<TOpenWeatherData> clicked;
    // Counts the map's shape click event. It must stay 0 in every row, even when the weather
    // client has no handler.
    int32_t mapClicks = 0;
    manager->OpenWeather().OnWeatherClick = nullptr;
    if (c.handler) manager->OpenWeather().OnWeatherClick = [&](TObject*, const TOpenWeatherData& d) { clicked.push_back(d); };
    map->OnShapeClick = [&](TObject*, TLWShape*) { ++mapClicks; };
    Render();
    TLWShape* marker = (*weather->Markers())[c.marker];
    // A point 16 pixels in from the marker's top left corner. It is read after the render, which
    // gives the marker its place on screen.
    const float x = static_cast<float>(marker->Left() + 16), y = static_cast<float>(marker->Top() + 16);
    MoveTo(x, y);
    ASSERT_EQ(manager->ShapeHover(), marker);
    Down(x, y);
    Up(x, y);
    Settle();
    EXPECT_EQ(mapClicks, 0);
    if (!c.handler) {
      EXPECT_TRUE(clicked.empty());
    } else {
      ASSERT_EQ(clicked.size(), 1u);
      const TOpenWeatherData expected = line->getWeatherData(c.marker);
      // The fixed id guards against two equally empty records, which would pass the comparisons
      // with the line's own record.
      EXPECT_EQ(clicked[0].weather.id, 500);
      EXPECT_EQ(clicked[0].UTCDateTime, expected.UTCDateTime);
      EXPECT_EQ(clicked[0].weather.description, expected.weather.description);
    }
    MoveTo(20, 20);
  }
  // The handler refers to a counter of the last pass, which no longer exists, so it is taken off
  // before anything else can raise it.
  map->OnShapeClick = nullptr;
  // Switched off while the test server still exists and the service address still points to it.
  line->setShowWeather(false);
}

// A closed linked window is opened by the click, an open one receives the click itself, and a
// shape without a window falls back on the map's description window if the map allows it.
TEST_F(ShapeEventsTest, AClickOpensTheShapesInfoWindowAtTheClickOrShowsItsDescription) {
  struct Case {
    const char* name;
    bool linkedWindow;
    bool windowOpen;
    bool useDescription;
    bool windowShown;       // the linked window is visible after the click
    int windowClicks;       // the linked window's own click event
    std::string described;  // the description window's content
  };
  const Case cases[] = {
      {"a closed info window opens", true, false, false, true, 0, ""},
      {"an open info window takes the click", true, true, false, true, 1, ""},
      {"the description is shown", false, false, true, false, 0, "about the shape"},
      {"no description without UseInfoWindowDescription", false, false, false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->setUseInfoWindowDescription(c.useDescription);
    TLWShapeInfoWindow* description = map->getInfoWindowDescription();
    // The description window belongs to the map and outlives a row. Without this reset the text
    // shown in the third row would still be there in the fourth, which expects none.
    description->setContent("");
    description->setVisible(false);
    TLWShapes* group = map->ShapesGroup()->getShapes("windows");
    const TLatLng p = At(200, 150);
    TLWShapePOI* poi = group->Pois()->AddPoi(p.Lat, p.Lng);
    poi->setDescription("about the shape");
    TLWShapeInfoWindow* window = nullptr;
    int windowClicks = 0;
    if (c.linkedWindow) {
      // This call gives the shape its linked window; getInfoWindow then returns it so that its own
      // click event can be counted.
      poi->infoWindow("<b>inside</b>");
      window = poi->getInfoWindow();
      ASSERT_NE(window, nullptr);
      window->OnShapeClick = [&](TObject*, TLWShape*) { ++windowClicks; };
      window->setVisible(c.windowOpen);
    }
    Render();
    MoveTo(200, 150);
    // Two pixels right of the shape and one below it, so a window placed at the shape's own
    // position would miss the 1e-9 tolerance.
    const TLatLng click = At(202, 151);
    Down(202, 151);
    Up(202, 151);
    // Nothing is pumped before these checks: the window has to react within the release itself.
    if (window != nullptr) {
      EXPECT_EQ(window->Visible(), c.windowShown);
      EXPECT_EQ(windowClicks, c.windowClicks);
      // Only a window that this click has opened is expected at the clicked place.
      if (!c.windowOpen) {
        EXPECT_NEAR(window->Latitude(), click.Lat, 1e-9);
        EXPECT_NEAR(window->Longitude(), click.Lng, 1e-9);
      }
    }
    EXPECT_EQ(description->content(), c.described);
    MoveTo(20, 20);
    map->ShapesGroup()->setShapeBringToFront(nullptr);
    group->Clear();
  }
}

// Two moves over the shape raise two over events, and leaving it raises one out event. Focus
// follows the pointer only in the row that switches it on.
TEST_F(ShapeEventsTest, HoveringRaisesTheShapesOwnEventsFirstAndFocusesWhenAsked) {
  struct Case {
    const char* name;
    bool own;
    bool focusOnHover;
    std::vector<std::string> events;
    bool focusedOver;
  };
  const Case cases[] = {
      {"the map's events", false, false, {"control over", "control over", "control out"}, false},
      {"the shape's own events", true, false, {"own over", "own over", "own out"}, false},
      {"focus on hover", false, true, {"control over", "control over", "control out"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLatLng p = At(200, 150);
    TLWShapePOI* poi = map->ShapesGroup()->getShapes("hover")->Pois()->AddPoi(p.Lat, p.Lng);
    std::vector<std::string> events;
    const auto note = [&](std::string what) { return [&events, what](TObject*, TLWShape*) { events.push_back(what); }; };
    map->OnShapeMouseOver = note("control over");
    map->OnShapeMouseOut = note("control out");
    // The map's handlers stay installed here, so the expected list also proves that they keep
    // quiet when the shape has its own.
    if (c.own) {
      poi->OnShapeMouseOver = note("own over");
      poi->OnShapeMouseOut = note("own out");
    }
    map->setFocusedShapeWhenHovering(c.focusOnHover);
    Render();
    MoveTo(200, 150);
    // One pixel further each way, still on the shape: this move accounts for the second over
    // event.
    MoveTo(201, 151);
    EXPECT_EQ(map->ShapesGroup()->ShapeHover(), poi);
    EXPECT_EQ(map->Cursor, ui::crHandPoint);
    EXPECT_EQ(poi->Focused(), c.focusedOver);
    MoveTo(20, 20);
    EXPECT_EQ(map->ShapesGroup()->ShapeHover(), nullptr);
    EXPECT_FALSE(poi->Focused());
    EXPECT_EQ(map->Cursor, ui::crDefault);
    EXPECT_EQ(events, c.events);
    map->setFocusedShapeWhenHovering(false);
    poi->Remove();
  }
}

// The clicked place holds no shape, so this is a click on the map. It reaches the edit event if
// there is one, and otherwise adds a point if adding by click is on.
TEST_F(ShapeEventsTest, AMapClickWhileALineIsEditedGoesToTheEditEventOrAddsThePoint) {
  struct Case {
    const char* name;
    bool editEvent;
    bool addByClick;
    bool onePointAtTheClick;
    int32_t points;
    int editClicks;
  };
  const Case cases[] = {
      {"the edit event takes it", true, true, false, 2, 1},
      {"the point is added", false, true, false, 3, 0},
      {"adding by click is off", false, false, false, 2, 0},
      {"a single point at the clicked place stays single", false, true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLatLng click = At(300, 250);
    TLWShapeLine* line = map->ShapesGroup()->getShapes("edit")->Lines()->AddLine();
    // The line's only point is already exactly where the click falls, so adding it again would
    // give a second identical point; the count must stay 1.
    if (c.onePointAtTheClick) {
      line->Add(click.Lat, click.Lng);
    } else {
      line->Add(45.01, 4.99);
      line->Add(45.02, 5.0);
    }
    map->ShapesGroup()->setEditShape(line);
    map->setEditableAddPointByClickOnMap(c.addByClick);
    int editClicks = 0, mapClicks = 0;
    map->OnEditMapClick = nullptr;
    if (c.editEvent) map->OnEditMapClick = [&](TObject*, double, double) { ++editClicks; };
    map->OnMapClick = [&](TObject*, double, double) { ++mapClicks; };
    Down(300, 250);
    Up(300, 250);
    EXPECT_EQ(line->Count(), c.points);
    EXPECT_EQ(editClicks, c.editClicks);
    EXPECT_EQ(mapClicks, 1);  // raised beside the edit event
    if (c.points == 3) {
      EXPECT_NEAR(line->Path(2)->FLat, click.Lat, 1e-9);
      // The click supplies a latitude and a longitude only, and the added point carries -9999 as
      // its altitude.
      EXPECT_EQ(line->Path(2)->FAlt, -9999);
    }
    // Editing ends before the line is removed, so the group does not go on editing a line that is
    // gone.
    map->ShapesGroup()->setEditShape(nullptr);
    line->Remove();
  }
}

// Both gestures go through the line's OnDblClickEditLine, which gets the index for the new point
// and can cancel the insertion.
TEST_F(ShapeEventsTest, ADoubleClickOrALongPressOnAnEditedLineInsertsAPointOnTheHoveredSegment) {
  enum Gesture { kDouble, kLongPress };
  struct Case {
    const char* name;
    Gesture gesture;
    bool cancel;
    int32_t points;
  };
  const Case cases[] = {
      {"double click", kDouble, false, 3},
      {"double click, cancelled by the line", kDouble, true, 2},
      {"long press", kLongPress, false, 3},
      {"long press, cancelled by the line", kLongPress, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is put back first because the positions below are computed from it.
    map->SetZoom(12);
    map->setCenter(45, 5);
    TLWShapeLine* line = map->ShapesGroup()->getShapes("edit")->Lines()->AddLine();
    const TLatLng a = At(100, 150), b = At(300, 150), mid = At(200, 150);
    line->Add(a.Lat, a.Lng);
    line->Add(b.Lat, b.Lng);
    line->setEditable(true);
    ASSERT_TRUE(line->Editable());
    // No valid index is -1, so the check for 1 also proves that the event was raised.
    int offered = -1;
    line->OnDblClickEditLine = [&](TLWShape*, int32_t index, double, double, bool& cancel) {
      offered = index;
      // The flag is passed by reference. Left false, the line grows from 2 points to 3; set to
      // true, it stays at 2.
      cancel = c.cancel;
    };
    TObject* longPressed = nullptr;
    map->OnLongPress = [&](TObject* sender) { longPressed = sender; };
    Render();
    MoveTo(200, 150);
    ASSERT_EQ(map->ShapesGroup()->ShapeHover(), line);
    const uint8_t zoom = map->Zoom();
    if (c.gesture == kDouble) {
      host->InjectDblClick(ui::mbLeft, 200, 150);
      EXPECT_EQ(map->Zoom(), zoom);  // the double click was the line's
    } else {
      Down(200, 150);
      // The press is still down here: the long press comes from the time that has passed, not from
      // the release, which follows only after the check.
      clock->AdvanceMs(600);
      map->ProcessMessages();
      EXPECT_EQ(longPressed, line);
      Up(200, 150, 10);
    }
    // The ends have the indexes 0 and 1, so a point put between them takes 1 and pushes the old
    // end to 2.
    EXPECT_EQ(offered, 1);
    ASSERT_EQ(line->Count(), c.points);
    if (c.points == 3) {
      // The ends lie at x 100 and 300 and the pointer at 200, so the new point is expected
      // halfway. The tolerance is wider than for a clicked point, as this one is set on the
      // segment.
      EXPECT_NEAR(line->Path(1)->FLat, mid.Lat, 1e-4);
      EXPECT_NEAR(line->Path(1)->FLng, mid.Lng, 1e-4);
    }
    line->setEditable(false);
    // The pointer is still over the line, so the hover is cleared by hand before the line is
    // removed.
    map->ShapesGroup()->setShapeHover(nullptr);
    line->Remove();
    MoveTo(20, 20);
  }
}

// Three presses, of which only the first reaches the map's event: the second is too short, and the
// third goes to the shape's own handler.
TEST_F(ShapeEventsTest, ALongPressOverNothingTellsTheHostAndOverAShapeTheObserversToo) {
  const TLatLng p = At(200, 150);
  TLWShapePOI* poi = map->ShapesGroup()->getShapes("press")->Pois()->AddPoi(p.Lat, p.Lng);
  int ownPresses = 0;
  poi->OnShapeLongPress = [&](TObject*, TLWShape*) { ++ownPresses; };
  std::vector<TObject*> senders;
  map->OnLongPress = [&](TObject* sender) { senders.push_back(sender); };
  Render();
  // Over nothing; then a press released before the time; then over the shape.
  Down(50, 50);
  clock->AdvanceMs(600);
  map->ProcessMessages();
  Up(50, 50, 10);
  // Held for 100 ms only. The 600 ms that follow must not turn the finished press into a long one.
  Down(60, 60);
  Up(60, 60, 100);
  clock->AdvanceMs(600);
  map->ProcessMessages();
  MoveTo(200, 150);
  observer.codes.clear();
  Down(200, 150);
  clock->AdvanceMs(600);
  map->ProcessMessages();
  Up(200, 150, 10);
  // The observers hear of the press through the queue, so it has to run before their codes are
  // counted.
  host->Pump();
  EXPECT_EQ(senders, (std::vector<TObject*>{map}));  // the shape's own event took its press
  EXPECT_EQ(ownPresses, 1);
  // One code is counted instead of the whole list, since hovering and releasing may add others.
  EXPECT_EQ(std::count(observer.codes.begin(), observer.codes.end(), kMsgShapeLongPress), 1);
}

// The right button drags from (100, 100) to (250, 200). The points at (150, 120) and (220, 180)
// lie inside and (350, 40) outside, hence 2. In the manual mode the event is raised but nothing is
// selected.
TEST_F(ShapeEventsTest, TheSelectionRectangleSelectsTheShapesInsideIt) {
  struct Case {
    TDragRect mode;
    int32_t selected;
  };
  const auto R = ui::mbRight;
  for (const Case& c : {Case{drSelect, 2}, Case{drManualSelect, 0}}) {
    SCOPED_TRACE(c.mode == drSelect ? "drSelect" : "drManualSelect");
    TLWShapes* group = map->ShapesGroup()->getShapes("select");
    for (const auto& [x, y] : {std::pair{150, 120}, std::pair{220, 180}, std::pair{350, 40}}) {
      const TLatLng p = At(x, y);
      group->Pois()->AddPoi(p.Lat, p.Lng);
    }
    TLWShapes* tiles = map->ShapesGroup()->getShapes("vector tiles");
    tiles->FSerialize = false;  // vector-tile groups are the map's own
    tiles->setZIndex(-120);
    const TLatLng inside = At(200, 150);
    // This marker lies inside the rectangle too, so the count would be 3 if its group were not
    // passed over.
    tiles->Markers()->AddMarker(inside.Lat, inside.Lng);
    map->setDragRect(c.mode);
    int rects = 0;
    map->OnMapSelectRect = [&](TObject*, double, double, double, double) { ++rects; };
    Down(100, 100, R);
    MoveTo(250, 200);
    Up(250, 200, 30, R);
    EXPECT_EQ(rects, 1);
    EXPECT_EQ(map->ShapesGroup()->SelectedShapes()->Count(), c.selected);
    // Checks the owner as well as the number; with an empty selection the loop has nothing to do.
    for (int32_t i = 0; i < map->ShapesGroup()->SelectedShapes()->Count(); ++i)
      EXPECT_EQ(map->ShapesGroup()->SelectedShapes()->getShape(i)->Group(), group);
    // The second row expects an empty selection, so the shapes selected in the first must be out
    // of it by then.
    group->Clear();
    tiles->Clear();
  }
}

// A button held still for more than a second counts as released, except over a shape that
// shows the hand cursor: the drag that follows still moves the map.
TEST_F(ShapeEventsTest, AButtonHeldStillOverAShapeIsNotTakenForReleased) {
  for (const bool overShape : {false, true}) {
    SCOPED_TRACE(overShape ? "over a shape" : "over nothing");
    // Done before the position is taken, since the second pass needs the shape at pixel (200, 150)
    // of the view centred on 5 again.
    map->setCenter(45, 5);
    const TLatLng p = At(200, 150);
    TLWShapes* group = map->ShapesGroup()->getShapes("held");
    if (overShape) group->Pois()->AddPoi(p.Lat, p.Lng);
    Render();
    MoveTo(200, 150);
    EXPECT_EQ(map->Cursor, overShape ? ui::crHandPoint : ui::crDefault);
    Down(200, 150);
    // With the 30 ms of the next move, the button has been still for 1230 ms when the pointer
    // moves again.
    clock->AdvanceMs(1200);
    MoveTo(150, 150);
    MoveTo(100, 150);
    Up(100, 150);
    // Dragging 100 pixels to the left brings the east into view, so the longitude rises above 5.
    // Over nothing the drag is ignored and the centre stays exactly where it was.
    if (overShape)
      EXPECT_GT(map->longitude(), 5);
    else
      EXPECT_DOUBLE_EQ(map->longitude(), 5);
    MoveTo(20, 20);
    group->Clear();
  }
}

TEST_F(ShapeEventsTest, EdgeScrollingDuringARectangleFollowsNotMoveMapIfMouseReachesEdge) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "edge scrolling off" : "edge scrolling on");
    // The first pass moves the view, so the second must start from the centre again.
    map->setCenter(45, 5);
    map->setNotMoveMapIfMouseReachesEdge(off);
    Down(200, 150, ui::mbRight);
    MoveTo(5, 150);  // within 32 pixels of the left edge
    // Read before the release, so it shows the scrolling that happens during the drag. Scrolling
    // at the left edge goes west, below 5.
    const double lng = map->longitude();
    Up(5, 150, 30, ui::mbRight);
    if (off)
      EXPECT_DOUBLE_EQ(lng, 5);
    else
      EXPECT_LT(lng, 5);
  }
}

TEST_F(ShapeEventsTest, TheColourUnderAPointIsThePicturesPixel) {
  EXPECT_EQ(map->GetXYColor(10, 10), 0u);  // nothing drawn yet
  const TLatLng p = At(200, 150);
  TLWShapePOI* poi = map->ShapesGroup()->getShapes("colour")->Pois()->AddPoi(p.Lat, p.Lng);
  poi->setColor(0xFFFF0000);
  Render();
  const TBitmap* picture = map->LWCanvas()->Bitmap();
  EXPECT_EQ(map->GetXYColor(10, 10), 0xFF204060u);
  // The exact colour is compared with the bitmap, and the next check only asks that it is not the
  // background, so the test does not depend on how the shape is painted.
  EXPECT_EQ(map->GetXYColor(200, 150), picture->GetPixel(200, 150));
  EXPECT_NE(map->GetXYColor(200, 150), 0xFF204060u);
  // Points left of the picture and below it give 0, the same answer as before the first render.
  EXPECT_EQ(map->GetXYColor(-5, 10), 0u);
  EXPECT_EQ(map->GetXYColor(10, 5000), 0u);
  // GetMouseColor takes no position and uses the pointer's, which therefore has to be moved first.
  MoveTo(200, 150);
  EXPECT_EQ(map->GetMouseColor(), map->GetXYColor(200, 150));
}

TEST_F(ShapeEventsTest, ObserversOfAPropertyChangeSeeTheShapeStyledByIt) {
  map->ShapesGroup()->Styles()->setTextRules("#styled.marker {if:kind=red;color:blue}");
  TLWShapeMarker* marker = map->ShapesGroup()->getShapes("styled")->Markers()->AddMarker(45, 5);
  // Green to begin with, so the blue seen later can only come from the rule.
  marker->setColor(0xFF00FF00);
  TAlphaColor seen = 0;
  TOrvaneObserver watcher;
  // Reads the colour during the notification. Were the style applied after the observers had been
  // told, seen would still be green, and without any notification it would be 0.
  watcher.OnMapShapeProperties = [&](TObject* s) { seen = static_cast<TLWShape*>(s)->Color(); };
  map->Attach(&watcher);
  marker->setProperty("kind", "red");
  // The watcher is a local variable and must be off the map before the test ends.
  map->Detach(&watcher);
  EXPECT_EQ(seen, 0xFF0000FFu);
}


TEST_F(ShapeEventsTest, AClusterUnderThePointerShowsTheHandAndAClickZoomsToItsMembers) {
  TLWShapes* g = map->ShapesGroup()->getShapes("clustered");
  g->setClusterable(true);
  // The two places are 30 pixels apart across and 10 down, close enough to fall into one cluster.
  const TLatLng a = At(185, 150), b = At(215, 140);
  g->Markers()->AddMarker(a.Lat, a.Lng);
  g->Markers()->AddMarker(b.Lat, b.Lng);
  Render();
  ASSERT_EQ(g->ClusterList()->Count(), 1);
  const TLWCluster* cluster = g->ClusterList()->Head();
  MoveTo(cluster->X(), cluster->Y());
  EXPECT_EQ(map->Cursor, ui::crHandPoint);
  EXPECT_EQ(map->ShapesGroup()->ClusterHover(), cluster);
  EXPECT_TRUE(cluster->Hover());
  MoveTo(20, 20);
  EXPECT_EQ(map->Cursor, ui::crDefault);
  EXPECT_FALSE(cluster->Hover());

  std::vector<const TLWCluster*> clicked;
  map->OnClusterClick = [&clicked](TObject*, TLWCluster* c) { clicked.push_back(c); };
  // Without zooming when clicked, the click is only reported.
  g->ClusterManager()->setZoomWhenClicked(false);
  Render();
  // The cluster is fetched again after each render instead of keeping the earlier pointer, as a
  // render may build the list anew.
  cluster = g->ClusterList()->Head();
  // No move comes before this press, and the pointer was last at (20, 20), so the cluster has to
  // be found from the position of the press.
  Down(cluster->X(), cluster->Y());
  Up(cluster->X(), cluster->Y());
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], cluster);
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_TRUE(observer.codes.empty());  // neither a shape click nor a map click

  g->ClusterManager()->setZoomWhenClicked(true);
  Render();
  cluster = g->ClusterList()->Head();
  Down(cluster->X(), cluster->Y());
  Up(cluster->X(), cluster->Y());
  EXPECT_EQ(clicked.size(), 2u);
  // The view fits the members' box: zoomed in, both members still in view.
  EXPECT_GT(map->Zoom(), 12);
  Render();
  // The positions are converted with the new view, and each must fall within its 400 by 300
  // pixels.
  for (const TLatLng& p : {a, b}) {
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(p.Lat, p.Lng, x, y);
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 400);
    EXPECT_GE(y, 0);
    EXPECT_LE(y, 300);
  }
}

}  // namespace
}  // namespace orvane::test
