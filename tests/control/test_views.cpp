// Observers' delivery, secondary views and the split map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_observer.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwSysUtils.h"

namespace orvane::test {
namespace {

class ViewsTest : public ControlTest {
protected:
  TestMap* Ready(float x, float w) {
    TestMap* m = NewMap();
    m->SetBounds(x, 0, w, 300);
    m->setIdle(true);
    m->Loaded();
    return m;
  }
};

// A bounds message (3032) reaches the observer inside the call; a zoom message (3034) on the next
// turn; an observer whose zoom range excludes the map hears nothing.
TEST_F(ViewsTest, ObserversHearBoundsAtOnceAndZoomOnTheNextTurn) {
  TestMap* map = Ready(0, 400);
  const int32_t own = map->ObserverCount();  // the map's own helpers (routing, itinerary)
  std::vector<std::string> journal;
  TOrvaneObserver near, far;
  near.OnMapBounds = [&](TObject*) { journal.push_back("bounds"); };
  near.OnMapzoom = [&](TObject*) { journal.push_back("zoom"); };
  far.setMaxZoom(10);
  far.OnMapBounds = [&](TObject*) { journal.push_back("far"); };
  map->Attach(&near);
  map->Attach(&near);
  map->Attach(&far);
  EXPECT_EQ(map->ObserverCount(), own + 2);
  host->Pump();
  journal.clear();
  map->SetZoom(13);
  const std::vector<std::string> inside = journal;
  host->Pump();
  EXPECT_NE(std::find(inside.begin(), inside.end(), "bounds"), inside.end());
  EXPECT_EQ(std::find(inside.begin(), inside.end(), "zoom"), inside.end());
  EXPECT_NE(std::find(journal.begin(), journal.end(), "zoom"), journal.end());
  EXPECT_EQ(std::find(journal.begin(), journal.end(), "far"), journal.end());
  map->Detach(&near);
  map->Detach(&far);
}

TEST_F(ViewsTest, SecondaryViewsShareTheMastersShapesAndCannotTakeViews) {
  TestMap* master = Ready(0, 200);
  TestMap* view = Ready(200, 200);
  const int32_t own = view->ObserverCount();  // the view's own helpers (routing, itinerary)
  TestMap* other = Ready(0, 100);
  master->AddView(view);
  master->AddView(view);
  EXPECT_EQ(master->ViewCount(), 1);
  EXPECT_EQ(master->View(0), view);
  EXPECT_EQ(master->View(1), nullptr);
  EXPECT_EQ(master->View(-1), nullptr);
  EXPECT_EQ(view->ShapesGroup()->MasterGroup(), master->ShapesGroup());
  EXPECT_TRUE(master->ShapesGroup()->IsMaster());
  EXPECT_EQ(view->ObserverCount(), own + 1);

  // A secondary view refuses views, and the refused one keeps nothing that points to it.
  const int32_t before = other->ObserverCount();
  try {
    view->AddView(other);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Impossible because the control is a secondary view");
  }
  EXPECT_EQ(other->ObserverCount(), before);
  EXPECT_EQ(other->ShapesGroup()->MasterGroup(), nullptr);

  master->ReleaseView(view);
  EXPECT_EQ(master->ViewCount(), 0);
  EXPECT_FALSE(master->ShapesGroup()->IsMaster());
  EXPECT_EQ(view->ShapesGroup()->MasterGroup(), nullptr);
  EXPECT_EQ(view->ObserverCount(), own);
  delete other;
  delete view;
  delete master;
}

// Either side may go first; the other one stays usable and never reaches the freed one.
TEST_F(ViewsTest, DestroyingTheMasterOrTheViewFirstLeavesTheOtherSound) {
  for (const bool masterFirst : {true, false}) {
    SCOPED_TRACE(masterFirst ? "master first" : "view first");
    TestMap* master = Ready(0, 200);
    TestMap* view = Ready(200, 200);
    const int32_t own = view->ObserverCount();  // the view's own helpers (routing, itinerary)
    TestMap* second = Ready(200, 100);
    master->AddView(view);
    master->AddView(second);
    if (masterFirst) {
      delete master;
      EXPECT_EQ(view->ShapesGroup()->MasterGroup(), nullptr);
      EXPECT_EQ(view->ObserverCount(), own);
      view->setCenter(10, 10);
      view->SetZoom(9);
      Step(*view);
      delete view;
      delete second;
    } else {
      delete view;
      EXPECT_EQ(master->ViewCount(), 1);
      EXPECT_EQ(master->View(0), second);
      master->RepaintView();
      master->setCenter(10, 10);
      Step(*master);
      delete second;
      EXPECT_EQ(master->ViewCount(), 0);
      EXPECT_FALSE(master->ShapesGroup()->IsMaster());
      delete master;
    }
    host->Pump();
  }
}

// The right map continues the left map's picture and both zoom together, whichever moves.
TEST_F(ViewsTest, TheSplitMapFollowsTheLeftMapThroughASequenceOfMoves) {
  TestMap* map = Ready(0, 400);
  map->SetZoom(10);
  map->setCenter(45, 5);
  map->setSplitMap(true);
  ASSERT_TRUE(map->SplitMap());
  TOrvaneControl* right = map->RightMap();
  ASSERT_NE(right, nullptr);
  ASSERT_NE(map->SplitterMap(), nullptr);
  EXPECT_EQ(map->Width(), 205);
  EXPECT_EQ(map->SplitterMap()->X(), 205);
  EXPECT_EQ(right->X(), 210);
  EXPECT_EQ(right->Width(), 190);

  struct Move {
    const char* name;
    bool onRight;
    double lat, lng;
    int zoom;  // 0: keep
  };
  const Move moves[] = {
      {"left pans", false, 46, 6, 0},  {"left zooms", false, 0, 0, 12}, {"right pans", true, 46.1, 6.2, 0},
      {"right zooms", true, 0, 0, 9},  {"left pans again", false, 44, 4, 0},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    TOrvaneControl* moved = m.onRight ? right : map;
    if (m.zoom != 0)
      moved->SetZoom(static_cast<uint8_t>(m.zoom));
    else
      moved->setCenter(m.lat, m.lng);
    for (int i = 0; i < 3; ++i) host->Pump();
    EXPECT_EQ(right->Zoom(), map->Zoom());
    EXPECT_EQ(right->WorldInfo()->FLeft, map->WorldInfo()->FLeft + 205 + 5);
    EXPECT_EQ(right->WorldInfo()->FTop, map->WorldInfo()->FTop);
  }
  map->setSplitMap(false);
  EXPECT_FALSE(map->SplitMap());
  EXPECT_EQ(map->Width(), 400);
  // Freed with the control while split.
  map->setSplitMap(true);
  delete map;
  host->Pump();
}

}  // namespace
}  // namespace orvane::test
