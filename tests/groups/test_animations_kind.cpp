// The kind of a shape as the animation steps and a group's updates ask it (KindOf): the answer of
// dynamic_cast for every dynamic type, however many types are asked in turn, and a group that
// heard of many other shapes still runs the path change of a line or polygon it hears of next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations_kind.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

TOrvaneControl* FakeParent() {
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

class ShapeKindTest : public ::testing::Test {
protected:
  ShapeKindTest() {
    world.FScreenScale = 1;
    test::CentreView(world, 45, 5, 12, 800, 600);
    group = manager.getShapes("g");
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  TLWShapes* group = nullptr;
};

// Lines, polygons, points, markers, the group and its lists, in an order that runs through more
// types than are remembered, again and again: each answer is dynamic_cast's.
TEST_F(ShapeKindTest, EveryDynamicTypeGetsTheAnswerOfDynamicCast) {
  TLWShapeLine* line = group->AddLine(std::vector<double>{45, 5, 45.01, 5.01});
  TLWShapePolygone* polygon = group->AddPolygone();
  polygon->Add(45, 5);
  polygon->Add(45.01, 5);
  polygon->Add(45.01, 5.01);
  TLWShapePOI* poi = group->Pois()->AddPoi(45, 5);
  TLWShapeMarker* marker = group->Markers()->AddMarker(45, 5);
  const std::vector<std::pair<TObject*, std::string>> objects = {
      {line, "line"},         {poi, "point"},   {group, "group"},
      {polygon, "polygon"},   {marker, "marker"}, {group->Pois(), "point list"},
      {group->Lines(), "line list"}, {group->Markers(), "marker list"}, {nullptr, "nothing"},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& [object, name] : objects) {
      SCOPED_TRACE(name + ", round " + std::to_string(round));
      EXPECT_EQ(KindOf<TLWShapeLine>(object), dynamic_cast<TLWShapeLine*>(object));
      EXPECT_EQ(KindOf<TLWShapePolygone>(object), dynamic_cast<TLWShapePolygone*>(object));
      EXPECT_EQ(KindOf<TLWShapePOI>(object), dynamic_cast<TLWShapePOI*>(object));
      auto* shape = dynamic_cast<TLWShape*>(object);
      if (shape == nullptr) continue;
      // Asked from the shape's base, as the animations ask it.
      EXPECT_EQ(KindOf<TLWShapeMarker>(shape), dynamic_cast<TLWShapeMarker*>(shape));
      EXPECT_EQ(KindOf<TLWShapeLine>(shape), dynamic_cast<TLWShapeLine*>(shape));
    }
  }
  EXPECT_EQ(KindOf<TLWShapeLine>(static_cast<TObject*>(polygon)), static_cast<TLWShapeLine*>(polygon));
}

// A group that heard of changes of points, markers and of itself first: the line and the polygon
// whose vertices changed are still processed when it hears of them.
TEST_F(ShapeKindTest, AGroupRunsThePathChangeOfALineItHearsOfAfterOtherShapes) {
  TLWShapeLine* line = group->AddLine(std::vector<double>{45, 5, 45.01, 5.01});
  TLWShapePolygone* polygon = group->AddPolygone();
  polygon->Add(45, 5);
  polygon->Add(45.01, 5);
  polygon->Add(45.01, 5.01);
  TLWShapePOI* poi = group->Pois()->AddPoi(45, 5);
  TLWShapeMarker* marker = group->Markers()->AddMarker(45, 5);
  int lineChanges = 0, polygonChanges = 0;
  line->OnShapePathChange = [&](TObject*) { ++lineChanges; };
  polygon->OnShapePathChange = [&](TObject*) { ++polygonChanges; };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 4; ++i) {
      group->Update(poi);
      group->Update(marker);
      group->Update(group);
      group->Update(group->Pois());
    }
    group->BeginUpdate();
    line->Add(45.02 + round * 0.01, 5.02);
    polygon->Add(45.02 + round * 0.01, 5.02);
    group->DecEndUpdate();
    ASSERT_TRUE(line->PathModified());
    ASSERT_TRUE(polygon->PathModified());
    group->Update(line);
    group->Update(polygon);
    EXPECT_FALSE(line->PathModified());
    EXPECT_FALSE(polygon->PathModified());
    EXPECT_EQ(lineChanges, round + 1);
    EXPECT_EQ(polygonChanges, round + 1);
  }
}

}  // namespace
}  // namespace orvane
