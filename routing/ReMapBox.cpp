#include "routing/ReMapBox.h"

#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _MAPBOX_ROUTING_URL{"https://api.mapbox.com"};

void MapBoxRoutingUrl(TLWThreadDataRoute* sender) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  if (pts.size() == 2) pts.push_back(pts.back());
  std::string ways;
  for (size_t i = 0; i < pts.size(); ++i) ways += (i ? ";" : "") + pts[i].Longitude + "," + pts[i].Latitude;
  const char* profile;
  switch (sender->RouteType()) {
    case rtPedestrian: profile = "mapbox/walking"; break;
    case rtBicycle: profile = "mapbox/cycling"; break;
    default: profile = "mapbox/driving"; break;
  }
  std::string url = _MAPBOX_ROUTING_URL.get() + (sender->OptimizedRoute() ? "/optimized-trips/v1/" : "/directions/v5/") +
                    profile + "/" + ways + ".json?" + "language=" + doURLEncode(sender->Locale()) +
                    "&overview=full&steps=true&geometries=polyline6&access_token=" + doURLEncode(sender->EngineKey());
  if (sender->OptimizedRoute() && sender->Params().find("roundtrip") == std::string::npos)
    url += "&roundtrip=false&source=first&destination=last";
  sender->setUrl(url + RouteParamsQuery(sender->Params()));
}

void MapBoxRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    // An answer without a route says why in its code and message ("NoRoute", "NoSegment"...).
    if (!RouteAnswerCodeOk(sender, a, false)) return false;
    const auto* route = a.Item(a.Member(a.Root(), sender->OptimizedRoute() ? "trips" : "routes"), 0);
    if (a.Member(route, "weight_name") == nullptr) return false;
    const std::string geometry = TLWRouteAnswer::String(a.Member(route, "geometry"));
    if (geometry.empty()) return false;
    const TAFlexiblePolylinePoint points = DecodePolyline(geometry, 6);
    double duration = -1;
    if (TLWRouteAnswer::Number(a.Member(route, "duration"), duration) && duration >= 0)
      line.setDuration(RoundInteger(duration));
    line.setEncodePrecision(6);
    ReplaceRoutePoints(line, points);
    bool walking = true;
    int32_t last = 0;  // the point of the previous manoeuvre
    a.ForEach(a.Member(route, "legs"), [&](const TLWRouteAnswer::TNode* leg) {
      a.ForEach(a.Member(leg, "steps"), [&](const TLWRouteAnswer::TNode* step) {
        const auto* maneuver = a.Member(step, "maneuver");
        if (!walking || maneuver == nullptr || maneuver->Kind != TLWRouteAnswer::jkObject) return;
        const auto* location = a.Member(maneuver, "location");
        const auto* instruction = a.Member(maneuver, "instruction");
        double lng = 0, lat = 0;
        if (instruction == nullptr || !TLWRouteAnswer::Number(a.Item(location, 0), lng) ||
            !TLWRouteAnswer::Number(a.Item(location, 1), lat)) {
          walking = false;
          return;
        }
        // A manoeuvre on a vertex belongs to it (the departure from a via point shares the
        // vertex of the arrival); any other has a point of its own where it meets the route.
        const int32_t index = RouteManeuverVertex(line, last, lat, lng, true);
        if (index < 0) return;
        last = index;
        AddRouteInstruction(*line.Path(index), TLWRouteAnswer::String(instruction), std::string(maneuver->Text));
      });
    });
    return true;
  });
}

}  // namespace orvane
