// The map's geocoding front: made with the map at run time (never at design time), handed to the
// shape manager, answering geocoding requests through the real HTTP client, and freed with the map.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "control/control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwgeoLocalise.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string Fixture(const std::string& Name) {
  std::ifstream in(DataFile("geocode/" + Name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

}  // namespace
}  // namespace orvane::test
