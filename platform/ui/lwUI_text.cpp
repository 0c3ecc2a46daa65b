// The widget kit's text: the label over Pango, and text measurement.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/lwThreads_fonts.h"
#include "platform/ui/lwUI_widgets.h"

namespace orvane {
namespace ui {

namespace {

// A layout on a context of its own (the thread's default font map), in the font given.
PangoLayout* newLayout(const std::string& Text, const TUIFont& Font) {
  // Comes ahead of the first use of the font map, which the context on the next line is made from.
  AwaitFontSetup();
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  // The layout holds its own reference to the context, so dropping ours leaves the context to live
  // and die with the layout.
  g_object_unref(context);
  PangoFontDescription* desc = pango_font_description_from_string(Font.Family.c_str());
  // An absolute size is in device units times PANGO_SCALE (1024), so it does not depend on a
  // screen resolution: 12 pixels become 12288. Sizes below 1 count as 1.
  pango_font_description_set_absolute_size(desc, std::max(1.0f, Font.Size) * PANGO_SCALE);
  pango_font_description_set_weight(desc, Font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, Text.c_str(), static_cast<int>(Text.size()));
  return layout;
}

// Uses the logical rectangle, not the ink one, so the height does not jump with the letters used
// and spaces count in the width.
TTextExtent extentOf(PangoLayout* Layout) {
  PangoRectangle logical;
  pango_layout_get_extents(Layout, nullptr, &logical);
  return TTextExtent{static_cast<float>(logical.width) / PANGO_SCALE, static_cast<float>(logical.height) / PANGO_SCALE};
}

// The offset goes negative when the text is larger than its box: a text of 100 centred in 40
// starts at -30 and overhangs both sides equally.
double place(TTextAlign Align, double Box, double Size) {
  switch (Align) {
    case TTextAlign::Leading: return 0;
    case TTextAlign::Center: return (Box - Size) / 2;
    case TTextAlign::Trailing: return Box - Size;
  }
  return 0;
}

}  // namespace

TTextExtent MeasureText(const std::string& Text, const TUIFont& Font) {
  PangoLayout* layout = newLayout(Text, Font);
  const TTextExtent extent = extentOf(layout);
  g_object_unref(layout);
  return extent;
}

TLabel::TLabel(TComponent* AOwner) : TClickable<TControl>(AOwner) {}

TLabel::~TLabel() {
  if (FLayout != nullptr) g_object_unref(FLayout);
}

// Builds the layout on demand and keeps it until changed() marks it stale. The label owns the
// reference: callers must not release it, nor hold it across a change of text or font.
PangoLayout* TLabel::layout() const {
  if (FLayoutStale || FLayout == nullptr) {
    if (FLayout != nullptr) g_object_unref(FLayout);
    FLayout = newLayout(FText, FFont);
    FLayoutStale = false;
  }
  return FLayout;
}

void TLabel::changed() {
  // Must come before TextExtent(), which measures through layout() and would otherwise get the old
  // text's size.
  FLayoutStale = true;
  if (FAutoSize) {
    const TTextExtent e = TextExtent();
    // Rounded up so that the text fits: a width of 30.2 gives bounds of 31.
    SetBounds(X(), Y(), std::ceil(e.Width), std::ceil(e.Height));
  }
  Invalidate();
}

void TLabel::setText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  changed();
}

void TLabel::setFont(const TUIFont& Value) {
  if (Value == FFont) return;
  FFont = Value;
  changed();
}

void TLabel::setFontColor(uint32_t Value) {
  if (Value == FFontColor) return;
  FFontColor = Value;
  // The colour is set on the Cairo context while painting and is not part of the layout, so
  // nothing is measured again.
  Invalidate();
}

void TLabel::setHorzAlign(TTextAlign Value) {
  FHorzAlign = Value;
  Invalidate();
}

void TLabel::setVertAlign(TTextAlign Value) {
  FVertAlign = Value;
  Invalidate();
}

void TLabel::setAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  // Turning it on fits the bounds at once; turning it off leaves them as they are.
  if (FAutoSize) changed();
}

TTextExtent TLabel::TextExtent() const { return extentOf(layout()); }

void TLabel::PaintText(cairo_t* cr, float X, float Y, float W, float H) const {
  if (FText.empty() || (FFontColor >> 24) == 0) return;
  PangoLayout* l = layout();
  const TTextExtent e = extentOf(l);
  cairo_save(cr);
  cairo_move_to(cr, X + place(FHorzAlign, W, e.Width), Y + place(FVertAlign, H, e.Height));
  SetSourceColor(cr, FFontColor);
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
}

void TLabel::Paint(cairo_t* cr) { PaintText(cr, 0, 0, Width(), Height()); }

}  // namespace ui
}  // namespace orvane
