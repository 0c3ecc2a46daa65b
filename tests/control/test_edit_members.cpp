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

// The map takes at most one pointer move in 20 ms; a move that comes sooner waits for its turn
// and is not lost. A handle pressed and moved at once, then held still, is no long press (which
// would take its vertex away); a drag whose last step came within the 20 ms of the one before
// ends with that step. (A dragged handle keeps its offset from the pointer at the drag's first
// step: it moves by the pointer's way from there.)
TEST_F(EditMembersTest, AMoveThatComesTooSoonWaitsForItsTurnAndIsNotLost) {
  struct Case {
    const char* name;
    bool twoSteps;     // a first step 100 ms after the press, the second 5 ms after it
    int64_t held;      // ms the pointer is held still after its last step, before the release
    int32_t x, y;      // where the vertex ends
  };
  const Case cases[] = {{"pressed, moved at once, held still", false, 600, 300, 150},
                        {"the last step just before the release", true, 5, 310, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShapeLine* line = EditedLine(false);
    MoveTo(300, 150);
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, 300, 150);
    if (c.twoSteps) {
      clock->AdvanceMs(100);
      host->InjectMouseMove(310, 160);
      clock->AdvanceMs(5);
    }
    host->InjectMouseMove(320, 170);  // within 20 ms of the move before it
    clock->AdvanceMs(c.held);
    map->ProcessMessages();
    ASSERT_EQ(line->Count(), 2);
    host->InjectMouseUp(ui::mbLeft, 320, 170);
    Render();
    ASSERT_EQ(line->Count(), 2);
    const TLatLng p = At(c.x, c.y);
    EXPECT_NEAR(line->Path(1)->FLat, p.Lat, 1e-6);
    EXPECT_NEAR(line->Path(1)->FLng, p.Lng, 1e-6);
    line->setEditable(false);
    map->getShapesGroup("edited")->Clear();
    MoveTo(20, 20);
  }
}

}  // namespace
}  // namespace orvane::test
