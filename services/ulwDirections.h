// Stand-alone direction clients: the length and duration of a route between two places given as
// free text (addresses or "lat,lng"), asked of the Google, Bing or HERE (routing 7.2) direction
// services; the Google client also gives the route's points.
//
// Requests. Google: <Api>origin=<o>&destination=<d>[&waypoints=optimize:<true|false>|<w1>|<w2>]
// [&key=<Key>]. Bing: <Api>&wp.0=<o>[&vwp.1=<w1>...]&wp.<n+1>=<d>[&key=<Key>]. HERE:
// <Api>waypoint0=<w0>&waypoint1=<w1>...&app_id=<App_id>&app_code=<App_code><Params>. Every free
// text is percent-encoded whole (an "&" or "=" in it never ends it). The default addresses are
// the package-wide settings below, which a test points at its loopback server.
//
// Answers are read as JSON by member name, in any layout (pretty-printed or compact, members in
// any order, members the reader does not know):
//   Google: the first route's legs, each leg's distance.value (metres) and duration.value
//           (seconds) summed; the polylines of the legs' steps decoded (precision 5) and joined,
//           the first point of each replacing the last point already there.
//   Bing:   the Route resource's own travelDistance, in its distanceUnit (kilometres or miles)
//           turned into metres, and travelDuration in its durationUnit turned into seconds.
//   HERE:   the first route's summary: distance (metres) and travelTime (seconds; baseTime when
//           it has none); without a summary the legs' length and travelTime summed.
// Distance and Duration are whole numbers (metres and seconds, rounded half to even).
//
// Failures. Nothing raises. Direction answers 0 and leaves Distance, Duration and Points at 0 /
// empty, with the reason in LastError: no origin or destination (no request is made), no answer
// or an error status (the service request's own text), an answer that is no JSON or holds no
// route (with the service's status and message when it gives one). LastError is "" after a
// route was read.
//
// Threads. A client blocks its caller during the request; one client serves one thread at a
// time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TulwHttp;

// Default service addresses, each with its path (Google ends with "/maps/api/directions/json?",
// Bing with "/REST/V1/Routes/Driving?o=json", HERE with "/routing/7.2/calculateroute.json?").
extern TLWGlobalString _GOOGLE_DIRECTIONS_SERVER;
extern TLWGlobalString _BING_DIRECTIONS_SERVER;
extern TLWGlobalString _HERE_DIRECTIONS_SERVER;

// What a direction answer gives.
struct TDirectionsRoute {
  bool Found = false;     // a route was read
  int32_t Distance = 0;   // metres
  int32_t Duration = 0;   // seconds
  TArrayLatLng Points;    // Google only
  std::string Error;      // why no route was read ("" when Found)
};

// The answer readers (see the top of this file). Found is false, with the reason in Error, for a
// text that is no JSON or holds no route.
TDirectionsRoute ReadGoogleDirections(std::string_view Json);
TDirectionsRoute ReadBingDirections(std::string_view Json);
TDirectionsRoute ReadHereDirections(std::string_view Json);

// What the three clients share: the HTTP client, the way points, the last answer and its totals.
class TlwDirectionClient : public TObject {
public:
  ~TlwDirectionClient() override;
  TlwDirectionClient(const TlwDirectionClient&) = delete;
  TlwDirectionClient& operator=(const TlwDirectionClient&) = delete;

  // Asks for the route; answers Distance (0 when nothing was read).
  virtual int32_t Direction() = 0;

  // The way points as free text, in order (the list is the caller's to fill): the intermediate
  // ones for Google and Bing, all of them (start and end included) for HERE.
  std::vector<std::string>& WayPoints() noexcept { return FWayPoints; }
  // The last answer, one line per text line.
  const std::vector<std::string>& JSon() const noexcept { return FJson; }
  const std::string& Api() const noexcept { return FApi; }
  void setApi(const std::string& Value) { FApi = Value; }
  int32_t Distance() const noexcept { return FDistance; }
  int32_t Duration() const noexcept { return FDuration; }
  const std::string& LastError() const noexcept { return FLastError; }
  // The URL the last Direction asked for ("" when it asked nothing).
  const std::string& Url() const noexcept { return FUrl; }
  TulwHttp& Http() noexcept { return *FHttp; }

protected:
  explicit TlwDirectionClient(std::string Api);
  // Forgets the last answer's totals, error and URL.
  virtual void start();
  // Asks Url of the service named What and reads the answer with Read: true with the totals
  // set, false with the reason in LastError (for an error status, the status and the members
  // of the answer the service gives its reason in, ErrorMembers, or its page's title).
  bool ask(const char* What, std::string Url, TDirectionsRoute (*Read)(std::string_view), TDirectionsRoute& Route,
           std::initializer_list<std::string_view> ErrorMembers);

  std::unique_ptr<TulwHttp> FHttp;
  std::vector<std::string> FWayPoints;
  std::vector<std::string> FJson;
  std::string FApi;
  int32_t FDistance = 0;
  int32_t FDuration = 0;
  std::string FLastError;
  std::string FUrl;
};

// The clients asked for a route from an origin to a destination with a key (Google and Bing).
class TlwOriginDestinationDirection : public TlwDirectionClient {
public:
  const std::string& Key() const noexcept { return FKey; }
  void setKey(const std::string& Value) { FKey = Value; }
  const std::string& Origin() const noexcept { return FOrigin; }
  void setOrigin(const std::string& Value) { FOrigin = Value; }
  const std::string& Destination() const noexcept { return FDestination; }
  void setDestination(const std::string& Value) { FDestination = Value; }
  // Let the service reorder the way points (false by default; the Bing request does not use it).
  bool Optimize() const noexcept { return FOptimize; }
  void setOptimize(bool Value) noexcept { FOptimize = Value; }
  // The route's points (Google; always empty for Bing, whose answer's points are not asked for).
  const TArrayLatLng& Points() const noexcept { return FPoints; }

protected:
  using TlwDirectionClient::TlwDirectionClient;
  void start() override;
  // Both ends given; otherwise false with the reason in LastError.
  bool hasEnds();

  std::string FKey;
  std::string FOrigin, FDestination;
  bool FOptimize = false;
  TArrayLatLng FPoints;
};

// The Google Directions client.
class TlwGoogleDirection : public TlwOriginDestinationDirection {
public:
  TlwGoogleDirection();
  // The route from Origin to Destination through WayPoints.
  int32_t Direction() override;
};

// The Bing Maps Routes client (driving).
class TlwBingDirection : public TlwOriginDestinationDirection {
public:
  TlwBingDirection();
  int32_t Direction() override;
};

// The HERE routing 7.2 client.
class TlwHereDirection : public TlwDirectionClient {
public:
  TlwHereDirection();
  // The route through WayPoints (start, intermediate points, end); 0 with fewer than two.
  int32_t Direction() override;

  const std::string& App_code() const noexcept { return FApp_code; }
  void setApp_code(const std::string& Value) { FApp_code = Value; }
  const std::string& App_id() const noexcept { return FApp_Id; }
  void setApp_id(const std::string& Value) { FApp_Id = Value; }
  // Appended to the request as it stands ("&mode=fastest;car;traffic:enabled&departure=now").
  const std::string& Params() const noexcept { return FParams; }
  void setParams(const std::string& Value) { FParams = Value; }

private:
  std::string FApp_code;
  std::string FApp_Id;
  std::string FParams = "&mode=fastest;car;traffic:enabled&departure=now";
};

}  // namespace orvane
ORVANE_PUBLIC_END
