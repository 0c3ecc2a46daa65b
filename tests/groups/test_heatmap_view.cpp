// The heat-map view of a point-of-interest or marker list on a real map: the weights it reads
// from the shapes, the switch between heat map and shapes at its maximum zoom, the list's own
// setting given back when it is hidden; and the resize handles of a point of interest whose
// sides stay equal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/control_fixture.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_editpoi.h"
#include "layers/ulwNativeLayer_heatmap.h"
#include "shapes/ulwNativeShape_heatmap.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane::test {
namespace {

constexpr double kHeatLat = 45.0, kHeatLng = 5.0;

class HeatmapViewTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewLoadedMap(400, 300);
    map->setTileServer(tsNone);
    map->setCenter(kHeatLat, kHeatLng);
    map->SetZoom(13);
    host->Pump();
    group = map->getShapesGroup("towns");
  }
  // The zoom messages reach the layer on the next turns.
  void Zoom(uint8_t Z) {
    map->SetZoom(Z);
    for (int i = 0; i < 4; ++i) Tick(17);
  }
  TLWHeatmapLayer* Layer(TLWShapeListHeatMap& View) { return dynamic_cast<TLWHeatmapLayer*>(View.HeatMapLayer()); }
  TestMap* map = nullptr;
  TLWShapes* group = nullptr;
};

TEST_F(HeatmapViewTest, EachShapeWeighsItsPropertyReadAsAnInteger) {
  struct Case {
    const char* own;    // the shape's own "weight" (nullptr: none)
    double weight;
  } cases[] = {{"5", 5}, {"abc", 1}, {nullptr, 7}, {"-3", -3}, {"2.5", 1}, {"", 7}};
  group->setProperty("weight", "7");  // what a shape without its own reads
  for (const Case& c : cases) {
    TLWShapePOI* p = group->Pois()->AddPoi(kHeatLat, kHeatLng);
    if (c.own != nullptr) p->setProperty("weight", c.own);
  }
  TLWShapeListHeatMap& view = group->Pois()->HeatMap();
  view.Update("weight");
  TLWHeatmapLayer* layer = Layer(view);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->PointCount(), 6);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(layer->Points()[3 * i + 2], cases[i].weight) << i;
  EXPECT_EQ(layer->Points()[0], kHeatLat);
  // Refilled, not appended; an empty list leaves the layer empty.
  view.Update("weight");
  EXPECT_EQ(layer->PointCount(), 6);
  group->Markers()->HeatMap().Update("weight");
  EXPECT_EQ(Layer(group->Markers()->HeatMap())->Count(), 0);
  EXPECT_NE(Layer(group->Markers()->HeatMap()), layer);  // each list its own layer
}

TEST_F(HeatmapViewTest, TheShapesShowAboveMaxZoomAndTheHeatMapUpToIt) {
  group->Pois()->AddPoi(kHeatLat, kHeatLng);
  TLWShapeListHeatMap& view = group->Pois()->HeatMap();
  int updates = 0;
  view.OnUpdate = [&](TObject* s) {
    EXPECT_EQ(s, &view);
    ++updates;
  };
  view.Update("");
  view.setVisible(true);
  view.setMaxZoom(12);
  TLWHeatmapLayer* layer = Layer(view);
  // Map at 13, above the heat map's range: the shapes.
  EXPECT_TRUE(group->Pois()->Show());
  EXPECT_FALSE(layer->getShow());
  Zoom(12);
  EXPECT_FALSE(group->Pois()->Show());
  EXPECT_TRUE(layer->getShow());
  Zoom(13);
  EXPECT_TRUE(group->Pois()->Show());
  EXPECT_FALSE(layer->getShow());
  Zoom(11);
  for (int i = 0; i < 200 && updates == 0; ++i) {
    Tick(17);
    Dispatcher().pumpUntil([&] { return updates > 0; }, 20);
  }
  EXPECT_GT(updates, 0);
  EXPECT_FALSE(group->Pois()->Show());
  // Hidden, the view gives the list its own setting back, and zooms no longer switch it.
  view.setVisible(false);
  EXPECT_TRUE(group->Pois()->Show());
  EXPECT_FALSE(layer->Visible());
  view.Update("");
  EXPECT_TRUE(group->Pois()->Show());
  view.setMaxZoom(20);
  EXPECT_TRUE(group->Pois()->Show());
}

TEST_F(HeatmapViewTest, AListWithoutAMapHasNoLayerAndReadsTheDefaults) {
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes* alone = manager.getShapes("alone");
  TLWShapeListHeatMap& view = alone->Markers()->HeatMap();
  alone->Markers()->AddMarker(kHeatLat, kHeatLng);
  view.Update("w");
  view.setVisible(true);
  view.setMaxZoom(3);
  EXPECT_EQ(view.HeatMapLayer(), nullptr);
  EXPECT_EQ(view.MinZoom(), 2);
  EXPECT_EQ(view.MaxZoom(), 23);
  EXPECT_EQ(view.Radius(), 25);
  EXPECT_TRUE(alone->Markers()->Show());
}

// ---- Resize handles ---------------------------------------------------------------------------

TEST_F(HeatmapViewTest, ResizeHandlesKeepEqualSidesWhenAskedOrSquare) {
  struct Case {
    const char* what;
    TPOIUnit unit;
    int w, h;
    const char* equalResize;
    bool widthHandle;
    double km;
    int wantW, wantH;  // negative: the pixels that many metres cover
  } cases[] = {
      {"pixels, square: both sides", puPixel, 30, 30, "", true, 0.050, -100, -100},
      {"metres, equalResize: both sides", puMeter, 100, 40, "true", false, 0.030, 60, 60},
      {"metres, equalResize false: one side", puMeter, 100, 40, "false", false, 0.030, 100, 60},
  };
  TEditShapePOI& editor = map->ShapesGroup()->EditShapePOI();
  for (const Case& c : cases) {
    group->Pois()->Clear();
    TLWShapePOI* p = group->Pois()->AddPoi(kHeatLat, kHeatLng);
    p->setUnit(c.unit);
    p->setWidthHeight(c.w, c.h);
    p->setProperty("equalResize", c.equalResize);
    p->setEditable(true);
    ASSERT_EQ(editor.Cible(), p) << c.what;
    TLWShapePOI* handle = c.widthHandle ? editor.WPoi() : editor.HPoi();
    TLatLng to;
    LatLngFromBearingDistance(TLatLng{kHeatLng, kHeatLat}, c.widthHandle ? 90 : 0, c.km, to);
    handle->SetPosition(to.Lat, to.Lng);
    bool cancel = false;
    editor.doShapeDrag(handle, handle, cancel);
    const auto side = [&](int want) { return want >= 0 ? want : map->WorldInfo()->MeterToPixel(-want, kHeatLat); };
    EXPECT_EQ(p->getWidth(), side(c.wantW)) << c.what;
    EXPECT_EQ(p->getHeight(), side(c.wantH)) << c.what;
    editor.doShapeEndDrag(handle);
    p->setEditable(false);
  }
}

}  // namespace
}  // namespace orvane::test
