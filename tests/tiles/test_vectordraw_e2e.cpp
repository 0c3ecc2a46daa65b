// Vector cells drawn end to end: a vector source served by the loopback server, each cell painted
// through DrawTile with the drawing surface's style sheet once its tile has arrived and been
// decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"
#include "platform/lwStreams.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {
namespace {

constexpr int32_t kVectorZoom = 15;  // the surface paints at map zoom 14
constexpr int32_t kVectorTile = 256;
constexpr int64_t kVectorLeft = 16000LL * kVectorTile;
constexpr int64_t kVectorTop = 11000LL * kVectorTile;

TEST(VectorDrawTile, CellsArePaintedWithTheStyleAndTheScreenCompletes) {
  const bool savedWinInet = _USE_WININET.load();
  _USE_WININET.store(false);
  test::TestServer web;
  TMemoryStream pbf;
  pbf.LoadFromFile(test::DataFile("vector-style/tiles/paint.pbf"));
  const std::string body(reinterpret_cast<const char*>(pbf.Bytes().data()), pbf.Bytes().size());
  web.On("/vt", [body](const test::TRecordedRequest&, test::TTestResponse& r) {
    r.ContentType = "application/x-protobuf";
    r.Body = body;
  });

  TLWCanvas surface(1.0);
  surface.setSize(512, 512);
  surface.Clear(0xFFFFFFFF);
  surface.RectView = {0, 0, 512, 512};
  ASSERT_TRUE(surface.VectorStyles().LoadFromFile(test::DataFile("vector-style/style.json")));

  {
    auto server = std::make_unique<TOrvaneServer>(nullptr, nullptr, 16, 0xFFFFFFFF);
    TTileServerInfo& info = *server->TileServerInfo();
    info.setName("VECTOR");
    info.setStreamType(stVMT);
    const std::string url = web.Url("/vt");
    info.setGetTileFilename([url](std::string& u, int32_t x, int32_t y, int32_t) {
      u = url + "?x=" + std::to_string(x) + "&y=" + std::to_string(y);
    });
    server->setECanvas(&surface);
    server->setDraw(true);

    const std::vector<TViewTile> cells = ViewTiles(kVectorLeft, kVectorTop, 512, 512, kVectorTile);
    ASSERT_EQ(cells.size(), 4u);
    int arrived = 0;
    server->OnLoadTile = [&](TObject*, int32_t, int32_t, int32_t, int32_t t) { arrived += t > 0; };
    auto paint = [&] {
      bool all = true;
      surface.BeginVMt();
      server->BeginDraw();
      for (const TViewTile& cell : cells) {
        server->DrawTile(true, cell.X, cell.Y, kVectorZoom, kVectorTile, cell.Rect, nullptr, true);
        all &= server->TileOK();
      }
      server->EndDraw();
      surface.DrawVMTIcons();
      surface.DrawVMTLabels();
      return all;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool complete = paint();
    while (!complete && std::chrono::steady_clock::now() < limit) {
      const int before = arrived;
      Dispatcher().pumpUntil([&] { return arrived > before; }, 2000);
      complete = paint();
    }
    ASSERT_TRUE(complete);
    EXPECT_EQ(server->IsScreenComplete(static_cast<int32_t>(cells.front().X), static_cast<int32_t>(cells.front().Y), 1,
                                       1, kVectorZoom),
              100);
    // Each 256-pixel cell shows the tile at half size: its wood square around (212, 42).
    for (const TViewTile& cell : cells) {
      const int x = static_cast<int>(cell.Rect.Left) + 212;
      const int y = static_cast<int>(cell.Rect.Top) + 42;
      const TAlphaColor c = surface.Bitmap()->GetPixel(x, y);
      EXPECT_EQ(c, 0xFF66AA44u) << cell.X << "," << cell.Y;
    }
    // Every cell collected the tile's labels once: the same texts are not repeated.
    EXPECT_EQ(surface.VectorLabelList().size(), 2u);
  }
  _USE_WININET.store(savedWinInet);
}

}  // namespace
}  // namespace orvane
