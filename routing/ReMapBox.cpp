#include "routing/ReMapBox.h"

#include <algorithm>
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
    int32_t last = 0;  // the point inserted for the previous manoeuvre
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
        // On a vertex, the nearest segment is the one the vertex ends (the first one for the
        // first vertex), and the position is the vertex itself: found in one pass.
        double nLat = lat, nLng = lng;
        int32_t index = FindRouteVertex(line, last, lat, lng);
        if (index >= 0) {
          nLat = line.Path(index)->FLat;
          nLng = line.Path(index)->FLng;
          index = std::max(index - 1, 0);
        } else {
          index = line.IndexAndPositionOfNearestPointTo(lat, lng, nLat, nLng);
          if (index < 0 || index >= line.Count()) return;
        }
        line.Insert(index + 1, nLat, nLng);
        last = index + 1;
        TLWPointLine* p = line.Path(index + 1);
        p->FText = TLWRouteAnswer::String(instruction);
        p->FManeuver = std::string(maneuver->Text);
      });
    });
    return true;
  });
}

}  // namespace orvane
