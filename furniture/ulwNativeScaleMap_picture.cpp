#include "furniture/ulwNativeScaleMap_picture.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/lwBitmap.h"

namespace orvane {

namespace {

// Premultiplied S over D, rounded as Cairo's own compositing rounds (two channels at a time).
inline uint32_t over(uint32_t S, uint32_t D) {
  const uint32_t ia = 255 - (S >> 24);
  if (ia == 0) return S;
  uint32_t rb = (D & 0x00FF00FFu) * ia + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((D >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  // A premultiplied channel is never above its alpha: the sum stays within 255.
  return S + (rb | ag);
}

#if defined(__SSE2__)
// over() on four pixels at once, with the same rounding (each channel in 16 bits: at most
// 255 * 255 + 128 + 254, which fits).
inline __m128i over4(__m128i S, __m128i D) {
  const __m128i zero = _mm_setzero_si128(), ff = _mm_set1_epi16(0xFF), half = _mm_set1_epi16(0x80);
  const auto half2 = [&](__m128i s, __m128i d) {
    // The inverse alpha of each of the two pixels in its four channels.
    const __m128i ia = _mm_sub_epi16(ff, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF));
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, ia), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  const __m128i lo = half2(_mm_unpacklo_epi8(S, zero), _mm_unpacklo_epi8(D, zero));
  const __m128i hi = half2(_mm_unpackhi_epi8(S, zero), _mm_unpackhi_epi8(D, zero));
  return _mm_add_epi8(S, _mm_packus_epi16(lo, hi));
}
#endif

// Blends N kept pixels P over row Row from column X, within columns [Left, Right). With Room, P
// is followed by transparent pixels up to a multiple of 4 and the row has that many from X:
// whole groups of four are blended (a transparent pixel blends to what is there).
inline void blendRun(const uint32_t* P, uint32_t* Row, int32_t X, int32_t N, bool Room, int32_t Left,
                     int32_t Right) {
#if defined(__SSE2__)
  if (Room && X >= Left && X + N <= Right) {
    uint32_t* d = Row + X;
    for (int32_t i = 0; i < N; i += 4) {
      const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), over4(src, dst));
    }
    return;
  }
#else
  (void)Room;
#endif
  const int32_t from = std::max(0, Left - X), to = std::min(N, Right - X);
  uint32_t* d = Row + X;
  for (int32_t i = from; i < to; ++i) d[i] = over(P[i], d[i]);
}

// The image surface a canvas draws on, if it is a Cairo canvas on one.
cairo_surface_t* surfaceOf(TCanvas& Canvas) {
  auto* cairoCanvas = dynamic_cast<TCairoCanvas*>(&Canvas);
  cairo_t* cr = cairoCanvas != nullptr ? cairoCanvas->Context() : nullptr;
  if (cr == nullptr) return nullptr;
  cairo_surface_t* s = cairo_get_target(cr);
  return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? s : nullptr;
}

// The batch open on a surface, if any.
TSpanBatch* gBatch = nullptr;

// The image surface a Cairo canvas draws on, when the picture can be blended onto it directly,
// and the device box its clip leaves (the whole surface without a clip). A clip that is not a
// box of whole device pixels gets the drawing itself.
cairo_surface_t* blendTarget(TCanvas& Canvas, int32_t (&Box)[4]) {
  cairo_surface_t* s = surfaceOf(Canvas);
  if (s == nullptr) return nullptr;
  const cairo_format_t f = cairo_image_surface_get_format(s);
  if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) return nullptr;
  double box[4] = {0, 0, static_cast<double>(cairo_image_surface_get_width(s)),
                   static_cast<double>(cairo_image_surface_get_height(s))};
  const double scale = Canvas.Scale();
  for (const TCanvasClip& c : Canvas.Clip()) {
    const TMatrix m = c.Matrix * TMatrix::CreateScaling(scale, scale);
    if (m.m12 != 0 || m.m21 != 0) return nullptr;
    const double x0 = c.Rect.Left * m.m11 + m.m31, x1 = c.Rect.Right * m.m11 + m.m31;
    const double y0 = c.Rect.Top * m.m22 + m.m32, y1 = c.Rect.Bottom * m.m22 + m.m32;
    const double edges[4] = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    for (const double e : edges)
      if (!std::isfinite(e) || std::fabs(e - std::round(e)) > 1e-6) return nullptr;
    box[0] = std::max(box[0], std::round(edges[0])), box[1] = std::max(box[1], std::round(edges[1]));
    box[2] = std::min(box[2], std::round(edges[2])), box[3] = std::min(box[3], std::round(edges[3]));
  }
  for (int k = 0; k < 4; ++k) Box[k] = static_cast<int32_t>(box[k]);
  return s;
}

}  // namespace

void TSpanPicture::Clear() {
  FValid = false;
  FKey.clear();
  FLastKey.clear();
  FSpans.clear();
  FPixels.clear();
}

bool TSpanPicture::Paint(TCanvas& Canvas, const std::string& Key, const TRectF& Bounds, const TDraw& Draw) {
  // A batch open on the canvas's surface: collecting, nothing is drawn before the surface is
  // filled; after, what the batch blended is on the surface already.
  TSpanBatch* batch = TSpanBatch::On(surfaceOf(Canvas));
  if (batch != nullptr && (batch->FCollecting || batch->Queued(this))) {
    int32_t clip[4];
    if (!batch->FCollecting || blendTarget(Canvas, clip) == nullptr) return false;
    std::string key = Key;
    addCanvasKey(key, Canvas, batch->FTarget);
    if (FValid && key == FKey) batch->FItems.push_back(TSpanBatch::TItem{this, {clip[0], clip[1], clip[2], clip[3]}, 0});
    return false;
  }
  int32_t clip[4];
  cairo_surface_t* target = blendTarget(Canvas, clip);
  if (target == nullptr) {
    Draw(Canvas);
    return true;
  }
  const int32_t sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  std::string key = Key;
  addCanvasKey(key, Canvas, target);
  const bool drawn = !FValid || key != FKey;
  if (drawn) {
    // A picture that changes at every paint (the rose while the map turns) would cost a kept
    // bitmap each time: it is drawn directly until it shows the same twice in a row.
    if (key != FLastKey) {
      FLastKey = std::move(key);
      Draw(Canvas);
      return true;
    }
    record(Canvas, sw, sh, Bounds, Draw);
    FKey = std::move(key);
    FValid = true;
  }
  if (FSpans.empty()) return drawn;
  cairo_surface_flush(target);
  uint8_t* data = cairo_image_surface_get_data(target);
  const int32_t stride = cairo_image_surface_get_stride(target);
  const auto row = [&](const TSpan& s) {
    return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(s.Y) * stride) + s.X;
  };
  // The target was just filled with the map and is mostly out of the cache: the pixels of the
  // spans a little ahead are fetched while the current ones blend.
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < FSpans.size(); ++k) {
    if (k + kAhead < FSpans.size()) __builtin_prefetch(row(FSpans[k + kAhead]), 1, 3);
    const TSpan& s = FSpans[k];
    if (s.Y < clip[1] || s.Y >= clip[3]) continue;
    blendRun(FPixels.data() + s.At, row(s) - s.X, s.X, s.N, s.Room, clip[0], clip[2]);
  }
  cairo_surface_mark_dirty(target);
  return drawn;
}

void TSpanPicture::addCanvasKey(std::string& Key, TCanvas& Canvas, cairo_surface_t* Target) {
  AddKey(Key, Canvas.Matrix());
  AddKey(Key, Canvas.Scale());
  AddKey(Key, cairo_image_surface_get_width(Target));
  AddKey(Key, cairo_image_surface_get_height(Target));
  AddKey(Key, Canvas.Font.Family);
  AddKey(Key, Canvas.Font.Size);
  AddKey(Key, Canvas.Font.Style);
  AddKey(Key, Canvas.Stroke.Cap);
  AddKey(Key, Canvas.Stroke.Join);
}

size_t TSpanPicture::blendRow(size_t K, int32_t Y, uint32_t* Row, int32_t Left, int32_t Right) const {
  while (K < FSpans.size() && FSpans[K].Y < Y) ++K;
  for (; K < FSpans.size() && FSpans[K].Y == Y; ++K) {
    const TSpan& s = FSpans[K];
    blendRun(FPixels.data() + s.At, Row, s.X, s.N, s.Room, Left, Right);
  }
  return K;
}

void TSpanPicture::record(TCanvas& Canvas, int32_t SurfaceWidth, int32_t SurfaceHeight, const TRectF& Bounds,
                          const TDraw& Draw) {
  FSpans.clear();
  FPixels.clear();
  // The bounds in device pixels, a little wider for antialiasing, within the target.
  const double scale = Canvas.Scale();
  const TMatrix device = Canvas.Matrix() * TMatrix::CreateScaling(scale, scale);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const TPointF& p : {TPointF{Bounds.Left, Bounds.Top}, TPointF{Bounds.Right, Bounds.Top},
                           TPointF{Bounds.Left, Bounds.Bottom}, TPointF{Bounds.Right, Bounds.Bottom}}) {
    const double x = p.X * device.m11 + p.Y * device.m21 + device.m31;
    const double y = p.X * device.m12 + p.Y * device.m22 + device.m32;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const auto L = static_cast<int32_t>(std::max(0.0, std::floor(x0) - 2));
  const auto T = static_cast<int32_t>(std::max(0.0, std::floor(y0) - 2));
  const auto R = static_cast<int32_t>(std::min<double>(SurfaceWidth, std::ceil(x1) + 2));
  const auto B = static_cast<int32_t>(std::min<double>(SurfaceHeight, std::ceil(y1) + 2));
  if (R <= L || B <= T) return;
  TBitmap bitmap(R - L, B - T);
  bitmap.Clear(0);
  {
    TCairoCanvas c(bitmap);
    c.SetMatrix(device * TMatrix::CreateTranslation(-L, -T));
    c.Font = Canvas.Font;
    c.Stroke = Canvas.Stroke;
    Draw(c);
    c.EndScene();
  }
  cairo_surface_t* s = bitmap.Surface();
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int32_t stride = cairo_image_surface_get_stride(s);
  // A gap of up to kGap transparent pixels costs less to blend than a run of its own.
  constexpr int32_t kGap = 4;
  for (int32_t y = 0; y < B - T; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < R - L;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int32_t start = x;
      int32_t end = x;  // past the last covered pixel
      for (; x < R - L; ++x) {
        if (row[x] != 0)
          end = x + 1;
        else if (x + 1 - end > kGap)
          break;
      }
      const int32_t n = end - start, padded = (n + 3) & ~3;
      const auto at = static_cast<uint32_t>(FPixels.size());
      FSpans.push_back(TSpan{T + y, L + start, n, at, L + start + padded <= SurfaceWidth});
      FPixels.insert(FPixels.end(), row + start, row + end);
      FPixels.resize(at + static_cast<size_t>(padded), 0);
    }
  }
}

void BlendPixelsOver(const uint32_t* Source, uint32_t* Target, int32_t N) {
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen pixels (a cache line) at a time, in one pass: copied when all are opaque (a map's,
  // mostly), blended otherwise.
  const auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto store = [](uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (; i + 16 <= N; i += 16) {
    const __m128i s[4] = {load(Source + i), load(Source + i + 4), load(Source + i + 8), load(Source + i + 12)};
    const __m128i all = _mm_and_si128(_mm_and_si128(s[0], s[1]), _mm_and_si128(s[2], s[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) == 0xFFFF) {
      for (int32_t k = 0; k < 4; ++k) store(Target + i + 4 * k, s[k]);
    } else {
      for (int32_t k = 0; k < 4; ++k) store(Target + i + 4 * k, over4(s[k], load(Target + i + 4 * k)));
    }
  }
  for (; i + 4 <= N; i += 4) store(Target + i, over4(load(Source + i), load(Target + i)));
#endif
  for (; i < N; ++i) Target[i] = over(Source[i], Target[i]);
}

// ---- TSpanBatch ---------------------------------------------------------------------------------

TSpanBatch::TSpanBatch(cairo_surface_t* Target) : FTarget(Target) { gBatch = this; }

TSpanBatch::~TSpanBatch() {
  if (gBatch == this) gBatch = nullptr;
}

bool TSpanBatch::Collecting(TCanvas& Canvas) {
  return gBatch != nullptr && gBatch->FCollecting && On(surfaceOf(Canvas)) != nullptr;
}

TSpanBatch* TSpanBatch::On(cairo_surface_t* Surface) noexcept {
  return gBatch != nullptr && Surface != nullptr && gBatch->FTarget == Surface ? gBatch : nullptr;
}

bool TSpanBatch::Queued(const TSpanPicture* Picture) const noexcept {
  return std::any_of(FItems.begin(), FItems.end(), [&](const TItem& i) { return i.Picture == Picture; });
}

void TSpanBatch::Rows(int32_t& First, int32_t& Last) const noexcept {
  First = INT32_MAX, Last = INT32_MIN;
  for (const TItem& i : FItems) {
    const std::vector<TSpanPicture::TSpan>& spans = i.Picture->FSpans;
    if (spans.empty()) continue;
    First = std::min(First, std::max(spans.front().Y, i.Box[1]));
    Last = std::max(Last, std::min(spans.back().Y + 1, i.Box[3]));
  }
  if (First >= Last) First = Last = 0;
}

void TSpanBatch::BlendRow(int32_t Y, uint32_t* Row) {
  for (TItem& i : FItems)
    if (Y >= i.Box[1] && Y < i.Box[3]) i.Next = i.Picture->blendRow(i.Next, Y, Row, i.Box[0], i.Box[2]);
}

void TSpanBatch::BlendAll() {
  int32_t first = 0, last = 0;
  Rows(first, last);
  if (first >= last) return;
  cairo_surface_flush(FTarget);
  uint8_t* data = cairo_image_surface_get_data(FTarget);
  const int32_t stride = cairo_image_surface_get_stride(FTarget);
  for (int32_t y = first; y < last; ++y) BlendRow(y, reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride));
  cairo_surface_mark_dirty(FTarget);
}

}  // namespace orvane
