// Stamps: made once from a drawn symbol, composited into the surface's own bitmap by whole pixels.
#include "rendering/ulwGraphics_stamp.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

// The four 8-bit channels of x times a / 255, each rounded to nearest (the Cairo image backend's
// rounding; exact for a = 255).
inline uint32_t mulChannels(uint32_t x, uint32_t a) noexcept {
  uint32_t lo = (x & 0x00FF00FFu) * a + 0x00800080u;
  lo = ((lo + ((lo >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t hi = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  hi = (hi + ((hi >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return hi | lo;
}

// Premultiplied source over destination. A premultiplied colour has no channel above its alpha,
// so the sum cannot carry from one channel into the next.
inline uint32_t over(uint32_t src, uint32_t dst) noexcept { return src + mulChannels(dst, 255 - (src >> 24)); }

#if defined(__SSE2__)
// Two pixels widened to 16-bit channels: each channel times (255 - the pixel's source alpha) / 255,
// rounded as mulChannels.
inline __m128i mulInverseAlpha(__m128i dst16, __m128i src16) noexcept {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src16, 0xFF), 0xFF);
  const __m128i inv = _mm_xor_si128(alpha, _mm_set1_epi16(0x00FF));
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(dst16, inv), _mm_set1_epi16(0x0080));
  t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
  return _mm_srli_epi16(t, 8);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Src over Dst for eight pixels.
__attribute__((target("avx2"))) inline void over8(uint32_t* Dst, const uint32_t* Src) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(0x0080), full = _mm256_set1_epi16(0x00FF);
  const __m256i alphaLanes = _mm256_set_epi8(15, 14, 15, 14, 15, 14, 15, 14, 7, 6, 7, 6, 7, 6, 7, 6, 15, 14, 15, 14,
                                             15, 14, 15, 14, 7, 6, 7, 6, 7, 6, 7, 6);
  const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst));
  __m256i res[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i s16 = k == 0 ? _mm256_unpacklo_epi8(src, zero) : _mm256_unpackhi_epi8(src, zero);
    const __m256i d16 = k == 0 ? _mm256_unpacklo_epi8(dst, zero) : _mm256_unpackhi_epi8(dst, zero);
    const __m256i inv = _mm256_xor_si256(_mm256_shuffle_epi8(s16, alphaLanes), full);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, inv), half);
    t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
    res[k] = _mm256_srli_epi16(t, 8);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_add_epi8(src, _mm256_packus_epi16(res[0], res[1])));
}

// Eight pixels at a time where the processor has AVX2; N a multiple of 4. Returns the pixels done.
__attribute__((target("avx2"))) int64_t overSpanWide(uint32_t* Dst, const uint32_t* Src, int64_t N) noexcept {
  int64_t i = 0;
  for (; i + 8 <= N; i += 8) over8(Dst + i, Src + i);
  return i;
}

// Src over Dst for eight pixels, with Inv holding each source pixel's 255 - alpha in both 16-bit
// halves: the blue/red and green/alpha channel pairs are scaled where they lie, in 16-bit lanes,
// with (t * 257) >> 16 as the rounding division by 255 (the same as mulChannels for every t below
// 65536), so no byte is unpacked, shuffled or packed.
__attribute__((target("avx2"))) inline void over8Inverse(uint32_t* Dst, const uint32_t* Src,
                                                         const uint32_t* Inv) noexcept {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i half = _mm256_set1_epi16(0x0080), by257 = _mm256_set1_epi16(0x0101);
  const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  const __m256i inv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inv));
  const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst));
  __m256i br = _mm256_and_si256(dst, evenBytes);
  __m256i ga = _mm256_srli_epi16(dst, 8);
  br = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(br, inv), half), by257);
  ga = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(ga, inv), half), by257);
  const __m256i scaled = _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_add_epi8(src, scaled));
}

// Rows of exactly 8 x Groups pixels: the same work on every row, so the processor foresees every
// branch (rows of varying length cost more in missed guesses than the transparent pixels they
// skip).
template <int Groups>
__attribute__((target("avx2"))) void overRowsWide(uint8_t* Dst, ptrdiff_t Pitch, const uint32_t* Src,
                                                  const uint32_t* Inv, int64_t Rows) {
  for (int64_t r = 0; r < Rows; ++r) {
    for (int g = 0; g < Groups; ++g)
      over8Inverse(reinterpret_cast<uint32_t*>(Dst) + 8 * g, Src + 8 * g, Inv + 8 * g);
    Dst += Pitch;
    Src += 8 * Groups;
    Inv += 8 * Groups;
  }
}

// Rows of Width pixels (a multiple of 8) with AVX2; false when Width is not one it has a fixed
// row for.
bool overRowsFixed(uint8_t* Dst, ptrdiff_t Pitch, const uint32_t* Src, const uint32_t* Inv, int64_t Width,
                   int64_t Rows) {
  switch (Width / 8) {
    case 1: overRowsWide<1>(Dst, Pitch, Src, Inv, Rows); return true;
    case 2: overRowsWide<2>(Dst, Pitch, Src, Inv, Rows); return true;
    case 3: overRowsWide<3>(Dst, Pitch, Src, Inv, Rows); return true;
    case 4: overRowsWide<4>(Dst, Pitch, Src, Inv, Rows); return true;
    case 5: overRowsWide<5>(Dst, Pitch, Src, Inv, Rows); return true;
    case 6: overRowsWide<6>(Dst, Pitch, Src, Inv, Rows); return true;
    case 7: overRowsWide<7>(Dst, Pitch, Src, Inv, Rows); return true;
    case 8: overRowsWide<8>(Dst, Pitch, Src, Inv, Rows); return true;
    default: return false;
  }
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Threads a large batch of stamps is composited on: the processor's, at most four.
size_t StampThreads() noexcept {
  static const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  return threads;
}

// Src over Dst for N pixels.
inline void overSpan(uint32_t* Dst, const uint32_t* Src, int64_t N) noexcept {
  int64_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2 && N >= 8) i = overSpanWide(Dst, Src, N);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= N; i += 4) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
    const __m128i lo = mulInverseAlpha(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(src, zero));
    const __m128i hi = mulInverseAlpha(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(src, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), _mm_add_epi8(src, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; i < N; ++i) Dst[i] = over(Src[i], Dst[i]);
}

}  // namespace

TLWStamp::TLWStamp(TBitmap& Source, int32_t OriginX, int32_t OriginY) {
  TBitmapData data;
  if (!Source.Map(TMapAccess::Read, data)) return;
  const int32_t w = data.Width(), h = data.Height();
  int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = data.Scanline(y);
    for (int32_t x = 0; x < w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 < 0) return;
  FLeft = x0 - OriginX;
  FTop = y0 - OriginY;
  FWidth = x1 - x0 + 1;
  FHeight = y1 - y0 + 1;
  FStride = (FWidth + 7) / 8 * 8;
  FPixels.assign(static_cast<size_t>(FStride) * static_cast<size_t>(FHeight), 0);
  FSpanX.resize(static_cast<size_t>(FHeight));
  FSpanLength.resize(static_cast<size_t>(FHeight));
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint32_t* row = data.Scanline(y0 + y) + x0;
    uint32_t* out = &FPixels[static_cast<size_t>(y) * static_cast<size_t>(FStride)];
    std::memcpy(out, row, static_cast<size_t>(FWidth) * sizeof(uint32_t));
    int32_t first = 0, last = FWidth - 1;
    while (first <= last && (out[first] >> 24) == 0) ++first;
    while (last >= first && (out[last] >> 24) == 0) --last;
    // Whole groups of four (transparent pixels leave the target as it is), within the row.
    const int32_t length = first > last ? 0 : (last - first + 4) / 4 * 4;
    FSpanX[static_cast<size_t>(y)] = std::min(first, FStride - length);
    FSpanLength[static_cast<size_t>(y)] = length;
  }
  FInverse.resize(FPixels.size());
  for (size_t i = 0; i < FPixels.size(); ++i) {
    const uint32_t inv = 255 - (FPixels[i] >> 24);
    FInverse[i] = inv << 16 | inv;
  }
}

size_t TLWStamp::MemorySize() const noexcept {
  return sizeof(*this) + (FPixels.size() + FInverse.size()) * sizeof(uint32_t) +
         (FSpanX.size() + FSpanLength.size()) * sizeof(int32_t);
}

void TLWStamp::CompositeOver(uint32_t* Target, int32_t ColumnFrom, int32_t ColumnTo, int32_t RowFrom, int32_t RowTo,
                             ptrdiff_t TargetPitch, int32_t X, int32_t Y) const {
  if (Empty()) return;
  const int64_t left = int64_t{X} + FLeft, top = int64_t{Y} + FTop;
  const int64_t firstRow = std::max<int64_t>(0, RowFrom - top);
  const int64_t lastRow = std::min<int64_t>(FHeight, int64_t{RowTo} - top);  // exclusive
  if (left >= ColumnTo || left + FWidth <= ColumnFrom || firstRow >= lastRow) return;
  const int64_t clipL = std::max<int64_t>(0, int64_t{ColumnFrom} - left);      // first stamp column
  const int64_t clipR = std::min<int64_t>(FStride, int64_t{ColumnTo} - left);  // exclusive
  auto* base = reinterpret_cast<uint8_t*>(Target);
#if defined(__x86_64__) && defined(__GNUC__)
  // Wholly inside the target: every row at the full stride (transparent pixels leave the target
  // as it is).
  if (kHasAvx2 && clipL == 0 && clipR == FStride &&
      overRowsFixed(base + (top + firstRow) * TargetPitch + left * 4, TargetPitch,
                    &FPixels[static_cast<size_t>(firstRow) * static_cast<size_t>(FStride)],
                    &FInverse[static_cast<size_t>(firstRow) * static_cast<size_t>(FStride)], FStride,
                    lastRow - firstRow))
    return;
#endif
  for (int64_t y = firstRow; y < lastRow; ++y) {
    const auto row = static_cast<size_t>(y);
    const int64_t a = std::max<int64_t>(FSpanX[row], clipL);
    const int64_t b = std::min<int64_t>(int64_t{FSpanX[row]} + FSpanLength[row], clipR);
    if (a >= b) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(base + (top + y) * TargetPitch) + left;
    const uint32_t* src = &FPixels[row * static_cast<size_t>(FStride)];
    overSpan(dst + a, src + a, b - a);
  }
}

namespace {

// A move by whole pixels only.
bool wholePixelMove(const TMatrix& m) noexcept {
  return m.m11 == 1 && m.m22 == 1 && m.m12 == 0 && m.m21 == 0 && m.m13 == 0 && m.m23 == 0 && m.m33 == 1 &&
         m.m31 == std::nearbyint(m.m31) && m.m32 == std::nearbyint(m.m32) && std::abs(m.m31) < 1e9 &&
         std::abs(m.m32) < 1e9;
}

// The pixels the canvas's clips leave, as one box [X0, X1) x [Y0, Y1) within W x H; false when a
// clip is not a box of whole pixels.
bool clipBox(const TCanvas& Canvas, int32_t W, int32_t H, int32_t& X0, int32_t& Y0, int32_t& X1, int32_t& Y1) {
  int64_t x0 = 0, y0 = 0, x1 = W, y1 = H;
  for (const TCanvasClip& clip : Canvas.Clip()) {
    if (!wholePixelMove(clip.Matrix)) return false;
    const TRectF& r = clip.Rect;
    for (float v : {r.Left, r.Top, r.Right, r.Bottom})
      if (v != std::nearbyint(v) || std::abs(v) > 1e9f) return false;
    const auto dx = static_cast<int64_t>(clip.Matrix.m31), dy = static_cast<int64_t>(clip.Matrix.m32);
    x0 = std::max<int64_t>(x0, static_cast<int64_t>(std::min(r.Left, r.Right)) + dx);
    x1 = std::min<int64_t>(x1, static_cast<int64_t>(std::max(r.Left, r.Right)) + dx);
    y0 = std::max<int64_t>(y0, static_cast<int64_t>(std::min(r.Top, r.Bottom)) + dy);
    y1 = std::min<int64_t>(y1, static_cast<int64_t>(std::max(r.Top, r.Bottom)) + dy);
  }
  X0 = static_cast<int32_t>(x0);
  Y0 = static_cast<int32_t>(y0);
  X1 = static_cast<int32_t>(std::max(x0, x1));
  Y1 = static_cast<int32_t>(std::max(y0, y1));
  return true;
}

}  // namespace

bool TLWCanvas::CanDrawStamps() const {
  if (_Canvas == nullptr || _Canvas != FBitmapCanvas.get() || FBitmap == nullptr || FBitmap->Surface() == nullptr)
    return false;
  cairo_surface_t* surface = FBitmap->Surface();
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  if (_Canvas->Scale() != 1 || !wholePixelMove(_Canvas->Matrix())) return false;
  int32_t x0, y0, x1, y1;
  return clipBox(*_Canvas, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), x0, y0, x1,
                 y1);
}

bool TLWCanvas::DrawStamps(const TLWStampAt* Items, size_t Count) {
  if (!CanDrawStamps()) return false;
  if (Count == 0) return true;
  cairo_surface_t* surface = FBitmap->Surface();
  // The box [x0, x1) x [y0, y1) the clips leave.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  clipBox(*_Canvas, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), x0, y0, x1, y1);
  if (x0 >= x1 || y0 >= y1) return true;
  const ptrdiff_t pitch = cairo_image_surface_get_stride(surface);
  const int64_t dx = static_cast<int64_t>(_Canvas->Matrix().m31), dy = static_cast<int64_t>(_Canvas->Matrix().m32);
  cairo_surface_flush(surface);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  if (data == nullptr) return false;
  if (Count == 1) {
    if (Items[0].Stamp != nullptr)
      Items[0].Stamp->CompositeOver(data, x0, x1, y0, y1, pitch, static_cast<int32_t>(Items[0].X + dx),
                                    static_cast<int32_t>(Items[0].Y + dy));
    cairo_surface_mark_dirty(surface);
    return true;
  }
  // Bands of rows small enough to stay in the processor's cache while every stamp that touches
  // them is composited; within a band the stamps keep their order, so overlaps come out as
  // drawing them one after the other does. Bands share no pixel, so a large batch composites its
  // bands on a few threads at once; the call returns when all are done.
  constexpr int32_t kBand = 32;
  const int32_t bands = (y1 - y0 + kBand - 1) / kBand;
  // The work lists are kept by the thread between calls: a frame of many stamps would otherwise
  // fetch fresh pages for them every time.
  struct Entry {
    const TLWStamp* Stamp;
    int32_t X, Y, FirstBand, LastBand;
  };
  struct Scratch {
    std::vector<Entry> Placed;
    std::vector<uint32_t> Start, Order, Fill;
  };
  thread_local Scratch scratch;
  std::vector<Entry>& placed = scratch.Placed;
  std::vector<uint32_t>& start = scratch.Start;
  placed.clear();
  placed.reserve(Count);
  start.assign(static_cast<size_t>(bands) + 1, 0);
  // Stamps repeat: the geometry of the last one is kept at hand.
  const TLWStamp* last = nullptr;
  bool lastEmpty = true;
  int32_t sl = 0, st = 0, sw = 0, sh = 0;
  for (size_t i = 0; i < Count; ++i) {
    const TLWStamp* stamp = Items[i].Stamp;
    if (stamp != last) {
      last = stamp;
      lastEmpty = stamp == nullptr || stamp->Empty();
      if (!lastEmpty) {
        sl = stamp->Left();
        st = stamp->Top();
        sw = stamp->Width();
        sh = stamp->Height();
      }
    }
    if (lastEmpty) continue;
    const int64_t x = Items[i].X + dx, y = Items[i].Y + dy;
    const int64_t l = x + sl, t = y + st;
    if (l >= x1 || t >= y1 || l + sw <= x0 || t + sh <= y0) continue;
    const auto first = static_cast<int32_t>((std::max<int64_t>(t, y0) - y0) / kBand);
    const auto lastBand = static_cast<int32_t>((std::min<int64_t>(t + sh, y1) - 1 - y0) / kBand);
    placed.push_back(Entry{stamp, static_cast<int32_t>(x), static_cast<int32_t>(y), first, lastBand});
    for (int32_t b = first; b <= lastBand; ++b) ++start[static_cast<size_t>(b) + 1];
  }
  // Per band, the indexes of its stamps in drawing order (a counting sort).
  for (size_t b = 0; b < static_cast<size_t>(bands); ++b) start[b + 1] += start[b];
  std::vector<uint32_t>& order = scratch.Order;
  order.resize(start.back());
  {
    std::vector<uint32_t>& fill = scratch.Fill;
    fill.assign(start.begin(), start.end() - 1);
    for (uint32_t index = 0; index < placed.size(); ++index)
      for (int32_t b = placed[index].FirstBand; b <= placed[index].LastBand; ++b)
        order[fill[static_cast<size_t>(b)]++] = index;
  }
  const auto compositeBand = [&](int32_t b) {
    const int32_t from = y0 + b * kBand, to = std::min(y1, from + kBand);
    for (uint32_t k = start[static_cast<size_t>(b)]; k < start[static_cast<size_t>(b) + 1]; ++k) {
      const Entry& item = placed[order[k]];
      item.Stamp->CompositeOver(data, x0, x1, from, to, pitch, item.X, item.Y);
    }
  };
  // Threads pay for themselves from a few thousand stamps on.
  constexpr size_t kStampsPerThread = 4096;
  const size_t threads = std::min<size_t>({StampThreads(), placed.size() / kStampsPerThread + 1,
                                           static_cast<size_t>(bands)});
  if (threads <= 1) {
    for (int32_t b = 0; b < bands; ++b) compositeBand(b);
  } else {
    // Bands are handed out one at a time, so a crowded band does not hold up the others.
    std::atomic<int32_t> next{0};
    const auto work = [&] {
      for (int32_t b = next.fetch_add(1, std::memory_order_relaxed); b < bands;
           b = next.fetch_add(1, std::memory_order_relaxed))
        compositeBand(b);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
      for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to be had: the calling thread does the rest alone.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
  }
  cairo_surface_mark_dirty(surface);
  return true;
}

}  // namespace orvane
