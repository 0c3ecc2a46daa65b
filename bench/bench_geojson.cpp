// The GeoJSON readers on generated feature collections of point features (one feature per
// position, a name and a number each), 100,000 and 1,000,000 features (about 11 and 110 MB),
// written once to the temporary folder. Each case reads the file itself:
//   GroupReader   the group's streaming reader (TGeoJSONGeometryParser::LoadFromFile) into a group;
//   Gdal          GDAL's GeoJSON driver, every feature's point and fields read (where GDAL is found);
//   RapidJson     a bare RapidJSON document parse that builds the same records, position and
//                 name:value property text, into a vector (where RapidJSON is found);
//   BarePass      a hand-written member search over this generator's fixed layout;
//   TextConverter the map-data text converter (GeoJSONtoLWMAP), 100,000 only.
// Counters: "peak_MB", the resident high-water mark during the load above the resident size
// before it; "kept_MB", what stays resident after the load (the shapes or records); "file_MB".
// The high-water mark is reset before each load (Linux 4.0 on); memory an earlier case freed may
// be reused without showing (freed memory stays with the process, bench_heap.h), so run each
// case in its own process for its memory figures (scripts/bench_geojson_memory.sh does). The
// 1,000,000 cases run one iteration each: repeat them (--benchmark_repetitions=3) and read the
// median, which is a run on memory already touched.
//
// BM_Fresh/... read a mixed collection of 1,000,000 features (points, lines, polygons, a fifth of
// them with a hole, a few multi-points; random positions; a name, a category, a number and a
// flag each; seeded, written once) as the first load of a fresh process (bench_fresh.h): cold,
// the first load there, warm, the median of three more, with the cold load's page faults, its
// peak resident memory above the process before it (peak_MB) and what the load keeps (kept_MB):
//   MixedGroupReader  the group's reader into a new group (freed after each load);
//   MixedRapidJson    the file read and parsed into a RapidJSON document, nothing more;
//   MixedGdal         GDAL's GeoJSON driver, every feature's geometry and fields read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_fresh.h"
#include "bench_heap.h"
#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapGeoJsonParser.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"

#ifdef ORVANE_HAVE_GDAL
#include "bench_gdal.h"
#endif
#ifdef ORVANE_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

namespace {

using namespace orvane;

// The collection of Features point features, written once per size; its file name.
const std::string& CollectionFile(int64_t Features) {
  static std::string names[2];
  std::string& name = names[Features > 100000 ? 1 : 0];
  if (!name.empty()) return name;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("orvane_bench_points_" + std::to_string(Features) + ".geojson");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << R"({"type":"FeatureCollection","features":[)";
  char line[256];
  for (int64_t i = 0; i < Features; ++i) {
    const int n = std::snprintf(
        line, sizeof line,
        R"(%s{"type":"Feature","properties":{"name":"P%lld","n":%lld},"geometry":{"type":"Point","coordinates":[%.6f,%.6f]}})",
        i ? ",\n" : "", static_cast<long long>(i), static_cast<long long>(i), -170 + static_cast<double>(i % 34000) * 0.01,
        -80 + static_cast<double>(i % 16000) * 0.01);
    out.write(line, n);
  }
  out << "]}";
  name = file.string();
  return name;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::string text(static_cast<size_t>(std::filesystem::file_size(Path)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
int64_t StatusKb(const char* Field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key(Field);
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stoll(line.substr(key.size()));
  return 0;
}

// The resident high-water mark around one load: Start resets it, Stop reads it.
struct TMemory {
  int64_t Before = 0, Peak = 0, Kept = 0;
  void Start() {
    std::ofstream("/proc/self/clear_refs") << "5";
    Before = StatusKb("VmRSS:");
  }
  // The largest figures of the iterations: later ones reuse what the first freed.
  void Stop() {
    Peak = std::max(Peak, StatusKb("VmHWM:") - Before);
    Kept = std::max(Kept, StatusKb("VmRSS:") - Before);
  }
  void Report(benchmark::State& State, const std::string& File) const {
    State.counters["peak_MB"] = static_cast<double>(Peak) / 1024;
    State.counters["kept_MB"] = static_cast<double>(Kept) / 1024;
    State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(File)) / (1024 * 1024);
  }
};

// The records the peers build: the position and the properties as name:value lines.
struct TRecord {
  double Lng = 0, Lat = 0;
  std::string Properties;
};

void Finish(benchmark::State& State, int64_t Read, const std::string& File) {
  if (Read != State.range(0)) State.SkipWithError("features missing");
  State.SetItemsProcessed(State.iterations() * State.range(0));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(std::filesystem::file_size(File)));
}

// The processor time of the calling thread, in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// "caller_ms": the processor time of the thread that loads (a large text is read on a thread of
// the reader's own while this one makes the shapes; the process time counts both).
void BM_GroupReader(benchmark::State& state) {
  const std::string& file = CollectionFile(state.range(0));
  TLWWorldInfo world;
  TMemory memory;
  int64_t read = 0;
  double caller = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
    TLWShapes* group = manager->getShapes("bench");
    memory.Start();
    state.ResumeTiming();
    const double start = ThreadCpuMs();
    group->GeoJSONParser()->LoadFromFile(file);
    caller += ThreadCpuMs() - start;
    state.PauseTiming();
    memory.Stop();
    read = group->Count();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["caller_ms"] = caller / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  memory.Report(state, file);
  Finish(state, read, file);
}

// Each iteration reads the file into records with Load (false: it cannot read the file).
template <typename TLoad>
void RecordsOf(benchmark::State& state, const TLoad& Load) {
  const std::string& file = CollectionFile(state.range(0));
  TMemory memory;
  int64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memory.Start();
    state.ResumeTiming();
    std::vector<TRecord> records;
    if (!Load(file, records)) {
      state.SkipWithError("the peer cannot read the file");
      break;
    }
    state.PauseTiming();
    memory.Stop();
    read = static_cast<int64_t>(records.size());
    std::vector<TRecord>().swap(records);  // freed outside the timing
    state.ResumeTiming();
  }
  memory.Report(state, file);
  Finish(state, read, file);
}

#ifdef ORVANE_HAVE_GDAL
void BM_Gdal(benchmark::State& state) {
  GDALAllRegister();
  RecordsOf(state, [](const std::string& File, std::vector<TRecord>& Records) {
    return bench::ReadGdalRecords(File, nullptr, Records);
  });
}
#endif

#ifdef ORVANE_HAVE_RAPIDJSON
void BM_RapidJson(benchmark::State& state) {
  RecordsOf(state, [](const std::string& File, std::vector<TRecord>& Records) {
    const std::string text = ReadAll(File);
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("features")) return false;
    const auto& features = document["features"];
    Records.reserve(features.Size());
    char number[32];
    for (const auto& feature : features.GetArray()) {
      TRecord& r = Records.emplace_back();
      const auto geometry = feature.FindMember("geometry");
      if (geometry != feature.MemberEnd() && geometry->value.IsObject()) {
        const auto coordinates = geometry->value.FindMember("coordinates");
        if (coordinates != geometry->value.MemberEnd() && coordinates->value.IsArray() &&
            coordinates->value.Size() >= 2) {
          r.Lng = coordinates->value[0].GetDouble();
          r.Lat = coordinates->value[1].GetDouble();
        }
      }
      const auto properties = feature.FindMember("properties");
      if (properties == feature.MemberEnd() || !properties->value.IsObject()) continue;
      for (const auto& member : properties->value.GetObject()) {
        if (!r.Properties.empty()) r.Properties.append("\r\n");
        r.Properties.append(member.name.GetString(), member.name.GetStringLength()).append(":");
        if (member.value.IsString()) {
          r.Properties.append(member.value.GetString(), member.value.GetStringLength());
        } else if (member.value.IsInt64()) {
          r.Properties.append(number, std::to_chars(number, number + sizeof number, member.value.GetInt64()).ptr);
        } else if (member.value.IsNumber()) {
          r.Properties.append(number, std::to_chars(number, number + sizeof number, member.value.GetDouble()).ptr);
        }
      }
    }
    return true;
  });
}
#endif

// Each feature's properties text and position, found by their member names in this generator's
// fixed layout.
void BM_BarePass(benchmark::State& state) {
  const std::string& file = CollectionFile(state.range(0));
  int64_t read = 0;
  for (auto _ : state) {
    const std::string json = ReadAll(file);
    std::vector<TRecord> records;
    for (size_t at = json.find("\"properties\":"); at != std::string::npos; at = json.find("\"properties\":", at)) {
      const size_t open = at + 13, close = json.find('}', open);
      TRecord r{0, 0, json.substr(open + 1, close - open - 1)};
      const size_t c = json.find('[', json.find("\"coordinates\":", close)) + 1;
      const char* p = json.data() + c;
      p = std::from_chars(p, json.data() + json.size(), r.Lng).ptr + 1;
      std::from_chars(p, json.data() + json.size(), r.Lat);
      records.push_back(std::move(r));
      at = close;
    }
    read = static_cast<int64_t>(records.size());
    benchmark::DoNotOptimize(records.data());
  }
  Finish(state, read, file);
}

void BM_TextConverter(benchmark::State& state) {
  const std::string& file = CollectionFile(state.range(0));
  const std::string json = ReadAll(file);
  for (auto _ : state) benchmark::DoNotOptimize(GeoJSONtoLWMAP(json));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  b->Args({100000})->Args({1000000});
}

// ---- A mixed collection, first loads in a fresh process

constexpr int64_t kMixedFeatures = 1000000;

std::string MixedPath() {
  return (std::filesystem::temp_directory_path() / "orvane_bench_mixed_1000000.geojson").string();
}

// Writes the mixed collection (the same on every run: a fixed seed).
void WriteMixed(const std::string& Path) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> lng(-179, 179), lat(-84, 84), step(-0.02, 0.02), unit(0, 1);
  std::uniform_int_distribution<int> vertices(2, 24), sides(4, 18), kind(0, 99);
  const char* const categories[] = {"road", "river", "building", "park", "stop", "shop"};
  std::string f;
  char b[64];
  const auto position = [&](double x, double y) {
    f.append("[").append(b, std::to_chars(b, b + sizeof b, std::round(x * 1e6) / 1e6).ptr).append(",");
    f.append(b, std::to_chars(b, b + sizeof b, std::round(y * 1e6) / 1e6).ptr).append("]");
  };
  const auto ring = [&](double x, double y, double r, int n) {
    f.append("[");
    for (int k = 0; k <= n; ++k) {
      const double a = 2 * 3.14159265358979 * (k % n) / n;
      if (k) f.append(",");
      position(x + r * std::cos(a), y + r * std::sin(a));
    }
    f.append("]");
  };
  out << R"({"type":"FeatureCollection","features":[)";
  for (int64_t i = 0; i < kMixedFeatures; ++i) {
    f.assign(i ? ",\n" : "\n");
    const int k = kind(rng);
    f.append(R"({"type":"Feature","properties":{"name":"feature )").append(std::to_string(i));
    f.append(R"(","category":")").append(categories[i % 6]).append(R"(","rank":)").append(std::to_string(i % 977));
    f.append(R"(,"open":)").append(k % 3 ? "true" : "false").append(R"(},"geometry":{"type":)");
    double x = lng(rng), y = lat(rng);
    if (k < 55) {
      f.append(R"("Point","coordinates":)");
      position(x, y);
    } else if (k < 80) {
      f.append(R"("LineString","coordinates":[)");
      for (int v = 0, n = vertices(rng); v < n; ++v, x += step(rng), y += step(rng)) {
        if (v) f.append(",");
        position(x, y);
      }
      f.append("]");
    } else if (k < 97) {
      f.append(R"("Polygon","coordinates":[)");
      const double r = 0.001 + 0.05 * unit(rng);
      ring(x, y, r, sides(rng));
      if (k >= 93) f.append(","), ring(x, y, r / 3, sides(rng));  // a fifth of the polygons have a hole
      f.append("]");
    } else {
      f.append(R"("MultiPoint","coordinates":[)");
      for (int v = 0, n = vertices(rng) / 4 + 2; v < n; ++v) {
        if (v) f.append(",");
        position(x + step(rng), y + step(rng));
      }
      f.append("]");
    }
    f.append("}}");
    out << f;
  }
  out << "\n]}\n";
}

const bool kFreshGroupReader = bench::FreshCase("MixedGroupReader", [](const std::function<void()>& Keep) {
  TLWWorldInfo world;
  auto manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
  TLWShapes* group = manager->getShapes("bench");
  const bool read = group->GeoJSONParser()->LoadFromFile(MixedPath());
  Keep();
  return read && group->Count() > 0;
});

#ifdef ORVANE_HAVE_RAPIDJSON
const bool kFreshRapidJson = bench::FreshCase("MixedRapidJson", [](const std::function<void()>& Keep) {
  const std::string text = ReadAll(MixedPath());
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  Keep();
  return !document.HasParseError() && document.IsObject() && document["features"].Size() == kMixedFeatures;
});
#endif

#ifdef ORVANE_HAVE_GDAL
const bool kFreshGdal = bench::FreshCase("MixedGdal", [](const std::function<void()>& Keep) {
  GDALAllRegister();
  GDALDataset* data = GDALDataset::FromHandle(
      GDALOpenEx(MixedPath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (data == nullptr) return false;
  std::vector<std::unique_ptr<OGRFeature>> features;
  OGRLayer* layer = data->GetLayer(0);
  while (OGRFeature* feature = layer->GetNextFeature()) {
    for (int i = 0; i < feature->GetFieldCount(); ++i) benchmark::DoNotOptimize(feature->GetFieldAsString(i));
    features.emplace_back(feature);
  }
  Keep();
  const bool all = static_cast<int64_t>(features.size()) == kMixedFeatures;
  features.clear();
  GDALClose(data);
  return all;
});
#endif

const bool kMixedRegistered = [] {
  if (std::getenv(bench::kFreshVariable) != nullptr) return false;
  WriteMixed(MixedPath());
  bench::RegisterFresh("MixedGroupReader");
#ifdef ORVANE_HAVE_RAPIDJSON
  bench::RegisterFresh("MixedRapidJson");
#else
  std::fprintf(stderr, "RapidJSON (rapidjson-dev) not found: no RapidJSON row\n");
#endif
#ifdef ORVANE_HAVE_GDAL
  bench::RegisterFresh("MixedGdal");
#else
  std::fprintf(stderr, "GDAL (libgdal-dev) not found: no row for GDAL's GeoJSON driver\n");
#endif
  return true;
}();

BENCHMARK(BM_GroupReader)->Apply(Sizes);
#ifdef ORVANE_HAVE_GDAL
BENCHMARK(BM_Gdal)->Apply(Sizes);
#endif
#ifdef ORVANE_HAVE_RAPIDJSON
BENCHMARK(BM_RapidJson)->Apply(Sizes);
#endif
BENCHMARK(BM_BarePass)->Apply(Sizes);
BENCHMARK(BM_TextConverter)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
