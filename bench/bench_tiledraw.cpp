// One full redraw of a 1920 x 1080 view at zoom 12 through the tile server, every tile already
// in its memory cache: BeginDraw, DrawTile for each of the 40 cells (cache lookup, visible-list
// entry, bitmap drawn into the cell), EndDraw; beside it, BM_BareCairo draws the same tiles into
// the same cells with Cairo alone, the baseline to divide by (row for row: Opaque, Opacity). A
// map that repaints at 60 frames per second has 16.7 ms per frame for everything.
//
// "Opacity" draws every tile at 50 %, as an overlay layer would. "CacheFull" holds 5,120 entries
// (the ceiling of the default capacity, 10 x 512, which the cache may reach between trims) with
// the view's 40 tiles spread evenly through them; the first paint moves those beyond the
// promotion limit to the front, as every paint does. "CacheFullRespread" puts them back at their
// spread places before each paint (outside the timing): every paint then finds its tiles deep in
// the cache and moves them, the case of a view that comes back to tiles seen long ago. Both sides
// time each paint alone by hand, the same way; "cpu_ms" is the processor time of one paint on the
// painting thread, the figure to compare on a busy machine, where the wall time of a paint that
// streams 18 MB of pixels depends on what else runs.
// BM_CacheMisses: 40 lookups of absent keys in a full cache, by the key index and by the list.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <time.h>

#include <chrono>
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

std::vector<TViewTile> ViewCells() { return ViewTiles(kLeft, kTop, kWidth, kHeight, kTile); }

// The processor time of the calling thread, in seconds: what a paint costs apart from waiting for
// a busy machine.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times one paint by hand, wall and processor time of this thread; the counters give the
// milliseconds of one paint of each.
class TPaintClock {
public:
  template <class Paint>
  void Time(benchmark::State& State, Paint&& P) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadSeconds();
    P();
    FCpu += ThreadSeconds() - cpu;
    State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  void Report(benchmark::State& State) const {
    State.counters["cpu_ms"] = State.iterations() > 0 ? FCpu * 1e3 / static_cast<double>(State.iterations()) : 0;
  }

private:
  double FCpu = 0;
};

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

// Where the view's tiles lie in a cache of CachedTiles entries: at the front (as after a paint)
// or spread evenly through it.
enum TPlacement { plFront, plSpread };

// The server's cache: CachedTiles entries, the view's own tiles placed as asked, the others
// small bitmaps of other keys (never drawn).
void FillCache(TOrvaneServer& server, const std::vector<TViewTile>& cells, int CachedTiles, TPlacement Placement) {
  TThreadStringList& cache = *server.CacheTile();
  const int others = CachedTiles - static_cast<int>(cells.size());
  for (int k = 0; k < others; ++k) cache.AllwayInsertObject(0, "12/" + std::to_string(k) + "/0", new TBitmap(1, 1));
  const int step = Placement == plSpread ? CachedTiles / static_cast<int>(cells.size()) : 1;
  for (size_t k = 0; k < cells.size(); ++k)
    cache.AllwayInsertObject(static_cast<int>(k) * step,
                             "12/" + std::to_string(cells[k].X) + "/" + std::to_string(cells[k].Y),
                             MakeTile(static_cast<int>(k)));
}

// Puts the view's tiles back at their spread places (after a paint moved them to the front).
// The moves go behind the server's back: one lookup through the server afterwards brings its
// key index up to date, as the changes a map makes itself (tiles arriving at the top) keep it.
void Respread(TOrvaneServer& server, const std::vector<TViewTile>& cells, int CachedTiles) {
  TInternalStringList* list = server.CacheTile()->LockList();
  const int step = CachedTiles / static_cast<int>(cells.size());
  for (size_t k = 0; k < cells.size(); ++k) {
    const int at = list->IndexOf("12/" + std::to_string(cells[k].X) + "/" + std::to_string(cells[k].Y));
    list->Move(at, static_cast<int>(k) * step);
  }
  server.CacheTile()->UnlockList();
  server.GetTileFromCache(false, "12/" + std::to_string(cells[0].X) + "/" + std::to_string(cells[0].Y));
}

void BM_FullRedrawAllCached(benchmark::State& state, double Opacity, int CachedTiles, TPlacement Placement,
                            bool RespreadEachPaint) {
  TOrvaneServer server(nullptr, nullptr, 16, 0xFFFFFFFF);
  server.TileServerInfo()->setName("BENCH");
  server.TileServerInfo()->setStreamType(stPng);
  const std::vector<TViewTile> cells = ViewCells();
  FillCache(server, cells, CachedTiles, Placement);
  server.setOpacity(Opacity);

  TBitmap screen(kWidth, kHeight);
  TCairoCanvas canvas(screen);
  server.setCanvas(&canvas);
  server.setDraw(true);
  int drawn = 0;
  TPaintClock clock;
  for (auto _ : state) {
    // The respread goes outside the timing: the paint alone is timed by hand.
    if (RespreadEachPaint) Respread(server, cells, CachedTiles);
    clock.Time(state, [&] {
      drawn = 0;
      server.BeginDraw();
      for (const TViewTile& cell : cells) {
        server.DrawTile(true, cell.X, cell.Y, kZoom, kTile, cell.Rect, nullptr, true);
        drawn += server.TileOK() ? 1 : 0;
      }
      server.EndDraw();
      cairo_surface_flush(screen.Surface());
    });
    benchmark::DoNotOptimize(drawn);
  }
  clock.Report(state);
  if (drawn != static_cast<int>(cells.size())) state.SkipWithError("not every cell was drawn from the cache");
  if (server.CacheCount() != CachedTiles) state.SkipWithError("the cache changed size");
  state.counters["cells"] = static_cast<double>(cells.size());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

// The baseline: the same tiles drawn into the same cells with Cairo alone (one context, the
// bitmap as source at the cell's corner, the cell filled, or painted at the opacity).
void BM_BareCairo(benchmark::State& state, double Opacity) {
  const std::vector<TViewTile> cells = ViewCells();
  std::vector<std::unique_ptr<TBitmap>> tiles;
  for (size_t k = 0; k < cells.size(); ++k) tiles.emplace_back(MakeTile(static_cast<int>(k)));
  TBitmap screen(kWidth, kHeight);
  cairo_t* cr = cairo_create(screen.Surface());
  TPaintClock clock;
  for (auto _ : state) {
    clock.Time(state, [&] {
      for (size_t k = 0; k < cells.size(); ++k) {
        const TRectF& r = cells[k].Rect;
        cairo_set_source_surface(cr, tiles[k]->Surface(), r.Left, r.Top);
        cairo_rectangle(cr, r.Left, r.Top, kTile, kTile);
        if (Opacity >= 1) {
          cairo_fill(cr);
        } else {
          cairo_save(cr);
          cairo_clip(cr);
          cairo_paint_with_alpha(cr, Opacity);
          cairo_restore(cr);
        }
      }
      cairo_surface_flush(screen.Surface());
    });
  }
  clock.Report(state);
  cairo_destroy(cr);
  state.counters["cells"] = static_cast<double>(cells.size());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

// 40 keys absent from a cache at its ceiling (5,120 entries): looked up through the key index
// the tile server uses, and by the list's own linear, case-insensitive lookup.
void BM_CacheMisses(benchmark::State& state, bool Indexed) {
  TThreadStringList cache;
  for (int k = 0; k < 5120; ++k) cache.AllwayInsertObject(0, "12/" + std::to_string(k) + "/0", nullptr);
  TTileCacheIndex index(cache);
  const std::vector<TViewTile> cells = ViewCells();
  std::vector<std::string> keys;
  for (const TViewTile& cell : cells) keys.push_back("12/" + std::to_string(cell.X) + "/" + std::to_string(cell.Y));
  for (auto _ : state) {
    int found = 0;
    for (const std::string& key : keys) found += (Indexed ? index.IndexOf(key) : cache.IndexOf(key)) >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

BENCHMARK_CAPTURE(BM_BareCairo, Opaque, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_BareCairo, Opacity, 0.5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, Opaque, 1.0, 40, plFront, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, Opacity, 0.5, 40, plFront, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, CacheFull, 1.0, 5120, plSpread, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_FullRedrawAllCached, CacheFullRespread, 1.0, 5120, plSpread, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_CacheMisses, Index, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CacheMisses, ListScan, false)->Unit(benchmark::kMicrosecond);

}  // namespace
