// Free-hand drawing and the lasso selection: the lasso's figure against a reference table, and
// strokes drawn with the mouse on a headless map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "support/lwLayerMapTest.h"
#include "support/lwTestSupport.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwNativeFreeHand.h"

namespace orvane::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Each pair is written "lat lng", while TLatLng takes the longitude first, so the two are swapped
// here: "10 20" becomes Lng 20, Lat 10. A part that does not parse still adds a vertex, with zero
// for the number that failed, and an empty text gives an empty ring.
std::vector<TLatLng> Ring(const std::string& text) {
  std::vector<TLatLng> ring;
  std::stringstream s(text);
  std::string pair;
  while (std::getline(s, pair, '|')) {
    std::stringstream p(pair);
    double lat = 0, lng = 0;
    p >> lat >> lng;
    ring.push_back(TLatLng{lng, lat});
  }
  return ring;
}

// Even-odd ray casting over every edge, on the plane given (no bands, no boxes).
bool BruteInside(const std::vector<std::pair<double, double>>& Ring, double X, double Y) {
  bool in = false;
  // j starts at the last vertex, so the closing edge is tested without the ring repeating its
  // first point. For an empty ring size() - 1 wraps round, but the loop body never runs.
  for (size_t i = 0, j = Ring.size() - 1; i < Ring.size(); j = i++) {
    const auto [xi, yi] = Ring[i];
    const auto [xj, yj] = Ring[j];
    // An edge counts only when its ends lie on different sides of Y. That counts a vertex exactly
    // at Y once for a line passing through it, and keeps level edges out of the division. For the
    // edge (0,0) to (10,10) and Y = 5 the crossing is at X = 5, so a point at X = 3 toggles and
    // one at X = 7 does not.
    if ((yi > Y) != (yj > Y) && X < xj + (Y - yj) * (xi - xj) / (yi - yj)) in = !in;
  }
  return in;
}

// Returns x and y both in degrees, so longitudes can be used as x unchanged. Lat * kPi / 360 is
// half the latitude in radians; latitude 0 gives y = 0, and y grows without bound towards the
// poles, so callers must keep away from 90 degrees. A straight edge on this plane is the edge as
// the map draws it.
std::pair<double, double> Mercator(double Lat, double Lng) {
  return {Lng, std::log(std::tan(kPi / 4 + Lat * kPi / 360)) * 180 / kPi};
}

// The table is read in blocks: a "# name: ring" line loads the lasso, and the rows after it are
// points with the answer expected for that lasso.
TEST(LassoFigure, FindsThePointsTurfFindsInsideTheFigureAsDrawn) {
  std::ifstream in(DataFile("lasso/point_in_lasso.csv"));
  ASSERT_TRUE(in.good());
  std::string line, name;
  std::vector<TLatLng> ring;
  TLWLasso lasso;
  int32_t checked = 0, degreesDiffer = 0, otherSide = 0;
  while (std::getline(in, line)) {
    if (line.rfind("lasso,", 0) == 0 || line.empty()) continue;
    if (line.rfind("# ", 0) == 0) {
      // In "# fiji: ..." the colon is at index 6, so the name is the 4 characters from index 2,
      // and the ring's text starts at index 8, past the colon and its space.
      name = line.substr(2, line.find(':') - 2);
      ring = Ring(line.substr(line.find(':') + 2));
      lasso.Assign(ring);
      ASSERT_FALSE(lasso.Empty()) << name;
      continue;
    }
    std::stringstream s(line);
    std::string lassoName, lat, lng, inside;
    std::getline(s, lassoName, ',');
    std::getline(s, lat, ',');
    std::getline(s, lng, ',');
    std::getline(s, inside, ',');
    // A row is only meaningful against the ring loaded last, so a row under another lasso's
    // heading stops the test.
    ASSERT_EQ(lassoName, name);
    const double la = std::stod(lat), ln = std::stod(lng);
    EXPECT_EQ(lasso.Contains(la, ln), inside == "1") << name << " " << lat << ", " << lng;
    // The same test straight in degrees answers otherwise here and there: the table tells the
    // figure as drawn from the figure in degrees.
    std::vector<std::pair<double, double>> degrees;
    for (const TLatLng& p : ring) degrees.emplace_back(p.Lng, p.Lat);
    if (BruteInside(degrees, ln, la) != (inside == "1")) ++degreesDiffer;
    // These points lie on the far side of the world from the two figures. A lasso that joined its
    // vertices the long way round, instead of across the antimeridian, would take them in.
    if (std::abs(ln) < 90 && (name == "fiji" || name == "bering")) {
      EXPECT_FALSE(lasso.Contains(la, ln)) << name << " covers " << lat << ", " << lng;
      ++otherSide;
    }
    ++checked;
  }
  // The lower bounds keep a truncated table, or one where the drawn figure and the figure in
  // degrees never part, from passing with little proved.
  EXPECT_GT(checked, 300);
  EXPECT_GT(degreesDiffer, 10);
  EXPECT_GT(otherSide, 10);
}

TEST(LassoFigure, CoversItsFigureWithBoxesAndHandlesDegenerateRings) {
  TLWLasso lasso;
  // From 170 to -170 the ring goes the short way, 20 degrees across the antimeridian. One box
  // cannot hold that range, so the cover is cut at 180: 170 to 180, then -180 to -170.
  lasso.Assign(Ring("-10 170|-10 -170|10 -170|10 170"));
  ASSERT_EQ(lasso.Boxes().size(), 2u);
  EXPECT_DOUBLE_EQ(lasso.Boxes()[0].SWLng, 170);
  EXPECT_DOUBLE_EQ(lasso.Boxes()[0].NELng, 180);
  EXPECT_DOUBLE_EQ(lasso.Boxes()[1].SWLng, -180);
  EXPECT_DOUBLE_EQ(lasso.Boxes()[1].NELng, -170);
  EXPECT_TRUE(lasso.Contains(0, 179.5));
  EXPECT_TRUE(lasso.Contains(0, -179.5));
  EXPECT_FALSE(lasso.Contains(0, 0));

  struct Case {
    const char* name;
    const char* ring;
  };
  for (const Case& c : {Case{"two vertices", "10 10|20 20"}, Case{"one vertex drawn twice", "10 10|10 10|10 10"},
                        Case{"a flat stroke", "10 10|10 20|10 30"}}) {
    // The probe at 10, 15 lies on the flat stroke itself, so a figure without area must not
    // contain even the points of its own line.
    lasso.Assign(Ring(c.ring));
    EXPECT_FALSE(lasso.Contains(10, 15)) << c.name;
  }
  // A stroke that ends on its start is the same figure as the open one.
  lasso.Assign(Ring("0 0|0 10|10 10|10 0|0 0"));
  EXPECT_TRUE(lasso.Contains(5, 5));
  EXPECT_EQ(lasso.Boxes().size(), 1u);
}

TEST(LassoFigure, AgreesWithRayCastingOverEveryEdgeOnALongStroke) {
  // A stroke of 500 wobbling vertices: the banded edges answer as all the edges do.
  std::vector<TLatLng> ring;
  std::vector<std::pair<double, double>> plane;
  for (int32_t k = 0; k < 500; ++k) {
    const double a = 2 * kPi * k / 500;
    // The factor stays between 0.35 and 1.65, so the radius never reaches zero and the outline
    // never crosses itself. The figure fits within latitudes 46.7 to 53.3 and longitudes 5.05 to
    // 14.95, inside the box sampled below.
    const double r = 1 + 0.45 * std::sin(7 * a) + 0.2 * std::cos(19 * a);
    const TLatLng p{10 + 3 * r * std::cos(a), 50 + 2 * r * std::sin(a)};
    ring.push_back(p);
    plane.push_back(Mercator(p.Lat, p.Lng));
  }
  TLWLasso lasso;
  lasso.Assign(ring);
  uint32_t seed = 7;
  const auto next = [&] {
    // A generator with a fixed seed, so a failing point comes back on each run. The unsigned
    // product wraps modulo 2^32 by definition; dropping the low 8 bits leaves 24, and dividing by
    // 2^24 gives a value from 0 up to but not including 1.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int32_t i = 0; i < 20000; ++i) {
    const double lat = 45 + 10 * next(), lng = 2 + 16 * next();
    const auto [x, y] = Mercator(lat, lng);
    ASSERT_EQ(lasso.Contains(lat, lng), BruteInside(plane, x, y)) << lat << ", " << lng;
  }
}

TEST(LassoFigure, AgreesWithRayCastingNearEdgesVerticesAndFlatSides) {
  // Each figure's points: random ones over its box and beyond, and points a hair off every vertex
  // and every edge's middle. Ray casting over every edge on the plane (longitudes continued
  // across the antimeridian as drawn, and the place one world east or west) is the reference.
  struct Case {
    const char* name;
    std::vector<TLatLng> ring;
  };
  const auto wobbly = [](double Lat, double Lng, double R, int32_t N) {
    std::vector<TLatLng> ring;
    for (int32_t k = 0; k < N; ++k) {
      const double a = 2 * kPi * k / N, r = R * (1 + 0.45 * std::sin(7 * a) + 0.2 * std::cos(19 * a));
      double lng = Lng + 1.5 * r * std::cos(a);
      // Only the eastern side can leave the range with the centres used here: 194 becomes -166, as
      // a host would give it. The reference has to undo this wrap below.
      if (lng > 180) lng -= 360;
      ring.push_back(TLatLng{lng, Lat + r * std::sin(a)});
    }
    return ring;
  };
  const Case cases[] = {
      {"long wobbly stroke", wobbly(50, 10, 2, 500)},
      {"flat sides round a notch", Ring("40 0|40 40|45 40|45 33|41 33|41 7|45 7|45 0")},
      {"across the antimeridian", wobbly(0, 180, 6, 300)},
      {"near the pole", Ring("80 -20|85 0|80 20|84 0")},
      {"crossing itself", Ring("0 0|10 10|10 0|0 10")},
      {"a thin sliver", Ring("10 10|10.000001 30|10.000002 10")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWLasso lasso;
    lasso.Assign(c.ring);
    std::vector<std::pair<double, double>> plane;
    double lng = c.ring.front().Lng, south = 90, north = -90, west = 1e9, east = -1e9;
    for (const TLatLng& p : c.ring) {
      // Brings the step between neighbours into the range above -180 up to 180, then adds it to
      // the running longitude. From 170 to -170 the raw step of -340 becomes 20, so the vertex is
      // placed at 190 and the edge does not run back across the whole world. The box's west and
      // east use these continued values too.
      double step = std::fmod(p.Lng - lng, 360.0);
      if (step > 180) step -= 360;
      if (step <= -180) step += 360;
      lng = plane.empty() ? p.Lng : lng + step;
      plane.push_back(Mercator(p.Lat, lng));
      south = std::min(south, p.Lat);
      north = std::max(north, p.Lat);
      west = std::min(west, lng);
      east = std::max(east, lng);
    }
    std::vector<std::pair<double, double>> points;  // (lat, lng)
    uint32_t seed = 11;
    const auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) / 16777216.0;
    };
    for (int32_t i = 0; i < 20000; ++i) {
      // Samples run a tenth of the box's size past each side, so points outside the figure's box
      // are tested as well.
      const double la = south - 0.1 * (north - south) + 1.2 * (north - south) * next();
      double ln = west - 0.1 * (east - west) + 1.2 * (east - west) * next();
      if (ln > 180) ln -= 360;
      // The clamp matters for the figure near the pole, whose margin reaches latitude 85.5, and
      // keeps the projection finite.
      points.emplace_back(std::clamp(la, -85.0, 85.0), ln);
    }
    for (size_t i = 0; i < c.ring.size(); ++i) {
      const TLatLng& p = c.ring[i];
      const TLatLng& q = c.ring[(i + 1) % c.ring.size()];
      // 1e-7 degrees is about a centimetre of latitude. An edge whose raw longitudes are 180 or
      // more apart is left out, since the plain average of 179 and -179 is 0, half a world from
      // the edge's real middle.
      for (const double d : {-1e-7, 1e-7})
        for (const auto& [la, ln] : {std::pair{p.Lat + d, p.Lng}, std::pair{p.Lat, p.Lng + d},
                                    std::pair{(p.Lat + q.Lat) / 2 + d, (p.Lng + q.Lng) / 2},
                                    std::pair{(p.Lat + q.Lat) / 2, (p.Lng + q.Lng) / 2 + d}})
          if (std::abs(p.Lng - q.Lng) < 180) points.emplace_back(la, ln);
    }
    int32_t inside = 0;
    for (const auto& [la, ln] : points) {
      const auto [x, y] = Mercator(la, ln);
      // The points carry longitudes within 180, while the plane may run on past it. A point at
      // -170 is found in a figure drawn up to 190 only after 360 is added.
      const bool expected = BruteInside(plane, x, y) || BruteInside(plane, x + 360, y) || BruteInside(plane, x - 360, y);
      ASSERT_EQ(lasso.Contains(la, ln), expected) << la << ", " << ln;
      inside += expected ? 1 : 0;
    }
    if (std::string(c.name) != "a thin sliver") {
      EXPECT_GT(inside, 1000);
    }
  }
}

// ---- Strokes on the map ------------------------------------------------------------------------

class FreeHandTest : public LayerMapTest {
protected:
  // The tool is taken from the map, which keeps it: the tests must not delete it.
  void SetUp() override {
    LayerMapTest::SetUp();
    map->ShapesGroup()->ShapesReady = true;
    tool = map->FreeHand();
    ASSERT_NE(tool, nullptr);
  }
  // A stroke of the button through the pixels, with the turns of the loop between the events
  // (the tool hears the press and the release on the next turn).
  void Stroke(const std::vector<std::pair<float, float>>& Pixels, ui::TMouseButton Button = ui::mbRight) {
    // Pixels must hold at least one point, which serves as both press and release. The clock is
    // moved by hand before each event so that no two share a time.
    clock->AdvanceMs(30);
    host->InjectMouseDown(Button, Pixels.front().first, Pixels.front().second);
    host->Pump();
    for (size_t i = 1; i < Pixels.size(); ++i) {
      clock->AdvanceMs(30);
      host->InjectMouseMove(Pixels[i].first, Pixels[i].second);
      host->Pump();
    }
    clock->AdvanceMs(30);
    host->InjectMouseUp(Button, Pixels.back().first, Pixels.back().second);
    host->Pump();
    // This further turn is the one on which the tool hears the release; checks made after Stroke
    // rely on its events having been raised.
    host->Pump();
  }
  // A closed wobbly loop round the middle of the view.
  static std::vector<std::pair<float, float>> Loop(int32_t Steps = 40) {
    std::vector<std::pair<float, float>> pts;
    // The last step repeats the first angle, so 40 steps give 41 points and the loop closes. With
    // r between 0.7 and 1.3 the loop stays within 31 to 369 across and 20 to 280 down.
    for (int32_t k = 0; k <= Steps; ++k) {
      const double a = 2 * kPi * k / Steps;
      const double r = 1 + 0.3 * std::sin(3 * a);
      pts.emplace_back(static_cast<float>(200 + 130 * r * std::cos(a)), static_cast<float>(150 + 100 * r * std::sin(a)));
    }
    return pts;
  }
  TLWNativeFreeHand* tool = nullptr;
};

TEST_F(FreeHandTest, ALassoSelectsExactlyTheShapesInsideTheFigureDrawn) {
  // A view of a continent, where the figure drawn and the figure in degrees part, with markers
  // and points of interest over the whole view and beyond.
  map->SetZoom(3);
  host->Pump();
  TLWShapes* group = map->ShapesGroup()->getShapes("places");
  std::vector<TLWShape*> shapes;
  uint32_t seed = 11;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  // The corners lie outside the loop's pixels on every side, so shapes fall both inside and
  // outside the figure.
  const TLatLng nw = At(-40, -40), se = At(440, 340);
  for (int32_t i = 0; i < 400; ++i) {
    const double lat = se.Lat + (nw.Lat - se.Lat) * next(), lng = nw.Lng + (se.Lng - nw.Lng) * next();
    // The cast gives both branches of the conditional a common type, as the two calls return
    // different shape pointers.
    shapes.push_back(i % 2 == 0 ? static_cast<TLWShape*>(group->AddMarker(lat, lng)) : group->AddPoi(lat, lng));
  }
  int32_t valid = 0, selected = 0;
  tool->OnValidSelection = [&](TObject*) { ++valid; };
  tool->OnSelection = [&](TObject*) { ++selected; };
  tool->setSelection(true);
  std::vector<TLatLng> drawn;
  // The vertices are copied during the event because the tool's line is empty once the stroke is
  // over. The reference must use the figure the tool kept, which may have fewer vertices than the
  // pixels sent.
  tool->OnValidSelection = [&](TObject*) {
    ++valid;
    for (int32_t i = 0; i < tool->Line()->Count(); ++i)
      drawn.push_back(TLatLng{tool->Line()->Path(i)->FLng, tool->Line()->Path(i)->FLat});
  };
  Stroke(Loop());
  ASSERT_EQ(valid, 1);
  ASSERT_GT(drawn.size(), 20u);
  EXPECT_EQ(selected, 1);

  std::vector<std::pair<double, double>> plane;
  for (const TLatLng& p : drawn) plane.push_back(Mercator(p.Lat, p.Lng));
  std::set<TLWShape*> expected;
  for (TLWShape* s : shapes) {
    const auto [x, y] = Mercator(s->Latitude(), s->Longitude());
    if (BruteInside(plane, x, y)) expected.insert(s);
  }
  const std::set<TLWShape*> got(tool->SelectionList().begin(), tool->SelectionList().end());
  // Without a minimum, two empty sets would compare equal and prove nothing.
  EXPECT_GT(expected.size(), 50u);
  EXPECT_EQ(got, expected);
  // Checks the flag on each shape in both directions: set on those inside, clear on those outside.
  for (TLWShape* s : shapes) EXPECT_EQ(s->Selected(), expected.count(s) == 1);
  // The tool's own shapes are never selected, and the drawn line is emptied.
  EXPECT_EQ(got.count(tool->Cursor()), 0u);
  EXPECT_EQ(tool->Line()->Count(), 0);
  EXPECT_FALSE(map->ShapesGroup()->FFreeHand);

  // A shape freed outside the selection leaves it as it is; one of its shapes freed makes it stale,
  // and it is forgotten.
  const auto outside = std::find_if(shapes.begin(), shapes.end(), [&](TLWShape* s) { return expected.count(s) == 0; });
  ASSERT_NE(outside, shapes.end());
  map->ShapesGroup()->Remove(*outside);
  host->Pump();
  // Only the sizes are compared from here on, so no pointer to a freed shape is followed.
  EXPECT_EQ(tool->SelectionList().size(), expected.size());
  map->ShapesGroup()->Remove(*expected.rbegin());
  host->Pump();
  EXPECT_TRUE(tool->SelectionList().empty());
}

TEST_F(FreeHandTest, ALassoRoundNoShapeRaisesOnlyTheValidSelection) {
  // The marker at pixel x = 20 is left of the loop, which goes no further left than 200 - 130 *
  // 1.3 = 31.
  map->ShapesGroup()->getShapes("places")->AddMarker(At(20, 20).Lat, At(20, 20).Lng);
  int32_t valid = 0, selected = 0;
  tool->OnValidSelection = [&](TObject*) { ++valid; };
  tool->OnSelection = [&](TObject*) { ++selected; };
  tool->setSelection(true);
  Stroke(Loop());
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(tool->SelectionList().empty());
}

TEST_F(FreeHandTest, AStrokeBecomesALineOrAPolygonOfTheHost) {
  TLWShapeLine* line = nullptr;
  TLWShapePolygone* polygon = nullptr;
  // The host's copies are made inside OnDraw, while the tool's line still holds the stroke; they
  // stay in their own group after that line is emptied.
  tool->OnDraw = [&](TObject*) {
    line = tool->AddLine("drawn");
    polygon = tool->AddPolygone("drawn");
  };
  tool->setDraw(true);
  const std::vector<std::pair<float, float>> stroke = {{50, 50}, {90, 60}, {130, 80}, {170, 120}, {210, 170}};
  Stroke(stroke);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(line->Group(), map->ShapesGroup()->getShapes("drawn"));
  // The line follows the pointer from the press to the release.
  ASSERT_GE(line->Count(), 3);
  const TLatLng first = At(50, 50), last = At(210, 170);
  EXPECT_NEAR(line->Path(0)->FLat, first.Lat, 1e-3);
  EXPECT_NEAR(line->Path(0)->FLng, first.Lng, 1e-3);
  EXPECT_NEAR(line->Path(line->Count() - 1)->FLat, last.Lat, 1e-3);
  EXPECT_NEAR(line->Path(line->Count() - 1)->FLng, last.Lng, 1e-3);
  EXPECT_GE(polygon->Count(), line->Count());
  // The map did not move under the stroke, and the tool's line is empty again.
  EXPECT_NEAR(map->latitude(), kLat, 1e-9);
  EXPECT_NEAR(map->longitude(), kLng, 1e-9);
  EXPECT_EQ(tool->Line()->Count(), 0);
}

TEST_F(FreeHandTest, OtherButtonsAndARefusalLeaveTheMapAlone) {
  int32_t draws = 0;
  tool->OnDraw = [&](TObject*) { ++draws; };
  tool->setDraw(true);
  struct Case {
    const char* name;
    ui::TMouseButton button;
    bool permit;
  };
  // Each case changes one thing: the first permits the stroke but uses the left button, the second
  // uses the right button but refuses. Zero draws can then be put down to that one cause.
  for (const Case& c : {Case{"the left button pans", ui::mbLeft, true}, Case{"a refused stroke", ui::mbRight, false}}) {
    draws = 0;
    tool->OnPermission = [&](TObject*, bool& valid) { valid = c.permit; };
    Stroke({{100, 100}, {150, 120}, {200, 160}}, c.button);
    EXPECT_EQ(draws, 0) << c.name;
    EXPECT_FALSE(tool->Cursor()->Visible()) << c.name;
    EXPECT_FALSE(map->ShapesGroup()->FFreeHand) << c.name;
  }
}

TEST_F(FreeHandTest, TheFreeHandButtonDrawsNoZoomRectangle) {
  // The zoom rectangle is bound to the same right button the stroke uses, so both would answer the
  // drag if the tool did not take it first.
  map->setDragRect(drZoom);
  map->setMouseButtonDragZoom(ui::mbRight);
  tool->setSelection(true);
  const uint8_t zoom = map->Zoom();
  int32_t draws = 0;
  tool->OnValidSelection = [&](TObject*) { ++draws; };
  // An open stroke: as a rectangle it would zoom the map into its box.
  Stroke({{60, 60}, {120, 100}, {200, 160}, {300, 220}});
  // One valid selection shows that the stroke did reach the tool, so the unchanged zoom below is
  // not merely a lost drag.
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(map->Zoom(), zoom);
  EXPECT_NEAR(map->latitude(), kLat, 1e-9);
}

TEST_F(FreeHandTest, ModesSwitchAsTheHostAsks) {
  EXPECT_FALSE(tool->Draw());
  EXPECT_FALSE(tool->Selection());
  tool->setDraw(true);
  EXPECT_TRUE(tool->Draw());
  // The two modes exclude each other. Turning selection on ends drawing, and turning it off again
  // does not bring drawing back.
  tool->setSelection(true);
  EXPECT_TRUE(tool->Selection());
  EXPECT_FALSE(tool->Draw());
  tool->setSelection(false);
  EXPECT_FALSE(tool->Selection());
  EXPECT_FALSE(tool->Draw());
  tool->setDraw(true);
  tool->setDraw(false);
  EXPECT_FALSE(tool->Active());
}

TEST_F(FreeHandTest, TheToolsGroupIsNotSavedAndSurvivesClear) {
  TLWShapes* group = tool->Group();
  // The group is found by name in the map's manager, so asking for that name gives the tool's own
  // group, not a second one.
  EXPECT_EQ(group, map->ShapesGroup()->getShapes("TLWNativeFreeHand"));
  EXPECT_FALSE(group->FSerialize);
  EXPECT_EQ(group->ZIndex(), 2147483547);
  auto* cursor = dynamic_cast<TLWShapePOI*>(tool->Cursor());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->POIShape(), poiCross);
  EXPECT_TRUE(cursor->Draggable());
  EXPECT_FALSE(cursor->Clickable());
  EXPECT_FALSE(tool->PolygoneSelection()->Visible());

  // The tool, group and cursor pointers taken above must not be used after this call. The new tool
  // also needs its handler and its mode set again.
  map->Clear();
  tool = map->FreeHand();  // the map made its tool anew
  ASSERT_NE(tool, nullptr);
  int32_t points = 0;
  tool->OnDraw = [&](TObject*) { points = tool->Line()->Count(); };
  tool->setDraw(true);
  Stroke({{60, 60}, {100, 90}, {160, 130}, {220, 180}});
  EXPECT_GE(points, 3);
}

TEST_F(FreeHandTest, CopyingWithoutAMapIsAnError) {
  EXPECT_THROW(TLWNativeFreeHand(nullptr), EAssertionFailed);
  // A second tool, owned by the test and not by the map, so that it can outlive the map deleted
  // below.
  auto own = std::make_unique<TLWNativeFreeHand>(map);
  own->setDraw(true);
  delete map;
  // Cleared so that nothing later uses or deletes the freed map through this pointer.
  map = nullptr;
  // A tool that outlives its map drops its pointer to it, and copying a line or polygon then
  // throws instead of reaching into freed memory.
  EXPECT_EQ(own->Map(), nullptr);
  EXPECT_THROW(own->AddLine("x"), EAssertionFailed);
  EXPECT_THROW(own->AddPolygone("x"), EAssertionFailed);
}

}  // namespace
}  // namespace orvane::test
