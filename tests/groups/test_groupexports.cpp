// Exports of a group and of the whole set, opened by peer tools: GDAL's ogrinfo for GeoJSON, KML
// and GPX files, GEOS for WKT.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestSupport.h"

#ifdef ORVANE_HAVE_GEOS
#include <geos_c.h>
#endif

namespace orvane {
namespace {

using namespace orvane::test;

using test::FakeParent;

// What ogrinfo reads of a file: per layer, its feature count and the geometry type of each
// feature ("POINT", "LINESTRING", ...).
struct OgrLayer {
  int count = -1;
  std::vector<std::string> geometries;
};

std::map<std::string, OgrLayer> OgrInfo(const std::string& path) {
  std::map<std::string, OgrLayer> layers;
  const std::string command = "ogrinfo -ro -al -geom=SUMMARY '" + path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return layers;
  std::array<char, 4096> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  std::istringstream lines(out);
  std::string line;
  OgrLayer* layer = nullptr;
  // A geometry summary line: "  POINT : ...", "  LINESTRING Z : ..." (attributes read "  Name (String) = ").
  const auto geometryOf = [](const std::string& Line) -> std::string {
    if (!Line.starts_with("  ")) return {};
    size_t end = 2;
    while (end < Line.size() && Line[end] >= 'A' && Line[end] <= 'Z') ++end;
    if (end == 2) return {};
    std::string_view rest = std::string_view(Line).substr(end);
    for (std::string_view suffix : {" ZM", " Z", " M"})
      if (rest.starts_with(suffix)) {
        rest.remove_prefix(suffix.size());
        break;
      }
    return rest.starts_with(" : ") ? Line.substr(2, end - 2) : std::string();
  };
  while (std::getline(lines, line)) {
    if (line.starts_with("Layer name: ")) layer = &layers[line.substr(12)];
    else if (layer != nullptr && line.starts_with("Feature Count: ")) layer->count = std::stoi(line.substr(15));
    else if (std::string g = geometryOf(line); layer != nullptr && !g.empty()) layer->geometries.push_back(g);
  }
  return layers;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, int> CountGeometries(const std::map<std::string, OgrLayer>& layers) {
  std::map<std::string, int> counts;
  for (const auto& [name, layer] : layers)
    for (const std::string& g : layer.geometries) ++counts[g];
  return counts;
}

class GroupExportTest : public ::testing::Test {
protected:
  GroupExportTest() {
    world.setZoom(10);
    for (TLWShapes* g : {manager.getShapes(""), manager.getShapes("route")}) {
      g->AddMarker(48.85, 2.35);
      g->AddMarker(48.86, 2.36);
      g->AddPoi(45.75, 4.85);
      g->AddLine(std::vector<double>{45, 4, 46, 5, 47, 4});
      g->AddPolygone(std::vector<double>{44, 1, 44, 2, 45, 2});
      g->AddInfoWindow("<b>open</b> window");
      g->AddInfoWindow("");  // closed: not exported
    }
  }

  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
  TempDir dir;
};

TEST_F(GroupExportTest, GeoJsonKmlAndGpxOpenInOgrinfo) {
  // Per group: a point of interest, two markers and an open info window, a line, a polygon;
  // GeoJSON keeps the closed window too, as it keeps every hidden point.
  const std::map<std::string, int> both = {{"LINESTRING", 2}, {"POINT", 8}, {"POLYGON", 2}};
  const std::map<std::string, int> one = {{"LINESTRING", 1}, {"POINT", 4}, {"POLYGON", 1}};
  const std::map<std::string, int> bothJson = {{"LINESTRING", 2}, {"POINT", 10}, {"POLYGON", 2}};
  const std::map<std::string, int> oneJson = {{"LINESTRING", 1}, {"POINT", 5}, {"POLYGON", 1}};

  manager.SaveToFile(dir.file("map.json"));
  EXPECT_EQ(CountGeometries(OgrInfo(dir.file("map.json"))), bothJson);
  manager.getShapes("route")->SaveToFile(dir.file("route.geojson.json"));
  EXPECT_EQ(CountGeometries(OgrInfo(dir.file("route.geojson.json"))), oneJson);

  manager.SaveToFile(dir.file("map.kml"));
  EXPECT_EQ(CountGeometries(OgrInfo(dir.file("map.kml"))), both);
  manager.getShapes("route")->SaveToFile(dir.file("route.kml"));
  EXPECT_EQ(CountGeometries(OgrInfo(dir.file("route.kml"))), one);

  // GPX: markers and points of interest are waypoints, lines and polygons tracks.
  manager.SaveToFile(dir.file("map.gpx"));
  const auto gpx = OgrInfo(dir.file("map.gpx"));
  ASSERT_TRUE(gpx.count("waypoints") && gpx.count("tracks"));
  EXPECT_EQ(gpx.at("waypoints").count, 8);
  EXPECT_EQ(gpx.at("tracks").count, 4);
}

// Styles head the document (the KML schema puts them before the features), every reference has
// its style, and each style is written once.
TEST_F(GroupExportTest, EveryKmlStyleReferenceHasItsSharedStyle) {
  manager.getShapes("route")->SaveToFile(dir.file("route.kml"));
  for (const std::string& document : {ReadText(dir.file("route.kml")), manager.getToKml()}) {
    ASSERT_NE(document.find("<Placemark"), std::string::npos);
    EXPECT_LT(document.rfind("</Style>"), document.find("<Placemark")) << document;
    std::set<std::string> defined, referenced;
    for (size_t at = document.find("<Style id=\""); at != std::string::npos; at = document.find("<Style id=\"", at + 1)) {
      const size_t from = at + 11;
      EXPECT_TRUE(defined.insert(document.substr(from, document.find('"', from) - from)).second) << "twice";
    }
    for (size_t at = document.find("<styleUrl>#"); at != std::string::npos; at = document.find("<styleUrl>#", at + 1)) {
      const size_t from = at + 11;
      referenced.insert(document.substr(from, document.find('<', from) - from));
    }
    ASSERT_FALSE(referenced.empty());
    for (const std::string& id : referenced) EXPECT_TRUE(defined.count(id)) << id;
  }
  const std::string kml = manager.getToKml();
  std::set<std::string> defined, referenced;
  for (size_t at = kml.find("<Style id=\""); at != std::string::npos; at = kml.find("<Style id=\"", at + 1)) {
    const size_t from = at + 11;
    defined.insert(kml.substr(from, kml.find('"', from) - from));
  }
  for (size_t at = kml.find("<styleUrl>#"); at != std::string::npos; at = kml.find("<styleUrl>#", at + 1)) {
    const size_t from = at + 11;
    referenced.insert(kml.substr(from, kml.find('<', from) - from));
  }
  ASSERT_FALSE(referenced.empty());
  for (const std::string& id : referenced) EXPECT_TRUE(defined.count(id)) << id;
  // The registry is emptied again: a second export gives the same document.
  EXPECT_EQ(manager.getToKml(), kml);
}

#ifdef ORVANE_HAVE_GEOS
TEST_F(GroupExportTest, WktReadsAsValidGeometriesInGeos) {
  GEOSContextHandle_t ctx = GEOS_init_r();
  struct Case {
    std::string wkt;
    int parts;
  } cases[] = {{manager.getToWKT(), 10}, {manager.getShapes("route")->getToWKT(), 5}};
  for (const Case& c : cases) {
    GEOSGeometry* g = GEOSGeomFromWKT_r(ctx, c.wkt.c_str());
    ASSERT_NE(g, nullptr) << c.wkt;
    EXPECT_EQ(GEOSisValid_r(ctx, g), 1) << c.wkt;
    EXPECT_EQ(GEOSGetNumGeometries_r(ctx, g), c.parts) << c.wkt;
    // One collection of the geometries, none nested.
    for (int i = 0; i < GEOSGetNumGeometries_r(ctx, g); ++i)
      EXPECT_NE(GEOSGeomTypeId_r(ctx, GEOSGetGeometryN_r(ctx, g, i)), GEOS_GEOMETRYCOLLECTION) << c.wkt;
    GEOSGeom_destroy_r(ctx, g);
  }
  GEOS_finish_r(ctx);
}
#endif

}  // namespace
}  // namespace orvane
