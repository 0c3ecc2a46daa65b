#include "routing/RePTV.h"

#include <utility>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _PTV_ROUTING_URL{"https://api.myptv.com"};

void PTVRoutingUrl(TLWThreadDataRoute* sender) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  std::string url = _PTV_ROUTING_URL.get() + "/routing/v1/routes?";
  for (size_t i = 0; i < pts.size(); ++i)
    url += (i ? "&waypoints=" : "waypoints=") + pts[i].Latitude + "," + pts[i].Longitude + ";includeLastMeters";
  std::string language = sender->Locale().substr(0, sender->Locale().find('-'));
  language = language.substr(0, language.find('_'));
  if (!language.empty()) url += "&options[language]=" + doURLEncode(language);
  const std::string& params = sender->Params();
  if (params.find("profil=") == std::string::npos && params.find("profile=") == std::string::npos) {
    switch (sender->RouteType()) {
      case rtPedestrian: url += "&profile=PEDESTRIAN"; break;
      case rtBicycle: url += "&profile=BICYCLE"; break;
      case rtTruck: break;
      default: url += "&profile=EUR_CAR"; break;
    }
  }
  if (params.find("results=") == std::string::npos)
    url += "&results=MONETARY_COSTS,POLYLINE,MANEUVER_EVENTS,TOLL_SECTIONS,TOLL_COSTS,TOLL_SYSTEMS";
  if (params.find("options=") == std::string::npos) url += "&options[trafficMode]=AVERAGE";
  sender->setUrl(url + RouteParamsQuery(params) + "&apiKey=" + doURLEncode(sender->EngineKey()));
}

void PTVRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    const auto* root = a.Root();
    double travelTime = 0;
    if (!TLWRouteAnswer::Number(a.Member(root, "travelTime"), travelTime) || RoundInteger(travelTime) == 0)
      return false;
    // The line string: an object, or (as the service sends it) a string holding one.
    const auto* polyline = a.Member(root, "polyline");
    TLWRouteAnswer geo;
    std::string geoText;
    if (polyline != nullptr && polyline->Kind == TLWRouteAnswer::jkString) {
      geoText = TLWRouteAnswer::String(polyline);
      if (!geo.Parse(geoText)) return false;
      polyline = geo.Root();
    }
    const TLWRouteAnswer& g = polyline == geo.Root() && polyline != nullptr ? geo : a;
    const auto* coordinates = g.Member(polyline, "coordinates");
    if (coordinates == nullptr || coordinates->Kind != TLWRouteAnswer::jkArray) return false;
    TAFlexiblePolylinePoint points;
    for (const auto* pair = g.First(coordinates); pair != nullptr; pair = g.Next(pair)) {
      double lng = 0, lat = 0;
      if (!TLWRouteAnswer::Number(g.Item(pair, 0), lng) || !TLWRouteAnswer::Number(g.Item(pair, 1), lat)) break;
      points.push_back({lat, lng, 0});
    }
    if (points.empty()) return false;
    ReplaceRoutePoints(line, points);
    line.setDuration(RoundInteger(travelTime));
    for (const char* key : {"toll", "violated", "trafficDelay", "monetaryCosts"})
      if (const auto* m = a.Member(root, key)) line.setProperty(key, TLWRouteAnswer::Raw(m));
    std::vector<TRouteInstruction> instructions;
    a.ForEach(a.Member(root, "events"), [&](const TLWRouteAnswer::TNode* event) {
      const auto* maneuver = a.Member(event, "maneuver");
      double meters = -1;
      if (maneuver == nullptr || !TLWRouteAnswer::Number(a.Member(event, "distanceFromStart"), meters) || meters < 0)
        return;
      double lat = 0, lng = 0;
      int32_t index = -1, heading = 0;
      bool end = false;
      line.getLatLngFromMeter(true, RoundInteger(meters), lat, lng, index, heading, end);
      if (index < 0 || index >= line.Count()) return;
      instructions.push_back({static_cast<size_t>(index), TLWRouteAnswer::String(a.Member(maneuver, "description")),
                              std::string(maneuver->Text)});
    });
    PlaceRouteInstructions(line, std::move(instructions));
    return true;
  });
}

}  // namespace orvane
