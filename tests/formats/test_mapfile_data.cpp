// Map-data text at the level of files: sections, writing, reading and dispatch by extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/ulwMapFile_data.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using namespace orvane::test;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Installs converters for the scope and removes them afterwards.
class ScopedConverters {
public:
  ScopedConverters() : FOld(MapDataConverters()) {}
  ~ScopedConverters() { MapDataConverters() = FOld; }

private:
  TLWMapDataConverters FOld;
};

TEST(MapDataFile, ReadSectionCutsOneSection) {
  const std::string text =
      "[pois]\r\ntitle=see [markers] below;lat=1;\r\n\r\n  [markers]\r\nlat=2;\r\n\r\nlat=3;\r\n  [polylines]\r\nlatlng=1,2;\r\n"
      "[route.markers]\r\nlat=4;\r\n[last]\r\nx=1;\r\ny=2;\r\n\r\n[markers]\r\nlat=9;\r\n[empty]\r\n"
      "\t[tab]\r\nv=[1]; [x]\r\n[open\r\nw=2;\r\n[";
  struct Case {
    const char* section;
    const char* body;
  } cases[] = {
      // A header is a whole line (blanks around it aside): a record that mentions one is no header.
      {"[pois]", "title=see [markers] below;lat=1;"},
      // Blank lines inside stay; the end is the next line that begins with "[" once trimmed.
      {"[markers]", "lat=2;\r\n\r\nlat=3;"},
      {"[route.markers]", "lat=4;"},
      // A section runs up to the next header, without its trailing line breaks; the first
      // section of a header counts; a header on the last line has an empty body.
      {"[last]", "x=1;\r\ny=2;"},
      {"[empty]", ""},
      // Blanks before a header are a tab or spaces; a "[" inside a record opens nothing; a line
      // that begins with "[" is a header even without "]", and one on the last line is empty.
      {"[tab]", "v=[1]; [x]"},
      {"[open", "w=2;"},
      {"[", ""},
      {"[infowindows]", ""},
      // Headers compare with their letter case; a part of a header is none.
      {"[MARKERS]", ""},
      {"markers]", ""},
      {"[route", ""},
  };
  TLWMapDataFile file;
  file.setText(text);
  for (const Case& c : cases) EXPECT_EQ(file.ReadSection(c.section), c.body) << c.section;
  // The index of a text's sections answers the same, with the text's own line ends inside a
  // body (CR LF, LF or CR).
  for (const std::string_view end : {"\r\n", "\n", "\r"}) {
    const auto ends = [end](std::string t) {
      for (size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at + end.size()))
        t.replace(at, 2, end);
      return t;
    };
    const std::string source = ends(text);
    const TLWMapTextSections sections(source);
    for (const Case& c : cases) EXPECT_EQ(sections.ReadSection(c.section), ends(c.body)) << c.section;
  }
}

TEST(MapDataFile, SavedFilesAreUtf8WithBomAndCrLf) {
  TempDir dir;
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"a\nb", "\xEF\xBB\xBF" "a\r\nb\r\n"},
      {"a\r\nb\r\n", "\xEF\xBB\xBF" "a\r\nb\r\n"},
      {"\xC3\xA9t\xC3\xA9", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n"},
      {"", "\xEF\xBB\xBF\r\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("out.txt");
    SaveMapDataToFile(path, c.text);
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.text;
  }
  EXPECT_THROW(SaveMapDataToFile(dir.file("missing/folder/x.txt"), "x"), Exception);
}

TEST(MapDataFile, PlainLoadGivesTheKindByExtension) {
  TempDir dir;
  struct Case {
    const char* name;
    TlwDataType kind;
  } cases[] = {
      {"a.GPX", dtGpx}, {"a.kml", dtKml}, {"a.geojson", dtJson}, {"a.Json", dtJson},
      {"a.wkt", dtWkt}, {"a.txt", dtTxt}, {"a.xyz", dtTxt},     {"noext", dtTxt},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    WriteBytes(path, "\xEF\xBB\xBF" "content");
    std::string text, base, error;
    EXPECT_EQ(LoadPlainMapDataFromfile(path, text, base, error), c.kind) << c.name;
    EXPECT_EQ(text, "content") << c.name;
    EXPECT_EQ(base, dir.path().string() + "/") << c.name;
  }
  // Not valid UTF-8: read as Windows-1252.
  WriteBytes(dir.file("latin.txt"), "caf\xE9");
  std::string text, base;
  EXPECT_EQ(LoadPlainMapDataFromfile(dir.file("latin.txt"), text, base), dtTxt);
  EXPECT_EQ(text, "caf\xC3\xA9");
}

TEST(MapDataFile, MissingFilesAndFailedDownloadsSayWhy) {
  TestServer server;
  TempDir dir;
  std::string text, base, error;
  // A missing local name is never fetched.
  EXPECT_EQ(LoadPlainMapDataFromfile(dir.file("none.txt"), text, base, error), dtNone);
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_EQ(LoadMapDataFromFile(dir.file("none.txt")), "");

  const std::string missing = server.Url("/files/none/x.txt");
  EXPECT_EQ(LoadPlainMapDataFromfile(missing, text, base, error), dtNone);
  EXPECT_NE(error.find("404"), std::string::npos) << error;
  EXPECT_EQ(base, server.Url("/files/none/"));
  EXPECT_EQ(DownLoadMapDataFromUrl(missing), "");

  server.On("/data/map.txt", [](const TRecordedRequest&, TTestResponse& r) { r.Body = "[markers]\r\nlat=1;"; });
  EXPECT_EQ(LoadPlainMapDataFromfile(server.Url("/data/map.txt?x=1"), text, base, error), dtTxt);
  EXPECT_EQ(text, "[markers]\r\nlat=1;");
  EXPECT_EQ(base, server.Url("/data/"));
  EXPECT_EQ(LoadMapDataFromFile(server.Url("/data/map.txt")), "[markers]\r\nlat=1;");
}

TEST(MapDataFile, ConvertedFormatsNeedTheirConverter) {
  ScopedConverters restore;
  TempDir dir;
  WriteBytes(dir.file("a.gpx"), "<gpx/>");
  WriteBytes(dir.file("a.kml"), "<kml/>");
  WriteBytes(dir.file("a.json"), "{}");
  WriteBytes(dir.file("a.txt"), "[markers]");
  MapDataConverters() = {};
  struct Case {
    const char* name;
    const char* message;
  } missing[] = {{"a.gpx", "GPX format not available yet"},
                 {"a.kml", "KML format not available yet"},
                 {"a.json", "GeoJSON format not available yet"}};
  for (const Case& c : missing) {
    try {
      LoadMapDataFromFile(dir.file(c.name));
      ADD_FAILURE() << c.name << " loaded without its converter";
    } catch (const EMapDataFormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(LoadMapDataFromFile(dir.file("a.txt")), "[markers]");

  std::string kmlBase;
  MapDataConverters().Gpx = [](const std::string& t) { return "gpx:" + t; };
  MapDataConverters().Kml = [&](const std::string& t, const std::string& b) {
    kmlBase = b;
    return "kml:" + t;
  };
  MapDataConverters().GeoJson = [](const std::string& t) { return "json:" + t; };
  EXPECT_EQ(LoadMapDataFromFile(dir.file("a.gpx")), "gpx:<gpx/>");
  EXPECT_EQ(LoadMapDataFromFile(dir.file("a.kml")), "kml:<kml/>");
  EXPECT_EQ(kmlBase, dir.path().string() + "/");
  EXPECT_EQ(LoadMapDataFromFile(dir.file("a.json")), "json:{}");
}

}  // namespace
}  // namespace orvane
