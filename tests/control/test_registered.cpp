// The registered map control: geocoding through the map's front with its answer cache, the
// elevation throttle, the coordinate forwarders against reference tables, pixel and metre
// conversions, road distances and the palette registration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/registered_fixture.h"
#include "control/ulwRegister.h"
#include "core/csv_table.h"
#include "core/ulwMapUtil_caches.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane::test {
namespace {

// The position the search answers in these tests carry. Keep the full digits: the coordinates read
// back are compared with EXPECT_DOUBLE_EQ, which tolerates a few units in the last place, so a
// rounded constant would fail.
constexpr double kPilkingtonLat = 52.5487429714954;
constexpr double kPilkingtonLng = -1.81602098644987;

TEST_F(RegisteredGeocodeTest, AFreeTextSearchIsAskedOnceThenAnsweredFromTheMapsCache) {
  TLWOrvane* map = NewOrvane();
  // The outputs are declared inside the loop, so the cached round starts from 0 and an empty name
  // again and cannot pass on values left by the first round. The request count is checked after
  // both rounds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "from the server" : "from the cache");
    double lat = 0, lng = 0;
    std::string name;
    ASSERT_TRUE(map->GetLatLngFromAddress("135 pilkington avenue", lat, lng, name));
    EXPECT_DOUBLE_EQ(lat, kPilkingtonLat);
    EXPECT_DOUBLE_EQ(lng, kPilkingtonLng);
    EXPECT_NE(name.find("135, Pilkington Avenue"), std::string::npos) << name;
  }
  EXPECT_EQ(Asked("/search"), 1u);
}

TEST_F(RegisteredGeocodeTest, AnAddressNotFoundLeavesThePositionAndNameUnchanged) {
  // Inserted ahead of the answers already in the list, so that a search meets this empty result
  // before the usual one.
  answers.insert(answers.begin(), {"/search", ReadFixture("geocode/nominatim_noresult.xml")});
  TLWOrvane* map = NewOrvane();
  // Start values other than 0 and the empty string, so a lookup that clears its outputs before
  // failing would be noticed.
  double lat = 7, lng = 8;
  std::string name = "kept";
  EXPECT_FALSE(map->GetLatLngFromAddress("nowhere at all", lat, lng, name));
  EXPECT_EQ(lat, 7);
  EXPECT_EQ(lng, 8);
  EXPECT_EQ(name, "kept");
  EXPECT_FALSE(map->StructuredAddress("street=nowhere"));
}

TEST_F(RegisteredGeocodeTest, AStructuredAddressCentresTheMapAndIsFoundAgainWithoutASearch) {
  TLWOrvane* map = NewOrvane();
  ASSERT_TRUE(map->StructuredAddress("135 pilkington avenue", "birmingham", "", "", "", "gb", ""));
  EXPECT_NEAR(map->latitude(), kPilkingtonLat, 1e-9);
  EXPECT_NEAR(map->longitude(), kPilkingtonLng, 1e-9);
  // An assertion rather than an expectation, because the next line indexes the first request and
  // must not run on an empty list.
  ASSERT_EQ(Asked("/search"), 1u);
  EXPECT_NE(server.Requests()[0].Target.find("street=135"), std::string::npos) << server.Requests()[0].Target;

  // Moves the view away from the place, so the latitude check below can pass only if the cached
  // answer centres the map again.
  map->setCenter(10, 10);
  ASSERT_TRUE(map->StructuredAddress("135 pilkington avenue", "birmingham", "", "", "", "gb", ""));
  EXPECT_NEAR(map->latitude(), kPilkingtonLat, 1e-9);
  EXPECT_EQ(Asked("/search"), 1u) << "the second time comes from the cache";

  // The variant that returns a position shares its answers with StructuredAddress: the same fields
  // still leave the count at one request.
  double lat = 0, lng = 0;
  ASSERT_TRUE(map->GetLatLngStructuredAddress(lat, lng, "135 pilkington avenue", "birmingham", "", "", "", "gb", ""));
  EXPECT_DOUBLE_EQ(lat, kPilkingtonLat);
  EXPECT_EQ(Asked("/search"), 1u);
}

TEST_F(RegisteredGeocodeTest, StructuredAddressesWhoseFieldsJoinToTheSameTextAreDifferentQueries) {
  TLWOrvane* map = NewOrvane();
  double lat = 0, lng = 0;
  // Both field lists join to "abc", so a cache key built without marking the field borders would
  // return the first place for the second query. The repeat of the first query at the end shows
  // that the second answer did not displace it.
  ASSERT_TRUE(map->GetLatLngStructuredAddress(lat, lng, "ab", "c", "", "", "", "", ""));
  ASSERT_TRUE(map->GetLatLngStructuredAddress(lat, lng, "a", "bc", "", "", "", "", ""));
  ASSERT_EQ(Asked("/search"), 2u) << "(\"a\", \"bc\") is not answered with the place of (\"ab\", \"c\")";
  EXPECT_NE(server.Requests()[1].Target.find("street=a&city=bc"), std::string::npos) << server.Requests()[1].Target;
  ASSERT_TRUE(map->GetLatLngStructuredAddress(lat, lng, "ab", "c", "", "", "", "", ""));
  EXPECT_EQ(Asked("/search"), 2u);
}

TEST_F(RegisteredGeocodeTest, TheAddressOfAPointIsAskedOnceThenCached) {
  TLWOrvane* map = NewOrvane();
  // The server's answer is canned, which is why a point some distance from the avenue still gets
  // its name. What matters is that the second call returns the same text without a second request.
  const std::string first = map->GetAddressFromLatLng(51.5073219, -0.1276474);
  EXPECT_NE(first.find("Pilkington Avenue"), std::string::npos) << first;
  EXPECT_EQ(map->GetAddressFromLatLng(51.5073219, -0.1276474), first);
  EXPECT_EQ(Asked("/reverse"), 1u);
}

TEST_F(RegisteredGeocodeTest, WithoutAFrontNothingIsAskedAndTheNeutralAnswersComeBack) {
  // Passing true gives a map whose GeoLocalise() is null. Every lookup below has to cope with
  // that: the searches return false, the address is empty and the elevation is -9999, the same
  // value a failed lookup gives.
  TLWOrvane* map = NewOrvane(true);
  ASSERT_EQ(map->GeoLocalise(), nullptr);
  double lat = 3, lng = 4;
  EXPECT_FALSE(map->GetLatLngFromAddress("135 pilkington avenue", lat, lng));
  EXPECT_FALSE(map->StructuredAddress("street=135"));
  EXPECT_FALSE(map->GetLatLngStructuredAddress(lat, lng, "street=135"));
  EXPECT_EQ(map->GetAddressFromLatLng(1, 2), "");
  EXPECT_EQ(map->Altitude(1, 2), -9999);
  // Still 3 after two failed searches that were both handed this variable.
  EXPECT_EQ(lat, 3);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RegisteredTest, TheElevationOfTheSamePointIsAskedAtMostOnceASecond) {
  TLWOrvane* map = NewOrvane();
  TLWGeoLocalise* geo = Front(*map);
  ASSERT_NE(geo, nullptr);
  int asked = 0;
  // The front keeps good answers itself, but never a failed lookup (-9999): asking again for the
  // failed point shows whether the map's throttle let the call through.
  geo->OnGetAltitude = [&](const std::string&, double Lat, double, double& A, const std::string&) {
    ++asked;
    A = Lat == 1 ? -9999 : Lat * 10;
  };
  // Sends elevation lookups to the OnGetAltitude handler above instead of a web service.
  geo->setApiAltitude(altCustom);
  // The field afterMs counts from the previous step, while asked is the running total. The steps
  // fall at 0, 200, 1000, 1001 and 1101 ms: at 1000 ms the first lookup is exactly one second old
  // and still holds, and 1 ms later the point is asked again.
  struct Step {
    int64_t afterMs;
    double lat;
    double answer;
    int asked;
  } steps[] = {
      {0, 1, -9999, 1},   // asked
      {200, 1, -9999, 1}, // the same point within a second: the last answer
      {800, 1, -9999, 1}, // exactly one second after it was asked: still the last answer
      {1, 1, -9999, 2},   // later: asked again
      {100, 2, 20, 3},    // another point within the second: asked, never the last point's answer
  };
  for (const Step& s : steps) {
    clock->AdvanceMs(s.afterMs);
    SCOPED_TRACE(s.lat);
    EXPECT_EQ(map->Altitude(s.lat, 5), s.answer);
    EXPECT_EQ(asked, s.asked);
  }
}

TEST_F(RegisteredTest, TheViewContainsItsOwnBorder) {
  TLWOrvane* map = NewOrvane();
  const double n = map->NorthEastLatitude(), e = map->NorthEastLongitude();
  const double s = map->SouthWestLatitude(), w = map->SouthWestLongitude();
  // Three corners and the middle are inside, while a billionth of a degree past the north or west
  // edge is outside. The comparison therefore includes the border and has no tolerance of its own.
  struct Case {
    double lat, lng;
    bool in;
  } cases[] = {{n, e, true}, {s, w, true}, {n, w, true}, {(n + s) / 2, (e + w) / 2, true},
               {n + 1e-9, e, false}, {s, w - 1e-9, false}};
  for (const Case& c : cases) EXPECT_EQ(map->ContainsLatLng(c.lat, c.lng), c.in) << c.lat << " " << c.lng;
}

// ---- Forwarders against reference tables ---------------------------------------------------

TEST_F(RegisteredTest, UTMOnWGS84MatchesTheReferenceTable) {
  TLWOrvane* map = NewOrvane();
  const CsvTable t = LoadCsv("proj/utm_reference.csv");
  // Counts the rows actually compared, since a table without matching rows would otherwise pass
  // with nothing tested.
  size_t checked = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t.integer(i, "ellipsoid") != 22) continue;
    ++checked;
    SCOPED_TRACE(t.text(i, "lat") + " " + t.text(i, "lng"));
    double north = 0, east = 0, lat = 0, lng = 0;
    std::string zone;
    map->LatLngToUTM(t.num(i, "lat"), t.num(i, "lng"), north, east, zone);
    EXPECT_EQ(zone, t.text(i, "zone"));
    EXPECT_NEAR(east, t.num(i, "easting"), 0.01);
    EXPECT_NEAR(north, t.num(i, "northing"), 0.01);
    // The way back starts from the table's values, not from the results above, so an error in one
    // direction cannot cancel out in the other.
    map->UTMToLatLng(t.num(i, "northing"), t.num(i, "easting"), t.text(i, "zone"), lat, lng);
    EXPECT_NEAR(lat, t.num(i, "lat"), 1e-5);
    EXPECT_NEAR(lng, t.num(i, "lng"), 1e-5);
  }
  EXPECT_GT(checked, 0u) << "the table has WGS 84 rows";
}

TEST_F(RegisteredTest, VincentyOnWGS84MatchesGeographicLib) {
  TLWOrvane* map = NewOrvane();
  const CsvTable inv = LoadCsv("geodesy/vincenty_inverse.csv");
  for (size_t i = 0; i < inv.size(); ++i) {
    if (inv.text(i, "model") != "wgs84") continue;
    SCOPED_TRACE(i);
    // The map answers in kilometres and the table holds metres, hence the factor of 1000; the
    // tolerance is one centimetre. The direct problem below divides by 1000 for the same reason.
    EXPECT_NEAR(map->VincentyInverseDistance(inv.num(i, "lat1"), inv.num(i, "lon1"), inv.num(i, "lat2"),
                                             inv.num(i, "lon2")) * 1000,
                inv.num(i, "s12"), 0.01);
  }
  const CsvTable dir = LoadCsv("geodesy/vincenty_direct.csv");
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir.text(i, "model") != "wgs84") continue;
    SCOPED_TRACE(i);
    double lat = 0, lng = 0;
    ASSERT_TRUE(map->VincentyDirectDistance(dir.num(i, "lat1"), dir.num(i, "lon1"), dir.num(i, "azi1"),
                                            dir.num(i, "s12") / 1000, lat, lng));
    EXPECT_NEAR(lat, dir.num(i, "lat2"), 1e-7);
    // Longitudes that differ by a full turn are the same meridian. The remainder folds the
    // difference into -180 to 180, so 180 against -180 gives 0 instead of 360.
    EXPECT_NEAR(std::remainder(lng - dir.num(i, "lon2"), 360.0), 0, 1e-7);
  }
}

TEST_F(RegisteredTest, TheGeohashObjectMatchesTheReferenceTableAndMovesTheMap) {
  TLWOrvane* map = NewOrvane();
  const CsvTable t = LoadCsv("location-codes/geohash.csv");
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(t.text(i, "hash"));
    EXPECT_EQ(map->geohash().Encode(t.num(i, "lat"), t.num(i, "lng"), static_cast<int32_t>(t.integer(i, "precision"))),
              t.text(i, "hash"));
    double lat = 0, lng = 0;
    map->geohash().Decode(t.text(i, "hash"), lat, lng);
    EXPECT_NEAR(lat, t.num(i, "center_lat"), 1e-9);
    const TCardinalGeoHash c = map->geohash().CardinalPoints(t.text(i, "hash"));
    EXPECT_EQ(c.North, t.text(i, "n"));
    EXPECT_EQ(c.SouthWest, t.text(i, "sw"));
  }
  map->geohash().MoveTo("u09tvw0");
  double lat = 0, lng = 0;
  // The expected centre comes from the free decoding function, so this checks that MoveTo really
  // puts the map on the decoded position.
  decodeGeoHash("u09tvw0", lat, lng);
  EXPECT_NEAR(map->latitude(), lat, 1e-6);
  EXPECT_NEAR(map->longitude(), lng, 1e-6);
}

TEST_F(RegisteredTest, ThePlusCodeObjectFitsTheViewToTheCodesArea) {
  TLWOrvane* map = NewOrvane();
  const CsvTable t = LoadCsv("location-codes/olc_decode.csv");
  for (size_t i = 0; i < t.size(); ++i) {
    // Areas beyond the Mercator world's latitudes cannot be shown whole.
    if (t.integer(i, "length") < 8 || std::fabs(t.num(i, "lat_center")) > 80) continue;
    SCOPED_TRACE(t.text(i, "code"));
    map->OpenLocationCode().MoveTo(t.text(i, "code"));
    // The view may be larger than the code's area but must enclose it from south to north; 1e-9
    // absorbs rounding. The centre may be off by up to the height of the area.
    EXPECT_LE(map->SouthWestLatitude(), t.num(i, "lat_lo") + 1e-9);
    EXPECT_GE(map->NorthEastLatitude(), t.num(i, "lat_hi") - 1e-9);
    EXPECT_NEAR(map->latitude(), t.num(i, "lat_center"), (t.num(i, "lat_hi") - t.num(i, "lat_lo")));
  }
  // A code that names no area leaves the view as it is.
  map->setCenter(1, 2);
  map->OpenLocationCode().MoveTo("");
  EXPECT_NEAR(map->latitude(), 1, 1e-9);
}

TEST_F(RegisteredTest, PixelsAndMetresConvertAtTheMapsZoomAndAtAnyOther) {
  TLWOrvane* map = NewOrvane();
  // The lower zoom limit is set first so that zoom 0 is permitted. Zoom and centre must both be in
  // place before the table below, because its conversions run while the array is being built.
  map->setMinZoom(0);
  map->SetZoom(0);
  map->setCenter(45, 0);
  // At zoom 0 a pixel on the equator spans about 156543.03 m, and each zoom level halves that. At
  // zoom 18 it is about 0.597164 m, so 1000 px are 597.16 m and 1000 m are 1674.58 px, rounded to
  // 1675. Unrounded, 999.6 m would give 1674 and 100.4 px about 15716921 m, which is how the
  // rounding cases tell the difference. Leaving out the latitude uses the centre's 45 degrees,
  // about 11069264 m.
  struct Case {
    const char* what;
    double got;
    double want;
    double tolerance;
  } cases[] = {
      {"100 px at zoom 0 on the equator", map->PixelZoomToMeter(100, 0, 0), 15654303.39, 0.01},
      {"the same at the map's zoom 0", map->PixelToMeter(100, 0), 15654303.39, 0.01},
      {"-77 is the centre latitude", map->PixelZoomToMeter(100, 0), 15654303.39 * std::cos(M_PI / 4), 0.01},
      {"a double pixel count is rounded first", map->PixelZoomToMeter(100.4, 0, 0), 15654303.39, 0.01},
      {"zoom 18", map->PixelZoomToMeter(1000, 18, 0), 597.16, 0.01},
      {"1 km at zoom 18", static_cast<double>(map->MeterZoomToPixel(1000, 18, 0)), 1675, 0},
      {"metres at the map's zoom", static_cast<double>(map->MeterToPixel(156543, 0)), 1, 0},
      {"a double metre count is rounded first", static_cast<double>(map->MeterZoomToPixel(999.6, 18, 0)), 1675, 0},
  };
  // Pixel results carry a tolerance of 0 and must match exactly.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
  EXPECT_EQ(map->Zoom(), 0) << "the conversions at other zooms leave the view alone";
}

TEST_F(RegisteredTest, APixelDistanceBetweenShapesNeedsBothShapes) {
  TLWOrvane* map = NewOrvane();
  map->SetZoom(10);
  TLWShape* a = map->getShapes()->AddMarker(45, 0);
  TLWShape* b = map->getShapes()->AddMarker(45, 0.1);
  // The markers stand on the same coordinates as the plain overload gets, so both must agree; a
  // missing shape on either side gives 0.
  EXPECT_EQ(map->PixelDistance(a, b), map->PixelDistance(45, 0, 45, 0.1));
  EXPECT_GT(map->PixelDistance(a, b), 0);
  EXPECT_EQ(map->PixelDistance(a, nullptr), 0);
  EXPECT_EQ(map->PixelDistance(nullptr, b), 0);
}

// ---- Road distances ------------------------------------------------------------------------

TEST_F(RegisteredGeocodeTest, ARoadDistanceIsTheRoutesLengthAndNeedsTwoPlaces) {
  Answer("/route/v1/", ReadFixture("routing/osrm/route.json"));
  TLWOrvane* map = NewOrvane();
  // Fewer than two places give 0 before anything is sent, and that includes the search for the
  // single address.
  EXPECT_EQ(map->RoadDistance(std::vector<std::string>{"135 pilkington avenue"}), 0);
  EXPECT_EQ(map->RoadDistance(std::vector<TLWShape*>{}), 0);
  EXPECT_TRUE(server.Requests().empty()) << "nothing is asked for a single place";

  // The numbers are a flat list of latitude and longitude pairs, so these four make two points.
  const double byPoints = map->RoadDistance(std::vector<double>{52.517, 13.388, 52.529, 13.397});
  EXPECT_GT(byPoints, 0);
  EXPECT_EQ(Asked("/route/v1/"), 1u);
  // The route answer is canned, so the length is the same whatever "a" and "b" resolve to. This
  // compares how the overloads read the answer, not where the places lie.
  const double byAddress = map->RoadDistance(std::vector<std::string>{"a", "b"});
  EXPECT_DOUBLE_EQ(byAddress, byPoints) << "the same answer read the same way";
  TLWShape* a = map->getShapes()->AddMarker(52.517, 13.388);
  TLWShape* b = map->getShapes()->AddMarker(52.529, 13.397);
  EXPECT_DOUBLE_EQ(map->RoadDistance(std::vector<TLWShape*>{a, b}), byPoints);
  // Looked at after three successful calls, so lines left behind by any of the overloads would
  // show up here.
  EXPECT_EQ(map->getShapesGroup("_hint_")->Lines()->Count(), 0) << "the hidden route lines are removed";
}

TEST_F(RegisteredTest, ARoadDistanceIsZeroWhenTheRouterFindsNoRoute) {
  Answer("/route/v1/", ReadFixture("routing/osrm/no_route.json"));
  TLWOrvane* map = NewOrvane();
  // The router does reply here, but without a route. The result is the same 0 as for too few
  // places, so a caller cannot tell the two apart by the value.
  EXPECT_EQ(map->RoadDistance(std::vector<double>{52.517, 13.388, 52.529, 13.397}), 0);
}

// ---- Registration ----------------------------------------------------------------------------

TEST_F(RegisteredTest, RegisterPutsTheMapControlOnItsPalettePage) {
  Register();
  Register();  // registering again keeps one entry
  size_t entries = 0;
  for (const TRegisteredComponent& c : RegisteredComponents())
    if (c.ClassName == "TLWOrvane") {
      ++entries;
      EXPECT_EQ(c.Page, "RIZidi");
    }
  EXPECT_EQ(entries, 1u);
  // The lower-case name finds the class registered as TLWOrvane, so the lookup ignores case.
  const TComponentFactory make = FindComponentFactory("tlworvane");
  ASSERT_TRUE(make);
  // The unique_ptr owns the new component and deletes it at the end of the test; the pointer from
  // the cast below merely refers to it.
  std::unique_ptr<ui::TComponent> made(make(host->Form(), true));
  auto* map = dynamic_cast<TLWOrvane*>(made.get());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GeoLocalise(), nullptr) << "made in a designer";
  // An unknown class name gives an empty factory that tests as false, which callers must check
  // before calling it.
  EXPECT_FALSE(FindComponentFactory("TNoSuchClass"));
}

}  // namespace
}  // namespace orvane::test
