// Shapes drawn through their lists' drawing pass into a 1920 x 1080 view: (a) 100,000 points of
// interest (ellipses of mixed sizes), beside a bare Cairo loop filling and stroking the same
// circles and one painting a pre-drawn circle per size at each spot; (b) 100,000 image markers
// sharing 20 pictures of the image pool, beside a bare Cairo loop blitting the same pictures at
// the same places. Each group runs in the same program.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr int kCount = 100000;
constexpr int kPictures = 20;

struct Spot {
  int x, y, size;
};

const std::vector<Spot>& Spots() {
  static const std::vector<Spot> spots = [] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, kViewW - 1), y(0, kViewH - 1), size(6, 24);
    std::vector<Spot> v(kCount);
    for (auto& s : v) s = Spot{x(rng), y(rng), size(rng)};
    return v;
  }();
  return spots;
}

// A map view at zoom 12 whose screen pixels are the spots'.
struct Scene : bench::TShapeScene {
  Scene() : TShapeScene(kViewW, kViewH) {}
  void latLng(const Spot& s, double& lat, double& lng) const { world.XYToLatLng(s.x, s.y, lat, lng); }
};

std::vector<std::shared_ptr<TBitmap>> Pictures() {
  std::vector<std::shared_ptr<TBitmap>> v;
  for (int k = 0; k < kPictures; ++k) {
    auto b = std::make_shared<TBitmap>(16 + k % 4 * 4, 16 + k % 3 * 4);
    cairo_t* cr = cairo_create(b->Surface());
    cairo_set_source_rgba(cr, 0.1 * (k % 10), 0.5, 1 - 0.05 * k, 0.9);
    cairo_arc(cr, b->Width() / 2.0, b->Height() / 2.0, b->Width() / 2.0 - 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(b->Surface());
    v.push_back(b);
  }
  return v;
}

void BM_PoiListDraw(benchmark::State& state) {
  Scene scene;
  TLWShapePOIList& pois = *scene.group->Pois();
  scene.group->BeginUpdate();
  for (const Spot& s : Spots()) {
    double lat, lng;
    scene.latLng(s, lat, lng);
    TLWShapePOI* p = pois.AddPoi(lat, lng);
    p->setWidthHeight(s.size, s.size);
    p->setColor(0xFF3060C0);
    p->UpdateStyle();
  }
  scene.group->EndUpdate(false);
  for (auto _ : state) {
    scene.canvas.Clear(0);
    pois.Draw();
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = kCount;
}

void BM_BareCairoCircles(benchmark::State& state) {
  TBitmap target(kViewW, kViewH);
  for (auto _ : state) {
    target.Clear(0);
    cairo_t* cr = cairo_create(target.Surface());
    cairo_set_line_width(cr, 1);
    for (const Spot& s : Spots()) {
      cairo_new_path(cr);
      cairo_arc(cr, s.x, s.y, s.size / 2.0, 0, 2 * M_PI);
      cairo_set_source_rgba(cr, 0.19, 0.38, 0.75, 1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 0.1, 0.2, 0.5, 1);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = kCount;
}

// The same circles as BM_BareCairoCircles, each size drawn once into its own surface and then
// painted at every spot: bare Cairo doing what the POI list's stamps do.
void BM_BareCairoCircleStamps(benchmark::State& state) {
  std::vector<cairo_surface_t*> stamps(25, nullptr);
  for (int size = 6; size <= 24; ++size) {
    const int side = size + 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, side / 2.0, side / 2.0, size / 2.0, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0.19, 0.38, 0.75, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.5, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    stamps[static_cast<size_t>(size)] = surface;
  }
  TBitmap target(kViewW, kViewH);
  for (auto _ : state) {
    target.Clear(0);
    cairo_t* cr = cairo_create(target.Surface());
    for (const Spot& s : Spots()) {
      const int side = s.size + 4;
      cairo_set_source_surface(cr, stamps[static_cast<size_t>(s.size)], s.x - side / 2, s.y - side / 2);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    benchmark::ClobberMemory();
  }
  for (cairo_surface_t* surface : stamps)
    if (surface != nullptr) cairo_surface_destroy(surface);
  state.counters["shapes"] = kCount;
}

void BM_MarkerListDraw(benchmark::State& state) {
  Scene scene;
  const auto pictures = Pictures();
  for (int k = 0; k < kPictures; ++k) scene.manager->setGraphic("pic" + std::to_string(k), pictures[k]);
  TLWShapeMarkerList& markers = *scene.group->Markers();
  scene.group->BeginUpdate();
  int k = 0;
  for (const Spot& s : Spots()) {
    double lat, lng;
    scene.latLng(s, lat, lng);
    TLWShapeMarker* m = markers.AddMarker(lat, lng);
    m->setFilename("pic" + std::to_string(k++ % kPictures));
    m->UpdateStyle();
  }
  scene.group->EndUpdate(false);
  for (TLWShapeMarker* m : markers) m->ShowOnMap(false);
  for (auto _ : state) {
    scene.canvas.Clear(0);
    markers.Draw();
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = kCount;
}

void BM_BareCairoBlits(benchmark::State& state) {
  const auto pictures = Pictures();
  TBitmap target(kViewW, kViewH);
  for (auto _ : state) {
    target.Clear(0);
    cairo_t* cr = cairo_create(target.Surface());
    int k = 0;
    for (const Spot& s : Spots()) {
      const TBitmap& b = *pictures[k++ % kPictures];
      cairo_set_source_surface(cr, b.Surface(), s.x - b.Width() / 2, s.y - b.Height() / 2);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    benchmark::ClobberMemory();
  }
  state.counters["shapes"] = kCount;
}

}  // namespace

BENCHMARK(BM_PoiListDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCairoCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCairoCircleStamps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerListDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCairoBlits)->Unit(benchmark::kMillisecond);
