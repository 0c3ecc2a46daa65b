// CSV import: 1,000,000 records of latitude, longitude and three properties (name, category,
// population) loaded into a group by the group's CSV reader, beside a bare loop that reads the
// same file, splits every record into its fields and converts the same two numbers with
// std::from_chars. Two further cases split the import's cost: the markers alone (the same
// positions added to a group, no file) and the markers with the property text the import makes.
//
// The import reads a file this large on helper threads, the bare loop on one: both report wall
// time (Time) and the CPU time of the whole process, every thread's (CPU), so that the import's
// wall time is read beside the work it spends.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_heap.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_marker.h"

using namespace orvane;

namespace {

constexpr int kRecords = 1000000;

double LatOf(int i) { return -60 + (i % 12000) * 0.01 + 0.0000123; }
double LngOf(int i) { return -170 + (i / 12000) * 4.0 + (i % 7) * 0.1234567; }

const std::string& CsvFile() {
  static const std::string path = [] {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvane_bench_points.csv";
    std::ofstream out(file, std::ios::binary);
    out << "latitude,longitude,name,category,population\r\n";
    const char* const kinds[] = {"town", "village", "hamlet", "city"};
    char line[160];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(line, sizeof line, "%.7f,%.7f,place %d,%s,%d\r\n", LatOf(i), LngOf(i), i, kinds[i % 4],
                    (i * 37) % 250000);
      out << line;
    }
    return file.string();
  }();
  return path;
}

// The baseline: the file read in 64 KiB blocks (as the import's reader reads it), each record
// split at its commas, latitude and longitude converted.
void BM_CsvBareSplit(benchmark::State& state) {
  const std::string& file = CsvFile();
  int64_t records = 0;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(65536);
    std::string carry;
    double sum = 0;
    records = 0;
    bool header = true;
    const auto record = [&](std::string_view line) {
      if (header) {
        header = false;
        return;
      }
      std::string_view fields[5];
      size_t n = 0, start = 0;
      for (size_t k = 0; k <= line.size() && n < 5; ++k)
        if (k == line.size() || line[k] == ',') {
          fields[n++] = line.substr(start, k - start);
          start = k + 1;
        }
      double lat = 0, lng = 0;
      std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), lat);
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), lng);
      sum += lat + lng + static_cast<double>(fields[2].size() + fields[3].size() + fields[4].size());
      ++records;
    };
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      std::string_view chunk(block.data(), static_cast<size_t>(in.gcount()));
      size_t at = 0;
      for (size_t nl; (nl = chunk.find('\n', at)) != std::string_view::npos; at = nl + 1) {
        std::string_view line = chunk.substr(at, nl - at);
        if (!carry.empty()) {
          carry.append(line);
          line = carry;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        record(line);
        carry.clear();
      }
      carry.append(chunk.substr(at));
    }
    benchmark::DoNotOptimize(sum);
  }
  if (records != kRecords) state.SkipWithError("not every record was split");
  state.counters["records"] = static_cast<double>(records);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CsvBareSplit)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// A fresh manager and group for each run, made and freed outside the measured time. A first,
// unmeasured run pays for the first touch of the shapes' memory (kept by the process after, see
// bench_heap.h), which on a virtual machine costs several times the work measured here.
template <typename F>
void IntoFreshGroup(benchmark::State& state, F&& Load) {
  TLWWorldInfo world;
  int32_t loaded = 0;
  {
    TLWShapesGroup warm(nullptr, nullptr, &world);
    Load(*warm.getShapes("csv"));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
    TLWShapes* group = manager->getShapes("csv");
    state.ResumeTiming();
    Load(*group);
    state.PauseTiming();
    loaded = group->Count();
    manager.reset();
    state.ResumeTiming();
  }
  if (loaded != kRecords) state.SkipWithError("not every record became a marker");
  state.counters["shapes"] = static_cast<double>(loaded);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_CsvIntoGroup(benchmark::State& state) {
  const std::string& file = CsvFile();
  IntoFreshGroup(state, [&](TLWShapes& Group) {
    TlwCSV& csv = *Group.getCsv();
    if (!csv.LoadFromFile(file) || !csv.Complete()) state.SkipWithError("the file was not read whole");
  });
}
BENCHMARK(BM_CsvIntoGroup)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// What the import cannot do without: the markers, with the style the import gives them.
void BM_MarkersAlone(benchmark::State& state) {
  IntoFreshGroup(state, [](TLWShapes& Group) {
    Group.BeginUpdate();
    for (int i = 0; i < kRecords; ++i) Group.AddMarker(LatOf(i), LngOf(i))->setStyleIcon(siFlat);
    Group.EndUpdate(false);
  });
}
BENCHMARK(BM_MarkersAlone)->Unit(benchmark::kMillisecond);

// The markers with the property text the import gives them (every field of the record, the
// coordinates' texts included, under the header's names), the texts made beforehand and each set
// in one call: what the import cannot do without.
void BM_MarkersWithProperties(benchmark::State& state) {
  std::vector<std::string> texts(kRecords);
  const char* const kinds[] = {"town", "village", "hamlet", "city"};
  char b[200];
  for (int i = 0; i < kRecords; ++i) {
    std::snprintf(b, sizeof b,
                  "lwshape:TLWShapeMarker\r\nlatitude:%.7f\r\nlongitude:%.7f\r\nname:place %d\r\n"
                  "category:%s\r\npopulation:%d",
                  LatOf(i), LngOf(i), i, kinds[i % 4], (i * 37) % 250000);
    texts[i] = b;
  }
  IntoFreshGroup(state, [&](TLWShapes& Group) {
    Group.BeginUpdate();
    for (int i = 0; i < kRecords; ++i) {
      TLWShapeMarker* m = Group.AddMarker(LatOf(i), LngOf(i));
      m->setStyleIcon(siFlat);
      m->setProperties(texts[i]);
    }
    Group.EndUpdate(false);
  });
}
BENCHMARK(BM_MarkersWithProperties)->Unit(benchmark::kMillisecond);

// The file is written once, before any benchmark runs.
const bool kFileWritten = !CsvFile().empty();

}  // namespace
