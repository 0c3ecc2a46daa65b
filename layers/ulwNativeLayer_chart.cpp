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

constexpr const char* kDefaultName = "CHART-LAYER";

// The six hexadecimal digits of a colour's red, green and blue.
std::string Hex6(TAlphaColor Color) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(Color & 0xFFFFFF));
  return text;
}

}  // namespace

// ---- Items -------------------------------------------------------------------------------------

TLWChartItem::TLWChartItem(TLWChartLayer* ALayer, double ALat, double ALng)
    : Lat(ALat), Lng(ALng), FLayer(ALayer), FProperties(std::make_unique<TPropertyValue>()) {}

TLWChartItem::~TLWChartItem() = default;

std::string TLWChartItem::getValue(const std::string& Key) const { return FProperties->getProperty(Key); }

void TLWChartItem::setProperty(const std::string& Key, const std::string& Value) {
  FProperties->setProperty(Key, Value);
}

std::string TLWChartItem::PropertyFormat(const std::string& Mask) const { return FProperties->Format(Mask); }

// ---- Layer -------------------------------------------------------------------------------------

TLWChartLayer::TLWChartLayer(TOrvaneControl* Map, const std::string& ValueName)
    : TLWNativeLayer(Map, ValueName.empty() ? kDefaultName : ValueName),
      FName(ValueName.empty() ? kDefaultName : ValueName) {
  if (Map == nullptr || Shapes() == nullptr) return;
  Map->setFocusedShapeWhenHovering(false);
  TLWShapes* group = Shapes();
  group->FSerialize = false;
  group->FHintFontSize = 12;
  group->FHintCenter = false;
  group->FHintOffsetY = 5;
  group->FHintMinWidth = 110;
  group->FHintColor = 0xFFFFFFFF;
  TLabelShape* label = group->Markers()->Labels();
  label->setLabelType(ltProperty);
  label->setLabelProperty("total");
  label->setMargin(0);
  label->setTransparent(true);
  label->setAlign(laCenter);
  label->setColorType(lcContrasting);
  label->setShadowText(false);
  label->setFontBold(true);
  label->setVisible(true);
  setVisible(true);
}

TLWChartLayer::~TLWChartLayer() {
  // The markers refer to the items: they go first, with the group (the base's destructor).
  forgetShapes();
  if (Shapes() != nullptr) Shapes()->Clear();
}

void TLWChartLayer::forgetShapes() {
  for (auto& item : FItems) item->FShape = nullptr;
}

bool TLWChartLayer::ownMarker(TObject* Sender) const {
  auto* marker = dynamic_cast<TLWShapeMarker*>(Sender);
  return marker != nullptr && Shapes() != nullptr && marker->Group() == Shapes();
}

void TLWChartLayer::doOnShapeClick(TObject* Sender) {
  if (OnClick && ownMarker(Sender)) OnClick(this, static_cast<TLWShape*>(dynamic_cast<TLWShapeMarker*>(Sender)));
}

void TLWChartLayer::doOnShapeRightClick(TObject* Sender) {
  if (OnRightClick && ownMarker(Sender))
    OnRightClick(this, static_cast<TLWShape*>(dynamic_cast<TLWShapeMarker*>(Sender)));
}

int32_t TLWChartLayer::AddField(const std::string& Legend, TAlphaColor Color) {
  Fields.push_back({Legend, Color});
  return static_cast<int32_t>(Fields.size());
}

TLWChartItem* TLWChartLayer::Add(double Lat, double Lng, const std::string& Properties) {
  auto item = std::make_unique<TLWChartItem>(this, Lat, Lng);
  item->Data.assign(Fields.size(), 0.0);
  if (!Properties.empty()) item->Properties().setProperties(layeritems::PropertiesText(Properties));
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

void TLWChartLayer::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // The chart stays until the next Update, but no longer names the item.
  if (TLWShapeMarker* marker = FItems[static_cast<size_t>(index)]->FShape) marker->setItem(nullptr);
  FItems.erase(FItems.begin() + index);
}

void TLWChartLayer::Clear() {
  forgetShapes();
  FItems.clear();
  TLWNativeLayer::Clear();
}

TLWChartItem* TLWChartLayer::getList(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

TAlphaColor TLWChartLayer::HintColor() const { return Shapes() != nullptr ? Shapes()->HintColor() : 0xFFFFFFFF; }

void TLWChartLayer::setHintColor(TAlphaColor Value) {
  if (Shapes() != nullptr) Shapes()->setHintColor(Value);
}

TLabelShape* TLWChartLayer::labels() const { return Shapes() != nullptr ? Shapes()->Markers()->Labels() : nullptr; }

void TLWChartLayer::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  for (auto& item : FItems)
    if (item->FShape != nullptr) item->FShape->setOpacity(FOpacity);
}

void TLWChartLayer::setVisible(bool Value) {
  // Hiding empties the group: the items forget their markers first.
  if (!Value) forgetShapes();
  TLWNativeLayer::setVisible(Value);
  if (Value) Update();
}

void TLWChartLayer::fitBounds() {
  if (Map() == nullptr || FItems.empty()) return;
  double north = FItems[0]->Lat, south = north, east = FItems[0]->Lng, west = east;
  for (const auto& item : FItems) {
    north = std::max(north, item->Lat);
    south = std::min(south, item->Lat);
    east = std::max(east, item->Lng);
    west = std::min(west, item->Lng);
  }
  Map()->fitBounds(north, east, south, west);
}

void TLWChartLayer::Update() {
  TLWShapes* group = Shapes();
  if (group == nullptr) return;
  const int32_t sMax = std::max(MaxChartSize, MinChartSize);
  const int32_t sMin = std::min(MaxChartSize, MinChartSize);
  const size_t fields = Fields.size();
  group->BeginUpdate();
  try {
    forgetShapes();
    group->Markers()->Clear();
    double tMax = 0;
    for (auto& item : FItems) {
      item->Data.resize(fields, 0.0);
      double total = 0;
      for (double v : item->Data) total += v;
      item->Total = total;
      item->setProperty("total", DoubleToStr(total));
      if (total > tMax) tMax = total;
    }
    // Nothing to chart: every total is 0 (or below, or not a number).
    if (tMax > 0) {
      for (auto& item : FItems) {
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
          if (OnValidHint) OnValidHint(item.get(), static_cast<int32_t>(j), percent, value, text);
          TLWGraphData data;
          data.Value = value;
          data.Color = Fields[j].Color;
          data.BorderColor = GetShadowColorBy(Fields[j].Color, 8);
          data.Legend = "<tab=6><font bkcolor=" + Hex6(Fields[j].Color) + ">  </font>  " + text;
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
        if (OnValidHint) OnValidHint(item.get(), -1, 0, 0, hint);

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
        TLWShapeMarker* marker = group->Markers()->AddMarker(item->Lat, item->Lng);
        marker->setRotation(true);
        marker->setColor(Color);
        marker->setHint(hint);
        marker->setOwnsGraphic(true);
        if (picture) marker->setGraphic(picture.release());
        if (yAnchor >= 0) marker->setYAnchor(yAnchor);
        marker->setItem(item.get());
        marker->setOpacity(FOpacity);
        marker->setProperties(item->Properties().properties());
        item->FShape = marker;
      }
    }
  } catch (...) {
    group->EndUpdate(false);
    throw;
  }
  group->EndUpdate(false);
  if (group->UpdateCount() == 0) group->ForceUpdate();
}

// ---- Named list --------------------------------------------------------------------------------

TLWChartLayers::~TLWChartLayers() { Clear(); }

int32_t TLWChartLayers::indexOf(const std::string& Name) const {
  for (size_t i = 0; i < FLayers.size(); ++i)
    if (SameText(FLayers[i]->Name(), Name)) return static_cast<int32_t>(i);
  return -1;
}

void TLWChartLayers::changed() {
  if (!FMuted && OnChange) OnChange(this);
}

TLWChartLayer* TLWChartLayers::Add(const std::string& Name) {
  const std::string name = Name.empty() ? kDefaultName : Name;
  TLWChartLayer* layer = getLayer(name);
  if (layer == nullptr) {
    FLayers.push_back(std::make_unique<TLWChartLayer>(FMap, name));
    layer = FLayers.back().get();
    changed();
  }
  layer->MaxChartSize = MaxChartSize;
  layer->MinChartSize = MinChartSize;
  layer->BarThickness = BarThickness;
  layer->OnClick = OnClick;
  layer->OnRightClick = OnRightClick;
  return layer;
}

void TLWChartLayers::Delete(const std::string& Name) { Delete(indexOf(Name)); }

void TLWChartLayers::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FLayers.erase(FLayers.begin() + index);
  changed();
}

void TLWChartLayers::Clear() {
  FMuted = true;
  while (!FLayers.empty()) FLayers.pop_back();
  FMuted = false;
}

TLWChartLayer* TLWChartLayers::getLayer(const std::string& Name) const {
  const int32_t i = indexOf(Name);
  return i >= 0 ? FLayers[static_cast<size_t>(i)].get() : nullptr;
}

TLWChartLayer* TLWChartLayers::getList(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FLayers[static_cast<size_t>(index)].get();
}

int32_t TLWChartLayers::getLayers(std::vector<std::string>& aList) const {
  aList.clear();
  for (const auto& layer : FLayers) aList.push_back(layer->Name());
  return static_cast<int32_t>(aList.size());
}

}  // namespace orvane
