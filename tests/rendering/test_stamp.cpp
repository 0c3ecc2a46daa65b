// Stamps composited into a surface: every pixel is the source over the destination with the
// rounding of the Cairo image backend, wherever the stamp lands (wholly inside, or cut by an edge).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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

// A Side x Side picture of random premultiplied pixels.
std::unique_ptr<TBitmap> RandomPicture(std::mt19937& rng, int Side) {
  auto picture = std::make_unique<TBitmap>(Side, Side);
  TBitmapData data;
  if (!picture->Map(TMapAccess::Write, data)) return picture;
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) data.Scanline(y)[x] = RandomPremultiplied(rng);
  picture->Unmap(data);
  return picture;
}

// The pixels of Stamp composited over opaque black that differ from its Side x Side Source's.
int WrongOverBlack(const TLWStamp& Stamp, TBitmap& Source, int Side) {
  std::vector<uint32_t> target(static_cast<size_t>(Side * Side), 0xFF000000u);
  Stamp.CompositeOver(target.data(), Side, 0, Side, Side * 4, 0, 0);
  TBitmapData data;
  if (!Source.Map(TMapAccess::Read, data)) return Side * Side;
  int wrong = 0;
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x) wrong += target[static_cast<size_t>(y * Side + x)] != Over(data.Scanline(y)[x], 0xFF000000u);
  Source.Unmap(data);
  return wrong;
}

// With an alpha below 255 each source pixel is first scaled by alpha / 255 (every channel
// rounded), in the wide rows and in the rows cut by an edge alike; alpha 0 leaves the target.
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
    for (uint32_t alpha : {255u, 254u, 128u, 77u, 1u, 0u}) {
      SCOPED_TRACE(alpha);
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
          const uint32_t src = ScaleChannels(data.Scanline(stamp.Top() + y)[stamp.Left() + x], alpha);
          expected[static_cast<size_t>(ty * kW + tx)] = Over(src, expected[static_cast<size_t>(ty * kW + tx)]);
        }
      source.Unmap(data);
      stamp.CompositeOver(target.data(), 0, kW, 0, kH, kW * 4, c.x, c.y, static_cast<uint8_t>(alpha));
      int wrong = 0;
      for (size_t i = 0; i < target.size(); ++i) wrong += target[i] != expected[i];
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A stamp composited at the alpha of an opacity gives the pixels of its source painted by Cairo
// at that opacity (what a group composited at an opacity does): the same rounding.
TEST(StampTest, AtAnOpacityGivesCairosPaintWithThatAlpha) {
  std::mt19937 rng(5);
  const std::unique_ptr<TBitmap> source = RandomPicture(rng, 24);
  const TLWStamp stamp(*source, 0, 0);
  constexpr int kW = 40, kH = 40;
  for (int percent : {100, 99, 73, 50, 37, 10, 1}) {
    SCOPED_TRACE(percent);
    TBitmap painted(kW, kH), stamped(kW, kH);
    for (TBitmap* b : {&painted, &stamped}) {
      TBitmapData data;
      ASSERT_TRUE(b->Map(TMapAccess::Write, data));
      std::mt19937 same(static_cast<uint32_t>(percent));
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) data.Scanline(y)[x] = RandomPremultiplied(same);
      b->Unmap(data);
    }
    cairo_t* cr = cairo_create(painted.Surface());
    cairo_set_source_surface(cr, source->Surface(), 7, 9);
    cairo_paint_with_alpha(cr, OpacityAlpha(percent) / 255.0);
    cairo_destroy(cr);
    cairo_surface_flush(painted.Surface());
    TBitmapData data;
    ASSERT_TRUE(stamped.Map(TMapAccess::ReadWrite, data));
    stamp.CompositeOver(data.Scanline(0), 0, kW, 0, kH, data.Pitch(), 7, 9, OpacityAlpha(percent));
    stamped.Unmap(data);
    TBitmapData a, b;
    ASSERT_TRUE(painted.Map(TMapAccess::Read, a));
    ASSERT_TRUE(stamped.Map(TMapAccess::Read, b));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) wrong += a.Scanline(y)[x] != b.Scanline(y)[x];
    EXPECT_EQ(wrong, 0);
    painted.Unmap(a);
    stamped.Unmap(b);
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

// A stamp holds its kept pixels (rows rounded up to eight) and each row's run, nothing per pixel
// beside them: the pictures of a first frame are fresh memory, every page of it a first touch.
TEST(StampTest, HoldsItsPixelsAndRowRunsOnly) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {8, 8}, {13, 40}, {87, 87}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    TBitmap source(size.w, size.h);
    source.Clear(0xFF204080u);
    const TLWStamp stamp(source, 0, 0);
    ASSERT_EQ(stamp.Width(), size.w);
    const size_t stride = static_cast<size_t>((size.w + 7) / 8 * 8);
    const size_t rows = static_cast<size_t>(size.h);
    EXPECT_LE(stamp.MemorySize(), sizeof(TLWStamp) + stride * rows * sizeof(uint32_t) + 2 * rows * sizeof(int32_t));
  }
}

// Stamps made in an arena, across its first block and into its large ones, each composite their
// own pixels (no two share memory); a stamp larger than a block takes the heap's memory. The
// arena holds one ordinary block and then whole large blocks only as they are needed.
TEST(StampTest, StampsMadeInAnArenaKeepTheirOwnPixels) {
  std::mt19937 rng(5);
  TLWStampArena arena;
  std::vector<std::unique_ptr<TBitmap>> sources;
  std::vector<std::unique_ptr<TLWStamp>> stamps;
  size_t bytes = 0;
  // 60 x 60 pictures of about 15 KB: some 17 fill the first block, the rest go on into a large one.
  for (int i = 0; i < 60; ++i) {
    auto source = RandomPicture(rng, 60);
    stamps.push_back(std::make_unique<TLWStamp>(*source, 0, 0, &arena));
    bytes += stamps.back()->MemorySize();
    sources.push_back(std::move(source));
  }
  EXPECT_EQ(arena.Reserved(), TLWStampArena::kFirstBlock + TLWStampArena::kBlock);
  // Larger than a block: the heap's.
  TBitmap large(800, 800);
  large.Clear(0xFF102030u);
  const TLWStamp big(large, 0, 0, &arena);
  EXPECT_EQ(big.Width(), 800);
  EXPECT_EQ(arena.Reserved(), TLWStampArena::kFirstBlock + TLWStampArena::kBlock);
  ASSERT_LT(bytes, arena.Reserved());
  int wrong = 0;
  for (size_t i = 0; i < stamps.size(); ++i) wrong += WrongOverBlack(*stamps[i], *sources[i], 60);
  EXPECT_EQ(wrong, 0);
  std::vector<uint32_t> target(800 * 800, 0);
  big.CompositeOver(target.data(), 800, 0, 800, 800 * 4, 0, 0);
  EXPECT_EQ(target[800 * 799 + 799], 0xFF102030u);
  stamps.clear();
  arena.Clear();
  EXPECT_EQ(arena.Reserved(), 0u);
}

// The first block follows what the arena was told to expect before it: more than the small first
// block holds starts with a large one; a hint given once a block is held, or before a Clear, is
// not kept.
TEST(StampTest, AnArenaExpectingMoreThanItsFirstBlockStartsWithALargeOne) {
  TBitmap source(40, 40);
  source.Clear(0xFF336699u);
  struct TCase {
    const char* Name;
    size_t ExpectedBefore, ExpectedAfterFirst;
    size_t Reserved;  // after two stamps
  };
  constexpr size_t kFirst = TLWStampArena::kFirstBlock, kLarge = TLWStampArena::kBlock;
  const TCase cases[] = {
      {"nothing expected", 0, 0, kFirst},
      {"no more than the first block", kFirst, 0, kFirst},
      {"more than the first block", kFirst + 1, 0, kLarge},
      {"told once a block is held", 0, 64 * kLarge, kFirst},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWStampArena arena;
    arena.Expect(c.ExpectedBefore);
    const TLWStamp one(source, 0, 0, &arena);
    arena.Expect(c.ExpectedAfterFirst);
    const TLWStamp two(source, 0, 0, &arena);
    EXPECT_EQ(arena.Reserved(), c.Reserved);
    EXPECT_EQ(one.Width(), 40);
    EXPECT_EQ(two.Width(), 40);
  }
  TLWStampArena arena;
  arena.Expect(64 * kLarge);
  arena.Clear();
  const TLWStamp after(source, 0, 0, &arena);
  EXPECT_EQ(arena.Reserved(), kFirst) << "the hint is forgotten at Clear";
}

// An arena told that pictures will come starts with large blocks readied ahead (made present by a
// helper thread): stamps made in it, over more than one block, keep their own pixels whether or
// not the helpers have ended; a block readied ahead counts only once taken; the readying is
// forgotten at Clear, even with its helpers still at work, and does nothing once a block is held.
TEST(StampTest, AnArenaReadiedAheadKeepsEveryStampsPixels) {
  constexpr size_t kFirst = TLWStampArena::kFirstBlock, kLarge = TLWStampArena::kBlock;
  std::mt19937 rng(9);
  // 100 x 100 pictures of about 39 KB: some 53 fill a large block.
  std::vector<std::unique_ptr<TBitmap>> sources;
  for (int i = 0; i < 12; ++i) sources.push_back(RandomPicture(rng, 100));
  struct TCase {
    const char* Name;
    size_t Ready;  // bytes told before the first stamp
    int Stamps;
    size_t Reserved;
  };
  const TCase cases[] = {
      {"a little expected, one stamp", 1, 1, kLarge},
      {"two blocks expected, one stamp", 2 * kLarge, 1, kLarge},
      {"two blocks expected, three blocks used", 2 * kLarge, 140, 3 * kLarge},
      {"more than it readies ahead", 64 * kLarge, 60, 2 * kLarge},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWStampArena arena;
    arena.Ready(c.Ready);
    EXPECT_EQ(arena.Reserved(), 0u) << "blocks readied ahead count once taken";
    std::vector<std::unique_ptr<TLWStamp>> stamps;
    for (int i = 0; i < c.Stamps; ++i)
      stamps.push_back(std::make_unique<TLWStamp>(*sources[static_cast<size_t>(i) % sources.size()], 0, 0, &arena));
    EXPECT_EQ(arena.Reserved(), c.Reserved);
    int wrong = 0;
    for (size_t i = 0; i < stamps.size(); ++i) wrong += WrongOverBlack(*stamps[i], *sources[i % sources.size()], 100);
    EXPECT_EQ(wrong, 0);
    stamps.clear();
    arena.Clear();
    EXPECT_EQ(arena.Reserved(), 0u);
  }
  TLWStampArena arena;
  arena.Ready(2 * kLarge);
  arena.Clear();  // the helpers possibly still at work
  const TLWStamp after(*sources[0], 0, 0, &arena);
  EXPECT_EQ(arena.Reserved(), kFirst) << "the readying is forgotten at Clear";
  arena.Ready(2 * kLarge);
  const TLWStamp more(*sources[1], 0, 0, &arena);
  EXPECT_EQ(arena.Reserved(), kFirst) << "readied once a block is held";
}

}  // namespace
}  // namespace orvane
