// Stamps: made once from a drawn symbol, composited into the surface's own bitmap by whole pixels.
#include "rendering/ulwGraphics_stamp.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

// The four 8-bit channels of x times a / 255, each rounded to nearest (the Cairo image backend's
// rounding).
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
  FPixels.resize(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight));
  FRowRuns.reserve(static_cast<size_t>(FHeight) + 1);
  for (int32_t y = 0; y < FHeight; ++y) {
    const uint32_t* row = data.Scanline(y0 + y) + x0;
    std::memcpy(&FPixels[static_cast<size_t>(y) * static_cast<size_t>(FWidth)], row,
                static_cast<size_t>(FWidth) * sizeof(uint32_t));
    FRowRuns.push_back(static_cast<uint32_t>(FRuns.size()));
    int32_t x = 0;
    while (x < FWidth) {
      const uint32_t a = row[x] >> 24;
      if (a == 0) {
        ++x;
        continue;
      }
      const bool opaque = a == 255;
      int32_t end = x + 1;
      while (end < FWidth) {
        const uint32_t b = row[end] >> 24;
        if (b == 0 || (b == 255) != opaque) break;
        ++end;
      }
      FRuns.push_back(TRun{x, end - x, opaque});
      x = end;
    }
  }
  FRowRuns.push_back(static_cast<uint32_t>(FRuns.size()));
}

size_t TLWStamp::MemorySize() const noexcept {
  return sizeof(*this) + FPixels.size() * sizeof(uint32_t) + FRuns.size() * sizeof(TRun) +
         FRowRuns.size() * sizeof(uint32_t);
}

void TLWStamp::CompositeOver(uint32_t* Target, int32_t TargetWidth, int32_t TargetHeight, ptrdiff_t TargetPitch,
                             int32_t X, int32_t Y) const {
  if (Empty()) return;
  const int64_t left = int64_t{X} + FLeft, top = int64_t{Y} + FTop;
  const int64_t firstRow = std::max<int64_t>(0, -top);
  const int64_t lastRow = std::min<int64_t>(FHeight, int64_t{TargetHeight} - top);  // exclusive
  if (left >= TargetWidth || left + FWidth <= 0 || firstRow >= lastRow) return;
  const int64_t clipL = std::max<int64_t>(0, -left);                                    // first stamp column
  const int64_t clipR = std::min<int64_t>(FWidth, int64_t{TargetWidth} - left);         // exclusive
  auto* base = reinterpret_cast<uint8_t*>(Target);
  for (int64_t y = firstRow; y < lastRow; ++y) {
    uint32_t* dst = reinterpret_cast<uint32_t*>(base + (top + y) * TargetPitch) + left;
    const uint32_t* src = &FPixels[static_cast<size_t>(y) * static_cast<size_t>(FWidth)];
    const TRun* run = &FRuns[FRowRuns[static_cast<size_t>(y)]];
    const TRun* runEnd = &FRuns[FRowRuns[static_cast<size_t>(y) + 1]];
    for (; run != runEnd; ++run) {
      const int64_t a = std::max<int64_t>(run->X, clipL);
      const int64_t b = std::min<int64_t>(int64_t{run->X} + run->Length, clipR);
      if (a >= b) continue;
      if (run->Opaque) {
        std::memcpy(dst + a, src + a, static_cast<size_t>(b - a) * sizeof(uint32_t));
      } else {
        for (int64_t x = a; x < b; ++x) dst[x] = over(src[x], dst[x]);
      }
    }
  }
}

bool TLWCanvas::DrawStamp(const TLWStamp& Stamp, int32_t X, int32_t Y) {
  if (_Canvas == nullptr || _Canvas != FBitmapCanvas.get() || FBitmap == nullptr || FBitmap->Surface() == nullptr)
    return false;
  if (_Canvas->Scale() != 1 || !_Canvas->Clip().empty()) return false;
  const TMatrix& m = _Canvas->Matrix();
  if (m.m11 != 1 || m.m22 != 1 || m.m12 != 0 || m.m21 != 0 || m.m13 != 0 || m.m23 != 0 || m.m33 != 1 ||
      m.m31 != std::nearbyint(m.m31) || m.m32 != std::nearbyint(m.m32) || std::abs(m.m31) > 1e9 ||
      std::abs(m.m32) > 1e9)
    return false;
  if (Stamp.Empty()) return true;
  cairo_surface_t* surface = FBitmap->Surface();
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  const int64_t x = int64_t{X} + static_cast<int64_t>(m.m31), y = int64_t{Y} + static_cast<int64_t>(m.m32);
  const int32_t w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int64_t l = x + Stamp.Left(), t = y + Stamp.Top();
  if (l >= w || t >= h || l + Stamp.Width() <= 0 || t + Stamp.Height() <= 0) return true;
  cairo_surface_flush(surface);
  uint32_t* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  if (data == nullptr) return false;
  Stamp.CompositeOver(data, w, h, cairo_image_surface_get_stride(surface), static_cast<int32_t>(x),
                      static_cast<int32_t>(y));
  const int64_t cl = std::max<int64_t>(l, 0), ct = std::max<int64_t>(t, 0);
  cairo_surface_mark_dirty_rectangle(surface, static_cast<int>(cl), static_cast<int>(ct),
                                     static_cast<int>(std::min<int64_t>(l + Stamp.Width(), w) - cl),
                                     static_cast<int>(std::min<int64_t>(t + Stamp.Height(), h) - ct));
  return true;
}

}  // namespace orvane
