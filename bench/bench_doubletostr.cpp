// DoubleToStr, the most called conversion of the library, against a bare std::to_chars in the
// general format with 15 digits over the same values. The mix is what exporters write:
// coordinates typed or rounded to a few decimals, coordinates computed at full precision,
// integers (sizes, zooms, pixels) and small values (widths, opacities, distances).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"

namespace {

const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> lat(-85, 85), lng(-180, 180), unit(0, 1);
    std::uniform_int_distribution<int> decimals(4, 7), ints(-5000, 5000);
    std::vector<double> v;
    v.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      switch (i % 10) {
        case 0: case 1: case 2: case 3: {  // 40 %: coordinates with 4 to 7 decimals
          const double scale = std::pow(10.0, decimals(rng));
          v.push_back(std::nearbyint((i % 2 ? lat(rng) : lng(rng)) * scale) / scale);
          break;
        }
        case 4: case 5: case 6:  // 30 %: computed coordinates (17 significant digits)
          v.push_back(i % 2 ? lat(rng) : lng(rng));
          break;
        case 7: case 8:  // 20 %: integers
          v.push_back(ints(rng));
          break;
        default:  // 10 %: small values
          v.push_back(std::nearbyint(unit(rng) * 100) / 1000);
          break;
      }
    }
    return v;
  }();
  return values;
}

void BM_DoubleToStr(benchmark::State& state) {
  const auto& values = Values();
  for (auto _ : state) {
    for (double x : values) {
      std::string s = orvane::DoubleToStr(x);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_DoubleToStr);

void BM_ToCharsGeneral15(benchmark::State& state) {
  const auto& values = Values();
  char buf[64];
  for (auto _ : state) {
    for (double x : values) {
      auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
      benchmark::DoNotOptimize(r.ptr);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ToCharsGeneral15);

}  // namespace
