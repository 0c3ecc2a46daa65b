// The collection pass of a clustered group of 100,000 markers at zoom 10 over a full-HD view,
// and the forming of its clusters alone, finding the nearest cluster through the grid of
// cluster centres beside a walk over the whole cluster list, in the same program. Then whole
// frames of 100,000 markers at random positions over a full-HD view: the collection pass alone
// (the clusters formed on a helper thread beside the walk, and on the walking thread alone),
// and the collection with the painting of the clusters (and of any lone marker), the first frame
// with no picture kept yet (cold) and the following ones (warm); and the first frame of a new
// map, whose canvas, pictures and text engine are all used for the first time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_budget.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr int kMarkers = 100000;

struct Scene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  TLWShapes* group = nullptr;
  std::vector<TLWShape*> inView;

  Scene() {
    canvas.setSize(kViewW, kViewH);
    bench::CentreView(world, 45.0, 5.0, 10, kViewW, kViewH);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    manager->Styles()->setTextRules("#markers.marker {width:12;height:12}");
    group = manager->getShapes("markers");
    group->setClusterable(true);
    // Towns of markers over a thinner spread, as places are.
    std::mt19937 rng(10);
    std::uniform_int_distribution<int> x(0, kViewW - 1), y(0, kViewH - 1);
    std::normal_distribution<double> around(0, 25);
    std::vector<std::pair<int, int>> towns;
    for (int i = 0; i < 300; ++i) towns.emplace_back(x(rng), y(rng));
    group->BeginUpdate();
    for (int i = 0; i < kMarkers; ++i) {
      int px = x(rng), py = y(rng);
      if (i % 4 != 0) {
        const auto& [tx, ty] = towns[static_cast<size_t>(i) % towns.size()];
        px = tx + static_cast<int>(around(rng));
        py = ty + static_cast<int>(around(rng));
      }
      double lat, lng;
      world.XYToLatLng(px, py, lat, lng);
      group->Markers()->AddMarker(lat, lng);
    }
    group->EndUpdate(false);
    manager->ShapesToDraw();
    for (int32_t i = 0; i < group->Markers()->Count(); ++i) {
      TLWShape* s = group->Markers()->getMarker(i);
      if (s->ShowOnMap(false)) inView.push_back(s);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The whole collection pass of the manager: the group's shapes placed and, with arg 1,
// clustered (arg 0: the same group not clusterable).
void BM_CollectionPass(benchmark::State& state) {
  Scene& s = scene();
  s.group->setClusterable(state.range(0) != 0);
  for (auto _ : state) {
    s.manager->ShapesToDraw();
    benchmark::DoNotOptimize(s.group->ClusterList()->Count());
  }
  state.counters["clusters"] = s.group->ClusterList()->Count();
  state.counters["drawn"] = s.group->ShapesDrawCount();
  s.group->setClusterable(true);
}
BENCHMARK(BM_CollectionPass)->Arg(0)->Arg(1)->ArgName("clustered")->Unit(benchmark::kMillisecond);

// The forming alone over the markers in view: arg 1 the grid of centres, 0 the whole-list walk.
void BM_ClusterForming(benchmark::State& state) {
  Scene& s = scene();
  std::vector<TLWShape*> target;
  target.reserve(s.inView.size());
  int32_t clusters = 0;
  for (auto _ : state) {
    TLWClusterList list;
    target.clear();
    TLWClusterForming forming(*s.group->ClusterManager(), list);
    forming.UseGrid = state.range(0) != 0;
    forming.Prepare();
    for (TLWShape* shape : s.inView)
      if (forming.Absorb(shape, target) == TLWClusterForming::abDraw) target.push_back(shape);
    forming.Finish(target);
    clusters = list.Count();
    benchmark::DoNotOptimize(target.data());
  }
  state.counters["clusters"] = clusters;
}
BENCHMARK(BM_ClusterForming)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

// 100,000 markers spread evenly at random over a full-HD view at zoom 10 in a clusterable group,
// styled once. Fresh: the markers only added, nothing collected or styled, as a new map holds them
// before its first frame.
struct FrameScene {
  enum class TState { Styled, Fresh };
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  TLWShapes* group = nullptr;

  explicit FrameScene(TState State = TState::Styled) {
    canvas.setSize(kViewW, kViewH);
    bench::CentreView(world, 45.0, 5.0, 10, kViewW, kViewH);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    manager->Styles()->setTextRules("#markers.marker {width:12;height:12}");
    group = manager->getShapes("markers");
    group->setClusterable(true);
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> x(0, kViewW), y(0, kViewH);
    group->BeginUpdate();
    for (int i = 0; i < kMarkers; ++i) {
      double lat, lng;
      world.XYToLatLng(x(rng), y(rng), lat, lng);
      group->Markers()->AddMarker(lat, lng);
    }
    group->EndUpdate(false);
    if (State == TState::Fresh) return;
    // Every marker styled, as after the first frames of a session.
    manager->ShapesToDraw();
    manager->ShapesReady = true;
    for (int i = 0; i < 100 && (manager->isUpdateStyles || i == 0); ++i) manager->UpdateStyles();
  }
  void Frame() {
    canvas.Clear(0xFFFFFFFF);
    manager->Draw();
  }
};

FrameScene& frameScene() {
  static FrameScene s;
  return s;
}

// The collection pass alone over the evenly spread markers.
void BM_FrameCollection(benchmark::State& state) {
  FrameScene& s = frameScene();
  for (auto _ : state) {
    s.manager->ShapesToDraw();
    benchmark::DoNotOptimize(s.group->ClusterList()->Count());
  }
  state.counters["clusters"] = s.group->ClusterList()->Count();
  state.counters["drawn"] = s.group->ShapesDrawCount();
}
BENCHMARK(BM_FrameCollection)->Unit(benchmark::kMillisecond);

// The same pass with every pass of the library held to the calling thread: the clusters formed
// on the walking thread, as before they were formed beside it.
void BM_FrameCollectionOneThread(benchmark::State& state) {
  FrameScene& s = frameScene();
  SetHelperThreadBudget(1);
  for (auto _ : state) {
    s.manager->ShapesToDraw();
    benchmark::DoNotOptimize(s.group->ClusterList()->Count());
  }
  SetHelperThreadBudget(0);
  state.counters["clusters"] = s.group->ClusterList()->Count();
}
BENCHMARK(BM_FrameCollectionOneThread)->Unit(benchmark::kMillisecond);

// A whole frame: the collection pass and the painting of the clusters and lone markers. Arg 0:
// every picture forgotten before the frame (the first frame); 1: the pictures of the frame
// before kept (the following frames).
void BM_ClusteredFrame(benchmark::State& state) {
  FrameScene& s = frameScene();
  const bool warm = state.range(0) != 0;
  s.Frame();
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      s.group->ClusterManager()->ClearCachePictures();
      s.group->Markers()->Stamps().Clear();
      state.ResumeTiming();
    }
    s.Frame();
    benchmark::DoNotOptimize(s.canvas.Bitmap()->GetPixel(kViewW / 2, kViewH / 2));
  }
  state.counters["clusters"] = s.group->ClusterList()->Count();
  state.counters["pictures"] = s.group->ClusterManager()->CachePictureCount();
}
BENCHMARK(BM_ClusteredFrame)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

// The first frame of a new map: the markers added to a clusterable group (not timed), then one
// whole frame from nothing: no collection pass, styling, cluster, picture, glyph or font made
// before it, on a canvas never drawn on. Run alone in a fresh process
// (--benchmark_filter=BM_FirstClusteredFrame/canvas_drawn:0) it is the first frame an
// application shows; a row run after others has the process's fonts already. Arg 1: the canvas
// drawn on once before (a map whose tiles were shown first), so that the frame's first use is
// that of the clusters alone.
void BM_FirstClusteredFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<FrameScene>(FrameScene::TState::Fresh);
    if (state.range(0) != 0) fresh->canvas.Clear(0xFFFFFFFF);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    fresh->canvas.Clear(0xFFFFFFFF);
    rusage cleared{};
    getrusage(RUSAGE_SELF, &cleared);
    const auto mid = std::chrono::steady_clock::now();
    fresh->manager->Draw();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fresh->canvas.Bitmap()->GetPixel(kViewW / 2, kViewH / 2));
    state.PauseTiming();
    getrusage(RUSAGE_SELF, &after);
    // The frame's parts: the canvas's clearing and the group's drawing (collection and paint).
    const auto ms = [](std::chrono::steady_clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    state.counters["page faults"] = static_cast<double>(after.ru_minflt - before.ru_minflt);
    state.counters["clear faults"] = static_cast<double>(cleared.ru_minflt - before.ru_minflt);
    state.counters["clear ms"] = ms(mid - start);
    state.counters["draw ms"] = ms(end - mid);
    // What the frame showed (a frame that drew nothing would be quick too).
    state.counters["clusters"] = fresh->group->ClusterList()->Count();
    state.counters["drawn"] = fresh->group->ShapesDrawCount();
    fresh.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstClusteredFrame)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("canvas_drawn")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
