// TLWStamp: a small premultiplied picture made once and composited many times ("over") straight
// into the pixels of a drawing surface, for symbols that repeat by the thousand (points of
// interest of one look).
//
// A stamp keeps only the part of its source that is not fully transparent, and per row the span
// that holds its covered pixels, so compositing touches no transparent run around the symbol.
// Compositing rounds as the Cairo image backend does (x * a / 255 rounded to nearest), so a stamp
// drawn at a whole-pixel position gives the pixels that drawing its source there gives, within
// one unit per channel.
//
// Main thread only, like the surface it is drawn on; a TLWStampStream composites on helper
// threads of its own while the main thread goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwThreads_pages.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Memory for many stamps made together and forgotten together (the pictures a frame makes): taken
// in blocks, the first of kFirstBlock on ordinary pages (unless more is expected), the next ones of
// 2 MiB each, aligned and advised for huge pages, so that the pictures of a first frame fault in a
// few pages rather than one a picture. Large blocks are made present ahead of their first picture
// by a helper thread (TPagesReadied): the first one when the arena is told pictures will come
// (Ready), the next one once the block in use is half full, so that a frame rarely meets the
// kernel's clearing of a fresh huge page. Every stamp made in an arena must be destroyed before
// its Clear or its end.
class TLWStampArena {
public:
  static constexpr size_t kFirstBlock = size_t{256} << 10;
  static constexpr size_t kBlock = size_t{2} << 20;
  TLWStampArena() = default;
  ~TLWStampArena() { Clear(); }
  TLWStampArena(const TLWStampArena&) = delete;
  TLWStampArena& operator=(const TLWStampArena&) = delete;
  // Bytes aligned to 32; nullptr when more than a block is asked or no memory is left.
  void* Take(size_t Bytes) noexcept;
  // Bytes about to be taken, a hint: an arena that holds no block yet and expects more than its
  // first block holds starts with a block of 2 MiB (one huge-page fault instead of one a page of
  // the first block). Forgotten at Clear.
  void Expect(size_t Bytes) noexcept {
    if (FBlocks.empty()) FExpected = Bytes;
  }
  // Pictures will come, about Bytes of them: an arena that holds no block yet makes its first
  // blocks large ones (enough for Bytes, at most kAhead) and has their pages made present beside
  // the caller. Forgotten at Clear.
  static constexpr size_t kAhead = 2;
  void Ready(size_t Bytes) noexcept;
  // Gives every block back.
  void Clear() noexcept;
  // Bytes of the blocks taken into use (a block readied ahead is not counted before it is).
  size_t Reserved() const noexcept;

private:
  struct TBlock {
    char* Data;
    size_t Size;
    bool Aligned;  // from the huge-page allocation
  };
  // A large block, aligned and advised for huge pages; Data nullptr when no memory is left.
  static TBlock largeBlock() noexcept;
  static void release(const TBlock& Block) noexcept;
  std::vector<TBlock> FBlocks;
  size_t FUsed = 0;      // in the last block
  size_t FExpected = 0;  // bytes expected before the first block
  // The next large blocks, readied ahead (each beside the caller), taken in order.
  void readyAhead() noexcept;
  struct TAhead {
    TBlock Block;
    std::unique_ptr<TPagesReadied> Readying;
  };
  std::vector<TAhead> FAhead;
};

class TLWStamp {
public:
  // The pixels of Source; the stamp's origin (drawing position) is Source's pixel
  // (OriginX, OriginY). A fully transparent or empty source gives an empty stamp. With an arena,
  // the stamp's memory is taken there (the heap's where the arena has none left).
  TLWStamp(TBitmap& Source, int32_t OriginX, int32_t OriginY, TLWStampArena* Arena = nullptr);

  bool Empty() const noexcept { return FWidth <= 0 || FHeight <= 0; }
  // The kept box relative to the origin, in pixels.
  int32_t Left() const noexcept { return FLeft; }
  int32_t Top() const noexcept { return FTop; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  // Bytes held.
  size_t MemorySize() const noexcept;

  // Composites the stamp over Target's pixels with its origin at (X, Y), within Target's rows
  // RowFrom..RowTo - 1 and columns 0..TargetWidth - 1; the parts outside are left out. The caller
  // flushes and marks dirty the Cairo surface around this.
  void CompositeOver(uint32_t* Target, int32_t TargetWidth, int32_t RowFrom, int32_t RowTo, ptrdiff_t TargetPitch,
                     int32_t X, int32_t Y) const {
    CompositeOver(Target, 0, TargetWidth, RowFrom, RowTo, TargetPitch, X, Y);
  }
  // The same within columns ColumnFrom..ColumnTo - 1, each pixel of the stamp multiplied by
  // Alpha / 255 first (see TLWStampAt).
  void CompositeOver(uint32_t* Target, int32_t ColumnFrom, int32_t ColumnTo, int32_t RowFrom, int32_t RowTo,
                     ptrdiff_t TargetPitch, int32_t X, int32_t Y, uint8_t Alpha = 255) const;

private:
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  int32_t FStride = 0;  // pixels per stored row: FWidth rounded up to 8
  // One block: FStride x FHeight pixels, transparent beyond FWidth, then per row the first pixel
  // of its span and the span's length (a multiple of 4, 0 for a bare row).
  struct TRelease {
    bool Owned;  // false: the memory is an arena's
    void operator()(uint32_t* Data) const noexcept {
      if (Owned) delete[] Data;
    }
  };
  std::unique_ptr<uint32_t[], TRelease> FData;
  const uint32_t* pixels() const noexcept { return FData.get(); }
  const int32_t* spanX() const noexcept;
  const int32_t* spanLength() const noexcept { return spanX() + FHeight; }
};

// A stamp to be drawn with its origin at (X, Y), its pixels multiplied by Alpha / 255 first
// (each channel rounded to nearest, as pixman composites a source through a solid mask of that
// alpha): a stamp of an opaque picture drawn as the picture composited as one at that opacity.
struct TLWStampAt {
  const TLWStamp* Stamp;
  int32_t X, Y;
  uint8_t Alpha = 255;
};

// The alpha (0..255, rounded to nearest) of an opacity in percent (clamped to 0..100).
constexpr uint8_t OpacityAlpha(int32_t Percent) noexcept {
  const int32_t p = Percent < 0 ? 0 : Percent > 100 ? 100 : Percent;
  return static_cast<uint8_t>((p * 255 + 50) / 100);
}

// The pixels stamps are composited into: Pitch bytes per row, only within the box
// [X0, X1) x [Y0, Y1), a stamp's position moved by (DX, DY).
struct TLWStampTarget {
  uint32_t* Data = nullptr;
  ptrdiff_t Pitch = 0;
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int64_t DX = 0, DY = 0;
};

class TLWCanvas;

// Stamps composited into a canvas while they are still being handed over: each run of stamps
// added (in drawing order) is sorted into bands of rows, and the bands are composited on a few
// helper threads as the runs come, each band taking the runs in order. The result is the same as
// compositing every stamp one after the other.
//
// Between the first Add and Finish the canvas's pixels belong to the stream: nothing else may
// draw on the canvas, and every stamp handed over must stay alive. Made, fed and finished on one
// thread.
class TLWStampStream {
public:
  // Nothing happens before the first Add. The canvas is not kept past Finish.
  explicit TLWStampStream(TLWCanvas& Canvas);
  ~TLWStampStream();  // Finish
  TLWStampStream(const TLWStampStream&) = delete;
  TLWStampStream& operator=(const TLWStampStream&) = delete;
  // Hands over Count stamps, drawn after those handed over before. False (nothing kept) when the
  // canvas does not take stamps (see TLWCanvas::CanDrawStamps).
  bool Add(const TLWStampAt* Items, size_t Count);
  // Returns once every stamp handed over is composited; the stream may then be fed again.
  void Finish();
  // Stamps handed over since the last Finish.
  size_t Pending() const noexcept;

private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace orvane
ORVANE_PUBLIC_END
