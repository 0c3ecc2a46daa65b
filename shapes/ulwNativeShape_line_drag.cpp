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
//
// No frame of a drag need stroke the whole line: the press on a vertex's handle (before any move)
// starts making the pictures on helper threads (one per picture as the helper thread budget
// allows), from copies of the screen points, the pens and the canvas's geometry, so that they read
// nothing the main thread may change. The first frame of the drag waits for them only if they are
// not done yet, and only when they still fit the line and the view; pictures that no longer fit
// are stopped and made anew in the frame, as later frames do. They wait while the handle is held,
// and are let go at the first frame after it is released without a drag (a click). With a budget
// of one thread, they are made at the press itself.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_budget.h"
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
  // What the pictures are made of: set before they are made, and only read from then on (by the
  // helper thread making them and by fits).
  int32_t Index = -1;           // the dragged vertex
  std::vector<TPoint> Points;   // the screen points the pictures were made of
  int32_t DrawPoints = 0;
  TStrokeBrush BorderPen, LinePen;
  TMatrix Matrix;
  double Scale = 1;
  int32_t Width = 0, Height = 0;
  // The pictures (0: the border, 1: the line), each written by whoever makes it (a helper
  // thread until it is joined), with the segments stroked making it and whether it is complete.
  TBitmap Pictures[2];
  int32_t Stroked[2] = {0, 0};
  bool Made[2] = {false, false};
  // Made at the press of this handle, for the drag that may follow (compared, never read);
  // nullptr for pictures made by a frame of the drag.
  const TLWShape* Handle = nullptr;
  std::thread Makers[2];  // the helper threads making them, until joined
  std::atomic<bool> Stop{false};

  // Pictures of the line of screen points Points (DrawPoints of them drawn) without vertex Index's
  // segments, stroked with the two pens on a canvas like C.
  TDragPictures(int32_t Index, const std::vector<TPoint>& Points, int32_t DrawPoints, const TStrokeBrush& Border,
                const TStrokeBrush& Line, const TCanvas& C)
      : Index(Index),
        Points(Points),
        DrawPoints(DrawPoints),
        BorderPen(Border),
        LinePen(Line),
        Matrix(C.Matrix()),
        Scale(C.Scale()),
        Width(C.Width()),
        Height(C.Height()) {}
  TDragPictures(const TDragPictures&) = delete;
  TDragPictures& operator=(const TDragPictures&) = delete;
  // Pictures still being made are stopped and left unfinished.
  ~TDragPictures() { wait(true); }
  // Waits until the helper threads (if any) are done; Abandon stops them at their next piece first.
  void wait(bool Abandon) {
    if (Abandon) Stop.store(true, std::memory_order_relaxed);
    for (std::thread& t : Makers) {
      if (t.joinable()) t.join();
    }
  }
  // Paints picture Which from the fields above alone (any thread); Made[Which] when complete.
  void paint(int Which) noexcept;
  bool made() const { return Made[0] && Made[1]; }
  int32_t stroked() const { return Stroked[0] + Stroked[1]; }

  // Whether the pictures show this line as it is now, but for the dragged vertex.
  bool fits(const TLWShapeLine& L, const TCanvas& C, const TStrokeBrush& B, const TStrokeBrush& P) const {
    if (Index != L.extrasOrDefault().DragIndex || DrawPoints != L.FDrawPoints || Points.size() != L.FXYPoints.size()) return false;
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
// (only its antialiased edges darken a little). Stops between pieces once Stop is set. The number
// of segments stroked.
int32_t strokePieces(TCanvas& Canvas, const TStrokeBrush& Pen, const std::vector<TPoint>& Points, int32_t First,
                     int32_t Last, const std::atomic<bool>& Stop) {
  if (Last - First < 1) return 0;
  float offset = 0;
  const bool dashed = !dashOf(Pen, offset).empty();
  double before = dashed ? lengthBefore(Points, First) : 0;
  int32_t stroked = 0;
  for (int32_t from = First; from < Last;) {
    if (Stop.load(std::memory_order_relaxed)) break;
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

// Whether a line of N segments, dragged at vertex K, is drawn from pictures on Target: long,
// straight (the caller's part), opaque, on a canvas of some size.
bool picturesServe(const TCanvas* Target, int32_t K, int32_t N, int32_t Opacity, const TStrokeBrush& BorderPen,
                   const TStrokeBrush& LinePen) {
  const bool border = BorderPen.Color != kNoShapeColor;
  return Target != nullptr && K >= 0 && K <= N && N >= kDragPicturesMinSegments && Opacity >= 100 &&
         opaque(LinePen.Color) && (!border || opaque(BorderPen.Color)) && Target->Width() > 0 &&
         Target->Height() > 0;
}

}  // namespace

void TLWShapeLine::TDragPictures::paint(int Which) noexcept {
  TBitmap& picture = Pictures[Which];
  const TStrokeBrush& pen = Which == 0 ? BorderPen : LinePen;
  try {
    if (Which == 0 && BorderPen.Color == kNoShapeColor) {
      picture.SetSize(0, 0);
      Made[Which] = true;
      return;
    }
    // What does not move: the points before the segments of the vertex, and those after them.
    picture.SetSize(Width, Height);
    picture.Clear(0);
    TCairoCanvas c(picture, Scale);
    c.SetMatrix(Matrix);
    Stroked[Which] += strokePieces(c, pen, Points, 0, Index - 1, Stop);
    Stroked[Which] += strokePieces(c, pen, Points, Index + 1, DrawPoints, Stop);
    Made[Which] = !Stop.load(std::memory_order_relaxed);
  } catch (const std::exception&) {
    Made[Which] = false;  // (a picture too large for memory): the frame strokes the line whole
  }
}
#else
void TLWShapeLine::TDragPictures::paint(int) noexcept {}
#endif

void TLWShapeLine::PressEdit(const TLWShape* handle) {
#if LW_VCL
  (void)handle;
#else
  FDragPictures.reset();
  const int32_t k = handleIndex(handle);
  // Handles of this line only; a polygon draws itself without pictures.
  if (k < 0 || !FEditable || !FVisible || handle->Group() == nullptr || handle->Group()->Name() != NameShapes() ||
      Kinds().contains(skPolygone) || FLineType != ltStraight || FPathModified || FECCanvas == nullptr ||
      FVisiblePercentage < 1 || FDrawPoints < 1)
    return;
  TCanvas* target = FECCanvas->Canvas();
  if (target == nullptr) return;
  // The screen points as the next frame has them (the view may have moved since the last).
  UpdateXYPoints();
  const int32_t n = FDrawPoints;
  if (static_cast<int32_t>(FXYPoints.size()) - 1 < n) return;
  const TStrokeBrush savedPen = target->Stroke;
  TStrokeBrush borderPen, linePen;
  drawPens(*FECCanvas, drawLook(), borderPen, linePen);
  target->Stroke = savedPen;
  if (!picturesServe(target, k, n, FOpacity, borderPen, linePen)) return;
  std::unique_ptr<TDragPictures, TDragPicturesDelete> made(
      new TDragPictures(k, FXYPoints, n, borderPen, linePen, *target));
  TDragPictures& p = *made;
  p.Handle = handle;
  // A helper thread per picture as the budget allows (one makes both with a budget of two; none:
  // both are made here).
  const unsigned helpers = std::min(HelperThreadBudget(), 3u) - 1;
  bool started[2] = {false, false};
  try {
    if (helpers == 1) {
      p.Makers[0] = std::thread([&p] {
        p.paint(0);
        p.paint(1);
      });
      started[0] = started[1] = true;
    } else if (helpers == 2) {
      for (int which = 0; which < 2; ++which) {
        p.Makers[which] = std::thread([&p, which] { p.paint(which); });
        started[which] = true;
      }
    }
  } catch (const std::system_error&) {
    // No (further) thread to be had: what is left is made here.
  }
  for (int which = 0; which < 2; ++which) {
    if (!started[which]) p.paint(which);
  }
  FDragPictures = std::move(made);
#endif
}

bool TLWShapeLine::drawDragged(TLWCanvas& Canvas, const TStrokeBrush& BorderPen, const TStrokeBrush& LinePen) {
#if LW_VCL
  (void)Canvas;
  (void)BorderPen;
  (void)LinePen;
  return false;
#else
  TCanvas* target = Canvas.Canvas();
  const int32_t n = FDrawPoints;
  const int32_t k = extrasOrDefault().DragIndex;
  if (k < 0) {
    // No drag (yet): pictures made at a press wait for it while their handle is held.
    if (FDragPictures && (FDragPictures->Handle == nullptr || getOwnerShapes()->ShapeDrag() != FDragPictures->Handle))
      FDragPictures.reset();
    return false;
  }
  if (!picturesServe(target, k, n, FOpacity, BorderPen, LinePen)) {
    FDragPictures.reset();
    return false;
  }
  const bool border = BorderPen.Color != kNoShapeColor;
  const TStrokeBrush savedPen = target->Stroke;
  if (FDragPictures) {
    // Pictures made ahead are waited for when they fit, stopped when they do not.
    const bool fits = FDragPictures->fits(*this, *target, BorderPen, LinePen);
    FDragPictures->wait(!fits);
    if (!fits || !FDragPictures->made()) FDragPictures.reset();
  }
  if (!FDragPictures) {
    FDragPictures.reset(new TDragPictures(k, FXYPoints, n, BorderPen, LinePen, *target));
    TDragPictures& p = *FDragPictures;
    p.paint(0);
    p.paint(1);
    FStrokedSegments += p.stroked();
    if (!p.made()) {
      FDragPictures.reset();
      return false;
    }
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
    show(p.Pictures[0]);
    FStrokedSegments += strokeSpan(*target, BorderPen, FXYPoints, first, std::min(k + 2, n));
  }
  show(p.Pictures[1]);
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
