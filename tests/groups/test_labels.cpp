// Labels beside shapes on the recording canvas (fixed metrics: a character advances half the font
// size, a line is 1.2 font sizes high): the box of every alignment, the connector, outlined text,
// the text of every kind, cutting to the widest box, the per-pass budget, and the list and pass
// wiring.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwRecordingCanvas.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

using test::FakeParent;

// Fixture for drawing one marker list's label by hand. The constructor centres an 800 x 600 view
// at zoom 12 on a marker described as "ABCD", and switches on the label object that belongs to the
// group's marker list. Most tests change that shared label or the marker, call Draw and inspect
// what the recorder kept. The budget tests go through DrawAfterShape or a whole manager pass
// instead.
class LabelTest : public ::testing::Test {
protected:
  LabelTest() {
    SetClock(clock);
    canvas.setCanvas(&rec);
    world.FScreenScale = 1;
    test::CentreView(world, 45, 5, 12, 800, 600);
    marker = group->AddMarker(45, 5);
    marker->setDescription("ABCD");
    label.setFontSize(10);
    label.setColorType(lcColor);
    label.setVisible(true);
  }
  // Takes the manual clock out again, so that tests run after this one do not read a clock that
  // stands still.
  ~LabelTest() override { ResetClock(); }

  // Draws the label of the shape at the rectangle (100, 100)-(120, 120); the text records.
  std::vector<const TCanvasRecord*> Draw(TLWShape* shape = nullptr) {
    // Clearing first means the records returned, and any that a test then fetches from rec itself,
    // belong to this one draw.
    rec.ClearRecords();
    TRect rect{100, 100, 120, 120};
    label.Draw(canvas, rect, shape != nullptr ? shape : marker);
    return rec.RecordsOf(TCanvasRecordKind::FillText);
  }
  // Drops the fractions of the recorded edges so that a box can be compared exactly with a
  // whole-pixel TRect.
  static TRect Box(const TCanvasRecord& r) {
    return TRect{static_cast<int32_t>(r.Rect.Left), static_cast<int32_t>(r.Rect.Top),
                 static_cast<int32_t>(r.Rect.Right), static_cast<int32_t>(r.Rect.Bottom)};
  }

  // The order of these members matters: manager is given the addresses of canvas and world, and
  // group and label are reached through manager. Members are built from top to bottom and
  // destroyed in reverse, so what is pointed to outlives what points to it.
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(10'000);
  TLWWorldInfo world;
  TRecordingCanvas rec{800, 600};
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = manager.getShapes("g");
  // A reference to the marker list's own label object, not a copy, so settings made here also
  // apply when manager.Draw() draws the list.
  TLabelShape& label = *group->Markers()->Labels();
  TLWShapeMarker* marker = nullptr;
};

TEST_F(LabelTest, DefaultsAndRefusedSettings) {
  // A label of its own is needed to see the defaults, because the fixture has already changed the
  // font size, colour type and visibility of the list's label.
  TLabelShape fresh(group->Markers());
  EXPECT_FALSE(fresh.Visible());
  EXPECT_EQ(fresh.MaxShow(), 1000);
  EXPECT_EQ(fresh.Margin(), 4);
  EXPECT_EQ(fresh.Align(), laTop);
  EXPECT_EQ(fresh.LabelType(), ltDescription);
  EXPECT_EQ(fresh.Color(), 0xFFF5F5DCu);
  EXPECT_EQ(fresh.FontSize(), 11);
  EXPECT_EQ(fresh.ShadowColor(), 0xFFFFFFFFu);
  EXPECT_EQ(fresh.MinZoom(), 10);
  EXPECT_EQ(fresh.MaxZoom(), 22);
  // The default alignment depends on the kind of list: lines and polygons centre their label,
  // while markers and points put it on top.
  EXPECT_EQ(group->Lines()->Labels()->Align(), laCenter);
  EXPECT_EQ(group->Polygones()->Labels()->Align(), laCenter);
  EXPECT_EQ(group->Pois()->Labels()->Align(), laTop);
  // The values just outside the accepted range of 2 to 15 are refused and leave the default of 3
  // in place. This loop has to come before the one that stores accepted values.
  for (uint8_t p : {1, 16}) {
    fresh.setPositionPrecision(p);
    EXPECT_EQ(fresh.PositionPrecision(), 3) << int(p);
  }
  for (uint8_t p : {2, 15}) {
    fresh.setPositionPrecision(p);
    EXPECT_EQ(fresh.PositionPrecision(), p);
  }
  fresh.setMaxWidth(-5);
  EXPECT_EQ(fresh.MaxWidth(), 0);
  // Visible only within the zoom range.
  label.setMinZoom(13);
  // The view is at zoom 12, one below the new minimum, so Visible() answers false although the
  // fixture called setVisible(true).
  EXPECT_FALSE(label.Visible());
}

// "ABCD" at size 10: 20 x 12 pixels, half the size 5; the shape's box (100,100)-(120,120).
TEST_F(LabelTest, TheBoxOfEveryAlignment) {
  // Worked example for laTop: the text is 20 wide, and 5 on either side makes 30, centred on x =
  // 110, so 95 to 125. The bottom is the shape's top less the margin, 100 - 4 = 96, and the height
  // of 12 + 5 = 17 puts the top at 79. laBottom mirrors this from 120 + 4 = 124.
  struct Case {
    TLabelShapeAlign align;
    std::string text;
    TRect box;
  };
  const Case cases[] = {
      {laTop, "ABCD", {95, 79, 125, 96}},    {laBottom, "ABCD", {95, 124, 125, 141}},
      {laLeft, "ABCD", {66, 101, 96, 118}},  {laRight, "ABCD", {124, 101, 154, 118}},
      {laCenter, "ABCD", {95, 94, 125, 117}},
      {laCenter, "1", {102, 101, 117, 110}},  // shrinks by 2 above and below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.align));
    label.setAlign(c.align);
    marker->setDescription(c.text);
    const auto texts = Draw();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(Box(*texts[0]), c.box);
    EXPECT_EQ(texts[0]->Text, c.text);
  }
}

TEST_F(LabelTest, TheConnectorJoinsTheShapesCentreToTheBox) {
  label.setConnectorLine(true);
  struct Case {
    TLabelShapeAlign align;
    TLabelShapeStyle style;
    const char* path;  // empty: no connector
  };
  // The end point depends on the style above and below the shape. For laTop the box ends at y =
  // 96: the transparent style draws to 96, the rectangle stops 4 short at 100. For laBottom the
  // box starts at 124: the rectangle stops there, the transparent style goes on to 128. On the
  // left both styles end at the box's edge, x = 96. A centred label covers the centre, so it has
  // no connector.
  const Case cases[] = {
      {laTop, lsRectangle, "M110,110 L110,100"},   {laTop, lsTransparent, "M110,110 L110,96"},
      {laBottom, lsRectangle, "M110,110 L110,124"}, {laBottom, lsTransparent, "M110,110 L110,128"},
      {laLeft, lsRectangle, "M110,110 L96,110"},    {laLeft, lsTransparent, "M110,110 L96,110"},
      {laRight, lsRectangle, "M110,110 L124,110"},  {laCenter, lsRectangle, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.align) + " " + std::to_string(c.style));
    label.setAlign(c.align);
    label.setStyle(c.style);
    Draw();
    // Two flags are kept because they fail differently: found needs the exact end point, while
    // fromCentre catches a line leaving the centre for anywhere, which a centred label must not
    // draw.
    bool found = false, fromCentre = false;
    for (const TCanvasRecord* r : rec.RecordsOf(TCanvasRecordKind::DrawPath)) {
      const std::string line = r->ToString();
      found = found || (*c.path != '\0' && line.find(std::string("path=") + c.path) != std::string::npos);
      fromCentre = fromCentre || line.find("path=M110,110 L") != std::string::npos;
    }
    EXPECT_EQ(found, *c.path != '\0') << rec.Text();
    EXPECT_EQ(fromCentre, *c.path != '\0') << rec.Text();
  }
}

// On a real surface: a box on either side of its shape leaves the shape and the margin beside
// it as they were (the box's one-pixel border straddles its edge, which lies Margin away).
TEST_F(LabelTest, ABoxOnEitherSideStaysClearOfItsShape) {
  TLWCanvas surface{1.0};
  surface.setSize(240, 240);
  const TBitmap& picture = *surface.Bitmap();
  // Several font sizes, odd and even, change the box's width and height and so how its edges
  // round; the gap to the shape must hold for all three.
  for (const int32_t size : {10, 11, 16}) {
    for (const TLabelShapeAlign align : {laLeft, laRight}) {
      SCOPED_TRACE(std::to_string(size) + " " + std::to_string(align));
      label.setFontSize(size);
      label.setAlign(align);
      label.setColor(0xFF0000FF);
      surface.Canvas()->Clear(0xFFFFFFFF);
      TRect rect{100, 100, 120, 120};
      label.Draw(surface, rect, marker);
      const int32_t margin = label.Margin();
      int32_t inside = 0, beside = 0;
      for (int32_t y = 90; y < 130; ++y)
        for (int32_t x = 0; x < 240; ++x) {
          if (picture.GetPixel(x, y) == 0xFFFFFFFFu) continue;
          // With a margin of 4, columns 97 to 122 must stay white. Columns 96 and 123 are counted
          // on neither side, because the box's border may touch them: the left box ends at x = 96
          // and the right one starts at x = 124.
          if (x > 100 - margin && x < 120 + margin - 1) ++inside;
          else if (align == laLeft ? x < 100 - margin : x >= 120 + margin) ++beside;
        }
      EXPECT_EQ(inside, 0) << "pixels of the label over the shape or its margin";
      EXPECT_GT(beside, 50) << "the box on its side";
    }
  }
}

TEST_F(LabelTest, ShadowTextIsOutlinedAndARoundBoxKeepsTheBorderSetting) {
  label.setShadowText(true);
  label.setShadowTextOffset(3);
  label.setShadowColor(0xFF112233);
  EXPECT_TRUE(Draw().empty());  // outlines, not plain text
  bool outlined = false;
  // The outline is recognised by its stroke: it takes the shadow colour, and its thickness is the
  // shadow offset of 3.
  for (const TCanvasRecord* r : rec.RecordsOf(TCanvasRecordKind::DrawPath))
    outlined = outlined || (r->Stroke.Color == 0xFF112233u && r->Stroke.Thickness == 3);
  EXPECT_TRUE(outlined) << rec.Text();

  label.setShadowText(false);
  label.setStyle(lsRoundRect);
  label.setBorderSize(3);
  Draw();
  EXPECT_EQ(label.BorderSize(), 3);
  const auto strokes = rec.RecordsOf(TCanvasRecordKind::DrawPath);
  ASSERT_FALSE(strokes.empty());
  // The round box is stroked 1 thick even though BorderSize is 3, and drawing must not write that
  // 1 back into the setting.
  EXPECT_EQ(strokes[0]->Stroke.Thickness, 1);
}

TEST_F(LabelTest, TheTextOfEveryKind) {
  marker->setHint("the hint");
  marker->setProperty("kind", "cafe");
  marker->setProperty("city", "Lyon");
  // 45.125 is exact in binary, so two decimals meet a true tie and the rounding rule shows: 45.12,
  // not 45.13. Moving the marker does not move the label here, since Draw passes a fixed
  // rectangle.
  marker->SetPosition(45.125, 5.5);
  group->AddMarker(1, 1);
  struct Case {
    TLabelShapeType type;
    uint8_t precision;
    const char* text;
  };
  label.setLabelProperty("kind");
  label.setLabelMask("[kind] in [city]");
  const Case cases[] = {
      {ltHint, 3, "the hint"},
      {ltDescription, 3, "ABCD"},
      {ltProperty, 3, "cafe"},
      {ltPosition, 2, "45.12 , 5.50"},  // half to even
      {ltPosition, 15, "45.125000000000000 , 5.500000000000000"},
      {ltMask, 3, "cafe in Lyon"},
      {ltIndexOf, 3, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    label.setLabelType(c.type);
    label.setPositionPrecision(c.precision);
    const auto texts = Draw();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Text, c.text);
  }
  label.setLabelType(ltIndexOf);
  // getShape counts from 0 but the label's text counts from 1, so the second marker, at index 1,
  // reads "2".
  EXPECT_EQ(label.getText(group->Markers()->getShape(1)), "2");
}

TEST_F(LabelTest, TheShapesStateDecidesWhetherItHasALabel) {
  struct Case {
    const char* name;
    TLabelShowOnly only;
    std::function<void()> set;
    bool drawn;
  };
  const Case cases[] = {
      {"all", lsoAll, [] {}, true},
      {"not selected", lsoSelected, [] {}, false},
      {"selected", lsoSelected, [this] { marker->setSelected(true); }, true},
      {"not hovered", lsoHover, [] {}, false},
      {"hovered", lsoHover, [this] { marker->setHover(true); }, true},
      {"not pressed", lsoPressed, [] {}, false},
      {"hidden by _lwt_label", lsoAll, [this] { marker->setProperty("_lwt_label", "1"); }, false},
      {"hidden by the group's _lwt_label", lsoAll, [this] { group->setProperties("_lwt_label:1"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker and the group are shared by the rows, so the state a row sets is undone before
    // the next; otherwise "selected" or the marker's own _lwt_label would carry over into later
    // rows.
    marker->setSelected(false);
    marker->setHover(false);
    marker->setProperty("_lwt_label", "");
    group->setProperties("");
    label.setShowOnlyIf(c.only);
    c.set();
    EXPECT_EQ(Draw().size(), c.drawn ? 1u : 0u);
  }
  group->setProperties("");
  label.setShowOnlyIf(lsoAll);
  // Confirms that a label is drawn again before the map is turned, so the empty result below comes
  // from lsrHideRotation and not from a leftover of the table.
  ASSERT_EQ(Draw().size(), 1u);
  world.FRotationAngle = 30;
  label.setRotation(lsrHideRotation);
  EXPECT_TRUE(Draw().empty());
  label.setRotation(lsrRotation);
  // The counter is compared with its value just before the draw, because nothing in this test
  // calls BeginPass to reset it.
  const int32_t before = label.FCount_Draw;
  Draw();
  EXPECT_EQ(label.FCount_Draw, before + 1);  // turned with the map
}

// Drawing a label leaves the canvas as it found it: what is drawn next keeps its opacities.
TEST_F(LabelTest, DrawingALabelPutsTheCanvasOpacitiesBack) {
  for (const float percent : {100.0f, 80.0f, 35.0f}) {
    SCOPED_TRACE(percent);
    canvas.setOpacity(percent);
    canvas.setFillOpacity(percent);
    // The values are read back from the canvas instead of reusing percent, so the check does not
    // depend on the scale in which the getters report.
    const float stroke = canvas.getOpacity(), fill = canvas.getFillOpacity();
    ASSERT_EQ(Draw().size(), 1u);
    EXPECT_FLOAT_EQ(canvas.getOpacity(), stroke);
    EXPECT_FLOAT_EQ(canvas.getFillOpacity(), fill);
  }
}

// The cut keeps whole characters, never divides by zero and never asks for a negative length.
TEST_F(LabelTest, ALabelWiderThanMaxWidthIsCutToWholeCharacters) {
  // A cut label's box keeps the full allowed width even if the shown text is shorter. In the first
  // row 16 characters of 5 pixels need 80, over the limit of 60; "ABCD..." covers 35, yet the box
  // is 60 + 10 = 70. At font size 1 a character advances half a pixel, which is 0 as a whole
  // number.
  struct Case {
    const char* name;
    int32_t fontSize, maxWidth;
    std::string text, shown;
    int32_t boxWidth;  // MaxWidth + the font size
  };
  const Case cases[] = {
      {"ASCII", 10, 60, "ABCDEFGHIJKLMNOP", "ABCD...", 70},
      {"two-byte characters", 10, 45, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9...", 55},
      {"narrower than one pixel a character", 1, 2, "abcdefghijklmnopqrst", "...", 3},
      {"a negative length", 10, 21, "ABCDEFGHIJ", "...", 31},
      {"a line feed is never cut", 10, 10, "AB\nCD", "AB\nCD", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label.setFontSize(c.fontSize);
    label.setMaxWidth(c.maxWidth);
    marker->setDescription(c.text);
    const auto texts = Draw();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Text, c.shown);
    // The width rule is for labels held to MaxWidth; a text with a line feed stays whole, so its
    // box is not compared.
    if (c.text.find('\n') == std::string::npos) {
      EXPECT_EQ(Box(*texts[0]).Right - Box(*texts[0]).Left, c.boxWidth);
    }
  }
}

TEST_F(LabelTest, ThePassBudgetAndTheMovingTimeLimit) {
  // Five calls against a budget of 3 leave the counter at 3: calls past the budget neither draw
  // nor count.
  label.setMaxShow(3);
  label.BeginPass();
  TRect rect{100, 100, 120, 120};
  for (int i = 0; i < 5; ++i) label.DrawAfterShape(canvas, rect, marker);
  EXPECT_EQ(label.FCount_Draw, 3);

  // Raised well out of reach, so that from here on the time limit alone can stop a label.
  label.setMaxShow(1000);
  manager.setIsMoving(true);
  manager.ShapesToDraw();  // the groups take the map's moving state
  ASSERT_TRUE(group->IsMoving());
  label.BeginPass();
  // The time runs from BeginPass: while the map moves, a label is still drawn at 499 ms and
  // refused at 500 ms.
  clock->AdvanceMs(499);
  label.DrawAfterShape(canvas, rect, marker);
  EXPECT_EQ(label.FCount_Draw, 1);
  clock->AdvanceMs(1);
  label.DrawAfterShape(canvas, rect, marker);
  EXPECT_EQ(label.FCount_Draw, 1);
  manager.setIsMoving(false);
  manager.ShapesToDraw();
  // No new pass has begun and 500 ms have still gone by, so this label is drawn just because the
  // group no longer moves.
  label.DrawAfterShape(canvas, rect, marker);
  EXPECT_EQ(label.FCount_Draw, 2);
}

// A drawing pass of 1500 labelled markers draws 1000 labels, and the next pass starts counting
// again.
TEST_F(LabelTest, AFramesMarkersDrawAtMostMaxShowLabels) {
  manager.Styles()->setTextRules(".marker {width:10;height:10}");
  // With the fixture's marker this makes 1500. The offsets stay within 0.039 degrees of latitude
  // and 0.037 of longitude, which keeps the markers close to the centre of the view.
  for (int i = 1; i < 1500; ++i) group->AddMarker(45 + (i % 40) * 0.001, 5 + (i / 40) * 0.001)->setDescription("m");
  for (int pass = 0; pass < 2; ++pass) {
    manager.ShapesToDraw();
    manager.ShapesReady = true;
    // Runs at least one style pass, then goes on while styles are pending; the cap of 100 keeps a
    // pass that never settles from hanging the test.
    for (int i = 0; i < 100 && (manager.isUpdateStyles || i == 0); ++i) manager.UpdateStyles();
    manager.Draw();
    EXPECT_EQ(label.FCount_Draw, 1000) << pass;
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Markers and points drawn from stamps on a real surface still get their labels.
TEST(LabelStampTest, StampedMarkersAndPointsGetTheirLabels) {
  TLWWorldInfo world;
  world.FScreenScale = 1;
  test::CentreView(world, 45, 5, 12, 400, 300);
  TLWCanvas canvas{1.0};
  canvas.setSize(400, 300);
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  manager.Styles()->setTextRules(".marker {width:10;height:10}");
  TLWShapes* g = manager.getShapes("g");
  for (int i = 0; i < 5; ++i) {
    g->AddMarker(45 + i * 0.001, 5)->setDescription("m");
    g->AddPoi(45 + i * 0.001, 5.001)->setDescription("p");
  }
  // Labels start hidden, so both lists must switch theirs on; the view's zoom of 12 lies within
  // their default range of 10 to 22.
  g->Markers()->Labels()->setVisible(true);
  g->Pois()->Labels()->setVisible(true);
  manager.ShapesToDraw();
  manager.ShapesReady = true;
  for (int i = 0; i < 100 && (manager.isUpdateStyles || i == 0); ++i) manager.UpdateStyles();
  manager.Draw();
  // No recorder is attached here, so the draw counters are the evidence. The two lists count
  // separately, 5 labels for the markers and 5 for the points.
  EXPECT_EQ(g->Markers()->Labels()->FCount_Draw, 5);
  EXPECT_EQ(g->Pois()->Labels()->FCount_Draw, 5);
}

}  // namespace
}  // namespace orvane
