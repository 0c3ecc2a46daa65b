// The legend panel on a blank map: the samples of each kind on pixel probes, heights from the
// font, stacking, title and footer, the settings every row takes, clicks and the check box that
// switches a layer of the map, the corner radius, and the life of the tool, panel and map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "companions/ulwLegendComponent.h"
#include "companions/ulwZoomBarComponent.h"
#include "companions_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/ui/lwUI_widgets.h"
#include "shapes/ulwNativeShape.h"

namespace orvane::test {
namespace {

constexpr TAlphaColor kRed = 0xFFFF0000;

class LegendTest : public CompanionTest {
protected:
  void TearDown() override {
    tool.reset();
    CompanionTest::TearDown();
  }
  TestMap* NewLegendMap() {
    TestMap* map = NewBlankMap(500, 400);
    tool = std::make_unique<TLegendComponent>(map);
    legend = tool->Legend();
    legend->setWidth(200);
    legend->setHeight(300);
    return map;
  }
  // A pixel of the screen at (X, Y) of a control.
  uint32_t On(const ui::TControl& C, float X, float Y) {
    const ui::TPointF p = At(C, X, Y);
    return Screen(p.X, p.Y);
  }
  std::unique_ptr<TLegendComponent> tool;
  TPanelLegend* legend = nullptr;
};

// Each kind of sample as the screen shows it: a frame around a see-through box, a box filled and
// framed, a line in its dash through the box's middle, VisualWeight thick, and a picture.
TEST_F(LegendTest, EachSampleKindShowsOnTheScreen) {
  NewLegendMap();
  legend->setVisualWidth(30);
  legend->setVisualWeight(4);
  TBitmap picture(20, 20);
  picture.Clear(0xFF0000FF);
  TItemLegend* frame = legend->Add("Frame", kRed, vsFrame);
  TItemLegend* fill = legend->Add("Fill", kRed, vsFillRect);
  TItemLegend* solid = legend->Add("Solid", kRed, vsSolidLine);
  TItemLegend* dot = legend->Add("Dot", kRed, vsDotLine);
  TItemLegend* dash = legend->Add("Dash", kRed, vsDashLine);
  TItemLegend* dashDot = legend->Add("Dash dot", kRed, vsDashDotLine);
  TItemLegend* pic = legend->Add("Picture", &picture);
  const uint32_t white = 0xFFFFFF, red = 0xFF0000;

  const ui::TControl& fb = *frame->SampleBox();
  EXPECT_EQ(fb.Width(), 30);
  EXPECT_EQ(On(fb, 0, fb.Height() / 2), red);            // its frame
  EXPECT_EQ(On(fb, fb.Width() / 2, 0), red);
  EXPECT_EQ(On(fb, fb.Width() / 2, fb.Height() / 2), white);  // the panel through it

  const ui::TControl& xb = *fill->SampleBox();
  EXPECT_EQ(On(xb, xb.Width() / 2, xb.Height() / 2), red);
  EXPECT_EQ(On(xb, 0, xb.Height() / 2), red);  // framed in the same colour

  // Lines: red through the middle, the panel above and below; the dashes leave gaps in their
  // proportions (none, about half, about a quarter, about three eighths).
  struct Case {
    TItemLegend* Row;
    int MinGaps, MaxGaps;
  };
  for (const Case& c : {Case{solid, 0, 0}, Case{dot, 10, 18}, Case{dash, 4, 10}, Case{dashDot, 8, 14}}) {
    const ui::TControl& b = *c.Row->SampleBox();
    const float mid = b.Height() / 2;
    int gaps = 0;
    for (int x = 0; x < 30; ++x) gaps += On(b, static_cast<float>(x), mid) != red;
    EXPECT_GE(gaps, c.MinGaps) << c.Row->ItemCaption();
    EXPECT_LE(gaps, c.MaxGaps) << c.Row->ItemCaption();
    // VisualWeight thick (4 rows of red, the edges shared with the panel), centred.
    float redRows = 0, centre = 0;
    for (int y = 0; y < static_cast<int>(b.Height()); ++y) {
      const float share = 1 - static_cast<float>(On(b, 1, static_cast<float>(y)) & 0xFF) / 255;
      redRows += share;
      centre += share * (static_cast<float>(y) + 0.5f);
    }
    EXPECT_NEAR(redRows, 4, 0.1) << c.Row->ItemCaption();
    EXPECT_NEAR(centre / redRows, mid, 0.5) << c.Row->ItemCaption();
    EXPECT_EQ(On(b, 0, 1), white) << c.Row->ItemCaption();  // no frame around a line
    EXPECT_EQ(c.Row->ItemVisualWeight(), 4);
  }

  const ui::TControl& pb = *pic->SampleBox();
  EXPECT_TRUE(pic->isGraphic());
  EXPECT_EQ(On(pb, pb.Width() / 2, pb.Height() / 2), 0x0000FFu);
  EXPECT_EQ(pb.Width(), 30);  // the picture is fitted into the box VisualWidth wide
  EXPECT_EQ(On(pb, 1, pb.Height() / 2), white);  // square, centred in a wider box
  // The captions are drawn beside the samples.
  int ink = 0;
  const ui::TControl& cap = *frame->Caption();
  for (float x = 0; x < cap.Width(); x += 1) ink += On(cap, x, cap.Height() / 2) != white;
  EXPECT_GT(ink, 3);
}

// A row is as high as its font size + 6, or its caption's line + 6 when that is more; ItemHeight
// never goes under that minimum; a change of ItemFontSize resizes every row; rows stack in the
// order added, a tall picture row included, and close up when one goes.
TEST_F(LegendTest, HeightsComeFromTheFontAndRowsStackInOrder) {
  NewLegendMap();
  // A tall picture row first: the rows after it must still stack under it in their order.
  TBitmap tall(16, 60);
  tall.Clear(0xFF00AA00);
  TItemLegend* p = legend->Add("Tall picture", &tall);
  TItemLegend* a = legend->Add("Roads", kRed, vsSolidLine);
  const float line = ui::MeasureText("Roads", ui::TUIFont{legend->FontName(), 14, false}).Height;
  ASSERT_GT(line, 14);
  EXPECT_EQ(a->MinHeight(), static_cast<int32_t>(std::lround(line + 6)));
  EXPECT_EQ(a->ItemHeight(), a->MinHeight());
  a->setItemHeight(5);
  EXPECT_EQ(a->ItemHeight(), a->MinHeight());
  a->setItemHeight(40);
  EXPECT_EQ(a->ItemHeight(), 40);
  a->setFontSize(14);
  EXPECT_EQ(a->ItemHeight(), a->MinHeight());
  // The picture row took the font's height too; make it tall again.
  p->setItemHeight(66);

  TItemLegend* b = legend->Add("Forest", kRed, vsFillRect);
  TItemLegend* c = legend->Add("Rivers", 0xFF0000FF, vsDashLine);
  TItemLegend* d = legend->Add("Lakes", 0xFF0000FF, vsFrame);
  const std::vector<TItemLegend*> rows{p, a, b, c, d};
  ASSERT_EQ(legend->Count(), 5);
  EXPECT_EQ(p->Y(), 0);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i]->Y(), rows[i - 1]->Y() + rows[i - 1]->Height()) << rows[i]->ItemCaption();

  legend->setItemFontSize(30);
  const int32_t big = static_cast<int32_t>(std::lround(ui::MeasureText("Roads", ui::TUIFont{legend->FontName(), 30, false}).Height + 6));
  for (TItemLegend* r : rows) {
    EXPECT_EQ(r->ItemFontSize(), 30);
    EXPECT_EQ(r->ItemHeight(), big) << r->ItemCaption();
  }
  legend->setItemHeight(big + 10);
  EXPECT_EQ(d->ItemHeight(), big + 10);
  legend->setItemHeight(3);
  EXPECT_EQ(d->ItemHeight(), big);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i]->Y(), rows[i - 1]->Y() + rows[i - 1]->Height()) << rows[i]->ItemCaption();

  legend->Delete(1);
  EXPECT_EQ(legend->Count(), 4);
  EXPECT_EQ(legend->Items(1), b);
  EXPECT_EQ(b->Y(), p->Y() + p->Height());
  EXPECT_EQ(legend->Items(-1), nullptr);
  EXPECT_EQ(legend->Items(legend->Count()), nullptr);
  legend->Delete(legend->Count());
  EXPECT_EQ(legend->Count(), 4);
}

// The title shows while it is not empty, above the rows; the footer likewise below them.
TEST_F(LegendTest, TitleAndFooterShowWithTheirText) {
  NewLegendMap();
  TItemLegend* row = legend->Add("Roads", kRed, vsSolidLine);
  ui::TScrollBox& box = *legend->ScrollBox();
  const float top = box.Y();
  EXPECT_FALSE(legend->TitleLabel()->Visible());
  legend->setTitle("Map key");
  EXPECT_TRUE(legend->TitleLabel()->Visible());
  EXPECT_EQ(legend->getTitle(), "Map key");
  EXPECT_EQ(legend->TitleFontSize(), 20);
  EXPECT_TRUE(legend->TitleLabel()->Font().Bold);
  EXPECT_GT(box.Y(), top + 20);  // the rows start under the title
  EXPECT_LE(legend->TitleLabel()->Y() + legend->TitleLabel()->Height(), box.Y());
  EXPECT_GT(At(*row, 0, 0).Y, At(*legend->TitleLabel(), 0, 0).Y);
  legend->setTitle("");
  EXPECT_FALSE(legend->TitleLabel()->Visible());
  EXPECT_EQ(box.Y(), top);

  const float bottom = box.Y() + box.Height();
  legend->setFooter("Source: survey");
  EXPECT_TRUE(legend->FooterLabel()->Visible());
  EXPECT_EQ(legend->FooterFontSize(), 10);
  EXPECT_EQ(legend->FooterAlignment(), ui::TTextAlign::Center);
  EXPECT_LT(box.Y() + box.Height(), bottom);
  EXPECT_GE(legend->FooterLabel()->Y(), box.Y() + box.Height());
  legend->setFooter("");
  EXPECT_EQ(box.Y() + box.Height(), bottom);
}

// Settings every row takes: the check box at the left edge, the sample after the caption, the
// colour of the captions.
TEST_F(LegendTest, PanelSettingsReachEveryRow) {
  NewLegendMap();
  TItemLegend* a = legend->Add("Roads", kRed, vsSolidLine);
  TItemLegend* b = legend->Add("Rivers", 0xFF0000FF, vsDashLine);
  EXPECT_LT(a->SampleBox()->X(), a->CaptionArea()->X());
  legend->setItemCheckBox(true);
  legend->setVisualAlignment(valRight);
  legend->setFontColor(0xFF00FF00);
  for (TItemLegend* r : {a, b}) {
    EXPECT_TRUE(r->ItemCheckBox());
    EXPECT_EQ(r->CheckBox()->X(), 3);  // the row's padding
    EXPECT_EQ(r->ItemVisualAlignment(), valRight);
    EXPECT_GT(r->SampleBox()->X(), r->CaptionArea()->X());
    EXPECT_NEAR(r->SampleBox()->X() + r->SampleBox()->Width(), r->Width() - 3, 0.5);
    EXPECT_EQ(r->ItemFontColor(), 0xFF00FF00u);
  }
  legend->setItemAlignment(ui::TTextAlign::Trailing);
  EXPECT_EQ(b->Caption()->HorzAlign(), ui::TTextAlign::Trailing);
  // A new row takes them too.
  TItemLegend* c = legend->Add("Lakes", 0xFF0000FF, vsFrame);
  EXPECT_TRUE(c->ItemCheckBox());
  EXPECT_EQ(c->ItemVisualAlignment(), valRight);
  EXPECT_EQ(c->ItemFontColor(), 0xFF00FF00u);
}

// Setting a colour, then a style, then the picture and none: what each keeps of the others.
TEST_F(LegendTest, ColourStyleAndPictureOfARow) {
  NewLegendMap();
  TItemLegend* r = legend->Add("Roads", kRed, vsFillRect);
  r->setColor(0xFF204060);
  EXPECT_EQ(r->ItemColor(), 0xFF204060u);
  EXPECT_EQ(r->ItemBorderColor(), 0xFF002040u);  // 32 darker, none below 0
  r->setVisualStyle(vsFrame);
  EXPECT_EQ(r->ItemColor(), 0u);
  EXPECT_EQ(r->ItemBorderColor(), 0xFF002040u);
  r->setVisualStyle(vsFillRect);
  EXPECT_EQ(r->ItemColor(), 0xFF204060u);  // the line keeps the last colour
  EXPECT_EQ(r->ItemBorderColor(), 0xFF204060u);

  TBitmap picture(12, 40);
  picture.Clear(0xFF0000FF);
  r->setGraphic(&picture);
  EXPECT_TRUE(r->isGraphic());
  EXPECT_EQ(r->ItemHeight(), 46);
  EXPECT_EQ(r->ItemColor(), 0u);
  r->setGraphic(nullptr);
  EXPECT_FALSE(r->isGraphic());
  EXPECT_FALSE(r->Image()->Visible());
  EXPECT_EQ(r->ItemVisualStyle(), vsFillRect);
  EXPECT_EQ(r->ItemColor(), 0xFF204060u);  // the style applied again
  const TBitmap empty;
  r->setGraphic(&empty);
  EXPECT_FALSE(r->isGraphic());
}

// A click on a row's sample or caption raises OnItemClick with that row; its empty background
// raises nothing; a click on the check box changes it and raises OnItemCheckBoxChange, which here
// switches a group of the map, and the screen changes with it.
TEST_F(LegendTest, ClicksAndTheCheckBoxThatSwitchesALayer) {
  TestMap* map = NewLegendMap();
  TLWShapePolygone* area = map->AddPolygone(TLatLng{.Lng = -60, .Lat = -60}, TLatLng{.Lng = 60, .Lat = 60}, "zones");
  area->setColor(0xFF800080);
  TLWShapes* zones = map->ShapesGroup()->getShapes("zones");
  ASSERT_NE(zones, nullptr);
  map->setCenter(0, 0);
  map->SetZoom(3);
  PaintNow(*map);
  const uint32_t shown = Screen(100, 300);
  legend->setItemCheckBox(true);
  TItemLegend* roads = legend->Add("Roads", kRed, vsSolidLine);
  TItemLegend* row = legend->Add("Zones", 0xFF800080, vsFillRect, zones);
  row->setItemChecked(true);
  std::vector<std::string> journal;
  legend->OnItemClick = [&](TObject* s) { journal.push_back("click " + dynamic_cast<TItemLegend*>(s)->ItemCaption()); };
  legend->OnItemCheckBoxChange = [&](TObject* s) {
    auto* item = dynamic_cast<TItemLegend*>(s);
    journal.push_back(std::string("check ") + item->ItemCaption() + (item->ItemChecked() ? " on" : " off"));
    if (auto* group = dynamic_cast<TLWShapes*>(item->ItemObject())) group->setVisible(item->ItemChecked());
  };
  Click(Middle(*roads->Caption()));
  Click(Middle(*roads->SampleBox()));
  Click(Middle(*row->Line()));  // hidden for a filled box: the box takes it
  Click(At(*roads, roads->Width() - 1, 1));  // the row's padding: its empty background
  EXPECT_EQ(journal, (std::vector<std::string>{"click Roads", "click Roads", "click Zones"}));
  journal.clear();

  Click(Middle(*row->CheckBox()));
  EXPECT_FALSE(row->ItemChecked());
  EXPECT_FALSE(zones->Visible());
  PaintNow(*map);
  EXPECT_NE(Screen(100, 300), shown);
  EXPECT_EQ(Screen(100, 300), kBackground & 0xFFFFFF);
  Click(Middle(*row->CheckBox()));
  EXPECT_TRUE(zones->Visible());
  PaintNow(*map);
  EXPECT_EQ(Screen(100, 300), shown);
  EXPECT_EQ(journal, (std::vector<std::string>{"check Zones off", "check Zones on"}));
}

// Docked as "Legend" at the top right, under a zoom bar docked before it; the radius stops at
// 10; the panel is the map's: a map freed first takes it, and the tool forgets it.
TEST_F(LegendTest, DockingRadiusAndLife) {
  TestMap* map = NewBlankMap(500, 400);
  auto bar = std::make_unique<TZoomBarComponent>(map);
  tool = std::make_unique<TLegendComponent>(map);
  legend = tool->Legend();
  EXPECT_EQ(tool->getSubName(), "Legend");
  EXPECT_EQ(legend->Owner(), map);
  EXPECT_EQ(legend->Parent(), map->OverlayScreen());
  EXPECT_EQ(legend->Width(), 150);
  EXPECT_EQ(legend->Y(), bar->PanelBar()->Y() + bar->PanelBar()->Height() + 3);
  EXPECT_EQ(legend->X(), 500 - 3 - 150);
  EXPECT_EQ(legend->VisualWidth(), 16);
  EXPECT_EQ(legend->ItemFontSize(), 14);
  EXPECT_EQ(legend->ItemHeight(), 24);
  EXPECT_EQ(legend->VisualWeight(), 2);
  EXPECT_NE(legend->ShadowEffect(), nullptr);

  EXPECT_EQ(tool->XYRadius(), 0);
  tool->setXYRadius(25);
  EXPECT_EQ(legend->XRadius(), 10);
  tool->setXYRadius(30);
  EXPECT_EQ(tool->XYRadius(), 10);
  tool->setXYRadius(4);
  EXPECT_EQ(legend->YRadius(), 4);

  // Without the zoom bar the legend moves up to the corner.
  bar.reset();
  EXPECT_EQ(legend->Y(), 3);
  legend->Add("Roads", kRed, vsSolidLine, map);  // the row's object is the host's
  delete map;
  EXPECT_EQ(tool->Legend(), nullptr);
  tool.reset();
}

}  // namespace
}  // namespace orvane::test
