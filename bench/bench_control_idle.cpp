// Idle cost of a map: a control on a headless host, its screen complete from in-process tiles, then
// ten seconds with no input, no animation and no tile arriving, on the real clock.
//
// The host's loop is an event loop's: it sleeps until the dispatcher wakes it (work queued, a
// timer added or resumed) or its next timer is due, then pumps. What is measured is the whole
// process over the ten seconds:
//   cpu_percent_of_one_core  CPU time of every thread (getrusage RUSAGE_SELF) per wall second
//   wakeups_per_s            voluntary context switches of every thread (/proc/self/task/*/status)
//                            per wall second: each is a thread going to sleep, so one per wake-up
//   calls_and_timers_per_s   queued calls and timer handlers the loop ran (the dispatcher's count)
//   repaints                 paints of the host in the ten seconds
// Aim: under 0.2 % of a core, at most 10 wake-ups a second, no repaint.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 800, kH = 600;
constexpr int kIdleSeconds = 10;

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Voluntary context switches of every live thread of the process.
uint64_t ProcessVoluntarySwitches() {
  uint64_t total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) continue;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long n = 0;
      if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) {
        total += n;
        break;
      }
    }
    std::fclose(f);
  }
  closedir(dir);
  return total;
}

// The host's event loop: sleeps until woken or until the next timer is due, then pumps.
class EventLoop {
public:
  EventLoop() {
    Dispatcher().setWakeUp([this] {
      std::lock_guard<std::mutex> lock(m_);
      woken_ = true;
      cv_.notify_one();
    });
  }
  ~EventLoop() { Dispatcher().setWakeUp(nullptr); }

  // Runs the loop for the given wall time; answers how many timer handlers and calls ran.
  uint64_t RunFor(std::chrono::milliseconds span) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + span;
    uint64_t ran = 0;
    for (;;) {
      ran += Dispatcher().pump();
      const auto now = clock::now();
      if (now >= end) return ran;
      auto until = end;
      const int64_t due = Dispatcher().msUntilNextTimer();
      if (due >= 0) until = std::min(until, now + std::chrono::milliseconds(due));
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait_until(lock, until, [this] { return woken_ || Dispatcher().pendingCalls() > 0; });
      woken_ = false;
    }
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

void BM_IdleMapWholeProcess(benchmark::State& state) {
  Dispatcher().reset();
  auto host = std::make_unique<ui::THeadlessHost>(kW, kH);
  auto* map = new TOrvaneControl(host->Form());
  map->SetBounds(0, 0, kW, kH);
  map->Loaded();
  map->setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setStreamType(stPng);
  // Every tile is the same picture, made once.
  auto png = std::make_shared<std::vector<uint8_t>>();
  TBitmap tile(256, 256);
  tile.Clear(0xFF6688AAu);
  tile.SaveToBytes(*png);
  info.setGetTileStream([png](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
    s.WriteBuffer(png->data(), static_cast<int64_t>(png->size()));
  });
  map->setCenter(45.0, 5.0);
  map->SetZoom(6);
  bool complete = false;
  map->OnCompleteTiles = [&](TObject*) { complete = true; };
  EventLoop loop;
  // Settle: the screen completes, then its delayed work (labels, preloads, the first
  // repaints) runs out. A map with nothing left to do has no active timer.
  {
    const auto start = std::chrono::steady_clock::now();
    while (!complete && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      loop.RunFor(std::chrono::milliseconds(50));
    if (!complete) state.SkipWithError("the screen never completed");
    loop.RunFor(std::chrono::milliseconds(1500));
  }

  double cpu = 0, wall = 0;
  uint64_t switches = 0, ran = 0, repaints = 0;
  for (auto _ : state) {
    const uint64_t paints0 = host->PaintCount();
    const uint64_t sw0 = ProcessVoluntarySwitches();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    ran += loop.RunFor(std::chrono::seconds(kIdleSeconds));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu += ProcessCpuSeconds() - cpu0;
    switches += ProcessVoluntarySwitches() - sw0;
    repaints += host->PaintCount() - paints0;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["cpu_percent_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["wakeups_per_s"] = wall > 0 ? static_cast<double>(switches) / wall : 0;
  state.counters["calls_and_timers_per_s"] = wall > 0 ? static_cast<double>(ran) / wall : 0;
  state.counters["repaints"] = iterations > 0 ? static_cast<double>(repaints) / iterations : 0;
  delete map;
  host.reset();
  Dispatcher().reset();
}
BENCHMARK(BM_IdleMapWholeProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
