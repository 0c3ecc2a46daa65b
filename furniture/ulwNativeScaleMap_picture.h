// A picture kept as the runs of device pixels it covers, for overlays that look the same from one
// paint to the next (the scale bar, the rings, the compass rose): drawn once into a transparent
// bitmap in the target's own device pixels, then blended onto the target at each paint while its
// key, the canvas's transform, font and target size stay the same. Blending a few thousand kept
// pixels costs far less than stroking circles and laying out text again. A picture is kept from
// the second paint in a row that shows the same; until then it is drawn directly, so a picture
// that changes at every paint costs what drawing it costs.
//
// Only a Cairo canvas on an image surface (32-bit, with or without alpha), clipped to boxes of
// whole device pixels if at all, gets the kept picture, within its clip; any other canvas (a
// recording canvas, a turned or fractional clip) is drawn on directly, so what it receives is the
// drawing itself. Main thread only, like the canvases it paints on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TSpanPicture {
public:
  using TDraw = std::function<void(TCanvas&)>;

  // Puts on Canvas what Draw draws within Bounds (in the canvas's coordinates; what falls outside
  // may be lost). Key names everything the drawing depends on besides the canvas's transform,
  // font, stroke and size, which are keyed here. Draw is called on a fresh canvas that has
  // Canvas's transform, font and stroke, and must set whatever else it uses. Answers whether Draw
  // was called (a new key, another canvas, or a canvas the picture cannot be kept for).
  bool Paint(TCanvas& Canvas, const std::string& Key, const TRectF& Bounds, const TDraw& Draw);
  // Forgets the kept picture: the next paint draws.
  void Clear();
  // Pixels kept, short gaps and padding included (0 before the first paint or after Clear).
  size_t PixelCount() const noexcept { return FPixels.size(); }

  // Key builders: the bytes of a plain value, or a text with its length.
  template <typename T>
  static void AddKey(std::string& Key, const T& Value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Key.append(reinterpret_cast<const char*>(&Value), sizeof(Value));
  }
  static void AddKey(std::string& Key, const std::string& Value) {
    AddKey(Key, Value.size());
    Key += Value;
  }

private:
  // A run of N kept pixels of row Y from column X, the first at FPixels[At]. A transparent run
  // is kept only as a short gap between covered pixels (it costs less to blend, as pixels that
  // leave the target as it is, than a run of its own); each run's pixels are followed by
  // transparent ones up to a multiple of 4, and Room says whether the row has that many pixels
  // from X, so that a run blends four pixels at a time.
  struct TSpan {
    int32_t Y, X, N;
    uint32_t At;
    bool Room;
  };
  // Blends run S onto Row (its surface row's first pixel) within columns [Left, Right).
  void blendSpan(const TSpan& S, uint32_t* Row, int32_t Left, int32_t Right) const;
  // Key with the canvas's transform, font and stroke and Target's size added.
  static std::string canvasKey(const std::string& Key, const TCanvas& Canvas, cairo_surface_t* Target);
  void record(TCanvas& Canvas, int32_t SurfaceWidth, int32_t SurfaceHeight, const TRectF& Bounds,
              const TDraw& Draw);

  std::string FKey;
  std::string FLastKey;  // of the last paint that missed
  bool FValid = false;
  std::vector<TSpan> FSpans;
  std::vector<uint32_t> FPixels;  // premultiplied ARGB
};

}  // namespace orvane
ORVANE_PUBLIC_END
