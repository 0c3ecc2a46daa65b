// Latitude/longitude to world pixel: the world state's conversion against the bare spherical
// Mercator formula, over the same varied points (consecutive points differ, so the one-entry
// memory of the conversion does not hit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ulwMapUtil.h"

namespace {

struct Point {
  double lat, lng;
};

const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    // The fixed seed gives every run the same points, so timings of different runs can be
    // compared.
    std::mt19937_64 rng(42);
    // Latitude stops at 85 because the Mercator projection runs to infinity at the poles; the
    // square world map ends near 85.05.
    std::uniform_real_distribution<double> lat(-85, 85), lng(-180, 180);
    std::vector<Point> p(4096);
    for (auto& q : p) q = {lat(rng), lng(rng)};
    return p;
  }();
  return points;
}

void BM_LatLngToWorldXY(benchmark::State& state) {
  orvane::TLWWorldInfo w;
  w.setZoom(15);
  const auto& points = Points();
  for (auto _ : state) {
    for (const Point& p : points) {
      int64_t x, y;
      w.LatLngToWorldXY(p.lat, p.lng, x, y);
      // Marks the results as used, so that the compiler cannot drop the conversion.
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_LatLngToWorldXY);

void BM_BareMercatorFormula(benchmark::State& state) {
  constexpr double kPi = 3.1415926535897932385;
  constexpr double kHalf = 20037508.342789243;
  constexpr double kMetersPerDegree = 111319.49079327357;
  // Metres per pixel at zoom 15: the equator's length over 256 * 2^15 = 8388608 pixels, about
  // 4.777. The shift must match the setZoom(15) of the other benchmarks.
  const double res = 40075016.685578486 / static_cast<double>(int64_t{256} << 15);
  const auto& points = Points();
  for (auto _ : state) {
    for (const Point& p : points) {
      const double mx = p.lng * kMetersPerDegree;
      // With 90 - lat the value grows southwards, as pixel rows do. At the equator tan is 1 and
      // its logarithm 0, so y is half the world, 4194304.
      const double my =
          std::log(std::tan((90 - p.lat) * kPi / 360)) / (kPi / 180) * kMetersPerDegree;
      int64_t x = static_cast<int64_t>(std::nearbyint((mx + kHalf) / res));
      int64_t y = static_cast<int64_t>(std::nearbyint((my + kHalf) / res));
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_BareMercatorFormula);

// The same point over and over: the memory answers.
void BM_LatLngToWorldXYRepeated(benchmark::State& state) {
  orvane::TLWWorldInfo w;
  w.setZoom(15);
  for (auto _ : state) {
    int64_t x, y;
    w.LatLngToWorldXY(48.8582, 2.2945, x, y);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  // One conversion per iteration here, against 4096 in the two benchmarks above; the items per
  // second stay comparable.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LatLngToWorldXYRepeated);

}  // namespace
