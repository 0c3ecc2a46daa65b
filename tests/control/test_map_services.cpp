// The map's members that reach its services: the geocoding front in use and the map's address,
// the locale handed to the front and the weather client, the weather tile overlays, and the
// searches of the shape manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwRouting.h"
#include "services/ulwgeoLocalise.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane::test {
namespace {

using MapServicesTest = RegisteredGeocodeTest;

// Each round gives the map a fresh front. The locale is handed over both times, but the cache
// folder only fills a gap: a front that already has a folder keeps it.
TEST_F(MapServicesTest, AGivenFrontIsUsedWithTheMapsLocaleAndCacheUntilNilGivesBackTheMapsOwn) {
  TLWOrvane* map = NewOrvane();
  TLWGeoLocaliseFront* own = map->GeoLocalise();
  ASSERT_NE(own, nullptr);
  const std::string cache = (std::filesystem::temp_directory_path() / "orvane_front_cache").string();
  map->setLocalCache(cache);
  map->setLocale("de_AT");

  struct Case {
    const char* name;
    std::string frontCache;  // the front's own folder before it is given
    std::string expected;    // its folder after
  } cases[] = {{"no folder of its own", "", cache}, {"a folder of its own", cache + "_own", cache + "_own"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLWGeoLocalise front;
    front.setLocalCache(c.frontCache);
    map->setGeoLocalise(&front);
    EXPECT_EQ(map->GeoLocalise(), &front);
    EXPECT_EQ(map->ShapesGroup()->FGeoLocalise, &front) << "the shape manager asks it";
    EXPECT_EQ(front.Locale(), "de_AT");
    EXPECT_EQ(front.LocalCache(), c.expected);
    // A locale set later reaches it unchanged.
    map->setLocale("fr_CA");
    EXPECT_EQ(front.Locale(), "fr_CA");
    // Back to the first locale, because the next round expects a newly given front to receive
    // de_AT.
    map->setLocale("de_AT");
    // The map holds the address of a front that lives on this block's stack, so nil has to be
    // given before the block ends; otherwise the map and its shape manager would keep a dangling
    // pointer.
    map->setGeoLocalise(nullptr);
    EXPECT_EQ(map->GeoLocalise(), own);
    EXPECT_EQ(map->ShapesGroup()->FGeoLocalise, own);
  }
  std::filesystem::remove_all(cache);
}

// The underscore form is passed on untouched here, unlike for the tile servers, which get fr_FR as
// fr-FR.
TEST_F(MapServicesTest, TheLocaleReachesTheMapsFrontAndWeatherClientAsGiven) {
  TLWOrvane* map = NewOrvane();
  map->setLocale("pt_BR");
  EXPECT_EQ(Front(*map)->Locale(), "pt_BR");
  ASSERT_NE(map->getOpenWeather(), nullptr);
  // The map has no weather client of its own: it returns the address of the shape manager's, so a
  // setting made through either is seen by both.
  EXPECT_EQ(map->getOpenWeather(), &map->ShapesGroup()->OpenWeather());
  EXPECT_EQ(map->getOpenWeather()->Lang(), "pt_BR");
  EXPECT_EQ(map->getLocale(), "pt_BR");
}

TEST_F(MapServicesTest, TheCacheAgeReachesTheMapsFront) {
  TLWOrvane* map = NewOrvane();
  // A fraction of a day, so a conversion to whole days on the way would show.
  map->setMaxDayInCache(2.5);
  EXPECT_DOUBLE_EQ(Front(*map)->MaxDayInCache(), 2.5);
}

// The map's SSL reaches its front (the asynchronous reverse geocoding and the route requests
// take their scheme from it) and the scheme of an Overpass place-search address.
TEST_F(MapServicesTest, SSLReachesTheFrontAndAnOverpassPlaceSearch) {
  // Built directly and with no setter called, so the checks see what the constructor leaves: SSL
  // on, and already passed to the front.
  TLWOrvane fresh(host->Form());
  ASSERT_NE(Front(fresh), nullptr);
  EXPECT_TRUE(fresh.SSL());
  EXPECT_TRUE(Front(fresh)->SSL()) << "a new map's front";

  TLWOrvane* map = NewOrvane();
  TLWPlaces* places = Front(*map)->Places();
  // The scheme is swapped in both directions and added where the address has none. The last row's
  // host is not an Overpass one, so its https stays although SSL is switched off.
  const struct {
    const char* address;
    bool ssl;
    const char* expected;
  } cases[] = {
      {"http://overpass.example.org/api/xapi?", true, "https://overpass.example.org/api/xapi?"},
      {"https://overpass.example.org/api/xapi?", true, "https://overpass.example.org/api/xapi?"},
      {"https://overpass.example.org/api/xapi?", false, "http://overpass.example.org/api/xapi?"},
      {"overpass.example.org/api/xapi?", true, "https://overpass.example.org/api/xapi?"},
      {"https://xapi.example.org/api/xapi?", false, "https://xapi.example.org/api/xapi?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The address is stored before the switch, so the value read back is that of an address setSSL
    // found already in place.
    places->setXapiServer(c.address);
    map->setSSL(c.ssl);
    EXPECT_EQ(Front(*map)->SSL(), c.ssl);
    EXPECT_EQ(places->XapiServer(), c.expected);
    map->setSSL(c.ssl);  // twice: the same address
    EXPECT_EQ(places->XapiServer(), c.expected);
  }

  // A host's front takes it too, and the map's own front follows while the host's is in use.
  TLWGeoLocalise hosts;
  map->setGeoLocalise(&hosts);
  map->setSSL(true);
  EXPECT_TRUE(hosts.SSL());
  map->setSSL(false);
  EXPECT_FALSE(hosts.SSL());
  // Needed for the lifetime too: hosts is a local, while the map belongs to the fixture and
  // outlives the test body.
  map->setGeoLocalise(nullptr);
  EXPECT_FALSE(Front(*map)->SSL());
}

TEST_F(MapServicesTest, TheAddressCentresTheMapAndTheCentreGivesTheAddress) {
  TLWOrvane* map = NewOrvane();
  // A centre far from the expected one, so the coordinates checked below can only come from the
  // search.
  map->setCenter(10, 20);
  map->setAddress("135 pilkington avenue");
  EXPECT_DOUBLE_EQ(map->latitude(), 52.5487429714954);
  EXPECT_DOUBLE_EQ(map->longitude(), -1.81602098644987);
  EXPECT_NE(LastTarget("/search").find("pilkington"), std::string::npos);
  const std::string address = map->getAddress();
  EXPECT_NE(address.find("Pilkington Avenue"), std::string::npos) << address;
  // The reverse request carries the centre the search has just set: 52.5487429714954 starts with
  // 52.54874, and further digits are left open.
  EXPECT_NE(LastTarget("/reverse").find("lat=52.54874"), std::string::npos) << LastTarget("/reverse");

  // Nothing found: the map stays.
  answers.clear();
  // A well-formed reply with no place in it, so this is the case of nothing found and not of an
  // unreadable answer.
  Answer("/search", "<?xml version=\"1.0\"?><searchresults></searchresults>");
  map->setAddress("nowhere at all");
  EXPECT_DOUBLE_EQ(map->latitude(), 52.5487429714954);
}

TEST_F(MapServicesTest, WithoutAFrontTheAddressDoesNothing) {
  TLWOrvane* map = NewOrvane(true);
  ASSERT_EQ(map->GeoLocalise(), nullptr);
  map->setCenter(10, 20);
  map->setAddress("135 pilkington avenue");
  EXPECT_DOUBLE_EQ(map->latitude(), 10);
  EXPECT_EQ(map->getAddress(), "");
  // Checked after both calls, so it covers setting and reading the address: neither sends a
  // request without a front.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(MapServicesTest, TheWeatherOverlaysAreMadeOnceForThisMapAndLeaveWithIt) {
  TLWOrvane* map = NewOrvane();
  TLWOpenWeatherTilesLayer* layer = map->getOpenWeatherTilesLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(map->OpenWeatherTilesLayer(), layer);
  EXPECT_EQ(layer->Map(), map);
  // Counted once the layer exists, so the increase below is due to Add alone.
  const int32_t before = map->OverlayTiles().Count();
  ASSERT_NE(layer->Add(owClouds), nullptr);
  EXPECT_EQ(map->OverlayTiles().Count(), before + 1);
  EXPECT_NE(map->getOverlayTilesByName(OWOverlayName(owClouds)), nullptr);
  // Freed with an overlay on the map: neither frees the other's part twice.
  maps.clear();
}

TEST_F(MapServicesTest, ClearingTheMapStopsRouteEditing) {
  TLWOrvane* map = NewOrvane();
  // A line of a group that clearing keeps: only the stop lets it go.
  TLWShapeLine* line = map->ShapesGroup()->GetPrivateServiceGroup()->Lines()->AddLine();
  map->Routing()->setEditRoute(line);
  // Without this check a line refused by setEditRoute would also give nil after Clear, and the
  // test would prove nothing.
  ASSERT_EQ(map->Routing()->EditRoute(), line);
  map->Clear();
  EXPECT_EQ(map->Routing()->EditRoute(), nullptr);
}

// Shapes of two groups with a key, at the corners of the Web-Mercator world and near Paris.
class MapSearchTest : public MapServicesTest {
protected:
  // Group "a" holds north and line, group "b" south and paris. The corner shapes sit at 85
  // degrees, just inside the Web-Mercator limit of about 85.05.
  void SetUp() override {
    MapServicesTest::SetUp();
    map = NewOrvane();
    north = map->AddMarker(85, 179.9, "a");
    north->setProperty("kind", "shop");
    south = map->AddPOI(-85, -179.9, "b");
    south->setProperty("kind", "Bank");
    paris = map->AddMarker(48.8566, 2.3522, "b");
    paris->setProperty("kind", "shop");
    // Latitude and longitude alternate, giving two points. The line gets no "kind", so key
    // searches miss it while area searches find it.
    line = map->AddLine(std::vector<double>{48.85, 2.35, 48.86, 2.36}, "a");
  }
  // Orders by pointer value, so results compare as sets and the order in which a search finds
  // shapes does not matter.
  static std::vector<TLWShape*> Sorted(std::vector<TLWShape*> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  TLWOrvane* map = nullptr;
  TLWShape *north = nullptr, *south = nullptr, *paris = nullptr, *line = nullptr;
};

TEST_F(MapSearchTest, TheMapsSearchesFindWhatTheShapeManagerFinds) {
  std::vector<TLWShape*> list;
  // The bar separates alternatives and letter case is ignored: "shop" matches north and paris,
  // "bank" matches the "Bank" of south.
  EXPECT_EQ(map->FindByKeyValue("kind", "shop|bank", &list), 3);
  EXPECT_EQ(Sorted(list), Sorted({north, south, paris}));
  // The group form appends to the list.
  EXPECT_EQ(map->FindByKeyValue(map->getShapesGroup("b"), "kind", "shop", &list), 1);
  EXPECT_EQ(list.size(), 4u);
  // The list now holds paris twice. North is a shop too, but stands in group "a".
  EXPECT_EQ(list.back(), paris);

  // This form replaces the list: the four entries from before are gone.
  EXPECT_EQ(map->FindShapeByArea(48, 2, 49, 3, &list), 2);
  EXPECT_EQ(Sorted(list), Sorted({paris, line}));
  EXPECT_EQ(map->FindShapeByArea(48, 2, 49, 3, &list, TSet<TNativeShape>{nsLine}), 1);
  EXPECT_EQ(list, std::vector<TLWShape*>{line});

  // The line starts less than 1 km from this point, so it is the kind filter that leaves it out,
  // not the distance.
  EXPECT_EQ(map->FindShapeByKMDistance(48.8566, 2.3522, 5, &list, {nsMarker}), 1);
  EXPECT_EQ(list, std::vector<TLWShape*>{paris});
  int32_t offered = 0;
  EXPECT_EQ(map->FindShapeByKMDistance(48.8566, 2.3522, 5, &list, {},
                                       [&](TLWShape* s, bool& cancel) {
                                         ++offered;
                                         // Cancel turns down the shape at hand: both shapes in
                                         // range are offered, line is dropped and paris is
                                         // counted.
                                         cancel = s == line;
                                       }),
            1);
  EXPECT_EQ(offered, 2);
}

TEST_F(MapSearchTest, AFilterSearchCoversTheWholeWorldAndNeedsAFilter) {
  // Seeded with a shape, so that an untouched list can be told from an emptied one.
  std::vector<TLWShape*> list{paris};
  EXPECT_EQ(map->FindShapeByFilter(&list, {}, {}), 0);
  EXPECT_EQ(list, std::vector<TLWShape*>{paris}) << "no filter: the list is untouched";

  const auto keepAll = [](TLWShape*, bool& cancel) { cancel = false; };
  EXPECT_EQ(map->FindShapeByFilter(&list, {}, keepAll), 4);
  // Four entries and not five: with a filter the search replaces the seeded list.
  EXPECT_EQ(Sorted(list), Sorted({north, south, paris, line})) << "the world's corners included";
  EXPECT_EQ(map->FindShapeByFilter(&list, {nsPoi}, keepAll), 1);
  EXPECT_EQ(list, std::vector<TLWShape*>{south});
  // The filter sees every kind, as the set is empty, and turns down all but north.
  EXPECT_EQ(map->FindShapeByFilter(&list, {}, [&](TLWShape* s, bool& cancel) { cancel = s != north; }), 1);
  EXPECT_EQ(list, std::vector<TLWShape*>{north});
}

}  // namespace
}  // namespace orvane::test
