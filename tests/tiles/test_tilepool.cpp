// Tile requests, their factories, the download pools, the disk writer and the hand-back worker,
// with the loopback server standing in for tile providers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwThreadGraphics.h"

namespace orvane {
namespace {

using test::TestServer;
namespace fs = std::filesystem;

std::string ReadPoolFixture(const std::string& relative) {
  std::ifstream in(test::DataFile(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WritePoolFile(const std::string& name, const std::string& bytes) {
  fs::create_directories(fs::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << bytes;
}

void FillStream(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.Seek(0, soFromBeginning);
}

std::string TextOf(TMemoryStream* s) { return std::string(s->Bytes().begin(), s->Bytes().end()); }

// What the main thread saw of one hand-back.
struct THandedBack {
  std::string Key;
  int32_t ErrorCode = 0;
  bool Error = false;
  TStreamType Type = stNone;
  std::string Bytes;
  bool OnMainThread = false;
  bool StillInProgress = false;  // the pool was still inside the step (synchronous hand-back)
  bool HasVectorTile = false;
  TTileBitmapState BitmapState = tbsNone;
  int32_t BitmapWidth = 0;  // of the bitmap decoded by the pool, 0 when none
  int32_t ThreadIndex = -1;
};

// A pool whose hand-backs are recorded and released, and helpers to fill requests.
class PoolTest : public ::testing::Test {
protected:
  void SetUp() override { _USE_WININET.store(false); }
  void TearDown() override {
    Pool.reset();
    TThreadTilePool::setFileReader(nullptr);
  }

  void MakePool(bool suspended = false, uint32_t interval = 1) {
    Pool = TThreadTilePool::Create(
        2, suspended, interval,
        [this](TObject* sender) {
          auto* t = static_cast<TTileInfo*>(sender);
          THandedBack h;
          h.Key = t->ZXY();
          h.ErrorCode = t->ErrorCode();
          h.Error = t->Error();
          h.Type = t->StreamType();
          h.Bytes = TextOf(t->Stream());
          h.OnMainThread = Dispatcher().isMainThread();
          h.StillInProgress = Pool && Pool->isPending(t->ZXY());
          h.ThreadIndex = t->ThreadIndex();
          auto vmt = t->PopTileVMT();
          h.HasVectorTile = vmt && vmt->getLayer("water") != nullptr;
          h.BitmapState = t->TileBitmapState();
          if (const TBitmap* bitmap = t->TileBitmap()) h.BitmapWidth = bitmap->Width();
          Results.push_back(h);
          t->Release();  // with its bitmap: the factory must drop it
        });
    Factory = Pool->TileInfoFactory();
  }

  TTileInfo* Request(const std::string& key, const std::string& url) {
    TTileInfo* t = Factory->GetTileInfo();
    t->setZXY(key);
    t->setUrl(url);
    t->setX(1);
    t->setY(2);
    t->setZ(3);
    t->setLocalFilename("");
    t->setMaxDayInCache(7.0);
    t->setOnlyLocal(false);
    t->setGetTileFilename(nullptr);
    t->setGetTileStream(nullptr);
    t->setOnLoadLocalStream(nullptr);
    return t;
  }

  bool WaitResults(size_t n, uint32_t timeoutMs = 10000) {
    return Dispatcher().pumpUntil([&] { return Results.size() >= n; }, timeoutMs);
  }

  // Every request handed out went back to the factory.
  bool AllReturned(uint32_t timeoutMs = 5000) {
    return Dispatcher().pumpUntil([&] { return Factory->Count() == TTileInfoFactory::MaxCache; }, timeoutMs);
  }

  // Started on first use (only the tests that download need it).
  TestServer& Srv() {
    if (!FServer) FServer = std::make_unique<TestServer>();
    return *FServer;
  }

  std::unique_ptr<TestServer> FServer;
  std::vector<THandedBack> Results;
  TThreadTilePoolPtr Pool;
  std::shared_ptr<TTileInfoFactory> Factory;
};

// ---------------------------------------------------------------------------------------------

TEST(TileStreamType, DetectsImagesVectorTilesAndJsonText) {
  struct Case {
    std::string bytes;
    TStreamType type;
  } cases[] = {
      {ReadPoolFixture("tiles/tile.png"), stPng},
      {ReadPoolFixture("tiles/tile.jpg"), stJpeg},
      {ReadPoolFixture("mvt-fixtures/059/tile.mvt"), stVMT},
      {"{\"type\":\"FeatureCollection\"}", stGeoJSON},
      {"\xEF\xBB\xBF \r\n\t[1,2]", stGeoJSON},
      {"<html>not found</html>", stNone},
      {ReadPoolFixture("tiles/unknown.bin"), stNone},
      {"", stNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    TMemoryStream s;
    FillStream(s, c.bytes);
    s.Seek(3, soFromBeginning);
    EXPECT_EQ(DetectTileStreamType(&s), c.type);
    EXPECT_EQ(s.Position(), 0);
  }
  EXPECT_EQ(DetectTileStreamType(nullptr), stNone);
}

TEST(TileInfo, DataStringShowsServerTextOnly) {
  TTileInfo* t = new TTileInfo();
  FillStream(*t->Stream(), "Quota exceeded");
  EXPECT_EQ(t->DataString(), "Quota exceeded");
  FillStream(*t->Stream(), "{\"error\":\"bad key\"}");
  EXPECT_EQ(t->DataString(), "{\"error\":\"bad key\"}");
  FillStream(*t->Stream(), ReadPoolFixture("tiles/tile.png"));
  EXPECT_EQ(t->DataString(), "");
  FillStream(*t->Stream(), std::string("\x00\x01\xff\xfe", 4));
  EXPECT_EQ(t->DataString(), "binary file");
  t->Release();  // no factory: freed
}

TEST(TileInfoFactory, RecyclesUpTo32AndResetsCounters) {
  auto factory = std::make_shared<TTileInfoFactory>();
  EXPECT_EQ(factory->Count(), 32);
  std::vector<TTileInfo*> out;
  for (int i = 0; i < 40; ++i) out.push_back(factory->GetTileInfo());
  EXPECT_EQ(factory->Count(), 0);
  out[0]->setServerName("OSM");
  out[0]->setStyle("dark");
  out[0]->setErrorCode(404);
  out[0]->setMaxReloadErrorTile(3);
  out[0]->setZXY("3/1/2");
  FillStream(*out[0]->Stream(), ReadPoolFixture("tiles/tile.png"));
  ASSERT_TRUE(out[0]->LoadTileBitmap());  // as a pool leaves a raster tile
  ASSERT_EQ(out[0]->TileBitmapState(), tbsDecoded);
  TTileInfo* first = out[0];
  for (TTileInfo* t : out) t->Release();
  EXPECT_EQ(factory->Count(), 32);  // the other 8 were freed

  TTileInfo* again = factory->GetTileInfo();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->ServerName(), "");
  EXPECT_EQ(again->Style(), "");
  EXPECT_EQ(again->ErrorCode(), 0);
  EXPECT_EQ(again->MaxReloadErrorTile(), 0);
  EXPECT_EQ(again->ZXY(), "3/1/2");  // other fields keep their values
  EXPECT_EQ(again->TileBitmap(), nullptr);  // a recycled request holds no decoded tile
  EXPECT_EQ(again->TileBitmapState(), tbsNone);
  again->Release();
  factory->ReleaseTileInfo(nullptr);
}

TEST(TileInfo, DecodedBitmapFollowsTheBytes) {
  TTileInfo* t = new TTileInfo();
  FillStream(*t->Stream(), ReadPoolFixture("tiles/tile.jpg"));
  ASSERT_TRUE(t->LoadTileBitmap());
  ASSERT_NE(t->TileBitmap(), nullptr);
  EXPECT_EQ(t->TileBitmap()->Height(), 256);
  std::unique_ptr<TBitmap> taken = t->PopTileBitmap();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(t->TileBitmap(), nullptr);
  EXPECT_EQ(t->TileBitmapState(), tbsNone);

  // New bytes make the former bitmap meaningless.
  ASSERT_TRUE(t->LoadTileBitmap());
  t->setStream(nullptr);
  EXPECT_EQ(t->TileBitmap(), nullptr);
  EXPECT_EQ(t->TileBitmapState(), tbsNone);

  for (const std::string& bytes : {std::string(), std::string("\x89PNG\r\n\x1a\n truncated"), std::string("text")}) {
    FillStream(*t->Stream(), bytes);
    EXPECT_FALSE(t->LoadTileBitmap());
    EXPECT_EQ(t->TileBitmapState(), tbsFailed);
    EXPECT_EQ(t->TileBitmap(), nullptr);
  }
  t->Release();
}

TEST(TileInfoFactory, OutlivesItsOwnerWhileRequestsAreOut) {
  std::vector<TTileInfo*> out;
  {
    auto factory = std::make_shared<TTileInfoFactory>();
    for (int i = 0; i < 5; ++i) out.push_back(factory->GetTileInfo());
  }
  // Released from several threads after the owner dropped the factory: the last release frees
  // it (AddressSanitizer and ThreadSanitizer watch this).
  std::vector<std::thread> threads;
  for (TTileInfo* t : out) threads.emplace_back([t] { t->Release(); });
  for (auto& th : threads) th.join();
}

TEST(MemoryStreamFactory, KeepsUpTo25EmptiedStreams) {
  TMemoryStreamFactory factory;
  std::vector<TMemoryStream*> out;
  for (int i = 0; i < 30; ++i) {
    out.push_back(factory.GetMemoryStream());
    FillStream(*out.back(), "abc");
  }
  for (auto* s : out) factory.ReleaseMemoryStream(s);
  factory.ReleaseMemoryStream(nullptr);
  EXPECT_EQ(factory.Count(), 25);
  TMemoryStream* s = factory.GetMemoryStream();
  EXPECT_EQ(s->Size(), 0);
  factory.ReleaseMemoryStream(s);
}

// ---------------------------------------------------------------------------------------------
// The queue (a suspended pool: nothing is taken from it)

TEST_F(PoolTest, QueueIsNewestFirstAndDropsTheOldestBeyondTheLimit) {
  MakePool(true);
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(Pool->get(Request("k" + std::to_string(i), "")));
  EXPECT_EQ(Pool->Count(), 9);
  EXPECT_EQ(Factory->Count(), 32 - 9);
  EXPECT_FALSE(Pool->get(Request("k9", "")));
  EXPECT_EQ(Pool->Count(), 9);
  EXPECT_EQ(Factory->Count(), 32 - 9);  // the oldest went back to the factory
  EXPECT_FALSE(Pool->isPending("k0"));
  EXPECT_TRUE(Pool->isPending("K9"));  // keys ignore case

  Pool->setMaxTilesPending(0);  // counts as 1: two entries
  EXPECT_FALSE(Pool->get(Request("k10", "")));
  EXPECT_EQ(Pool->Count(), 2);
  Pool->Clear();
  EXPECT_EQ(Pool->Count(), 0);
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, IsPendingMovesTheKeyToTheHead) {
  MakePool(true);
  for (int i = 0; i < 5; ++i) Pool->get(Request("k" + std::to_string(i), ""));
  // Queue: k4 k3 k2 k1 k0; k1 is at index 3 and is swapped with the head.
  EXPECT_TRUE(Pool->isPending("k1"));
  EXPECT_FALSE(Pool->isPending("k7"));
  // Queue: k1 k3 k2 k4 k0. With limit 1 (two entries) a new request keeps only itself and k1.
  Pool->setMaxTilesPending(1);
  Pool->get(Request("k5", ""));
  EXPECT_EQ(Pool->Count(), 2);
  EXPECT_TRUE(Pool->isPending("k1"));
  EXPECT_FALSE(Pool->isPending("k4"));
  EXPECT_FALSE(Pool->isPending("k3"));
  Pool->Clear();
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, AddAppendsOnceAndRemoveReleases) {
  MakePool(true);
  Pool->get(Request("a", ""));
  Pool->Add(Request("b", ""));
  Pool->Add(Request("b", ""));  // already queued: released
  EXPECT_EQ(Pool->Count(), 2);
  TTileInfo* probe = Request("a", "");
  Pool->Remove(probe);
  probe->Release();
  EXPECT_EQ(Pool->Count(), 1);
  EXPECT_FALSE(Pool->isPending("a"));
  Pool->Clear();
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, AfterDoTermineNothingIsQueued) {
  MakePool();
  Pool->doTermine();
  EXPECT_TRUE(Pool->get(Request("a", "")));  // refused and released by the pool
  EXPECT_FALSE(Pool->isPending("a"));
  EXPECT_TRUE(AllReturned());
}

// get takes the request whatever it answers: a refused request is released by the pool, so a
// caller that never touches the request again neither leaks nor releases it twice. The factory's
// count shows every request out of it at each step.
TEST_F(PoolTest, GetTakesTheRequestForEveryAnswer) {
  struct TCase {
    const char* Name;
    bool Running;  // a pool thread that holds the key "busy" in progress, else suspended
    int Queued;    // requests queued before (keys q0, q1, ...)
    bool Terminated;
    const char* Key;
    bool Refused;
    int OutAfter;  // requests out of the factory after the call
  };
  const std::vector<TCase> cases = {
      {"terminated pool", false, 0, true, "a", true, 0},
      {"the same key in progress, in another case", true, 0, false, "BUSY", true, 1},
      {"a full queue drops its oldest request and keeps the new one", false, 9, false, "new", false, 9},
      {"a queued key is queued again", false, 3, false, "q1", false, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    MakePool(!c.Running);
    if (c.Running) {
      TTileInfo* busy = Request("busy", "");
      busy->setGetTileStream([&](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        FillStream(s, ReadPoolFixture("tiles/tile.png"));
      });
      ASSERT_FALSE(Pool->get(busy));
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    for (int i = 0; i < c.Queued; ++i) ASSERT_FALSE(Pool->get(Request("q" + std::to_string(i), "")));
    if (c.Terminated) Pool->doTermine();

    EXPECT_EQ(Pool->get(Request(c.Key, "")), c.Refused);
    EXPECT_EQ(TTileInfoFactory::MaxCache - Factory->Count(), c.OutAfter);
    if (c.Queued > Pool->MaxTilesPending()) {
      EXPECT_TRUE(Pool->isPending(c.Key));
      EXPECT_FALSE(Pool->isPending("q0"));  // the oldest went back to the factory
    }

    if (c.Running) {
      {
        std::lock_guard<std::mutex> lock(m);
        release = true;
      }
      cv.notify_all();
      ASSERT_TRUE(WaitResults(1));
    }
    Pool->Clear();
    EXPECT_TRUE(AllReturned());
    Pool.reset();
    Results.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// One step against the loopback server

TEST_F(PoolTest, DownloadsAreHandedBackWithTheirCodes) {
  test::TRefusingPort refusing;
  // Raster tiles come back decoded by the pool; bytes that only look like a PNG are marked as
  // no usable image and come back as a failed request (666, Error set).
  const std::string truncated = ReadPoolFixture("tiles/tile.png").substr(0, 60);
  Srv().On("/truncated.png", [&](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.ContentType = "image/png";
    r.Body = truncated;
  });
  struct Case {
    std::string path;  // empty: the refusing port
    int32_t code;
    bool error;
    TStreamType type;
    bool sync;
    TTileBitmapState bitmap;
  } cases[] = {
      {"/files/tiles/tile.png", 200, false, stPng, false, tbsDecoded},
      {"/files/tiles/tile.jpg", 200, false, stJpeg, false, tbsDecoded},
      {"/truncated.png", 666, true, stPng, false, tbsFailed},
      {"/files/tiles/tile.geojson", 200, false, stGeoJSON, false, tbsNone},
      {"/status/404", 404, false, stNone, false, tbsNone},
      {"/files/tiles/unknown.bin", 666, false, stNone, false, tbsNone},
      {"", 777, true, stNone, true, tbsNone},
  };
  MakePool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Results.clear();
    const std::string url =
        c.path.empty() ? "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/t.png" : Srv().Url(c.path);
    ASSERT_FALSE(Pool->get(Request(c.path.empty() ? "refused" : c.path, url)));
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(Results[0].ErrorCode, c.code);
    EXPECT_EQ(Results[0].Error, c.error);
    EXPECT_EQ(Results[0].Type, c.type);
    EXPECT_TRUE(Results[0].OnMainThread);
    EXPECT_EQ(Results[0].ThreadIndex, 2);
    EXPECT_EQ(Results[0].BitmapState, c.bitmap);
    EXPECT_EQ(Results[0].BitmapWidth, c.bitmap == tbsDecoded ? 256 : 0);
    if (c.sync) {
      EXPECT_TRUE(Results[0].StillInProgress);
    }
  }
  EXPECT_EQ(Pool->GetCount(), 5);  // answered with 200 and not empty, the unknown bytes too
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, NetworkFailureEmptiesTheQueue) {
  test::TRefusingPort refusing;
  MakePool(true);
  const std::string dead = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
  for (int i = 0; i < 4; ++i) Pool->get(Request("k" + std::to_string(i), dead + std::to_string(i)));
  Pool->Start();
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(Results[0].Key, "k3");  // newest first
  EXPECT_EQ(Results[0].ErrorCode, 777);
  EXPECT_TRUE(AllReturned());
  EXPECT_EQ(Pool->Count(), 0);
  EXPECT_EQ(Results.size(), 1u);
}

TEST_F(PoolTest, WinInetPathKnowsOnlySuccessOrFailure) {
  MakePool();
  Pool->setUSE_WININET(true);
  Pool->get(Request("a", Srv().Url("/files/tiles/tile.png")));
  ASSERT_TRUE(WaitResults(1));
  Pool->get(Request("b", Srv().Url("/status/404")));
  ASSERT_TRUE(WaitResults(2));
  EXPECT_EQ(Results[0].ErrorCode, 0);
  EXPECT_EQ(Results[0].Type, stPng);
  EXPECT_EQ(Results[1].ErrorCode, 777);
  EXPECT_TRUE(Results[1].Error);
}

TEST_F(PoolTest, VectorTilesAreDecodedOnThePoolAndCorruptOnesComeBackAsErrors) {
  MakePool();
  Pool->get(Request("good", Srv().Url("/files/mvt-fixtures/059/tile.mvt")));
  ASSERT_TRUE(WaitResults(1));
  Pool->get(Request("bad", Srv().Url("/files/tiles/corrupt.mvt")));
  ASSERT_TRUE(WaitResults(2));
  EXPECT_EQ(Results[0].ErrorCode, 200);
  EXPECT_TRUE(Results[0].HasVectorTile);
  EXPECT_EQ(Results[1].Key, "bad");
  EXPECT_EQ(Results[1].ErrorCode, 666);
  EXPECT_TRUE(Results[1].Error);
  EXPECT_FALSE(Results[1].HasVectorTile);
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, LocalSourcesComeBeforeTheNetwork) {
  test::TempDir dir;
  const std::string png = ReadPoolFixture("tiles/tile.png");
  const std::string fresh = dir.file("fresh.png");
  const std::string old = dir.file("old.png");
  WritePoolFile(fresh, png);
  WritePoolFile(old, "stale bytes");
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  const std::string url = Srv().Url("/files/tiles/tile.jpg");

  MakePool();
  struct Case {
    const char* name;
    std::function<void(TTileInfo*)> setup;
    int32_t code;
    bool error;
    TStreamType type;
    size_t requests;  // seen by the server
  } cases[] = {
      {"recent disk file", [&](TTileInfo* t) { t->setLocalFilename(fresh); }, 0, false, stPng, 0},
      {"old disk file is fetched again", [&](TTileInfo* t) { t->setLocalFilename(old); }, 200, false, stJpeg, 1},
      {"old disk file, local only",
       [&](TTileInfo* t) {
         t->setLocalFilename(old);
         t->setOnlyLocal(true);
       },
       0, false, stNone, 0},
      {"no file, local only", [&](TTileInfo* t) { t->setOnlyLocal(true); }, 666, true, stNone, 0},
      {"not a URL and no file", [&](TTileInfo* t) { t->setUrl("tiles/3/1/2.png"); }, 666, true, stNone, 0},
      {"local store hook",
       [&](TTileInfo* t) {
         t->setOnLoadLocalStream([&](TObject*, int32_t, int32_t, int32_t, TMemoryStream& s, bool& handled) {
           FillStream(s, png);
           handled = true;
         });
       },
       0, false, stPng, 0},
      {"stream source with unknown bytes",
       [&](TTileInfo* t) {
         t->setGetTileStream(
             [](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) { FillStream(s, ReadPoolFixture("tiles/unknown.bin")); });
       },
       666, false, stNone, 0},
      {"stream source with nothing", [&](TTileInfo* t) {
         t->setGetTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {});
       }, 0, false, stNone, 0},
      {"URL builder", [&](TTileInfo* t) {
         t->setUrl("");
         t->setGetTileFilename([&](std::string& name, int32_t x, int32_t y, int32_t z) {
           name = Srv().Url("/files/tiles/tile.png?x=" + std::to_string(x) + "&y=" + std::to_string(y) +
                             "&z=" + std::to_string(z));
         });
       }, 200, false, stPng, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Results.clear();
    Srv().ClearRequests();
    TTileInfo* t = Request(c.name, url);  // a key per case: the last one may still be in progress
    c.setup(t);
    Pool->get(t);
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(Results[0].ErrorCode, c.code);
    EXPECT_EQ(Results[0].Error, c.error);
    EXPECT_EQ(Results[0].Type, c.type);
    EXPECT_EQ(Srv().RequestCount(), c.requests);
  }
  EXPECT_EQ(Srv().Requests().back().Query, "x=1&y=2&z=3");
  EXPECT_TRUE(AllReturned());
}

TEST_F(PoolTest, UnreadableDiskFileGives999) {
  test::TempDir dir;
  const std::string file = dir.file("3/1/2.png");
  WritePoolFile(file, ReadPoolFixture("tiles/tile.png"));
  TThreadTilePool::setFileReader([](const std::string& name, TMemoryStream&) {
    throw EFOpenError("Cannot open file \"" + name + "\". Permission denied");
  });
  MakePool();
  TTileInfo* t = Request("3/1/2", "");
  t->setLocalFilename(file);
  Pool->get(t);
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(Results[0].ErrorCode, 999);
  EXPECT_EQ(Results[0].Type, stNone);
}

TEST_F(PoolTest, TimeOutsAreApplied) {
  test::TStalledListener stalled;
  MakePool();
  Pool->setConnexionTimout(200);
  Pool->setResponseTimout(200);
  Pool->get(Request("connect", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/t.png"));
  ASSERT_TRUE(WaitResults(1));
  Pool->get(Request("read", Srv().Url("/slow/60000")));
  ASSERT_TRUE(WaitResults(2));
  EXPECT_EQ(Results[0].ErrorCode, 777);
  EXPECT_EQ(Results[1].ErrorCode, 777);
}

TEST_F(PoolTest, HeadersReachTheServer) {
  MakePool();
  Pool->setUserAgent("Agent/1");
  Pool->setCustomHeader("X-Key", "secret");
  EXPECT_EQ(Pool->getCustomHeader("x-key"), "secret");
  EXPECT_EQ(Pool->getCustomHeader("User-Agent"), "Agent/1");
  for (bool winInet : {false, true}) {
    Pool->setUSE_WININET(winInet);
    Pool->get(Request(winInet ? "w" : "b", Srv().Url("/files/tiles/tile.png")));
    ASSERT_TRUE(WaitResults(winInet ? 2 : 1));
  }
  Pool->ForceDisconnect();
  Pool->setUSE_WININET(false);
  Pool->get(Request("f", Srv().Url("/files/tiles/tile.png")));
  ASSERT_TRUE(WaitResults(3));
  const auto requests = Srv().Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i].HeaderValue("User-Agent"), "Agent/1");
    EXPECT_EQ(requests[i].HeaderValue("X-Key"), "secret");
  }
  EXPECT_EQ(requests[2].HeaderValue("User-Agent"), "TLWOrvane/5.5");
  EXPECT_FALSE(requests[2].HasHeader("X-Key"));
}

TEST_F(PoolTest, InProgressKeyIsRefusedAndReportedPending) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  MakePool();
  TTileInfo* t = Request("busy", "");
  t->setGetTileStream([&](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    FillStream(s, ReadPoolFixture("tiles/tile.png"));
  });
  Pool->get(t);
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  EXPECT_TRUE(Pool->isPending("BUSY"));
  EXPECT_TRUE(Pool->isDownLoad());
  EXPECT_TRUE(Pool->get(Request("busy", "")));  // released by the pool
  EXPECT_EQ(Pool->Count(), 0);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // Done by the pool and on its way to the main thread, which has not taken it yet: still
  // pending, so a paint in between does not ask for it a second time.
  ASSERT_TRUE(Dispatcher().waitUntil([&] { return Dispatcher().pendingCalls() > 0 && !Pool->isDownLoad(); }, 10000));
  EXPECT_TRUE(Results.empty());
  EXPECT_TRUE(Pool->isPending("busy"));
  EXPECT_TRUE(Pool->get(Request("busy", "")));
  ASSERT_TRUE(WaitResults(1));
  EXPECT_EQ(Results[0].Type, stPng);
  EXPECT_FALSE(Results[0].StillInProgress);  // taken: no longer pending when handed over
  EXPECT_FALSE(Pool->isPending("busy"));
  EXPECT_TRUE(AllReturned());
}

// ---------------------------------------------------------------------------------------------
// Pause, stop and freeing with work in flight

TEST_F(PoolTest, PauseHoldsTheQueueAndDropsResults) {
  MakePool();
  Pool->setPause(true);
  Pool->get(Request("a", Srv().Url("/files/tiles/tile.png")));
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_EQ(Pool->Count(), 1);
  EXPECT_EQ(Srv().RequestCount(), 0u);
  Pool->setPause(false);
  ASSERT_TRUE(WaitResults(1));

  // A result finished while paused is released, not handed back.
  std::atomic<bool> inHook{false};
  std::atomic<bool> go{false};
  TTileInfo* t = Request("b", "");
  t->setGetTileStream([&](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
    inHook = true;
    while (!go) std::this_thread::yield();
    FillStream(s, ReadPoolFixture("tiles/tile.png"));
  });
  Pool->get(t);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return inHook.load(); }, 10000));
  Pool->setPause(true);
  go = true;
  EXPECT_TRUE(AllReturned());
  EXPECT_EQ(Results.size(), 1u);
}

TEST_F(PoolTest, FreeingCancelsQueuedHandBacks) {
  MakePool();
  Pool->get(Request("a", Srv().Url("/files/tiles/tile.png")));
  // The result is queued to the main thread, which is not pumped before the pool goes.
  ASSERT_TRUE(Dispatcher().waitUntil([&] { return Dispatcher().pendingCalls() > 0; }, 10000));
  Pool.reset();
  Dispatcher().pump();
  EXPECT_TRUE(Results.empty());
  EXPECT_EQ(Factory->Count(), 32);  // the dropped call gave the request back
}

TEST_F(PoolTest, FreeingAbortsARunningTransferAndReleasesASynchronousHandBack) {
  test::TStalledListener stalled;
  test::TRefusingPort refusing;
  MakePool();
  Pool->setConnexionTimout(120000);
  Pool->get(Request("stalled", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/t.png"));
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Pool->isDownLoad() && Pool->Count() == 0; }, 10000));
  Dispatcher().pumpUntil([] { return false; }, 50);  // let the transfer start
  const auto start = std::chrono::steady_clock::now();
  Pool.reset();
  // A hang guard, far below the 120 s connect time-out: the transfer was aborted.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(Results.empty());
  EXPECT_EQ(Factory->Count(), 32);

  // A worker blocked in a synchronous hand-back (777) while the main thread frees the pool.
  MakePool();
  Pool->get(Request("dead", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/t.png"));
  // Not a dispatcher wait: those would run the synchronous call.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Dispatcher().pendingCalls() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(Dispatcher().pendingCalls(), 0u);
  Pool.reset();
  EXPECT_TRUE(Results.empty());
  EXPECT_EQ(Factory->Count(), 32);
}

TEST_F(PoolTest, ManyRequestsFromManyPoolsComeBackOnce) {
  constexpr int kTiles = 60;
  std::vector<TThreadTilePoolPtr> pools;
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    pools.push_back(TThreadTilePool::Create(i, false, 0, [&](TObject* sender) {
      auto* t = static_cast<TTileInfo*>(sender);
      EXPECT_EQ(t->ErrorCode(), 200);
      seen.push_back(t->ZXY());
      t->Release();
    }));
  }
  int next = 0;
  ASSERT_TRUE(Dispatcher().pumpUntil(
      [&] {
        for (; next < kTiles; ++next) {
          auto& pool = pools[next % 4];
          if (pool->Count() >= 8) break;
          TTileInfo* t = pool->TileInfoFactory()->GetTileInfo();
          t->setZXY("z/" + std::to_string(next));
          t->setUrl(Srv().Url("/files/tiles/tile.png?n=" + std::to_string(next)));
          t->setLocalFilename("");
          t->setOnlyLocal(false);
          t->setGetTileFilename(nullptr);
          t->setGetTileStream(nullptr);
          t->setOnLoadLocalStream(nullptr);
          pool->get(t);
        }
        return static_cast<int>(seen.size()) == kTiles;
      },
      30000));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// ---------------------------------------------------------------------------------------------
// Disk writer and hand-back worker

TEST(ThreadSaveTile, WritesQueuedTilesAndReleasesEveryRequest) {
  test::TempDir dir;
  auto factory = std::make_shared<TTileInfoFactory>();
  const std::string png = ReadPoolFixture("tiles/tile.png");
  auto tile = [&](const std::string& bytes) {
    TTileInfo* t = factory->GetTileInfo();
    FillStream(*t->Stream(), bytes);
    return t;
  };
  {
    auto writer = TThreadSaveTile::Create(false, 1);
    writer->Add(dir.file("OSM/3/1/2.png"), tile(png));
    writer->Add("", tile("skipped"));
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return writer->Count() == 0; }, 10000));
    EXPECT_TRUE(Dispatcher().pumpUntil([&] { return factory->Count() == 32; }, 10000));
    std::ifstream in(dir.file("OSM/3/1/2.png"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);
  }
  {
    // Suspended: nothing is written until the writer is freed, which writes what is queued;
    // Remove and a terminated writer release at once.
    auto writer = TThreadSaveTile::Create(true, 1);
    writer->Add(dir.file("a/1.png"), tile("one"));
    writer->Add(dir.file("a/2.png"), tile("two"));
    writer->Remove(dir.file("a/2.png"));
    EXPECT_EQ(writer->Count(), 1);
    EXPECT_EQ(factory->Count(), 31);
    writer.reset();
    EXPECT_TRUE(fs::exists(dir.file("a/1.png")));
    EXPECT_FALSE(fs::exists(dir.file("a/2.png")));
    EXPECT_EQ(factory->Count(), 32);
  }
  {
    auto writer = TThreadSaveTile::Create(false, 1000);
    writer->Add(dir.file("b/1.png"), tile("one"));
    writer->doTermine();
    writer->Add(dir.file("b/2.png"), tile("two"));
    EXPECT_EQ(writer->Count(), 0);
    writer.reset();
    EXPECT_FALSE(fs::exists(dir.file("b")));
    EXPECT_EQ(factory->Count(), 32);
  }
  // An unwritable target is swallowed and its request still released.
  {
    auto writer = TThreadSaveTile::Create(false, 1);
    WritePoolFile(dir.file("file"), "x");
    writer->Add(dir.file("file/under/a/file.png"), tile("x"));
    EXPECT_TRUE(Dispatcher().pumpUntil([&] { return factory->Count() == 32; }, 10000));
  }
}

// A worker made running gets its thread with its first job: a map that never saves a tile or
// hands an object over keeps no idle thread for it; a worker stopped before any job never gets one.
TEST(ThreadWorkers, ARunningWorkerStartsItsThreadWithItsFirstJob) {
  test::TempDir dir;
  auto factory = std::make_shared<TTileInfoFactory>();
  {
    auto writer = TThreadSaveTile::Create(false, 1);
    EXPECT_FALSE(writer->Started());
    TTileInfo* t = factory->GetTileInfo();
    FillStream(*t->Stream(), "bytes");
    writer->Add(dir.file("c/1.png"), t);
    EXPECT_TRUE(writer->Started());
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return fs::exists(dir.file("c/1.png")) && writer->Count() == 0; }, 10000));
    auto stopped = TThreadSaveTile::Create(false, 1);
    stopped->doTermine();
    TTileInfo* u = factory->GetTileInfo();
    FillStream(*u->Stream(), "bytes");
    stopped->Add(dir.file("c/2.png"), u);
    EXPECT_FALSE(stopped->Started());
  }
  int handed = 0;
  auto sender = TThreadSendObject::Create(false, [&](TObject* o) {
    ++handed;
    delete o;
  });
  EXPECT_FALSE(sender->Started());
  EXPECT_TRUE(sender->Add(new TObject()));
  EXPECT_TRUE(sender->Started());
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return handed == 1; }, 10000));
}

// An object that counts its instances.
struct TCounted : TObject {
  static inline std::atomic<int> Alive{0};
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

TEST(ThreadSendObject, HandsObjectsToTheMainThreadOneAtATime) {
  std::vector<TObject*> got;
  {
    auto worker = TThreadSendObject::Create(false, [&](TObject* o) {
      EXPECT_TRUE(Dispatcher().isMainThread());
      got.push_back(o);
      delete o;
    });
    auto* a = new TCounted();
    EXPECT_TRUE(worker->Add(a));
    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return got.size() == 1; }, 10000));
    EXPECT_EQ(got[0], a);
    worker->doTermine();
    auto* b = new TCounted();
    EXPECT_FALSE(worker->Add(b));
    delete b;
  }
  {
    auto worker = TThreadSendObject::Create(true, [&](TObject* o) { delete o; });
    auto* a = new TCounted();
    EXPECT_TRUE(worker->Add(a));
    EXPECT_FALSE(worker->Add(a));
    worker->Add(new TCounted());
    EXPECT_EQ(worker->Count(), 2);
    worker->Remove(a);
    EXPECT_EQ(worker->Count(), 1);
  }  // freed with one object queued
  EXPECT_EQ(TCounted::Alive.load(), 0);
}

}  // namespace
}  // namespace orvane
