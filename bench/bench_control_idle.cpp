// Idle cost of a map: a control on a headless host with its two 16 ms timers running and nothing
// to draw, on the real clock. The host's loop sleeps until the next timer is due, as an event
// loop would; the counter is the main thread's CPU time per second of wall time, in percent of
// one core (aim: under 1 %).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "control/ulwOrvaneControl.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_IdleMapMainThreadCpu(benchmark::State& state) {
  orvane::Dispatcher().reset();
  auto host = std::make_unique<orvane::ui::THeadlessHost>(800, 600);
  auto map = std::make_unique<orvane::TOrvaneControl>(host->Form());
  map->SetBounds(0, 0, 800, 600);
  // Let the map settle (its first ticks complete it).
  orvane::Dispatcher().pumpUntil([] { return false; }, 200);

  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    orvane::Dispatcher().pumpUntil([] { return false; }, 1000);
    cpu += ThreadCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  state.counters["cpu_percent_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
  map.reset();
  host.reset();
  orvane::Dispatcher().reset();
}
BENCHMARK(BM_IdleMapMainThreadCpu)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
