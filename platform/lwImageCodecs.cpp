#include "platform/lwImageCodecs.h"

#include <spng.h>
#include <turbojpeg.h>

#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace orvane {

namespace {

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Limits for the ancillary chunks libspng keeps in memory (text, profiles, ...).
constexpr size_t PngChunkLimit = size_t{16} << 20;
constexpr size_t PngChunkCacheLimit = size_t{64} << 20;

bool fail(TBitmap& Bitmap, std::string* Error, std::string Message) {
  Bitmap.SetSize(0, 0);
  if (Error) *Error = std::move(Message);
  return false;
}

bool sizeAcceptable(uint64_t Width, uint64_t Height) {
  return Width > 0 && Height > 0 && Width <= static_cast<uint64_t>(MaxBitmapSide) &&
         Height <= static_cast<uint64_t>(MaxBitmapSide) && Width * Height * 4 <= MaxDecodedImageBytes;
}

std::string sizeText(uint64_t Width, uint64_t Height) {
  return std::to_string(Width) + " x " + std::to_string(Height);
}

struct SpngContext {
  spng_ctx* ctx;
  explicit SpngContext(int flags) : ctx(spng_ctx_new(flags)) {}
  ~SpngContext() {
    if (ctx) spng_ctx_free(ctx);
  }
  SpngContext(const SpngContext&) = delete;
  SpngContext& operator=(const SpngContext&) = delete;
};

std::string pngError(int rc) { return std::string("PNG: ") + spng_strerror(rc); }

// Bytes R, G, B, A (straight) -> premultiplied native uint32, in place.
void rgbaBytesToPremultiplied(uint8_t* Row, int32_t Width) noexcept {
  uint32_t* out = reinterpret_cast<uint32_t*>(Row);
  for (int32_t x = 0; x < Width; ++x) {
    const uint8_t* s = Row + static_cast<ptrdiff_t>(x) * 4;
    const uint32_t r = s[0], g = s[1], b = s[2], a = s[3];
    uint32_t p;
    if (a == 255) {
      p = 0xFF000000u | (r << 16) | (g << 8) | b;
    } else if (a == 0) {
      p = 0;
    } else {
      p = (a << 24) | (detail::MulDiv255(r, a) << 16) | (detail::MulDiv255(g, a) << 8) | detail::MulDiv255(b, a);
    }
    out[x] = p;
  }
}

// Premultiplied native uint32 -> bytes R, G, B, A (straight).
void premultipliedToRgbaBytes(const uint32_t* Row, uint8_t* Out, int32_t Width) noexcept {
  for (int32_t x = 0; x < Width; ++x) {
    const uint32_t c = UnpremultiplyColor(Row[x]);
    uint8_t* d = Out + static_cast<ptrdiff_t>(x) * 4;
    d[0] = static_cast<uint8_t>(c >> 16);
    d[1] = static_cast<uint8_t>(c >> 8);
    d[2] = static_cast<uint8_t>(c);
    d[3] = static_cast<uint8_t>(c >> 24);
  }
}

// A TurboJPEG decompressor for one decode. Handles are cheap to make, and one that has met an
// error is not reliably reusable (later headers can fail or report the former image's size).
struct TjDecompressor {
  tjhandle handle = tjInitDecompress();
  TjDecompressor() = default;
  ~TjDecompressor() {
    if (handle) tjDestroy(handle);
  }
  TjDecompressor(const TjDecompressor&) = delete;
  TjDecompressor& operator=(const TjDecompressor&) = delete;
};

std::string jpegError(tjhandle Handle) {
  const char* text = tjGetErrorStr2(Handle);
  return std::string("JPEG: ") + (text ? text : "decoding failed");
}

constexpr int NativeBgraFormat = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

}  // namespace

TImageFormat DetectImageFormat(const uint8_t* Data, size_t Size) noexcept {
  if (!Data) return TImageFormat::Unknown;
  if (Size >= 8 && std::memcmp(Data, PngSignature, 8) == 0) return TImageFormat::Png;
  if (Size >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF) return TImageFormat::Jpeg;
  return TImageFormat::Unknown;
}

bool DecodeImage(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error) {
  switch (DetectImageFormat(Data, Size)) {
    case TImageFormat::Png:
      return DecodePng(Data, Size, Bitmap, Error);
    case TImageFormat::Jpeg:
      return DecodeJpeg(Data, Size, Bitmap, Error);
    default:
      return fail(Bitmap, Error, Size == 0 ? "no image data" : "not a PNG or JPEG image");
  }
}

bool DecodePng(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error) {
  if (DetectImageFormat(Data, Size) != TImageFormat::Png) return fail(Bitmap, Error, "not a PNG image");
  if (Size > MaxEncodedImageBytes) return fail(Bitmap, Error, "PNG: file too large");
  try {
    SpngContext png(0);
    if (!png.ctx) return fail(Bitmap, Error, "PNG: out of memory");
    spng_set_image_limits(png.ctx, MaxBitmapSide, MaxBitmapSide);
    // A damaged ancillary chunk (tRNS, for one) is an error too, not silently dropped.
    spng_set_crc_action(png.ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(png.ctx, PngChunkLimit, PngChunkCacheLimit);
    int rc = spng_set_png_buffer(png.ctx, Data, Size);
    spng_ihdr ihdr{};
    if (rc == 0) rc = spng_get_ihdr(png.ctx, &ihdr);
    if (rc != 0) return fail(Bitmap, Error, pngError(rc));
    if (!sizeAcceptable(ihdr.width, ihdr.height)) {
      return fail(Bitmap, Error, "PNG: image size not supported (" + sizeText(ihdr.width, ihdr.height) + ")");
    }
    rc = spng_decode_image(png.ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (rc != 0) return fail(Bitmap, Error, pngError(rc));

    const auto width = static_cast<int32_t>(ihdr.width);
    const auto height = static_cast<int32_t>(ihdr.height);
    TBitmap image(width, height);
    TBitmapData data;
    image.Map(TMapAccess::Write, data);
    uint8_t* bits = reinterpret_cast<uint8_t*>(data.Scanline(0));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Rows arrive in file order; interlaced images visit each row once per pass, and libspng
    // fills in that pass's pixels, so every row is decoded into its final place as RGBA bytes
    // and converted once all passes are done.
    do {
      spng_row_info info{};
      rc = spng_get_row_info(png.ctx, &info);
      if (rc != 0) break;
      if (info.row_num >= ihdr.height) return fail(Bitmap, Error, "PNG: row out of range");
      rc = spng_decode_row(png.ctx, bits + static_cast<ptrdiff_t>(info.row_num) * data.Pitch(), rowBytes);
    } while (rc == 0);
    if (rc != SPNG_EOI) return fail(Bitmap, Error, pngError(rc));
    // The chunks after the image data, up to IEND: a file cut off there is not complete.
    rc = spng_decode_chunks(png.ctx);
    if (rc != 0) return fail(Bitmap, Error, pngError(rc));

    for (int32_t y = 0; y < height; ++y) {
      rgbaBytesToPremultiplied(bits + static_cast<ptrdiff_t>(y) * data.Pitch(), width);
    }
    data.Unmap();
    Bitmap = std::move(image);
    return true;
  } catch (const EBitmapError& e) {
    return fail(Bitmap, Error, std::string("PNG: ") + e.what());
  } catch (const std::bad_alloc&) {
    return fail(Bitmap, Error, "PNG: out of memory");
  }
}

bool DecodeJpeg(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error) {
  if (DetectImageFormat(Data, Size) != TImageFormat::Jpeg) return fail(Bitmap, Error, "not a JPEG image");
  if (Size > MaxEncodedImageBytes) return fail(Bitmap, Error, "JPEG: file too large");
  try {
    TjDecompressor decompressor;
    tjhandle tj = decompressor.handle;
    if (!tj) return fail(Bitmap, Error, "JPEG: decoder not available");
    const auto jpegSize = static_cast<unsigned long>(Size);
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, Data, jpegSize, &width, &height, &subsamp, &colorspace) != 0) {
      return fail(Bitmap, Error, jpegError(tj));
    }
    if (width <= 0 || height <= 0 || !sizeAcceptable(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
      return fail(Bitmap, Error, "JPEG: image size not supported (" + sizeText(width, height) + ")");
    }
    // A warning (premature end of data, corrupt data) is a failure; scans are limited so that a
    // crafted progressive file cannot keep the decoder busy.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    TBitmap image(width, height);
    TBitmapData data;
    image.Map(TMapAccess::Write, data);
    uint8_t* bits = reinterpret_cast<uint8_t*>(data.Scanline(0));
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
      // libjpeg cannot turn CMYK into RGB itself: take the inks and convert here.
      std::vector<uint8_t> cmyk(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      if (tjDecompress2(tj, Data, jpegSize, cmyk.data(), width, width * 4, height, TJPF_CMYK, flags) != 0) {
        return fail(Bitmap, Error, jpegError(tj));
      }
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = cmyk.data() + static_cast<size_t>(y) * width * 4;
        uint32_t* out = data.Scanline(y);
        for (int x = 0; x < width; ++x, s += 4) {
          const uint32_t k = s[3];
          out[x] = 0xFF000000u | (detail::MulDiv255(s[0], k) << 16) | (detail::MulDiv255(s[1], k) << 8) |
                   detail::MulDiv255(s[2], k);
        }
      }
    } else {
      // Opaque pixels need no premultiplication: decode straight into the surface.
      if (tjDecompress2(tj, Data, jpegSize, bits, width, data.Pitch(), height, NativeBgraFormat, flags) != 0) {
        return fail(Bitmap, Error, jpegError(tj));
      }
    }
    data.Unmap();
    Bitmap = std::move(image);
    return true;
  } catch (const EBitmapError& e) {
    return fail(Bitmap, Error, std::string("JPEG: ") + e.what());
  } catch (const std::bad_alloc&) {
    return fail(Bitmap, Error, "JPEG: out of memory");
  }
}

namespace {
int appendToVector(spng_ctx*, void* User, void* Source, size_t Length) {
  auto* out = static_cast<std::vector<uint8_t>*>(User);
  try {
    const auto* bytes = static_cast<const uint8_t*>(Source);
    out->insert(out->end(), bytes, bytes + Length);
    return 0;
  } catch (...) {
    return SPNG_IO_ERROR;
  }
}
}  // namespace

bool EncodePng(const TBitmap& Bitmap, std::vector<uint8_t>& Out, std::string* Error) {
  Out.clear();
  auto fail = [&](std::string message) {
    Out.clear();
    if (Error) *Error = std::move(message);
    return false;
  };
  if (Bitmap.IsEmpty()) return fail("PNG: empty bitmap");
  try {
    SpngContext png(SPNG_CTX_ENCODER);
    if (!png.ctx) return fail("PNG: out of memory");
    int rc = spng_set_png_stream(png.ctx, appendToVector, &Out);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(Bitmap.Width());
    ihdr.height = static_cast<uint32_t>(Bitmap.Height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (rc == 0) rc = spng_set_ihdr(png.ctx, &ihdr);
    if (rc == 0) rc = spng_encode_image(png.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (rc != 0) return fail(pngError(rc));

    cairo_surface_t* surface = Bitmap.Surface();
    cairo_surface_flush(surface);
    const uint8_t* bits = cairo_image_surface_get_data(surface);
    const int pitch = cairo_image_surface_get_stride(surface);
    const size_t rowBytes = static_cast<size_t>(Bitmap.Width()) * 4;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < Bitmap.Height() && rc == 0; ++y) {
      premultipliedToRgbaBytes(reinterpret_cast<const uint32_t*>(bits + static_cast<ptrdiff_t>(y) * pitch), row.data(),
                               Bitmap.Width());
      rc = spng_encode_row(png.ctx, row.data(), rowBytes);
    }
    if (rc != SPNG_EOI) return fail(pngError(rc));
    return true;
  } catch (const std::bad_alloc&) {
    return fail("PNG: out of memory");
  }
}

}  // namespace orvane
