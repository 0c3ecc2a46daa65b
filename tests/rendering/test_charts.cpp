// Chart bitmaps (pie, donut, stacked bar), their sorts, and the altitude profile.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>

#include "support/lwRecordingCanvas.h"
#include "rendering/ulwGraphics_charts.h"

using namespace orvane;

namespace {

// The top byte is alpha. All four are opaque, so an unpainted pixel, which reads as 0, cannot pass
// for any of them.
constexpr TAlphaColor kChartRed = 0xFFFF0000, kChartGreen = 0xFF00FF00, kChartBlue = 0xFF0000FF, kChartBlack = 0xFF000000;

// Index starts as the identity order and Total as the sum of Values, so the slices fill the whole
// chart unless a test overwrites Total. Colors needs at least as many entries as Values, since
// both are read at the same position.
TLWAGraphInfo Chart(std::vector<double> Values, std::vector<TAlphaColor> Colors, bool SortAscent,
                    TLWChartType Kind = ctPie) {
  TLWAGraphInfo g;
  for (size_t i = 0; i < Values.size(); ++i) {
    g.Serie.push_back({Values[i], Colors[i], Colors[i], ""});
    g.Total += Values[i];
    g.Index.push_back(int32_t(i));
  }
  g.SortAscent = SortAscent;
  g.Graph = Kind;
  g.BorderColor = kChartBlack;
  g.DonutColor = 0xFF808080;
  return g;
}

// The pixel at Fraction x R from the centre, Degrees clockwise from 12 o'clock.
TAlphaColor PieProbe(const TBitmap& B, int32_t R, double Degrees, double Fraction) {
  // Sine drives x and negated cosine drives y because bitmap rows grow downwards. With R 40, 90
  // degrees and Fraction 0.5 the probe lands on (60, 40), right of the centre.
  const double t = Degrees * std::numbers::pi / 180;
  return B.GetPixel(int32_t(R + Fraction * R * std::sin(t)), int32_t(R - Fraction * R * std::cos(t)));
}

}  // namespace

TEST(ChartSorts, BubbleAndQuickSortOrderTheIndexByValue) {
  struct Case {
    std::vector<double> Values;
    std::vector<int32_t> Want;
  } cases[] = {
      {{3, 1, 2}, {1, 2, 0}},
      {{5, 5, 1, 5}, {2, 0, 1, 3}},  // bubble sort keeps equal values in order
      {{1}, {0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TLWAGraphInfo g = Chart(c.Values, std::vector<TAlphaColor>(c.Values.size(), kChartRed), true);
    BubbleSortGraph(g);
    EXPECT_EQ(g.Index, c.Want);
    TLWAGraphInfo q = Chart(c.Values, std::vector<TAlphaColor>(c.Values.size(), kChartRed), true);
    // The upper bound is inclusive, so an empty Index passes -1 and has to be accepted as nothing
    // to sort.
    QuickSortGraph(q, 0, int32_t(q.Index.size()) - 1);
    // Only the order of the values is checked, not the exact Index, so the quick sort is free to
    // arrange equal values in any way.
    for (size_t i = 1; i < q.Index.size(); ++i) {
      EXPECT_LE(q.Serie[size_t(q.Index[i - 1])].Value, q.Serie[size_t(q.Index[i])].Value);
    }
  }
  TLWAGraphInfo g = Chart({4, 3, 2, 1}, {kChartRed, kChartRed, kChartRed, kChartRed}, true);
  // Position 0 lies before the range and keeps its index although it holds the largest value, 4.
  // Positions 1 to 3 hold 3, 2, 1 and are reversed.
  QuickSortGraph(g, 1, 99);  // beyond the array: clamped
  EXPECT_EQ(g.Index, (std::vector<int32_t>{0, 3, 2, 1}));
}

TEST(PieChart, SlicesFollowClockwiseFromTwelveInDrawingOrder) {
  struct Case {
    bool SortAscent;
    double Degrees;
    TAlphaColor Want;
  } cases[] = {
      // values 1, 2, 1 in Index order: red 0..90, green 90..270, blue 270..360
      {true, 45, kChartRed}, {true, 135, kChartGreen}, {true, 225, kChartGreen}, {true, 315, kChartBlue},
      // reverse Index order: blue 0..90, green 90..270, red 270..360
      {false, 45, kChartBlue}, {false, 180, kChartGreen}, {false, 315, kChartRed},
  };
  for (const Case& c : cases) {
    auto bmp = PieGraphToBitmap(50, Chart({1, 2, 1}, {kChartRed, kChartGreen, kChartBlue}, c.SortAscent));
    // The first argument is a radius, so the bitmap is twice that on each side.
    ASSERT_EQ(bmp->Width(), 100);
    ASSERT_EQ(bmp->Height(), 100);
    EXPECT_EQ(PieProbe(*bmp, 50, c.Degrees, 0.6), c.Want) << c.SortAscent << " at " << c.Degrees;
  }
  // Two equal values, reverse order: the last indexed from 12 to 6 on the right.
  auto two = PieGraphToBitmap(40, Chart({1, 1}, {kChartRed, kChartBlue}, false));
  EXPECT_EQ(PieProbe(*two, 40, 90, 0.5), kChartBlue);
  EXPECT_EQ(PieProbe(*two, 40, 270, 0.5), kChartRed);
  EXPECT_EQ(two->GetPixel(0, 0), 0u);  // outside the circle: transparent
}

TEST(PieChart, DonutHoles) {
  struct Case {
    TLWChartType Kind;
    TAlphaColor Hole;
  } cases[] = {{ctDonut, 0}, {ctFillDonut, 0xFF808080}, {ctPie, kChartRed}};
  for (const Case& c : cases) {
    auto bmp = PieGraphToBitmap(60, Chart({1, 1}, {kChartRed, kChartBlue}, true, c.Kind));
    // At 0.2 of the radius the probe is 12 pixels right of the centre: transparent for ctDonut,
    // DonutColor for ctFillDonut, and still the first slice for a plain pie.
    EXPECT_EQ(PieProbe(*bmp, 60, 90, 0.2), c.Hole) << int(c.Kind);     // inside the hole
    EXPECT_EQ(PieProbe(*bmp, 60, 90, 0.8), kChartRed) << int(c.Kind);        // the ring keeps its slices
    EXPECT_EQ(PieProbe(*bmp, 60, 270, 0.8), kChartBlue) << int(c.Kind);
    // A plain pie is left out because its two slices meet at the centre pixel, where either colour
    // could win.
    if (c.Kind != ctPie) {
      EXPECT_EQ(bmp->GetPixel(60, 60), c.Hole) << int(c.Kind);
    }
  }
}

TEST(StackedBar, SegmentLengthsInBothOrientations) {
  // values 10, 30, 60 of 100 in reverse Index order: the last value first (bottom or left)
  const TLWAGraphInfo g = Chart({10, 30, 60}, {kChartRed, kChartGreen, kChartBlue}, false);
  struct Probe {
    int32_t At;
    TAlphaColor Want;
  } probes[] = {{95, kChartBlue}, {42, kChartBlue}, {37, kChartGreen}, {12, kChartGreen}, {8, kChartRed}, {3, kChartRed}};
  auto vertical = StackedBarToBitmap(20, 100, g);
  auto horizontal = StackedBarToBitmap(100, 20, g);
  for (const Probe& p : probes) {
    EXPECT_EQ(vertical->GetPixel(10, p.At), p.Want) << "vertical " << p.At;
    // The horizontal bar grows from the left while the vertical one grows from the bottom, so 99 -
    // At turns a distance from the top into the matching column.
    EXPECT_EQ(horizontal->GetPixel(99 - p.At, 10), p.Want) << "horizontal " << p.At;
  }
  EXPECT_EQ(vertical->GetPixel(0, 50), kChartBlack);  // the 2-pixel frame
  EXPECT_EQ(horizontal->GetPixel(50, 19), kChartBlack);
}

TEST(StackedBar, SmallValuesGetTwoPixelsAndZeroNone) {
  TLWAGraphInfo g = Chart({0.1, 40, 0}, {kChartRed, kChartGreen, kChartBlue}, false);
  // Replaces the sum 40.1, so that one unit is one pixel. The value 0.1 would then get a tenth of
  // a pixel and is raised to two.
  g.Total = 100;
  auto bmp = StackedBarToBitmap(20, 100, g);
  // green 60..100, then red 58..60; blue (0) nothing
  EXPECT_EQ(bmp->GetPixel(10, 70), kChartGreen);
  EXPECT_EQ(bmp->GetPixel(10, 58), kChartRed);
  EXPECT_EQ(bmp->GetPixel(10, 59), kChartRed);
  // The values do not add up to Total, so the bar stays transparent above the last segment.
  EXPECT_EQ(bmp->GetPixel(10, 56), 0u);
}

TEST(Charts, ZeroTotalsDrawNothing) {
  struct Case {
    std::vector<double> Values;
    double Total;
  } cases[] = {{{0, 0}, 0}, {{}, 0}, {{1, 2}, 0}, {{1, 2}, -3}, {{1, 2}, std::nan("")}};
  for (const Case& c : cases) {
    TLWAGraphInfo g = Chart(c.Values, std::vector<TAlphaColor>(c.Values.size(), kChartRed), true);
    // Overrides the sum made by Chart, so positive values also meet a zero, negative or NaN total.
    // NaN fails every ordered comparison, so a check for Total <= 0 alone would let it through.
    g.Total = c.Total;
    for (TLWChartType kind : {ctPie, ctDonut}) {
      g.Graph = kind;
      auto pie = PieGraphToBitmap(20, g);
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(pie->GetPixel(x, y), 0u) << c.Total;
      }
    }
    auto bar = StackedBarToBitmap(10, 50, g);
    EXPECT_EQ(bar->GetPixel(5, 25), 0u) << c.Total;
    EXPECT_EQ(bar->GetPixel(0, 25), kChartBlack) << c.Total;  // only the frame
  }
  // A size of zero gives no bitmap at all, unlike a useless total, which still gives one of the
  // requested size.
  EXPECT_EQ(PieGraphToBitmap(0, Chart({1}, {kChartRed}, true)), nullptr);
  EXPECT_EQ(StackedBarToBitmap(0, 10, Chart({1}, {kChartRed}, true)), nullptr);
}

namespace {

// Scale 1 fixes the margins at whole pixels, and the expected coordinates in the tests below
// depend on that and on the 400 x 200 size. The vectors are taken by value, so the caller's
// samples stay intact.
TLWGraph& Profile(TLWGraph& G, std::vector<double> D, std::vector<double> A) {
  G.Distances = std::move(D);
  G.Altitudes = std::move(A);
  G.setScreenScale(1);
  G.setWidth(400);
  G.setHeight(200);
  return G;
}

}  // namespace

TEST(AltitudeProfile, SetupBuildsThePolygonOfTheSamplesShown) {
  TLWGraph g;
  std::vector<double> d, a;
  for (int i = 0; i < 50; ++i) {
    d.push_back(i * 0.5);
    a.push_back(100 + (i % 7) * 10);
  }
  Profile(g, d, a);
  // Indexes outside the samples are accepted and show the whole profile, 0 to 49.
  g.setBeginIndex(-1);
  g.setEndIndex(1000);
  ASSERT_TRUE(g.setup());
  // margins at scale 1: a = 50, b = 10, c = 60, d = 30 + 16
  EXPECT_EQ(g.getMarginY(), 46);
  // The first sample shown gets no point of its own, hence 49 + 2.
  ASSERT_EQ(g.Points.size(), 51u);  // samples 1 to 49 between the two bottom corners
  EXPECT_EQ(g.Points.front(), (TPointF{50, 164}));
  EXPECT_EQ(g.Points.back(), (TPointF{390, 164}));
  // The plot is 400 - 60 = 340 pixels wide for 24.5 km and 200 - 46 = 154 high for altitudes 100
  // to 160.
  EXPECT_DOUBLE_EQ(g.ScaleX, 340 / 24.5);
  EXPECT_DOUBLE_EQ(g.ScaleY, 154 / 60.0);
  // Polygon points are rounded to whole pixels: 50 + 6.94 becomes 57.
  EXPECT_EQ(g.Points[1].X, float(std::nearbyint(50 + 0.5 * g.ScaleX)));
  EXPECT_DOUBLE_EQ(g.TickSpacingX, 24.5 / 8);
  EXPECT_DOUBLE_EQ(g.TickSpacingY, 60 / 4.0);
  g.setBeginIndex(10);
  g.setEndIndex(20);
  ASSERT_TRUE(g.setup());
  // Samples 10 to 20 are eleven; without the first, ten remain, plus the two corners.
  EXPECT_EQ(g.Points.size(), 12u);
  EXPECT_DOUBLE_EQ(g.MinX, 5);
  EXPECT_DOUBLE_EQ(g.MaxX, 10);
}

TEST(AltitudeProfile, FlatOrEmptyProfilesDrawNothing) {
  // In order: no samples, no altitudes, no distance span, no altitude span, a single sample. Each
  // leaves nothing to divide the plot size by when the scales are made.
  struct Case {
    std::vector<double> D, A;
  } cases[] = {
      {{}, {}}, {{0, 1, 2}, {}}, {{1, 1, 1}, {5, 6, 7}}, {{0, 1, 2}, {5, 5, 5}}, {{0}, {3}},
  };
  for (const Case& c : cases) {
    TLWGraph g;
    Profile(g, c.D, c.A);
    EXPECT_FALSE(g.setup());
    TRecordingCanvas canvas;
    g.DrawGraph(canvas);
    EXPECT_TRUE(canvas.Records().empty());
    // The bitmap still comes back at full size, plot plus margins, filled with white.
    TBitmap* bmp = g.GetBitmapGraph();
    ASSERT_EQ(bmp->Width(), 460);
    ASSERT_EQ(bmp->Height(), 246);
    for (int32_t y = 0; y < bmp->Height(); y += 5) {
      for (int32_t x = 0; x < bmp->Width(); x += 5) ASSERT_EQ(bmp->GetPixel(x, y), 0xFFFFFFFFu);
    }
  }
}

TEST(AltitudeProfile, NearestSampleLookups) {
  TLWGraph g;
  Profile(g, {0, 1, 2, 4}, {10, 20, 30, 40});
  ASSERT_TRUE(g.setup());  // ScaleX = 340 / 4
  // Distances before the first sample give the first one. The last distance itself already counts
  // as out of range, and since index 0 is also a valid answer, only the altitude -777 tells the
  // two apart.
  struct Case {
    double Km;
    int32_t Index;
    double Altitude;
    int32_t X;
  } cases[] = {
      {-1, 0, 10, 50},    {0.4, 0, 10, 50},   {0.5, 1, 20, 135},  // halfway: the later sample
      {1.0, 1, 20, 135},  {2.9, 2, 30, 220},  {3.0, 3, 40, 390},  // halfway again
      {4.0, 0, -777, 0},  {9, 0, -777, 0},    // beyond the last distance
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.GetIndexFromDistance(c.Km), c.Index) << c.Km;
    EXPECT_EQ(g.GetAltitudeFromDistance(c.Km), c.Altitude) << c.Km;
    EXPECT_EQ(g.GetXFromDistance(c.Km), c.X) << c.Km;
  }
  TLWGraph empty;
  EXPECT_EQ(empty.GetAltitudeFromDistance(1), -777);
}

TEST(AltitudeProfile, CursorFollowsTheNearestSample) {
  TLWGraph g;
  Profile(g, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  // Drawing the bitmap also runs the setup, which setMouseXY needs before it can turn a position
  // into a sample.
  TBitmap* bmp = g.GetBitmapGraph();
  EXPECT_EQ(bmp->GetPixel(220, 12), 0xFFFFFFFFu);  // the mouse (0, 0) is left of the plot
  TLWGraph fresh;
  Profile(fresh, g.Distances, g.Altitudes);
  fresh.setMouseXY(220, 77);  // before any setup: only stored
  EXPECT_EQ(fresh.MouseY(), 77);
  EXPECT_EQ(fresh.DistanceX(), 0);
  g.setMouseXY(220, 77);
  EXPECT_TRUE(g.isDrawPointAxis());
  EXPECT_DOUBLE_EQ(g.DistanceX(), 5);  // (220 - 50) / 34
  EXPECT_DOUBLE_EQ(g.AltitudeX(), 50);
  // The stored height is not the 77 passed in: once the graph is set up, MouseY moves onto the
  // curve at the sample found.
  EXPECT_EQ(g.MouseY(), 87);           // 10 + 200 - 46 - 50 x 1.54
  // Drawn again because the cursor has changed since the last bitmap.
  bmp = g.GetBitmapGraph();
  // the axes: x at y0 = 164 from 50 to 390, y at x = 50 from 164 up to 10
  EXPECT_EQ(bmp->GetPixel(300, 164), kChartBlack);
  EXPECT_EQ(bmp->GetPixel(49, 100), kChartBlack);
  EXPECT_EQ(bmp->GetPixel(395, 164), 0xFFFFFFFFu);
  // the cursor: a vertical line at MouseX up to the top, a horizontal one at MouseY
  EXPECT_EQ(bmp->GetPixel(220, 12), kChartBlack);
  EXPECT_EQ(bmp->GetPixel(60, 87), kChartBlack);
  g.setMouseXY(30, 5);  // left of the plot
  EXPECT_FALSE(g.isDrawPointAxis());
  EXPECT_EQ(g.DistanceX(), 0);
  EXPECT_EQ(g.AltitudeX(), 0);
}

TEST(AltitudeProfile, TickLabelsUseAPointWhateverTheLocale) {
  // Copied into a string because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  // The first locale installed wins. German and French write a decimal comma; C.UTF-8 is only a
  // fallback and uses a point anyway.
  for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, loc)) break;
  }
  TLWGraph g;
  Profile(g, {0, 0.5, 2}, {100, 150, 102.5});
  TRecordingCanvas canvas(460, 246);
  g.DrawGraph(canvas);
  // Restored before the checks, so a failure cannot leave the locale changed for other tests.
  std::setlocale(LC_ALL, old.c_str());
  std::vector<std::string> texts;
  for (const TCanvasRecord* r : canvas.RecordsOf(TCanvasRecordKind::FillText)) texts.push_back(r->Text);
  // The order matters too: distance labels, altitude labels, then the captions. Altitudes step by
  // 50 / 4 = 12.5, so 112.5 becomes 112 and 137.5 becomes 138.
  const std::vector<std::string> want = {
      "0.0", "0.3", "0.5", "0.8", "1.0", "1.3", "1.5", "1.8", "2.0",  // k x 0.25, halves up
      "100", "112", "125", "138", "150",                              // rounded half to even
      "Altitude in m", "Distance in KM"};
  EXPECT_EQ(texts, want);
}
