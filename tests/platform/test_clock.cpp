#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/lwClock.h"
#include "platform/lwClock_coarse.h"

namespace orvane {
namespace {

class ClockTest : public ::testing::Test {
protected:
  void SetUp() override { SetClock(clock); }
  void TearDown() override { ResetClock(); }
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
};

TEST_F(ClockTest, ManualClockDrivesEveryReader) {
  EXPECT_EQ(NowMs(), 1000);
  EXPECT_EQ(NowUs(), 1000000);
  EXPECT_EQ(GetTickCount(), 1000u);
  clock->AdvanceUs(1500);
  EXPECT_EQ(NowUs(), 1001500);
  EXPECT_EQ(NowMs(), 1001);
  clock->SetMs(7);
  EXPECT_EQ(NowMs(), 7);
  EXPECT_EQ(CurrentClock(), clock);
  EXPECT_EQ(CoarseNowUs(), 7000);  // the coarse reading too
}

TEST_F(ClockTest, TickCountWrapsAt32BitsAndUnsignedDifferencesSurviveTheWrap) {
  clock->SetMs((int64_t{1} << 32) - 10);
  const uint32_t before = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFF6u);
  clock->AdvanceMs(25);
  const uint32_t after = GetTickCount();
  EXPECT_EQ(after, 15u);
  EXPECT_EQ(static_cast<uint32_t>(after - before), 25u);
  EXPECT_EQ(NowMs(), (int64_t{1} << 32) + 15);  // the 64-bit clock does not wrap
}

TEST_F(ClockTest, StopwatchAccumulatesOnlyWhileRunning) {
  TStopwatch sw = TStopwatch::StartNew();
  EXPECT_TRUE(sw.IsRunning());
  clock->AdvanceMs(40);
  EXPECT_EQ(sw.ElapsedMilliseconds(), 40);
  sw.Stop();
  clock->AdvanceMs(100);  // not counted
  EXPECT_EQ(sw.ElapsedMilliseconds(), 40);
  sw.Start();
  clock->AdvanceUs(2500);
  EXPECT_EQ(sw.ElapsedMicroseconds(), 42500);
  sw.Restart();
  EXPECT_EQ(sw.ElapsedMicroseconds(), 0);
  clock->AdvanceMs(3);
  EXPECT_EQ(sw.ElapsedMilliseconds(), 3);
  sw.Reset();
  EXPECT_FALSE(sw.IsRunning());
  EXPECT_EQ(sw.ElapsedMilliseconds(), 0);
}

TEST_F(ClockTest, ManualClockIsSafeToMoveFromSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 1000; ++i) {
        clock->AdvanceUs(1);
        (void)NowUs();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(NowUs(), 1000000 + 4000);
}

TEST(ClockDefault, ResetRestoresAMonotonicSteadyClock) {
  SetClock(std::make_shared<TManualClock>(-5));
  EXPECT_EQ(NowMs(), -5);
  ResetClock();
  const int64_t a = NowUs();
  const int64_t b = NowUs();
  EXPECT_GT(a, 0);
  EXPECT_LE(a, b);
  EXPECT_NE(CurrentClock(), nullptr);
}

// The coarse reading of the default clock is the steady clock's time in microseconds as of its
// last tick: never ahead of it, and behind it by less than a tick (at most 10 ms on any kernel;
// the bound here is wider), however long the thread waits between the readings.
TEST(ClockDefault, TheCoarseReadingLagsTheSteadyClockByLessThanATick) {
  ResetClock();
  for (int i = 0; i < 1000; ++i) {
    const int64_t before = NowUs();
    const int64_t coarse = CoarseNowUs();
    const int64_t after = NowUs();
    ASSERT_LE(coarse, after);
    ASSERT_GT(coarse, before - 50'000);
  }
}

}  // namespace
}  // namespace orvane
