// The geocoding front, the Nominatim readers, the stand-alone geocoders, IP location, the
// elevation providers and the MapQuest services against the loopback server: the URLs they ask
// for, what they read from the services' published example answers, their caches and archive,
// the main-thread completion of asynchronous calls, and the answers they must refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwDispatcher.h"
#include "routing/ulwRouteAdapter.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwGeocoders.h"
#include "services/ulwOpenMapQuestServices.h"
#include "services/ulwgeoLocalise.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::TempDir;
using test::TestServer;
using test::TRecordedRequest;
using test::TTestResponse;

std::string GeocodeFixture(const std::string& Name) { return test::ReadDataFile("geocode/" + Name); }

// A loopback server answering each path with a fixture (or a status), and every service
// address pointed at it.
class GeocodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One handler takes every path and looks the answer up when the request arrives, so a test can
    // change what a path answers between two calls. A path that was never given an answer gets a
    // 404.
    server.OnPrefix("/", [this](const TRecordedRequest& Request, TTestResponse& Response) {
      // The map is shared with Answer, which the test may call while the server is handling a
      // request, so both sides take the lock.
      std::lock_guard<std::mutex> g(lock);
      const auto it = answers.find(Request.Path);
      if (it == answers.end()) {
        Response.Status = 404;
        Response.Body = "not found";
        return;
      }
      Response.Status = it->second.first;
      Response.ContentType = "application/json";
      Response.Body = it->second.second;
      // Applies to known paths only; the 404 above returns before reaching it.
      Response.DelayMs = delayMs;
    });
    // The addresses are process-wide, so their values are kept for TearDown. The order here must
    // match the list of globals there entry by entry, as they are paired by index alone; a new
    // address has to go into both at the same place.
    saved = {_NOMINATIM_SERVER.get(), _ARCGIS_GEOCODE_URL.get(), _GEOAPIFY_URL.get(), _FRENCH_ADDRESS_URL.get(),
             _IPINFODB_URL.get(), _FREEGEOIP_URL.get(), _URL_OPEN_ELEVATION.get(), _URL_OPEN_TOPODATA.get(),
             _URL_OPEN_ROUTESERVICE.get(), _NOMINATIM_WEB_SERVICE.get(), _NOMINATIM_REVERSE_WEB_SERVICE.get(),
             _DIRECTION_WEB_SERVICE.get(), _ALTITUDES_WEB_SERVICE.get(), _MapQuestKey.get(), _STATICMAP_WEB_SERVICE.get()};
    // Some services get the bare server address and add their own path, others get a path with an
    // already open query. The second kind needs its "?" or "=" kept at the end, because the
    // request text is appended directly.
    const std::string base = server.Url("");
    _NOMINATIM_SERVER = base;
    _ARCGIS_GEOCODE_URL = base;
    _GEOAPIFY_URL = base;
    _FRENCH_ADDRESS_URL = base;
    _IPINFODB_URL = base;
    _FREEGEOIP_URL = base;
    _URL_OPEN_ELEVATION = base + "/api/v1/lookup?locations=";
    _URL_OPEN_TOPODATA = base + "/v1/srtm90m?locations=";
    _URL_OPEN_ROUTESERVICE = base;
    _NOMINATIM_WEB_SERVICE = base + "/mq/search?format=xml&q=";
    _NOMINATIM_REVERSE_WEB_SERVICE = base + "/mq/reverse?format=xml&";
    _DIRECTION_WEB_SERVICE = base + "/directions/v2/";
    _ALTITUDES_WEB_SERVICE = base + "/elevation/v1/profile?latLngCollection=";
    // Emptied so that a key set elsewhere in the process cannot add "&key=" to the expected
    // addresses.
    _MapQuestKey = std::string();
    _STATICMAP_WEB_SERVICE = base + "/staticmap/v4/getmap?";
    // Built last, so anything it reads from the addresses while being constructed already points
    // at the loopback server.
    front = std::make_unique<TLWGeoLocalise>();
  }
  void TearDown() override {
    // The front goes before the addresses are put back, so none of its remaining work can run
    // against the restored ones.
    front.reset();
    TLWGlobalString* globals[] = {&_NOMINATIM_SERVER, &_ARCGIS_GEOCODE_URL, &_GEOAPIFY_URL, &_FRENCH_ADDRESS_URL,
                                  &_IPINFODB_URL, &_FREEGEOIP_URL, &_URL_OPEN_ELEVATION, &_URL_OPEN_TOPODATA,
                                  &_URL_OPEN_ROUTESERVICE, &_NOMINATIM_WEB_SERVICE,
                                  &_NOMINATIM_REVERSE_WEB_SERVICE, &_DIRECTION_WEB_SERVICE,
                                  &_ALTITUDES_WEB_SERVICE, &_MapQuestKey, &_STATICMAP_WEB_SERVICE};
    for (size_t i = 0; i < saved.size(); ++i) *globals[i] = saved[i];
  }

  void Answer(const std::string& Path, const std::string& Body, int Status = 200) {
    // Giving a path a second answer replaces the first; later requests see the new one.
    std::lock_guard<std::mutex> g(lock);
    answers[Path] = {Status, Body};
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    // Path and query of each request so far, oldest first, which is why tests read either the
    // first entry or back().
    for (const auto& r : server.Requests()) out.push_back(r.Target);
    return out;
  }

  TestServer server;  // first: it outlives the clients' connections
  std::mutex lock;
  std::map<std::string, std::pair<int, std::string>> answers;
  int delayMs = 0;
  std::vector<std::string> saved;
  // Declared last and therefore destroyed first, should TearDown not have released it already.
  std::unique_ptr<TLWGeoLocalise> front;
};

// ---- Nominatim search --------------------------------------------------------------------------

TEST_F(GeocodeTest, SearchReadsEveryPlaceWhateverTheQuoteStyle) {
  struct TCase {
    const char* Fixture;
    size_t Count;
    const char* Name;
    double Lat, Lng;
    const char* Type;
  } cases[] = {
      {"nominatim_search.xml", 2,
       "135, Pilkington Avenue, Wylde Green, City of Birmingham, West Midlands (county), B72, United Kingdom",
       52.5487429714954, -1.81602098644987, "house"},
      {"nominatim_search_dq.xml", 1, "Smith & Sons \"Caf\xC3\xA9\", O'Brien Road, Birmingham", 52.5487429714954,
       -1.81602098644987, "cafe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    // Both cases search for the same address. That works because no local cache is set, so the
    // second search reaches the server and gets the new fixture.
    Answer("/search", GeocodeFixture(c.Fixture));
    // Has to stop the test on a mismatch, since getSearchResult(0) throws when there is no result.
    ASSERT_EQ(front->OpenStreetMapSearch("135 pilkington avenue", false), static_cast<int32_t>(c.Count));
    const TLWGeoResult r = front->getSearchResult(0);
    // In the second fixture this also covers decoding: the name holds an ampersand, quotes, an
    // apostrophe and an accented letter as plain UTF-8 text.
    EXPECT_EQ(r.Display_name(), c.Name);
    EXPECT_DOUBLE_EQ(r.Latitude(), c.Lat);
    EXPECT_DOUBLE_EQ(r.Longitude(), c.Lng);
    EXPECT_EQ(r.Place_type(), c.Type);
    EXPECT_EQ(r.Osm_id(), "452010817");
    double lat = 0, lng = 0;
    // This overload answers with the position of the first place and a bool instead of a count.
    EXPECT_TRUE(front->OpenStreetMapSearch("135 pilkington avenue", false, lat, lng));
    EXPECT_DOUBLE_EQ(lat, c.Lat);
  }
}

TEST_F(GeocodeTest, SearchSendsTheAddressWithItsLabelsAndAsksOnce) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  TempDir cache;
  // The directory is given with a trailing separator here and without one in the tests below; both
  // lead to the same layout.
  front->setLocalCache(cache.path().string() + "/");
  front->setLocale("fr");
  // The escaped "%26label%3d" is the label marker. It becomes a parameter of its own in the
  // request, and the cache file is named after the text with the marker decoded.
  ASSERT_EQ(front->OpenStreetMapSearch("Birmingham%26label%3dHome", false), 2);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(Targets()[0],
            "/search?format=xml&accept-language=fr&q=Birmingham&label=Home&addressdetails=1&extratags=1");
  // The answer is kept under the request text, with the platform's separators.
  const fs::path file = cache.path() / "OPENSTREETMAP_SERVICES" / Crc32Str("Birmingham&label=Home");
  EXPECT_TRUE(fs::exists(file)) << file;
  // Answered again from the disk, even with the network forbidden.
  EXPECT_EQ(front->OpenStreetMapSearch("Birmingham%26label%3dHome", true), 2);
  // Still one request, so the second search was answered from the file.
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(GeocodeTest, OnlyLocalSearchUsesTheArchiveAndNeverTheNetwork) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  TempDir cache, tree;
  front->setLocalCache(cache.path().string());
  // With an empty cache and no archive, a local search gives zero results instead of going to the
  // server.
  EXPECT_EQ(front->OpenStreetMapSearch("London", true), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
  // An archive holding the answer under OPENSTREETMAP_SERVICES/<CRC>.
  fs::create_directories(tree.path() / "OPENSTREETMAP_SERVICES");
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the directory is zipped.
  std::ofstream(tree.path() / "OPENSTREETMAP_SERVICES" / Crc32Str("London")) << GeocodeFixture("nominatim_search.xml");
  // The archive lies outside the zipped tree. The loose copy of the answer stays in that tree and
  // not in the cache directory, so only the archive can supply it.
  const std::string zip = cache.file("offline.zip");
  TLWMapZip::CreateMapZipFromDirectory(zip, tree.path().string());
  TLWMapZip archive(zip, cache.path().string());
  front->setMapZip(&archive);
  EXPECT_EQ(front->OpenStreetMapSearch("London", true), 2);
  EXPECT_EQ(server.RequestCount(), 0u);
  // The front keeps a pointer to the local archive and lives until TearDown, so it must let go
  // before the archive is destroyed.
  front->setMapZip(nullptr);
}

TEST_F(GeocodeTest, BadAnswersGiveNoResultAndAreNotCached) {
  const std::string search = GeocodeFixture("nominatim_search.xml");
  // The offset 20 cuts inside the first place's tag. The offset 8 is the length of "</place>", so
  // there one place is complete but the document is never closed, and it is refused all the same.
  // The error status carries a perfectly good body, and the last case is good text followed by 10
  // << 20 = 10485760 blanks.
  struct TCase {
    const char* What;
    int Status;
    std::string Body;
  } cases[] = {
      {"HTML error page", 200, "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {"error status", 500, search},
      {"truncated XML", 200, search.substr(0, search.find("<place") + 20)},
      {"truncated after a place", 200, search.substr(0, search.find("</place>") + 8)},
      {"empty answer", 200, ""},
      {"10 MB answer", 200, search + std::string(10 << 20, ' ')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new directory for each case, so a file left by one answer cannot be mistaken for
    // another's.
    TempDir cache;
    front->setLocalCache(cache.path().string());
    Answer("/search", c.Body, c.Status);
    EXPECT_EQ(front->OpenStreetMapSearch("London", false), 0);
    EXPECT_FALSE(fs::exists(cache.path() / "OPENSTREETMAP_SERVICES" / Crc32Str("London")));
    // A failed search leaves no result from an earlier one behind; even index 0 is out of range.
    EXPECT_THROW(front->getSearchResult(0), EListError);
  }
}

TEST_F(GeocodeTest, GeocodingCacheCanBeTurnedOff) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  TempDir cache;
  front->setLocalCache(cache.path().string());
  // The switch is process-wide, so it is off for this one call only. A return or exception between
  // the two assignments would leave it off for the tests that follow.
  _USE_LOCALCACHE_FOR_GEOCODING = false;
  EXPECT_EQ(front->OpenStreetMapSearch("London", false), 2);
  _USE_LOCALCACHE_FOR_GEOCODING = true;
  EXPECT_FALSE(fs::exists(cache.path() / "OPENSTREETMAP_SERVICES"));
  // A local search for the same text finds nothing, which confirms that the answer was not stored
  // anywhere.
  EXPECT_EQ(front->OpenStreetMapSearch("London", true), 0);
}

TEST_F(GeocodeTest, ManyQueuedRequestsDrain) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  int done = 0;
  front->OnASyncSearch = [&](TObject*) { ++done; };
  std::string lines;
  // One address per line. The line feed after the last one adds no empty request: exactly 200
  // reach the server.
  for (int i = 0; i < 200; ++i) lines += "place " + std::to_string(i) + "\n";
  front->ASynchOpenStreetMapSearch(lines);
  // The completions run inside this pump on the main thread, so the plain counter needs no lock.
  // Without pumping, done would stay at 0.
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return done == 200; }, 60000)) << done;
  EXPECT_EQ(front->MapQuestServices().Pending(TOpenMapQuestServices::mqSearch), 0);
  EXPECT_EQ(server.RequestCount(), 200u);
}

TEST_F(GeocodeTest, ResultIndexOutOfRangeIsAnError) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  ASSERT_EQ(front->OpenStreetMapSearch("London", false), 2);
  EXPECT_EQ(front->getSearchResult(1).Display_name().substr(0, 6), "London");
  // Valid indexes run from 0 to the count less one, so 2 is the first one past the end here.
  for (int32_t bad : {-1, 2, 1000}) EXPECT_THROW(front->getSearchResult(bad), EListError) << bad;
}

TEST_F(GeocodeTest, NoPlaceFallsBackToArcGis) {
  Answer("/search", GeocodeFixture("nominatim_noresult.xml"));
  // Asked only because the Nominatim answer is valid but holds no place; the single result then
  // comes from this service.
  Answer("/arcgis/rest/services/World/GeocodeServer/find", GeocodeFixture("arcgis_find.json"));
  ASSERT_EQ(front->OpenStreetMapSearch("380 New York St", false), 1);
  const TLWGeoResult r = front->getSearchResult(0);
  EXPECT_EQ(r.Display_name(), "380 New York St, Redlands, California, 92373");
  EXPECT_NEAR(r.Latitude(), 34.056553083, 1e-9);
  EXPECT_NEAR(r.Longitude(), -117.195700908, 1e-9);
  // Without any answer: no result, and a clear zero.
  Answer("/arcgis/rest/services/World/GeocodeServer/find", "<html>busy</html>", 503);
  EXPECT_EQ(front->OpenStreetMapSearch("nowhere", false), 0);
}

TEST_F(GeocodeTest, StructuredSearchKeysCannotCollide) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  TempDir cache;
  front->setLocalCache(cache.path().string());
  // Run together without their names, both queries give the same values, "ab" + "c" and "a" +
  // "bc". A cache key built that way would answer the second search from the first one's file, and
  // the second request would never be sent.
  EXPECT_EQ(front->OpenStreetMapStructuredSearch("street=ab&city=c", false), 2);
  EXPECT_EQ(front->OpenStreetMapStructuredSearch("street=a&city=bc", false), 2);
  const auto t = Targets();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "/search?format=xml&accept-language=&street=ab&city=c&addressdetails=1&extratags=1");
  EXPECT_EQ(t[1], "/search?format=xml&accept-language=&street=a&city=bc&addressdetails=1&extratags=1");
}

TEST_F(GeocodeTest, BoundingBoxNeedsFourNumbers) {
  struct TCase {
    const char* Box;
    // The box lists south, north, west, east. South-west therefore takes the first and third
    // numbers, north-east the second and fourth. A wrong count or a part that is no number gives
    // -77 for all four coordinates, never a half-filled box. Designated initializers must follow
    // the order of declaration, hence Lng before Lat.
    TLatLng Sw, Ne;
  } cases[] = {
      {"51.3473219,51.6673219,-0.2876474,0.0323526",
       {.Lng = -0.2876474, .Lat = 51.3473219},
       {.Lng = 0.0323526, .Lat = 51.6673219}},
      {"52.5,52.6,-1.8", {-77, -77}, {-77, -77}},
      {"1,2,3,4,5", {-77, -77}, {-77, -77}},
      {"1,x,3,4", {-77, -77}, {-77, -77}},
  };
  for (const TCase& c : cases) {
    TNominatimResult r;
    // The result keeps its attributes as name=value lines and works the corners out of this text
    // when asked.
    r.DataList().Add(std::string("boundingbox=") + c.Box);
    EXPECT_DOUBLE_EQ(r.SouthWest().Lat, c.Sw.Lat) << c.Box;
    EXPECT_DOUBLE_EQ(r.SouthWest().Lng, c.Sw.Lng) << c.Box;
    EXPECT_DOUBLE_EQ(r.NorthEast().Lat, c.Ne.Lat) << c.Box;
    EXPECT_DOUBLE_EQ(r.NorthEast().Lng, c.Ne.Lng) << c.Box;
  }
}

// ---- Nominatim reverse -------------------------------------------------------------------------

TEST_F(GeocodeTest, ReverseGivesTheNameAndTheAddressParts) {
  struct TCase {
    const char* Fixture;
    const char* Name;
    const char* Road;
    const char* City;
    const char* HouseNumber;
  } cases[] = {
      {"nominatim_reverse.xml",
       "135, Pilkington Avenue, Wylde Green, City of Birmingham, West Midlands (county), B72, United Kingdom",
       "Pilkington Avenue", "City of Birmingham", "135"},
      {"nominatim_reverse_dq.xml", "Tour Eiffel, 5, Avenue Anatole France, Paris, France", "Avenue Anatole France",
       "Paris", "5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    // Cleared so that the count and the first target below belong to this case alone.
    server.ClearRequests();
    Answer("/reverse", GeocodeFixture(c.Fixture));
    EXPECT_EQ(front->OpenStreetMapReverse(52.54874, -1.81602, false), c.Name);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(Targets()[0], "/reverse?format=xml&accept-language=&zoom=18&lat=52.54874&lon=-1.81602");
    // Taken after the call: the reverse returns only the name, and the address parts of the same
    // answer are read from here.
    const TNominatimReverseResult parts = front->ReverseResults();
    EXPECT_EQ(parts.Road(), c.Road);
    EXPECT_EQ(parts.City(), c.City);
    EXPECT_EQ(parts.House_number(), c.HouseNumber);
  }
}

// Comments and a ">" inside a quoted attribute value are not content of an answer.
TEST(NominatimAnswers, CommentsAndQuotedGreaterThanSignsAreNotContent) {
  // Each trap sits where a simple scan would go wrong: a ">" inside two attribute values, comments
  // before, after and within element text, and a comment in the middle of a value. Text on both
  // sides of a comment is joined, so "Rue <!-- n -->A" reads "Rue A".
  const std::string reverse =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!-- answer -->"
      "<reversegeocode timestamp=\"now\" querystring=\"lat=1&amp;q=a>b\">"
      "<result place_id=\"7\" ref=\"x > y\"><!--r-->5, Rue A<!-- s --></result>"
      "<addressparts><!--p--><house_number><!--h-->5</house_number><road>Rue <!-- n -->A</road>"
      "</addressparts></reversegeocode>";
  TStringList lines;
  ASSERT_TRUE(ReadNominatimReverse(reverse, lines));
  EXPECT_EQ(lines.Values("display_name"), "5, Rue A");
  EXPECT_EQ(lines.Values("ref"), "x > y");
  TStringList parts;
  // Reads another section of the same text into its own list, so the name lines and the address
  // parts do not mix.
  ReadNominatimAddressParts(reverse, parts);
  EXPECT_EQ(parts.Values("house_number"), "5");
  EXPECT_EQ(parts.Values("road"), "Rue A");
  TNominatimResults places;
  ASSERT_TRUE(ReadNominatimSearch(
      "<searchresults><!--<place place_id=\"0\"/>--><place place_id=\"1\" display_name=\"A > B\"/>"
      "</searchresults>",
      places));
  // The place inside the comment is not counted, so index 0 is the one with place_id 1.
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].DataList().Values("display_name"), "A > B");
}

TEST_F(GeocodeTest, ReverseWithoutResultLeavesCountAndCheckValue) {
  TStringList lines;
  EXPECT_FALSE(ReadNominatimReverse(GeocodeFixture("nominatim_noresult.xml"), lines));
  Answer("/reverse", "<reversegeocode><error>Unable to geocode</error></reversegeocode>");
  EXPECT_EQ(front->OpenStreetMapReverse(0, 0, false), "");
  TStringList results;
  // Even when it returns false the call fills the list: a count of 0 and the check value given as
  // the last argument, unchanged.
  EXPECT_FALSE(OSMNominatimReverse("lat=0&lon=0", results, false, {}, nullptr, server.Url("/reverse?"), {}, "CHK"));
  EXPECT_EQ(results.Values("count"), "0");
  EXPECT_EQ(results.Values("crcparam"), "CHK");
}

// ---- Asynchronous calls ------------------------------------------------------------------------

TEST_F(GeocodeTest, AsynchronousCallsCompleteOnTheMainThreadInOrder) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  Answer("/reverse", GeocodeFixture("nominatim_reverse_dq.xml"));
  std::vector<int32_t> counts;
  std::vector<std::string> names;
  bool offMain = false;
  front->OnASyncSearch = [&](TObject*) {
    // Accumulated with "or", so one completion on the wrong thread is not hidden by a later one on
    // the right thread.
    offMain = offMain || !Dispatcher().isMainThread();
    counts.push_back(front->SearchCount());
  };
  front->OnReverse = [&](TObject*, const std::string& Name) {
    offMain = offMain || !Dispatcher().isMainThread();
    names.push_back(Name);
  };
  front->ASynchOpenStreetMapSearch("London");
  front->ASynchOpenStreetMapSearch("Birmingham");
  front->ASynchOpenStreetMapReverse(48.8588, 2.2943);
  // Waits for all three completions. The handlers change local variables, so the test must not go
  // on while one is still to come.
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return counts.size() == 2 && names.size() == 1; }, 10000));
  EXPECT_FALSE(offMain);
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(names[0], "Tour Eiffel, 5, Avenue Anatole France, Paris, France");
  // The second search was asked after the first one.
  std::vector<std::string> searches;
  // The reverse may arrive anywhere among the searches, so only the searches are picked out before
  // their order is compared.
  for (const std::string& t : Targets())
    if (t.rfind("/search", 0) == 0) searches.push_back(t);
  ASSERT_EQ(searches.size(), 2u);
  // The queued searches carry no accept-language parameter, unlike the direct ones.
  EXPECT_EQ(searches[0], "/search?format=xml&q=London&addressdetails=1&extratags=1");
  EXPECT_EQ(searches[1], "/search?format=xml&q=Birmingham&addressdetails=1&extratags=1");
}

TEST_F(GeocodeTest, FreeingTheFrontWithRequestsInFlightIsClean) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  // Set before the first request, so the answer to the one being served is still held back when
  // the front is destroyed.
  delayMs = 2000;
  bool raised = false;
  front->OnASyncSearch = [&](TObject*) { raised = true; };
  for (int i = 0; i < 50; ++i) front->ASynchOpenStreetMapSearch("place " + std::to_string(i));
  // The request in progress counts as pending too, so all 50 are reported.
  EXPECT_EQ(front->MapQuestServices().Pending(TOpenMapQuestServices::mqSearch), 50);
  // Destroyed with its queue still full. The flag and the server both outlive it, so a late
  // callback would be noticed and not write to a dead variable.
  front.reset();
  // The condition is never true, so this pumps for the whole time limit and gives any completion
  // already posted the chance to run.
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_FALSE(raised);
  // Requests are sent one at a time, so at most the first has reached the server and the others
  // are dropped from the queue.
  EXPECT_LE(server.RequestCount(), 1u);
}

// ---- Elevation ---------------------------------------------------------------------------------

TEST_F(GeocodeTest, ElevationFromEachProvider) {
  struct TCase {
    TApiAltitude Api;
    const char* Path;
    const char* Fixture;
    const char* Target;
    double Expected;
  } cases[] = {
      {altOpenElevation, "/api/v1/lookup", "open_elevation.json", "/api/v1/lookup?locations=10,10", 515},
      {altOpenTopoData, "/v1/srtm90m", "opentopodata.json", "/v1/srtm90m?locations=10,10", 815},
      {altOpenrouteservice, "/elevation/point", "ors_point.json", "/elevation/point?geometry=10,10&api_key=ORSKEY", 72},
      {altMapquest, "/elevation/v1/profile", "mapquest_profile.json",
       "/elevation/v1/profile?latLngCollection=10.00000,10.00000", 1616},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    // All cases ask for the same point. A new front starts with an empty memory of heights, so
    // each provider really is asked.
    front = std::make_unique<TLWGeoLocalise>();
    // Given in every case, yet it appears only in the address of the provider it belongs to.
    front->setApiKeyOpenRouteService("ORSKEY");
    front->setApiAltitude(c.Api);
    server.ClearRequests();
    Answer(c.Path, GeocodeFixture(c.Fixture));
    EXPECT_DOUBLE_EQ(front->Altitude(10, 10), c.Expected);
    ASSERT_EQ(server.RequestCount(), 1u);
    // MapQuest gets coordinates with five decimals, the other providers the shortest form of the
    // number.
    EXPECT_EQ(Targets()[0], c.Target);
    // The memory cache answers the second call.
    EXPECT_DOUBLE_EQ(front->Altitude(10, 10), c.Expected);
    EXPECT_EQ(server.RequestCount(), 1u);
  }
  // The application's provider.
  front->setApiAltitude(altCustom);
  // The handler answers through the reference A. Nothing is served for this point, so the 42 can
  // only have come from here.
  front->OnGetAltitude = [](const std::string&, double, double, double& A, const std::string&) { A = 42; };
  front->setApiAltitude(altCustom);
  EXPECT_DOUBLE_EQ(front->Altitude(1, 2), 42);
}

TEST_F(GeocodeTest, AsynchronousElevationProfile) {
  Answer("/elevation/v1/profile", GeocodeFixture("mapquest_profile.json"));
  std::string heights;
  bool onMain = false;
  front->OnAltitude = [&](TObject*, const std::string& Text) {
    onMain = Dispatcher().isMainThread();
    heights = Text;
  };
  // Points go in as one flat list of latitude and longitude in turn. No provider has been chosen
  // on this front, and the request goes to the MapQuest path.
  front->AsyncAltitude("39.74012,-104.9849,39.7995,-105.7237");
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return !heights.empty(); }, 10000));
  EXPECT_TRUE(onMain);
  // One height per line, each line closed by CR LF. The second point has no known height and gives
  // -9999, so the lines still match the points by position.
  EXPECT_EQ(heights, "1616\r\n-9999\r\n");
  EXPECT_EQ(Targets().back(), "/elevation/v1/profile?latLngCollection=39.74012,-104.9849,39.7995,-105.7237");
}

TEST_F(GeocodeTest, FailedElevationIsNotRemembered) {
  front->setApiAltitude(altOpenElevation);
  Answer("/api/v1/lookup", "<html>Bad gateway</html>", 502);
  // The failure gives the marker value and is not stored. Otherwise the second call would repeat
  // the marker without asking, and the request count would stay at 1.
  EXPECT_DOUBLE_EQ(front->Altitude(10, 10), TLWGeoLocalise::NoAltitude);
  Answer("/api/v1/lookup", GeocodeFixture("open_elevation.json"));
  EXPECT_DOUBLE_EQ(front->Altitude(10, 10), 515);
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(GeocodeTest, ElevationListsAndUnknownValues) {
  front->setApiAltitude(altOpenElevation);
  Answer("/api/v1/lookup", GeocodeFixture("open_elevation.json"));
  // The flat list is regrouped for this provider: commas within a pair, "|" between pairs, the
  // digits as given. The heights come back joined by commas, in the order asked.
  EXPECT_EQ(front->Altitudes("10,10,20,20,41.161758,-8.583933"), "515,545,117");
  EXPECT_EQ(Targets().back(), "/api/v1/lookup?locations=10,10|20,20|41.161758,-8.583933");
  // One vector serves all the cases, so a read that fails must also clear it: the case with no
  // results comes straight after one that left -9999 in it.
  std::vector<double> v;
  struct TCase {
    const char* Text;
    // A null height is a valid answer and counts as -9999; an empty list of results, a cut text or
    // a page of HTML makes the read fail.
    bool Ok;
    std::vector<double> Values;
  } cases[] = {
      {"{\"results\":[{\"elevation\":1608}]}", true, {1608}},
      {"{ \"results\" : [ { \"elevation\" :  -12.5 } ] }", true, {-12.5}},
      {"{\"results\":[{\"elevation\":null}]}", true, {-9999}},
      {"{\"results\":[]}", false, {}},
      {"{\"results\":[{\"elevation\":16", false, {}},
      {"<html>error</html>", false, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadElevations(c.Text, v), c.Ok) << c.Text;
    EXPECT_EQ(v, c.Values) << c.Text;
  }
  std::vector<int32_t> heights;
  ASSERT_TRUE(ReadMapQuestHeights(GeocodeFixture("mapquest_profile.json"), heights));
  EXPECT_EQ(heights, (std::vector<int32_t>{1616, -9999}));
}

// ---- Other geocoders ---------------------------------------------------------------------------

TEST_F(GeocodeTest, ArcGisFindAnswersFromCacheTheSecondTime) {
  struct TCase {
    const char* Fixture;
    double Lat, Lng;
  } cases[] = {
      {"arcgis_find.json", 34.056553083000072, -117.19570090799998},
      {"arcgis_candidates.json", 34.05649072776595, -117.19566584280369},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    // Both cases search for the same text, so each needs its own cache directory or the second
    // would be answered by the first one's file.
    TempDir cache;
    front->setLocalCache(cache.path().string());
    server.ClearRequests();
    Answer("/arcgis/rest/services/World/GeocodeServer/find", GeocodeFixture(c.Fixture));
    // Works both ways: the address goes in, and the label the service found comes back in its
    // place.
    std::string data = "380 New York St, Redlands";
    double lat = 0, lng = 0;
    ASSERT_TRUE(front->ArcGisFind(data, lat, lng));
    EXPECT_EQ(data, "380 New York St, Redlands, California, 92373");
    EXPECT_DOUBLE_EQ(lat, c.Lat);
    EXPECT_DOUBLE_EQ(lng, c.Lng);
    EXPECT_EQ(Targets()[0],
              "/arcgis/rest/services/World/GeocodeServer/find?text=380%20New%20York%20St%2C%20Redlands&f=pjson");
    // Put back to the original text because the first call overwrote it; the label would be looked
    // up under another cache name.
    data = "380 New York St, Redlands";
    ASSERT_TRUE(front->ArcGisFind(data, lat, lng));
    EXPECT_EQ(server.RequestCount(), 1u);
    // The file is named after the address as given, not after the label that was found.
    EXPECT_TRUE(fs::exists(cache.path() / "ARCGIS" / Crc32Str("380 New York St, Redlands")));
  }
}

TEST_F(GeocodeTest, ArcGisReverseLinesAndErrors) {
  Answer("/arcgis/rest/services/World/GeocodeServer/reverseGeocode", GeocodeFixture("arcgis_reverse.json"));
  const std::string lines = front->ArcGisReverse(48.8583, 2.2945, false);
  EXPECT_NE(lines.find("City=Paris\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Postal=75007\r\n"), std::string::npos) << lines;
  // The service takes longitude before latitude, the reverse of the arguments, each with five
  // decimals.
  EXPECT_EQ(Targets()[0], "/arcgis/rest/services/World/GeocodeServer/reverseGeocode?location=2.29450,48.85830&f=pjson");
  Answer("/arcgis/rest/services/World/GeocodeServer/reverseGeocode", GeocodeFixture("arcgis_error.json"));
  // An error document arriving with status 200 gives an empty text, just as a local call with no
  // cache does on the next line.
  EXPECT_EQ(front->ArcGisReverse(0, 0, false), "");
  EXPECT_EQ(front->ArcGisReverse(1, 1, true), "");
}

TEST_F(GeocodeTest, GeoapifyAndFrenchAddresses) {
  Answer("/v1/geocode/search", GeocodeFixture("geoapify.json"));
  Answer("/search/", GeocodeFixture("adresse.json"));
  std::string data = "Eiffel Tower, Paris";
  double lat = 0, lng = 0;
  ASSERT_TRUE(GeoapifyFind(data, {}, lat, lng, "GKEY"));
  EXPECT_DOUBLE_EQ(lat, 48.858260200000004);
  EXPECT_DOUBLE_EQ(lng, 2.2944990543196795);
  // The comma is escaped here, while the Nominatim searches send it as it stands.
  EXPECT_EQ(Targets().back(), "/v1/geocode/search?text=Eiffel%20Tower%2C%20Paris&format=json&apiKey=GKEY");
  ASSERT_TRUE(front->FrenchSearch("8 bd du port", lat, lng));
  EXPECT_DOUBLE_EQ(lat, 49.897443);
  EXPECT_DOUBLE_EQ(lng, 2.290084);
  EXPECT_EQ(Targets().back(), "/search/?q=8%20bd%20du%20port");
  Answer("/search/", "{\"type\":\"FeatureCollection\",\"features\":[]}");
  // A valid answer with no feature in it is a plain failure to find, not a match at some default
  // position.
  EXPECT_FALSE(front->FrenchSearch("nowhere", lat, lng));
}

TEST_F(GeocodeTest, IpLocation) {
  Answer("/v3/ip-city/", GeocodeFixture("ipinfodb_city.json"));
  TLWIpInfoDB db;
  db.setKey("K1");
  ASSERT_TRUE(db.CityGeoIP("74.125.45.100"));
  EXPECT_EQ(Targets().back(), "/v3/ip-city/?key=K1&ip=74.125.45.100&format=json");
  EXPECT_EQ(db.GeoIpResult().cityName(), "Mountain View");
  EXPECT_DOUBLE_EQ(db.GeoIpResult().latitude(), 37.406);
  EXPECT_DOUBLE_EQ(db.GeoIpResult().longitude(), -122.079);
  Answer("/v3/ip-city/", "");
  // The earlier success must not linger: an empty body makes the call fail and sets the status of
  // the stored result to "NO".
  EXPECT_FALSE(db.CityGeoIP("1.2.3.4"));
  EXPECT_EQ(db.GeoIpResult().statusCode(), "NO");
  EXPECT_FALSE(db.CountryGeoIP("1.2.3.4"));  // no route: 404

  Answer("/json/8.8.8.8", GeocodeFixture("freegeoip.json"));
  TDataGeoIP geo;
  ASSERT_TRUE(GetFreeGeoIP(geo, "8.8.8.8"));
  EXPECT_EQ(geo.city, "Mountain View");
  EXPECT_EQ(geo.metro_code, 807);
  EXPECT_DOUBLE_EQ(geo.longitude, -122.0838);
  Answer("/json/8.8.4.4", "{\"ip\":\"8.8.4.4\"}");
  // The same structure is used again and the answer holds nothing but the address. Missing
  // coordinates must become -77 and a missing metro code 0, replacing the 807 and the position of
  // the first call.
  ASSERT_TRUE(GetFreeGeoIP(geo, "8.8.4.4"));
  EXPECT_DOUBLE_EQ(geo.latitude, -77);
  EXPECT_EQ(geo.metro_code, 0);
}

// ---- MapQuest services -------------------------------------------------------------------------

TEST_F(GeocodeTest, DirectionsBecomeLinesAndARoutePath) {
  Answer("/directions/v2/optimizedroute", GeocodeFixture("mapquest_route.json"));
  TOpenMapQuestServices mq;
  mq.setKey("MQ");
  ASSERT_TRUE(mq.Directions("from=41.878,-87.626&to=41.886,-87.64&outFormat=json"));
  EXPECT_EQ(Targets().back(), "/directions/v2/optimizedroute?from=41.878,-87.626&to=41.886,-87.64&outFormat=json&key=MQ");
  const std::vector<std::string> lines = mq.DirectionsResultsCopy();
  // Four lines for points come first, then the totals, then the raw answer. A point where a
  // manoeuvre starts also carries a distance and its instruction; other points have just the
  // coordinates.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "41.878,-87.626,454,Start out going north on N Wabash Ave.");
  EXPECT_EQ(lines[1], "41.884,-87.626");
  EXPECT_EQ(lines[2], "41.886,-87.627,1863,Turn left onto W Lake St.");
  // Total distance and duration, in metres and seconds. DistanceRoute below gives the same
  // distance in kilometres, 1863 / 1000 = 1.863.
  EXPECT_EQ(lines[4], "1863,263");
  EXPECT_EQ(lines[5].rfind("raw=", 0), 0u);
  EXPECT_DOUBLE_EQ(mq.DistanceRoute("from=1,1&to=2,2&outFormat=json"), 1.863);

  // Queued with a routing request: its route path is filled on the main thread.
  TLWRoutePath path;
  TLWThreadDataRoute route(nullptr);
  route.setRoutePath(&path);
  bool done = false;
  // The flag becomes true only if this runs on the main thread; on any other the wait below runs
  // out and the test fails.
  route.OnTerminate = [&](TObject*) { done = Dispatcher().isMainThread(); };
  mq.AsyncDirections("from=41.878,-87.626&to=41.886,-87.64&outFormat=json", &route);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return done; }, 10000));
  // Six lines less the totals and the raw text.
  EXPECT_EQ(path.count(), 4);
  EXPECT_EQ(path.Distance(), 1863);
  EXPECT_EQ(path.Duration(), 263);

  // An answer asked for in another format is kept as its raw text.
  Answer("/directions/v2/optimizedroute", "<response><route/></response>");
  // The requested format decides this, not the content: with outFormat=xml no points are read, and
  // the whole body becomes a single line.
  ASSERT_TRUE(mq.Directions("from=1,1&to=2,2&outFormat=xml"));
  ASSERT_EQ(mq.DirectionsResultsCopy().size(), 1u);
  EXPECT_EQ(mq.DirectionsResultsCopy()[0], "raw=<response><route/></response>");
}

TEST_F(GeocodeTest, StaticMapsAskTheServiceOnceAndNameTheServicesAsSender) {
  Answer("/staticmap/v4/getmap", "PNG");
  TOpenMapQuestServices mq;
  mq.setKey("K");
  ASSERT_TRUE(mq.StaticMap("size=400,200&center=1,2"));
  EXPECT_EQ(Targets().back(), "/staticmap/v4/getmap?size=400,200&center=1,2&key=K");
  // Serves both as the value under test and as the sign that the callback has run, hence the null
  // start.
  TObject* sender = nullptr;
  mq.OnStaticMap = [&](TObject* Sender) { sender = Sender; };
  mq.AsyncStaticMap("size=10,10");
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return sender != nullptr; }, 10000));
  // The handler gets the services object itself and not the worker behind it, so the application
  // can use the sender directly.
  EXPECT_EQ(sender, &mq);
  EXPECT_EQ(Targets().back(), "/staticmap/v4/getmap?size=10,10&key=K");
}

TEST_F(GeocodeTest, MapQuestRequestsCarryTheKeyOnlyWhenOneExists) {
  Answer("/mq/search", GeocodeFixture("nominatim_search.xml"));
  Answer("/mq/reverse", GeocodeFixture("nominatim_reverse.xml"));
  TOpenMapQuestServices mq;
  // Without a key the text goes out as given, its UTF-8 bytes percent-encoded.
  ASSERT_TRUE(mq.Search("Caf\xC3\xA9 Ren\xC3\xA9", false));
  EXPECT_EQ(Targets().back(), "/mq/search?format=xml&q=Caf%C3%A9%20Ren%C3%A9&addressdetails=1&extratags=1");
  mq.setKey("K");
  ASSERT_TRUE(mq.Search("Caf\xC3\xA9 Ren\xC3\xA9", false));
  // With a key the text is put in capitals and its accents are dropped first, so "Café René" is
  // sent as "CAFE RENE".
  EXPECT_EQ(Targets().back(), "/mq/search?format=xml&q=CAFE%20RENE&key=K&addressdetails=1&extratags=1");
  EXPECT_EQ(mq.SearchCount(), 2);
  // The caller passes a ready query, and only the key is added to its end.
  ASSERT_TRUE(mq.Reverse("zoom=18&lat=52.5&lon=-1.8", false));
  EXPECT_EQ(Targets().back(), "/mq/reverse?format=xml&zoom=18&lat=52.5&lon=-1.8&key=K");
  EXPECT_EQ(mq.ReverseResult().Osm_id(), "452010817");
  EXPECT_EQ(mq.ReverseResult().Xml().substr(0, 5), "<?xml");

  // A direct reverse fills the caller's list on the main thread, with the check value first.
  TStringList mine;
  bool called = false;
  mq.DirectASyncReverse(nullptr, "zoom=18&lat=1&lon=2", &mine, [&](TObject*) { called = Dispatcher().isMainThread(); });
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return called; }, 10000));
  // The check value is the CRC of the request text, from which a caller can tell which request
  // filled the list.
  EXPECT_EQ(mine.Values("crcparam"), Crc32Str("zoom=18&lat=1&lon=2"));
  // Only the result itself is put in this list; the address parts are not, although the answer
  // contains them.
  EXPECT_EQ(mine.Values("road"), "");
  EXPECT_NE(mine.Values("display_name").find("Pilkington Avenue"), std::string::npos);

  // The 2 is the number of decimals. The first pair gets the last prefix, every later pair the
  // other one, and each ends in "&". One pair alone, or one pair and a spare number, makes no
  // route and gives an empty text.
  EXPECT_EQ(ArrayLatLngToUrl({1, 2, 3, 4, 5, 6}, 2, "to=", "from="), "from=1.00,2.00&to=3.00,4.00&to=5.00,6.00&");
  EXPECT_EQ(ArrayLatLngToUrl({1, 2}, 2, "to=", "from="), "");
  EXPECT_EQ(ArrayLatLngToUrl({1, 2, 3}, 2, "to=", "from="), "");
}

TEST_F(GeocodeTest, RoutingWorkersFindAddressesThroughTheFront) {
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  TLWThreadDataRoute route(front.get());
  route.AddressWayPoints()->Add("135 Pilkington Avenue");
  route.AddressWayPoints()->Add("London");
  std::vector<TRouteWayPoint> points;
  bool ok = false;
  // Run on a thread of its own, as in a routing worker. The main thread is blocked in join and
  // pumps nothing meanwhile, so a lookup that waited for a main-thread completion would never end.
  // The join also makes it correct to read ok and points without a lock.
  std::thread worker([&] { ok = GetRouteWayPoints(&route, points); });
  worker.join();
  ASSERT_TRUE(ok) << route.Error();
  // One way point for each address, although every search answers with two places.
  ASSERT_EQ(points.size(), 2u);
}

// A search text is the value of one parameter: an "&" or "=" in it stays in the text, whichever
// way it is searched; only the label marker starts a parameter of its own. What is cached is
// still named after the text.
TEST_F(GeocodeTest, ASearchTextHoldingAnAmpersandIsSentAsOneValue) {
  const std::string shop = "Marks & Spencer, Oxford Street, London";
  // Blanks and ampersands are escaped, commas are not.
  const std::string q = "Marks%20%26%20Spencer,%20Oxford%20Street,%20London";
  const std::string tail = "&addressdetails=1&extratags=1";
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  Answer("/mq/search", GeocodeFixture("nominatim_search.xml"));
  const struct {
    const char* How;
    // The closures refer to the front and to locals of this test, and are called only in the loop
    // below.
    std::function<bool()> Search;
    std::string Target;
  } cases[] = {
      {"search", [&] { return front->OpenStreetMapSearch(shop, false) == 2; },
       "/search?format=xml&accept-language=&q=" + q + tail},
      {"search with a label", [&] { return front->OpenStreetMapSearch("Marks & Spencer%26label%3DM&S", false) == 2; },
       "/search?format=xml&accept-language=&q=Marks%20%26%20Spencer&label=M%26S" + tail},
      {"a way point's search",
       [&] {
         // Routing needs a single position, so this goes through the overload that gives the first
         // place.
         double lat = 0, lng = 0;
         return front->OpenStreetMapSearch(shop, false, lat, lng);
       },
       "/search?format=xml&accept-language=&q=" + q + tail},
      {"MapQuest search", [&] { return front->Search("Tom & Jerry = fun", false) == 2; },
       "/mq/search?format=xml&q=Tom%20%26%20Jerry%20%3D%20fun" + tail},
      {"keyed MapQuest search",
       [&] {
         // Set for this search only. Left in place, it would add "&key=" to the requests of the
         // cases that follow.
         front->MapQuestServices().setKey("K");
         const bool found = front->Search(shop, false) == 2;
         front->MapQuestServices().setKey("");
         return found;
       },
       "/mq/search?format=xml&q=MARKS%20%26%20SPENCER,%20OXFORD%20STREET,%20LONDON&key=K" + tail},
      {"asynchronous search",
       [&] {
         bool done = false;
         front->OnASyncSearch = [&](TObject*) { done = true; };
         front->ASynchOpenStreetMapSearch(shop);
         // Waiting here also keeps the local flag alive for as long as the callback can still use
         // it.
         return Dispatcher().pumpUntil([&] { return done; }, 10000) && front->SearchCount() == 2;
       },
       "/search?format=xml&q=" + q + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.How);
    EXPECT_TRUE(c.Search());
    // Requests are not cleared between cases, so the latest one is compared.
    EXPECT_EQ(Targets().back(), c.Target);
  }
  // The structured form is a query of its own parameters: they stay parameters.
  EXPECT_EQ(front->OpenStreetMapStructuredSearch("street=1 Main&city=Leeds", false), 2);
  // Here "&" and "=" keep their role as separators; only the blank inside a value is escaped.
  EXPECT_EQ(Targets().back(), "/search?format=xml&accept-language=&street=1%20Main&city=Leeds" + tail);
  // The cache keeps its name: the text as given, labels made parameters.
  TempDir cache;
  front->setLocalCache(cache.path().string());
  EXPECT_EQ(front->OpenStreetMapSearch(shop, false), 2);
  // Named after the plain text, not its escaped form, so answers stored earlier under that name
  // are still found.
  EXPECT_TRUE(fs::exists(cache.path() / "OPENSTREETMAP_SERVICES" / Crc32Str(shop)));
}

// A Nominatim server that fails (an error status, a page that is no Nominatim answer, no answer
// at all) is not an address that found nothing: the search still answers 0 or false, and
// LastError says why; after an answer, found or not, LastError is empty. Routing way points
// report the service's failure instead of "address not found".
TEST_F(GeocodeTest, AServiceFailureIsToldApartFromAnAnswerThatFoundNothing) {
  const struct {
    const char* What;
    int Status;
    std::string Body;
    const char* Reason;  // part of LastError; "" for an answer that found nothing
  } cases[] = {
      {"server error", 500, "<html><body>Internal Server Error</body></html>", "HTTP status 500"},
      {"HTML page", 200, "<html><body><h1>502 Bad Gateway</h1></body></html>", "no Nominatim answer"},
      {"empty answer", 200, "", "no Nominatim answer"},
      {"cut answer", 200, GeocodeFixture("nominatim_search.xml").substr(0, 300), "no Nominatim answer"},
      {"nothing found", 200, GeocodeFixture("nominatim_noresult.xml"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Answer("/search", c.Body, c.Status);
    // The result is 0 in every case; only LastError tells a failed service from an address that
    // does not exist.
    EXPECT_EQ(front->OpenStreetMapSearch("Atlantis", false), 0);
    const std::string reason = front->LastError();
    if (*c.Reason == 0) {
      // With no place found the ArcGIS service is tried too, and gets a 404 as nothing is served
      // for it here. That does not count as a reason: Nominatim did answer.
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    }
    double lat = 0, lng = 0;
    EXPECT_FALSE(front->OpenStreetMapSearch("Atlantis", false, lat, lng));
    // Both forms of the search must give the same reason, and the second must neither lose it nor
    // add to it.
    EXPECT_EQ(front->LastError(), reason);
    TLWThreadDataRoute route(front.get());
    route.AddressWayPoints()->Add("Atlantis");
    // The error names the first address that fails, although neither of the two can be found.
    route.AddressWayPoints()->Add("Lemuria");
    std::vector<TRouteWayPoint> points;
    EXPECT_FALSE(GetRouteWayPoints(&route, points));
    if (*c.Reason == 0) {
      EXPECT_EQ(route.Error(), "address not found: Atlantis");
    } else {
      EXPECT_NE(route.Error().find("Atlantis"), std::string::npos) << route.Error();
      EXPECT_NE(route.Error().find(c.Reason), std::string::npos) << route.Error();
      // Sending the user off to correct an address would mislead when the service is what failed.
      EXPECT_EQ(route.Error().find("address not found"), std::string::npos) << route.Error();
    }
  }
  // A reverse too: a failed server against a position where nothing is.
  Answer("/reverse", "", 503);
  EXPECT_EQ(front->OpenStreetMapReverse(1, 2, false), "");
  EXPECT_NE(front->LastError().find("HTTP status 503"), std::string::npos) << front->LastError();
  Answer("/reverse", GeocodeFixture("nominatim_reverse_unable.xml"));
  EXPECT_EQ(front->OpenStreetMapReverse(1, 2, false), "");
  // The empty name is the same as after the 503, but here the service did answer, and the earlier
  // reason is cleared.
  EXPECT_EQ(front->LastError(), "");
  // No server at all.
  front->setNominatimServeur("http://127.0.0.1:1");
  EXPECT_EQ(front->OpenStreetMapSearch("Atlantis", false), 0);
  EXPECT_NE(front->LastError().find("no answer"), std::string::npos) << front->LastError();
  // A search that finds something clears the reason.
  front->setNominatimServeur(server.Url(""));
  Answer("/search", GeocodeFixture("nominatim_search.xml"));
  EXPECT_EQ(front->OpenStreetMapSearch("London", false), 2);
  EXPECT_EQ(front->LastError(), "");
}

TEST_F(GeocodeTest, RequestsStartingWithABraceAreSentAsTheyStand) {
  Answer("/mq/reverse", GeocodeFixture("nominatim_reverse.xml"));
  TStringList lines;
  // With an empty server address the request goes to the MapQuest reverse address set in SetUp.
  // The braces are sent unescaped, and the query is not taken apart because of them.
  EXPECT_TRUE(OSMNominatimReverse("{lat=1}&lon=2", lines, false, {}, nullptr, {}));
  EXPECT_EQ(Targets().back(), "/mq/reverse?format=xml&{lat=1}&lon=2");
}

}  // namespace
}  // namespace orvane
