// Place search answers: a 20 MB OpenStreetMap XML answer (seeded generator: tagged and untagged
// nodes in the "out meta" form, roads and buildings that use them) read into place results by
// ReadPlaceResults (ways bracketed, junction pass on), beside a bare expat SAX pass that collects
// the same nodes (attributes and tags) and ways (node references and tags). Counters: bytes per
// second. Goal: the place reader within 1.5x of the bare pass.
// Those rows run in one process, one after the other. BM_Fresh/PlaceResults and
// BM_Fresh/ExpatBare read the answer first in a fresh process (bench_fresh.h), as an application
// meets its first search: "cold_ms" that first read (new memory, the code's first run),
// "warm_ms" the median of three more in that process.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_fresh.h"
#include "services/ulwPlaces.h"

using namespace orvane;

namespace {

const std::string& Answer() {
  static const std::string text = [] {
    std::mt19937 rng(20240502);
    std::uniform_real_distribution<double> d(0, 0.05);
    std::string s;
    s.reserve(21 << 20);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"Overpass API\">\n";
    const char* kinds[] = {"cafe", "restaurant", "bank", "pharmacy", "bakery"};
    int64_t id = 1000;
    std::vector<int64_t> ids;
    char line[512];
    while (s.size() < (size_t{17} << 20)) {
      ++id;
      ids.push_back(id);
      std::snprintf(line, sizeof line,
                    "  <node id=\"%lld\" lat=\"%.7f\" lon=\"%.7f\" version=\"%d\" timestamp=\"2023-0%d-1%dT10:00:00Z\" "
                    "changeset=\"%lld\" uid=\"%d\" user=\"mapper%d\"",
                    static_cast<long long>(id), 43.7 + d(rng), 7.4 + d(rng), static_cast<int>(rng() % 9 + 1),
                    static_cast<int>(rng() % 9 + 1), static_cast<int>(rng() % 9), static_cast<long long>(rng() % 100000000),
                    static_cast<int>(rng() % 50000), static_cast<int>(rng() % 500));
      s += line;
      if (rng() % 5 == 0) {
        std::snprintf(line, sizeof line,
                      ">\n    <tag k=\"amenity\" v=\"%s\"/>\n    <tag k=\"name\" v=\"Place &amp; %lld\"/>\n  </node>\n",
                      kinds[rng() % 5], static_cast<long long>(id));
        s += line;
      } else {
        s += "/>\n";
      }
    }
    int64_t way = 1;
    while (s.size() < (size_t{20} << 20)) {
      s += "  <way id=\"" + std::to_string(++way) + "\" version=\"2\">\n";
      const size_t start = rng() % (ids.size() - 12);
      const int n = 2 + static_cast<int>(rng() % 10);
      for (int k = 0; k < n; ++k) s += "    <nd ref=\"" + std::to_string(ids[start + static_cast<size_t>(k)]) + "\"/>\n";
      s += rng() % 3 == 0 ? "    <tag k=\"building\" v=\"yes\"/>\n" : "    <tag k=\"highway\" v=\"residential\"/>\n";
      s += "  </way>\n";
    }
    s += "</osm>\n";
    return s;
  }();
  return text;
}

void BM_PlaceResults(benchmark::State& state) {
  const std::string& text = Answer();
  size_t results = 0;
  for (auto _ : state) {
    TPlaceAnswer a;
    ReadPlaceResults(text, 0, true, a);
    results = a.Results.size();
    benchmark::DoNotOptimize(a.Results.data());
  }
  state.counters["results"] = static_cast<double>(results);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlaceResults)->Unit(benchmark::kMillisecond);

// The bare pass: the same nodes (attributes and tags as name/value strings) and ways (references
// and tags).
struct TNode {
  std::vector<std::pair<std::string, std::string>> Attributes, Tags;
};
struct TWay {
  std::string Id;
  std::vector<int64_t> Refs;
  std::vector<std::pair<std::string, std::string>> Tags;
};
struct TCollect {
  std::vector<TNode> Nodes;
  std::vector<TWay> Ways;
  int Depth = 0;  // 1: inside a node, 2: inside a way
};

void XMLCALL Start(void* User, const XML_Char* Name, const XML_Char** Atts) {
  auto* c = static_cast<TCollect*>(User);
  if (std::strcmp(Name, "node") == 0) {
    c->Nodes.emplace_back();
    for (int i = 0; Atts[i] != nullptr; i += 2) c->Nodes.back().Attributes.emplace_back(Atts[i], Atts[i + 1]);
    c->Depth = 1;
  } else if (std::strcmp(Name, "way") == 0) {
    c->Ways.emplace_back();
    for (int i = 0; Atts[i] != nullptr; i += 2)
      if (std::strcmp(Atts[i], "id") == 0) c->Ways.back().Id = Atts[i + 1];
    c->Depth = 2;
  } else if (std::strcmp(Name, "nd") == 0 && c->Depth == 2) {
    for (int i = 0; Atts[i] != nullptr; i += 2)
      if (std::strcmp(Atts[i], "ref") == 0) c->Ways.back().Refs.push_back(std::strtoll(Atts[i + 1], nullptr, 10));
  } else if (std::strcmp(Name, "tag") == 0 && c->Depth != 0) {
    std::pair<std::string, std::string> kv;
    for (int i = 0; Atts[i] != nullptr; i += 2) {
      if (std::strcmp(Atts[i], "k") == 0) kv.first = Atts[i + 1];
      else if (std::strcmp(Atts[i], "v") == 0) kv.second = Atts[i + 1];
    }
    (c->Depth == 1 ? c->Nodes.back().Tags : c->Ways.back().Tags).push_back(std::move(kv));
  }
}

void XMLCALL End(void* User, const XML_Char* Name) {
  auto* c = static_cast<TCollect*>(User);
  if (std::strcmp(Name, "node") == 0 || std::strcmp(Name, "way") == 0) c->Depth = 0;
}

// The bare pass over Text into C; false when expat refuses it.
bool ExpatCollect(const std::string& Text, TCollect& C) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &C);
  XML_SetElementHandler(p, Start, End);
  const bool ok = XML_Parse(p, Text.data(), static_cast<int>(Text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

void BM_ExpatBare(benchmark::State& state) {
  const std::string& text = Answer();
  size_t count = 0;
  for (auto _ : state) {
    TCollect c;
    ExpatCollect(text, c);
    count = c.Nodes.size() + c.Ways.size();
    benchmark::DoNotOptimize(c.Nodes.data());
  }
  state.counters["elements"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpatBare)->Unit(benchmark::kMillisecond);

// ---- First reads in a fresh process

// Registers the fresh case Name; in the child started for it, the answer is made before the
// first read is timed.
void FreshPlaces(const std::string& Name, bench::TFreshLoad Load) {
  const char* wanted = std::getenv(bench::kFreshVariable);
  if (wanted != nullptr && Name == wanted) Answer();
  bench::FreshCase(Name, std::move(Load));
  bench::RegisterFresh(Name);
}

const bool kFreshRegistered = [] {
  FreshPlaces("PlaceResults", [](const std::function<void()>& Keep) {
    TPlaceAnswer a;
    ReadPlaceResults(Answer(), 0, true, a);
    Keep();
    return a.Complete && !a.Results.empty();
  });
  FreshPlaces("ExpatBare", [](const std::function<void()>& Keep) {
    TCollect c;
    const bool ok = ExpatCollect(Answer(), c);
    Keep();
    return ok && !c.Nodes.empty();
  });
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
