#include "routing/ReHere.h"

#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _HERE_ROUTING_URL{"https://router.hereapi.com"};

void HereRoutingUrl(TLWThreadDataRoute* sender) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  const char* mode;
  switch (sender->RouteType()) {
    case rtPedestrian: mode = "transportMode=pedestrian"; break;
    case rtBicycle: mode = "transportMode=bicycle"; break;
    case rtTruck: mode = "transportMode=truck"; break;
    default: mode = "transportMode=car"; break;
  }
  std::string ways = "origin=" + pts.front().Latitude + "," + pts.front().Longitude + "&destination=" +
                     pts.back().Latitude + "," + pts.back().Longitude;
  for (size_t i = 1; i + 1 < pts.size(); ++i)
    ways += "&via=" + pts[i].Latitude + "," + pts[i].Longitude + "!passThrough=true";
  sender->setUrl(_HERE_ROUTING_URL.get() + "/v8/routes?" + mode + "&" + ways + RouteParamsQuery(sender->Params()) +
                 "&return=polyline,turnbyturnactions,summary,tolls&apiKey=" + doURLEncode(sender->EngineKey()));
}

namespace {

// HERE's reason for an answer without a route: each notice's code and title, in order.
std::string hereNotices(const TLWRouteAnswer& a) {
  std::string out;
  a.ForEach(a.Member(a.Root(), "notices"), [&](const TLWRouteAnswer::TNode* notice) {
    const std::string code = TLWRouteAnswer::String(a.Member(notice, "code"));
    const std::string title = TLWRouteAnswer::String(a.Member(notice, "title"));
    if (code.empty() && title.empty()) return;
    if (!out.empty()) out += "; ";
    out += code;
    if (!title.empty()) out += (code.empty() ? "" : ": ") + title;
  });
  return out;
}

}  // namespace

void HereRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    const auto* route = a.Item(a.Member(a.Root(), "routes"), 0);
    const auto* sections = a.Member(route, "sections");
    if (sections == nullptr || sections->Count == 0) {
      // No route comes with HTTP 200 and the reason in the notices.
      if (const std::string notices = hereNotices(a); !notices.empty())
        sender->setError("the service answered " + notices);
      return false;
    }
    TAFlexiblePolylinePoint points;
    std::vector<TRouteInstruction> actions;
    double duration = 0;
    std::string tolls;
    bool haveTolls = false;
    a.ForEach(sections, [&](const TLWRouteAnswer::TNode* section) {
      const auto* polyline = a.Member(section, "polyline");
      if (polyline == nullptr || polyline->Kind != TLWRouteAnswer::jkString)
        throw EFlexiblePolyline("section without a polyline");
      const TAFlexiblePolylinePoint decoded = DecodeFlexiblePolyline(TLWRouteAnswer::String(polyline));
      const size_t start = AppendRouteLeg(points, decoded);
      double d = 0;
      if (TLWRouteAnswer::Number(a.Member(a.Member(section, "summary"), "duration"), d)) duration += d;
      if (const auto* t = a.Member(section, "tolls"); t != nullptr && !haveTolls) {
        tolls = std::string(TLWRouteAnswer::Raw(t));
        haveTolls = true;
      }
      a.ForEach(a.Member(section, "turnByTurnActions"), [&](const TLWRouteAnswer::TNode* action) {
        double offset = -1;
        if (!TLWRouteAnswer::Number(a.Member(action, "offset"), offset) || offset < 0 ||
            offset >= static_cast<double>(decoded.size()))
          return;
        const auto* name = a.Item(a.Member(a.Member(action, "nextRoad"), "name"), 0);
        actions.push_back({start + static_cast<size_t>(offset),
                           TLWRouteAnswer::String(a.Member(action, "direction")) + " " +
                               TLWRouteAnswer::String(a.Member(name, "value")),
                           TLWRouteAnswer::String(a.Member(action, "action"))});
      });
    });
    ReplaceRoutePoints(line, points);
    PlaceRouteInstructions(line, std::move(actions));
    line.setDuration(RoundInteger(duration));
    if (haveTolls) line.setProperty("toll", tolls);
    return true;
  });
}

}  // namespace orvane
