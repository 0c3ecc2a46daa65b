// Bubble layers and their named list.
#include "layers/ulwNativeLayer_bubble.h"

#include <algorithm>
#include <cmath>

#include "control/ulwOrvaneControl_registered.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_items.h"
#include "platform/lwEncoding.h"
#include "rendering/ulwHeatmap.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane {

namespace {
constexpr const char* kDefaultName = "BUBBLE-LAYER";
}  // namespace

// ---- Items -------------------------------------------------------------------------------------

TLWBubbleItem::TLWBubbleItem(TLWBubbleLayer* ALayer, double ALat, double ALng, double ASize)
    : Lat(ALat), Lng(ALng), Size(ASize), FLayer(ALayer), FProperties(std::make_unique<TPropertyValue>()) {}

TLWBubbleItem::~TLWBubbleItem() = default;

std::string TLWBubbleItem::getValue(const std::string& Key) const { return FProperties->getProperty(Key); }

void TLWBubbleItem::setProperty(const std::string& Key, const std::string& Value) {
  FProperties->setProperty(Key, Value);
}

std::string TLWBubbleItem::PropertyFormat(const std::string& Mask) const { return FProperties->Format(Mask); }

// ---- Layer -------------------------------------------------------------------------------------

TLWBubbleLayer::TLWBubbleLayer(TOrvaneControl* Map, const std::string& ValueName)
    : TLWNativeLayer(Map, ValueName.empty() ? kDefaultName : ValueName),
      Color(_SHAPE_COLOR_DEFAULT.load()),
      FName(ValueName.empty() ? kDefaultName : ValueName),
      FColorPalette(std::make_unique<THeatPalette>()) {
  if (Map == nullptr || Shapes() == nullptr) return;
  Map->setFocusedShapeWhenHovering(false);
  TLWShapes* group = Shapes();
  group->FSerialize = false;
  TLabelShape* label = group->Pois()->Labels();
  label->setLabelType(ltProperty);
  label->setLabelProperty("size");
  label->setTransparent(true);
  label->setAlign(laCenter);
  label->setColorType(lcContrasting);
  label->setShadowText(false);
  label->setFontBold(true);
  label->setVisible(true);
  setVisible(true);
}

TLWBubbleLayer::~TLWBubbleLayer() {
  forgetShapes();
  if (Shapes() != nullptr) Shapes()->Clear();
}

void TLWBubbleLayer::forgetShapes() {
  for (auto& item : FItems) item->FShape = nullptr;
}

bool TLWBubbleLayer::ownPoint(TObject* Sender) const {
  auto* poi = dynamic_cast<TLWShapePOI*>(Sender);
  return poi != nullptr && Shapes() != nullptr && poi->Group() == Shapes();
}

void TLWBubbleLayer::doOnShapeClick(TObject* Sender) {
  if (OnClick && ownPoint(Sender)) OnClick(this, dynamic_cast<TLWShapePOI*>(Sender));
}

void TLWBubbleLayer::doOnShapeRightClick(TObject* Sender) {
  if (OnRightClick && ownPoint(Sender)) OnRightClick(this, dynamic_cast<TLWShapePOI*>(Sender));
}

TLWBubbleItem* TLWBubbleLayer::addItem(double Lat, double Lng, double Size, const std::string& Properties) {
  auto item = std::make_unique<TLWBubbleItem>(this, Lat, Lng, Size);
  if (!Properties.empty()) item->Properties().setProperties(layeritems::PropertiesText(Properties));
  item->setProperty("size", DoubleToStr(Size));
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

TLWBubbleItem* TLWBubbleLayer::Add(double Lat, double Lng, double Size, const std::string& Properties) {
  return addItem(Lat, Lng, Size, Properties);
}

TLWBubbleItem* TLWBubbleLayer::Add(const std::string& location, double Size, const std::string& Properties) {
  auto* map = dynamic_cast<TLWOrvane*>(Map());
  double lat = 0, lng = 0;
  if (map == nullptr || !map->GetLatLngFromAddress(location, lat, lng)) return nullptr;
  TLWBubbleItem* item = addItem(lat, lng, Size, Properties);
  item->setProperty("location", location);
  return item;
}

void TLWBubbleLayer::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  if (TLWShapePOI* poi = FItems[static_cast<size_t>(index)]->FShape) poi->setItem(nullptr);
  FItems.erase(FItems.begin() + index);
}

void TLWBubbleLayer::Clear() {
  forgetShapes();
  FItems.clear();
  TLWNativeLayer::Clear();
}

TLWBubbleItem* TLWBubbleLayer::getList(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

std::string TLWBubbleLayer::Hint() const { return Shapes() != nullptr ? Shapes()->FHint : std::string(); }

void TLWBubbleLayer::setHint(const std::string& Value) {
  if (Shapes() != nullptr) Shapes()->FHint = Value;
}

TAlphaColor TLWBubbleLayer::HintColor() const { return Shapes() != nullptr ? Shapes()->HintColor() : 0xFFF5F5DC; }

void TLWBubbleLayer::setHintColor(TAlphaColor Value) {
  if (Shapes() != nullptr) Shapes()->setHintColor(Value);
}

TLabelShape* TLWBubbleLayer::labels() const { return Shapes() != nullptr ? Shapes()->Pois()->Labels() : nullptr; }

void TLWBubbleLayer::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  for (auto& item : FItems)
    if (item->FShape != nullptr) item->FShape->setFillOpacity(FOpacity);
}

void TLWBubbleLayer::setVisible(bool Value) {
  if (!Value) forgetShapes();
  TLWNativeLayer::setVisible(Value);
  if (Value) Update();
}

void TLWBubbleLayer::fitBounds() {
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

void TLWBubbleLayer::Update() {
  TLWShapes* group = Shapes();
  if (group == nullptr) return;
  const int32_t sMax = std::max(MaxItemSize, MinItemSize);
  const int32_t sMin = std::min(MaxItemSize, MinItemSize);
  double m = 0;
  for (const auto& item : FItems)
    if (item->Size > m) m = item->Size;
  group->BeginUpdate();
  try {
    forgetShapes();
    group->Pois()->Clear();
    // Nothing to draw when no size is above 0 (or every one is not a number).
    if (m > 0) {
      for (auto& item : FItems) {
        const double size = item->Size;
        if (!(size > 0)) continue;
        const double ratio = size / m;
        TAlphaColor colour = Color;
        if (UseColorPalette) {
          uint8_t r = 0, g = 0, b = 0;
          FColorPalette->getColor(r, g, b, ratio);
          colour = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
        const int32_t width = std::max(sMin, SafeRound32(ratio * sMax));
        TLWShapePOI* poi = group->Pois()->AddPoi(item->Lat, item->Lng);
        poi->setShape(shape);
        poi->setUnit(puPixel);
        poi->setColor(colour);
        poi->setHoverColor(GetShadowColorBy(colour, 32));
        poi->setFillOpacity(FOpacity);
        poi->setWidthHeight(width, width);
        poi->setProperties(item->Properties().properties());
        poi->setZIndex(MaxItemSize - width);
        if (!HintProperty.empty()) poi->setHint(item->getValue(HintProperty));
        poi->setItem(item.get());
        item->FShape = poi;
        if (OnEditBubble) OnEditBubble(poi);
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

TLWBubbleLayers::TLWBubbleLayers(TOrvaneControl* Map) : Color(_SHAPE_COLOR_DEFAULT.load()), FMap(Map) {}

TLWBubbleLayers::~TLWBubbleLayers() { Clear(); }

int32_t TLWBubbleLayers::indexOf(const std::string& Name) const {
  for (size_t i = 0; i < FLayers.size(); ++i)
    if (SameText(FLayers[i]->Name(), Name)) return static_cast<int32_t>(i);
  return -1;
}

void TLWBubbleLayers::changed() {
  if (!FMuted && OnChange) OnChange(this);
}

TLWBubbleLayer* TLWBubbleLayers::Add(const std::string& Name) {
  const std::string name = Name.empty() ? kDefaultName : Name;
  TLWBubbleLayer* layer = getLayer(name);
  if (layer == nullptr) {
    FLayers.push_back(std::make_unique<TLWBubbleLayer>(FMap, name));
    layer = FLayers.back().get();
    changed();
  }
  layer->Color = Color;
  layer->UseColorPalette = UseColorPalette;
  layer->MaxItemSize = MaxItemSize;
  layer->MinItemSize = MinItemSize;
  layer->setOpacity(Opacity);
  layer->shape = shape;
  layer->OnEditBubble = OnEditBubble;
  layer->OnClick = OnClick;
  layer->OnRightClick = OnRightClick;
  return layer;
}

void TLWBubbleLayers::Delete(const std::string& Name) { Delete(indexOf(Name)); }

void TLWBubbleLayers::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FLayers.erase(FLayers.begin() + index);
  changed();
}

void TLWBubbleLayers::Clear() {
  FMuted = true;
  while (!FLayers.empty()) FLayers.pop_back();
  FMuted = false;
}

TLWBubbleLayer* TLWBubbleLayers::getLayer(const std::string& Name) const {
  const int32_t i = indexOf(Name);
  return i >= 0 ? FLayers[static_cast<size_t>(i)].get() : nullptr;
}

TLWBubbleLayer* TLWBubbleLayers::getList(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FLayers[static_cast<size_t>(index)].get();
}

int32_t TLWBubbleLayers::getLayers(std::vector<std::string>& aList) const {
  aList.clear();
  for (const auto& layer : FLayers) aList.push_back(layer->Name());
  return static_cast<int32_t>(aList.size());
}

}  // namespace orvane
