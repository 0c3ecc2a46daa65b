// Large bitmaps lie in memory the kernel may back with huge pages: every byte of their pixels,
// the last rows included, must be in the advised range, or the rows past the last whole huge
// page are faulted in one small page at a time (some 475 faults for a full-HD screen).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/lwBitmap.h"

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

}  // namespace
