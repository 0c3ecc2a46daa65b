// The bare Pango baselines of the text benchmarks: a Pango context and layout set up as the
// drawing surface sets up its own (no hinting, fractional glyph positions, grey antialiasing),
// in a font given by family and absolute size in pixels.
#pragma once

#include <pango/pangocairo.h>

// A layout on a new context with the surface's font options; the caller unrefs both.
inline PangoLayout* BarePangoLayout(PangoContext*& Context, const char* Family, int Size) {
  Context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(Context, fo);
  cairo_font_options_destroy(fo);
  pango_context_set_round_glyph_positions(Context, FALSE);
  PangoLayout* layout = pango_layout_new(Context);
  PangoFontDescription* desc = pango_font_description_from_string(Family);
  pango_font_description_set_absolute_size(desc, Size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  return layout;
}
