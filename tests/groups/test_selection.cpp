// The manager's selection and searches: key/value, area and distance selections over the right
// groups, the host's vetoes, filters, fit-bounds messages, unselecting versus clearing (which
// frees the shapes and every reference to them), and the exports of a selection, opened by GDAL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "core/ulwMapUtil_geodesy.h"
#include "control/control_fixture.h"
#include "core/ulwMapUtil_messages.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwGdalTable.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

using namespace orvane::test;

using test::FakeParent;

std::vector<std::string> Names(const std::vector<TLWShape*>& shapes) {
  std::vector<std::string> names;
  for (const TLWShape* s : shapes) names.push_back(s != nullptr ? s->Name() : "<nil>");
  return names;
}

std::string ReadSelectionText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SelectionTest : public ::testing::Test {
protected:
  SelectionTest() {
    world.FScreenScale = 1;
    CentreView(world, 45, 5, 8, 800, 600);
    manager.FNotify = &queue;
  }

  // A shape of the kind in group g, named, at (Lat, Lng), with its "type" property.
  TLWShape* Add(TLWShapes* g, TNativeShape kind, const std::string& name, double lat, double lng,
                const std::string& type = {}) {
    TLWShape* s = nullptr;
    switch (kind) {
      case nsMarker: s = g->AddMarker(lat, lng); break;
      case nsPoi: s = g->AddPoi(lat, lng); break;
      case nsLine: s = g->AddLine(std::vector<double>{lat, lng, lat + 0.01, lng + 0.01}); break;
      case nsPolygon: s = g->AddPolygone(std::vector<double>{lat, lng, lat + 0.01, lng, lat, lng + 0.01}); break;
      case nsInfoWindow:
        s = g->AddInfoWindow("<b>" + name + "</b>");
        s->SetPosition(lat, lng);
        break;
    }
    s->setName(name);
    if (!type.empty()) s->setProperty("type", type);
    return s;
  }
  std::vector<std::string> Selected() const {
    return Names(std::vector<TLWShape*>(selection().begin(), selection().end()));
  }
  TLWSelectedShapesList& selection() const { return *manager.SelectedShapes(); }
  // The group "hidden", hidden, and the vector-tile group "tiles" (not saved, z-index -120).
  std::pair<TLWShapes*, TLWShapes*> HiddenAndTileGroups() {
    TLWShapes* hidden = manager.getShapes("hidden");
    TLWShapes* tiles = manager.getShapes("tiles");
    hidden->setVisible(false);
    tiles->FSerialize = false;
    tiles->setZIndex(-120);
    return {hidden, tiles};
  }
  int Pending(uint32_t msg, const TObject* param) const {
    int n = 0;
    for (int i = 0; i < queue.Count(); ++i)
      if (auto* m = dynamic_cast<TlwNotifyMessage*>(queue.Objects(i)); m && !m->Abort && m->msg == msg && m->WParam == param)
        ++n;
    return n;
  }

  TLwNotify queue;  // outlives the manager
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, FakeParent(), &world};
};

// Shapes with a "type": a visible group, a hidden group, and a vector-tile group.
class KeyValueTest : public SelectionTest {
protected:
  KeyValueTest() {
    TLWShapes* shown = manager.getShapes("shown");
    const auto [hidden, tiles] = HiddenAndTileGroups();
    Add(shown, nsMarker, "bar", 45, 5, "Bar");
    Add(shown, nsPoi, "cafe", 45, 5, "cafe");
    Add(shown, nsLine, "pub", 45, 5, "pub");
    Add(shown, nsPolygon, "untyped", 45, 5);
    Add(hidden, nsMarker, "hiddencafe", 45, 5, "CAFE");
    Add(tiles, nsMarker, "tilebar", 45, 5, "bar");
  }
};

TEST_F(KeyValueTest, AlternativesIgnoreCaseAndAnEmptyValueAsksForAnyValue) {
  struct Case {
    const char* value;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {"bar|cafe", {"bar", "cafe", "hiddencafe"}},
      {"BAR", {"bar"}},
      {"", {"bar", "cafe", "pub", "hiddencafe"}},
      {"tea|coffee", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    selection().UnSelectedAll();
    EXPECT_EQ(selection().ByKeyValue("type", c.value), static_cast<int32_t>(c.selected.size()));
    EXPECT_EQ(Selected(), c.selected);
    std::vector<TLWShape*> found;
    EXPECT_EQ(manager.FindByKeyValue("type", c.value, &found), static_cast<int32_t>(c.selected.size()));
    EXPECT_EQ(Names(found), c.selected);
  }
  // Unselecting counts the selected matches only.
  selection().UnSelectedAll();
  selection().ByKeyValue("type", "bar");
  EXPECT_EQ(selection().UnSelectedByKeyValue("type", "bar|cafe"), 1);
  EXPECT_EQ(selection().Count(), 0);
}

TEST_F(KeyValueTest, FindByKeyValueAppendsToTheGivenListOfOneGroup) {
  std::vector<TLWShape*> found;
  EXPECT_EQ(manager.FindByKeyValue(manager.getShapes("shown"), "type", "cafe", &found), 1);
  EXPECT_EQ(manager.FindByKeyValue(manager.getShapes("shown"), "type", "bar", &found), 1);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"cafe", "bar"}));
  EXPECT_EQ(manager.FindByKeyValue(manager.getShapes("tiles"), "type", "bar", &found), 0);
  EXPECT_EQ(manager.FindByKeyValue("type", "bar", nullptr), 0);
}

TEST_F(KeyValueTest, TheGroupFilterAndTheHostsVetoKeepShapesOutOfTheCount) {
  selection().GroupFilter = {"SHOWN"};
  EXPECT_EQ(selection().ByKeyValue("type", "cafe"), 1);
  EXPECT_EQ(Selected(), std::vector<std::string>{"cafe"});
  selection().GroupFilter.clear();
  int changes = 0;
  selection().OnChange = [&](TObject*) { ++changes; };
  selection().OnSelectShape = [](TObject*, TLWShape* s, bool& cancel) { cancel = s->Name() == "hiddencafe"; };
  EXPECT_EQ(selection().ByKeyValue("type", "cafe"), 0);
  EXPECT_FALSE(manager.getShapes("hidden")->Markers()->getShape(0)->Selected());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(selection().ByKeyValue("type", "bar"), 1);
  EXPECT_EQ(changes, 1);
  selection().OnChange = nullptr;  // the count goes before the manager
}

// Area and distance selections: which groups they walk and the box they keep.
TEST_F(SelectionTest, AreaSkipsHiddenAndVectorTileGroupsWhileDistanceTakesTileGroups) {
  TLWShapes* shown = manager.getShapes("shown");
  const auto [hidden, tiles] = HiddenAndTileGroups();
  Add(shown, nsPoi, "poi", 45.2, 5.2);
  Add(shown, nsMarker, "near", 45, 5);
  Add(shown, nsMarker, "far", 46, 6);
  Add(hidden, nsMarker, "hidden", 45, 5);
  Add(tiles, nsMarker, "tile", 45, 5);

  EXPECT_EQ(selection().ByArea(45.5, 5.5, 44.5, 4.5), 2);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"near", "poi"}));  // markers, then points of interest
  EXPECT_EQ(selection().NELat(), 45.5);
  EXPECT_EQ(selection().NELng(), 5.5);
  EXPECT_EQ(selection().SWLat(), 44.5);
  EXPECT_EQ(selection().SWLng(), 4.5);
  EXPECT_EQ(selection().UnSelectByArea(44.9, 4.9, 45.005, 5.005), 1);
  EXPECT_EQ(Selected(), std::vector<std::string>{"poi"});
  EXPECT_EQ(selection().All(), 2);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"poi", "near", "far"}));

  selection().UnSelectedAll();
  EXPECT_EQ(selection().ByKMDistance(45, 5, 30), 3);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"near", "poi", "tile"}));
  EXPECT_EQ(selection().UnSelectByKMDistance(45, 5, 0.5), 2);
  EXPECT_EQ(Selected(), std::vector<std::string>{"poi"});
}

// The kept box of a distance selection holds the whole circle: a point just inside the distance
// due north, south, east or west lies in it.
TEST_F(SelectionTest, ADistanceSelectionKeepsTheBoxOfTheWholeDistance) {
  for (double km : {1.0, 50.0, 400.0}) {
    SCOPED_TRACE(km);
    selection().ByKMDistance(45, 5, km);
    for (double bearing : {0.0, 90.0, 180.0, 270.0}) {
      double lat = 0, lng = 0;
      LatLonFromDistanceBearing(45, 5, bearing, km * 990, lat, lng);
      EXPECT_LE(lat, selection().NELat());
      EXPECT_GE(lat, selection().SWLat());
      EXPECT_LE(lng, selection().NELng());
      EXPECT_GE(lng, selection().SWLng());
    }
  }
}

// FindByArea: kinds in order, the kinds asked for, the view's veto and the filter.
TEST_F(SelectionTest, FindByAreaWalksTheKindsAskedForAndHonoursBothVetoes) {
  TLWShapes* g = manager.getShapes("g");
  TLWShapes* away = manager.getShapes("away");
  Add(g, nsPolygon, "polygon", 45, 5);
  Add(g, nsLine, "line", 45, 5);
  Add(g, nsPoi, "poi", 45, 5);
  Add(g, nsMarker, "marker", 45, 5);
  Add(g, nsMarker, "outside", 50, 5);
  Add(away, nsMarker, "away", 60, 60);
  TLWShapesGroup view{nullptr, FakeParent(), &world};
  view.OnAddShapeToView = [](TObject*, TLWShape* s, bool& cancel) { cancel = s->Name() == "line"; };
  const TOnShapeFilter noPolygon = [](TLWShape* s, bool& cancel) { cancel = s->Name() == "polygon"; };

  struct Case {
    const char* name;
    TLWShapesGroup* sender;
    TNativeShapes kinds;
    TOnShapeFilter filter;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"every kind", nullptr, {}, {}, {"marker", "poi", "line", "polygon"}},
      {"polygons and markers", nullptr, {nsPolygon, nsMarker}, {}, {"marker", "polygon"}},
      {"the view leaves the line out", &view, {}, {}, {"marker", "poi", "polygon"}},
      {"the filter leaves the polygon out", &view, {}, noPolygon, {"marker", "poi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TLWShape*> found{nullptr};  // emptied first
    EXPECT_EQ(manager.FindByArea(c.sender, 44.9, 4.9, 45.1, 5.1, &found, c.kinds, c.filter),
              static_cast<int32_t>(c.found.size()));
    EXPECT_EQ(Names(found), c.found);
  }
  EXPECT_EQ(manager.FindByArea(nullptr, 44.9, 4.9, 45.1, 5.1, nullptr), 0);
}

// An info window in the box is found wherever the other shapes of its group lie (the group's
// bounds leave its info windows out, and their list's bounds are the view's). The manager's own
// groups, here the hint window, are left out of a search, but not out of a view's: the view shows
// them.
TEST_F(SelectionTest, FindByAreaFindsInfoWindowsInTheBoxAndAViewTheHintWindowToo) {
  TLWShapes* g = manager.getShapes("g");
  Add(g, nsMarker, "far", 60, 60);
  Add(g, nsInfoWindow, "window", 45, 5);
  Add(g, nsInfoWindow, "window far", 60, 61);
  manager.ShowHintAtPos(45, 5, "a hint", 100000);
  TLWShapes* hints = manager.getShapes("_hint_");
  ASSERT_EQ(hints->InfoWindows()->Count(), 1);
  hints->InfoWindows()->getShape(0)->setName("hint");
  TLWShapesGroup view{nullptr, FakeParent(), &world};
  struct Case {
    const char* name;
    TLWShapesGroup* sender;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a search", nullptr, {"window"}},
      {"a view's search", &view, {"hint", "window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TLWShape*> found;
    manager.FindByArea(c.sender, 44.9, 4.9, 45.1, 5.1, &found);
    std::vector<std::string> names = Names(found);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.found);
  }
}

// FindByArea walks every group whatever its visibility: a hidden group, a hidden list of a shown
// group and a shown group whose shapes lie far outside the view answer random boxes exactly as
// a walk of every shape's position does. Their bounds, which no draw pass works out, are made
// right for the search.
TEST_F(SelectionTest, FindByAreaFindsTheShapesOfHiddenGroupsAndListsAnywhere) {
  TLWShapes* hidden = HiddenAndTileGroups().first;
  TLWShapes* listHidden = manager.getShapes("listhidden");
  TLWShapes* shown = manager.getShapes("shown");
  listHidden->Markers()->setVisible(false);
  listHidden->Pois()->setVisible(false);
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> lat(-60, 60), lng(-170, 170);
  std::map<std::string, std::pair<double, double>> where;
  std::set<std::string> pois;
  const TNativeShape kinds[] = {nsMarker, nsPoi, nsLine, nsPolygon};
  for (TLWShapes* g : {hidden, listHidden, shown})
    for (int i = 0; i < 40; ++i) {
      const std::string name = g->Name() + std::to_string(i);
      const double la = lat(rng), ln = lng(rng);
      Add(g, kinds[i % 4], name, la, ln);
      where[name] = {la, ln};
      if (kinds[i % 4] == nsPoi) pois.insert(name);
    }
  int found = 0;
  for (int box = 0; box < 200; ++box) {
    const double swLat = lat(rng), swLng = lng(rng);
    const double neLat = swLat + 30, neLng = swLng + 40;
    std::vector<TLWShape*> shapes;
    manager.FindByArea(nullptr, swLat, swLng, neLat, neLng, &shapes);
    const std::vector<std::string> names = Names(shapes);
    const std::set<std::string> got(names.begin(), names.end());
    // A line or polygon reaches from its position to 0.01 degrees north-east of it, a point of
    // interest's picture well under half a degree around it at this zoom: a shape whose position
    // is in the box is found, one that does not reach the box is not.
    std::vector<std::string> missing, extra;
    for (const auto& [name, p] : where) {
      const bool inside = p.first >= swLat && p.first <= neLat && p.second >= swLng && p.second <= neLng;
      const double south = pois.contains(name) ? 0.5 : 0, north = pois.contains(name) ? 0.5 : 0.01;
      const bool reaches = p.first - south <= neLat && p.first + north >= swLat && p.second - south <= neLng &&
                           p.second + north >= swLng;
      if (inside && !got.contains(name)) missing.push_back(name);
      if (!reaches && got.contains(name)) extra.push_back(name);
    }
    EXPECT_TRUE(missing.empty() && extra.empty())
        << "box " << swLat << "," << swLng << " " << neLat << "," << neLng << ": " << missing.size()
        << " missing (first " << (missing.empty() ? "" : missing.front()) << "), " << extra.size() << " extra (first "
        << (extra.empty() ? "" : extra.front()) << ")";
    found += static_cast<int>(got.size());
  }
  EXPECT_GT(found, 0);
}

// Lists of hundreds of shapes answer from an index of their boxes: after every kind of change
// (shapes moved, vertices moved, shapes added and removed, the pictures of the points of interest
// measured at another zoom) random boxes find the same shapes, in the same order, as a walk that
// asks every shape of every list.
TEST_F(SelectionTest, FindByAreaOverLargeListsFindsWhatAWalkOfEveryShapeFinds) {
  TLWShapes* big = manager.getShapes("big");
  std::mt19937 rng(63);
  std::uniform_real_distribution<double> lat(40, 50), lng(-2, 10), size(0, 1.5);
  const TNativeShape kinds[] = {nsMarker, nsPoi, nsLine, nsPolygon};
  for (TNativeShape kind : kinds) {
    for (int i = 0; i < 400; ++i) Add(big, kind, "b" + std::to_string(i), lat(rng), lng(rng));
  }
  const auto pointsOfInterest = [&] {
    for (int i = 0; i < big->Pois()->Count(); ++i) {
      TLWShape* poi = big->Pois()->getShape(i);
      poi->ShowOnMap(false);
      poi->getBounds();
    }
  };
  pointsOfInterest();
  const auto walk = [&](double swLat, double swLng, double neLat, double neLng) {
    std::vector<TLWShape*> found;
    for (TLWShapeList* list : {static_cast<TLWShapeList*>(big->Markers()), static_cast<TLWShapeList*>(big->Pois()),
                               static_cast<TLWShapeList*>(big->Lines()), static_cast<TLWShapeList*>(big->Polygones())})
      for (int i = 0; i < list->Count(); ++i)
        if (list->getShape(i)->isInArea(swLat, swLng, neLat, neLng)) found.push_back(list->getShape(i));
    return found;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"as made", [] {}},
      {"shapes moved",
       [&] {
         for (TLWShapeList* list : {static_cast<TLWShapeList*>(big->Markers()), static_cast<TLWShapeList*>(big->Pois())})
           for (int i = 0; i < list->Count(); i += 3) list->getShape(i)->SetPosition(lat(rng), lng(rng));
       }},
      {"vertices moved",
       [&] {
         for (TLWShapeList* list : {static_cast<TLWShapeList*>(big->Lines()), static_cast<TLWShapeList*>(big->Polygones())})
           for (int i = 0; i < list->Count(); i += 4)
             static_cast<TLWShapeLine*>(list->getShape(i))->setPoint(0, lat(rng), lng(rng));
       }},
      {"shapes added and removed",
       [&] {
         for (TNativeShape kind : kinds) {
           TLWShapeList* list = kind == nsMarker ? static_cast<TLWShapeList*>(big->Markers())
                                : kind == nsPoi  ? static_cast<TLWShapeList*>(big->Pois())
                                : kind == nsLine ? static_cast<TLWShapeList*>(big->Lines())
                                                 : static_cast<TLWShapeList*>(big->Polygones());
           for (int i = 0; i < 30; ++i) list->Delete(static_cast<int32_t>(rng() % static_cast<uint32_t>(list->Count())));
           for (int i = 0; i < 30; ++i) Add(big, kind, "n" + std::to_string(i), lat(rng), lng(rng));
         }
         pointsOfInterest();
       }},
      {"points of interest measured at another zoom",
       [&] {
         CentreView(world, 45, 5, 6, 800, 600);
         pointsOfInterest();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    int found = 0;
    for (int box = 0; box < 150; ++box) {
      const double swLat = lat(rng), swLng = lng(rng);
      const double neLat = swLat + size(rng), neLng = swLng + size(rng);
      std::vector<TLWShape*> shapes;
      manager.FindByArea(nullptr, swLat, swLng, neLat, neLng, &shapes);
      const std::vector<TLWShape*> expected = walk(swLat, swLng, neLat, neLng);
      ASSERT_EQ(shapes, expected) << "box " << swLat << "," << swLng << " " << neLat << "," << neLng;
      found += static_cast<int>(shapes.size());
    }
    EXPECT_GT(found, 500);
  }
}

TEST_F(SelectionTest, FindByKMDistanceTakesHiddenAndTileGroups) {
  const auto [hidden, tiles] = HiddenAndTileGroups();
  Add(hidden, nsPoi, "hiddenpoi", 45.001, 5);
  Add(hidden, nsMarker, "hidden", 45, 5);
  Add(tiles, nsMarker, "tile", 45, 5.001);
  Add(tiles, nsMarker, "farther", 45, 5.1);
  std::vector<TLWShape*> found;
  EXPECT_EQ(manager.FindByKMDistance(45, 5, 1, &found), 3);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"hidden", "hiddenpoi", "tile"}));
  EXPECT_EQ(manager.FindByKMDistance(45, 5, 1, &found, {nsPoi}), 1);
  EXPECT_EQ(Names(found), std::vector<std::string>{"hiddenpoi"});
  const TOnShapeFilter noTile = [](TLWShape* s, bool& cancel) { cancel = s->Name() == "tile"; };
  EXPECT_EQ(manager.FindByKMDistance(45, 5, 1, &found, {}, noTile), 2);
}

TEST_F(SelectionTest, FiltersAndTheEnumeratorWalkTheSelectionInOrder) {
  TLWShapes* roads = manager.getShapes("roads");
  TLWShapes* towns = manager.getShapes("towns");
  for (TLWShape* s : {Add(towns, nsMarker, "t1", 45, 5), Add(roads, nsLine, "r1", 45, 5), Add(towns, nsMarker, "t2", 45, 5),
                      Add(roads, nsLine, "r2", 45, 5)})
    selection().Add(s);
  std::vector<std::string> walked;
  for (TLWSelectedShapesListEnumerator e = selection().GetEnumerator(); e.MoveNext();)
    walked.push_back(e.GetCurrent()->Name());
  EXPECT_EQ(walked, (std::vector<std::string>{"t1", "r1", "t2", "r2"}));

  const TOnShapeFilter lines = [](TLWShape* s, bool& cancel) { cancel = dynamic_cast<TLWShapeLine*>(s) == nullptr; };
  EXPECT_EQ(selection().Filter(lines), 2);
  EXPECT_EQ(selection().Filter(lines), 4);  // not emptied: listed twice
  EXPECT_EQ(Names(selection().FilterList()), (std::vector<std::string>{"r1", "r2", "r1", "r2"}));
  EXPECT_EQ(selection().Filter(TOnShapeFilter{}), 0);
  EXPECT_EQ(selection().Filter("TOWNS"), 2);
  EXPECT_EQ(Names(selection().FilterList()), (std::vector<std::string>{"t1", "t2"}));
  std::vector<TLWShape*> mine{nullptr};
  EXPECT_EQ(selection().Filter("roads", &mine), 2);
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"r1", "r2"}));
  // A shape that leaves the selection leaves the filter list too.
  selection().getShape(0)->setSelected(false);
  EXPECT_EQ(Names(selection().FilterList()), std::vector<std::string>{"t2"});
}

TEST_F(SelectionTest, FitBoundsPostsTheSelectionOrItsGroupsShapes) {
  TLWShapes* roads = manager.getShapes("roads");
  selection().Add(Add(roads, nsLine, "r1", 45, 5));
  selection().Add(Add(manager.getShapes("towns"), nsMarker, "t1", 46, 6));
  selection().fitBounds("*");
  EXPECT_EQ(Pending(kDeferredFitBounds, &selection()), 1);
  while (queue.Count() > 0) queue.PumpMessage();
  selection().fitBounds("Roads");
  EXPECT_EQ(Pending(kDeferredFitBounds, selection().FilterListObject()), 1);
  EXPECT_EQ(Names(selection().FilterList()), std::vector<std::string>{"r1"});
}

// A map's loop: the fit posted for the selection (or its filter list) runs as a deferred message
// and leaves the view centred on the box of the visible selected shapes, at the closest zoom that
// still shows it whole.
class SelectionOnAMapTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map.reset(NewMap());
    map->setTileServer(tsNone);
    map->setIdle(true);
    map->setZoomEffect(false);
    Steps(4);
    map->setCenter(0, 0);
    map->SetZoom(10);
    Steps(4);
  }
  void TearDown() override {
    map.reset();
    ControlTest::TearDown();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step(*map, 20);
  }
  // The 400 x 300 view centred on the box's middle (in degrees) at Zoom shows the whole box
  // (Web Mercator, 256-pixel tiles).
  static bool Shows(double NELat, double NELng, double SWLat, double SWLng, int Zoom) {
    const double world = 256.0 * std::pow(2.0, Zoom);
    const auto y = [&](double lat) {
      const double s = std::sin(lat * M_PI / 180);
      return (0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)) * world;
    };
    const double cy = y((NELat + SWLat) / 2);
    return (NELng - SWLng) / 360 * world <= 400 && cy - y(NELat) <= 150 && y(SWLat) - cy <= 150;
  }
  std::unique_ptr<TestMap> map;
};

TEST_F(SelectionOnAMapTest, FitBoundsCentresTheViewOnTheSelectionAtTheClosestZoomThatShowsIt) {
  struct Case {
    const char* group;  // "*": the whole selection
    double neLat, neLng, swLat, swLng;
  };
  // Selected: a town and a road in two groups, far from the view at (0, 0); a hidden selected
  // town and an unselected one stay out of every box.
  const Case cases[] = {
      {"*", 22, 31, 10, 10},
      {"Roads", 22, 31, 20, 30},
      {"towns", 10, 10, 10, 10},
  };
  TLWShapeMarker* town = map->AddMarker(10, 10, "towns");
  TLWShapeLine* road = map->AddLine(std::vector<double>{20, 30, 22, 31}, "roads");
  TLWShapeMarker* hidden = map->AddMarker(-30, -50, "towns");
  map->AddMarker(-40, -60, "towns");
  hidden->setVisible(false);
  for (TLWShape* s : std::initializer_list<TLWShape*>{town, road, hidden}) s->setSelected(true);
  TLWSelectedShapesList& selection = *map->ShapesGroup()->SelectedShapes();
  ASSERT_EQ(selection.Count(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    map->setCenter(0, 0);
    map->SetZoom(10);
    Steps(2);
    std::vector<TObject*> fitted;
    map->OnMapFitBounds = [&](TObject* o) { fitted.push_back(o); };
    selection.fitBounds(c.group);
    for (int i = 0; i < 100 && map->DeferredQueue()->Count() > 0; ++i) Step(*map, 20);
    Steps(2);
    const TObject* subject = std::string_view(c.group) == "*" ? static_cast<const TObject*>(&selection)
                                                              : selection.FilterListObject();
    EXPECT_EQ(fitted, std::vector<TObject*>{const_cast<TObject*>(subject)});
    // Centred on the box's middle, within a pixel of the new zoom.
    const double degreesPerPixel = 360 / (256.0 * std::pow(2.0, map->Zoom()));
    EXPECT_NEAR(map->Center().Lat, (c.neLat + c.swLat) / 2, degreesPerPixel);
    EXPECT_NEAR(map->Center().Lng, (c.neLng + c.swLng) / 2, degreesPerPixel);
    // The box is in the view...
    EXPECT_LE(c.neLat, map->NorthEastLatitude());
    EXPECT_GE(c.swLat, map->SouthWestLatitude());
    EXPECT_LE(c.neLng, map->NorthEastLongitude());
    EXPECT_GE(c.swLng, map->SouthWestLongitude());
    // ...at the closest zoom that shows it.
    int expected = map->MaxZoom();
    while (expected > 1 && !Shows(c.neLat, c.neLng, c.swLat, c.swLng, expected)) --expected;
    EXPECT_EQ(map->Zoom(), expected);
  }
}

// UnSelectedAll keeps the shapes; Clear frees them and every reference the manager held.
TEST_F(SelectionTest, UnselectingKeepsTheShapesWhileClearingFreesThem) {
  TLWShapes* g = manager.getShapes("g");
  TLWShape* kept = Add(g, nsMarker, "kept", 45, 5);
  TLWShape* a = Add(g, nsMarker, "a", 45, 5);
  TLWShape* b = Add(g, nsPoi, "b", 45, 5);
  TLWShape* w = Add(g, nsInfoWindow, "w", 45, 5);
  for (TLWShape* s : {a, b, w}) selection().Add(s);
  int changes = 0;
  selection().OnChange = [&](TObject*) { ++changes; };
  selection().UnSelectedAll();
  EXPECT_EQ(selection().Count(), 0);
  EXPECT_FALSE(a->Selected());
  EXPECT_EQ(g->Markers()->Count(), 2);
  EXPECT_EQ(changes, 1);
  selection().UnSelectedAll();
  EXPECT_EQ(changes, 1);  // nothing when empty

  for (TLWShape* s : {a, b, w}) selection().Add(s);
  selection().Filter("g");
  manager.FShapeHover = a;
  manager.setShapeDrag(b);
  manager.FShapeBringToFront = a;
  manager.FToolTipsList.push_back(w);
  manager.FtoolTipsBringToFront = w;
  changes = 0;
  selection().Clear();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selection().Count(), 0);
  EXPECT_TRUE(selection().FilterList().empty());
  EXPECT_EQ(g->Markers()->Count(), 1);
  EXPECT_EQ(g->Markers()->getShape(0), kept);
  EXPECT_EQ(g->Pois()->Count(), 0);
  EXPECT_EQ(g->InfoWindows()->Count(), 0);
  EXPECT_EQ(manager.ShapeHover(), nullptr);
  EXPECT_EQ(manager.ShapeDrag(), nullptr);
  EXPECT_EQ(manager.FShapeBringToFront, nullptr);
  EXPECT_EQ(manager.FtoolTipsBringToFront, nullptr);
  EXPECT_TRUE(manager.FToolTipsList.empty());
  selection().OnChange = nullptr;
}

// After Clear, a whole frame, a hover test and the exports touch no freed shape (run under
// AddressSanitizer).
TEST_F(SelectionTest, AFrameAHoverAndAnExportAfterClearTouchNoFreedShape) {
  TLWCanvas canvas{1.0};
  TLWShapesGroup drawn{&canvas, FakeParent(), &world};
  drawn.Styles()->setTextRules(".marker {width:10;height:10}");
  TLWShapes* g = drawn.getShapes("g");
  std::vector<TLWShape*> shapes;
  for (int i = 0; i < 20; ++i) shapes.push_back(Add(g, i % 2 ? nsMarker : nsPoi, "s" + std::to_string(i), 45 + i * 0.001, 5));
  const auto frame = [&] {
    drawn.ShapesToDraw();
    drawn.ShapesReady = true;
    for (int i = 0; i < 100 && (drawn.isUpdateStyles || i == 0); ++i) drawn.UpdateStyles();
    drawn.Draw();
  };
  frame();
  TLWSelectedShapesList& sel = *drawn.SelectedShapes();
  for (int i = 0; i < 20; i += 3) sel.Add(shapes[static_cast<size_t>(i)]);
  drawn.ShapeByHover(shapes[3]->X(), shapes[3]->Y());
  drawn.setShapeBringToFront(shapes[6]);
  sel.Clear();
  frame();
  drawn.ShapeByHover(400, 300);
  sel.All();
  EXPECT_EQ(sel.Count(), 13);
  EXPECT_NE(sel.ToGeoJSon().find("FeatureCollection"), std::string::npos);
  EXPECT_FALSE(sel.getToTxt().empty());
}

// ---- Exports -----------------------------------------------------------------------------------

TEST_F(SelectionTest, TheSectionTextHoldsOnlyTheSectionsOfTheSelectedKinds) {
  TLWShapes* g = manager.getShapes("g");
  TLWShape* m = Add(g, nsMarker, "m", 45, 5);
  TLWShape* w = Add(g, nsInfoWindow, "w", 45, 5);
  TLWShape* p = Add(g, nsPolygon, "p", 45, 5);
  TLWShape* l = Add(g, nsLine, "l", 45, 5);
  EXPECT_EQ(selection().getToTxt(), "");
  EXPECT_EQ(selection().ToKml(), "");
  selection().Add(m);
  selection().Add(w);
  EXPECT_EQ(selection().getToTxt(), "\r\n[markers]\r\n" + m->getToTxt() + "\r\n\r\n[infowindows]\r\n" + w->getToTxt() + "\r\n");
  selection().UnSelectedAll();
  selection().Add(p);
  selection().Add(l);
  EXPECT_EQ(selection().getToTxt(), "\r\n[polylines]\r\n" + l->getToTxt() + "\r\n\r\n[polygones]\r\n" + p->getToTxt() + "\r\n");
  // The temporary group of the exports does not stay.
  selection().ToGpx();
  EXPECT_FALSE(manager.isExistsShapes("_SelectedShapesList_"));
}

TEST_F(SelectionTest, TheGeoJsonBoxIsLongitudeFirstAndEnclosesTheSelection) {
  TLWShapes* g = manager.getShapes("g");
  selection().Add(Add(g, nsMarker, "a", 45.1, 5.2));
  selection().Add(Add(g, nsMarker, "b", 45.3, 5.6));
  Add(g, nsMarker, "unselected", 44, 4);
  const std::string json = selection().ToGeoJSon();
  EXPECT_NE(json.find("\"bbox\":[5.2,45.1,5.6,45.3]"), std::string::npos) << json;
}

TEST_F(SelectionTest, SaveToFileChoosesTheFormatByTheExtension) {
  TempDir dir;
  selection().SaveToFile(dir.file("empty.txt"));
  EXPECT_FALSE(std::ifstream(dir.file("empty.txt")).good());
  selection().Add(Add(manager.getShapes("g"), nsMarker, "a", 45.1, 5.2));
  struct Case {
    const char* file;
    const char* begins;
  };
  const Case cases[] = {
      {"sel.JSON", "{\"type\": \"FeatureCollection\""},
      {"sel.kml", "<?xml"},
      {"sel.gpx", "<?xml"},
      {"sel.csv", "name,latitude,longitude,WKT"},
      {"sel.txt", "\r\n[markers]"},
      {"sel.json.txt", "\r\n[markers]"},
      {"sel.csv.bak", "\r\n[markers]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    selection().SaveToFile(dir.file(c.file));
    std::string text = ReadSelectionText(dir.file(c.file));
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    EXPECT_TRUE(text.starts_with(c.begins)) << text.substr(0, 80);
  }
}

// What ogrinfo reads of a file: the features' names and geometry types, all layers together.
std::multiset<std::string> OgrFeatures(const std::string& path, const std::string& options = "-al",
                                       const std::string& layers = {}) {
  std::multiset<std::string> features;
  const auto [status, out] = RunTool("ogrinfo -ro -geom=SUMMARY " + options + " '" + path + "' " + layers + " 2>&1");
  if (status != 0) return {"ogrinfo failed: " + out};
  std::istringstream lines(out);
  std::string line, name;
  for (std::string l; std::getline(lines, l);) {
    if (l.starts_with("OGRFeature(")) name.clear();
    const size_t eq = l.find(" = ");
    if ((l.starts_with("  name (") || l.starts_with("  Name (")) && eq != std::string::npos) name = l.substr(eq + 3);
    for (const char* kind : {"POINT", "LINESTRING", "POLYGON", "MULTILINESTRING"})
      if (l.starts_with(std::string("  ") + kind + " ")) features.insert(name + ":" + kind);
  }
  return features;
}

TEST_F(SelectionTest, GdalReadsBackEveryExportOfTheSelection) {
  if (RunTool("ogrinfo --version").first != 0) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  TempDir dir;
  TLWShapes* g = manager.getShapes("g");
  for (TLWShape* s : {Add(g, nsMarker, "m1", 45, 5), Add(g, nsPoi, "p1", 45.1, 5.1), Add(g, nsLine, "l1", 45.2, 5.2),
                      Add(g, nsPolygon, "g1", 45.3, 5.3)}) {
    s->setProperty("name", s->Name());
    selection().Add(s);
  }
  Add(g, nsMarker, "unselected", 45.4, 5.4)->setProperty("name", "unselected");
  const std::multiset<std::string> all = {"m1:POINT", "p1:POINT", "l1:LINESTRING", "g1:POLYGON"};
  selection().SaveToFile(dir.file("sel.json"));
  EXPECT_EQ(OgrFeatures(dir.file("sel.json")), all);
  selection().SaveToFile(dir.file("sel.kml"));
  EXPECT_EQ(OgrFeatures(dir.file("sel.kml")), all);
  selection().SaveToFile(dir.file("sel.csv"));
  EXPECT_EQ(OgrFeatures(dir.file("sel.csv"), "-al -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO"), all);
  // GPX: points are named waypoints, paths tracks (compared by kind).
  selection().SaveToFile(dir.file("sel.gpx"));
  std::multiset<std::string> gpx;
  for (const std::string& f : OgrFeatures(dir.file("sel.gpx"), "", "waypoints tracks"))
    gpx.insert(f.ends_with(":POINT") ? f : f.substr(f.find(':')));
  EXPECT_EQ(gpx, (std::multiset<std::string>{"m1:POINT", "p1:POINT", ":MULTILINESTRING", ":MULTILINESTRING"}));
}

}  // namespace
}  // namespace orvane
