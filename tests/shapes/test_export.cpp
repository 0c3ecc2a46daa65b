// GPX, KML, GeoJSON and WKT exports of shapes and lists. The lists of each class hold shapes with
// awkward values (markup characters, non-ASCII names, translucent colours, hidden shapes, holes);
// their exports are wrapped into documents and opened by the tools made for them: xmllint for
// well-formedness, GDAL's ogrinfo for features, geometry types and texts read back, and GEOS for
// WKT validity and vertex counts. The tool tests skip when a tool is missing.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

const std::string kAwkward = "Tom & Jerry <\"x\"> 'it' ]]> crème ☃";

// ---- Tools ----------------------------------------------------------------------------------

using test::HaveTool;
using test::RunTool;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// What ogrinfo reports of one layer (or of all layers when layer is empty).
struct OgrReport {
  int features = 0;
  std::vector<std::string> geometries;  // first word of each feature's geometry
  std::multimap<std::string, std::string> fields;  // field name -> value, of every feature
  std::string raw;
};

OgrReport OgrInfo(const fs::path& file, const std::string& layer) {
  const auto [status, out] = RunTool(std::string("ogrinfo -ro -q ") + (layer.empty() ? "-al " : "") + Quote(file) + " " + layer);
  OgrReport r;
  r.raw = out;
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) ++r.features;
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && std::isupper(static_cast<unsigned char>(line[2]))) {
      const std::string word = line.substr(2, line.find_first_of(" (", 2) - 2);
      if (word == "POINT" || word == "LINESTRING" || word == "POLYGON" || word.rfind("MULTI", 0) == 0) {
        r.geometries.push_back(word);
        continue;
      }
    }
    const size_t type = line.find(" (");
    const size_t eq = line.find(") = ");
    if (line.rfind("  ", 0) == 0 && type != std::string::npos && eq != std::string::npos && type < eq)
      r.fields.emplace(line.substr(2, type - 2), line.substr(eq + 4));
  }
  return r;
}

bool HasField(const OgrReport& r, const std::string& name, const std::string& value) {
  auto [a, b] = r.fields.equal_range(name);
  for (auto it = a; it != b; ++it)
    if (it->second == value) return true;
  return false;
}

int CountOf(const std::vector<std::string>& v, const std::string& word) {
  return static_cast<int>(std::count(v.begin(), v.end(), word));
}

// ---- GEOS -----------------------------------------------------------------------------------

struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  ~Geos() { GEOS_finish_r(h); }
  // Each member of the comma-joined WKT list: its type, validity and vertex count.
  struct Member {
    std::string type;
    bool valid;
    int vertices;
  };
  std::vector<Member> Read(const std::string& list) {
    std::vector<Member> members;
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    GEOSGeometry* g = GEOSWKTReader_read_r(h, reader, ("GEOMETRYCOLLECTION(" + list + ")").c_str());
    EXPECT_NE(g, nullptr) << list;
    if (g != nullptr) {
      for (int i = 0; i < GEOSGetNumGeometries_r(h, g); ++i) {
        const GEOSGeometry* m = GEOSGetGeometryN_r(h, g, i);
        char* type = GEOSGeomType_r(h, m);
        members.push_back({type, GEOSisValid_r(h, m) == 1, GEOSGetNumCoordinates_r(h, m)});
        GEOSFree_r(h, type);
      }
      GEOSGeom_destroy_r(h, g);
    }
    GEOSWKTReader_destroy_r(h, reader);
    return members;
  }
};

// ---- The fixture: a manager, a group and its lists ------------------------------------------

class ExportTest : public ::testing::Test {
protected:
  ExportTest() {
    world.SetTileSize(256);
    world.setZoom(12);
    world.FScreenScale = 1;
    world.FWidth = 400;
    world.FHeight = 300;
    manager.FNotify = &queue;
    group = manager.getShapes("g");
    dir = fs::temp_directory_path() / ("orvane_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~ExportTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string FeatureCollection(const std::string& features) {
    return R"({"type":"FeatureCollection","features":[)" + features + "]}";
  }
  void ExpectWellFormed(const fs::path& p) {
    const auto [status, out] = RunTool("xmllint --noout " + Quote(p));
    EXPECT_EQ(status, 0) << out;
  }
  // Points of interest: awkward name, hint only, translucent, hidden, properties.
  void FillPois() {
    TLWShapePOI* a = group->Pois()->AddPoi(48.85, 2.35);
    a->setName(kAwkward);
    a->setDescription("desc ]]> & <b>bold</b>");
    a->setProperty("sym", "Flag");
    a->setProperty("note", "50% off; #59# & more");
    a->setProperty("code", "007");
    a->setProperty("count", "12");
    TLWShapePOI* b = group->Pois()->AddPoi(-33.9, 151.2);
    b->setHint("  just a hint  ");
    b->setColor(0x80FF0000);
    b->setFillOpacity(30);
    TLWShapePOI* c = group->Pois()->AddPoi(0.00001, -0.00002);
    c->setName("hidden");
    c->setVisible(false);
    // A position that is not a number is refused: the point stays unplaced, a GeoJSON feature
    // without geometry and nothing elsewhere.
    group->Pois()->AddPoi(std::nan(""), HUGE_VAL)->setName("nowhere");
  }
  void FillMarkers() {
    TLWShapeMarker* a = group->Markers()->AddMarker(40.0, -3.7);
    a->setName("Ünïcødé 𝄞 \"quoted\"");
    a->setFilename("http://127.0.0.1:9/pin.png?a=1&b=2");
    TLWShapeMarker* b = group->Markers()->AddMarker(41.0, -3.0);
    b->setName("hidden marker");
    b->setVisible(false);
    TLWShapeMarker* c = group->Markers()->AddMarker(42.0, -2.0);
    c->setHint("hint \"with\" quotes\\");
    c->setProperty("x", "1.");
  }
  void FillLines() {
    TLWShapeLine* a = group->Lines()->AddLine({45.0, 5.0, 45.1, 5.1});
    a->setName(kAwkward);
    TLWShapeLine* b = group->Lines()->AddLine();
    b->Add(46.0, 6.0, 210.5);
    b->Add(46.1, 6.1, 220);
    b->Add(46.2, 6.0, 230);
    b->Path(1)->FText = "turn <left> & go";
    b->Path(0)->FTime = EncodeDate(2024, 5, 1);
    b->Path(2)->FTime = EncodeDate(2024, 5, 2);
    b->setOpacity(40);
    TLWShapeLine* one = group->Lines()->AddLine(47.0, 7.0);
    one->setName("one vertex");
    TLWShapeLine* hidden = group->Lines()->AddLine({48.0, 8.0, 48.1, 8.1});
    hidden->setVisible(false);
  }
  void FillPolygons() {
    TLWShapePolygone* outer = group->Polygones()->AddPoly({10, 10, 10, 20, 20, 20, 20, 10});
    outer->setName(kAwkward);
    outer->setFillColor(0x4000FF00);
    TLWShapePolygone* hole = group->Polygones()->AddPoly({12, 12, 12, 14, 14, 14, 14, 12});
    hole->setHoleParent(outer);
    TLWShapePolygone* tri = group->Polygones()->AddPoly({30, 30, 30, 31, 31, 30});
    tri->setProperty("area", "-0.5e3");
    group->Polygones()->AddPoly();  // no vertices
    TLWShapePolygone* hidden = group->Polygones()->AddPoly({40, 40, 40, 41, 41, 40});
    hidden->setVisible(false);
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLwNotify queue;
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
  fs::path dir;
};

// ---- Tool checks per list -------------------------------------------------------------------

// The tests that run ogrinfo and xmllint skip when either is missing.
class ExportToolTest : public ExportTest {
protected:
  void SetUp() override {
    if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  }
};

TEST_F(ExportToolTest, PoiListOpensInGisTools) {
  FillPois();
  TLWShapePOIList* list = group->Pois();

  const fs::path gpx = Write("pois.gpx", GpxDocument(list->getToGpx()));
  ExpectWellFormed(gpx);
  const OgrReport wpt = OgrInfo(gpx, "waypoints");
  EXPECT_EQ(wpt.features, 2) << wpt.raw;  // the hidden POI is left out
  EXPECT_EQ(CountOf(wpt.geometries, "POINT"), 2);
  EXPECT_TRUE(HasField(wpt, "name", kAwkward)) << wpt.raw;
  EXPECT_TRUE(HasField(wpt, "name", "just a hint")) << wpt.raw;
  EXPECT_TRUE(HasField(wpt, "desc", "  just a hint  ")) << wpt.raw;
  EXPECT_TRUE(HasField(wpt, "sym", "Flag")) << wpt.raw;

  const fs::path kml = Write("pois.kml", KmlDocument(list->getToKml()));
  ExpectWellFormed(kml);
  const OgrReport pm = OgrInfo(kml, "");
  EXPECT_EQ(pm.features, 3) << pm.raw;  // KML keeps hidden POIs
  EXPECT_EQ(CountOf(pm.geometries, "POINT"), 3);
  EXPECT_TRUE(HasField(pm, "Name", kAwkward)) << pm.raw;
  EXPECT_TRUE(HasField(pm, "note", "50% off; #59# & more")) << pm.raw;
  EXPECT_TRUE(HasField(pm, "type", "marker")) << pm.raw;

  const fs::path json = Write("pois.geojson", FeatureCollection(list->getToGeoJSON()));
  const OgrReport fc = OgrInfo(json, "");
  EXPECT_EQ(fc.features, 4) << fc.raw;
  EXPECT_EQ(CountOf(fc.geometries, "POINT"), 3);
  EXPECT_TRUE(HasField(fc, "name", "nowhere")) << fc.raw;
  EXPECT_TRUE(HasField(fc, "name", kAwkward)) << fc.raw;
  EXPECT_TRUE(HasField(fc, "code", "007")) << fc.raw;   // not a JSON number: a string
  EXPECT_TRUE(HasField(fc, "count", "12")) << fc.raw;
  EXPECT_TRUE(HasField(fc, "lwshape", "TLWShapePOI.Ellipse")) << fc.raw;
}

TEST_F(ExportToolTest, MarkerListOpensInGisTools) {
  FillMarkers();
  TLWShapeMarkerList* list = group->Markers();

  const fs::path gpx = Write("markers.gpx", GpxDocument(list->getToGpx()));
  ExpectWellFormed(gpx);
  EXPECT_EQ(OgrInfo(gpx, "waypoints").features, 2);

  const fs::path kml = Write("markers.kml", KmlDocument(list->getToKml()));
  ExpectWellFormed(kml);
  const OgrReport pm = OgrInfo(kml, "");
  EXPECT_EQ(pm.features, 3) << pm.raw;
  EXPECT_TRUE(HasField(pm, "Name", "Ünïcødé 𝄞 \"quoted\"")) << pm.raw;

  const fs::path json = Write("markers.geojson", FeatureCollection(list->getToGeoJSON()));
  const OgrReport fc = OgrInfo(json, "");
  EXPECT_EQ(fc.features, 3) << fc.raw;
  EXPECT_EQ(CountOf(fc.geometries, "POINT"), 3);
  EXPECT_TRUE(HasField(fc, "icon", "http://127.0.0.1:9/pin.png?a=1&b=2")) << fc.raw;
  EXPECT_TRUE(HasField(fc, "x", "1.")) << fc.raw;
}

TEST_F(ExportToolTest, LineListOpensInGisTools) {
  FillLines();
  TLWShapeLineList* list = group->Lines();

  const fs::path gpx = Write("lines.gpx", GpxDocument(list->getToGpx()));
  ExpectWellFormed(gpx);
  const OgrReport trk = OgrInfo(gpx, "tracks");
  EXPECT_EQ(trk.features, 3) << trk.raw;  // the hidden line is left out; one vertex is a track
  const OgrReport pts = OgrInfo(gpx, "track_points");
  EXPECT_EQ(pts.features, 6) << pts.raw;
  EXPECT_TRUE(HasField(pts, "desc", "turn <left> & go")) << pts.raw;
  EXPECT_TRUE(HasField(pts, "ele", "220")) << pts.raw;
  EXPECT_TRUE(HasField(pts, "time", "2024/05/01 00:00:00+00")) << pts.raw;

  const fs::path kml = Write("lines.kml", KmlDocument(list->getToKml()));
  ExpectWellFormed(kml);
  const OgrReport pm = OgrInfo(kml, "");
  EXPECT_EQ(pm.features, 3) << pm.raw;
  EXPECT_EQ(CountOf(pm.geometries, "LINESTRING"), 3) << pm.raw;
  EXPECT_TRUE(HasField(pm, "Name", kAwkward)) << pm.raw;

  const fs::path json = Write("lines.geojson", FeatureCollection(list->getToGeoJSON()));
  const OgrReport fc = OgrInfo(json, "");
  EXPECT_EQ(fc.features, 2) << fc.raw;  // one vertex and hidden: no feature
  EXPECT_EQ(CountOf(fc.geometries, "LINESTRING"), 2);
  EXPECT_TRUE(HasField(fc, "name", kAwkward)) << fc.raw;
}

TEST_F(ExportToolTest, PolygonListOpensInGisTools) {
  FillPolygons();
  TLWShapePolygoneList* list = group->Polygones();

  const fs::path gpx = Write("polys.gpx", GpxDocument(list->getToGpx()));
  ExpectWellFormed(gpx);
  EXPECT_EQ(OgrInfo(gpx, "tracks").features, 3);
  EXPECT_EQ(OgrInfo(gpx, "track_points").features, 5 + 5 + 4);

  const fs::path kml = Write("polys.kml", KmlDocument(list->getToKml()));
  ExpectWellFormed(kml);
  const OgrReport pm = OgrInfo(kml, "");
  EXPECT_EQ(pm.features, 3) << pm.raw;
  EXPECT_EQ(CountOf(pm.geometries, "POLYGON"), 3) << pm.raw;

  const fs::path json = Write("polys.geojson", FeatureCollection(list->getToGeoJSON()));
  const OgrReport fc = OgrInfo(json, "");
  EXPECT_EQ(fc.features, 3) << fc.raw;
  EXPECT_EQ(CountOf(fc.geometries, "POLYGON"), 3) << fc.raw;
  EXPECT_TRUE(HasField(fc, "area", "-500")) << fc.raw;
}

TEST_F(ExportToolTest, InfoWindowListOpensInGisTools) {
  TLWShapeInfoWindow* open = group->InfoWindows()->AddInfoWindow(50.0, 4.0, "<b>x</b>");
  open->setName(kAwkward);
  group->InfoWindows()->AddInfoWindow(51.0, 5.0, "")->setContent("closed");
  TLWShapeInfoWindowList* list = group->InfoWindows();

  const fs::path gpx = Write("iw.gpx", GpxDocument(list->getToGpx()));
  ExpectWellFormed(gpx);
  const OgrReport wpt = OgrInfo(gpx, "waypoints");
  EXPECT_EQ(wpt.features, 1) << wpt.raw;  // a closed window is hidden
  EXPECT_TRUE(HasField(wpt, "name", kAwkward)) << wpt.raw;

  const fs::path kml = Write("iw.kml", KmlDocument(list->getToKml()));
  ExpectWellFormed(kml);
  const OgrReport pm = OgrInfo(kml, "");
  EXPECT_EQ(pm.features, 1) << pm.raw;
  EXPECT_TRUE(HasField(pm, "type", "shape")) << pm.raw;

  const OgrReport fc = OgrInfo(Write("iw.geojson", FeatureCollection(list->getToGeoJSON())), "");
  EXPECT_EQ(fc.features, 2) << fc.raw;  // GeoJSON keeps hidden points
  EXPECT_EQ(list->getToWKT(), "");
}

// ---- WKT through GEOS -----------------------------------------------------------------------

TEST_F(ExportTest, WktOfEveryListIsValidForGeos) {
  FillPois();
  FillMarkers();
  FillLines();
  FillPolygons();
  Geos geos;
  struct Case {
    std::string name, wkt;
    std::vector<std::pair<std::string, int>> want;  // type and vertex count per member
  } cases[] = {
      {"pois", group->Pois()->getToWKT(), {{"Point", 1}, {"Point", 1}}},
      {"markers", group->Markers()->getToWKT(), {{"Point", 1}, {"Point", 1}}},
      {"lines", group->Lines()->getToWKT(), {{"LineString", 2}, {"LineString", 3}}},
      {"polygons", group->Polygones()->getToWKT(), {{"Polygon", 5}, {"Polygon", 5}, {"Polygon", 4}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.wkt.find(",,"), std::string::npos) << c.name;
    EXPECT_NE(c.wkt.back(), ',') << c.name;
    const auto members = geos.Read(c.wkt);
    ASSERT_EQ(members.size(), c.want.size()) << c.name << ": " << c.wkt;
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].type, c.want[i].first) << c.name << " " << i;
      EXPECT_TRUE(members[i].valid) << c.name << " " << i;
      EXPECT_EQ(members[i].vertices, c.want[i].second) << c.name << " " << i;
    }
  }
}

// ---- Fragments of single shapes -------------------------------------------------------------

TEST_F(ExportTest, LineAndPolygonFragments) {
  TLWShapeLine* line = group->Lines()->AddLine({45.0, 5.0, 45.5, 5.5});
  EXPECT_NE(line->getToKml().find("<coordinates>5,45,0 5.5,45.5,0 </coordinates>"), std::string::npos);
  EXPECT_EQ(line->getToGpx().find("<ele>"), std::string::npos);
  EXPECT_EQ(line->getToWkt(), "LINESTRING(5 45,5.5 45.5)");

  TLWShapePolygone* tri = group->Polygones()->AddPoly({1, 2, 3, 4, 5, 2});
  const std::string gpx = tri->getToGpx();
  EXPECT_EQ(gpx,
            "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/><trkpt lat=\"5\" lon=\"2\"/>"
            "<trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>");
  EXPECT_NE(tri->getToKml().find("<coordinates>2,1,0 4,3,0 2,5,0 2,1,0 </coordinates>"), std::string::npos);
  EXPECT_EQ(tri->getToWkt(), "POLYGON((2 1,4 3,2 5,2 1))");
  EXPECT_NE(tri->getToGeoJSON().find(R"("coordinates":[[[2,1],[4,3],[2,5],[2,1]]]})"), std::string::npos);

  // A clockwise ring is written counterclockwise in GeoJSON only.
  TLWShapePolygone* cw = group->Polygones()->AddPoly({1, 2, 5, 2, 3, 4});
  EXPECT_NE(cw->getToGeoJSON().find(R"("coordinates":[[[2,1],[4,3],[2,5],[2,1]]]})"), std::string::npos);
  EXPECT_EQ(cw->getToWkt(), "POLYGON((2 1,2 5,4 3,2 1))");

  // A ring already closed is not closed twice.
  TLWShapePolygone* closed = group->Polygones()->AddPoly({1, 2, 3, 4, 5, 2, 1, 2});
  EXPECT_EQ(closed->getToWkt(), "POLYGON((2 1,4 3,2 5,2 1))");

  TLWShapePolygone* empty = group->Polygones()->AddPoly();
  for (const std::string& s : {empty->getToGpx(), empty->getToKml(), empty->getToGeoJSON(), empty->getToWkt()})
    EXPECT_EQ(s, "");

  // Rings with fewer than three distinct vertices enclose nothing: no GeoJSON or WKT polygon,
  // however often their points repeat.
  const std::vector<double> rings[] = {{1, 2}, {1, 2, 1, 2, 1, 2}, {1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4},
                                       {1, 2, 3, 4, 3, 4, 1, 2}};
  for (const auto& ring : rings) {
    TLWShapePolygone* flat = group->Polygones()->AddPoly(ring);
    EXPECT_EQ(flat->getToGeoJSON(), "") << flat->Count();
    EXPECT_EQ(flat->getToWkt(), "") << flat->Count();
  }
}

TEST_F(ExportTest, GpxChildrenFollowTheSchemaOrder) {
  TLWShapePOI* p = group->Pois()->AddPoi(1, 2);
  p->setName("n");
  p->setDescription("d");
  p->setProperty("sym", "s");
  const std::string wpt = p->getToGpx();
  const size_t name = wpt.find("<name>"), desc = wpt.find("<desc>"), sym = wpt.find("<sym>");
  ASSERT_NE(sym, std::string::npos) << wpt;
  EXPECT_LT(name, desc);
  EXPECT_LT(desc, sym);

  TLWShapeLine* l = group->Lines()->AddLine();
  l->Add(1, 2, 3);
  l->Path(0)->FText = "t";
  l->Path(0)->FTime = EncodeDate(2020, 1, 1);
  const std::string trk = l->getToGpx();
  const size_t e = trk.find("<ele>"), t = trk.find("<time>"), d = trk.find("<desc>");
  ASSERT_NE(d, std::string::npos) << trk;
  EXPECT_LT(e, t);
  EXPECT_LT(t, d);

  // Decimals without exponent.
  TLWShapePOI* tiny = group->Pois()->AddPoi(0.00001, -0.000002);
  EXPECT_NE(tiny->getToGpx().find("lat=\"0.00001\" lon=\"-0.000002\""), std::string::npos) << tiny->getToGpx();
}

TEST_F(ExportTest, SymFromTheGroupAndHintAsName) {
  group->setProperty("sym", "Pin");
  TLWShapePOI* p = group->Pois()->AddPoi(1, 2);
  p->setHint("  a hint ");
  const std::string wpt = p->getToGpx();
  EXPECT_NE(wpt.find("<sym>Pin</sym>"), std::string::npos) << wpt;
  EXPECT_NE(wpt.find("<name><![CDATA[a hint]]></name>"), std::string::npos) << wpt;
  EXPECT_NE(wpt.find("<desc><![CDATA[  a hint ]]></desc>"), std::string::npos) << wpt;
}

TEST_F(ExportTest, ListsJoinOnlyWrittenShapes) {
  group->Lines()->AddLine({1, 1, 2, 2});
  group->Lines()->AddLine({3, 3, 4, 4})->setVisible(false);
  EXPECT_EQ(group->Lines()->getToWKT(), "LINESTRING(1 1,2 2)");
  EXPECT_EQ(group->Lines()->getToGeoJSON().back(), '}');

  TLWShapeMarker* m = group->Markers()->AddMarker(5, 6);
  group->Markers()->AddMarker(7, 8)->setVisible(false);
  EXPECT_EQ(group->Markers()->getToWKT(), "POINT(6 5)");
  EXPECT_EQ(m->getToWkt(), "POINT(6 5)");
  // Hidden markers stay in KML and GeoJSON.
  const std::string kml = group->Markers()->getToKml();
  EXPECT_EQ(std::count(kml.begin(), kml.end(), '\n'), 2);

  group->Markers()->setSerialize(false);
  EXPECT_EQ(group->Markers()->getToKml(), "");
  EXPECT_EQ(group->Markers()->getToGeoJSON(), "");
}

TEST_F(ExportTest, OneKmlStylePerColourAndWeight) {
  for (int i = 0; i < 2; ++i) group->Lines()->AddLine({1.0 + i, 1, 2, 2})->setColor(0xFF112233);
  TLWShapeLine* other = group->Lines()->AddLine({5, 5, 6, 6});
  other->setColor(0xFF112233);
  other->setWeight(7);
  const std::string kml = group->Lines()->getToKml();
  size_t styles = 0;
  for (size_t p = kml.find("<Style id="); p != std::string::npos; p = kml.find("<Style id=", p + 1)) ++styles;
  EXPECT_EQ(styles, 2u) << kml;
  EXPECT_NE(kml.find("<Style id=\"FF3322117\">"), std::string::npos) << kml;
  EXPECT_NE(kml.find("<styleUrl>#FF3322112</styleUrl>"), std::string::npos) << kml;
}

TEST_F(ExportTest, ManagerRegistersSharedKmlStyles) {
  std::string id;
  EXPECT_EQ(manager.getStyleKML(0xFF0000FF, 50, id), 1);
  EXPECT_EQ(id, ColorToKmlColor(0xFF0000FF, 0.5));
  std::string icon;
  const int32_t iconIndex = manager.getStyleKML("http://x/pin.png", icon);
  EXPECT_EQ(icon, Crc32Str("http://x/pin.png"));
  EXPECT_EQ(manager.getStyleKML(0xFF0000FF, 50, id), id < icon ? 1 : 2);
  EXPECT_EQ(manager.getStyleKML("http://x/pin.png", icon), iconIndex);
  const auto styles = manager.KMLStyles();
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_TRUE(styles.at(id).isColor);
  EXPECT_FALSE(styles.at(icon).isColor);
  EXPECT_EQ(styles.at(icon).Data, "http://x/pin.png");

  // A point placemark refers to its colour style once.
  manager.ClearKMLStyles();
  TLWShapePOI* p = group->Pois()->AddPoi(1, 2);
  p->setColor(0xFF00FF00);
  p->setFillOpacity(40);
  const std::string kml = p->getToKml();
  EXPECT_NE(kml.find("<styleUrl>#" + ColorToKmlColor(0xFF00FF00, 0.4) + "</styleUrl>"), std::string::npos) << kml;
  EXPECT_EQ(kml.find("<styleUrl>"), kml.rfind("<styleUrl>")) << kml;
  EXPECT_EQ(manager.KMLStyles().size(), 1u);
}

}  // namespace
}  // namespace orvane
