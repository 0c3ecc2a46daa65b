// A heat map of 100,000 weighted points at radius 20 into a 1920 x 1080 raster (the worker's
// spreading and colouring, and the main thread's copy into the bitmap), beside a bare loop that
// adds the same linear kernel into a plain integer grid. The heat-map benchmark reports
// "x_bare", its time per raster divided by the bare loop's, measured in the same run.
//
//   BM_HeatMap             the raster alone
//   BM_HeatmapLayerUpdate  a heat-map layer of a 1920 x 1080 map holding the same points (as
//                          positions): one update, from the change to the picture in its marker
//                          (the points of the view put on the raster, the raster computed, its
//                          picture handed to the marker); "x_bare" as above (goal: within 1.2)
//   both with the library's thread budget at its default (/0) and at one thread (/1): the
//   spreading splits its rows over up to four threads, the bare loop runs on one
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "layers/ulwNativeLayer_heatmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads_budget.h"
#include "platform/ui/lwUI.h"
#include "rendering/ulwHeatmap.h"
#include "shapes/ulwNativeShape_marker.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kRadius = 20;
constexpr int kPoints = 100000;

struct Point {
  int32_t X, Y, W;
};

const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    std::vector<Point> p;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> x(0, kWidth - 1), y(0, kHeight - 1), w(1, 100);
    for (int i = 0; i < kPoints; ++i) p.push_back({x(rng), y(rng), w(rng)});
    return p;
  }();
  return points;
}

// The same spreading with nothing around it: per point and per cell of its spot one add. The
// distance table and the spot's extent in each row (the cells within the radius) are made before
// the clock starts; each row of the spot is then one run of adds, with no test per cell.
double BareSeconds() {
  static const double seconds = [] {
    std::vector<int32_t> weights(size_t(kWidth) * kHeight);
    for (const Point& p : Points()) weights[size_t(p.X) + size_t(p.Y) * kWidth] += p.W;
    const int32_t side = 2 * kRadius + 1;
    std::vector<int32_t> dist(size_t(side) * side);
    std::vector<int32_t> reach(size_t(side), -1);
    for (int32_t dy = -kRadius; dy <= kRadius; ++dy) {
      for (int32_t dx = -kRadius; dx <= kRadius; ++dx) {
        const int32_t d = int32_t(std::nearbyint(std::sqrt(double(dx * dx + dy * dy))));
        dist[size_t((dy + kRadius) * side + dx + kRadius)] = d;
        if (dx >= 0 && d <= kRadius) reach[size_t(dy + kRadius)] = dx;
      }
    }
    std::vector<int32_t> heat(weights.size());
    const int runs = 3;
    const auto t0 = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
      std::fill(heat.begin(), heat.end(), 0);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const int32_t d = weights[size_t(x) + size_t(y) * kWidth];
          if (d == 0) continue;
          const int32_t a = d / kRadius;
          for (int32_t y2 = std::max(0, y - kRadius); y2 <= std::min(kHeight - 1, y + kRadius); ++y2) {
            const int32_t k = reach[size_t(y2 - y + kRadius)];
            const int32_t x0 = std::max(0, x - k);
            const int32_t x1 = std::min(kWidth - 1, x + k);
            const int32_t* drow = &dist[size_t((y2 - y + kRadius) * side + x0 - x + kRadius)];
            int32_t* hrow = &heat[size_t(x0) + size_t(y2) * kWidth];
            for (int32_t i = 0; i <= x1 - x0; ++i) hrow[i] += d - a * drow[i];
          }
        }
      }
      benchmark::DoNotOptimize(heat.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
  }();
  return seconds;
}

void BM_HeatMap(benchmark::State& state) {
  orvane::SetHelperThreadBudget(static_cast<unsigned>(state.range(0)));
  orvane::Dispatcher().setMainThread();
  orvane::TlwHeatMap heat(kWidth, kHeight);
  heat.setRadius(kRadius);
  for (const Point& p : Points()) heat.Add(p.X, p.Y, p.W);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    heat.BeginUpdate();
    orvane::Dispatcher().pumpUntil([&] { return heat.Ready(); }, 600000);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["rasters/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_bare"] = seconds / static_cast<double>(state.iterations()) / BareSeconds();
  orvane::SetHelperThreadBudget(0);
}
BENCHMARK(BM_HeatMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeatmapLayerUpdate(benchmark::State& state) {
  orvane::SetHelperThreadBudget(static_cast<unsigned>(state.range(0)));
  orvane::Dispatcher().reset();
  orvane::Dispatcher().setMainThread();
  double seconds = 0, placing = 0;
  {
    orvane::ui::THeadlessHost host(kWidth, kHeight);
    auto* map = new orvane::TOrvaneControl(host.Form());
    map->SetBounds(0, 0, kWidth, kHeight);
    map->setIdle(true);
    map->Loaded();
    map->setTileServer(orvane::tsNone);
    map->setCenter(45, 5);
    map->SetZoom(10);
    host.Pump();
    orvane::TLWHeatmapLayer layer(map);
    layer.setRadius(kRadius);
    for (const Point& p : Points()) {
      const orvane::TLatLng at = map->FromXYToLatLng(p.X, p.Y);
      layer.Add(at.Lat, at.Lng, p.W);
    }
    layer.setVisible(true);
    const auto shown = [&] { return layer.Ready() && !layer.Changed() && layer.HeatMarker()->getVisible(); };
    orvane::Dispatcher().pumpUntil(shown, 600000);
    const std::vector<double> last(layer.Points().end() - 3, layer.Points().end());
    for (auto _ : state) {
      // A change (the last point taken out and put back), then the update it asks for.
      layer.Delete(layer.Count() - 3);
      layer.Add(last[0], last[1], last[2]);
      const auto t0 = std::chrono::steady_clock::now();
      layer.Update();
      const auto t1 = std::chrono::steady_clock::now();
      orvane::Dispatcher().pumpUntil(shown, 600000);
      const auto t2 = std::chrono::steady_clock::now();
      seconds += std::chrono::duration<double>(t2 - t0).count();
      placing += std::chrono::duration<double>(t1 - t0).count();
    }
  }
  orvane::Dispatcher().reset();
  const double n = static_cast<double>(state.iterations());
  state.counters["x_bare"] = seconds / n / BareSeconds();
  // The main thread's part before the worker starts: the points put on the raster.
  state.counters["placing ms"] = placing / n * 1000;
  orvane::SetHelperThreadBudget(0);
}
BENCHMARK(BM_HeatmapLayerUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareKernel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareSeconds());
  state.counters["bare ms"] = BareSeconds() * 1000;
}
BENCHMARK(BM_BareKernel)->Iterations(1);

}  // namespace
