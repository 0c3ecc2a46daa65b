// The widget kit's boxes: check box, picture, line, stacked content and scroll box.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/lwUI_widgets.h"

namespace orvane {
namespace ui {

// ---- TCheckBox -----------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TClickable<TControl>(AOwner) {}

// An unchanged value returns before OnChange, so a handler that sets the same value again does not
// start a loop.
void TCheckBox::setIsChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

// The state flips, and OnChange runs, before the inherited Click, so whatever that calls already
// sees the new value.
void TCheckBox::Click() {
  setIsChecked(!FChecked);
  TClickable<TControl>::Click();
}

void TCheckBox::Paint(cairo_t* cr) {
  constexpr double kBox = 16;
  const double y = std::round((Height() - kBox) / 2);
  cairo_save(cr);
  // The half-pixel offset puts the 1-pixel outline on whole pixels: a path from 1.5 to 16.5
  // strokes the span 1 to 17.
  cairo_rectangle(cr, 1.5, y + 0.5, kBox - 1, kBox - 1);
  SetSourceColor(cr, IsPressed() ? 0xFFE0E0E0 : 0xFFFFFFFF);
  cairo_fill_preserve(cr);
  SetSourceColor(cr, 0xFF707070);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (FChecked) {
    // The tick.
    SetSourceColor(cr, 0xFF1E5AA8);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 4.5, y + 8.5);
    cairo_line_to(cr, 7.5, y + 12);
    cairo_line_to(cr, 13.5, y + 4.5);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  if (!Text.empty()) {
    TLabel text(nullptr);
    text.setText(Text);
    text.PaintText(cr, kBox + 6, 0, std::max(0.0f, Width() - static_cast<float>(kBox) - 6), Height());
  }
}

// ---- TImage --------------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TClickable<TControl>(AOwner) {}

void TImage::setBitmap(const TBitmap& Value) {
  FBitmap.Assign(Value);
  Invalidate();
}

void TImage::Clear() {
  FBitmap.SetSize(0, 0);
  Invalidate();
}

// Fits the whole bitmap inside the control, keeps its proportions and centres it. A 200x200 bitmap
// in a 100x50 control takes the smaller scale, 0.25, and lands as 50x50 at (25, 0). An empty
// bitmap gives a zero rectangle, on which Paint draws nothing.
void TImage::PictureRect(float& X, float& Y, float& W, float& H) const {
  X = Y = W = H = 0;
  if (FBitmap.IsEmpty() || FBitmap.Width() <= 0 || FBitmap.Height() <= 0) return;
  const float scale = std::min(Width() / static_cast<float>(FBitmap.Width()), Height() / static_cast<float>(FBitmap.Height()));
  W = FBitmap.Width() * scale;
  H = FBitmap.Height() * scale;
  X = (Width() - W) / 2;
  Y = (Height() - H) / 2;
}

void TImage::Paint(cairo_t* cr) {
  float x, y, w, h;
  PictureRect(x, y, w, h);
  if (w <= 0 || h <= 0) return;
  cairo_surface_t* surface = FBitmap.Surface();
  if (surface == nullptr) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / FBitmap.Width(), h / FBitmap.Height());
  cairo_set_source_surface(cr, surface, 0, 0);
  // The filter belongs to the source pattern, which the call above has just replaced, so it has to
  // be set after it.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- TLine ---------------------------------------------------------------------------------

TLine::TLine(TComponent* AOwner) : TClickable<TControl>(AOwner) {}

void TLine::setStroke(uint32_t Value) {
  FStroke = Value;
  Invalidate();
}

void TLine::setThickness(float Value) {
  FThickness = std::max(0.0f, Value);
  Invalidate();
}

void TLine::setDash(TLineDash Value) {
  FDash = Value;
  Invalidate();
}

void TLine::Paint(cairo_t* cr) {
  if ((FStroke >> 24) == 0 || FThickness <= 0 || Width() <= 0) return;
  // Cairo centres a stroke on its path, so the path lies half a thickness above the bottom edge:
  // height 10 and thickness 2 give y = 9, which covers 8 to 10.
  const double y = Height() - FThickness / 2.0;
  cairo_save(cr);
  SetSourceColor(cr, FStroke);
  cairo_set_line_width(cr, FThickness);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  SetLineDash(cr, FDash, FThickness);
  cairo_move_to(cr, 0, y);
  cairo_line_to(cr, Width(), y);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---- TVertStack ----------------------------------------------------------------------------

TVertStack::TVertStack(TComponent* AOwner) : TControl(AOwner) { HitTest = false; }

void TVertStack::Realign() {
  // Setting bounds below can lead back here through resize handlers; the flag makes such a nested
  // call do nothing.
  if (FRealigning) return;
  FRealigning = true;
  std::vector<TControl*> rows;
  for (int32_t i = 0; i < ChildrenCount(); ++i)
    if (Children(i)->Visible()) rows.push_back(Children(i));
  // The rows' present Y decides their order, and equal values keep child order. Rows at Y 40
  // (height 20) and Y 10 (height 30) end up at 30 and 0, and the stack becomes 50 high.
  std::stable_sort(rows.begin(), rows.end(), [](const TControl* a, const TControl* b) { return a->Y() < b->Y(); });
  float y = 0;
  for (TControl* row : rows) {
    row->SetBounds(0, y, Width(), row->Height());
    y += row->Height();
  }
  SetBounds(X(), Y(), Width(), y);
  // Must be cleared before OnRealigned: the scroll box's fit() may call Realign again from there,
  // and that call would otherwise be ignored.
  FRealigning = false;
  if (OnRealigned) OnRealigned();
}

// ---- TScrollBox ----------------------------------------------------------------------------

TScrollBox::TScrollBox(TComponent* AOwner) : TControl(AOwner), FContent(new TVertStack(this)) {
  // The constructor argument made the box the owner, which frees the stack; the parent link is
  // what gets it displayed.
  FContent->setParent(this);
  FContent->OnRealigned = [this] { fit(); };
}

// The half pixel of slack keeps small rounding differences from bringing up a bar: content of
// 100.4 in a box of 100 shows none.
bool TScrollBox::BarShown() const { return FContent->Height() > Height() + 0.5f; }

// Brings the scroll offset, the content's width and its position into agreement. With content 300
// high in a box of 100 the offset is held to 0..200. If the width changes, Realign calls back into
// this method, and that inner call sets the position.
void TScrollBox::fit() {
  const float limit = std::max(0.0f, FContent->Height() - Height());
  FViewportY = std::clamp(FViewportY, 0.0f, limit);
  const float width = std::max(0.0f, Width() - (BarShown() ? kBarWidth : 0));
  if (FContent->Width() != width) {
    FContent->SetBounds(0, -FViewportY, width, FContent->Height());
    FContent->Realign();  // the rows take the new width (and come back here once)
    return;
  }
  FContent->setPosition(0, -FViewportY);
  Invalidate();
}

void TScrollBox::setViewportY(float Value) {
  FViewportY = Value;
  fit();
}

// Realign ends by calling fit() through OnRealigned, so the new size also renews the offset limit
// and the bar.
void TScrollBox::Resize() { FContent->Realign(); }

void TScrollBox::MouseWheel(TShiftState, int32_t WheelDelta, bool& Handled) {
  // Leaving Handled untouched lets the wheel go on to a parent when there is nothing to scroll.
  if (!BarShown()) return;
  // A notch moves three lines of 16 pixels.
  setViewportY(FViewportY - static_cast<float>(WheelDelta) / 120.0f * 48.0f);
  Handled = true;
}

void TScrollBox::MouseDown(TMouseButton Button, TShiftState, float X, float Y) {
  // The content is narrowed by the bar's width, which leaves this strip to the box itself.
  // BarShown() also ensures that the division below has a content height above zero.
  if (Button != mbLeft || !BarShown() || X < Width() - kBarWidth) return;
  // A click on the track moves a page towards it.
  const float thumbTop = FViewportY / FContent->Height() * Height();
  setViewportY(FViewportY + (Y < thumbTop ? -Height() : Height()));
}

void TScrollBox::Paint(cairo_t* cr) {
  if (!BarShown()) return;
  const double h = Height(), content = FContent->Height();
  // With a box of 200, content of 400 and offset 100, the thumb is 100 long and starts at 50. For
  // long content the minimum of 12 exceeds the true proportion, so the drawing below holds the
  // thumb's top at h - size.
  const double top = FViewportY / content * h, size = std::max(12.0, h * h / content);
  cairo_save(cr);
  SetSourceColor(cr, 0x30000000);
  cairo_rectangle(cr, Width() - kBarWidth, 0, kBarWidth, h);
  cairo_fill(cr);
  SetSourceColor(cr, 0xA0505050);
  cairo_rectangle(cr, Width() - kBarWidth + 1, std::min(top, h - size), kBarWidth - 2, size);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace ui
}  // namespace orvane
