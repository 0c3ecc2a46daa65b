// The drawing surface: state, opacity rules, dashes, rotation, save/restore, clip, primitives,
// bitmaps and colour filters, probed on the pixels of small surfaces (and through the recording
// canvas where the geometry is the point).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas_probe.h"
#include "support/lwRecordingCanvas.h"
#include "rendering/ulwGraphics.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr TAlphaColor kRed = 0xFFFF0000;
constexpr TAlphaColor kBlue = 0xFF0000FF;
constexpr TAlphaColor kGreen = 0xFF00FF00;

// A 100 x 100 surface at scale 1, transparent, red brush, blue pen of width 4.
struct Surface {
  TLWCanvas c{1.0};
  explicit Surface(double scale = 1.0, int w = 100, int h = 100) : c(scale) {
    c.setSize(w, h);
    c.Clear(0);
    c.setFontColor(kRed);
    c.Pen().Color = kBlue;
    c.PenWidth(4);
  }
  TAlphaColor px(int x, int y) const { return c.Bitmap()->GetPixel(x, y); }
};

// The points of a recorded path, as text.
std::string PathOf(const TCanvasRecord& r) { return r.Path.Data(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// State

TEST(LWCanvasState, NewSurface) {
  TLWCanvas c(1.5);
  EXPECT_EQ(c.Opacity(), 1.0f);
  EXPECT_EQ(c.FillOpacity(), 1.0f);
  EXPECT_EQ(c.Width(), 320);
  EXPECT_EQ(c.Height(), 240);
  EXPECT_EQ(c.Bitmap()->Width(), 480);
  EXPECT_EQ(c.Bitmap()->Height(), 360);
  EXPECT_EQ(c.FontSize(), 11);
  EXPECT_EQ(c.Canvas()->Scale(), 1.5);
  EXPECT_EQ(FindInk(*c.Bitmap()).Count, 0);  // transparent

  EXPECT_THROW(TLWCanvas(0.0), EArgumentException);
  EXPECT_THROW(TLWCanvas(NAN), EArgumentException);
  EXPECT_THROW(c.setScale(-1), EArgumentException);
}

TEST(LWCanvasState, SizeAndScale) {
  TLWCanvas c(2.0);
  c.setFontSize(17);
  TRecordingCanvas rec;
  c.setCanvas(&rec);
  c.setSize(50, 25);
  EXPECT_EQ(c.Bitmap()->Width(), 100);
  EXPECT_EQ(c.Bitmap()->Height(), 50);
  // A new size makes the new bitmap's canvas current, with the former bitmap canvas's font.
  EXPECT_NE(c.Canvas(), &rec);
  EXPECT_EQ(c.FontSize(), 17);
  // Non-positive sizes and an unchanged size are ignored; the scale waits for a size change.
  TBitmap* before = c.Bitmap();
  c.setSize(0, 10);
  c.setSize(50, -1);
  c.setSize(50, 25);
  EXPECT_EQ(c.Bitmap(), before);
  c.setScale(1.25);
  c.setSize(50, 25);
  EXPECT_EQ(c.Bitmap()->Width(), 100);
  c.setWidth(41);  // nint(41 x 1.25) = nint(51.25)
  EXPECT_EQ(c.Bitmap()->Width(), 51);
  EXPECT_EQ(c.Bitmap()->Height(), 31);  // nint(31.25)
  // A bitmap too large for the platform leaves everything as it was.
  EXPECT_THROW(c.setSize(100000, 10), EBitmapError);
  EXPECT_EQ(c.Width(), 41);
  EXPECT_EQ(c.Bitmap()->Width(), 51);
}

TEST(LWCanvasState, OpacityRulesAndPenWidth) {
  TLWCanvas c(1.0);
  struct Case {
    float in;
    float stroke;  // setOpacity: any positive value is a percentage
    float fill;    // setFillOpacity: only values above 1 are percentages
  };
  const Case cases[] = {{1, 0.01f, 1}, {100, 1, 1}, {50, 0.5f, 0.5f}, {0.5f, 0.005f, 0.5f},
                        {0, 0, 0},     {-5, -5, -5}, {150, 1.5f, 1.5f}};
  for (const Case& k : cases) {
    c.setOpacity(k.in);
    c.setFillOpacity(k.in);
    EXPECT_FLOAT_EQ(c.Opacity(), k.stroke) << k.in;
    EXPECT_FLOAT_EQ(c.FillOpacity(), k.fill) << k.in;
  }
  for (int w : {0, -3}) {
    c.PenWidth(w);
    EXPECT_EQ(c.PenSize(), 1);
    EXPECT_EQ(c.Pen().Thickness, 1);
  }
  c.setPenSize(7);
  EXPECT_EQ(c.Pen().Thickness, 7);
}

TEST(LWCanvasState, PenStylesMapToDashes) {
  TLWCanvas c(1.0);
  const std::pair<TPenStyle, TStrokeDash> table[] = {{psDot, TStrokeDash::Dot},
                                                     {psDash, TStrokeDash::Dash},
                                                     {psDashDot, TStrokeDash::DashDot},
                                                     {psUserStyle, TStrokeDash::Solid},
                                                     {psSolid, TStrokeDash::Solid}};
  for (const auto& [style, dash] : table) {
    c.setPenStyle(style);
    EXPECT_EQ(c.Pen().Dash, dash) << static_cast<int>(style);
  }
  c.StylePolyline(3, kGreen, psDash);
  EXPECT_EQ(c.Pen().Color, kGreen);
  EXPECT_EQ(c.Pen().Thickness, 3);
  EXPECT_EQ(c.Pen().Dash, TStrokeDash::Dash);
  // The user pattern is taken by the operations that honour it.
  c.Ellipse(0, 0, 10, 10, {4, 2}, psUserStyle);
  EXPECT_EQ(c.Pen().Dash, TStrokeDash::Custom);
  EXPECT_EQ(c.Pen().DashArray, (std::vector<float>{4, 2}));
}

TEST(LWCanvasState, DrawingAfterRestoreCanvasFollowsTheSavedTransform) {
  // Pictures drawn between SaveCanvas and RestoreCanvas, the transform changed in between or
  // not, and one more after: the same pixels as the same pictures drawn with the transform set
  // by hand each time.
  TBitmap pic(6, 4);
  pic.Clear(0xC0806040);
  struct Case {
    const char* name;
    double saved;   // translation when saving (x and y)
    double inside;  // translation set between save and restore; saved: left as it is
  };
  const Case cases[] = {{"unchanged", 5, 5}, {"moved", 5, 17}, {"moved back to zero", 0, 9}, {"fractional", 2.5, 2.5}};
  for (const Case& c : cases) {
    TLWCanvas restored(1.0), manual(1.0);
    for (TLWCanvas* v : {&restored, &manual}) {
      v->setSize(60, 60);
      v->Clear(0);
    }
    restored.Canvas()->SetMatrix(TMatrix::CreateTranslation(c.saved, c.saved));
    for (int i = 0; i < 3; ++i) {
      restored.SaveCanvas();
      if (c.inside != c.saved) restored.Canvas()->SetMatrix(TMatrix::CreateTranslation(c.inside, c.inside));
      restored.Draw(10 * i, 3 * i, pic);
      restored.RestoreCanvas();
      manual.Canvas()->SetMatrix(TMatrix::CreateTranslation(c.inside, c.inside));
      manual.Draw(10 * i, 3 * i, pic);
    }
    restored.Draw(30, 30, pic);
    manual.Canvas()->SetMatrix(TMatrix::CreateTranslation(c.saved, c.saved));
    manual.Draw(30, 30, pic);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        ASSERT_EQ(restored.Bitmap()->GetPixel(x, y), manual.Bitmap()->GetPixel(x, y)) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST(LWCanvasState, SaveCanvasHoldsOneSlot) {
  TLWCanvas c(1.0);
  c.setFontColor(kRed);
  c.PenWidth(2);
  c.setAngle(30);
  c.SaveCanvas();
  c.setFontColor(kGreen);
  c.PenWidth(5);
  c.setAngle(45);
  c.Canvas()->SetMatrix(TMatrix::CreateTranslation(3, 4));
  c.SaveCanvas();  // overwrites the first
  c.setFontColor(kBlue);
  c.PenWidth(9);
  c.setAngle(60);
  c.setOpacity(20);
  c.setFillOpacity(30);
  c.Canvas()->SetMatrix(TMatrix::Identity());
  for (int i = 0; i < 2; ++i) {
    c.RestoreCanvas();
    EXPECT_EQ(c.FontColor(), kGreen);
    EXPECT_EQ(c.PenSize(), 5);
    EXPECT_EQ(c.Angle(), 45);
    EXPECT_NEAR(c.CosAngle(), std::cos(45 * M_PI / 180), 1e-12);
    EXPECT_EQ(c.Canvas()->Matrix(), TMatrix::CreateTranslation(3, 4));
    EXPECT_EQ(c.Opacity(), 1.0f);
    EXPECT_EQ(c.FillOpacity(), 1.0f);
    c.setFontColor(kBlue);
    c.setOpacity(20);
  }
}

TEST(LWCanvasState, BeginUpdateIsCounted) {
  // A canvas whose scene can be made to fail.
  struct SceneCanvas : TRecordingCanvas {
    bool ok = true;
    int begun = 0, ended = 0;
    bool BeginScene() override { return ok && ++begun > 0; }
    void EndScene() override { ++ended; }
  } scene;
  TLWCanvas c(1.0);
  c.setCanvas(&scene);
  c.PenWidth(5);
  c.Pen().Cap = TStrokeCap::Round;
  c.Pen().Join = TStrokeJoin::Round;
  c.Pen().Kind = TBrushKind::None;
  EXPECT_TRUE(c.BeginUpdate());
  EXPECT_EQ(c.Pen().Thickness, 5);
  EXPECT_EQ(c.Pen().Cap, TStrokeCap::Flat);
  EXPECT_EQ(c.Pen().Join, TStrokeJoin::Bevel);
  EXPECT_EQ(c.Pen().Kind, TBrushKind::Solid);
  c.Pen().Cap = TStrokeCap::Round;
  EXPECT_TRUE(c.BeginUpdate());  // nested: the scene is already there
  EXPECT_EQ(c.Pen().Cap, TStrokeCap::Round);
  c.EndUpdate();
  EXPECT_EQ(scene.ended, 0);
  c.EndUpdate();
  c.EndUpdate();  // one too many: ignored
  EXPECT_EQ(scene.begun, 1);
  EXPECT_EQ(scene.ended, 1);
  scene.ok = false;
  EXPECT_FALSE(c.BeginUpdate());
  c.EndUpdate();
  EXPECT_EQ(scene.ended, 1);  // nothing was begun
}

// ---------------------------------------------------------------------------------------------
// Fill, stroke and the two opacity rules

TEST(LWCanvasPrimitives, FillAndStrokeFollowTheirOwnOpacity) {
  struct Case {
    float opacity, fillOpacity;
    int strokeAlpha, fillAlpha;
  };
  const Case cases[] = {
      {100, 100, 255, 255},
      {50, 50, 128, 128},
      {1, 1, 3, 255},      // 1 % stroke, but a full fill
      {0, 0.25f, 0, 64},   // no outline; a fraction passes through setFillOpacity
      {100, 0, 255, 0},    // no fill
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.opacity << " / " << k.fillOpacity);
    Surface s;
    s.c.setOpacity(k.opacity);
    s.c.setFillOpacity(k.fillOpacity);
    s.c.Rectangle(20, 20, 80, 80);
    const TAlphaColor stroke = s.px(19, 50);  // on the outline (20 +/- 2), outside the fill
    const TAlphaColor fill = s.px(50, 50);
    EXPECT_NEAR(Alpha(stroke), k.strokeAlpha, 1);
    if (k.strokeAlpha > 0) {
      EXPECT_EQ(stroke & 0xFFFFFF, kBlue & 0xFFFFFF);
    }
    EXPECT_NEAR(Alpha(fill), k.fillAlpha, 1);
    if (k.fillAlpha > 0) {
      EXPECT_EQ(fill & 0xFFFFFF, kRed & 0xFFFFFF);
    }
    EXPECT_EQ(s.px(10, 10), 0u);
  }
}

TEST(LWCanvasPrimitives, FillRectangleForms) {
  Surface s;
  s.c.setFillOpacity(50);
  s.c.FillRectangle(TRectF{0, 0, 40, 40});  // at the fill opacity, no outline
  s.c.FillRectangle(60, 0, 100, 40);        // always opaque
  EXPECT_NEAR(Alpha(s.px(20, 20)), 128, 1);
  EXPECT_EQ(s.px(80, 20), kRed);
  EXPECT_EQ(s.px(39, 20), 0x80FF0000u);  // no blue outline
  s.c.setFillOpacity(0);
  s.c.FillRectangle(TRectF{0, 60, 40, 100});  // the fill opacity is not tested: nothing shows
  EXPECT_EQ(s.px(20, 80), 0u);
  // Clear works on the own bitmap.
  s.c.Clear(0x80FFFFFF);
  EXPECT_EQ(s.px(20, 20), 0x80FFFFFFu);
}

TEST(LWCanvasPrimitives, DashPatternsOnAHorizontalLine) {
  struct Case {
    TPenStyle style;
    TDashStyle pattern;
    const char* expected;  // one character per 2-pixel step along x = 1, 3, 5 ...: # painted
  };
  const Case cases[] = {
      {psSolid, {}, "################"},
      {psDash, {}, "###-###-###-###-"},        // 3 widths on, 1 off (width 2)
      {psDot, {}, "#-#-#-#-#-#-#-#-"},         // 1 on, 1 off
      {psDashDot, {}, "###-#-###-#-###-"},
      {psUserStyle, {6, 4}, "###--###--###--#"},  // pixels
      {psUserStyle, {}, "################"},      // an empty pattern is solid
      {psUserStyle, {0, 0}, "################"},  // so is a pattern without a length
      {psUserStyle, {5, -1}, "################"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    Surface s;
    s.c.PenWidth(2);
    std::vector<TPoint> pts{{0, 10}, {32, 10}};
    s.c.Polyline(pts, 1, 0, k.pattern, k.style, false);
    std::string seen;
    for (int x = 1; x < 32; x += 2) seen += Alpha(s.px(x, 10)) > 128 ? '#' : '-';
    EXPECT_EQ(seen, k.expected);
  }
}

TEST(LWCanvasPrimitives, FloatPolygonTreatsTheUserStyleAsSolid) {
  Surface s;
  s.c.setFillOpacity(0);
  s.c.PenWidth(2);
  TPolygon square{{10, 10}, {50, 10}, {50, 50}, {10, 50}};
  s.c.Polygon(square, {2, 6}, psUserStyle);
  for (int x = 12; x < 50; x += 3) EXPECT_GT(Alpha(s.px(x, 10)), 128) << x;
  // The integer polygon honours it.
  Surface t;
  t.c.setFillOpacity(0);
  t.c.PenWidth(2);
  t.c.Polygon(std::vector<TPoint>{{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {2, 6}, psUserStyle, false);
  int gaps = 0;
  for (int x = 12; x < 50; ++x) gaps += Alpha(t.px(x, 10)) < 64;
  EXPECT_GT(gaps, 15);
}

TEST(LWCanvasPrimitives, EvenOddFillLeavesHoles) {
  Surface s;
  s.c.setOpacity(0);
  TPathData rings("M10 10H90V90H10Z M30 30H70V70H30Z M40 40H60V60H40Z");
  s.c.Polygon(rings, {}, psSolid);
  EXPECT_EQ(s.px(20, 20), kRed);
  EXPECT_EQ(s.px(35, 50), 0u);  // the hole
  EXPECT_EQ(s.px(50, 50), kRed);  // an island in the hole
  // The same ring drawn counter-clockwise still makes a hole (not the winding rule).
  Surface t;
  t.c.setOpacity(0);
  t.c.Polygon(TPathData("M10 10H90V90H10Z M30 30V70H70V30Z"), {}, psSolid);
  EXPECT_EQ(t.px(50, 50), 0u);
}

TEST(LWCanvasPrimitives, HatchedAndBitmapBrushes) {
  Surface s;
  s.c.setOpacity(0);
  s.c.Brush().setStyle(bsHorizontal);
  s.c.FillRectangle(0, 0, 32, 32);
  int painted = 0;
  for (int y = 0; y < 32; ++y) painted += Alpha(s.px(5, y)) == 255;
  EXPECT_EQ(painted, 4);  // one line every 8 pixels
  EXPECT_EQ(s.px(5, 1), 0u);
  s.c.Brush().setStyle(bsClear);
  s.c.FillRectangle(40, 0, 60, 20);
  EXPECT_EQ(s.px(50, 10), 0u);

  TBitmap tile(2, 2);
  tile.SetPixel(0, 0, kGreen);
  tile.SetPixel(1, 1, kGreen);
  s.c.Brush().setBitmap(tile);
  s.c.Brush().setStyle(bsGraphic);
  s.c.FillRectangle(61, 61, 71, 71);  // the pattern starts at the figure's corner
  EXPECT_EQ(s.px(61, 61), kGreen);
  EXPECT_EQ(s.px(62, 61), 0u);
  EXPECT_EQ(s.px(64, 64), kGreen);
  tile.SetSize(0, 0);  // the brush keeps its pixels
  s.c.FillRectangle(80, 80, 90, 90);
  EXPECT_EQ(s.px(80, 80), kGreen);
}

// ---------------------------------------------------------------------------------------------
// Rotation

TEST(LWCanvasRotation, RectangleTurnsAboutTheCentreAndStaysAxisAligned) {
  TRecordingCanvas rec(200, 200);
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setCenterRotation({50, 50});
  c.setAngle(90);
  c.Rectangle(30, 40, 70, 60);  // 40 x 20 about its own centre
  ASSERT_EQ(rec.RecordsOf(TCanvasRecordKind::FillPath).size(), 1u);
  EXPECT_EQ(PathOf(*rec.RecordsOf(TCanvasRecordKind::FillPath)[0]), "M40,30 L60,30 L60,70 L40,70 Z");
  // The integer points: cx + nint(dx cos - dy sin), cy + nint(dx sin + dy cos).
  int x = 60, y = 50, x2 = 50, y2 = 47;
  c.RotationXYX2Y2(x, y, x2, y2);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
  EXPECT_EQ(x2, 53);
  EXPECT_EQ(y2, 50);
  x = 60, y = 50, x2 = 53, y2 = 50;
  c.setAngle(30);  // (10, 0) -> (8.66, 5): rounds to (9, 5); (3, 0) -> (2.598, 1.5) rounds to (3, 1 or 2)
  c.RotationXYX2Y2(x, y, x2, y2);
  EXPECT_EQ(x, 59);
  EXPECT_EQ(y, 55);
  EXPECT_EQ(x2, 53);
}

TEST(LWCanvasRotation, PolygonsTurnCopiesOrInPlace) {
  TRecordingCanvas rec(200, 200);
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setCenterRotation({0, 0});
  c.setAngle(90);
  const std::vector<TPoint> ints{{10, 0}, {20, 0}, {20, 5}};
  c.Polygon(ints, {}, psSolid, false);
  EXPECT_EQ(ints[0].X, 10);  // the caller's points are not changed
  EXPECT_EQ(PathOf(*rec.RecordsOf(TCanvasRecordKind::DrawPath)[0]), "M0,10 L0,20 L-5,20 L0,10 Z");
  TPolygon floats{{10, 0}, {20, 0}};
  c.Polylines(floats, {}, psSolid);
  EXPECT_EQ(floats[0], (TPointF{0, 10}));  // turned in place
  EXPECT_EQ(floats[1], (TPointF{0, 20}));
}

TEST(LWCanvasRotation, TransformsComposeWithTheDeviceScale) {
  Surface s(2.0);  // 200 x 200 device pixels
  s.c.setOpacity(0);
  // Rotate replaces the transform: turn 90 degrees, then move to (50, 0).
  s.c.Rotate(90, 50, 0);
  s.c.FillRectangle(TRectF{0, 0, 10, 5});  // -> logical x 45..50, y 0..10
  EXPECT_EQ(s.px(95, 10), kRed);
  EXPECT_EQ(s.px(85, 10), 0u);
  EXPECT_EQ(s.px(95, 25), 0u);
  s.c.Rotate(0, 0, 0);
  s.c.FillRectangle(TRectF{0, 60, 10, 70});
  EXPECT_EQ(s.px(10, 130), kRed);
  // CompensateRotation: a pure turn by Angle about the origin.
  s.c.setAngle(180);
  s.c.CompensateRotation();
  s.c.Brush().Color = kGreen;
  s.c.FillRectangle(TRectF{-90, -90, -80, -80});  // -> 80..90 logical
  EXPECT_EQ(s.px(170, 170), kGreen);
  EXPECT_THROW(s.c.Rotate(NAN, 0, 0), EArgumentException);
}

// ---------------------------------------------------------------------------------------------
// Clip

TEST(LWCanvasClip, ClipLimitsDrawingAndUnClipRestores) {
  Surface s(2.0);
  s.c.setOpacity(0);
  s.c.Clip(10, 10, 20, 20);
  s.c.FillRectangle(0, 0, 100, 100);
  EXPECT_EQ(s.px(40, 40), kRed);   // logical (20, 20)
  EXPECT_EQ(s.px(70, 70), 0u);     // logical (35, 35)
  EXPECT_EQ(s.px(10, 10), 0u);     // logical (5, 5)
  s.c.UnClip();
  s.c.FillRectangle(0, 0, 100, 100);
  EXPECT_EQ(s.px(70, 70), kRed);
}

TEST(LWCanvasClip, ClipsDoNotNest) {
  Surface s;
  s.c.setOpacity(0);
  s.c.Clip(0, 0, 50, 100);
  s.c.Clip(0, 0, 100, 50);  // saves the state with the first clip in force
  s.c.UnClip();
  s.c.FillRectangle(0, 0, 100, 100);
  EXPECT_EQ(s.px(25, 75), kRed);
  EXPECT_EQ(s.px(75, 25), 0u);  // still limited by the first clip
  // UnClip also puts back the brush of the saved state.
  Surface t;
  t.c.setOpacity(0);
  t.c.Clip(0, 0, 10, 10);
  t.c.Brush().Color = kGreen;
  t.c.UnClip();
  EXPECT_EQ(t.c.Brush().Color, kRed);
}

// ---------------------------------------------------------------------------------------------
// Figures

TEST(LWCanvasPrimitives, RoundRectWithDifferentRadii) {
  Surface s;
  s.c.setOpacity(0);
  s.c.RoundRect(10, 10, 90, 90, 30, 8);
  EXPECT_EQ(s.px(50, 50), kRed);
  EXPECT_EQ(s.px(50, 11), kRed);  // straight top edge
  // Corners 30 wide and 8 high (centre of the top-left one at (40, 18)):
  EXPECT_EQ(s.px(11, 11), 0u);
  EXPECT_EQ(s.px(16, 11), 0u);    // inside a round corner of radius 8
  EXPECT_EQ(s.px(11, 25), kRed);  // outside a round corner of radius 30
  EXPECT_EQ(s.px(35, 11), kRed);
}

TEST(LWCanvasPrimitives, StarAndHexagon) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.DrawHexagon({0, 0, 100, 60}, {}, psSolid);
  // Radius 30 (half the smaller side), centre (30, 30): not the rectangle's middle.
  EXPECT_EQ(PathOf(*rec.RecordsOf(TCanvasRecordKind::FillPath)[0]), "M60,30 L45,56 L15,56 L0,30 L15,4 L45,4 Z");
  rec.ClearRecords();
  c.DrawStar({0, 0, 100, 100}, {}, psSolid);
  const TPathData star = rec.RecordsOf(TCanvasRecordKind::FillPath)[0]->Path;
  ASSERT_EQ(star.Count(), 11u);  // ten points and the close
  // r = 48, centre (50, 54.5454...): point 5 straight up, point 0 the inner one below.
  EXPECT_EQ(star[5].Point, (TPointF{50, 6}));
  EXPECT_EQ(star[0].Point, (TPointF{50, 72}));
  EXPECT_EQ(star[1].Point, (TPointF{78, 93}));  // trunc(50 + 48 sin 36), trunc(54.5 + 48 cos 36)
  // Painted: the middle is filled, the corners are not.
  Surface s;
  s.c.setOpacity(0);
  s.c.DrawStar({0, 0, 100, 100}, {}, psSolid);
  s.c.Brush().Color = kGreen;
  s.c.DrawHexagon({0, 0, 100, 60}, {}, psSolid);
  EXPECT_EQ(s.px(50, 70), kRed);
  EXPECT_EQ(s.px(30, 30), kGreen);
  EXPECT_EQ(s.px(3, 95), 0u);
}

TEST(LWCanvasPrimitives, PolylineCountsSegments) {
  const std::vector<TPoint> five{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}};
  struct Case {
    int count;
    const char* path;
  };
  const Case cases[] = {
      {0, "M0,0 L10,0 L20,0 L30,0 L40,0"},
      {-4, "M0,0 L10,0 L20,0 L30,0 L40,0"},
      {2, "M0,0 L10,0 L20,0"},
      {99, "M0,0 L10,0 L20,0 L30,0 L40,0"},  // stops at the last point
  };
  for (const Case& k : cases) {
    TRecordingCanvas rec;
    TLWCanvas c(1.0);
    c.setCanvas(&rec);
    EXPECT_FALSE(c.Polyline(five, k.count, 0, {}, psSolid, false));
    ASSERT_EQ(rec.Records().size(), 1u) << k.count;
    EXPECT_EQ(PathOf(rec.Records()[0]), k.path) << k.count;
  }
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.Polyline({}, 0, 0, {}, psSolid, false);
  c.Polygon(std::vector<TPoint>{{1, 1}}, {}, psSolid, false);
  EXPECT_TRUE(rec.Records().empty());
  // The integer polygon strokes a closed ring of five points for four.
  c.Polygon(std::vector<TPoint>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, psSolid, false);
  EXPECT_EQ(PathOf(*rec.RecordsOf(TCanvasRecordKind::DrawPath)[0]), "M0,0 L10,0 L10,10 L0,10 L0,0 Z");
  // PolylineToPath: Count 0 leaves the scratch path alone.
  c.Path().Clear();
  c.Path().MoveTo({7, 7});
  EXPECT_FALSE(c.PolylineToPath(five, 0));
  EXPECT_EQ(c.Path().Data(), "M7,7");
  EXPECT_TRUE(c.PolylineToPath(five, 1));
  EXPECT_EQ(c.Path().Data(), "M0,0 L10,0");
  EXPECT_EQ(c.Pen().Cap, TStrokeCap::Flat);
  EXPECT_EQ(c.Pen().Join, TStrokeJoin::Bevel);
}

TEST(LWCanvasPrimitives, PolyDrawsBezierChainsWithinThePoints) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  const std::vector<TPoint> pts{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {10, -10}, {20, -10}, {20, 0}};
  c.Poly(true, pts, 6, 3, kGreen, psSolid, {}, 0);
  ASSERT_EQ(rec.Records().size(), 1u);
  EXPECT_EQ(PathOf(rec.Records()[0]), "M0,0 C0,10 10,10 10,0 C10,-10 20,-10 20,0 Z");
  EXPECT_EQ(rec.Records()[0].Stroke.Color, kGreen);
  EXPECT_EQ(rec.Records()[0].Stroke.Thickness, 3);
  // A count beyond the points stops at the last one; an incomplete curve is left out.
  rec.ClearRecords();
  c.Poly(true, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 1000, 1, kGreen, psSolid, {}, 0);
  EXPECT_EQ(PathOf(rec.Records()[0]), "M0,0 C1,1 2,2 3,3 Z");
  rec.ClearRecords();
  c.Poly(true, pts, 0, 1, kGreen, psSolid, {}, 0);
  c.Poly(true, pts, 3, 1, kGreen, psSolid, {}, 9);
  EXPECT_TRUE(rec.Records().empty());
  c.Poly(false, pts, 2, 1, kGreen, psSolid, {}, 0);
  EXPECT_EQ(PathOf(rec.Records()[0]), "M0,0 L0,10 L10,10");
}

TEST(LWCanvasPrimitives, AlphaBlendPolygonPutsStateBack) {
  Surface s;
  s.c.setOpacity(80);
  s.c.setFillOpacity(100);
  s.c.AlphaBlendPolygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}, kGreen, 50);
  EXPECT_FLOAT_EQ(s.c.Opacity(), 0.8f);
  EXPECT_EQ(s.c.Brush().Color, kRed);
  EXPECT_EQ(s.px(50, 50), kGreen);                   // filled at the fill opacity
  EXPECT_NEAR(Alpha(s.px(9, 50)), 128, 2);           // outlined at 50 %
}

TEST(LWCanvasPrimitives, EllipsesAndCircles) {
  Surface s;
  s.c.setOpacity(0);
  s.c.setLeft(0);
  s.c.setTop(0);
  s.c.setRight(40);
  s.c.setBottom(20);
  s.c.Ellipse({}, psSolid);
  EXPECT_EQ(s.px(20, 10), kRed);
  EXPECT_EQ(s.px(2, 2), 0u);
  s.c.FillCircle({50, 50, 90, 90});
  EXPECT_EQ(s.px(70, 70), kRed);
  EXPECT_EQ(s.px(52, 52), 0u);
}

// ---------------------------------------------------------------------------------------------
// Path data

TEST(LWCanvasPathData, DrawsFittedIntoTheRectangleAtTheStrokeOpacity) {
  Surface s;
  s.c.Pen().Kind = TBrushKind::None;
  s.c.setFillOpacity(0);  // not used by path data
  s.c.setOpacity(100);
  s.c.setLeft(10);
  s.c.setTop(20);
  s.c.setRight(50);
  s.c.setBottom(40);
  s.c.DrawData("M0 0h4v4h-4z");
  const Ink ink = FindInk(*s.c.Bitmap());
  EXPECT_EQ(ink.Left, 10);
  EXPECT_EQ(ink.Top, 20);
  EXPECT_EQ(ink.Right, 49);
  EXPECT_EQ(ink.Bottom, 39);
  EXPECT_EQ(s.px(30, 30), kRed);
  s.c.setOpacity(0);
  s.c.DrawData("M0 0h4v4h-4z", TRectF{60, 60, 90, 90});
  EXPECT_EQ(s.px(75, 75), 0u);
  s.c.setOpacity(50);
  s.c.DrawData("M0 0h4v4h-4z", TRectF{60, 60, 90, 90});
  EXPECT_NEAR(Alpha(s.px(75, 75)), 128, 1);
}

TEST(LWCanvasPathData, RotationWorksOnACopy) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setLeft(0);
  c.setTop(0);
  c.setRight(20);
  c.setBottom(10);
  const std::string tri = "M0 0L10 0L0 5Z";
  c.DrawData(tri);
  const std::string plain = PathOf(rec.Records()[0]);
  EXPECT_EQ(plain, "M0,0 L20,0 L0,10 Z");
  c.setAngle(90);
  c.DrawData(tri);
  EXPECT_NE(PathOf(rec.Records()[2]), plain);
  c.setAngle(0);
  c.DrawData(tri);
  EXPECT_EQ(PathOf(rec.Records()[4]), plain);  // the cached path was not turned
  // The path form fits the given path in place when no angle is set.
  TPathData own("M0 0L1 1");
  c.DrawData(own);
  EXPECT_EQ(own.Data(), "M0,0 L20,10");
}

TEST(LWCanvasPathData, MalformedDataRaisesAndDrawsNothing) {
  TRecordingCanvas rec;
  TLWCanvas c(1.0);
  c.setCanvas(&rec);
  c.setRight(10);
  c.setBottom(10);
  EXPECT_THROW(c.DrawData("M0 0L"), EPathDataError);
  EXPECT_THROW(c.DrawData("M0 0L"), EPathDataError);  // not cached as a success
  EXPECT_THROW(c.DrawData("Q1"), EPathDataError);
  EXPECT_TRUE(rec.Records().empty());
  c.DrawData("M0 0L1 1");
  EXPECT_EQ(rec.Records().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {
// 4 x 4: top-left quadrant red, top-right green, bottom-left blue, bottom-right white.
TBitmap Quadrants() {
  TBitmap b(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) b.SetPixel(x, y, y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : 0xFFFFFFFF));
  }
  return b;
}
}  // namespace

TEST(LWCanvasBitmaps, SourceAndDestinationRectangles) {
  const TBitmap q = Quadrants();
  Surface s;
  s.c.Draw(0, 0, q);
  EXPECT_EQ(s.px(0, 0), kRed);
  EXPECT_EQ(s.px(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(s.px(4, 0), 0u);
  // With an origin: the W x H part starting there, scaled by the ratios.
  s.c.Draw(10, 0, q, 2, 2, 2, 0, 5, 5);  // the green quadrant into 10 x 10
  EXPECT_EQ(s.px(10, 0), kGreen);
  EXPECT_EQ(s.px(19, 9), kGreen);
  EXPECT_EQ(s.px(20, 5), 0u);
  // Without an origin: the whole bitmap into nint(W x ratio) x nint(H x ratio).
  s.c.Draw(30, 0, q, 2, 2, 0, 0, 10, 10);  // all four quadrants into 20 x 20
  EXPECT_EQ(s.px(32, 2), kRed);
  EXPECT_EQ(s.px(47, 2), kGreen);
  EXPECT_EQ(s.px(32, 17), kBlue);
  EXPECT_EQ(s.px(50, 2), 0u);
  // A source beyond the bitmap is limited to it.
  s.c.Draw(60, 0, q, 4, 4, 2, 2, 5, 5);  // the white quadrant: 10 x 10 of the 20 x 20 box
  EXPECT_EQ(s.px(65, 5), 0xFFFFFFFFu);
  EXPECT_EQ(s.px(75, 5), 0u);
  // At the stroke opacity.
  s.c.setOpacity(50);
  s.c.Draw(0, 50, q);
  EXPECT_NEAR(Alpha(s.px(0, 50)), 128, 1);
  EXPECT_EQ(Red(s.px(0, 50)), 255);
  s.c.setOpacity(0);
  s.c.Draw(0, 60, q);
  EXPECT_EQ(s.px(0, 60), 0u);
}

TEST(LWCanvasBitmaps, AdjacentScaledTilesLeaveNoSeam) {
  TBitmap tile(16, 16);
  tile.Clear(kRed);
  // Through the surface at a device scale of 1.5, tiles scaled to 21 pixels side by side: their
  // edges fall between device pixels (31.5, 63, 94.5).
  Surface s(1.5, 100, 100);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) s.c.Draw(i * 21, j * 21, tile, 16, 16, 0, 0, 21 / 16.0, 21 / 16.0);
  }
  for (int y = 0; y < 126; ++y) {
    for (int x = 0; x < 126; ++x) ASSERT_EQ(s.px(x, y), kRed) << x << "," << y;
  }
  // Straight on the platform canvas, at fractional positions and sizes.
  TBitmap target(120, 120);
  TCairoCanvas canvas(target, 1.0);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      canvas.DrawBitmap(tile, {0, 0, 16, 16}, {3.3f + i * 21.7f, 2.6f + j * 21.7f, 3.3f + (i + 1) * 21.7f,
                                                 2.6f + (j + 1) * 21.7f},
                        1, false);
    }
  }
  for (int y = 4; y < 110; ++y) {
    for (int x = 4; x < 110; ++x) ASSERT_EQ(target.GetPixel(x, y), kRed) << x << "," << y;
  }
}

TEST(LWCanvasBitmaps, HighSpeedModeSamplesTheNearestPixel) {
  TBitmap two(2, 1);
  two.SetPixel(0, 0, 0xFF000000);
  two.SetPixel(1, 0, 0xFFFFFFFF);
  TBitmap target(20, 1);
  TCairoCanvas canvas(target, 1.0);
  canvas.DrawBitmap(two, {0, 0, 2, 1}, {0, 0, 20, 1}, 1, true);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(target.GetPixel(x, 0), x < 10 ? 0xFF000000u : 0xFFFFFFFFu) << x;
  canvas.DrawBitmap(two, {0, 0, 2, 1}, {0, 0, 20, 1}, 1, false);
  EXPECT_GT(Red(target.GetPixel(9, 0)), 0);  // interpolated
  EXPECT_LT(Red(target.GetPixel(9, 0)), 255);
}

TEST(LWCanvasBitmaps, WholeBitmapsOnWholePixelsMatchTheFilteredPadDrawing) {
  // A 7 x 5 bitmap with translucent, premultiplied pixels of every kind.
  TBitmap pic(7, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const uint32_t a = static_cast<uint32_t>(40 + 30 * x + 7 * y);
      pic.SetPixel(x, y, (a << 24) | ((a * x / 7) << 16) | ((a * y / 5) << 8) | (a / 2));
    }
  }
  pic.SetPixel(3, 2, 0);
  struct Case {
    const char* name;
    double tx, ty;           // canvas translation
    float l, t, r, b;        // destination in user space
    float opacity;
    bool highSpeed;
    bool clip;               // clip to (10, 10, 30, 30) in user space
  };
  const Case cases[] = {
      {"origin", 0, 0, 0, 0, 7, 5, 1, false, false},
      {"inside", 0, 0, 11, 9, 18, 14, 1, false, false},
      {"nearest", 0, 0, 11, 9, 18, 14, 1, true, false},
      {"translucent", 0, 0, 11, 9, 18, 14, 0.4f, false, false},
      {"whole translation", 5, -3, 11, 9, 18, 14, 1, false, false},
      {"fractional translation", 0.25, 0.5, 11, 9, 18, 14, 1, false, false},
      {"fractional place", 0, 0, 11.3f, 9.6f, 18.3f, 14.6f, 1, false, false},
      {"both fractional", 0.3, 0.7, 11.1f, 9.4f, 18.1f, 14.4f, 0.7f, false, false},
      {"over the left top edge", 0, 0, -3, -2, 4, 3, 1, false, false},
      {"over the right bottom edge", 0, 0, 36, 38, 43, 43, 0.5f, false, false},
      {"clipped", 0, 0, 26, 27, 33, 32, 1, false, true},
      {"clipped translucent", 2, 1, 6, 7, 13, 12, 0.6f, false, true},
      {"scaled up", 0, 0, 10, 10, 24, 20, 1, false, false},
  };
  for (const Case& c : cases) {
    TBitmap target(40, 40);
    target.Clear(0xFF204060);
    {
      TCairoCanvas canvas(target, 1.0);
      canvas.SetMatrix(TMatrix::CreateTranslation(c.tx, c.ty));
      if (c.clip) canvas.IntersectClipRect({10, 10, 30, 30});
      canvas.DrawBitmap(pic, {0, 0, 7, 5}, {c.l, c.t, c.r, c.b}, c.opacity, c.highSpeed);
      canvas.EndScene();
    }
    // The same drawing made with a padded, filtered pattern through a matrix, on the device
    // pixels the destination snaps to.
    TBitmap expected(40, 40);
    expected.Clear(0xFF204060);
    cairo_t* cr = cairo_create(expected.Surface());
    if (c.clip) {
      cairo_rectangle(cr, 10 + c.tx, 10 + c.ty, 20, 20);
      cairo_clip(cr);
    }
    const double x0 = std::nearbyint(c.l + c.tx), y0 = std::nearbyint(c.t + c.ty);
    const double x1 = std::nearbyint(c.r + c.tx), y1 = std::nearbyint(c.b + c.ty);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(pic.Surface());
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pat, c.highSpeed ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 7 / (x1 - x0), 0, 0, 5 / (y1 - y0), -x0 * 7 / (x1 - x0), -y0 * 5 / (y1 - y0));
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr, pat);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    if (c.opacity >= 1) {
      cairo_fill(cr);
    } else {
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, c.opacity);
    }
    cairo_pattern_destroy(pat);
    cairo_destroy(cr);
    cairo_surface_flush(expected.Surface());
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) ASSERT_EQ(target.GetPixel(x, y), expected.GetPixel(x, y)) << c.name << " " << x << "," << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Colour filters

TEST(LWCanvasFilters, FiltersWorkOnStraightColoursAndKeepAlpha) {
  struct Case {
    const char* name;
    void (*apply)(TLWCanvas&);
    TAlphaColor in;
    TAlphaColor out;
  };
  const Case cases[] = {
      // grey rounds each product on its own: 0 + 1 + 1 (one rounding would give 1)
      {"grey", [](TLWCanvas& c) { c.GrayScale(); }, 0xFF010105, 0xFF020202},
      {"grey", [](TLWCanvas& c) { c.GrayScale(); }, 0xFFFFFFFF, 0xFFFFFFFF},
      {"invert", [](TLWCanvas& c) { c.InvertColor(); }, 0xFF102030, 0xFFEFDFCF},
      // 12.5 rounds to the even 12
      {"sepia", [](TLWCanvas& c) { c.SepiaColor(); }, 0xFF00023A, 0xFF0C0B09},
      {"sepia", [](TLWCanvas& c) { c.SepiaColor(); }, 0xFFFFFFFF, 0xFFFFFFEF},
      {"light", [](TLWCanvas& c) { c.LightColor(40); }, 0xFF10F020, 0xFF38FF48},
      {"dark", [](TLWCanvas& c) { c.DarkColor(40); }, 0xFF10F030, 0xFF00C808},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TLWCanvas c(1.0);
    c.setSize(2, 1);
    c.Bitmap()->SetPixel(0, 0, k.in);
    k.apply(c);
    EXPECT_EQ(c.Bitmap()->GetPixel(0, 0), k.out);
    EXPECT_EQ(c.Bitmap()->GetPixel(1, 0), 0u);  // transparent stays transparent
  }
}

TEST(LWCanvasFilters, TranslucentPixelsStayValidPremultipliedData) {
  const TAlphaColor dark = 0x40102030;  // alpha 64
  void (*filters[])(TLWCanvas&) = {
      [](TLWCanvas& c) { c.GrayScale(); }, [](TLWCanvas& c) { c.InvertColor(); },
      [](TLWCanvas& c) { c.SepiaColor(); }, [](TLWCanvas& c) { c.LightColor(200); },
      [](TLWCanvas& c) { c.DarkColor(200); }};
  // straight (16, 32, 48) -> grey 5 + 19 + 5, inverse, sepia (40, 36, 28), +200, -200
  const TAlphaColor expected[] = {0x401D1D1D, 0x40EFDFCF, 0x4028241C, 0x40D8E8F8, 0x40000000};
  for (size_t i = 0; i < std::size(filters); ++i) {
    SCOPED_TRACE(i);
    TLWCanvas c(1.0);
    c.setSize(1, 1);
    c.Bitmap()->SetPixel(0, 0, dark);
    filters[i](c);
    TBitmapData data;
    ASSERT_TRUE(c.Bitmap()->Map(TMapAccess::Read, data));
    const uint32_t raw = data.Scanline(0)[0];
    data.Unmap();
    EXPECT_EQ(raw >> 24, 0x40u);
    for (int shift : {0, 8, 16}) EXPECT_LE((raw >> shift) & 0xFF, 0x40u) << shift;
    // The straight colour is the filtered one, within what 64 levels of alpha can hold.
    const TAlphaColor got = c.Bitmap()->GetPixel(0, 0);
    EXPECT_NEAR(Red(got), Red(expected[i]), 2);
    EXPECT_NEAR(Green(got), Green(expected[i]), 2);
    EXPECT_NEAR(Blue(got), Blue(expected[i]), 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Strokes: segments outside the view are left out without changing a pixel. The oracle strokes
// the whole path with bare Cairo calls on a surface of the same size.

namespace {

struct StrokeCase {
  const char* name;
  std::vector<TPointF> points;  // one figure; a point of NaN X starts a new figure
  float width;
  TStrokeJoin join;
  TStrokeCap cap;
  std::vector<float> dash;  // custom pattern, empty for solid
  float dashOffset;
  TAlphaColor color;
  double scale;
  TMatrix matrix;
  TRectF clip;  // empty: none
};

TPathData StrokePath(const StrokeCase& k) {
  TPathData p;
  bool start = true;
  for (const TPointF& q : k.points) {
    if (std::isnan(q.X)) {
      start = true;
      continue;
    }
    if (start) {
      p.MoveTo(q);
    } else {
      p.LineTo(q);
    }
    start = false;
  }
  return p;
}

std::vector<uint32_t> Pixels(const TBitmap& b) {
  std::vector<uint32_t> px;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) px.push_back(b.GetPixel(x, y));
  return px;
}

std::vector<uint32_t> CanvasStroke(const StrokeCase& k) {
  TBitmap b(120, 90);
  TCairoCanvas c(b, k.scale);
  c.SetMatrix(k.matrix);
  if (k.clip.Right > k.clip.Left) c.IntersectClipRect(k.clip);
  c.Stroke.Color = k.color;
  c.Stroke.Thickness = k.width;
  c.Stroke.Join = k.join;
  c.Stroke.Cap = k.cap;
  if (!k.dash.empty()) c.Stroke.SetCustomDash(k.dash, k.dashOffset);
  c.DrawPath(StrokePath(k), 1);
  c.EndScene();
  return Pixels(b);
}

std::vector<uint32_t> BareCairoStroke(const StrokeCase& k) {
  TBitmap b(120, 90);
  cairo_t* cr = cairo_create(b.Surface());
  const TMatrix& m = k.matrix;
  const double s = k.scale;
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.m11 * s, m.m12 * s, m.m21 * s, m.m22 * s, m.m31 * s, m.m32 * s);
  cairo_set_matrix(cr, &cm);
  if (k.clip.Right > k.clip.Left) {
    cairo_rectangle(cr, k.clip.Left, k.clip.Top, k.clip.Right - k.clip.Left, k.clip.Bottom - k.clip.Top);
    cairo_clip(cr);
  }
  const TPathData p = StrokePath(k);
  for (const TPathPoint& q : p.Points()) {
    if (q.Kind == TPathPointKind::MoveTo) cairo_move_to(cr, q.Point.X, q.Point.Y);
    if (q.Kind == TPathPointKind::LineTo) cairo_line_to(cr, q.Point.X, q.Point.Y);
  }
  cairo_set_line_width(cr, k.width);
  cairo_set_line_join(cr, k.join == TStrokeJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                          : k.join == TStrokeJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                         : CAIRO_LINE_JOIN_BEVEL);
  cairo_set_line_cap(cr, k.cap == TStrokeCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  const std::vector<double> dash(k.dash.begin(), k.dash.end());
  cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), k.dashOffset);
  cairo_set_source_rgba(cr, Red(k.color) / 255.0, Green(k.color) / 255.0, Blue(k.color) / 255.0,
                        Alpha(k.color) / 255.0);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(b.Surface());
  return Pixels(b);
}

// A wandering line of many short steps from far left of the view to far right of it, leaving
// the view through the top and coming back.
std::vector<TPointF> Wander(float Step) {
  std::vector<TPointF> v;
  for (int i = 0; i <= 400; ++i) {
    const float x = -300 + i * Step;
    v.push_back({x, 45 + 70 * std::sin(x / 23.0f) + (i % 3) * 1.5f});
  }
  return v;
}

}  // namespace

TEST(LWCanvasStrokeCulling, DrawsWhatTheWholePathDraws) {
  const float nan = std::nanf("");
  const TAlphaColor blue = 0xFF2060C0;
  const TAlphaColor halfRed = 0x80FF0000;
  const TMatrix none = TMatrix::Identity();
  const TMatrix turned = TMatrix::CreateRotation(0.4) * TMatrix::CreateTranslation(30, -10);
  const TMatrix shrunk = TMatrix::CreateScaling(0.25, 0.5) * TMatrix::CreateTranslation(3, 2);
  // A sharp corner just above the view: both segments lie beyond half the width, but the miter
  // (eight half widths long) reaches into the view.
  const std::vector<TPointF> spike{{50 - 0.126f * 180, -200}, {50, -20}, {50 + 0.126f * 180, -200}};
  const StrokeCase cases[] = {
      {"crossing the edges", Wander(1.5f), 1, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, none, {}},
      {"wide miter", Wander(3), 14, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, none, {}},
      {"miter tip from outside", spike, 10, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, none, {}},
      {"round joins and caps", Wander(4), 9, TStrokeJoin::Round, TStrokeCap::Round, {}, 0, blue, 1, none, {}},
      {"translucent overlaps", Wander(2.5f), 6, TStrokeJoin::Bevel, TStrokeCap::Round, {}, 0, halfRed, 1, none, {}},
      {"dashed", Wander(1.5f), 3, TStrokeJoin::Miter, TStrokeCap::Flat, {7, 3}, 2, blue, 1, none, {}},
      {"dashed round", Wander(2), 5, TStrokeJoin::Round, TStrokeCap::Round, {9, 4, 1, 4}, 0.5f, halfRed, 1, none,
       {}},
      {"dashed, odd pattern", Wander(1.7f), 2, TStrokeJoin::Bevel, TStrokeCap::Flat, {5, 2, 3}, 11, blue, 1, none,
       {}},
      {"dashed figures",
       {{-300, 10}, {-100, 20}, {60, 30}, {400, 40}, {nan, 0}, {-250, 80}, {20, 60}, {300, 50}},
       3, TStrokeJoin::Miter, TStrokeCap::Flat, {6, 4}, 1, blue, 1, none, {}},
      {"device scale", Wander(1.5f), 3, TStrokeJoin::Round, TStrokeCap::Round, {}, 0, blue, 2, none, {}},
      {"device scale dashed", Wander(1.5f), 3, TStrokeJoin::Miter, TStrokeCap::Flat, {4, 4}, 3, blue, 1.5, none,
       {}},
      {"turned", Wander(2), 4, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, turned, {}},
      {"turned dashed", Wander(2), 4, TStrokeJoin::Round, TStrokeCap::Round, {8, 5}, 0, blue, 1, turned, {}},
      {"shrunk", Wander(6), 7, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, shrunk, {}},
      {"clipped", Wander(1.5f), 5, TStrokeJoin::Miter, TStrokeCap::Round, {}, 0, blue, 1, none, {30, 20, 80, 60}},
      {"clipped dashed", Wander(1.5f), 5, TStrokeJoin::Bevel, TStrokeCap::Flat, {5, 5}, 0, blue, 1, none,
       {30, 20, 80, 60}},
      {"wholly outside", {{-50, -50}, {-10, -60}, {-30, -20}}, 4, TStrokeJoin::Round, TStrokeCap::Round, {}, 0,
       blue, 1, none, {}},
  };
  for (const StrokeCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint32_t> expected = BareCairoStroke(k);
    const std::vector<uint32_t> seen = CanvasStroke(k);
    size_t differing = 0;
    for (size_t i = 0; i < seen.size(); ++i) differing += seen[i] != expected[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(LWCanvasStrokeCulling, SurfacePolylinesDrawWhatTheWholePathDraws) {
  // Through the surface: integer points, the standard dashes (in stroke widths), flat caps.
  std::vector<TPoint> pts;
  std::vector<TPointF> floats;
  for (int i = 0; i <= 300; ++i) {
    pts.push_back({static_cast<int32_t>(60 + 70 * std::sin(i * 0.11)), -500 + i * 4});
    floats.push_back({static_cast<float>(pts.back().X), static_cast<float>(pts.back().Y)});
  }
  struct Case {
    TPenStyle style;
    std::vector<float> dash;  // the same pattern in pixels, for the oracle
  };
  const Case cases[] = {{psSolid, {}}, {psDash, {9, 3}}, {psDot, {3, 3}}, {psDashDot, {9, 3, 3, 3}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.style));
    TLWCanvas c(1.0);
    c.setSize(120, 90);
    c.Clear(0);
    c.Pen().Color = 0xFF2060C0;
    c.PenWidth(3);
    c.Polyline(pts, 0, 0, {}, k.style, false);
    const StrokeCase oracle{"", floats, 3, TStrokeJoin::Miter, TStrokeCap::Flat, k.dash, 0, 0xFF2060C0, 1,
                            TMatrix::Identity(), {}};
    const std::vector<uint32_t> expected = BareCairoStroke(oracle);
    const std::vector<uint32_t> seen = Pixels(*c.Bitmap());
    size_t differing = 0;
    for (size_t i = 0; i < seen.size(); ++i) differing += seen[i] != expected[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(LWCanvasStrokeCulling, APathStrokedAgainFollowsChangesOfViewAndLine) {
  // One canvas strokes a sequence of cases; each result must be what a fresh stroke draws, so a
  // kept path is never replayed for another line, transform, clip, width or dash.
  const TAlphaColor blue = 0xFF2060C0;
  StrokeCase k{"", Wander(1.5f), 3, TStrokeJoin::Miter, TStrokeCap::Flat, {}, 0, blue, 1, TMatrix::Identity(), {}};
  TBitmap b(120, 90);
  TCairoCanvas c(b, 1);
  c.Stroke.Color = blue;
  auto strokeOn = [&](const StrokeCase& s) {
    b.Clear(0);
    c.SetMatrix(s.matrix);
    c.RestoreState({c.Fill, c.Stroke, c.Font, s.matrix, {}});
    if (s.clip.Right > s.clip.Left) c.IntersectClipRect(s.clip);
    c.Stroke.Thickness = s.width;
    c.Stroke.Join = s.join;
    c.Stroke.Dash = TStrokeDash::Solid;
    if (!s.dash.empty()) c.Stroke.SetCustomDash(s.dash, s.dashOffset);
    c.DrawPath(StrokePath(s), 1);
    c.EndScene();
    return Pixels(b);
  };
  struct Step {
    const char* name;
    void (*change)(StrokeCase&);
  };
  const Step steps[] = {
      {"first", [](StrokeCase&) {}},
      {"again", [](StrokeCase&) {}},
      {"moved view", [](StrokeCase& s) { s.matrix = TMatrix::CreateTranslation(0, 25); }},
      {"again after the move", [](StrokeCase&) {}},
      {"clipped", [](StrokeCase& s) { s.clip = {10, 10, 60, 50}; }},
      {"wider", [](StrokeCase& s) { s.width = 9; }},
      {"dashed", [](StrokeCase& s) { s.dash = {6, 3}; }},
      {"other phase", [](StrokeCase& s) { s.dashOffset = 4; }},
      {"one point moved", [](StrokeCase& s) { s.points[200].Y += 9; }},
      {"out of view", [](StrokeCase& s) { s.matrix = TMatrix::CreateTranslation(0, 900); }},
      {"back in view", [](StrokeCase& s) { s.matrix = TMatrix::Identity(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(k);
    EXPECT_TRUE(strokeOn(k) == BareCairoStroke(k));
  }
}
