// The legend panel's own painting in the VCL build, on pixel probes of a headless host: the
// sample box in each style (filled, framed, the lines of a weight one pixel apart in their dash),
// the panel's rounded outline, and the cursors that follow the click handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "companions/ulwLegendComponent.h"
#include "platform/ui/lwUI.h"

namespace orvane::test {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kNavy = 0x000080, kGreen = 0x00A000;

class LegendPaintVCLTest : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_unique<ui::THeadlessHost>(200, 100);
    back = new ui::TRectangle(host->Form());
    back->setParent(host->Form());
    back->SetBounds(0, 0, 200, 100);
    back->setFill(0xFF000000 | kWhite);
  }
  uint32_t Pixel(int32_t X, int32_t Y) {
    cairo_surface_t* s = host->Surface();
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + Y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[X] & 0x00FFFFFF;
  }
  // A 16 x 20 box at (10, 10) on the white background.
  TPanelCustomLegende* Box(TVisualStyle Style, uint32_t Colour, uint32_t Border, int32_t Weight) {
    auto* box = new TPanelCustomLegende(back);
    box->setParent(back);
    box->SetBounds(10, 10, 16, 20);
    box->setStyle(Style);
    box->setColor(Colour);
    box->setBorderColor(Border);
    box->setWeight(Weight);
    host->PaintNow();
    return box;
  }
  // The box's rows (y inside it) whose middle pixel is red.
  std::vector<int32_t> RedRows() {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < 20; ++y)
      if (Pixel(10 + 8, 10 + y) == kRed) rows.push_back(y);
    return rows;
  }

  std::unique_ptr<ui::THeadlessHost> host;
  ui::TRectangle* back = nullptr;
};

TEST_F(LegendPaintVCLTest, LineStylesDrawWeightLinesThroughTheMiddle) {
  struct TCase {
    TVisualStyle Style;
    int32_t Weight;
    std::vector<int32_t> Rows;
  } cases[] = {
      {vsSolidLine, 4, {8, 9, 10, 11}},
      {vsSolidLine, 1, {9}},
      {vsSolidLine, 3, {8, 9, 10}},
      {vsDashLine, 2, {9, 10}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Weight);
    TPanelCustomLegende* box = Box(c.Style, 0xFF000000 | kRed, 0xFF000000 | kNavy, c.Weight);
    EXPECT_EQ(RedRows(), c.Rows);
    // The box itself takes its parent's colour, frame included.
    EXPECT_EQ(Pixel(10, 10), kWhite);
    EXPECT_EQ(Pixel(10 + 8, 10 + 2), kWhite);
    delete box;
  }
}

TEST_F(LegendPaintVCLTest, DashesFollowTheStyleAlongTheLine) {
  // Along the one line of weight 1 (y = 9): red and white pixels in the style's rhythm.
  struct TCase {
    TVisualStyle Style;
    const char* Pattern;  // 16 pixels, '#' red, '.' white
  } cases[] = {
      {vsSolidLine, "################"},
      {vsDotLine, "#.#.#.#.#.#.#.#."},
      {vsDashLine, "###.###.###.###."},
      {vsDashDotLine, "###.#.###.#.###."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Pattern);
    TPanelCustomLegende* box = Box(c.Style, 0xFF000000 | kRed, 0, 1);
    std::string seen;
    for (int32_t x = 0; x < 16; ++x) seen += Pixel(10 + x, 10 + 9) == kRed ? '#' : '.';
    EXPECT_EQ(seen, c.Pattern);
    delete box;
  }
}

TEST_F(LegendPaintVCLTest, BoxesFillWithTheirColourAndFrameWhileTheWeightIsPositive) {
  struct TCase {
    TVisualStyle Style;
    uint32_t Colour, Border;
    int32_t Weight;
    uint32_t Inside, Edge;
  } cases[] = {
      {vsFillRect, 0xFF000000 | kGreen, 0xFF000000 | kNavy, 2, kGreen, kNavy},
      {vsFillRect, 0xFF000000 | kGreen, 0xFF000000 | kNavy, 0, kGreen, kGreen},
      // A frame without a colour of its own shows the parent's inside.
      {vsFrame, 0, 0xFF000000 | kNavy, 1, kWhite, kNavy},
      {vsFrame, 0xFF000000 | kGreen, 0, 1, kGreen, kGreen},
  };
  for (const TCase& c : cases) {
    TPanelCustomLegende* box = Box(c.Style, c.Colour, c.Border, c.Weight);
    EXPECT_EQ(Pixel(10 + 8, 10 + 10), c.Inside);
    EXPECT_EQ(Pixel(10, 10 + 10), c.Edge);
    EXPECT_EQ(Pixel(10 + 15, 10 + 19), c.Edge);
    EXPECT_EQ(box->WMEraseBkgnd(), 0);
    delete box;
  }
}

TEST_F(LegendPaintVCLTest, RowsPaintTheirSampleInTheRowsColour) {
  TPanelLegend panel(back);
  panel.SetBounds(20, 0, 150, 100);
  TItemLegend* line = panel.Add("River", 0xFF000000 | kRed, vsSolidLine);
  TItemLegend* fill = panel.Add("Forest", 0xFF000000 | kGreen, vsFillRect);
  EXPECT_EQ(line->getVisualStyle(), vsSolidLine);
  EXPECT_EQ(fill->getVisualStyle(), vsFillRect);
  // The frame of a coloured sample is its darker shade.
  EXPECT_EQ(fill->ItemBorderColor(), 0xFF008000u);
  host->PaintNow();
  const ui::TControl* box = fill->SampleBox();
  const ui::TPointF mid = box->LocalToAbsolute({box->Width() / 2, box->Height() / 2});
  EXPECT_EQ(Pixel(static_cast<int32_t>(mid.X), static_cast<int32_t>(mid.Y)), kGreen);
  // The line row: the panel's weight (2) as two red lines through the box's middle.
  const ui::TControl* lbox = line->SampleBox();
  const int32_t h = static_cast<int32_t>(lbox->Height());
  const ui::TPointF top = lbox->LocalToAbsolute({lbox->Width() / 2, 0});
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < h; ++y)
    if (Pixel(static_cast<int32_t>(top.X), static_cast<int32_t>(top.Y) + y) == kRed) rows.push_back(y);
  EXPECT_EQ(rows, (std::vector<int32_t>{(h - 2) / 2, (h - 2) / 2 + 1}));
}

TEST_F(LegendPaintVCLTest, RadiusIsCappedAtTenAndRoundsThePanelWithoutFrame) {
  TPanelLegend panel(back);
  panel.SetBounds(20, 0, 150, 100);
  panel.setColor(0xFF000000 | kNavy);
  panel.setXYRadius(25);
  EXPECT_EQ(panel.XYRadius(), 10);
  EXPECT_EQ(panel.Weight(), 0);
  EXPECT_EQ(panel.XRadius(), 10);
  panel.setXYRadius(40);
  EXPECT_EQ(panel.XYRadius(), 10);
  host->PaintNow();
  // The corner is cut; the edge beside it is the panel's.
  EXPECT_EQ(Pixel(20, 0), kWhite);
  EXPECT_EQ(Pixel(20 + 75, 0), kNavy);
  panel.setXYRadius(4);
  EXPECT_EQ(panel.XYRadius(), 4);
  host->PaintNow();
  EXPECT_EQ(Pixel(20 + 3, 3), kNavy);
}

TEST_F(LegendPaintVCLTest, TheHandCursorFollowsTheClickHandler) {
  TPanelLegend panel(back);
  TItemLegend* row = panel.Add("Roads", 0xFF000000 | kRed, vsDashLine);
  EXPECT_EQ(row->getItemCursor(), ui::crDefault);
  panel.setOnItemClick([](TObject*) {});
  EXPECT_EQ(row->getItemCursor(), ui::crHandPoint);
  EXPECT_EQ(row->Caption()->Cursor, ui::crHandPoint);
  EXPECT_EQ(row->Image()->Cursor, ui::crHandPoint);
  // A row added later takes it too.
  EXPECT_EQ(panel.Add("Rails", 0xFF000000 | kNavy, vsDotLine)->getItemCursor(), ui::crHandPoint);
  panel.setOnItemClick(nullptr);
  EXPECT_EQ(row->getItemCursor(), ui::crDefault);
  row->setItemCursor(ui::crCross);
  EXPECT_EQ(row->getItemCursor(), ui::crCross);
  EXPECT_EQ(row->Caption()->Cursor, ui::crCross);
}

}  // namespace
}  // namespace orvane::test
