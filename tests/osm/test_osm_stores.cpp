// Element stores: partitions by id, lazy sorting, ownership of refused duplicates, reading by
// position, and searches by id, radius, box and tag compared with a brute-force walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "osm/ulwOSM.h"

namespace orvane {
namespace {

std::unique_ptr<TNodeOSM> node(int64_t id, double lat = 0, double lng = 0) {
  auto n = std::make_unique<TNodeOSM>();
  n->Id = id;
  n->Lat = lat;
  n->Lng = lng;
  return n;
}

TEST(OSMPartitions, IdsGoToThePartitionOfTheirFirstCharacter) {
  struct Case {
    int64_t id;
    int32_t partition;
  };
  const Case cases[] = {
      {1, 1},  {19, 1}, {2, 2},  {9, 9}, {90, 9}, {123, 1}, {8, 8}, {87654321, 8},
      {0, 9},  {-5, 9}, {-1234567890123456789, 9},
      {1234567890123456789, 1}, {9223372036854775807, 9}, {5000000000000000000, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSMPartitionOfId(c.id), c.partition) << c.id;
    EXPECT_EQ(OSMPartitionOfKey(std::to_string(c.id)), c.partition) << c.id;
  }
  EXPECT_EQ(OSMPartitionOfKey("+7"), 9);
}

TEST(OSMPartitions, AddFindAndGetThroughThePartitions) {
  TUniqueStringList keys, values;
  TNodeMultList store(&keys, &values);
  for (int64_t id : {19, 1, 123, 2, -5, 90}) {
    auto n = node(id);
    EXPECT_TRUE(store.Add(std::to_string(id), n));
    EXPECT_EQ(n, nullptr);
  }
  auto none = node(7);
  EXPECT_FALSE(store.Add("", none));  // nothing for an empty key
  EXPECT_NE(none, nullptr);
  EXPECT_FALSE(store.Partition(1).Sorted());
  // Unsorted, in file order: Get walks partitions 1..9.
  std::vector<int64_t> order;
  for (int32_t i = 0; i < store.Count(); ++i) order.push_back(store.Get(i)->Id);
  EXPECT_EQ(order, (std::vector<int64_t>{19, 1, 123, 2, -5, 90}));
  EXPECT_EQ(store.Get(store.Count()), nullptr);
  EXPECT_EQ(store.Get(-1), nullptr);
  // The first lookup sorts the partition.
  ASSERT_NE(store.Find(19), nullptr);
  EXPECT_EQ(store.Find(19)->Id, 19);
  EXPECT_TRUE(store.Partition(1).Sorted());
  EXPECT_EQ(store.Get(0)->Id, 1);
  EXPECT_EQ(store.Find("-5")->Id, -5);
  EXPECT_EQ(store.Find("abc"), nullptr);
  EXPECT_EQ(store.Find(3), nullptr);
  // Insertions keep a sorted partition in order.
  auto n15 = node(15);
  EXPECT_TRUE(store.Add(n15));
  order.clear();
  for (int32_t i = 0; i < store.Partition(1).Count(); ++i) order.push_back(store.Partition(1).Get(i)->Id);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 15, 19, 123}));
}

// Under AddressSanitizer a double free or a leak of either element fails this test too.
TEST(OSMPartitions, ADuplicateOfferedToASortedPartitionStaysWithTheCaller) {
  TUniqueStringList keys, values;
  TNodeMultList store(&keys, &values);
  auto first = node(42, 1);
  ASSERT_TRUE(store.Add(first));
  EXPECT_EQ(first, nullptr);
  TNodeOSM* stored = store.LastAdded();
  ASSERT_EQ(store.Find(42), stored);  // sorts
  auto again = node(42, 2);
  EXPECT_FALSE(store.Add(again));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Lat, 2);
  EXPECT_EQ(store.Find(42), stored);
  EXPECT_EQ(store.Find(42)->Lat, 1);
  // removeLast after a refused Add leaves the stored element alone.
  EXPECT_FALSE(store.removeLast());
  EXPECT_EQ(store.Find(42), stored);
  EXPECT_EQ(store.Count(), 1);
}

TEST(OSMPartitions, RemoveLastTakesTheElementJustAddedSortedOrNot) {
  TUniqueStringList keys, values;
  TWayMultList ways(nullptr, &values, &keys);
  for (int64_t id : {30, 10, 20}) {
    auto w = std::make_unique<TWayOSM>();
    w->Id = id;
    ways.Add(w);
  }
  EXPECT_TRUE(ways.removeLast());  // 20, the last entry of an unsorted partition
  EXPECT_EQ(ways.Find(20), nullptr);
  auto w = std::make_unique<TWayOSM>();
  w->Id = 25;
  ways.Add(w);  // into partition 2, sorted by the lookup above
  EXPECT_NE(ways.Find(25), nullptr);
  EXPECT_TRUE(ways.removeLast());
  EXPECT_EQ(ways.Find(25), nullptr);
  EXPECT_FALSE(ways.removeLast());
  EXPECT_EQ(ways.Count(), 2);
  auto taken = ways.Delete("30");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Id, 30);
  EXPECT_EQ(ways.Count(), 1);
}

// The partitions keep elements in slots that never move: growing, sorting and packing leave every
// pointer and every tag in place; an element taken out owns its tags beyond the store's life; a
// slot freed by removeLast takes the next element (reading with filters does not grow the store).
TEST(OSMPartitions, StoredElementsStayPutThroughGrowthSortingAndPacking) {
  TUniqueStringList keys, values;
  auto store = std::make_unique<TNodeMultList>(&keys, &values);
  std::vector<TNodeOSM*> stored;
  for (int64_t i = 0; i < 5000; ++i) {
    auto n = node((i * 7919) % 100003 + 1, i);
    for (uint32_t t = 0; t < static_cast<uint32_t>(i % 4); ++t) n->addKeyValue(t, static_cast<uint32_t>(i));
    ASSERT_TRUE(store->Add(n));
    stored.push_back(store->LastAdded());
  }
  auto check = [&](const char* when) {
    for (size_t i = 0; i < stored.size(); ++i) {
      ASSERT_EQ(store->Find(stored[i]->Id), stored[i]) << when << " " << i;
      ASSERT_EQ(stored[i]->Lat, static_cast<double>(i)) << when;
      ASSERT_EQ(stored[i]->CountKeyValues(), i % 4) << when;
      for (uint32_t t = 0; t < stored[i]->KeyValues.size(); ++t)
        ASSERT_EQ(stored[i]->KeyValues[t], t % 2 ? i : t / 2) << when << " " << i;
    }
  };
  check("sorted");
  store->Pack();
  check("packed");
  EXPECT_TRUE(stored[3]->KeyValues.lent());
  stored[3]->addKeyValue(7, 8);  // a change after packing copies the ids out
  EXPECT_EQ(stored[3]->CountKeyValues(), 4u);
  EXPECT_EQ(stored[4]->CountKeyValues(), 0u);
  EXPECT_EQ(stored[5]->KeyValues[1], 5u);
  std::unique_ptr<TNodeOSM> taken = store->Partition(OSMPartitionOfId(stored[7]->Id)).Delete(stored[7]->Id);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(taken->KeyValues.lent());
  auto extra = node(200001);
  ASSERT_TRUE(store->Add(extra));
  TNodeOSM* slot = store->LastAdded();
  EXPECT_TRUE(store->removeLast());
  auto next = node(200002);
  ASSERT_TRUE(store->Add(next));
  EXPECT_EQ(store->LastAdded(), slot);
  store.reset();
  ASSERT_EQ(taken->CountKeyValues(), 3u);  // read after the store is gone
  EXPECT_EQ(taken->KeyValues[5], 7u);
}

// ---- Searches against brute force ---------------------------------------------------------------

struct RandomStores {
  TUniqueStringList keys, values;
  TNodeMultList nodes{&keys, &values};
  TWayMultList ways{&nodes, &values, &keys};
  std::vector<TNodeOSM*> allNodes;
  std::vector<TWayOSM*> allWays;

  RandomStores() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lat(43.70, 43.76), lng(7.38, 7.45);
    const char* kinds[] = {"cafe", "bar", "bench", "Cafe"};
    keys.GetID("junction");
    values.GetID("yes");
    for (int i = 0; i < 3000; ++i) {
      auto n = node(1000 + i * 7919 % 100000 + i * 100000, lat(rng), lng(rng));
      if (i % 3 == 0) n->addKeyValue(keys.GetID("amenity"), values.GetID(kinds[i % 4]));
      if (i % 5 == 0) n->addKeyValue(keys.GetID("name"), values.GetID("n" + std::to_string(i % 11)));
      nodes.Add(n);
      allNodes.push_back(nodes.LastAdded());
    }
    for (int i = 0; i < 600; ++i) {
      auto w = std::make_unique<TWayOSM>();
      w->Id = 5 + i * 13;
      w->ResetBounds();
      for (int j = 0; j < 4; ++j) {
        TNodeOSM* p = allNodes[(i * 5 + j * 17) % allNodes.size()];
        w->Nodes.Add(p);
        w->IncludeInBounds(p->Lat, p->Lng);
      }
      if (i % 2) w->addKeyValue(keys.GetID("highway"), values.GetID(i % 4 == 1 ? "primary" : "service"));
      ways.Add(w);
      allWays.push_back(ways.LastAdded());
    }
    nodes.FBounds = TBoundsLatLng{43.75, 7.44, 43.71, 7.39};
    ways.FBounds = nodes.FBounds;
  }
};

std::set<int64_t> ids(const std::vector<TNodeOSM*>& v) {
  std::set<int64_t> s;
  for (auto* e : v) s.insert(e->Id);
  return s;
}
std::set<int64_t> ids(const std::vector<TWayOSM*>& v) {
  std::set<int64_t> s;
  for (auto* e : v) s.insert(e->Id);
  return s;
}

TEST(OSMSearches, LookupsByIdFindEveryElementAndNothingElse) {
  RandomStores s;
  for (TNodeOSM* n : s.allNodes) ASSERT_EQ(s.nodes.Find(n->Id), n);
  for (TWayOSM* w : s.allWays) ASSERT_EQ(s.ways.Find(w->Id), w);
  EXPECT_EQ(s.nodes.Find(int64_t{999}), nullptr);
  EXPECT_EQ(s.ways.Find(int64_t{6}), nullptr);
}

TEST(OSMSearches, BoxAndRadiusSearchesEqualABruteForceWalk) {
  RandomStores s;
  const TBoundsLatLng boxes[] = {{43.73, 7.42, 43.72, 7.40}, {43.76, 7.45, 43.70, 7.38}, {10, 10, 9, 9}};
  for (const TBoundsLatLng& b : boxes) {
    std::vector<TNodeOSM*> wantNodes;
    for (TNodeOSM* n : s.allNodes)
      if (n->KeyValues.size() >= 2 && n->Lat >= b.SWLat && n->Lat <= b.NELat && n->Lng >= b.SWLng && n->Lng <= b.NELng)
        wantNodes.push_back(n);
    EXPECT_EQ(s.nodes.Search(b.NELat, b.NELng, b.SWLat, b.SWLng), static_cast<int32_t>(wantNodes.size()));
    EXPECT_EQ(ids(s.nodes.FFindNodeList.FList), ids(wantNodes));
    std::vector<TWayOSM*> wantWays;
    for (TWayOSM* w : s.allWays)
      if (!(w->Bounds.SWLat > b.NELat || w->Bounds.NELat < b.SWLat || w->Bounds.SWLng > b.NELng ||
            w->Bounds.NELng < b.SWLng))
        wantWays.push_back(w);
    EXPECT_EQ(s.ways.Search(b.NELat, b.NELng, b.SWLat, b.SWLng), static_cast<int32_t>(wantWays.size()));
    EXPECT_EQ(ids(s.ways.FFindWayList.FList), ids(wantWays));
  }
  // Radius: the box around the point at that distance.
  double swLat, swLng, neLat, neLng;
  boundingCoordinates(43.73, 7.42, 0.5, swLat, swLng, neLat, neLng);
  const int32_t inBox = s.nodes.Search(neLat, neLng, swLat, swLng);
  EXPECT_GT(inBox, 0);
  EXPECT_EQ(s.nodes.Search(0.5, 43.73, 7.42), inBox);
  EXPECT_EQ(s.nodes.Search(1.0, 0.0, 0.0), 0);  // nothing near: the result list is emptied
  EXPECT_EQ(s.nodes.FFindNodeList.Count(), 0);
}

TEST(OSMSearches, TagSearchesEqualABruteForceWalk) {
  RandomStores s;
  auto want = [&](const char* key, std::vector<std::string> vals) {
    std::set<int64_t> out;
    const int32_t k = s.keys.indexOf(key);
    for (TNodeOSM* n : s.allNodes) {
      if (n->Lat < 43.71 || n->Lat > 43.75 || n->Lng < 7.39 || n->Lng > 7.44) continue;
      for (uint32_t i = 0; i + 1 < n->KeyValues.size(); i += 2) {
        if (static_cast<int32_t>(n->KeyValues[i]) != k && *key) continue;
        const std::string& v = s.values.Get(n->KeyValues[i + 1]);
        if (vals.empty() || std::find(vals.begin(), vals.end(), v) != vals.end()) out.insert(n->Id);
      }
    }
    return out;
  };
  struct Case {
    const char* key;
    const char* values;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"amenity", nullptr, {}},
      {"amenity", "cafe|bar", {"cafe", "bar"}},
      {"amenity", "cafe", {"cafe"}},          // "Cafe" is another value
      {"amenity", "cafe|nosuch", {"cafe"}},   // a value no element has finds nothing for it
      {"", nullptr, {}},                       // every tagged element
  };
  for (const Case& c : cases) {
    const int32_t n = c.values ? s.nodes.Search(c.key, c.values) : s.nodes.Search(c.key);
    const auto expected = want(c.key, c.list);
    EXPECT_EQ(n, static_cast<int32_t>(expected.size())) << c.key << " " << (c.values ? c.values : "");
    EXPECT_EQ(ids(s.nodes.FFindNodeList.FList), expected) << c.key;
  }
  EXPECT_EQ(s.nodes.Search("nosuchkey"), 0);
  EXPECT_EQ(s.nodes.Search("amenity", "nosuch"), 0);
  EXPECT_GT(s.ways.Search("highway", "primary"), 0);
  for (TWayOSM* w : s.ways.FFindWayList.FList) EXPECT_EQ(s.values.Get(w->KeyValues[1]), "primary");
}

TEST(OSMSearches, UnknownDataBoundsDoNotHideEveryElementFromTagSearches) {
  RandomStores s;
  s.nodes.FBounds = TBoundsLatLng{-1, -1, -1, -1};  // a file without <bounds>
  EXPECT_EQ(s.nodes.Search("amenity"), 1000);
}

TEST(OSMStores, ReadKeyAndDistinctValuesByPosition) {
  RandomStores s;
  EXPECT_EQ(s.nodes.ReadKey(0, "amenity"), s.values.Get(s.nodes.Get(0)->KeyValues[1]));
  EXPECT_EQ(s.nodes.ReadKey(1, "amenity"), "");
  EXPECT_EQ(s.nodes.ReadKey(-1, "amenity"), "");
  EXPECT_EQ(s.nodes.ReadKey(0, "nosuch"), "");
  std::vector<std::string> vals{"bar"};
  EXPECT_EQ(s.nodes.ReadValuesForKey("amenity", &vals), 4);
  std::sort(vals.begin(), vals.end());
  EXPECT_EQ(vals, (std::vector<std::string>{"Cafe", "bar", "bench", "cafe"}));
  EXPECT_EQ(s.nodes.ReadValuesForKey("amenity", nullptr), 0);
}

}  // namespace
}  // namespace orvane
