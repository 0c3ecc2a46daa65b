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
