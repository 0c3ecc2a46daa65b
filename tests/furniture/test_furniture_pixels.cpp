// Pixel probes of the furniture over a map: thin axis-aligned lines of the scale bar and the
// compass cover whole device pixels of their colour, and nothing is drawn over another (the grid's
// edge labels leave out the scale bar; a control docked on the bottom row keeps off the bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "control/ulwMapComponents.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "furniture_fixture.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

int32_t ChannelDifference(TAlphaColor A, TAlphaColor B) {
  return std::max({std::abs(Alpha(A) - Alpha(B)), std::abs(Red(A) - Red(B)), std::abs(Green(A) - Green(B)),
                   std::abs(Blue(A) - Blue(B))});
}

// Along a probe of a picture: the pixels of the ink's colour, and the blends (neither the ink
// nor the ground).
struct TProbe {
  int32_t Full = 0, Blended = 0;
};
TProbe ProbeLine(const TBitmap& B, bool Across, int32_t At, int32_t From, int32_t To, TAlphaColor Ink,
                 TAlphaColor Ground) {
  TProbe p;
  for (int32_t v = From; v <= To; ++v) {
    const TAlphaColor c = Across ? B.GetPixel(v, At) : B.GetPixel(At, v);
    if (ChannelDifference(c, Ink) <= 2) ++p.Full;
    else if (ChannelDifference(c, Ground) > 2) ++p.Blended;
  }
  return p;
}

constexpr TAlphaColor kInk = 0xFF000000;
constexpr TAlphaColor kGround = 0xFFE0E0E0;

class FurniturePixelTest : public FurnitureTest {
protected:
  // The bar's overlay painted on a bitmap of the map's size times Scale, through a canvas of that
  // device scale, on the map's ground colour.
  TBitmap Overlay(TestMap& map, double Scale) {
    const TLWWorldInfo& w = *map.WorldInfo();
    TBitmap b(static_cast<int32_t>(w.FTrueWidth * Scale), static_cast<int32_t>(w.FTrueHeight * Scale));
    TCairoCanvas c(b, Scale);
    c.Clear(kGround);
    map.ScaleBar()->PaintOverlay(c);
    c.EndScene();
    return b;
  }
};

// The bar's line and end ticks at thicknesses 1 to 3, and the outline of the bar style, at device
// scales 1 and 2: a line b pixels thick is b x scale whole pixels of the bar's colour.
TEST_F(FurniturePixelTest, TheScaleBarsLinesAndFrameAreWholePixels) {
  struct Case {
    const char* what;
    TScaleBarStyle style;
    int32_t size;
  };
  const Case cases[] = {{"line of 1", sbsLine, 1}, {"line of 2", sbsLine, 2}, {"line of 3", sbsLine, 3},
                        {"bar of 4", sbsBar, 4}, {"bar of 5", sbsBar, 5}};
  TestMap* map = NewBlankMap(480, 360);
  map->setCenter(46, 2);
  map->SetZoom(5);
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setShadow(false);
  bar.setVisible(true);
  TLWNativeScaleMap& d = *bar.Drawer();
  d.setCachePictures(false);
  for (const double scale : {1.0, 2.0})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
      bar.setStyle(c.style);
      bar.setThickness(c.size);
      const TBitmap picture = Overlay(*map, scale);
      const auto s = [scale](double v) { return static_cast<int32_t>(std::lround(v * scale)); };
      const int32_t middle = d.Left() + d.Width() / 2;
      if (c.style == sbsLine) {
        // The line's top is the bar's origin: the extent ends YMargin below it.
        const int32_t y0 = d.Top() + d.Height() - d.YMargin(), b = c.size, a = 5 * b - 5;
        const TProbe line = ProbeLine(picture, false, s(middle), s(y0 - 2), s(y0 + 3), kInk, kGround);
        EXPECT_EQ(line.Full, s(b)) << "the line";
        EXPECT_EQ(line.Blended, 0) << "the line";
        if (a > 2) {
          const TProbe tick = ProbeLine(picture, true, s(y0 - a + 1), s(d.Left() - 4), s(d.Left() + 4), kInk, kGround);
          EXPECT_EQ(tick.Full, s(b)) << "the left tick";
          EXPECT_EQ(tick.Blended, 0) << "the left tick";
        }
      } else {
        // The filled bar and its one-pixel outline, found from below: b + 1 pixels of ink (the
        // outline lies on the fill's top row and one row below it), no blend around them.
        int32_t bottom = -1;
        for (int32_t y = s(d.Top() + d.Height()); y > s(d.Top()) && bottom < 0; --y)
          if (ChannelDifference(picture.GetPixel(s(middle), y), kGround) > 2) bottom = y;
        ASSERT_GT(bottom, 0);
        const TProbe column =
            ProbeLine(picture, false, s(middle), bottom - s(c.size + 1) - 1, bottom + 2, kInk, kGround);
        EXPECT_EQ(column.Full, s(c.size + 1)) << "across the bar";
        EXPECT_EQ(column.Blended, 0) << "across the bar";
      }
    }
}

// The compass's ticks that lie along an axis (north, east, south, west with the map unturned)
// are one whole pixel of the compass's colour at device scales 1 and 2.
TEST_F(FurniturePixelTest, TheCompassTicksAlongTheAxesAreWholePixels) {
  TestMap* map = NewBlankMap(480, 360);
  map->setCenter(46, 2);
  map->SetZoom(5);
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setVisible(true);
  bar.setCompass(true);
  bar.Drawer()->setCachePictures(false);
  // The rose: centred, radius min(240, 180) - 20; ticks 5 pixels long on the axes.
  const int32_t cx = 240, cy = 180, r = 160;
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const TBitmap picture = Overlay(*map, scale);
    const auto s = [scale](double v) { return static_cast<int32_t>(std::lround(v * scale)); };
    struct Tick {
      const char* what;
      bool across;
      int32_t at, from, to;
    };
    const Tick ticks[] = {{"north", true, s(cy - r + 3), s(cx - 4), s(cx + 4)},
                          {"south", true, s(cy + r - 3), s(cx - 4), s(cx + 4)},
                          {"east", false, s(cx + r - 3), s(cy - 4), s(cy + 4)},
                          {"west", false, s(cx - r + 3), s(cy - 4), s(cy + 4)}};
    for (const Tick& t : ticks) {
      const TProbe p = ProbeLine(picture, t.across, t.at, t.from, t.to, kInk, kGround);
      EXPECT_EQ(p.Full, s(1)) << t.what;
      EXPECT_EQ(p.Blended, 0) << t.what;
    }
  }
}

// At zoom 5 over France with the scale bar at the bottom left, the 45°N parallel runs through
// the bar's legend: its left label is left out there (its right label stays), and no label of
// the grid is drawn under the bar.
TEST_F(FurniturePixelTest, GridLabelsLeaveOutTheScaleBar) {
  constexpr int32_t W = 480, H = 360;
  constexpr TAlphaColor kLabel = 0xFF0000FF;
  TestMap* map = NewBlankMap(W, H);
  map->setShowCopyrightTile(false);
  map->setCenter(47, 2);
  map->SetZoom(5);
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setAnchorPosition(apBottomLeft);
  bar.setVisible(true);
  TLWGraticule& g = *map->Graticule();
  g.setLabelColor(kLabel);
  g.setShowMousePosition(false);
  g.setVisible(true);
  PaintNow(*map);
  const TLWNativeScaleMap& d = *bar.Drawer();
  ASSERT_GT(d.Height(), 0);
  // Bring the parallel to the middle of the bar's legend.
  const int32_t target = d.Top() + (d.Height() - d.YMargin()) / 3;
  for (int i = 0; i < 4; ++i) {
    const double perPixel = 1.0 / (At(*map, 44, 2).Y - At(*map, 45, 2).Y);
    map->setCenter(map->Center().Lat - (At(*map, 45, 2).Y - target) * perPixel, 2);
  }
  PaintNow(*map);
  const int32_t y45 = At(*map, 45, 2).Y;
  ASSERT_NEAR(y45, target, 2);
  const auto isLabel = [](TAlphaColor c) { return Blue(c) > 160 && Red(c) < 120 && Green(c) < 120; };
  int32_t under = 0, right = 0;
  for (int32_t y = d.Top(); y < d.Top() + d.Height(); ++y)
    for (int32_t x = d.Left(); x < d.Left() + d.Width(); ++x) under += isLabel(Pixel(x, y));
  for (int32_t y = y45 - 10; y <= y45 + 10; ++y)
    for (int32_t x = W - 50; x < W; ++x) right += isLabel(Pixel(x, y));
  EXPECT_EQ(under, 0) << "label pixels under the bar";
  EXPECT_GT(right, 10) << "the right label of 45°N";
}

// The attribution is painted after the grid: the grid's edge labels keep clear of its box from
// the first frame on, before the attribution was ever painted.
TEST_F(FurniturePixelTest, GridLabelsLeaveOutTheAttributionFromTheFirstFrame) {
  constexpr int32_t W = 480, H = 240;
  constexpr TAlphaColor kLabel = 0xFF0000FF;
  TestMap* map = NewBlankMap(W, H);
  map->MapServer()->TileServerInfo()->CopyRight = "Map data from the example survey, all of its contributors";
  map->setCopyrightColor(0xFFFF0000);
  map->setShowCopyrightTile(true);
  map->setCenter(0, 0);
  map->SetZoom(1);
  TLWGraticule& g = *map->Graticule();
  g.setLabelColor(kLabel);
  g.setShowMousePosition(false);
  g.setVisible(true);
  PaintNow(*map);
  const TRectF box = map->AttributionBox();
  ASSERT_GT(box.Right - box.Left, 150) << "the attribution's box";
  const auto isLabel = [](TAlphaColor c) { return Blue(c) > 160 && Red(c) < 120 && Green(c) < 120; };
  int32_t under = 0, elsewhere = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const bool inBox = x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
      (inBox ? under : elsewhere) += isLabel(Pixel(x, y));
    }
  }
  EXPECT_EQ(under, 0) << "label pixels under the attribution";
  EXPECT_GT(elsewhere, 50) << "the grid's labels";
}

// A control docked at the left-bottom row with the scale bar at the bottom left stands beside
// the bar: every pixel of the bar's extent shows the bar, none the control.
TEST_F(FurniturePixelTest, AControlDockedOnTheBottomRowKeepsOffTheScaleBar) {
  constexpr int32_t W = 480, H = 360;
  constexpr TAlphaColor kControl = 0xFF00C000;
  for (const TAnchorPosition corner : {apBottomLeft, apBottomRight}) {
    SCOPED_TRACE(std::to_string(corner));
    TestMap* map = NewBlankMap(W, H);
    map->setShowCopyrightTile(false);
    map->setCenter(46, 2);
    map->SetZoom(5);
    TLWScaleBar& bar = *map->ScaleBar();
    bar.setAnchorPosition(corner);
    bar.setVisible(true);
    auto* control = new ui::TRectangle(map);
    control->SetBounds(0, 0, 60, 40);
    control->setFill(kControl);
    map->Components()->Add("panel", control, corner == apBottomLeft ? lwLeftBottom : lwRightBottom);
    PaintNow(*map);
    host->PaintNow();
    const TLWNativeScaleMap& d = *bar.Drawer();
    ASSERT_GT(d.Width(), 0);
    const auto isControl = [](TAlphaColor c) { return Green(c) > 150 && Red(c) < 80 && Blue(c) < 80; };
    int32_t covered = 0, ink = 0, shown = 0;
    for (int32_t y = d.Top(); y < d.Top() + d.Height(); ++y)
      for (int32_t x = d.Left(); x < d.Left() + d.Width(); ++x) {
        covered += isControl(Pixel(x, y));
        ink += ChannelDifference(Pixel(x, y), kInk) <= 2;
      }
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) shown += isControl(Pixel(x, y));
    EXPECT_EQ(covered, 0) << "pixels of the control over the bar";
    EXPECT_GT(ink, 40) << "the bar shows";
    EXPECT_EQ(shown, 60 * 40) << "the control shows whole";
  }
}

}  // namespace
}  // namespace orvane::test
