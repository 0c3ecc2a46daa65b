// The blocks shapes live in (see ulwNativeShape_slab.h).
#include "shapes/ulwNativeShape_slab.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace orvane {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kBlockSize = TLWShapeSlab::kBlockSize;
// Slots are rounded to 8 bytes, not 16: a shape of 8 bytes more than a multiple of 16 then takes
// no 8 bytes of padding, and an object whose alignment is 16 has a size that is a multiple of 16,
// so its slots (at multiples of its size from the block's aligned start) are aligned to 16.
constexpr size_t kGranule = 8;
constexpr size_t kSizes = 32;
// Empty blocks of one size kept mapped for the next shapes of that size.
std::atomic<size_t> gSpareBlocks{TLWShapeSlab::kDefaultSpareBlocks};
// Holds (TLWShapeSlab::THold) in force: every empty block is kept meanwhile.
std::atomic<int> gHolds{0};

struct TSizeClass;

// The head of a block; its slots follow, from kHeader to the end of the block.
struct TBlock {
  TSizeClass* Class = nullptr;
  TBlock* Prev = nullptr;  // in the list of blocks with a free slot (or, for a spare, the next spare)
  TBlock* Next = nullptr;
  void* FreeSlots = nullptr;  // slots given back, each holding the address of the next
  char* Fresh = nullptr;      // the first slot never handed out
  char* End = nullptr;
  size_t Live = 0;
  bool Listed = false;  // in the list of blocks with a free slot
};
constexpr size_t kHeader = (sizeof(TBlock) + 63) & ~size_t{63};

// Each size on cache lines of its own, its size (read at every call) apart from its lock.
struct alignas(64) TSizeClass {
  std::atomic<size_t> Size{0};  // 0: not taken yet
  alignas(64) std::mutex Lock;
  TBlock* Open = nullptr;   // blocks with a free slot; the first one serves
  TBlock* Spare = nullptr;  // empty blocks kept, linked by Next
  size_t Spares = 0;
  size_t Blocks = 0;  // mapped, the spares included
  size_t Live = 0;
  size_t Cached = 0;  // of Live, taken ahead by threads (TThreadCache) as far as they told
};

struct TSlabs {
  TSizeClass Sizes[kSizes];
  std::mutex Register;
};

// Never destroyed: a shape freed while the program ends still finds its block.
TSlabs& slabs() {
  static TSlabs* const all = new TSlabs;
  return *all;
}

size_t roundedSize(size_t Size) noexcept { return ((Size == 0 ? 1 : Size) + kGranule - 1) & ~(kGranule - 1); }

// The class of each rounded size found, by the size: 1 + its index, 0 while not found (a class
// keeps its size once taken). Spares the walk over the classes at each call.
std::atomic<uint8_t> gClassOfSize[TLWShapeSlab::kLargestSlot / kGranule + 1];

// The class of the rounded size, taken for it when Take is set and a class is free; nullptr when
// the size has none.
TSizeClass* sizeClass(size_t Rounded, bool Take) noexcept {
  TSlabs& s = slabs();
  std::atomic<uint8_t>* const known = Rounded <= TLWShapeSlab::kLargestSlot ? &gClassOfSize[Rounded / kGranule] : nullptr;
  if (known != nullptr)
    if (const uint8_t k = known->load(std::memory_order_acquire); k != 0) return &s.Sizes[k - 1];
  for (TSizeClass& c : s.Sizes) {
    const size_t size = c.Size.load(std::memory_order_acquire);
    if (size == Rounded) {
      if (known != nullptr) known->store(static_cast<uint8_t>(&c - s.Sizes + 1), std::memory_order_release);
      return &c;
    }
    if (size != 0) continue;
    if (!Take) return nullptr;  // classes are taken in order: the size has none
    std::lock_guard<std::mutex> guard(s.Register);
    const size_t now = c.Size.load(std::memory_order_acquire);
    if (now == 0) {
      c.Size.store(Rounded, std::memory_order_release);
    } else if (now != Rounded) {
      continue;
    }
    if (known != nullptr) known->store(static_cast<uint8_t>(&c - s.Sizes + 1), std::memory_order_release);
    return &c;
  }
  return nullptr;
}

// A range of Size bytes (a multiple of kBlockSize) aligned to kBlockSize, new from the system;
// Flags are added to the mapping's.
char* mapAligned(size_t Size, int Flags) {
  const size_t span = Size + kBlockSize;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | Flags, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t from = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (from + kBlockSize - 1) & ~(kBlockSize - 1);
  if (start > from) munmap(raw, start - from);
  const uintptr_t end = start + Size;
  if (from + span > end) munmap(reinterpret_cast<void*>(end), from + span - end);
  return reinterpret_cast<char*>(start);
}

// The address space of the blocks backed by large pages: reserved in regions advised once as a
// whole (16 MiB first, each next one twice the last, at most 1 GiB), from which blocks are handed
// out without a call to the system. A block given back returns its pages to the system and keeps
// its addresses for the next block. Mapping, trimming and advising each block (three calls that
// change the process's mappings, under the lock the system takes for them, which the page faults
// of every other thread wait for) made threads filling blocks side by side wait for each other:
// a million CSV records read on five threads spent more time in those calls than in reading.
struct TLargeSpace {
  static constexpr size_t kFirstRegion = size_t{16} << 20;
  static constexpr size_t kLargestRegion = size_t{1} << 30;
  std::mutex Lock;
  char* Next = nullptr;  // the first block of the last region never handed out
  char* End = nullptr;
  size_t NextRegion = kFirstRegion;
  size_t Blocks = 0;  // in all regions
  std::vector<char*> Returned;                    // blocks given back, handed out first
  std::vector<std::pair<char*, char*>> Regions;  // every region, to know a block's origin
  std::vector<char*> Ready;  // blocks touched ahead (PrepareBlock), handed out before any other
  size_t Preparing = 0;      // blocks being touched ahead

  char* take() {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Ready.empty()) {
      char* b = Ready.back();
      Ready.pop_back();
      return b;
    }
    return takeLocked();
  }

  // A block given back or new, Lock held.
  char* takeLocked() {
    if (!Returned.empty()) {
      char* b = Returned.back();
      Returned.pop_back();
      return b;
    }
    if (Next == End) {
      // The lists grow first (a failure then leaves nothing unrecorded), the list of blocks given
      // back to room for every block, so that giving one back never allocates.
      Regions.reserve(Regions.size() + 1);
      Returned.reserve(Blocks + NextRegion / kBlockSize);
      // Only the pages touched are taken from the system: the rest of the region is address
      // space. Where the process may not have that much (a limit on its address space), a
      // smaller region, down to one block.
      size_t size = NextRegion;
      char* region = nullptr;
      for (;;) {
        try {
          region = mapAligned(size, MAP_NORESERVE);
          break;
        } catch (const std::bad_alloc&) {
          if (size == kBlockSize) throw;
          size /= 2;
        }
      }
      madvise(region, size, MADV_HUGEPAGE);
      Regions.emplace_back(region, region + size);
      Blocks += size / kBlockSize;
      Next = region;
      End = region + size;
      NextRegion = std::min(size * 2, kLargestRegion);
    }
    char* b = Next;
    Next += kBlockSize;
    return b;
  }

  // One more block touched ahead while fewer than Count are ready or being touched.
  bool prepare(size_t Count) noexcept {
    char* b = nullptr;
    try {
      std::lock_guard<std::mutex> guard(Lock);
      if (Ready.size() + Preparing >= Count) return false;
      Ready.reserve(Count);
      b = takeLocked();
      ++Preparing;
    } catch (...) {
      return false;  // no memory or address space: the blocks are made when asked for, as before
    }
    // The block's pages are taken and cleared now, on this thread; where the system cannot do
    // that at once, a write to each page of 4 KiB does (the block is new, or was given back:
    // zeros either way).
#if defined(MADV_POPULATE_WRITE)
    if (madvise(b, kBlockSize, MADV_POPULATE_WRITE) != 0)
#endif
      for (size_t at = 0; at < kBlockSize; at += 4096) static_cast<volatile char*>(b)[at] = 0;
    std::lock_guard<std::mutex> guard(Lock);
    --Preparing;
    // Room was reserved above, unless ReleasePrepared (another run's end) took the list
    // meanwhile: the block then goes with the blocks given back, whose list has room for every
    // block.
    try {
      Ready.push_back(b);
    } catch (...) {
      Returned.push_back(b);
      return false;
    }
    return true;
  }

  void releaseReady() noexcept {
    std::vector<char*> ready;
    {
      std::lock_guard<std::mutex> guard(Lock);
      ready.swap(Ready);
    }
    for (char* b : ready) give(b);
  }

  size_t ready() noexcept {
    std::lock_guard<std::mutex> guard(Lock);
    return Ready.size();
  }

  // Whether Block lies in a region (else it was mapped on its own).
  bool holds(const void* Block) {
    std::lock_guard<std::mutex> guard(Lock);
    const char* p = static_cast<const char*>(Block);
    return std::any_of(Regions.begin(), Regions.end(), [p](const auto& r) { return p >= r.first && p < r.second; });
  }

  void give(void* Block) noexcept {
    // Its pages go back to the system; its addresses stay for the next block (the room to list
    // them was reserved with the region).
    madvise(Block, kBlockSize, MADV_DONTNEED);
    std::lock_guard<std::mutex> guard(Lock);
    Returned.push_back(static_cast<char*>(Block));
  }
};

// Never destroyed: a block given back while the program ends still finds its region.
TLargeSpace& largeSpace() {
  static TLargeSpace* const space = new TLargeSpace;
  return *space;
}

// A block of kBlockSize bytes aligned to its size; Large: backed by large pages where the system
// has them.
void* mapBlock(bool Large) {
  if (Large) return largeSpace().take();
  return mapAligned(kBlockSize, 0);
}

// Gives a block of mapBlock back to the system.
void unmapBlock(void* Block) noexcept {
  TLargeSpace& space = largeSpace();
  if (space.holds(Block))
    space.give(Block);
  else
    munmap(Block, kBlockSize);
}

void listBlock(TSizeClass& c, TBlock& b) noexcept {
  b.Prev = nullptr;
  b.Next = c.Open;
  if (c.Open != nullptr) c.Open->Prev = &b;
  c.Open = &b;
  b.Listed = true;
}

void unlistBlock(TSizeClass& c, TBlock& b) noexcept {
  if (b.Prev != nullptr)
    b.Prev->Next = b.Next;
  else
    c.Open = b.Next;
  if (b.Next != nullptr) b.Next->Prev = b.Prev;
  b.Prev = b.Next = nullptr;
  b.Listed = false;
}

// Makes Block (mapped, its first bytes not yet touched) one of the class's blocks to serve from.
void startBlock(TSizeClass& c, TBlock& b) noexcept {
  char* base = reinterpret_cast<char*>(&b);
  b.Class = &c;
  b.FreeSlots = nullptr;
  b.Fresh = base + kHeader;
  b.End = base + kBlockSize;
  b.Live = 0;
  listBlock(c, b);
}

// Sees that the class has a block to serve from, its lock held by Lock: a spare, else a new
// block. A new block is mapped, and its head written, with the lock let go: the head's write is
// the first touch of the block, which has the system clear its 2 MiB page, and threads making
// shapes side by side would otherwise wait in turn for each other's clearing. Several threads may
// so add a block at once; each serves.
void openBlock(TSizeClass& c, std::unique_lock<std::mutex>& Lock) {
  while (c.Open == nullptr) {
    if (TBlock* b = c.Spare) {
      c.Spare = b->Next;
      --c.Spares;
      startBlock(c, *b);
      return;
    }
    // The first block of a size on ordinary pages; counted before the lock is let go.
    const bool large = c.Blocks > 0;
    ++c.Blocks;
    Lock.unlock();
    TBlock* b = nullptr;
    try {
      b = new (mapBlock(large)) TBlock;
    } catch (...) {
      Lock.lock();
      --c.Blocks;
      throw;
    }
    Lock.lock();
    startBlock(c, *b);
  }
}

// An empty block: kept as a spare, or given back to the system.
void retireBlock(TSizeClass& c, TBlock& b) noexcept {
  if (b.Listed) unlistBlock(c, b);
  if (c.Spares < gSpareBlocks.load(std::memory_order_relaxed) || gHolds.load(std::memory_order_relaxed) > 0) {
    b.Next = c.Spare;
    c.Spare = &b;
    ++c.Spares;
    return;
  }
  --c.Blocks;
  unmapBlock(&b);
}

// A slot of the class, taken under its lock (held by Lock, let go meanwhile to open a block).
void* takeSlot(TSizeClass& c, size_t Rounded, std::unique_lock<std::mutex>& Lock) {
  openBlock(c, Lock);
  TBlock& b = *c.Open;
  void* slot;
  if (b.FreeSlots != nullptr) {
    slot = b.FreeSlots;
    b.FreeSlots = *static_cast<void**>(slot);
  } else {
    slot = b.Fresh;
    b.Fresh += Rounded;
  }
  ++b.Live;
  ++c.Live;
  if (b.FreeSlots == nullptr && static_cast<size_t>(b.End - b.Fresh) < Rounded) unlistBlock(c, b);
  return slot;
}

// The slots a thread holding a TLWShapeSlab::TThreadCache took ahead, per class.
constexpr size_t kCached = 128;
struct TCache {
  void* Slots[kSizes][kCached];
  size_t Count[kSizes] = {};
  size_t Handed[kSizes] = {};  // handed out since the class's Cached was last told
};
// Initial-exec TLS (as the projection's memo): a plain segment-relative access instead of a call
// at every allocation; the slabs' three thread-locals (40 bytes) are small enough for the static
// TLS reserve even when the library is loaded late.
[[gnu::tls_model("initial-exec")]] thread_local TCache* tCache = nullptr;

size_t classIndex(const TSizeClass& c) noexcept { return static_cast<size_t>(&c - slabs().Sizes); }

}  // namespace

void* TLWShapeSlab::Allocate(size_t Size) {
  const size_t rounded = roundedSize(Size);
  // A slot the thread took ahead for a size whose class is known: no look at the classes.
  if (TCache* cache = tCache; cache != nullptr && rounded <= kLargestSlot)
    if (const uint8_t known = gClassOfSize[rounded / kGranule].load(std::memory_order_acquire); known != 0)
      if (const size_t k = known - size_t{1}; cache->Count[k] != 0) {
        ++cache->Handed[k];
        return cache->Slots[k][--cache->Count[k]];
      }
  TSizeClass* c = kPooled && rounded <= kLargestSlot ? sizeClass(rounded, true) : nullptr;
  if (c == nullptr) return ::operator new(Size);
  if (TCache* cache = tCache) {
    const size_t k = classIndex(*c);
    if (cache->Count[k] == 0) {
      std::unique_lock<std::mutex> lock(c->Lock);
      while (cache->Count[k] < kCached) cache->Slots[k][cache->Count[k]++] = takeSlot(*c, rounded, lock);
      c->Cached += kCached - cache->Handed[k];
      cache->Handed[k] = 0;
    }
    ++cache->Handed[k];
    return cache->Slots[k][--cache->Count[k]];
  }
  std::unique_lock<std::mutex> lock(c->Lock);
  return takeSlot(*c, rounded, lock);
}

TLWShapeSlab::TThreadCache::TThreadCache() {
  if (!kPooled || tCache != nullptr) return;
  tCache = new TCache;
  FOwn = true;
}

TLWShapeSlab::TThreadCache::~TThreadCache() {
  if (!FOwn) return;
  std::unique_ptr<TCache> cache(std::exchange(tCache, nullptr));
  for (size_t k = 0; k < kSizes; ++k) {
    TSizeClass& c = slabs().Sizes[k];
    if (cache->Count[k] == 0 && cache->Handed[k] == 0) continue;
    {
      std::lock_guard<std::mutex> guard(c.Lock);
      c.Cached -= cache->Count[k] + cache->Handed[k];
    }
    const size_t size = c.Size.load(std::memory_order_acquire);
    for (; cache->Count[k] > 0; --cache->Count[k]) Free(cache->Slots[k][cache->Count[k] - 1], size);
  }
}

void TLWShapeSlab::Free(void* Slot, size_t Size) noexcept {
  if (Slot == nullptr) return;
  const size_t rounded = roundedSize(Size);
  TSizeClass* c = kPooled && rounded <= kLargestSlot ? sizeClass(rounded, false) : nullptr;
  if (c == nullptr) {
#if defined(__cpp_sized_deallocation)
    ::operator delete(Slot, Size);
#else
    ::operator delete(Slot);  // compilers without sized deallocation by default (clang)
#endif
    return;
  }
  TBlock& b = *reinterpret_cast<TBlock*>(reinterpret_cast<uintptr_t>(Slot) & ~(kBlockSize - 1));
  std::lock_guard<std::mutex> guard(c->Lock);
  *static_cast<void**>(Slot) = b.FreeSlots;
  b.FreeSlots = Slot;
  --b.Live;
  --c->Live;
  if (b.Live == 0)
    retireBlock(*c, b);
  else if (!b.Listed)
    listBlock(*c, b);
}

TLWShapeSlab::TCounts TLWShapeSlab::Counts() noexcept {
  TCounts counts;
  if (!kPooled) return counts;
  for (TSizeClass& c : slabs().Sizes) {
    if (c.Size.load(std::memory_order_acquire) == 0) break;
    std::lock_guard<std::mutex> guard(c.Lock);
    counts.Blocks += c.Blocks;
    counts.Slots += c.Live - c.Cached;
  }
  return counts;
}

bool TLWShapeSlab::Pooled() noexcept { return kPooled; }

bool TLWShapeSlab::PrepareBlock(size_t Count) noexcept { return kPooled && largeSpace().prepare(Count); }

void TLWShapeSlab::ReleasePrepared() noexcept {
  if (kPooled) largeSpace().releaseReady();
}

size_t TLWShapeSlab::Prepared() noexcept { return kPooled ? largeSpace().ready() : 0; }

TLWShapeSlab::THold::THold() noexcept { gHolds.fetch_add(1, std::memory_order_relaxed); }

// ---- Texts

namespace {

// The head of a text block; its texts follow, from kTextHeader to the end of the block.
struct TTextBlock {
  // Texts in use, and 1 more while a thread fills the block.
  std::atomic<size_t> Live{1};
  TTextBlock* Next = nullptr;  // among the spares
};
constexpr size_t kTextHeader = (sizeof(TTextBlock) + 63) & ~size_t{63};
constexpr size_t kTextGranule = 8;

// The count of texts in use, in shards of a cache line each: a thread counts its allocations and
// frees in a shard of its own (shared when threads outnumber them), so that threads filling text
// blocks side by side do not contend for one line. A shard may go below zero (texts freed by
// another thread than the one that made them); the sum is the count.
struct alignas(64) TTextCountShard {
  std::atomic<ptrdiff_t> N{0};
};
constexpr size_t kTextCountShards = 16;

struct TTextBlocks {
  std::mutex Lock;
  TTextBlock* Spare = nullptr;
  size_t Spares = 0;
  size_t Blocks = 0;  // mapped, the spares included
  TTextCountShard Texts[kTextCountShards];
  std::atomic<size_t> Threads{0};  // shards handed out, round robin

  std::atomic<ptrdiff_t>& shard() noexcept {
    // 1 + the thread's shard, 0 until it is handed one.
    [[gnu::tls_model("initial-exec")]] static thread_local size_t mine = 0;
    if (mine == 0) mine = 1 + Threads.fetch_add(1, std::memory_order_relaxed) % kTextCountShards;
    return Texts[mine - 1].N;
  }
};

TTextBlocks& textBlocks() {
  static TTextBlocks* const all = new TTextBlocks;
  return *all;
}

// An empty block that no thread fills: kept as a spare, or given back to the system.
void retireTextBlock(TTextBlock* Block) noexcept {
  TTextBlocks& t = textBlocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  if (t.Spares < gSpareBlocks.load(std::memory_order_relaxed) || gHolds.load(std::memory_order_relaxed) > 0) {
    Block->Next = t.Spare;
    t.Spare = Block;
    ++t.Spares;
    return;
  }
  --t.Blocks;
  unmapBlock(Block);
}

void releaseTextBlock(TTextBlock* Block) noexcept {
  if (Block != nullptr && Block->Live.fetch_sub(1, std::memory_order_acq_rel) == 1) retireTextBlock(Block);
}

// The block a thread fills, and the rest of its room. Trivially destroyed, so that reading it
// needs no check of its construction: the thread's end lets go of its block through
// TTextFillEnd, made with the thread's first block.
struct TTextFill {
  TTextBlock* Block = nullptr;
  char* Fresh = nullptr;
  char* End = nullptr;

  // A spare, else a new block (the first one on ordinary pages), filled by this thread from now.
  void take() {
    TTextBlocks& t = textBlocks();
    TTextBlock* b = nullptr;
    {
      std::lock_guard<std::mutex> guard(t.Lock);
      if (t.Spare != nullptr) {
        b = t.Spare;
        t.Spare = b->Next;
        --t.Spares;
      }
    }
    if (b == nullptr) {
      bool large = false;
      {
        std::lock_guard<std::mutex> guard(t.Lock);
        large = t.Blocks > 0;
        ++t.Blocks;
      }
      try {
        b = static_cast<TTextBlock*>(mapBlock(large));
      } catch (...) {
        std::lock_guard<std::mutex> guard(t.Lock);
        --t.Blocks;
        throw;
      }
    }
    new (b) TTextBlock;
    if (Block == nullptr) endWithThread();
    releaseTextBlock(std::exchange(Block, b));
    Fresh = reinterpret_cast<char*>(b) + kTextHeader;
    End = reinterpret_cast<char*>(b) + kBlockSize;
  }
  void endWithThread();
};
[[gnu::tls_model("initial-exec")]] thread_local TTextFill tTextFill;

// Lets go of the thread's block when the thread ends.
struct TTextFillEnd {
  ~TTextFillEnd() { releaseTextBlock(std::exchange(tTextFill.Block, nullptr)); }
};

void TTextFill::endWithThread() {
  thread_local TTextFillEnd end;
  (void)end;
}

}  // namespace

char* TLWTextSlab::Allocate(size_t Size) {
  const size_t rounded = ((Size == 0 ? 1 : Size) + kTextGranule - 1) & ~(kTextGranule - 1);
  if (!kPooled || rounded > kLargestText) return static_cast<char*>(::operator new(Size));
  TTextFill& fill = tTextFill;
  if (fill.Block == nullptr || static_cast<size_t>(fill.End - fill.Fresh) < rounded) fill.take();
  char* text = fill.Fresh;
  fill.Fresh += rounded;
  fill.Block->Live.fetch_add(1, std::memory_order_relaxed);
  textBlocks().shard().fetch_add(1, std::memory_order_relaxed);
  return text;
}

void TLWTextSlab::Free(char* Text, size_t Size) noexcept {
  if (Text == nullptr) return;
  const size_t rounded = ((Size == 0 ? 1 : Size) + kTextGranule - 1) & ~(kTextGranule - 1);
  if (!kPooled || rounded > kLargestText) {
#if defined(__cpp_sized_deallocation)
    ::operator delete(Text, Size);
#else
    ::operator delete(Text);
#endif
    return;
  }
  textBlocks().shard().fetch_sub(1, std::memory_order_relaxed);
  releaseTextBlock(reinterpret_cast<TTextBlock*>(reinterpret_cast<uintptr_t>(Text) & ~(kBlockSize - 1)));
}

TLWShapeSlab::TCounts TLWTextSlab::Counts() noexcept {
  TLWShapeSlab::TCounts counts;
  if (!kPooled) return counts;
  TTextBlocks& t = textBlocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  counts.Blocks = t.Blocks;
  ptrdiff_t texts = 0;
  for (const TTextCountShard& shard : t.Texts) texts += shard.N.load(std::memory_order_relaxed);
  counts.Slots = static_cast<size_t>(std::max<ptrdiff_t>(texts, 0));
  return counts;
}

TLWShapeSlab::THold::~THold() {
  if (gHolds.fetch_sub(1, std::memory_order_relaxed) != 1 || !kPooled) return;
  const size_t keep = gSpareBlocks.load(std::memory_order_relaxed);
  for (TSizeClass& c : slabs().Sizes) {
    if (c.Size.load(std::memory_order_acquire) == 0) break;
    std::lock_guard<std::mutex> guard(c.Lock);
    if (gHolds.load(std::memory_order_relaxed) > 0) return;  // a new hold keeps the rest
    while (c.Spares > keep) {
      TBlock* b = c.Spare;
      c.Spare = b->Next;
      --c.Spares;
      --c.Blocks;
      unmapBlock(b);
    }
  }
  TTextBlocks& t = textBlocks();
  std::lock_guard<std::mutex> guard(t.Lock);
  if (gHolds.load(std::memory_order_relaxed) > 0) return;
  while (t.Spares > keep) {
    TTextBlock* b = t.Spare;
    t.Spare = b->Next;
    --t.Spares;
    --t.Blocks;
    unmapBlock(b);
  }
}

void TLWShapeSlab::setSpareBlocks(size_t Blocks) noexcept { gSpareBlocks.store(Blocks, std::memory_order_relaxed); }

}  // namespace orvane
