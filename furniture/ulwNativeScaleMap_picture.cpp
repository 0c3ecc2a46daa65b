#include "furniture/ulwNativeScaleMap_picture.h"

#include <algorithm>
#include <cmath>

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

// The image surface a Cairo canvas draws on, when the picture can be blended onto it directly,
// and the device box its clip leaves (the whole surface without a clip). A clip that is not a
// box of whole device pixels gets the drawing itself.
cairo_surface_t* blendTarget(TCanvas& Canvas, int32_t (&Box)[4]) {
  auto* cairoCanvas = dynamic_cast<TCairoCanvas*>(&Canvas);
  if (cairoCanvas == nullptr) return nullptr;
  cairo_t* cr = cairoCanvas->Context();
  if (cr == nullptr) return nullptr;
  cairo_surface_t* s = cairo_get_target(cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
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
  std::string key = Key;
  AddKey(key, Canvas.Matrix());
  AddKey(key, Canvas.Scale());
  AddKey(key, sw);
  AddKey(key, sh);
  AddKey(key, Canvas.Font.Family);
  AddKey(key, Canvas.Font.Size);
  AddKey(key, Canvas.Font.Style);
  AddKey(key, Canvas.Stroke.Cap);
  AddKey(key, Canvas.Stroke.Join);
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
    const int32_t from = std::max(0, clip[0] - s.X), to = std::min(s.N, clip[2] - s.X);
    uint32_t* d = row(s);
    const uint32_t* p = FPixels.data() + s.At;
    for (int32_t i = from; i < to; ++i) d[i] = over(p[i], d[i]);
  }
  cairo_surface_mark_dirty(target);
  return drawn;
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
  for (int32_t y = 0; y < B - T; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < R - L;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int32_t start = x;
      while (x < R - L && row[x] != 0) ++x;
      FSpans.push_back(TSpan{T + y, L + start, x - start, static_cast<uint32_t>(FPixels.size())});
      FPixels.insert(FPixels.end(), row + start, row + x);
    }
  }
}

}  // namespace orvane
