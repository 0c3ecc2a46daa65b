// Place search and traffic incidents: answers of several layouts read by element and attribute
// name (node-only and way answers, junctions, a real extract checked against osmium's reading),
// the searcher against the loopback server (query, box, cache, archive, fall-back server, bad
// answers, a search asked from its own completion, the searcher freed while it works), and the
// traffic service's incidents turned into markers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwDispatcher.h"
#include "services/ulwBingServices.h"
#include "services/ulwPlaces.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::DataFile;
using test::TempDir;
using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

// Name is taken relative to the places/ folder of the test data, and the file comes back as one
// string, so a test can also cut it or compare it with what a searcher stored.
std::string PlacesFixture(const std::string& Name) { return test::ReadDataFile("places/" + Name); }

// Compact listing of results: "lat,lon|name" per tagged node; "W<id>" / "/W" for way brackets.
std::vector<std::string> Listing(const std::vector<std::unique_ptr<TLWPlaceResult>>& R) {
  // An entry is the id of the result, with "*" behind it when isTag() is true. Neither position
  // nor name is listed, so an expected list shows order, repetition and the tag flag only.
  std::vector<std::string> out;
  for (const auto& r : R) {
    // A way's opening and closing results carry a marker in place of a latitude. They are compared
    // with ==, so the reader has to store the constants unchanged.
    if (r->Latitude() == kPlaceWayStart) out.push_back("W" + r->getResult("id"));
    else if (r->Latitude() == kPlaceWayEnd) out.push_back("/W");
    else out.push_back(r->getResult("id") + (r->isTag() ? "*" : ""));
  }
  return out;
}

// ---- Reading answers -------------------------------------------------------------------------

TEST(PlacesReader, NodeAnswersOfEveryLayoutGiveTheSamePlaces) {
  // The same assertions run on both layouts, so they name only what the two files share. What
  // differs between them, such as the number of nodes, is checked after the loop.
  for (const char* name : {"xapi_nodes.osm", "xapi_meta_oneline.osm"}) {
    SCOPED_TRACE(name);
    TPlaceAnswer a;
    ReadPlaceResults(PlacesFixture(name), 100, false, a);
    // An ASSERT, as the lines below index into Results and an incomplete answer may hold nothing.
    ASSERT_TRUE(a.Complete);
    EXPECT_FALSE(a.Way);
    EXPECT_EQ(a.Error, "");
    ASSERT_GE(a.Results.size(), 2u);
    const TLWPlaceResult& cafe = *a.Results[0];
    EXPECT_EQ(cafe.getResult("id"), "1001");
    EXPECT_DOUBLE_EQ(cafe.Latitude(), 48.8584);
    EXPECT_DOUBLE_EQ(cafe.Longitude(), 2.2945);
    EXPECT_EQ(cafe.getResult("name"), "Café de l'Esplanade");
    // Asked in capitals while the restaurant below is asked in small letters: the lookup of a name
    // ignores case.
    EXPECT_EQ(cafe.getResult("AMENITY"), "cafe");
    EXPECT_TRUE(cafe.isTag());
    const TLWPlaceResult& restaurant = *a.Results[1];
    EXPECT_EQ(restaurant.getResult("amenity"), "restaurant");
    EXPECT_DOUBLE_EQ(restaurant.Longitude(), 2.29312);
  }
  // Values that hold the characters of the lines themselves come back whole.
  TPlaceAnswer a;
  // This file has four nodes. The third has no tag and is still a result here, with isTag() false.
  ReadPlaceResults(PlacesFixture("xapi_nodes.osm"), 100, false, a);
  ASSERT_EQ(a.Results.size(), 4u);
  EXPECT_EQ(a.Results[0]->getResult("opening_hours"), "Mo-Su 08:00-20:00; PH off");
  EXPECT_EQ(a.Results[1]->getResult("name"), "Le Jules & Verne");
  EXPECT_FALSE(a.Results[2]->isTag());
  EXPECT_EQ(a.Results[3]->getResult("name"), "Kiosque=Nord");
  EXPECT_EQ(a.Results[3]->getResult("note"), "line one\nline two");
  // Attributes first, in the answer's order, then the tags.
  EXPECT_EQ(a.Results[0]->getNameResult(0), "id");
  // The first tag sits at index 3, so three attributes come before it, beginning with id at index
  // 0.
  EXPECT_EQ(a.Results[0]->getNameResult(3), "amenity");

  TPlaceAnswer meta;
  ReadPlaceResults(PlacesFixture("xapi_meta_oneline.osm"), 100, false, meta);
  // An attribute beyond id and position, here the user, is kept as a result of the node and read
  // by name like a tag.
  EXPECT_EQ(meta.Results[0]->getResult("user"), "mapper&co");
  EXPECT_EQ(meta.Results[1]->getResult("name"), "Le Jules \"Verne\"");
}

// A node's attributes as written in the answer, read where they stand when they need no
// decoding and decoded (entities, blanks around a number) when they do.
TEST(PlacesReader, NodeAttributesAreDecodedWhereTheyNeedIt) {
  // Each row is pasted into one node element. In the third, &#46; and &#x2E; are both a full stop,
  // so the numbers decode to 48.5 and 2.25. In the fourth, neither "north" nor an empty value is a
  // number: both coordinates become kPlaceNoPosition, yet the node is kept. The last row puts user
  // before the position, so the order of attributes must not matter.
  const struct {
    const char* Attributes;
    double Lat, Lng;
    const char* User;
  } cases[] = {
      {R"(lat="48.5" lon="2.25" user="plain")", 48.5, 2.25, "plain"},
      {R"(lat=" 48.5 " lon=' 2.25 ' user="a;b=c")", 48.5, 2.25, "a;b=c"},
      {R"(lat="48&#46;5" lon="2&#x2E;25" user="a&amp;b")", 48.5, 2.25, "a&b"},
      {R"(lat="north" lon="" user='it&apos;s')", kPlaceNoPosition, kPlaceNoPosition, "it's"},
      {R"(user="x&lt;y&#59;z" lat="-0.5" lon="10")", -0.5, 10, "x<y;z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Attributes);
    const std::string text = std::string("<osm version=\"0.6\"><node id=\"7\" ") + c.Attributes + "/></osm>";
    TPlaceAnswer a;
    // The limit is 0 and the node is still expected, so 0 must not be taken as "return nothing".
    ReadPlaceResults(text, 0, false, a);
    ASSERT_EQ(a.Results.size(), 1u);
    // Exact comparison works because 48.5, 2.25, -0.5 and 10 have exact binary forms. It also
    // means that kPlaceNoPosition has to be a value equal to itself, which NaN is not.
    EXPECT_EQ(a.Results[0]->Latitude(), c.Lat);
    EXPECT_EQ(a.Results[0]->Longitude(), c.Lng);
    EXPECT_EQ(a.Results[0]->getResult("user"), c.User);
    EXPECT_EQ(a.Results[0]->getResult("id"), "7");
  }
}

TEST(PlacesReader, NodeAnswerStopsAtMaxResult) {
  TPlaceAnswer a;
  // The file holds four nodes, so the limit of 2 cuts the list. Stopping there counts as a
  // complete answer, not as one cut short.
  ReadPlaceResults(PlacesFixture("xapi_nodes.osm"), 2, false, a);
  EXPECT_TRUE(a.Complete);
  EXPECT_EQ(a.Results.size(), 2u);
}

TEST(PlacesReader, WaysAreBracketedWhateverTheOrderOfTheirChildren) {
  struct TCase {
    // Passed on to the reader. It changes only which nodes follow the last way; the bracketed part
    // is the same in both rows.
    bool Junction;
    std::vector<std::string> Expected;
  };
  // Way 100 has nodes 10, 11, 12; way 101 has 12, 13, 14; way 102 has 13, 14, 15 and 13 again.
  // Nodes 12, 13 and 14 are thus shared by two ways and 20 is in none, which gives the junction
  // list 12, 13, 14, 20, while 10, 11 and 15 drop out. The star also marks the last node of a way:
  // 14 has it only at the end of way 101, and 13 only at the end of way 102.
  const TCase cases[] = {
      // Without junctions every node follows the ways again.
      {false,
       {"W100", "10", "11", "12*", "/W", "W101", "12*", "13", "14*", "/W", "W102", "13", "14", "15", "13*", "/W", "10",
        "11", "12*", "13", "14", "15", "20*"}},
      // With them: the nodes of no way, and those of two ways or more.
      {true,
       {"W100", "10", "11", "12*", "/W", "W101", "12*", "13", "14*", "/W", "W102", "13", "14", "15", "13*", "/W", "12*",
        "13", "14", "20*"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Junction);
    TPlaceAnswer a;
    // The limit is 1, yet all three ways and their nodes are expected: it does not shorten an
    // answer made of ways.
    ReadPlaceResults(PlacesFixture("ways_mixed.osm"), 1, c.Junction, a);
    ASSERT_TRUE(a.Complete);
    EXPECT_TRUE(a.Way);
    EXPECT_EQ(Listing(a.Results), c.Expected);
    // The way's tags end its opening result; the relation's tags belong to nothing.
    EXPECT_EQ(a.Results[0]->RawResult(), "id=100\r\nhighway=residential\r\nname=Via Roma\r\n");
    // Way 100 takes indexes 0 to 4 (opening, three nodes, closing), so index 5 is the opening of
    // way 101.
    EXPECT_EQ(a.Results[5]->getResult("highway"), "service");
    for (const auto& r : a.Results) EXPECT_NE(r->getResult("name"), "Bus 1");
  }
  TPlaceAnswer a;
  ReadPlaceResults(PlacesFixture("ways_mixed.osm"), 1, true, a);
  // The three ways fill 5 + 5 + 6 = 16 results, indexes 0 to 15, so index 16 is the first one
  // after them: node 12. Its ways are numbered from way1 in the order of the answer. Node 13
  // follows at index 17, and its second way is 102.
  const TLWPlaceResult& junction = *a.Results[16];
  EXPECT_EQ(junction.getResult("id"), "12");
  EXPECT_EQ(junction.getResult("junction"), "yes");
  EXPECT_EQ(junction.getResult("way_count"), "2");
  EXPECT_EQ(junction.getResult("way1"), "100");
  EXPECT_EQ(junction.getResult("way2"), "101");
  EXPECT_EQ(a.Results[17]->getResult("way2"), "102");
}

// osmium's reading of a real extract: every tagged node with its position and name, and every
// way with as many node copies as it names.
TEST(PlacesReader, RealExtractMatchesOsmiumsReading) {
  TPlaceAnswer a;
  ReadPlaceResults(PlacesFixture("monaco_xapi.osm"), 1, true, a);
  ASSERT_TRUE(a.Complete);
  ASSERT_TRUE(a.Way);
  std::map<std::string, const TLWPlaceResult*> nodes;
  std::map<std::string, int> wayNodes;
  std::map<std::string, std::string> wayHighway;
  // The id of the way being read, empty between ways. It decides whether a plain node counts as a
  // copy inside a way or as a node of its own.
  std::string way;
  for (const auto& r : a.Results) {
    if (r->Latitude() == kPlaceWayStart) {
      way = r->getResult("id");
      // Entered with 0 at the opening, so that a way without any node copy still counts in the
      // comparison of totals at the end.
      wayNodes[way] = 0;
      wayHighway[way] = r->getResult("highway");
    } else if (r->Latitude() == kPlaceWayEnd) {
      way.clear();
    } else if (!way.empty()) {
      ++wayNodes[way];
    } else {
      // Plain pointers into a.Results, which owns the places. They hold as long as a is neither
      // read into again nor destroyed.
      nodes[r->getResult("id")] = r.get();
    }
  }
  // If the table cannot be opened the loop does not run and ways stays 0, which the comparison of
  // totals then reports.
  std::ifstream table(DataFile("places/monaco_xapi.tsv"));
  std::string line;
  int ways = 0, tagged = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // getline yields no field after a trailing tab, so an empty last column is missing from f
    // rather than empty. That is why the highway and the name are read only after a look at
    // f.size().
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    // A way row is kind, id, node count and perhaps highway; a node row is kind, id, latitude,
    // longitude and perhaps name. The table must have no blank line, since f[0] is read without a
    // check.
    if (f[0] == "way") {
      ++ways;
      // For a way the reader missed, [] inserts a 0, which then differs from the count in the
      // table. A way the reader has too many is found by the comparison of totals instead.
      EXPECT_EQ(wayNodes[f[1]], std::stoi(f[2])) << "way " << f[1];
      EXPECT_EQ(wayHighway[f[1]], f.size() > 3 ? f[3] : "") << "way " << f[1];
    } else if (f[0] == "node" && nodes.count(f[1]) != 0) {
      // A node row is compared only if the node came back outside the ways. With junctions on, a
      // node that belongs to a single way does not, and its row is passed over.
      ++tagged;
      const TLWPlaceResult* n = nodes[f[1]];
      EXPECT_NEAR(n->Latitude(), std::stod(f[2]), 1e-9);
      EXPECT_NEAR(n->Longitude(), std::stod(f[3]), 1e-9);
      EXPECT_EQ(n->getResult("name"), f.size() > 4 ? f[4] : "");
    }
  }
  EXPECT_EQ(ways, static_cast<int>(wayNodes.size()));
  // Guards against a test that passes because no node row found its match.
  EXPECT_GT(tagged, 5);
}

TEST(PlacesReader, BadAnswersGiveNoPlaceAndAReason) {
  // Cut in half below, the text still begins with readable nodes, but none of them may come back:
  // an answer is taken whole or not at all.
  const std::string nodes = PlacesFixture("xapi_nodes.osm");
  struct TCase {
    std::string Text;
    std::string Reason;
  };
  // The remark row shows that the server's own words are passed on without their surrounding
  // blanks. In the last row the way names node 5, which the answer does not contain, so the way
  // yields no place either.
  const TCase cases[] = {
      {"<html><body>502 Bad Gateway</body></html>", "no OpenStreetMap document"},
      {"runtime error: out of memory", "no OpenStreetMap document"},
      {nodes.substr(0, nodes.size() / 2), "cut short"},
      {"<osm version='0.6'></osm>", "no place"},
      {"<osm version='0.6'><remark> runtime error: Query timed out </remark></osm>",
       "the server says: runtime error: Query timed out"},
      {"<osm><way id='1'><nd ref='5'/></way></osm>", "no place"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.substr(0, 40));
    TPlaceAnswer a;
    ReadPlaceResults(c.Text, 100, true, a);
    EXPECT_TRUE(a.Results.empty());
    // Only part of the message is compared, so the reader may add words around the reason.
    EXPECT_NE(a.Error.find(c.Reason), std::string::npos) << a.Error;
  }
}

TEST(PlacesReader, ResultLinesKeepTheirValues) {
  TLWPlaceResult r;
  r.setResult("name", "a;b=c\r\nd");
  // The name matches the first one regardless of case, so the value is replaced and the count
  // stays 1. The spelling of the first call remains, as the raw text below shows.
  r.setResult("NAME", "again");
  EXPECT_EQ(r.CountResult(), 1);
  EXPECT_EQ(r.getResult("name"), "again");
  r.setResult("k", "x=y");
  // An "=" inside a value is written as #61#, so the first "=" of a line always ends the name.
  // getResult turns it back, also in the copy.
  EXPECT_EQ(r.RawResult(), "name=again\r\nk=x#61#y\r\n");
  TLWPlaceResult copy;
  copy.Assign(&r);
  EXPECT_EQ(copy.getResult("k"), "x=y");
  EXPECT_EQ(copy.getNameResult(5), "");
  TLWPlaceResults list;
  list.add(new TLWPlaceResult);
  // The only entry has index 0. Deleting index 3 changes nothing, and asking for index 1 gives
  // null rather than an error.
  list.Delete(3);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.getLWPlaceResult(1), nullptr);
}

// ---- The searcher against the loopback server ------------------------------------------------

class PlacesTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dispatcher().reset();
    // The server addresses are globals shared by all tests of the program, so they are kept here
    // and put back in TearDown.
    savedDefault = _XAPI_SERVER.get();
    savedFallback = _XAPI_FALLBACK_SERVER.get();
    // Two host names of the loopback server, so that the fall-back rule tells them apart.
    _XAPI_SERVER = "http://xapi.localhost:" + std::to_string(server.Port()) + "/api/xapi?";
    // The path differs as well as the host: /cgi/ against /api/. The paths the server recorded are
    // therefore enough to tell which of the two was asked.
    _XAPI_FALLBACK_SERVER = "http://fallback.localhost:" + std::to_string(server.Port()) + "/cgi/xapi?";
    // Answers are looked up by path alone, without the query, and a path not set by Answer() gets
    // 404. The lock lets a test change the table while the server is answering.
    const auto serve = [this](const TRecordedRequest& r, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      const auto it = answers.find(r.Path);
      if (it == answers.end()) {
        a.Status = 404;
        a.Body = "not found";
        return;
      }
      a.Status = it->second.Status;
      a.Body = it->second.Body;
      a.DelayMs = it->second.DelayMs;
      a.ContentType = "application/osm3s+xml";
    };
    // The faulty answers of the server's own routes stay reachable.
    for (const char* prefix : {"/api/", "/cgi/", "/REST/"}) server.OnPrefix(prefix, serve);
  }
  void TearDown() override {
    _XAPI_SERVER = savedDefault;
    _XAPI_FALLBACK_SERVER = savedFallback;
    Dispatcher().reset();
  }
  void Answer(const std::string& Path, int Status, const std::string& Body, int DelayMs = 0) {
    std::lock_guard<std::mutex> g(lock);
    // A second call for the same path replaces the first answer. Only status, body and delay
    // matter here, as the handler sets the content type itself.
    answers[Path] = TTestResponse{Status, "", Body, {}, DelayMs};
  }
  // Runs the dispatcher on the test's own thread until Done holds, and gives false once Ms has
  // passed. Completions of a background search reach their handler in here, which is why most
  // tests can count events in a plain int.
  bool Wait(const std::function<bool()>& Done, int Ms = 10000) { return Dispatcher().pumpUntil(Done, Ms); }

  TestServer server;
  std::mutex lock;
  std::map<std::string, TTestResponse> answers;
  std::string savedDefault, savedFallback;
};

TEST_F(PlacesTest, SearchAroundAPositionAsksTheBoxAndReadsThePlaces) {
  Answer("/api/xapi", 200, PlacesFixture("xapi_nodes.osm"));
  TLWPlaces places;
  int events = 0;
  bool onMain = false;
  places.OnPlacesSearch = [&](TObject* Sender) {
    ++events;
    onMain = Dispatcher().isMainThread() && Sender == &places;
  };
  // On the equator a degree of longitude is as long as a degree of latitude, so the box is the
  // same size both ways.
  places.setLatitude(0);
  places.setLongitude(0);
  places.Search("node[amenity=cafe]");
  EXPECT_TRUE(places.isSearching());
  // The single recorded request, with "cafe" in its query, proves below that this call was dropped
  // and not queued.
  places.Search("node[amenity=pub]");  // ignored while the first runs
  ASSERT_TRUE(Wait([&] { return events == 1; }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(places.isSearching());
  EXPECT_EQ(places.Status(), "OK");
  EXPECT_EQ(places.Results()->Count(), 4);
  EXPECT_EQ(places.Results()->getLWPlaceResult(1)->getResult("name"), "Le Jules & Verne");
  // 500 m around (0, 0): about 0.0045 degrees each way, with six decimals, south-west longitude
  // first.
  EXPECT_NEAR(places.LatNE(), 0.0045, 0.0001);
  EXPECT_NEAR(places.LngSW(), -0.0045, 0.0001);
  ASSERT_EQ(server.RequestCount(), 1u);
  // 500 m at about 111,300 m to the degree is 0.004492. The box is written west, south, east,
  // north.
  EXPECT_EQ(server.Requests()[0].Query, "node[amenity=cafe][bbox=-0.004492,-0.004492,0.004492,0.004492]");
  EXPECT_EQ(places.Data(), PlacesFixture("xapi_nodes.osm"));

  places.Search("");  // nothing
  EXPECT_FALSE(places.isSearching());
}

TEST_F(PlacesTest, CacheAndArchiveAnswerWithoutARequest) {
  Answer("/api/xapi", 200, PlacesFixture("ways_mixed.osm"));
  // The directory and the counter stand outside the block, so they outlive the searcher that uses
  // them.
  TempDir dir;
  int events = 0;
  {
    TLWPlaces places;
    places.OnPlacesSearch = [&](TObject*) { ++events; };
    places.setLocalCache(dir.path().string());
    // With radius 0 the box set on the next line is the one asked for, instead of one worked out
    // around a position.
    places.setRadius(0);
    places.setBox(45, 7, 45.01, 7.01);
    places.Search("way[highway=*]");
    ASSERT_TRUE(Wait([&] { return events == 1; }));
    EXPECT_EQ(places.Status(), "OK");
    EXPECT_TRUE(places.isWay());
    // setBox takes latitude before longitude, while the address has longitude first: 45, 7 becomes
    // 7.000000,45.000000. The whole address, box included, is the key of the cache file.
    const std::string url = _XAPI_SERVER.get() + "way[highway=*][bbox=7.000000,45.000000,7.010000,45.010000]";
    EXPECT_TRUE(std::filesystem::exists(ServiceCacheFile(dir.path().string(), "PLACES", url)));
    // Again, from the cache only.
    server.ClearRequests();
    // The same query and box give the same address, so the file just written answers.
    places.setonlylocal(true);
    places.Search("way[highway=*]");
    ASSERT_TRUE(Wait([&] { return events == 2; }));
    EXPECT_EQ(places.Status(), "OK");
    EXPECT_EQ(server.RequestCount(), 0u);
    // Cache only and nothing cached: no request, "ERROR".
    places.setBox(46, 7, 46.01, 7.01);
    places.Search("way[highway=*]");
    ASSERT_TRUE(Wait([&] { return events == 3; }));
    EXPECT_EQ(places.Status(), "ERROR");
    EXPECT_EQ(places.Results()->Count(), 0);
    EXPECT_EQ(server.RequestCount(), 0u);
  }
}

// The package's default server has the package's fall-back server for a search it fails; a
// server the host named has none. Every search starts on the searcher's own server again.
TEST_F(PlacesTest, OnlyThePackagesServerFallsBackAndEachSearchStartsOnTheSearchersServer) {
  Answer("/api/xapi", 503, "busy");
  Answer("/cgi/xapi", 200, PlacesFixture("xapi_nodes.osm"));
  // /own/ is none of the prefixes registered in SetUp, so no answer of the table can serve it.
  const std::string own = "http://own.localhost:" + std::to_string(server.Port()) + "/own/xapi?";  // 404
  struct TCase {
    const char* Name;
    std::string Server;
    const char* Status;
    std::vector<std::string> Asked;  // the paths asked by each search
  };
  // In the first row /api/ fails with 503 and /cgi/ then answers. In the second the 404 is final.
  // In the third the fall-back address is the searcher's own server and is asked once.
  const TCase cases[] = {
      {"the package's default server", _XAPI_SERVER.get(), "OK", {"/api/xapi", "/cgi/xapi"}},
      {"a server the host named", own, "ERROR", {"/own/xapi"}},
      {"the fall-back server named by the host", _XAPI_FALLBACK_SERVER.get(), "OK", {"/cgi/xapi"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWPlaces places;
    places.setXapiServer(c.Server);
    int events = 0;
    places.OnPlacesSearch = [&](TObject*) { ++events; };
    // The second round shows that a fall-back does not stick: the failing default server must be
    // asked first again, and XapiServer() must still name it.
    for (int search = 1; search <= 2; ++search) {
      SCOPED_TRACE(search);
      server.ClearRequests();
      places.Search("node[amenity=cafe]");
      ASSERT_TRUE(Wait([&] { return events == search; }));
      EXPECT_EQ(places.Status(), c.Status) << places.LastError();
      EXPECT_EQ(places.XapiServer(), c.Server);
      std::vector<std::string> asked;
      for (const TRecordedRequest& r : server.Requests()) asked.push_back(r.Path);
      EXPECT_EQ(asked, c.Asked);
    }
  }
}

TEST_F(PlacesTest, FailedSearchesEndWithErrorAndTheirReason) {
  test::TTightServiceLimits tight;
  const std::string nodes = PlacesFixture("xapi_nodes.osm");
  struct TCase {
    std::string Path;  // of the default server (the fall-back server answers 404)
    int Status;
    std::string Body;
  };
  // An HTML page, an answer cut after 300 bytes, 10 MiB of blanks and an error status. The first
  // three arrive with status 200, so the body itself has to be refused.
  const TCase cases[] = {
      {"/api/xapi", 200, "<html>maintenance</html>"},
      {"/api/xapi", 200, nodes.substr(0, 300)},
      {"/api/xapi", 200, std::string(10 << 20, ' ')},
      {"/api/xapi", 500, "error"},
  };
  for (const TCase& c : cases) {
    // Shortened, as one of the bodies is 10 MiB long and would otherwise fill the trace.
    SCOPED_TRACE(c.Body.substr(0, 30));
    Answer(c.Path, c.Status, c.Body);
    TLWPlaces places;
    int events = 0;
    places.OnPlacesSearch = [&](TObject*) { ++events; };
    places.Search("node[amenity=cafe]");
    ASSERT_TRUE(Wait([&] { return events == 1; }, 20000));
    EXPECT_EQ(places.Status(), "ERROR");
    EXPECT_EQ(places.Results()->Count(), 0);
    EXPECT_NE(places.LastError(), "");
  }
  // Answers that drip, never end or announce a terabyte: the searcher gives up in time.
  for (const test::TServiceFault& f : test::kServiceFaults) {
    SCOPED_TRACE(f.Path);
    // The fault's own route comes first in the path, so the server's faulty answer is served and
    // not one from the table. TearDown puts the address back.
    _XAPI_SERVER = server.Url(std::string(f.Path) + "/api/xapi?");
    TLWPlaces places;
    int events = 0;
    places.OnPlacesSearch = [&](TObject*) { ++events; };
    places.Search("node[amenity=cafe]");
    ASSERT_TRUE(Wait([&] { return events == 1; }, 20000));
    EXPECT_EQ(places.Status(), "ERROR");
    EXPECT_NE(places.LastError().find(f.Reason), std::string::npos) << places.LastError();
  }
}

// A search asked for from the completion of the previous one runs.
TEST_F(PlacesTest, SearchFromTheCompletionHandlerIsNotLost) {
  Answer("/api/xapi", 200, PlacesFixture("xapi_nodes.osm"));
  for (bool synchro : {true, false}) {
    SCOPED_TRACE(synchro);
    TLWPlaces places;
    places.setSynchro(synchro);
    std::atomic<int> events{0};
    places.OnPlacesSearch = [&](TObject*) {
      // The count is raised before the new search starts, so a completion that arrives inside
      // Search already sees 2 and does not start a third. Unlike a second call during a running
      // search, this one must not be ignored.
      if (++events == 1) places.Search("node[amenity=bar]");
    };
    places.Search("node[amenity=cafe]");
    ASSERT_TRUE(Wait([&] { return events.load() == 2; }, 10000)) << events.load();
    EXPECT_EQ(places.Status(), "OK");
  }
}

TEST_F(PlacesTest, LocalFileIsReadInPlaceOfASearch) {
  TLWPlaces places;
  int events = 0;
  places.OnPlacesSearch = [&](TObject*) { ++events; };
  // Loading reports through the same event and the same results as a search, without asking the
  // server.
  places.LoadFromFile(DataFile("places/ways_mixed.osm"));
  ASSERT_TRUE(Wait([&] { return events == 1; }));
  EXPECT_EQ(places.Status(), "OK");
  EXPECT_TRUE(places.isWay());
  EXPECT_EQ(server.RequestCount(), 0u);
  // A load that fails raises the event too, so a caller waiting for it is not left hanging.
  places.LoadFromFile(DataFile("places/none.osm"));
  ASSERT_TRUE(Wait([&] { return events == 2; }));
  EXPECT_EQ(places.Status(), "ERROR");
}

// Freeing the searcher while its worker waits for an answer, or waits to hand its completion
// to the main thread, is clean and raises nothing.
TEST_F(PlacesTest, FreedWhileSearching) {
  Answer("/api/xapi", 200, PlacesFixture("xapi_nodes.osm"), 300);
  // The answer takes 300 ms. After 0 ms the search has only just begun, after 50 ms the worker is
  // waiting for the answer, and after 400 ms the answer is normally in while its completion waits
  // for a main thread that is not pumping.
  for (int wait : {0, 50, 400}) {
    SCOPED_TRACE(wait);
    int events = 0;
    {
      TLWPlaces places;
      places.OnPlacesSearch = [&](TObject*) { ++events; };
      places.Search("node[amenity=cafe]");
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    // No Wait runs in this test, so a count above 0 would mean that freeing the searcher had
    // itself called the handler.
    EXPECT_EQ(events, 0);
  }
}

TEST_F(PlacesTest, AbortEndsTheSearchWithError) {
  Answer("/api/xapi", 200, PlacesFixture("xapi_nodes.osm"), 2000);
  TLWPlaces places;
  int events = 0;
  places.OnPlacesSearch = [&](TObject*) { ++events; };
  const auto start = std::chrono::steady_clock::now();
  places.Search("node[amenity=cafe]");
  places.Abort();
  ASSERT_TRUE(Wait([&] { return events == 1; }));
  // The server holds its answer back for 2000 ms, so an end within 1500 ms can only come from
  // Abort.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(places.Status(), "ERROR");
  EXPECT_EQ(places.Results()->Count(), 0);
}

// ---- Traffic incidents -----------------------------------------------------------------------

const std::vector<std::string> kIcons = {"Minor=minor.png", "RoadClosed=closed.png"};

TEST(BingTraffic, IncidentsBecomeMarkersAtTheirOwnPoint) {
  // The icon is chosen by the severity's name from the "name=file" list. A ";" inside a title is
  // written as #59#, since a bare one would end the field.
  const std::string text = BingTrafficToMarkers(PlacesFixture("bing_incidents.xml"), kIcons);
  EXPECT_EQ(text,
            "[markers]\r\n"
            "lng=-94.34033;lat=38.85135;clickable=true;prop=severity:Minor;icon=minor.png;"
            "title=MO-150 is closed between 5th Ave S and Court Dr - construction\r\n"
            "lng=-94.62861;lat=38.99391;clickable=true;prop=severity:RoadClosed;icon=closed.png;"
            "title=W 95th St between Switzer Rd and Bluejacket Dr#59# bridge repair\r\n"
            "\r\n");
  // Without an incident the result is empty, not a lone [markers] heading.
  EXPECT_EQ(BingTrafficToMarkers("", kIcons), "");
  EXPECT_EQ(BingTrafficToMarkers("<Response><StatusCode>200</StatusCode></Response>", kIcons), "");
}

TEST(BingTraffic, AnswerLayoutsAndLimits) {
  // Point after ToPoint, on one line, numeric severity, a namespace prefix.
  const std::string oneLine =
      "<a:Response xmlns:a='x'><a:ResourceSets><a:ResourceSet><a:Resources><a:TrafficIncident>"
      "<a:ToPoint><a:Latitude>1</a:Latitude><a:Longitude>2</a:Longitude></a:ToPoint>"
      "<a:Severity>3</a:Severity><a:Description>d</a:Description>"
      "<a:Point><a:Latitude>10.5</a:Latitude><a:Longitude>20.25</a:Longitude></a:Point>"
      "</a:TrafficIncident></a:Resources></a:ResourceSet></a:ResourceSets></a:Response>";
  // The position is that of Point, 10.5 and 20.25, although ToPoint comes first. Severity 3 is
  // written as Moderate, and with an empty icon list the icon field is left out.
  EXPECT_EQ(BingTrafficToMarkers(oneLine, {}),
            "[markers]\r\nlng=20.25;lat=10.5;clickable=true;prop=severity:Moderate;title=d\r\n\r\n");
  std::string many = "<Response><ResourceSets><ResourceSet><Resources>";
  for (int i = 0; i < 600; ++i)
    many += "<TrafficIncident><Point><Latitude>1</Latitude><Longitude>2</Longitude></Point>"
            "<Severity>Serious</Severity></TrafficIncident>";
  many += "</Resources></ResourceSet></ResourceSets></Response>";
  TLWMapBingXmlParser parser;
  const std::string text = parser.StrToLWMap(many);
  // 600 incidents go in and 500 come out; CountTag() gives the number kept, not the number found.
  EXPECT_EQ(parser.CountTag(), 500);
  size_t lines = 0;
  // Each marker has exactly one "lng=", and these incidents have no description that could contain
  // another, so counting it counts the markers.
  for (size_t p = text.find("lng="); p != std::string::npos; p = text.find("lng=", p + 1)) ++lines;
  EXPECT_EQ(lines, 500u);
}

// Uses the loopback server and the answer table of PlacesTest for the traffic service, whose
// requests fall under the /REST/ prefix registered there.
class BingTrafficTest : public PlacesTest {
protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the traffic address is changed and
    // restored while the rest of the set-up stands.
    PlacesTest::SetUp();
    saved = _BING_REST_SERVER.get();
    _BING_REST_SERVER = server.Url("");
  }
  void TearDown() override {
    _BING_REST_SERVER = saved;
    PlacesTest::TearDown();
  }
  std::string saved;
};

TEST_F(BingTrafficTest, QueuedRequestsRaiseOnTrafficWithTheirMarkers) {
  Answer("/REST/v1/Traffic/Incidents/38.8,-94.7,39.1,-94.3", 200, PlacesFixture("bing_incidents.xml"));
  TBingServices bing;
  bing.setIconMinor("minor.png");
  std::vector<std::string> texts;
  // The result is read inside the handler because the next request in the queue replaces it.
  bing.OnTraffic = [&](TObject*) { texts.push_back(bing.TrafficResult("txt")); };
  // One request per line. What stands before the "?" becomes the end of the path, and the rest is
  // sent as the query.
  bing.AsyncTraffic("38.8,-94.7,39.1,-94.3?o=xml&key=K\r\n1,2,3,4?o=xml&key=K");
  ASSERT_TRUE(Wait([&] { return texts.size() == 2; }));
  EXPECT_NE(texts[0].find("lng=-94.34033;lat=38.85135;clickable=true;prop=severity:Minor;icon=minor.png;"),
            std::string::npos);
  // A failed request still raises the event, with an empty text, so there is one event for each
  // request queued.
  EXPECT_EQ(texts[1], "");  // the second box is not served
  EXPECT_NE(bing.LastError(), "");
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(server.Requests()[0].Query, "o=xml&key=K");
  // This call waits for the answer and returns whether it succeeded, with no event needed. "xml"
  // then gives the answer as received, where "txt" gives the markers.
  EXPECT_TRUE(bing.Traffic("38.8,-94.7,39.1,-94.3?o=xml&key=K"));
  EXPECT_EQ(bing.TrafficResult("xml"), PlacesFixture("bing_incidents.xml"));
}

// The service answers a refused request with its error document, also with HTTP 200: the
// status is read wherever the document puts it, and the request fails with the service's reason.
TEST_F(BingTrafficTest, AnErrorDocumentIsAFailureWithTheServicesReason) {
  const std::string documented =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Response xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns=\"http://schemas.microsoft.com/search/local/ws/rest/v1\">\r\n"
      "  <Copyright>Copyright \xC2\xA9 2024 Microsoft and its suppliers. All rights reserved.</Copyright>\r\n"
      "  <BrandLogoUri>http://dev.virtualearth.net/Branding/logo_powered_by.png</BrandLogoUri>\r\n"
      "  <StatusCode>401</StatusCode>\r\n"
      "  <StatusDescription>Unauthorized</StatusDescription>\r\n"
      "  <AuthenticationResultCode>InvalidCredentials</AuthenticationResultCode>\r\n"
      "  <ErrorDetails>\r\n"
      "    <string>Access was denied. You may have entered your credentials incorrectly, or you might not "
      "have access to the requested resource or operation.</string>\r\n"
      "  </ErrorDetails>\r\n"
      "  <TraceId>0b7e6a5c1d2e4f0a9b8c7d6e5f4a3b2c|CH1AAPF0000A1B|0.0.0.0</TraceId>\r\n"
      "  <ResourceSets />\r\n"
      "</Response>\r\n";
  const struct {
    const char* Name;
    std::string Body;
    const char* Reason;
  } cases[] = {
      {"documented", documented,
       "traffic service: status 401: Unauthorized: Access was denied. You may have entered your credentials"},
      // Namespace prefixes and a status without details.
      {"prefixed",
       "<?xml version='1.0'?><r:Response xmlns:r='x'><r:StatusCode>500</r:StatusCode>"
       "<r:StatusDescription>Internal Server Error</r:StatusDescription><r:ResourceSets/></r:Response>",
       "traffic service: status 500: Internal Server Error"},
  };
  // With its error status: the status and the document's own words, not its raw text.
  Answer("/REST/v1/Traffic/Incidents/1,2,3,4", 401, documented);
  TBingServices refused;
  EXPECT_FALSE(refused.Traffic("1,2,3,4?o=xml&key=K"));
  EXPECT_NE(refused.LastError().find("HTTP status 401: Unauthorized: Access was denied."), std::string::npos)
      << refused.LastError();
  // Without a "<" in it, the message cannot be quoting the document's markup.
  EXPECT_EQ(refused.LastError().find("<"), std::string::npos) << refused.LastError();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Answer("/REST/v1/Traffic/Incidents/1,2,3,4", 200, c.Body);
    TBingServices bing;
    EXPECT_FALSE(bing.Traffic("1,2,3,4?o=xml&key=K"));
    EXPECT_EQ(bing.TrafficResult("txt"), "");
    // rfind with position 0 tests for a beginning. The documented reason breaks off in
    // mid-sentence, so the message may go on after it.
    EXPECT_EQ(bing.LastError().rfind(c.Reason, 0), 0u) << bing.LastError();
  }
}

TEST_F(BingTrafficTest, FreedWithRequestsUnderWay) {
  // The 300 ms delay keeps the first request open and the second still to be finished when the
  // block ends.
  Answer("/REST/v1/Traffic/Incidents/1,2,3,4", 200, PlacesFixture("bing_incidents.xml"), 300);
  int events = 0;
  {
    TBingServices bing;
    bing.OnTraffic = [&](TObject*) { ++events; };
    bing.AsyncTraffic("1,2,3,4?o=xml\r\n1,2,3,4?o=xml");
  }
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace orvane
