// Off-screen screenshots (the map's screenshot pool) beside the visible map rendering the same
// views, 1024 x 768, tiles from a local source answering from memory.
//
// Two scenes, each a 1024 x 768 map on a headless host of its own:
//  - "offscreen": 100 views asked of the map's screenshot pool at once; the pool renders them one
//    after the other on its hidden map and hands each finished picture over (OnScreenShot);
//  - "visible": the map itself is moved to each of the same views in turn and renders until
//    every tile it asked for is drawn (what an application does to take the picture of a view
//    with the map it shows).
// One iteration is one pass of the 100 views through both scenes, in an order drawn at random
// (and which scene goes first drawn too). The first pass of fresh scenes, whose tiles are read
// from the source and decoded, is "first_offscreen_ms" and "first_visible_ms" (per picture);
// the passes after it take their tiles from the maps' memory caches (the views revisit the same
// few places). Counters: "offscreen_ms" and "visible_ms" (per picture, warm), "ratio"
// (offscreen over visible; goal: within 1.2), "first_ratio". The library clock is driven by hand:
// it moves on by the pool's pump interval whenever nothing is left to do at the current time, so
// that the pool's 200-ms pacing between pictures costs no real time and what is measured is the
// work of each picture.
// Run with --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_map.h"
#include "control/ulwOffScreenScreenShot.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"

using namespace orvane;

namespace {

constexpr int kW = 1024, kH = 768;
constexpr size_t kViews = 100;

std::shared_ptr<TManualClock> gClock;

// A local source is read at once: its tiles are not paced like downloads from a server.
void UnpacedTiles(TOrvaneControl& Map) {
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = Map.MapServer()->ThreadTilePool(i)) pool->setInterval(1);
}

// Tiles of a few colours with a band across, encoded once: the source answers from memory, as a
// local tile folder already read would.
void UseTiles(TOrvaneControl& Map) {
  static const std::vector<std::vector<uint8_t>> tiles = [] {
    std::vector<std::vector<uint8_t>> t;
    for (const TAlphaColor c : {0xFFAAD3DFu, 0xFFF2EFE9u, 0xFFD9E8C4u, 0xFFE8D7C4u, 0xFFC8D7E4u}) {
      TBitmap b(256, 256);
      b.Clear(c);
      for (int i = 0; i < 256; ++i)
        for (int w = 0; w < 4 && i + w < 256; ++w) b.SetPixel(i + w, i, 0xFF808080u);
      t.emplace_back();
      b.SaveToBytes(t.back());
    }
    return t;
  }();
  bench::UseEncodedTiles(Map, tiles, 3, 1);
  UnpacedTiles(Map);
}

struct TView {
  double Lat, Lng;
  int32_t Zoom;
};

// Views an application asks pictures of: a handful of places, each at a few zooms and small
// shifts (a report's pictures of its sites).
std::vector<TView> Views() {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> shift(-0.02, 0.02);
  const TView places[] = {{48.85, 2.35, 0}, {45.76, 4.84, 0}, {43.30, 5.37, 0}, {50.85, 4.35, 0}, {46.20, 6.14, 0}};
  std::vector<TView> views;
  for (size_t i = 0; i < kViews; ++i) {
    const TView& p = places[i % std::size(places)];
    views.push_back({p.Lat + shift(random), p.Lng + shift(random), 9 + static_cast<int32_t>((i / 5) % 4)});
  }
  return views;
}

// Serves the dispatcher until Done holds; when nothing is due now, the clock moves on by StepMs.
template <typename F>
void Drive(const F& Done, int64_t StepMs) {
  for (int i = 0; i < 20000 && !Done(); ++i) {
    if (Dispatcher().pump() == 0 && !Dispatcher().pumpUntil(Done, 1)) gClock->AdvanceMs(StepMs);
  }
}

class TScene {
public:
  TScene() {
    FHost = std::make_unique<ui::THeadlessHost>(kW, kH);
    FMap = new TOrvaneControl(FHost->Form());
    FMap->SetBounds(0, 0, kW, kH);
    FMap->Loaded();
    FMap->setZoomEffect(false);
    FMap->setShowCopyrightTile(false);
    FMap->SetCacheSize(2000);
    UseTiles(*FMap);
    FMap->setCenter(46, 4);
    FMap->SetZoom(6);
    FHost->PaintNow();
    TLWOffScreenScreenShot* pool = FMap->ScreenShots();
    pool->setWidth(kW);
    pool->setHeight(kH);
    pool->OnBeforeScreenShot = [](TOrvaneControl* Map) {
      // Tiles come from memory: no picture is given up for their wait.
      Map->setMaximumTilesTimeout(int64_t{1} << 40);
      Map->SetCacheSize(2000);
      UnpacedTiles(*Map);
    };
    pool->OnScreenShot = [this](const std::string&, TBitmap* Shot) {
      if (Shot != nullptr && Shot->Width() == kW) ++FPictures;
    };
  }
  ~TScene() { FHost.reset(); }

  // The pool renders every view; milliseconds per picture.
  double OffScreen(const std::vector<TView>& Views) {
    const size_t target = FPictures + Views.size();
    const auto t0 = std::chrono::steady_clock::now();
    TLWOffScreenScreenShot* pool = FMap->ScreenShots();
    for (size_t i = 0; i < Views.size(); ++i) {
      std::string name = "v";  // appended: GCC 12 misreads "v" + std::to_string(i) in Release
      name += std::to_string(i);
      pool->ScreenShot(Views[i].Lat, Views[i].Lng, Views[i].Zoom, name);
    }
    Drive([&] { return FPictures >= target && pool->Count() == 0; }, TLWOffScreenScreenShot::kPumpMs);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
           static_cast<double>(Views.size());
  }
  // The visible map renders every view until its tiles are drawn; milliseconds per picture.
  double Visible(const std::vector<TView>& Views) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const TView& v : Views) {
      bool complete = false;
      FMap->OnCompleteTiles = [&](TObject*) { complete = true; };
      if (FMap->Zoom() != v.Zoom) FMap->SetZoom(static_cast<uint8_t>(v.Zoom));
      FMap->setCenter(v.Lat, v.Lng);
      const uint64_t renders = FMap->RenderCount();
      FMap->Invalidate();
      FMap->RepaintMap(false);
      // Complete once it rendered the view and every tile it asked for is drawn.
      Drive(
          [&] {
            if (!complete && FMap->RenderCount() > renders && FMap->RequestTiles() == FMap->DrawTiles())
              complete = true;
            if (!complete) FMap->RepaintMap(false);
            return complete;
          },
          17);
      FMap->OnCompleteTiles = nullptr;
      if (complete) ++FPictures;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
           static_cast<double>(Views.size());
  }
  size_t FPictures = 0;

private:
  std::unique_ptr<ui::THeadlessHost> FHost;
  TOrvaneControl* FMap = nullptr;  // owned by the host's form
};

void BM_OffScreenScreenShots(benchmark::State& state) {
  Dispatcher().reset();
  gClock = std::make_shared<TManualClock>(1000000);
  SetClock(gClock);
  const std::vector<TView> views = Views();
  std::mt19937 random(9);
  auto offscreen = std::make_unique<TScene>();
  auto visible = std::make_unique<TScene>();
  // Fresh scenes: their first pass reads and decodes every tile.
  double firstOff = 0, firstVis = 0;
  if ((random() & 1u) != 0) {
    firstOff = offscreen->OffScreen(views);
    firstVis = visible->Visible(views);
  } else {
    firstVis = visible->Visible(views);
    firstOff = offscreen->OffScreen(views);
  }
  double offMs = 0, visMs = 0;
  for (auto _ : state) {
    std::vector<TView> order = views;
    std::shuffle(order.begin(), order.end(), random);
    if ((random() & 1u) != 0) {
      offMs += offscreen->OffScreen(order);
      visMs += visible->Visible(order);
    } else {
      visMs += visible->Visible(order);
      offMs += offscreen->OffScreen(order);
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_offscreen_ms"] = firstOff;
  state.counters["first_visible_ms"] = firstVis;
  state.counters["first_ratio"] = firstVis > 0 ? firstOff / firstVis : 0;
  state.counters["offscreen_ms"] = offMs / n;
  state.counters["visible_ms"] = visMs / n;
  state.counters["ratio"] = visMs > 0 ? offMs / visMs : 0;
  state.counters["pictures"] = static_cast<double>(offscreen->FPictures + visible->FPictures);
  offscreen.reset();
  visible.reset();
  Dispatcher().reset();
  ResetClock();
}

}  // namespace

BENCHMARK(BM_OffScreenScreenShots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
