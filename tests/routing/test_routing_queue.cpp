// The shape manager's routing queue through the real HTTP client against the loopback server:
// one request at a time, completion and notification on the main thread, the disk cache and the
// map's archive, failures that end as route errors while the queue moves on, and a manager freed
// with requests waiting and one running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil_text.h"
#include "platform/lwDispatcher.h"
#include "routing_fixture.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwMapZip.h"

namespace orvane::test {
namespace {

// Drives routing requests through a shapes group and judges each outcome from three sides: the
// notifications gathered in messages, the requests the loopback server recorded, and the files
// left under a cache folder. The fixture constructor wires front, engine, listener and a canned
// good answer, so a test replaces only what it needs, such as the handler for "/". Requests whose
// last argument is true finish only while the dispatcher is pumped, so those tests wait before
// they read messages; with false they read them straight after the call.
constexpr uint32_t kRouteAdded = 3036, kRouteError = 3037, kRouteChanged = 3038;

// A front with a disk cache folder (and the fixture's address table).
class CachingFront : public FakeGeoFront {
public:
  std::string Folder;
  bool Snaps = false;  // AlignLatLngToRoute moves a point to (1, 2)
  std::string CacheFolder() const override { return Folder; }
  double MaxDayInCache() const override { return 1; }
  // Both references are in-out: they are written only when the result is true, so a refusal leaves
  // the caller's point as it was.
  bool AlignLatLngToRoute(double& Latitude, double& Longitude) override {
    if (!Snaps) return false;
    Latitude = 1;
    Longitude = 2;
    return true;
  }
};

// What the map was told of one request.
struct TRouteMessage {
  uint32_t Code;
  // Sampled inside the notification itself, since the test body could not tell afterwards which
  // thread delivered it.
  bool OnMainThread;
  // A latitude as five-decimal text ("52.10000"), or an address when the request was made by
  // address.
  std::string FirstWayPoint;
  std::string Error;
  // -1 means the request had no line at all, which keeps it apart from a line with 0 points.
  int32_t LinePoints;
};

class RoutingQueueTest : public RoutingTest {
protected:
  RoutingQueueTest() {
    // Process id plus test name give each test its own folder, so tests run in parallel processes
    // don't see each other's files.
    cacheDir = std::filesystem::temp_directory_path() /
               ("orvane-routeq-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left. The folder isn't created
    // again here, so CacheFiles must cope with a missing one.
    std::filesystem::remove_all(cacheDir);
    cachingFront.Folder = cacheDir.string();
    manager.FGeoLocalise = &cachingFront;
    manager.setOSRMRoutingEngine();
    Listen(manager);
    ServeAll(Fixture("osrm/route.json"));
  }
  ~RoutingQueueTest() override {
    // The error_code overload doesn't throw on a file system error; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(cacheDir, ec);
  }

  // Takes the group as a parameter because one test listens to a group of its own. The callback
  // keeps this, so the fixture must outlive any notification.
  void Listen(TLWShapesGroup& M) {
    M.OnNotify = [this](uint32_t Code, TObject* Param) {
      // Must come before the cast check: other notification codes may carry a parameter that isn't
      // a route.
      if (Code != kRouteAdded && Code != kRouteError && Code != kRouteChanged) return;
      auto* r = dynamic_cast<TLWThreadDataRoute*>(Param);
      // A failed ASSERT leaves only this lambda, not the test. The message is then missing, and
      // the test's own count check fails later.
      ASSERT_NE(r, nullptr);
      // Copies plain values out of the request, so tests never touch it after the notification.
      // Coordinates win over addresses; with no coordinates there must be at least one address.
      messages.push_back({Code, Dispatcher().isMainThread(),
                          r->LatLngWayPoints()->Count() > 0 ? r->LatLngWayPoints()->Strings(0)
                                                            : r->AddressWayPoints()->Strings(0),
                          r->Error(), r->Line() != nullptr ? r->Line()->Count() : -1});
    };
  }
  void ServeAll(const std::string& Body, int Status = 200, const std::string& Type = "application/json") {
    // Captures by value because the handler is called long after ServeAll has returned and its
    // reference parameters may be gone.
    server.OnPrefix("/", [=](const TRecordedRequest&, TTestResponse& out) {
      out.Status = Status;
      out.ContentType = Type;
      out.Body = Body;
    });
  }
  bool WaitMessages(size_t N, uint32_t TimeoutMs = 10000) {
    // The condition is "at least N", so a surplus message passes here; tests that care about the
    // exact number check the size as well.
    return Dispatcher().pumpUntil([&] { return messages.size() >= N; }, TimeoutMs);
  }
  size_t CacheFiles() const {
    size_t n = 0;
    // The directory iterator throws on a missing path, and the folder doesn't exist until
    // something is written to it. Subfolders add 0, so only files count.
    if (std::filesystem::exists(cacheDir))
      for (const auto& e : std::filesystem::recursive_directory_iterator(cacheDir)) n += e.is_regular_file();
    return n;
  }

  std::filesystem::path cacheDir;
  CachingFront cachingFront;
  std::vector<TRouteMessage> messages;
  // Latitude and longitude alternate: two points make four numbers.
  const std::vector<double> kFromTo{52.517037, 13.38886, 52.529407, 13.397634};
};

TEST_F(RoutingQueueTest, EngineSelectionNamesTheCacheFolderAndSetsTheHooks) {
  struct Row {
    void (TLWShapesGroup::*Select)();
    const char* Name;
    // Whether selecting the engine installs both the URL hook and the execute hook.
    bool HasHooks;
  };
  const Row rows[] = {
      {&TLWShapesGroup::setMapZenRoutingEngine, "MapZenTurnByTurn", true},
      {&TLWShapesGroup::setOSRMRoutingEngine, "OSRM", true},
      {&TLWShapesGroup::setOpenStreetMapRoutingEngine, "Routing.OpenStreetMap", true},
      {&TLWShapesGroup::setMapBoxRoutingEngine, "MapBox", true},
      {&TLWShapesGroup::setTomTomRoutingEngine, "TomTom", true},
      {&TLWShapesGroup::setPTVRoutingEngine, "PTV", true},
      {&TLWShapesGroup::setHereRoutingEngine, "HERE", true},  // not PTV's folder
      {&TLWShapesGroup::setCustomRoutingEngine, "Custom", false},
      {&TLWShapesGroup::setMQRoutingEngine, "MapQuest", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Key and download hook are set again before every selection, so each row shows what selecting
    // clears: the download hook each time, the key only for MapQuest.
    manager.setRoutingEngineKey("key");
    manager.setRoutingEngineDownload([](TLWThreadDataRoute*, TStringStream*) {});
    (manager.*row.Select)();
    EXPECT_EQ(manager.RoutingEngineName(), row.Name);
    // The rows share one manager, so Custom is selected while HERE's hooks are in place; false
    // there shows that they were removed, not just never set.
    EXPECT_EQ(static_cast<bool>(manager.RoutingEngineUrl()), row.HasHooks);
    EXPECT_EQ(static_cast<bool>(manager.RoutingEngineExecute()), row.HasHooks);
    EXPECT_FALSE(manager.RoutingEngineDownload());
    EXPECT_EQ(manager.RoutingEngineKey(), std::string(row.Select == &TLWShapesGroup::setMQRoutingEngine ? "" : "key"));
  }
}

TEST_F(RoutingQueueTest, ThreeRequestsCompleteInOrderOnTheMainThread) {
  // Handing in an existing line makes the request fill that line and report kRouteChanged instead
  // of kRouteAdded.
  TLWShapeLine* given = manager.getShapes("routes")->Lines()->AddLine();
  manager.RoutingRequest({52.1, 13.1, 52.2, 13.2}, rtCar, 0, nullptr, "", "r", true);
  manager.RoutingRequest({52.3, 13.3, 52.4, 13.4}, rtCar, 0, given, "", "r", true);
  manager.RoutingRequest({52.5, 13.5, 52.6, 13.6}, rtCar, 0, nullptr, "", "r", true);
  EXPECT_TRUE(manager.isFindingRoute());
  // The first request starts at once, so three requests leave two waiting. Nothing has pumped the
  // dispatcher yet, so none can have completed.
  EXPECT_EQ(manager.PendingRoutingRequests(), 2);
  ASSERT_TRUE(WaitMessages(3));
  ASSERT_EQ(messages.size(), 3u);
  const uint32_t codes[] = {kRouteAdded, kRouteChanged, kRouteAdded};
  // Each request starts at a different latitude, which lets the first way point prove the order.
  const char* firsts[] = {"52.10000", "52.30000", "52.50000"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].Code, codes[i]);
    EXPECT_TRUE(messages[i].OnMainThread);
    EXPECT_EQ(messages[i].FirstWayPoint, firsts[i]);
    EXPECT_GT(messages[i].LinePoints, 1);
  }
  EXPECT_GT(given->Count(), 1);
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_FALSE(manager.isFindingRoute());
  EXPECT_EQ(manager.PendingRoutingRequests(), 0);
  EXPECT_EQ(manager.RoutePathCount(), 0);  // each route path went with its request
}

TEST_F(RoutingQueueTest, ACachedAnswerMakesNoRequest) {
  manager.RoutingRequest(kFromTo, rtCar, 0, nullptr, "", "r", true);
  // The first request must be finished before the second is made, or there would be no file to
  // answer from.
  ASSERT_TRUE(WaitMessages(1));
  ASSERT_EQ(server.RequestCount(), 1u);
  ASSERT_EQ(CacheFiles(), 1u);
  // The file is named after the URL's CRC inside the engine's folder.
  EXPECT_TRUE(std::filesystem::exists(cacheDir / "OSRM" / Crc32Str(server.Requests()[0].Target.empty()
                                                                        ? std::string()
                                                                        : server.Url(server.Requests()[0].Target))));
  manager.RoutingRequest(kFromTo, rtCar, 0, nullptr, "", "r", false);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].Code, kRouteAdded);
  EXPECT_GT(messages[1].LinePoints, 1);
  // Still 1: the second route was built without asking the server again.
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(RoutingQueueTest, OnlyLocalReadsTheArchiveAndNeverDownloads) {
  // The archive holds the answer under <engine>/<CRC of the URL>.
  TLWThreadDataRoute probe(&cachingFront);
  // The probe must match the later request in way points, five-digit rounding and route type. Any
  // difference changes the URL, hence its CRC, and the entry would not be found.
  for (const double v : kFromTo) probe.LatLngWayPoints()->Add(DoubleToStrDigit(v, 5));
  probe.setRouteType(rtCar);
  OSRMRoutingUrl(&probe);
  const std::filesystem::path src = cacheDir / "src";
  std::filesystem::create_directories(src / "OSRM");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the archive is built from the folder.
  std::ofstream(src / "OSRM" / Crc32Str(probe.Url()), std::ios::binary) << Fixture("osrm/route.json");
  const std::string zipName = (cacheDir / "map.zip").string();
  TLWMapZip::CreateMapZipFromDirectory(zipName, src.string());
  TLWMapZip zip(zipName, (cacheDir / "extract").string());
  manager.setMapZip(&zip);
  manager.OnlyLocal = true;

  manager.RoutingRequest(kFromTo, rtCar, 0, nullptr, "", "r", true);
  manager.RoutingRequest({48.1, 2.1, 48.2, 2.2}, rtCar, 0, nullptr, "", "r", true);  // in no archive
  ASSERT_TRUE(WaitMessages(2));
  EXPECT_EQ(messages[0].Code, kRouteAdded);
  EXPECT_EQ(messages[1].Code, kRouteError);
  EXPECT_NE(messages[1].Error.find("OnlyLocal"), std::string::npos) << messages[1].Error;
  EXPECT_EQ(server.RequestCount(), 0u);
  // The archive is a local and the manager belongs to the fixture, so it is detached before it
  // goes out of scope.
  manager.setMapZip(nullptr);
}

// Every way an answer can fail: a route error with the reason, nothing cached, and the request
// queued behind it still runs.
TEST_F(RoutingQueueTest, AFailedRequestIsARouteErrorAndTheQueueMovesOn) {
  const int32_t readTimeout = _IDHTTP_READTIMEOUT;
  // Shorter than the 3000 ms delay of the last row, so that row ends in a timeout. The setting is
  // global, hence the saved value put back at the end.
  _IDHTTP_READTIMEOUT = 500;
  struct Row {
    const char* Name;
    int Status;
    std::string Body;
    const char* Type;
    int DelayMs;
    const char* Reason;
  };
  const std::string route = Fixture("osrm/route.json");
  // The 404 row carries a valid route, so only its status can fail it; the rows with status 200
  // must fail on their content.
  const Row rows[] = {
      {"server error", 500, "{\"code\":\"Ok\"}", "application/json", 0, "HTTP status 500"},
      {"not found with a route body", 404, route, "application/json", 0, "HTTP status 404"},
      {"truncated JSON", 200, route.substr(0, route.size() / 2), "application/json", 0, "not a JSON object"},
      {"HTML error page with 200", 200, "<html><body>Service unavailable</body></html>", "text/html", 0,
       "not a JSON object"},
      {"no route found", 200, Fixture("osrm/no_route.json"), "application/json", 0, "NoRoute"},
      {"never answers", 200, route, "application/json", 3000, "no answer from route service"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    messages.clear();
    // Otherwise the second request, the same in every row, would be answered from the previous
    // row's cache file.
    std::filesystem::remove_all(cacheDir);
    server.OnPrefix("/", [&](const TRecordedRequest& req, TTestResponse& out) {
      // Only the first request has longitude 13.1 in its URL, so it gets the bad answer and the
      // one behind it a good one.
      const bool first = req.Target.find("13.10000") != std::string::npos;
      out.Status = first ? row.Status : 200;
      out.ContentType = first ? row.Type : "application/json";
      out.Body = first ? row.Body : route;
      out.DelayMs = first ? row.DelayMs : 0;
    });
    manager.RoutingRequest({52.1, 13.1, 52.2, 13.2}, rtCar, 0, nullptr, "", "r", true);
    manager.RoutingRequest({52.3, 13.3, 52.4, 13.4}, rtCar, 0, nullptr, "", "r", true);
    ASSERT_TRUE(WaitMessages(2));
    EXPECT_EQ(messages[0].Code, kRouteError);
    EXPECT_NE(messages[0].Error.find(row.Reason), std::string::npos) << messages[0].Error;
    EXPECT_TRUE(messages[0].OnMainThread);
    EXPECT_EQ(messages[1].Code, kRouteAdded);
    EXPECT_EQ(CacheFiles(), 1u);  // only the good answer
  }
  _IDHTTP_READTIMEOUT = readTimeout;
}

TEST_F(RoutingQueueTest, AServerThatResetsIsARouteError) {
  TStalledListener stalled;  // accepts nothing: the connection attempt times out
  const int32_t connectTimeout = _IDHTTP_CONNECTTIMEOUT;
  _IDHTTP_CONNECTTIMEOUT = 300;
  manager.setCustomRoutingEngine();
  // The custom engine comes without hooks, so the test supplies both: an address that leads to the
  // stalled listener, and the OSRM parser.
  manager.setRoutingEngineUrl([&](TLWThreadDataRoute* r) {
    r->setUrl("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/route");
  });
  manager.setRoutingEngineExecute(OSRMRoutingExecute);
  manager.RoutingRequest(kFromTo, rtCar, 0, nullptr, "", "r", true);
  ASSERT_TRUE(WaitMessages(1));
  EXPECT_EQ(messages[0].Code, kRouteError);
  // The message names engine and host. The port is left out of the comparison because it is known
  // only at run time.
  EXPECT_NE(messages[0].Error.find("no answer from route service Custom at 127.0.0.1:"), std::string::npos)
      << messages[0].Error;
  EXPECT_EQ(CacheFiles(), 0u);
  _IDHTTP_CONNECTTIMEOUT = connectTimeout;
}

TEST_F(RoutingQueueTest, AddressWayPointsComeFromTheFrontAndAMissingOneFails) {
  // "C" is left out on purpose; it is the via point the second request fails on.
  cachingFront.Places = {{"A", {52.517037, 13.38886}}, {"B", {52.52, 13.39}}, {"D", {52.529407, 13.397634}}};
  // The second text holds the via points and then the destination, split at "|": this route runs
  // A, B, D.
  manager.RoutingRequest("A", "B|D", rtCar, 0, nullptr, "", "r", false);
  manager.RoutingRequest("A", "B|C|D", rtCar, 0, nullptr, "", "r", false);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Code, kRouteAdded);
  EXPECT_EQ(messages[1].Code, kRouteError);
  EXPECT_NE(messages[1].Error.find("C"), std::string::npos) << messages[1].Error;
  ASSERT_EQ(server.RequestCount(), 1u);  // the request with an unknown via point asks nothing
  // The URL puts longitude first and rounds to five digits: 52.517037, 13.38886 becomes
  // 13.38886,52.51704.
  EXPECT_NE(server.Requests()[0].Target.find("13.38886,52.51704;13.39000,52.52000;13.39763,52.52941"),
            std::string::npos)
      << server.Requests()[0].Target;
}

TEST_F(RoutingQueueTest, MapQuestUrlTexts) {
  manager.setMQRoutingEngine();
  manager.setLocale("fr");
  std::vector<std::string> urls;
  // The hook records each URL before the request fails, so the texts can be checked without a
  // directions service.
  manager.setRoutingEngineValidUrl([&](TLWThreadDataRoute* r) { urls.push_back(r->Url()); });
  manager.RoutingRequest("Paris", "Lyon|Nice", rtCar, 0, nullptr, "a=1", "r", false);
  manager.RoutingRequest({48.8566, 2.3522, 45.764, 4.8357}, rtPedestrian, 0, nullptr, "b=2", "r", false);
  const std::string fixed = "&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k&";
  ASSERT_EQ(urls.size(), 2u);
  // Addresses are packed between "@" signs, while coordinates use from= and to=. The caller's
  // extra text goes last in both.
  EXPECT_EQ(urls[0], "@Paris|Lyon|Nice@locale=fr" + fixed + "routeType=fastest&a=1");
  EXPECT_EQ(urls[1], "from=48.85660,2.35220&to=45.76400,4.83570&locale=fr" + fixed + "routeType=" +
                         rtToStr(rtPedestrian) + "&b=2");
  ASSERT_EQ(messages.size(), 2u);  // no directions service here: route errors, queue free
  EXPECT_EQ(messages[1].Code, kRouteError);
  EXPECT_FALSE(manager.isFindingRoute());
}

TEST_F(RoutingQueueTest, ALineFreedWhileItsRouteIsFetchedEndsAsARouteError) {
  server.OnPrefix("/", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "application/json";
    out.Body = Fixture("osrm/route.json");
    // Holds the answer back long enough for the line to be removed while the request is still
    // running.
    out.DelayMs = 300;
  });
  TLWShapeLine* target = manager.getShapes("doomed")->Lines()->AddLine();
  manager.RoutingRequest(kFromTo, rtCar, 0, target, "", "r", true);
  manager.Remove(target);
  ASSERT_TRUE(WaitMessages(1));
  EXPECT_EQ(messages[0].Code, kRouteError);
  // The request no longer points at the removed line, and although the server's answer was good,
  // it isn't cached.
  EXPECT_EQ(messages[0].LinePoints, -1);
  EXPECT_EQ(CacheFiles(), 0u);
}

// Freed with one request running (its answer held back by the server) and two waiting: the
// download is abandoned, nothing reaches the freed manager and nothing leaks (ASan, TSan).
TEST_F(RoutingQueueTest, AManagerFreedWithRequestsQueuedAndOneRunning) {
  server.OnPrefix("/", [&](const TRecordedRequest&, TTestResponse& out) {
    out.ContentType = "application/json";
    out.Body = Fixture("osrm/route.json");
    out.DelayMs = 5000;
  });
  const auto start = std::chrono::steady_clock::now();
  {
    TLWShapesGroup doomed(&canvas, nullptr, &world);
    doomed.FGeoLocalise = &cachingFront;
    doomed.setOSRMRoutingEngine();
    Listen(doomed);
    for (int i = 0; i < 3; ++i) doomed.RoutingRequest(kFromTo, rtCar, 0, nullptr, "", "r", true);
    EXPECT_EQ(doomed.PendingRoutingRequests(), 2);
    // Waits until the server has seen the first request, so the group is freed during a real
    // download and not before it began.
    Dispatcher().pumpUntil([&] { return server.RequestCount() > 0; }, 5000);
  }
  // Waiting for the answer would take at least the 5 seconds of the delay, so staying under 4
  // shows the destructor didn't.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // The condition is never true, so this pumps for the full 100 ms and gives any stray
  // notification time to show up.
  Dispatcher().pumpUntil([] { return false; }, 100);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(CacheFiles(), 0u);
}

TEST_F(RoutingQueueTest, AShapeAlignsToTheRouteWhenTheFrontSnapsIt) {
  struct Row {
    bool HasFront, Snaps;
    double Lat, Lng;
  };
  for (const Row row : {Row{false, false, 10, 20}, Row{true, false, 10, 20}, Row{true, true, 1, 2}}) {
    // Labels the cases 0, 2 and 3: no front, a front that refuses, a front that snaps.
    SCOPED_TRACE(row.HasFront * 2 + row.Snaps);
    manager.FGeoLocalise = row.HasFront ? &cachingFront : nullptr;
    cachingFront.Snaps = row.Snaps;
    // A new marker for each case, because the snapping case moves its marker away from (10, 20).
    TLWShapeMarker* marker = manager.getShapes("p")->AddMarker(10, 20);
    marker->AlignToRoute();
    EXPECT_EQ(marker->Latitude(), row.Lat);
    EXPECT_EQ(marker->Longitude(), row.Lng);
  }
}

}  // namespace
}  // namespace orvane::test
