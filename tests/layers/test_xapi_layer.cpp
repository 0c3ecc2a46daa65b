// The XAPI layer of a map: the filter made of a search value, the settings it gives its place
// layer and group, its events, and a search against a loopback extended-API server.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_xapi.h"
#include "services/ulwPlaces.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

// A bare word becomes the value of an amenity filter on elements of any kind: "bar" gives
// "*[amenity=bar]". A value with "=" but no brackets is only wrapped, and one that already has
// brackets passes unchanged.
TEST(XapiFilter, SearchValuesBecomeTagFilters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bar", "*[amenity=bar]"},
      {"restaurant", "*[amenity=restaurant]"},
      {"shop=bakery", "*[shop=bakery]"},
      {"node[amenity=cafe]", "node[amenity=cafe]"},
      {"*[highway=*]", "*[highway=*]"},
  };
  for (const auto& [value, filter] : cases) EXPECT_EQ(XapiSearchFilter(value), filter) << value;
}

// The server address is a global that outlives a test, so it is kept in saved and put back
// afterwards.
class XapiLayerTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved = _XAPI_SERVER.get();
    // Set before OpenMap, so that a layer of this map can only search the loopback server.
    _XAPI_SERVER = server.Url("/api/xapi?");
    // Each query gets the same data file, so a wrong filter does not show in the markers; the
    // recorded request has to be checked for it.
    server.OnPrefix("/api/", [](const TRecordedRequest&, TTestResponse& a) {
      std::ifstream in(DataFile("places/xapi_nodes.osm"), std::ios::binary);
      a.ContentType = "application/osm3s+xml";
      a.Body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    OpenMap(49, 3, 12);
  }
  void TearDown() override {
    // The map goes while the loopback address is still set. A test that has freed it already
    // leaves null here, and deleting null does nothing.
    delete map;
    map = nullptr;
    _XAPI_SERVER = saved;
    LayerTest::TearDown();
  }
  TestServer server;
  std::string saved;
};

TEST_F(XapiLayerTest, APlaceLayerNamedXapiWithItsSettingsAndEvents) {
  TLWXapiLayer* xapi = map->XapiLayer();
  ASSERT_NE(xapi, nullptr);
  EXPECT_EQ(map->XapiLayer(), xapi);
  ASSERT_NE(xapi->Shapes(), nullptr);
  EXPECT_EQ(xapi->Shapes(), map->getShapesGroup("XAPI"));
  EXPECT_EQ(xapi->Shapes()->ZIndex(), 0);
  EXPECT_FALSE(xapi->Shapes()->FShowHint);
  EXPECT_EQ(xapi->MaxItem(), 4000);
  EXPECT_EQ(xapi->DecimalPrecision(), 4);
  EXPECT_FALSE(xapi->PlaceLayer()->PlaceResultInItem());
  EXPECT_TRUE(xapi->PlaceLayer()->Synchro());
  xapi->setJunction(true);
  EXPECT_TRUE(xapi->PlaceLayer()->Junction());

  std::vector<TObject*> started;
  int changes = 0;
  xapi->OnStartSearch = [&](TObject* Sender) { started.push_back(Sender); };
  xapi->setOnChange([&](TObject*) { ++changes; });
  // The filter is set while the layer is hidden; showing the layer then starts the one search
  // counted below.
  xapi->setSearch("cafe");
  EXPECT_EQ(xapi->Search(), "*[amenity=cafe]");
  xapi->setVisible(true);
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], static_cast<TObject*>(xapi));
  // rfind from position 0 is a test for "starts with": the filter comes first and the bounding box
  // follows it.
  EXPECT_EQ(server.Requests().at(0).Query.rfind("*[amenity=cafe][bbox=", 0), 0u) << server.Requests().at(0).Query;
  EXPECT_EQ(xapi->Shapes()->Markers()->Count(), 3);
  // No item behind the marker, in keeping with PlaceResultInItem being false.
  EXPECT_EQ(xapi->Shapes()->Markers()->getShape(0)->item(), nullptr);
}

// The map may go first: its XAPI layer then touches nothing of it.
TEST_F(XapiLayerTest, TheMapFreedWithItsLayerShown) {
  TLWXapiLayer* xapi = map->XapiLayer();
  xapi->setSearch("shop=bakery");
  xapi->setVisible(true);
  // The layer is still shown, perhaps with its search under way; xapi must not be used after this
  // line.
  delete map;
  map = nullptr;
}

}  // namespace
}  // namespace orvane::test
