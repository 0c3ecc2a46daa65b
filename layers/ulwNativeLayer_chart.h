// Chart layers: a pie, donut or stacked-bar chart on each located item, drawn as markers of the
// layer's group (named after the layer), with a hint that lists each field's share and value,
// and the item's total as the marker's label. TLWChartLayers is the map's named list of them
// (TOrvaneControl::ChartLayers).
//
// Sizes are relative: the item with the largest total gets MaxChartSize (the pie's radius, the
// bar's length), the others their share of it, never below MinChartSize. An item whose total is
// not above 0 (no data, or values that cancel out) gets no chart; a layer whose totals are all
// such draws nothing.
//
// The layer is visible when made. Update rebuilds every chart; Delete and Add change the items,
// whose charts follow at the next Update. Hiding the layer empties its group; showing it again
// rebuilds the charts.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_records.h"
#include "layers/ulwNativeLayer.h"
#include "layers/ulwNativeLayer_items.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_marker.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLabelShape;     // shapes/ulwNativeShape_label.h
class TLWChartLayer;

// The order of a chart's slices and of its hint's lines.
enum TLWChartDataSort : uint8_t { cdsNone, cdsAscending, cdsDescending };

// One field of a chart layer: its legend and colour.
struct TLWChartField {
  std::string Legend;
  TAlphaColor Color = 0;
};
using TLWAChartField = std::vector<TLWChartField>;

// May rewrite a hint line of a chart: Sender the chart item, index the field (percent and value
// its share and value; Hint the text after the colour box), or -1 for the whole hint (percent
// and value 0).
using TOnValidHint = std::function<void(TObject* Sender, int32_t index, double percent, double value, std::string& Hint)>;

// A located item of a chart layer: one value per field, their sum and a property bag.
class TLWChartItem : public TLWLayerItem {
public:
  TLWChartItem(TLWChartLayer* ALayer, double ALat, double ALng);
  ~TLWChartItem() override;

  // One value per field (brought to the number of fields by Update).
  std::vector<double> Data;
  // The sum of Data at the last Update.
  double Total = 0;
  TLWChartLayer* Layer() const noexcept { return FLayer; }
  // The chart's marker since the last Update (nil without a chart).
  TLWShapeMarker* shape() const noexcept { return static_cast<TLWShapeMarker*>(drawnShape()); }

private:
  TLWChartLayer* FLayer;
};

// Update, Delete, Clear, fitBounds, Count, Name, setVisible, HintColor, setHintColor, OnClick and
// OnRightClick: TLWItemsLayer (the hint colour white without a map).
class TLWChartLayer : public TLWItemsLayer {
public:
  // The map stops focusing shapes on hover; the group's hints (size 12, left-aligned, 5 pixels
  // lower, at least 110 wide) and labels (the property "total", centred, bold, in a colour that
  // contrasts with the marker's) are set; the layer is shown.
  explicit TLWChartLayer(TOrvaneControl* Map, const std::string& ValueName = "CHART-LAYER");
  ~TLWChartLayer() override;

  // Appends a field; the new number of fields.
  int32_t AddField(const std::string& Legend, TAlphaColor Color);
  // A new item with one value 0 per field; Properties, "key=value" pairs separated by ",",
  // fills its bag.
  TLWChartItem* Add(double Lat, double Lng, const std::string& Properties = "");
  // Nil outside 0..Count-1.
  TLWChartItem* getList(int32_t index) const { return static_cast<TLWChartItem*>(item(index)); }

  // The charts' opacity (0..100, 100 by default).
  uint8_t getOpacity() override { return FOpacity; }
  void setOpacity(uint8_t Value) override;

  // ---- Settings (taking effect at the next Update)
  TLWAChartField Fields;
  std::string Caption;
  TLWChartDataSort Sort = cdsDescending;
  int32_t MaxChartSize = 100;
  int32_t MinChartSize = 40;
  int32_t BarThickness = 16;
  TLWChartType ChartType = ctPie;
  // The donut's centre and the markers' colour, the charts' border.
  TAlphaColor Color = 0xFFFFFFFF;
  TAlphaColor BorderColor = 0xFFFFFFFF;
  // The labels of the group's markers (nil without a map).
  TLabelShape* labels() const;

  TOnValidHint OnValidHint;

private:
  // Only the layer's own markers raise OnClick and OnRightClick.
  bool drawsKind(TObject* Sender) const override;
  // The totals, then the charts, as markers.
  void drawItems(TLWShapes& Group) override;

  uint8_t FOpacity = 100;
};

// The map's chart layers by name. Each layer it adds takes its size defaults and click events.
// Delete, Clear, getLayer, getList, getLayers, Count and OnChange: TLWNamedLayers.
class TLWChartLayers : public TLWNamedLayers<TLWChartLayer> {
public:
  explicit TLWChartLayers(TOrvaneControl* Map);

  // The layer of that name (letter case ignored), else a new one (named Name, or "CHART-LAYER"
  // when empty) appended; either way it takes the defaults below.
  TLWChartLayer* Add(const std::string& Name);

  // Defaults handed to each layer Add gives.
  int32_t MaxChartSize = 100;
  int32_t MinChartSize = 40;
  int32_t BarThickness = 16;
  TOnShapeMouseEvent OnClick;
  TOnShapeMouseEvent OnRightClick;
};

}  // namespace orvane
ORVANE_PUBLIC_END
