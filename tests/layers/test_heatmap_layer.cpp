// The heat-map layer on a real map: its point array, the picture that follows the view and
// shows under the points, the zoom range, the heat read back at a position, and the layer and
// its map freed in either order, also while a calculation runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_heatmap.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwHeatmap.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "support/lwLayerMapTest.h"

namespace orvane::test {
namespace {

class HeatmapLayerTest : public LayerMapTest {
protected:
  void TearDown() override {
    layer.reset();
    ControlTest::TearDown();
  }
  // Lets the loop run until Done holds (at most 20 s).
  bool RunUntil(const std::function<bool()>& Done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Tick(17);
      Dispatcher().pumpUntil(Done, 20);
    }
    return Done();
  }
  bool Shown() { return layer->Ready() && !layer->UpdateWaits() && layer->HeatMarker()->getVisible(); }
  // A visible layer with one point of weight 50 under each pixel given.
  void MakeLayer(std::initializer_list<std::pair<int32_t, int32_t>> Pixels) {
    layer = std::make_unique<TLWHeatmapLayer>(map);
    layer->setRadius(10);
    for (const auto& [x, y] : Pixels) {
      const TLatLng p = At(x, y);
      layer->Add(p.Lat, p.Lng, 50);
    }
    layer->setVisible(true);
  }

  std::unique_ptr<TLWHeatmapLayer> layer;
};

TEST_F(HeatmapLayerTest, PointsAreKeptInTripletsAndOnlyWholePointsAreDeleted) {
  layer = std::make_unique<TLWHeatmapLayer>(map);
  layer->Add(45.1, 5.1, 3);
  layer->Add(45.2, 5.2, 9);
  layer->Add(45.3, 5.3, 4);
  EXPECT_EQ(layer->Count(), 9);
  EXPECT_EQ(layer->MaxValue(), 9);
  // Positions that start no point would shift every later number: they are refused.
  for (int32_t bad : {-3, 1, 4, 5, 9, 12}) {
    layer->Delete(bad);
    EXPECT_EQ(layer->Count(), 9) << bad;
  }
  layer->Delete(3);  // the second point
  EXPECT_EQ(layer->Points(), (std::vector<double>{45.1, 5.1, 3, 45.3, 5.3, 4}));
  EXPECT_FALSE(layer->Delete(45.1, 5.1, 4));  // all three must match
  EXPECT_TRUE(layer->Delete(45.1, 5.1, 3));
  EXPECT_EQ(layer->Points(), (std::vector<double>{45.3, 5.3, 4}));
  // Many points after deletions: each one lands whole.
  for (int i = 0; i < 1000; ++i) layer->Add(i * 0.01, 1, i);
  EXPECT_EQ(layer->PointCount(), 1001);
  EXPECT_EQ(layer->Points()[3 * 1000], 999 * 0.01);
  layer->Clear();
  EXPECT_EQ(layer->Count(), 0);
  EXPECT_EQ(layer->MaxValue(), 0);
  // A hidden layer computes nothing; with AutomaticUpdate a visible one computes at each change.
  EXPECT_TRUE(layer->Ready());
  layer->setVisible(true);
  ASSERT_TRUE(RunUntil([&] { return layer->Ready(); }));
  layer->setAutomaticUpdate(true);
  layer->Add(kLat, kLng, 1);
  EXPECT_FALSE(layer->Ready());
  EXPECT_FALSE(layer->Changed());
}

TEST_F(HeatmapLayerTest, ThePictureFollowsTheViewAndIsHotUnderThePoints) {
  MakeLayer({{200, 150}});
  ASSERT_TRUE(RunUntil([&] { return Shown(); }));
  TLWShapeMarker* marker = layer->HeatMarker();
  EXPECT_EQ(marker->Group()->Name(), "_HEATMAP_");
  EXPECT_FALSE(marker->Group()->FSerialize);
  EXPECT_FALSE(marker->Clickable());
  // Stretched over the view it was computed for.
  EXPECT_EQ(marker->NorthEastLat(), map->NorthEastLatitude());
  EXPECT_EQ(marker->SouthWestLng(), map->SouthWestLongitude());
  ASSERT_NE(marker->Graphic(), nullptr);
  EXPECT_EQ(marker->Graphic()->Width(), 400);
  Render();
  // Red at the point, the empty tile colour far from it.
  const TAlphaColor hot = Pixel(200, 150);
  EXPECT_GT((hot >> 16) & 0xFF, 0xC0u);
  EXPECT_LT(hot & 0xFF, 0x40u);
  EXPECT_EQ(Pixel(40, 40), 0xFF204060u);
  // The view moves: the picture is computed again for the new view, the point now further left.
  const TLatLng east = At(300, 150);
  map->setCenter(east.Lat, east.Lng);
  host->Pump();
  ASSERT_TRUE(RunUntil([&] { return Shown() && marker->SouthWestLng() == map->SouthWestLongitude(); }));
  Render();
  EXPECT_GT((Pixel(100, 150) >> 16) & 0xFF, 0xC0u);
  EXPECT_EQ(Pixel(200, 150), 0xFF204060u);
}

TEST_F(HeatmapLayerTest, ShowsOnlyWithinItsZoomRangeAndAsksTheMapOnZoomChanges) {
  MakeLayer({{200, 150}});
  int zoomChanges = 0;
  layer->OnChangeZoom = [&](TObject* s) {
    EXPECT_EQ(s, layer.get());
    ++zoomChanges;
  };
  ASSERT_TRUE(RunUntil([&] { return Shown(); }));
  layer->setMaxZoom(11);
  EXPECT_FALSE(layer->EffectiveVisible());
  EXPECT_FALSE(layer->HeatMarker()->getVisible());
  EXPECT_EQ(layer->getValue(kLat, kLng), -2);
  map->SetZoom(11);
  host->Pump();
  ASSERT_TRUE(RunUntil([&] { return Shown(); }));
  EXPECT_GE(zoomChanges, 1);
  // Below MinZoom (never below 2) it hides again.
  layer->setMinZoom(0);
  EXPECT_EQ(layer->MinZoom(), 2);
  layer->setMinZoom(12);
  EXPECT_FALSE(layer->HeatMarker()->getVisible());
}

TEST_F(HeatmapLayerTest, getValueGivesTheHeatOfTheViewAndSaysWhereThereIsNone) {
  MakeLayer({{200, 150}});
  EXPECT_EQ(layer->getValue(kLat, kLng), -2);  // computing
  ASSERT_TRUE(RunUntil([&] { return Shown(); }));
  const TLatLng point = At(200, 150), near = At(205, 150), corner = At(400, 300);
  const int32_t peak = layer->getValue(point.Lat, point.Lng);
  EXPECT_EQ(peak, layer->HeatMap().MaxValue());
  EXPECT_GT(peak, 0);
  const int32_t nearer = layer->getValue(near.Lat, near.Lng);
  EXPECT_GT(nearer, 0);
  EXPECT_LT(nearer, peak);
  EXPECT_EQ(layer->getValue(map->NorthEastLatitude() + 0.5, kLng), -2);  // outside the view
  EXPECT_EQ(layer->getValue(corner.Lat, corner.Lng), -1);                 // the view's edge: past the raster
  // A moved view has no heat until it is computed.
  const TLatLng east = At(300, 150);
  map->setCenter(east.Lat, east.Lng);
  EXPECT_EQ(layer->getValue(point.Lat, point.Lng), -2);
}

TEST_F(HeatmapLayerTest, TheLayerAndItsMapMayGoInEitherOrderEvenWhileComputing) {
  MakeLayer({{200, 150}, {100, 100}});
  ASSERT_FALSE(layer->Ready());
  layer.reset();  // the worker is stopped and joined; its end reaches nothing
  for (int i = 0; i < 5; ++i) Tick(17);
  EXPECT_EQ(map->getShapesGroup("_HEATMAP_")->Markers()->Count(), 0);

  MakeLayer({{200, 150}});
  ASSERT_TRUE(RunUntil([&] { return Shown(); }));
  // A marker lost from the group (cleared by its owner) is made again.
  map->getShapesGroup("_HEATMAP_")->Clear();
  EXPECT_NE(layer->HeatMarker(), nullptr);
  delete map;
  map = nullptr;
  EXPECT_EQ(layer->Map(), nullptr);
  EXPECT_EQ(layer->getValue(kLat, kLng), -2);
  layer->setVisible(true);
  layer->Add(kLat, kLng, 1);
  layer.reset();
}

}  // namespace
}  // namespace orvane::test
