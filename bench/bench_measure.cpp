// Dragging a handle of a measured line of 10,000 vertices (each with its handle) on an 800 x 600
// map: the time from the mouse move to the repainted frame (the line's vertex moved, the length
// and texts recomputed, the frame rendered and copied to the window), beside a plain repaint of
// the same view (the same frame rendered and copied without any move). The moves go in a random
// order of small steps, interleaved with the plain repaints in a random order.
// The start of a drag, on a measure just built (the caches of the line and its handles cold), as a
// user presses a handle and then moves: press_ms is the press's mouse event, press_frame_ms the
// frame that follows it (the handle shown pressed, the line still drawn whole); first_ms the first
// move after them, from the mouse event to the repainted frame, the move coming kPressToMoveMs
// after the press (the map lets a shape follow the pointer only that long after the press).
// first_at_once_ms is the first move of a second drag of the same line, sent straight after the
// press's event with neither frame nor pause between (what the press left to do is waited for in
// it). The row BM_DragMeasureHandle/fresh repeats the press and first move on measures built anew,
// beside the first frame of each.
// Goal: the drag within 1.3x of the plain repaint (counter "ratio"), and under 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_line.h"
#include "tools/ulwNativeMeasureMap.h"

using namespace orvane;

namespace {

constexpr int32_t kW = 800, kH = 600;
constexpr int kVertices = 10000;
// Between a press and the first move of the drag: the map's own wait before a pressed shape
// follows the pointer (a user's press-then-move takes at least that).
constexpr int64_t kPressToMoveMs = 50;

double MsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count();
}

struct TScene {
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  TLWShapeLine* line = nullptr;
  float x = 0, y = 0;  // the pointer, on the dragged handle
  bool down = false;
  double firstPaint = 0;  // the first whole frame of the measure just built, in milliseconds
  std::mt19937 rng{20240613};

  TScene() {
    SetClock(clock);
    map = bench::NewHeadlessMap(host, kW, kH);
    map->setTileServer(tsNone);
    map->setIdle(true);
    map->setCenter(45, 5);
    map->SetZoom(12);
    Dispatcher().pump();
    TLWNativeMeasureMap* tool = map->MeasureTool();
    tool->setVisible(true);
    line = tool->Line();
    // A walk over the view, one vertex every few pixels, as a long measured track.
    std::uniform_real_distribution<double> step(-6, 6);
    std::vector<double> pts;
    double px = 60, py = 60;
    for (int i = 0; i < kVertices; ++i) {
      px = std::clamp(px + step(rng) + 0.07, 20.0, kW - 20.0);
      py = std::clamp(py + step(rng) + (i % 2000 < 1000 ? 0.05 : -0.05), 20.0, kH - 20.0);
      const TLatLng p = map->FromXYToLatLng(static_cast<int32_t>(px), static_cast<int32_t>(py));
      pts.push_back(p.Lat);
      pts.push_back(p.Lng);
    }
    line->BeginUpdate();
    line->Clear();
    line->Add(pts);
    line->EndUpdate();
    line->UpdateShapeText();
    // The first pass styles the new shapes; the second is the first that draws the line whole.
    Frame();
    firstPaint = Frame();
    Hover();
  }
  ~TScene() {
    Release();
    host.reset();
    Dispatcher().reset();
    ResetClock();
  }
  void Move(float X, float Y) {
    clock->AdvanceMs(30);
    host->InjectMouseMove(X, Y);
  }
  // The pointer comes to rest on the handle of the vertex in the middle.
  void Hover() {
    int64_t hx = 0, hy = 0;
    const TLWPointLine* p = line->Path(kVertices / 2);
    map->FromLatLngToXY(TLatLng{p->FLng, p->FLat}, hx, hy);
    x = static_cast<float>(hx);
    y = static_cast<float>(hy);
    Move(x, y);
    Move(x, y);
  }
  // The press on the handle; the time of its mouse event in milliseconds.
  double Press() {
    clock->AdvanceMs(30);
    const auto t0 = std::chrono::steady_clock::now();
    host->InjectMouseDown(ui::mbLeft, x, y);
    down = true;
    return MsSince(t0);
  }
  // What a user's press-then-move leaves between the two.
  void Pause() {
    clock->AdvanceMs(kPressToMoveMs - 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPressToMoveMs));
  }
  // The first move of the drag (one pixel, where the map takes the pointer's offset from the
  // handle) and its frame; the time from the mouse event to the frame.
  double StartDrag() {
    const auto t0 = std::chrono::steady_clock::now();
    x += 1;
    Move(x, y);
    map->Invalidate();
    host->PaintNow();
    return MsSince(t0);
  }
  void Release() {
    if (!down) return;
    clock->AdvanceMs(30);
    host->InjectMouseUp(ui::mbLeft, x, y);
    down = false;
    clock->AdvanceMs(1000);  // the next press makes no double click
  }
  // The next drag step: a few pixels in a random direction, kept inside the view.
  void DragStep() {
    std::uniform_int_distribution<int> d(-4, 4);
    x = std::clamp(x + static_cast<float>(d(rng)), 40.0f, kW - 40.0f);
    y = std::clamp(y + static_cast<float>(d(rng)), 40.0f, kH - 40.0f);
    Move(x, y);
  }
  // The frame rendered anew and shown; its time in milliseconds.
  double Frame() {
    const auto t0 = std::chrono::steady_clock::now();
    map->Invalidate();
    host->PaintNow();
    return MsSince(t0);
  }
  // A drag step and the frame that shows it; the time from the mouse event to the frame.
  double DragFrame() {
    const auto t0 = std::chrono::steady_clock::now();
    DragStep();
    map->Invalidate();
    host->PaintNow();
    return MsSince(t0);
  }
};

// Drag steps and plain repaints of the same view in a random order; counters in milliseconds per
// frame: drag_ms, plain_ms, their ratio; the start of the drag: press_ms, press_frame_ms, first_ms
// and first_at_once_ms (see the top of the file).
void BM_DragMeasureHandle(benchmark::State& state) {
  TScene scene;
  const double press = scene.Press();
  const double pressFrame = scene.Frame();
  scene.Pause();
  const double first = scene.StartDrag();
  const int32_t vertex = scene.line->Count();
  std::mt19937 order(11);
  double drag = 0, plain = 0;
  int64_t drags = 0, plains = 0;
  const uint64_t rendered = scene.map->RenderCount();
  for (auto _ : state) {
    if ((order() & 1u) != 0) {
      drag += scene.DragFrame();
      ++drags;
    } else {
      plain += scene.Frame();
      ++plains;
    }
  }
  const uint64_t renders = scene.map->RenderCount() - rendered;
  // A second drag of the same line, its first move straight after the press's event.
  scene.Release();
  scene.Frame();
  scene.Hover();
  scene.Press();
  const double firstAtOnce = scene.StartDrag();
  const double dragMs = drags > 0 ? drag / static_cast<double>(drags) : 0;
  const double plainMs = plains > 0 ? plain / static_cast<double>(plains) : 0;
  state.counters["press_ms"] = press;
  state.counters["press_frame_ms"] = pressFrame;
  state.counters["first_ms"] = first;
  state.counters["first_at_once_ms"] = firstAtOnce;
  state.counters["drag_ms"] = dragMs;
  state.counters["plain_ms"] = plainMs;
  state.counters["ratio"] = plainMs > 0 ? dragMs / plainMs : 0;
  state.counters["vertices"] = vertex;
  // Renders per frame: 1 when every frame was drawn anew.
  state.counters["renders"] = static_cast<double>(renders) / static_cast<double>(drags + plains);
}
BENCHMARK(BM_DragMeasureHandle)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Fresh: on a measure just built each time (its line, handles and their pictures new), the press's
// event (press_ms) and its frame, then after the pause of a user's press-then-move the first drag
// step and its frame (drag_ms), beside the first frame of the same view and line (plain_ms).
void BM_DragMeasureHandleFresh(benchmark::State& state) {
  double drag = 0, plain = 0, press = 0;
  int64_t runs = 0;
  std::unique_ptr<TScene> scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();  // the previous measure goes before the next is built
    scene = std::make_unique<TScene>();
    press += scene->Press();
    scene->Frame();
    scene->Pause();
    state.ResumeTiming();
    drag += scene->StartDrag();
    plain += scene->firstPaint;
    ++runs;
  }
  scene.reset();
  const double dragMs = runs > 0 ? drag / static_cast<double>(runs) : 0;
  const double plainMs = runs > 0 ? plain / static_cast<double>(runs) : 0;
  state.counters["press_ms"] = runs > 0 ? press / static_cast<double>(runs) : 0;
  state.counters["drag_ms"] = dragMs;
  state.counters["plain_ms"] = plainMs;
  state.counters["ratio"] = plainMs > 0 ? dragMs / plainMs : 0;
}
BENCHMARK(BM_DragMeasureHandleFresh)->Name("BM_DragMeasureHandle/fresh")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
