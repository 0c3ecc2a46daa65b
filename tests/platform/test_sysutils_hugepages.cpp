// Large blocks in huge pages: aligned to 2 MiB, and a freed one kept for the next that fits in it
// with its pages (what was written in it is still there), up to a bound on what is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/lwSysUtils_hugepages.h"

using namespace orvane;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

bool Aligned(const void* Block) { return reinterpret_cast<uintptr_t>(Block) % kHugePageBytes == 0; }

// A mark written at the start of a block, and whether a block starts with it.
void Mark(char* Block, uint64_t Value) { std::memcpy(Block, &Value, sizeof Value); }
bool Marked(const char* Block, uint64_t Value) {
  uint64_t v = 0;
  std::memcpy(&v, Block, sizeof v);
  return v == Value;
}

TEST(HugeBlocks, AFreedBlockServesTheNextThatFitsInItAndNoMuchSmallerOne) {
  // Sizes no other block of the process has.
  constexpr uint64_t kMark = 0x5a17c0de5a17c0deu;
  THugeBlock<char> first = NewHugeBlock<char>(14 * kMiB + 5);
  char* const at = first.get();
  ASSERT_TRUE(Aligned(at));
  Mark(at, kMark);
  first.reset();

  THugeBlock<char> fits = NewHugeBlock<char>(13 * kMiB);
  ASSERT_EQ(fits.get(), at);
  EXPECT_TRUE(Marked(fits.get(), kMark));
  fits.reset();
  // Less than half of the kept block: a block of its own.
  THugeBlock<char> small = NewHugeBlock<char>(5 * kMiB);
  EXPECT_NE(small.get(), at);
  EXPECT_TRUE(Aligned(small.get()));
  // Below one huge page: ordinary memory, whatever is kept.
  THugeBlock<double> ordinary = NewHugeBlock<double>(1000);
  EXPECT_NE(static_cast<void*>(ordinary.get()), static_cast<void*>(at));
  ordinary[999] = 1.5;
  EXPECT_EQ(ordinary[999], 1.5);
}

TEST(HugeBlocks, WhatIsKeptStaysWithinItsBound) {
  constexpr size_t kBlocks = 12, kBytes = 22 * kMiB;
  std::vector<THugeBlock<char>> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(NewHugeBlock<char>(kBytes));
    Mark(blocks.back().get(), 0xb10c0000u + i);
  }
  blocks.clear();
  // A block given back to the system comes back cleared, wherever it lies; a kept one keeps its mark.
  size_t kept = 0;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(NewHugeBlock<char>(kBytes));
    for (size_t k = 0; k < kBlocks; ++k) kept += Marked(blocks.back().get(), 0xb10c0000u + k) ? 1 : 0;
  }
  EXPECT_GE(kept, 1u);
  EXPECT_LE(kept * kBytes, kKeptHugeBytes);
}

// An array grown one item at a time keeps every item as it moves from ordinary memory into huge
// pages, and takes huge pages from its threshold on.
TEST(HugeArrays, GrownPastTheThresholdTheyKeepTheirItemsInHugePages) {
  using TArray = std::vector<uint64_t, THugeArrayAllocator<uint64_t>>;
  constexpr size_t kItems = 3 * kMiB / sizeof(uint64_t);  // through 256 KiB, 2 MiB and more
  TArray grown;
  bool wasOrdinary = false;
  for (size_t i = 0; i < kItems; ++i) {
    grown.push_back(i * 0x9e3779b97f4a7c15u);
    if (grown.capacity() * sizeof(uint64_t) < kHugeArrayBytes) wasOrdinary = wasOrdinary || !Aligned(grown.data());
    else ASSERT_TRUE(Aligned(grown.data())) << grown.capacity();
  }
  EXPECT_TRUE(wasOrdinary);
  for (size_t i = 0; i < kItems; ++i) ASSERT_EQ(grown[i], i * 0x9e3779b97f4a7c15u) << i;
  // Just above the threshold at once, and just below.
  const TArray above(kHugeArrayBytes / sizeof(uint64_t) + 1, 7);
  EXPECT_TRUE(Aligned(above.data()));
  EXPECT_EQ(above.back(), 7u);
  const TArray below(kHugeArrayBytes / sizeof(uint64_t) - 1, 9);
  EXPECT_EQ(below.back(), 9u);
}

}  // namespace
