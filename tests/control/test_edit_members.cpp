// The map's members that edit a line with the pointer: clicks on the map add vertices, a double
// click on the line inserts one, the handles keep their clicks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane::test {
namespace {

class EditMembersTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setOffScreen(true);
    host->Pump();
    map->ShapesGroup()->ShapesReady = true;
  }
  void Render() {
    for (int pass = 0; pass < 2; ++pass) {
      const uint64_t before = map->RenderCount();
      for (int i = 0; i < 2 && map->RenderCount() == before; ++i) map->RepaintMap(false);
    }
    map->ShapesGroup()->ShapesReady = true;
  }
  void MoveTo(float x, float y) {
    clock->AdvanceMs(30);
    host->InjectMouseMove(x, y);
  }
  void Click(float x, float y) {
    MoveTo(x, y);
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, x, y);
    clock->AdvanceMs(30);
    host->InjectMouseUp(ui::mbLeft, x, y);
    Render();
  }
  TLatLng At(int32_t X, int32_t Y) { return map->FromXYToLatLng(X, Y); }
  // An edited line (or polygon) from (100, 150) to (300, 150) (and (300, 250)) in a group the
  // manager hands out, whose clicks bubble to the map.
  TLWShapeLine* EditedLine(bool Polygon) {
    TLWShapes* group = map->getShapesGroup("edited");
    TLWShapeLine* line = Polygon ? group->AddPolygone() : group->AddLine();
    const TLatLng a = At(100, 150), b = At(300, 150), c = At(300, 250);
    line->Add(a.Lat, a.Lng);
    line->Add(b.Lat, b.Lng);
    if (Polygon) line->Add(c.Lat, c.Lng);
    line->setEditable(true);
    map->setEditableAddPointByClickOnMap(true);
    Render();
    return line;
  }
  TestMap* map = nullptr;
};

TEST_F(EditMembersTest, ADoubleClickOnTheEditedLineInsertsOneVertexOnTheHoveredSide) {
  for (const bool polygon : {false, true}) {
    SCOPED_TRACE(polygon ? "polygon" : "line");
    TLWShapeLine* line = EditedLine(polygon);
    const int32_t before = line->Count();
    int mapClicks = 0;
    map->OnMapClick = [&](TObject*, double, double) { ++mapClicks; };
    MoveTo(199, 150);
    MoveTo(200, 150);
    ASSERT_EQ(map->ShapesGroup()->ShapeHover(), line);
    clock->AdvanceMs(30);
    host->InjectDblClick(ui::mbLeft, 200, 150);
    Render();
    // One vertex, between the first two, where the pointer is; nothing added at the end.
    ASSERT_EQ(line->Count(), before + 1);
    const TLatLng p = At(200, 150);
    EXPECT_NEAR(line->Path(1)->FLat, p.Lat, 1e-6);
    EXPECT_NEAR(line->Path(1)->FLng, p.Lng, 1e-6);
    EXPECT_EQ(mapClicks, 0);
    line->setEditable(false);
    map->getShapesGroup("edited")->Clear();
    map->OnMapClick = nullptr;
  }
}

TEST_F(EditMembersTest, AClickOnTheEditedLineOrOnAHandleAddsNoVertexWhereTheMapDoes) {
  TLWShapeLine* line = EditedLine(false);
  TLWShapePOIList* handles = nullptr;
  TLWShapes* companions = line->getShapes();
  ASSERT_EQ(companions->Markers()->Count() + companions->Pois()->Count(), 2);
  (void)handles;
  // On the line, on the handle of its last vertex, then beside both.
  Click(200, 150);
  EXPECT_EQ(line->Count(), 2);
  Click(300, 150);
  EXPECT_EQ(line->Count(), 2);
  Click(250, 220);
  ASSERT_EQ(line->Count(), 3);
  const TLatLng p = At(250, 220);
  EXPECT_NEAR(line->Path(2)->FLat, p.Lat, 1e-9);
  line->setEditable(false);
}

}  // namespace
}  // namespace orvane::test
