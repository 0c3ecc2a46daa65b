// Stamps: made once from a drawn symbol, composited into the surface's own bitmap by whole pixels.
#include "rendering/ulwGraphics_stamp.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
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

#include "platform/lwThreads_budget.h"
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

// Src over Dst for eight pixels: the blue/red and green/alpha channel pairs are scaled where they
// lie, in 16-bit lanes, by each source pixel's 255 - alpha (taken from the pixel into both 16-bit
// halves by one byte shuffle), with (t * 257) >> 16 as the rounding division by 255 (the same as
// mulChannels for every t below 65536), so no byte is unpacked or packed.
__attribute__((target("avx2"))) inline void over8Inverse(uint32_t* Dst, __m256i src) noexcept {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i half = _mm256_set1_epi16(0x0080), by257 = _mm256_set1_epi16(0x0101);
  // Byte 3 of each pixel (its alpha) into bytes 0 and 2, bytes 1 and 3 cleared.
  const __m256i alphaHalves = _mm256_set_epi8(-128, 15, -128, 15, -128, 11, -128, 11, -128, 7, -128, 7, -128, 3,
                                              -128, 3, -128, 15, -128, 15, -128, 11, -128, 11, -128, 7, -128, 7,
                                              -128, 3, -128, 3);
  const __m256i inv = _mm256_xor_si256(_mm256_shuffle_epi8(src, alphaHalves), evenBytes);
  const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst));
  __m256i br = _mm256_and_si256(dst, evenBytes);
  __m256i ga = _mm256_srli_epi16(dst, 8);
  br = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(br, inv), half), by257);
  ga = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(ga, inv), half), by257);
  const __m256i scaled = _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_add_epi8(src, scaled));
}

// Eight source pixels, each channel times Alpha / 255 rounded as mulChannels (Alpha in every
// 16-bit lane).
__attribute__((target("avx2"))) inline __m256i scale8(__m256i src, __m256i alpha) noexcept {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i half = _mm256_set1_epi16(0x0080), by257 = _mm256_set1_epi16(0x0101);
  __m256i br = _mm256_and_si256(src, evenBytes);
  __m256i ga = _mm256_srli_epi16(src, 8);
  br = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(br, alpha), half), by257);
  ga = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(ga, alpha), half), by257);
  return _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
}

// Src (times Alpha / 255 unless Scaled is false) over Dst for eight pixels.
template <bool Scaled>
__attribute__((target("avx2"))) inline void over8At(uint32_t* Dst, const uint32_t* Src, __m256i alpha) noexcept {
  const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src));
  if constexpr (Scaled)
    over8Inverse(Dst, scale8(src, alpha));
  else
    over8Inverse(Dst, src);
}

// Rows of a wide stamp asked for ahead of the one composited (overRowsWide).
constexpr int64_t kRowsAhead = 6;

// Rows of exactly 8 x Groups pixels: the same work on every row, so the processor foresees every
// branch (rows of varying length cost more in missed guesses than the transparent pixels they
// skip).
template <int Groups, bool Scaled>
__attribute__((target("avx2"))) void overRowsWide(uint8_t* Dst, ptrdiff_t Pitch, const uint32_t* Src,
                                                  int64_t Rows, uint8_t Alpha) {
  const __m256i alpha = _mm256_set1_epi16(Alpha);
  // A wide stamp's rows lie a canvas row apart, in lines the processor does not foresee, and a
  // frame's cluster pictures meet a canvas whose lines its walk has pushed out of the caches: the
  // lines of the first rows are asked for at once, then those of the row kRowsAhead down while
  // each row is composited.
  const auto askRow = [](const uint8_t* Row) {
    for (int g = 0; g < Groups; g += 2) __builtin_prefetch(Row + 32 * g);
    __builtin_prefetch(Row + 32 * Groups - 1);
  };
  if constexpr (Groups >= 4)
    for (int64_t r = 0; r < std::min(Rows, kRowsAhead); ++r) askRow(Dst + r * Pitch);
  for (int64_t r = 0; r < Rows; ++r) {
    if constexpr (Groups >= 4)
      if (r + kRowsAhead < Rows) askRow(Dst + kRowsAhead * Pitch);
    for (int g = 0; g < Groups; ++g)
      over8At<Scaled>(reinterpret_cast<uint32_t*>(Dst) + 8 * g, Src + 8 * g, alpha);
    Dst += Pitch;
    Src += 8 * Groups;
  }
}

template <bool Scaled>
bool overRowsFixedAs(uint8_t* Dst, ptrdiff_t Pitch, const uint32_t* Src, int64_t Width, int64_t Rows,
                     uint8_t Alpha) {
  switch (Width / 8) {
    case 1: overRowsWide<1, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 2: overRowsWide<2, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 3: overRowsWide<3, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 4: overRowsWide<4, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 5: overRowsWide<5, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 6: overRowsWide<6, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 7: overRowsWide<7, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    case 8: overRowsWide<8, Scaled>(Dst, Pitch, Src, Rows, Alpha); return true;
    default: return false;
  }
}

// Rows of Width pixels (a multiple of 8), the source times Alpha / 255, with AVX2; false when
// Width is not one it has a fixed row for.
bool overRowsFixed(uint8_t* Dst, ptrdiff_t Pitch, const uint32_t* Src, int64_t Width, int64_t Rows, uint8_t Alpha) {
  return Alpha == 255 ? overRowsFixedAs<false>(Dst, Pitch, Src, Width, Rows, Alpha)
                      : overRowsFixedAs<true>(Dst, Pitch, Src, Width, Rows, Alpha);
}

// Src times Alpha / 255 over Dst, eight pixels at a time; N a multiple of 4. Returns the pixels
// done.
__attribute__((target("avx2"))) int64_t overSpanWideScaled(uint32_t* Dst, const uint32_t* Src, int64_t N,
                                                           uint8_t Alpha) noexcept {
  const __m256i alpha = _mm256_set1_epi16(Alpha);
  int64_t i = 0;
  for (; i + 8 <= N; i += 8) over8At<true>(Dst + i, Src + i, alpha);
  return i;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// Threads a large batch of stamps is composited on: the library's budget, at most four.
size_t stampThreads() noexcept { return std::min(HelperThreadBudget(), 4u); }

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

// Src times Alpha / 255 over Dst for N pixels.
inline void overSpanScaled(uint32_t* Dst, const uint32_t* Src, int64_t N, uint8_t Alpha) noexcept {
  int64_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2 && N >= 8) i = overSpanWideScaled(Dst, Src, N, Alpha);
#endif
  for (; i < N; ++i) Dst[i] = over(mulChannels(Src[i], Alpha), Dst[i]);
}

}  // namespace

TLWStampArena::TBlock TLWStampArena::largeBlock() noexcept {
  // Written from its start, picture after picture: every huge page reached is written whole but
  // the last. The advice is only a hint; without it the block is ordinary memory.
  TBlock block{static_cast<char*>(::operator new(kBlock, std::align_val_t{kBlock}, std::nothrow)), kBlock, true};
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (block.Data != nullptr) ::madvise(block.Data, kBlock, MADV_HUGEPAGE);
#endif
  return block;
}

void TLWStampArena::release(const TBlock& Block) noexcept {
  if (Block.Data == nullptr) return;
  if (Block.Aligned) ::operator delete(Block.Data, std::align_val_t{kBlock});
  else ::operator delete(Block.Data, std::align_val_t{32});
}

void TLWStampArena::readyAhead() noexcept {
  TAhead ahead{largeBlock(), nullptr};
  if (ahead.Block.Data == nullptr) return;
  try {
    ahead.Readying = std::make_unique<TPagesReadied>();
    FAhead.push_back(std::move(ahead));
  } catch (...) {
    release(ahead.Block);
    return;
  }
  FAhead.back().Readying->Start(FAhead.back().Block.Data, kBlock);
}

void TLWStampArena::Ready(size_t Bytes) noexcept {
  if (!FBlocks.empty() || !FAhead.empty()) return;
  const size_t blocks = std::clamp<size_t>((Bytes + kBlock - 1) / kBlock, 1, kAhead);
  FAhead.reserve(kAhead);
  for (size_t i = 0; i < blocks; ++i) readyAhead();
}

void* TLWStampArena::Take(size_t Bytes) noexcept {
  Bytes = (Bytes + 31) & ~size_t{31};
  if (Bytes > kBlock) return nullptr;
  if (FBlocks.empty() || FUsed + Bytes > FBlocks.back().Size) {
    TBlock block{nullptr, FBlocks.empty() && FExpected <= kFirstBlock ? kFirstBlock : kBlock, false};
    if (Bytes > block.Size || !FAhead.empty()) block.Size = kBlock;
    std::unique_ptr<TPagesReadied> readying;
    if (block.Size == kBlock && !FAhead.empty()) {
      // A block readied ahead: its helper is waited for, which takes no longer than faulting the
      // page here would (and the page is not cleared twice).
      block = FAhead.front().Block;
      readying = std::move(FAhead.front().Readying);
      FAhead.erase(FAhead.begin());
    } else if (block.Size == kBlock) {
      block = largeBlock();
    } else {
      block.Data = static_cast<char*>(::operator new(block.Size, std::align_val_t{32}, std::nothrow));
    }
    if (readying) readying->Stop();
    if (block.Data == nullptr) return nullptr;
    try {
      FBlocks.push_back(block);
    } catch (...) {
      release(block);
      return nullptr;
    }
    FUsed = 0;
  }
  void* at = FBlocks.back().Data + FUsed;
  FUsed += Bytes;
  // Past half of a large block with none readied ahead: the next one is readied beside.
  if (FAhead.empty() && FBlocks.back().Aligned && FUsed > kBlock / 2) readyAhead();
  return at;
}

void TLWStampArena::Clear() noexcept {
  for (TAhead& a : FAhead) {
    if (a.Readying) a.Readying->Stop();
    release(a.Block);
  }
  FAhead.clear();
  for (const TBlock& b : FBlocks) release(b);
  FBlocks.clear();
  FUsed = 0;
  FExpected = 0;
}

size_t TLWStampArena::Reserved() const noexcept {
  size_t bytes = 0;
  for (const TBlock& b : FBlocks) bytes += b.Size;
  return bytes;
}

TLWStamp::TLWStamp(TBitmap& Source, int32_t OriginX, int32_t OriginY, TLWStampArena* Arena) {
  TBitmapData data;
  if (!Source.Map(TMapAccess::Read, data)) return;
  const int32_t w = data.Width(), h = data.Height();
  // One scan of each row from both ends finds its first and last pixel with any alpha; the
  // stamp's box is the union of those runs.
  std::vector<int32_t> rowFirst(static_cast<size_t>(std::max(h, 0))), rowLast(rowFirst.size());
  int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = data.Scanline(y);
    // Four pixels at a time over the transparent runs (the margins of a symbol's surface), then
    // one at a time to the pixel itself.
    int32_t first = 0;
    while (first + 4 <= w && ((row[first] | row[first + 1] | row[first + 2] | row[first + 3]) >> 24) == 0) first += 4;
    while (first < w && (row[first] >> 24) == 0) ++first;
    int32_t last = w - 1;
    while (last - 3 > first && ((row[last] | row[last - 1] | row[last - 2] | row[last - 3]) >> 24) == 0) last -= 4;
    while (last > first && (row[last] >> 24) == 0) --last;
    rowFirst[static_cast<size_t>(y)] = first;
    rowLast[static_cast<size_t>(y)] = first < w ? last : -1;
    if (first == w) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    if (y0 == h) y0 = y;
    y1 = y;
  }
  if (x1 < 0) return;
  FLeft = x0 - OriginX;
  FTop = y0 - OriginY;
  FWidth = x1 - x0 + 1;
  FHeight = y1 - y0 + 1;
  FStride = (FWidth + 7) / 8 * 8;
  const size_t pixelCount = static_cast<size_t>(FStride) * static_cast<size_t>(FHeight);
  // Every word is written once below (no clearing beforehand): the pictures of a first frame are
  // fresh memory.
  const size_t words = pixelCount + 2 * static_cast<size_t>(FHeight);
  if (void* taken = Arena != nullptr ? Arena->Take(words * sizeof(uint32_t)) : nullptr)
    FData = std::unique_ptr<uint32_t[], TRelease>(static_cast<uint32_t*>(taken), TRelease{false});
  else
    FData = std::unique_ptr<uint32_t[], TRelease>(new uint32_t[words], TRelease{true});
  auto* spans = reinterpret_cast<int32_t*>(FData.get() + pixelCount);
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint32_t* row = data.Scanline(y0 + y) + x0;
    uint32_t* out = FData.get() + static_cast<size_t>(y) * static_cast<size_t>(FStride);
    std::memcpy(out, row, static_cast<size_t>(FWidth) * sizeof(uint32_t));
    std::fill(out + FWidth, out + FStride, 0u);
    const bool blank = rowLast[static_cast<size_t>(y0 + y)] < 0;
    const int32_t first = blank ? FWidth : rowFirst[static_cast<size_t>(y0 + y)] - x0;
    const int32_t last = blank ? FWidth - 1 : rowLast[static_cast<size_t>(y0 + y)] - x0;
    // Whole groups of four (transparent pixels leave the target as it is), within the row.
    const int32_t length = first > last ? 0 : (last - first + 4) / 4 * 4;
    spans[y] = std::min(first, FStride - length);
    spans[FHeight + y] = length;
  }
}

const int32_t* TLWStamp::spanX() const noexcept {
  return reinterpret_cast<const int32_t*>(FData.get() + static_cast<size_t>(FStride) * static_cast<size_t>(FHeight));
}

size_t TLWStamp::MemorySize() const noexcept {
  const size_t rows = static_cast<size_t>(std::max(FHeight, 0));
  return sizeof(*this) + (FData ? (static_cast<size_t>(FStride) * rows + 2 * rows) * sizeof(uint32_t) : 0);
}

void TLWStamp::CompositeOver(uint32_t* Target, int32_t ColumnFrom, int32_t ColumnTo, int32_t RowFrom, int32_t RowTo,
                             ptrdiff_t TargetPitch, int32_t X, int32_t Y, uint8_t Alpha) const {
  if (Empty() || Alpha == 0) return;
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
                    pixels() + static_cast<size_t>(firstRow) * static_cast<size_t>(FStride), FStride,
                    lastRow - firstRow, Alpha))
    return;
#endif
  const int32_t* spanAt = spanX();
  const int32_t* spanLong = spanLength();
  for (int64_t y = firstRow; y < lastRow; ++y) {
    const auto row = static_cast<size_t>(y);
    const int64_t a = std::max<int64_t>(spanAt[row], clipL);
    const int64_t b = std::min<int64_t>(int64_t{spanAt[row]} + spanLong[row], clipR);
    if (a >= b) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(base + (top + y) * TargetPitch) + left;
    const uint32_t* src = pixels() + row * static_cast<size_t>(FStride);
    if (Alpha == 255)
      overSpan(dst + a, src + a, b - a);
    else
      overSpanScaled(dst + a, src + a, b - a, Alpha);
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

bool TLWCanvas::BeginStamps(TLWStampTarget& Target) {
  if (!CanDrawStamps()) return false;
  cairo_surface_t* surface = FBitmap->Surface();
  clipBox(*_Canvas, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), Target.X0,
          Target.Y0, Target.X1, Target.Y1);
  Target.Pitch = cairo_image_surface_get_stride(surface);
  Target.DX = static_cast<int64_t>(_Canvas->Matrix().m31);
  Target.DY = static_cast<int64_t>(_Canvas->Matrix().m32);
  cairo_surface_flush(surface);
  Target.Data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  return Target.Data != nullptr;
}

void TLWCanvas::EndStamps() {
  if (FBitmap != nullptr && FBitmap->Surface() != nullptr) cairo_surface_mark_dirty(FBitmap->Surface());
}

bool TLWCanvas::DrawStamps(const TLWStampAt* Items, size_t Count) {
  if (Count == 1) {
    // One stamp (a point drawn on its own): straight in.
    TLWStampTarget t;
    if (!BeginStamps(t)) return false;
    if (Items[0].Stamp != nullptr)
      Items[0].Stamp->CompositeOver(t.Data, t.X0, t.X1, t.Y0, t.Y1, t.Pitch, static_cast<int32_t>(Items[0].X + t.DX),
                                    static_cast<int32_t>(Items[0].Y + t.DY), Items[0].Alpha);
    EndStamps();
    return true;
  }
  TLWStampStream stream(*this);
  if (!stream.Add(Items, Count)) return false;
  stream.Finish();
  return true;
}

// =============================================================================================
// Stream

namespace {

// Bands of rows small enough to stay in the processor's cache while every stamp that touches
// them is composited. Bands share no pixel, so they are composited on several threads at once.
constexpr int32_t kBand = 32;
// Threads pay for themselves from a few thousand stamps on.
constexpr size_t kStampsPerThread = 4096;
// Runs handed over and not yet composited in every band, beyond which the feeding thread waits
// for the helpers: a run is filled again once every band has taken it, so a frame of a million
// stamps holds a few runs (some 44 bytes a stamp) at a time instead of all of them. Twelve runs
// of a few thousand stamps keep four helpers busy.
constexpr size_t kRunsInFlight = 12;

// A run of stamps as handed over, then sorted into bands: per band, the indexes of its stamps in
// drawing order.
struct TStampRun {
  struct Entry {
    const TLWStamp* Stamp;
    int32_t X, Y, FirstBand, LastBand;
    uint8_t Alpha;
  };
  enum class TState : uint8_t { Handed, Sorting, Sorted };
  TState State = TState::Handed;  // under the stream's lock
  std::vector<TLWStampAt> Items;
  std::vector<Entry> Placed;
  std::vector<uint32_t> Start, Order, Fill;

  void Sort(const TLWStampTarget& T, int32_t Bands) { Sort(T, Bands, Items.data(), Items.size()); }
  void Sort(const TLWStampTarget& T, int32_t Bands, const TLWStampAt* Items, size_t Count) {
    Placed.clear();
    Placed.reserve(Count);
    Start.assign(static_cast<size_t>(Bands) + 1, 0);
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
      if (lastEmpty || Items[i].Alpha == 0) continue;
      const int64_t x = Items[i].X + T.DX, y = Items[i].Y + T.DY;
      const int64_t l = x + sl, t = y + st;
      if (l >= T.X1 || t >= T.Y1 || l + sw <= T.X0 || t + sh <= T.Y0) continue;
      const auto first = static_cast<int32_t>((std::max<int64_t>(t, T.Y0) - T.Y0) / kBand);
      const auto lastBand = static_cast<int32_t>((std::min<int64_t>(t + sh, T.Y1) - 1 - T.Y0) / kBand);
      Placed.push_back(
          Entry{stamp, static_cast<int32_t>(x), static_cast<int32_t>(y), first, lastBand, Items[i].Alpha});
      for (int32_t b = first; b <= lastBand; ++b) ++Start[static_cast<size_t>(b) + 1];
    }
    for (size_t b = 0; b < static_cast<size_t>(Bands); ++b) Start[b + 1] += Start[b];
    Order.resize(Start.back());
    Fill.assign(Start.begin(), Start.end() - 1);
    for (uint32_t index = 0; index < Placed.size(); ++index)
      for (int32_t b = Placed[index].FirstBand; b <= Placed[index].LastBand; ++b)
        Order[Fill[static_cast<size_t>(b)]++] = index;
  }

  void CompositeBand(const TLWStampTarget& T, int32_t Band) const {
    const int32_t from = T.Y0 + Band * kBand, to = std::min(T.Y1, from + kBand);
    for (uint32_t k = Start[static_cast<size_t>(Band)]; k < Start[static_cast<size_t>(Band) + 1]; ++k) {
      const Entry& item = Placed[Order[k]];
      item.Stamp->CompositeOver(T.Data, T.X0, T.X1, from, to, T.Pitch, item.X, item.Y, item.Alpha);
    }
  }
};

// Runs kept by the thread between streams: a frame of many stamps would otherwise fetch fresh
// pages for them every time.
std::vector<std::unique_ptr<TStampRun>>& spareRuns() {
  thread_local std::vector<std::unique_ptr<TStampRun>> spare;
  return spare;
}

}  // namespace

struct TLWStampStream::TState {
  TLWCanvas& Canvas;
  bool Begun = false;
  TLWStampTarget Target;
  int32_t Bands = 0;
  size_t Handed = 0;  // stamps handed over since Finish
  // Written by the feeding thread under Lock; the runs themselves do not move once added.
  std::vector<std::unique_ptr<TStampRun>> Runs;
  std::mutex Lock;
  std::condition_variable Wake;
  size_t Published = 0;          // runs the helpers may take
  size_t SortedRuns = 0;         // runs known sorted, from the first
  bool Closed = false;           // no run will come before Finish ends
  std::vector<size_t> BandNext;  // per band, the first run not yet composited in it
  std::vector<uint8_t> BandBusy;  // per band, a thread is compositing in it
  size_t BandsBusy = 0;
  // Runs before this one are composited in every band; their entries in Runs are empty, the runs
  // themselves wait in Free for the next ones handed over.
  size_t Released = 0;
  std::vector<std::unique_ptr<TStampRun>> Free;
  bool FeederWaiting = false;  // the feeding thread waits for runs to be released
  std::vector<std::thread> Helpers;

  explicit TState(TLWCanvas& C) : Canvas(C) {}

  // Every run that every band has composited goes to Free. Lock held.
  void ReleaseComposited() {
    size_t done = Published;
    for (size_t next : BandNext) done = std::min(done, next);
    if (done <= Released) return;
    for (; Released < done; ++Released) Free.push_back(std::move(Runs[Released]));
    if (FeederWaiting) Wake.notify_all();
  }

  bool AllDone() const {
    if (BandsBusy > 0) return false;
    for (size_t next : BandNext)
      if (next < Published) return false;
    return true;
  }

  // Sorts the runs handed over and composites the sorted ones, band by band, each band's runs
  // in order; returns when nothing is left (and, once Closed, when every band is done). Lock held
  // on entry and exit.
  void Work(std::unique_lock<std::mutex>& lock, bool untilClosed) {
    size_t from = 0;
    std::vector<const TStampRun*> runs;
    for (;;) {
      // The runs sorted so far, from the first.
      size_t sorted = SortedRuns;
      while (sorted < Published && Runs[sorted]->State == TStampRun::TState::Sorted) ++sorted;
      SortedRuns = sorted;
      int32_t band = -1;
      for (int32_t k = 0; k < Bands; ++k) {
        const auto b = static_cast<size_t>((static_cast<int32_t>(from) + k) % Bands);
        if (BandBusy[b] == 0 && BandNext[b] < sorted) {
          band = static_cast<int32_t>(b);
          break;
        }
      }
      if (band >= 0) {
        const auto b = static_cast<size_t>(band);
        BandBusy[b] = 1;
        ++BandsBusy;
        const size_t first = BandNext[b];
        runs.clear();
        for (size_t r = first; r < sorted; ++r) runs.push_back(Runs[r].get());
        lock.unlock();
        for (const TStampRun* run : runs) run->CompositeBand(Target, band);
        lock.lock();
        BandNext[b] = sorted;
        BandBusy[b] = 0;
        --BandsBusy;
        ReleaseComposited();
        from = b + 1;
        if (Closed && AllDone()) Wake.notify_all();
        continue;
      }
      // Nothing to composite: sort the next run handed over.
      TStampRun* handed = nullptr;
      for (size_t r = sorted; r < Published && handed == nullptr; ++r)
        if (Runs[r]->State == TStampRun::TState::Handed) handed = Runs[r].get();
      if (handed != nullptr) {
        handed->State = TStampRun::TState::Sorting;
        lock.unlock();
        handed->Sort(Target, Bands);
        lock.lock();
        handed->State = TStampRun::TState::Sorted;
        Wake.notify_all();
        continue;
      }
      if (Closed ? AllDone() : !untilClosed) return;
      Wake.wait(lock);
    }
  }
};

TLWStampStream::TLWStampStream(TLWCanvas& Canvas) : F(std::make_unique<TState>(Canvas)) {}

TLWStampStream::~TLWStampStream() { Finish(); }

size_t TLWStampStream::Pending() const noexcept { return F->Handed; }

bool TLWStampStream::Add(const TLWStampAt* Items, size_t Count) {
  TState& s = *F;
  if (!s.Begun) {
    if (!s.Canvas.BeginStamps(s.Target)) return false;
    s.Begun = true;
    s.Bands = s.Target.X0 < s.Target.X1 && s.Target.Y0 < s.Target.Y1
                  ? (s.Target.Y1 - s.Target.Y0 + kBand - 1) / kBand
                  : 0;
    s.BandNext.assign(static_cast<size_t>(s.Bands), 0);
    s.BandBusy.assign(static_cast<size_t>(s.Bands), 0);
  }
  if (Count == 0 || s.Bands == 0) return true;
  std::unique_ptr<TStampRun> run;
  if (!s.Helpers.empty()) {
    // With helpers at work, at most kRunsInFlight runs wait; a released one is filled again.
    std::unique_lock<std::mutex> lock(s.Lock);
    while (s.Published - s.Released >= kRunsInFlight) {
      s.FeederWaiting = true;
      s.Wake.wait(lock);
      s.FeederWaiting = false;
    }
    if (!s.Free.empty()) {
      run = std::move(s.Free.back());
      s.Free.pop_back();
    }
  }
  std::vector<std::unique_ptr<TStampRun>>& spare = spareRuns();
  if (!run && !spare.empty()) {
    run = std::move(spare.back());
    spare.pop_back();
  }
  if (!run) run = std::make_unique<TStampRun>();
  // Sorted into bands by whichever thread is free first.
  run->State = TStampRun::TState::Handed;
  run->Items.assign(Items, Items + Count);
  s.Handed += Count;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Runs.push_back(std::move(run));
    s.Published = s.Runs.size();
  }
  // Helpers once the stamps are many enough to pay for them; the feeding thread joins them at
  // Finish.
  if (s.Helpers.empty() && s.Handed >= kStampsPerThread) {
    const size_t threads = std::min<size_t>(stampThreads(), static_cast<size_t>(s.Bands));
    try {
      for (size_t t = 0; t < threads; ++t)
        s.Helpers.emplace_back([&s] {
          std::unique_lock<std::mutex> lock(s.Lock);
          s.Work(lock, true);
        });
    } catch (const std::system_error&) {
      // No thread to be had: Finish composites the rest.
    }
  } else if (!s.Helpers.empty()) {
    s.Wake.notify_all();
  }
  return true;
}

void TLWStampStream::Finish() {
  TState& s = *F;
  if (!s.Begun) return;
  {
    std::unique_lock<std::mutex> lock(s.Lock);
    s.Closed = true;
    s.Wake.notify_all();
    s.Work(lock, true);
  }
  for (std::thread& helper : s.Helpers) helper.join();
  s.Helpers.clear();
  s.Canvas.EndStamps();
  // A few runs of the usual size are kept for the next stream; a huge one is let go.
  constexpr size_t kSpareRuns = 32, kSpareItems = 16384;
  std::vector<std::unique_ptr<TStampRun>>& spare = spareRuns();
  for (auto* runs : {&s.Free, &s.Runs})
    for (std::unique_ptr<TStampRun>& run : *runs)
      if (run && spare.size() < kSpareRuns && run->Items.capacity() <= kSpareItems &&
          run->Placed.capacity() <= kSpareItems)
        spare.push_back(std::move(run));
  s.Runs.clear();
  s.Free.clear();
  s.Released = 0;
  s.Published = 0;
  s.SortedRuns = 0;
  s.Closed = false;
  s.Begun = false;
  s.Handed = 0;
  s.BandsBusy = 0;
}

}  // namespace orvane
