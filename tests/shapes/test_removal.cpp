// Removing shapes one by one: the list keeps its order and finds every shape's index, the bounds
// after removals in and out of an update bracket equal a full recomputation, the group's draw
// list keeps its drawing order (hit testing and the style pass go on over it), and an R*-tree
// built afterwards holds only the shapes that remain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwRStarTree.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kRemovalLat = 48.85;
constexpr double kRemovalLng = 2.35;

class RemovalTest : public ::testing::Test {
protected:
  RemovalTest() {
    world.FScreenScale = 1;
    // (kRemovalLat, kRemovalLng) at pixel (400, 300).
    test::CentreView(world, kRemovalLat, kRemovalLng, 10, 800, 600);
    group = manager.getShapes("g");
  }

  static std::vector<double> Bounds(const TLWShapeList& l) {
    return {l.SouthWestLatitude(), l.SouthWestLongitude(), l.NorthEastLatitude(), l.NorthEastLongitude()};
  }
  // The bounds a full recomputation gives (which leaves them fresh, as they were).
  static std::vector<double> Recomputed(TLWShapeList& l) {
    l.ChangeBounds();
    l.getBounds(false);
    return Bounds(l);
  }
  // Ids of the shapes of the list, in list order.
  static std::vector<int64_t> Ids(const TLWShapeList& l) {
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < l.Count(); ++i) ids.push_back(l.getShape(i)->Id());
    return ids;
  }
  // Ids of the draw list's shapes, in drawing order.
  std::vector<int64_t> DrawIds() const {
    std::vector<int64_t> ids;
    for (const TLWShape* s : group->FShapesDraw)
      if (s != nullptr) ids.push_back(s->Id());
    return ids;
  }

  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
};

// ---- The list's order and indexes -----------------------------------------------------------

TEST_F(RemovalTest, ListKeepsItsOrderAndFindsEveryIndexThroughAnyRemovalSequence) {
  // Removals by position in the list at that moment; -1 the last, -2 an exchange of the first
  // and the last, -3 a new shape appended.
  struct Case {
    const char* Name;
    int Shapes;
    std::vector<int> Steps;
  };
  const std::vector<Case> cases = {
      {"from the front, past the reclaim of the dead slots", 200, std::vector<int>(150, 0)},
      {"from the back", 50, std::vector<int>(40, -1)},
      {"from the middle", 40, {20, 20, 10, 5, 30}},
      {"front, middle and back mixed", 100, {0, 50, -1, 0, 10, -1, 0, 0, 30}},
      {"exchanges and appends between removals", 80, {0, -2, 5, -3, 0, -2, -3, 40, -1, 0}},
      {"everything, then appends", 70, [] {
         std::vector<int> v(70, 0);
         v.insert(v.end(), {-3, -3, 0});
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    group->Clear();
    TLWShapePOIList& pois = *group->Pois();
    std::vector<TLWShapePOI*> expected;
    for (int i = 0; i < c.Shapes; ++i) expected.push_back(pois.AddPoi(kRemovalLat, kRemovalLng + i * 1e-4));
    for (int step : c.Steps) {
      if (step == -2) {
        pois.Exchange(0, pois.Count() - 1);
        std::swap(expected.front(), expected.back());
      } else if (step == -3) {
        expected.push_back(pois.AddPoi(kRemovalLat, kRemovalLng));
      } else {
        const size_t at = step == -1 ? expected.size() - 1 : static_cast<size_t>(step);
        TLWShapePOI* going = expected[at];
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        going->Remove();
      }
      ASSERT_EQ(pois.Count(), static_cast<int32_t>(expected.size()));
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(pois.getPoi(static_cast<int32_t>(i)), expected[i]) << i;
        ASSERT_EQ(expected[i]->IndexOf(), static_cast<int32_t>(i));
        ASSERT_EQ(pois.IndexOf(expected[i]), static_cast<int32_t>(i));
      }
    }
  }
}

// ---- Bounds ---------------------------------------------------------------------------------

TEST_F(RemovalTest, BoundsAfterRemovalsEqualAFullRecomputationInAndOutOfABracket) {
  // A 3 x 3 grid of points around the view's centre; cells numbered row by row from the north-west.
  enum Bracket { None, Group, Manager };
  struct Case {
    const char* Name;
    std::vector<int> Removed;
    bool Edge;  // a removed point lay on the edge of the bounds
  };
  const std::vector<Case> cases = {
      {"the centre (inside the box)", {4}, false},
      {"the north-west corner", {0}, true},
      {"a point on the east edge", {5}, true},
      {"the whole south row", {6, 7, 8}, true},
      {"all but the centre", {0, 1, 2, 3, 5, 6, 7, 8}, true},
      {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
  };
  for (bool markers : {false, true}) {
    for (Bracket bracket : {None, Group, Manager}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(markers ? "markers, " : "points, ") + c.Name + ", bracket " + std::to_string(bracket));
        group->Clear();
        TLWShapeList& list = markers ? static_cast<TLWShapeList&>(*group->Markers()) : *group->Pois();
        std::vector<TLWShape*> shapes;
        for (int row = 0; row < 3; ++row)
          for (int col = 0; col < 3; ++col) {
            const double lat = kRemovalLat + (1 - row) * 0.02, lng = kRemovalLng + (col - 1) * 0.03;
            shapes.push_back(markers ? static_cast<TLWShape*>(group->AddMarker(lat, lng)) : group->AddPoi(lat, lng));
          }
        for (TLWShape* s : shapes) s->ShowOnMap(false);  // on screen: they count for the bounds
        Recomputed(list);
        ASSERT_FALSE(list.ChangedBounds());

        if (bracket == Group) group->BeginUpdate();
        if (bracket == Manager) manager.BeginUpdate();
        for (int k : c.Removed) shapes[static_cast<size_t>(k)]->Remove();
        if (bracket != None) {
          // Stale until the bracket closes when a removed point may have set them; a point
          // strictly inside leaves them as they are, and the bracket's end has nothing to redo.
          if (c.Edge) {
            EXPECT_TRUE(list.ChangedBounds() || list.Count() == 0);
          } else {
            EXPECT_FALSE(list.ChangedBounds());
          }
          if (bracket == Group) group->EndUpdate(false);
          if (bracket == Manager) manager.EndUpdate();
        } else {
          // Outside a bracket the walk waits for the next reader, which asks for them.
          EXPECT_EQ(list.ChangedBounds(), c.Edge);
          list.getBounds(false);
        }
        const std::vector<double> after = Bounds(list);
        const bool stale = list.ChangedBounds();
        EXPECT_EQ(after, Recomputed(list));
        // Marker lists of one marker keep their bounds marked stale (they follow the marker).
        if (!(markers && list.Count() == 1)) {
          EXPECT_FALSE(stale && list.Count() > 0);
        }
      }
    }
  }
}

TEST_F(RemovalTest, RemovalsInsideABracketLeaveTheBoundsStaleUntilItCloses) {
  TLWShapePOIList& pois = *group->Pois();
  std::vector<TLWShapePOI*> shapes;
  for (int i = 0; i < 50; ++i) shapes.push_back(pois.AddPoi(kRemovalLat + i * 1e-3, kRemovalLng));
  for (TLWShapePOI* s : shapes) s->ShowOnMap(false);
  Recomputed(pois);
  group->BeginUpdate();
  // The northernmost points go, one by one: no recomputation on the way.
  for (int i = 49; i >= 10; --i) {
    shapes[static_cast<size_t>(i)]->Remove();
    ASSERT_TRUE(pois.ChangedBounds());
    ASSERT_EQ(Bounds(pois)[2], kRemovalLat + 49 * 1e-3);
  }
  group->EndUpdate(false);
  EXPECT_FALSE(pois.ChangedBounds());
  EXPECT_EQ(Bounds(pois)[2], kRemovalLat + 9 * 1e-3);
  EXPECT_EQ(Bounds(pois), Recomputed(pois));
}

// Removals outside a bracket leave the walk to the next reader: the bounds are marked stale (and
// still hold every remaining shape), and when asked they equal those of a fresh list of the
// shapes that remain, whatever the order of the removals.
TEST_F(RemovalTest, BoundsAskedAfterRemovalsInAnyOrderEqualThoseOfAFreshListOfTheRest) {
  struct Case {
    const char* Name;
    int Removed;  // how many go (-1: all)
    enum { Edge, Interior, Random } Pick;
  };
  const std::vector<Case> cases = {
      {"the northernmost first, one by one (each on the edge)", 30, Case::Edge},
      {"interior shapes only", 30, Case::Interior},
      {"half of them in a random order", 40, Case::Random},
      {"all of them in a random order", -1, Case::Random},
  };
  constexpr int kShapes = 80;
  for (bool markers : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(markers ? "markers, " : "points, ") + c.Name);
      group->Clear();
      TLWShapeList& list = markers ? static_cast<TLWShapeList&>(*group->Markers()) : *group->Pois();
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> dLat(-0.05, 0.05), dLng(-0.1, 0.1);
      std::vector<std::pair<double, double>> at;
      for (int i = 0; i < kShapes; ++i) at.emplace_back(kRemovalLat + dLat(rng), kRemovalLng + dLng(rng));
      const auto add = [markers](TLWShapes& g, double lat, double lng) {
        return markers ? static_cast<TLWShape*>(g.AddMarker(lat, lng)) : g.AddPoi(lat, lng);
      };
      std::vector<TLWShape*> shapes;
      for (const auto& [lat, lng] : at) shapes.push_back(add(*group, lat, lng));
      for (TLWShape* s : shapes) s->ShowOnMap(false);  // on screen: they count for the bounds
      const std::vector<double> before = Recomputed(list);

      // The order of removal, as indexes into shapes.
      std::vector<size_t> order(shapes.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (c.Pick == Case::Edge) {
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at[a].first > at[b].first; });
      } else if (c.Pick == Case::Interior) {
        // Strictly inside the box of every shape: none of them sets the bounds.
        std::erase_if(order, [&](size_t i) {
          return !(at[i].first > before[0] && at[i].first < before[2] && at[i].second > before[1] &&
                   at[i].second < before[3]);
        });
        std::shuffle(order.begin(), order.end(), rng);
      } else {
        std::shuffle(order.begin(), order.end(), rng);
      }
      if (c.Removed >= 0) order.resize(std::min(order.size(), static_cast<size_t>(c.Removed)));

      std::vector<bool> gone(shapes.size(), false);
      for (size_t k : order) {
        shapes[k]->Remove();
        gone[k] = true;
      }
      // No walk on the way: the bounds as they were, stale once a removed shape lay on their edge.
      EXPECT_EQ(Bounds(list), before);
      EXPECT_EQ(list.ChangedBounds(), c.Pick != Case::Interior);

      // A fresh group of the shapes that remain, in their order.
      TLWShapes* fresh = manager.getShapes("fresh");
      fresh->Clear();
      TLWShapeList& freshList = markers ? static_cast<TLWShapeList&>(*fresh->Markers()) : *fresh->Pois();
      for (size_t i = 0; i < shapes.size(); ++i)
        if (!gone[i]) add(*fresh, at[i].first, at[i].second)->ShowOnMap(false);
      ASSERT_EQ(freshList.Count(), list.Count());
      if (list.Count() == 0) continue;
      const std::vector<double> expected = Recomputed(freshList);
      // Asked as every reader asks (the collection pass, the group's bounds, fit-to-bounds).
      list.getBounds(false);
      EXPECT_EQ(Bounds(list), expected);
      EXPECT_FALSE(list.ChangedBounds());
      // The group's box holds the same.
      group->getBounds(false);
      EXPECT_DOUBLE_EQ(group->NorthEastLatitude(), expected[2]);
      EXPECT_DOUBLE_EQ(group->SouthWestLongitude(), expected[1]);
    }
  }
}

// ---- The group's draw list ----------------------------------------------------------------------

TEST_F(RemovalTest, DrawListKeepsTheDrawingOrderAndHitTestingAfterRemovals) {
  // Twenty points on one spot, collected by a pass; then some are removed. Positions are in
  // drawing order (by id).
  struct Case {
    const char* Name;
    std::vector<int> Removed;
  };
  const std::vector<Case> cases = {
      {"the first", {0}},
      {"the topmost", {19}},
      {"from the middle", {7, 8, 12}},
      {"every other (the nil entries are dropped)", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
      {"all but one, from the top down", {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    group->Clear();
    manager.ShapesReady = false;
    std::vector<TLWShapePOI*> shapes;
    for (int i = 0; i < 20; ++i) {
      TLWShapePOI* p = group->AddPoi(kRemovalLat, kRemovalLng);
      p->UpdateStyle();
      shapes.push_back(p);
    }
    manager.ShapesToDraw();
    ASSERT_EQ(group->ShapesDrawCount(), 20);
    std::vector<int64_t> expected;
    for (TLWShapePOI* p : shapes) expected.push_back(p->Id());
    ASSERT_EQ(DrawIds(), expected);

    for (int k : c.Removed) {
      expected.erase(std::find(expected.begin(), expected.end(), shapes[static_cast<size_t>(k)]->Id()));
      shapes[static_cast<size_t>(k)]->Remove();
    }
    EXPECT_EQ(DrawIds(), expected);
    EXPECT_EQ(group->ShapesDrawCount(), static_cast<int32_t>(expected.size()));
    // The style pass and the drawing walk the list with its gaps; the topmost remaining shape
    // is the one under the pixel.
    group->UpdateStyles();
    EXPECT_EQ(group->Draw(), static_cast<int32_t>(expected.size()));
    manager.ShapesReady = true;
    manager.UpdateZIndexShapes();
    TLWShape* hit = manager.ShapeByHover(400, 300);
    if (expected.empty()) {
      EXPECT_EQ(hit, nullptr);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->Id(), expected.back());
    }
    // A later removal still finds its entry after the gaps were dropped.
    if (!expected.empty()) {
      expected.erase(expected.begin());
      group->Pois()->getPoi(0)->Remove();
      EXPECT_EQ(DrawIds(), expected);
    }
    // A new collection starts without gaps.
    manager.ShapesReady = false;
    manager.ShapesToDraw();
    EXPECT_EQ(DrawIds(), expected);
    EXPECT_EQ(group->FShapesDraw.size(), expected.size());
  }
}

TEST_F(RemovalTest, RStarTreeBuiltAfterRemovalsFindsOnlyTheShapesThatRemain) {
  std::vector<TLWShape*> shapes;
  for (int i = 0; i < 30; ++i) {
    shapes.push_back(group->AddMarker(kRemovalLat + i * 1e-3, kRemovalLng));
    shapes.push_back(group->AddPoi(kRemovalLat, kRemovalLng + i * 1e-3));
  }
  shapes.push_back(group->AddLine({kRemovalLat, kRemovalLng, kRemovalLat + 0.01, kRemovalLng + 0.01}));
  shapes.push_back(group->AddLine({kRemovalLat - 0.01, kRemovalLng, kRemovalLat - 0.02, kRemovalLng + 0.01}));
  // Every third shape goes, from the front.
  std::vector<TLWShape*> remaining;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (i % 3 == 0)
      shapes[i]->Remove();
    else
      remaining.push_back(shapes[i]);
  }
  // Lines enter with the bounds they hold: worked out first.
  for (TLWShape* s : remaining) s->getBounds();
  TRStarTree tree;
  tree.AddGroup(group);
  ASSERT_EQ(tree.FindByArea(kRemovalLat - 1, kRemovalLng - 1, kRemovalLat + 1, kRemovalLng + 1, nullptr), static_cast<int32_t>(remaining.size()));
  std::vector<TLWShape*> found;
  for (int32_t i = 0; i < tree.FindCount(); ++i) found.push_back(tree.getShape(i));
  std::sort(found.begin(), found.end());
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(found, remaining);
}

// Removals in any order, each by the shape's own Remove, with appends and exchanges between them:
// after every step the list holds the expected shapes in order and finds each one's index, while
// another thread reads the list under its lock; and the entries are moved a bounded number of
// times per removal, whatever the order.
TEST_F(RemovalTest, RemovalsInAnyOrderKeepTheOrderAndIndexesAndMoveEachEntryABoundedNumberOfTimes) {
  struct Case {
    const char* Name;
    int Shapes;
    bool Bracket;
    unsigned Seed;  // 0: from the middle outwards, no random order
    int Appends;    // a shape appended every Appends removals (0: none)
    int Exchanges;  // the first and the last exchanged every Exchanges removals (0: none)
  };
  const std::vector<Case> cases = {
      {"random order", 600, false, 1, 0, 0},
      {"random order in an update bracket", 600, true, 2, 0, 0},
      {"random order with appends", 500, false, 3, 7, 0},
      {"random order with exchanges in a bracket", 500, true, 4, 0, 11},
      {"from the middle outwards", 400, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    group->Clear();
    TLWShapeMarkerList& markers = *group->Markers();
    std::vector<TLWShapeMarker*> expected;
    for (int i = 0; i < c.Shapes; ++i) expected.push_back(markers.AddMarker(kRemovalLat, kRemovalLng + i * 1e-4));
    // The order the shapes go in, as picks among those left.
    std::mt19937 rng(c.Seed);
    const uint64_t movesBefore = markers.EntryMoves();
    // A reader on another thread walks the list under its lock meanwhile: every entry is a shape of
    // the list whose index is its place.
    std::atomic<bool> done{false};
    std::atomic<int> faults{0}, walks{0};
    std::thread reader([&] {
      while (!done.load()) {
        markers.Lock();
        for (int32_t i = 0; i < markers.Count(); ++i) {
          TLWShape* s = markers.ShapeLocked(i);
          if (s == nullptr || markers.IndexOfLive(s) != i) faults.fetch_add(1);
        }
        markers.UnLock();
        walks.fetch_add(1);
        // A pause between walks: the lock is not fair, and a reader taking it again at once kept
        // the removing thread waiting for minutes in a slow (sanitized) build.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    while (walks.load() == 0) std::this_thread::yield();
    if (c.Bracket) group->BeginUpdate();
    int removals = 0, appended = 0;
    while (!expected.empty()) {
      size_t at;
      if (c.Seed == 0)
        at = expected.size() / 2;
      else
        at = std::uniform_int_distribution<size_t>(0, expected.size() - 1)(rng);
      TLWShapeMarker* going = expected[at];
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
      going->Remove();
      ++removals;
      if (c.Appends > 0 && removals % c.Appends == 0 && appended < c.Shapes / 10) {
        expected.push_back(markers.AddMarker(kRemovalLat, kRemovalLng));
        ++appended;
      }
      if (c.Exchanges > 0 && removals % c.Exchanges == 0 && expected.size() >= 2) {
        markers.Exchange(0, markers.Count() - 1);
        std::swap(expected.front(), expected.back());
      }
      ASSERT_EQ(markers.Count(), static_cast<int32_t>(expected.size()));
      // Every index now and then, and the ends and a few places at every step.
      const bool all = removals % 25 == 0 || expected.size() < 8;
      for (size_t i = 0; i < expected.size(); i += all ? 1 : std::max<size_t>(1, expected.size() / 5)) {
        ASSERT_EQ(markers.getShape(static_cast<int32_t>(i)), expected[i]) << i;
        ASSERT_EQ(expected[i]->IndexOf(), static_cast<int32_t>(i)) << i;
      }
      if (!expected.empty()) {
        ASSERT_EQ(markers.getShape(markers.Count() - 1), expected.back());
        ASSERT_EQ(markers.IndexOf(expected.back()), markers.Count() - 1);
        ASSERT_EQ(markers.IndexOf(expected.front()), 0);
      }
    }
    if (c.Bracket) group->EndUpdate(false);
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(markers.Count(), 0);
    // Each removal moves at most a few entries on average (shifting the later entries at every
    // removal would move about a quarter of the list's square).
    EXPECT_LE(markers.EntryMoves() - movesBefore, static_cast<uint64_t>(2 * (c.Shapes + appended)));
  }
}

}  // namespace
}  // namespace orvane
