// One full frame through the shape manager (collection, z-order, draw) into a 1920 x 1080 view:
// 100,000 styled points of interest and 10,000 styled lines, beside the same shapes drawn through
// their lists directly, in the same program; and one full style pass over the 100,000 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_view.h"
#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"

using namespace orvane;

namespace {

constexpr int kViewW = 1920;
constexpr int kViewH = 1080;
constexpr int kPois = 100000;
constexpr int kLines = 10000;

constexpr const char* kSheet =
    "#pois.poi {color:#3060c0;bcolor:#102050;width:0-11=6,12-20=12;height:0-11=6,12-20=12}\r\n"
    "#pois.poi {if:rank>=9;color:#c03030}\r\n"
    "#lines.line {color:#40a040;weight:0-10=1,11-20=2;zindex:2}\r\n"
    ".kind:road {color:#d07000;weight:3}\r\n";

struct Scene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  TLWShapes* pois = nullptr;
  TLWShapes* lines = nullptr;

  Scene() {
    canvas.setSize(kViewW, kViewH);
    bench::CentreView(world, 45.0, 5.0, 12, kViewW, kViewH);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    manager->Styles()->setTextRules(kSheet);
    pois = manager->getShapes("pois");
    lines = manager->getShapes("lines");
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, kViewW - 1), y(0, kViewH - 1), step(-60, 60);
    pois->BeginUpdate();
    for (int i = 0; i < kPois; ++i) {
      double lat, lng;
      world.XYToLatLng(x(rng), y(rng), lat, lng);
      pois->Pois()->AddPoi(lat, lng)->setProperty("rank", std::to_string(i % 10));
    }
    pois->EndUpdate(false);
    lines->BeginUpdate();
    for (int i = 0; i < kLines; ++i) {
      std::vector<double> points;
      int px = x(rng), py = y(rng);
      for (int k = 0; k < 4; ++k) {
        double lat, lng;
        world.XYToLatLng(px, py, lat, lng);
        points.push_back(lat);
        points.push_back(lng);
        px += step(rng);
        py += step(rng);
      }
      TLWShapeLine* l = lines->Lines()->getLine(lines->Lines()->Add(points));
      if (i % 4 == 0) l->setProperty("kind", "road");
    }
    lines->EndUpdate(false);
  }

  // Collection and style passes until every shape has its style (budget lifted).
  void StyleAll() {
    const int32_t budget = _MAX_MILLISECOND_FOR_STYLES.load();
    _MAX_MILLISECOND_FOR_STYLES = 1 << 30;
    manager->ShapesToDraw();
    manager->ShapesReady = true;
    do manager->UpdateStyles();
    while (manager->isUpdateStyles);
    _MAX_MILLISECOND_FOR_STYLES = budget;
  }
};

Scene& SharedScene() {
  static Scene scene;
  static const bool styled = (scene.StyleAll(), true);
  (void)styled;
  return scene;
}

// The whole frame is measured: the per-group time limit at rest is lifted.
struct TNoDrawLimit {
  int32_t Saved = _MAX_MILLISECOND_BEFORE_STOP_DRAW.load();
  TNoDrawLimit() { _MAX_MILLISECOND_BEFORE_STOP_DRAW = 1 << 30; }
  ~TNoDrawLimit() { _MAX_MILLISECOND_BEFORE_STOP_DRAW = Saved; }
};

void BM_ManagerFrame(benchmark::State& state) {
  Scene& scene = SharedScene();
  TNoDrawLimit unlimited;
  for (auto _ : state) {
    scene.canvas.Clear(0);
    scene.manager->Draw();
    benchmark::ClobberMemory();
  }
  state.counters["pois"] = static_cast<double>(scene.pois->FShapesDraw.size());
  state.counters["lines"] = static_cast<double>(scene.lines->FShapesDraw.size());
}

// The collection pass alone (part of every manager frame).
void BM_Collection(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) {
    scene.manager->ShapesToDraw();
    benchmark::ClobberMemory();
  }
}

void BM_ListsDirect(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) {
    scene.canvas.Clear(0);
    scene.lines->Lines()->Draw();
    scene.pois->Pois()->Draw();
    benchmark::ClobberMemory();
  }
}

void BM_ManagerFramePoisOnly(benchmark::State& state) {
  Scene& scene = SharedScene();
  TNoDrawLimit unlimited;
  scene.lines->setShow(false);
  for (auto _ : state) {
    scene.canvas.Clear(0);
    scene.manager->Draw();
    benchmark::ClobberMemory();
  }
  scene.lines->setShow(true);
}

// One full style pass over the 100,000 points: every shape stale, restyled in one pass.
void BM_StylePass(benchmark::State& state) {
  Scene& scene = SharedScene();
  const int32_t budget = _MAX_MILLISECOND_FOR_STYLES.load();
  _MAX_MILLISECOND_FOR_STYLES = 1 << 30;
  TLWCartoStyles& styles = *scene.manager->Styles();
  for (auto _ : state) {
    state.PauseTiming();
    styles.UpdateStyles(true);
    state.ResumeTiming();
    for (TLWShape* s : scene.pois->FShapesDraw) styles.SetStyle(s);
    benchmark::ClobberMemory();
  }
  _MAX_MILLISECOND_FOR_STYLES = budget;
  // Leave the scene styled for the other benchmarks.
  for (TLWShape* s : scene.lines->FShapesDraw) styles.SetStyle(s);
  state.counters["shapes"] = static_cast<double>(scene.pois->FShapesDraw.size());
}

}  // namespace

BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerFramePoisOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylePass)->Unit(benchmark::kMillisecond);
