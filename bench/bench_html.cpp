// HTML-subset text: a 2,000-word marked-up text (bold, italic, colour and size spans, links and
// breaks) laid out and drawn on a Cairo surface in a 600-pixel column, beside bare Pango laying
// out and drawing the same text with the same markup (bold, italic, colour and size spans, links
// underlined, breaks as line feeds), wrapped to the same width with the same font options on the
// same kind of surface, and beside bare Pango on the words alone as plain text; and the same
// marked-up text as the content of an info window on a map (its layout, CalcHeight, and its
// drawing: box, frame and content). The words are nearly all distinct, as in real prose, so that
// the canvas's reuse of the layouts of words it has met serves a redraw of the same text but not
// the words of one text among themselves; the renderer is also run with that reuse turned off.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/kvHTMLGraphics.h"
#include "bench/bare_pango.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kWords = 2000;
constexpr int kWidth = 600;
constexpr int kHeight = 4000;

// Word I of the text: two to four syllables picked by a fixed pseudo-random sequence, so that
// nearly every word differs from every other (about nine words in ten are distinct).
std::string Word(int I) {
  static const char* const kSyllables[] = {"ka", "lo",  "mi", "ren", "tor", "va", "sel", "du",  "fin", "gar",
                                           "ho", "bri", "ne", "pa",  "quo", "ri", "sto", "um",  "vel", "zo",
                                           "an", "bel", "ci", "dor", "es",  "fu", "gil", "ith", "jo",  "lum"};
  uint64_t x = static_cast<uint64_t>(I) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  std::string w;
  const int syllables = 2 + static_cast<int>(x % 3);
  for (int k = 0; k < syllables; ++k) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    w += kSyllables[x % 30];
  }
  return w;
}

// The markup of the text: Tags gives the markup of the renderer or Pango's, or none (plain words).
enum class TMarkup { Html, Pango, None };

std::string MakeWords(TMarkup Tags) {
  const bool html = Tags == TMarkup::Html;
  const bool pango = Tags == TMarkup::Pango;
  std::string s;
  for (int i = 0; i < kWords; ++i) {
    const std::string w = Word(i);
    if (i % 50 == 49) s += html ? "<br>" : pango ? "\n" : "";
    if (Tags != TMarkup::None && i % 17 == 0)
      s += "<b>" + w + "</b>";
    else if (Tags != TMarkup::None && i % 23 == 0)
      s += "<i>" + w + "</i>";
    else if (Tags != TMarkup::None && i % 31 == 0)
      s += html ? "<font color=ff0000 size=14>" + w + "</font>"
                : "<span font_desc=\"14px\" foreground=\"#ff0000\">" + w + "</span>";
    else if (Tags != TMarkup::None && i % 41 == 0)
      s += html ? "<a href=\"http://example.org/" + w + "\">" + w + "</a>" : "<u>" + w + "</u>";
    else
      s += w;
    s += ' ';
  }
  return s;
}

int DistinctWords() {
  std::set<std::string> words;
  for (int i = 0; i < kWords; ++i) words.insert(Word(i));
  return static_cast<int>(words.size());
}

void BM_Html2000Words(benchmark::State& state) {
  const std::string html = MakeWords(TMarkup::Html);
  TLWCanvas c(1.0);
  c.setSize(kWidth, kHeight);
  c.setFontSize(12);
  for (auto _ : state) {
    TRect r{0, 0, kWidth, kHeight};
    c.DrawHTML(html, false, r, 0, {}, {}, -1, 1.0);
    benchmark::DoNotOptimize(r.Bottom);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
  state.counters["distinct_words"] = DistinctWords();
}
BENCHMARK(BM_Html2000Words)->Unit(benchmark::kMillisecond);

// The same with the canvas's reuse of text layouts turned off: every word is laid out by Pango on
// every call (the pair of BM_Markup2000Words_BarePango).
void BM_Html2000Words_NoLayoutCache(benchmark::State& state) {
  const size_t capacity = TextLayoutCacheCapacity();
  SetTextLayoutCacheCapacity(0);
  BM_Html2000Words(state);
  SetTextLayoutCacheCapacity(capacity);
}
BENCHMARK(BM_Html2000Words_NoLayoutCache)->Unit(benchmark::kMillisecond);

// The marked-up text as the content of an open info window of a 600-pixel column on a map view:
// each iteration lays the window out (CalcHeight) and draws it.
void BM_InfoWindow2000Words(benchmark::State& state) {
  TLWWorldInfo world;
  world.FScreenScale = 1;
  world.FWidth = 800;
  world.FHeight = kHeight;
  world.setZoom(10);
  TLWCanvas c(1.0);
  c.setSize(800, kHeight);
  TLWShapesGroup manager(&c, nullptr, &world);
  double lat = 0, lng = 0;
  world.XYToLatLng(400, kHeight - 50, lat, lng);
  TLWShapeInfoWindow* w = manager.getShapes("bench")->InfoWindows()->AddInfoWindow(lat, lng, MakeWords(TMarkup::Html));
  w->forceWidth(kWidth);
  w->setVisible(true);
  for (auto _ : state) {
    w->CalcHeight();
    w->Draw();
    benchmark::DoNotOptimize(w->OriginalHeight());
  }
  state.counters["height"] = w->OriginalHeight();
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_InfoWindow2000Words)->Unit(benchmark::kMillisecond);

// Bare Pango: the whole text in one layout, with the canvas's font options (no hinting,
// fractional glyph positions, grey antialiasing), wrapped to the column and drawn.
void BarePango(benchmark::State& state, TMarkup Tags) {
  const std::string text = MakeWords(Tags);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  PangoContext* context = nullptr;
  PangoLayout* layout = BarePangoLayout(context, "DejaVu Sans", 12);
  pango_layout_set_width(layout, kWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  for (auto _ : state) {
    // Setting the text (or the markup) again lays it out again.
    if (Tags == TMarkup::Pango)
      pango_layout_set_markup(layout, text.data(), static_cast<int>(text.size()));
    else
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
  state.counters["distinct_words"] = DistinctWords();
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The same markup as the renderer's text (the baseline of BM_Html2000Words_NoLayoutCache).
void BM_Markup2000Words_BarePango(benchmark::State& state) { BarePango(state, TMarkup::Pango); }
BENCHMARK(BM_Markup2000Words_BarePango)->Unit(benchmark::kMillisecond);

// The words alone, as plain text.
void BM_Plain2000Words_BarePango(benchmark::State& state) { BarePango(state, TMarkup::None); }
BENCHMARK(BM_Plain2000Words_BarePango)->Unit(benchmark::kMillisecond);

}  // namespace
