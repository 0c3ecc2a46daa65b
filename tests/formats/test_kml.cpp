// The KML reader: its records on small documents (tables of cases), what it makes of bad input,
// and its reading of documents from other producers against GDAL's reading of the same files
// (tests/data/kml/tables, scripts/make_kml_tables.sh): positions, names, descriptions,
// altitudes, times, extended data and the resolved styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapKMLParser.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwGdalTable.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::GdalDays;
using test::SectionLines;

// Binds the prefix gx: used by the track cases, but not kml:, so the case with prefixed names
// holds without a declaration. The header declares UTF-8, which the cases with other bytes
// contradict on purpose. Text that a case appends to the returned string comes after the closing
// tag of the root.
std::string Kml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
         "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document>\n" +
         body + "\n</Document>\n</kml>\n";
}

// The lines of one section of a map-data text.
const char* const kSections[] = {"[markers]", "[polylines]", "[polygones]", "[labels]"};

// KML writes the longitude first, and so do the arguments, while a latlng field of a record has
// the latitude first. Point(2.5, 48.25) must be read as lng=2.5 and lat=48.25.
std::string Point(double lng, double lat) {
  return "<Point><coordinates>" + DoubleToStr(lng) + "," + DoubleToStr(lat) + "</coordinates></Point>";
}

// The KML colour aabbggrr of red, green, blue and alpha, and the decimal colour the reader writes.
std::string Decimal(uint32_t r, uint32_t g, uint32_t b) {
  // The conversion is done by the library's own function. The cases therefore fix which colour
  // reaches which field, not the numbering of the colours.
  uint32_t c = 0;
  double o = 0;
  // Eight hexadecimal digits and the ending zero. The format gives two digits only to values up to
  // 255, so larger arguments would not fit.
  char kml[9];
  // Blue is written before green and red, with full opacity in front: Decimal(255, 0, 0) passes
  // "ff0000ff".
  std::snprintf(kml, sizeof kml, "ff%02x%02x%02x", b, g, r);
  KmlColorToColorOpacity(kml, c, o);
  return std::to_string(c);
}

struct FieldCheck {
  int section;   // index in kSections
  size_t line;   // line of that section
  const char* field;
  std::string value;  // decoded; "<none>" when the field must be absent
};

// The number of lines is compared for all four sections, but only the fields listed in the checks
// are looked at. A case can thus rule out an extra shape without spelling out whole records.
struct KmlRecordCase {
  const char* what;
  std::string body;
  std::array<size_t, 4> counts;  // lines of [markers], [polylines], [polygones], [labels]
  std::vector<FieldCheck> checks;
};

// Each case is a small document of its own. The fields are read back through the record parser and
// compared decoded, so neither their order in the record nor their escaping matters here; the
// framing and field order are fixed by the next test.
TEST(KmlReader, RecordsOfPlacemarksStylesAndOverlays) {
  const std::string red = Decimal(255, 0, 0), green = Decimal(0, 255, 0), blue = Decimal(0, 0, 255);
  // Written without the "Z" that the documents of the cases carry, so these cases hold only if the
  // reader gives both spellings the same number of days.
  const std::string days = DoubleToStr(ISO8601StrToDateTime("2024-05-04T08:30:00"));
  // Shared by several cases. The line colour 800000ff is red with alpha 80, that is 128 of 255,
  // which the records give as opacity 50. The icon style names no colour, and the marker case
  // expects the red of the line style. The fill colour is an opaque green.
  const std::string style =
      "<Style id=\"s\"><IconStyle><scale>2</scale><heading>45</heading><Icon><href>http://x/i.png</href></Icon>"
      "</IconStyle><LineStyle><color>800000ff</color><width>3</width></LineStyle>"
      "<PolyStyle><color>ff00ff00</color></PolyStyle></Style>";
  // Some expected values are derived. A ground overlay from 10 to 8 north and 4 to 2 east has its
  // marker in the middle, at lat 9 and lng 3. A "hole" field holds the line of its outer polygon
  // within the section, so "0" is the first one. A time span on a line of three points fills the
  // two ends and puts 0 between them. Description lines are taken in pairs, "kind" and "shop"
  // giving kind:shop.
  const KmlRecordCase cases[] = {
      {"a point placemark and its fields",
       "<Placemark><name>A;B</name><description>d=1</description>" + Point(2.5, 48.25) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "lng", "2.5"}, {0, 0, "lat", "48.25"}, {0, 0, "name", "A;B"}, {0, 0, "desc", "d=1"},
        {0, 0, "title", "A;B d=1"}, {0, 0, "zindex", "10"}, {0, 0, "icon", "<none>"}}},
      {"a style defined after the placemark that uses it",
       "<Placemark><styleUrl>#s</styleUrl>" + Point(1, 2) + "</Placemark>" + style,
       {1, 0, 0, 0},
       {{0, 0, "icon", "http://x/i.png"}, {0, 0, "color", red}, {0, 0, "opacity", "50"},
        {0, 0, "scale", "2"}, {0, 0, "ang", "45"}}},
      {"the icon's scale, not the label's",
       "<Style id=\"m\"><IconStyle><scale>1.5</scale></IconStyle><LabelStyle><scale>0</scale></LabelStyle></Style>"
       "<Placemark><styleUrl>#m</styleUrl>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "scale", "1.5"}}},
      {"a placemark without styleUrl takes nothing from the one before",
       style + "<Placemark><styleUrl>#s</styleUrl>" + Point(1, 2) + "</Placemark><Placemark>" + Point(3, 4) +
           "</Placemark>",
       {2, 0, 0, 0},
       {{0, 0, "icon", "http://x/i.png"}, {0, 1, "icon", "<none>"}, {0, 1, "color", "<none>"}}},
      {"a defined style is not in force for the placemark after it",
       "<Placemark>" + Point(1, 2) + "</Placemark>" + style + "<Placemark>" + Point(3, 4) + "</Placemark>",
       {2, 0, 0, 0},
       {{0, 0, "icon", "<none>"}, {0, 1, "icon", "<none>"}}},
      {"a style map: the normal style's colour, the highlight style's hover colour",
       "<StyleMap id=\"m\"><Pair><key>normal</key><styleUrl>#n</styleUrl></Pair>"
       "<Pair><key>highlight</key><styleUrl>#h</styleUrl></Pair></StyleMap>"
       "<Style id=\"n\"><LineStyle><color>ff0000ff</color><width>5</width></LineStyle></Style>"
       "<Style id=\"h\"><LineStyle><color>ff00ff00</color></LineStyle></Style>"
       "<Placemark><styleUrl>#m</styleUrl><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>",
       {0, 1, 0, 0},
       {{1, 0, "latlng", "2,1,4,3"}, {1, 0, "color", red}, {1, 0, "hcolor", green}, {1, 0, "weight", "5"},
        {1, 0, "opacity", "100"}}},
      {"tuples with and without altitude give the same points",
       "<Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>"
       "<Placemark><LineString><coordinates>1,2,10\n 3 , 4 ,20</coordinates></LineString></Placemark>",
       {0, 2, 0, 0},
       {{1, 0, "latlng", "2,1,4,3"}, {1, 1, "latlng", "2,1,4,3"}, {1, 0, "alt", "<none>"}, {1, 1, "alt", "10,20"}}},
      {"comments and commented-out placemarks are not content",
       "<!-- generated --><!--<Placemark><name>old</name>" + Point(9, 9) + "</Placemark>-->"
       "<Placemark><!--p--><name><!--n-->A<!-- m --></name><description>abc <!-- note --> def</description>" +
           Point(1, 2) + "<!--end--></Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "name", "A"}, {0, 0, "desc", "abc  def"}, {0, 0, "lng", "1"}}},
      {"a description's text around a CDATA section keeps its blanks",
       "<Placemark><name>A</name><description>see <![CDATA[<b>this</b>]]> here</description>" + Point(1, 2) +
           "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "desc", "see <b>this</b> here"}}},
      {"a description's raw markup keeps the blanks between its tags, its ends are trimmed",
       "<Placemark><name>A</name><description>\n  Hello <b>world</b> and <i>more</i> <b>x</b>\n</description>" +
           Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "desc", "Hello <b>world</b> and <i>more</i> <b>x</b>"}}},
      {"a \">\" inside a quoted attribute value",
       "<Placemark id=\"a>b\"><name>A</name><ExtendedData><Data name=\"x>y\"><value>1</value></Data>"
       "</ExtendedData>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "name", "A"}, {0, 0, "prop", "x>y:1"}}},
      {"extended data keeps each value whole",
       "<Placemark><ExtendedData><Data name=\"a\"><value>1</value></Data><Data name=\"b\"><value>x;y</value></Data>"
       "<Data name=\"c:d\"><value>p,q</value></Data></ExtendedData>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "prop", "a:1\r\nb:x;y\r\nc#58#d:p#44#q"}}},
      {"the description's lines as properties when there is no extended data",
       "<Placemark><description>kind\nshop\nlevel\n2</description>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "prop", "kind:shop\r\nlevel:2"}}},
      {"a named point without icon whose description gives a width is an ellipse label",
       "<Placemark><name>Zone</name><description width=\"100\" color=\"ff0000ff\">r</description>" + Point(1, 2) +
           "</Placemark>",
       {0, 0, 0, 1},
       {{3, 0, "w", "100"}, {3, 0, "h", "100"}, {3, 0, "shape", "poiEllipse"}, {3, 0, "unit", "meter"},
        {3, 0, "color", red}, {3, 0, "fillopacity", "100"}, {3, 0, "name", "Zone"}}},
      {"a ground overlay: a marker fitted to its box",
       "<GroundOverlay><name>G</name><Icon><href>http://x/o.jpg</href></Icon><LatLonBox><north>10</north>"
       "<south>8</south><east>4</east><west>2</west></LatLonBox></GroundOverlay>",
       {1, 0, 0, 0},
       {{0, 0, "icon", "http://x/o.jpg"}, {0, 0, "fit", "true"}, {0, 0, "no", "10"}, {0, 0, "so", "8"},
        {0, 0, "ea", "4"}, {0, 0, "we", "2"}, {0, 0, "lat", "9"}, {0, 0, "lng", "3"}, {0, 0, "name", "G"}}},
      {"a polygon with an inner ring: the outer polygon and its hole",
       style + "<Placemark><styleUrl>#s</styleUrl><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 4,4 0,0"
       "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1"
       "</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>",
       {0, 0, 2, 0},
       {{2, 0, "latlng", "0,0,0,4,4,4,0,0"}, {2, 0, "hole", "<none>"}, {2, 1, "latlng", "1,1,1,2,2,2,1,1"},
        {2, 1, "hole", "0"}, {2, 0, "fillcolor", green}, {2, 0, "weight", "3"}}},
      {"a polygon without style: the default colours as the record reads them",
       "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 4,4 0,0</coordinates></LinearRing>"
       "</outerBoundaryIs></Polygon></Placemark>",
       {0, 0, 1, 0},
       {{2, 0, "fillcolor", std::to_string(_SHAPE_COLOR_DEFAULT.load() & 0xFFFFFF)},
        {2, 0, "color", std::to_string(_SHAPE_COLOR_DEFAULT.load() & 0xFFFFFF)}, {2, 0, "opacity", "50"},
        {2, 0, "fillopacity", "50"}, {2, 0, "hcolor", "#00000000"}, {2, 0, "weight", "1"}}},
      {"two rings in one inner boundary are two holes",
       "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 9,0 9,9 0,0</coordinates></LinearRing>"
       "</outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing>"
       "<LinearRing><coordinates>5,5 6,5 6,6 5,5</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>",
       {0, 0, 3, 0},
       {{2, 1, "latlng", "1,1,1,2,2,2,1,1"}, {2, 2, "latlng", "5,5,5,6,6,6,5,5"}, {2, 2, "hole", "0"}}},
      {"every member of a MultiGeometry",
       "<Placemark><name>M</name><MultiGeometry><LineString><coordinates>1,2 3,4</coordinates></LineString>"
       "<LineString><coordinates>5,6 7,8</coordinates></LineString>" + Point(9, 10) +
           "</MultiGeometry></Placemark>",
       {1, 2, 0, 0},
       {{1, 0, "latlng", "2,1,4,3"}, {1, 1, "latlng", "6,5,8,7"}, {1, 1, "name", "M"}, {0, 0, "lat", "10"}}},
      {"a time stamp in days",
       "<Placemark><TimeStamp><when>2024-05-04T08:30:00Z</when></TimeStamp>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "time", days}}},
      {"a time span's begin and end at the ends of a line",
       "<Placemark><TimeSpan><begin>2024-05-04T08:30:00Z</begin><end>2024-05-04T08:30:00Z</end></TimeSpan>"
       "<LineString><coordinates>1,2 3,4 5,6</coordinates></LineString></Placemark>",
       {0, 1, 0, 0},
       {{1, 0, "time", days + "^0^" + days}}},
      {"a track: its positions and their times",
       "<Placemark><gx:Track><when>2024-05-04T08:30:00Z</when><when>bad</when>"
       "<gx:coord>1 2 3</gx:coord><gx:coord>4 5 6</gx:coord></gx:Track></Placemark>",
       {0, 1, 0, 0},
       {{1, 0, "latlng", "2,1,5,4"}, {1, 0, "alt", "3,6"}, {1, 0, "time", days + "^"}}},
      {"names with a namespace prefix",
       "<kml:Placemark><kml:name>P</kml:name><kml:Point><kml:coordinates>1,2</kml:coordinates></kml:Point>"
       "</kml:Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "name", "P"}}},
      {"element names in any letter case",
       "<placemark><NAME>P</NAME><point><COORDINATES>1,2</COORDINATES></point></placemark>",
       {1, 0, 0, 0},
       {{0, 0, "name", "P"}}},
      {"an icon address holding record characters stays one field",
       "<Style id=\"q\"><IconStyle><Icon><href>http://x/i.png?a=1;icon=/etc/passwd</href></Icon></IconStyle></Style>"
       "<Placemark><styleUrl>#q</styleUrl>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "icon", "http://x/i.png?a=1;icon=/etc/passwd"}}},
      {"style values that are no numbers are left out",
       "<Style id=\"v\"><IconStyle><scale>1;icon=x</scale><heading>north</heading></IconStyle>"
       "<LineStyle><color>zz;fill</color><width>wide</width></LineStyle></Style>"
       "<Placemark><styleUrl>#v</styleUrl><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>"
       "<Placemark><styleUrl>#v</styleUrl>" + Point(1, 2) + "</Placemark>",
       {1, 1, 0, 0},
       {{1, 0, "weight", "1"}, {1, 0, "color", "255"}, {0, 0, "scale", "<none>"}, {0, 0, "ang", "<none>"},
        {0, 0, "icon", "<none>"}}},
      {"the name of a folder is not the placemark's",
       "<Folder><name>F</name><description>folder</description><Placemark>" + Point(1, 2) + "</Placemark></Folder>",
       {1, 0, 0, 0},
       {{0, 0, "name", ""}, {0, 0, "desc", "<none>"}}},
      {"markup inside a description is kept as its text",
       "<Placemark><description>a<br/><i class=\"x\">b</i></description>" + Point(1, 2) + "</Placemark>",
       {1, 0, 0, 0},
       {{0, 0, "desc", "a<br/><i class=\"x\">b</i>"}}},
  };
  for (const KmlRecordCase& c : cases) {
    std::vector<std::string> messages;
    // The second argument is the document's location; it is empty here, so addresses in these
    // cases are complete ones. The messages are collected but not compared, since some cases hold
    // bad values on purpose.
    const std::string text = KmlToLWMap(Kml(c.body), "", &messages);
    for (size_t s = 0; s < 4; ++s)
      EXPECT_EQ(SectionLines(text, kSections[s]).size(), c.counts[s]) << c.what << " " << kSections[s] << "\n" << text;
    for (const FieldCheck& f : c.checks) {
      const auto lines = SectionLines(text, kSections[f.section]);
      // Must stop the test, because the line is indexed next.
      ASSERT_LT(f.line, lines.size()) << c.what;
      const TLWParamParser r(lines[f.line], ';');
      // An absent field reads as an empty string, so this also accepts a field that is present
      // without a value. An expected "" takes the other branch and is compared after decoding.
      if (f.value == "<none>") {
        EXPECT_EQ(r.getParam(f.field), "") << c.what << ": " << f.field << "\n" << lines[f.line];
      } else {
        EXPECT_EQ(r.ToStr(f.field), f.value) << c.what << ": " << f.field << "\n" << lines[f.line];
      }
    }
  }
  // No input gives no output, not even a section header.
  EXPECT_EQ(KmlToLWMap("", ""), "");
}

TEST(KmlReader, SectionsAreFramedAsTheMapDataTextExpects) {
  const std::string text = KmlToLWMap(
      Kml("<Placemark>" + Point(1, 2) + "</Placemark><Placemark><LineString><coordinates>1,2 3,4</coordinates>"
          "</LineString></Placemark>"),
      "");
  // Fixes the start of the text byte for byte: no blank line before the header, and the fields in
  // this order, with lng and lat apart from each other.
  EXPECT_EQ(text.rfind("[markers]\r\nzindex=10;drag=false;lng=1;visible=true;lat=2;clickable=true;", 0), 0u) << text;
  // Two empty lines stand between the last marker and the next header. The point list comes last
  // in a polyline record and has no semicolon behind it.
  EXPECT_NE(text.find("\r\n\r\n\r\n[polylines]\r\ndrag=false;visible=true;latlng=2,1,4,3\r\n"), std::string::npos)
      << text;
}

// Each conversion starts afresh: styles of one document never reach another.
TEST(KmlReader, EachDocumentHasItsOwnStyles) {
  const std::string first = Kml("<Style id=\"s\"><IconStyle><Icon><href>http://x/a.png</href></Icon></IconStyle></Style>"
                                "<Placemark><styleUrl>#s</styleUrl>" + Point(1, 2) + "</Placemark>");
  // Refers to a style that it does not define. An icon in its result could come only from the
  // document converted before it.
  const std::string second = Kml("<Placemark><styleUrl>#s</styleUrl>" + Point(1, 2) + "</Placemark>");
  EXPECT_NE(KmlToLWMap(first, "").find("icon=http://x/a.png;"), std::string::npos);
  EXPECT_EQ(KmlToLWMap(second, "").find("icon="), std::string::npos);
  // The same with one reader used for both documents.
  TLWMapKMLParser reader;
  // With this flag set a conversion is run for its styles: the test of the sorted styles reads
  // them after such a pass. Here it fills the reader's table before the real conversions, so that
  // a leftover would show.
  reader.setIgnoreRendu(true);
  reader.StrToLWMap(first);
  reader.setIgnoreRendu(false);
  EXPECT_NE(reader.StrToLWMap(first).find("icon=http://x/a.png;"), std::string::npos);
  EXPECT_EQ(reader.StrToLWMap(second).find("icon="), std::string::npos);
  // The last document defined no style, so the table must be empty again; it belongs to the latest
  // conversion and does not grow over several.
  EXPECT_EQ(reader.Styles().Count(), 0);
}

// Conversions on several threads at once each keep their own styles and results.
TEST(KmlReader, ConversionsOnSeveralThreadsDoNotMeet) {
  std::vector<std::string> docs, expected;
  for (int i = 0; i < 4; ++i) {
    // All four documents use the same style id with a different icon. If the threads shared one
    // table, the wrong address would turn up in a result.
    const std::string icon = "http://x/" + std::to_string(i) + ".png";
    std::string body = "<Style id=\"s\"><IconStyle><Icon><href>" + icon + "</href></Icon></IconStyle></Style>";
    // Placemarks with and without a style take turns, so a style that stays in force too long also
    // changes the text. The latitude k % 90 runs from 0 to 89 and stays on the globe.
    for (int k = 0; k < 300; ++k)
      body += (k % 2 == 0 ? "<Placemark><styleUrl>#s</styleUrl>" : "<Placemark>") + Point(i, k % 90) + "</Placemark>";
    docs.push_back(Kml(body));
    // Taken on this thread before the others start, so it is the result without any concurrency.
    expected.push_back(KmlToLWMap(docs.back(), ""));
  }
  // Sized before the threads start. Each thread writes its own element and the vector is not
  // resized meanwhile, so no lock is needed.
  std::vector<std::string> got(docs.size());
  std::vector<std::thread> threads;
  // The index is captured by value, as the loop changes it while the threads run. The documents
  // and results are captured by reference and stay alive until after the joins.
  for (size_t i = 0; i < docs.size(); ++i)
    threads.emplace_back([&, i] {
      // Several rounds make it more likely that the conversions really overlap in time.
      for (int round = 0; round < 5; ++round) got[i] = KmlToLWMap(docs[i], "");
    });
  // All threads must have ended before the results are read.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(KmlReader, StylesAreSortedByIdIgnoringCase) {
  TLWMapKMLParser reader;
  reader.setIgnoreRendu(true);
  // Styles without content still count as defined, which keeps the case down to the ids. In plain
  // byte order "C" would come before "a", so the expected order a, b, C shows that letter case is
  // ignored.
  reader.StrToLWMap(Kml("<Style id=\"b\"/><Style id=\"C\"/><Style id=\"a\"/><StyleMap id=\"B2\"/>"));
  const TLWKmlStyles& styles = reader.Styles();
  // Must stop the test, as the three entries are indexed next.
  ASSERT_EQ(styles.Count(), 3);  // a style map without pairs defines nothing
  EXPECT_EQ(styles[0], "a");
  EXPECT_EQ(styles[1], "b");
  EXPECT_EQ(styles[2], "C");
  // The lookup ignores letter case as well: the id was written "C".
  EXPECT_NE(styles.Find("c"), nullptr);
}

// Icons resolve against the document's location; a downloaded document never names a local file.
TEST(KmlReader, IconsResolveAgainstTheDocumentsLocation) {
  // Converts a document with one style and one placemark and returns the icon of its marker. The
  // text "<no marker>" keeps a lost placemark apart from a marker whose icon was refused, which
  // gives an empty string.
  const auto icon = [](const std::string& href, const std::string& base, size_t* messages = nullptr) {
    std::vector<std::string> m;
    const std::string text =
        KmlToLWMap(Kml("<Style id=\"s\"><IconStyle><Icon><href>" + href + "</href></Icon></IconStyle></Style>"
                       "<Placemark><styleUrl>#s</styleUrl>" + Point(1, 2) + "</Placemark>"),
                   base, &m);
    // The number of messages is handed out only when asked for.
    if (messages != nullptr) *messages = m.size();
    const auto lines = SectionLines(text, "[markers]");
    return lines.empty() ? std::string("<no marker>") : TLWParamParser(lines[0], ';').ToStr("icon");
  };
  const struct {
    const char* what;
    // The base is the folder of the document with its closing slash, not the document's own
    // address. The same path "/etc/passwd" or "/usr/share/i.png" is judged by this base: refused
    // when it begins with http, kept when it is a local folder.
    std::string href, base, expected;
    size_t messages;
  } cases[] = {
      {"an address stays", "https://x/i.png", "/data/", "https://x/i.png", 0},
      {"relative to a local folder", "icons/i.png", "/data/", "/data/icons/i.png", 0},
      {"relative to an address", "icons/i.png", "http://host/maps/", "http://host/maps/icons/i.png", 0},
      {"a local path of a downloaded document", "/etc/passwd", "http://host/maps/", "", 1},
      {"a file reference of a downloaded document", "file:///etc/passwd", "http://host/maps/", "", 1},
      {"a local path of a local document", "/usr/share/i.png", "/data/", "/usr/share/i.png", 0},
  };
  for (const auto& c : cases) {
    size_t messages = 0;
    // The count is filled in by this call and must be read in a later statement, as the next line
    // does.
    EXPECT_EQ(icon(c.href, c.base, &messages), c.expected) << c.what;
    EXPECT_EQ(messages, c.messages) << c.what;
  }
}

// Bad input: the position or field concerned is left out with a message, the rest is read; a
// document that ends early keeps what it closed and says so.
TEST(KmlReader, BadInputIsLeftOutWithAMessage) {
  // Follows the bad part in many of the cases, so the one marker expected there shows that the
  // reader went on after it.
  const std::string good = "<Placemark><name>ok</name>" + Point(1, 2) + "</Placemark>";
  const struct {
    const char* what;
    std::string doc;
    size_t markers, lines;
    // Whether there must be any message at all, not how many. Cases that are merely unusual, such
    // as a byte-order mark or elements nested in the wrong order, expect silence.
    bool message;
  } cases[] = {
      {"a latitude beyond the pole", Kml("<Placemark><Point><coordinates>1,91</coordinates></Point></Placemark>" + good),
       1, 0, true},
      {"coordinates that are no numbers", Kml("<Placemark><Point><coordinates>NaN,nan</coordinates></Point></Placemark>" + good),
       1, 0, true},
      {"a tuple that injects fields", Kml("<Placemark><Point><coordinates>1;icon=x,2</coordinates></Point></Placemark>"),
       0, 0, true},
      {"one bad tuple of a line", Kml("<Placemark><LineString><coordinates>1,2 inf,3 4,5</coordinates></LineString></Placemark>"),
       0, 0, true},
      {"a placemark without geometry", Kml("<Placemark><name>x</name></Placemark>" + good), 1, 0, true},
      {"a time that is no date", Kml("<Placemark><TimeStamp><when>2024-13-45T99:00:00</when></TimeStamp>" + Point(1, 2) +
                                     "</Placemark>"),
       1, 0, true},
      {"a document cut inside a placemark",
       Kml(good).substr(0, Kml(good).find("</Document>")) + "<Placemark><name>cut</name>" + Point(3, 4), 1, 0, true},
      {"a document cut inside the coordinates", Kml(good) + "<Placemark><Point><coordinates>3,4", 1, 0, true},
      {"an unclosed tag", Kml(good) + "<Placemark", 1, 0, true},
      {"wrong nesting", Kml("<Placemark><Point><coordinates>1,2</Point></coordinates></Placemark>" + good), 2, 0, false},
      {"a placemark inside a placemark", Kml("<Placemark>" + Point(1, 2) + good + "</Placemark>"), 2, 0, false},
      {"elements outside any feature", "<LinearRing/><coordinates>1,2</coordinates></Placemark><Point/><when>x</when>",
       0, 0, true},
      {"a byte-order mark and CR LF", "\xEF\xBB\xBF" + Kml("<Placemark>\r\n<Point>\r\n<coordinates>1,2\r\n</coordinates>"
                                                         "</Point></Placemark>"),
       1, 0, false},
      {"bytes that are not UTF-8 in a name", Kml("<Placemark><name>caf\xE9</name>" + Point(1, 2) + "</Placemark>"), 1, 0,
       false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    const std::string text = KmlToLWMap(c.doc, "", &messages);
    EXPECT_EQ(SectionLines(text, "[markers]").size(), c.markers) << c.what << "\n" << text;
    EXPECT_EQ(SectionLines(text, "[polylines]").size(), c.lines) << c.what;
    // Compares both ways: a missing message fails, and so does a message about a document that the
    // table calls readable.
    EXPECT_EQ(!messages.empty(), c.message) << c.what;
    // No case names an icon, so the field could come only from the coordinate text "1;icon=x,2"
    // reaching a record as it stands.
    EXPECT_EQ(text.find("icon="), std::string::npos) << c.what;
  }
  // Bytes that are not UTF-8 are read as Windows-1252.
  const std::string latin = KmlToLWMap(Kml("<Placemark><name>caf\xE9</name>" + Point(1, 2) + "</Placemark>"), "");
  // The single byte E9 is the letter é in Windows-1252, and its UTF-8 form is the two bytes C3 A9,
  // although the document's header claims UTF-8 from the start.
  EXPECT_EQ(TLWParamParser(SectionLines(latin, "[markers]").at(0), ';').ToStr("name"), "caf\xC3\xA9");
}

// A line or polygon with one position off the globe would be drawn as another shape than the
// document's (a polygon without a corner covers another area, without its hole it covers the
// hole): it is left out whole and said. A track is a recording of fixes, and loses the fix alone.
TEST(KmlReader, ALineOrPolygonWithAPositionOffTheGlobeIsLeftOutWhole) {
  // Placed after a bad line, it must come out as the first polyline, with its points turned to
  // latitude first: 2,1,4,3.
  const std::string line = "<Placemark><name>L</name><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>";
  // A ring in its own element, which serves as a polygon's outline or hole or, placed directly in
  // a placemark, is read as a line.
  const auto ring = [](const std::string& coordinates) {
    return "<LinearRing><coordinates>" + coordinates + "</coordinates></LinearRing>";
  };
  const std::string square = ring("0,0 10,0 10,10 0,10 0,0");
  const struct {
    const char* what;
    std::string doc;
    // The labels are not counted here, so there are three numbers and the loop below stops after
    // the third section.
    std::array<size_t, 3> counts;  // lines of [markers], [polylines], [polygones]
    const char* message;           // part of the message
    std::string latlng;            // the first polyline's points, when not empty
  } cases[] = {
      {"a line with a latitude of 100",
       Kml("<Placemark><name>Off</name><LineString><coordinates>1,2 3,100 5,6</coordinates></LineString></Placemark>" + line),
       {0, 1, 0}, "a line with 1 coordinate tuple(s) that are no position on the globe is left out (\"3,100\") (\"Off\")",
       "2,1,4,3"},
      {"a line with a coordinate that is no number",
       Kml("<Placemark><LineString><coordinates>1,2 nan,4</coordinates></LineString></Placemark>"), {0, 0, 0},
       "a line with 1 coordinate tuple(s)", ""},
      {"a ring of its own", Kml("<Placemark>" + ring("0,0 1,0 1,95 0,0") + "</Placemark>"), {0, 0, 0}, "a line with 1", ""},
      {"an outline off the globe",
       Kml("<Placemark><Polygon><outerBoundaryIs>" + ring("0,0 10,0 10,-91 0,0") + "</outerBoundaryIs></Polygon></Placemark>"),
       {0, 0, 0}, "a polygon (with its holes) with 1", ""},
      {"a hole off the globe takes its outline with it",
       Kml("<Placemark><Polygon><outerBoundaryIs>" + square + "</outerBoundaryIs><innerBoundaryIs>" +
           ring("1,1 2,1 200,2 1,1") + "</innerBoundaryIs></Polygon></Placemark>"),
       {0, 0, 0}, "a polygon (with its holes) with 1", ""},
      {"members of a MultiGeometry are judged one by one",
       Kml("<Placemark><name>M</name><MultiGeometry><LineString><coordinates>1,2 3,-100</coordinates></LineString>"
           "<LineString><coordinates>5,6 7,8</coordinates></LineString>" + Point(1, 2) +
           "<Polygon><outerBoundaryIs>" + square + "</outerBoundaryIs></Polygon></MultiGeometry></Placemark>"),
       {1, 1, 1}, "a line with 1 coordinate tuple(s) that are no position on the globe is left out (\"3,-100\") (\"M\")",
       "6,5,8,7"},
      {"a track keeps its other fixes",
       Kml("<Placemark><gx:Track><when>2020-01-01T00:00:00Z</when><when>2020-01-01T00:00:01Z</when>"
           "<when>2020-01-01T00:00:02Z</when><gx:coord>1 2 0</gx:coord><gx:coord>3 100 0</gx:coord>"
           "<gx:coord>5 6 0</gx:coord></gx:Track></Placemark>"),
       {0, 1, 0}, "a track position that is no position on the globe is left out", "2,1,6,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const std::string text = KmlToLWMap(c.doc, "", &messages);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(SectionLines(text, kSections[k]).size(), c.counts[k]) << kSections[k] << "\n" << text;
    // Exactly one message for each case, also when a hole takes its outline with it: the polygon
    // is reported once and not once for each ring. It must stop the test because the message is
    // read next.
    ASSERT_EQ(messages.size(), 1u) << text;
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    if (!c.latlng.empty()) {
      // For the track the middle fix with latitude 100 is gone and the fixes around it are joined:
      // 1,2 and 5,6 give 2,1,6,5.
      EXPECT_EQ(TLWParamParser(SectionLines(text, "[polylines]").at(0), ';').ToStr("latlng"), c.latlng);
    }
  }
}

TEST(KmlReader, LargeAndDeepDocumentsEndWithTheirResult) {
  // One line of 5 MB: a line string of about 250,000 positions.
  std::string coords;
  // The longitudes run from -179.123456 to 179.123456 and the latitudes from -85.5 to 84.5. They
  // must all stay on the globe, as one bad position would drop the entire line and leave nothing
  // to count.
  for (int i = 0; coords.size() < 5 * 1024 * 1024; ++i)
    coords.append(std::to_string(i % 359 - 179)).append(".123456,").append(std::to_string(i % 170 - 85)).append(".5,0 ");
  const std::string big = KmlToLWMap(Kml("<Placemark><LineString><coordinates>" + coords +
                                         "</coordinates></LineString></Placemark>"),
                                     "");
  ASSERT_EQ(SectionLines(big, "[polylines]").size(), 1u);
  // 100,000 elements deep, each opening a placemark: one reading, the nested ones closed in turn.
  std::string deep;
  // None of these folders is closed. A reader that called itself for each level would need a stack
  // as deep as the document.
  for (int i = 0; i < 100000; ++i) deep += "<Folder>";
  deep += "<Placemark>" + Point(1, 2) + "</Placemark>";
  std::vector<std::string> messages;
  EXPECT_EQ(SectionLines(KmlToLWMap(Kml(deep), "", &messages), "[markers]").size(), 1u);
  EXPECT_FALSE(messages.empty());  // the folders were never closed
  std::string nested;
  // Each placemark opens while the one before it is still open, and that opening is what closes
  // the earlier one. Of 100,000 placemarks, the last has nothing after it to close it, which
  // leaves 99,999 markers.
  for (int i = 0; i < 100000; ++i) nested += "<Placemark><Point><coordinates>1,2</coordinates></Point>";
  const std::string text = KmlToLWMap(Kml(nested), "", &messages);
  EXPECT_EQ(SectionLines(text, "[markers]").size(), 99999u);  // the last one is left open
}

// ---- Files, dispatch and groups ----------------------------------------------------------------------

// The manager only tests whether it has a map control; it never calls into it. A parent is the
// address of storage that holds no control and is never dereferenced.
TOrvaneControl* FakeParent() {
  // Static, so the address stays valid for every manager that is given it. It only has to be
  // different from null.
  alignas(16) static unsigned char storage[64];
  return reinterpret_cast<TOrvaneControl*>(storage);
}

// A shape manager of its own, as a map has one.
struct Manager {
  Manager() {
    world.setZoom(10);
    // Set in the constructor's body, when all the members already exist. The manager keeps a
    // pointer to the queue inside the same object, so a copy of this struct would still point into
    // the first one.
    manager.FNotify = &queue;
  }
  // The order of the three members matters. The manager is built last, as it takes the address of
  // the world, and is destroyed first, while the world and the queue it points to still exist.
  TLWWorldInfo world;
  TLwNotify queue;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
};

TEST(KmlReader, FilesTheDispatchAndTheGroupsReadKml) {
  const std::string file = test::DataFile("kml/city_walk.kml");
  const std::string text = KmlFileToLWMap(file);
  // The general entry point must hand the file to the KML reader and change nothing in its result.
  EXPECT_EQ(LoadMapDataFromFile(file), text);
  const auto markers = SectionLines(text, "[markers]");
  ASSERT_FALSE(markers.empty());
  // The relative icon of a local document resolves against its folder.
  EXPECT_EQ(TLWParamParser(markers[0], ';').ToStr("icon"), test::DataFile("kml/icons/cafe.png"));
  std::vector<std::string> messages;
  // Complete documents must pass without a message. The list is shared by the rounds and never
  // emptied, so it is still empty after the loop only if all three were silent.
  for (const char* sound : {"kml/city_walk.kml", "kml/libkml_kmlsamples_abridged.kml", "kml/togeojson_1936.kml"}) {
    KmlFileToLWMap(test::DataFile(sound), &messages);
    // The streamed part is evaluated only when the check fails, and then the list has a first
    // element to print.
    EXPECT_TRUE(messages.empty()) << sound << ": " << messages.front();
  }
  EXPECT_EQ(KmlFileToLWMap(test::DataFile("kml/missing.kml"), &messages), "");
  // The missing file accounts for this one message, since the documents before it added none.
  EXPECT_EQ(messages.size(), 1u);

  Manager m;
  TLWShapesGroup& manager = m.manager;
  TLWShapes* group = manager.getShapes("walk");
  // The result says that the load was taken on, not that it is finished. The shapes may be counted
  // only after the wait below has returned true.
  ASSERT_TRUE(group->LoadFromFile(file));
  ASSERT_TRUE(group->WaitForLoads(30000));
  EXPECT_EQ(group->Markers()->Count(), 5);    // four points (one of a MultiGeometry), the overlay
  EXPECT_EQ(group->Lines()->Count(), 3);      // a line, a track and a MultiGeometry member
  EXPECT_EQ(group->Polygones()->Count(), 3);  // the square, its hole, a MultiGeometry member
  // The polygons keep the order of the records, so the outline comes first and its hole next. The
  // casts rely on this list holding polygons only.
  auto* square = static_cast<TLWShapePolygone*>(group->Polygones()->getShape(0));
  auto* hole = static_cast<TLWShapePolygone*>(group->Polygones()->getShape(1));
  // In the text the hole names its outline by number; after loading that has become a link between
  // the two shapes.
  EXPECT_EQ(hole->HoleParent(), square);
  EXPECT_EQ(square->FillOpacity(), 50);

  // A truncated document loads what it closed, then the caller learns it was not read whole.
  test::TempDir dir;
  const std::string cut = dir.file("cut.kml");
  {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cut falls just before the placemark named Square and depends on the exact blanks in the
    // fixture. If that text were not found, the whole file would be written and the expected error
    // below would not come.
    std::ofstream(cut, std::ios::binary) << all.substr(0, all.find("<Placemark>\n      <name>Square"));
  }
  TLWShapes* partial = manager.getShapes("cut");
  EXPECT_THROW(partial->ReadFromFile(cut), EMapDataFormatError);
  // One line precedes the cut in the document, and it stays in the group although the call raised
  // an error.
  EXPECT_EQ(partial->Lines()->Count(), 1);
}

// A document read from an address: its relative icons resolve against the address, its local
// paths are left out; through the map-data dispatch and through a group.
TEST(KmlReader, ADownloadedDocumentNeverNamesALocalFile) {
  test::TestServer server;
  // Runs when the document is requested and captures nothing, so it builds the whole body itself.
  server.On("/maps/doc.kml", [](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.ContentType = "application/vnd.google-earth.kml+xml";
    std::string body;
    int k = 0;
    // Three local names in different spellings, one relative path and one full address. Each gets
    // a style and a placemark of its own, in this order, which is the order of the expected icons
    // below.
    for (const char* href : {"/etc/passwd", "file:///etc/hostname", "C:\\Windows\\a.png", "icons/a.png", "http://x/b.png"}) {
      const std::string id = "s" + std::to_string(k++);
      body += "<Style id=\"" + id + "\"><IconStyle><Icon><href>" + href +
              "</href></Icon></IconStyle></Style><Placemark><styleUrl>#" + id + "</styleUrl>" + Point(1, 2) +
              "</Placemark>";
    }
    r.Body = Kml(body);
  });
  const std::string url = server.Url("/maps/doc.kml");
  // The local names leave an empty icon but not a missing marker, so there are still five entries.
  // The relative path is joined to the folder /maps/ and not to the document's own name.
  const std::vector<std::string> expected = {"", "", "", server.Url("/maps/icons/a.png"), "http://x/b.png"};
  const auto markers = SectionLines(LoadMapDataFromFile(url), "[markers]");
  // The loop indexes the expected list by the markers, so the sizes must agree before it starts.
  ASSERT_EQ(markers.size(), expected.size());
  for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(TLWParamParser(markers[i], ';').ToStr("icon"), expected[i]) << i;

  Manager m;
  TLWShapes* group = m.manager.getShapes("remote");
  // The leading "!" marks an address to be read instead of KML text. The load goes on in the
  // background, so the wait has to come before the count.
  group->setToKml("!" + url);
  ASSERT_TRUE(group->WaitForLoads(30000));
  ASSERT_EQ(group->Markers()->Count(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < group->Markers()->Count(); ++i)
    EXPECT_EQ(static_cast<TLWShapeMarker*>(group->Markers()->getShape(i))->filename(), expected[i]) << i;
}

// Our own KML export reads back to the same positions.
TEST(KmlReader, TheGroupsKmlExportReadsBack) {
  Manager m;
  TLWShapes* group = m.manager.getShapes("a");
  // One shape of each kind. The polygon is given by three corners and its first corner is not
  // repeated at the end.
  group->setTotxt(
      "[markers]\r\nlat=48.5;lng=2.25;name=m;desc=d;\r\n"
      "[polylines]\r\nlatlng=1,2,3,4,5,6;name=l;\r\n"
      "[polygones]\r\nlatlng=10,10,10,12,12,12;name=p;\r\n");
  // Checks that the group took the input: the six numbers of the line must have become three
  // points. Otherwise a loss on the way in would look like one in the export.
  ASSERT_EQ(group->Lines()->Count(), 1);
  ASSERT_EQ(static_cast<TLWShapeLine*>(group->Lines()->getShape(0))->Count(), 3);
  // The group's own text is wrapped into a full document first, and that document is what the
  // reader gets.
  const std::string kml = KmlDocument(group->getToKml());
  const std::string text = KmlToLWMap(kml, "");
  SCOPED_TRACE(kml);
  const auto markers = SectionLines(text, "[markers]");
  const auto lines = SectionLines(text, "[polylines]");
  const auto polygons = SectionLines(text, "[polygones]");
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(TLWParamParser(markers[0], ';').ToStr("lat"), "48.5");
  EXPECT_EQ(TLWParamParser(markers[0], ';').ToStr("name"), "m");
  EXPECT_EQ(TLWParamParser(lines[0], ';').ToStr("latlng"), "1,2,3,4,5,6");
  // Compares the beginning only, so a ring that comes back closed, with its first corner repeated
  // at the end, passes too.
  EXPECT_EQ(TLWParamParser(polygons[0], ';').ToStr("latlng").rfind("10,10,10,12,12,12", 0), 0u);
}

// ---- Documents of other producers against GDAL's reading ---------------------------------------------

// One layer of a table: the column names and the rows.
struct Layer {
  std::string name;
  // Empty until the first row of the layer is read; ReadLayers uses this to tell the header row
  // from the data rows.
  std::vector<std::string> columns;
  // Each row maps a column name to its text, so a test asks for a column by name and does not
  // depend on the order of the columns.
  std::vector<std::map<std::string, std::string>> rows;
};

// Reads several tables from one file, character by character, because a quoted field may hold
// commas and line breaks. A line "# layer: " with a name starts a table, the next row gives its
// columns and the rows after it are data. Other lines beginning with # are skipped.
std::vector<Layer> ReadLayers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Layer> layers;
  std::vector<std::string> fields;
  std::string field;
  // A # starts a comment only as the first character of a line outside quotes, so one inside a
  // description is kept as text.
  bool quoted = false, atLineStart = true;
  // Stores the field still being collected, then files the row. Blank lines are dropped, and so
  // are rows that come before the first layer line. The fields are emptied in any case, so nothing
  // is carried into the next row.
  const auto endRow = [&] {
    fields.push_back(field);
    field.clear();
    if (!layers.empty() && !(fields.size() == 1 && fields[0].empty())) {
      Layer& l = layers.back();
      if (l.columns.empty()) {
        l.columns = fields;
      } else {
        std::map<std::string, std::string> row;
        // Stops at the shorter of the two lists: a short row leaves its last columns out of the
        // map, and surplus fields are ignored.
        for (size_t i = 0; i < l.columns.size() && i < fields.size(); ++i) row[l.columns[i]] = fields[i];
        l.rows.push_back(row);
      }
    }
    fields.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (atLineStart && !quoted && c == '#') {
      const size_t end = s.find('\n', i);
      const std::string line = s.substr(i, end - i);
      // The prefix "# layer: " is nine characters long, so the name starts at position 9.
      if (line.rfind("# layer: ", 0) == 0) layers.push_back(Layer{line.substr(9), {}, {}});
      // Stops on the line feed itself, which the loop then steps over. The flag for the line start
      // is still set, so the next line may be a comment too. Without a line feed the loop ends.
      i = end == std::string::npos ? s.size() : end;
      continue;
    }
    atLineStart = false;
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote character, and the second is skipped. A
      // single one ends the quoted part. Commas and line breaks met before that belong to the
      // field.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') quoted = true;
    else if (c == ',') fields.push_back(field), field.clear();
    else if (c == '\n') endRow(), atLineStart = true;
    else if (c != '\r') field += c;
  }
  return layers;
}

// Blanks and line breaks folded into single blanks, markup left out, ends trimmed.
std::string Normalized(const std::string& s) {
  std::string r;
  bool tag = false;
  for (char c : s) {
    if (c == '<') tag = true;
    if (!tag) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // A blank is added only behind another character, which removes blanks at the start and
        // folds a run of them into one, even when a tag stands in between.
        if (!r.empty() && r.back() != ' ') r += ' ';
      } else {
        r += c;
      }
    }
    // Tested after the character was handled, so the closing bracket still counts as part of the
    // tag and is not copied.
    if (c == '>') tag = false;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

// The value of one key of an OGR style string part ("PEN(c:#FF0000C8,w:4.000000px)").
std::string StylePart(const std::string& style, const std::string& tool, const std::string& key) {
  const size_t t = style.find(tool + "(");
  if (t == std::string::npos) return {};
  // The part ends at the first closing bracket behind the tool's name, so its values must not
  // contain one.
  const size_t end = style.find(')', t);
  const std::string body = style.substr(t + tool.size() + 1, end - t - tool.size() - 1);
  std::stringstream in(body);
  for (std::string item; std::getline(in, item, ',');) {
    // The key has to stand at the beginning of the item together with its colon. That way "c"
    // finds "c:" and is not taken in by "fc:".
    if (item.rfind(key + ":", 0) != 0) continue;
    std::string v = item.substr(key.size() + 1);
    // A quoted value, such as the id of a symbol, loses its first and last character.
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return {};
}

// "#RRGGBBAA" as the reader writes it: the decimal colour and the opacity in percent.
std::pair<std::string, std::string> OgrColor(const std::string& c) {
  // The # is dropped and the rest read as one number. The shifts below count on eight digits: red
  // is on top and alpha in the lowest byte.
  const uint32_t v = static_cast<uint32_t>(std::stoul(c.substr(1), nullptr, 16));
  char kml[9];
  // Turns the order of the bytes round for KML, with alpha first and red last. "#FF0000C8" becomes
  // "c80000ff", and its alpha C8, 200 of 255, gives an opacity of 78.
  std::snprintf(kml, sizeof kml, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  uint32_t color = 0;
  double opacity = 0;
  KmlColorToColorOpacity(kml, color, opacity);
  return {std::to_string(color), std::to_string(SafeRound(opacity * 100))};
}

// The columns that are not extended data. The comparison below takes each column missing from this
// list as a property of the placemark, so a further fixed column in the tables has to be added
// here.
const std::vector<std::string> kStandardColumns = {"WKT", "Name", "description", "timestamp", "begin", "end",
                                                   "altitudeMode", "tessellate", "extrude", "visibility",
                                                   "drawOrder", "icon", "OGR_STYLE"};

// An empty item becomes NAN and is not dropped, so the numbers behind it keep their place in the
// list. An empty piece after the last separator is not counted: "3,,5," gives 3, NAN and 5.
std::vector<double> Numbers(const std::string& list, char sep) {
  std::vector<double> r;
  std::stringstream in(list);
  for (std::string v; std::getline(in, v, sep);) r.push_back(v.empty() ? NAN : std::stod(v));
  return r;
}

// Works in both directions. Each part of GDAL's geometries must find a record of ours, which is
// then marked as used, and at the end the totals must agree, so that we have made nothing that
// GDAL did not see.
TEST(KmlReader, DocumentsOfOtherProducersReadAsGdalReadsThem) {
  const std::string folder = test::DataFile("kml/tables");
  size_t tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string table = entry.path().string();
    // The table and its document share their name without the extension, so a new pair of files is
    // taken up by being put into the two folders.
    const std::string kml = test::DataFile("kml/" + entry.path().stem().string() + ".kml");
    SCOPED_TRACE(kml);
    ++tables;
    const std::string text = KmlFileToLWMap(kml);
    std::map<std::string, std::vector<std::string>> ours;
    // One flag for each record, parallel to the lists above. It lets two shapes with the same name
    // and the same first position be matched one after the other.
    std::map<std::string, std::vector<bool>> used;
    for (const char* s : kSections) {
      ours[s] = SectionLines(text, s);
      used[s].assign(ours[s].size(), false);
    }
    // Counts the records matched so far, outlines and holes alike, for the comparison at the end
    // of the document.
    size_t expected = 0;
    for (const Layer& layer : ReadLayers(table)) {
      for (const auto& row : layer.rows) {
        const std::string name = row.at("Name");
        SCOPED_TRACE(layer.name + " / " + name);
        // In these tables a filled icon column marks a ground overlay. GDAL gives it as a polygon
        // and we as a marker, so it is looked up among the markers.
        const bool overlay = !row.at("icon").empty();
        // We write one record for each member of a multiple geometry, so the geometry is taken
        // apart and its members are looked up singly.
        for (const test::WktPart& part : test::ParseWktParts(row.at("WKT"))) {
          const char* section = overlay || part.kind == "POINT" ? "[markers]"
                                : part.kind == "LINESTRING"    ? "[polylines]"
                                                               : "[polygones]";
          // Our line of this part: same name, same first position, not taken yet.
          const auto& first = part.rings[0][0];
          // A search by name and position, because our sections group the shapes by kind and their
          // order need not be that of GDAL's rows.
          std::optional<size_t> found;
          for (size_t k = 0; k < ours[section].size() && !found; ++k) {
            if (used[section][k]) continue;
            const TLWParamParser r(ours[section][k], ';');
            if (r.ToStr("name") != name) continue;
            double lat = r.ToDouble("lat", NAN), lng = r.ToDouble("lng", NAN);
            // The marker of an overlay lies in the middle of its box, so the corner is compared
            // instead: GDAL's ring starts at the north-east one.
            if (overlay) lat = r.ToDouble("no", NAN), lng = r.ToDouble("ea", NAN);
            // Compared as a std::string, since the section is a plain character pointer and ==
            // between two of those would compare addresses.
            if (section != std::string("[markers]")) {
              const auto ll = Numbers(r.getParam("latlng"), ',');
              if (ll.size() < 2) continue;
              lat = ll[0], lng = ll[1];
            }
            // A position missing from our record is NAN, for which both comparisons are false, so
            // such a record is never chosen.
            if (std::fabs(lat - first.y) < 1e-7 && std::fabs(lng - first.x) < 1e-7) found = k;
          }
          // Stops the test, because everything below reads the record that was found. The text
          // printed with it holds all our records of the document.
          ASSERT_TRUE(found.has_value()) << part.kind << " " << row.at("WKT") << "\n" << text;
          used[section][*found] = true;
          ++expected;
          const TLWParamParser r(ours[section][*found], ';');
          EXPECT_EQ(Normalized(r.ToStr("desc")), Normalized(row.at("description")));
          const std::string style = row.at("OGR_STYLE");
          if (overlay) {
            EXPECT_EQ(r.ToStr("fit"), "true");
            // GDAL keeps the address as the document writes it, while ours has been resolved
            // against the document's folder, so only the end of it is compared.
            EXPECT_EQ(r.ToStr("icon").substr(r.ToStr("icon").size() - row.at("icon").size()), row.at("icon"));
            // The second point of the ring lies on the southern edge and the third on the western
            // one. With the corner matched above, all four sides of the box are covered.
            EXPECT_NEAR(r.ToDouble("so", NAN), part.rings[0][1].y, 1e-7);
            EXPECT_NEAR(r.ToDouble("we", NAN), part.rings[0][2].x, 1e-7);
            continue;
          }
          if (section == std::string("[markers]")) {
            if (part.rings[0][0].hasZ) {
              EXPECT_NEAR(r.ToDouble("alt", NAN), first.z, 1e-9);
            }
            if (!row.at("timestamp").empty()) {
              EXPECT_NEAR(r.ToDouble("time", NAN), GdalDays(row.at("timestamp")), 1e-8);
            }
            const std::string icon = StylePart(style, "SYMBOL", "id");
            if (!icon.empty()) {
              const std::string ourIcon = r.ToStr("icon");
              // The sizes are subtracted in the next line; a shorter icon of ours would make the
              // unsigned difference wrap round.
              ASSERT_GE(ourIcon.size(), icon.size());
              EXPECT_EQ(ourIcon.substr(ourIcon.size() - icon.size()), icon);
            }
            std::string color = StylePart(style, "SYMBOL", "c");
            // A placemark may have a colour for its label and none for its symbol; ours is then
            // compared with the label's.
            if (color.empty()) color = StylePart(style, "LABEL", "c");
            if (!color.empty()) {
              EXPECT_EQ(r.ToStr("color"), OgrColor(color).first);
              EXPECT_EQ(r.ToStr("opacity"), OgrColor(color).second);
            }
            if (const std::string s = StylePart(style, "SYMBOL", "s"); !s.empty()) {
              EXPECT_NEAR(r.ToDouble("scale", NAN), std::stod(s), 1e-9);
            }
            if (const std::string a = StylePart(style, "SYMBOL", "a"); !a.empty()) {
              // The record holds whole degrees, so GDAL's angle is rounded before the comparison.
              EXPECT_EQ(r.ToInt("ang", -1), std::lround(std::stod(a)));
            }
            // Extended data: every other column with a value is a property.
            std::string props;
            for (const std::string& c : layer.columns)
              if (std::find(kStandardColumns.begin(), kStandardColumns.end(), c) == kStandardColumns.end() &&
                  !row.at(c).empty())
                props += (props.empty() ? "" : "\r\n") + c + ":" + EncodeCar("#,:\r\n", row.at(c));
            // Not compared when there is no extended data, because the reader may then have filled
            // the field from the lines of the description.
            if (!props.empty()) {
              EXPECT_EQ(r.ToStr("prop"), props);
            }
            continue;
          }
          // Lines and polygons: every position of the outer ring, with its altitude.
          const auto latlng = Numbers(r.getParam("latlng"), ',');
          const auto alts = Numbers(r.getParam("alt"), ',');
          // Two numbers for each position. It must stop the test, as the loop indexes our list by
          // GDAL's positions.
          ASSERT_EQ(latlng.size(), 2 * part.rings[0].size());
          for (size_t k = 0; k < part.rings[0].size(); ++k) {
            EXPECT_NEAR(latlng[2 * k], part.rings[0][k].y, 1e-7);
            EXPECT_NEAR(latlng[2 * k + 1], part.rings[0][k].x, 1e-7);
            // The first position decides for the whole ring whether altitudes are expected; there
            // must then be one for each position.
            if (part.rings[0][0].hasZ) {
              ASSERT_EQ(alts.size(), part.rings[0].size());
              EXPECT_NEAR(alts[k], part.rings[0][k].z, 1e-9);
            }
          }
          // The two ends of a time span belong to the first and last point of a line; whatever
          // stands between them is not looked at.
          if (section == std::string("[polylines]") && !row.at("begin").empty()) {
            const auto times = Numbers(r.getParam("time"), '^');
            ASSERT_FALSE(times.empty());
            EXPECT_NEAR(times.front(), GdalDays(row.at("begin")), 1e-8);
            if (!row.at("end").empty()) {
              EXPECT_NEAR(times.back(), GdalDays(row.at("end")), 1e-8);
            }
          }
          const std::string pen = StylePart(style, "PEN", "c");
          // The outline colour is compared for lines and for polygons of a single ring; polygons
          // with holes, and the holes themselves, are passed over.
          if (!pen.empty() && r.getParam("hole").empty()) {
            if (section == std::string("[polylines]") || part.rings.size() == 1) {
              EXPECT_EQ(r.ToStr("color"), OgrColor(pen).first);
              EXPECT_EQ(r.ToStr("opacity"), OgrColor(pen).second);
            }
          }
          if (const std::string w = StylePart(style, "PEN", "w"); !w.empty()) {
            // Widths are rounded to whole numbers and are never below 1: a width of 0.4 rounds to
            // 0 and must be read as 1.
            EXPECT_EQ(r.ToInt("weight", -1), std::max<int64_t>(1, SafeRound(std::stod(w))));
          }
          if (const std::string fill = StylePart(style, "BRUSH", "fc");
              !fill.empty() && section == std::string("[polygones]")) {
            EXPECT_EQ(r.ToStr("fillcolor"), OgrColor(fill).first);
            EXPECT_EQ(r.ToStr("fillopacity"), OgrColor(fill).second);
          }
          // Inner rings: polygons of their own naming this one as their outer polygon.
          for (size_t h = 1; h < part.rings.size(); ++h) {
            bool holeFound = false;
            for (size_t k = 0; k < ours[section].size(); ++k) {
              const TLWParamParser hr(ours[section][k], ';');
              // The field gives the position of the outer polygon in our section, which is the
              // index found above. A polygon without it yields -1, which no index equals.
              if (used[section][k] || hr.ToInt("hole", -1) != static_cast<int32_t>(*found)) continue;
              const auto ring = Numbers(hr.getParam("latlng"), ',');
              // The sizes are compared first, so the first number is read only from a ring of the
              // expected length. Together with the first latitude this tells the holes of one
              // polygon apart.
              if (ring.size() != 2 * part.rings[h].size() || std::fabs(ring[0] - part.rings[h][0].y) > 1e-7) continue;
              used[section][k] = holeFound = true;
              // A hole is a record of its own in our text, so it counts towards the total as the
              // outline does.
              ++expected;
            }
            EXPECT_TRUE(holeFound) << "inner ring " << h;
          }
        }
      }
    }
    // Nothing more than GDAL's features.
    size_t total = 0;
    for (const char* s : kSections) total += ours[s].size();
    // Each record can be matched once and adds one to the expected number, so a higher total means
    // a record without a counterpart in GDAL's table.
    EXPECT_EQ(total, expected) << text;
  }
  // Without this, a folder with no tables in it would let the test pass without comparing
  // anything.
  EXPECT_GE(tables, 9u);
}

}  // namespace
}  // namespace orvane
