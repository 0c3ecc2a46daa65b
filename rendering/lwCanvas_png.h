// PNG files of image surfaces, written quickly: the picture a program hands out at the end of a
// render (a whole screen or more), where the encoder would otherwise take longer than the drawing.
//
// What is written: 8-bit samples, no interlacing. An ARGB32 surface whose every pixel is opaque
// and an RGB24 surface are written as RGB (colour type 2); an ARGB32 surface with a translucent
// pixel as RGBA with straight alpha (colour type 6), each channel round(c * 255 / alpha), as Cairo
// writes it. A decoder reads back exactly the surface's pixels. Other surface formats are refused.
//
// How: every row gets the same filter (Up: the difference to the row above; the first row is kept
// as it is; a row like the one above is zeros without being converted), and the rows are
// compressed by zlib with its run-length strategy in strips of about 1 MiB, on up to 4 threads
// when the picture has several strips; the strips are one zlib stream (each but the last ends on
// a byte boundary with a sync flush, and the stream's checksum is combined from the strips'), so
// the file holds one IDAT chunk per strip. On map pictures the file is 4 to 9 per cent larger
// than at zlib's default level with adaptive filters, and written 2 to 4 times faster on one
// thread.
//
// Thread-safe: the functions share nothing; they read the surface and do not change it (the
// caller flushes it and keeps others from drawing on it meanwhile).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Encodes Surface (an ARGB32 or RGB24 image surface) as a PNG file into Out, replacing its
// content. False, with Out empty and the reason in Error when given, for another kind of
// surface, one in an error state or empty, or when memory runs out.
bool EncodeSurfacePng(cairo_surface_t* Surface, std::vector<uint8_t>& Out, std::string* Error = nullptr);

// Writes Surface as a PNG file named FileName (replaced when it exists). False, with the reason
// in Error when given, when the surface cannot be encoded or the file cannot be written whole
// (then what was written of it is removed).
bool WriteSurfacePng(cairo_surface_t* Surface, const std::string& FileName, std::string* Error = nullptr);

}  // namespace orvane
ORVANE_PUBLIC_END
