// The mini map: following the main map, driving it, its settings and its corner.
#include <gtest/gtest.h>

#include "companions/ulwNativeMiniMap.h"
#include "companions_fixture.h"

namespace orvane::test {
namespace {

class MiniMapTest : public CompanionTest {
protected:
  void SetUp() override {
    CompanionTest::SetUp();
    map = NewBlankMap(400, 300);
    mini = new TLWNativeMiniMap(map);
  }
  // Runs the queued observer deliveries.
  void Settle() {
    for (int i = 0; i < 3; ++i) Tick(17);
  }
  TestMap* map = nullptr;
  TLWNativeMiniMap* mini = nullptr;
};

TEST_F(MiniMapTest, SettingsAreBroughtIntoTheirRanges) {
  struct Case {
    uint8_t Given, Stored;
  };
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{5, 5}, Case{8, 8}, Case{9, 8}, Case{255, 8}}) {
    mini->setDeltaZoom(c.Given);
    EXPECT_EQ(mini->DeltaZoom(), c.Stored) << int(c.Given);
  }
  mini->setViewOpacity(150);
  EXPECT_EQ(mini->ViewOpacity(), 100);
  EXPECT_TRUE(mini->ViewPolygonVisible());
  mini->setViewOpacity(0);
  EXPECT_FALSE(mini->ViewPolygonVisible());
  ASSERT_NE(mini->ViewPolygon(), nullptr);
  EXPECT_FALSE(mini->ViewPolygon()->Visible());
}

TEST_F(MiniMapTest, TheOverviewFollowsTheMainMapZoomCentreAndView) {
  map->SetZoom(10);
  map->setCenter(45.0, 5.0);
  Settle();
  EXPECT_EQ(mini->MiniMap()->Zoom(), 5);
  EXPECT_NEAR(mini->MiniMap()->latitude(), 45.0, 1e-6);
  EXPECT_NEAR(mini->MiniMap()->longitude(), 5.0, 1e-6);
  // The view polygon is the main map's bounds, closed.
  TLWShapePolygone* view = mini->ViewPolygon();
  ASSERT_NE(view, nullptr);
  ASSERT_GE(view->Count(), 5);
  EXPECT_EQ(view->Visible(), true);
  // Below DeltaZoom the mini map stays at its least zoom.
  map->SetZoom(4);
  Settle();
  EXPECT_EQ(mini->MiniMap()->Zoom(), mini->MiniMap()->MinZoom());
}

TEST_F(MiniMapTest, ZoomingTheMiniMapZoomsTheMainMapAndTheRefreshKeepsIt) {
  mini->setDeltaZoom(3);
  map->SetZoom(12);
  Settle();
  mini->MiniMap()->SetZoom(8);
  EXPECT_EQ(map->Zoom(), 11);
  Settle();
  EXPECT_EQ(mini->MiniMap()->Zoom(), 8);
}

TEST_F(MiniMapTest, TheLoupeMagnifiesAndFollowsThePointerAtMostEveryHalfSecond) {
  map->SetZoom(20);
  Settle();
  mini->setLoupe(true);
  EXPECT_FALSE(mini->ViewPolygonVisible());
  EXPECT_EQ(mini->MiniMap()->Zoom(), mini->MiniMap()->MaxZoom());
  map->SetZoom(6);
  mini->UpdateMiniMap();
  EXPECT_EQ(mini->MiniMap()->Zoom(), 11);
  // The main map's own messages about the zoom change arrive (and refresh the loupe) first.
  Settle();
  // A pointer move within 500 ms of the last refresh leaves the loupe where it is; one after
  // it centres the loupe on the pointer.
  const TLatLng before = mini->MiniMap()->Center();
  host->InjectMouseMove(100, 100);
  Settle();
  EXPECT_EQ(mini->MiniMap()->Center().Lat, before.Lat);
  EXPECT_EQ(mini->MiniMap()->Center().Lng, before.Lng);
  clock->AdvanceMs(TLWNativeMiniMap::kLoupeGapMs);
  host->InjectMouseMove(110, 100);
  Settle();
  EXPECT_NEAR(mini->MiniMap()->Center().Lat, map->MouseLatLng().Lat, 1e-6);
  EXPECT_NEAR(mini->MiniMap()->Center().Lng, map->MouseLatLng().Lng, 1e-6);
  EXPECT_NE(mini->MiniMap()->Center().Lng, before.Lng);
}

// The main map's centre is the mini map's, and the view polygon is the main map's bounds.
void ExpectTogether(TOrvaneControl& Main, TLWNativeMiniMap& Mini) {
  EXPECT_NEAR(Main.latitude(), Mini.MiniMap()->latitude(), 1e-9);
  EXPECT_NEAR(Main.longitude(), Mini.MiniMap()->longitude(), 1e-9);
  TLWShapePolygone* view = Mini.ViewPolygon();
  ASSERT_NE(view, nullptr);
  ASSERT_GE(view->Count(), 5);
  const TLWPointLine& sw = *view->Path(0);
  const TLWPointLine& ne = *view->Path(2);
  EXPECT_NEAR(sw.Latitude(), Main.SouthWestLatitude(), 1e-9);
  EXPECT_NEAR(sw.Longitude(), Main.SouthWestLongitude(), 1e-9);
  EXPECT_NEAR(ne.Latitude(), Main.NorthEastLatitude(), 1e-9);
  EXPECT_NEAR(ne.Longitude(), Main.NorthEastLongitude(), 1e-9);
}

TEST_F(MiniMapTest, DraggingOrClickingTheMiniMapMovesTheMainMap) {
  int mainMoves = 0;
  map->OnMapMove = [&](TObject*, double, double) { ++mainMoves; };
  map->SetZoom(8);
  map->setCenter(45.0, 5.0);
  Settle();
  // A drag to the upper left, released while moving: the main map follows the drag and the
  // mini map's coasting after it, and stays with it once the coasting ends.
  const ui::TPointF c = Middle(*mini->MiniMap());
  host->InjectMouseDown(ui::mbLeft, c.X, c.Y);
  for (int i = 1; i <= 5; ++i) {
    host->InjectMouseMove(c.X - 8 * i, c.Y - 4 * i, ui::ssLeft);
    Tick(17);
  }
  host->InjectMouseUp(ui::mbLeft, c.X - 40, c.Y - 20);
  Settle();
  EXPECT_GT(mini->MiniMap()->InertiaDivisor(), 0) << "the release coasts";
  for (int i = 0; i < 200 && mini->MiniMap()->InertiaDivisor() > 0; ++i) Tick(17);
  Settle();
  EXPECT_EQ(mini->MiniMap()->InertiaDivisor(), 0);
  EXPECT_GT(map->longitude(), 5.5) << "the drag reached the main map";
  EXPECT_LT(map->latitude(), 45.0);
  EXPECT_EQ(map->Zoom(), 8);
  ExpectTogether(*map, *mini);

  // A click 30 pixels right of the mini map's middle: both maps go there (at zoom 3, 30 pixels
  // are 30 * 360 / 2048 degrees of longitude).
  const double before = map->longitude();
  Click(At(*mini->MiniMap(), mini->MiniMap()->Width() / 2 + 30, mini->MiniMap()->Height() / 2));
  Settle();
  EXPECT_NEAR(map->longitude() - before, 30 * 360.0 / 2048, 0.2);
  ExpectTogether(*map, *mini);

  // The main map moved by the host: the mini map follows once, and nothing echoes back.
  map->setCenter(40.0, 2.0);
  Settle();
  EXPECT_NEAR(mini->MiniMap()->latitude(), 40.0, 1e-9);
  EXPECT_NEAR(mini->MiniMap()->longitude(), 2.0, 1e-9);
  EXPECT_EQ(map->latitude(), 40.0);
  EXPECT_EQ(map->longitude(), 2.0);
  ExpectTogether(*map, *mini);
  const int moves = mainMoves;
  for (int i = 0; i < 20; ++i) Tick(17);
  EXPECT_EQ(mainMoves, moves) << "the two maps keep moving each other";
}

TEST_F(MiniMapTest, TheMapsTagsStayTheHosts) {
  map->Tag = 42;
  mini->MiniMap()->Tag = 7;
  map->SetZoom(9);
  Settle();
  mini->MiniMap()->SetZoom(6);
  Settle();
  EXPECT_EQ(map->Tag, 42);
  EXPECT_EQ(mini->MiniMap()->Tag, 7);
}

TEST_F(MiniMapTest, CornersAndTheFrameOnPixelProbes) {
  struct Case {
    TAnchorPosition Anchor;
    float X, Y;
  };
  // 400 x 300 main map, 185 x 185 control, margins 3 and 20.
  for (const Case c : {Case{apTopLeft, 3, 20}, Case{apTopRight, 212, 20}, Case{apBottomLeft, 3, 95},
                       Case{apBottomRight, 212, 95}}) {
    mini->setAnchorPosition(c.Anchor);
    EXPECT_EQ(mini->X(), c.X);
    EXPECT_EQ(mini->Y(), c.Y);
    const ui::TPointF corner = mini->LocalToAbsolute({1, 1});
    EXPECT_EQ(Screen(corner.X, corner.Y), 0xFFFFFFu & mini->BorderColor());
  }
  // A rotated main map leaves the mini map upright: its frame's four corners keep its colour.
  mini->setBorderColor(0xFF00A000);
  map->setRotationAngle(30);
  PaintNow(*map);
  for (const auto& [x, y] : {std::pair{1.f, 1.f}, {183.f, 1.f}, {1.f, 183.f}, {183.f, 183.f}}) {
    const ui::TPointF p = mini->LocalToAbsolute({x, y});
    EXPECT_EQ(Screen(p.X, p.Y), 0x00A000u);
  }
  EXPECT_EQ(mini->OverlayRotationAngle(), -30);
}

TEST_F(MiniMapTest, AMainMapFreedFirstUnbindsTheMiniMap) {
  auto* other = new TLWNativeMiniMap(nullptr);
  EXPECT_FALSE(other->Visible());
  other->setMap(map);
  EXPECT_TRUE(other->Visible());
  other->setMap(nullptr);
  EXPECT_FALSE(other->Visible());
  delete other;
}

}  // namespace
}  // namespace orvane::test
