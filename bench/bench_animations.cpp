// 10,000 points of interest in a 1920 x 1080 view, one manager frame each iteration: (a) drawn
// still; (b) each moving along its own heading at 30 to 90 km/h (a heading mover) and, for one in
// four, pulsing its opacity (a fade chained to the mover): the animation pass steps all of them,
// then the frame draws them. The clock is a hand-driven one moved by 100 ms per frame, so every
// animation is due at every frame. The counter "ratio" of (b) is its time over (a)'s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr int kCount = 10000;

struct TNoDrawLimit {
  int32_t Saved = _MAX_MILLISECOND_BEFORE_STOP_DRAW.load();
  TNoDrawLimit() { _MAX_MILLISECOND_BEFORE_STOP_DRAW = 1 << 30; }
  ~TNoDrawLimit() { _MAX_MILLISECOND_BEFORE_STOP_DRAW = Saved; }
};

struct Scene : bench::TShapeScene {
  explicit Scene(bool Animated) : TShapeScene(kViewW, kViewH) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, kViewW - 1), y(0, kViewH - 1), size(6, 16);
    std::uniform_real_distribution<double> speed(30, 90), heading(0, 360);
    TLWShapePOIList& pois = *group->Pois();
    group->BeginUpdate();
    for (int i = 0; i < kCount; ++i) {
      double lat = 0, lng = 0;
      world.XYToLatLng(x(rng), y(rng), lat, lng);
      TLWShapePOI* p = pois.AddPoi(lat, lng);
      const int s = size(rng);
      p->setWidthHeight(s, s);
      p->setColor(0xFF3060C0);
      p->UpdateStyle();
    }
    group->EndUpdate(false);
    if (!Animated) return;
    for (int i = 0; i < kCount; ++i) {
      auto move = std::make_unique<TLWAnimationMoveToDirection>(speed(rng), heading(rng));
      if (i % 4 == 0) move->setAnimations(std::make_unique<TLWAnimationFade>(2000));
      TLWAnimationMoveToDirection* raw = move.get();
      pois.getPoi(i)->setAnimationShape(std::move(move));
      raw->Start();
    }
  }
};

double gStillNs = 0;

void Frame(Scene& S) {
  S.canvas.Clear(0);
  S.manager->ShapesToDraw();
  S.manager->Draw();
  benchmark::ClobberMemory();
}

void BM_StillShapesFrame(benchmark::State& state) {
  Scene scene(false);
  TNoDrawLimit unlimited;
  Frame(scene);
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    Frame(scene);
    ++frames;
  }
  gStillNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
             static_cast<double>(frames);
  state.counters["shapes"] = kCount;
}

void BM_AnimatedShapesFrame(benchmark::State& state) {
  auto clock = std::make_shared<TManualClock>(1000);
  SetClock(clock);
  {
    Scene scene(true);
    TNoDrawLimit unlimited;
    Frame(scene);
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
      clock->AdvanceMs(100);
      scene.manager->AnimationShapes();
      Frame(scene);
      ++frames;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(frames);
    state.counters["shapes"] = kCount;
    state.counters["animated"] = scene.manager->AnimationShapesCount();
    if (gStillNs > 0) state.counters["ratio"] = ns / gStillNs;
  }
  ResetClock();
}

}  // namespace

BENCHMARK(BM_StillShapesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedShapesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
