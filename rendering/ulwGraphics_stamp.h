// TLWStamp: a small premultiplied picture made once and composited many times ("over") straight
// into the pixels of a drawing surface, for symbols that repeat by the thousand (points of
// interest of one look).
//
// A stamp keeps only the part of its source that is not fully transparent, and per row the runs
// of fully opaque pixels (copied) and of partly covered ones (blended), so compositing touches
// no transparent pixel and does no arithmetic on opaque ones. Compositing rounds as the Cairo
// image backend does (x * a / 255 rounded to nearest), so a stamp drawn at a whole-pixel
// position gives the pixels that drawing its source there gives, within one unit per channel.
//
// Main thread only, like the surface it is drawn on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWStamp {
public:
  // The pixels of Source; the stamp's origin (drawing position) is Source's pixel
  // (OriginX, OriginY). A fully transparent or empty source gives an empty stamp.
  TLWStamp(TBitmap& Source, int32_t OriginX, int32_t OriginY);

  bool Empty() const noexcept { return FWidth <= 0 || FHeight <= 0; }
  // The kept box relative to the origin, in pixels.
  int32_t Left() const noexcept { return FLeft; }
  int32_t Top() const noexcept { return FTop; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  // Bytes held.
  size_t MemorySize() const noexcept;

  // Composites the stamp over Target's pixels with its origin at (X, Y); the parts outside
  // Target are left out. The caller flushes and marks dirty the Cairo surface around this.
  void CompositeOver(uint32_t* Target, int32_t TargetWidth, int32_t TargetHeight, ptrdiff_t TargetPitch, int32_t X,
                     int32_t Y) const;

private:
  struct TRun {
    int32_t X;       // first pixel of the run within the row
    int32_t Length;  // pixels
    bool Opaque;     // every pixel of the run has alpha 255
  };
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  std::vector<uint32_t> FPixels;    // FWidth x FHeight
  std::vector<TRun> FRuns;          // the rows' runs, row after row
  std::vector<uint32_t> FRowRuns;   // FHeight + 1 offsets into FRuns
};

}  // namespace orvane
ORVANE_PUBLIC_END
