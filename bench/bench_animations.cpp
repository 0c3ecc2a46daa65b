// 10,000 points of interest, then 10,000 markers (built-in 3D icons), in a 1920 x 1080 view, one
// manager frame each iteration, drawn still and animated; the counter "ratio" of an animated row is
// its time over that of the still row of the same shapes run before it in the same process. The
// shapes stand at random places with random sizes, the same in every row: a still row draws the
// very shapes an animated row animates, where they start. The clock is a hand-driven one moved by
// 100 ms per frame, so every animation is due at every frame.
//
// Each row builds its own scene, so a row runs alone in a fresh process as well
// (--benchmark_filter='BM_StillMarkersFrame$'): an animated row and its still row can be
// alternated in fresh processes and their times ("Time", per frame) compared.
//
// Warm frames (the scene built and drawn once before the timing):
// - BM_StillShapesFrame, BM_StillMarkersFrame: drawn still.
// - BM_AnimatedShapesFrame, BM_AnimatedMarkersFrame: each moving along its own random heading at
//   30 to 90 km/h (a heading mover) and, for one in four, pulsing its opacity (a fade chained to
//   the mover): the animation pass steps all of them, then the frame draws them.
// - BM_AnimatedMixFrame, BM_AnimatedMarkersMixFrame: the kinds an application mixes, in random
//   order: half are heading movers (one in four of them with a chained fade), the rest fade, blink
//   or grow and shrink.
// First frames of the points (a fresh scene for every iteration, its building not timed):
// - BM_StillShapesFirstFrame: the first frame of the still scene.
// - BM_AnimatedMixFirstFrame: the first animation pass and frame of the mixed scene.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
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
enum TShapeKind { kPois, kMarkers };

struct Scene : bench::TShapeScene {
  explicit Scene(TMix Mix, TShapeKind Kind = kPois) : TShapeScene(kViewW, kViewH) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, kViewW - 1), y(0, kViewH - 1), size(6, 16);
    std::uniform_real_distribution<double> speed(30, 90), heading(0, 360);
    std::vector<TLWShape*> shapes;
    shapes.reserve(kCount);
    group->BeginUpdate();
    for (int i = 0; i < kCount; ++i) {
      double lat = 0, lng = 0;
      world.XYToLatLng(x(rng), y(rng), lat, lng);
      const int s = size(rng);
      if (Kind == kPois) {
        TLWShapePOI* p = group->Pois()->AddPoi(lat, lng);
        p->setWidthHeight(s, s);
        shapes.push_back(p);
      } else {
        TLWShapeMarker* m = group->Markers()->AddMarker(lat, lng);
        m->setWidth(s);
        m->setHeight(s);
        shapes.push_back(m);
      }
      shapes.back()->setColor(0xFF3060C0);
      shapes.back()->UpdateStyle();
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
      shapes[static_cast<size_t>(i)]->setAnimationShape(std::move(anim));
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

// Per-frame times of the still rows (points, markers), for the ratios of the animated rows beside
// them.
double gStillNs[2] = {0, 0};
double gStillFirstNs = 0;

void StillFrames(benchmark::State& state, TShapeKind Kind) {
  TBenchClock clock;
  TNoDrawLimit unlimited;
  Scene scene(TMix::Still, Kind);
  Frame(scene);
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    clock.Clock->AdvanceMs(100);
    Frame(scene);
    ++frames;
  }
  gStillNs[Kind] = Seconds(start) * 1e9 / static_cast<double>(frames);
  state.counters["shapes"] = kCount;
}

void AnimatedFrames(benchmark::State& state, TMix Mix, TShapeKind Kind) {
  TBenchClock clock;
  TNoDrawLimit unlimited;
  Scene scene(Mix, Kind);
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
  if (gStillNs[Kind] > 0) state.counters["ratio"] = ns / gStillNs[Kind];
}

void BM_StillShapesFrame(benchmark::State& state) { StillFrames(state, kPois); }
void BM_AnimatedShapesFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Movers, kPois); }
void BM_AnimatedMixFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Kinds, kPois); }
void BM_StillMarkersFrame(benchmark::State& state) { StillFrames(state, kMarkers); }
void BM_AnimatedMarkersFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Movers, kMarkers); }
void BM_AnimatedMarkersMixFrame(benchmark::State& state) { AnimatedFrames(state, TMix::Kinds, kMarkers); }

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
BENCHMARK(BM_StillMarkersFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedMarkersFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedMarkersMixFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillShapesFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedMixFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
