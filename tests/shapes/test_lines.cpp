// Lines and polygons on a real manager and group: the encoded polyline against a public codec,
// lengths, positions and areas against GeographicLib, centroids against GEOS, containment with
// holes, slices and whole-line moves on a 5-vertex line, the caches, drawing probes, hover and
// bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kLat = 48.85;
constexpr double kLng = 2.35;

// A line whose cache rebuilds can be counted.
class ProbeLine : public TLWShapeLine {
public:
  using TLWShapeLine::TLWShapeLine;
  uint32_t worldBuilds() const { return FWorldCacheBuilds; }
  uint32_t screenBuilds() const { return FScreenCacheBuilds; }
};

std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::ifstream in(test::DataFile("lines/" + name));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

std::vector<double> ParsePoints(const std::string& text) {
  std::vector<double> v;
  std::stringstream ss(text);
  std::string pair;
  while (std::getline(ss, pair, ';')) {
    const size_t comma = pair.find(',');
    v.push_back(std::stod(pair.substr(0, comma)));
    v.push_back(std::stod(pair.substr(comma + 1)));
  }
  return v;
}

class LinesTest : public ::testing::Test {
protected:
  LinesTest() {
    world.SetTileSize(256);
    world.setZoom(12);
    world.FScreenScale = 1;
    world.FWidth = 400;
    world.FHeight = 300;
    CentreOn(kLat, kLng);
    canvas.setSize(400, 300);
    manager.FNotify = &queue;
    group = manager.getShapes("g");
  }
  // Puts (lat, lng) at pixel (200, 150) and sets the view's bounds.
  void CentreOn(double lat, double lng) { test::CentreView(world, lat, lng, world.Zoom(), 400, 300); }
  // The position of view pixel (x, y).
  void At(int x, int y, double& lat, double& lng) const { world.XYToLatLng(x, y, lat, lng); }
  TLWShapeLine* Line(std::vector<double> pts) { return group->Lines()->AddLine(pts); }
  // The 5-vertex line of the tables: west to east along the view's middle row, then up.
  TLWShapeLine* FiveLine() { return Line({0, 0, 0, 1, 0, 2, 0, 3, 1, 3}); }
  static std::vector<double> Points(const TLWShapeLine& l) {
    std::vector<double> v;
    for (int32_t i = 0; i < l.Count(); ++i) {
      v.push_back(l.Path(i)->FLat);
      v.push_back(l.Path(i)->FLng);
    }
    return v;
  }
  TAlphaColor Pixel(int x, int y) const { return canvas.Bitmap()->GetPixel(x, y); }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLwNotify queue;
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
};

// ---- Events ------------------------------------------------------------------------------------

// A handler may end or replace the event it was called through (the control's route lines and
// the line tools do): its call finishes on its own copy, and the event then holds what it set. A
// handler read out of an event that holds none is empty.
TEST_F(LinesTest, AHandlerMaySetTheEventItWasCalledThrough) {
  TLWShapeLine* line = FiveLine();
  EXPECT_FALSE(line->OnShapePathChange.function());
  std::vector<std::string> calls;
  const std::string tag(64, 'x');  // a capture too large to be held inside the handler itself
  line->OnShapePathChange = [&calls, line, tag](TObject*) {
    line->OnShapePathChange = [&calls](TObject*) { calls.push_back("second"); };
    calls.push_back("first " + std::to_string(tag.size()));
  };
  line->Add(2, 3);
  line->Add(2, 4);
  line->OnShapePathChange = [&calls, line, tag](TObject*) {
    line->OnShapePathChange = nullptr;
    calls.push_back("ended " + std::to_string(tag.size()));
  };
  line->Add(2, 5);
  line->Add(2, 6);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 64", "second", "ended 64"}));
  EXPECT_FALSE(line->OnShapePathChange);
}

// ---- Encoded polyline --------------------------------------------------------------------------

TEST_F(LinesTest, EncodedPolylineMatchesThePublishedExampleAndTheCodecTable) {
  TLWShapeLine* l = Line({38.5, -120.2, 40.7, -120.95, 43.252, -126.453});
  EXPECT_EQ(l->Encoded(), "_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  // A text read at precision 5 is never handed out at another precision.
  l->setEncodePrecision(6);
  const std::string six = l->Encoded();
  EXPECT_NE(six, "_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  l->setEncodePrecision(5);
  EXPECT_EQ(l->Encoded(), "_p~iF~ps|U_ulLnnqC_mqNvxq`@");

  const auto rows = ReadTable("polyline.tsv");
  ASSERT_GE(rows.size(), 40u);
  for (const auto& row : rows) {
    const uint8_t precision = static_cast<uint8_t>(std::stoi(row[0]));
    const std::vector<double> pts = ParsePoints(row[1]);
    TLWShapeLine* line = Line(pts);
    line->setEncodePrecision(precision);
    EXPECT_EQ(line->Encoded(), row[2]) << row[1];
    // Decoding gives the vertices back to the precision, and encoding that gives the text again.
    TLWShapeLine* back = Line({});
    back->setEncodePrecision(precision);
    back->setEncoded(row[2]);
    ASSERT_EQ(back->Count() * 2, static_cast<int32_t>(pts.size()));
    for (int32_t i = 0; i < back->Count(); ++i) {
      EXPECT_NEAR(back->Path(i)->FLat, pts[2 * i], 0.51 * std::pow(10.0, -precision));
      EXPECT_EQ(back->Path(i)->FAlt, kShapeNoAltitude);
    }
    EXPECT_EQ(back->Encoded(), row[2]);
  }
}

TEST_F(LinesTest, BadEncodedTextsAreRefusedAndLeaveTheLineAsItWas) {
  TLWShapeLine* l = FiveLine();
  const std::vector<double> before = Points(*l);
  for (const char* bad : {"_p~iF~ps|U_ulLnnqC_mqNvxq", "_p~iF~ps|U_ulLnnqC_mqN", "_p~i", "_p~iF~ps|U\x01", "__________________~"}) {
    EXPECT_THROW(l->setEncoded(bad), EArgumentException) << bad;
    EXPECT_EQ(Points(*l), before) << bad;
  }
  l->setEncoded("");
  EXPECT_EQ(l->Count(), 0);
}

// ---- Lengths, positions, areas and centroids against the references -------------------------------

TEST_F(LinesTest, LengthsAndPositionsAgreeWithGeodSolveWithinAMillimetrePerKilometre) {
  for (const auto& row : ReadTable("lengths.tsv")) {
    TLWShapeLine* l = Line(ParsePoints(row[0]));
    const double ref = std::stod(row[1]);
    l->Distance();
    const double metres = l->Path(l->Count() - 1)->FDistance;
    // Distance() answers km to 3 decimals; the last vertex keeps the metres.
    EXPECT_NEAR(l->Distance() * 1000, ref, std::max(0.5, ref * 1e-6)) << row[0];
    EXPECT_NEAR(metres, ref, 0.5 + ref * 1e-6);
  }
  for (const auto& row : ReadTable("along.tsv")) {
    TLWShapeLine* l = Line(ParsePoints(row[0]));
    const int32_t m = std::stoi(row[1]);
    double lat, lng;
    int32_t id = -1, heading = 0;
    bool end = true;
    ASSERT_TRUE(l->getLatLngFromMeter(true, m, lat, lng, id, heading, end));
    EXPECT_FALSE(end);
    const double err = DistanceFrom(lat, lng, std::stod(row[2]), std::stod(row[3])) * 1e6;  // mm
    EXPECT_LE(err, std::max(1.0, m / 1000.0)) << row[0] << " at " << m;
  }
}

TEST_F(LinesTest, PositionAlongTheLineAtItsEndsAndBeyond) {
  TLWShapeLine* l = FiveLine();
  const int32_t total = static_cast<int32_t>(std::nearbyint(l->Distance() * 1000));
  struct Case {
    int32_t m;
    bool result, end;
    int32_t id;
    double lat, lng;
  };
  const std::vector<Case> cases = {
      {-1, false, true, 0, 0, 0},
      {total, false, true, 4, 1, 3},
      {total + 5000, false, true, 4, 1, 3},
  };
  for (const Case& c : cases) {
    double lat = 9, lng = 9;
    int32_t id = -5, heading = 0;
    bool end = false;
    EXPECT_EQ(l->getLatLngFromMeter(true, c.m, lat, lng, id, heading, end), c.result) << c.m;
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(lat, c.lat);
    EXPECT_EQ(lng, c.lng);
  }
  // Halfway along the second segment, heading east.
  double lat, lng;
  int32_t id, heading;
  bool end;
  const int32_t m = static_cast<int32_t>(DistanceFrom(0, 0, 0, 1) * 1500);
  ASSERT_TRUE(l->getLatLngFromMeter(true, m, lat, lng, id, heading, end));
  EXPECT_EQ(id, 1);
  EXPECT_NEAR(lng, 1.5, 1e-5);
  EXPECT_EQ(heading, 90);
}

TEST_F(LinesTest, AreaAgreesWithPlanimeterAndCentroidWithGeos) {
  // The area is a plane shoelace over kilometre offsets measured from the box's south-west
  // corner; on rings up to 20 km across it stays within 0.5 % of the area on the sphere.
  for (const auto& row : ReadTable("areas.tsv")) {
    TLWShapePolygone* p = group->Polygones()->AddPoly(ParsePoints(row[0]));
    const double ref = std::stod(row[1]);
    EXPECT_NEAR(p->Area(), ref, ref * 0.005) << row[0];
  }
  for (const auto& row : ReadTable("centroids.tsv")) {
    TLWShapePolygone* p = group->Polygones()->AddPoly(ParsePoints(row[0]));
    const TLatLng c = p->Centroid();
    EXPECT_NEAR(c.Lat, std::stod(row[1]), 1e-9) << row[0];
    EXPECT_NEAR(c.Lng, std::stod(row[2]), 1e-9) << row[0];
  }
}

TEST_F(LinesTest, AreaCentroidAndContainmentDoNotDependOnOrientationOrARepeatedFirstVertex) {
  // About 1 km a side at the equator.
  const double s = 1.0 / 111.3195;
  const std::vector<std::vector<double>> rings = {{0, 0, 0, s, s, s, s, 0},
                                                  {0, 0, s, 0, s, s, 0, s},
                                                  {0, 0, 0, s, s, s, s, 0, 0, 0}};
  for (const auto& r : rings) {
    TLWShapePolygone* p = group->Polygones()->AddPoly(r);
    EXPECT_NEAR(p->Area(), 1.0, 0.01);
    EXPECT_NEAR(p->Centroid().Lat, s / 2, 1e-12);
    EXPECT_NEAR(p->Centroid().Lng, s / 2, 1e-12);
    EXPECT_TRUE(p->ContainsLatLng(s / 2, s / 2));
  }
  // Degenerate rings: no area, no centroid, nothing inside.
  TLWShapePolygone* flat = group->Polygones()->AddPoly({0, 0, 0, 1, 0, 2});
  EXPECT_EQ(flat->Area(), 0);
  EXPECT_EQ(flat->Centroid().Lat, kShapeNotPlaced);
  EXPECT_FALSE(flat->ContainsLatLng(0, 1));
  TLWShapePolygone* two = group->Polygones()->AddPoly({0, 0, 1, 1});
  EXPECT_EQ(two->Area(), 0);
  EXPECT_EQ(two->Centroid().Lng, kShapeNotPlaced);
}

TEST_F(LinesTest, ContainsLatLngOnAPolygonWithTwoHolesIsHalfOpen) {
  TLWShapePolygoneList& polys = *group->Polygones();
  TLWShapePolygone* outer = polys.AddPoly({0, 0, 0, 10, 10, 10, 10, 0});
  TLWShapePolygone* h1 = polys.AddPoly({2, 2, 2, 4, 4, 4, 4, 2});
  TLWShapePolygone* h2 = polys.AddPoly({6, 6, 6, 8, 8, 8, 8, 6});
  h1->setHoleParent(outer);
  h2->setHoleParent(outer);
  EXPECT_TRUE(outer->asHole());
  EXPECT_EQ(h1->HoleParent(), outer);
  struct Case {
    double lat, lng;
    bool outer, h1;
  };
  const std::vector<Case> cases = {
      {5, 5, true, false},       // inside, between the holes
      {3, 3, true, true},        // inside the first hole (the outer ring alone contains it)
      {0, 5, true, false},       // southern edge: in
      {10, 5, false, false},     // northern edge: out
      {5, 0, true, false},       // western edge: in
      {5, 10, false, false},     // eastern edge: out
      {0, 0, true, false},       // south-west vertex
      {10, 10, false, false},    // north-east vertex
      {2, 3, true, true},        // southern edge of the hole
      {4, 3, true, false},       // northern edge of the hole
      {-1, 5, false, false},
      {NAN, 5, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outer->ContainsLatLng(c.lat, c.lng), c.outer) << c.lat << "," << c.lng;
    EXPECT_EQ(h1->ContainsLatLng(c.lat, c.lng), c.h1) << c.lat << "," << c.lng;
  }
  EXPECT_EQ(polys.ShapeByLatLng(3, 3), outer);
  EXPECT_EQ(polys.ShapeByLatLng(20, 20), nullptr);
  // Freeing the outer polygon unlinks its holes.
  polys.Delete(outer->IndexOf());
  EXPECT_EQ(h1->HoleParent(), nullptr);
}

// A ring linked to another outer polygon leaves the first one; a ring freed first leaves nothing
// behind in its outer polygon (the sanitized build sees any use of it), which is freed after it;
// an outer polygon freed first unlinks the rings it still has, in its own list or another.
TEST_F(LinesTest, RingsFollowTheirLinksWhicheverPolygonGoesFirst) {
  TLWShapePolygoneList& polys = *group->Polygones();
  TLWShapePolygone* a = polys.AddPoly({0, 0, 0, 10, 10, 10, 10, 0});
  TLWShapePolygone* b = polys.AddPoly({20, 20, 20, 30, 30, 30, 30, 20});
  TLWShapePolygone* r1 = polys.AddPoly({2, 2, 2, 4, 4, 4, 4, 2});
  TLWShapePolygone* r2 = polys.AddPoly({22, 22, 22, 24, 24, 24, 24, 22});
  r1->setHoleParent(a);
  r2->setHoleParent(a);
  r2->setHoleParent(b);
  EXPECT_EQ(r2->HoleParent(), b);
  for (TLWShapePolygone* p : {a, b, r1, r2}) {
    p->ShowOnMap(false);
    p->Draw();
  }
  polys.Delete(r1->IndexOf());
  for (TLWShapePolygone* p : {a, b, r2}) p->Draw();
  polys.Delete(a->IndexOf());
  EXPECT_EQ(r2->HoleParent(), b);
  polys.Delete(b->IndexOf());
  EXPECT_EQ(r2->HoleParent(), nullptr);
  r2->Draw();

  // A ring in another group's list: freeing its outer polygon unlinks it too.
  TLWShapePolygone* c = polys.AddPoly({40, 40, 40, 50, 50, 50, 50, 40});
  TLWShapePolygone* apart = manager.getShapes("other")->Polygones()->AddPoly({42, 42, 42, 44, 44, 44, 44, 42});
  apart->setHoleParent(c);
  polys.Delete(c->IndexOf());
  EXPECT_EQ(apart->HoleParent(), nullptr);
}

TEST_F(LinesTest, RayExitsFindTheCrossedSideAndRefuseABadStep) {
  TLWShapePolygone* sq = group->Polygones()->AddPoly({0, 0, 0, 0.1, 0.1, 0.1, 0.1, 0});
  double lat = 7, lng = 7;
  // East from the centre: the side from vertex 1 (0, 0.1) to vertex 2 (0.1, 0.1).
  EXPECT_EQ(sq->PathGetHitLatLng(0.05, 0.05, 90, lat, lng, 0.01), 1);
  EXPECT_NEAR(lng, 0.1, 1e-5);
  EXPECT_NEAR(lat, 0.05, 1e-4);
  EXPECT_TRUE(sq->BoxGetHitLatLng(0.05, 0.05, 0, lat, lng, 0.01));
  EXPECT_GT(lat, 0.1);
  for (double step : std::vector<double>{0.0, -1.0, NAN}) {
    lat = lng = 7;
    EXPECT_EQ(sq->PathGetHitLatLng(0.05, 0.05, 90, lat, lng, step), -1) << step;
    EXPECT_FALSE(sq->BoxGetHitLatLng(0.05, 0.05, 90, lat, lng, step)) << step;
    EXPECT_EQ(lat, 7);
  }
  EXPECT_EQ(sq->PathGetHitLatLng(1, 1, 90, lat, lng, 0.01), -1);  // start outside
}

// ---- Slices and whole-line moves on the 5-vertex line ------------------------------------------------

TEST_F(LinesTest, SlicesByIndexDistanceAndPosition) {
  TLWShapeLine* l = FiveLine();
  const double segKm = DistanceFrom(0, 0, 0, 1);
  struct Case {
    const char* what;
    std::function<void(TLWShapeLine*)> slice;
    std::vector<double> expected;  // empty: the target keeps its single vertex (9, 9)
  };
  const std::vector<Case> cases = {
      {"indexes 1..3", [&](TLWShapeLine* t) { l->Slice(1, 3, t); }, {0, 1, 0, 2, 0, 3}},
      {"indexes reversed: cleared", [&](TLWShapeLine* t) { l->Slice(3, 1, t); }, {}},
      {"index beyond the end: nothing", [&](TLWShapeLine* t) { l->Slice(1, 5, t); }, {9, 9}},
      {"negative start: nothing", [&](TLWShapeLine* t) { l->Slice(-1, 2, t); }, {9, 9}},
      {"km 0.5..2.5 segments", [&](TLWShapeLine* t) { l->Slice(0.5 * segKm, 2.5 * segKm, t); },
       {0, 0.5, 0, 1, 0, 2, 0, 2.5}},
      {"km beyond the end: nothing", [&](TLWShapeLine* t) { l->Slice(10 * segKm, 11 * segKm, t); }, {9, 9}},
      {"km end beyond: to the last vertex", [&](TLWShapeLine* t) { l->Slice(3.5 * segKm, 99 * segKm, t); },
       {0.5, 3, 1, 3}},
  };
  for (const Case& c : cases) {
    TLWShapeLine* t = Line({9, 9});
    c.slice(t);
    const std::vector<double> got = Points(*t);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 2e-4) << c.what << " " << i;
  }
  // By positions: the two projections and the vertices between them, in line order.
  TLWShapeLine* t = Line({});
  l->Slice(0.001, 2.5, -0.001, 0.5, t);
  const std::vector<double> got = Points(*t);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_NEAR(got[1], 0.5, 1e-5);
  EXPECT_NEAR(got[7], 2.5, 1e-5);
  // Far beyond the search radius: nothing, and no vertex -1 is read.
  TLWShapeLine* far = Line({9, 9});
  l->Slice(40, 40, 41, 41, far);
  EXPECT_EQ(Points(*far), (std::vector<double>{9, 9}));
  EXPECT_EQ(l->DistanceBetween(40, 40, 41, 41), 0);
  // A slice into a group that does nothing returns an empty line, not a (0, 0) vertex.
  TLWShapeLine* made = l->Slice(7, 9, "other");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Count(), 0);
  EXPECT_EQ(l->Slice(1, 2, "other")->Count(), 2);
}

TEST_F(LinesTest, ResamplingPlacesAPointEveryStepAlongTheLine) {
  TLWShapeLine* l = FiveLine();
  TLWShapeLine* t = Line({});
  const uint32_t step = 50000;
  l->Slice(step, t);
  ASSERT_GE(t->Count(), 3);
  for (int32_t i = 1; i + 1 < t->Count(); ++i) {
    double lat, lng;
    int32_t id, heading;
    bool end;
    ASSERT_TRUE(l->getLatLngFromMeter(true, static_cast<int32_t>(i * step), lat, lng, id, heading, end));
    EXPECT_NEAR(t->Path(i)->FLat, lat, 1e-6) << i;
    EXPECT_NEAR(t->Path(i)->FLng, lng, 1e-6) << i;
  }
  EXPECT_EQ(t->Path(t->Count() - 1)->FLat, 1);
  TLWShapeLine* none = Line({});
  l->Slice(0u, none);
  l->Slice(10'000'000u, none);
  EXPECT_EQ(none->Count(), 0);
}

TEST_F(LinesTest, ReverseSetPathSetAngleAndSetPosition) {
  TLWShapeLine* l = FiveLine();
  l->Path(4)->FAlt = 120;
  l->Reverse();
  EXPECT_EQ(Points(*l), (std::vector<double>{1, 3, 0, 3, 0, 2, 0, 1, 0, 0}));
  EXPECT_EQ(l->Path(0)->FAlt, 120);

  l->SetPath({0, 0, 0, 1, 1, 1, 1, 0, 0, 0});  // a closed ring stays closed, first point twice
  EXPECT_EQ(Points(*l), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  l->SetPath({5, 5});
  EXPECT_EQ(l->Count(), 6);
  l->SetPath({0, 0, 2, 2, 7});  // the value without partner is ignored
  EXPECT_EQ(Points(*l), (std::vector<double>{0, 0, 2, 2, 0, 0}));

  TLWShapeLine* r = Line({-1, 0, 1, 0});
  r->getBounds();
  r->setAngle(90);
  EXPECT_NEAR(r->Path(0)->FLat, 0, 1e-12);
  EXPECT_NEAR(r->Path(0)->FLng, 1, 1e-12);
  r->setAngle(90);  // unchanged: nothing
  EXPECT_NEAR(r->Path(0)->FLng, 1, 1e-12);

  TLWShapeLine* m = Line({0, 0, 0, 2});
  m->Path(1)->FAlt = 55;
  m->SetPosition(10, 11);  // the centre (0, 1) goes to (10, 11)
  EXPECT_EQ(Points(*m), (std::vector<double>{10, 10, 10, 12}));
  EXPECT_EQ(m->Path(1)->FAlt, 55);
  group->BeginUpdate();
  m->SetPosition(20, 21);  // a second move inside a batch starts from the new position
  m->SetPosition(20, 21);
  group->EndUpdate(false);
  EXPECT_EQ(Points(*m), (std::vector<double>{20, 20, 20, 22}));
}

// ---- Vertices and bad input ----------------------------------------------------------------------------

TEST_F(LinesTest, BadVerticesAreRefusedWithAClearResult) {
  TLWShapeLine* l = Line({});
  EXPECT_EQ(l->Add(NAN, 0), -1);
  EXPECT_EQ(l->Add(91, 0), -1);
  EXPECT_EQ(l->Add(0, INFINITY), -1);
  EXPECT_THROW(l->Add(std::vector<double>{1, 2, 3}), EIncompleteData);
  EXPECT_THROW(l->Add(std::vector<double>{1, 2, NAN, 3}), EArgumentException);
  EXPECT_EQ(l->Count(), 0);
  EXPECT_THROW(group->Lines()->AddLine(std::vector<double>{1, 2, 3}), EIncompleteData);
  EXPECT_EQ(l->Add(std::vector<double>{}), -1);
  // One vertex: no length, no nearest segment, the query point comes back.
  l->Add(1, 1);
  EXPECT_EQ(l->Distance(), 0);
  double lat = 5, lng = 6;
  EXPECT_EQ(l->IndexAndPositionOfNearestPointTo(5, 6, lat, lng), -1);
  EXPECT_EQ(lat, 5);
  EXPECT_EQ(lng, 6);
  EXPECT_THROW(l->Path(1), ERangeError);
  // The same vertex object twice is taken once.
  auto* p = new TLWPointLine(3, 3);
  EXPECT_EQ(l->Add(p), 1);
  EXPECT_EQ(l->Add(p), -1);
  EXPECT_EQ(l->Count(), 2);
  // Dash patterns.
  l->setWeight(3);
  l->setPenStyle(psDash);
  EXPECT_EQ(l->DashStyle(), (TDashStyle{12, 6, 12, 6}));
  l->setWeight(5);
  EXPECT_EQ(l->DashStyle(), (TDashStyle{20, 10, 20, 10}));
  EXPECT_THROW(l->setCustomDash({1, 2, 3}), EIncompleteData);
  EXPECT_EQ(l->DashStyle(), (TDashStyle{20, 10, 20, 10}));
}

// Vertices added together share the line's blocks of memory: edits, copies and removals of some
// leave the others where they were, and each is freed once (the allocator or a sanitizer catches
// a vertex freed twice or in the wrong way).
TEST_F(LinesTest, VerticesAddedTogetherSurviveEditsCopiesAndRemoval) {
  std::vector<std::pair<double, double>> model;  // what the line must hold
  std::vector<double> values;
  for (int i = 0; i < 2500; ++i) {  // several blocks
    model.emplace_back(i * 0.01 - 12.5, i * 0.02 - 25);
    values.push_back(model.back().first);
    values.push_back(model.back().second);
  }
  const auto expectModel = [&](const TLWShapeLine* l, const char* after) {
    ASSERT_EQ(l->Count(), static_cast<int32_t>(model.size())) << after;
    for (int32_t i = 0; i < l->Count(); ++i) {
      ASSERT_EQ(l->Path(i)->FLat, model[static_cast<size_t>(i)].first) << after << ", vertex " << i;
      ASSERT_EQ(l->Path(i)->FLng, model[static_cast<size_t>(i)].second) << after << ", vertex " << i;
    }
  };
  TLWShapeLine* l = Line(values);
  expectModel(l, "the bulk add");

  // A vertex copied out of the line is an object of its own, which another line may own.
  TLWShapeLine* other = Line({});
  const auto copied = model[1000];
  EXPECT_EQ(other->Add(new TLWPointLine(*l->Path(1000))), 0);
  TLWPointLine copy = *l->Path(7);
  copy.FText = "copy";
  *l->Path(8) = copy;
  EXPECT_EQ(l->Path(8)->FLat, model[7].first);
  model[8] = model[7];

  // Removals across the ends of blocks, then of a whole first block; insertions between them.
  for (int i = 0; i < 40; ++i) l->Delete(940);
  model.erase(model.begin() + 940, model.begin() + 980);
  l->Insert(945, 1.5, 2.5);
  model.insert(model.begin() + 945, {1.5, 2.5});
  expectModel(l, "removals across blocks");
  for (int i = 0; i < 1000; ++i) l->Delete(0);
  model.erase(model.begin(), model.begin() + 1000);
  expectModel(l, "the first vertices removed");
  l->setPoint(3, -4, -5);
  model[3] = {-4, -5};

  // The line added to itself, then to another line; cleared; filled again.
  l->Add(l);
  model.insert(model.end(), model.begin(), model.end());
  expectModel(l, "the line added to itself");
  TLWShapeLine* twin = Line({});
  twin->Add(l);
  expectModel(twin, "the line added to another");
  l->Clear();
  EXPECT_EQ(l->Count(), 0);
  expectModel(twin, "the first line cleared");
  EXPECT_EQ(other->Path(0)->FLat, copied.first);
  EXPECT_EQ(other->Path(0)->FLng, copied.second);
  l->Add(values);
  EXPECT_EQ(l->Count(), 2500);
  group->Lines()->Delete(group->Lines()->IndexOf(twin));
  EXPECT_EQ(other->Count(), 1);
}

// ---- Caches ----------------------------------------------------------------------------------------------

TEST_F(LinesTest, CachesRebuildOnlyWhatAChangeAsksFor) {
  auto* l = static_cast<ProbeLine*>(group->Lines()->AddItem(std::make_unique<ProbeLine>(group->Lines())));
  double a, b, c, d;
  At(100, 150, a, b);
  At(300, 150, c, d);
  l->Add(std::vector<double>{a, b, c, d, a, d});
  l->Draw();
  const uint32_t w0 = l->worldBuilds(), s0 = l->screenBuilds();
  EXPECT_GE(w0, 1u);
  struct Step {
    const char* what;
    std::function<void()> change;
    uint32_t world, screen;  // rebuilds caused
  };
  const std::vector<Step> steps = {
      {"nothing", [] {}, 0, 0},
      {"a pan", [&] { world.FLeft += 7; }, 0, 1},
      {"a new view size", [&] { world.FWidth += 1; }, 0, 1},
      {"a zoom", [&] { world.setZoom(13); CentreOn(a, b); }, 0, 1},
      {"one vertex", [&] { l->setPoint(1, c, d + 0.001); }, 1, 1},
  };
  for (const Step& s : steps) {
    const uint32_t w = l->worldBuilds(), sc = l->screenBuilds();
    s.change();
    l->Draw();
    l->UpdateXYPoints();
    EXPECT_EQ(l->worldBuilds() - w, s.world) << s.what;
    EXPECT_EQ(l->screenBuilds() - sc, s.screen) << s.what;
  }
  (void)s0;
}

// ---- Drawing ------------------------------------------------------------------------------------------------

TEST_F(LinesTest, BorderUnderTheStrokeDashAndMetreWidths) {
  double a, b, c, d;
  At(50, 150, a, b);
  At(350, 150, c, d);
  TLWShapeLine* l = Line({a, b, c, d});
  l->setWeight(4);
  l->setBorderSize(2);
  l->setColor(0xFFFF0000);  // also sets the border colour to its shadow
  l->setBorderColor(0xFF0000FF);
  canvas.Clear(0);
  l->Draw();
  // The 4-pixel stroke lies on the 6-pixel border: border rows show above and below it.
  int red = 0, blue = 0, above = 0;
  for (int y = 140; y < 160; ++y) {
    const TAlphaColor p = Pixel(200, y);
    if (p == 0xFF0000FFu) {
      ++blue;
      if (y < 150) ++above;
    }
    if ((p & 0x0000FFFFu) == 0 && (p >> 16 & 0xFF) > 0x80) ++red;
  }
  EXPECT_GE(red, 4);
  EXPECT_LE(red, 5);
  EXPECT_GE(blue, 1);
  EXPECT_GE(above, 1);
  EXPECT_GT(blue, above);
  EXPECT_EQ(Pixel(200, 156), 0u);

  // A dashed line leaves gaps along its length.
  l->setBorderSize(0);
  l->setPenStyle(psDash);
  canvas.Clear(0);
  l->Draw();
  int on = 0, off = 0;
  for (int x = 60; x < 340; ++x) (Pixel(x, 150) == 0 ? off : on)++;
  EXPECT_GT(on, 50);
  EXPECT_GT(off, 50);

  // 200 m wide: pixels follow the zoom.
  l->setPenStyle(psSolid);
  l->setMeterWeight(true);
  l->setWeight(200);
  const double mpp = std::cos(l->Latitude() * 0.017453292519943295) * 156543.03392 / 4096;
  EXPECT_EQ(l->MeterPixelWeight(), static_cast<int32_t>(std::nearbyint(200 / mpp)));
  world.setZoom(13);
  l->setWeight(200);
  EXPECT_EQ(l->MeterPixelWeight(), static_cast<int32_t>(std::nearbyint(400 / mpp)));
}

TEST_F(LinesTest, VisiblePercentageDrawsTheFirstPartAndHoverFindsTheSegment) {
  std::vector<double> pts;
  for (int i = 0; i <= 10; ++i) {
    double lat, lng;
    At(50 + 30 * i, 150, lat, lng);
    pts.push_back(lat);
    pts.push_back(lng);
  }
  TLWShapeLine* l = Line(pts);
  l->setColor(0xFFFF0000);
  l->Draw();
  l->setVisiblePercentage(50);
  canvas.Clear(0);
  l->Draw();
  EXPECT_EQ(l->LastDrawPoint(), l->XYPoints()[5]);
  EXPECT_EQ(Pixel(180, 150), 0xFFFF0000u);
  EXPECT_EQ(Pixel(260, 150), 0u);
  // Hover: every segment counts, whatever the drawn share.
  EXPECT_TRUE(l->IsHover(275, 153));
  EXPECT_EQ(l->HoverPoint(), 8);
  EXPECT_FALSE(l->IsHover(262, 170));
  EXPECT_EQ(l->HoverPoint(), -1);
}

TEST_F(LinesTest, PolygonFillLeavesItsHoleEmptyAndHoverSkipsIt) {
  TLWShapePolygoneList& polys = *group->Polygones();
  auto ring = [&](int x0, int y0, int x1, int y1) {
    std::vector<double> v;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      double lat, lng;
      At(x, y, lat, lng);
      v.push_back(lat);
      v.push_back(lng);
    }
    return v;
  };
  TLWShapePolygone* outer = polys.AddPoly(ring(50, 50, 350, 250));
  TLWShapePolygone* hole = polys.AddPoly(ring(150, 100, 250, 200));
  hole->setHoleParent(outer);
  outer->setFillColor(0xFF00FF00);
  outer->setFillOpacity(100);
  canvas.Clear(0);
  polys.Draw();
  EXPECT_EQ(Pixel(100, 150), 0xFF00FF00u);
  EXPECT_EQ(Pixel(200, 150), 0u);  // the hole stays empty
  EXPECT_TRUE(outer->IsHover(100, 150));
  EXPECT_FALSE(outer->IsHover(200, 150));
  EXPECT_FALSE(hole->IsHover(200, 150));
  EXPECT_TRUE(hole->IsHover(200, 101));  // on the hole's outline
  // Near the closing side (x = 50), inside: hovered, and the nearest search finds that side.
  EXPECT_TRUE(outer->IsHover(52, 150));
  double qlat, qlng, nlat, nlng;
  At(45, 150, qlat, qlng);
  EXPECT_EQ(outer->IndexAndPositionOfNearestPointTo(qlat, qlng, nlat, nlng), 3);
  At(50, 150, qlat, qlng);
  EXPECT_NEAR(nlng, qlng, 1e-4);
  outer->setFillOpacity(150);
  EXPECT_EQ(outer->FillOpacity(), 100);
}

TEST_F(LinesTest, MovingFillBudgetMakesTheRestOpaque) {
  TLWShapePolygoneList& polys = *group->Polygones();
  std::vector<TLWShapePolygone*> ps;
  for (int i = 0; i < 3; ++i) {
    double a, b, c, d;
    At(20 + 120 * i, 100, a, b);
    At(100 + 120 * i, 200, c, d);
    TLWShapePolygone* p = polys.AddPoly({a, b, a, d, c, d, c, b});
    p->setFillColor(0xFF0000FF);
    p->setFillOpacity(50);
    ps.push_back(p);
  }
  manager.FIsMoving = true;
  manager.FMovingDrawPolygon = 2;
  canvas.Clear(0);
  polys.Draw();
  EXPECT_EQ(manager.FMovingDrawPolygon, 0);
  // The first keeps its transparency; the one that spends the last unit and the rest are opaque.
  EXPECT_LT(Pixel(60, 150) >> 24, 0xFFu);
  EXPECT_EQ(Pixel(180, 150), 0xFF0000FFu);
  EXPECT_EQ(Pixel(300, 150), 0xFF0000FFu);
}

TEST_F(LinesTest, ExtrusionBuildsWallsAndRoofAndHidesThemInEditMode) {
  TLWShapePolygone* tri = group->Polygones()->AddPoly({kLat, kLng, kLat + 0.01, kLng, kLat, kLng + 0.01});
  tri->setLevel(30);
  TLWShapes* level = tri->LevelShapes();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Name(), "LEVEL_" + std::to_string(tri->Id()));
  ASSERT_EQ(level->Polygones()->Count(), 4);
  const TLWShapePolygone* roof = level->Polygones()->getPoly(3);
  for (int i = 0; i < 3; ++i) {
    const TLWShapePolygone* wall = level->Polygones()->getPoly(i);
    EXPECT_LT(wall->ZIndex(), roof->ZIndex());
    EXPECT_EQ(wall->item(), tri);
    // The walls keep the polygon's weight, so they are drawn.
    EXPECT_EQ(wall->Weight(), tri->Weight());
  }
  EXPECT_TRUE(level->getVisible());
  tri->setEditable(true);
  EXPECT_FALSE(level->getVisible());
  tri->setEditable(false);
  EXPECT_TRUE(level->getVisible());
  EXPECT_EQ(level->Polygones()->Count(), 4);
  tri->setLevel(0);
  EXPECT_FALSE(level->getVisible());
}

}  // namespace
}  // namespace orvane
