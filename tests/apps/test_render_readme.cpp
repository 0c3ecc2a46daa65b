// The renderer's examples as the README gives them: each run with only the options written there
// (no view option, no size), against loopback servers in place of the hosts named, answers 0 and
// a picture that shows what the example asked for, not the plain map.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "support/lwMapServer.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Pixels of A and B that differ (every pixel when their sizes differ).
int PixelsApart(const TPicture& A, const TPicture& B) {
  if (A.width() != B.width() || A.height() != B.height()) return A.width() * A.height();
  int differ = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if (channelDistance(A.rgb(x, y), B.rgb(x, y)) > 24) ++differ;
  return differ;
}

TEST(RenderReadme, EachMainJobExampleDrawsWhatItAsksFor) {
  TempDir dir;
  Write(dir.path() / "track.gpx",
        R"(<?xml version="1.0" encoding="UTF-8"?><gpx version="1.1" creator="a phone" xmlns="http://www.topografix.com/GPX/1/1">)"
        R"(<trk><name>Morning ride</name><trkseg><trkpt lat="45.76" lon="4.84"/><trkpt lat="45.80" lon="4.90"/>)"
        R"(<trkpt lat="45.85" lon="4.87"/><trkpt lat="45.90" lon="4.95"/></trkseg></trk></gpx>)");
  Write(dir.path() / "places.csv",
        "name,latitude,longitude\nLyon,45.764,4.8357\nVilleurbanne,45.7719,4.8902\nBron,45.7386,4.9131\n"
        "Caluire,45.7953,4.8467\nVenissieux,45.6975,4.8867\n");
  Write(dir.path() / "views.txt", "45.76|4.84|9|lyon\n2|49|3|48|2|paris\n3|43.3|5.37|20|marseille\n");

  TestServer server;
  ServeParisAndLyon(server);
  ServeRouteParisToLyon(server);

  // The plain map: the renderer with no option at all.
  ASSERT_EQ(RunProgram(ORVANE_RENDER_EXE, {"--quiet", "-o", "plain.png"}, dir.path()).status, 0);
  const TPicture plain(dir.path() / "plain.png");
  ASSERT_TRUE(plain.ok());

  struct TExample {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> pictures;  // what the run writes
  };
  std::vector<TExample> examples{
      {"a data file", {"--data", "track.gpx"}, {"map.png"}},
      {"a CSV file", {"--data", "places.csv"}, {"map.png"}},
      {"a heat map", {"--data", "places.csv", "--heatmap"}, {"map.png"}},
      {"a route", {"--route", "48.85,2.35;45.76,4.84", "--routing-url", server.Url("")}, {"map.png"}},
      {"a route of addresses",
       {"--route", "Paris;Lyon", "--routing-url", server.Url(""), "--geocode-url", server.Url("")},
       {"map.png"}},
      {"many pictures", {"--batch", "views.txt"}, {"lyon.png", "paris.png", "marseille.png"}},
  };
  std::unique_ptr<TMapServer> wms;
  if (TMapServer::Unavailable().empty()) {
    wms = std::make_unique<TMapServer>();
    // (with the patience a loaded machine needs of mapserv, which answers after its whole run)
    examples.push_back({"a WMS service", {"--wms", wms->ServiceUrl(), "--layers", "places", "--timeout", "120"}, {"map.png"}});
  } else {
    std::fprintf(stderr, "the WMS example is not run: %s\n", TMapServer::Unavailable().c_str());
  }

  for (const TExample& e : examples) {
    SCOPED_TRACE(e.name);
    for (const std::string& picture : e.pictures) fs::remove(dir.path() / picture);
    std::vector<std::string> args{"--quiet"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const TRun run = RunProgram(ORVANE_RENDER_EXE, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& picture : e.pictures) {
      const TPicture p(dir.path() / picture);
      ASSERT_TRUE(p.ok()) << picture;
      EXPECT_GT(PixelsApart(p, plain), p.width() * p.height() / 100) << picture << " is the plain map";
    }
  }
}

// The heat map is drawn where the markers were: its picture differs from the same data drawn as
// markers.
TEST(RenderReadme, TheHeatMapReplacesTheMarkers) {
  TempDir dir;
  Write(dir.path() / "places.csv",
        "name,latitude,longitude\nLyon,45.764,4.8357\nVilleurbanne,45.7719,4.8902\nBron,45.7386,4.9131\n");
  for (const auto& [picture, extra] : {std::pair<const char*, const char*>{"markers.png", nullptr}, {"heat.png", "--heatmap"}}) {
    std::vector<std::string> args{"--quiet", "--data", "places.csv", "-o", picture};
    if (extra != nullptr) args.emplace_back(extra);
    const TRun run = RunProgram(ORVANE_RENDER_EXE, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const TPicture markers(dir.path() / "markers.png"), heat(dir.path() / "heat.png");
  ASSERT_TRUE(markers.ok() && heat.ok());
  EXPECT_GT(PixelsApart(markers, heat), 0);
}

}  // namespace
}  // namespace orvane::test
