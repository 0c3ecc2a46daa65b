// WKT into a group: the shapes of each geometry type (holes linked to their outline), texts and
// files of several geometries, files GDAL wrote against OGR's count of them
// (tests/data/wkt, scripts/make_wkt_tables.sh), and bad input that keeps what was read and
// raises the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwWKTParser.h"
#include "formats/ulwWKTShapes.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwShapeListing.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

class WktShapesTest : public ::testing::Test {
protected:
  TLWShapes& group() { return *manager.getShapes("wkt"); }
  // The shapes of Text read at once into the emptied group; Error receives what the read raised.
  std::string load(const std::string& Text, std::string* Error = nullptr) {
    group().Clear();
    try {
      group().ReadWKT(Text);
    } catch (const EWKTParseException& e) {
      if (Error != nullptr) *Error = std::string("parse: ") + e.what();
    } catch (const EMapDataFormatError& e) {
      if (Error != nullptr) *Error = std::string("format: ") + e.what();
    }
    EXPECT_FALSE(group().isLoading()) << Text;
    EXPECT_EQ(group().UpdateCount(), 0) << Text;
    return test::ShapeListing(group());
  }
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
};

TEST_F(WktShapesTest, EachGeometryGivesItsShapes) {
  const struct {
    const char* what;
    std::string text, shapes;
  } cases[] = {
      {"a point: longitude first", "POINT (2.35 48.85)", "M(48.85 2.35)"},
      {"a line string", "LINESTRING (0 0, 10 5, 20 0)", "L(0 0, 5 10, 0 20)"},
      {"a polygon with two holes, each linked to the outline",
       "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1), (5 5, 6 5, 6 6, 5 5))",
       "P0(0 0, 0 10, 10 10, 10 0, 0 0) P1^0(1 1, 1 2, 2 2, 1 1) P2^0(5 5, 5 6, 6 6, 5 5)"},
      {"a multipolygon: holes go to the outline of their own polygon",
       "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 9, 5 5), (6 6, 7 6, 7 7, 6 6)))",
       "P0(0 0, 0 1, 1 1, 0 0) P1(5 5, 5 9, 9 9, 5 5) P2^1(6 6, 6 7, 7 7, 6 6)"},
      {"a multipoint in both forms", "MULTIPOINT ((1 2), 3 4)", "M(2 1) M(4 3)"},
      {"a multilinestring", "MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))", "L(0 0, 1 1) L(2 2, 3 3)"},
      {"a collection with a nested one",
       "GEOMETRYCOLLECTION (POINT (1 2), GEOMETRYCOLLECTION (LINESTRING (0 0, 1 1), "
       "POLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))))",
       "M(2 1) L(0 0, 1 1) P0(0 0, 0 4, 4 4, 0 0) P1^0(1 1, 1 2, 2 2, 1 1)"},
      {"empty geometries give nothing",
       "POINT EMPTY\nLINESTRING EMPTY\nPOLYGON EMPTY\nMULTIPOINT EMPTY\nGEOMETRYCOLLECTION EMPTY\nLINESTRING ()", ""},
      {"one geometry a line, CR LF, blank lines and a byte-order mark",
       "\xEF\xBB\xBFPOINT (1 2)\r\n\r\n  LINESTRING (0 0, 1 1)\r\n\tpoint(3 4)\r\n", "M(2 1) M(4 3) L(0 0, 1 1)"},
      {"a geometry over several lines, then another on the same line",
       "POLYGON (\n  (0 0, 1 0,\n   1 1, 0 0)\n) POINT (5 6)", "M(6 5) P0(0 0, 0 1, 1 1, 0 0)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(load(c.text, &error), c.shapes) << c.what;
    EXPECT_EQ(error, "") << c.what;
  }
  // Lines keep no altitude; markers are the group's own.
  load("LINESTRING (0 0, 1 1)\nPOINT (1 2)");
  auto* line = static_cast<TLWShapeLine*>(group().Lines()->Shape(0));
  EXPECT_EQ(line->Path(1)->Alt(), -9999);
  EXPECT_EQ(group().Markers()->Shape(0)->Group(), &group());
}

TEST_F(WktShapesTest, BadInputKeepsWhatWasReadAndRaisesTheReason) {
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "GEOMETRYCOLLECTION (";
  const struct {
    const char* what;
    std::string text, shapes, error;
  } cases[] = {
      {"the first geometry: the reader's message alone", "POINT (1", "", "parse: Invalid Y coordinate for Point."},
      {"unbalanced parentheses", "LINESTRING (0 0, 1 1", "", "parse: Expected \")\" but found \"\""},
      {"an unknown keyword", "CIRCLE (1 2)", "", "parse: Unknown geometry type: CIRCLE"},
      {"three dimensions", "POINT Z (1 2 3)", "", "parse: Z and M coordinates are not read (POINT Z): only two-dimensional geometries are"},
      {"deep nesting", deep, "", "parse: Geometry collections nest deeper than 100 levels."},
      {"after geometries: where, and what was loaded", "POINT (1 2)\r\n\r\nLINESTRING (0 0, 1 1)\r\nPOINT (nan 3)\r\nPOINT (5 6)",
       "M(2 1) L(0 0, 1 1)", "parse: Invalid X coordinate for Point. (line 4; 2 geometries before it were loaded)"},
      {"1e309 after one geometry", "POINT (1 2)\nPOINT (1e309 0)", "M(2 1)",
       "parse: Invalid X coordinate for Point. (line 2; 1 geometry before it was loaded)"},
      {"a truncated collection keeps nothing of itself", "POINT (1 2)\nGEOMETRYCOLLECTION (POINT (3 4), LINESTRING (0 0",
       "M(2 1)", "parse: Expected \")\" but found \"\" (line 2; 1 geometry before it was loaded)"},
      {"shapes with a position off the globe are left out whole, not drawn as other shapes",
       "POINT (200 10)\nLINESTRING (0 0, 0 95, 1 1)\nPOINT (1 2)\n"
       "POLYGON ((0 0, 10 0, 10 95, 0 10, 0 0))\n"
       "POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 200 2, 1 1))\n"
       "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 99, 5 5), (6 6, 7 6, 7 7, 6 6)))",
       "M(2 1) P0(0 0, 0 1, 1 1, 0 0)",
       "format: the WKT was not read whole: 5 shapes with positions outside -90..90 / -180..180 were left out"},
      {"one shape off the globe", "POLYGON ((0 0, 10 0, 10 -91, 0 0))", "",
       "format: the WKT was not read whole: 1 shape with a position outside -90..90 / -180..180 was left out"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(load(c.text, &error), c.shapes) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(WktShapesTest, FilesByNameAndOneGeometryALine) {
  test::TempDir dir;
  const std::string text = "POINT (1 2)\r\nPOLYGON ((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))\r\n";
  std::ofstream(dir.file("a.wkt"), std::ios::binary) << "\xEF\xBB\xBF" << text;
  std::ofstream(dir.file("bad.wkt"), std::ios::binary) << text << "\r\nPOINT (1)\r\n";
  const std::string shapes = "M(2 1) P0(0 0, 0 4, 4 4, 0 0) P1^0(1 1, 1 2, 2 2, 1 1)";
  test::TestServer server;
  server.On("/a.wkt", [&](const test::TRecordedRequest&, test::TTestResponse& Response) { Response.Body = text; });
  const struct {
    std::string input, shapes, error;
  } cases[] = {
      {"!" + dir.file("a.wkt"), shapes, ""},
      {"@" + dir.file("a.wkt"), shapes, ""},
      {"!" + server.Url("/a.wkt"), shapes, ""},
      {"@" + dir.file("bad.wkt"), shapes, "parse: Invalid Y coordinate for Point. (line 4; 2 geometries before it were loaded)"},
      {"!" + dir.file("bad.wkt"), shapes, "parse: Invalid Y coordinate for Point. (line 4; 2 geometries before it were loaded)"},
      {"!" + dir.file("missing.wkt"), "", "format: File not found: " + dir.file("missing.wkt")},
      {"@" + dir.file("missing.wkt"), "", "format: the file \"" + dir.file("missing.wkt") + "\" cannot be read"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(load(c.input, &error), c.shapes) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
  }
  // A group's and the manager's file loading, on the group's WKT loader.
  group().Clear();
  EXPECT_TRUE(group().LoadFromFile(dir.file("a.wkt")));
  ASSERT_TRUE(group().WaitForLoads(30000));
  EXPECT_EQ(test::ShapeListing(group()), shapes);
  EXPECT_TRUE(manager.LoadFromFile(dir.file("a.wkt")));
  ASSERT_TRUE(manager.WaitForLoads(30000));
  EXPECT_EQ(test::ShapeListing(*manager.getShapes("")), shapes);
  // A file that does not read: the exception of a read at once, OnLoadError after a background
  // load, the same reason in both.
  group().Clear();
  std::string raised;
  try {
    group().ReadFromFile(dir.file("bad.wkt"));
  } catch (const EWKTParseException& e) {
    raised = e.what();
  }
  ASSERT_FALSE(raised.empty());
  std::vector<std::string> reported;
  manager.OnLoadError = [&](TObject*, const std::string& Reason) { reported.push_back(Reason); };
  group().Clear();
  EXPECT_TRUE(group().LoadFromFile(dir.file("bad.wkt")));
  ASSERT_TRUE(group().WaitForLoads(30000));
  EXPECT_EQ(reported, std::vector<std::string>{raised});
  EXPECT_FALSE(group().isLoading());
  EXPECT_EQ(group().UpdateCount(), 0);
}

// Files GDAL wrote (scripts/make_wkt_tables.sh): the shapes of each as many as OGR counts.
TEST_F(WktShapesTest, FilesWrittenByGDALGiveTheShapesOGRCounts) {
  const char* const names[] = {"every_geometry", "rfc7946_example", "rfc7946_appendix_a", "gdal_polygon",
                               "gdal_multilinestring", "gdal_featurecollection_pointz"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string file = test::DataFile(std::string("wkt/") + name + ".wkt");
    std::ifstream table(file + ".csv");
    std::string line;
    std::getline(table, line);  // the note of its making
    std::getline(table, line);
    ASSERT_EQ(line, "points,lines,outlines,holes,positions");
    int points = -1, lines = -1, outlines = -1, holes = -1, positions = -1;
    table >> points;
    table.ignore(1) >> lines;
    table.ignore(1) >> outlines;
    table.ignore(1) >> holes;
    table.ignore(1) >> positions;
    ASSERT_TRUE(table) << "no counts in " << file << ".csv";
    std::string error;
    load("!" + file, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(group().Markers()->Count(), points);
    EXPECT_EQ(group().Lines()->Count(), lines);
    int gotOutlines = 0, gotHoles = 0, gotPositions = 0;
    for (int32_t i = 0; i < group().Lines()->Count(); ++i)
      gotPositions += static_cast<TLWShapeLine*>(group().Lines()->Shape(i))->Count();
    for (int32_t i = 0; i < group().Polygones()->Count(); ++i) {
      auto* polygon = static_cast<TLWShapePolygone*>(group().Polygones()->Shape(i));
      ++(polygon->HoleParent() == nullptr ? gotOutlines : gotHoles);
      gotPositions += polygon->Count();
    }
    EXPECT_EQ(gotOutlines, outlines);
    EXPECT_EQ(gotHoles, holes);
    EXPECT_EQ(gotPositions, positions);
  }
}

// The shapes of a geometry made through the hooks: positions converted or left out, points of the
// host's making, and each geometry told with the last shape and position.
TEST_F(WktShapesTest, HooksConvertMakeAndTell) {
  TWKTShapeHooks hooks;
  hooks.Position = [](double& Lat, double& Lng) {
    Lat /= 10;
    Lng /= 10;
    return Lat >= 0;
  };
  int points = 0;
  hooks.Point = [&](double Lat, double Lng) -> TLWShape* {
    return ++points == 2 ? nullptr : group().AddMarker(Lat, Lng);
  };
  std::string told;
  hooks.Done = [&](TLWShape* Last, double Lat, double Lng) {
    told += (Last == nullptr ? std::string("-") : Last->ClassName()) + "@" + std::to_string(static_cast<int>(Lat)) +
            "," + std::to_string(static_cast<int>(Lng)) + " ";
  };
  TWKTParser parser;
  const auto geometry = parser.Parse(
      "GEOMETRYCOLLECTION (MULTIPOINT (10 20, 30 40), POINT (50 -60), LINESTRING (0 10, 20 30))");
  group().Clear();
  TLWShape* last = nullptr;
  double lat = 0, lng = 0;
  EXPECT_FALSE(AddWKTShapes(group(), *geometry, hooks, last, lat, lng));
  EXPECT_EQ(test::ShapeListing(group()), "M(2 1) L(1 0, 3 2)");
  EXPECT_EQ(told, "TLWShapeMarker@4,3 TLWShapeMarker@4,3 TLWShapeLine@3,2 ");
  EXPECT_EQ(last, group().Lines()->Shape(0));
}

}  // namespace
}  // namespace orvane
