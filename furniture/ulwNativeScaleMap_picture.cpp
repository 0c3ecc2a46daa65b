#include "furniture/ulwNativeScaleMap_picture.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/lwBitmap.h"

namespace orvane {

namespace {

// Premultiplied S over D, rounded as Cairo's own compositing rounds (two channels at a time,
// each sum saturating at 255 as Cairo's does for a channel above its alpha).
inline uint32_t over(uint32_t S, uint32_t D) {
  const uint32_t ia = 255 - (S >> 24);
  if (ia == 0) return S;
  const auto mul = [ia](uint32_t x) {
    x = x * ia + 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  };
  const auto add = [](uint32_t x, uint32_t y) {
    const uint32_t t = x + y;
    return (t | (0x01000100u - ((t >> 8) & 0x00010001u))) & 0x00FF00FFu;
  };
  return add(mul(D & 0x00FF00FFu), S & 0x00FF00FFu) | add(mul((D >> 8) & 0x00FF00FFu), (S >> 8) & 0x00FF00FFu) << 8;
}

#if defined(__SSE2__)
// over() on four pixels at once, with the same rounding (each channel in 16 bits: at most
// 255 * 255 + 128 + 254, which fits) and the same saturation.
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
  return _mm_adds_epu8(S, _mm_packus_epi16(lo, hi));
}

inline __m128i load4(const uint32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void store4(uint32_t* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }
#endif

// N kept pixels P over D, four at a time where they can.
inline void blendRun(const uint32_t* P, uint32_t* D, int32_t N) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= N; i += 4) store4(D + i, over4(load4(P + i), load4(D + i)));
#endif
  for (; i < N; ++i) D[i] = over(P[i], D[i]);
}

// The image surface a canvas draws on, if it is a Cairo canvas on one.
cairo_surface_t* surfaceOf(TCanvas& Canvas) {
  auto* cairoCanvas = dynamic_cast<TCairoCanvas*>(&Canvas);
  cairo_t* cr = cairoCanvas != nullptr ? cairoCanvas->Context() : nullptr;
  if (cr == nullptr) return nullptr;
  cairo_surface_t* s = cairo_get_target(cr);
  return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? s : nullptr;
}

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
  int32_t clip[4];
  cairo_surface_t* target = blendTarget(Canvas, clip);
  if (target == nullptr) {
    Draw(Canvas);
    return true;
  }
  const int32_t sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  std::string key = canvasKey(Key, Canvas, target);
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
    return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(s.Y) * stride);
  };
  // The target was just filled with the map and is mostly out of the cache: the pixels of the
  // spans a little ahead are fetched while the current ones blend.
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < FSpans.size(); ++k) {
    if (k + kAhead < FSpans.size()) __builtin_prefetch(row(FSpans[k + kAhead]) + FSpans[k + kAhead].X, 1, 3);
    const TSpan& s = FSpans[k];
    if (s.Y < clip[1] || s.Y >= clip[3]) continue;
    blendSpan(s, row(s), clip[0], clip[2]);
  }
  cairo_surface_mark_dirty(target);
  return drawn;
}

std::string TSpanPicture::canvasKey(const std::string& Key, const TCanvas& Canvas, cairo_surface_t* Target) {
  std::string key = Key;
  AddKey(key, Canvas.Matrix());
  AddKey(key, Canvas.Scale());
  AddKey(key, cairo_image_surface_get_width(Target));
  AddKey(key, cairo_image_surface_get_height(Target));
  AddKey(key, Canvas.Font.Family);
  AddKey(key, Canvas.Font.Size);
  AddKey(key, Canvas.Font.Style);
  AddKey(key, Canvas.Stroke.Cap);
  AddKey(key, Canvas.Stroke.Join);
  return key;
}

void TSpanPicture::blendSpan(const TSpan& S, uint32_t* Row, int32_t Left, int32_t Right) const {
  const uint32_t* p = FPixels.data() + S.At;
  uint32_t* d = Row + S.X;
#if defined(__SSE2__)
  // The whole run with its padding, four pixels at a time.
  if (S.Room && S.X >= Left && S.X + S.N <= Right) {
    for (int32_t i = 0; i < S.N; i += 4) store4(d + i, over4(load4(p + i), load4(d + i)));
    return;
  }
#endif
  const int32_t from = std::max(0, Left - S.X), to = std::min(S.N, Right - S.X);
  if (from < to) blendRun(p + from, d + from, to - from);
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

}  // namespace orvane
