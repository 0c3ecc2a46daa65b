// 100,000 WKT polygons (about 20 vertices each, one in four with a hole) read by our WKT reader,
// beside GEOS's WKT reader on the same texts.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/ulwWKTParser.h"

namespace {

// Both benchmarks call this before their timed loops, so building the texts is never measured and
// the two readers parse the same strings.
const std::vector<std::string>& polygons() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    out.reserve(100000);
    char b[64];
    for (int i = 0; i < 100000; ++i) {
      // Centres lie on a grid of 3400 columns, 0.1 apart, with rows 0.5 apart: i = 99999 is column
      // 1399 of row 29, so (-30.1, -65.5). The outer radius of 0.04 keeps neighbours from
      // touching.
      double cx = -170 + (i % 3400) * 0.1, cy = -80 + (i / 3400) * 0.5;
      auto ringText = [&](double r, int n) {
        std::string s = "(";
        for (int k = 0; k <= n; ++k) {
          // The last step, k == n, wraps to angle 0 and repeats the first vertex exactly, which
          // closes the ring: n = 19 writes 20 points.
          double a = 2 * M_PI * (k % n) / n;
          std::snprintf(b, sizeof b, "%s%.6f %.6f", k ? ", " : "", cx + r * std::cos(a),
                        cy + r * std::sin(a));
          s += b;
        }
        return s + ")";
      };
      std::string t = "POLYGON (" + ringText(0.04, 19);
      if (i % 4 == 0) t += ", " + ringText(0.01, 6);
      out.push_back(t + ")");
    }
    return out;
  }();
  return texts;
}

void BM_WKTParser(benchmark::State& state) {
  const auto& texts = polygons();
  size_t points = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass: 100,000 outer rings of 20 points plus
    // 25,000 holes of 7 make 2,175,000.
    points = 0;
    orvane::TWKTParser parser;
    for (const std::string& t : texts) {
      auto g = parser.Parse(t);
      for (const auto& r : static_cast<orvane::TWKTPolygon*>(g.get())->Rings) points += r.size();
    }
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_WKTParser)->Unit(benchmark::kMillisecond);

void BM_GEOSWKTReader(benchmark::State& state) {
  const auto& texts = polygons();
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
  size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const std::string& t : texts) {
      GEOSGeometry* g = GEOSWKTReader_read_r(h, reader, t.c_str());
      // Counts the points of all rings, closing points included, so this counter can be compared
      // with the other reader's.
      points += static_cast<size_t>(GEOSGetNumCoordinates_r(h, g));
      GEOSGeom_destroy_r(h, g);
    }
    benchmark::DoNotOptimize(points);
  }
  GEOSWKTReader_destroy_r(h, reader);
  GEOS_finish_r(h);
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_GEOSWKTReader)->Unit(benchmark::kMillisecond);

}  // namespace
