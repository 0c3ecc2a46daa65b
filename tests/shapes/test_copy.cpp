// Copies of shapes into another group: each kind lands in the group's list of its kind with the
// same text form and handlers; the remove form leaves only the copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marker_fixture.h"

namespace orvane {
namespace {

class ShapeCopyTest : public test::MapViewTest {
 protected:
  // Copies the shape into a fresh group and checks the copy's text, kind and handlers.
  template <class Shape>
  void ExpectCopy(Shape* shape, TLWShapes* into, int32_t (*count)(TLWShapes*)) {
    int clicks = 0;
    shape->OnShapeClick = [&clicks](TObject*, TLWShape*) {
      ++clicks;
    };
    Shape* copy = shape->CopyToGroup(into);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shape);
    EXPECT_EQ(count(into), 1);
    EXPECT_EQ(copy->getToTxt(), shape->getToTxt());
    ASSERT_TRUE(copy->OnShapeClick);
    EXPECT_EQ(shape->CopyToGroup(nullptr), shape);
  }
};

TEST_F(ShapeCopyTest, EveryKindCopiesItsTextAndHandlers) {
  TLWShapePOI* poi = group->Pois()->AddPoi(45.5, 4.25);
  poi->setName("a;b #59# ^");
  ExpectCopy(poi, manager.getShapes("pois"), [](TLWShapes* g) { return g->Pois()->Count(); });

  TLWShapeMarker* marker = group->Markers()->AddMarker(45.5, 4.25);
  marker->setHint("tip");
  ExpectCopy(marker, manager.getShapes("markers"), [](TLWShapes* g) { return g->Markers()->Count(); });

  TLWShapeLine* line = group->Lines()->AddLine(std::vector<double>{10.5, 20.25, 11, 21, 12, 22});
  line->setName("route");
  ExpectCopy(line, manager.getShapes("lines"), [](TLWShapes* g) { return g->Lines()->Count(); });
  EXPECT_EQ(manager.getShapes("lines")->Lines()->getLine(0)->Count(), 3);

  TLWShapePolygone* poly = group->Polygones()->AddPoly(std::vector<double>{1, 1, 1, 2, 2, 2});
  ExpectCopy(poly, manager.getShapes("polys"), [](TLWShapes* g) { return g->Polygones()->Count(); });

  TLWShapeInfoWindow* window = group->InfoWindows()->AddInfoWindow(45.5, 4.25, "<b>Hello</b>");
  ExpectCopy(window, manager.getShapes("windows"), [](TLWShapes* g) { return g->InfoWindows()->Count(); });
}

TEST_F(ShapeCopyTest, CopyAndRemoveLeavesOnlyTheCopy) {
  TLWShapeMarker* marker = group->Markers()->AddMarker(45.5, 4.25);
  marker->setName("moved");
  TLWShapes* into = manager.getShapes("into");
  TLWShapeMarker* copy = marker->CopyToGroupAndRemove(into);
  EXPECT_EQ(group->Markers()->Count(), 0);
  ASSERT_EQ(into->Markers()->Count(), 1);
  EXPECT_EQ(into->Markers()->getMarker(0), copy);
  EXPECT_EQ(copy->Name(), "moved");

  // Through the base class the descendant's copy runs.
  TLWShape* line = group->Lines()->AddLine(std::vector<double>{1, 1, 2, 2});
  TLWShape* lineCopy = line->CopyToGroupAndRemove(into);
  EXPECT_EQ(group->Lines()->Count(), 0);
  EXPECT_EQ(into->Lines()->Count(), 1);
  EXPECT_EQ(into->Lines()->getLine(0), lineCopy);
}

}  // namespace
}  // namespace orvane
