// Background loaders of a map's groups, on real threads, with real files in a temporary folder
// and "!" addresses on the loopback server: the map keeps painting while a worker fills a group,
// inputs queued on one worker load in order and announce once, an abort, a removal and a freed
// map stop and join the worker, and a load that fails says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapGPXParser.h"
#include "formats/ulwMapGeoJsonParser.h"
#include "formats/ulwMapKMLParser.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

// Position i of a grid of points around (0, 0), within a degree.
double GridLat(int64_t i) { return static_cast<double>(i % 1000) / 1000.0 - 0.5; }
double GridLng(int64_t i) { return static_cast<double>(i / 1000) / 1000.0 - 0.5; }

void AppendNumber(std::string& Out, double Value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  Out.append(buf, r.ptr);
}

std::string PointFeature(int64_t i) {
  std::string f = R"({"type":"Feature","properties":{"id":)";
  f.append(std::to_string(i)).append(R"(},"geometry":{"type":"Point","coordinates":[)");
  AppendNumber(f, GridLng(i));
  f.push_back(',');
  AppendNumber(f, GridLat(i));
  return f.append("]}}");
}

std::string FeatureCollection(int64_t Count) {
  std::string text = R"({"type":"FeatureCollection","features":[)";
  text.reserve(static_cast<size_t>(Count) * 110);
  for (int64_t i = 0; i < Count; ++i) text.append(i == 0 ? "" : ",").append(PointFeature(i));
  return text.append("]}");
}

std::string FeatureLines(int64_t Count) {
  std::string text;
  for (int64_t i = 0; i < Count; ++i) text.append(PointFeature(i)).append("\n");
  return text;
}

std::string CsvPoints(int64_t Count) {
  std::string text = "id,latitude,longitude\r\n";
  for (int64_t i = 0; i < Count; ++i) {
    text.append(std::to_string(i)).push_back(',');
    AppendNumber(text, GridLat(i));
    text.push_back(',');
    AppendNumber(text, GridLng(i));
    text.append("\r\n");
  }
  return text;
}

// A KML document of Count point placemarks and a line through the first hundred (a KML file is
// read as map text on the worker, with its bounds worked out at the end).
std::string KmlPoints(int64_t Count) {
  std::string text = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)";
  const auto coordinates = [&text](int64_t i) {
    AppendNumber(text, GridLng(i));
    text.push_back(',');
    AppendNumber(text, GridLat(i));
  };
  for (int64_t i = 0; i < Count; ++i) {
    text.append("<Placemark><Point><coordinates>");
    coordinates(i);
    text.append("</coordinates></Point></Placemark>");
  }
  text.append("<Placemark><LineString><coordinates>");
  for (int64_t i = 0; i < std::min<int64_t>(Count, 100); ++i) {
    if (i > 0) text.push_back(' ');
    coordinates(i);
  }
  return text.append("</coordinates></LineString></Placemark></Document></kml>");
}

// A file of points to load: its name, its text and the markers it gives.
struct FileCase {
  const char* file;
  std::function<std::string()> text;
  int32_t markers;
};

void WriteFile(const std::string& Name, const std::string& Text) {
  std::ofstream out(Name, std::ios::binary);
  out << Text;
}

class LoaderTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setZoomEffect(false);
    map->setCenter(0, 0);
    map->SetZoom(8);
    for (int i = 0; i < 4; ++i) Step(*map, 20);
    manager = map->ShapesGroup();
    manager->OnLoadError = [this](TObject* Sender, const std::string& Reason) {
      EXPECT_TRUE(Dispatcher().isMainThread()) << "a failure is reported on the main thread";
      errors.push_back(Reason);
      errorSenders.push_back(Sender);
    };
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }
  // A group whose group-loaded announcements (3027, handled by the map) are counted.
  TLWShapes* Group(const std::string& Name) {
    TLWShapes* g = map->getShapesGroup(Name);
    g->OnLoad = [this](TObject*) {
      EXPECT_TRUE(Dispatcher().isMainThread()) << "a load is announced on the main thread";
      ++loads;
    };
    return g;
  }
  // Steps and paints the map until Done holds (at most Seconds of real time); the frames
  // painted meanwhile are counted in frames.
  bool PumpUntil(const std::function<bool()>& Done, int Seconds = 120) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done() && std::chrono::steady_clock::now() < limit) {
      Step(*map, 17);
      map->Repaint();
      ++frames;
      Dispatcher().pumpUntil([&] { return Done(); }, 2);
    }
    return Done();
  }
  // A group as Group gives it, with the announcements and failures counted afresh.
  TLWShapes* FreshGroup(const std::string& Name) {
    loads = 0;
    errors.clear();
    errorSenders.clear();
    return Group(Name);
  }
  // Once the group settled: announced once, out of its load and its update, and its failure
  // reported with Error in the reason (no failure when Error is empty).
  void ExpectEnded(TLWShapes* g, const char* Error) {
    EXPECT_EQ(loads, 1) << "announced once, also after a failure";
    EXPECT_FALSE(g->isLoading());
    EXPECT_EQ(g->UpdateCount(), 0);
    if (*Error == '\0') {
      EXPECT_TRUE(errors.empty()) << errors.front();
      return;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(Error), std::string::npos) << errors[0];
    EXPECT_EQ(errorSenders[0], g);
  }
  // The group is loaded and its announcement handled by the map.
  bool Settled(TLWShapes* g) {
    const bool loaded = PumpUntil([&] { return g->Ready() && g->LoaderCount() == 0; });
    for (int i = 0; i < 10; ++i) Step(*map, 20);
    return loaded;
  }

  std::unique_ptr<TestMap> map;
  TLWShapesGroup* manager = nullptr;
  TempDir dir;
  int loads = 0;
  int64_t frames = 0;
  std::vector<std::string> errors;
  std::vector<TObject*> errorSenders;
};

// Serves three features at "/slow.geojson", 300 ms after each request.
void ServeSlowCollection(TestServer& Server) {
  Server.On("/slow.geojson", [](const TRecordedRequest&, TTestResponse& r) {
    r.DelayMs = 300;
    r.ContentType = "application/geo+json";
    r.Body = FeatureCollection(3);
  });
}

// ---- Large files --------------------------------------------------------------------------------

TEST_F(LoaderTest, LargeFilesLoadOnAWorkerWhileTheMapKeepsPainting) {
  const FileCase cases[] = {
      {"points.geojson", [] { return FeatureCollection(200000); }, 200000},
      {"points.geojsonl", [] { return FeatureLines(50000); }, 50000},
      {"points.csv", [] { return CsvPoints(100000); }, 100000},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.file(c.file), c.text());
    TLWShapes* g = Group(c.file);
    loads = 0;
    frames = 0;
    const uint64_t rendersBefore = map->RenderCount();
    ASSERT_TRUE(g->ASyncLoadFromFile(dir.file(c.file)));
    // The call returns at once: the group is loading and is not drawn meanwhile.
    EXPECT_TRUE(g->isLoading());
    EXPECT_EQ(g->LoaderCount(), 1);
    ASSERT_TRUE(Settled(g));
    EXPECT_GT(map->RenderCount() - rendersBefore, 1u) << "the map painted while the worker read";
    EXPECT_EQ(g->Markers()->Count(), c.markers);
    EXPECT_EQ(g->UpdateCount(), 0);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The last marker stands where the last record puts it.
    const TLWShapeMarker* last = g->Markers()->getMarker(c.markers - 1);
    EXPECT_NEAR(last->Latitude(), GridLat(c.markers - 1), 1e-9);
    EXPECT_NEAR(last->Longitude(), GridLng(c.markers - 1), 1e-9);
    map->ShapesGroup()->RemoveShapes(g);
  }
}

// ---- Zoom changes during a load ----------------------------------------------------------------

// The main thread zooms to and fro while a worker places markers: once the group is loaded (and
// before any further frame) every marker stands where the final zoom and view put it.
TEST_F(LoaderTest, MarkersLoadedWhileTheMapZoomsStandWhereTheFinalZoomPutsThem) {
  const FileCase cases[] = {
      {"zoom.geojson", [] { return FeatureCollection(60000); }, 60000},
      {"zoom.csv", [] { return CsvPoints(60000); }, 60000},
      {"zoom.kml", [] { return KmlPoints(20000); }, 20000},
  };
  const uint8_t zooms[] = {6, 11, 9, 13};
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.file(c.file), c.text());
    TLWShapes* g = Group(c.file);
    ASSERT_TRUE(g->ASyncLoadFromFile(dir.file(c.file)));
    int64_t turn = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(g->Ready() && g->LoaderCount() == 0) && std::chrono::steady_clock::now() < limit) {
      map->SetZoom(zooms[turn++ % 4]);
      Dispatcher().pumpUntil([&] { return g->Ready() && g->LoaderCount() == 0; }, 1);
    }
    ASSERT_TRUE(g->Ready() && g->LoaderCount() == 0);
    ASSERT_EQ(g->Markers()->Count(), c.markers);
    const TLWWorldInfo& w = *map->WorldInfo();
    int32_t misplaced = 0;
    for (int32_t i = 0; i < c.markers; i += 97) {
      const TLWShapeMarker* m = g->Markers()->getMarker(i);
      int64_t x = 0, y = 0;
      w.LatLngToXY(m->Latitude(), m->Longitude(), x, y);
      if (std::abs(m->X() - x) > 1 || std::abs(m->Y() - y) > 1) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0) << "at zoom " << int{w.Zoom()};
    map->ShapesGroup()->RemoveShapes(g);
    map->SetZoom(8);
  }
}

// ---- Inputs queued on one worker ------------------------------------------------------------

TEST_F(LoaderTest, InputsQueuedOnOneWorkerLoadInOrderAndAnnounceOnce) {
  TestServer server;
  ServeSlowCollection(server);
  WriteFile(dir.file("second.geojsonl"), FeatureLines(2));
  TLWShapes* g = Group("queued");
  ASSERT_TRUE(g->ASyncLoadFromFile("!" + server.Url("/slow.geojson")));
  // Both join the worker that waits for the address.
  ASSERT_TRUE(g->ASyncLoadFromFile(dir.file("second.geojsonl")));
  g->setToGeoJSon(R"({"type":"Point","coordinates":[10,20]})");
  EXPECT_EQ(g->LoaderCount(), 1);
  EXPECT_EQ(g->Markers()->Count(), 0);
  ASSERT_TRUE(Settled(g));
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(errors.empty());
  const std::vector<std::pair<double, double>> expected = {{GridLat(0), GridLng(0)}, {GridLat(1), GridLng(1)},
                                                           {GridLat(2), GridLng(2)}, {GridLat(0), GridLng(0)},
                                                           {GridLat(1), GridLng(1)}, {20, 10}};
  ASSERT_EQ(g->Markers()->Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(g->Markers()->getMarker(static_cast<int32_t>(i))->Latitude(), expected[i].first, 1e-9) << i;
    EXPECT_NEAR(g->Markers()->getMarker(static_cast<int32_t>(i))->Longitude(), expected[i].second, 1e-9) << i;
  }
  // Once the worker ended, a new input starts a new loader.
  g->setToGeoJSon(R"({"type":"Point","coordinates":[11,21]})");
  EXPECT_EQ(g->LoaderCount(), 1);
  ASSERT_TRUE(Settled(g));
  EXPECT_EQ(g->Markers()->Count(), 7);
  EXPECT_EQ(loads, 2);
}

TEST_F(LoaderTest, AGeoJSONTextReadAtOnceWaitsForTheInputsGivenBeforeIt) {
  TestServer server;
  ServeSlowCollection(server);
  TLWShapes* g = Group("read");
  ASSERT_TRUE(g->ASyncLoadFromFile("!" + server.Url("/slow.geojson")));
  ASSERT_EQ(g->LoaderCount(), 1);
  // The group has one GeoJSON reader, busy with the loader's input: this text comes after it.
  g->ReadGeoJSon(R"({"type":"Point","coordinates":[10,20]})");
  EXPECT_EQ(g->LoaderCount(), 0);
  ASSERT_EQ(g->Markers()->Count(), 4);
  EXPECT_NEAR(g->Markers()->getMarker(0)->Latitude(), GridLat(0), 1e-9);
  EXPECT_NEAR(g->Markers()->getMarker(3)->Latitude(), 20, 1e-9);
  ASSERT_TRUE(Settled(g));
  EXPECT_TRUE(errors.empty());
}

// ---- Formats and failures -------------------------------------------------------------------

TEST_F(LoaderTest, EachFormatLoadsAndAFailedLoadSaysWhyAndStillAnnounces) {
  TestServer server;
  const std::string kml =
      R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)"
      R"(<Placemark><name>a</name><Point><coordinates>2.35,48.85</coordinates></Point></Placemark>)"
      R"(<Placemark><LineString><coordinates>2,48 3,49</coordinates></LineString></Placemark>)"
      R"(</Document></kml>)";
  server.On("/doc.kml", [&](const TRecordedRequest&, TTestResponse& r) { r.Body = kml; });
  server.On("/cut.kml", [&](const TRecordedRequest&, TTestResponse& r) { r.Body = kml.substr(0, 150); });
  server.On("/doc.wkt", [](const TRecordedRequest&, TTestResponse& r) { r.Body = "POINT (2 48)"; });
  const std::string gpx =
      R"(<?xml version="1.0"?><gpx version="1.1" creator="t"><wpt lat="48.85" lon="2.35"><name>w</name></wpt>)"
      R"(<trk><trkseg><trkpt lat="48" lon="2"/><trkpt lat="49" lon="3"/></trkseg></trk></gpx>)";
  WriteFile(dir.file("doc.gpx"), gpx);
  WriteFile(dir.file("cut.gpx"), gpx.substr(0, 90));
  WriteFile(dir.file("doc.kml"), kml);
  WriteFile(dir.file("holes.wkt"),
            "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2))\nPOINT (1 1)\nLINESTRING (0 0, 1 1)\n");
  WriteFile(dir.file("bad.wkt"), "POINT (1 1)\nPOLYGON ((0 0, 1 0\nLINESTRING (0 0, 1 1)\n");
  WriteFile(dir.file("cut.geojson"), FeatureCollection(5).substr(0, 300));
  WriteFile(dir.file("bad.csv"), "name,latitude,longitude\r\na,48.85,2.35\r\nb,north,2.35\r\n");
  WriteFile(dir.file("map.txt"), "[markers]\r\nlat=48.85;lng=2.35;\r\nlat=48.86;lng=2.36;\r\n");
  struct Case {
    std::string input;
    int32_t markers, lines, polygons;
    const char* error;  // part of the reason, empty when the load succeeds
  };
  const Case cases[] = {
      {dir.file("doc.kml"), 1, 1, 0, ""},
      {"!" + server.Url("/doc.kml"), 1, 1, 0, ""},
      {dir.file("doc.gpx"), 1, 1, 0, ""},
      {dir.file("holes.wkt"), 1, 1, 2, ""},
      {"!" + server.Url("/doc.wkt"), 1, 0, 0, ""},
      {dir.file("map.txt"), 2, 0, 0, ""},
      {"!" + server.Url("/cut.kml"), -1, -1, -1, "not read whole"},
      {dir.file("cut.gpx"), -1, -1, -1, "not read whole"},
      {dir.file("bad.wkt"), 1, 0, 0, "(line 2; 1 geometry before it was loaded)"},
      {dir.file("cut.geojson"), -1, -1, -1, "not read whole"},
      {dir.file("missing.geojson"), 0, 0, 0, "does not exist"},
      {"!" + server.Url("/none.geojson"), 0, 0, 0, "nothing could be downloaded"},
      {dir.file("bad.csv"), 1, 0, 0, "record 3"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TLWShapes* g = FreshGroup("format" + std::to_string(n++));
    ASSERT_TRUE(g->ASyncLoadFromFile(c.input));
    ASSERT_TRUE(Settled(g));
    ExpectEnded(g, c.error);
    if (c.markers >= 0) {
      EXPECT_EQ(g->Markers()->Count(), c.markers);
      EXPECT_EQ(g->Lines()->Count(), c.lines);
      EXPECT_EQ(g->Polygones()->Count(), c.polygons);
    }
  }
}

// A file from which nothing at all could be taken (an empty GPX file, a document whose every
// position is off the globe) is told apart from one that holds nothing: the map's LoadFromFile
// reports what was refused, and announces the load all the same.
TEST_F(LoaderTest, AFileFromWhichNothingCouldBeTakenSaysWhatWasRefused) {
  const std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="t">)";
  WriteFile(dir.file("empty.gpx"), "");
  WriteFile(dir.file("offglobe.gpx"), gpx + R"(<wpt lat="91" lon="2"><name>w</name></wpt></gpx>)");
  WriteFile(dir.file("nothing.gpx"), gpx + "</gpx>");
  WriteFile(dir.file("offglobe.geojson"),
            R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"n":1},)"
            R"("geometry":{"type":"Point","coordinates":[2,1e999]}}]})");
  WriteFile(dir.file("nothing.geojson"), R"({"type":"FeatureCollection","features":[]})");
  const struct {
    std::string file;
    const char* error;  // part of the reason, empty when the load succeeds
  } cases[] = {
      {dir.file("empty.gpx"), "the document is empty"},
      {dir.file("offglobe.gpx"), "nothing could be taken from it: a wpt without a valid position"},
      {dir.file("offglobe.geojson"), "nothing could be taken from it: 1 position(s) not on the globe"},
      {dir.file("nothing.gpx"), ""},
      {dir.file("nothing.geojson"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    map->getShapes()->Clear();
    TLWShapes* g = FreshGroup("");
    map->LoadFromFile(c.file);
    ASSERT_TRUE(Settled(g));
    ExpectEnded(g, c.error);
    EXPECT_EQ(g->Count(), 0);
  }
}

// Every reader says what it left out in the same way: the map's LoadFromFile keeps the rest and
// the load's error path (OnLoadError, or for CSV the exception of the load) gives the reason,
// each message on a line of its own, so that a host can list them. A line or polygon with a
// position off the globe is left out whole; a GPS track loses the fix alone.
TEST_F(LoaderTest, EveryReaderSaysWhatItLeftOutAndTheRestLoads) {
  const std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="t">)";
  const std::string kml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)";
  const auto feature = [](const std::string& geometry) {
    return R"({"type":"Feature","properties":{},"geometry":)" + geometry + "}";
  };
  const struct {
    const char* file;
    std::string text;
    int32_t markers, lines, polygons;
    std::vector<std::string> said;  // each line of the reason after the first holds one of these, in order
  } cases[] = {
      {"wpt.gpx", gpx + R"(<wpt lat="100" lon="2"/><wpt lat="48" lon="2"/><wpt lat="1" lon="nan"/></gpx>)", 1, 0, 0,
       {"was not read whole: a wpt without a valid position (lat \"100\"", "a wpt without a valid position (lat \"1\", lon \"nan\")"}},
      {"track.gpx",
       gpx + R"(<trk><trkseg><trkpt lat="48" lon="2"/><trkpt lat="abc" lon="2"/><trkpt lat="49" lon="3"/></trkseg></trk></gpx>)",
       0, 1, 0, {"was not read whole: a trkpt without a valid position (lat \"abc\""}},
      {"point.kml",
       kml + R"(<Placemark><Point><coordinates>2,100</coordinates></Point></Placemark><Placemark><Point>)"
             R"(<coordinates>2,48</coordinates></Point></Placemark></Document></kml>)",
       1, 0, 0, {"was not read whole: a point with 1 coordinate tuple(s) that are no position on the globe"}},
      {"line.kml",
       kml + R"(<Placemark><LineString><coordinates>2,48 nan,49 3,50</coordinates></LineString></Placemark>)"
             R"(<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing>)"
             R"(</outerBoundaryIs></Polygon></Placemark></Document></kml>)",
       0, 0, 1, {"was not read whole: a line with 1 coordinate tuple(s) that are no position on the globe"}},
      {"point.geojson",
       R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"Point","coordinates":[2,100]})") + "," +
           feature(R"({"type":"LineString","coordinates":[[2,48],[3,49]]})") + "]}",
       0, 1, 0, {"the GeoJSON was not read whole: 1 position(s) not on the globe"}},
      {"line.geojson",
       R"({"type":"FeatureCollection","features":[)" + feature(R"({"type":"LineString","coordinates":[[2,48],[3,"x"]]})") +
           "," + feature(R"({"type":"Point","coordinates":[2,48]})") + "," +
           feature(R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]],[[0.1,0.1],[0.2,0.1],[0.2,91],[0.1,0.1]]]})") +
           "]}",
       1, 0, 0, {"the GeoJSON was not read whole: 2 line(s) or polygon(s) with a position not on the globe"}},
      {"shapes.wkt", "LINESTRING (2 48, 3 95)\nPOINT (2 48)\n", 1, 0, 0,
       {"the WKT was not read whole: 1 shape with a position outside -90..90 / -180..180 was left out"}},
      {"rows.csv", "name,latitude,longitude\r\na,100,2\r\nb,48,2\r\nc,48,east\r\n", 1, 0, 0,
       {"was not read whole: record 2: ", "record 4: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.file(c.file), c.text);
    map->getShapes()->Clear();
    TLWShapes* g = FreshGroup("");
    std::string reason;
    try {
      map->LoadFromFile(dir.file(c.file));
    } catch (const EMapDataFormatError& e) {
      reason = e.what();  // CSV is read before the call returns
    }
    ASSERT_TRUE(Settled(g));
    if (reason.empty()) {
      ExpectEnded(g, c.said.front().c_str());
      ASSERT_EQ(errors.size(), 1u);
      reason = errors[0];
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at <= reason.size();) {
      const size_t end = std::min(reason.find('\n', at), reason.size());
      lines.push_back(reason.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), c.said.size()) << reason;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.said[i]), std::string::npos) << lines[i];
    EXPECT_EQ(g->Markers()->Count(), c.markers);
    EXPECT_EQ(g->Lines()->Count(), c.lines);
    EXPECT_EQ(g->Polygones()->Count(), c.polygons);
  }
}

// Documents of other producers (GDAL's and gpxpy's test files, libkml's samples, a Garmin
// export, the RFC examples) hold nothing the readers leave out: the map loads them without a
// report, now that every reader reports what it leaves out.
TEST_F(LoaderTest, DocumentsOfOtherProducersLoadWithoutAReport) {
  const char* files[] = {"gpx/gdal_test.gpx",          "gpx/gpxpy_gpx10.gpx",
                         "gpx/garmin_gpxtpx.gpx",      "kml/libkml_kmlsamples_abridged.kml",
                         "kml/gdal_gxtrack.kml",       "kml/gdal_non_conformant_multi.kml",
                         "kml/gdal_placemark_with_kml_prefix.kml", "geojson/rfc7946_appendix_a.geojson",
                         "geojson/epsg3857.geojson",   "geojson/gdal_featurecollection_pointz.json"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    map->getShapes()->Clear();
    TLWShapes* g = FreshGroup("");
    map->LoadFromFile(test::DataFile(file));
    ASSERT_TRUE(Settled(g));
    ExpectEnded(g, "");
    EXPECT_GT(g->Count(), 0);
  }
}

// A file that holds no map data of the format its name gives (a GeoJSON text named ".kml", JSON
// named ".gpx", XML named ".wkt" or ".geojson", bytes named ".csv", an empty file) is reported
// with the reason, not loaded as an empty group without a word.
TEST_F(LoaderTest, AFileHoldingNoDataOfItsFormatSaysSo) {
  const std::string json = R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                           R"("geometry":{"type":"Point","coordinates":[2,48]}}]})";
  const std::string xml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document/></kml>)";
  const struct {
    const char* file;
    std::string text;
    const char* reason;
  } cases[] = {
      {"geojson.kml", json, "the document holds no KML"},
      {"gpx.kml", R"(<?xml version="1.0"?><gpx version="1.1"><wpt lat="1" lon="2"/></gpx>)", "the document holds no KML"},
      {"empty.kml", "", "the document holds no KML"},
      {"json.gpx", json, "the document holds no gpx element"},
      {"xml.wkt", xml, "Unknown geometry type"},
      {"xml.geojson", xml, "the GeoJSON text is not valid"},
      {"binary.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), "the header names neither"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir.file(c.file), c.text);
    map->getShapes()->Clear();
    TLWShapes* g = FreshGroup("");
    std::string reason;
    try {
      map->LoadFromFile(dir.file(c.file));
    } catch (const std::exception& e) {
      reason = e.what();
    }
    ASSERT_TRUE(Settled(g));
    if (reason.empty() && !errors.empty()) reason = errors.front();
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(g->Count(), 0);
  }
}

// One cap for every reader: 150 records left out keep the first kMaxLoadMessages messages and
// one closing line that counts the other 50, whichever reader read them.
TEST(LoadMessages, EveryReaderKeepsTheSameNumberOfLines) {
  constexpr int kBad = 150;
  std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="t"><wpt lat="1" lon="2"/>)";
  std::string kml = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)"
                    R"(<Placemark><Point><coordinates>2,1</coordinates></Point></Placemark>)";
  std::string geojson = R"({"type":"FeatureCollection","features":[{"type":"Point","coordinates":[2,1]})";
  std::string stream = R"({"type":"Point","coordinates":[2,1]})";
  std::string csv = "name,latitude,longitude\r\na,1,2\r\n";
  for (int i = 0; i < kBad; ++i) {
    const std::string n = std::to_string(i);
    gpx += R"(<wpt lat="100" lon=")" + n + R"("/>)";
    kml += "<Placemark><Point><coordinates>" + n + ",100</coordinates></Point></Placemark>";
    geojson += R"(,{"type":"LineString","coordinates":[[1,2],[)" + n + ",100]]}";
    stream += "\n" + std::string(R"({"type":"Circle","radius":)") + n + "}";
    csv += "b" + n + ",100," + n + "\r\n";
  }
  gpx += "</gpx>";
  kml += "</Document></kml>";
  geojson += "]}";
  test::TempDir dir;
  {
    std::ofstream out(dir.file("rows.csv"), std::ios::binary);
    out << csv;
  }
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  std::vector<std::pair<std::string, std::vector<std::string>>> said(5);
  said[0].first = "GPX";
  GpxToLWMap(gpx, &said[0].second);
  said[1].first = "KML";
  KmlToLWMap(kml, "", &said[1].second);
  said[2].first = "GeoJSON text";
  GeoJSONtoLWMAP(geojson, &said[2].second);
  said[3].first = "GeoJSON into a group";
  TLWShapes& group = *manager.getShapes("g");
  group.GeoJSONParser()->setJSON(stream);
  said[3].second = group.GeoJSONParser()->Messages();
  said[4].first = "CSV";
  group.getCsv()->LoadFromFile(dir.file("rows.csv"));
  said[4].second = group.getCsv()->Messages();
  // A group's GeoJSON load hands on what its texts left out, under the same cap.
  said.emplace_back("GeoJSON load of a group", std::vector<std::string>());
  std::vector<std::string> problems;
  group.BeginUpdate();
  ReadGeoJSONInput(group, stream, problems, &said[5].second);
  group.EndUpdate(false);
  EXPECT_TRUE(problems.empty());
  for (const auto& [reader, messages] : said) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(messages.size(), kMaxLoadMessages + 1);
    EXPECT_EQ(messages.back(), "50 more messages not listed");
    // The first one kept is the first left out.
    EXPECT_TRUE(messages.front().find("100") != std::string::npos || messages.front().find("no feature") != std::string::npos)
        << messages.front();
  }
}

// A text given to a setter: the call returns with the group loading; a text that does not read
// whole keeps what came before the fault, says why and is announced all the same.
TEST_F(LoaderTest, ATextGivenToASetterLoadsOnAWorkerAndAFaultSaysWhy) {
  using Setter = void (TLWShapes::*)(const std::string&);
  struct Case {
    const char* kind;
    Setter set;
    std::string text;
    int32_t markers;
    const char* error;  // part of the reason, empty when the text reads whole
  };
  const std::string kml = R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Document>)"
                          R"(<Placemark><Point><coordinates>2,48</coordinates></Point></Placemark>)";
  const std::string gpx = R"(<gpx version="1.1" creator="t"><wpt lat="48" lon="2"/>)";
  const std::string features = std::string(R"({"type":"FeatureCollection","features":[)") + PointFeature(0) + "," + PointFeature(1);
  const Case cases[] = {
      {"GeoJSON", &TLWShapes::setToGeoJSon, features + "]}", 2, ""},
      {"GeoJSON", &TLWShapes::setToGeoJSon, features + R"(,{"type":"Feature","geometry":{"type":"Po)", 2, "not read whole"},
      {"GeoJSON", &TLWShapes::setToGeoJSon, "{", 0, "not read whole"},
      {"KML", &TLWShapes::setToKml, kml + "</Document></kml>", 1, ""},
      {"KML", &TLWShapes::setToKml, kml + "<Placemark><Point><coordin", 1, "not read whole"},
      {"GPX", &TLWShapes::setToGpx, gpx + "</gpx>", 1, ""},
      {"GPX", &TLWShapes::setToGpx, gpx + R"(<trk><trkseg><trkpt lat="1" lon="2"/>)", 1, "not read whole"},
      {"WKT", &TLWShapes::setToWKT, "POINT (2 48)\nPOINT (3 49)", 2, ""},
      {"WKT", &TLWShapes::setToWKT, "POINT (2 48)\nLINESTRING (-60 40", 1, "Expected \")\""},
      {"WKT", &TLWShapes::setToWKT, "POLYGON ((0 0, 1 0", 0, "Expected"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.text);
    TLWShapes* g = FreshGroup("text" + std::to_string(n++));
    (g->*c.set)(c.text);
    EXPECT_TRUE(g->isLoading());
    EXPECT_EQ(g->LoaderCount(), 1);
    ASSERT_TRUE(Settled(g));
    ExpectEnded(g, c.error);
    EXPECT_EQ(g->Markers()->Count(), c.markers);
  }
}

TEST_F(LoaderTest, AWktPolygonKeepsItsHoleLinkedToItsOutline) {
  TLWShapes* g = Group("holes");
  WriteFile(dir.file("one.wkt"),
            "GEOMETRYCOLLECTION (POINT (1 1), POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 2)))");
  ASSERT_TRUE(g->ASyncLoadFromFile(dir.file("one.wkt")));
  ASSERT_TRUE(Settled(g));
  ASSERT_EQ(g->Polygones()->Count(), 2);
  TLWShapePolygone* outline = g->Polygones()->getPoly(0);
  TLWShapePolygone* hole = g->Polygones()->getPoly(1);
  EXPECT_EQ(hole->HoleParent(), outline);
  EXPECT_EQ(outline->Count(), 5);
  EXPECT_EQ(hole->Count(), 4);
  EXPECT_EQ(g->Markers()->Count(), 1);
}

// ---- Stopping a load ------------------------------------------------------------------------

class LoaderStopTest : public LoaderTest {
protected:
  void SetUp() override {
    LoaderTest::SetUp();
    WriteFile(dir.file("big.geojson"), FeatureCollection(kBig));
    WriteFile(dir.file("big.csv"), CsvPoints(kBig));
  }
  // Starts a load of the file and waits until the worker made some shapes, not all. The CSV
  // reader reads a large file on several threads and takes each run in whole, fast enough to end
  // before the main thread sees its first markers; here its records go one by one and slowly,
  // through a position hook, so that the load is sure to be found mid-way.
  TLWShapes* MidLoad(const std::string& Name, const std::string& File) {
    TLWShapes* g = Group(Name);
    if (File.ends_with(".csv"))
      g->Csv()->OnConvertLatLng = [n = 0](double&, double&) mutable {
        if (++n > 100) std::this_thread::sleep_for(std::chrono::microseconds(200));
      };
    EXPECT_TRUE(g->ASyncLoadFromFile(dir.file(File)));
    EXPECT_TRUE(Dispatcher().pumpUntil([&] { return g->Markers()->Count() > 10; }, 60000));
    return g;
  }
  // Stops the group's loaders and checks that the group is out of its load and its update, that
  // nothing more is taken in while the map steps and that nothing is announced; the markers kept.
  int32_t StopAndExpectNothingMore(TLWShapes* g) {
    g->StopLoaders();
    EXPECT_EQ(g->LoaderCount(), 0);
    EXPECT_FALSE(g->isLoading());
    EXPECT_EQ(g->UpdateCount(), 0);
    const int32_t kept = g->Markers()->Count();
    for (int i = 0; i < 20; ++i) Step(*map, 20);
    EXPECT_EQ(g->Markers()->Count(), kept);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(errors.empty());
    return kept;
  }
  static constexpr int64_t kBig = 200000;
};

TEST_F(LoaderStopTest, AnAbortedLoadStopsMidWayAndAnnouncesNothing) {
  for (const char* file : {"big.geojson", "big.csv"}) {
    SCOPED_TRACE(file);
    loads = 0;
    EXPECT_LT(StopAndExpectNothingMore(MidLoad(file, file)), kBig);
  }
}

TEST_F(LoaderStopTest, AParallelCsvLoadStoppedAtOnceKeepsWhatItTookAndAnnouncesNothing) {
  // Stopped before the main thread handles any message: however far the helpers got, nothing
  // more is taken in afterwards, the group is left out of its update and nothing is announced.
  TLWShapes* g = Group("parallel");
  ASSERT_TRUE(g->ASyncLoadFromFile(dir.file("big.csv")));
  EXPECT_LE(StopAndExpectNothingMore(g), kBig);
}

TEST_F(LoaderStopTest, AGroupRemovedMidLoadGoesOnceItsWorkerStopped) {
  TLWShapes* g = MidLoad("removed", "big.geojson");
  g->Remove();
  EXPECT_FALSE(g->Visible());
  EXPECT_TRUE(PumpUntil([&] { return !manager->isExistsShapes("removed"); }, 60));
  EXPECT_EQ(loads, 0);
  // A group of that name is a fresh one.
  EXPECT_EQ(map->getShapesGroup("removed")->Count(), 0);
}

// The same for the loads of texts given to the setters.
TEST_F(LoaderStopTest, AGroupOrAMapFreedWhileASetterLoadsStopsAndJoinsItsWorker) {
  std::string points;
  for (int64_t i = 0; i < kBig; ++i) points.append("POINT (1 2)\n");
  const auto midLoad = [&](const std::string& Name, bool Wkt) {
    TLWShapes* g = Group(Name);
    if (Wkt) g->setToWKT(points);
    else g->setToGeoJSon(FeatureCollection(kBig));
    EXPECT_TRUE(Dispatcher().pumpUntil([&] { return g->Markers()->Count() > 10; }, 60000));
    return g;
  };
  for (bool wkt : {false, true}) {
    SCOPED_TRACE(wkt ? "WKT" : "GeoJSON");
    TLWShapes* g = midLoad("freed", wkt);
    manager->RemoveShapes(g);
    EXPECT_FALSE(manager->isExistsShapes("freed"));
    for (int i = 0; i < 20; ++i) Step(*map, 20);
    EXPECT_EQ(loads, 0);
  }
  midLoad("a", false);
  midLoad("b", true);
  map.reset();
  for (int i = 0; i < 20; ++i) Tick(20);
  EXPECT_EQ(loads, 0);
}

TEST_F(LoaderStopTest, AGroupOrAMapFreedMidLoadStopsAndJoinsItsWorker) {
  TLWShapes* g = MidLoad("freed", "big.csv");
  manager->RemoveShapes(g);
  EXPECT_FALSE(manager->isExistsShapes("freed"));
  for (int i = 0; i < 20; ++i) Step(*map, 20);
  EXPECT_EQ(loads, 0);
  MidLoad("a", "big.geojson");
  MidLoad("b", "big.csv");
  map.reset();
  // Nothing of the freed map runs later.
  for (int i = 0; i < 20; ++i) Tick(20);
  EXPECT_EQ(loads, 0);
}

}  // namespace
}  // namespace orvane::test
