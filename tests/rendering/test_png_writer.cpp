// The PNG writer of image surfaces: every file is read back by libspng and compared pixel for
// pixel with the surface, and with what Cairo's own writer (libpng) makes of the same surface.
#include <gtest/gtest.h>

#include <cairo.h>
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwThreads_budget.h"
#include "rendering/lwCanvas_png.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

// An empty `error` means the whole file was decoded. If even the header could not be read, the
// size and colour type stay 0.
struct TDecoded {
  std::string error;
  uint32_t width = 0, height = 0;
  uint8_t colourType = 0;
  std::vector<uint8_t> rgba;  // straight R, G, B, A per pixel
};

// Each step runs only while `rc` is 0, so the first failure is the one reported. Asking for RGBA8
// gives four bytes a pixel for RGB files too, with alpha 255, which lets files of either colour
// type be compared with the same pixel list.
TDecoded Decode(const std::vector<uint8_t>& File) {
  TDecoded d;
  spng_ctx* ctx = spng_ctx_new(0);
  // A wrong checksum in a critical or an ancillary chunk becomes a decoding error, so the tests
  // check the CRCs along with the pixels.
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  int rc = spng_set_png_buffer(ctx, File.data(), File.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx, &ihdr);
  size_t size = 0;
  if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  if (rc == 0) {
    d.rgba.resize(size);
    rc = spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0);
  }
  if (rc != 0) d.error = spng_strerror(rc);
  d.width = ihdr.width;
  d.height = ihdr.height;
  d.colourType = ihdr.color_type;
  spng_ctx_free(ctx);
  return d;
}

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The surface's pixels as straight R, G, B, A (RGB24: opaque).
std::vector<uint8_t> StraightPixels(cairo_surface_t* S) {
  // Cairo may hold back drawing; the flush completes it before the memory is read directly.
  cairo_surface_flush(S);
  const int w = cairo_image_surface_get_width(S), h = cairo_image_surface_get_height(S);
  const bool rgb24 = cairo_image_surface_get_format(S) == CAIRO_FORMAT_RGB24;
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    // The stride counts bytes, so the row address is worked out on the byte pointer before the
    // cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(S) +
                                                        y * cairo_image_surface_get_stride(S));
    for (int x = 0; x < w; ++x) {
      // The top byte of an RGB24 pixel is undefined in Cairo, hence the forced alpha of 255.
      // ARGB32 pixels are premultiplied, while PNG stores straight colours.
      const uint32_t c = rgb24 ? (row[x] | 0xFF000000u) : UnpremultiplyColor(row[x]);
      out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                             static_cast<uint8_t>(c >> 24)});
    }
  }
  return out;
}

// What a surface holds: a map-like picture (flat fields, anti-aliased edges, text-like noise)
// so that the compressor finds runs and literals alike.
enum class TFill { Map, Noise, Translucent, Flat };

// The picture depends only on the arguments, so a failure can be repeated. The caller owns the
// surface and must destroy it.
cairo_surface_t* MakeSurface(cairo_format_t Format, int W, int H, TFill Fill) {
  cairo_surface_t* s = cairo_image_surface_create(Format, W, H);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.67, 0.83, 0.87);
  cairo_paint(cr);
  if (Fill == TFill::Map || Fill == TFill::Translucent) {
    for (int i = 0; i < 40; ++i) {
      cairo_set_source_rgba(cr, (i * 37 % 255) / 255.0, (i * 91 % 255) / 255.0, (i * 53 % 255) / 255.0,
                            Fill == TFill::Translucent ? 0.05 + (i % 19) / 20.0 : 1.0);
      // The remainders keep the centres on the surface. The + 1 keeps the last divisor above zero
      // for widths below 3: a width of 1 gives 1 / 3 + 1 = 1.
      cairo_arc(cr, (i * 7919) % W, (i * 104729) % H, 3 + (i * 31) % (W / 3 + 1), 0, 6.283);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  uint8_t* bits = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // A fixed seed for a simple generator; its unsigned arithmetic wraps around by definition.
  uint32_t seed = 12345;
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bits + y * stride);
    for (int x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The shift leaves 24 random bits under an alpha of 255, so noise stays opaque and is
      // expected as RGB.
      if (Fill == TFill::Noise) row[x] = 0xFF000000u | (seed >> 8);
      if (Fill == TFill::Translucent && x % 17 == 0) {
        // Premultiplied values of every alpha, fully transparent ones included.
        const uint32_t a = (seed >> 24) & 0xFF;
        // No channel may exceed its alpha in a premultiplied pixel. With an alpha of 200, red is
        // at most 200, green is 150 and blue is 100.
        const uint32_t c = a == 0 ? 0 : (seed >> 8) % (a + 1);
        row[x] = (a << 24) | (c << 16) | ((a * 3 / 4) << 8) | (a / 2);
      }
    }
  }
  // Tells Cairo that the pixels were changed behind its back, as it requires after direct writes.
  cairo_surface_mark_dirty(s);
  return s;
}

TEST(PngWriter, FilesReadBackAsTheSurfaceAndAsCairoWritesIt) {
  struct TCase {
    const char* name;
    cairo_format_t format;
    int w, h;
    TFill fill;
    uint8_t colourType;  // 2 RGB, 6 RGBA
  };
  const TCase cases[] = {
      {"opaque map", CAIRO_FORMAT_ARGB32, 1024, 512, TFill::Map, 2},
      // Many strips, compressed on several threads; one row ending each strip differs.
      {"tall, many strips", CAIRO_FORMAT_ARGB32, 700, 3001, TFill::Map, 2},
      {"noise, stored nearly as it is", CAIRO_FORMAT_ARGB32, 613, 257, TFill::Noise, 2},
      {"translucent pixels keep their alpha", CAIRO_FORMAT_ARGB32, 515, 1100, TFill::Translucent, 6},
      {"RGB24", CAIRO_FORMAT_RGB24, 333, 222, TFill::Map, 2},
      {"one pixel", CAIRO_FORMAT_ARGB32, 1, 1, TFill::Flat, 2},
      {"one column", CAIRO_FORMAT_ARGB32, 1, 4000, TFill::Noise, 2},
      {"one row", CAIRO_FORMAT_ARGB32, 5000, 1, TFill::Noise, 2},
      {"flat", CAIRO_FORMAT_ARGB32, 4096, 600, TFill::Flat, 2},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    cairo_surface_t* s = MakeSurface(c.format, c.w, c.h, c.fill);
    std::vector<uint8_t> ours;
    std::string error;
    ASSERT_TRUE(EncodeSurfacePng(s, ours, &error)) << error;
    const TDecoded got = Decode(ours);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.width, static_cast<uint32_t>(c.w));
    EXPECT_EQ(got.height, static_cast<uint32_t>(c.h));
    // The type follows the pixels and not only the format: ARGB32 surfaces whose pixels are all
    // opaque are expected as RGB, and only the translucent one as RGBA.
    EXPECT_EQ(got.colourType, c.colourType);
    // Compared inside `EXPECT_TRUE` so that a mismatch does not print both vectors, which hold
    // over 8 million bytes each for the 700 x 3001 picture.
    EXPECT_TRUE(got.rgba == StraightPixels(s)) << "pixels differ from the surface";

    ASSERT_EQ(cairo_surface_write_to_png(s, dir.file("cairo.png").c_str()), CAIRO_STATUS_SUCCESS);
    const TDecoded cairo = Decode(ReadFile(dir.file("cairo.png")));
    ASSERT_EQ(cairo.error, "");
    // For translucent pixels this also demands the same rounding as Cairo's when the alpha is
    // divided out.
    EXPECT_TRUE(got.rgba == cairo.rgba) << "pixels differ from Cairo's file";

    // The file on disk is the encoded bytes.
    ASSERT_TRUE(WriteSurfacePng(s, dir.file("ours.png"), &error)) << error;
    // The bytes come from a second call, so the encoder must also give the same output twice under
    // an unchanged budget.
    EXPECT_TRUE(ReadFile(dir.file("ours.png")) == ours);
    cairo_surface_destroy(s);
  }
}

TEST(PngWriter, TheSamePixelsWhateverTheThreadBudget) {
  // The budget sets how the rows are cut into strips and how many threads compress them.
  cairo_surface_t* s = MakeSurface(CAIRO_FORMAT_ARGB32, 700, 3001, TFill::Map);
  for (const unsigned budget : {1u, 2u, 3u, 0u}) {
    SCOPED_TRACE(budget);
    SetHelperThreadBudget(budget);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeSurfacePng(s, bytes, &error)) << error;
    const TDecoded got = Decode(bytes);
    ASSERT_EQ(got.error, "");
    // Only the decoded pixels are compared, since rows cut into other strips may compress to other
    // bytes.
    EXPECT_TRUE(got.rgba == StraightPixels(s)) << "pixels differ from the surface";
  }
  SetHelperThreadBudget(0);
  cairo_surface_destroy(s);
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
  TempDir dir;
  cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10);
  // Cairo answers a negative width with a surface in an error state, not with a null pointer, so
  // this case differs from the one without a surface.
  cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, 10);
  // Valid in itself, so the cases that use it can fail only because of their file name.
  cairo_surface_t* good = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  struct TCase {
    const char* name;
    cairo_surface_t* surface;
    std::string file;
    const char* reason;
  };
  const TCase cases[] = {
      {"no surface", nullptr, dir.file("a.png"), "error state"},
      {"a surface in an error state", broken, dir.file("b.png"), "error state"},
      {"an A8 surface", a8, dir.file("c.png"), "ARGB32 and RGB24"},
      {"a folder that does not exist", good, dir.file("none/d.png"), "cannot create"},
      {"a folder as the file", good, dir.path().string(), "cannot create"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(WriteSurfacePng(c.surface, c.file, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The folder given as a file exists before the call, so only the other names can show that a
    // refusal leaves no file behind.
    if (c.file != dir.path().string()) {
      EXPECT_FALSE(std::filesystem::exists(c.file));
    }
  }
  // Filled beforehand to show that a refusal empties the output; the call also leaves out the
  // error argument, which is optional.
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(EncodeSurfacePng(a8, bytes));
  EXPECT_TRUE(bytes.empty());
  cairo_surface_destroy(a8);
  cairo_surface_destroy(broken);
  cairo_surface_destroy(good);
}

}  // namespace
}  // namespace orvane::test
