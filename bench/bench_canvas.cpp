// The drawing surface: (a) a full 1920 x 1080 view painted from 40 cached 256-pixel tiles,
// beside the same tiles painted with bare Cairo calls on the same kind of surface; (b) a dashed
// polyline of 10,000 vertices; (c) short labels measured and drawn, beside the same labels laid
// out and drawn once each with bare Pango; (d) a 100,000-vertex route of which a tenth crosses
// the view, beside a bare Cairo stroke of just that tenth.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "bench/bare_pango.h"
#include "rendering/ulwGraphics.h"

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr int kTile = 256;
constexpr int kCols = 8;  // 8 x 5 = 40 tiles cover the view from (-64, -100)
constexpr int kRows = 5;
constexpr int kX0 = -64;
constexpr int kY0 = -100;

// 40 opaque tiles with some content (a gradient and a diagonal), as decoded map tiles would be.
const std::vector<std::unique_ptr<TBitmap>>& Tiles() {
  static const std::vector<std::unique_ptr<TBitmap>> tiles = [] {
    std::vector<std::unique_ptr<TBitmap>> v;
    for (int k = 0; k < kCols * kRows; ++k) {
      auto b = std::make_unique<TBitmap>(kTile, kTile);
      cairo_t* cr = cairo_create(b->Surface());
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, kTile, kTile);
      cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.9 - k * 0.01, 0.8);
      cairo_pattern_add_color_stop_rgb(g, 1, 0.6, 0.7, 0.5 + k * 0.01);
      cairo_set_source(cr, g);
      cairo_paint(cr);
      cairo_pattern_destroy(g);
      cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
      cairo_set_line_width(cr, 3);
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, kTile, kTile);
      cairo_stroke(cr);
      cairo_destroy(cr);
      v.push_back(std::move(b));
    }
    return v;
  }();
  return tiles;
}

void BM_ViewFromTiles_Surface(benchmark::State& state) {
  const auto& tiles = Tiles();
  TLWCanvas c(1.0);
  c.setSize(kViewW, kViewH);
  for (auto _ : state) {
    for (int j = 0; j < kRows; ++j) {
      for (int i = 0; i < kCols; ++i) c.Draw(kX0 + i * kTile, kY0 + j * kTile, *tiles[j * kCols + i]);
    }
    c.Canvas()->EndScene();
    benchmark::DoNotOptimize(c.Bitmap()->Surface());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("views");
}
BENCHMARK(BM_ViewFromTiles_Surface)->Unit(benchmark::kMillisecond);

void BM_ViewFromTiles_BareCairo(benchmark::State& state) {
  const auto& tiles = Tiles();
  TBitmap view(kViewW, kViewH);
  cairo_t* cr = cairo_create(view.Surface());
  for (auto _ : state) {
    for (int j = 0; j < kRows; ++j) {
      for (int i = 0; i < kCols; ++i) {
        const int x = kX0 + i * kTile;
        const int y = kY0 + j * kTile;
        cairo_set_source_surface(cr, tiles[j * kCols + i]->Surface(), x, y);
        cairo_rectangle(cr, x, y, kTile, kTile);
        cairo_fill(cr);
      }
    }
    cairo_surface_flush(view.Surface());
    benchmark::DoNotOptimize(view.Surface());
  }
  cairo_destroy(cr);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("views");
}
BENCHMARK(BM_ViewFromTiles_BareCairo)->Unit(benchmark::kMillisecond);

// Dashed (3 pixels wide, standard dash) polylines of 10,000 vertices: a GPS-like track meandering
// across the view (steps of a few pixels, about 25,000 pixels long), and a dense worst case whose
// long segments cross each other all over one band of the view.
void DashedPolyline(benchmark::State& state, const std::vector<TPoint>& pts) {
  TLWCanvas c(1.0);
  c.setSize(kViewW, kViewH);
  c.Pen().Color = 0xFF2060C0;
  c.PenWidth(3);
  for (auto _ : state) {
    c.Polyline(pts, 0, 0, {}, psDash, false);
    c.Canvas()->EndScene();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("polylines");
}

void BM_DashedPolyline10k_Track(benchmark::State& state) {
  std::vector<TPoint> pts;
  pts.reserve(10000);
  double x = 20, y = 20;
  for (int i = 0; i < 10000; ++i) {
    pts.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
    x += 1.9 * (((i / 1000) % 2) ? -1 : 1) + std::sin(i * 0.05);
    y += 0.1 + std::cos(i * 0.037) * 1.5;
  }
  DashedPolyline(state, pts);
}
BENCHMARK(BM_DashedPolyline10k_Track)->Unit(benchmark::kMillisecond);

void BM_DashedPolyline10k_DenseZigzag(benchmark::State& state) {
  std::vector<TPoint> pts;
  pts.reserve(10000);
  for (int i = 0; i < 10000; ++i) pts.push_back({(i * 37) % kViewW, 100 + (i % 2) * 40 + (i / 200) * 16});
  DashedPolyline(state, pts);
}
BENCHMARK(BM_DashedPolyline10k_DenseZigzag)->Unit(benchmark::kMillisecond);

// Short street labels, as a map shows them: label I of round R. Rounds from 1 on give texts that
// no other label of any round gives (up to a million rounds), so that nothing laid out for one
// label can serve another; round 0 is the same labels every frame.
std::string Label(int I, int64_t Round) { return "Rue " + std::to_string((Round * 1000 + I) * 7919 % 1000000000); }

// The next fresh round, counted over the whole program, so that neither another repetition nor
// the other benchmark of the pair meets a label laid out before.
int64_t NextRound() {
  static int64_t round = 0;
  return ++round;
}

// Each label measured, then drawn centred in a box of its measured size (plus a margin).
void SurfaceLabels(benchmark::State& state, bool Fresh) {
  TLWCanvas c(1.0);
  c.setSize(kViewW, kViewH);
  c.Font().Family = "DejaVu Sans";
  c.setFontSize(12);
  c.setFontColor(0xFF202020);
  std::vector<std::string> labels(1000);
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t round = Fresh ? NextRound() : 0;
    for (int i = 0; i < 1000; ++i) labels[static_cast<size_t>(i)] = Label(i, round);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      const std::string& text = labels[static_cast<size_t>(i)];
      const TSize e = c.TextExtent(text);
      const float x = static_cast<float>((i * 97) % (kViewW - 100));
      const float y = static_cast<float>((i * 53) % (kViewH - 20));
      c.DrawText(text, {x, y, x + e.cx + 4, y + e.cy}, TTextAlign::Center);
    }
    c.Canvas()->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("labels");
}

// The same labels every frame (the usual case of a map being redrawn).
void BM_Labels1000(benchmark::State& state) { SurfaceLabels(state, false); }
BENCHMARK(BM_Labels1000)->Unit(benchmark::kMillisecond);

// New labels every frame, as the bare Pango pair does: each is laid out once (measured, then
// drawn from that layout) and never met again.
void BM_Labels1000_Fresh(benchmark::State& state) { SurfaceLabels(state, true); }
BENCHMARK(BM_Labels1000_Fresh)->Unit(benchmark::kMillisecond);

// Bare Pango: new labels every frame, each laid out once (same font, options and surface) and
// drawn at the place the surface centres it, with no reuse between labels or frames.
void BM_Labels1000_BarePango(benchmark::State& state) {
  TBitmap view(kViewW, kViewH);
  cairo_t* cr = cairo_create(view.Surface());
  PangoContext* context = nullptr;
  PangoLayout* layout = BarePangoLayout(context, "DejaVu Sans", 12);
  cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
  std::vector<std::string> labels(1000);
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t round = NextRound();
    for (int i = 0; i < 1000; ++i) labels[static_cast<size_t>(i)] = Label(i, round);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      const std::string& text = labels[static_cast<size_t>(i)];
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      const double x = (i * 97) % (kViewW - 100) + 2.0;
      const double y = (i * 53) % (kViewH - 20) - static_cast<double>(logical.y) / PANGO_SCALE;
      cairo_move_to(cr, x, y);
      pango_cairo_show_layout(cr, layout);
    }
    cairo_surface_flush(view.Surface());
  }
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("labels");
}
BENCHMARK(BM_Labels1000_BarePango)->Unit(benchmark::kMillisecond);

// A 100,000-vertex route (GPS-like steps of a pixel or two) that comes up from far below the
// view, crosses it bottom to top with its middle tenth and goes on far above it. Stroked 3
// pixels wide with round joins.
constexpr int kRouteVertices = 100000;
constexpr int kRouteInViewFirst = 45000;
constexpr int kRouteInViewLast = 55000;  // one past

const std::vector<TPoint>& Route() {
  static const std::vector<TPoint> route = [] {
    std::vector<TPoint> v;
    v.reserve(kRouteVertices);
    for (int i = 0; i < kRouteVertices; ++i) {
      const double t = i - kRouteInViewFirst;
      const double x = kViewW / 2.0 + 700 * std::sin(i * 0.0011) + 3 * std::sin(i * 0.7);
      const double y = kViewH - t * (static_cast<double>(kViewH) / (kRouteInViewLast - kRouteInViewFirst));
      v.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
    }
    return v;
  }();
  return route;
}

void BM_Route100k_TenthInView_Surface(benchmark::State& state) {
  const std::vector<TPoint>& route = Route();
  TLWCanvas c(1.0);
  c.setSize(kViewW, kViewH);
  c.Pen().Color = 0xFF2060C0;
  c.Pen().Join = TStrokeJoin::Round;
  c.PenWidth(3);
  for (auto _ : state) {
    c.Polyline(route, 0, 0, {}, psSolid, false);
    c.Canvas()->EndScene();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("routes");
}
BENCHMARK(BM_Route100k_TenthInView_Surface)->Unit(benchmark::kMillisecond);

// Bare Cairo: only the tenth in view (from the vertex before it to the one after it).
void BM_Route100k_BareCairoVisibleTenth(benchmark::State& state) {
  const std::vector<TPoint>& route = Route();
  TBitmap view(kViewW, kViewH);
  cairo_t* cr = cairo_create(view.Surface());
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0x20 / 255.0, 0x60 / 255.0, 0xC0 / 255.0);
  for (auto _ : state) {
    cairo_move_to(cr, route[kRouteInViewFirst - 1].X, route[kRouteInViewFirst - 1].Y);
    for (int i = kRouteInViewFirst; i <= kRouteInViewLast; ++i) cairo_line_to(cr, route[i].X, route[i].Y);
    cairo_stroke(cr);
    cairo_surface_flush(view.Surface());
  }
  cairo_destroy(cr);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("routes");
}
BENCHMARK(BM_Route100k_BareCairoVisibleTenth)->Unit(benchmark::kMillisecond);

}  // namespace
