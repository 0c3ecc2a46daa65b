// The heat-map view of a marker or point-of-interest list.
#include "shapes/ulwNativeShape_heatmap.h"

#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {
// What the view answers while it has no layer (as a new layer would).
constexpr uint8_t kDefaultMinZoom = 2;
constexpr uint8_t kDefaultMaxZoom = 23;
constexpr int32_t kDefaultRadius = 25;

// One palette is shared by all views without a layer, so a change made through it shows in each of
// them.
THeatPalette& defaultPalette() {
  static THeatPalette palette;
  return palette;
}
}  // namespace

// The function-local static is built on the first call, so a maker can be installed during
// start-up whatever the order of static initialisation.
THeatmapLayerMaker& HeatmapLayerMaker() {
  static THeatmapLayerMaker maker;
  return maker;
}

TLWShapeListHeatMap::TLWShapeListHeatMap(TLWShapeList* AShapeList) : FShapeList(AShapeList) {}

TLWShapeListHeatMap::~TLWShapeListHeatMap() {
  if (FHeatMapLayer) {
    // Unhooked first, since both callbacks hold this view and must not run while the layer is
    // being destroyed.
    FHeatMapLayer->OnUpdate = nullptr;
    FHeatMapLayer->OnChangeZoom = nullptr;
  }
  FHeatMapLayer.reset();
}

TOrvaneControl* TLWShapeListHeatMap::map() const {
  // Null while the list or its group is missing, which leaves the view without a layer.
  if (FShapeList == nullptr || FShapeList->Parent() == nullptr) return nullptr;
  return FShapeList->Parent()->Parent();
}

void TLWShapeListHeatMap::CheckInitialize() {
  if (FHeatMapLayer || FInitialized) return;
  TOrvaneControl* m = map();
  if (m == nullptr || !HeatmapLayerMaker()) return;
  // Set before the maker runs, so it is tried once even if it returns nothing; a missing map or
  // maker returned above without setting it, so a later call tries again.
  FInitialized = true;
  FHeatMapLayer = HeatmapLayerMaker()(m);
  if (!FHeatMapLayer) return;
  FHeatMapLayer->OnChangeZoom = [this](TObject* s) { doOnChangeZoom(s); };
  FHeatMapLayer->OnUpdate = [this](TObject* s) { doOnUpdate(s); };
}

uint8_t TLWShapeListHeatMap::getMinZoom() {
  CheckInitialize();
  return FHeatMapLayer ? FHeatMapLayer->getMinZoom() : kDefaultMinZoom;
}

void TLWShapeListHeatMap::setMinZoom(uint8_t Value) {
  CheckInitialize();
  if (FHeatMapLayer) FHeatMapLayer->setMinZoom(Value);
}

uint8_t TLWShapeListHeatMap::getMaxZoom() {
  CheckInitialize();
  return FHeatMapLayer ? FHeatMapLayer->getMaxZoom() : kDefaultMaxZoom;
}

void TLWShapeListHeatMap::setMaxZoom(uint8_t Value) {
  CheckInitialize();
  if (!FHeatMapLayer) return;
  FHeatMapLayer->setMaxZoom(Value);
  // The list shows when Value is below the map's zoom, the heat map otherwise.
  doOnChangeZoom(this);
}

int32_t TLWShapeListHeatMap::getRadius() {
  CheckInitialize();
  return FHeatMapLayer ? FHeatMapLayer->getRadius() : kDefaultRadius;
}

void TLWShapeListHeatMap::setRadius(int32_t Value) {
  CheckInitialize();
  if (FHeatMapLayer) FHeatMapLayer->setRadius(Value);
}

void TLWShapeListHeatMap::setSize(int32_t Value) {
  CheckInitialize();
  if (FHeatMapLayer) FHeatMapLayer->setSize(Value);
}

THeatPalette& TLWShapeListHeatMap::getPalette() {
  CheckInitialize();
  return FHeatMapLayer ? FHeatMapLayer->getPalette() : defaultPalette();
}

void TLWShapeListHeatMap::setVisible(bool Value) {
  CheckInitialize();
  if (Value == FVisible) {
    // CheckInitialize may have made the layer just now, or a caller changed it directly, so it is
    // told even when the flag stays.
    if (FHeatMapLayer) FHeatMapLayer->setVisible(Value);
    return;
  }
  // Showing remembers the list's own setting, hiding gives it back.
  if (Value)
    FShow = FShapeList->Show();
  else
    FShapeList->setShow(FShow);
  // Set before doOnChangeZoom, which switches nothing while FVisible is false.
  FVisible = Value;
  if (FHeatMapLayer) FHeatMapLayer->setVisible(Value);
  if (Value) doOnChangeZoom(this);
}

void TLWShapeListHeatMap::Update(const std::string& KeyWeight) {
  CheckInitialize();
  if (!FHeatMapLayer) return;
  FHeatMapLayer->Clear();
  const int32_t count = FShapeList->Count();
  // The layer is already cleared, so an emptied list leaves no old points behind.
  if (count == 0) return;
  FHeatMapLayer->setSize(count);
  {
    const auto locked = LockScope(*FShapeList);
    // Count is read again under the lock, because the list may have changed since the size was
    // taken.
    for (int32_t i = 0; i < FShapeList->Count(); ++i) {
      const TLWShape* shape = FShapeList->ShapeLocked(i);
      const int32_t weight = SecureStrToInt(shape->getProperty(KeyWeight), 1);
      FHeatMapLayer->Add(shape->Latitude(), shape->Longitude(), weight);
    }
  }
  doOnChangeZoom(this);
}

void TLWShapeListHeatMap::doOnChangeZoom(TObject*) {
  if (!FHeatMapLayer) return;
  const uint8_t zoom = FHeatMapLayer->MapZoom();
  const uint8_t maxZoom = FHeatMapLayer->getMaxZoom();
  // Only while the heat map is on: a view that is off leaves the list as its owner set it.
  if (!FVisible) return;
  // Exactly one of the two is told to show: with a MaxZoom of 10, zoom 10 shows the heat map and
  // zoom 11 the list.
  FShapeList->setShow(maxZoom < zoom);
  FHeatMapLayer->setShow(zoom <= maxZoom);
}

void TLWShapeListHeatMap::doOnUpdate(TObject* Sender) {
  doOnChangeZoom(Sender);
  if (OnUpdate) OnUpdate(this);
}

TLWShapeListHeatMap& TLWShapePOIList::HeatMap() {
  // Made on first use and kept, so later calls return the same view; it holds a bare pointer to
  // this list.
  if (!FShapeListHeatMap) FShapeListHeatMap = std::make_shared<TLWShapeListHeatMap>(this);
  return *FShapeListHeatMap;
}

TLWShapeListHeatMap& TLWShapeMarkerList::HeatMap() {
  if (!FShapeListHeatMap) FShapeListHeatMap = std::make_shared<TLWShapeListHeatMap>(this);
  return *FShapeListHeatMap;
}

}  // namespace orvane
