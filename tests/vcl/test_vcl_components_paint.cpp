// What the map paints of its companions on its own surface in the VCL build, on pixel probes: the
// scale bar, the compass letters and the radius scale drawn after the shapes (beside the picture
// the other build's overlay routine gives, where the two agree), and docked pictures blended at
// their Tag as opacity, with the observer that paints them living while a picture is docked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "control/ulwMapComponents.h"
#include "furniture/furniture_fixture.h"
#include "furniture/ulwNativeScaleMap.h"
#include "platform/ui/lwUI_widgets.h"

namespace orvane::test {
namespace {

bool IsDark(TAlphaColor c) { return Red(c) < 90 && Green(c) < 90 && Blue(c) < 90; }

// A plain colour of this build (red in the low byte, no alpha) as an opaque canvas colour.
TAlphaColor CanvasColour(TAlphaColor c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class CompanionPaintVCLTest : public FurnitureTest {
protected:
  // A 480 x 360 blank map at zoom 5, rendered once so that the scale is known. Its ground is the
  // light grey of the pictures, given as this build's colour (no alpha: a high byte of $FF would
  // name a system colour).
  TestMap* Map() {
    TestMap* map = NewBlankMap(480, 360);
    map->setEmptyTileColor(kBackground & 0xFFFFFF);
    map->setCenter(46, 2);
    map->SetZoom(5);
    return map;
  }
  // What the map's own surface holds after a fresh render (the visible part).
  TBitmap Surface(TestMap& map) {
    PaintNow(map);
    TBitmap copy;
    const TBitmap* shot = map.ScreenShot();
    EXPECT_NE(shot, nullptr);
    if (shot != nullptr) copy.Assign(*shot);
    return copy;
  }
  // The other build's picture: the overlay routine on a bitmap of the map's ground colour, with
  // the bar's colours as that build has them (canvas colours).
  static TBitmap Overlay(TestMap& map) {
    const TLWWorldInfo& w = *map.WorldInfo();
    TLWScaleBar& bar = *map.ScaleBar();
    const TAlphaColor color = bar.Color(), light = bar.SecondaryColor();
    bar.setColor(CanvasColour(color));
    bar.setSecondaryColor(CanvasColour(light));
    TBitmap b(w.FTrueWidth, w.FTrueHeight);
    TCairoCanvas c(b, 1);
    c.Clear(kBackground);
    bar.PaintOverlay(c);
    c.EndScene();
    bar.setColor(color);
    bar.setSecondaryColor(light);
    return b;
  }
  static Ink InkIn(const TBitmap& B, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1,
                   const std::function<bool(TAlphaColor)>& Test = IsDark) {
    TBitmap part(X1 - X0, Y1 - Y0);
    for (int32_t y = Y0; y < Y1; ++y)
      for (int32_t x = X0; x < X1; ++x) part.SetPixel(x - X0, y - Y0, B.GetPixel(x, y));
    Ink ink = FindInk(part, Test);
    ink.Left += X0, ink.Right += X0, ink.Top += Y0, ink.Bottom += Y0;
    return ink;
  }
};

TEST_F(CompanionPaintVCLTest, TheBarIsPaintedOnTheMapsSurfaceWhereTheOverlayPutsIt) {
  for (const TScaleBarStyle style : {sbsLine, sbsBar}) {
    SCOPED_TRACE(style == sbsLine ? "line" : "bar");
    TestMap* map = Map();
    TLWScaleBar& bar = *map->ScaleBar();
    bar.setStyle(style);
    bar.setShadow(false);
    bar.setVisible(true);
    const TBitmap surface = Surface(*map);
    // The extent the docked layout reads, as this build's paint left it: the legend's left edge
    // and the height from the margin (read before the other build's routine draws its own).
    const TLWNativeScaleMap& d = *bar.Drawer();
    const int32_t left = d.Left(), height = d.Height();
    // The corner of the bar: on the map's surface (the host shows that surface), as the overlay
    // routine of the other build draws it.
    const Ink drawn = InkIn(surface, 0, 240, 200, 360), expected = InkIn(Overlay(*map), 0, 240, 200, 360);
    ASSERT_GT(expected.Count, 20);
    EXPECT_EQ((std::vector<int>{drawn.Left, drawn.Top, drawn.Right, drawn.Bottom}),
              (std::vector<int>{expected.Left, expected.Top, expected.Right, expected.Bottom}));
    EXPECT_NEAR(drawn.Count, expected.Count, expected.Count / 20);
    // The legend's text: the top rows of the ink, above the bar and its ticks.
    const Ink legend = InkIn(surface, 0, drawn.Top, 200, drawn.Top + 6);
    EXPECT_GT(legend.Left, drawn.Left);
    EXPECT_NEAR(left, legend.Left, 2);
    const int32_t b = style == sbsLine ? 5 * 2 - 5 : 4;
    if (style == sbsLine) EXPECT_EQ(height, d.YMargin() + b);
    else EXPECT_GT(height, d.YMargin() + b);
    // Nothing of the bar outside the map's surface: the host shows the surface as it is.
    host->PaintNow();
    EXPECT_EQ(Pixel(expected.Left, expected.Bottom) & 0xFFFFFF, surface.GetPixel(expected.Left, expected.Bottom) & 0xFFFFFF);
  }
}

TEST_F(CompanionPaintVCLTest, CompassLettersStandAtTheirAnglesWithTheShadowOnePixelOff) {
  TestMap* map = Map();
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setVisible(true);
  bar.setCompass(true);
  // Colours of this build: red in the low byte. The shadow red, the letters black.
  bar.setSecondaryColor(0x0000FF);
  bar.setColor(0x000000);
  const TBitmap surface = Surface(*map);
  const int32_t CX = 240, CY = 180, r = (std::min(CX, CY) - 20) - 30;
  const auto isShadow = [](TAlphaColor c) { return Red(c) > 200 && Green(c) < 60 && Blue(c) < 60; };
  struct Letter {
    const char* text;
    int32_t angle;
  };
  for (const Letter& l : {Letter{"N", 90}, Letter{"E", 0}, Letter{"S", 270}, Letter{"O", 180}, Letter{"NE", 45}}) {
    SCOPED_TRACE(l.text);
    const double a = l.angle * M_PI / 180;
    const int32_t x = CX + static_cast<int32_t>(std::lround(std::cos(a) * r));
    const int32_t y = CY - static_cast<int32_t>(std::lround(std::sin(a) * r));
    const Ink letter = InkIn(surface, x - 12, y - 12, x + 13, y + 13);
    const Ink shadow = InkIn(surface, x - 12, y - 12, x + 13, y + 13, isShadow);
    ASSERT_GT(letter.Count, 5);
    ASSERT_GT(shadow.Count, 0);
    // Centred on the point, the shadow one pixel right and down.
    EXPECT_NEAR((letter.Left + letter.Right) / 2.0, x, 1.5);
    EXPECT_NEAR((letter.Top + letter.Bottom) / 2.0, y, 1.5);
    EXPECT_EQ(shadow.Right, letter.Right + 1);
    EXPECT_EQ(shadow.Bottom, letter.Bottom + 1);
  }
}

TEST_F(CompanionPaintVCLTest, TheRadiusScaleHasItsRingsAndACrossFromTwoPixelsOff) {
  TestMap* map = Map();
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setVisible(true);
  bar.setRadiusScale(true);
  const TBitmap surface = Surface(*map), overlay = Overlay(*map);
  const int32_t CX = 240, CY = 180;
  const TLWNativeScaleMap& d = *bar.Drawer();
  const int32_t step = d.ScaleWidth();
  ASSERT_GT(step, 10);
  // The first ring crosses the horizontal axis one scale length right of the centre, in both (a
  // one-pixel circle between two pixel columns: clearly darker than the ground, not black).
  const auto isRing = [](TAlphaColor c) { return Red(c) < 160 && Green(c) < 160 && Blue(c) < 160; };
  for (const TBitmap* b : {&surface, &overlay}) {
    const Ink ring = InkIn(*b, CX + step - 3, CY - 1, CX + step + 4, CY + 2, isRing);
    EXPECT_GT(ring.Count, 0);
  }
  // The cross: from 4 pixels off in the other build's picture, from 2 in this one.
  EXPECT_GT(InkIn(surface, CX - 1, CY - 4, CX + 2, CY - 2).Count, 0);
  EXPECT_EQ(InkIn(overlay, CX - 1, CY - 4, CX + 2, CY - 2).Count, 0);
  EXPECT_GT(InkIn(surface, CX - 1, CY - 8, CX + 2, CY - 5).Count, 0);
  EXPECT_GT(InkIn(overlay, CX - 1, CY - 8, CX + 2, CY - 5).Count, 0);
}

TEST_F(CompanionPaintVCLTest, DockedPicturesBlendAtTheirTagAndTheirObserverLivesWhileOneIsDocked) {
  TestMap* map = Map();
  TLWMapComponents& components = *map->Components();
  EXPECT_EQ(components.ImagePaintObserver(), nullptr);
  TBitmap red(20, 20);
  red.Clear(0xFFFF0000);
  ui::TImage image(nullptr);
  image.setBitmap(red);
  image.SetBounds(0, 0, 20, 20);
  image.Tag = 50;
  const int observers = map->ObserverCount();
  components.Add("picture", &image, lwTopLeft);
  ASSERT_NE(components.ImagePaintObserver(), nullptr);
  EXPECT_EQ(map->ObserverCount(), observers + 1);
  const int32_t x = static_cast<int32_t>(image.X()) + 10, y = static_cast<int32_t>(image.Y()) + 10;
  // Half of red over the grey ground (alpha 128 of 255), on the surface and on the screen.
  TBitmap surface = Surface(*map);
  const TAlphaColor half = surface.GetPixel(x, y);
  EXPECT_NEAR(Red(half), 240, 1);
  EXPECT_NEAR(Green(half), 112, 1);
  EXPECT_NEAR(Blue(half), 112, 1);
  host->PaintNow();
  EXPECT_EQ(Pixel(x, y) & 0xFFFFFF, half & 0xFFFFFF);
  // Tag 0: opaque.
  image.Tag = 0;
  surface = Surface(*map);
  EXPECT_EQ(surface.GetPixel(x, y) & 0xFFFFFF, 0xFF0000u);
  // The last picture removed: the observer goes and the picture paints itself again.
  components.Remove("picture");
  EXPECT_EQ(components.ImagePaintObserver(), nullptr);
  EXPECT_EQ(map->ObserverCount(), observers);
  EXPECT_EQ(image.Opacity(), 1.0f);
  // Another one docked: a new observer; all cleared: none.
  components.Add("again", &image, lwTopLeft);
  EXPECT_NE(components.ImagePaintObserver(), nullptr);
  EXPECT_EQ(image.Opacity(), 0.0f);
  components.Clear();
  EXPECT_EQ(components.ImagePaintObserver(), nullptr);
  EXPECT_EQ(map->ObserverCount(), observers);
}

TEST_F(CompanionPaintVCLTest, APictureFreedWhileDockedLeavesNothingBehind) {
  TestMap* map = Map();
  TLWMapComponents& components = *map->Components();
  auto* image = new ui::TImage(nullptr);
  TBitmap blue(10, 10);
  blue.Clear(0xFF0000FF);
  image->setBitmap(blue);
  image->SetBounds(0, 0, 10, 10);
  components.Add("picture", image, lwTopLeft);
  delete image;
  // The entry stays without a control; painting and the next check go on without it.
  Surface(*map);
  components.Remove("picture");
  EXPECT_EQ(components.ImagePaintObserver(), nullptr);
}

}  // namespace
}  // namespace orvane::test
