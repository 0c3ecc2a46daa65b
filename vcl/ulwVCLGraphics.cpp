/*
 * Turns, scales, colour-keys and fills pictures for callers that use the VCL build's colours and
 * angles, working on the library's own bitmaps and canvas. Turning and scaling draw into a
 * separate bitmap and move it over the target last, so the source stays readable until the copy is
 * done. RotateBitmap maps the source forward through Cairo, while RotatePNG walks the destination
 * and looks up each source pixel itself. Nothing is kept between calls.
 */
#include "platform/lwThreads_scope.h"
#include "vcl/ulwVCLGraphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/ui/lwUI_messages.h"

namespace orvane {

namespace {

// A colour of the VCL build ($00BBGGRR) as an opaque TAlphaColor.
TAlphaColor opaqueFromVcl(uint32_t Color) {
  // Red and blue trade places and the top byte of Color is dropped: 0x000000FF becomes 0xFFFF0000.
  return 0xFF000000u | ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}

// Degrees modulo 360 in [0, 360).
double normalizedAngle(double Angle) {
  double a = std::fmod(Angle, 360.0);
  if (a < 0) a += 360.0;
  // A tiny negative remainder such as -1e-20 plus 360 rounds to exactly 360.0, which the range
  // excludes.
  if (a >= 360.0) a = 0;
  return a;
}

}  // namespace

void RotateBitmap(TBitmap& Bmp, int32_t Angle, int32_t CenterX, int32_t CenterY, bool AdjustSize, uint32_t BkColor) {
  (void)BkColor;
  if (Bmp.IsEmpty()) return;
  const double w = Bmp.Width();
  const double h = Bmp.Height();
  // x' = x cos t + y sin t, y' = -x sin t + y cos t with t = -Angle: clockwise for a positive
  // angle, y pointing down.
  const double t = -normalizedAngle(Angle) * std::numbers::pi / 180.0;
  const double c = std::cos(t);
  const double s = std::sin(t);
  int32_t ww = Bmp.Width();
  int32_t wh = Bmp.Height();
  if (AdjustSize) {
    ww = SafeRound32(w * std::fabs(c) + h * std::fabs(s)) + CenterX;
    wh = SafeRound32(w * std::fabs(s) + h * std::fabs(c)) + CenterY;
  }
  // A turned side may round to 0 or a negative centre may shrink it, so each side is kept at 1 or
  // more.
  TBitmap work(std::max(ww, 1), std::max(wh, 1));
  const double cx = CenterX != 0 ? CenterX : static_cast<double>(work.Width() / 2);
  const double cy = CenterY != 0 ? CenterY : static_cast<double>(work.Height() / 2);
  // Offsets are rounded before the centre is added, so corners land on whole pixels. A 200 x 100
  // bitmap turned by 90 with AdjustSize gives a 100 x 200 result centred on (50, 100), and its
  // top-left corner goes to (100, 0), the top right.
  auto turned = [&](double x, double y, double& ox, double& oy) {
    ox = cx + std::nearbyint(x * c + y * s);
    oy = cy + std::nearbyint(-x * s + y * c);
  };
  double p0x, p0y, p1x, p1y, p2x, p2y;
  turned(-w / 2, -h / 2, p0x, p0y);  // top-left
  turned(w / 2, -h / 2, p1x, p1y);   // top-right
  turned(-w / 2, h / 2, p2x, p2y);   // bottom-left
  // Source pixels -> work pixels through the parallelogram (p0, p1, p2).
  cairo_matrix_t m;
  cairo_matrix_init(&m, (p1x - p0x) / w, (p1y - p0y) / w, (p2x - p0x) / h, (p2y - p0y) / h, p0x, p0y);
  // Cairo pattern matrices lead from the target back to the source, hence the inversion. It fails
  // when rounding makes the corners coincide, as for a 1 x 1 bitmap, and Bmp then stays unchanged.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  cairo_t* cr = cairo_create(work.Surface());
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(Bmp.Surface());
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
  cairo_surface_flush(work.Surface());
  Bmp = std::move(work);
}

void RoundCornerOf(ui::TControl& Control, int32_t Radius) {
  ui::WindowOf(&Control)->setRoundRegion(Radius);
  Control.Invalidate();
}

void AlphaBlendPolygon(TCanvas& DC, const std::vector<TPoint>& Points, int32_t Count, uint8_t Alpha, uint32_t Color) {
  // Count is raised to 0 before the cast, since a negative value would become a huge size_t and
  // select all points.
  const size_t n = std::min<size_t>(Points.size(), static_cast<size_t>(std::max(Count, 0)));
  if (n < 3 || Alpha == 0) return;
  TPolygon polygon;
  polygon.reserve(n);
  for (size_t i = 0; i < n; ++i) polygon.push_back({static_cast<float>(Points[i].X), static_cast<float>(Points[i].Y)});
  const TCanvasSaveState saved = DC.SaveState();
  DC.Fill = TBrush(TBrushKind::Solid, opaqueFromVcl(Color));
  const TScopeExit restore([&] { DC.RestoreState(saved); });
  DC.FillPolygon(polygon, static_cast<float>(Alpha) / 255.0f);
}

void setAlphaFromColor(TBitmap& Png, uint32_t Color) {
  TBitmapData data;
  if (!Png.Map(TMapAccess::ReadWrite, data)) return;
  for (int32_t y = 0; y < data.Height(); ++y) {
    uint32_t* row = data.Scanline(y);
    for (int32_t x = 0; x < data.Width(); ++x) {
      // The key is compared with the unpremultiplied colour, so half-transparent red, stored as
      // 0x80800000, still matches the key 0x000000FF.
      const TAlphaColor c = UnpremultiplyColor(row[x]);
      const uint32_t vcl = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      row[x] = vcl == Color ? 0 : (0xFF000000u | (c & 0xFFFFFF));
    }
  }
}

std::unique_ptr<TBitmap> getPngFromBitmap(const TBitmap& Bitmap, uint32_t Color) {
  auto png = Bitmap.Clone();
  setAlphaFromColor(*png, Color);
  return png;
}

void RotatePNG(const TBitmap& Source, TBitmap& Dest, double Angle) {
  if (Source.IsEmpty()) {
    Dest.SetSize(0, 0);
    return;
  }
  const int32_t w = Source.Width();
  const int32_t h = Source.Height();
  // The angle is negated because the loop below goes from destination to source: 90 degrees gives
  // s = -1 and c near 0.
  const float a = static_cast<float>(normalizedAngle(Angle) * 2 * std::numbers::pi / -360.0);
  const float s = std::sin(a);
  const float c = std::cos(a);
  // Half to even, as the processor rounds by default (one instruction, no library call).
  auto nint = [](float v) { return static_cast<int64_t>(std::lrint(v)); };
  const int64_t nh = std::llabs(nint(s * static_cast<float>(w))) + std::llabs(nint(c * static_cast<float>(h)));
  const int64_t nw = std::llabs(nint(s * static_cast<float>(h))) + std::llabs(nint(c * static_cast<float>(w)));
  // How far the picture turns, either way round from 0: 359 degrees turns as little as 1 does.
  const float turn = std::min(std::fabs(a), 2 * std::numbers::pi_v<float> - std::fabs(a));
  if (static_cast<float>(std::max(w, h)) * turn <= 1) {
    if (&Source != &Dest) Dest.Assign(Source);
    return;
  }
  // An oversized side is cut to one above MaxBitmapSide before narrowing, so it cannot wrap to a
  // smaller number.
  TBitmap result(static_cast<int32_t>(std::min<int64_t>(nw, MaxBitmapSide + int64_t{1})),
                 static_cast<int32_t>(std::min<int64_t>(nh, MaxBitmapSide + int64_t{1})));
  TBitmapData src;
  TBitmapData dst;
  if (!const_cast<TBitmap&>(Source).Map(TMapAccess::Read, src) || !result.Map(TMapAccess::Write, dst)) {
    Dest = std::move(result);
    return;
  }
  const uint8_t* sourceBits = reinterpret_cast<const uint8_t*>(src.Scanline(0));
  const ptrdiff_t sourcePitch = src.Pitch();
  for (int32_t y = dst.Height() - 1; y >= 0; --y) {  // filled from the bottom row up
    uint32_t* row = dst.Scanline(y);
    // Doubled coordinates keep pixel centres whole: three rows give -2, 0 and 2.
    const float v = static_cast<float>(2 * static_cast<int64_t>(y) - nh + 1);
    const float sv = s * v, cv = c * v;
    for (int32_t x = 0; x < dst.Width(); ++x) {
      const float u = static_cast<float>(2 * static_cast<int64_t>(x) - nw + 1);
      // For a 3 x 2 source turned by 90, destination (1, 0) has u = 1 and v = -2, giving column
      // (-2 + 2) / 2 = 0 and line (-1 + 1) / 2 = 0, the source's top-left pixel.
      const int64_t col = (nint(c * u - sv) + w - 1) / 2;  // division toward zero
      const int64_t line = (nint(s * u + cv) + h - 1) / 2;
      row[x] = (col >= 0 && col < w && line >= 0 && line < h)
                   ? reinterpret_cast<const uint32_t*>(sourceBits + line * sourcePitch)[col]
                   : 0;
    }
  }
  // Both mappings end before the move, which may replace Source itself when it is also Dest.
  src.Unmap();
  dst.Unmap();
  Dest = std::move(result);
}

void ConvertToPNG(const TBitmap& Graphic, TBitmap& Png, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0 || Graphic.IsEmpty() ||
      (Width == Graphic.Width() && Height == Graphic.Height())) {
    Png.Assign(Graphic);
    return;
  }
  TBitmap result(Width, Height);
  cairo_t* cr = cairo_create(result.Surface());
  cairo_scale(cr, double(Width) / Graphic.Width(), double(Height) / Graphic.Height());
  // Set after the scale, because Cairo fixes a source to the transform in force at this moment.
  cairo_set_source_surface(cr, Graphic.Surface(), 0, 0);
  // Padding repeats the edge pixels, so filtering does not blend transparency into the border.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // SOURCE replaces the target pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(result.Surface());
  Png = std::move(result);
}

}  // namespace orvane
