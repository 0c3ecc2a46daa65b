// GPX reading: a track of 100,000 points (one segment every 1,000 points, each point with an
// elevation and a time) converted to map-data text by GpxFileToLWMap, and the same file loaded
// into a group, beside a bare expat pass over the file that collects the same numbers (latitude,
// longitude, elevation and time text of every point). Counters: points per second.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_heap.h"
#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapGPXParser.h"
#include "groups/ulwShapesGroup.h"

using namespace orvane;

namespace {

constexpr int kPoints = 100000;

const std::string& TrackFile() {
  static const std::string path = [] {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvane_bench_track.gpx";
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "<trk><name>bench track</name><trkseg>\n";
    char line[200];
    for (int i = 0; i < kPoints; ++i) {
      if (i > 0 && i % 1000 == 0) out << "</trkseg><trkseg>\n";
      const double lat = 45.0 + i * 1e-5, lon = 6.0 + (i % 977) * 1e-5;
      const int s = i % 60, m = (i / 60) % 60, h = (i / 3600) % 24;
      std::snprintf(line, sizeof line,
                    "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                    lat, lon, 300.0 + (i % 500) * 0.5, h, m, s);
      out << line;
    }
    out << "</trkseg></trk>\n</gpx>\n";
    return file.string();
  }();
  return path;
}

// The file's bytes, read in one piece at its size.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The baseline: expat over the file's bytes, collecting the numbers of every track point.
struct ExpatPoints {
  std::vector<double> Lat, Lon, Ele;
  std::vector<std::string> Time;
  std::string Text;
  bool InText = false;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* p = static_cast<ExpatPoints*>(data);
  const std::string_view n(name);
  if (n == "trkpt") {
    double lat = 0, lon = 0;
    for (int i = 0; atts[i] != nullptr; i += 2) {
      const std::string_view a(atts[i]);
      if (a == "lat") lat = std::strtod(atts[i + 1], nullptr);
      else if (a == "lon") lon = std::strtod(atts[i + 1], nullptr);
    }
    p->Lat.push_back(lat);
    p->Lon.push_back(lon);
  } else if (n == "ele" || n == "time") {
    p->Text.clear();
    p->InText = true;
  }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* p = static_cast<ExpatPoints*>(data);
  const std::string_view n(name);
  if (n == "ele") p->Ele.push_back(std::strtod(p->Text.c_str(), nullptr));
  else if (n == "time") p->Time.push_back(p->Text);
  p->InText = false;
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* p = static_cast<ExpatPoints*>(data);
  if (p->InText) p->Text.append(s, size_t(len));
}

void BM_ExpatPass(benchmark::State& state) {
  const std::string& file = TrackFile();
  size_t points = 0;
  for (auto _ : state) {
    const std::string bytes = ReadAll(file);
    ExpatPoints collected;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &collected);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    if (XML_Parse(parser, bytes.data(), int(bytes.size()), 1) == XML_STATUS_ERROR) state.SkipWithError("expat");
    XML_ParserFree(parser);
    points = collected.Lat.size();
    benchmark::DoNotOptimize(collected.Time.data());
  }
  state.counters["points"] = double(points);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ExpatPass)->Unit(benchmark::kMillisecond);

void BM_GpxFileToLWMap(benchmark::State& state) {
  const std::string& file = TrackFile();
  size_t size = 0;
  for (auto _ : state) {
    const std::string text = GpxFileToLWMap(file);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = double(size);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GpxFileToLWMap)->Unit(benchmark::kMillisecond);

// The manager reads shapes only for a map control; it never calls into it.
TOrvaneControl* FakeParent() {
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

void BM_GpxIntoGroup(benchmark::State& state) {
  const std::string& file = TrackFile();
  TLWWorldInfo world;
  int32_t loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, FakeParent(), &world);
    TLWShapes* group = manager->getShapes("track");
    state.ResumeTiming();
    group->ReadGpx("!" + file);
    state.PauseTiming();
    loaded = group->Count();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["shapes"] = double(loaded);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GpxIntoGroup)->Unit(benchmark::kMillisecond);

// The track is written once, before any benchmark runs.
const bool kTrackWritten = !TrackFile().empty();

}  // namespace
