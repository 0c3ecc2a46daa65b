// Chart layers and their named list.
#include "layers/ulwNativeLayer_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_items.h"
#include "platform/lwEncoding.h"
#include "rendering/ulwGraphics_charts.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane {

namespace {

constexpr const char* kDefaultChartLayerName = "CHART-LAYER";

// The six hexadecimal digits of a colour's red, green and blue.
std::string hex6(TAlphaColor Color) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(Color & 0xFFFFFF));
  return text;
}

}  // namespace

// ---- Items -------------------------------------------------------------------------------------

TLWChartItem::TLWChartItem(TLWChartLayer* ALayer, double ALat, double ALng)
    : TLWLayerItem(ALat, ALng), FLayer(ALayer) {}

TLWChartItem::~TLWChartItem() = default;

// ---- Layer -------------------------------------------------------------------------------------

TLWChartLayer::TLWChartLayer(TOrvaneControl* Map, const std::string& ValueName)
    : TLWItemsLayer(Map, ValueName, kDefaultChartLayerName, 0xFFFFFFFF) {
  if (Map == nullptr || Shapes() == nullptr) return;
  TLWShapes* group = Shapes();
  group->FHintFontSize = 12;
  group->FHintCenter = false;
  group->FHintOffsetY = 5;
  group->FHintMinWidth = 110;
  group->FHintColor = 0xFFFFFFFF;
  TLabelShape* label = group->Markers()->Labels();
  label->setMargin(0);
  showPropertyLabels(*label, "total");
  setVisible(true);
}

TLWChartLayer::~TLWChartLayer() = default;

bool TLWChartLayer::drawsKind(TObject* Sender) const { return dynamic_cast<TLWShapeMarker*>(Sender) != nullptr; }

int32_t TLWChartLayer::AddField(const std::string& Legend, TAlphaColor Color) {
  Fields.push_back({Legend, Color});
  return static_cast<int32_t>(Fields.size());
}

TLWChartItem* TLWChartLayer::Add(double Lat, double Lng, const std::string& Properties) {
  auto item = std::make_unique<TLWChartItem>(this, Lat, Lng);
  item->Data.assign(Fields.size(), 0.0);
  return static_cast<TLWChartItem*>(adopt(std::move(item), Properties));
}

TLabelShape* TLWChartLayer::labels() const { return Shapes() != nullptr ? Shapes()->Markers()->Labels() : nullptr; }

void TLWChartLayer::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  for (int32_t i = 0; i < Count(); ++i)
    if (TLWShapeMarker* marker = getList(i)->shape()) marker->setOpacity(FOpacity);
}

void TLWChartLayer::drawItems(TLWShapes& Group) {
  const int32_t sMax = std::max(MaxChartSize, MinChartSize);
  const int32_t sMin = std::min(MaxChartSize, MinChartSize);
  const size_t fields = Fields.size();
  Group.Markers()->Clear();
  double tMax = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TLWChartItem* item = getList(i);
    item->Data.resize(fields, 0.0);
    double total = 0;
    for (double v : item->Data) total += v;
    item->Total = total;
    item->setProperty("total", DoubleToStr(total));
    if (total > tMax) tMax = total;
  }
  // Nothing to chart: every total is 0 (or below, or not a number).
  if (tMax > 0) {
    for (int32_t i = 0; i < Count(); ++i) {
      TLWChartItem* item = getList(i);
      const double total = item->Total;
      if (!(total > 0)) continue;
      TLWAGraphInfo info;
      info.Graph = ChartType;
      info.Total = total;
      info.SortAscent = Sort == cdsAscending;
      info.BorderColor = BorderColor;
      info.DonutColor = Color;
      for (size_t j = 0; j < fields; ++j) {
        const double value = item->Data[j];
        const double percent = value / total * 100;
        std::string text = DoubleToStrDigit(percent, 2) + " % ( " + DoubleToStr(value) + " ) ";
        if (OnValidHint) OnValidHint(item, static_cast<int32_t>(j), percent, value, text);
        TLWGraphData data;
        data.Value = value;
        data.Color = Fields[j].Color;
        data.BorderColor = GetShadowColorBy(Fields[j].Color, 8);
        data.Legend = "<tab=6><font bkcolor=" + hex6(Fields[j].Color) + ">  </font>  " + text;
        info.Serie.push_back(std::move(data));
        info.Index.push_back(static_cast<int32_t>(j));
      }
      if (Sort != cdsNone && !info.Index.empty()) QuickSortGraph(info, 0, static_cast<int32_t>(info.Index.size()) - 1);
      std::string hint = "<br>";
      const auto line = [&](int32_t k) { hint += info.Serie[static_cast<size_t>(info.Index[static_cast<size_t>(k)])].Legend + "<br>"; };
      const int32_t n = static_cast<int32_t>(info.Index.size());
      if (Sort == cdsAscending)
        for (int32_t k = 0; k < n; ++k) line(k);
      else
        for (int32_t k = n - 1; k >= 0; --k) line(k);
      hint += "<br>";
      if (OnValidHint) OnValidHint(item, -1, 0, 0, hint);

      const int32_t size = std::max(sMin, SafeRound32(total / tMax * sMax));
      std::unique_ptr<TBitmap> picture;
      int32_t yAnchor = -1;
      switch (ChartType) {
        case ctVerticalStackedBar:
          picture = StackedBarToBitmap(BarThickness, size, info);
          yAnchor = size;
          break;
        case ctHorizontalStackedBar:
          picture = StackedBarToBitmap(size, BarThickness, info);
          yAnchor = BarThickness;
          break;
        default:
          picture = PieGraphToBitmap(size, info);
          break;
      }
      TLWShapeMarker* marker = Group.Markers()->AddMarker(item->Lat, item->Lng);
      marker->setRotation(true);
      marker->setColor(Color);
      marker->setHint(hint);
      marker->setOwnsGraphic(true);
      if (picture) marker->setGraphic(picture.release());
      if (yAnchor >= 0) marker->setYAnchor(yAnchor);
      marker->setItem(item);
      marker->setOpacity(FOpacity);
      marker->setProperties(item->Properties().properties());
      drawn(*item, marker);
    }
  }
}

// ---- Named list --------------------------------------------------------------------------------

TLWChartLayers::TLWChartLayers(TOrvaneControl* Map) : TLWNamedLayers(Map, kDefaultChartLayerName) {}

TLWChartLayer* TLWChartLayers::Add(const std::string& Name) {
  TLWChartLayer* layer = obtain(Name);
  layer->MaxChartSize = MaxChartSize;
  layer->MinChartSize = MinChartSize;
  layer->BarThickness = BarThickness;
  layer->OnClick = OnClick;
  layer->OnRightClick = OnRightClick;
  return layer;
}

}  // namespace orvane
