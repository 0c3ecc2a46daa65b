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
// Route, Tree and RapidJson also read the same answer pretty-printed (".../Pretty": two blanks of
// indent per level, one member or item a line, as servers and tools print it on request; about
// 2.5 times the bytes, most of them blanks).
// Those rows are warm: the loop reads the answer again and again in memory the process already
// holds (freed memory is kept, bench_heap.h). BM_Fresh/OsrmAnswer/... read it first in a fresh process (bench_fresh.h): "cold_ms" the
// first read of the process (new memory, the code's first run), "warm_ms" the median of three
// more in that process.
// Counter "MB/s" over the text's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_fresh.h"
#include "bench_heap.h"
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

// A JSON text re-indented: a line for each member and item, two blanks of indent per level,
// a blank after each colon; strings as they are.
std::string Pretty(const std::string& json) {
  std::string out;
  out.reserve(json.size() * 3);
  int depth = 0;
  const auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    switch (c) {
      case '"': {
        size_t end = i + 1;
        while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        out.append(json, i, end + 1 - i);
        i = end;
        break;
      }
      case '{':
      case '[':
        out += c;
        if (json[i + 1] == (c == '{' ? '}' : ']')) {
          out += json[++i];
          break;
        }
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  out += '\n';
  return out;
}

const std::string& OsrmAnswerPretty() {
  static const std::string text = Pretty(OsrmAnswer());
  return text;
}

// What the reader made of the answer, to be compared with what it always made: the vertex count,
// the first and last vertex, the sums of the coordinates, the manoeuvres and their texts (the
// manoeuvre's JSON without its blanks), the duration.
struct TLineDigest {
  int32_t Count = 0;
  double FirstLat = 0, FirstLng = 0, LastLat = 0, LastLng = 0, SumLat = 0, SumLng = 0;
  int32_t Maneuvers = 0;
  size_t TextBytes = 0;
  uint64_t TextHash = 1469598103934665603u;
  int32_t Duration = 0;
  bool operator==(const TLineDigest&) const = default;
};

// A JSON text without the blanks between its tokens.
std::string Minified(const std::string& json) {
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\') out += json[++i];
      else if (c == '"') inString = false;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
      inString = c == '"';
    }
  }
  return out;
}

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
    // The manoeuvre's JSON as written: the same in either layout once its blanks are gone.
    const std::string maneuver = Minified(p.FManeuver);
    d.TextBytes += p.FText.size() + maneuver.size();
    for (const char c : p.FText.str() + '|' + maneuver) d.TextHash = (d.TextHash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  d.Duration = line.Duration();
  return d;
}

// The line the reader has always made of the answer, in either layout.
constexpr TLineDigest kExpectedLine{100000, 44.999446, 4.999472, 44.960636, 5.128574, 4495484.3169869706,
                                    506967.85272699432, 8000, 1006890, 9979885960788164289u, 146000};

// A route line of its own group, and the answer read into it. Each read is a new request handed
// the answer, as the routing worker makes one for each route it asks for.
struct TRouteTarget {
  TLWWorldInfo World;
  TLWCanvas Canvas{1.0};
  TLWShapesGroup Manager{&Canvas, nullptr, &World};
  TLWShapeLine* Line;
  const std::string& Answer;
  explicit TRouteTarget(const std::string& Text) : Answer(Text) {
    World.SetTileSize(256);
    World.setZoom(12);
    Line = Manager.getShapes("route")->Lines()->AddLine();
  }
  bool Read() {
    TLWThreadDataRoute request(nullptr);
    request.setLine(Line);
    request.setRequestResult(Answer);
    bool valid = false;
    OSRMRoutingExecute(&request, valid);
    return valid && Line->Count() == kPoints;
  }
};

void OsrmAnswer_Route(benchmark::State& state, const std::string& (*Text)()) {
  TRouteTarget target(Text());
  for (auto _ : state)
    if (!target.Read()) state.SkipWithError("the answer was not read");
  if (!(Digest(*target.Line) == kExpectedLine)) state.SkipWithError("the line differs from the one this answer always gave");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(Text().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(Text().size()) / 1e6;
}
BENCHMARK_CAPTURE(OsrmAnswer_Route, Compact, OsrmAnswer)->Name("OsrmAnswer/Route")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OsrmAnswer_Route, Pretty, OsrmAnswerPretty)->Name("OsrmAnswer/Route/Pretty")->Unit(benchmark::kMillisecond);

// The part of OsrmAnswer/Route that reads the JSON: the scan into the answer's tree.
void OsrmAnswer_Tree(benchmark::State& state, const std::string& (*Text)()) {
  Text();
  for (auto _ : state) {
    TLWRouteAnswer answer;
    if (!answer.Parse(Text())) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(answer.Root());
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(Text().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(OsrmAnswer_Tree, Compact, OsrmAnswer)->Name("OsrmAnswer/Tree")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OsrmAnswer_Tree, Pretty, OsrmAnswerPretty)->Name("OsrmAnswer/Tree/Pretty")->Unit(benchmark::kMillisecond);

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
bool RapidJsonParse(const std::string& Text) {
  rapidjson::Document doc;
  doc.Parse(Text.data(), Text.size());
  benchmark::DoNotOptimize(doc.IsObject());
  return !doc.HasParseError();
}

void OsrmAnswer_RapidJson(benchmark::State& state, const std::string& (*Text)()) {
  Text();
  for (auto _ : state)
    if (!RapidJsonParse(Text())) state.SkipWithError("parse error");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(Text().size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(OsrmAnswer_RapidJson, Compact, OsrmAnswer)->Name("OsrmAnswer/RapidJson")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OsrmAnswer_RapidJson, Pretty, OsrmAnswerPretty)
    ->Name("OsrmAnswer/RapidJson/Pretty")
    ->Unit(benchmark::kMillisecond);
#endif

// ---- First reads in a fresh process

// Registers the fresh case Name; in the child started for it, the answer is made before the
// first read is timed.
bool FreshOsrm(const std::string& Name, const std::string& (*Text)(), bench::TFreshLoad Load) {
  const char* wanted = std::getenv(bench::kFreshVariable);
  if (wanted != nullptr && Name == wanted) Text();
  bench::FreshCase(Name, std::move(Load));
  bench::RegisterFresh(Name);
  return true;
}

// The whole reading into a route line; the line and its group are made before the first read.
bool FreshRoute(const std::string& Name, const std::string& (*Text)()) {
  const char* wanted = std::getenv(bench::kFreshVariable);
  static std::unique_ptr<TRouteTarget> target;
  if (wanted != nullptr && Name == wanted) target = std::make_unique<TRouteTarget>(Text());
  return FreshOsrm(Name, Text, [](const std::function<void()>& Keep) {
    const bool read = target->Read();
    Keep();
    return read && Digest(*target->Line) == kExpectedLine;
  });
}

bool FreshTree(const std::string& Name, const std::string& (*Text)()) {
  return FreshOsrm(Name, Text, [Text](const std::function<void()>& Keep) {
    TLWRouteAnswer answer;
    const bool read = answer.Parse(Text());
    Keep();
    return read;
  });
}

const bool kFreshRegistered = [] {
  FreshRoute("OsrmAnswer/Route", OsrmAnswer);
  FreshRoute("OsrmAnswer/Route/Pretty", OsrmAnswerPretty);
  FreshTree("OsrmAnswer/Tree", OsrmAnswer);
  FreshTree("OsrmAnswer/Tree/Pretty", OsrmAnswerPretty);
#ifdef ORVANE_HAVE_RAPIDJSON
  using TText = const std::string& (*)();
  const std::pair<const char*, TText> peers[] = {{"OsrmAnswer/RapidJson", OsrmAnswer},
                                                 {"OsrmAnswer/RapidJson/Pretty", OsrmAnswerPretty}};
  for (const auto& [name, text] : peers)
    FreshOsrm(name, text, [text](const std::function<void()>& Keep) {
      rapidjson::Document doc;
      doc.Parse(text().data(), text().size());
      Keep();
      return !doc.HasParseError();
    });
#endif
  return true;
}();

}  // namespace
