// FilterColorsBitmap on a 256 x 256 raster tile, per filter kind, beside a bare pass over the
// same pixels (map, read each premultiplied pixel, a trivial change, write it back, unmap).
// The tile looks like a street map: land, water, parks, antialiased roads and labels, with a
// transparent band whose antialiased edges leave translucent pixels. Each filter benchmark also
// reports "x_bare", its time per tile divided by the bare pass's, measured in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"

namespace {

using orvane::TBitmap;
using orvane::TBitmapData;
using orvane::TMapAccess;

constexpr int kSide = 256;

std::vector<uint32_t> DrawTile() {
  TBitmap bmp(kSide, kSide);
  cairo_t* cr = cairo_create(bmp.Surface());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-20, kSide + 20);
  cairo_set_source_rgb(cr, 242 / 255.0, 239 / 255.0, 233 / 255.0);  // land
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 170 / 255.0, 211 / 255.0, 223 / 255.0);  // water
  cairo_move_to(cr, 0, 180);
  cairo_curve_to(cr, 80, 150, 150, 230, 256, 190);
  cairo_line_to(cr, 256, 256);
  cairo_line_to(cr, 0, 256);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 200 / 255.0, 250 / 255.0, 204 / 255.0);  // parks
  for (int i = 0; i < 6; ++i) {
    cairo_rectangle(cr, pos(rng), pos(rng), 30, 20);
    cairo_fill(cr);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 25; ++i) {  // roads
    if (i % 5 == 0) cairo_set_source_rgb(cr, 252 / 255.0, 214 / 255.0, 164 / 255.0);
    else cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, i % 5 == 0 ? 6 : 3);
    cairo_move_to(cr, pos(rng), pos(rng));
    cairo_line_to(cr, pos(rng), pos(rng));
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);  // labels
  cairo_set_font_size(cr, 10);
  for (int i = 0; i < 8; ++i) {
    cairo_move_to(cr, pos(rng), pos(rng));
    cairo_show_text(cr, "Rue de la Paix");
  }
  // A transparent band (an overlay tile's empty part) with antialiased edges over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, 0, 40, kSide, 40);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 0.6);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, 0, 45);
  cairo_curve_to(cr, 90, 85, 170, 30, 256, 70);
  cairo_stroke(cr);
  cairo_destroy(cr);

  std::vector<uint32_t> pixels;
  TBitmapData data;
  bmp.Map(TMapAccess::Read, data);
  for (int y = 0; y < kSide; ++y) pixels.insert(pixels.end(), data.Scanline(y), data.Scanline(y) + kSide);
  return pixels;
}

const std::vector<uint32_t>& Tile() {
  static const std::vector<uint32_t> tile = DrawTile();
  return tile;
}

void Reset(TBitmap& bmp) {
  TBitmapData data;
  bmp.Map(TMapAccess::Write, data);
  for (int y = 0; y < kSide; ++y)
    std::memcpy(data.Scanline(y), Tile().data() + static_cast<size_t>(y) * kSide, kSide * sizeof(uint32_t));
}

void BarePass(TBitmap& bmp) {
  TBitmapData data;
  bmp.Map(TMapAccess::ReadWrite, data);
  for (int y = 0; y < data.Height(); ++y) {
    uint32_t* row = data.Scanline(y);
    for (int x = 0; x < data.Width(); ++x) row[x] = row[x] ^ 0x00010101u;
  }
  data.Unmap();
}

// Seconds per bare pass, measured once.
double BareSeconds() {
  static const double seconds = [] {
    TBitmap bmp(kSide, kSide);
    Reset(bmp);
    constexpr int kRuns = 2000;
    for (int i = 0; i < 100; ++i) BarePass(bmp);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) BarePass(bmp);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bmp.Surface());
    return std::chrono::duration<double>(t1 - t0).count() / kRuns;
  }();
  return seconds;
}

void RunFilter(benchmark::State& state, orvane::TLWFilterColor* filter) {
  TBitmap bmp(kSide, kSide);
  double filterSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(bmp);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    orvane::FilterColorsBitmap(&bmp, filter);
    filterSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.iterations() > 0)
    state.counters["x_bare"] = filterSeconds / static_cast<double>(state.iterations()) / BareSeconds();
}

void BM_BarePass(benchmark::State& state) {
  TBitmap bmp(kSide, kSide);
  for (auto _ : state) {
    state.PauseTiming();
    Reset(bmp);
    state.ResumeTiming();
    BarePass(bmp);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePass);

void BM_FilterGrey(benchmark::State& state) {
  orvane::TLWFilterColor filter(nullptr);
  filter.setFilter(orvane::fcGrey);
  RunFilter(state, &filter);
}
BENCHMARK(BM_FilterGrey);

void BM_FilterSepia(benchmark::State& state) {
  orvane::TLWFilterColor filter(nullptr);
  filter.setFilter(orvane::fcSepia);
  RunFilter(state, &filter);
}
BENCHMARK(BM_FilterSepia);

// Three pairs replaced (roads, parks, water to other shades), tolerance 5 %, the rest greyed.
void BM_FilterCustomPairs(benchmark::State& state) {
  orvane::TLWFilterColor filter(nullptr);
  filter.Colors() = {0xFFFFFFFF, 0xFFFFEE88, 0xFFC8FACC, 0xFF88CC88, 0xFFAAD3DF, 0xFF3366AA};
  filter.setActionColor(orvane::acReplace);
  filter.setTolerance(0.05);
  filter.setFilter(orvane::fcGrey);
  RunFilter(state, &filter);
}
BENCHMARK(BM_FilterCustomPairs);

}  // namespace
