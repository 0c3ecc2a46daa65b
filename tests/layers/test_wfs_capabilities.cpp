// The WFS capabilities reader on published documents of several servers in the three versions,
// against the feature types OWSLib reads from the same documents, and on broken documents.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "layers/ulwNativeLayer_wfs.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const TLWRecordFeature* findType(const std::vector<TLWRecordFeature>& types, const std::string& name) {
  for (const TLWRecordFeature& t : types)
    if (t.Name == name) return &t;
  return nullptr;
}

// Every type OWSLib lists, with its title and WGS 84 box, is read the same.
TEST(WFSCapabilities, EveryTypeOWSLibReadsIsReadTheSame) {
  std::ifstream table(DataFile("wfs/owslib.tsv"));
  ASSERT_TRUE(table) << "tests/data/wfs/owslib.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    ASSERT_EQ(f.size(), 7u) << line;
    SCOPED_TRACE(f[0] + " " + f[1]);
    std::vector<TLWRecordFeature> types;
    std::string error;
    EXPECT_TRUE(ReadWFSCapabilities(readBytes(DataFile("wfs/" + f[0])), types, error)) << error;
    const TLWRecordFeature* t = findType(types, f[1]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Title, f[2]);
    EXPECT_NEAR(t->SWLng, std::stod(f[3]), 1e-9);
    EXPECT_NEAR(t->SWLat, std::stod(f[4]), 1e-9);
    EXPECT_NEAR(t->NELng, std::stod(f[5]), 1e-9);
    EXPECT_NEAR(t->NELat, std::stod(f[6]), 1e-9);
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// WFS 1.0 documents (which the reference tool does not read) give their LatLongBoundingBox
// boxes, attributes in any order.
TEST(WFSCapabilities, VersionOneZeroBoxesComeFromTheirAttributes) {
  struct Case {
    std::string file, name, title;
    double w, s, e, n;
  };
  const std::vector<Case> cases = {
      {"mapserver-demo-100.xml", "continents", "World continents", -180, -90, 180, 83.627419},
      {"mapserver-demo-100.xml", "cities", "World cities", -178.166667, -54.8, 179.383333, 78.933333},
      {"mapserver-places-100.xml", "places", "Places", 2, 40, 16, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.name);
    std::vector<TLWRecordFeature> types;
    std::string error;
    EXPECT_TRUE(ReadWFSCapabilities(readBytes(DataFile("wfs/" + c.file)), types, error)) << error;
    const TLWRecordFeature* t = findType(types, c.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Title, c.title);
    EXPECT_DOUBLE_EQ(t->SWLng, c.w);
    EXPECT_DOUBLE_EQ(t->SWLat, c.s);
    EXPECT_DOUBLE_EQ(t->NELng, c.e);
    EXPECT_DOUBLE_EQ(t->NELat, c.n);
  }
  // Attributes in another order, and a type's own attributes kept.
  std::vector<TLWRecordFeature> types;
  std::string error;
  ASSERT_TRUE(ReadWFSCapabilities(
      "<WFS_Capabilities><FeatureTypeList><FeatureType xmlns:a=\"urn:a\"><Name>a:x</Name><Title>X</Title>"
      "<LatLongBoundingBox maxy=\"4\" maxx=\"3\" miny=\"2\" minx=\"1\"/></FeatureType></FeatureTypeList>"
      "</WFS_Capabilities>",
      types, error))
      << error;
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].FType, "xmlns:a=\"urn:a\"");
  EXPECT_EQ(types[0].SWLng, 1);
  EXPECT_EQ(types[0].NELat, 4);
}

// Comments and a ">" inside a quoted attribute value are not content.
TEST(WFSCapabilities, CommentsAndQuotedGreaterThanSignsAreNotContent) {
  std::vector<TLWRecordFeature> types;
  std::string error;
  ASSERT_TRUE(ReadWFSCapabilities(
      "<?xml version=\"1.0\"?><!--Generated--><WFS_Capabilities><FeatureTypeList>"
      "<!--<FeatureType><Name>old</Name><Title>Old</Title></FeatureType>-->"
      "<FeatureType><!--t--><Name><!--n-->a:x</Name><Title>X <!-- note --> Y</Title>"
      "<LatLongBoundingBox note=\"w > e\" minx=\"1\" miny=\"2\" maxx=\"3\" maxy=\"4\"/></FeatureType>"
      "</FeatureTypeList></WFS_Capabilities>",
      types, error))
      << error;
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].Name, "a:x");
  EXPECT_EQ(types[0].Title, "X  Y");
  EXPECT_EQ(types[0].SWLng, 1);
  EXPECT_EQ(types[0].NELat, 4);
}

// A title in a windows-1250 document comes out as the document wrote it.
TEST(WFSCapabilities, TheDeclaredEncodingIsHonoured) {
  const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"windows-1250\"?><WFS_Capabilities>") +
                          "<FeatureTypeList><FeatureType><Name>k</Name><Title>Kraje \xC8R \x9A</Title>" +
                          "</FeatureType></FeatureTypeList></WFS_Capabilities>";
  std::vector<TLWRecordFeature> types;
  std::string error;
  ASSERT_TRUE(ReadWFSCapabilities(doc, types, error)) << error;
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].Title, "Kraje \xC4\x8CR \xC5\xA1");  // Č and š
}

// Broken documents say why and keep what they read; none of them throws.
TEST(WFSCapabilities, BrokenDocumentsAreRefusedWithAReason) {
  const std::string published = readBytes(DataFile("wfs/hsrs-110-windows-1250.xml"));
  struct Case {
    const char* name;
    std::string text;
    size_t types;
  };
  const std::vector<Case> cases = {
      {"not XML", "{\"type\":\"FeatureCollection\"}", 0},
      {"empty", "", 0},
      {"exception report", "<ows:ExceptionReport><ows:Exception/></ows:ExceptionReport>", 0},
      {"truncated after two types", published.substr(0, published.find("<Name>nuts2")), 2},
      {"no feature type", "<WFS_Capabilities><FeatureTypeList/></WFS_Capabilities>", 0},
      {"huge", "<WFS_Capabilities>" + std::string(5 << 20, ' ') + "</WFS_Capabilities>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TLWRecordFeature> types;
    std::string error;
    EXPECT_FALSE(ReadWFSCapabilities(c.text, types, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(types.size(), c.types);
  }
}

}  // namespace
}  // namespace orvane::test
