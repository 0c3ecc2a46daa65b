// The whole map saved to and loaded from its text file: 100,000 markers in a group, the map's
// settings, a geofence section and a grid section. Items are shapes, so the figures read as
// shapes per second for the whole file (writing includes the UTF-8 file with its byte-order mark,
// loading the file read and every section applied).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kShapes = 100000;
constexpr int kFences = 200;
constexpr int kGrids = 200;

struct Scene {
  std::unique_ptr<ui::THeadlessHost> host = std::make_unique<ui::THeadlessHost>(800, 600);
  TOrvaneControl* map = nullptr;
  std::string file;
  Scene() {
    map = new TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 800, 600);
    map->setUserAgent("bench/1");
    map->setReticle(true);
    map->setReticleColor(0x80FF0000);
    map->setMaxDayInCache(7);
    TLWShapes* g = map->getShapesGroup("bench");
    for (int i = 0; i < kShapes; ++i) g->Markers()->AddMarker(45 + 0.0000137 * i, 5 - 0.0000211 * i);
    std::string fences, grids;
    for (int i = 0; i < kFences; ++i) fences += "fence=" + std::to_string(i) + ";shape=polygon;\r\n";
    for (int i = 0; i < kGrids; ++i) grids += "grid=" + std::to_string(i) + ";step=1000;\r\n";
    map->setGeofencesText(fences);
    map->setGridsText(grids);
    file = (std::filesystem::temp_directory_path() / ("lw-bench-maptext-" + std::to_string(::getpid()) + ".txt"))
               .string();
  }
  ~Scene() {
    std::remove(file.c_str());
    host.reset();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_SaveMapText(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) s.map->SaveToFile(s.file);
  state.SetItemsProcessed(state.iterations() * kShapes);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.file));
}
BENCHMARK(BM_SaveMapText)->Unit(benchmark::kMillisecond);

void BM_LoadMapText(benchmark::State& state) {
  Scene& s = scene();
  s.map->SaveToFile(s.file);
  // Each load replaces the map with the file's content, so every round reads the same map.
  for (auto _ : state) s.map->LoadFromFile(s.file);
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_LoadMapText)->Unit(benchmark::kMillisecond);

}  // namespace
