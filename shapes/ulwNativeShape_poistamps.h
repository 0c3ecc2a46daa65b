// TLWPOIStamps: the stamps (rendering/ulwGraphics_stamp.h) of the point-of-interest looks drawn
// lately, kept by a POI list so that thousands of points of one look are drawn by compositing one
// small picture each instead of filling and stroking a path each.
//
// Markers whose picture is drawn as it is (no scale, turn or fade) are composited from a stamp of
// the picture made for the run of stamps under way.
//
// A look is everything the drawn pixels of a symbol depend on: symbol, drawn size, colours,
// opacities, border width and pattern, and the pen's caps and joins. The store forgets every
// stamp when it holds too many or too many bytes (sizes in metres make new looks at each zoom).
//
// Main thread only (the POI list's drawing pass).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwGraphics_stamp.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

struct TLWPOILook {
  TPOIShape Shape = poiEllipse;
  int32_t Width = 0, Height = 0;  // drawn size, pixels
  int32_t PenWidth = 1;           // pixels
  TAlphaColor Fill = 0, Border = 0;
  float Opacity = 1, FillOpacity = 1;  // as handed to the canvas
  TPenStyle PenStyle = psSolid;
  TDashStyle Dash;
  TStrokeCap Cap = TStrokeCap::Flat;
  TStrokeJoin Join = TStrokeJoin::Miter;
  // A marker's built-in icon instead of a symbol: its icon style (-1 for a point of interest),
  // and the colour of the 3D icon's middle disc.
  int32_t Icon = -1;
  TAlphaColor Shade = 0;
  bool operator==(const TLWPOILook&) const = default;
};

struct TLWPOILookHash {
  size_t operator()(const TLWPOILook& L) const noexcept;
};

// A stamp the store keeps, beside the store's own copy of its look (valid, like the stamp, while
// the store's generation stays the same): a shape that keeps the address of one keeps both.
struct TLWKeptStamp {
  const TLWPOILook* Look = nullptr;
  std::unique_ptr<TLWStamp> Stamp;
};

class TLWPOIStamps {
public:
  TLWPOIStamps();
  // Symbols wider or taller than this are drawn as paths.
  static constexpr int32_t MaxSide = 256;

  // The stamp kept for Look, nullptr when none is kept.
  const TLWKeptStamp* Find(const TLWPOILook& Look) const;
  // Keeps Stamp for Look (forgetting every stamp first when the store is full) and returns it.
  const TLWKeptStamp* Add(const TLWPOILook& Look, TLWStamp&& Stamp);
  // Forgets every stamp (composited first when queued).
  void Clear();

  // A drawing pass on Canvas: from BeginBatch to EndBatch, stamps are queued and composited
  // together (by bands of rows) at Flush or EndBatch, which keeps their order. A long run is
  // handed to a stamp stream as it grows, composited on helper threads while the pass goes on.
  void BeginBatch(TLWCanvas& Canvas);
  void EndBatch();
  // Composites what is queued; a caller about to draw otherwise on the canvas calls it first.
  void Flush();
  // Queues Stamp at (X, Y) during a batch on Canvas, else composites it at once; false (nothing
  // done) when Canvas takes no stamps. Within a batch, whether Canvas takes stamps is asked again
  // only after a flush (the caller flushes before it draws otherwise on the canvas). Alpha below
  // 255 composites the stamp as one at that opacity (see TLWStampAt).
  bool Draw(TLWCanvas& Canvas, const TLWStamp& Stamp, int32_t X, int32_t Y, uint8_t Alpha = 255);
  // The stamp of Picture during a batch on Canvas: made on its first use and forgotten at the next
  // flush (a picture may change while anything else draws, never within a run of stamps).
  // nullptr outside a batch on Canvas, or for a picture wider or taller than MaxSide.
  const TLWStamp* PictureStamp(const TLWCanvas& Canvas, TBitmap& Picture);
  size_t Count() const noexcept { return FStamps.size(); }
  // Changes (to a value no store had before) whenever stamps are forgotten: a stamp found under
  // a generation stays valid while the generation is the same.
  uint64_t Generation() const noexcept { return FGeneration; }
  // The surface on which stamps are drawn, made on first use.
  TLWCanvas& Scratch();

private:
  std::unordered_map<TLWPOILook, TLWKeptStamp, TLWPOILookHash> FStamps;
  // The stamps found last, by a cheap key of their look: the animated shapes of a frame ask for
  // the few looks of its step (every fade at one opacity) thousands of times. Emptied with the
  // store.
  static constexpr size_t kRecent = 64;
  mutable std::array<const TLWKeptStamp*, kRecent> FRecent{};
  size_t FBytes = 0;
  std::unique_ptr<TLWCanvas> FScratch;
  TLWCanvas* FBatch = nullptr;  // the canvas of the batch under way
  bool FBatchTakesStamps = false;  // FBatch took stamps at the last check since the last flush
  uint64_t FGeneration;
  std::vector<TLWStampAt> FQueue;
  std::unordered_map<const TBitmap*, std::unique_ptr<TLWStamp>> FPictures;  // until the next flush
  // The run handed over so far; declared last, so it is finished before the stamps it composites
  // are freed.
  std::unique_ptr<TLWStampStream> FStream;
  // Hands the queue to the stream (made on first need).
  void handOver();
};

}  // namespace orvane
ORVANE_PUBLIC_END
