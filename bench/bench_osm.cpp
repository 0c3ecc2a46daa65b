// OpenStreetMap reading: the Monaco extract's OSM XML (made from
// ../shared/data/osm/monaco-latest.osm.pbf by osmium at start; skipped where either is absent)
// read into the stores by TOSMFile, beside libosmium's XML reader reading the same file into
// its memory buffers (the peer). Counters: elements per second, and for the stores the heap
// bytes per node and per way beside the raw record sizes (id, latitude, longitude and two 32-bit
// ids per tag for a node; id, 8 bytes per node reference and two ids per tag for a way).
//
// BM_OSMSyntheticFiltered reads a synthetic file of ORVANE_BENCH_OSM_MB megabytes (default 64;
// 1024 for the 1 GB case) with a tag and a box filter and reports the peak resident size. Its
// nodes carry 5,000 distinct names: the pools keep every text read, also of dropped elements, so
// a file of only distinct names grows them with its size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <osmium/io/reader.hpp>
#include <osmium/io/xml_input.hpp>
#include <osmium/memory/buffer.hpp>

#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"

using namespace orvane;

namespace {

const char* kPbf = "/work/shared/data/osm/monaco-latest.osm.pbf";

const std::string& MonacoXml() {
  static const std::string path = []() -> std::string {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvane_bench_monaco.osm";
    if (std::filesystem::exists(file)) return file.string();
    if (!std::filesystem::exists(kPbf)) return {};
    const std::string cmd = "osmium cat '" + std::string(kPbf) + "' -o '" + file.string() + "' -O 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? file.string() : std::string();
  }();
  return path;
}

size_t heapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

bool readStores(TOSMFile& f, const std::string& name) {
  if (!f.LoadFromFile(name)) return false;
  return f.WaitForRead(600000);
}

void BM_OSMStores(benchmark::State& state) {
  const std::string& xml = MonacoXml();
  if (xml.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  Dispatcher().setMainThread();
  int64_t elements = 0;
  for (auto _ : state) {
    TOSMFile f;
    if (!readStores(f, xml)) state.SkipWithError("not read");
    elements = f.FNodeList->Count() + f.FWayList->Count() + f.FRelationList->Count();
  }
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(elements) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OSMStores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OSMLibosmium(benchmark::State& state) {
  const std::string& xml = MonacoXml();
  if (xml.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    osmium::io::Reader reader{xml, osmium::osm_entity_bits::nwr};
    std::vector<osmium::memory::Buffer> buffers;
    while (osmium::memory::Buffer b = reader.read()) buffers.push_back(std::move(b));
    reader.close();
    bytes = 0;
    for (auto& b : buffers) bytes += b.committed();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["buffer_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_OSMLibosmium)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap per element: the nodes read alone (with ways selected so untagged nodes stay), then the
// ways added; each beside its raw record size.
void BM_OSMMemoryPerElement(benchmark::State& state) {
  const std::string& xml = MonacoXml();
  if (xml.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  Dispatcher().setMainThread();
  double nodeBytes = 0, wayBytes = 0, nodeRaw = 0, wayRaw = 0;
  for (auto _ : state) {
    // Nodes only: a way filter that keeps no way, so the heap holds nodes and pools.
    const size_t before = heapInUse();
    auto nodesOnly = std::make_unique<TOSMFile>();
    nodesOnly->FFilterWay.OnlyIfKeyExist("no such key at all");
    nodesOnly->FFilterPrimitive = {poNode, poWay};
    readStores(*nodesOnly, xml);
    const size_t withNodes = heapInUse();
    auto all = std::make_unique<TOSMFile>();
    all->FFilterPrimitive = {poNode, poWay};
    const size_t beforeAll = heapInUse();
    readStores(*all, xml);
    const size_t withAll = heapInUse();
    const double nodes = nodesOnly->FNodeList->Count();
    const double ways = all->FWayList->Count();
    const double poolBytes = [&] {
      double b = 0;
      for (auto* pool : {nodesOnly->FKeyList.get(), nodesOnly->FValueList.get()})
        for (const std::string& s : pool->Strings()) b += s.size() + 32;
      return b;
    }();
    nodeBytes = (static_cast<double>(withNodes - before) - poolBytes) / nodes;
    wayBytes = (static_cast<double>(withAll - beforeAll) - static_cast<double>(withNodes - before)) / ways;
    double tagIdsN = 0, tagIdsW = 0, refs = 0;
    nodesOnly->FNodeList->ForEach([&](TNodeOSM& n) { tagIdsN += n.KeyValues.size(); });
    all->FWayList->ForEach([&](TWayOSM& w) {
      tagIdsW += w.KeyValues.size();
      refs += w.Nodes.Count();
    });
    nodeRaw = 8 + 8 + 8 + 4 * tagIdsN / nodes;
    wayRaw = 8 + 8 * refs / ways + 4 * tagIdsW / ways;
    all.reset();
    nodesOnly.reset();
  }
  state.counters["node_bytes"] = nodeBytes;
  state.counters["node_raw_bytes"] = nodeRaw;
  state.counters["way_bytes"] = wayBytes;
  state.counters["way_raw_bytes"] = wayRaw;
}
BENCHMARK(BM_OSMMemoryPerElement)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

const std::string& SyntheticXml() {
  static const std::string path = [] {
    const char* env = std::getenv("ORVANE_BENCH_OSM_MB");
    const long mb = env ? std::atol(env) : 64;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvane_bench_synthetic_" + std::to_string(mb) + ".osm");
    if (std::filesystem::exists(file)) return file.string();
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='bench'>\n";
    const long long target = mb * 1000000LL;
    long long written = 0, id = 1;
    char line[512];
    while (written < target) {
      const double lat = -60 + static_cast<double>(id * 7919 % 1200000) * 1e-4;
      const double lon = -170 + static_cast<double>(id * 104729 % 3400000) * 1e-4;
      const int n = std::snprintf(line, sizeof line,
                                  "  <node id='%lld' version='3' timestamp='2019-09-30T20:59:02Z' lat='%.7f' lon='%.7f'>"
                                  "<tag k='amenity' v='%s'/><tag k='name' v='Place %lld'/></node>\n",
                                  id, lat, lon, id % 7 ? "bench" : "cafe", id % 5000);
      out.write(line, n);
      written += n;
      ++id;
    }
    out << "</osm>\n";
    return file.string();
  }();
  return path;
}

void BM_OSMSyntheticFiltered(benchmark::State& state) {
  const std::string& xml = SyntheticXml();
  Dispatcher().setMainThread();
  int64_t kept = 0;
  for (auto _ : state) {
    TOSMFile f;
    f.FFilterPrimitive = {poNode};
    f.FFilterNode.OnlyKeyValue("amenity", "cafe");
    f.FFilterBounds.Add(10, 10, 0, 0);
    readStores(f, xml);
    kept = f.FNodeList->Count();
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["kept_nodes"] = static_cast<double>(kept);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(xml)) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OSMSyntheticFiltered)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
