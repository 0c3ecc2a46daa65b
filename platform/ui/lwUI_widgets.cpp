// The widget kit: shapes, buttons, check box, picture, line, scroll box.
#include "platform/ui/lwUI_widgets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace orvane {
namespace ui {

namespace {

// Shared by all buttons, which read it through TButton::Styled each time they paint.
bool gPlatformStyles = true;

// One 8-bit part of an 0xAARRGGBB colour as 0 .. 1; shift 24 is alpha, 16 red, 8 green, 0 blue. A
// part of 0x80 gives about 0.502.
double channel(uint32_t Color, int Shift) { return ((Color >> Shift) & 0xFF) / 255.0; }

// A rounded rectangle path; radii brought into 0 .. half the side.
void roundRectPath(cairo_t* cr, double X, double Y, double W, double H, double RX, double RY) {
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
  // not allow, when a side is negative. With W 20 a radius of 15 becomes 10.
  RX = std::clamp(RX, 0.0, std::max(0.0, W / 2));
  RY = std::clamp(RY, 0.0, std::max(0.0, H / 2));
  // One radius of 0 is enough for square corners. It also keeps a zero factor away from
  // cairo_scale below, which would put the context into an error state.
  if (RX <= 0 || RY <= 0) {
    cairo_rectangle(cr, X, Y, W, H);
    return;
  }
  // Without it the first arc would be joined by a line to whatever current point the context still
  // has.
  cairo_new_sub_path(cr);
  // Elliptic corners: arcs of a unit circle under a scaling.
  const auto corner = [&](double CX, double CY, double From) {
    // The scaling holds only while the arc is added. Path points are stored already transformed,
    // so after the restore a later stroke keeps an even width around the corner.
    cairo_save(cr);
    cairo_translate(cr, CX, CY);
    cairo_scale(cr, RX, RY);
    cairo_arc(cr, 0, 0, 1, From, From + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  // Clockwise from the top right corner; Cairo draws the straight sides itself, as the line from
  // the end of one arc to the start of the next.
  corner(X + W - RX, Y + RY, -std::numbers::pi / 2);
  corner(X + W - RX, Y + H - RY, 0);
  corner(X + RX, Y + H - RY, std::numbers::pi / 2);
  corner(X + RX, Y + RY, std::numbers::pi);
  cairo_close_path(cr);
}

}  // namespace

void SetSourceColor(cairo_t* cr, uint32_t Color) {
  cairo_set_source_rgba(cr, channel(Color, 16), channel(Color, 8), channel(Color, 0), channel(Color, 24));
}

void SetLineDash(cairo_t* cr, TLineDash Dash, double Thickness) {
  // Thin lines are dashed as if 1 pixel thick, so the pattern never shrinks to nothing. For a
  // thickness of 3, DashDot gives 9 on, 3 off, 3 on, 3 off.
  const double t = std::max(Thickness, 1.0);
  switch (Dash) {
    // The dash stays set on a context, so a solid line has to clear it.
    case TLineDash::Solid: cairo_set_dash(cr, nullptr, 0, 0); break;
    case TLineDash::Dot: {
      const double d[] = {t, t};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case TLineDash::Dash: {
      const double d[] = {3 * t, t};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case TLineDash::DashDot: {
      const double d[] = {3 * t, t, t, t};
      cairo_set_dash(cr, d, 4, 0);
      break;
    }
  }
}

bool PlatformStyles() noexcept { return gPlatformStyles; }
void setPlatformStyles(bool Value) noexcept { gPlatformStyles = Value; }

bool StyleAvailable(const std::string& StyleLookup) {
  // TButton::Paint tests for the first name only and draws any other available look as a minus, so
  // a name added here needs its own drawing there.
  return StyleLookup == "addtoolbuttonbordered" || StyleLookup == "deleteitembutton";
}

// ---- TShadowEffect -------------------------------------------------------------------------

void TShadowEffect::Paint(cairo_t* cr, float Width, float Height, float XRadius, float YRadius) const {
  if (!Enabled || Opacity <= 0 || Width <= 0 || Height <= 0) return;
  // The y axis points down, so a growing angle turns clockwise: distance 3 at 45 degrees moves the
  // shadow about 2.12 pixels right and 2.12 down.
  const double angle = Direction * std::numbers::pi / 180;
  const double dx = Distance * std::cos(angle), dy = Distance * std::sin(angle);
  const double soft = std::max(0.0f, Softness) * 10;
  // The fade: a few shapes growing outwards, each fainter; their sum is the shadow's opacity at
  // its core.
  const int steps = soft < 1 ? 1 : 4;
  const double alpha = Opacity / steps;
  cairo_save(cr);
  for (int i = 0; i < steps; ++i) {
    // The growth is spread around the true edge. With a fade of 3 pixels the four shapes grow by
    // -0.75, 0, 0.75 and 1.5; a radius that turns negative by this is brought back to 0 in
    // roundRectPath.
    const double grow = steps == 1 ? 0 : soft * (i + 1) / steps - soft / 2;
    roundRectPath(cr, dx - grow, dy - grow, Width + 2 * grow, Height + 2 * grow, XRadius + grow, YRadius + grow);
    cairo_set_source_rgba(cr, channel(ShadowColor, 16), channel(ShadowColor, 8), channel(ShadowColor, 0),
                          alpha * channel(ShadowColor, 24));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// ---- TRoundRect ----------------------------------------------------------------------------

TRoundRect::TRoundRect(TComponent* AOwner) : TClickable<TRectangle>(AOwner) {}

TRoundRect::~TRoundRect() = default;

void TRoundRect::setStroke(uint32_t Value) {
  if (Value == FStroke) return;
  FStroke = Value;
  Invalidate();
}

void TRoundRect::setStrokeThickness(float Value) {
  // Limited before the comparison, so a negative value on a thickness of 0 counts as no change.
  Value = std::max(0.0f, Value);
  if (Value == FStrokeThickness) return;
  FStrokeThickness = Value;
  Invalidate();
}

void TRoundRect::setStrokeDash(TLineDash Value) {
  if (Value == FStrokeDash) return;
  FStrokeDash = Value;
  Invalidate();
}

void TRoundRect::setXRadius(float Value) {
  // Only the lower bound is applied to the stored value. The limit of half the side is applied at
  // each paint, so a large radius takes effect again when the rectangle grows.
  FXRadius = std::max(0.0f, Value);
  Invalidate();
}

void TRoundRect::setYRadius(float Value) {
  FYRadius = std::max(0.0f, Value);
  Invalidate();
}

TShadowEffect& TRoundRect::MakeShadowEffect() {
  // Made once; later calls return the same effect, owned by the rectangle. Its fields are plain
  // data, so changing them later does not repaint by itself.
  if (!FShadow) FShadow = std::make_unique<TShadowEffect>();
  Invalidate();
  return *FShadow;
}

void TRoundRect::PaintBehind(cairo_t* cr) {
  if (FShadow) FShadow->Paint(cr, Width(), Height(), FXRadius, FYRadius);
}

void TRoundRect::Paint(cairo_t* cr) {
  const double w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  if ((Fill() >> 24) != 0) {
    roundRectPath(cr, 0, 0, w, h, FXRadius, FYRadius);
    SetSourceColor(cr, Fill());
    cairo_fill(cr);
  }
  if ((FStroke >> 24) != 0 && FStrokeThickness > 0) {
    // The frame lies inside the bounds.
    const double t = FStrokeThickness, half = t / 2;
    // A stroke is centred on its path, so the path is moved in by half the thickness. With bounds
    // 100 x 50, thickness 4 and radius 10 it is 96 x 46 at (2, 2) with radius 8, and the frame's
    // outer edge keeps the radius of 10. A frame thicker than the side gives a size of 0, not a
    // negative one.
    roundRectPath(cr, half, half, std::max(0.0, w - t), std::max(0.0, h - t), std::max(0.0, FXRadius - half),
                  std::max(0.0, FYRadius - half));
    // The path is not part of the state Cairo saves, so it can be made before this; the colour,
    // width and dash are undone afterwards.
    cairo_save(cr);
    SetSourceColor(cr, FStroke);
    cairo_set_line_width(cr, t);
    SetLineDash(cr, FStrokeDash, t);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

// ---- TButton -------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TClickable<TControl>(AOwner), FLabel(new TLabel(this)) {
  FLabel->setHorzAlign(TTextAlign::Center);
  FLabel->setVertAlign(TTextAlign::Center);
  FLabel->HitTest = false;
}

TButton::~TButton() = default;

const std::string& TButton::Text() const { return FLabel->Text(); }

void TButton::setText(const std::string& Value) {
  FLabel->setText(Value);
  // The label is outside the display tree, so the button has to ask for its own repaint.
  Invalidate();
}

const TUIFont& TButton::Font() const { return FLabel->Font(); }

void TButton::setFont(const TUIFont& Value) {
  FLabel->setFont(Value);
  Invalidate();
}

// Worked out anew at each call, so a changed StyleLookup counts from the next paint; an unknown
// name falls back to the text.
bool TButton::Styled() const { return gPlatformStyles && StyleAvailable(StyleLookup); }

void TButton::DoMouseEnter() {
  FHot = true;
  Invalidate();
}

void TButton::DoMouseLeave() {
  FHot = false;
  Invalidate();
}

void TButton::Paint(cairo_t* cr) {
  const double w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // The face: lighter under the pointer, darker while pressed.
  const uint32_t face = IsPressed() ? 0xFFC8C8C8 : FHot ? 0xFFFFFFFF : 0xFFF4F4F4;
  const bool styled = Styled();
  // The half-pixel inset puts the 1-pixel border on whole pixels: a line centred on 0.5 covers 0
  // to 1.
  roundRectPath(cr, 0.5, 0.5, w - 1, h - 1, styled ? 3 : 2, styled ? 3 : 2);
  SetSourceColor(cr, face);
  // Keeps the path, which the border strokes next.
  cairo_fill_preserve(cr);
  SetSourceColor(cr, 0xFFACACAC);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (!styled) {
    // The text is drawn by the button (its label is on no display tree).
    FLabel->PaintText(cr, 0, 0, Width(), Height());
    return;
  }
  // The look: a bordered plus, or a minus, in the middle.
  const double side = std::min(w, h), cx = w / 2, cy = h / 2;
  // Whole numbers keep the strokes sharp: a side of 33 gives arms of 9 and a thickness of 3, a
  // side of 22 gives 6 and 2.
  const double arm = std::round(side * 0.28), t = std::max(2.0, std::round(side / 11));
  SetSourceColor(cr, 0xFF2A2A2A);
  cairo_set_line_width(cr, t);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // A line of odd thickness must be centred between pixel edges, an even one on an edge, or its
  // sides would blur.
  const double off = std::fmod(t, 2) == 1 ? 0.5 : 0;
  cairo_move_to(cr, std::round(cx - arm), std::round(cy) + off);
  cairo_line_to(cr, std::round(cx + arm), std::round(cy) + off);
  if (StyleLookup == "addtoolbuttonbordered") {
    cairo_move_to(cr, std::round(cx) + off, std::round(cy - arm));
    cairo_line_to(cr, std::round(cx) + off, std::round(cy + arm));
    // Its border: a circle around the plus.
    cairo_stroke(cr);
    // The plus is already stroked at its own thickness, which also emptied the path, so the circle
    // is not joined to it. For a side of 33 its radius is 9 + 3 + 1 = 13.
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, cx, cy, arm + t + 1, 0, 2 * std::numbers::pi);
  }
  // Draws what is still pending: the circle of the plus, or the single bar of the minus.
  cairo_stroke(cr);
}

}  // namespace ui
}  // namespace orvane
