// The map's geocoding front: made with the map at run time (never at design time), handed to the
// shape manager, answering geocoding requests through the real HTTP client, and freed with the map.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "control/control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwgeoLocalise.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string Fixture(const std::string& Name) { return ReadDataFile("geocode/" + Name); }

using GeoFrontTest = ControlTest;

TEST_F(GeoFrontTest, ARunningMapHasItsFrontAndADesignedMapHasNone) {
  struct Case {
    bool designing;
    bool front;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.designing ? "design time" : "run time");
    std::unique_ptr<TestMap> map(new TestMap(host->Form(), c.designing));
    EXPECT_EQ(map->GeoLocalise() != nullptr, c.front);
    EXPECT_EQ(map->ShapesGroup()->FGeoLocalise, map->GeoLocalise()) << "the shape manager calls the map's front";
    if (c.front) {
      EXPECT_NE(dynamic_cast<TLWGeoLocalise*>(map->GeoLocalise()), nullptr);
    }
  }
  // Each map has a front of its own.
  std::unique_ptr<TestMap> a(NewMap()), b(NewMap());
  EXPECT_NE(a->GeoLocalise(), b->GeoLocalise());
}

TEST_F(GeoFrontTest, TheMapsFrontAnswersAnAddressSearchFromTheServer) {
  TestServer server;
  server.On("/search", [](const TRecordedRequest&, TTestResponse& r) {
    r.ContentType = "text/xml";
    r.Body = Fixture("nominatim_search.xml");
  });
  std::unique_ptr<TestMap> map(NewMap());
  auto* front = dynamic_cast<TLWGeoLocalise*>(map->GeoLocalise());
  ASSERT_NE(front, nullptr);
  front->setNominatimServeur(server.Url(""));
  double lat = 0, lng = 0;
  // Through the seam the routing workers and lines use.
  ASSERT_TRUE(map->GeoLocalise()->OpenStreetMapSearch("135 pilkington avenue", false, lat, lng));
  EXPECT_DOUBLE_EQ(lat, 52.5487429714954);
  EXPECT_DOUBLE_EQ(lng, -1.81602098644987);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].Target.find("pilkington"), std::string::npos);
  // Freed with the map while the server still answers.
  map.reset();
}

// The map's cache folder reaches the weather client and a front that has none of its own (a front
// with its own folder keeps it), and the map's archive reaches the front: a group then finds a name below the cache
// folder, extracted from the archive, as the map does.
TEST_F(GeoFrontTest, TheMapsCacheFolderAndArchiveReachTheFront) {
  const TempDir dir;
  const std::string cache = dir.file("cache"), own = dir.file("own");
  struct Case {
    const char* name;
    std::string frontCache;  // the front's folder before the map's is set
    std::string expected;    // the front's folder after
  };
  for (const Case& c : {Case{"a front without a folder", "", cache}, Case{"a front with its own folder", own, own}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestMap> map(new TestMap(host->Form()));
    auto* front = dynamic_cast<TLWGeoLocalise*>(map->GeoLocalise());
    ASSERT_NE(front, nullptr);
    front->setLocalCache(c.frontCache);
    map->setLocalCache(cache);
    EXPECT_EQ(front->LocalCache(), c.expected);
    EXPECT_EQ(map->ShapesGroup()->OpenWeather().LocalCache(), cache) << "the weather client's folder";
    map->setLocalArchive(std::string(ORVANE_TEST_DATA) + "/control/maps.zip");
    EXPECT_NE(front->MapZip(), nullptr);
    EXPECT_EQ(front->MapZip(), map->ShapesGroup()->MapZip());
    map->setLocalArchive("");
    EXPECT_EQ(front->MapZip(), nullptr);
  }
  // A group's name below the cache folder is taken from the archive into the folder and read.
  std::unique_ptr<TestMap> map(new TestMap(host->Form()));
  map->setLocalCache(cache);
  map->setLocalArchive(std::string(ORVANE_TEST_DATA) + "/control/maps.zip");
  std::filesystem::remove_all(cache + "/maps");
  EXPECT_TRUE(map->getShapesGroup("g")->LoadFromFile("/maps/archived.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(cache + "/maps/archived.txt"));
}

}  // namespace
}  // namespace orvane::test
