// The programs' layout of a CSV file: the separator and the position columns found from the
// header (or named by the user), and files of other producers drawn where their records are once
// the layout is set on the map's CSV reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/csv_layout.h"
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/ui/lwUI.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

using cli::TCsvLayout;
using cli::TCsvOverrides;

// The layout of a CSV text: "<separator> lat=<name> lng=<name>" or "<separator> wkt=<name>" with
// the separator as a character ("\t" for a tab), or the fault.
std::string LayoutOf(const std::string& Text, const TCsvOverrides& Overrides = {}) {
  TStringStream stream(Text);
  TCsvLayout layout;
  const std::string fault = cli::findCsvLayout(stream, Overrides, layout);
  if (!fault.empty()) return fault;
  std::string sep = layout.separator == U'\t' ? "\\t" : std::string(1, static_cast<char>(layout.separator));
  return layout.wkt.empty() ? sep + " lat=" + layout.latitude + " lng=" + layout.longitude : sep + " wkt=" + layout.wkt;
}

TEST(CsvLayout, FindsTheSeparatorAndTheColumnsFromTheHeader) {
  const struct {
    const char* what;
    std::string text;
    const char* layout;
  } cases[] = {
      {"semicolons", "name;lat;lon\nA;1;2\n", "; lat=lat lng=lon"},
      {"letter case", "Latitude,Longitude,Name\n48.1,0.25,First\n", ", lat=Latitude lng=Longitude"},
      {"upper-case y and x", "ID,Y,X\n1,2,3\n", ", lat=Y lng=X"},
      {"lng and long", "long,lat\n1,2\n", ", lat=lat lng=long"},
      {"tabs", "name\tlatitude\tlng\nA\t1\t2\n", "\\t lat=latitude lng=lng"},
      {"quoted names holding separators", "\"name, full\";\"LAT\";\"Lng\"\n\"a, b\";1;2\n", "; lat=LAT lng=Lng"},
      {"byte-order mark", "\xEF\xBB\xBFlat,lon\n1,2\n", ", lat=lat lng=lon"},
      {"CR LF", "lat,lon\r\n1,2\r\n", ", lat=lat lng=lon"},
      {"CR alone", "lat;lon\r1;2\r", "; lat=lat lng=lon"},
      // The names as the header writes them: the reader compares them whole.
      {"blanks around names", "id, name, lat , lon\n", ", lat= lat  lng= lon"},
      {"latitude and longitude beat projected y and x", "x;y;lon;lat\n887643.67;6547960.53;5.4;46.0\n",
       "; lat=lat lng=lon"},
      {"only whole names", "latitude_m,longitude_m,flat,lonely\n", ""},
      {"a tie of separators is comma's", "a;b,c\n", ""},
      {"a WKT column", "id,WKT\n1,\"POINT (1 2)\"\n", ", wkt=WKT"},
      {"geometry, the_geom and geom", "geom;the_geom;geometry\n", "; wkt=geometry"},
      {"WKT beats coordinates", "lat,lon,wkt\n1,2,\"LINESTRING (2 1, 3 4)\"\n", ", wkt=wkt"},
      {"WKT with Z beats coordinates", "lat,lon,geom\n1,2,\n3,4,POINTZ (4 3 1)\n", ", wkt=geom"},
      {"a geometry column of hex WKB", "lat,lon,the_geom\n1,2,0101000020E6100000000000000000F03F0000000000000040\n",
       ", lat=lat lng=lon"},
      {"a geometry column of R vectors", "lat;lon;geometry\n1;2;c(2, 1)\n", "; lat=lat lng=lon"},
      {"a geometry column of no value read", "lat,lon,geometry\n", ", lat=lat lng=lon"},
      {"nothing but a header", "lat,lon", ", lat=lat lng=lon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.layout != '\0') {
      EXPECT_EQ(LayoutOf(c.text), c.layout);
      continue;
    }
    // No layout: the names the header holds are said.
    const std::string fault = LayoutOf(c.text);
    EXPECT_EQ(fault.rfind("no latitude and longitude columns among ", 0), 0u) << fault;
  }
  EXPECT_EQ(LayoutOf("a;b,c\n"), "no latitude and longitude columns among \"a;b\", \"c\" (--csv-lat and --csv-lng name them)");
  EXPECT_EQ(LayoutOf("a,b,c\n1,2,3\n"), "no latitude and longitude columns among \"a\", \"b\", \"c\" (--csv-lat and --csv-lng name them)");
}

TEST(CsvLayout, WhatTheUserNamesWinsOverTheGuess) {
  const struct {
    const char* what;
    std::string text;
    TCsvOverrides overrides;
    const char* layout;
  } cases[] = {
      {"both named", "latitude_deg,longitude_deg,lat,lon\n", {"latitude_deg", "longitude_deg"}, ", lat=latitude_deg lng=longitude_deg"},
      {"named in another letter case", "\"decimalLatitude\";\"decimalLongitude\"\n", {"DECIMALLATITUDE", "decimallongitude"},
       "; lat=decimalLatitude lng=decimalLongitude"},
      {"the exact name first", "Lat,lat,lon\n", {"lat", ""}, ", lat=lat lng=lon"},
      {"one named, the other found", "lat_deg,lon\n", {"lat_deg", ""}, ", lat=lat_deg lng=lon"},
      {"a named coordinate beats a WKT column", "wkt,y_deg,x\n\"POINT (1 2)\",2,1\n", {"y_deg", ""}, ", lat=y_deg lng=x"},
      {"the guess leaves the named column alone", "lon,x,name\n", {"lon", ""}, ", lat=lon lng=x"},
      {"one column for both", "pos;name\n\"1,2\";A\n", {"pos", "pos"}, "; lat=pos lng=pos"},
      {"the separator named", "lat|lon\n1|2\n", {"", "", U'|'}, "| lat=lat lng=lon"},
      {"the separator named against the header's", "lat,lon;x\n", {"", "", U';'},
       "no latitude column among \"lat,lon\", \"x\" (--csv-lat names it)"},
      {"a missing column", "lat,lon\n", {"latitude", ""}, "--csv-lat: no column \"latitude\" among \"lat\", \"lon\""},
      {"a missing longitude column", "lat,lon\n", {"", "lng"}, "--csv-lng: no column \"lng\" among \"lat\", \"lon\""},
      {"the other one not found", "lat_deg,name\n", {"lat_deg", ""},
       "no longitude column among \"lat_deg\", \"name\" (--csv-lng names it)"},
      {"no latitude", "name;lng\n", {}, "no latitude column among \"name\", \"lng\" (--csv-lat names it)"},
      {"no header", "", {}, "no header line"},
      {"blank lines only", "\r\n\n", {}, "no header line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LayoutOf(c.text, c.overrides), c.layout);
  }
}

TEST(CsvLayout, HeadersOfOtherProducers) {
  const struct {
    const char* file;
    TCsvOverrides overrides;
    const char* layout;
  } cases[] = {
      {"csv/ban_adresses_01.csv", {}, "; lat=lat lng=lon"},
      {"csv/ne_coords_to_check.csv", {}, ", lat=LATITUDE lng=LONGITUDE"},
      {"csv/mapnik_wkt.csv", {}, ", wkt=WKT"},
      {"csv/mapnik_quote_detection.csv", {}, ", lat= y lng= x"},
      {"csv/gbif_simple.csv", {"decimalLatitude", "decimalLongitude"}, "\t lat=decimalLatitude lng=decimalLongitude"},
      {"csv/gbif_simple.csv", {}, "\t lat=decimalLatitude lng=decimalLongitude"},
      {"csv/ourairports_head.csv", {}, ", lat=latitude_deg lng=longitude_deg"},
      // A name's line break is written as \n: the message stays one line.
      {"csv/gdal_header_with_line_break.csv", {},
       "no latitude and longitude columns among \"Column one\", \"Column two\", \"Column with a\\nline break\", "
       "\"Column three\", \"Another\\nline break\", \"Column four\", \"Column five\" (--csv-lat and --csv-lng name them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TCsvLayout layout;
    const std::string fault = cli::findCsvLayout(DataFile(c.file), c.overrides, layout);
    std::string text = fault;
    if (fault.empty()) {
      const std::string sep = layout.separator == U'\t' ? "\t" : std::string(1, static_cast<char>(layout.separator));
      text = layout.wkt.empty() ? sep + " lat=" + layout.latitude + " lng=" + layout.longitude : sep + " wkt=" + layout.wkt;
    }
    EXPECT_EQ(text, c.layout);
  }
  TCsvLayout layout;
  EXPECT_EQ(cli::findCsvLayout(DataFile("csv/no such file.csv"), {}, layout), "the file cannot be read");
  EXPECT_EQ(cli::findCsvLayout(DataFile("csv"), {}, layout), "the file cannot be read");
}

TEST(CsvLayout, SeparatorOption) {
  const struct {
    const char* text;
    char32_t separator;
  } cases[] = {
      {"tab", U'\t'}, {"TAB", U'\t'}, {"comma", U','}, {"Semicolon", U';'}, {";", U';'},
      {"|", U'|'},    {" ", U' '},    {"\t", U'\t'},   {"\xC2\xA7", U'\u00A7'}, {"\xE2\x82\xAC", U'\u20AC'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::csvSeparator("--csv-sep", c.text), c.separator);
  }
  const struct {
    std::string text;
    const char* message;
  } faults[] = {
      {"", "--csv-sep: \"\" is not one character, \"tab\", \"comma\" or \"semicolon\""},
      {";;", "--csv-sep: \";;\" is not one character, \"tab\", \"comma\" or \"semicolon\""},
      {"pipe", "--csv-sep: \"pipe\" is not one character, \"tab\", \"comma\" or \"semicolon\""},
      {"\xE2\x82", "--csv-sep: \"\xE2\x82\" is not one character, \"tab\", \"comma\" or \"semicolon\""},
      {"\xFF", "--csv-sep: \"\xFF\" is not one character, \"tab\", \"comma\" or \"semicolon\""},
      {"\"", "--csv-sep: a double quote cannot separate fields"},
      {"\n", "--csv-sep: a line break cannot separate fields"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.text);
    try {
      cli::csvSeparator("--csv-sep", f.text);
      ADD_FAILURE() << "no fault";
    } catch (const cli::TUsageError& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}

// A map on a headless host, as the programs make it; files go to its default group's CSV reader.
class CsvLayoutMap : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    Dispatcher().setMainThread();
    host = std::make_unique<ui::THeadlessHost>(400, 300);
    map = new TOrvaneControl(host->Form());
    map->SetBounds(0, 0, 400, 300);
    map->Loaded();
  }
  void TearDown() override {
    host.reset();
    Dispatcher().reset();
  }
  // Sets the layout up and loads the file; the shapes of the default group, or the fault.
  std::string Load(const std::string& File, const TCsvOverrides& Overrides = {}) {
    TLWShapes* group = map->getShapes();
    group->Clear();
    const std::string fault = cli::applyCsvLayout(*group->Csv(), DataFile(File), Overrides);
    if (!fault.empty()) return fault;
    map->LoadFromFile(DataFile(File));
    return ShapeListing(*group);
  }
  std::unique_ptr<ui::THeadlessHost> host;
  TOrvaneControl* map = nullptr;  // owned by the host's form
};

TEST_F(CsvLayoutMap, FilesOfOtherProducersAreDrawnWhereTheirRecordsAre) {
  const struct {
    const char* file;
    TCsvOverrides overrides;
    const char* shapes;
  } cases[] = {
      // Semicolons, and Lambert 93 metres in x and y that are no positions.
      {"csv/ban_adresses_01.csv", {}, "M(46.005447 5.425179) M(45.996182 5.431677)"},
      // The columns of Natural Earth's own positions, not the X and Y of another source, nor the
      // R vectors of the geometry column.
      {"csv/ne_coords_to_check.csv", {},
       "M(11.1999961 -84.8332975) M(41.9000122 12.4478084) M(49.1520715 -125.903149) M(0 0) "
       "M(35.2847054 -110.700695)"},
      {"csv/ourairports_head.csv", {"latitude_deg", "longitude_deg"},
       "M(40.070985 -74.933689) M(38.704022 -101.473911) M(59.947733 -151.692524) M(41.978401 -89.560402)"},
      {"csv/gbif_simple.csv", {"decimalLatitude", "decimalLongitude", U'\t'}, "M(27.161905 77.5228)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Load(c.file, c.overrides), c.shapes);
    EXPECT_TRUE(map->getShapes()->Csv()->Complete());
  }
}

TEST_F(CsvLayoutMap, WktFilesGiveTheirShapes) {
  const std::string shapes = Load("csv/mapnik_wkt.csv");
  TLWShapes* group = map->getShapes();
  EXPECT_TRUE(group->Csv()->Complete());
  // Points: one, four of the multipoint and one of the collection; lines: one, two and one;
  // polygons: one, one with a hole, two, two (one with a hole), one.
  EXPECT_EQ(group->Markers()->Count() + group->Pois()->Count(), 6) << shapes;
  EXPECT_EQ(group->Lines()->Count(), 4) << shapes;
  EXPECT_NE(shapes.find("L(10 30, 30 10, 40 40)"), std::string::npos) << shapes;
}

TEST_F(CsvLayoutMap, EachFileGetsItsOwnLayout) {
  // The reader keeps what it was last told: a file of coordinates after a file of WKT, and the
  // other way round, each read by its own columns.
  EXPECT_NE(Load("csv/mapnik_wkt.csv").find("L("), std::string::npos);
  EXPECT_EQ(Load("csv/ban_adresses_01.csv"), "M(46.005447 5.425179) M(45.996182 5.431677)");
  EXPECT_NE(Load("csv/mapnik_wkt.csv").find("L("), std::string::npos);
  EXPECT_EQ(Load("csv/ourairports_head.csv", {"latitude_deg", "longitude_deg"}).substr(0, 22), "M(40.070985 -74.933689");
}

TEST_F(CsvLayoutMap, AFileWithoutALayoutLeavesTheReaderAsItWas) {
  TlwCSV& csv = *map->getShapes()->Csv();
  ASSERT_EQ(cli::applyCsvLayout(csv, DataFile("csv/ban_adresses_01.csv"), {}), "");
  EXPECT_EQ(cli::applyCsvLayout(csv, DataFile("csv/gdal_header_with_line_break.csv"), {}).rfind("no latitude", 0), 0u);
  EXPECT_EQ(cli::applyCsvLayout(csv, DataFile("csv/ban_adresses_01.csv"), {"nope", ""}).rfind("--csv-lat: ", 0), 0u);
  EXPECT_EQ(csv.Delimiter(), U';');
  EXPECT_EQ(csv.FieldNameLatitude(), "lat");
  EXPECT_EQ(csv.FieldNameLongitude(), "lon");
  EXPECT_EQ(csv.FieldNameWKT(), "");
}

}  // namespace
}  // namespace orvane::test
