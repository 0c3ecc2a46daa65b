// Located items and the layers that draw one shape per item.
#include "layers/ulwNativeLayer_items.h"

#include <algorithm>

#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

// ---- Items -------------------------------------------------------------------------------------

TLWLayerItem::TLWLayerItem(double ALat, double ALng)
    : Lat(ALat), Lng(ALng), FProperties(std::make_unique<TPropertyValue>()) {}

TLWLayerItem::~TLWLayerItem() = default;

std::string TLWLayerItem::getValue(const std::string& Key) const { return FProperties->getProperty(Key); }

void TLWLayerItem::setProperty(const std::string& Key, const std::string& Value) {
  FProperties->setProperty(Key, Value);
}

std::string TLWLayerItem::PropertyFormat(const std::string& Mask) const { return FProperties->Format(Mask); }

// ---- Layer -------------------------------------------------------------------------------------

TLWItemsLayer::TLWItemsLayer(TOrvaneControl* Map, const std::string& Name, const char* DefaultName,
                             TAlphaColor NoMapHintColor)
    : TLWNativeLayer(Map, Name.empty() ? DefaultName : Name),
      FName(Name.empty() ? DefaultName : Name),
      FNoMapHintColor(NoMapHintColor) {
  if (Map == nullptr || Shapes() == nullptr) return;
  Map->setFocusedShapeWhenHovering(false);
  Shapes()->FSerialize = false;
}

TLWItemsLayer::~TLWItemsLayer() {
  // The shapes refer to the items: they go first, with the group (the base's destructor).
  forgetShapes();
  if (Shapes() != nullptr) Shapes()->Clear();
}

void TLWItemsLayer::forgetShapes() {
  for (auto& item : FItems) item->FShape = nullptr;
}

void TLWItemsLayer::showPropertyLabels(TLabelShape& Labels, const std::string& Property) {
  Labels.setLabelType(ltProperty);
  Labels.setLabelProperty(Property);
  Labels.setTransparent(true);
  Labels.setAlign(laCenter);
  Labels.setColorType(lcContrasting);
  Labels.setShadowText(false);
  Labels.setFontBold(true);
  Labels.setVisible(true);
}

void TLWItemsLayer::drawn(TLWLayerItem& Item, TLWShape* Shape) { Item.FShape = Shape; }

TLWShape* TLWItemsLayer::ownShape(TObject* Sender) const {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape == nullptr || !drawsKind(Sender) || Shapes() == nullptr || shape->Group() != Shapes()) return nullptr;
  return shape;
}

void TLWItemsLayer::doOnShapeClick(TObject* Sender) {
  if (!OnClick) return;
  if (TLWShape* shape = ownShape(Sender)) OnClick(this, shape);
}

void TLWItemsLayer::doOnShapeRightClick(TObject* Sender) {
  if (!OnRightClick) return;
  if (TLWShape* shape = ownShape(Sender)) OnRightClick(this, shape);
}

TLWLayerItem* TLWItemsLayer::adopt(std::unique_ptr<TLWLayerItem> Item, const std::string& Properties) {
  if (!Properties.empty()) Item->Properties().setProperties(layeritems::PropertiesText(Properties));
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

void TLWItemsLayer::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // The shape stays until the next Update, but no longer names the item.
  if (TLWShape* shape = FItems[static_cast<size_t>(index)]->FShape) shape->setItem(nullptr);
  FItems.erase(FItems.begin() + index);
}

void TLWItemsLayer::Clear() {
  forgetShapes();
  FItems.clear();
  TLWNativeLayer::Clear();
}

TLWLayerItem* TLWItemsLayer::item(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

void TLWItemsLayer::setVisible(bool Value) {
  // Hiding empties the group: the items forget their shapes first.
  if (!Value) forgetShapes();
  TLWNativeLayer::setVisible(Value);
  if (Value) Update();
}

TAlphaColor TLWItemsLayer::HintColor() const {
  return Shapes() != nullptr ? Shapes()->HintColor() : FNoMapHintColor;
}

void TLWItemsLayer::setHintColor(TAlphaColor Value) {
  if (Shapes() != nullptr) Shapes()->setHintColor(Value);
}

void TLWItemsLayer::Update() {
  TLWShapes* group = Shapes();
  if (group == nullptr) return;
  {
    const auto updating = UpdateScope(*group, false);
    forgetShapes();
    drawItems(*group);
  }
  if (group->UpdateCount() == 0) group->ForceUpdate();
}

void TLWItemsLayer::fitBounds() {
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

}  // namespace orvane
