// One full redraw of a 1920 x 1080 view at zoom 12 through the tile server, every tile already
// in its memory cache: BeginDraw, DrawTile for each of the 40 cells (cache lookup, visible-list
// entry, bitmap drawn into the cell), EndDraw. A map that repaints at 60 frames per second has
// 16.7 ms per frame for everything, so this should take a small part of that. The "Opacity"
// case draws every tile at 50 %, as an overlay layer would; "CacheFull" looks the 40 keys up in
// a memory cache holding 512 tiles (the default capacity).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/lwBitmap.h"
#include "rendering/lwCanvas.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kTile = 256;
constexpr int32_t kZoom = 12;
constexpr int64_t kLeft = 2074LL * kTile + 100;  // view origin in world pixels (over Paris)
constexpr int64_t kTop = 1408LL * kTile + 37;

struct TCell {
  int32_t X, Y;
  TRectF Rect;
};

std::vector<TCell> ViewCells() {
  std::vector<TCell> cells;
  for (int64_t y = kTop / kTile; y * kTile < kTop + kHeight; ++y)
    for (int64_t x = kLeft / kTile; x * kTile < kLeft + kWidth; ++x) {
      const auto left = static_cast<float>(x * kTile - kLeft);
      const auto top = static_cast<float>(y * kTile - kTop);
      cells.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), TRectF{left, top, left + kTile, top + kTile}});
    }
  return cells;
}

// A decoded map tile with some content: a gradient and a diagonal road.
TBitmap* MakeTile(int k) {
  auto* b = new TBitmap(kTile, kTile);
  cairo_t* cr = cairo_create(b->Surface());
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, kTile, kTile);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.9 - (k % 40) * 0.01, 0.8);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.6, 0.7, 0.5 + (k % 40) * 0.01);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 6);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, kTile, kTile);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return b;
}

void BM_FullRedrawAllCached(benchmark::State& state, double Opacity, int CachedTiles) {
  TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
  server.TileServerInfo()->setName("BENCH");
  server.TileServerInfo()->setStreamType(stPng);
  const std::vector<TCell> cells = ViewCells();
  // Other tiles first, so that the view's tiles are the most recent entries, as after a paint.
  for (int k = 0; k < CachedTiles - static_cast<int>(cells.size()); ++k)
    server.CacheTile()->AllwayInsertObject(0, "12/" + std::to_string(k) + "/0", MakeTile(k));
  for (size_t k = 0; k < cells.size(); ++k)
    server.CacheTile()->AllwayInsertObject(
        0, "12/" + std::to_string(cells[k].X) + "/" + std::to_string(cells[k].Y), MakeTile(static_cast<int>(k)));
  server.setOpacity(Opacity);

  TBitmap screen(kWidth, kHeight);
  TCairoCanvas canvas(screen);
  server.setCanvas(&canvas);
  server.setDraw(true);
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    server.BeginDraw();
    for (const TCell& cell : cells) {
      server.DrawTile(true, cell.X, cell.Y, kZoom, kTile, cell.Rect, nullptr, true);
      drawn += server.TileOK() ? 1 : 0;
    }
    server.EndDraw();
    cairo_surface_flush(screen.Surface());
    benchmark::DoNotOptimize(drawn);
  }
  if (drawn != static_cast<int>(cells.size())) state.SkipWithError("not every cell was drawn from the cache");
  state.counters["cells"] = static_cast<double>(cells.size());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

BENCHMARK_CAPTURE(BM_FullRedrawAllCached, Opaque, 1.0, 40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, Opacity, 0.5, 40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, CacheFull, 1.0, 512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
