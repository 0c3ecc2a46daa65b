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
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TPropertyValue;  // groups/ulwPropertyValue.h
class TLabelShape;     // shapes/ulwNativeShape_label.h
class TLWShapeMarker;  // shapes/ulwNativeShape_marker.h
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
class TLWChartItem : public TObject {
public:
  TLWChartItem(TLWChartLayer* ALayer, double ALat, double ALng);
  ~TLWChartItem() override;
  TLWChartItem(const TLWChartItem&) = delete;
  TLWChartItem& operator=(const TLWChartItem&) = delete;

  double Lat = 0;
  double Lng = 0;
  // One value per field (brought to the number of fields by Update).
  std::vector<double> Data;
  // The sum of Data at the last Update.
  double Total = 0;
  TPropertyValue& Properties() const noexcept { return *FProperties; }
  TLWChartLayer* Layer() const noexcept { return FLayer; }
  // The chart's marker since the last Update (nil without a chart).
  TLWShapeMarker* shape() const noexcept { return FShape; }

  std::string getValue(const std::string& Key) const;
  void setProperty(const std::string& Key, const std::string& Value);
  // The mask with each [key] replaced by the item's property.
  std::string PropertyFormat(const std::string& Mask) const;

private:
  friend class TLWChartLayer;
  TLWChartLayer* FLayer;
  std::unique_ptr<TPropertyValue> FProperties;
  TLWShapeMarker* FShape = nullptr;
};

class TLWChartLayer : public TLWNativeLayer {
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
  // Frees the item (nothing outside 0..Count-1); its chart goes at the next Update.
  void Delete(int32_t index);
  // Frees every item and empties the group.
  void Clear() override;
  // Rebuilds every chart.
  void Update();
  // The map fits the items' box (nothing without items).
  void fitBounds();
  // Nil outside 0..Count-1.
  TLWChartItem* getList(int32_t index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }

  // Showing rebuilds the charts; hiding empties the group.
  void setVisible(bool Value) override;
  // The charts' opacity (0..100, 100 by default).
  uint8_t getOpacity() override { return FOpacity; }
  void setOpacity(uint8_t Value) override;
  // Only the layer's own markers raise OnClick and OnRightClick (sender: the layer).
  void doOnShapeClick(TObject* Sender) override;
  void doOnShapeRightClick(TObject* Sender) override;

  // ---- Settings (taking effect at the next Update)
  const std::string& Name() const noexcept { return FName; }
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
  // The group's hint colour.
  TAlphaColor HintColor() const;
  void setHintColor(TAlphaColor Value);
  // The labels of the group's markers (nil without a map).
  TLabelShape* labels() const;

  TOnShapeMouseEvent OnClick;
  TOnShapeMouseEvent OnRightClick;
  TOnValidHint OnValidHint;

private:
  void forgetShapes();
  bool ownMarker(TObject* Sender) const;

  std::string FName;
  std::vector<std::unique_ptr<TLWChartItem>> FItems;
  uint8_t FOpacity = 100;
};

// The map's chart layers by name. Each layer it adds takes its size defaults and click events.
class TLWChartLayers : public TObject {
public:
  explicit TLWChartLayers(TOrvaneControl* Map) : FMap(Map) {}
  ~TLWChartLayers() override;
  TLWChartLayers(const TLWChartLayers&) = delete;
  TLWChartLayers& operator=(const TLWChartLayers&) = delete;

  // The layer of that name (letter case ignored), else a new one (named Name, or "CHART-LAYER"
  // when empty) appended; either way it takes the defaults below.
  TLWChartLayer* Add(const std::string& Name);
  // Frees the layer; nothing when absent.
  void Delete(const std::string& Name);
  void Delete(int32_t index);
  // Frees every layer, OnChange muted meanwhile.
  void Clear();
  TLWChartLayer* getLayer(const std::string& Name) const;
  TLWChartLayer* getList(int32_t index) const;
  // Fills aList with the names, in order; their number.
  int32_t getLayers(std::vector<std::string>& aList) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FLayers.size()); }

  // Defaults handed to each layer Add gives.
  int32_t MaxChartSize = 100;
  int32_t MinChartSize = 40;
  int32_t BarThickness = 16;
  TOnShapeMouseEvent OnClick;
  TOnShapeMouseEvent OnRightClick;
  TNotifyEvent OnChange;

private:
  int32_t indexOf(const std::string& Name) const;
  void changed();
  TOrvaneControl* FMap;
  std::vector<std::unique_ptr<TLWChartLayer>> FLayers;
  bool FMuted = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
