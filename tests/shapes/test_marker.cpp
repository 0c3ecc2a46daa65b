// Image markers: every picture source drawn at its place, anchors and rotation, fixed bounds,
// the field-of-view cone, hit boxes, text pictures, bad pictures and shared pool pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "marker_fixture.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "platform/lwImageCodecs.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {
namespace {

using test::kViewLat;
using test::kViewLng;
using test::SameRgb;

// The top byte is alpha, then red, green and blue, so these three are opaque. Later checks depend
// on this layout when they shift a pixel by 24 for alpha or by 16 for red.
constexpr TAlphaColor kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Encodes a one-colour picture to PNG bytes. The string is built from the byte range, not from a C
// string, so zero bytes inside the PNG don't cut it short.
std::string PngOf(int w, int h, TAlphaColor color) {
  TBitmap bitmap(w, h);
  bitmap.Clear(color);
  std::vector<uint8_t> out;
  EncodePng(bitmap, out);
  return std::string(out.begin(), out.end());
}

class MarkerTest : public test::MapViewTest {
protected:
  TLWShapeMarkerList& markers() { return *group->Markers(); }

  // With the default arguments the marker sits on the view's reference point, which the tests
  // expect at pixel (400, 300). UpdateStyle runs at once, so a test can change and read the marker
  // before the first DrawAll.
  TLWShapeMarker* Add(double lat = kViewLat, double lng = kViewLng) {
    TLWShapeMarker* m = markers().AddMarker(lat, lng);
    m->UpdateStyle();
    return m;
  }

  // Rebuilds the frame from scratch. ShowOnMap works out a marker's box and whether it is in view,
  // so it has to run for the markers before the list draws; a changed angle, anchor or picture
  // reaches the canvas on the next call.
  void DrawAll() {
    ClearCanvas();
    for (TLWShapeMarker* m : markers()) {
      m->UpdateStyle();
      m->ShowOnMap(false);
    }
    markers().Draw();
  }

  // Draws until every named marker has its picture or has given up on it.
  bool Settle() {
    // Pumps and redraws until the condition holds, and returns false if it does not in time, so
    // callers assert on the result. The marker keeps its file name while its picture is still to
    // come and loses it when loading fails.
    return PumpUntil(
        [&] {
          // An siSVG marker counts as settled because it can draw from path data without a
          // Graphic. An empty name also counts: either no picture was asked for or loading was
          // given up.
          for (TLWShapeMarker* m : markers())
            if (m->StyleIcon() != siSVG && !m->filename().empty() && m->Graphic() == nullptr) return false;
          return true;
        },
        [&] { DrawAll(); });
  }

  test::TempDir dir;
};

TEST_F(MarkerTest, EveryPictureSourceIsDrawnCentredOnItsPoint) {
  test::TestServer server;
  server.On("/blue.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = PngOf(20, 12, kBlue); });
  const std::string file = dir.file("red.png");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a marker reads it.
  std::ofstream(file, std::ios::binary) << PngOf(20, 12, kRed);
  struct Case {
    const char* what;
    std::function<void(TLWShapeMarker&)> set;
    TAlphaColor centre;
  };
  // The lambdas capture file and server by reference, so both must be declared before the table
  // and outlive the loop that runs it.
  const std::vector<Case> cases = {
      {"PNG file", [&](TLWShapeMarker& m) { m.setFilename(file); }, kRed},
      {"data URI",
       [&](TLWShapeMarker& m) { m.setFilename("data:image/png;base64," + Encode64String(PngOf(20, 12, kGreen))); },
       kGreen},
      {"URL", [&](TLWShapeMarker& m) { m.setFilename(server.Url("/blue.png")); }, kBlue},
      {"SVG path data",
       [&](TLWShapeMarker& m) {
         // The path outlines a 20 x 12 rectangle, the same size as the bitmaps of the other cases.
         // With this style Settle does not wait for a Graphic.
         m.setStyleIcon(siSVG);
         m.setColor(kRed);
         m.setFilename("M0 0 L20 0 L20 12 L0 12 Z");
       },
       kRed},
      {"built-in pin", [&](TLWShapeMarker& m) { m.setColor(kGreen); }, kGreen},
  };
  for (const Case& c : cases) {
    markers().Clear();
    TLWShapeMarker* m = Add();
    c.set(*m);
    ASSERT_TRUE(Settle()) << c.what;
    DrawAll();
    EXPECT_TRUE(SameRgb(Pixel(400, 300), c.centre)) << c.what << std::hex << " " << Pixel(400, 300);
    // Thirty pixels above and to the right must stay blank. This loose limit suits the pin and the
    // SVG shape as well as the bitmaps.
    EXPECT_EQ(Alpha(400, 300 - 30), 0) << c.what;
    EXPECT_EQ(Alpha(400 + 30, 300), 0) << c.what;
    // Exact edges are checked just for sources that end up as a bitmap; the others have no Graphic
    // whose size could be relied on.
    if (m->Graphic() != nullptr) {
      // 20 x 12 centred: columns 390..409, rows 294..305.
      EXPECT_TRUE(SameRgb(Pixel(390, 294), c.centre)) << c.what;
      EXPECT_TRUE(SameRgb(Pixel(409, 305), c.centre)) << c.what;
      EXPECT_EQ(Alpha(389, 300), 0) << c.what;
      EXPECT_EQ(Alpha(410, 300), 0) << c.what;
    }
  }
}

TEST_F(MarkerTest, TextPictureIsTwelvePixelsLargerThanTheTextAndRerendersOnHover) {
  TLWShapeMarker* m = Add();
  m->setColor(kRed);
  m->setHoverColor(kBlue);
  m->setText("Hello", 12, false, "", false);
  // The text is measured here instead of being written as fixed numbers, because its extent
  // depends on the font found on the machine.
  TLWCanvas measurer(1.0);
  measurer.Font().Size = 12;
  const TSize extent = measurer.TextExtent("Hello");
  ASSERT_NE(m->Graphic(), nullptr);
  EXPECT_EQ(m->Graphic()->Width(), extent.cx + 12);
  EXPECT_EQ(m->Graphic()->Height(), extent.cy + 12);
  EXPECT_EQ(m->StyleIcon(), siText);
  ASSERT_NE(m->TextFont(), nullptr);
  DrawAll();
  // Which pixels the glyphs cover depends on the font, so a 40 x 20 window around the point is
  // searched and one clearly red, mostly opaque pixel is enough.
  bool red = false;
  for (int x = 380; x < 420 && !red; ++x)
    for (int y = 290; y < 310 && !red; ++y) red = ((Pixel(x, y) >> 16) & 0xFF) > 100 && Alpha(x, y) > 100;
  EXPECT_TRUE(red);
  // IsHover does more than answer: a hit on a text marker renders its picture again in the hover
  // colour. The scan below therefore reads Graphic() directly, with no DrawAll in between.
  EXPECT_TRUE(m->IsHover(400, 300));
  // Rendered again in the hover colour.
  bool blue = false;
  for (int x = 0; x < m->Graphic()->Width() && !blue; ++x)
    for (int y = 0; y < m->Graphic()->Height() && !blue; ++y) {
      const TAlphaColor p = m->Graphic()->GetPixel(x, y);
      // The low limit on red keeps a leftover red pixel, or a white one, from passing as blue.
      blue = (p >> 24) > 100 && (p & 0xFF) > 100 && ((p >> 16) & 0xFF) < 50;
    }
  EXPECT_TRUE(blue);
  // Leaving the text style drops both the rendered picture and the font that belonged to it.
  m->setStyleIcon(si3D);
  EXPECT_EQ(m->Graphic(), nullptr);
  EXPECT_EQ(m->TextFont(), nullptr);
}

TEST_F(MarkerTest, AnchorsAndRotationOnAnUnrotatedAndARotatedMap) {
  // A 40 x 10 bar anchored at its centre.
  auto bar = std::make_shared<TBitmap>(40, 10);
  bar->Clear(kRed);
  // The angle seen on screen is the marker's own angle, plus the map's rotation if the marker
  // turns with the map. In the last case 90 + 90 = 180, so the bar lies flat again.
  struct Case {
    const char* what;
    float mapRotation;
    bool turnsWithMap;
    int32_t angle;
    bool vertical;
  } cases[] = {
      {"upright", 0, true, 0, false},
      {"turned 90 on a plain map", 0, true, 90, true},
      {"map turned 90, marker turns with it", 90, true, 0, true},
      {"map turned 90, marker stays upright", 90, false, 0, false},
      {"map turned 90 and marker 90", 90, true, 90, false},
  };
  for (const auto& c : cases) {
    markers().Clear();
    world.FRotationAngle = c.mapRotation;
    TLWShapeMarker* m = Add();
    m->setGraphic(bar);
    m->setRotation(c.turnsWithMap);
    m->setAngle(c.angle);
    DrawAll();
    // Lying flat, the bar covers about 380..419 by 295..304, so the point 15 above is blank and
    // the point 15 to the right is painted. Turned by 90 the two swap, which is why the checks are
    // opposites.
    EXPECT_EQ(Alpha(400, 300 - 15) > 0, c.vertical) << c.what;
    EXPECT_EQ(Alpha(400 + 15, 300) > 0, !c.vertical) << c.what;
    EXPECT_GT(Alpha(400, 300), 0) << c.what;
  }
  // The corner anchor checks below expect an unrotated map, and the last case left it turned by
  // 90.
  world.FRotationAngle = 0;
  // Anchor at the top-left corner: the picture hangs right and down of the point.
  markers().Clear();
  TLWShapeMarker* m = Add();
  m->setGraphic(bar);
  m->setXAnchor(0);
  m->setYAnchor(0);
  DrawAll();
  EXPECT_GT(Alpha(400, 300), 0);
  // The far corner of the 40 x 10 bar: 400 + 39 and 300 + 9. The two checks after it look one
  // pixel left of and one pixel above the anchor.
  EXPECT_GT(Alpha(439, 309), 0);
  EXPECT_EQ(Alpha(399, 300), 0);
  EXPECT_EQ(Alpha(400, 299), 0);
}

TEST_F(MarkerTest, TheScaleCallbackSizesTheBoxThatDecidesWhetherTheMarkerIsInView) {
  // A 20 x 20 marker centred on a point 20 pixels left of the view: only a box enlarged by the
  // manager's scale callback reaches into the view.
  double lat = 0, lng = 0;
  world.XYToLatLng(-20, 300, lat, lng);
  TLWShapeMarker* m = Add(lat, lng);
  m->setGraphic(std::make_shared<TBitmap>(20, 20));
  m->setWidth(20);
  m->setHeight(20);
  // The point is at x = -20. At factor 1 the box spans -30..-10 and misses the view; at 4 it is 80
  // wide and spans -60..20, so it reaches in; at 0.5 it is 10 wide and starts at -25.
  struct Case {
    double factor;
    bool inView;
    int32_t left, width;
  } cases[] = {{1, false, -30, 20}, {4, true, -60, 80}, {0.5, false, -25, 10}};
  for (const auto& c : cases) {
    int asked = 0;
    // The callback changes the value it is given in place. It captures asked and c by reference,
    // and both end with the iteration, so it is replaced in each round and cleared after the loop.
    manager.FOnGetScale = [&](TLWShape*, double& v) {
      ++asked;
      v *= c.factor;
    };
    EXPECT_EQ(m->ShowOnMap(false), c.inView) << c.factor;
    EXPECT_GT(asked, 0) << c.factor;
    EXPECT_EQ(m->Left(), c.left) << c.factor;
    EXPECT_EQ(m->Width(), c.width) << c.factor;
    EXPECT_EQ(m->isInView(), c.inView) << c.factor;
    EXPECT_TRUE(m->isMinimalSize()) << c.factor;
  }
  manager.FOnGetScale = nullptr;
}

TEST_F(MarkerTest, ChangingThePictureOfATurnedMarkerShowsTheNewPicture) {
  auto red = std::make_shared<TBitmap>(20, 20), blue = std::make_shared<TBitmap>(20, 20);
  red->Clear(kRed);
  blue->Clear(kBlue);
  TLWShapeMarker* m = Add();
  m->setAngle(30);
  m->setGraphic(red);
  DrawAll();
  EXPECT_TRUE(SameRgb(Pixel(400, 300), kRed));
  // The angle stays at 30 while the picture changes, so a turned copy kept from the first drawing
  // and matched by angle alone would still show red here.
  m->setGraphic(blue);
  DrawAll();
  EXPECT_TRUE(SameRgb(Pixel(400, 300), kBlue));
  group->FreeTempCache();
  // FreeTempCache leaves BufAngle at 777, which setAngle cannot produce because it limits angles
  // to -360..360.
  EXPECT_EQ(m->BufAngle(), 777);
}

TEST_F(MarkerTest, DrawToDrawsATurnedMarkerUprightAndKeepsItsAngle) {
  auto bar = std::make_shared<TBitmap>(40, 10);
  bar->Clear(kRed);
  TLWShapeMarker* m = Add();
  m->setGraphic(bar);
  m->setAngle(90);
  TBitmap target(60, 30);
  // The checks below read alpha, so the target has to start fully transparent.
  target.Clear(0);
  TCairoCanvas targetCanvas(target);
  m->DrawTo(5, 5, targetCanvas);
  EXPECT_EQ(m->Angle(), 90);
  EXPECT_GT(target.GetPixel(40, 10) >> 24, 0u);  // horizontal: 5..44 x 5..14
  // If the bar were drawn turned about its centre (25, 10), it would cover roughly x 20..29 and
  // reach down to y 29. This point would then be painted and (40, 10) would not.
  EXPECT_EQ(target.GetPixel(20, 25) >> 24, 0u);
}

TEST_F(MarkerTest, FixedBoundsStretchThePictureOverTheBox) {
  int64_t x1, y1, x2, y2;
  double neLat, neLng, swLat, swLng;
  // Each call supplies one latitude and one longitude of different corners: the top-left pixel
  // gives the north and west edges, the bottom-right pixel the south and east edges.
  world.XYToLatLng(300, 200, neLat, swLng);
  world.XYToLatLng(500, 400, swLat, neLng);
  TLWShapeMarker* m = markers().AddMarker(neLat, neLng, swLat, swLng);
  m->UpdateStyle();
  auto pic = std::make_shared<TBitmap>(4, 4);
  pic->Clear(kGreen);
  m->setGraphic(pic);
  EXPECT_TRUE(m->fitBounds());
  EXPECT_EQ(m->XAnchor(), 0);
  DrawAll();
  // The corners are converted back to pixels, and the checks stay 2 pixels inside and 3 outside
  // them, which leaves room for rounding in the round trip.
  world.LatLngToXY(neLat, swLng, x1, y1);
  world.LatLngToXY(swLat, neLng, x2, y2);
  EXPECT_TRUE(SameRgb(Pixel(static_cast<int>(x1) + 2, static_cast<int>(y1) + 2), kGreen));
  EXPECT_TRUE(SameRgb(Pixel(static_cast<int>(x2) - 2, static_cast<int>(y2) - 2), kGreen));
  EXPECT_EQ(Alpha(static_cast<int>(x1) - 3, static_cast<int>(y1) + 5), 0);
  EXPECT_EQ(Alpha(static_cast<int>(x2) + 3, static_cast<int>(y2) - 5), 0);
  // The list's bounds are the marker's fixed bounds.
  markers().ChangeBounds();
  markers().getBounds(true);
  EXPECT_DOUBLE_EQ(markers().NorthEastLatitude(), neLat);
  EXPECT_DOUBLE_EQ(markers().SouthWestLongitude(), swLng);
  // A box of zero height does not switch fixed bounds on.
  TLWShapeMarker* flat = markers().AddMarker(neLat, neLng, neLat, swLng);
  EXPECT_FALSE(flat->fitBounds());
}

TEST_F(MarkerTest, FieldOfViewConeFollowsTheHeadingAndIsHitTested) {
  TLWShapeMarker* m = Add();
  // An opening of 61 is stored as 60, and its outline has 62 points. The full circle further down
  // has 360.
  m->setFOV(61);
  EXPECT_EQ(m->Fov(), 60);
  EXPECT_EQ(m->FovPoints().size(), 62u);
  m->setAngle(90);
  // FovAngle is the marker's angle with the sign reversed: 90 gives -90 here, and 45 gives -45 for
  // the plain marker below.
  EXPECT_EQ(m->FovAngle(), -90);
  m->setFovRadius(40);
  m->setFovOpacity(100);
  m->setColor(kBlue);
  DrawAll();
  // The cone opens towards the right of the screen.
  EXPECT_GT(Alpha(400 + 30, 300), 0);
  EXPECT_EQ(Alpha(400 - 30, 300), 0);
  EXPECT_EQ(Alpha(400, 300 - 30), 0);
  // IsHover also records whether the cone was what it hit, so FovHit has to be read straight after
  // the call it refers to. A miss resets it to false.
  EXPECT_TRUE(m->IsHover(400 + 30, 300));
  EXPECT_TRUE(m->FovHit());
  EXPECT_FALSE(m->IsHover(400 - 30, 300));
  EXPECT_FALSE(m->FovHit());
  m->setFOV(360);
  EXPECT_EQ(m->FovPoints().size(), 360u);
  DrawAll();
  EXPECT_GT(Alpha(400 - 30, 300), 0);
  // Switched off: no cone drawn or hit, the marker's own picture as before.
  m->setFOV(0);
  EXPECT_EQ(m->Fov(), 0);
  EXPECT_TRUE(m->FovPoints().empty());
  DrawAll();
  EXPECT_EQ(Alpha(400 - 30, 300), 0);
  EXPECT_EQ(Alpha(400 + 30, 300), 0);
  EXPECT_FALSE(m->IsHover(400 + 30, 300));
  // A marker turned without a picture and without a cone keeps no block for it.
  TLWShapeMarker* plain = Add();
  plain->setFOV(0);
  plain->setAngle(45);
  EXPECT_EQ(plain->Fov(), 0);
  EXPECT_EQ(plain->FovAngle(), -45);
  EXPECT_FALSE(plain->HasMarkerCold());
}

TEST_F(MarkerTest, HitBoxIsInclusiveInPicturePixels) {
  auto pic = std::make_shared<TBitmap>(32, 32);
  pic->Clear(kRed);
  TLWShapeMarker* m = Add();
  m->setGraphic(pic);
  m->setXAnchor(0);
  m->setYAnchor(0);
  // The marker has to be placed on the map before IsHover can compare screen points with it. With
  // both anchors at 0, an offset from (400, 300) is also a pixel position in the picture.
  DrawAll();
  struct Case {
    int dx, dy;
    bool hit;
  };
  // Whole picture first, then the box (15, 15)-(20, 20).
  for (const Case& c : {Case{0, 0, true}, Case{32, 32, true}, Case{33, 10, false}, Case{-1, 0, false}})
    EXPECT_EQ(m->IsHover(400 + c.dx, 300 + c.dy), c.hit) << c.dx << "," << c.dy;
  // A hit box replaces the whole picture as the target, so (0, 0), a hit before, now misses. The
  // other misses lie one pixel beyond a side.
  m->setHitBox(15, 15, 20, 20);
  for (const Case& c : {Case{15, 15, true}, Case{20, 20, true}, Case{17, 18, true}, Case{14, 15, false},
                        Case{21, 20, false}, Case{15, 21, false}, Case{0, 0, false}})
    EXPECT_EQ(m->IsHover(400 + c.dx, 300 + c.dy), c.hit) << c.dx << "," << c.dy;
}

TEST_F(MarkerTest, SettersKeepTheirLimits) {
  TLWShapeMarker* m = Add();
  m->setAngle(400);
  EXPECT_EQ(m->Angle(), 360);
  m->setAngle(-400);
  EXPECT_EQ(m->Angle(), -360);
  m->setScale(0);
  EXPECT_EQ(m->Scale(), 1.0);
  m->setScale(-2);
  EXPECT_EQ(m->Scale(), 1.0);
  // A decimal name selects an image-list icon; without an image list the pin is drawn.
  TLWImageList icons;
  for (int i = 0; i < 4; ++i) {
    icons.Images.push_back(std::make_shared<TBitmap>(10 + i, 10));
  }
  // The group holds a plain pointer to a local list, so it must be set back to null before the
  // test ends.
  group->Icons = &icons;
  m->setFilename("3");
  EXPECT_EQ(m->Icon(), 3);
  EXPECT_EQ(m->filename(), "");
  ASSERT_NE(m->Graphic(), nullptr);
  // The icon comes at the marker's size (16 x 16 on a screen of scale 1).
  EXPECT_EQ(m->Graphic()->Width(), 16);
  EXPECT_EQ(m->Graphic()->Height(), 16);
  m->setFilename("");
  EXPECT_EQ(m->Graphic(), nullptr);
  m->setFilename("9");
  EXPECT_EQ(m->Graphic(), nullptr);
  // Four icons have indexes 0..3, so 4 is the first one out of range and yields null, as does
  // index 0 once the list is detached.
  EXPECT_EQ(markers().getPng(4, 10, 10), nullptr);
  group->Icons = nullptr;
  EXPECT_EQ(markers().getPng(0, 10, 10), nullptr);
}

TEST_F(MarkerTest, ImageListIconsComeAtTheAskedSizeTimesTheScreenScale) {
  TLWImageList icons;
  auto red = std::make_shared<TBitmap>(10, 8);
  red->Clear(0xFFFF0000);
  icons.Images.push_back(red);
  group->Icons = &icons;
  // The wanted size is the asked size times the screen scale: 5 x 4 at scale 2 gives 10 x 8. That
  // equals the icon's own size, so the very same bitmap is returned. 10 x 10 at 1.5 gives 15 x 15,
  // stretched without keeping proportions.
  struct Case {
    float screenScale;
    int w, h;
    int wantW, wantH;
    bool same;  // the icon itself
  } cases[] = {
      {1, 10, 8, 10, 8, true},  {1, 20, 16, 20, 16, false}, {1, 5, 4, 5, 4, false},
      {2, 5, 4, 10, 8, true},   {2, 10, 8, 20, 16, false},  {1.5, 10, 10, 15, 15, false},
  };
  for (const Case& c : cases) {
    world.FScreenScale = c.screenScale;
    const auto png = markers().getPng(0, c.w, c.h);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->Width(), c.wantW) << c.screenScale << " " << c.w;
    EXPECT_EQ(png->Height(), c.wantH) << c.screenScale << " " << c.h;
    EXPECT_EQ(png == red, c.same);
    EXPECT_TRUE(test::SameRgb(png->GetPixel(c.wantW / 2, c.wantH / 2), 0xFFFF0000, 2));
    // The list keeps the resized icon for later calls.
    EXPECT_EQ(markers().getPng(0, c.w, c.h), png);
  }
  world.FScreenScale = 1;
  // A replaced icon is resized anew.
  const auto before = markers().getPng(0, 30, 30);
  auto blue = std::make_shared<TBitmap>(10, 8);
  blue->Clear(0xFF0000FF);
  icons.Images[0] = blue;
  const auto after = markers().getPng(0, 30, 30);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_TRUE(test::SameRgb(after->GetPixel(15, 15), 0xFF0000FF, 2));
  group->Icons = nullptr;
}

TEST_F(MarkerTest, BadPicturesShowThePinAndSayWhy) {
  test::TestServer server;
  server.On("/page.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = "<html></html>"; });
  test::TStalledListener stalled;
  manager.GraphicPool()->setTimeouts(300, 600);
  // One attempt and short timeouts make the stalled download fail soon instead of going through
  // the pool's usual retries.
  manager.GraphicPool()->setMaxAttempts(1);
  const std::string notImage = dir.file("text.png");
  std::ofstream(notImage) << "just text";
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {notImage, "not an image"},
      {server.Url("/page.png"), "not an image"},
      {"data:image/png;base64,@@@@", "broken Base64"},
      {dir.file("missing.png"), "file not found"},
      {"http://127.0.0.1:" + std::to_string(stalled.Port()) + "/stall.png", "download failed"},
  };
  std::vector<TLWShapeMarker*> added;
  for (const Case& c : cases) {
    TLWShapeMarker* m = Add();
    m->setFilename(c.name);
    added.push_back(m);
  }
  // The markers load side by side, and the wait ends when each has an error text. added[i] belongs
  // to cases[i], which the loop below depends on.
  ASSERT_TRUE(PumpUntil([&] {
    for (TLWShapeMarker* m : added)
      if (m->GraphicError().empty()) return false;
    return true;
  }, [&] { DrawAll(); }));
  for (size_t i = 0; i < added.size(); ++i) {
    TLWShapeMarker* m = added[i];
    EXPECT_NE(m->GraphicError().find(cases[i].reason), std::string::npos) << m->GraphicError();
    EXPECT_EQ(m->filename(), "");
    EXPECT_EQ(m->Graphic(), nullptr);
    EXPECT_EQ(m->OriginalWidth(), 32);
  }
  manager.GraphicPool()->setTimeouts(3000, 15000);
  manager.GraphicPool()->setMaxAttempts(3);
  for (const Case& c : cases) manager.RemoveGraphic(c.name);
  DrawAll();  // the pins are drawn
  EXPECT_GT(Alpha(400, 300), 0);
}

TEST_F(MarkerTest, SharedPoolPicturesSurviveClearNoOnMapAndPoolRemoval) {
  test::TestServer server;
  server.On("/p.png", [](const test::TRecordedRequest&, test::TTestResponse& r) { r.Body = PngOf(8, 8, kRed); });
  const std::string url = server.Url("/p.png");
  TLWShapeMarker* shown = Add();
  TLWShapeMarker* away = Add(kViewLat + 5, kViewLng);  // far off screen
  shown->setFilename(url);
  away->setFilename(url);
  ASSERT_TRUE(Settle());
  const TBitmap* picture = shown->Graphic();
  EXPECT_EQ(picture, away->Graphic());  // one picture, shared
  // Removes the markers that are not in view, here away, whose pointer must not be used
  // afterwards.
  markers().ClearNoOnMap();
  ASSERT_EQ(markers().Count(), 1);
  EXPECT_EQ(shown->Graphic(), picture);
  EXPECT_TRUE(manager.isValidGraphic(url));  // still shown by a marker
  manager.GraphicPool()->ClearAndFree();
  // Reading the width after the pool has been emptied shows that the marker itself keeps the
  // picture alive.
  EXPECT_EQ(shown->Graphic()->Width(), 8);  // still whole
  markers().Clear();
}

TEST_F(MarkerTest, APictureTheSharedPoolForgetsIsAskedForAgainAtTheNextDrawing) {
  struct Case {
    const char* how;
    // A plain function pointer accepts lambdas without captures, so the manager and the name are
    // passed as arguments.
    void (*forget)(TLWShapesGroup&, const std::string&);
  };
  const Case cases[] = {
      {"removed", [](TLWShapesGroup& m, const std::string& name) { m.RemoveGraphic(name); }},
      {"pool emptied", [](TLWShapesGroup& m, const std::string&) { m.GraphicPool()->ClearAndFree(); }},
  };
  for (const Case& c : cases) {
    // The name differs per case, so the second case cannot find a picture stored by the first.
    const std::string name = std::string("memory-picture-") + c.how;
    auto red = std::make_shared<TBitmap>(10, 10);
    red->Clear(kRed);
    manager.setGraphic(name, red);
    TLWShapeMarker* m = Add();
    m->setFilename(name);
    ASSERT_EQ(m->Graphic(), red.get()) << c.how;
    for (int pass = 0; pass < 3; ++pass) {
      DrawAll();  // found in the pool: drawn as it is
      EXPECT_TRUE(SameRgb(Pixel(400, 300), kRed)) << c.how;
      EXPECT_EQ(m->Graphic(), red.get()) << c.how;
    }
    c.forget(manager, name);
    DrawAll();
    // The test still holds red, so its address cannot be reused and a different pointer really
    // means that the marker let go of it.
    EXPECT_NE(m->Graphic(), red.get()) << c.how;  // let go, and asked for again
    markers().Clear();
  }
}

TEST_F(MarkerTest, DeletingMarkersWhilePicturesDownloadIsClean) {
  test::TestServer server;
  for (int i = 0; i < 10; ++i)
    server.On("/slow" + std::to_string(i) + ".png", [](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.DelayMs = 30;
      r.Body = PngOf(6, 6, kBlue);
    });
  // Two hundred markers share ten addresses, twenty to each, so a finished download concerns many
  // markers at once.
  for (int i = 0; i < 200; ++i) Add()->setFilename(server.Url("/slow" + std::to_string(i % 10) + ".png"));
  DrawAll();
  Dispatcher().pump();
  // The markers go while replies delayed by 30 ms may still be on their way. Late results then
  // find no marker, and the pool must still drain to zero.
  markers().Clear();
  EXPECT_TRUE(PumpUntil([&] { return manager.GraphicPool()->Count() == 0; }));
  EXPECT_EQ(markers().Count(), 0);
}

TEST_F(MarkerTest, SettingTheSameTrackLineFreesNothing) {
  TLWShapeMarker* m = Add();
  TLWShape* line = m->getTrackLine();
  ASSERT_TRUE(m->isTrackLineActive());
  EXPECT_EQ(group->Lines()->Count(), 1);
  // Replacing a track line frees the old one, as the null call below shows. Passing the current
  // line must skip that step, or the marker would be left with a freed line.
  m->setTrackLine(line);
  EXPECT_EQ(group->Lines()->Count(), 1);
  EXPECT_TRUE(m->isTrackLineActive());
  m->setTrackLine(nullptr);
  EXPECT_EQ(group->Lines()->Count(), 0);
  EXPECT_FALSE(m->isTrackLineActive());
  // A track line removed by the host is no longer used.
  TLWShape* other = m->getTrackLine();
  other->Remove();
  EXPECT_FALSE(m->isTrackLineActive());
  m->setTrackLine(nullptr);
}

// The track line starts at the marker's position and records every later move; a line handed
// in is emptied and restarts there too.
TEST_F(MarkerTest, TrackLineRecordsThePositions) {
  TLWShapeMarker* m = Add();
  // This move comes before the line exists, so it is not recorded as a step; it sets the position
  // where the line starts. The two later moves bring the count to 3.
  m->SetPosition(10, 20);
  auto* line = dynamic_cast<TLWShapeLine*>(m->getTrackLine());
  ASSERT_NE(line, nullptr);
  m->SetPosition(11, 21);
  m->SetPosition(12, 22);
  ASSERT_EQ(line->Count(), 3);
  const double expected[3][2] = {{10, 20}, {11, 21}, {12, 22}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(line->Path(i)->FLat, expected[i][0]);
    EXPECT_DOUBLE_EQ(line->Path(i)->FLng, expected[i][1]);
    EXPECT_DOUBLE_EQ(line->Path(i)->FAlt, kShapeNoAltitude);
  }
  TLWShapeLine* handed = group->Lines()->AddLine(std::vector<double>{1, 2, 3, 4});
  m->setTrackLine(handed);
  // The coordinates the line came with are gone, and the marker's latest position (12, 22) is its
  // single point.
  ASSERT_EQ(handed->Count(), 1);
  EXPECT_DOUBLE_EQ(handed->Path(0)->FLat, 12);
  EXPECT_DOUBLE_EQ(handed->Path(0)->FLng, 22);
  m->setTrackLine(nullptr);
}

TEST_F(MarkerTest, IndexOfFilenameIgnoresLetterCase) {
  TLWShapeMarker* a = Add();
  TLWShapeMarker* b = Add();
  a->setStyleIcon(siSVG);
  b->setStyleIcon(siSVG);
  a->setFilename("M0 0 L1 1");
  b->setFilename("m0 0 l2 2");
  // The search text matches b apart from letter case, and b was added second, so the index is 1. A
  // name that no marker has gives -1.
  EXPECT_EQ(markers().IndexOfFilename("M0 0 L2 2"), 1);
  EXPECT_EQ(markers().IndexOfFilename("nothing"), -1);
}

}  // namespace
}  // namespace orvane
