// CSV import: 1,000,000 records of latitude, longitude and three properties (name, category,
// population) loaded into a group by the group's CSV reader, beside a bare loop that reads the
// same file, splits every record into its fields and converts the same two numbers with
// std::from_chars. Two further cases split the import's cost: the markers alone (the same
// positions added to a group, no file) and the markers with the property text the import makes.
//
// The import reads a file this large on helper threads, the bare loop on one: both report wall
// time (Time) and the CPU time of the whole process, every thread's (CPU), so that the import's
// wall time is read beside the work it spends.
//
// BM_Fresh/... run the first load in a fresh process (bench_fresh.h): cold, the first load there,
// and warm, the median of three more, with the cold load's page faults and peak memory, for the
// import (the group freed after each load), the bare split, GDAL's CSV driver (every record's
// point and fields read, where GDAL is found) and Python's csv module (each record split and its
// coordinates converted, where python3 is found; its figures come from the interpreter's own
// clock, after its start). BM_Fresh/CsvFirstTouch is the floor a first load of records kept in
// memory stands on: as many bytes as the import keeps for the file (a marker, its property bag
// and text), new to the process, written once by as many threads as the import reads with, in
// blocks of 2 MiB advised as huge pages as the shape blocks are; nothing else.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "bench_fresh.h"
#include "bench_heap.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_marker.h"

#ifdef ORVANE_HAVE_GDAL
#include "bench_gdal.h"
#endif

using namespace orvane;

namespace {

// The number of records: 1,000,000, or ORVANE_BENCH_CSV_RECORDS (a smaller file for callgrind).
const int kRecords = [] {
  const char* n = std::getenv("ORVANE_BENCH_CSV_RECORDS");
  const int records = n != nullptr ? std::atoi(n) : 0;
  return records > 0 ? records : 1000000;
}();

// Random positions, the same on every run: a hash (splitmix64) of the record's number and a seed.
double Uniform(uint64_t I, uint64_t Seed) {
  uint64_t z = I * 2 + Seed + 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
}
double LatOf(int i) { return -85 + 170 * Uniform(static_cast<uint64_t>(i), 1); }
double LngOf(int i) { return -180 + 360 * Uniform(static_cast<uint64_t>(i), 2); }

std::string CsvPath() {
  const std::string name = kRecords == 1000000 ? "orvane_bench_points.csv"
                                               : "orvane_bench_points_" + std::to_string(kRecords) + ".csv";
  return (std::filesystem::temp_directory_path() / name).string();
}

const std::string& CsvFile() {
  static const std::string path = [] {
    const std::string file = CsvPath();
    std::ofstream out(file, std::ios::binary);
    out << "latitude,longitude,name,category,population\r\n";
    const char* const kinds[] = {"town", "village", "hamlet", "city"};
    char line[160];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(line, sizeof line, "%.7f,%.7f,place %d,%s,%d\r\n", LatOf(i), LngOf(i), i, kinds[i % 4],
                    (i * 37) % 250000);
      out << line;
    }
    return file;
  }();
  return path;
}

// The baseline: the file read in 64 KiB blocks (as the import's reader reads it), each record
// split at its commas, latitude and longitude converted.
int64_t BareSplit(const std::string& file) {
  int64_t records = 0;
  {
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
  return records;
}

void BM_CsvBareSplit(benchmark::State& state) {
  const std::string& file = CsvFile();
  int64_t records = 0;
  for (auto _ : state) records = BareSplit(file);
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

// ---- First loads in a fresh process

// The import into a new group of a new manager, freed after.
const bool kFreshImport = bench::FreshCase("CsvIntoGroup", [](const std::function<void()>& Keep) {
  TLWWorldInfo world;
  auto manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
  TLWShapes& group = *manager->getShapes("csv");
  TlwCSV& csv = *group.getCsv();
  const bool read = csv.LoadFromFile(CsvPath()) && csv.Complete();
  Keep();
  return read && group.Count() == kRecords;
});

const bool kFreshBare = bench::FreshCase("CsvBareSplit", [](const std::function<void()>& Keep) {
  const int64_t records = BareSplit(CsvPath());
  Keep();
  return records == kRecords;
});

// The bytes the import keeps for each record: the marker, its property bag and its values (the
// record's fields and the address of the layout its run shares, about 64 bytes).
constexpr size_t kKeptPerRecord = sizeof(TLWShapeMarker) + 32 + 64;

const bool kFreshTouch = bench::FreshCase("CsvFirstTouch", [](const std::function<void()>& Keep) {
  constexpr size_t kBlock = size_t{2} << 20;
  const size_t bytes = static_cast<size_t>(kRecords) * kKeptPerRecord;
  const size_t blocks = (bytes + kBlock - 1) / kBlock;
  const size_t length = blocks * kBlock + kBlock;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(mapped) + kBlock - 1) & ~(kBlock - 1));
  madvise(base, blocks * kBlock, MADV_HUGEPAGE);
  const unsigned threads = std::max(1u, std::min(5u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  const auto touch = [&] {
    for (size_t b = next++; b < blocks; b = next++)
      for (size_t i = 0; i < kBlock; i += 4096) base[b * kBlock + i] = 1;
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(touch);
  touch();
  for (std::thread& helper : helpers) helper.join();
  Keep();
  munmap(mapped, length);
  return true;
});

#ifdef ORVANE_HAVE_GDAL
// GDAL's CSV driver with the point made of the coordinate columns: every feature's point and
// fields read into records (position, name:value text), as the import keeps them.
struct TRecord {
  double Lat = 0, Lng = 0;
  std::string Properties;
};

const bool kFreshGdal = bench::FreshCase("CsvGdal", [](const std::function<void()>& Keep) {
  GDALAllRegister();
  const char* const options[] = {"X_POSSIBLE_NAMES=longitude", "Y_POSSIBLE_NAMES=latitude", nullptr};
  std::vector<TRecord> records;
  if (!bench::ReadGdalRecords(CsvPath(), options, records)) return false;
  Keep();
  return records.size() == static_cast<size_t>(kRecords);
});
#endif

// Python's csv module: each record split, its coordinates converted (as the bare split does);
// a first read, then three more in the same interpreter.
constexpr const char* kPythonCsv = R"(
import csv, resource, sys, time
def load(path):
    n = 0
    s = 0.0
    with open(path, newline='') as f:
        r = csv.reader(f)
        next(r)
        for row in r:
            s += float(row[0]) + float(row[1]) + len(row[2]) + len(row[3]) + len(row[4])
            n += 1
    return n
def rss(field):
    for line in open('/proc/self/status'):
        if line.startswith(field):
            return int(line.split()[1])
    return 0
base = rss('VmRSS:')
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
t = time.perf_counter()
n = load(sys.argv[1])
cold = (time.perf_counter() - t) * 1e3
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
peak = rss('VmHWM:') - base
warm = []
for i in range(3):
    t = time.perf_counter()
    load(sys.argv[1])
    warm.append((time.perf_counter() - t) * 1e3)
warm.sort()
if n != int(sys.argv[2]):
    sys.exit(2)
print('%.3f %.3f %d %d -1' % (cold, warm[1], faults, peak))
)";

void BM_FreshPythonCsv(benchmark::State& state) {
  const std::string& file = CsvFile();
  for (auto _ : state) {
    std::string out;
    if (!bench::RunProgram({"python3", "-c", kPythonCsv, file, std::to_string(kRecords)}, {}, out) ||
        !bench::ReportFresh(state, out)) {
      state.SkipWithError("python3 (with its csv module) is not found or failed: no Python row");
      return;
    }
  }
}

// The file is written once, before any benchmark runs (not in a child started for a case).
const bool kFileWritten = !CsvFile().empty();

const bool kFreshRegistered = [] {
  bench::RegisterFresh("CsvBareSplit");
  bench::RegisterFresh("CsvIntoGroup");
#ifdef ORVANE_HAVE_GDAL
  bench::RegisterFresh("CsvGdal");
#else
  std::fprintf(stderr, "GDAL (libgdal-dev) not found: no row for GDAL's CSV driver\n");
#endif
  benchmark::RegisterBenchmark("BM_Fresh/CsvPython", BM_FreshPythonCsv)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // Last: a child given the pages another child has just freed clears them many times faster.
  bench::RegisterFresh("CsvFirstTouch");
  return true;
}();

}  // namespace
