// The kind of a shape as the animation steps and a group's updates ask it (KindOf): the answer of
// dynamic_cast for every shape class, and a group that hears of a changed line or polygon runs
// its path change however it is told of it, and only for them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

using test::FakeParent;

class ShapeKindTest : public ::testing::Test {
protected:
  ShapeKindTest() {
    world.FScreenScale = 1;
    test::CentreView(world, 45, 5, 12, 800, 600);
    group = manager.getShapes("g");
  }

  TLWShapePolygone* Triangle() {
    TLWShapePolygone* polygon = group->AddPolygone();
    polygon->Add(45, 5);
    polygon->Add(45.01, 5);
    polygon->Add(45.01, 5.01);
    return polygon;
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
};

// Each kind asked of every class of shape, from the base as the animations ask it, and of none.
TEST_F(ShapeKindTest, EveryShapeClassGetsTheAnswerOfDynamicCast) {
  struct TCase {
    const char* name;
    std::function<TLWShape*()> make;
  };
  const std::vector<TCase> cases = {
      {"line", [&] { return group->AddLine(std::vector<double>{45, 5, 45.01, 5.01}); }},
      {"polygon", [&] { return Triangle(); }},
      {"point", [&] { return group->Pois()->AddPoi(45, 5); }},
      {"marker", [&] { return group->Markers()->AddMarker(45, 5); }},
      {"info window", [&] { return group->InfoWindows()->AddInfoWindow(45, 5, "text"); }},
      {"nothing", [] { return nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShape* shape = c.make();
    const TLWShape* constant = shape;
    EXPECT_EQ(KindOf<TLWShapeLine>(shape), dynamic_cast<TLWShapeLine*>(shape));
    EXPECT_EQ(KindOf<TLWShapePolygone>(shape), dynamic_cast<TLWShapePolygone*>(shape));
    EXPECT_EQ(KindOf<TLWShapePOI>(shape), dynamic_cast<TLWShapePOI*>(shape));
    EXPECT_EQ(KindOf<TLWShapeMarker>(shape), dynamic_cast<TLWShapeMarker*>(shape));
    EXPECT_EQ(KindOf<TLWShapeInfoWindow>(shape), dynamic_cast<TLWShapeInfoWindow*>(shape));
    EXPECT_EQ(KindOf<TLWShapeLine>(constant), dynamic_cast<const TLWShapeLine*>(constant));
    EXPECT_EQ(KindOf<TLWShapePOI>(constant), dynamic_cast<const TLWShapePOI*>(constant));
  }
}

// A line and a polygon whose vertices changed run their path change when the group hears of
// them, as shapes or as plain objects; points, markers, the group and its lists heard of before
// run none.
TEST_F(ShapeKindTest, AGroupRunsThePathChangeOfTheLinesItHearsOf) {
  TLWShapeLine* line = group->AddLine(std::vector<double>{45, 5, 45.01, 5.01});
  TLWShapePolygone* polygon = Triangle();
  TLWShapePOI* poi = group->Pois()->AddPoi(45, 5);
  TLWShapeMarker* marker = group->Markers()->AddMarker(45, 5);
  int lineChanges = 0, polygonChanges = 0;
  line->OnShapePathChange = [&](TObject*) { ++lineChanges; };
  polygon->OnShapePathChange = [&](TObject*) { ++polygonChanges; };
  struct TCase {
    const char* name;
    std::function<void()> tell;
  };
  const std::vector<TCase> cases = {
      {"as shapes", [&] {
         group->Update(line);
         group->Update(polygon);
       }},
      {"as objects", [&] {
         group->Update(static_cast<TObject*>(line));
         group->Update(static_cast<TObject*>(polygon));
       }},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    group->BeginUpdate();
    line->Add(45.02 + round * 0.01, 5.02);
    polygon->Add(45.02 + round * 0.01, 5.02);
    group->DecEndUpdate();
    ++round;
    group->Update(poi);
    group->Update(marker);
    group->Update(static_cast<TObject*>(poi));
    group->Update(group);
    group->Update(group->Pois());
    group->Update(nullptr);
    ASSERT_TRUE(line->PathModified());
    ASSERT_TRUE(polygon->PathModified());
    c.tell();
    EXPECT_FALSE(line->PathModified());
    EXPECT_FALSE(polygon->PathModified());
    EXPECT_EQ(lineChanges, round);
    EXPECT_EQ(polygonChanges, round);
  }
}

}  // namespace
}  // namespace orvane
