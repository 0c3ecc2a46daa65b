/*
 * Asks the Linux kernel to populate ranges of memory for writing, either at once on the calling
 * thread or piece by piece on a helper thread that shares only a stop flag with its owner. The
 * helper uses the same routine as the direct path and gives up at the first refusal, so a failure
 * costs only the head start. On other systems the calls answer false or do nothing.
 */
#include "platform/lwThreads_pages.h"
#include "platform/lwThreads_pagesnow.h"

#include <cerrno>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/lwThreads_budget.h"

namespace orvane {

namespace {
#if defined(__linux__)
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels answer EINVAL and nothing is done
#endif
constexpr uintptr_t kStep = uintptr_t{2} << 20;
constexpr uintptr_t kPage = 4096;
#endif
}  // namespace

bool ReadyPagesHere(void* Data, size_t Bytes) noexcept {
#if defined(__linux__)
  if (Data == nullptr || Bytes == 0) return true;
  // Widens the range to whole pages, since madvise needs an aligned start: 100 bytes at 0x1FF0
  // become 0x1000 to 0x3000.
  const auto first = reinterpret_cast<uintptr_t>(Data) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes + kPage - 1) & ~(kPage - 1);
  while (madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite) != 0)
    if (errno != EINTR) return false;
  return true;
#else
  (void)Data;
  (void)Bytes;
  return false;
#endif
}

bool PagePresent(const void* Data) noexcept {
#if defined(__linux__)
  unsigned char present = 0;
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(Data) & ~(kPage - 1));
  return Data != nullptr && mincore(page, kPage, &present) == 0 && (present & 1) != 0;
#else
  (void)Data;
  return false;
#endif
}

void TPagesReadied::Start(void* Data, size_t Bytes) noexcept {
  Stop();
#if defined(__linux__)
  if (Data == nullptr || Bytes == 0 || HelperThreadBudget() <= 1) return;
  const auto first = reinterpret_cast<uintptr_t>(Data) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes + kPage - 1) & ~(kPage - 1);
  FStop.store(false, std::memory_order_relaxed);
  try {
    FThread = std::thread([this, first, end] {
      for (uintptr_t hi = end; hi > first && !FStop.load(std::memory_order_relaxed);) {
        // Taking hi - 1 makes an aligned hi still move down: from an end of 0x500000 the pieces
        // start at 0x400000, then 0x200000, and the last is clipped to first.
        uintptr_t lo = (hi - 1) & ~(kStep - 1);
        if (lo < first) lo = first;
        if (!ReadyPagesHere(reinterpret_cast<void*>(lo), hi - lo)) return;
        hi = lo;
      }
    });
  } catch (...) {
  }
#else
  (void)Data;
  (void)Bytes;
#endif
}

void TPagesReadied::Stop() noexcept {
  if (!FThread.joinable()) return;
  FStop.store(true, std::memory_order_relaxed);
  FThread.join();
}

}  // namespace orvane
