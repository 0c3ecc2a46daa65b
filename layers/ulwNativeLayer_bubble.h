// Bubble layers: a circle (or another point-of-interest symbol) sized by a value on each located
// item, drawn as points of interest of the layer's group (named after the layer, not scaled with
// the zoom), with the item's size as the point's label. TLWBubbleLayers is the map's named list
// of them (TOrvaneControl::BubbleLayers).
//
// Sizes are relative: the largest item gets MaxItemSize pixels across, the others their share
// of it, never below MinItemSize; smaller bubbles are drawn above larger ones. An item whose size
// is not above 0 gets no bubble; a layer whose sizes are all such draws nothing.
//
// The layer is visible when made. Update rebuilds every bubble; Delete and Add change the
// items, whose bubbles follow at the next Update. Hiding the layer empties its group; showing it
// again rebuilds the bubbles.
//
// Main thread only (Add with a location asks the map's geocoding front, blocking).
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
#include "shapes/ulwNativeShape_poi.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class THeatPalette;    // rendering/ulwHeatmap.h
class TLabelShape;     // shapes/ulwNativeShape_label.h
class TLWBubbleLayer;

// Raised for each bubble Update makes, last (the point may still be changed).
using TLWOnEditBubble = std::function<void(TLWShapePOI* BubbleShape)>;

// A located item of a bubble layer: its size and a property bag.
class TLWBubbleItem : public TLWLayerItem {
public:
  TLWBubbleItem(TLWBubbleLayer* ALayer, double ALat, double ALng, double ASize);
  ~TLWBubbleItem() override;

  double Size = 0;
  TLWBubbleLayer* Layer() const noexcept { return FLayer; }
  // The bubble since the last Update (nil without one).
  TLWShapePOI* shape() const noexcept { return static_cast<TLWShapePOI*>(drawnShape()); }

private:
  TLWBubbleLayer* FLayer;
};

// Update, Delete, Clear, fitBounds, Count, Name, setVisible, HintColor, setHintColor, OnClick and
// OnRightClick: TLWItemsLayer (the hint colour 0xFFF5F5DC without a map).
class TLWBubbleLayer : public TLWItemsLayer {
public:
  // The map stops focusing shapes on hover; the group's point labels show the property "size"
  // (centred, bold, in a colour that contrasts with the bubble's); the layer is shown.
  explicit TLWBubbleLayer(TOrvaneControl* Map, const std::string& ValueName = "BUBBLE-LAYER");
  ~TLWBubbleLayer() override;

  // A new item; Properties ("key=value" pairs separated by ",") fills its bag, and its property
  // "size" is Size as text.
  TLWBubbleItem* Add(double Lat, double Lng, double Size, const std::string& Properties = "");
  // The same at the position the map's geocoding front finds for location (its property
  // "location" is the location); nil when none is found or the map cannot geocode.
  TLWBubbleItem* Add(const std::string& location, double Size, const std::string& Properties = "");
  // Nil outside 0..Count-1.
  TLWBubbleItem* getList(int32_t index) const { return static_cast<TLWBubbleItem*>(item(index)); }

  // The bubbles' fill opacity (0..100, 70 by default).
  uint8_t getOpacity() override { return FOpacity; }
  void setOpacity(uint8_t Value) override;

  // ---- Settings (taking effect at the next Update)
  TAlphaColor Color;
  // The colours of UseColorPalette, by size over the largest size.
  THeatPalette& ColorPalette() const noexcept { return *FColorPalette; }
  bool UseColorPalette = false;
  int32_t MaxItemSize = 100;
  int32_t MinItemSize = 20;
  TPOIShape shape = poiEllipse;
  // Each bubble's hint: the value of this property of its item (none when empty).
  std::string HintProperty;
  // The group's hint.
  std::string Hint() const;
  void setHint(const std::string& Value);
  TLabelShape* labels() const;

  TLWOnEditBubble OnEditBubble;

private:
  // Only the layer's own points raise OnClick and OnRightClick.
  bool drawsKind(TObject* Sender) const override;
  // The bubbles, as points of interest.
  void drawItems(TLWShapes& Group) override;
  TLWBubbleItem* addItem(double Lat, double Lng, double Size, const std::string& Properties);

  std::unique_ptr<THeatPalette> FColorPalette;
  uint8_t FOpacity = 70;
};

// The map's bubble layers by name. Each layer it adds takes its defaults and events. Delete,
// Clear, getLayer, getList, getLayers, Count and OnChange: TLWNamedLayers.
class TLWBubbleLayers : public TLWNamedLayers<TLWBubbleLayer> {
public:
  explicit TLWBubbleLayers(TOrvaneControl* Map);

  // The layer of that name (letter case ignored), else a new one (named Name, or
  // "BUBBLE-LAYER" when empty) appended; either way it takes the defaults below.
  TLWBubbleLayer* Add(const std::string& Name);

  // Defaults handed to each layer Add gives.
  TAlphaColor Color;
  bool UseColorPalette = false;
  int32_t MaxItemSize = 100;
  int32_t MinItemSize = 20;
  uint8_t Opacity = 70;
  TPOIShape shape = poiEllipse;
  TLWOnEditBubble OnEditBubble;
  TOnShapeMouseEvent OnClick;
  TOnShapeMouseEvent OnRightClick;
};

}  // namespace orvane
ORVANE_PUBLIC_END
