/*
 * Tests the process-wide dispatcher through which worker threads hand calls to the main thread and
 * which fires timers there. Workers queue work with post, postNextTurn or the blocking runSync;
 * the test thread, acting as main thread, runs it with pump or pumpUntil, while waitUntil serves
 * the runSync calls and leaves posted ones queued. Tokens cancel the calls and timers that belong
 * to them. The dispatcher is shared by the tests, so each must leave no queued call or timer
 * behind. Timer tests move a manual clock by hand, which makes firing times exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwThreads.h"

namespace orvane {
namespace {

// Every test starts and ends with an empty dispatcher, the test thread as main thread and the
// default clock.
class DispatcherTest : public ::testing::Test {
protected:
  void SetUp() override { d.reset(); }
  // Looks at the counts before the reset, which would otherwise hide calls and timers the test
  // left behind. Locals of the test body, tokens included, are already destroyed by now.
  void TearDown() override {
    EXPECT_EQ(d.pendingCalls(), 0u);
    EXPECT_EQ(d.timerCount(), 0u);
    d.reset();
    ResetClock();
  }

  // A worker thread that the test always gets back: on the way out it is waited for (bounded,
  // running its runSync calls), and released by a shutdown if a failed test left it blocked.
  class Worker {
  public:
    // done_ is set before notify(), so a main thread woken by the notification finds its condition
    // true. An exception leaving body would end the process, so bodies catch what they expect.
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
            body();
            done_ = true;
            Dispatcher().notify();
          }) {}
    // Joining here also keeps captured state alive: tests declare the variables a body uses before
    // its Worker, so the thread has ended before they are destroyed.
    ~Worker() {
      if (!Dispatcher().waitUntil([this] { return done_.load(); }, 5000)) Dispatcher().shutdown();
      thread_.join();
    }
    bool done() const { return done_.load(); }

  private:
    // Must stay above thread_: members are initialised in declaration order, and the thread may
    // write the flag as soon as it starts.
    std::atomic<bool> done_{false};
    std::thread thread_;
  };

  // Runs posted calls, runSync calls and due timers while it waits, giving up after 5000 ms so
  // that a lost wake-up fails the test and doesn't hang it.
  bool pumpUntil(const std::function<bool()>& pred) { return d.pumpUntil(pred, 5000); }

  // Bounded wait that runs nothing at all (waitUntil would run pending runSync calls).
  static bool pollUntil(const std::function<bool()>& pred) {
    // Real time: the library clock may be a manual one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  TDispatcher& d = Dispatcher();
};

// ---------------------------------------------------------------------------------------------
// runSync

TEST_F(DispatcherTest, RunSyncIsInlineOnTheMainThreadAndBlocksAWorkerUntilPumped) {
  std::vector<std::string> log;  // touched on the main thread only
  EXPECT_TRUE(d.runSync([&] { log.push_back("inline"); }));
  EXPECT_EQ(log.size(), 1u);

  std::atomic<bool> returned{false};
  std::atomic<bool> result{false};
  Worker w([&] {
    result = d.runSync([&] { log.push_back("from worker"); });
    returned = true;
  });
  // The worker stores result before returned, so once returned is seen as true the result is
  // final.
  ASSERT_TRUE(pumpUntil([&] { return returned.load(); }));
  EXPECT_TRUE(result);
  EXPECT_EQ(log, (std::vector<std::string>{"inline", "from worker"}));
}

TEST_F(DispatcherTest, RunSyncExceptionsReachTheCaller) {
  EXPECT_THROW(d.runSync([] { throw EConvertError("inline"); }), EConvertError);

  std::string caught;
  Worker w([&] {
    try {
      d.runSync([] { throw ERangeError("from the main thread"); });
    } catch (const ERangeError& e) {
      caught = e.what();
    }
  });
  // Waits for done() because caught is a plain string: the atomic flag, stored after the body
  // ends, makes it valid to read here.
  ASSERT_TRUE(pumpUntil([&] { return w.done(); }));
  EXPECT_EQ(caught, "from the main thread");
}

TEST_F(DispatcherTest, WaitUntilRunsSyncCallsButNotPostedCalls) {
  std::vector<int> ran;
  std::atomic<bool> synced{false};
  Worker w([&] {
    // The post is queued ahead of the runSync call, yet waitUntil must pass over it. Call 2
    // therefore runs first, and call 1 stays queued until the pump.
    d.post([&] { ran.push_back(1); });
    d.runSync([&] { ran.push_back(2); });
    synced = true;
  });
  ASSERT_TRUE(d.waitUntil([&] { return synced.load(); }, 5000));
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

// ---------------------------------------------------------------------------------------------
// post and postNextTurn

TEST_F(DispatcherTest, PostRunsAtOnceOnTheMainThreadAndFifoFromWorkers) {
  std::vector<int> ran;
  EXPECT_TRUE(d.post([&] { ran.push_back(0); }));
  EXPECT_EQ(ran, std::vector<int>{0});
  // An empty function is refused with false and nothing is queued.
  EXPECT_FALSE(d.post(nullptr));

  Worker w([&] {
    for (int i = 1; i <= 5; ++i) d.post([&ran, i] { ran.push_back(i); });
  });
  // waitUntil and not pumpUntil, so the five posts are still queued when the size is checked.
  ASSERT_TRUE(d.waitUntil([&] { return w.done(); }, 5000));
  EXPECT_EQ(ran.size(), 1u);  // nothing ran without a pump
  EXPECT_EQ(d.pump(), 5u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(DispatcherTest, NextTurnCallsRunOnTheNextPumpInOrder) {
  std::vector<std::string> ran;
  d.postNextTurn([&] {
    ran.push_back("a");
    d.postNextTurn([&] { ran.push_back("a2"); });  // posted during a pump: the next one
  });
  d.postNextTurn([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty());
  // A pump runs what was queued when it began, here a and b. The call that a adds is left over, so
  // a call that keeps posting itself can't trap the main thread in one pump.
  EXPECT_EQ(d.pump(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a2"}));
  EXPECT_EQ(d.pump(), 0u);
}

TEST_F(DispatcherTest, WorkerPostsMadeDuringAPumpWaitForTheFollowingPump) {
  std::vector<std::string> ran;
  std::unique_ptr<Worker> w;
  d.postNextTurn([&] {
    ran.push_back("first");
    // A worker posts while this pump runs; we wait until it has posted.
    w = std::make_unique<Worker>([&] { d.post([&] { ran.push_back("worker"); }); });
    // The nested wait may serve runSync calls but must not run the worker's post. A failing ASSERT
    // leaves just this lambda, not the test.
    ASSERT_TRUE(d.waitUntil([&] { return w->done(); }, 5000));
  });
  d.postNextTurn([&] { ran.push_back("second"); });
  EXPECT_EQ(d.pump(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(ran.back(), "worker");
  w.reset();
}

TEST_F(DispatcherTest, PostsAndSyncCallsOfOneWorkerKeepTheirOrder) {
  std::vector<int> ran;
  Worker w([&] {
    d.post([&] { ran.push_back(1); });
    d.postNextTurn([&] { ran.push_back(2); });
    d.runSync([&] { ran.push_back(3); });
    d.post([&] { ran.push_back(4); });
  });
  // The worker can finish while call 4 is still queued, so done() alone is not enough. Call 3
  // shares the queue with the posts: when pumped, it waits its turn behind 1 and 2.
  ASSERT_TRUE(pumpUntil([&] { return w.done() && d.pendingCalls() == 0; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------------------------
// Exceptions

TEST_F(DispatcherTest, ExceptionsOfPostedCallsAndTimersReachTheHookAndTheQueueGoesOn) {
  std::vector<std::string> caught;
  d.setExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      caught.push_back(x.what());
    }
  });
  auto clock = std::make_shared<TManualClock>(0);
  SetClock(clock);
  int after = 0;
  // Runs inline on the main thread, but its exception goes to the handler and does not reach the
  // caller of post, unlike with runSync.
  d.post([] { throw Exception("inline post"); });
  d.postNextTurn([] { throw Exception("next turn"); });
  d.postNextTurn([&] { ++after; });
  TDispatchToken token;
  d.addTimer(10, [] { throw std::runtime_error("timer"); }, &token);
  clock->AdvanceMs(10);
  // Calls that throw are counted too: two next-turn calls and one timer. The timer comes after the
  // queued calls, which fixes the order of the caught messages.
  EXPECT_EQ(d.pump(), 3u);
  EXPECT_EQ(caught, (std::vector<std::string>{"inline post", "next turn", "timer"}));
  EXPECT_EQ(after, 1);
  clock->AdvanceMs(10);
  EXPECT_EQ(d.pump(), 1u);  // the failing timer keeps firing
  EXPECT_EQ(caught.size(), 4u);
}

TEST_F(DispatcherTest, DefaultExceptionReportGoesToStderrAlsoWhenTheHookFails) {
  testing::internal::CaptureStderr();
  d.postNextTurn([] { throw Exception("lost tile"); });
  d.pump();
  // A handler that throws must not lose the original error: the text of the posted call still has
  // to reach stderr.
  d.setExceptionHandler([](std::exception_ptr) { throw std::logic_error("broken hook"); });
  d.postNextTurn([] { throw Exception("second"); });
  d.pump();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("lost tile"), std::string::npos);
  EXPECT_NE(err.find("second"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Cancellation

TEST_F(DispatcherTest, CancelledTokenCallsNeverRun) {
  int ran = 0;
  auto token = std::make_unique<TDispatchToken>();
  d.postNextTurn([&] { ++ran; }, token.get());
  // Adds 100 so that the final sum tells this call from the cancelled ones, which would each add
  // 1.
  d.postNextTurn([&] { ran += 100; });  // another owner's call survives
  d.postNextTurn([&] { ++ran; }, token.get());
  token->cancel();
  EXPECT_TRUE(token->cancelled());
  // Cancelling takes the token's calls out of the queue at once, without waiting for the next
  // pump.
  EXPECT_EQ(d.pendingCalls(), 1u);
  EXPECT_FALSE(d.post([&] { ++ran; }, token.get()));  // stays cancelled, also inline
  EXPECT_FALSE(d.postNextTurn([&] { ++ran; }, token.get()));
  EXPECT_FALSE(d.runSync([&] { ++ran; }, token.get()));
  EXPECT_EQ(d.addTimer(5, [&] { ++ran; }, token.get()), 0u);
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(ran, 100);

  // Destroying the token cancels it.
  auto owned = std::make_unique<TDispatchToken>();
  d.postNextTurn([&] { ++ran; }, owned.get());
  // The queued call was given a raw token pointer, so it has to be dropped before the token is
  // gone.
  owned.reset();
  EXPECT_EQ(d.pump(), 0u);
  EXPECT_EQ(ran, 100);
}

TEST_F(DispatcherTest, CancelReleasesBlockedRunSyncCallersWithFalse) {
  TDispatchToken token;
  // -1 means runSync has not returned yet, 0 that it gave up, 1 that it ran the call.
  std::atomic<int> results{-1};
  std::atomic<bool> ran{false};
  Worker w([&] { results = d.runSync([&] { ran = true; }, &token) ? 1 : 0; });
  // waitUntil would run the queued call here and leave nothing to cancel.
  ASSERT_TRUE(pollUntil([&] { return d.pendingCalls() == 1; }));
  token.cancel();
  ASSERT_TRUE(d.waitUntil([&] { return w.done(); }, 5000));
  EXPECT_EQ(results.load(), 0);
  EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, CancelFromAnotherThreadRacingWithPostsAndPumps) {
  // Workers post with one token while a third thread cancels it and the main thread pumps.
  // Once cancel() has returned no call of the token may start.
  for (int round = 0; round < 20; ++round) {
    TDispatchToken token;
    std::atomic<bool> cancelReturned{false};
    std::atomic<int> lateRuns{0};
    std::atomic<int> runs{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Worker>> posters;
    for (int p = 0; p < 3; ++p)
      posters.push_back(std::make_unique<Worker>([&] {
        while (!stop) {
          d.post(
              [&] {
                // Reads the flag as the call starts. It is set after cancel() has returned, so
                // finding it true means a call began too late.
                if (cancelReturned) ++lateRuns;
                ++runs;
              },
              &token);
          std::this_thread::yield();
        }
      }));
    // Lets five calls run first, so that the cancel lands among live posts and pumps and not
    // before any work exists.
    Worker canceller([&] {
      while (runs.load() < 5 && !stop) std::this_thread::yield();
      token.cancel();
      cancelReturned = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return canceller.done(); }));
    // The posters are still running here, which gives a call that slipped past the cancel a chance
    // to be counted.
    for (int i = 0; i < 3; ++i) d.pump();
    stop = true;
    // Joins the posters, so nothing can be queued after the last pump and the pending count is
    // final.
    posters.clear();
    d.pump();
    EXPECT_EQ(lateRuns.load(), 0);
    EXPECT_EQ(d.pendingCalls(), 0u);
  }
}

TEST_F(DispatcherTest, CancelFromAWorkerWaitsForTheTokensRunningCall) {
  TDispatchToken token;
  TEvent started(true, false), release(true, false);
  std::atomic<bool> finished{false};
  std::atomic<bool> finishedWhenCancelReturned{false};
  d.postNextTurn(
      [&] {
        started.SetEvent();
        // Keeps the call running on the main thread until the canceller has seen it start. The
        // time limit stops a failure from blocking the pump for good.
        release.WaitFor(5000);
        finished = true;
      },
      &token);
  Worker canceller([&] {
    started.WaitFor(5000);
    // Has to come before cancel(): the cancel waits for the running call, and that call waits for
    // this event.
    release.SetEvent();
    token.cancel();
    finishedWhenCancelReturned = finished.load();
  });
  EXPECT_EQ(d.pump(), 1u);  // the call that started finishes
  ASSERT_TRUE(d.waitUntil([&] { return canceller.done(); }, 5000));
  EXPECT_TRUE(finishedWhenCancelReturned);
}

TEST_F(DispatcherTest, ShutdownDropsEverythingAndReleasesBlockedCallers) {
  std::atomic<int> syncResult{-1};
  int ran = 0;
  d.postNextTurn([&] { ++ran; });
  d.addTimer(1, [&] { ++ran; });
  Worker w([&] { syncResult = d.runSync([&] { ++ran; }) ? 1 : 0; });
  // Two pending calls are the next-turn call and the blocked runSync; the timer is counted by
  // timerCount instead.
  ASSERT_TRUE(pollUntil([&] { return d.pendingCalls() == 2; }));
  d.shutdown();
  EXPECT_TRUE(d.isShutDown());
  ASSERT_TRUE(d.waitUntil([&] { return w.done(); }, 5000));
  EXPECT_EQ(syncResult.load(), 0);
  EXPECT_EQ(d.timerCount(), 0u);

  std::atomic<bool> refused{false};
  // After a shutdown both ways of handing over work return false to a worker, and runSync does so
  // without blocking.
  Worker late([&] { refused = !d.post([&] { ++ran; }) && !d.runSync([&] { ++ran; }); });
  ASSERT_TRUE(d.waitUntil([&] { return late.done(); }, 5000));
  EXPECT_TRUE(refused);
  EXPECT_EQ(d.pump(), 0u);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(d.runSync([&] { ++ran; }));  // inline on the main thread still runs
  EXPECT_EQ(ran, 1);

  // A shutdown lasts until reset(), after which queued calls are accepted again.
  d.reset();
  EXPECT_FALSE(d.isShutDown());
  EXPECT_TRUE(d.postNextTurn([&] { ++ran; }));
  EXPECT_EQ(d.pump(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Timers

class DispatcherTimerTest : public DispatcherTest {
protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    SetClock(clock);
  }
  // The token is cancelled first because the base class expects no timers. Leaving it to the
  // token's destructor would be too late, as members die after TearDown.
  void TearDown() override {
    token.cancel();
    DispatcherTest::TearDown();
  }
  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000);
  TDispatchToken token;  // removes the test's timers at the end
};

TEST_F(DispatcherTimerTest, FiresOnTheClockOncePerDuePeriod) {
  int fired = 0;
  const TTimerId id = d.addTimer(100, [&] { ++fired; }, &token);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(d.timerExists(id));
  EXPECT_EQ(d.msUntilNextTimer(), 100);
  clock->AdvanceMs(99);
  EXPECT_EQ(d.pump(), 0u);
  clock->AdvanceMs(1);
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(d.pump(), 0u);  // the next period starts at the firing
  EXPECT_EQ(d.msUntilNextTimer(), 100);
  // The timer fired at 1100 and was due again at 1200. At 2100 the missed periods collapse into
  // one firing, which brings the total to 2.
  clock->AdvanceMs(1000);  // ten periods nobody pumped: one firing, not ten
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(d.removeTimer(id));
  EXPECT_FALSE(d.removeTimer(id));
  // -1 stands for no timer to wait for; a paused timer gives the same answer.
  EXPECT_EQ(d.msUntilNextTimer(), -1);
}

TEST_F(DispatcherTimerTest, PauseResumeAndIntervalChange) {
  int fired = 0;
  const TTimerId id = d.addTimer(50, [&] { ++fired; }, &token);
  EXPECT_TRUE(d.pauseTimer(id));
  EXPECT_TRUE(d.timerPaused(id));
  clock->AdvanceMs(500);
  EXPECT_EQ(d.pump(), 0u);
  EXPECT_EQ(d.msUntilNextTimer(), -1);

  // The clock stands at 1500, so the timer is due at 1550 and the time spent paused doesn't count.
  EXPECT_TRUE(d.resumeTimer(id));  // a full interval from the resume
  clock->AdvanceMs(49);
  EXPECT_EQ(d.pump(), 0u);
  clock->AdvanceMs(1);
  EXPECT_EQ(d.pump(), 1u);

  // A new interval takes effect from the next period.
  EXPECT_TRUE(d.setTimerInterval(id, 10));
  clock->AdvanceMs(10);
  EXPECT_EQ(d.pump(), 0u);  // the running period still lasts 50
  clock->AdvanceMs(40);
  EXPECT_EQ(d.pump(), 1u);
  clock->AdvanceMs(10);
  EXPECT_EQ(d.pump(), 1u);

  // Interval 0 keeps it inactive; a new interval starts a period from now.
  EXPECT_TRUE(d.setTimerInterval(id, 0));
  clock->AdvanceMs(1000);
  EXPECT_EQ(d.pump(), 0u);
  EXPECT_TRUE(d.setTimerInterval(id, 20));
  clock->AdvanceMs(20);
  EXPECT_EQ(d.pump(), 1u);
  // The firings were at 1550, 1600, 1610 and 2630.
  EXPECT_EQ(fired, 4);
  EXPECT_FALSE(d.pauseTimer(9999));
  EXPECT_FALSE(d.setTimerInterval(9999, 5));
  d.removeTimer(id);
}

TEST_F(DispatcherTimerTest, HandlersMayRemoveThemselvesAndOtherDueTimers) {
  std::vector<std::string> fired;
  // Declared before the timers and captured by reference, because the ids exist only once addTimer
  // has returned.
  TTimerId self = 0, victim = 0;
  self = d.addTimer(10, [&] {
    fired.push_back("self");
    d.removeTimer(self);
    d.removeTimer(victim);  // due in the same pump, but removed first: never fires
  }, &token);
  victim = d.addTimer(10, [&] { fired.push_back("victim"); }, &token);
  clock->AdvanceMs(10);
  EXPECT_EQ(d.pump(), 1u);
  clock->AdvanceMs(100);
  EXPECT_EQ(d.pump(), 0u);
  EXPECT_EQ(fired, std::vector<std::string>{"self"});
  EXPECT_EQ(d.timerCount(), 0u);
}

TEST_F(DispatcherTimerTest, CancellingTheTokenRemovesItsTimers) {
  int fired = 0;
  auto owner = std::make_unique<TDispatchToken>();
  const TTimerId a = d.addTimer(10, [&] { ++fired; }, owner.get());
  const TTimerId kept = d.addTimer(10, [&] { fired += 100; }, &token);
  clock->AdvanceMs(10);
  // Timer a is already due but not yet fired; destroying its token must still stop it.
  owner.reset();
  EXPECT_FALSE(d.timerExists(a));
  EXPECT_EQ(d.pump(), 1u);
  EXPECT_EQ(fired, 100);
  d.removeTimer(kept);
}

TEST_F(DispatcherTimerTest, PumpUntilFiresTimersOfAClockMovedByAWorker) {
  int fired = 0;
  d.addTimer(30, [&] { ++fired; }, &token);
  Worker w([&] {
    // The timer is due at 1030, which the last of the three steps reaches. The main thread has to
    // notice a clock that was moved from another thread.
    for (int i = 0; i < 3; ++i) clock->AdvanceMs(10);
  });
  EXPECT_TRUE(pumpUntil([&] { return fired == 1; }));
}

// ---------------------------------------------------------------------------------------------
// Pumping, hooks, main thread

TEST_F(DispatcherTest, PumpUntilWakesOnWorkAndTimesOutOtherwise) {
  // With nothing to run and a condition that never holds, false is the time-out's answer.
  EXPECT_FALSE(d.pumpUntil([] { return false; }, 20));
  std::atomic<bool> go{false};
  int ran = 0;
  Worker w([&] {
    while (!go) std::this_thread::yield();
    d.post([&] { ++ran; });
  });
  go = true;
  EXPECT_TRUE(pumpUntil([&] { return ran == 1; }));
}

TEST_F(DispatcherTest, AnIdleWaitRechecksItsConditionLessAndLessOften) {
  // Nothing is queued, notified or due for 500 ms: the re-checks back off from 10 ms to 100 ms
  // (about 8 of them) instead of coming every 10 ms (50).
  struct Case {
    const char* name;
    bool pump;
  };
  for (const Case& c : {Case{"pumpUntil", true}, Case{"waitUntil", false}}) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    const auto pred = [&] {
      ++checks;
      return false;
    };
    EXPECT_FALSE(c.pump ? d.pumpUntil(pred, 500) : d.waitUntil(pred, 500));
    // The upper limit lies between the roughly 8 checks expected and the 50 of a fixed 10 ms
    // interval, leaving room for a slow machine. The lower one proves that the condition is
    // checked again after the first look.
    EXPECT_LE(checks, 15);
    EXPECT_GE(checks, 2);
  }
}

TEST_F(DispatcherTest, WakeUpHookIsCalledWhenWorkIsQueued) {
  std::atomic<int> wakes{0};
  d.setWakeUp([&] { ++wakes; });
  d.post([] {});  // inline: nothing queued, no wake-up
  EXPECT_EQ(wakes.load(), 0);
  d.postNextTurn([] {});
  EXPECT_EQ(wakes.load(), 1);
  Worker w([&] { d.post([] {}); });
  ASSERT_TRUE(d.waitUntil([&] { return w.done(); }, 5000));
  // Three things wake the main loop here: a next-turn call, a worker's post and a new timer, one
  // wake-up each.
  EXPECT_EQ(wakes.load(), 2);
  TDispatchToken token;
  d.addTimer(10, [] {}, &token);
  EXPECT_EQ(wakes.load(), 3);
  // Empties the queue of the two calls left, since waitUntil did not run the worker's post and
  // TearDown expects none pending.
  d.pump();
}

TEST_F(DispatcherTest, OnlyTheMainThreadPumps) {
  std::atomic<bool> threw{false};
  // Starts with the wrong answer, as threw does, so the test passes only if the worker really
  // stored both.
  std::atomic<bool> isMain{true};
  Worker w([&] {
    isMain = d.isMainThread();
    try {
      d.pump();
    } catch (const EDispatcherError&) {
      threw = true;
    }
    // Off the main thread this does nothing and returns 0, whereas pump() throws.
    EXPECT_EQ(d.runPendingSync(), 0u);
  });
  ASSERT_TRUE(d.waitUntil([&] { return w.done(); }, 5000));
  EXPECT_TRUE(threw);
  EXPECT_FALSE(isMain);
  EXPECT_TRUE(d.isMainThread());
  EXPECT_EQ(d.mainThreadId(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, ManyWorkersHammeringPostAndRunSyncWhileTheMainThreadPumps) {
  constexpr int kWorkers = 6;
  constexpr int kRounds = 300;
  std::vector<std::vector<int>> seen(kWorkers);  // main thread only
  std::atomic<int> finished{0};
  std::vector<std::unique_ptr<Worker>> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.push_back(std::make_unique<Worker>([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        // Every third call blocks until the main thread has run it, so each worker mixes 100
        // blocking calls with 200 posts.
        if (i % 3 == 0)
          d.runSync([&, w, i] { seen[w].push_back(i); });
        else
          d.post([&, w, i] { seen[w].push_back(i); });
      }
      ++finished;
    }));
  ASSERT_TRUE(pumpUntil([&] { return finished == kWorkers && d.pendingCalls() == 0; }));
  workers.clear();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kRounds)) << "worker " << w;
    // Each worker's calls must arrive in the order it made them, across both kinds of call.
    // Nothing is expected about the order between workers.
    for (int i = 0; i < kRounds; ++i) ASSERT_EQ(seen[w][i], i) << "worker " << w;
  }
}

}  // namespace
}  // namespace orvane
