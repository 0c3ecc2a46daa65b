// (a) The manager's FindByArea over 100,000 markers in 100 groups of neighbouring regions (a 10 x 10
// grid of cells of 0.1 degree), beside a brute-force scan that tests every shape of every group
// against the same boxes; (b) 1,000 labels drawn beside markers by a drawing pass, beside a bare
// Pango loop laying out and drawing the same texts at the same places. Each pair runs in the same
// program.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bare_pango.h"
#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"

using namespace orvane;

namespace {

constexpr int kShapes = 100000;
constexpr int kCells = 10;  // per side
constexpr double kCell = 0.1;

struct AreaScene : bench::TShapeScene {
  std::vector<TRectF> boxes;  // Left/Right: longitudes, Top/Bottom: latitudes
  AreaScene() : TShapeScene(1920, 1080) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int c = 0; c < kCells * kCells; ++c) {
      TLWShapes* g = manager->getShapes("cell" + std::to_string(c));
      const double lat0 = 44.5 + (c / kCells) * kCell, lng0 = 4.5 + (c % kCells) * kCell;
      for (int i = 0; i < kShapes / (kCells * kCells); ++i)
        g->AddMarker(lat0 + unit(rng) * kCell, lng0 + unit(rng) * kCell);
    }
    // Boxes of about a screen at zoom 12 (0.05 x 0.04 degree) anywhere over the grid.
    for (int i = 0; i < 64; ++i) {
      const double lat = 44.5 + unit(rng) * (kCells * kCell - 0.04), lng = 4.5 + unit(rng) * (kCells * kCell - 0.05);
      boxes.push_back(TRectF{static_cast<float>(lng), static_cast<float>(lat), static_cast<float>(lng + 0.05),
                             static_cast<float>(lat + 0.04)});
    }
    std::vector<TLWShape*> warm;
    manager->FindByArea(nullptr, 44.5, 4.5, 45.5, 5.5, &warm);  // the bounds are measured once
  }
};

AreaScene& Area() {
  static AreaScene scene;
  return scene;
}

void BM_FindByArea(benchmark::State& state) {
  AreaScene& s = Area();
  std::vector<TLWShape*> found;
  size_t i = 0, total = 0;
  for (auto _ : state) {
    const TRectF& b = s.boxes[i++ % s.boxes.size()];
    total += static_cast<size_t>(s.manager->FindByArea(nullptr, b.Top, b.Left, b.Bottom, b.Right, &found));
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindByArea);

void BM_BruteForceArea(benchmark::State& state) {
  AreaScene& s = Area();
  std::vector<TLWShape*> found;
  size_t i = 0, total = 0;
  for (auto _ : state) {
    const TRectF& b = s.boxes[i++ % s.boxes.size()];
    found.clear();
    for (TLWShapes* g : s.manager->GroupList()) {
      if (g == nullptr) continue;
      for (TLWShapeList* list : {static_cast<TLWShapeList*>(g->Markers()), static_cast<TLWShapeList*>(g->Pois()),
                                 static_cast<TLWShapeList*>(g->Lines()), static_cast<TLWShapeList*>(g->Polygones())})
        for (int32_t k = 0; k < list->Count(); ++k)
          if (TLWShape* shape = list->getShape(k); shape->isInArea(b.Top, b.Left, b.Bottom, b.Right))
            found.push_back(shape);
    }
    total += found.size();
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BruteForceArea);

// ---- Labels ----------------------------------------------------------------------------------

constexpr int kLabels = 1000;

struct LabelScene : bench::TShapeScene {
  std::vector<std::pair<int, int>> spots;
  LabelScene() : TShapeScene(1920, 1080) {
    manager->Styles()->setTextRules(".marker {width:10;height:10}");
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> x(40, 1880), y(40, 1040);
    for (int i = 0; i < kLabels; ++i) {
      spots.emplace_back(x(rng), y(rng));
      double lat = 0, lng = 0;
      world.XYToLatLng(spots.back().first, spots.back().second, lat, lng);
      group->AddMarker(lat, lng)->setDescription("Label " + std::to_string(i));
    }
    TLabelShape* labels = group->Markers()->Labels();
    labels->setColorType(lcColor);
    labels->setStyle(lsTransparent);
    labels->setFontSize(11);
    labels->setVisible(true);
  }
  void frame(bool withLabels) {
    group->Markers()->Labels()->setVisible(withLabels);
    manager->ShapesToDraw();
    manager->ShapesReady = true;
    for (int i = 0; i < 100 && (manager->isUpdateStyles || i == 0); ++i) manager->UpdateStyles();
    manager->Draw();
  }
};

LabelScene& Labels() {
  static LabelScene scene;
  return scene;
}

// The markers' pass with their labels, and without them: the labels' own cost is the difference.
void BM_MarkersWithLabels(benchmark::State& state) {
  LabelScene& s = Labels();
  for (auto _ : state) s.frame(true);
}
BENCHMARK(BM_MarkersWithLabels)->Unit(benchmark::kMillisecond);

// The same with the text layout cache off: every label laid out afresh in every frame, as the
// bare Pango loop below lays out its texts.
void BM_MarkersWithLabelsLaidOutAfresh(benchmark::State& state) {
  LabelScene& s = Labels();
  const size_t capacity = TextLayoutCacheCapacity();
  SetTextLayoutCacheCapacity(0);
  for (auto _ : state) s.frame(true);
  SetTextLayoutCacheCapacity(capacity);
}
BENCHMARK(BM_MarkersWithLabelsLaidOutAfresh)->Unit(benchmark::kMillisecond);

// Labels on with a budget of 0: the markers composited from stamps, no label.
void BM_MarkersNoLabelBudget(benchmark::State& state) {
  LabelScene& s = Labels();
  s.group->Markers()->Labels()->setMaxShow(0);
  for (auto _ : state) s.frame(true);
  s.group->Markers()->Labels()->setMaxShow(1000);
}
BENCHMARK(BM_MarkersNoLabelBudget)->Unit(benchmark::kMillisecond);

void BM_MarkersWithoutLabels(benchmark::State& state) {
  LabelScene& s = Labels();
  for (auto _ : state) s.frame(false);
}
BENCHMARK(BM_MarkersWithoutLabels)->Unit(benchmark::kMillisecond);

// The same texts, measured and drawn centred above each spot by Pango on a Cairo surface.
void BM_BarePangoLabels(benchmark::State& state) {
  LabelScene& s = Labels();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  cairo_t* cr = cairo_create(surface);
  PangoContext* context = nullptr;
  PangoLayout* layout = BarePangoLayout(context, "DejaVu Sans", 11);
  for (auto _ : state) {
    for (int i = 0; i < kLabels; ++i) {
      const std::string text = "Label " + std::to_string(i);
      pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
      int w = 0, h = 0;
      pango_layout_get_pixel_size(layout, &w, &h);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_move_to(cr, s.spots[static_cast<size_t>(i)].first - w / 2.0, s.spots[static_cast<size_t>(i)].second - 10 - h);
      pango_cairo_show_layout(cr, layout);
    }
  }
  g_object_unref(layout);
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_BarePangoLabels)->Unit(benchmark::kMillisecond);

}  // namespace
