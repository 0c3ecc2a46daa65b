// Drawing a 100,000-vertex line at zoom 12 in a 1920x1080 view (screen cache cold and warm) beside
// a bare Cairo stroke of the same screen points, and ContainsLatLng on a 10,000-vertex polygon
// beside a bare even-odd loop over the same points.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

struct Scene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapeLine* line = nullptr;
  TLWShapePolygone* poly = nullptr;
  Scene() {
    world.SetTileSize(256);
    world.setZoom(12);
    world.FScreenScale = 1;
    world.FWidth = 1920;
    world.FHeight = 1080;
    canvas.setSize(1920, 1080);
    TDPoint p;
    world.LatLngTo_0_1_WorldMercator(48.85, 2.35, p);
    const double size = 256.0 * 4096;
    world.FLeft = static_cast<int64_t>(size * p.X) - 960;
    world.FTop = static_cast<int64_t>(size * p.Y) - 540;
    world.XYToLatLng(0, 0, world.FNorthEastLatitude, world.FSouthWestLongitude);
    world.XYToLatLng(1920, 1080, world.FSouthWestLatitude, world.FNorthEastLongitude);
    TLWShapes* g = manager.getShapes("bench");
    std::vector<double> pts;
    for (int i = 0; i < 100000; ++i) {
      pts.push_back(48.85 + 0.2 * std::sin(i * 0.001) + 0.01 * std::sin(i * 0.37));
      pts.push_back(2.35 + 0.3 * std::cos(i * 0.0013) + 0.01 * std::cos(i * 0.41));
    }
    line = g->Lines()->AddLine(pts);
    line->Draw();
    std::vector<double> ring;
    for (int i = 0; i < 10000; ++i) {
      const double a = 2 * M_PI * i / 10000, r = 1 + 0.3 * std::sin(7 * a);
      ring.push_back(48.85 + r * std::sin(a));
      ring.push_back(2.35 + r * std::cos(a));
    }
    poly = g->Polygones()->AddPoly(ring);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_LineDrawWarm(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) s.line->Draw();
}
BENCHMARK(BM_LineDrawWarm)->Unit(benchmark::kMillisecond);

void BM_LineDrawCold(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    // One vertex moved: the world and screen caches are rebuilt.
    const double lat = s.line->Path(0)->FLat;
    s.line->setPoint(0, lat, s.line->Path(0)->FLng);
    s.line->Draw();
  }
}
BENCHMARK(BM_LineDrawCold)->Unit(benchmark::kMillisecond);

void BM_BareCairoStroke(benchmark::State& state) {
  Scene& s = scene();
  const std::vector<TPoint>& pts = s.line->XYPoints();
  cairo_t* cr = cairo_create(s.canvas.Bitmap()->Surface());
  for (auto _ : state) {
    cairo_new_path(cr);
    cairo_move_to(cr, pts[0].X, pts[0].Y);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].X, pts[i].Y);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 0.8, 0.36, 0.36, 1);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
}
BENCHMARK(BM_BareCairoStroke)->Unit(benchmark::kMillisecond);

void BM_ContainsLatLng(benchmark::State& state) {
  Scene& s = scene();
  double lat = 48.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.poly->ContainsLatLng(lat, 2.35));
    lat = lat > 49.7 ? 48.0 : lat + 0.01;
  }
}
BENCHMARK(BM_ContainsLatLng);

void BM_BareEvenOdd(benchmark::State& state) {
  Scene& s = scene();
  std::vector<double> la, ln;
  for (int32_t i = 0; i < s.poly->Count(); ++i) {
    la.push_back(s.poly->Path(i)->FLat);
    ln.push_back(s.poly->Path(i)->FLng);
  }
  double lat = 48.0;
  for (auto _ : state) {
    bool in = false;
    const size_t n = la.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++)
      if (((la[i] <= lat && lat < la[j]) || (la[j] <= lat && lat < la[i])) &&
          2.35 < ln[i] + (ln[j] - ln[i]) * (lat - la[i]) / (la[j] - la[i]))
        in = !in;
    benchmark::DoNotOptimize(in);
    lat = lat > 49.7 ? 48.0 : lat + 0.01;
  }
}
BENCHMARK(BM_BareEvenOdd);

}  // namespace
