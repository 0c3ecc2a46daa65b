// The renderer's map-data files as users bring them: records that the file gives without a
// position, decimal commas, files that give nothing to draw, a file read only in part, formats
// that are not read, a file read past the time-out, and a cache folder named relative.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Renders File (in Dir) alone, fitted, to Picture; answers the run.
TRun RenderFile(const fs::path& Dir, const std::string& File, const std::string& Picture,
                std::vector<std::string> Extra = {}) {
  std::vector<std::string> args{"--quiet", "--size", "400x300", "--data", File, "-o", Picture};
  args.insert(args.end(), Extra.begin(), Extra.end());
  return Render(args, Dir);
}

const char* const kKmlHead = R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>)";

// Records that the file gives without a position (an empty coordinate cell, a placemark without
// geometry, a multipolygon whose member ways lie outside the extract) are counted, not faults:
// the rest is drawn as if they were not there, with status 0. A value that contradicts the
// format beside them still stops the run unless --keep-going.
TEST(RenderFiles, RecordsWithoutAPositionAreListedAndTheRestDrawn) {
  const std::string osmHead =
      R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="45" lon="5"/><node id="2" lat="45.1" lon="5"/>)"
      R"(<node id="3" lat="45.1" lon="5.1"/><way id="10"><nd ref="1"/><nd ref="2"/><nd ref="3"/>)"
      R"(<tag k="highway" v="primary"/></way>)";
  const struct {
    const char* file;
    std::string text;
    const char* same;  // the file without those records
    std::string sameText;
    const char* said;
  } cases[] = {
      {"occ.csv", "name,latitude,longitude\nA,45,5\nB,,\nC,46,\nD,46,6\n", "occ-same.csv",
       "name,latitude,longitude\nA,45,5\nD,46,6\n", "2 records without a position were left out"},
      {"place.kml",
       std::string(kKmlHead) + "<Placemark><name>none</name></Placemark><Placemark><Point><coordinates>5,45</coordinates>"
                               "</Point></Placemark></Document></kml>",
       "place-same.kml",
       std::string(kKmlHead) + "<Placemark><Point><coordinates>5,45</coordinates></Point></Placemark></Document></kml>",
       "1 record without a position was left out"},
      {"extract.osm",
       osmHead + R"(<relation id="20"><member type="way" ref="10" role="outer"/><member type="way" ref="99" role="outer"/>)"
                 R"(<tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/></relation></osm>)",
       "extract-same.osm", osmHead + "</osm>", "1 record without a position was left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Write(dir.path() / c.file, c.text);
    Write(dir.path() / c.same, c.sameText);
    const TRun run = RenderFile(dir.path(), c.file, "with.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("orvane-render: map-data file \"") + c.file + "\": " + c.said), std::string::npos)
        << run.err;
    const TRun same = RenderFile(dir.path(), c.same, "same.png");
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(Bytes(dir.path() / "with.png"), Bytes(dir.path() / "same.png"));
  }
  // A latitude of 100 beside an empty cell: the fault stops the run, both are listed.
  TempDir dir;
  Write(dir.path() / "mixed.csv", "name,latitude,longitude\nA,45,5\nB,,\nC,100,5\n");
  const TRun run = RenderFile(dir.path(), "mixed.csv", "mixed.png");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("1 record without a position was left out"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("record 4: the position (100, 5) lies outside the globe"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(1 message(s); --keep-going draws the rest)"), std::string::npos) << run.err;
  EXPECT_EQ(RenderFile(dir.path(), "mixed.csv", "mixed.png", {"--keep-going"}).status, 0);
}

// Coordinates written with a decimal comma in a file separated by semicolons or tabs are read
// as the same file written with points.
TEST(RenderFiles, DecimalCommasAreRead) {
  TempDir dir;
  Write(dir.path() / "point.csv", "name;latitude;longitude\nA;48.13743;11.57549\nB;48.2;11.6\n");
  ASSERT_EQ(RenderFile(dir.path(), "point.csv", "point.png").status, 0);
  for (const auto& [file, text] : {std::pair<const char*, const char*>{"semi.csv", "name;latitude;longitude\nA;48,13743;11,57549\nB;48,2;11,6\n"},
                                   {"tab.csv", "name\tlatitude\tlongitude\nA\t48,13743\t11,57549\nB\t48,2\t11,6\n"}}) {
    SCOPED_TRACE(file);
    Write(dir.path() / file, text);
    const TRun run = RenderFile(dir.path(), file, "comma.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Bytes(dir.path() / "comma.png"), Bytes(dir.path() / "point.png"));
  }
}

// A file that gives nothing to draw stops the run with status 3, --keep-going or not, and says
// why: every record left out, a GPX file of routes only, an OpenStreetMap file without data.
TEST(RenderFiles, AFileThatGivesNothingToDrawAlwaysStops) {
  const std::string gpxHead = R"(<?xml version="1.0"?><gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">)";
  const struct {
    const char* file;
    std::string text;
    const char* said;
  } cases[] = {
      {"all.csv", "name,latitude,longitude\nA,100,5\nB,100,6\n", "record 3: the position (100, 6) lies outside the globe"},
      {"route.gpx", gpxHead + R"(<rte><rtept lat="45" lon="5"/><rtept lat="46" lon="6"/></rte></gpx>)",
       "it holds only routes (rte), and routes are not read"},
      {"empty.osm", R"(<?xml version="1.0"?><osm version="0.6"></osm>)", "it holds no nodes and no ways"},
      {"off.osm", R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="100" lon="5"/></osm>)",
       "1 node(s) not on the globe are left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Write(dir.path() / c.file, c.text);
    for (const bool keepGoing : {false, true}) {
      const TRun run = RenderFile(dir.path(), c.file, "map.png", keepGoing ? std::vector<std::string>{"--keep-going"}
                                                                           : std::vector<std::string>{});
      EXPECT_EQ(run.status, 3) << keepGoing << "\n" << run.err;
      EXPECT_NE(run.err.find(std::string("map-data file \"") + c.file + "\": " + c.said), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(std::string("map-data file \"") + c.file + "\" gives nothing to draw"), std::string::npos)
          << run.err;
      EXPECT_FALSE(fs::exists(dir.path() / "map.png"));
    }
  }
}

// A WKT file whose third geometry does not read: the two before it are drawn with
// --keep-going, and without it the run stops saying that the file was read in part.
TEST(RenderFiles, AWktFileReadInPartDrawsWhatWasRead) {
  TempDir dir;
  Write(dir.path() / "part.wkt", "POINT (5 45)\nLINESTRING (5 45, 6 46)\nPOINT (5\n");
  Write(dir.path() / "two.wkt", "POINT (5 45)\nLINESTRING (5 45, 6 46)\n");
  const TRun stopped = RenderFile(dir.path(), "part.wkt", "part.png");
  EXPECT_EQ(stopped.status, 3) << stopped.err;
  EXPECT_NE(stopped.err.find("2 geometries before it were loaded"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("--keep-going draws the rest"), std::string::npos) << stopped.err;
  EXPECT_EQ(stopped.err.find("gives nothing to draw"), std::string::npos) << stopped.err;
  const TRun drawn = RenderFile(dir.path(), "part.wkt", "part.png", {"--keep-going"});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  ASSERT_EQ(RenderFile(dir.path(), "two.wkt", "two.png").status, 0);
  EXPECT_EQ(Bytes(dir.path() / "part.png"), Bytes(dir.path() / "two.png"));
}

// What the programs do not read is named in the refusal; a tab-separated download under
// another extension is read as the CSV it is, and a text that is neither says why.
TEST(RenderFiles, WhatIsNotReadIsNamedAndACsvIsKnownByItsContent) {
  TempDir dir;
  // The start of an OpenStreetMap PBF file: a blob header of type OSMHeader.
  Write(dir.path() / "extract.osm.pbf", std::string("\0\0\0\x0d\x0a\x09OSMHeader\x18\x7b\x10\x00\x1a\x05", 22));
  Write(dir.path() / "z.wkt", "POINT Z (5 45 100)\n");
  Write(dir.path() / "m.wkt", "LINESTRING M (5 45 1, 6 46 2)\n");
  Write(dir.path() / "other.txt", "first\tsecond\n1\t2\n");
  const struct {
    const char* file;
    const char* said;
  } refused[] = {
      {"extract.osm.pbf", "OpenStreetMap PBF files are not read"},
      {"z.wkt", "Z and M coordinates are not read"},
      {"m.wkt", "Z and M coordinates are not read"},
      {"other.txt", "no latitude and longitude columns among \"first\", \"second\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    const TRun run = RenderFile(dir.path(), c.file, "map.png");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "map.png"));
  }
  const std::string occurrences = "gbifID\tdecimalLatitude\tdecimalLongitude\n1\t48.2\t11.6\n2\t48.1\t11.5\n";
  Write(dir.path() / "occurrence.txt", occurrences);
  Write(dir.path() / "occurrence.csv", occurrences);
  const TRun run = RenderFile(dir.path(), "occurrence.txt", "txt.png");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(RenderFile(dir.path(), "occurrence.csv", "csv.png").status, 0);
  EXPECT_EQ(Bytes(dir.path() / "txt.png"), Bytes(dir.path() / "csv.png"));
}

// --timeout bounds the reading of a data file: a file that takes longer is named, with status 5,
// and no picture is written.
TEST(RenderFiles, TheTimeOutNamesADataFileStillBeingRead) {
  TempDir dir;
  {
    std::ofstream out(dir.path() / "big.csv", std::ios::binary);
    out << "name,latitude,longitude\n";
    std::string rows;
    for (int i = 0; i < 1000000; ++i) {
      rows += "p" + std::to_string(i) + "," + std::to_string(40 + i % 1000 * 0.01) + "," + std::to_string(i % 3600 * 0.1 - 180) + "\n";
      if (rows.size() > (1 << 20)) out << rows, rows.clear();
    }
    out << rows;
  }
  const TRun run = Render({"--quiet", "--data", "big.csv", "--timeout", "0.1", "-o", "big.png"}, dir.path());
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.err.find("map-data file \"big.csv\": not read within the time-out"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("tile source"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "big.png"));
}

// A cache folder named relative to the current folder is taken.
TEST(RenderFiles, ARelativeCacheFolderIsTaken) {
  TempDir dir;
  const TRun run = Render({"--quiet", "--size", "256x256", "--cache", "cache", "-o", "map.png"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "cache"));
  EXPECT_TRUE(TPicture(dir.path() / "map.png").ok());
}

}  // namespace
}  // namespace orvane::test
