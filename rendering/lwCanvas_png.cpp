#include "rendering/lwCanvas_png.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/lwBitmap.h"
#include "platform/lwThreads_budget.h"

namespace orvane {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kFilterUp = 2;
// zlib's run-length strategy on Up-filtered rows: where the map is flat the rows are runs of
// zeros, which it finds as well as the default strategy at a fraction of the time (the level only
// has to be above 0).
constexpr int kLevel = 1;
// Rows go to one strip until it holds about this many bytes; a picture of one strip is encoded
// on the calling thread. A smaller picture is cut into one strip per thread, down to strips of
// kMinStripBytes, so that a map of a few hundred kilobytes is not compressed on one thread while
// the others wait.
constexpr size_t kStripBytes = size_t{1} << 20;
constexpr size_t kMinStripBytes = size_t{128} << 10;
// Beyond four the threads slow each other down (memory bandwidth, shared cores) about as much as
// they add.
constexpr unsigned kMaxThreads = 4;

// One strip of rows, compressed as a piece of the zlib stream (raw deflate data).
struct TStrip {
  int32_t first = 0, rows = 0;
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uLong adler = 1;  // of the filtered bytes of the strip alone
  uLong length = 0;  // filtered bytes of the strip
  bool ok = false;
};

struct TSource {
  const uint8_t* bits;
  int stride;
  int32_t width, height;
  bool rgb24, alpha;
  size_t rowBytes() const { return static_cast<size_t>(width) * (alpha ? 4 : 3); }
};

const uint8_t* sourceRow(const TSource& S, int32_t y) { return S.bits + static_cast<ptrdiff_t>(y) * S.stride; }

// Adler-32 of the bytes summed in Adler followed by Count zeros: each zero adds the first sum to
// the second.
uLong adlerOfZeros(uLong Adler, size_t Count) {
  constexpr uLong kBase = 65521;
  const uLong a = Adler & 0xFFFF, b = Adler >> 16;
  return (((b + (Count % kBase) * a) % kBase) << 16) | a;
}

// Row y of the surface as the file's samples (R, G, B and, with alpha, A straight).
void convertRow(const TSource& S, int32_t y, uint8_t* Out) {
  const auto* px = reinterpret_cast<const uint32_t*>(sourceRow(S, y));
  if (!S.alpha) {
    for (int32_t x = 0; x < S.width; ++x, Out += 3) {
      const uint32_t c = px[x];
      Out[0] = static_cast<uint8_t>(c >> 16);
      Out[1] = static_cast<uint8_t>(c >> 8);
      Out[2] = static_cast<uint8_t>(c);
    }
    return;
  }
  for (int32_t x = 0; x < S.width; ++x, Out += 4) {
    const uint32_t c = px[x] >> 24 == 255 ? px[x] : UnpremultiplyColor(px[x]);
    Out[0] = static_cast<uint8_t>(c >> 16);
    Out[1] = static_cast<uint8_t>(c >> 8);
    Out[2] = static_cast<uint8_t>(c);
    Out[3] = static_cast<uint8_t>(c >> 24);
  }
}

bool everyPixelOpaque(const TSource& S) {
  for (int32_t y = 0; y < S.height; ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(S.bits + static_cast<ptrdiff_t>(y) * S.stride);
    uint32_t all = 0xFF000000u;
    for (int32_t x = 0; x < S.width; ++x) all &= px[x];
    if ((all >> 24) != 255) return false;
  }
  return true;
}

// A raw deflate stream that compresses one strip after another (reset between them), with the
// row buffers of its thread.
class TStripCompressor {
public:
  explicit TStripCompressor(const TSource& Source)
      : S(Source), above(S.rowBytes()), row(S.rowBytes()), filtered(S.rowBytes() + 1) {
    ready = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
  }
  ~TStripCompressor() {
    if (ready) deflateEnd(&z);
  }
  TStripCompressor(const TStripCompressor&) = delete;
  TStripCompressor& operator=(const TStripCompressor&) = delete;

  // Filters and compresses the rows of Strip; the last strip ends the deflate stream, the others
  // end on a byte boundary so that the next strip's data follows them.
  void Compress(TStrip& Strip, bool Last) {
    if (!ready || deflateReset(&z) != Z_OK) return;
    const size_t rowBytes = S.rowBytes();
    if (Strip.first > 0)
      convertRow(S, Strip.first - 1, above.data());
    else
      std::fill(above.begin(), above.end(), uint8_t{0});
    const uLong total = static_cast<uLong>(rowBytes + 1) * static_cast<uLong>(Strip.rows);
    // Not zeroed: only the pages deflate writes are touched.
    size_t capacity = deflateBound(&z, total) + 64;
    Strip.data.reset(new uint8_t[capacity]);
    z.next_out = Strip.data.get();
    z.avail_out = static_cast<uInt>(capacity);
    filtered[0] = kFilterUp;
    uLong adler = adler32(0, nullptr, 0);
    const size_t pixelBytes = static_cast<size_t>(S.width) * 4;
    bool zeros = false;  // whether filtered holds the zeros of a row like the one above
    for (int32_t i = 0; i < Strip.rows; ++i) {
      const int32_t y = Strip.first + i;
      if (y > 0 && std::memcmp(sourceRow(S, y), sourceRow(S, y - 1), pixelBytes) == 0) {
        // The same pixels as the row above (a flat margin, open sea): nothing to convert, and the
        // filtered row is zeros.
        if (!zeros) std::fill(filtered.begin() + 1, filtered.end(), uint8_t{0});
        zeros = true;
        adler = adlerOfZeros(adler32(adler, filtered.data(), 1), rowBytes);
      } else {
        convertRow(S, y, row.data());
        for (size_t k = 0; k < rowBytes; ++k) filtered[k + 1] = static_cast<uint8_t>(row[k] - above[k]);
        std::swap(row, above);
        zeros = false;
        adler = adler32(adler, filtered.data(), static_cast<uInt>(filtered.size()));
      }
      z.next_in = filtered.data();
      z.avail_in = static_cast<uInt>(filtered.size());
      const int flush = i + 1 < Strip.rows ? Z_NO_FLUSH : Last ? Z_FINISH : Z_SYNC_FLUSH;
      for (;;) {
        if (z.avail_out == 0) {  // past the bound: more room
          std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity * 2]);
          std::memcpy(larger.get(), Strip.data.get(), capacity);
          Strip.data = std::move(larger);
          z.next_out = Strip.data.get() + capacity;
          z.avail_out = static_cast<uInt>(capacity);
          capacity *= 2;
        }
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return;
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
      }
    }
    Strip.size = z.total_out;
    Strip.adler = adler;
    Strip.length = total;
    Strip.ok = true;
  }

private:
  const TSource& S;
  z_stream z{};
  bool ready = false;
  std::vector<uint8_t> above, row, filtered;
};

void putU32(std::vector<uint8_t>& Out, uint32_t V) {
  const uint8_t b[4] = {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8),
                        static_cast<uint8_t>(V)};
  Out.insert(Out.end(), b, b + 4);
}

// A chunk of the given type whose data is Head, Body and Tail one after the other.
void putChunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Head, const uint8_t* Body,
              size_t BodySize, const std::vector<uint8_t>& Tail) {
  putU32(Out, static_cast<uint32_t>(Head.size() + BodySize + Tail.size()));
  const size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Head.begin(), Head.end());
  Out.insert(Out.end(), Body, Body + BodySize);
  Out.insert(Out.end(), Tail.begin(), Tail.end());
  putU32(Out, static_cast<uint32_t>(crc32(0, Out.data() + start, static_cast<uInt>(Out.size() - start))));
}

bool refuse(std::vector<uint8_t>& Out, std::string* Error, const char* Why) {
  Out.clear();
  if (Error != nullptr) *Error = std::string("PNG: ") + Why;
  return false;
}

}  // namespace

bool EncodeSurfacePng(cairo_surface_t* Surface, std::vector<uint8_t>& Out, std::string* Error) {
  Out.clear();
  if (Surface == nullptr || cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS)
    return refuse(Out, Error, "no surface, or a surface in an error state");
  if (cairo_surface_get_type(Surface) != CAIRO_SURFACE_TYPE_IMAGE) return refuse(Out, Error, "not an image surface");
  const cairo_format_t format = cairo_image_surface_get_format(Surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
    return refuse(Out, Error, "only ARGB32 and RGB24 surfaces are written");
  cairo_surface_flush(Surface);
  TSource source{cairo_image_surface_get_data(Surface), cairo_image_surface_get_stride(Surface),
                 cairo_image_surface_get_width(Surface), cairo_image_surface_get_height(Surface),
                 format == CAIRO_FORMAT_RGB24, false};
  if (source.bits == nullptr || source.width <= 0 || source.height <= 0) return refuse(Out, Error, "empty surface");
  source.alpha = !source.rgb24 && !everyPixelOpaque(source);

  try {
    const size_t rowBytes = source.rowBytes() + 1;
    const unsigned cores = std::clamp(HelperThreadBudget(), 1u, kMaxThreads);
    const size_t stripBytes =
        std::clamp(rowBytes * static_cast<size_t>(source.height) / cores, kMinStripBytes, kStripBytes);
    const auto rowsPerStrip = static_cast<int32_t>(std::clamp<size_t>(stripBytes / rowBytes, 16, 1 << 20));
    std::vector<TStrip> strips;
    for (int32_t y = 0; y < source.height; y += rowsPerStrip) {
      TStrip& s = strips.emplace_back();
      s.first = y;
      s.rows = std::min(rowsPerStrip, source.height - y);
    }
    const size_t count = strips.size();
    const auto work = [&](std::atomic<size_t>& next) {
      try {
        TStripCompressor compressor(source);
        for (size_t i = next++; i < count; i = next++) compressor.Compress(strips[i], i + 1 == count);
      } catch (const std::bad_alloc&) {
        // the strips left are not ok
      }
    };
    std::atomic<size_t> next{0};
    const unsigned threads = std::min<unsigned>({std::max(1u, HelperThreadBudget()), kMaxThreads,
                                                 static_cast<unsigned>(count)});
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work, std::ref(next));
      } catch (const std::system_error&) {
        break;  // fewer threads: the others take their strips
      }
    }
    work(next);
    for (std::thread& t : helpers) t.join();

    uLong adler = adler32(0, nullptr, 0);
    size_t size = sizeof kSignature + 25 + 12;
    for (const TStrip& s : strips) {
      if (!s.ok) return refuse(Out, Error, "out of memory");
      adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.length));
      size += s.size + 12;
    }
    Out.reserve(size + 6);
    Out.insert(Out.end(), kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    putU32(header, static_cast<uint32_t>(source.width));
    putU32(header, static_cast<uint32_t>(source.height));
    header.insert(header.end(), {8, static_cast<uint8_t>(source.alpha ? 6 : 2), 0, 0, 0});
    putChunk(Out, "IHDR", header, nullptr, 0, {});
    // The zlib header (32K window, fastest level) before the first strip, the checksum after the last.
    const std::vector<uint8_t> zlibHeader{0x78, 0x01};
    std::vector<uint8_t> checksum;
    putU32(checksum, static_cast<uint32_t>(adler));
    for (size_t i = 0; i < count; ++i)
      putChunk(Out, "IDAT", i == 0 ? zlibHeader : std::vector<uint8_t>{}, strips[i].data.get(), strips[i].size,
               i + 1 == count ? checksum : std::vector<uint8_t>{});
    putChunk(Out, "IEND", {}, nullptr, 0, {});
    return true;
  } catch (const std::bad_alloc&) {
    return refuse(Out, Error, "out of memory");
  }
}

bool WriteSurfacePng(cairo_surface_t* Surface, const std::string& FileName, std::string* Error) {
  std::vector<uint8_t> bytes;
  if (!EncodeSurfacePng(Surface, bytes, Error)) return false;
  std::FILE* f = std::fopen(FileName.c_str(), "wb");
  if (f == nullptr) {
    if (Error != nullptr) *Error = "cannot create \"" + FileName + "\": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int why = errno;
  if (std::fclose(f) != 0 || !written) {
    if (Error != nullptr) *Error = "cannot write \"" + FileName + "\": " + std::strerror(written ? errno : why);
    // What was written of a file is removed (a device or a pipe given as the file stays).
    struct stat st {};
    if (::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(FileName.c_str());
    return false;
  }
  return true;
}

}  // namespace orvane
