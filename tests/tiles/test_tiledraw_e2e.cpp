// A full screen drawn end to end: a 1920 x 1080 view at zoom 12 painted cell by cell through
// DrawTile while the tiles arrive from the loopback server (through a built-in provider, or a
// custom URL builder) or from the application's tile stream. A small driver plays the map
// control: it paints every cell between BeginDraw and EndDraw, keeps the cells' states from the
// tile events (3 asked, 4 arrived, 255 drawn) and paints again when a tile arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "rendering/lwCanvas.h"
#include "support/lwTestServer.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/ulwTileHosts.h"

namespace orvane {
namespace {

using test::TestServer;

constexpr int32_t kDrawnWidth = 1920;
constexpr int32_t kDrawnHeight = 1080;
constexpr int32_t kDrawnZoom = 12;
constexpr int32_t kDrawnTile = 256;
// The view's top-left corner in world pixels at zoom 12 (over Paris), not on a tile edge.
constexpr int64_t kDrawnLeft = 2074LL * kDrawnTile + 100;
constexpr int64_t kDrawnTop = 1408LL * kDrawnTile + 37;

// The colour of tile x, y: distinct for every cell of the view.
TAlphaColor DrawnColourOf(int32_t x, int32_t y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 40) & 0xFF) << 16 | (static_cast<uint32_t>(y * 50) & 0xFF) << 8 |
         0x5Au;
}

std::string PngTileAt(int32_t x, int32_t y) {
  TBitmap bitmap(kDrawnTile, kDrawnTile);
  bitmap.Clear(DrawnColourOf(x, y));
  std::vector<uint8_t> bytes;
  bitmap.SaveToBytes(bytes);
  return std::string(bytes.begin(), bytes.end());
}

bool NearDrawnColour(TAlphaColor a, TAlphaColor b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

std::string QueryValueOf(const std::string& Query, const std::string& Name) {
  const std::string prefix = Name + "=";
  size_t at = 0;
  while (at < Query.size()) {
    size_t end = Query.find('&', at);
    if (end == std::string::npos) end = Query.size();
    if (Query.compare(at, prefix.size(), prefix) == 0) return Query.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return {};
}

// The cells of the view, left to right and top to bottom.
std::vector<TViewTile> DrawnViewCells() { return ViewTiles(kDrawnLeft, kDrawnTop, kDrawnWidth, kDrawnHeight, kDrawnTile); }

// Plays the map control's part for one tile server.
class TControlDriver {
public:
  explicit TControlDriver(TOrvaneServer& Server) : FServer(Server), FCells(DrawnViewCells()) {
    FServer.OnLoadTile = [this](TObject*, int32_t x, int32_t y, int32_t z, int32_t t) {
      if (z != kDrawnZoom || FServer.Pause() || FServer.Cancel()) return;
      FState[{x, y}] = t > 0 ? 4 : 3;
      if (t > 0) ++FArrived;
    };
  }

  // One full paint; true when every cell shows its tile.
  bool Paint() {
    FScreen.Clear(0xFFFFFFFF);
    FServer.setCanvas(&FCanvas);
    FServer.setDraw(true);
    bool all = true;
    FServer.BeginDraw();
    for (const TViewTile& cell : FCells) {
      TBitmap*& last = FLast[{cell.X, cell.Y}];
      FServer.DrawTile(true, cell.X, cell.Y, kDrawnZoom, kDrawnTile, cell.Rect, last, true);
      if (FServer.TileOK()) {
        FState[{cell.X, cell.Y}] = 255;
        last = FServer.GraphicTile();
      } else {
        all = false;
      }
    }
    FServer.EndDraw();
    ++FPaints;
    return all;
  }

  // Paints until every cell is drawn, painting again whenever a tile arrives (bounded).
  bool PaintUntilComplete(uint32_t TimeoutMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Paint()) {
      const int arrived = FArrived;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Dispatcher().pumpUntil([&] { return FArrived > arrived; }, static_cast<uint32_t>(left.count()));
    }
    return true;
  }

  const std::vector<TViewTile>& Cells() const { return FCells; }
  uint8_t State(int32_t x, int32_t y) { return FState[{x, y}]; }
  int Paints() const { return FPaints; }
  TBitmap& Screen() { return FScreen; }

private:
  TOrvaneServer& FServer;
  std::vector<TViewTile> FCells;
  std::map<std::pair<int64_t, int64_t>, uint8_t> FState;
  std::map<std::pair<int64_t, int64_t>, TBitmap*> FLast;
  int FArrived = 0;
  int FPaints = 0;
  TBitmap FScreen{kDrawnWidth, kDrawnHeight};
  TCairoCanvas FCanvas{FScreen};
};

enum TSource { srcProvider, srcTileStream, srcCustomBuilder };

std::string SourceName(const ::testing::TestParamInfo<TSource>& info) {
  switch (info.param) {
    case srcProvider: return "BuiltInProvider";
    case srcTileStream: return "ApplicationTileStream";
    default: return "CustomUrlBuilder";
  }
}

class FullScreenTest : public ::testing::TestWithParam<TSource> {
protected:
  void SetUp() override {
    SavedWinInet = _USE_WININET.load();
    _USE_WININET.store(false);
    SavedOsmHost = _TILE_HOST_OSM.get();
    _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(Web.Port()));
    for (const TViewTile& cell : DrawnViewCells()) {
      const auto x = static_cast<int32_t>(cell.X);
      const auto y = static_cast<int32_t>(cell.Y);
      // The built-in OpenStreetMap provider's path.
      Web.On("/" + std::to_string(kDrawnZoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
             [x, y](const test::TRecordedRequest&, test::TTestResponse& r) {
               r.ContentType = "image/png";
               r.Body = PngTileAt(x, y);
             });
    }
    Web.On("/custom/tile", [](const test::TRecordedRequest& q, test::TTestResponse& r) {
      r.ContentType = "image/png";
      r.Body = PngTileAt(std::stoi(QueryValueOf(q.Query, "x")), std::stoi(QueryValueOf(q.Query, "y")));
    });

    Server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF);
    TTileServerInfo& info = *Server->TileServerInfo();
    switch (GetParam()) {
      case srcProvider:
        Server->SetTileServer(tsOSM);
        info.setSSL(false);
        break;
      case srcTileStream:
        info.setName("STREAM");
        info.setStreamType(stPng);
        info.setGetTileStream([](int32_t, TMemoryStream& stream, int32_t x, int32_t y, int32_t z) {
          if (z != kDrawnZoom) return;
          const std::string png = PngTileAt(x, y);
          stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
        });
        break;
      case srcCustomBuilder: {
        info.setName("CUSTOM");
        info.setStreamType(stPng);
        const std::string base = Web.Url("/custom/tile");
        info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
          url = base + "?z=" + std::to_string(z) + "&x=" + std::to_string(x) + "&y=" + std::to_string(y);
        });
        break;
      }
    }
  }

  void TearDown() override {
    Server.reset();
    _TILE_HOST_OSM.set(SavedOsmHost);
    _USE_WININET.store(SavedWinInet);
  }

  TestServer Web;
  std::unique_ptr<TOrvaneServer> Server;
  std::string SavedOsmHost;
  bool SavedWinInet = true;
};

TEST_P(FullScreenTest, EveryCellArrivesAndShowsItsTile) {
  TControlDriver control(*Server);
  const std::vector<TViewTile>& cells = control.Cells();
  ASSERT_EQ(cells.size(), 8u * 5u);

  ASSERT_TRUE(control.PaintUntilComplete(60000)) << "paints: " << control.Paints();

  const int32_t startX = cells.front().X;
  const int32_t startY = cells.front().Y;
  const int32_t maxX = cells.back().X - startX;
  const int32_t maxY = cells.back().Y - startY;
  EXPECT_EQ(Server->IsScreenComplete(startX, startY, maxX, maxY, kDrawnZoom), 100);

  for (const TViewTile& cell : cells) {
    EXPECT_EQ(control.State(cell.X, cell.Y), 255);
    // The centre of the part of the cell that lies on the screen.
    const float left = std::max(cell.Rect.Left, 0.0f);
    const float top = std::max(cell.Rect.Top, 0.0f);
    const float right = std::min(cell.Rect.Right, static_cast<float>(kDrawnWidth));
    const float bottom = std::min(cell.Rect.Bottom, static_cast<float>(kDrawnHeight));
    const auto px = static_cast<int32_t>((left + right) / 2);
    const auto py = static_cast<int32_t>((top + bottom) / 2);
    const TAlphaColor seen = control.Screen().GetPixel(px, py);
    EXPECT_TRUE(NearDrawnColour(seen, DrawnColourOf(cell.X, cell.Y)))
        << "cell " << cell.X << "/" << cell.Y << " at " << px << "," << py << ": " << std::hex << seen;
  }

  // Once the tiles are in memory a paint asks for nothing more. (A cell painted while its tile
  // was on its way back to the main thread may have been asked for twice: let those finish.)
  const auto idle = [&] {
    for (int32_t i = 0; i < 4; ++i)
      if (Server->ThreadTilePool(i)->Count() > 0 || Server->ThreadTilePool(i)->isDownLoad()) return false;
    return Dispatcher().pendingCalls() == 0;
  };
  ASSERT_TRUE(Dispatcher().pumpUntil(idle, 10000));
  const size_t requests = Web.RequestCount();
  EXPECT_GE(requests, GetParam() == srcTileStream ? 0u : cells.size());
  EXPECT_TRUE(control.Paint());
  EXPECT_EQ(Server->LoadingTiles(), 0);
  Dispatcher().pumpUntil([] { return false; }, 50);
  EXPECT_EQ(Web.RequestCount(), requests);
}

INSTANTIATE_TEST_SUITE_P(Sources, FullScreenTest,
                         ::testing::Values(srcProvider, srcTileStream, srcCustomBuilder), SourceName);

}  // namespace
}  // namespace orvane
