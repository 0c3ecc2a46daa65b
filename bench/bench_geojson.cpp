// The GeoJSON readers on a generated feature collection of point features (one feature per
// position, a name and a number each): the group's streaming reader into a group, the map-data
// text converter, and a bare pass that builds the same records (positions and property texts)
// with from_chars and a hand-written member walk, as the baseline.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapGeoJsonParser.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"

namespace {

using namespace orvane;

std::string MakeCollection(int features) {
  std::string json = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < features; ++i) {
    if (i) json += ",\n";
    json += R"({"type":"Feature","properties":{"name":"P)" + std::to_string(i) + R"(","n":)" + std::to_string(i) +
            R"(},"geometry":{"type":"Point","coordinates":[)" + std::to_string(-170 + (i % 34000) * 0.01) + "," +
            std::to_string(-80 + (i % 16000) * 0.01) + "]}}";
  }
  return json + "]}";
}

const std::string& Collection(int features) {
  static std::string text;
  static int made = -1;
  if (made != features) text = MakeCollection(features), made = features;
  return text;
}

void BM_GroupReader(benchmark::State& state) {
  const std::string& json = Collection(static_cast<int>(state.range(0)));
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  TLWShapes* group = manager.getShapes("bench");
  for (auto _ : state) {
    group->GeoJSONParser()->setJSON(json);
    state.PauseTiming();
    if (group->Count() != state.range(0)) state.SkipWithError("features missing");
    group->Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_GroupReader)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TextConverter(benchmark::State& state) {
  const std::string& json = Collection(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GeoJSONtoLWMAP(json));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_TextConverter)->Arg(100000)->Unit(benchmark::kMillisecond);

// The baseline: each feature's properties text and position, found by their member names in
// this generator's fixed layout.
void BM_BarePass(benchmark::State& state) {
  const std::string& json = Collection(static_cast<int>(state.range(0)));
  struct Record {
    std::string properties;
    double lng, lat;
  };
  for (auto _ : state) {
    std::vector<Record> records;
    for (size_t at = json.find("\"properties\":"); at != std::string::npos; at = json.find("\"properties\":", at)) {
      const size_t open = at + 13, close = json.find('}', open);
      Record r{json.substr(open + 1, close - open - 1), 0, 0};
      const size_t c = json.find('[', json.find("\"coordinates\":", close)) + 1;
      const char* p = json.data() + c;
      p = std::from_chars(p, json.data() + json.size(), r.lng).ptr + 1;
      std::from_chars(p, json.data() + json.size(), r.lat);
      records.push_back(std::move(r));
      at = close;
    }
    if (static_cast<int64_t>(records.size()) != state.range(0)) state.SkipWithError("features missing");
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_BarePass)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
