// The mini map's repaint after a move of the main map, beside a map of the mini map's size that
// repaints after the same move.
//
// Two scenes, each an 800 x 600 main map on a headless host of its own, with tiles from the
// memory cache:
//  - "mini": the main map with its mini map (185 x 185, so a 177 x 177 map inside the frame,
//    DeltaZoom 5, the view polygon shown); a move of the main map reaches the mini map through
//    its observer, and the mini map renders;
//  - "plain": the main map with, beside it, a plain map of the mini map's inner size that the
//    application moves by hand to the main map's centre at the main zoom minus 5, and renders.
// Each iteration applies one step of a fixed walk to both main maps, in an order drawn at random,
// and times in each scene the main map's move, what follows it and the render of the small map.
// The walk is what a user does to a main map: mostly drag steps of a few pixels, some jumps (a
// click on the mini map, a search result) and some zoom changes between 8 and 9. The first step
// of each scene, in a fresh scene whose tiles are not cached yet, is "first_*_ms"; the walk then
// runs twice untimed so that every tile it needs is in the memory cache. Counters: "mini_ms",
// "plain_ms" (means), "ratio" (mini over plain; goal: within 1.2) and the renders of each small
// map per step (1 each: the step really renders). The library clock is driven by hand and stands
// still while a step is timed, so that no timer of the main maps (their repaints) runs inside it;
// between untimed steps it moves on for the tiles to arrive.
// Run with --benchmark_repetitions=9 and read the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_map.h"
#include "companions/ulwNativeMiniMap.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 800, kH = 600;
constexpr uint8_t kDelta = 5;

std::shared_ptr<TManualClock> gClock;

// Plain tiles in a few colours, encoded once: the tile source answers from memory.
void UseTiles(TOrvaneControl& Map) {
  static const std::vector<std::vector<uint8_t>> tiles = [] {
    std::vector<std::vector<uint8_t>> t;
    for (const TAlphaColor c : {0xFFAAD3DFu, 0xFFF2EFE9u, 0xFFD9E8C4u, 0xFFE8D7C4u}) {
      TBitmap b(256, 256);
      b.Clear(c);
      t.emplace_back();
      b.SaveToBytes(t.back());
    }
    return t;
  }();
  bench::UseEncodedTiles(Map, tiles, 2, 1);
}

struct TStep {
  double Lat, Lng;
  uint8_t Zoom;
};

// A walk of the main map's view: drag steps (up to 12 pixels), jumps (up to 300 pixels) and
// zoom changes, kept inside a box around 45.5, 5.5.
std::vector<TStep> Walk(size_t Count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-1, 1), pick(0, 1);
  std::vector<TStep> steps;
  TStep at{45.5, 5.5, 8};
  for (size_t i = 0; i < Count; ++i) {
    const double degreesPerPixel = 360.0 / (256.0 * (1 << at.Zoom));
    const double p = pick(random);
    if (p < 0.1) {
      at.Zoom = at.Zoom == 8 ? 9 : 8;
    } else {
      const double pixels = p < 0.3 ? 300 : 12;
      at.Lat += unit(random) * pixels * degreesPerPixel * 0.7;
      at.Lng += unit(random) * pixels * degreesPerPixel;
    }
    at.Lat = std::min(47.0, std::max(44.0, at.Lat));
    at.Lng = std::min(8.0, std::max(3.0, at.Lng));
    steps.push_back(at);
  }
  return steps;
}

class TScene {
public:
  explicit TScene(bool WithMiniMap) {
    FHost = std::make_unique<ui::THeadlessHost>(kW, kH);
    FMain = new TOrvaneControl(FHost->Form());
    FMain->SetBounds(0, 0, kW, kH);
    FMain->Loaded();
    FMain->setZoomEffect(false);
    UseTiles(*FMain);
    FMain->setCenter(45.5, 5.5);
    FMain->SetZoom(8);
    if (WithMiniMap) {
      FMini = std::make_unique<TLWNativeMiniMap>(FMain);
      FSmall = FMini->MiniMap();
    } else {
      // Where a mini map's own map would be: bottom right, inside a 4-pixel frame.
      FSmall = new TOrvaneControl(FHost->Form());
      FSmall->SetBounds(kW - 185 - 3 + 4, kH - 185 - 20 + 4, 177, 177);
      FSmall->Loaded();
      FSmall->setZoomEffect(false);
      FSmall->setShowCopyrightTile(false);
      UseTiles(*FSmall);
    }
    FHost->PaintNow();
  }
  ~TScene() {
    FMini.reset();
    FHost.reset();
  }
  // The main map goes to Step; the small map follows and renders. Milliseconds.
  double Apply(const TStep& Step) {
    using Clock = std::chrono::steady_clock;
    const uint64_t before = FSmall->RenderCount();
    const Clock::time_point t0 = Clock::now();
    if (FMain->Zoom() != Step.Zoom) FMain->SetZoom(Step.Zoom);
    FMain->setCenter(Step.Lat, Step.Lng);
    Dispatcher().pump();
    if (!FMini) {
      const uint8_t z = static_cast<uint8_t>(FMain->Zoom() - kDelta);
      if (FSmall->Zoom() != z) FSmall->SetZoom(z);
      FSmall->setCenter(FMain->latitude(), FMain->longitude());
    }
    FSmall->RepaintMap(false);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    FRenders += FSmall->RenderCount() - before;
    return ms;
  }
  // Until every tile the small map asked for is drawn (tiles arrive through the dispatcher).
  void Settle() {
    for (int i = 0; i < 200 && FSmall->RequestTiles() != FSmall->DrawTiles(); ++i) {
      gClock->AdvanceMs(17);
      Dispatcher().pumpUntil([] { return false; }, 2);
      FSmall->Invalidate();
      FSmall->RepaintMap(false);
    }
  }
  uint64_t FRenders = 0;

private:
  std::unique_ptr<ui::THeadlessHost> FHost;
  TOrvaneControl* FMain = nullptr;  // owned by the host's form
  std::unique_ptr<TLWNativeMiniMap> FMini;
  TOrvaneControl* FSmall = nullptr;  // the mini map's own map, or the plain map (the form's)
};

void BM_MiniMapRepaintAfterMove(benchmark::State& state) {
  Dispatcher().reset();
  gClock = std::make_shared<TManualClock>(1000000);
  SetClock(gClock);
  const std::vector<TStep> walk = Walk(256);
  auto scenes = std::make_unique<std::pair<TScene, TScene>>(std::piecewise_construct, std::forward_as_tuple(true),
                                                           std::forward_as_tuple(false));
  TScene& mini = scenes->first;
  TScene& plain = scenes->second;
  // Fresh: the first step of each, before any tile of the walk is cached.
  const double firstMini = mini.Apply(walk[0]);
  const double firstPlain = plain.Apply(walk[0]);
  for (int pass = 0; pass < 2; ++pass)
    for (const TStep& s : walk) {
      mini.Apply(s);
      mini.Settle();
      plain.Apply(s);
      plain.Settle();
    }
  mini.FRenders = plain.FRenders = 0;

  std::mt19937 random(7);
  double miniMs = 0, plainMs = 0;
  size_t i = 0;
  for (auto _ : state) {
    const TStep& s = walk[i++ % walk.size()];
    if ((random() & 1u) != 0) {
      miniMs += mini.Apply(s);
      plainMs += plain.Apply(s);
    } else {
      plainMs += plain.Apply(s);
      miniMs += mini.Apply(s);
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_mini_ms"] = firstMini;
  state.counters["first_plain_ms"] = firstPlain;
  state.counters["mini_ms"] = miniMs / n;
  state.counters["plain_ms"] = plainMs / n;
  state.counters["ratio"] = plainMs > 0 ? miniMs / plainMs : 0;
  state.counters["mini_renders"] = static_cast<double>(mini.FRenders) / n;
  state.counters["plain_renders"] = static_cast<double>(plain.FRenders) / n;
  scenes.reset();
  Dispatcher().reset();
  ResetClock();
}

}  // namespace

BENCHMARK(BM_MiniMapRepaintAfterMove)->Unit(benchmark::kMillisecond)->UseRealTime();
