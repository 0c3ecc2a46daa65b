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

TEST_F(MiniMapTest, TheLoupeMagnifiesByDeltaZoomUpToTheMaximum) {
  map->SetZoom(20);
  Settle();
  mini->setLoupe(true);
  EXPECT_FALSE(mini->ViewPolygonVisible());
  EXPECT_EQ(mini->MiniMap()->Zoom(), mini->MiniMap()->MaxZoom());
  map->SetZoom(6);
  mini->UpdateMiniMap();
  EXPECT_EQ(mini->MiniMap()->Zoom(), 11);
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
