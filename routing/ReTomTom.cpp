#include "routing/ReTomTom.h"

#include <utility>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _TOMTOM_ROUTING_URL{"https://api.tomtom.com"};

void TomTomRoutingUrl(TLWThreadDataRoute* sender) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  std::string ways;
  for (size_t i = 0; i < pts.size(); ++i) ways += (i ? "%3A" : "") + pts[i].Latitude + "%2C" + pts[i].Longitude;
  const char* mode;
  switch (sender->RouteType()) {
    case rtPedestrian: mode = "pedestrian"; break;
    case rtBicycle: mode = "bicycle"; break;
    case rtTruck: mode = "truck"; break;
    default: mode = "car"; break;
  }
  const std::string& params = sender->Params();
  std::string url = _TOMTOM_ROUTING_URL.get() + "/routing/1/calculateRoute/" + ways +
                    "/json?computeBestOrder=" + (sender->OptimizedRoute() ? "true" : "false") +
                    "&routeRepresentation=polyline&computeTravelTimeFor=all&" +
                    "instructionsType=text&language=" + doURLEncode(sender->Locale()) + "&travelMode=" + mode;
  if (params.find("routeType") == std::string::npos)
    url += sender->RouteType() == rtShortest ? "&routeType=shortest" : "&routeType=fastest";
  if (params.find("traffic") == std::string::npos) url += "&traffic=true";
  sender->setUrl(url + RouteParamsQuery(params) + "&key=" + doURLEncode(sender->EngineKey()));
}

void TomTomRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    const auto* route = a.Item(a.Member(a.Root(), "routes"), 0);
    double travelTime = 0;
    if (!TLWRouteAnswer::Number(a.Member(a.Member(route, "summary"), "travelTimeInSeconds"), travelTime) ||
        RoundInteger(travelTime) == 0)
      return false;
    TAFlexiblePolylinePoint points;
    a.ForEach(a.Member(route, "legs"), [&](const TLWRouteAnswer::TNode* leg) {
      a.ForEach(a.Member(leg, "points"), [&](const TLWRouteAnswer::TNode* p) {
        double lat = 0, lng = 0;
        if (TLWRouteAnswer::Number(a.Member(p, "latitude"), lat) && TLWRouteAnswer::Number(a.Member(p, "longitude"), lng))
          points.push_back({lat, lng, 0});
      });
    });
    if (points.empty()) return false;
    ReplaceRoutePoints(line, points);
    std::vector<TRouteInstruction> instructions;
    a.ForEach(a.Member(a.Member(route, "guidance"), "instructions"), [&](const TLWRouteAnswer::TNode* instruction) {
      double index = -1;
      if (!TLWRouteAnswer::Number(a.Member(instruction, "pointIndex"), index) || index < 0 ||
          index >= static_cast<double>(line.Count()))
        return;
      instructions.push_back({static_cast<size_t>(index), TLWRouteAnswer::String(a.Member(instruction, "message")),
                              std::string(instruction->Text)});
    });
    PlaceRouteInstructions(line, std::move(instructions));
    line.setDuration(RoundInteger(travelTime));
    return true;
  });
}

}  // namespace orvane
