// What a master map tells its secondary views: a change of its shapes repaints them, and a shape
// moved in a view takes the master's description window along.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane::test {
namespace {

class ViewsRepaintTest : public ControlTest {
protected:
  TestMap* Ready(float x, float w) {
    TestMap* m = NewMap();
    m->SetBounds(x, 0, w, 300);
    m->setIdle(true);
    m->Loaded();
    m->setTileServer(tsNone);
    return m;
  }
};

TEST_F(ViewsRepaintTest, AChangeOfTheMastersShapesRepaintsItsViewsUnlessDrawingIsLocked) {
  struct Case {
    const char* name;
    bool locked;
    bool viewRepaints;
    int shapesChanges;  // 3062 heard by the master's observers
  };
  const Case cases[] = {
      {"a shape added", false, true, 1},
      {"a shape added under the draw lock", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap* master = Ready(0, 200);
    TestMap* view = Ready(200, 200);
    master->AddView(view);
    host->Pump();
    int changes = 0;
    TOrvaneObserver watcher;
    watcher.OnMapShapesChange = [&](TObject*) { ++changes; };
    master->Attach(&watcher);
    // The pending repaints are taken, as a render takes them.
    Step(*master);
    Step(*view);
    const int32_t before = view->RepaintRequests();
    if (c.locked) master->LockDraw();
    master->AddPOI(45, 5);
    host->Pump();
    EXPECT_EQ(view->RepaintRequests() > before, c.viewRepaints);
    EXPECT_EQ(changes, c.shapesChanges);
    if (c.locked) {
      // The last unlock gives the change its repaint.
      master->UnLockDraw();
      host->Pump();
      EXPECT_GT(view->RepaintRequests(), before);
      EXPECT_EQ(changes, 1);
    }
    master->Detach(&watcher);
    delete view;
    delete master;
  }
}

TEST_F(ViewsRepaintTest, AShapeMovedInAViewTakesTheDescriptionWindowShowingIt) {
  struct Case {
    const char* name;
    bool showsTheMovedShape;
    bool hidden;
    bool freedFirst;  // the shape shown is freed and a new one moves
    bool follows;
  };
  const Case cases[] = {
      {"the window shows the moved shape", true, false, false, true},
      {"the window shows another shape", false, false, false, false},
      {"the window is hidden", true, true, false, false},
      {"the shape shown was freed", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap* master = Ready(0, 200);
    TestMap* view = Ready(200, 200);
    master->AddView(view);
    TLWShapePOI* moved = master->AddPOI(45, 5);
    moved->setDescription("moved");
    TLWShapePOI* other = master->AddPOI(45.001, 5.001);
    other->setDescription("other");
    master->ShowInfoWindowDescription(c.showsTheMovedShape ? moved : other);
    TLWShapeInfoWindow* window = master->getInfoWindowDescription();
    if (c.hidden) window->setVisible(false);
    const double lat = window->Latitude(), lng = window->Longitude();
    if (c.freedFirst) {
      moved->Remove();
      moved = master->AddPOI(45, 5);  // may well take the freed shape's place in memory
    }
    moved->SetPosition(45.01, 5.02);
    view->Notify(kMsgShapeMove, moved);
    host->Pump();
    if (c.follows) {
      EXPECT_DOUBLE_EQ(window->Latitude(), 45.01);
      EXPECT_DOUBLE_EQ(window->Longitude(), 5.02);
    } else {
      EXPECT_DOUBLE_EQ(window->Latitude(), lat);
      EXPECT_DOUBLE_EQ(window->Longitude(), lng);
    }
    delete view;
    delete master;
  }
}

TEST_F(ViewsRepaintTest, AViewLeavesOutTheMastersShapesItsEventRefuses) {
  TestMap* master = Ready(0, 200);
  TestMap* view = Ready(200, 200);
  master->AddView(view);
  view->setOffScreen(true);
  const TLatLng a = view->FromXYToLatLng(60, 150), b = view->FromXYToLatLng(140, 150);
  TLWShapePOI* kept = master->AddPOI(a.Lat, a.Lng);
  TLWShapePOI* refused = master->AddPOI(b.Lat, b.Lng);
  std::vector<TObject*> senders;
  view->setOnAddShapeToView([&](TObject* sender, TLWShape* shape, bool& cancel) {
    senders.push_back(sender);
    cancel = shape == refused;
  });
  view->RepaintMap(false);  // a first frame only shows the picture it has
  view->RepaintMap(false);
  const std::vector<TLWShape*>& shown = view->ShapesGroup()->MasterShapeList();
  EXPECT_NE(std::find(shown.begin(), shown.end(), kept), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), refused), shown.end());
  ASSERT_FALSE(senders.empty());
  EXPECT_EQ(senders.front(), static_cast<TObject*>(view));
  view->setOnAddShapeToView(nullptr);
  view->RepaintMap(false);
  EXPECT_NE(std::find(shown.begin(), shown.end(), refused), shown.end());
  delete view;
  delete master;
}

// A view that shows another place than its master shows the master's shapes there, which the
// master neither shows nor has drawn: the master's area search over the view's box gathers them,
// offering them to the view's event as it walks each group (markers, then lines, then info
// windows), with the view as the sender.
TEST_F(ViewsRepaintTest, AViewShowsTheMastersShapesInItsOwnArea) {
  TestMap* master = Ready(0, 200);
  TestMap* view = Ready(200, 200);
  master->AddView(view);
  view->setOffScreen(true);
  const double lat = master->latitude() + 1, lng = master->longitude() + 1;
  view->setCenter(lat, lng);
  ASSERT_GT(lat, master->NorthEastLatitude());  // outside the master's view
  TLWShapeLine* line = master->AddLine(std::vector<double>{lat - 0.001, lng - 0.001, lat + 0.001, lng + 0.001}, "");
  TLWShapeMarker* marker = master->AddMarker(lat, lng);
  TLWShapeInfoWindow* window = master->AddInfoWindow(lat, lng);
  TLWShapeMarker* away = master->AddMarker(lat + 1, lng);
  std::vector<TObject*> senders;
  std::vector<TLWShape*> offered;
  view->setOnAddShapeToView([&](TObject* sender, TLWShape* shape, bool&) {
    senders.push_back(sender);
    offered.push_back(shape);
  });
  view->RepaintMap(false);  // a first frame only shows the picture it has
  offered.clear();
  view->RepaintMap(false);
  EXPECT_EQ(offered, (std::vector<TLWShape*>{marker, line, window}));
  const std::vector<TLWShape*>& shown = view->ShapesGroup()->MasterShapeList();
  for (const TLWShape* s : std::vector<const TLWShape*>{marker, line, window})
    EXPECT_NE(std::find(shown.begin(), shown.end(), s), shown.end()) << s->ClassName();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), away), shown.end());
  ASSERT_FALSE(senders.empty());
  EXPECT_TRUE(std::all_of(senders.begin(), senders.end(), [&](TObject* s) { return s == view; }));
  view->setOnAddShapeToView(nullptr);
  delete view;
  delete master;
}

}  // namespace
}  // namespace orvane::test
