// The legend panel in the VCL build: the sample box that paints its own style, the rows' cursors,
// the hand cursor that follows the click handler, and the panel's rounded outline.
#include "companions/ulwLegendComponent.h"

#if LW_VCL

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Draws the legend's sample boxes with cairo and keeps the panel's rows and corner radius in step
// with its settings. Paint clips to the rounded outline, then takes one of two paths: line styles
// are stroked over the parents' colour, and other styles fill the box and may frame it. Colours
// carry alpha in their top byte, and zero alpha there means "draw nothing" or "look further up the
// parents". The setters store a limited value and then invalidate, so drawing happens later in
// Paint.
bool isLine(TVisualStyle S) { return S == vsSolidLine || S == vsDotLine || S == vsDashLine || S == vsDashDotLine; }

// The first colour with some alpha up the parents: what a box "of its parent's colour" shows.
uint32_t parentColour(const ui::TControl& C) {
  // Starts at the parent, so the control's own fill is not considered. The 0 returned when no
  // rectangle qualifies has no alpha, and Paint's fill and frame skip it.
  for (const ui::TControl* p = C.Parent(); p != nullptr; p = p->Parent())
    if (const auto* r = dynamic_cast<const ui::TRectangle*>(p); r != nullptr && (r->Fill() >> 24) != 0) return r->Fill();
  return 0;
}

// A pen of one pixel: dots 1-1, dashes 3-1, dash-dots 3-1-1-1 (TLineDash's pattern).
ui::TLineDash penOf(TVisualStyle S) {
  switch (S) {
    case vsDotLine: return ui::TLineDash::Dot;
    case vsDashLine: return ui::TLineDash::Dash;
    case vsDashDotLine: return ui::TLineDash::DashDot;
    default: return ui::TLineDash::Solid;
  }
}

void rectPath(cairo_t* cr, double W, double H, double R) {
  if (R <= 0) {
    cairo_rectangle(cr, 0, 0, W, H);
    return;
  }
  // Limits the radius to half the shorter side so that opposite arcs meet instead of crossing: 20
  // by 12 with radius 10 gives 6.
  R = std::min({R, W / 2, H / 2});
  // Without a new sub-path, cairo would join an earlier current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, W - R, R, R, -M_PI / 2, 0);
  cairo_arc(cr, W - R, H - R, R, 0, M_PI / 2);
  cairo_arc(cr, R, H - R, R, M_PI / 2, M_PI);
  cairo_arc(cr, R, R, R, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

// ---- TPanelCustomLegende -----------------------------------------------------------------------

void TPanelCustomLegende::setStyle(TVisualStyle Value) {
  FStyle = Value;
  Invalidate();
}

void TPanelCustomLegende::setWeight(int32_t Value) {
  FWeight = std::max(0, Value);
  Invalidate();
}

void TPanelCustomLegende::Paint(cairo_t* cr) {
  const int32_t w = static_cast<int32_t>(std::lround(Width())), h = static_cast<int32_t>(std::lround(Height()));
  if (w <= 0 || h <= 0) return;
  const uint32_t parent = parentColour(*this);
  // The outline (a window region): rounded with the panel's radius.
  const double radius = XRadius();
  cairo_save(cr);
  rectPath(cr, w, h, radius);
  cairo_clip(cr);
  const auto fill = [&](uint32_t Colour) {
    if ((Colour >> 24) == 0) return;
    ui::SetSourceColor(cr, Colour);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  };
  const auto frame = [&](uint32_t Colour) {
    if ((Colour >> 24) == 0) return;
    ui::SetSourceColor(cr, Colour);
    cairo_set_line_width(cr, 1);
    // The half-pixel inset centres the stroke in the outermost pixels, so it stays one pixel wide
    // and sharp.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
  };
  if (!isLine(FStyle)) {
    fill((getColor() >> 24) != 0 ? getColor() : parent);
    // The weight only switches this frame on; its thickness stays one pixel.
    if (FWeight > 0) frame(getBorderColor());
  } else {
    fill(parent);
    frame(parent);
    if ((getColor() >> 24) != 0) {
      ui::SetSourceColor(cr, getColor());
      cairo_set_line_width(cr, 1);
      ui::SetLineDash(cr, penOf(FStyle), 1);
      // Centres the stack of lines: height 20 and weight 3 give top 8, with strokes at 8.5, 9.5
      // and 10.5.
      const int32_t top = (h - FWeight) / 2;
      for (int32_t i = 0; i < FWeight; ++i) {
        const double y = top + i + 0.5;
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, w, y);
      }
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

// ---- TItemLegend -------------------------------------------------------------------------------

void TItemLegend::setItemCursor(ui::TCursor Cursor) {
  FColor->Cursor = Cursor;
  FImage->Cursor = Cursor;
  FCaption->Cursor = Cursor;
}

ui::TCursor TItemLegend::getItemCursor() const { return FColor->Cursor; }

TVisualStyle TItemLegend::getVisualStyle() const { return FColor->Style(); }

// ---- TPanelLegend ------------------------------------------------------------------------------

void TPanelLegend::setOnItemClick(TNotifyEvent Handler) {
  OnItemClick = std::move(Handler);
  // Tests the stored member because Handler has just been moved from.
  const ui::TCursor cursor = OnItemClick ? ui::crHandPoint : ui::crDefault;
  for (TItemLegend* row : FList) row->setItemCursor(cursor);
}

void TPanelLegend::setXYRadius(float Value) {
  // Values above 10 count as 10, and nothing is redone when the radius is 10 already.
  if (Value > 10) {
    if (FPanelRadius == 10) return;
    Value = 10;
  }
  FPanelRadius = std::max(0.0f, Value);
  setWeight(0);
  setXRadius(FPanelRadius);
  setYRadius(FPanelRadius);
  Invalidate();
}

}  // namespace orvane

#endif
