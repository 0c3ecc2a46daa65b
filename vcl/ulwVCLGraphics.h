// Image helpers of the VCL build: turning bitmaps and PNG images, alpha from a key colour, and
// translucent polygon filling, on the same Cairo-backed bitmaps and canvas as the rest of the
// library.
//
// A "PNG image" of the VCL build is a TBitmap here too (every bitmap carries an alpha channel).
// Colours given to these helpers are colours of the VCL build: red in the low byte, then green,
// then blue, no alpha ($00BBGGRR); the key colour $1FFFFFFF (no colour) matches no pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/ui/lwUI.h"
#include "rendering/lwCanvas.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Turns Bmp in place by Angle degrees, clockwise on screen (270 brings the 3 o'clock direction
// to 12 o'clock): the source's top-left, top-right and bottom-left corners, taken from its centre
// and turned (rounded), are placed about the centre point, and the source is copied through that
// parallelogram, pixel for pixel (no interpolation). The centre point is (CenterX, CenterY), each
// coordinate 0 meaning the middle of the result. With AdjustSize the result grows to the turned
// bounds (W |cos| + H |sin| by W |sin| + H |cos|, rounded) plus the centre offsets given;
// otherwise it keeps its size. Uncovered pixels become transparent (BkColor is not used: the
// bitmap's transparency takes its place).
void RotateBitmap(TBitmap& Bmp, int32_t Angle, int32_t CenterX, int32_t CenterY, bool AdjustSize, uint32_t BkColor);

// Fills the polygon of the first Count points (fewer than three: nothing) on DC in Color at
// alpha Alpha (0 leaves the pixels as they were, 255 paints the colour opaque), with the
// even-odd rule, inside DC's clip and through its transform. DC's state is the same afterwards.
void AlphaBlendPolygon(TCanvas& DC, const std::vector<TPoint>& Points, int32_t Count, uint8_t Alpha, uint32_t Color);

// Gives Control a window region that is its client rectangle with the corners cut by ellipses
// Radius pixels wide and high, then invalidates it (0 or less: the whole rectangle again).
void RoundCornerOf(ui::TControl& Control, int32_t Radius);

// Every pixel whose colour is exactly Color gets alpha 0, every other pixel alpha 255 (keeping
// its colour).
void setAlphaFromColor(TBitmap& Png, uint32_t Color);

// A new image made from Bitmap with setAlphaFromColor(Color) applied (owned by the caller).
std::unique_ptr<TBitmap> getPngFromBitmap(const TBitmap& Bitmap, uint32_t Color);

// Dest := Source turned by Angle degrees clockwise on screen, sized to the turned bounds, alpha
// kept. The angle is taken modulo 360 into [0, 360); a = angle x 2 pi / -360, s = sin a,
// c = cos a (single precision); the new size is |round(s H)| + |round(c W)| by
// |round(s W)| + |round(c H)|. When max(W, H) x |a| <= 1 (no pixel would move by a whole pixel)
// Dest is a copy of Source. Otherwise destination pixel (x, y), with u = 2x - newWidth + 1 and
// v = 2y - newHeight + 1, takes the source pixel at column (round(c u - s v) + W - 1) div 2 and
// row (round(s u + c v) + H - 1) div 2, or is transparent outside the source. Source and Dest may
// be the same bitmap.
void RotatePNG(const TBitmap& Source, TBitmap& Dest, double Angle);

// Png := Graphic scaled to Width x Height (alpha kept); a copy when the sizes already match or
// when Width or Height is not positive. Bitmaps here already carry their alpha channel (the
// key-colour and icon-mask forms of the VCL framework do not occur).
void ConvertToPNG(const TBitmap& Graphic, TBitmap& Png, int32_t Width, int32_t Height);

}  // namespace orvane
ORVANE_PUBLIC_END
