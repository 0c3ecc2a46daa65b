// A view change of a map with layers attached: the map is panned, then the calls queued to the
// main thread's next turn run (the change of bounds, zoom and end-of-move messages reach the
// layers there), as before the next frame is drawn.
//
//   BM_ViewChange/0    no layer: the map's own cost of a pan and its messages
//   BM_ViewChange/10   ten visible layers of 200 shapes each, every pan outside their throttle's
//                      window, so each layer runs its handlers on every pan
// Counters: handlers_us, the time spent inside the layers' handlers per view change (goal: under
// 1 ms); the base handlers start no request, so nothing goes to the network on the main thread.
// The library clock is a manual one moved 200 ms per pan, so that the throttle never holds a run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

// A layer that adds the time its handlers take to a shared total.
class TimedLayer : public TLWNativeLayer {
public:
  TimedLayer(TOrvaneControl* Map, const std::string& Name, std::chrono::nanoseconds* Total)
      : TLWNativeLayer(Map, Name), total_(Total) {}
  void doOnMapEndMove(TObject* s) override { timed([&] { TLWNativeLayer::doOnMapEndMove(s); }); }
  void doOnMapChangeBounds(TObject* s) override { timed([&] { TLWNativeLayer::doOnMapChangeBounds(s); }); }
  void doOnMapChangeZoom(TObject* s) override { timed([&] { TLWNativeLayer::doOnMapChangeZoom(s); }); }

private:
  template <class F>
  void timed(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    *total_ += std::chrono::steady_clock::now() - start;
  }
  std::chrono::nanoseconds* total_;
};

void BM_ViewChange(benchmark::State& state) {
  const int layerCount = static_cast<int>(state.range(0));
  auto clock = std::make_shared<TManualClock>(1000000);
  Dispatcher().reset();
  SetClock(clock);
  {
    ui::THeadlessHost host(800, 600);
    auto* map = new TOrvaneControl(host.Form());
    map->SetBounds(0, 0, 800, 600);
    map->setIdle(true);
    map->Loaded();
    map->setCenter(45, 5);
    map->SetZoom(12);
    host.Pump();
    std::chrono::nanoseconds inHandlers{0};
    std::vector<std::unique_ptr<TimedLayer>> layers;
    for (int i = 0; i < layerCount; ++i) {
      auto layer = std::make_unique<TimedLayer>(map, "layer" + std::to_string(i), &inHandlers);
      for (int k = 0; k < 200; ++k) layer->Shapes()->Markers()->AddMarker(45 + (k % 20) * 0.001, 5 + (k / 20) * 0.001);
      layer->setVisible(true);
      layers.push_back(std::move(layer));
    }
    host.Pump();
    inHandlers = {};
    double lng = 5;
    int64_t changes = 0;
    for (auto _ : state) {
      clock->AdvanceMs(200);
      lng = lng > 5.5 ? 5 : lng + 0.001;
      map->setCenter(45, lng);
      host.Pump();
      ++changes;
    }
    state.counters["handlers_us"] =
        benchmark::Counter(static_cast<double>(inHandlers.count()) / 1000.0 / static_cast<double>(changes));
    layers.clear();
    delete map;
  }
  Dispatcher().reset();
  ResetClock();
}
BENCHMARK(BM_ViewChange)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
