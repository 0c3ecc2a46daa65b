// The pages of fresh memory made present on a helper thread, ahead of the thread that will write
// them: the kernel's faults (and its clearing of the pages) are taken there, not in the writer's
// first pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// One range readied beside its owner. The contents never change: a page already present is left
// as it is, a new one is zeroed as the first write would have found it. The range must stay
// mapped until Stop (or the destructor) returns.
class TPagesReadied {
public:
  TPagesReadied() = default;
  ~TPagesReadied() { Stop(); }
  TPagesReadied(const TPagesReadied&) = delete;
  TPagesReadied& operator=(const TPagesReadied&) = delete;
  // Starts readying [Data, Data + Bytes), a huge page at a time from its end towards its start (a
  // writer going forwards meets the helper half way). Nothing with a thread budget of 1, where
  // the system cannot populate pages on request, or where no thread can be started. Any earlier
  // range is stopped first.
  void Start(void* Data, size_t Bytes) noexcept;
  // Stops the helper between two huge pages and waits for it.
  void Stop() noexcept;
  // Whether a helper was started and has not been stopped.
  bool Running() const noexcept { return FThread.joinable(); }

private:
  std::thread FThread;
  std::atomic<bool> FStop{false};
};

}  // namespace orvane
ORVANE_PUBLIC_END
