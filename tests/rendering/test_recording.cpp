// The recording canvas: every call is logged with the state in force, and text is measured with
// fixed metrics, so painters can be tested without fonts or pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/lwRecordingCanvas.h"
#include "rendering/ulwGraphics.h"

using namespace orvane;

TEST(RecordingCanvas, LogsCallsWithTheStateInForce) {
  TRecordingCanvas rec(100, 80);
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setFontColor(0xFFFF0000);
  c.Pen().Color = 0xFF0000FF;
  c.PenWidth(3);
  c.setOpacity(50);
  c.setFillOpacity(25);
  c.Clip(0, 0, 50, 50);
  c.Rectangle(10, 10, 20, 20);
  c.UnClip();
  TBitmap sprite(8, 8);
  c.Draw(5, 6, sprite, 4, 4, 4, 0, 2, 2);
  EXPECT_EQ(rec.Text(),
            "ClipRect rect=0,0,50,50\n"
            "FillPath opacity=0.25 fill=FFFF0000 path=M10,10 L20,10 L20,20 L10,20 Z\n"
            "DrawPath opacity=0.5 stroke=FF0000FF width=3 dash=solid path=M10,10 L20,10 L20,20 L10,20 Z\n"
            "RestoreState clips=0\n"
            "DrawBitmap opacity=0.5 bitmap=8x8 source=4,0,8,4 dest=5,6,13,14\n");
  ASSERT_EQ(rec.Records().size(), 5u);
  EXPECT_EQ(rec.Records()[1].Clip.size(), 1u);  // drawn inside the clip
  EXPECT_TRUE(rec.Records()[4].Clip.empty());
  EXPECT_EQ(rec.RecordsOf(TCanvasRecordKind::DrawPath).size(), 1u);
}

TEST(RecordingCanvas, TextWithFixedMetrics) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setFontSize(10);  // 5 pixels a character, 12 a line
  EXPECT_EQ(c.TextExtent("abcd"), (TSize{20, 12}));
  EXPECT_EQ(c.TextExtent("ab\ncdef"), (TSize{20, 24}));
  EXPECT_EQ(c.TextExtent(""), (TSize{0, 12}));
  c.setFontColor(0xFF112233);
  c.setOpacity(80);
  // 30 pixels hold six characters: "one two three" wraps as "one", "two", "three".
  c.DrawText("one two three", {10, 0, 40, 100}, TTextAlign::Center);
  ASSERT_EQ(rec.Records().size(), 1u);
  const TCanvasRecord& r = rec.Records()[0];
  EXPECT_EQ(r.ToString(),
            "FillText opacity=0.8 color=FF112233 font=DejaVu Sans/10 box=10,0,40,100 align=center/center wrap "
            "text=one two three");
  EXPECT_EQ(r.TextRect, (TRectF{12.5f, 32, 37.5f, 68}));  // three lines of 12 centred in 100
  auto layout = rec.CreateTextLayout();
  layout->Font.Size = 10;
  layout->Text = "one two three";
  layout->WordWrap = true;
  layout->MaxSize = {30, 100};
  EXPECT_EQ(layout->LineCount(), 3);
  layout->Text = "abcdefghijklm";  // longer than a line: cut
  EXPECT_EQ(layout->LineCount(), 3);
  TPathData glyphs;
  layout->Text = "a b";
  layout->ConvertToPath(glyphs);
  const TRectF b = glyphs.GetBounds();  // two boxes, the space skipped
  EXPECT_FLOAT_EQ(b.Left, 0.5f);
  EXPECT_FLOAT_EQ(b.Top, 2.4f);
  EXPECT_FLOAT_EQ(b.Right, 14.5f);
  EXPECT_NEAR(b.Bottom, 10.8f, 1e-5);
}

TEST(RecordingCanvas, TextOutAndTurnedText) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setFontSize(10);
  c.TextOut(7, 8, "abc");
  EXPECT_EQ(rec.Records()[0].Rect, (TRectF{7, 8, 32, 20}));  // width 15 + 10, height 12
  EXPECT_EQ(rec.Records()[0].HorizontalAlign, TTextAlign::Leading);
  EXPECT_EQ(rec.Records()[0].VerticalAlign, TTextAlign::Center);
  EXPECT_FALSE(rec.Records()[0].WordWrap);
  rec.ClearRecords();
  c.setCenterRotation({50, 40});
  c.setAngle(30);
  c.TextOut(7, 8, "abc");
  const TCanvasRecord& r = rec.Records()[0];
  EXPECT_EQ(r.Rect, (TRectF{-7.5f, -6, 7.5f, 6}));  // centred on the rotation centre
  const TPointF centre = r.Matrix.Transform(TPointF{0, 0});
  EXPECT_NEAR(centre.X, 50, 1e-4);
  EXPECT_NEAR(centre.Y, 40, 1e-4);
  EXPECT_NEAR(r.Matrix.m12, std::sin(-30 * M_PI / 180), 1e-6);  // turned by minus the angle
}
