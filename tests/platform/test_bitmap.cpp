// The bitmap (Cairo ARGB32, premultiplied) and the PNG/JPEG codecs.
// Fixtures in tests/data/images/ are written by scripts/make_image_fixtures.py; the pixel
// formulas below repeat the script's.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwImageCodecs.h"
#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"

using namespace orvane;

namespace {

// A file that cannot be opened is reported as a test failure but does not end the test: the
// function returns a value, so ASSERT cannot be used here. The caller then gets an empty vector,
// and its own checks fail on that.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream f(test::DataFile("images/" + name), std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The parts must each be 0 to 255. Nothing is masked, so a larger value would spill into the
// channel above it; the pixel formulas in the tests are chosen to stay within a byte.
TAlphaColor Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Shift 24 picks alpha, 16 red, 8 green and 0 blue. The result is signed so that two channels can
// be subtracted without wrapping.
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The raw (premultiplied) pixel, read through Cairo's own data pointer.
uint32_t RawPixel(const TBitmap& bmp, int x, int y) {
  // Flushing first makes Cairo finish pending drawing before its memory is read directly. The
  // stride counts bytes, so the row address is worked out on a byte pointer and cast to 32-bit
  // pixels afterwards.
  cairo_surface_flush(bmp.Surface());
  const uint8_t* row = cairo_image_surface_get_data(bmp.Surface()) + y * cairo_image_surface_get_stride(bmp.Surface());
  return reinterpret_cast<const uint32_t*>(row)[x];
}

// A bitmap with content, so that a failed decode visibly empties it.
TBitmap FilledBitmap() {
  TBitmap bmp(4, 4);
  bmp.Clear(0xFF336699);
  return bmp;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour conversion

TEST(BitmapColor, PremultiplyAndUnpremultiplyCases) {
  struct Case {
    TAlphaColor straight;
    uint32_t premultiplied;
  };
  // The expected values are exact: each channel is the nearest integer to channel * alpha / 255,
  // so one step of rounding error fails the test.
  const Case premultiply[] = {
      {0xFF123456, 0xFF123456},  // opaque: unchanged
      {0x00FFFFFF, 0x00000000},  // transparent: colour dropped
      {0x80FF0000, 0x80800000},  // 255 * 128 / 255 = 128
      {0x80808080, 0x80404040},  // 128 * 128 / 255 = 64.25 -> 64
      {0x7F010203, 0x7F000101},  // 0.498 -> 0, 0.996 -> 1, 1.494 -> 1
      {0x01FFFFFF, 0x01010101},
      {0xFE808080, 0xFE7F7F7F},  // 128 * 254 / 255 = 127.498 -> 127 (a tie never occurs)
  };
  for (const auto& c : premultiply) EXPECT_EQ(PremultiplyColor(c.straight), c.premultiplied) << std::hex << c.straight;

  // Same field order as the table above but the opposite direction: here the second value is the
  // input and the first one the expected result.
  const Case unpremultiply[] = {
      {0xFF123456, 0xFF123456},
      {0x00000000, 0x00123456},  // alpha 0: transparent black whatever the channels
      {0x80808080, 0x80404040},  // 64 * 255 / 128 = 127.5: tie rounds up
      {0x02808080, 0x02010101},  // 127.5 again
      {0x80FF0000, 0x80FF0000},  // channel above alpha (not valid premultiplied): capped at 255
      {0x55FF7E00, 0x55552A00},  // 85 * 255 / 85 = 255, 42 * 255 / 85 = 126
  };
  for (const auto& c : unpremultiply) {
    EXPECT_EQ(UnpremultiplyColor(c.premultiplied), c.straight) << std::hex << c.premultiplied;
  }
}

// Walks all 65536 pairs of alpha and channel value. ASSERT stops at the first wrong pair instead
// of printing thousands of failures.
TEST(BitmapColor, ConversionsAreExactlyRoundedOverAllValues) {
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t c = 0; c < 256; ++c) {
      // Premultiply is round(c * a / 255), computed here in exact integers.
      const uint32_t p = PremultiplyColor(Argb(a, c, c, c)) & 0xFF;
      // Adding half the divisor before dividing rounds to nearest: (2ca + 255) / 510 is floor(ca /
      // 255 + 1/2). For c = a = 128 that is 33023 / 510 = 64. The three colour channels are equal,
      // so checking the lowest byte is enough.
      ASSERT_EQ(p, a == 0 ? 0 : (2 * c * a + 255) / 510) << "a=" << a << " c=" << c;
      // Alpha 0 drops the colour, so there is no way back to compare, and the bound below divides
      // by the alpha.
      if (a == 0) continue;
      // straight -> premultiplied -> straight moves a channel by at most ceil(127.5 / a):
      // exact at 255, at most 1 from alpha 85 up.
      const int back = Channel(UnpremultiplyColor(PremultiplyColor(Argb(a, c, c, c))), 0);
      const int err = std::abs(back - static_cast<int>(c));
      // Integer form of ceil(255 / 2a). Alpha 2 allows 64, alpha 85 allows 2 and alpha 128 allows
      // 1.
      ASSERT_LE(err, static_cast<int>((255 + 2 * a - 1) / (2 * a))) << "a=" << a << " c=" << c;
      // Tighter than the general bound for alphas 85 to 127, where that bound still allows 2.
      if (a >= 85) {
        ASSERT_LE(err, 1) << "a=" << a << " c=" << c;
      }
      // The general bound gives 1 at alpha 255, so exactness for opaque pixels needs its own
      // check.
      if (a == 255) {
        ASSERT_EQ(err, 0);
      }
      // Every valid premultiplied value survives premultiplied -> straight -> premultiplied.
      if (c <= a) {
        // Here c is taken as an already premultiplied channel, which is valid only up to the
        // alpha. A larger one would be capped at 255 on the way to straight and would not come
        // back.
        const uint32_t pm = Argb(a, c, c, c);
        ASSERT_EQ(PremultiplyColor(UnpremultiplyColor(pm)), pm) << "a=" << a << " p=" << c;
      }
    }
  }
}

TEST(BitmapColor, RowHelpersMatchThePixelFunctionsInPlace) {
  std::vector<uint32_t> row;
  // 37 is odd, so the alphas of the first 256 pixels take each value from 0 to 255 once. The other
  // channels step at different rates, which makes a swapped channel or a shifted pixel show up.
  for (uint32_t i = 0; i < 300; ++i) row.push_back(Argb(i * 37 % 256, i % 256, (i * 7) % 256, (i * 13) % 256));
  std::vector<uint32_t> pm = row;
  // Source and destination are the same row, so the helper must have read a pixel before it
  // overwrites it.
  PremultiplyRow(pm.data(), pm.data(), pm.size());
  // Works on a copy, because the premultiplied row is still needed below as the input of the
  // expected values.
  std::vector<uint32_t> back = pm;
  UnpremultiplyRow(back.data(), back.data(), back.size());
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(pm[i], PremultiplyColor(row[i]));
    EXPECT_EQ(back[i], UnpremultiplyColor(pm[i]));
  }
}

// ---------------------------------------------------------------------------------------------
// TBitmap

TEST(Bitmap, SizeClearAssignCloneMove) {
  TBitmap empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Surface(), nullptr);
  EXPECT_EQ(empty.MemorySize(), 0u);

  TBitmap bmp(3, 2);
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(bmp.Width(), 3);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(cairo_image_surface_get_format(bmp.Surface()), CAIRO_FORMAT_ARGB32);
  // Memory is counted by stride, not by width * 4, so any padding Cairo puts at the end of a row
  // is included.
  EXPECT_EQ(bmp.MemorySize(), static_cast<size_t>(cairo_image_surface_get_stride(bmp.Surface())) * 2);
  EXPECT_EQ(TBitmap(256, 256).MemorySize(), 256u * 256u * 4u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bmp.GetPixel(x, y), 0u);  // new pixels are transparent

  bmp.Clear(0x80FF0000);
  EXPECT_EQ(bmp.GetPixel(2, 1), 0x80FF0000u);
  EXPECT_EQ(RawPixel(bmp, 2, 1), 0x80800000u);  // stored premultiplied

  bmp.SetSize(3, 2);  // same size: content kept
  EXPECT_EQ(bmp.GetPixel(0, 0), 0x80FF0000u);
  bmp.SetSize(4, 2);  // new size: transparent
  EXPECT_EQ(bmp.GetPixel(0, 0), 0u);
  bmp.Clear(0xFF00FF00);

  TBitmap copy;
  copy.Assign(bmp);
  std::unique_ptr<TBitmap> clone = bmp.Clone();
  // Changes the source after both copies were taken. A copy that shared its pixels would turn blue
  // here as well.
  bmp.SetPixel(1, 1, 0xFF0000FF);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.GetPixel(1, 1), 0xFF00FF00u);  // deep copies
  EXPECT_EQ(clone->GetPixel(1, 1), 0xFF00FF00u);
  EXPECT_NE(copy.Surface(), bmp.Surface());
  // Assigning a bitmap to itself must keep its pixels; releasing the target before reading the
  // source would lose them.
  copy.Assign(copy);
  EXPECT_EQ(copy.GetPixel(3, 1), 0xFF00FF00u);
  copy.Assign(empty);
  EXPECT_TRUE(copy.IsEmpty());

  TBitmap moved(std::move(bmp));
  EXPECT_TRUE(bmp.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty
  // The blue pixel set above travels through the move construction and then through the move
  // assignment, which also replaces the pixels the clone held.
  EXPECT_EQ(moved.GetPixel(1, 1), 0xFF0000FFu);
  *clone = std::move(moved);
  EXPECT_EQ(clone->GetPixel(1, 1), 0xFF0000FFu);

  // Starting from a 2 x 2 bitmap shows that a zero or negative side drops existing pixels. The
  // width then reads 0, even when -1 was asked for or when only the height was 0.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 4}}) {
    TBitmap b(2, 2);
    b.SetSize(w, h);
    EXPECT_TRUE(b.IsEmpty()) << w << " x " << h;
    EXPECT_EQ(b.Width(), 0);
  }
  // Too large a side is an exception, unlike a zero or negative one, which just gives an empty
  // bitmap. The refused resize leaves the empty bitmap empty.
  EXPECT_THROW(TBitmap(MaxBitmapSide + 1, 1), EBitmapError);
  EXPECT_THROW(empty.SetSize(1, MaxBitmapSide + 1), EBitmapError);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(Bitmap, PixelAccessOutsideTheBitmapIsNeutral) {
  TBitmap bmp(3, 2);
  bmp.Clear(0xFF102030);
  // One point just beyond each of the four edges, and one far away. The first element spells out
  // std::pair because the type of the list is deduced from it; the bare braces after it are
  // converted to that type.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {1000000, 1000000}}) {
    EXPECT_EQ(bmp.GetPixel(x, y), 0u) << x << "," << y;
    bmp.SetPixel(x, y, 0xFFFFFFFF);  // ignored
  }
  // Every pixel is checked because an unchecked write could land inside the bitmap: with rows of
  // 12 bytes, (3, 0) has the same address as (0, 1).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bmp.GetPixel(x, y), 0xFF102030u);
  TBitmap empty;
  empty.SetPixel(0, 0, 0xFFFFFFFF);
  // Writing, clearing and reading an empty bitmap do nothing and must not create pixels.
  empty.Clear(0xFFFFFFFF);
  EXPECT_EQ(empty.GetPixel(0, 0), 0u);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(Bitmap, MapGivesPremultipliedScanlinesInStepWithCairo) {
  TBitmap bmp(4, 3);
  // Drawing done by Cairo is visible through a mapping.
  cairo_t* cr = cairo_create(bmp.Surface());
  // Cairo takes the colour unpremultiplied and multiplies it itself, so half-transparent red is
  // stored as 0x80800000. Only columns 0 and 1 are covered; column 3 stays transparent for the
  // check below.
  cairo_set_source_rgba(cr, 1.0, 0.0, 0.0, 0.5);
  cairo_rectangle(cr, 0, 0, 2, 3);
  cairo_fill(cr);
  cairo_destroy(cr);

  TBitmapData data;
  ASSERT_TRUE(bmp.Map(TMapAccess::ReadWrite, data));
  EXPECT_EQ(data.Width(), 4);
  EXPECT_EQ(data.Height(), 3);
  // Four pixels of 4 bytes need at least 16. The pitch may be larger, so rows have to be reached
  // through Scanline and not by adding the width.
  EXPECT_GE(data.Pitch(), 16);
  EXPECT_EQ(data.Scanline(2)[1], 0x80800000u);  // half-transparent red, premultiplied
  EXPECT_EQ(data.Scanline(2)[3], 0u);
  EXPECT_THROW(data.Scanline(-1), ERangeError);
  EXPECT_THROW(data.Scanline(3), ERangeError);
  // Scanlines hold premultiplied pixels, so a straight colour must be converted before it is
  // stored: 0x400000FF becomes 0x40000040. GetPixel below turns it back into the straight value.
  data.Scanline(1)[3] = PremultiplyColor(0x400000FF);
  bmp.Unmap(data);
  EXPECT_FALSE(data.IsMapped());
  EXPECT_EQ(bmp.GetPixel(3, 1), 0x400000FFu);
  EXPECT_EQ(bmp.GetPixel(0, 0), 0x80FF0000u);

  // Pixels written through a mapping are what Cairo draws from.
  TBitmap target(4, 3);
  cr = cairo_create(target.Surface());
  // SOURCE replaces the target's pixels, alpha included, instead of blending, so the result does
  // not depend on what the target held.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, bmp.Surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_EQ(target.GetPixel(3, 1), 0x400000FFu);

  TBitmap empty;
  // Mapping an empty bitmap is refused by the return value, not by an exception, and the data
  // object stays unmapped.
  EXPECT_FALSE(empty.Map(TMapAccess::Read, data));
  EXPECT_FALSE(data.IsMapped());
}

TEST(Bitmap, MappingOutlivesTheBitmapsPixels) {
  // A mapping holds its own reference: resizing or freeing the bitmap meanwhile is safe.
  auto bmp = std::make_unique<TBitmap>(8, 8);
  TBitmapData data;
  ASSERT_TRUE(bmp->Map(TMapAccess::Write, data));
  // The bitmap moves on to new 2 x 2 pixels while the mapping still describes the old 8 x 8 ones,
  // so (7, 7) remains a valid address for the write that follows.
  bmp->SetSize(2, 2);
  data.Scanline(7)[7] = 0xFFFFFFFF;
  bmp.reset();
  data.Scanline(0)[0] = 0xFF000000;
  // Unmapped through the data object itself, since there is no longer a bitmap to call Unmap on.
  data.Unmap();
  TBitmapData moved;
  {
    TBitmap b(2, 2);
    ASSERT_TRUE(b.Map(TMapAccess::Read, data));
    // Moving hands the reference over. The bitmap is destroyed at the end of this block, so the
    // read after it works only if the new owner keeps the pixels alive.
    moved = std::move(data);
  }
  EXPECT_FALSE(data.IsMapped());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.Scanline(1)[1], 0u);
}

TEST(Bitmap, BitmapsOfAWholeScreenAndMoreStartTransparentAndKeepTheirPixels) {
  // Around the size from which the pixels are mapped memory, and well above it.
  for (auto [w, h] : {std::pair{1024, 1023}, {1024, 1024}, {1023, 1025}, {4096, 2048}, {8192, 129}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto bmp = std::make_unique<TBitmap>(w, h);
    ASSERT_FALSE(bmp->IsEmpty());
    EXPECT_EQ(bmp->MemorySize(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    TBitmapData data;
    ASSERT_TRUE(bmp->Map(TMapAccess::Write, data));
    // Gathered in one flag, because an expectation for each pixel would run over eight million
    // times for the largest size.
    bool transparent = true;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) transparent = transparent && data.Scanline(y)[x] == 0;
    EXPECT_TRUE(transparent);
    // The last pixel lies in the final bytes of the memory, so a size computed too small shows
    // here. Being opaque, it is the same in straight and premultiplied form.
    data.Scanline(h - 1)[w - 1] = 0xFF102030;
    data.Unmap();
    EXPECT_EQ(bmp->GetPixel(w - 1, h - 1), 0xFF102030u);
    bmp->SetPixel(0, 0, 0x80FF0000);
    std::unique_ptr<TBitmap> clone = bmp->Clone();
    EXPECT_EQ(clone->GetPixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(clone->GetPixel(w - 1, h - 1), 0xFF102030u);
    // Drawn on by Cairo like any other bitmap.
    cairo_t* cr = cairo_create(bmp->Surface());
    cairo_set_source_rgb(cr, 0, 0, 1);
    // The blue square covers the bottom right corner and so replaces the value written to the last
    // pixel above. That is why the old mapping is expected to read blue at the end.
    cairo_rectangle(cr, w - 2, h - 2, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    EXPECT_EQ(bmp->GetPixel(w - 2, h - 2), 0xFF0000FFu);
    // A new size is transparent again; a mapping of the former pixels still holds them.
    ASSERT_TRUE(bmp->Map(TMapAccess::Read, data));
    // One more row is enough to count as a new size, and it keeps (w - 1, h - 1) inside the bitmap
    // so the same position can be compared in old and new pixels.
    bmp->SetSize(w, h + 1);
    EXPECT_EQ(bmp->GetPixel(w - 1, h - 1), 0u);
    bmp.reset();
    EXPECT_EQ(data.Scanline(h - 1)[w - 1], 0xFF0000FFu);
  }
}

// ---------------------------------------------------------------------------------------------
// Codecs

TEST(ImageCodecs, DetectsFormatsBySignature) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
  // Eight bytes long, as long as the PNG signature, so it is refused for its content and not for
  // being short.
  const std::vector<uint8_t> text = {'<', 'h', 't', 'm', 'l', '>', ' ', ' '};
  EXPECT_EQ(DetectImageFormat(png.data(), png.size()), TImageFormat::Png);
  // A signature must be complete: 7 of the 8 PNG bytes, or 2 of the 3 JPEG bytes below, are not
  // enough.
  EXPECT_EQ(DetectImageFormat(png.data(), 7), TImageFormat::Unknown);
  EXPECT_EQ(DetectImageFormat(jpeg.data(), jpeg.size()), TImageFormat::Jpeg);
  EXPECT_EQ(DetectImageFormat(jpeg.data(), 2), TImageFormat::Unknown);
  EXPECT_EQ(DetectImageFormat(text.data(), text.size()), TImageFormat::Unknown);
  EXPECT_EQ(DetectImageFormat(nullptr, 0), TImageFormat::Unknown);
}

TEST(ImageCodecs, PngRoundTripKeepsTranslucentPixels) {
  // Includes the alphas at which the rounding bound changes: 0 loses the colour, 1 and 2 keep very
  // little of it, and from 85 up a channel moves by at most 1.
  const uint32_t alphas[] = {0, 1, 2, 50, 84, 85, 128, 200, 254, 255};
  TBitmap bmp(10, 3);
  // The channels stay within a byte: red is 255, 165 or 75, green goes up to 17 * 9 = 153, and
  // blue is 100, 150 or 200.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) bmp.SetPixel(x, y, Argb(alphas[x], 255 - y * 90, 17 * x, 100 + y * 50));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(bmp.SaveToBytes(bytes));
  // The signature takes 8 bytes and the IHDR chunk 25. Checking for more than 33 also makes the
  // reads at 24 and 25 below valid.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(DetectImageFormat(bytes.data(), bytes.size()), TImageFormat::Png);
  EXPECT_EQ(bytes[24], 8);  // IHDR: 8 bits, RGBA
  EXPECT_EQ(bytes[25], 6);

  TBitmap back = FilledBitmap();
  ASSERT_TRUE(back.LoadFromBytes(bytes));
  ASSERT_EQ(back.Width(), 10);
  ASSERT_EQ(back.Height(), 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) {
      // The stored premultiplied pixels come back exactly ...
      EXPECT_EQ(RawPixel(back, x, y), RawPixel(bmp, x, y)) << x << "," << y;
      // ... so straight colours are as close as premultiplication allows.
      const TAlphaColor want = Argb(alphas[x], 255 - y * 90, 17 * x, 100 + y * 50);
      const TAlphaColor got = back.GetPixel(x, y);
      EXPECT_EQ(got >> 24, want >> 24);
      const int a = static_cast<int>(alphas[x]);
      // The bound from the conversion test: alpha 1 allows 128, alpha 50 allows 3 and alpha 84
      // allows 2. Alpha 0 accepts any colour, and it has to be picked out before the division.
      const int tolerance = a == 255 ? 0 : a >= 85 ? 1 : a == 0 ? 255 : (255 + 2 * a - 1) / (2 * a);
      for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(got, shift), Channel(want, shift), tolerance) << x << "," << y;
    }
  }
}

TEST(ImageCodecs, StreamsAndFiles) {
  TBitmap bmp(5, 4);
  bmp.Clear(0xC0406080);

  // Writes at the stream's position; reads from the position to the end.
  TMemoryStream stream;
  // Three foreign bytes in front prove that saving does not rewind the stream and that loading
  // starts at the current position.
  stream.WriteBuffer("abc", 3);
  ASSERT_TRUE(bmp.SaveToStream(stream));
  EXPECT_GT(stream.Size(), 3);
  stream.setPosition(3);
  TBitmap back;
  ASSERT_TRUE(back.LoadFromStream(stream));
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(back.Width(), 5);
  EXPECT_EQ(back.GetPixel(4, 3), bmp.GetPixel(4, 3));
  stream.setPosition(0);
  // The bitmap held a decoded image until now, so this also shows that a failed load empties it.
  EXPECT_FALSE(back.LoadFromStream(stream));  // "abc" before the signature
  EXPECT_TRUE(back.IsEmpty());

  test::TempDir dir;
  ASSERT_TRUE(bmp.SaveToFile(dir.file("tile.png")));
  {
    // A file stream takes the general path (no memory to decode in place).
    TFileStream file(dir.file("tile.png"), fmOpenRead);
    ASSERT_TRUE(back.LoadFromStream(file));
    EXPECT_EQ(back.GetPixel(0, 0), bmp.GetPixel(0, 0));
  }
  // Emptied first, so that a pixel left from the previous load cannot satisfy the check.
  back = TBitmap();
  ASSERT_TRUE(back.LoadFromFile(dir.file("tile.png")));
  EXPECT_EQ(back.GetPixel(2, 2), bmp.GetPixel(2, 2));

  back = FilledBitmap();
  EXPECT_FALSE(back.LoadFromFile(dir.file("missing.png")));
  EXPECT_TRUE(back.IsEmpty());
  EXPECT_FALSE(back.LoadFromFile(dir.path().string()));  // a folder
  EXPECT_FALSE(bmp.SaveToFile(dir.file("no/such/folder/tile.png")));

  // Starts with content to show that a failed save clears the buffer instead of leaving stale
  // bytes in it.
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(TBitmap().SaveToBytes(bytes));  // PNG has no empty image
  EXPECT_TRUE(bytes.empty());
  TMemoryStream out;
  EXPECT_FALSE(TBitmap().SaveToStream(out));
  EXPECT_EQ(out.Size(), 0);
}

TEST(ImageCodecs, DecodesPngFixtures) {
  struct Fixture {
    const char* file;
    int width, height;
    // Gives the expected straight colour at x, y. std::function is used so that one table can hold
    // both plain lambdas and the one that captures the palette.
    std::function<TAlphaColor(uint32_t, uint32_t)> pixel;
  };
  // Straight colours; the first entry is fully transparent red, which becomes 0 once
  // premultiplied.
  const TAlphaColor palette[] = {0x00FF0000, 0x8000FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF0A141E};
  const Fixture fixtures[] = {
      {"rgb8.png", 16, 16, [](uint32_t x, uint32_t y) { return Argb(255, x * 17, y * 17, 255 - x * 17); }},
      {"palette_trns.png", 9, 4, [&](uint32_t x, uint32_t y) { return palette[(x + y) % 5]; }},
      {"grey_alpha.png", 8, 8,
       [](uint32_t x, uint32_t y) { return Argb((y * 255 + 3) / 7, x * 36, x * 36, x * 36); }},
      {"rgba16.png", 8, 8,
       [](uint32_t x, uint32_t y) { return Argb(255 - x * 16 - y * 8, x * 32, y * 32, 128); }},
      {"interlaced.png", 13, 11,
       [](uint32_t x, uint32_t y) {
         return Argb((x + y) % 3 == 0 ? 255 : 64 + x * 10, x * 19, y * 23, (x * y * 7) % 256);
       }},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.file);
    const std::vector<uint8_t> bytes = ReadFixture(f.file);
    TBitmap bmp;
    std::string error;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), bmp, &error)) << error;
    ASSERT_EQ(bmp.Width(), f.width);
    ASSERT_EQ(bmp.Height(), f.height);
    int mismatches = 0;
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        // Compared in stored form: a straight comparison would fail on the rounding of low alphas
        // and on the colour of transparent pixels.
        const uint32_t want = PremultiplyColor(f.pixel(x, y));
        // The counter goes up only on a mismatch, and only the first three are printed. The total
        // is still checked after the loops.
        if (RawPixel(bmp, x, y) != want && ++mismatches <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << RawPixel(bmp, x, y) << " != " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ImageCodecs, DecodesJpegFixtures) {
  struct Fixture {
    const char* file;
    TAlphaColor quadrant[4];  // top-left, top-right, bottom-left, bottom-right
  };
  const Fixture fixtures[] = {
      {"baseline.jpg", {0xFFC81E1E, 0xFF1EC81E, 0xFF1E1EC8, 0xFFF0F0F0}},
      {"progressive.jpg", {0xFFC81E1E, 0xFF1EC81E, 0xFF1E1EC8, 0xFFF0F0F0}},
      {"grey.jpg", {0xFF1E1E1E, 0xFF646464, 0xFFAAAAAA, 0xFFF0F0F0}},
      // Adobe CMYK (255 = no ink): C 200 M 30 Y 30 K 255 is red 200, ...; K 128 alone is grey 128.
      {"cmyk.jpg", {0xFFC81E1E, 0xFF1EC81E, 0xFF808080, 0xFFFFFFFF}},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.file);
    const std::vector<uint8_t> bytes = ReadFixture(f.file);
    TBitmap bmp;
    std::string error;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), bmp, &error)) << error;
    ASSERT_EQ(bmp.Width(), 16);
    ASSERT_EQ(bmp.Height(), 16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // The 16 x 16 image is split into 8 x 8 quadrants: x = 9, y = 3 gives 0 * 2 + 1, the top
        // right one.
        const TAlphaColor want = f.quadrant[(y / 8) * 2 + x / 8];
        const TAlphaColor got = bmp.GetPixel(x, y);
        ASSERT_EQ(got >> 24, 0xFFu);
        // JPEG is lossy, so each channel may be off by 6. The alpha is checked exactly, since a
        // decoded JPEG must be opaque.
        for (int shift : {16, 8, 0}) ASSERT_NEAR(Channel(got, shift), Channel(want, shift), 6) << x << "," << y;
      }
    }
  }
}

TEST(ImageCodecs, RefusesEmptyForeignAndOversizedInput) {
  // SOF0 of the baseline fixture patched to a huge size.
  auto patchedJpeg = [](uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = ReadFixture("baseline.jpg");
    // Written as i + 8 < size because b[i + 8] is the furthest byte touched, and size - 8 would
    // wrap around for a file shorter than that.
    for (size_t i = 0; i + 8 < b.size(); ++i) {
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        // After the marker come two length bytes and one precision byte, then the height and the
        // width, high byte first. A height of 60000 is 0xEA60 and is written as EA, 60.
        b[i + 5] = static_cast<uint8_t>(h >> 8);
        b[i + 6] = static_cast<uint8_t>(h);
        b[i + 7] = static_cast<uint8_t>(w >> 8);
        b[i + 8] = static_cast<uint8_t>(w);
        break;
      }
    }
    return b;
  };
  const std::string html = "<html>not found</html>";
  // At 4 bytes a pixel, 20000 x 20000 needs 1,600,000,000 bytes and 16000 x 16000 needs
  // 1,024,000,000, so both are refused for their area.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {html.begin(), html.end()}},
      {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
      {"JPEG start only", {0xFF, 0xD8, 0xFF}},
      {"PNG of 100000 x 100000", ReadFixture("huge_dims.png")},
      {"PNG of 20000 x 20000 (too many bytes)", ReadFixture("huge_area.png")},
      {"JPEG of 60000 x 60000", patchedJpeg(60000, 60000)},
      {"JPEG of 16000 x 16000 (too many bytes)", patchedJpeg(16000, 16000)},
  };
  for (const auto& c : cases) {
    TBitmap bmp = FilledBitmap();
    std::string error;
    EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), bmp, &error)) << c.name;
    EXPECT_TRUE(bmp.IsEmpty()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    // Filled again, because the first attempt emptied it and the second must be seen to do the
    // same.
    bmp = FilledBitmap();
    EXPECT_FALSE(bmp.LoadFromBytes(c.bytes)) << c.name;
    EXPECT_TRUE(bmp.IsEmpty()) << c.name;
  }
  TBitmap bmp = FilledBitmap();
  EXPECT_FALSE(bmp.LoadFromBytes(nullptr, 0));
  EXPECT_TRUE(bmp.IsEmpty());
  TMemoryStream emptyStream;
  bmp = FilledBitmap();
  EXPECT_FALSE(bmp.LoadFromStream(emptyStream));
  EXPECT_TRUE(bmp.IsEmpty());
  // DecodePng and DecodeJpeg each refuse the other format.
  const std::vector<uint8_t> jpeg = ReadFixture("baseline.jpg");
  // The same bytes then decode with DecodeJpeg, so the refusal comes from the format and not from
  // damaged data.
  EXPECT_FALSE(DecodePng(jpeg.data(), jpeg.size(), bmp));
  EXPECT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), bmp));
}

TEST(ImageCodecs, TruncatedAndDamagedInputIsAnErrorResult) {
  for (const char* name : {"rgb8.png", "palette_trns.png", "interlaced.png", "rgba16.png", "baseline.jpg",
                           "progressive.jpg", "grey.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadFixture(name);
    const bool isPng = DetectImageFormat(bytes.data(), bytes.size()) == TImageFormat::Png;
    // Cut anywhere: a PNG must keep its whole IEND chunk but the last checksum (every pixel is
    // then present and verified); a JPEG must keep everything up to its end marker.
    const size_t mustFailBelow = isPng ? bytes.size() - 4 : bytes.size();
    for (size_t len = 0; len < bytes.size(); ++len) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));  // exact size for ASan
      TBitmap bmp = FilledBitmap();
      const bool ok = bmp.LoadFromBytes(cut);
      if (len < mustFailBelow) {
        ASSERT_FALSE(ok) << "cut at " << len;
      }
      // The rule for every outcome: success leaves an image, failure leaves an empty bitmap. Since
      // the bitmap starts filled, a decoder that fails without clearing it is caught.
      ASSERT_EQ(bmp.IsEmpty(), !ok) << "cut at " << len;
    }
    // Damage every byte: PNG checksums catch all of it; JPEG has none, so a damaged JPEG may
    // decode to other pixels, but never crashes and never succeeds with an empty bitmap.
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Flips the lowest bit, the highest bit or all bits. No mask is zero, so the byte really
      // changes each time.
      for (uint8_t mask : {0x01, 0x80, 0xFF}) {
        std::vector<uint8_t> bad = bytes;
        bad[i] ^= mask;
        TBitmap bmp = FilledBitmap();
        const bool ok = bmp.LoadFromBytes(bad);
        if (isPng) {
          // The mask is cast to int because a uint8_t would be printed as a character.
          ASSERT_FALSE(ok) << "byte " << i << " ^ " << int(mask);
        }
        ASSERT_EQ(bmp.IsEmpty(), !ok) << "byte " << i << " ^ " << int(mask);
      }
    }
  }
}
