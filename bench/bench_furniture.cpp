// One full repaint of a 1920 x 1080 map view from cached tiles (render into the map's picture and
// copy to the host's surface), with the map furniture off (arg 0) and on: arg 1 the
// latitude and longitude grid (with its labels and the pointer's position text) and the scale
// bar, arg 2 the scale bar with the compass and the radius rings, arg 3 the scale bar and the
// compass, arg 4 the scale bar and the rings (the grid and the compass are never shown together),
// arg 5 the scale bar and the compass on a map that turns by a degree at every repaint (the
// compass changes each time). Everything on: arg 6 the grid and the scale bar, arg 7 the scale
// bar, the compass and the rings, each with the attribution and a legend image at each of the
// eight positions of the overlay layout (half of them translucent); the other rows hide the
// attribution and show no legend.
// The rows differ only by the furniture, so their difference is its cost. The second argument is
// 1 when the grid, the bar, the rings and the rose are kept as pictures between paints (the
// default), 0 when they are drawn anew at every paint. Run with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true and read the medians; the CPU column counts the
// whole process. BM_BareFullHdCopyWithLegends is the floor of the legends' share: Cairo alone
// copying a full-HD picture to a screen surface, without and with the eight legend images.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "furniture/ulwGraticule.h"
#include "furniture/ulwNativeScaleMap.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"

using namespace orvane;

namespace {

constexpr int kW = 1920, kH = 1080;

void BM_FullHdRepaintWithFurniture(benchmark::State& state) {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = bench::NewHeadlessMap(host, kW, kH);
  bench::UsePlainTiles(*map);
  map->setCenter(45.5, 5.5);
  map->SetZoom(7);
  const int mode = static_cast<int>(state.range(0));
  if (mode == 1 || mode == 6) {
    map->Graticule()->setVisible(true);
    host->InjectMouseMove(900, 500);
  }
  if (mode >= 1) map->ScaleBar()->setVisible(true);
  if (mode == 2 || mode == 3 || mode == 5 || mode == 7) map->ScaleBar()->setCompass(true);
  if (mode == 2 || mode == 4 || mode == 7) map->ScaleBar()->setRadiusScale(true);
  map->setCopyrightTile("Map data: the benchmark's own tiles, drawn for the overlay layout");
  map->setShowCopyrightTile(mode >= 6);
  const std::vector<std::unique_ptr<TBitmap>> legends = bench::MakeLegends();
  if (mode >= 6) bench::ShowLegends(*map, legends);
  map->ScaleBar()->Drawer()->setCachePictures(state.range(1) != 0);
  map->Graticule()->setCachePictures(state.range(1) != 0);
  // Every tile in the memory cache before measuring.
  for (int i = 0; i < 200 && map->RequestTiles() != map->DrawTiles(); ++i) {
    map->Invalidate();
    host->PaintNow();
    Dispatcher().pumpUntil([] { return false; }, 5);
  }
  const uint64_t renders = map->RenderCount();
  float angle = 0;
  for (auto _ : state) {
    if (mode == 5) map->setRotationAngle(angle = angle >= 359 ? 0 : angle + 1);
    map->Invalidate();
    host->PaintNow();
  }
  state.counters["renders"] = static_cast<double>(map->RenderCount() - renders);
  state.counters["furniture"] = mode;
  state.counters["kept"] = static_cast<double>(state.range(1));
  delete map;
  host.reset();
  Dispatcher().reset();
}

// The floor under the legends' share: Cairo alone copying a full-HD picture onto a screen
// surface (arg 0), then painting the eight 160 x 120 legend images on it as the overlay layout
// places them, every other one at 60% (arg 1). No map, no layout: what the pixels cost.
void BM_BareFullHdCopyWithLegends(benchmark::State& state) {
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* fill = cairo_create(picture);
  cairo_set_source_rgb(fill, 0.67, 0.83, 0.87);
  cairo_paint(fill);
  cairo_destroy(fill);
  const std::vector<std::unique_ptr<TBitmap>> legends = bench::MakeLegends();
  // The eight places: the corners and the middles of the edges, 10 pixels in.
  const int lw = 160, lh = 120;
  const int xs[8] = {10, kW - lw - 10, 10, kW - lw - 10, (kW - lw) / 2, (kW - lw) / 2, 10, kW - lw - 10};
  const int ys[8] = {10, 10, kH - lh - 10, kH - lh - 10, 10, kH - lh - 10, (kH - lh) / 2, (kH - lh) / 2};
  const bool withLegends = state.range(0) != 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(screen);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (withLegends)
      for (size_t i = 0; i < legends.size(); ++i) {
        cairo_set_source_surface(cr, legends[i]->Surface(), xs[i], ys[i]);
        if (i % 2 == 0)
          cairo_paint(cr);
        else
          cairo_paint_with_alpha(cr, 0.6);
      }
    cairo_destroy(cr);
    cairo_surface_flush(screen);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(screen));
  }
  state.counters["legends"] = withLegends ? 8 : 0;
  cairo_surface_destroy(screen);
  cairo_surface_destroy(picture);
}

}  // namespace

BENCHMARK(BM_BareFullHdCopyWithLegends)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FullHdRepaintWithFurniture)
    ->Args({0, 1})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
