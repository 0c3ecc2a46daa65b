// Turn-by-turn guidance, beside a bare baseline in the same run:
//   TurnByTurn/Position     one TLWTurnByTurn::position on a 10,000-point route: the nearest
//                           segment, the off-route check, the next instruction and its events;
//   TurnByTurn/BareNearest  a bare loop over the same route's 9,999 segments for the nearest one
//                           (flat projection of the point on each segment), as a caller who
//                           only wants the nearest segment would write it.
// The positions walk along the route, a little off it, so that every update searches anew.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_map.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwRouting.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane::bench {
namespace {

constexpr int kPoints = 10000;
constexpr double kStep = 0.0005;  // degrees between vertices (about 55 m)

// A winding route: east with a slow north-south wave, an instruction every 50 vertices.
std::vector<double> Route() {
  std::vector<double> pts;
  for (int i = 0; i < kPoints; ++i) {
    pts.push_back(45 + 0.01 * std::sin(i / 200.0));
    pts.push_back(2 + i * kStep);
  }
  return pts;
}

struct TRouteMap {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = NewHeadlessMap(host, 256, 256);
  TLWShapeLine* line = nullptr;
  TRouteMap() {
    line = map->getShapesGroup("route")->AddLine(Route());
    for (int i = 0; i < kPoints; i += 50) line->Path(i)->FText = "turn";
    line->Path(kPoints - 1)->FText = "arrive";
  }
};

void TurnByTurn_Position(benchmark::State& state) {
  TRouteMap r;
  TLWTurnByTurn& guide = r.map->Routing()->TurnByTurn();
  guide.setLine(r.line);
  int events = 0;
  guide.OnAlert = [&](TObject*, const std::string&, double) { ++events; };
  guide.OnInstruction = guide.OnAlert;
  int i = 0;
  for (auto _ : state) {
    const TLWPointLine* p = r.line->Path(i);
    benchmark::DoNotOptimize(guide.position(p->FLat + 0.00005, p->FLng + kStep / 3));
    i = (i + 37) % (kPoints - 1);
  }
  benchmark::DoNotOptimize(events);
}

void TurnByTurn_BareNearest(benchmark::State& state) {
  const std::vector<double> pts = Route();
  int i = 0;
  for (auto _ : state) {
    const double lat = pts[2 * i] + 0.00005, lng = pts[2 * i + 1] + kStep / 3;
    const double k = std::cos(lat * M_PI / 180);
    double best = 1e300;
    int bestIndex = -1;
    for (int s = 0; s + 1 < kPoints; ++s) {
      const double ax = pts[2 * s + 1] * k, ay = pts[2 * s];
      const double bx = pts[2 * s + 3] * k, by = pts[2 * s + 2];
      const double px = lng * k, py = lat;
      const double dx = bx - ax, dy = by - ay;
      const double len = dx * dx + dy * dy;
      double t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double ex = ax + t * dx - px, ey = ay + t * dy - py;
      const double d = ex * ex + ey * ey;
      if (d < best) {
        best = d;
        bestIndex = s;
      }
    }
    benchmark::DoNotOptimize(bestIndex);
    i = (i + 37) % (kPoints - 1);
  }
}

BENCHMARK(TurnByTurn_Position)->Unit(benchmark::kMicrosecond);
BENCHMARK(TurnByTurn_BareNearest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane::bench

BENCHMARK_MAIN();
