// The drawing surface: (a) a full 1920 x 1080 view painted from 40 cached 256-pixel tiles,
// beside the same tiles painted with bare Cairo calls on the same kind of surface; (b) a dashed
// polyline of 10,000 vertices; (c) short labels measured and drawn.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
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

void BM_Labels1000(benchmark::State& state) {
  std::vector<std::string> labels;
  for (int i = 0; i < 1000; ++i) labels.push_back("Rue " + std::to_string(i * 7919 % 100000));
  TLWCanvas c(1.0);
  c.setSize(kViewW, kViewH);
  c.Font().Family = "DejaVu Sans";
  c.setFontSize(12);
  c.setFontColor(0xFF202020);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const TSize e = c.TextExtent(labels[static_cast<size_t>(i)]);
      const float x = static_cast<float>((i * 97) % (kViewW - 100));
      const float y = static_cast<float>((i * 53) % (kViewH - 20));
      c.DrawText(labels[static_cast<size_t>(i)], {x, y, x + e.cx + 4, y + e.cy}, TTextAlign::Center);
    }
    c.Canvas()->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("labels");
}
BENCHMARK(BM_Labels1000)->Unit(benchmark::kMillisecond);

}  // namespace
