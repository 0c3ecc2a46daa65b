// OpenStreetMap elements as GeoJSON: the line-or-polygon rule, closed rings, properties, and
// whole documents of the stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osm/ulwOSM.h"
#include "osm/ulwOSM_geojson.h"

namespace orvane {
namespace {

struct Pools {
  TUniqueStringList keys, values;
  std::vector<std::unique_ptr<TNodeGeo>> keep;

  std::unique_ptr<TWayOSM> way(int64_t id, std::vector<std::pair<double, double>> pts,
                               std::vector<std::pair<const char*, const char*>> tags) {
    auto w = std::make_unique<TWayOSM>();
    w->Id = id;
    w->ResetBounds();
    for (auto [lat, lng] : pts) {
      auto p = std::make_unique<TNodeGeo>();
      p->Lat = lat;
      p->Lng = lng;
      w->IncludeInBounds(lat, lng);
      w->Nodes.Add(std::move(p));
    }
    for (auto& [k, v] : tags) w->addKeyValue(keys.GetID(k), values.GetID(v));
    return w;
  }
};

const std::vector<std::pair<double, double>> kOpen{{0, 0}, {0, 1}, {1, 1}};
const std::vector<std::pair<double, double>> kClosed{{0, 0}, {0, 1}, {1, 1}, {0, 0}};

TEST(OSMGeoJSON, LineOrPolygonByClosureAndTags) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> tags;
    bool closed;
    bool polygon;
  };
  const Case cases[] = {
      {{{"highway", "pedestrian"}}, true, true},   // a closed way is a polygon
      {{}, true, true},
      {{{"highway", "pedestrian"}}, false, false},
      {{{"area", "yes"}}, false, true},
      {{{"area", "no"}}, false, false},
      {{{"building", "yes"}}, false, true},
      {{{"building", "house"}}, false, false},
      {{{"natural", "tree_row"}}, false, true},
      {{{"landuse", "grass"}}, false, true},
      {{{"leisure", "park"}}, false, true},
      {{{"leisure", "no"}}, false, false},
      {{{"railway", "platform"}}, false, true},
      {{{"railway", "rail"}}, false, false},
      {{{"barrier", "wall"}}, false, true},
      {{{"barrier", "fence"}}, false, false},
      {{{"power", "substation"}}, false, true},
      {{{"power", "line"}}, false, false},
      {{{"name", "x"}, {"amenity", "parking"}}, false, true},  // tags taken in order until one decides
      {{{"waterway", "river"}}, false, false},
  };
  for (const Case& c : cases) {
    Pools p;
    auto w = p.way(1, c.closed ? kClosed : kOpen, c.tags);
    EXPECT_EQ(isGeoJSONPolygon(*w, p.keys, p.values), c.polygon)
        << (c.tags.empty() ? "" : c.tags[0].first) << " closed " << c.closed;
  }
}

TEST(OSMGeoJSON, OnlyClosedWaysBecomePolygonsAndTooShortRingsStayLines) {
  struct Case {
    std::vector<std::pair<double, double>> pts;
    const char* geometry;
  };
  const Case cases[] = {
      // Open, the way has no inside: it stays a line whatever its tags say (a stretch of
      // coastline closed into a ring fills a strip across the map).
      {kOpen, "{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,0],[1,1]]}"},
      {kClosed, "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}"},
      {{{0, 0}, {0, 1}}, "{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,0]]}"},
      {{{0, 0}, {0, 1}, {0, 0}}, "{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,0],[0,0]]}"},
      {{{2.5, 3.5}}, "{\"type\":\"Point\",\"coordinates\":[3.5,2.5]}"},
  };
  for (const Case& c : cases) {
    Pools p;
    auto w = p.way(1, c.pts, {{"building", "yes"}});
    std::string out;
    WayToGeoJSON(*w, p.keys, p.values, out);
    EXPECT_NE(out.find(std::string("\"geometry\":") + c.geometry), std::string::npos) << out;
  }
}

TEST(OSMGeoJSON, PropertiesHoldEachKeyOnceEscapedAndTheIdAlways) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> tags;
    const char* properties;
  };
  const Case cases[] = {
      {{}, "\"properties\": {\"id\":\"7\"}"},  // an untagged way keeps its id
      {{{"cuisine", "pizza"}, {"name", "A \"B\"\\C"}, {"cuisine", "pasta"}},
       "\"properties\": {\"cuisine\":\"pizza;pasta\",\"name\":\"A \\\"B\\\"\\\\C\",\"id\":\"7\"}"},
      {{{"id", "other"}, {"addr:street", "Rue\tX"}}, "\"properties\": {\"addr:street\":\"Rue\\tX\",\"id\":\"7\"}"},
  };
  for (const Case& c : cases) {
    Pools p;
    auto w = p.way(7, kOpen, c.tags);
    std::string out;
    WayToGeoJSON(*w, p.keys, p.values, out);
    EXPECT_NE(out.find(c.properties), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 3), "}\r\n");
  }
}

TEST(OSMGeoJSON, NodesWithoutTagsOrWithOnlyTheJunctionMarkAreSkipped) {
  TUniqueStringList keys, values;
  keys.GetID("junction");
  values.GetID("yes");
  TNodeOSM n;
  n.Id = 3;
  n.Lat = 43.5;
  n.Lng = 7.25;
  std::string out;
  EXPECT_FALSE(NodeToGeoJSON(n, keys, values, out));
  n.addKeyValue(0, 0);
  EXPECT_FALSE(NodeToGeoJSON(n, keys, values, out));
  n.addKeyValue(keys.GetID("amenity"), values.GetID("cafe"));
  EXPECT_TRUE(NodeToGeoJSON(n, keys, values, out));
  EXPECT_EQ(out,
            "{\"type\": \"Feature\",\"geometry\": {\"type\": \"Point\", \"coordinates\": [7.25,43.5]},"
            "\"properties\": {\"junction\":\"yes\",\"amenity\":\"cafe\",\"id\":\"3\"}}\r\n");
}

TEST(OSMGeoJSON, StoresInSeveralPartitionsMakeOneCollection) {
  TOSMFile f;
  const char* xml = "<?xml version='1.0'?><osm version='0.6'>"
                    "<node id='1' lat='1' lon='1'><tag k='a' v='b'/></node>"
                    "<node id='25' lat='2' lon='2'><tag k='a' v='c'/></node>"
                    "<node id='93' lat='3' lon='3'/>"
                    "<way id='4'><nd ref='1'/><nd ref='25'/><nd ref='93'/></way></osm>";
  ASSERT_TRUE(f.LoadFromString(xml));
  ASSERT_TRUE(f.WaitForRead(5000));
  const std::string all = f.ToGeoJSON();
  EXPECT_EQ(all.rfind("{\"type\": \"FeatureCollection\",\"features\": [{\"type\": \"Feature\"", 0), 0u) << all;
  EXPECT_EQ(all.substr(all.size() - 4), "\r\n]}");
  EXPECT_NE(all.find("}\r\n,{"), std::string::npos);
  std::string nodes;
  f.FNodeList->ToGeoJSON(nullptr, nodes);
  EXPECT_EQ(nodes.rfind("{\"type\": \"FeatureCollection\",\"features\": [", 0), 0u);
  EXPECT_EQ(f.FNodeList->Search("a"), 2);
  EXPECT_EQ(f.FWayList->Search(10, 10, 0, 0), 1);
  const std::string found = f.SearchToGeoJSON();
  EXPECT_NE(found.find("\"id\":\"25\""), std::string::npos);
  EXPECT_NE(found.find("\"id\":\"4\""), std::string::npos);
  // Through a stream, feature by feature: the same text.
  TStringStream s;
  ASSERT_TRUE(f.SaveToStream(&s));
  EXPECT_EQ(s.DataString(), all);
}

}  // namespace
}  // namespace orvane
