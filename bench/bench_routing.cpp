// Route geometries and routing answers, each beside a baseline in the same run:
//   FlexiblePolyline/Ours   DecodeFlexiblePolyline of a 100,000-point line (precision 5, no
//                           third dimension), the table lookup and every check included;
//   FlexiblePolyline/Bare   a bare decoding loop of our own over the same text into a new
//                           vector of points (no checks), as a caller of a decoder gets them;
//   Polyline6/Ours, /Bare   the same for a 100,000-point polyline at 6 decimals (DecodePolyline);
//   OsrmAnswer/Route        a 5 MB OSRM route answer (one route of 100,000 points, 8,000 steps
//                           with their manoeuvres, intersections and step geometries) read into
//                           a route line by OSRMRoutingExecute: the JSON scan, the geometry
//                           decoded into the line, the manoeuvres placed, the duration;
//   OsrmAnswer/Tree         its JSON part alone: the scan of the text into the answer's tree;
//   OsrmAnswer/LineFill     its line part alone: 100,000 positions replacing the line's points;
//   OsrmAnswer/RapidJson    a bare RapidJSON DOM parse of the same text (where RapidJSON is
//                           found).
// Counter "MB/s" over the text's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "routing/FlexiblePolyline.h"
#include "routing/ReOpenStreetMap.h"
#include "routing/ulwRouteAdapter.h"
#include "routing/ulwRouteAnswer.h"
#include "routing/ulwRoutePath.h"
#include "shapes/ulwNativeShape_lists.h"

#ifdef ORVANE_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

namespace {

using namespace orvane;

constexpr int kPoints = 100000;

// The line of the benchmarks: a walk of kPoints points through Europe.
std::vector<std::pair<double, double>> Walk() {
  std::vector<std::pair<double, double>> pts;
  double lat = 45, lng = 5;
  uint32_t seed = 12345;
  for (int i = 0; i < kPoints; ++i) {
    seed = seed * 1664525u + 1013904223u;
    lat += (static_cast<double>(seed >> 8 & 0xFFFF) / 65536.0 - 0.5) * 0.002;
    seed = seed * 1664525u + 1013904223u;
    lng += (static_cast<double>(seed >> 8 & 0xFFFF) / 65536.0 - 0.5) * 0.002;
    pts.emplace_back(lat, lng);
  }
  return pts;
}

void Signed(int64_t v, std::string& out) {
  uint64_t u = v < 0 ? ~(static_cast<uint64_t>(v) << 1) : static_cast<uint64_t>(v) << 1;
  while (u >= 0x20) {
    out += static_cast<char>((0x20 | (u & 0x1f)) + 63);
    u >>= 5;
  }
  out += static_cast<char>(u + 63);
}

std::string Polyline6(const std::vector<std::pair<double, double>>& pts, size_t from, size_t to) {
  std::string out;
  int64_t plat = 0, plng = 0;
  for (size_t i = from; i < to; ++i) {
    const int64_t a = std::llround(pts[i].first * 1e6), b = std::llround(pts[i].second * 1e6);
    Signed(a - plat, out);
    Signed(b - plng, out);
    plat = a;
    plng = b;
  }
  return out;
}

std::string FlexiblePolyline5(const std::vector<std::pair<double, double>>& pts) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  const auto unsignedValue = [&](uint64_t v) {
    while (v > 0x1f) {
      out += kAlphabet[(v & 0x1f) | 0x20];
      v >>= 5;
    }
    out += kAlphabet[v];
  };
  unsignedValue(1);
  unsignedValue(5);
  int64_t plat = 0, plng = 0;
  for (const auto& [lat, lng] : pts) {
    const int64_t a = std::llround(lat * 1e5), b = std::llround(lng * 1e5);
    for (int64_t d : {a - plat, b - plng}) unsignedValue(d < 0 ? ~(static_cast<uint64_t>(d) << 1) : static_cast<uint64_t>(d) << 1);
    plat = a;
    plng = b;
  }
  return out;
}

const std::string& FlexText() {
  static const std::string text = FlexiblePolyline5(Walk());
  return text;
}
const std::string& Poly6Text() {
  static const std::string text = [] {
    const auto pts = Walk();
    return Polyline6(pts, 0, pts.size());
  }();
  return text;
}

// A bare flexible polyline decoder: the table, the varints, the zig-zag sums, nothing checked.
std::vector<TFlexiblePolylinePoint> BareFlexible(const std::string& text) {
  std::vector<TFlexiblePolylinePoint> out;
  uint64_t values[2] = {0, 0};
  int shift = 0, n = 0, column = 0;
  int64_t sums[2] = {0, 0};
  uint64_t v = 0;
  for (const char c : text) {
    const uint64_t d = static_cast<uint64_t>(DECODING_TABLE[static_cast<unsigned char>(c) - 45]);
    v |= (d & 31) << shift;
    if (d < 32) {
      if (n++ >= 2) {
        values[column] = v;
        if (++column == 2) {
          for (int k = 0; k < 2; ++k)
            sums[k] += static_cast<int64_t>((values[k] >> 1) ^ (0 - (values[k] & 1)));
          out.push_back({static_cast<double>(sums[0]) / 1e5, static_cast<double>(sums[1]) / 1e5, 0});
          column = 0;
        }
      }
      v = 0;
      shift = 0;
    } else {
      shift += 5;
    }
  }
  return out;
}

// A bare polyline decoder at 6 decimals, nothing checked.
std::vector<TFlexiblePolylinePoint> BarePolyline6(const std::string& text) {
  std::vector<TFlexiblePolylinePoint> out;
  int64_t sums[2] = {0, 0};
  size_t i = 0;
  while (i < text.size()) {
    for (int k = 0; k < 2; ++k) {
      uint64_t r = 0;
      int shift = 0, b;
      do {
        b = text[i++] - 63;
        r |= static_cast<uint64_t>(b & 31) << shift;
        shift += 5;
      } while (b >= 32);
      sums[k] += static_cast<int64_t>((r >> 1) ^ (0 - (r & 1)));
    }
    out.push_back({static_cast<double>(sums[0]) / 1e6, static_cast<double>(sums[1]) / 1e6, 0});
  }
  return out;
}

// Decodes the text again and again; counts the points decoded.
template <class Decode>
void DecodeLoop(benchmark::State& state, const std::string& Text, Decode decode) {
  size_t n = 0;
  for (auto _ : state) {
    const auto pts = decode(Text);
    n = pts.size();
    benchmark::DoNotOptimize(pts.data());
  }
  state.counters["points"] = static_cast<double>(n);
}

void FlexiblePolyline_Ours(benchmark::State& state) {
  DecodeLoop(state, FlexText(), [](const std::string& t) { return DecodeFlexiblePolyline(t); });
}
void FlexiblePolyline_Bare(benchmark::State& state) { DecodeLoop(state, FlexText(), BareFlexible); }
void Polyline6_Ours(benchmark::State& state) {
  DecodeLoop(state, Poly6Text(), [](const std::string& t) { return DecodePolyline(t, 6); });
}
void Polyline6_Bare(benchmark::State& state) { DecodeLoop(state, Poly6Text(), BarePolyline6); }
BENCHMARK(FlexiblePolyline_Ours)->Name("FlexiblePolyline/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FlexiblePolyline_Bare)->Name("FlexiblePolyline/Bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Polyline6_Ours)->Name("Polyline6/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Polyline6_Bare)->Name("Polyline6/Bare")->Unit(benchmark::kMillisecond);

// The text as a JSON string's content: polyline texts may hold backslashes.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// The OSRM answer: one route of kPoints points and kSteps steps, each step on a vertex.
constexpr int kSteps = 8000;
const std::string& OsrmAnswer() {
  static const std::string text = [] {
    const auto pts = Walk();
    std::string s = R"({"code":"Ok","routes":[{"geometry":")" + JsonEscaped(Polyline6(pts, 0, pts.size())) + R"(","legs":[{"steps":[)";
    char buf[512];
    const size_t every = pts.size() / kSteps;
    for (int k = 0; k < kSteps; ++k) {
      const size_t at = static_cast<size_t>(k) * every;
      const double lat = std::round(pts[at].first * 1e6) / 1e6, lng = std::round(pts[at].second * 1e6) / 1e6;
      std::snprintf(buf, sizeof buf,
                    R"(%s{"intersections":[{"out":1,"in":0,"entry":[false,true,true],"bearings":[12,190,280],)"
                    R"("location":[%.6f,%.6f]},{"out":0,"in":1,"entry":[true,false],"bearings":[10,192],)"
                    R"("location":[%.6f,%.6f]}],"driving_side":"right","geometry":")",
                    k ? "," : "", lng, lat, lng + 0.0001, lat + 0.0001);
      s += buf;
      s += JsonEscaped(Polyline6(pts, at, std::min(at + every + 1, pts.size())));
      std::snprintf(buf, sizeof buf,
                    R"(","mode":"driving","maneuver":{"bearing_after":190,"bearing_before":12,"location":[%.6f,%.6f],)"
                    R"("modifier":"left","type":"%s"},"weight":36.5,"duration":36.5,"name":"Street %d","distance":214.3})",
                    lng, lat, k == 0 ? "depart" : "turn", k);
      s += buf;
    }
    s += R"(],"summary":"Street 1, Street 2","weight":146000.5,"duration":146000.5,"distance":857200.3}],)"
         R"("weight_name":"routability","weight":146000.5,"duration":146000.5,"distance":857200.3}],"waypoints":[)"
         R"({"hint":"KSoKADRYroqUBAEAEAAAABkAAAAGAAAAAAAAABhnCQCLtwAA_0vMAKlYIQM8TMwArVghAwEA","distance":4.2,)"
         R"("name":"Street 0","location":[5.0,45.0]}]})";
    return s;
  }();
  return text;
}

// What the reader made of the answer, to be compared with what it always made: the vertex count,
// the first and last vertex, the sums of the coordinates, the manoeuvres and their texts, the
// duration.
struct TLineDigest {
  int32_t Count = 0;
  double FirstLat = 0, FirstLng = 0, LastLat = 0, LastLng = 0, SumLat = 0, SumLng = 0;
  int32_t Maneuvers = 0;
  size_t TextBytes = 0;
  uint64_t TextHash = 1469598103934665603u;
  int32_t Duration = 0;
  bool operator==(const TLineDigest&) const = default;
};

TLineDigest Digest(const TLWShapeLine& line) {
  TLineDigest d;
  d.Count = line.Count();
  if (d.Count == 0) return d;
  d.FirstLat = line.Path(0)->FLat;
  d.FirstLng = line.Path(0)->FLng;
  d.LastLat = line.Path(d.Count - 1)->FLat;
  d.LastLng = line.Path(d.Count - 1)->FLng;
  for (int32_t i = 0; i < d.Count; ++i) {
    const TLWPointLine& p = *line.Path(i);
    d.SumLat += p.FLat;
    d.SumLng += p.FLng;
    if (p.FText.empty()) continue;
    ++d.Maneuvers;
    d.TextBytes += p.FText.size() + p.FManeuver.size();
    for (const char c : p.FText + '|' + p.FManeuver) d.TextHash = (d.TextHash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  d.Duration = line.Duration();
  return d;
}

void OsrmAnswer_Route(benchmark::State& state) {
  TLWWorldInfo world;
  world.SetTileSize(256);
  world.setZoom(12);
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapeLine* line = manager.getShapes("route")->Lines()->AddLine();
  TLWThreadDataRoute request(nullptr);
  request.setLine(line);
  request.setRequestResult(OsrmAnswer());
  for (auto _ : state) {
    bool valid = false;
    OSRMRoutingExecute(&request, valid);
    if (!valid || line->Count() != kPoints) state.SkipWithError("the answer was not read");
  }
  // The line the reader has always made of this answer.
  static constexpr TLineDigest kExpected{100000, 44.999446, 4.999472, 44.960636, 5.128574, 4495484.3169869706,
                                         506967.85272699432, 8000, 1006890, 9979885960788164289u, 146000};
  if (!(Digest(*line) == kExpected)) state.SkipWithError("the line differs from the one this answer always gave");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(OsrmAnswer().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(OsrmAnswer().size()) / 1e6;
}
BENCHMARK(OsrmAnswer_Route)->Name("OsrmAnswer/Route")->Unit(benchmark::kMillisecond);

// The part of OsrmAnswer/Route that reads the JSON: the scan into the answer's tree.
void OsrmAnswer_Tree(benchmark::State& state) {
  OsrmAnswer();
  for (auto _ : state) {
    TLWRouteAnswer answer;
    if (!answer.Parse(OsrmAnswer())) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(answer.Root());
  }
}
BENCHMARK(OsrmAnswer_Tree)->Name("OsrmAnswer/Tree")->Unit(benchmark::kMillisecond);

// The part that fills the line: 100,000 positions replacing the line's points.
void OsrmAnswer_LineFill(benchmark::State& state) {
  TLWWorldInfo world;
  world.SetTileSize(256);
  world.setZoom(12);
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapeLine* line = manager.getShapes("route")->Lines()->AddLine();
  const TAFlexiblePolylinePoint points = DecodePolyline(Poly6Text(), 6);
  for (auto _ : state) ReplaceRoutePoints(*line, points);
}
BENCHMARK(OsrmAnswer_LineFill)->Name("OsrmAnswer/LineFill")->Unit(benchmark::kMillisecond);

#ifdef ORVANE_HAVE_RAPIDJSON
void OsrmAnswer_RapidJson(benchmark::State& state) {
  OsrmAnswer();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(OsrmAnswer().data(), OsrmAnswer().size());
    if (doc.HasParseError()) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(doc.IsObject());
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(OsrmAnswer().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OsrmAnswer_RapidJson)->Name("OsrmAnswer/RapidJson")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
