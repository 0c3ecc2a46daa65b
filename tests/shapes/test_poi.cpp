// Points of interest: every symbol drawn at its place, pixel and metre sizes across zooms, the
// text symbol, hover with the list's hit border, border patterns and the draw pass.
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "marker_fixture.h"

namespace orvane {
namespace {

using test::kViewLat;
using test::kViewLng;
using test::SameRgb;

// Checks the geometry, settings and painted pixels of points of interest against values worked out
// by hand. Each test adds a point, changes it through its setters, then either calls
// ShowOnMap(false) and reads the placed box, or runs a full draw and probes the canvas. A setter's
// effect on the box or the pixels is therefore read only after one of those two steps. The map
// view, the shape group and the canvas come from the fixture, and the default position lands on
// pixel (400, 300), the origin of nearly all expected coordinates.
constexpr TAlphaColor kFill = 0xFF2040C0, kPen = 0xFFC02020;

class PoiTest : public test::MapViewTest {
protected:
  TLWShapePOIList& pois() { return *group->Pois(); }

  TLWShapePOI* Add(double lat = kViewLat, double lng = kViewLng) {
    TLWShapePOI* p = pois().AddPoi(lat, lng);
    p->UpdateStyle();
    return p;
  }

  // Clearing first means a probe sees this pass alone. Every point is restyled and placed again
  // before the single list draw, so setters called since Add reach the pixels.
  void DrawAll() {
    ClearCanvas();
    for (TLWShapePOI* p : pois()) {
      p->UpdateStyle();
      p->ShowOnMap(false);
    }
    pois().Draw();
  }
};

TEST_F(PoiTest, ANewPoiIs32PixelsCentredOnItsPoint) {
  TLWShapePOI* p = Add();
  p->ShowOnMap(false);
  EXPECT_EQ(p->DrawnWidth(), 32);
  EXPECT_EQ(p->DrawnHeight(), 32);
  EXPECT_EQ(p->Left(), 400 - 16);
  EXPECT_EQ(p->Top(), 300 - 16);
  EXPECT_EQ(p->getProperty("lwshape"), "TLWShapePOI.Ellipse");
  p->setShape(poiStar);
  EXPECT_EQ(p->getProperty("lwshape"), "TLWShapePOI." + psToStr(poiStar));
}

// The bounds are the corners of the drawn box in degrees, after every change that moves those
// corners on the ground (a scroll moves none).
TEST_F(PoiTest, BoundsFollowEveryChangeOfTheBoxOnTheGround) {
  TLWShapePOI* p = Add();
  // Works out the expected corners from the drawn box, checks the stored bounds against them and
  // returns the four values, so two calls can be compared.
  const auto bounds = [&] {
    p->ShowOnMap(false);
    p->getBounds();
    double swLat, swLng, neLat, neLng;
    // Screen y grows downwards, so the southern edge is Top plus the height. The sum is widened to
    // 64 bits so that it cannot overflow for a box far off screen.
    world.XYToLatLng(p->Left(), int64_t{p->Top()} + p->DrawnHeight(), swLat, swLng);
    world.XYToLatLng(int64_t{p->Left()} + p->DrawnWidth(), p->Top(), neLat, neLng);
    EXPECT_DOUBLE_EQ(p->SouthWestLat(), swLat);
    EXPECT_DOUBLE_EQ(p->SouthWestLng(), swLng);
    EXPECT_DOUBLE_EQ(p->NorthEastLat(), neLat);
    EXPECT_DOUBLE_EQ(p->NorthEastLng(), neLng);
    return std::array<double, 4>{p->SouthWestLat(), p->SouthWestLng(), p->NorthEastLat(), p->NorthEastLng()};
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
  } cases[] = {
      {"nothing", [] {}, false},
      {"scrolled", [&] { world.FLeft += 53, world.FTop -= 17; }, false},
      {"zoomed", [&] { View(12); }, true},
      {"moved", [&] { p->SetPosition(kViewLat + 0.01, kViewLng); }, true},
      {"resized", [&] { p->setWidthHeight(40, 20); }, true},
      {"anchored elsewhere", [&] { p->setXAnchor(5); }, true},
      // Wider by 8 and anchored 4 pixels left: its corner stays where it was, the box grows.
      {"grown about its corner", [&] {
         // A 40 pixel box centred on the point would start at 400 - 20 = 380; the anchor of -4
         // shifts it to 384, where the 32 pixel box started. Only the size tells the two boxes
         // apart.
         p->setXAnchor(-4);
         p->setWidthHeight(40, 32);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zoom, position, size and anchor are put back first, because each case leaves its change on
    // the same point.
    View(10);
    p->SetPosition(kViewLat, kViewLng);
    p->setWidthHeight(32, 32);
    p->setXAnchor(0);
    const auto before = bounds();
    c.change();
    // The comparison is exact, so after a scroll the degrees must be the same to the last bit, not
    // merely close.
    EXPECT_EQ(bounds() != before, c.moves);
  }
}

TEST_F(PoiTest, EverySymbolIsDrawnAtItsPlace) {
  struct Case {
    TPOIShape shape;
    int probeX, probeY;  // a pixel the symbol covers, relative to the point
    bool filled;         // that pixel takes the fill colour (else the pen's)
  } cases[] = {
      {poiEllipse, 0, 0, true},      {poiStar, 0, 0, true},          {poiRect, 12, 12, true},
      {poiTriangle, 0, 6, true},     {poiHexagon, 0, 0, true},       {poiDiamond, 0, 0, true},
      {poiArrow, 0, 4, true},        {poiArrowHead, 0, 0, true},     {poiCross, 0, 8, false},
      {poiDiagCross, 6, 6, false},   {poiDirectionSign, -8, 0, true},
  };
  for (const Case& c : cases) {
    pois().Clear();
    TLWShapePOI* p = Add();
    p->setShape(c.shape);
    p->setColor(kFill);
    p->setBorderColor(kPen);
    p->setBorderSize(2);
    DrawAll();
    // The two crosses have no area to fill, so their probes lie on an arm and expect the pen
    // colour. The tolerance of 24 per channel is far smaller than the gap between kFill and kPen
    // in red and blue.
    const TAlphaColor at = Pixel(400 + c.probeX, 300 + c.probeY);
    EXPECT_TRUE(SameRgb(at, c.filled ? kFill : kPen, 24)) << psToStr(c.shape) << std::hex << " " << at;
    // Nothing outside the 32 x 32 box (beyond the pen and its mitred corners).
    EXPECT_LE(Alpha(400 - 24, 300), 8) << psToStr(c.shape);
    EXPECT_LE(Alpha(400 + 24, 300), 8) << psToStr(c.shape);
    EXPECT_LE(Alpha(400, 300 - 24), 8) << psToStr(c.shape);
    EXPECT_LE(Alpha(400, 300 + 24), 8) << psToStr(c.shape);
  }
  // No symbol: nothing drawn.
  pois().Clear();
  Add()->setShape(PoiNone);
  DrawAll();
  EXPECT_EQ(Alpha(400, 300), 0);
}

TEST_F(PoiTest, PixelSizesScaleAndMetreSizesFollowTheGroundAcrossZooms) {
  TLWShapePOI* p = Add();
  p->setScale(1.5);
  p->ShowOnMap(false);
  EXPECT_EQ(p->DrawnWidth(), 48);
  // Zero and negative scales fall back to 1.0; the earlier 1.5 is not kept.
  p->setScale(0);
  EXPECT_EQ(p->Scale(), 1.0);
  p->setScale(-2);
  EXPECT_EQ(p->Scale(), 1.0);

  pois().Clear();
  TLWShapePOI* m = Add();
  m->setUnit(puMeter);
  // In metres the scale is ignored: it is set to 1.5 below, yet the expected width is that of 1000
  // metres, not 1500.
  m->setScale(1.5);
  m->setWidthHeight(1000, 1000);
  for (uint8_t z : {10, 12, 14}) {
    View(z);
    m->ShowOnMap(false);
    const int expected = world.MeterToPixel(1000, kViewLat);
    EXPECT_EQ(m->DrawnWidth(), expected) << int(z);
    EXPECT_EQ(m->DrawnHeight(), expected) << int(z);
    EXPECT_EQ(m->Left(), 400 - expected / 2) << int(z);
    DrawAll();
    // The ellipse reaches its full width on the row through its centre, so probes 3 pixels inside
    // and outside the right edge bracket the drawn size.
    EXPECT_GT(Alpha(400 + expected / 2 - 3, 300), 0) << int(z);
    EXPECT_EQ(Alpha(400 + expected / 2 + 3, 300), 0) << int(z);
  }
  // 1,000 metres are four times as many pixels two zoom levels further in.
  View(10);
  m->ShowOnMap(false);
  const int at10 = m->DrawnWidth();
  View(12);
  m->ShowOnMap(false);
  // The width at zoom 10 is a whole number of pixels, so half a pixel of rounding there grows to
  // two once multiplied by four.
  EXPECT_NEAR(m->DrawnWidth(), 4 * at10, 2);
}

TEST_F(PoiTest, SizeSettersKeepTheirRules) {
  TLWShapePOI* p = Add();
  p->setFillOpacity(150);
  EXPECT_EQ(p->FillOpacity(), 100);
  p->setWidthHeight(20, 40);
  // Switching equal sides on copies the width to the height, turning 20 x 40 into 20 x 20. From
  // then on setting either side, as with the height below, must move both.
  p->setWithEgalHeight(true);
  EXPECT_EQ(p->OriginalWidth(), 20);
  EXPECT_EQ(p->OriginalHeight(), 20);
  p->setHeight(30);
  EXPECT_EQ(p->OriginalWidth(), 30);
  EXPECT_EQ(p->OriginalHeight(), 30);
}

// With a border of 3, a dash is 12 long and a gap 6, four and two times the border, while a dot
// stays 1 long. A solid pen has an empty pattern.
TEST_F(PoiTest, BorderPatternsFollowTheBorderSize) {
  TLWShapePOI* p = Add();
  p->setBorderSize(3);
  struct Case {
    TPenStyle style;
    TDashStyle pattern;
  } cases[] = {
      {psDash, {12, 6, 12, 6}}, {psDot, {1, 6, 1, 6}}, {psDashDot, {1, 6, 12, 6}}, {psSolid, {}}};
  for (const Case& c : cases) {
    p->setPenStyle(c.style);
    EXPECT_EQ(p->DashStyle(), c.pattern) << int(c.style);
  }
  p->setPenStyle(psUserStyle);
  // A refused pattern throws and also drops the pen back to solid, which is why the user style is
  // chosen again before the next attempt. An empty pattern ends in solid too, but without an
  // exception.
  EXPECT_THROW(p->setCustomDash({1, 2, 3}), EPOIError);
  EXPECT_EQ(p->PenStyle(), psSolid);
  p->setPenStyle(psUserStyle);
  p->setCustomDash({4, 2, 4, 2});
  EXPECT_EQ(p->DashStyle(), (TDashStyle{4, 2, 4, 2}));
  p->setCustomDash({});
  EXPECT_EQ(p->PenStyle(), psSolid);
}

// The box covers 384 to 416 across, so a hit border of 5 accepts 379 to 421 with both ends
// included; vertically it is 279 to 321.
TEST_F(PoiTest, HoverAcceptsTheHitBorderAndNotOnePixelMore) {
  TLWShapePOI* p = Add();
  pois().setHitBorder(5);
  DrawAll();
  struct Case {
    int x, y;
    bool hover;
  } cases[] = {
      {384 - 5, 300, true}, {384 - 6, 300, false}, {416 + 5, 300, true}, {416 + 6, 300, false},
      {400, 284 - 5, true}, {400, 284 - 6, false}, {400, 316 + 5, true}, {400, 316 + 6, false},
  };
  for (const Case& c : cases) EXPECT_EQ(p->IsHover(c.x, c.y), c.hover) << c.x << "," << c.y;
}

TEST_F(PoiTest, TextSymbolTakesTheTextExtentAndHoversOverTwiceItsWidth) {
  TLWShapePOI* p = Add();
  p->setShape(poiText);
  p->setDescription("Label");
  // A size of zero by zero hands sizing to the text: the draw that follows measures the label and
  // stores its extent as the original size.
  p->setWidthHeight(0, 0);
  p->setColor(kPen);
  DrawAll();
  ASSERT_TRUE(p->AutoWidth());
  TLWCanvas measurer(1.0);
  measurer.Font().Size = 11;
  measurer.Font().Style.include(fsBold);
  const TSize extent = measurer.TextExtent("Label");
  EXPECT_EQ(p->OriginalWidth(), extent.cx);
  EXPECT_EQ(p->OriginalHeight(), extent.cy);
  const int left = 400 - extent.cx / 2;
  // The box is centred using one text width, but hovering reaches two widths from its left edge.
  // For an extent of 30, left is 385 and the last accepted x is 445.
  EXPECT_TRUE(p->IsHover(left + 2 * extent.cx, 300));
  EXPECT_FALSE(p->IsHover(left + 2 * extent.cx + 1, 300));
  bool ink = false;
  for (int x = left; x < left + 2 * extent.cx && !ink; ++x)
    for (int y = 300 - extent.cy / 2; y < 300 + extent.cy / 2 && !ink; ++y) ink = Alpha(x, y) > 100;
  EXPECT_TRUE(ink);
  // With shadow text, the text is outlined.
  pois().setShadowText(true);
  DrawAll();
  EXPECT_GT(Alpha(400, 300) + Alpha(left + extent.cx / 2, 300), 0);
}

TEST_F(PoiTest, HandlersSeeAReadyPoiWhileItDraws) {
  TLWShapePOI* p = Add();
  p->setProperty("kind", "well");
  bool ready = false;
  std::string kind;
  // Ready is read inside the handler because the check after the pass could not show its state
  // during drawing.
  p->OnAfterDraw = [&](TLWCanvas&, TRect&, TLWShape* s) {
    ready = s->Ready();
    kind = s->getProperty("kind");
  };
  DrawAll();
  EXPECT_TRUE(ready);
  EXPECT_EQ(kind, "well");
  EXPECT_TRUE(p->Ready());
}

// A position that is not a number is refused, so no text ever holds NAN or INF.
TEST_F(PoiTest, NonFinitePositionsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One bad coordinate rejects the whole pair: {nan, 2} must leave the longitude at 20 rather than
  // 2.
  const std::pair<double, double> bad[] = {{nan, 2}, {1, nan}, {inf, 2}, {1, -inf}};
  for (const auto& [lat, lng] : bad) {
    TLWShapePOI* p = Add(10, 20);
    p->SetPosition(lat, lng);
    EXPECT_EQ(p->Latitude(), 10) << lat << "," << lng;
    EXPECT_EQ(p->Longitude(), 20) << lat << "," << lng;
    const std::string text = p->getToTxt();
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("NAN"), std::string::npos) << text;
    EXPECT_EQ(text.find("INF"), std::string::npos) << text;
  }
}

TEST_F(PoiTest, AddPoiOverABoxOrdersTheCornersAndSizesInMetres) {
  TLWShapePOI* p = pois().AddPoi(10, 20, 5, 15);
  EXPECT_DOUBLE_EQ(p->Latitude(), 7.5);
  EXPECT_DOUBLE_EQ(p->Longitude(), 17.5);
  EXPECT_EQ(p->POIUnit(), puMeter);
  // The width is measured along the northern edge at latitude 10. The choice of parallel matters,
  // since a degree of longitude shortens away from the equator. DistanceFrom gives kilometres,
  // hence the factor of 1000.
  EXPECT_EQ(p->OriginalWidth(), static_cast<int32_t>(std::nearbyint(DistanceFrom(10, 15, 10, 20) * 1000)));
  EXPECT_EQ(p->OriginalHeight(), static_cast<int32_t>(std::nearbyint(DistanceFrom(5, 15, 10, 15) * 1000)));
}

TEST_F(PoiTest, SettingTheSameTrackLineFreesNothing) {
  TLWShapePOI* p = Add();
  TLWShape* line = p->getTrackLine();
  // The point already holds this line, so releasing the old one before storing the new would leave
  // it with a dangling pointer. Passing null is what removes the line from the group.
  p->setTrackLine(line);
  EXPECT_EQ(group->Lines()->Count(), 1);
  EXPECT_TRUE(p->isTrackLineActive());
  p->setTrackLine(nullptr);
  EXPECT_EQ(group->Lines()->Count(), 0);
}

}  // namespace
}  // namespace orvane
