// Background loads of large files into a group while the map keeps painting, beside the load of
// the same file on the calling thread.
//
//   BM_LoadOnWorker/k   ASyncLoadFromFile of file k; meanwhile the main thread renders the map
//                       (RepaintMap) once every 16 ms and pumps the dispatcher between frames,
//                       until the group is loaded. The time is from the call to the end of the
//                       completion on the main thread (the first paint of the new shapes after
//                       it is left out). Counters: longest_frame_gap_ms (the longest real time
//                       between the ends of two renders during the load: 16 ms when nothing held
//                       the main thread) and frames (renders during a load).
//   BM_LoadOnCaller/k   ReadFromFile of the same file: the map draws nothing until it returns.
// Files: 0 a feature collection of 200,000 points (".geojson"), 1 GeoJSON lines of 200,000
// points (".geojsonl"), 2 a CSV of 100,000 points with three property columns (".csv").
// The time of a removal of the loaded shapes is left out of both. Both report page_faults per
// load (minor faults of the process): the caller's loads reuse the pages the previous load's
// shapes freed, while a worker's allocator arena gives them back when the main thread frees
// the shapes, so every background load touches its pages afresh, as a first load does.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 800, kH = 600;

int64_t MinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

void AppendNumber(std::string& Out, double Value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  Out.append(buf, r.ptr);
}

double Lat(int64_t i) { return static_cast<double>(i % 1000) / 500.0 - 1.0; }
double Lng(int64_t i) { return static_cast<double>(i / 1000) / 500.0 - 1.0; }

std::string Feature(int64_t i) {
  std::string f = R"({"type":"Feature","properties":{"id":)";
  f.append(std::to_string(i)).append(R"(,"name":"point )").append(std::to_string(i));
  f.append(R"("},"geometry":{"type":"Point","coordinates":[)");
  AppendNumber(f, Lng(i));
  f.push_back(',');
  AppendNumber(f, Lat(i));
  return f.append("]}}");
}

// The three files, written once into a temporary folder.
struct Files {
  std::filesystem::path dir;
  std::string names[3];
  Files() {
    dir = std::filesystem::temp_directory_path() / ("orvane-bench-loaders-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    names[0] = (dir / "points.geojson").string();
    names[1] = (dir / "points.geojsonl").string();
    names[2] = (dir / "points.csv").string();
    std::string collection = R"({"type":"FeatureCollection","features":[)";
    std::string lines;
    for (int64_t i = 0; i < 200000; ++i) {
      const std::string f = Feature(i);
      collection.append(i == 0 ? "" : ",").append(f);
      lines.append(f).push_back('\n');
    }
    collection.append("]}");
    std::string csv = "id,name,kind,latitude,longitude\r\n";
    for (int64_t i = 0; i < 100000; ++i) {
      csv.append(std::to_string(i)).append(",point ").append(std::to_string(i)).append(",stop,");
      AppendNumber(csv, Lat(i));
      csv.push_back(',');
      AppendNumber(csv, Lng(i));
      csv.append("\r\n");
    }
    std::ofstream(names[0], std::ios::binary) << collection;
    std::ofstream(names[1], std::ios::binary) << lines;
    std::ofstream(names[2], std::ios::binary) << csv;
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// A map on a headless host with no tiles, centred on the points.
struct Scene {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  Scene() {
    map = bench::NewHeadlessMap(host, kW, kH);
    map->setTileServer(tsNone);
    map->setCenter(0, 0);
    map->SetZoom(8);
    Dispatcher().pumpUntil([] { return false; }, 100);
  }
  ~Scene() {
    delete map;
    host.reset();
    Dispatcher().reset();
  }
};

void BM_LoadOnWorker(benchmark::State& state) {
  const std::string& file = TheFiles().names[state.range(0)];
  Scene scene;
  using TClock = std::chrono::steady_clock;
  const auto ms = [](TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double longestGapMs = 0;
  int64_t frames = 0;
  int n = 0;
  TLWShapes* group = nullptr;
  const auto loaded = [&group] { return group->Ready() && group->LoaderCount() == 0; };
  // The completion asks the manager for a repaint once the group is loaded: the end of the load.
  TClock::time_point done{};
  TLWShapesGroup& manager = *scene.map->ShapesGroup();
  const TNotifyEvent repaint = manager.OnRePaint;
  manager.OnRePaint = [&](TObject* Sender) {
    if (done == TClock::time_point{} && loaded()) done = TClock::now();
    if (repaint) repaint(Sender);
  };
  int64_t faults = 0;
  for (auto _ : state) {
    group = scene.map->getShapesGroup("load" + std::to_string(n++));
    done = {};
    const int64_t faultsBefore = MinorFaults();
    const auto start = TClock::now();
    if (!group->ASyncLoadFromFile(file)) state.SkipWithError("the load did not start");
    auto last = start;
    while (!loaded()) {
      // A frame, then the rest of its 16 ms with the dispatcher (the completion runs there).
      scene.map->RepaintMap(false);
      const auto painted = TClock::now();
      longestGapMs = std::max(longestGapMs, ms(painted - last));
      last = painted;
      ++frames;
      Dispatcher().pumpUntil(loaded, 16);
    }
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    faults += MinorFaults() - faultsBefore;
    scene.map->ShapesGroup()->RemoveShapes(group);
  }
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.counters["longest_frame_gap_ms"] = longestGapMs;
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void BM_LoadOnCaller(benchmark::State& state) {
  const std::string& file = TheFiles().names[state.range(0)];
  Scene scene;
  int n = 0;
  int64_t faults = 0;
  for (auto _ : state) {
    TLWShapes* group = scene.map->getShapesGroup("load" + std::to_string(n++));
    const int64_t faultsBefore = MinorFaults();
    group->ReadFromFile(file);
    benchmark::DoNotOptimize(group->Count());
    faults += MinorFaults() - faultsBefore;
    state.PauseTiming();
    scene.map->ShapesGroup()->RemoveShapes(group);
    state.ResumeTiming();
  }
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_LoadOnWorker)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LoadOnCaller)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
