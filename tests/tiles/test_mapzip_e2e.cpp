// A full 1920 x 1080 view at zoom 12 drawn from a zipped tile archive alone: the archive is made
// by CreateMapZipFromDirectory from a disk cache folder, the server's provider points at a
// loopback server that is stopped before the first paint, and every cell must show its own tile
// (probed at the centre of its visible part). A small driver plays the map control: it paints
// every cell between BeginDraw and EndDraw and paints again whenever a tile arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kZoom = 12;
constexpr int32_t kTile = 256;
// The view's top-left corner in world pixels, not on a tile edge.
constexpr int64_t kLeft = 2074LL * kTile + 100;
constexpr int64_t kTop = 1408LL * kTile + 37;

TAlphaColor ZipColourOf(int32_t x, int32_t y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 40) & 0xFF) << 16 | (static_cast<uint32_t>(y * 50) & 0xFF) << 8 |
         0x3Cu;
}

bool NearZipColour(TAlphaColor a, TAlphaColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

struct TCell {
  int32_t X, Y;
  TRectF Rect;
};

std::vector<TCell> ViewCells() {
  std::vector<TCell> cells;
  for (int64_t y = kTop / kTile; y * kTile < kTop + kHeight; ++y)
    for (int64_t x = kLeft / kTile; x * kTile < kLeft + kWidth; ++x) {
      const auto left = static_cast<float>(x * kTile - kLeft);
      const auto top = static_cast<float>(y * kTile - kTop);
      cells.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), TRectF{left, top, left + kTile, top + kTile}});
    }
  return cells;
}

class ArchiveViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedWinInet = _USE_WININET.load();
    _USE_WININET.store(false);
    SavedOsmHost = _TILE_HOST_OSM.get();
    // The provider's host is a loopback server that no longer listens.
    {
      test::TestServer web;
      _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(web.Port()));
      web.Stop();
    }

    // A disk cache folder holding the view's tiles, packed into an archive.
    const fs::path folder = Dir.path() / "cache";
    for (const TCell& cell : ViewCells()) {
      TBitmap bitmap(kTile, kTile);
      bitmap.Clear(ZipColourOf(cell.X, cell.Y));
      std::vector<uint8_t> png;
      bitmap.SaveToBytes(png);
      const fs::path file = folder / "OSM" / std::to_string(kZoom) / std::to_string(cell.X) / std::to_string(cell.Y);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                   static_cast<std::streamsize>(png.size()));
    }
    TLWMapZip::CreateMapZipFromDirectory(Dir.file("map.zip"), folder.string());
    fs::remove_all(folder);
    Zip = std::make_unique<TLWMapZip>(Dir.file("map.zip"), Dir.file("extracted"));

    Server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF);
    Server->SetTileServer(tsOSM);
    Server->TileServerInfo()->setSSL(false);
    Server->OnLoadTile = [this](TObject*, int32_t, int32_t, int32_t z, int32_t t) {
      if (z == kZoom && t > 0) ++Arrived;
    };
    Server->OnErrorTile = [this](TObject*, int32_t, int32_t, int32_t, int32_t) { ++Errors; };
    Server->setMapZip(Zip.get());
  }

  void TearDown() override {
    Server.reset();  // joins the download threads before the archive goes
    Zip.reset();
    _TILE_HOST_OSM.set(SavedOsmHost);
    _USE_WININET.store(SavedWinInet);
  }

  // One full paint; true when every cell shows its tile.
  bool Paint() {
    Screen.Clear(0xFFFFFFFF);
    Server->setCanvas(&Canvas);
    Server->setDraw(true);
    bool all = true;
    Server->BeginDraw();
    for (const TCell& cell : Cells) {
      TBitmap*& last = Last[{cell.X, cell.Y}];
      Server->DrawTile(true, cell.X, cell.Y, kZoom, kTile, cell.Rect, last, true);
      if (Server->TileOK())
        last = Server->GraphicTile();
      else
        all = false;
    }
    Server->EndDraw();
    return all;
  }

  test::TempDir Dir;
  std::unique_ptr<TLWMapZip> Zip;
  std::unique_ptr<TOrvaneServer> Server;
  std::vector<TCell> Cells = ViewCells();
  std::map<std::pair<int32_t, int32_t>, TBitmap*> Last;
  int Arrived = 0;
  int Errors = 0;
  TBitmap Screen{kWidth, kHeight};
  TCairoCanvas Canvas{Screen};
  std::string SavedOsmHost;
  bool SavedWinInet = true;
};

TEST_F(ArchiveViewTest, EveryCellOfTheViewComesFromTheArchive) {
  ASSERT_EQ(Cells.size(), 8u * 5u);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Paint()) {
    const int arrived = Arrived;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
    ASSERT_GT(left, 0) << "arrived " << Arrived << " of " << Cells.size() << ", errors " << Errors;
    Dispatcher().pumpUntil([&] { return Arrived > arrived; }, static_cast<uint32_t>(left));
  }

  EXPECT_EQ(Errors, 0);
  for (const TCell& cell : Cells) {
    const float left = std::max(cell.Rect.Left, 0.0f);
    const float top = std::max(cell.Rect.Top, 0.0f);
    const float right = std::min(cell.Rect.Right, static_cast<float>(kWidth));
    const float bottom = std::min(cell.Rect.Bottom, static_cast<float>(kHeight));
    const auto px = static_cast<int32_t>((left + right) / 2);
    const auto py = static_cast<int32_t>((top + bottom) / 2);
    const TAlphaColor seen = Screen.GetPixel(px, py);
    EXPECT_TRUE(NearZipColour(seen, ZipColourOf(cell.X, cell.Y)))
        << "cell " << cell.X << "/" << cell.Y << " at " << px << "," << py << ": " << std::hex << seen;
    // Each tile was extracted into the archive's cache folder on its way.
    EXPECT_TRUE(fs::exists(Dir.path() / "extracted" / "OSM" / std::to_string(kZoom) / std::to_string(cell.X) /
                           std::to_string(cell.Y)));
  }
}

}  // namespace
}  // namespace orvane
