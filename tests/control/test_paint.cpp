// Painting of the map control: what a render puts in the picture and in which order, the
// messages and events of a frame, the completion report, tile sources end to end, coasting and
// the size of the view. Tiles are generated: a solid tile whose colour encodes its x, y and zoom.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwDisplayMapTiles.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "rendering/ulwGraphics.h"
#include "rendering/ulwVectorStyles.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwTestServer.h"
#include "support/lwTestSupport.h"
#include "tiles/ulwMapZip.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwTileHosts.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

constexpr double kPaintLat = 45.0, kPaintLng = 5.0;

// The colour of tile (x, y) at zoom z: red and green carry x and y, blue the zoom.
TAlphaColor TileColour(int32_t x, int32_t y, int32_t z) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 7 + 20) & 0xFF) << 16 | (static_cast<uint32_t>(y * 13 + 40) & 0xFF) << 8 |
         (static_cast<uint32_t>(z * 10) & 0xFF);
}

std::vector<uint8_t> PngOf(TAlphaColor colour, int32_t side = 256) {
  TBitmap bitmap(side, side);
  bitmap.Clear(colour);
  std::vector<uint8_t> png;
  bitmap.SaveToBytes(png);
  return png;
}

// A base-tile stream of generated tiles; a tile for which Skip answers true stays empty (a tile
// that cannot be had).
TOnMapServerTileStream TileStream(std::function<bool(int32_t, int32_t, int32_t)> Skip = {}) {
  return [Skip](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    if (Skip && Skip(x, y, z)) return;
    const std::vector<uint8_t> png = PngOf(TileColour(x, y, z));
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  };
}

class PaintTest : public ControlTest {
protected:
  // A map of W x H on a host of the same size, completed as a form streamer would.
  TestMap* NewSizedMap(int32_t W, int32_t H) {
    TestMap* map = NewLoadedMap(W, H);
    map->OnCompleteTiles = [this](TObject*) { ++completes; };
    map->OnTilesTimeout = [this](TObject*) { ++timeouts; };
    return map;
  }
  void UseStream(TestMap& map, TOnMapServerTileStream Stream) {
    map.setTileServer(tsOwnerDraw);
    TTileServerInfo& info = *map.getTileServerInfo();
    info.setStreamType(stPng);
    info.setGetTileStream(std::move(Stream));
  }
  // Paints (the host's paint runs the render) until the screen is reported complete or, with
  // NoWait, once; tiles come back through the dispatcher meanwhile.
  bool PaintUntilComplete(TestMap& map, int32_t Seconds = 20) {
    const int before = completes;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (completes == before && std::chrono::steady_clock::now() < limit) {
      Tick(17);  // the repaint timer renders when repaints were asked for
      Dispatcher().pumpUntil([&] { return map.RepaintRequests() > 0; }, 20);
    }
    return completes > before;
  }
  // The screen pixel at the centre of tile (x, y) of the current zoom.
  static void CellCentre(TestMap& map, int32_t x, int32_t y, int32_t& X, int32_t& Y) {
    X = static_cast<int32_t>(map.ScreenX() + int64_t{x} * 256 + 128);
    Y = static_cast<int32_t>(map.ScreenY() + int64_t{y} * 256 + 128);
  }
  // Every tile whose centre lies in the view shows its own colour.
  void ExpectEveryCellShowsItsTile(TestMap& map, const std::function<bool(int32_t, int32_t)>& Missing = {}) {
    const int32_t w = static_cast<int32_t>(map.Width()), h = static_cast<int32_t>(map.Height());
    int checked = 0;
    for (int32_t x = map.StartX(); x <= map.StartX() + map.GridMaxX(); ++x)
      for (int32_t y = map.StartY(); y <= map.StartY() + map.GridMaxY(); ++y) {
        int32_t X, Y;
        CellCentre(map, x, y, X, Y);
        if (X < 0 || Y < 0 || X >= w || Y >= h) continue;
        const TAlphaColor expected = Missing && Missing(x, y) ? (map.EmptyTileColor() | 0xFF000000u)
                                                              : TileColour(x, y, map.Zoom());
        EXPECT_EQ(Pixel(X, Y), expected) << "tile " << x << "," << y;
        ++checked;
      }
    EXPECT_GE(checked, (w / 256) * (h / 256));
  }

  int completes = 0;
  int timeouts = 0;
};

// ---- Order of the picture -------------------------------------------------------------------

TEST_F(PaintTest, WithoutTilesTheViewShowsTheEmptyTileColourAndTheShapesAboveIt) {
  TestMap* map = NewSizedMap(512, 384);
  map->setTileServer(tsNone);
  map->setEmptyTileColor(0xFF204060);
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_EQ(Pixel(10, 10), 0xFF204060u);
  EXPECT_EQ(Pixel(500, 370), 0xFF204060u);
  EXPECT_EQ(map->RequestTiles(), 0);
}

TEST_F(PaintTest, EachBaseTileIsCoveredByItsOverlayAndShapesLieAboveBoth) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  // A half-transparent white overlay: seen only when drawn after the base tile of its cell.
  map->AddOverlayStreamTiles(
      [](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
        const std::vector<uint8_t> png = PngOf(0x80FFFFFFu);
        s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
      },
      "veil", 18, 2);
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  int32_t X, Y;
  CellCentre(*map, map->StartX() + 1, map->StartY() + 1, X, Y);
  const TAlphaColor base = TileColour(map->StartX() + 1, map->StartY() + 1, 12);
  const TAlphaColor seen = Pixel(X, Y);
  for (int shift : {16, 8, 0}) {
    const int b = (base >> shift) & 0xFF, s = (seen >> shift) & 0xFF;
    EXPECT_NEAR(s, (b + 255) / 2, 2) << "channel " << shift;
  }
  // A point of interest at the centre covers tile and overlay.
  TLWShapePOI* poi = map->AddPOI(map->latitude(), map->longitude());
  poi->setColor(0xFFFF0000);
  poi->setWidth(20);
  poi->setHeight(20);
  map->Invalidate();
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_EQ(Pixel(256, 192), 0xFFFF0000u);
}

TEST_F(PaintTest, WhileANewZoomLoadsTheLastCompleteZoomIsShownScaledUpFromTheCache) {
  TestMap* map = NewSizedMap(512, 512);
  // Zoom 13 never delivers.
  UseStream(*map, TileStream([](int32_t, int32_t, int32_t z) { return z == 13; }));
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  ASSERT_EQ(map->LowZoom(), 12);
  // The zoom-12 tile under the view's centre.
  const int32_t cx = static_cast<int32_t>((256 - map->ScreenX()) / 256), cy = static_cast<int32_t>((256 - map->ScreenY()) / 256);
  map->SetZoom(13);
  for (int i = 0; i < 5; ++i) {
    Tick(17);
    Dispatcher().pumpUntil([] { return false; }, 20);
  }
  EXPECT_EQ(map->LowZoom(), 12);
  EXPECT_LT(map->DrawBaseTiles(), map->MaxTiles());
  EXPECT_EQ(Pixel(256, 256), TileColour(cx, cy, 12));
}

// ---- Messages and events ----------------------------------------------------------------------

TEST_F(PaintTest, AFrameReportsPaintShapesAndCompletionInOrder) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  std::vector<std::string> journal;
  RecordingObserver watch(&journal, "observer");
  watch.OnMapPaint = [&](TObject* o) {
    journal.push_back("observer 3059");
    EXPECT_EQ(o, map->LWCanvas());
  };
  watch.OnShapesPaint = [&](TObject*) { journal.push_back("observer 3060"); };
  watch.OnMapCompletetiles = [&](TObject*) { journal.push_back("observer 3069"); };
  map->Attach(&watch);
  map->OnMapPaint = [&](TObject*, TLWCanvas*) { journal.push_back("OnMapPaint"); };
  map->OnShapesPaint = [&](TObject*, TLWCanvas*) { journal.push_back("OnShapesPaint"); };
  map->OnCompleteTiles = [&](TObject*) {
    journal.push_back("OnCompleteTiles");
    ++completes;
  };
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  host->Pump();  // 3069 is delivered at the next turn
  // The last frame: paint, shapes, then the completion (its message queued, the event at once).
  std::vector<std::string> frame;
  for (const std::string& line : journal)
    if (line.find("3033") == std::string::npos && line.find("3041") == std::string::npos) frame.push_back(line);
  ASSERT_GE(frame.size(), 6u);
  const std::vector<std::string> tail(frame.end() - 6, frame.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"observer 3059", "OnMapPaint", "observer 3060", "OnShapesPaint",
                                            "OnCompleteTiles", "observer 3069"}));
  map->Detach(&watch);
}

TEST_F(PaintTest, CompletionWaitsForEveryOverlayTileAndIsReportedOncePerView) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  std::atomic<bool> release{false};
  map->AddOverlayStreamTiles(
      [&release](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) {
        if (!release) return;  // not there yet: reported as failed, asked again later
        const std::vector<uint8_t> png = PngOf(0x40000000u);
        s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
      },
      "late", 18, 2);
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  EXPECT_TRUE(PaintUntil(*map, [&] { return map->DrawBaseTiles() == map->MaxTiles(); }));
  EXPECT_FALSE(PaintUntilComplete(*map, 1));
  EXPECT_EQ(completes, 0);
  EXPECT_LT(map->DrawTiles(), map->RequestTiles());
  // The failed overlay tiles are cached as errors: a new view asks again.
  release = true;
  map->OverlayTiles().Items(0)->MapServer()->ClearCache();
  map->Invalidate();
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_EQ(map->DrawTiles(), map->RequestTiles());
  // Frames of the same view do not report again; a view moved to other tiles does.
  const int reported = completes;
  for (int i = 0; i < 3; ++i) {
    map->doRepaint(1);
    host->PaintNow();
  }
  EXPECT_EQ(completes, reported);
  map->setCenter(kPaintLat, kPaintLng + 0.2);
  EXPECT_TRUE(PaintUntilComplete(*map));
}

TEST_F(PaintTest, APaintWithAValidPictureOnlyCopiesIt) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  const uint64_t renders = map->RenderCount();
  int paints = 0;
  map->OnMapPaint = [&](TObject*, TLWCanvas*) { ++paints; };
  const TAlphaColor before = Pixel(100, 100);
  host->PaintNow();
  EXPECT_EQ(map->RenderCount(), renders);
  EXPECT_EQ(paints, 0);
  EXPECT_EQ(Pixel(100, 100), before);
}

TEST_F(PaintTest, AnErrorWhileRenderingIsReportedAndTheNextFrameRenders) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  const TAlphaColor before = Pixel(100, 100);
  bool fail = true;
  map->OnMapPaint = [&](TObject*, TLWCanvas*) {
    if (fail) throw std::runtime_error("painter failed");
  };
  map->Invalidate();
  EXPECT_NO_THROW(host->PaintNow());
  EXPECT_FALSE(map->InPaint());
  EXPECT_EQ(Pixel(100, 100), before);  // the previous picture is still shown
  host->Pump();
  EXPECT_EQ(host->ExceptionCount(), 1u);
  fail = false;
  const uint64_t renders = map->RenderCount();
  map->Invalidate();
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_GT(map->RenderCount(), renders);
}

// ---- Tile grid --------------------------------------------------------------------------------

TEST_F(PaintTest, OnlyExistingTilesAreAskedAndReportsOfOtherZoomsLeaveTheGrid) {
  TestMap* map = NewSizedMap(600, 600);
  UseStream(*map, TileStream());
  map->setMinZoom(0);
  map->SetZoom(0);
  map->setCenter(0, 0);
  ASSERT_TRUE(PaintUntilComplete(*map));
  map->doRepaint(1);
  Tick(17);
  EXPECT_EQ(map->RequestTiles(), 1);
  EXPECT_EQ(map->DisplayMapTiles()->getTile(0, 0), dtsDrawn);
  map->doOnLoadTile(map->MapServer(), 0, 0, 5, 0);
  EXPECT_EQ(map->DisplayMapTiles()->getTile(0, 0), dtsDrawn);
  map->doOnLoadTile(map->MapServer(), 0, 0, 0, 0);
  EXPECT_EQ(map->DisplayMapTiles()->getTile(0, 0), dtsAsked);
}

TEST_F(PaintTest, TheBitmapNeverExceedsTheLargestSide) {
  host = std::make_unique<ui::THeadlessHost>(1500, 800, 1.0f, 96.0f, 1000);
  auto* map = new TestMap(host->Form());
  map->SetBounds(0, 0, 1500, 800);
  ASSERT_NE(map->LWCanvas()->Bitmap(), nullptr);
  EXPECT_EQ(map->LWCanvas()->Bitmap()->Width(), 1000);
  EXPECT_EQ(map->LWCanvas()->Bitmap()->Height(), 800);
}

// A scale change after the first paint sizes the grid and the picture again: the whole view
// shows its tiles, drawn at the new scale.
TEST_F(PaintTest, AScaleChangeAfterTheFirstPaintFillsTheWholeView) {
  TestMap* map = NewSizedMap(800, 600);
  UseStream(*map, TileStream());
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_EQ(map->GridMaxX(), 800 / 256 + 1);
  map->setScaleFactor(2);
  EXPECT_EQ(map->GridMaxX(), 1600 / 256 + 1);
  EXPECT_EQ(map->GridMaxY(), 1200 / 256 + 1);
  EXPECT_EQ(map->MaxTiles(), (map->GridMaxX() + 1) * (map->GridMaxY() + 1));
  EXPECT_NEAR(map->latitude(), kPaintLat, 1e-9);
  ASSERT_TRUE(PaintUntilComplete(*map));
  // Probes over the whole view, away from tile edges: each shows the tile under it.
  for (int32_t X = 20; X < 800; X += 97)
    for (int32_t Y = 20; Y < 600; Y += 89) {
      const int64_t wx = 2 * int64_t{X} - map->ScreenX(), wy = 2 * int64_t{Y} - map->ScreenY();
      if (wx % 256 < 4 || wx % 256 > 252 || wy % 256 < 4 || wy % 256 > 252) continue;
      EXPECT_EQ(Pixel(X, Y), TileColour(static_cast<int32_t>(wx / 256), static_cast<int32_t>(wy / 256), 12))
          << X << "," << Y;
    }
}

// A repaint asked for at once makes an armed delayed one needless; alone, the delayed one comes.
TEST_F(PaintTest, ARepaintRequestDisarmsTheDelayedRepaint) {
  TestMap* map = NewSizedMap(512, 384);
  map->setTileServer(tsNone);
  ASSERT_TRUE(PaintUntilComplete(*map));
  for (int i = 0; i < 10; ++i) Tick(17);  // settled: the first paint's own delayed repaint is done
  for (const bool askNow : {true, false}) {
    SCOPED_TRACE(askNow);
    map->Delayed_Repaint(100);
    if (askNow) {
      map->doRepaint(fkBasemap);
      Tick(17);  // renders
    }
    const uint64_t renders = map->RenderCount();
    for (int i = 0; i < 8; ++i) Tick(17);
    EXPECT_EQ(map->RenderCount(), askNow ? renders : renders + 1);
  }
}

// A forced refresh of the shown tiles lasts until every tile, overlays included, came anew.
TEST_F(PaintTest, AForcedRefreshLastsUntilEveryTileIsDrawn) {
  for (const bool silentOverlay : {false, true}) {
    SCOPED_TRACE(silentOverlay);
    TestMap* map = NewSizedMap(512, 384);
    UseStream(*map, TileStream());
    if (silentOverlay) map->AddOverlayStreamTiles([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {}, "silent", 18, 2);
    map->setCenter(kPaintLat, kPaintLng);
    map->SetZoom(12);
    map->ForceRefreshDisplayedTiles();
    ASSERT_TRUE(PaintUntil(*map, [&] { return map->ScreenCompleteBaseTile(); }));
    for (int i = 0; i < 5; ++i) Tick(17);
    EXPECT_EQ(map->ForcingRefreshDisplayedTiles(), silentOverlay);
  }
}

// ---- Coasting ---------------------------------------------------------------------------------

// Steps of the coasting that a release of Vector pixels after Duration ms leaves (x axis).
std::vector<int64_t> Coast(TestMap& map, int32_t Vector, int64_t Duration) {
  map.StartInertia(Vector, 0, Duration);
  std::vector<int64_t> steps;
  for (int i = 0; i < 10000 && map.InertiaDivisor() > 0; ++i) {
    const int64_t x = map.ScreenX();
    map.RepaintMap(true);
    steps.push_back(map.ScreenX() - x);
  }
  return steps;
}

TEST_F(PaintTest, CoastingSlowsDownAndEndsEvenAfterAShortFlick) {
  TestMap* map = NewSizedMap(512, 384);
  map->setTileServer(tsNone);
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  host->PaintNow();
  const std::vector<int64_t> drag = Coast(*map, 100, 100);
  ASSERT_GE(drag.size(), 3u);
  EXPECT_EQ(drag[0], 10);
  EXPECT_EQ(drag[1], 9);  // round(1000 / 110)
  EXPECT_EQ(drag.back(), 0);
  for (size_t i = 1; i < drag.size(); ++i) EXPECT_LE(drag[i], drag[i - 1]);
  struct Case {
    int32_t vector;
    int64_t duration;
  };
  for (const Case c : {Case{40, 1}, Case{40, 2}, Case{-40, 4}, Case{3, 3}}) {
    SCOPED_TRACE(std::to_string(c.vector) + " px in " + std::to_string(c.duration) + " ms");
    const std::vector<int64_t> flick = Coast(*map, c.vector, c.duration);
    EXPECT_EQ(map->InertiaDivisor(), 0);
    EXPECT_LT(flick.size(), 200u);
  }
}

// ---- End to end: a full-size view from each kind of tile source ---------------------------------

class FullViewTest : public PaintTest {
protected:
  static constexpr int32_t kW = 1920, kH = 1080;
  TestMap* FullMap() {
    TestMap* map = NewSizedMap(kW, kH);
    return map;
  }
  void Show(TestMap& map) {
    map.setCenter(kPaintLat, kPaintLng);
    map.SetZoom(12);
    ASSERT_TRUE(PaintUntilComplete(map, 60));
    ExpectEveryCellShowsItsTile(map);
    // The screenshot is the same picture.
    TBitmap* shot = map.ScreenShot();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Width(), kW);
    EXPECT_EQ(shot->Height(), kH);
    EXPECT_EQ(shot->GetPixel(960, 540), Pixel(960, 540));
  }
};

TEST_F(FullViewTest, FromTheApplicationsTileStream) {
  TestMap* map = FullMap();
  UseStream(*map, TileStream());
  Show(*map);
}

TEST_F(FullViewTest, FromATileServer) {
  TestServer web;
  web.On("/tiles", [](const TRecordedRequest& r, TTestResponse& a) {
    int x = 0, y = 0, z = 0;
    std::sscanf(r.Query.c_str(), "x=%d&y=%d&z=%d", &x, &y, &z);
    const std::vector<uint8_t> png = PngOf(TileColour(x, y, z));
    a.ContentType = "image/png";
    a.Body.assign(png.begin(), png.end());
  });
  TestMap* map = FullMap();
  map->setTileServer(tsCustom);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setSSL(false);
  const std::string base = web.Url("/tiles");
  info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
    url = base + "?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=" + std::to_string(z);
  });
  Show(*map);
  map->ClearTilesThread();
}

TEST_F(FullViewTest, FromATileArchive) {
  TempDir dir;
  const std::string savedHost = _TILE_HOST_OSM.get();
  {
    TestServer gone;
    _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(gone.Port()));
    gone.Stop();
  }
  // Zoom 12 around the centre, in the archive's folder layout.
  for (int32_t x = 2098; x < 2112; ++x)
    for (int32_t y = 1464; y < 1484; ++y) {
      const fs::path file = dir.path() / "packed" / "OSM" / "12" / std::to_string(x) / std::to_string(y);
      fs::create_directories(file.parent_path());
      const std::vector<uint8_t> png = PngOf(TileColour(x, y, 12), 256);
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("map.zip"), (dir.path() / "packed").string());
  {
    TestMap* map = FullMap();
    map->setTileServer(tsOSM);
    map->setSSL(false);
    map->setLocalCache((dir.path() / "cache").string());
    map->setLocalArchive(dir.file("map.zip"));
    Show(*map);
    map->ClearTilesThread();
    host.reset();
  }
  _TILE_HOST_OSM.set(savedHost);
}

TEST_F(FullViewTest, AMissingTileIsReportedAndTheOthersStillShow) {
  TestMap* map = FullMap();
  std::atomic<int32_t> holeX{-1}, holeY{-1};
  UseStream(*map, TileStream([&](int32_t x, int32_t y, int32_t) { return x == holeX && y == holeY; }));
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  holeX = static_cast<int32_t>((960 - map->ScreenX()) / 256);
  holeY = static_cast<int32_t>((540 - map->ScreenY()) / 256);
  // The screen never completes; the failure is reported (the time-out watch, 5000 ms).
  EXPECT_TRUE(PaintUntil(*map, [&] { return timeouts >= 1; }));
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(map->DrawBaseTiles(), map->MaxTiles() - 1);
  ExpectEveryCellShowsItsTile(*map, [&](int32_t x, int32_t y) { return x == holeX && y == holeY; });
}

// A tile server that answers 404 for one tile: the connection error is reported (and the download
// queues emptied), the other tiles are asked again and shown; the missing tile is asked for three
// times, then no more.
TEST_F(FullViewTest, ATileTheServerDoesNotHaveIsReportedAndTheOthersStillShow) {
  std::atomic<int32_t> holeX{-1}, holeY{-1}, holeAsked{0};
  TestServer web;
  web.On("/tiles", [&](const TRecordedRequest& r, TTestResponse& a) {
    int x = 0, y = 0, z = 0;
    std::sscanf(r.Query.c_str(), "x=%d&y=%d&z=%d", &x, &y, &z);
    if (x == holeX && y == holeY) {
      ++holeAsked;
      a.Status = 404;
      a.Body = "not found";
      return;
    }
    const std::vector<uint8_t> png = PngOf(TileColour(x, y, z));
    a.ContentType = "image/png";
    a.Body.assign(png.begin(), png.end());
  });
  TestMap* map = FullMap();
  int connectionErrors = 0;
  map->OnErrorConnexion = [&](TObject*) { ++connectionErrors; };
  map->setTileServer(tsCustom);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setSSL(false);
  const std::string base = web.Url("/tiles");
  info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
    url = base + "?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=" + std::to_string(z);
  });
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  holeX = static_cast<int32_t>((960 - map->ScreenX()) / 256);
  holeY = static_cast<int32_t>((540 - map->ScreenY()) / 256);
  PaintUntil(*map, [&] { return map->DrawBaseTiles() >= map->MaxTiles() - 1 && holeAsked >= 3; });
  for (int i = 0; i < 20; ++i) {
    map->Invalidate();
    Tick(17);
  }
  EXPECT_EQ(holeAsked, 3);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(connectionErrors, 3);
  EXPECT_EQ(map->DrawBaseTiles(), map->MaxTiles() - 1);
  ExpectEveryCellShowsItsTile(*map, [&](int32_t x, int32_t y) { return x == holeX && y == holeY; });
  map->ClearTilesThread();
}


// Vector tiles: the labels of the view are placed only once every base tile is drawn (a label
// placed before would give way to nothing from the tiles still missing).
TEST_F(PaintTest, VectorLabelsArePlacedOnlyWhenEveryBaseTileIsDrawn) {
  TMemoryStream fixture;
  fixture.LoadFromFile(DataFile("vector-style/tiles/labels-0-0.pbf"));
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(fixture.Memory()),
                             static_cast<const uint8_t*>(fixture.Memory()) + fixture.Size());
  for (const bool hole : {true, false}) {
    SCOPED_TRACE(hole ? "one tile missing" : "every tile");
    TestMap* map = NewSizedMap(512, 384);
    TLWCanvas& surface = *map->LWCanvas();
    ASSERT_TRUE(surface.VectorStyles().LoadFromFile(DataFile("vector-style/style.json")));
    map->setTileServer(tsOwnerDraw);
    TTileServerInfo& info = *map->getTileServerInfo();
    info.setStreamType(stVMT);
    // The tiles of one column wait until the end of the case (an empty vector tile would count
    // as drawn: nothing there).
    std::atomic<int32_t> holeX{-1};
    std::atomic<bool> release{false};
    info.setGetTileStream([&bytes, &holeX, &release](int32_t, TMemoryStream& s, int32_t x, int32_t, int32_t) {
      while (x == holeX && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    });
    map->setCenter(kPaintLat, kPaintLng);
    map->SetZoom(12);
    if (hole) holeX = static_cast<int32_t>((256 - map->ScreenX()) / 256);
    const bool complete = PaintUntilComplete(*map, hole ? 3 : 20);
    EXPECT_EQ(complete, !hole);
    EXPECT_FALSE(surface.VectorTextList().empty());
    EXPECT_EQ(surface.DrawVectorTextList().empty(), hole);
    release = true;
    map->ClearTilesThread();
    host.reset();
  }
}


// The reticle is the last thing drawn, around the right button's point, and only while it is down.
TEST_F(PaintTest, TheReticleIsDrawnLastWhileTheRightButtonIsDown) {
  TestMap* map = NewSizedMap(512, 384);
  map->setTileServer(tsNone);
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  map->setReticle(true);
  map->setReticleColor(0xFF00FF00);
  std::vector<std::string> order;
  map->OnShapesPaint = [&](TObject*, TLWCanvas*) { order.push_back("shapes"); };
  int reticles = 0;
  // A point of interest under the reticle's outer ring.
  const TLatLng under = map->FromXYToLatLng(211, 150);
  TLWShapePOI* poi = map->AddPOI(under.Lat, under.Lng);
  poi->setColor(0xFFFF0000);
  poi->setWidth(16);
  poi->setHeight(16);
  ASSERT_TRUE(PaintUntilComplete(*map));
  EXPECT_EQ(Pixel(211, 150), 0xFFFF0000u);  // the shape; no reticle while no button is down
  host->InjectMouseDown(ui::mbRight, 200, 150);
  map->Invalidate();
  Tick(17);
  // The ring of radius 11 over the shape (its 2-pixel pen is smoothed at its edges).
  const TAlphaColor ring = Pixel(211, 150);
  EXPECT_LT((ring >> 16) & 0xFF, 0x30u);
  EXPECT_GT((ring >> 8) & 0xFF, 0xC0u);
  EXPECT_EQ(Pixel(200, 150), map->EmptyTileColor() | 0xFF000000u);
  // A reticle painter of the application replaces the circles, after the shapes.
  map->OnReticlePaint = [&](TObject*, TLWCanvas*, int32_t X, int32_t Y) {
    ++reticles;
    order.push_back("reticle");
    EXPECT_EQ(X, 200);
    EXPECT_EQ(Y, 150);
  };
  order.clear();
  map->Invalidate();
  Tick(17);
  EXPECT_EQ(order, (std::vector<std::string>{"shapes", "reticle"}));
  host->InjectMouseUp(ui::mbRight, 200, 150);
  map->Invalidate();
  Tick(17);
  EXPECT_EQ(reticles, 1);
}


// Whether the base map holds a screen, and preloading the next zoom into the cache.
TEST_F(PaintTest, TheBaseMapIsReadyOnceItsScreenIsCachedAndTheNextZoomCanBePreloaded) {
  TestMap* map = NewSizedMap(512, 384);
  map->setTileServer(tsNone);
  EXPECT_TRUE(map->isBaseMapReady(kPaintLat, kPaintLng, 12));  // no provider: nothing to wait for
  std::atomic<int> asked13{0};
  UseStream(*map, [&asked13](int32_t t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    if (z == 13) ++asked13;
    TileStream()(t, s, x, y, z);
  });
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(12);
  EXPECT_FALSE(map->isBaseMapReady(false));
  ASSERT_TRUE(PaintUntilComplete(*map));
  // Readiness is asked of the server's cache, not of the frame: under load it may take a frame
  // or two more.
  EXPECT_TRUE(PaintUntil(*map, [&] { return map->isBaseMapReady(false); }));
  EXPECT_TRUE(map->isBaseMapReady(kPaintLat, kPaintLng, 12));
  // Zoom 13 around the centre: its tiles are fetched before they are shown.
  map->LoadScreenZoom(13, kPaintLat, kPaintLng);
  EXPECT_TRUE(PaintUntil(*map, [&] { return asked13 >= (map->GridMaxX() + 1) * (map->GridMaxY() + 1); }));
  EXPECT_TRUE(PaintUntil(*map, [&] { return map->isBaseMapReady(kPaintLat, kPaintLng, 13); }));
  map->ClearTilesThread();
}

TEST_F(PaintTest, TheAttributionNamesTheBaseMapThenEachVisibleOverlay) {
  TestMap* map = NewSizedMap(512, 384);
  UseStream(*map, TileStream());
  map->setCopyrightTile("Base maps");
  TLWOverlayTileLayer* a = map->AddOverlayStreamTiles(TileStream(), "a", 18, 2);
  TLWOverlayTileLayer* b = map->AddOverlayStreamTiles(TileStream(), "b", 18, 2);
  a->MapServer()->TileServerInfo()->CopyRight = "Layer A";
  b->MapServer()->TileServerInfo()->CopyRight = "Layer B";
  EXPECT_EQ(map->AttributionText(), "Base maps, Layer A, Layer B");
  a->setVisible(false);
  EXPECT_EQ(map->AttributionText(), "Base maps, Layer B");
  // Drawn at the bottom right of the view.
  TBitmap picture(512, 384);
  picture.Clear(0xFFFFFFFF);
  TCairoCanvas canvas(picture);
  map->setCopyrightColor(0xFF000000);
  map->FMXDraw_Copyright(canvas);
  canvas.EndScene();
  int dark = 0;
  for (int32_t y = 300; y < 384; ++y)
    for (int32_t x = 300; x < 512; ++x) dark += (picture.GetPixel(x, y) & 0xFF) < 0x80;
  EXPECT_GT(dark, 20);
  EXPECT_EQ(picture.GetPixel(10, 10), 0xFFFFFFFFu);
}

// ---- Beyond the source's deepest zoom ------------------------------------------------------------

// Writes Body as the archive entry Name/z/x/y below Root.
void WriteEntry(const fs::path& Root, const std::string& Name, int32_t z, int64_t x, int64_t y,
                const std::vector<uint8_t>& Body) {
  const fs::path file = Root / Name / std::to_string(z) / std::to_string(x) / std::to_string(y);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(Body.data()), static_cast<std::streamsize>(Body.size()));
}

// A view deeper than its source (zooms 0 to 2, whether the archive's content or the provider's
// MaxZoom says so) shows the zoom-2 tiles scaled up, completes, and never asks for a deeper tile,
// neither to draw nor to preload.
TEST_F(PaintTest, BeyondTheSourcesDeepestZoomItsDeepestTilesAreShownLarger) {
  constexpr int32_t kDeepest = 2, kView = 4;
  TempDir dir;
  for (int32_t z = 0; z <= kDeepest; ++z)
    for (int32_t x = 0; x < (1 << z); ++x)
      for (int32_t y = 0; y < (1 << z); ++y) WriteEntry(dir.path() / "packed", "OSM", z, x, y, PngOf(TileColour(x, y, z)));
  TLWMapZip::CreateMapZipFromDirectory(dir.file("pyramid.zip"), (dir.path() / "packed").string());

  std::atomic<int32_t> deepestAsked{-1};
  TestServer web;
  const auto noteAsked = [&deepestAsked](int32_t z) {
    for (int32_t seen = deepestAsked; z > seen && !deepestAsked.compare_exchange_weak(seen, z);) {
    }
  };
  web.On("/tiles", [&](const TRecordedRequest& r, TTestResponse& a) {
    int x = 0, y = 0, z = 0;
    std::sscanf(r.Query.c_str(), "x=%d&y=%d&z=%d", &x, &y, &z);
    noteAsked(z);
    if (z > kDeepest) {
      a.Status = 404;
      return;
    }
    const std::vector<uint8_t> png = PngOf(TileColour(x, y, z));
    a.ContentType = "image/png";
    a.Body.assign(png.begin(), png.end());
  });
  const std::string savedHost = _TILE_HOST_OSM.get();
  {
    TestServer gone;
    _TILE_HOST_OSM.set("127.0.0.1:" + std::to_string(gone.Port()));
    gone.Stop();
  }
  const struct {
    const char* name;
    std::function<void(TestMap&)> source;
  } sources[] = {
      {"an archive that holds zooms 0 to 2 and no description",
       [&](TestMap& map) {
         map.setTileServer(tsOSM);
         map.setSSL(false);
         map.setLocalCache((dir.path() / "cache").string());
         map.setLocalArchive(dir.file("pyramid.zip"));
         TTileServerInfo& info = *map.getTileServerInfo();
         info.setGetTileStream([read = info.GetTileStream(), noteAsked](int32_t t, TMemoryStream& s, int32_t x,
                                                                       int32_t y, int32_t z) {
           noteAsked(z);
           read(t, s, x, y, z);
         });
       }},
      {"a tile server whose MaxZoom is 2",
       [&](TestMap& map) {
         map.setTileServer(tsCustom);
         TTileServerInfo& info = *map.getTileServerInfo();
         info.setSSL(false);
         const std::string base = web.Url("/tiles");
         info.setGetTileFilename([base](std::string& url, int32_t x, int32_t y, int32_t z) {
           url = base + "?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=" + std::to_string(z);
         });
         info.MaxZoom = kDeepest;
         map.setMaxZoom(6);
       }},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    deepestAsked = -1;
    timeouts = 0;
    TestMap* map = NewSizedMap(512, 512);
    source.source(*map);
    map->setCenter(kPaintLat, kPaintLng);
    map->SetZoom(kView);
    ASSERT_EQ(map->Zoom(), kView);
    EXPECT_EQ(map->BaseTileZoom(), kDeepest);
    ASSERT_TRUE(PaintUntilComplete(*map, 10));
    EXPECT_EQ(map->DrawBaseTiles(), map->MaxTiles());
    EXPECT_EQ(timeouts, 0);
    // Each cell of the view shows the zoom-2 tile that holds it, drawn four times larger.
    int checked = 0;
    for (int32_t x = map->StartX(); x <= map->StartX() + map->GridMaxX(); ++x)
      for (int32_t y = map->StartY(); y <= map->StartY() + map->GridMaxY(); ++y) {
        int32_t X, Y;
        CellCentre(*map, x, y, X, Y);
        if (X < 0 || Y < 0 || X >= 512 || Y >= 512) continue;
        EXPECT_EQ(Pixel(X, Y), TileColour(x >> (kView - kDeepest), y >> (kView - kDeepest), kDeepest))
            << "cell " << x << "," << y;
        ++checked;
      }
    EXPECT_GE(checked, 4);
    // The neighbouring zooms are preloaded a while after the view settles: only those the
    // source has.
    map->LoadScreenZoom(map->latitude(), map->longitude());
    PaintUntil(*map, [] { return false; }, 1);
    EXPECT_TRUE(map->isBaseMapReady(false));
    EXPECT_EQ(deepestAsked, kDeepest);
    map->ClearTilesThread();
    host.reset();
  }
  _TILE_HOST_OSM.set(savedHost);
}

// Vector tiles beyond the deepest zoom are painted at the view's zoom: the geometry of the
// deepest tile scaled, crisp, and its labels placed once at the style's size.
TEST_F(PaintTest, BeyondTheDeepestZoomVectorTilesArePaintedAtTheViewsZoom) {
  constexpr int32_t kDeepest = 13, kView = 15, kSide = 1024;
  TMemoryStream fixture;
  fixture.LoadFromFile(DataFile("vector-style/tiles/paint.pbf"));
  const std::vector<uint8_t> pbf(static_cast<const uint8_t*>(fixture.Memory()),
                                 static_cast<const uint8_t*>(fixture.Memory()) + fixture.Size());
  TempDir dir;
  TestMap* map = NewSizedMap(kSide, kSide);
  TLWCanvas& surface = *map->LWCanvas();
  ASSERT_TRUE(surface.VectorStyles().LoadFromFile(DataFile("vector-style/style.json")));
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(kView);
  // The archive holds the zoom-13 tiles around the view (and the zoom-12 ones above them).
  const int64_t cx = (map->ScreenX() < 0 ? -map->ScreenX() : 0) / 256 >> (kView - kDeepest);
  const int64_t cy = (map->ScreenY() < 0 ? -map->ScreenY() : 0) / 256 >> (kView - kDeepest);
  for (int64_t x = cx - 1; x <= cx + 2; ++x)
    for (int64_t y = cy - 1; y <= cy + 2; ++y) {
      WriteEntry(dir.path() / "packed", "vector", kDeepest, x, y, pbf);
      WriteEntry(dir.path() / "packed", "vector", kDeepest - 1, x / 2, y / 2, pbf);
    }
  TLWMapZip::CreateMapZipFromDirectory(dir.file("vector.zip"), (dir.path() / "packed").string());
  map->setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setStreamType(stVMT);
  info.setName("vector");
  map->setLocalCache((dir.path() / "cache").string());
  map->setLocalArchive(dir.file("vector.zip"));
  std::atomic<int32_t> deepestAsked{-1};
  info.setGetTileStream([read = info.GetTileStream(), &deepestAsked](int32_t t, TMemoryStream& s, int32_t x,
                                                                     int32_t y, int32_t z) {
    if (z > deepestAsked) deepestAsked = z;
    read(t, s, x, y, z);
  });
  map->Invalidate();
  ASSERT_TRUE(PaintUntilComplete(*map, 10));
  EXPECT_EQ(deepestAsked, kDeepest);
  // The tile's wood square, at (424, 84) of its 512-pixel square, lies at twice that in each
  // 1024-pixel zoom-13 tile, in the style's colour (not a blurred picture).
  int checked = 0;
  for (int64_t x = cx - 1; x <= cx + 2; ++x)
    for (int64_t y = cy - 1; y <= cy + 2; ++y) {
      const int64_t X = map->ScreenX() + x * kSide - 1 + 848, Y = map->ScreenY() + y * kSide - 1 + 168;
      if (X < 0 || Y < 0 || X >= kSide || Y >= kSide) continue;
      EXPECT_EQ(Pixel(static_cast<int32_t>(X), static_cast<int32_t>(Y)), 0xFF66AA44u) << x << "," << y;
      ++checked;
    }
  EXPECT_GE(checked, 1);
  // The labels are placed (each text once), at the size the style gives them.
  EXPECT_EQ(surface.VectorLabelList().size(), 2u);
  ASSERT_FALSE(surface.DrawVectorTextList().empty());
  for (const TVectorText* text : surface.DrawVectorTextList()) EXPECT_LE(text->FFontSize, 18) << text->FText;
  map->ClearTilesThread();
}

// GeoJSON tiles of the deepest zoom serve the deeper view: their shapes stay (they are not taken
// for tiles of another zoom and dropped), so they are neither asked for again nor replaced by
// deeper tiles, and the screen completes.
TEST_F(PaintTest, BeyondTheDeepestZoomGeoJsonTilesKeepTheirShapes) {
  constexpr int32_t kDeepest = 12, kView = 14;
  std::mutex lock;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int> asked;
  TestMap* map = NewSizedMap(512, 512);
  map->setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *map->getTileServerInfo();
  info.setStreamType(stGeoJSON);
  info.MaxZoom = kDeepest;
  info.setGetTileStream([&](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++asked[{z, x, y}];
    }
    // A point at the tile's centre.
    const double n = std::ldexp(1.0, z), lng = (x + 0.5) / n * 360 - 180;
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * (y + 0.5) / n))) * 180 / M_PI;
    const std::string text = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                             "\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
                             std::to_string(lng) + "," + std::to_string(lat) + "]}}]}";
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  });
  map->setCenter(kPaintLat, kPaintLng);
  map->SetZoom(kView);
  ASSERT_TRUE(PaintUntilComplete(*map, 10));
  PaintUntil(*map, [] { return false; }, 1);
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_FALSE(asked.empty());
  for (const auto& [tile, times] : asked) {
    EXPECT_EQ(std::get<0>(tile), kDeepest);
    EXPECT_EQ(times, 1) << std::get<1>(tile) << "," << std::get<2>(tile);
    const std::string key = map->MapServer()->TileKey(std::get<1>(tile), std::get<2>(tile), kDeepest, true);
    ASSERT_TRUE(map->ShapesGroup()->isExistsShapes("_JSON_" + key)) << key;
    EXPECT_EQ(map->ShapesGroup()->getShapes("_JSON_" + key)->Count(), 1) << key;
  }
  map->ClearTilesThread();
}

}  // namespace
}  // namespace orvane::test
