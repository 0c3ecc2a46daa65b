// The shape manager and its named groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwGeoJSONGeometryParser.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// The manager only tests whether it has a map control; it never calls into it. The control
// cannot be built in these tests, so a parent is the address of storage that holds no control
// and is never dereferenced.
using test::FakeParent;

std::vector<std::string> NamesOf(const std::vector<TLWShapes*>& groups) {
  std::vector<std::string> names;
  for (const TLWShapes* g : groups) names.push_back(g->Name());
  return names;
}

// Restores a package-wide integer setting on scope exit.
class ScopedGroupSetting {
public:
  ScopedGroupSetting(std::atomic<int32_t>& setting, int32_t value) : FSetting(setting), FOld(setting.load()) {
    setting = value;
  }
  ~ScopedGroupSetting() { FSetting = FOld; }

private:
  std::atomic<int32_t>& FSetting;
  int32_t FOld;
};

// Sets an environment variable for the scope, restoring the previous value.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (FOld) setenv(FName, FOld->c_str(), 1);
    else unsetenv(FName);
  }

private:
  const char* FName;
  std::optional<std::string> FOld;
};

class ShapesGroupTest : public ::testing::Test {
protected:
  ShapesGroupTest() { world.setZoom(10); }

  // A manager with a parent control whose repaints are counted.
  std::unique_ptr<TLWShapesGroup> ParentedManager() {
    auto manager = std::make_unique<TLWShapesGroup>(nullptr, FakeParent(), &world);
    manager->OnRePaint = [this](TObject*) { ++repaints; };
    return manager;
  }

  TLWWorldInfo world;
  int repaints = 0;
};

TEST_F(ShapesGroupTest, GetShapesCreatesAGroupOnceAndAppendsIt) {
  int loads = 0;
  TLWShapesGroup manager(nullptr, FakeParent(), &world, {}, [&](TObject*) { ++loads; });
  // Created with the manager: the default group first, then the hint group, the private group
  // of the hint window and the service group.
  const auto& list = manager.GroupList();
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.getShapes(0)->Name(), "");
  EXPECT_EQ(list.getShapes(1), manager.HintShapes());
  EXPECT_EQ(list.getShapes(2), manager.getHintWindow()->Shapes());
  EXPECT_EQ(list.getShapes(3), manager.GetPrivateServiceGroup());
  EXPECT_EQ(list.getShapes(-1), nullptr);
  EXPECT_EQ(list.getShapes(4), nullptr);

  TLWShapes* route = manager.getShapes("Route");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.getShapes(4), route);
  EXPECT_EQ(route->Name(), "Route");
  EXPECT_EQ(route->owner(), &manager);
  EXPECT_EQ(route->Parent(), FakeParent());
  EXPECT_EQ(route->World(), &world);
  EXPECT_EQ(route->FHintFontSize, 11);
  EXPECT_TRUE(route->FBubblingClick);
  EXPECT_TRUE(route->getReady());
  EXPECT_EQ(route->Count(), 0);
  // Each group has a GeoJSON reader of its own, bound to it.
  ASSERT_NE(route->GeoJSONParser(), nullptr);
  EXPECT_EQ(route->GeoJSONParser()->FGroup, route);
  ASSERT_TRUE(route->OnLoad);
  route->OnLoad(route);
  EXPECT_EQ(loads, 1);

  // Later calls find it, whatever the letter case; the stored name stays the first one.
  EXPECT_EQ(manager.getShapes("Route"), route);
  EXPECT_EQ(manager.getShapes("ROUTE"), route);
  EXPECT_EQ(manager.getShapes("\xC3\x89t\xC3\xA9"), manager.getShapes("\xC3\x89T\xC3\x89"));
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(route->Name(), "Route");

  std::vector<TLWShapes*> walked;
  for (TLWShapes* g : list) walked.push_back(g);
  ASSERT_EQ(walked.size(), 6u);
  EXPECT_EQ(walked[4], route);
}

TEST_F(ShapesGroupTest, NamesAreEncodedTheSameWayForLookupAndCreation) {
  TLWShapesGroup manager(nullptr, nullptr, &world);
  struct NameCase {
    const char* given;
    const char* stored;
  };
  const NameCase cases[] = {
      {"a;b", "a#59#b"},
      {"x,y:z", "x#44#y#58#z"},
      {"l1\r\nl2", "l1#13##10#l2"},
      {"l1\nl2", "l1#10#l2"},
      {"plain", "plain"},
      {"_JSON_1;2", "_JSON_1#59#2"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_FALSE(manager.isExistsShapes(c.given));
    TLWShapes* group = manager.getShapes(c.given);
    EXPECT_EQ(group->Name(), c.stored);
    EXPECT_EQ(manager.getShapes(c.given), group);
    // The escaped form names the same group ("#" itself is not escaped).
    EXPECT_EQ(manager.getShapes(c.stored), group);
    EXPECT_TRUE(manager.isExistsShapes(c.given));
    EXPECT_TRUE(manager.isExistsShapes(c.stored));
  }
  EXPECT_TRUE(manager.isExistsShapes("A#59#B"));
  EXPECT_FALSE(manager.isExistsShapes("a"));
  EXPECT_FALSE(manager.isExistsShapes("missing"));
}

TEST_F(ShapesGroupTest, ASlaveKeepsJsonGroupsAndTakesTheOthersFromItsMaster) {
  TLWShapesGroup master(nullptr, FakeParent(), &world);
  TLWWorldInfo slaveWorld;
  TLWShapesGroup slave(nullptr, FakeParent(), &slaveWorld);
  int slaveRepaints = 0;
  slave.OnRePaint = [&](TObject*) { ++slaveRepaints; };
  const int slaveGroups = slave.GroupList().Count();
  slave.setMasterGroup(&master);
  EXPECT_EQ(slave.MasterGroup(), &master);

  TLWShapes* shared = slave.getShapes("roads");
  EXPECT_EQ(shared->owner(), &master);
  EXPECT_EQ(master.getShapes("roads"), shared);
  EXPECT_EQ(slave.GroupList().Count(), slaveGroups);
  EXPECT_TRUE(slave.isExistsShapes("roads"));

  TLWShapes* tile = slave.getShapes("_JSON_tile");
  EXPECT_EQ(tile->owner(), &slave);
  EXPECT_EQ(slave.GroupList().Count(), slaveGroups + 1);
  EXPECT_TRUE(slave.isExistsShapes("_JSON_tile"));
  EXPECT_FALSE(master.isExistsShapes("_JSON_tile"));

  // A slave neither counts updates nor repaints; it follows its master's update state.
  slave.BeginUpdate();
  EXPECT_EQ(slave.UpdateCount(), 0);
  EXPECT_FALSE(slave.isBeginUpdate());
  master.BeginUpdate();
  EXPECT_TRUE(slave.isBeginUpdate());
  master.EndUpdate();
  slave.Repaint(true);
  slave.Invalidate();
  EXPECT_EQ(slaveRepaints, 0);

  // No loops of masters.
  EXPECT_THROW(master.setMasterGroup(&slave), EArgumentException);
  EXPECT_THROW(slave.setMasterGroup(&slave), EArgumentException);
  EXPECT_EQ(master.MasterGroup(), nullptr);

  slave.setMasterGroup(nullptr);
  TLWShapes* own = slave.getShapes("roads");
  EXPECT_EQ(own->owner(), &slave);
  EXPECT_NE(own, shared);
}

TEST_F(ShapesGroupTest, ARemovedGroupIsRecycledAsIfNew) {
  TLWShapesGroup manager(nullptr, FakeParent(), &world);
  int changes = 0;
  TLWShapes* used = manager.getShapes("_JSON_old");
  // Everything a tile group or a user may have changed.
  used->FSerialize = false;
  used->FRemoveIfZoomOut = true;
  used->FTag = 7;
  used->setZIndex(-120);
  used->setMinZoom(9);
  used->setMaxZoom(11);
  used->setShow(false);
  used->setVisible(false);
  used->FProtectToExternClear = true;
  used->FHint = "old";
  used->FHintFontSize = 30;
  used->setOpacity(40);
  used->setClusterable(true);
  used->setProperty("k", "v");
  used->Invalidate();
  used->setBaseDir("/data/old/");
  used->Markers()->setShow(false);
  used->Lines()->setMaxZoom(10);
  used->Markers()->setTotxt("lat=1;lng=2;tag=x;\r\nname=cut;\r\n");  // two faults read
  ASSERT_EQ(used->Markers()->TextIssues().size(), 2u);
  used->OnChange = [&](TObject*) { ++changes; };
  used->BeginUpdate();
  const int before = manager.GroupList().Count();

  used->Remove();
  EXPECT_FALSE(manager.isExistsShapes("_JSON_old"));
  EXPECT_EQ(manager.GroupList().Count(), before - 1);

  TLWShapes* reused = manager.getShapes("fresh");
  ASSERT_EQ(reused, used);
  EXPECT_EQ(reused->Name(), "fresh");
  TLWShapes* made = manager.getShapes("made");  // nothing left to recycle: a new group
  ASSERT_NE(made, reused);
  for (TLWShapes* g : {reused, made}) {
    SCOPED_TRACE(g->Name());
    EXPECT_TRUE(g->getReady());
    EXPECT_TRUE(g->FSerialize);
    EXPECT_FALSE(g->FRemoveIfZoomOut);
    EXPECT_EQ(g->FTag, 0);
    EXPECT_EQ(g->ZIndex(), 0);
    EXPECT_EQ(g->MinZoom(), 2);
    EXPECT_EQ(g->MaxZoom(), 25);
    EXPECT_TRUE(g->Show());
    EXPECT_TRUE(g->getVisible());
    EXPECT_FALSE(g->FProtectToExternClear);
    EXPECT_EQ(g->FHint, "");
    EXPECT_EQ(g->FHintFontSize, 11);
    EXPECT_TRUE(g->FBubblingClick);
    EXPECT_EQ(g->UpdateCount(), 0);
    EXPECT_FALSE(g->OnChange);
    EXPECT_EQ(g->Opacity(), 255);
    EXPECT_FALSE(g->Clusterable());
    EXPECT_EQ(g->properties(), "");
    EXPECT_FALSE(g->SignalInvalide());
    EXPECT_EQ(g->BaseDir(), "");
    EXPECT_TRUE(g->Markers()->Show());
    EXPECT_EQ(g->Lines()->MaxZoom(), 25);
    EXPECT_TRUE(g->Markers()->TextIssues().empty());
  }
  reused->Update(nullptr);
  EXPECT_EQ(changes, 0);
  // The opacity rule of the removed group does not reach a later group of its name.
  TLWShape* marker = manager.getShapes("_JSON_old")->AddMarker(1, 1);
  const int32_t opacity = marker->Opacity();
  manager.Styles()->SetStyle(marker);
  EXPECT_EQ(marker->Opacity(), opacity);

  // The default group is only cleared, and stays usable.
  TLWShapes* defaultGroup = manager.GroupList().getShapes(0);
  defaultGroup->Remove();
  EXPECT_EQ(manager.GroupList().getShapes(0), defaultGroup);
  EXPECT_TRUE(manager.isExistsShapes(""));
  EXPECT_TRUE(defaultGroup->getReady());

  // Nil and groups of another manager are left alone.
  TLWShapesGroup other(nullptr, nullptr, &world);
  TLWShapes* foreign = other.getShapes("x");
  manager.RemoveShapes(nullptr);
  manager.RemoveShapes(foreign);
  EXPECT_TRUE(other.isExistsShapes("x"));
}

TEST_F(ShapesGroupTest, RecyclingStopsAtTheLimitAndServesTheOldestFirst) {
  ScopedGroupSetting limit(_MAX_RECYCLE_SHAPES, 2);
  TLWShapesGroup manager(nullptr, nullptr, &world);
  TLWShapes* a = manager.getShapes("a");
  TLWShapes* b = manager.getShapes("b");
  TLWShapes* c = manager.getShapes("c");
  manager.RemoveShapes(a);
  manager.RemoveShapes(b);
  manager.RemoveShapes(c);  // beyond the limit: freed (the sanitizers watch it)
  EXPECT_FALSE(manager.isExistsShapes("c"));
  EXPECT_EQ(manager.getShapes("x"), a);
  EXPECT_EQ(manager.getShapes("y"), b);
  TLWShapes* z = manager.getShapes("z");
  EXPECT_NE(z, a);
  EXPECT_NE(z, b);
  EXPECT_EQ(z->Name(), "z");
}

TEST_F(ShapesGroupTest, TheZOrderedListHoldsVisibleGroupsSortedByZIndex) {
  TLWShapesGroup manager(nullptr, nullptr, &world);
  manager.getShapes("a")->setZIndex(5);
  manager.getShapes("b")->setZIndex(-3);
  manager.getShapes("c")->setZIndex(5);
  TLWShapes* tiles = manager.getShapes("tiles");
  tiles->FSerialize = false;
  tiles->setZIndex(-120);  // vector-tile groups are drawn apart
  manager.getShapes("hidden")->setVisible(false);
  manager.getShapes("loading")->FisLoading = true;
  manager.getShapes("zoomed")->setMinZoom(12);
  manager.UpdateZIndexShapes();
  const std::vector<std::string> expected = {"b", "", "a", "c", "_hint_", "_infowindow_0", "_LWORVANE_"};
  EXPECT_EQ(NamesOf(manager.ZIndexShapes()), expected);
  EXPECT_EQ(manager.GetPrivateServiceGroup()->ZIndex(), std::numeric_limits<int32_t>::max() - 100);

  // setZIndex re-sorts at once; a serialised group stays at -20 or above.
  TLWShapes* a = manager.getShapes("a");
  a->setZIndex(-50);
  EXPECT_EQ(a->ZIndex(), -20);
  EXPECT_EQ(manager.ZIndexShapes().front(), a);
  TLWShapes* loose = manager.getShapes("free");
  loose->FSerialize = false;
  loose->setZIndex(-50);
  EXPECT_EQ(loose->ZIndex(), -50);
  EXPECT_EQ(manager.ZIndexShapes().front(), loose);

  // Not while a draw pass runs.
  manager.FInDraw = true;
  manager.getShapes("b")->setZIndex(100);
  EXPECT_EQ(manager.ZIndexShapes()[2]->Name(), "b");
  manager.FInDraw = false;

  // A group that leaves the manager leaves the list at once.
  manager.RemoveShapes(loose);
  EXPECT_EQ(manager.ZIndexShapes().front(), a);
  manager.RemoveShapes(manager.HintShapes());
  EXPECT_EQ(manager.HintShapes(), nullptr);
  for (const TLWShapes* g : manager.ZIndexShapes()) EXPECT_NE(g->Name(), "_hint_");
}

TEST_F(ShapesGroupTest, TileStreamGroupsFollowTheZoomOnceTheScreenIsComplete) {
  TLWShapesGroup manager(nullptr, nullptr, &world);
  TLWShapes* tile = manager.getShapes("_JSON_t");
  tile->FSerialize = false;
  tile->setMinZoom(9);
  tile->setMaxZoom(11);
  tile->FTag = 9;
  tile->FRemoveIfZoomOut = true;

  manager.UpdateZIndexShapes();  // screen not complete, map still: left as it is
  EXPECT_TRUE(tile->getVisible());

  manager.FScreenComplete = true;
  manager.UpdateZIndexShapes();  // zoom 10 is not its tag
  EXPECT_FALSE(tile->getVisible());
  tile->FTag = 10;
  manager.UpdateZIndexShapes();
  EXPECT_TRUE(tile->getVisible());
  EXPECT_NE(std::find(manager.ZIndexShapes().begin(), manager.ZIndexShapes().end(), tile),
            manager.ZIndexShapes().end());

  world.setZoom(14);  // outside its range: cleared and hidden
  manager.UpdateZIndexShapes();
  EXPECT_FALSE(tile->getVisible());
  world.setZoom(10);
  EXPECT_FALSE(tile->getVisible());
}

TEST_F(ShapesGroupTest, UpdatesAreHeldBackInsideBeginUpdate) {
  auto manager = ParentedManager();
  TLWShapes* group = manager->getShapes("g");
  std::vector<TObject*> senders;
  group->OnChange = [&](TObject* sender) { senders.push_back(sender); };
  TObject shape;

  repaints = 0;
  manager->FChanged = false;
  group->Update(&shape);
  EXPECT_EQ(repaints, 1);
  EXPECT_TRUE(group->Modified());
  EXPECT_TRUE(manager->FChanged);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], &shape);
  group->Update(group);  // the group's own changes repaint but raise no OnChange
  EXPECT_EQ(repaints, 2);
  EXPECT_EQ(senders.size(), 1u);

  // The group's counter.
  group->BeginUpdate();
  group->Update(&shape);
  EXPECT_EQ(repaints, 2);
  EXPECT_TRUE(manager->isBeginUpdate());
  manager->FForceBounds = false;
  group->EndUpdate(false);
  EXPECT_TRUE(manager->FForceBounds);
  EXPECT_FALSE(manager->isBeginUpdate());
  EXPECT_EQ(repaints, 2);

  // The manager's counter, nested.
  manager->BeginUpdate();
  manager->BeginUpdate();
  group->Update(&shape);
  manager->Repaint();
  manager->EndUpdate();
  EXPECT_EQ(repaints, 2);
  // A group ending its update inside the manager's leaves the bounds alone.
  group->BeginUpdate();
  manager->FForceBounds = false;
  group->EndUpdate(false);
  EXPECT_FALSE(manager->FForceBounds);
  manager->EndUpdate();
  EXPECT_EQ(repaints, 3);
  EXPECT_EQ(senders.size(), 1u);

  // EndUpdate(true) ends every level and forces an update.
  group->BeginUpdate();
  group->BeginUpdate();
  group->setModified(true);
  group->EndUpdate(true);
  EXPECT_EQ(group->UpdateCount(), 0);
  EXPECT_EQ(repaints, 4);
  EXPECT_FALSE(group->Modified());

  // An unmatched EndUpdate does not leave the counter below zero.
  manager->EndUpdate();
  manager->DecEndUpdate();
  group->EndUpdate(false);
  group->DecEndUpdate();
  const int afterUnmatched = repaints;
  manager->BeginUpdate();
  group->Update(&shape);
  manager->Repaint();
  EXPECT_EQ(repaints, afterUnmatched);
  manager->EndUpdate();
  group->BeginUpdate();
  group->Update(&shape);
  EXPECT_EQ(repaints, afterUnmatched + 1);
  EXPECT_EQ(senders.size(), 1u);

  // The update handler given at construction hears every update a group takes, with its sender.
  std::vector<TObject*> heard;
  TLWShapesGroup told(nullptr, FakeParent(), &world, [&](TObject* sender) { heard.push_back(sender); });
  TLWShapes* g = told.getShapes("g");
  g->Update(&shape);
  g->BeginUpdate();
  g->Update(g);
  EXPECT_EQ(heard, std::vector<TObject*>{&shape});
  // The load and move handlers given at construction are every group's, the first ones included.
  int moves = 0;
  TLWShapesGroup moved(nullptr, FakeParent(), &world, {}, [](TObject*) {},
                       [&](TObject*, TLWShape*, bool&) { ++moves; });
  for (TLWShapes* each : {moved.getShapes(""), moved.HintShapes(), moved.getShapes("later")}) {
    EXPECT_TRUE(each->OnLoad) << each->Name();
    ASSERT_TRUE(each->OnMove) << each->Name();
    bool cancel = false;
    each->OnMove(nullptr, nullptr, cancel);
  }
  EXPECT_EQ(moves, 3);
}

TEST_F(ShapesGroupTest, RepaintsAndTileServerChangesNeedAParentControl) {
  TLWShapesGroup manager(nullptr, nullptr, &world);
  std::vector<TObject*> servers;
  manager.OnRePaint = [&](TObject* sender) {
    EXPECT_EQ(sender, &manager);
    ++repaints;
  };
  manager.OnChangeTileServer = [&](TObject* sender) { servers.push_back(sender); };
  TObject server;
  TLWShapes* group = manager.getShapes("g");

  manager.FChanged = false;
  manager.Repaint(true);
  manager.Invalidate();
  manager.TileServerChanged(&server);
  EXPECT_FALSE(manager.FChanged);
  group->setModified(true);
  group->ForceUpdate();  // no parent: only the modified flag goes
  EXPECT_FALSE(group->Modified());
  EXPECT_EQ(repaints, 0);
  EXPECT_TRUE(servers.empty());

  manager.setParent(FakeParent());
  EXPECT_EQ(group->Parent(), FakeParent());
  manager.FChanged = false;
  manager.TileServerChanged(&server);
  EXPECT_TRUE(manager.FChanged);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0], &server);
  manager.Repaint(false);
  EXPECT_EQ(repaints, 1);
  // Invalidate ignores the update counter; Repaint does not.
  manager.BeginUpdate();
  manager.Repaint(true);
  manager.Invalidate();
  EXPECT_EQ(repaints, 2);
  manager.EndUpdate();
  EXPECT_EQ(repaints, 3);

  manager.setParent(nullptr);
  EXPECT_EQ(group->Parent(), nullptr);
  manager.Invalidate();
  EXPECT_EQ(repaints, 3);

  // The base-map colour filter reports its changes through the manager.
  std::vector<TObject*> filterChanges;
  manager.OnChangeFilterColors = [&](TObject* sender) { filterChanges.push_back(sender); };
  manager.BaseMapColorsFilter()->setFilter(fcGrey);
  ASSERT_EQ(filterChanges.size(), 1u);
  EXPECT_EQ(filterChanges[0], &manager);
  EXPECT_EQ(manager.FBaseMapColorsFilter.get(), manager.BaseMapColorsFilter());
}

TEST_F(ShapesGroupTest, LocaleTileSizeAndLock) {
  {
    ScopedEnv all("LC_ALL", "fr_FR.UTF-8");
    TLWShapesGroup manager(nullptr, nullptr, &world);
    EXPECT_EQ(manager.getLocale(), "fr");
    ScopedEnv other("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(manager.getLocale(), "fr");  // kept once computed
    manager.setLocale("pt-BR");
    EXPECT_EQ(manager.getLocale(), "pt-BR");
    manager.setLocale("");
    EXPECT_EQ(manager.getLocale(), "de");
  }
  {
    ScopedEnv all("LC_ALL", "C");
    TLWShapesGroup manager(nullptr, nullptr, nullptr);
    EXPECT_EQ(manager.getLocale(), "en");
    EXPECT_EQ(manager.getTileSize(), 256);  // no world state
  }

  TLWShapesGroup manager(nullptr, nullptr, &world);
  world.SetTileSize(512);
  EXPECT_EQ(manager.getTileSize(), 512);

  // The lock is re-entrant, also across the manager's own locking operations.
  manager.Lock();
  manager.Lock();
  TLWShapes* group = manager.getShapes("locked");
  manager.RemoveShapes(group);
  manager.UnLock();
  manager.UnLock();
  EXPECT_FALSE(manager.isExistsShapes("locked"));
}

TEST_F(ShapesGroupTest, LoaderThreadsGetOneGroupPerName) {
  TLWShapesGroup manager(nullptr, nullptr, &world);
  constexpr int kThreads = 4;
  constexpr int kNames = 50;
  std::vector<std::vector<TLWShapes*>> seen(kThreads, std::vector<TLWShapes*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) {
        const int n = (t % 2 == 0) ? i : kNames - 1 - i;
        seen[t][n] = manager.getShapes("layer " + std::to_string(n));
        EXPECT_TRUE(manager.isExistsShapes("layer " + std::to_string(n)));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int n = 0; n < kNames; ++n)
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][n], seen[0][n]);
  EXPECT_EQ(manager.GroupList().Count(), 4 + kNames);
}

TEST_F(ShapesGroupTest, FreeingTheManagerFreesEveryGroupWithoutCallingBack) {
  auto master = ParentedManager();
  {
    TLWShapesGroup slave(nullptr, FakeParent(), &world);
    slave.setMasterGroup(master.get());
    slave.getShapes("_JSON_a");
    slave.getShapes("shared");
  }  // a slave goes before its master
  for (int i = 0; i < 20; ++i) master->getShapes("g" + std::to_string(i))->setZIndex(i);
  for (int i = 0; i < 10; ++i) master->RemoveShapes(master->getShapes("g" + std::to_string(i)));
  master->UpdateZIndexShapes();
  ASSERT_FALSE(master->ZIndexShapes().empty());
  TLWShapes* group = master->getShapes("g15");
  int changes = 0;
  group->OnChange = [&](TObject*) { ++changes; };
  master->OnChangeTileServer = [&](TObject*) { ++changes; };
  master->OnChangeFilterColors = [&](TObject*) { ++changes; };
  const int before = repaints;
  master.reset();
  EXPECT_EQ(repaints, before);
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace orvane
