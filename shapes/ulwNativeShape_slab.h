// Where shapes live in memory: TLWShapeSlab, slots of one size in blocks of 2 MiB.
//
// A map may hold a million shapes of a few kinds, each a few hundred bytes. Taken one by one from
// the general allocator, every shape pays its bookkeeping and the first touch of its pages is
// spread over the whole heap. Here the shapes of one size share blocks of 2 MiB, aligned to their
// size, that the system may back with one large page each (the first block of a size is backed
// by ordinary pages, so that a map with few shapes stays small). A block hands out its slots in
// address order, keeps the slots given back for the next shapes of its size, and is returned to
// the system once it holds no shape (a few empty blocks of each size are kept for the next
// shapes, kDefaultSpareBlocks unless setSpareBlocks says otherwise). A slot given back is found again in constant time from its address, so a shape is
// freed at the same cost whatever the number of shapes.
//
// Sizes up to kLargestSlot bytes, rounded up to 16, get their own blocks, for the first 32
// distinct sizes; others go to the general allocator. In an AddressSanitizer build every slot
// comes from the general allocator, so that the sanitizer sees each use of a freed shape.
//
// Threads: any thread may take and give back slots (loader threads make shapes while the main
// thread frees others); each size has its own lock, held for a few instructions. Threads that
// make shapes beside each other take them a few at a time (TThreadCache).
#pragma once

#include <cstddef>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapeSlab {
public:
  static constexpr size_t kBlockSize = size_t{2} << 20;
  static constexpr size_t kLargestSlot = 4096;
  static constexpr size_t kDefaultSpareBlocks = 4;

  // A slot of at least Size bytes (rounded up to 8), aligned to 16 when Size is a multiple of 16,
  // else to 8: what any object of that size needs, as an object's size is a multiple of its
  // alignment. std::bad_alloc when the system has no memory.
  static void* Allocate(size_t Size);
  // Gives back Slot, which Allocate(Size) answered with the same Size (nullptr does nothing).
  static void Free(void* Slot, size_t Size) noexcept;

  // What the slabs hold now: blocks mapped (empty ones kept included) and slots in use.
  struct TCounts {
    size_t Blocks = 0;
    size_t Slots = 0;
  };
  static TCounts Counts() noexcept;
  // Slots come from blocks (false in an AddressSanitizer build).
  static bool Pooled() noexcept;
  // How many empty blocks of each size stay mapped for the next shapes (a program that frees and
  // makes many shapes again and again may keep them all); blocks beyond it go back to the system
  // as they empty.
  static void setSpareBlocks(size_t Blocks) noexcept;

  // While one is held (by any thread), the blocks that empty are all kept mapped, so that a
  // change that frees shapes and makes as many again (a text read that replaces a map) takes
  // their pages back instead of new ones the system must clear; when the last one ends, the
  // empty blocks beyond the spares kept go back to the system.
  class THold {
  public:
    THold() noexcept;
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
  };
  // Blocks touched ahead. A thread with time to spare (a file's reader waiting for the thread
  // that makes its shapes) may take the next block backed by large pages and touch its pages, so
  // that the system clears them on that thread; the next block any size or text opens is then
  // one of those. PrepareBlock readies one more block while fewer than Count are ready (false
  // when Count are, or no block could be had); ReleasePrepared gives the ready ones back to the
  // system (their addresses kept for the next blocks).
  static bool PrepareBlock(size_t Count) noexcept;
  static void ReleasePrepared() noexcept;
  // Blocks ready now (touched ahead and not taken yet).
  static size_t Prepared() noexcept;

  // While a thread holds one, it takes the slots of its shapes a few at a time, under one lock,
  // and keeps those not used yet for its next shapes (they are not counted as slots in use); they
  // go back when it ends. For the threads that make many shapes beside each other.
  class TThreadCache {
  public:
    TThreadCache();
    ~TThreadCache();
    TThreadCache(const TThreadCache&) = delete;
    TThreadCache& operator=(const TThreadCache&) = delete;

  private:
    bool FOwn = false;
  };
};

// The texts shapes keep (their property texts): laid side by side in blocks of 2 MiB of their
// own, as the shapes' slots are (the first block on ordinary pages, the next ones advised to be
// large pages), each thread filling a block of its own so that threads reading a file beside
// each other take no lock. A block is given back (or kept as a spare) once its last text is
// freed and no thread fills it any more; the room of a text freed is not handed out again before
// then. Texts above kLargestText bytes, and every text in an AddressSanitizer build, come from
// the general allocator. Any thread may free a text.
class TLWTextSlab {
public:
  static constexpr size_t kLargestText = 16384;
  // Room for Size bytes (Size > 0), aligned to 8; std::bad_alloc when the system has no memory.
  static char* Allocate(size_t Size);
  // Gives back Text, which Allocate(Size) answered with the same Size (nullptr does nothing).
  static void Free(char* Text, size_t Size) noexcept;
  // What the text blocks hold now: blocks mapped (spares included) and texts in use.
  static TLWShapeSlab::TCounts Counts() noexcept;
};

// The base of what shapes make beside themselves (their cold blocks, property bags, saved
// looks): made in the slabs too, so that a shape made on a worker thread costs no growth of that
// thread's heap and its blocks share the large pages of the shapes.
struct TLWSlabAllocated {
  static void* operator new(size_t Size) { return TLWShapeSlab::Allocate(Size); }
  static void operator delete(void* Block, size_t Size) noexcept { TLWShapeSlab::Free(Block, Size); }
};

}  // namespace orvane
ORVANE_PUBLIC_END
