// How the costs of a group grow with the number of its shapes, from 1,000 to 1,000,000: removing
// markers one by one (in the order they were added, each through its own Remove, inside and
// outside an update bracket, once styled and after a collection pass has put them in the group's
// draw list),
// removing the first 1,000 of them only (the cost of one removal at each size), and adding points
// of interest one by one (into new memory, and into memory touched before). Every benchmark
// reports its cost per shape ("us_per_shape"), which should not grow with the size.
//
// BM_RemoveMarkersAnyOrder removes every marker as an application meets it: after a collection
// pass, without settling the bounds first, in the order they were added or in a random order.
//
// BM_PoiMemory runs this program again as a child that adds 1,000,000 points of interest to one
// group and reports its peak resident memory (the kernel's high-water mark, so the figure is the
// peak, not the end) and the bytes each point costs above a process with an empty manager, beside the
// sizeof of the shape classes. BM_PoiMemoryShown does the same and then shows the points: a
// collection pass, the style passes of every point and a paint of the view (cold); warm, a second
// frame at another zoom follows, which styles every point again.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_slab.h"

extern char** environ;

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr const char* kChildVariable = "ORVANE_BENCH_POI_MEMORY";

// A map view at zoom 12 and a manager with one group, "bench".
struct Scene : bench::TShapeScene {
  Scene() : TShapeScene(kViewW, kViewH) {}
};

// N positions spread over the view (the same for every run), not rounded to its pixels: few
// shapes share the extreme latitude or longitude.
std::vector<std::pair<double, double>> Positions(const Scene& scene, int64_t N) {
  const TLWWorldInfo& w = scene.world;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(w.FSouthWestLatitude, w.FNorthEastLatitude),
      lng(w.FSouthWestLongitude, w.FNorthEastLongitude);
  std::vector<std::pair<double, double>> v(static_cast<size_t>(N));
  for (auto& ll : v) ll = {lat(rng), lng(rng)};
  return v;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Removes the first Removed of N markers one by one through their Remove, in the order they were
// added; args: N, Removed (0: all), inside an update bracket (1) or not (0), and for the first
// thousand whether the list's bounds are settled first (1) or left as the first pass made them (0).
void BM_RemoveMarkers(benchmark::State& state) {
  const int64_t n = state.range(0);
  const int64_t removed = state.range(1) > 0 ? state.range(1) : n;
  const bool bracket = state.range(2) != 0;
  const bool settled = state.range(3) != 0;
  double total = 0;
  size_t drawn = 0;
  for (auto _ : state) {
    auto scene = std::make_unique<Scene>();
    std::vector<TLWShapeMarker*> markers;
    markers.reserve(static_cast<size_t>(n));
    scene->group->BeginUpdate();
    for (const auto& [lat, lng] : Positions(*scene, n)) markers.push_back(scene->group->AddMarker(lat, lng));
    scene->group->EndUpdate(false);
    // As on a map shown once: the markers are styled (the style pass has run) and a collection
    // pass has put those in view in the group's draw list.
    for (TLWShapeMarker* m : markers) m->UpdateStyle();
    scene->manager->ShapesToDraw();
    drawn = scene->group->FShapesDraw.size();
    // The marker list's bounds are those of the markers on screen at their last layout: the first
    // pass computes them before it lays the markers out, so they hold only what was on screen
    // before it. Removing a marker on the edge of recorded bounds recomputes them over the whole
    // list once; settled, the bounds already hold every marker on screen and a removal costs only
    // itself.
    if (settled) {
      scene->group->Markers()->ChangeBounds();
      scene->group->Markers()->getBounds(false);
    }
    const auto start = Clock::now();
    if (bracket) scene->group->BeginUpdate();
    for (int64_t i = 0; i < removed; ++i) markers[static_cast<size_t>(i)]->Remove();
    if (bracket) scene->group->EndUpdate(false);
    const double s = Seconds(start);
    state.SetIterationTime(s);
    total += s;
    benchmark::DoNotOptimize(scene->group->Markers()->NorthEastLatitude());
  }
  state.counters["us_per_shape"] = total * 1e6 / static_cast<double>(removed * state.iterations());
  state.counters["drawn"] = static_cast<double>(drawn);
}

void RemovalArgs(benchmark::internal::Benchmark* b) {
  for (int64_t bracket : {0, 1})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, 0, bracket, 1});
}

void BM_RemoveFirstThousandMarkers(benchmark::State& state) { BM_RemoveMarkers(state); }

void FirstThousandArgs(benchmark::internal::Benchmark* b) {
  for (int64_t settled : {0, 1})
    for (int64_t bracket : {0, 1})
      for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, 1000, bracket, settled});
}

// Removes all N markers one by one through their Remove, after a collection pass and with the
// bounds as that pass left them; args: N, the order (0: as added, 1: random), inside an update
// bracket (1) or not (0).
void BM_RemoveMarkersAnyOrder(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool random = state.range(1) != 0;
  const bool bracket = state.range(2) != 0;
  double total = 0;
  for (auto _ : state) {
    auto scene = std::make_unique<Scene>();
    std::vector<TLWShapeMarker*> markers;
    markers.reserve(static_cast<size_t>(n));
    scene->group->BeginUpdate();
    for (const auto& [lat, lng] : Positions(*scene, n)) markers.push_back(scene->group->AddMarker(lat, lng));
    scene->group->EndUpdate(false);
    for (TLWShapeMarker* m : markers) m->UpdateStyle();
    scene->manager->ShapesToDraw();
    if (random) std::shuffle(markers.begin(), markers.end(), std::mt19937(17));
    const auto start = Clock::now();
    if (bracket) scene->group->BeginUpdate();
    for (TLWShapeMarker* m : markers) m->Remove();
    if (bracket) scene->group->EndUpdate(false);
    const double s = Seconds(start);
    state.SetIterationTime(s);
    total += s;
    benchmark::DoNotOptimize(scene->group->Markers()->Count());
  }
  state.counters["us_per_shape"] = total * 1e6 / static_cast<double>(n * state.iterations());
}

void AnyOrderArgs(benchmark::internal::Benchmark* b) {
  for (int64_t random : {0, 1})
    for (int64_t bracket : {0, 1})
      for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, random, bracket});
}

// Adds N points of interest one by one to a fresh scene's group, inside an update bracket or not;
// answers the seconds the adding took (the scene is made and freed outside them).
double AddPoisOnce(int64_t N, bool Bracket) {
  auto scene = std::make_unique<Scene>();
  const auto positions = Positions(*scene, N);
  TLWShapePOIList& pois = *scene->group->Pois();
  const auto start = Clock::now();
  if (Bracket) scene->group->BeginUpdate();
  for (const auto& [lat, lng] : positions) pois.AddPoi(lat, lng);
  if (Bracket) scene->group->EndUpdate(false);
  return Seconds(start);
}

// Adds N points of interest one by one (args: N, inside an update bracket or not).
void BM_AddPois(benchmark::State& state) {
  const int64_t n = state.range(0);
  double total = 0;
  for (auto _ : state) {
    const double s = AddPoisOnce(n, state.range(1) != 0);
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["us_per_shape"] = total * 1e6 / static_cast<double>(n * state.iterations());
}

// The same adding into memory the process has touched before: an unmeasured first run adds the N
// points and frees them, its blocks kept (not given back to the system) for the measured run. The
// difference from BM_AddPois is the system's first touch of the shapes' memory (page faults and
// the zeroing of new pages), which BM_AddPois pays at every size.
void BM_AddPoisTouchedMemory(benchmark::State& state) {
  TLWShapeSlab::setSpareBlocks(std::numeric_limits<size_t>::max());
  AddPoisOnce(state.range(0), state.range(1) != 0);
  BM_AddPois(state);
  TLWShapeSlab::setSpareBlocks(TLWShapeSlab::kDefaultSpareBlocks);
}

void AddArgs(benchmark::internal::Benchmark* b) {
  for (int64_t bracket : {0, 1})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, bracket});
}

// ---- Peak memory of 1,000,000 points of interest, in a child process of its own

constexpr int64_t kMemoryPois = 1000000;

// The peak resident memory of this process image (VmHWM, KiB). getrusage's ru_maxrss is not
// used: across the exec that starts the child it keeps the parent's peak.
long PeakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// One frame as a map shows it: a collection pass, the style passes until every shape is styled
// (their time budget lifted) and a paint of the whole view (its time limit lifted).
void ShowFrame(Scene& S) {
  const int32_t styleBudget = _MAX_MILLISECOND_FOR_STYLES.load();
  const int32_t drawLimit = _MAX_MILLISECOND_BEFORE_STOP_DRAW.load();
  _MAX_MILLISECOND_FOR_STYLES = 1 << 30;
  _MAX_MILLISECOND_BEFORE_STOP_DRAW = 1 << 30;
  S.manager->ShapesToDraw();
  S.manager->ShapesReady = true;
  do S.manager->UpdateStyles();
  while (S.manager->isUpdateStyles);
  S.canvas.Clear(0);
  S.manager->Draw();
  _MAX_MILLISECOND_FOR_STYLES = styleBudget;
  _MAX_MILLISECOND_BEFORE_STOP_DRAW = drawLimit;
}

// The child's work: prints "baseline_kib peak_kib" on stdout and ends the process. Frames: 0
// (the points added only), 1 (then shown once) or 2 (then shown again at another zoom).
[[noreturn]] void RunMemoryChild(int Frames) {
  long baseline = 0, peak = 0;
  {
    Scene scene;
    baseline = PeakKiB();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lat(44.9, 45.1), lng(4.9, 5.1);
    TLWShapePOIList& pois = *scene.group->Pois();
    for (int64_t i = 0; i < kMemoryPois; ++i) pois.AddPoi(lat(rng), lng(rng));
    if (Frames >= 1) ShowFrame(scene);
    if (Frames >= 2) {
      bench::CentreView(scene.world, 45.0, 5.0, 11, kViewW, kViewH);
      ShowFrame(scene);
    }
    peak = PeakKiB();
    std::printf("%ld %ld\n", baseline, peak);
    std::fflush(stdout);
  }
  std::_Exit(0);
}

// Before main: the child started by BM_PoiMemory does its work and ends here.
const bool kIsMemoryChild = [] {
  if (const char* frames = std::getenv(kChildVariable)) RunMemoryChild(std::atoi(frames));
  return false;
}();

// Runs the child with Frames (see RunMemoryChild) and reports its figures.
void PoiMemory(benchmark::State& state, int Frames) {
  long baseline = 0, peak = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back(std::string(kChildVariable) + "=" + std::to_string(Frames));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      state.SkipWithError("the child could not be started");
      return;
    }
    std::string out;
    char buf[256];
    for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(out.c_str(), "%ld %ld", &baseline, &peak) != 2) {
      state.SkipWithError("the child failed");
      return;
    }
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["bytes_per_poi"] = static_cast<double>(peak - baseline) * 1024.0 / static_cast<double>(kMemoryPois);
  state.counters["sizeof_poi"] = sizeof(TLWShapePOI);
  state.counters["sizeof_marker"] = sizeof(TLWShapeMarker);
  state.counters["sizeof_shape"] = sizeof(TLWShape);
}

void BM_PoiMemory(benchmark::State& state) { PoiMemory(state, 0); }

// The points shown once (arg 0: cold) or shown, then shown again at another zoom (arg 1: warm).
void BM_PoiMemoryShown(benchmark::State& state) { PoiMemory(state, state.range(0) != 0 ? 2 : 1); }

}  // namespace

BENCHMARK(BM_RemoveMarkers)->Apply(RemovalArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveFirstThousandMarkers)->Apply(FirstThousandArgs)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMarkersAnyOrder)->Apply(AnyOrderArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPois)->Apply(AddArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPoisTouchedMemory)->Apply(AddArgs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoiMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoiMemoryShown)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
