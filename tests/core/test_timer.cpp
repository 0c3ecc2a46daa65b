// The threaded timer: handler on the main thread, pause, interval changes, stopping, and freeing
// it while a run waits for the main thread or from inside its own handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "platform/lwDispatcher.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

class ThreadedTimerTest : public ::testing::Test {
protected:
  void SetUp() override { Dispatcher().reset(); }
  void TearDown() override {
    EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
    Dispatcher().reset();
  }

  // Pumps the main thread's queue until pred holds; bounded.
  static bool pumpUntil(const std::function<bool()>& pred) { return Dispatcher().pumpUntil(pred, 5000); }
  // Pumps for a while, whatever happens (to see that nothing does).
  static void pumpFor(uint32_t ms) { Dispatcher().pumpUntil([] { return false; }, ms); }
  // Bounded wait that runs nothing on the main thread.
  static bool pollUntil(const std::function<bool()>& pred) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

// A timer that reports its destruction.
class ProbeTimer : public TThreadedTimer {
public:
  ProbeTimer(std::atomic<int>& destroyed, uint32_t interval)
      : TThreadedTimer(true, interval), destroyed_(destroyed) {}
  ~ProbeTimer() override { ++destroyed_; }

private:
  std::atomic<int>& destroyed_;
};

TEST_F(ThreadedTimerTest, HandlerRunsOnTheMainThreadOnceTheIntervalHasPassedAfterTheLastRun) {
  // The interval is measured from the end of the previous run: runs of 30 ms every 20 ms start
  // at least 50 ms apart.
  TThreadedTimerPtr timer = TThreadedTimer::Create(false, 20);
  TObject* const self = timer.get();
  const auto mainId = std::this_thread::get_id();
  std::vector<Clock::time_point> starts;
  bool onMain = true;
  TObject* sender = nullptr;
  timer->setOnTimer([&](TObject* Sender) {
    starts.push_back(Clock::now());
    onMain = onMain && std::this_thread::get_id() == mainId;
    sender = Sender;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the handler's own work
  });
  ASSERT_TRUE(pumpUntil([&] { return starts.size() >= 4; }));
  EXPECT_EQ(sender, self);
  timer.reset();
  EXPECT_TRUE(onMain);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(MsBetween(starts[i - 1], starts[i]), 50) << i;
}

TEST_F(ThreadedTimerTest, PauseStopsRunsWithinOneIntervalAndResumeRestartsThem) {
  for (const bool suspended : {false, true}) {
    SCOPED_TRACE(suspended ? "paused before its thread started" : "paused while running");
    TThreadedTimerPtr timer = TThreadedTimer::Create(suspended, 5);
    int runs = 0;
    timer->setOnTimer([&](TObject*) { ++runs; });
    int before = 0;
    if (suspended) {
      timer->setPause(true);
      timer->Start();
    } else {
      ASSERT_TRUE(pumpUntil([&] { return runs >= 2; }));
      timer->setPause(true);
      before = runs;
    }
    EXPECT_TRUE(timer->Pause());
    // At most the wait already running ends in a run; a running timer would run dozens of times.
    pumpFor(300);
    EXPECT_LE(runs, before + (suspended ? 0 : 1));
    const int paused = runs;
    timer->setPause(false);
    EXPECT_FALSE(timer->Pause());
    EXPECT_TRUE(pumpUntil([&] { return runs >= paused + 3; }));
  }
}

TEST_F(ThreadedTimerTest, NewIntervalAppliesFromTheNextWait) {
  // Set from the handler, while the thread waits for it: the wait that follows uses it.
  TThreadedTimerPtr timer = TThreadedTimer::Create(false, 5);
  std::vector<Clock::time_point> starts, ends;
  timer->setOnTimer([&](TObject*) {
    starts.push_back(Clock::now());
    if (starts.size() == 1) timer->setInterval(300);
    if (starts.size() == 2) timer->setInterval(5);
    ends.push_back(Clock::now());
  });
  ASSERT_TRUE(pumpUntil([&] { return starts.size() >= 5; }));
  timer.reset();
  EXPECT_GE(MsBetween(ends[0], starts[1]), 300);
  // Three runs at 5 ms; at 300 ms they would take at least 900 ms.
  EXPECT_LT(MsBetween(ends[1], starts[4]), 900);
}

TEST_F(ThreadedTimerTest, DoTermineEndsTheThreadAndNoRunFollows) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    TThreadedTimerPtr timer = TThreadedTimer::Create(false, 1);
    int runs = 0;
    timer->setOnTimer([&](TObject*) { ++runs; });
    ASSERT_TRUE(pumpUntil([&] { return runs >= 1; }));
    if (paused) timer->setPause(true);
    // Let a run get queued for the main thread (unless paused), then stop without running it.
    if (!paused) {
      ASSERT_TRUE(pollUntil([] { return Dispatcher().pendingCalls() > 0; }));
    }
    const int stoppedAt = runs;
    timer->doTermine();
    EXPECT_TRUE(timer->Terminated());
    EXPECT_TRUE(pumpUntil([&] { return timer->Finished(); }));
    pumpFor(20);
    EXPECT_EQ(runs, stoppedAt);
    timer->setPause(true);  // a stopped timer stays released
    EXPECT_FALSE(timer->Pause());
  }
}

TEST_F(ThreadedTimerTest, FreeingWhileARunWaitsForTheMainThreadNeverRunsItAndDoesNotDeadlock) {
  for (int i = 0; i < 300; ++i) {
    TThreadedTimerPtr timer = TThreadedTimer::Create(false, 0);
    std::atomic<int> runs{0};
    timer->setOnTimer([&](TObject*) { ++runs; });
    // The thread is now blocked until the main thread runs its handler (nothing pumps here).
    ASSERT_TRUE(pollUntil([] { return Dispatcher().pendingCalls() > 0; })) << i;
    timer.reset();
    EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
    Dispatcher().pump();
    ASSERT_EQ(runs.load(), 0) << i;
  }
}

TEST_F(ThreadedTimerTest, FreeingRightAfterCreationWhereverTheThreadIs) {
  for (int i = 0; i < 300; ++i) {
    TThreadedTimerPtr timer = TThreadedTimer::Create(i % 2 == 1, static_cast<uint32_t>(i % 3));
    int runs = 0;
    timer->setOnTimer([&](TObject*) { ++runs; });
    if (i % 4 == 1) timer->Start();
    timer.reset();
    Dispatcher().pump();
    ASSERT_EQ(runs, 0) << i;
  }
}

TEST_F(ThreadedTimerTest, FreeingFromAnotherThreadWaitsForARunningHandler) {
  for (int i = 0; i < 100; ++i) {
    TThreadedTimerPtr timer = TThreadedTimer::Create(false, 0);
    std::atomic<int> runs{0};
    std::atomic<bool> freed{false};
    std::atomic<bool> ranAfterFree{false};
    timer->setOnTimer([&](TObject*) {
      if (freed) ranAfterFree = true;
      ++runs;
    });
    std::thread freer([&, t = std::move(timer)]() mutable {
      pollUntil([&] { return runs > 0; });
      t.reset();
      freed = true;
      Dispatcher().notify();
    });
    ASSERT_TRUE(pumpUntil([&] { return freed.load(); })) << i;
    freer.join();
    pumpFor(2);
    ASSERT_FALSE(ranAfterFree) << i;
  }
}

TEST_F(ThreadedTimerTest, FreeingFromInsideItsOwnHandler) {
  struct Case {
    const char* name;
    bool throwAfterFree;
  };
  const Case cases[] = {{"returns", false}, {"throws after freeing", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reported;
    Dispatcher().setExceptionHandler([&](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        reported.emplace_back(x.what());
      }
    });
    std::atomic<int> destroyed{0};
    TThreadedTimerPtr timer(new ProbeTimer(destroyed, 1));
    int runs = 0;
    timer->setOnTimer([&](TObject*) {
      ++runs;
      timer.reset();
      EXPECT_EQ(destroyed.load(), 0);  // finished later, not under the running handler
      if (c.throwAfterFree) throw std::runtime_error("after free");
    });
    timer->Start();
    ASSERT_TRUE(pumpUntil([&] { return destroyed.load() == 1; }));
    pumpFor(20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(reported, c.throwAfterFree ? std::vector<std::string>{"after free"} : std::vector<std::string>{});
    Dispatcher().setExceptionHandler(nullptr);
  }
}

TEST_F(ThreadedTimerTest, FreedFromInsideItsHandlerWhenTheQueueIsDroppedIsStillFinished) {
  // A reset of the dispatcher drops the queued end of the destruction; it completes anyway.
  std::atomic<int> destroyed{0};
  TThreadedTimerPtr timer(new ProbeTimer(destroyed, 1));
  int runs = 0;
  timer->setOnTimer([&](TObject*) {
    ++runs;
    timer.reset();
  });
  timer->Start();
  ASSERT_TRUE(pumpUntil([&] { return runs == 1; }));
  Dispatcher().reset();
  EXPECT_TRUE(Dispatcher().waitUntil([&] { return destroyed.load() == 1; }, 5000));
  EXPECT_EQ(runs, 1);
}

TEST_F(ThreadedTimerTest, AnExceptionFromTheHandlerReachesTheHostHookAndTheTimerGoesOn) {
  std::vector<std::string> reported;
  Dispatcher().setExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      reported.emplace_back(x.what());
    }
  });
  TThreadedTimerPtr timer = TThreadedTimer::Create(false, 1);
  int runs = 0;
  timer->setOnTimer([&](TObject*) {
    ++runs;
    throw std::runtime_error("tick " + std::to_string(runs));
  });
  ASSERT_TRUE(pumpUntil([&] { return runs >= 3; }));
  timer.reset();
  ASSERT_GE(reported.size(), 3u);
  EXPECT_EQ(reported[0], "tick 1");
  EXPECT_EQ(reported[2], "tick 3");
}

TEST_F(ThreadedTimerTest, HandlerSwappedOrClearedBetweenRuns) {
  TThreadedTimerPtr timer = TThreadedTimer::Create(false, 1);
  int first = 0, second = 0;
  timer->setOnTimer([&](TObject*) {
    ++first;
    timer->setOnTimer([&](TObject*) { ++second; });  // replaces itself while running
  });
  ASSERT_TRUE(pumpUntil([&] { return second >= 2; }));
  EXPECT_EQ(first, 1);
  timer->setOnTimer(nullptr);
  EXPECT_FALSE(timer->OnTimer());
  const int stopped = second;
  pumpFor(50);
  EXPECT_EQ(second, stopped);  // also a run already queued finds no handler
}

}  // namespace
}  // namespace orvane
