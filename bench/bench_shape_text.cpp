// Shape text records: (a) N markers written as list text and read back, (b) one line of N
// vertices written and read in the plain and the encoded form, N from 1,000 to 1,000,000. Beside
// each, a bare std::to_chars / std::from_chars pass over the same numbers (the numbers of each
// marker's record, the line's coordinates) in the same program: the ratio is the cost of the
// record format over the bare number conversions. "per_item" (a marker or a vertex) should stay
// flat from one size to the next; reading markers into memory the system gives anew also pays its
// first touch of each page, which grows with the size once the blocks kept for the next shapes
// no longer hold them (the rows read into memory touched before leave it out).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_slab.h"

using namespace orvane;

namespace {

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

void perItem(benchmark::State& state, int64_t Items) {
  state.SetItemsProcessed(state.iterations() * Items);
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * Items),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Scene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  Scene() {
    world.FScreenScale = 1;
    world.setZoom(12);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
  }
  TLWShapes* group(const char* name) { return manager->getShapes(name); }
};

double LatOf(int i) { return 45 + 0.0000137 * i + 1e-7 * (i % 11); }
double LngOf(int i) { return 5 - 0.0000211 * i + 1e-7 * (i % 13); }

void FillMarkers(TLWShapes* g, int Count) {
  g->BeginUpdate();
  for (int i = 0; i < Count; ++i) {
    TLWShapeMarker* m = g->Markers()->AddMarker(LatOf(i), LngOf(i));
    std::string name = "m";
    name += std::to_string(i);  // (not "m" + ...: GCC 12 warns falsely of an overlapping copy)
    m->setName(name);
    m->setTag(i);
  }
  g->EndUpdate(false);
}

// The numbers a marker's record holds: position, altitude, four bounds, scale; size, tag,
// z-index, opacity, angle, anchors, icon, style and font size.
struct MarkerNumbers {
  std::vector<double> doubles;
  std::vector<int32_t> ints;
};
MarkerNumbers Numbers(int Count) {
  MarkerNumbers v;
  for (int i = 0; i < Count; ++i) {
    const double lat = LatOf(i), lng = LngOf(i);
    v.doubles.insert(v.doubles.end(), {lat, lng, -9999, lat, lat, lng, lng, 1});
    v.ints.insert(v.ints.end(), {16, 16, i, 0, 100, 0, -7777, -7777, -1, 0, 0});
  }
  return v;
}

template <class T>
void ToChars(std::string& out, T v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr).push_back(';');
}

std::string BareWrite(const std::vector<double>& d, const std::vector<int32_t>& n) {
  std::string out;
  out.reserve(d.size() * 18 + n.size() * 6);
  for (double v : d) ToChars(out, v);
  for (int32_t v : n) ToChars(out, v);
  return out;
}

double BareRead(const std::string& s, size_t doubles) {
  double sum = 0;
  const char* p = s.data();
  const char* end = s.data() + s.size();
  for (size_t k = 0; p < end; ++k) {
    if (k < doubles) {
      double v = 0;
      p = std::from_chars(p, end, v).ptr;
      sum += v;
    } else {
      int32_t v = 0;
      p = std::from_chars(p, end, v).ptr;
      sum += v;
    }
    ++p;  // the separator
  }
  return sum;
}

void BM_MarkersWriteText(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Scene scene;
  TLWShapes* g = scene.group("m");
  FillMarkers(g, count);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = g->Markers()->getToTxt();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  perItem(state, count);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Args: N, and whether the markers cleared before each read leave their memory to it (1, as a
// map text that replaces a map does: the blocks they emptied are held) or give it back to the
// system, so that the read pays the system's first touch of every page of its shapes (0).
void BM_MarkersReadText(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool touched = state.range(1) != 0;
  Scene scene;
  TLWShapes* from = scene.group("m");
  FillMarkers(from, count);
  const std::string text = from->Markers()->getToTxt();
  TLWShapes* into = scene.group("r");
  into->Markers()->setTotxt(text);  // what each read replaces, from the first one on
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<TLWShapeSlab::THold> hold;
    if (touched) hold.emplace();
    into->Markers()->Clear();
    state.ResumeTiming();
    into->BeginUpdate();
    into->Markers()->setTotxt(text);
    into->EndUpdate(false);
    state.PauseTiming();
    hold.reset();
    state.ResumeTiming();
  }
  perItem(state, count);
  state.counters["loaded"] = static_cast<double>(into->Markers()->Count());
}

void ReadSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  for (int64_t touched : {0, 1})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, touched});
}

void BM_MarkersBareToChars(benchmark::State& state) {
  const MarkerNumbers n = Numbers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::string s = BareWrite(n.doubles, n.ints);
    benchmark::DoNotOptimize(s.data());
  }
  perItem(state, state.range(0));
}

void BM_MarkersBareFromChars(benchmark::State& state) {
  const MarkerNumbers n = Numbers(static_cast<int>(state.range(0)));
  const std::string s = BareWrite(n.doubles, n.ints);
  for (auto _ : state) benchmark::DoNotOptimize(BareRead(s, n.doubles.size()));
  perItem(state, state.range(0));
}

// ---- One line of N vertices; range(0): 1 encoded, 0 plain; range(1): N.

std::vector<double> Track(int64_t Count) {
  std::vector<double> v;
  v.reserve(2 * static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) {
    v.push_back(LatOf(i));
    v.push_back(LngOf(i));
  }
  return v;
}

void BM_LineWriteText(benchmark::State& state) {
  Scene scene;
  scene.manager->FMapSaveEncodedPolyline = state.range(0) != 0;
  TLWShapes* g = scene.group("l");
  g->Lines()->AddLine(Track(state.range(1)));
  for (auto _ : state) {
    const std::string text = g->Lines()->getToTxt();
    benchmark::DoNotOptimize(text.data());
  }
  perItem(state, state.range(1));
}

void BM_LineReadText(benchmark::State& state) {
  Scene scene;
  scene.manager->FMapSaveEncodedPolyline = state.range(0) != 0;
  TLWShapes* g = scene.group("l");
  g->Lines()->AddLine(Track(state.range(1)));
  const std::string text = g->Lines()->getToTxt();
  TLWShapes* into = scene.group("r");
  for (auto _ : state) {
    state.PauseTiming();
    into->Lines()->Clear();
    state.ResumeTiming();
    into->Lines()->setTotxt(text);
  }
  perItem(state, state.range(1));
}

void BM_LineBareToChars(benchmark::State& state) {
  const std::vector<double> track = Track(state.range(0));
  for (auto _ : state) {
    const std::string s = BareWrite(track, {});
    benchmark::DoNotOptimize(s.data());
  }
  perItem(state, state.range(0));
}

void BM_LineBareFromChars(benchmark::State& state) {
  const std::vector<double> track = Track(state.range(0));
  const std::string s = BareWrite(track, {});
  for (auto _ : state) benchmark::DoNotOptimize(BareRead(s, track.size()));
  perItem(state, state.range(0));
}

// Both forms of the line at every size.
void LineSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  for (int64_t encoded : {0, 1})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({encoded, n});
}

}  // namespace

BENCHMARK(BM_MarkersWriteText)->Apply(Sizes);
BENCHMARK(BM_MarkersBareToChars)->Apply(Sizes);
BENCHMARK(BM_MarkersReadText)->Apply(ReadSizes);
BENCHMARK(BM_MarkersBareFromChars)->Apply(Sizes);
BENCHMARK(BM_LineWriteText)->Apply(LineSizes);
BENCHMARK(BM_LineBareToChars)->Apply(Sizes);
BENCHMARK(BM_LineReadText)->Apply(LineSizes);
BENCHMARK(BM_LineBareFromChars)->Apply(Sizes);
