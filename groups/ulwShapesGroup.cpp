// Shape groups: the named group and the shape manager.
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_loaders.h"

#include "shapes/ulwNativeShape_csv.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "osm/ulwOSM.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwPropertyValue.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_vcl.h"
#include "tiles/ulwThreadGraphics_rest.h"
#include "platform/lwBitmap.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

// The characters written "#" + code + "#" in stored group names.
constexpr std::string_view kEscapedNameChars = ",;:\r\n";
// Names that a slave manager keeps for itself (the groups of GeoJSON tiles).
constexpr std::string_view kLocalPrefix = "_JSON_";

bool isLocalName(std::string_view Name) { return Name.starts_with(kLocalPrefix); }

}  // namespace

TlwCSV* TLWShapes::getCsv() {
  std::lock_guard lock(CritSect);
  if (FCsv == nullptr) FCsv = std::make_unique<TlwCSV>(this);
  return FCsv.get();
}

// =============================================================================================
// TLWShapes

TLWShapes::TLWShapes(TLWShapesGroup* AOwner, std::string AName)
    : FOwner(AOwner),
      FParent(AOwner->Parent()),
      FWorld(AOwner->FWorld),
      FName(std::move(AName)),
      FGeoJSONGeometryParser(std::make_unique<TGeoJSONGeometryParser>()),
      FPropertyValue(std::make_unique<TPropertyValue>()) {
  FGeoJSONGeometryParser->FGroup = this;
  FClusters = std::make_unique<TLWClusterList>();
  FClusterManager = std::make_unique<TLWClusterManager>(this, [this](TObject* sender) { Update(sender); });
  FLWClusters = std::make_unique<TLWClusters>(FClusters.get());
  resetProperty();
  const auto update = [this](TObject* sender) { Update(sender); };
  FInfoWindows = std::make_unique<TLWShapeInfoWindowList>(this, FWorld, update);
  FPois = std::make_unique<TLWShapePOIList>(this, FWorld, update);
  FMarkers = std::make_unique<TLWShapeMarkerList>(this, FWorld, update);
  FLines = std::make_unique<TLWShapeLineList>(this, FWorld, update);
  FPolys = std::make_unique<TLWShapePolygoneList>(this, FWorld, update);
}

TLWShapes::~TLWShapes() {
  // Background loaders add to the lists freed below: they are stopped and joined first.
  StopLoaders();
  FCsv.reset();  // waits for a load that holds it
  FParent = nullptr;
  // The shapes go while the group is still whole: their destruction reaches the group's draw
  // list, hover and drag fields. The clusters go first (the manager forgets the one it hovers),
  // so that no freed shape is looked for in them.
  clearClusters();
  FPolys.reset();
  FLines.reset();
  FMarkers.reset();
  FPois.reset();
  FInfoWindows.reset();
}

void TLWShapes::resetProperty() {
  // Keep in step with the defaults declared in the header: a recycled group must be
  // indistinguishable from a new one.
  FTag = 0;
  FData = nullptr;
  FisLoading = false;
  FOnLoadShapes = true;
  FClickable = true;
  FSerialize = true;
  FShowHint = true;
  FDelayHint = 2000;
  FShowHintAfter = 0;
  FHint.clear();
  FHintColor = ShapeColor(0xFFF5F5DC);
  FHintColorShape = false;
  FHintCenter = true;
  FHintMinWidth = 110;
  FHintMinHeight = 20;
  FHintFontSize = 12;
  FHintOffsetY = 0;
  FFocusable = true;
  FIsEditable = true;
  FDontScaleToZoom = false;
  FDefaultVisibilityShape = true;
  FDefaultRotationShape = false;
  FUseGraphicDirectory = true;
  DetectionMarginInPixel = 4;
  FBubblingClick = false;
  FForceDraw = false;
  FProtectToExternClear = false;
  FRemoveIfZoomOut = false;
  FDefaultOsmStyles = false;
  OnChange = nullptr;
  OnLoad = nullptr;
  OnMove = nullptr;
  OnShapeOverIntent = nullptr;
  OnText = nullptr;
  FShapeHover = nullptr;
  FShapeDrag = nullptr;
  {
    std::lock_guard<std::mutex> lock(FDrawListsLock);
    FShapesDraw.clear();
    FDrawHoles = 0;
    FDrawListRepeats = false;
    FDrawIndexedSize = 0;
    FShapesAnim.clear();
  }
  FZindex = 0;
  FMinZoom = 2;
  FMaxZoom = 25;
  FVisible = true;
  FShow = true;
  FModified = false;
  FBeginUpdate = 0;
  FOpacity = 255;
  FClusterable = false;
  OnClusterChange = nullptr;
  clearClusters();
  FClusterManager->resetDefaults();
  FSignalInvalide = false;
  FMarkedForRemove = false;
  FBaseDir.clear();
  FPropertyValue->setProperties("");
  // The lists of a recycled group: shown over the whole zoom range, as the lists of a new group.
  if (FInfoWindows) {
    for (TLWShapeList* list : {static_cast<TLWShapeList*>(FInfoWindows.get()), static_cast<TLWShapeList*>(FPois.get()),
                               static_cast<TLWShapeList*>(FMarkers.get()), static_cast<TLWShapeList*>(FLines.get()),
                               static_cast<TLWShapeList*>(FPolys.get())}) {
      list->setShow(true);
      list->setMinZoom(FMinZoom);
      list->setMaxZoom(FMaxZoom);
    }
  }
}

bool TLWShapes::ownerUpdating() const { return FOwner->UpdateCount() > 0; }

int32_t TLWShapes::Count() const {
  return FInfoWindows->Count() + FPois->Count() + FMarkers->Count() + FLines->Count() + FPolys->Count();
}

void TLWShapes::getBounds(bool inView) { boundsOfLists(inView, {}); }

void TLWShapes::widenByList(const TLWShapeList& List) {
  FSouthWestLatitude = std::min(FSouthWestLatitude, List.SouthWestLatitude());
  FSouthWestLongitude = std::min(FSouthWestLongitude, List.SouthWestLongitude());
  FNorthEastLatitude = std::max(FNorthEastLatitude, List.NorthEastLatitude());
  FNorthEastLongitude = std::max(FNorthEastLongitude, List.NorthEastLongitude());
}

void TLWShapes::boundsOfLists(bool inView, std::initializer_list<const TLWShapeList*> Deferred) {
  const auto updating = UpdateScope(*this, false);
  if (FPois->Count() > 0) {
    TLWShape* poi = FPois->getPoi(0);
    FSouthWestLatitude = FNorthEastLatitude = poi->Latitude();
    FSouthWestLongitude = FNorthEastLongitude = poi->Longitude();
  } else if (FMarkers->Count() > 0) {
    TLWShape* marker = FMarkers->getShape(0);
    FSouthWestLatitude = FNorthEastLatitude = marker->Latitude();
    FSouthWestLongitude = FNorthEastLongitude = marker->Longitude();
  } else {
    double lat = 0, lng = 0;
    if (FLines->FirstPoint(lat, lng) || FPolys->FirstPoint(lat, lng)) {
      FSouthWestLatitude = FNorthEastLatitude = lat;
      FSouthWestLongitude = FNorthEastLongitude = lng;
    }
  }
  TLWShapeList* lists[] = {FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists) {
    list->ChangeBounds();
    if (std::find(Deferred.begin(), Deferred.end(), list) != Deferred.end()) continue;
    list->getBounds(inView);
    if (list->Count() > 0) widenByList(*list);
  }
}

void TLWShapes::UpdateBounds() {
  TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists) list->getBounds(false);
}

void TLWShapes::ChangeBounds() {
  if (FBeginUpdate > 0 || FisLoading) return;
  TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists) list->ChangeBounds();
}

void TLWShapes::setZIndex(int32_t Value) {
  if (Value == FZindex) return;
  setModified(true);
  FZindex = Value;
  if (FSerialize && FZindex < -20) FZindex = -20;
  FOwner->UpdateZIndexShapes();
  Update(this);
}

void TLWShapes::setMinZoom(uint8_t Value) {
  if (Value == FMinZoom) return;
  FMinZoom = Value;
  TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists)
    if (list->MinZoom() < Value) list->setMinZoom(Value);
  Update(this);
}

void TLWShapes::setMaxZoom(uint8_t Value) {
  if (Value == FMaxZoom) return;
  FMaxZoom = Value;
  TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists)
    if (list->MaxZoom() > Value) list->setMaxZoom(Value);
  Update(this);
}

std::vector<TLWShapeLine*> TLWShapes::linesAndPolygons() const {
  std::vector<TLWShapeLine*> lines;
  for (TLWShapeList* list : {static_cast<TLWShapeList*>(FLines.get()), static_cast<TLWShapeList*>(FPolys.get())}) {
    const auto locked = LockScope(*list);
    for (int32_t i = 0; i < list->Count(); ++i)
      if (auto* line = dynamic_cast<TLWShapeLine*>(list->ShapeLocked(i))) lines.push_back(line);
  }
  return lines;
}

void TLWShapes::eachCompanionGroup(const std::function<void(TLWShapeLine&, TLWShapes* Texts, TLWShapes* Arrows)>& Fn) {
  // The lines are taken under their lists' locks and their groups looked up after: the manager's
  // locks come before a list's.
  for (TLWShapeLine* line : linesAndPolygons()) {
    const std::string& name = line->NameShapes();
    const std::string arrows = "_direc_" + name;
    TLWShapes* texts = FOwner->isExistsShapes(name) ? FOwner->getShapes(name) : nullptr;
    TLWShapes* direction = FOwner->isExistsShapes(arrows) ? FOwner->getShapes(arrows) : nullptr;
    if (texts != nullptr || direction != nullptr) Fn(*line, texts, direction);
  }
}

void TLWShapes::setVisible(bool Value) {
  if (Value == FVisible) return;
  setModified(true);
  FVisible = Value;
  // The companions of the lines and polygons (vertex texts and edit handles, direction arrows)
  // hide with the group and come back as their line wants them.
  eachCompanionGroup([Value](TLWShapeLine& line, TLWShapes* texts, TLWShapes* arrows) {
    if (texts != nullptr) texts->setVisible(Value && (line.ShowText() || line.Editable()));
    if (arrows != nullptr) arrows->setVisible(Value && line.ShowDirection() && line.Visible());
  });
  ForceUpdate();
}

void TLWShapes::setShow(bool Value) {
  if (Value == FShow) return;
  setModified(true);
  FShow = Value;
  eachCompanionGroup([Value](TLWShapeLine&, TLWShapes* texts, TLWShapes* arrows) {
    if (texts != nullptr) texts->setShow(Value);
    if (arrows != nullptr) arrows->setShow(Value);
  });
  Update(this);
}

void TLWShapes::setModified(bool Value) {
  // Release stores (plain stores on x86) rather than locked exchanges: every step of a fade, a
  // blink or a scale marks its group.
  FModified.store(Value, std::memory_order_release);
  if (Value) FOwner->FChanged.store(true, std::memory_order_release);
}

void TLWShapes::BeginUpdate() { ++FBeginUpdate; }

namespace {

// Decrements the counter, not below 0, in one step: a loader thread may open an update of the
// same group meanwhile.
void decrementToZero(std::atomic<int32_t>& counter) {
  int32_t n = counter.load();
  while (n > 0 && !counter.compare_exchange_weak(n, n - 1)) {
  }
}

}  // namespace

void TLWShapes::EndUpdate(bool ResetUpdate) {
  if (ResetUpdate) FBeginUpdate = 0;
  else decrementToZero(FBeginUpdate);
  if (FBeginUpdate > 0 || ownerUpdating()) return;
  FOwner->FForceBounds = true;
  recomputePendingBounds();
  if (ResetUpdate) ForceUpdate();
}

void TLWShapes::recomputePendingBounds() {
  TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists)
    if (list != nullptr) list->recomputePendingBounds();
}

void TLWShapes::DecEndUpdate() { decrementToZero(FBeginUpdate); }

void TLWShapes::forgetShapes(const std::vector<const TLWShape*>& sorted, bool drawOnly) {
  if (sorted.empty()) return;
  const auto isGoing = [&sorted](const TLWShape* s) { return std::binary_search(sorted.begin(), sorted.end(), s); };
  std::lock_guard<std::mutex> lock(FDrawListsLock);
  if (FDrawListRepeats || FShapesDraw.size() != FDrawIndexedSize) {
    std::erase_if(FShapesDraw, [&isGoing](const TLWShape* s) { return s != nullptr && isGoing(s); });
  } else {
    for (const TLWShape* shape : sorted) {
      const int32_t at = shape->FDrawIndex;
      if (at < 0 || static_cast<size_t>(at) >= FShapesDraw.size() || FShapesDraw[static_cast<size_t>(at)] != shape)
        continue;
      FShapesDraw[static_cast<size_t>(at)] = nullptr;
      const_cast<TLWShape*>(shape)->FDrawIndex = -1;
      ++FDrawHoles;
    }
    if (FDrawHoles > 0 && static_cast<size_t>(FDrawHoles) * 2 >= FShapesDraw.size()) compactDrawList();
  }
  if (!drawOnly && !FShapesAnim.empty()) std::erase_if(FShapesAnim, isGoing);
  FClusters->forgetShapes(sorted);
}

void TLWShapes::compactDrawList() {
  if (FDrawHoles == 0) return;
  size_t kept = 0;
  int32_t resume = -1;
  for (size_t i = 0; i < FShapesDraw.size(); ++i) {
    TLWShape* s = FShapesDraw[i];
    if (s == nullptr) continue;
    if (static_cast<int32_t>(i) <= FStartIndexUpdateStyles) resume = static_cast<int32_t>(kept);
    s->FDrawIndex = static_cast<int32_t>(kept);
    FShapesDraw[kept++] = s;
  }
  FShapesDraw.resize(kept);
  FDrawIndexedSize = kept;
  FDrawHoles = 0;
  FStartIndexUpdateStyles = resume;
}

void TLWShapes::setDrawList(std::vector<TLWShape*> List) {
  std::lock_guard<std::mutex> lock(FDrawListsLock);
  FShapesDraw.swap(List);
  FDrawHoles = 0;
  FDrawListRepeats = false;
  FDrawIndexedSize = FShapesDraw.size();
  for (size_t i = 0; i < FShapesDraw.size(); ++i) {
    TLWShape* s = FShapesDraw[i];
    const int32_t before = s->FDrawIndex;
    // An index below this one that already names the shape: it stands twice.
    if (before >= 0 && static_cast<size_t>(before) < i && FShapesDraw[static_cast<size_t>(before)] == s)
      FDrawListRepeats = true;
    s->FDrawIndex = static_cast<int32_t>(i);
  }
}

std::vector<TLWShape*> TLWShapes::takeDrawList() {
  std::vector<TLWShape*> list;
  {
    std::lock_guard<std::mutex> lock(FDrawListsLock);
    list.swap(FShapesDraw);
    FDrawHoles = 0;
    FDrawListRepeats = false;
    FDrawIndexedSize = 0;
  }
  list.clear();  // the room stays for the next list
  return list;
}

void TLWShapes::Update(TObject* Sender) {
  if (FBeginUpdate > 0 || ownerUpdating()) return;
  // The group itself is no shape; any other sender may be one.
  updated(Sender, KindOf<TLWShapeLine>(Sender != this ? dynamic_cast<TLWShape*>(Sender) : nullptr));
}

void TLWShapes::Update(TLWShape* Sender) {
  if (FBeginUpdate > 0 || ownerUpdating()) return;
  updated(Sender, KindOf<TLWShapeLine>(Sender));
}

void TLWShapes::updated(TObject* Sender, TLWShapeLine* Line) {
  setModified(true);
  // A line or polygon whose vertices changed refreshes its caches and tells the map first.
  if (Line != nullptr && Line->PathModified()) Line->doPathChange();
  FOwner->Repaint(false);
  if (FOwner->FEvtUpdate) FOwner->FEvtUpdate(Sender);
  if (Sender != this && OnChange) OnChange(Sender);
}

void TLWShapes::ForceUpdate() {
  if (FParent != nullptr) {
    FOwner->FForceBounds = true;
    // Taken under the lists' locks, processed after: the processing tells the map and may reach
    // the manager, whose locks come first.
    for (TLWShapeLine* line : linesAndPolygons()) {
      if (line->ShowDirection()) line->rebuildDirection();
      if (line->PathModified()) line->doPathChange();
    }
    FOwner->Repaint(false);
  }
  FModified = false;
}

void TLWShapes::Clear() {
  const auto updating = UpdateScope(*this, false);
  setDrawList({});
  // No cluster is left to show (or to be hovered) without its shapes.
  clearClusters();
  FInfoWindows->Clear();
  FPois->Clear();
  FMarkers->Clear();
  FLines->Clear();
  FPolys->Clear();
  {
    std::lock_guard<std::mutex> lock(FDrawListsLock);
    FShapesAnim.clear();
  }
  setModified(true);
}

void TLWShapes::Remove() {
  FisLoading = true;
  if (!FToTxtThreads.empty() && !FOwner->FWaitingForDestruction) {
    // The last loader's completion removes the group; until then it is hidden.
    setVisible(false);
    for (const auto& loader : FToTxtThreads) loader->Abort();
    FMarkedForRemove = true;
    return;
  }
  FOwner->RemoveShapes(this);
}

// =============================================================================================
// TLWShapesGroup::TLWGroupShapesList

int32_t TLWShapesGroup::TLWGroupShapesList::Count() const {
  TLockGuard lock(FOwner.FListLock);
  return static_cast<int32_t>(FOwner.FList.size());
}

TLWShapes* TLWShapesGroup::TLWGroupShapesList::getShapes(int32_t Index) const {
  TLockGuard lock(FOwner.FListLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FOwner.FList.size()) return nullptr;
  return FOwner.FList[static_cast<size_t>(Index)].get();
}

// =============================================================================================
// TLWShapesGroup

TLWShapesGroup::TLWShapesGroup(TLWCanvas* canvas, TOrvaneControl* _Parent, TLWWorldInfo* dWorld,
                               TNotifyEvent EvtUpdate, TNotifyEvent EvtLoad, TOnShapeMove EvtMove)
    : FWorld(dWorld),
      FBaseMapColorsFilter(std::make_unique<TLWFilterColor>([this](TObject*) {
        if (OnChangeFilterColors) OnChangeFilterColors(this);
      })),
      FLWCanvas(canvas),
      FParent(_Parent),
      FEvtUpdate(std::move(EvtUpdate)),
      FEvtLoad(std::move(EvtLoad)),
      FEvtMove(std::move(EvtMove)),
      FStyles(std::make_unique<TLWCartoStyles>(this)),
      FSelectedShapesList(std::make_unique<TLWSelectedShapesList>(this)) {
  BeginUpdate();
  getShapes("");  // the nameless default group, entry 0
  // The hint group: its info window is the hover hint of the map.
  FHintShapes = getShapes("_hint_");
  FHintShapes->FProtectToExternClear = true;
  FHintShapes->FSerialize = false;
  FHintShapes->setZIndex(10000);
  FHintShapes->FClickable = false;
  CreateHintWindow();
  UpdateZIndexShapes();
  acquireGraphicPool();
  // A manager that draws lays text out (clusters' counts, labels, hints): its thread's fonts are
  // loaded on a helper while the application adds its shapes, not at the first frame (where the
  // thread budget allows a helper; once per thread). Each size of a face is loaded on its own:
  // the clusters' counts (bold, their default size on this screen) are loaded with the rest.
  if (FLWCanvas != nullptr && HelperThreadBudget() > 1) {
    TFont counts = FLWCanvas->Font();
    counts.Style.include(fsBold);
    const float scale = FWorld != nullptr && FWorld->FScreenScale > 0 ? FWorld->FScreenScale : 1.0f;
    counts.Size = static_cast<float>(SafeRound32(static_cast<float>(TLWClusterManager::kDefaultFontSize) * scale));
    StartFontSetup({counts});
  }
  if (FLWCanvas != nullptr)
    FLWCanvas->setGetDrawGraphic([this](const std::string& filename, TBitmap*& gfx, int32_t x, int32_t y,
                                        int32_t& l, int32_t& h) { getDrawHTMLGraphic(filename, gfx, x, y, l, h); });
  GetPrivateServiceGroup();
  FEditShadowLine = FPrivateServiceGroup->Lines()->AddLine();
  FEditShadowLine->setName("_EDIT_SHADOW_LINE_");
  FEditShadowLine->setClickable(false);
  FEditShadowLine->setVisible(false);
  // Not kept in the sheet's text (Rules): the rule is the manager's own, not the host's.
  FTemporyBitmap = std::make_unique<TBitmap>();
  FStyles->addRule("#_EDIT_SHADOW_LINE_ {weight:2;color:gray;penStyle:userStyle;customStyle:3,6,3,6,3,6}", false);
  EndUpdate();
}

void TLWShapesGroup::CreateHintWindow() {
  if (FHintShapes == nullptr) return;
  FHintShapes->FSerialize = false;
  // Placed outside the world: it shows nowhere until moved.
  TLWShapeInfoWindow* hint = FHintShapes->InfoWindows()->AddInfoWindow(1000, 1000, "");
  hint->setCloseButton(false);
  hint->setContentCenter(true);
  hint->setYAnchor(-40);
  hint->setPeakLink(iwpNone);
  hint->setColor(ShapeColor(0xFFF5F5DC));
  hint->SetStyle(iwsRectangle);
  hint->setZIndex(10000);
  FHintShapes->setZIndex(10000);
  FHintShapes->FClickable = false;
}

TLWShapeInfoWindow* TLWShapesGroup::getHintWindow() const {
  if (FHintShapes == nullptr || FHintShapes->InfoWindows()->Count() == 0) return nullptr;
  return FHintShapes->InfoWindows()->getInfoWindow(0);
}

TLWShapesGroup::~TLWShapesGroup() {
  FWaitingForDestruction = true;
  FFlagDestroy = true;
  // The canvas may outlive the manager: it must not call back into it.
  if (FLWCanvas != nullptr) FLWCanvas->setGetDrawGraphic(nullptr);
  FEditShadowLine = nullptr;  // freed with the private service group below
  OnRePaint = nullptr;
  OnChangeTileServer = nullptr;
  OnChangeFilterColors = nullptr;
  OnNotify = nullptr;
  OnTraffic = nullptr;
  FTrafficLayer = false;
  stopRouting();
  stopWorkers();
  // The OpenStreetMap read ends (its end of read still reaches the groups, which are alive).
  if (FOSMFile) {
    FOSMFile->FOnParse = nullptr;
    FOSMFile->Abort();
    FOSMFile.reset();
  }
  // Take the groups out of the lists first, so that anything reaching the manager while they are
  // freed finds empty lists rather than half-freed ones. They are freed after the manager's locks
  // are released: freeing a group frees its shapes under their lists' locks, and those are taken
  // before the manager's.
  std::vector<std::unique_ptr<TLWShapes>> groups;
  std::vector<std::unique_ptr<TLWShapes>> recycled;
  // The hint window may point at a hovered shape freed before it. Asked before the manager's
  // lock: the hint list's lock comes first.
  if (TLWShapeInfoWindow* hint = getHintWindow()) hint->setItem(nullptr);
  {
    TLockGuard lock(FCritSect);
    FShapeHover = nullptr;
    FShapeDrag = nullptr;
    FClusterHover = nullptr;
    FParent = nullptr;
    FHintShapes = nullptr;
    FPrivateServiceGroup = nullptr;
    FZIndexShapes.clear();
    TLockGuard listLock(FListLock);
    groups.swap(FList);
    FByFoldedName.clear();
    recycled.swap(FRecycleShapes);
  }
  // Last created first: a companion group (the walls of an extruded polygon, the handles of a
  // line) is always created after the group of the shape it belongs to, and its shapes refer to
  // that shape, so it goes before it.
  while (!groups.empty()) groups.pop_back();
  recycled.clear();
  releaseGraphicPool();
  for (int i = 0; i < FBitmapsCache.Count(); ++i) delete FBitmapsCache.GetObjects(i);
  FBitmapsCache.Clear();
}

TLWShapes* TLWShapesGroup::findByKey(std::string_view key) const {
  const auto it = FByFoldedName.find(CaseFold(key));
  return it == FByFoldedName.end() ? nullptr : it->second;
}

TLWShapes* TLWShapesGroup::getShapes(std::string_view Name) {
  if (FMasterGroup != nullptr && !isLocalName(Name)) return FMasterGroup->getShapes(Name);
  TLockGuard lock(FCritSect);
  std::string key = EncodeCar(kEscapedNameChars, Name);
  TLockGuard listLock(FListLock);
  if (TLWShapes* known = findByKey(key)) return known;

  std::unique_ptr<TLWShapes> group;
  if (!FRecycleShapes.empty()) {
    group = std::move(FRecycleShapes.front());
    FRecycleShapes.erase(FRecycleShapes.begin());
    // A recycled group starts as a new one would: nothing of its previous use shows through.
    group->resetProperty();
    group->FParent = FParent;
    group->FName = std::move(key);
  } else {
    group.reset(new TLWShapes(this, std::move(key)));
  }
  group->FFoldedName = CaseFold(group->FName);
  group->FHintFontSize = 11;
  group->FBubblingClick = true;
  group->OnLoad = FEvtLoad;
  group->OnMove = FEvtMove;
  FByFoldedName.emplace(group->FFoldedName, group.get());
  FList.push_back(std::move(group));
  return FList.back().get();
}

bool TLWShapesGroup::isExistsShapes(std::string_view Name) {
  if (FMasterGroup != nullptr && !isLocalName(Name)) return FMasterGroup->isExistsShapes(Name);
  const std::string key = EncodeCar(kEscapedNameChars, Name);
  TLockGuard listLock(FListLock);
  return findByKey(key) != nullptr;
}

void TLWShapesGroup::RemoveShapes(TLWShapes* value) {
  if (value == nullptr) return;
  // A group is cleared, recycled or freed only once its background loaders stopped. Outside the
  // manager's locks: a KML loader takes the manager's lock to add its shapes.
  if (!value->FToTxtThreads.empty()) value->StopLoaders();
  // The group leaves the list under the manager's locks and is cleared after they are released:
  // clearing frees shapes under their lists' locks, which are taken before the manager's.
  std::unique_ptr<TLWShapes> group;
  {
    TLockGuard lock(FCritSect);
    TLockGuard listLock(FListLock);
    const auto it = std::find_if(FList.begin(), FList.end(),
                                 [value](const std::unique_ptr<TLWShapes>& g) { return g.get() == value; });
    if (it == FList.end()) return;
    if (it != FList.begin()) {
      group = std::move(*it);
      FList.erase(it);
      FByFoldedName.erase(value->FFoldedName);
      // Nothing may keep pointing at a group that leaves the list.
      std::erase(FZIndexShapes, value);
      if (FHintShapes == value) FHintShapes = nullptr;
      if (FPrivateServiceGroup == value) FPrivateServiceGroup = nullptr;
    }
  }
  value->Clear();
  // The opacity rule selects the group by its name: a later group of that name must not get it.
  if (group && value->Opacity() != 255) value->setOpacity(255);
  if (!group) {
    // The default group stays; it is no longer being removed.
    value->FisLoading = false;
    return;
  }
  TLockGuard lock(FCritSect);
  TLockGuard listLock(FListLock);
  const int32_t limit = _MAX_RECYCLE_SHAPES.load();
  if (static_cast<int64_t>(FRecycleShapes.size()) < limit) {
    // A waiting group holds no name: the next use gives it its own, and the memory of names
    // goes with the groups that had them rather than staying with the group list's slots.
    std::string().swap(group->FName);
    std::string().swap(group->FFoldedName);
    FRecycleShapes.push_back(std::move(group));
  }
  // otherwise the group is freed on return, once the locks (taken after it) are released
}

TLWShapes* TLWShapesGroup::GetPrivateServiceGroup() {
  if (FPrivateServiceGroup == nullptr) {
    TLWShapes* group = getShapes("_LWORVANE_");
    group->FForceDraw = true;
    group->FProtectToExternClear = true;
    group->FSerialize = false;
    group->setZIndex(std::numeric_limits<int32_t>::max() - 100);
    FPrivateServiceGroup = group;
  }
  return FPrivateServiceGroup;
}

int32_t TLWShapesGroup::Count() const {
  TLockGuard listLock(FListLock);
  int32_t count = 0;
  for (const auto& group : FList) count += group->Count();
  return count;
}

void TLWShapesGroup::UpdateZIndexShapes() {
  if (FInDraw || FInZIndexUpdate) return;
  // Groups that left their zoom range are emptied after the manager's locks are released:
  // clearing frees shapes under their lists' locks, which are taken before the manager's.
  std::vector<TLWShapes*> toClear;
  {
    TLockGuard lock(FCritSect);
    TLockGuard listLock(FListLock);
    if (FList.empty()) return;
    // Hiding a group repaints, and a repaint handler may come back here or change the list: the
    // walk goes by index and a nested rebuild is left to this one.
    FInZIndexUpdate = true;
    FZIndexShapes.clear();
    const bool tileGroupsDue = FWorld != nullptr && (FScreenComplete || FIsMoving);
    for (size_t i = 0; i < FList.size(); ++i) {
      if (tileGroupsDue && FList[i]->FRemoveIfZoomOut) {
        TLWShapes* group = FList[i].get();
        const uint8_t zoom = FWorld->Zoom();
        if (zoom < group->FMinZoom || zoom > group->FMaxZoom) {
          toClear.push_back(group);
          group->setVisible(false);
        } else {
          group->setVisible(zoom == group->FTag);
        }
        if (i >= FList.size()) break;
      }
      TLWShapes* group = FList[i].get();
      if (!group->FisLoading && group->getVisible() && group->FZindex != -120)
        FZIndexShapes.push_back(group);
    }
    std::stable_sort(FZIndexShapes.begin(), FZIndexShapes.end(),
                     [](const TLWShapes* a, const TLWShapes* b) { return a->FZindex < b->FZindex; });
    FInZIndexUpdate = false;
  }
  for (TLWShapes* group : toClear) {
    // A handler may have removed the group meanwhile: clear only a group still listed.
    bool listed = false;
    {
      TLockGuard listLock(FListLock);
      listed = std::any_of(FList.begin(), FList.end(), [group](const std::unique_ptr<TLWShapes>& g) { return g.get() == group; });
    }
    if (listed) group->Clear();
  }
}

void TLWShapesGroup::BeginUpdate() {
  if (FMasterGroup != nullptr) return;
  TLockGuard lock(FCritSect);
  ++FBeginUpdate;
}

void TLWShapesGroup::EndUpdate() {
  if (FMasterGroup != nullptr) return;
  bool done;
  {
    TLockGuard lock(FCritSect);
    if (FBeginUpdate > 0) --FBeginUpdate;
    done = FBeginUpdate == 0;
  }
  if (!done) return;
  {
    // Bounds left stale by removals inside the bracket, in the groups that are not in one of
    // their own.
    TLockGuard lock(FListLock);
    for (const auto& group : FList)
      if (group->UpdateCount() == 0) group->recomputePendingBounds();
  }
  Repaint(false);
}

void TLWShapesGroup::DecEndUpdate() {
  if (FMasterGroup != nullptr) return;
  TLockGuard lock(FCritSect);
  if (FBeginUpdate > 0) --FBeginUpdate;
}

bool TLWShapesGroup::isBeginUpdate() const {
  if (FMasterGroup != nullptr) return FMasterGroup->isBeginUpdate();
  if (FBeginUpdate > 0) return true;
  TLockGuard listLock(FListLock);
  return std::any_of(FList.begin(), FList.end(),
                     [](const std::unique_ptr<TLWShapes>& g) { return g->FBeginUpdate > 0; });
}

void TLWShapesGroup::Repaint(bool /*Force*/) {
  if (FBeginUpdate > 0) return;
  Invalidate();
}

void TLWShapesGroup::Invalidate() {
  if (FMasterGroup != nullptr || FParent == nullptr) return;
  // A release store, not a locked exchange: every move of an animation pass in view asks for a
  // repaint.
  FChanged.store(true, std::memory_order_release);
  if (OnRePaint) OnRePaint(this);
}

void TLWShapesGroup::TileServerChanged(TObject* sender) {
  if (FParent == nullptr) return;
  FChanged = true;
  if (OnChangeTileServer) OnChangeTileServer(sender);
}

std::string TLWShapesGroup::getLocale() {
  if (FLocale.empty()) {
    const std::string language = GetWindowsLanguage(LOCALE_SISO639LANGNAME);
    FLocale = language.substr(0, language.find('_'));
  }
  return FLocale;
}

int32_t TLWShapesGroup::getTileSize() const { return FWorld != nullptr ? FWorld->TileSize() : 256; }

void TLWShapesGroup::setParent(TOrvaneControl* Value) {
  TLockGuard lock(FCritSect);
  TLockGuard listLock(FListLock);
  FParent = Value;
  for (const auto& group : FList) group->FParent = Value;
  for (const auto& group : FRecycleShapes) group->FParent = Value;
}

void TLWShapesGroup::setMasterGroup(TLWShapesGroup* Value) {
  for (const TLWShapesGroup* m = Value; m != nullptr; m = m->FMasterGroup)
    if (m == this) throw EArgumentException("A shape manager cannot be its own master");
  FMasterGroup = Value;
}

}  // namespace orvane
