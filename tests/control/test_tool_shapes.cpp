// Shapes the map makes from its services and tools: the lines and polygons of the places the
// boundary service finds for an address (a loopback Nominatim server), the free-hand tool's
// drawn line copied into a group, and what emptying the map does to the path and free-hand
// tools.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwBoundary.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwLayerMapTest.h"
#include "support/lwTestServer.h"
#include "tools/ulwDrawPath.h"
#include "tools/ulwNativeFreeHand.h"

namespace orvane::test {
namespace {

std::vector<double> PathOf(const TLWShapeLine& Line) {
  std::vector<double> v;
  for (int32_t i = 0; i < Line.Count(); ++i) {
    v.push_back(Line.Path(i)->FLat);
    v.push_back(Line.Path(i)->FLng);
  }
  return v;
}

// A Nominatim GeoJSON answer of the features given.
std::string Answer(const std::vector<std::string>& Features) {
  std::string body = "{\"type\":\"FeatureCollection\",\"features\":[";
  for (size_t i = 0; i < Features.size(); ++i) body += (i ? "," : "") + Features[i];
  return body + "]}";
}

std::string Feature(const std::string& Name, const std::string& Geometry) {
  return "{\"type\":\"Feature\",\"properties\":{\"display_name\":\"" + Name + "\",\"osm_type\":\"relation\"}," +
         "\"geometry\":" + Geometry + "}";
}

// A town with a hole (its castle's courtyard), a district, a street and a square.
const std::string kTown = Feature(
    "Castelbourg, Pays",
    "{\"type\":\"Polygon\",\"coordinates\":[[[5.0,45.0],[5.04,45.0],[5.04,45.03],[5.0,45.03],[5.0,45.0]],"
    "[[5.01,45.01],[5.02,45.01],[5.02,45.02],[5.01,45.01]]]}");
const std::string kDistrict = Feature(
    "Basse-Ville, Castelbourg",
    "{\"type\":\"Polygon\",\"coordinates\":[[[5.05,45.0],[5.06,45.0],[5.06,45.01],[5.05,45.0]]]}");
const std::string kStreet = Feature(
    "Rue Haute, Castelbourg",
    "{\"type\":\"LineString\",\"coordinates\":[[5.01,45.005],[5.02,45.006],[5.03,45.008]]}");
const std::string kSquare =
    Feature("Place du Marché", "{\"type\":\"Point\",\"coordinates\":[5.015,45.004]}");

class BoundaryShapesTest : public LayerMapTest {
protected:
  void SetUp() override {
    LayerMapTest::SetUp();
    server.On("/nominatim/search", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.Status = status;
      a.ContentType = "application/json";
      a.Body = body;
    });
    boundary = map->Boundary();
    ASSERT_NE(boundary, nullptr);
    boundary->setNominatimUrl(server.Url("/nominatim"));
    // Every call asks the server.
    boundary->setCacheMaxEntry(0);
  }
  void Serve(const std::string& Body, int Status = 200) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    status = Status;
  }
  TLWShapes* Group(const std::string& Name) { return map->getShapesGroup(Name); }

  TestServer server;
  std::mutex lock;
  std::string body;
  int status = 200;
  TLWBoundary* boundary = nullptr;
};

TEST_F(BoundaryShapesTest, EachResultOfTheKindBecomesAShapeOfTheGroup) {
  Serve(Answer({kTown, kDistrict, kStreet, kSquare}));

  // The results come as the square, the town (then its hole), the district, the street: the
  // last one is a line.
  EXPECT_EQ(map->AddPolygoneFromAddress("Castelbourg", "areas"), nullptr);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Param("limit"), "50");
  EXPECT_EQ(server.Requests()[0].Param("q"), "CASTELBOURG");
  TLWShapePolygoneList* areas = Group("areas")->Polygones();
  ASSERT_EQ(areas->Count(), 3);
  EXPECT_EQ(Group("areas")->Count(), 3) << "polygons only";
  TLWShapePolygone* town = areas->getPoly(0);
  TLWShapePolygone* courtyard = areas->getPoly(1);
  EXPECT_EQ(town->Hint(), "Castelbourg, Pays");
  EXPECT_EQ(town->getProperty("osm_type"), "relation");
  EXPECT_EQ(PathOf(*courtyard), (std::vector<double>{45.01, 5.01, 45.01, 5.02, 45.02, 5.02, 45.01, 5.01}));
  EXPECT_EQ(courtyard->HoleParent(), town) << "the hole stays the town's";
  EXPECT_TRUE(town->asHole());
  EXPECT_EQ(areas->getPoly(2)->Hint(), "Basse-Ville, Castelbourg");
  // The service's own shapes are gone.
  EXPECT_EQ(boundary->Shapes()->Count(), 0);
  EXPECT_TRUE(boundary->Items().empty());

  TLWShapeLine* street = map->AddLineFromAddress("Castelbourg", "streets");
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(Group("streets")->Count(), 1) << "the street alone";
  EXPECT_EQ(street->Group(), Group("streets"));
  EXPECT_EQ(street->Hint(), "Rue Haute, Castelbourg");
  EXPECT_EQ(PathOf(*street), (std::vector<double>{45.005, 5.01, 45.006, 5.02, 45.008, 5.03}));
  EXPECT_EQ(boundary->Shapes()->Count(), 0);
}

TEST_F(BoundaryShapesTest, TheShapeOfTheLastResultIsAnswered) {
  Serve(Answer({kDistrict, kTown}));
  // The town's hole is part of the town: the town is the last result.
  TLWShapePolygone* town = map->AddPolygoneFromAddress("Castelbourg");
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(town->Hint(), "Castelbourg, Pays");
  EXPECT_EQ(town->Group(), map->getShapes());
  EXPECT_EQ(map->getShapes()->Polygones()->Count(), 3);
  EXPECT_EQ(map->AddLineFromAddress("Castelbourg", "streets"), nullptr);
  EXPECT_EQ(Group("streets")->Count(), 0);

  // Made in the service's own group, the shapes stay when the service's results go.
  TLWShapePolygone* kept = map->AddPolygoneFromAddress("Castelbourg", boundary->GroupName());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Group(), boundary->Shapes());
  EXPECT_EQ(kept->Hint(), "Castelbourg, Pays");
  EXPECT_EQ(boundary->Shapes()->Polygones()->Count(), 3);
  EXPECT_TRUE(boundary->Items().empty());
}

TEST_F(BoundaryShapesTest, NothingFoundMakesNothing) {
  const struct {
    const char* Name;
    std::string Body;
    int Status;
  } cases[] = {{"no place", Answer({}), 200},
               {"a square only", Answer({kSquare}), 200},
               {"an error page", "busy", 503}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(c.Body, c.Status);
    EXPECT_EQ(map->AddLineFromAddress("Nowhere", "found"), nullptr);
    EXPECT_EQ(map->AddPolygoneFromAddress("Nowhere", "found"), nullptr);
    EXPECT_EQ(Group("found")->Count(), 0);
    EXPECT_EQ(boundary->Shapes()->Count(), 0);
  }
  EXPECT_NE(boundary->LastError(), "");
}

// ---- Tools -------------------------------------------------------------------------------------

using ToolShapesTest = LayerMapTest;

TEST_F(ToolShapesTest, TheFreeHandLineBecomesALineOrAPolygon) {
  TLWNativeFreeHand* hand = map->FreeHand();
  ASSERT_NE(hand, nullptr);
  const std::vector<double> drawn = {45.0, 5.0, 45.01, 5.02, 45.02, 5.01};
  hand->Line()->Add(drawn);
  TLWShapeLine* line = map->AddLine(hand, "drawn");
  TLWShapePolygone* polygon = map->AddPolygone(hand, "drawn");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(polygon, nullptr);
  EXPECT_EQ(line->Group(), map->getShapesGroup("drawn"));
  EXPECT_EQ(polygon->Group(), map->getShapesGroup("drawn"));
  EXPECT_EQ(PathOf(*line), drawn);
  EXPECT_EQ(PathOf(*polygon), drawn);
  EXPECT_EQ(hand->Line()->Count(), 3) << "the tool's line is left as it was";

  TLWShapeLine* empty = map->AddLine(static_cast<TLWNativeFreeHand*>(nullptr), "drawn");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Count(), 0);
  EXPECT_EQ(map->AddPolygone(static_cast<TLWNativeFreeHand*>(nullptr), "drawn"), nullptr);
}

// A path being drawn goes with the map's shapes: the tool stops drawing instead of answering a
// path it no longer has, gives the routing back, and draws anew afterwards. The free-hand tool
// keeps its mode and its events.
TEST_F(ToolShapesTest, ClearMakesTheReadyPathToolAndTheFreeHandToolAnew) {
  int hostRoutes = 0;
  map->Routing()->OnChangeRoute = [&](TLWShapeLine*, const std::string&) { ++hostRoutes; };
  TLWDrawPath* path = map->DrawPath();
  ASSERT_NE(path, nullptr);
  path->setPathType(dptStraight);
  path->setActivate(true);
  path->AddPoint(45.0, 5.0);
  path->AddPoint(45.01, 5.01);
  ASSERT_TRUE(path->isReady());

  TLWNativeFreeHand* hand = map->FreeHand();
  hand->setSelection(true);

  map->Clear();
  path = map->DrawPath();
  ASSERT_NE(path, nullptr);
  EXPECT_FALSE(path->Activate());
  TLWShapeLine* taken = map->AddLine("taken");
  EXPECT_FALSE(path->GetPath(taken)) << "no path is answered after its points went";
  ASSERT_TRUE(map->Routing()->OnChangeRoute);
  map->Routing()->OnChangeRoute(nullptr, "");
  EXPECT_EQ(hostRoutes, 1) << "the routing has the host's handler again";

  path->setPathType(dptStraight);
  path->setActivate(true);
  path->AddPoint(45.02, 5.02);
  path->AddPoint(45.03, 5.03);
  ASSERT_TRUE(path->GetPath(taken)) << "points added after Clear make a path";
  EXPECT_EQ(PathOf(*taken), (std::vector<double>{45.02, 5.02, 45.03, 5.03}));

  hand = map->FreeHand();
  ASSERT_NE(hand, nullptr);
  EXPECT_TRUE(hand->Selection()) << "the selection mode is kept";
  int lassos = 0;
  hand->OnValidSelection = [&](TObject*) { ++lassos; };
  ASSERT_NE(hand->Line(), nullptr);
  EXPECT_EQ(hand->Line()->Group(), hand->Group());
  hand->SelectByLasso();
  EXPECT_EQ(lassos, 1);
}

TEST_F(ToolShapesTest, ClearMakesAFreeHandToolOutOfSelectionModeAsANewOne) {
  TLWNativeFreeHand* hand = map->FreeHand();
  hand->setDraw(true);
  ASSERT_TRUE(hand->getDraw());
  map->Clear();
  hand = map->FreeHand();
  ASSERT_NE(hand, nullptr);
  EXPECT_FALSE(hand->getDraw()) << "only the selection mode is kept";
  EXPECT_FALSE(hand->Selection());
}

}  // namespace
}  // namespace orvane::test
