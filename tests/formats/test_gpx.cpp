// The GPX reader: its records on small documents (a table of cases), what it leaves out of bad
// input, and its reading of documents from other producers against GDAL's reading of the same
// files (tests/data/gpx/gdal_*.csv, scripts/make_gpx_tables.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_world.h"
#include "formats/ulwMapFile.h"
#include "formats/ulwMapFile_data.h"
#include "formats/ulwMapGPXParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwGdalTable.h"
#include "support/lwShapeListing.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::GdalDays;
using test::GdalTable;
using test::SectionLines;

// The root element puts the body into the default GPX 1.1 namespace, so a case needs to write only
// the children of gpx. The prefix "gpx:" is not bound here: the case with prefixed names holds
// only if the reader goes by the part after the colon. Tests that cut the returned text inside the
// body also lose the closing tag of the root.
std::string Gpx(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" + body +
         "\n</gpx>\n";
}

// The lines of one section of a map-data text.
struct RecordCase {
  // Printed after a failed comparison; the loop sets no trace, so this is what tells the cases
  // apart.
  const char* what;
  // Children of the gpx element; the loop wraps them with Gpx before the conversion.
  std::string body;
  std::string markers;  // the "[markers]" lines joined with "|"
  std::string lines;    // the "[polylines]" lines joined with "|"
};

// The bar is put in only once something has been collected, so one line comes back unchanged and
// no lines give an empty string. That is how a case states that a section must hold no record.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : "|") + l;
  return s;
}

// Whole records are compared as text, so the order of the fields, their defaults and their
// separators are all fixed by the table. A new field, or one written earlier or later, fails here
// even when its value is right. A marker record ends with a semicolon, while a polyline record
// ends with its point list and has none.
TEST(GpxReader, RecordsOfWaypointsAndTracks) {
  // Computed with the library's own converters, so the cases fix where the time goes in a record
  // and not how its digits are written.
  const std::string days = DoubleToStr(ISO8601StrToDateTime("2023-06-11T06:42:10Z"));
  // Characters that would break a record are written as their decimal code between two # signs:
  // the ";" of "A;B" becomes #59#, and a line end after a property becomes #13##10#. In a track,
  // every entry of a point list is closed by its separator, also an empty one. Two points of which
  // the first has elevation 100 give "alt=100,,", with empty times "time=^^", so entry n still
  // belongs to point n.
  const RecordCase cases[] = {
      {"a waypoint's fields in document order",
       "<wpt lat=\"45.1\" lon=\"3.2\"><name>A;B</name><ele>100</ele></wpt>",
       "drag=false;visible=true;clickable=true;lat=45.1;lng=3.2;name=A#59#B;title=A#59#B;alt=100;", ""},
      {"another child element becomes a property",
       "<wpt lat=\"1\" lon=\"2\"><sym>Flag</sym></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;prop=sym:Flag#13##10#;", ""},
      {"a waypoint's time in days",
       "<wpt lat=\"1\" lon=\"2\"><time>2023-06-11T06:42:10Z</time></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;time=" + days + ";", ""},
      {"a track point without elevation keeps its place in the lists",
       "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>100</ele></trkpt><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>", "",
       "txt=^^;alt=100,,;time=^^;drag=false;showtxt=false;visible=true;latlng=1,2,3,4"},
      {"a time before the elevation keeps both",
       "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2023-06-11T06:42:10Z</time><ele>7</ele></trkpt></trkseg></trk>",
       "", "txt=^;alt=7,;time=" + days + "^;drag=false;showtxt=false;visible=true;latlng=1,2"},
      {"two segments make one polyline",
       "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>",
       "", "name=T;title=T;txt=^^;alt=,,;time=^^;drag=false;showtxt=false;visible=true;latlng=1,2,3,4"},
      {"a track's own child elements are properties",
       "<trk><type>cycling</type><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>", "",
       "prop=type:cycling#13##10#;txt=^;alt=,;time=^;drag=false;showtxt=false;visible=true;latlng=1,2"},
      {"routes are not read", "<rte><name>R</name><rtept lat=\"1\" lon=\"2\"/></rte>", "", ""},
      {"a self-closing waypoint ends there",
       "<wpt lat=\"1\" lon=\"2\"/><rte><name>R</name></rte><wpt lat=\"3\" lon=\"4\"><name>W</name></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;|drag=false;visible=true;clickable=true;lat=3;lng=4;name=W;title=W;",
       ""},
      {"a track without points has no point list",
       "<trk><name>E</name></trk>", "", "name=E;title=E;drag=false;showtxt=false;visible=true;latlng"},
      {"names with a namespace prefix",
       "<gpx:wpt lat=\"1\" lon=\"2\"><gpx:name>P</gpx:name></gpx:wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;name=P;title=P;", ""},
      {"a self-closing child of a waypoint leaves the next field where it belongs",
       "<wpt lat=\"1\" lon=\"2\"><name/><time>2023-06-11T06:42:10Z</time></wpt>"
       "<wpt lat=\"3\" lon=\"4\"><ele/><desc/><link href=\"http://x/\"/><name>W</name><sym/><cmt>c</cmt></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;time=" + days + ";"
       "|drag=false;visible=true;clickable=true;lat=3;lng=4;name=W;title=W;prop=cmt:c#13##10#;",
       ""},
      {"self-closing children of a track and its points",
       "<trk><name/><desc>D</desc><trkseg><trkpt lat=\"1\" lon=\"2\"><ele/><time>2023-06-11T06:42:10Z</time></trkpt>"
       "<trkpt lat=\"3\" lon=\"4\"><time/><desc/><ele>5</ele></trkpt></trkseg></trk>",
       "", "desc=D;txt=^^;alt=,5,;time=" + days + "^^;drag=false;showtxt=false;visible=true;latlng=1,2,3,4"},
      {"an empty element leaves no field and does not swallow the next one",
       "<wpt lat=\"1\" lon=\"2\"><name></name><desc>D</desc></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;desc=D;", ""},
      {"entities are decoded and record characters escaped",
       "<wpt lat=\"1\" lon=\"2\"><desc>a &amp; b = c&#10;d</desc></wpt>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;desc=a & b #61# c#10#d;", ""},
      {"comments, commented-out elements and a quoted \">\" are not content",
       "<!--Created by hand--><!--<wpt lat=\"9\" lon=\"9\"><name>old</name></wpt>-->"
       "<wpt lat=\"1\" lon=\"2\"><!-- start --><name><!--x-->A<!-- y --></name>"
       "<desc>d <!-- n --> e</desc><link href=\"http://x/?a>b\"><text>L</text></link></wpt>"
       "<trk><!--track--><name>T<!--t--></name><trkseg><!-- p --><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>",
       "drag=false;visible=true;clickable=true;lat=1;lng=2;name=A;title=A;desc=d  e;prop=text:L#13##10#;",
       "name=T;title=T;txt=^;alt=,;time=^;drag=false;showtxt=false;visible=true;latlng=1,2"},
  };
  for (const RecordCase& c : cases) {
    // No message list is passed here, as that argument may be left out; the cases look at the
    // records alone.
    const std::string text = GpxToLWMap(Gpx(c.body));
    EXPECT_EQ(Joined(SectionLines(text, "[markers]")), c.markers) << c.what;
    EXPECT_EQ(Joined(SectionLines(text, "[polylines]")), c.lines) << c.what;
  }
  // An empty text gives an empty result, without any section header.
  EXPECT_EQ(GpxToLWMap(""), "");
}

TEST(GpxReader, SectionsAreFramedAsTheMapDataTextExpects) {
  const std::string both = Gpx("<wpt lat=\"1\" lon=\"2\"/><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>");
  const std::string text = GpxToLWMap(both);
  // rfind with start position 0 can match at the very beginning only, so this says that nothing
  // precedes the markers header.
  EXPECT_EQ(text.rfind("[markers]\r\ndrag=false;", 0), 0u);
  // Behind the semicolon of the last marker come its own line break and two more before the next
  // header. The form read from a file, checked below, has one fewer, and the two checks there tell
  // both forms apart.
  EXPECT_NE(text.find(";\r\n\r\n\r\n[polylines]\r\n"), std::string::npos) << text;
  test::TempDir dir;
  const std::string file = dir.file("both.gpx");
  // The stream is a temporary and is closed at the end of this statement, so the bytes are on disk
  // before the reader opens the file. Binary mode keeps the line ends as they are in the text.
  std::ofstream(file, std::ios::binary) << both;
  const std::string fromFile = GpxFileToLWMap(file);
  // The file form has no empty line between the markers part and the lines header.
  EXPECT_NE(fromFile.find(";\r\n\r\n[polylines]\r\n"), std::string::npos) << fromFile;
  EXPECT_EQ(fromFile.find(";\r\n\r\n\r\n[polylines]"), std::string::npos) << fromFile;
  // SectionLines leaves the framing aside, so both ways of reading must agree on the records
  // although the blank lines between the sections differ.
  EXPECT_EQ(SectionLines(fromFile, "[polylines]"), SectionLines(text, "[polylines]"));
  std::vector<std::string> messages;
  // A file that is not there raises nothing: the result is empty and one message tells the reason.
  EXPECT_EQ(GpxFileToLWMap(dir.file("missing.gpx"), &messages), "");
  EXPECT_EQ(messages.size(), 1u);
}

// Bad input: the point or field concerned is left out with a message, the rest is read.
TEST(GpxReader, BadPositionsAndTimesAreLeftOutWithAMessage) {
  const struct {
    const char* what;
    std::string body;
    // Lines expected in the markers section and messages expected in the list. The first case has
    // two waypoints, one with a bad latitude, which makes one marker and one message.
    size_t markers, messages;
    // Searched together with a line end behind it, so "latlng=1,2" also proves that no further
    // point follows. Empty when the case has no track.
    std::string latlng;
  } cases[] = {
      {"a latitude that injects fields", "<wpt lat=\"1;icon=/etc/passwd\" lon=\"2\"><name>X</name></wpt><wpt lat=\"3\" lon=\"4\"/>", 1, 1, ""},
      {"a longitude that is no number", "<wpt lat=\"1\" lon=\"east\"/>", 0, 1, ""},
      {"a latitude beyond the pole", "<wpt lat=\"91\" lon=\"2\"/>", 0, 1, ""},
      {"a missing longitude", "<wpt lat=\"1\"/>", 0, 1, ""},
      {"a track point that is no position",
       "<trk><trkseg><trkpt lat=\"NaN\" lon=\"2\"><ele>5</ele></trkpt><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>", 0, 1,
       "latlng=1,2"},
      {"a time that is no date", "<wpt lat=\"1\" lon=\"2\"><time>2023-13-45T99:00:00Z</time><name>kept</name></wpt>", 1, 1, ""},
  };
  for (const auto& c : cases) {
    // A new list in each round, so that the count belongs to this case alone.
    std::vector<std::string> messages;
    const std::string text = GpxToLWMap(Gpx(c.body), &messages);
    EXPECT_EQ(SectionLines(text, "[markers]").size(), c.markers) << c.what;
    EXPECT_EQ(messages.size(), c.messages) << c.what;
    // None of these documents names an icon. The field could appear only if the text behind the
    // semicolon of the first latitude reached the record undecoded as a field of its own.
    EXPECT_EQ(text.find("icon="), std::string::npos) << c.what;
    if (!c.latlng.empty()) {
      EXPECT_NE(text.find(c.latlng + "\r\n"), std::string::npos) << c.what << "\n" << text;
    }
  }
  // The table counts lines and messages only. This looks into the record itself: the bad time is
  // gone, and the name that follows it in the document is still there.
  std::vector<std::string> messages;
  const std::string kept = GpxToLWMap(Gpx("<wpt lat=\"1\" lon=\"2\"><time>2023-13-45T99:00:00Z</time><name>kept</name></wpt>"), &messages);
  EXPECT_NE(kept.find("name=kept;"), std::string::npos);
  EXPECT_EQ(kept.find("time="), std::string::npos);
}

TEST(GpxReader, ATruncatedDocumentKeepsWhatWasReadAndSaysSo) {
  const std::string doc = Gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><trk><trkseg><trkpt lat=\"3\" lon=\"4\"/>"
                              "<trkpt lat=\"5\" lon=\"6\"/></trkseg></trk>");
  // The cut falls between two track points. The first point is complete, while trkseg, trk and gpx
  // are all still open when the text ends.
  const size_t cut = doc.find("<trkpt lat=\"5\"");
  std::vector<std::string> messages;
  const std::string text = GpxToLWMap(doc.substr(0, cut), &messages);
  EXPECT_EQ(SectionLines(text, "[markers]").size(), 1u);
  // The track was never closed, yet its record is written with the one point that was read.
  EXPECT_NE(text.find("latlng=3,4\r\n"), std::string::npos) << text;
  EXPECT_FALSE(messages.empty());

  // Read into a group (as the control's LoadFromFile reads it, here at once), a truncated document or bytes
  // that are no GPX keep what was read, and the caller learns that the file was not read whole.
  test::TempDir dir;
  // Declared before the manager, which is given its address: locals are destroyed in reverse
  // order, so the world outlives it.
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  const struct {
    const char* name;
    // The second entry gives its length explicitly. Two control bytes, the seven letters and the
    // last byte make 10, and the literal's ending zero is the eleventh, so a zero byte is part of
    // the input.
    std::string bytes;
    int markers, lines;
  } files[] = {
      {"cut.gpx", doc.substr(0, cut), 1, 1},
      {"binary.gpx", std::string("\x01\x02garbage\xff", 11), 0, 0},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    std::ofstream(dir.file(f.name), std::ios::binary) << f.bytes;
    TLWShapes* group = manager.getShapes(f.name);
    try {
      group->ReadFromFile(dir.file(f.name));
      // Reached only when the call returns normally. It records a failure without leaving the
      // test, so the counts below are still compared.
      ADD_FAILURE() << "no error";
    } catch (const EMapDataFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("was not read whole"), std::string::npos) << e.what();
    }
    // Compared after the error was caught: raising must not take back the shapes that were already
    // read.
    EXPECT_EQ(group->Markers()->Count(), f.markers);
    EXPECT_EQ(group->Lines()->Count(), f.lines);
  }
}

// ---- Documents of other producers against GDAL's reading -------------------------------------------

// A table that GDAL wrote (scripts/make_gpx_tables.sh).
GdalTable ReadTable(const std::string& relative) { return test::ReadGdalTable(test::DataFile(relative)); }

// The tables name a document without its folder. Two of the documents lie in xml/, the others in
// gpx/.
std::string FixturePath(const std::string& name) {
  return test::DataFile((name == "morning_ride.gpx" || name == "route_planner.gpx" ? "xml/" : "gpx/") + name);
}

TEST(GpxReader, DocumentsOfOtherProducersReadAsGdalReadsThem) {
  const GdalTable waypoints = ReadTable("gpx/gdal_waypoints.csv");
  const GdalTable points = ReadTable("gpx/gdal_trackpoints.csv");
  const GdalTable tracks = ReadTable("gpx/gdal_tracks.csv");
  // Each document is converted once, at the first row that names it, and later rows use the stored
  // text.
  std::map<std::string, std::string> texts;
  for (const GdalTable* t : {&waypoints, &points, &tracks})
    for (const auto& row : t->rows) {
      const std::string& file = row.at("file");
      if (!texts.count(file)) texts[file] = GpxFileToLWMap(FixturePath(file));
    }
  // Also a guard against an empty or shortened table, with which the loops below would compare
  // less and still pass.
  ASSERT_EQ(texts.size(), 6u);  // route_planner.gpx holds routes only: GDAL and we read no row of it
  EXPECT_EQ(GpxFileToLWMap(FixturePath("route_planner.gpx")), "");

  // The rows of one file are paired with its markers by position. A file not seen before starts at
  // 0, as the map creates a zero for a new key.
  std::map<std::string, size_t> nextWaypoint;
  for (const auto& row : waypoints.rows) {
    const std::string& file = row.at("file");
    const auto lines = SectionLines(texts[file], "[markers]");
    const size_t i = nextWaypoint[file]++;
    ASSERT_LT(i, lines.size()) << file;
    SCOPED_TRACE(file + " waypoint " + std::to_string(i));
    const TLWParamParser r(lines[i], ';');
    // X is the longitude and Y the latitude. A field missing from our record gives NAN, which is
    // near no number, so it fails the comparison instead of passing as 0.
    EXPECT_NEAR(r.ToDouble("lat", NAN), std::stod(row.at("Y")), 1e-7);
    EXPECT_NEAR(r.ToDouble("lng", NAN), std::stod(row.at("X")), 1e-7);
    EXPECT_EQ(r.ToStr("name"), row.at("name"));
    EXPECT_EQ(r.ToStr("desc"), row.at("desc"));
    // An empty cell means that GDAL has no value; std::stod would throw on it.
    if (!row.at("ele").empty()) {
      EXPECT_NEAR(r.ToDouble("alt", NAN), std::stod(row.at("ele")), 1e-9);
    }
    if (!row.at("time").empty()) {
      // Times are in days, so 1e-8 allows a difference of about 0.9 milliseconds.
      EXPECT_NEAR(r.ToDouble("time", NAN), GdalDays(row.at("time")), 1e-8);
    }
  }
  // By now n is the number of rows seen for the file, so equal sizes mean that no marker was made
  // beyond GDAL's waypoints.
  for (const auto& [file, n] : nextWaypoint) EXPECT_EQ(SectionLines(texts[file], "[markers]").size(), n) << file;

  // Tracks: GDAL lists every track, ours every track too (one polyline each, segments joined).
  std::map<std::string, std::vector<std::map<std::string, std::string>>> tracksOf;
  for (const auto& row : tracks.rows) tracksOf[row.at("file")].push_back(row);
  for (const auto& [file, list] : tracksOf) {
    const auto lines = SectionLines(texts[file], "[polylines]");
    ASSERT_EQ(lines.size(), list.size()) << file;
    for (size_t k = 0; k < list.size(); ++k) {
      SCOPED_TRACE(file + " track " + std::to_string(k));
      const TLWParamParser r(lines[k], ';');
      EXPECT_EQ(r.ToStr("name"), list[k].at("name"));
      EXPECT_EQ(r.ToStr("desc"), list[k].at("desc"));
      // The points of this track, in order, against GDAL's track points of the same track.
      std::vector<double> latlng;
      std::stringstream ll(r.getParam("latlng"));
      for (std::string v; std::getline(ll, v, ',');) latlng.push_back(std::stod(v));
      std::vector<std::string> alts, times;
      std::stringstream al(r.getParam("alt")), tl(r.getParam("time"));
      // std::getline yields no piece after the last separator. As each point closes its entry,
      // "100,," gives the two entries "100" and "", one for each of two points.
      for (std::string v; std::getline(al, v, ',');) alts.push_back(v);
      for (std::string v; std::getline(tl, v, '^');) times.push_back(v);
      size_t p = 0;
      for (const auto& pt : points.rows) {
        // track_fid is compared with the position of the track in its file, so k has to follow the
        // order of the rows in the tracks table.
        if (pt.at("file") != file || std::stoul(pt.at("track_fid")) != k) continue;
        ASSERT_LT(2 * p + 1, latlng.size());
        EXPECT_NEAR(latlng[2 * p], std::stod(pt.at("Y")), 1e-7);
        EXPECT_NEAR(latlng[2 * p + 1], std::stod(pt.at("X")), 1e-7);
        if (!pt.at("ele").empty()) {
          // at() throws if our list is shorter than the number of points, where plain indexing
          // would read past its end.
          EXPECT_NEAR(std::stod(alts.at(p)), std::stod(pt.at("ele")), 1e-9);
        }
        if (!pt.at("time").empty()) {
          EXPECT_NEAR(std::stod(times.at(p)), GdalDays(pt.at("time")), 1e-8);
        }
        ++p;
      }
      // p has counted GDAL's points of this track, and each takes two numbers, so a surplus point
      // of ours shows here.
      EXPECT_EQ(latlng.size(), 2 * p);
    }
  }
}

// A group loading a document that is not read whole, or from which something was left out,
// keeps what was read, ends its load, then raises with the reasons (as the WKT and CSV readers
// do); a track keeps its other points. A document read to its end with nothing left out loads
// without error.
TEST(GpxReader, AGroupLearnsThatADocumentWasNotReadWhole) {
  test::TempDir dir;
  // The point in the middle has a latitude that is no number. The whole document must give a track
  // of the two points around it and an error that quotes the "x".
  const std::string doc = Gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><trk><trkseg><trkpt lat=\"3\" lon=\"4\"/>"
                              "<trkpt lat=\"x\" lon=\"6\"/><trkpt lat=\"5\" lon=\"6\"/></trkseg></trk>");
  // This part ends behind the bad point, so two things are wrong with it. The reason is looked for
  // anywhere in the error text, and other reasons may stand beside it.
  std::ofstream(dir.file("cut.gpx"), std::ios::binary) << doc.substr(0, doc.find("<trkpt lat=\"5\""));
  std::ofstream(dir.file("whole.gpx"), std::ios::binary) << doc;
  std::ofstream(dir.file("empty.gpx"), std::ios::binary) << "";
  const struct {
    // With a leading "!" the rest is the path of a file; without it the string is the document
    // itself, and the error then calls it "GPX text".
    std::string text;
    int markers, lines;
    std::string name, reason;  // the error names the document and holds the reason; none when empty
  } cases[] = {
      {"!" + dir.file("cut.gpx"), 1, 1, dir.file("cut.gpx"), "the document is not complete"},
      {doc.substr(0, doc.find("<trkpt lat=\"5\"")), 1, 1, "GPX text", "the document is not complete"},
      {"!" + dir.file("none.gpx"), 0, 0, dir.file("none.gpx"), "the file does not exist"},
      {"!" + dir.file("whole.gpx"), 1, 1, dir.file("whole.gpx"), "a trkpt without a valid position (lat \"x\""},
      {doc, 1, 1, "GPX text", "a trkpt without a valid position (lat \"x\""},
      {Gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><trk><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>"), 1, 1,
       "", ""},
      // Nothing at all could be taken: the caller hears it, as from a document not read whole.
      {"", 0, 0, "GPX text", "the document is empty"},
      {"!" + dir.file("empty.gpx"), 0, 0, dir.file("empty.gpx"), "the document holds no gpx element"},
      {Gpx("<wpt lat=\"95\" lon=\"2\"/><trk><trkseg><trkpt lat=\"x\" lon=\"6\"/></trkseg></trk>"), 0, 0, "GPX text",
       "nothing could be taken from it: a wpt without a valid position"},
      // A track whose every point is off the globe is no polyline; the waypoint was taken.
      {Gpx("<wpt lat=\"1\" lon=\"2\"/><trk><name>T</name><trkseg><trkpt lat=\"95\" lon=\"6\"/></trkseg></trk>"), 1, 0,
       "GPX text", "a trk whose every point was left out is left out"},
      // A document that holds nothing is read whole.
      {Gpx(""), 0, 0, "", ""},
  };
  TLWWorldInfo world;
  TLWShapesGroup manager(nullptr, nullptr, &world);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    TLWShapes& group = *manager.getShapes("gpx");
    // The same group serves all the cases, so it is emptied first; otherwise the counts would add
    // up from one case to the next.
    group.Clear();
    std::string error;
    try {
      group.ReadGpx(c.text);
    } catch (const EMapDataFormatError& e) {
      error = e.what();
    }
    if (c.reason.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_TRUE(error.starts_with("\"" + c.name + "\" was not read whole: ")) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(group.Markers()->Count(), c.markers);
    EXPECT_EQ(group.Lines()->Count(), c.lines);
    // A load that raises must still be ended. A group left loading, or with an open update, would
    // also carry that state into the next case.
    EXPECT_FALSE(group.isLoading());
    EXPECT_EQ(group.UpdateCount(), 0);
  }
}

// Goes through the general entry point for map data instead of calling the GPX reader, so it fails
// if such a file is no longer handed to that reader.
TEST(GpxReader, TheMapDataDispatchReadsGpxFiles) {
  const std::string text = LoadMapDataFromFile(test::DataFile("gpx/gdal_test.gpx"));
  EXPECT_EQ(SectionLines(text, "[markers]").size(), 2u);
  EXPECT_EQ(SectionLines(text, "[polylines]").size(), 3u);
}

}  // namespace
}  // namespace orvane
