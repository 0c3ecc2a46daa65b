// The line editors: the handle that follows a line, the line re-routed through way points, and
// the stretch of a line between two ends.
#include "tools/ulwEditNativeLine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// A shape out of its list (nothing when it is in none).
void freeShape(TLWShape* Shape) {
  // A shape with no list is left alone, and the index is looked up right at the deletion, so
  // callers may pass null or a shape already out of its list.
  if (Shape == nullptr || Shape->Parent() == nullptr) return;
  const int32_t index = Shape->IndexOf();
  if (index >= 0) Shape->Parent()->Delete(index);
}

// A companion group of the editors: not saved, kept by the manager's own clearing.
TLWShapes* companionGroup(TLWShapesGroup* Manager, const std::string& Name) {
  TLWShapes* group = Manager->getShapes(Name);
  group->FSerialize = false;
  group->setProtectToExternClear(true);
  return group;
}

// The group of that name when it exists.
TLWShapes* existingGroup(TLWShapesGroup* Manager, const std::string& Name) {
  // The check for existence comes first because companionGroup uses getShapes to make a group
  // under a new name. Asking getShapes straight away could bring an empty group back while the
  // editors merely look for theirs.
  if (Manager == nullptr || Name.empty() || !Manager->isExistsShapes(Name)) return nullptr;
  return Manager->getShapes(Name);
}

// The route-line editor of the map's routing front.
class TRouteLineEditor final : public TLWRouteLineEditor {
public:
  TLWShapeLine* Line() const override { return FEditor.Line(); }
  void setLine(TLWShapeLine* Line) override { FEditor.setLine(Line); }
  void setRouteType(TMQRouteType Value) override { FEditor.setRouteType(Value); }
  // A member held by value, public so that LineToRouteOf can hand out its address. The editor
  // therefore lives exactly as long as this wrapper.
  TlwNativeLineToRoute FEditor;
};

// Every routing front made once the library is loaded gets its editor.
[[maybe_unused]] const bool kRouteLineEditorMaker = [] {
  SetRouteLineEditorMaker([]() -> std::unique_ptr<TLWRouteLineEditor> { return std::make_unique<TRouteLineEditor>(); });
  return true;
}();

}  // namespace

// Null when there is no routing front or when its line editor is of another type. The pointer
// leads into the front's own editor object, so it must not be kept beyond it.
TlwNativeLineToRoute* LineToRouteOf(const TLWRouting* Routing) {
  auto* editor = Routing != nullptr ? dynamic_cast<TRouteLineEditor*>(Routing->LineEditor()) : nullptr;
  return editor != nullptr ? &editor->FEditor : nullptr;
}

// =============================================================================================
// TlwSelectPointNativeLine

TlwSelectPointNativeLine::TlwSelectPointNativeLine() : FObserver(std::make_unique<TOrvaneObserver>()) {
  FObserver->OnMapShapeFree = [this](TObject* Shape) { onShapeFree(Shape); };
  // The three route messages go through the one mapMessage hook with their code, so a derived
  // editor can handle routes and freed shapes in one place.
  FObserver->OnMapAddRoute = [this](TObject* Param) { mapMessage(kMsgAddRoute, Param); };
  FObserver->OnMapChangeRoute = [this](TObject* Param) { mapMessage(kMsgChangeRoute, Param); };
  FObserver->OnMapErrorRoute = [this](TObject* Param) { mapMessage(kMsgErrorRoute, Param); };
  // The map goes: the line is given back while its shapes still exist.
  FObserver->OnMapFree = [this](TObject*) {
    releaseLine();
    detachMap();
  };
}

// Posted calls are cancelled first, since they capture this. Derived destructors have already
// released the line by the time this runs, and releaseLine then returns at once because FLine is
// null.
TlwSelectPointNativeLine::~TlwSelectPointNativeLine() {
  Dispatcher().cancel(FToken);
  releaseLine();
  detachMap();
}

std::string TlwSelectPointNativeLine::freshId() {
  // One counter for the process: two editors never share a companion group, whatever lists
  // their lines belong to.
  static std::atomic<int64_t> next{0};
  return std::to_string(next.fetch_add(1));
}

// Moving from one line to another of the same map keeps the observer attached. With another map,
// the observer leaves the old one before it joins the new one.
void TlwSelectPointNativeLine::attachMap(TOrvaneControl* Map) {
  if (Map == FMap) return;
  detachMap();
  FMap = Map;
  if (FMap != nullptr) FMap->Attach(FObserver.get());
}

void TlwSelectPointNativeLine::detachMap() {
  // Once the observer has been told that the map is going, Detach is no longer called on it;
  // dropping the pending messages and the pointer is enough.
  if (FMap != nullptr && !FObserver->MapFree()) FMap->Detach(FObserver.get());
  FObserver->CancelPending();
  FMap = nullptr;
}

TLWShapesGroup* TlwSelectPointNativeLine::Manager() const {
  // The manager is reached through the line, so Manager, Group and wayPointGroup all give null as
  // soon as FLine is null. Code that removes a companion group must therefore run before FLine is
  // cleared.
  return FLine != nullptr ? FLine->getOwnerShapes() : nullptr;
}

TLWShapes* TlwSelectPointNativeLine::Group() const { return existingGroup(Manager(), FGroupName); }

// Reacts to any shape the map reports as freed. For the edited line, lineFreed runs first, while
// FLine still leads to the manager, and then the companion group is removed. No look or handler is
// written back to a line that is going. Any other shape is passed on to mapMessage.
void TlwSelectPointNativeLine::onShapeFree(TObject* Shape) {
  if (Shape == nullptr) return;
  if (Shape == FSelect) FSelect = nullptr;
  if (Shape == FLine) {
    // The line goes: nothing of it is given back.
    lineFreed();
    if (TLWShapes* group = Group()) {
      group->Clear();
      group->Remove();
    }
    FLine = nullptr;
    FSelect = nullptr;
    FGroupName.clear();
    return;
  }
  mapMessage(kMsgShapeFree, Shape);
}

// The previous line is given back before anything else. A line without a manager or a group is not
// taken, which leaves the editor with no line at all; that is why the derived versions test FLine
// again after calling this one.
void TlwSelectPointNativeLine::setLine(TLWShapeLine* Value) {
  if (Value == FLine) return;
  releaseLine();
  if (Value == nullptr) return;
  TLWShapesGroup* manager = Value->getOwnerShapes();
  TLWShapes* lineGroup = Value->getGroup();
  if (manager == nullptr || lineGroup == nullptr) return;
  FLine = Value;
  FIsPolygon = dynamic_cast<TLWShapePolygone*>(Value) != nullptr;
  ShowSelect = true;
  FGroupName = "_selection_" + freshId();
  attachMap(Value->getOwnerMap());

  // The look is saved, then highlighted.
  FSaved = TSaved{};
  // These values must be read before the setters below replace them, as releaseLine writes them
  // back one by one. The scale is raised relative to the saved one, for example from 1 to 1.5.
  FSaved.Visible = Value->Visible();
  FSaved.ShowText = Value->ShowText();
  FSaved.BorderSize = Value->BorderSize();
  FSaved.BorderColor = Value->BorderColor();
  FSaved.HoverBorder = Value->HoverBorderColor();
  FSaved.Scale = Value->Scale();
  FSaved.Focusable = Value->Focusable();
  Value->setFocusable(false);
  Value->setScale(FSaved.Scale * 1.5);
  Value->setBorderSize(4);
  const TAlphaColor contrast = GetContrastingColor(FSaved.BorderColor);
  Value->setBorderColor(contrast);
  Value->setHoverBorder(contrast);

  TLWShapes* group = companionGroup(manager, FGroupName);
  group->Pois()->setHitBorder(8);
  group->FHintFontSize = 11;

  // The route markers of the line are put back when it is given back.
  TLWShapeMarkerList* markers = Value->getShapes()->Markers();
  // With two markers or more, the first and the last are taken as the start and the end of the
  // route. With fewer, both names stay empty and releaseLine adds no marker.
  if (markers->Count() >= 2) {
    FSaved.StartImage = (*markers)[0]->filename();
    FSaved.EndImage = (*markers)[markers->Count() - 1]->filename();
  }

  // The line's own handlers are kept for two uses: the mouse handlers are still called from the
  // editor's, and all three are put back by releaseLine. The replacements capture this, so the
  // line must be given back before the editor goes.
  FSaved.OnMouseOverPoint = Value->OnShapeMouseOverPoint.function();
  FSaved.OnMouseOut = Value->OnShapeMouseOut.function();
  FSaved.OnClick = Value->OnShapeClick.function();
  Value->OnShapeMouseOverPoint = [this](TObject*, double Lat, double Lng) { doLineMouseOverPoint(Lat, Lng); };
  Value->OnShapeMouseOut = [this](TObject*, TLWShape* Item) { doMouseOut(Item); };
  // A click on the line itself does nothing: the handle under the mouse takes the clicks.
  Value->OnShapeClick = [](TObject*, TLWShape*) {};
  Value->setShowText(false);

  group->Clear();
  group->setZIndex(lineGroup->ZIndex() + 10);
  // The position is a placeholder. The handle is made invisible below and gets a real place from
  // moveHandle before showHandle shows it.
  FSelect = group->AddPoi(-2, -2);
  const float worldScale = Value->World() != nullptr && Value->World()->FScale > 0 ? Value->World()->FScale : 1.0f;
  // The side follows the scale of the line's world: a scale of 1.5 gives 15, while no world, or a
  // scale of 0, counts as 1 and gives 10.
  const int32_t side = static_cast<int32_t>(std::lround(worldScale * 10));
  FSelect->setShape(poiRect);
  FSelect->setWidthHeight(side, side);
  FSelect->setBorderSize(2);
  FSelect->setZIndex(Value->ZIndex() + 10);
  FSelect->setFocusable(false);
  FSelect->setColor(0xFFFFFFFF);
  FSelect->setHoverColor(0xFFFFFFFF);
  FSelect->setBorderColor(0xFF000000);
  FSelect->setHoverBorder(0xFF000000);
  FSelect->setVisible(false);
  FSelect->OnShapeMouseOver = [this](TObject*, TLWShape*) { doHandleMouseOver(); };
  FSelect->OnShapeMouseOut = [this](TObject*, TLWShape* Item) { doMouseOut(Item); };
  // The position reported is the handle's, which has been moved onto the line, and not the raw
  // point of the mouse.
  FSelect->OnShapeClick = [this](TObject*, TLWShape* Handle) {
    if (OnClick && FLine != nullptr) OnClick(FLine, Handle->Latitude(), Handle->Longitude());
  };
}

// The group is fetched and removed while FLine is still set, because it is found through the line.
// FLine and FSelect are then cleared before the line's properties are restored through the local
// pointer, so that a handler set off by one of these setters finds the editor without a line.
void TlwSelectPointNativeLine::releaseLine() {
  if (FLine == nullptr) return;
  TLWShapeLine* line = FLine;
  if (TLWShapes* group = Group()) {
    group->Clear();
    group->Remove();
  }
  FSelect = nullptr;
  FLine = nullptr;
  FGroupName.clear();
  line->unFocus();
  line->setVisible(FSaved.Visible);
  line->setShowText(FSaved.ShowText);
  line->OnShapeMouseOverPoint = FSaved.OnMouseOverPoint;
  line->OnShapeMouseOut = FSaved.OnMouseOut;
  line->OnShapeClick = FSaved.OnClick;
  line->setBorderSize(FSaved.BorderSize);
  line->setBorderColor(FSaved.BorderColor);
  line->setHoverBorder(FSaved.HoverBorder);
  line->setScale(FSaved.Scale);
  line->setFocusable(FSaved.Focusable);
  // The start and end markers come back when the companion group lost them.
  if (line->Count() > 0) {
    TLWShapes* companion = line->getShapes();
    TLWShapeMarkerList* markers = companion->Markers();
    TLWShapePOIList* pois = companion->Pois();
    // A marker counts as still there when one of the same file name is in the group, wherever it
    // stands.
    auto present = [&](const std::string& Image) {
      for (int32_t i = 0; i < markers->Count(); ++i)
        if ((*markers)[i]->filename() == Image) return true;
      return false;
    };
    // HintPoi is the place in the group's list of points from which the hint is copied: 0 for the
    // start, 1 for the end. If the list is shorter, the marker comes back without a hint.
    auto add = [&](const std::string& Image, int32_t Index, int32_t HintPoi, bool End) {
      if (Image.empty() || present(Image)) return;
      const TLWPointLine* p = line->Path(Index);
      TLWShapeMarker* marker = companion->AddMarker(p->FLat, p->FLng);
      marker->setFilename(Image);
      marker->setRotation(true);
      marker->setYAnchor(32);
      if (End) marker->setXAnchor(0);
      if (pois->Count() > HintPoi) marker->setHint((*pois)[HintPoi]->getHint());
    };
    add(FSaved.StartImage, 0, 0, false);
    add(FSaved.EndImage, line->Count() - 1, 1, true);
  }
  // Emptying the saved state also drops the copies of the line's handlers and whatever they
  // captured.
  FSaved = TSaved{};
}

void TlwSelectPointNativeLine::moveHandle(double Lat, double Lng) {
  if (FSelect == nullptr) return;
  // While it is being moved the handle is not ready, and the mouse handlers and setPosition return
  // at once in that state. Without this, an event raised by the move could start another one.
  FSelect->setReady(false);
  FSelect->SetPosition(Lat, Lng);
  FSelect->setReady(true);
}

void TlwSelectPointNativeLine::hideHandle() {
  if (FSelect != nullptr && FSelect->Visible()) FSelect->setVisible(false);
}

void TlwSelectPointNativeLine::showHandle() {
  if (FSelect != nullptr && ShowSelect && !FSelect->Visible()) FSelect->setVisible(true);
}

// Gives the point of the line nearest to the one passed and, on request, the index of its segment.
// A negative index means that no point was found; it is written to Segment as well, so callers
// must test the result before using either.
bool TlwSelectPointNativeLine::nearestOnLine(double Lat, double Lng, double& nLat, double& nLng, int32_t* Segment) {
  if (FLine == nullptr) return false;
  const int32_t index = FLine->IndexAndPositionOfNearestPointTo(Lat, Lng, nLat, nLng);
  if (Segment != nullptr) *Segment = index;
  return index >= 0;
}

void TlwSelectPointNativeLine::doLineMouseOverPoint(double Lat, double Lng) {
  if (FLine == nullptr || FSelect == nullptr || !FSelect->Ready()) return;
  if (!FLine->Ready()) {
    hideHandle();
    return;
  }
  double lat = Lat, lng = Lng;
  // On a polygon the mouse may be well inside the area, so the point is first brought to the
  // outline. On a plain line the reported point is used as it is.
  if (FIsPolygon && !nearestOnLine(Lat, Lng, lat, lng)) return;
  moveHandle(lat, lng);
  showHandle();
  if (TLWShapesGroup* manager = Manager()) manager->setShapeHover(FSelect);
  // OnMouseOver takes the place of the line's own handler: the saved one is called when the editor
  // has none, and the two are not both called.
  if (OnMouseOver)
    OnMouseOver(FLine, lat, lng);
  else if (FSaved.OnMouseOverPoint)
    FSaved.OnMouseOverPoint(FLine, lat, lng);
  if (OnshapeMove) OnshapeMove(this, FSelect);
}

void TlwSelectPointNativeLine::doHandleMouseOver() {
  if (FLine == nullptr || FSelect == nullptr || !FSelect->Ready() || FMap == nullptr) return;
  const TLatLng mouse = FMap->MouseLatLng();
  double lat = 0, lng = 0;
  if (!nearestOnLine(mouse.Lat, mouse.Lng, lat, lng)) return;
  int64_t mx = 0, my = 0, nx = 0, ny = 0;
  FMap->FromLatLngToXY(mouse.Lat, mouse.Lng, mx, my);
  FMap->FromLatLngToXY(lat, lng, nx, ny);
  const double pixels = std::hypot(static_cast<double>(mx - nx), static_cast<double>(my - ny));
  // The handle follows the mouse while the nearest point of the line is closer to it than the
  // handle's width. With a width of 15, an offset of 3 by 4 pixels is a distance of 5 and moves
  // it; an offset of 30 pixels leaves it in place.
  if (pixels < FSelect->getWidth()) {
    moveHandle(lat, lng);
    FSelect->Update();
  }
  showHandle();
  if (OnshapeMove) OnshapeMove(this, FSelect);
}

// Serves both the line and the handle. The line's saved handler gets the line as its sender in
// either case, and Item tells which shape the mouse left.
void TlwSelectPointNativeLine::doMouseOut(TLWShape* Item) {
  hideHandle();
  if (FSaved.OnMouseOut) FSaved.OnMouseOut(FLine, Item);
  if (OnshapeMouseOut) OnshapeMouseOut(this, Item);
}

void TlwSelectPointNativeLine::setPosition(double Lat, double Lng) {
  if (FLine == nullptr || FSelect == nullptr || !FSelect->Ready()) return;
  double lat = 0, lng = 0;
  if (!nearestOnLine(Lat, Lng, lat, lng)) return;
  moveHandle(lat, lng);
  showHandle();
}

void TlwSelectPointNativeLine::setPosition(double DistanceMeter) {
  if (FLine == nullptr || FSelect == nullptr || !FSelect->Ready()) return;
  double lat = 0, lng = 0;
  int32_t index = 0, heading = 0;
  bool end = false;
  // The distance is rounded to a whole metre first, so 1234.6 looks up 1235. When the line has no
  // such place, the handle stays as it was.
  if (!FLine->getLatLngFromMeter(true, static_cast<int32_t>(std::lround(DistanceMeter)), lat, lng, index, heading, end))
    return;
  moveHandle(lat, lng);
  showHandle();
}

// =============================================================================================
// TlwNativeLineToRoute

TlwNativeLineToRoute::TlwNativeLineToRoute() = default;

// The route must be released before the line, since abandoning a request and finding the way point
// group both need FLine. Both calls belong here and not in the base destructor, which runs when
// this class's members are already gone.
TlwNativeLineToRoute::~TlwNativeLineToRoute() {
  Dispatcher().cancel(FToken);
  releaseRoute();
  releaseLine();
}

TLWShapes* TlwNativeLineToRoute::wayPointGroup() const { return existingGroup(Manager(), FWayGroupName); }

// Zero stands for no timer, so this may be called at any time, more than once, and from the
// timer's own callback.
void TlwNativeLineToRoute::stopTimer() {
  if (FTimer != 0) Dispatcher().removeTimer(FTimer);
  FTimer = 0;
}

void TlwNativeLineToRoute::abandonRequest() {
  if (!FRouting || FLine == nullptr) return;
  // The queue forgets the line: a late answer ends as a failure of no line, and the handler the
  // request holds is never called.
  if (TLWShapesGroup* manager = Manager()) manager->forgetRouteLine(FLine);
  FLine->EndUpdate();
  // The line gets back the forwarding handler that Route installs. FPathChangeTaken stays set, so
  // releaseRoute still knows that the line's own handler has to be restored later.
  FLine->OnShapePathChange = [this](TObject* Sender) {
    if (FSavedPathChange) FSavedPathChange(Sender);
  };
}

void TlwNativeLineToRoute::restoreLook() {
  if (FLine == nullptr) return;
  FLine->setPenStyle(FSavedPenStyle);
  FLine->setBorderSize(FSavedBorderSize);
}

// The order matters: abandonRequest does nothing once FRouting is false, and the saved handler
// must be on the line again before the copy is emptied. The end markers are just forgotten here,
// because they live in the selection group that releaseLine clears.
void TlwNativeLineToRoute::releaseRoute() {
  stopTimer();
  if (FLine != nullptr) {
    if (FRouting) {
      abandonRequest();
      restoreLook();
      FLine->setReady(true);
      FLine->setVisible(true);
    }
    if (FPathChangeTaken) FLine->OnShapePathChange = FSavedPathChange;
  }
  FRouting = false;
  FPathChangeTaken = false;
  FSavedPathChange = nullptr;
  if (TLWShapes* group = wayPointGroup()) {
    group->Clear();
    group->Remove();
  }
  FWayGroupName.clear();
  FWayPoints.clear();
  FAddedWayPoint = nullptr;
  FStart = FEnd = nullptr;
}

// Does the bookkeeping of releaseRoute without touching the line itself. The selection group with
// the handle and the end markers is removed by onShapeFree right after this call.
void TlwNativeLineToRoute::lineFreed() {
  // The line's own free ended its request in the queue.
  stopTimer();
  FRouting = false;
  FPathChangeTaken = false;
  FSavedPathChange = nullptr;
  if (TLWShapes* group = wayPointGroup()) {
    group->Clear();
    group->Remove();
  }
  FWayGroupName.clear();
  FWayPoints.clear();
  FAddedWayPoint = nullptr;
  FStart = FEnd = nullptr;
}

void TlwNativeLineToRoute::setLine(TLWShapeLine* Value) {
  if (Value == FLine) return;
  // The route is released while FLine is still the old line; the base call that follows then gives
  // that line back and takes the new one.
  releaseRoute();
  TlwSelectPointNativeLine::setLine(Value);
  FModified = false;
  if (FLine == nullptr) return;
  TLWShapesGroup* manager = Manager();
  TLWShapes* wayPoints = companionGroup(manager, FWayGroupName = "_waypoints_" + freshId());
  wayPoints->setDontScaleToZoom(true);
  // The selection group lies 10 above the line's group, so 20 puts the way points above the handle
  // and the end markers.
  wayPoints->setZIndex(FLine->getGroup()->ZIndex() + 20);

  FSelect->setDraggable(FEnabled);
  FSelect->OnShapeDragEnd = [this](TObject*) { Route(FSelect); };
  FSavedPenStyle = FLine->PenStyle();
  // Read after the base class has highlighted the line, so this is the border of the highlight.
  // restoreLook returns the line to its highlighted state after a route, and the border it had
  // before editing comes back in releaseLine.
  FSavedBorderSize = FLine->BorderSize();
  TLWShapes* group = Group();
  group->FShowHint = false;
  group->setDontScaleToZoom(true);
  placeMarkers();
}

// Makes an end marker in the selection group. The letter is stored as the description, which the
// drawing handler prints in bold white over the marker's rectangle. Needs a line and its group.
TLWShapePOI* TlwNativeLineToRoute::newMarker(const char* Letter, double Lat, double Lng) {
  TLWShapePOI* marker = Group()->AddPoi(Lat, Lng);
  marker->setShape(poiRect);
  marker->setWidthHeight(24, 24);
  marker->setZIndex(FLine->ZIndex() + 1000);
  marker->setRotation(true);
  marker->setFocusable(false);
  marker->setColor(FLine->Color());
  marker->setHoverColor(FLine->HoverColor());
  marker->setHint(Letter);
  marker->setDescription(Letter);
  marker->setDraggable(FEnabled);
  marker->OnAfterDraw = [](TLWCanvas& Canvas, TRect& Rect, TLWShape* Item) {
    Canvas.Font().Style = {TFontStyle::fsBold};
    Canvas.setFontColor(0xFFFFFFFF);
    Canvas.TextRect(Rect, Rect.Left, Rect.Top, Item->Description());
  };
  // Dragging an end adds no way point: Route does that for the handle alone, and for other shapes
  // it simply reads the new positions.
  marker->OnShapeDragEnd = [this, marker](TObject*) { Route(marker); };
  // A click lets the line go; the marker it frees is not the one running the click.
  marker->OnShapeClick = [this](TObject*, TLWShape*) {
    if (FEnabled) Dispatcher().postNextTurn([this] { setLine(nullptr); }, &FToken);
  };
  return marker;
}

// The first call makes the two markers; later calls move them to the first and last points of the
// path. After a route, a marker dropped beside a road thus ends up where the new path really
// begins or ends.
void TlwNativeLineToRoute::placeMarkers() {
  if (FLine == nullptr || FLine->Count() == 0) return;
  const TLWPointLine* first = FLine->Path(0);
  const TLWPointLine* last = FLine->Path(FLine->Count() - 1);
  if (FStart == nullptr) FStart = newMarker("A", first->FLat, first->FLng);
  else FStart->SetPosition(first->FLat, first->FLng);
  if (FEnd == nullptr) FEnd = newMarker("B", last->FLat, last->FLng);
  else FEnd->SetPosition(last->FLat, last->FLng);
}

void TlwNativeLineToRoute::setEnabled(bool Value) {
  FEnabled = Value;
  if (FSelect != nullptr) FSelect->setDraggable(Value);
  if (FStart != nullptr) FStart->setDraggable(Value);
  if (FEnd != nullptr) FEnd->setDraggable(Value);
  // Way points added as fixed carry another property value and stay undraggable whatever is set
  // here.
  for (TLWShapePOI* w : FWayPoints)
    if (w->getProperty("waypoint") == "drag") w->setDraggable(Value);
}

void TlwNativeLineToRoute::setRouteType(TMQRouteType Value) {
  if (Value == FRouteType) return;
  FRouteType = Value;
  // Route refuses to start while another route is awaited. The new type is stored all the same and
  // is used by the next request.
  if (FLine != nullptr) Route(nullptr);
}

// Adds a way point that looks like the handle, without asking for a route. Way points are visited
// in the order in which they were added, not by their place along the line.
void TlwNativeLineToRoute::AddWayPoint(double lat, double lng, bool isDraggable) {
  TLWShapes* group = wayPointGroup();
  if (FLine == nullptr || group == nullptr || FSelect == nullptr) return;
  TLWGeoLocaliseFront* front = Manager()->FGeoLocalise;
  const int32_t digits = front != nullptr ? front->DecimalPrecision() : 5;
  const double scale = std::pow(10.0, digits);
  // Coordinates are rounded to the geocoder's precision, or to 5 decimals when there is none:
  // 48.1234567 becomes 48.12346.
  TLWShapePOI* w = group->AddPoi(std::round(lat * scale) / scale, std::round(lng * scale) / scale);
  w->setShape(FSelect->POIShape());
  w->setWidthHeight(FSelect->OriginalWidth(), FSelect->OriginalHeight());
  w->setXAnchor(FSelect->XAnchor());
  w->setYAnchor(FSelect->YAnchor());
  w->setBorderSize(FSelect->BorderSize());
  w->setBorderColor(FSelect->BorderColor());
  w->setHoverBorder(FSelect->HoverBorderColor());
  w->setZIndex(FLine->ZIndex() + 10);
  if (isDraggable) {
    w->setColor(FSelect->Color());
    w->setHoverColor(FSelect->HoverColor());
    w->setProperty("waypoint", "drag");
    w->setDraggable(FEnabled);
    w->OnShapeDragEnd = [this, w](TObject*) { Route(w); };
    w->OnShapeMouseOver = [this](TObject*, TLWShape*) { hideHandle(); };
    // The way point goes on the next turn: it is the shape running the double click.
    w->OnShapeDblClick = [this, w](TObject*, TLWShape*) {
      Dispatcher().postNextTurn(
          [this, w] {
            // The way point may have been freed between the double click and this turn. The
            // pointer is merely compared with those in the list, so an outdated one is not
            // followed.
            if (std::find(FWayPoints.begin(), FWayPoints.end(), w) == FWayPoints.end()) return;
            if (FLine == nullptr || !FLine->Ready()) return;
            removeWayPoint(w);
            Route(nullptr);
          },
          &FToken);
    };
  } else {
    w->setColor(FLine->Color());
    w->setHoverColor(FLine->Color());
    w->setProperty("waypoint", "fixed");
    w->setDraggable(false);
  }
  FWayPoints.push_back(w);
}

// A flat list of latitude and longitude by turns, in visiting order: two way points give four
// numbers.
std::vector<double> TlwNativeLineToRoute::WayPoints() const {
  std::vector<double> out;
  for (const TLWShapePOI* w : FWayPoints) {
    out.push_back(w->Latitude());
    out.push_back(w->Longitude());
  }
  return out;
}

void TlwNativeLineToRoute::removeWayPoint(TLWShapePOI* WayPoint) {
  // The way point leaves the list before it is freed, so neither FWayPoints nor FAddedWayPoint
  // points to a deleted shape while the map reports the deletion.
  FWayPoints.erase(std::remove(FWayPoints.begin(), FWayPoints.end(), WayPoint), FWayPoints.end());
  if (FAddedWayPoint == WayPoint) FAddedWayPoint = nullptr;
  freeShape(WayPoint);
}

void TlwNativeLineToRoute::doLineMouseOverPoint(double Lat, double Lng) {
  if (FRouting) {
    hideHandle();
    return;
  }
  TlwSelectPointNativeLine::doLineMouseOverPoint(Lat, Lng);
}

// Asks for a new route from A through the way points to B. The call is dropped without notice when
// the line is not ready, a route is already awaited or an end marker is missing. The answer comes
// back through mapMessage, or the timer gives up; both paths make the line ready and visible
// again.
void TlwNativeLineToRoute::Route(TLWShape* Dragged) {
  if (FLine == nullptr || !FLine->Ready() || FRouting || FStart == nullptr || FEnd == nullptr) return;
  TLWShapesGroup* manager = Manager();
  if (manager == nullptr) return;
  FLine->setReady(false);
  FAddedWayPoint = nullptr;
  if (Dragged != nullptr && Dragged == FSelect) {
    // The handle's position becomes a way point before the coordinates are collected, so the
    // request includes it. FAddedWayPoint remembers it so that a failed route can take it away
    // again.
    AddWayPoint(FSelect->Latitude(), FSelect->Longitude(), true);
    FAddedWayPoint = FWayPoints.empty() ? nullptr : FWayPoints.back();
    hideHandle();
  }
  // The line's handler is taken once per line. Taking it again on the next route would save the
  // forwarding handler as the line's own, and it would then call itself without end.
  if (!FPathChangeTaken) {
    FSavedPathChange = FLine->OnShapePathChange.function();
    FPathChangeTaken = true;
    FLine->OnShapePathChange = [this](TObject* Sender) {
      if (FSavedPathChange) FSavedPathChange(Sender);
    };
  }
  std::vector<double> coords{FStart->Latitude(), FStart->Longitude()};
  for (const TLWShapePOI* w : FWayPoints) {
    coords.push_back(w->Latitude());
    coords.push_back(w->Longitude());
  }
  coords.push_back(FEnd->Latitude());
  coords.push_back(FEnd->Longitude());

  FLine->setPenStyle(psDot);
  FLine->setBorderSize(0);
  FLine->setVisible(false);
  setEnabled(false);
  // The flag and the timer are set before the request goes out, because an answer that finds
  // FRouting false is ignored by mapMessage.
  FRouting = true;
  if (RouteTimeOut > 0)
    FTimer = Dispatcher().addTimer(
        RouteTimeOut,
        [this] {
          // abandonRequest has to come before routeFailed, which clears FRouting; in the other
          // order the queue would keep the line and a late answer could still change it.
          stopTimer();
          if (!FRouting) return;
          abandonRequest();
          routeFailed();
        },
        &FToken);
  manager->RoutingRequest(coords, FRouteType, 0, FLine, "", FLine->getGroup()->Name(), true);
}

void TlwNativeLineToRoute::mapMessage(uint32_t Msg, TObject* Param) {
  // A freed marker or way point is taken out of the editor's pointers by comparing addresses,
  // without reading the shape.
  if (Msg == kMsgShapeFree) {
    if (Param == FStart) FStart = nullptr;
    if (Param == FEnd) FEnd = nullptr;
    const auto it = std::find(FWayPoints.begin(), FWayPoints.end(), Param);
    if (it != FWayPoints.end()) {
      if (*it == FAddedWayPoint) FAddedWayPoint = nullptr;
      FWayPoints.erase(it);
    }
    return;
  }
  if (Msg != kMsgAddRoute && Msg != kMsgChangeRoute && Msg != kMsgErrorRoute) return;
  const auto* request = dynamic_cast<const TLWThreadDataRoute*>(Param);
  // The map reports the routes of all its lines. Those for another line, and those that come when
  // no route is awaited, are left alone.
  if (!FRouting || FLine == nullptr || request == nullptr || request->Line() != FLine) return;
  if (Msg == kMsgErrorRoute)
    routeFailed();
  else
    routeArrived();
}

void TlwNativeLineToRoute::routeArrived() {
  stopTimer();
  FRouting = false;
  // From here on the way point added by the drag belongs to the route, and a later failure will
  // not remove it.
  FAddedWayPoint = nullptr;
  restoreLook();
  hideHandle();
  FModified = true;
  if (OnChange) OnChange(FLine);
  if (FLine == nullptr) return;  // the handler let the line go
  setEnabled(true);
  placeMarkers();
  FLine->setReady(true);
  FLine->setVisible(true);
  FLine->Update();
}

void TlwNativeLineToRoute::routeFailed() {
  stopTimer();
  FRouting = false;
  restoreLook();
  hideHandle();
  // The way point the handle's drag added goes with the route that failed.
  if (FAddedWayPoint != nullptr) removeWayPoint(FAddedWayPoint);
  FAddedWayPoint = nullptr;
  setEnabled(true);
  FLine->setReady(true);
  FLine->setVisible(true);
  FLine->Update();
  // The handler is called last, when the line is ready and visible again, so it may ask for
  // another route or let the line go; nothing after it uses FLine.
  if (OnError) OnError(FLine);
}

// =============================================================================================
// TlwNativeLineSelect

TlwNativeLineSelect::TlwNativeLineSelect() = default;

TlwNativeLineSelect::~TlwNativeLineSelect() {
  Dispatcher().cancel(FToken);
  // The base class does not know about the path handler, so it must be put back here, before
  // releaseLine clears FLine.
  restorePathChange();
  releaseLine();
}

void TlwNativeLineSelect::restorePathChange() {
  // The saved handler is written back only to the line it was taken from, and only while that is
  // still the edited line.
  if (FPathChangeTaken && FPathChangeLine != nullptr && FPathChangeLine == FLine)
    FLine->OnShapePathChange = FSavedPathChange;
  FPathChangeTaken = false;
  FSavedPathChange = nullptr;
  FPathChangeLine = nullptr;
}

void TlwNativeLineSelect::lineFreed() {
  FPathChangeTaken = false;
  FSavedPathChange = nullptr;
  FPathChangeLine = nullptr;
  // The pointers are dropped without deleting the shapes: both ends lie in the companion group
  // that onShapeFree clears next.
  FEndA = FEndB = nullptr;
  FSelection.clear();
}

void TlwNativeLineSelect::setLine(TLWShapeLine* Value) {
  if (Value == FLine) return;
  restorePathChange();
  FEndA = FEndB = nullptr;
  FSelection.clear();
  FFollow = true;
  TlwSelectPointNativeLine::setLine(Value);
  if (FLine == nullptr) return;
  FSavedPathChange = FLine->OnShapePathChange.function();
  FPathChangeTaken = true;
  FPathChangeLine = FLine;
  // A new path makes the ends' segments and the copied points meaningless, so the selection goes
  // before the line's own handler hears of the change.
  FLine->OnShapePathChange = [this](TObject* Sender) {
    Deselect();
    if (FSavedPathChange) FSavedPathChange(Sender);
    hideHandle();
  };
  TLWShapes* group = Group();
  // The square handle made by the base class is removed and replaced at once by a point in a shade
  // of the line's colour, with handlers of its own.
  group->Clear();
  const TAlphaColor color = GetShadowColorBy(FLine->Color(), 8);
  // The border is already the highlight's 4, so a line of weight 6 gets a handle of (6 + 4) * 3 =
  // 30.
  const int32_t size = (FLine->Weight() + FLine->BorderSize()) * 3;
  FSelect = group->AddPoint(-2, -2, color, size, 3);
  FSelect->setZIndex(FLine->ZIndex() + 10);
  FSelect->setVisible(false);
  FSelect->OnShapeClick = [this](TObject*, TLWShape* Handle) { PlaceEnd(Handle->Latitude(), Handle->Longitude()); };
  FSelect->OnShapeMouseOver = [this](TObject*, TLWShape*) { doHandleMouseOver(); };
  FSelect->OnShapeMouseOut = [this](TObject*, TLWShape* Item) { doMouseOut(Item); };
}

void TlwNativeLineSelect::doLineMouseOverPoint(double Lat, double Lng) {
  // Once both ends are placed the handle no longer follows the mouse, until an end is removed or
  // the selection is dropped.
  if (!FFollow) return;
  TlwSelectPointNativeLine::doLineMouseOverPoint(Lat, Lng);
}

void TlwNativeLineSelect::doHandleMouseOver() {
  if (!FFollow) return;
  TlwSelectPointNativeLine::doHandleMouseOver();
}

TLWShapePOI* TlwNativeLineSelect::addEnd(double Lat, double Lng, int32_t BorderSize) {
  TLWShapes* group = Group();
  if (group == nullptr || FLine == nullptr) return nullptr;
  const int32_t size = (FLine->Weight() + FLine->BorderSize()) * 3;
  TLWShapePOI* end = group->AddPoint(Lat, Lng, GetShadowColorBy(FLine->Color(), 8), size, BorderSize);
  end->setZIndex(FLine->ZIndex() + 10);
  // The end goes on the next turn: it is the shape running the click.
  end->OnShapeClick = [this, end](TObject*, TLWShape*) {
    Dispatcher().postNextTurn([this, end] { RemoveEnd(end); }, &FToken);
  };
  return end;
}

// The point is moved onto the line and becomes an end. The first end is just marked; the second
// builds the selection, stops the handle and raises OnSelect. A third is ignored.
void TlwNativeLineSelect::PlaceEnd(double Lat, double Lng) {
  if (FLine == nullptr || EndCount() == 2) return;
  double lat = 0, lng = 0;
  int32_t segment = -1;
  if (!nearestOnLine(Lat, Lng, lat, lng, &segment)) return;
  TLWShapePOI* end = addEnd(lat, lng, 2);
  if (end == nullptr) return;
  // The tag carries the segment found here to endOf, which could not tell it from the coordinates
  // alone.
  end->setTag(segment);
  if (FEndA == nullptr) {
    FEndA = end;
    return;
  }
  FEndB = end;
  ShowSelect = false;
  FFollow = false;
  hideHandle();
  buildFromEnds(false);
  if (OnSelect) OnSelect(this);
}

void TlwNativeLineSelect::RemoveEnd(TLWShapePOI* End) {
  // A removal is posted for the next turn, and the ends may have been dropped by then. An end that
  // is no longer current is ignored without being read.
  if (End == nullptr || (End != FEndA && End != FEndB)) return;
  const bool other = EndCount() == 2;
  if (End == FEndA) {
    // The end that remains moves into FEndA, so that PlaceEnd fills FEndB next and completes the
    // selection.
    FEndA = FEndB;
    FEndB = nullptr;
  } else {
    FEndB = nullptr;
  }
  freeShape(End);
  ShowSelect = true;
  FFollow = true;
  FSelection.clear();
  // With a single end there was no selection yet, so its removal is not reported.
  if (other && OnDeselect) OnDeselect(this);
}

void TlwNativeLineSelect::SelectionFrom(double ALat, double ALng, double BLat, double BLng) {
  if (FLine == nullptr) return;
  // An earlier selection is replaced without OnDeselect; the listener just gets OnSelect for the
  // new one.
  FSelection.clear();
  freeShape(FEndA);
  freeShape(FEndB);
  FEndA = FEndB = nullptr;
  double aLat = 0, aLng = 0, bLat = 0, bLng = 0;
  int32_t a = -1, b = -1;
  if (!nearestOnLine(ALat, ALng, aLat, aLng, &a) || !nearestOnLine(BLat, BLng, bLat, bLng, &b)) return;
  FEndA = addEnd(aLat, aLng, 1);
  FEndB = addEnd(bLat, bLng, 1);
  if (FEndA == nullptr || FEndB == nullptr) return;
  FEndA->setTag(a);
  FEndB->setTag(b);
  ShowSelect = false;
  FFollow = false;
  hideHandle();
  buildFromEnds(false);
  if (OnSelect) OnSelect(this);
}

void TlwNativeLineSelect::Deselect() {
  ShowSelect = true;
  FFollow = true;
  FSelection.clear();
  TLWShapePOI* a = FEndA;
  TLWShapePOI* b = FEndB;
  // The members are cleared before the shapes are freed, so a handler that runs during the
  // deletion sees no ends.
  FEndA = FEndB = nullptr;
  freeShape(a);
  freeShape(b);
  if (OnDeselect) OnDeselect(this);
}

TlwNativeLineSelect::TEnd TlwNativeLineSelect::endOf(const TLWShapePOI* End) const {
  // The tag is limited to the points of the path: with 5 points, -1 becomes 0 and 9 becomes 4. The
  // path must have at least one point.
  TEnd e{End->Latitude(), End->Longitude(), std::clamp(End->Tag(), 0, std::max(0, FLine->Count() - 1)), 0};
  const TLWPointLine* v = FLine->Path(e.Segment);
  // Metres along the path, unrounded: two ends of one segment are told apart to the millimetre.
  double along = 0;
  for (int32_t i = 0; i < e.Segment; ++i) {
    const TLWPointLine* p = FLine->Path(i);
    const TLWPointLine* q = FLine->Path(i + 1);
    along += DistanceFrom(p->FLat, p->FLng, q->FLat, q->FLng);
  }
  // The full segments before the end are summed, then the piece from the segment's first point to
  // the end is added. With segments of 2 and 3 and an end 1 into the third, the result is 6.
  e.Along = along + DistanceFrom(v->FLat, v->FLng, e.Lat, e.Lng);
  return e;
}

// Fills FSelection with the first end, the path's points between the two ends, and the second end.
// With ends in segments 0 and 2, points 1 and 2 are taken. Two ends in one segment, in forward
// order, give just the two ends.
void TlwNativeLineSelect::build(const TEnd& First, const TEnd& Second) {
  FSelection.clear();
  const int32_t n = FLine->Count();
  auto add = [&](double Lat, double Lng, const TLWPointLine* From) {
    // An end lying exactly on a point of the path would give the same position twice in a row; the
    // second one is left out.
    if (!FSelection.empty() && FSelection.back()->FLat == Lat && FSelection.back()->FLng == Lng) return;
    auto p = std::make_unique<TLWPointLine>(Lat, Lng);
    // Points of the path bring their altitude, time, text and manoeuvre along. The two ends have
    // no source point and keep the defaults.
    if (From != nullptr) {
      p->FAlt = From->FAlt;
      p->FTime = From->FTime;
      p->FText = From->FText;
      p->FManeuver = From->FManeuver;
    }
    FSelection.push_back(std::move(p));
  };
  add(First.Lat, First.Lng, nullptr);
  if (n > 0) {
    // On a polygon the stretch runs forward from the first end round the outline; it goes past
    // the last vertex when the second end lies behind the first, also on the first end's side.
    const bool wrap = FIsPolygon && (First.Segment > Second.Segment ||
                                     (First.Segment == Second.Segment && First.Along > Second.Along));
    if (wrap) {
      // For 5 points, with the first end in segment 3 and the second in segment 1, the points
      // taken are 4, 0 and 1. When both lie in segment 2 in backward order, the loop goes right
      // round through 3, 4, 0, 1 and 2.
      int32_t i = (First.Segment + 1) % n;
      for (int32_t steps = 0; steps < n; ++steps) {
        const TLWPointLine* v = FLine->Path(i);
        add(v->FLat, v->FLng, v);
        if (i == Second.Segment) break;
        i = (i + 1) % n;
      }
    } else {
      for (int32_t i = First.Segment + 1; i <= Second.Segment && i < n; ++i) {
        const TLWPointLine* v = FLine->Path(i);
        add(v->FLat, v->FLng, v);
      }
    }
  }
  add(Second.Lat, Second.Lng, nullptr);
}

// Works the selection out anew from the markers' positions and tags. On a polygon of 5 points with
// ends in segments 1 and 3, the stretch passes points 2 and 3, and the reverse passes 4, 0 and 1.
void TlwNativeLineSelect::buildFromEnds(bool Reverse) {
  if (FLine == nullptr || FEndA == nullptr || FEndB == nullptr) return;
  const TEnd a = endOf(FEndA);
  const TEnd b = endOf(FEndB);
  if (FIsPolygon) {
    // The first end placed starts the stretch; the reverse is the other arc.
    if (Reverse)
      build(b, a);
    else
      build(a, b);
    return;
  }
  // On a line the stretch runs from the end nearer the start, whichever was placed first.
  if (a.Along <= b.Along)
    build(a, b);
  else
    build(b, a);
}

void TlwNativeLineSelect::copyTo(TLWShapeLine* NewShape) const {
  // The scope lasts until the end of the function, so the clearing and all the additions form one
  // update of the target.
  const auto updating = UpdateScope(*NewShape);
  NewShape->Clear();
  for (const auto& p : FSelection) {
    const int32_t index = NewShape->Add(p->FLat, p->FLng, p->FAlt);
    if (TLWPointLine* q = NewShape->Path(index)) {
      q->FTime = p->FTime;
      q->FText = p->FText;
      q->FManeuver = p->FManeuver;
    }
  }
}

void TlwNativeLineSelect::SelectionTo(TLWShapeLine* NewShape) {
  if (NewShape == nullptr) return;
  copyTo(NewShape);
}

void TlwNativeLineSelect::ReverseSelectionTo(TLWShapeLine* NewShape) {
  if (NewShape == nullptr || EndCount() != 2) return;
  // The other arc is built in FSelection itself, copied out, and then replaced by the forward
  // stretch, so that getPoints and SelectionDistance give the same answers after the call as
  // before.
  buildFromEnds(true);
  copyTo(NewShape);
  buildFromEnds(false);
}

// Sums the distances between neighbouring points and rounds to three decimals, so 1.23456 gives
// 1.235. An empty selection gives 0.
double TlwNativeLineSelect::SelectionDistance() const {
  double km = 0;
  for (size_t i = 1; i < FSelection.size(); ++i)
    km += DistanceFrom(FSelection[i - 1]->FLat, FSelection[i - 1]->FLng, FSelection[i]->FLat, FSelection[i]->FLng);
  return std::round(km * 1000) / 1000;
}

// The point still belongs to the selection: the pointer is valid until the selection is built
// again or cleared. An index out of range gives null.
const TLWPointLine* TlwNativeLineSelect::getPoints(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FSelection[static_cast<size_t>(index)].get();
}

}  // namespace orvane
