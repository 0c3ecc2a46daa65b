// The shape index: shapes entered by position or by bounds, box queries into the own or a given
// list, the filter, the covering box and Clear, on real shapes of a real manager, group and list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "shapes/ulwRStarTree.h"

namespace orvane {
namespace {

// A shape with an extent. On a line (a polygon is a line too) it counts the refreshes of its
// bounds, which it takes from its own vertex list; on the base shape it stands for a marker
// stretched over a box (draw-key class 3), which keeps the box it was given.
template <class Base>
class ExtentShapeT : public Base {
public:
  // The list of vertices must not be empty, since its first one becomes the position. SetPosition
  // is called with the TLWShape qualifier, so the base version runs whatever the line class makes
  // of a move.
  ExtentShapeT(TLWShapeList* owner, uint8_t zclass, std::vector<std::pair<double, double>> pts)
      : Base(owner, "ExtentShape"), points(std::move(pts)) {
    this->setZindexOrderClass(zclass);
    this->TLWShape::SetPosition(points.front().first, points.front().second);
  }
  // Starts from the first vertex and widens the box vertex by vertex, so one vertex gives a box
  // without extent. The triangle (45, 6), (47, 10), (46, 14) gives latitudes 45 to 47 and
  // longitudes 6 to 14.
  void getBounds() override {
    ++boundsCalls;
    this->FSouthWestLatitude = this->FNorthEastLatitude = points.front().first;
    this->FSouthWestLongitude = this->FNorthEastLongitude = points.front().second;
    for (const auto& [lat, lng] : points) {
      this->FSouthWestLatitude = std::min(this->FSouthWestLatitude, lat);
      this->FNorthEastLatitude = std::max(this->FNorthEastLatitude, lat);
      this->FSouthWestLongitude = std::min(this->FSouthWestLongitude, lng);
      this->FNorthEastLongitude = std::max(this->FNorthEastLongitude, lng);
    }
  }
  std::vector<std::pair<double, double>> points;
  // Lets a test see that the index itself asked for the bounds.
  int boundsCalls = 0;
};
using ExtentShape = ExtentShapeT<TLWShape>;
using ExtentLine = ExtentShapeT<TLWShapeLine>;

class RStarTreeTest : public ::testing::Test {
protected:
  RStarTreeTest() {
    world.setZoom(10);
    group = manager.getShapes("g");
    list = std::make_unique<TLWShapeList>(group, &world, [this](TObject* s) { group->Update(s); });
  }
  // The shapes go first, while the group and the manager they belong to still exist.
  ~RStarTreeTest() override { list.reset(); }

  // The list owns the shape and the caller borrows the pointer. Without a name argument setName is
  // not called, which leaves the name empty for the filter test.
  TLWShape* Point(double lat, double lng, const std::string& name = {}) {
    TLWShape* s = list->AddItem(std::make_unique<TLWShape>(list.get()));
    s->SetPosition(lat, lng);
    if (!name.empty()) s->setName(name);
    return s;
  }
  // The downcast holds because AddItem hands back the very shape it was given.
  ExtentShape* Extent(uint8_t zclass, std::vector<std::pair<double, double>> pts) {
    return static_cast<ExtentShape*>(
        list->AddItem(std::make_unique<ExtentShape>(list.get(), zclass, std::move(pts))));
  }
  ExtentLine* ExtentPath(uint8_t zclass, std::vector<std::pair<double, double>> pts) {
    return static_cast<ExtentLine*>(list->AddItem(std::make_unique<ExtentLine>(list.get(), zclass, std::move(pts))));
  }
  // Sorts the answer by address, because the order in which the tree yields its hits is no part of
  // what the tests promise. Expected lists must go through Sorted before they are compared with
  // it.
  std::vector<TLWShape*> Found() const {
    std::vector<TLWShape*> v;
    for (int32_t i = 0; i < index.FindCount(); ++i) v.push_back(index.FindShapes(i));
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<TLWShape*> Sorted(std::vector<TLWShape*> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
  std::unique_ptr<TLWShapeList> list;
  TRStarTree index;
};

TEST_F(RStarTreeTest, LinesAndPolygonsByTheirBoundsOtherShapesByTheirPosition) {
  TLWShape* paris = Point(48.85, 2.35);
  TLWShape* lima = Point(-12.05, -77.04);
  // A line from Brest to Strasbourg and a triangle around the Alps.
  ExtentLine* line = ExtentPath(2, {{48.39, -4.49}, {48.57, 7.75}});
  ExtentLine* polygon = ExtentPath(1, {{45.0, 6.0}, {47.0, 10.0}, {46.0, 14.0}});
  // A marker stretched over a box: still entered as the point at its position (its first vertex).
  ExtentShape* marker = Extent(3, {{40.0, 20.0}, {42.0, 22.0}});
  for (TLWShape* s : {paris, lima, static_cast<TLWShape*>(line), static_cast<TLWShape*>(polygon),
                      static_cast<TLWShape*>(marker)})
    index.AddShape(s);
  // A lower bound is enough here, as a move may refresh the bounds as well.
  EXPECT_GE(line->boundsCalls, 1);
  EXPECT_GE(polygon->boundsCalls, 1);
  // Five entries still fit in a tree of height 0; the test with 1500 shapes covers the deeper
  // ones.
  EXPECT_EQ(index.Tree().Height(), 0);

  struct Case {
    const char* what;
    double swLat, swLng, neLat, neLng;
    std::vector<TLWShape*> expected;
  };
  // The Alps query touches the triangle at no more than its corner (46.5, 12), since the edge from
  // (47, 10) to (46, 14) passes there and falls away eastwards. The hit therefore comes from the
  // box 45 to 47 by 6 to 14. The query ending at (40, 20) shows that edges count as inside.
  const std::vector<Case> cases = {
      {"around Paris: the point alone", 48.8, 2.3, 48.9, 2.4, {paris}},
      {"down to the line: the point and the line's box", 48.5, 2.3, 48.9, 2.4, {paris, line}},
      {"inside the line's box, away from its ends", 48.45, 0.0, 48.5, 1.0, {line}},
      {"the Alps: the polygon's box", 46.5, 12.0, 46.6, 12.5, {polygon}},
      {"inside the marker's box only", 41.0, 21.0, 41.5, 21.5, {}},
      {"touching the marker's position", 39.0, 19.0, 40.0, 20.0, {marker}},
      {"the southern and western hemispheres", -20.0, -80.0, -10.0, -70.0, {lima}},
      {"the whole world", -90.0, -180.0, 90.0, 180.0, {paris, lima, line, polygon, marker}},
      {"corners swapped: nothing", 48.9, 2.4, 48.8, 2.3, {}},
  };
  for (const Case& c : cases) {
    // The return value and FindCount must agree, also when nothing is found.
    const int32_t n = index.FindByArea(c.swLat, c.swLng, c.neLat, c.neLng);
    EXPECT_EQ(n, index.FindCount()) << c.what;
    EXPECT_EQ(Found(), Sorted(c.expected)) << c.what;
  }

  // The covering box takes in every entry.
  EXPECT_DOUBLE_EQ(index.SWLat(), -12.05);
  EXPECT_DOUBLE_EQ(index.SWLng(), -77.04);
  EXPECT_DOUBLE_EQ(index.NELat(), 48.85);
  // The marker contributes its position at longitude 20. Had its box been entered, this would read
  // 22.
  EXPECT_DOUBLE_EQ(index.NELng(), 20.0);
}

TEST_F(RStarTreeTest, AddShapeRefreshesTheBoundsOfALineBeforeEnteringIt) {
  ExtentLine* line = ExtentPath(2, {{10, 10}, {11, 11}});
  line->getBounds();
  // The stored box still ends at 11, so entering it as it stands would miss the query from 29 to
  // 31. Only a refresh inside AddShape stretches it to 30.
  line->points.push_back({30, 30});  // moved since its bounds were last computed
  index.AddShape(line);
  EXPECT_EQ(index.FindByArea(29, 29, 31, 31), 1);
  EXPECT_DOUBLE_EQ(index.NELat(), 30);
}

TEST_F(RStarTreeTest, AGivenListReceivesTheAnswerAndTheOwnListKeepsItsOwn) {
  TLWShape* a = Point(1, 1);
  TLWShape* b = Point(5, 5);
  index.AddShape(a);
  index.AddShape(b);
  index.AddShape(nullptr);  // does nothing
  ASSERT_EQ(index.FindByArea(0, 0, 2, 2), 1);
  // The list starts with three entries so that the check below can tell replacing from appending:
  // the answer must be the single b.
  std::vector<TObject*> mine{b, b, b};
  EXPECT_EQ(index.FindByArea(4, 4, 6, 6, &mine), 1);
  EXPECT_EQ(mine, std::vector<TObject*>{b});
  // The own list still holds the answer of the earlier query, untouched by the one that went into
  // the given list.
  EXPECT_EQ(Found(), std::vector<TLWShape*>{a});
  EXPECT_EQ(index.getShape(0), a);
  // Valid positions run from 0 to the count less one, and with one hit position 1 is already
  // outside.
  EXPECT_THROW(index.getShape(1), EListError);
  EXPECT_THROW(index.getShape(-1), EListError);
  index.FindClear();
  EXPECT_EQ(index.FindCount(), 0);
}

TEST_F(RStarTreeTest, TheFilterDecidesWhichShapesAreListedUntilItIsRemoved) {
  TLWShape* named = Point(1, 1, "kept");
  TLWShape* other = Point(1.5, 1.5);
  index.AddShape(named);
  index.AddShape(other);
  int offered = 0;
  // The filter is asked about a shape in the box and answers through the reference. Here it
  // accepts shapes that have a name.
  index.setFilter([&offered](TObject* o, bool& accept) {
    ++offered;
    accept = !static_cast<TLWShape*>(o)->Name().empty();
  });
  EXPECT_EQ(index.FindByArea(0, 0, 2, 2), 1);
  EXPECT_EQ(index.getShape(0), named);
  // Both shapes lie in the box and both were offered, although one was turned down.
  EXPECT_EQ(offered, 2);
  index.setFilter(nullptr);
  EXPECT_EQ(index.FindByArea(0, 0, 2, 2), 2);
  // The count has not moved, so the second query did not call the removed filter.
  EXPECT_EQ(offered, 2);
}

TEST_F(RStarTreeTest, ClearEmptiesTheIndexAndResetsTheCoveringBox) {
  // The empty box is inverted, with its south-west above its north-east and both beyond any real
  // coordinate. The first entry therefore replaces all four values: (3, 4) turns 777 and -777 into
  // 3 and 4.
  EXPECT_DOUBLE_EQ(index.SWLat(), 777);
  EXPECT_DOUBLE_EQ(index.SWLng(), 777);
  EXPECT_DOUBLE_EQ(index.NELat(), -777);
  EXPECT_DOUBLE_EQ(index.NELng(), -777);
  index.AddShape(Point(3, 4));
  // Fills the answer list first, so that Clear can be seen to empty it along with the tree.
  index.FindByArea(-90, -180, 90, 180);
  ASSERT_EQ(index.FindCount(), 1);
  EXPECT_DOUBLE_EQ(index.SWLat(), 3);
  EXPECT_DOUBLE_EQ(index.NELng(), 4);
  index.Clear();
  EXPECT_EQ(index.FindCount(), 0);
  EXPECT_EQ(index.FindByArea(-90, -180, 90, 180), 0);
  EXPECT_DOUBLE_EQ(index.SWLat(), 777);
  EXPECT_DOUBLE_EQ(index.NELng(), -777);
}

TEST_F(RStarTreeTest, ManyShapesAreFoundExactlyAsAScanOfTheirPositionsFindsThem) {
  // The fixed seed repeats the same shapes and queries on each run.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> lat(-85, 85), lng(-180, 180);
  std::vector<TLWShape*> shapes;
  for (int i = 0; i < 1500; ++i) {
    shapes.push_back(Point(lat(rng), lng(rng)));
    index.AddShape(shapes.back());
  }
  // Makes sure that the queries below have to descend through inner nodes instead of reading one
  // leaf.
  EXPECT_GE(index.Tree().Height(), 2);
  for (int k = 0; k < 40; ++k) {
    // The half width grows from 1 to 40 degrees, so the queries range from small boxes to large
    // ones. A box may reach past longitude 180 and does not wrap: from 150 to 190 it does not find
    // a shape at -175, and the scan compares in the same plain way.
    const double la = lat(rng), ln = lng(rng), half = 1 + k;
    index.FindByArea(la - half, ln - half, la + half, ln + half);
    std::vector<TLWShape*> expected;
    for (TLWShape* s : shapes)
      if (s->Latitude() >= la - half && s->Latitude() <= la + half && s->Longitude() >= ln - half &&
          s->Longitude() <= ln + half)
        expected.push_back(s);
    ASSERT_EQ(Found(), Sorted(expected)) << "query " << k;
  }
}

// A group's markers and POIs are entered by position, its lines and polygons by the bounds they
// hold, hidden shapes too, its info windows not at all; nil does nothing.
TEST_F(RStarTreeTest, AddGroupEntersEveryKindButInfoWindowsWithStoredBounds) {
  auto add = [](TLWShapeList* l, std::unique_ptr<TLWShape> s) { return l->AddItem(std::move(s)); };
  TLWShape* marker = group->Markers()->AddMarker(10, 20);
  TLWShape* hiddenPoi = group->Pois()->AddPoi(11, 21);
  hiddenPoi->setVisible(false);
  TLWShape* window = add(group->InfoWindows(), std::make_unique<TLWShapeInfoWindow>(group->InfoWindows()));
  window->SetPosition(12, 22);
  // The numbers are pairs of latitude and longitude, so this line runs from (30, 40) to (31, 41).
  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{30, 40, 31, 41});
  TLWShapePolygone* poly = group->Polygones()->AddPoly(std::vector<double>{-5, -6, -4, -3, -5, -3});
  ASSERT_NE(line, nullptr);
  ASSERT_NE(poly, nullptr);
  // Unlike AddShape in the test above, AddGroup is expected to work with the stored bounds, so
  // they have to be computed before the group is entered.
  line->getBounds();
  poly->getBounds();

  index.AddGroup(nullptr);
  EXPECT_EQ(index.FindByArea(-90, -180, 90, 180), 0);
  index.AddGroup(group);

  struct Case {
    double swLat, swLng, neLat, neLng;
    std::vector<TLWShape*> found;
  };
  const std::vector<Case> cases = {
      {9, 19, 11.5, 21.5, {marker, hiddenPoi}},
      {11.9, 21.9, 12.1, 22.1, {}},   // the info window
      {30.5, 40.5, 30.6, 40.6, {line}},
      {-4.5, -5, -4.4, -4, {poly}},
  };
  for (const Case& c : cases) {
    index.FindByArea(c.swLat, c.swLng, c.neLat, c.neLng);
    EXPECT_EQ(Found(), Sorted(c.found)) << c.swLat << "," << c.swLng;
  }
  // The lines and polygons compute these bounds themselves, so the covering box is held to contain
  // their vertices, not to equal them.
  EXPECT_LE(index.SWLat(), -5);
  EXPECT_LE(index.SWLng(), -6);
  EXPECT_GE(index.NELat(), 31);
  EXPECT_GE(index.NELng(), 41);
}

}  // namespace
}  // namespace orvane
