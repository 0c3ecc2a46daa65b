// What chart and bubble layers share: located items with a property bag, a layer that keeps
// them and draws one shape per item in its group, the map's named list of such layers, and
// the property text their Add methods take.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "layers/ulwNativeLayer.h"
#include "platform/lwEncoding.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TPropertyValue;  // groups/ulwPropertyValue.h
class TLabelShape;     // shapes/ulwNativeShape_label.h
class TLWItemsLayer;

namespace layeritems {

// The property-bag text of "key=value" pairs separated by ",": CR and LF escaped ("#13#",
// "#10#"), then each "," a line break (CR LF) and each "=" a ":".
inline std::string PropertiesText(std::string_view Pairs) {
  std::string out;
  out.reserve(Pairs.size() + 8);
  for (const char c : Pairs) {
    switch (c) {
      case '\r': out += "#13#"; break;
      case '\n': out += "#10#"; break;
      case ',': out += "\r\n"; break;
      case '=': out += ':'; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace layeritems

// A located item of a layer: its position, a property bag and the shape the layer last drew
// for it.
class TLWLayerItem : public TObject {
public:
  ~TLWLayerItem() override;
  TLWLayerItem(const TLWLayerItem&) = delete;
  TLWLayerItem& operator=(const TLWLayerItem&) = delete;

  double Lat = 0;
  double Lng = 0;
  TPropertyValue& Properties() const noexcept { return *FProperties; }

  std::string getValue(const std::string& Key) const;
  void setProperty(const std::string& Key, const std::string& Value);
  // The mask with each [key] replaced by the item's property.
  std::string PropertyFormat(const std::string& Mask) const;

protected:
  TLWLayerItem(double ALat, double ALng);
  // The shape since the layer's last Update (nil without one).
  TLWShape* drawnShape() const noexcept { return FShape; }

private:
  friend class TLWItemsLayer;
  std::unique_ptr<TPropertyValue> FProperties;
  TLWShape* FShape = nullptr;
};

// A layer of located items, one shape per item in the layer's group (named after the layer).
// The layer is visible when made (by the descendant). Update rebuilds every shape; Delete and
// Add change the items, whose shapes follow at the next Update. Hiding the layer empties its
// group; showing it again rebuilds the shapes.
class TLWItemsLayer : public TLWNativeLayer {
public:
  ~TLWItemsLayer() override;

  // Frees the item (nothing outside 0..Count-1); its shape goes at the next Update.
  void Delete(int32_t index);
  // Frees every item and empties the group.
  void Clear() override;
  // Rebuilds every shape, inside one update of the group.
  void Update();
  // The map fits the items' box (nothing without items).
  void fitBounds();
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }

  // Showing rebuilds the shapes; hiding empties the group.
  void setVisible(bool Value) override;
  // Only the layer's own shapes (of the kind it draws) raise OnClick and OnRightClick (sender:
  // the layer).
  void doOnShapeClick(TObject* Sender) override;
  void doOnShapeRightClick(TObject* Sender) override;

  const std::string& Name() const noexcept { return FName; }
  // The group's hint colour.
  TAlphaColor HintColor() const;
  void setHintColor(TAlphaColor Value);

  TOnShapeMouseEvent OnClick;
  TOnShapeMouseEvent OnRightClick;

protected:
  // Name empty: DefaultName. HintColor answers NoMapHintColor without a map. With a map, the
  // map stops focusing shapes on hover and the group is not saved with the map.
  TLWItemsLayer(TOrvaneControl* Map, const std::string& Name, const char* DefaultName, TAlphaColor NoMapHintColor);
  // Whether the shape is of the kind the layer draws.
  virtual bool drawsKind(TObject* Sender) const = 0;
  // Replaces the shapes of the group's list the layer draws in by one per item that has one
  // (the items have forgotten their old shapes).
  virtual void drawItems(TLWShapes& Group) = 0;
  // Appends the item; Properties ("key=value" pairs separated by ",") fills its bag.
  TLWLayerItem* adopt(std::unique_ptr<TLWLayerItem> Item, const std::string& Properties);
  // Nil outside 0..Count-1.
  TLWLayerItem* item(int32_t index) const;
  // The labels show the item's property Property: centred, bold, without background or shadow,
  // in a colour that contrasts with the shape's.
  static void showPropertyLabels(TLabelShape& Labels, const std::string& Property);
  // Records the shape Update drew for the item.
  static void drawn(TLWLayerItem& Item, TLWShape* Shape);
  // The items forget their shapes (the group is emptied next).
  void forgetShapes();

private:
  TLWShape* ownShape(TObject* Sender) const;

  std::string FName;
  TAlphaColor FNoMapHintColor;
  std::vector<std::unique_ptr<TLWLayerItem>> FItems;
};

// The map's layers of one kind by name (letter case ignored).
template <class TLayer>
class TLWNamedLayers : public TObject {
public:
  ~TLWNamedLayers() override { Clear(); }
  TLWNamedLayers(const TLWNamedLayers&) = delete;
  TLWNamedLayers& operator=(const TLWNamedLayers&) = delete;

  // Frees the layer; nothing when absent.
  void Delete(const std::string& Name) { Delete(indexOf(Name)); }
  void Delete(int32_t index) {
    if (index < 0 || index >= Count()) return;
    FLayers.erase(FLayers.begin() + index);
    changed();
  }
  // Frees every layer, OnChange muted meanwhile.
  void Clear() {
    FMuted = true;
    while (!FLayers.empty()) FLayers.pop_back();
    FMuted = false;
  }
  TLayer* getLayer(const std::string& Name) const {
    const int32_t i = indexOf(Name);
    return i >= 0 ? FLayers[static_cast<size_t>(i)].get() : nullptr;
  }
  TLayer* getList(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return FLayers[static_cast<size_t>(index)].get();
  }
  // Fills aList with the names, in order; their number.
  int32_t getLayers(std::vector<std::string>& aList) const {
    aList.clear();
    for (const auto& layer : FLayers) aList.push_back(layer->Name());
    return static_cast<int32_t>(aList.size());
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(FLayers.size()); }

  TNotifyEvent OnChange;

protected:
  TLWNamedLayers(TOrvaneControl* Map, const char* DefaultName) : FMap(Map), FDefaultName(DefaultName) {}

  // The layer of that name, else a new one (named Name, or the default name when empty)
  // appended.
  TLayer* obtain(const std::string& Name) {
    const std::string name = Name.empty() ? FDefaultName : Name;
    TLayer* layer = getLayer(name);
    if (layer == nullptr) {
      FLayers.push_back(std::make_unique<TLayer>(FMap, name));
      layer = FLayers.back().get();
      changed();
    }
    return layer;
  }

private:
  int32_t indexOf(const std::string& Name) const {
    for (size_t i = 0; i < FLayers.size(); ++i)
      if (SameText(FLayers[i]->Name(), Name)) return static_cast<int32_t>(i);
    return -1;
  }
  void changed() {
    if (!FMuted && OnChange) OnChange(this);
  }

  TOrvaneControl* FMap;
  const char* FDefaultName;
  std::vector<std::unique_ptr<TLayer>> FLayers;
  bool FMuted = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
