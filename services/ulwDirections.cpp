/*
 * Asks three routing services for a route over HTTP and reduces each JSON answer to metres,
 * seconds and, for Google alone, the points of the line. Each Direction() clears the last results,
 * checks its ends, builds the address and hands it with its own reader to ask(), which sends it
 * through runRequest and copies the figures only when a route was found. The readers keep no state
 * and report trouble in the returned route's Error, which then becomes FLastError. A result of 0
 * means a failure or a route of no length; FLastError is empty only in the second case.
 */
#include "services/ulwDirections.h"

#include <cmath>
#include <exception>
#include <initializer_list>
#include <utility>

#include "core/lwtJSON_tree.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRoutePath_errors.h"

namespace orvane {

// The clients append to these texts directly, so the endings matter: Google's and HERE's stop at
// "?" and the first parameter follows without "&", while Bing's already holds a parameter and each
// further one brings its own "&". A replacement address must end the same way.
constinit TLWGlobalString _GOOGLE_DIRECTIONS_SERVER{"https://maps.googleapis.com/maps/api/directions/json?"};
constinit TLWGlobalString _BING_DIRECTIONS_SERVER{"https://dev.virtualearth.net/REST/V1/Routes/Driving?o=json"};
constinit TLWGlobalString _HERE_DIRECTIONS_SERVER{"https://route.api.here.com/routing/7.2/calculateroute.json?"};

namespace {

using TJsonNode = TLWJsonTree::TNode;

// The answer cut at its line breaks (CR LF, LF or CR), as the JSon lists keep it.
std::vector<std::string> linesOf(std::string_view Text) {
  std::vector<std::string> out;
  size_t start = 0;
  // "a\r\n\r\nb\n" gives "a", "" and "b": empty lines inside the text are kept, but a break at the
  // very end adds no empty line after it.
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    out.emplace_back(Text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and yield
    // an extra empty line.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) out.emplace_back(Text.substr(start));
  return out;
}

// A number that is not finite counts as absent, so one bad leg cannot turn a running total into
// infinity or NaN.
bool directionsNumberOf(const TJsonNode* Node, double& Value) { return TLWJsonTree::Number(Node, Value) && std::isfinite(Value); }

// A whole number of metres or seconds; false beyond the range of the result.
bool wholeOf(double Value, int32_t& Out) {
  // The range is tested before rounding, so the conversion never meets a value that 32 bits cannot
  // hold. NaN needs the first test, because its comparison with the limit is false. Out is left
  // untouched on refusal.
  if (!std::isfinite(Value) || std::fabs(Value) > 2147483647.0) return false;
  Out = Round32(Value);
  return true;
}

// "the service says: <status>: <message>" from the members a service puts its error in.
std::string serviceSays(const TLWJsonTree& Tree, std::initializer_list<std::string_view> Members) {
  std::string says;
  for (std::string_view name : Members) {
    const TJsonNode* n = Tree.FindFirst(Tree.Root(), name);
    if (n == nullptr) continue;
    // A member that is not a string is quoted as its raw JSON text, so a numeric status code of
    // 404 appears as "404".
    std::string text = n->Kind == TLWJsonTree::jkString ? TLWJsonTree::String(n) : std::string(TLWJsonTree::Raw(n));
    if (text.empty()) continue;
    if (!says.empty()) says += ": ";
    says += text;
  }
  return says.empty() ? std::string() : "the service says: " + says;
}

// Used when the JSON parsed but held no usable route; the service's own words are added in
// brackets when it gave some.
std::string noRoute(const TLWJsonTree& Tree, std::initializer_list<std::string_view> Members) {
  const std::string says = serviceSays(Tree, Members);
  return says.empty() ? "no route in the answer" : "no route in the answer (" + says + ")";
}

// Free text as one query value.
std::string enc(const std::string& Text) { return doURLEncode(Text); }

// The request shared by the three clients: the answer's text, its lines, the route read by Read.
template <class F>
bool runRequest(TulwHttp& Http, std::string_view Service, const std::string& Url, std::vector<std::string>& Json,
                std::string& LastError, F&& Read, TDirectionsRoute& Route,
                std::initializer_list<std::string_view> ErrorMembers) {
  const TServiceAnswer answer = ServiceRequest(Http, Service, Url);
  const std::string text = answer.Text();
  // Kept before the outcome is known, so the lines of a refusal can be read as well.
  Json = linesOf(text);
  if (!answer.Ok()) {
    // A refusal in the service's own words.
    LastError = WithServiceErrorWords(answer.Error, answer.Status, ServiceErrorWords(text, ErrorMembers));
    return false;
  }
  // The reader gets a view of text, which therefore has to outlive this call.
  Route = Read(std::string_view(text));
  if (!Route.Found) {
    LastError = Route.Error.empty() ? "no route in the answer" : Route.Error;
    return false;
  }
  return true;
}

}  // namespace

// ---- Readers ---------------------------------------------------------------------------------

TDirectionsRoute ReadGoogleDirections(std::string_view Json) {
  TDirectionsRoute r;
  TLWJsonTree tree;
  if (!tree.Parse(Json)) {
    r.Error = "the answer is not JSON";
    return r;
  }
  // The lookups are chained and tested once below, so a missing "routes", an empty list and a
  // route without legs all end in the same "no route" error.
  const TJsonNode* route = tree.Item(tree.Member(tree.Root(), "routes"), 0);
  const TJsonNode* legs = tree.Member(route, "legs");
  if (legs == nullptr || legs->Kind != TLWJsonTree::jkArray || legs->Count == 0) {
    r.Error = noRoute(tree, {"status", "error_message"});
    return r;
  }
  double distance = 0, duration = 0;
  // Becomes true once some leg gives a distance or a duration; a leg lacking one of them adds
  // nothing to that total.
  bool any = false;
  for (const TJsonNode* leg = tree.First(legs); leg != nullptr; leg = tree.Next(leg)) {
    double d = 0, t = 0;
    const bool hasD = directionsNumberOf(tree.Member(tree.Member(leg, "distance"), "value"), d);
    const bool hasT = directionsNumberOf(tree.Member(tree.Member(leg, "duration"), "value"), t);
    if (hasD) distance += d;
    if (hasT) duration += t;
    any = any || hasD || hasT;
    const TJsonNode* steps = tree.Member(leg, "steps");
    for (const TJsonNode* step = tree.First(steps); step != nullptr; step = tree.Next(step)) {
      const TJsonNode* points = tree.Member(tree.Member(step, "polyline"), "points");
      if (points == nullptr || points->Kind != TLWJsonTree::jkString) continue;
      TAFlexiblePolylinePoint decoded;
      try {
        decoded = DecodePolyline(TLWJsonTree::String(points), 5);
      } catch (const std::exception&) {
        // An undecodable step loses only its own points, and the figures still count. The note
        // lasts only until the end of the reading, where it is cleared or replaced.
        if (r.Error.empty()) r.Error = "a step's polyline cannot be decoded";
        continue;
      }
      if (decoded.empty()) continue;
      // The end of one step is the start of the next, so the last point so far is dropped before
      // the new ones are added: steps of 3 and 4 points give 6.
      if (!r.Points.empty()) r.Points.pop_back();
      for (const TFlexiblePolylinePoint& p : decoded) {
        TLatLng ll;
        ll.Lat = p.Latitude;
        ll.Lng = p.Longitude;
        r.Points.push_back(ll);
      }
    }
  }
  if (!any || !wholeOf(distance, r.Distance) || !wholeOf(duration, r.Duration)) {
    // Distance may already be written when the duration turns out to be out of range, so both are
    // reset and a failed route carries no partial figures.
    r.Distance = r.Duration = 0;
    r.Points.clear();
    r.Error = noRoute(tree, {"status", "error_message"});
    return r;
  }
  r.Found = true;
  r.Error.clear();
  return r;
}

TDirectionsRoute ReadBingDirections(std::string_view Json) {
  TDirectionsRoute r;
  TLWJsonTree tree;
  if (!tree.Parse(Json)) {
    r.Error = "the answer is not JSON";
    return r;
  }
  // The route resource: the first resource that carries a travel distance of its own.
  const TJsonNode* resource = nullptr;
  const TJsonNode* sets = tree.Member(tree.Root(), "resourceSets");
  // The break below leaves only the inner loop; the test on resource here stops the walk through
  // the remaining sets.
  for (const TJsonNode* set = tree.First(sets); set != nullptr && resource == nullptr; set = tree.Next(set))
    for (const TJsonNode* res = tree.First(tree.Member(set, "resources")); res != nullptr; res = tree.Next(res))
      if (tree.Member(res, "travelDistance") != nullptr) {
        resource = res;
        break;
      }
  double distance = 0, duration = 0;
  if (resource == nullptr || !directionsNumberOf(tree.Member(resource, "travelDistance"), distance)) {
    r.Error = noRoute(tree, {"statusCode", "statusDescription", "errorDetails"});
    return r;
  }
  // The result is ignored on purpose: a route without a duration is still accepted, whereas one
  // without a distance was refused above.
  directionsNumberOf(tree.Member(resource, "travelDuration"), duration);
  std::string unit = TLWJsonTree::String(tree.Member(resource, "distanceUnit"));
  for (char& c : unit) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Any unit other than these two is taken as kilometres. A distance of 10 in "Mile" becomes
  // 16093.44 and is kept as 16093 metres.
  const double metres = unit == "mile" || unit == "mi" ? 1609.344 : 1000.0;
  std::string time = TLWJsonTree::String(tree.Member(resource, "durationUnit"));
  for (char& c : time) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A duration of 15 in "Minute" becomes 900; an unknown unit is taken as seconds.
  const double seconds = time == "minute" ? 60.0 : time == "hour" ? 3600.0 : 1.0;
  // Checked after the conversion, since a value that fits in miles or hours may not fit in metres
  // or seconds.
  if (!wholeOf(distance * metres, r.Distance) || !wholeOf(duration * seconds, r.Duration)) {
    r.Distance = r.Duration = 0;
    r.Error = "the route's length is out of range";
    return r;
  }
  r.Found = true;
  return r;
}

TDirectionsRoute ReadHereDirections(std::string_view Json) {
  TDirectionsRoute r;
  TLWJsonTree tree;
  if (!tree.Parse(Json)) {
    r.Error = "the answer is not JSON";
    return r;
  }
  const TJsonNode* response = tree.Member(tree.Root(), "response");
  const TJsonNode* route = tree.Item(tree.Member(response, "route"), 0);
  if (route == nullptr) {
    r.Error = noRoute(tree, {"type", "subtype", "details"});
    return r;
  }
  double distance = 0, duration = 0;
  bool hasD = false, hasT = false;
  if (const TJsonNode* summary = tree.Member(route, "summary")) {
    hasD = directionsNumberOf(tree.Member(summary, "distance"), distance);
    // The second member is read only when the first gives no usable number.
    hasT = directionsNumberOf(tree.Member(summary, "travelTime"), duration) || directionsNumberOf(tree.Member(summary, "baseTime"), duration);
  }
  if (!hasD) {
    // Without a distance in the summary its duration is dropped too, so that both totals come from
    // the legs; legs of 1200 and 800 give 2000.
    distance = duration = 0;
    for (const TJsonNode* leg = tree.First(tree.Member(route, "leg")); leg != nullptr; leg = tree.Next(leg)) {
      double d = 0, t = 0;
      if (directionsNumberOf(tree.Member(leg, "length"), d)) {
        distance += d;
        hasD = true;
      }
      if (directionsNumberOf(tree.Member(leg, "travelTime"), t)) {
        duration += t;
        hasT = true;
      }
    }
  }
  // Only the distance is required; a missing time does not refuse the route.
  if (!hasD || !wholeOf(distance, r.Distance) || !wholeOf(duration, r.Duration)) {
    r.Distance = r.Duration = 0;
    r.Error = noRoute(tree, {"type", "subtype", "details"});
    return r;
  }
  (void)hasT;
  r.Found = true;
  return r;
}

// ---- The clients --------------------------------------------------------------------------------

TlwDirectionClient::TlwDirectionClient(std::string Api) : FHttp(std::make_unique<TulwHttp>()), FApi(std::move(Api)) {
  ApplyServiceLimits(FHttp->Client(), skRoute);
}
// Defined here, where TulwHttp is a complete type, as deleting it through the unique_ptr requires.
TlwDirectionClient::~TlwDirectionClient() = default;

// Runs first in each Direction(), so a failure at any later point leaves 0 in both figures. FJson
// is not touched and holds the previous answer until a request replaces it.
void TlwDirectionClient::start() {
  FDistance = FDuration = 0;
  FLastError.clear();
  FUrl.clear();
}

bool TlwDirectionClient::ask(const char* What, std::string Url, TDirectionsRoute (*Read)(std::string_view),
                             TDirectionsRoute& Route, std::initializer_list<std::string_view> ErrorMembers) {
  // Stored before sending, so the address is also available after a failed request.
  FUrl = std::move(Url);
  if (!runRequest(*FHttp, What, FUrl, FJson, FLastError, Read, Route, ErrorMembers)) return false;
  FDistance = Route.Distance;
  FDuration = Route.Duration;
  return true;
}

void TlwOriginDestinationDirection::start() {
  // The base resets the figures, the error and the address; the points exist only at this level
  // and are cleared here.
  TlwDirectionClient::start();
  FPoints.clear();
}

// Must come after start(), which would otherwise wipe the error set here.
bool TlwOriginDestinationDirection::hasEnds() {
  if (!FOrigin.empty() && !FDestination.empty()) return true;
  FLastError = "no origin or no destination";
  return false;
}

// ---- Google ----------------------------------------------------------------------------------

TlwGoogleDirection::TlwGoogleDirection() : TlwOriginDestinationDirection(_GOOGLE_DIRECTIONS_SERVER.get()) {}

int32_t TlwGoogleDirection::Direction() {
  start();
  if (!hasEnds()) return 0;
  std::string url = FApi + "origin=" + enc(FOrigin) + "&destination=" + enc(FDestination);
  if (!FWayPoints.empty()) {
    url += std::string("&waypoints=optimize:") + (FOptimize ? "true" : "false");
    // Each way point is encoded on its own because the bars between them must stay separators: A
    // and B give "optimize:true|A|B".
    for (const std::string& w : FWayPoints) url.append("|").append(enc(w));
  }
  if (!FKey.empty()) url += "&key=" + enc(FKey);
  TDirectionsRoute route;
  if (!ask("Google directions", std::move(url), ReadGoogleDirections, route, {"status", "error_message"})) return 0;
  FPoints = std::move(route.Points);
  return FDistance;
}

// ---- Bing ------------------------------------------------------------------------------------

TlwBingDirection::TlwBingDirection() : TlwOriginDestinationDirection(_BING_DIRECTIONS_SERVER.get()) {}

int32_t TlwBingDirection::Direction() {
  start();
  if (!hasEnds()) return 0;
  std::string url = FApi + "&wp.0=" + enc(FOrigin);
  // One numbering runs through all the stops: two way points give wp.0, vwp.1, vwp.2 and wp.3, and
  // with none the destination is wp.1.
  for (size_t i = 0; i < FWayPoints.size(); ++i) url += "&vwp." + std::to_string(i + 1) + "=" + enc(FWayPoints[i]);
  url += "&wp." + std::to_string(FWayPoints.size() + 1) + "=" + enc(FDestination);
  if (!FKey.empty()) url += "&key=" + enc(FKey);
  TDirectionsRoute route;
  return ask("Bing directions", std::move(url), ReadBingDirections, route, {"statusDescription", "errorDetails"})
             ? FDistance
             : 0;
}

// ---- HERE ------------------------------------------------------------------------------------

TlwHereDirection::TlwHereDirection() : TlwDirectionClient(_HERE_DIRECTIONS_SERVER.get()) {}

int32_t TlwHereDirection::Direction() {
  start();
  // There is no separate origin or destination here: the first and last way points are the ends.
  if (FWayPoints.size() < 2) {
    FLastError = "fewer than two way points";
    return 0;
  }
  std::string url = FApi;
  for (size_t i = 0; i < FWayPoints.size(); ++i)
    url += (i == 0 ? "waypoint" : "&waypoint") + std::to_string(i) + "=" + enc(FWayPoints[i]);
  // FParams is appended as it stands, so it must be encoded already and begin with "&".
  url += "&app_id=" + enc(FApp_Id) + "&app_code=" + enc(FApp_code) + FParams;
  TDirectionsRoute route;
  // Routing 7.2 gives its reason as subtype and details; the later services as title and cause,
  // or as error and error_description (a refused key).
  return ask("HERE directions", std::move(url), ReadHereDirections, route,
             {"subtype", "details", "title", "cause", "error", "error_description"})
             ? FDistance
             : 0;
}

}  // namespace orvane
