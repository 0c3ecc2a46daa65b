// The drawing side of the tile server: one cell drawn from the memory cache or asked for, the
// pool a cell goes to, the keys and disk files of requests, tiles copied into streams, text
// tiles, prefetching, the completeness of a screen, the synchronous download of the offline job
// and the Google 2D tile session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwHttp_background.h"
#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"
#include "tiles/vector_tile.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::TestServer;

constexpr TAlphaColor kRed = 0xFFFF0000;
constexpr TAlphaColor kWhite = 0xFFFFFFFF;

std::string PngOfColour(TAlphaColor color, int32_t side = 4) {
  TBitmap bitmap(side, side);
  bitmap.Clear(color);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(bitmap.SaveToBytes(bytes));
  return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<TBitmap> Tile(TAlphaColor color, int32_t side = 256) {
  auto bitmap = std::make_unique<TBitmap>(side, side);
  bitmap->Clear(color);
  return bitmap;
}

std::string ReadDrawnFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteDrawnFile(const std::string& name, const std::string& bytes) {
  fs::create_directories(fs::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << bytes;
}

void MakeOld(const std::string& name) {
  fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
}

bool NearTileColour(TAlphaColor a, TAlphaColor b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// Sets a package-wide text for the scope of a test.
class TGlobalOverride {
public:
  TGlobalOverride(TLWGlobalString& Global, const std::string& Value) : FGlobal(Global), FSaved(Global.get()) {
    FGlobal.set(Value);
  }
  ~TGlobalOverride() { FGlobal.set(FSaved); }
  TGlobalOverride(const TGlobalOverride&) = delete;
  TGlobalOverride& operator=(const TGlobalOverride&) = delete;

private:
  TLWGlobalString& FGlobal;
  std::string FSaved;
};

struct TLoaded {
  int32_t x, y, z, t;
  bool operator==(const TLoaded&) const = default;
};

// A server for source "T" (PNG tiles) whose pools are paused, so the requests a call makes stay
// queued where the test can look for them; a 64 x 64 white screen to draw on.
class TileDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    Server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, kWhite);
    Info().setName("T");
    Info().setStreamType(stPng);
    Server->setPause(true);
    Server->OnLoadTile = [this](TObject*, int32_t x, int32_t y, int32_t z, int32_t t) {
      Loaded.push_back({x, y, z, t});
    };
    Screen.Clear(kWhite);
    Server->setCanvas(&Canvas);
    Server->setDraw(true);
  }

  TTileServerInfo& Info() { return *Server->TileServerInfo(); }

  // The pools (0..3) that hold the key queued or in progress.
  std::vector<int> PoolsOf(const std::string& key) {
    std::vector<int> pools;
    for (int i = 0; i < 4; ++i)
      if (Server->ThreadTilePool(i)->isPending(key)) pools.push_back(i);
    return pools;
  }
  bool Pending(const std::string& key) { return !PoolsOf(key).empty(); }

  void Cache(const std::string& key, TObject* tile) { Server->CacheTile()->AllwayInsertObject(0, key, tile); }

  void Draw(int64_t x, int64_t y, int64_t z, bool visible = true, bool update = true, TBitmap* last = nullptr) {
    Server->DrawTile(visible, x, y, z, 256, TRectF{0, 0, 32, 32}, last, update);
  }

  test::TempDir Dir;
  std::unique_ptr<TOrvaneServer> Server;
  std::vector<TLoaded> Loaded;
  TBitmap Screen{64, 64};
  TCairoCanvas Canvas{Screen};
};

// ----- One cell ---------------------------------------------------------------------------------

// The cells covering a view: first and last tile numbers, the first cell's rectangle and the
// number of cells, for views on and off tile edges and left of or above the world's origin.
TEST(ViewTiles, CoverTheViewRowByRow) {
  struct TCase {
    const char* Name;
    int64_t Left, Top;
    int32_t Width, Height, TileSize;
    int64_t FirstX, FirstY, LastX, LastY;
    float FirstLeft, FirstTop;
    size_t Cells;
  };
  const std::vector<TCase> cases = {
      {"a full-HD view off the edges", 2074LL * 256 + 100, 1408LL * 256 + 37, 1920, 1080, 256, 2074, 1408, 2081, 1412,
       -100, -37, 40},
      {"a view on tile edges takes no extra column or row", 512, 256, 512, 256, 256, 2, 1, 3, 1, 0, 0, 2},
      {"one pixel past an edge starts a cell", 0, 0, 257, 1, 256, 0, 0, 1, 0, 0, 0, 2},
      {"left of and above the origin", -10, -300, 20, 10, 256, -1, -2, 0, -2, -246, -212, 2},
      {"512-pixel tiles", 1000, 0, 20, 100, 512, 1, 0, 1, 0, -488, 0, 1},
      {"an empty view", 0, 0, 0, 100, 256, 0, 0, 0, 0, 0, 0, 0},
      {"no tile size", 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TViewTile> cells = ViewTiles(c.Left, c.Top, c.Width, c.Height, c.TileSize);
    ASSERT_EQ(cells.size(), c.Cells);
    if (cells.empty()) continue;
    EXPECT_EQ(cells.front().X, c.FirstX);
    EXPECT_EQ(cells.front().Y, c.FirstY);
    EXPECT_EQ(cells.back().X, c.LastX);
    EXPECT_EQ(cells.back().Y, c.LastY);
    EXPECT_EQ(cells.front().Rect.Left, c.FirstLeft);
    EXPECT_EQ(cells.front().Rect.Top, c.FirstTop);
    EXPECT_EQ(cells.front().Rect.Right - cells.front().Rect.Left, static_cast<float>(c.TileSize));
    // Row by row: x runs fastest, and neighbours share their edges.
    for (size_t i = 1; i < cells.size(); ++i) {
      if (cells[i].Y == cells[i - 1].Y) {
        EXPECT_EQ(cells[i].X, cells[i - 1].X + 1);
        EXPECT_EQ(cells[i].Rect.Left, cells[i - 1].Rect.Right);
      } else {
        EXPECT_EQ(cells[i].Y, cells[i - 1].Y + 1);
        EXPECT_EQ(cells[i].X, c.FirstX);
      }
    }
  }
}

TEST_F(TileDrawTest, CachedTileIsDrawnIntoItsRectangleAtTheServersOpacity) {
  auto red = Tile(kRed);
  TBitmap* cached = red.get();
  Cache("12/5/7", red.release());
  Server->setOpacity(0.5);
  Server->BeginDraw();
  Draw(5, 7, 12);
  Server->EndDraw();

  EXPECT_TRUE(Server->TileOK());
  EXPECT_EQ(Server->GraphicTile(), cached);
  EXPECT_TRUE(NearTileColour(Screen.GetPixel(16, 16), 0xFFFF8080, 3)) << std::hex << Screen.GetPixel(16, 16);
  EXPECT_EQ(Screen.GetPixel(40, 40), kWhite) << "outside the cell";
  EXPECT_EQ(Server->LoadingTiles(), 0) << "a hit asks for nothing";
  EXPECT_TRUE(Loaded.empty());
  EXPECT_EQ(Server->TileVisible()->IndexOf("12/5/7"), 0);
}

TEST_F(TileDrawTest, CellStates) {
  struct TCase {
    const char* Name;
    int Entry;  // 0: none, 1: a decoded tile, 2: the server's empty tile
    bool Draw;
    bool TileOK;
    bool Requested;
    bool Painted;
  };
  const TCase cases[] = {
      {"a cached tile", 1, true, true, false, true},
      {"a cached tile with drawing off is not painted", 1, false, true, false, false},
      {"the error tile is a hit that shows nothing and is not asked for again", 2, true, false, false, false},
      {"a missing tile is asked for", 0, true, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Server->ClearCache();
    Screen.Clear(kWhite);
    if (c.Entry == 1) Cache("12/5/7", Tile(kRed).release());
    if (c.Entry == 2) Cache("12/5/7", Server->EmptyTile());
    Server->setDraw(c.Draw);
    Draw(5, 7, 12);
    EXPECT_EQ(Server->TileOK(), c.TileOK);
    EXPECT_EQ(Pending("12/5/7"), c.Requested);
    EXPECT_EQ(Screen.GetPixel(16, 16) == kRed, c.Painted);
  }
}

TEST_F(TileDrawTest, MissReportsTheRequestOnlyForVisibleUpdates) {
  const struct {
    bool Visible, Update, Reported;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    Loaded.clear();
    Server->ClearCache();
    Draw(5, 7, 12, c.Visible, c.Update);
    EXPECT_EQ(Loaded.size(), c.Reported ? 1u : 0u) << c.Visible << c.Update;
    if (c.Reported) {
      EXPECT_EQ(Loaded[0], (TLoaded{5, 7, 12, 0}));
    }
    EXPECT_TRUE(Pending("12/5/7")) << "visible or not, a missing tile is asked for";
  }
}

TEST_F(TileDrawTest, PendingCellIsNotQueuedTwice) {
  Server->setNbrThreadTile(ttOne);
  for (int paint = 0; paint < 3; ++paint) {
    Server->BeginDraw();
    Draw(1, 1, 12);
    Draw(2, 1, 12);
    Server->EndDraw();
  }
  EXPECT_EQ(Server->ThreadTilePool(0)->Count(), 2);
  EXPECT_EQ(Server->LoadingTiles(), 2);
}

TEST_F(TileDrawTest, ParityChoosesThePool) {
  const struct {
    TNbrThreadTile Count;
    int X, Y, Pool;
  } cases[] = {
      {ttOne, 1, 1, 0},  {ttOne, 2, 2, 0},  {ttTwo, 1, 0, 0},  {ttTwo, 3, 3, 0},  {ttTwo, 0, 1, 1},
      {ttTwo, 2, 2, 1},  {ttFour, 1, 1, 0}, {ttFour, 1, 2, 1}, {ttFour, 2, 1, 2}, {ttFour, 2, 2, 3},
  };
  for (const auto& c : cases) {
    Server->ClearThread();
    Server->setNbrThreadTile(c.Count);
    Draw(c.X, c.Y, 12);
    const std::string key = "12/" + std::to_string(c.X) + "/" + std::to_string(c.Y);
    EXPECT_EQ(PoolsOf(key), std::vector<int>{c.Pool}) << int(c.Count) << " " << key;
  }
}

// A vector source keeps no tile from one cell to the next: the cell after a cached one is asked
// for, whatever bitmap the caller last drew there.
TEST_F(TileDrawTest, VectorCellNeverShowsThePreviousCellsTile) {
  Info().setStreamType(stVMT);
  Server->setPause(true);
  Cache("12/1/1", new TDecodedTile());
  auto last = Tile(kRed);
  Draw(1, 1, 12, true, true, last.get());
  EXPECT_FALSE(Pending("12/1/1"));
  Draw(2, 1, 12, true, true, last.get());
  EXPECT_TRUE(Pending("12/2/1"));
  EXPECT_FALSE(Server->TileOK());
}

TEST_F(TileDrawTest, KeysCarryTheZoomBeingDrawn) {
  // With drawing off, a new zoom keeps the prefix of the last drawn one.
  Server->setDraw(true);
  Draw(1, 1, 5);
  Server->setDraw(false);
  Draw(3, 3, 6);
  EXPECT_TRUE(Pending("5/3/3"));

  // A completeness check of another zoom does not change the keys of the zoom being drawn.
  Server->setDraw(true);
  Server->IsScreenComplete(0, 0, 0, 0, 9);
  Draw(4, 4, 5);
  EXPECT_TRUE(Pending("5/4/4"));

  // The variable name ends the key.
  Server->setVariableName("v1");
  Draw(6, 6, 5);
  EXPECT_TRUE(Pending("5/6/6/v1"));
}

TEST(TileDrawKeys, FirstCellHasAZoomEvenAtZoomZeroOrWithDrawingOff) {
  for (const bool draw : {true, false}) {
    TOrvaneServer server(nullptr, nullptr, 16, kWhite);
    server.TileServerInfo()->setName("T");
    server.setPause(true);
    server.setDraw(draw);
    server.DrawTile(true, 0, 0, 0, 256, TRectF{0, 0, 256, 256}, nullptr, false);
    EXPECT_TRUE(server.ThreadTilePool(3)->isPending("0/0/0")) << draw;
  }
}

TEST_F(TileDrawTest, NothingHappensWhileCancelledOrInsideASettingsBatch) {
  Cache("12/5/7", Tile(kRed).release());
  Info().beginupdate();
  Draw(5, 7, 12);
  EXPECT_FALSE(Server->TileOK());
  EXPECT_EQ(Screen.GetPixel(16, 16), kWhite);
  Info().endupdate();  // clears the cache

  Server->setCancel(true);
  Draw(5, 8, 12);
  EXPECT_FALSE(Server->TileOK());
  EXPECT_EQ(Server->LoadingTiles(), 0);
}

TEST_F(TileDrawTest, TileNumbersBeyond32BitsAreIgnored) {
  Draw(int64_t{1} << 40, 7, 12);
  Draw(5, -(int64_t{1} << 40), 12);
  EXPECT_FALSE(Server->TileOK());
  EXPECT_EQ(Server->LoadingTiles(), 0);
  Server->EndDraw();  // without BeginDraw: nothing to end
}

// What a drawn cell's request carries as its disk file: the pool hands it to the URL builder as
// the URL it starts from.
TEST_F(TileDrawTest, RequestsCarryTheDiskFileOfTheCacheSetting) {
  std::mutex m;
  std::vector<std::string> seen;
  Info().setGetTileFilename([&](std::string& url, int32_t, int32_t, int32_t) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(url);
  });
  const std::string root = Dir.path().string();
  const struct {
    const char* Name;
    bool Root, Ext, Write, OnlyLocal;
    bool HasFile;
    const char* Extension;
  } cases[] = {
      {"read and write", true, false, false, false, true, ""},
      {"extension by format", true, true, false, false, true, ".png"},
      {"write only: no disk file", true, false, true, false, false, ""},
      {"write only, local only: the disk file", true, false, true, true, true, ""},
      {"local only without a disk root: no file", false, false, false, true, false, ""},
  };
  Server->setPause(false);
  int32_t x = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Server->setLocalCache(c.Root ? root : "");
    Info().LocalExt = c.Ext;
    Server->setLocalCacheSetting(c.Write ? lcsWrite : lcsReadWrite);
    Server->FuturOnlyLocal(c.OnlyLocal);
    {
      std::lock_guard<std::mutex> lock(m);
      seen.clear();
    }
    x += 2;  // a new cell each time (pool B), never one still in progress
    Draw(x, 2, 12);
    ASSERT_TRUE(Dispatcher().pumpUntil(
        [&] {
          std::lock_guard<std::mutex> lock(m);
          return !seen.empty();
        },
        10000));
    std::lock_guard<std::mutex> lock(m);
    const std::string expected =
        c.HasFile ? root + "/T/12/" + std::to_string(x) + "/2" + c.Extension : std::string();
    EXPECT_EQ(seen.front(), expected);
  }
}

// ----- Completeness of a screen -------------------------------------------------------------------

TEST_F(TileDrawTest, ScreenCompletenessCountsMemoryAndFreshDiskAndAsksForTheRest) {
  Server->setLocalCache(Dir.path().string());
  // 6 cells (x 10..12, y 20..21): 3 in memory, 1 fresh on disk, 1 old on disk, 1 missing.
  Cache("12/10/20", Tile(kRed).release());
  Cache("12/11/20", Tile(kRed).release());
  Cache("12/12/20", Server->EmptyTile());
  WriteDrawnFile(Dir.file("T/12/10/21"), PngOfColour(kRed));
  WriteDrawnFile(Dir.file("T/12/11/21"), PngOfColour(kRed));
  MakeOld(Dir.file("T/12/11/21"));

  EXPECT_EQ(Server->IsScreenComplete(10, 20, 2, 1, 12), 67);
  EXPECT_FALSE(Pending("12/10/20"));
  EXPECT_FALSE(Pending("12/10/21"));
  EXPECT_TRUE(Pending("12/11/21"));
  EXPECT_TRUE(Pending("12/12/21"));
  EXPECT_EQ(Server->LoadingTiles(), 2);
}

TEST_F(TileDrawTest, ScreenCompletenessRoundsHalfToEven) {
  const struct {
    int32_t MaxX, MaxY, Cached;
    uint8_t Percent;
  } cases[] = {
      {3, 1, 1, 12},   // 12.5
      {3, 1, 3, 38},   // 37.5
      {7, 0, 7, 88},   // 87.5
      {1, 0, 2, 100},  // all there
      {0, 0, 0, 0},    // nothing there
      {-1, 0, 0, 100}, // no cell: nothing to wait for
  };
  for (const auto& c : cases) {
    Server->ClearCache();
    for (int i = 0; i < c.Cached; ++i) Cache("12/" + std::to_string(i % (c.MaxX + 1)) + "/" + std::to_string(i / (c.MaxX + 1)), Tile(kRed, 1).release());
    EXPECT_EQ(Server->IsScreenComplete(0, 0, c.MaxX, c.MaxY, 12), c.Percent) << c.MaxX << "x" << c.MaxY << " " << c.Cached;
  }
}

// A view wider and taller than the world at zoom 1 (2 x 2 tiles): rows beyond the poles hold no
// tile and columns wrap, so only the four tiles of the world are asked for, once each.
TEST_F(TileDrawTest, CellsOutsideTheWorldAreNeverAskedFor) {
  Cache("1/0/0", Tile(kRed, 1).release());
  // 5 x 4 cells: the 10 of the rows beyond the poles, and the 2 that wrap onto the cached tile.
  EXPECT_EQ(Server->IsScreenComplete(-1, -1, 4, 3, 1), 60);
  for (const char* key : {"1/1/0", "1/0/1", "1/1/1"}) EXPECT_TRUE(Pending(key)) << key;
  EXPECT_FALSE(Pending("1/0/0"));
  EXPECT_EQ(Server->LoadingTiles(), 3);
  Server->PreChargingTiles(-2, -3, 5, 4, 1);
  EXPECT_EQ(Server->LoadingTiles(), 3) << "nothing beyond the world, nothing twice";
}

// ----- Beyond the deepest zoom ------------------------------------------------------------------

// Nothing deeper than the source has is asked for, to draw or to prefetch; a deeper screen is
// complete when the deepest tiles that cover it are there.
TEST_F(TileDrawTest, NothingDeeperThanTheSourceHasIsAskedFor) {
  Info().MaxZoom = 12;
  ASSERT_EQ(Server->DeepestZoom(), 12);
  Draw(40, 56, 14);
  EXPECT_FALSE(Server->TileOK());
  EXPECT_TRUE(Loaded.empty()) << "nothing asked, nothing reported";
  Server->PrechargingTile(40, 56, 14, false);
  Server->PreChargingTiles(40, 56, 43, 59, 13);
  EXPECT_EQ(Server->LoadingTiles(), 0);
  // Cells 38..41 x 56..59 of zoom 14 lie on the zoom-12 tiles (9, 14) and (10, 14).
  Cache("12/9/14", Tile(kRed, 1).release());
  EXPECT_EQ(Server->IsScreenComplete(38, 56, 3, 3, 14), 50);
  EXPECT_TRUE(Pending("12/10/14"));
  EXPECT_EQ(Server->LoadingTiles(), 1);
  Draw(10, 14, 12);
  EXPECT_EQ(Server->LoadingTiles(), 1) << "the deepest zoom itself is asked for as ever";
  // A MaxZoom of 0 sets no limit.
  Info().MaxZoom = 0;
  EXPECT_EQ(Server->DeepestZoom(), TOrvaneServer::NoDeepestZoom);
}

// With an archive in use its content tells the deepest zoom (it is the whole source), whatever the
// settings' MaxZoom says; an archive without tiles of the source leaves MaxZoom in force.
TEST_F(TileDrawTest, AnArchivesDeepestTilesAreTheSourcesDeepest) {
  for (const char* name : {"T/0/0/0", "T/4/3/5", "U/9/1/1"}) WriteDrawnFile(Dir.file(std::string("src/") + name), "tile");
  TLWMapZip::CreateMapZipFromDirectory(Dir.file("map.zip"), Dir.file("src"));
  TLWMapZip zip(Dir.file("map.zip"), Dir.file("out"));
  Info().MaxZoom = 18;
  Server->setMapZip(&zip);
  EXPECT_EQ(Server->DeepestZoom(), 4);
  Info().setName("V");
  EXPECT_EQ(Server->DeepestZoom(), 18);
  Info().setName("U");
  EXPECT_EQ(Server->DeepestZoom(), 9);
  Server->setMapZip(nullptr);
  EXPECT_EQ(Server->DeepestZoom(), 18);
}

// ----- Prefetch --------------------------------------------------------------------------------------

TEST_F(TileDrawTest, PreloadingAsksForTheUncachedTilesOfTheRange) {
  Cache("12/11/21", Tile(kRed, 1).release());
  Server->PrechargingTile(13, 22, 12, false);  // already pending: not queued again
  Server->PreChargingTiles(10, 20, 13, 22, 12);
  int pending = 0;
  for (int x = 10; x <= 13; ++x)
    for (int y = 20; y <= 22; ++y) {
      const std::string key = "12/" + std::to_string(x) + "/" + std::to_string(y);
      const bool cached = x == 11 && y == 21;
      EXPECT_EQ(Pending(key), !cached) << key;
      pending += Pending(key) ? 1 : 0;
    }
  EXPECT_EQ(pending, 11);
  EXPECT_EQ(Server->LoadingTiles(), 11) << "nothing outside the range, nothing twice";

  Server->PreChargingTiles(13, 20, 10, 22, 12);  // empty range
  EXPECT_EQ(Server->LoadingTiles(), 11);
}

TEST_F(TileDrawTest, PreloadingAroundTheViewStaysWithinThePoolsBound) {
  // A box around a view of Paris at zoom 12: 12 x 8 tiles, more than the pools keep.
  Server->ChargingTileFromBounds(12, 49.0, 2.8, 48.7, 1.8);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LatLon2TileXY(49.0, 1.8, 12, x1, y1);
  LatLon2TileXY(48.7, 2.8, 12, x2, y2);
  ASSERT_GT((x2 - x1 + 1) * (y2 - y1 + 1), 4 * (TThreadTilePool::DefaultMaxTilesPending + 1));
  const int limit = TThreadTilePool::DefaultMaxTilesPending + 1;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Server->ThreadTilePool(i)->Count(), limit) << "pool " << i;
  // The requests kept are the newest: the last tiles of the walk (x then y) are all there.
  EXPECT_TRUE(Pending("12/" + std::to_string(x2) + "/" + std::to_string(y2)));
  EXPECT_TRUE(Pending("12/" + std::to_string(x2) + "/" + std::to_string(y2 - 1)));
  EXPECT_FALSE(Pending("12/" + std::to_string(x1) + "/" + std::to_string(y1)));
  EXPECT_FALSE(Pending("12/" + std::to_string(x1 - 1) + "/" + std::to_string(y1)));
}

TEST_F(TileDrawTest, TileListFromBounds) {
  Info().setGetTileFilename([](std::string& url, int32_t x, int32_t y, int32_t z) {
    url = "u/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  });
  EXPECT_EQ(Server->AddTilesToListFromBounds(nullptr, 12, 49.0, 2.8, 48.7, 1.8), 0);

  TStringList list;
  list.Add("before");
  // Two tiles wide and three high at zoom 3: x 4..5, y 2..4.
  EXPECT_EQ(Server->AddTilesToListFromBounds(&list, 3, 50.0, 80.0, -10.0, 10.0), 6);
  const std::vector<std::string> expected = {"before", "u/3/4/2", "u/3/4/3", "u/3/4/4", "u/3/5/2", "u/3/5/3", "u/3/5/4"};
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], expected[i]);

  // Past the cap the count the list had before is returned.
  TStringList many;
  many.Add("a");
  many.Add("b");
  EXPECT_EQ(Server->AddTilesToListFromBounds(&many, 12, 60.0, 179.0, -60.0, -179.0), 2);
  EXPECT_EQ(many.Count(), 2 + TOrvaneServer::MaxTilesFromBounds + 1);
}

// ----- Tiles as streams -------------------------------------------------------------------------------

TEST_F(TileDrawTest, StreamTileIsTheCachedTileAsPng) {
  Cache("12/5/7", Tile(0xFF2080C0).release());
  TMemoryStream stream;
  stream.WriteBuffer("old content that is longer than nothing", 39);
  ASSERT_TRUE(Server->GetStreamTile(&stream, 5, 7, 12));
  EXPECT_EQ(stream.Position(), 0);
  TBitmap decoded;
  ASSERT_TRUE(decoded.LoadFromStream(stream));
  EXPECT_EQ(decoded.Width(), 256);
  EXPECT_EQ(decoded.GetPixel(0, 0), 0xFF2080C0u);
  EXPECT_EQ(decoded.GetPixel(255, 255), 0xFF2080C0u);

  EXPECT_FALSE(Server->GetStreamTile(nullptr, 5, 7, 12));
}

TEST_F(TileDrawTest, StreamTileMissAsksForTheTile) {
  TMemoryStream stream;
  EXPECT_FALSE(Server->GetStreamTile(&stream, 5, 7, 12));
  EXPECT_FALSE(Server->TileOK());
  EXPECT_TRUE(Pending("12/5/7"));
  EXPECT_EQ(stream.Size(), 0);
  // Asked again while pending: still one request.
  EXPECT_FALSE(Server->GetStreamTile(&stream, 5, 7, 12));
  EXPECT_EQ(Server->LoadingTiles(), 1);
  // Another zoom empties the queues first.
  EXPECT_FALSE(Server->GetStreamTile(&stream, 1, 1, 13));
  EXPECT_EQ(Server->LoadingTiles(), 1);
  EXPECT_TRUE(Pending("13/1/1"));
}

TEST_F(TileDrawTest, StreamTileNeverEncodesAnotherCellsBitmap) {
  Info().setStreamType(stVMT);
  Server->setPause(true);
  Cache("12/2/2", new TDecodedTile());
  auto last = Tile(kRed);
  Draw(1, 1, 12, true, true, last.get());  // the caller's bitmap becomes the current one
  TMemoryStream stream;
  EXPECT_FALSE(Server->GetStreamTile(&stream, 2, 2, 12));
  EXPECT_EQ(stream.Size(), 0);
}

// ----- Text tiles ------------------------------------------------------------------------------------

class TextTileTest : public TileDrawTest {
protected:
  void SetUp() override {
    TileDrawTest::SetUp();
    Server->setStringGrid(true);
    Server->setPause(true);
    Server->setLocalCache(Dir.path().string());
  }
};

TEST_F(TextTileTest, FromMemory) {
  const std::string json = "{\"grid\":[\"  !!\"],\"keys\":[\"\",\"Zürich\"]}";
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(json.data(), static_cast<int64_t>(json.size()));
  ASSERT_TRUE(Server->AddToCache(Server->TileServer(), 5, 7, 12, stream.get()));
  stream.release();

  EXPECT_EQ(Server->GetStringTile(5, 7, 12), json + "\r\n");
  EXPECT_EQ(Server->StringTile().Count(), 1);
  EXPECT_EQ(Server->LoadingTiles(), 0);
  EXPECT_TRUE(Loaded.empty());
}

TEST_F(TextTileTest, FromDiskThenFromMemory) {
  const std::string json = "{\"grid\":[\"!\"],\"keys\":[\"a\"]}";
  WriteDrawnFile(Dir.file("T/12/5/7"), json);
  MakeOld(Dir.file("T/12/5/7"));  // any age will do
  EXPECT_EQ(Server->GetStringTile(5, 7, 12), json + "\r\n");
  EXPECT_EQ(Loaded, (std::vector<TLoaded>{{5, 7, 12, 1}}));
  EXPECT_EQ(Server->CacheCount(), 1);

  fs::remove(Dir.file("T/12/5/7"));
  EXPECT_EQ(Server->GetStringTile(5, 7, 12), json + "\r\n");
  EXPECT_EQ(Server->LoadingTiles(), 0);
}

TEST_F(TextTileTest, MissingTileIsAskedForOnPoolA) {
  EXPECT_EQ(Server->GetStringTile(6, 8, 12), "");
  EXPECT_EQ(PoolsOf("12/6/8"), std::vector<int>{0});
  ASSERT_FALSE(Loaded.empty());
  for (const TLoaded& l : Loaded) EXPECT_EQ(l, (TLoaded{6, 8, 12, 0}));
  EXPECT_EQ(Server->GetStringTile(6, 8, 12), "");
  EXPECT_EQ(Server->LoadingTiles(), 1);
}

TEST_F(TextTileTest, ErrorTileEntryIsNeitherReadNorAskedForAgain) {
  Cache("12/6/8", Server->EmptyTile());
  EXPECT_EQ(Server->GetStringTile(6, 8, 12), "");
  EXPECT_EQ(Server->LoadingTiles(), 0);
}

// ----- Synchronous download ------------------------------------------------------------------------

// Column x of the tile names what the loopback server answers.
class DownLoadTileTest : public ::testing::Test {
protected:
  void SetUp() override {
    Web.On("/big", [this](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = Big;
    });
    Web.On("/small", [this](const test::TRecordedRequest&, test::TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = Small;
    });
    Server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, kWhite);
    Info().setName("T");
    Info().setStyle("s1");
    Server->setLocalCache(Dir.path().string());
    const std::string base = Web.Url("");
    Info().setGetTileFilename([base](std::string& url, int32_t x, int32_t, int32_t) {
      url = base + (x == 1 ? "/big" : x == 2 ? "/small" : "/status/404");
    });
  }
  TTileServerInfo& Info() { return *Server->TileServerInfo(); }
  std::string File(int x) const { return Dir.file("T-s1/12/" + std::to_string(x) + "/3"); }

  TestServer Web;
  test::TempDir Dir;
  std::unique_ptr<TOrvaneServer> Server;
  std::string Big = PngOfColour(0x80FF8000, 64);
  std::string Small = PngOfColour(kRed, 2);
};

TEST_F(DownLoadTileTest, FetchesWhatIsNotFreshOnDisk) {
  const struct {
    const char* Name;
    int X;
    int OnDisk;  // 0: no file, 1: fresh, 2: old
    bool WriteOnly;
    bool Result, Fetched;
    std::string File;  // afterwards
  } cases[] = {
      {"a missing tile is fetched and saved", 2, 0, false, true, true, Small},
      {"a fresh file is left alone", 2, 1, false, true, false, "fresh"},
      {"an old file is fetched again", 2, 2, false, true, true, Small},
      {"write only fetches a fresh file too", 2, 1, true, true, true, Small},
      {"a 404 fails and leaves the file", 3, 2, false, false, true, "fresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir.path() / "T-s1");
    if (c.OnDisk != 0) WriteDrawnFile(File(c.X), "fresh");
    if (c.OnDisk == 2) MakeOld(File(c.X));
    Server->setLocalCacheSetting(c.WriteOnly ? lcsWrite : lcsReadWrite);
    Web.ClearRequests();
    EXPECT_EQ(Server->DownLoadTile(c.X, 3, 12), c.Result);
    EXPECT_EQ(Web.RequestCount(), c.Fetched ? 1u : 0u);
    EXPECT_EQ(ReadDrawnFile(File(c.X)), c.File);
  }
}

TEST_F(DownLoadTileTest, SmallerTileAfterALargerOneIsSavedExactly) {
  ASSERT_TRUE(Server->DownLoadTile(1, 3, 12));
  ASSERT_TRUE(Server->DownLoadTile(2, 3, 12));
  EXPECT_EQ(ReadDrawnFile(File(1)), Big);
  EXPECT_EQ(ReadDrawnFile(File(2)), Small);
}

TEST_F(DownLoadTileTest, Hooks) {
  // The local-store hook serves the tile: no download, no file.
  Info().setOnLoadLocalStream([](TObject*, int32_t, int32_t, int32_t, TMemoryStream& s, bool& handled) {
    s.WriteBuffer("x", 1);
    handled = true;
  });
  EXPECT_TRUE(Server->DownLoadTile(2, 3, 12));
  EXPECT_EQ(Web.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(File(2)));

  // The save hook takes the downloaded tile: no file.
  Info().setOnLoadLocalStream(nullptr);
  std::string saved;
  Info().setOnSaveLocalStream([&](TObject* sender, int32_t x, int32_t y, int32_t z, TMemoryStream& s, bool& handled) {
    EXPECT_EQ(sender, Server.get());
    EXPECT_EQ((TLoaded{x, y, z, 0}), (TLoaded{2, 3, 12, 0}));
    saved.assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    handled = true;
  });
  EXPECT_TRUE(Server->DownLoadTile(2, 3, 12));
  EXPECT_EQ(saved, Small);
  EXPECT_FALSE(fs::exists(File(2)));
}

TEST_F(DownLoadTileTest, WithoutDiskRootTheTileCannotBeSaved) {
  Server->setLocalCache("");
  EXPECT_FALSE(Server->DownLoadTile(2, 3, 12));
  EXPECT_EQ(Web.RequestCount(), 1u);
  Server->FreeDownLoadTile();
  Server->setLocalCache(Dir.path().string());
  EXPECT_TRUE(Server->DownLoadTile(2, 3, 12));
}

// ----- Google session ----------------------------------------------------------------------------------

class GoogleSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The session of a language other than the default names it ("tok-fr-FR"); Gate holds the
    // answer back while it is closed.
    Gate->Open();
    Web.On("/v1/createSession", [this, gate = Gate](const test::TRecordedRequest& q, test::TTestResponse& r) {
      gate->Pass();
      r.Status = Status;
      r.ContentType = "application/json";
      const size_t at = q.Body.find("\"language\": \"");
      const std::string language = at == std::string::npos ? "" : q.Body.substr(at + 13, q.Body.find('"', at + 13) - at - 13);
      const std::string token = language == "en-US" ? "tok-42" : "tok-" + language;
      r.Body = "{\n  \"session\": \"" + token + "\",\n  \"expiry\": \"1700000000\",\n  \"tileWidth\": 256\n}";
    });
    Server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, kWhite);
    Server->setLocalCache(Disk.path().string());
    Server->SetTileServer(tsGoogle);
    Server->TileServerInfo()->setSSL(false);
    Server->setGoogleKey("K-1");
    ASSERT_TRUE(Settled());
    Web.ClearRequests();
  }
  void TearDown() override {
    Gate->Open();
    Server.reset();
    EXPECT_TRUE(Settled());
  }

  // Every session request has ended (abandoned ones too) and the last answer is kept.
  bool Settled() {
    return Dispatcher().pumpUntil(
        [this] { return (!Server || !Server->SetupPending()) && TBackgroundRequest::Running() == 0; }, 30000);
  }

  // The bodies of the session requests since the last call, once they have ended.
  std::vector<std::string> Posts() {
    EXPECT_TRUE(Settled());
    std::vector<std::string> bodies;
    for (const test::TRecordedRequest& r : Web.Requests()) {
      EXPECT_EQ(r.Method, "POST");
      EXPECT_EQ(r.Path, "/v1/createSession");
      EXPECT_EQ(r.Query, "key=K-1");
      EXPECT_EQ(r.HeaderValue("Content-Type").rfind("application/json", 0), 0u);
      bodies.push_back(r.Body);
    }
    Web.ClearRequests();
    return bodies;
  }

  std::atomic<int> Status{200};
  std::shared_ptr<test::TGate> Gate = std::make_shared<test::TGate>();
  TestServer Web;
  TGlobalOverride Host{_TILE_HOST_GOOGLE, "127.0.0.1:" + std::to_string(Web.Port())};
  test::TempDir Disk;
  std::unique_ptr<TOrvaneServer> Server;
};

TEST_F(GoogleSessionTest, RequestBodyAndToken) {
  Server->UpdateGoogleSession();
  EXPECT_EQ(Posts(), std::vector<std::string>{
                         "{\"mapType\": \"roadmap\",\"language\": \"en-US\",\"region\": \"US\",\"layerTypes\": "
                         "[\"layerRoadmap\"]}"});
  EXPECT_EQ(Server->GoogleSession(), "tok-42");
  EXPECT_EQ(Server->LocalCache(), Disk.path().string());

  Server->setGoogleLang("fr-FR");
  Server->setGoogleRegion("FR");
  Server->TileServerInfo()->setStyle("satellite");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Server->GoogleSession(), "tok-fr-FR");
  Web.ClearRequests();
  Server->setGoogleTraffic(true);
  EXPECT_EQ(Posts(), std::vector<std::string>{
                         "{\"mapType\": \"satellite\",\"language\": \"fr-FR\",\"region\": \"FR\",\"layerTypes\": "
                         "[\"layerRoadmap\",\"layerTraffic\"]}"});
  EXPECT_EQ(Server->LocalCache(), "") << "traffic tiles are not cached on disk";

  Server->setGoogleStyles("[{\"stylers\":[{\"hue\":\"#00ffe6\"}]}]");
  EXPECT_EQ(Posts(), std::vector<std::string>{
                         "{\"mapType\": \"satellite\",\"language\": \"fr-FR\",\"region\": \"FR\",\"layerTypes\": "
                         "[\"layerRoadmap\",\"layerTraffic\"],\"styles\":[{\"stylers\":[{\"hue\":\"#00ffe6\"}]}]}"});
}

// The session names the map type: selecting the source asks for one session once the row is in
// place, and every style change renews it before the style's tile format applies.
TEST_F(GoogleSessionTest, SelectingTheSourceOrAStyleRenewsTheSession) {
  Server->SetTileServer(tsGoogle);
  const std::string roadmap =
      "{\"mapType\": \"roadmap\",\"language\": \"en-US\",\"region\": \"US\",\"layerTypes\": [\"layerRoadmap\"]}";
  EXPECT_EQ(Posts(), std::vector<std::string>{roadmap});
  EXPECT_EQ(Server->GoogleSession(), "tok-42");

  struct TCase {
    const char* Style;
    TStreamType Format;
  };
  for (const TCase& c : {TCase{"terrain", stJpeg}, TCase{"roadmap", stPng}, TCase{"satellite", stJpeg}}) {
    SCOPED_TRACE(c.Style);
    Server->TileServerInfo()->setStyle(c.Style);
    EXPECT_EQ(Posts(), std::vector<std::string>{"{\"mapType\": \"" + std::string(c.Style) +
                                                "\",\"language\": \"en-US\",\"region\": \"US\",\"layerTypes\": "
                                                "[\"layerRoadmap\"]}"});
    EXPECT_EQ(Server->TileServerInfo()->TileFormat(), c.Format);
  }

  // A source of another name, or the Google name on another provider, asks for nothing.
  Server->SetTileServer(tsOSM);
  ASSERT_TRUE(Settled());
  Web.ClearRequests();
  Server->TileServerInfo()->setStyle("satellite");
  Server->TileServerInfo()->setName("GOOGLE");
  Server->TileServerInfo()->setStyle("terrain");
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(Server->TileServerInfo()->TileFormat(), stJpeg);
}

TEST_F(GoogleSessionTest, UnchangedSettingsSendNothing) {
  Server->setGoogleLang("en-US");
  Server->setGoogleRegion("US");
  Server->setGoogleTraffic(false);
  Server->setGoogleStyles("");
  EXPECT_TRUE(Posts().empty());

  // Another provider has no session.
  Server->SetTileServer(tsOSM);
  ASSERT_TRUE(Settled());
  Web.ClearRequests();
  Server->setGoogleLang("de-DE");
  Server->UpdateGoogleSession();
  EXPECT_TRUE(Posts().empty());
}

TEST_F(GoogleSessionTest, DiskCacheComesBackWhenTrafficIsOffAgain) {
  Server->setGoogleTraffic(true);
  EXPECT_EQ(Server->LocalCache(), "");
  Server->setGoogleTraffic(false);
  EXPECT_EQ(Server->LocalCache(), Disk.path().string());
}

TEST_F(GoogleSessionTest, ValuesAreWrittenAsJsonStringsAndAFailedAnswerGivesNoToken) {
  Server->setGoogleRegion("U\"S");
  EXPECT_EQ(Posts(), std::vector<std::string>{
                         "{\"mapType\": \"roadmap\",\"language\": \"en-US\",\"region\": \"U\\\"S\",\"layerTypes\": "
                         "[\"layerRoadmap\"]}"});
  Status = 403;
  Server->setGoogleRegion("US");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Server->GoogleSession(), "");
  EXPECT_NE(Server->GoogleSessionError().find("HTTP status 403"), std::string::npos) << Server->GoogleSessionError();
}

// ----- The session does not hold the main thread

// A setting change returns while the server holds its answer back: no tile is asked for
// meanwhile, and the session that comes late is kept and used by the tile addresses.
TEST_F(GoogleSessionTest, ASettingChangeReturnsBeforeTheSessionAndItsLateAnswerIsKept) {
  struct Case {
    const char* Name;
    std::function<void(TOrvaneServer&)> Change;
    const char* Session;
  };
  const Case cases[] = {
      {"language", [](TOrvaneServer& s) { s.setGoogleLang("fr-FR"); }, "tok-fr-FR"},
      {"traffic", [](TOrvaneServer& s) { s.setGoogleTraffic(!s.GoogleTraffic()); }, "tok-fr-FR"},
      {"map type", [](TOrvaneServer& s) { s.TileServerInfo()->setStyle("terrain"); }, "tok-fr-FR"},
      {"back to the default language", [](TOrvaneServer& s) { s.setGoogleLang("en-US"); }, "tok-42"},
  };
  Server->UpdateGoogleSession();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Server->GoogleSessionError(), "");
  TBitmap screen(256, 256);
  TCairoCanvas canvas(screen);
  Server->setCanvas(&canvas);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Gate->Close();
    const int passed = Gate->Passed();
    const std::string before = Server->GoogleSession();
    c.Change(*Server);
    EXPECT_TRUE(Server->SetupPending());
    EXPECT_EQ(Server->GoogleSessionError(), "");

    TBitmap* tile = nullptr;
    Server->BeginDraw();
    Server->DrawTile(true, 3, 5, 4, 256, TRectF{0, 0, 256, 256}, tile, true);
    Server->EndDraw();
    EXPECT_FALSE(Server->TileOK());
    EXPECT_EQ(Server->LoadingTiles(), 0) << "a tile was asked for without its session";

    ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > passed; }, 30000)) << "never asked";
    Gate->Open();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Server->GoogleSession(), c.Session);
    EXPECT_EQ(Server->GoogleSessionError(), "");
    EXPECT_NE(Server->getUrlTile(3, 5, 4).find(std::string("session=") + c.Session + "&"), std::string::npos)
        << Server->getUrlTile(3, 5, 4);
  }
  Server->setCanvas(nullptr);
}

// A newer change wins over an older one still on its way, whichever answer comes last; the
// server may go with a request on its way.
TEST_F(GoogleSessionTest, ANewerChangeWinsAndTheServerMayGoWithARequestOnItsWay) {
  Gate->Close();
  Server->setGoogleLang("fr-FR");  // held back
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return Gate->Passed() > 0; }, 30000));
  Web.On("/v1/createSession", [](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.ContentType = "application/json";
    r.Body = "{\"session\": \"tok-new\"}";
  });
  Server->setGoogleLang("de-DE");  // answered at once
  Gate->Open();                    // the older answer may come now
  ASSERT_TRUE(Settled());
  Dispatcher().pump();
  EXPECT_EQ(Server->GoogleSession(), "tok-new");
  EXPECT_EQ(Server->GoogleSessionError(), "");

  // Gone while the server holds its answer back.
  const auto gate = std::make_shared<test::TGate>();
  Web.On("/v1/createSession", [gate](const test::TRecordedRequest&, test::TTestResponse& r) {
    gate->Pass();
    r.ContentType = "application/json";
    r.Body = "{\"session\": \"tok-late\"}";
  });
  int cleared = 0;
  Server->setGoogleLang("it-IT");
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return gate->Passed() > 0; }, 30000));
  Server->OnClearCache = [&cleared](TObject*) { ++cleared; };
  Server.reset();
  const int atEnd = cleared;
  gate->Open();
  ASSERT_TRUE(Settled());
  Dispatcher().pump();
  EXPECT_EQ(cleared, atEnd);
}

}  // namespace
}  // namespace orvane
