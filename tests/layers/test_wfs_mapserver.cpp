// The WFS layer against the tests' MapServer in the three versions: the features of the view
// load into the layer's group and follow the view, and are those GDAL's WFS driver reads from
// the same server for the same box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "layers/layer_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "layers/ulwNativeLayer_wfs.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwMapServer.h"

namespace orvane::test {
namespace {

// The names of the features GDAL's WFS driver reads in the box; "unavailable" without ogrinfo.
std::set<std::string> gdalNames(const std::string& url, const std::string& version, double w, double s, double e,
                                double n) {
  const std::string command = "ogrinfo -ro -q -al -oo VERSION=" + version + " -spat " + std::to_string(w) + " " +
                              std::to_string(s) + " " + std::to_string(e) + " " + std::to_string(n) + " 'WFS:" + url +
                              "' places 2>/dev/null";
  std::set<std::string> names;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {"unavailable"};
  char line[4096];
  const std::string key = "name (String) = ";
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    const size_t at = l.find(key);
    if (at != std::string::npos) names.insert(l.substr(at + key.size(), l.find_last_not_of("\r\n") + 1 - at - key.size()));
  }
  if (pclose(p) != 0 && names.empty()) return {"unavailable"};
  return names;
}

class WFSMapServerTest : public LayerTest {
protected:
  TPatientRequests patience;  // made before the map, whose clients take it
  void SetUp() override {
    LayerTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->setZoomEffect(false);
    map->Loaded();
    map->SetZoom(7);
    host->Pump();
  }
  void TearDown() override {
    layer.reset();
    LayerTest::TearDown();
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    TLWShapePolygoneList* polys = layer->Shapes()->Polygones();
    for (int32_t i = 0; i < polys->Count(); ++i) names.insert(polys->getShape(i)->getProperty("name"));
    return names;
  }
  std::unique_ptr<TLWNativeWFS> layer;
};

TEST_F(WFSMapServerTest, FeaturesOfTheViewLoadAndFollowItAsGDALReadsThem) {
  ORVANE_REQUIRE_MAPSERVER();
  TMapServer server;
  // GDAL's reading is compared where its tools are installed (CI installs gdal-bin).
  const bool haveOgr = std::system("command -v ogrinfo >/dev/null 2>&1") == 0;
  if (!haveOgr) std::fprintf(stderr, "ogrinfo is not installed: GDAL's reading is not compared\n");
  struct View {
    double lat, lng;
    std::set<std::string> names;
  };
  const std::vector<View> views = {{49, 3, {"Northfield"}}, {41, 9, {"Southmere"}}, {45, 15, {"Eastport"}}};
  for (const std::string version : {"1.0.0", "1.1.0", "2.0.0"}) {
    SCOPED_TRACE(version);
    map->setCenter(views[0].lat, views[0].lng);
    host->Pump();
    layer = std::make_unique<TLWNativeWFS>(map, server.ServiceUrl(), "places", "wfs");
    layer->setVersion(version);
    ASSERT_TRUE(WaitFor([&] { return !layer->Capabilities().empty(); }, 180));
    EXPECT_EQ(layer->CapabilitiesError(), "");
    EXPECT_DOUBLE_EQ(layer->SWLng(), 2);
    EXPECT_DOUBLE_EQ(layer->NELat(), 50);
    layer->setVisible(true);
    for (const View& v : views) {
      SCOPED_TRACE(v.lng);
      map->setCenter(v.lat, v.lng);
      ASSERT_TRUE(WaitFor([&] { return !layer->Querying() && Names() == v.names; }, 180)) << layer->Request();
      const std::set<std::string> gdal = gdalNames(server.ServiceUrl(), version, map->SouthWestLongitude(),
                                                   map->SouthWestLatitude(), map->NorthEastLongitude(),
                                                   map->NorthEastLatitude());
      if (haveOgr) {
        EXPECT_EQ(Names(), gdal);
      }
    }
    layer.reset();
  }
}

}  // namespace
}  // namespace orvane::test
