// Service requests under the limits of their kind, and the answer cache shared by the services.
//
// The fault answers come from the loopback server's /drip, /endless, /oversized, /truncated and
// /redirect-loop routes, the pages from /error-page and /html-page. Each client must end such a
// request by its kind's limits, with the reason in its error text, and keep no failure as an
// answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "formats/ulwMapFile_data.h"
#include "layers/layer_fixture.h"
#include "layers/ulwNativeLayer_wfs.h"
#include "layers/ulwNativeLayer_wms.h"
#include "rendering/ulwVectorStyles.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwAirQuality.h"
#include "services/ulwBingServices.h"
#include "services/ulwBoundary.h"
#include "services/ulwDirections.h"
#include "services/ulwGeocoders.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwOverPass.h"
#include "services/ulwPlaces.h"
#include "services/ulwTomTom.h"
#include "services/ulwgeoLocalise.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// A program may include every client's header: the Bing altitudes' chunk callback and the
// elevation providers' callback share the name TOnGetAltitude, the first as a member type.
static_assert(!std::is_same_v<TlwBingRest::TOnGetAltitude, TOnGetAltitude>);

// Every kind's limits made tight while a test runs.
class ServiceLimitsTest : public ::testing::Test {
protected:
  TestServer faults;  // first: it outlives the clients' connections
  TTightServiceLimits tight;
};

// Every web-service client of the library: geocoding, weather, routes and directions, the
// boundary finder (a place by name or by position, the area around a point, its polygon), the
// TomTom search and incident layer, the air quality feed and layer, the Bing traffic incidents,
// place searches, the WMS and WFS layers (capabilities, features), the clients that set up a
// tile source (Bing imagery metadata, the Google tile session, a vector style's document, sprite
// and TileJSON), map data read by address (a map-data file, any document through
// DownloadToString or DownloadURL) and a long Overpass query. Each is asked with Fault leading
// the path it asks, and answers with the text that says why it failed.
struct TFaultClient {
  const char* Name;
  TServiceKind Kind;  // whose limits it takes
  std::string Label;  // how its error text names the server, before the host
  std::function<std::string(const std::string& Fault)> Ask;
  // The client reads the answer (false: it hands over the text or bytes as they came, for its
  // caller to read, so a page sent with 200 is its caller's to refuse).
  bool Reads = true;
};

class ServiceClientsTest : public LayerTest {
protected:
  void SetUp() override {
    LayerTest::SetUp();
    for (TLWGlobalString* g : {&_TILE_HOST_BING_REST, &_TILE_HOST_GOOGLE, &_TOMTOM_SEARCH_URL, &_TOMTOM_TRAFFIC_URL,
                               &_BING_REST_SERVER, &_XAPI_SERVER, &_XAPI_FALLBACK_SERVER, &_AIRQUALITY_API_URL})
      saved.emplace_back(g, g->get());
    google.SetTileServer(tsGoogle);
    google.TileServerInfo()->setSSL(false);
    healthy.On("/is_in", [](const TRecordedRequest&, TTestResponse& r) {
      r.ContentType = "application/osm3s+xml";
      r.Body = ReadDataFile("overpass/is_in_palace.osm");
    });
    healthy.On("/wfs", [](const TRecordedRequest& r, TTestResponse& a) {
      a.ContentType = "text/xml";
      if (r.Query.find("request=GetCapabilities") != std::string::npos)
        a.Body = R"(<wfs:WFS_Capabilities version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs">)"
                 R"(<wfs:FeatureTypeList><wfs:FeatureType><wfs:Name>places</wfs:Name></wfs:FeatureType>)"
                 R"(</wfs:FeatureTypeList></wfs:WFS_Capabilities>)";
    });
    healthy.On("/style.json", [this](const TRecordedRequest&, TTestResponse& r) {
      r.ContentType = "application/json";
      r.Body = R"({"version":8,"sources":{"v":{"type":"vector","url":")" + tileJson +
               R"("}},"layers":[{"id":"water","type":"fill","source":"v","source-layer":"water",)" +
               R"("paint":{"fill-color":"#3388ff"}}]})";
    });
    OpenMap(43.7315, 7.4215, 12);
    map->setLocalCache(cache.path().string());  // a failure kept on disk would be read back
    map->setTomTomKey("k");
    map->setAqicnKey("k");
  }
  void TearDown() override {
    delete map;
    map = nullptr;
    for (auto& [g, value] : saved) g->set(value);
    LayerTest::TearDown();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(faults.Port()); }
  // The map's REST worker with the limits of its kind now (as when the map is made). Only while
  // the worker is idle: it copies them when it starts a request.
  void RestLimitsNow() { ApplyServiceLimits(map->ThreadRest()->Http().Client(), skMapService); }

  std::vector<TFaultClient> Clients() {
    const std::string layer =
        R"({"id":"water","type":"fill","source":"s","source-layer":"water","paint":{"fill-color":"#3388ff"}})";
    return {
        {"geocoder", skGeocoding, "",
         [this](const std::string& Fault) {
           std::string answer, reason;
           EXPECT_FALSE(ServiceGet(faults.Url(Fault + "/search?q=x"), answer, &reason));
           EXPECT_EQ(answer, "");
           return reason;
         }, false},
        {"picture", skPicture, "",
         [this](const std::string& Fault) {
           std::vector<uint8_t> bytes;
           std::string reason;
           EXPECT_FALSE(ServiceGetBytes(faults.Url(Fault + "/map.png"), bytes, &reason));
           EXPECT_TRUE(bytes.empty());
           return reason;
         }, false},
        {"weather", skWeather, "weather service at ",
         [this](const std::string& Fault) {
           TLWOpenWeather weather;
           weather.Now().setApi(faults.Url(Fault + "/data/2.5/"));
           EXPECT_EQ(weather.Now().ByCity("Zocca"), 0);
           return weather.Now().LastError();
         }},
        {"route request", skRoute, "route service OSRM at ",
         [this](const std::string& Fault) {
           TLWThreadDataRoute route(nullptr);
           route.setEngineName("OSRM");
           route.setUrl(faults.Url(Fault + "/route/v1/driving/2,48;3,49"));
           EXPECT_FALSE(route.Fetch());
           EXPECT_EQ(route.RequestResult(), "");
           return route.Error();
         }, false},
        {"HERE directions", skRoute, "HERE directions at ",
         [this](const std::string& Fault) {
           TlwHereDirection here;
           here.WayPoints() = {"geo!50.1,8.6", "geo!50.2,8.7"};
           here.setApi(faults.Url(Fault + "/calculateroute.json?"));
           EXPECT_EQ(here.Direction(), 0);
           return here.LastError();
         }},
        {"Google directions", skRoute, "Google directions at ",
         [this](const std::string& Fault) {
           TlwGoogleDirection google;
           google.setOrigin("Reno, NV");
           google.setDestination("Lake Tahoe");
           google.setApi(faults.Url(Fault + "/maps/api/directions/json?"));
           EXPECT_EQ(google.Direction(), 0);
           return google.LastError();
         }},
        {"boundary by name", skGeocoding, "boundary at ",
         [this](const std::string& Fault) {
           TLWBoundary& boundary = *map->Boundary();
           boundary.setNominatimUrl(faults.Url(Fault + "/nominatim"));
           EXPECT_EQ(boundary.address("Monaco", 1), 0);
           return boundary.LastError();
         }},
        {"boundary by position", skGeocoding, "boundary at ",
         [this](const std::string& Fault) {
           TLWBoundary& boundary = *map->Boundary();
           boundary.setNominatimUrl(faults.Url(Fault + "/nominatim"));
           EXPECT_EQ(boundary.location(43.7312, 7.42, 10), 0);
           return boundary.LastError();
         }},
        {"boundary is_in", skPlaces, "Overpass at ",
         [this](const std::string& Fault) {
           TLWBoundary& boundary = *map->Boundary();
           boundary.setOverPassUrl(faults.Url(Fault + "/api/interpreter"));
           EXPECT_EQ(boundary.Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
           return boundary.LastError();
         }},
        {"boundary polygon", skGeocoding, "polygon service at ",
         [this](const std::string& Fault) {
           TLWBoundary& boundary = *map->Boundary();
           boundary.setOverPassUrl(healthy.Url("/is_in"));
           boundary.setPolygonUrl(faults.Url(Fault));
           EXPECT_EQ(boundary.Filter(43.7312, 7.42, "\"building\"=\"castle\""), 0);
           return boundary.LastError();
         }},
        {"TomTom search", skGeocoding, "TomTom search at ",
         [this](const std::string& Fault) {
           _TOMTOM_SEARCH_URL = faults.Url(Fault);
           double lat = 0, lng = 0;
           EXPECT_FALSE(map->TomTom()->Search("pizza", lat, lng));
           return map->TomTom()->LastError();
         }},
        {"TomTom incidents", skPlaces, "TomTom traffic at ",
         [this](const std::string& Fault) {
           _TOMTOM_TRAFFIC_URL = faults.Url(Fault);
           TLWTomTomIncident& incidents = *map->TomTom()->Incident();
           incidents.setIncidentLayer(true);
           EXPECT_TRUE(WaitFor([&] { return !incidents.InLoad(); }));
           EXPECT_EQ(incidents.Group()->Count(), 0);
           const std::string error = incidents.LastError();
           incidents.setIncidentLayer(false);
           return error;
         }},
        {"air quality feed", skMapService, "",
         [this](const std::string& Fault) {
           TLWAirQuality& aq = *map->AirQuality();
           aq.setUrl(faults.Url(Fault));
           std::vector<std::string> texts;
           aq.OnJson = [&](TObject*, const std::string&, const std::string& Text) { texts.push_back(Text); };
           aq.getJSON(1, 2, 3, 4);
           EXPECT_TRUE(WaitFor([&] { return texts.size() == 1; }));
           aq.OnJson = nullptr;
           EXPECT_EQ(texts, std::vector<std::string>{""});
           return aq.LastError();
         }},
        {"air quality layer", skMapService, "",
         [this](const std::string& Fault) {
           TLWAirQuality& aq = *map->AirQuality();
           aq.setUrl(faults.Url(Fault));
           aq.setShowLayer(true);
           EXPECT_TRUE(WaitFor([&] { return aq.PendingRequests() == 0; }));
           EXPECT_EQ(aq.Shapes()->Markers()->Count(), 0);
           const std::string error = aq.LastError();
           aq.setShowLayer(false);
           return error;
         }},
        {"WMS capabilities", skMapService, "",
         [this](const std::string& Fault) {
           TLWWMSLayers& list = *map->WMSLayers();
           bool told = false;
           list.OnCapabilities = [&](TObject*) { told = true; };
           TLWNativeWMS* layer = list.Add(faults.Url(Fault + "/wms"), "a", "wms");
           EXPECT_TRUE(WaitFor([&] { return told; }, 20));
           list.OnCapabilities = nullptr;
           const std::string error = layer->CapabilitiesError();
           list.Delete(layer);
           return error;
         }},
        {"WFS capabilities", skMapService, "",
         [this](const std::string& Fault) {
           TLWWFSLayers list{nullptr};
           bool told = false;
           list.OnCapabilities = [&](TObject*) { told = true; };
           TLWNativeWFS layer(map, faults.Url(Fault + "/wfs"), "places", "wfs", &list);
           EXPECT_TRUE(WaitFor([&] { return told; }, 20));
           EXPECT_TRUE(layer.FeatureTypeList().empty());
           return layer.CapabilitiesError();
         }},
        {"WFS features", skMapService, "",
         [this](const std::string& Fault) {
           TLWWFSLayers list{nullptr};
           bool ended = false;
           list.OnEndQuery = [&](TObject*) { ended = true; };
           TLWNativeWFS layer(map, healthy.Url("/wfs"), "places", "wfs", &list);
           EXPECT_TRUE(WaitFor([&] { return !layer.FeatureTypeList().empty(); }, 20));
           layer.setVisible(true);
           EXPECT_TRUE(WaitFor([&] { return !layer.Querying(); }, 20));
           ended = false;
           layer.setUrl(faults.Url(Fault + "/wfs"));
           EXPECT_TRUE(WaitFor([&] { return ended; }, 20));
           return layer.QueryError();
         }},
        {"Bing traffic", skPlaces, "traffic service at ",
         [this](const std::string& Fault) {
           _BING_REST_SERVER = faults.Url(Fault);
           std::vector<std::string> results;
           std::string error;
           EXPECT_FALSE(LoadBingTraffic("43,7,44,8", results, {}, &error));
           EXPECT_TRUE(results.empty());
           return error;
         }},
        {"place search", skPlaces, "place server at ",
         [this](const std::string& Fault) {
           _XAPI_SERVER = faults.Url(Fault + "/api/xapi?");
           _XAPI_FALLBACK_SERVER = faults.Url(Fault + "/cgi/xapi?");
           TLWPlaces places;
           int events = 0;
           places.OnPlacesSearch = [&](TObject*) { ++events; };
           places.Search("node[amenity=cafe]");
           EXPECT_TRUE(Dispatcher().pumpUntil([&] { return events == 1; }, 20000));
           EXPECT_EQ(places.Status(), "ERROR");
           EXPECT_EQ(places.Results()->Count(), 0);
           return places.LastError();
         }},
        {"map-data document", skMapData, "",
         [this](const std::string& Fault) {
           SetLastServiceError("stale");
           EXPECT_EQ(DownloadToString(faults.Url(Fault + "/tracks.gpx")), "");
           return LastServiceError();
         }, false},
        {"map-data text by DownloadURL", skMapData, "",
         [this](const std::string& Fault) {
           SetLastServiceError("stale");
           std::string text = "stale";
           EXPECT_FALSE(DownloadURL(faults.Url(Fault + "/tracks.kml"), text));
           EXPECT_EQ(text, "");
           return LastServiceError();
         }, false},
        {"map-data file", skMapData, "map-data server at ",
         [this](const std::string& Fault) {
           std::string text, base, error;
           EXPECT_EQ(LoadPlainMapDataFromfile(faults.Url(Fault + "/map.txt"), text, base, error), dtNone);
           return error;
         }, false},
        {"long Overpass query", skPlaces, "Overpass at ",
         [this](const std::string& Fault) {
           const std::string address =
               ServicePostAddress(faults.Url(Fault + "/api/interpreter"), "data=" + std::string(1200, 'x'));
           return OverPassFetch(address, "", 0).Error;
         }},
        {"style document", skTileSetup, "style server at ",
         [this](const std::string& Fault) {
           TVectorStyles styles;
           EXPECT_FALSE(styles.setJSOnStyle(faults.Url(Fault + "/style.json")));
           return styles.LastError();
         }},
        {"style sprite", skTileSetup, "style server at ",
         [this, layer](const std::string& Fault) {
           TVectorStyles styles;
           EXPECT_TRUE(styles.setJSOnStyle(R"({"version":8,"sprite":")" + faults.Url(Fault + "/sprite") +
                                           R"(","layers":[)" + layer + "]}"))
               << styles.LastError();
           EXPECT_GT(styles.RuleCount(), 0u);
           return styles.Messages().empty() ? std::string() : styles.Messages()[0];
         }},
        {"TileJSON", skTileSetup, "TileJSON server at ",
         [this](const std::string& Fault) {
           tileJson = faults.Url(Fault + "/tiles.json");
           SetLastServiceError("stale");
           EXPECT_TRUE(map->setVMTTileServer(healthy.Url("/style.json"), "", nullptr));
           return LastServiceError();
         }},
        {"Bing imagery metadata", skTileSetup, "Bing imagery metadata at ",
         [this](const std::string& Fault) {
           _TILE_HOST_BING_REST.set(Host() + Fault);
           TlwBingRest bing("K");
           bing.setSSL(false);  // returns at once: the answer is applied on the main thread
           EXPECT_TRUE(Dispatcher().pumpUntil([&] { return !bing.MetadataPending(); }, 30000));
           EXPECT_EQ(bing.ImageUrl(), "");
           return bing.LastError();
         }},
        {"Google tile session", skTileSetup, "Google tile session at ",
         [this](const std::string& Fault) {
           _TILE_HOST_GOOGLE.set(Host() + Fault);
           google.UpdateGoogleSession();  // returns at once, as above
           EXPECT_TRUE(Dispatcher().pumpUntil([&] { return !google.SetupPending(); }, 30000));
           EXPECT_EQ(google.GoogleSession(), "");
           return google.GoogleSessionError();
         }},
    };
  }

  TestServer faults;  // first: it outlives the clients' connections
  TestServer healthy;
  TTightServiceLimits tight;
  TempDir cache;
  std::vector<std::pair<TLWGlobalString*, std::string>> saved;
  std::string tileJson;
  TOrvaneServer google{nullptr, nullptr, 16, 0xFFFFFFFF};
};

TEST_F(ServiceClientsTest, EachClientEndsAFaultyAnswerWithTheTransportsReason) {
  for (const TFaultClient& c : Clients()) {
    for (const TServiceFault& f : kServiceFaults)
      for (int round = 1; round <= 2; ++round) {  // the failure was kept as no answer
        SCOPED_TRACE(std::string(c.Name) + " " + f.Path + " " + std::to_string(round));
        const std::string error = c.Ask(f.Path);
        EXPECT_NE(error.find(f.Reason), std::string::npos) << error;
        EXPECT_NE(error.find("no answer from " + c.Label + Host()), std::string::npos) << error;
      }
  }
}

// A page in place of the answer (an error status, an HTML page sent with 200) is no answer: each
// client fails with a reason (the status for an error status), and asked again it asks again.
TEST_F(ServiceClientsTest, EachClientRefusesAPageInPlaceOfItsAnswer) {
  for (const TFaultClient& c : Clients()) {
    for (const TServiceFault& f : kServicePages) {
      if (!c.Reads && std::string(f.Reason).empty()) continue;  // a page with 200 is its caller's to read
      for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(std::string(c.Name) + " " + f.Path + " " + std::to_string(round));
        faults.ClearRequests();
        const std::string error = c.Ask(f.Path);
        EXPECT_NE(error, "");
        EXPECT_NE(error, "stale");
        EXPECT_NE(error.find(f.Reason), std::string::npos) << error;
        EXPECT_GT(faults.RequestCount(), 0u) << "the page was kept as the answer";
      }
    }
  }
}

// A dripping answer, and a server that says nothing at all, end at the deadline of the client's
// kind: a tile source's setup has the short limits of skTileSetup (the vector style and its
// TileJSON are still waited for on the caller's thread).
TEST_F(ServiceClientsTest, EachClientTakesTheLimitsOfItsKind) {
  TKindDeadlines deadlines;
  RestLimitsNow();  // the map was made with the tight limits
  for (const TFaultClient& c : Clients())
    for (const char* fault : {"/drip", "/silent"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + fault);
      const std::string error = c.Ask(fault);
      EXPECT_NE(error.find(TKindDeadlines::Reason(c.Kind)), std::string::npos) << error;
    }
  EXPECT_LE(DefaultServiceLimits(skTileSetup).DeadlineMs, 10000);
  EXPECT_LE(DefaultServiceLimits(skTileSetup).LowSpeedTimeMs, 3000);
}

// A program that must end in time lowers a kind's limits once: the clients made afterwards take
// them, the others keep theirs.
TEST_F(ServiceLimitsTest, LimitsSetForAKindReachTheClientsMadeAfterwards) {
  TLWThreadDataRoute before(nullptr);
  SetServiceLimits(skRoute, {700, int64_t{1} << 20, 0, 0});
  TLWThreadDataRoute after(nullptr);
  EXPECT_EQ(before.Http()->Client().RequestDeadline(), kTightServiceLimits.DeadlineMs);
  EXPECT_EQ(after.Http()->Client().RequestDeadline(), 700);
  EXPECT_EQ(after.Http()->Client().MaxBodySize(), int64_t{1} << 20);
  EXPECT_EQ(after.Http()->Client().LowSpeedLimit(), 0);
  // Without a low-speed cut, the deadline ends the dripping answer.
  after.setUrl(faults.Url("/drip/route"));
  EXPECT_FALSE(after.Fetch());
  EXPECT_NE(after.Error().find("request deadline (700 ms)"), std::string::npos) << after.Error();
  // Other kinds keep their own limits.
  TLWOpenWeather weather;
  EXPECT_EQ(weather.Now().Http().Client().RequestDeadline(), kTightServiceLimits.DeadlineMs);
}

// Without a program's change, no kind keeps the HTTP client's generic limits (a deadline of a
// quarter of an hour, a body of 1 GiB, no low-speed cut).
TEST(ServiceLimits, EveryKindHasADeadlineABodyCapAndALowSpeedCutOfItsOwn) {
  for (int k = 0; k < kServiceKindCount; ++k) {
    SCOPED_TRACE(k);
    const TServiceLimits l = DefaultServiceLimits(TServiceKind(k));
    EXPECT_GT(l.DeadlineMs, 0);
    EXPECT_LE(l.DeadlineMs, 60000);
    EXPECT_GT(l.MaxBodySize, 0);
    EXPECT_LE(l.MaxBodySize, int64_t{64} << 20);
    EXPECT_GT(l.LowSpeedBytesPerSecond, 0);
    EXPECT_GT(l.LowSpeedTimeMs, 0);
    EXPECT_LE(l.LowSpeedTimeMs, l.DeadlineMs);
  }
}

// The error text names the service and the status, and shows the start of an error page; the
// request's URL, which may carry a key, stays out of it.
TEST(ServiceRequest, TheErrorTextNamesTheServiceAndTheStatus) {
  TestServer web;
  TulwHttp http;
  struct TCase {
    const char* Service;
    std::string Url;
    int32_t Status;
    std::string Error;
  };
  const std::string host = "127.0.0.1:" + std::to_string(web.Port());
  const TCase cases[] = {
      {"geocoder", web.Url("/status/503?key=SECRET"), 503, "geocoder at " + host + ": HTTP status 503: status 503"},
      {"", web.Url("/status/404?key=SECRET"), 404, host + ": HTTP status 404: status 404"},
      {"geocoder", web.Url("/response-headers?key=SECRET"), 200, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    const TServiceAnswer a = ServiceRequest(http, c.Service, c.Url);
    EXPECT_EQ(a.Status, c.Status);
    EXPECT_EQ(a.Error, c.Error);
    EXPECT_EQ(a.Ok(), c.Error.empty());
  }
  TRefusingPort refusing;
  const TServiceAnswer none =
      ServiceRequest(http, "router", "http://user:SECRET@127.0.0.1:" + std::to_string(refusing.Port()) + "/?k=SECRET");
  EXPECT_EQ(none.Status, -1);
  EXPECT_EQ(none.Error.rfind("no answer from router at 127.0.0.1:" + std::to_string(refusing.Port()) + ": ", 0), 0u)
      << none.Error;
  EXPECT_EQ(none.Error.find("SECRET"), std::string::npos) << none.Error;
  // A long error page is cut.
  web.On("/long", [](const TRecordedRequest&, TTestResponse& r) {
    r.Status = 500;
    r.Body = std::string(5000, 'x');
  });
  const TServiceAnswer page = ServiceRequest(http, "s", web.Url("/long"));
  EXPECT_EQ(page.Body.size(), 5000u);
  EXPECT_EQ(page.Error, "s at " + host + ": HTTP status 500: " + std::string(kServiceErrorBodyChars, 'x'));
}

// One address text names a GET or a POST: "post@<URL>?<body>" POSTs the body (JSON when it
// starts as JSON, else a form) to the URL, and the error text holds neither the URL's query nor
// the body.
TEST(ServiceRequest, AnAddressNamesAGetOrAPost) {
  struct TCase {
    std::string Address;
    THttpMethod Method;
    const char* Url;
    const char* Body;
    const char* ContentType;
  };
  const TCase cases[] = {
      {"https://h.example/x?a=1", hmGet, "https://h.example/x?a=1", "", ""},
      {"post@https://h.example/api?data=node%3Bout%3B", hmPost, "https://h.example/api", "data=node%3Bout%3B",
       "application/x-www-form-urlencoded"},
      {"post@https://h.example/api? {\"a\":\"b?c\"}", hmPost, "https://h.example/api", " {\"a\":\"b?c\"}",
       "application/json"},
      {"post@https://h.example/api?[1]", hmPost, "https://h.example/api", "[1]", "application/json"},
      {"post@https://h.example/api", hmPost, "https://h.example/api", "", "application/x-www-form-urlencoded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Address);
    const TServiceCall call = ServiceCallOf(c.Address);
    EXPECT_EQ(call.Method, c.Method);
    EXPECT_EQ(call.Url, c.Url);
    EXPECT_EQ(call.Body, c.Body);
    EXPECT_EQ(call.ContentType, c.ContentType);
    EXPECT_EQ(ServiceCallUrl(c.Address), c.Url);
    if (c.Method == hmPost && *c.Body != 0) {
      EXPECT_EQ(ServicePostAddress(c.Url, c.Body), c.Address);
    }
  }

  TestServer web;
  TulwHttp http;
  const TServiceAnswer echoed = ServiceRequest(http, "api", ServicePostAddress(web.Url("/echo"), "{\"key\":\"SECRET\"}"));
  EXPECT_EQ(echoed.Status, 200);
  EXPECT_EQ(echoed.Body, "{\"key\":\"SECRET\"}");
  ASSERT_EQ(web.RequestCount(), 1u);
  EXPECT_EQ(web.Requests()[0].Method, "POST");
  EXPECT_EQ(web.Requests()[0].HeaderValue("Content-Type"), "application/json");
  const TServiceAnswer refused = ServiceRequest(http, "api", ServicePostAddress(web.Url("/status/403"), "key=SECRET"));
  EXPECT_EQ(refused.Error, "api at 127.0.0.1:" + std::to_string(web.Port()) + ": HTTP status 403: status 403");
}

// ---- Answer cache ----------------------------------------------------------------------------

std::string FileText(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writers of one answer on several threads at once: the file is always one of the answers whole,
// and no temporary file stays behind.
TEST(ServiceCache, WritersOfOneAnswerAtOnceLeaveOneWholeAnswer) {
  TempDir dir;
  const std::string file = ServiceCacheFile(dir.path().string(), "ROUTES", "https://host/route?a=1");
  EXPECT_EQ(fs::path(file).parent_path(), dir.path() / "ROUTES");
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i)
    texts.push_back(std::string(static_cast<size_t>(200000 + i * 1000), static_cast<char>('a' + i)));
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < 5; ++n) WriteServiceCache(file, texts[static_cast<size_t>(i)]);
    });
  for (std::thread& t : writers) t.join();
  const std::string text = FileText(file);
  EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text.size();
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "ROUTES")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// An entry reads its file while it is recent and not empty, else its archive.
TEST(ServiceCache, AnEntryReadsItsRecentFileElseItsArchive) {
  TempDir dir;
  const std::string file = (dir.path() / "A" / "1").string();
  std::string archived = "from the archive";
  TServiceCacheEntry entry{file, 1, [&](std::string& Text) {
                             Text = archived;
                             return !Text.empty();
                           }};
  std::string text;
  EXPECT_TRUE(entry.Read(text));
  EXPECT_EQ(text, "from the archive") << "no file yet";
  entry.Write("from the file");
  EXPECT_TRUE(entry.Read(text));
  EXPECT_EQ(text, "from the file");
  // Two days old: too old for an entry of one day, good for one of any age.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_TRUE(entry.Read(text));
  EXPECT_EQ(text, "from the archive");
  entry.MaxAgeDays = 0;
  EXPECT_TRUE(entry.Read(text));
  EXPECT_EQ(text, "from the file");
  // An empty file and an empty archive give nothing.
  entry.Write("");
  archived.clear();
  text = "unchanged";
  EXPECT_FALSE(entry.Read(text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(TServiceCacheEntry{}.Read(text));
}

}  // namespace
}  // namespace orvane::test
