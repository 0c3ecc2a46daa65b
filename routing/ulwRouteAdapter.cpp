#include "routing/ulwRouteAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwThreads_scope.h"

namespace orvane {

namespace {

// A name or a value of a query parameter, percent-encoded (a name keeps its brackets).
std::string queryComponent(std::string_view S, bool Name) {
  return PercentEncode(S, Name ? "-._~!$'()*+,;:@/?[]" : "-._~!$'()*+,;:@/?", true);
}

}  // namespace

bool GetRouteWayPoints(TLWThreadDataRoute* sender, std::vector<TRouteWayPoint>& Points) {
  Points.clear();
  const auto refuse = [&](const std::string& why) {
    Points.clear();
    sender->setValid(false);
    sender->setError(why);
    return false;
  };
  const TStringList& addresses = *sender->AddressWayPoints();
  if (addresses.Count() >= 2) {
    TLWGeoLocaliseFront* front = sender->GeoLocalise();
    if (front == nullptr) return refuse("no geocoding front for the address way points");
    const int32_t digits = front->DecimalPrecision();
    for (int i = 0; i < addresses.Count(); ++i) {
      double lat = 0, lng = 0;
      // A front that records why its service failed tells it apart from an unknown address.
      SetLastServiceError({});
      if (!front->OpenStreetMapSearch(addresses[i], sender->OnlyLocal(), lat, lng)) {
        const std::string failure = LastServiceError();
        if (!failure.empty()) return refuse("the geocoding service failed for " + addresses[i] + ": " + failure);
        return refuse("address not found: " + addresses[i]);
      }
      if (!std::isfinite(lat) || !std::isfinite(lng)) return refuse("address not found: " + addresses[i]);
      Points.push_back({DoubleToStrDigit(lat, digits), DoubleToStrDigit(lng, digits)});
    }
    return true;
  }
  const TStringList& values = *sender->LatLngWayPoints();
  for (int i = 0; i + 1 < values.Count(); i += 2) {
    for (int k = i; k <= i + 1; ++k)
      if (!std::isfinite(StrToDoubleDef(values[k], std::numeric_limits<double>::quiet_NaN()))) return refuse("way point is not a number: " + values[k]);
    Points.push_back({values[i], values[i + 1]});
  }
  if (Points.size() < 2) return refuse("a route needs two way points");
  return true;
}

std::string RouteParamsQuery(const std::string& Params) {
  if (Params.empty()) return {};
  std::string out;
  size_t start = 0;
  while (start <= Params.size()) {
    size_t end = Params.find('&', start);
    if (end == std::string::npos) end = Params.size();
    const std::string_view item = std::string_view(Params).substr(start, end - start);
    if (!item.empty()) {
      const size_t eq = item.find('=');
      out += '&';
      out += queryComponent(item.substr(0, eq), true);
      if (eq != std::string_view::npos) {
        out += '=';
        out += queryComponent(item.substr(eq + 1), false);
      }
    }
    start = end + 1;
  }
  return out;
}

void RunRouteReader(TLWThreadDataRoute* sender, bool& valid,
                    const std::function<bool(const TLWRouteAnswer& Answer, TLWShapeLine& Line)>& Read,
                    std::span<const std::string_view> Unread) {
  valid = false;
  TLWShapeLine* line = sender->Line();
  if (line == nullptr) return;
  TLWRouteAnswer answer;
  if (!answer.Parse(sender->RequestResult(), Unread)) {
    sender->setError("the answer is not a JSON object");
    return;
  }
  line->setReady(false);
  {
    const auto updating = UpdateScope(*line);
    try {
      valid = Read(answer, *line);
      if (!valid && sender->Error().empty()) sender->setError("the answer holds no route");
    } catch (const std::exception& e) {
      valid = false;
      sender->setError(std::string("the answer could not be read: ") + e.what());
    }
  }
  line->setReady(true);
}

bool RouteAnswerCodeOk(TLWThreadDataRoute* sender, const TLWRouteAnswer& Answer, bool Required) {
  const auto* code = Answer.Member(Answer.Root(), "code");
  if (code == nullptr ? !Required : TLWRouteAnswer::String(code) == "Ok") return true;
  sender->setError("the service answered " + TLWRouteAnswer::String(code) + ": " +
                   TLWRouteAnswer::String(Answer.Member(Answer.Root(), "message")));
  return false;
}

namespace {

void checkRoutePoint(double Lat, double Lng) {
  if (!(Lat >= -90 && Lat <= 90 && Lng >= -180 && Lng <= 180)) throw EArgumentException("route point out of range");
}

}  // namespace

void ReplaceRoutePoints(TLWShapeLine& Line, const TAFlexiblePolylinePoint& Points) {
  std::vector<double> values;
  values.reserve(Points.size() * 2);
  for (const TFlexiblePolylinePoint& p : Points) {
    checkRoutePoint(p.Latitude, p.Longitude);
    values.push_back(p.Latitude);
    values.push_back(p.Longitude);
  }
  Line.Clear();
  if (!values.empty()) Line.Add(values);
}

void ReplaceRoutePolyline(TLWShapeLine& Line, std::string_view Encoded, int32_t Precision, bool Escaped,
                          const std::function<void(const double* Pairs, size_t N)>& Seen,
                          std::vector<std::string>* OldTexts) {
  // One pass: the points are counted on the text, then decoded into the line, which makes them
  // beside its old ones and keeps those when a point is refused. They are taken as a check pass
  // took them before: a few at a time, the encoding of each few read before their range.
  const size_t points = TPolylineReader::CountPoints(Encoded, Escaped);
  if (points == 0) {
    if (!Encoded.empty()) throw EFlexiblePolyline("Invalid encoding");
    Line.Clear();
    return;
  }
  TPolylineReader reader(Encoded, Precision, Escaped);
  size_t read = 0;
  Line.ReplacePairs(points, [&](double* Pairs, size_t N) {
    if (reader.Read(Pairs, N) != N) throw EFlexiblePolyline("Invalid encoding");
    read += N;
    // Characters after the last point the count found: a value without its partner, or one
    // not ended.
    if (read == points && !reader.AtEnd()) throw EFlexiblePolyline("Invalid encoding");
    // Within +/-90 and +/-180 exactly when the sums are within those times the scale (the
    // division is rounded and monotonic).
    for (size_t i = 0; i < N; ++i)
      if (!(Pairs[2 * i] >= -90 && Pairs[2 * i] <= 90 && Pairs[2 * i + 1] >= -180 && Pairs[2 * i + 1] <= 180))
        throw EArgumentException("route point out of range");
    if (Seen) Seen(Pairs, N);
  }, OldTexts);
}

size_t AppendRouteLeg(TAFlexiblePolylinePoint& Route, const TAFlexiblePolylinePoint& Points) {
  const size_t start = Route.size();
  Route.insert(Route.end(), Points.begin(), Points.end());
  return start;
}

void AddRouteInstruction(TLWPointLine& Point, std::string Text, std::string Maneuver) {
  if (Point.FText.empty() && Point.FManeuver.empty()) {
    Point.FText = std::move(Text);
    Point.FManeuver = std::move(Maneuver);
    return;
  }
  if (Point.FText.empty()) Point.FText = std::move(Text);
  else if (!Text.empty()) Point.FText = Point.FText.str() + "\r\n" + Text;
  if (Maneuver.empty()) return;
  std::string m = Point.FManeuver.str();
  if (m.empty()) {
    m = std::move(Maneuver);
  } else if (Maneuver.front() == '{' && m.front() == '{') {
    m = "[" + m + "," + Maneuver + "]";
  } else if (Maneuver.front() == '{' && m.front() == '[' && m.back() == ']') {
    m.insert(m.size() - 1, "," + Maneuver);
  } else {
    m.append("\r\n").append(Maneuver);
  }
  Point.FManeuver = std::move(m);
}

void PlaceRouteInstructions(TLWShapeLine& Line, std::vector<TRouteInstruction> Instructions) {
  // Most readers give them in order already: no sort, and no sort's copy of them.
  const auto byIndex = [](const TRouteInstruction& A, const TRouteInstruction& B) { return A.Index < B.Index; };
  if (!std::is_sorted(Instructions.begin(), Instructions.end(), byIndex))
    std::stable_sort(Instructions.begin(), Instructions.end(), byIndex);
  const auto count = static_cast<size_t>(Line.Count());
  for (TRouteInstruction& ins : Instructions)
    if (ins.Index < count)
      AddRouteInstruction(*Line.Path(static_cast<int32_t>(ins.Index)), std::move(ins.Text), std::move(ins.Maneuver));
}

bool AtRouteVertex(double VertexLat, double VertexLng, double Lat, double Lng) noexcept {
  constexpr double kSame = 1.5e-6;
  return std::fabs(VertexLat - Lat) <= kSame && std::fabs(VertexLng - Lng) <= kSame;
}

int32_t FindRouteVertex(const TLWShapeLine& Line, int32_t From, double Lat, double Lng) noexcept {
  for (int32_t i = std::max(From, 0); i < Line.Count(); ++i) {
    const TLWPointLine& p = *Line.Path(i);
    if (AtRouteVertex(p.FLat, p.FLng, Lat, Lng)) return i;
  }
  return -1;
}

int32_t RouteManeuverVertex(TLWShapeLine& Line, int32_t From, double Lat, double Lng, bool Insert) {
  const int32_t vertex = FindRouteVertex(Line, From, Lat, Lng);
  if (vertex >= 0) return vertex;
  double nLat = Lat, nLng = Lng;
  const int32_t segment = Line.IndexAndPositionOfNearestPointTo(Lat, Lng, nLat, nLng);
  if (segment < 0 || segment >= Line.Count()) return -1;
  // The position is found in whole pixels at zoom 18, about 0.6 m at the equator.
  constexpr double kVertexKm = 0.001;
  if (segment + 1 < Line.Count()) {
    const TLWPointLine& end = *Line.Path(segment + 1);
    if (DistanceFrom(nLat, nLng, end.FLat, end.FLng) < kVertexKm) return segment + 1;
  }
  const TLWPointLine& start = *Line.Path(segment);
  if (!Insert || DistanceFrom(nLat, nLng, start.FLat, start.FLng) < kVertexKm) return segment;
  Line.Insert(segment + 1, nLat, nLng);
  return segment + 1;
}

int32_t RoundInteger(double Value) noexcept {
  const int64_t v = SafeRound(Value);
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace orvane
