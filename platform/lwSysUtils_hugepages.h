// Large blocks written from their start, in huge pages where the system offers them.
//
// On a virtual machine the first touch of each 4 KiB page of fresh memory costs more than what is
// written in it; a block of 2 MiB or more is therefore aligned to 2 MiB and its whole huge pages
// are advised (MADV_HUGEPAGE), so that one fault takes 2 MiB. Only the pages the block's first
// Written bytes fill whole are advised: a huge page that would be written in part stays in small
// pages. Smaller blocks are ordinary memory. The advice is only a hint: without huge pages the
// block serves all the same.
//
// A freed large block is kept for the next one that fits in it (at most kKeptHugeBytes in all,
// any thread): its pages stay in memory, so a process that reads one large answer after another
// touches new memory for the first only, as the general allocator does for smaller blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kKeptHugeBytes = size_t{64} << 20;

// A block of at least Bytes (Bytes becomes its size), aligned to 2 MiB, advised as above: a kept
// block that fits when there is one. Freed with FreeHugeBlock and that size.
void* AllocateHugeBlock(size_t& Bytes, size_t Written);
void FreeHugeBlock(void* Block, size_t Bytes) noexcept;

// Frees a block of NewHugeBlock.
struct TFreeHugeBlock {
  size_t HugeBytes = 0;  // 0: ordinary memory
  void operator()(void* Block) const noexcept;
};

template <class T>
using THugeBlock = std::unique_ptr<T[], TFreeHugeBlock>;

void* NewHugeBlockBytes(size_t Bytes, size_t Written, TFreeHugeBlock& Free);

// Room for Count objects of T, not constructed (T must be trivially destructible), aligned and
// advised as above when it takes 2 MiB or more; Written: the bytes that will be written from its
// start (at most its size; the whole block by default).
template <class T>
THugeBlock<T> NewHugeBlock(size_t Count, size_t Written = SIZE_MAX) {
  TFreeHugeBlock free;
  T* block = static_cast<T*>(NewHugeBlockBytes(Count * sizeof(T), Written, free));
  return THugeBlock<T>(block, free);
}

// An allocator for arrays that a large answer fills at once (a route line's vertex pointers):
// an array of kHugeArrayBytes or more takes whole huge pages (advised whole, though the last is
// written in part: one fault for its 2 MiB costs less than the 64 or more of its small pages),
// a smaller one ordinary memory.
inline constexpr size_t kHugeArrayBytes = size_t{256} << 10;
template <class T>
struct THugeArrayAllocator {
  using value_type = T;
  THugeArrayAllocator() noexcept = default;
  template <class U>
  THugeArrayAllocator(const THugeArrayAllocator<U>&) noexcept {}
  T* allocate(size_t Count) {
    size_t bytes = Count * sizeof(T);
    if (bytes < kHugeArrayBytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(AllocateHugeBlock(bytes, SIZE_MAX));
  }
  // A kept block given for a smaller array goes back as the size asked for.
  void deallocate(T* Block, size_t Count) noexcept {
    const size_t bytes = Count * sizeof(T);
    if (bytes < kHugeArrayBytes) ::operator delete(Block);
    else FreeHugeBlock(Block, (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
  }
  template <class U>
  bool operator==(const THugeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace orvane
ORVANE_PUBLIC_END
