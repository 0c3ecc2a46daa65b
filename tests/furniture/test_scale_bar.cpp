// The scale bar: its rounding, its legends and widths against the scale control of the npm
// package leaflet (tests/data/furniture/scale_reference.csv), its settings, its pictures in the
// three measure systems, the compass and radius rings, and trackers that follow shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "furniture/ulwNativeScaleMap_picture.h"
#include "furniture_fixture.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwRecordingCanvas.h"

namespace orvane::test {
namespace {

// ---- Rounding -----------------------------------------------------------------------------------

TEST(ScaleRounding, RoundNumericBringsTheLeadingDigitToOneTwoThreeFiveOrTen) {
  const std::pair<double, int32_t> cases[] = {{1, 1},     {2, 2},     {4, 3},   {7, 5},     {9.6, 10},
                                              {149, 100}, {250, 200}, {960, 1000}, {440, 300}, {0.3, 1},
                                              {35, 30},   {2.5, 2}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(RoundNumeric(x), expected) << x;
}

TEST(ScaleRounding, TheBarLengthIsTheLargestRoundNumberNotAboveTheGround) {
  const std::pair<double, double> cases[] = {{960, 500},   {149, 100},   {250, 200},  {2.6, 2},   {4.6, 3},
                                             {9.99, 5},    {10, 10},     {1000, 1000}, {999.9, 500}, {0.3, 0.3},
                                             {0.26, 0.2},  {0.047, 0.03}, {0, 0},      {-3, 0}};
  for (const auto& [x, expected] : cases) EXPECT_DOUBLE_EQ(RoundScaleLength(x), expected) << x;
}

TEST(ScaleRounding, LegendsAndWidthsOfEachSystem) {
  struct Case {
    TMesureSystem system;
    double meters;
    int32_t zoom;
    const char* legend;
    int32_t width;
  };
  const Case cases[] = {
      {msMetric, 1234, 10, "1 km", 65},
      {msMetric, 730, 10, "500 m", 55},
      {msMetric, 960, 10, "500 m", 42},  // rounding up to 1 km would draw 83 pixels
      {msMetric, 0.4, 22, "0.3 m", 60},
      // Feet up to 5280, miles only above.
      {msImperial, 5280 / 3.2808399, 10, "5000 ft", 76},
      {msImperial, 5290 / 3.2808399, 10, "1 mi", 80},
      // Nautical: tenths of a mile, one decimal, two from zoom 18 on; a whole number from 1 nm.
      {msNautical, 1000, 10, "0.5 nm", 74},
      {msNautical, 5000, 10, "2 nm", 59},
      {msNautical, 47.8, 18, "0.02 nm", 62},
      {msNautical, 140, 17, "0.05 nm", 53},
      {msNautical, 9.6, 20, "0.005 nm", 77},
  };
  for (const Case& c : cases) {
    const TScaleLength s = ComputeScaleLength(c.system, c.meters, 80, c.zoom);
    EXPECT_EQ(s.Legend, c.legend) << c.meters;
    EXPECT_EQ(s.Width, c.width) << c.meters;
  }
  EXPECT_TRUE(ComputeScaleLength(msMetric, 0, 80, 10).Legend.empty());
  EXPECT_TRUE(ComputeScaleLength(msMetric, std::nan(""), 80, 10).Legend.empty());
}

// ---- Against the reference ------------------------------------------------------------------

class ScaleBarTest : public FurnitureTest {
protected:
  TestMap* ScaleMap(int32_t W = 480, int32_t H = 360) {
    TestMap* map = NewBlankMap(W, H);
    map->setMinZoom(0);
    map->setMaxZoom(22);
    map->ScaleBar()->setVisible(true);
    return map;
  }
  static void Place(TestMap& map, double Lat, uint8_t Zoom) {
    map.setCenter(Lat, 5);
    map.SetZoom(Zoom);
    map.ScaleBar()->Drawer()->doCalcScale();
  }
};

TEST_F(ScaleBarTest, LegendsAndWidthsMatchTheReferenceWithTileSizeAndScaleFactor) {
  TestMap* map = ScaleMap();
  const auto rows = ReadTable("furniture/scale_reference.csv");
  ASSERT_GE(rows.size(), 400u);
  for (const auto& r : rows) {
    const double lat = std::stod(r[0]);
    const auto zoom = static_cast<uint8_t>(std::stoi(r[1]));
    const int32_t tile = std::stoi(r[2]);
    const float scale = std::stof(r[3]);
    if (map->TileSize() != tile) map->setTileSize(tile);
    if (map->ScaleFactor() != scale) map->setScaleFactor(scale);
    Place(*map, lat, zoom);
    SCOPED_TRACE(r[0] + " z" + r[1] + " tile " + r[2] + " x" + r[3]);
    ASSERT_EQ(map->ScaleBar()->MaxWidth(), std::stoi(r[4]));
    EXPECT_EQ(map->ScaleBar()->GetLegends(msMetric), r[6]);
    EXPECT_EQ(map->ScaleBar()->GetWidths(msMetric), std::stoi(r[7]));
    EXPECT_EQ(map->ScaleBar()->GetLegends(msImperial), r[8]);
    EXPECT_EQ(map->ScaleBar()->GetWidths(msImperial), std::stoi(r[9]));
  }
}

TEST_F(ScaleBarTest, NoBarIsLongerThanItsMaximumWidthAndEachNamesTheGroundItCovers) {
  TestMap* map = ScaleMap();
  for (const double lat : {0.0, 45.0, 80.0})
    for (uint8_t zoom = 2; zoom <= 22; ++zoom) {
      Place(*map, lat, zoom);
      const double metersPerPixel = map->WorldInfo()->Res() * std::cos(lat * M_PI / 180);
      for (const TMesureSystem s : {msMetric, msImperial, msNautical}) {
        map->ScaleBar()->setMeasureSystem(s);
        SCOPED_TRACE(std::to_string(lat) + " z" + std::to_string(zoom) + " " + map->ScaleBar()->ScaleLegend());
        EXPECT_LE(map->ScaleBar()->ScaleWidth(), map->ScaleBar()->MaxWidth());
        EXPECT_GE(map->ScaleBar()->ScaleWidth(), map->ScaleBar()->MaxWidth() / 3);
        // The legend's length in metres, read back from the text.
        const std::string legend = map->ScaleBar()->ScaleLegend();
        const double v = std::stod(legend);
        const std::string unit = legend.substr(legend.find(' ') + 1);
        const double meters = unit == "m"    ? v
                              : unit == "km" ? v * 1000
                              : unit == "ft" ? v / kFeetPerMeter
                              : unit == "mi" ? v * kFeetPerMile / kFeetPerMeter
                                             : v * 10 / kNauticalTenthsPerMeter;
        EXPECT_NEAR(map->ScaleBar()->ScaleWidth() * metersPerPixel, meters, metersPerPixel * 0.51);
      }
      map->ScaleBar()->setMeasureSystem(msMetric);
    }
}

TEST_F(ScaleBarTest, TheScaleFollowsTheMapsZoomAndReportsItsChanges) {
  TestMap* map = ScaleMap();
  Place(*map, 45, 10);
  int changes = 0;
  map->ScaleBar()->Drawer()->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, map->ScaleBar()->Drawer());
    ++changes;
  };
  const std::string before = map->ScaleBar()->ScaleLegend();
  map->SetZoom(12);
  Tick(17);
  Tick(17);
  EXPECT_NE(map->ScaleBar()->ScaleLegend(), before) << "recomputed on the map's zoom message";
  EXPECT_EQ(changes, 1);
  map->ScaleBar()->Drawer()->doCalcScale();
  EXPECT_EQ(changes, 1) << "no change, no report";
}

// The wheel zooms with the zoom effect (an animation): once it ends, the bar shows the scale of
// the new zoom, as a fresh computation gives it.
TEST_F(ScaleBarTest, TheScaleFollowsAnAnimatedWheelZoom) {
  TestMap* map = ScaleMap(640, 480);
  map->setZoomEffect(true);
  Place(*map, 45, 4);
  PaintNow(*map);
  for (const int32_t delta : {120, 120, -120}) {
    SCOPED_TRACE(delta);
    const uint8_t zoom = map->Zoom();
    const std::string before = map->ScaleBar()->ScaleLegend();
    Tick(30);
    host->InjectMouseMove(320, 240);
    host->InjectMouseWheel(320, 240, delta);
    for (int i = 0; i < 100 && map->MapAnimation() == maZoom; ++i) Tick(17);
    Tick(17);
    ASSERT_EQ(map->Zoom(), delta > 0 ? zoom + 1 : zoom - 1);
    const std::string shown = map->ScaleBar()->ScaleLegend();
    const int32_t width = map->ScaleBar()->ScaleWidth();
    map->ScaleBar()->Drawer()->doCalcScale();
    EXPECT_EQ(shown, map->ScaleBar()->ScaleLegend());
    EXPECT_EQ(width, map->ScaleBar()->ScaleWidth());
    EXPECT_NE(shown, before);
  }
}

TEST(ScaleBarSettings, OutOfRangeValuesAreBroughtIntoRange) {
  TLWNativeScaleMap d;
  d.setDivision(3);
  d.setFontSize(5);
  d.setBarSize(0);
  d.setOpacity(250);
  EXPECT_EQ(d.Division(), 2);
  EXPECT_EQ(d.FontSize(), 6);
  EXPECT_EQ(d.BarSize(), 1);
  EXPECT_EQ(d.Opacity(), 100);
  d.setMaxWidth(120);
  EXPECT_EQ(d.MaxWidth(), 120) << "unscaled without a map";
  d.doCalcScale();
  EXPECT_EQ(d.ScaleWidth(), 0) << "nothing computed without a map";
}

// ---- Trackers ---------------------------------------------------------------------------------

TEST_F(ScaleBarTest, TrackersAreFoundRemovedAndIgnoredOutOfRange) {
  TestMap* map = ScaleMap();
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setCompass(true);
  TLWShapePOI* a = map->AddPOI(45.1, 5);
  TLWShapePOI* b = map->AddPOI(44.9, 5);
  EXPECT_EQ(bar.AddTracker(0xFFFF0000, 30.0), 0);
  EXPECT_EQ(bar.AddTracker(0xFF00FF00, a), 1);
  EXPECT_EQ(bar.AddTracker(0xFF0000FF, b), 2);
  EXPECT_EQ(bar.FindTracker(b), 2);
  EXPECT_EQ(bar.FindTracker(nullptr), 0);
  bar.RemoveTracker(7);
  bar.RemoveTracker(-1);
  EXPECT_EQ(bar.TrackerCount(), 3);
  EXPECT_EQ(bar.getCompassTracker(3), nullptr);
  EXPECT_EQ(bar.getCompassTracker(0)->Angle, 30);
  // A freed shape takes its tracker with it.
  map->Remove(a);
  EXPECT_EQ(bar.TrackerCount(), 2);
  EXPECT_EQ(bar.FindTracker(b), 1);
  // Turning the compass off clears them.
  bar.setCompass(false);
  EXPECT_EQ(bar.TrackerCount(), 0);
}

// ---- Pictures -----------------------------------------------------------------------------------

bool IsDark(TAlphaColor c) { return Red(c) < 60 && Green(c) < 60 && Blue(c) < 60; }

TEST_F(ScaleBarTest, TheBarInEachSystemAtThreeLatitudesIsAsWideAsItsReference) {
  const auto rows = ReadTable("furniture/scale_reference.csv");
  TestMap* map = ScaleMap();
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setShadow(false);
  for (const double lat : {0.0, 45.0, 60.0})
    for (const TMesureSystem s : {msMetric, msImperial, msNautical}) {
      Place(*map, lat, 13);
      bar.setMeasureSystem(s);
      PaintNow(*map);
      SCOPED_TRACE(std::to_string(lat) + " " + bar.ScaleLegend());
      // The reference's width (metric and imperial) is the bar's.
      for (const auto& r : rows)
        if (std::stod(r[0]) == lat && r[1] == "13" && r[2] == std::to_string(map->TileSize()) && r[3] == "1" &&
            s != msNautical) {
          EXPECT_EQ(bar.ScaleLegend(), s == msMetric ? r[6] : r[8]);
          EXPECT_EQ(bar.ScaleWidth(), std::stoi(s == msMetric ? r[7] : r[9]));
        }
      // The bar's line: dark from the margin over its width, at the line's row.
      const Ink ink = HostInk(IsDark);
      ASSERT_GT(ink.Count, 0);
      const int32_t lineY = bar.Drawer()->Top() + bar.Drawer()->Height() - bar.YMargin();
      int32_t left = -1, right = -1;
      for (int32_t x = 0; x < 480; ++x)
        if (IsDark(Pixel(x, lineY)) || IsDark(Pixel(x, lineY - 1)) || IsDark(Pixel(x, lineY + 1))) {
          if (left < 0) left = x;
          right = x;
        }
      EXPECT_NEAR(left, bar.XMargin() - 1, 1);
      EXPECT_NEAR(right - left, bar.ScaleWidth() + 1, 2);
      // The legend stands above the line.
      const Ink text = HostInk(IsDark);
      EXPECT_LT(text.Top, lineY - 8);
    }
}

TEST_F(ScaleBarTest, TheBarSitsInItsCornerOrInTheMiddle) {
  TestMap* map = ScaleMap();
  Place(*map, 45, 12);
  TLWScaleBar& bar = *map->ScaleBar();
  TLWNativeScaleMap& d = *bar.Drawer();
  struct Case {
    TAnchorPosition at;
    bool right, bottom, centre;
  };
  for (const Case c : {Case{apTopLeft, false, false, false}, Case{apTopRight, true, false, false},
                       Case{apBottomLeft, false, true, false}, Case{apBottomRight, true, true, false},
                       Case{apCenter, false, false, true}}) {
    bar.setAnchorPosition(c.at);
    PaintNow(*map);
    SCOPED_TRACE(std::to_string(c.at));
    if (c.centre) {
      EXPECT_EQ(d.Left(), (480 - bar.ScaleWidth()) / 2);
      EXPECT_NEAR(d.Top() + d.Height() / 2, 180, d.Height());
      continue;
    }
    EXPECT_EQ(d.Left(), c.right ? 480 - bar.ScaleWidth() - bar.XMargin() : bar.XMargin());
    if (c.bottom)
      EXPECT_GT(d.Top(), 300);
    else
      EXPECT_LT(d.Top(), 30);
    const Ink ink = HostInk(IsDark);
    EXPECT_EQ(ink.Left < 240, !c.right);
    EXPECT_EQ(ink.Top > 180, c.bottom);
  }
}

TEST(ScaleCompass, SeventyTwoTicksEightLettersAndAnArrowPerTracker) {
  TLWNativeScaleMap d;
  d.AddTracker(0xFF0000FF, 90, nullptr);
  TRecordingCanvas canvas(400, 400);
  d.DrawCompass(canvas, 200, 200, 150, 0);
  const auto paths = canvas.RecordsOf(TCanvasRecordKind::DrawPath);
  ASSERT_EQ(paths.size(), 2u) << "the ticks and the arrow's outline";
  // 72 ticks, a move and a line each, counter-clockwise from the screen's right: the first (0
  // degrees, east) is short, the next (5 degrees) long; the 19th (90 degrees) points north. The
  // ticks along the axes lie on the centres of the pixels beside the centre's row and column.
  const auto& ticks = paths[0]->Path.Points();
  ASSERT_EQ(ticks.size(), 144u);
  const auto length = [&](size_t k) {
    return std::hypot(ticks[2 * k + 1].Point.X - ticks[2 * k].Point.X, ticks[2 * k + 1].Point.Y - ticks[2 * k].Point.Y);
  };
  EXPECT_NEAR(length(0), 5, 0.01);
  EXPECT_NEAR(length(1), 10, 0.01);
  EXPECT_NEAR(ticks[1].Point.X, 350, 0.01);
  EXPECT_NEAR(ticks[1].Point.Y, 200.5, 0.01);
  EXPECT_NEAR(ticks[2 * 18 + 1].Point.X, 200.5, 0.01);
  EXPECT_NEAR(ticks[2 * 18 + 1].Point.Y, 50, 0.01);
  std::vector<std::string> letters;
  for (const auto* r : canvas.RecordsOf(TCanvasRecordKind::FillText)) letters.push_back(r->Text);
  EXPECT_EQ(letters, (std::vector<std::string>{"N", "N", "NE", "NE", "E", "E", "SE", "SE", "S", "S", "SW", "SW", "O", "O",
                                               "NW", "NW"}));
  // The tracker at 90 degrees (east) points right: its tip 10 pixels past the ring.
  const auto fills = canvas.RecordsOf(TCanvasRecordKind::FillPath);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.back()->Fill.Color, 0xFF0000FFu);
  EXPECT_NEAR(fills.back()->Path.GetBounds().Right, 360, 0.01);
}

TEST_F(ScaleBarTest, RingsAreOneScaleLengthApartAndTheThirdIsLabelledWithThree) {
  TestMap* map = ScaleMap(480, 480);
  Place(*map, 45, 12);
  TLWNativeScaleMap& d = *map->ScaleBar()->Drawer();
  map->ScaleBar()->setRadiusScale(true);
  const auto labels = [&] {
    TRecordingCanvas canvas(480, 480);
    d.DrawRadiusToCanvas(canvas);
    std::vector<std::string> texts;
    for (const auto* r : canvas.RecordsOf(TCanvasRecordKind::FillText)) texts.push_back(r->Text);
    return texts;
  };
  const double n = d.ScaleMeter();
  const std::vector<std::string> texts = labels();
  ASSERT_GE(texts.size(), 12u);
  // Each label four times: shadow and text, above and below.
  EXPECT_EQ(texts[0], ScaleLegendOf(msMetric, n, false, 12));
  EXPECT_EQ(texts[4], ScaleLegendOf(msMetric, 2 * n, false, 12));
  EXPECT_EQ(texts[8], ScaleLegendOf(msMetric, 3 * n, false, 12));
  // With the compass on, the second ring carries the compass instead of its label.
  map->ScaleBar()->setCompass(true);
  const std::vector<std::string> withCompass = labels();
  EXPECT_EQ(withCompass[4], "N");
  // Turning the compass off keeps the rings.
  map->ScaleBar()->setCompass(false);
  EXPECT_EQ(labels(), texts);
}

TEST(ScaleRings, AStepBelowOnePixelDrawsNoRings) {
  // Before any scale was computed the step is 0: the loop would never end.
  TLWNativeScaleMap d;
  d.setRadiusScale(true);
  TRecordingCanvas canvas(400, 400);
  d.DrawRadiusToCanvas(canvas);
  EXPECT_TRUE(canvas.RecordsOf(TCanvasRecordKind::FillText).empty());
  EXPECT_EQ(canvas.RecordsOf(TCanvasRecordKind::DrawPath).size(), 4u) << "the centre cross only";
  for (const auto* r : canvas.RecordsOf(TCanvasRecordKind::DrawPath)) EXPECT_LE(r->Path.Points().size(), 2u);
}

TEST_F(ScaleBarTest, TheCompassAndRingsShowOnTheMap) {
  TestMap* map = ScaleMap(480, 480);
  Place(*map, 45, 12);
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setColor(0xFF0000C0);
  bar.setCompass(true);
  PaintNow(*map);
  const auto isRing = [](TAlphaColor c) { return Blue(c) > 150 && Red(c) < 120; };
  // The compass circle: radius min(cx, cy) - 20 around the centre.
  const int32_t r = 240 - 20;
  EXPECT_TRUE(isRing(Pixel(240 + r, 240)) || isRing(Pixel(240 + r - 1, 240)));
  EXPECT_TRUE(isRing(Pixel(240, 240 - r)) || isRing(Pixel(240, 240 - r + 1)));
  bar.setCompass(false);
  bar.setRadiusScale(true);
  PaintNow(*map);
  const int32_t step = static_cast<int32_t>(std::lround(bar.MaxWidth() * bar.Drawer()->ScaleMeter() /
                                                        (map->WorldInfo()->Res() * std::cos(M_PI / 4) * bar.MaxWidth())));
  for (int32_t i = 1; i * step < 240; ++i)
    EXPECT_TRUE(isRing(Pixel(240 + i * step, 240)) || isRing(Pixel(240 + i * step - 1, 240)) ||
                isRing(Pixel(240 + i * step + 1, 240)))
        << "ring " << i;
}

// ---- Kept pictures -------------------------------------------------------------------------------

// A W x H bitmap in stripes of map colours, with the overlay painted on it (when Bar is given)
// through a canvas shrunk by Shrink, as the host paints a map drawn at a scale factor.
TBitmap PaintedOverlay(TLWScaleBar* Bar, int32_t W, int32_t H, double Shrink) {
  TBitmap b(W, H);
  TCairoCanvas c(b);
  const TAlphaColor stripes[] = {0xFFAAD3DF, 0xFFF2EFE9, 0xFFD9E8C4, 0xFF404040};
  for (int32_t x = 0; x < W; x += 24) {
    c.Fill.Color = stripes[(x / 24) % 4];
    c.FillRect(TRectF{static_cast<float>(x), 0, static_cast<float>(x + 24), static_cast<float>(H)}, 1);
  }
  c.SetMatrix(TMatrix::CreateScaling(Shrink, Shrink));
  if (Bar != nullptr) Bar->PaintOverlay(c);
  c.EndScene();
  return b;
}

// A picture is drawn directly at the first paint of a new key and kept from the second in a row,
// so that one changing at every paint is never kept; kept pixels stay inside the canvas's clip; a
// canvas that cannot take them (no image surface, a clip between pixels) is always drawn on.
TEST(SpanPicture, KeptFromTheSecondPaintInARowOfTheSameKey) {
  TBitmap target(64, 64);
  TCairoCanvas whole(target), clipped(target), between(target);
  clipped.IntersectClipRect(TRectF{0, 0, 32, 64});
  between.IntersectClipRect(TRectF{0, 0, 32.5f, 64});
  TRecordingCanvas recording(64, 64);
  struct Case {
    TCairoCanvas* cairo;  // the canvas on the target, or nullptr for the recording canvas
    const char* keys;     // one paint per letter
    const char* drawn;    // 'y' where Draw runs
  };
  const Case cases[] = {
      {&whole, "aaaabccca", "yynnyyyny"},
      {&clipped, "aaa", "yyn"},
      {&between, "aaa", "yyy"},
      {nullptr, "aaa", "yyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TCanvas& canvas = c.cairo != nullptr ? static_cast<TCanvas&>(*c.cairo) : recording;
    TSpanPicture picture;
    int32_t draws = 0;
    for (size_t k = 0; c.keys[k] != 0; ++k) {
      target.Clear(0xFFFFFFFF);
      const auto draw = [&](TCanvas& C) {
        ++draws;
        C.Fill.Color = 0xFF0000C0;
        C.FillEllipse(TRectF{8, 8, 56, 56}, 1);
      };
      const int32_t before = draws;
      EXPECT_EQ(picture.Paint(canvas, std::string(1, c.keys[k]), TRectF{0, 0, 64, 64}, draw), c.drawn[k] == 'y')
          << "paint " << k;
      EXPECT_EQ(draws - before, c.drawn[k] == 'y' ? 1 : 0) << "paint " << k;
      if (c.cairo == nullptr) continue;
      // The disc on the target, blended or drawn, within the clip.
      c.cairo->EndScene();
      EXPECT_EQ(target.GetPixel(20, 32), 0xFF0000C0u) << "paint " << k;
      EXPECT_EQ(target.GetPixel(44, 32), c.cairo == &whole ? 0xFF0000C0u : 0xFFFFFFFFu) << "paint " << k;
      EXPECT_EQ(target.GetPixel(2, 2), 0xFFFFFFFFu) << "paint " << k;
    }
  }
}

// A kept picture blends its pixels (four at a time where its runs allow, then one by one) as
// Cairo's OVER does: a picture of every alpha, with transparent gaps short and long, kept and
// blended over pixels opaque and not, gives the very pixels Cairo's painting of it gives, also
// where the target's right edge or a clip cuts its runs.
TEST(SpanPicture, BlendsAsCairoPaintsOver) {
  constexpr int32_t W = 203, H = 6;
  uint32_t seed = 12345;
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const auto premultiplied = [](uint32_t a, uint32_t c) {
    return a << 24 | ((c >> 16 & 0xFF) * a / 255) << 16 | ((c >> 8 & 0xFF) * a / 255) << 8 | (c & 0xFF) * a / 255;
  };
  const auto fill = [](TBitmap& B, const std::vector<uint32_t>& Pixels) {
    cairo_surface_flush(B.Surface());
    uint8_t* data = cairo_image_surface_get_data(B.Surface());
    for (int32_t y = 0; y < B.Height(); ++y)
      std::copy_n(Pixels.data() + y * B.Width(), B.Width(),
                  reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(B.Surface())));
    cairo_surface_mark_dirty(B.Surface());
  };
  // The picture: runs of every length and alpha between gaps of every length.
  std::vector<uint32_t> picture(W * H, 0), under(W * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W;) {
      const int32_t run = 1 + static_cast<int32_t>(next() % 9), gap = static_cast<int32_t>(next() % 7);
      for (int32_t i = 0; i < run && x < W; ++i, ++x) picture[y * W + x] = premultiplied(1 + next() % 255, next());
      x += gap;
    }
  for (int32_t i = 0; i < W * H; ++i) under[i] = premultiplied(i % 3 == 0 ? 255 : next() & 0xFF, next());
  TBitmap source(W, H);
  fill(source, picture);
  for (const float right : {static_cast<float>(W), 101.0f}) {
    SCOPED_TRACE(right);
    TBitmap expected(W, H), target(W, H);
    fill(expected, under);
    {
      cairo_t* cr = cairo_create(expected.Surface());
      cairo_rectangle(cr, 0, 0, right, H);
      cairo_clip(cr);
      cairo_set_source_surface(cr, source.Surface(), 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    TSpanPicture kept;
    for (const int paint : {1, 2, 3}) {
      fill(target, under);
      TCairoCanvas canvas(target);
      canvas.IntersectClipRect(TRectF{0, 0, right, H});
      kept.Paint(canvas, "picture", TRectF{0, 0, W, H}, [&](TCanvas& C) {
        C.DrawBitmap(source, TRectF{0, 0, W, H}, TRectF{0, 0, W, H}, 1, true);
      });
      canvas.EndScene();
      EXPECT_EQ(LargestDifference(target, expected), 0) << "paint " << paint;
    }
    EXPECT_GT(kept.PixelCount(), 0u);
  }
}

// The map blends its kept pictures onto the host's surface as it copies its bitmap there (band
// by band when the copy moves whole pixels and only kept pictures show, else after it): the
// screen is what drawing the furniture anew gives, with the live arrows above the rose, pixel
// for pixel, at a scale factor, turned, and for a map inset in its host (whose pixels around it
// stay as they were).
TEST_F(ScaleBarTest, TheScreenShowsTheKeptPicturesAsDrawingThemAnew) {
  struct Case {
    const char* name;
    float scaleFactor, rotation;
    int32_t inset;  // of the map in its host, on each side
    bool arrow;     // a live arrow drawn above the rose
  };
  const Case cases[] = {{"pixels for pixels", 1, 0, 0, true},
                        {"pixels for pixels, pictures only", 1, 0, 0, false},
                        {"inset in its host", 1, 0, 24, true},
                        {"inset in its host, pictures only", 1, 0, 24, false},
                        {"scale factor 2", 2, 0, 0, true},
                        {"turned", 1, 30, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap* map = ScaleMap(640, 480);
    if (c.inset != 0) map->SetBounds(c.inset, c.inset, 640 - 2.0f * c.inset, 480 - 2.0f * c.inset);
    if (c.scaleFactor != 1) map->setScaleFactor(c.scaleFactor);
    Place(*map, 45, 12);
    map->setRotationAngle(c.rotation);
    TLWScaleBar& bar = *map->ScaleBar();
    bar.setRadiusScale(true);
    bar.setCompass(true);
    if (c.arrow) bar.AddTracker(0xFF00C000, 0.0);
    // Stripes on the map's right half, so that a copy that shifted its pixels shows.
    map->OnMapPaint = [](TObject*, TLWCanvas* Canvas) {
      TCanvas& C = *Canvas->Canvas();
      C.Fill.Kind = TBrushKind::Solid;
      C.Fill.Color = 0xFF406080;
      for (float x = 320; x < 640; x += 10) C.FillRect(TRectF{x, 0, x + 3, 480}, 1);
    };
    const auto screen = [&] {
      TBitmap b(640, 480);
      for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) b.SetPixel(x, y, Pixel(x, y));
      return b;
    };
    bar.Drawer()->setCachePictures(false);
    PaintNow(*map);
    const TBitmap direct = screen();
    bar.Drawer()->setCachePictures(true);
    for (const int paint : {1, 2, 3}) {
      map->Invalidate();
      host->PaintNow();
      EXPECT_LE(LargestDifference(direct, screen()), 2) << "paint " << paint;
    }
    // The map under the furniture, the host around it, and the arrow (north, above the rose)
    // over the map.
    const TBitmap kept = screen();
    if (c.rotation == 0) {
      EXPECT_EQ(kept.GetPixel(c.inset + 6, 200), kBackground);
    }
    if (c.inset != 0) {
      const Ink shown = FindInk(kept, [](TAlphaColor p) { return p != 0; });
      EXPECT_EQ(shown.Left, c.inset);
      EXPECT_EQ(shown.Top, c.inset);
      EXPECT_EQ(shown.Right, 639 - c.inset);
      EXPECT_EQ(shown.Bottom, 479 - c.inset);
    }
    const int32_t arrows = FindInk(kept, [](TAlphaColor p) { return Green(p) > 150 && Red(p) < 100 && Blue(p) < 100; }).Count;
    EXPECT_EQ(arrows > 10, c.arrow);
    EXPECT_EQ(arrows, FindInk(direct, [](TAlphaColor p) { return Green(p) > 150 && Red(p) < 100 && Blue(p) < 100; }).Count);
  }
}

// The bar, the rings and the rose are kept as pictures between paints; what is blended from them
// is what drawing them again would give, in every state they show, and after every change. Where
// two antialiased edges cross (a tick on its circle), the kept picture rounds their blend to 8
// bits once more than the direct drawing: a channel may differ by 2 at most.
TEST_F(ScaleBarTest, KeptPicturesAreTheDirectDrawingPixelForPixel) {
  struct Case {
    const char* name;
    int32_t w, h;
    float rotation;
    bool rings, compass;
    float scaleFactor;
    TAnchorPosition at;
  };
  const Case cases[] = {
      {"rose", 480, 480, 0, false, true, 1, apBottomLeft},
      {"rose turned", 480, 360, 37, false, true, 1, apTopRight},
      {"rings with the rose", 640, 480, 0, true, true, 1, apBottomRight},
      {"rings turned", 640, 480, 200, true, true, 1, apCenter},
      {"rings alone", 360, 480, 0, true, false, 1, apTopLeft},
      {"rose at scale factor 2", 400, 400, 15, false, true, 2, apBottomLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap* map = ScaleMap(c.w, c.h);
    if (c.scaleFactor != 1) map->setScaleFactor(c.scaleFactor);
    Place(*map, 45, 12);
    map->setRotationAngle(c.rotation);
    TLWScaleBar& bar = *map->ScaleBar();
    TLWNativeScaleMap& d = *bar.Drawer();
    bar.setAnchorPosition(c.at);
    bar.setRadiusScale(c.rings);
    bar.setCompass(c.compass);
    bar.AddTracker(0xFFE00000, 60.0);
    const int32_t W = map->WorldInfo()->FTrueWidth, H = map->WorldInfo()->FTrueHeight;
    const double shrink = 1 / c.scaleFactor;
    const int32_t w = static_cast<int32_t>(W * shrink), h = static_cast<int32_t>(H * shrink);
    // Each step changes what the pictures show; the kept ones follow.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"as placed", [] {}},
        {"colours", [&] { bar.setColor(0xFF2040A0), bar.setSecondaryColor(0xFFFFF0C0); }},
        {"turned", [&] { map->setRotationAngle(c.rotation + 90); }},
        {"zoomed", [&] { Place(*map, 45, 10); }},
        {"imperial", [&] { bar.setMeasureSystem(msImperial); }},
        {"font", [&] { bar.setFontSize(16); }},
        {"bar style", [&] { bar.setStyle(sbsBar), bar.setDivision(sbdFour); }},
    };
    for (const auto& [step, change] : steps) {
      SCOPED_TRACE(step);
      change();
      d.setCachePictures(false);
      const TBitmap direct = PaintedOverlay(&bar, w, h, shrink);
      d.setCachePictures(true);
      // Drawn directly at the first paint after the change, kept at the second, blended at the third.
      for (const int paint : {1, 2, 3}) {
        const TBitmap painted = PaintedOverlay(&bar, w, h, shrink);
        EXPECT_LE(LargestDifference(direct, painted), 2) << "paint " << paint;
      }
      ASSERT_GT(LargestDifference(direct, PaintedOverlay(nullptr, w, h, shrink)), 100) << "the overlay shows";
    }
  }
}

TEST_F(ScaleBarTest, ATrackerFollowsItsMovingShapeAndGoesWhenTheShapeIsFreed) {
  TestMap* map = ScaleMap(480, 480);
  Place(*map, 45, 12);
  TLWScaleBar& bar = *map->ScaleBar();
  bar.setCompass(true);
  TLWShapePOI* poi = map->AddPOI(45, 5.05);
  bar.AddTracker(0xFF00C000, poi);
  PaintNow(*map);
  const auto isArrow = [](TAlphaColor c) { return Green(c) > 150 && Red(c) < 100 && Blue(c) < 100; };
  const int32_t r = 240 - 20;
  EXPECT_TRUE(isArrow(Pixel(240 + r + 4, 240))) << "east of the centre: the arrow on the right";
  EXPECT_NEAR(bar.getCompassTracker(0)->Angle, 90, 1);
  // The shape moves north: the arrow is on top once the map has repainted.
  poi->SetPosition(45.05, 5);
  for (int i = 0; i < 20; ++i) Tick(17);
  PaintNow(*map);
  EXPECT_TRUE(isArrow(Pixel(240, 240 - r - 4)));
  EXPECT_FALSE(isArrow(Pixel(240 + r + 4, 240)));
  map->Remove(poi);
  EXPECT_EQ(bar.TrackerCount(), 0);
  PaintNow(*map);
  EXPECT_FALSE(isArrow(Pixel(240, 240 - r - 4)));
}

// A tracked shape that moves asks for one repaint 250 ms later (its arrow follows it on the
// compass); an untracked one does not. Each timeline is set against the same story without the
// tracker, so the shape's own repaints cancel out. A shape freed in the same turn as its move
// drops the queued move; one freed later takes its tracker, and the repaint of its removal makes
// the armed one needless: either way nothing reads the freed shape afterwards.
TEST_F(ScaleBarTest, ATrackedShapeThatMovesRepaintsTheMap250MsLater) {
  constexpr int64_t kNever = -1;
  // Renders counted every 10 ms for 400 ms after the move; the shape freed FreeAt ms after it.
  const auto timeline = [&](bool Tracked, int64_t FreeAt) {
    TestMap* map = ScaleMap(480, 480);
    Place(*map, 45, 12);
    TLWScaleBar& bar = *map->ScaleBar();
    bar.setCompass(true);
    TLWShapePOI* poi = map->AddPOI(45, 5.05);
    if (Tracked) bar.AddTracker(0xFF00C000, poi);
    PaintNow(*map);
    for (int i = 0; i < 30; ++i) Tick(17);  // settled: no repaint pending
    const uint64_t before = map->RenderCount();
    std::vector<uint64_t> renders;
    poi->SetPosition(45.01, 5.05);
    for (int64_t t = 0; t < 400; t += 10) {
      if (t == FreeAt) {
        map->Remove(poi);
        EXPECT_EQ(bar.TrackerCount(), 0);
        EXPECT_EQ(bar.FindTracker(poi), -1);
      }
      Tick(10);
      renders.push_back(map->RenderCount() - before);
    }
    EXPECT_FALSE(map->RepaintRequests() > 0) << "nothing left to paint";
    return renders;
  };
  struct Case {
    const char* name;
    int64_t freeAt;
    uint64_t extraAfter;  // renders the tracker adds once the delay is over
  };
  const Case cases[] = {
      {"moved", kNever, 1},
      {"freed in the turn of its move", 0, 0},
      {"freed before the delay ends", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint64_t> tracked = timeline(true, c.freeAt), untracked = timeline(false, c.freeAt);
    for (size_t k = 0; k < tracked.size(); ++k) {
      const int64_t t = 10 * static_cast<int64_t>(k + 1);
      // The delay runs from the move's delivery on the next turn (the first 10 ms tick).
      if (t <= 250) {
        EXPECT_EQ(tracked[k], untracked[k]) << "no repaint of its own before 250 ms, at " << t;
      } else if (t >= 300) {
        EXPECT_EQ(tracked[k], untracked[k] + c.extraAfter) << "at " << t;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::test
