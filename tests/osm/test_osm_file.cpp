// OSM XML and OLT files: reading (block by block, with filters), writing, round trips, the
// worker thread with its progress and Abort, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "osm/ulwOSM.h"
#include "platform/lwDispatcher.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::TempDir;

// The counts expected in several tests follow from this text. Nodes 2 and 4 have tags, nodes 1 and
// 3 have none. Way 11 is closed and passes node 3 twice. Way 12 has no tag. Relation 20 has one
// member in the data and one that is not (999); the single member of relation 21 is not there
// either. A change here means counting again in the filter, OLT and writing tests.
const char* kSmall = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand" timestamp="2019-09-30T20:59:02Z">
  <bounds minlat="43.7" minlon="7.4" maxlat="43.8" maxlon="7.5"/>
  <node id="1" lat="43.71" lon="7.41"/>
  <node id="2" lat="43.72" lon="7.42">
    <tag k="name" v="Caf&#233; &amp; Bar"/>
    <tag k="amenity" v="cafe"/>
  </node>
  <node id="3" lat="43.73" lon="7.43"/>
  <node id="4" lat="43.74" lon="7.44"><tag k="cuisine" v="pizza;pasta"/></node>
  <way id="10">
    <nd ref="1"/><nd ref="2"/><nd ref="3"/>
    <tag k="highway" v="residential"/>
  </way>
  <way id="11"><nd ref="3"/><nd ref="1"/><nd ref="4"/><nd ref="3"/><tag k="building" v="yes"/></way>
  <way id="12"><nd ref="1"/><nd ref="2"/></way>
  <relation id="20">
    <member type="way" ref="10" role="outer"/>
    <member type="node" ref="999" role=""/>
    <tag k="type" v="multipolygon"/>
  </relation>
  <relation id="21"><member type="node" ref="998" role="x"/></relation>
</osm>
)";

// Runs a load and waits for its end (the test thread is the main thread and pumps).
bool loadString(TOSMFile& f, std::string_view text) {
  const bool ok = f.LoadFromString(text);
  // Waited for even when the load was refused, so the caller gets the answer of the load itself
  // and the file is idle when it looks at the stores.
  EXPECT_TRUE(f.WaitForRead(20000));
  return ok;
}

// Like loadString, with a longer limit because the files of the thread and block tests are much
// larger.
bool loadFile(TOSMFile& f, const std::string& name) {
  const bool ok = f.LoadFromFile(name);
  EXPECT_TRUE(f.WaitForRead(60000));
  return ok;
}

// Binary mode keeps the bytes as given; with translated line ends the block test would no longer
// cut the text where it means to.
void writeFile(const std::string& name, std::string_view text) {
  std::ofstream out(name, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Binary here too, since the tests compare "\r\n" line ends and file sizes exactly.
std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without a key, ReadKey gives every pair of the element as "key=value" lines, each ended by
// "\r\n"; the comparisons below depend on that form.
std::string tags(const TOSMFile& f, const TBaseOSM* e) { return f.ReadKey(e); }

TEST(OSMXml, ReadsElementsTagsGeometryAndBounds) {
  TOSMFile f;
  ASSERT_TRUE(loadString(f, kSmall));
  EXPECT_EQ(f.FTimestamp, "2019-09-30T20:59:02Z");
  // The nodes only span 43.71 to 43.74, so 43.7 can come only from the bounds element.
  EXPECT_EQ(f.FBounds.SWLat, 43.7);
  EXPECT_EQ(f.FBounds.NELng, 7.5);
  EXPECT_EQ(f.FNodeList->Count(), 4);
  EXPECT_EQ(f.FWayList->Count(), 3);
  EXPECT_EQ(f.FRelationList->Count(), 1);  // 21 has no member in the data
  const TNodeOSM* n2 = f.FNodeList->Find(2);
  ASSERT_NE(n2, nullptr);
  EXPECT_EQ(f.ReadKey(n2, "name"), "Caf\xC3\xA9 & Bar");
  EXPECT_EQ(f.ReadKey(n2, "amenity"), "cafe");
  // CountKey gives the highest index here, not the number of tags: node 2 has two, at 0 and 1. A
  // loop over them has to include the value returned.
  EXPECT_EQ(f.CountKey(n2), 1);
  EXPECT_EQ(f.getKey(n2, 1), "amenity");
  // An index past the last tag gives an empty string, not an error.
  EXPECT_EQ(f.getValue(n2, 5), "");
  // A value is split at ";" into pairs of the same key.
  EXPECT_EQ(tags(f, f.FNodeList->Find(4)), "cuisine=pizza\r\ncuisine=pasta\r\n");
  const TWayOSM* w = f.FWayList->Find(10);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Nodes.Count(), 3);
  EXPECT_EQ(w->Nodes.getNode(1), n2);  // the node of the store, referred to
  EXPECT_FALSE(w->Nodes.Owns(1));
  // A way's bounds come from its own points: nodes 1, 2 and 3 run from 43.71 to 43.73, whatever
  // the bounds element of the document says.
  EXPECT_EQ(w->Bounds.SWLat, 43.71);
  EXPECT_EQ(w->Bounds.NELat, 43.73);
  const TRelationOSM* r = f.FRelationList->Find(20);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Count(), 2);
  EXPECT_EQ(f.getRole(r->getMember(0)), "outer");
  // The empty role of the text is read as "*", the mark that also stands for it in the OLT lines
  // further down.
  EXPECT_EQ(f.getRole(r->getMember(1)), "*");
  // Node 999 is not in the data. The relation stays because way 10 is, but it does not count as
  // complete.
  EXPECT_FALSE(r->FComplete);
  std::vector<std::string> values;
  f.ReadValuesForKey("cuisine", values);
  // The values come split and sorted: "pizza;pasta" on node 4 gives two entries, "pasta" first.
  EXPECT_EQ(values, (std::vector<std::string>{"pasta", "pizza"}));
  // Special ids follow the pools after the read.
  EXPECT_EQ(f.FKeyList->fkey_name, f.getIDKey("name"));
  // "yes" has index 0 although other values stand before it in the text, so the order of a pool is
  // not the order of reading.
  EXPECT_EQ(f.FValueList->fvalue_yes, 0);
}

// Nodes 1 and 2 (with the tags given for 2), then `ways` ways from 1 to 2, then `tail`.
std::string sharedNodes(const char* node2Tags, int ways, const char* tail) {
  std::string xml = "<?xml version='1.0'?>\n<osm version='0.6'>\n<node id='1' lat='1' lon='1'/>\n"
                    "<node id='2' lat='2' lon='2'>" + std::string(node2Tags) + "</node>\n";
  // These ids start at 100, so a tail can add ways with smaller ids, such as 99, without a clash.
  for (int w = 0; w < ways; ++w) xml += "<way id='" + std::to_string(100 + w) + "'><nd ref='1'/><nd ref='2'/></way>\n";
  return xml + tail + "</osm>\n";
}

TEST(OSMXml, ANodeOfThreeWayPositionsGetsOneJunctionMarkHoweverManyFollow) {
  // Node 1 gets 300 positions from the ways and one from the tail, 301 in all; node 2 gets two
  // from the tail.
  const std::string xml = sharedNodes("", 300, "<way id='99'><nd ref='2'/><nd ref='1'/><nd ref='2'/></way>\n");
  TOSMFile f;
  ASSERT_TRUE(loadString(f, xml));
  const TNodeOSM* n1 = f.FNodeList->Find(1);
  ASSERT_NE(n1, nullptr);
  // The count stops at 255 instead of going on to 301.
  EXPECT_EQ(n1->Junction, 255);
  // The mark is a stored pair like any other. It is added once, not again at each position after
  // the third.
  EXPECT_EQ(n1->CountKeyValues(), 1u);
  EXPECT_EQ(tags(f, n1), "junction=yes\r\n");
  // The mark does not make a node tagged. Writing OLT relies on this, or every crossing of plain
  // ways would be written as a node.
  EXPECT_TRUE(n1->isUntagged());
}

TEST(OSMXml, WaysBeforeNodesInATextAreReadWithTheirGeometry) {
  const char* xml = "<?xml version=\"1.0\"?><osm version=\"0.6\"><way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/>"
                    "<tag k=\"highway\" v=\"path\"/></way><node id=\"1\" lat=\"1.5\" lon=\"2.5\"/>"
                    "<node id=\"2\" lat=\"3.5\" lon=\"4.5\"/></osm>";
  TOSMFile f;
  ASSERT_TRUE(loadString(f, xml));
  const TWayOSM* w = f.FWayList->Find(5);
  ASSERT_NE(w, nullptr);
  // Both references were met before their nodes. They can be resolved only after the nodes are
  // known, and a way whose points were looked up on the spot would have none.
  ASSERT_EQ(w->Nodes.Count(), 2);
  EXPECT_EQ(w->Nodes.getNode(1)->Lat, 3.5);
}

// Overpass answers carry <note>, <meta>, <remark> and <area> elements; attributes named like the
// end of another (uid, changeset), single quotes and a ">" inside a value must not confuse the
// reader.
TEST(OSMXml, ElementsAndAttributesAreMatchedByTheirWholeName) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version='0.6' generator="Overpass API">
<note>The data included in this document is from www.openstreetmap.org.</note>
<meta osm_base="2019-09-30T20:59:02Z"/>
<remark> runtime error: Query timed out </remark>
<node uid='77' id='5' changeset='9' lat='43.5' lon='7.5' user="a > b"><tag k='amenity' v='bench'/>
<tag k="note" v='1 > 0'/></node>
<node id='4' lat='43.4' lon='7.4' user="c > d"/>
<area id="3600000001"><tag k="name" v="an area"/></area>
<way uid="1" id="6"><nd ref="5"/><nd ref="8" lat="43.6" lon="7.6"/></way>
<relation id="7"><member type="node" ref="5" role="stop"/></relation>
</osm>)";
  TOSMFile f;
  ASSERT_TRUE(loadString(f, xml));
  // Only nodes 4 and 5. Node 8 exists just as a reference with coordinates inside way 6, and does
  // not enter the store.
  EXPECT_EQ(f.FNodeList->Count(), 2);
  ASSERT_NE(f.FNodeList->Find(4), nullptr);
  // The id is 5, not the 77 of the uid attribute that stands before it.
  ASSERT_NE(f.FNodeList->Find(5), nullptr);
  EXPECT_EQ(f.ReadKey(f.FNodeList->Find(5), "amenity"), "bench");
  // The ">" inside the quotes belongs to the value; a reader that ended the tag there would lose
  // this text.
  EXPECT_EQ(f.ReadKey(f.FNodeList->Find(5), "note"), "1 > 0");
  EXPECT_EQ(f.FWayList->Count(), 1);
  const TWayOSM* w = f.FWayList->Find(6);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Nodes.Count(), 2);
  EXPECT_TRUE(w->Nodes.Owns(1));  // made from the coordinates on the reference
  EXPECT_EQ(w->Nodes.getNode(1)->Lng, 7.6);
  EXPECT_EQ(f.FRelationList->Count(), 1);
  EXPECT_EQ(f.FRelationList->Find(7)->Count(), 1);
  EXPECT_EQ(f.getIDKey("name"), -1);  // the area's tag went nowhere
  // The remark about a query that timed out is not taken for a read error: the document itself is
  // whole.
  EXPECT_EQ(f.FLastError, "");
}

TEST(OSMXml, FiltersAndKindsDecideWhatStays) {
  struct Case {
    const char* name;
    void (*setup)(TOSMFile&);
    int nodes, ways, relations;
  };
  // How the counts come about: nodes alone leave 2 and 4, the tagged ones. Ways alone leave
  // nothing, since their points come from nodes. Asking for highway leaves way 10, and with it
  // relation 20; leaving out building drops way 11 only. Inside the box are nodes 1 and 2, so way
  // 12 stays, while way 10 reaches node 3 and goes, taking relation 20 along.
  const Case cases[] = {
      {"no filter", [](TOSMFile&) {}, 4, 3, 1},
      {"nodes only", [](TOSMFile& f) { f.FFilterPrimitive = {poNode}; }, 2, 0, 0},
      {"ways only", [](TOSMFile& f) { f.FFilterPrimitive = {poWay}; }, 0, 0, 0},
      {"only highway ways", [](TOSMFile& f) { f.FFilterWay.OnlyIfKeyExist("highway"); }, 4, 1, 1},
      {"exclude building", [](TOSMFile& f) { f.FFilterWay.ExcludeKeyValue("building", "yes"); }, 4, 2, 1},
      {"nodes inside a box", [](TOSMFile& f) { f.FFilterBounds.Add(43.725, 7.5, 43.6, 7.0); }, 2, 1, 0},
      {"nodes outside a box",
       [](TOSMFile& f) {
         // The corners are given as north, east, south, west. Latitude 43.725 lies between nodes 2
         // and 3, so the box splits the four nodes in two pairs.
         f.FFilterBounds.Add(43.725, 7.5, 43.6, 7.0);
         // The same box turned round: nodes 3 and 4 stay, and no way does, because each of the
         // three passes node 1.
         f.FFilterBounds.FBoundsPosition = bpExclude;
       },
       2, 0, 0},
  };
  for (const Case& c : cases) {
    TOSMFile f;
    // Filters work while the text is read, so they have to be set before the load.
    c.setup(f);
    ASSERT_TRUE(loadString(f, kSmall)) << c.name;
    EXPECT_EQ(f.FNodeList->Count(), c.nodes) << c.name;
    EXPECT_EQ(f.FWayList->Count(), c.ways) << c.name;
    EXPECT_EQ(f.FRelationList->Count(), c.relations) << c.name;
  }
}

// Bad input: the header decides whether the read starts; what is read stays, and a document
// that is not whole (cut short, or an element without its end tag) says why in FLastError.
TEST(OSMXml, BadInputEndsWithAClearResultAndNoCrash) {
  // recognised is what LoadFromString returns, nodes the number in the store afterwards, and says
  // a part of the message expected.
  struct Case {
    const char* name;
    std::string text;
    bool recognised;
    int nodes;
    const char* says;  // nullptr: read whole
  };
  const std::string head = "<?xml version='1.0'?>\n<osm version='0.6'>\n";
  // Left without its end tag on purpose: each case adds its own ending, whole or broken.
  const std::string tagged = "<node id='1' lat='1' lon='1'><tag k='a' v='b'/>";
  // The gzip text holds zero bytes, so it is built with its length, 15; a plain literal would end
  // at the first zero. Among the long ids, the largest 64-bit number and -5 are kept and the
  // 20-digit one is not, which leaves two nodes. A broken element that had a usable id and
  // position still counts: the node cut short after its tag is in the store.
  const Case cases[] = {
      {"cut inside a tag", head + "<node id='1' lat='1' lon='1'/><node id='2' la", true, 1, "ends before </osm>"},
      {"cut inside an element", head + tagged, true, 1, "ends inside node 1"},
      {"cut inside a tag of an element", head + tagged + "<tag k='c' v=", true, 1, "ends inside node 1"},
      {"cut inside the end of the document", head + tagged + "</node></os", true, 1, "ends before </osm>"},
      {"no osm element", "<?xml version='1.0'?>\n<gpx version='1.1'></gpx>", false, 0, "no OLT header"},
      {"osm without version", "<?xml version='1.0'?>\n<osm><node id='1' lat='1' lon='1'/></osm>", false, 0,
       "no OLT header"},
      {"gzip bytes", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03<osm ", 15), false, 0, "gzip"},
      {"entity declarations",
       "<?xml version='1.0'?>\n<!DOCTYPE osm [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;'>]>\n"
       "<osm version='0.6'><node id='1' lat='1' lon='1'><tag k='x' v='&b;'/></node></osm>",
       true, 1, nullptr},
      {"a node without its end tag", head + tagged + "</osm>", true, 1, "node 1 has no end tag before </osm>"},
      {"a way without its end tag", head + "<node id='1' lat='1' lon='1'/><way id='5'><nd ref='1'/></osm>", true, 1,
       "way 5 has no end tag before </osm>"},
      {"a relation without its end tag",
       head + tagged + "</node><relation id='9'><member type='node' ref='1' role=''/></osm>", true, 1,
       "relation 9 has no end tag before </osm>"},
      {"a node left open by the next", head + tagged + "<node id='2' lat='2' lon='2'/></osm>", true, 2,
       "node 1 has no end tag before node 2"},
      {"a way left open by the next",
       head + "<node id='1' lat='1' lon='1'/><way id='5'><way id='6'><nd ref='1'/></way></osm>", true, 1,
       "way 5 has no end tag before way 6"},
      {"wrongly nested", head + "<node id='1' lat='1' lon='1'><way id='2'><nd ref='1'/></node></way></osm>", true, 1,
       "node 1 has no end tag before way 2"},
      {"an end tag that closes nothing", head + "<node id='1' lat='1' lon='1'/></node></osm>", true, 1,
       "</node> closes no open node"},
      {"an element not read, left open", head + "<node lat='1' lon='1'><tag k='a' v='b'/></osm>", true, 0,
       "a node without a numeric id has no end tag before </osm>"},
      {"a quote left open in a value",
       head + "<node id='1' lat='1' lon='1' user='x/><node id='2' lat='2' lon='2'/></osm>", true, 2, nullptr},
      {"19-digit and negative ids",
       head + "<node id='9223372036854775807' lat='1' lon='1'><tag k='a' v='b'/></node>"
              "<node id='-5' lat='2' lon='2'><tag k='a' v='b'/></node>"
              "<node id='99999999999999999999' lat='3' lon='3'><tag k='a' v='b'/></node></osm>",
       true, 2, nullptr},
      {"coordinates that are not numbers", head + "<node id='1' lat='x' lon='1'><tag k='a' v='b'/></node></osm>",
       true, 0, nullptr},
      {"self-referring relation",
       head + "<relation id='5'><member type='relation' ref='5' role=''/></relation></osm>", true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOSMFile f;
    const bool ok = f.LoadFromString(c.text);
    // Also true at once after a refused load; a reader that hung on bad input would fail here
    // after five seconds.
    ASSERT_TRUE(f.WaitForRead(5000));
    EXPECT_EQ(ok, c.recognised);
    EXPECT_EQ(f.FNodeList->Count(), c.nodes);
    // A way without points must not stay in the store. Way 5, left open before way 6, has no
    // reference at all and would be such a one.
    f.FWayList->ForEach([&](TWayOSM& w) { EXPECT_GT(w.Nodes.Count(), 0) << "way " << w.Id; });
    if (c.says == nullptr) {
      EXPECT_EQ(f.FLastError, "");
    } else {
      // The message first names its source, which for a string ends in the word text and a quote,
      // and then gives the reason. Texts refused at the header use the same form.
      EXPECT_NE(f.FLastError.find(" text\" was not read whole: "), std::string::npos) << f.FLastError;
      EXPECT_NE(f.FLastError.find(c.says), std::string::npos) << f.FLastError;
    }
  }
  TOSMFile f;
  EXPECT_FALSE(f.LoadFromString(""));
  // A refused empty text leaves no read behind, so the object can take another load right away.
  EXPECT_TRUE(f.isReadyToLoad());
}

TEST(OSMXml, ADuplicateNodeIdAfterSortingKeepsTheFirstNode) {
  const char* xml = "<?xml version='1.0'?><osm version='0.6'><node id='1' lat='1' lon='1'><tag k='a' v='first'/></node>"
                    "<node id='2' lat='2' lon='2'/><way id='7'><nd ref='1'/><nd ref='2'/></way>"
                    "<node id='1' lat='9' lon='9'><tag k='a' v='second'/></node></osm>";
  TOSMFile f;
  ASSERT_TRUE(loadString(f, xml));
  // Node 1 comes twice with the way in between, so the second one arrives when way 7 has been read
  // already.
  EXPECT_EQ(f.FNodeList->Count(), 2);
  const TNodeOSM* n = f.FNodeList->Find(1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(f.ReadKey(n, "a"), "first");
  // The way refers to the node in the store. If the other duplicate were kept, the way would be
  // left with a node that is gone.
  EXPECT_EQ(f.FWayList->Find(7)->Nodes.getNode(0), n);
}

// ---- Blocks -------------------------------------------------------------------------------------

TEST(OSMBlocks, ACharacterCutByTheBlockEndIsReadWhole) {
  TempDir dir;
  const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x8D";  // 2-, 3- and 4-byte characters
  for (int shift = 0; shift < 4; ++shift) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n<!--";
    const std::string open = "--><node id='1' lat='1' lon='1'><tag k='name' v='";
    // Put the first multi-byte character so that the block ends 1..4 bytes into the name.
    const size_t pad = kOSMBlockSize - xml.size() - open.size() - 1 + shift;
    // The padding goes inside an XML comment, so it moves the name along the file without becoming
    // data.
    xml.append(pad, ' ');
    xml += open + name + "'/></node>\n</osm>\n";
    const std::string file = dir.file("cut" + std::to_string(shift) + ".osm");
    writeFile(file, xml);
    TOSMFile f;
    ASSERT_TRUE(loadFile(f, file));
    ASSERT_NE(f.FNodeList->Find(1), nullptr) << shift;
    // Compared as a whole string: one byte lost or doubled at the join of two blocks would show.
    EXPECT_EQ(f.ReadKey(f.FNodeList->Find(1), "name"), name) << shift;
  }
}

// The way is built by hand, written as a single line and read back, so its geometry has to be put
// together from more than one block.
TEST(OSMBlocks, AnOltLineLongerThanABlockIsRead) {
  TOSMFile src;
  src.FKeyList->GetID("highway");
  src.FValueList->GetID("track");
  auto w = std::make_unique<TWayOSM>();
  w->Id = 77;
  // Done before the points are added, because each IncludeInBounds widens the bounds there are.
  w->ResetBounds();
  for (int i = 0; i < 120000; ++i) {
    // These points carry coordinates only and are handed over to the way, unlike the nodes of the
    // store that a way read from XML refers to.
    auto p = std::make_unique<TNodeGeo>();
    p->Lat = 40 + (i % 2) * 0.3;  // a zig-zag: long encoded steps
    p->Lng = 5 + i * 0.00001;
    w->IncludeInBounds(p->Lat, p->Lng);
    w->Nodes.Add(std::move(p));
  }
  // The tag is given by its indexes in the key and value pools filled above, not by its text.
  w->addKeyValue(0, 0);
  src.FWayList->Add(w);
  TempDir dir;
  const std::string file = dir.file("long.olt");
  ASSERT_TRUE(src.saveToFile(file));
  // Guards the test itself: if the line became shorter or the block larger, the case would pass
  // without testing anything.
  ASSERT_GT(readFile(file).size(), static_cast<size_t>(kOSMBlockSize));
  TOSMFile back;
  ASSERT_TRUE(loadFile(back, file));
  const TWayOSM* r = back.FWayList->Find(77);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Nodes.Count(), 120000);
  // The last point shows the most. In a polyline each point is stored as a step from the one
  // before, so an error anywhere along the 120000 points would still be there at the end.
  EXPECT_NEAR(r->Nodes.getNode(119999)->Lng, 5 + 119999 * 0.00001, 1e-6);
  // Index 119999 is odd, which gives the upper latitude, 40 + 0.3.
  EXPECT_NEAR(r->Nodes.getNode(119999)->Lat, 40.3, 1e-6);
  // The line was past the length after which no tag pair is written.
  EXPECT_EQ(back.ReadKey(r, "highway"), "");
}

// ---- OLT --------------------------------------------------------------------------------------

void expectEqualStores(TOSMFile& a, TOSMFile& b) {
  ASSERT_EQ(a.FNodeList->Count() - 0, a.FNodeList->Count());
  // Tagged nodes are written; untagged ones serve as way geometry.
  int tagged = 0;
  // The parameters are not interchangeable: a is the store that was written and b the one read
  // back, so nodes without tags in a are not looked for in b. An ASSERT in the lambda leaves only
  // that call; the next element is still compared.
  a.FNodeList->ForEach([&](TNodeOSM& n) {
    if (n.isUntagged()) return;
    ++tagged;
    const TNodeOSM* m = b.FNodeList->Find(n.Id);
    ASSERT_NE(m, nullptr) << n.Id;
    EXPECT_NEAR(m->Lat, n.Lat, 1e-6);
    EXPECT_NEAR(m->Lng, n.Lng, 1e-6);
    // Tags are compared as text, since the same key may have another index in the pools of the
    // other file.
    EXPECT_EQ(b.ReadKey(m), a.ReadKey(&n)) << n.Id;
  });
  // Together with the loop this rules out extra nodes; for kSmall the number is 2, nodes 2 and 4.
  EXPECT_EQ(b.FNodeList->Count(), tagged);
  EXPECT_EQ(b.FWayList->Count(), a.FWayList->Count());
  a.FWayList->ForEach([&](TWayOSM& w) {
    const TWayOSM* v = b.FWayList->Find(w.Id);
    ASSERT_NE(v, nullptr) << w.Id;
    // Checked before the points, because the loop uses the indexes of w on both ways.
    ASSERT_EQ(v->Nodes.Count(), w.Nodes.Count());
    for (int32_t i = 0; i < w.Nodes.Count(); ++i) {
      // Only positions can be compared: an OLT way line holds its points as coordinates, without
      // the ids of the nodes.
      EXPECT_NEAR(v->Nodes.getNode(i)->Lat, w.Nodes.getNode(i)->Lat, 1e-6);
      EXPECT_NEAR(v->Nodes.getNode(i)->Lng, w.Nodes.getNode(i)->Lng, 1e-6);
    }
    EXPECT_EQ(b.ReadKey(v), a.ReadKey(&w)) << w.Id;
  });
  EXPECT_EQ(b.FRelationList->Count(), a.FRelationList->Count());
  a.FRelationList->ForEach([&](TRelationOSM& r) {
    const TRelationOSM* s = b.FRelationList->Find(r.Id);
    ASSERT_NE(s, nullptr) << r.Id;
    ASSERT_EQ(s->Count(), r.Count());
    for (int32_t i = 0; i < r.Count(); ++i) {
      // The reference is kept even for a member that is not in the data, such as node 999 of
      // relation 20.
      EXPECT_EQ(s->FList[i].Ref, r.FList[i].Ref);
      EXPECT_EQ(s->FList[i].EType, r.FList[i].EType);
      EXPECT_EQ(b.getRole(&s->FList[i]), a.getRole(&r.FList[i]));
    }
    EXPECT_EQ(b.ReadKey(s), a.ReadKey(&r));
  });
}

TEST(OSMOlt, XmlToOltAndBackGivesEqualStores) {
  TOSMFile xml;
  ASSERT_TRUE(loadString(xml, kSmall));
  TempDir dir;
  const std::string file = dir.file("small.olt");
  ASSERT_TRUE(xml.saveToFile(file));
  const std::string text = readFile(file);
  // The header gives the bounds as south, west, north, east, then the timestamp, and ends with the
  // version. The key "junction" heads the pool although the XML has no such tag; it belongs to the
  // mark given to shared nodes.
  EXPECT_EQ(text.rfind("OLT 43.7 7.4 43.8 7.5 6 2019-09-30T20:59:02Z 0.1\r\n[key]\r\njunction\r\n", 0), 0u) << text;
  TOSMFile olt;
  ASSERT_TRUE(loadFile(olt, file));
  EXPECT_EQ(olt.FOltVersion, 0.1);
  EXPECT_EQ(olt.FTimestamp, "2019-09-30T20:59:02Z");
  expectEqualStores(xml, olt);
  // The same text as a stream and as a string.
  TStringStream stream(text);
  // Declared after the stream it reads from, so it is destroyed first and its worker never
  // outlives the stream.
  TOSMFile viaStream;
  ASSERT_TRUE(viaStream.LoadFromStream(&stream));
  ASSERT_TRUE(viaStream.WaitForRead(5000));
  expectEqualStores(xml, viaStream);
}

TEST(OSMOlt, AJunctionMarkAloneDoesNotWriteANode) {
  // With three ways, nodes 1 and 2 both reach three positions and both get the mark, but only node
  // 2 has a tag of its own.
  const std::string xml = sharedNodes("<tag k='highway' v='crossing'/>", 3, "");
  TOSMFile f;
  ASSERT_TRUE(loadString(f, xml));
  // The mark follows the node's own tags, and it is written along with them when the node is.
  EXPECT_EQ(tags(f, f.FNodeList->Find(2)), "highway=crossing\r\njunction=yes\r\n");
  std::string text;
  f.FNodeList->ToOLT(nullptr, text);
  EXPECT_EQ(text.rfind("2 ", 0), 0u) << text;  // node 2 only: one line
  // The first line end being the last two characters proves that there is exactly one line.
  EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
}

TEST(OSMOlt, ABoundsFilterSkipsWaysByTheirBoundsField) {
  const char* olt =
      "OLT 0 0 10 10 6  0.1\r\n[key]\r\nhighway\r\n[value]\r\nprimary\r\n[node]\r\n"
      "[way]\r\n10000,10000,20000,20000 5 NOTAGEOMETRY 0 0\r\n"  // outside: never decoded
      "0,0,1000,1000 6 _ibE_seK_ibE_seK 0 0\r\n[relation]\r\n";
  TOSMFile f;
  // The filter runs from -0.5 to 0.5 on both axes. The field of way 6 begins at its centre, while
  // that of way 5 lies wholly beyond it.
  f.FFilterBounds.Add(0.5, 0.5, -0.5, -0.5);
  ASSERT_TRUE(loadString(f, olt));
  EXPECT_EQ(f.FWayList->Count(), 1);
  ASSERT_NE(f.FWayList->Find(6), nullptr);
  // The way that passed the filter has its geometry decoded as usual, to two points.
  EXPECT_EQ(f.FWayList->Find(6)->Nodes.Count(), 2);
}

TEST(OSMOlt, BadLinesAreSkippedAndTheRestIsRead) {
  const char* olt =
      "OLT 0 0 10 10 6 t\r\n[key]\r\nk\r\n[value]\r\nv\r\n[node]\r\n"
      "abc _ibE_seK 0 0\r\n"         // id not a number
      "5 !! 0 0\r\n"                 // position not a polyline
      "6 _ibE_seK 0 0 7 x 0\r\n"     // tag numbers outside the pools read as absent tags
      "[way]\r\n"
      "9 _ibE_seK 0 0\r\n"           // version 0: no bounds field; one point only
      "10 _ibE_seK_ibE_seK 0 0\r\n"
      "[relation]\r\n11 n 6 0 q 1 0\r\n*\r\n12 x 6 0\r\n0 0\r\n13 n 404 0\r\n*\r\n";
  TOSMFile f;
  ASSERT_TRUE(loadString(f, olt));
  // The header ends with its timestamp, "t". A missing version reads as 0, and then the way lines
  // are taken to start with the geometry's neighbour, the id, instead of a bounds field.
  EXPECT_EQ(f.FOltVersion, 0);
  // Of the three node lines only that of node 6 has both a number for its id and a position that
  // decodes.
  EXPECT_EQ(f.FNodeList->Count(), 1);
  const TNodeOSM* n = f.FNodeList->Find(6);
  ASSERT_NE(n, nullptr);
  // The numbers "0 0" give k=v. The pair "7 x" points at nothing, yet keeps its place as an empty
  // pair, so the indexes of other tags do not move. The last 0 has no partner and adds nothing.
  EXPECT_EQ(f.ReadKey(n), "k=v\r\n=\r\n");
  EXPECT_EQ(f.getKey(n, 1), "");
  // Way 9 is dropped because one point makes no line; way 10 has two.
  EXPECT_EQ(f.FWayList->Count(), 1);
  EXPECT_EQ(f.FRelationList->Count(), 1);  // 12 has no member before "x", 13 none in the data
  ASSERT_NE(f.FRelationList->Find(11), nullptr);
  // Reading of the members stops at "q", which is no element type; the member before it, node 6,
  // is kept.
  EXPECT_EQ(f.FRelationList->Find(11)->Count(), 1);
}

TEST(OSMOlt, RelationsWithNoMemberInTheDataAreDroppedButKeptWhenConverting) {
  TempDir dir;
  const std::string file = dir.file("rel.osm");
  writeFile(file, "<?xml version='1.0'?><osm version='0.6'><node id='1' lat='1' lon='1'><tag k='a' v='b'/></node>"
                  "<relation id='5'><member type='way' ref='77' role='outer'/><tag k='type' v='route'/></relation>"
                  "</osm>");
  TOSMFile f;
  ASSERT_TRUE(loadFile(f, file));
  // The single member, way 77, is not in the file, so an ordinary read drops the relation.
  EXPECT_EQ(f.FRelationList->Count(), 0);
  // The conversion runs on a thread of its own, and the object returned has to be kept until it
  // has finished.
  auto thread = OSMFileToOLT(file, {poNode, poWay, poRelation}, 2000000000, nullptr);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return thread->Finished(); }, 20000));
  // Finished only says that the thread has ended; Written says that the file was made.
  EXPECT_TRUE(thread->Written());
  TOSMFile olt;
  // The result lies beside the source under the same name, with the extension changed to .olt.
  ASSERT_TRUE(loadFile(olt, dir.file("rel.olt")));
  EXPECT_EQ(olt.FNodeList->Count(), 1);  // a file without ways still has its nodes converted
  // The relation is in the file; a reader keeps relations with a member found, and its member
  // is not in the data.
  EXPECT_NE(readFile(dir.file("rel.olt")).find("[relation]\r\n5 w 77 "), std::string::npos);
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(OSMWrite, TheFileNameChoosesGeoJSONOrOlt) {
  TOSMFile f;
  ASSERT_TRUE(loadString(f, kSmall));
  TempDir dir;
  struct Case {
    const char* name;
    const char* starts;
  };
  // GeoJSON has longitude first, so its bbox starts with 7.4 where the OLT header starts with
  // 43.7. A name with an extension that means nothing here, like .txt, gives OLT.
  for (const Case& c : {Case{"a.geojson", "{\"type\": \"FeatureCollection\",\"bbox\":[7.4,43.7,7.5,43.8],"},
                        Case{"a.json", "{\"type\": \"FeatureCollection\""}, Case{"a.olt", "OLT "},
                        Case{"a.txt", "OLT "}}) {
    ASSERT_TRUE(f.saveToFile(dir.file(c.name)));
    EXPECT_EQ(readFile(dir.file(c.name)).rfind(c.starts, 0), 0u) << c.name;
  }
  // In the background with an event on the main thread.
  bool done = false;
  // The lambda refers to a local variable, so the test must not return before the event has come.
  ASSERT_TRUE(f.saveToFile(dir.file("b.olt"), [&](TObject*) { done = true; }));
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return done; }, 10000));
  // Writing in the background gives byte for byte what the direct call gives.
  EXPECT_EQ(readFile(dir.file("b.olt")), readFile(dir.file("a.olt")));
}

// ---- The worker -------------------------------------------------------------------------------

std::string syntheticXml(int nodes) {
  std::string xml = "<?xml version='1.0'?>\n<osm version='0.6'>\n";
  // A line takes 69 characters and the digits of the id, so 90 for each node is enough to avoid
  // growing the string again and again.
  xml.reserve(static_cast<size_t>(nodes) * 90);
  // Each node has a tag and an id of its own, so a whole read keeps exactly as many as were asked
  // for.
  for (int i = 1; i <= nodes; ++i)
    xml += "<node id='" + std::to_string(i) + "' lat='43.7' lon='7.4'><tag k='amenity' v='bench'/></node>\n";
  return xml + "</osm>\n";
}

TEST(OSMThread, ProgressComesInOrderAndTheEndIsHandedToTheMainThread) {
  TempDir dir;
  const std::string file = dir.file("big.osm");
  writeFile(file, syntheticXml(40000));
  TOSMFile f;
  std::vector<int32_t> seen;
  // The list has no lock; it is looked at only after loadFile has waited for the end of the read.
  f.FOnBlockRead = [&](TObject*, int32_t pct, bool&) { seen.push_back(pct); };
  bool ended = false;
  f.FOnParse = [&](TLWShapes*) {
    EXPECT_TRUE(Dispatcher().isMainThread());
    ended = true;
  };
  ASSERT_TRUE(loadFile(f, file));
  // The event has come by the time the wait returns, without any further pumping by the caller.
  EXPECT_TRUE(ended);
  EXPECT_EQ(f.FNodeList->Count(), 40000);
  ASSERT_GE(seen.size(), 2u);
  // Equal neighbours are allowed: two blocks may fall on the same whole percentage.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);
}

TEST(OSMThread, AbortMidFileReturnsAtOnceAndKeepsWhatWasRead) {
  TempDir dir;
  const std::string file = dir.file("big.osm");
  writeFile(file, syntheticXml(400000));
  TOSMFile f;
  // Atomic because it is polled here while the read is still going on.
  std::atomic<int> blocks{0};
  f.FOnBlockRead = [&](TObject*, int32_t, bool&) { ++blocks; };
  ASSERT_TRUE(f.LoadFromFile(file));
  // Two blocks make sure that there are nodes to keep, and the text, about 30 MB, is long enough
  // for the read not to be over by then.
  Dispatcher().pumpUntil([&] { return blocks.load() >= 2; }, 10000);
  const auto start = std::chrono::steady_clock::now();
  f.Abort();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(ms.count(), 1000);
  // Abort returns only when the worker has stopped, so the stores can be read and another load
  // started straight after it.
  EXPECT_TRUE(f.isReadyToLoad());
  EXPECT_GT(f.FNodeList->Count(), 0);
  // Fewer than the whole number proves that the read was cut short and had not simply ended first.
  EXPECT_LT(f.FNodeList->Count(), 400000);
}

TEST(OSMThread, AFileFreedMidReadStopsItsWorker) {
  TempDir dir;
  const std::string file = dir.file("big.osm");
  writeFile(file, syntheticXml(200000));
  // Repeated because the worker may be at a different point each time its file is freed.
  for (int i = 0; i < 3; ++i) {
    auto f = std::make_unique<TOSMFile>();
    ASSERT_TRUE(f->LoadFromFile(file));
    f.reset();  // joins the worker; AddressSanitizer and ThreadSanitizer check the rest
  }
  // A load that can start is refused while another runs.
  TOSMFile g;
  ASSERT_TRUE(g.LoadFromFile(file));
  EXPECT_FALSE(g.LoadFromString(kSmall));
  // Ends the long read instead of waiting for all of it.
  g.Abort();
}

}  // namespace
}  // namespace orvane
