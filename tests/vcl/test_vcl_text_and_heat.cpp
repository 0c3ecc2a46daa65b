// The HTML text and the heat map of the VCL deliverable. The recording canvas's fixed metrics make
// positions computable by hand: at font size 12 a word of n characters takes 6n + 2 pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/lwDispatcher.h"
#include "rendering/kvHTMLGraphics.h"
#include "rendering/ulwHeatmap.h"
#include "support/lwRecordingCanvas.h"

namespace orvane {
namespace {


std::shared_ptr<TRecordingCanvas> Render(const std::string& Html, int32_t Right, TBitmap* Image = nullptr) {
  auto canvas = std::make_shared<TRecordingCanvas>(400, 400);
  canvas->Font.Size = 12;
  TRect rect{0, 0, Right, 300};
  TGetDrawGraphic gfx = [Image](const std::string&, TBitmap*& g, int32_t, int32_t, int32_t&, int32_t&) { g = Image; };
  TGetAreaAnchor anchor = [](int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) {};
  kvDrawHTMLText(*canvas, Html, false, rect, 0, 1.0, 0, 0, gfx, anchor, -1, 1.0);
  return canvas;
}

const TCanvasRecord* TextRecord(const TRecordingCanvas& C, const std::string& Text) {
  for (const TCanvasRecord* r : C.RecordsOf(TCanvasRecordKind::FillText))
    if (r->Text == Text) return r;
  return nullptr;
}

// Pictures and shapes too wide for the line keep 5 pixels to the right edge (10 in the FMX build).
TEST(VclHtml, WideObjectsStopFivePixelsBeforeTheRightEdge) {
  TBitmap picture(20, 10);
  // "abcdef" ends at 6 x 6 + 2 = 38; the edge is at 100.
  auto shape = Render("abcdef<shape type=rect width=500 height=10 color=ff0000>z", 100);
  const auto fills = shape->RecordsOf(TCanvasRecordKind::FillPath);
  ASSERT_FALSE(fills.empty());
  const TRectF box = fills.front()->Path.GetBounds();
  EXPECT_FLOAT_EQ(box.Left, 38);
  EXPECT_FLOAT_EQ(box.Right, 95);

  auto image = Render("abcdef<img src=x width=500 height=10>z", 100, &picture);
  const auto bitmaps = image->RecordsOf(TCanvasRecordKind::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_FLOAT_EQ(bitmaps[0]->Rect.Left, 38);
  EXPECT_FLOAT_EQ(bitmaps[0]->Rect.Right, 95);
}

// The width attribute of a font tag moves nothing in this build; its other attributes apply.
TEST(VclHtml, TheFontTagsWidthIsIgnored) {
  auto plain = Render("ab <font color=ff0000>cd</font>", 300);
  auto wide = Render("ab <font width=20 color=ff0000>cd</font>", 300);
  const TCanvasRecord* a = TextRecord(*plain, "cd");
  const TCanvasRecord* b = TextRecord(*wide, "cd");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->Rect.Left, a->Rect.Left);
  EXPECT_EQ(b->Color, a->Color);
}

// The palette colours are packed with blue above red in this build; the picture still shows the
// palette's colours.
TEST(VclHeatMap, ThePictureShowsThePalettesColours) {
  TlwHeatMap heat(100, 100);
  heat.Add(50, 50, 100);
  heat.Add(10, 10, 10);
  ASSERT_TRUE(heat.BeginUpdate());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return heat.Ready(); }, 60000));
  const std::unique_ptr<TBitmap> bmp = heat.getBitmap();
  EXPECT_EQ(bmp->GetPixel(50, 50), 0xFFFF0000u);  // the hottest cell: red
  EXPECT_EQ(bmp->GetPixel(99, 99), 0u);
  // Heat 10 of 100: between blue and cyan, alpha round(0.1 x 255) = 26.
  const TAlphaColor cool = bmp->GetPixel(10, 10);
  EXPECT_EQ(cool >> 24, 26u);
  EXPECT_EQ((cool >> 16) & 0xFF, 0u);
  EXPECT_NEAR(double(cool & 0xFF), 255, 10);
  EXPECT_NEAR(double((cool >> 8) & 0xFF), 64, 10);
}

}  // namespace
}  // namespace orvane
