// OpenStreetMap elements as shapes: property texts, markers and labels of nodes, lines and
// polygons of ways by the rules of each path, and the conversions run on a worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "osm/ulwOSM_shapes.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {
namespace {

struct Fixture {
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes* group = manager.getShapes("osm");
  TUniqueStringList keys, values;

  Fixture() {
    keys.GetID("junction");
    values.GetID("yes");
  }
  TNodeOSM node(int64_t id, std::vector<std::pair<const char*, const char*>> tags) {
    TNodeOSM n;
    n.Id = id;
    n.Lat = 43.7;
    n.Lng = 7.4;
    for (auto& [k, v] : tags) n.addKeyValue(keys.GetID(k), values.GetID(v));
    keys.UpdateSpecialKeyValues();
    values.UpdateSpecialKeyValues();
    return n;
  }
  std::unique_ptr<TWayOSM> way(bool closed, std::vector<std::pair<const char*, const char*>> tags) {
    auto w = std::make_unique<TWayOSM>();
    w->Id = 9;
    w->ResetBounds();
    std::vector<std::pair<double, double>> pts{{43.70, 7.40}, {43.71, 7.40}, {43.71, 7.41}};
    if (closed) pts.push_back(pts[0]);
    for (auto [lat, lng] : pts) {
      auto p = std::make_unique<TNodeGeo>();
      p->Lat = lat;
      p->Lng = lng;
      w->Nodes.Add(std::move(p));
    }
    for (auto& [k, v] : tags) w->addKeyValue(keys.GetID(k), values.GetID(v));
    keys.UpdateSpecialKeyValues();
    values.UpdateSpecialKeyValues();
    return w;
  }
};

TEST(OSMShapes, ANamedCafeGivesAMarkerAndALabel) {
  Fixture fx;
  const TNodeOSM n = fx.node(42, {{"name", "Foo"}, {"amenity", "cafe"}});
  EXPECT_EQ(OSMPropertyText(n, fx.keys, fx.values), "name:Foo\r\namenity:cafe\r\nid:42");
  ASSERT_TRUE(NodeToShapes(nullptr, n, fx.keys, fx.values, fx.group, spStore));
  ASSERT_EQ(fx.group->Markers()->Count(), 1);
  ASSERT_EQ(fx.group->Pois()->Count(), 1);
  auto* poi = static_cast<TLWShapePOI*>(fx.group->Pois()->getShape(0));
  EXPECT_EQ(poi->Description(), "Foo");
  EXPECT_EQ(poi->POIShape(), poiText);
  EXPECT_EQ(poi->Width(), 40);
  EXPECT_EQ(poi->Height(), 100);
}

TEST(OSMShapes, AHouseNumberAloneGivesOnlyATextLabelOfSizeZero) {
  Fixture fx;
  const TNodeOSM n = fx.node(5, {{"addr:housenumber", "12"}});
  EXPECT_EQ(OSMPropertyText(n, fx.keys, fx.values), "addr_housenumber:12\r\nid:5");
  ASSERT_TRUE(NodeToShapes(nullptr, n, fx.keys, fx.values, fx.group, spSearch));
  EXPECT_EQ(fx.group->Markers()->Count(), 0);
  ASSERT_EQ(fx.group->Pois()->Count(), 1);
  EXPECT_EQ(static_cast<TLWShapePOI*>(fx.group->Pois()->getShape(0))->Description(), "12");
  EXPECT_EQ(static_cast<TLWShapePOI*>(fx.group->Pois()->getShape(0))->Width(), 0);
  EXPECT_EQ(static_cast<TLWShapePOI*>(fx.group->Pois()->getShape(0))->POIShape(), PoiNone);
}

TEST(OSMShapes, NodesWithoutTagsOrOnlyTheJunctionMarkGiveNothing) {
  Fixture fx;
  TNodeOSM bare = fx.node(1, {});
  EXPECT_FALSE(NodeToShapes(nullptr, bare, fx.keys, fx.values, fx.group, spElement));
  bare.addKeyValue(0, 0);
  EXPECT_FALSE(NodeToShapes(nullptr, bare, fx.keys, fx.values, fx.group, spElement));
  EXPECT_EQ(fx.group->Markers()->Count() + fx.group->Pois()->Count(), 0);
}

TEST(OSMShapes, LineOrPolygonByTheRulesOfEachPath) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> tags;
    bool closed;
    bool element, store, search;  // polygon?
  };
  const Case cases[] = {
      {{{"highway", "pedestrian"}}, true, false, false, false},
      {{{"natural", "tree_row"}}, false, true, false, true},
      {{{"building", "yes"}}, false, true, true, true},
      {{{"aeroway", "apron"}}, false, false, true, false},
      {{{"aeroway", "runway"}}, false, false, false, false},
      {{{"name", "x"}}, false, false, true, false},  // no rule: line, polygon, line
      {{{"building", "yes"}, {"highway", "service"}}, false, false, true, true},  // later rule overrides only per element
      {{{"waterway", "riverbank"}}, false, false, true, false},
      {{{"waterway", "river"}}, false, false, false, false},
      {{{"area", "yes"}}, false, true, true, true},
  };
  for (const Case& c : cases) {
    Fixture fx;
    auto w = fx.way(c.closed, c.tags);
    const char* name = c.tags[0].first;
    EXPECT_EQ(isShapePolygon(*w, fx.keys, fx.values, spElement), c.element) << name;
    EXPECT_EQ(isShapePolygon(*w, fx.keys, fx.values, spStore), c.store) << name;
    EXPECT_EQ(isShapePolygon(*w, fx.keys, fx.values, spSearch), c.search) << name;
  }
}

TEST(OSMShapes, AWayBecomesOneReadyShapeWithItsPointsHintAndProperties) {
  Fixture fx;
  auto w = fx.way(true, {{"name", "Square"}, {"leisure", "park"}});
  ASSERT_TRUE(WayToShapes(*w, fx.keys, fx.values, fx.group, spStore));
  ASSERT_EQ(fx.group->Polygones()->Count(), 1);
  auto* p = static_cast<TLWShapePolygone*>(fx.group->Polygones()->getShape(0));
  EXPECT_TRUE(p->Ready());
  EXPECT_EQ(p->Count(), 4);
  EXPECT_EQ(p->Hint(), "Square");
  auto untagged = fx.way(false, {});
  EXPECT_FALSE(WayToShapes(*untagged, fx.keys, fx.values, fx.group, spStore));
}

TEST(OSMShapes, AnOpenWayStaysALineWhateverItsTagsSay) {
  // A stretch of coastline cut at the edge of an extract, closed into a polygon, would fill a
  // strip across the map between its ends.
  for (const TOSMShapePath path : {spElement, spStore, spSearch}) {
    Fixture fx;
    auto w = fx.way(false, {{"natural", "coastline"}});
    ASSERT_TRUE(isShapePolygon(*w, fx.keys, fx.values, path));  // the tag alone would make one
    ASSERT_TRUE(WayToShapes(*w, fx.keys, fx.values, fx.group, path));
    EXPECT_EQ(fx.group->Polygones()->Count(), 0) << path;
    EXPECT_EQ(fx.group->Lines()->Count(), 1) << path;
  }
}

TEST(OSMShapes, TheStoresBecomeShapesOnAWorkerAndTheEndComesOnTheMainThread) {
  Fixture fx;
  TOSMFile f;
  const char* xml = "<?xml version='1.0'?><osm version='0.6'>"
                    "<node id='1' lat='43.7' lon='7.4'><tag k='name' v='A'/><tag k='amenity' v='bar'/></node>"
                    "<node id='2' lat='43.71' lon='7.41'/><node id='3' lat='43.72' lon='7.40'/>"
                    "<way id='7'><nd ref='1'/><nd ref='2'/><nd ref='3'/><tag k='highway' v='path'/></way></osm>";
  ASSERT_TRUE(f.LoadFromString(xml));
  ASSERT_TRUE(f.WaitForRead(5000));
  bool notified = false;
  ASSERT_TRUE(f.TOShapes(fx.group, [&](TObject*) {
    EXPECT_TRUE(Dispatcher().isMainThread());
    notified = true;
  }));
  EXPECT_FALSE(f.TOShapes(fx.group));  // one store conversion at a time
  ASSERT_TRUE(f.WaitForShapes(10000));
  EXPECT_TRUE(notified);
  EXPECT_EQ(fx.group->Markers()->Count(), 1);
  EXPECT_EQ(fx.group->Pois()->Count(), 1);
  EXPECT_EQ(fx.group->Lines()->Count(), 1);
  EXPECT_FALSE(fx.group->DefaultVisibilityShape());
  // The search results, by the search rules.
  EXPECT_EQ(f.FNodeList->Search("amenity"), 1);
  Fixture other;
  ASSERT_TRUE(f.FindToShapes(other.group));
  ASSERT_TRUE(f.WaitForShapes(10000));
  EXPECT_EQ(other.group->Pois()->Count(), 1);
  EXPECT_EQ(static_cast<TLWShapePOI*>(other.group->Pois()->getShape(0))->POIShape(), PoiNone);
}

TEST(OSMShapes, AnOltFileReadIntoShapesConvertsEachElementAsItIsRead) {
  TOSMFile src;
  const char* xml = "<?xml version='1.0'?><osm version='0.6'>"
                    "<node id='1' lat='43.7' lon='7.4'><tag k='name' v='A'/></node>"
                    "<node id='2' lat='43.71' lon='7.41'/><node id='3' lat='43.71' lon='7.4'/>"
                    "<way id='7'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='1'/>"
                    "<tag k='building' v='yes'/></way></osm>";
  ASSERT_TRUE(src.LoadFromString(xml));
  ASSERT_TRUE(src.WaitForRead(5000));
  TStringStream olt;
  src.doSaveToOLTStream(olt);
  for (bool keep : {false, true}) {
    Fixture fx;
    TOSMFile f;
    ASSERT_TRUE(f.LoadFromString(olt.DataString(), fx.group, keep));
    ASSERT_TRUE(f.WaitForRead(5000));
    EXPECT_EQ(fx.group->Markers()->Count(), 1) << keep;
    EXPECT_EQ(fx.group->Pois()->Count(), 1) << keep;
    EXPECT_EQ(fx.group->Polygones()->Count(), 1) << keep;  // building: a polygon per element
    EXPECT_EQ(f.FNodeList->Count(), keep ? 1 : 0);
    EXPECT_EQ(f.FWayList->Count(), keep ? 1 : 0);
  }
}

}  // namespace
}  // namespace orvane
