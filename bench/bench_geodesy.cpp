// Vincenty's inverse solution on WGS 84 (semi-minor axis 6356752.314 m) beside GeographicLib's
// Geodesic::Inverse on the same ellipsoid, over the same point pairs. The "worst_mm" counter is
// the largest distance disagreement between the two over those pairs, in millimetres.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/ulwMapUtil.h"

namespace {

constexpr double kA = 6378137;
constexpr double kB = 6356752.314;

struct Pair {
  double lat1, lon1, lat2, lon2;
};

const GeographicLib::Geodesic& Geod() {
  static const GeographicLib::Geodesic geod(kA, (kA - kB) / kA);
  return geod;
}

// 4096 pairs anywhere on the earth (fixed seed), without the nearly antipodal ones where the
// iteration does not converge.
const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = [] {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
    std::vector<Pair> v;
    while (v.size() < 4096) {
      const Pair p{lat(gen), lon(gen), lat(gen), lon(gen)};
      try {
        orvane::VincentyInverseDistance(p.lat1, p.lon1, p.lat2, p.lon2);
        v.push_back(p);
      } catch (const orvane::Exception&) {
      }
    }
    return v;
  }();
  return pairs;
}

double WorstDisagreementMm() {
  static const double worst = [] {
    double w = 0;
    for (const Pair& p : Pairs()) {
      double s12 = 0;
      Geod().Inverse(p.lat1, p.lon1, p.lat2, p.lon2, s12);
      const double km = orvane::VincentyInverseDistance(p.lat1, p.lon1, p.lat2, p.lon2);
      w = std::max(w, std::fabs(km * 1e6 - s12 * 1e3));
    }
    return w;
  }();
  return worst;
}

void BM_VincentyInverse(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(orvane::VincentyInverseDistance(p.lat1, p.lon1, p.lat2, p.lon2));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["worst_mm"] = WorstDisagreementMm();
}
BENCHMARK(BM_VincentyInverse);

void BM_GeographicLibInverse(benchmark::State& state) {
  const std::vector<Pair>& pairs = Pairs();
  const GeographicLib::Geodesic& geod = Geod();
  size_t i = 0;
  for (auto _ : state) {
    const Pair& p = pairs[i++ & 4095];
    double s12;
    geod.Inverse(p.lat1, p.lon1, p.lat2, p.lon2, s12);
    benchmark::DoNotOptimize(s12);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeographicLibInverse);

}  // namespace
