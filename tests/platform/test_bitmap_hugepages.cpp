// Large bitmaps lie in memory the kernel may back with huge pages: every byte of their pixels,
// the last rows included, must be in the advised range, or the rows past the last whole huge
// page are faulted in one small page at a time (some 475 faults for a full-HD screen). Their
// pages are made present by a helper thread as soon as they are made, which changes no pixel.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwThreads_budget.h"
#include "platform/lwThreads_pagesnow.h"

using namespace orvane;

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The "VmFlags" line of the mapping of the process that holds Address (empty when none does),
// and where that mapping ends.
std::string MappingFlags(const void* Address, uintptr_t& End) {
  const auto at = reinterpret_cast<uintptr_t>(Address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = from <= at && at < to;
      if (inside) End = to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

bool KernelHasHugePages() { return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good(); }

TEST(BitmapHugePages, EveryRowOfALargeBitmapIsAdvised) {
  if (!KernelHasHugePages()) GTEST_SKIP() << "the kernel has no transparent huge pages";
  // Sizes whose pixels end inside a huge page (full HD: 3.95 huge pages) and on a boundary. A
  // huge page is used only where the whole of it lies in the advised range.
  const struct {
    int32_t Width, Height;
  } cases[] = {{1920, 1080}, {1024, 1024}, {2560, 1440}, {4096, 2048}, {1500, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    TBitmap bitmap(c.Width, c.Height);
    TBitmapData data;
    ASSERT_TRUE(bitmap.Map(TMapAccess::Read, data));
    uint32_t* last = data.Scanline(c.Height - 1) + c.Width - 1;
    for (const uint32_t* pixel : {data.Scanline(0), data.Scanline(c.Height / 2), last}) {
      uintptr_t end = 0;
      const std::string flags = MappingFlags(pixel, end);
      ASSERT_FALSE(flags.empty());
      EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
      const auto at = reinterpret_cast<uintptr_t>(pixel);
      EXPECT_GE(end, (at / kHugePage + 1) * kHugePage) << "the huge page holding this pixel is not advised whole";
    }
  }
}

// How many of the pages of [Data, Data + Bytes) are present.
size_t PresentPages(const void* Data, size_t Bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(Data) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(Data) + Bytes;
  std::vector<unsigned char> present((to - from + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, present.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char p : present) n += p & 1;
  return n;
}

// A full-HD bitmap written at once, while its pages are being readied: what was written stays,
// the rest reads transparent, and with helper threads allowed every page ends up present without
// being written (with a budget of one thread nothing is readied: a page never drawn on is never
// touched).
TEST(BitmapHugePages, ALargeBitmapsPagesAreReadiedBesideWithoutChangingAPixel) {
  struct TCase {
    const char* Name;
    unsigned Budget;
    bool Readied;
  } cases[] = {{"helpers allowed", 0, true}, {"one thread", 1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetHelperThreadBudget(c.Budget);
    TBitmap bitmap(1920, 1080);
    TBitmapData data;
    ASSERT_TRUE(bitmap.Map(TMapAccess::Write, data));
    // The first rows and every 64th row of the upper half written straight away (the helper
    // starts at the end).
    const auto written = [](int32_t y) { return y < 8 || (y < 540 && y % 64 == 0); };
    for (int32_t y = 0; y < 1080; ++y)
      if (written(y))
        for (int32_t x = 0; x < 1920; ++x) data.Scanline(y)[x] = 0xFF000000u | static_cast<uint32_t>(y * 1920 + x);
    const size_t bytes = static_cast<size_t>(data.Pitch()) * 1080;
    const uint32_t* lastRow = data.Scanline(1079);
    if (c.Readied) {
      // Present pages: waited for with a generous bound, the helper being slow on a loaded machine.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (PresentPages(data.Scanline(0), bytes) < (bytes + 4095) / 4096 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(PresentPages(data.Scanline(0), bytes), (bytes + 4095) / 4096);
    } else {
      EXPECT_EQ(PresentPages(lastRow, 1920 * 4), 0u) << "the last row, never written, was touched";
    }
    int wrong = 0;
    for (int32_t y = 0; y < 1080; ++y)
      for (int32_t x = 0; x < 1920; ++x)
        wrong += data.Scanline(y)[x] != (written(y) ? 0xFF000000u | static_cast<uint32_t>(y * 1920 + x) : 0u);
    EXPECT_EQ(wrong, 0);
    bitmap.Unmap(data);
    SetHelperThreadBudget(0);
  }
}

// A bitmap dropped while its helper may still be readying its pages, many times over: the helper is
// stopped before the memory is given back (a use after the unmapping would show under the
// sanitizers or fault).
// Pages made present on the calling thread keep what was written in them and read as zero
// where nothing was: a range that starts and ends inside pages is widened to whole pages, and
// the pages outside it are left absent.
TEST(BitmapHugePages, PagesReadiedHereKeepTheirContentsAndArePresent) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kPages = 8;
  void* mapped = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(mapped);
  if (!ReadyPagesHere(bytes + page / 2, page)) {
    munmap(mapped, kPages * page);
    GTEST_SKIP() << "the kernel cannot populate pages on request";
  }
  EXPECT_TRUE(PagePresent(bytes));
  EXPECT_TRUE(PagePresent(bytes + page + page / 2));
  for (size_t p = 2; p < kPages; ++p) EXPECT_FALSE(PagePresent(bytes + p * page)) << "page " << p;
  bytes[3 * page + 5] = 0xA5;
  bytes[5 * page - 1] = 0x5A;
  ASSERT_TRUE(ReadyPagesHere(bytes + 2 * page + 1, 4 * page));  // pages 2 to 6
  for (size_t p = 0; p < kPages; ++p) EXPECT_EQ(PagePresent(bytes + p * page), p < 7) << "page " << p;
  for (size_t i = 0; i < kPages * page; ++i) {
    const unsigned char expected = i == 3 * page + 5 ? 0xA5 : i == 5 * page - 1 ? 0x5A : 0;
    ASSERT_EQ(bytes[i], expected) << "byte " << i;
  }
  munmap(mapped, kPages * page);
}

TEST(BitmapHugePages, ALargeBitmapDroppedAtOnceStopsItsHelperFirst) {
  for (int i = 0; i < 20; ++i) {
    TBitmap bitmap(2560, 1440);
    bitmap.SetPixel(0, 0, 0xFF112233u);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xFF112233u);
  }
}

}  // namespace
