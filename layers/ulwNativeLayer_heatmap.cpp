// The heat-map layer: its points, its update cycle and how it follows the map.
#include "layers/ulwNativeLayer_heatmap.h"

#include <algorithm>
#include <cmath>

#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwHeatmap.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane {

namespace {

constexpr const char* kHeatGroup = "_HEATMAP_";
constexpr size_t kRoomStep = 300;          // the point array grows by this many numbers
constexpr int64_t kAutomaticUpdateMs = 100;  // least gap between two timed updates
constexpr uint8_t kLeastMinZoom = 2;

// The lists give their heat-map views a layer of this module.
const bool kHeatmapLayerInstalled = [] {
  HeatmapLayerMaker() = [](TOrvaneControl* Map) -> std::unique_ptr<TLWHeatmapLayerFront> {
    return std::make_unique<TLWHeatmapLayer>(Map);
  };
  return true;
}();

// The position of Marker in List, -1 when it is not there (it may have been freed: only the
// address is compared).
int32_t indexIn(TLWShapeMarkerList& List, const TLWShapeMarker* Marker) {
  const auto locked = LockScope(List);
  for (int32_t i = 0; i < List.Count(); ++i)
    if (List.ShapeLocked(i) == Marker) return i;
  return -1;
}

}  // namespace

// ---- Life --------------------------------------------------------------------------------------

TLWHeatmapLayer::TLWHeatmapLayer(TOrvaneControl* _FMap) : FMap(_FMap) {
  (void)kHeatmapLayerInstalled;
  FPoints.reserve(kRoomStep);
  FHeatMap = std::make_unique<TlwHeatMap>(10, 10, [this](TObject*) { changed(); });
  FHeatMap->OnUpdate = [this](TObject* s) { doCalcDone(s); };
  if (FMap == nullptr) return;
  FMaxZoom = FMap->MaxZoom();
  FObserver = std::make_unique<TOrvaneObserver>();
  FObserver->OnMapEndMove = [this](TObject* s) { doChangeBounds(s); };
  FObserver->OnMapChangeBounds = [this](TObject* s) { doChangeBounds(s); };
  FObserver->OnMapAnimation = [this](TObject* s) { doAnimation(s); };
  FObserver->OnMapzoom = [this](TObject* s) { doChangeZoom(s); };
  FObserver->OnMapFree = [this](TObject* s) { mapGone(s); };
  // Attached from creation to destruction: the layer hears of the map's end while hidden too.
  FMapWatch = std::make_unique<TOrvaneObserver>();
  FMapWatch->OnMapFree = [this](TObject* s) { mapGone(s); };
  FMap->Attach(FMapWatch.get());
  marker();
}

TLWHeatmapLayer::~TLWHeatmapLayer() {
  FChanged = false;
  FVisible = false;
  // The raster's end is never handed to a layer that is going.
  FHeatMap->OnUpdate = nullptr;
  if (FMap != nullptr) {
    attach(false);
    FMap->Detach(FMapWatch.get());
    if (FMap->ShapesGroup()->isExistsShapes(kHeatGroup)) {
      TLWShapeMarkerList& list = *FMap->getShapesGroup(kHeatGroup)->Markers();
      if (const int32_t at = indexIn(list, FHeatMarker); at >= 0) list.Delete(at);
    }
    FMap->doRepaint(0);
  }
  FHeatMarker = nullptr;
  // Cancels and joins a running calculation before the raster is freed.
  FHeatMap.reset();
}

void TLWHeatmapLayer::mapGone(TObject*) {
  // The map still exists while it tells its observers: leave them now, so that nothing of the
  // map is touched afterwards.
  if (FMap == nullptr) return;
  attach(false);
  FMap->Detach(FMapWatch.get());
  FMap = nullptr;
  FHeatMarker = nullptr;
  FVisible = false;
  FUpdateWhenReady = false;
  FPictureFresh = false;
}

void TLWHeatmapLayer::attach(bool Value) {
  if (FMap == nullptr || Value == FAttached) return;
  if (Value)
    FMap->Attach(FObserver.get());
  else
    FMap->Detach(FObserver.get());
  FAttached = Value;
}

TLWShapes* TLWHeatmapLayer::group() const {
  if (FMap == nullptr) return nullptr;
  const bool created = !FMap->ShapesGroup()->isExistsShapes(kHeatGroup);
  TLWShapes* g = FMap->getShapesGroup(kHeatGroup);
  if (created) {
    g->FSerialize = false;
    g->FClickable = false;
    g->FProtectToExternClear = true;
    g->FDontScaleToZoom = true;
  }
  return g;
}

TLWShapeMarker* TLWHeatmapLayer::marker() const {
  TLWShapes* g = group();
  if (g == nullptr) return nullptr;
  // Made again when the group lost it (cleared or freed by its owner).
  if (FHeatMarker != nullptr && indexIn(*g->Markers(), FHeatMarker) >= 0) return FHeatMarker;
  TLWShapeMarker* m = g->Markers()->AddMarker(FMap->latitude(), FMap->longitude());
  m->setVisible(false);
  m->setClickable(false);
  m->setRotation(false);
  m->setSerialize(false);
  m->setEnabledHover(false);
  m->setOpacity(FOpacity);
  m->setZIndex(FZIndex);
  FHeatMarker = m;
  return m;
}

TLWShapeMarker* TLWHeatmapLayer::HeatMarker() const { return marker(); }

TLWShapes* TLWHeatmapLayer::Shapes() const { return group(); }

// ---- Points ------------------------------------------------------------------------------------

void TLWHeatmapLayer::changed() { FChanged = true; }

void TLWHeatmapLayer::Add(double Lat, double Lng, double Value) {
  if (FPoints.capacity() - FPoints.size() < 3) FPoints.reserve(FPoints.capacity() + kRoomStep);
  FPoints.push_back(Lat);
  FPoints.push_back(Lng);
  FPoints.push_back(Value);
  if (Value > FMaxValue) FMaxValue = Value;
  changed();
  if (FAutomaticUpdate) Update();
}

bool TLWHeatmapLayer::Delete(double Lat, double Lng, double Value) {
  for (size_t i = 0; i + 2 < FPoints.size(); i += 3) {
    if (FPoints[i] == Lat && FPoints[i + 1] == Lng && FPoints[i + 2] == Value) {
      Delete(static_cast<int32_t>(i));
      return true;
    }
  }
  return false;
}

void TLWHeatmapLayer::Delete(int32_t Index) {
  // Only a position where a point starts: any other would shift every later point by one or two
  // numbers, mixing latitudes, longitudes and weights.
  if (Index < 0 || Index % 3 != 0 || static_cast<size_t>(Index) + 3 > FPoints.size()) return;
  FPoints.erase(FPoints.begin() + Index, FPoints.begin() + Index + 3);
  changed();
  if (FAutomaticUpdate) Update();
}

void TLWHeatmapLayer::Clear() {
  FPoints.clear();
  FPoints.shrink_to_fit();
  FPoints.reserve(kRoomStep);
  FMaxValue = 0;
  changed();
  if (FAutomaticUpdate) Update();
}

void TLWHeatmapLayer::setSize(int32_t) { FPoints.reserve(FPoints.capacity() + kRoomStep); }

// ---- Update cycle ------------------------------------------------------------------------------

bool TLWHeatmapLayer::Ready() const { return FHeatMap->Ready(); }

bool TLWHeatmapLayer::EffectiveVisible() const {
  if (FMap == nullptr || !FVisible) return false;
  const uint8_t zoom = FMap->Zoom();
  return FMinZoom <= zoom && zoom <= FMaxZoom;
}

bool TLWHeatmapLayer::viewIsStored() const {
  if (FMap == nullptr) return false;
  const TLWWorldInfo* world = FMap->WorldInfo();
  return FStoredZoom == FMap->NumericalZoom() && FNELat == FMap->NorthEastLatitude() &&
         FNELng == FMap->NorthEastLongitude() && FSWLat == FMap->SouthWestLatitude() &&
         FSWLng == FMap->SouthWestLongitude() && FHeatMap->Width() == world->FTrueWidth &&
         FHeatMap->Height() == world->FTrueHeight;
}

void TLWHeatmapLayer::Update() {
  if (!FChanged) return;
  applyPending();
  if (!Ready() || !EffectiveVisible()) {
    FUpdateWhenReady = true;
    return;
  }
  FNELat = FMap->NorthEastLatitude();
  FNELng = FMap->NorthEastLongitude();
  FSWLat = FMap->SouthWestLatitude();
  FSWLng = FMap->SouthWestLongitude();
  FStoredZoom = FMap->NumericalZoom();
  const TLWWorldInfo* world = FMap->WorldInfo();
  FHeatMap->setSize(world->FTrueWidth, world->FTrueHeight);
  // The raster's cell (0, 0) is the view's north-west corner.
  int64_t left = 0, top = 0;
  FMap->FromLatLngToXY(FNELat, FSWLng, left, top);
  FHeatMap->setLeft(static_cast<int32_t>(left));
  FHeatMap->setTop(static_cast<int32_t>(top));
  const bool acrossDateLine = FSWLng > FNELng;
  for (size_t i = 0; i + 2 < FPoints.size(); i += 3) {
    const double lat = FPoints[i], lng = FPoints[i + 1];
    if (lat < FSWLat || lat > FNELat) continue;
    if (acrossDateLine ? (lng < FSWLng && lng > FNELng) : (lng < FSWLng || lng > FNELng)) continue;
    int64_t x = 0, y = 0;
    FMap->FromLatLngToXY(lat, lng, x, y);
    FHeatMap->Add(static_cast<int32_t>(x), static_cast<int32_t>(y), SafeRound32(FPoints[i + 2]));
  }
  FChanged = false;
  FUpdateWhenReady = false;
  FPictureFresh = false;
  FHeatMap->BeginUpdate();
}

void TLWHeatmapLayer::doCalcDone(TObject*) {
  applyPending();
  if (FMap != nullptr && EffectiveVisible()) {
    TLWShapeMarker* m = marker();
    m->setGraphic(FHeatMap->SharedBitmap());
    m->SetPosition(FNELat, FSWLng);
    m->setBounds(FNELat, FNELng, FSWLat, FSWLng);
    m->setVisible(true);
    FPictureFresh = true;
    FMap->doRepaint(0);
    if (OnUpdate) OnUpdate(this);
  }
  // Computes only when something changed meanwhile.
  Update();
}

void TLWHeatmapLayer::doChangeBounds(TObject*) {
  if (FMap == nullptr) return;
  const bool visible = EffectiveVisible();
  if (TLWShapeMarker* m = marker()) m->setVisible(visible && FPictureFresh);
  if (!visible) return;
  // The view the raster was (or is being) computed for, with nothing else changed: nothing to do.
  if (!FChanged && !FUpdateWhenReady && viewIsStored()) return;
  changed();
  Update();
}

void TLWHeatmapLayer::doAnimation(TObject* Sender) {
  if (FMap == nullptr || FMap->isMoving()) return;
  if (FUpdateWhenReady || !viewIsStored()) doChangeBounds(Sender);
  const int64_t now = NowMs();
  if (FChanged && FAutomaticUpdate && now - FLastUpdate > kAutomaticUpdateMs) {
    FLastUpdate = now;
    Update();
  }
}

void TLWHeatmapLayer::doChangeZoom(TObject*) {
  if (OnChangeZoom) OnChangeZoom(this);
}

int32_t TLWHeatmapLayer::getValue(double Lat, double Lng) const {
  if (FMap == nullptr || !Ready() || FUpdateWhenReady || !FPictureFresh || !EffectiveVisible()) return -2;
  if (!FMap->WorldInfo()->ContainsLatLng(Lat, Lng) || !viewIsStored()) return -2;
  int64_t x = 0, y = 0;
  FMap->FromLatLngToXY(Lat, Lng, x, y);
  return FHeatMap->getValue(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void TLWHeatmapLayer::fitBounds() {
  if (!EffectiveVisible() || FPoints.size() < 3) return;
  double north = FPoints[0], south = FPoints[0], east = FPoints[1], west = FPoints[1];
  for (size_t i = 3; i + 2 < FPoints.size(); i += 3) {
    north = std::max(north, FPoints[i]);
    south = std::min(south, FPoints[i]);
    east = std::max(east, FPoints[i + 1]);
    west = std::min(west, FPoints[i + 1]);
  }
  FMap->fitBounds(north, east, south, west);
}

// ---- Settings ----------------------------------------------------------------------------------

void TLWHeatmapLayer::setVisible(bool Value) {
  if (FMap == nullptr) return;
  attach(Value);
  if (TLWShapeMarker* m = marker()) m->setVisible(false);
  FPictureFresh = false;
  FVisible = Value;
  if (EffectiveVisible()) {
    changed();
    Update();
  }
}

void TLWHeatmapLayer::setShow(bool Value) {
  FShow = Value;
  if (TLWShapes* g = group()) g->setShow(Value);
}

void TLWHeatmapLayer::setMinZoom(uint8_t Value) {
  FMinZoom = std::max(Value, kLeastMinZoom);
  setVisible(FVisible);
}

void TLWHeatmapLayer::setMaxZoom(uint8_t Value) {
  FMaxZoom = Value;
  setVisible(FVisible);
}

int32_t TLWHeatmapLayer::getRadius() const { return FPendingRadius >= 0 ? FPendingRadius : FHeatMap->Radius(); }

void TLWHeatmapLayer::setRadius(int32_t Value) {
  if (Value == getRadius()) return;
  // The raster takes no change while it computes: the change waits for its end.
  if (Ready())
    FHeatMap->setRadius(Value);
  else
    FPendingRadius = Value;
  changed();
  Update();
}

bool TLWHeatmapLayer::PointIsDisc() const { return FPendingDisc >= 0 ? FPendingDisc == 1 : FHeatMap->PointIsDisc(); }

void TLWHeatmapLayer::setPointIsDisc(bool Value) {
  if (Value == PointIsDisc()) return;
  if (Ready())
    FHeatMap->setPointIsDisc(Value);
  else
    FPendingDisc = Value ? 1 : 0;
  changed();
  Update();
}

void TLWHeatmapLayer::applyPending() {
  if (!Ready()) return;
  if (FPendingRadius >= 0) FHeatMap->setRadius(FPendingRadius);
  if (FPendingDisc >= 0) FHeatMap->setPointIsDisc(FPendingDisc == 1);
  FPendingRadius = -1;
  FPendingDisc = -1;
}

THeatPalette& TLWHeatmapLayer::getPalette() const { return FHeatMap->Palette(); }

void TLWHeatmapLayer::setOpacity(uint8_t Value) {
  FOpacity = std::min<uint8_t>(Value, 100);
  if (TLWShapeMarker* m = marker()) m->setOpacity(FOpacity);
}

void TLWHeatmapLayer::setZIndex(int32_t Value) {
  FZIndex = Value;
  if (TLWShapeMarker* m = marker()) m->setZIndex(Value);
}

int32_t TLWHeatmapLayer::GroupZIndex() const {
  TLWShapes* g = group();
  return g != nullptr ? g->ZIndex() : 0;
}

void TLWHeatmapLayer::setGroupZIndex(int32_t Value) {
  if (TLWShapes* g = group()) g->setZIndex(Value);
}

uint8_t TLWHeatmapLayer::MapZoom() const { return FMap != nullptr ? FMap->Zoom() : 0; }

}  // namespace orvane
