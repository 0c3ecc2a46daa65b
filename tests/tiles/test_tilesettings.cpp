// The settings of a tile source (style rules, notifications and their batch) and the server's
// own settings: folder name, tile size, opacity, locale, flags that clear the cache, the values
// given to the pools, and the projection hook.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

// A server whose cache clears (the server's reaction to the general notification) are counted.
class TileSettingsTest : public ::testing::Test {
protected:
  // Handing out &World and &Group here relies on the declaration order below: World, then Group,
  // then Server, so each address refers to a member already built, and destruction runs the other
  // way.
  TileSettingsTest() : Group(nullptr, nullptr, &World), Server(&Group, nullptr, 5, 0) {
    Info().setName("OSM");
    // Installed after setName, so the clear caused by naming the source is not counted.
    Server.OnClearCache = [this](TObject*) { ++Clears; };
    Clears = 0;
  }
  // Clears is declared after Server, so it is gone before the server is destroyed. Detaching the
  // handler first keeps a clear raised during that destruction from touching it.
  ~TileSettingsTest() override { Server.OnClearCache = nullptr; }

  TTileServerInfo& Info() { return *Server.TileServerInfo(); }
  void AddEntry(const std::string& key) { Server.CacheTile()->AddObject(key, new TBitmap(1, 1)); }

  TLWWorldInfo World;
  TLWShapesGroup Group;
  TOrvaneServer Server;
  int Clears = 0;
};

// Pins the defaults that the other tests start from: style empty (the qualified name is plain
// "OSM"), tile size 256, https, and the Windows Internet path switched on in all four pools.
TEST_F(TileSettingsTest, ANewServer) {
  EXPECT_EQ(Server.IntervalThreadPool(), 16);
  EXPECT_EQ(Server.CacheSize(), 512);
  EXPECT_EQ(Server.TrimLevel(), 427);
  EXPECT_EQ(Server.CacheCeiling(), 5120u);
  EXPECT_EQ(Server.TileSize(), "256");
  EXPECT_EQ(Server.IntTileSize(), 256);
  EXPECT_EQ(Server.MASK_SOURCE_X_Y_Z(), "/%s/%d/%d/%d");
  EXPECT_EQ(Info().Http_Https(), "https");
  EXPECT_EQ(Info().MaxTilesPending(), 8);
  // Compared with the global itself, not with a number, so the check holds whatever value the
  // global has.
  EXPECT_EQ(Info().MaxReloadErrorTile(), _MAX_RELOAD_ERROR_TILE.load());
  EXPECT_EQ(Info().Server(), &Server);
  // The source's error tile is the server's empty tile: 256 x 256, transparent.
  ASSERT_EQ(Info().ErrorTile(), Server.EmptyTile());
  EXPECT_EQ(Server.EmptyTile()->Width(), 256);
  EXPECT_EQ(Server.EmptyTile()->GetPixel(100, 100), 0u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(Server.ThreadTilePool(i), nullptr);
    EXPECT_EQ(Server.ThreadTilePool(i)->ThreadIndex(), i);
    EXPECT_TRUE(Server.ThreadTilePool(i)->USE_WININET());
  }
  // Valid pool indexes are 0 to 3; the first index past the end gives null instead of a pool.
  EXPECT_EQ(Server.ThreadTilePool(4), nullptr);
  EXPECT_FALSE(Server.getProjLatLngToXY());
  EXPECT_FALSE(Server.getProjXYToLatLng());

  // It serves OpenStreetMap, selected as any provider is.
  EXPECT_EQ(Server.TileServer(), tsOSM);
  EXPECT_EQ(Info().Name(), "OSM");
  EXPECT_EQ(Server.QualifiedName(), "OSM");
  EXPECT_EQ(Info().TileFormat(), stPng);
  EXPECT_EQ(Info().MinZoom.load(), 2);
  EXPECT_EQ(Info().MaxZoom.load(), 19);
  EXPECT_EQ(Info().CopyRight.get(), "Map data © OpenStreetMap contributors, CC-BY-SA, Mapnik");
  ASSERT_TRUE(Info().GetTileFilename());
  std::string url;
  // The builder takes X, Y, zoom, while the path is written zoom/X/Y: 33, 22, 6 becomes
  // /6/33/22.png.
  Info().GetTileFilename()(url, 33, 22, 6);
  EXPECT_EQ(url, "https://" + _TILE_HOST_OSM.get() + "/6/33/22.png");
}

// A null builder is replaced by the server's own, so a source attached to a server stays able to
// build URLs. The comparison of handlers shows which builder was installed, the URL shows what it
// yields.
TEST_F(TileSettingsTest, EmptyBuilderMeansTheServersOpenStreetMapBuilder) {
  Info().setGetTileFilename([](std::string& f, int32_t, int32_t, int32_t) { f = "custom"; });
  Clears = 0;
  Info().setGetTileFilename(nullptr);
  EXPECT_EQ(Clears, 2);  // the tile-source and the general notification, as for any builder
  ASSERT_TRUE(Info().GetTileFilename());
  EXPECT_TRUE(SameHandlerCode(Info().GetTileFilename(), Server.getOSMBuilder()));
  std::string url;
  Info().GetTileFilename()(url, 1, 2, 3);
  EXPECT_EQ(url, "https://" + _TILE_HOST_OSM.get() + "/3/1/2.png");

  // Settings without a server have no builder to fall back on.
  TTileServerInfo alone(nullptr);
  alone.setGetTileFilename(nullptr);
  EXPECT_FALSE(alone.GetTileFilename());
}

// Each row starts from stVMT and zoom 5, so a rule that leaves a value alone shows up as that same
// value: GOOGLE sets the format but keeps 5, OSM keeps both. The last two rows set the same style
// text, yet the final one still expects one clear, so setStyle notifies even for an unchanged
// style, unlike setName.
TEST_F(TileSettingsTest, StyleRulesOfThreeSources) {
  struct TCase {
    std::string Name, Style;
    TStreamType Format;
    uint8_t MaxZoom;
  };
  const std::vector<TCase> cases = {
      {"IGN", "", stPng, 18},          {"IGN", "SCAN25", stPng, 18},
      {"IGN", "SCAN", stPng, 18},      {"IGN", "IMAGERY", stJpeg, 19},
      {"IGN", "PLAN", stPng, 19},      {"MAPTILER", "satellite-v2", stJpeg, 22},
      {"MAPTILER", "streets", stPng, 20}, {"GOOGLE", "roadmap", stPng, 5},
      {"GOOGLE", "satellite", stJpeg, 5}, {"OSM", "satellite", stVMT, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + " " + c.Style);
    Info().setName(c.Name);
    Info().StreamType = stVMT;
    Info().MaxZoom = 5;
    // Reset after setName, whose own clear must not be added to the single one expected from
    // setStyle.
    Clears = 0;
    Info().setStyle(c.Style);
    EXPECT_EQ(Info().TileFormat(), c.Format);
    EXPECT_EQ(Info().MaxZoom.load(), c.MaxZoom);
    EXPECT_EQ(Info().Style(), c.Style);
    EXPECT_EQ(Info().MapStyle(), c.Style);
    EXPECT_EQ(Clears, 1);
  }
}

// A changed name or format raises the general notification alone, one clear. A new tile origin
// raises the tile-source notification as well, giving two clears and marking the map's bounds as
// changed. This holds for a null local-store handler too. Time-outs leave the cache as it is.
TEST_F(TileSettingsTest, ChangesReachTheServer) {
  struct TCase {
    const char* Name;
    std::function<void(TTileServerInfo&)> Change;
    int Clears;
    bool BoundsChanged;
  };
  const std::vector<TCase> cases = {
      {"the same name", [](TTileServerInfo& i) { i.setName("OSM"); }, 0, false},
      {"another name", [](TTileServerInfo& i) { i.setName("Other"); }, 1, false},
      {"a format", [](TTileServerInfo& i) { i.setStreamType(stJpeg); }, 1, false},
      {"a URL builder", [](TTileServerInfo& i) { i.setGetTileFilename([](std::string&, int32_t, int32_t, int32_t) {}); },
       2, true},
      {"a stream source",
       [](TTileServerInfo& i) { i.setGetTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {}); }, 2,
       true},
      {"a local store", [](TTileServerInfo& i) { i.setOnLoadLocalStream(nullptr); }, 2, true},
      {"time-outs only", [](TTileServerInfo& i) { i.setConnexionTimout(1500); }, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Puts the name back after the "another name" row and makes the "same name" row a real repeat.
    // It may clear the cache, so it has to come before the entry is added.
    Info().setName("OSM");
    World.FChangeBounds = false;
    AddEntry("1/0/0");
    Clears = 0;
    c.Change(Info());
    EXPECT_EQ(Clears, c.Clears);
    EXPECT_EQ(Server.CacheCount(), c.Clears > 0 ? 0 : 1);
    EXPECT_EQ(World.FChangeBounds, c.BoundsChanged);
    // The time-out and same-name rows leave their entry behind; emptying the cache here lets the
    // next row start from nothing.
    Server.ClearCache();
  }
}

// Name, style and builder changes would raise 1 + 1 + 2 = 4 clears one by one; inside the batch
// they are merged into a single clear when the outermost endupdate runs. The cached entry makes it
// visible that nothing was emptied before then.
TEST_F(TileSettingsTest, BatchHoldsNotificationsAndTheServerAside) {
  AddEntry("1/0/0");
  Clears = 0;
  Info().beginupdate();
  Info().beginupdate();  // nested batches end with the outer one
  Info().setName("IGN");
  Info().setStyle("IMAGERY");
  Info().setGetTileFilename([](std::string& f, int32_t, int32_t, int32_t) { f = "x"; });
  // Even a direct request to clear or trim is put off while a batch is open: the count is still 1
  // further down.
  Server.ClearCache();
  Server.CheckCacheSize();
  // SSL and time-out notifications still pass.
  Info().setMaxTilesPending(0);
  Info().setUserAgent("Agent/2");
  Info().setSSL(false);
  EXPECT_EQ(Clears, 0);
  EXPECT_EQ(Server.CacheCount(), 1);
  // Brings the nesting depth from 2 to 1, so the batch is still open and no clear may happen yet.
  Info().endupdate();
  EXPECT_EQ(Clears, 0);
  Info().endupdate();
  EXPECT_EQ(Clears, 1);
  EXPECT_EQ(Server.CacheCount(), 0);
  EXPECT_EQ(Server.QualifiedName(), "IGN-IMAGERY");
  // The value passed was 0; the limit is raised to at least 1.
  EXPECT_EQ(Info().MaxTilesPending(), 1);
  EXPECT_EQ(Info().Http_Https(), "http");
  EXPECT_FALSE(Server.getSSL());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Server.ThreadTilePool(i)->MaxTilesPending(), 1);
    EXPECT_EQ(Server.ThreadTilePool(i)->UserAgent(), "Agent/2");
  }
  // After the batch, notifications flow again.
  Info().setName("OSM");
  // One clear from the end of the batch plus one from this name change.
  EXPECT_EQ(Clears, 2);
}

TEST_F(TileSettingsTest, TimeOutsAndLimitsGoToThePools) {
  Info().setConnexionTimout(1200);
  Info().setResponseTimeout(3400);
  // A negative limit is raised to 1, just as 0 is in the batch test.
  Info().setMaxTilesPending(-5);
  for (int i = 0; i < 4; ++i) {
    TThreadTilePool* pool = Server.ThreadTilePool(i);
    EXPECT_EQ(pool->ConnexionTimeOut(), 1200);
    EXPECT_EQ(pool->ResponseTimeOut(), 3400);
    EXPECT_EQ(pool->MaxTilesPending(), 1);
  }
  Server.setCustomHeader("Referer", "https://example.org/");
  EXPECT_EQ(Server.ThreadTilePool(3)->getCustomHeader("Referer"), "https://example.org/");
  // A new server's pools start with this flag true; setting a custom header on the server turns it
  // off.
  EXPECT_FALSE(Server.ThreadTilePool(3)->USE_WININET());
}

// The picture is a local object, so its pixels are copied and ErrorTile keeps pointing at the
// server's own bitmap. A null picture is ignored and the earlier pixels stay.
TEST_F(TileSettingsTest, ErrorTilePictureIsCopiedIntoTheServersEmptyTile) {
  TBitmap picture(256, 256);
  picture.Clear(0xFF00FF00);
  Info().setErrorTile(&picture);
  EXPECT_EQ(Server.EmptyTile()->GetPixel(10, 10), 0xFF00FF00u);
  EXPECT_EQ(Info().ErrorTile(), Server.EmptyTile());
  Info().setErrorTile(nullptr);
  EXPECT_EQ(Server.EmptyTile()->GetPixel(10, 10), 0xFF00FF00u);
}

// The parts are name, "-" plus style, and "@" plus size, the last left out for 256. The characters
// &, = and : are dropped from the style, so "a&b=c:d" gives "abcd". With every part empty the
// folder is a single "/", not "//".
TEST_F(TileSettingsTest, FolderNameFromNameStyleAndSize) {
  struct TCase {
    std::string Name, Style, Size, Folder, Qualified;
  };
  const std::vector<TCase> cases = {
      {"OSM", "", "256", "/OSM/", "OSM"},
      {"OSM", "a&b=c:d", "256", "/OSM-abcd/", "OSM-abcd"},
      {"OSM", "x", "512", "/OSM-x@512/", "OSM-x@512"},
      {"OSM", "", "384", "/OSM@384/", "OSM@384"},
      {"", "", "256", "/", ""},
      {"", "s", "256", "/-s/", "-s"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + "|" + c.Style + "|" + c.Size);
    Info().setName(c.Name);
    Info().setStyle(c.Style);
    Server.setTileSize(c.Size);
    EXPECT_EQ(Server.TileServerInfoName(), c.Folder);
    EXPECT_EQ(Server.QualifiedName(), c.Qualified);
  }
}

TEST_F(TileSettingsTest, TileSizeOpacityAndLocale) {
  struct TSize {
    std::string Text;
    int32_t Value;
  };
  // The text is kept exactly as given, while the number falls back to 256 when the text is not
  // one. The tile rectangle follows the number.
  for (const TSize& c : std::vector<TSize>{{"512", 512}, {"abc", 256}, {"", 256}, {"384", 384}}) {
    SCOPED_TRACE(c.Text);
    Server.setTileSize(c.Text);
    EXPECT_EQ(Server.TileSize(), c.Text);
    EXPECT_EQ(Server.IntTileSize(), c.Value);
    EXPECT_EQ(Server.RectTile(), (TRectF{0, 0, static_cast<float>(c.Value), static_cast<float>(c.Value)}));
  }
  struct TOpacity {
    double Value, Stored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values outside 0 to 1 are not clamped to the nearest end: -0.1 becomes 1, fully opaque, not 0.
  // NaN, for which every ordering comparison is false, also ends as 1.
  for (const TOpacity& c : std::vector<TOpacity>{{1.5, 1}, {-0.1, 1}, {0.3, 0.3}, {0, 0}, {1, 1}, {nan, 1}}) {
    Server.setOpacity(c.Value);
    EXPECT_EQ(Server.Opacity(), c.Stored) << c.Value;
  }
  // The short form counts characters, not bytes: the last row keeps two letters that take two
  // bytes each in UTF-8, so cutting after two bytes would leave just one of them.
  for (const auto& [locale, two] : std::vector<std::pair<std::string, std::string>>{
           {"fr-FR", "fr"}, {"d", "d"}, {"", ""}, {"\xC3\xA9\xC3\xA0-x", "\xC3\xA9\xC3\xA0"}}) {
    Server.setLocale(locale);
    EXPECT_EQ(Server.Locale(), locale);
    EXPECT_EQ(Server.Locale_2(), two);
  }
}

TEST_F(TileSettingsTest, FlagsThatClearTheCache) {
  struct TCase {
    const char* Name;
    std::function<void(TOrvaneServer&)> Change;
    bool Clears;
  };
  // The rows build on each other: each "unchanged" row repeats the value set just before it, and
  // the read-write row starts from write-only. Reordering them would change the expected clears.
  const std::vector<TCase> cases = {
      {"colour filter on", [](TOrvaneServer& s) { s.setFilterColors(true); }, true},
      {"colour filter unchanged", [](TOrvaneServer& s) { s.setFilterColors(true); }, false},
      {"text tiles on", [](TOrvaneServer& s) { s.setStringGrid(true); }, true},
      {"text tiles unchanged", [](TOrvaneServer& s) { s.setStringGrid(true); }, false},
      {"write-only disk cache", [](TOrvaneServer& s) { s.setLocalCacheSetting(lcsWrite); }, true},
      {"read-write disk cache", [](TOrvaneServer& s) { s.setLocalCacheSetting(lcsReadWrite); }, false},
      {"cancel", [](TOrvaneServer& s) { s.setCancel(true); }, true},
      {"tile size", [](TOrvaneServer& s) { s.setTileSize("512"); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AddEntry("1/0/0");
    Clears = 0;
    c.Change(Server);
    EXPECT_EQ(Clears, c.Clears ? 1 : 0);
    EXPECT_EQ(Server.CacheCount(), c.Clears ? 0 : 1);
    // Ends the cancelled state left by the "cancel" row before the cache is emptied for the next
    // one.
    Server.setCancel(false);
    Server.ClearCache();
  }
}

TEST_F(TileSettingsTest, LocalCacheRootAndOnlyLocal) {
  // Starting from write-only makes it visible that naming a root folder switches the setting to
  // read-write. The trailing slash of the root is removed.
  Server.setLocalCacheSetting(lcsWrite);
  Server.setLocalCache("/var/cache/tiles/");
  EXPECT_EQ(Server.LocalCache(), "/var/cache/tiles");
  EXPECT_EQ(Server.LocalCacheSetting(), lcsReadWrite);

  TThreadTilePool* pool = Server.ThreadTilePool(2);
  // With the pool paused the tile stays queued, so the count of 1 is stable. FuturOnlyLocal leaves
  // that queue alone, while setOnlyLocal empties it.
  pool->setPause(true);
  TTileInfo* t = pool->TileInfoFactory()->GetTileInfo();
  t->setZXY("3/3/3");
  ASSERT_FALSE(pool->get(t));
  Server.FuturOnlyLocal(true);
  EXPECT_EQ(pool->Count(), 1);
  Server.setOnlyLocal(true);
  EXPECT_TRUE(Server.OnlyLocal());
  EXPECT_EQ(pool->Count(), 0);
}

TEST(ProjectionHook, EllipticalMercatorFollowsTheWorld) {
  TLWWorldInfo world;
  TLWShapesGroup group(nullptr, nullptr, &world);
  world.setZoom(3);
  TLWProjectionEllipticalMercator projection(&group);
  // At zoom 3 the world is 256 x 2^3 = 2048 pixels wide, so latitude 0, longitude 0 falls at 1024,
  // 1024.
  const double size = 256.0 * 8;
  double x = 0, y = 0;
  projection.getProjLatLngToXY(0, 0, x, y);
  EXPECT_NEAR(x, size / 2, 1e-6);
  EXPECT_NEAR(y, size / 2, 1e-6);

  // Ellipsoidal Mercator ordinate at 60 degrees north.
  const double e = std::sqrt(1 - std::pow(6356752.3142 / 6378137.0, 2));
  const double phi = 60 * std::numbers::pi / 180;
  // The second factor corrects for the flattened earth; with e = 0 it would be 1 and this would be
  // the spherical formula.
  const double m = std::log(std::tan(std::numbers::pi / 4 + phi / 2) *
                            std::pow((1 - e * std::sin(phi)) / (1 + e * std::sin(phi)), e / 2));
  // Longitude 90 lies (90 + 180) / 360 = 0.75 of the way across, x = 1536. Pixel y grows
  // southwards, so the northern ordinate is subtracted from one half.
  projection.getProjLatLngToXY(60, 90, x, y);
  EXPECT_NEAR(x, size * 0.75, 1e-6);
  EXPECT_NEAR(y, size * (0.5 - m / (2 * std::numbers::pi)), 1e-6);

  double lat = 0, lng = 0;
  projection.getProjXYToLatLng(x, y, lat, lng);
  EXPECT_NEAR(lat, 60, 1e-6);
  EXPECT_NEAR(lng, 90, 1e-6);

  // A 512-pixel world doubles the pixels.
  world.SetTileSize(512);
  // The zoom is still 3, so the world is now 512 x 8 = 4096 pixels wide and x moves from 1536 to
  // 3072.
  double x2 = 0, y2 = 0;
  projection.getProjLatLngToXY(60, 90, x2, y2);
  EXPECT_NEAR(x2, 2 * x, 1e-6);

  // The base hook does nothing.
  TLWProjection base(&group);
  // Recognisable starting values: they survive the call only if the base class writes to neither
  // output.
  double bx = 7, by = 8;
  base.getProjLatLngToXY(1, 2, bx, by);
  EXPECT_EQ(bx, 7);
  EXPECT_EQ(by, 8);
}

}  // namespace
}  // namespace orvane
