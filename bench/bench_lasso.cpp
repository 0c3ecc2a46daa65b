// The free-hand lasso and the snap drag on a headless map, as an application meets them.
//
// Lasso: 100,000 markers and points of interest over France (seeded), a free-hand stroke of 500
// vertices at a random place of that box each run (about a tenth of it), selected by the tool
// (the map's area search, then the point-in-lasso test of its banded edges); beside it a
// brute-force even-odd test of every shape's position against the 500 edges on the same plane,
// selecting the shapes inside as the tool does (about 10,000 a run on both sides).
// Goal: the tool under 0.2x of the brute force.
// Snap drag: 10,000 guide lines of 2 to 5 vertices over a city at zoom 15, and the nearest-guide
// search for a marker moved to a random place, per mouse move. Goal: under 1 ms a move.
// Both pairs run fresh (the first pass over new shapes) and warm.
// Unselecting: the shapes of a lasso (about 10,000) unselected one by one in random order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "tools/ulwNativeFreeHand.h"
#include "tools/ulwSnapDrag.h"

using namespace orvane;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSouth = 42.5, kNorth = 51, kWest = -4.5, kEast = 8;

struct LassoScene {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  std::vector<TLWShape*> shapes;
  std::mt19937 rng{20261214};

  LassoScene() {
    map = bench::NewHeadlessMap(host, 800, 600);
    map->setTileServer(tsNone);
    map->setCenter(46.5, 2);
    map->SetZoom(6);
    map->ShapesGroup()->ShapesReady = true;
    std::uniform_real_distribution<double> lat(kSouth, kNorth), lng(kWest, kEast);
    TLWShapes* a = map->ShapesGroup()->getShapes("markers");
    TLWShapes* b = map->ShapesGroup()->getShapes("points");
    shapes.reserve(100000);
    for (int32_t i = 0; i < 100000; ++i) {
      if (i % 2 == 0)
        shapes.push_back(a->AddMarker(lat(rng), lng(rng)));
      else
        shapes.push_back(b->AddPoi(lat(rng), lng(rng)));
    }
  }
  // A wobbly stroke of 500 vertices at a random place of the box.
  std::vector<TLatLng> Stroke() {
    std::uniform_real_distribution<double> u(0, 1);
    const double cLat = kSouth + 1.5 + u(rng) * (kNorth - kSouth - 3), cLng = kWest + 2 + u(rng) * (kEast - kWest - 4);
    const double phase = u(rng) * 6;
    std::vector<TLatLng> ring;
    for (int32_t k = 0; k < 500; ++k) {
      const double a = 2 * kPi * k / 500;
      const double r = 1 + 0.35 * std::sin(5 * a + phase) + 0.1 * std::cos(23 * a);
      ring.push_back(TLatLng{cLng + 2.2 * r * std::cos(a), cLat + 1.4 * r * std::sin(a)});
    }
    return ring;
  }
};

LassoScene& Lasso() {
  static LassoScene scene;
  return scene;
}

std::pair<double, double> Mercator(double Lat, double Lng) {
  return {Lng, std::log(std::tan(kPi / 4 + Lat * kPi / 360)) * 180 / kPi};
}

void BM_LassoSelectionByTheTool(benchmark::State& state) {
  LassoScene& s = Lasso();
  TLWNativeFreeHand* tool = s.map->FreeHand();
  tool->setSelection(true);
  size_t selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<TLatLng> ring = s.Stroke();
    TLWShapeLine* line = tool->Line();
    line->Clear();
    for (const TLatLng& p : ring) line->Add(p.Lat, p.Lng);
    for (TLWShape* shape : tool->SelectionList()) shape->setSelected(false);
    state.ResumeTiming();
    tool->SelectByLasso();
    selected += tool->SelectionList().size();
  }
  state.counters["selected"] = benchmark::Counter(static_cast<double>(selected), benchmark::Counter::kAvgIterations);
}

void BM_LassoBruteForcePointInPolygon(benchmark::State& state) {
  LassoScene& s = Lasso();
  size_t selected = 0;
  std::vector<TLWShape*> inside;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<TLatLng> ring = s.Stroke();
    for (TLWShape* shape : inside) shape->setSelected(false);
    inside.clear();
    state.ResumeTiming();
    std::vector<std::pair<double, double>> plane;
    plane.reserve(ring.size());
    for (const TLatLng& p : ring) plane.push_back(Mercator(p.Lat, p.Lng));
    for (TLWShape* shape : s.shapes) {
      const auto [x, y] = Mercator(shape->Latitude(), shape->Longitude());
      bool in = false;
      for (size_t i = 0, j = plane.size() - 1; i < plane.size(); j = i++) {
        const auto [xi, yi] = plane[i];
        const auto [xj, yj] = plane[j];
        if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
      }
      if (in) inside.push_back(shape);
    }
    // The same outcome as the tool's: the shapes inside are selected.
    for (TLWShape* shape : inside) shape->setSelected(true);
    benchmark::DoNotOptimize(inside.data());
    selected += inside.size();
  }
  state.counters["selected"] = benchmark::Counter(static_cast<double>(selected), benchmark::Counter::kAvgIterations);
}

// The shapes a lasso selected, unselected again one by one in the order the lasso found them
// (the host's loop over the tool's list): each leaves the middle of the map's selection.
void BM_LassoUnselectOneByOne(benchmark::State& state) {
  LassoScene& s = Lasso();
  TLWNativeFreeHand* tool = s.map->FreeHand();
  tool->setSelection(true);
  size_t unselected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (TLWShape* shape : tool->SelectionList()) shape->setSelected(false);
    const std::vector<TLatLng> ring = s.Stroke();
    TLWShapeLine* line = tool->Line();
    line->Clear();
    for (const TLatLng& p : ring) line->Add(p.Lat, p.Lng);
    tool->SelectByLasso();
    std::vector<TLWShape*> order(tool->SelectionList().begin(), tool->SelectionList().end());
    std::shuffle(order.begin(), order.end(), s.rng);
    state.ResumeTiming();
    for (TLWShape* shape : order) shape->setSelected(false);
    unselected += order.size();
  }
  state.counters["unselected"] = benchmark::Counter(static_cast<double>(unselected), benchmark::Counter::kAvgIterations);
}

struct SnapScene {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  TLWSnapDrag* snap = nullptr;
  TLWShapePOI* marker = nullptr;
  std::mt19937 rng{7};

  SnapScene() {
    map = bench::NewHeadlessMap(host, 800, 600);
    map->setTileServer(tsNone);
    map->setCenter(48.85, 2.35);
    map->SetZoom(15);
    TLWShapes* guides = map->ShapesGroup()->getShapes("guides");
    std::uniform_real_distribution<double> lat(48.80, 48.90), lng(2.25, 2.45), step(-0.002, 0.002);
    snap = map->SnapDrag();
    marker = map->ShapesGroup()->getShapes("markers")->AddPoi(48.85, 2.35);
    snap->AddMarker(marker);
    for (int32_t i = 0; i < 10000; ++i) {
      TLWShapeLine* line = guides->AddLine();
      double a = lat(rng), b = lng(rng);
      const int32_t n = 2 + static_cast<int32_t>(rng() % 4);
      for (int32_t k = 0; k < n; ++k) {
        line->Add(a, b);
        a += step(rng);
        b += step(rng);
      }
      snap->AddGuide(line);
    }
    snap->SnapMarker(marker);  // the snap shape
  }
};

SnapScene& Snap() {
  static SnapScene scene;
  return scene;
}

void BM_SnapNearestGuidePerMouseMove(benchmark::State& state) {
  SnapScene& s = Snap();
  std::uniform_real_distribution<double> lat(48.80, 48.90), lng(2.25, 2.45);
  int64_t found = 0;
  for (auto _ : state) {
    s.marker->SetPosition(lat(s.rng), lng(s.rng));
    found += s.snap->FindNearestGuide() != nullptr ? 1 : 0;
  }
  state.counters["snapped"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_LassoSelectionByTheTool)->Unit(benchmark::kMillisecond)->Iterations(1)->Name("BM_LassoSelectionByTheTool/fresh");
BENCHMARK(BM_LassoBruteForcePointInPolygon)->Unit(benchmark::kMillisecond)->Iterations(1)->Name("BM_LassoBruteForcePointInPolygon/fresh");
BENCHMARK(BM_LassoSelectionByTheTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LassoBruteForcePointInPolygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LassoUnselectOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapNearestGuidePerMouseMove)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
