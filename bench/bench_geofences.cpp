// Geofence checks per tick: 1,000 fences (circles, polygons and corridors in equal numbers, over
// about 2 x 2 degrees) and 10,000 shapes that all move once per tick. "Index" is the list's own
// check (TLWGeofences::CheckShape: the fences whose box holds the shape, and those that hold it);
// "BruteForce" tests every fence for every shape, keeping who is inside in a table of its own.
// The moves themselves are not timed. Both count the enter and leave events they find, which must
// be the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "groups/ulwGeofences.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"

using namespace orvane;

namespace {

constexpr int kFences = 1000;
constexpr int kShapes = 10000;

struct Scene {
  TLWWorldInfo world;
  std::unique_ptr<TLWShapesGroup> manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
  std::unique_ptr<TLWGeofences> fences = std::make_unique<TLWGeofences>(manager.get());
  std::vector<TLWShapeMarker*> shapes;
  // Two positions a shape moves between, tick after tick.
  std::vector<std::pair<double, double>> a, b;
  Scene() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lat(44, 46), lng(4, 6), step(-0.004, 0.004);
    TLWShapes* roads = manager->getShapes("roads");
    for (int i = 0; i < kFences; ++i) {
      const double la = lat(rng), ln = lng(rng);
      switch (i % 3) {
        case 0: fences->Add(la, ln, 500, "c"); break;
        case 1: fences->Add(std::vector<double>{la, ln, la + 0.01, ln, la + 0.012, ln + 0.015, la - 0.004, ln + 0.01}, "p"); break;
        default:
          fences->Add(roads->AddLine(std::vector<double>{la, ln, la + 0.01, ln + 0.01, la + 0.01, ln + 0.03}), "l");
          static_cast<TLWLineGeofence*>(fences->getGeofence(i))->setMargingMeter(100);
      }
    }
    TLWShapes* cars = manager->getShapes("cars");
    for (int i = 0; i < kShapes; ++i) {
      const double la = lat(rng), ln = lng(rng);
      a.emplace_back(la, ln);
      b.emplace_back(la + step(rng), ln + step(rng));
      shapes.push_back(cars->AddMarker(la, ln));
    }
  }
  void Move(int64_t tick) {
    const auto& to = tick % 2 == 0 ? b : a;
    for (size_t i = 0; i < shapes.size(); ++i) shapes[i]->SetPosition(to[i].first, to[i].second);
  }
};

// The first tick finds every shape entering the fences it starts in; the ticks after it are the
// moves, whose events are what a tick costs whatever the number of ticks a row runs.
void Report(benchmark::State& state, int64_t ticks, int64_t events, int64_t firstEvents) {
  state.counters["first_tick_events"] = static_cast<double>(ticks > 1 ? firstEvents : events);
  if (ticks > 1)
    state.counters["events_per_tick"] = static_cast<double>(events - firstEvents) / static_cast<double>(ticks - 1);
  state.counters["checks"] = benchmark::Counter(static_cast<double>(ticks) * kShapes, benchmark::Counter::kIsRate);
}

void Index(benchmark::State& state) {
  Scene scene;
  int64_t tick = 0, events = 0, firstEvents = 0;
  const TOnGeofenceShape count = [&events](TLWBaseGeofence*, TLWShape*) { ++events; };
  for (auto _ : state) {
    state.PauseTiming();
    if (tick == 1) firstEvents = events;
    scene.Move(tick++);
    state.ResumeTiming();
    for (TLWShapeMarker* s : scene.shapes) scene.fences->CheckShape(s, count, count);
  }
  Report(state, tick, events, firstEvents);
}
BENCHMARK(Index)->Unit(benchmark::kMillisecond);

void BruteForce(benchmark::State& state) {
  Scene scene;
  std::vector<char> inside(static_cast<size_t>(kFences) * kShapes, 0);
  int64_t tick = 0, events = 0, firstEvents = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (tick == 1) firstEvents = events;
    scene.Move(tick++);
    state.ResumeTiming();
    for (size_t s = 0; s < scene.shapes.size(); ++s) {
      const double lat = scene.shapes[s]->Latitude(), lng = scene.shapes[s]->Longitude();
      for (int f = 0; f < kFences; ++f) {
        char& in = inside[static_cast<size_t>(f) * kShapes + s];
        const bool hit = scene.fences->getGeofence(f)->isHit(lat, lng);
        if (hit != (in != 0)) {
          in = hit ? 1 : 0;
          ++events;
        }
      }
    }
  }
  Report(state, tick, events, firstEvents);
}
BENCHMARK(BruteForce)->Unit(benchmark::kMillisecond);

}  // namespace
