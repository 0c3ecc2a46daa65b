// Service requests under the limits of their kind, and the answer cache shared by the services.
//
// The fault answers come from the loopback server's /drip, /endless and /oversized routes: a
// byte every 100 ms, 64 KiB blocks without end, and a length of 1 TiB announced. Each client must
// end such a request by its kind's limits, with the reason in its error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "formats/ulwMapFile_data.h"
#include "rendering/ulwVectorStyles.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwGeocoders.h"
#include "services/ulwOpenWeather.h"
#include "services/ulwOverPass.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwTileHosts.h"
#include "support/lwServiceFaults.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Every kind's limits made tight while a test runs.
class ServiceLimitsTest : public ::testing::Test {
protected:
  TestServer faults;  // first: it outlives the clients' connections
  TTightServiceLimits tight;
};

TEST_F(ServiceLimitsTest, EachClientEndsAFaultyAnswerByItsKindsLimitsWithTheReason) {
  for (const TServiceFault& f : kServiceFaults) {
    SCOPED_TRACE(f.Path);
    // Geocoding, elevation and address services.
    std::string answer, reason;
    EXPECT_FALSE(ServiceGet(faults.Url(std::string(f.Path) + "/search?q=x"), answer, &reason));
    EXPECT_NE(reason.find(f.Reason), std::string::npos) << reason;
    EXPECT_NE(reason.find("no answer from 127.0.0.1:"), std::string::npos) << reason;
    EXPECT_EQ(answer, "");
    // Pictures of a service.
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ServiceGetBytes(faults.Url(std::string(f.Path) + "/map.png"), bytes, &reason));
    EXPECT_NE(reason.find(f.Reason), std::string::npos) << reason;
    // Weather.
    TLWOpenWeather weather;
    weather.Now().setApi(faults.Url(std::string(f.Path) + "/data/2.5/"));
    EXPECT_EQ(weather.Now().ByCity("Zocca"), 0);
    EXPECT_EQ(weather.Now().LastStatus(), -1);
    EXPECT_NE(weather.Now().LastError().find(f.Reason), std::string::npos) << weather.Now().LastError();
    EXPECT_NE(weather.Now().LastError().find("no answer from weather service at 127.0.0.1:"), std::string::npos)
        << weather.Now().LastError();
    // A route request of the routing queue.
    TLWThreadDataRoute route(nullptr);
    route.setEngineName("OSRM");
    route.setUrl(faults.Url(std::string(f.Path) + "/route/v1/driving/2,48;3,49"));
    EXPECT_FALSE(route.Fetch());
    EXPECT_EQ(route.StatusCode(), -1);
    EXPECT_EQ(route.RequestResult(), "");
    EXPECT_NE(route.Error().find(f.Reason), std::string::npos) << route.Error();
    EXPECT_NE(route.Error().find("no answer from route service OSRM at 127.0.0.1:"), std::string::npos)
        << route.Error();
  }
}

// The clients that set up a tile source (Bing imagery metadata, the Google tile session), read a
// vector style (its document and sprite), read map data by address (a map-data file, any
// document through DownloadToString) and POST a long Overpass query. Each is asked with Fault
// leading the path it asks, and answers with the text that says why it failed.
struct TFaultClient {
  const char* Name;
  TServiceKind Kind;  // whose limits it takes
  std::string Label;  // how its error text names the server, before the host
  std::function<std::string(const std::string& Fault)> Ask;
};

class ServiceClientsTest : public ServiceLimitsTest {
protected:
  void SetUp() override {
    savedBing = _TILE_HOST_BING_REST.get();
    savedGoogle = _TILE_HOST_GOOGLE.get();
    google.SetTileServer(tsGoogle);
    google.TileServerInfo()->setSSL(false);
  }
  void TearDown() override {
    _TILE_HOST_BING_REST.set(savedBing);
    _TILE_HOST_GOOGLE.set(savedGoogle);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(faults.Port()); }

  std::vector<TFaultClient> Clients() {
    const std::string layer =
        R"({"id":"water","type":"fill","source":"s","source-layer":"water","paint":{"fill-color":"#3388ff"}})";
    return {
        {"map-data document", skMapData, "",
         [this](const std::string& Fault) {
           SetLastServiceError("stale");
           EXPECT_EQ(DownloadToString(faults.Url(Fault + "/tracks.gpx")), "");
           return LastServiceError();
         }},
        {"map-data file", skMapData, "map-data server at ",
         [this](const std::string& Fault) {
           std::string text, base, error;
           EXPECT_EQ(LoadPlainMapDataFromfile(faults.Url(Fault + "/map.txt"), text, base, error), dtNone);
           return error;
         }},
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
        {"Bing imagery metadata", skTileSetup, "Bing imagery metadata at ",
         [this](const std::string& Fault) {
           _TILE_HOST_BING_REST.set(Host() + Fault);
           TlwBingRest bing("K");
           bing.setSSL(false);
           EXPECT_EQ(bing.ImageUrl(), "");
           return bing.LastError();
         }},
        {"Google tile session", skTileSetup, "Google tile session at ",
         [this](const std::string& Fault) {
           _TILE_HOST_GOOGLE.set(Host() + Fault);
           google.UpdateGoogleSession();
           EXPECT_EQ(google.GoogleSession(), "");
           return google.GoogleSessionError();
         }},
    };
  }

  std::string savedBing, savedGoogle;
  TOrvaneServer google{nullptr, nullptr, 16, 0xFFFFFFFF};
};

TEST_F(ServiceClientsTest, EachClientEndsAFaultyAnswerWithTheTransportsReason) {
  for (const TFaultClient& c : Clients()) {
    for (const TServiceFault& f : kServiceFaults) {
      SCOPED_TRACE(std::string(c.Name) + " " + f.Path);
      const std::string error = c.Ask(f.Path);
      EXPECT_NE(error.find(f.Reason), std::string::npos) << error;
      EXPECT_NE(error.find("no answer from " + c.Label + Host()), std::string::npos) << error;
    }
  }
}

// A dripping answer ends at the deadline of the client's kind: a tile source's setup, which the
// main thread waits for when a setting changes, has the short limits of skTileSetup.
TEST_F(ServiceClientsTest, EachClientTakesTheLimitsOfItsKind) {
  TKindDeadlines deadlines;
  for (const TFaultClient& c : Clients()) {
    SCOPED_TRACE(c.Name);
    const std::string error = c.Ask("/drip");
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
