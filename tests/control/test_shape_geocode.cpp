// A shape's address and altitude asked of the map's geocoding front, and a group's file names
// looked up in the front's local cache folder and the map's archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/registered_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_marker.h"

namespace orvane::test {
namespace {

using ShapeGeocodeTest = RegisteredGeocodeTest;

// Reading the address is what sends the request. The second read is answered from the kept value,
// and moving the shape drops that value.
TEST_F(ShapeGeocodeTest, AnAddressIsReverseGeocodedOnceAndForgottenWhenTheShapeMoves) {
  TLWOrvane* map = NewOrvane();
  TLWShape* shape = map->getShapes()->AddMarker(51.5073219, -0.1276474);
  const std::string address = shape->Address();
  EXPECT_NE(address.find("Pilkington Avenue"), std::string::npos) << address;
  EXPECT_EQ(shape->Address(), address);
  EXPECT_EQ(Asked("/reverse"), 1u);
  shape->SetPosition(51.6, -0.2);
  // The result is not needed; the call is there to raise the request count.
  shape->Address();
  EXPECT_EQ(Asked("/reverse"), 2u) << "the address of the old place no longer holds";
}

// The search and the move are complete when setAddress returns, as nothing is pumped before the
// checks.
TEST_F(ShapeGeocodeTest, SettingAnAddressMovesTheShapeToTheFirstPlaceFound) {
  TLWOrvane* map = NewOrvane();
  TLWShape* shape = map->getShapes()->AddMarker(10, 10);
  shape->setAddress("135 pilkington avenue");
  EXPECT_NEAR(shape->Latitude(), 52.5487429714954, 1e-9);
  EXPECT_NEAR(shape->Longitude(), -1.81602098644987, 1e-9);
  // Moving a shape normally forgets its address, so the given text has to survive the move that it
  // causes itself.
  EXPECT_EQ(shape->Address(), "135 pilkington avenue") << "the address given is kept after the move";
  shape->setAddress("135 pilkington avenue");
  EXPECT_EQ(Asked("/search"), 1u) << "an unchanged address is not searched again";
}

TEST_F(ShapeGeocodeTest, AnAddressNotFoundLeavesTheShapeWhereItIs) {
  // Inserted at the front, ahead of the answers the fixture already holds, and before the map
  // exists.
  answers.insert(answers.begin(), {"/search", ReadFixture("geocode/nominatim_noresult.xml")});
  TLWOrvane* map = NewOrvane();
  TLWShape* shape = map->getShapes()->AddMarker(10, 20);
  shape->setAddress("nowhere at all");
  EXPECT_EQ(shape->Latitude(), 10);
  EXPECT_EQ(shape->Longitude(), 20);
  // The text is kept even though no place was found for it.
  EXPECT_EQ(shape->Address(), "nowhere at all");
}

TEST_F(ShapeGeocodeTest, AnUnknownAltitudeIsAskedOnceAndKept) {
  TLWOrvane* map = NewOrvane();
  TLWGeoLocalise* geo = Front(*map);
  int asked = 0;
  // The altitude is handed back through the reference A, and the counter shows how often the front
  // really asked.
  geo->OnGetAltitude = [&](const std::string&, double, double, double& A, const std::string&) {
    ++asked;
    A = 321;
  };
  // Makes the front take altitudes from the handler above, which is why the handler is installed
  // first.
  geo->setApiAltitude(altCustom);
  TLWShape* unknown = map->getShapes()->AddMarker(45, 5);
  EXPECT_EQ(unknown->Altitude(), 321);
  EXPECT_EQ(unknown->Altitude(), 321);
  EXPECT_EQ(asked, 1);
}

// With nobody to ask, reading gives an empty address and -9999. Setting an address stores the text
// but neither moves the shape nor sends a request.
TEST_F(ShapeGeocodeTest, WithoutAFrontTheShapeKeepsWhatItHas) {
  TLWOrvane* map = NewOrvane(true);
  TLWShape* shape = map->getShapes()->AddMarker(10, 20);
  EXPECT_EQ(shape->Address(), "");
  EXPECT_EQ(shape->Altitude(), -9999);
  shape->setAddress("135 pilkington avenue");
  EXPECT_EQ(shape->Latitude(), 10);
  EXPECT_EQ(shape->Address(), "135 pilkington avenue");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ShapeGeocodeTest, LocationAnswersThroughTheShapesHandlerOnTheMainThread) {
  TLWOrvane* map = NewOrvane();
  TLWShape* shape = map->getShapes()->AddMarker(51.5073219, -0.1276474);
  // This local list hides the fixture's member of the same name, which holds the server's answers.
  std::vector<std::string> answers;
  shape->OnShapeLocation = [&](TLWShape* Sender, TLWGeoResult* Result, bool Valid) {
    EXPECT_EQ(Sender, shape);
    // A failure here leaves only the handler. The list then stays empty and the wait below runs
    // out.
    ASSERT_NE(Result, nullptr);
    answers.push_back((Valid ? "valid " : "invalid ") + Result->Display_name());
  };
  shape->Location();
  shape->Location();  // a request waits: nothing more is asked
  EXPECT_TRUE(answers.empty()) << "the answer comes on a later turn";
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !answers.empty(); }, 10000));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("valid 135, Pilkington Avenue"), std::string::npos) << answers[0];
  EXPECT_NE(shape->Address().find("Pilkington Avenue"), std::string::npos) << "a valid answer is the address";
  EXPECT_EQ(Asked("/reverse"), 1u);
  EXPECT_NE(LastTarget("/reverse").find("lat=51.5073219&lon=-0.1276474"), std::string::npos) << LastTarget("/reverse");
  // The same position again: the kept answer, at once.
  shape->Location();
  // Checked without pumping: a kept answer calls the handler inside Location itself.
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(Asked("/reverse"), 1u);
  // Moved, it is asked again.
  shape->SetPosition(51.6, -0.2);
  shape->Location();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return answers.size() == 3; }, 10000));
  EXPECT_EQ(Asked("/reverse"), 2u);
}

// The shape has no handler of its own in this test. The first call finds no listener at all; the
// second finds the one on the group.
TEST_F(ShapeGeocodeTest, LocationFallsBackOnTheGroupsHandlerAndNeedsOne) {
  TLWOrvane* map = NewOrvane();
  TLWShapes* group = map->getShapesGroup("places");
  TLWShape* shape = group->AddMarker(51.5073219, -0.1276474);
  shape->Location();
  EXPECT_EQ(Asked("/reverse"), 0u) << "nobody listens: nothing is asked";
  TLWShape* heard = nullptr;
  group->OnShapeLocation = [&](TLWShape* Sender, TLWGeoResult*, bool) { heard = Sender; };
  shape->Location();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return heard != nullptr; }, 10000));
  EXPECT_EQ(heard, shape);
}

TEST_F(ShapeGeocodeTest, AShapeFreedWhileItsLocationRunsHearsNothing) {
  TLWOrvane* map = NewOrvane();
  TLWShapes* group = map->getShapesGroup("places");
  int heard = 0;
  group->OnShapeLocation = [&](TLWShape*, TLWGeoResult*, bool) { ++heard; };
  TLWShape* shape = group->AddMarker(51.5073219, -0.1276474);
  shape->Location();
  // Removed while its request is still under way, so the answer arrives for a shape that is gone.
  map->Remove(shape);
  // A second shape at the same position gives the wait something to end on, and the group's
  // handler would count an answer to either shape.
  TLWShape* other = group->AddMarker(51.5073219, -0.1276474);
  other->Location();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return heard == 1; }, 10000));
  // The condition is never true, so this runs for the full 200 ms and gives a late second answer
  // the time to show up.
  Dispatcher().pumpUntil([] { return false; }, 200);
  EXPECT_EQ(heard, 1) << "only the living shape is answered";
}

TEST_F(RegisteredTest, AGroupFindsARootedNameInTheLocalCacheAndTheArchive) {
  TempDir dir;
  TLWOrvane* map = NewOrvane();
  Front(*map)->setLocalCache(dir.path().string());
  std::filesystem::create_directories(dir.path() / "tracks");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup.
  std::ofstream(dir.file("tracks/walk.wkt")) << "POINT (1 2)";
  TLWShapes* group = map->getShapes();
  // Slashes and backslashes both count as a root and lead to the same file. A rooted name without
  // a file comes back unchanged, and so does a relative one, although tracks/walk.wkt does exist
  // in the cache.
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"/tracks/walk.wkt", dir.file("tracks/walk.wkt")},
      {"\\tracks\\walk.wkt", dir.file("tracks/walk.wkt")},
      {"/tracks/missing.wkt", "/tracks/missing.wkt"},
      {"tracks/walk.wkt", "tracks/walk.wkt"},  // only rooted names are looked up
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(group->localCacheFile(c.name), c.file) << c.name;

  // An entry of the map's archive is extracted into the cache first.
  map->setLocalCache(dir.path().string());
  map->setLocalArchive(DataFile("zip/infozip.zip"));
  // The entry's folders did not exist in the cache before, so the lookup has to create them along
  // with the file.
  EXPECT_EQ(group->localCacheFile("/deep/a/b/c/d.txt"), dir.file("deep/a/b/c/d.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("deep/a/b/c/d.txt")));

  // Without a cache folder the name stays as given.
  Front(*map)->setLocalCache("");
  // The file and the map's own cache folder are both still there, so it is the front's setting
  // that decides the lookup.
  EXPECT_EQ(group->localCacheFile("/tracks/walk.wkt"), "/tracks/walk.wkt");
}

}  // namespace
}  // namespace orvane::test
