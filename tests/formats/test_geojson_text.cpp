// GeoJSON to map-data text: the lines of small documents (a table of cases), what bad input
// leaves, and the reading of published documents against GDAL's reading of the same files
// (tests/data/geojson/gdal/*.csv, scripts/make_geojson_tables.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapGeoJsonParser.h"
#include "support/lwGdalTable.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// The lines of one section of a map-data text, joined with "|".
std::string Section(const std::string& mapText, const char* header) {
  // The text goes through the map-data reader, so a section is found the way a map file's would
  // be. A section without lines and one that is absent both come back empty here; tests that care
  // about the headings compare the whole text.
  TLWMapDataFile file;
  file.setText(mapText);
  std::string joined;
  std::istringstream in(file.ReadSection(header));
  for (std::string line; std::getline(in, line);) {
    // The map-data text ends its lines with CR LF and getline removes just the LF. A CR left
    // behind would break the comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) joined += (joined.empty() ? "" : "|") + line;
  }
  return joined;
}

std::string Collection(const std::string& features) {
  return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

TEST(GeoJsonText, SixSectionsAlwaysAndTheCollectionBox) {
  // With no features at all the six headings are still written, in this fixed order and with no
  // line break after the last.
  EXPECT_EQ(GeoJSONtoLWMAP(Collection("")),
            "[map]\r\n[markers]\r\n[polylines]\r\n[polygones]\r\n[rectangles]\r\n[circles]");
  // The box of the collection becomes a bbox line under [map], its numbers in the order and
  // spelling of the source.
  const std::string text = GeoJSONtoLWMAP(
      R"({"type":"FeatureCollection","bbox":[1,2,3.5,4],"features":[{"type":"Feature","properties":{},)"
      R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
  EXPECT_EQ(text,
            "[map]\r\nbbox=1,2,3.5,4\r\n[markers]\r\nlng=1;lat=2;visible=true;;desc=\r\n[polylines]\r\n[polygones]\r\n"
            "[rectangles]\r\n[circles]");
  // A feature's own bbox is not the map's.
  EXPECT_EQ(Section(GeoJSONtoLWMAP(Collection(R"({"type":"Feature","bbox":[1,2,3,4],"geometry":null})")), "[map]"),
            "");
}

// One document and the lines expected from it in four sections. An empty string means that the
// section must stay empty, so a geometry written to the wrong section fails twice.
struct LineCase {
  const char* what;
  std::string json;
  std::string markers, polylines, polygones, circles;
};

TEST(GeoJsonText, LinesOfFeaturesAndGeometries) {
  // GeoJSON puts longitude first, while a latlng list puts latitude first: [1,2],[3,4] becomes
  // 2,1,4,3. In desc each property is written as name=value; with the separators replaced by their
  // character codes, = as #61# and ; as #59#. The value "A;B" of name therefore becomes
  // name#61#A#59#B#59#, where the last #59# closes the property.
  const LineCase cases[] = {
      {"a property with the record's separators is escaped",
       Collection(R"({"type":"Feature","properties":{"name":"A;B"},"geometry":{"type":"Point","coordinates":[1,2]}})"),
       "lng=1;lat=2;visible=true;;desc=name#61#A#59#B#59#", "", "", ""},
      {"properties before and after the geometry stay with their feature",
       Collection(R"({"type":"Feature","properties":{"a":"1"},"geometry":{"type":"Point","coordinates":[1,2]}},)"
                  R"({"type":"Feature","geometry":{"type":"Point","coordinates":[3,4]},"properties":{"b":"2"}})"),
       "lng=1;lat=2;visible=true;;desc=a#61#1#59#|lng=3;lat=4;visible=true;;desc=b#61#2#59#", "", "", ""},
      {"a multilinestring is one polyline through its parts",
       R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[7,8]]]})", "",
       "visible=true;latlng=2,1,4,3,6,5,8,7;desc=", "", ""},
      {"positions with an altitude pair by array depth",
       R"({"type":"Polygon","coordinates":[[[1,2,100],[3,4,200],[5,6,300],[1,2,100]]]})", "", "",
       "visible=true;latlng=2,1,4,3,6,5,2,1;desc=", ""},
      {"a multipoint writes every position on one line",
       R"({"type":"MultiPoint","coordinates":[[1,2],[3,4,5]]})",
       "lng=1;lat=2;visible=true;lng=3;lat=4;visible=true;;desc=", "", "", ""},
      {"null properties and a null geometry do not take the next feature's",
       Collection(R"({"type":"Feature","properties":null,"geometry":{"type":"Point","coordinates":[1,2]}},)"
                  R"({"type":"Feature","properties":{"a":"x"},"geometry":null},)"
                  R"({"type":"Feature","properties":{"b":"y"},"geometry":{"type":"Point","coordinates":[3,4]}})"),
       "lng=1;lat=2;visible=true;;desc=|lng=3;lat=4;visible=true;;desc=b#61#y#59#", "", "", ""},
      {"member names inside property values are text",
       Collection(R"({"type":"Feature","properties":{"type":"Polygon","coordinates":[[9,9]],"geometry":"features\""},)"
                  R"("geometry":{"type":"Point","coordinates":[1,2]}})"),
       "lng=1;lat=2;visible=true;;desc=type#61#Polygon#59#coordinates#61#9#59#9#59#geometry#61#features\"#59#", "",
       "", ""},
      {"the coordinates may come before the type",
       R"({"coordinates":[[1,2],[3,4]],"type":"LineString"})", "", "visible=true;latlng=2,1,4,3;desc=", "", ""},
      {"a geometry collection gives each member",
       R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
       R"({"type":"LineString","coordinates":[[1,2],[3,4]]}]})",
       "lng=1;lat=2;visible=true;;desc=", "visible=true;latlng=2,1,4,3;desc=", "", ""},
      {"a polygon whose feature says circle goes to the circles",
       Collection(R"({"type":"Feature","properties":{"shape":"circle"},"geometry":{"type":"Polygon",)"
                  R"("coordinates":[[[1,2],[3,4],[5,6],[1,2]]]}})"),
       "", "", "", "visible=true;latlng=2,1,4,3,6,5,2,1;desc=shape#61#circle#59#"},
      {"escapes of strings are decoded",
       Collection(R"({"type":"Feature","properties":{"n":"caf\u00e9 \"q\""},"geometry":{"type":"Point","coordinates":[1,2]}})"),
       "lng=1;lat=2;visible=true;;desc=n#61#caf\xC3\xA9 \"q\"#59#", "", "", ""},
      {"exponents and many digits are kept as written",
       R"({"type":"Point","coordinates":[1.5e1,2.123456789012]})", "lng=1.5e1;lat=2.123456789012;visible=true;;desc=",
       "", "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const std::string text = GeoJSONtoLWMAP(c.json, &messages);
    EXPECT_EQ(Section(text, "[markers]"), c.markers);
    EXPECT_EQ(Section(text, "[polylines]"), c.polylines);
    EXPECT_EQ(Section(text, "[polygones]"), c.polygones);
    EXPECT_EQ(Section(text, "[circles]"), c.circles);
    // Valid input must leave the list empty, so a message added for a harmless construct, such as
    // null properties or an altitude, would fail here.
    EXPECT_EQ(messages, std::vector<std::string>{});
  }
}

// One broken document, the marker lines that must survive it and the reason that must be reported
// first.
struct BadCase {
  const char* what;
  std::string json;
  std::string markers;  // what is kept
  const char* message;  // the start of the first message
};

TEST(GeoJsonText, BadInputKeepsWhatWasCompleteAndSaysWhy) {
  // The point is complete before the 100000 open brackets begin, but it stands in the same object
  // as they do. That object never ends, so no marker is expected from it.
  const std::string deep = R"({"type":"Point","coordinates":[1,2],"x":)" + std::string(100000, '[');
  // What survives depends on where the damage is. In the cut-off document the first feature is
  // closed and kept, while the second breaks off inside its position and gives nothing. In the
  // multipoint, longitude 200 and latitude 95 are out of range: two positions go, [1,2] stays, and
  // the message quotes the first bad one. 1e999 is well-formed JSON but too large for a double, so
  // it is refused as a position and not as a syntax error.
  const BadCase cases[] = {
      {"a document that ends early",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"a":"1"},)"
       R"("geometry":{"type":"Point","coordinates":[1,2]}},{"type":"Feature","geometry":{"type":"Point",)"
       R"("coordinates":[3,)",
       "lng=1;lat=2;visible=true;;desc=a#61#1#59#", "the GeoJSON text is not complete"},
      {"nesting beyond the scanner's depth", deep, "", "the GeoJSON text could not be read to its end"},
      {"a top-level array", R"([{"type":"Point","coordinates":[1,2]}])", "", "the text is not a GeoJSON object"},
      {"a position off the globe", R"({"type":"MultiPoint","coordinates":[[1,2],[200,2],[1,95]]})",
       "lng=1;lat=2;visible=true;;desc=", "2 position(s) of a MultiPoint not on the globe left out (longitude \"200\""},
      {"a position of one number", R"({"type":"Point","coordinates":[1]})", "",
       "1 position(s) of a Point not on the globe left out (a position with fewer than two numbers)"},
      {"a number that is no double", R"({"type":"Point","coordinates":[1e999,2]})", "", "1 position(s) of a Point"},
      {"NaN is no JSON", R"({"type":"Point","coordinates":[NaN,2]})", "", "the GeoJSON text is not complete"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const std::string text = GeoJSONtoLWMAP(c.json, &messages);
    // Even unusable input has to give a text beginning with the [map] heading, so that callers can
    // read the result like any other.
    EXPECT_TRUE(text.starts_with("[map]")) << text.substr(0, 80);
    EXPECT_EQ(Section(text, "[markers]"), c.markers);
    // Stops the test here, because calling front() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.front().starts_with(c.message)) << messages.front();
  }
}

// A line or polygon with one position off the globe would be another shape than the text's: it
// is left out whole (all parts and rings of its line), and said; the other geometries stay.
TEST(GeoJsonText, ALineOrPolygonWithAPositionOffTheGlobeIsLeftOutWhole) {
  // This valid line follows each damaged geometry. Finding it in the result as 2,1,4,3 shows that
  // reading goes on after a geometry has been dropped, and that nothing of the dropped one leaked
  // into its neighbour.
  const std::string good = R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}})";
  // The bad position sits in the middle of a line, in a second part, in a hole and in coordinates
  // read before their type is known. In the hole case latitude -91 removes the outer ring as well,
  // although that ring is valid: a polygon drawn without its hole would cover too much.
  const struct {
    const char* what;
    std::string geometry;
    std::string polylines, polygones;
    const char* message;
  } cases[] = {
      {"a line with a latitude of 100", R"({"type":"LineString","coordinates":[[1,2],[3,100],[5,6]]})",
       "visible=true;latlng=2,1,4,3;desc=", "",
       "a LineString with 1 position(s) not on the globe is left out whole (longitude \"3\", latitude \"100\")"},
      {"a part of a multilinestring", R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[200,1]]]})",
       "visible=true;latlng=2,1,4,3;desc=", "", "a MultiLineString with 1 position(s)"},
      {"a hole off the globe", R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,0]],[[1,1],[2,1],[2,-91],[1,1]]]})",
       "visible=true;latlng=2,1,4,3;desc=", "", "a Polygon with 1 position(s)"},
      {"coordinates before the type", R"({"coordinates":[[[[0,0],[10,0],[10,95],[0,0]]]],"type":"MultiPolygon"})",
       "visible=true;latlng=2,1,4,3;desc=", "", "a MultiPolygon with 1 position(s)"},
      {"a position of one number", R"({"type":"LineString","coordinates":[[1,2],[3]]})",
       "visible=true;latlng=2,1,4,3;desc=", "",
       "a LineString with 1 position(s) not on the globe is left out whole (a position with fewer than two numbers)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const std::string text =
        GeoJSONtoLWMAP(Collection(R"({"type":"Feature","properties":{},"geometry":)" + c.geometry + "}," + good), &messages);
    EXPECT_EQ(Section(text, "[polylines]"), c.polylines);
    EXPECT_EQ(Section(text, "[polygones]"), c.polygones);
    // One message for the whole geometry, giving the number of bad positions in it; the valid
    // feature adds none. The message is also indexed below, so the check has to stop the test.
    ASSERT_EQ(messages.size(), 1u) << text;
    // Position 0 means that the message starts with the expected text; what follows it is left
    // open.
    EXPECT_EQ(messages[0].find(c.message), 0u) << messages[0];
  }
}

TEST(GeoJsonText, ByteOrderMarkLineBreaksAndOtherBytes) {
  // A byte-order mark, CR LF between the tokens and a byte that is not UTF-8 in a property.
  const std::string json = "\xEF\xBB\xBF{\"type\":\"Feature\",\r\n\"properties\":{\"n\":\"a\xE9\"},\r\n"
                           "\"geometry\":{\"type\":\"Point\",\r\n\"coordinates\":[1,2]}}\r\n";
  std::vector<std::string> messages;
  // The mark before the first brace is skipped, and the single byte E9 comes out unchanged: it is
  // neither dropped nor turned into a replacement character, and no message is given for it.
  EXPECT_EQ(Section(GeoJSONtoLWMAP(json, &messages), "[markers]"), "lng=1;lat=2;visible=true;;desc=n#61#a\xE9#59#");
  EXPECT_TRUE(messages.empty());
  // One line of 10 MB: a line string of a million positions.
  std::string big = R"({"type":"LineString","coordinates":[)";
  for (int i = 0; i < 1000000; ++i) big += (i ? "," : "") + std::string("[1.2345,2.3456]");
  big += "]}";
  const std::string lines = Section(GeoJSONtoLWMAP(big), "[polylines]");
  // Each position is written as "2.3456,1.2345," which is 14 characters, and the last one has no
  // comma after it, hence the -1. Comparing the length shows a lost or shortened position without
  // printing millions of characters on failure.
  EXPECT_EQ(lines.size(), std::string("visible=true;latlng=;desc=").size() + 1000000 * 14 - 1);
}

// Published documents: every GDAL feature with a geometry comes back, positions to 1e-7 degree,
// in the section of its kind; each string property is in its line's desc.
TEST(GeoJsonText, PublishedDocumentsReadAsGdalReadsThem) {
  const char* files[] = {"every_geometry.geojson",        "rfc7946_example.geojson",     "rfc7946_appendix_a.geojson",
                         "gdal_featurecollection_pointz.json", "gdal_polygon.geojson", "gdal_multilinestring.geojson",
                         "gdal_point_with_utf8bom.json"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const test::GdalTable table = test::ReadGdalTable(test::DataFile(std::string("geojson/gdal/") + file + ".csv"));
    // The checks below run over the rows of the table, so an empty table would let a file pass
    // with next to nothing compared.
    ASSERT_FALSE(table.rows.empty());
    std::vector<std::string> messages;
    const std::string text = LoadMapDataFromFile(test::DataFile(std::string("geojson/") + file));
    std::vector<std::string> markers, lines, polygons;
    for (auto [header, out] : {std::pair{"[markers]", &markers}, {"[polylines]", &lines}, {"[polygones]", &polygons}}) {
      // Section joined the lines with "|", and this takes them apart again. It relies on no line
      // of these documents containing that character itself.
      std::stringstream all(Section(text, header));
      for (std::string l; std::getline(all, l, '|');) out->push_back(l);
    }
    // The next unread line of each section. These run on over all rows of the file and are not
    // reset, so the lines must stand in the same order as the rows of the table.
    size_t m = 0, l = 0, p = 0;
    for (const auto& row : table.rows) {
      const auto parts = test::ParseWktParts(row.at("WKT"));
      // A row without a geometry must have no line in the text, so it takes none from the
      // sections.
      if (parts.empty()) continue;
      // The positions of each line the feature gives, by kind: one line per kind, but one per
      // member for the members of a collection.
      const bool collection = row.at("WKT").starts_with("GEOMETRYCOLLECTION");
      std::vector<std::vector<test::WktPosition>> points, paths, rings;
      for (const auto& part : parts) {
        auto& lists = part.kind == "POINT" ? points : part.kind == "LINESTRING" ? paths : rings;
        // A multipoint of three points fills one list and is expected on one line. Two points in a
        // geometry collection open two lists and are expected on two lines.
        if (lists.empty() || collection) lists.emplace_back();
        // Rings and parts are joined end to end, because a line of map data holds one flat list of
        // positions.
        for (const auto& r : part.rings) lists.back().insert(lists.back().end(), r.begin(), r.end());
      }
      std::vector<std::string> mine;
      // Takes one line from the section for each expected list and compares the positions. Its
      // assertions leave just this lambda, not the test, so after a failure the remaining kinds
      // are still checked and further failures may follow from the first.
      const auto check = [&](const std::vector<std::vector<test::WktPosition>>& expected,
                             std::vector<std::string>& section, size_t& next, bool pointFields) {
        for (const auto& positions : expected) {
          ASSERT_LT(next, section.size());
          const std::string& line = section[next++];
          mine.push_back(line);
          std::vector<double> got;
          if (pointFields) {
            // A multipoint repeats lng and lat on the same line, so the fields are walked in order
            // and collected as they come, instead of being looked up by name.
            std::stringstream fields(line);
            for (std::string f; std::getline(fields, f, ';');)
              if (f.starts_with("lng=") || f.starts_with("lat=")) got.push_back(std::stod(f.substr(4)));
          } else {
            const TLWParamParser r(line, ';');
            std::stringstream ll(r.getParam("latlng"));
            for (std::string v; std::getline(ll, v, ',');) got.push_back(std::stod(v));
          }
          ASSERT_EQ(got.size(), 2 * positions.size()) << line;
          for (size_t k = 0; k < positions.size(); ++k) {
            // Marker lines give longitude first, latlng lists latitude first. For the second
            // position, k = 1, the longitude x is got[2] in a marker but got[3] in a list.
            EXPECT_NEAR(got[2 * k + (pointFields ? 0 : 1)], positions[k].x, 1e-7);
            EXPECT_NEAR(got[2 * k + (pointFields ? 1 : 0)], positions[k].y, 1e-7);
          }
        }
      };
      check(points, markers, m, true);
      check(paths, lines, l, false);
      check(rings, polygons, p, false);
      for (const auto& [column, value] : row) {
        // Properties are compared as plain text. Empty values and those that begin with a bracket,
        // which stand for lists or objects, are passed over, and WKT is the geometry already
        // checked above.
        if (column == "WKT" || value.empty() || value[0] == '[' || value[0] == '{' || value[0] == '(') continue;
        // The line is decoded first, so #61# and #59# are = and ; again and the property can be
        // searched for as name=value;. Every line that came from this row must carry it, so each
        // member of a collection has the properties of its feature.
        for (const std::string& line : mine)
          EXPECT_NE(DecodeCar(line).find(column + "=" + value + ";"), std::string::npos) << line;
      }
    }
    // All lines must have been used up. A section with more lines than the table accounts for,
    // such as a geometry written twice, passes the comparisons above and is caught here.
    EXPECT_EQ(m, markers.size());
    EXPECT_EQ(l, lines.size());
    EXPECT_EQ(p, polygons.size());
  }
}

TEST(GeoJsonText, TheMapDataDispatchReadsBothExtensions) {
  // The same loader has to recognise GeoJSON under .geojson and .json alike. The second file also
  // begins with a byte-order mark. Finding a marker is enough, since the contents are compared in
  // the test before.
  for (const char* name : {"geojson/rfc7946_example.geojson", "geojson/gdal_point_with_utf8bom.json"})
    EXPECT_FALSE(Section(LoadMapDataFromFile(test::DataFile(name)), "[markers]").empty()) << name;
}

}  // namespace
}  // namespace orvane
