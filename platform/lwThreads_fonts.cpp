#include "platform/lwThreads_fonts.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

// The set-up running or ended but not yet joined: the thread that started it waits for it
// before its own first use of its fonts; until then it only makes what the helper's work leaves
// alone.
struct TFontSetup {
  std::mutex Lock;
  std::thread Worker;
  std::atomic<std::thread::id> Owner;
  std::atomic<bool> Pending{false};
  std::atomic<bool> Done{false};  // the helper's work has ended
};

TFontSetup& fontSetup() {
  static TFontSetup* setup = new TFontSetup;  // never destroyed: the helper may outlive main's statics
  return *setup;
}

void joinFontSetup() {
  TFontSetup& s = fontSetup();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Worker.joinable()) s.Worker.join();
  s.Pending.store(false, std::memory_order_release);
}

// Whether the calling thread has used its fonts or started their set-up.
thread_local bool tFontsInUse = false;

}  // namespace

bool BeginFontSetup(const std::function<std::function<void()>()>& Prepare) {
  if (tFontsInUse) return false;
  TFontSetup& s = fontSetup();
  std::function<void()> work;
  bool started = false;
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    // A set-up that ended is joined here when its thread never used its fonts.
    if (s.Worker.joinable() && !s.Done.load(std::memory_order_acquire)) return false;
    if (s.Worker.joinable()) s.Worker.join();
    s.Pending.store(false, std::memory_order_release);
    tFontsInUse = true;
    work = Prepare();
    if (!work) return false;
    s.Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    try {
      s.Done.store(false, std::memory_order_relaxed);
      s.Worker = std::thread([&s, work] {
        work();
        s.Done.store(true, std::memory_order_release);
      });
      s.Pending.store(true, std::memory_order_release);
      started = true;
    } catch (const std::system_error&) {
      // No helper: the work is done here, below, outside the lock.
    }
  }
  if (!started) {
    work();
    return true;
  }
  static const bool joinAtExit = std::atexit(joinFontSetup) == 0;
  (void)joinAtExit;
  return true;
}

void AwaitFontSetup() {
  tFontsInUse = true;
  TFontSetup& s = fontSetup();
  if (s.Pending.load(std::memory_order_acquire) && std::this_thread::get_id() == s.Owner.load(std::memory_order_relaxed))
    joinFontSetup();
}

}  // namespace orvane
