// One full repaint of a 1920 x 1080 map view from cached tiles, with the overlay layout painting
// the attribution and a legend image at each of its eight positions (arg 1), beside the same
// repaint with the attribution hidden and no legend (arg 0), in one program: the difference is
// what the layout adds to a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_map.h"
#include "control/ulwMapComponents.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 1920, kH = 1080;

struct Scene {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  std::vector<std::unique_ptr<TBitmap>> legends;
  bool complete = false;

  Scene() {
    map = bench::NewHeadlessMap(host, kW, kH);
    bench::UseGeneratedTiles(*map);
    map->setCopyrightTile("Map data: the benchmark's own tiles, drawn for the overlay layout");
    map->setCenter(45.0, 5.0);
    map->SetZoom(12);
    map->OnCompleteTiles = [this](TObject*) { complete = true; };
    Dispatcher().pumpUntil([this] { return complete; }, 60000);
    legends = bench::MakeLegends();
  }
  ~Scene() {
    host.reset();
    Dispatcher().reset();
  }

  void setOverlay(bool On) {
    map->setShowCopyrightTile(On);
    static const std::vector<std::unique_ptr<TBitmap>> none;
    bench::ShowLegends(*map, On ? legends : none);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_FullRepaintWithOverlay(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.setOverlay(state.range(0) != 0);
  const uint64_t rendersBefore = scene.map->RenderCount();
  for (auto _ : state) {
    scene.map->Invalidate();
    scene.host->PaintNow();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(scene.host->Surface()));
  }
  // Every frame renders the map anew (1 per iteration).
  state.counters["renders"] = benchmark::Counter(static_cast<double>(scene.map->RenderCount() - rendersBefore),
                                                 benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(0) != 0 ? "attribution and 8 legends" : "no overlay");
}
BENCHMARK(BM_FullRepaintWithOverlay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
