// Image codecs: PNG (libspng) and JPEG (TurboJPEG) into and out of a TBitmap.
//
// Decoding never trusts its input: the header's size is checked before any pixel memory is
// allocated, every library error (truncated data, bad checksums of any chunk, corrupt
// compressed data, and JPEG warnings such as a premature end of data) is a failure, and a
// failure empties the bitmap. Nothing here raises for bad input; the functions report false
// and, when asked, why. (The one cut accepted: a PNG that lacks only the checksum of its final
// IEND chunk, whose pixels are all present and verified.)
//
// PNG: every colour type and bit depth, palettes with tRNS, grey with alpha, 16-bit samples
// (reduced to 8 bits) and Adam7 interlacing; gamma and colour-profile chunks are not applied.
// JPEG: baseline and progressive, colour and greyscale, and CMYK/YCCK as stored by Adobe
// applications (inverted ink values: red = C x K / 255, and so on). Decoding is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

enum class TImageFormat : uint8_t { Unknown, Png, Jpeg };

// Limits of the decoders: width and height at most MaxBitmapSide, pixel memory (4 bytes per
// pixel) at most MaxDecodedImageBytes, encoded input at most MaxEncodedImageBytes.
inline constexpr uint64_t MaxDecodedImageBytes = uint64_t{256} << 20;  // 256 MiB
inline constexpr uint64_t MaxEncodedImageBytes = uint64_t{256} << 20;

// By signature: PNG's eight-byte signature, or JPEG's FF D8 FF.
TImageFormat DetectImageFormat(const uint8_t* Data, size_t Size) noexcept;

// Decodes Data into Bitmap (replacing its size and pixels) when it is a complete PNG or JPEG
// within the limits. Otherwise returns false, empties Bitmap and, when Error is given, stores a
// short English reason there.
bool DecodeImage(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error = nullptr);
bool DecodePng(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error = nullptr);
bool DecodeJpeg(const uint8_t* Data, size_t Size, TBitmap& Bitmap, std::string* Error = nullptr);

// Encodes Bitmap as a PNG file (8-bit RGBA, straight alpha) into Out, replacing its content.
// False for an empty bitmap.
bool EncodePng(const TBitmap& Bitmap, std::vector<uint8_t>& Out, std::string* Error = nullptr);

}  // namespace orvane
ORVANE_PUBLIC_END
