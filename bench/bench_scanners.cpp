// Throughput of the event-driven XML and JSON scanners on generated GPX and GeoJSON documents
// (bytes per second; the overrides only count events).
#include <benchmark/benchmark.h>

#include <string>

#include "core/lwtJSON.h"
#include "core/lwtXml.h"
#include "platform/lwStreams.h"

namespace {

using namespace orvane;

// The index is appended as decimal digits, so point 0 gets lat 43.230000 and lon 0.70000. The
// longitude keeps five digits only while i is below 30000; from there "0." + "100000" would jump
// back to 0.1.
std::string MakeGpx(int points) {
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n"
      "<trk><name>Track</name><trkseg>\n";
  for (int i = 0; i < points; ++i) {
    gpx += "  <trkpt lat=\"43." + std::to_string(230000 + i) + "\" lon=\"0." +
           std::to_string(70000 + i) + "\"><ele>" + std::to_string(300 + i % 50) +
           ".5</ele><time>2023-06-11T06:42:10Z</time></trkpt>\n";
  }
  gpx += "</trkseg></trk>\n</gpx>\n";
  return gpx;
}

std::string MakeGeoJson(int points) {
  std::string json = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                     "\"properties\":{\"name\":\"Track\"},\"geometry\":{\"type\":\"LineString\","
                     "\"coordinates\":[";
  for (int i = 0; i < points; ++i) {
    // JSON allows no trailing comma, so the separator goes before each point except the first.
    if (i) json += ",";
    // GeoJSON positions put longitude first, the reverse of the lat, lon order in MakeGpx.
    json += "[0." + std::to_string(70000 + i) + ",43." + std::to_string(230000 + i) + "]";
  }
  json += "]}}]}";
  return json;
}

class TCountingXml : public TlwtXML {
public:
  // Never reset, so it grows over all iterations of a run; the reported rate comes from the byte
  // count, not from this.
  int64_t events = 0;

protected:
  void doOnText() override { ++events; }
  // One for the tag itself and one for each entry of NodeParams(): a tag with two entries adds 3.
  void doOnTag() override { events += NodeParams().Count() + 1; }
};

class TCountingJson : public TSAJ {
public:
  int64_t events = 0;

protected:
  void StartElement(const std::string&) override { ++events; }
  void SetElementValue(const std::string&) override { ++events; }
  void EndElement() override { ++events; }
};

void BM_XmlText(benchmark::State& state) {
  const std::string gpx = MakeGpx(static_cast<int>(state.range(0)));
  TCountingXml scanner;
  for (auto _ : state) {
    scanner.setXml(gpx);
    benchmark::DoNotOptimize(scanner.events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gpx.size()));
}
BENCHMARK(BM_XmlText)->Arg(10000);

void BM_XmlStream(benchmark::State& state) {
  const std::string gpx = MakeGpx(static_cast<int>(state.range(0)));
  TCountingXml scanner;
  for (auto _ : state) {
    // Reading moves a stream forward, so each pass needs a new one; building it falls inside the
    // timed loop.
    TStringStream stream(gpx);
    scanner.LoadFromStream(stream);
    benchmark::DoNotOptimize(scanner.events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gpx.size()));
}
BENCHMARK(BM_XmlStream)->Arg(10000);

void BM_Json(benchmark::State& state) {
  // Built before the loop, so generating the text is not timed.
  const std::string json = MakeGeoJson(static_cast<int>(state.range(0)));
  TCountingJson scanner;
  for (auto _ : state) {
    scanner.ParseJSON(json);
    benchmark::DoNotOptimize(scanner.events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_Json)->Arg(10000);

}  // namespace
