// TLWShapeLine while one of its vertices is dragged: a long line is drawn from two pictures of
// what does not move (the border strokes and the line strokes, each without the two segments of
// the dragged vertex), and only the few segments about that vertex are stroked anew each frame.
//
// Layers, bottom to top, as the whole strokes paint them: the border picture, the border of the
// moving segments, the line picture, the line of the moving segments. The moving strokes reach
// one segment further on each side than the segments that move, so that the joins at the
// neighbouring vertices are drawn; those neighbours are painted twice, the same pixels in the
// same opaque colour. The dashes of the line keep their phase: the moving segments continue the
// phase of the part before them, and the part after them keeps the phase it had when the
// pictures were made (the dashes do not crawl along the rest of the line during the drag). The
// drag's end draws the whole line again, with its exact phase.
//
// The pictures are made again when anything else changes: another vertex or the view (a screen
// point of a vertex that does not move), the pens, the canvas's size, scale or transform.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

#if !LW_VCL
namespace {

// Below this many segments the whole strokes cost less than the pictures.
constexpr int32_t kDragPicturesMinSegments = 256;

// The dash pattern a pen strokes with (empty: solid) and its phase, as the canvas turns the pen's
// dash into lengths: the standard dashes in stroke widths, a custom pattern as given.
std::vector<float> dashOf(const TStrokeBrush& Pen, float& Offset) {
  const float w = Pen.Thickness;
  Offset = 0;
  switch (Pen.Dash) {
    case TStrokeDash::Solid:
      return {};
    case TStrokeDash::Dash:
      return {3 * w, w};
    case TStrokeDash::Dot:
      return {w, w};
    case TStrokeDash::DashDot:
      return {3 * w, w, w, w};
    case TStrokeDash::DashDotDot:
      return {3 * w, w, w, w, w, w};
    case TStrokeDash::Custom: {
      bool any = false;
      for (float d : Pen.DashArray) {
        if (!std::isfinite(d) || d < 0) return {};
        if (d > 0) any = true;
      }
      if (!any || !std::isfinite(Pen.DashOffset)) return {};
      Offset = Pen.DashOffset;
      return Pen.DashArray;
    }
  }
  return {};
}

bool opaque(TAlphaColor Color) { return (Color >> 24) == 0xFF; }

TPointF pointF(const TPoint& P) { return {static_cast<float>(P.X), static_cast<float>(P.Y)}; }

}  // namespace
#endif

struct TLWShapeLine::TDragPictures {
  int32_t Index = -1;           // the dragged vertex
  std::vector<TPoint> Points;   // the screen points the pictures were made of
  int32_t DrawPoints = 0;
  TStrokeBrush BorderPen, LinePen;
  TMatrix Matrix;
  double Scale = 1;
  int32_t Width = 0, Height = 0;
  TBitmap Border, Line;

  // Whether the pictures show this line as it is now, but for the dragged vertex.
  bool fits(const TLWShapeLine& L, const TCanvas& C, const TStrokeBrush& B, const TStrokeBrush& P) const {
    if (Index != L.FDragIndex || DrawPoints != L.FDrawPoints || Points.size() != L.FXYPoints.size()) return false;
    if (!(BorderPen == B) || !(LinePen == P) || !(Matrix == C.Matrix()) || Scale != C.Scale() ||
        Width != C.Width() || Height != C.Height())
      return false;
    for (size_t i = 0; i < Points.size(); ++i) {
      if (static_cast<int32_t>(i) != Index && !(Points[i] == L.FXYPoints[i])) return false;
    }
    return true;
  }
};

void TLWShapeLine::TDragPicturesDelete::operator()(TDragPictures* P) const noexcept { delete P; }

#if !LW_VCL
namespace {

// The length of the points before First (the dash phase of a stroke that starts there).
double lengthBefore(const std::vector<TPoint>& Points, int32_t First) {
  double before = 0;
  for (int32_t i = 1; i <= First; ++i) {
    const TPoint& a = Points[static_cast<size_t>(i - 1)];
    const TPoint& b = Points[static_cast<size_t>(i)];
    before += std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
  }
  return before;
}

// Strokes points First..Last (at least one segment) with Pen, the dash phase moved on by Before,
// the length of the points before First (worked out when negative); the number of segments
// stroked.
int32_t strokeSpan(TCanvas& Canvas, const TStrokeBrush& Pen, const std::vector<TPoint>& Points, int32_t First,
                   int32_t Last, double Before = -1) {
  if (Last - First < 1) return 0;
  float offset = 0;
  const std::vector<float> dash = dashOf(Pen, offset);
  Canvas.Stroke = Pen;
  if (!dash.empty()) {
    const double before = Before >= 0 ? Before : lengthBefore(Points, First);
    Canvas.Stroke.SetCustomDash(dash, static_cast<float>(offset + before));
  }
  TPathData path;
  path.MoveTo(pointF(Points[static_cast<size_t>(First)]));
  for (int32_t i = First + 1; i <= Last; ++i) path.LineTo(pointF(Points[static_cast<size_t>(i)]));
  Canvas.DrawPath(path, 1);
  return Last - First;
}

// Segments of one stroke of a picture. A wide stroke that crosses itself costs the rasterizer
// far more than in proportion to its length (half the vertices, a quarter of the time), so the
// pictures stroke a long span as pieces of this many segments.
constexpr int32_t kPictureStrokeSegments = 400;

// Strokes points First..Last as strokeSpan does, in pieces of kPictureStrokeSegments that
// overlap by one segment: each vertex inside the span keeps its join, drawn by the piece that
// holds both its segments; the overlapping segment is painted twice in the same opaque colour
// (only its antialiased edges darken a little). The number of segments stroked.
int32_t strokePieces(TCanvas& Canvas, const TStrokeBrush& Pen, const std::vector<TPoint>& Points, int32_t First,
                     int32_t Last) {
  if (Last - First < 1) return 0;
  float offset = 0;
  const bool dashed = !dashOf(Pen, offset).empty();
  double before = dashed ? lengthBefore(Points, First) : 0;
  int32_t stroked = 0;
  for (int32_t from = First; from < Last;) {
    const int32_t to = std::min(Last, from + kPictureStrokeSegments);
    stroked += strokeSpan(Canvas, Pen, Points, from, to, before);
    if (to == Last) break;
    // The next piece starts one segment back, at the vertex before this piece's last.
    const int32_t next = to - 1;
    if (dashed) {
      for (int32_t i = from + 1; i <= next; ++i) {
        const TPoint& a = Points[static_cast<size_t>(i - 1)];
        const TPoint& b = Points[static_cast<size_t>(i)];
        before += std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
      }
    }
    from = next;
  }
  return stroked;
}

}  // namespace
#endif

bool TLWShapeLine::drawDragged(TLWCanvas& Canvas, const TStrokeBrush& BorderPen, const TStrokeBrush& LinePen) {
#if LW_VCL
  (void)Canvas;
  (void)BorderPen;
  (void)LinePen;
  return false;
#else
  TCanvas* target = Canvas.Canvas();
  const int32_t n = FDrawPoints;
  const int32_t k = FDragIndex;
  const bool border = BorderPen.Color != kNoShapeColor;
  if (target == nullptr || k < 0 || k > n || n < kDragPicturesMinSegments || FOpacity < 100 ||
      !opaque(LinePen.Color) || (border && !opaque(BorderPen.Color)) || target->Width() <= 0 ||
      target->Height() <= 0) {
    FDragPictures.reset();
    return false;
  }
  const TStrokeBrush savedPen = target->Stroke;
  if (!FDragPictures || !FDragPictures->fits(*this, *target, BorderPen, LinePen)) {
    if (!FDragPictures) FDragPictures.reset(new TDragPictures);
    TDragPictures& p = *FDragPictures;
    p.Index = k;
    p.Points = FXYPoints;
    p.DrawPoints = n;
    p.BorderPen = BorderPen;
    p.LinePen = LinePen;
    p.Matrix = target->Matrix();
    p.Scale = target->Scale();
    p.Width = target->Width();
    p.Height = target->Height();
    // What does not move: the points before the segments of the vertex, and those after them.
    auto paint = [&](TBitmap& Picture, const TStrokeBrush& Pen) {
      Picture.SetSize(p.Width, p.Height);
      Picture.Clear(0);
      TCairoCanvas c(Picture, p.Scale);
      c.SetMatrix(p.Matrix);
      FStrokedSegments += strokePieces(c, Pen, FXYPoints, 0, k - 1);
      FStrokedSegments += strokePieces(c, Pen, FXYPoints, k + 1, n);
    };
    if (border) {
      paint(p.Border, BorderPen);
    } else {
      p.Border.SetSize(0, 0);
    }
    paint(p.Line, LinePen);
  }
  const TDragPictures& p = *FDragPictures;
  auto show = [&](const TBitmap& Picture) {
    const TMatrix m = target->Matrix();
    target->SetMatrix(TMatrix::Identity());
    const float w = static_cast<float>(p.Width / p.Scale), h = static_cast<float>(p.Height / p.Scale);
    target->DrawBitmap(Picture, TRectF{0, 0, static_cast<float>(p.Width), static_cast<float>(p.Height)},
                       TRectF{0, 0, w, h}, 1, true);
    target->SetMatrix(m);
  };
  const int32_t first = std::max(k - 2, 0);
  if (border) {
    show(p.Border);
    FStrokedSegments += strokeSpan(*target, BorderPen, FXYPoints, first, std::min(k + 2, n));
  }
  show(p.Line);
  // Dashes after the segments keep the phase of the picture: a dashed moving stroke stops at the
  // vertex after the dragged one.
  float offset = 0;
  const int32_t reach = dashOf(LinePen, offset).empty() ? 2 : 1;
  FStrokedSegments += strokeSpan(*target, LinePen, FXYPoints, first, std::min(k + reach, n));
  target->Stroke = savedPen;
  return true;
#endif
}

}  // namespace orvane
