// Multipolygon relations read into shapes: their rings joined from their member ways into
// polygons with holes, checked against the areas osmium-tool's assembler makes of the same files
// (scripts/make_osm_area_tables.sh writes tests/data/osm/multipolygon_areas.tsv). The Monaco
// extract and osmium are outside the repository: without them that case skips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

const std::string kPbf = test::SharedDataFile("osm/monaco-latest.osm.pbf");

struct AreaRow {
  int64_t relation = 0;
  int outers = 0, inners = 0;
  double area = 0;       // m2
  double perimeter = 0;  // m, of every ring
};

// The rows of one source of the reference table, by relation id.
std::map<int64_t, AreaRow> referenceAreas(const std::string& source) {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/osm/multipolygon_areas.tsv");
  std::map<int64_t, AreaRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::string name;
    AreaRow r;
    s >> name >> r.relation >> r.outers >> r.inners >> r.area;
    if (name == source) rows[r.relation] = r;
  }
  return rows;
}

// The area of a ring on the sphere of the reference table (its script states the formula).
double ringArea(const TLWShapePolygone& p) {
  constexpr double R = 6371008.8, rad = M_PI / 180;
  double s = 0;
  const int32_t n = p.Count();
  for (int32_t i = 0; i < n; ++i) {
    const TLWPointLine* a = p.Path(i);
    const TLWPointLine* b = p.Path((i + 1) % n);
    s += (b->Lng() - a->Lng()) * rad * (2 + std::sin(a->Lat() * rad) + std::sin(b->Lat() * rad));
  }
  return std::fabs(s) * R * R / 2;
}

// The length of a ring (m), flat over its short sides.
double ringLength(const TLWShapePolygone& p) {
  constexpr double R = 6371008.8, rad = M_PI / 180;
  double s = 0;
  const int32_t n = p.Count();
  for (int32_t i = 0; i < n; ++i) {
    const TLWPointLine* a = p.Path(i);
    const TLWPointLine* b = p.Path((i + 1) % n);
    const double x = (b->Lng() - a->Lng()) * rad * std::cos((a->Lat() + b->Lat()) / 2 * rad);
    s += R * std::hypot(x, (b->Lat() - a->Lat()) * rad);
  }
  return s;
}

// The areas the group holds for multipolygon relations: rings counted and measured by the
// relation id of their properties.
std::map<int64_t, AreaRow> groupAreas(TLWShapes& group) {
  std::map<int64_t, AreaRow> rows;
  TLWShapePolygoneList& list = *group.Polygones();
  for (int32_t i = 0; i < list.Count(); ++i) {
    TLWShapePolygone& p = *list.getPoly(i);
    if (p.getProperty("type") != "multipolygon") continue;
    AreaRow& r = rows[std::stoll(p.getProperty("id"))];
    r.relation = std::stoll(p.getProperty("id"));
    r.perimeter += ringLength(p);
    if (p.HoleParent() == nullptr) {
      ++r.outers;
      r.area += ringArea(p);
    } else {
      EXPECT_EQ(p.HoleParent()->getProperty("id"), p.getProperty("id"));
      ++r.inners;
      r.area -= ringArea(p);
    }
  }
  return rows;
}

struct Loaded {
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes* group = manager.getShapes("osm");
  std::vector<std::string> errors;

  explicit Loaded(const std::string& file) {
    manager.OnLoadError = [this](TObject*, const std::string& Text) { errors.push_back(Text); };
    EXPECT_TRUE(group->LoadFromFile(file));
    EXPECT_TRUE(manager.OSMFile()->WaitForRead(120000));
    EXPECT_TRUE(Dispatcher().pumpUntil([&] { return !group->isLoading(); }, 120000));
    EXPECT_EQ(errors, std::vector<std::string>{});
  }
};

// The same file as OLT, written by the reader.
std::string toOlt(const std::string& xml, const std::string& olt) {
  TOSMFile f;
  EXPECT_TRUE(f.LoadFromFile(xml));
  EXPECT_TRUE(f.WaitForRead(120000));
  EXPECT_TRUE(f.doSaveToFile(olt));
  return olt;
}

// Step: the coordinate step of the file read (degrees): 10^-7 for OSM XML, as osmium's own; 10^-6
// for OLT, whose rounding moves each vertex by up to half a step on each axis, and so the area by
// up to the perimeter times that distance.
void expectAreasAsTheReference(TLWShapes& group, const std::map<int64_t, AreaRow>& want, double Step) {
  const std::map<int64_t, AreaRow> got = groupAreas(group);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [id, w] : want) {
    SCOPED_TRACE("relation " + std::to_string(id));
    const auto it = got.find(id);
    if (it == got.end()) {
      ADD_FAILURE() << "no area";
      continue;
    }
    EXPECT_EQ(it->second.outers, w.outers);
    EXPECT_EQ(it->second.inners, w.inners);
    const double shift = Step / 2 * M_SQRT2 * M_PI / 180 * 6371008.8;
    EXPECT_NEAR(it->second.area, w.area, 0.1 + w.area * 1e-6 + it->second.perimeter * shift);
  }
}

// A park of two outer ways and two untagged inner rings is one polygon with two holes; two outer
// rings are two polygons; a relation whose rings do not close gives nothing; the untagged member
// ways give no shape of their own. The same from OSM XML and from OLT.
TEST(OSMAreas, AMultipolygonBecomesAPolygonWithItsHoles) {
  const std::string xml = std::string(ORVANE_TEST_DATA) + "/osm/multipolygons.osm";
  test::TempDir dir;
  const std::map<int64_t, AreaRow> want = referenceAreas("multipolygons.osm");
  ASSERT_EQ(want.size(), 2u);
  for (const std::string& file : {xml, toOlt(xml, dir.file("multipolygons.olt"))}) {
    SCOPED_TRACE(file);
    Loaded l(file);
    expectAreasAsTheReference(*l.group, want, file.ends_with(".olt") ? 1e-6 : 1e-7);
    // Nothing else: no polygon of an inner ring, no line of an untagged way.
    EXPECT_EQ(l.group->Polygones()->Count(), 1 + 2 + 2);
    EXPECT_EQ(l.group->Lines()->Count(), 0);
    const TLWShapePolygone* park = nullptr;
    for (int32_t i = 0; i < l.group->Polygones()->Count(); ++i) {
      const TLWShapePolygone* p = l.group->Polygones()->getPoly(i);
      if (p->getProperty("id") == "1000" && p->HoleParent() == nullptr) park = p;
    }
    ASSERT_NE(park, nullptr);
    EXPECT_EQ(park->getProperty("leisure"), "park");
    EXPECT_EQ(park->getProperty("name"), "Parc des Trois Anneaux");
    EXPECT_TRUE(park->asHole());  // the outer ring knows it has holes
  }
}

TEST(OSMAreas, TheMultipolygonsOfARealExtractMatchTheReferenceAssembler) {
  if (!std::filesystem::exists(kPbf) || std::system("command -v osmium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs " << kPbf << " and osmium (osmium-tool) to make its OSM XML";
  test::TempDir dir;
  const std::string xml = dir.file("monaco.osm");
  ASSERT_EQ(std::system(("osmium cat '" + kPbf + "' -o '" + xml + "' -O 2>/dev/null").c_str()), 0);
  const std::map<int64_t, AreaRow> want = referenceAreas("monaco");
  ASSERT_GT(want.size(), 20u);
  for (const std::string& file : {xml, toOlt(xml, dir.file("monaco.olt"))}) {
    SCOPED_TRACE(file);
    Loaded l(file);
    expectAreasAsTheReference(*l.group, want, file.ends_with(".olt") ? 1e-6 : 1e-7);
  }
}

}  // namespace
}  // namespace orvane
