// Stamps composited into a surface: every pixel is the source over the destination with the
// rounding of the Cairo image backend, wherever the stamp lands (wholly inside, or cut by an edge).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics_stamp.h"

namespace orvane {
namespace {

// x * a / 255 rounded to nearest, per channel.
uint32_t ScaleChannels(uint32_t x, uint32_t a) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t t = ((x >> shift) & 0xFF) * a + 128;
    out |= ((t + (t >> 8)) >> 8) << shift;
  }
  return out;
}

uint32_t Over(uint32_t src, uint32_t dst) { return src + ScaleChannels(dst, 255 - (src >> 24)); }

// A premultiplied colour: every channel at most its alpha; alpha 0, 255 and in between all occur.
uint32_t RandomPremultiplied(std::mt19937& rng) {
  const uint32_t pick = rng() % 4;
  const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
  uint32_t p = a << 24;
  for (int shift = 0; shift < 24; shift += 8) p |= (a == 0 ? 0 : rng() % (a + 1)) << shift;
  return p;
}

TEST(StampTest, CompositesSourceOverDestinationWhereverItLands) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    int sourceW, sourceH;
    int x, y;  // where the stamp's origin lands
  } cases[] = {
      {"inside, one group per row", 7, 9, 20, 20},
      {"inside, three groups per row", 21, 13, 5, 30},
      {"inside, eight groups per row", 64, 6, 0, 0},
      {"wider than any fixed row", 75, 5, 2, 50},
      {"cut by the left edge", 19, 11, -6, 10},
      {"cut by the right edge", 19, 11, 92, 40},
      {"cut by the top and bottom", 17, 90, 30, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source(c.sourceW, c.sourceH);
    {
      TBitmapData data;
      ASSERT_TRUE(source.Map(TMapAccess::Write, data));
      for (int y = 0; y < c.sourceH; ++y)
        for (int x = 0; x < c.sourceW; ++x) data.Scanline(y)[x] = RandomPremultiplied(rng);
      source.Unmap(data);
    }
    const TLWStamp stamp(source, 0, 0);
    ASSERT_FALSE(stamp.Empty());
    constexpr int kW = 100, kH = 70;
    std::vector<uint32_t> target(kW * kH), expected;
    for (uint32_t& p : target) p = RandomPremultiplied(rng);
    expected = target;
    TBitmapData data;
    ASSERT_TRUE(source.Map(TMapAccess::Read, data));
    for (int y = 0; y < stamp.Height(); ++y)
      for (int x = 0; x < stamp.Width(); ++x) {
        const int tx = c.x + stamp.Left() + x, ty = c.y + stamp.Top() + y;
        if (tx < 0 || ty < 0 || tx >= kW || ty >= kH) continue;
        const uint32_t src = data.Scanline(stamp.Top() + y)[stamp.Left() + x];
        expected[static_cast<size_t>(ty * kW + tx)] = Over(src, expected[static_cast<size_t>(ty * kW + tx)]);
      }
    source.Unmap(data);
    stamp.CompositeOver(target.data(), kW, 0, kH, kW * 4, c.x, c.y);
    int wrong = 0;
    for (size_t i = 0; i < target.size(); ++i) wrong += target[i] != expected[i];
    EXPECT_EQ(wrong, 0);
  }
}

// A picture with transparent margins, a blank row inside and rows of different extents: the
// stamp keeps the box of the pixels with any alpha, and composites every row as the picture has
// it (the blank row leaves the target alone).
TEST(StampTest, KeepsTheBoxOfItsVisiblePixelsAndEveryRowsOwnRun) {
  constexpr int kW = 30, kH = 20;
  TBitmap source(kW, kH);
  struct Run {
    int y, from, to;  // opaque pixels from..to of row y
  } runs[] = {{3, 10, 12}, {4, 6, 20}, {5, 4, 4}, {7, 25, 27}, {9, 5, 26}, {15, 9, 9}};
  {
    TBitmapData data;
    ASSERT_TRUE(source.Map(TMapAccess::Write, data));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) data.Scanline(y)[x] = 0;
    for (const Run& r : runs)
      for (int x = r.from; x <= r.to; ++x) data.Scanline(r.y)[x] = 0x80402010u + static_cast<uint32_t>(x);
    source.Unmap(data);
  }
  const TLWStamp stamp(source, 2, 1);
  EXPECT_EQ(stamp.Left(), 4 - 2);
  EXPECT_EQ(stamp.Top(), 3 - 1);
  EXPECT_EQ(stamp.Width(), 27 - 4 + 1);
  EXPECT_EQ(stamp.Height(), 15 - 3 + 1);
  constexpr uint32_t kGround = 0xFF336699u;
  std::vector<uint32_t> target(kW * kH, kGround);
  stamp.CompositeOver(target.data(), kW, 0, kH, kW * 4, 2, 1);
  TBitmapData data;
  ASSERT_TRUE(source.Map(TMapAccess::Read, data));
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) wrong += target[static_cast<size_t>(y * kW + x)] != Over(data.Scanline(y)[x], kGround);
  source.Unmap(data);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace orvane
