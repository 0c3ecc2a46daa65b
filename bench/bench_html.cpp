// HTML-subset text: a 2,000-word marked-up text (bold, italic, colour and size spans, links and
// breaks) laid out and drawn on a Cairo surface in a 600-pixel column, beside bare Pango laying
// out and drawing the same words as plain text, wrapped to the same width, on the same kind of
// surface, and the same marked-up text as the content of an info window on a map (its layout,
// CalcHeight, and its drawing: box, frame and content). The renderer measures and paints every word on its own, so the ratio of the two is
// the price of the per-word layout. The canvas reuses the layouts of words it has met (the
// vocabulary repeats), so the renderer is also run with that reuse turned off.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/kvHTMLGraphics.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kWords = 2000;
constexpr int kWidth = 600;
constexpr int kHeight = 4000;

const char* const kVocabulary[] = {"map",   "tile",     "layer", "route", "marker", "zoom",  "north",
                                   "river", "mountain", "road",  "city",  "harbour", "bridge", "forest"};

std::string MakeWords(bool Markup) {
  std::string s;
  for (int i = 0; i < kWords; ++i) {
    const std::string w = kVocabulary[i % 14];
    if (Markup && i % 50 == 49) s += "<br>";
    if (Markup && i % 17 == 0)
      s += "<b>" + w + "</b>";
    else if (Markup && i % 23 == 0)
      s += "<i>" + w + "</i>";
    else if (Markup && i % 31 == 0)
      s += "<font color=ff0000 size=14>" + w + "</font>";
    else if (Markup && i % 41 == 0)
      s += "<a href=\"http://example.org/" + w + "\">" + w + "</a>";
    else
      s += w;
    s += ' ';
  }
  return s;
}

void BM_Html2000Words(benchmark::State& state) {
  const std::string html = MakeWords(true);
  TLWCanvas c(1.0);
  c.setSize(kWidth, kHeight);
  c.setFontSize(12);
  for (auto _ : state) {
    TRect r{0, 0, kWidth, kHeight};
    c.DrawHTML(html, false, r, 0, {}, {}, -1, 1.0);
    benchmark::DoNotOptimize(r.Bottom);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Html2000Words)->Unit(benchmark::kMillisecond);

// The same with the reuse of text layouts turned off: every word laid out by Pango again.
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
  TLWShapeInfoWindow* w = manager.getShapes("bench")->InfoWindows()->AddInfoWindow(lat, lng, MakeWords(true));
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

void BM_Plain2000Words_BarePango(benchmark::State& state) {
  const std::string text = MakeWords(false);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(desc, 12 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, kWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  for (auto _ : state) {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_context_changed(layout);  // lay out again each time
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_Plain2000Words_BarePango)->Unit(benchmark::kMillisecond);

}  // namespace
