// The shape manager's OpenStreetMap loader: files, streams and texts loaded into a group in the
// background, the end announced once with the built-in sheet installed for the group, Abort,
// and a manager freed while it reads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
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

// An OLT text by hand: the pools, nodes (id, latitude, longitude, tag pairs) and ways (id, points,
// tag pairs), lines ended by CR LF.
struct OltText {
  std::string keys = "junction\r\nname\r\nhighway\r\n", values = "yes\r\nA\r\nB\r\nresidential\r\n";
  std::string nodes, ways;
  static std::string at(std::initializer_list<std::pair<double, double>> pts) {
    TListNodeGeo g;
    for (auto [lat, lng] : pts) {
      auto p = std::make_unique<TNodeGeo>();
      p->Lat = lat;
      p->Lng = lng;
      g.Add(std::move(p));
    }
    return g.EncodeGeometry(6);
  }
  void node(int64_t id, double lat, double lng, const char* pairs) {
    nodes += std::to_string(id) + " " + at({{lat, lng}}) + " " + pairs + "\r\n";
  }
  void way(int64_t id, std::initializer_list<std::pair<double, double>> pts, const char* pairs) {
    ways += "437000,74000,437100,74100 " + std::to_string(id) + " " + at(pts) + " " + pairs + "\r\n";
  }
  std::string text() const {
    return "OLT 43.7 7.4 43.8 7.5 6  0.1\r\n[key]\r\n" + keys + "[value]\r\n" + values + "[node]\r\n" + nodes +
           "[way]\r\n" + ways + "[relation]\r\n";
  }
};

// A position off the globe is no position, whichever reader meets it: the node gives no shape
// (and is not stored), a way through it is left out, and the reader says how many were.
TEST(OSMManager, APositionOffTheGlobeGivesNoShapeInEitherFormat) {
  OltText olt;
  olt.node(1, 43.7, 7.4, "1 1");
  olt.node(2, 102.4, 7.4, "1 2");
  olt.way(7, {{43.7, 7.4}, {43.71, 7.41}}, "2 3");
  olt.way(8, {{43.7, 7.4}, {102.4, 7.4}}, "2 3");
  const std::string xml = "<?xml version='1.0'?><osm version='0.6'>"
                          "<node id='1' lat='43.7' lon='7.4'><tag k='name' v='A'/></node>"
                          "<node id='2' lat='102.4' lon='7.4'><tag k='name' v='B'/></node>"
                          "<node id='3' lat='43.71' lon='7.41'/><node id='4' lat='43.7' lon='187.4'/>"
                          "<way id='7'><nd ref='1'/><nd ref='3'/><tag k='highway' v='residential'/></way>"
                          "<way id='8'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way>"
                          "<way id='9'><nd ref='3'/><nd ref='4'/><tag k='highway' v='residential'/></way>"
                          "</osm>";
  const struct {
    const char* name;
    std::string text;
    int nodesOff, waysOff;
  } cases[] = {{"OLT", olt.text(), 1, 1}, {"OSM XML", xml, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manager m;
    ASSERT_TRUE(m.group->LoadFromOSMString(c.text));
    ASSERT_TRUE(m.waitLoaded());
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !m.group->isLoading(); }, 10000));
    ASSERT_EQ(m.group->Markers()->Count(), 1);
    EXPECT_DOUBLE_EQ(m.group->Markers()->getMarker(0)->Latitude(), 43.7);
    EXPECT_EQ(m.group->Lines()->Count(), 1);
    const std::vector<std::string> said{std::to_string(c.nodesOff) + " node(s) not on the globe are left out",
                                        std::to_string(c.waysOff) + " way(s) with a position not on the globe are left out"};
    EXPECT_EQ(m.manager.OSMFile()->Messages(), said);
    EXPECT_EQ(m.manager.OSMFile()->FLastError, "");
    // Read into the stores: the same elements are left out, and said.
    TOSMFile f;
    ASSERT_TRUE(f.LoadFromString(c.text));
    ASSERT_TRUE(f.WaitForRead(5000));
    EXPECT_EQ(f.FNodeList->Find(int64_t{2}), nullptr);
    EXPECT_EQ(f.FWayList->Find(int64_t{8}), nullptr);
    EXPECT_NE(f.FWayList->Find(int64_t{7}), nullptr);
    EXPECT_EQ(f.Messages(), said);
  }
}

// A file that holds no OpenStreetMap data, or that was cut short, is reported as the other
// readers report a file not read whole: the reason reaches the manager's OnLoadError (and the
// reader's FLastError); what was read stays.
TEST(OSMManager, AFileNotReadWholeIsReportedThroughOnLoadError) {
  const std::string olt = oltOf(kXml);
  const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\x9d\x5b\x6f", 14);
  const std::string xml(kXml);
  const struct {
    const char* file;
    std::string text;
    bool recognised;
    const char* says;  // nullptr: read whole
    int markers;
  } cases[] = {
      {"whole.osm", xml, true, nullptr, 1},
      {"whole.olt", olt, true, nullptr, 1},
      {"random.osm", std::string("\x93\x07\xfe\x11zq\x00\xc4<\x05", 10), false, "holds no osm element", 0},
      {"random.olt", std::string("\x93\x07\xfe\x11zq\x00\xc4<\x05", 10), false, "no OLT header", 0},
      {"truncated-gzip.osm", gzip, false, "compressed with gzip", 0},
      {"unclosed.osm", xml.substr(0, xml.find("<way")), true, "ends before </osm>", 1},
      {"inway.osm", xml.substr(0, xml.find("<nd ref='3'/>")), true, "ends inside way 7", 1},
      {"intag.osm", xml.substr(0, xml.find("amenity")), true, "ends inside node 1", 1},
      {"opennode.osm", xml.substr(0, xml.find("</node>")) + "</osm>", true, "node 1 has no end tag before </osm>", 1},
      {"inline.olt", olt.substr(0, olt.find("[relation]") - 6), true, "ends inside a line", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    const std::string file = dir.file(c.file);
    std::ofstream(file, std::ios::binary) << c.text;
    Manager m;
    std::vector<std::string> errors;
    m.manager.OnLoadError = [&](TObject* Sender, const std::string& Text) {
      EXPECT_EQ(Sender, m.group);
      errors.push_back(Text);
    };
    EXPECT_EQ(m.group->LoadFromFile(file), c.recognised);
    ASSERT_TRUE(m.manager.OSMFile()->WaitForRead(10000));
    Dispatcher().pumpUntil([&] { return !m.group->isLoading(); }, 10000);
    EXPECT_EQ(m.group->Markers()->Count(), c.markers);
    const std::string& last = m.manager.OSMFile()->FLastError;
    if (c.says == nullptr) {
      EXPECT_EQ(errors, std::vector<std::string>{});
      EXPECT_EQ(last, "");
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], last);
    EXPECT_NE(last.find("\"" + file + "\" was not read whole: "), std::string::npos) << last;
    EXPECT_NE(last.find(c.says), std::string::npos) << last;
  }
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
