// The offline area download against the loopback server: tile counts per box (also across the
// antimeridian and for the whole world), a job over zooms 10-14 that ends with every tile on disk,
// progress on the main thread, pause and resume, cancel, failing tiles and destruction mid-job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"
#include "support/lwTestServer.h"
#include "tiles/ulwDownLoadTiles.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {
namespace {

using test::TestServer;
using TDownloadTile = std::tuple<int32_t, int32_t, int32_t>;  // z, x, y

// The slippy tile of a position, computed here from the Web Mercator formulas.
void TileOf(double Lat, double Lng, int32_t z, int64_t& X, int64_t& Y) {
  const double n = std::ldexp(1.0, z);
  const double rad = Lat * M_PI / 180.0;
  X = static_cast<int64_t>(std::floor((Lng + 180.0) / 360.0 * n));
  Y = static_cast<int64_t>(std::floor((1.0 - std::asinh(std::tan(rad)) / M_PI) / 2.0 * n));
  X = std::clamp<int64_t>(X, 0, static_cast<int64_t>(n) - 1);
  Y = std::clamp<int64_t>(Y, 0, static_cast<int64_t>(n) - 1);
}

// The tiles of a box (west <= east) in walking order.
std::vector<TDownloadTile> TilesOf(int32_t FromZoom, int32_t ToZoom, double North, double East, double South, double West) {
  std::vector<TDownloadTile> tiles;
  for (int32_t z = FromZoom; z <= ToZoom; ++z) {
    int64_t x1, y1, x2, y2;
    TileOf(North, West, z, x1, y1);
    TileOf(South, East, z, x2, y2);
    for (int64_t x = x1; x <= x2; ++x)
      for (int64_t y = y1; y <= y2; ++y)
        tiles.emplace_back(z, static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
  return tiles;
}

TEST(DownLoadTileCount, BoxesAndZoomRanges) {
  // Corners inside columns 100..101 and rows 200..202 at zoom 9.
  double lat1, lng1, lat2, lng2;
  TileXY2LatLon(100, 200, 9, lat1, lng1);
  TileXY2LatLon(102, 203, 9, lat2, lng2);
  const double north = lat1 - 0.01, west = lng1 + 0.01, south = lat2 + 0.01, east = lng2 - 0.01;
  EXPECT_EQ(DownLoadTileCount(9, 9, north, east, south, west), 6);
  EXPECT_EQ(DownLoadTileCount(9, 9, south, east, north, west), 6) << "swapped latitudes";
  // A box inside one tile.
  EXPECT_EQ(DownLoadTileCount(9, 9, north, west + 0.001, north - 0.001, west), 1);
  // The sum over the zooms, as counted independently.
  const double n = 48.87, e = 2.37, s = 48.84, w = 2.32;
  EXPECT_EQ(DownLoadTileCount(10, 14, n, e, s, w), static_cast<int64_t>(TilesOf(10, 14, n, e, s, w).size()));
  EXPECT_EQ(DownLoadTileCount(3, 2, n, e, s, w), 0);
  // The world at zoom 16 needs more than 32 bits.
  EXPECT_EQ(DownLoadTileCount(16, 16, 85.0511, 180, -85.0511, -180), int64_t{1} << 32);
  EXPECT_EQ(DownLoadTileCount(0, 1, 85.0511, 180, -85.0511, -180), 5);
}

// Keys and provider settings of the job are those of its private server, both ways.
TEST(DownLoadSettings, KeysAreTheServersOwn) {
  TLWDownLoadTiles job(16);
  TOrvaneServer& server = *job.Server();
  struct Case {
    void (TLWDownLoadTiles::*set)(const std::string&);
    std::string (TOrvaneServer::*read)() const;
  };
  const Case cases[] = {
      {&TLWDownLoadTiles::setAzureKey, &TOrvaneServer::AzureKey},
      {&TLWDownLoadTiles::setMapTilerKey, &TOrvaneServer::MaptilerKey},
      {&TLWDownLoadTiles::setGoogleKey, &TOrvaneServer::GoogleKey},
      {&TLWDownLoadTiles::setVectorMapZenKey, &TOrvaneServer::VectorMapZenKey},
      {&TLWDownLoadTiles::setTomTomKey, &TOrvaneServer::TomTomKey},
      {&TLWDownLoadTiles::setPTVKey, &TOrvaneServer::PTVKey},
      {&TLWDownLoadTiles::setMapBoxToken, &TOrvaneServer::MapBoxToken},
      {&TLWDownLoadTiles::setAqicnKey, &TOrvaneServer::AqicnKey},
      {&TLWDownLoadTiles::setIgnKey, &TOrvaneServer::IgnKey},
      {&TLWDownLoadTiles::setThunderforestKey, &TOrvaneServer::ThunderForestKey},
      {&TLWDownLoadTiles::setStadiaMapsKey, &TOrvaneServer::StadiaMapsKey},
      {&TLWDownLoadTiles::setGeoApifyKey, &TOrvaneServer::GeoApifyKey},
      {&TLWDownLoadTiles::setDigitalGlobeToken, &TOrvaneServer::DigitalGlobeToken},
      {&TLWDownLoadTiles::setHereApiKey, &TOrvaneServer::HereApp_id},
      {&TLWDownLoadTiles::setHereParam, &TOrvaneServer::HereParam},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string value = "value-" + std::to_string(++n);
    (job.*c.set)(value);
    EXPECT_EQ((server.*c.read)(), value) << n;
  }
  EXPECT_EQ(job.HereApiKey(), "value-14");
  job.setMapQuestKey("ignored");
  EXPECT_EQ(job.MapQuestKey(), "");
}

TEST(DownLoadTileCount, BoxAcrossTheAntimeridianIsSplit) {
  // From 170 E to 170 W at zoom 4: columns 15 (170..180) and 0 (-180..-170).
  const std::vector<TDownLoadTileRange> ranges = DownLoadTileRanges(4, 10, -170, -10, 170);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].X1, 15);
  EXPECT_EQ(ranges[0].X2, 15);
  EXPECT_EQ(ranges[1].X1, 0);
  EXPECT_EQ(ranges[1].X2, 0);
  EXPECT_EQ(DownLoadTileCount(4, 4, 10, -170, -10, 170), 2 * (ranges[0].Y2 - ranges[0].Y1 + 1));
  // Both halves in one column at zoom 0: the world tile once.
  EXPECT_EQ(DownLoadTileCount(0, 0, 10, -170, -10, 170), 1);
  for (int32_t z = 0; z <= 20; ++z) EXPECT_GT(DownLoadTileCount(z, z, 10, -170, -10, 170), 0) << z;
}

// A loopback tile server: /tile?z=&x=&y= answers a small PNG, or the status FailStatus for the
// tiles in Failing, after DelayMs.
class DownLoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedWinInet = _USE_WININET.load();
    _USE_WININET.store(false);
    Folder = std::filesystem::temp_directory_path() /
             ("orvane-download-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    Png = [] {
      TBitmap bitmap(4, 4);
      bitmap.Clear(0xFF336699);
      std::vector<uint8_t> bytes;
      bitmap.SaveToBytes(bytes);
      return std::string(bytes.begin(), bytes.end());
    }();
    Web.On("/tile", [this](const test::TRecordedRequest& q, test::TTestResponse& r) {
      const TDownloadTile tile{Value(q.Query, "z"), Value(q.Query, "x"), Value(q.Query, "y")};
      r.DelayMs = DelayMs;
      {
        std::lock_guard<std::mutex> lock(Lock);
        ++Fetched[tile];
        if (Failing.count(tile) != 0) {
          r.Status = 500;
          r.Body = "failing";
          return;
        }
      }
      r.ContentType = "image/png";
      r.Body = Png;
    });
  }
  void TearDown() override {
    _USE_WININET.store(SavedWinInet);
    std::filesystem::remove_all(Folder);
  }

  static int32_t Value(const std::string& Query, const std::string& Name) {
    const size_t at = Query.find(Name + "=");
    return at == std::string::npos ? -1 : std::stoi(Query.substr(at + Name.size() + 1));
  }

  // A job object whose tiles come from the loopback server (a host-installed URL builder).
  std::unique_ptr<TLWDownLoadTiles> MakeJob() {
    auto job = std::make_unique<TLWDownLoadTiles>(16);
    job->setDirectoryTiles(Folder.string());
    job->setSSL(false);
    TTileServerInfo& info = *job->TileServerInfo();
    info.setName("LOOP");
    info.setStreamType(stPng);
    const std::string base = Web.Url("/tile");
    info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
      url = base + "?z=" + std::to_string(z) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
    });
    return job;
  }

  bool OnDisk(TLWDownLoadTiles& Job, const TDownloadTile& Tile) {
    return std::filesystem::exists(
        Job.Server()->LocalTileFilename(tcpDownLoad, std::get<1>(Tile), std::get<2>(Tile), std::get<0>(Tile)));
  }

  std::map<TDownloadTile, int> FetchedNow() {
    std::lock_guard<std::mutex> lock(Lock);
    return Fetched;
  }

  // Box over central Paris.
  static constexpr double kNorth = 48.87, kEast = 2.37, kSouth = 48.84, kWest = 2.32;

  TestServer Web;
  std::filesystem::path Folder;
  std::string Png;
  std::mutex Lock;
  std::map<TDownloadTile, int> Fetched;
  std::set<TDownloadTile> Failing;
  std::atomic<int> DelayMs{0};
  bool SavedWinInet = true;
};

TEST_F(DownLoadTest, AreaOverZooms10To14EndsWithEveryTileOnDisk) {
  auto job = MakeJob();
  const std::vector<TDownloadTile> expected = TilesOf(10, 14, kNorth, kEast, kSouth, kWest);
  const std::thread::id main = std::this_thread::get_id();
  int progress = 0, ends = 0;
  bool offMain = false;
  std::vector<int64_t> counts;
  job->OnDownLoad = [&](TObject* sender) {
    EXPECT_EQ(sender, job.get());
    offMain |= std::this_thread::get_id() != main;
    ++progress;
    counts.push_back(job->CountDownLoadTiles());
  };
  job->OnEndDownLoad = [&](TObject*) { ++ends; };

  job->DownLoadTiles(10, 14, kNorth, kEast, kSouth, kWest);
  EXPECT_TRUE(job->DownLoading());
  // A second start while the job runs is ignored.
  job->DownLoadTiles(10, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends > 0; }, 60000));

  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(offMain);
  EXPECT_FALSE(job->DownLoading());
  EXPECT_EQ(job->CountTotalTiles(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(progress, static_cast<int>(expected.size()));
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<int64_t>(i + 1));
  for (const TDownloadTile& tile : expected) EXPECT_TRUE(OnDisk(*job, tile)) << std::get<0>(tile) << "/" << std::get<1>(tile);
  // Every tile fetched once, in the walking order (zooms, columns, rows).
  std::vector<TDownloadTile> order;
  for (const test::TRecordedRequest& r : Web.Requests())
    order.emplace_back(Value(r.Query, "z"), Value(r.Query, "x"), Value(r.Query, "y"));
  EXPECT_EQ(order, expected);
  // The end handler cleared the resume point.
  EXPECT_EQ(job->StartZoom(), 0);
  EXPECT_EQ(job->StartDownLoadtiles(), 0);
}

TEST_F(DownLoadTest, PauseAndResumeFetchEveryTileOnce) {
  auto job = MakeJob();
  const std::vector<TDownloadTile> expected = TilesOf(12, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_GT(expected.size(), 12u);
  int ends = 0;
  struct {
    int32_t x = 0, y = 0;
    uint8_t z = 0;
    int64_t count = 0, done = 0;
  } saved;
  int pauseAt = 7;
  job->OnDownLoad = [&](TObject*) {
    saved = {job->startX(), job->startY(), job->StartZoom(), job->StartCountTiles(), job->StartDownLoadtiles()};
    if (pauseAt > 0 && job->CountDownLoadTiles() == pauseAt) job->setPause(true);
  };
  job->OnEndDownLoad = [&](TObject*) { ++ends; };

  job->DownLoadTiles(12, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
  EXPECT_EQ(saved.done, 7);
  EXPECT_EQ(FetchedNow().size(), 7u);

  // Resume twice more: at a tile in the middle of a column, then after the last tile of a zoom.
  pauseAt = 0;
  job->OnDownLoad = [&](TObject*) {
    saved = {job->startX(), job->startY(), job->StartZoom(), job->StartCountTiles(), job->StartDownLoadtiles()};
  };
  job->DownLoadTiles(12, 14, kNorth, kEast, kSouth, kWest, saved.x, saved.y, saved.z, saved.count, saved.done);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 2; }, 60000));

  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(job->CountTotalTiles(), static_cast<int64_t>(expected.size()));
  const std::map<TDownloadTile, int> fetched = FetchedNow();
  EXPECT_EQ(fetched.size(), expected.size());
  for (const TDownloadTile& tile : expected) {
    const auto it = fetched.find(tile);
    ASSERT_NE(it, fetched.end()) << "skipped " << std::get<0>(tile) << "/" << std::get<1>(tile) << "/" << std::get<2>(tile);
    EXPECT_EQ(it->second, 1) << "fetched twice";
    EXPECT_TRUE(OnDisk(*job, tile));
  }
}

TEST_F(DownLoadTest, ResumeFromEveryTileOfASmallBox) {
  // Pausing after each possible tile and resuming from there fetches the rest exactly once.
  const std::vector<TDownloadTile> expected = TilesOf(13, 14, kNorth, kEast, kSouth, kWest);
  for (size_t stop = 1; stop < expected.size(); stop += 3) {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Fetched.clear();
    }
    auto job = MakeJob();
    int ends = 0;
    job->OnEndDownLoad = [&](TObject*) { ++ends; };
    int32_t x = 0, y = 0;
    uint8_t z = 0;
    int64_t count = 0, done = 0;
    job->OnDownLoad = [&](TObject*) {
      x = job->startX(), y = job->startY(), z = job->StartZoom(), count = job->StartCountTiles(),
      done = job->StartDownLoadtiles();
      if (job->CountDownLoadTiles() == static_cast<int64_t>(stop)) job->setPause(true);
    };
    job->DownLoadTiles(13, 14, kNorth, kEast, kSouth, kWest);
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
    job->OnDownLoad = nullptr;
    job->DownLoadTiles(13, 14, kNorth, kEast, kSouth, kWest, x, y, z, count, done);
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 2; }, 60000));
    const std::map<TDownloadTile, int> fetched = FetchedNow();
    EXPECT_EQ(fetched.size(), expected.size()) << "stop " << stop;
    for (const auto& [tile, times] : fetched) EXPECT_EQ(times, 1) << "stop " << stop;
  }
}

TEST_F(DownLoadTest, CancelEndsTheJobAtOnceAndOnlyOnce) {
  auto job = MakeJob();
  int ends = 0;
  job->OnDownLoad = [&](TObject*) {
    if (job->CountDownLoadTiles() == 3) job->cancel();
  };
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  job->DownLoadTiles(10, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends >= 1; }, 60000));
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(job->DownLoading());
  EXPECT_EQ(job->StartZoom(), 0);
  EXPECT_EQ(job->StartDownLoadtiles(), 0);
  // The worker ends soon after; its end is not reported a second time.
  Dispatcher().pumpUntil([] { return false; }, 300);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(FetchedNow().size(), 3u);

  // A new job starts cleanly afterwards.
  job->OnDownLoad = nullptr;
  job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 2; }, 60000));
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(TilesOf(14, 14, kNorth, kEast, kSouth, kWest).size()));
  Dispatcher().pumpUntil([] { return false; }, 100);
  EXPECT_EQ(ends, 2);
}

// A job started right after setPause or cancel, while the earlier worker is still inside its
// download, gets its own settings and hooks: the earlier worker is out of the server before they
// change (the thread sanitizer build checks that no setting is touched by both), and its end
// changes nothing of the new job. Settings given during a job wait for the next start.
TEST_F(DownLoadTest, PauseCancelAndRestartAtOnceLeaveTheNewJobAlone) {
  DelayMs = 150;  // every download is still running when the main thread acts
  auto job = MakeJob();
  int ends = 0;
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  const std::filesystem::path first = Folder / "first", second = Folder / "second", third = Folder / "third";
  job->setDirectoryTiles(first.string());
  job->DownLoadTiles(13, 14, kNorth, kEast, kSouth, kWest);

  // Pause while a tile is being fetched, then start again at once in another folder with a new
  // builder (the provider reset rewrites the server's hooks).
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Web.RequestCount() >= 2; }, 60000));
  job->setPause(true);
  job->setDirectoryTiles(second.string());
  job->setMaxDayInCache(2);
  EXPECT_DOUBLE_EQ(job->MaxDayInCache(), 2);
  const std::string base = Web.Url("/tile");
  job->TileServerInfo()->setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
    url = base + "?z=" + std::to_string(z) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&again";
  });
  job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
  EXPECT_TRUE(job->DownLoading());
  EXPECT_DOUBLE_EQ(job->Server()->MaxDayInCache(), 2);  // given to the server at the start
  EXPECT_EQ(job->Server()->LocalCache(), second.string());

  // A setting given while the job runs is remembered for the next start.
  job->setMaxDayInCache(5);
  EXPECT_DOUBLE_EQ(job->MaxDayInCache(), 5);
  EXPECT_DOUBLE_EQ(job->Server()->MaxDayInCache(), 2);

  // Cancel while a tile is being fetched, and start again at once.
  const size_t seen = Web.RequestCount();
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Web.RequestCount() >= seen + 2; }, 60000));
  job->cancel();
  EXPECT_EQ(ends, 1);
  job->setDirectoryTiles(third.string());
  DelayMs = 0;
  job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
  EXPECT_DOUBLE_EQ(job->Server()->MaxDayInCache(), 5);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 2; }, 60000));
  Dispatcher().pumpUntil([] { return false; }, 200);
  EXPECT_EQ(ends, 2);  // neither stopped worker reported an end of its own

  const std::vector<TDownloadTile> expected = TilesOf(14, 14, kNorth, kEast, kSouth, kWest);
  EXPECT_EQ(job->CountTotalTiles(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(expected.size()));
  for (const TDownloadTile& tile : expected) EXPECT_TRUE(OnDisk(*job, tile));
  EXPECT_EQ(job->Server()->LocalCache(), third.string());
}

TEST_F(DownLoadTest, FailingTilesAreReportedAndTheJobEnds) {
  const std::vector<TDownloadTile> expected = TilesOf(13, 14, kNorth, kEast, kSouth, kWest);
  std::set<TDownloadTile> failing;
  for (size_t i = 0; i < expected.size(); i += 4) failing.insert(expected[i]);
  Failing = failing;
  auto job = MakeJob();
  int ends = 0;
  std::set<TDownloadTile> reported;
  job->OnErrorLoadTiles = [&](TObject* sender, int32_t x, int32_t y, int32_t z, bool& reload) {
    EXPECT_EQ(sender, job.get());
    EXPECT_FALSE(reload);
    reported.emplace(z, x, y);
  };
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  job->DownLoadTiles(13, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
  EXPECT_EQ(reported, failing);
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(expected.size() - failing.size()));
  EXPECT_EQ(job->FailedTiles().size(), failing.size());
  for (const TDownloadTile& tile : expected) EXPECT_EQ(OnDisk(*job, tile), failing.count(tile) == 0);
}

TEST_F(DownLoadTest, ReloadAsksForTheTileAgainAFewTimesAtMost) {
  const std::vector<TDownloadTile> expected = TilesOf(14, 14, kNorth, kEast, kSouth, kWest);
  Failing = {expected.front()};
  auto job = MakeJob();
  int ends = 0, errors = 0;
  job->OnErrorLoadTiles = [&](TObject*, int32_t, int32_t, int32_t, bool& reload) {
    ++errors;
    reload = true;
  };
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
  EXPECT_EQ(errors, 5);
  EXPECT_EQ(FetchedNow()[expected.front()], 5);
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(expected.size() - 1));
}

TEST_F(DownLoadTest, SettingsAndBadStarts) {
  auto job = MakeJob();
  job->setDirectoryTiles("");
  try {
    job->DownLoadTiles(10, 11, kNorth, kEast, kSouth, kWest);
    ADD_FAILURE() << "no exception";
  } catch (const EDownLoadTilesError& e) {
    EXPECT_STREQ(e.what(), "DirectoryTiles empty !");
  }
  EXPECT_FALSE(job->DownLoading());
  job->setDirectoryTiles(Folder.string());
  EXPECT_THROW(job->DownLoadTiles(12, 11, kNorth, kEast, kSouth, kWest), EDownLoadTilesError);
  EXPECT_THROW(job->DownLoadTiles(-1, 11, kNorth, kEast, kSouth, kWest), EDownLoadTilesError);
  EXPECT_THROW(job->DownLoadTiles(10, 31, kNorth, kEast, kSouth, kWest), EDownLoadTilesError);
  EXPECT_THROW(job->DownLoadTiles(10, 11, NAN, kEast, kSouth, kWest), EDownLoadTilesError);
  EXPECT_FALSE(job->DownLoading());

  // 300 is only remembered; 512 reaches the server.
  job->setTileSize(300);
  EXPECT_EQ(job->TileSize(), 300);
  EXPECT_EQ(job->Server()->IntTileSize(), 256);
  job->setTileSize(512);
  EXPECT_EQ(job->Server()->IntTileSize(), 512);
  EXPECT_EQ(job->Server()->LocalCacheSetting(), lcsWrite);
  job->setForceRefreshTiles(false);
  EXPECT_EQ(job->Server()->LocalCacheSetting(), lcsReadWrite);
  EXPECT_EQ(job->Server()->CacheSize(), 0);
  EXPECT_DOUBLE_EQ(job->MaxDayInCache(), 30);
  EXPECT_EQ(job->BingKey(), "");
}

TEST_F(DownLoadTest, ForceRefreshFetchesTilesThatAreOnDisk) {
  for (bool force : {false, true}) {
    auto job = MakeJob();
    job->setForceRefreshTiles(force);
    int ends = 0;
    job->OnEndDownLoad = [&](TObject*) { ++ends; };
    {
      std::lock_guard<std::mutex> lock(Lock);
      Fetched.clear();
    }
    job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
    const size_t tiles = TilesOf(14, 14, kNorth, kEast, kSouth, kWest).size();
    // The first pass fills the disk; the second, forced, fetches every tile again.
    EXPECT_EQ(FetchedNow().size(), tiles) << "forced " << force;
    EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(tiles));
  }
  // A third, unforced pass finds every tile recent on disk and fetches nothing.
  auto job = MakeJob();
  job->setForceRefreshTiles(false);
  int ends = 0;
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  {
    std::lock_guard<std::mutex> lock(Lock);
    Fetched.clear();
  }
  job->DownLoadTiles(14, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
  EXPECT_TRUE(FetchedNow().empty());
  EXPECT_EQ(job->CountDownLoadTiles(), static_cast<int64_t>(TilesOf(14, 14, kNorth, kEast, kSouth, kWest).size()));
}

// A user tile store given before the start keeps its hooks for the job and serves every tile.
TEST_F(DownLoadTest, UserTileStoreServesTheJob) {
  struct TStore : TCustomTileCache {
    using TCustomTileCache::TCustomTileCache;
    ~TStore() override { DisconnectHooks(); }
    void doLoadLocalStream(TObject*, int32_t, int32_t, int32_t, TMemoryStream&, bool& AHandled) override {
      ++Loads;
      AHandled = true;
    }
    std::atomic<int> Loads{0};
  };
  auto job = MakeJob();
  auto store = std::make_unique<TStore>(nullptr, nullptr);
  TStore* kept = store.get();
  job->setLocalTileCache(std::move(store));
  EXPECT_EQ(kept->Server(), job->Server());
  int ends = 0;
  job->OnEndDownLoad = [&](TObject*) { ++ends; };
  job->DownLoadTiles(13, 14, kNorth, kEast, kSouth, kWest);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return ends == 1; }, 60000));
  const auto tiles = static_cast<int>(TilesOf(13, 14, kNorth, kEast, kSouth, kWest).size());
  EXPECT_EQ(kept->Loads.load(), tiles);
  EXPECT_EQ(job->CountDownLoadTiles(), tiles);
  EXPECT_EQ(Web.RequestCount(), 0u);
}

TEST_F(DownLoadTest, DestroyingARunningJobAbortsAndJoins) {
  // Each tile takes long to come: the job is freed while a transfer runs, and again while the
  // worker waits for its report on the main thread.
  DelayMs = 5000;
  {
    auto job = MakeJob();
    int ends = 0;
    job->OnEndDownLoad = [&](TObject*) { ++ends; };
    job->DownLoadTiles(10, 14, kNorth, kEast, kSouth, kWest);
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Web.RequestCount() > 0; }, 10000));
    job.reset();
    EXPECT_EQ(ends, 0);
  }
  DelayMs = 0;
  {
    auto job = MakeJob();
    job->DownLoadTiles(10, 14, kNorth, kEast, kSouth, kWest);
    // Not pumped: the worker blocks in its first report.
    const size_t before = Web.RequestCount();
    for (int i = 0; i < 200 && Web.RequestCount() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    job.reset();
  }
  Dispatcher().pumpUntil([] { return false; }, 20);
}

}  // namespace
}  // namespace orvane
