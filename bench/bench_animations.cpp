// 10,000 points of interest in a 1920 x 1080 view, one manager frame each iteration, drawn still
// and animated; the counter "ratio" of an animated row is its time over the still row's beside
// it. The shapes stand at random places with random sizes, the same in every row: a still row
// draws the very shapes an animated row animates, where they start. The clock is a hand-driven
// one moved by 100 ms per frame, so every animation is due at every frame.
//
// Warm frames (the scene built and drawn once before the timing):
// - BM_StillShapesFrame: drawn still.
// - BM_AnimatedShapesFrame: each moving along its own random heading at 30 to 90 km/h (a heading
//   mover) and, for one in four, pulsing its opacity (a fade chained to the mover): the animation
//   pass steps all of them, then the frame draws them.
// - BM_AnimatedMixFrame: the kinds an application mixes, in random order: half are heading movers
//   (one in four of them with a chained fade), the rest fade, blink or grow and shrink.
// First frames (a fresh scene for every iteration, its building not timed):
// - BM_StillShapesFirstFrame: the first frame of the still scene.
// - BM_AnimatedMixFirstFrame: the first animation pass and frame of the mixed scene.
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

// The library's clock replaced by a hand-driven one for the life of a row.
struct TBenchClock {
  std::shared_ptr<TManualClock> Clock = std::make_shared<TManualClock>(1000);
  TBenchClock() { SetClock(Clock); }
  ~TBenchClock() { ResetClock(); }
};

enum class TMix { Still, Movers, Kinds };

struct Scene : bench::TShapeScene {
  explicit Scene(TMix Mix) : TShapeScene(kViewW, kViewH) {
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
    std::uniform_int_distribution<int> kind(0, 11);
    for (int i = 0; i < kCount && Mix != TMix::Still; ++i) {
      // Movers: all of them, or half of the mix (kinds 0 to 5).
      const int k = Mix == TMix::Movers ? 0 : kind(rng);
      std::unique_ptr<TLWAnimationShape> anim;
      TLWAnimationMoveToDirection* mover = nullptr;
      if (k < 6) {
        auto move = std::make_unique<TLWAnimationMoveToDirection>(speed(rng), heading(rng));
        const bool pulses = Mix == TMix::Movers ? i % 4 == 0 : k == 0;
        if (pulses) move->setAnimations(std::make_unique<TLWAnimationFade>(2000));
        mover = move.get();
        anim = std::move(move);
      } else if (k < 8) {
        anim = std::make_unique<TLWAnimationFade>(1000);
      } else if (k < 10) {
        anim = std::make_unique<TlwAnimationBlink>();
      } else {
        anim = std::make_unique<TLWAnimationScale>();
      }
      pois.getPoi(i)->setAnimationShape(std::move(anim));
      if (mover != nullptr) mover->Start();
    }
  }
};

void Frame(Scene& S) {
  S.canvas.Clear(0);
  S.manager->ShapesToDraw();
  S.manager->Draw();
  benchmark::ClobberMemory();
}

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Per-frame times of the still rows, for the ratios of the animated rows beside them.
double gStillNs = 0;
double gStillFirstNs = 0;

void BM_StillShapesFrame(benchmark::State& state) {
  TBenchClock clock;
  TNoDrawLimit unlimited;
  Scene scene(TMix::Still);
  Frame(scene);
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    clock.Clock->AdvanceMs(100);
    Frame(scene);
    ++frames;
  }
  gStillNs = Seconds(start) * 1e9 / static_cast<double>(frames);
  state.counters["shapes"] = kCount;
}

void AnimatedFrames(benchmark::State& state, TMix Mix) {
  TBenchClock clock;
  TNoDrawLimit unlimited;
  Scene scene(Mix);
  Frame(scene);
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    clock.Clock->AdvanceMs(100);
    scene.manager->AnimationShapes();
    Frame(scene);
    ++frames;
  }
  const double ns = Seconds(start) * 1e9 / static_cast<double>(frames);
  state.counters["shapes"] = kCount;
  state.counters["animated"] = scene.manager->AnimationShapesCount();
  if (gStillNs > 0) state.counters["ratio"] = ns / gStillNs;
}

void BM_AnimatedShapesFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Movers); }
void BM_AnimatedMixFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Kinds); }

// The first frame of a fresh scene, per iteration; the time of the scene's building is left out.
void FirstFrames(benchmark::State& state, TMix Mix) {
  TBenchClock clock;
  TNoDrawLimit unlimited;
  double timed = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<Scene>(Mix);
    clock.Clock->AdvanceMs(100);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (Mix != TMix::Still) scene->manager->AnimationShapes();
    Frame(*scene);
    timed += Seconds(start);
    ++frames;
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  const double ns = timed * 1e9 / static_cast<double>(frames);
  state.counters["shapes"] = kCount;
  if (Mix == TMix::Still)
    gStillFirstNs = ns;
  else if (gStillFirstNs > 0)
    state.counters["ratio"] = ns / gStillFirstNs;
}

void BM_StillShapesFirstFrame(benchmark::State& state) { FirstFrames(state, TMix::Still); }
void BM_AnimatedMixFirstFrame(benchmark::State& state) { FirstFrames(state, TMix::Kinds); }

}  // namespace

BENCHMARK(BM_StillShapesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedShapesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedMixFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillShapesFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedMixFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
