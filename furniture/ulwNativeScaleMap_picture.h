// A picture kept as the runs of device pixels it covers, for overlays that look the same from one
// paint to the next (the scale bar, the rings, the compass rose): drawn once into a transparent
// bitmap in the target's own device pixels, then blended onto the target at each paint while its
// key, the canvas's transform, font and target size stay the same. Blending a few thousand kept
// pixels costs far less than stroking circles and laying out text again. A picture is kept from
// the second paint in a row that shows the same; until then it is drawn directly, so a picture
// that changes at every paint costs what drawing it costs.
//
// A host that fills the surface itself (the map control copying its map picture) can open a
// TSpanBatch on it: the kept pictures are then blended in the same pass over each row as the
// fill, while the row is in the cache, rather than in a pass of their own over rows that have
// left it.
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

class TSpanBatch;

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
  friend class TSpanBatch;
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
  // Blends the runs of row Y from run K on (the first of that row or an earlier one) onto Row
  // (the surface row's first pixel) within columns [Left, Right); answers the first run of a
  // later row.
  size_t blendRow(size_t K, int32_t Y, uint32_t* Row, int32_t Left, int32_t Right) const;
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

// N premultiplied pixels of Source over Target, rounded as Cairo's OVER rounds (its channels
// saturate; a copy where the source is opaque).
void BlendPixelsOver(const uint32_t* Source, uint32_t* Target, int32_t N);

// Kept pictures waiting for the pass that fills their surface. While a batch is collecting,
// TSpanPicture::Paint on a canvas over the batch's surface draws nothing: a picture it would
// blend is queued, and any other is left for the second paint. The host then fills the surface
// from the top, calling BlendRow after each row of Rows, ends the collection and paints again:
// the queued pictures are skipped (they are on the surface), the others are drawn or blended as
// usual, and so is what is drawn live above them. At most one batch at a time; main thread only.
class TSpanBatch {
public:
  explicit TSpanBatch(cairo_surface_t* Target);
  ~TSpanBatch();
  TSpanBatch(const TSpanBatch&) = delete;
  TSpanBatch& operator=(const TSpanBatch&) = delete;

  // Whether a batch collects on the surface Canvas draws on: what is drawn there anew (pictures
  // not kept, the live drawing above them) waits for the second paint.
  static bool Collecting(TCanvas& Canvas);
  bool Empty() const noexcept { return FItems.empty(); }
  // The surface rows the queued pictures reach: [First, Last), empty when nothing is queued.
  void Rows(int32_t& First, int32_t& Last) const noexcept;
  // Blends the queued pictures' pixels of surface row Y onto Row (the row's first pixel), in the
  // order they were queued. Rows come in increasing order.
  void BlendRow(int32_t Y, uint32_t* Row);
  // Ends the collection: the second paint follows.
  void EndCollect() noexcept { FCollecting = false; }

private:
  friend class TSpanPicture;
  struct TItem {
    const TSpanPicture* Picture;
    int32_t Box[4];  // the canvas's clip in device pixels
    size_t Next;     // the first run not blended yet
  };
  // The open batch, if it is on Surface.
  static TSpanBatch* On(cairo_surface_t* Surface) noexcept;
  bool Queued(const TSpanPicture* Picture) const noexcept;

  cairo_surface_t* FTarget;
  bool FCollecting = true;
  std::vector<TItem> FItems;
};

}  // namespace orvane
ORVANE_PUBLIC_END
