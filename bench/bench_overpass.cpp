// An Overpass answer of 20 MB turned into shapes as the live Overpass layer does it (the answer
// taken from the layer's cache file and checked by its worker step, then loaded into the layer's
// group by the map's OpenStreetMap loader), beside reading the same file into a group through
// the OpenStreetMap reader alone. The answer is the Monaco extract's elements in the interpreter's
// "out meta" form (its header, note and meta lines), repeated with new ids until 20 MB (made from
// ../shared/data/osm/monaco-latest.osm.pbf by osmium at start; skipped where either is absent).
// The ratio of the two times is the layer's cost over the reader's: the goal is at most 1.2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench_map.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"
#include "platform/ui/lwUI.h"
#include "services/ulwOverPass.h"

using namespace orvane;

namespace {

const char* kPbf = "/work/shared/data/osm/monaco-latest.osm.pbf";
constexpr size_t kAnswerBytes = size_t{20} << 20;

// The 20 MB answer's file ("" when the extract or osmium is missing).
const std::string& AnswerFile() {
  static const std::string path = []() -> std::string {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path file = dir / "orvane_bench_overpass_20mb.osm";
    if (std::filesystem::exists(file)) return file.string();
    const std::filesystem::path monaco = dir / "orvane_bench_overpass_monaco.osm";
    if (!std::filesystem::exists(kPbf)) return {};
    const std::string cmd = "osmium cat '" + std::string(kPbf) + "' -o '" + monaco.string() + "' -O 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(monaco, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = xml.find("<node");
    const size_t to = xml.rfind("</osm>");
    if (from == std::string::npos || to == std::string::npos) return {};
    const std::string body = xml.substr(from, to - from);
    std::string answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"Overpass API 0.7.56\">\n"
        "<note>The data included in this document is from www.openstreetmap.org. The data is made available "
        "under ODbL.</note>\n<meta osm_base=\"2019-09-30T20:21:02Z\"/>\n\n";
    // Each copy gets ids of its own: a digit in front of every id and reference.
    for (int copy = 1; answer.size() < kAnswerBytes; ++copy) {
      std::string shifted;
      shifted.reserve(body.size() + body.size() / 20);
      const std::string digit = std::to_string(copy);
      for (size_t i = 0; i < body.size();) {
        size_t at = std::string::npos;
        size_t len = 0;
        for (const char* key : {" id=\"", " ref=\""}) {
          const size_t k = body.find(key, i);
          if (k < at) {
            at = k;
            len = std::char_traits<char>::length(key);
          }
        }
        if (at == std::string::npos) {
          shifted.append(body, i, std::string::npos);
          break;
        }
        shifted.append(body, i, at + len - i);
        shifted += digit;
        i = at + len;
      }
      answer += shifted;
    }
    answer += "\n</osm>\n";
    std::ofstream(file, std::ios::binary) << answer;
    return file.string();
  }();
  return path;
}

struct TBenchMap {
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;
  TLWShapes* group = nullptr;
  TBenchMap() {
    map = bench::NewHeadlessMap(host, 800, 600);
    group = map->getShapesGroup("OVERPASS-LAYER");
  }
  // Waits for the manager's loader to have turned its source into shapes.
  bool Wait() {
    TOSMFile* f = map->ShapesGroup()->OSMFile();
    Dispatcher().pumpUntil([f] { return f->isReadyToLoad(); }, 600000);
    return f->WaitForShapes(600000) && f->isReadyToLoad();
  }
};

int32_t ShapeCount(TLWShapes* Group) {
  return Group->Polygones()->Count() + Group->Lines()->Count() + Group->Markers()->Count() + Group->Pois()->Count();
}

void BM_OverPassReaderToShapes(benchmark::State& state) {
  const std::string& file = AnswerFile();
  if (file.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  TBenchMap b;
  int32_t shapes = 0;
  for (auto _ : state) {
    b.group->Clear();
    if (!b.map->ShapesGroup()->LoadFromOSMFile(file, b.group) || !b.Wait()) state.SkipWithError("not read");
    shapes = ShapeCount(b.group);
  }
  state.counters["shapes"] = shapes;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_OverPassReaderToShapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OverPassLayerToShapes(benchmark::State& state) {
  const std::string& file = AnswerFile();
  if (file.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  TBenchMap b;
  int32_t shapes = 0;
  for (auto _ : state) {
    // The layer's worker step on its cache file (read, checked), then its completion's load.
    const TOverPassAnswer got = OverPassFetch("http://127.0.0.1:9/api/interpreter?data=x", file, 0);
    if (!got.Error.empty()) state.SkipWithError(got.Error.c_str());
    b.group->Clear();
    if (!b.map->ShapesGroup()->LoadFromOSMString(got.Answer, b.group) || !b.Wait()) state.SkipWithError("not read");
    shapes = ShapeCount(b.group);
  }
  state.counters["shapes"] = shapes;
}
BENCHMARK(BM_OverPassLayerToShapes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The layer's own part alone: the answer read from its cache file and checked.
void BM_OverPassFetchOnly(benchmark::State& state) {
  const std::string& file = AnswerFile();
  if (file.empty()) {
    state.SkipWithError("needs the Monaco extract and osmium");
    return;
  }
  for (auto _ : state) {
    const TOverPassAnswer got = OverPassFetch("http://127.0.0.1:9/api/interpreter?data=x", file, 0);
    benchmark::DoNotOptimize(got.Answer.data());
  }
}
BENCHMARK(BM_OverPassFetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

