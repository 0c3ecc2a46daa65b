// The manager's passes: collection and drawing in z-order within the time and count limits,
// the resumable style pass, bring-to-front and the animation step. Time is a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwRecordingCanvas.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

constexpr double kPassLat = 48.85;
constexpr double kPassLng = 2.35;

using test::FakeParent;

class ScopedSetting {
public:
  ScopedSetting(std::atomic<int32_t>& setting, int32_t value) : FSetting(setting), FOld(setting.load()) {
    setting = value;
  }
  ~ScopedSetting() { FSetting = FOld; }

private:
  std::atomic<int32_t>& FSetting;
  int32_t FOld;
};

// A fake clock that moves by Step microseconds each time it is read, so that a long walk
// "takes time" without any real waiting.
class TSteppingClock : public TClock {
public:
  explicit TSteppingClock(int64_t StepUs) : FStep(StepUs) {}
  int64_t NowUs() const override { return FNow.fetch_add(FStep) + FStep; }
  int64_t FStep;
  mutable std::atomic<int64_t> FNow{1'000'000};
};

class DrawPassTest : public ::testing::Test {
protected:
  DrawPassTest() {
    SetClock(clock);
    world.FScreenScale = 1;
    test::CentreView(world, kPassLat, kPassLng, 10, 800, 600);
    manager.OnRePaint = [this](TObject*) { ++repaints; };
    manager.Styles()->setTextRules(".marker {width:10;height:10}");
  }
  ~DrawPassTest() override { ResetClock(); }

  // A marker of group g named Name that records its drawing and costs CostMs of fake time.
  TLWShapeMarker* Add(TLWShapes* g, const std::string& Name, int64_t CostMs = 0, double dLat = 0) {
    TLWShapeMarker* m = g->Markers()->getMarker(g->Markers()->Add(kPassLat + dLat, kPassLng));
    m->setName(Name);
    m->OnAfterDraw = [this, Name, CostMs](TLWCanvas&, TRect&, TLWShape*) {
      drawn.push_back(Name);
      clock->AdvanceMs(CostMs);
    };
    return m;
  }
  // Styles every collected shape (as idle style passes would), then draws one frame.
  void Frame() {
    drawn.clear();
    test::StyledFrame(manager);
  }

  // A change made between two frames; moving: the collection that follows is a moving one.
  struct TBoundsCase {
    const char* name;
    std::function<void()> change;
    bool moving = false;
  };
  // For each case, after a frame and the change: the boxes of List and of group G that the
  // collection leaves are those the group's own bounds walk gives just before it. A moving case
  // stops the collection after G's two lines.
  void ExpectCollectedBoundsAsWalked(TLWShapes* G, TLWShapeList* List, const std::vector<TBoundsCase>& Cases) {
    const auto boxes = [&] {
      return std::array<double, 8>{List->SouthWestLatitude(), List->SouthWestLongitude(), List->NorthEastLatitude(),
                                   List->NorthEastLongitude(), G->SouthWestLatitude(),    G->SouthWestLongitude(),
                                   G->NorthEastLatitude(),     G->NorthEastLongitude()};
    };
    Frame();
    for (const TBoundsCase& c : Cases) {
      SCOPED_TRACE(c.name);
      Frame();
      c.change();
      manager.FIsMoving = c.moving;
      G->setModified(true);
      G->getBounds(false);
      const std::array<double, 8> walked = boxes();
      // Other boxes in their place (every shape counting, the off-screen ones too), so that only
      // a collection that works them out again gives the walked ones.
      G->BeginUpdate();
      List->getBounds(true);
      G->EndUpdate(false);
      manager.ShapesToDraw();
      EXPECT_EQ(boxes(), walked);
      if (c.moving) {
        EXPECT_EQ(G->FShapesDraw.size(), 2u);  // the lines only
      }
      manager.FIsMoving = false;
    }
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  TLWShapesGroup manager{&canvas, FakeParent(), &world};
  std::vector<std::string> drawn;
  int repaints = 0;
};

TEST_F(DrawPassTest, GroupsDrawInZOrderAndTheFrontShapeLast) {
  TLWShapes* top = manager.getShapes("top");
  TLWShapes* low = manager.getShapes("low");
  top->setZIndex(5);
  low->setZIndex(1);
  Add(top, "t1");
  Add(low, "l1");
  TLWShapeMarker* front = Add(low, "l2", 0, 0.001);
  Add(top, "t2", 0, 0.002);
  Frame();
  EXPECT_EQ(drawn, (std::vector<std::string>{"l1", "l2", "t1", "t2"}));
  EXPECT_TRUE(manager.ShapesReady);
  EXPECT_FALSE(manager.FInDraw);

  manager.setShapeBringToFront(front);
  EXPECT_EQ(manager.ShapeBringToFront(), front);
  Frame();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), "l2");
  manager.setShapeBringToFront(nullptr);
  EXPECT_EQ(manager.ShapeBringToFront(), nullptr);
}

// Which shapes a frame draws when drawing costs fake time: groups a (z 1), b (z 2), c (z 3)
// with one shape each.
struct TLimitCase {
  const char* Name;
  bool Moving;
  bool DragRect;
  int64_t CostA, CostB;
  std::vector<std::string> Drawn;
  bool RepaintAsked;
};

TEST_F(DrawPassTest, TimeLimitsCutTheFrameAndTheNextFrameDrawsAgain) {
  const std::vector<TLimitCase> cases = {
      {"at rest every group fits", false, false, 400, 400, {"a", "b", "c"}, false},
      {"at rest a slow group ends the pass", false, false, 1001, 0, {"a"}, true},
      {"while moving the pass ends after 200 ms", true, false, 150, 60, {"a", "b"}, true},
      {"a drag rectangle lifts the limits", true, true, 5000, 5000, {"a", "b", "c"}, false},
  };
  TLWShapes* a = manager.getShapes("a");
  TLWShapes* b = manager.getShapes("b");
  TLWShapes* c = manager.getShapes("c");
  a->setZIndex(1);
  b->setZIndex(2);
  c->setZIndex(3);
  TLWShapeMarker* sa = Add(a, "a");
  TLWShapeMarker* sb = Add(b, "b");
  Add(c, "c");
  for (const auto& tc : cases) {
    sa->OnAfterDraw = [&, cost = tc.CostA](TLWCanvas&, TRect&, TLWShape*) { drawn.push_back("a"); clock->AdvanceMs(cost); };
    sb->OnAfterDraw = [&, cost = tc.CostB](TLWCanvas&, TRect&, TLWShape*) { drawn.push_back("b"); clock->AdvanceMs(cost); };
    manager.FIsMoving = false;
    world.FDragRect = false;
    manager.ShapesToDraw();
    manager.ShapesReady = true;
    manager.UpdateStyles();
    manager.FIsMoving = tc.Moving;
    world.FDragRect = tc.DragRect;
    repaints = 0;
    drawn.clear();
    manager.Draw();
    EXPECT_EQ(drawn, tc.Drawn) << tc.Name;
    EXPECT_EQ(repaints > 0, tc.RepaintAsked) << tc.Name;
    EXPECT_TRUE(manager.ShapesReady) << tc.Name;
  }
  manager.FIsMoving = false;
  world.FDragRect = false;
}

TEST_F(DrawPassTest, VectorTileShapesDrawFirstAndALoadingTileGroupAddsNothing) {
  TLWShapes* tiles = manager.getShapes("tiles");
  tiles->FSerialize = false;
  tiles->setZIndex(-120);
  TLWShapes* g = manager.getShapes("g");
  Add(g, "shape");
  Add(tiles, "tile1");
  Add(tiles, "tile2", 0, 0.001);
  Add(tiles, "away", 0, 1.0);  // outside the view
  Frame();
  EXPECT_EQ(drawn, (std::vector<std::string>{"tile1", "tile2", "shape"}));
  manager.ShapesToDraw();
  EXPECT_EQ(manager.DrawCount, 3);
  EXPECT_EQ(manager.ShapesFirstDraw().size(), 2u);
  tiles->FisLoading = true;
  manager.ShapesToDraw();
  EXPECT_EQ(manager.DrawCount, 1);
  EXPECT_TRUE(manager.ShapesFirstDraw().empty());
  tiles->FisLoading = false;
}

TEST_F(DrawPassTest, MovingCollectionStopsAtTheShapeCount) {
  manager.MAxShapesToDraw = 2;
  TLWShapes* a = manager.getShapes("a");
  TLWShapes* b = manager.getShapes("b");
  a->setZIndex(1);
  b->setZIndex(2);
  Add(a, "a1");
  Add(a, "a2", 0, 0.001);
  Add(b, "b1");
  Frame();
  EXPECT_EQ(drawn, (std::vector<std::string>{"a1", "a2", "b1"}));
  manager.FIsMoving = true;
  manager.ShapesToDraw();
  const auto& walked = manager.ZIndexShapes();
  EXPECT_NE(std::find(walked.begin(), walked.end(), a), walked.end());
  EXPECT_EQ(std::find(walked.begin(), walked.end(), b), walked.end());  // b was not walked
  manager.FIsMoving = false;
}

// The collection works out the points' bounds on its own walk: the boxes of the point list and
// of the group are those the group's own bounds walk gives just before it (with the points' view
// flags of the last frame, and no restyle), through every change between two frames, and also
// when a moving collection stops before it reaches the points.
TEST_F(DrawPassTest, TheCollectionGivesThePointsBoundsOfTheGroupsOwnWalk) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapePOIList* pois = g->Pois();
  std::vector<TLWShapePOI*> p;
  for (double d : {0.0, 0.05, -0.1, 5.0, 0.12, -5.0}) p.push_back(pois->AddPoi(kPassLat + d, kPassLng + d / 2));
  g->Lines()->Add({kPassLat - 0.2, kPassLng - 0.3, kPassLat - 0.15, kPassLng - 0.25});
  g->Lines()->Add({kPassLat + 0.2, kPassLng + 0.1, kPassLat + 0.21, kPassLng + 0.12});
  ExpectCollectedBoundsAsWalked(g, pois, {
      {"steady", [] {}},
      {"a point hidden since the last frame", [&] { p[2]->setVisible(false); }},
      {"a point moved into the view since the last frame", [&] { p[3]->SetPosition(kPassLat - 0.07, kPassLng); }},
      {"the sheet changed: hidden points are stale",
       [&] { manager.Styles()->setTextRules(".poi {width:12;height:12}"); }},
      {"a point shown again", [&] { p[2]->setVisible(true); }},
      {"moving, stopped after the lines", [&] { manager.MAxShapesToDraw = 1; }, true},
  });
}

// The same for the markers: the boxes of the marker list and of the group are those of the
// group's own bounds walk just before the collection (view flags of the last frame, no restyle,
// fixed bounds counting as a box), through every change between two frames, when a moving
// collection stops before the markers, and for a list left with a single marker.
TEST_F(DrawPassTest, TheCollectionGivesTheMarkersBoundsOfTheGroupsOwnWalk) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapeMarkerList* markers = g->Markers();
  std::vector<TLWShapeMarker*> m;
  for (double d : {0.0, 0.05, -0.1, 5.0, 0.12, -5.0}) m.push_back(markers->AddMarker(kPassLat + d, kPassLng + d / 2));
  g->Pois()->AddPoi(kPassLat + 0.01, kPassLng - 0.02);
  g->Lines()->Add({kPassLat - 0.2, kPassLng - 0.3, kPassLat - 0.15, kPassLng - 0.25});
  g->Lines()->Add({kPassLat + 0.2, kPassLng + 0.1, kPassLat + 0.21, kPassLng + 0.12});
  ExpectCollectedBoundsAsWalked(g, markers, {
      {"steady", [] {}},
      {"a marker hidden since the last frame", [&] { m[2]->setVisible(false); }},
      {"a marker moved into the view since the last frame", [&] { m[3]->SetPosition(kPassLat - 0.07, kPassLng); }},
      {"a marker stretched over a box reaching out of the view",
       [&] { m[1]->setBounds(kPassLat + 0.3, kPassLng + 0.4, kPassLat + 0.04, kPassLng + 0.01); }},
      {"a marker shown again", [&] { m[2]->setVisible(true); }},
      {"a sheet that hides the markers, not applied yet",
       [&] { manager.Styles()->setTextRules(".marker {width:14;height:14;visible:false}"); }},
      {"a sheet that shows them again, not applied yet",
       [&] { manager.Styles()->setTextRules(".marker {width:10;height:10;visible:true}"); }},
      {"moving, stopped after the lines", [&] { manager.MAxShapesToDraw = 1; }, true},
      {"a single marker left", [&] {
         manager.MAxShapesToDraw = 100000;
         while (markers->Count() > 1) markers->Delete(0);
       }},
  });
}

TEST_F(DrawPassTest, TheStylePassSpreadsOverFramesWithinItsBudgetAndFinishes) {
  // Each clock reading moves 20 us: a 64 ms budget covers a few thousand shapes per pass.
  auto stepping = std::make_shared<TSteppingClock>(20);
  SetClock(stepping);
  TLWShapes* g = manager.getShapes("g");
  g->BeginUpdate();
  for (int i = 0; i < 100000; ++i) g->Markers()->Add(kPassLat + (i % 100) * 1e-4, kPassLng + (i / 100) * 1e-5);
  g->EndUpdate(false);
  manager.ShapesToDraw();
  manager.ShapesReady = true;
  ASSERT_EQ(g->FShapesDraw.size(), 100000u);
  int passes = 0;
  do {
    const int64_t start = stepping->FNow.load();
    manager.UpdateStyles();
    // One pass overruns its budget by at most one clock check interval.
    EXPECT_LT(stepping->FNow.load() - start, 64'000 + 100 * 100 * 20);
    ++passes;
  } while (manager.isUpdateStyles && passes < 10000);
  EXPECT_GT(passes, 1);
  EXPECT_FALSE(manager.isUpdateStyles);
  EXPECT_TRUE(g->AllStylesUpdate());
  for (TLWShape* s : g->FShapesDraw) ASSERT_TRUE(s->getStyleUpdated());
}

// The walk of a frame styles the shapes it takes while the frame's styling has taken no more
// than its budget (_MAX_MILLISECOND_FOR_STYLES); the style passes after it style the rest. Here
// each styled shape costs 40 us of the installed clock (its group is told of the change); every
// marker in view is taken, to be drawn alone or counted in a cluster.
TEST_F(DrawPassTest, TheWalkOfAFrameStylesWithinItsBudgetAndShowsEveryMarkerItStyled) {
  constexpr int64_t kCostUs = 40;
  const int64_t budgetUs = int64_t{_MAX_MILLISECOND_FOR_STYLES.load()} * 1000;
  struct TCase {
    const char* name;
    int32_t markers;
    bool clustered;
  };
  const TCase cases[] = {
      {"within the budget", 1000, false},
      {"within the budget, clustered", 1200, true},
      {"over the budget, clustered", 3000, true},
      {"over the budget", 3000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShapes* g = manager.getShapes(c.name);
    g->setClusterable(c.clustered);
    g->BeginUpdate();
    for (int32_t i = 0; i < c.markers; ++i) g->Markers()->Add(kPassLat + (i % 50 - 25) * 1e-3, kPassLng + (i / 50 - 30) * 2e-4);
    g->EndUpdate(false);
    g->OnChange = [this](TObject* Sender) {
      if (TLWCartoStyles::isStyling(dynamic_cast<TLWShape*>(Sender))) clock->AdvanceUs(kCostUs / 2);  // width, height
    };
    manager.Draw();
    g->OnChange = nullptr;
    int32_t styled = 0;
    for (int32_t i = 0; i < c.markers; ++i) styled += g->Markers()->getMarker(i)->getStyleUpdated() ? 1 : 0;
    const int64_t fits = budgetUs / kCostUs;
    if (c.markers <= fits) {
      EXPECT_EQ(styled, c.markers);
    } else {
      // The budget (whole milliseconds) is read before each shape.
      EXPECT_GE(styled, fits);
      EXPECT_LE(styled, (budgetUs + 1000) / kCostUs + 1);
    }
    int32_t shown = g->ShapesDrawCount();
    for (TLWCluster* k = g->ClusterList()->Head(); k != nullptr; k = k->Next()) shown += k->Count();
    EXPECT_EQ(shown, c.markers);
    if (c.clustered) {
      EXPECT_GT(g->ClusterList()->Count(), 0);
    }
    // The passes after it style the rest.
    for (int pass = 0; pass < 100 && !g->AllStylesUpdate(); ++pass) {
      manager.UpdateStyles();
      manager.Draw();
    }
    for (int32_t i = 0; i < c.markers; ++i) ASSERT_TRUE(g->Markers()->getMarker(i)->getStyleUpdated());
    g->setVisible(false);
  }
}

// The walk's run of plain markers reads the clock over batches of markers: the time it spends
// is still counted, and a frame's styling stops once its budget is spent (within a batch). Each
// reading of the clock here moves a millisecond.
TEST_F(DrawPassTest, TheWalksRunOfMarkersCountsItsTimeAgainstTheBudget) {
  SetClock(std::make_shared<TSteppingClock>(1000));
  const int32_t budgetMs = _MAX_MILLISECOND_FOR_STYLES.load();
  constexpr int32_t kMarkers = 3000;
  struct TCase {
    const char* name;
    bool clustered;
  };
  const TCase cases[] = {{"drawn alone", false}, {"clustered", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLWShapes* g = manager.getShapes(c.name);
    g->setClusterable(c.clustered);
    g->BeginUpdate();
    for (int32_t i = 0; i < kMarkers; ++i) g->Markers()->Add(kPassLat + (i % 50 - 25) * 1e-3, kPassLng + (i / 50 - 30) * 2e-4);
    g->EndUpdate(false);
    manager.Draw();
    int32_t styled = 0;
    for (int32_t i = 0; i < kMarkers; ++i) styled += g->Markers()->getMarker(i)->getStyleUpdated() ? 1 : 0;
    // More than the marker that records the sort; at most a batch of markers (16) for each
    // millisecond of the budget, and a batch more.
    EXPECT_GT(styled, 1);
    EXPECT_LE(styled, (budgetMs + 2) * 16);
    int32_t shown = g->ShapesDrawCount();
    for (TLWCluster* k = g->ClusterList()->Head(); k != nullptr; k = k->Next()) shown += k->Count();
    EXPECT_EQ(shown, kMarkers);
    // The passes after it style the rest.
    for (int pass = 0; pass < 1000 && !g->AllStylesUpdate(); ++pass) {
      manager.UpdateStyles();
      manager.Draw();
    }
    for (int32_t i = 0; i < kMarkers; ++i) ASSERT_TRUE(g->Markers()->getMarker(i)->getStyleUpdated());
    g->setVisible(false);
  }
}

TEST_F(DrawPassTest, WhileMovingTheStylePassStylesOneShape) {
  TLWShapes* g = manager.getShapes("g");
  for (int i = 0; i < 5; ++i) Add(g, "m" + std::to_string(i), 0, i * 1e-4);
  manager.ShapesToDraw();
  manager.ShapesReady = true;
  manager.Styles()->UpdateStyles(true);  // every shape stale
  manager.FIsMoving = true;
  auto styled = [&] {
    int n = 0;
    for (TLWShape* s : g->FShapesDraw) n += s->getStyleUpdated() ? 1 : 0;
    return n;
  };
  int passes = 0;
  for (int before = 0; manager.isUpdateStyles && passes < 50; ++passes) {
    manager.UpdateStyles();
    EXPECT_LE(styled() - before, 1);
    before = styled();
  }
  EXPECT_EQ(styled(), 5);
  EXPECT_GE(passes, 5);
  manager.FIsMoving = false;
}

// An invalidated group (its own, or every group through the manager) has its bounds computed
// again and every shape restyled by the next collection; the request is then used up.
TEST_F(DrawPassTest, AnInvalidatedGroupIsRestyledByTheNextPass) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "InvalideAll" : "Invalidate");
    TLWShapes* g = manager.getShapes("g");
    TLWShapeMarker* m = Add(g, "m");
    Frame();
    ASSERT_TRUE(m->getStyleUpdated());
    if (all)
      manager.InvalideAll();
    else
      g->Invalidate();
    EXPECT_TRUE(g->SignalInvalide());
    manager.FForceBounds = false;
    manager.isUpdateStyles = false;
    const uint64_t generation = manager.Styles()->TimeChanged();
    manager.ShapesToDraw();
    EXPECT_FALSE(g->SignalInvalide());
    EXPECT_TRUE(manager.FForceBounds);
    EXPECT_GT(manager.Styles()->TimeChanged(), generation);  // every shape is stale again
    EXPECT_TRUE(manager.isUpdateStyles);
    manager.RemoveShapes(g);
  }
}

// The line drawn under a line being edited has its own look from the sheet of a new manager
// (this fixture's sheet replaces it).
TEST_F(DrawPassTest, TheEditShadowLineIsStyledByItsRule) {
  TLWShapesGroup fresh(&canvas, FakeParent(), &world);
  TLWShapeLine* shadow = fresh.EditShadowLine();
  ASSERT_NE(shadow, nullptr);
  // A line of the host styled by the same declarations looks the same; a plain line does not.
  TLWShapes* g = fresh.getShapes("g");
  TLWShapeLine* reference = g->AddLine(std::vector<double>{kPassLat, kPassLng, kPassLat + 0.01, kPassLng});
  reference->setName("reference");
  const TLWShapeLine* plain = g->AddLine(std::vector<double>{kPassLat, kPassLng, kPassLat, kPassLng + 0.01});
  fresh.Styles()->addRule("#reference {weight:2;color:gray;penStyle:userStyle;customStyle:3,6,3,6,3,6}");
  fresh.Styles()->SetStyle(reference);
  fresh.Styles()->SetStyle(shadow);
  EXPECT_NE(reference->Color(), plain->Color());
  EXPECT_NE(reference->PenStyle(), plain->PenStyle());
  EXPECT_EQ(shadow->Weight(), 2);
  EXPECT_EQ(shadow->Color(), reference->Color());
  EXPECT_EQ(shadow->PenStyle(), reference->PenStyle());
  // The rule is the manager's own: the host's sheet text does not show it.
  EXPECT_EQ(fresh.Styles()->Rules().find("_EDIT_SHADOW_LINE_"), std::string::npos);
}

TEST_F(DrawPassTest, AnimationsStepWhenDueAndEndAfterTheirBudget) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapeMarker* m = Add(g, "m");
  Frame();
  int steps = 0;
  int ends = 0;
  auto anim = std::make_unique<TLWAnimationShape>(2);
  anim->OnAnimation = [&](TObject*) { ++steps; };
  anim->OnEndAnimation = [&](TObject*) { ++ends; };
  m->setAnimationShape(std::move(anim));
  ASSERT_EQ(manager.AnimationShapesCount(), 1);
  clock->AdvanceMs(100);
  EXPECT_TRUE(manager.AnimationShapes());
  EXPECT_EQ(steps, 1);
  clock->AdvanceMs(50);  // not due yet
  manager.AnimationShapes();
  EXPECT_EQ(steps, 1);
  clock->AdvanceMs(50);
  manager.AnimationShapes();
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(m->Animation(), nullptr);
  EXPECT_FALSE(manager.AnimationShapes());
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// ---- Hover and hint ----------------------------------------------------------------------------------

class HoverTest : public DrawPassTest {
protected:
  HoverTest() {
    world.FMouseLat = kPassLat + 0.01;
    world.FMouseLng = kPassLng + 0.01;
    g = manager.getShapes("g");
  }
  TLWShapeInfoWindow* hint() { return manager.getHintWindow(); }
  TLWShapes* g = nullptr;
};

TEST_F(HoverTest, TheTopmostClickableShapeUnderThePointIsHovered) {
  TLWShapes* top = manager.getShapes("top");
  top->setZIndex(9);
  TLWShapeMarker* below = Add(g, "below");
  TLWShapeMarker* above = Add(top, "above");
  Frame();
  EXPECT_EQ(manager.ShapeByHover(400, 300), above);
  EXPECT_TRUE(above->Hover());
  EXPECT_EQ(top->ShapeHover(), above);
  above->setClickable(false);
  above->setEnabledHover(false);
  Frame();
  EXPECT_EQ(manager.ShapeByHover(400, 300), below);
  EXPECT_FALSE(above->Hover());
  EXPECT_EQ(manager.ShapeByHover(10, 10), nullptr);
  EXPECT_EQ(manager.ShapeHover(), nullptr);
  EXPECT_FALSE(below->Hover());
}

// A rule of a state alone (hovered, selected) changes the look only while the state lasts: the look
// the shape had before, the application's own included, comes back when it ends, whichever
// passes restyled the shape meanwhile.
TEST_F(HoverTest, ARuleOfAStateLeavesNoTraceWhenTheStateEnds) {
  struct TCase {
    const char* Sheet;
    bool Hover;  // else selected
  };
  const TCase cases[] = {
      {":hover {opacity:40;color:red}", true},
      {".marker:hover {opacity:40;color:red;scale:2}", true},
      {":selected {opacity:40;color:red}", false},
      {".marker:selected {opacity:40;color:red;scale:2} .marker {zindex:3}", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sheet);
    manager.Styles()->setTextRules(c.Sheet);
    TLWShapeMarker* m = Add(g, "m");
    m->setOpacity(70);
    m->setColor(0xFF00FF00);
    Frame();
    const auto look = [m] {
      return std::to_string(m->Opacity()) + " " + std::to_string(m->Color()) + " " + std::to_string(m->Scale());
    };
    const std::string before = look();
    for (int round = 0; round < 2; ++round) {
      if (c.Hover)
        manager.setShapeHover(m);
      else
        m->setSelected(true);
      Frame();
      Frame();
      EXPECT_EQ(m->Opacity(), 40);
      if (c.Hover)
        manager.setShapeHover(nullptr);
      else
        m->setSelected(false);
      Frame();
      EXPECT_EQ(look(), before) << "round " << round;
    }
    g->Clear();
  }
}

// Where the hint shows: the mouse position for a line, the shape's position for others, lifted by
// half the shape's height plus 5 pixels.
TEST_F(HoverTest, HintPlacementFollowsTheShapeKind) {
  TLWShapeMarker* m = Add(g, "m");
  m->setHint("marker [name]");
  TLWShapeLine* l = g->Lines()->getLine(g->Lines()->Add(std::vector<double>{kPassLat, kPassLng - 0.01, kPassLat, kPassLng + 0.01}));
  l->setHint("line");
  manager.Styles()->setTextRules(".marker {width:20;height:20} .line {weight:4}");
  Frame();
  struct TCase {
    TLWShape* Shape;
    double Lat, Lng;
    int32_t YAnchor;
    std::string Content;
  };
  const std::vector<TCase> cases = {
      {m, kPassLat, kPassLng, -15, "marker m"},
      {l, kPassLat + 0.01, kPassLng + 0.01, -5, "line"},
  };
  for (const auto& c : cases) {
    manager.setShapeHover(nullptr);
    manager.setShapeHover(c.Shape);
    ASSERT_NE(hint(), nullptr);
    EXPECT_DOUBLE_EQ(hint()->Latitude(), c.Lat) << c.Content;
    EXPECT_DOUBLE_EQ(hint()->Longitude(), c.Lng) << c.Content;
    EXPECT_EQ(hint()->YAnchor(), c.YAnchor) << c.Content;
    EXPECT_EQ(hint()->content(), c.Content);
    EXPECT_TRUE(hint()->getVisible()) << c.Content;
    EXPECT_EQ(hint()->getItem(), c.Shape);
    EXPECT_GT(manager.HintShapes()->ZIndex(), manager.GetPrivateServiceGroup()->ZIndex());
    EXPECT_EQ(manager.HintShapes()->ZIndex() + 1, manager.TopZindex());
  }
}

TEST_F(HoverTest, AShapeWithOneShowingShowsItsHintOnce) {
  TLWShapeMarker* m = Add(g, "m");
  m->setHint("once");
  m->setMaxShowHint(1);
  Frame();
  manager.setShapeHover(m);
  EXPECT_EQ(hint()->content(), "once");
  EXPECT_FALSE(m->EnabledHint());
  manager.setShapeHover(nullptr);
  EXPECT_EQ(hint()->content(), "");
  manager.setShapeHover(m);
  EXPECT_EQ(hint()->content(), "");
}

TEST_F(HoverTest, AShowDelayShowsTheHintLaterThenTheHintGroupsDelayHidesIt) {
  g->FShowHintAfter = 500;
  manager.HintShapes()->FDelayHint = 3000;
  TLWShapeMarker* m = Add(g, "m");
  m->setHint("late");
  Frame();
  manager.setShapeHover(m);
  EXPECT_FALSE(hint()->getVisible());
  ASSERT_NE(dynamic_cast<TLWAnimationAutoShow*>(hint()->Animation()), nullptr);
  struct TStep {
    int64_t AdvanceMs;
    bool Visible;
  };
  // The host hears of both, with the hovered shape (the hint's item) as sender.
  std::vector<std::pair<char, TObject*>> heard;
  manager.OnShapeAutoShow = [&](TObject* s) { heard.emplace_back('s', s); };
  manager.OnShapeAutoHide = [&](TObject* s) { heard.emplace_back('h', s); };
  for (const TStep& step : {TStep{400, false}, TStep{200, true}, TStep{2900, true}, TStep{200, false}}) {
    clock->AdvanceMs(step.AdvanceMs);
    manager.AnimationShapes();
    EXPECT_EQ(hint()->getVisible(), step.Visible) << "after " << step.AdvanceMs << " ms more";
  }
  EXPECT_EQ(heard, (std::vector<std::pair<char, TObject*>>{{'s', m}, {'h', m}}));
}

TEST_F(HoverTest, WithoutADelayTheHintHidesItselfAfterItsDelay) {
  g->FDelayHint = 2000;
  TLWShapeMarker* m = Add(g, "m");
  m->setHint("soon gone");
  Frame();
  manager.setShapeHover(m);
  EXPECT_TRUE(hint()->getVisible());
  clock->AdvanceMs(1900);
  manager.AnimationShapes();
  EXPECT_TRUE(hint()->getVisible());
  clock->AdvanceMs(200);
  manager.AnimationShapes();
  EXPECT_FALSE(hint()->getVisible());
  // The hovered shape takes the focus back from its hint.
  EXPECT_EQ(manager.ShapeBringToFront(), m);
}

TEST_F(HoverTest, FreeingTheHoveredShapeLeavesTheHintWindowNoReferenceToIt) {
  TLWShapeMarker* m = Add(g, "m");
  m->setHint("bye");
  Frame();
  manager.setShapeHover(m);
  ASSERT_EQ(hint()->getItem(), m);
  g->Markers()->Delete(m->IndexOf());
  EXPECT_EQ(hint()->getItem(), nullptr);
  // And a hovered shape freed with its manager: the manager goes without touching it again.
  TLWShapeMarker* n = Add(g, "n");
  n->setHint("still here");
  manager.setShapeHover(n);
  ASSERT_EQ(hint()->getItem(), n);
}

TEST_F(HoverTest, ShowHintAtPosAndHideHint) {
  manager.ShowHintAtPos(kPassLat, kPassLng, "here", 1000, g, 12);
  ASSERT_NE(hint(), nullptr);
  EXPECT_TRUE(hint()->getVisible());
  EXPECT_EQ(hint()->content(), "here");
  EXPECT_EQ(hint()->YAnchor(), 12);
  manager.HideHint();
  EXPECT_FALSE(hint()->getVisible());
  manager.ShowHintAtPos(kPassLat, kPassLng, "", 1000);
  EXPECT_FALSE(hint()->getVisible());
}

TEST_F(HoverTest, DragBookkeepingFollowsTheDraggedShape) {
  TLWShapeMarker* a = Add(g, "a");
  TLWShapeMarker* b = Add(g, "b");
  a->setDraggable(true);
  a->setDragStart(true);
  manager.setShapeDrag(a);
  EXPECT_EQ(g->ShapeDrag(), a);
  manager.setShapeDrag(b);
  EXPECT_FALSE(a->DragStart());
  EXPECT_FALSE(a->Pressed());
  EXPECT_EQ(g->ShapeDrag(), b);
  manager.setShapeDrag(nullptr);
  EXPECT_EQ(g->ShapeDrag(), nullptr);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// ---- Secondary views ---------------------------------------------------------------------------------

// A view of 400 x 300 pixels one zoom level closer, centred on the same point.
class SlaveTest : public DrawPassTest {
protected:
  SlaveTest() {
    view.FScreenScale = 1;
    test::CentreView(view, kPassLat, kPassLng, 11, 400, 300);
    slave.setMasterGroup(&manager);
  }

  TLWWorldInfo view;
  TLWCanvas viewCanvas{1.0};
  TLWShapesGroup slave{&viewCanvas, FakeParent(), &view};
};

TEST_F(SlaveTest, MasterShapesAreDrawnInTheViewAndPutBack) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapeMarker* m = Add(g, "m");
  TLWShapeMarker* far = Add(g, "far", 0, 1.0);  // outside the view
  Frame();
  const int32_t left = m->Left(), top = m->Top();
  std::vector<std::pair<TLWCanvas*, TRect>> draws;
  m->OnAfterDraw = [&](TLWCanvas& c, TRect& r, TLWShape*) { draws.emplace_back(&c, r); };
  slave.Draw();
  EXPECT_EQ(slave.MasterShapeList(), (std::vector<TLWShape*>{m}));
  (void)far;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].first, &viewCanvas);
  ASSERT_EQ(slave.MasterFakeShapeList().size(), 1u);
  const TLWMasterShape& rec = *slave.MasterFakeShapeList()[0];
  EXPECT_EQ(rec.Shape, m);
  EXPECT_EQ(rec.Left2, 200);
  EXPECT_EQ(rec.Top2, 150);
  // Back in the master's view.
  EXPECT_EQ(m->World(), &world);
  EXPECT_EQ(m->Left(), left);
  EXPECT_EQ(m->Top(), top);
  // The view finds the shape where it drew it; the master's view is left as it was.
  slave.ShapesReady = true;
  EXPECT_EQ(slave.ShapeByHover(rec.Left2, rec.Top2), m);
  EXPECT_EQ(m->World(), &world);
  EXPECT_EQ(m->Left(), left);
  EXPECT_EQ(slave.ShapeByHover(5, 5), nullptr);
}

// The view gathers the master's shapes inside its box through the master's area search, with
// itself as the sender: its OnAddShapeToView is offered them group by group, each group's
// markers, points of interest, lines, polygons and info windows in that order, and only those in
// the box. A line that the master has not drawn yet (its bounds never worked out) is among them,
// and so is the master's hint window, in which a shape hovered in the view shows its hint.
TEST_F(SlaveTest, TheViewGathersTheMastersShapesInItsBoxThroughTheAreaSearch) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapes* h = manager.getShapes("h");
  const double d = 0.01;  // well inside the view's box
  TLWShapeLine* line = g->AddLine({kPassLat - d, kPassLng - d, kPassLat + d, kPassLng + d});
  TLWShapeLine* lineAway = g->AddLine({kPassLat + 1, kPassLng, kPassLat + 1.1, kPassLng});
  TLWShapePolygone* polygon = g->AddPolygone(TLatLng{kPassLng - d, kPassLat - d}, TLatLng{kPassLng + d, kPassLat + d});
  TLWShapePOI* poi = g->AddPoi(kPassLat + d, kPassLng);
  TLWShapeMarker* marker = g->AddMarker(kPassLat, kPassLng + d);
  TLWShapeMarker* markerAway = g->AddMarker(kPassLat, kPassLng + 1);
  TLWShapeInfoWindow* window = g->AddInfoWindow("here");
  window->SetPosition(kPassLat - d, kPassLng);
  TLWShapeMarker* other = h->AddMarker(kPassLat, kPassLng - d);
  manager.ShowHintAtPos(kPassLat, kPassLng, "a hint", 100000);
  std::vector<TObject*> senders;
  std::vector<TLWShape*> offered;
  slave.OnAddShapeToView = [&](TObject* Sender, TLWShape* Shape, bool&) {
    senders.push_back(Sender);
    if (Shape->getGroup() == g || Shape->getGroup() == h) offered.push_back(Shape);
  };
  slave.ShapesToDraw();
  EXPECT_EQ(offered, (std::vector<TLWShape*>{marker, poi, line, polygon, window, other}));
  ASSERT_FALSE(senders.empty());
  EXPECT_TRUE(std::all_of(senders.begin(), senders.end(), [&](TObject* s) { return s == &slave; }));
  const std::vector<TLWShape*>& shown = slave.MasterShapeList();
  const auto isShown = [&](const TLWShape* s) { return std::find(shown.begin(), shown.end(), s) != shown.end(); };
  for (const TLWShape* s : std::vector<const TLWShape*>{marker, poi, line, polygon, window, other})
    EXPECT_TRUE(isShown(s)) << s->ClassName();
  EXPECT_FALSE(isShown(lineAway));
  EXPECT_FALSE(isShown(markerAway));
  TLWShapes* hints = manager.getShapes("_hint_");
  ASSERT_EQ(hints->InfoWindows()->Count(), 1);
  EXPECT_TRUE(isShown(hints->InfoWindows()->getShape(0)));
}

TEST_F(SlaveTest, AFailingDrawStillPutsTheShapeBack) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapeMarker* m = Add(g, "m");
  Frame();
  const int32_t left = m->Left(), top = m->Top();
  m->OnAfterDraw = [](TLWCanvas&, TRect&, TLWShape*) { throw std::runtime_error("draw failed"); };
  EXPECT_ANY_THROW(slave.Draw());
  EXPECT_EQ(m->World(), &world);
  EXPECT_EQ(m->Left(), left);
  EXPECT_EQ(m->Top(), top);
  EXPECT_TRUE(slave.ShapesReady);
}

}  // namespace
}  // namespace orvane


namespace orvane {
namespace {

// ---- The built-in OpenStreetMap sheet on a canvas ----------------------------------------------------

TEST_F(DrawPassTest, TheOsmSheetDrawsRoadsAndBuildingsInItsColours) {
  TRecordingCanvas rec(800, 600);
  canvas.setCanvas(&rec);
  // The view keeps its centre at the new zoom.
  test::CentreView(world, kPassLat, kPassLng, 16, 800, 600);
  manager.Styles()->setTextRules(TLWCartoStyles::OsmStyleSheetFor("osm"));
  TLWShapes* g = manager.getShapes("osm");
  TLWShapeLine* road = g->Lines()->getLine(g->Lines()->Add(std::vector<double>{kPassLat, kPassLng - 0.002, kPassLat, kPassLng + 0.002}));
  road->setProperty("highway", "motorway");
  TLWShapePolygone* house = g->Polygones()->getPoly(g->Polygones()->Add(
      std::vector<double>{kPassLat + 0.0005, kPassLng, kPassLat + 0.001, kPassLng, kPassLat + 0.001, kPassLng + 0.0005}));
  house->setProperty("building", "yes");
  Frame();
  canvas.setCanvas(nullptr);

  const TAlphaColor red = StrToColor("#ba3827", 0, nullptr, false);
  const TAlphaColor lightbrown = StrToColor("#D3BB94", 0, nullptr, false);
  bool roadStroked = false;
  bool houseFilled = false;
  for (const TCanvasRecord* r : rec.RecordsOf(TCanvasRecordKind::DrawPath))
    if (r->Stroke.Color == red && r->Stroke.Thickness == 15) roadStroked = true;
  for (const TCanvasRecord* r : rec.RecordsOf(TCanvasRecordKind::FillPath))
    if ((r->Fill.Color & 0x00FFFFFF) == (lightbrown & 0x00FFFFFF)) houseFilled = true;
  EXPECT_TRUE(roadStroked) << rec.Text();
  EXPECT_TRUE(houseFilled) << rec.Text();
}

// ---- Vector-tile groups, the OpenStreetMap hand-over, group opacity and the zoom key ---------------

// Puts the view's centre on (kPassLat, kPassLng) at zoom z.
void ViewAt(TLWWorldInfo& world, uint8_t z) { test::CentreView(world, kPassLat, kPassLng, z, 800, 600); }

TEST_F(DrawPassTest, VectorTileGroupsAreForgottenOrFreedWhenOffTheMap) {
  struct TCase {
    const char* Name;
    bool TileGroup, InView, Loading;
    bool KeptByClearNoOnMap;
  };
  const TCase cases[] = {
      {"_JSON_in", true, true, false, true},    {"_JSON_out", true, false, false, false},
      {"_JSON_busy", true, false, true, true},  {"user_out", false, false, false, true},
  };
  for (const TCase& c : cases) {
    TLWShapes* g = manager.getShapes(c.Name);
    if (c.TileGroup) {
      g->FSerialize = false;  // a serialised group stays at -20 or above
      g->setZIndex(-120);
    }
    Add(g, c.Name, 0, c.InView ? 0 : 5);
  }
  Frame();
  manager.ShapesToDraw();
  ASSERT_FALSE(manager.ShapesFirstDraw().empty());
  for (const TCase& c : cases) manager.getShapes(c.Name)->FisLoading = c.Loading;
  const int before = repaints;
  manager.ClearNoOnMapVectorTiles();
  EXPECT_TRUE(manager.ShapesFirstDraw().empty());
  EXPECT_GT(repaints, before);
  for (const TCase& c : cases) EXPECT_EQ(manager.isExistsShapes(c.Name), c.KeptByClearNoOnMap) << c.Name;

  // A new provider: the tile groups left show no more, the other groups keep their zoom range.
  manager.ShapesToDraw();
  manager.ClearFirstDraw();
  EXPECT_TRUE(manager.ShapesFirstDraw().empty());
  EXPECT_TRUE(manager.FChanged);
  EXPECT_EQ(manager.getShapes("_JSON_in")->MaxZoom(), 0);
  EXPECT_FALSE(manager.getShapes("_JSON_in")->getVisible());
  EXPECT_EQ(manager.getShapes("user_out")->MaxZoom(), 25);
  manager.getShapes("_JSON_busy")->FisLoading = false;
}

TEST_F(DrawPassTest, TheOsmHandOverPutsTheBuiltInSheetFirstOncePerGroup) {
  const std::string own = manager.Styles()->Rules();
  std::vector<TObject*> loaded;
  manager.OnOSMLoaded = [&](TObject* s) { loaded.push_back(s); };
  TLWShapes* osm = manager.getShapes("osm");
  manager.doOnOSMLoaded(osm);
  const std::string sheet = TLWCartoStyles::OsmStyleSheetFor("osm");
  const std::string rules = manager.Styles()->Rules();
  EXPECT_EQ(rules.rfind(sheet, 0), 0u);
  EXPECT_NE(rules.find(own, sheet.size()), std::string::npos);  // the earlier rules after it
  EXPECT_TRUE(osm->FDefaultOsmStyles);
  manager.doOnOSMLoaded(osm);  // loaded again: the sheet is not put in twice
  EXPECT_EQ(manager.Styles()->Rules(), rules);
  TLWShapes* more = manager.getShapes("more");
  manager.doOnOSMLoaded(more);
  EXPECT_EQ(manager.Styles()->Rules().rfind(TLWCartoStyles::OsmStyleSheetFor("more"), 0), 0u);
  EXPECT_EQ(loaded, (std::vector<TObject*>{osm, osm, more}));

  // The rules select the group's shapes: a road of the group is drawn as one (dark, two pixels
  // wide at zoom 16), the same road in another group is not.
  ViewAt(world, 16);
  const std::vector<double> path{kPassLat, kPassLng - 0.002, kPassLat, kPassLng + 0.002};
  TLWShapeLine* road = osm->Lines()->getLine(osm->Lines()->Add(path));
  TLWShapes* plain = manager.getShapes("plain");
  TLWShapeLine* other = plain->Lines()->getLine(plain->Lines()->Add(path));
  for (TLWShapeLine* l : {road, other}) l->setProperty("highway", "service");
  const TAlphaColor before = other->Color();
  Frame();
  EXPECT_EQ(road->Color(), 0xFF404040u);
  EXPECT_EQ(road->Weight(), 2);
  EXPECT_EQ(other->Color(), before);
  // A recycled group gets the sheet again under its new name.
  manager.RemoveShapes(more);
  EXPECT_FALSE(manager.getShapes("again")->FDefaultOsmStyles);
}

TEST_F(DrawPassTest, GroupOpacityReachesItsShapesThroughTheSheet) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapeMarker* m = Add(g, "m");
  TLWShapeMarker* other = Add(manager.getShapes("other"), "other", 0, 0.001);
  const uint8_t plain = other->Opacity();
  const struct {
    uint8_t Set, Stored, Drawn;
  } steps[] = {{40, 40, 40}, {60, 60, 60}, {100, 100, 100}, {0, 0, 0}};
  for (const auto& step : steps) {
    g->setOpacity(step.Set);
    EXPECT_EQ(g->Opacity(), step.Stored);
    Frame();
    EXPECT_EQ(m->Opacity(), step.Drawn) << int{step.Set};
    EXPECT_EQ(other->Opacity(), plain);
  }
  // Above 100: not set, and the group's rule is gone (a new shape keeps its own opacity).
  g->setOpacity(150);
  EXPECT_EQ(g->Opacity(), 255);
  TLWShapeMarker* later = Add(g, "later", 0, 0.002);
  Frame();
  EXPECT_EQ(later->Opacity(), plain);
}

// The group's opacity rule selects the group by its name whatever the name holds, even the
// characters that open a zoom list, a body or a comment in a sheet's text; and it leaves the
// sheet with the opacity, so that no rule stays behind once the group is plain or removed.
TEST_F(DrawPassTest, GroupOpacityRuleHoldsAnyGroupName) {
  const int32_t rules = manager.Styles()->RuleList().Count();
  for (const char* name : {"plain", "z[zoom 3]", "a{b", "c}d", "e/*f*/", " spaced "}) {
    SCOPED_TRACE(name);
    TLWShapes* g = manager.getShapes(name);
    TLWShapeMarker* m = Add(g, "m");
    TLWShapeMarker* other = Add(manager.getShapes("other"), "other", 0, 0.001);
    const uint8_t plain = other->Opacity();
    g->setOpacity(40);
    Frame();
    EXPECT_EQ(m->Opacity(), 40);
    EXPECT_EQ(other->Opacity(), plain);
    EXPECT_EQ(manager.Styles()->RuleList().Count(), rules + 1);
    EXPECT_EQ(manager.Styles()->ZoomRules("zoom 3"), nullptr);
    g->setOpacity(255);
    EXPECT_EQ(manager.Styles()->RuleList().Count(), rules);
    g->setOpacity(30);
    manager.RemoveShapes(g);
    EXPECT_EQ(manager.Styles()->RuleList().Count(), rules);
    manager.RemoveShapes(manager.getShapes("other"));
  }
}

TEST_F(DrawPassTest, TheSheetsZoomRulesFollowTheWorldsZoom) {
  // The rules of a zoom come before the rules of every zoom: only the width changes by zoom.
  manager.Styles()->setTextRules(
      ".marker {height:10} .marker [zoom 10] {width:10} .marker [zoom 12] {width:30} .marker [zoom 13] {width:20}");
  TLWShapeMarker* m = Add(manager.getShapes("g"), "m");
  manager.ZoomChanged();  // as the map's zoom setter does
  Frame();
  EXPECT_EQ(manager.Styles()->ActualZoom(), "zoom 10");
  EXPECT_EQ(m->getWidth(), 10);
  // The zoom reached the world state without the manager being told (an animation step).
  ViewAt(world, 12);
  manager.FUpdateStylesZoom = false;
  Frame();
  EXPECT_EQ(manager.Styles()->ActualZoom(), "zoom 12");
  EXPECT_TRUE(manager.FUpdateStylesZoom);
  EXPECT_EQ(m->getWidth(), 30);
  ViewAt(world, 13);
  manager.ZoomChanged();
  EXPECT_EQ(manager.Styles()->ActualZoom(), "zoom 13");
  Frame();
  EXPECT_EQ(m->getWidth(), 20);
}

// ---- Z-order of a frame on a canvas --------------------------------------------------------------

// A frame on the recording canvas, each shape drawn noted with the group it belongs to and the
// canvas records it made.
class ZOrderTest : public DrawPassTest {
protected:
  struct TDrawn {
    std::string Group, Name;
    std::vector<TCanvasRecord> Records;
  };
  ZOrderTest() { canvas.setCanvas(&rec); }
  ~ZOrderTest() override { canvas.setCanvas(nullptr); }

  TLWShapePOI* Dot(TLWShapes* g, const std::string& Name, TAlphaColor Color, double dLat) {
    TLWShapePOI* p = g->AddPoint(kPassLat + dLat, kPassLng, Color, 10, 0);
    p->setName(Name);
    return p;
  }
  // Draws a frame; every list of every group (made so far) reports what it draws.
  void DrawFrame() {
    for (TLWShapes* g : manager.GroupList()) {
      for (TLWShapeList* l : std::initializer_list<TLWShapeList*>{g->Pois(), g->Markers(), g->Lines(), g->Polygones(),
                                                                 g->InfoWindows()})
        l->OnAfterDraw = [this](TLWCanvas&, TRect&, TLWShape* s) {
          const std::vector<TCanvasRecord>& all = rec.Records();
          seen.push_back({s->getGroup()->Name(), s->Name(),
                          std::vector<TCanvasRecord>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end())});
          mark = all.size();
        };
    }
    rec.ClearRecords();
    mark = 0;
    seen.clear();
    Frame();
  }
  // "group/name" of every shape drawn, in order.
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    for (const TDrawn& d : seen) out.push_back(d.Group + "/" + d.Name);
    return out;
  }
  // The shape filled the canvas with its colour (alpha aside).
  static bool Filled(const TDrawn& d, TAlphaColor Color) {
    return std::any_of(d.Records.begin(), d.Records.end(), [Color](const TCanvasRecord& r) {
      return r.Kind == TCanvasRecordKind::FillPath && (r.Fill.Color & 0xFFFFFF) == (Color & 0xFFFFFF);
    });
  }

  TRecordingCanvas rec{800, 600};
  size_t mark = 0;
  std::vector<TDrawn> seen;
};

TEST_F(ZOrderTest, GroupsPaintFromTheLowestZIndexAndFrontShapesLast) {
  // Equal z-indexes keep the order in which the groups were made.
  const struct {
    const char* Group;
    int32_t ZIndex;
    TAlphaColor Color;
  } groups[] = {{"top", 7, 0xFFFF0000}, {"mid1", 2, 0xFF00FF00}, {"mid2", 2, 0xFF0000FF}, {"", 0, 0xFFFFFF00},
                {"low", -5, 0xFFFF00FF}};
  for (size_t i = 0; i < std::size(groups); ++i) {
    TLWShapes* g = manager.getShapes(groups[i].Group);
    g->setZIndex(groups[i].ZIndex);
    Dot(g, std::string("d").append(groups[i].Group), groups[i].Color, 0.0004 * static_cast<double>(i));
  }
  TLWShapePOI* front = Dot(manager.getShapes("low"), "front", 0xFF808080, -0.0004);
  TLWShapePOI* dragged = manager.getShapes("mid1")->Pois()->getPoi(0);
  DrawFrame();
  EXPECT_EQ(Order(), (std::vector<std::string>{"low/dlow", "low/front", "/d", "mid1/dmid1", "mid2/dmid2", "top/dtop"}));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_TRUE(Filled(seen[0], 0xFFFF00FF)) << rec.Text();
  EXPECT_TRUE(Filled(seen[2], 0xFFFFFF00)) << rec.Text();
  EXPECT_TRUE(Filled(seen[5], 0xFFFF0000)) << rec.Text();

  // The focused shape, then the dragged one, are painted again over everything.
  manager.setShapeBringToFront(front);
  dragged->setDraggable(true);
  manager.setShapeDrag(dragged);
  DrawFrame();
  std::vector<std::string> order = Order();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"top/dtop", "low/front", "mid1/dmid1"}));
  EXPECT_TRUE(Filled(seen[seen.size() - 2], 0xFF808080)) << rec.Text();
  manager.setShapeDrag(nullptr);
  manager.setShapeBringToFront(nullptr);
}

TEST_F(ZOrderTest, ALineInFrontKeepsItsArrowsAndEditHandlesAboveIt) {
  TLWShapes* low = manager.getShapes("low");
  low->setZIndex(-5);
  TLWShapes* top = manager.getShapes("top");
  top->setZIndex(7);
  Dot(top, "above", 0xFFFF0000, 0);
  TLWShapeLine* line =
      low->Lines()->getLine(low->Lines()->Add(std::vector<double>{kPassLat, kPassLng - 0.001, kPassLat + 0.001, kPassLng + 0.001}));
  line->setName("path");
  // Where the shapes that follow the line in front belong: after the line, nothing but them.
  const auto tailAfterLine = [this](const std::string& Companions) {
    std::vector<std::string> order = Order();
    const auto last = std::find(order.rbegin(), order.rend(), "low/path");
    ASSERT_NE(last, order.rend()) << "the line is not drawn";
    EXPECT_NE(last, order.rbegin()) << "nothing drawn after the line";
    EXPECT_NE(std::find(std::next(last), order.rend(), "top/above"), order.rend()) << "the line is not in front";
    for (auto it = order.rbegin(); it != last; ++it) EXPECT_EQ(it->rfind(Companions + "/", 0), 0u) << *it;
  };

  line->setShowDirection(true);
  ASSERT_TRUE(manager.isExistsShapes("_direc_" + line->NameShapes()));
  manager.setShapeBringToFront(line);
  DrawFrame();
  tailAfterLine("_direc_" + line->NameShapes());

  manager.setShapeBringToFront(nullptr);
  line->setShowDirection(false);
  line->setEditable(true);
  ASSERT_TRUE(line->Editable());
  manager.setShapeBringToFront(line);
  DrawFrame();
  tailAfterLine(line->NameShapes());
  manager.setShapeBringToFront(nullptr);
}

}  // namespace
}  // namespace orvane
