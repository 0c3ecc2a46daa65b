// The R*-tree: node helpers, the shape of the tree after splits, search and filter, coordinates
// far from the origin, and the answers on 100,000 random rectangles against a brute-force scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ulwrstar_tree.h"
#include "rtree_data.h"

namespace orvane {
namespace {

using test::BruteForce;
using test::MakeQueries;
using test::MakeRData;
using test::RData;
using test::RItem;
using test::SortedIds;

// The corners are kept as given, without sorting, so a test can also build a rectangle with its
// corners swapped.
TMBR Box(double lx, double ly, double rx, double ry) { return TMBR{{lx, ly}, {rx, ry}}; }

// Checks what every operation must leave behind: leaves all at level 0 and at the same depth
// (Height levels below the root), every node but the root holding 6..16 entries or children,
// parent links and levels that agree, every entry reachable once, and every rectangle the exact
// union of its contents. Returns the number of entries.
int32_t CheckTree(const TRtree& tree) {
  int32_t entries = 0;
  // One counter per node in the tree's storage, so a node that is still counted but no longer
  // linked from the root shows up as 0.
  std::vector<int32_t> seen(static_cast<size_t>(tree.NodeCount()), 0);
  // A local functor is used because the walk has to call itself. Its members are references, so
  // all recursion levels add to the same counters.
  struct Walk {
    const TRtree& tree;
    std::vector<int32_t>& seen;
    int32_t& entries;
    void operator()(int32_t index, int32_t depth) {
      const TRNode& n = tree.getNode(index);
      ++seen[static_cast<size_t>(index)];
      // The root is at depth 0 and must have Level equal to Height. Together with the check below
      // that leaves are at level 0, this forces every leaf to depth Height.
      EXPECT_EQ(n.Level(), tree.Height() - depth) << "node " << index;
      const size_t count = n.isLeaf() ? n.Objects().size() : n.Children().size();
      EXPECT_LE(count, 16u) << "node " << index;
      // The root is exempt from the minimum: it may be an empty leaf, or have just two children
      // after a split.
      if (index != tree.RootIndex()) {
        EXPECT_GE(count, 6u) << "node " << index;
      }
      // Only an empty node gets here, and the lines below read its first element.
      if (count == 0) return;
      // The union starts from the first entry or child, not from a zero rectangle. Starting at
      // zero would pull the origin into the expected box and reject correct nodes whose contents
      // are all negative.
      TMBR u{{n.isLeaf() ? n.Objects()[0].mbr.Left : tree.getNode(n.Children()[0]).mbr().Left},
             {n.isLeaf() ? n.Objects()[0].mbr.Right : tree.getNode(n.Children()[0]).mbr().Right}};
      auto grow = [&u](const TMBR& m) {
        u.Left.X = std::min(u.Left.X, m.Left.X);
        u.Left.Y = std::min(u.Left.Y, m.Left.Y);
        u.Right.X = std::max(u.Right.X, m.Right.X);
        u.Right.Y = std::max(u.Right.Y, m.Right.Y);
      };
      if (n.isLeaf()) {
        EXPECT_EQ(n.Level(), 0);
        for (const TRObject& o : n.Objects()) grow(o.mbr);
        entries += static_cast<int32_t>(n.Objects().size());
      } else {
        for (int32_t c : n.Children()) {
          // Parent links are stored separately from the child lists, so a split that moves a child
          // must update both.
          EXPECT_EQ(tree.getNode(c).Parent(), index) << "child " << c;
          grow(tree.getNode(c).mbr());
          (*this)(c, depth + 1);
        }
      }
      // Exact equality is right here, because a union only picks existing coordinates with min and
      // max and never rounds. A box that is merely large enough fails.
      EXPECT_EQ(n.mbr(), u) << "node " << index;
    }
  } walk{tree, seen, entries};
  walk(tree.RootIndex(), 0);
  // A count of 0 means an orphaned node, and 2 or more means that two parents list the same child.
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "node " << i << " reached";
  return entries;
}

// ---- Node helpers -----------------------------------------------------------------------------------

TEST(RTreeNode, AreaMarginOverlapAndIntersection) {
  TRNode n;
  n.setMbr(Box(0, 0, 4, 2));
  EXPECT_DOUBLE_EQ(n.Area(), 8);
  // The margin is the full perimeter, 2 * (4 + 2) = 12, not half of it.
  EXPECT_DOUBLE_EQ(n.margin(), 12);
  struct Case {
    TMBR other;
    double overlap;
    bool intersects;
  };
  // The node covers x 0..4 and y 0..2. The crossing box shares x 1..3 and y 1..2, so the overlap
  // is 2 * 1 = 2. Intersection counts shared edges and corners while overlap measures area, so the
  // two answers differ for boxes that only touch.
  const Case cases[] = {
      {Box(1, 1, 3, 5), 2, true},       // crossing
      {Box(-1, -1, 5, 3), 8, true},     // containing
      {Box(4, 0, 6, 2), 0, true},       // touching the right edge: no area, but it meets
      {Box(4, 2, 5, 3), 0, true},       // touching a corner
      {Box(2, 1, 2, 1), 0, true},       // a point inside
      {Box(4.001, 0, 6, 2), 0, false},  // just off
      {Box(0, -3, 4, -0.5), 0, false},  // below
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(n.Overlap(c.other), c.overlap);
    EXPECT_EQ(n.isIntersected(c.other), c.intersects);
    // The static form gets its arguments in the opposite order, which also checks that the test is
    // symmetric.
    EXPECT_EQ(TRNode::isIntersected(c.other, n.mbr()), c.intersects);
  }
}

TEST(RTreeNode, IndexedAccessGrowsOnlyWithinTheCapacity) {
  TRNode n;
  EXPECT_EQ(n.Parent(), kRTreeNoParent);
  // A negative index other than the marker is stored as kRTreeNoParent, so callers need to compare
  // with one value only.
  n.setParent(-3);
  EXPECT_EQ(n.Parent(), kRTreeNoParent);
  n.setParent(4);
  EXPECT_EQ(n.Parent(), 4);

  // Setting slot 2 of a fresh node extends the list to three slots and turns the node into an
  // inner one.
  n.setChild(2, 7);
  EXPECT_FALSE(n.isLeaf());
  ASSERT_EQ(n.Children().size(), 3u);
  EXPECT_EQ(n.getChild(2), 7);
  // Reading outside the list, above or below, gives -1 instead of failing.
  EXPECT_EQ(n.getChild(3), -1);
  EXPECT_EQ(n.getChild(-1), -1);
  n.setChild(16, 9);  // beyond the capacity: ignored
  n.setChild(-1, 9);
  EXPECT_EQ(n.Children().size(), 3u);
  // Slot 15 is the last of the 16, so this write is accepted and the list grows from 3 to 16.
  n.setChild(15, 9);
  EXPECT_EQ(n.Children().size(), 16u);

  TRNode leaf;
  RItem a(1);
  leaf.setObject(0, TRObject{Box(1, 1, 2, 2), &a});
  EXPECT_TRUE(leaf.isLeaf());
  EXPECT_EQ(leaf.getObject(0).idx, &a);
  // For entries, a null idx plays the part that -1 plays for children.
  EXPECT_EQ(leaf.getObject(1).idx, nullptr);
  leaf.setObject(16, TRObject{Box(1, 1, 2, 2), &a});
  EXPECT_EQ(leaf.Objects().size(), 1u);

  // The copy holds the same item pointer, so the item itself is not duplicated.
  const TRNode copy(leaf);
  EXPECT_EQ(copy.getObject(0).idx, &a);
  EXPECT_TRUE(copy.isLeaf());
}

TEST(RTree, ToRObjectNormalisesTheCornersOfTheFourCoordinateForm) {
  RItem a(0);
  // Each axis is sorted separately: x from 5 and 1 to 1..5, y from 8 and 2 to 2..8.
  const TRObject o = TRtree::toRObject(5, 8, 1, 2, &a);
  EXPECT_EQ(o.mbr, Box(1, 2, 5, 8));
  EXPECT_EQ(o.idx, &a);
  // The rectangle form keeps what it is given.
  EXPECT_EQ(TRtree::toRObject(Box(5, 8, 1, 2), &a).mbr, Box(5, 8, 1, 2));
}

// ---- Shape of the tree ------------------------------------------------------------------------------

TEST(RTree, SixteenEntriesStayInTheRootLeafAndTheSeventeenthSplitsIt) {
  TRtree tree;
  std::vector<RItem> items;
  // All items are created before the first address is taken. The tree keeps pointers, and a vector
  // that grew later could move its elements and leave them dangling.
  for (int32_t i = 0; i < 17; ++i) items.emplace_back(i);
  for (int32_t i = 0; i < 16; ++i) ASSERT_TRUE(tree.insertObject(i, i, i + 0.5, i + 0.5, &items[i]));
  EXPECT_EQ(tree.Height(), 0);
  EXPECT_TRUE(tree.getNode(tree.RootIndex()).isLeaf());
  EXPECT_EQ(tree.getNode(tree.RootIndex()).Objects().size(), 16u);

  ASSERT_TRUE(tree.insertObject(16, 16, 16.5, 16.5, &items[16]));
  EXPECT_EQ(tree.Height(), 1);
  const TRNode& root = tree.getNode(tree.RootIndex());
  EXPECT_FALSE(root.isLeaf());
  EXPECT_EQ(root.Level(), 1);
  ASSERT_EQ(root.Children().size(), 2u);
  const size_t a = tree.getNode(root.Children()[0]).Objects().size();
  const size_t b = tree.getNode(root.Children()[1]).Objects().size();
  // With at least 6 entries on each side, 17 can divide only between 6 + 11 and 11 + 6.
  EXPECT_GE(a, 6u);
  EXPECT_GE(b, 6u);
  EXPECT_EQ(a + b, 17u);
  // Entries on a diagonal split cleanly: the two leaves do not overlap.
  EXPECT_DOUBLE_EQ(tree.getNode(root.Children()[0]).Overlap(tree.getNode(root.Children()[1]).mbr()), 0);
  EXPECT_EQ(CheckTree(tree), 17);
}

TEST(RTree, ManyInsertionsKeepEveryNodeBetweenSixAndSixteenAndTheLeavesLevel) {
  const RData d = MakeRData(20000, 7);
  TRtree tree;
  // The cast only satisfies the pointer type of an entry; these tests read the ids and do not
  // change the items.
  for (size_t i = 0; i < d.boxes.size(); ++i)
    ASSERT_TRUE(tree.insertObject(TRtree::toRObject(d.boxes[i], const_cast<RItem*>(&d.items[i]))));
  EXPECT_EQ(CheckTree(tree), 20000);
  // Height does not count the leaf level. Height 2 means three levels and at most 16 * 16 * 16 =
  // 4,096 entries, while Height 3 allows 65,536.
  EXPECT_GE(tree.Height(), 3);  // 20,000 entries cannot fit in three levels of 16
  EXPECT_LE(tree.Height(), 6);  // nor need more than log6 of the count
}

TEST(RTree, ClearLeavesOneEmptyLeafRoot) {
  TRtree tree;
  std::vector<RItem> items;
  for (int32_t i = 0; i < 100; ++i) items.emplace_back(i);
  for (int32_t i = 0; i < 100; ++i) tree.insertObject(i, 0, i, 0, &items[i]);
  ASSERT_GT(tree.Height(), 0);
  tree.Clear();
  EXPECT_EQ(tree.Height(), 0);
  EXPECT_EQ(tree.NodeCount(), 1);
  EXPECT_EQ(tree.RootIndex(), 0);
  // The list starts with a stale pointer, so an empty result also shows that the search clears
  // what the caller passes in.
  std::vector<TObject*> found{&items[0]};
  tree.findObjectsInArea(Box(-1e9, -1e9, 1e9, 1e9), found);
  EXPECT_TRUE(found.empty());
  // The tree works again after Clear.
  tree.insertObject(3, 3, 3, 3, &items[3]);
  tree.findObjectsInArea(Box(0, 0, 5, 5), found);
  EXPECT_EQ(found, std::vector<TObject*>{&items[3]});
}

// ---- Search -----------------------------------------------------------------------------------------

TEST(RTree, SearchFindsTouchingSwappedAndRepeatedEntries) {
  TRtree tree;
  RItem swapped(0), twice(1), far(2);
  // This is stored as the rectangle from (2, 4) to (10, 20), which the first three searches rely
  // on.
  tree.insertObject(10, 20, 2, 4, &swapped);  // corners given upper first
  tree.insertObject(30, 30, 31, 31, &twice);
  // The same item with the same rectangle is a second entry, not a replacement, so a search
  // reports it twice.
  tree.insertObject(30, 30, 31, 31, &twice);
  tree.insertObject(100, 100, 101, 101, &far);
  std::vector<TObject*> found;

  tree.findObjectsInArea(Box(5, 10, 6, 11), found);  // inside the normalised rectangle
  EXPECT_EQ(found, std::vector<TObject*>{&swapped});
  tree.findObjectsInArea(Box(10, 20, 15, 25), found);  // touching only its upper corner
  EXPECT_EQ(found, std::vector<TObject*>{&swapped});
  tree.findObjectsInArea(Box(-5, 4, 2, 4), found);  // touching its lower edge with a flat box
  EXPECT_EQ(found, std::vector<TObject*>{&swapped});
  tree.findObjectsInArea(Box(31, 31, 40, 40), found);
  EXPECT_EQ(found, (std::vector<TObject*>{&twice, &twice}));
  // Touching has no tolerance: an offset of 0.0001 past the right edge at 31 is already a miss.
  tree.findObjectsInArea(Box(31.0001, 31, 40, 40), found);
  EXPECT_TRUE(found.empty());
}

TEST(RTree, FilterSeesEachCandidateOnceAndDecidesWhatIsListed) {
  const RData d = MakeRData(3000, 11);
  TRtree tree;
  for (size_t i = 0; i < d.boxes.size(); ++i)
    tree.insertObject(TRtree::toRObject(d.boxes[i], const_cast<RItem*>(&d.items[i])));
  const TMBR q = Box(-30, -20, 40, 25);
  const std::vector<int32_t> all = BruteForce(d, q);
  // Guards the test against becoming trivial, since an empty candidate set would pass the
  // comparisons below.
  ASSERT_GT(all.size(), 50u);

  std::vector<int32_t> offered;
  tree.setFilter([&offered](TObject* o, bool& accept) {
    // The flag arrives as true, so a filter that leaves it alone accepts the object.
    EXPECT_TRUE(accept);
    offered.push_back(static_cast<RItem*>(o)->id);
    accept = static_cast<RItem*>(o)->id % 3 == 0;
  });
  std::vector<TObject*> found;
  tree.findObjectsInArea(q, found);
  // Objects are offered in tree order, which depends on how nodes were split, so the ids are
  // sorted before comparing. A candidate offered twice would still show as a repeated id.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, all);
  EXPECT_EQ(SortedIds(found), BruteForce(d, q, true));

  // A filter that rejects everything leaves the list empty, and the list is emptied first.
  tree.setFilter([](TObject*, bool& accept) { accept = false; });
  found.assign(5, nullptr);
  tree.findObjectsInArea(q, found);
  EXPECT_TRUE(found.empty());
  tree.setFilter(nullptr);
  // Five null pointers stand in for an old answer. The query matches nothing, so they have to be
  // removed even when no object is found.
  found.assign(5, nullptr);
  tree.findObjectsInArea(Box(500, 500, 501, 501), found);
  EXPECT_TRUE(found.empty());
}

TEST(RTree, AFilterThatRaisesOrChangesTheTreeLeavesNoHalfAnswer) {
  TRtree tree;
  std::vector<RItem> many;
  // The ids 100 to 139 also serve as x positions, so all 40 entries lie inside the query and are
  // spread over more than one leaf.
  for (int32_t i = 0; i < 40; ++i) many.emplace_back(100 + i);
  for (RItem& m : many) tree.insertObject(m.id, 0, m.id, 0, &m);
  int calls = 0;
  tree.setFilter([&calls](TObject*, bool&) {
    // By the 20th call 19 objects have been accepted, so a list filled along the way would hold a
    // partial answer when the exception leaves the search.
    if (++calls == 20) throw std::runtime_error("filter failed");
  });
  std::vector<TObject*> found;
  EXPECT_THROW(tree.findObjectsInArea(Box(0, -1, 1000, 1), found), std::runtime_error);
  EXPECT_TRUE(found.empty());
  tree.Clear();

  RItem a(0), b(1);
  tree.insertObject(0, 0, 1, 1, &a);
  // Changing the tree while it is being searched is refused with EListError, which passes through
  // the filter and out of findObjectsInArea.
  tree.setFilter([&](TObject*, bool&) { tree.insertObject(5, 5, 6, 6, &b); });
  EXPECT_THROW(tree.findObjectsInArea(Box(0, 0, 1, 1), found), EListError);
  tree.setFilter([&](TObject*, bool&) { tree.Clear(); });
  EXPECT_THROW(tree.findObjectsInArea(Box(0, 0, 1, 1), found), EListError);
  // The tree is usable after the refused change.
  tree.setFilter(nullptr);
  EXPECT_TRUE(tree.insertObject(5, 5, 6, 6, &b));
  tree.findObjectsInArea(Box(0, 0, 10, 10), found);
  // Exactly one 0 and one 1 show that the refused Clear removed nothing and the refused insertion
  // of b added nothing.
  EXPECT_EQ(SortedIds(found), (std::vector<int32_t>{0, 1}));
}

TEST(RTree, RectanglesWithNaNAreRefusedAndInfinitiesAreKept) {
  TRtree tree;
  RItem a(0), b(1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Comparisons with NaN are false, so such a rectangle could not be placed or found by min and
  // max. A single NaN is enough for refusal, in either form of insertObject.
  EXPECT_FALSE(tree.insertObject(nan, 0, 1, 1, &a));
  EXPECT_FALSE(tree.insertObject(TRObject{Box(0, 0, 1, nan), &a}));
  EXPECT_TRUE(tree.insertObject(-inf, 2, inf, 3, &b));  // a band across the whole plane
  std::vector<TObject*> found;
  tree.findObjectsInArea(Box(-1e300, -1e300, 1e300, 1e300), found);
  EXPECT_EQ(found, std::vector<TObject*>{&b});
  // A point far out on x but within 2..3 on y. Infinite edges compare in the normal order, so the
  // band contains it.
  tree.findObjectsInArea(Box(1e200, 2.5, 1e200, 2.5), found);
  EXPECT_EQ(found, std::vector<TObject*>{&b});
}

// ---- Coordinates --------------------------------------------------------------------------------

// Node rectangles are computed from their contents only, so entries anywhere are found, and the
// rectangles of nodes holding only negative coordinates do not reach out to the origin.
TEST(RTree, EntriesFarFromTheOriginAreFoundAndNodesHugThem) {
  struct Case {
    const char* what;
    double originX, originY, spread;
  };
  const Case cases[] = {
      {"south-west degrees", -170, -80, 10},
      {"pixels at zoom 20", 1.4e8, 9.1e7, 5e4},
      {"negative metres", -2.0e7, -1.5e7, 1e5},
      {"beyond 9999 on one axis", 15000, 10, 100},
      {"huge", 1e15, -1e15, 1e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRtree tree;
    std::vector<RItem> items;
    for (int32_t i = 0; i < 400; ++i) items.emplace_back(i);
    for (int32_t i = 0; i < 400; ++i) {
      // 37 and 91 share no factor with 400, so x and y each take 400 distinct steps in a scattered
      // order. For i = 11, 407 % 400 = 7, which puts x at -170 + 10 * 7 / 400 = -169.825 in the
      // first case.
      const double x = c.originX + c.spread * ((i * 37) % 400) / 400.0;
      const double y = c.originY + c.spread * ((i * 91) % 400) / 400.0;
      ASSERT_TRUE(tree.insertObject(x, y, x + c.spread / 1000, y + c.spread / 1000, &items[i]));
    }
    ASSERT_GE(tree.Height(), 1);
    EXPECT_EQ(CheckTree(tree), 400);
    const TMBR& rootBox = tree.getNode(tree.RootIndex()).mbr();
    EXPECT_GE(rootBox.Left.X, c.originX);
    EXPECT_GE(rootBox.Left.Y, c.originY);
    // The last step starts at 0.9975 of the spread and the entry adds 0.001, so 1.001 leaves a
    // little room. The term scaled by the origin absorbs rounding where coordinates are huge.
    EXPECT_LE(rootBox.Right.X, c.originX + c.spread * 1.001 + 1e-9 * std::abs(c.originX));
    EXPECT_LE(rootBox.Right.Y, c.originY + c.spread * 1.001 + 1e-9 * std::abs(c.originY));
    std::vector<TObject*> found;
    for (int32_t i = 0; i < 400; i += 13) {
      const double x = c.originX + c.spread * ((i * 37) % 400) / 400.0;
      const double y = c.originY + c.spread * ((i * 91) % 400) / 400.0;
      // The query is a single point on the entry's lower corner, computed by the same expression
      // as at insertion so that both give the same double. Other entries may cover the point too,
      // so only membership is checked.
      tree.findObjectsInArea(Box(x, y, x, y), found);
      EXPECT_NE(std::find(found.begin(), found.end(), &items[i]), found.end()) << "entry " << i;
    }
  }
}

TEST(RTree, AnEntryOutsideItsLeafsFormerRectangleIsFound) {
  TRtree tree;
  std::vector<RItem> items;
  for (int32_t i = 0; i < 60; ++i) items.emplace_back(i);
  for (int32_t i = 0; i < 40; ++i) tree.insertObject(i, i % 5, i + 0.5, i % 5 + 0.5, &items[i]);
  // The case needs a root above separate leaves; 40 entries exceed the 16 that one leaf can hold.
  ASSERT_EQ(tree.Height(), 1);
  // Far above every leaf: the chosen leaf and the root must grow to take it in.
  tree.insertObject(20, 500, 21, 501, &items[40]);
  std::vector<TObject*> found;
  // The search descends by node rectangles, so this point is reached only if every node on the
  // path has grown up to y = 501.
  tree.findObjectsInArea(Box(20.5, 500.5, 20.5, 500.5), found);
  EXPECT_EQ(found, std::vector<TObject*>{&items[40]});
  EXPECT_EQ(CheckTree(tree), 41);
}

// ---- Against a brute-force scan -----------------------------------------------------------------

TEST(RTree, AnswersOnOneHundredThousandRectanglesEqualABruteForceScan) {
  const RData d = MakeRData(100000, 20240601);
  TRtree tree;
  for (size_t i = 0; i < d.boxes.size(); ++i)
    ASSERT_TRUE(tree.insertObject(TRtree::toRObject(d.boxes[i], const_cast<RItem*>(&d.items[i]))));
  EXPECT_EQ(CheckTree(tree), 100000);

  const std::vector<TMBR> queries = MakeQueries(150, 99);
  std::vector<TObject*> found;
  size_t nonEmpty = 0;
  for (size_t k = 0; k < queries.size(); ++k) {
    // The filter set at the end of the previous round stays on the tree, so it must be removed
    // before the unfiltered search.
    tree.setFilter(nullptr);
    tree.findObjectsInArea(queries[k], found);
    const std::vector<int32_t> expected = BruteForce(d, queries[k]);
    // Ids are compared as sorted lists, so a missing, extra or repeated entry fails, and the
    // assertion stops at the first query that differs.
    ASSERT_EQ(SortedIds(found), expected) << "query " << k;
    nonEmpty += expected.empty() ? 0 : 1;

    tree.setFilter([](TObject* o, bool& accept) { accept = static_cast<RItem*>(o)->id % 3 == 0; });
    tree.findObjectsInArea(queries[k], found);
    ASSERT_EQ(SortedIds(found), BruteForce(d, queries[k], true)) << "filtered query " << k;
  }
  EXPECT_GT(nonEmpty, queries.size() / 2);  // the queries are not trivially empty
}

}  // namespace
}  // namespace orvane
