// The zoom bar on a blank map: where it docks and how its two layouts place the buttons, a click
// for one level, progressive zoom on the hand-driven clock (in and out), the settings, the "+"
// and "-" fall-back, what the screen shows of it, and its life beside its map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "companions/ulwZoomBarComponent.h"
#include "companions_fixture.h"
#include "control/ulwMapComponents.h"
#include "platform/ui/lwUI_widgets.h"

namespace orvane::test {
namespace {

class ZoomBarTest : public CompanionTest {
protected:
  void TearDown() override {
    bar.reset();
    ui::setPlatformStyles(true);
    CompanionTest::TearDown();
  }
  TestMap* NewBarMap() {
    TestMap* map = NewBlankMap();
    map->SetZoom(8);
    bar = std::make_unique<TZoomBarComponent>(map);
    return map;
  }
  // Holds the button down for Ms of the clock, the dispatcher running its timers.
  void Hold(ui::TButton& Button, int64_t Ms) {
    Press(Middle(Button));
    for (int64_t t = 0; t < Ms; t += 10) Tick(10);
    Release(Middle(Button));
  }
  std::unique_ptr<TZoomBarComponent> bar;
};

// Docked as "ZoomBar" at the top-right corner; the layouts size the bar from the buttons and put
// the zoom-out button after the zoom-in button, across or down.
TEST_F(ZoomBarTest, DocksTopRightAndLaysItsButtonsOutBothWays) {
  TestMap* map = NewBarMap();
  ASSERT_NE(bar->Component(), nullptr);
  EXPECT_EQ(bar->getSubName(), "ZoomBar");
  EXPECT_EQ(bar->Align(), lwTopRight);
  EXPECT_EQ(bar->getParent(), bar->PanelBar());
  EXPECT_EQ(bar->PanelBar()->Parent(), map->OverlayScreen());
  EXPECT_EQ(bar->ButtonSize(), 32);
  EXPECT_TRUE(bar->ProgressiveZoom());
  EXPECT_EQ(bar->ProgressivInc(), 10);
  EXPECT_EQ(bar->ZoomInButton()->Tag, 10);
  EXPECT_EQ(bar->ZoomOutButton()->Tag, -10);
  struct Case {
    TLWCustomToolLayout Layout;
    int32_t ButtonSize, W, H;
    float OutX, OutY;
  };
  for (const Case& c : {Case{ctlVertical, 32, 32, 65, 0, 33}, Case{ctlHorizontal, 32, 65, 32, 33, 0},
                        Case{ctlHorizontal, 20, 41, 20, 21, 0}, Case{ctlVertical, 20, 20, 41, 0, 21}}) {
    bar->setLayout(c.Layout);
    bar->setButtonSize(c.ButtonSize);
    const ui::TControl& panel = *bar->PanelBar();
    EXPECT_EQ(panel.Width(), c.W) << c.Layout << " " << c.ButtonSize;
    EXPECT_EQ(panel.Height(), c.H);
    EXPECT_EQ(bar->ZoomInButton()->X(), 0);
    EXPECT_EQ(bar->ZoomInButton()->Y(), 0);
    EXPECT_EQ(bar->ZoomOutButton()->X(), c.OutX);
    EXPECT_EQ(bar->ZoomOutButton()->Y(), c.OutY);
    EXPECT_EQ(bar->ZoomOutButton()->Width(), c.ButtonSize);
    // Placed again at the corner by its new width: the margin of 3 from the right and the top.
    EXPECT_EQ(panel.X(), 400 - 3 - c.W);
    EXPECT_EQ(panel.Y(), 3);
  }
}

// A short click zooms one level in or out and the hints show the zoom with one decimal; the
// zoom stays within the map's limits.
TEST_F(ZoomBarTest, AClickZoomsOneLevel) {
  TestMap* map = NewBarMap();
  EXPECT_EQ(bar->ZoomInButton()->Hint, "8.0");
  Click(Middle(*bar->ZoomInButton()));
  EXPECT_EQ(map->Zoom(), 9);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  EXPECT_EQ(bar->ZoomOutButton()->Hint, "9.0");
  Click(Middle(*bar->ZoomOutButton()));
  Click(Middle(*bar->ZoomOutButton()));
  EXPECT_EQ(map->Zoom(), 7);
  map->SetZoom(map->MinZoom());
  Click(Middle(*bar->ZoomOutButton()));
  EXPECT_EQ(map->Zoom(), map->MinZoom());
  map->SetZoom(map->MaxZoom());
  Click(Middle(*bar->ZoomInButton()));
  EXPECT_EQ(map->Zoom(), map->MaxZoom());
  // A press that leaves the button before its release is no click.
  map->SetZoom(8);
  Press(Middle(*bar->ZoomInButton()));
  Release(ui::TPointF{100, 200});
  EXPECT_EQ(map->Zoom(), 8);
}

// Holding a button adds a step every 80 ms of the clock (400 ms: 50 hundredths) and the release
// adds no level; zooming out is as gradual, carried into the level below.
TEST_F(ZoomBarTest, HoldingAButtonZoomsProgressivelyOnTheClock) {
  TestMap* map = NewBarMap();
  Hold(*bar->ZoomInButton(), 400);
  EXPECT_EQ(map->Zoom(), 8);
  EXPECT_EQ(map->ZoomScaleFactor(), 50);
  EXPECT_FALSE(bar->TimerEnabled());
  EXPECT_EQ(bar->ZoomInButton()->Hint, "8.5");
  Tick(500);  // released: nothing more
  EXPECT_EQ(map->ZoomScaleFactor(), 50);
  EXPECT_NEAR(map->NumericalZoom(), 8.5, 1e-9);

  // Out of 8.5 for 800 ms: ten steps down, through the level below, to 7.5.
  Hold(*bar->ZoomOutButton(), 800);
  EXPECT_NEAR(map->NumericalZoom(), 7.5, 1e-9);
  EXPECT_EQ(map->Zoom(), 7);
  // A click after it zooms a whole level again.
  Click(Middle(*bar->ZoomOutButton()));
  EXPECT_EQ(map->Zoom(), 6);

  // A step of 25: four ticks give a whole level and a half of the fifth step's worth.
  bar->setProgressivInc(25);
  EXPECT_EQ(bar->ZoomOutButton()->Tag, -25);
  map->SetZoom(6);
  Hold(*bar->ZoomInButton(), 480);
  EXPECT_NEAR(map->NumericalZoom(), 7.5, 1e-9);
}

// With progressive zoom off, holding a button does nothing until the click, which adds a level.
TEST_F(ZoomBarTest, WithoutProgressiveZoomOnlyTheClickCounts) {
  TestMap* map = NewBarMap();
  bar->setProgressiveZoom(false);
  Press(Middle(*bar->ZoomInButton()));
  Tick(400);
  EXPECT_FALSE(bar->TimerEnabled());
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  Release(Middle(*bar->ZoomInButton()));
  EXPECT_EQ(map->Zoom(), 9);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  bar->setProgressiveZoom(true);
  Hold(*bar->ZoomInButton(), 160);
  EXPECT_EQ(map->ZoomScaleFactor(), 20);
}

// The corner radius stops at 10 (and a larger value does nothing once it is 10).
TEST_F(ZoomBarTest, TheCornerRadiusStopsAtTen) {
  NewBarMap();
  EXPECT_EQ(bar->XYRadius(), 4);
  EXPECT_EQ(bar->PanelBar()->XRadius(), 4);
  bar->setXYRadius(12);
  EXPECT_EQ(bar->XYRadius(), 10);
  EXPECT_EQ(bar->PanelBar()->YRadius(), 10);
  bar->setXYRadius(30);
  EXPECT_EQ(bar->XYRadius(), 10);
  bar->setXYRadius(2);
  EXPECT_EQ(bar->PanelBar()->XRadius(), 2);
  ASSERT_NE(bar->ShadowEffect(), nullptr);
}

// On the screen: the panel's colour shows in the gap between the buttons, its shadow below it,
// the map around it; the styled buttons draw a plus and a minus, the fall-back the texts "+" and
// "-" in size 11, which also differ where the plus has its vertical stroke.
TEST_F(ZoomBarTest, TheScreenShowsThePanelItsShadowAndTheButtons) {
  TestMap* map = NewBarMap();
  bar->setLayout(ctlHorizontal);
  const ui::TControl& panel = *bar->PanelBar();
  const float x = panel.X(), y = panel.Y();
  EXPECT_EQ(Screen(x + 32, y + 16), 0xE0E0E0u);               // the gap between the buttons
  EXPECT_EQ(Screen(x - 10, y + 16), kBackground & 0xFFFFFF);  // the map beside the bar
  const uint32_t shadow = Screen(x + 30, y + panel.Height() + 1);
  EXPECT_LT(shadow & 0xFF, kBackground & 0xFF);  // darker than the map under it
  const auto dark = [&](const ui::TControl& b, float dx, float dy) { return (Screen(At(b, dx, dy).X, At(b, dx, dy).Y) & 0xFF) < 0x90; };
  const ui::TButton& in = *bar->ZoomInButton();
  const ui::TButton& out = *bar->ZoomOutButton();
  EXPECT_TRUE(dark(in, 16, 16));
  EXPECT_TRUE(dark(in, 16, 10));   // the plus's vertical arm
  EXPECT_TRUE(dark(out, 16, 16));
  EXPECT_FALSE(dark(out, 16, 10));

  bar.reset();
  EXPECT_EQ(map->Components()->Count(), 0);  // the entry went with the tool
  ui::setPlatformStyles(false);
  bar = std::make_unique<TZoomBarComponent>(map);
  EXPECT_EQ(bar->ZoomInButton()->Text(), "+");
  EXPECT_EQ(bar->ZoomOutButton()->Text(), "-");
  EXPECT_EQ(bar->ZoomInButton()->Font().Size, 11);
  EXPECT_FALSE(bar->ZoomInButton()->Styled());
  int inkIn = 0, inkOut = 0;
  for (int dy = 6; dy < 26; ++dy)
    for (int dx = 6; dx < 26; ++dx) {
      inkIn += dark(*bar->ZoomInButton(), dx, dy);
      inkOut += dark(*bar->ZoomOutButton(), dx, dy);
    }
  EXPECT_GT(inkOut, 0);
  EXPECT_GT(inkIn, inkOut);  // "+" has more ink than "-"
  // The texts zoom like the looks.
  Click(Middle(*bar->ZoomInButton()));
  EXPECT_EQ(map->Zoom(), 9);
}

// A map freed before its zoom bar: the bar's panel is gone from the screen with the layout, and
// the tool and its timer end without touching the map.
TEST_F(ZoomBarTest, ABarOutlivingItsMapIsHarmless) {
  TestMap* map = NewBarMap();
  Press(Middle(*bar->ZoomInButton()));
  Tick(100);
  delete map;
  Tick(200);
  EXPECT_EQ(bar->Map(), nullptr);
  EXPECT_EQ(bar->Component(), nullptr);
  bar.reset();
  Tick(200);
}

}  // namespace
}  // namespace orvane::test
