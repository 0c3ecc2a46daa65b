// CSV import into a group and export of a group: columns by name or index, combined coordinate
// columns, WKT columns, fields kept as read, bad records skipped with a reason, exports that
// GDAL and our own import read back as they went out, and files written by Python and GDAL.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads_budget.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_loaders.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwGdalTable.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// Every shape of the group with its properties, in list order.
std::string Shapes(TLWShapes& g) { return test::ShapeListing(g, test::ldProperties); }

class CsvTest : public ::testing::Test {
protected:
  // Shapes are visible (and so exported) at the groups' zooms.
  CsvTest() { world.setZoom(10); }
  TLWShapes& group() { return *manager.getShapes("csv"); }
  TlwCSV& csv() { return *group().getCsv(); }
  std::string load(const std::string& text) {
    group().Clear();
    TStringStream stream(text);
    EXPECT_TRUE(csv().LoadFromStream(&stream));
    return Shapes(group());
  }
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
};

TEST_F(CsvTest, RecordsBecomeShapesWithTheirFields) {
  struct Case {
    const char* what;
    std::function<void(TlwCSV&)> setup;
    std::string text, shapes;
    size_t messages;
    int64_t withoutPosition = 0;  // records with an empty coordinate or WKT cell
  };
  const auto names = [](const char* lat, const char* lng, const char* wkt = "") {
    return [=](TlwCSV& c) {
      c.setFieldNameLatitude(lat);
      c.setFieldNameLongitude(lng);
      c.setFieldNameWKT(wkt);
    };
  };
  const Case cases[] = {
      {"columns by name", names("latitude", "longitude"),
       "name,latitude,longitude\r\nParis,48.85,2.35\r\n", "M(48.85 2.35){name:Paris|latitude:48.85|longitude:2.35}", 0},
      {"longitude before latitude, LF lines", names("lat", "lon"), "lon,lat\n2.35,48.85\n", "M(48.85 2.35){lon:2.35|lat:48.85}", 0},
      {"one column holds both, latitude first", names("pos", ""), "id,pos\n1,\"48.85,2.35\"\n",
       "M(48.85 2.35){id:1|pos:48.85,2.35}", 0},
      {"one longitude column holds both, longitude first", names("", "pos"), "pos\n\"2.35,48.85\"\n",
       "M(48.85 2.35){pos:2.35,48.85}", 0},
      {"an empty first or last field keeps the columns in place", names("lat", "lng"),
       "a,lat,lng,b\n,48.85,2.35,\n", "M(48.85 2.35){lat:48.85|lng:2.35}", 0},
      {"quoted delimiters and line breaks stay in their field", names("lat", "lng"),
       "name,lat,lng\n\"A, \"\"B\"\"\r\nC\",1,2\n", "M(1 2){name:A, \"B\"\r\nC|lat:1|lng:2}", 0},
      {"a column named twice keeps its last value; an empty value sets nothing", names("lat", "lng"),
       "n,lat,n,lng,e\nA,1,B,2,\n", "M(1 2){n:B|lat:1|lng:2}", 0},
      {"names and values holding the separators of the property text", names("lat", "lng"),
       "\"a:b\",lat,lng\n\"x,y#1:z\",1,2\n", "M(1 2){a:b:x,y#1:z|lat:1|lng:2}", 0},
      {"coordinates that are not numbers are skipped with a reason", names("lat", "lng"),
       "lat,lng\nnorth,2\n1,2\n3,east\n", "M(1 2){lat:1|lng:2}", 2},
      {"an empty coordinate cell gives no position: the record is counted, not a fault", names("lat", "lng"),
       "lat,lng\n,2\n1,2\n3, \n", "M(1 2){lat:1|lng:2}", 0, 2},
      {"a position off the globe is skipped", names("lat", "lng"), "lat,lng\n91,0\n0,181\n", "", 2},
      {"a record without the needed column is skipped", names("lat", "lng"), "name,lat,lng\nx,1\n", "", 1},
      {"a header without the named columns loads nothing", names("lat", "lng"), "a,b\n1,2\n", "", 1},
      {"a WKT collection gives each member the record's fields", names("", "", "geom"),
       "geom,name\n\"GEOMETRYCOLLECTION (POINT (2 1), LINESTRING (3 4, 5 6))\",c\n",
       "M(1 2){geom:GEOMETRYCOLLECTION (POINT (2 1), LINESTRING (3 4, 5 6))|name:c} "
       "L(4 3, 6 5){geom:GEOMETRYCOLLECTION (POINT (2 1), LINESTRING (3 4, 5 6))|name:c}",
       0},
      {"a WKT polygon keeps its hole", names("", "", "wkt"),
       "wkt\n\"POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))\"\n",
       "P0(0 0, 0 10, 10 10, 0 0){wkt:POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))} "
       "P1^0(1 1, 1 2, 2 2, 1 1)",
       0},
      {"both forms of a multipoint; WKT that does not read is skipped", names("", "", "w"),
       "w\nMULTIPOINT (1 2)\n\"MULTIPOINT ((3 4), (5 6))\"\nCIRCLE (1 2)\nPOINT EMPTY\n",
       "M(2 1){w:MULTIPOINT (1 2)} M(4 3) M(6 5){w:MULTIPOINT ((3 4), (5 6))}", 1},
      {"an empty WKT cell is a record without a shape, not a fault", names("", "", "wkt"),
       "wkt,name\n,a\n\" \",b\n\"POINT (2 1)\",c\n", "M(1 2){wkt:POINT (2 1)|name:c}", 0, 2},
      {"a WKT polygon with a vertex off the globe is left out whole", names("", "", "wkt"),
       "wkt\n\"POLYGON ((0 0, 10 0, 10 95, 0 0))\"\n\"POLYGON ((0 0, 10 0, 10 10, 0 0), (1 1, 200 1, 2 2, 1 1))\"\n",
       "", 2},
      {"headerless: indices and properties named after the field's place",
       [](TlwCSV& c) {
         c.setFieldNameLatitude("");
         c.setFieldNameLongitude("");
         c.setidxLatitude(1);
         c.setidxLongitude(2);
       },
       "x,48.85,2.35\n", "M(48.85 2.35){0:x|1:48.85|2:2.35}", 0},
      {"headerless with one index: one column holds both",
       [](TlwCSV& c) {
         c.setFieldNameLatitude("");
         c.setFieldNameLongitude("");
         c.setidxLatitude(0);
         c.setidxLongitude(0);
         c.setDelimiterLatLng(U';');
       },
       "48.85;2.35\n", "M(48.85 2.35){0:48.85;2.35}", 0},
      {"a semicolon delimiter, decimal commas and a byte-order mark",
       [](TlwCSV& c) {
         c.setFieldNameLatitude("lat");
         c.setFieldNameLongitude("lng");
         c.setDelimiter(U';');
       },
       "\xEF\xBB\xBFlat;lng;n\r\n1,5;2;\"a;b\"\r\n3.5;4;c\r\n1,2,3;4;d\r\n",
       "M(1.5 2){lat:1,5|lng:2|n:a;b} M(3.5 4){lat:3.5|lng:4|n:c}", 1},
      {"a quote left open is read to the end and reported", names("lat", "lng"), "lat,lng,n\n1,2,\"open\n3,4,x\n",
       "M(1 2){lat:1|lng:2|n:open\n3,4,x}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlwCSV& reader = csv();
    reader.setFieldNameLatitude("latitude");
    reader.setFieldNameLongitude("longitude");
    reader.setFieldNameWKT("");
    reader.setDelimiter(U',');
    reader.setDelimiterLatLng(U',');
    c.setup(reader);
    EXPECT_EQ(load(c.text), c.shapes);
    EXPECT_EQ(reader.Messages().size(), c.messages);
    EXPECT_EQ(reader.Complete(), c.messages == 0);
    EXPECT_EQ(reader.WithoutPosition(), c.withoutPosition);
  }
}

// Coordinates are the doubles from_chars reads from their text, to the bit, whether the file is
// read record after record or on helper threads; a text from_chars does not read whole gives no
// marker.
TEST_F(CsvTest, CoordinatesAreTheDoublesFromCharsReads) {
  // Decimals at the edges of what an integer and a power of ten hold exactly, and texts read
  // only the long way or not at all.
  const std::vector<std::string> hard = {
      "0", "-0", "0.0", "-0.000", "+45.5", " 45.5 ", "00045.5", "000000000000000000000045.5",
      "0.1", "0.2", "0.3", "1.005", "45.1234567", "-89.9999999", "89.99999999999999999999",
      "9.007199254740991", "9.007199254740992", "9.007199254740993", "90.07199254740992",
      "90.07199254740993", "1.234567890123456", "12.34567890123456789", "0.0000000000000000000001",
      "0.00000000000000000000001", "0.000000000000000000000001234567", "0.30000000000000004",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.000000000000000111022302462515654042363166809082031250000001", "4.9406564584124654e-324",
      "1e1", "1E-5", "1.", ".5", "-.5", "-", ".", "--1", "++1", "+-1", "1.2.3", "0x10", "inf", "nan",
      "1 2", "12a", "1e400", "1e", "89.9999999999999999999999999999999999999999999"};
  // The hard texts, then (for a file large enough to be read on helpers) random decimals of 0 to
  // 24 decimals, some with a sign, leading zeros or blanks.
  std::mt19937_64 random(12345);
  const auto digits = [&](size_t N) {
    std::string d;
    for (size_t i = 0; i < N; ++i) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  const auto decimal = [&](int Whole) {
    std::string t = random() % 2 ? "-" : random() % 8 == 0 ? "+" : "";
    if (random() % 8 == 0) t += "00";
    t += std::to_string(static_cast<int>(random() % static_cast<uint64_t>(Whole)));
    if (const size_t n = random() % 25; n > 0) t += "." + digits(n);
    return random() % 16 == 0 ? " " + t + " " : t;
  };
  std::vector<std::pair<std::string, std::string>> many;
  for (const std::string& h : hard) many.emplace_back(h, "1");
  for (const std::string& h : hard) many.emplace_back("1", h);
  const size_t few = many.size();
  while (many.size() < 260000) many.emplace_back(decimal(90), decimal(180));
  // What from_chars reads of a cell: false when it does not read it whole as a finite number.
  const auto fromChars = [](std::string_view S, double& D) {
    while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
    while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
    if (!S.empty() && S.front() == '+') S.remove_prefix(1);
    const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), D);
    return ec == std::errc() && end == S.data() + S.size() && std::isfinite(D);
  };
  for (const size_t count : {few, many.size()}) {
    SCOPED_TRACE(count);
    std::string text = "lat,lng\n";
    struct Read {
      double lat, lng;
      size_t record;
    };
    std::vector<Read> expected;
    for (size_t i = 0; i < count; ++i) {
      const auto& [lat, lng] = many[i];
      text += lat + "," + lng + "\n";
      double a = 0, b = 0;
      if (fromChars(lat, a) && fromChars(lng, b) && std::abs(a) <= 90 && std::abs(b) <= 180)
        expected.push_back({a, b, i});
    }
    csv().setFieldNameLatitude("lat");
    csv().setFieldNameLongitude("lng");
    csv().setFieldNameWKT("");
    csv().setDelimiter(U',');
    load(text);
    EXPECT_EQ(csv().Complete(), expected.size() == count);
    TLWShapeMarkerList& markers = *group().Markers();
    ASSERT_EQ(static_cast<size_t>(markers.Count()), expected.size());
    int failures = 0;
    for (size_t i = 0; i < expected.size() && failures < 20; ++i) {
      const TLWShapeMarker& m = *markers[static_cast<int32_t>(i)];
      const Read& e = expected[i];
      if (std::bit_cast<uint64_t>(m.Latitude()) != std::bit_cast<uint64_t>(e.lat) ||
          std::bit_cast<uint64_t>(m.Longitude()) != std::bit_cast<uint64_t>(e.lng)) {
        ++failures;
        ADD_FAILURE() << "\"" << many[e.record].first << "\", \"" << many[e.record].second << "\" read as "
                      << std::hexfloat << m.Latitude() << ", " << m.Longitude() << ", not " << e.lat << ", " << e.lng;
      }
    }
  }
}

TEST_F(CsvTest, HooksFilterCreateAndConvert) {
  TlwCSV& c = csv();
  c.setFieldNameLatitude("lat");
  c.setFieldNameLongitude("lng");
  c.OnFilterCSV = [](TStringList* Data, bool& valid) { valid = (*Data)[0] != "skip"; };
  int created = 0;
  // A point the handler does not create gets no fields, also after records that made shapes.
  c.OnCreateCSVPoint = [&](TLWShapes* g, TLWShape*& shape, double lat, double lng, TStringList*) {
    if (++created == 2) return;
    shape = g->AddMarker(lat, lng);
  };
  EXPECT_EQ(load("lat,lng\nskip,0\n1,2\n3,4\n5,6\n"), "M(1 2){lat:1|lng:2} M(5 6){lat:5|lng:6}");
  EXPECT_EQ(created, 3);
  // Fields go beside what the host gave its shape; a field of the same name replaces it.
  c.OnCreateCSVPoint = [](TLWShapes* g, TLWShape*& shape, double lat, double lng, TStringList*) {
    shape = g->AddMarker(lat, lng);
    shape->setProperty("lat", "host");
    shape->setProperty("kind", "host");
  };
  EXPECT_EQ(load("lat,lng\n1,2\n"), "M(1 2){lat:1|kind:host|lng:2}");

  // The record as the filter leaves it places the shape and gives its properties, and the
  // creating handler sees it; a record the filter shortens is too short.
  c.OnFilterCSV = [](TStringList* Data, bool&) {
    if ((*Data)[0] == "cut") Data->Delete(1);
    else Data->Put(1, "7");
  };
  std::vector<std::string> seen;
  c.OnCreateCSVPoint = [&](TLWShapes* g, TLWShape*& shape, double lat, double lng, TStringList* Data) {
    seen.push_back((*Data)[0] + "," + (*Data)[1]);
    shape = g->AddMarker(lat, lng);
  };
  EXPECT_EQ(load("lat,lng\n1,2\ncut,4\n3,4\n"), "M(1 7){lat:1|lng:7} M(3 7){lat:3|lng:7}");
  EXPECT_EQ(seen, (std::vector<std::string>{"1,7", "3,7"}));
  EXPECT_EQ(c.Messages().size(), 1u);

  c.OnFilterCSV = nullptr;
  c.OnCreateCSVPoint = nullptr;
  c.setFieldNameLongitude("");
  c.OnConvertLatLng = [](double& lat, double& lng) {
    lat /= 10;
    lng /= 10;
  };
  EXPECT_EQ(load("lat\n\"485,23\"\n"), "M(48.5 2.3){lat:485,23}");
}

TEST_F(CsvTest, ExportWritesEveryShapeOnceWithoutATrailingDelimiter) {
  TLWShapes& g = group();
  TLWShape* m = g.AddMarker(48.85, 2.35);
  m->setProperty("name", "Paris, \"FR\"");
  m->setProperty("note", "two\r\nlines");
  TLWShapeLine* line = g.AddLine({1, 2, 3, 4});
  line->setProperty("name", "road");
  TlwCSV& c = csv();
  c.Fields()->Clear();
  c.Fields()->Add("name");
  c.Fields()->Add("note");
  c.Fields()->Add("latitude");
  c.setFieldNameWKT("wkt");
  TStringStream out;
  c.SaveToStream(&out, &g);
  EXPECT_EQ(out.DataString(),
            "name,note,latitude,longitude,wkt\r\n"
            "\"Paris, \"\"FR\"\"\",\"two\r\nlines\",48.85,2.35,POINT(2.35 48.85)\r\n"
            "road,,2,3,\"LINESTRING(2 1,4 3)\"\r\n");
  // The caller's field list is left as it was.
  ASSERT_EQ(c.Fields()->Count(), 3);
  EXPECT_EQ((*c.Fields())[2], "latitude");
  EXPECT_EQ(c.getToCSV(), out.DataString());

  // One list; an empty list writes nothing.
  TStringStream markers, none;
  c.SaveToStream(&markers, g.Markers());
  EXPECT_EQ(markers.DataString().find("road"), std::string::npos);
  c.SaveToStream(&none, g.Pois());
  EXPECT_EQ(none.DataString(), "");
}

TEST_F(CsvTest, ExportReadsBackAsItWentOutHereAndInGDAL) {
  TLWShapes& g = group();
  for (int i = 0; i < 450; ++i) {  // more than two chunks of rows
    TLWShape* m = g.AddMarker(-60 + i * 0.25, -170 + i * 0.7123456);
    m->setProperty("name", "n" + std::to_string(i) + (i % 7 == 0 ? ", with; \"quotes\"" : ""));
    m->setProperty("kind", i % 3 == 0 ? "" : "k" + std::to_string(i % 3));
  }
  TlwCSV& c = csv();
  c.Fields()->Clear();
  c.Fields()->Add("name");
  c.Fields()->Add("kind");
  c.setFieldNameWKT("");
  test::TempDir dir;
  const std::string file = dir.file("out.csv");
  g.SaveToFile(file);
  const std::string before = Shapes(g);

  // Our own import.
  TLWShapes& back = *manager.getShapes("back");
  TlwCSV& reader = *back.getCsv();
  EXPECT_TRUE(back.LoadFromFile(file));
  EXPECT_TRUE(reader.Complete());
  std::string read = Shapes(back);
  // The coordinate columns come back as properties too.
  EXPECT_EQ(back.Markers()->Count(), 450);
  for (int i = 0; i < back.Markers()->Count(); ++i) {
    TLWShape* a = g.Markers()->Shape(i);
    TLWShape* b = back.Markers()->Shape(i);
    EXPECT_NEAR(a->Latitude(), b->Latitude(), 1e-9);
    EXPECT_NEAR(a->Longitude(), b->Longitude(), 1e-9);
    EXPECT_EQ(a->getProperty("name"), b->getProperty("name"));
    EXPECT_EQ(a->getProperty("kind"), b->getProperty("kind"));
  }

  // GDAL's CSV driver.
  if (std::system("command -v ogr2ogr >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ogr2ogr is not installed (scripts/install_deps.sh)";
  const std::string gdal = dir.file("gdal.csv");
  const std::string cmd = "ogr2ogr -f CSV " + gdal + " " + file +
                          " -oo X_POSSIBLE_NAMES=longitude -oo Y_POSSIBLE_NAMES=latitude"
                          " -oo KEEP_GEOM_COLUMNS=NO -lco GEOMETRY=AS_XY >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const test::GdalTable table = test::ReadGdalTable(gdal);
  ASSERT_EQ(table.rows.size(), 450u);
  for (size_t i = 0; i < table.rows.size(); ++i) {
    TLWShape* a = g.Markers()->Shape(static_cast<int32_t>(i));
    const auto& row = table.rows[i];
    EXPECT_NEAR(std::stod(row.at("X")), a->Longitude(), 1e-7);
    EXPECT_NEAR(std::stod(row.at("Y")), a->Latitude(), 1e-7);
    EXPECT_EQ(row.at("name"), a->getProperty("name"));
    EXPECT_EQ(row.at("kind"), a->getProperty("kind"));
  }
}

TEST_F(CsvTest, FilesWrittenByPythonAndGDAL) {
  TlwCSV& c = csv();
  const auto file = [](const char* name) { return test::DataFile(std::string("csv/") + name); };

  c.setFieldNameLatitude("lat");
  c.setFieldNameLongitude("lon");
  c.setFieldNameWKT("");
  group().Clear();
  EXPECT_THROW(group().LoadFromFile(file("python_latlon.csv")), EMapDataFormatError);  // one bad row
  EXPECT_EQ(Shapes(group()),
            "M(48.8566 2.3522){name:Paris, \"the\" capital|note:two\r\nlines|lat:48.8566|lon:2.3522} "
            "M(45.764 4.8357){id:2|name:Lyon; Rh\xC3\xB4ne|lat:45.764|lon:4.8357|extra:last} "
            "M(-33.8688 151.2093){id:4|name:Quote'd|note:tab\there|lat:-33.8688|lon:151.2093|extra:x}");
  ASSERT_EQ(c.Messages().size(), 1u);
  EXPECT_NE(c.Messages()[0].find("record 4"), std::string::npos) << c.Messages()[0];

  c.setDelimiter(U';');
  group().Clear();
  EXPECT_TRUE(group().LoadFromFile(file("python_lonlat_semicolon.csv")));
  EXPECT_EQ(Shapes(group()),
            "M(48.8566 2.3522){lon:2.3522|lat:48.8566|name:Paris; FR} "
            "M(51.5072 -0.1276){lon:-0.1276|lat:51.5072|name:London}");

  c.setDelimiter(U',');
  c.setFieldNameLatitude("Y");
  c.setFieldNameLongitude("X");
  group().Clear();
  EXPECT_TRUE(group().LoadFromFile(file("gdal_xy.csv")));
  EXPECT_EQ(Shapes(group()), "M(48.8566 2.3522){X:2.3522|Y:48.8566|name:Paris, FR|pop:2148000}");

  c.setFieldNameLatitude("");
  c.setFieldNameLongitude("");
  c.setFieldNameWKT("WKT");
  group().Clear();
  EXPECT_TRUE(group().LoadFromFile(file("gdal_wkt.csv")));
  const std::string shapes = Shapes(group());
  EXPECT_NE(shapes.find("M(48.8566 2.3522){WKT:POINT (2.3522 48.8566)|name:Paris, FR|pop:2148000}"),
            std::string::npos)
      << shapes;
  EXPECT_NE(shapes.find("L(48.9 2, 48.85 2.3, 48.8 2.5){WKT:"), std::string::npos) << shapes;
  EXPECT_NE(shapes.find("P1^0(2 2, 2 3, 3 3, 2 2)"), std::string::npos) << shapes;
  EXPECT_NE(shapes.find("M(1 1) M(2 2){WKT:MULTIPOINT ((1 1),(2 2))|name:Pair|pop:7}"), std::string::npos) << shapes;
  EXPECT_TRUE(c.Complete());
}

// A file large enough to be read on helper threads gives what a reading record after record
// gives (a filter that keeps every record makes the reading go record after record): the same
// shapes in the same order, with their properties, ids and places on the map, the same messages
// with their record numbers, and the same change of the group.
TEST_F(CsvTest, LargeFilesReadOnHelpersAsRecordAfterRecord) {
  struct Case {
    const char* what;
    std::function<void(TlwCSV&)> setup;
    std::string text;
  };
  const auto commas = [](TlwCSV& c) {
    c.setFieldNameLatitude("lat");
    c.setFieldNameLongitude("lng");
    c.setDelimiter(U',');
  };
  // Records of a few dozen bytes; some are bad, some are followed by empty lines, some names are
  // not UTF-8 (read as Windows-1252 line by line).
  std::string plain = "lat,lng,name,kind\r\n";
  for (int i = 0; i < 220000; ++i) {
    const std::string lat = i % 997 == 5 ? "north" : i % 1201 == 9 ? "" : std::to_string(-60 + (i % 12000) * 0.01);
    plain += lat + "," + std::to_string(-170 + (i % 3400) * 0.1) + (i % 1499 == 7 ? "\r\n" : ",place ");
    if (i % 1499 == 7) continue;
    plain += std::to_string(i) + (i % 773 == 3 ? ",caf\xE9\r\n" : ",town\r\n");
    if (i % 3001 == 11) plain += "\r\n\r\n";
  }
  // Quoted fields of hundreds of lines, so that most guesses of where a run of records starts
  // fall inside one.
  std::string quoted = "lat,lng,text\n";
  for (int i = 0; i < 6000; ++i) {
    quoted += std::to_string(i % 80) + "," + std::to_string(i % 170) + ",";
    if (i % 2 == 0) {
      quoted += "\"";
      for (int line = 0; line < 400; ++line) quoted += "line " + std::to_string(line) + ", \"\"q\"\"\n";
      quoted += "end\"\n";
    } else {
      quoted += "short " + std::to_string(i) + "\n";
    }
  }
  // A byte-order mark, semicolons, a delimiter of two bytes' UTF-8 (a record of it quoted), and
  // a quote left open at the end.
  std::string marked = "\xEF\xBB\xBFlat;lng;n\r\n";
  for (int i = 0; i < 700000; ++i)
    marked += std::to_string(i % 90) + ";" + std::to_string(i % 180) + (i % 5000 == 9 ? ";\"a;b\"\r\n" : ";x\r\n");
  marked += "1;2;\"open\r\nto the end";
  // Fields longer than a run of records and than the reader's buffer, unquoted and quoted (with
  // line breaks of every kind inside), between records ended by a bare CR, LF or CR LF.
  std::string huge = "lat,lng,text\r";
  const char* const ends[] = {"\r", "\n", "\r\n"};
  for (int i = 0; i < 200000; ++i) {
    huge += std::to_string(i % 80) + "," + std::to_string(i % 170) + ",";
    if (i % 50000 == 20) huge += std::string(size_t{3} << 20, 'w');
    else if (i % 50000 == 40) {
      huge += "\"";
      for (int k = 0; k < 60000; ++k) huge += std::string("a,\"\"b\"\"") + ends[k % 3];
      huge += "\"";
    } else {
      huge += "t" + std::to_string(i);
    }
    huge += ends[i % 3];
  }
  const Case cases[] = {
      {"plain records, bad records and empty lines among them", commas, plain},
      {"quoted fields over many lines", commas, quoted},
      {"a byte-order mark, semicolons and a quote left open at the end",
       [](TlwCSV& c) {
         c.setFieldNameLatitude("lat");
         c.setFieldNameLongitude("lng");
         c.setDelimiter(U';');
       },
       marked},
      {"huge fields and records ended by CR, LF or CR LF", commas, huge},
  };
  struct Result {
    std::string shapes;
    std::vector<int64_t> ids;
    std::vector<std::pair<int32_t, int32_t>> places;
    std::vector<std::string> messages;
    bool modified;
    int64_t withoutPosition;
  };
  // Read from a stream, or from a file by name (each run of records then reads the file itself).
  const test::TempDir folder;  // of this run alone: another test program may read large files meanwhile
  const std::string file = (folder.path() / "large.csv").string();
  const auto read = [&](const std::string& Text, bool FromFile) {
    group().Clear();
    group().ForceUpdate();
    if (FromFile) {
      std::ofstream(file, std::ios::binary) << Text;
      EXPECT_TRUE(csv().LoadFromFile(file));
      std::filesystem::remove(file);
    } else {
      TStringStream stream(Text);
      EXPECT_TRUE(csv().LoadFromStream(&stream));
    }
    Result r{Shapes(group()), {}, {}, csv().Messages(), group().Modified(), csv().WithoutPosition()};
    TLWShapeMarkerList& markers = *group().Markers();
    for (int32_t i = 0; i < markers.Count(); ++i) {
      r.ids.push_back(markers[i]->Id() - markers[0]->Id());
      r.places.emplace_back(markers[i]->Left(), markers[i]->Top());
    }
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.text.size(), size_t{5} << 20);  // read on helpers
    TlwCSV& reader = csv();
    reader.setFieldNameWKT("");
    c.setup(reader);
    reader.OnFilterCSV = [](TStringList*, bool& valid) { valid = true; };
    const Result serial = read(c.text, false);
    reader.OnFilterCSV = nullptr;
    EXPECT_GT(serial.ids.size(), 1000u);
    // With one helper, the loading thread reads most runs itself, between taking others in.
    struct Way {
      const char* what;
      bool fromFile;
      unsigned threads;  // the thread budget (0: the default)
    };
    const Way ways[] = {{"from a stream", false, 0},
                        {"from a file", true, 0},
                        {"from a stream, one helper beside the loading thread", false, 2}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.what);
      SetHelperThreadBudget(way.threads);
      const Result parallel = read(c.text, way.fromFile);
      SetHelperThreadBudget(0);
      EXPECT_TRUE(parallel.shapes == serial.shapes) << "the shapes differ";
      EXPECT_EQ(parallel.ids, serial.ids);
      EXPECT_TRUE(parallel.places == serial.places) << "the places on the map differ";
      EXPECT_EQ(parallel.messages, serial.messages);
      EXPECT_EQ(parallel.modified, serial.modified);
      EXPECT_EQ(parallel.withoutPosition, serial.withoutPosition);
    }
  }
}

// The markers of a file read on helper threads keep their records' values apart from the text
// they read as: changed, copied to another group, moved there, removed or freed with their
// group, they behave as the markers of the same records read record after record.
TEST_F(CsvTest, MarkersReadOnHelpersChangeCopyAndGoAsMarkersReadOneByOne) {
  std::string text = "lat,lng,name,kind,note\r\n";
  for (int i = 0; i < 150000; ++i)
    text += std::to_string(-60 + (i % 12000) * 0.01) + "," + std::to_string(-170 + (i % 3400) * 0.1) + ",place " +
            std::to_string(i) + (i % 7 == 3 ? "," : i % 5 == 1 ? ",a#b:c" : ",town") +
            (i % 11 == 4 ? "" : ",n" + std::to_string(i % 13)) + "\r\n";
  ASSERT_GT(text.size(), size_t{5} << 20);  // read on helpers
  TLWShapes& other = *manager.getShapes("other");
  const auto run = [&](bool OneByOne) {
    other.Clear();
    TlwCSV& reader = csv();
    reader.setFieldNameLatitude("lat");
    reader.setFieldNameLongitude("lng");
    if (OneByOne) reader.OnFilterCSV = [](TStringList*, bool& valid) { valid = true; };
    load(text);
    reader.OnFilterCSV = nullptr;
    TLWShapeMarkerList& markers = *group().Markers();
    std::vector<std::string> seen;
    // Read one way then another, changed, copied and moved.
    for (int32_t i = 0; i < markers.Count(); i += 997) {
      TLWShapeMarker* m = markers[i];
      seen.push_back(m->getProperty("name") + "|" + m->getProperty("note") + "|" + m->PropertyFormat("[kind]") + "|" +
                     std::to_string(m->getCountProperties()));
      if (i % 3 == 0) m->setProperty("kind", "city, big");
      if (i % 2 == 0) m->setProperty("added", std::to_string(i));
      m->CopyToGroup(&other);
    }
    for (int32_t i = markers.Count() - 1; i >= 0; i -= 1499) markers[i]->CopyToGroupAndRemove(&other);
    for (int32_t i = markers.Count() - 1; i >= 0; i -= 101) markers[i]->Remove();
    seen.push_back(Shapes(group()));
    seen.push_back(Shapes(other));
    group().Clear();  // the markers freed with their group's contents
    seen.push_back(Shapes(other));
    return seen;
  };
  const std::vector<std::string> serial = run(true);
  const std::vector<std::string> parallel = run(false);
  ASSERT_EQ(parallel.size(), serial.size());
  for (size_t i = 0; i < serial.size(); ++i)
    EXPECT_TRUE(parallel[i] == serial[i]) << "differ at " << i << ": " << parallel[i].substr(0, 200);
  EXPECT_EQ(serial.front(), "place 0|n0|town|5");  // lwshape, lat, lng, name, kind, note
}

// A background load of a file large enough for helper threads, while the main thread goes on
// changing the map (the hint window, the selection, shapes added to and removed from the group
// being loaded, its defaults): stopped mid-way, left to end, or with its group freed. The
// markers the helpers made and the group never took in (those of runs read again because a
// quoted field held the break guessed as their start, those left when the load stops) are freed
// without reading the map; ThreadSanitizer sees every access the load and the main thread share.
TEST_F(CsvTest, BackgroundLoadsOnHelpersShareNothingUnlockedWithTheMainThread) {
  std::string text = "lat,lng,text\n";
  for (int i = 0; i < 240000; ++i) {
    text += std::to_string(i % 80) + "," + std::to_string(i % 170) + ",";
    if (i % 400 == 0) {
      text += "\"";
      for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + "\n";
      text += "end\"\n";
    } else {
      text += "short " + std::to_string(i) + "\n";
    }
  }
  ASSERT_GT(text.size(), size_t{5} << 20);  // read on helpers
  enum class Stop { abort, none, freeGroup };
  struct Case {
    const char* what;
    Stop stop;
  };
  const Case cases[] = {
      {"an abort mid-way", Stop::abort},
      {"a load left to end", Stop::none},
      {"the group freed mid-load", Stop::freeGroup},
  };
  TLWShapes& other = *manager.getShapes("other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLWShapes* g = manager.getShapes(c.what);
    TlwCSV& reader = *g->getCsv();
    reader.setFieldNameLatitude("lat");
    reader.setFieldNameLongitude("lng");
    const auto changeTheMap = [&] {
      TLWShapeMarker* selected = other.AddMarker(1, 1);
      selected->setSelected(true);
      if (TLWShapeInfoWindow* hint = manager.getHintWindow()) hint->Remove();
      else manager.HintWindow();
      if (g != nullptr) {
        g->setDefaultRotationShape(false);
        g->AddMarker(2, 2)->Remove();
      }
      selected->Remove();
    };
    TStringStream stream(text);
    ASSERT_TRUE(reader.ASyncLoadFromStream(&stream));
    // The loader posts nothing until it ends: the group is looked at every millisecond, so that
    // a stop comes while runs are still to be taken in.
    for (int i = 0; i < 60000 && g->Markers()->Count() == 0 && reader.ThreadCSV() != nullptr; ++i)
      Dispatcher().pumpUntil([&] {
        changeTheMap();
        return false;
      }, 1);
    if (c.stop == Stop::abort) {
      ASSERT_NE(reader.ThreadCSV(), nullptr) << "the load ended before it could be stopped";
      reader.ThreadCSV()->Abort();
    }
    if (c.stop == Stop::freeGroup) {
      manager.RemoveShapes(g);
      g = nullptr;
      for (int i = 0; i < 20; ++i) Dispatcher().pumpUntil([&] {
        changeTheMap();
        return false;
      }, 5);
      continue;
    }
    EXPECT_TRUE(Dispatcher().pumpUntil([&] {
      changeTheMap();
      return reader.ThreadCSV() == nullptr;
    }, 120000));
    if (c.stop == Stop::none) {
      EXPECT_EQ(g->Markers()->Count(), 240000);
      EXPECT_TRUE(reader.Complete());
    } else {
      EXPECT_LT(g->Markers()->Count(), 240000);
    }
  }
}

TEST_F(CsvTest, MissingFilesAndStreams) {
  TlwCSV& c = csv();
  EXPECT_FALSE(c.LoadFromFile("/no/such/file.csv"));
  EXPECT_FALSE(c.LoadFromStream(nullptr));
  EXPECT_FALSE(group().LoadFromFile("/no/such/file.csv"));
  EXPECT_EQ(group().Markers()->Count(), 0);
}

}  // namespace
}  // namespace orvane
