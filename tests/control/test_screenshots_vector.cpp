// Off-screen screenshots of a vector-tile map: the bundled world archive (vector tiles of zooms
// 0 to 5) painted by its style document, as the renderer shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOffScreenScreenShot.h"
#include "control_fixture.h"
#include "platform/lwStreams.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

const fs::path& WorldDir() {
  static const fs::path dir = fs::path(ORVANE_TEST_DATA).parent_path().parent_path() / "apps" / "orvane-render" / "world";
  return dir;
}

// Share of pixels of the style's sea colour (#aad3df).
double SeaShare(const TBitmap& A) {
  int64_t sea = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) sea += (A.GetPixel(x, y) & 0xFFFFFFu) == 0xAAD3DFu ? 1 : 0;
  return static_cast<double>(sea) / (static_cast<double>(A.Width()) * A.Height());
}

class VectorScreenShotTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    if (!fs::exists(WorldDir() / "world.zip") || !fs::exists(WorldDir() / "style.json"))
      GTEST_SKIP() << "the bundled world map is absent from " << WorldDir();
    zip = std::make_unique<TLWMapZip>((WorldDir() / "world.zip").string(), std::string());
    map = NewLoadedMap(320, 240);
    UseWorld(*map);
    map->setShowCopyrightTile(false);
    // RunUntil moves the clock 17 ms a turn, far ahead of the real time the tiles take under a
    // sanitizer: no picture times out on that clock.
    map->setMaximumTilesTimeout(int64_t{24} * 3600 * 1000);
  }
  void TearDown() override {
    // The maps (and their tile threads) go before the archive they read.
    if (map != nullptr) map->FreeScreenShots();
    ControlTest::TearDown();
  }

  // The world archive's tiles through the map's tile stream, painted by the style; the view may
  // go deeper than the archive's tiles.
  void UseWorld(TOrvaneControl& Map) {
    ASSERT_TRUE(Map.setVMTTileServer((WorldDir() / "style.json").string(), "", nullptr));
    TTileServerInfo& info = *Map.getTileServerInfo();
    info.setName("world");
    info.setGetTileStream([z = zip.get()](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t zoom) {
      z->ReadStream("world/" + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y), s);
    });
    int32_t lowest = 0, deepest = 0;
    ASSERT_TRUE(zip->TileZooms("world", lowest, deepest));
    info.MaxZoom = static_cast<uint8_t>(deepest);
    Map.setMinZoom(0);
    Map.setMaxZoom(14);
  }

  TLWOffScreenScreenShot& Service() { return *map->ScreenShots(); }

  // The visible map's own picture once Place has set its view.
  TBitmap VisiblePicture(const std::function<void()>& Place) {
    bool done = false;
    map->OnCompleteTiles = [&](TObject*) { done = true; };
    Place();
    map->Invalidate();
    EXPECT_TRUE(PaintUntil(*map, [&] { return done; }, 60));
    map->OnCompleteTiles = nullptr;
    TBitmap copy(map->ScreenShot()->Width(), map->ScreenShot()->Height());
    copy.Assign(*map->ScreenShot());
    return copy;
  }

  std::unique_ptr<TLWMapZip> zip;
  TestMap* map = nullptr;
};

// The style's tiles are 512 pixels wide: the view takes that size, and keeps it across zooms.
TEST_F(VectorScreenShotTest, AVectorStyleGivesTheViewItsTileSize) {
  EXPECT_EQ(map->MapServer()->IntTileSize(), 512);
  EXPECT_EQ(map->TileSize(), 512);
  map->SetZoom(4);
  map->SetZoom(3);
  EXPECT_EQ(map->TileSize(), 512);
  // The render places its cells by the world state's size.
  EXPECT_EQ(map->WorldInfo()->TileSize(), 512);
}

// The first picture of a pool, the visible map's picture of the same view: deeper than the
// archive's tiles, points at several zooms, a box and a circle fitted by the hidden map. The
// host gives the hidden map the source and places the view again, as the renderer does (copying
// the settings carries no style document).
TEST_F(VectorScreenShotTest, TheFirstPictureOfAPoolIsTheVisibleMapsPictureOfTheSameView) {
  struct View {
    std::string Name;
    int Kind;  // 1 point and zoom, 2 box, 3 circle
    double A, B, C, D;
  };
  const std::vector<View> views = {
      {"paris9", 1, 48.85, 2.35, 9, 0},   {"alps6", 1, 46.5, 9.0, 6, 0},    {"europe2", 1, 46.0, 8.0, 2, 0},
      {"box", 2, 55.0, 20.0, 40.0, -5.0}, {"circle", 3, 40.4, -3.7, 400, 0}, {"lisbon12", 1, 38.72, -9.14, 12, 0},
  };
  for (const View& v : views) {
    map->FreeScreenShots();
    Service().setWidth(320);
    Service().setHeight(240);
    Service().OnBeforeScreenShot = [&](TOrvaneControl* m) {
      const double zoom = m->NumericalZoom();
      const double lat = m->Center().Lat, lng = m->Center().Lng;
      UseWorld(*m);
      m->setShowCopyrightTile(false);
      m->setNumericalZoom(zoom);
      m->setCenter(lat, lng);
    };
    std::unique_ptr<TBitmap> shot;
    Service().OnScreenShot = [&](const std::string&, TBitmap* Shot) {
      shot = std::make_unique<TBitmap>(Shot->Width(), Shot->Height());
      shot->Assign(*Shot);
    };
    if (v.Kind == 1)
      Service().ScreenShot(v.A, v.B, static_cast<int32_t>(v.C), v.Name);
    else if (v.Kind == 2)
      Service().ScreenShot(v.A, v.B, v.C, v.D, v.Name);
    else
      Service().ScreenShot(v.A, v.B, v.C, v.Name);
    ASSERT_TRUE(RunUntil([&] { return shot != nullptr; }, 60)) << v.Name;
    const TBitmap visible = VisiblePicture([&] {
      if (v.Kind == 1) {
        map->SetZoom(static_cast<uint8_t>(v.C));
        map->setCenter(v.A, v.B);
      } else if (v.Kind == 2) {
        map->fitBounds(v.A, v.B, v.C, v.D);
      } else {
        map->fitBoundsRadius(v.A, v.B, v.C);
      }
    });
    EXPECT_LT(SeaShare(visible), 0.9) << v.Name << ": the view shows land";
    EXPECT_LT(DifferentShare(*shot, visible), 0.02) << v.Name << " at zoom " << int(map->Zoom());
  }
}

}  // namespace
}  // namespace orvane::test
