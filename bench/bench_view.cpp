// Panning a full-HD map with 10,000 shapes through the headless host.
//  - BM_PanFrames: a continuous drag, one pointer step per frame, each frame rendered by the
//    control's repaint tick; the rate counter is frames per second (goal: 60 with room to spare).
//  - BM_DragStepLatency: from the injected pointer step to the end of the frame that shows it.
// The clock is driven by hand (one 17 ms frame per step), so the figures are the work alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_lists.h"

namespace {

using namespace orvane;

struct PanScene {
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  float x = 1500;
  int direction = -1;

  PanScene() {
    Dispatcher().reset();
    SetClock(clock);
    host = std::make_unique<ui::THeadlessHost>(1920, 1080);
    map = new TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 1920, 1080);
    map->setTileServer(tsNone);
    map->setIdle(true);
    map->Loaded();
    map->SetZoom(12);
    map->setCenter(45, 5);
    map->setInertiaScroll(false);
    map->ShapesGroup()->ShapesReady = true;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lat(44.8, 45.2), lng(4.6, 5.4);
    TLWShapes* group = map->ShapesGroup()->getShapes("");
    for (int i = 0; i < 10000; ++i) group->Pois()->AddPoi(lat(rng), lng(rng));
    frame();
    host->InjectMouseDown(ui::mbLeft, x, 540);
  }
  ~PanScene() {
    host->InjectMouseUp(ui::mbLeft, x, 540);
    delete map;
    host.reset();
    Dispatcher().reset();
    ResetClock();
  }
  // One pointer step of the drag, back and forth over the screen.
  void step() {
    x += static_cast<float>(direction * 4);
    if (x < 400 || x > 1500) direction = -direction;
    host->InjectMouseMove(x, 540);
  }
  // One frame of the loop: time moves on, both ticks run (the repaint renders).
  void frame() {
    clock->AdvanceMs(17);
    map->ProcessMessages();
    host->Pump();
  }
};

void BM_PanFrames(benchmark::State& state) {
  PanScene scene;
  const uint64_t before = scene.host->PaintCount();
  for (auto _ : state) {
    scene.step();
    scene.frame();
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  state.counters["rendered_frames"] = static_cast<double>(scene.host->PaintCount() - before);
}
BENCHMARK(BM_PanFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DragStepLatency(benchmark::State& state) {
  PanScene scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.clock->AdvanceMs(17);
    state.ResumeTiming();
    scene.step();
    scene.map->ProcessMessages();
    scene.host->Pump();
  }
}
BENCHMARK(BM_DragStepLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
