// GeoJSON tiles end to end: a map whose provider serves GeoJSON tiles from the loopback server
// shows each tile's features as shapes of the tile's own group, styled by the built-in GeoJSON
// tile sheet, and lets them go when the view leaves their tiles; a tile that is not GeoJSON is a
// failed tile that leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"

namespace orvane::test {
namespace {

constexpr int32_t kW = 1920, kH = 1080;
constexpr uint8_t kZoom = 14;
constexpr double kLat = 45.0, kLng = 5.0;

// The colours the built-in GeoJSON tile sheet gives to the kinds the tiles hold.
constexpr TAlphaColor kParkColour = 0xFFA3EF92u;
constexpr TAlphaColor kHighwayColour = 0xFFEC7D06u;
constexpr TAlphaColor kBankColour = 0xFF105008u;

// Colour Over laid at Percent opacity on Under (opaque colours).
TAlphaColor Blend(TAlphaColor Over, TAlphaColor Under, int Percent) {
  TAlphaColor result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int o = static_cast<int>((Over >> shift) & 0xFF), u = static_cast<int>((Under >> shift) & 0xFF);
    result |= static_cast<TAlphaColor>((o * Percent + u * (100 - Percent) + 50) / 100) << shift;
  }
  return result;
}

// Largest difference of two colours in one channel.
int ChannelDistance(TAlphaColor A, TAlphaColor B) {
  int d = 0;
  for (int shift = 0; shift < 32; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((A >> shift) & 0xFF) - static_cast<int>((B >> shift) & 0xFF)));
  return d;
}

// Longitude and latitude of a point of tile (x, y) at zoom z, given as fractions of the tile
// (0, 0 its north-west corner).
double TileLng(int32_t x, double fx, int32_t z) { return (x + fx) / std::ldexp(1.0, z) * 360.0 - 180.0; }
double TileLat(int32_t y, double fy, int32_t z) {
  const double n = std::numbers::pi * (1 - 2 * (y + fy) / std::ldexp(1.0, z));
  return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

std::string Position(int32_t x, int32_t y, int32_t z, double fx, double fy) {
  char text[64];
  std::snprintf(text, sizeof text, "[%.8f,%.8f]", TileLng(x, fx, z), TileLat(y, fy, z));
  return text;
}

// What each tile holds: a park filling its middle, a highway across its top band and a bank near
// its bottom edge, each inside the tile.
std::string TileCollection(int32_t x, int32_t y, int32_t z) {
  const auto at = [&](double fx, double fy) { return Position(x, y, z, fx, fy); };
  const std::string tile = std::to_string(x) + "/" + std::to_string(y);
  return R"({"type":"FeatureCollection","features":[)"
         R"({"type":"Feature","properties":{"kind":"park","name":"park )" + tile + R"("},)"
         R"("geometry":{"type":"Polygon","coordinates":[[)" + at(0.15, 0.15) + "," + at(0.85, 0.15) + "," +
         at(0.85, 0.85) + "," + at(0.15, 0.85) + "," + at(0.15, 0.15) + R"(]]}},)"
         R"({"type":"Feature","properties":{"kind":"highway"},)"
         R"("geometry":{"type":"LineString","coordinates":[)" + at(0.05, 0.06) + "," + at(0.95, 0.06) + R"(]}},)"
         R"({"type":"Feature","properties":{"kind":"bank"},)"
         R"("geometry":{"type":"Point","coordinates":)" + at(0.5, 0.94) + R"(}}]})";
}

// Sets a global text setting for the scope.
class TGlobalText {
public:
  TGlobalText(TLWGlobalString& Setting, const std::string& Value) : FSetting(Setting), FOld(Setting.get()) {
    FSetting.set(Value);
  }
  ~TGlobalText() { FSetting.set(FOld); }
  TGlobalText(const TGlobalText&) = delete;
  TGlobalText& operator=(const TGlobalText&) = delete;

private:
  TLWGlobalString& FSetting;
  std::string FOld;
};

using TTile = std::tuple<int32_t, int32_t, int32_t>;  // z, x, y

class GeoJsonTilesTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    host = std::make_unique<ui::THeadlessHost>(kW, kH);
    // The provider's tile tree: prefix + "<size>/<layers>/<z>/<x>/<y>.json".
    static const std::string kTree = "/mapzen/vector/v1/";
    web.OnPrefix(kTree, [this](const TRecordedRequest& r, TTestResponse& a) {
      const size_t layersEnd = r.Path.find('/', r.Path.find('/', kTree.size()) + 1);
      int z = 0, x = 0, y = 0;
      if (layersEnd == std::string::npos || std::sscanf(r.Path.c_str() + layersEnd, "/%d/%d/%d.json", &z, &x, &y) != 3) {
        a.Status = 400;
        return;
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        ++asked[{z, x, y}];
      }
      a.ContentType = "application/json";
      std::function<std::string(int32_t, int32_t, int32_t)> special;
      {
        std::lock_guard<std::mutex> guard(lock);
        special = Special;
      }
      const std::string body = special ? special(x, y, z) : std::string();
      a.Body = body.empty() ? TileCollection(x, y, z) : body;
    });
  }
  void TearDown() override {
    host.reset();
    ControlTest::TearDown();
  }

  TestMap* NewTileMap(uint8_t Zoom = kZoom) {
    auto* map = new TestMap(host->Form());
    map->SetBounds(0, 0, kW, kH);
    map->Loaded();
    map->setZoomEffect(false);
    map->setSSL(false);
    map->OnCompleteTiles = [this](TObject*) { ++completes; };
    map->setTileServer(tsVectorMapZen);
    map->MapServer()->OnErrorTile = [this](TObject* sender, int32_t x, int32_t y, int32_t z, int32_t code) {
      if (auto* t = dynamic_cast<TTileInfo*>(sender)) reasons.push_back(t->ErrorReason());
      errors.push_back({z, x, y});
      errorCodes.push_back(code);
    };
    map->setCenter(kLat, kLng);
    map->SetZoom(Zoom);
    return map;
  }

  bool PaintUntilComplete(TestMap& map, int32_t Seconds = 60) {
    const int before = completes;
    return PaintUntil(map, [&] { return completes > before; }, Seconds);
  }
  // A few more frames: what a paint would still change is done.
  void Settle(TestMap& map) {
    for (int i = 0; i < 10; ++i) {
      Tick(17);
      Dispatcher().pumpUntil([&] { return map.RepaintRequests() > 0; }, 20);
    }
  }

  // The screen pixel of a point of tile (x, y) at zoom z given as fractions of the tile.
  static void ScreenOf(TestMap& map, int32_t x, int32_t y, int32_t z, double fx, double fy, int64_t& X, int64_t& Y) {
    map.FromLatLngToXY(TileLat(y, fy, z), TileLng(x, fx, z), X, Y);
  }
  static bool OnScreen(int64_t X, int64_t Y) { return X >= 0 && Y >= 0 && X < kW && Y < kH; }

  // The tiles the server was asked for (of zoom z only, when given).
  std::map<TTile, int> Asked(int32_t z = -1) {
    std::lock_guard<std::mutex> guard(lock);
    if (z < 0) return asked;
    std::map<TTile, int> atZoom;
    for (const auto& [tile, count] : asked)
      if (std::get<0>(tile) == z) atZoom.insert({tile, count});
    return atZoom;
  }
  // The tiles of the view at zoom z: those whose park centre lies on the screen.
  std::set<TTile> VisibleTiles(TestMap& map, int32_t z) {
    std::set<TTile> tiles;
    int64_t X1, Y1;
    const TLatLng nw = map.FromXYToLatLng(0, 0), se = map.FromXYToLatLng(kW - 1, kH - 1);
    const double n = std::ldexp(1.0, z);
    const auto tileX = [&](double lng) { return static_cast<int32_t>(std::floor((lng + 180) / 360 * n)); };
    const auto tileY = [&](double lat) {
      const double r = lat * std::numbers::pi / 180;
      return static_cast<int32_t>(std::floor((1 - std::asinh(std::tan(r)) / std::numbers::pi) / 2 * n));
    };
    for (int32_t x = tileX(nw.Lng); x <= tileX(se.Lng); ++x)
      for (int32_t y = tileY(nw.Lat); y <= tileY(se.Lat); ++y) {
        ScreenOf(map, x, y, z, 0.5, 0.5, X1, Y1);
        if (OnScreen(X1, Y1)) tiles.insert({z, x, y});
      }
    return tiles;
  }
  // The GeoJSON tile groups holding shapes, by name.
  static std::map<std::string, TLWShapes*> TileGroups(TestMap& map) {
    std::map<std::string, TLWShapes*> groups;
    for (TLWShapes* g : map.ShapesGroup()->GroupList())
      if (g != nullptr && g->Name().rfind("_JSON_", 0) == 0 && g->Count() > 0) groups[g->Name()] = g;
    return groups;
  }
  // The group of tile (x, y) of the base server (null when it holds no shape).
  static TLWShapes* GroupOf(TestMap& map, int32_t x, int32_t y, int32_t z) {
    const std::string name = "_JSON_" + map.MapServer()->TileKey(x, y, z, true);
    const auto groups = TileGroups(map);
    const auto it = groups.find(name);
    return it == groups.end() ? nullptr : it->second;
  }

  TestServer web;
  TGlobalText mapzenHost{_TILE_HOST_MAPZEN, "127.0.0.1:" + std::to_string(web.Port())};
  std::mutex lock;
  std::map<TTile, int> asked;
  // Answers the body of a tile instead of its collection (empty: the collection).
  std::function<std::string(int32_t, int32_t, int32_t)> Special;
  int completes = 0;
  std::vector<TTile> errors;
  std::vector<int32_t> errorCodes;
  std::vector<std::string> reasons;
};

TEST_F(GeoJsonTilesTest, TheViewsTilesBecomeShapesStyledByTheTileSheet) {
  TestMap* map = NewTileMap();
  ASSERT_TRUE(PaintUntilComplete(*map)) << Asked().size() << " tiles asked";
  Settle(*map);
  const std::set<TTile> visible = VisibleTiles(*map, kZoom);
  ASSERT_GE(visible.size(), static_cast<size_t>((kW / 256) * (kH / 256)));

  // Each tile of the view filled a group of its own with its three features, styled by the
  // sheet, and once there it is not asked for again. (The screens of the zooms either side,
  // which the map's loop preloads at times of its own, may still be asked for.)
  const std::map<TTile, int> asked = Asked(kZoom);
  Settle(*map);
  EXPECT_EQ(Asked(kZoom), asked);
  for (const TTile& t : visible) {
    const auto [z, x, y] = t;
    SCOPED_TRACE("tile " + std::to_string(x) + "," + std::to_string(y));
    ASSERT_EQ(asked.count(t), 1u);
    TLWShapes* group = GroupOf(*map, x, y, z);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Polygones()->Count(), 1);
    ASSERT_EQ(group->Lines()->Count(), 1);
    ASSERT_EQ(group->Markers()->Count(), 1);
    const TLWShapePolygone* park = (*group->Polygones())[0];
    EXPECT_EQ(park->FillColor(), kParkColour);
    EXPECT_EQ(park->Color(), kParkColour);
    const TLWShapeLine* road = (*group->Lines())[0];
    EXPECT_EQ(road->Color(), kHighwayColour);
    EXPECT_EQ(road->Weight(), 9);
    // Shapes off the screen are styled when they come into view.
    int64_t X, Y;
    ScreenOf(*map, x, y, z, 0.5, 0.94, X, Y);
    if (OnScreen(X, Y)) {
      EXPECT_EQ((*group->Markers())[0]->Color(), kBankColour);
    }
  }

  // The painted picture: the park's fill (at its opacity, over the empty map) at the middle of
  // each tile, the road over its top band.
  const TAlphaColor outside = [&] {
    const auto [z, x, y] = *visible.begin();
    int64_t X, Y;
    ScreenOf(*map, x, y, z, 0.05, 0.5, X, Y);
    return Pixel(static_cast<int32_t>(X), static_cast<int32_t>(Y));
  }();
  EXPECT_NE(outside, kParkColour);
  for (const TTile& t : visible) {
    const auto [z, x, y] = t;
    SCOPED_TRACE("tile " + std::to_string(x) + "," + std::to_string(y));
    int64_t X, Y;
    ScreenOf(*map, x, y, z, 0.5, 0.5, X, Y);
    const int opacity = (*GroupOf(*map, x, y, z)->Polygones())[0]->FillOpacity();
    EXPECT_LE(ChannelDistance(Pixel(static_cast<int32_t>(X), static_cast<int32_t>(Y)), Blend(kParkColour, outside, opacity)), 2);
    ScreenOf(*map, x, y, z, 0.5, 0.06, X, Y);
    if (OnScreen(X, Y)) {
      EXPECT_EQ(Pixel(static_cast<int32_t>(X), static_cast<int32_t>(Y)), kHighwayColour);
    }
  }

  EXPECT_TRUE(errors.empty());
  map->ClearTilesThread();
}

// The groups of GeoJSON tiles are the memory cache of their source: they go with their keys when
// the cache is trimmed, and when the map leaves their zoom range.
TEST_F(GeoJsonTilesTest, TheShapesOfTheTilesTheViewLeftGo) {
  TestMap* map = NewTileMap(kZoom);
  // Whether each tile has its shapes.
  const auto expectShapes = [&](const std::set<TTile>& Tiles, bool Present) {
    for (const auto& [z, x, y] : Tiles)
      EXPECT_EQ(GroupOf(*map, x, y, z) != nullptr, Present) << "tile " << x << "," << y;
  };
  map->SetCacheSize(40);
  ASSERT_TRUE(PaintUntilComplete(*map));
  Settle(*map);
  const std::set<TTile> visible = VisibleTiles(*map, kZoom);
  expectShapes(visible, true);

  // Far away at the same zoom: the new view's tiles come; the old ones leave the memory cache
  // when the map trims it (as its loop does from time to time), and their shapes go with them.
  map->setCenter(-33.9, 151.2);
  ASSERT_TRUE(PaintUntilComplete(*map));
  map->CheckCacheSize();
  Settle(*map);
  expectShapes(visible, false);
  const std::set<TTile> there = VisibleTiles(*map, kZoom);
  expectShapes(there, true);

  // Two zooms in: the tiles of zoom 14 are out of their range, their shapes go.
  map->SetZoom(kZoom + 2);
  ASSERT_TRUE(PaintUntilComplete(*map));
  Settle(*map);
  expectShapes(there, false);
  map->ClearTilesThread();
}

// The provider asks for other layers at zooms 14, 15 and 16: a zoom from one list to another
// completes its screen, the cells of the zoom left behind (shown scaled while the new ones come)
// do not take the source back to their layers.
TEST_F(GeoJsonTilesTest, AZoomToAnotherLayerListCompletes) {
  TestMap* map = NewTileMap(kZoom);
  ASSERT_TRUE(PaintUntilComplete(*map));
  map->SetZoom(kZoom + 2);
  ASSERT_TRUE(PaintUntilComplete(*map, 20));
  Settle(*map);
  for (const auto& [z, x, y] : VisibleTiles(*map, kZoom + 2))
    EXPECT_NE(GroupOf(*map, x, y, z), nullptr) << "tile " << x << "," << y;
  map->ClearTilesThread();
}

// A tile whose text is no GeoJSON, or stops half-way, is reported as a failed tile with the
// reason and leaves no group behind; asked for three times, it is given up on and the rest of the
// view still comes. A tile without features is there and not asked again.
TEST_F(GeoJsonTilesTest, ATileThatIsNotGeoJsonFailsAndLeavesNoGroup) {
  std::atomic<int32_t> badX{-1}, cutX{-1}, emptyX{-1}, row{-1};
  Special = [&](int32_t x, int32_t y, int32_t z) -> std::string {
    if (y != row) return {};
    if (x == badX) return "{ this is no json";
    if (x == cutX) return TileCollection(x, y, z).substr(0, 420);
    if (x == emptyX) return R"({"type":"FeatureCollection","features":[]})";
    return {};
  };
  TestMap* map = NewTileMap();
  const std::set<TTile> visible = VisibleTiles(*map, kZoom);
  const auto [z0, x0, y0] = *visible.begin();
  row = y0 + 1;
  badX = x0 + 1;
  cutX = x0 + 2;
  emptyX = x0 + 3;
  const TTile empty{kZoom, emptyX.load(), row.load()};
  ASSERT_TRUE(PaintUntil(*map, [&] { return errors.size() >= 2 && Asked().count(empty) > 0; }));
  ASSERT_TRUE(PaintUntil(*map, [&] { return errors.size() >= 6; }));
  Settle(*map);
  for (const auto& [name, group] : TileGroups(*map)) EXPECT_EQ(group->Count(), 3) << name;
  for (int32_t x : {badX.load(), cutX.load()}) {
    EXPECT_EQ(GroupOf(*map, x, row, kZoom), nullptr) << x;
    const TTile tile{kZoom, x, row.load()};
    EXPECT_NE(std::find(errors.begin(), errors.end(), tile), errors.end()) << x;
  }
  ASSERT_FALSE(reasons.empty());
  EXPECT_NE(reasons.front().find("cannot be read"), std::string::npos) << reasons.front();
  for (int32_t code : errorCodes) EXPECT_EQ(code, 666);
  // The empty tile was read once and counts as there.
  EXPECT_EQ(Asked()[empty], 1);
  EXPECT_EQ(std::find(errors.begin(), errors.end(), empty), errors.end());
  for (int32_t x : {badX.load(), cutX.load()}) EXPECT_EQ(Asked()[TTile(kZoom, x, row.load())], 3) << x;
  EXPECT_EQ(errors.size(), 6u);
  map->ClearTilesThread();
}

}  // namespace
}  // namespace orvane::test
