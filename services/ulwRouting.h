// The map's routing front (TLWRouting, one per map control): it selects the routing engine and
// key of the map's shape manager, hands route requests to the manager's queue, listens to the
// route messages of the map (3036 added, 3037 failed, 3038 changed) and styles the finished route
// lines with their start and end markers. It owns three helpers:
// - TLWItinerary: a route line cut into instruction segments that can be selected one by one;
// - TLWTurnByTurn: guidance along a route line from successive positions;
// - TLWIsoChrone: isochrone and isodistance areas from the Mapbox or Valhalla services.
// It also matches a track to the roads of an OSRM server (Match).
//
// Threads: the route messages reach the map on the main thread (the manager's queue hands its
// completions to the dispatcher), so the handlers here style shapes and raise the host's events
// on the main thread. Match and the isochrone calls block the calling thread while they fetch.
//
// Failures. A route request that fails reaches the host as the OnErrorRoute event (main thread)
// with the request, whose Error says why (ServiceRequest's text naming the route service and
// engine, the status or why no answer came, or the address not found); the calls that queue it
// return nothing. Isochrone calls answer false with the reason in LastError; Match answers false.
// Nothing here raises for a failed request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShape;
class TLWShapeLine;
class TLWShapeList;
class TLWShapes;
class TulwHttp;
class TLWThreadDataRoute;
// The route-line editor (the line editors' line-to-route editor, tools/ulwEditNativeLine.h, which
// stand above the services): the routing front puts a line under it and hands it its route type.
class TLWRouteLineEditor {
public:
  virtual ~TLWRouteLineEditor() = default;
  virtual TLWShapeLine* Line() const = 0;
  virtual void setLine(TLWShapeLine* Line) = 0;
  virtual void setRouteType(TMQRouteType Value) = 0;
};
// Makes the route-line editor of each new routing front; the line editors set it when the library
// loads. Without one a front has no editor (EditRoute is then only the line remembered).
using TLWRouteLineEditorMaker = std::unique_ptr<TLWRouteLineEditor> (*)();
void SetRouteLineEditorMaker(TLWRouteLineEditorMaker Maker);
// The routing engines (routing/ulwRoutePath.h).
enum TRoutingEngine : uint8_t;

// The Valhalla isochrone service (its path included), the default ServerURL of TLWIsoChrone.
extern TLWGlobalString _VALHALLA_ISOCHRONE_URL;
// The Mapbox isochrone service (scheme and host).
extern TLWGlobalString _MAPBOX_ISOCHRONE_URL;
// The OSRM map-matching service (its path "/match/v1/driving/" included).
extern TLWGlobalString _OSRM_MATCH_URL;

using TOnAddRoute = std::function<void(TLWShapeLine* sender, const std::string& params)>;
using TOnChangeRoute = TOnAddRoute;
using TOnErrorRoute = std::function<void(TObject* sender, const TLWThreadDataRoute* dataroute)>;
using TOnDrawRoute = std::function<void(TLWShapeLine* sender)>;

// ---- Itinerary ------------------------------------------------------------------------------

// One instruction segment of a route line: vertices a..b.
class TLWItinerarySegment : public TObject {
public:
  int32_t a = 0, b = 0;
  TLatLng PointA() const noexcept { return FPointA; }
  TLatLng PointB() const noexcept { return FPointB; }
  double DistanceKM() const noexcept { return FKm; }
  const std::string& Instruction() const noexcept { return FInstruction; }
  const std::string& Manoeuver() const noexcept { return FManoeuver; }

  TLatLng FPointA{}, FPointB{};
  double FKm = 0;
  std::string FInstruction, FManoeuver;
};

class TLWItinerary;
using TOnSelectedItinerarySegment = std::function<void(TLWItinerary* Sender)>;

class TLWItinerary : public TObject {
public:
  TLWItinerary();
  ~TLWItinerary() override;
  TLWItinerary(const TLWItinerary&) = delete;
  TLWItinerary& operator=(const TLWItinerary&) = delete;

  // Detaches from the previous map (its segment line removed) and attaches to Map: the group
  // "TLWItinerary" (protected from outside clearing, not saved) holds the segment line.
  void setMap(TOrvaneControl* Map);
  TOrvaneControl* Map() const noexcept { return FMap; }
  // Lets the previous route go (its destroy handler and simplification threshold restored, the
  // segment line hidden); with a line, cuts it into segments at its vertices with a text.
  // Nil keeps the segments readable.
  void setRoute(TLWShapeLine* Line);
  TLWShapeLine* Route() const noexcept { return FSelected_route; }
  TLWShapeLine* SegmentRoute() const noexcept { return FSelected_segment; }
  int32_t SegmentIndex() const noexcept { return FSegmentIndex; }
  // Shows segment Index on the segment line; ignored for the current index, without a route or
  // out of range.
  void setSegmentIndex(int32_t Index);
  // Fits the view to the segment's end points.
  void ShowSegment(int32_t Index);
  // Shows the segment's instruction in the map's hint window at its first point.
  void ShowInstruction(int32_t Index);
  // Nil out of range.
  TLWItinerarySegment* getSegment(int32_t Index) const;
  int32_t getCount() const noexcept { return static_cast<int32_t>(FSegments.size()); }
  int32_t Count() const noexcept { return getCount(); }
  // The instruction of the first and of the last segment ("" without segments).
  std::string getStart() const;
  std::string getArrival() const;
  std::string Start() const { return getStart(); }
  std::string Arrival() const { return getArrival(); }
  // The segment whose range holds vertex Index, -1 when none.
  int32_t SegmentOfPoint(int32_t Index) const;

  TNotifyEvent OnChangeRoute;  // another line was clicked (sender: that line)
  TOnSelectedItinerarySegment OnSelectedItinerarySegment;

private:
  void doShapeClick(TObject* Shape);
  void releaseRoute();

  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TOrvaneObserver> FObserver;
  TNotifyEvent FOldOnDestroy;
  int32_t FOldMinPointForUseDouglasPeucker = 0;
  int32_t FSegmentIndex = -1;
  TLWShapeLine* FSelected_route = nullptr;
  TLWShapeLine* FSelected_segment = nullptr;
  std::vector<std::unique_ptr<TLWItinerarySegment>> FSegments;
};

// ---- Turn by turn ---------------------------------------------------------------------------

using TOnTurnByTurnInstruction = std::function<void(TObject* Sender, const std::string& Instruction, double Distance)>;
using TOnTurnByTurnAlert = TOnTurnByTurnInstruction;
using TOnTurnByTurnError = std::function<void(TObject* Sender, double Lat, double Lng, int32_t ErrorCounter)>;

class TLWTurnByTurn : public TObject {
public:
  TLWTurnByTurn() = default;
  ~TLWTurnByTurn() override;
  TLWTurnByTurn(const TLWTurnByTurn&) = delete;
  TLWTurnByTurn& operator=(const TLWTurnByTurn&) = delete;

  // Follows Line (nil: none). The line followed before hears OnDeconnectRoute; a line with
  // vertices starts the guidance at its first vertex (OnConnectRoute). A line freed while it is
  // followed is let go (the guidance then has no line).
  void setLine(TLWShapeLine* Line);
  TLWShapeLine* Line() const noexcept { return FLine; }
  // One position along the route: false without a line of two vertices or when no nearest
  // segment is found; otherwise true, with the events of the position raised.
  bool position(double Lat, double Lng);

  TLatLng NextInstructionPosition() const noexcept { return FNextInstructionPosition; }
  const std::string& NextManeuver() const noexcept { return FNextManeuver; }
  const std::string& NextInstruction() const noexcept { return FNextInstruction; }
  double NextInstructionInKm() const noexcept { return FNextInstructionInKm; }

  int32_t ErrorDistance = 30;       // metres off the route that count as an error
  int32_t ArrivalDistance = 20;     // metres from the last vertex that count as arrival
  int32_t AlertDistance = 300;      // metres before an instruction at which it is announced
  int32_t ExecutionDistance = 100;  // metres before an instruction at which it is carried out

  TOnTurnByTurnInstruction OnInstruction, OnAfterInstruction;
  TOnTurnByTurnAlert OnAlert;
  TNotifyEvent OnArrival, OnConnectRoute, OnDeconnectRoute;
  TOnTurnByTurnError OnError;

private:
  void releaseLine();
  // The nearest position on the segments around the last one found (positions follow each
  // other along the route); -1 when none lies within ErrorDistance there.
  int32_t nearbySegment(double Lat, double Lng, double& nrLat, double& nrLng) const;

  TLWShapeLine* FLine = nullptr;
  int32_t FLastSegment = -1;
  TNotifyEvent FOldOnDestroy;
  TLatLng FLastInstructionPos{};
  std::string FLastFlagInstruction;
  bool FFlagInstruction = false;
  int32_t FFlagError = 0;
  TLatLng FNextInstructionPosition{};
  std::string FNextManeuver, FNextInstruction;
  double FNextInstructionInKm = 0;
};

// ---- Isochrones -----------------------------------------------------------------------------

class TLWIsoChrone : public TObject {
public:
  explicit TLWIsoChrone(TOrvaneControl* Map);
  ~TLWIsoChrone() override;
  TLWIsoChrone(const TLWIsoChrone&) = delete;
  TLWIsoChrone& operator=(const TLWIsoChrone&) = delete;

  // Areas (the first shape a polygon) or contour lines (a line) reached within the times in
  // minutes (Time) or distances in km (Distance) from (Lat, Lng). Only the first four shapes
  // count, and their number must equal the number of values. True when each shape took the
  // shape of its contour; the shape then holds the property "isotime" or "isodistance".
  bool Time(double Lat, double Lng, const std::vector<TLWShape*>& Shapes, const std::vector<double>& mnTime,
            TMQRouteType routeType);
  bool Distance(double Lat, double Lng, const std::vector<TLWShape*>& Shapes, const std::vector<double>& kmDistance,
                TMQRouteType routeType);
  // The same into new shapes of a line or polygon list, one per value (at most four).
  bool Time(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& mnTime, TMQRouteType routeType);
  bool Distance(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& kmDistance,
                TMQRouteType routeType);

  // Reads an isochrone answer into the shapes (one to four, all polygons or all lines, the
  // first deciding), as Time (IsTime) or Distance do with the answer they fetch.
  bool ReadAnswer(std::string_view Answer, const std::vector<TLWShape*>& Shapes, bool IsTime);
  // The request of such a call; empty when none can be made.
  std::string IsoChroneUrl(double Lat, double Lng, const std::vector<TLWShape*>& Shapes,
                           const std::vector<double>& Values, bool IsTime, TMQRouteType routeType) const;

  std::string Key() const { return FKey; }
  void setKey(const std::string& Value) { FKey = Value; }
  std::string ServerURL() const { return FServerUrl; }
  void setServerURL(const std::string& Value) { FServerUrl = Value; }
  TRoutingEngine RoutingEngine() const noexcept { return FRoutingEngine; }
  void setRoutingEngine(TRoutingEngine Value) noexcept { FRoutingEngine = Value; }
  // Why the last call failed ("" after a success).
  const std::string& LastError() const noexcept { return FLastError; }

private:
  bool run(double Lat, double Lng, const std::vector<TLWShape*>& Shapes, const std::vector<double>& Values,
           bool IsTime, TMQRouteType routeType);
  bool runList(double Lat, double Lng, TLWShapeList* Shapes, const std::vector<double>& Values, bool IsTime,
               TMQRouteType routeType);

  TOrvaneControl* FMap;
  std::string FKey;
  std::string FServerUrl;
  std::unique_ptr<TulwHttp> FHttp;
  TRoutingEngine FRoutingEngine;  // reValhalla
  std::string FLastError;
};

// Whether an isochrone answer reports an error: an "error" member of its top-level object, or
// an answer that is not a JSON object. A property named or valued "error" is no error.
bool IsoChroneAnswerFailed(std::string_view Answer, std::string* Reason = nullptr);

// ---- The routing front ----------------------------------------------------------------------

class TLWRouting : public TObject {
public:
  TLWRouting();
  ~TLWRouting() override;
  TLWRouting(const TLWRouting&) = delete;
  TLWRouting& operator=(const TLWRouting&) = delete;

  // Detaches from the previous map; with a map, a new isochrone object, the stored engine
  // selected again (with an empty key) and the route messages listened to.
  void setMap(TOrvaneControl* Map);
  TOrvaneControl* Map() const noexcept { return FMap; }
  // Stores the engine; with a map, gives engine and key to the isochrone object and selects the
  // shape manager's engine. An empty key is the map's key of Mapbox, TomTom, PTV or HERE.
  void Engine(TRoutingEngine Value, const std::string& APiKey = {});
  TRoutingEngine RoutingEngine() const noexcept { return FRoutingEngine; }

  // Route requests handed to the shape manager's queue (Line nil: a new line of GroupName).
  // EndAdress may hold several destinations separated by "|".
  void Request(const std::string& StartAdress, const std::string& EndAdress, TLWShapeLine* Line = nullptr);
  void Request(const std::string& StartAdress, const std::string& EndAdress, const std::string& Params,
               TLWShapeLine* Line);
  void Request(const std::vector<double>& dLatLngs, const std::string& Params, TLWShapeLine* Line = nullptr);
  void ClearPendingRequests();
  // The waiting requests, plus one while a route is being computed.
  int32_t CountRequests() const;
  // Map matching: the latitude, longitude pairs matched to the roads by the OSRM server into
  // Line. False without a line, or when the matched line has no vertex.
  bool Match(const std::vector<double>& dLatLngs, TLWShapeLine* Line);

  TLWItinerary& Itinerary() noexcept { return *FLWItinerary; }
  TLWTurnByTurn& TurnByTurn() noexcept { return *FTurnByTurn; }
  TLWIsoChrone* IsoChrone() const noexcept { return FIsoChrone.get(); }

  // The line under the route-line editor (a click on a route line puts it there, the host may
  // give one; nil gives it back).
  TLWShapeLine* EditRoute() const noexcept;
  void setEditRoute(TLWShapeLine* Line);
  // The route-line editor (nil when none was made).
  TLWRouteLineEditor* LineEditor() const noexcept { return FlwNativeLineToRoute.get(); }

  // A new empty line in the group GroupName.
  TLWShapeLine* FutureRoute();
  bool OptimizeRoute() const;
  void setOptimizeRoute(bool Value);

  // Forwarded to the shape manager.
  TLWShapesGroup::TLWThreadRoutingUrl EngineUrl() const;
  void setEngineUrl(TLWShapesGroup::TLWThreadRoutingUrl Value);
  TLWShapesGroup::TLWThreadRoutingUrl EngineValidUrl() const;
  void setEngineValidUrl(TLWShapesGroup::TLWThreadRoutingUrl Value);
  TLWShapesGroup::TLWThreadRoutingDownload EngineDownload() const;
  void setEngineDownload(TLWShapesGroup::TLWThreadRoutingDownload Value);
  TLWShapesGroup::TLWThreadRoutingExecute EngineExecute() const;
  void setEngineExecute(TLWShapesGroup::TLWThreadRoutingExecute Value);
  std::string EngineName() const;
  void setEngineName(const std::string& Value);
  std::string EngineKey() const;
  void setEngineKey(const std::string& Value);

  // The start and end markers of a line with vertices (in its companion group).
  void AddStartEndMarkers(TLWShapeLine* Line);

  bool Asynchronous = true;
  std::string StartMarkerFilename, EndMarkerFilename;  // data URIs of two built-in images
  int32_t RouteDrawingTime = 0;                       // ms over which a new route is revealed
  TMQRouteType routeType = rtCar;
  // routeType, also handed to the route-line editor (which re-routes its line on a change).
  void setRouteType(TMQRouteType Value);
  std::string GroupName;
  TAlphaColor Color;
  int32_t Weight = 4;
  bool EditOnClick = true;
  // The OSRM map-matching address (its path "/match/v1/driving/" included).
  const std::string& OSMR_Match_Url() const noexcept { return FOSMR_MATCH_URL; }
  void setOSMR_Match_Url(const std::string& Value) { FOSMR_MATCH_URL = Value; }

  TOnAddRoute OnAddRoute;
  TOnChangeRoute OnChangeRoute;
  TOnErrorRoute OnErrorRoute;
  TOnDrawRoute OnDrawRoute;

private:
  void doAddRoute(TObject* Data);
  void doChangeRoute(TObject* Data);
  void doErrorRoute(TObject* Data);
  // The reveal's end, or at once without one: markers, then OnDrawRoute.
  void completeRoute(TLWShapeLine* Line);
  // The reveal of a new route over RouteDrawingTime ms: the line draws itself (a draw-path
  // animation) and its end runs the completion step.
  void RevealRoute(TLWShapeLine* Line);

  TOrvaneControl* FMap = nullptr;
  std::unique_ptr<TulwHttp> FHttp;
  std::unique_ptr<TLWIsoChrone> FIsoChrone;
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::unique_ptr<TLWTurnByTurn> FTurnByTurn;
  std::unique_ptr<TLWItinerary> FLWItinerary;
  TRoutingEngine FRoutingEngine;  // reOpenStreetMap
  TLWShapeLine* FEditRoute = nullptr;
  std::unique_ptr<TLWRouteLineEditor> FlwNativeLineToRoute;
  std::string FOSMR_MATCH_URL;
};

}  // namespace orvane
ORVANE_PUBLIC_END
