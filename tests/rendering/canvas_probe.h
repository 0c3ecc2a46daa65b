// Helpers of the rendering tests: pixel probes on a surface's own bitmap, and the text layout
// cache turned off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"

namespace orvane::test {

inline int Alpha(TAlphaColor c) { return static_cast<int>(c >> 24); }
inline int Red(TAlphaColor c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int Green(TAlphaColor c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int Blue(TAlphaColor c) { return static_cast<int>(c & 0xFF); }

// Bounding box (inclusive) and number of the pixels that satisfy a test; count 0 when none.
struct Ink {
  int Left = 0;
  int Top = 0;
  int Right = -1;
  int Bottom = -1;
  int Count = 0;
  int Width() const { return Count ? Right - Left + 1 : 0; }
  int Height() const { return Count ? Bottom - Top + 1 : 0; }
};

inline Ink FindInk(const TBitmap& b, const std::function<bool(TAlphaColor)>& test) {
  Ink ink;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (!test(b.GetPixel(x, y))) continue;
      if (ink.Count == 0) {
        ink.Left = ink.Right = x;
        ink.Top = ink.Bottom = y;
      }
      ink.Left = std::min(ink.Left, x);
      ink.Right = std::max(ink.Right, x);
      ink.Top = std::min(ink.Top, y);
      ink.Bottom = std::max(ink.Bottom, y);
      ++ink.Count;
    }
  }
  return ink;
}

// Anything painted at all.
inline Ink FindInk(const TBitmap& b) {
  return FindInk(b, [](TAlphaColor c) { return Alpha(c) > 0; });
}

// Turns the layout cache off for the life of the object, and back to its capacity afterwards.
struct LayoutCacheOff {
  size_t saved = TextLayoutCacheCapacity();
  LayoutCacheOff() { SetTextLayoutCacheCapacity(0); }
  ~LayoutCacheOff() { SetTextLayoutCacheCapacity(saved); }
  LayoutCacheOff(const LayoutCacheOff&) = delete;
  LayoutCacheOff& operator=(const LayoutCacheOff&) = delete;
};

}  // namespace orvane::test
