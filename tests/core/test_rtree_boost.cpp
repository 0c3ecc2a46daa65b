// The R*-tree against Boost.Geometry's R*-tree (16 entries per node, at least 6) on the same
// 100,000 random rectangles: every query answers the same set of entries, with and without a
// filter. Boost is header-only and only needed to build this test (Debian libboost-dev).
#include <gtest/gtest.h>

#if __has_include(<boost/geometry/index/rtree.hpp>)

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/ulwrstar_tree.h"
#include "rtree_data.h"

namespace orvane {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using BValue = std::pair<BBox, int32_t>;
using BTree = bgi::rtree<BValue, bgi::rstar<16, 6>>;

// Boost's box constructor takes the minimum corner first, so this relies on m.Left holding the
// smaller X and Y and m.Right the larger.
BBox ToBoost(const TMBR& m) { return BBox(BPoint(m.Left.X, m.Left.Y), BPoint(m.Right.X, m.Right.Y)); }

TEST(RTreeAgainstBoost, EveryQueryFindsTheSameEntriesAsBoostsRStarTree) {
  const test::RData d = test::MakeRData(100000, 20240601);
  TRtree tree;
  BTree boostTree;
  for (size_t i = 0; i < d.boxes.size(); ++i) {
    // The tree is given the address of each item; d is const and declared before the tree, so the
    // items neither move nor die while it is in use. The cast only drops const, and the filter
    // below just reads id.
    ASSERT_TRUE(tree.insertObject(TRtree::toRObject(d.boxes[i], const_cast<test::RItem*>(&d.items[i]))));
    // Boost keeps the index i as its value, so the two answers can match only while items[i].id
    // equals i.
    boostTree.insert(BValue(ToBoost(d.boxes[i]), static_cast<int32_t>(i)));
  }
  ASSERT_EQ(boostTree.size(), d.boxes.size());

  const std::vector<TMBR> queries = test::MakeQueries(300, 4242);
  std::vector<TObject*> found;
  std::vector<BValue> boostFound;
  for (size_t k = 0; k < queries.size(); ++k) {
    for (const bool everyThird : {false, true}) {
      // The filter stays set on the tree between searches, so the unfiltered pass has to clear the
      // one left by the previous query.
      if (everyThird)
        tree.setFilter([](TObject* o, bool& accept) { accept = static_cast<test::RItem*>(o)->id % 3 == 0; });
      else
        tree.setFilter(nullptr);
      tree.findObjectsInArea(queries[k], found);

      // back_inserter only appends, so hits from the previous pass would otherwise be counted
      // again.
      boostFound.clear();
      if (everyThird)
        boostTree.query(bgi::intersects(ToBoost(queries[k])) &&
                            bgi::satisfies([](const BValue& v) { return v.second % 3 == 0; }),
                        std::back_inserter(boostFound));
      else
        boostTree.query(bgi::intersects(ToBoost(queries[k])), std::back_inserter(boostFound));
      std::vector<int32_t> boostIds;
      for (const BValue& v : boostFound) boostIds.push_back(v.second);
      // Hits arrive in an order that depends on each tree's node layout, so both sides are
      // compared as sorted ids.
      std::sort(boostIds.begin(), boostIds.end());

      ASSERT_EQ(test::SortedIds(found), boostIds) << "query " << k << (everyThird ? " filtered" : "");
    }
  }
}

}  // namespace
}  // namespace orvane

#else

// Keeps the same test name as the real one, so a build without Boost reports a skip instead of
// silently losing the test.
TEST(RTreeAgainstBoost, EveryQueryFindsTheSameEntriesAsBoostsRStarTree) {
  GTEST_SKIP() << "Boost.Geometry headers not found (Debian package libboost-dev)";
}

#endif
