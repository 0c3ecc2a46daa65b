// The whole-map section text: a map of N shapes (markers, lines and polygons in ten groups, N from
// 1,000 to 1,000,000) read into a fresh shape manager, and a loaded map written back, beside
// merely splitting the same text into lines. Counters: shapes per second; "per_shape" the time of
// one shape, which should stay flat from one size to the next; "loaded" the number of shapes the
// read created.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwStringList.h"

using namespace orvane;

namespace {

constexpr int kGroups = 10;

void perShape(benchmark::State& state, int64_t Shapes) {
  state.SetItemsProcessed(state.iterations() * Shapes);
  state.counters["per_shape"] = benchmark::Counter(static_cast<double>(state.iterations() * Shapes),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Per group, of a tenth of the shapes: 40% markers, 30% three-point lines and 30% square
// polygons. One text at a time is kept.
const std::string& MapText(int Shapes) {
  static int made = 0;
  static std::string text;
  if (made == Shapes) return text;
  made = Shapes;
  text = [Shapes] {
    std::string t, records = "[groupes]\r\n";
    const int perGroup = Shapes / kGroups;
    for (int g = 0; g < kGroups; ++g) {
      std::string name = "g";
      name += std::to_string(g);  // (not "g" + ...: GCC 12 warns falsely of an overlapping copy)
      t.append("[").append(name).append(".markers]\r\n");
      // Latitudes spread over ten degrees whatever the count (1e-4 apart at 100,000 shapes).
      const double step = 10.0 / Shapes;
      for (int i = 0; i < perGroup * 4 / 10; ++i) {
        const double lat = 40 + (g * perGroup + i) * step, lng = 2 + i * 1e-4;
        t.append("lat=").append(DoubleToStr(lat)).append(";lng=").append(DoubleToStr(lng))
            .append(";title=marker ").append(std::to_string(i)).append(";color=#FF0000;\r\n");
      }
      t.append("[").append(name).append(".polylines]\r\n");
      for (int i = 0; i < perGroup * 3 / 10; ++i) {
        const double lat = 40 + i * 1e-4, lng = 2 + g * 1e-2;
        t.append("latlng=").append(DoubleToStr(lat)).append(",").append(DoubleToStr(lng)).append(",")
            .append(DoubleToStr(lat + 1e-3)).append(",").append(DoubleToStr(lng + 1e-3)).append(",")
            .append(DoubleToStr(lat + 2e-3)).append(",").append(DoubleToStr(lng)).append(";color=#0000FF;weight=4;\r\n");
      }
      t.append("[").append(name).append(".polygones]\r\n");
      for (int i = 0; i < perGroup * 3 / 10; ++i) {
        const double lat = 41 + i * 1e-4, lng = 3 + g * 1e-2;
        t.append("latlng=").append(DoubleToStr(lat)).append(",").append(DoubleToStr(lng)).append(",")
            .append(DoubleToStr(lat + 1e-3)).append(",").append(DoubleToStr(lng)).append(",")
            .append(DoubleToStr(lat + 1e-3)).append(",").append(DoubleToStr(lng + 1e-3)).append(",")
            .append(DoubleToStr(lat)).append(",").append(DoubleToStr(lng + 1e-3))
            .append(";fillcolor=#00FF00;fillopacity=50;\r\n");
      }
      records.append("name=").append(name).append(";zindex=").append(std::to_string(g)).append("\r\n");
    }
    return t.append(records);
  }();
  return text;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

void BM_SplitIntoLines(benchmark::State& state) {
  const std::string& text = MapText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStringList lines;
    lines.setText(text);
    benchmark::DoNotOptimize(lines.Count());
  }
  perShape(state, state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitIntoLines)->Apply(Sizes);

void BM_ReadMapText(benchmark::State& state) {
  const std::string& text = MapText(static_cast<int>(state.range(0)));
  TLWWorldInfo world;
  int64_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A manager of no map control keeps the shapes it reads all the same.
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
    state.ResumeTiming();
    manager->setTotxt(text);
    state.PauseTiming();
    loaded = manager->Count();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["loaded"] = static_cast<double>(loaded);
  perShape(state, state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadMapText)->Apply(Sizes);

void BM_WriteMapText(benchmark::State& state) {
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  manager.setTotxt(MapText(static_cast<int>(state.range(0))));
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = manager.getToTxt();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_written"] = static_cast<double>(size);
  state.counters["loaded"] = static_cast<double>(manager.Count());
  perShape(state, state.range(0));
}
BENCHMARK(BM_WriteMapText)->Apply(Sizes);

}  // namespace
