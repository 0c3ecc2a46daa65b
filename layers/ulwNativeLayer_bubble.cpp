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
    : TLWLayerItem(ALat, ALng), Size(ASize), FLayer(ALayer) {}

TLWBubbleItem::~TLWBubbleItem() = default;

// ---- Layer -------------------------------------------------------------------------------------

TLWBubbleLayer::TLWBubbleLayer(TOrvaneControl* Map, const std::string& ValueName)
    : TLWItemsLayer(Map, ValueName, kDefaultName, 0xFFF5F5DC),
      Color(_SHAPE_COLOR_DEFAULT.load()),
      FColorPalette(std::make_unique<THeatPalette>()) {
  if (Map == nullptr || Shapes() == nullptr) return;
  showPropertyLabels(*Shapes()->Pois()->Labels(), "size");
  setVisible(true);
}

TLWBubbleLayer::~TLWBubbleLayer() = default;

bool TLWBubbleLayer::drawsKind(TObject* Sender) const { return dynamic_cast<TLWShapePOI*>(Sender) != nullptr; }

TLWBubbleItem* TLWBubbleLayer::addItem(double Lat, double Lng, double Size, const std::string& Properties) {
  auto* item = static_cast<TLWBubbleItem*>(adopt(std::make_unique<TLWBubbleItem>(this, Lat, Lng, Size), Properties));
  item->setProperty("size", DoubleToStr(Size));
  return item;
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

std::string TLWBubbleLayer::Hint() const { return Shapes() != nullptr ? Shapes()->FHint : std::string(); }

void TLWBubbleLayer::setHint(const std::string& Value) {
  if (Shapes() != nullptr) Shapes()->FHint = Value;
}

TLabelShape* TLWBubbleLayer::labels() const { return Shapes() != nullptr ? Shapes()->Pois()->Labels() : nullptr; }

void TLWBubbleLayer::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  for (int32_t i = 0; i < Count(); ++i)
    if (TLWShapePOI* poi = getList(i)->shape()) poi->setFillOpacity(FOpacity);
}

void TLWBubbleLayer::drawItems(TLWShapes& Group) {
  const int32_t sMax = std::max(MaxItemSize, MinItemSize);
  const int32_t sMin = std::min(MaxItemSize, MinItemSize);
  double m = 0;
  for (int32_t i = 0; i < Count(); ++i) m = std::max(m, getList(i)->Size);
  Group.Pois()->Clear();
  // Nothing to draw when no size is above 0 (or every one is not a number).
  if (!(m > 0)) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TLWBubbleItem* item = getList(i);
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
    TLWShapePOI* poi = Group.Pois()->AddPoi(item->Lat, item->Lng);
    poi->setShape(shape);
    poi->setUnit(puPixel);
    poi->setColor(colour);
    poi->setHoverColor(GetShadowColorBy(colour, 32));
    poi->setFillOpacity(FOpacity);
    poi->setWidthHeight(width, width);
    poi->setProperties(item->Properties().properties());
    poi->setZIndex(MaxItemSize - width);
    if (!HintProperty.empty()) poi->setHint(item->getValue(HintProperty));
    poi->setItem(item);
    drawn(*item, poi);
    if (OnEditBubble) OnEditBubble(poi);
  }
}

// ---- Named list --------------------------------------------------------------------------------

TLWBubbleLayers::TLWBubbleLayers(TOrvaneControl* Map)
    : TLWNamedLayers(Map, kDefaultName), Color(_SHAPE_COLOR_DEFAULT.load()) {}

TLWBubbleLayer* TLWBubbleLayers::Add(const std::string& Name) {
  TLWBubbleLayer* layer = obtain(Name);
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

}  // namespace orvane
