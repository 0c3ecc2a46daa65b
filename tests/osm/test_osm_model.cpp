// OpenStreetMap elements: tag pairs, way point lists, the encoded polyline, string pools and the
// filters applied while a file is read.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "osm/ulwOSM.h"

namespace orvane {
namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// ---- Encoded polyline ---------------------------------------------------------------------------

// The reference encoder rounds halves away from zero, ours to even (as every rounding of the
// library): where a scaled coordinate is exactly half a unit the texts may differ by that unit.
TEST(OSMPolyline, EncodesAndDecodesTheReferenceTableOfAnotherEncoder) {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/osm/polyline.tsv");
  ASSERT_TRUE(in) << "tests/data/osm/polyline.tsv (scripts/make_osm_polyline_table.sh)";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    ASSERT_EQ(f.size(), 3u) << line;
    const int precision = std::stoi(f[0]);
    TListNodeGeo list;
    std::vector<std::pair<double, double>> points;
    const double factor = std::pow(10.0, precision);
    bool tie = false;
    for (const std::string& p : split(f[1], ';')) {
      const auto ll = split(p, ',');
      auto n = std::make_unique<TNodeGeo>();
      n->Lat = std::stod(ll[0]);
      n->Lng = std::stod(ll[1]);
      for (double v : {n->Lat, n->Lng}) tie = tie || std::fabs(std::fmod(v * factor, 1.0)) == 0.5;
      points.emplace_back(n->Lat, n->Lng);
      list.Add(std::move(n));
    }
    const std::string ours = list.EncodeGeometry(precision);
    if (!tie) {
      EXPECT_EQ(ours, f[2]) << line;
    } else {
      TListNodeGeo a, b;
      ASSERT_TRUE(a.DecodeGeometry(ours, precision));
      ASSERT_TRUE(b.DecodeGeometry(f[2], precision));
      ASSERT_EQ(a.Count(), b.Count());
      for (int32_t i = 0; i < a.Count(); ++i) {
        EXPECT_NEAR(a.getNode(i)->Lat, b.getNode(i)->Lat, 1.0001 / factor) << line;
        EXPECT_NEAR(a.getNode(i)->Lng, b.getNode(i)->Lng, 1.0001 / factor) << line;
      }
    }
    TListNodeGeo back;
    EXPECT_TRUE(back.DecodeGeometry(f[2], precision));
    ASSERT_EQ(back.Count(), static_cast<int32_t>(points.size())) << line;
    const double tol = 0.5 / std::pow(10.0, precision) + 1e-12;
    for (int32_t i = 0; i < back.Count(); ++i) {
      EXPECT_NEAR(back.getNode(i)->Lat, points[i].first, tol) << line;
      EXPECT_NEAR(back.getNode(i)->Lng, points[i].second, tol) << line;
    }
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

TEST(OSMPolyline, BrokenTextsKeepThePointsReadBeforeTheFault) {
  struct Case {
    const char* Text;
    int32_t Points;
    bool Complete;
  };
  const Case cases[] = {
      {"", 0, true},
      {"_p~iF~ps|U", 1, true},
      {"_p~iF~ps|U_ulL", 1, false},          // a latitude without its longitude
      {"_p~iF~ps|U_ulLnnq", 1, false},       // a value cut inside its groups
      {"_p~iF~ps|U !", 1, false},            // characters below "?"
      {"~~~~~~~~~~~~~~~~~~~~~~~~~~", 0, false},  // more groups than 64 bits hold
  };
  for (const Case& c : cases) {
    TListNodeGeo list;
    EXPECT_EQ(list.DecodeGeometry(c.Text, 5), c.Complete) << c.Text;
    EXPECT_EQ(list.Count(), c.Points) << c.Text;
  }
}

// ---- Way point lists -----------------------------------------------------------------------------

TEST(OSMListNodeGeo, FreesItsOwnPointsAndNeverTheNodesItRefersTo) {
  TNodeOSM shared;
  shared.Lat = 1;
  {
    TListNodeGeo list;
    list.Add(&shared);
    auto own = std::make_unique<TNodeGeo>();
    own->Lat = 2;
    list.Add(std::move(own));
    list.Add(&shared);
    EXPECT_FALSE(list.Owns(0));
    EXPECT_TRUE(list.Owns(1));
    EXPECT_EQ(list.getNode(2), &shared);
    EXPECT_EQ(list.getNode(3), nullptr);
    list.Delete(1);  // frees the point (AddressSanitizer reports a leak or a double free)
    EXPECT_EQ(list.Count(), 2);
  }
  EXPECT_EQ(shared.Lat, 1);  // still alive and untouched after the list is gone
}

TEST(OSMElements, TagPairsGrowAndCopy) {
  TNodeOSM n;
  for (uint32_t i = 0; i < 37; ++i) n.addKeyValue(i, 100 + i);
  EXPECT_EQ(n.CountKeyValues(), 37u);
  EXPECT_EQ(n.KeyValues[2 * 36 + 1], 136u);
  TKeyValuePair copy = n.KeyValues;
  EXPECT_EQ(copy.size(), 74u);
  EXPECT_EQ(copy[73], 136u);
  EXPECT_FALSE(n.isUntagged());
  TNodeOSM mark;
  mark.addKeyValue(0, 0);
  EXPECT_TRUE(mark.isUntagged());
  mark.addKeyValue(3, 4);
  EXPECT_FALSE(mark.isUntagged());
}

// Ids lent to a block the pair does not own: never freed by the pair (AddressSanitizer reports a
// free of the block otherwise), copied out by a copy, a change or own(), carried by a move.
TEST(OSMElements, LentTagIdsAreCopiedBeforeTheyChange) {
  uint32_t block[4] = {};
  auto lent = [&] {
    TKeyValuePair kv;
    kv.push_back(1);
    kv.push_back(2);
    kv.lendTo(block);
    return kv;
  };
  struct Case {
    const char* what;
    void (*change)(TKeyValuePair&);
    std::vector<uint32_t> expected;
    bool stillLent;
  };
  const Case cases[] = {
      {"read", [](TKeyValuePair&) {}, {1, 2}, true},
      {"push_back", [](TKeyValuePair& kv) { kv.push_back(9); }, {1, 2, 9}, false},
      {"own", [](TKeyValuePair& kv) { kv.own(); }, {1, 2}, false},
      {"clear", [](TKeyValuePair& kv) { kv.clear(); }, {}, false},
      {"copy", [](TKeyValuePair& kv) { kv = TKeyValuePair(kv); }, {1, 2}, false},
      {"move", [](TKeyValuePair& kv) { TKeyValuePair moved(std::move(kv)); kv = std::move(moved); }, {1, 2}, true},
  };
  for (const Case& c : cases) {
    TKeyValuePair kv = lent();
    ASSERT_TRUE(kv.lent());
    c.change(kv);
    EXPECT_EQ(std::vector<uint32_t>(kv.begin(), kv.end()), c.expected) << c.what;
    EXPECT_EQ(kv.lent(), c.stillLent) << c.what;
    EXPECT_EQ(block[0], 1u) << c.what;  // the block itself never changes
    EXPECT_EQ(block[1], 2u) << c.what;
  }
  // A node fits its tag pair, junction count and position in 40 bytes.
  static_assert(sizeof(TNodeOSM) <= 40);
}

// ---- String pools --------------------------------------------------------------------------------

TEST(OSMStringPool, GetIDInternsOnceAndTheEmptyTextIsStoredAsStar) {
  TUniqueStringList pool;
  const uint32_t a = pool.GetID("");
  EXPECT_EQ(pool.Get(a), "*");
  EXPECT_EQ(pool.GetID(""), a);
  EXPECT_EQ(pool.Count(), 1);
  EXPECT_EQ(pool.GetID("highway"), 1u);
  EXPECT_EQ(pool.GetID("highway"), 1u);
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_EQ(pool.Get(-1), "");
  EXPECT_EQ(pool.Get(2), "");
}

TEST(OSMStringPool, AddSkipsOnlyARepeatOfTheLastString) {
  TUniqueStringList pool;
  for (const char* s : {"a", "a", "b", "a", ""}) pool.Add(s);
  EXPECT_EQ(pool.Strings(), (std::vector<std::string>{"a", "b", "a", "*"}));
}

TEST(OSMStringPool, LookupsTellLetterCaseApartWithAndWithoutTheReadingIndex) {
  TUniqueStringList pool;
  pool.GetID("yes");
  pool.GetID("Yes");
  for (bool cleared : {false, true}) {
    if (cleared) pool.ClearCache();
    EXPECT_EQ(pool.indexOf("yes"), 0) << cleared;
    EXPECT_EQ(pool.indexOf("Yes"), 1) << cleared;
    EXPECT_EQ(pool.indexOf("YES"), -1) << cleared;
  }
}

TEST(OSMStringPool, SpecialIdsFollowThePool) {
  TUniqueStringList keys;
  keys.GetID("junction");
  keys.GetID("name");
  keys.GetID("addr:housenumber");
  keys.UpdateSpecialKeyValues();
  EXPECT_EQ(keys.fkey_name, 1);
  EXPECT_EQ(keys.fkey_addr_housenumber, 2);
  EXPECT_EQ(keys.fkey_highway, -1);
  keys.Clear();
  EXPECT_EQ(keys.fkey_name, -1);
  TUniqueStringList values;
  values.GetID("yes");
  values.GetID("");
  values.UpdateSpecialKeyValues();
  EXPECT_EQ(values.fvalue_yes, 0);
  EXPECT_EQ(values.fvalue_empty, 1);
  EXPECT_EQ(values.fvalue_tree_row, -1);
}

// ---- Filters -------------------------------------------------------------------------------------

// A file whose pools hold highway, name / primary, residential, Yes and yes.
struct FilterFixture {
  TOSMFile file;
  FilterFixture(TFileTypeOSM kind) {
    file.FFileTypeOSM = kind;
    for (const char* k : {"junction", "highway", "name"}) file.FKeyList->GetID(k);
    for (const char* v : {"yes", "primary", "residential", "Yes"}) file.FValueList->GetID(v);
  }
  TNodeOSM node(std::vector<std::pair<const char*, const char*>> tags) {
    TNodeOSM n;
    for (auto& [k, v] : tags) n.addKeyValue(file.FKeyList->GetID(k), file.FValueList->GetID(v));
    return n;
  }
};

TEST(OSMFilters, EachBuilderAnswersByItsRule) {
  enum Builder { Exclude, Only, ExcludeKey, OnlyKey };
  struct Case {
    Builder b;
    const char* key;
    const char* value;
    std::vector<std::pair<const char*, const char*>> tags;
    TActionOSMFilter expected;
  };
  const Case cases[] = {
      {Exclude, "highway", "primary", {{"highway", "primary"}}, afCancel},
      {Exclude, "highway", "primary", {{"highway", "residential"}}, afAccept},
      {Exclude, "highway", "motorway", {{"highway", "primary"}}, afAccept},  // value never in the data
      {Exclude, "railway", "rail", {{"highway", "primary"}}, afAccept},      // key never in the data
      {Only, "highway", "primary", {{"name", "x"}, {"highway", "primary"}}, afAccept},
      {Only, "highway", "primary", {{"highway", "residential"}}, afCancel},
      {Only, "highway", "motorway", {{"highway", "primary"}}, afCancel},
      {Only, "railway", "rail", {}, afCancel},
      {Only, "name", "yes", {{"name", "Yes"}}, afCancel},  // letter case counts
      {Only, "name", "Yes", {{"name", "Yes"}}, afAccept},
      {ExcludeKey, "name", "", {{"name", "x"}}, afCancel},
      {ExcludeKey, "name", "", {{"highway", "primary"}}, afAccept},
      {ExcludeKey, "railway", "", {{"highway", "primary"}}, afAccept},
      {OnlyKey, "name", "", {{"name", "x"}}, afAccept},
      {OnlyKey, "name", "", {}, afCancel},
      {OnlyKey, "railway", "", {{"highway", "primary"}}, afCancel},  // no element has the key
  };
  for (TFileTypeOSM kind : {ftOSM, ftOLT}) {
    for (const Case& c : cases) {
      FilterFixture fx(kind);
      TListFilterOSM list;
      switch (c.b) {
        case Exclude: list.ExcludeKeyValue(c.key, c.value); break;
        case Only: list.OnlyKeyValue(c.key, c.value); break;
        case ExcludeKey: list.ExcludeIfKeyExist(c.key); break;
        case OnlyKey: list.OnlyIfKeyExist(c.key); break;
      }
      const TNodeOSM n = fx.node(c.tags);
      EXPECT_EQ(list.Filter(fx.file, n), c.expected) << c.b << " " << c.key << "=" << c.value << " kind " << kind;
    }
  }
}

TEST(OSMFilters, AnAbsentTextIsLookedUpAgainWhileXmlPoolsGrowButNotInOlt) {
  for (TFileTypeOSM kind : {ftOSM, ftOLT}) {
    FilterFixture fx(kind);
    TListFilterOSM list;
    list.OnlyKeyValue("railway", "rail");
    EXPECT_EQ(list.Filter(fx.file, fx.node({})), afCancel);
    // The pools grow (as they do while OSM XML is read) and the element has the tag now.
    const TNodeOSM n = fx.node({{"railway", "rail"}});
    EXPECT_EQ(list.Filter(fx.file, n), kind == ftOSM ? afAccept : afCancel) << kind;
  }
}

TEST(OSMFilters, TheListStopsAtTheFirstAnswerThatDropsTheElement) {
  struct StopFilter : TFilterOSM {
    StopFilter() : TFilterOSM("", "", false) {}
    TActionOSMFilter Filter(TOSMFile&, const TBaseOSM&) override { return afStop; }
  };
  FilterFixture fx(ftOSM);
  TListFilterOSM list;
  EXPECT_FALSE(list.Active());
  EXPECT_EQ(list.Filter(fx.file, fx.node({})), afAccept);
  list.Add(std::make_unique<StopFilter>());
  list.OnlyIfKeyExist("highway");
  EXPECT_TRUE(list.Active());
  EXPECT_EQ(list.Filter(fx.file, fx.node({{"highway", "primary"}})), afStop);
  TListFilterOSM second;
  second.ExcludeIfKeyExist("name");
  second.Add(std::make_unique<StopFilter>());
  EXPECT_EQ(second.Filter(fx.file, fx.node({{"name", "x"}})), afCancel);
}

TEST(OSMFilterBounds, PositionsAndBoxesInBothModes) {
  struct Case {
    double lat, lng;
    bool include, exclude;
  };
  TFilterBounds f;
  EXPECT_TRUE(f.IsValidPosition(10, 10));
  EXPECT_FALSE(f.IsValidPosition(-77, 10));
  f.Add(44, 8, 43, 7);  // NE, SW
  const Case cases[] = {
      {43.5, 7.5, true, false}, {44, 8, true, false},  {43, 7, true, false},  // borders count
      {44.01, 7.5, false, true}, {43.5, 6.9, false, true},
      {-77, 7.5, false, false}, {43.5, -77, false, false},  // the unreadable coordinate
  };
  for (const Case& c : cases) {
    f.FBoundsPosition = bpInclude;
    EXPECT_EQ(f.IsValidPosition(c.lat, c.lng), c.include) << c.lat << "," << c.lng;
    f.FBoundsPosition = bpExclude;
    EXPECT_EQ(f.IsValidPosition(c.lat, c.lng), c.exclude) << c.lat << "," << c.lng;
  }
  f.FBoundsPosition = bpInclude;
  EXPECT_TRUE(f.IsValidArea(43.2, 7.2, 43.8, 7.8));
  EXPECT_FALSE(f.IsValidArea(43.2, 7.2, 44.8, 7.8));  // partly outside
  f.FBoundsPosition = bpExclude;
  EXPECT_FALSE(f.IsValidArea(43.2, 7.2, 43.8, 7.8));
  EXPECT_TRUE(f.IsValidArea(43.2, 7.2, 44.8, 7.8));
  double a, b, c, d;
  EXPECT_TRUE(f.Get(0, a, b, c, d));
  EXPECT_EQ(a, 44);
  EXPECT_FALSE(f.Get(1, a, b, c, d));
  // A rectangle across the antimeridian.
  TFilterBounds dateLine;
  dateLine.Add(10, -170, -10, 170);
  EXPECT_TRUE(dateLine.IsValidPosition(0, 179));
  EXPECT_TRUE(dateLine.IsValidPosition(0, -179));
  EXPECT_FALSE(dateLine.IsValidPosition(0, 0));
}

}  // namespace
}  // namespace orvane
