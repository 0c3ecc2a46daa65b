// The map text ("[map]", groups, geofences, grids), files by extension and the shape API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "core/ulwOpenLocationCode.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

struct ViewAccess : TestMap {
  using TOrvaneControl::applyCenter;
  using TOrvaneControl::applyZoom;
};
ViewAccess& View(TestMap& map) { return static_cast<ViewAccess&>(map); }

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class MapTextTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    dir = fs::temp_directory_path() / ("lw-maptext-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    ControlTest::TearDown();
  }
  // A map whose every [map] setting differs from the format's defaults.
  void Customise(TestMap& map) {
    map.setTileServer(tsOpenTopoMap);
    map.getTileServerInfo()->setStyle("winter");
    View(map).applyCenter(45.123456789, -1.5);
    View(map).applyZoom(11);
    map.setMarginHint(12);
    map.setDefaultHintProperty("label");
    map.setZoomScaleFactor(35);
    map.setMaxDayInCache(2.75);
    map.setFocusedShapeWhenHovering(false);
    map.setFocusedShapeWhenClicking(false);
    map.setOnlyOneOpenInfoWindow(true);
    map.setUseInfoWindowDescription(true);
    map.setDraggable(false);
    map.setNotMoveMapIfMouseReachesEdge(true);
    map.setOnlyLocal(true);
    map.setUserAgent("agent/2");
    map.setMinLowZoom(8);
    map.setUseLowZoom(false);
    map.setReticle(true);
    map.setReticleColor(0x80FF2010);
  }
  fs::path dir;
};

TEST_F(MapTextTest, MapSectionRoundTripsThroughANewMap) {
  std::unique_ptr<TestMap> source(NewMap());
  source->Clear();  // as reading with replacement does: the geofence list exists
  Customise(*source);
  const std::string text = source->getToTxt();
  EXPECT_EQ(text.rfind("[map]\r\ndraggable=false\r\nNotMoveMapIfMouseReachesEdge=true\r\nonlylocal=true\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\r\nreticleColor=$80FF2010\r\n"), std::string::npos);  // alpha kept
  EXPECT_NE(text.find("\r\nFocusedShapeWhenclicking=false\r\n"), std::string::npos);

  std::unique_ptr<TestMap> target(NewMap());
  target->setToTxt(text);
  EXPECT_EQ(target->getToTxt(), text);
  EXPECT_EQ(target->getTileServer(), tsOpenTopoMap);
  EXPECT_EQ(target->Zoom(), 11);
  EXPECT_EQ(target->ReticleColor(), 0x80FF2010u);
  EXPECT_EQ(target->UserAgent(), "agent/2");
  EXPECT_TRUE(target->MapServer()->OnlyLocal());
}

// The provider is applied before the zoom: a zoom beyond the previous provider's range holds.
TEST_F(MapTextTest, TheProviderIsReadBeforeTheZoom) {
  std::unique_ptr<TestMap> map(NewMap());
  map->setTileServer(tsOpenTopoMap);
  ASSERT_EQ(map->MaxZoom(), 17);
  map->setToTxt("[map]\r\nzoom=19\r\ntileserver=" + tsToString(tsOSM) + "\r\n");
  EXPECT_EQ(map->getTileServer(), tsOSM);
  EXPECT_EQ(map->Zoom(), 19);
}

TEST_F(MapTextTest, MissingOrUnreadableKeysTakeTheFormatsDefaults) {
  std::unique_ptr<TestMap> map(NewMap());
  Customise(*map);
  map->setToTxt("[other]\r\nzoom=3\r\n");
  EXPECT_DOUBLE_EQ(map->latitude(), 43.232951);
  EXPECT_DOUBLE_EQ(map->longitude(), 0.078082);
  EXPECT_EQ(map->Zoom(), 14);
  EXPECT_EQ(map->getTileServer(), tsOSM);
  EXPECT_EQ(map->MinLowZoom(), 5);  // a new map has 1
  EXPECT_TRUE(map->FocusedShapeWhenHovering());
  EXPECT_EQ(map->ReticleColor(), 0xFF000000u);
  EXPECT_DOUBLE_EQ(map->MaxDayInCache(), 30);

  // Names ignore letter case, the first line of a name counts, bad values give the default.
  map->setToTxt("[MAP]\r\nZOOM=9\r\nzoom=4\r\ntileserver=NO-SUCH\r\ndraggable=perhaps\r\nlatitude=abc\r\n");
  EXPECT_EQ(map->Zoom(), 9);
  EXPECT_EQ(map->getTileServer(), tsOSM);
  EXPECT_TRUE(map->Draggable());
  EXPECT_DOUBLE_EQ(map->latitude(), 43.232951);
}

TEST_F(MapTextTest, SectionsTakingPart) {
  using S = TToTxtType;
  const struct {
    const char* Name;
    S Set, Want;
  } cases[] = {
      {"empty means all", S{}, S{ttaMap, ttaOverlays, ttaReplace, ttaGeofences, ttaGrids}},
      {"grids alone", S{ttaGrids}, S{ttaMap, ttaOverlays, ttaGrids}},
      {"geofences and replace", S{ttaGeofences, ttaReplace}, S{ttaMap, ttaOverlays, ttaGeofences, ttaReplace}},
      {"overlays alone stay", S{ttaOverlays}, S{ttaOverlays}},
      {"map alone stays", S{ttaMap}, S{ttaMap}},
  };
  std::unique_ptr<TestMap> map(NewMap());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    map->setToTxtType(c.Set);
    EXPECT_EQ(map->ToTxtType(), c.Want);
  }
  // Without the map section the text starts with the other sections.
  map->setToTxtType(S{ttaOverlays, ttaGrids});
  map->setGridsText("g1\r\n");
  const std::string text = map->getToTxt();
  EXPECT_EQ(text.rfind("\r\n", 0), 0u);
  EXPECT_EQ(text.find("[map]"), std::string::npos);
  EXPECT_LT(text.find("[groupes]\r\nname=;"), text.find("\r\n[grids]\r\ng1\r\n"));
}

// Two grids as their text writes them: fixed counts, and cells of 1000 m.
#define GRID_A "a=gt=0;cm=0;cc=#000000;hc=#CD5C5C;cw=2;col=2;row=1;ftn=;fts=11;ftc=#000000;iccop=false;shl=false;nelat=45.01;nelng=5.01;swlat=45;swlng=5"
#define GRID_B "b=gt=0;cm=1000;cc=#102030;hc=#CD5C5C;cw=3;col=1;row=1;ftn=DejaVu Sans;fts=11;ftc=#000000;iccop=true;shl=true;nelat=45.005;nelng=5.005;swlat=45;swlng=5"

TEST_F(MapTextTest, GeofencesAndGridsAreFramedAndKept) {
  std::unique_ptr<TestMap> map(NewMap());
  std::string text = map->getToTxt();
  EXPECT_EQ(text.find("[geofences]"), std::string::npos);  // no geofence list yet
  EXPECT_NE(text.find("\r\n[grids]\r\n"), std::string::npos);
  map->Clear();
  text = map->getToTxt();
  EXPECT_NE(text.find("\r\n[geofences]\r\n"), std::string::npos);

  map->setGeofencesText("C;f;true;true;0;#FF0000;#00FF00;45.000000;5.000000;100;50\r\n");
  map->setGridsText(GRID_A "\r\n");
  text = map->getToTxt();
  std::unique_ptr<TestMap> other(NewMap());
  other->setToTxt(text);  // replaces: the list exists afterwards
  EXPECT_EQ(other->GeofencesText(), "C;f;true;true;0;#FF0000;#00FF00;45.000000;5.000000;100;50\r\n");
  EXPECT_EQ(other->GridsText(), GRID_A "\r\n");
  EXPECT_EQ(other->getToTxt(), text);
}

TEST_F(MapTextTest, WholeMapWithGroups) {
  std::unique_ptr<TestMap> map(NewMap());
  map->AddMarker(43.5, 1.25)->setName("home");
  TLWShapes* route = map->getShapesGroup("route");
  route->setZIndex(3);
  route->setOpacity(60);
  map->AddPOI(44, 2, "route")->setName("stop");
  map->setGridsText(GRID_A "\r\n");
  const std::string text = map->getToTxt();
  // "[map]" first, then the manager's sections and its group list, then the grids.
  const size_t groups = text.find("[groupes]\r\n");
  ASSERT_NE(groups, std::string::npos);
  EXPECT_LT(text.find("[map]"), text.find("[markers]"));
  EXPECT_LT(text.find("[markers]"), text.find("[route.pois]"));
  EXPECT_LT(text.find("[route.pois]"), groups);
  EXPECT_LT(groups, text.find("[grids]"));
  EXPECT_NE(text.find("name=route;", groups), std::string::npos);

  // Read into a map that already holds shapes: replaced (ttaReplace), and written back the same.
  std::unique_ptr<TestMap> other(NewMap());
  other->AddMarker(1, 1, "old");
  other->setToTxt(text);
  EXPECT_EQ(other->getShapesGroup("old")->Count(), 0);
  ASSERT_EQ(other->getShapes()->Markers()->Count(), 1);
  EXPECT_EQ(other->getShapes()->Markers()->getShape(0)->Name(), "home");
  ASSERT_TRUE(other->isGroupExists("route"));
  TLWShapes* read = other->getShapesGroup("route");
  EXPECT_EQ(read->ZIndex(), 3);
  EXPECT_EQ(read->Opacity(), 60);
  ASSERT_EQ(read->Pois()->Count(), 1);
  EXPECT_EQ(read->Pois()->getShape(0)->Name(), "stop");
  EXPECT_EQ(other->getShapesGroup("old")->Count(), 0);
  // What a map writes after reading a text, it reads back unchanged.
  std::unique_ptr<TestMap> first(NewMap());
  first->setToTxt(text);
  const std::string again = first->getToTxt();
  std::unique_ptr<TestMap> second(NewMap());
  second->setToTxt(again);
  EXPECT_EQ(second->getToTxt(), again);

  // Without ttaOverlays the groups are neither written nor read.
  other->setToTxtType(TToTxtType{ttaMap, ttaReplace});
  EXPECT_EQ(other->getToTxt().find("[groupes]"), std::string::npos);
  other->setToTxt(text);
  EXPECT_EQ(other->getShapes()->Count(), 0);  // cleared, nothing read
}

// A map of every kind of shape in several groups, with texts that need escapes, shapes left out
// of the text and settings off their defaults.
void FillEveryKind(TOrvaneControl& map) {
  map.setUserAgent("agent/3");
  map.setReticleColor(0x80FF2010);
  TLWShapeMarker* home = map.AddMarker(43.5, 1.25);
  home->setName("home;=#59#\r\nnext");
  home->setDescription("a\tb");
  home->setHint("<b>hint</b>");
  home->setProperty("kind", "house");
  home->setTag(7);
  map.AddMarker(-33.875, 151.2)->setSerialize(false);
  map.AddMarker(0, 0)->setVisible(false);
  TLWShapePOI* stop = map.AddPOI(44, 2, "route");
  stop->setName("stop");
  stop->setColor(0x40102030);
  TLWShapes* route = map.getShapesGroup("route");
  route->setZIndex(3);
  route->setOpacity(60);
  route->setProperties("a=1;b=x#61#y");
  map.AddLine(std::vector<double>{45, 5, 45.5, 5.5, 46, 5.25}, "route")->setName("track");
  map.setSaveEncodedPolyline(false);
  TLWShapePolygone* outer = map.AddPolygone(std::vector<double>{10, 10, 10, 12, 12, 12, 12, 10}, "zones.1]");
  TLWShapePolygone* hole = map.AddPolygone(std::vector<double>{10.5, 10.5, 10.5, 11, 11, 11}, "zones.1]");
  hole->setHoleParent(outer);
  map.AddInfoWindow(48.8, 2.35, "notes")->setContent("line 1\r\nline 2; with = signs");
  map.setGeofencesText("P;zone;true;true;0;#FF0000;#00FF00;50;_izlhA~rlgdF_{geC~ywl@_kwzCn`{nI\r\n");
  map.setGridsText(GRID_A "\r\n" GRID_B "\r\n");
}

// The map text and its file are written byte for byte as the reference files hold them (made by
// this writer; a change to them is a change of the format that older readers see); the file read
// back gives the same map again, which writes the same file after one more reading.
TEST_F(MapTextTest, TheWholeMapIsWrittenByteForByte) {
  const fs::path data = fs::path(ORVANE_TEST_DATA) / "control";
  std::unique_ptr<TestMap> map(NewMap());
  FillEveryKind(*map);
  EXPECT_EQ(map->getToTxt(), ReadAll(data / "every_kind_text.txt"));
  map->SaveToFile((dir / "map.txt").string());
  EXPECT_EQ(ReadAll(dir / "map.txt"), ReadAll(data / "every_kind_file.txt"));

  std::unique_ptr<TestMap> read(NewMap());
  read->LoadFromFile((data / "every_kind_file.txt").string());
  EXPECT_TRUE(read->LoadMessages().empty()) << read->LoadMessages().front();
  read->SaveToFile((dir / "read.txt").string());
  const std::string reread = ReadAll(data / "every_kind_reread.txt");
  EXPECT_EQ(ReadAll(dir / "read.txt"), reread);
  std::unique_ptr<TestMap> again(NewMap());
  again->LoadFromFile((dir / "read.txt").string());
  again->SaveToFile((dir / "again.txt").string());
  EXPECT_EQ(ReadAll(dir / "again.txt"), reread);
}

// A map whose text is many times the writer's chunk goes to its file a chunk at a time: the file
// is still the text with its blank lines left out, whichever group or list a chunk ends in.
TEST_F(MapTextTest, ALargeMapIsSavedAsItsText) {
  std::unique_ptr<TestMap> map(NewMap());
  map->BeginUpdate();
  for (int g = 0; g < 3; ++g) {
    const std::string group = g == 0 ? std::string() : "g" + std::to_string(g);
    for (int i = 0; i < 4000; ++i) map->AddMarker(10 + i * 1e-3, g + i * 1e-3, group)->setName("m" + std::to_string(i));
    for (int i = 0; i < 500; ++i) map->AddLine(std::vector<double>{1, 1, 2, 2 + i * 1e-3}, group);
  }
  map->EndUpdate();
  const std::string text = map->getToTxt();
  ASSERT_GT(text.size(), 4 * TLWTextSink::kChunk);
  std::string expected("\xEF\xBB\xBF");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) expected.append(line).append("\r\n");
  }
  map->SaveToFile((dir / "large.txt").string());
  EXPECT_EQ(ReadAll(dir / "large.txt"), expected);
}

// A text cut short is refused with the reason and the map keeps what it had; values out of range
// take the key's default; records without the position they need are skipped. Each is reported.
TEST_F(MapTextTest, SectionsAreFoundByTheirWholeHeaderLine) {
  // A header is a line "[name]" once trimmed of blanks, in any letter case; a line that only
  // begins with "[" or mentions a header belongs to the section it stands in.
  // The geofence lines are read (a line of another kind is reported with its number), and
  // written back as the list writes them.
#define FENCE "C;f;true;true;0;#FF0000;#00FF00;45.000000;5.000000;100;50"
  const struct {
    const char* Text;
    const char* Geofences;
    const char* Grids;
    std::vector<std::string> Messages;
  } cases[] = {
      {"[geofences]\r\n" FENCE "\r\n[grids]\r\n" GRID_A "\r\n", FENCE "\r\n", GRID_A "\r\n", {}},
      {"  [GeoFences]  \r\n" FENCE "\r\n[x\r\n\t[Grids]\r\n" GRID_A "\r\n", FENCE "\r\n", GRID_A "\r\n",
       {"[geofences] line 2: unknown geofence kind \"[x\", line left out"}},
      {"[geofences]\n" FENCE "\n\n\n[grids]\r" GRID_A, FENCE "\r\n", GRID_A "\r\n", {}},
      {"[grids]\r\n[geofences]\r\n", "", "", {}},
      {"x=[geofences]\r\n[geofencesx]\r\n" FENCE "\r\n", "", "", {}},
  };
#undef FENCE
#undef GRID_A
#undef GRID_B
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::unique_ptr<TestMap> map(NewMap());
    map->Clear();
    map->setToTxt(c.Text);
    EXPECT_EQ(map->GeofencesText(), c.Geofences);
    EXPECT_EQ(map->GridsText(), c.Grids);
    // Among the manager's own messages on the sections it does not read.
    std::vector<std::string> fenceMessages;
    for (const std::string& m : map->LoadMessages())
      if (m.rfind("[geofences]", 0) == 0) fenceMessages.push_back(m);
    EXPECT_EQ(fenceMessages, c.Messages);
  }
  // Shapes of a named group without the group list written after them: the first such section
  // is named with its line.
  std::unique_ptr<TestMap> map(NewMap());
  try {
    map->setToTxt("[map]\r\nzoom=6\r\nx=[a.markers]\r\n [roads.markers]\r\nlat=1;lng=2;\r\n");
    ADD_FAILURE() << "no error";
  } catch (const EMapFileError& e) {
    EXPECT_NE(std::string(e.what()).find("[roads.markers] at line 4"), std::string::npos) << e.what();
  }
}

TEST_F(MapTextTest, CutTextsAndBadValuesAreReported) {
  std::unique_ptr<TestMap> source(NewMap());
  for (int i = 0; i < 2; ++i) {
    source->AddMarker(40 + i, 1 + i, "towns")->setName("m" + std::to_string(i));
    source->AddPOI(41 + i, 2 + i, "stops")->setName("p" + std::to_string(i));
    source->AddLine(std::vector<double>{1, 2, 3, 4.0 + i}, "roads");
    source->AddInfoWindow(42 + i, 3 + i, "notes");
  }
  const auto shapes = [](TestMap& m) {
    int32_t n = 0;
    for (const char* g : {"towns", "stops", "roads", "notes"})
      if (m.isGroupExists(g)) n += m.getShapesGroup(g)->Count();
    return n;
  };
  const std::string full = source->getToTxt();
  ASSERT_EQ(shapes(*source), 8);

  // Cut at several points of the shapes' sections: refused, nothing changed.
  for (int percent : {30, 40, 50, 60, 70}) {
    SCOPED_TRACE(percent);
    std::unique_ptr<TestMap> map(NewMap());
    map->AddMarker(5, 5, "kept");
    const std::string cut = full.substr(0, full.size() * percent / 100);
    try {
      map->setToTxt(cut);
      ADD_FAILURE() << "no error for a text cut at " << percent << "%";
    } catch (const EMapFileError& e) {
      EXPECT_NE(std::string(e.what()).find("cut"), std::string::npos) << e.what();
    }
    EXPECT_EQ(map->getShapesGroup("kept")->Count(), 1);
  }

  const struct {
    const char* Name;
    std::string Text;
    int32_t Markers;     // markers read into the default group
    const char* Says;    // a message holds this
  } cases[] = {
      {"latitude out of range", "[map]\r\nlatitude=1e308\r\nlongitude=2\r\n", 0, "latitude"},
      {"longitude not finite", "[map]\r\nlongitude=nan\r\n", 0, "longitude"},
      {"zoom out of range", "[map]\r\nzoom=400\r\n", 0, "zoom"},
      {"no coordinates", "[markers]\r\nname=a;\r\nname=b;lat=1;lng=2;\r\n", 1, "lat"},
      {"cut after the latitude", "[markers]\r\nname=b;lat=1;lng=2;\r\nname=a;lat=51;\r\n", 1, "lng"},
      {"NUL bytes", std::string("[markers]\r\nname=b;lat=1;lng=2;\r\n\0\0\0\r\n", 37), 1, "record 2"},
      {"cut inside a field", "[markers]\r\nname=b;lat=1;lng=2;\r\nlat=3;lng=4;name=Lon", 1, "line 3 of [markers]"},
      {"cut after a tab-led header", "[map]\r\nzoom=6\r\n\t[markers]\r\nlat=3;lng=4;name=Lon", 0, "line 4 of [markers]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TestMap> map(NewMap());
    map->setToTxt(c.Text);
    EXPECT_EQ(map->getShapes()->Markers()->Count(), c.Markers);
    for (int32_t i = 0; i < map->getShapes()->Markers()->Count(); ++i) {
      EXPECT_NE(map->getShapes()->Markers()->getShape(i)->Latitude(), -1);
      EXPECT_NE(map->getShapes()->Markers()->getShape(i)->Longitude(), -1);
    }
    const std::vector<std::string>& said = map->LoadMessages();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [&](const std::string& m) { return m.find(c.Says) != std::string::npos; }))
        << (said.empty() ? std::string("no message") : said.front());
    EXPECT_TRUE(std::isfinite(map->latitude()) && std::abs(map->latitude()) <= 90);
  }
  // A whole text read back says nothing.
  std::unique_ptr<TestMap> map(NewMap());
  map->setToTxt(full);
  EXPECT_EQ(shapes(*map), 8);
  EXPECT_TRUE(map->LoadMessages().empty()) << map->LoadMessages().front();
  // Nor does a text written by hand without its last line end, unless a record is cut.
  map->setToTxt("[map]\r\nzoom=6");
  EXPECT_EQ(map->Zoom(), 6);
  map->setToTxt("[markers]\r\nlat=1;lng=2;");
  EXPECT_EQ(map->getShapes()->Markers()->Count(), 1);
  EXPECT_TRUE(map->LoadMessages().empty()) << map->LoadMessages().front();
}

TEST_F(MapTextTest, FilesAreDispatchedByExtension) {
  std::unique_ptr<TestMap> map(NewMap());
  // The exports of the shape manager, chosen by extension (letter case ignored), as UTF-8 with a
  // byte-order mark and without blank lines.
  map->AddMarker(43.5, 1.25)->setName("home");
  const struct {
    const char* Ext;
    const char* Holds;
  } exports[] = {{".gpx", "<gpx"}, {".WKT", "GEOMETRYCOLLECTION("}, {".kml", "<kml"},
                 {".json", "\"FeatureCollection\""}, {".GeoJSON", "\"FeatureCollection\""}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.Ext);
    const fs::path out = dir / (std::string("out") + e.Ext);
    map->SaveToFile(out.string());
    const std::string saved = ReadAll(out);
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(saved.find(e.Holds), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[map]"), std::string::npos);
    EXPECT_EQ(saved.find("\r\n\r\n"), std::string::npos);
  }
  EXPECT_NE(ReadAll(dir / "out.gpx").find("home"), std::string::npos);
  // CSV: the default group by its CSV writer and reader.
  map->SaveToFile((dir / "out.CSV").string());
  EXPECT_EQ(ReadAll(dir / "out.CSV").rfind("latitude,longitude\r\n", 0), 0u) << ReadAll(dir / "out.CSV");
  WriteAll(dir / "in.csv", "x");
  try {
    map->LoadFromFile((dir / "in.csv").string());
    ADD_FAILURE() << "no error";
  } catch (const EMapDataFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("not read whole"), std::string::npos) << e.what();
  }
  // OpenStreetMap files go to the default group's OpenStreetMap loader, by name.
  {
    TLWShapesLoaders& loaders = ShapesLoaders();
    const TLWShapesLoaders saved = loaders;
    for (const char* ext : {".osm", ".olt", ".OSM"}) {
      SCOPED_TRACE(ext);
      const fs::path p = dir / (std::string("in") + ext);
      WriteAll(p, "x");
      std::string heard;
      loaders.Osm = [&heard](TLWShapes& Group, const std::string& FileName) {
        heard = Group.Name() + "|" + FileName;
        return true;
      };
      map->LoadFromFile(p.string());
      EXPECT_EQ(heard, "|" + p.string());
    }
    loaders = saved;
  }
  // The geodata files load on the default group's background loaders: the call returns with the
  // group loading, the shapes come once the loader ended. GeoJSON and KML go by name ("!" a file,
  // "@" one GeoJSON text a line: two points from a file of two lines), GPX and WKT with their text.
  TLWShapes* defaults = map->getShapes();
  const std::string point = R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[2.35,48.85]}})";
  {
    const struct {
      const char* Ext;
      std::string Text;
      int32_t Markers;
    } cases[] = {
        {".geojson", point, 1},
        {".GEOJSONL", point + "\n" + point + "\n", 2},
        {".json", point, 1},
        {".kml", R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark><Point><coordinates>2.35,48.85</coordinates></Point></Placemark></kml>)", 1},
        {".gpx", R"(<gpx version="1.1" creator="t"><wpt lat="48.85" lon="2.35"/></gpx>)", 1},
        {".wkt", "POINT (2.35 48.85)", 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Ext);
      const fs::path p = dir / (std::string("in") + c.Ext);
      WriteAll(p, c.Text);
      const int32_t before = defaults->Markers()->Count();
      map->LoadFromFile(p.string());
      EXPECT_EQ(defaults->LoaderCount(), 1);
      EXPECT_TRUE(defaults->isLoading());
      ASSERT_TRUE(map->ShapesGroup()->WaitForLoads(30000));
      EXPECT_EQ(defaults->Markers()->Count(), before + c.Markers);
      EXPECT_EQ(defaults->UpdateCount(), 0);
    }
  }
  // Read at once, a format without its reader is refused with the reason.
  {
    TLWShapesLoaders& loaders = ShapesLoaders();
    const TLWShapesLoaders saved = loaders;
    loaders.Wkt = nullptr;
    try {
      defaults->ReadFromFile((dir / "in.wkt").string());
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("not available yet"), std::string::npos) << e.what();
    }
    loaders = saved;
  }
  // A text that is no WKT: the loader's reason reaches OnLoadError, and the group is announced.
  std::vector<std::string> failures;
  map->ShapesGroup()->OnLoadError = [&](TObject* Sender, const std::string& Reason) {
    EXPECT_EQ(Sender, defaults);
    failures.push_back(Reason);
  };
  WriteAll(dir / "in.wkt", "x");
  map->LoadFromFile((dir / "in.wkt").string());
  ASSERT_TRUE(map->ShapesGroup()->WaitForLoads(30000));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Unknown geometry type: x"), std::string::npos) << failures[0];
  map->ShapesGroup()->OnLoadError = nullptr;
  // A file of one geometry a line adds each.
  WriteAll(dir / "in.wkt", "POINT (2.35 48.85)\r\nLINESTRING (0 0, 1 1)\r\n");
  const int32_t markers = map->getShapes()->Markers()->Count(), lines = map->getShapes()->Lines()->Count();
  map->LoadFromFile((dir / "in.wkt").string());
  ASSERT_TRUE(map->ShapesGroup()->WaitForLoads(30000));
  EXPECT_EQ(map->getShapes()->Markers()->Count(), markers + 1);
  EXPECT_EQ(map->getShapes()->Lines()->Count(), lines + 1);

  // The map text: UTF-8 with a byte-order mark, CR LF, no blank lines; any other extension too.
  Customise(*map);
  for (const char* name : {"map.txt", "map.MAP", "map.anything"}) {
    SCOPED_TRACE(name);
    map->SaveToFile((dir / name).string());
    const std::string saved = ReadAll(dir / name);
    ASSERT_EQ(saved.rfind("\xEF\xBB\xBF[map]\r\n", 0), 0u);
    EXPECT_EQ(saved.find("\r\n\r\n"), std::string::npos);
    std::unique_ptr<TestMap> loaded(NewMap());
    loaded->LoadFromFile((dir / name).string());
    EXPECT_EQ(loaded->getTileServer(), tsOpenTopoMap);
    EXPECT_EQ(loaded->ReticleColor(), 0x80FF2010u);
    EXPECT_EQ(loaded->BaseDir(), dir.string());
  }
  // A missing file changes nothing.
  std::unique_ptr<TestMap> fresh(NewMap());
  fresh->LoadFromFile((dir / "missing.txt").string());
  EXPECT_EQ(fresh->Zoom(), 14);
}

// A file of other bytes holds no map data: the map and the group loaders say so and change nothing.
TEST_F(MapTextTest, AFileWithoutMapDataIsRefused) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"garbage.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x01", 20)},
      {"empty.map", ""},
      {"words.txt", "just some words\r\nand no section\r\n"},
      {"nul.dat", std::string(64, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteAll(dir / c.Name, c.Bytes);
    std::unique_ptr<TestMap> map(NewMap());
    map->AddMarker(5, 5, "kept");
    View(*map).applyZoom(7);
    try {
      map->LoadFromFile((dir / c.Name).string());
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("no map data"), std::string::npos) << e.what();
    }
    EXPECT_EQ(map->getShapesGroup("kept")->Count(), 1);
    EXPECT_EQ(map->Zoom(), 7);
    try {
      EXPECT_FALSE(map->getShapesGroup("kept")->LoadFromFile((dir / c.Name).string()));
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("no map data"), std::string::npos) << e.what();
    }
    EXPECT_EQ(map->getShapesGroup("kept")->Count(), 1);
  }
}

// Imports go to the default group's readers; a KML document takes the map's folder along for its
// relative references.
TEST_F(MapTextTest, ImportsReachTheDefaultGroupWithTheMapsFolder) {
  std::unique_ptr<TestMap> map(NewMap());
  WriteAll(dir / "maps" / "m.txt", "[map]\r\nzoom=6\r\n");
  map->LoadFromFile((dir / "maps" / "m.txt").string());
  ASSERT_EQ(map->BaseDir(), (dir / "maps").string());
  // Each import starts a loader of the default group; the KML one reads against the map's folder.
  TLWShapes* g = map->getShapes();
  map->setToGpx(R"(<gpx version="1.1" creator="t"><wpt lat="1" lon="2"/></gpx>)");
  map->setToWKT("POINT (4 3)");
  map->setToGeoJSon(R"({"type":"Point","coordinates":[6,5]})");
  map->setToKml(R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Style id="s"><IconStyle><Icon><href>icons/a.png</href></Icon></IconStyle></Style>)"
                R"(<Placemark><styleUrl>#s</styleUrl><Point><coordinates>8,7</coordinates></Point></Placemark></kml>)");
  EXPECT_EQ(g->LoaderCount(), 4);
  ASSERT_TRUE(map->ShapesGroup()->WaitForLoads(30000));
  EXPECT_EQ(g->BaseDir(), (dir / "maps").string());
  ASSERT_EQ(g->Markers()->Count(), 4);
  std::vector<double> lats;
  std::string icon;
  for (int32_t i = 0; i < 4; ++i) {
    const auto* m = static_cast<TLWShapeMarker*>(g->Markers()->getShape(i));
    lats.push_back(m->Latitude());
    if (m->Latitude() == 7) icon = m->filename();
  }
  std::sort(lats.begin(), lats.end());
  EXPECT_EQ(lats, (std::vector<double>{1, 3, 5, 7}));
  EXPECT_EQ(fs::path(icon), dir / "maps" / "icons" / "a.png");
}

TEST_F(MapTextTest, NamesAreFoundInTheArchiveAndAbsolutePathsAreKept) {
  std::unique_ptr<TestMap> map(NewMap());
  const fs::path cache = dir / "cache";
  map->setLocalCache(cache.string());
  map->setLocalArchive(std::string(ORVANE_TEST_DATA) + "/control/maps.zip");
  // Held only in the archive: extracted into the cache and read.
  map->LoadFromFile("/maps/archived.txt");
  EXPECT_DOUBLE_EQ(map->latitude(), 12.5);
  EXPECT_EQ(map->Zoom(), 9);
  // An existing absolute path is read where it is, even when the cache holds the same name.
  const fs::path real = dir / "own" / "map.txt";
  WriteAll(real, "[map]\r\nzoom=6\r\n");
  WriteAll(fs::path(cache.string() + real.string()), "[map]\r\nzoom=3\r\n");
  map->LoadFromFile(real.string());
  EXPECT_EQ(map->Zoom(), 6);
  // A name that climbs out of the cache folder is not looked for there.
  map->LoadFromFile("/../outside.txt");
  EXPECT_EQ(map->Zoom(), 6);
}

TEST_F(MapTextTest, LinesAndPolygonsFromCoordinates) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapes* group = map->getShapesGroup("g");
  try {
    map->AddLine(std::vector<double>{1, 2, 3}, "g");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "incomplete data");
  }
  EXPECT_THROW(map->AddPolygone(std::vector<double>{1}, "g"), EIncompleteData);
  EXPECT_EQ(group->Count(), 0);

  EXPECT_EQ(map->AddLine(std::vector<double>{1, 2}, "g")->Count(), 1);
  EXPECT_EQ(map->AddLine(std::vector<double>{}, "g")->Count(), 0);
  TLWShapePolygone* box = map->AddPolygone(TLatLng{.Lng = 2, .Lat = 1}, TLatLng{.Lng = 4, .Lat = 3}, "g");
  ASSERT_EQ(box->Count(), 4);
  const double want[4][2] = {{1, 2}, {3, 2}, {3, 4}, {1, 4}};  // SW, NW, NE, SE
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(box->Path(i)->Lat(), want[i][0]);
    EXPECT_DOUBLE_EQ(box->Path(i)->Lng(), want[i][1]);
  }
  EXPECT_EQ(map->AddPolygone(static_cast<const TLWShapeLine*>(nullptr), "g"), nullptr);
  EXPECT_TRUE(map->isGroupExists("G"));
  EXPECT_EQ(map->getShapesGroup(0), map->getShapes());
  EXPECT_EQ(map->getShapesGroup(9999), nullptr);
}

TEST_F(MapTextTest, ShapeApiForwardsToTheManager) {
  std::unique_ptr<TestMap> map(NewMap());
  // Each kind at a point, in the named group.
  const struct {
    TNativeShape Kind;
    const char* Class;
  } kinds[] = {{nsPoi, "TLWShapePOI"}, {nsMarker, "TLWShapeMarker"}, {nsLine, "TLWShapeLine"},
               {nsPolygon, "TLWShapePolygone"}, {nsInfoWindow, "TLWShapeInfoWindow"}};
  for (const auto& k : kinds) {
    TLWShape* s = map->Add(k.Kind, 12, 34, "kinds");
    ASSERT_NE(s, nullptr) << k.Class;
    EXPECT_EQ(s->ClassName(), k.Class);
    EXPECT_EQ(s->getGroup(), map->getShapesGroup("kinds"));
  }
  EXPECT_EQ(map->getShapesGroup("kinds")->Count(), 5);

  TLWShapePOI* point = map->AddPoint(TLatLng{.Lng = 2, .Lat = 1}, "p");
  EXPECT_EQ(point->Color(), 0xFFCD5C5Cu);
  EXPECT_DOUBLE_EQ(point->Latitude(), 1);
  TLWShapePOI* circle = map->AddCircle(1, 2, 3, 4, "p");
  EXPECT_EQ(circle->FillOpacity(), 0);
  EXPECT_EQ(circle->BorderSize(), 3);
  EXPECT_DOUBLE_EQ(map->AddMarker(TLatLng{.Lng = 6, .Lat = 5}, "p")->Longitude(), 6);

  // An area of a location code: a closed ring NE, NW, SW, SE, NE.
  TlwOLC_CODEAREA area;
  area.latitudeLo = 10;
  area.longitudeLo = 20;
  area.latitudeHi = 11;
  area.longitudeHi = 21;
  TLWShapePolygone* cell = map->AddPolygone(area, "p");
  ASSERT_EQ(cell->Count(), 5);
  const double ring[5][2] = {{11, 21}, {11, 20}, {10, 20}, {10, 21}, {11, 21}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(cell->Path(i)->Lat(), ring[i][0]) << i;
    EXPECT_DOUBLE_EQ(cell->Path(i)->Lng(), ring[i][1]) << i;
  }
  // A great-circle line in steps of at most 100 km: starts and ends at the two points.
  TLWShapeLine* arc = map->AddGeodesicLine(48.85, 2.35, 40.71, -74.0, "p", 100000);
  ASSERT_GT(arc->Count(), 50);
  EXPECT_DOUBLE_EQ(arc->Path(0)->Lat(), 48.85);
  EXPECT_DOUBLE_EQ(arc->Path(arc->Count() - 1)->Lng(), -74.0);
  EXPECT_EQ(arc->MaxPointForUseDouglasPeucker(), 100000);

  // Views of the manager.
  const std::vector<TLWShapes*> groups = map->getShapesGroups();
  EXPECT_NE(std::find(groups.begin(), groups.end(), map->getShapesGroup("kinds")), groups.end());
  EXPECT_NE(map->getCartoStyles(), nullptr);
  EXPECT_NE(map->getSelected(), nullptr);
  EXPECT_EQ(map->getEditShape(), nullptr);
  map->getShapesGroup("kinds")->setZIndex(40);
  EXPECT_GE(map->TopGroupZIndex(), 40);
  EXPECT_TRUE(map->getSaveEncodedPolyline());
  map->setSaveEncodedPolyline(false);
  EXPECT_FALSE(map->getSaveEncodedPolyline());
  EXPECT_EQ(map->getToTxt().find("latlng=!"), std::string::npos);  // lines saved as plain numbers

  // Only nil or a draggable shape may become the dragged shape.
  TLWShapeMarker* fixed = map->AddMarker(1, 1, "d");
  map->setDragShape(fixed);
  EXPECT_EQ(map->getDragShape(), nullptr);
  TLWShapeMarker* loose = map->AddMarker(2, 2, "d");
  loose->setDraggable(true);
  map->setDragShape(loose);
  EXPECT_EQ(map->getDragShape(), loose);
  map->setDragShape(nullptr);
  EXPECT_EQ(map->getDragShape(), nullptr);

  // Pictures: a shared removal empties the markers' file names; clearing the pool too.
  TLWShapeMarker* a = map->AddMarker(1, 1, "g");
  TLWShapeMarker* b = map->AddMarker(1, 1, "h");
  a->setFilename("data:image/png;base64,AAAA");
  b->setFilename("data:image/png;base64,AAAA");
  map->RemoveGraphic("", true);
  EXPECT_EQ(a->filename(), "data:image/png;base64,AAAA");
  map->RemoveGraphic("data:image/png;base64,AAAA", false);
  EXPECT_EQ(a->filename(), "data:image/png;base64,AAAA");
  map->RemoveGraphic("data:image/png;base64,AAAA", true);
  EXPECT_EQ(a->filename(), "");
  EXPECT_EQ(b->filename(), "");
  EXPECT_FALSE(map->IsValidGraphic("no-such-picture.png"));
  map->ClearGraphics();
}

TEST_F(MapTextTest, VisibilityIncludesTheBorder) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWWorldInfo& w = *map->WorldInfo();
  w.FSouthWestLatitude = 10;
  w.FSouthWestLongitude = 20;
  w.FNorthEastLatitude = 11;
  w.FNorthEastLongitude = 21;
  const struct {
    double Lat, Lng;
    bool In;
  } cases[] = {{10, 20, true}, {11, 21, true}, {10.5, 20.5, true}, {9.999, 20.5, false}, {10.5, 21.001, false}};
  for (const auto& c : cases) EXPECT_EQ(map->isVisible(c.Lat, c.Lng), c.In) << c.Lat << "," << c.Lng;
}

TLWRoutePoint Point(double Lat, double Lng, int32_t Distance) {
  TLWRoutePoint p;
  p.Latitude = Lat;
  p.Longitude = Lng;
  p.Distance = Distance;
  return p;
}

class Route : public TLWRoutePathSource {
public:
  explicit Route(std::vector<TLWRoutePoint> P) : points(std::move(P)) {}
  int32_t count() const override { return static_cast<int32_t>(points.size()); }
  bool getPoint(int32_t i, TLWRoutePoint& p) const override {
    if (i < 0 || i >= count()) return false;
    p = points[i];
    return true;
  }
  int32_t Duration() const override { return 600; }
  std::vector<TLWRoutePoint> points;
};

TEST_F(MapTextTest, RoutesAreAddedUnderBothLocks) {
  std::unique_ptr<TestMap> map(NewMap());
  std::vector<uint32_t> heard;
  RecordingObserver watch;
  watch.OnMapAddRoute = [&](TObject*) { heard.push_back(3036); };
  map->Attach(&watch);
  Route none({Point(1, 2, 0)});
  EXPECT_EQ(map->AddRoute(&none, "r"), nullptr);
  EXPECT_TRUE(heard.empty());

  const int64_t draw = map->DrawLockCount();
  Route trip({Point(43.6, 1.44, 0), Point(43.61, 1.45, 1400)});
  TLWShapeLine* line = map->AddRoute(&trip, "r");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Count(), 2);
  EXPECT_DOUBLE_EQ(line->AccuracyDraw(), 4);
  EXPECT_EQ(line->getGroup(), map->getShapesGroup("r"));
  EXPECT_DOUBLE_EQ(map->latitude(), 43.6);
  EXPECT_EQ(map->DrawLockCount(), draw);
  EXPECT_EQ(heard, std::vector<uint32_t>{3036});
  map->Detach(&watch);
}

TEST_F(MapTextTest, DescriptionWindow) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapeInfoWindow* window = map->getInfoWindowDescription();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(map->getInfoWindowDescription(), window);  // one window
  EXPECT_EQ(window->YAnchor(), 0);
  EXPECT_EQ(window->FontSize(), 10);

  TLWShapePOI* silent = map->AddPOI(1, 2, "d");
  map->ShowInfoWindowDescription(silent);  // no description: nothing
  map->ShowInfoWindowDescription(nullptr);
  map->ShowInfoWindow(3, 4, "");
  EXPECT_EQ(window->content(), "");

  TLWShapePOI* poi = map->AddPOI(5, 6, "d");
  poi->setDescription("<b>hello</b>");
  map->ShowInfoWindowDescription(poi);
  EXPECT_EQ(window->content(), "<b>hello</b>");
  EXPECT_EQ(window->YAnchor(), -poi->PixelHeight());  // above the point
  EXPECT_DOUBLE_EQ(window->Latitude(), 5);
  EXPECT_DOUBLE_EQ(window->Longitude(), 6);
  // The anchor, once set, stays for other content.
  map->ShowInfoWindow(7, 8, "other");
  EXPECT_EQ(window->content(), "other");
  EXPECT_EQ(window->YAnchor(), -poi->PixelHeight());
  EXPECT_DOUBLE_EQ(window->Latitude(), 7);
}

// Emptying the map leaves the manager's service groups alone: the line under an edited line and
// the description window still work afterwards.
TEST_F(MapTextTest, ClearKeepsTheServiceGroups) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWShapeLine* line = map->AddLine(std::vector<double>{1, 2, 3, 4}, "g");
  line->setEditable(true);
  TLWShapeInfoWindow* window = map->getInfoWindowDescription();
  TLWShapeLine* shadow = map->getEditShadowLine();
  map->Clear();
  EXPECT_EQ(map->getShapesGroup("g")->Count(), 0);
  EXPECT_EQ(map->getEditShadowLine(), shadow);
  EXPECT_EQ(map->getInfoWindowDescription(), window);
  TLWShapeLine* again = map->AddLine(std::vector<double>{1, 2, 3, 4}, "g");
  again->setEditable(true);
  map->setToTxt(map->getToTxt());  // replaces the map with what it saved: the line comes back
  ASSERT_EQ(map->getShapesGroup("g")->Lines()->Count(), 1);
  EXPECT_EQ(map->getShapesGroup("g")->Lines()->getLine(0)->Count(), 2);
  EXPECT_EQ(map->getEditShadowLine(), shadow);
}

TEST_F(MapTextTest, LocaleReachesTheServers) {
  std::unique_ptr<TestMap> map(NewMap());
  TLWOverlayTileLayer* overlay = map->AddOverlayTileServer(tsOpenCycleMap);
  map->setLocale("fr_FR");
  EXPECT_EQ(map->getLocale(), "fr_FR");
  EXPECT_EQ(map->MapServer()->Locale(), "fr-FR");
  EXPECT_EQ(overlay->MapServer()->Locale(), "fr-FR");
}

}  // namespace
}  // namespace orvane::test
