#include "platform/lwClock.h"
#include "platform/lwClock_coarse.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace orvane {

namespace {

// The installed clock. Readers of the default clock take a lock-free path; an installed clock
// is copied under the mutex so that replacing it never frees it under a reader.
std::mutex g_clockMutex;
std::shared_ptr<TClock> g_clock;  // guarded by g_clockMutex; null means the default
std::atomic<bool> g_customClock{false};

int64_t steadyNowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t TSteadyClock::NowUs() const { return steadyNowUs(); }

void SetClock(std::shared_ptr<TClock> clock) {
  std::shared_ptr<TClock> previous;
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    previous = std::move(g_clock);
    g_clock = std::move(clock);
    g_customClock.store(g_clock != nullptr, std::memory_order_release);
  }
  // `previous` is released here, outside the lock.
}

void ResetClock() { SetClock(nullptr); }

std::shared_ptr<TClock> CurrentClock() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_clock) return g_clock;
  }
  return std::make_shared<TSteadyClock>();
}

int64_t NowUs() {
  if (g_customClock.load(std::memory_order_acquire)) {
    std::shared_ptr<TClock> clock;
    {
      std::lock_guard<std::mutex> lock(g_clockMutex);
      clock = g_clock;
    }
    if (clock) return clock->NowUs();
  }
  return steadyNowUs();
}

int64_t CoarseNowUs() {
#ifdef CLOCK_MONOTONIC_COARSE
  if (!g_customClock.load(std::memory_order_acquire)) {
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) == 0) return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
  }
#endif
  return NowUs();
}

int64_t NowMs() { return NowUs() / 1000; }

uint32_t GetTickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(NowMs())); }

TStopwatch TStopwatch::StartNew() {
  TStopwatch sw;
  sw.Start();
  return sw;
}

void TStopwatch::Start() {
  if (running_) return;
  startUs_ = NowUs();
  running_ = true;
}

void TStopwatch::Stop() {
  if (!running_) return;
  accumulatedUs_ += NowUs() - startUs_;
  running_ = false;
}

void TStopwatch::Reset() {
  accumulatedUs_ = 0;
  running_ = false;
}

void TStopwatch::Restart() {
  accumulatedUs_ = 0;
  running_ = false;
  Start();
}

int64_t TStopwatch::ElapsedMicroseconds() const {
  return running_ ? accumulatedUs_ + (NowUs() - startUs_) : accumulatedUs_;
}

}  // namespace orvane
