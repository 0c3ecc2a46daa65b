// Text of the Cairo canvas: a Pango layout over fontconfig.
//
// Layouts are measured in logical pixels, unhinted and with fractional glyph positions, so a
// text measures the same whatever the device scale of the canvas it is painted on.
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "rendering/lwCanvas.h"

namespace orvane {

namespace {

// Invalid UTF-8 (and NUL characters) become U+FFFD, which Pango shows as a replacement glyph.
std::string ValidUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  std::string out;
  out.reserve(s.size() + 8);
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) {
      out += "\xEF\xBF\xBD";
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    out.append(p, next);
    p = next;
  }
  return out;
}

constexpr float kMaxFontSize = 4096;  // larger sizes are drawn at this size

class TPangoTextLayout final : public TTextLayout {
public:
  TPangoTextLayout() {
    FContext = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(FContext, fo);
    cairo_font_options_destroy(fo);
    pango_context_set_round_glyph_positions(FContext, FALSE);
    FLayout = pango_layout_new(FContext);
    pango_layout_set_auto_dir(FLayout, FALSE);
    pango_layout_set_wrap(FLayout, PANGO_WRAP_WORD_CHAR);
  }

  ~TPangoTextLayout() override {
    if (FScratch) cairo_destroy(FScratch);
    g_object_unref(FLayout);
    g_object_unref(FContext);
  }

  TRectF TextRect() override {
    double x, y;
    PangoRectangle logical;
    if (!place(x, y, logical)) return {TopLeft.X, TopLeft.Y, TopLeft.X, TopLeft.Y};
    const double l = x + static_cast<double>(logical.x) / PANGO_SCALE;
    const double t = y + static_cast<double>(logical.y) / PANGO_SCALE;
    return {static_cast<float>(l), static_cast<float>(t),
            static_cast<float>(l + static_cast<double>(logical.width) / PANGO_SCALE),
            static_cast<float>(t + static_cast<double>(logical.height) / PANGO_SCALE)};
  }

  int32_t LineCount() override {
    if (!sync()) return 0;
    return pango_layout_get_line_count(FLayout);
  }

  void ConvertToPath(TPathData& Path) override {
    Path.Clear();
    double x, y;
    PangoRectangle logical;
    if (!place(x, y, logical)) return;
    if (!FScratch) {
      // Unbounded, so that no glyph is left out for lying outside a surface.
      cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
      FScratch = cairo_create(s);
      cairo_surface_destroy(s);
    }
    cairo_new_path(FScratch);
    cairo_move_to(FScratch, x, y);
    pango_cairo_layout_path(FScratch, FLayout);
    cairo_path_t* p = cairo_copy_path(FScratch);
    cairo_new_path(FScratch);
    if (p->status == CAIRO_STATUS_SUCCESS) {
      auto pt = [](const cairo_path_data_t& d) {
        return TPointF{static_cast<float>(d.point.x), static_cast<float>(d.point.y)};
      };
      // A move is kept only when something is drawn from it (the layout's starting point is not).
      bool pendingMove = false;
      TPointF move{};
      auto flushMove = [&] {
        if (pendingMove) Path.MoveTo(move);
        pendingMove = false;
      };
      for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
        const cairo_path_data_t* d = &p->data[i];
        switch (d->header.type) {
          case CAIRO_PATH_MOVE_TO:
            move = pt(d[1]);
            pendingMove = true;
            break;
          case CAIRO_PATH_LINE_TO:
            flushMove();
            Path.LineTo(pt(d[1]));
            break;
          case CAIRO_PATH_CURVE_TO:
            flushMove();
            Path.CurveTo(pt(d[1]), pt(d[2]), pt(d[3]));
            break;
          case CAIRO_PATH_CLOSE_PATH:
            Path.ClosePath();
            pendingMove = false;
            break;
        }
      }
    }
    cairo_path_destroy(p);
  }

  void RenderLayout(TCanvas& Canvas) override {
    const double alpha = static_cast<double>((Color >> 24) & 0xFF) / 255.0 * Opacity;
    if (!(alpha > 0)) return;
    auto* cairoCanvas = dynamic_cast<TCairoCanvas*>(&Canvas);
    if (!cairoCanvas) {
      // Another kind of canvas: the glyph outlines, filled.
      TPathData glyphs;
      ConvertToPath(glyphs);
      const TBrush saved = Canvas.Fill;
      Canvas.Fill = TBrush(TBrushKind::Solid, Color);
      try {
        Canvas.FillPath(glyphs, Opacity);
      } catch (...) {
        Canvas.Fill = saved;
        throw;
      }
      Canvas.Fill = saved;
      return;
    }
    double x, y;
    PangoRectangle logical;
    if (!place(x, y, logical)) return;
    cairo_t* cr = cairoCanvas->Context();
    if (!cr) return;
    cairo_set_source_rgba(cr, ((Color >> 16) & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, (Color & 0xFF) / 255.0,
                          std::min(alpha, 1.0));
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, FLayout);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

private:
  // Brings the Pango layout up to date with the fields. False when there is nothing to lay out
  // (a font size that is not a positive number).
  bool sync() {
    if (!std::isfinite(Font.Size) || !(Font.Size > 0)) return false;
    if (!FValid || !(Font == FFont)) {
      PangoFontDescription* desc = pango_font_description_new();
      pango_font_description_set_family(desc, Font.Family.c_str());
      pango_font_description_set_absolute_size(desc, std::min(Font.Size, kMaxFontSize) * PANGO_SCALE);
      pango_font_description_set_weight(desc, Font.Style.contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      pango_font_description_set_style(desc, Font.Style.contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
      pango_layout_set_font_description(FLayout, desc);
      pango_font_description_free(desc);
      PangoAttrList* attrs = pango_attr_list_new();
      if (Font.Style.contains(fsUnderline)) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (Font.Style.contains(fsStrikeOut)) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
      pango_layout_set_attributes(FLayout, attrs);
      pango_attr_list_unref(attrs);
      FFont = Font;
    }
    if (!FValid || RightToLeft != FRightToLeft) {
      pango_context_set_base_dir(FContext, RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
      pango_layout_context_changed(FLayout);
      FRightToLeft = RightToLeft;
    }
    if (!FValid || Text != FText) {
      const std::string valid = ValidUtf8(Text);
      pango_layout_set_text(FLayout, valid.data(), static_cast<int>(std::min<size_t>(valid.size(), INT_MAX)));
      FText = Text;
    }
    const bool wrap = WordWrap && std::isfinite(MaxSize.X) && MaxSize.X > 0;
    const int width = wrap ? static_cast<int>(std::min<double>(MaxSize.X * double{PANGO_SCALE}, INT_MAX)) : -1;
    if (!FValid || width != FWidth) {
      pango_layout_set_width(FLayout, width);
      FWidth = width;
    }
    PangoAlignment align = PANGO_ALIGN_CENTER;
    if (HorizontalAlign == TTextAlign::Leading) align = RightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    if (HorizontalAlign == TTextAlign::Trailing) align = RightToLeft ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    if (!FValid || align != FAlign) {
      pango_layout_set_alignment(FLayout, align);
      FAlign = align;
    }
    FValid = true;
    return true;
  }

  // The point where the layout is drawn from, so that the text sits in the box as aligned.
  bool place(double& X, double& Y, PangoRectangle& Logical) {
    if (!sync()) return false;
    pango_layout_get_extents(FLayout, nullptr, &Logical);
    const double lw = static_cast<double>(Logical.width) / PANGO_SCALE;
    const double lh = static_cast<double>(Logical.height) / PANGO_SCALE;
    X = TopLeft.X;
    Y = TopLeft.Y - static_cast<double>(Logical.y) / PANGO_SCALE;
    if (FWidth < 0) {
      // Not wrapped: the block is aligned in the box here (wrapped lines are aligned by Pango).
      const double free = static_cast<double>(MaxSize.X) - lw;
      double off = 0;
      if (HorizontalAlign == TTextAlign::Center) off = free / 2;
      if (HorizontalAlign == TTextAlign::Leading && RightToLeft) off = free;
      if (HorizontalAlign == TTextAlign::Trailing && !RightToLeft) off = free;
      X += off - static_cast<double>(Logical.x) / PANGO_SCALE;
    }
    const double vfree = static_cast<double>(MaxSize.Y) - lh;
    if (VerticalAlign == TTextAlign::Center) Y += vfree / 2;
    if (VerticalAlign == TTextAlign::Trailing) Y += vfree;
    return std::isfinite(X) && std::isfinite(Y);
  }

  PangoContext* FContext = nullptr;
  PangoLayout* FLayout = nullptr;
  cairo_t* FScratch = nullptr;  // receives glyph outlines
  // What the Pango layout was last given.
  bool FValid = false;
  TFont FFont;
  bool FRightToLeft = false;
  std::string FText;
  int FWidth = -1;
  PangoAlignment FAlign = PANGO_ALIGN_LEFT;
};

}  // namespace

std::unique_ptr<TTextLayout> TCairoCanvas::CreateTextLayout() { return std::make_unique<TPangoTextLayout>(); }

}  // namespace orvane
