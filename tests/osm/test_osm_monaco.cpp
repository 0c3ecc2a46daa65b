// A real extract (Monaco) read as OSM XML, compared with counts osmium-tool made
// (scripts/make_osm_monaco_tables.sh), then written to OLT and GeoJSON and read back. The
// extract and osmium are outside the repository: without them the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osm/ulwOSM.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

const std::string kMonacoPbf = test::SharedDataFile("osm/monaco-latest.osm.pbf");

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The extract as OSM XML in a temporary folder, converted once per test program.
class Monaco : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kMonacoPbf) || std::system("command -v osmium >/dev/null 2>&1") != 0) return;
    dir_ = new test::TempDir;
    xml_ = dir_->file("monaco.osm");
    if (std::system(("osmium cat '" + kMonacoPbf + "' -o '" + xml_ + "' -O 2>/dev/null").c_str()) != 0)
      xml_.clear();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (xml_.empty())
      GTEST_SKIP() << "needs " << kMonacoPbf << " and osmium (osmium-tool) to make its OSM XML";
  }
  static bool load(TOSMFile& f, const std::string& name) {
    const bool ok = f.LoadFromFile(name);
    EXPECT_TRUE(f.WaitForRead(120000));
    return ok;
  }
  static test::TempDir* dir_;
  static std::string xml_;
};
test::TempDir* Monaco::dir_ = nullptr;
std::string Monaco::xml_;

struct CountRow {
  std::string name;
  long nodes, ways, relations;  // -1: not compared
};

std::vector<CountRow> countTable() {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/osm/monaco_counts.tsv");
  std::vector<CountRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::string f[4];
    for (auto& x : f) std::getline(s, x, '\t');
    auto num = [](const std::string& v) { return v == "-" ? -1L : std::stol(v); };
    rows.push_back({f[0], num(f[1]), num(f[2]), num(f[3])});
  }
  return rows;
}

TEST_F(Monaco, CountsWithFiltersAndBoxesEqualTheReferenceTool) {
  const auto rows = countTable();
  ASSERT_EQ(rows.size(), 7u) << "tests/data/osm/monaco_counts.tsv";
  for (const CountRow& r : rows) {
    TOSMFile f;
    if (r.name == "node amenity=cafe") {
      f.FFilterPrimitive = {poNode};
      f.FFilterNode.OnlyKeyValue("amenity", "cafe");
    } else if (r.name == "node amenity") {
      f.FFilterPrimitive = {poNode};
      f.FFilterNode.OnlyIfKeyExist("amenity");
    } else if (r.name == "way highway=residential") {
      f.FFilterWay.OnlyKeyValue("highway", "residential");
    } else if (r.name == "way building") {
      f.FFilterWay.OnlyIfKeyExist("building");
    } else if (r.name == "way without highway") {
      f.FFilterWay.ExcludeIfKeyExist("highway");
    } else if (r.name.rfind("box ", 0) == 0) {
      double w, s, e, n;
      ASSERT_EQ(std::sscanf(r.name.c_str() + 4, "%lf,%lf,%lf,%lf", &w, &s, &e, &n), 4);
      f.FFilterBounds.Add(n, e, s, w);
      f.FFilterPrimitive = {poNode, poWay};
    }
    ASSERT_TRUE(load(f, xml_)) << r.name;
    if (r.nodes >= 0) {
      EXPECT_EQ(f.FNodeList->Count(), r.nodes) << r.name;
    }
    if (r.ways >= 0) {
      EXPECT_EQ(f.FWayList->Count(), r.ways) << r.name;
    }
    if (r.relations >= 0) {
      EXPECT_EQ(f.FRelationList->Count(), r.relations) << r.name;
    }
  }
}

TEST_F(Monaco, XmlToOltToStoresGivesEqualStores) {
  TOSMFile xml;
  ASSERT_TRUE(load(xml, xml_));
  const std::string olt = dir_->file("monaco.olt");
  ASSERT_TRUE(xml.saveToFile(olt));
  TOSMFile back;
  ASSERT_TRUE(load(back, olt));
  int tagged = 0;
  xml.FNodeList->ForEach([&](TNodeOSM& n) {
    if (n.isUntagged()) return;
    ++tagged;
    const TNodeOSM* m = back.FNodeList->Find(n.Id);
    ASSERT_NE(m, nullptr) << n.Id;
    EXPECT_NEAR(m->Lat, n.Lat, 5.0001e-7);
    EXPECT_NEAR(m->Lng, n.Lng, 5.0001e-7);
    EXPECT_EQ(back.ReadKey(m), xml.ReadKey(&n));
  });
  EXPECT_EQ(back.FNodeList->Count(), tagged);
  EXPECT_EQ(back.FWayList->Count(), xml.FWayList->Count());
  xml.FWayList->ForEach([&](TWayOSM& w) {
    const TWayOSM* v = back.FWayList->Find(w.Id);
    ASSERT_NE(v, nullptr) << w.Id;
    ASSERT_EQ(v->Nodes.Count(), w.Nodes.Count()) << w.Id;
    for (int32_t i = 0; i < w.Nodes.Count(); ++i) {
      EXPECT_NEAR(v->Nodes.getNode(i)->Lat, w.Nodes.getNode(i)->Lat, 5.0001e-7);
      EXPECT_NEAR(v->Nodes.getNode(i)->Lng, w.Nodes.getNode(i)->Lng, 5.0001e-7);
    }
    EXPECT_EQ(back.ReadKey(v), xml.ReadKey(&w)) << w.Id;
  });
  EXPECT_EQ(back.FRelationList->Count(), xml.FRelationList->Count());
}

TEST_F(Monaco, TheGeoJSONOpensInGdalWithEveryFeature) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ogrinfo (gdal-bin)";
  TOSMFile f;
  ASSERT_TRUE(load(f, xml_));
  const std::string json = dir_->file("monaco.geojson");
  ASSERT_TRUE(f.saveToFile(json));
  int tagged = 0;
  f.FNodeList->ForEach([&](TNodeOSM& n) { tagged += n.isUntagged() ? 0 : 1; });
  const std::string info = run("ogrinfo -ro -al -so '" + json + "' 2>&1");
  EXPECT_NE(info.find("Feature Count: " + std::to_string(tagged + f.FWayList->Count())), std::string::npos) << info;
  // Every polygon is valid as GDAL reads it (closed rings of at least four positions).
  const std::string bad = run("ogrinfo -ro -q -dialect SQLite -sql \"SELECT COUNT(*) AS n FROM monaco "
                              "WHERE GeometryType(geometry) = 'POLYGON' AND ST_NPoints(ExteriorRing(geometry)) < 4\" '" +
                              json + "' 2>&1");
  EXPECT_NE(bad.find("n (Integer) = 0"), std::string::npos) << bad;
}

// The line and polygon features of a GeoJSON text written one feature a line (ours, and osmium's
// GeoJSON sequence): id (the feature's "id" member, else the "id" property), geometry type and
// box. Read with a scan of the members both writers write, not a general JSON reader.
struct WayFeature {
  std::string type;
  double box[4] = {1e9, 1e9, -1e9, -1e9};  // west, south, east, north
};
std::map<std::string, WayFeature> readWayFeatures(const std::string& file) {
  std::map<std::string, WayFeature> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t g = line.find("\"geometry\"");
    if (g == std::string::npos) continue;
    const size_t t = line.find("\"type\":\"", g);
    const size_t c = line.find("\"coordinates\":", g);
    const size_t end = line.find('}', c);
    if (t == std::string::npos || c == std::string::npos || end == std::string::npos) continue;
    WayFeature f;
    f.type = line.substr(t + 8, line.find('"', t + 8) - t - 8);
    if (f.type == "Point") continue;
    // The positions: lon, lat, lon, lat...
    int k = 0;
    for (size_t p = c + 14; p < end;) {
      if (line[p] == '-' || (line[p] >= '0' && line[p] <= '9')) {
        size_t used = 0;
        const double v = std::stod(line.substr(p, 32), &used);
        f.box[k % 2] = std::min(f.box[k % 2], v);
        f.box[2 + k % 2] = std::max(f.box[2 + k % 2], v);
        ++k;
        p += used;
      } else {
        ++p;
      }
    }
    size_t id = line.find("\"id\":\"");
    const size_t props = line.find("\"properties\"");
    // Ours writes the id last among the properties; osmium's feature id comes before them.
    if (props != std::string::npos && (id == std::string::npos || id > props)) id = line.rfind("\"id\":\"");
    if (id == std::string::npos) continue;
    out[line.substr(id + 6, line.find('"', id + 6) - id - 6)] = f;
  }
  return out;
}

TEST_F(Monaco, WaysAreLinesOrPolygonsWhereOsmiumExportMakesThem) {
  TOSMFile f;
  ASSERT_TRUE(load(f, xml_));
  const std::string ours = dir_->file("ours.geojson"), theirs = dir_->file("export.geojsonseq");
  ASSERT_TRUE(f.saveToFile(ours));
  ASSERT_EQ(std::system(("osmium export '" + xml_ + "' -f geojsonseq --add-unique-id=type_id -O -o '" + theirs +
                         "' 2>/dev/null")
                            .c_str()),
            0);
  const auto our = readWayFeatures(ours);
  const auto exported = readWayFeatures(theirs);
  ASSERT_GT(our.size(), 3000u);
  ASSERT_GT(exported.size(), 3000u);
  // osmium writes a way as "w<id>" (a line) and, when it makes an area of it, as "a<2 x id>"; an
  // area of a closed way may come with its line too. Ways without tags it leaves out.
  int areas = 0, lines = 0;
  for (const auto& [id, e] : exported) {
    std::string way;
    if (id[0] == 'w') way = id.substr(1);
    if (id[0] == 'a' && std::stoll(id.substr(1)) % 2 == 0) way = std::to_string(std::stoll(id.substr(1)) / 2);
    if (way.empty()) continue;  // an area of a relation
    const auto o = our.find(way);
    ASSERT_NE(o, our.end()) << "way " << way << " is missing";
    const bool area = id[0] == 'a';
    const bool hasArea = exported.count("a" + std::to_string(std::stoll(way) * 2)) > 0;
    if (area) {
      ++areas;
      EXPECT_EQ(o->second.type, "Polygon") << "way " << way << ": osmium makes an area of it";
    } else if (!hasArea) {
      ++lines;
      EXPECT_EQ(o->second.type, "LineString") << "way " << way << ": osmium makes only a line of it";
    }
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(o->second.box[k], e.box[k], 1e-7) << "way " << way;
  }
  EXPECT_GT(areas, 1000);
  EXPECT_GT(lines, 2000);
}

}  // namespace
}  // namespace orvane
