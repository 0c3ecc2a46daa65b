// The line editors on a map whose routing answers from the loopback server: the handle that
// follows the pointer along a line, the line re-routed through a dragged way point into the same
// line (its answer on the main thread), a route that fails or never arrives giving the line back
// as it was, an editor freed while its route is pending, and the line given back with its own
// look and handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "line_tools_fixture.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "services/ulwRouting.h"
#include "tools/ulwEditNativeLine.h"

namespace orvane::test {
namespace {

// Two points closer than about a metre.
::testing::AssertionResult Near(double Lat, double Lng, double ELat, double ELng) {
  if (std::abs(Lat - ELat) < 1e-5 && std::abs(Lng - ELng) < 1e-5) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << Lat << ", " << Lng << ") is not (" << ELat << ", " << ELng << ")";
}

class LineToRouteTest : public LineToolsTest {
protected:
  void SetUp() override {
    LineToolsTest::SetUp();
    line = map->getShapes()->AddLine({52.517037, 13.38886, 52.5205, 13.3905, 52.529407, 13.397634});
    line->setBorderSize(1);
    line->setBorderColor(0xFF102030);
    line->OnShapePathChange = [this](TObject*) { ++hostPathChanges; };
    before = PathOf(*line);
    editor = std::make_unique<TlwNativeLineToRoute>();
    editor->OnChange = [this](TObject* Sender) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      EXPECT_EQ(Sender, line);
      ++changes;
    };
    editor->OnError = [this](TObject* Sender) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      EXPECT_EQ(Sender, line);
      ++errors;
    };
    editor->setLine(line);
  }
  void TearDown() override {
    editor.reset();
    LineToolsTest::TearDown();
  }
  // The handle dragged off the line to (Lat, Lng) and released there.
  void DragHandleTo(double Lat, double Lng) {
    editor->setPosition(52.5205, 13.3905);
    editor->Select()->SetPosition(Lat, Lng);
    editor->Route(editor->Select());
  }
  TLWShapePOI* Marker(const char* Letter) {
    TLWShapePOIList& pois = *editor->Group()->Pois();
    for (int32_t i = 0; i < pois.Count(); ++i)
      if (pois[i]->Description() == Letter) return pois[i];
    return nullptr;
  }
  bool Locked() { return !Marker("A")->Draggable() && !Marker("B")->Draggable() && !editor->Select()->Draggable(); }
  bool Unlocked() { return Marker("A")->Draggable() && Marker("B")->Draggable() && editor->Select()->Draggable(); }

  TLWShapeLine* line = nullptr;
  std::unique_ptr<TlwNativeLineToRoute> editor;
  std::vector<double> before;
  int changes = 0, errors = 0, hostPathChanges = 0;
};

TEST_F(LineToRouteTest, TakingALineMarksItsEndsAndHighlightsIt) {
  ASSERT_NE(editor->Group(), nullptr);
  EXPECT_EQ(editor->Group()->Name().rfind("_selection_", 0), 0u) << editor->Group()->Name();
  TLWShapePOI* a = Marker("A");
  TLWShapePOI* b = Marker("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(Near(a->Latitude(), a->Longitude(), 52.517037, 13.38886));
  EXPECT_TRUE(Near(b->Latitude(), b->Longitude(), 52.529407, 13.397634));
  EXPECT_EQ(a->ZIndex(), line->ZIndex() + 1000);
  EXPECT_TRUE(Unlocked());
  EXPECT_EQ(line->BorderSize(), 4);
  EXPECT_EQ(line->BorderColor(), GetContrastingColor(0xFF102030));
  EXPECT_FALSE(editor->Select()->Visible()) << "the handle shows once the pointer is on the line";
  // Two editors never share a companion group.
  TlwNativeLineToRoute other;
  TLWShapeLine* second = map->getShapes()->AddLine({52.52, 13.39, 52.53, 13.40});
  other.setLine(second);
  EXPECT_NE(other.Group()->Name(), editor->Group()->Name());
}

TEST_F(LineToRouteTest, ADraggedWayPointReroutesTheLineThroughItIntoTheSameLine) {
  DragHandleTo(52.5225, 13.3850);
  // While the route is computed the line is hidden and the markers are locked.
  EXPECT_TRUE(editor->Routing());
  EXPECT_FALSE(line->Visible());
  EXPECT_FALSE(line->Ready());
  EXPECT_TRUE(Locked());
  ASSERT_EQ(editor->WayPoints().size(), 2u);
  EXPECT_NEAR(editor->WayPoints()[0], 52.5225, 1e-9);
  // A second drag meanwhile is ignored.
  editor->Route(Marker("A"));

  ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
  EXPECT_EQ(server.RequestCount(), 1u);
  // The trip went through A, the way point and B, longitude first.
  const std::string target = server.Requests().back().Target;
  EXPECT_NE(target.find("13.38886,52.51704;13.38500,52.52250;13.39763,52.52941"), std::string::npos) << target;
  // The line is the trip of the answer (its 6 vertices), shown, ready again.
  EXPECT_EQ(line->Count(), 6);
  EXPECT_TRUE(Near(line->Path(0)->FLat, line->Path(0)->FLng, 52.517037, 13.38886));
  EXPECT_TRUE(line->Visible());
  EXPECT_TRUE(line->Ready());
  EXPECT_EQ(line->BorderSize(), 4);
  EXPECT_EQ(line->PenStyle(), psSolid);
  EXPECT_TRUE(editor->Modified());
  EXPECT_FALSE(editor->Routing());
  EXPECT_TRUE(Unlocked());
  const TLWPointLine* last = line->Path(line->Count() - 1);
  EXPECT_TRUE(Near(Marker("B")->Latitude(), Marker("B")->Longitude(), last->FLat, last->FLng));
  EXPECT_EQ(errors, 0);
  // The host's own path-change handler heard the new path.
  EXPECT_GE(hostPathChanges, 1);
}

TEST_F(LineToRouteTest, AChangedRouteTypeReroutesAtOnceAndAnUnchangedOneDoesNothing) {
  editor->setRouteType(rtFastest);
  EXPECT_FALSE(editor->Routing());
  editor->setRouteType(rtBicycle);
  EXPECT_TRUE(editor->Routing());
  ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
  EXPECT_NE(server.Requests().back().Target.find("bike"), std::string::npos) << server.Requests().back().Target;
}

// A route that fails, or that never arrives, gives the line back as it was and unlocks the
// markers; the way point of the failed drag goes with it.
struct TFailure {
  const char* Name;
  const char* Answer;
  int Status;
  int DelayMs;
  uint32_t TimeOut;
};

class LineToRouteFailureTest : public LineToRouteTest, public ::testing::WithParamInterface<TFailure> {};

TEST_P(LineToRouteFailureTest, GivesTheLineBackAsItWas) {
  const TFailure& f = GetParam();
  setAnswer(f.Answer[0] == '@' ? ReadDataFile(f.Answer + 1) : std::string(f.Answer), f.Status, f.DelayMs);  // "": the trip
  editor->RouteTimeOut = f.TimeOut;
  DragHandleTo(52.5225, 13.3850);
  ASSERT_TRUE(editor->Routing());
  if (f.DelayMs > 0) {
    // The library's clock passes the time-out long before the answer comes.
    clock->AdvanceMs(f.TimeOut + 1);
    host->Pump();
  } else {
    ASSERT_TRUE(PumpUntil([&] { return errors == 1; }));
  }
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(editor->Routing());
  EXPECT_EQ(PathOf(*line), before);
  EXPECT_TRUE(line->Visible());
  EXPECT_TRUE(line->Ready());
  EXPECT_EQ(line->PenStyle(), psSolid);
  EXPECT_EQ(line->BorderSize(), 4);
  EXPECT_TRUE(Unlocked());
  EXPECT_TRUE(editor->WayPoints().empty());
  EXPECT_FALSE(editor->Modified());

  // A late answer never reaches the line, and the editor works on.
  ASSERT_TRUE(RoutesDone());
  EXPECT_EQ(PathOf(*line), before);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(errors, 1);
  setAnswer({});
  DragHandleTo(52.5225, 13.3850);
  ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
  EXPECT_EQ(line->Count(), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LineToRouteFailureTest,
    ::testing::Values(TFailure{"NoRoute", "@routing/osrm/no_route.json", 200, 0, 30000},
                      TFailure{"ServerError", "internal error", 500, 0, 30000},
                      TFailure{"NeverArrives", "", 200, 1500, 800}),
    [](const ::testing::TestParamInfo<TFailure>& Info) { return std::string(Info.param.Name); });

TEST_F(LineToRouteTest, AnEditorFreedWhileItsRouteIsPendingLeavesNothingBehind) {
  setAnswer({}, 200, 600);
  DragHandleTo(52.5225, 13.3850);
  ASSERT_TRUE(editor->Routing());
  editor.reset();
  // The line is given back at once, with the host's handler.
  EXPECT_TRUE(line->Visible());
  EXPECT_TRUE(line->Ready());
  EXPECT_EQ(line->BorderSize(), 1);
  ASSERT_TRUE(line->OnShapePathChange);
  const int heard = hostPathChanges;
  line->OnShapePathChange(line);
  EXPECT_EQ(hostPathChanges, heard + 1);
  // The answer that comes later reaches no editor and leaves the line alone.
  ASSERT_TRUE(RoutesDone());
  EXPECT_EQ(PathOf(*line), before);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(errors, 0);
}

TEST_F(LineToRouteTest, ReleasingTheLineGivesBackItsLookAndHandlers) {
  line->setShowText(true);
  TlwNativeLineToRoute fresh;
  TLWShapeLine* other = map->getShapes()->AddLine({52.52, 13.39, 52.53, 13.40});
  other->setBorderSize(3);
  other->setBorderColor(0xFF445566);
  bool clicked = false;
  other->OnShapeClick = [&](TObject*, TLWShape*) { clicked = true; };
  other->OnShapePathChange = [&](TObject*) { ++hostPathChanges; };
  fresh.setLine(other);
  fresh.setRouteType(rtPedestrian);  // a route request takes over the path-change handler
  ASSERT_TRUE(PumpUntil([&] { return fresh.Modified(); }));
  const std::string group = fresh.Group()->Name();
  fresh.setLine(nullptr);
  EXPECT_EQ(other->BorderSize(), 3);
  EXPECT_EQ(other->BorderColor(), 0xFF445566u);
  EXPECT_DOUBLE_EQ(other->Scale(), 1.0);
  EXPECT_TRUE(other->Focusable());
  other->OnShapeClick(map, other);
  EXPECT_TRUE(clicked);
  const int heard = hostPathChanges;
  other->OnShapePathChange(other);
  EXPECT_EQ(hostPathChanges, heard + 1);
  EXPECT_FALSE(map->ShapesGroup()->isExistsShapes(group)) << "the companion group goes with the line";
}

TEST_F(LineToRouteTest, TheHandleFollowsThePointerAlongTheLine) {
  std::vector<std::pair<double, double>> seen;
  editor->OnMouseOver = [&](TObject* Sender, double Lat, double Lng) {
    EXPECT_EQ(Sender, line);
    seen.emplace_back(Lat, Lng);
  };
  Render();
  // Along the second segment, a few pixels at a time.
  const auto from = At(52.5205, 13.3905);
  const auto to = At(52.529407, 13.397634);
  for (int step = 1; step <= 5; ++step) {
    const float t = 0.1f * static_cast<float>(step);
    MoveTo(from.first + (to.first - from.first) * t, from.second + (to.second - from.second) * t);
    Render();
    ASSERT_TRUE(editor->Select()->Visible()) << "step " << step;
    const TLatLng mouse = map->MouseLatLng();
    EXPECT_LT(std::abs(editor->Select()->Latitude() - mouse.Lat), 2e-5) << "step " << step;
    EXPECT_LT(std::abs(editor->Select()->Longitude() - mouse.Lng), 2e-5) << "step " << step;
  }
  EXPECT_FALSE(seen.empty());
  // Off the line the handle hides.
  MoveTo(10, 10);
  Render();
  MoveTo(12, 12);
  EXPECT_FALSE(editor->Select()->Visible());
}

TEST_F(LineToRouteTest, AFreedLineIsForgottenAndAFreedMapReleasesTheLineFirst) {
  const int32_t index = line->IndexOf();
  line->Parent()->Delete(index);
  EXPECT_EQ(editor->Line(), nullptr);
  EXPECT_EQ(editor->Group(), nullptr);
  // A new line under the editor, then the map goes before the editor.
  TLWShapeLine* other = map->getShapes()->AddLine({52.52, 13.39, 52.53, 13.40});
  editor->setLine(other);
  delete map;
  map = nullptr;
  EXPECT_EQ(editor->Line(), nullptr);
  editor.reset();
}

TEST_F(LineToRouteTest, TheMapsRoutingPutsALineUnderItsEditorAndHandsItsRouteType) {
  TLWRouting& routing = *map->Routing();
  TlwNativeLineToRoute* own = LineToRouteOf(&routing);
  ASSERT_NE(own, nullptr);
  own->OnChange = [&](TObject*) { ++changes; };
  TLWShapeLine* route = map->getShapes()->AddLine({52.517037, 13.38886, 52.529407, 13.397634});
  routing.setEditRoute(route);
  EXPECT_EQ(routing.EditRoute(), route);
  EXPECT_EQ(own->Line(), route);
  ASSERT_NE(own->Group(), nullptr);
  EXPECT_EQ(own->Group()->Pois()->Count(), 3) << "the handle and the markers A and B";
  // A route type handed over re-routes the line.
  routing.setRouteType(rtPedestrian);
  EXPECT_EQ(own->RouteType(), rtPedestrian);
  ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
  EXPECT_NE(server.Requests().back().Target.find("foot"), std::string::npos) << server.Requests().back().Target;
  routing.setEditRoute(nullptr);
  EXPECT_EQ(own->Line(), nullptr);
  EXPECT_EQ(routing.EditRoute(), nullptr);
}

}  // namespace
}  // namespace orvane::test
