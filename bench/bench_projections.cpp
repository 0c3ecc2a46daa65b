// UTM forward and inverse on WGS 84 beside PROJ (proj_trans on a +proj=utm operation) and
// GeographicLib (UTMUPS::Forward / Reverse) over the same points, geohash encoding and plus-code
// encoding. Items per second are points converted; compare the rows of one run.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <GeographicLib/UTMUPS.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/ulwGeoHash.h"
#include "core/ulwMapUtil_projections.h"
#include "core/ulwOpenLocationCode.h"

namespace {

// One shared input in both forms: the forward and encoder rows read lat and lng, the inverse rows
// read e and n. Since e and n come from LLtoUTM, all three inverse rows start from the same
// coordinates rather than from their own library's forward result.
struct Point {
  double lat, lng;    // degrees, in zone 31 north
  double e, n;        // its UTM coordinates
};

// 4096 points of zone 31 between 0 and 72 degrees north (fixed seed), with their coordinates.
const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    // The fixed seed and the order of the draws, lat before lng for each point, decide the set;
    // changing either gives every row different inputs.
    std::mt19937 gen(20240612);
    std::uniform_real_distribution<double> lat(0.5, 71.5), lng(0.01, 5.99);
    // The size is tied to the mask 4095 in the loops below: it must stay a power of two, and the
    // mask one less than it.
    std::vector<Point> v(4096);
    for (Point& p : v) {
      p.lat = lat(gen);
      p.lng = lng(gen);
      std::string zone;
      // Northing comes before easting in this call, the reverse of the order in which Point
      // declares them.
      orvane::LLtoUTM(orvane::kEllipsoidWGS84, p.lat, p.lng, p.n, p.e, zone);
    }
    return v;
  }();
  return points;
}

void BM_UtmForward_Orvane(benchmark::State& state) {
  // Fetched before the loop, so that building the set on the first call is not timed.
  const auto& pts = Points();
  std::string zone;
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: i = 4095 reads the last point, 4096 reads point
    // 0 again, 5000 reads point 904.
    const Point& p = pts[i++ & 4095];
    double n = 0;
    double e = 0;
    orvane::LLtoUTM(orvane::kEllipsoidWGS84, p.lat, p.lng, n, e, zone);
    // Keeps the result observable, so the optimizer cannot drop the conversion being timed.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmForward_Orvane);

void BM_UtmInverse_Orvane(benchmark::State& state) {
  const auto& pts = Points();
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    double lat = 0;
    double lng = 0;
    orvane::UTMtoLL(orvane::kEllipsoidWGS84, p.n, p.e, "31U", lat, lng);
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lng);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmInverse_Orvane);

// PROJ's operation from geographic radians to zone 31; created once, outside the loop.
struct ProjUtm {
  // Declared before op because members are initialized in declaration order and proj_create needs
  // the context.
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* op = proj_create(ctx, "+proj=utm +zone=31 +ellps=WGS84");
  ~ProjUtm() {
    // The operation goes first, while the context it was created in still exists.
    proj_destroy(op);
    proj_context_destroy(ctx);
  }
};

void BM_UtmForward_Proj(benchmark::State& state) {
  const auto& pts = Points();
  ProjUtm proj;
  // proj_create returns null on failure; the row is then reported as an error and the loop is
  // never entered.
  if (proj.op == nullptr) {
    state.SkipWithError("PROJ could not create the operation");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    // PROJ takes longitude first, in radians, so the two degree conversions are part of the time
    // measured here.
    const PJ_COORD c = proj_trans(proj.op, PJ_FWD,
                                  proj_coord(proj_torad(p.lng), proj_torad(p.lat), 0, 0));
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmForward_Proj);

void BM_UtmInverse_Proj(benchmark::State& state) {
  const auto& pts = Points();
  ProjUtm proj;
  if (proj.op == nullptr) {
    state.SkipWithError("PROJ could not create the operation");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    // Easting goes first here. The result is left in radians, so this row includes no conversion
    // back to degrees.
    const PJ_COORD c = proj_trans(proj.op, PJ_INV, proj_coord(p.e, p.n, 0, 0));
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmInverse_Proj);

void BM_UtmForward_GeographicLib(benchmark::State& state) {
  const auto& pts = Points();
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    int zone = 0;
    bool north = false;
    double e = 0;
    double n = 0;
    // With no zone argument given, GeographicLib picks the zone on each call, work the PROJ row
    // avoids with its fixed zone 31.
    GeographicLib::UTMUPS::Forward(p.lat, p.lng, zone, north, e, n);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmForward_GeographicLib);

void BM_UtmInverse_GeographicLib(benchmark::State& state) {
  const auto& pts = Points();
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    double lat = 0;
    double lng = 0;
    // Zone 31 and the northern hemisphere are passed in, so nothing is chosen per point.
    GeographicLib::UTMUPS::Reverse(31, true, p.e, p.n, lat, lng);
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lng);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UtmInverse_GeographicLib);

void BM_GeoHashEncode(benchmark::State& state) {
  const auto& pts = Points();
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    benchmark::DoNotOptimize(orvane::encodeGeoHash(p.lat, p.lng, 12));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeoHashEncode);

void BM_PlusCodeEncode(benchmark::State& state) {
  const auto& pts = Points();
  // Made once outside the loop, so only Encode is timed.
  const orvane::TlwOpenLocationCode olc;
  size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 4095];
    benchmark::DoNotOptimize(olc.Encode(p.lat, p.lng, 11));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlusCodeEncode);

}  // namespace
