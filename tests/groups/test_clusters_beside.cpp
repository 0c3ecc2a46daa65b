// Clusters formed on a helper thread beside the collection walk against the same forming on the
// walking thread: the same clusters in the same order (members, count, centre to the bit, pixel,
// box, lone item, top member), the same draw list and the same shape in front, on random scenes
// of clumps, repeated pixels and shapes beyond the view, also when the walk ends the helper half
// way or stops early while the map moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_budget.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

// One random scene: the view, the joining distance, the symbol, the shapes.
struct TBesideCase {
  const char* Name;
  double Lat, Lng;
  uint8_t Zoom;
  int32_t Distance;
  TClusterStyle Style;
  int32_t Shapes;
};

const TBesideCase kCases[] = {
    {"clumps near the equator", 48.85, 2.35, 12, 60, csEllipse, 6000},
    {"far north, small distance, top members", 70, 20, 4, 7, csZIndex, 5000},
    {"far south across the antimeridian, wide distance", -60, -179.99, 17, 254, csStar, 5000},
    {"distance zero: only equal pixels join", 10, 10, 10, 0, csEllipse, 5000},
};

class ClusterBesideTest : public ::testing::Test {
protected:
  ClusterBesideTest() {
    // A shape of an earlier test given a scale callback of its own (the flag is never cleared in
    // a process) would keep the forming on the walking thread.
    gShapeOwnScaleCallbacks.store(false);
    world.FScreenScale = 1;
    manager.Styles()->setTextRules(".marker {width:10;height:10} .poi {width:10;height:10}");
    group = manager.getShapes("c");
    group->setClusterable(true);
    clusters()->setFillClusterList(true);
  }
  ~ClusterBesideTest() override {
    SetHelperThreadBudget(0);
    gShapeOwnScaleCallbacks.store(ownScaleCallbacks);
  }

  TLWClusterManager* clusters() const { return group->ClusterManager(); }

  // Markers and points of interest in clumps (with repeated pixels) over the view and beyond its
  // edges; a few that do not cluster; random z-indexes. Placed for the scene's view.
  void Populate(const TBesideCase& Case, uint32_t Seed) {
    test::CentreView(world, Case.Lat, Case.Lng, Case.Zoom, 800, 600);
    clusters()->setMaxPixelDistance(Case.Distance);
    clusters()->setStyle(Case.Style);
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int32_t> x(-300, 1100), y(-300, 900), near(-40, 40), pick(0, 9), z(-3, 3);
    std::vector<std::pair<int32_t, int32_t>> placed;
    group->BeginUpdate();
    for (int32_t i = 0; i < Case.Shapes; ++i) {
      int32_t px = x(rng), py = y(rng);
      if (!placed.empty() && pick(rng) > 2) {
        const auto& [bx, by] = placed[std::uniform_int_distribution<size_t>(0, placed.size() - 1)(rng)];
        px = bx + (pick(rng) == 1 ? 0 : near(rng));
        py = by + (pick(rng) == 1 ? 0 : near(rng));
      }
      placed.emplace_back(px, py);
      double lat = 0, lng = 0;
      world.XYToLatLng(px, py, lat, lng);
      TLWShape* s = pick(rng) < 3 ? static_cast<TLWShape*>(group->Pois()->getPoi(group->Pois()->Add(lat, lng)))
                                  : static_cast<TLWShape*>(group->Markers()->getMarker(group->Markers()->Add(lat, lng)));
      if (pick(rng) == 0 && pick(rng) < 3) s->setClusterable(false);
      s->setZIndex(z(rng));
      shapes.push_back(s);
    }
    group->EndUpdate(false);
    for (size_t i = 0; i < shapes.size(); ++i) index[shapes[i]] = static_cast<int32_t>(i);
  }

  // Every shape placed for the view, in the order the walk meets them (points before markers).
  std::vector<TLWShape*> Placed() const {
    std::vector<TLWShape*> out;
    for (TLWShapeList* list : {static_cast<TLWShapeList*>(group->Pois()), static_cast<TLWShapeList*>(group->Markers())})
      for (int32_t i = 0; i < list->Count(); ++i) {
        TLWShape* s = list->getShape(i);
        s->ShowOnMap(false);
        out.push_back(s);
      }
    return out;
  }

  std::string name(const TLWShape* s) const {
    if (s == nullptr) return "-";
    const auto it = index.find(s);
    return it == index.end() ? "?" : std::to_string(it->second);
  }

  // The clusters of List, then the entries of Target.
  std::vector<std::string> Describe(const TLWClusterList& List, const std::vector<TLWShape*>& Target) const {
    std::vector<std::string> out;
    for (TLWCluster* c = List.Head(); c != nullptr; c = c->Next()) {
      char centre[160];
      std::snprintf(centre, sizeof centre, " centre %a %a box %a %a %a %a", c->Latitude(), c->Longitude(), c->LatSW(),
                    c->LngSW(), c->LatNE(), c->LngNE());
      std::string line = std::to_string(c->Count()) + " at " + std::to_string(c->X()) + "," + std::to_string(c->Y()) +
                         centre + " first " + name(c->FirstItem()) + " top " + name(c->ShapecsZIndex()) + ":";
      for (const TLWShape* s : c->Shapes()) line += " " + name(s);
      out.push_back(std::move(line));
    }
    std::string drawn = "drawn";
    for (const TLWShape* s : Target) drawn += " " + name(s);
    out.push_back(std::move(drawn));
    out.push_back("largest " + std::to_string(clusters()->MaxCount()));
    return out;
  }

  // One forming over Shapes as the walk does it: on the walking thread, or beside it (ended after
  // EndAfter shapes when that is given, the rest formed on the walking thread). The entries Target
  // held after half the shapes, as Absorb leaves them or as Settle counts them, in Half.
  std::vector<std::string> Form(const std::vector<TLWShape*>& Shapes, bool Beside, size_t& Half,
                                size_t EndAfter = SIZE_MAX) {
    TLWClusterList list;
    std::vector<TLWShape*> target;
    std::vector<std::string> out;
    {
      TLWClusterForming forming(*clusters(), list);
      if (!forming.Prepare()) return {};
      if (Beside) {
        EXPECT_TRUE(forming.FormBeside(target, Shapes.size()));
        EXPECT_TRUE(forming.Beside());
      }
      for (size_t i = 0; i < Shapes.size(); ++i) {
        if (i == Shapes.size() / 2) Half = forming.Settle(target);
        if (i == EndAfter) forming.EndBeside(target);
        TLWShape* s = Shapes[i];
        const bool offered = s->getClusterable();
        if (offered && !forming.Beside() && forming.Absorb(s, target) != TLWClusterForming::abDraw) continue;
        target.push_back(s);
        if (forming.Beside()) forming.Appended(target, offered ? s : nullptr);
      }
      forming.Finish(target);
      EXPECT_FALSE(forming.Beside());
    }
    return Describe(list, target);
  }

  const bool ownScaleCallbacks = gShapeOwnScaleCallbacks.load();
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, nullptr, &world};
  TLWShapes* group = nullptr;
  std::vector<TLWShape*> shapes;
  std::unordered_map<const TLWShape*, int32_t> index;
};

TEST_F(ClusterBesideTest, TheHelperFormsTheClustersOfTheWalkingThread) {
  SetHelperThreadBudget(2);
  uint32_t seed = 57;
  for (const TBesideCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    Populate(c, seed++);
    const std::vector<TLWShape*> placed = Placed();
    size_t halfWalked = 0, halfBeside = 0, halfEnded = 0;
    const std::vector<std::string> walked = Form(placed, false, halfWalked);
    ASSERT_GT(walked.size(), 20u);
    EXPECT_EQ(Form(placed, true, halfBeside), walked);
    EXPECT_EQ(halfBeside, halfWalked) << "entries counted half way";
    // Ended a third of the way (the walk's room ran out): the rest formed on the walking thread.
    EXPECT_EQ(Form(placed, true, halfEnded, placed.size() / 3), walked);
    group->Clear();
    shapes.clear();
    index.clear();
  }
}

TEST_F(ClusterBesideTest, AWholeCollectionPassGivesTheSameDrawListAndClustersOnEitherThread) {
  struct TPass {
    const char* Name;
    bool Moving;
    int32_t MaxShapes;  // collected per pass while moving
  };
  uint32_t seed = 157;
  for (const TBesideCase& c : kCases)
    for (const TPass& pass : {TPass{"still", false, 40000}, TPass{"moving, stopped after the points", true, 300}}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + pass.Name);
      Populate(c, seed++);
      // Styled once, then a shape in front that will be hidden in a cluster.
      group->setClusterable(false);
      test::StyledFrame(manager);
      group->setClusterable(true);
      TLWShape* front = shapes[shapes.size() / 2];
      manager.setIsMoving(pass.Moving);
      manager.MAxShapesToDraw = pass.MaxShapes;
      std::vector<std::string> seen[2];
      std::string fronts[2];
      for (unsigned threads : {1u, 2u}) {
        SetHelperThreadBudget(threads);
        manager.setShapeBringToFront(front);
        manager.ShapesToDraw();
        seen[threads - 1] = Describe(*group->ClusterList(), group->FShapesDraw);
        fronts[threads - 1] = name(manager.ShapeBringToFront());
      }
      ASSERT_GT(seen[0].size(), 2u);
      EXPECT_EQ(seen[1], seen[0]);
      EXPECT_EQ(fronts[1], fronts[0]);
      manager.setIsMoving(false);
      manager.MAxShapesToDraw = 40000;
      manager.setShapeBringToFront(nullptr);
      group->Clear();
      shapes.clear();
      index.clear();
    }
}

}  // namespace
}  // namespace orvane
