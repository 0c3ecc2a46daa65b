// The whole road of a tile: a request queued to a tile server's pools, fetched from the loopback
// server (or the disk cache), handed back to the main thread and stored in the memory cache and
// on disk; failures, pause, cancel, reLoad and destruction with requests in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/vector_tile.h"

namespace orvane {
namespace {

using test::TestServer;
using test::TSetting;
namespace fs = std::filesystem;

// What a tile column serves: the builder maps x to a route of the loopback server.
enum TRoute : int32_t {
  rPng = 0,
  rJpeg = 1,
  r404 = 2,
  rUnknown = 3,
  rCorruptVector = 4,
  rVector = 5,
  rSlow = 6,
  rRefused = 7,
  rSlowOdd = 9,  // the slow route again, for odd columns
  rTruncated = 10,
  rHugeHeader = 11,
  rBomb = 12,
};

struct TEvent {
  int32_t x, y, z, t;
};

class TileRoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    _USE_WININET.store(false);
    Tiles = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0);
    Tiles->setLocalCache(Disk.path().string());
    Tiles->OnLoadTile = [this](TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t) {
      EXPECT_EQ(sender, Tiles.get());
      EXPECT_TRUE(Dispatcher().isMainThread());
      Loaded.push_back({x, y, z, t});
    };
    Tiles->OnErrorTile = [this](TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t) {
      EXPECT_NE(dynamic_cast<TTileInfo*>(sender), nullptr);
      EXPECT_TRUE(Dispatcher().isMainThread());
      Errors.push_back({x, y, z, t});
    };
    TTileServerInfo& info = *Tiles->TileServerInfo();
    info.setName("Loop");
    info.setStreamType(stPng);
    const std::string base = Server.Url("");
    const std::string refused = "http://127.0.0.1:" + std::to_string(Refusing.Port());
    info.setGetTileFilename([base, refused](std::string& url, int32_t x, int32_t y, int32_t z) {
      const std::string q = "?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=" + std::to_string(z);
      switch (x % 100) {
        case rPng: url = base + "/files/tiles/tile.png" + q; break;
        case rJpeg: url = base + "/files/tiles/tile.jpg" + q; break;
        case r404: url = base + "/status/404"; break;
        case rUnknown: url = base + "/files/tiles/unknown.bin" + q; break;
        case rCorruptVector: url = base + "/files/tiles/corrupt.mvt" + q; break;
        case rVector: url = base + "/files/mvt-fixtures/059/tile.mvt" + q; break;
        case rSlow:
        case rSlowOdd: url = base + "/slow/30000" + q; break;
        case rTruncated: url = base + "/files/tiles/truncated.png" + q; break;
        case rHugeHeader: url = base + "/files/tiles/huge_header.png" + q; break;
        case rBomb: url = base + "/files/tiles/bomb.png" + q; break;
        default: url = refused + "/tile.png"; break;
      }
    });
  }

  // One slow transfer in each of the four pools.
  void AskSlowEverywhere(int32_t y) {
    for (int32_t x : {int32_t{rSlow}, int32_t{rSlowOdd}})
      for (int32_t dy : {0, 1}) Ask(x, y + dy, 5);
  }

  void TearDown() override {
    Tiles.reset();
    TThreadTilePool::setFileReader(nullptr);
  }

  // Asks for a tile as a paint does on a cache miss: the pool by parity, nothing when the key
  // is pending, a request filled from the server's settings.
  void Ask(int32_t x, int32_t y, int32_t z) {
    const std::string key = Tiles->TileKey(x, y, z, true);
    const int32_t index = (x % 2 != 0) ? (y % 2 != 0 ? 0 : 1) : (y % 2 != 0 ? 2 : 3);
    TThreadTilePool* pool = Tiles->ThreadTilePool(index);
    ASSERT_NE(pool, nullptr);
    if (pool->isPending(key)) return;
    TTileServerInfo& info = *Tiles->TileServerInfo();
    TTileInfo* t = pool->TileInfoFactory()->GetTileInfo();
    t->setZXY(key);
    t->setX(x);
    t->setY(y);
    t->setZ(z);
    t->setLocalFilename(Tiles->LocalCache().empty() ? "" : Tiles->LocalTileFilename(tcpDraw, x, y, z));
    t->setUrl(t->LocalFilename());
    t->setTileServer(Tiles->TileServer());
    t->setMaxDayInCache(Tiles->MaxDayInCache());
    t->setIsRecentFile(false);
    t->setGetTileFilename(info.GetTileFilename());
    t->setGetTileStream(info.GetTileStream());
    t->setOnlyLocal(Tiles->OnlyLocal());
    t->setErrorTile(info.ErrorTile());
    t->setServerName(info.Name());
    t->setStyle(info.Style());
    t->setCacheEpoch(Tiles->CacheEpoch());
    t->setData(Tiles.get());
    t->setOnLoadLocalStream(info.OnLoadLocalStream());
    pool->get(t);  // taken by the pool, also when refused
  }

  bool Pump(const std::function<bool()>& done, uint32_t ms = 10000) { return Dispatcher().pumpUntil(done, ms); }

  TObject* Cached(int32_t x, int32_t y, int32_t z) {
    TThreadStringList& cache = *Tiles->CacheTile();
    const int index = cache.IndexOf(Tiles->TileKey(x, y, z, true));
    return index < 0 ? nullptr : cache.Objects(index);
  }

  // Declared first: freed after the tile server, whose clients keep connections to it.
  TestServer Server;
  test::TRefusingPort Refusing;
  test::TempDir Disk;
  std::unique_ptr<TOrvaneServer> Tiles;
  std::vector<TEvent> Loaded;
  std::vector<TEvent> Errors;
};

TEST_F(TileRoadTest, ImagesAreDecodedIntoTheCacheAndWrittenToDisk) {
  Ask(rPng, 3, 5);
  Ask(rJpeg, 4, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 2; }));
  EXPECT_TRUE(Errors.empty());
  for (const TEvent& e : Loaded) EXPECT_EQ(e.t, 2);  // stored, not for the zoom being drawn

  auto* png = dynamic_cast<TBitmap*>(Cached(rPng, 3, 5));
  auto* jpeg = dynamic_cast<TBitmap*>(Cached(rJpeg, 4, 5));
  ASSERT_NE(png, nullptr);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(png->Width(), 256);
  EXPECT_EQ(jpeg->Height(), 256);
  EXPECT_EQ(png->GetPixel(0, 0), 0xFF808080u);
  EXPECT_EQ(png->GetPixel(200, 10), 0xFFAAD3DFu);

  // The disk writer stores the bytes as received, one file per interval.
  const std::string file = Tiles->LocalTileFilename(tcpDraw, rPng, 3, 5);
  ASSERT_TRUE(Pump([&] { return fs::exists(file) && Tiles->ThreadSaveTile()->Count() == 0; }));
  EXPECT_EQ(fs::file_size(file), fs::file_size(test::DataFile("tiles/tile.png")));

  // Asked again with a fresh file on disk: served from disk, without the network.
  Tiles->ClearCache();
  const size_t before = Server.RequestCount();
  Ask(rPng, 3, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 3; }));
  EXPECT_EQ(Server.RequestCount(), before);
  EXPECT_NE(dynamic_cast<TBitmap*>(Cached(rPng, 3, 5)), nullptr);
}

TEST_F(TileRoadTest, FailuresReachTheOwnerWithTheirCodes) {
  struct Case {
    int32_t route;
    bool winInet;
    int32_t code;
  } cases[] = {
      {r404, false, 404},       // built-in client: the status
      {r404, true, 777},        // WinINet path: a failed download
      {rRefused, false, 777},   // no connection
      {rUnknown, false, 666},   // bytes of no known type
  };
  int32_t y = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route * 10 + c.winInet);
    Errors.clear();
    Tiles->setUseWinINET(c.winInet);
    Ask(c.route, ++y, 5);
    ASSERT_TRUE(Pump([&] { return !Errors.empty(); }));
    EXPECT_EQ(Errors[0].t, c.code);
    EXPECT_EQ(Errors[0].x, c.route);
    EXPECT_EQ(Cached(c.route, y, 5), nullptr);  // nothing cached: asked for again later
  }
  EXPECT_TRUE(Loaded.empty());
}

// Image bytes that do not decode are a failed tile: the owner hears why through OnErrorTile
// (never OnLoadTile), nothing reaches the disk, and a handler that asks for an error tile gets
// one, so the tile is not asked for again and the screen can complete.
TEST_F(TileRoadTest, ImagesThatDoNotDecodeAreErrorTiles) {
  struct Case {
    int32_t route;
    const char* reason;  // part of the request's ErrorReason
  } cases[] = {
      {rTruncated, "PNG"},
      {rHugeHeader, "PNG"},
      {rBomb, "PNG"},
  };
  std::vector<std::string> reasons;
  bool keepErrorTile = false;
  Tiles->OnErrorTile = [&](TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t) {
    auto* request = dynamic_cast<TTileInfo*>(sender);
    ASSERT_NE(request, nullptr);
    reasons.push_back(request->ErrorReason());
    Errors.push_back({x, y, z, t});
    if (keepErrorTile) request->setError(true);
  };
  int32_t y = 0;
  for (bool keep : {false, true}) {
    keepErrorTile = keep;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.route) + (keep ? " kept" : ""));
      Errors.clear();
      reasons.clear();
      Ask(c.route, ++y, 5);
      ASSERT_TRUE(Pump([&] { return !Errors.empty(); }));
      EXPECT_EQ(Errors[0].t, 666);
      EXPECT_EQ(Errors[0].y, y);
      EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
      TObject* expected = keep ? static_cast<TObject*>(Tiles->TileServerInfo()->ErrorTile()) : nullptr;
      EXPECT_EQ(Cached(c.route, y, 5), expected);
      EXPECT_FALSE(fs::exists(Tiles->LocalTileFilename(tcpDraw, c.route, y, 5)));
    }
  }
  Pump([] { return false; }, 100);
  EXPECT_TRUE(Loaded.empty());
  EXPECT_EQ(Tiles->ThreadSaveTile()->Count(), 0);
}

// A tile server that drips its answer, or sends a chunked answer without end, fails that tile
// within the tile limits (not the generic 15 minutes and 1 GiB) and frees its pool for the next
// tile at once.
TEST_F(TileRoadTest, ADrippingOrEndlessTileFailsWithinTheTileLimits) {
  struct TCase {
    const char* Name;
    bool Endless;           // an endless chunked answer, else one byte every 100 ms
    int32_t DeadlineMs;     // _TILE_REQUEST_DEADLINE
    int32_t LowSpeedLimit;  // _TILE_LOW_SPEED_LIMIT, over 400 ms
    const char* Reason;
  } cases[] = {
      {"dripping, cut for its low speed", false, 60000, 100, "too slow"},
      {"dripping, cut at the tile deadline", false, 800, 0, "deadline"},
      {"endless, cut at the tile body cap", true, 60000, 0, "larger than"},
  };
  int32_t y = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSetting<int32_t> deadline(_TILE_REQUEST_DEADLINE, c.DeadlineMs);
    TSetting<int32_t> limit(_TILE_LOW_SPEED_LIMIT, c.LowSpeedLimit);
    TSetting<int32_t> time(_TILE_LOW_SPEED_TIME, 400);
    std::atomic<int64_t> sent{0};
    test::TRawServer bad([&](test::TRawServer::TConnection& conn) {
      conn.ReadRequest();
      if (c.Endless) {
        if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
        const std::string piece = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";
        while (sent.load() < (int64_t{256} << 20) && conn.Send(piece)) sent += static_cast<int64_t>(piece.size());
      } else {
        if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 300\r\n\r\n")) return;
        for (int i = 0; i < 300; ++i)
          if (!conn.Pause(100) || !conn.Send("x")) return;
      }
    });
    const std::string badUrl = bad.Url("/tile.png");
    TTileServerInfo& info = *Tiles->TileServerInfo();
    const TOnMapServerTilePath good = info.GetTileFilename();
    info.setGetTileFilename([badUrl, good](std::string& url, int32_t x, int32_t yy, int32_t z) {
      if (x == 13)
        url = badUrl;
      else
        good(url, x, yy, z);
    });
    Errors.clear();
    Loaded.clear();
    std::string reason;
    Tiles->OnErrorTile = [&](TObject* sender, int32_t x, int32_t yy, int32_t z, int32_t t) {
      reason = static_cast<TTileInfo*>(sender)->ErrorReason();
      Errors.push_back({x, yy, z, t});
    };
    const auto started = std::chrono::steady_clock::now();
    Ask(13, y, 5);  // pool A (odd column and row)
    ASSERT_TRUE(Pump([&] { return !Errors.empty(); }, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));  // the drip lasts 30 s
    EXPECT_EQ(Errors[0].t, 777);
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    if (c.Endless) {
      EXPECT_LT(sent.load(), int64_t{48} << 20) << "read far beyond the tile cap";
    }
    // The same pool serves the next tile at once.
    Ask(rJpeg, y + 2, 5);
    ASSERT_TRUE(Pump([&] { return Loaded.size() == 1; }, 5000));
    EXPECT_NE(dynamic_cast<TBitmap*>(Cached(rJpeg, y + 2, 5)), nullptr);
    info.setGetTileFilename(good);
    y += 4;
  }
}

TEST_F(TileRoadTest, UnreadableDiskFileGives999) {
  const std::string file = Tiles->LocalTileFilename(tcpDraw, rPng, 1, 5);
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << "png bytes";
  // As root, permissions do not stop a read: the pools' file reader stands in for the failure.
  TThreadTilePool::setFileReader([](const std::string& name, TMemoryStream&) {
    throw EFOpenError("Cannot open file \"" + name + "\". Permission denied");
  });
  Tiles->setOnlyLocal(true);
  Ask(rPng, 1, 5);
  ASSERT_TRUE(Pump([&] { return !Errors.empty(); }));
  EXPECT_EQ(Errors[0].t, 999);
  EXPECT_EQ(Cached(rPng, 1, 5), nullptr);
  EXPECT_EQ(Server.RequestCount(), 0u);
}

TEST_F(TileRoadTest, OnlyLocalNeverUsesTheNetwork) {
  Tiles->setOnlyLocal(true);
  Ask(rPng, 1, 5);  // no file
  ASSERT_TRUE(Pump([&] { return !Errors.empty(); }));
  EXPECT_EQ(Errors[0].t, 666);

  const std::string file = Tiles->LocalTileFilename(tcpDraw, rPng, 2, 5);
  fs::create_directories(fs::path(file).parent_path());
  fs::copy_file(test::DataFile("tiles/tile.png"), file);
  Ask(rPng, 2, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 1; }));
  EXPECT_NE(dynamic_cast<TBitmap*>(Cached(rPng, 2, 5)), nullptr);
  EXPECT_EQ(Server.RequestCount(), 0u);
}

TEST_F(TileRoadTest, VectorTilesArriveDecodedAndCorruptOnesAreReportedOnce) {
  Tiles->TileServerInfo()->setStreamType(stVMT);
  Ask(rVector, 1, 5);
  Ask(rCorruptVector, 2, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 1 && Errors.size() == 1; }));
  auto* tile = dynamic_cast<TDecodedTile*>(Cached(rVector, 1, 5));
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(tile->getLayer("water"), nullptr);
  EXPECT_EQ(Errors[0].x, rCorruptVector);
  EXPECT_EQ(Errors[0].t, 666);
  // The failure ends the request: nothing asks for the tile again on its own.
  Pump([] { return false; }, 200);
  EXPECT_EQ(Server.RequestCount(), 2u);
  EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(TileRoadTest, PauseHoldsRequestsAndDropsResults) {
  Tiles->setPause(true);
  Ask(rPng, 1, 5);
  Pump([] { return false; }, 100);
  EXPECT_EQ(Server.RequestCount(), 0u);
  Tiles->setPause(false);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 1; }));

  // A tile that finishes while the server is paused is dropped without an event.
  Server.On("/held", [](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.DelayMs = 150;
    r.ContentType = "image/png";
    std::ifstream in(test::DataFile("tiles/tile.png"), std::ios::binary);
    r.Body.assign(std::istreambuf_iterator<char>(in), {});
  });
  const std::string held = Server.Url("/held");
  Tiles->TileServerInfo()->setGetTileFilename(
      [held](std::string& url, int32_t, int32_t, int32_t) { url = held; });
  Ask(rPng, 2, 5);
  ASSERT_TRUE(Pump([&] { return Server.RequestCount() == 2; }));
  Tiles->setPause(true);
  Pump([] { return false; }, 400);
  EXPECT_EQ(Loaded.size(), 1u);
  EXPECT_EQ(Cached(rPng, 2, 5), nullptr);
}

TEST_F(TileRoadTest, CancelDropsResultsAndReloadReplacesBusyPools) {
  AskSlowEverywhere(1);
  ASSERT_TRUE(Pump([&] { return Server.RequestCount() == 4; }));
  // reLoad aborts the four slow transfers (without waiting for them) and starts new pools.
  Tiles->reLoadNoWait();
  Tiles->setCancel(true);
  Ask(rPng, 1, 5);
  Pump([] { return false; }, 200);
  EXPECT_TRUE(Loaded.empty());  // dropped while cancelled
  Tiles->setCancel(false);
  Ask(rPng, 3, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() == 1; }));
  EXPECT_EQ(Loaded[0].y, 3);

  // The waiting reLoad, while requests are in flight in every pool.
  AskSlowEverywhere(5);
  Ask(rPng + 100, 9, 5);
  Tiles->reLoad();
  Ask(rJpeg, 9, 5);
  ASSERT_TRUE(Pump([&] { return Loaded.size() >= 2; }));
}

TEST_F(TileRoadTest, DestructionWithRequestsInFlight) {
  // Slow transfers in every pool, a network failure waiting for the main thread, results
  // queued to the main thread and disk copies queued to the writer.
  AskSlowEverywhere(1);
  for (int32_t y = 1; y <= 4; ++y) Ask(rPng + 100 * y, y, 6);
  Ask(rRefused, 1, 7);
  ASSERT_TRUE(Pump([&] { return Server.RequestCount() >= 4; }));
  std::atomic<bool> destroyed{false};
  Tiles->OnLoadTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t) { EXPECT_FALSE(destroyed.load()); };
  Tiles->OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t) { EXPECT_FALSE(destroyed.load()); };
  Tiles.reset();
  destroyed = true;
  Dispatcher().pump();  // nothing of the server is left to run
  EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
}

}  // namespace
}  // namespace orvane
