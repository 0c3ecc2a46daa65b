#include "routing/ReOpenStreetMap.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routing/FlexiblePolyline.h"
#include "routing/ulwRouteAdapter.h"

namespace orvane {

constinit TLWGlobalString _OPENSTREETMAP_ROUTING_URL{"https://routing.openstreetmap.de"};
constinit TLWGlobalString _OSRM_ROUTING_URL{"https://router.project-osrm.org"};

namespace {

// Service, way points and query after the server's address (and profile folder).
void osrmUrl(TLWThreadDataRoute* sender, const std::string& Base) {
  std::vector<TRouteWayPoint> pts;
  if (!GetRouteWayPoints(sender, pts)) return;
  std::string ways;
  for (size_t i = 0; i < pts.size(); ++i) ways += (i ? ";" : "") + pts[i].Longitude + "," + pts[i].Latitude;
  std::string url = Base + (sender->OptimizedRoute() ? "trip" : "route") + "/v1/driving/" + ways +
                    "?steps=true&geometries=polyline6&overview=full";
  if (sender->OptimizedRoute() && sender->Params().find("roundtrip") == std::string::npos)
    url += "&roundtrip=false&source=first";
  sender->setUrl(url + RouteParamsQuery(sender->Params()));
}

}  // namespace

void OpenStreetMapRoutingUrl(TLWThreadDataRoute* sender) {
  const char* folder;
  switch (sender->RouteType()) {
    case rtPedestrian: folder = "/routed-foot/"; break;
    case rtBicycle: folder = "/routed-bike/"; break;
    default: folder = "/routed-car/"; break;
  }
  osrmUrl(sender, _OPENSTREETMAP_ROUTING_URL.get() + folder);
}

void OSRMRoutingUrl(TLWThreadDataRoute* sender) { osrmUrl(sender, _OSRM_ROUTING_URL.get() + "/"); }

namespace {

// The route's manoeuvres as the line receives them (their vertices not yet known) and where
// each stands, side by side.
struct TOsrmManeuvers {
  std::vector<TRouteInstruction> Instructions;
  std::vector<std::pair<double, double>> Places;  // latitude, longitude
};

// Text (a JSON string as written) holds no escape but "\\".
bool onlyEscapedBackslashes(std::string_view Text) noexcept {
  for (size_t at = Text.find('\\'); at != std::string_view::npos; at = Text.find('\\', at + 2))
    if (at + 1 == Text.size() || Text[at + 1] != '\\') return false;
  return true;
}

// The buffers of the texts of the route this thread read before the last one (its line's old
// vertices gave them back, ReplacePairs), for the next route's texts: a route of thousands of
// steps then asks the heap for none. At most kMostSpareTexts are kept.
thread_local std::vector<std::string> tSpareTexts;
constexpr size_t kMostSpareTexts = size_t{1} << 14;

// An empty text, in a spare buffer when there is one. The vertices gave their texts back a
// manoeuvre's JSON after its text: taken the other way round, each kind finds its own size.
std::string spareText(std::vector<std::string>& Spare) {
  if (Spare.empty()) return {};
  std::string text = std::move(Spare.back());
  Spare.pop_back();
  text.clear();
  return text;
}

// The text of a string node, its escapes undone (in Unescaped when it has any); empty for a
// node of another kind or none.
std::string_view stringOf(const TLWRouteAnswer::TNode* Node, std::string& Unescaped) {
  if (Node == nullptr || Node->Kind != TLWRouteAnswer::jkString) return {};
  if (Node->Text.find('\\') == std::string_view::npos) return Node->Text;
  Unescaped = TLWRouteAnswer::String(Node);
  return Unescaped;
}

// The manoeuvres of the route's steps, in order; steps without a manoeuvre or a position give
// none.
TOsrmManeuvers osrmManeuvers(const TLWRouteAnswer& a, const TLWRouteAnswer::TNode* route) {
  TOsrmManeuvers out;
  std::vector<std::string>& spare = tSpareTexts;
  size_t steps = 0;
  a.ForEach(a.Member(route, "legs"), [&](const TLWRouteAnswer::TNode* leg) {
    if (const auto* list = a.Member(leg, "steps"); list != nullptr) steps += list->Count;
  });
  out.Instructions.reserve(steps);
  out.Places.reserve(steps);
  a.ForEach(a.Member(route, "legs"), [&](const TLWRouteAnswer::TNode* leg) {
    a.ForEach(a.Member(leg, "steps"), [&](const TLWRouteAnswer::TNode* step) {
      a.Prefetch(a.Next(step));
      static constexpr std::string_view kStep[] = {"maneuver", "name"};
      static constexpr std::string_view kManeuver[] = {"type", "modifier", "exit", "location"};
      const TLWRouteAnswer::TNode* s[2];
      const TLWRouteAnswer::TNode* m[4];
      a.Members(step, kStep, s);
      const auto* maneuver = s[0];
      if (maneuver == nullptr) return;
      a.Members(maneuver, kManeuver, m);
      const auto* location = m[3];
      double lng = 0, lat = 0;
      if (!TLWRouteAnswer::Number(a.Item(location, 0), lng) || !TLWRouteAnswer::Number(a.Item(location, 1), lat))
        return;
      std::string typeText, modifierText, nameText;  // the escapes undone, when there are any
      const std::string_view type = stringOf(m[0], typeText);
      std::string_view modifier;
      if (type != "depart" && type != "arrive") modifier = stringOf(m[1], modifierText);
      const auto* exit = m[2];
      const bool withExit = exit != nullptr && (type == "roundabout" || type == "rotary");
      const std::string_view name = stringOf(s[1], nameText);
      std::string json = spareText(spare);
      json.assign(maneuver->Text);
      std::string text = spareText(spare);
      text.append(type);
      if (withExit) text.append(1, ' ').append(exit->Text);
      text.append(1, ' ').append(modifier).append(1, ' ').append(name);
      out.Instructions.push_back({0, std::move(text), std::move(json)});
      out.Places.emplace_back(lat, lng);
    });
  });
  return out;
}

}  // namespace

void OSRMRoutingExecute(TLWThreadDataRoute* sender, bool& valid) {
  // The intersections a step passes (most of a step's members) and the annotations of a leg
  // are not read.
  static constexpr std::string_view kUnread[] = {"intersections", "annotation"};
  RunRouteReader(sender, valid, [&](const TLWRouteAnswer& a, TLWShapeLine& line) {
    if (!RouteAnswerCodeOk(sender, a, true)) return false;
    const auto* route = a.Item(a.Member(a.Root(), sender->OptimizedRoute() ? "trips" : "routes"), 0);
    // The geometry is decoded from the answer's text where its only escapes are "\\" (a
    // backslash of the encoding), from a copy with its escapes undone otherwise.
    const auto* geometryNode = a.Member(route, "geometry");
    std::string unescaped;
    std::string_view geometry;
    const bool escaped = geometryNode != nullptr && geometryNode->Kind == TLWRouteAnswer::jkString &&
                         onlyEscapedBackslashes(geometryNode->Text);
    if (escaped) geometry = geometryNode->Text;
    else geometry = unescaped = TLWRouteAnswer::String(geometryNode);
    if (geometry.empty()) return false;
    // The steps are read while the answer just scanned is still near in memory.
    TOsrmManeuvers maneuvers = osrmManeuvers(a, route);
    std::vector<TRouteInstruction>& instructions = maneuvers.Instructions;
    const std::vector<std::pair<double, double>>& places = maneuvers.Places;
    line.setEncodePrecision(6);
    // A manoeuvre stands on a vertex of the route, which ends one segment and starts the next:
    // it belongs to the vertex, not to the start of the segment it ends. An arrival at a via
    // point and the departure from it stand on the same vertex, which they share. Manoeuvres
    // come in route order: each is the first vertex at or after the previous one's that stands
    // at its place (FindRouteVertex), found as the points go into the line; from the first that
    // none is, RouteManeuverVertex searches the line.
    size_t found = 0;
    size_t seen = 0;
    ReplaceRoutePolyline(line, geometry, 6, escaped, [&](const double* Pairs, size_t N) {
      for (size_t i = 0; i < N && found < places.size(); ++i)
        while (found < places.size() &&
               AtRouteVertex(Pairs[2 * i], Pairs[2 * i + 1], places[found].first, places[found].second))
          instructions[found++].Index = seen + i;
      seen += N;
    }, &tSpareTexts);
    if (tSpareTexts.size() > kMostSpareTexts) tSpareTexts.resize(kMostSpareTexts);
    // Those that find no vertex are left out, the others keep their order.
    int32_t last = 0;  // the vertex of the previous manoeuvre
    size_t kept = 0;
    for (size_t k = 0; k < instructions.size(); ++k) {
      const int32_t index = k < found ? static_cast<int32_t>(instructions[k].Index)
                                      : RouteManeuverVertex(line, last, places[k].first, places[k].second, false);
      if (index < 0) continue;
      last = index;
      instructions[k].Index = static_cast<size_t>(index);
      if (kept != k) instructions[kept] = std::move(instructions[k]);
      ++kept;
    }
    instructions.erase(instructions.begin() + static_cast<std::ptrdiff_t>(kept), instructions.end());
    PlaceRouteInstructions(line, std::move(instructions));
    double duration = -1;
    if (TLWRouteAnswer::Number(a.Member(route, "duration"), duration) && duration >= 0)
      line.setDuration(RoundInteger(duration));
    return true;
  }, kUnread);
}

}  // namespace orvane
