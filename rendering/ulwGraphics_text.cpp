// Text of the drawing surface: layout fill, outlined (stroke-fill) text, turned text, measures.
#include <cmath>
#include <exception>
#include <numbers>

#include "platform/lwThreads_scope.h"
#include "core/ulwMapUtil_angles.h"
#include "rendering/ulwGraphics.h"

namespace orvane {

namespace {

// Draws and measures text through one shared layout, FLayout, refilled for each use. Upright text
// goes to FillText or StrokeFillText with a box in canvas coordinates. Turned text goes through
// rotatedText, which measures with TextExtent, builds a box around the origin and calls the same
// two methods under a rotated matrix. Measuring overwrites the layout, so it must finish before
// the layout is prepared for drawing.
TPointF textPointF(const TPoint& P) { return {static_cast<float>(P.X), static_cast<float>(P.Y)}; }
}  // namespace

// Leaves the layout's font and colour as the last use left them, so a drawing method must set both
// after this call; TextExtent, which paints nothing, sets only the font.
void TLWCanvas::prepareLayout(const TRectF& ARect, const std::string& AText, bool WordWrap, float AOpacity,
                              bool RightToLeft, TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  TTextLayout& l = *FLayout;
  l.TopLeft = {ARect.Left, ARect.Top};
  l.MaxSize = {ARect.Right - ARect.Left, ARect.Bottom - ARect.Top};
  l.Text = AText;
  l.WordWrap = WordWrap;
  l.Opacity = AOpacity;
  l.HorizontalAlign = ATextAlign;
  l.VerticalAlign = AVTextAlign;
  l.RightToLeft = RightToLeft;
}

void TLWCanvas::FillText(TCanvas& Target, const TRectF& ARect, const std::string& AText, bool WordWrap,
                         float AOpacity, bool RightToLeft, TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  // The negated comparison also turns away a NaN opacity, which AOpacity <= 0 would let through.
  if (FWidth <= 0 || FHeight <= 0 || !(AOpacity > 0)) return;
  prepareLayout(ARect, AText, WordWrap, AOpacity, RightToLeft, ATextAlign, AVTextAlign);
  FLayout->Font = Target.Font;
#if LW_VCL
  FLayout->Color = gdiColor(FFontColor);
#else
  FLayout->Color = Target.Fill.Color;
#endif
  FLayout->RenderLayout(Target);
}

// The glyph outlines are laid out exactly as the filled text would be (same wrapping and
// alignment in the rectangle), stroked with the pen and then filled with the brush, so the pen
// draws a halo of its width around the letters.
void TLWCanvas::StrokeFillText(TCanvas& Target, const TRectF& ARect, const std::string& AText, bool WordWrap,
                               float AOpacity, bool RightToLeft, TTextAlign ATextAlign, TTextAlign AVTextAlign) {
  if (FWidth <= 0 || FHeight <= 0 || !(AOpacity > 0)) return;
  prepareLayout(ARect, AText, WordWrap, AOpacity, RightToLeft, ATextAlign, AVTextAlign);
  FLayout->Font = Target.Font;
  FLayout->Color = Target.Fill.Color;
  TPathData glyphs;
  FLayout->ConvertToPath(glyphs);
  // Text without outlines, such as an empty string, ends here.
  if (glyphs.IsEmpty()) return;
  // The stroke is centred on the outline, so half of it falls inside the letters. Filling second
  // covers that half; in the other order a pen 4 wide would eat 2 into each letter.
  Target.DrawPath(glyphs, AOpacity);
  Target.FillPath(glyphs, AOpacity);
}

void TLWCanvas::rotatedText(TCanvas& Target, const TPointF& P, double RadAngle, const std::string& S,
                            TTextAlign HTextAlign, TTextAlign VTextAlign, bool StrokeFill) {
  // Measured with the font of _Canvas but drawn with that of Target, so the box fits only when the
  // two fonts agree.
  const TSize e = TextExtent(S);
  const float w = static_cast<float>(e.cx);
  const float h = static_cast<float>(e.cy);
  // P is the origin of the box. A text 80 wide spans -40 to 40 when centred, 0 to 80 when leading,
  // and -80 to 0 otherwise; the height follows the same rule.
  const float left = HTextAlign == TTextAlign::Center ? -w / 2 : HTextAlign == TTextAlign::Leading ? 0 : -w;
  const float top = VTextAlign == TTextAlign::Center ? -h / 2 : VTextAlign == TTextAlign::Leading ? 0 : -h;
  const TRectF box{left, top, left + w, top + h};
  const TMatrix saved = Target.Matrix();
  // Applied from left to right: turn about the origin, move the origin to P, then apply the
  // canvas's own transform. Moving first would swing P itself around the origin.
  Target.SetMatrix(TMatrix::CreateRotation(RadAngle) * TMatrix::CreateTranslation(P.X, P.Y) * saved);
  // Restores the matrix on an exception too; TextOut swallows such exceptions, and later drawing
  // would otherwise stay turned.
  const TScopeExit restore([&] { Target.SetMatrix(saved); });
  if (StrokeFill) {
    StrokeFillText(Target, box, S, false, 1, false, HTextAlign, VTextAlign);
  } else {
    FillText(Target, box, S, false, 1, false, HTextAlign, VTextAlign);
  }
}

void TLWCanvas::DrawRotatedText(TCanvas& Canvas, const TPointF& P, double RadAngle, const std::string& S,
                                TTextAlign HTextAlign, TTextAlign VTextAlign) {
  rotatedText(Canvas, P, RadAngle, S, HTextAlign, VTextAlign, false);
}

void TLWCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
#if LW_VCL
  // The classic build writes on the surface's own bitmap, in the current font, whatever canvas
  // is current.
  TCanvas& target = *FBitmapCanvas;
  // Put back after the catch block, so a text that fails with a std::exception does not leave the
  // bitmap canvas with a changed font.
  const TFont savedFont = target.Font;
  // Must precede rotatedText, whose measure uses the font of _Canvas.
  target.Font = _Canvas->Font;
#else
  TCanvas& target = *_Canvas;
#endif
  try {
    if (FAngle != 0) {
      // Turned text is centred on FCenterRotation and ignores X and Y. FAngle is in degrees with
      // its sign reversed here: 90 becomes -pi/2.
      rotatedText(target, textPointF(FCenterRotation), -FAngle * kDegToRad, Text, TTextAlign::Center,
                  TTextAlign::Center, false);
    } else {
      const TPointF size = target.TextSize(Text);
      // The 10 extra units lie to the right of the text, since leading alignment keeps its start
      // at X.
      const TRectF box{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(X) + size.X + 10,
                       static_cast<float>(Y) + size.Y};
      FillText(target, box, Text, false, textOpacity(), false, TTextAlign::Leading, TTextAlign::Center);
    }
  } catch (const std::exception&) {
    // A text that cannot be drawn is left out.
  }
#if LW_VCL
  target.Font = savedFont;
#endif
}

void TLWCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
#if LW_VCL
  // The text from (X, Y), clipped to Rect.
  if (FAngle == 0) {
    // Intersecting can only narrow the clip, so the state is saved first; without the restore,
    // later drawing would stay cut to Rect.
    const TCanvasSaveState saved = _Canvas->SaveState();
    const TScopeExit restore([&] { _Canvas->RestoreState(saved); });
    _Canvas->IntersectClipRect(TRectF{static_cast<float>(Rect.Left), static_cast<float>(Rect.Top),
                                      static_cast<float>(Rect.Right), static_cast<float>(Rect.Bottom)});
    const TPointF size = _Canvas->TextSize(Text);
    FillText(*_Canvas, TRectF{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(X) + size.X + 10,
                              static_cast<float>(Y) + size.Y},
             Text, false, 1, false, TTextAlign::Leading, TTextAlign::Leading);
    return;
  }
#else
  (void)X;
  (void)Y;
#endif
  if (FAngle != 0) {
    // The sum is taken in 64 bits because two large int32 edges could overflow. The division drops
    // the fraction: edges 10 and 15 give 12.
    const TPointF centre{static_cast<float>((static_cast<int64_t>(Rect.Left) + Rect.Right) / 2),
                         static_cast<float>((static_cast<int64_t>(Rect.Top) + Rect.Bottom) / 2)};
    rotatedText(*_Canvas, centre, -FAngle * kDegToRad, Text, TTextAlign::Center, TTextAlign::Center, false);
    return;
  }
  const TRectF box{static_cast<float>(Rect.Left), static_cast<float>(Rect.Top), static_cast<float>(Rect.Right),
                   static_cast<float>(Rect.Bottom)};
  FillText(*_Canvas, box, Text, false, textOpacity(), false, TTextAlign::Center, TTextAlign::Center);
}

void TLWCanvas::DrawText(const std::string& Text, const TRectF& r, TTextAlign Align) {
  if (FontSize() == 0) return;
  if (FAngle != 0) {
    // Turned text ignores r and is not wrapped; Align places it relative to FCenterRotation.
    rotatedText(*_Canvas, textPointF(FCenterRotation), -FAngle * kDegToRad, Text, Align, TTextAlign::Center, false);
    return;
  }
#if LW_VCL
  FillText(*_Canvas, r, Text, true, 1, false, Align, TTextAlign::Leading);  // wrapped, from the top
#else
  FillText(*_Canvas, r, Text, true, FOpacity, false, Align, TTextAlign::Center);
#endif
}

void TLWCanvas::DrawStrokeFillText(const std::string& Text, const TRectF& r, TTextAlign Align) {
  if (FontSize() == 0) return;
  if (FAngle != 0) {
    // DrawVMTLabels sets the rotation centre to the middle of each label's box beforehand, so a
    // turned label stays centred on its place.
    rotatedText(*_Canvas, textPointF(FCenterRotation), -FAngle * kDegToRad, Text, Align, TTextAlign::Center, true);
    return;
  }
  StrokeFillText(*_Canvas, r, Text, true, FOpacity, false, Align, TTextAlign::Center);
}

TSize TLWCanvas::TextExtent(const std::string& Value) {
  // Leading alignment at (0, 0) makes the right and bottom edges equal the width and height.
  // Centred, a text 80 wide would end at 5040. Lines wrap only beyond 10000.
  prepareLayout({0, 0, 10000, 10000}, Value, true, 1, false, TTextAlign::Leading, TTextAlign::Leading);
  FLayout->Font = _Canvas->Font;
  const TRectF r = FLayout->TextRect();
  return {SafeRound32(r.Right), SafeRound32(r.Bottom)};
}

}  // namespace orvane
