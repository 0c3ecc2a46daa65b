// The whole-map section text: a map of 100,000 shapes (markers, lines and polygons in ten groups)
// read into a fresh shape manager, and a loaded map written back, beside merely splitting the
// same text into lines. Counters: shapes per second; "loaded" is the number of shapes the read
// created.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwStringList.h"

using namespace orvane;

namespace {

constexpr int kShapes = 100000;
constexpr int kGroups = 10;

// The manager reads shapes only for a map control; it never calls into it.
TOrvaneControl* FakeParent() {
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

// Per group: 4,000 markers, 3,000 three-point lines and 3,000 square polygons.
const std::string& MapText() {
  static const std::string text = [] {
    std::string t, records = "[groupes]\r\n";
    const int perGroup = kShapes / kGroups;
    for (int g = 0; g < kGroups; ++g) {
      const std::string name = "g" + std::to_string(g);
      t.append("[").append(name).append(".markers]\r\n");
      for (int i = 0; i < perGroup * 4 / 10; ++i) {
        const double lat = 40 + (g * perGroup + i) * 1e-4, lng = 2 + i * 1e-4;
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

void BM_SplitIntoLines(benchmark::State& state) {
  const std::string& text = MapText();
  for (auto _ : state) {
    TStringList lines;
    lines.setText(text);
    benchmark::DoNotOptimize(lines.Count());
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitIntoLines)->Unit(benchmark::kMillisecond);

void BM_ReadMapText(benchmark::State& state) {
  const std::string& text = MapText();
  TLWWorldInfo world;
  int64_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, FakeParent(), &world);
    state.ResumeTiming();
    manager->setTotxt(text);
    state.PauseTiming();
    loaded = manager->Count();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["loaded"] = static_cast<double>(loaded);
  state.SetItemsProcessed(state.iterations() * kShapes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadMapText)->Unit(benchmark::kMillisecond);

void BM_WriteMapText(benchmark::State& state) {
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, FakeParent(), &world);
  manager.setTotxt(MapText());
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = manager.getToTxt();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_written"] = static_cast<double>(size);
  state.counters["loaded"] = static_cast<double>(manager.Count());
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_WriteMapText)->Unit(benchmark::kMillisecond);

}  // namespace
