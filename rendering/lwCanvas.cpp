/*
 * Implements the parts of the brush and canvas that need no particular drawing backend. Brushes
 * share a reference-counted Cairo surface, and each brush holding one owns one reference to it.
 * Rectangles, ellipses, polygons and lines are turned into paths and handed to the virtual
 * FillPath and DrawPath, so a backend supplies only those two. Text goes through layout objects
 * made by the virtual CreateTextLayout: measuring and painting fill in a layout's fields and then
 * ask it for its box or its rendering. Changes to the transform or clip are stored first and then
 * announced through matrixChanged and clipChanged.
 */
#include "rendering/lwCanvas.h"

#include <utility>

namespace orvane {

// ---------------------------------------------------------------------------------------------
// TBrush

TBrush::TBrush(const TBrush& Other)
    : Kind(Other.Kind), Color(Other.Color), HatchStyle(Other.HatchStyle), FBitmap(Other.FBitmap) {
  if (FBitmap) cairo_surface_reference(FBitmap);
}

TBrush& TBrush::operator=(const TBrush& Other) {
  if (this != &Other) {
    if (Other.FBitmap) cairo_surface_reference(Other.FBitmap);
    if (FBitmap) cairo_surface_destroy(FBitmap);
    FBitmap = Other.FBitmap;
    Kind = Other.Kind;
    Color = Other.Color;
    HatchStyle = Other.HatchStyle;
  }
  return *this;
}

TBrush::TBrush(TBrush&& Other) noexcept
    : Kind(Other.Kind), Color(Other.Color), HatchStyle(Other.HatchStyle),
      FBitmap(std::exchange(Other.FBitmap, nullptr)) {}

TBrush& TBrush::operator=(TBrush&& Other) noexcept {
  // Without this test a self-move would release the surface and then store the released pointer
  // again.
  if (this != &Other) {
    if (FBitmap) cairo_surface_destroy(FBitmap);
    FBitmap = std::exchange(Other.FBitmap, nullptr);
    Kind = Other.Kind;
    Color = Other.Color;
    HatchStyle = Other.HatchStyle;
  }
  return *this;
}

TBrush::~TBrush() {
  if (FBitmap) cairo_surface_destroy(FBitmap);
}

// HatchStyle changes only for the hatch styles, so a brush switched to solid keeps its former one,
// and operator== still compares it.
void TBrush::setStyle(TBrushStyle Style) {
  switch (Style) {
    case bsSolid:
      Kind = TBrushKind::Solid;
      break;
    case bsClear:
      Kind = TBrushKind::None;
      break;
    case bsGraphic:
      Kind = TBrushKind::Bitmap;
      break;
    default:
      Kind = TBrushKind::Hatch;
      HatchStyle = Style;
      break;
  }
}

// Kind is left alone, so the bitmap shows only once Kind is Bitmap. The new surface is referenced
// before the old one is released, because both may be the same surface.
void TBrush::setBitmap(const TBitmap& Bitmap) {
  cairo_surface_t* s = Bitmap.Surface();
  if (s) cairo_surface_reference(s);
  if (FBitmap) cairo_surface_destroy(FBitmap);
  FBitmap = s;
}

// Bitmaps compare by surface identity: two surfaces with equal pixels make the brushes unequal.
bool TBrush::operator==(const TBrush& Other) const {
  return Kind == Other.Kind && Color == Other.Color && HatchStyle == Other.HatchStyle && FBitmap == Other.FBitmap;
}

// ---------------------------------------------------------------------------------------------
// TCanvas

TCanvas::~TCanvas() = default;

void TCanvas::SetMatrix(const TMatrix& M) {
  // Checked before the assignment, so a rejected transform leaves the canvas unchanged.
  if (!M.IsInvertible()) throw EArgumentException("Invalid canvas transform (not invertible)");
  FMatrix = M;
  matrixChanged();
}

TCanvasSaveState TCanvas::SaveState() const { return {Fill, Stroke, Font, FMatrix, FClip}; }

void TCanvas::RestoreState(const TCanvasSaveState& State) {
  Fill = State.Fill;
  Stroke = State.Stroke;
  Font = State.Font;
  FMatrix = State.Matrix;
  FClip = State.Clip;
  // Both hooks run after every field is back, so an override sees the restored transform and clip
  // together. The false says that the clip was replaced, not extended.
  matrixChanged();
  clipChanged(false);
}

void TCanvas::IntersectClipRect(const TRectF& R) {
  // The transform is kept with the rectangle, so a later SetMatrix does not move this clip.
  FClip.push_back({FMatrix, R});
  clipChanged(true);
}

void TCanvas::FillRect(const TRectF& R, float Opacity) {
  TPathData p;
  p.AddRectangle(R);
  FillPath(p, Opacity);
}

void TCanvas::DrawRect(const TRectF& R, float Opacity) {
  TPathData p;
  p.AddRectangle(R);
  DrawPath(p, Opacity);
}

void TCanvas::FillEllipse(const TRectF& R, float Opacity) {
  TPathData p;
  p.AddEllipse(R);
  FillPath(p, Opacity);
}

void TCanvas::DrawEllipse(const TRectF& R, float Opacity) {
  TPathData p;
  p.AddEllipse(R);
  DrawPath(p, Opacity);
}

namespace {
TPathData polygonPath(const TPolygon& Points) {
  TPathData p;
  if (Points.empty()) return p;
  p.MoveTo(Points[0]);
  for (size_t i = 1; i < Points.size(); ++i) p.LineTo(Points[i]);
  p.ClosePath();
  return p;
}
}  // namespace

void TCanvas::FillPolygon(const TPolygon& Points, float Opacity) {
  // Two points are enough: the closed path runs out and back, which a stroke can show.
  if (Points.size() < 2) return;
  FillPath(polygonPath(Points), Opacity);
}

void TCanvas::DrawPolygon(const TPolygon& Points, float Opacity) {
  if (Points.size() < 2) return;
  DrawPath(polygonPath(Points), Opacity);
}

void TCanvas::DrawLine(const TPointF& P1, const TPointF& P2, float Opacity) {
  TPathData p;
  p.MoveTo(P1);
  p.LineTo(P2);
  DrawPath(p, Opacity);
}

TTextLayout& TCanvas::measureLayout() {
  // Made on first use, since a virtual function of the derived canvas cannot be reached from the
  // base constructor.
  if (!FLayout) FLayout = CreateTextLayout();
  return *FLayout;
}

void TCanvas::FillText(const TRectF& R, const std::string& Text, bool WordWrap, float Opacity, bool RightToLeft,
                       TTextAlign HorizontalAlign, TTextAlign VerticalAlign) {
  FillText(measureLayout(), R, Text, WordWrap, Opacity, RightToLeft, HorizontalAlign, VerticalAlign);
}

void TCanvas::FillText(TTextLayout& l, const TRectF& R, const std::string& Text, bool WordWrap, float Opacity,
                       bool RightToLeft, TTextAlign HorizontalAlign, TTextAlign VerticalAlign) {
  l.TopLeft = {R.Left, R.Top};
  // MaxSize is an extent, not a corner: R from (10, 20) to (110, 50) gives TopLeft (10, 20) and
  // MaxSize (100, 30).
  l.MaxSize = {R.Right - R.Left, R.Bottom - R.Top};
  l.Text = Text;
  l.WordWrap = WordWrap;
  l.Opacity = Opacity;
  l.RightToLeft = RightToLeft;
  l.HorizontalAlign = HorizontalAlign;
  l.VerticalAlign = VerticalAlign;
  l.Font = Font;
  // Only the brush's colour is used; its Kind is not looked at here.
  l.Color = Fill.Color;
  l.RenderLayout(*this);
}

// The box of one line of text laid out from (0, 0) in the font, unwrapped and left-aligned.
TRectF TCanvas::measureText(TTextLayout& l, const std::string& Text) {
  // Every field that affects the box is set, as the layout still holds the values of its last use.
  // Color and Opacity are left out because they do not change the size.
  l.TopLeft = {0, 0};
  l.MaxSize = {10000, 10000};
  l.Text = Text;
  l.WordWrap = false;
  l.RightToLeft = false;
  l.HorizontalAlign = TTextAlign::Leading;
  l.VerticalAlign = TTextAlign::Leading;
  l.Font = Font;
  return l.TextRect();
}

float TCanvas::TextWidth(const std::string& Text) {
  const TRectF r = measureText(measureLayout(), Text);
  return r.Right - r.Left;
}

float TCanvas::TextHeight(const std::string& Text) {
  const TRectF r = measureText(measureLayout(), Text);
  return r.Bottom - r.Top;
}

TPointF TCanvas::TextSize(const std::string& Text) { return TextSize(measureLayout(), Text); }

TPointF TCanvas::TextSize(TTextLayout& Layout, const std::string& Text) {
  const TRectF r = measureText(Layout, Text);
  return {r.Right - r.Left, r.Bottom - r.Top};
}

namespace {
// Spare layouts kept by a canvas: enough for the words of a long line.
constexpr size_t kMaxSpareLayouts = 128;
}  // namespace

std::unique_ptr<TTextLayout> TCanvas::BorrowTextLayout() {
  if (FSpareLayouts.empty()) return CreateTextLayout();
  // The layout returned last is lent first, with its fields as the last borrower left them.
  std::unique_ptr<TTextLayout> l = std::move(FSpareLayouts.back());
  FSpareLayouts.pop_back();
  return l;
}

void TCanvas::ReturnTextLayout(std::unique_ptr<TTextLayout> Layout) {
  // A layout beyond the limit is destroyed here with the parameter; null is ignored.
  if (Layout && FSpareLayouts.size() < kMaxSpareLayouts) FSpareLayouts.push_back(std::move(Layout));
}

}  // namespace orvane
