// Chart bitmaps in the VCL build: colours with red in the low byte, a key-colour transparency
// (every pixel fully opaque or fully transparent) and opaque segment outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "rendering/ulwGraphics_charts.h"

using namespace orvane;

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

namespace {

constexpr uint32_t VclRed = 0x000000FF, VclBlue = 0x00FF0000, VclGrey = 0x00808080;

TLWAGraphInfo Chart(TLWChartType Kind) {
  TLWAGraphInfo g;
  g.Serie = {{1, VclRed, VclRed, ""}, {3, VclBlue, VclBlue, ""}, {0, VclGrey, VclGrey, ""}};
  g.Total = 4;
  g.Index = {0, 1, 2};
  g.SortAscent = true;
  g.Graph = Kind;
  g.BorderColor = 0;
  g.DonutColor = VclGrey;
  return g;
}

TAlphaColor Probe(const TBitmap& B, int32_t R, double Degrees, double Fraction) {
  const double t = Degrees * std::numbers::pi / 180;
  return B.GetPixel(int32_t(R + Fraction * R * std::sin(t)), int32_t(R - Fraction * R * std::cos(t)));
}

}  // namespace

TEST(VclCharts, PieSlicesHolesAndKeyTransparency) {
  struct Case {
    TLWChartType Kind;
    double Degrees, Fraction;
    TAlphaColor Want;
  } cases[] = {
      {ctPie, 45, 0.6, 0xFFFF0000},        // first quarter: red, from 12 o'clock
      {ctPie, 200, 0.6, 0xFF0000FF},       // the rest: blue
      {ctDonut, 45, 0.8, 0xFFFF0000},
      {ctDonut, 45, 0.2, 0},               // the hole: transparent
      {ctFillDonut, 200, 0.2, 0xFF808080}, // the hole: the donut colour
      {ctFillDonut, 200, 0.8, 0xFF0000FF},
  };
  for (const Case& c : cases) {
    auto bmp = PieGraphToBitmap(50, Chart(c.Kind));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(Probe(*bmp, 50, c.Degrees, c.Fraction), c.Want) << int(c.Kind) << " at " << c.Degrees;
    EXPECT_EQ(bmp->GetPixel(0, 0), 0u);  // outside the circle
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        const uint32_t a = bmp->GetPixel(x, y) >> 24;
        ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
      }
    }
  }
}

TEST(VclCharts, StackedBarOutlinesAreOpaque) {
  auto bar = StackedBarToBitmap(20, 100, Chart(ctVerticalStackedBar));
  // In Index order (SortAscent): red 25 pixels from the bottom, then blue 75 above it.
  EXPECT_EQ(bar->GetPixel(10, 90), 0xFFFF0000u);
  EXPECT_EQ(bar->GetPixel(10, 40), 0xFF0000FFu);
  EXPECT_EQ(bar->GetPixel(0, 50), 0xFF000000u);  // the frame, black
}

TEST(VclCharts, ProfileClassicAndAcceleratedForms) {
  TLWGraph g;
  g.Distances = {0, 1, 2, 3, 4};
  g.Altitudes = {100, 100, 200, 200, 150};
  g.setScreenScale(1);
  g.setWidth(300);
  g.setHeight(150);
  // GetBitmapGraph draws on the accelerated canvas: the chart is translucent over white.
  const TAlphaColor blended = g.GetBitmapGraph()->GetPixel(150, 100);
  EXPECT_EQ(blended >> 16 & 0xFF, 255u);
  EXPECT_NEAR(double(blended >> 8 & 0xFF), 51, 2);
  // The plain canvas gets the classic form: opaque.
  TBitmap bmp(360, 200);
  bmp.Clear(0xFFFFFFFF);
  {
    TCairoCanvas canvas(bmp);
    g.DrawGraph(canvas);
    canvas.EndScene();
  }
  EXPECT_EQ(bmp.GetPixel(150, 100), 0xFFFF0000u);
  g.Altitudes = {5, 5, 5, 5, 5};  // flat: nothing
  TBitmap blank(360, 200);
  blank.Clear(0xFFFFFFFF);
  {
    TCairoCanvas canvas(blank);
    g.DrawGraph(canvas);
    canvas.EndScene();
  }
  EXPECT_EQ(blank.GetPixel(150, 100), 0xFFFFFFFFu);
}
