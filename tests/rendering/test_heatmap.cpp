// The heat-map raster: palette ramp, spreading, the worker and its hand-back to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "platform/lwDispatcher.h"
#include "rendering/ulwHeatmap.h"

using namespace orvane;

namespace {

struct Rgba {
  int R, G, B, A;
  bool operator==(const Rgba&) const = default;
};

Rgba ColorAt(const THeatPalette& P, double V) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  P.getColor(r, g, b, a, V);
  return {r, g, b, a};
}

// Runs a calculation to its end, pumping the main thread.
void Calculate(TlwHeatMap& H) {
  ASSERT_TRUE(H.BeginUpdate());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return H.Ready(); }, 60000));
}

}  // namespace

TEST(HeatPalette, DefaultRampColours) {
  THeatPalette p;
  struct Case {
    double V;
    Rgba Want;
  } cases[] = {
      {0, {0, 0, 0, 0}},           // the first stop
      {0.15, {0, 128, 255, 38}},   // halfway blue to cyan: 127.5 rounds to even
      {0.5, {0, 255, 0, 128}},     // exactly the green stop
      {0.625, {128, 255, 0, 159}}, // halfway green to yellow
      {1, {255, 0, 0, 255}},       // the last stop
      {2, {255, 0, 0, 255}},       // beyond: the last stop, alpha capped
  };
  for (const Case& c : cases) EXPECT_EQ(ColorAt(p, c.V), c.Want) << "value " << c.V;
  uint8_t r = 1, g = 1, b = 1;
  p.getColor(r, g, b, 0.5);
  EXPECT_EQ((Rgba{r, g, b, 0}), (Rgba{0, 255, 0, 0}));
}

TEST(HeatPalette, AddColorSortsClampsAndNotifiesOnAppendOnly) {
  int changes = 0;
  THeatPalette p;
  p.OnChange = [&](TObject*) { ++changes; };
  p.Clear();
  p.AddColor(10, 20, 30, 2.0);       // clamped to 1, appended
  p.AddColor(1, 2, 3, 200, 0.5);     // inserted before 1
  p.AddColor(4, 5, 6, -3.0);         // clamped to 0, inserted first
  const auto stops = p.Stops();
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].Value, 0);
  EXPECT_EQ(stops[1].Value, 0.5);
  EXPECT_EQ(stops[1].A, 200);
  EXPECT_EQ(stops[2].Value, 1);
  EXPECT_EQ(stops[2].A, -1);
  EXPECT_NEAR(stops[2].R, 10 / 255.0, 1e-12);
  EXPECT_EQ(changes, 1);
  // A stop with its own alpha gives that alpha to the values below it, not interpolated.
  EXPECT_EQ(ColorAt(p, 0.25).A, 200);
  EXPECT_EQ(ColorAt(p, 0.75).A, 191);

  p.Lock();
  p.Reset();
  p.Clear();
  p.AddColor(0, 0, 0, 0.9);
  EXPECT_EQ(p.Stops().size(), 3u);
  EXPECT_EQ(changes, 1);
  p.UnLock();
  p.Reset();
  EXPECT_EQ(p.Stops().size(), 6u);
  EXPECT_EQ(changes, 2);
}

TEST(HeatMap, SpreadsOneWeightLinearlyOverTheRadius) {
  struct Case {
    bool Disc;
    int32_t Weight;
    int32_t X, Y;
    int32_t Want;
  } cases[] = {
      {true, 100, 50, 50, 100}, {true, 100, 51, 50, 96},  {true, 100, 75, 50, 0},  {true, 100, 76, 50, 0},
      {true, 100, 60, 60, 44},  // distance round(14.14) = 14
      {true, 10, 50, 50, 10},   {true, 10, 75, 50, 10},   {true, 10, 76, 50, 0},   {true, 10, 68, 68, 10}, {true, 10, 69, 69, 0},
      {false, 10, 75, 75, 10},  // square spots reach the corner of the square
      {false, 100, 60, 60, 60}, {false, 100, 26, 74, 4},  {false, 100, 24, 50, 0},
  };
  for (const Case& c : cases) {
    TlwHeatMap h(100, 100);
    h.setPointIsDisc(c.Disc);
    h.Add(50, 50, c.Weight);
    Calculate(h);
    EXPECT_EQ(h.getValue(c.X, c.Y), c.Want) << (c.Disc ? "disc " : "square ") << c.Weight << " at " << c.X << ","
                                            << c.Y;
    EXPECT_EQ(h.MaxValue(), c.Weight);
  }
}

TEST(HeatMap, AddAndGetValueHonourTheGridAndItsOffset) {
  TlwHeatMap h(100, 80);
  h.setLeft(10);
  h.setTop(20);
  EXPECT_FALSE(h.Add(10, 20, 5));   // cell (0, 0)
  h.Add(110, 20, 7);                // X - Left = width: outside
  h.Add(9, 20, 7);                  // left of the grid
  h.Add(10, 100, 7);                // Y - Top = height: outside
  h.Add(109, 99, 3);                // the last cell
  EXPECT_EQ(h.Datas()[0], 5);
  EXPECT_EQ(h.Datas().back(), 3);
  int64_t sum = 0;
  for (int32_t d : h.Datas()) sum += d;
  EXPECT_EQ(sum, 8);
  EXPECT_EQ(h.getValue(110, 20), -1);
  EXPECT_EQ(h.getValue(10, 20), 0);
}

TEST(HeatMap, RecalculatingDoesNotCountOldWeightsTwice) {
  TlwHeatMap h(60, 60);
  h.setRadius(10);
  h.Add(30, 30, 50);
  Calculate(h);
  EXPECT_EQ(h.getValue(30, 30), 50);
  Calculate(h);
  EXPECT_EQ(h.getValue(30, 30), 50);
  EXPECT_EQ(h.MaxValue(), 50);
  h.Add(30, 30, 50);  // weights accumulate until Clear
  Calculate(h);
  EXPECT_EQ(h.getValue(30, 30), 100);
  h.Clear();
  EXPECT_EQ(h.getValue(30, 30), 0);
  EXPECT_EQ(h.MaxValue(), 0);
}

TEST(HeatMap, SumsSaturateInsteadOfOverflowing) {
  const int32_t big = std::numeric_limits<int32_t>::max();
  TlwHeatMap h(20, 20);
  h.setRadius(5);
  h.Add(10, 10, big);
  h.Add(10, 10, big);  // the weight saturates too
  h.Add(11, 10, big);
  Calculate(h);
  EXPECT_EQ(h.Datas()[10 + 10 * 20], big);
  EXPECT_EQ(h.getValue(10, 10), big);
  EXPECT_EQ(h.getValue(11, 10), big);
  EXPECT_EQ(h.MaxValue(), big);
  for (int32_t v : h.Values()) EXPECT_GE(v, 0);
}

TEST(HeatMap, WhileCalculatingEverythingIsRefusedUntilTheMainThreadApplies) {
  TlwHeatMap h(50, 50);
  h.Add(25, 25, 100);
  int updates = 0;
  std::thread::id updateThread;
  h.OnUpdate = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &h);
    ++updates;
    updateThread = std::this_thread::get_id();
  };
  ASSERT_TRUE(h.BeginUpdate());
  // Until the main thread has run the hand-back the calculation counts as running, however
  // early the worker finished.
  EXPECT_FALSE(h.Ready());
  EXPECT_FALSE(h.BeginUpdate());
  EXPECT_EQ(h.getValue(25, 25), -1);
  h.Add(25, 25, 100);
  h.setRadius(3);
  EXPECT_EQ(updates, 0);
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return h.Ready(); }, 60000));
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(updateThread, std::this_thread::get_id());
  EXPECT_EQ(h.Radius(), 25);
  EXPECT_EQ(h.getValue(25, 25), 100);
}

TEST(HeatMap, ColoursOnlyHeatedCellsIntoTheBitmap) {
  TlwHeatMap h(100, 100);
  h.Add(50, 50, 100);
  h.Add(10, 10, 10);
  Calculate(h);
  auto bmp = h.Bitmap();
  ASSERT_EQ(bmp->Width(), 100);
  EXPECT_EQ(bmp->GetPixel(50, 50), 0xFFFF0000u);  // the hottest cell: red, opaque
  EXPECT_EQ(bmp->GetPixel(99, 99), 0u);           // never heated: left transparent
  // heat 10 of 100: between blue (0.05) and cyan (0.25), alpha round(0.1 x 255) = 26
  const TAlphaColor cool = bmp->GetPixel(10, 10);
  EXPECT_EQ(cool >> 24, 26u);
  EXPECT_EQ((cool >> 16) & 0xFF, 0u);
  EXPECT_NEAR(double(cool & 0xFF), 255, 10);  // premultiplied storage loses some precision
  EXPECT_NEAR(double((cool >> 8) & 0xFF), 64, 10);
  TBitmap copy;
  h.CopyToBitmap(&copy);
  EXPECT_EQ(copy.GetPixel(50, 50), 0xFFFF0000u);
  h.CopyToBitmap(nullptr);
}

// A holder of the shared result (the layer's marker) keeps its picture while the next result is
// made, and the next computation after it lets go writes no pixel of the old picture back.
TEST(HeatMap, ASharedResultStaysAsItWasWhileTheNextIsMade) {
  TlwHeatMap h(100, 100);
  h.Add(50, 50, 100);
  Calculate(h);
  std::shared_ptr<TBitmap> shown = h.SharedBitmap();
  ASSERT_EQ(shown->GetPixel(50, 50), 0xFFFF0000u);

  h.setSize(100, 100);
  h.Add(10, 10, 100);
  Calculate(h);
  EXPECT_EQ(shown->GetPixel(50, 50), 0xFFFF0000u);  // untouched by the second result
  EXPECT_EQ(shown->GetPixel(10, 10), 0u);
  std::shared_ptr<TBitmap> next = h.SharedBitmap();
  EXPECT_NE(next.get(), shown.get());
  EXPECT_EQ(next->GetPixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(next->GetPixel(50, 50), 0u);

  // Both let go: the third result reuses a bitmap, cleared first.
  shown.reset();
  next.reset();
  for (int round = 0; round < 3; ++round) {
    h.setSize(100, 100);
    h.Add(90, 20 + round, 100);
    Calculate(h);
    std::shared_ptr<TBitmap> third = h.SharedBitmap();
    EXPECT_EQ(third->GetPixel(90, 20 + round), 0xFFFF0000u);
    EXPECT_EQ(third->GetPixel(50, 50), 0u);
    EXPECT_EQ(third->GetPixel(10, 10), 0u);
    EXPECT_EQ(h.getBitmap()->GetPixel(90, 20 + round), 0xFFFF0000u);
  }
  // Another size: a bitmap of that size.
  h.setSize(40, 30);
  EXPECT_EQ(h.SharedBitmap()->Width(), 40);
  EXPECT_EQ(h.SharedBitmap()->Height(), 30);
}

TEST(HeatMap, ManyPointsFinishOnTheWorkerWhileTheMainThreadPumps) {
  TlwHeatMap h(1000, 800);
  h.setRadius(20);
  uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    h.Add(int32_t((seed >> 8) % 1000), int32_t((seed >> 4) % 800), int32_t(1 + seed % 50));
  }
  std::atomic<int> updates{0};
  std::thread::id updateThread;
  h.OnUpdate = [&](TObject*) {
    updateThread = std::this_thread::get_id();
    ++updates;
  };
  ASSERT_TRUE(h.BeginUpdate());
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return updates.load() == 1; }, 120000));
  EXPECT_EQ(updateThread, std::this_thread::get_id());
  EXPECT_GT(h.MaxValue(), 0);
}

TEST(HeatMap, DestroyingMidCalculationStopsTheWorker) {
  for (int round = 0; round < 3; ++round) {
    int updates = 0;
    {
      auto h = std::make_unique<TlwHeatMap>(800, 600);
      h->setRadius(60);
      for (int y = 0; y < 600; y += 3) {
        for (int x = 0; x < 800; x += 3) h->Add(x, y, 100);
      }
      h->OnUpdate = [&](TObject*) { ++updates; };
      ASSERT_TRUE(h->BeginUpdate());
      if (round == 1) std::this_thread::yield();
    }
    Dispatcher().pump();
    EXPECT_EQ(updates, 0);
  }
}
