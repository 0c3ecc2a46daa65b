// The streaming GeoJSON reader of a group: the shapes of small documents (a table of cases), the
// label rules, holes and parts, coordinate systems, bad input, the group's GeoJSON loading of
// files and GeoJSON lines, and the reading of published documents against GDAL's reading of the
// same files (tests/data/geojson/gdal/*.csv, scripts/make_geojson_tables.sh).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwGdalTable.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// Nine significant digits in the shortest form, so 2.0 gives "2" and an expected string stays
// readable. The longest result, sign, nine digits, point and a three-digit exponent, fits the
// buffer with room to spare.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The group's shapes in a short form, hints of lines and polygons with them.
std::string ShapesWithHints(TLWShapes& g) { return test::ShapeListing(g, test::ldHints); }

// Both arguments are pasted in as raw JSON, unchecked, so "null" gives a null member and a string
// value must bring its own quotes and escapes.
std::string Feature(const std::string& properties, const std::string& geometry) {
  return R"({"type":"Feature","properties":)" + properties + R"(,"geometry":)" + geometry + "}";
}
// The caller writes the commas between features. The result is a closed document, which is why the
// tests of cut texts build their opening by hand instead.
std::string CollectionOf(const std::string& features) {
  return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

// GoogleTest builds a new fixture for each test, so groups, host events and coordinate systems set
// in one test don't reach the next. Inside a test they do persist, and several tests rely on that.
class GeoJsonReaderTest : public ::testing::Test {
protected:
  // Hints shown are the reader's own (an empty hint would read as the name property).
  GeoJsonReaderTest() { manager.FDefaultHintProperty = "no-such-property"; }
  // Empties and refills the one group named "json", so a reference from an earlier call shows the
  // shapes of the latest text. The coordinate system is put back to 4326 because a crs member
  // outlives its text: without that, a case in EPSG:3857 would change how the next one is read.
  TLWShapes& Read(const std::string& json) {
    TLWShapes& g = *manager.getShapes("json");
    g.Clear();
    g.GeoJSONParser()->setESPG(4326);
    g.GeoJSONParser()->setJSON(json);
    return g;
  }
  // Declared before the manager, which is given its address: members are built in this order and
  // destroyed in reverse, so the world exists for the whole life of the manager.
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
};

// One row of a table: a text and the listing its shapes must give. The what text names the row in
// a failure, through SCOPED_TRACE.
struct ShapeCase {
  const char* what;
  std::string json;
  // Positions are listed latitude first, the reverse of GeoJSON: [2.5,48.5] becomes M(48.5 2.5). M
  // is a marker, T a label with its text, L a line, P a polygon with its index. P2^1 is polygon 2
  // as a hole of polygon 1.
  std::string shapes;
};

// Texts that must be read to their end without a message. Some rows hold members or positions that
// give no shape, such as a null geometry or an address without a number, and these must not be
// reported either.
TEST_F(GeoJsonReaderTest, ShapesOfFeaturesAndGeometries) {
  // Rings are closed by repeating the first position, and the repeat is kept: this square of four
  // corners is listed with five positions.
  const std::string square = "[[0,0],[10,0],[10,10],[0,10],[0,0]]";
  const std::string hole1 = "[[1,1],[2,1],[2,2],[1,1]]", hole2 = "[[5,5],[6,5],[6,6],[5,5]]";
  // Indices in the listing run over the whole group, not over one feature. In the multipolygon row
  // the first polygon is P0, the second outline P1, and its hole P2^1, so a hole wrongly tied to
  // the first polygon would show as ^0.
  const ShapeCase cases[] = {
      {"a point", R"({"type":"Point","coordinates":[2.5,48.5]})", "M(48.5 2.5)"},
      {"a line with altitudes pairs its positions by array depth",
       R"({"type":"LineString","coordinates":[[1,2,100],[3,4,200],[5,6,300]]})", "L(2 1, 4 3, 6 5)"},
      {"a polygon with one hole", R"({"type":"Polygon","coordinates":[)" + square + "," + hole1 + "]}",
       "P0(0 0, 0 10, 10 10, 10 0, 0 0) P1^0(1 1, 1 2, 2 2, 1 1)"},
      {"every hole of a polygon belongs to its outer ring",
       R"({"type":"Polygon","coordinates":[)" + square + "," + hole1 + "," + hole2 + "]}",
       "P0(0 0, 0 10, 10 10, 10 0, 0 0) P1^0(1 1, 1 2, 2 2, 1 1) P2^0(5 5, 5 6, 6 6, 5 5)"},
      {"the polygons of a multipolygon stand on their own",
       R"({"type":"MultiPolygon","coordinates":[[[[20,20],[21,20],[21,21],[20,20]]],[)" + square + "," + hole1 + "]]}",
       "P0(20 20, 20 21, 21 21, 20 20) P1(0 0, 0 10, 10 10, 10 0, 0 0) P2^1(1 1, 1 2, 2 2, 1 1)"},
      {"the later parts of a multilinestring take the label as hint",
       Feature(R"({"name":"R1"})", R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[7,8]],[[9,10],[11,12]]]})"),
       "L(2 1, 4 3) L(6 5, 8 7)hint=R1 L(10 9, 12 11)hint=R1"},
      {"a multipoint gives a marker per position", R"({"type":"MultiPoint","coordinates":[[1,2],[3,4,5]]})",
       "M(2 1) M(4 3)"},
      {"an address is a label of its house number",
       Feature(R"({"kind":"address","addr_housenumber":"12","name":"x"})", R"({"type":"Point","coordinates":[1,2]})"),
       "T(2 1 12)"},
      {"a locality is a label of its name",
       Feature(R"({"kind":"locality","name":"Vill"})", R"({"type":"Point","coordinates":[1,2]})"), "T(2 1 Vill)"},
      {"a label placement makes a label; a subway's text is its route",
       Feature(R"({"kind":"subway","route_name":"M4","name":"n","label_placement":"true"})",
               R"({"type":"Point","coordinates":[1,2]})"),
       "T(2 1 M4)"},
      {"a label keeps the characters that the property text escapes",
       Feature(R"({"kind":"locality","name":"Saint-Jean, Nord: #2"})", R"({"type":"Point","coordinates":[1,2]})"),
       "T(2 1 Saint-Jean, Nord: #2)"},
      {"a label without text is left out",
       Feature(R"({"kind":"address"})", R"({"type":"Point","coordinates":[1,2]})"), ""},
      {"numbers: exponents, many digits, many integer digits",
       R"({"type":"MultiPoint","coordinates":[[1.5e2,2.123456789],[-0.000001234,1E1]]})",
       "M(2.12345679 150) M(10 -1.234e-06)"},
      {"null properties and a null geometry take nothing from the next feature",
       CollectionOf(Feature("null", R"({"type":"Point","coordinates":[1,2]})") + "," + Feature(R"({"name":"g"})", "null") +
                  "," + Feature(R"({"name":"h"})", R"({"type":"LineString","coordinates":[[1,2],[3,4]],"x":1})")),
       "M(2 1) L(2 1, 4 3)"},
      {"member names inside property values are text",
       CollectionOf(Feature(R"({"a":"\"features\": [\"geometry\":{\"type\":\"Point\",\"coordinates\":[9,9]}"})",
                          R"({"type":"Point","coordinates":[1,2]})") +
                  "," + Feature(R"({})", R"({"type":"Point","coordinates":[3,4]})")),
       "M(2 1) M(4 3)"},
      {"members in any order",
       R"({"geometry":{"coordinates":[[1,2],[3,4]],"type":"LineString"},"properties":{"name":"n"},"type":"Feature"})",
       "L(2 1, 4 3)"},
      {"a geometry collection gives each member",
       R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
       R"({"type":"GeometryCollection","geometries":[{"type":"LineString","coordinates":[[1,2],[3,4]]}]}]})",
       "M(2 1) L(2 1, 4 3)"},
      {"features one after the other, as in GeoJSON lines",
       Feature("{}", R"({"type":"Point","coordinates":[1,2]})") + "\n" +
           Feature("{}", R"({"type":"Point","coordinates":[3,4]})") + "\r\n\x1E" + R"({"type":"Point","coordinates":[5,6]})",
       "M(2 1) M(4 3) M(6 5)"},
      {"an array of features", "[" + Feature("{}", R"({"type":"Point","coordinates":[1,2]})") + "]", "M(2 1)"},
      {"a byte-order mark and CR LF", "\xEF\xBB\xBF{\"type\":\"Point\",\r\n\"coordinates\":[1,2]}\r\n", "M(2 1)"},
  };
  // The rows share one group and one reader, so a row also fails if label, hint or property state
  // is left over from the row before.
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLWShapes& g = Read(c.json);
    EXPECT_EQ(ShapesWithHints(g), c.shapes);
    EXPECT_TRUE(g.GeoJSONParser()->Complete());
    // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
    // messages.
    EXPECT_EQ(g.GeoJSONParser()->Messages(), std::vector<std::string>{});
    // Zero means that each update begun on the group during the reading was also ended.
    EXPECT_EQ(g.UpdateCount(), 0);
  }
}

TEST_F(GeoJsonReaderTest, PositionsAreTheCorrectlyRoundedDoubles) {
  // Short decimals, decimals whose digits pass 2^53 or 19 digits, more than 22 decimals, exponents
  // and signs: each position is the double that from_chars reads, to the last bit.
  const char* numbers[] = {"0",
                           "-0.0",
                           "12.5",
                           "0.1",
                           "0.30000000000000004",
                           "-179.999999999999",
                           "8.999999999999999",
                           "1.7976931348623157",
                           "45.123456789012345678",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "00012.5",
                           "-1.5e1",
                           "1E-7",
                           "2.2250738585072014e-308",
                           "179.99999999999997"};
  // The number under test is the longitude of the first position. The latitude 1 and the second
  // position are fixed and only make a line of two valid positions, so all the numbers have to lie
  // within the range of longitudes.
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    TLWShapes& g = Read(std::string(R"({"type":"LineString","coordinates":[[)") + number + ",1],[2,1]]}");
    ASSERT_EQ(g.Lines()->Count(), 1);
    const auto* line = static_cast<TLWShapeLine*>(g.Lines()->Shape(0));
    ASSERT_EQ(line->Count(), 2);
    // The reference value comes from the standard library, which rounds to the nearest double.
    // "00012.5" is in the list too, though JSON's grammar allows no leading zeros: the reader
    // takes it as 12.5.
    double expected = 0;
    std::from_chars(number, number + std::strlen(number), expected);
    // The bits are compared because 0.0 and -0.0 are equal as doubles: a reader that lost the sign
    // of "-0.0" would pass a plain comparison. It also rules out an error of one unit in the last
    // place.
    EXPECT_EQ(std::bit_cast<uint64_t>(line->Path(0)->Lng()), std::bit_cast<uint64_t>(expected));
  }
}

// Follows one feature's properties into the text its shape carries, with a value for each special
// treatment, then checks that the polygon of the second feature has its own properties and none of
// the first's.
TEST_F(GeoJsonReaderTest, ShapesCarryTheFeatureProperties) {
  TLWShapes& g = Read(CollectionOf(
      Feature(R"({"name":"Peak, high","name:en":"Summit","ele":1234567890,"tags":{"a":"b"},"x":null,"e":"",)"
              R"("t":"caf\u00e9: 1","s":"1234567\"89\\"})",
              R"({"type":"Point","coordinates":[6.5,45.5,4808.7]})") +
      "," + Feature(R"({"name":"R"})", R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]})")));
  ASSERT_EQ(g.Markers()->Count(), 1);
  auto* marker = static_cast<TLWShapeMarker*>(g.Markers()->Shape(0));
  // One key:value pair per line, parted by CR LF, so a comma or colon inside a value is written as
  // its character code between # signs: "Peak, high" becomes Peak#44# high. The colon of the key
  // name:en becomes an underscore. The null x and the empty e are absent, and the object tags
  // keeps its inner text without the braces.
  EXPECT_EQ(marker->properties(), "lwshape:TLWShapeMarker\r\nname:Peak#44# high\r\nname_en:Summit\r\nele:1234567890\r\n"
                                  "tags:\"a\"#58#\"b\"\r\nt:caf\xC3\xA9#58# 1\r\ns:1234567\"89\\");
  // A number of ten digits has to come back digit for digit, not rounded or in exponent form.
  EXPECT_EQ(marker->getProperty("ele"), "1234567890");
  EXPECT_EQ(marker->StyleIcon(), siFlatNoBorder);
  EXPECT_EQ(marker->OriginalWidth(), 10);
  EXPECT_EQ(marker->item(), marker);
  ASSERT_EQ(g.Polygones()->Count(), 1);
  TLWShape* polygon = g.Polygones()->Shape(0);
  EXPECT_EQ(polygon->properties(), "lwshape:TLWShapePolygone\r\nname:R");
  // The size of 10 is given to the marker; the polygon keeps -1.
  EXPECT_EQ(polygon->OriginalWidth(), -1);
  EXPECT_EQ(polygon->item(), polygon);
  EXPECT_TRUE(polygon->Ready());
}

// The event gets the shape by reference. A callback that assigns it supplies the shape itself, and
// one that leaves it alone gets the reader's marker.
TEST_F(GeoJsonReaderTest, TheHostMakesThePointShapes) {
  std::vector<std::string> seen;
  manager.OnCreateJSONPoint = [&](TObject* sender, TLWShapes* group, TLWShape*& shape, double lat, double lng,
                                  const std::string& properties) {
    // At this moment the property text is just "n:1". The line lwshape:TLWShapePOI that is checked
    // at the end is there only once the reading is over.
    seen.push_back(Num(lat) + " " + Num(lng) + " " + properties);
    EXPECT_EQ(sender, group->GeoJSONParser());
    // The two positions take one path each: [1,2] has latitude 2 and is left to the reader, [3,4]
    // has latitude 4 and becomes a label made by the callback.
    if (lat > 3) shape = group->AddPoi(lat, lng);
  };
  TLWShapes& g = Read(CollectionOf(Feature(R"({"n":"1"})", R"({"type":"MultiPoint","coordinates":[[1,2],[3,4]]})")));
  EXPECT_EQ(seen, (std::vector<std::string>{"2 1 n:1", "4 3 n:1"}));
  // The listing goes by kind of shape, labels before markers, so the second position stands first
  // here. The order of reading is what the vector seen shows.
  EXPECT_EQ(ShapesWithHints(g), "T(4 3 ) M(2 1)");
  // With the event the reader leaves the marker's size alone.
  EXPECT_NE(g.Markers()->Shape(0)->OriginalWidth(), 10);
  // Properties are also put on a shape the host made, though the callback set none.
  EXPECT_EQ(g.Pois()->Shape(0)->properties(), "lwshape:TLWShapePOI\r\nn:1");
}

// A sequence on one group in which each step depends on the one before: a crs that follows the
// features, a text without crs, a code with no conversion, and the same code once the world has an
// event for it.
TEST_F(GeoJsonReaderTest, CoordinateSystemsOfTheCrsMember) {
  const std::string crs = R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3857"}})";
  // The crs may follow the features; it stays for the group's next texts.
  TLWShapes& g = Read(R"({"type":"FeatureCollection","features":[)" +
                      Feature("{}", R"({"type":"Point","coordinates":[261600.803364193,6249447.75279128]})") + "]," +
                      crs + "}");
  EXPECT_EQ(ShapesWithHints(g), "M(48.85 2.35)");
  // setJSON adds to the group without emptying it, so the first marker is still listed. The
  // position 0,0 is the same place in both systems, so it can't show which one was used; the check
  // of ESPG() below does that.
  g.GeoJSONParser()->setJSON(R"({"type":"Point","coordinates":[0,0]})");
  EXPECT_EQ(ShapesWithHints(g), "M(48.85 2.35) M(0 0)");
  EXPECT_EQ(g.GeoJSONParser()->ESPG(), 3857);
  // A code that nothing converts leaves the positions out, and says so.
  g.Clear();
  // Here the crs stands inside a bare geometry and ahead of the coordinates, while the first text
  // had it at the end of a collection. Both places have to work.
  g.GeoJSONParser()->setJSON(R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)"
                             R"("coordinates":[500000,4649776]})");
  EXPECT_EQ(ShapesWithHints(g), "");
  ASSERT_FALSE(g.GeoJSONParser()->Messages().empty());
  EXPECT_EQ(g.GeoJSONParser()->Messages().front(),
            "positions in EPSG:32631 cannot be converted to degrees and are left out");
  // The world's conversion event converts it.
  world.OnConversionESPGToLatLng = [](double& lat, double& lng, int32_t) { lat /= 1e5, lng /= 1e5; };
  // The event receives the second coordinate as lat and the first as lng and changes them in
  // place: 4649776 / 1e5 gives 46.49776 and 500000 / 1e5 gives 5.
  g.GeoJSONParser()->setJSON(R"({"type":"Point","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)"
                             R"("coordinates":[500000,4649776]})");
  EXPECT_EQ(ShapesWithHints(g), "M(46.49776 5)");
}

// A row for input with something wrong in it. The shapes kept, the completeness and the message
// are set apart from each other because they vary independently: a text can be complete and still
// have a message.
struct BadCase {
  const char* what;
  std::string json;
  std::string shapes;  // what stays
  // True when the text was read to its end, even if shapes were left out on the way. False when it
  // breaks off, is malformed, is nested too deep to go on, or holds nothing.
  bool complete;
  const char* message;  // the start of the first message
};

// Large texts are read on a thread of their own while the calling thread makes the shapes: the
// same shapes, in the same order, with the same messages as the same features read in small
// texts; a text cut short keeps the shapes before the cut; a failing host event ends the reading.
TEST_F(GeoJsonReaderTest, LargeTextsGiveTheShapesOfTheirParts) {
  // One part holds five features that together give 1 label, 3 markers, 1 line and 3 polygons,
  // counting a hole as a polygon. The second line of the multilinestring has longitude 200 and is
  // left out, so each part adds one to the message's count. The 5000 bytes of text make up most of
  // the size.
  const std::string features =
      Feature(R"({"name":"a, b","kind":"locality","text":")" + std::string(5000, 'x') + R"("})",
              R"({"type":"Point","coordinates":[1.25,2.5]})") +
      "," +
      Feature(R"({"name":"m"})", R"({"type":"MultiPoint","coordinates":[[1,2,30],[3,4]]})") + "," +
      Feature(R"({"name":"R1"})", R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[200,1],[7,8]]]})") +
      "," +
      Feature(R"({"n":1})", R"({"type":"MultiPolygon","coordinates":[[[[0,0],[10,0],[10,10],[0,0]],)"
                            R"([[1,1],[2,1],[2,2],[1,1]]],[[[20,20],[21,20],[21,21],[20,20]]]]})") +
      "," + R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[9,9]}]})";
  constexpr int kParts = 1000;  // about 5.5 MB
  // The parts read one by one, in small texts.
  TLWShapes& small = *manager.getShapes("small");
  std::string whole = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < kParts; ++i) {
    small.GeoJSONParser()->setJSON(CollectionOf(features));
    whole += (i ? "," : "") + features;
  }
  whole += "]}";
  // Keeps the test meaningful: if the features were shortened, the text could fall to a size that
  // is read the ordinary way, and the comparison would prove nothing about large texts.
  ASSERT_GT(whole.size(), size_t{5} << 20);

  TLWShapes& g = Read(whole);
  EXPECT_TRUE(g.GeoJSONParser()->Complete());
  EXPECT_EQ(ShapesWithHints(g), ShapesWithHints(small));
  EXPECT_EQ(g.UpdateCount(), 0);
  // A single message with the total, 1000, not one message per part.
  EXPECT_EQ(g.GeoJSONParser()->Messages(),
            std::vector<std::string>{std::to_string(kParts) + " line(s) or polygon(s) with a position not on the globe "
                                                              "or not of two or three numbers are left out whole"});

  // Cut inside the last part's polygon: the polygon being filled goes, what came before stays.
  Read(whole.substr(0, whole.rfind("[[20,20],[21,20]") + 10));
  EXPECT_FALSE(g.GeoJSONParser()->Complete());
  EXPECT_EQ(g.Polygones()->Count(), kParts * 3 - 1);
  EXPECT_EQ(g.Lines()->Count(), kParts);
  EXPECT_EQ(g.UpdateCount(), 0);
  ASSERT_FALSE(g.GeoJSONParser()->Messages().empty());
  // Just the start is compared, since the byte number that follows depends on the length of the
  // whole text.
  EXPECT_TRUE(g.GeoJSONParser()->Messages().front().starts_with("the GeoJSON text is not valid at byte"));

  // A host event that fails ends the reading with the reason; the shapes made before stay.
  int made = 0;
  // The callback never sets a shape, so a call that returns yields a marker. The 1000th call
  // throws before its marker is made, which leaves 999. The exception must not reach the caller of
  // setJSON: it turns into a message with its text, and the open update is still ended.
  manager.OnCreateJSONPoint = [&](TObject*, TLWShapes*, TLWShape*&, double, double, const std::string&) {
    if (++made == 1000) throw std::runtime_error("the host gave up");
  };
  Read(whole);
  EXPECT_FALSE(g.GeoJSONParser()->Complete());
  EXPECT_EQ(g.UpdateCount(), 0);
  EXPECT_EQ(g.Markers()->Count(), 999);
  ASSERT_FALSE(g.GeoJSONParser()->Messages().empty());
  EXPECT_EQ(g.GeoJSONParser()->Messages().front(), "the GeoJSON text could not be read to its end: the host gave up");
  // The lambda refers to the local counter, which goes out of scope before the fixture's manager
  // is destroyed.
  manager.OnCreateJSONPoint = nullptr;
}

// A line string or polygon with one position off the globe would be drawn as another shape than
// the text's (a polygon without a corner covers another area, without a hole it covers the
// hole): it is left out whole, a polygon with its every ring, and counted. Each line string of
// a multilinestring and each polygon of a multipolygon is judged on its own; points alone.
TEST_F(GeoJsonReaderTest, ALineOrPolygonWithAPositionOffTheGlobeIsLeftOutWhole) {
  const std::string square = "[[0,0],[10,0],[10,10],[0,10],[0,0]]";
  // Starts with a blank because the count is put in front of it.
  const std::string kLeftOut = " line(s) or polygon(s) with a position not on the globe or not of two or three "
                               "numbers are left out whole";
  // In the multilinestring only the middle line goes, and the third still takes the hint R as a
  // later part. In the projected row 3e7 metres lie beyond the edge of the map, at about
  // 20,037,508, and would be a longitude of about 269.5. 1e999 is too large for a double.
  const ShapeCase cases[] = {
      {"a line with a latitude of 100", R"({"type":"LineString","coordinates":[[1,2],[3,100],[5,6]]})", ""},
      {"a line with a position of one number", R"({"type":"LineString","coordinates":[[1,2],[3],[5,6]]})", ""},
      {"a part of a multilinestring",
       Feature(R"({"name":"R"})", R"({"type":"MultiLineString","coordinates":[[[1,2],[3,4]],[[5,6],[200,1]],[[7,8],[9,10]]]})"),
       "L(2 1, 4 3) L(8 7, 10 9)hint=R"},
      {"an outline off the globe", R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,-91],[0,0]]]})", ""},
      {"a hole off the globe takes its outline with it",
       R"({"type":"Polygon","coordinates":[)" + square + R"(,[[1,1],[2,1],[2,1e999],[1,1]]]})", ""},
      {"a polygon of a multipolygon",
       R"({"type":"MultiPolygon","coordinates":[[[[20,20],[21,20],[21,95],[20,20]]],[)" + square +
           R"(,[[1,1],[2,1],[2,2],[1,1]]]]})",
       "P0(0 0, 0 10, 10 10, 10 0, 0 0) P1^0(1 1, 1 2, 2 2, 1 1)"},
      {"a projected line beyond the map", R"({"type":"FeatureCollection","crs":{"type":"name","properties":)"
                                          R"({"name":"urn:ogc:def:crs:EPSG::3857"}},"features":[)" +
                                              Feature("{}", R"({"type":"LineString","coordinates":[[0,0],[3e7,0]]})") + "]}",
       ""},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLWShapes& g = Read(c.json);
    EXPECT_EQ(ShapesWithHints(g), c.shapes);
    EXPECT_TRUE(g.GeoJSONParser()->Complete());
    // The count is 1 in every row: a polygon dropped for a bad hole counts once, not once per
    // ring.
    EXPECT_EQ(g.GeoJSONParser()->Messages(), std::vector<std::string>{"1" + kLeftOut});
    EXPECT_EQ(g.UpdateCount(), 0);
  }
}

TEST_F(GeoJsonReaderTest, BadInputKeepsWhatWasReadAndSaysWhy) {
  // Depth is judged by where it occurs. 100,000 brackets in the unused member x are skipped
  // without a message, while 100 around a feature are enough for the reader to give up on what is
  // inside, though it still reaches the end of the text. Latitude 86 is a valid latitude but lies
  // past the Mercator limit of about 85.05.
  const BadCase cases[] = {
      {"a document that ends inside a line",
       R"({"type":"FeatureCollection","features":[)" + Feature("{}", R"({"type":"Point","coordinates":[1,2]})") +
           R"(,{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[1,2],[3,)",
       "M(2 1)", false, "the GeoJSON text is not valid at byte"},
      {"nesting 100,000 deep", R"({"type":"Point","coordinates":[1,2],"x":)" + std::string(100000, '[') +
                                   std::string(100000, ']') + "}",
       "M(2 1)", true, nullptr},
      {"unclosed nesting 100,000 deep", std::string(100000, '['), "", false, "GeoJSON nested deeper than"},
      {"features nested deeper than the reader follows",
       std::string(100, '[') + R"({"type":"Point","coordinates":[1,2]})" + std::string(100, ']'), "", true,
       "GeoJSON nested deeper than"},
      {"NaN is no number", R"({"type":"MultiPoint","coordinates":[[1,2],[NaN,2]]})", "M(2 1)", true,
       "1 position(s)"},
      {"a line with positions off the globe is left out whole",
       R"({"type":"LineString","coordinates":[[1,2],[200,2],[1,95],[1e999,1],[3,4],[5],["a",1]]})", "", true,
       "1 line(s) or polygon(s) with a position not on the globe or not of two or three numbers are left out whole"},
      {"a point beyond the Mercator latitudes", R"({"type":"Point","coordinates":[1,86]})", "", true, "1 position(s)"},
      {"coordinates not nested as the type wants", R"({"type":"LineString","coordinates":[1,2]})", "", true,
       "coordinates not nested as a LineString"},
      {"an unknown type", R"({"type":"Circle","coordinates":[1,2]})", "", true, "an object that is no feature"},
      {"an empty text", "  \r\n", "", false, "the text holds no GeoJSON"},
      {"a mismatched bracket", R"({"type":"Point","coordinates":[1,2}})", "", false, "the GeoJSON text is not valid"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLWShapes& g = Read(c.json);
    EXPECT_EQ(ShapesWithHints(g), c.shapes);
    EXPECT_EQ(g.GeoJSONParser()->Complete(), c.complete);
    EXPECT_EQ(g.UpdateCount(), 0);
    // A null message demands that there be none at all, so a row can't pass with an unexpected
    // one.
    if (c.message == nullptr) {
      EXPECT_EQ(g.GeoJSONParser()->Messages(), std::vector<std::string>{});
    } else {
      ASSERT_FALSE(g.GeoJSONParser()->Messages().empty());
      // The rows give the start of the message, which leaves byte positions and further details
      // open. The full text is printed on failure.
      EXPECT_TRUE(g.GeoJSONParser()->Messages().front().starts_with(c.message)) << g.GeoJSONParser()->Messages().front();
    }
  }
  // One line of 10 MB, and bytes that are not UTF-8 in a property.
  std::string big = R"({"type":"Feature","properties":{"n":"a)" + std::string("\xE9\xFF") + R"("},"geometry":)"
                    R"({"type":"LineString","coordinates":[)";
  // Each position is 15 bytes and a comma, so 700,000 of them give about 11.2 million bytes
  // without a line break.
  for (int i = 0; i < 700000; ++i) big += (i ? "," : "") + std::string("[1.2345,2.3456]");
  big += "]}}";
  TLWShapes& g = Read(big);
  ASSERT_EQ(g.Lines()->Count(), 1);
  EXPECT_EQ(static_cast<TLWShapeLine*>(g.Lines()->Shape(0))->Count(), 700000);
  // Given as a text, the bytes E9 FF come back unchanged, although they are not valid UTF-8.
  EXPECT_EQ(g.Lines()->Shape(0)->getProperty("n"), "a\xE9\xFF");
}

TEST_F(GeoJsonReaderTest, GroupsLoadGeoJsonFilesAndLines) {
  test::TempDir dir;
  TLWShapes& g = *manager.getShapes("files");
  // The file is read by the group's loader: the call returns with the group loading.
  ASSERT_TRUE(g.LoadFromFile(test::DataFile("geojson/every_geometry.geojson")));
  EXPECT_EQ(g.LoaderCount(), 1);
  // LoadFromFile returns while the load is still running, so the shapes may be looked at only
  // after this wait.
  ASSERT_TRUE(g.WaitForLoads(30000));
  const std::string whole = ShapesWithHints(g);
  EXPECT_FALSE(g.isLoading());
  EXPECT_EQ(g.UpdateCount(), 0);
  EXPECT_EQ(g.Markers()->Count(), 7);
  // The same features as GeoJSON lines (written by GDAL with 7 decimals), read at once.
  TLWShapes& lines = *manager.getShapes("lines");
  ASSERT_TRUE(lines.ReadFromFile(test::DataFile("geojson/every_geometry.geojsonl")));
  EXPECT_EQ(lines.Markers()->Count(), 7);
  // The counts are compared instead of the listings, because the second file has its numbers
  // rounded to 7 decimals.
  EXPECT_EQ(lines.Lines()->Count(), g.Lines()->Count());
  EXPECT_EQ(lines.Polygones()->Count(), g.Polygones()->Count());
  // The reader's own LoadFromFile reads the text into the group at once, only while the group is
  // empty.
  EXPECT_FALSE(g.GeoJSONParser()->LoadFromFile(test::DataFile("geojson/rfc7946_example.geojson")));
  TLWShapes& third = *manager.getShapes("third");
  EXPECT_TRUE(third.GeoJSONParser()->LoadFromFile(test::DataFile("geojson/rfc7946_example.geojson")));
  EXPECT_EQ(ShapesWithHints(third), "M(0.5 102) L(0 102, 1 103, 0 104, 1 105) P0(0 100, 0 101, 1 101, 1 100, 0 100)");

  // A file that ends early: what was read stays, the group's load ends, and the caller learns why:
  // from the exception of a read at once, from the manager's OnLoadError after a background load
  // (announced all the same).
  std::vector<std::string> reported;
  // Holds the reasons given by background loads; the loop below empties it before each of them.
  manager.OnLoadError = [&](TObject*, const std::string& Reason) { reported.push_back(Reason); };
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is read. Binary mode keeps the bytes as written, which the expected byte position 201 and
  // the CR LF line ends rely on.
  std::ofstream(dir.file("cut.geojson"), std::ios::binary)
      << R"({"type":"FeatureCollection","features":[)" << Feature("{}", R"({"type":"Point","coordinates":[1,2]})")
      << R"(,{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[3,)";
  std::ofstream(dir.file("cut.geojsonl"), std::ios::binary)
      << Feature("{}", R"({"type":"Point","coordinates":[1,2]})") << "\r\n{\"type\":\r\n\r\n"
      << Feature("{}", R"({"type":"Point","coordinates":[3,4]})") << "\r\n";
  // Nothing at all could be taken from these: the caller hears what was refused.
  std::ofstream(dir.file("offglobe.geojson"), std::ios::binary)
      << R"({"type":"FeatureCollection","features":[)" << Feature("{}", R"({"type":"Point","coordinates":[1e999,2]})")
      << "]}";
  std::ofstream(dir.file("offglobe.geojsonl"), std::ios::binary)
      << Feature("{}", R"({"type":"Point","coordinates":[1,95]})") << "\n"
      << Feature("{}", R"({"type":"Point","coordinates":[200,1]})") << "\n";
  // The reason is the start of the expected text. Where shapes is empty, the message says that
  // nothing could be taken and goes on with the first cause, for GeoJSON lines with its line
  // number.
  const struct {
    std::string file;
    std::string shapes, reason;
  } bad[] = {
      {dir.file("offglobe.geojson"), "",
       "the GeoJSON was not read whole: nothing could be taken from it: 1 position(s) not on the globe"},
      {dir.file("offglobe.geojsonl"), "",
       "the GeoJSON was not read whole: nothing could be taken from it: line 1: 1 position(s) not on the globe"},
      {dir.file("cut.geojson"), "M(2 1)", "the GeoJSON was not read whole: the GeoJSON text is not valid at byte 201: the text ends early"},
      {dir.file("cut.geojsonl"), "M(2 1) M(4 3)", "the GeoJSON was not read whole: line 2: the GeoJSON text is not valid"},
      {dir.file("none.geojson"), "", "the GeoJSON was not read whole: the file \"" + dir.file("none.geojson") + "\" does not exist"},
  };
  // Each file is read in both ways into the same group, at once and in the background. Both must
  // give the same shapes and the same reason, and leave the group neither loading nor in an
  // update.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.file);
    TLWShapes& cut = *manager.getShapes("cut");
    cut.Clear();
    try {
      cut.ReadFromFile(c.file);
      // Reached only if no exception came. One of another type isn't caught here and fails the
      // test through GoogleTest.
      ADD_FAILURE() << "no error";
    } catch (const EMapDataFormatError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.reason)) << e.what();
    }
    EXPECT_EQ(ShapesWithHints(cut), c.shapes);
    EXPECT_FALSE(cut.isLoading());
    EXPECT_EQ(cut.UpdateCount(), 0);
    // Without this the second read would add to the shapes kept from the first, and "M(2 1)" would
    // be listed twice.
    cut.Clear();
    reported.clear();
    // True even for the file that doesn't exist: the return value says that the load was started,
    // and the failure arrives through OnLoadError.
    ASSERT_TRUE(cut.LoadFromFile(c.file));
    ASSERT_TRUE(cut.WaitForLoads(30000));
    // Asserted, because the next line reads the first element. It also shows that one failed load
    // is reported once.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].starts_with(c.reason)) << reported[0];
    EXPECT_EQ(ShapesWithHints(cut), c.shapes);
    EXPECT_FALSE(cut.isLoading());
    EXPECT_EQ(cut.UpdateCount(), 0);
  }
}

// A document that holds nothing, or from which something could be taken, is no failure.
TEST_F(GeoJsonReaderTest, DocumentsThatLeaveSomethingOutOrHoldNothingLoadWithoutError) {
  // The first text has no features, so there was nothing to lose. The second loses a point to
  // 1e999 but yields another, and that is enough for it not to count as a failure.
  const std::string texts[] = {
      R"({"type":"FeatureCollection","features":[]})",
      CollectionOf(Feature("{}", R"({"type":"Point","coordinates":[1e999,2]})") + "," +
                 Feature("{}", R"({"type":"Point","coordinates":[1,2]})")),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TLWShapes& g = *manager.getShapes("nothing");
    g.Clear();
    // The counterpart of the files above whose only points are off the globe, where the same kind
    // of loss does raise an error.
    EXPECT_NO_THROW(g.ReadGeoJSon(text));
  }
}

TEST_F(GeoJsonReaderTest, EachGroupHasItsOwnReader) {
  TLWShapes& a = *manager.getShapes("a");
  TLWShapes& b = *manager.getShapes("b");
  ASSERT_NE(a.GeoJSONParser(), b.GeoJSONParser());
  // The crs has no type member here; the name alone sets the system.
  a.GeoJSONParser()->setJSON(R"({"type":"Point","crs":{"properties":{"name":"urn:ogc:def:crs:EPSG::3857"}},"coordinates":[0,0]})");
  EXPECT_EQ(a.GeoJSONParser()->ESPG(), 3857);
  // Read after a has switched to 3857, so a setting shared between the readers would show up here.
  EXPECT_EQ(b.GeoJSONParser()->ESPG(), 4326);
  b.GeoJSONParser()->setJSON(R"({"type":"Point","coordinates":[1,2]})");
  EXPECT_EQ(ShapesWithHints(b), "M(2 1)");
  EXPECT_EQ(ShapesWithHints(a), "M(0 0)");
}

// Published documents: every GDAL feature comes back with its positions (1e-7 degree), its holes
// linked to the outer ring, and its properties on each of its shapes.
TEST_F(GeoJsonReaderTest, PublishedDocumentsReadAsGdalReadsThem) {
  const char* files[] = {"every_geometry.geojson",  "every_geometry.geojsonl",        "epsg3857.geojson",
                         "rfc7946_example.geojson", "rfc7946_appendix_a.geojson",     "gdal_featurecollection_pointz.json",
                         "gdal_polygon.geojson",    "gdal_multilinestring.geojson",   "gdal_point_with_utf8bom.json"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const test::GdalTable table = test::ReadGdalTable(test::DataFile(std::string("geojson/gdal/") + file + ".csv"));
    // With an empty table the loops below would check little and the cause would be hard to see.
    ASSERT_FALSE(table.rows.empty());
    // The file name also names the group, so each document starts with an empty one and nothing
    // has to be cleared.
    TLWShapes& g = *manager.getShapes(file);
    g.ReadFromFile(test::DataFile(std::string("geojson/") + file));
    // Positions in the group's three lists, carried on from row to row. The comparison rests on
    // both readers keeping the order of the document: one shape too many or too few shifts all
    // that follow.
    int32_t m = 0, l = 0, p = 0;
    for (const auto& row : table.rows) {
      // The shapes made from this row, gathered while the geometry is compared so that its
      // properties can be checked on each of them afterwards.
      std::vector<TLWShape*> mine;
      for (const test::WktPart& part : test::ParseWktParts(row.at("WKT"))) {
        if (part.kind == "POINT") {
          // Stops the test before an index past the end of the list is used.
          ASSERT_LT(m, g.Markers()->Count());
          TLWShape* marker = g.Markers()->Shape(m++);
          EXPECT_NEAR(marker->Latitude(), part.rings[0][0].y, 1e-7);
          EXPECT_NEAR(marker->Longitude(), part.rings[0][0].x, 1e-7);
          mine.push_back(marker);
          continue;
        }
        TLWShapeList* list = part.kind == "LINESTRING" ? static_cast<TLWShapeList*>(g.Lines()) : g.Polygones();
        int32_t& next = part.kind == "LINESTRING" ? l : p;
        // Reset for each part, so the first ring of a polygon is its outline and later rings must
        // name that one as parent, not the outline of an earlier polygon in the same row.
        TLWShape* outer = nullptr;
        for (const auto& ring : part.rings) {
          ASSERT_LT(next, list->Count());
          auto* line = static_cast<TLWShapeLine*>(list->Shape(next++));
          mine.push_back(line);
          if (outer == nullptr) outer = line;
          else EXPECT_EQ(static_cast<TLWShapePolygone*>(line)->HoleParent(), outer);
          ASSERT_EQ(line->Count(), static_cast<int32_t>(ring.size()));
          for (size_t k = 0; k < ring.size(); ++k) {
            EXPECT_NEAR(line->Path(static_cast<int32_t>(k))->Lat(), ring[k].y, 1e-7);
            EXPECT_NEAR(line->Path(static_cast<int32_t>(k))->Lng(), ring[k].x, 1e-7);
            // The altitude is compared only where GDAL's table has one, with a wider tolerance
            // than the degrees.
            if (ring[k].hasZ) {
              EXPECT_NEAR(line->Path(static_cast<int32_t>(k))->Alt(), ring[k].z, 1e-6);
            }
          }
        }
      }
      for (const auto& [column, value] : row) {
        // Leaves out the geometry column, values that are empty, and lists or objects, whose
        // written form may differ between the two readers.
        if (column == "WKT" || value.empty() || value[0] == '[' || value[0] == '{' || value[0] == '(') continue;
        std::string key = column;
        // The reader stores name:en as name_en, so the column name gets the same change at index
        // 4, where the colon stands.
        if (key.starts_with("name:")) key[4] = '_';
        for (TLWShape* shape : mine) {
          const std::string got = shape->getProperty(key);
          char* end = nullptr;
          const double number = std::strtod(value.c_str(), &end);
          // If strtod used up the whole value it is a number and is compared as one, so that
          // "1.50" and "1.5" agree. Otherwise the texts must be identical.
          if (*end == 0) {
            EXPECT_DOUBLE_EQ(std::strtod(got.c_str(), nullptr), number) << column;
          } else {
            EXPECT_EQ(got, value) << column;
          }
        }
      }
    }
    // Each counter must have reached the end of its list: the loop above finds missing shapes,
    // these checks find extra ones.
    EXPECT_EQ(m, g.Markers()->Count());
    EXPECT_EQ(l, g.Lines()->Count());
    EXPECT_EQ(p, g.Polygones()->Count());
  }
}

}  // namespace
}  // namespace orvane
