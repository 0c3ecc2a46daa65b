// The map's routing front: engine selection, requests, the route messages and the start and end
// markers. The itinerary and turn-by-turn guidance are in ulwRouting_itinerary.cpp, isochrones
// and map matching in ulwRouting_isochrone.cpp.
#include "services/ulwRouting.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane {

// Each routing front copies this address into its own string when constructed, so changing it
// afterwards only affects fronts made later. An existing front is changed with setOSMR_Match_Url.
constinit TLWGlobalString _OSRM_MATCH_URL{"https://router.project-osrm.org/match/v1/driving/"};

namespace {

// Two 32 x 32 pictures of a pin: green for the start, red for the end.
constexpr const char* kStartMarker =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAZklEQVR42u3Xyw0AIAgDUCZyAld1Vl2AA+GTIimJ576TUBGOY9bZV3uw4HKI"
    "NbgE4g1PQ0AB0fAwAgrICncjCCAADuA/wF3QZh17EbMuojYACwJ+mM4+y9sANAS8HUErGrwjfl10H/358NfDubIyAAAAAElFTkSuQmCC";
constexpr const char* kEndMarker =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAZklEQVR42u3Xyw0AIAgDUPZh/0VcSBfgQPikSEriue8kVIQTmKN6rQcLbod4"
    "g1sg0fAyBBSQDU8joICq8DCCAALgAP4D3AVj1nEUsesiGgPwIOCH6e6zfAzAQsDbEbSiwTvi10X3AbjhINofw/HzAAAAAElFTkSuQmCC";

#if LW_VCL
constexpr TAlphaColor kRouteColor = 0xFF3030FF;  // red 255, green 48, blue 48 in the VCL order
#else
constexpr TAlphaColor kRouteColor = 0xFFCD5C5C;
#endif

// A null map gives a null manager, so callers need a single test to cover the front that is not
// attached to a map.
TLWShapesGroup* managerOf(TOrvaneControl* Map) { return Map != nullptr ? Map->ShapesGroup() : nullptr; }

// Atomic because the maker may be stored on one thread while a front is being constructed on
// another. The release store and acquire load make whatever was written before the store visible
// to the reader.
std::atomic<TLWRouteLineEditorMaker> gRouteLineEditorMaker{nullptr};
TLWRouteLineEditorMaker routeLineEditorMaker() { return gRouteLineEditorMaker.load(std::memory_order_acquire); }

}  // namespace

// The constructor reads the maker once, so a front that already exists keeps the editor it has, or
// none.
void SetRouteLineEditorMaker(TLWRouteLineEditorMaker Maker) {
  gRouteLineEditorMaker.store(Maker, std::memory_order_release);
}

// ---- Life ------------------------------------------------------------------------------------

TLWRouting::TLWRouting()
    : StartMarkerFilename(kStartMarker),
      EndMarkerFilename(kEndMarker),
      Color(kRouteColor),
      FHttp(std::make_unique<TulwHttp>()),
      FObserver(std::make_unique<TOrvaneObserver>()),
      FTurnByTurn(std::make_unique<TLWTurnByTurn>()),
      FLWItinerary(std::make_unique<TLWItinerary>()),
      FRoutingEngine(reOpenStreetMap),
      FOSMR_MATCH_URL(_OSRM_MATCH_URL.get()) {
  ApplyServiceLimits(FHttp->Client(), skRoute);
  // The handlers capture this without owning it. That holds because the front owns the observer
  // and the destructor detaches it through setMap(nullptr) before any member is destroyed.
  FObserver->OnMapAddRoute = [this](TObject* Data) { doAddRoute(Data); };
  FObserver->OnMapChangeRoute = [this](TObject* Data) { doChangeRoute(Data); };
  FObserver->OnMapErrorRoute = [this](TObject* Data) { doErrorRoute(Data); };
  // The map tells its observers it is being freed: nothing of it is touched afterwards.
  FObserver->OnMapFree = [this](TObject*) { setMap(nullptr); };
  // Both the maker and the editor it returns may be null, so every later use of
  // FlwNativeLineToRoute tests it first. The route type is handed over here because setRouteType
  // only reports later changes.
  if (TLWRouteLineEditorMaker maker = routeLineEditorMaker()) {
    FlwNativeLineToRoute = maker();
    if (FlwNativeLineToRoute) FlwNativeLineToRoute->setRouteType(routeType);
  }
}

// The followed line is let go without events (the turn-by-turn object's destruction).
TLWRouting::~TLWRouting() { setMap(nullptr); }

// The old map is detached while FMap still points to it, and everything tied to it (isochrone
// object, edited line, itinerary) is let go or moved before the new map is used. Null is valid
// input and leaves FIsoChrone null. The same path serves the map's own destruction and the
// front's.
void TLWRouting::setMap(TOrvaneControl* Map) {
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FIsoChrone.reset();
  FEditRoute = nullptr;
  if (FlwNativeLineToRoute) FlwNativeLineToRoute->setLine(nullptr);
  FMap = Map;
  FLWItinerary->setMap(Map);
  if (Map == nullptr) return;
  FIsoChrone = std::make_unique<TLWIsoChrone>(Map);
  // The stored engine is applied again because the new map has its own shape manager. The empty
  // key means that a key given to an earlier Engine call is not carried over; Mapbox, TomTom, PTV
  // and HERE fall back to the new map's key.
  Engine(FRoutingEngine, "");
  Map->Attach(FObserver.get());
}

// ---- Engine ----------------------------------------------------------------------------------

void TLWRouting::Engine(TRoutingEngine Value, const std::string& APiKey) {
  // Stored before the map is tested, so an engine chosen without a map takes effect when setMap
  // calls this method again.
  FRoutingEngine = Value;
  TLWShapesGroup* manager = managerOf(FMap);
  if (manager == nullptr) return;
  // FIsoChrone needs no null test here: a manager implies a map, and setMap creates the isochrone
  // object before it calls this method. It receives the key exactly as passed, while the map's
  // fallback key below goes to the shape manager only.
  FIsoChrone->setRoutingEngine(Value);
  FIsoChrone->setKey(APiKey);
  std::string key = APiKey;
  switch (Value) {
    case reOSRM: manager->setOSRMRoutingEngine(); break;
    case reMapBox:
      manager->setMapBoxRoutingEngine();
      if (key.empty()) key = FMap->getMapBoxKey();
      break;
    case reTomTom:
      manager->setTomTomRoutingEngine();
      if (key.empty()) key = FMap->getTomTomKey();
      break;
    case reCustom: manager->setCustomRoutingEngine(); break;
    case reValhalla: manager->setMapZenRoutingEngine(); break;
    case rePTV:
      manager->setPTVRoutingEngine();
      if (key.empty()) key = FMap->getPTVKey();
      break;
    case reHere:
      manager->setHereRoutingEngine();
      if (key.empty()) key = FMap->getHereID();
      break;
    // These values share the OpenStreetMap engine with any value not listed above. RoutingEngine()
    // still answers the value that was asked for, not the engine that stands in for it.
    case reMapQuest:
    case reMapZen:
    case reOpenStreetMap:
    default: manager->setOpenStreetMapRoutingEngine(); break;
  }
  // Set for every engine, including those without a fallback, so an empty key replaces the key of
  // the engine selected before.
  manager->setRoutingEngineKey(key);
}

// ---- Requests --------------------------------------------------------------------------------

void TLWRouting::Request(const std::string& StartAdress, const std::string& EndAdress, TLWShapeLine* Line) {
  Request(StartAdress, EndAdress, "", Line);
}

void TLWRouting::Request(const std::string& StartAdress, const std::string& EndAdress, const std::string& Params,
                         TLWShapeLine* Line) {
  // Without a map the request is dropped silently and no OnErrorRoute follows. Route type, drawing
  // time, group name and the asynchronous flag are read at the moment of the call.
  if (TLWShapesGroup* manager = managerOf(FMap))
    manager->RoutingRequest(StartAdress, EndAdress, routeType, RouteDrawingTime, Line, Params, GroupName,
                            Asynchronous);
}

void TLWRouting::Request(const std::vector<double>& dLatLngs, const std::string& Params, TLWShapeLine* Line) {
  if (TLWShapesGroup* manager = managerOf(FMap))
    manager->RoutingRequest(dLatLngs, routeType, RouteDrawingTime, Line, Params, GroupName, Asynchronous);
}

void TLWRouting::ClearPendingRequests() {
  if (TLWShapesGroup* manager = managerOf(FMap)) manager->ClearPendingRoutingRequests();
}

// With two requests waiting and a third being computed the answer is 3; it falls to 0 only when
// the queue is empty and nothing is in progress.
int32_t TLWRouting::CountRequests() const {
  const TLWShapesGroup* manager = managerOf(FMap);
  if (manager == nullptr) return 0;
  return manager->PendingRoutingRequests() + (manager->isFindingRoute() ? 1 : 0);
}

// Each call adds another line to the group, so the result should be kept rather than asked for
// again. Null without a map.
TLWShapeLine* TLWRouting::FutureRoute() {
  return FMap != nullptr ? FMap->getShapesGroup(GroupName)->AddLine() : nullptr;
}

bool TLWRouting::OptimizeRoute() const {
  TLWGeoLocaliseFront* front = FMap != nullptr ? FMap->GeoLocalise() : nullptr;
  return front != nullptr && front->OptimizeRoute();
}

void TLWRouting::setOptimizeRoute(bool Value) {
  // Reading goes through the general front, but writing needs the concrete TLWGeoLocalise. With no
  // map or another kind of front the cast gives null and the value is ignored.
  if (auto* front = dynamic_cast<TLWGeoLocalise*>(FMap != nullptr ? FMap->GeoLocalise() : nullptr))
    front->setOptimizeRoute(Value);
}

void TLWRouting::setEditRoute(TLWShapeLine* Line) {
  FEditRoute = Line;
  if (FlwNativeLineToRoute) FlwNativeLineToRoute->setLine(Line);
}

// With an editor its own line is the answer, even if it differs from the one last given to
// setEditRoute. FEditRoute counts only when there is no editor.
TLWShapeLine* TLWRouting::EditRoute() const noexcept {
  return FlwNativeLineToRoute ? FlwNativeLineToRoute->Line() : FEditRoute;
}

void TLWRouting::setRouteType(TMQRouteType Value) {
  // routeType is a public field: assigning it directly changes later requests but leaves the
  // editor on the old type, so use this setter when a line is being edited.
  routeType = Value;
  if (FlwNativeLineToRoute) FlwNativeLineToRoute->setRouteType(Value);
}

// The forwarders to the shape manager: nothing (and empty answers) without a map.
#define LW_FORWARD(Type, Get, Set, ManagerGet, ManagerSet)                        \
  Type TLWRouting::Get() const {                                                 \
    TLWShapesGroup* m = managerOf(FMap);                                         \
    return m != nullptr ? Type(m->ManagerGet()) : Type();                        \
  }                                                                              \
  void TLWRouting::Set(Type Value) {                                             \
    if (TLWShapesGroup* m = managerOf(FMap)) m->ManagerSet(std::move(Value));    \
  }
// These values live in the shape manager, not in the front. One set before a map is attached is
// lost, and setMap does not carry them to another map.
LW_FORWARD(TLWShapesGroup::TLWThreadRoutingUrl, EngineUrl, setEngineUrl, RoutingEngineUrl, setRoutingEngineUrl)
LW_FORWARD(TLWShapesGroup::TLWThreadRoutingUrl, EngineValidUrl, setEngineValidUrl, RoutingEngineValidUrl,
           setRoutingEngineValidUrl)
LW_FORWARD(TLWShapesGroup::TLWThreadRoutingDownload, EngineDownload, setEngineDownload, RoutingEngineDownload,
           setRoutingEngineDownload)
LW_FORWARD(TLWShapesGroup::TLWThreadRoutingExecute, EngineExecute, setEngineExecute, RoutingEngineExecute,
           setRoutingEngineExecute)
#undef LW_FORWARD

std::string TLWRouting::EngineName() const {
  TLWShapesGroup* m = managerOf(FMap);
  return m != nullptr ? m->RoutingEngineName() : std::string();
}
void TLWRouting::setEngineName(const std::string& Value) {
  if (TLWShapesGroup* m = managerOf(FMap)) m->setRoutingEngineName(Value);
}
std::string TLWRouting::EngineKey() const {
  TLWShapesGroup* m = managerOf(FMap);
  return m != nullptr ? m->RoutingEngineKey() : std::string();
}
// Changes the shape manager's key only; the isochrone object keeps the key it got from Engine.
void TLWRouting::setEngineKey(const std::string& Value) {
  if (TLWShapesGroup* m = managerOf(FMap)) m->setRoutingEngineKey(Value);
}

// ---- Route messages --------------------------------------------------------------------------

void TLWRouting::doAddRoute(TObject* Data) {
  auto* r = dynamic_cast<TLWThreadDataRoute*>(Data);
  TLWShapeLine* line = r != nullptr ? r->Line() : nullptr;
  if (line == nullptr) return;
  // Setting the route cuts the line into segments; setting null straight after gives the line its
  // own handlers back while the segments stay readable. The itinerary thus describes the newest
  // route without holding on to its line.
  FLWItinerary->setRoute(line);
  FLWItinerary->setRoute(nullptr);

  const TAlphaColor border = GetShadowColorBy(Color, 32);
  line->setColor(Color);
  line->setWeight(Weight);
  line->setBorderSize(2);
  line->setBorderColor(border);
  line->setHoverBorder(border);
  line->setHoverColor(GetHighlightColorBy(Color, 32));
  // The instruction points: small points of interest in a darker shade of the route.
  const TAlphaColor pointColor = GetShadowColorBy(Color, 8);
  // The default weight of 4 gives 2 * (4 + 2) = 12. Size and colour are captured by value below,
  // so later changes to Weight or Color do not reach the points of this route.
  const int32_t pointSize = 2 * (Weight + 2);
  line->OnCreateShapeLinePoint = [pointColor, pointSize](TObject*, TLWShapes* Group, TLWShape*& Point, double Lat,
                                                         double Lng, int32_t) {
    Point = Group->AddPoint(Lat, Lng, pointColor, pointSize, 2);
  };
  line->setShowText(true);
  // Both conditions are tested when the route arrives, so changing EditOnClick or the engine later
  // does not affect lines already added.
  if (EditOnClick && FRoutingEngine != reTomTom) {
    line->OnShapeClick = [this](TObject*, TLWShape* Shape) {
      auto* clicked = dynamic_cast<TLWShapeLine*>(Shape);
      // The line currently selected in the itinerary is not put under the editor when clicked.
      if (clicked != nullptr && clicked != FLWItinerary->Route()) setEditRoute(clicked);
    };
  }
  // A new path gets its markers again (the companion group is rebuilt with the path).
  TNotifyEvent previous = line->OnShapePathChange.function();
  line->OnShapePathChange = [this, line, previous](TObject* Sender) {
    if (previous) previous(Sender);
    AddStartEndMarkers(line);
  };
  line->setHoverPoint(-1);
  line->Distance();
  // Raised after the styling, so the host can override it, but before the markers and OnDrawRoute.
  // The line must survive the handler, because it is used again right after.
  if (OnAddRoute) OnAddRoute(line, r->Url());
  if (RouteDrawingTime > 0)
    RevealRoute(line);
  else
    completeRoute(line);
}

namespace {

// A segment of the map's path drawing tool, whose lines live in the group "_DrawPath_".
bool isPathToolSegment(const TLWShapeLine* Line) {
  const TLWShapes* group = Line != nullptr ? Line->getGroup() : nullptr;
  return group != nullptr && group->Name() == "_DrawPath_";
}

}  // namespace

void TLWRouting::doChangeRoute(TObject* Data) {
  auto* r = dynamic_cast<TLWThreadDataRoute*>(Data);
  TLWShapeLine* line = r != nullptr ? r->Line() : nullptr;
  if (line == nullptr) return;
  // The path drawing tool's segments are the tool's own: it hears them through the map's
  // messages, and neither the itinerary nor the host's route events see them.
  if (isPathToolSegment(line)) return;
  // A line whose "itinery" property is "no" leaves the itinerary's segments as they are, but its
  // change is still reported to the host. A missing property counts as consent.
  if (line->getProperty("itinery") != "no") {
    FLWItinerary->setRoute(line);
    FLWItinerary->setRoute(nullptr);
  }
  if (OnChangeRoute) OnChangeRoute(line, r->Url());
}

void TLWRouting::doErrorRoute(TObject* Data) {
  auto* r = dynamic_cast<TLWThreadDataRoute*>(Data);
  // A request without its line any more was dropped by its line's owner (the path drawing tool
  // frees its failed segment as it hears the error): nothing is left to report on.
  if (r != nullptr && (r->Line() == nullptr || isPathToolSegment(r->Line()))) return;
  // The sender is the map, not a line. The request is null when the message carried no route data,
  // so a host handler has to test it.
  if (OnErrorRoute) OnErrorRoute(FMap, r);
}

void TLWRouting::completeRoute(TLWShapeLine* Line) {
  // The markers come first so that an OnDrawRoute handler finds the route complete.
  AddStartEndMarkers(Line);
  if (OnDrawRoute) OnDrawRoute(Line);
}

void TLWRouting::RevealRoute(TLWShapeLine* Line) {
  auto reveal = std::make_unique<TLWAnimationDrawPath>(RouteDrawingTime);
  // The animation is given to a route line just below, which is what makes the static_cast from
  // TObject valid.
  reveal->OnDraw = [this](TObject* Revealed) { completeRoute(static_cast<TLWShapeLine*>(Revealed)); };
  Line->setAnimationShape(std::move(reveal));
}

// ---- Start and end markers -------------------------------------------------------------------

void TLWRouting::AddStartEndMarkers(TLWShapeLine* Line) {
  // Guards the index Count() - 1 used for the end marker. A line without vertices returns before
  // the cleanup, so markers already in its group stay.
  if (Line == nullptr || Line->Count() == 0) return;
  TLWShapes* group = Line->getShapes();
  // Markers of an earlier path go first.
  TLWShapeMarkerList* markers = group->Markers();
  // Runs from the end because a deletion shifts the later indexes: after deleting 1, the former 2
  // becomes 1 and has already been visited. Only markers tagged "routemarker" go; others in the
  // group are kept.
  for (int32_t i = markers->Count() - 1; i >= 0; --i)
    if (markers->getShape(i)->getProperty("routemarker") == "true") markers->Delete(i);
  TLWShapePOIList* pois = group->Pois();
  // An empty picture name means no marker at that end, which is how a host switches one off.
  // HintPoi is the position in the group's points of interest whose hint the marker takes over, if
  // that point exists.
  auto add = [&](const std::string& Picture, int32_t Index, int32_t HintPoi, bool End) {
    if (Picture.empty()) return;
    const TLWPointLine* p = Line->Path(Index);
    TLWShapeMarker* marker = group->AddMarker(p->FLat, p->FLng);
    marker->setFilename(Picture);
    marker->setRotation(true);
    // The built-in pictures are 32 pixels high, so this puts their bottom edge on the vertex. A
    // custom picture of another height gets the same offset.
    marker->setYAnchor(32);
    if (End) marker->setXAnchor(0);
    marker->setProperty("routemarker", "true");
    if (pois->Count() > HintPoi) marker->setHint(pois->getShape(HintPoi)->getHint());
  };
  add(StartMarkerFilename, 0, 0, false);
  // For a route of 120 vertices the end marker stands on vertex 119 and takes the hint of the
  // second point of interest. With a single vertex both markers share the same position.
  add(EndMarkerFilename, Line->Count() - 1, 1, true);
}

}  // namespace orvane
