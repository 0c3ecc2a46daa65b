// The route model: a finished route as an application sees it (TLWRoutePath of
// TLWRoutePathPoint), and one routing request with its answer (TLWThreadDataRoute).
//
// A request is filled by its caller (engine hooks, way points, route type, target line), then
// handed to one runner at a time: the engine's URL builder writes Url, the answer lands in
// RequestResult (Fetch does the download), and the engine's answer reader fills the route line
// and sets Valid. Nothing here locks: the caller writes the request before the run, the worker
// during it and the completion reads it afterwards. Route paths are filled before they are
// handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils_hugepages.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWThreadDataRoute;

// The routing engines (ordinals are stored: keep the order). Each but MapQuest and Custom has its
// adapter pair in a unit of its own: reHere ReHere, rePTV RePTV, reTomTom ReTomTom,
// reOpenStreetMap and reOSRM ReOpenStreetMap, reMapBox ReMapBox, reValhalla (and reMapZen)
// ReValhalla; reCustom is bound to the application's own pair.
enum TRoutingEngine : uint8_t {
  reMapQuest, reMapZen, reOSRM, reMapBox, reOpenStreetMap, reTomTom, reCustom, reValhalla, rePTV, reHere
};

// One point of a route. Altitude -9999 when unknown; Distance in metres from the start.
class TLWRoutePathPoint : public TObject {
public:
  TLWRoutePathPoint(double ALatitude, double ALongitude, double AAltitude, int32_t ADistance,
                    std::string AInstructions);

  double Latitude() const noexcept { return FLatitude; }
  double Longitude() const noexcept { return FLongitude; }
  double getAltitude() const noexcept { return FAltitude; }
  double Altitude() const noexcept { return getAltitude(); }
  // The instruction of the manoeuvre at this point, possibly HTML.
  const std::string& Instructions() const noexcept { return FInstructions; }
  int32_t Distance() const noexcept { return FDistance; }

  // The instructions as plain text: the line breaks of their div blocks kept (CR LF), tags
  // removed, entities decoded, trimmed.
  std::string getText() const;
  std::string Text() const { return getText(); }
  // One GPX 1.1 waypoint: <wpt lat lon> with <name> (the text) and <desc> (the instructions)
  // when they are not empty, each as CDATA that no "]]>" of the text can end early.
  std::string getToGpx() const;
  std::string ToGpx() const { return getToGpx(); }
  // One KML placemark: the text as name, the instructions as description, the position.
  std::string getToKml() const;
  std::string ToKml() const { return getToKml(); }

private:
  double FLatitude;
  double FLongitude;
  double FAltitude;
  std::string FInstructions;
  int32_t FDistance;
};

// A route: its points in order (owned), its length in metres and its travel time in seconds.
class TLWRoutePath : public TObject, public TLWRoutePathSource {
public:
  TLWRoutePath();
  ~TLWRoutePath() override;
  TLWRoutePath(const TLWRoutePath&) = delete;
  TLWRoutePath& operator=(const TLWRoutePath&) = delete;

  // Appends a point; its index.
  int32_t add(double dLatitude, double dLongitude, double dAltitude, int32_t lDistance, const std::string& txt);
  // Frees every point; Distance and Duration stay.
  void clear();
  int32_t count() const override { return static_cast<int32_t>(FList.size()); }
  // Nil below 0 or beyond the last point.
  TLWRoutePathPoint* getPoint(int32_t index) const;
  // The first point at exactly (dLatitude, dLongitude); -1 when none is.
  int32_t IndexOfLatLng(double dLatitude, double dLongitude) const;

  int32_t Distance() const noexcept { return FDistance; }
  void setDistance(int32_t Value) noexcept { FDistance = Value; }
  int32_t Duration() const override { return FDuration; }
  void setDuration(int32_t Value) noexcept { FDuration = Value; }

  // The route as a line reads it.
  bool getPoint(int32_t index, TLWRoutePoint& Point) const override;

private:
  std::vector<std::unique_ptr<TLWRoutePathPoint>> FList;
  int32_t FDistance = 0;
  int32_t FDuration = 0;
};

// The engine hooks: build the URL, read the answer (valid: the answer gave a route), or
// download the answer in place of the HTTP GET.
using TLWThreadRoutingUrl = std::function<void(TLWThreadDataRoute* sender)>;
using TLWThreadRoutingExecute = std::function<void(TLWThreadDataRoute* sender, bool& valid)>;
using TLWThreadRoutingDownload = std::function<void(TLWThreadDataRoute* sender, TStringStream* StringStream)>;

// One routing request and its answer.
class TLWThreadDataRoute : public TObject {
public:
  // A request for the geocoding front GeoValue (nil: none; address way points then find
  // nothing). Valid and ASynchronous start True; everything else empty, 0 or False.
  explicit TLWThreadDataRoute(TLWGeoLocaliseFront* GeoValue);
  ~TLWThreadDataRoute() override;
  TLWThreadDataRoute(const TLWThreadDataRoute&) = delete;
  TLWThreadDataRoute& operator=(const TLWThreadDataRoute&) = delete;

  TulwHttp* Http() const noexcept { return FHttp.get(); }
  TLWGeoLocaliseFront* GeoLocalise() const noexcept { return FGeoLocalise; }
  // Start first, destination last.
  TStringList* AddressWayPoints() const noexcept { return FAddressWayPoints.get(); }
  // Latitude and longitude texts alternately, start first.
  TStringList* LatLngWayPoints() const noexcept { return FLatLngWayPoints.get(); }

  bool Valid() const noexcept { return FValid; }
  void setValid(bool Value) noexcept { FValid = Value; }
  bool ASynchronous() const noexcept { return FASynchronous; }
  void setASynchronous(bool Value) noexcept { FASynchronous = Value; }
  TStringList* DirectionsResults() const noexcept { return FDirectionsResults; }
  void setDirectionsResults(TStringList* Value) noexcept { FDirectionsResults = Value; }
  bool AddRoute() const noexcept { return FAddRoute; }
  void setAddRoute(bool Value) noexcept { FAddRoute = Value; }
  bool OnlyLocal() const noexcept { return FOnlyLocal; }
  void setOnlyLocal(bool Value) noexcept { FOnlyLocal = Value; }
  bool SSL() const noexcept { return FSSL; }
  void setSSL(bool Value) noexcept { FSSL = Value; }
  double MaxDayInCache() const noexcept { return FMaxDayInCache; }
  void setMaxDayInCache(double Value) noexcept { FMaxDayInCache = Value; }
  const std::string& EngineKey() const noexcept { return FEngineKey; }
  void setEngineKey(const std::string& Value) { FEngineKey = Value; }
  const std::string& EngineName() const noexcept { return FEngineName; }
  void setEngineName(const std::string& Value) { FEngineName = Value; }
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value) { FUrl = Value; }
  const std::string& Params() const noexcept { return FParams; }
  void setParams(const std::string& Value) { FParams = Value; }
  // The answer's text. A large one is kept in huge pages where the system offers them (its first
  // touch is most of a first read).
  std::string_view RequestResult() const noexcept { return {FRequestResult.get(), FRequestResultSize}; }
  void setRequestResult(std::string_view Value);
  const std::string& Locale() const noexcept { return FLocale; }
  void setLocale(const std::string& Value) { FLocale = Value; }
  TLWRoutePath* RoutePath() const noexcept { return FRoutePath; }
  void setRoutePath(TLWRoutePath* Value) noexcept { FRoutePath = Value; }
  TLWShapeLine* Line() const noexcept { return FLine; }
  void setLine(TLWShapeLine* Value) noexcept { FLine = Value; }
  int32_t RouteDrawingTime() const noexcept { return FRouteDrawingTime; }
  void setRouteDrawingTime(int32_t Value) noexcept { FRouteDrawingTime = Value; }
  bool OptimizedRoute() const noexcept { return FOptimizedRoute; }
  void setOptimizedRoute(bool Value) noexcept { FOptimizedRoute = Value; }
  TMQRouteType RouteType() const noexcept { return FRouteType; }
  void setRouteType(TMQRouteType Value) noexcept { FRouteType = Value; }

  // Why the last Fetch or way-point lookup failed ("" when nothing failed): ServiceRequest's text
  // naming the route service (and the engine) with the HTTP status and what the error answer
  // says (RouteServiceErrorWords: its code and message, an HTML page's title; else the start of
  // its body), or with the client's reason when no answer came; or the address that was not
  // found.
  const std::string& Error() const noexcept { return FError; }
  void setError(const std::string& Value) { FError = Value; }
  // Status of the last Fetch (-1: no answer).
  int32_t StatusCode() const noexcept { return FStatusCode; }

  // GETs Url with the request's client. Only a 2xx answer is kept in RequestResult (true);
  // otherwise RequestResult is emptied and Error says why (false). An empty Url fails too. The
  // client has the limits of a route request (skRoute: deadline, body cap, low-speed cut) from
  // the time the request was made; Http()->Client() changes them for this request.
  bool Fetch();

  TNotifyEvent OnTerminate;
  TNotifyEvent OnLinePathChange;
  TLWThreadRoutingUrl OnRoutingUrl;
  TLWThreadRoutingUrl OnValidRoutingUrl;
  TLWThreadRoutingDownload OnRoutingDownload;
  TLWThreadRoutingExecute OnRoutingExecute;

private:
  std::unique_ptr<TulwHttp> FHttp;
  bool FValid = true;
  bool FASynchronous = true;
  TStringList* FDirectionsResults = nullptr;  // not owned
  bool FAddRoute = false;
  bool FOnlyLocal = false;
  bool FSSL = false;
  double FMaxDayInCache = 0;
  std::string FEngineKey;
  std::string FEngineName;
  std::string FUrl;
  std::string FParams;
  THugeBlock<char> FRequestResult;
  size_t FRequestResultSize = 0;
  std::string FLocale;
  std::unique_ptr<TStringList> FAddressWayPoints;
  std::unique_ptr<TStringList> FLatLngWayPoints;
  TLWRoutePath* FRoutePath = nullptr;  // owned by the shape manager's route-path list
  TLWShapeLine* FLine = nullptr;
  int32_t FRouteDrawingTime = 0;
  bool FOptimizedRoute = false;
  TMQRouteType FRouteType = rtFastest;
  TLWGeoLocaliseFront* FGeoLocalise = nullptr;
  std::string FError;
  int32_t FStatusCode = -1;
};

}  // namespace orvane
ORVANE_PUBLIC_END
