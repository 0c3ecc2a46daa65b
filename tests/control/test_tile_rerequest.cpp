// A map copied from another works on its own tile server; a map whose tile requests were dropped
// under it (paused, or shrunk to nothing while they were on their way) asks for them again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

using TileRerequestTest = ControlTest;

// A host's tile source that holds every tile back until it is opened.
struct TGatedTiles {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  int waiting = 0;

  // Threads still held are let go, however the test ends.
  ~TGatedTiles() { Open(); }
  void Open() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    opened.notify_all();
  }
  int Waiting() {
    std::lock_guard<std::mutex> guard(lock);
    return waiting;
  }
  void Serve(TMemoryStream& Stream) {
    {
      std::unique_lock<std::mutex> guard(lock);
      ++waiting;
      opened.wait(guard, [this] { return open; });
      --waiting;
    }
    TBitmap b(256, 256);
    b.Clear(0xFF3366CCu);
    std::vector<uint8_t> png;
    b.SaveToBytes(png);
    Stream.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  }
};

TEST_F(TileRerequestTest, TilesDroppedWhileTheMapWasAwayOrUnderAClearedCacheAreAskedAgain) {
  const struct {
    const char* name;
    std::function<void(TOrvaneControl&)> away, back;
  } cases[] = {
      {"deactivated", [](TOrvaneControl& m) { m.setMapActive(false); }, [](TOrvaneControl& m) { m.setMapActive(true); }},
      {"resized to nothing", [](TOrvaneControl& m) { m.SetBounds(0, 0, 0, 0); },
       [](TOrvaneControl& m) { m.SetBounds(0, 0, 320, 240); }},
      // A change of the tile settings clears the memory cache: what was on its way is dropped
      // when it comes back.
      {"cache cleared", [](TOrvaneControl& m) { m.MapServer()->ClearCache(); }, [](TOrvaneControl&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMap* map = NewLoadedMap(320, 240);
    map->setShowCopyrightTile(false);
    // The screen's time-out (which also asks again) stays out of the way.
    map->setMaximumTilesTimeout(600000);
    // Shared with the tile callback, so that a tile thread still serving after a failed
    // assertion never reaches a freed gate.
    auto shared = std::make_shared<TGatedTiles>();
    TGatedTiles& gate = *shared;
    map->setTileServer(tsOwnerDraw);
    map->getTileServerInfo()->setStreamType(stPng);
    map->getTileServerInfo()->setGetTileStream(
        [shared](int32_t, TMemoryStream& s, int32_t, int32_t, int32_t) { shared->Serve(s); });
    bool complete = false;
    map->OnCompleteTiles = [&](TObject*) { complete = true; };
    map->SetZoom(5);
    map->setCenter(10.0, 20.0);
    map->Invalidate();
    // The first tiles are on their way when the map goes away.
    for (int i = 0; i < 1000 && gate.Waiting() == 0; ++i) {
      Step(*map);
      Dispatcher().pumpUntil([&] { return gate.Waiting() > 0; }, 10);
    }
    if (gate.Waiting() == 0) gate.Open();  // the map is freed with the fixture's host
    ASSERT_GT(gate.Waiting(), 0);
    c.away(*map);
    gate.Open();
    for (int i = 0; i < 20; ++i) {
      Step(*map);
      Dispatcher().pumpUntil([] { return false; }, 5);
    }
    c.back(*map);
    // Back, it asks for what it misses, well before the screen's time-out would.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!complete && std::chrono::steady_clock::now() < limit) {
      Step(*map);
      Dispatcher().pumpUntil([&] { return complete; }, 5);
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(map->RequestTiles(), map->DrawTiles());
    map->OnCompleteTiles = nullptr;
    host.reset();
  }
}

TEST_F(TileRerequestTest, ACopyBuildsItsUrlsOnItsOwnServerAndKeepsTheHostsTileStream) {
  TestMap* source = NewLoadedMap(320, 240);
  source->setTileServer(tsOSM);
  source->setSSL(true);
  bool streamed = false;
  source->getTileServerInfo()->setGetTileStream(
      [&streamed](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) { streamed = true; });
  auto* copy = new TestMap(host->Form());
  copy->SetBounds(0, 0, 320, 240);
  copy->Loaded();
  copy->Assign(source);
  // The source's scheme changes after the copy: the copy's URLs keep the copy's own.
  source->setSSL(false);
  std::string sourceUrl, copyUrl;
  source->getTileServerInfo()->GetTileFilename()(sourceUrl, 1, 2, 3);
  ASSERT_TRUE(copy->getTileServerInfo()->GetTileFilename());
  copy->getTileServerInfo()->GetTileFilename()(copyUrl, 1, 2, 3);
  EXPECT_EQ(sourceUrl.rfind("http://", 0), 0u) << sourceUrl;
  EXPECT_EQ(copyUrl.rfind("https://", 0), 0u) << copyUrl;
  // The host's tile stream goes with the copy.
  ASSERT_TRUE(copy->getTileServerInfo()->GetTileStream());
  TMemoryStream s;
  copy->getTileServerInfo()->GetTileStream()(0, s, 1, 2, 3);
  EXPECT_TRUE(streamed);

  // A host's own URL builder is shared as it is.
  source->setTileServer(tsCustom);
  source->getTileServerInfo()->setGetTileFilename(
      [](std::string& Url, int32_t x, int32_t y, int32_t z) { Url = "http://host.test/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y); });
  copy->Assign(source);
  copyUrl.clear();
  ASSERT_TRUE(copy->getTileServerInfo()->GetTileFilename());
  copy->getTileServerInfo()->GetTileFilename()(copyUrl, 1, 2, 3);
  EXPECT_EQ(copyUrl, "http://host.test/3/1/2");
}

}  // namespace
}  // namespace orvane::test
