// Text of the drawing surface on Pango with DejaVu Sans: asserted as relations (fits, wraps into
// N lines, aligned to an edge, turned) rather than as pixel widths of one platform.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "canvas_probe.h"
#include "support/lwRecordingCanvas.h"
#include "platform/ui/lwUI_widgets.h"
#include "rendering/ulwGraphics.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr TAlphaColor kTextRed = 0xFFFF0000;
constexpr TAlphaColor kTextBlue = 0xFF0000FF;

struct TextSurface {
  TLWCanvas c{1.0};
  explicit TextSurface(int w = 200, int h = 120, double scale = 1.0) : c(scale) {
    c.setSize(w, h);
    c.Clear(0);
    c.Font().Family = "DejaVu Sans";
    c.setFontSize(14);
    c.setFontColor(kTextRed);
  }
  Ink ink() const { return FindInk(*c.Bitmap()); }
  Ink inkOf(int channelShift) const {
    return FindInk(*c.Bitmap(), [channelShift](TAlphaColor p) {
      return Alpha(p) > 128 && static_cast<int>((p >> channelShift) & 0xFF) > 200;
    });
  }
};

}  // namespace

TEST(LWCanvasText, MeasuresGrowWithTheText) {
  TextSurface s;
  const TSize ab = s.c.TextExtent("ab");
  const TSize abcd = s.c.TextExtent("abcd");
  EXPECT_GT(ab.cx, 5);
  EXPECT_GT(abcd.cx, ab.cx + ab.cx / 2);
  EXPECT_EQ(ab.cy, abcd.cy);
  // One line is somewhat taller than the em; a line feed adds a line.
  EXPECT_GE(ab.cy, 14);
  EXPECT_LE(ab.cy, 20);
  EXPECT_NEAR(s.c.TextExtent("ab\ncd").cy, 2 * ab.cy, 1);
  // A bigger font measures bigger, in proportion.
  s.c.setFontSize(28);
  const TSize big = s.c.TextExtent("abcd");
  EXPECT_NEAR(big.cx, 2 * abcd.cx, 2);
  EXPECT_EQ(s.c.TextWidth("abcd"), big.cx);
  EXPECT_EQ(s.c.TextHeight("abcd"), big.cy);
  // Bold is wider.
  s.c.Font().Style.include(fsBold);
  EXPECT_GT(s.c.TextExtent("abcd").cx, big.cx);
  // Measures do not depend on the device scale.
  TextSurface hi(200, 120, 2.0);
  EXPECT_EQ(hi.c.TextExtent("abcd"), abcd);
  // Invalid UTF-8 is measured with replacement characters, not refused.
  EXPECT_GT(s.c.TextExtent(std::string("a\xFF\xFE" "b\0c", 6)).cx, 0);
}

TEST(LWCanvasText, TextOutFillsInTheFontColourAtTheStrokeOpacity) {
  TextSurface s;
  s.c.TextOut(10, 20, "Hello");
  const Ink ink = s.ink();
  ASSERT_GT(ink.Count, 20);
  const TSize e = s.c.TextExtent("Hello");
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 10 + e.cx + 10);
  EXPECT_GE(ink.Top, 20);
  EXPECT_LE(ink.Bottom, 20 + e.cy);
  EXPECT_EQ(s.inkOf(16).Count, FindInk(*s.c.Bitmap(), [](TAlphaColor p) { return Alpha(p) > 128; }).Count);
  EXPECT_EQ(FindInk(*s.c.Bitmap(), [](TAlphaColor p) { return Alpha(p) > 0 && (p & 0xFFFF) != 0; }).Count, 0);
  // setOpacity(0) suppresses plain text; 50 % halves it.
  TextSurface t;
  t.c.setOpacity(0);
  t.c.TextOut(10, 20, "Hello");
  t.c.DrawText("Hello", {0, 0, 200, 100}, TTextAlign::Leading);
  t.c.TextRect({0, 0, 200, 100}, 0, 0, "Hello");
  EXPECT_EQ(t.ink().Count, 0);
  t.c.setOpacity(50);
  t.c.TextOut(10, 20, "Hello");
  int maxAlpha = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) maxAlpha = std::max(maxAlpha, Alpha(t.c.Bitmap()->GetPixel(x, y)));
  EXPECT_NEAR(maxAlpha, 128, 2);
}

TEST(LWCanvasText, DrawTextWrapsAndAlignsInTheRectangle) {
  TextSurface probe;
  const std::string text = "alpha beta gamma delta";
  const int twoWords = probe.c.TextExtent("alpha beta").cx;
  const int threeWords = probe.c.TextExtent("alpha beta gamma").cx;
  const int lineHeight = probe.c.TextExtent("alpha").cy;
  const int width = (twoWords + threeWords) / 2;  // two words fit, three do not
  // The layout says how many lines: two per line -> 2 lines.
  auto layout = probe.c.Canvas()->CreateTextLayout();
  layout->Font = probe.c.Font();
  layout->Text = text;
  layout->WordWrap = true;
  layout->MaxSize = {static_cast<float>(width), 500};
  EXPECT_EQ(layout->LineCount(), 2);
  layout->MaxSize = {static_cast<float>(twoWords - 2), 500};
  EXPECT_GE(layout->LineCount(), 3);
  layout->WordWrap = false;
  EXPECT_EQ(layout->LineCount(), 1);

  const struct {
    TTextAlign align;
  } aligns[] = {{TTextAlign::Leading}, {TTextAlign::Center}, {TTextAlign::Trailing}};
  for (const auto& a : aligns) {
    SCOPED_TRACE(static_cast<int>(a.align));
    TextSurface s(300, 200);
    const TRectF r{20, 10, 20.0f + width, 190};
    s.c.DrawText(text, r, a.align);
    const Ink ink = s.ink();
    // Fits in the rectangle's width, two lines high, centred vertically.
    EXPECT_GE(ink.Left, 20);
    EXPECT_LE(ink.Right, 20 + width);
    EXPECT_GT(ink.Height(), lineHeight + 2);
    EXPECT_LE(ink.Height(), 2 * lineHeight + 2);
    EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 100, lineHeight / 2.0);
    // The second line ("gamma delta") is wider than the first; its left edge tells the alignment.
    const int mid = (ink.Top + ink.Bottom) / 2;
    Ink top, bottom;
    top.Left = bottom.Left = 10000;
    for (int y = ink.Top; y <= ink.Bottom; ++y) {
      for (int x = 0; x < 300; ++x) {
        if (Alpha(s.c.Bitmap()->GetPixel(x, y)) == 0) continue;
        Ink& l = y < mid ? top : bottom;
        l.Left = std::min(l.Left, x);
        l.Right = std::max(l.Right, x);
      }
    }
    switch (a.align) {
      case TTextAlign::Leading:
        EXPECT_LE(top.Left, 22);
        EXPECT_LE(bottom.Left, 22);
        break;
      case TTextAlign::Trailing:
        EXPECT_GE(top.Right, 20 + width - 3);
        EXPECT_GE(bottom.Right, 20 + width - 3);
        break;
      case TTextAlign::Center:
        EXPECT_NEAR((top.Left + top.Right) / 2.0, 20 + width / 2.0, 2);
        EXPECT_NEAR((bottom.Left + bottom.Right) / 2.0, 20 + width / 2.0, 2);
        break;
    }
  }
  // Font size 0: nothing.
  TextSurface z;
  z.c.setFontSize(0.4f);
  z.c.DrawText(text, {0, 0, 200, 100}, TTextAlign::Leading);
  z.c.DrawStrokeFillText(text, {0, 0, 200, 100}, TTextAlign::Leading);
  EXPECT_EQ(z.ink().Count, 0);
}

TEST(LWCanvasText, TextRectCentresBothWays) {
  TextSurface s;
  s.c.TextRect({50, 40, 150, 80}, 999, 999, "Mid");
  const Ink ink = s.ink();
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 100, 2);
  EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 60, 3);
}

TEST(LWCanvasText, StrokeFillDrawsAHaloAroundTheLetters) {
  // Away from the origin, with letters of many outline points: every glyph must make it into
  // the outlines.
  const TRectF box{200, 10, 390, 70};
  TextSurface s(400, 120);
  s.c.setFontSize(28);
  s.c.setFontColor(kTextBlue);  // fill
  s.c.Pen().Color = kTextRed;   // halo
  s.c.PenWidth(6);
  s.c.DrawStrokeFillText("Halo Road", box, TTextAlign::Center);
  const Ink fill = s.inkOf(0);
  const Ink halo = s.inkOf(16);
  ASSERT_GT(fill.Count, 50);
  ASSERT_GT(halo.Count, 50);
  // The halo surrounds the filled letters by about half the pen width.
  EXPECT_NEAR(fill.Left - halo.Left, 3, 1);
  EXPECT_NEAR(halo.Right - fill.Right, 3, 1);
  EXPECT_NEAR(fill.Top - halo.Top, 3, 1);
  // Laid out like the filled text: same size as plain text (not stretched to the rectangle),
  // centred in it.
  TextSurface plain(400, 120);
  plain.c.setFontSize(28);
  plain.c.DrawText("Halo Road", box, TTextAlign::Center);
  const Ink p = plain.ink();
  EXPECT_NEAR(fill.Width(), p.Width(), 2);
  EXPECT_NEAR(fill.Height(), p.Height(), 2);
  EXPECT_NEAR(fill.Left, p.Left, 2);
  EXPECT_NEAR(fill.Top, p.Top, 2);
  // At the stroke opacity.
  TextSurface none;
  none.c.setOpacity(0);
  none.c.DrawStrokeFillText("HI", {0, 0, 200, 120}, TTextAlign::Center);
  EXPECT_EQ(none.ink().Count, 0);
}

TEST(LWCanvasText, TurnedTextCentresOnTheRotationCentre) {
  TextSurface s(200, 200, 2.0);  // with a device scale
  s.c.setCenterRotation({50, 60});
  s.c.setAngle(90);
  s.c.TextOut(0, 0, "Turned text");  // X and Y are not used
  const Ink ink = s.ink();
  ASSERT_GT(ink.Count, 20);
  // Turned a quarter: taller than wide, centred on (50, 60) logical = (100, 120) device.
  EXPECT_GT(ink.Height(), 2 * ink.Width());
  EXPECT_NEAR((ink.Left + ink.Right) / 2.0, 100, 6);
  EXPECT_NEAR((ink.Top + ink.Bottom) / 2.0, 120, 6);
  // The canvas transform is left as it was.
  EXPECT_EQ(s.c.Canvas()->Matrix(), TMatrix::Identity());
  // Turned by minus the angle: the first letter ends up at the bottom.
  TextSurface one(200, 200);
  one.c.setCenterRotation({100, 100});
  one.c.setAngle(90);
  one.c.DrawText("I____", {0, 0, 10, 10}, TTextAlign::Center);
  const Ink i = FindInk(*one.c.Bitmap());
  int bottomRows = 0;  // the "I" is the only mark reaching beyond the underscores' column
  for (int y = (i.Top + i.Bottom) / 2; y <= i.Bottom; ++y)
    for (int x = i.Left; x <= i.Right; ++x) bottomRows += Alpha(one.c.Bitmap()->GetPixel(x, y)) > 0;
  int topRows = 0;
  for (int y = i.Top; y < (i.Top + i.Bottom) / 2; ++y)
    for (int x = i.Left; x <= i.Right; ++x) topRows += Alpha(one.c.Bitmap()->GetPixel(x, y)) > 0;
  EXPECT_GT(bottomRows, topRows);
}

TEST(LWCanvasText, DrawRotatedTextPlacesTheBoxByItsAlignments) {
  TRecordingCanvas rec(400, 400);
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setFontSize(10);  // fixed metrics: 5 pixels a character, 12 a line
  c.DrawRotatedText(rec, {100, 50}, M_PI / 2, "abcd", TTextAlign::Trailing, TTextAlign::Leading);
  ASSERT_EQ(rec.Records().size(), 1u);
  const TCanvasRecord& r = rec.Records()[0];
  EXPECT_EQ(r.Kind, TCanvasRecordKind::FillText);
  EXPECT_EQ(r.Rect, (TRectF{-20, 0, 0, 12}));  // left -w, top 0
  EXPECT_EQ(r.Opacity, 1.0f);                  // fully opaque
  const TPointF origin = r.Matrix.Transform(TPointF{0, 0});
  EXPECT_NEAR(origin.X, 100, 1e-4);
  EXPECT_NEAR(origin.Y, 50, 1e-4);
  EXPECT_EQ(rec.Matrix(), TMatrix::Identity());  // restored
}

TEST(LWCanvasText, RightToLeftLayoutsAlignToTheRight) {
  TBitmap b(200, 40);
  TCairoCanvas canvas(b);
  canvas.Font.Family = "DejaVu Sans";
  canvas.Font.Size = 14;
  canvas.Fill.Color = kTextRed;
  canvas.FillText({0, 0, 200, 40}, "abc", false, 1, true, TTextAlign::Leading, TTextAlign::Center);
  const Ink ink = FindInk(b);
  EXPECT_GT(ink.Left, 150);
  EXPECT_GE(ink.Right, 195);
}

// ---------------------------------------------------------------------------------------------
// Reuse of laid-out texts: the same pixels and measures with the layout cache on and off.

namespace {

struct TextCase {
  const char* name;
  std::string text;
  TRectF box;
  TTextAlign align;
  float size;
  TFontStyles style;
  double scale;
  int angle;
  bool strokeFill;
};

// Draws the case with every text entry point on a fresh surface and returns its pixels.
std::vector<uint32_t> DrawCase(const TextCase& k) {
  TextSurface s(240, 120, k.scale);
  s.c.setFontSize(k.size);
  s.c.Font().Style = k.style;
  s.c.Pen().Color = kTextBlue;
  s.c.PenWidth(3);
  s.c.setAngle(k.angle);
  s.c.setCenterRotation({120, 60});
  if (k.strokeFill) {
    s.c.DrawStrokeFillText(k.text, k.box, k.align);
  } else {
    s.c.DrawText(k.text, k.box, k.align);
    s.c.TextOut(static_cast<int>(k.box.Left), static_cast<int>(k.box.Bottom), k.text);
    s.c.TextRect({static_cast<int>(k.box.Left), 0, static_cast<int>(k.box.Right), 30}, 0, 0, k.text);
  }
  s.c.DrawRotatedText(*s.c.Canvas(), {60.25f, 90.5f}, 0.3, k.text, k.align, TTextAlign::Center);
  std::vector<uint32_t> px;
  const TBitmap& b = *s.c.Bitmap();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) px.push_back(b.GetPixel(x, y));
  return px;
}

}  // namespace

TEST(LWCanvasTextCache, DrawsTheSamePixelsAsFreshLayouts) {
  const TFontStyles none;
  TFontStyles bold;
  bold.include(fsBold);
  TFontStyles under;
  under.include(fsUnderline);
  under.include(fsItalic);
  const TextCase cases[] = {
      {"centred label", "Rue 4711", {10, 10, 90, 30}, TTextAlign::Center, 12, none, 1.0, 0, false},
      {"leading", "Avenue", {13.3f, 7.7f, 120.1f, 40}, TTextAlign::Leading, 13, none, 1.0, 0, false},
      {"trailing", "Place", {20, 10, 200.7f, 40}, TTextAlign::Trailing, 14, bold, 1.0, 0, false},
      {"device scale 2", "Quai 12", {10.5f, 10.25f, 97.3f, 30}, TTextAlign::Center, 12, none, 2.0, 0, false},
      {"device scale 1.5", "Quai 12", {10.5f, 10.25f, 97.3f, 30}, TTextAlign::Center, 12, under, 1.5, 0, false},
      {"turned", "Turned", {10, 10, 90, 30}, TTextAlign::Center, 12, none, 1.0, 30, false},
      {"wraps", "alpha beta gamma delta", {10, 10, 70, 100}, TTextAlign::Center, 12, none, 1.0, 0, false},
      {"barely fits", "abc", {10, 10, 30, 30}, TTextAlign::Center, 12, none, 1.0, 0, false},
      {"two lines", "one\ntwo lines", {10, 10, 200, 100}, TTextAlign::Center, 12, none, 1.0, 0, false},
      {"outlined", "Halo Road", {20, 10, 210, 70}, TTextAlign::Center, 28, none, 1.0, 0, true},
      {"outlined leading", "Halo", {20.2f, 10, 210, 70}, TTextAlign::Leading, 20, bold, 1.0, 0, true},
      {"invalid utf-8", std::string("a\xFF" "b"), {10, 10, 90, 30}, TTextAlign::Trailing, 12, none, 1.0, 0,
       false},
  };
  for (const TextCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> fresh;
    {
      LayoutCacheOff off;
      fresh = DrawCase(k);
    }
    // Twice: the first time fills the cache, the second is served from it.
    EXPECT_EQ(DrawCase(k), fresh);
    EXPECT_EQ(DrawCase(k), fresh);
  }
}

TEST(LWCanvasTextCache, MeasuresFollowFontChanges) {
  // Each step changes one thing the measure depends on; the cached answer must be the fresh one.
  struct Step {
    const char* name;
    void (*apply)(TLWCanvas&);
  };
  const Step steps[] = {
      {"initial", [](TLWCanvas&) {}},
      {"bigger", [](TLWCanvas& c) { c.setFontSize(23); }},
      {"fractional size", [](TLWCanvas& c) { c.setFontSize(23.5f); }},
      {"bold", [](TLWCanvas& c) { c.Font().Style.include(fsBold); }},
      {"italic", [](TLWCanvas& c) { c.Font().Style.include(fsItalic); }},
      {"plain again", [](TLWCanvas& c) { c.Font().Style = {}; }},
      {"monospaced", [](TLWCanvas& c) { c.Font().Family = "DejaVu Sans Mono"; }},
      {"serif", [](TLWCanvas& c) { c.Font().Family = "DejaVu Serif"; }},
      {"back to the first", [](TLWCanvas& c) {
         c.Font().Family = "DejaVu Sans";
         c.setFontSize(14);
       }},
  };
  const std::string texts[] = {"Rue 4711", "iiii", "WWWW", "two\nlines"};
  TextSurface cached;
  TextSurface scaled(200, 120, 2.0);
  for (const Step& k : steps) {
    SCOPED_TRACE(k.name);
    k.apply(cached.c);
    k.apply(scaled.c);
    for (const std::string& t : texts) {
      SCOPED_TRACE(t);
      TSize fresh;
      TPointF freshSize;
      {
        LayoutCacheOff off;
        fresh = cached.c.TextExtent(t);
        freshSize = cached.c.Canvas()->TextSize(t);
      }
      EXPECT_EQ(cached.c.TextExtent(t), fresh);
      EXPECT_EQ(cached.c.Canvas()->TextSize(t).X, freshSize.X);
      EXPECT_EQ(cached.c.Canvas()->TextSize(t).Y, freshSize.Y);
      // The device scale of another surface does not change the measure.
      EXPECT_EQ(scaled.c.TextExtent(t), fresh);
    }
  }
  // A cache of one entry evicts at every other text and still answers the same.
  const size_t saved = TextLayoutCacheCapacity();
  SetTextLayoutCacheCapacity(1);
  const TSize a = cached.c.TextExtent("alpha");
  const TSize b = cached.c.TextExtent("beta gamma");
  EXPECT_EQ(cached.c.TextExtent("alpha"), a);
  EXPECT_EQ(cached.c.TextExtent("beta gamma"), b);
  SetTextLayoutCacheCapacity(saved);
}

// Numbers (a text of digits alone: the counts of clusters, house numbers) are measured and
// painted from their font's digits laid out once: the same measures and pixels as a layout of
// each number, through every text entry point, in several fonts, sizes, scales and a turned canvas.
TEST(LWCanvasTextCache, NumbersMeasureAndPaintAsTheirOwnLayouts) {
  struct FontCase {
    const char* name;
    const char* family;
    float size;
    bool bold, italic;
    double scale;
    int angle;
  };
  const FontCase fonts[] = {
      {"counts", "DejaVu Sans", 11, true, false, 1.0, 0},
      {"label", "DejaVu Sans", 14, false, false, 1.0, 0},
      {"fractional size, scale 1.5", "DejaVu Sans", 12.5f, true, false, 1.5, 0},
      {"monospaced, scale 2", "DejaVu Sans Mono", 12, false, false, 2.0, 0},
      {"serif italic", "DejaVu Serif", 13, false, true, 1.0, 0},
      {"turned", "DejaVu Sans", 11, true, false, 1.0, 30},
  };
  std::vector<std::string> numbers;
  for (int n = 0; n <= 1100; ++n) numbers.push_back(std::to_string(n));
  for (const char* n : {"0000", "007", "10000", "12345", "99999", "100000", "4711081", "1234567890",
                        "98765432109876543210", "12 3", "1a", "-5", "3.5"})
    numbers.push_back(n);
  // Each number in its own fresh surface: written, drawn in a fractional box, turned around a point.
  const auto paint = [](const FontCase& f, const std::string& n, TSize& extent, TPointF& size) {
    TextSurface s(96, 40, f.scale);
    s.c.Font().Family = f.family;
    s.c.setFontSize(f.size);
    if (f.bold) s.c.Font().Style.include(fsBold);
    if (f.italic) s.c.Font().Style.include(fsItalic);
    s.c.setAngle(f.angle);
    s.c.setCenterRotation({48, 20});
    extent = s.c.TextExtent(n);
    size = s.c.Canvas()->TextSize(n);
    s.c.TextOut(3, 2, n);
    s.c.DrawText(n, {1.25f, 14.5f, 94.7f, 38.3f}, TTextAlign::Center);
    s.c.DrawRotatedText(*s.c.Canvas(), {40.25f, 21.5f}, 0.3, n, TTextAlign::Center, TTextAlign::Center);
    std::vector<uint32_t> px;
    const TBitmap& b = *s.c.Bitmap();
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) px.push_back(b.GetPixel(x, y));
    return px;
  };
  for (const FontCase& f : fonts) {
    SCOPED_TRACE(f.name);
    int differing = 0;
    for (const std::string& n : numbers) {
      TSize freshExtent, extent;
      TPointF freshSize, size;
      std::vector<uint32_t> fresh;
      {
        LayoutCacheOff off;
        fresh = paint(f, n, freshExtent, freshSize);
      }
      const std::vector<uint32_t> painted = paint(f, n, extent, size);
      const bool same = painted == fresh && extent == freshExtent && size.X == freshSize.X && size.Y == freshSize.Y;
      if (!same && ++differing <= 3) {
        ADD_FAILURE() << "\"" << n << "\": extent " << extent.cx << "x" << extent.cy << " against " << freshExtent.cx
                      << "x" << freshExtent.cy << (painted == fresh ? "" : ", other pixels");
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// A program's font set-up on a helper thread: the thread that started it lays out the same texts,
// to the pixel, as a thread that never did, whether its first layout comes while the helper still
// runs or after; the other threads keep their own fonts meanwhile.
TEST(LWCanvasTextCache, FontSetupOnAHelperLaysOutAsBefore) {
  const TFontStyles none;
  TFontStyles bold;
  bold.include(fsBold);
  const TextCase cases[] = {
      {"label", "Rue 4711", {10, 10, 90, 30}, TTextAlign::Center, 12, none, 1.0, 0, false},
      {"bold halo", "Halo Road", {20, 10, 210, 70}, TTextAlign::Leading, 20, bold, 1.0, 0, true},
      {"wraps", "alpha beta gamma delta", {10, 10, 70, 100}, TTextAlign::Center, 12, none, 2.0, 0, false},
  };
  struct Result {
    TSize ownLayout, sharedLayout;
    std::vector<std::vector<uint32_t>> pictures;
  };
  // Each run on a thread of its own, so that its fonts are made afresh.
  const auto run = [&](bool setUp, bool waitFirst, bool cacheFirst) {
    Result r;
    std::thread([&] {
      if (setUp) {
        // With a font of the cases besides the default's, as a shape manager names its
        // clusters' counts.
        TFont halo;
        halo.Style.include(fsBold);
        halo.Size = 20;
        StartFontSetup({halo});
        StartFontSetup();  // a second call while the first runs changes nothing
      }
      TextSurface s;  // contexts on the thread's font map, before any layout
      if (waitFirst) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto measure = [&](bool cache) {
        if (cache) return s.c.TextExtent("Avenue des Fleurs");
        LayoutCacheOff off;
        return s.c.TextExtent("Avenue des Fleurs");
      };
      (cacheFirst ? r.sharedLayout : r.ownLayout) = measure(cacheFirst);
      (cacheFirst ? r.ownLayout : r.sharedLayout) = measure(!cacheFirst);
      for (const TextCase& k : cases) r.pictures.push_back(DrawCase(k));
    }).join();
    return r;
  };
  std::atomic<bool> stop{false};
  const TSize quai = TextSurface().c.TextExtent("Quai 12");
  int measured = 0, differed = 0;
  std::thread other([&] {
    TextSurface s;
    LayoutCacheOff off;  // laid out afresh each time, while the runs set their fonts up
    while (!stop.load()) {
      differed += s.c.TextExtent("Quai 12") != quai;
      ++measured;
    }
  });
  const Result plain = run(false, false, false);
  for (const bool waitFirst : {false, true}) {
    for (const bool cacheFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "helper ended first " << waitFirst << ", cached layout first " << cacheFirst);
      const Result set = run(true, waitFirst, cacheFirst);
      EXPECT_EQ(set.ownLayout, plain.ownLayout);
      EXPECT_EQ(set.sharedLayout, plain.sharedLayout);
      ASSERT_EQ(set.pictures.size(), plain.pictures.size());
      for (size_t i = 0; i < plain.pictures.size(); ++i) EXPECT_TRUE(set.pictures[i] == plain.pictures[i]) << cases[i].name;
    }
  }
  stop = true;
  other.join();
  EXPECT_GT(measured, 0);
  EXPECT_EQ(differed, 0);
}

// A set-up is once per thread: a thread whose fonts are in use (text laid out by the canvas or the
// widget kit, a set-up started, running or ended) keeps its font map and what it has loaded, as
// every new map's shapes start a set-up; the widget kit's text waits for a set-up that runs.
// A process that ends while the font set-up runs on its helper ends cleanly: the exit waits for
// the set-up before the text shaper frees the tables the set-up reads (a sanitizer build saw the
// helper read a language the exit had freed). Ends at several points of the set-up's work.
TEST(LWCanvasTextCacheDeathTest, AProcessEndingWhileTheFontsAreSetUpEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int ms : {0, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(ms);
    EXPECT_EXIT(
        {
          StartFontSetup();
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(LWCanvasTextCache, FontSetupKeepsAThreadsFontsInUse) {
  const auto canvasText = [] { (void)TextSurface().c.TextExtent("Rue 4711"); };
  const auto widgetText = [] { (void)ui::MeasureText("Legend", ui::TUIFont{"DejaVu Sans", 10, false}); };
  const auto setUp = [] { StartFontSetup(); };
  const auto setUpEnded = [] {
    StartFontSetup();
    (void)TextSurface().c.TextExtent("Rue 4711");
  };
  struct Case {
    const char* name;
    void (*before)();
  };
  const Case cases[] = {{"canvas text", canvasText},
                        {"widget text", widgetText},
                        {"set-up running", setUp},
                        {"set-up ended", setUpEnded}};
  const ui::TTextExtent plain = ui::MeasureText("Legend", ui::TUIFont{"DejaVu Sans", 10, false});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::thread([&] {
      k.before();
      PangoFontMap* const used = pango_cairo_font_map_get_default();
      StartFontSetup();
      EXPECT_EQ(pango_cairo_font_map_get_default(), used);
      StartFontSetup();
      EXPECT_EQ(pango_cairo_font_map_get_default(), used);
      const ui::TTextExtent measured = ui::MeasureText("Legend", ui::TUIFont{"DejaVu Sans", 10, false});
      EXPECT_EQ(measured.Width, plain.Width);
      EXPECT_EQ(measured.Height, plain.Height);
    }).join();
  }
}
