// HTML-subset text: lays out and paints a small markup of styled words, line breaks, headings,
// links with hover colours, images supplied by the caller, inline rectangles and circles, tab
// stops and centring on a platform canvas; or only measures it.
//
// The markup is not parsed into a tree. The text is cut into a flat list of items (words and
// tags, item 0 always empty), and the layout walks that list line by line, inserting "<br>"
// items where lines fill up. One renderer per call; nothing persists between calls.
//
// Tags (recognised anywhere in a lower-cased tag, first match wins): <plaintext> </plaintext>,
// <center> </center>, <br br=N>, <shape type= width= height= color= bcolor= y=>,
// <img src= width= height= y=>, <h1>..<h6> </hN>, <a href=>, </a>, <b> <i> <u> <s> and their
// ends, <font face= size= color= bkcolor= hcolor= hbkcolor= width= height=>, </font>, </img>,
// <tab=N>, <vtab=N>. Anything else in angle brackets is ignored.
//
// Colours: "%" followed by a colour text (rendered by TryStrToColor), or hexadecimal "RRGGBB"
// or "RRGGBBAA" without a "#" prefix; 5 characters or fewer give opaque black.
//
// Bad input never raises and never loops: unknown tags are ignored, a "<" without ">" makes the
// rest plain words, unreadable numbers give 0, and every laid-out line takes at least one item
// or one character of a word.
//
// Main thread only, inside painting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TCanvas;

// Image supplier of the HTML text: the bitmap for an image source. Called with x = y = -1 to ask
// for the image and its size (it may set l and h), and with the drawing position when the image
// is about to be painted. The bitmap stays the supplier's.
using TGetDrawGraphic =
    std::function<void(const std::string& Filename, TBitmap*& gfx, int32_t x, int32_t y, int32_t& l, int32_t& h)>;
// Link reporter of the HTML text: one rectangle (left, top, width, height) of a link or hover
// span, its id and its URL.
using TGetAreaAnchor =
    std::function<void(int32_t x, int32_t y, int32_t l, int32_t h, int32_t id, const std::string& anchor)>;

// Flags of kvDrawHTMLText.
constexpr int32_t kvAlignRight = 1;   // lines right-aligned in the rectangle
constexpr int32_t kvAlignCenter = 2;  // lines centred in the rectangle
constexpr int32_t kvMeasureOnly = 4;  // lay out, paint nothing, return the needed rectangle
constexpr int32_t kvTitle = 32;       // the first word of the first line is a title across the width

// Lays out (and unless kvMeasureOnly, paints) HTMLstr in vRect on Canvas and writes the right
// edge (an x coordinate: the widest line, indent included) and bottom it took into vRect.
// leading is the size factor of the font and the line height; Indent1 and Indent are the pixel
// indents of the first and of the following lines; HitID is the index of the hovered item (-1
// none); scale multiplies the canvas font size. A blank text paints nothing, sets vRect.Bottom
// to vRect.Top and gives false. Otherwise the result is true unless an image was missing or a
// hover colour was used (the painting then may not be cached). The canvas's fill, stroke and
// font are as they were on return.
bool kvDrawHTMLText(TCanvas& Canvas, const std::string& HTMLstr, bool bdRightToLeft, TRect& vRect, int32_t flags,
                    double leading, int32_t Indent1, int32_t Indent, const TGetDrawGraphic& doGetDrawGraphic,
                    const TGetAreaAnchor& doGetAreaAnchor, int32_t HitID, double scale);

// The item list of HTMLstr as the renderer cuts it, before layout (item 0 is the empty item).
std::vector<std::string> kvHTMLItems(const std::string& HTMLstr, bool bdRightToLeft);

// A colour value of the markup: "%" + colour text, or "RRGGBB" / "RRGGBBAA" hexadecimal (a pair
// that is not hexadecimal gives 0); 5 characters or fewer give opaque black.
uint32_t HTMLColortoWinColor(const std::string& Value);

}  // namespace orvane
ORVANE_PUBLIC_END
