// Chart and bubble layers on a real map: sizes relative to the largest item, nothing drawn for
// items (or layers) without a positive total, the charts' hints and their order, the pictures
// drawn on the map, the bubbles' colours and stacking, clicks on their own symbols only, and the
// map's named lists with their defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_bubble.h"
#include "layers/ulwNativeLayer_chart.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwHeatmap.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwLayerMapTest.h"

namespace orvane::test {
namespace {

constexpr TAlphaColor kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

class ChartLayerTest : public LayerMapTest {
protected:
  // A chart layer with the fields red and blue, and one item per row of values.
  TLWChartLayer* Charts(const std::vector<std::vector<double>>& Rows) {
    TLWChartLayer* layer = map->ChartLayers()->Add("votes");
    layer->AddField("yes", kRed);
    layer->AddField("no", kBlue);
    int32_t x = 60;
    for (const auto& row : Rows) {
      const TLatLng p = At(x, 150);
      x += 140;
      layer->Add(p.Lat, p.Lng, "town=T" + std::to_string(x))->Data = row;
    }
    return layer;
  }
  int32_t Markers(TLWChartLayer* Layer) { return Layer->Shapes()->Markers()->Count(); }
};

TEST_F(ChartLayerTest, ChartsAreSizedByTheirShareOfTheLargestTotal) {
  TLWChartLayer* layer = Charts({{60, 40}, {30, 20}, {0.001, 0}});
  layer->Update();
  ASSERT_EQ(Markers(layer), 3);
  // Pies of radius MaxChartSize, half of it, and MinChartSize for a total near 0.
  EXPECT_EQ(layer->getList(0)->shape()->Graphic()->Width(), 200);
  EXPECT_EQ(layer->getList(1)->shape()->Graphic()->Width(), 100);
  EXPECT_EQ(layer->getList(2)->shape()->Graphic()->Width(), 80);
  EXPECT_EQ(layer->getList(0)->getValue("total"), "100");
  EXPECT_EQ(layer->getList(0)->getValue("town"), "T200");
  EXPECT_EQ(layer->getList(1)->shape()->getProperty("total"), "50");
  EXPECT_EQ(layer->getList(0)->shape()->item(), layer->getList(0));
  // Stacked bars: BarThickness across, the size along, anchored at their foot.
  layer->ChartType = ctVerticalStackedBar;
  layer->Update();
  TLWShapeMarker* bar = layer->getList(1)->shape();
  EXPECT_EQ(bar->Graphic()->Width(), 16);
  EXPECT_EQ(bar->Graphic()->Height(), 50);
  EXPECT_EQ(bar->getYAnchor(), 50);
  layer->ChartType = ctHorizontalStackedBar;
  layer->Update();
  bar = layer->getList(0)->shape();
  EXPECT_EQ(bar->Graphic()->Width(), 100);
  EXPECT_EQ(bar->Graphic()->Height(), 16);
  EXPECT_EQ(bar->getYAnchor(), 16);
}

TEST_F(ChartLayerTest, ItemsWithoutAPositiveTotalGetNoChart) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;
    int charts;
  } cases[] = {
      {"every total 0", {{0, 0}, {0, 0}}, 0},
      {"no data at all", {{}, {}}, 0},
      {"values that cancel out", {{5, -5}}, 0},
      {"one empty item among others", {{3, 1}, {0, 0}}, 1},
  };
  for (const Case& c : cases) {
    map->ChartLayers()->Clear();
    TLWChartLayer* layer = Charts(c.rows);
    std::vector<std::string> hints;
    layer->OnValidHint = [&](TObject*, int32_t, double percent, double, std::string& hint) {
      EXPECT_EQ(percent, percent) << c.what;  // never NaN
      hints.push_back(hint);
    };
    layer->Update();
    EXPECT_EQ(Markers(layer), c.charts) << c.what;
    for (const std::string& h : hints) EXPECT_EQ(h.find("nan"), std::string::npos) << c.what << ": " << h;
  }
  // A layer without fields draws nothing either.
  TLWChartLayer* bare = map->ChartLayers()->Add("bare");
  bare->Add(kLat, kLng);
  bare->Update();
  EXPECT_EQ(bare->getList(0)->Total, 0);
  EXPECT_EQ(bare->Shapes()->Markers()->Count(), 0);
}

TEST_F(ChartLayerTest, TheHintListsTheFieldsInTheOrderOfTheSort) {
  TLWChartLayer* layer = Charts({{25, 75}});
  const std::string yes = "<tab=6><font bkcolor=FF0000>  </font>  25.00 % ( 25 ) ";
  const std::string no = "<tab=6><font bkcolor=0000FF>  </font>  75.00 % ( 75 ) ";
  struct Case {
    TLWChartDataSort sort;
    std::string hint;
  } cases[] = {
      {cdsNone, "<br>" + no + "<br>" + yes + "<br><br>"},  // from the last field to the first
      {cdsAscending, "<br>" + yes + "<br>" + no + "<br><br>"},
      {cdsDescending, "<br>" + no + "<br>" + yes + "<br><br>"},
  };
  for (const Case& c : cases) {
    layer->Sort = c.sort;
    layer->Update();
    EXPECT_EQ(layer->getList(0)->shape()->getHint(), c.hint) << int(c.sort);
  }
  // The hint's handler rewrites a line after its colour box, then the whole hint.
  layer->Sort = cdsNone;
  layer->OnValidHint = [](TObject* sender, int32_t index, double percent, double value, std::string& hint) {
    auto* item = dynamic_cast<TLWChartItem*>(sender);
    ASSERT_NE(item, nullptr);
    if (index >= 0)
      hint = item->getValue("town") + ":" + std::to_string(int(percent)) + "/" + std::to_string(int(value));
    else
      hint += "!";
  };
  layer->Update();
  EXPECT_EQ(layer->getList(0)->shape()->getHint(),
            "<br><tab=6><font bkcolor=0000FF>  </font>  T200:75/75<br><tab=6><font bkcolor=FF0000>  </font>  "
            "T200:25/25<br><br>!");
}

TEST_F(ChartLayerTest, ThePiesAreDrawnOnTheMapAndOnlyTheirOwnClicksReachTheLayer) {
  TLWChartLayer* layer = Charts({{100, 0}});
  layer->Color = 0xFF00FF00;
  layer->Update();
  Render();
  // The red slice fills the pie (radius 100) around its centre, the map shows beside it.
  EXPECT_EQ(Pixel(60 - 30, 150 + 30) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(60 + 40, 150 - 60) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(60 + 120, 150), 0xFF204060u);
  std::vector<TLWShape*> clicked;
  layer->OnClick = [&](TObject* s, TLWShape* shape) {
    EXPECT_EQ(s, layer);
    clicked.push_back(shape);
  };
  TLWShapeMarker* own = layer->getList(0)->shape();
  TLWShapeMarker* other = map->getShapesGroup("other")->AddMarker(kLat, kLng);
  layer->doOnShapeClick(own);
  layer->doOnShapeClick(other);
  EXPECT_EQ(clicked, std::vector<TLWShape*>{own});
  // Hidden, the layer's group is empty; shown again, the charts are back.
  layer->setVisible(false);
  EXPECT_EQ(Markers(layer), 0);
  EXPECT_EQ(layer->getList(0)->shape(), nullptr);
  layer->setVisible(true);
  EXPECT_EQ(Markers(layer), 1);
}

TEST_F(ChartLayerTest, TheNamedListGivesBackALayerWithItsDefaultsApplied) {
  TLWChartLayers& list = *map->ChartLayers();
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.MaxChartSize = 60;
  TLWChartLayer* a = list.Add("A");
  EXPECT_EQ(a->MaxChartSize, 60);
  a->MaxChartSize = 10;
  EXPECT_EQ(list.Add("a"), a);  // letter case ignored; the defaults applied again
  EXPECT_EQ(a->MaxChartSize, 60);
  EXPECT_EQ(list.Add("")->Name(), "CHART-LAYER");
  std::vector<std::string> names;
  EXPECT_EQ(list.getLayers(names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "CHART-LAYER"}));
  EXPECT_EQ(changes, 2);
  list.Delete("A");
  EXPECT_EQ(list.getLayer("A"), nullptr);
  EXPECT_FALSE(map->ShapesGroup()->isExistsShapes("A"));
  EXPECT_EQ(list.getList(5), nullptr);
  list.Clear();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(list.Count(), 0);
}

// ---- Bubbles -------------------------------------------------------------------------------

TEST_F(ChartLayerTest, BubblesAreSizedByTheLargestAndTheSmallerOnesLieAbove) {
  TLWBubbleLayer* layer = map->BubbleLayers()->Add("people");
  std::vector<TLWShapePOI*> edited;
  layer->OnEditBubble = [&](TLWShapePOI* p) { edited.push_back(p); };
  layer->HintProperty = "name";
  const TLatLng a = At(100, 150), b = At(300, 150);
  layer->Add(a.Lat, a.Lng, 400, "name=big");
  layer->Add(b.Lat, b.Lng, 100, "name=small");
  layer->Add(kLat, kLng, 1);
  layer->Update();
  ASSERT_EQ(edited.size(), 3u);
  TLWShapePOI* big = layer->getList(0)->shape();
  TLWShapePOI* small = layer->getList(1)->shape();
  EXPECT_EQ(big->getWidth(), 100);
  EXPECT_EQ(big->getHeight(), 100);
  EXPECT_EQ(small->getWidth(), 25);
  EXPECT_EQ(layer->getList(2)->shape()->getWidth(), 20);  // MinItemSize
  EXPECT_GT(small->ZIndex(), big->ZIndex());
  EXPECT_EQ(big->getHint(), "big");
  EXPECT_EQ(small->getProperty("size"), "100");
  // Palette colours by size over the largest size.
  layer->UseColorPalette = true;
  layer->Update();
  uint8_t r, g, bl;
  layer->ColorPalette().getColor(r, g, bl, 0.25);
  EXPECT_EQ(layer->getList(1)->shape()->getColor(), 0xFF000000u | (r << 16) | (g << 8) | bl);
  layer->ColorPalette().getColor(r, g, bl, 1.0);
  EXPECT_EQ(layer->getList(0)->shape()->getColor(), 0xFF000000u | (r << 16) | (g << 8) | bl);
  // Drawn on the map in the layer's colour.
  layer->UseColorPalette = false;
  layer->Color = 0xFF00FF00;
  layer->setOpacity(100);
  layer->Update();
  Render();
  EXPECT_EQ(Pixel(100 - 30, 150 + 30) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(200, 60), 0xFF204060u);
}

TEST_F(ChartLayerTest, BubblesWithoutAPositiveSizeAreNotDrawn) {
  TLWBubbleLayer* layer = map->BubbleLayers()->Add("");
  EXPECT_EQ(layer->Name(), "BUBBLE-LAYER");
  layer->Add(kLat, kLng, 0);
  layer->Add(kLat, kLng + 0.01, 0);
  layer->Update();
  EXPECT_EQ(layer->Shapes()->Pois()->Count(), 0);
  layer->Add(kLat, kLng + 0.02, 5);
  layer->Update();
  EXPECT_EQ(layer->Shapes()->Pois()->Count(), 1);
  EXPECT_EQ(layer->getList(0)->shape(), nullptr);
  EXPECT_EQ(layer->getList(2)->shape()->getWidth(), 100);
  // No geocoding front on a plain map: no item.
  EXPECT_EQ(layer->Add("Paris", 3), nullptr);
  EXPECT_EQ(layer->Count(), 3);
  // The list's defaults.
  TLWBubbleLayers& list = *map->BubbleLayers();
  list.MinItemSize = 7;
  list.shape = poiRect;
  EXPECT_EQ(list.Add("bubble-layer"), layer);
  EXPECT_EQ(layer->MinItemSize, 7);
  EXPECT_EQ(layer->shape, poiRect);
  EXPECT_EQ(layer->Color, 0xFFCD5C5Cu);
}

}  // namespace
}  // namespace orvane::test
