/*
 * Turns value series into pie, donut and stacked-bar bitmaps through Cairo, and draws an altitude
 * profile over distance with axes, ticks, legends and a crosshair. The sort routines reorder Index
 * and leave Serie alone; the pie and bar painters then walk Serie through Index. For the profile,
 * painting first runs setup(), which derives the extents, scales and polygon that painting uses
 * and that the mouse and distance lookups read later. A mouse position is therefore translated
 * with the scales of the last setup. LW_VCL selects between two builds that differ in colour
 * layout, antialiasing, opacity and the way transparency is made.
 */
#include "rendering/ulwGraphics_charts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/ulwMapUtil_colors.h"

namespace orvane {

namespace {

// A colour of the build as the bitmap's straight ARGB colour.
TAlphaColor toAlpha(uint32_t C) {
#if LW_VCL
  // Swaps the red and blue bytes and forces full opacity, so 0x000000FF becomes 0xFFFF0000.
  return 0xFF000000u | ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
#else
  return C;
#endif
}

// Cairo takes channels from 0 to 1 that are not premultiplied. Opacity multiplies the colour's own
// alpha, so alpha 0x80 with Opacity 0.8 gives about 0.4.
void setSource(cairo_t* cr, TAlphaColor C, double Opacity) {
  cairo_set_source_rgba(cr, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                        (C >> 24) / 255.0 * Opacity);
}

double rad(double Degrees) { return Degrees * std::numbers::pi / 180.0; }

// The positions of Index in drawing order: forward when SortAscent is set, else backward; only
// those that point into the series.
std::vector<const TLWGraphData*> drawingOrder(const TLWAGraphInfo& G) {
  // The pointers refer into G.Serie and hold only while that container is unchanged.
  std::vector<const TLWGraphData*> out;
  const int32_t n = int32_t(G.Index.size());
  for (int32_t k = 0; k < n; ++k) {
    const int32_t idx = G.Index[size_t(G.SortAscent ? k : n - 1 - k)];
    if (idx >= 0 && size_t(idx) < G.Serie.size()) out.push_back(&G.Serie[size_t(idx)]);
  }
  return out;
}

// Position must lie inside Index. An entry that points outside the series counts as 0, so the
// sorts can order it without reading past Serie.
double valueAt(const TLWAGraphInfo& G, int32_t Position) {
  const int32_t idx = G.Index[size_t(Position)];
  return idx >= 0 && size_t(idx) < G.Serie.size() ? G.Serie[size_t(idx)].Value : 0;
}

// Sorts Index[L..R] in place by ascending value, partitioning from both ends. Values 3, 1, 2 take
// pivot 1: 3 and 1 are swapped, i stops at 1 and j at 0, and just the right part 3, 2 is sorted
// again. Equal values may change their relative order.
void quickSort(TLWAGraphInfo& G, int32_t L, int32_t R, int32_t Depth) {
  // Depth is bounded by the number of elements; the recursion always narrows the range.
  if (Depth > int32_t(G.Index.size()) + 1) return;
  int32_t i = L;
  int32_t j = R;
  const double pivot = valueAt(G, (L + R) / 2);
  while (i <= j) {
    while (valueAt(G, i) < pivot) ++i;
    while (valueAt(G, j) > pivot) --j;
    // Elements equal to the pivot are swapped too. Both indexes move past the pair, which
    // guarantees progress when many values are equal.
    if (i <= j) {
      std::swap(G.Index[size_t(i)], G.Index[size_t(j)]);
      ++i;
      --j;
    }
  }
  if (L < j) quickSort(G, L, j, Depth + 1);
  if (i < R) quickSort(G, i, R, Depth + 1);
}

// Builds the ellipse that fills the rectangle from a unit circle. The scale is undone before the
// caller strokes; otherwise the line width would be stretched along with the shape. The path
// survives the restore, because Cairo does not keep it in the saved state.
void circleRect(cairo_t* cr, double L, double T, double R, double B) {
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, (L + R) / 2, (T + B) / 2);
  cairo_scale(cr, (R - L) / 2, (B - T) / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
}

// Builds a closed wedge around the centre (R, R), leaving fill and stroke to the caller.
void slice(cairo_t* cr, double R, double FromDeg, double ToDeg) {
  cairo_new_path(cr);
  cairo_move_to(cr, R, R);
  // A negative value gives an end before the start. cairo_arc would add full turns until the end
  // lies after the start, so the backward sweep needs the negative variant.
  if (ToDeg >= FromDeg) {
    cairo_arc(cr, R, R, R, rad(FromDeg), rad(ToDeg));
  } else {
    cairo_arc_negative(cr, R, R, R, rad(FromDeg), rad(ToDeg));
  }
  cairo_close_path(cr);
}

}  // namespace

// Sorts Index by ascending value and stops after a pass without swaps. The strict comparison
// leaves equal values in their existing order, unlike QuickSortGraph.
void BubbleSortGraph(TLWAGraphInfo& GraphInfo) {
  const int32_t n = int32_t(GraphInfo.Index.size());
  bool swapped = true;
  for (int32_t pass = 0; swapped && pass < n; ++pass) {
    swapped = false;
    for (int32_t k = 0; k + 1 < n; ++k) {
      if (valueAt(GraphInfo, k + 1) < valueAt(GraphInfo, k)) {
        std::swap(GraphInfo.Index[size_t(k)], GraphInfo.Index[size_t(k + 1)]);
        swapped = true;
      }
    }
  }
}

void QuickSortGraph(TLWAGraphInfo& GraphInfo, int32_t L, int32_t R) {
  const int32_t last = int32_t(GraphInfo.Index.size()) - 1;
  // Clamping lets callers pass bounds beyond the ends. With an empty Index, R becomes -1 and
  // nothing is sorted.
  L = std::max(L, 0);
  R = std::min(R, last);
  if (L < R) quickSort(GraphInfo, L, R, 0);
}

#if !LW_VCL
// With y growing downwards, a positive angle turns clockwise: (1, 0) around the origin by 90
// degrees becomes (0, 1), below the centre.
TPointF RotatePoint(const TPointF& P, const TPointF& Center, float Angle) {
  const double a = rad(Angle);
  const double dx = P.X - Center.X;
  const double dy = P.Y - Center.Y;
  return TPointF{float(Center.X + dx * std::cos(a) - dy * std::sin(a)),
                 float(Center.Y + dx * std::sin(a) + dy * std::cos(a))};
}
#endif

// Returns null for a radius below 1, otherwise a square bitmap with sides of 2 * Radius that the
// caller owns. Total is taken as supplied, not summed from the series here.
std::unique_ptr<TBitmap> PieGraphToBitmap(int32_t Radius, const TLWAGraphInfo& GraphInfo) {
  if (Radius < 1) return nullptr;
  const int32_t size = 2 * Radius;
  auto bmp = std::make_unique<TBitmap>(size, size);
  // A zero total would divide by zero: nothing is drawn.
  if (!(GraphInfo.Total > 0) || !std::isfinite(GraphInfo.Total)) return bmp;
  const double R = Radius;
  // The donut hole reaches from h to size - h on both axes, about half the outer diameter.
  const int32_t h = Radius / 2;
  {
    // The canvas lives in its own block so that drawing is finished before the bitmap's pixels are
    // read and rewritten below.
    TCairoCanvas canvas(*bmp);
    cairo_t* cr = canvas.Context();
    if (!cr) return bmp;
    cairo_set_line_width(cr, 1);
#if LW_VCL
    // Drawn on an opaque key colour, without antialiasing, and made transparent by that colour.
    const TAlphaColor key = 0xFFFFFFFE;
    // Antialiasing would blend the key colour into the edges, and those mixed pixels would not
    // match it in the later comparison.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setSource(cr, key, 1);
    cairo_paint(cr);
    double sum = 0;
    for (const TLWGraphData* item : drawingOrder(GraphInfo)) {
      if (item->Value == 0) continue;
      // Cairo's angle 0 points right, so -90 starts the first slice at the top. Both ends come
      // from the running sum, so neighbours share an exact edge: values 1 and 3 of Total 4 span
      // -90 to 0 and 0 to 270.
      const double a = sum / GraphInfo.Total * 360 - 90;
      const double b = (sum + item->Value) / GraphInfo.Total * 360 - 90;
      slice(cr, R, a, b);
      setSource(cr, toAlpha(item->Color), 1);
      cairo_fill_preserve(cr);
      setSource(cr, toAlpha(item->BorderColor), 1);
      cairo_stroke(cr);
      sum += item->Value;
    }
    if (GraphInfo.Graph == ctFillDonut) {
      circleRect(cr, h, h, size - h, size - h);
      setSource(cr, toAlpha(GraphInfo.DonutColor), 1);
      cairo_fill_preserve(cr);
      cairo_stroke(cr);
    }
    setSource(cr, toAlpha(GraphInfo.BorderColor), 1);
    circleRect(cr, 0, 0, size, size);
    cairo_stroke(cr);
    if (GraphInfo.Graph == ctDonut) {
      circleRect(cr, h, h, size - h, size - h);
      cairo_stroke(cr);
      // The hole: key colour inside, so it becomes transparent below.
      circleRect(cr, h + 1, h + 1, size - h - 1, size - h - 1);
      setSource(cr, key, 1);
      cairo_fill(cr);
    }
#else
    double start = -90;
    for (const TLWGraphData* item : drawingOrder(GraphInfo)) {
      // The sweep is rounded to whole degrees, so 1 of Total 7 takes 51 degrees instead of 51.43.
      const double sweep = double(SafeRound(item->Value / GraphInfo.Total * 360));
      slice(cr, R, start, start + sweep);
      setSource(cr, item->BorderColor, 0.8);
      cairo_stroke_preserve(cr);
      setSource(cr, item->Color, 1);
      cairo_fill(cr);
      start += sweep;
    }
    if (GraphInfo.Graph != ctPie) {
      circleRect(cr, h, h, size - h, size - h);
      // White marks the hole here; the pixel pass after the drawing replaces it with the final
      // colour or with transparency.
      setSource(cr, 0xFFFFFFFF, 1);
      cairo_fill_preserve(cr);
      cairo_stroke(cr);
    }
    setSource(cr, GraphInfo.BorderColor, 1);
    circleRect(cr, 0, 0, size, size);
    cairo_stroke(cr);
#endif
    canvas.EndScene();
  }
#if LW_VCL
  // The corner lies outside the circle, so it supplies the background colour as the bitmap
  // actually stores it.
  const TAlphaColor corner = bmp->GetPixel(0, 0);
  TBitmapData data;
  if (bmp->Map(TMapAccess::ReadWrite, data)) {
    for (int32_t y = 0; y < size; ++y) {
      uint32_t* line = data.Scanline(y);
      for (int32_t x = 0; x < size; ++x) {
        // Matching pixels become fully transparent and the others fully opaque.
        line[x] = UnpremultiplyColor(line[x]) == corner ? 0 : (line[x] | 0xFF000000u);
      }
    }
    bmp->Unmap(data);
  }
#else
  if (GraphInfo.Graph != ctPie) {
    // ctDonut gets a transparent hole, other non-pie kinds one filled with DonutColor.
    const TAlphaColor keyColor = GraphInfo.Graph == ctDonut ? 0 : GraphInfo.DonutColor;
    // For Radius 1, h is 0 and size - h would be 2, one past the last pixel; the minimum keeps the
    // index at 1.
    const int32_t last = std::min(size - h, size - 1);
    for (int32_t y = h; y <= last; ++y) {
      for (int32_t x = h; x <= last; ++x) {
        if ((bmp->GetPixel(x, y) & 0xFFFFFF) == 0xFFFFFF) bmp->SetPixel(x, y, keyColor);
      }
    }
  }
#endif
  return bmp;
}

// Returns null when either side is below 1. The longer side carries the values, and a square
// bitmap is treated as horizontal.
std::unique_ptr<TBitmap> StackedBarToBitmap(int32_t W, int32_t H, const TLWAGraphInfo& GraphInfo) {
  if (W < 1 || H < 1) return nullptr;
  auto bmp = std::make_unique<TBitmap>(W, H);
  TCairoCanvas canvas(*bmp);
  cairo_t* cr = canvas.Context();
  if (!cr) return bmp;
#if LW_VCL
  const double strokeOpacity = 1;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
#else
  const double strokeOpacity = 0.8;
#endif
  const bool vertical = H > W;
  const int32_t L = std::max(W, H);
  // A zero total would divide by zero: only the frame is drawn.
  if (GraphInfo.Total > 0 && std::isfinite(GraphInfo.Total)) {
    // A vertical bar grows upwards from the bottom edge. With H 200 and values 1 and 3 of Total 4,
    // the first segment covers 150 to 200 and the second 0 to 150.
    int64_t pos = vertical ? H : 0;
    cairo_set_line_width(cr, 1);
    // Segments go in reverse Index order (the first indexed value ends up on top or at the
    // right); with SortAscent in Index order.
    for (const TLWGraphData* item : drawingOrder(GraphInfo)) {
      int64_t len = SafeRound(item->Value / GraphInfo.Total * L);
      // Small positive values stay visible: 1 of Total 1000 on a length of 100 rounds to 0 and is
      // raised to 2. Zero and negative values that round to no length are skipped below.
      if (item->Value > 0) len = std::max<int64_t>(len, 2);
      if (len <= 0) continue;
      cairo_new_path(cr);
      if (vertical) {
        cairo_rectangle(cr, 0, double(pos - len), W, double(len));
        pos -= len;
      } else {
        cairo_rectangle(cr, double(pos), 0, double(len), H);
        pos += len;
      }
      setSource(cr, toAlpha(item->Color), 1);
      cairo_fill_preserve(cr);
      setSource(cr, toAlpha(item->BorderColor), strokeOpacity);
      cairo_stroke(cr);
    }
  }
  // The frame comes last so that segments cannot cover it. Its line is centred on the bitmap edge,
  // so one of its two pixels of width falls inside.
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, W, H);
  cairo_set_line_width(cr, 2);
  setSource(cr, toAlpha(GraphInfo.BorderColor), 1);
  cairo_stroke(cr);
  canvas.EndScene();
  return bmp;
}

// ---- TLWGraph ----------------------------------------------------------------------------------

namespace {

// X with one decimal, halves away from zero, and a "." whatever the locale.
std::string formatOneDecimal(double X) {
  char buf[64];
  // Rounding first settles the halves: 0.25 would print as 0.2 directly, but becomes 0.3 here.
  const double r = std::round(X * 10) / 10;
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 1);
  std::string s(buf, res.ptr);
  // A small negative such as -0.04 rounds to negative zero, which would otherwise show its sign.
  if (s == "-0.0") s = "0.0";
  return s;
}

}  // namespace

TLWGraph::TLWGraph() : FBitmap(std::make_unique<TBitmap>()) {}

TLWGraph::~TLWGraph() = default;

// The result is already scaled and must not be multiplied by FScreenScale again. FMArginY 20 at
// scale 1.5 gives 30 + 24 = 54.
int32_t TLWGraph::getMarginY() const {
  return SafeRound32(FMArginY * double(FScreenScale) + double(FScreenScale) * 16);
}

// Derives the extents, scales and polygon from the current data and size. It returns false when
// there is nothing to plot, and paint() then draws nothing.
bool TLWGraph::setup() {
  FIsSetupOK = false;
  // The two arrays are read in pairs, so surplus entries in the longer one are ignored.
  const int32_t n = int32_t(std::min(Distances.size(), Altitudes.size()));
  if (n == 0) return false;
  const int32_t last = n - 1;
  // An unusable begin falls back to the first sample and an unusable end to the last. With 10
  // samples, begin 3 and end 2 select 3 to 9.
  const int32_t b0 = FBeginIndex < 0 || FBeginIndex > last ? 0 : FBeginIndex;
  const int32_t e0 = FEndIndex <= b0 || FEndIndex > last ? last : FEndIndex;
  const double s = FScreenScale;
  MinX = MaxX = Distances[size_t(b0)];
  MinY = MaxY = Altitudes[size_t(b0)];
  for (int32_t i = b0; i <= e0; ++i) {
    MinX = std::min(MinX, Distances[size_t(i)]);
    MaxX = std::max(MaxX, Distances[size_t(i)]);
    MinY = std::min(MinY, Altitudes[size_t(i)]);
    MaxY = std::max(MaxY, Altitudes[size_t(i)]);
  }
  // A flat profile (or no ticks) is refused before anything divides by its extent.
  if (!(MaxX - MinX > 0) || !(MaxY - MinY > 0) || FMaxTickX <= 0 || FMaxTickY <= 0) {
    Points.clear();
    return false;
  }
  const double a = double(SafeRound(FLeft * s));
  const double b = double(SafeRound(FTop * s));
  const double c = double(SafeRound(FMarginX * s));
  const double d = getMarginY();
  // Pixels per unit of data: a width of 500 with margin 50 over distances 0 to 9 gives 50 pixels
  // per unit.
  ScaleX = (FWidth - c) / (MaxX - MinX);
  ScaleY = (FHeight - d) / (MaxY - MinY);
  TickSpacingX = (MaxX - MinX) / FMaxTickX;
  TickSpacingY = (MaxY - MinY) / FMaxTickY;
  Points.clear();
  Points.reserve(size_t(e0 - b0 + 2));
  // The polygon starts and ends on the baseline so that its fill reaches down to the horizontal
  // axis.
  Points.push_back(TPointF{float(a), float(b + FHeight - d)});
  for (int32_t k = 1; k <= e0 - b0; ++k) {
    const size_t i = size_t(b0 + k);
    // Altitude is subtracted because y grows downwards. With the baseline at 260, MinY 100 and
    // ScaleY 1, altitude 150 lands at 210.
    Points.push_back(TPointF{float(SafeRound(a + (Distances[i] - MinX) * ScaleX)),
                             float(SafeRound(b + FHeight - d - (Altitudes[i] - MinY) * ScaleY))});
  }
  Points.push_back(TPointF{float(a + FWidth - c), float(b + FHeight - d)});
  FIsSetupOK = TickSpacingX > 0 && TickSpacingY > 0;
  return FIsSetupOK;
}

// The returned bitmap stays owned by the graph, and the next call resizes and clears the same one.
TBitmap* TLWGraph::BlankBitmap() {
  FBitmap->SetSize(FWidth + FMarginX, getMarginY() + FHeight);
  FBitmap->Clear(toAlpha(FBackGroundColor));
  return FBitmap.get();
}

TBitmap* TLWGraph::GetBitmapGraph() {
  TBitmap* bmp = BlankBitmap();
  if (!bmp->IsEmpty()) {
    TCairoCanvas canvas(*bmp);
#if LW_VCL
    // The wrapper selects the overload that paints with Classic false, giving the bitmap the
    // scaled, translucent layout.
    TDirect2DCanvas accelerated{canvas};
    DrawGraph(accelerated);
#else
    DrawGraph(canvas);
#endif
    canvas.EndScene();
  }
  return bmp;
}

void TLWGraph::DrawGraph(TCanvas& Canvas) {
#if LW_VCL
  paint(Canvas, true);
#else
  paint(Canvas, false);
#endif
}

#if LW_VCL
void TLWGraph::DrawGraph(TDirect2DCanvas& Canvas) { paint(Canvas.Canvas, false); }
#endif

// Runs setup() on each call, so changed data or sizes take effect at the next painting. Classic
// changes the layout values, while the drawing steps are shared.
void TLWGraph::paint(TCanvas& Canvas, bool Classic) {
  if (!setup()) return;
  const TAlphaColor axe = toAlpha(FAxeColor);
  const TAlphaColor graph = toAlpha(FGraphColor);
  const int32_t d = getMarginY();
  const double s = FScreenScale;
  double a, b, c, polygonOpacity, legendGap;
  float fontSize, legendSize;
  if (Classic) {
    // The classic canvas: the chart opaque, axes and labels at unscaled positions and font size.
    a = FLeft;
    b = FTop;
    c = FMarginX;
    polygonOpacity = 1;
    fontSize = float(FFontSize);
    legendSize = float(FFontSize - 1);
    legendGap = FYLegend;
  } else {
    a = double(SafeRound(FLeft * s));
    b = double(SafeRound(FTop * s));
    c = double(SafeRound(FMarginX * s));
    polygonOpacity = 0.8;
    legendGap = FYLegend * s;
#if LW_VCL
    // The accelerated canvas: "Arial" in points at 96 pixels per inch.
    Canvas.Font.Family = "Arial";
    // Converts points to pixels, so size 12 becomes 16.
    fontSize = float(FFontSize * 96.0 / 72.0);
    legendSize = fontSize * 0.9f;
#else
    fontSize = float(FFontSize * s);
    legendSize = float(SafeRound(FFontSize * s * 90 / 100));
#endif
  }
  // y0 is the baseline of the chart and xEnd its right edge; ticks, crosshair and legends are
  // placed from them.
  const double y0 = FHeight + b - d;
  const double xEnd = FWidth + a - c;

  Canvas.Fill = TBrush(TBrushKind::Solid, graph);
  Canvas.Stroke.Kind = TBrushKind::Solid;
  Canvas.Stroke.Color = toAlpha(GetShadowColorBy(FGraphColor, 64));
  Canvas.Stroke.Thickness = 2;
  Canvas.Stroke.Dash = TStrokeDash::Solid;
  Canvas.FillPolygon(Points, float(polygonOpacity));
  Canvas.DrawPolygon(Points, 1);

  Canvas.Fill.Color = axe;
  Canvas.Stroke.Color = axe;
  Canvas.Stroke.Thickness = 2;
  Canvas.Font.Size = fontSize;
  Canvas.Font.Style = {};

  Canvas.DrawLine(TPointF{float(a), float(y0)}, TPointF{float(xEnd), float(y0)}, 1);
  // The loop includes both ends, so FMaxTickX intervals give one more tick: 10 intervals over 450
  // pixels put 11 ticks 45 pixels apart.
  for (int32_t k = 0; k <= FMaxTickX; ++k) {
    const double x = double(SafeRound(a + k * TickSpacingX * ScaleX));
    Canvas.DrawLine(TPointF{float(x), float(y0)}, TPointF{float(x), float(y0 + 5)}, 1);
    const std::string label = formatOneDecimal(k * TickSpacingX + MinX);
    const TPointF sz = Canvas.TextSize(label);
    Canvas.FillText(TRectF{float(x - sz.X / 2), float(y0 + 5), float(x + sz.X / 2), float(y0 + 5 + sz.Y)}, label,
                    false, 1, false, TTextAlign::Center, TTextAlign::Leading);
  }
  Canvas.DrawLine(TPointF{float(a), float(y0)}, TPointF{float(a), float(b)}, 1);
  for (int32_t k = 0; k <= FMaxTickY; ++k) {
    const double y = double(SafeRound(y0 - k * TickSpacingY * ScaleY));
    Canvas.DrawLine(TPointF{float(a - 5), float(y)}, TPointF{float(a), float(y)}, 1);
    const std::string label = std::to_string(SafeRound(k * TickSpacingY + MinY));
    const TPointF sz = Canvas.TextSize(label);
    // Centres the label between the left edge of the canvas and the axis: with a at 50 and text 20
    // wide, it starts at 15.
    const double x = double((int64_t(a) - SafeRound(sz.X)) / 2);
    Canvas.FillText(TRectF{float(x), float(y - sz.Y / 2), float(x + sz.X), float(y + sz.Y / 2)}, label, false, 1,
                    false, TTextAlign::Leading, TTextAlign::Center);
  }
  if (isDrawPointAxis()) {
    Canvas.DrawLine(TPointF{float(a), float(FMouseY)}, TPointF{float(xEnd), float(FMouseY)}, 1);
    // The vertical line stops one stroke width above the baseline so that it does not run into the
    // axis.
    Canvas.DrawLine(TPointF{float(FMouseX), float(y0 - Canvas.Stroke.Thickness)},
                    TPointF{float(FMouseX), float(b)}, 1);
  }
  Canvas.Font.Size = legendSize;
  const TPointF alt = Canvas.TextSize(FAltLegende);
  const double y1 = double(SafeRound(y0 + alt.Y + legendGap));
  Canvas.FillText(TRectF{4, float(y1), float(4 + alt.X), float(y1 + alt.Y)}, FAltLegende, false, 1, false,
                  TTextAlign::Leading, TTextAlign::Leading);
  const TPointF dist = Canvas.TextSize(FDistLegende);
  // The distance legend is centred in the space between the altitude legend and the right end of
  // the axis.
  Canvas.FillText(TRectF{float(4 + alt.X + 4), float(y1), float(xEnd), float(y1 + dist.Y)}, FDistLegende, false, 1,
                  false, TTextAlign::Center, TTextAlign::Leading);
}

// True when the mouse is horizontally within the scaled plot, edges included. Two samples are
// required because nearestIndex() needs a pair to compare.
bool TLWGraph::isDrawPointAxis() const {
  if (std::min(Distances.size(), Altitudes.size()) < 2) return false;
  const int64_t a = SafeRound(FLeft * double(FScreenScale));
  return a <= FMouseX && FMouseX <= a + FWidth - SafeRound(FMarginX * double(FScreenScale));
}

void TLWGraph::setMouseXY(int32_t AX, int32_t AY) {
  FMouseX = AX;
  FMouseY = AY;
  // Without a successful setup there is no usable scale, so just the raw position is stored.
  if (!FIsSetupOK) return;
  if (!isDrawPointAxis()) {
    FDistanceX = 0;
    FAltitudeX = 0;
    return;
  }
  const double s = FScreenScale;
  // Inverts the horizontal plotting: with left edge 50, ScaleX 50 and MinX 0, mouse x 150 means
  // distance 2. This distance stays continuous, while the altitude comes from the nearest sample.
  FDistanceX = (FMouseX - FLeft * s) / ScaleX + MinX;
  FMouseY = 0;
  const int32_t i = nearestIndex(FDistanceX);
  if (i < 0) return;
  FAltitudeX = Altitudes[size_t(i)];
  // The supplied AY is replaced by the height of the curve, so the crosshair follows the profile
  // and not the pointer.
  FMouseY = SafeRound32(FTop * s + FHeight - getMarginY() - (FAltitudeX - MinY) * ScaleY);
}

// Expects ascending distances and searches all paired samples, not just the displayed range. It
// stops at the first distance beyond the target and picks the closer neighbour; a tie takes the
// later one. For 0, 2, 5 a target of 3 gives index 1. It returns -1 when no later sample exceeds
// the target, including a target equal to the last distance.
int32_t TLWGraph::nearestIndex(double DistanceKM) const {
  const size_t n = std::min(Distances.size(), Altitudes.size());
  for (size_t i = 1; i < n; ++i) {
    if (Distances[i] > DistanceKM) {
      const bool before = std::abs(Distances[i - 1] - DistanceKM) < std::abs(Distances[i] - DistanceKM);
      return int32_t(before ? i - 1 : i);
    }
  }
  return -1;
}

int32_t TLWGraph::GetIndexFromDistance(double DistanceKM) const {
  // A failed search also yields 0, so callers cannot tell it from a match on the first sample.
  return std::max(nearestIndex(DistanceKM), 0);
}

double TLWGraph::GetAltitudeFromDistance(double DistanceKM) const {
  const int32_t i = nearestIndex(DistanceKM);
  // -777 is the marker for no matching sample, not an altitude.
  return i < 0 ? -777 : Altitudes[size_t(i)];
}

// Snaps to the nearest sample before converting, and uses MinX and ScaleX from the last setup(),
// which must have succeeded first. It returns 0 when no sample matches.
int32_t TLWGraph::GetXFromDistance(double DistanceKM) const {
  const int32_t i = nearestIndex(DistanceKM);
  if (i < 0) return 0;
  return SafeRound32(FLeft + (Distances[size_t(i)] - MinX) * ScaleX);
}

}  // namespace orvane
