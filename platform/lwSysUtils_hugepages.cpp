/*
 * Hands out 2 MiB-aligned blocks and keeps a few freed ones in a mutex-guarded table shared by all
 * threads. Allocation tries that table before asking for new memory; freeing fills an empty slot
 * or releases the block. The deleter's HugeBytes records which of the two kinds of memory it must
 * free.
 */
#include "platform/lwSysUtils_hugepages.h"

#include <algorithm>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane {

namespace {

// The freed blocks kept for the next ones.
struct TKeptBlocks {
  static constexpr size_t kSlots = 8;
  std::mutex Lock;
  void* Block[kSlots] = {};
  size_t Bytes[kSlots] = {};
  // Sum of Bytes over the occupied slots; changed only under Lock, together with Block.
  size_t Total = 0;
};

// Never destroyed: blocks may be freed by objects that outlive the statics of this file.
TKeptBlocks& Kept() {
  static TKeptBlocks* const kept = new TKeptBlocks;
  return *kept;
}

}  // namespace

void* AllocateHugeBlock(size_t& Bytes, size_t Written) {
  // Rounds up to whole huge pages: 3 MiB becomes 4 MiB, so kept blocks of 4 to 8 MiB qualify
  // below.
  Bytes = (Bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  {
    // The smallest kept block that holds Bytes without being more than twice as large.
    TKeptBlocks& kept = Kept();
    const std::lock_guard lock(kept.Lock);
    size_t best = TKeptBlocks::kSlots;
    for (size_t i = 0; i < TKeptBlocks::kSlots; ++i)
      if (kept.Block[i] != nullptr && kept.Bytes[i] >= Bytes && kept.Bytes[i] <= 2 * Bytes &&
          (best == TKeptBlocks::kSlots || kept.Bytes[i] < kept.Bytes[best]))
        best = i;
    if (best < TKeptBlocks::kSlots) {
      void* block = kept.Block[best];
      Bytes = kept.Bytes[best];
      kept.Block[best] = nullptr;
      kept.Total -= Bytes;
      return block;
    }
  }
  void* block = ::operator new(Bytes, std::align_val_t{kHugePageBytes});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Rounds down, so 5 MiB written advises 4 MiB; min caps a Written of SIZE_MAX at the block.
  const size_t whole = std::min(Written, Bytes) & ~(kHugePageBytes - 1);
  if (whole > 0) ::madvise(block, whole, MADV_HUGEPAGE);
#else
  (void)Written;
#endif
  return block;
}

void FreeHugeBlock(void* Block, size_t Bytes) noexcept {
  if (Block == nullptr) return;
  {
    TKeptBlocks& kept = Kept();
    const std::lock_guard lock(kept.Lock);
    // Over the limit, or with no empty slot, control falls through to the aligned delete, outside
    // the lock.
    if (kept.Total + Bytes <= kKeptHugeBytes)
      for (size_t i = 0; i < TKeptBlocks::kSlots; ++i)
        if (kept.Block[i] == nullptr) {
          kept.Block[i] = Block;
          kept.Bytes[i] = Bytes;
          kept.Total += Bytes;
          return;
        }
  }
  ::operator delete(Block, std::align_val_t{kHugePageBytes});
}

void TFreeHugeBlock::operator()(void* Block) const noexcept {
  if (HugeBytes > 0) FreeHugeBlock(Block, HugeBytes);
  else ::operator delete(Block);
}

void* NewHugeBlockBytes(size_t Bytes, size_t Written, TFreeHugeBlock& Free) {
  if (Bytes < kHugePageBytes) {
    Free.HugeBytes = 0;
    return ::operator new(Bytes);
  }
  void* block = AllocateHugeBlock(Bytes, Written);
  // Bytes now holds the real size, possibly larger than requested.
  Free.HugeBytes = Bytes;
  return block;
}

}  // namespace orvane
