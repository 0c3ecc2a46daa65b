// The VCL build's image helpers on Cairo bitmaps: turning bitmaps and PNG images, alpha from a
// key colour, translucent polygons.
#include <gtest/gtest.h>

#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "vcl/ulwVCLGraphics.h"

using namespace orvane;

static_assert(LW_VCL == 1, "this program is built against the VCL deliverable");

namespace {

constexpr TAlphaColor kMark = 0xFFFF0000;
constexpr TAlphaColor kBack = 0xFF0000FF;

// W x H in kBack with one kMark pixel.
TBitmap Marked(int w, int h, int mx, int my) {
  TBitmap b(w, h);
  b.Clear(kBack);
  b.SetPixel(mx, my, kMark);
  return b;
}

// Where the marked pixel is (-1, -1 when absent or not unique).
std::pair<int, int> FindMark(const TBitmap& b) {
  std::pair<int, int> at{-1, -1};
  int n = 0;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.GetPixel(x, y) == kMark) at = {x, y}, ++n;
    }
  }
  return n == 1 ? at : std::pair<int, int>{-1, -1};
}

}  // namespace

TEST(VclGraphics, RotateBitmapTurnsClockwiseAboutTheMiddle) {
  struct Case {
    int angle;
    std::pair<int, int> mark;
  };
  // The mark starts at 3 o'clock.
  const Case cases[] = {{270, {10, 2}}, {-90, {10, 2}}, {90, {9, 17}}, {180, {2, 9}}, {0, {17, 10}}, {360, {17, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TBitmap b = Marked(20, 20, 17, 10);
    RotateBitmap(b, c.angle, 0, 0, false, 0);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_EQ(FindMark(b), c.mark);
    EXPECT_EQ(b.GetPixel(0, 0), kBack);  // square, turned by quarters: every pixel covered
  }
  // Not enlarged, a wide bitmap turned upright leaves its sides uncovered (transparent).
  TBitmap wide = Marked(30, 10, 25, 5);
  RotateBitmap(wide, 90, 0, 0, false, 0x1FFFFFFF);
  EXPECT_EQ(wide.Width(), 30);
  EXPECT_EQ(wide.GetPixel(2, 5), 0u);
  EXPECT_EQ(wide.GetPixel(15, 5), kBack);
  // Enlarged, it becomes upright.
  TBitmap tall = Marked(30, 10, 25, 5);
  RotateBitmap(tall, 90, 0, 0, true, 0);
  EXPECT_EQ(tall.Width(), 10);
  EXPECT_EQ(tall.Height(), 30);
  EXPECT_EQ(FindMark(tall), (std::pair<int, int>{4, 25}));
  EXPECT_EQ(tall.GetPixel(0, 0), kBack);
  TBitmap empty;
  RotateBitmap(empty, 90, 0, 0, true, 0);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(VclGraphics, RotatePngFollowsThePixelRule) {
  // 1 degree on 10 x 10 moves no pixel by a whole pixel: a plain copy.
  TBitmap small = Marked(10, 10, 7, 3);
  TBitmap out;
  RotatePNG(small, out, 1);
  EXPECT_EQ(out.Width(), 10);
  EXPECT_EQ(FindMark(out), (std::pair<int, int>{7, 3}));
  // 57 x 57 is the largest square 1 degree leaves as it is, and so do -1 and 359 degrees (the
  // same small turn the other way round), which were turned into a 58 x 58 picture.
  const TBitmap square = Marked(57, 57, 50, 4);
  for (const double angle : {0.0, 1.0, -1.0, 359.0, 360.5, -359.5}) {
    SCOPED_TRACE(angle);
    RotatePNG(square, out, angle);
    EXPECT_EQ(out.Width(), 57);
    EXPECT_EQ(out.Height(), 57);
    EXPECT_EQ(FindMark(out), (std::pair<int, int>{50, 4}));
  }
  // 10 degrees: larger, with transparent corners.
  RotatePNG(small, out, 10);
  EXPECT_GT(out.Width(), 10);
  EXPECT_GT(out.Height(), 10);
  EXPECT_EQ(out.GetPixel(0, 0), 0u);
  EXPECT_EQ(out.GetPixel(out.Width() / 2, out.Height() / 2), kBack);
  // A quarter turn clockwise: 3 o'clock goes to 6 o'clock, the size turns too; -90 equals 270.
  TBitmap wide = Marked(20, 10, 17, 5);
  RotatePNG(wide, out, 90);
  EXPECT_EQ(out.Width(), 10);
  EXPECT_EQ(out.Height(), 20);
  EXPECT_EQ(FindMark(out), (std::pair<int, int>{4, 17}));
  TBitmap a, b;
  RotatePNG(wide, a, -90);
  RotatePNG(wide, b, 270);
  EXPECT_EQ(FindMark(a), FindMark(b));
  EXPECT_EQ(FindMark(a), (std::pair<int, int>{5, 2}));
  // Translucent pixels keep their alpha; the source may be the destination.
  TBitmap t(4, 2);
  t.Clear(0x80FF0000);
  RotatePNG(t, t, 90);
  EXPECT_EQ(t.Width(), 2);
  EXPECT_EQ(t.Height(), 4);
  EXPECT_EQ(t.GetPixel(1, 3), 0x80FF0000u);
}

TEST(VclGraphics, AlphaFromAKeyColour) {
  TBitmap b(3, 1);
  b.SetPixel(0, 0, 0xFF112233);
  b.SetPixel(1, 0, 0x80FFFFFF);
  b.SetPixel(2, 0, 0xFF332211);
  // A colour absent from the image: everything opaque.
  TBitmap all;
  all.Assign(b);
  setAlphaFromColor(all, 0x00445566);
  EXPECT_EQ(all.GetPixel(0, 0), 0xFF112233u);
  EXPECT_EQ(all.GetPixel(1, 0), 0xFFFFFFFFu);
  // The VCL colour of ARGB $FF112233 is $00332211 (red in the low byte).
  const auto png = getPngFromBitmap(b, 0x00332211);
  EXPECT_EQ(png->GetPixel(0, 0), 0u);
  EXPECT_EQ(png->GetPixel(2, 0), 0xFF332211u);
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF112233u);  // the source is untouched
  // No colour matches nothing.
  setAlphaFromColor(b, 0x1FFFFFFF);
  EXPECT_EQ(b.GetPixel(1, 0), 0xFFFFFFFFu);

  TBitmap copy;
  ConvertToPNG(b, copy, 3, 1);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.GetPixel(0, 0), b.GetPixel(0, 0));
}

TEST(VclGraphics, ConvertToPNGGivesTheSizeAskedFor) {
  TBitmap src(4, 2);
  src.Clear(0xFF102030);
  src.SetPixel(3, 1, 0);  // one transparent corner
  struct Case {
    int32_t W, H, WantW, WantH;
  } cases[] = {{8, 4, 8, 4}, {2, 1, 2, 1}, {4, 2, 4, 2}, {0, 5, 4, 2}, {-1, -1, 4, 2}};
  for (const Case& c : cases) {
    TBitmap png;
    ConvertToPNG(src, png, c.W, c.H);
    EXPECT_EQ(png.Width(), c.WantW) << c.W << "x" << c.H;
    EXPECT_EQ(png.Height(), c.WantH) << c.W << "x" << c.H;
    EXPECT_EQ(png.GetPixel(0, 0), 0xFF102030u);
  }
  TBitmap big;
  ConvertToPNG(src, big, 40, 20);
  EXPECT_EQ(big.GetPixel(39, 19), 0u);  // the transparent corner scales with the picture
  EXPECT_EQ(big.GetPixel(20, 5), 0xFF102030u);
}

TEST(VclGraphics, AlphaBlendPolygonFillsInsideOnly) {
  const std::vector<TPoint> square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  struct Case {
    uint8_t alpha;
    TAlphaColor inside;
  };
  // White below, red ($000000FF in the VCL build) blended over it.
  const Case cases[] = {{0, 0xFFFFFFFF}, {255, 0xFFFF0000}, {128, 0xFFFF7F7F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alpha));
    TBitmap b(40, 40);
    b.Clear(0xFFFFFFFF);
    TCairoCanvas dc(b);
    dc.Fill.Color = 0xFF00FF00;
    dc.IntersectClipRect({0, 0, 40, 40});
    AlphaBlendPolygon(dc, square, 4, c.alpha, 0x000000FF);
    const TAlphaColor in = b.GetPixel(20, 20);
    EXPECT_NEAR(static_cast<int>((in >> 8) & 0xFF), static_cast<int>((c.inside >> 8) & 0xFF), 1);
    EXPECT_EQ(in >> 16, c.inside >> 16);
    EXPECT_EQ(b.GetPixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(b.GetPixel(35, 20), 0xFFFFFFFFu);
    EXPECT_EQ(dc.Fill.Color, 0xFF00FF00u);  // the canvas state is put back
    EXPECT_EQ(dc.Clip().size(), 1u);
  }
  // Fewer than three points, or a count beyond the points: what there is.
  TBitmap b(40, 40);
  TCairoCanvas dc(b);
  AlphaBlendPolygon(dc, square, 2, 255, 0xFF);
  EXPECT_EQ(b.GetPixel(20, 20), 0u);
  AlphaBlendPolygon(dc, square, 99, 255, 0xFF);
  EXPECT_EQ(b.GetPixel(20, 20), 0xFFFF0000u);
}

namespace {

// Pixels of B that differ from its top-left pixel.
int Marks(const TBitmap& B) {
  int n = 0;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) n += B.GetPixel(x, y) != B.GetPixel(0, 0);
  return n;
}

}  // namespace

TEST(VclSurface, SetSizeResetsThePenStyleToSolid) {
  TLWCanvas canvas(1.0);
  for (TPenStyle style : {psDash, psDot, psUserStyle}) {
    canvas.setPenStyle(style);
    canvas.setSize(canvas.Width() + 10, 50);
    EXPECT_EQ(canvas.PenStyle, psSolid) << static_cast<int>(style);
  }
}

TEST(VclSurface, TextOutDrawsOnTheSurfacesOwnBitmap) {
  TLWCanvas canvas(1.0);
  canvas.setSize(200, 60);
  canvas.Clear(0x00FFFFFF);
  TBitmap host(200, 60);
  host.Clear(0xFFFFFFFF);
  TCairoCanvas hostCanvas(host);
  canvas.setCanvas(&hostCanvas);
  canvas.setFontColor(0);
  canvas.setFontSize(14);
  canvas.TextOut(10, 10, "Hello");
  EXPECT_GT(Marks(*canvas.Bitmap()), 20);
  EXPECT_EQ(Marks(host), 0);
}

// The pen operations the FMX surface leaves empty draw here, with the pen given by setPen.
TEST(VclSurface, PenOperationsDrawWithTheGivenPen) {
  TLWCanvas canvas(1.0);
  canvas.setSize(60, 60);
  canvas.Clear(0x00FFFFFF);
  TStrokeBrush pen;
  pen.Kind = TBrushKind::Solid;
  pen.Color = 0xFF0000;  // the framework's blue
  pen.Thickness = 3;
  canvas.setPen(pen);
  EXPECT_EQ(canvas.Pen().Color, 0xFF0000u);
  canvas.moveto(5, 20);
  canvas.lineto(55, 20);
  canvas.lineto(55, 50);  // from where the last line ended
  // A Bezier whose control points lie on its chord: the straight line y = 40.
  canvas.PolyBezier({{5, 40}, {20, 40}, {35, 40}, {50, 40}}, 4);
  const struct {
    int32_t X, Y;
    TAlphaColor Want;
  } probes[] = {{30, 20, 0xFF0000FF}, {55, 35, 0xFF0000FF}, {30, 40, 0xFF0000FF},
                {30, 30, 0xFFFFFFFF}, {3, 40, 0xFFFFFFFF}, {30, 45, 0xFFFFFFFF}};
  for (const auto& p : probes)
    EXPECT_EQ(canvas.Bitmap()->GetPixel(p.X, p.Y), p.Want) << p.X << ", " << p.Y;
}
