// The whole map saved to and loaded from its text file through the control: N markers in a group
// (1,000 to 1,000,000), the map's settings, a geofence section and a grid section. Items are
// shapes, so the figures read as shapes per second for the whole file (writing includes the
// UTF-8 file with its byte-order mark, loading the file read, the map cleared and every section
// applied); "per_shape" is the time of one shape, which should stay flat from one size to the
// next. "faults_per_shape" counts the pages the process touched for the first time (minor page
// faults): memory the allocator had given back to the system and takes again, which costs more
// than the text's own work on a virtual machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kFences = 200;
constexpr int kGrids = 200;

struct Scene {
  std::unique_ptr<ui::THeadlessHost> host = std::make_unique<ui::THeadlessHost>(800, 600);
  TOrvaneControl* map = nullptr;
  std::string file;
  int64_t shapes;
  explicit Scene(int64_t Shapes) : shapes(Shapes) {
    map = new TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 800, 600);
    map->setUserAgent("bench/1");
    map->setReticle(true);
    map->setReticleColor(0x80FF0000);
    map->setMaxDayInCache(7);
    map->BeginUpdate();
    TLWShapes* g = map->getShapesGroup("bench");
    // Spread over a few degrees whatever the count, so that every size holds valid positions.
    const double step = 1.0 / static_cast<double>(Shapes);
    for (int64_t i = 0; i < Shapes; ++i)
      g->Markers()->AddMarker(45 + 1.37 * step * static_cast<double>(i), 5 - 2.11 * step * static_cast<double>(i));
    map->EndUpdate();
    std::string fences, grids;
    for (int i = 0; i < kFences; ++i)
      fences += "P;fence " + std::to_string(i) + ";true;true;0;#FF0000;#00FF00;50;_izlhA~rlgdF_{geC~ywl@_kwzCn`{nI\r\n";
    for (int i = 0; i < kGrids; ++i) grids += "grid=" + std::to_string(i) + ";step=1000;\r\n";
    map->setGeofencesText(fences);
    map->setGridsText(grids);
    file = (std::filesystem::temp_directory_path() /
            ("lw-bench-maptext-" + std::to_string(::getpid()) + "-" + std::to_string(Shapes) + ".txt"))
               .string();
  }
  ~Scene() {
    std::remove(file.c_str());
    host.reset();
  }
};

// One scene at a time: a million markers take a good part of the memory of a small machine.
Scene& scene(int64_t Shapes) {
  static std::unique_ptr<Scene> s;
  if (!s || s->shapes != Shapes) {
    s.reset();
    s = std::make_unique<Scene>(Shapes);
  }
  return *s;
}

int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void perShape(benchmark::State& state, int64_t Shapes, int64_t Faults) {
  state.counters["faults_per_shape"] =
      static_cast<double>(Faults) / static_cast<double>(state.iterations() * Shapes);
  state.SetItemsProcessed(state.iterations() * Shapes);
  state.counters["per_shape"] = benchmark::Counter(static_cast<double>(state.iterations() * Shapes),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SaveMapText(benchmark::State& state) {
  Scene& s = scene(state.range(0));
  const int64_t faults = MinorFaults();
  for (auto _ : state) s.map->SaveToFile(s.file);
  perShape(state, s.shapes, MinorFaults() - faults);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.file));
}

void BM_LoadMapText(benchmark::State& state) {
  Scene& s = scene(state.range(0));
  s.map->SaveToFile(s.file);
  // Each load replaces the map with the file's content, so every round reads the same map.
  const int64_t faults = MinorFaults();
  for (auto _ : state) s.map->LoadFromFile(s.file);
  perShape(state, s.shapes, MinorFaults() - faults);
  state.counters["loaded"] = static_cast<double>(s.map->getShapesGroup("bench")->Markers()->Count());
}

// Save and load of one size run one after the other on the same map; a million shapes take
// seconds a round, so that size runs a few rounds only.
const bool registered = [] {
  for (int64_t n : {1000, 10000, 100000, 1000000}) {
    for (auto* b : {benchmark::RegisterBenchmark("BM_SaveMapText", BM_SaveMapText),
                    benchmark::RegisterBenchmark("BM_LoadMapText", BM_LoadMapText)}) {
      b->Arg(n)->Unit(benchmark::kMillisecond);
      if (n >= 1000000) b->Iterations(2);
    }
  }
  return true;
}();

}  // namespace
