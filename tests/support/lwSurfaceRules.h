// The same drawing calls on the drawing surface, with what each deliverable must give: a table of
// pixel probes (colour order, opacity rules, brush rules) and the state and size rules. Both the
// FMX test program and the VCL one run it; LW_VCL picks the expectation column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rendering/ulwGraphics.h"

namespace orvane::surface_rules {

// The build's own red and blue (the VCL build's colours have red in the low byte and no alpha).
#if LW_VCL
inline constexpr TAlphaColor kRed = 0x000000FF;
inline constexpr TAlphaColor kBlue = 0x00FF0000;
#else
inline constexpr TAlphaColor kRed = 0xFFFF0000;
inline constexpr TAlphaColor kBlue = 0xFF0000FF;
#endif

struct TCase {
  const char* Name;
  std::function<void(TLWCanvas&)> Draw;
  int32_t X, Y;
  TAlphaColor Fmx, Vcl;  // the pixel each build gives (straight ARGB)
};

inline const std::vector<TPoint>& Square() {
  static const std::vector<TPoint> square{{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  return square;
}

// Red brush, blue 4-pixel pen, the given opacities.
inline void Prepare(TLWCanvas& C, float FillOpacity, float Opacity) {
  C.Brush().Kind = TBrushKind::Solid;
  C.Brush().Color = kRed;
  C.Pen().Kind = TBrushKind::Solid;
  C.Pen().Color = kBlue;
  C.PenWidth(4);
  C.setFillOpacity(FillOpacity);
  C.setOpacity(Opacity);
}

inline std::vector<TCase> Cases() {
  constexpr TAlphaColor White = 0xFFFFFFFF, Red = 0xFFFF0000, Blue = 0xFF0000FF;
  constexpr TAlphaColor HalfRed = 0xFFFF7F7F, HalfBlue = 0xFF7F7FFF;
  auto polygon = [](float fill, float op) {
    return [fill, op](TLWCanvas& c) {
      Prepare(c, fill, op);
      c.Polygon(Square(), {}, psSolid, false);
    };
  };
  auto hatched = [](TLWCanvas& c) {
    Prepare(c, 50, 100);
    c.Brush().Kind = TBrushKind::Hatch;
    c.Brush().HatchStyle = bsCross;
    c.Polygon(Square(), {}, psSolid, false);
  };
  auto ellipse = [](float fill) {
    return [fill](TLWCanvas& c) {
      Prepare(c, fill, 100);
      c.Ellipse(10, 10, 30, 30, {}, psSolid);
    };
  };
  auto fillRect = [](TLWCanvas& c) {
    Prepare(c, 50, 100);
    c.FillRectangle(TRectF{10.0f, 10.0f, 30.0f, 30.0f});
  };
  auto bitmap = [](float op) {
    return [op](TLWCanvas& c) {
      TBitmap b(10, 10);
      b.Clear(0xFFFF0000);
      c.setOpacity(op);
      c.Draw(15, 15, b);
    };
  };
  return {
      {"opaque fill", polygon(100, 100), 20, 20, Red, Red},
      {"half fill", polygon(50, 100), 20, 20, HalfRed, HalfRed},
      {"half pen", polygon(100, 50), 9, 20, HalfBlue, Blue},         // the classic pen is opaque
      {"no pen", polygon(100, 0), 9, 20, White, Red},                 // the pen takes the brush colour
      {"hatch line", hatched, 16, 21, HalfRed, Blue},                 // hatch in the pen colour
      {"between hatch lines", hatched, 19, 21, White, HalfRed},       // over a blended interior
      {"ellipse, no fill", ellipse(0), 20, 20, White, White},
      {"ellipse, half fill", ellipse(50), 20, 20, HalfRed, Red},      // the classic brush is opaque
      {"fill rectangle, half", fillRect, 20, 20, HalfRed, HalfRed},
      {"fill rectangle outline", fillRect, 9, 20, White, Blue},       // drawn as a polygon
      {"bitmap at 1", bitmap(1), 20, 20, 0xFFFFFCFC, Red},            // below 2: opaque
      {"bitmap at 50", bitmap(50), 20, 20, HalfRed, HalfRed},
  };
}

inline void ExpectNear(TAlphaColor Got, TAlphaColor Want, const std::string& What) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int g = static_cast<int>((Got >> shift) & 0xFF);
    const int w = static_cast<int>((Want >> shift) & 0xFF);
    EXPECT_LE(std::abs(g - w), 2) << What << std::hex << ": got " << Got << ", want " << Want;
  }
}

inline void RunPixelCases() {
  for (const TCase& c : Cases()) {
    TLWCanvas canvas(1);
    canvas.setSize(40, 40);
    canvas.Bitmap()->Clear(0xFFFFFFFF);
    c.Draw(canvas);
    ExpectNear(canvas.Bitmap()->GetPixel(c.X, c.Y), LW_VCL ? c.Vcl : c.Fmx, c.Name);
  }
}

inline void RunStateCases() {
  struct Case {
    float Set;
    float Fmx, Vcl;
  };
  const Case stroke[] = {{150, 1.5f, 100}, {50, 0.5f, 50}, {1, 0.01f, 1}, {0, 0, 0}, {-5, -5, 0}};
  const Case fill[] = {{150, 1.5f, 100}, {50, 0.5f, 50}, {1, 1, 1}, {0.5f, 0.5f, 0}};
  TLWCanvas c(1);
  for (const Case& k : stroke) {
    c.setOpacity(k.Set);
    EXPECT_FLOAT_EQ(c.Opacity(), LW_VCL ? k.Vcl : k.Fmx) << "stroke " << k.Set;
  }
  for (const Case& k : fill) {
    c.setFillOpacity(k.Set);
    EXPECT_FLOAT_EQ(c.FillOpacity(), LW_VCL ? k.Vcl : k.Fmx) << "fill " << k.Set;
  }
  // Restoring sets both to 1: a full fraction in one build, one percent in the other.
  // The font colour comes back with the rest of the saved state.
  c.setFontColor(kRed);
  c.SaveCanvas();
  c.setOpacity(40);
  c.setFontColor(kBlue);
  c.RestoreCanvas();
  EXPECT_FLOAT_EQ(c.Opacity(), 1);
  EXPECT_FLOAT_EQ(c.FillOpacity(), 1);
  EXPECT_EQ(c.FontColor(), kRed);

  // The bitmap: nint in one build, the ceiling in the other.
  TLWCanvas scaled(1.5);
  scaled.setSize(11, 11);
  EXPECT_EQ(scaled.Bitmap()->Width(), LW_VCL ? 17 : 16);
  scaled.setSize(10, 10);
  EXPECT_EQ(scaled.Bitmap()->Width(), 15);

  // Grey rounds every weighted channel in one build and the sum once in the other.
  TLWCanvas grey(1);
  grey.setSize(4, 4);
  grey.Bitmap()->Clear(0xFF020005);
  grey.GrayScale();
  EXPECT_EQ(grey.Bitmap()->GetPixel(1, 1), LW_VCL ? 0xFF010101u : 0xFF020202u);
}

// Text is painted in the font colour: in the VCL build a colour of its own, in the FMX build the
// brush colour (so setting the brush afterwards changes the text).
inline void RunFontColourCase() {
  TLWCanvas c(1);
  c.setSize(80, 30);
  c.Bitmap()->Clear(0xFFFFFFFF);
  c.setFontSize(20);
  c.setFontColor(kRed);
  c.Brush().Color = kBlue;
  c.TextOut(2, 2, "MMMM");
  int red = 0, blue = 0;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      const TAlphaColor p = c.Bitmap()->GetPixel(x, y);
      if (((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 50) ++red;
      if ((p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 50) ++blue;
    }
  }
  EXPECT_GT(LW_VCL ? red : blue, 20);
  EXPECT_EQ(LW_VCL ? blue : red, 0);
}

}  // namespace orvane::surface_rules
