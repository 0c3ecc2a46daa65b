// The shape manager's OpenStreetMap loader: files, streams and texts loaded into a group in the
// background, the end announced once with the built-in sheet installed for the group, Abort,
// and a manager freed while it reads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_lists.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

const char* kXml = "<?xml version='1.0'?><osm version='0.6'>"
                   "<node id='1' lat='43.7' lon='7.4'><tag k='name' v='A'/><tag k='amenity' v='bar'/></node>"
                   "<node id='2' lat='43.71' lon='7.41'/><node id='3' lat='43.72' lon='7.40'/>"
                   "<way id='7'><nd ref='1'/><nd ref='2'/><nd ref='3'/><tag k='highway' v='path'/></way></osm>";

std::string oltOf(const char* xml) {
  TOSMFile f;
  EXPECT_TRUE(f.LoadFromString(xml));
  EXPECT_TRUE(f.WaitForRead(5000));
  TStringStream s;
  f.doSaveToOLTStream(s);
  return s.DataString();
}

struct Manager {
  TLWWorldInfo world;
  TLWShapesGroup manager{nullptr, nullptr, &world};
  TLWShapes* group = manager.getShapes("osm");
  int loaded = 0;
  Manager() {
    manager.OnOSMLoaded = [this](TObject* Sender) {
      EXPECT_EQ(Sender, group);
      ++loaded;
    };
  }
  bool waitLoaded() {
    return Dispatcher().pumpUntil([this] { return loaded > 0; }, 10000);
  }
};

TEST(OSMManager, AnOltTextBecomesShapesOfTheGroupAndTheEndIsAnnouncedOnce) {
  Manager m;
  ASSERT_TRUE(m.group->LoadFromOSMString(oltOf(kXml)));
  ASSERT_TRUE(m.waitLoaded());
  EXPECT_EQ(m.loaded, 1);
  EXPECT_TRUE(m.group->FDefaultOsmStyles);
  EXPECT_EQ(m.group->Markers()->Count(), 1);
  EXPECT_EQ(m.group->Lines()->Count(), 1);
  // The loader clears its data once converted.
  EXPECT_EQ(m.manager.OSMFile()->FNodeList->Count(), 0);
}

TEST(OSMManager, AnOsmXmlFileGoesThroughTheGroupsGeoJSONLoading) {
  test::TempDir dir;
  const std::string file = dir.file("small.osm");
  std::ofstream(file, std::ios::binary) << kXml;
  Manager m;
  EXPECT_FALSE(m.manager.LoadFromOSMFile(dir.file("missing.osm"), m.group));
  EXPECT_FALSE(m.manager.LoadFromOSMFile(file, nullptr));
  ASSERT_TRUE(m.group->LoadFromFile(file));  // by extension, to the manager's loader
  ASSERT_TRUE(m.waitLoaded());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return m.group->Markers()->Count() == 1 && !m.group->isLoading(); }, 10000));
  EXPECT_EQ(m.group->Lines()->Count(), 1);
}

TEST(OSMManager, AStreamIsReadAndAbortOrAFreedManagerEndsARead) {
  Manager m;
  TStringStream s(oltOf(kXml));
  ASSERT_TRUE(m.group->LoadFromOSMStream(&s));
  ASSERT_TRUE(m.waitLoaded());
  EXPECT_EQ(m.group->Markers()->Count(), 1);
  // A long read, aborted; then a manager freed in the middle of another.
  std::string big = "<?xml version='1.0'?><osm version='0.6'>";
  for (int i = 1; i <= 200000; ++i)
    big += "<node id='" + std::to_string(i) + "' lat='43.7' lon='7.4'><tag k='amenity' v='bench'/></node>";
  big += "</osm>";
  ASSERT_TRUE(m.manager.LoadFromOSMString(big, m.group));
  EXPECT_FALSE(m.manager.LoadFromOSMString(big, m.group));  // the loader is busy
  m.manager.AbortOSM();
  EXPECT_TRUE(m.manager.OSMFile()->isReadyToLoad());
  auto other = std::make_unique<Manager>();
  ASSERT_TRUE(other->manager.LoadFromOSMString(big, other->group));
  other.reset();  // sanitizers check the rest
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(OSMManager, AnOsmFileBecomesShapesOnItsOwnThread) {
  test::TempDir dir;
  const std::string file = dir.file("small.osm");
  std::ofstream(file, std::ios::binary) << kXml;
  Manager m;
  bool notified = false;
  auto thread = OSMFileToShapes(file, {poNode, poWay}, m.group, 2000000000, [&](TObject*) { notified = true; });
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return thread->Finished(); }, 10000));
  EXPECT_TRUE(notified);
  EXPECT_EQ(m.group->Markers()->Count(), 1);
  EXPECT_EQ(m.group->Lines()->Count(), 1);
}

}  // namespace
}  // namespace orvane
