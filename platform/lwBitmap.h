// The bitmap of the library: a Cairo ARGB32 image surface behind a small Delphi-shaped class.
//
// Pixels are stored as Cairo keeps them: one native-endian uint32 per pixel, 0xAARRGGBB with the
// colour channels premultiplied by alpha. Colours cross the boundary of this class as
// TAlphaColor, 0xAARRGGBB with straight (not premultiplied) alpha: GetPixel/SetPixel convert one
// pixel, PremultiplyRow/UnpremultiplyRow convert whole scanlines of a mapping (TBitmapData).
//
// Loading and saving (PNG and JPEG in, PNG out) is done by platform/lwImageCodecs; the Load* and
// Save* members here are the same operations in the shape the callers know. Rule for all of
// them: they return false for any failure (bytes that are not a complete, valid image within the
// size limits, unreadable or unwritable files and streams) and never raise for bad input. After
// a failed Load* the bitmap is empty (0 x 0), so a failure can never pass for a decoded image.
#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TStream;

// A colour: alpha in the high byte, then red, green, blue; straight alpha.
using TAlphaColor = uint32_t;

// A bitmap operation that cannot be carried out: a size beyond MaxBitmapSide, or a surface that
// Cairo could not allocate.
class EBitmapError : public Exception {
public:
  using Exception::Exception;
};

// Largest width or height of a bitmap (Cairo's limit for image surfaces).
inline constexpr int32_t MaxBitmapSide = 32767;

// ---------------------------------------------------------------------------------------------
// Premultiplied <-> straight colours.
//
// PremultiplyColor: each channel c becomes round(c * a / 255), computed exactly in integers
// (the quotient is never exactly halfway, so there is no tie to break). Alpha 255 and alpha 0
// take short paths (unchanged, and 0).
//
// UnpremultiplyColor: each channel p becomes round(p * 255 / a), ties rounded up, capped at 255
// (a channel above alpha is not valid premultiplied data); alpha 0 gives 0 (transparent black).
// It reads a 64 KiB table built at compile time.
//
// Round trips: premultiplied -> straight -> premultiplied gives back every valid premultiplied
// pixel exactly. straight -> premultiplied -> straight is exact when alpha is 255; otherwise a
// channel can move by up to ceil(127.5 / alpha): at most 1 for alpha >= 85, more for fainter
// pixels, whose colour the premultiplied form cannot hold (alpha 1 keeps only 0 or 255).
namespace detail {
// UnpremultiplyTable[a * 256 + p] = straight value of premultiplied channel p under alpha a.
extern const std::array<uint8_t, 65536> UnpremultiplyTable;

inline uint32_t MulDiv255(uint32_t c, uint32_t a) noexcept {
  const uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}
}  // namespace detail

inline uint32_t PremultiplyColor(TAlphaColor color) noexcept {
  const uint32_t a = color >> 24;
  if (a == 255) return color;
  if (a == 0) return 0;
  const uint32_t r = detail::MulDiv255((color >> 16) & 0xFF, a);
  const uint32_t g = detail::MulDiv255((color >> 8) & 0xFF, a);
  const uint32_t b = detail::MulDiv255(color & 0xFF, a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

inline TAlphaColor UnpremultiplyColor(uint32_t pixel) noexcept {
  const uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  if (a == 0) return 0;
  const uint8_t* row = detail::UnpremultiplyTable.data() + (a << 8);
  return (a << 24) | (uint32_t{row[(pixel >> 16) & 0xFF]} << 16) |
         (uint32_t{row[(pixel >> 8) & 0xFF]} << 8) | uint32_t{row[pixel & 0xFF]};
}

// Whole rows: Count pixels from Source to Dest. Source and Dest may be the same array.
void PremultiplyRow(const TAlphaColor* Source, uint32_t* Dest, size_t Count) noexcept;
void UnpremultiplyRow(const uint32_t* Source, TAlphaColor* Dest, size_t Count) noexcept;

// ---------------------------------------------------------------------------------------------
enum class TMapAccess : uint8_t { Read, Write, ReadWrite };

// Direct access to the pixels of a bitmap, obtained with TBitmap::Map. Scanlines hold
// premultiplied pixels (see above). The mapping keeps its own reference to the pixel memory, so
// it stays valid even when the bitmap is resized, reloaded or freed meanwhile (it then refers to
// the former pixels). Unmap (or destruction) ends it; a mapping for Write or ReadWrite then tells
// Cairo that the pixels changed. Move-only.
class TBitmapData {
public:
  TBitmapData() = default;
  ~TBitmapData();
  TBitmapData(TBitmapData&& other) noexcept;
  TBitmapData& operator=(TBitmapData&& other) noexcept;
  TBitmapData(const TBitmapData&) = delete;
  TBitmapData& operator=(const TBitmapData&) = delete;

  bool IsMapped() const noexcept { return surface_ != nullptr; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  // Bytes from one scanline to the next.
  int32_t Pitch() const noexcept { return pitch_; }
  TMapAccess Access() const noexcept { return access_; }
  // Row Y (0 = top), Width() pixels. Raises ERangeError when Y is not a row of the mapping.
  uint32_t* Scanline(int32_t Y) const;
  // Ends the mapping; nothing when not mapped.
  void Unmap() noexcept;

private:
  friend class TBitmap;
  cairo_surface_t* surface_ = nullptr;  // a reference of our own while mapped
  uint8_t* bits_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  TMapAccess access_ = TMapAccess::Read;
};

// ---------------------------------------------------------------------------------------------
class TBitmap : public TObject {
public:
  // An empty bitmap (0 x 0, no surface).
  TBitmap() = default;
  // A bitmap of Width x Height cleared to transparent (see SetSize).
  TBitmap(int32_t Width, int32_t Height);
  ~TBitmap() override;
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  // Copies are explicit: Assign or Clone.
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool IsEmpty() const noexcept { return surface_ == nullptr; }

  // Same size: nothing changes. Otherwise the pixels are replaced by Width x Height transparent
  // pixels; a width or height of 0 or less makes the bitmap empty. Raises EBitmapError for a
  // side above MaxBitmapSide or when the memory cannot be had.
  void SetSize(int32_t Width, int32_t Height);
  // Every pixel := Color (straight alpha; stored premultiplied). Nothing for an empty bitmap.
  void Clear(TAlphaColor Color);
  // Deep copy of Source's size and pixels (an empty Source empties this bitmap).
  void Assign(const TBitmap& Source);
  std::unique_ptr<TBitmap> Clone() const;

  // The Cairo image surface (CAIRO_FORMAT_ARGB32) that holds the pixels, for drawing on the
  // bitmap or with it; nullptr while empty. The bitmap keeps ownership: callers that hold on to
  // it take their own reference. SetSize, Assign, a move and a successful Load* replace it.
  cairo_surface_t* Surface() const noexcept { return surface_; }

  // Bytes of pixel memory held: scanline stride x height (0 while empty).
  size_t MemorySize() const noexcept;

  // One pixel as a straight colour; 0 (transparent) for a position outside the bitmap.
  TAlphaColor GetPixel(int32_t X, int32_t Y) const;
  // Sets one pixel from a straight colour; a position outside the bitmap is ignored.
  void SetPixel(int32_t X, int32_t Y, TAlphaColor Color);

  // Maps the pixels for direct access (pending drawing is flushed first). False, and Data left
  // unmapped, for an empty bitmap. A mapping already held by Data is ended first.
  bool Map(TMapAccess Access, TBitmapData& Data);
  // Ends the mapping (same as Data.Unmap()).
  void Unmap(TBitmapData& Data) noexcept { Data.Unmap(); }

  // Decoding: PNG or JPEG, recognised by their signatures. See the rule at the top of the file.
  bool LoadFromBytes(const uint8_t* Data, size_t Size);
  bool LoadFromBytes(const std::vector<uint8_t>& Bytes) { return LoadFromBytes(Bytes.data(), Bytes.size()); }
  // Reads from the stream's position to its end; the position is then at the end.
  bool LoadFromStream(TStream& Stream);
  bool LoadFromFile(const std::string& FileName);

  // Encoding as PNG, 8-bit RGBA with straight alpha. False for an empty bitmap (PNG has no
  // empty image) and when the output cannot be written.
  // Bytes receives the file (its former content is replaced).
  bool SaveToBytes(std::vector<uint8_t>& Bytes) const;
  // Writes at the stream's position.
  bool SaveToStream(TStream& Stream) const;
  bool SaveToFile(const std::string& FileName) const;

private:
  void release() noexcept;
  cairo_surface_t* surface_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
