// What a mover's step leaves on its shape between two frames: the point's box and bounds are
// those the frame draws it with, the move's length and bearing are those of the last step
// whenever they are read, and a move cancelled by the host's event keeps the earlier ones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kStepLat = 48.8566;
constexpr double kStepLng = 2.3522;

using test::FakeParent;

class MoverStepTest : public ::testing::Test {
protected:
  MoverStepTest() {
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, kStepLat, kStepLng, 14, 800, 600);
    group = manager.getShapes("g");
  }
  ~MoverStepTest() override { ResetClock(); }

  void StepBy(int64_t Ms) {
    clock->AdvanceMs(Ms);
    manager.ShapesToDraw();
    manager.AnimationShapes();
  }
  // A point of interest W x H moving east-north-east at 90 km/h, stepped at every frame.
  TLWShapePOI* Mover(int32_t W, int32_t H) {
    TLWShapePOI* p = group->Pois()->getPoi(group->Pois()->Add(kStepLat, kStepLng));
    p->setWidthHeight(W, H);
    auto move = std::make_unique<TLWAnimationMoveToDirection>(90, 67.5);
    move->setTiming(0);
    TLWAnimationMoveToDirection* raw = move.get();
    p->setAnimationShape(std::move(move));
    raw->Start();
    return p;
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
};

struct TBox {
  int32_t Left, Top;
  double NELat, NELng, SWLat, SWLng;
};
TBox BoxOf(TLWShapePOI& P) {
  return {P.Left(), P.Top(), P.NorthEastLat(), P.NorthEastLng(), P.SouthWestLat(), P.SouthWestLng()};
}

TEST_F(MoverStepTest, AMovedPointHasAtOnceTheBoxAndBoundsTheFrameDrawsItWith) {
  for (const auto& [w, h] : {std::pair{16, 16}, std::pair{40, 10}, std::pair{7, 31}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TLWShapePOI* p = Mover(w, h);
    for (int frame = 0; frame < 5; ++frame) {
      StepBy(100);
      const TBox afterStep = BoxOf(*p);
      manager.ShapesToDraw();  // the frame lays the point out from its position
      const TBox framed = BoxOf(*p);
      EXPECT_EQ(afterStep.Left, framed.Left);
      EXPECT_EQ(afterStep.Top, framed.Top);
      EXPECT_DOUBLE_EQ(afterStep.NELat, framed.NELat);
      EXPECT_DOUBLE_EQ(afterStep.NELng, framed.NELng);
      EXPECT_DOUBLE_EQ(afterStep.SWLat, framed.SWLat);
      EXPECT_DOUBLE_EQ(afterStep.SWLng, framed.SWLng);
      // The box is centred on the point's screen position.
      int64_t x = 0, y = 0;
      world.LatLngToXY(p->Latitude(), p->Longitude(), x, y);
      EXPECT_NEAR(framed.Left + w / 2.0, static_cast<double>(x), 1.0);
      EXPECT_NEAR(framed.Top + h / 2.0, static_cast<double>(y), 1.0);
    }
    p->Remove();
  }
}

// What changed of a point's look or of the map since the last frame is in its box at once after
// the next step, as the frame then draws it: its scale, anchors, size, a scale callback (its own,
// its list's, the manager's), metres for pixels, the screen scale, the zoom.
TEST_F(MoverStepTest, AMovedPointsBoxFollowsWhatChangedSinceTheLastFrame) {
  struct TCase {
    const char* what;
    std::function<void(TLWShapePOI&)> change;
  };
  const std::vector<TCase> cases = {
      {"scale", [](TLWShapePOI& P) { P.setScale(1.5); }},
      {"anchors", [](TLWShapePOI& P) {
         P.setXAnchor(3);
         P.setYAnchor(11);
       }},
      {"scale and anchors", [](TLWShapePOI& P) {
         P.setScale(0.7);
         P.setXAnchor(2);
       }},
      {"own scale callback", [](TLWShapePOI& P) { P.OnGetScale = [](TLWShape*, double& S) { S = 2.5; }; }},
      {"list scale callback", [this](TLWShapePOI&) { group->Pois()->FOnGetScale = [](TLWShape*, double& S) { S = 1.8; }; }},
      {"manager scale callback", [this](TLWShapePOI&) { manager.FOnGetScale = [](TLWShape*, double& S) { S = 0.5; }; }},
      {"metres", [](TLWShapePOI& P) { P.setUnit(puMeter); }},
      {"screen scale", [this](TLWShapePOI&) { world.FScreenScale = 2; }},
      {"zoom", [this](TLWShapePOI&) { test::CentreView(world, kStepLat, kStepLng, 16, 800, 600); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLWShapePOI* p = Mover(20, 12);
    StepBy(100);
    manager.ShapesToDraw();
    for (int frame = 0; frame < 3; ++frame) {
      // Changed, then stepped with no frame in between: the step's layout alone sees it.
      if (frame == 0) c.change(*p);
      clock->AdvanceMs(100);
      manager.AnimationShapes();
      const TBox afterStep = BoxOf(*p);
      const int32_t drawnW = p->DrawnWidth(), drawnH = p->DrawnHeight();
      manager.ShapesToDraw();
      const TBox framed = BoxOf(*p);
      EXPECT_EQ(drawnW, p->DrawnWidth());
      EXPECT_EQ(drawnH, p->DrawnHeight());
      EXPECT_EQ(afterStep.Left, framed.Left);
      EXPECT_EQ(afterStep.Top, framed.Top);
      EXPECT_DOUBLE_EQ(afterStep.NELat, framed.NELat);
      EXPECT_DOUBLE_EQ(afterStep.NELng, framed.NELng);
      EXPECT_DOUBLE_EQ(afterStep.SWLat, framed.SWLat);
      EXPECT_DOUBLE_EQ(afterStep.SWLng, framed.SWLng);
    }
    p->Remove();
    group->Pois()->FOnGetScale = nullptr;
    manager.FOnGetScale = nullptr;
    world.FScreenScale = 1;
    test::CentreView(world, kStepLat, kStepLng, 14, 800, 600);
  }
}

TEST_F(MoverStepTest, TheMoveLengthAndBearingAreTheLastStepsWhenReadAndACancelledMoveKeepsThem) {
  TLWShapePOI* p = Mover(16, 16);
  StepBy(100);
  const double lat0 = p->Latitude(), lng0 = p->Longitude();
  StepBy(1000);  // 25 m
  // Read after the step, as a host reads them: the haversine and bearing of that step.
  EXPECT_NEAR(p->MoveDistance(), DistanceFrom(lat0, lng0, p->Latitude(), p->Longitude()), 1e-12);
  EXPECT_NEAR(p->MoveDistance() * 1000, 25.0, 0.01);
  EXPECT_EQ(p->MoveDirection(), 67);  // whole degrees (67.5 on the rhumb line, rounded from the great circle)
  EXPECT_EQ(p->PrevLatitude(), lat0);

  // Two steps without a reader in between: the second step's.
  const double lat1 = p->Latitude(), lng1 = p->Longitude();
  StepBy(400);
  const double lat2 = p->Latitude(), lng2 = p->Longitude();
  StepBy(2000);
  EXPECT_NEAR(p->MoveDistance(), DistanceFrom(lat2, lng2, p->Latitude(), p->Longitude()), 1e-12);
  EXPECT_NE(p->MoveDistance(), DistanceFrom(lat1, lng1, lat2, lng2));

  // A move the host cancels leaves the position, the previous position and the move's state.
  const double lat3 = p->Latitude(), lng3 = p->Longitude(), prev3 = p->PrevLatitude();
  const double distance = p->MoveDistance();
  StepBy(500);  // pending again, not read
  const double distancePending = DistanceFrom(lat3, lng3, p->Latitude(), p->Longitude());
  const double lat4 = p->Latitude(), lng4 = p->Longitude(), prev4 = p->PrevLatitude();
  p->OnShapeMove = [](TObject*, TLWShape*, bool& Cancel) { Cancel = true; };
  p->SetPosition(lat4 + 0.01, lng4 + 0.01);
  EXPECT_EQ(p->Latitude(), lat4);
  EXPECT_EQ(p->Longitude(), lng4);
  EXPECT_EQ(p->PrevLatitude(), prev4);
  EXPECT_NEAR(p->MoveDistance(), distancePending, 1e-12);
  EXPECT_NE(p->MoveDistance(), distance);
  EXPECT_NE(prev3, prev4);
}

// The moves of one pass are stamped with one time, a move the host makes from a mover's move
// event too; and each shape lands where its own position puts it, the one the host moves as well
// as the mover whose projected point the step handed on.
TEST_F(MoverStepTest, TheMovesOfOnePassShareOneTimeAndEachShapeLandsAtItsOwnPosition) {
  TLWShapePOI* a = Mover(16, 16);
  TLWShapePOI* b = Mover(10, 10);
  TLWShapePOI* follower = group->Pois()->getPoi(group->Pois()->Add(kStepLat, kStepLng));
  follower->setWidthHeight(8, 8);
  a->OnShapeMove = [&](TObject*, TLWShape* S, bool&) {
    follower->SetPosition(S->Latitude() + 0.001, S->Longitude() - 0.002);
  };
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    StepBy(100);
    EXPECT_EQ(a->Time(), b->Time());
    EXPECT_EQ(a->Time(), follower->Time());
    EXPECT_NEAR(follower->Latitude(), a->Latitude() + 0.001, 1e-12);
    for (TLWShapePOI* p : {a, b, follower}) {
      int64_t x = 0, y = 0;
      world.LatLngToXY(p->Latitude(), p->Longitude(), x, y);
      EXPECT_NEAR(p->Left() + p->DrawnWidth() / 2.0, static_cast<double>(x), 1.0);
      EXPECT_NEAR(p->Top() + p->DrawnHeight() / 2.0, static_cast<double>(y), 1.0);
    }
  }
}

// A moving marker is drawn where its position projects at every frame, and so is a marker whose
// mover was taken off, stopped, ran out of time or of steps, once the map pans or zooms: the
// frame lays an animated marker out from the point its last move projected, not from a point
// kept from before it moved.
TEST_F(MoverStepTest, AMarkerIsDrawnWhereItsPositionProjectsWhileItMovesAndAfterItsMoverEnds) {
  struct TEnd {
    const char* how;
    std::function<void(TLWShapeMarker&, TLWAnimationMoveToDirection&)> end;
  };
  const std::vector<TEnd> ends = {
      {"taken off", [](TLWShapeMarker& M, TLWAnimationMoveToDirection&) { M.setAnimationShape(nullptr); }},
      {"stopped", [](TLWShapeMarker&, TLWAnimationMoveToDirection& A) { A.setStop(true); }},
      {"timed out", [](TLWShapeMarker&, TLWAnimationMoveToDirection& A) { A.TimeOut = 1; }},
      {"out of steps", [](TLWShapeMarker&, TLWAnimationMoveToDirection& A) { A.setMaxAnimation(1); }},
  };
  const auto expectProjected = [this](TLWShapeMarker& M) {
    manager.ShapesToDraw();
    int64_t x = 0, y = 0;
    world.LatLngToXY(M.Latitude(), M.Longitude(), x, y);
    EXPECT_NEAR(M.X(), static_cast<double>(x), 1.0);
    EXPECT_NEAR(M.Y(), static_cast<double>(y), 1.0);
  };
  for (const TEnd& e : ends) {
    SCOPED_TRACE(e.how);
    TLWShapeMarker* m = group->Markers()->AddMarker(kStepLat, kStepLng);
    // About 10 pixels a step at zoom 14.
    auto move = std::make_unique<TLWAnimationMoveToDirection>(3000, 67.5);
    TLWAnimationMoveToDirection* mover = move.get();
    m->setAnimationShape(std::move(move));
    mover->Start();
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      const double lat = m->Latitude();
      StepBy(100);
      EXPECT_NE(m->Latitude(), lat);
      expectProjected(*m);
    }
    e.end(*m, *mover);
    StepBy(100);  // the last step (a mover run out of steps is taken off after it)
    const double lat = m->Latitude(), lng = m->Longitude();
    StepBy(100);
    EXPECT_EQ(m->Latitude(), lat);
    EXPECT_EQ(m->Longitude(), lng);
    for (const int zoom : {14, 15, 12}) {
      SCOPED_TRACE(zoom);
      test::CentreView(world, kStepLat + 0.002, kStepLng - 0.003, static_cast<uint8_t>(zoom), 800, 600);
      expectProjected(*m);
    }
    m->Remove();
    test::CentreView(world, kStepLat, kStepLng, 14, 800, 600);
  }
}

}  // namespace
}  // namespace orvane
