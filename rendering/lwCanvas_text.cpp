// Text of the Cairo canvas: a Pango layout over fontconfig.
//
// Layouts are measured in logical pixels, unhinted and with fractional glyph positions, so a
// text measures the same whatever the device scale of the canvas it is painted on.
//
// Reuse. Laying a text out (itemizing and shaping it) is most of the cost of a label, and Pango
// lays a text out again whenever its width or alignment changes. So each thread keeps a bounded
// cache of laid-out Pango layouts (TSharedLayouts) keyed by font, text, wrapping width,
// alignment and direction: each combination is laid out once and then only drawn or measured.
// A left-to-right text that stays on one line in its box is drawn from its unwrapped layout and
// aligned in the box here, whatever the width and alignment, so measuring it and drawing it in
// any box share one unwrapped entry. A layout object's own Pango layout, set up from its fields
// and placed the same way, is used only when the cache is turned off.
//
// Numbers. A text of ASCII digits alone (a count, a house number) is measured and painted from
// the digits of its font laid out once (TDigitRun): every ordered pair of digits laid out in one
// text shows whether a digit's glyph and advance depend on its neighbour; when none does, the
// text's glyphs are the digits' glyphs one after the other, measured and painted as Pango paints
// the layout's single run (the same glyphs at the same positions, in the same Cairo calls).
// A font whose digits kern, combine or fall back to another font lays each number out.
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>

#include "platform/lwThreads_fonts.h"
#include "platform/lwThreads_scope.h"
#include "rendering/lwCanvas.h"

namespace orvane {

namespace {

// Invalid UTF-8 (and NUL characters) become U+FFFD, which Pango shows as a replacement glyph.
std::string validUtf8(const std::string& s) {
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
constexpr size_t kDefaultLayoutCacheCapacity = 2048;

bool drawableSize(const TFont& Font) { return std::isfinite(Font.Size) && Font.Size > 0; }

// A Pango context on Map with the measuring options of this module: no hinting, fractional
// positions, grey antialiasing, and the given base direction.
PangoContext* createContext(PangoFontMap* Map, bool RightToLeft) {
  PangoContext* c = pango_font_map_create_context(Map);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(c, fo);
  cairo_font_options_destroy(fo);
  pango_context_set_round_glyph_positions(c, FALSE);
  pango_context_set_base_dir(c, RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  return c;
}

PangoContext* createContext(bool RightToLeft) { return createContext(pango_cairo_font_map_get_default(), RightToLeft); }

PangoLayout* createPangoLayout(PangoContext* Context) {
  PangoLayout* l = pango_layout_new(Context);
  pango_layout_set_auto_dir(l, FALSE);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  return l;
}

// The font (family, absolute size, weight, slant) and its underline and strike-out attributes.
void applyFont(PangoLayout* Layout, const TFont& Font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, Font.Family.c_str());
  pango_font_description_set_absolute_size(desc, std::min(Font.Size, kMaxFontSize) * PANGO_SCALE);
  pango_font_description_set_weight(desc, Font.Style.contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, Font.Style.contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(Layout, desc);
  pango_font_description_free(desc);
  PangoAttrList* attrs = pango_attr_list_new();
  if (Font.Style.contains(fsUnderline)) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (Font.Style.contains(fsStrikeOut)) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(Layout, attrs);
  pango_attr_list_unref(attrs);
}

void setLayoutText(PangoLayout* Layout, const std::string& Text) {
  const std::string valid = validUtf8(Text);
  pango_layout_set_text(Layout, valid.data(), static_cast<int>(std::min<size_t>(valid.size(), INT_MAX)));
}

// Every ordered pair of the ten digits once: a de Bruijn sequence of order 2, its first digit
// repeated at the end.
constexpr char kDigitPairs[] =
    "00102030405060708091121314151617181922324252627282933435363738394454647484955657585966768697787988990";
constexpr int kDigitPairsLength = sizeof kDigitPairs - 1;
// Digits a number painted from its font's digit run has at most (its glyphs on the stack).
constexpr size_t kMaxRunDigits = 64;
// Fonts whose digit runs a thread keeps at most (emptied past this).
constexpr size_t kMaxDigitRuns = 64;

bool onlyDigits(const std::string& Text) {
  if (Text.empty() || Text.size() > kMaxRunDigits) return false;
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits of one font as Pango lays them out on one line: each digit's glyph (the same
// wherever it stands), the font of the run, the baseline and the logical extents' top and height
// (the same for any text of these glyphs). Usable is false when a text of digits is to be laid
// out instead.
struct TDigitRun {
  bool Usable = false;
  PangoFont* Font = nullptr;
  PangoGlyphInfo Glyphs[10]{};
  int Baseline = 0;
  int LogicalY = 0, LogicalHeight = 0;
};

// A laid-out text with its extents.
struct TSharedLayout {
  PangoLayout* Layout = nullptr;
  TFont Font;
  bool RightToLeft = false;
  PangoRectangle Logical{};
  int Lines = 0;
};

// The unwrapped layouts of the calling thread, least recently used first out. Keyed by the font
// (family, size as drawn, style) and the text, so a change of any of them is another entry.
class TSharedLayouts {
public:
  ~TSharedLayouts() {
    clear();
    for (PangoContext* c : FContext) {
      if (c) g_object_unref(c);
    }
  }

  size_t Capacity = kDefaultLayoutCacheCapacity;

  // The entry of Font and Text laid out with Width (Pango units, -1 for none), Align and the
  // direction, laid out on first use; nullptr when the cache is off. The entry stays valid until
  // the next call.
  const TSharedLayout* find(const TFont& Font, const std::string& Text, int Width, PangoAlignment Align,
                            bool RightToLeft) {
    if (Capacity == 0) return nullptr;
    AwaitFontSetup();
    FKey.clear();
    const int32_t params[3] = {Width, static_cast<int32_t>(Align), RightToLeft ? 1 : 0};
    FKey.append(reinterpret_cast<const char*>(params), sizeof params);
    FKey.append(Font.Family);
    FKey.push_back('\0');
    appendFontBits(FKey, Font);
    FKey.append(Text);
    auto it = FIndex.find(FKey);
    if (it != FIndex.end()) {
      FEntries.splice(FEntries.begin(), FEntries, it->second);
      return &it->second->second;
    }
    // The least recently used layout object is taken over rather than freed: setting a new text
    // on it costs no more than on a new one, and its font is often the same.
    TSharedLayout e;
    while (FEntries.size() >= Capacity) {
      if (e.Layout) g_object_unref(e.Layout);
      e = FEntries.back().second;
      FIndex.erase(FEntries.back().first);
      FEntries.pop_back();
    }
    if (e.Layout && e.RightToLeft != RightToLeft) {
      g_object_unref(e.Layout);
      e.Layout = nullptr;
    }
    if (!e.Layout) {
      PangoContext*& context = FContext[RightToLeft ? 1 : 0];
      if (!context) context = createContext(RightToLeft);
      e.Layout = createPangoLayout(context);
      e.RightToLeft = RightToLeft;
      applyFont(e.Layout, Font);
      e.Font = Font;
    } else if (!(e.Font == Font)) {
      applyFont(e.Layout, Font);
      e.Font = Font;
    }
    setLayoutText(e.Layout, Text);
    pango_layout_set_width(e.Layout, Width);
    pango_layout_set_alignment(e.Layout, Align);
    pango_layout_get_extents(e.Layout, nullptr, &e.Logical);
    e.Lines = pango_layout_get_line_count(e.Layout);
    FEntries.emplace_front(FKey, e);
    FIndex.emplace(FKey, FEntries.begin());
    return &FEntries.front().second;
  }

  void clear() {
    for (auto& e : FEntries) g_object_unref(e.second.Layout);
    FEntries.clear();
    FIndex.clear();
    clearDigits();
  }

  // The digit run of Font (made on first use from the layout of every pair of digits); nullptr
  // when the cache is off.
  const TDigitRun* digits(const TFont& Font) {
    if (Capacity == 0) return nullptr;
    std::string key = Font.Family;
    key.push_back('\0');
    appendFontBits(key, Font);
    if (const auto it = FDigits.find(key); it != FDigits.end()) return &it->second;
    if (FDigits.size() >= kMaxDigitRuns) clearDigits();
    TDigitRun run;
    if (const TSharedLayout* s = find(Font, kDigitPairs, -1, PANGO_ALIGN_LEFT, false)) readDigits(*s, run);
    return &FDigits.emplace(std::move(key), run).first->second;
  }

private:
  // The font's size as drawn and its style, as the keys hold them.
  static void appendFontBits(std::string& Key, const TFont& Font) {
    const float size = std::min(Font.Size, kMaxFontSize);
    char bits[sizeof size + 1];
    std::memcpy(bits, &size, sizeof size);
    bits[sizeof size] = static_cast<char>(Font.Style.contains(fsBold) | Font.Style.contains(fsItalic) << 1 |
                                          Font.Style.contains(fsUnderline) << 2 |
                                          Font.Style.contains(fsStrikeOut) << 3);
    Key.append(bits, sizeof bits);
  }

  // Run takes the digits of the laid-out pairs when they lie on one line in one run of one font,
  // one plain glyph a digit, each digit's glyph and its placing the same at every place.
  static void readDigits(const TSharedLayout& Pairs, TDigitRun& Run) {
    if (Pairs.Lines != 1 || Pairs.Logical.x != 0) return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(Pairs.Layout, 0);
    if (line == nullptr || line->runs == nullptr || line->runs->next != nullptr) return;
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    const PangoGlyphString* glyphs = run->glyphs;
    if (run->item == nullptr || run->item->analysis.font == nullptr || run->item->num_chars != kDigitPairsLength ||
        glyphs->num_glyphs != kDigitPairsLength || run->y_offset != 0 || run->start_x_offset != 0 ||
        run->end_x_offset != 0 || (run->item->analysis.level & 1) != 0)
      return;
    bool seen[10] = {};
    for (int i = 0; i < kDigitPairsLength; ++i) {
      const PangoGlyphInfo& g = glyphs->glyphs[i];
      const int digit = kDigitPairs[i] - '0';
      if (glyphs->log_clusters[i] != i || g.glyph == PANGO_GLYPH_EMPTY || (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0 ||
          g.geometry.y_offset != 0)
        return;
      PangoGlyphInfo& kept = Run.Glyphs[digit];
      if (!seen[digit]) {
        kept = g;
        seen[digit] = true;
      } else if (kept.glyph != g.glyph || kept.geometry.width != g.geometry.width ||
                 kept.geometry.x_offset != g.geometry.x_offset) {
        return;
      }
    }
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return;
    Run.Font = PANGO_FONT(g_object_ref(run->item->analysis.font));
    Run.Baseline = pango_layout_get_baseline(Pairs.Layout);
    Run.LogicalY = Pairs.Logical.y;
    Run.LogicalHeight = Pairs.Logical.height;
    Run.Usable = true;
  }

  void clearDigits() {
    for (auto& [key, run] : FDigits)
      if (run.Font) g_object_unref(run.Font);
    FDigits.clear();
  }

  PangoContext* FContext[2] = {};  // left to right, right to left
  std::list<std::pair<std::string, TSharedLayout>> FEntries;
  std::unordered_map<std::string, std::list<std::pair<std::string, TSharedLayout>>::iterator> FIndex;
  std::string FKey;
  std::unordered_map<std::string, TDigitRun> FDigits;  // by font
};

TSharedLayouts& sharedLayouts() {
  thread_local TSharedLayouts cache;
  return cache;
}

class TPangoTextLayout final : public TTextLayout {
public:
  TPangoTextLayout() {
    FContext = createContext(false);
    FLayout = createPangoLayout(FContext);
  }

  ~TPangoTextLayout() override {
    if (FScratch) cairo_destroy(FScratch);
    g_object_unref(FLayout);
    g_object_unref(FContext);
  }

  TRectF TextRect() override {
    TPlaced p;
    if (!place(p, true)) return {TopLeft.X, TopLeft.Y, TopLeft.X, TopLeft.Y};
    const double l = p.X + static_cast<double>(p.Logical.x) / PANGO_SCALE;
    const double t = p.Y + static_cast<double>(p.Logical.y) / PANGO_SCALE;
    return {static_cast<float>(l), static_cast<float>(t),
            static_cast<float>(l + static_cast<double>(p.Logical.width) / PANGO_SCALE),
            static_cast<float>(t + static_cast<double>(p.Logical.height) / PANGO_SCALE)};
  }

  int32_t LineCount() override {
    if (!sync()) return 0;
    return pango_layout_get_line_count(FLayout);
  }

  void ConvertToPath(TPathData& Path) override {
    Path.Clear();
    TPlaced p;
    if (!place(p)) return;
    if (!FScratch) {
      // Unbounded, so that no glyph is left out for lying outside a surface.
      cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
      FScratch = cairo_create(s);
      cairo_surface_destroy(s);
    }
    cairo_new_path(FScratch);
    cairo_move_to(FScratch, p.X, p.Y);
    pango_cairo_layout_path(FScratch, p.Layout);
    cairo_path_t* path = cairo_copy_path(FScratch);
    cairo_new_path(FScratch);
    if (path->status == CAIRO_STATUS_SUCCESS) {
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
      for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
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
    cairo_path_destroy(path);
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
      const TScopeExit restore([&] { Canvas.Fill = saved; });
      Canvas.FillPath(glyphs, Opacity);
      return;
    }
    cairo_t* cr = cairoCanvas->Context();
    if (!cr) return;
    // A surface that keeps the text beside its glyphs (a document) is given the layout's text.
    TPlaced p;
    if (!place(p, !cairo_surface_has_show_text_glyphs(cairo_get_target(cr)))) return;
    cairo_set_source_rgba(cr, ((Color >> 16) & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, (Color & 0xFF) / 255.0,
                          std::min(alpha, 1.0));
    cairo_move_to(cr, p.X, p.Y);
    if (p.Digits != nullptr)
      showDigits(cr, *p.Digits);
    else
      pango_cairo_show_layout(cr, p.Layout);
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

private:
  // Where and from which Pango layout the text is drawn.
  struct TPlaced {
    PangoLayout* Layout = nullptr;  // a cached layout, or FLayout
    const TDigitRun* Digits = nullptr;  // or the digits of the font (Text is a number)
    PangoRectangle Logical{};       // its extents
    double X = 0;                   // the drawing origin
    double Y = 0;
    bool AlignHere = false;         // an unwrapped layout aligned in the box by origin()
  };

  // Paints the number Text from the current point (the layout's top left) as Pango paints the
  // single run of its layout: the run's glyphs from the baseline, each at the advances of those
  // before it, in the run's font, under a saved Cairo state.
  void showDigits(cairo_t* Cr, const TDigitRun& Run) const {
    double x0 = 0, y0 = 0;
    cairo_get_current_point(Cr, &x0, &y0);
    const double baseX = x0;
    const double baseY = y0 + static_cast<double>(Run.Baseline) / PANGO_SCALE;
    cairo_glyph_t glyphs[kMaxRunDigits];
    int position = 0;
    size_t n = 0;
    for (const char c : Text) {
      const PangoGlyphInfo& g = Run.Glyphs[c - '0'];
      glyphs[n].index = g.glyph;
      glyphs[n].x = baseX + static_cast<double>(position + g.geometry.x_offset) / PANGO_SCALE;
      glyphs[n].y = baseY;
      ++n;
      position += g.geometry.width;
    }
    cairo_save(Cr);
    cairo_set_scaled_font(Cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(Run.Font)));
    cairo_show_glyphs(Cr, glyphs, static_cast<int>(n));
    cairo_restore(Cr);
  }

  int wrapWidth() const {
    const bool wrap = WordWrap && std::isfinite(MaxSize.X) && MaxSize.X > 0;
    return wrap ? static_cast<int>(std::min<double>(MaxSize.X * double{PANGO_SCALE}, INT_MAX)) : -1;
  }

  PangoAlignment alignment() const {
    PangoAlignment align = PANGO_ALIGN_CENTER;
    if (HorizontalAlign == TTextAlign::Leading) align = RightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    if (HorizontalAlign == TTextAlign::Trailing) align = RightToLeft ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    return align;
  }

  // True when a left-to-right text laid out unwrapped (Lines lines, Logical extents) stays one
  // line in the wrapping width: narrower than the box by more than a pixel, so it is never
  // broken. Such a text is drawn from its unwrapped layout and aligned in the box by origin(),
  // whatever the alignment, so measuring it and drawing it in any box lay it out once.
  bool keepsOneLine(int Lines, const PangoRectangle& Logical, int Width) const {
    return !RightToLeft && Lines == 1 && (Width < 0 || Logical.width <= Width - PANGO_SCALE);
  }

  // The cached layout for the fields: the shared unwrapped entry for a text that keeps one line,
  // otherwise the entry for the wrapping width and alignment.
  bool placeShared(TPlaced& P, bool Digits) const {
    if (!drawableSize(Font)) return false;
    TSharedLayouts& cache = sharedLayouts();
    const int width = wrapWidth();
    // A number on one line, in a font whose digits are placed alike everywhere, without the lines
    // drawn under or through a layout's text.
    if (Digits && !RightToLeft && !Font.Style.contains(fsUnderline) && !Font.Style.contains(fsStrikeOut) &&
        onlyDigits(Text)) {
      if (const TDigitRun* run = cache.digits(Font); run != nullptr && run->Usable) {
        int advance = 0;
        for (const char c : Text) advance += run->Glyphs[c - '0'].geometry.width;
        const PangoRectangle logical{0, run->LogicalY, advance, run->LogicalHeight};
        if (keepsOneLine(1, logical, width)) {
          P.Digits = run;
          P.Logical = logical;
          P.AlignHere = true;
          return true;
        }
      }
    }
    const TSharedLayout* s = nullptr;
    if (!RightToLeft) {
      s = cache.find(Font, Text, -1, PANGO_ALIGN_LEFT, false);
      if (!s) return false;
      if (keepsOneLine(s->Lines, s->Logical, width)) {
        P.AlignHere = true;
      } else {
        s = nullptr;
      }
    }
    if (!s) s = cache.find(Font, Text, width, alignment(), RightToLeft);
    if (!s) return false;
    P.Layout = s->Layout;
    P.Logical = s->Logical;
    return true;
  }

  // Brings the own Pango layout up to date with the fields. False when there is nothing to lay
  // out (a font size that is not a positive number).
  bool sync() { return sync(wrapWidth(), alignment()); }

  bool sync(int width, PangoAlignment align) {
    if (!drawableSize(Font)) return false;
    AwaitFontSetup();
    if (!FValid || !(Font == FFont)) {
      applyFont(FLayout, Font);
      FFont = Font;
    }
    if (!FValid || RightToLeft != FRightToLeft) {
      pango_context_set_base_dir(FContext, RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
      pango_layout_context_changed(FLayout);
      FRightToLeft = RightToLeft;
    }
    if (!FValid || Text != FText) {
      setLayoutText(FLayout, Text);
      FText = Text;
    }
    if (!FValid || width != FWidth) {
      pango_layout_set_width(FLayout, width);
      FWidth = width;
    }
    if (!FValid || align != FAlign) {
      pango_layout_set_alignment(FLayout, align);
      FAlign = align;
    }
    FValid = true;
    return true;
  }

  // The point where the layout is drawn from, so that the text sits in the box as aligned.
  // Digits: a number may be placed from its font's digit run (P.Digits) instead of a layout.
  bool place(TPlaced& P, bool Digits = false) {
    if (!placeShared(P, Digits)) {
      // The own layout, placed as the shared entries would place it.
      if (!RightToLeft) {
        if (!sync(-1, PANGO_ALIGN_LEFT)) return false;
        pango_layout_get_extents(FLayout, nullptr, &P.Logical);
        P.AlignHere = keepsOneLine(pango_layout_get_line_count(FLayout), P.Logical, wrapWidth());
      }
      if (!P.AlignHere) {
        if (!sync()) return false;
        pango_layout_get_extents(FLayout, nullptr, &P.Logical);
      }
      P.Layout = FLayout;
    }
    return origin(P);
  }

  bool origin(TPlaced& P) const {
    const PangoRectangle& logical = P.Logical;
    const double lw = static_cast<double>(logical.width) / PANGO_SCALE;
    const double lh = static_cast<double>(logical.height) / PANGO_SCALE;
    P.X = TopLeft.X;
    P.Y = TopLeft.Y - static_cast<double>(logical.y) / PANGO_SCALE;
    if (wrapWidth() < 0 || P.AlignHere) {
      // Unwrapped: the block is aligned in the box here (wrapped lines are aligned by Pango).
      const double free = static_cast<double>(MaxSize.X) - lw;
      double off = 0;
      if (HorizontalAlign == TTextAlign::Center) off = free / 2;
      if (HorizontalAlign == TTextAlign::Leading && RightToLeft) off = free;
      if (HorizontalAlign == TTextAlign::Trailing && !RightToLeft) off = free;
      P.X += off - static_cast<double>(logical.x) / PANGO_SCALE;
    }
    const double vfree = static_cast<double>(MaxSize.Y) - lh;
    if (VerticalAlign == TTextAlign::Center) P.Y += vfree / 2;
    if (VerticalAlign == TTextAlign::Trailing) P.Y += vfree;
    return std::isfinite(P.X) && std::isfinite(P.Y);
  }

  PangoContext* FContext = nullptr;
  PangoLayout* FLayout = nullptr;
  cairo_t* FScratch = nullptr;  // receives glyph outlines
  // What the own Pango layout was last given.
  bool FValid = false;
  TFont FFont;
  bool FRightToLeft = false;
  std::string FText;
  int FWidth = -1;
  PangoAlignment FAlign = PANGO_ALIGN_LEFT;
};

}  // namespace

void SetTextLayoutCacheCapacity(size_t Capacity) {
  TSharedLayouts& cache = sharedLayouts();
  cache.Capacity = Capacity;
  cache.clear();
}

size_t TextLayoutCacheCapacity() { return sharedLayouts().Capacity; }

namespace {

// Makes the text shaper's process-wide tables (its languages, character data and shapers) on
// the calling thread. The shaper frees them from handlers that run at exit, in the reverse order
// of their making: made here, before the set-up starts, they are freed only after the exit's
// wait for the set-up, which would otherwise read a language freed under it when the process
// ends while the helper shapes.
void makeShaperTables() {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, "Map", -1, 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hb_font_get_empty(), buffer, nullptr, 0);
  hb_buffer_destroy(buffer);
  (void)pango_language_get_default();
}

}  // namespace

void StartFontSetup(const std::vector<TFont>& Also) {
  BeginFontSetup([&Also]() -> std::function<void()> {
    makeShaperTables();
    // The calling thread's font map, made here (which starts reading the font configuration on
    // the text engine's own thread) and laid out on by the helper: loading the face, its shaping
    // tables and its coverage for a first text is the larger part of the first layout's cost.
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
    std::vector<TFont> fonts(2);
    fonts[1].Style.include(fsBold);
    for (const TFont& f : Also)
      if (drawableSize(f) && std::find(fonts.begin(), fonts.end(), f) == fonts.end()) fonts.push_back(f);
    return [map, fonts = std::move(fonts)] {
      PangoContext* context = createContext(map, false);
      PangoLayout* layout = createPangoLayout(context);
      // The default font's regular and bold faces (labels; counts and titles), and the others.
      for (const TFont& font : fonts) {
        applyFont(layout, font);
        setLayoutText(layout, "Map 0123456789");
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
      }
      g_object_unref(layout);
      g_object_unref(context);
      g_object_unref(map);
    };
  });
}

std::unique_ptr<TTextLayout> TCairoCanvas::CreateTextLayout() { return std::make_unique<TPangoTextLayout>(); }

}  // namespace orvane
