// Turning a 1024 x 1024 picture (the VCL build's RotatePNG, nearest pixel, single precision)
// beside a bare nearest-neighbour rotation loop over plain arrays that maps every destination
// pixel back into the source the same way. Both turn the same picture by the same angles (one
// of each quadrant and a small one) per iteration; the picture's pixels are random, so nothing
// is cached or skipped. "x_bare" is RotatePNG's time divided by the bare loop's, measured in the
// same run (goal: within 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/lwBitmap.h"
#include "vcl/ulwVCLGraphics.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr double kAngles[] = {7, 45, 100, 200, 300};

orvane::TBitmap& Picture() {
  static orvane::TBitmap picture = [] {
    orvane::TBitmap b(kSide, kSide);
    orvane::TBitmapData data;
    b.Map(orvane::TMapAccess::Write, data);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) data.Scanline(y)[x] = rng() | 0xFF000000u;
    b.Unmap(data);
    return b;
  }();
  return picture;
}

// The same mapping with nothing around it: sizes from the turned bounds, a new zeroed picture
// (as a turned picture is a new one), every destination pixel taken from its source pixel or
// left transparent.
void BareRotate(const std::vector<uint32_t>& Source, int32_t W, int32_t H, double Angle, std::vector<uint32_t>& Out,
                int32_t& NW, int32_t& NH) {
  double n = std::fmod(Angle, 360.0);
  if (n < 0) n += 360.0;
  const float a = static_cast<float>(n * 2 * std::numbers::pi / -360.0);
  const float s = std::sin(a), c = std::cos(a);
  NH = std::abs(static_cast<int32_t>(std::lrint(s * float(W)))) + std::abs(static_cast<int32_t>(std::lrint(c * float(H))));
  NW = std::abs(static_cast<int32_t>(std::lrint(s * float(H)))) + std::abs(static_cast<int32_t>(std::lrint(c * float(W))));
  Out = std::vector<uint32_t>(size_t(NW) * size_t(NH));
  for (int32_t y = 0; y < NH; ++y) {
    const float v = float(2 * y - NH + 1);
    uint32_t* row = &Out[size_t(y) * size_t(NW)];
    for (int32_t x = 0; x < NW; ++x) {
      const float u = float(2 * x - NW + 1);
      const int32_t col = (static_cast<int32_t>(std::lrint(c * u - s * v)) + W - 1) / 2;
      const int32_t line = (static_cast<int32_t>(std::lrint(s * u + c * v)) + H - 1) / 2;
      row[x] = (col >= 0 && col < W && line >= 0 && line < H) ? Source[size_t(line) * size_t(W) + size_t(col)] : 0;
    }
  }
}

double BareSeconds() {
  static const double seconds = [] {
    std::vector<uint32_t> source(size_t(kSide) * kSide), out;
    std::mt19937 rng(5);
    for (uint32_t& p : source) p = rng() | 0xFF000000u;
    int32_t nw = 0, nh = 0;
    const int runs = 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
      for (const double angle : kAngles) {
        BareRotate(source, kSide, kSide, angle, out, nw, nh);
        benchmark::DoNotOptimize(out.data());
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
  }();
  return seconds;
}

void BM_RotatePNG(benchmark::State& state) {
  orvane::TBitmap& picture = Picture();
  orvane::TBitmap out;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const double angle : kAngles) {
      orvane::RotatePNG(picture, out, angle);
      benchmark::DoNotOptimize(out.Width());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["x_bare"] = seconds / static_cast<double>(state.iterations()) / BareSeconds();
  state.counters["bare ms"] = BareSeconds() * 1000;
}
BENCHMARK(BM_RotatePNG)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
