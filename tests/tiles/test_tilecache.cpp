// The tile server's memory cache (insertion, re-insertion, error tiles, trimming, capacity,
// clearing), its main-thread hand-back, the disk-cache paths and the age rule, and the life of
// its pools, disk writer and requests.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/vector_tile.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string PngOfOneColour(TAlphaColor color = 0xFFFF0000) {
  TBitmap bitmap(4, 4);
  bitmap.Clear(color);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(bitmap.SaveToBytes(bytes));
  return std::string(bytes.begin(), bytes.end());
}

void Fill(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.setPosition(0);
}

std::string ReadCacheFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteCacheFile(const std::string& name, const std::string& bytes) {
  fs::create_directories(fs::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string Key(int32_t x) { return "5/" + std::to_string(x) + "/0"; }

// A server with a disk cache in a fresh folder, disk copies written at once, and the hand-back
// events recorded.
class TileCacheTest : public ::testing::Test {
protected:
  void SetUp() override { MakeServer(nullptr, 16); }

  void MakeServer(TLWShapesGroup* group, int32_t interval) {
    Server.reset();
    Server = std::make_unique<TOrvaneServer>(group, nullptr, interval, 0xFFFFFFFF);
    Server->setLocalCache(Dir.path().string());
    Server->setSynchronize(true);
    Server->TileServerInfo()->setName("OSM");
    Server->TileServerInfo()->setStreamType(stPng);
    Server->OnLoadTile = [this](TObject*, int32_t x, int32_t y, int32_t z, int32_t t) {
      Loaded.push_back({x, y, z, t});
    };
  }

  // A finished request for tile (x, 0, 5) as the drawing side fills it.
  TTileInfo* Request(int32_t x, const std::string& bytes) {
    auto* t = new TTileInfo();
    TTileServerInfo* info = Server->TileServerInfo();
    t->setX(x);
    t->setY(0);
    t->setZ(5);
    t->setZXY(Server->TileKey(x, 0, 5, true));
    t->setTileServer(Server->TileServer());
    t->setStyle(info->Style());
    t->setCacheEpoch(Server->CacheEpoch());
    t->setServerName(info->Name());
    t->setLocalFilename(Server->LocalTileFilename(tcpDraw, x, 0, 5));
    t->setErrorTile(info->ErrorTile());
    t->setGetTileFilename(info->GetTileFilename());
    Fill(*t->Stream(), bytes);
    t->UpdateStreamType();
    return t;
  }

  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    TThreadStringList* cache = Server->CacheTile();
    for (int i = 0; i < cache->Count(); ++i) keys.push_back(cache->Strings(i));
    return keys;
  }

  TObject* ObjectOf(const std::string& key) const { return Server->CacheTile()->FindObject(key); }

  // Fills the cache with decoded tiles 5/0/0 (front) .. 5/n-1/0, as a run of paints would.
  void Preload(int n) {
    for (int i = n - 1; i >= 0; --i) Server->CacheTile()->AllwayInsertObject(0, Key(i), new TBitmap(1, 1));
  }

  struct TLoaded {
    int32_t x, y, z, t;
  };
  test::TempDir Dir;
  std::unique_ptr<TOrvaneServer> Server;
  std::vector<TLoaded> Loaded;
};

// ----- Cache states ---------------------------------------------------------------------------

// opPool*: the request comes back with the pool's decoding of its bytes.
// ...Kept: the OnErrorTile handler asks for an error tile.
enum TOp {
  opPng,
  opEmpty,
  opUndecodable,
  opUndecodableKept,
  opFailedWithErrorTile,
  opFailed,
  opPoolPng,
  opPoolUndecodable,
  opPoolUndecodableKept
};

struct TInsertCase {
  const char* Name;
  uint16_t CacheSize;
  int Preloaded;
  TOp Op;
  int X;
  std::vector<std::string> Head;  // the first keys afterwards
  std::vector<std::string> Tail;  // the last keys afterwards
  int Count;
};

TEST_F(TileCacheTest, InsertionKeepsRecencyOrder) {
  const std::vector<TInsertCase> cases = {
      {"a decoded tile enters at the front", 512, 3, opPng, 9, {Key(9), Key(0)}, {Key(2)}, 4},
      {"bytes of no known type (an error page) store nothing", 512, 3, opEmpty, 9, {Key(0)}, {Key(2)}, 3},
      {"a failure whose handler asks for an error tile is appended", 512, 3, opFailedWithErrorTile, 9,
       {Key(0)}, {Key(9)}, 4},
      {"a failure without an error tile stores nothing", 512, 3, opFailed, 9, {Key(0)}, {Key(2)}, 3},
      {"undecodable bytes store nothing", 512, 2, opUndecodable, 9, {Key(0)}, {Key(1)}, 2},
      {"undecodable bytes whose handler asks for an error tile are appended", 512, 2, opUndecodableKept, 9,
       {Key(0)}, {Key(9)}, 3},
      {"a cached key near the front stays where it is", 512, 5, opPng, 3, {Key(0), Key(1), Key(2), Key(3)},
       {Key(4)}, 5},
      {"a cached key beyond index 100 moves to the front", 512, 105, opPng, 102, {Key(102), Key(0)},
       {Key(104)}, 105},
      {"capacity 0 keeps no decoded tile", 0, 0, opPng, 9, {}, {}, 0},
      {"a tile decoded by the pool enters at the front", 512, 3, opPoolPng, 9, {Key(9), Key(0)}, {Key(2)}, 4},
      {"bytes the pool could not decode store nothing", 512, 2, opPoolUndecodable, 9, {Key(0)}, {Key(1)}, 2},
      {"bytes the pool could not decode get the error tile asked for", 512, 2, opPoolUndecodableKept, 9,
       {Key(0)}, {Key(9)}, 3},
      {"a pool's tile of a cached key leaves the entry alone", 512, 5, opPoolPng, 3,
       {Key(0), Key(1), Key(2), Key(3)}, {Key(4)}, 5},
      {"capacity 0 drops the pool's bitmap", 0, 0, opPoolPng, 9, {}, {}, 0},
  };
  for (const TInsertCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeServer(nullptr, 16);
    fs::remove(Server->LocalTileFilename(tcpDraw, c.X, 0, 5));  // written by an earlier row
    Server->SetCacheSize(c.CacheSize);
    Preload(c.Preloaded);
    TObject* before = ObjectOf(Key(c.X));
    const bool kept = c.Op == opFailedWithErrorTile || c.Op == opUndecodableKept || c.Op == opPoolUndecodableKept;
    const bool undecodable = c.Op == opEmpty || c.Op == opUndecodable || c.Op == opUndecodableKept ||
                             c.Op == opPoolUndecodable || c.Op == opPoolUndecodableKept;
    std::vector<int32_t> errorCodes;
    Loaded.clear();
    Server->OnErrorTile = [&](TObject* sender, int32_t, int32_t, int32_t, int32_t code) {
      errorCodes.push_back(code);
      if (kept) static_cast<TTileInfo*>(sender)->setError(true);
    };
    std::string bytes;
    switch (c.Op) {
      case opPng:
      case opPoolPng: bytes = PngOfOneColour(); break;
      case opEmpty: bytes = "no tile here"; break;
      case opUndecodable:
      case opUndecodableKept:
      case opPoolUndecodable:
      case opPoolUndecodableKept: bytes = PngOfOneColour().substr(0, 30); break;
      case opFailedWithErrorTile:
      case opFailed: bytes = "Not Found"; break;
    }
    TTileInfo* t = Request(c.X, bytes);
    if (c.Op == opFailed || c.Op == opFailedWithErrorTile) t->setErrorCode(404);
    if (c.Op == opPoolPng || c.Op == opPoolUndecodable || c.Op == opPoolUndecodableKept) t->LoadTileBitmap();
    Server->doTileInfoAddCache(t);
    if (undecodable) {
      // A failed tile: reported as such, never as loaded, and not written to disk.
      EXPECT_EQ(errorCodes, std::vector<int32_t>{666});
      EXPECT_TRUE(Loaded.empty());
      EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, c.X, 0, 5)));
    }

    const std::vector<std::string> keys = Keys();
    ASSERT_EQ(static_cast<int>(keys.size()), c.Count);
    for (size_t i = 0; i < c.Head.size(); ++i) EXPECT_EQ(keys[i], c.Head[i]) << "head " << i;
    for (size_t i = 0; i < c.Tail.size(); ++i)
      EXPECT_EQ(keys[keys.size() - c.Tail.size() + i], c.Tail[i]) << "tail " << i;
    if (before != nullptr) {
      EXPECT_EQ(ObjectOf(Key(c.X)), before) << "the cached object was replaced";
    }
    if (kept) {
      EXPECT_EQ(ObjectOf(Key(c.X)), Server->EmptyTile());
    }
  }
}

// A tile the source keeps failing to give is given the error tile at the settings' reload limit
// (3) and so not asked for again; every failure is still reported. A network failure without an
// answer counts only when another tile arrived since the tile last failed (else the connection
// failed, not the tile);
// a tile that arrives, and a clear of the cache, start the count again; a limit of 0 keeps asking.
TEST_F(TileCacheTest, ATileTheSourceKeepsFailingToGiveIsGivenUpOnAtTheReloadLimit) {
  enum TStep { Http404, Undecodable, Network, Answered404, OtherArrives, Arrives, Clear };
  struct TCase {
    const char* Name;
    int32_t Limit;
    std::vector<TStep> Steps;
    bool GivenUp;  // the key holds the error tile at the end
  };
  const std::vector<TCase> cases = {
      {"three answers without a tile", 3, {Http404, Http404, Http404}, true},
      {"two are not enough", 3, {Http404, Http404}, false},
      {"bytes that are no image count as well", 3, {Undecodable, Http404, Undecodable}, true},
      {"network failures with nothing arriving count once", 3, {Network, Network, Network, Network, Http404}, false},
      {"a 404 the WinINet-style path reports as a network failure counts", 3,
       {Answered404, Answered404, Answered404}, true},
      {"network failures while other tiles arrive count", 3,
       {Network, OtherArrives, Network, OtherArrives, Network}, true},
      {"the tile arriving starts again", 3, {Http404, Http404, Arrives, Http404, Http404}, false},
      {"a cleared cache starts again", 3, {Http404, Http404, Clear, Http404, Http404}, false},
      {"a limit of one gives up at once", 1, {Http404}, true},
      {"no limit", 0, {Http404, Http404, Http404, Http404, Http404}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeServer(nullptr, 16);
    Server->TileServerInfo()->setMaxReloadErrorTile(c.Limit);
    std::vector<int32_t> reported;
    Server->OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t code) { reported.push_back(code); };
    std::vector<int32_t> expected;
    for (const TStep step : c.Steps) {
      if (step == Clear) {
        Server->ClearCache();
        continue;
      }
      if (step == OtherArrives || step == Arrives) {
        // Kept out of the memory cache (capacity 0), so that later failures meet no entry.
        const uint16_t capacity = Server->CacheSize();
        Server->SetCacheSize(0);
        Server->doTileInfoAddCache(Request(step == Arrives ? 7 : 8, PngOfOneColour()));
        Server->SetCacheSize(capacity);
        continue;
      }
      TTileInfo* t = Request(7, step == Undecodable ? PngOfOneColour().substr(0, 30) : "Not Found");
      const int32_t code = step == Http404                            ? 404
                           : step == Network || step == Answered404 ? TILE_ERROR_NETWORK
                                                                     : TILE_ERROR_NO_DATA;
      if (step != Undecodable) t->setErrorCode(code);
      if (step == Network || step == Answered404) t->setError(true);
      if (step == Answered404) t->setHttpStatus(404);
      expected.push_back(code);
      Server->doTileInfoAddCache(t);
    }
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(ObjectOf(Key(7)), c.GivenUp ? Server->EmptyTile() : nullptr);
  }
}

// A paint's lookups beyond the promotion limit (427 for 512 tiles) move the tiles to the front
// as the lookups one by one would, the latest found first; a trim or a released tile during the
// paint finds them already there, and every other tile keeps its own bitmap.
TEST_F(TileCacheTest, APaintMovesTheTilesItFindsDeepToTheFront) {
  struct TCase {
    const char* Name;
    std::vector<int> Found;  // in the paint's order
    bool TrimDuringPaint;
    int ReleasedDuringPaint;  // -1: none
    std::vector<std::string> Head;
    int Count;
  };
  const std::vector<TCase> cases = {
      {"deep tiles, one within the limit", {500, 10, 590, 450}, false, -1, {Key(450), Key(590), Key(500), Key(0)}, 600},
      {"a tile found again after it moved stays", {590, 500, 590}, false, -1, {Key(500), Key(590), Key(0)}, 600},
      {"a trim during the paint keeps the moved tiles, the last one too", {500, 599, 450}, true, -1,
       {Key(450), Key(599), Key(500), Key(0)}, 428},
      {"a moved tile released during the paint", {500, 599, 450}, false, 599, {Key(450), Key(500), Key(0)}, 599},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeServer(nullptr, 16);
    Preload(600);
    Server->BeginDraw();
    for (int x : c.Found) EXPECT_TRUE(Server->GetTileFromCache(true, Key(x)));
    if (c.TrimDuringPaint) Server->CheckCacheSize();
    if (c.ReleasedDuringPaint >= 0) Server->ReleaseToCache(Server->TileServer(), c.ReleasedDuringPaint, 5, 0);
    Server->EndDraw();
    const std::vector<std::string> keys = Keys();
    ASSERT_EQ(static_cast<int>(keys.size()), c.Count);
    for (size_t i = 0; i < c.Head.size(); ++i) EXPECT_EQ(keys[i], c.Head[i]) << "head " << i;
    for (int x : c.Found) {
      EXPECT_EQ(Server->GetTileFromCache(false, Key(x)), x != c.ReleasedDuringPaint);
      if (x != c.ReleasedDuringPaint) {
        EXPECT_EQ(Server->GraphicTile()->Width(), 1) << "the tile's own bitmap";
      }
    }
    // The trim dropped the deepest of the others; a release only its own tile.
    EXPECT_EQ(Server->GetTileFromCache(false, Key(598)), !c.TrimDuringPaint);
  }
}

struct TTrimCase {
  const char* Name;
  uint16_t CacheSize;
  int Preloaded;
  int ErrorTiles;  // appended after the decoded tiles
  std::vector<int> Visible;
  std::vector<std::string> Expected;
};

TEST_F(TileCacheTest, TrimmingKeepsTheTrimLevelAndTheVisibleTiles) {
  auto first = [](int n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(Key(i));
    return keys;
  };
  auto with = [](std::vector<std::string> keys, std::initializer_list<int> more) {
    for (int x : more) keys.push_back(Key(x));
    return keys;
  };
  // Capacity 6: trim level 6 - round(1) = 5, so indexes 0 to 5 stay.
  const std::vector<TTrimCase> cases = {
      {"nothing happens at capacity", 6, 6, 0, {}, first(6)},
      {"beyond capacity the trim level plus one stay", 6, 9, 0, {}, first(6)},
      {"visible tiles beyond the trim level are spared", 6, 9, 0, {7, 2}, with(first(6), {7})},
      {"error tiles at the end go first", 6, 6, 3, {}, first(6)},
      {"capacity 12 keeps 10 + 1", 12, 20, 0, {19}, with(first(11), {19})},
  };
  for (const TTrimCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeServer(nullptr, 16);
    Server->SetCacheSize(c.CacheSize);
    Preload(c.Preloaded);
    for (int i = 0; i < c.ErrorTiles; ++i) Server->CacheTile()->AddObject(Key(100 + i), Server->EmptyTile());
    for (int x : c.Visible) Server->TileVisible()->Add(Key(x));
    int cleared = 0;
    Server->OnClearCache = [&](TObject* sender) {
      EXPECT_EQ(sender, Server.get());
      ++cleared;
    };
    Server->CheckCacheSize();
    EXPECT_EQ(Keys(), c.Expected);
    EXPECT_EQ(cleared, static_cast<int>(c.Expected.size()) != c.Preloaded + c.ErrorTiles ? 1 : 0);
    EXPECT_EQ(Server->EmptyTile()->Width(), 256) << "the shared empty tile survives";
    Server->OnClearCache = nullptr;
  }
}

TEST_F(TileCacheTest, CapacityDerivesItsLimitsWithoutWrapping) {
  struct TCase {
    uint16_t Size;
    uint16_t Limit;  // promotion limit and trim level
    uint32_t Ceiling;
  };
  const std::vector<TCase> cases = {
      {512, 427, 5120},   {6, 5, 60},     {3, 3, 30},  // 3 / 6 = 0.5 rounds to 0
      {9, 7, 90},         {15, 13, 150},  // 1.5 rounds to 2, 2.5 to 2
      {7000, 5833, 70000}, {65535, 54613, 655350},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    Server->SetCacheSize(c.Size);
    EXPECT_EQ(Server->CacheSize(), c.Size);
    EXPECT_EQ(Server->PromotionLimit(), c.Limit);
    EXPECT_EQ(Server->TrimLevel(), c.Limit);
    EXPECT_EQ(Server->CacheCeiling(), c.Ceiling);
    EXPECT_GT(Server->CacheCeiling(), c.Size);
  }
  // 0 keeps the limits derived last.
  Server->SetCacheSize(0);
  EXPECT_EQ(Server->CacheSize(), 0);
  EXPECT_EQ(Server->TrimLevel(), 54613);
  EXPECT_EQ(Server->CacheCeiling(), 655350u);
}

TEST_F(TileCacheTest, LargeCapacityDoesNotTrimOnEveryInsertion) {
  Server->SetCacheSize(7000);
  Preload(6000);
  int cleared = 0;
  Server->OnClearCache = [&](TObject*) { ++cleared; };
  Server->doTileInfoAddCache(Request(7001, PngOfOneColour()));
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(Server->CacheCount(), 6001);
  Server->OnClearCache = nullptr;
}

TEST_F(TileCacheTest, ClearingFreesEntriesButNotSharedTilesAndEmptiesQueues) {
  TBitmap handlerTile(8, 8);
  Server->OnErrorTile = [&](TObject* sender, int32_t, int32_t, int32_t, int32_t) {
    auto* t = static_cast<TTileInfo*>(sender);
    t->setErrorTile(&handlerTile);
    t->setError(true);
  };
  Preload(3);
  Server->CacheTile()->AddObject(Key(50), Server->EmptyTile());
  for (int x : {60, 61}) {  // the handler's own bitmap, held by two entries
    TTileInfo* failed = Request(x, "");
    failed->setErrorCode(404);
    Server->doTileInfoAddCache(failed);
  }
  ASSERT_EQ(ObjectOf(Key(60)), &handlerTile);
  ASSERT_EQ(ObjectOf(Key(61)), &handlerTile);

  // Work queued in a paused pool is dropped; the pause state comes back.
  TThreadTilePool* pool = Server->ThreadTilePool(0);
  pool->setPause(true);
  TTileInfo* queued = pool->TileInfoFactory()->GetTileInfo();
  queued->setZXY("9/9/9");
  ASSERT_FALSE(pool->get(queued));
  ASSERT_EQ(pool->Count(), 1);
  pool->setPause(false);

  int cleared = 0;
  Server->OnClearCache = [&](TObject*) { ++cleared; };
  Server->ClearCache();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(Server->CacheCount(), 0);
  EXPECT_EQ(pool->Count(), 0);
  EXPECT_FALSE(Server->Pause());
  EXPECT_FALSE(pool->Pause());
  EXPECT_EQ(Server->EmptyTile()->Width(), 256);
  EXPECT_EQ(handlerTile.Width(), 8);
  Server->OnClearCache = nullptr;
}

// ----- Hand-back ----------------------------------------------------------------------------

TEST_F(TileCacheTest, ResultsOfAnEarlierStyleOrCacheOrDuringAPauseAreDropped) {
  int events = 0;
  Server->OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t) { ++events; };
  Server->OnErrorConnexion = [&](TObject*) { ++events; };

  TTileInfo* stale = Request(1, PngOfOneColour());
  stale->setStyle("an earlier style");
  Server->doTileInfoAddCache(stale);

  // Queued before the memory cache was cleared (it may come from the cache folder or archive
  // the map left): dropped, also when it failed.
  TTileInfo* beforeClear = Request(4, PngOfOneColour());
  TTileInfo* failedBeforeClear = Request(5, "");
  failedBeforeClear->setErrorCode(404);
  Server->ClearCache();
  Server->doTileInfoAddCache(beforeClear);
  Server->doTileInfoAddCache(failedBeforeClear);

  Server->setPause(true);
  TTileInfo* failed = Request(2, "");
  failed->setErrorCode(404);
  Server->doTileInfoAddCache(failed);
  Server->doTileInfoAddCache(Request(3, PngOfOneColour()));
  Server->setPause(false);

  EXPECT_EQ(events, 0);
  EXPECT_TRUE(Loaded.empty());
  EXPECT_EQ(Server->CacheCount(), 0);
  EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, 1, 0, 5)));
  EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, 4, 0, 5)));

  // Queued after the clear: stored.
  Server->doTileInfoAddCache(Request(6, PngOfOneColour()));
  EXPECT_EQ(Server->CacheCount(), 1);
}

TEST_F(TileCacheTest, FailedRequestReachesTheOwnerAndMayAskForAnErrorTile) {
  for (TStreamType format : {stPng, stVMT}) {
    SCOPED_TRACE(static_cast<int>(format));
    MakeServer(nullptr, 16);
    Server->TileServerInfo()->setStreamType(format);
    std::vector<std::string> calls;
    Server->OnErrorConnexion = [&](TObject* sender) {
      auto* t = static_cast<TTileInfo*>(sender);
      calls.push_back("connexion " + t->ZXY() + " " + std::to_string(t->ErrorCode()));
    };
    Server->OnErrorTile = [&](TObject* sender, int32_t x, int32_t y, int32_t z, int32_t code) {
      auto* t = static_cast<TTileInfo*>(sender);
      EXPECT_FALSE(t->Error()) << "the flag is cleared before the handler runs";
      calls.push_back("tile " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + " " +
                      std::to_string(code));
      t->setError(true);
    };
    TTileInfo* t = Request(7, "<html>Not Found</html>");
    t->setErrorCode(404);
    Server->doTileInfoAddCache(t);
    EXPECT_EQ(calls, (std::vector<std::string>{"connexion 5/7/0 404", "tile 7,0,5 404"}));
    TObject* expected = format == stVMT ? static_cast<TObject*>(Server->EmptyTileVMT())
                                        : static_cast<TObject*>(Server->EmptyTile());
    EXPECT_EQ(ObjectOf(Key(7)), expected);
    EXPECT_TRUE(Loaded.empty());
  }
}

TEST_F(TileCacheTest, StoredTileIsReportedForTheZoomBeingDrawnOrAnother) {
  Server->doTileInfoAddCache(Request(1, PngOfOneColour()));
  Server->setDraw(true);
  TTileInfo* atZoom0 = Request(2, PngOfOneColour());
  atZoom0->setZ(0);
  atZoom0->setZXY("0/2/0");
  Server->doTileInfoAddCache(atZoom0);
  // Undecodable bytes are a failed tile: not reported as loaded, neither cached nor written.
  Server->doTileInfoAddCache(Request(3, PngOfOneColour().substr(0, 40)));

  ASSERT_EQ(Loaded.size(), 2u);
  EXPECT_EQ(Loaded[0].t, 2);
  EXPECT_EQ(Loaded[1].t, 1);
  EXPECT_NE(ObjectOf(Key(1)), nullptr);
  EXPECT_EQ(ObjectOf(Key(3)), nullptr);
  EXPECT_EQ(Server->CacheTile()->IndexOf(Key(3)), -1);
  EXPECT_TRUE(fs::exists(Server->LocalTileFilename(tcpDraw, 1, 0, 5)));
  EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, 3, 0, 5)));
}

TEST_F(TileCacheTest, ResultOfAnotherSourceIsNotStored) {
  TTileInfo* other = Request(1, PngOfOneColour());
  other->setServerName("SomewhereElse");
  Server->doTileInfoAddCache(other);
  TTileInfo* otherProvider = Request(2, PngOfOneColour());
  otherProvider->setTileServer(tsGoogle);
  Server->doTileInfoAddCache(otherProvider);
  EXPECT_EQ(Server->CacheCount(), 0);
  EXPECT_TRUE(Loaded.empty());
}

TEST_F(TileCacheTest, GeoJSONTileBecomesAGroupOfShapes) {
  TLWWorldInfo world;
  TLWShapesGroup group(nullptr, nullptr, &world);
  MakeServer(&group, 16);
  Server->TileServerInfo()->setStreamType(stGeoJSON);
  // A tile's features become the shapes of its own group, set up for the tile's zoom.
  Server->doTileInfoAddCache(Request(4, R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                        R"("properties":{"kind":"water"},"geometry":{"type":"LineString",)"
                                        R"("coordinates":[[1,2],[3,4]]}}]})"));
  ASSERT_EQ(Loaded.size(), 1u);
  EXPECT_NE(Loaded[0].t, 0);
  ASSERT_TRUE(group.isExistsShapes("_JSON_" + Key(4)));
  TLWShapes* tile = group.getShapes("_JSON_" + Key(4));
  ASSERT_EQ(tile->Lines()->Count(), 1);
  EXPECT_EQ(tile->Lines()->Shape(0)->getProperty("kind"), "water");
  EXPECT_FALSE(tile->FSerialize);
  EXPECT_EQ(tile->ZIndex(), -120);
  EXPECT_TRUE(tile->FRemoveIfZoomOut);
  EXPECT_EQ(tile->FTag, 5);  // the requests are of zoom 5
  EXPECT_EQ(tile->MinZoom(), 4);
  EXPECT_EQ(tile->MaxZoom(), 6);
  // A tile cut short is a failed tile (666, with the reason) and leaves no group: half a tile
  // would pass for the whole one and never be asked for again.
  Loaded.clear();
  std::vector<int32_t> errors;
  Server->OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t code) { errors.push_back(code); };
  Server->doTileInfoAddCache(Request(5, R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                        R"("properties":{},"geometry":{"type":"Point","coordinates":[1,2]}},{)"));
  Server->OnErrorTile = nullptr;
  EXPECT_TRUE(Loaded.empty());
  EXPECT_EQ(errors, std::vector<int32_t>{666});
  EXPECT_FALSE(group.isExistsShapes("_JSON_" + Key(5)));
  Server.reset();
}

// The pools decode raster tiles: the hand-back stores the pool's bitmap itself and the disk
// copy gets the bytes as received; undecodable bytes are neither cached nor written, as when the
// main thread decodes them.
TEST_F(TileCacheTest, BitmapDecodedByThePoolIsStoredAsItIs) {
  TTileInfo* t = Request(1, PngOfOneColour(0xFF00FF00));
  ASSERT_TRUE(t->LoadTileBitmap());
  const TBitmap* decoded = t->TileBitmap();
  Server->doTileInfoAddCache(t);
  EXPECT_EQ(ObjectOf(Key(1)), decoded);
  EXPECT_EQ(ReadCacheFile(Server->LocalTileFilename(tcpDraw, 1, 0, 5)), PngOfOneColour(0xFF00FF00));
  ASSERT_EQ(Loaded.size(), 1u);
  EXPECT_EQ(Loaded[0].t, 2);

  for (const bool byPool : {false, true}) {
    SCOPED_TRACE(byPool ? "decoded by the pool" : "decoded on storing");
    Loaded.clear();
    const int32_t x = byPool ? 3 : 2;
    t = Request(x, PngOfOneColour().substr(0, 30));
    if (byPool) {
      EXPECT_FALSE(t->LoadTileBitmap());
    }
    std::vector<int32_t> errors;
    Server->OnErrorTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t code) { errors.push_back(code); };
    Server->doTileInfoAddCache(t);
    Server->OnErrorTile = nullptr;
    EXPECT_EQ(Server->CacheTile()->IndexOf(Key(x)), -1);
    EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, x, 0, 5)));
    EXPECT_TRUE(Loaded.empty());
    EXPECT_EQ(errors, std::vector<int32_t>{666});
  }

  // Queued to the disk writer, the request goes without its bitmap and the bytes are written.
  Server->setSynchronize(false);
  t = Request(4, PngOfOneColour(0xFF0000FF));
  ASSERT_TRUE(t->LoadTileBitmap());
  decoded = t->TileBitmap();
  Server->doTileInfoAddCache(t);
  EXPECT_EQ(ObjectOf(Key(4)), decoded);
  const std::string file = Server->LocalTileFilename(tcpDraw, 4, 0, 5);
  EXPECT_TRUE(Dispatcher().waitUntil([&] { return ReadCacheFile(file) == PngOfOneColour(0xFF0000FF); }, 5000));
}

TEST_F(TileCacheTest, ColourFilterAppliesToNewTilesAndCopesWithCapacityZero) {
  TLWWorldInfo world;
  TLWShapesGroup group(nullptr, nullptr, &world);
  group.FBaseMapColorsFilter->setFilter(fcGrey);
  MakeServer(&group, 16);
  Server->setFilterColors(true);
  Server->doTileInfoAddCache(Request(1, PngOfOneColour(0xFFFF0000)));
  auto* bitmap = dynamic_cast<TBitmap*>(ObjectOf(Key(1)));
  ASSERT_NE(bitmap, nullptr);
  const TAlphaColor c = bitmap->GetPixel(1, 1);
  EXPECT_EQ((c >> 16) & 0xFF, (c >> 8) & 0xFF);
  EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF);

  // A bitmap decoded by a pool is filtered on storing as well.
  TTileInfo* t = Request(3, PngOfOneColour(0xFF0000FF));
  ASSERT_TRUE(t->LoadTileBitmap());
  Server->doTileInfoAddCache(t);
  bitmap = dynamic_cast<TBitmap*>(ObjectOf(Key(3)));
  ASSERT_NE(bitmap, nullptr);
  const TAlphaColor p = bitmap->GetPixel(1, 1);
  EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);
  EXPECT_NE(p & 0xFF, 0xFFu);

  // No bitmap is decoded at capacity 0: nothing to filter, the disk copy is still written.
  Server->SetCacheSize(0);
  Server->doTileInfoAddCache(Request(2, PngOfOneColour()));
  EXPECT_EQ(Server->CacheTile()->IndexOf(Key(2)), -1);
  EXPECT_EQ(ReadCacheFile(Server->LocalTileFilename(tcpDraw, 2, 0, 5)), PngOfOneColour());
  Server.reset();
}

// ----- Disk copies ----------------------------------------------------------------------------

TEST_F(TileCacheTest, DiskCopyFollowsTheRequestsFileName) {
  struct TCase {
    const char* Name;
    std::string SourceName;
    bool LocalExt;
    std::string RequestFile;  // relative to the root; "" = as drawing names it
    bool Recent;
    TLocalCacheSetting Setting;
    std::string Expected;  // relative file written, "" = none
  };
  const std::vector<TCase> cases = {
      {"as drawn", "OSM", false, "", false, lcsReadWrite, "OSM/5/1/0"},
      {"extension added", "OSM", true, "OSM/5/2/0", false, lcsReadWrite, "OSM/5/2/0.png"},
      {"extension not doubled", "OSM", true, "OSM/5/3/0.png", false, lcsReadWrite, "OSM/5/3/0.png"},
      {"empty name: single separator", "", false, "/5/4/0", false, lcsReadWrite, "5/4/0"},
      {"recent disk file is not rewritten", "OSM", false, "", true, lcsReadWrite, ""},
      {"write-only setting rewrites it", "OSM", false, "", true, lcsWrite, "OSM/5/6/0"},
  };
  int x = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ++x;
    Server->TileServerInfo()->setName(c.SourceName);
    Server->TileServerInfo()->LocalExt = c.LocalExt;
    Server->setLocalCacheSetting(c.Setting);
    TTileInfo* t = Request(x, PngOfOneColour());
    const std::string root = Dir.path().string();
    t->setLocalFilename(c.RequestFile.empty() ? Server->LocalTileFilename(tcpDraw, x, 0, 5)
                                              : root + "/" + c.RequestFile);
    t->setIsRecentFile(c.Recent);
    Server->doTileInfoAddCache(t);
    if (c.Expected.empty()) {
      EXPECT_FALSE(fs::exists(root + "/OSM/5/" + std::to_string(x) + "/0"));
    } else {
      EXPECT_EQ(ReadCacheFile(root + "/" + c.Expected), PngOfOneColour());
    }
    Server->setLocalCacheSetting(lcsReadWrite);
  }
}

TEST_F(TileCacheTest, SaveHookMayTakeTheDiskCopy) {
  std::vector<std::string> saved;
  Server->TileServerInfo()->setOnSaveLocalStream(
      [&](TObject* sender, int32_t x, int32_t y, int32_t z, TMemoryStream& stream, bool& handled) {
        EXPECT_EQ(sender, Server.get());
        EXPECT_EQ(stream.Position(), 0);
        saved.push_back(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
        handled = x == 1;
      });
  Server->doTileInfoAddCache(Request(1, PngOfOneColour()));
  Server->doTileInfoAddCache(Request(2, PngOfOneColour()));
  EXPECT_EQ(saved, (std::vector<std::string>{"5/1/0", "5/2/0"}));
  EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpDraw, 1, 0, 5)));
  EXPECT_TRUE(fs::exists(Server->LocalTileFilename(tcpDraw, 2, 0, 5)));
}

TEST_F(TileCacheTest, FailedDiskWriteIsReportedAndTheMemoryEntryStays) {
  const std::string blocker = Dir.file("blocker");
  WriteCacheFile(blocker, "a file where a folder should be");
  TTileInfo* t = Request(1, PngOfOneColour());
  t->setLocalFilename(blocker + "/5/1/0");
  Server->doTileInfoAddCache(t);
  ASSERT_EQ(Loaded.size(), 2u);
  EXPECT_EQ(Loaded[0].t, -1);
  EXPECT_EQ(Loaded[1].t, 2);
  EXPECT_NE(ObjectOf(Key(1)), nullptr);
}

TEST_F(TileCacheTest, DiskWriterWritesQueuedCopies) {
  Server->setSynchronize(false);
  Server->doTileInfoAddCache(Request(1, PngOfOneColour()));
  const std::string file = Server->LocalTileFilename(tcpDraw, 1, 0, 5);
  EXPECT_TRUE(Dispatcher().waitUntil([&] { return ReadCacheFile(file) == PngOfOneColour(); }, 5000));
}

// A request queued to the disk writer comes from a pool's factory. The pools are recreated and
// the server freed before the writer gets to it: giving the request back must still be safe.
TEST_F(TileCacheTest, RequestsHeldByTheWriterOutliveRecreatedPools) {
  MakeServer(nullptr, 1000000);  // the writer never reaches its turn
  Server->setSynchronize(false);
  TThreadTilePool* pool = Server->ThreadTilePool(1);
  TTileInfo* t = pool->TileInfoFactory()->GetTileInfo();
  TTileInfo* filled = Request(1, PngOfOneColour());
  t->setX(1);
  t->setY(0);
  t->setZ(5);
  t->setZXY(filled->ZXY());
  t->setStyle(filled->Style());
  t->setCacheEpoch(filled->CacheEpoch());
  t->setServerName(filled->ServerName());
  t->setTileServer(filled->TileServer());
  t->setLocalFilename(filled->LocalFilename());
  Fill(*t->Stream(), PngOfOneColour());
  t->UpdateStreamType();
  filled->Release();
  Server->doTileInfoAddCache(t);
  ASSERT_EQ(Server->ThreadSaveTile()->Count(), 1);
  Server->reLoad();
  EXPECT_EQ(Server->ThreadSaveTile()->Count(), 1);
  Server.reset();
}

TEST_F(TileCacheTest, ReloadUnderTheServerLockWaitsForTheNextTurn) {
  Server->setCustomHeader("X-Marker", "1");
  ASSERT_EQ(Server->ThreadTilePool(0)->getCustomHeader("X-Marker"), "1");
  Server->Lock();
  Server->reLoad();
  EXPECT_EQ(Server->ThreadTilePool(0)->getCustomHeader("X-Marker"), "1") << "recreated under the lock";
  Server->UnLock();
  Dispatcher().pump();
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(Server->ThreadTilePool(i), nullptr);
    EXPECT_EQ(Server->ThreadTilePool(i)->getCustomHeader("X-Marker"), "") << "pool " << i;
  }
  EXPECT_FALSE(Server->Cancel());
}

TEST_F(TileCacheTest, DeferredReloadIsDroppedWithItsServer) {
  Server->Lock();
  Server->reLoad();
  Server->UnLock();
  Server.reset();
  Dispatcher().pump();  // nothing of the freed server runs
  SUCCEED();
}

// ----- Disk-cache paths and the age rule ---------------------------------------------------------

TEST_F(TileCacheTest, DiskPathVariants) {
  struct TCase {
    std::string Name, Style, Size, Variable;
    bool LocalExt;
    TStreamType Format;
    std::vector<std::string> Expected;  // tcpDraw .. tcpStreamTile, relative to the root
  };
  const std::vector<TCase> cases = {
      {"OSM", "", "256", "", false, stPng,
       {"OSM/5/3/4", "OSM/5/3/4", "OSM/5/3/4", "OSM/5/3/4", "OSM/5/3/4", "OSM/5/3/4", "OSM/5/3/4"}},
      {"OSM", "a&b=c:d", "512", "v", true, stPng,
       {"OSM-abcd@512/5/3/4/v.png", "OSM-abcd@512/5/3/4/v.png", "OSM-abcd@512/5/3/4.png", "OSM-abcd@512/5/3/4",
        "OSM-a&b=c:d@512/5/3/4", "OSM-a&b=c:d@512/5/3/4.png", "OSM-a&b=c:d/5/3/4"}},
      {"OSM", "x", "384", "", true, stJpeg,
       {"OSM-x@384/5/3/4.jpeg", "OSM-x@384/5/3/4.jpeg", "OSM-x/5/3/4.jpeg", "OSM-x/5/3/4", "OSM-x/5/3/4",
        "OSM-x/5/3/4.jpeg", "OSM-x/5/3/4"}},
      {"VMT", "", "512", "", true, stVMT,
       {"VMT@512/5/3/4.vmt", "VMT@512/5/3/4", "VMT@512/5/3/4", "VMT@512/5/3/4", "VMT@512/5/3/4",
        "VMT@512/5/3/4", "VMT/5/3/4"}},
      {"J", "", "256", "", true, stGeoJSON,
       {"J/5/3/4.json", "J/5/3/4", "J/5/3/4.json", "J/5/3/4", "J/5/3/4", "J/5/3/4.json", "J/5/3/4"}},
      {"", "", "256", "", false, stPng, {"5/3/4", "5/3/4", "5/3/4", "5/3/4", "5/3/4", "5/3/4", "5/3/4"}},
      {"", "s", "256", "", false, stPng,
       {"-s/5/3/4", "-s/5/3/4", "-s/5/3/4", "-s/5/3/4", "-s/5/3/4", "-s/5/3/4", "-s/5/3/4"}},
  };
  const std::string root = Dir.path().string();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + "|" + c.Style + "|" + c.Size + "|" + c.Variable);
    TTileServerInfo* info = Server->TileServerInfo();
    info->setName(c.Name);
    info->setStyle(c.Style);
    info->setStreamType(c.Format);
    info->LocalExt = c.LocalExt;
    Server->setTileSize(c.Size);
    Server->setVariableName(c.Variable);
    Server->updateTileServerInfoName();
    for (int kind = tcpDraw; kind <= tcpStreamTile; ++kind)
      EXPECT_EQ(Server->LocalTileFilename(static_cast<TTileCachePath>(kind), 3, 4, 5), root + "/" + c.Expected[kind])
          << "kind " << kind;
  }
}

TEST_F(TileCacheTest, OwnersTileIsWrittenWhereTheLayoutSays) {
  TTileServerInfo* info = Server->TileServerInfo();
  info->setStyle("a=b");
  info->LocalExt = true;
  info->setStreamType(stPng);
  Server->setTileSize("512");
  TMemoryStream stream;
  Fill(stream, PngOfOneColour());
  EXPECT_FALSE(Server->AddToCache(Server->TileServer(), 3, 4, 5, &stream));
  EXPECT_EQ(ReadCacheFile(Dir.file("OSM-a=b@512/5/3/4.png")), PngOfOneColour());
  EXPECT_NE(ObjectOf("5/3/4"), nullptr);
}

TEST_F(TileCacheTest, OldDiskFilesAreRewrittenRecentOnesKept) {
  using namespace std::chrono;
  struct TCase {
    const char* Name;
    double MaxDays;
    int AgeHours;  // -1: no file
    TLocalCacheSetting Setting;
    bool Rewritten;
  };
  const std::vector<TCase> cases = {
      {"no file", 7, -1, lcsReadWrite, true},
      {"recent file", 7, 1, lcsReadWrite, false},
      {"file older than the limit", 7, 8 * 24, lcsReadWrite, true},
      {"limit 0 keeps every file", 0, 100 * 24, lcsReadWrite, false},
      {"negative limit keeps every file", -1, 100 * 24, lcsReadWrite, false},
      {"half a day: 11 hours is recent", 0.5, 11, lcsReadWrite, false},
      {"half a day: 13 hours is old", 0.5, 13, lcsReadWrite, true},
      {"write-only setting rewrites a recent file", 7, 1, lcsWrite, true},
  };
  int x = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ++x;
    Server->setMaxDayInCache(c.MaxDays);
    Server->setLocalCacheSetting(c.Setting);
    const std::string file = Server->LocalTileFilename(tcpAddToCache, x, 0, 5);
    if (c.AgeHours >= 0) {
      WriteCacheFile(file, "old bytes");
      fs::last_write_time(file, fs::file_time_type::clock::now() - hours(c.AgeHours));
    }
    TMemoryStream stream;
    Fill(stream, PngOfOneColour());
    Server->AddToCache(Server->TileServer(), x, 0, 5, &stream);
    EXPECT_EQ(ReadCacheFile(file), c.Rewritten ? PngOfOneColour() : std::string("old bytes"));
    Server->setLocalCacheSetting(lcsReadWrite);
  }
}

TEST_F(TileCacheTest, OwnersStreamOfNoKnownTypeStoresTheEmptyTile) {
  TMemoryStream stream;
  Fill(stream, "garbage");
  EXPECT_FALSE(Server->AddToCache(Server->TileServer(), 1, 0, 5, &stream));
  EXPECT_EQ(ObjectOf(Key(1)), Server->EmptyTile());
  EXPECT_FALSE(fs::exists(Server->LocalTileFilename(tcpAddToCache, 1, 0, 5)));
}

TEST_F(TileCacheTest, TextTilesAreKeptAsStreamsOwnedByTheCache) {
  Server->setStringGrid(true);
  auto* text = new TMemoryStream();
  Fill(*text, R"({"grid":[" "],"keys":[""]})");
  EXPECT_TRUE(Server->AddToCache(Server->TileServer(), 1, 0, 5, text));
  EXPECT_EQ(ObjectOf(Key(1)), text);
  // The same key again: not kept, the stream stays the caller's.
  TMemoryStream again;
  Fill(again, R"({"grid":[]})");
  EXPECT_FALSE(Server->AddToCache(Server->TileServer(), 1, 0, 5, &again));
  EXPECT_EQ(ObjectOf(Key(1)), text);
}

// ----- The key index ---------------------------------------------------------------------------------

// The index answers every lookup as the list's own linear, case-insensitive lookup does, and its
// changes leave the same order, whoever else changes the list meanwhile. A twin list that only
// ever sees the list's own operations is the reference; keys mix case, Unicode folding
// ("Straße" = "STRASSE", the Kelvin sign = "k"), duplicates and misses.
TEST(TileCacheIndex, AgreesWithTheListsOwnLookupsThroughAnyMixOfChanges) {
  const std::vector<std::string> keys = {"5/1/0",  "5/2/0",   "5/10/0",  "5/1/0/Day", "5/1/0/DAY",
                                         "5/1/0/day", "x/Straße", "X/STRASSE", "k/\xE2\x84\xAA", "K/k",
                                         "5/3/0",  "6/1/0",   "",        "5/1/00",    "é/É"};
  TThreadStringList list;
  TThreadStringList twin;
  TTileCacheIndex index(list);
  std::mt19937 random(20261212);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<TObject> objects(keys.size());
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const std::string& key = keys[pick(keys.size())];
    TObject* object = &objects[pick(objects.size())];
    const int count = list.Count();
    switch (pick(9)) {
      case 0:
        index.InsertAtTop(key, object);
        twin.AllwayInsertObject(0, key, object);
        break;
      case 1:
        index.Append(key, object);
        twin.AddObject(key, object);
        break;
      case 2: {
        const bool appended = index.AppendIfAbsent(key, object);
        ASSERT_EQ(appended, twin.IndexOf(key) < 0);
        if (appended) twin.AddObject(key, object);
        break;
      }
      case 3:
        if (count > 0) {
          const int at = static_cast<int>(pick(static_cast<size_t>(count)));
          TLockedStringList locked(list);
          index.Delete(*locked, at);
          twin.Delete(at);
        }
        break;
      case 4: {  // found beyond a limit: moved to the top
        const int limit = static_cast<int>(pick(6));
        ASSERT_EQ(index.FindObject(key, true, limit), twin.FindObject(key, true, limit));
        break;
      }
      case 5:
        ASSERT_EQ(index.ExistsAndMovetoTop(key), twin.ExistsAndMovetoTop(key));
        break;
      case 6:  // the list changed behind the index's back
        if (count > 1) {
          const int a = static_cast<int>(pick(static_cast<size_t>(count)));
          const int b = static_cast<int>(pick(static_cast<size_t>(count)));
          list.LockList()->Move(a, b);
          list.UnlockList();
          twin.LockList()->Move(a, b);
          twin.UnlockList();
        }
        break;
      case 7:
        list.AllwayInsertObject(0, key, object);
        twin.AllwayInsertObject(0, key, object);
        break;
      default:
        ASSERT_EQ(index.IndexOf(key), twin.IndexOf(key));
        ASSERT_EQ(index.FindObject(key, false, 0), twin.FindObject(key));
        break;
    }
    if (step % 64 == 0) {
      ASSERT_EQ(list.Text(), twin.Text());
    }
    if (list.Count() > 60) {  // keep the list short enough for moves to happen
      list.Clear();
      twin.Clear();
    }
  }
  EXPECT_EQ(list.Text(), twin.Text());
}

// Through its own changes alone the index stays current (it is never rebuilt from the list) and
// answers every lookup where the line lies, deep in a full cache as at its top, also once the
// changes have used up its free ranks, and within batches whose moves reach the list together;
// a twin list changed by the list's own operations, every move at once, is the reference for the
// answers and the order.
TEST(TileCacheIndex, ItsOwnChangesKeepItCurrentWhereverTheLinesLie) {
  struct TCase {
    const char* Name;
    int Lines;      // inserted at the top before the mix
    int Steps;
    int Limit;      // of the moves to the top
    int MaxLines;   // the last lines are deleted above it (as trimming does)
    int Batch;      // steps per batch (0: no batch)
  };
  const TCase cases[] = {
      {"a cache at its ceiling, lines moved from deep inside", 5120, 1500, 427, 5200, 0},
      {"a short list, every change in turn", 0, 6000, 2, 40, 0},
      {"a cache trimmed from its end as it grows", 600, 4000, 100, 620, 0},
      {"a cache at its ceiling, paints of 40 steps", 5120, 1500, 427, 5200, 40},
      {"a short list, batches of 7 steps moving lines again", 0, 6000, 2, 40, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThreadStringList list;
    TThreadStringList twin;
    TTileCacheIndex index(list);
    std::mt19937 random(20261213);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<TObject> objects(16);
    int next = 0;
    // Keys of other spellings and duplicates now and then.
    const auto newKey = [&] {
      const int k = next++;
      return k % 7 == 3 ? "12/" + std::to_string(k / 2) + "/A" : "12/" + std::to_string(k) + "/a";
    };
    const auto someKey = [&] {
      if (twin.Count() == 0 || pick(8) == 0) return std::string("12/missing/0");
      std::string key = twin.Strings(static_cast<int>(pick(static_cast<size_t>(twin.Count()))));
      if (pick(4) == 0)
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return key;
    };
    for (int i = 0; i < c.Lines; ++i) {
      const std::string key = newKey();
      index.InsertAtTop(key, &objects[static_cast<size_t>(i) % objects.size()]);
      twin.AllwayInsertObject(0, key, &objects[static_cast<size_t>(i) % objects.size()]);
    }
    ASSERT_EQ(index.IndexOf("12/missing/0"), -1);
    ASSERT_TRUE(index.IsCurrent());
    for (int step = 0; step < c.Steps; ++step) {
      SCOPED_TRACE(step);
      if (c.Batch > 0 && step % c.Batch == 0) {
        if (step > 0) index.EndBatch();
        ASSERT_EQ(index.PendingMoves(), 0u);
        ASSERT_EQ(list.Text(), twin.Text());
        index.BeginBatch();
      }
      TObject* object = &objects[pick(objects.size())];
      // In a batch, lookups come in runs, as in a paint.
      switch (c.Batch > 0 && pick(3) != 0 ? 2 : pick(6)) {
        case 0: {
          const std::string key = newKey();
          index.InsertAtTop(key, object);
          twin.AllwayInsertObject(0, key, object);
          break;
        }
        case 1: {
          const std::string key = newKey();
          index.Append(key, object);
          twin.AddObject(key, object);
          break;
        }
        case 2:
        case 3: {
          const std::string key = someKey();
          ASSERT_EQ(index.FindObject(key, true, c.Limit), twin.FindObject(key, true, c.Limit));
          break;
        }
        case 4: {
          const std::string key = someKey();
          ASSERT_EQ(index.IndexOf(key), twin.IndexOf(key));
          break;
        }
        default:
          if (twin.Count() > 0) {
            const int at = static_cast<int>(pick(static_cast<size_t>(twin.Count())));
            TLockedStringList locked(list);
            index.Delete(*locked, at);
            twin.Delete(at);
          }
          break;
      }
      while (twin.Count() > c.MaxLines) {
        TLockedStringList locked(list);
        index.Delete(*locked, locked->Count() - 1);
        twin.Delete(twin.Count() - 1);
      }
      // Free ranks last a few hundred changes at least: until then no change leaves it stale.
      if (step < 250) {
        ASSERT_TRUE(index.IsCurrent());
      }
      if (step % 250 == 0) {
        index.Flush();
        ASSERT_EQ(list.Text(), twin.Text());
      }
    }
    if (c.Batch > 0) index.EndBatch();
    EXPECT_EQ(list.Text(), twin.Text());
    EXPECT_EQ(index.IndexOf("12/missing/0"), -1);
    EXPECT_TRUE(index.IsCurrent());
  }
}

TEST(TileCacheIndex, StaysCurrentThroughItsOwnChangesAndSurvivesItsList) {
  auto list = std::make_unique<TThreadStringList>();
  TTileCacheIndex index(*list);
  EXPECT_EQ(index.IndexOf("5/0/0"), -1);
  EXPECT_TRUE(index.IsCurrent());
  for (int i = 0; i < 300; ++i) index.InsertAtTop(Key(i), nullptr);
  EXPECT_TRUE(index.IsCurrent()) << "its own insertions are counted, not rebuilt";
  EXPECT_EQ(index.Find(Key(0), true, 100), 299);
  EXPECT_EQ(list->Strings(0), Key(0));
  EXPECT_TRUE(index.IsCurrent()) << "its own moves keep it current";
  list->Add("direct");
  EXPECT_FALSE(index.IsCurrent());
  EXPECT_TRUE(index.Contains("DIRECT"));
  EXPECT_TRUE(index.IsCurrent()) << "rebuilt by the lookup";
  list->LockList()->BeginUpdate();
  list->Add("inside a batch");
  EXPECT_EQ(index.IndexOf("inside a batch"), 301) << "a batch is looked up in the list itself";
  list->LockList()->EndUpdate();
  list->UnlockList();
  list->UnlockList();
  list.reset();  // the index outlives its list: nothing is touched any more
}

// ----- Sharing a cache ------------------------------------------------------------------------------

TEST_F(TileCacheTest, CloneSharesTheMastersCacheAndLeavesItIntact) {
  Preload(2);
  {
    TOrvaneServer clone(nullptr, nullptr, 16, 0);
    clone.CloneCache(nullptr);
    EXPECT_NE(clone.CacheTile(), Server->CacheTile());
    clone.CloneCache(Server.get());
    EXPECT_EQ(clone.CacheTile(), Server->CacheTile());
    EXPECT_EQ(clone.TileServerInfo(), Server->TileServerInfo());
    TMemoryStream empty;
    clone.AddToCache(clone.TileServer(), 9, 0, 5, &empty);  // the clone's own empty tile
    EXPECT_EQ(Server->CacheCount(), 3);
  }
  EXPECT_EQ(Keys(), (std::vector<std::string>{Key(0), Key(1)}));
  EXPECT_EQ(Server->TileServerInfo()->Name(), "OSM");
  Server->ClearCache();
  EXPECT_EQ(Server->CacheCount(), 0);
}

}  // namespace
}  // namespace orvane
