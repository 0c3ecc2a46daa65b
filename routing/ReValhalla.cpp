#include "routing/ReValhalla.h"

#include <utility>
#include <vector>

#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_text.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _VALHALLA_ROUTING_URL{"https://valhalla1.openstreetmap.de"};

namespace {

// A coordinate text as a JSON number.
std::string jsonNumber(const std::string& Text) {
  return IsJsonNumber(Text) ? Text : DoubleToStr(StrToDoubleDef(Text, 0));
}

const char* costingOf(TMQRouteType Type) {
  switch (Type) {
    case rtShortest: return "auto_shorter";
    case rtPedestrian: return "pedestrian";
    case rtBicycle: return "bicycle";
    case rtMultimodal: return "bus";
    case rtTruck: return "truck";
    default: return "auto";
  }
}

}  // namespace

void MapZenRoutingUrl(TLWThreadDataRoute* sender) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  std::string json = "{\"locations\":[";
  for (size_t i = 0; i < pts.size(); ++i) {
    json += (i ? ",{\"lat\":" : "{\"lat\":") + jsonNumber(pts[i].Latitude) + ",\"lon\":" + jsonNumber(pts[i].Longitude);
    json += i > 0 && i + 1 < pts.size() ? ",\"type\":\"through\"}" : "}";
  }
  json += "],\"costing\":\"" + std::string(costingOf(sender->RouteType())) +
          "\",\"directions_options\":{\"language\":" + JsonQuote(sender->Locale()) + "}}";
  sender->setUrl(_VALHALLA_ROUTING_URL.get() + "/route?json=" + doURLEncode(json) + "&api_key=" +
                 doURLEncode(sender->EngineKey()) + RouteParamsQuery(sender->Params()));
}

void MapZenRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    const auto* trip = a.Member(a.Root(), "trip");
    double time = -1;
    if (!TLWRouteAnswer::Number(a.Member(a.Member(trip, "summary"), "time"), time) || time < 0) return false;
    const auto* legs = a.Member(trip, "legs");
    if (legs == nullptr || legs->Count == 0) return false;
    // Each manoeuvre's instruction is shown on the way to it: on the point where the manoeuvre
    // before it (in its leg) ends. A leg's first manoeuvre, which none comes before, stands at
    // the leg's first point.
    TAFlexiblePolylinePoint points;
    std::vector<TRouteInstruction> instructions;
    a.ForEach(legs, [&](const TLWRouteAnswer::TNode* leg) {
      const auto* shape = a.Member(leg, "shape");
      if (shape == nullptr || shape->Kind != TLWRouteAnswer::jkString) throw EFlexiblePolyline("leg without a shape");
      const TAFlexiblePolylinePoint decoded = DecodePolyline(TLWRouteAnswer::String(shape), 6);
      const size_t start = AppendRouteLeg(points, decoded);
      size_t at = start;  // where the next manoeuvre's instruction stands
      bool placed = !decoded.empty();
      a.ForEach(a.Member(leg, "maneuvers"), [&](const TLWRouteAnswer::TNode* m) {
        if (placed)
          instructions.push_back({at,
                                  TLWRouteAnswer::String(a.Member(m, "verbal_pre_transition_instruction")) + " " +
                                      TLWRouteAnswer::String(a.Member(m, "verbal_post_transition_instruction")),
                                  std::string(m->Text)});
        double end = -1;
        placed = TLWRouteAnswer::Number(a.Member(m, "end_shape_index"), end) && end >= 0 &&
                 end < static_cast<double>(decoded.size());
        if (placed) at = start + static_cast<size_t>(end);
      });
    });
    if (points.empty()) return false;
    ReplaceRoutePoints(line, points);
    line.setEncodePrecision(6);
    line.setDuration(RoundInteger(time));
    PlaceRouteInstructions(line, std::move(instructions));
    return true;
  });
}

}  // namespace orvane
