// Shape groups: adding shapes to a group, the group's state, and the manager's maintenance of the
// whole set (clear, z-index, zoom, tile size).
//
// Lock order, everywhere: a shape list's lock, then the manager's lock (FCritSect), then the lock
// of its group list (FListLock). Work that frees or clears shapes (which takes list locks) runs
// after the manager's locks are released; the groups to work on are collected under them first.
#include <algorithm>
#include <limits>

#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_editpoi.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {


void checkPairs(const std::vector<double>& dLatLngs) {
  if (dLatLngs.size() % 2 != 0) throw EIncompleteData();
}

}  // namespace

TLWShapesLoaders& ShapesLoaders() {
  static TLWShapesLoaders loaders;
  return loaders;
}

void EndShapesLoad(TLWShapes& Group, bool Announce) {
  Group.setModified(true);
  Group.FisLoading = false;
  if (Group.Parent() != nullptr && Announce) Group.NotifyLoad();
  TLWShapeList* lists[] = {Group.Markers(), Group.Pois(), Group.Lines(), Group.Polygones()};
  for (TLWShapeList* list : lists) {
    list->ChangeBounds();
    list->getBounds(true);
  }
  Group.EndUpdate(false);
}

// =============================================================================================
// TLWShapes: adding shapes

TLWShapeMarker* TLWShapes::AddMarker(double Lat, double Lng) { return FMarkers->AddMarker(Lat, Lng); }

TLWShapePOI* TLWShapes::AddPoi(double Lat, double Lng) { return FPois->AddPoi(Lat, Lng); }

TLWShapePOI* TLWShapes::AddPoi(double SWLat, double SWLng, double NELat, double NELng) {
  return FPois->AddPoi(SWLat, SWLng, NELat, NELng);
}

TLWShapePOI* TLWShapes::AddPoint(double Lat, double Lng, TAlphaColor Color, int32_t Size, int32_t BSize) {
  TLWShapePOI* poi = FPois->AddPoi(Lat, Lng);
  poi->setColor(Color);
  poi->setHoverColor(GetHighlightColorBy(Color, 32));
  poi->setBorderColor(ShapeColor(0xFFFFFFFF));
  poi->setHoverBorder(ShapeColor(0xFFFFFFFF));
  poi->setBorderSize(BSize);
  poi->setOpacity(100);
  poi->setWidth(Size);
  poi->setHeight(Size);
  poi->setShape(static_cast<TPOIShape>(0));
  return poi;
}

TLWShapePOI* TLWShapes::AddCircle(double Lat, double Lng) {
  TLWShapePOI* poi = AddPoi(Lat, Lng);
  poi->setFillOpacity(0);
  return poi;
}

TLWShapePOI* TLWShapes::AddCircle(double SWLat, double SWLng, double NELat, double NELng) {
  TLWShapePOI* poi = AddPoi(SWLat, SWLng, NELat, NELng);
  poi->setFillOpacity(0);
  return poi;
}

TLWShapeLine* TLWShapes::AddLine() { return FLines->AddLine(); }

TLWShapeLine* TLWShapes::AddLine(const std::vector<double>& dLatLngs) {
  checkPairs(dLatLngs);
  if (dLatLngs.empty()) return FLines->AddLine();
  return FLines->AddLine(dLatLngs);
}

TLWShapeLine* TLWShapes::AddLine(const TLWShapeLine* dLine) {
  TLWShapeLine* line = FLines->AddLine();
  if (dLine != nullptr) line->Add(dLine);
  return line;
}

TLWShapeLine* TLWShapes::AddEncodedLine(std::string_view EncodedLine, uint8_t precision) {
  TLWShapeLine* line = FLines->AddLine();
  line->setEncodePrecision(precision);
  line->DecodeGeometry(EncodedLine);
  return line;
}

TLWShapePolygone* TLWShapes::AddPolygone() { return FPolys->AddPoly(); }

TLWShapePolygone* TLWShapes::AddPolygone(const std::vector<double>& dLatLngs) {
  checkPairs(dLatLngs);
  if (dLatLngs.empty()) return FPolys->AddPoly();
  std::vector<double> ring(dLatLngs);
  ring.push_back(dLatLngs[0]);
  ring.push_back(dLatLngs[1]);
  return FPolys->AddPoly(ring);
}

TLWShapePolygone* TLWShapes::AddPolygone(const TLWShapeLine* dLine) {
  if (dLine == nullptr) return nullptr;
  return FPolys->AddPoly(dLine);
}

TLWShapePolygone* TLWShapes::AddPolygone(const TLatLng& SouthWest, const TLatLng& NorthEast) {
  return FPolys->AddPoly(std::vector<double>{SouthWest.Lat, SouthWest.Lng, NorthEast.Lat, SouthWest.Lng,
                                             NorthEast.Lat, NorthEast.Lng, SouthWest.Lat, NorthEast.Lng});
}

TLWShapePolygone* TLWShapes::AddEncodedPolygone(std::string_view EncodedLine, uint8_t precision) {
  TLWShapePolygone* poly = FPolys->AddPoly();
  poly->setEncodePrecision(precision);
  poly->DecodeGeometry(EncodedLine);
  return poly;
}

TLWShapeInfoWindow* TLWShapes::AddInfoWindow(const std::string& content) {
  return FInfoWindows->AddInfoWindow(0, 0, content);
}

// =============================================================================================
// TLWShapes: state

void TLWShapes::setOpacity(uint8_t Value) {
  // The group's opacity is a rule of the style sheet for every shape of the group ("#" + name +
  // "._"), applied by the style pass. The rule is not kept in the sheet's text: it belongs to the
  // group, which writes its opacity with its own record.
  const std::string selector = std::string("#").append(FName).append("._");
  TLWCartoStyles* styles = FOwner->Styles();
  if (styles != nullptr) styles->ClearSelector(selector, false);
  if (Value > 100) {
    FOpacity = 255;
    if (styles != nullptr) styles->UpdateStyles(true);
    return;
  }
  FOpacity = Value;
  if (styles == nullptr) return;
  const std::string v = std::to_string(Value);
  styles->addSelectorRule(selector, std::string("opacity:").append(v).append(";fopacity:").append(v));
}

void TLWShapes::setClusterable(bool Value) {
  if (Value == FClusterable) return;
  FClusterable = Value;
  if (Value) FClusterManager->readyPictures();
  setModified(true);
  Update(this);
}

void TLWShapes::Invalidate() {
  FSignalInvalide = true;
  FOwner->Invalidate();
}

void TLWShapes::doInvalidate() {
  FSignalInvalide = false;
  FBeginUpdate = 0;
  TLWShapeList* lists[] = {FMarkers.get(), FPois.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists) {
    list->ChangeBounds();
    list->getBounds(false);
  }
  FOwner->FForceBounds = true;
  FOwner->Styles()->UpdateStyles(true);
}

void TLWShapes::NotifyLoad() {
  if (FParent != nullptr && FOwner->FNotify != nullptr)
    FOwner->FNotify->NotifyMessage(kDeferredLoad, this, nullptr);
}

void TLWShapes::fitBounds() {
  if (!getVisible()) return;
  FOwner->FForceBounds = true;
  TLWShapeList* lists[] = {FMarkers.get(), FPois.get(), FLines.get(), FPolys.get()};
  for (TLWShapeList* list : lists) list->ChangeBounds();
  if (FParent != nullptr && FOwner->FNotify != nullptr) FOwner->FNotify->NotifyMessage(kDeferredFitBounds, this, nullptr);
}

bool TLWShapes::isInArea(double SWLat, double SWLng, double NELat, double NELng) const {
  return FSouthWestLatitude <= NELat && FNorthEastLatitude >= SWLat && FSouthWestLongitude <= NELng &&
         FNorthEastLongitude >= SWLng;
}

bool TLWShapes::ShowOnMap() {
  if (!getVisible()) return false;
  if (FWorld == nullptr) return true;
  return isInArea(FWorld->FSouthWestLatitude, FWorld->FSouthWestLongitude, FWorld->FNorthEastLatitude,
                  FWorld->FNorthEastLongitude);
}

int32_t TLWShapes::TopZindex() const {
  int32_t top = 0;
  const TLWShapeList* lists[] = {FInfoWindows.get(), FPois.get(), FMarkers.get(), FLines.get(), FPolys.get()};
  for (const TLWShapeList* list : lists)
    for (int32_t i = 0; i < list->Count(); ++i) top = std::max(top, list->getShape(i)->ZIndex());
  return top;
}

int32_t TLWShapes::TopAllZindex() const { return FOwner->TopZindex(); }

bool TLWShapes::Selected() const {
  return FMarkers->Selected() || FPois->Selected() || FLines->Selected() || FPolys->Selected();
}

void TLWShapes::setSelected(bool Value) {
  const auto updating = UpdateScope(*this, false);
  FMarkers->setSelected(Value);
  FPois->setSelected(Value);
  FLines->setSelected(Value);
  FPolys->setSelected(Value);
}

// =============================================================================================
// TLWShapesGroup: maintenance of the whole set

std::vector<TLWShapes*> TLWShapesGroup::serializedGroups() const {
  TLockGuard listLock(FListLock);
  std::vector<TLWShapes*> groups;
  for (const auto& group : FList)
    if (group->FSerialize) groups.push_back(group.get());
  return groups;
}

void TLWShapesGroup::Clear() {
  const auto updating = UpdateScope(*this);
  const TScopeExit restoreStopAnim([this, stopAnim = FStopAnim] { FStopAnim = stopAnim; });
  FStopAnim = true;
  std::vector<TLWShapes*> toClear;
  {
    TLockGuard lock(FCritSect);
    FEditShape = nullptr;
    FtoolTipsBringToFront = nullptr;
    TLockGuard listLock(FListLock);
    for (const auto& group : FList)
      if (!group->FProtectToExternClear) toClear.push_back(group.get());
  }
  while (FSelectedShapesList->Count() > 0) FSelectedShapesList->Remove(FSelectedShapesList->getShape(0));
  // Clearing frees shapes, whose destruction takes the manager's locks again and must not find
  // the group list's held: done after the manager's locks are left. A shape event may remove a
  // group meanwhile: only a group still listed is cleared.
  for (TLWShapes* group : toClear) {
    bool listed = false;
    {
      TLockGuard listLock(FListLock);
      listed = std::any_of(FList.begin(), FList.end(),
                           [group](const std::unique_ptr<TLWShapes>& g) { return g.get() == group; });
    }
    if (listed) group->Clear();
  }
  if (FHintShapes != nullptr && FHintShapes->InfoWindows()->Count() == 0) CreateHintWindow();
}

void TLWShapesGroup::InvalideAll() {
  TLockGuard listLock(FListLock);
  for (const auto& group : FList) group->FSignalInvalide = true;
}

int32_t TLWShapesGroup::TopZindex() const {
  int32_t top = 0;
  {
    TLockGuard listLock(FListLock);
    for (const auto& group : FList) top = std::max(top, group->FZindex);
  }
  return top == std::numeric_limits<int32_t>::max() ? top : top + 1;
}

bool TLWShapesGroup::isLoading() {
  TLockGuard listLock(FListLock);
  FisLoading = std::any_of(FList.begin(), FList.end(), [](const std::unique_ptr<TLWShapes>& g) { return g->FisLoading.load(); });
  return FisLoading;
}

TLWShape* TLWShapesGroup::Add(TNativeShape Shape, double Lat, double Lng, std::string_view GroupName) {
  TLWShapes* group = getShapes(GroupName);
  switch (Shape) {
    case nsPoi: return group->AddPoi(Lat, Lng);
    case nsMarker: return group->AddMarker(Lat, Lng);
    case nsPolygon: return group->Polygones()->AddPoly(Lat, Lng);
    case nsInfoWindow: return group->InfoWindows()->AddInfoWindow(Lat, Lng, "");
    case nsLine: break;
  }
  return group->Lines()->AddLine(Lat, Lng);
}

void TLWShapesGroup::Remove(TLWShape* Shape) {
  if (Shape == nullptr) return;
  Shape->Remove();
}

bool TLWShapesGroup::HandledCLick(TLWShape* sender, int32_t _x, int32_t _y) {
  if (sender == nullptr || !sender->getClickable()) return false;
  return sender->HandledCLick(_x, _y);
}

void TLWShapesGroup::ZoomChanged() {
  if (FWorld != nullptr) FStyles->setActualZoom(FWorld->Zoom());
  FUpdateStylesZoom = true;
  FStyles->UpdateStyles(true);
  getBounds();
  // The resize handles of a point of interest in edit mode follow the new zoom: out of edit
  // mode, its size taken again from its unit, and back in.
  if (FEditShapePOI != nullptr) {
    if (TLWShapePOI* poi = FEditShapePOI->Cible(); poi != nullptr && poi->Editable()) {
      poi->setEditable(false);
      poi->setUnit(poi->POIUnit());
      poi->setEditable(true);
    }
  }
}

TLWShapeLine* TLWShapesGroup::AddRoute(const TLWRoutePathSource* routePath, std::string_view GroupName) {
  const auto updating = UpdateScope(*this);
  TLWShapeLine* line = getShapes(GroupName)->Lines()->AddLine();
  line->setAccuracyDraw(4);
  line->setRoutePath(routePath);
  return line;
}

void TLWShapesGroup::ClearFirstDraw() {
  FShapesFirstDraw.clear();
  {
    // The manager's lock keeps the groups listed (a loader thread removes groups under it); the
    // list's lock is only held for the walk.
    TLockGuard lock(FCritSect);
    std::vector<TLWShapes*> tiles;
    {
      TLockGuard listLock(FListLock);
      for (const auto& group : FList)
        if (group->ZIndex() == kVectorTileZIndex) tiles.push_back(group.get());
    }
    for (TLWShapes* group : tiles) group->setMaxZoom(0);
  }
  FChanged = true;
  Repaint();
}

void TLWShapesGroup::ClearNoOnMapVectorTiles() {
  FShapesFirstDraw.clear();
  std::vector<TLWShapes*> gone;
  {
    TLockGuard listLock(FListLock);
    for (const auto& group : FList) {
      if (group->ZIndex() != kVectorTileZIndex || group->isLoading()) continue;
      // The draw pass refreshes the bounds of a tile group's lists, not the group's own: taken
      // here before they are compared with the view.
      group->getBounds(false);
      if (!group->ShowOnMap()) gone.push_back(group.get());
    }
  }
  // Removed as any group is (cleared, then recycled or freed), so nothing keeps pointing at it.
  for (TLWShapes* group : gone) RemoveShapes(group);
  Repaint();
}

void TLWShapesGroup::doOnOSMLoaded(TLWShapes* Group) {
  if (Group == nullptr) return;
  if (!Group->FDefaultOsmStyles) {
    // The built-in rules first (made to select this group), the sheet's own rules after them.
    const std::string previous = FStyles->Rules();
    FStyles->setTextRules(TLWCartoStyles::OsmStyleSheetFor(Group->Name()).append("\r\n").append(previous));
    Group->FDefaultOsmStyles = true;
  }
  if (OnOSMLoaded) OnOSMLoaded(Group);
}

void TLWShapesGroup::MapEndMove() {
  FChanged = true;
  FIsMoving = false;
  FStopDraw = false;
  {
    TLockGuard listLock(FListLock);
    for (const auto& group : FList) group->ChangeBounds();
  }
  searchTraffic();
  Repaint(false);
}

namespace {
// The traffic overlay's group.
constexpr std::string_view kTrafficGroup = "_traffic_";
}  // namespace

void TLWShapesGroup::searchTraffic() {
  if (FParent == nullptr || !FTrafficLayer || FisTraffic || FWorld == nullptr) return;
  if (GetTickCountFrom(FLastTrafficSearch) <= 250) return;
  FisTraffic = true;
  FLastTrafficSearch = GetTickCount();
  getShapes(std::string_view(kTrafficGroup))->Clear();
  if (FGeoLocalise == nullptr) return;
  FGeoLocalise->TrafficArea(FWorld->FSouthWestLatitude, FWorld->FSouthWestLongitude, FWorld->FNorthEastLatitude,
                            FWorld->FNorthEastLongitude);
}

void TLWShapesGroup::setTrafficLayer(bool Value) {
  if (Value == FTrafficLayer) return;
  FTrafficLayer = Value;
  TLWShapes* traffic = getShapes(std::string_view(kTrafficGroup));
  traffic->Clear();
  traffic->setVisible(Value);
  traffic->FClickable = true;
  MapEndMove();
}

void TLWShapesGroup::doTraffic(TObject* /*Sender*/, const std::string& Value) {
  FisTraffic = false;
  if (FParent == nullptr || Value.empty() || !FTrafficLayer) return;
  {
    const auto update = UpdateScope(*this);
    TLWShapes* traffic = getShapes(std::string_view(kTrafficGroup));
    traffic->FSerialize = false;
    traffic->setZIndex(-1);
    {
      const auto groupUpdate = UpdateScope(*traffic, false);
      traffic->setTotxt(Value);
    }
    traffic->setModified(true);
    traffic->FClickable = true;
  }
  if (OnTraffic) OnTraffic(this);
}

void TLWShapesGroup::setTileSize(int32_t Value) {
  if (FWorld == nullptr || Value == FWorld->TileSize()) return;
  // A size below one tile of 256 pixels would leave the world without pixels: ignored.
  const int32_t size = (Value / 256) * 256;
  if (size < 256) return;
  FWorld->SetTileSize(size);
  FWorld->FScaleTileSize = size;
  for (TLWShapes* group : FZIndexShapes) group->setModified(true);
}

}  // namespace orvane
