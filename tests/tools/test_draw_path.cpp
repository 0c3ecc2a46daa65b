// The map's path drawing tool on a map whose routing answers from the loopback server: clicks
// that draw straight and routed segments (their answers on the main thread), undo in order (a
// failed segment taken away too), the path handed over, the host's route events left to the host
// while the tool draws, the routing's engine given back (also by a tool freed while a route is
// pending), clicks on the centre cursor, and the cursor drawn from its SVG path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "line_tools_fixture.h"
#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tools/ulwDrawPath.h"

namespace orvane::test {
namespace {

class DrawPathTest : public LineToolsTest {
protected:
  void SetUp() override {
    LineToolsTest::SetUp();
    routing = map->Routing();
    ASSERT_NE(routing, nullptr);
    // The host's own handlers, which stay bound while the tool draws.
    routing->OnChangeRoute = [this](TLWShapeLine*, const std::string&) { ++hostChanged; };
    routing->OnErrorRoute = [this](TObject*, const TLWThreadDataRoute*) { ++hostErrors; };
    routing->Engine(reOSRM);
    routing->routeType = rtCar;
    tool = map->DrawPath();
    ASSERT_NE(tool, nullptr);
    Watch(*tool);
  }
  void Watch(TLWDrawPath& Tool) {
    Tool.OnReady = [this](TObject*, bool Ready) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      readies.push_back(Ready);
    };
    Tool.OnError = [this](TObject*) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      ++errors;
    };
  }
  int32_t Lines() { return tool->Group()->Lines()->Count(); }
  TLWShapeLine* LineAt(int32_t i) { return tool->Group()->Lines()->getLine(i); }
  bool Ready() { return PumpUntil([&] { return tool->isReady(); }); }
  // The routing has the host's handlers, and its engine and route type again.
  void ExpectRoutingGivenBack() {
    ASSERT_TRUE(routing->OnChangeRoute);
    ASSERT_TRUE(routing->OnErrorRoute);
    const int changed = hostChanged, failed = hostErrors;
    routing->OnChangeRoute(nullptr, "");
    routing->OnErrorRoute(nullptr, nullptr);
    EXPECT_EQ(hostChanged, changed + 1);
    EXPECT_EQ(hostErrors, failed + 1);
    EXPECT_EQ(routing->RoutingEngine(), reOSRM);
    EXPECT_EQ(routing->routeType, rtCar);
  }

  TLWRouting* routing = nullptr;
  TLWDrawPath* tool = nullptr;
  std::vector<bool> readies;
  int errors = 0, hostChanged = 0, hostErrors = 0;
  const double p1[2] = {52.5170, 13.3889}, p2[2] = {52.5294, 13.3976}, p3[2] = {52.5250, 13.4050};
};

TEST_F(DrawPathTest, ClicksInRoutedModeDrawRoutedSegmentsAndTheToolHandsThePathOver) {
  tool->setPathType(dptCar);
  tool->setActivate(true);
  ASSERT_TRUE(tool->Activate());
  EXPECT_EQ(routing->RoutingEngine(), reOpenStreetMap);
  EXPECT_EQ(Lines(), 1) << "the work line";
  EXPECT_EQ(tool->WorkLine()->getProperty("dash"), "true");
  tool->AddPoint(p1[0], p1[1]);
  EXPECT_TRUE(tool->isReady());
  tool->AddPoint(p2[0], p2[1]);
  EXPECT_FALSE(tool->isReady());
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(LineAt(1)->getProperty("waiting"), "true");
  // A point while the segment's route is pending adds nothing.
  tool->AddPoint(p3[0], p3[1]);
  EXPECT_EQ(Lines(), 2);
  tool->setActivate(false);
  EXPECT_TRUE(tool->Activate()) << "no deactivation while a route is pending";
  ASSERT_TRUE(Ready());
  EXPECT_EQ(LineAt(1)->getProperty("waiting"), "");
  EXPECT_EQ(LineAt(1)->Count(), 6) << "the route of the answer";
  tool->AddPoint(p3[0], p3[1]);
  ASSERT_TRUE(Ready());
  ASSERT_EQ(Lines(), 3);
  EXPECT_NE(server.Requests().back().Target.find("13.39760,52.52940;13.40500,52.52500"), std::string::npos)
      << server.Requests().back().Target;
  EXPECT_EQ(hostChanged, 0) << "the tool heard its own routes";
  EXPECT_EQ(readies, (std::vector<bool>{true, false, true, false, true}));

  EXPECT_FALSE(tool->GetPath(nullptr));
  EXPECT_TRUE(tool->Activate());
  TLWShapeLine* path = map->getShapes()->AddLine();
  ASSERT_TRUE(tool->GetPath(path));
  EXPECT_EQ(path->Count(), 12) << "two routes of 6 vertices";
  EXPECT_EQ(PathOf(*path).front(), 52.517037);
  EXPECT_FALSE(tool->Activate());
  EXPECT_EQ(tool->Group()->Count(), 0);
  ExpectRoutingGivenBack();
}

// While the tool draws, the host's own routes and failures still reach the host's handlers, and
// the tool's segments reach the tool alone.
TEST_F(DrawPathTest, TheHostHearsItsOwnRoutesWhileTheToolDraws) {
  tool->setPathType(dptCar);
  tool->setActivate(true);
  tool->AddPoint(p1[0], p1[1]);
  tool->AddPoint(p2[0], p2[1]);
  ASSERT_TRUE(Ready());
  EXPECT_EQ(hostChanged, 0) << "the tool's segment is the tool's";
  TLWShapeLine* own = map->getShapes()->AddLine();
  routing->Request(std::vector<double>{p1[0], p1[1], p3[0], p3[1]}, "", own);
  ASSERT_TRUE(PumpUntil([&] { return hostChanged == 1; }));
  EXPECT_GT(own->Count(), 0);
  setAnswer(ReadDataFile("routing/osrm/no_route.json"));
  TLWShapeLine* failing = map->getShapes()->AddLine();
  routing->Request(std::vector<double>{p2[0], p2[1], p3[0], p3[1]}, "", failing);
  ASSERT_TRUE(PumpUntil([&] { return hostErrors == 1; }));
  // Neither answer touched the tool's path.
  EXPECT_TRUE(tool->isReady());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(Lines(), 2);
  EXPECT_EQ(readies, (std::vector<bool>{true, false, true}));
  // The tool's own failing segment goes to the tool, not to the host.
  tool->AddPoint(p3[0], p3[1]);
  ASSERT_TRUE(Ready());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(hostErrors, 1);
  EXPECT_EQ(Lines(), 2);
}

TEST_F(DrawPathTest, StraightModeStaysReadyAndUndoesDownToTheFirstPoint) {
  tool->setPathType(dptStraight);
  tool->setActivate(true);
  for (const auto& p : {p1, p2, p3}) {
    tool->AddPoint(p[0], p[1]);
    EXPECT_TRUE(tool->isReady());
  }
  ASSERT_NE(tool->DirectPath(), nullptr);
  EXPECT_EQ(tool->DirectPath()->Count(), 3);
  EXPECT_EQ(server.RequestCount(), 0u);
  tool->Undo();
  EXPECT_EQ(tool->DirectPath()->Count(), 2);
  EXPECT_TRUE(tool->isUndo());
  tool->Undo();
  EXPECT_EQ(tool->DirectPath()->Count(), 1);
  EXPECT_FALSE(tool->isUndo());
  tool->Undo();
  EXPECT_EQ(tool->DirectPath()->Count(), 1) << "the first point stays";
  tool->AddPoint(p3[0], p3[1]);
  TLWShapeLine* path = map->getShapes()->AddLine();
  ASSERT_TRUE(tool->GetPath(path));
  EXPECT_EQ(PathOf(*path), (std::vector<double>{p1[0], p1[1], p3[0], p3[1]}));
  // A second activation draws straight again.
  tool->setActivate(true);
  ASSERT_NE(tool->DirectPath(), nullptr);
  tool->AddPoint(p1[0], p1[1]);
  tool->AddPoint(p2[0], p2[1]);
  EXPECT_TRUE(tool->isReady());
  EXPECT_EQ(tool->DirectPath()->Count(), 2);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(DrawPathTest, UndoRemovesRoutedSegmentsInOrderAndAFailedOneIsTakenAway) {
  tool->setActivate(true);
  // Undo after only the first point goes back to the start.
  tool->AddPoint(p1[0], p1[1]);
  EXPECT_TRUE(tool->isUndo());
  tool->Undo();
  EXPECT_FALSE(tool->isUndo());
  EXPECT_TRUE(tool->isReady());
  tool->AddPoint(p1[0], p1[1]);
  tool->AddPoint(p2[0], p2[1]);
  ASSERT_TRUE(Ready());
  // The next segment fails: it goes, the path ends at p2 again.
  setAnswer(ReadDataFile("routing/osrm/no_route.json"));
  tool->AddPoint(p3[0], p3[1]);
  ASSERT_TRUE(Ready());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(hostErrors, 0);
  ASSERT_EQ(Lines(), 2);
  // A segment that never arrives goes at the time-out, and its late answer draws nothing.
  setAnswer({}, 200, 1200);
  tool->RouteTimeOut = 500;
  tool->AddPoint(p3[0], p3[1]);
  EXPECT_FALSE(tool->isReady());
  clock->AdvanceMs(501);
  host->Pump();
  EXPECT_TRUE(tool->isReady());
  EXPECT_EQ(errors, 2);
  ASSERT_TRUE(RoutesDone());
  EXPECT_EQ(Lines(), 2);
  // The next point joins p2.
  setAnswer({});
  tool->AddPoint(p3[0], p3[1]);
  ASSERT_TRUE(Ready());
  ASSERT_EQ(Lines(), 3);
  EXPECT_NE(server.Requests().back().Target.find("13.39760,52.52940;13.40500,52.52500"), std::string::npos);
  // Undo in order, down to the first segment.
  TLWShapeLine* first = LineAt(1);
  tool->Undo();
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(LineAt(1), first);
  EXPECT_TRUE(tool->isUndo());
  tool->Undo();
  EXPECT_EQ(Lines(), 1);
  EXPECT_FALSE(tool->isUndo());
}

TEST_F(DrawPathTest, AToolFreedWhileARouteIsPendingGivesTheRoutingBack) {
  auto own = std::make_unique<TLWDrawPath>(map);
  Watch(*own);
  own->setActivate(true);
  setAnswer({}, 200, 600);
  own->AddPoint(p1[0], p1[1]);
  own->AddPoint(p2[0], p2[1]);
  ASSERT_FALSE(own->isReady());
  own.reset();
  ExpectRoutingGivenBack();
  EXPECT_EQ(map->getShapesGroup("_DrawPath_")->Count(), 0);
  // The late answer reaches neither the freed tool nor the host's route events.
  ASSERT_TRUE(RoutesDone());
  EXPECT_EQ(hostChanged, 1);  // the one ExpectRoutingGivenBack made
  EXPECT_EQ(errors, 0);
}

TEST_F(DrawPathTest, AClickOnTheCentreCursorAddsTheCentreAndElsewhereTheMousePosition) {
  tool->setPathType(dptStraight);
  tool->setActivate(true);
  Render();
  int64_t cx = 0, cy = 0;
  map->FromLatLngToXY(map->Center(), cx, cy);
  EXPECT_TRUE(tool->isMouseCenter(static_cast<int32_t>(cx + 24), static_cast<int32_t>(cy - 24)));
  EXPECT_FALSE(tool->isMouseCenter(static_cast<int32_t>(cx + 25), static_cast<int32_t>(cy)));
  // Without AddPointOnClick only the cursor takes clicks.
  Click(static_cast<float>(cx + 100), static_cast<float>(cy + 60));
  EXPECT_EQ(tool->DirectPath()->Count(), 0);
  Click(static_cast<float>(cx + 20), static_cast<float>(cy - 20));
  ASSERT_EQ(tool->DirectPath()->Count(), 1);
  EXPECT_DOUBLE_EQ(tool->DirectPath()->Path(0)->FLat, map->Center().Lat);
  EXPECT_DOUBLE_EQ(tool->DirectPath()->Path(0)->FLng, map->Center().Lng);
  // With it, a click elsewhere adds the position under the mouse; the cursor is the cross.
  tool->setAddPointOnClick(true);
  EXPECT_EQ(map->Cursor, ui::crCross);
  Click(static_cast<float>(cx + 100), static_cast<float>(cy + 60));
  ASSERT_EQ(tool->DirectPath()->Count(), 2);
  const TLatLng at = map->FromXYToLatLng(static_cast<int32_t>(cx + 100), static_cast<int32_t>(cy + 60));
  EXPECT_NEAR(tool->DirectPath()->Path(1)->FLat, at.Lat, 1e-6);
  EXPECT_NEAR(tool->DirectPath()->Path(1)->FLng, at.Lng, 1e-6);
  // Over the cursor the pointer is the hand.
  MoveTo(static_cast<float>(cx + 5), static_cast<float>(cy + 5));
  host->Pump();
  EXPECT_EQ(map->Cursor, ui::crHandPoint);
  MoveTo(static_cast<float>(cx + 80), static_cast<float>(cy + 5));
  host->Pump();
  EXPECT_EQ(map->Cursor, ui::crCross);
  tool->setActivate(false);
  EXPECT_EQ(map->Cursor, ui::crDefault);
}

// The cursor at the centre as its SVG path draws it: the ring, the hole in it, the dot and the
// bars, in the work line's colours.
TEST_F(DrawPathTest, TheCentreCursorIsDrawnFromItsSvgPath) {
  tool->setActivate(true);
  Render();
  const TBitmap& picture = *map->LWCanvas()->Bitmap();
  int64_t cx = 0, cy = 0;
  map->FromLatLngToXY(map->Center(), cx, cy);
  const int32_t x = static_cast<int32_t>(cx), y = static_cast<int32_t>(cy);
  const TAlphaColor ground = 0xFF204060;
  const TAlphaColor fill = tool->WorkLine()->Color();
  auto is = [&](int32_t dx, int32_t dy, TAlphaColor c) {
    const TAlphaColor p = picture.GetPixel(x + dx, y + dy);
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) > 8) return false;
    return true;
  };
  // The box spans 48 pixels; the drawing's ring has radius 0.3 of it (about 14 pixels).
  EXPECT_TRUE(is(0, 0, fill)) << "the dot";
  EXPECT_TRUE(is(7, 0, ground)) << "the hole of the ring";
  EXPECT_TRUE(is(0, -13, fill)) << "the ring";
  EXPECT_TRUE(is(-20, 0, fill)) << "the left bar";
  EXPECT_TRUE(is(0, 20, fill)) << "the bottom bar";
  EXPECT_TRUE(is(17, 17, ground)) << "between the bars";
  EXPECT_TRUE(is(30, 0, ground)) << "outside the box";

  // A drawing of the host's: a full square.
  tool->setCursorData("M 0 0 L 10 0 L 10 10 L 0 10 Z");
  Render();
  EXPECT_TRUE(is(7, 0, fill));
  EXPECT_TRUE(is(17, 17, fill));
  tool->setCursorData("");
  EXPECT_EQ(tool->CursorData(), TLWDrawPath::DefaultCursorData());
  // The host draws it.
  int painted = 0;
  tool->setOnPaintCursor([&](TObject*, TLWCanvas&, int32_t X, int32_t Y) {
    ++painted;
    EXPECT_EQ(X, x);
    EXPECT_EQ(Y, y);
  });
  Render();
  EXPECT_GT(painted, 0);
  EXPECT_TRUE(is(0, 0, ground));
}

}  // namespace
}  // namespace orvane::test
