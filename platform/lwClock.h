// The library's one monotonic clock. Everything that measures time (time-boxed passes, cache
// ages, the dispatcher's timers, the 32-bit tick count) reads it, so a test can install a
// TManualClock and drive time by hand. Waits that block a thread (TEvent, pumpUntil time-outs)
// use real time and do not read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A time-out without a limit, for every wait that takes milliseconds.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// A source of monotonic time in microseconds from an arbitrary origin.
class TClock {
public:
  virtual ~TClock() = default;
  virtual int64_t NowUs() const = 0;
};

// The default clock: std::chrono::steady_clock.
class TSteadyClock : public TClock {
public:
  int64_t NowUs() const override;
};

// A clock that only moves when told to. Safe to read and move from any thread.
class TManualClock : public TClock {
public:
  explicit TManualClock(int64_t startMs = 0) : us_(startMs * 1000) {}
  int64_t NowUs() const override { return us_.load(std::memory_order_acquire); }
  int64_t NowMs() const { return NowUs() / 1000; }
  void SetMs(int64_t ms) { us_.store(ms * 1000, std::memory_order_release); }
  void SetUs(int64_t us) { us_.store(us, std::memory_order_release); }
  void AdvanceMs(int64_t ms) { us_.fetch_add(ms * 1000, std::memory_order_acq_rel); }
  void AdvanceUs(int64_t us) { us_.fetch_add(us, std::memory_order_acq_rel); }

private:
  std::atomic<int64_t> us_;
};

// Installs the clock every reader uses from now on (nullptr restores the default). Due times
// already computed from the previous clock are not converted: install a clock before starting
// timers that should follow it.
void SetClock(std::shared_ptr<TClock> clock);
// Restores the default steady clock.
void ResetClock();
// The clock in use.
std::shared_ptr<TClock> CurrentClock();

// Current time of the installed clock.
int64_t NowUs();
int64_t NowMs();

// The 32-bit millisecond tick: the low 32 bits of NowMs(). It wraps about every 49.7 days;
// compute elapsed ticks as an unsigned difference (now - start), which survives the wrap.
uint32_t GetTickCount();

// Measures elapsed time on the installed clock.
class TStopwatch {
public:
  TStopwatch() = default;
  static TStopwatch StartNew();
  void Start();    // starts or continues measuring
  void Stop();     // stops, keeping the time measured so far
  void Reset();    // stops and clears
  void Restart();  // clears and starts
  bool IsRunning() const { return running_; }
  int64_t ElapsedMicroseconds() const;
  int64_t ElapsedMilliseconds() const { return ElapsedMicroseconds() / 1000; }

private:
  int64_t accumulatedUs_ = 0;
  int64_t startUs_ = 0;
  bool running_ = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
