// The Overpass client of a map against a loopback interpreter: the exact query texts of the
// builders with their substitutions and the poly filter, GET up to 1000 characters and a form
// POST above, values that cannot add parameters, one delivery per query (memory-cache hits and a
// request asked twice while on its way), the disk cache, the failures (the runtime-error remark,
// 429, a cut answer, a page that is no OpenStreetMap XML, a server that never ends), and the map
// freed while a request runs. The boundary finder: a place by name (Nominatim GeoJSON) and by
// "is_in" (area, relation, polygon service), drawn as polygons with holes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "layers/layer_fixture.h"
#include "services/ulwBoundary.h"
#include "services/ulwOverPass.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

std::string OverpassFixture(const std::string& Name) { return ReadDataFile("overpass/" + Name); }

class OverPassTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    server.On("/api/interpreter", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.Status = status;
      a.ContentType = "application/osm3s+xml";
      a.Body = body;
      a.DelayMs = delay;
    });
    OpenMap(43.7315, 7.4215, 16);
    api = map->OverPassApi();
    ASSERT_NE(api, nullptr);
    api->setUrl(server.Url("/api/interpreter"));
  }
  void TearDown() override {
    delete map;
    map = nullptr;
    LayerTest::TearDown();
  }
  void Serve(const std::string& Body, int Status = 200, int Delay = 0) {
    std::lock_guard<std::mutex> g(lock);
    body = Body;
    status = Status;
    delay = Delay;
  }
  // The view as the client writes it.
  std::string View() const {
    return DoubleToStrDigit(map->SouthWestLatitude(), 5) + "," + DoubleToStrDigit(map->SouthWestLongitude(), 5) +
           "," + DoubleToStrDigit(map->NorthEastLatitude(), 5) + "," + DoubleToStrDigit(map->NorthEastLongitude(), 5);
  }
  // Sends through Send and waits for its answers; the decoded "data" of each request made.
  std::vector<std::string> Sent(const std::function<void(TLWOnOverPass)>& Send, std::vector<TLWOverPassData>* Got = nullptr) {
    server.ClearRequests();
    const int32_t before = answers;
    Send([this, Got](const TLWOverPassData& d) {
      ++answers;
      if (Got != nullptr) Got->push_back(d);
    });
    WaitFor([&] { return api->PendingQuery() == 0; });
    EXPECT_EQ(api->PendingQuery(), 0);
    std::vector<std::string> data;
    for (const TRecordedRequest& r : server.Requests()) data.push_back(r.Param("data"));
    (void)before;
    return data;
  }

  TestServer server;
  std::mutex lock;
  std::string body = OverpassFixture("cafes_meta.osm");
  int status = 200, delay = 0;
  TLWOverPass* api = nullptr;
  int32_t answers = 0;
};

// Each builder's query text as the interpreter receives it (decoded).
TEST_F(OverPassTest, BuildersSendTheirQueryTextsWithTheViewTheCentreAndThePolyFilter) {
  const std::string view = View();
  const std::string centre = DoubleToStrDigit(map->latitude(), 5) + "," + DoubleToStrDigit(map->longitude(), 5);
  struct TCase {
    const char* Name;
    std::function<void(TLWOnOverPass)> Send;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"tag present, node, view", [&](TLWOnOverPass e) { api->Tag("shop", "", {odNode}, "", e); },
       "[timeout:180][bbox:" + view + "];(node[\"shop\"];);out geom qt;"},
      {"tag value, node and way, box", [&](TLWOnOverPass e) { api->Tag("shop", "bakery", {odNode, odWay}, "1,2,3,4", e); },
       "[timeout:180][bbox:1,2,3,4];(node[\"shop\"=bakery];way[\"shop\"=bakery];);out geom qt;"},
      {"pairs and", [&](TLWOnOverPass e) {
         api->Tag({"amenity", "cafe", "cuisine", "pizza", "odd"}, {odNode, odRel}, bfAnd, "1,2,3,4", e);
       },
       "[timeout:180][bbox:1,2,3,4];(node[amenity=cafe][cuisine=pizza];rel[amenity=cafe][cuisine=pizza];);out geom qt;"},
      {"pairs or", [&](TLWOnOverPass e) { api->Tag({"amenity", "cafe", "shop", "wine"}, {odNode, odWay}, bfOr, "1,2,3,4", e); },
       "[timeout:180][bbox:1,2,3,4];(node[amenity=cafe];way[amenity=cafe];node[shop=wine];way[shop=wine];);out geom qt;"},
      {"amenity values", [&](TLWOnOverPass e) { api->amenity({"cafe", "bar"}, {odNode}, bfOr, "", e); },
       "[timeout:180][bbox:" + view + "];(node[amenity=cafe];node[amenity=bar];);out geom qt;"},
      {"amenity four numbers", [&](TLWOnOverPass e) { api->amenity("cafe", {odNode}, 43.72, 7.4, 43.75, 7.44, e); },
       "[timeout:180][bbox:43.72000,7.40000,43.75000,7.44000];(node[\"amenity\"=cafe];);out geom qt;"},
      {"streets of the view", [&](TLWOnOverPass e) { api->Streets("", e); },
       "[timeout:180];way(" + view + ")[highway][name];(._;>;);out;"},
      {"streets of a box", [&](TLWOnOverPass e) { api->Streets("1,2,3,4", e); },
       "[timeout:180];way(1,2,3,4)[highway][name];(._;>;);out;"},
      {"street names (csv)", [&](TLWOnOverPass e) { api->StreetNames("1,2,3,4", e); },
       "[timeout:180][out:csv(\"name\";false)];way(1,2,3,4)[highway][name];out;"},
      {"rail network", [&](TLWOnOverPass e) { api->RailNetWork("1,2,3,4", e); },
       "[timeout:180];way(1,2,3,4)[\"railway\"=\"rail\"];(._;>;);out;"},
      {"train stations", [&](TLWOnOverPass e) { api->TrainStation("1,2,3,4", e); },
       "[timeout:180];node(1,2,3,4)[\"railway\"=\"station\"];(._;>;);out;"},
      {"data", [&](TLWOnOverPass e) { api->Data("1,2,3,4", e); },
       "[timeout:180][bbox:1,2,3,4];(node;way;rel;);out geom qt;"},
      {"placeholders any case", [&](TLWOnOverPass e) { api->Query("node(around:50,{{CENTER}})({{BBox}});$NODE._;out;", e); },
       "[timeout:180];node(around:50," + centre + ")(" + view + ");node._;out;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> data = Sent(c.Send);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0], c.Expected);
  }

  // A polygon restricts every kind; the clause follows the polygon and goes with it.
  TLWShapePolygone* poly = map->AddPolygone({43.73, 7.42}, {43.74, 7.43}, "");
  ASSERT_NE(poly, nullptr);
  bool destroyed = false;
  poly->OnDestroy = [&](TObject*) { destroyed = true; };
  api->setFilterPolygone(poly);
  std::string points;
  for (int32_t i = 0; i < poly->Count(); ++i)
    points += (i ? " " : "") + DoubleToStrDigit(poly->Path(i)->Lat(), 5) + " " + DoubleToStrDigit(poly->Path(i)->Lng(), 5);
  const std::string clause = "(poly:\"" + points + "\")";
  std::vector<std::string> data = Sent([&](TLWOnOverPass e) { api->Tag("shop", "", {odNode}, "", e); });
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0], "[timeout:180][bbox:" + view + "];(node" + clause + "[\"shop\"];);out geom qt;");
  map->getShapes()->Polygones()->Delete(map->getShapes()->Polygones()->Count() - 1);
  EXPECT_TRUE(destroyed);  // the polygon's own handler still runs
  EXPECT_EQ(api->FilterPolygone(), nullptr);
  EXPECT_EQ(api->FilterPolygoneString(), "");

  // No kind: nothing sent, nothing delivered.
  const int32_t before = answers;
  data = Sent([&](TLWOnOverPass e) { api->Tag("shop", "", TSetOSMData{}, "", e); });
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(answers, before);
}

// GET up to 1000 characters, a form POST above, both reaching the server with the text whole;
// user text with "&" and "=" never adds a parameter.
TEST_F(OverPassTest, LongQueriesArePostedAsAFormAndValuesAddNoParameter) {
  api->setTimeOut(0);
  for (const size_t length : {size_t{1000}, size_t{1001}}) {
    SCOPED_TRACE(length);
    std::string text = "node[name=\"A&b=c\"];out;";
    text += std::string(length - text.size(), ' ');
    std::string prepared, url;
    api->PrepareQuery(text, prepared, url);
    EXPECT_EQ(prepared, text);
    server.ClearRequests();
    std::vector<TLWOverPassData> got;
    Sent([&](TLWOnOverPass e) { api->Query(text, e); }, &got);
    const std::vector<TRecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const TRecordedRequest& r = requests[0];
    EXPECT_EQ(r.Path, "/api/interpreter");
    ASSERT_EQ(r.Params().size(), 1u);
    EXPECT_EQ(r.Param("data"), text);
    if (length <= 1000) {
      EXPECT_EQ(r.Method, "GET");
      EXPECT_EQ(url, server.Url("/api/interpreter") + "?data=" + doURLEncode(text));
      EXPECT_EQ(r.Query, "data=" + doURLEncode(text));
    } else {
      EXPECT_EQ(r.Method, "POST");
      EXPECT_EQ(url, "post@" + server.Url("/api/interpreter") + "?data=" + doURLEncode(text));
      EXPECT_EQ(r.Body, "data=" + doURLEncode(text));
      EXPECT_EQ(r.HeaderValue("Content-Type"), "application/x-www-form-urlencoded");
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Error, "");
    EXPECT_EQ(got[0].Data, body);
  }
}

// A query answered from memory is delivered once and asks nothing; the same query asked again
// while on its way makes one request and two deliveries.
TEST_F(OverPassTest, EachQueryIsDeliveredExactlyOnce) {
  std::vector<TLWOverPassData> got;
  Sent([&](TLWOnOverPass e) { api->Data("1,2,3,4", e); }, &got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, body);
  got.clear();
  const std::vector<std::string> again = Sent([&](TLWOnOverPass e) { api->Data("1,2,3,4", e); }, &got);
  EXPECT_TRUE(again.empty());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, body);
  EXPECT_EQ(got[0].Status, 0);
  Tick(100);
  host->Pump();
  EXPECT_EQ(got.size(), 1u);

  Serve(OverpassFixture("buildings_body.osm"), 200, 300);
  got.clear();
  const std::vector<std::string> twice = Sent(
      [&](TLWOnOverPass e) {
        api->Data("5,6,7,8", e);
        api->Data("5,6,7,8", e);
        EXPECT_EQ(api->PendingQuery(), 2);
      },
      &got);
  EXPECT_EQ(twice.size(), 1u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Data, OverpassFixture("buildings_body.osm"));
  EXPECT_EQ(got[1].Data, got[0].Data);
  EXPECT_EQ(api->PendingQuery(), 0);
}

// What fails reaches the event with an empty Data and the reason.
TEST_F(OverPassTest, FailuresReachTheEventWithTheReason) {
  const std::string good = OverpassFixture("cafes_meta.osm");
  struct TCase {
    const char* Name;
    std::string Body;
    int Status;
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"runtime error remark", OverpassFixture("remark_runtime_error.osm"), 200,
       "runtime error: Query timed out in \"query\" at line 1 after 2 seconds."},
      {"rate limited", "<html><body>Too Many Requests</body></html>", 429, "429"},
      // The interpreter's own page for a refused query: its error paragraph, not the page.
      {"rate limited page",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
       "  <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" lang=\"en\"/>\n"
       "  <title>OSM3S Response</title>\n</head>\n<body>\n\n"
       "<p>The data included in this document is from www.openstreetmap.org. The data is made available under ODbL.</p>\n"
       "<p><strong style=\"color:#FF0000\">Error</strong>: runtime error: open64: 0 Success /osm3s_osm_base "
       "Dispatcher_Client::request_read_and_idx::rate_limited. Please check /api/status for the quota of your IP "
       "address. </p>\n\n</body>\n</html>\n",
       429,
       "HTTP status 429: runtime error: open64: 0 Success /osm3s_osm_base "
       "Dispatcher_Client::request_read_and_idx::rate_limited. Please check /api/status for the quota of your IP address."},
      // A gateway's page: its title.
      {"gateway time-out", "<html>\r\n<head><title>504 Gateway Time-out</title></head>\r\n<body>\r\n<center><h1>504 "
                           "Gateway Time-out</h1></center>\r\n</body>\r\n</html>\r\n",
       504, "HTTP status 504: 504 Gateway Time-out"},
      {"cut short", good.substr(0, good.size() / 2), 200, "cut short"},
      {"not OpenStreetMap", "<html><body>Error: line 1: parse error</body></html>", 200, "not OpenStreetMap XML"},
  };
  int32_t n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(c.Body, c.Status);
    std::vector<TLWOverPassData> got;
    Sent([&](TLWOnOverPass e) { api->Data("1,2,3," + std::to_string(++n), e); }, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Data, "");
    EXPECT_NE(got[0].Error.find(c.Reason), std::string::npos) << got[0].Error;
    EXPECT_EQ(got[0].Error.find("<html"), std::string::npos) << got[0].Error;
    EXPECT_EQ(api->LastError(), got[0].Error);
  }
  // A server that never ends its answer is cut by the request's limits.
  const TServiceLimits saved = ServiceLimits(skPlaces);
  SetServiceLimits(skPlaces, {1500, saved.MaxBodySize, saved.LowSpeedBytesPerSecond, saved.LowSpeedTimeMs});
  api->setUrl(server.Url("/drip/api/interpreter"));
  std::vector<TLWOverPassData> got;
  Sent([&](TLWOnOverPass e) { api->Data("9,9,9,9", e); }, &got);
  SetServiceLimits(skPlaces, saved);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, "");
  EXPECT_NE(got[0].Error, "");
}

// A good answer is kept as a file that a later client reads without asking.
TEST_F(OverPassTest, AnswersAreKeptInTheCacheFolder) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "overpass_cache";
  std::filesystem::remove_all(folder);
  map->setLocalCache(folder.string());
  std::string text, url;
  api->PrepareQuery("node(1,2,3,4);out;", text, url);
  Sent([&](TLWOnOverPass e) { api->Query("node(1,2,3,4);out;", e); });
  const std::filesystem::path file = folder / "OVERPASS_API" / Crc32Str(url);
  ASSERT_TRUE(std::filesystem::exists(file));
  api->setCacheMaxEntry(0);
  api->setCacheMSTime(0);
  std::vector<TLWOverPassData> got;
  const std::vector<std::string> asked = Sent([&](TLWOnOverPass e) { api->Query("node(1,2,3,4);out;", e); }, &got);
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data, body);
  std::filesystem::remove_all(folder);
}

// The map freed while a request runs: nothing is delivered, nothing is reached.
TEST_F(OverPassTest, TheMapFreedWhileARequestRunsDeliversNothing) {
  Serve(body, 200, 400);
  int32_t delivered = 0;
  api->Data("1,2,3,4", [&](const TLWOverPassData&) { ++delivered; });
  WaitFor([&] { return server.RequestCount() == 1; });
  delete map;
  map = nullptr;
  Dispatcher().pumpUntil([] { return false; }, 600);
  EXPECT_EQ(delivered, 0);
}

// ---- Boundaries ----------------------------------------------------------------------------

class BoundaryTest : public OverPassTest {
protected:
  void SetUp() override {
    OverPassTest::SetUp();
    server.On("/nominatim/search", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/json";
      a.Body = nominatim;
    });
    server.On("/boundary/interpreter", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/osm3s+xml";
      a.Body = isIn;
    });
    server.On("/get_geojson.py", [this](const TRecordedRequest&, TTestResponse& a) {
      std::lock_guard<std::mutex> g(lock);
      a.ContentType = "application/json";
      a.Body = polygon;
    });
    boundary = map->Boundary();
    ASSERT_NE(boundary, nullptr);
    boundary->setNominatimUrl(server.Url("/nominatim"));
    boundary->setOverPassUrl(server.Url("/boundary/interpreter"));
    boundary->setPolygonUrl(server.Url(""));
  }
  // The answers of the Nominatim server, the interpreter's is_in query and the polygon service.
  void ServeBoundary(const std::string& Nominatim, const std::string& IsIn, const std::string& Polygon) {
    std::lock_guard<std::mutex> g(lock);
    nominatim = Nominatim;
    isIn = IsIn;
    polygon = Polygon;
  }
  // Polygons of Items whose hole rings are linked to their outer polygon.
  int32_t Holes() const {
    int32_t holes = 0;
    for (TLWShape* s : boundary->Items())
      if (auto* p = dynamic_cast<TLWShapePolygone*>(s); p != nullptr && p->HoleParent() != nullptr) {
        EXPECT_TRUE(p->HoleParent()->asHole());  // the outer ring is marked as having holes
        ++holes;
      }
    return holes;
  }
  TLWBoundary* boundary = nullptr;
  std::string nominatim = OverpassFixture("nominatim_search.json");
  std::string isIn = OverpassFixture("is_in_palace.osm");
  std::string polygon = OverpassFixture("polygon_palace.json");
};

TEST_F(BoundaryTest, APlaceFoundByNameIsDrawnAsPolygonsWithHoles) {
  EXPECT_GT(boundary->address("Monaco & Ville", 2), 1);
  const std::vector<TRecordedRequest> r = server.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Param("q"), "MONACO & VILLE");  // accents removed (and upper case), "&" kept in the value
  EXPECT_EQ(r[0].Param("format"), "geojson");
  EXPECT_EQ(r[0].Param("polygon_geojson"), "1");
  EXPECT_EQ(r[0].Param("limit"), "2");
  EXPECT_EQ(Holes(), 1);  // the palace's courtyard
  for (TLWShape* s : boundary->Items()) EXPECT_EQ(s->Group(), boundary->Shapes());
  EXPECT_EQ(boundary->Shapes()->Name(), "BOUNDARYAREA");
  // Asked again: from memory.
  server.ClearRequests();
  EXPECT_GT(boundary->address("Monaco & Ville", 2), 1);
  EXPECT_EQ(server.RequestCount(), 0u);
  boundary->fitBounds();
}

TEST_F(BoundaryTest, AnAreaFoundByIsInBringsItsRelationsPolygonAndTags) {
  const int32_t n = boundary->Filter(43.7312, 7.4200, "\"building\"=\"castle\"");
  EXPECT_GE(n, 2);
  EXPECT_EQ(boundary->Id(), 393226);
  EXPECT_EQ(Holes(), 1);
  const std::vector<std::string>& tags = boundary->tags();
  EXPECT_NE(std::find(tags.begin(), tags.end(), "building=castle"), tags.end());
  const std::vector<TRecordedRequest> r = server.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Param("data"), "is_in(43.7312,7.42);area._[\"building\"=\"castle\"];out;");
  EXPECT_EQ(r[1].Path, "/get_geojson.py");
  EXPECT_EQ(r[1].Param("id"), "393226");
  for (TLWShape* s : boundary->Items()) {
    EXPECT_NE(s->getProperties().find("area_id:393226"), std::string::npos);
    EXPECT_NE(s->getProperties().find("castle_type:palace"), std::string::npos);
  }
}

// The level by zoom, kept within 2..10.
TEST_F(BoundaryTest, AdministrativeAsksTheLevelOfTheZoom) {
  isIn = OverpassFixture("is_in_ville.osm");
  polygon = OverpassFixture("polygon_ville.json");
  struct TCase {
    uint8_t Zoom;
    int32_t Level;
    const char* Asked;
  };
  for (const TCase& c : {TCase{10, 0, "6"}, TCase{3, 0, "2"}, TCase{16, 0, "8"}, TCase{16, 1, "2"}, TCase{16, 12, "10"}}) {
    SCOPED_TRACE(std::to_string(c.Zoom) + "/" + std::to_string(c.Level));
    map->SetZoom(c.Zoom);
    server.ClearRequests();
    boundary->setCacheMaxEntry(0);
    boundary->Administrative(43.7315, 7.4215 + c.Zoom * 1e-4 + c.Level * 1e-5, c.Level);
    ASSERT_GE(server.RequestCount(), 1u);
    const std::string data = server.Requests()[0].Param("data");
    EXPECT_NE(data.find("area._[\"admin_level\"=\"" + std::string(c.Asked) + "\"]"), std::string::npos) << data;
  }
  EXPECT_EQ(boundary->Id(), 2220207);
  EXPECT_EQ(boundary->Items().size(), 1u);
}

// No area, an area that is no relation, and local-only mode give 0 with the reason.
TEST_F(BoundaryTest, NothingUsableGivesZeroWithTheReason) {
  isIn = OverpassFixture("remark_runtime_error.osm");
  EXPECT_EQ(boundary->Filter(43.7, 7.4, "\"admin_level\"=\"8\""), 0);
  EXPECT_NE(boundary->LastError(), "");
  std::string way = OverpassFixture("is_in_palace.osm");
  way.replace(way.find("3600393226"), 10, "2400393226");
  isIn = way;
  EXPECT_EQ(boundary->Filter(43.71, 7.41, "\"admin_level\"=\"8\""), 0);
  EXPECT_NE(boundary->LastError().find("no relation"), std::string::npos);
  map->setOnlyLocal(true);
  server.ClearRequests();
  EXPECT_EQ(boundary->address("Nowhere", 1), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
  map->setOnlyLocal(false);
}

// An answer with HTTP 200 that holds no place, area or polygon gives 0 and says why: the
// service's own error text, an empty answer, a result without a shape.
TEST_F(BoundaryTest, AnAnswerWithoutAShapeSaysWhy) {
  boundary->setCacheMaxEntry(0);
  const struct {
    const char* Name;
    std::string Nominatim, IsIn, Polygon;
    const char* Reason;
  } cases[] = {
      {"Nominatim's error", R"({"error":"Unable to geocode"})", "", "", "Unable to geocode"},
      {"Nominatim's error object", R"({"error":{"code":400,"message":"Parameter 'limit' must be a number."}})", "", "",
       "400: Parameter 'limit' must be a number."},
      {"no place", R"({"type":"FeatureCollection","licence":"Data (c) OpenStreetMap contributors","features":[]})", "", "",
       "no place"},
      {"empty Nominatim answer", "", "", "", "empty answer"},
      {"Overpass's runtime error", "", OverpassFixture("remark_runtime_error.osm"), "",
       "runtime error: Query timed out in \"query\" at line 1 after 2 seconds."},
      {"empty Overpass answer", "", "", "", "empty answer"},
      {"empty polygon answer", "", OverpassFixture("is_in_palace.osm"), "", "empty answer"},
      {"polygon without a polygon", "", OverpassFixture("is_in_palace.osm"), R"({"type":"GeometryCollection","geometries":[]})",
       "no polygon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeBoundary(c.Nominatim, c.IsIn, c.Polygon);
    const bool byName = std::string(c.Name).find("Nominatim") != std::string::npos ||
                        std::string(c.Name) == "no place";
    EXPECT_EQ(byName ? boundary->address("Monaco", 1) : boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
    EXPECT_TRUE(boundary->Items().empty());
    EXPECT_NE(boundary->LastError().find(c.Reason), std::string::npos) << boundary->LastError();
  }
}

// An answer with HTTP 200 that does not read (an HTML page, JSON of another shape) says why and is
// kept nowhere: the same query asks the service again and no cache file is written. An answer
// that reads is kept and the same query asks nothing.
TEST_F(BoundaryTest, OnlyAnAnswerThatReadsIsKept) {
  TempDir cache;
  map->setLocalCache(cache.path().string());
  const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>";
  const std::string palace = OverpassFixture("is_in_palace.osm");
  const struct {
    const char* Name;
    bool ByName;
    std::string Nominatim, IsIn, Polygon;
    const char* Reason;
  } cases[] = {
      {"Nominatim's HTML page", true, page, "", "", "boundary: the answer is not GeoJSON"},
      {"JSON of another shape from Nominatim", true, R"({"type":"Error","message":"over capacity"})", "", "",
       "boundary: the answer is not GeoJSON"},
      {"Overpass's HTML page", false, "", page, "", "boundary: Overpass: the answer is not OpenStreetMap XML"},
      {"JSON from Overpass", false, "", R"({"version":0.6,"elements":[]})", "",
       "boundary: Overpass: the answer is not OpenStreetMap XML"},
      {"the polygon service's HTML page", false, "", palace, page, "boundary: the polygon is not GeoJSON"},
      {"JSON of another shape from the polygon service", false, "", palace, R"({"type":"Error","geometries":3})",
       "boundary: the answer holds no polygon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeBoundary(c.Nominatim, c.IsIn, c.Polygon);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      server.ClearRequests();
      EXPECT_EQ(c.ByName ? boundary->address("Monaco", 1) : boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
      EXPECT_EQ(boundary->LastError().rfind(c.Reason, 0), 0u) << boundary->LastError();
      // The failing service is asked each time (a polygon after its area, which read).
      const std::vector<TRecordedRequest> asked = server.Requests();
      ASSERT_FALSE(asked.empty());
      const std::string failing = c.ByName ? "/nominatim/search" : c.Polygon.empty() ? "/boundary/interpreter" : "/get_geojson.py";
      EXPECT_EQ(asked.back().Path, failing);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(cache.path() / "BOUNDARYAREA")) << "no answer that failed is on disk";
  // Answers that read are kept: asked again, nothing is requested.
  ServeBoundary(OverpassFixture("nominatim_search.json"), palace, OverpassFixture("polygon_palace.json"));
  EXPECT_GT(boundary->address("Monaco", 1), 0);
  EXPECT_GT(boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
  server.ClearRequests();
  EXPECT_GT(boundary->address("Monaco", 1), 0);
  EXPECT_GT(boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A kept answer older than the map's MaxDayInCache is not used: the place and the polygon are
// asked again (the disk copies made old, the memory copies let go). An is_in answer around which
// no area is found is no answer that read, and is not kept either.
TEST_F(BoundaryTest, AKeptAnswerOlderThanMaxDayInCacheIsAskedAgain) {
  TempDir cache;
  map->setLocalCache(cache.path().string());
  map->setMaxDayInCache(2);
  ASSERT_GT(boundary->address("Monaco", 1), 0);
  ASSERT_GT(boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
  boundary->setCacheMSTime(0);
  // Within the age: read from the files.
  server.ClearRequests();
  EXPECT_GT(boundary->address("Monaco", 1), 0);
  EXPECT_GT(boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
  std::vector<std::string> asked;
  for (const TRecordedRequest& r : server.Requests()) asked.push_back(r.Path);
  EXPECT_EQ(asked, std::vector<std::string>{"/boundary/interpreter"});  // is_in answers are kept in memory only
  // Older than the age: asked again.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 3);
  for (const auto& f : std::filesystem::recursive_directory_iterator(cache.path()))
    if (f.is_regular_file()) std::filesystem::last_write_time(f.path(), old);
  server.ClearRequests();
  EXPECT_GT(boundary->address("Monaco", 1), 0);
  EXPECT_GT(boundary->Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
  asked.clear();
  for (const TRecordedRequest& r : server.Requests()) asked.push_back(r.Path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/nominatim/search", "/boundary/interpreter", "/get_geojson.py"}));

  // No area around the point: asked again each time.
  boundary->setCacheMSTime(3600000);
  std::string way = OverpassFixture("is_in_palace.osm");
  way.replace(way.find("3600393226"), 10, "2400393226");
  for (const std::string& answer : {way, std::string(R"(<?xml version="1.0"?><osm version="0.6"></osm>)")}) {
    ServeBoundary("", answer, "");
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      server.ClearRequests();
      EXPECT_EQ(boundary->Filter(43.6, 7.3, "\"admin_level\"=\"8\""), 0);
      EXPECT_NE(boundary->LastError(), "");
      EXPECT_EQ(server.RequestCount(), 1u);
    }
  }
}

}  // namespace
}  // namespace orvane::test
