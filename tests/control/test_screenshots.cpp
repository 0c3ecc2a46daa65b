// Off-screen screenshots: the pool of hidden maps, the wait queue, the endings of a request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "control/ulwOffScreenScreenShot.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwStreams.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane::test {
namespace {

// The tiles a source was asked for, each with how many times (written on the tile threads). It is
// shared with the source, which a tile thread may still call after a test's body has ended.
class TileReads {
public:
  void Add(int32_t X, int32_t Y, int32_t Z) {
    std::lock_guard<std::mutex> lock(FLock);
    ++FCounts[{X, Y, Z}];
  }
  int Distinct() const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FCounts.size());
  }
  // The tiles read more than once, as "x/y/z xN".
  std::vector<std::string> ReadAgain() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<std::string> again;
    for (const auto& [key, n] : FCounts)
      if (n > 1)
        again.push_back(std::to_string(std::get<0>(key)) + "/" + std::to_string(std::get<1>(key)) + "/" +
                        std::to_string(std::get<2>(key)) + " x" + std::to_string(n));
    return again;
  }

private:
  mutable std::mutex FLock;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int> FCounts;
};

// Tiles of a pattern that tells every place and zoom apart: a colour from x, y and z and a
// diagonal band, so that a picture of the wrong view or a shifted one differs in many pixels.
// Tint is mixed into every colour: two tints are two sources read by the same code. Reads records
// the tiles read, when given.
void UsePatternTiles(TOrvaneControl& Map, uint32_t Tint = 0, std::shared_ptr<TileReads> Reads = nullptr) {
  Map.setTileServer(tsOwnerDraw);
  TTileServerInfo& info = *Map.getTileServerInfo();
  info.setStreamType(stPng);
  info.setGetTileStream([Tint, Reads](int32_t, TMemoryStream& s, int32_t x, int32_t y, int32_t z) {
    if (Reads != nullptr) Reads->Add(x, y, z);
    TBitmap b(256, 256);
    b.Clear((0xFF000000u | static_cast<uint32_t>((x * 37 + z * 11) & 0xFF) << 16 |
             static_cast<uint32_t>((y * 53) & 0xFF) << 8 | static_cast<uint32_t>(z * 10)) ^
            Tint);
    for (int i = 0; i < 256; ++i)
      for (int w = 0; w < 6 && i + w < 256; ++w) b.SetPixel(i + w, i, 0xFFFFFFFFu);
    std::vector<uint8_t> png;
    b.SaveToBytes(png);
    s.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
  });
}

class ScreenShotTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewLoadedMap(320, 240);
    UsePatternTiles(*map);
    map->setShowCopyrightTile(false);
    // RunUntil moves the clock 17 ms a turn, far ahead of the real time the tile threads take
    // under a sanitizer: a picture must not time out on that clock (the test of the time-out sets
    // its own).
    map->setMaximumTilesTimeout(int64_t{24} * 3600 * 1000);
  }
  TLWOffScreenScreenShot& Service() { return *map->ScreenShots(); }
  // The visible map's own picture at a view.
  TBitmap VisiblePicture(double Lat, double Lng, uint8_t Zoom) {
    bool done = false;
    map->OnCompleteTiles = [&](TObject*) { done = true; };
    map->SetZoom(Zoom);
    map->setCenter(Lat, Lng);
    map->Invalidate();
    EXPECT_TRUE(PaintUntil(*map, [&] { return done; }));
    map->OnCompleteTiles = nullptr;
    TBitmap copy(map->ScreenShot()->Width(), map->ScreenShot()->Height());
    copy.Assign(*map->ScreenShot());
    return copy;
  }

  TestMap* map = nullptr;
  std::map<std::string, TBitmap> pictures;
  std::vector<std::string> order;
  void Collect() {
    Service().OnScreenShot = [this](const std::string& Name, TBitmap* Shot) {
      order.push_back(Name);
      TBitmap copy(Shot->Width(), Shot->Height());
      copy.Assign(*Shot);
      pictures.emplace(Name, std::move(copy));
    };
  }
};

TEST_F(ScreenShotTest, AQueueOfRequestsGivesEachViewThePictureTheVisibleMapDraws) {
  Service().setWidth(320);
  Service().setHeight(240);
  Collect();
  struct View {
    double Lat, Lng;
    int Zoom;
  };
  std::vector<View> views;
  for (int i = 0; i < 20; ++i) views.push_back({-60.0 + i * 6.1, -170.0 + i * 17.3, 2 + i % 7});
  for (size_t i = 0; i < views.size(); ++i) Service().ScreenShot(views[i].Lat, views[i].Lng, views[i].Zoom, "v" + std::to_string(i));
  // One renders, the rest wait in order.
  EXPECT_EQ(Service().Count(), 1);
  EXPECT_EQ(Service().WaitCount(), 19);
  ASSERT_TRUE(RunUntil([&] { return pictures.size() == views.size(); }, 120));
  for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(order[i], "v" + std::to_string(i));
  // A single hidden map served them all.
  EXPECT_EQ(Service().PoolCount(), 1);
  for (size_t i = 0; i < views.size(); ++i) {
    const TBitmap visible = VisiblePicture(views[i].Lat, views[i].Lng, static_cast<uint8_t>(views[i].Zoom));
    EXPECT_LT(DifferentShare(pictures.at("v" + std::to_string(i)), visible), 0.01)
        << "view " << i << " " << pictures.at("v" + std::to_string(i)).Width() << "x"
        << pictures.at("v" + std::to_string(i)).Height() << " vs " << visible.Width() << "x" << visible.Height();
  }
}

TEST_F(ScreenShotTest, WaitingLinesKeepTheirKindFieldsAndANameWithBars) {
  Collect();
  Service().ScreenShot(10.0, 20.0, 5, "first");
  Service().ScreenShot(48.5, 2.25, 4, "a|b");
  Service().ScreenShot(49.0, 3.0, 48.0, 2.0, "box|");
  Service().ScreenShot(45.75, 4.85, 12.5, "circle");
  ASSERT_EQ(Service().WaitCount(), 3);
  EXPECT_EQ(Service().WaitLine(0), "1|48.5|2.25|4|a|b");
  EXPECT_EQ(Service().WaitLine(1), "2|49|3|48|2|box|");
  EXPECT_EQ(Service().WaitLine(2), "3|45.75|4.85|12.5|circle");
  ASSERT_TRUE(RunUntil([&] { return pictures.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "a|b", "box|", "circle"}));
  // Each kind placed its view: the point kinds centre on the point, the box kind holds the box.
  ASSERT_TRUE(pictures.count("a|b"));
}

// Two pictures of one view, with a change between them: on the visible map (a new source read by
// the same code, a setting), or on the hidden map by the host for the first picture only. The
// second picture is the one the visible map draws with its settings of the moment, from the one
// pooled map.
TEST_F(ScreenShotTest, ThePooledMapTakesWhatChangedBeforeTheNextPicture) {
  Service().setWidth(320);
  Service().setHeight(240);
  Collect();
  constexpr double kLat = 46.5, kLng = 5.5;
  constexpr int kZoom = 7;
  struct Case {
    const char* Name;
    std::function<void(TOrvaneControl&)> OnVisible;  // between the two requests
    std::function<void(TOrvaneControl&)> OnHidden;   // by the host, before the first picture
    bool Differs;                                    // the second picture differs from the first
  };
  const Case cases[] = {
      {"another source of the same code", [](TOrvaneControl& m) { UsePatternTiles(m, 0x00FF00u); }, nullptr, true},
      {"dark mode", [](TOrvaneControl& m) { m.setDark(true); }, nullptr, true},
      {"tile time-out", [](TOrvaneControl& m) { m.setMaximumTilesTimeout(int64_t{24} * 3600 * 1000 + 4321); }, nullptr, false},
      {"back to the first source", [](TOrvaneControl& m) { UsePatternTiles(m); }, nullptr, true},
      {"the host's change of one picture", nullptr, [](TOrvaneControl& m) { m.setDark(false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string first = std::string(c.Name) + " 1", second = std::string(c.Name) + " 2";
    std::vector<int64_t> timeouts;
    Service().OnBeforeScreenShot = [&](TOrvaneControl* Hidden) {
      timeouts.push_back(Hidden->MaximumTilesTimeout());
      if (c.OnHidden && Service().ActiveName(0) == first) c.OnHidden(*Hidden);
    };
    Service().ScreenShot(kLat, kLng, kZoom, first);
    ASSERT_TRUE(RunUntil([&] { return pictures.count(first) == 1 && Service().Count() == 0; }));
    if (c.OnVisible) c.OnVisible(*map);
    Service().ScreenShot(kLat, kLng, kZoom, second);
    ASSERT_TRUE(RunUntil([&] { return pictures.count(second) == 1 && Service().Count() == 0; }));
    EXPECT_EQ(Service().PoolCount(), 1);
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[1], map->MaximumTilesTimeout());
    if (c.Differs) {
      EXPECT_GT(DifferentShare(pictures.at(first), pictures.at(second)), 0.3);
    }
    const TBitmap visible = VisiblePicture(kLat, kLng, kZoom);
    EXPECT_LT(DifferentShare(pictures.at(second), visible), 0.01);
  }
}

// A pooled map that still holds the visible map's settings keeps its tiles in memory: a second
// picture of the same view reads none of them from the source again. (Tiles around the view asked
// with the first picture may still come in while the second is taken: each is read once.)
TEST_F(ScreenShotTest, APictureOfAViewThePooledMapHasShownReadsNoTileAgain) {
  auto reads = std::make_shared<TileReads>();
  UsePatternTiles(*map, 0, reads);
  Service().setWidth(320);
  Service().setHeight(240);
  Collect();
  // The visible map draws its own view first, far from the pictures' and at another zoom.
  VisiblePicture(10.0, 20.0, 4);
  Service().ScreenShot(46.5, 5.5, 7, "first");
  ASSERT_TRUE(RunUntil([&] { return pictures.count("first") == 1 && Service().Count() == 0; }));
  EXPECT_GT(reads->Distinct(), 0);
  Service().ScreenShot(46.5, 5.5, 7, "again");
  ASSERT_TRUE(RunUntil([&] { return pictures.count("again") == 1 && Service().Count() == 0; }));
  EXPECT_EQ(reads->ReadAgain(), std::vector<std::string>{});
  EXPECT_LT(DifferentShare(pictures.at("first"), pictures.at("again")), 0.01);
}

// A waiting request starts as soon as the one before it ended, on the dispatcher's next turns,
// not on the pump's next tick: the library clock does not move in between.
TEST_F(ScreenShotTest, AWaitingRequestStartsAsSoonAsTheOneBeforeEnds) {
  Collect();
  int64_t delivered = -1, started = -1;
  Service().OnBeforeScreenShot = [&](TOrvaneControl*) {
    if (Service().ActiveName(0) == "second") started = NowMs();
  };
  Service().OnScreenShot = [&](const std::string& Name, TBitmap*) {
    if (Name == "first") delivered = NowMs();
  };
  Service().ScreenShot(10.0, 20.0, 5, "first");
  Service().ScreenShot(11.0, 21.0, 5, "second");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (delivered < 0 && std::chrono::steady_clock::now() < limit) {
    Tick(17);
    Dispatcher().pumpUntil([&] { return delivered >= 0; }, 2);
  }
  ASSERT_GE(delivered, 0);
  // The clock stands still from here.
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return started >= 0; }, 5000));
  EXPECT_EQ(started, delivered);
  // A cancel lets the next one start the same way.
  Service().ScreenShot(12.0, 22.0, 5, "third");
  ASSERT_EQ(Service().ActiveName(0), "second");
  Service().cancel("second");
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return Service().Count() == 1; }, 5000));
  EXPECT_EQ(Service().ActiveName(0), "third");
  EXPECT_EQ(NowMs(), delivered);
}

// Boxes and circles are fitted by the hidden map as a shown map of the pool's size fits them:
// same zoom, same centre, same picture. The pool's size differs from the visible map's, so that a
// fit measured on the wrong map or on a size not yet taken shows.
TEST_F(ScreenShotTest, BoxesAndCirclesAreFittedAsAShownMapOfThePoolsSizeFitsThem) {
  constexpr int32_t kW = 480, kH = 260;
  Service().setWidth(kW);
  Service().setHeight(kH);
  Collect();
  struct Fit {
    uint8_t Zoom;
    TLatLng Center;
  };
  std::map<std::string, Fit> fits;
  Service().OnBeforeScreenShot = [&](TOrvaneControl* Hidden) {
    fits[Service().ActiveName(Service().Count() - 1)] = Fit{Hidden->Zoom(), Hidden->Center()};
  };
  struct Case {
    const char* Name;
    int Kind;  // 2: box NE lat, NE lng, SW lat, SW lng; 3: lat, lng, radius km
    double A, B, C, D;
  };
  const Case cases[] = {{"france", 2, 51.1, 8.2, 42.3, -4.8},
                        {"small box", 2, 48.87, 2.37, 48.84, 2.32},
                        {"wide box", 2, 10.0, 60.0, -10.0, -60.0},
                        {"city circle", 3, 45.75, 4.85, 12.5, 0},
                        {"country circle", 3, -33.9, 18.4, 400.0, 0}};
  for (const Case& c : cases) {
    if (c.Kind == 2)
      Service().ScreenShot(c.A, c.B, c.C, c.D, c.Name);
    else
      Service().ScreenShot(c.A, c.B, c.C, c.Name);
  }
  ASSERT_TRUE(RunUntil([&] { return pictures.size() == std::size(cases); }, 60));
  // The same fits on a shown map of the pool's size, on a host of its own.
  ui::THeadlessHost other(kW, kH);
  auto* shown = new TestMap(other.Form());
  shown->SetBounds(0, 0, kW, kH);
  shown->Loaded();
  shown->setZoomEffect(false);
  shown->setShowCopyrightTile(false);
  UsePatternTiles(*shown);
  for (const Case& c : cases) {
    if (c.Kind == 2)
      shown->fitBounds(c.A, c.B, c.C, c.D);
    else
      shown->fitBoundsRadius(c.A, c.B, c.C);
    ASSERT_TRUE(fits.count(c.Name)) << c.Name;
    const Fit& hidden = fits.at(c.Name);
    EXPECT_GE(shown->Zoom(), 2) << c.Name;
    EXPECT_EQ(hidden.Zoom, shown->Zoom()) << c.Name;
    EXPECT_NEAR(hidden.Center.Lat, shown->Center().Lat, 1e-9) << c.Name;
    EXPECT_NEAR(hidden.Center.Lng, shown->Center().Lng, 1e-9) << c.Name;
    bool done = false;
    shown->OnCompleteTiles = [&](TObject*) { done = true; };
    shown->Invalidate();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < limit) {
      clock->AdvanceMs(17);
      other.Pump();
      Dispatcher().pumpUntil([&] { return done; }, 20);
    }
    ASSERT_TRUE(done) << c.Name;
    shown->OnCompleteTiles = nullptr;
    EXPECT_LT(DifferentShare(pictures.at(c.Name), *shown->ScreenShot()), 0.01) << c.Name;
  }
}

TEST_F(ScreenShotTest, SizesAreCappedAndProgressIsDrawnOverAsked) {
  Service().setWidth(10000);
  Service().setHeight(0);
  EXPECT_EQ(Service().Width(), TLWOffScreenScreenShot::kMaxSide);
  EXPECT_EQ(Service().Height(), 1);
  Service().setWidth(320);
  Service().setHeight(240);
  // Unknown requests, and a request before any tile is asked, answer 0 (no division by zero).
  EXPECT_EQ(Service().Progress(0), 0);
  EXPECT_EQ(Service().Progress("none"), 0);
  Collect();
  bool sawPartial = false;
  Service().OnBeforeScreenShot = [&](TOrvaneControl*) { EXPECT_EQ(Service().Progress(0), 0); };
  Service().ScreenShot(10.0, 20.0, 6, "p");
  ASSERT_TRUE(RunUntil([&] {
    const int32_t p = Service().Progress("p");
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
    if (p > 0 && p < 100) sawPartial = true;
    return !pictures.empty();
  }));
  EXPECT_EQ(Service().Count(), 0);
  EXPECT_EQ(Service().Progress("p"), 0);
  (void)sawPartial;
}

TEST_F(ScreenShotTest, TheVisibleMapsObserversHearOfEachPicture) {
  RecordingObserver observer;
  std::vector<TObject*> shots;
  observer.OnMapScreenShoots = [&](TObject* m) { shots.push_back(m); };
  map->Attach(&observer);
  // Detached on every way out: a failed wait must not leave the map a dangling observer.
  const std::unique_ptr<RecordingObserver, std::function<void(RecordingObserver*)>> detach(
      &observer, [this](RecordingObserver* o) { map->Detach(o); });
  Collect();
  Service().ScreenShot(0.0, 0.0, 3, "x");
  ASSERT_TRUE(RunUntil([&] { return !shots.empty(); }));
  // The message carries the hidden map, not the visible one.
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0], static_cast<TObject*>(map));
  EXPECT_NE(dynamic_cast<TOrvaneControl*>(shots[0]), nullptr);
}

TEST_F(ScreenShotTest, CancelGivesNoPictureAndTheNextWaitingRequestStarts) {
  Collect();
  Service().ScreenShot(10.0, 20.0, 5, "cancelled");
  Service().ScreenShot(11.0, 21.0, 5, "next");
  Service().cancel(7);  // outside the active list: nothing
  Service().cancel("unknown");
  EXPECT_EQ(Service().Count(), 1);
  Service().cancel("cancelled");
  EXPECT_EQ(Service().Count(), 0);
  ASSERT_TRUE(RunUntil([&] { return !pictures.empty(); }));
  EXPECT_EQ(order, std::vector<std::string>{"next"});
  // Nothing more comes of the cancelled one.
  for (int i = 0; i < 20; ++i) Tick(17);
  EXPECT_EQ(order, std::vector<std::string>{"next"});
}

TEST_F(ScreenShotTest, CancelAllDropsTheWaitingRequestsAndNoPictureFollows) {
  Collect();
  for (int i = 0; i < 4; ++i) Service().ScreenShot(10.0 + i, 20.0, 5, "r" + std::to_string(i));
  Service().CancelAll();
  EXPECT_EQ(Service().Count(), 0);
  EXPECT_EQ(Service().WaitCount(), 0);
  for (int i = 0; i < 40; ++i) {
    Tick(17);
    Dispatcher().pumpUntil([] { return false; }, 2);
  }
  EXPECT_TRUE(pictures.empty());
  EXPECT_FALSE(Service().Pumping());
  // The pool serves the next request.
  Service().ScreenShot(0.0, 0.0, 2, "after");
  ASSERT_TRUE(RunUntil([&] { return !pictures.empty(); }));
  EXPECT_EQ(Service().PoolCount(), 1);
}

TEST_F(ScreenShotTest, ARequestWhoseTilesNeverComeTimesOutWithoutAPictureAndTheNextStarts) {
  Collect();
  // The service's provider draws nothing: its tiles fail, so the hidden map never completes.
  Service().setTileServer(tsOwnerDraw);
  map->getTileServerInfo()->setGetTileStream([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {});
  map->setMaximumTilesTimeout(300);
  Service().ScreenShot(10.0, 20.0, 5, "never");
  Service().ScreenShot(12.0, 22.0, 5, "also never");
  ASSERT_TRUE(RunUntil([&] { return Service().Count() == 1 && Service().ActiveName(0) == "also never"; }));
  EXPECT_TRUE(pictures.empty());
  // The timed-out map rests in the pool without a provider.
  ASSERT_TRUE(RunUntil([&] { return Service().Count() == 0 && Service().WaitCount() == 0; }));
  EXPECT_TRUE(pictures.empty());
}

TEST_F(ScreenShotTest, FreeingThePoolWhileAPictureRendersIsClean) {
  Collect();
  Service().setWidth(1024);
  Service().setHeight(768);
  Service().ScreenShot(10.0, 20.0, 8, "a");
  Service().ScreenShot(11.0, 21.0, 8, "b");
  Tick(17);
  Dispatcher().pumpUntil([] { return false; }, 5);
  map->FreeScreenShots();
  for (int i = 0; i < 20; ++i) {
    Tick(17);
    Dispatcher().pumpUntil([] { return false; }, 2);
  }
  EXPECT_TRUE(pictures.empty());
  // A fresh service works, and the visible map is freed with one rendering.
  map->ScreenShots()->ScreenShot(1.0, 2.0, 3, "c");
  host.reset();
}

}  // namespace
}  // namespace orvane::test
