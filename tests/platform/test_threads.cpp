#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/lwDispatcher.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwThreads.h"

namespace orvane {
namespace {

// Bounded wait for a condition that other threads make true (never a bare sleep).
bool eventually(const std::function<bool()>& pred) { return Dispatcher().waitUntil(pred, 5000); }

class ThreadsTest : public ::testing::Test {
protected:
  void SetUp() override { Dispatcher().reset(); }
  void TearDown() override {
    EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
    Dispatcher().reset();
  }
};

// ---------------------------------------------------------------------------------------------
// TCriticalSection

TEST_F(ThreadsTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  TCriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // the owner enters again
  {
    TLockGuard guard(cs);  // and a third time
  }
  auto otherCanEnter = [&] {
    bool entered = false;
    std::thread([&] {
      entered = cs.TryEnter();
      if (entered) cs.Leave();
    }).join();
    return entered;
  };
  EXPECT_FALSE(otherCanEnter());
  cs.Leave();
  EXPECT_FALSE(otherCanEnter());  // still held once
  cs.Leave();
  EXPECT_TRUE(otherCanEnter());
}

TEST_F(ThreadsTest, CriticalSectionSerialisesWriters) {
  TCriticalSection cs;
  int64_t counter = 0;  // plain: only the lock protects it (ThreadSanitizer checks this)
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        TLockGuard outer(cs);
        TLockGuard inner(cs);
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 8000);
}

// ---------------------------------------------------------------------------------------------
// TEvent

TEST_F(ThreadsTest, EventStatesAndTimedWaits) {
  struct Case {
    bool manual, initial;
    TWaitResult first, second;
  };
  const Case cases[] = {
      {false, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},  // an auto-reset event is consumed by one wait
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},  // a manual-reset event stays signalled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual=" << c.manual << " initial=" << c.initial);
    TEvent e(c.manual, c.initial);
    EXPECT_EQ(e.WaitFor(0), c.first);
    EXPECT_EQ(e.WaitFor(5), c.second);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    e.SetEvent();
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(1), wrTimeout);
  }
}

TEST_F(ThreadsTest, AutoResetEventReleasesExactlyOneWaiterPerSet) {
  TEvent e(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(10000) == wrSignaled) ++released;
    });
  e.SetEvent();
  ASSERT_TRUE(eventually([&] { return released.load() >= 1; }));
  // The one release was consumed: the event is not left signalled and nobody else got out.
  EXPECT_FALSE(Dispatcher().waitUntil([&] { return released.load() > 1; }, 30));
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  e.SetEvent();
  ASSERT_TRUE(eventually([&] { return released.load() == 2; }));
  e.SetEvent();
  ASSERT_TRUE(eventually([&] { return released.load() == 3; }));
  for (auto& th : waiters) th.join();
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
}

TEST_F(ThreadsTest, ManualResetEventReleasesEveryWaiter) {
  TEvent e(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(10000) == wrSignaled) ++released;
    });
  e.SetEvent();
  EXPECT_TRUE(eventually([&] { return released.load() == 4; }));
  for (auto& th : waiters) th.join();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
}

// ---------------------------------------------------------------------------------------------
// TThread

// A worker that waits on its own event until terminated: the shape of the library's pools.
class WaitingThread : public TThread {
public:
  explicit WaitingThread(bool suspended) : TThread(suspended), wake_(false, false) {}
  ~WaitingThread() override { StopAndJoin(); }
  std::atomic<int> loops{0};

protected:
  void Execute() override {
    while (!Terminated()) {
      wake_.WaitFor(INFINITE);
      ++loops;
    }
    SetReturnValue(42);
  }
  void TerminatedSet() override { wake_.SetEvent(); }

private:
  TEvent wake_;  // a member of the derived class: it must outlive the thread
};

TEST_F(ThreadsTest, ThreadLifecycleAndReturnValue) {
  auto t = TThread::New<WaitingThread>(true);
  EXPECT_FALSE(t->Started());
  EXPECT_EQ(t->ThreadID(), std::thread::id());
  t->Start();
  EXPECT_TRUE(t->Started());
  EXPECT_THROW(t->Start(), EThreadError);
  EXPECT_NE(t->ThreadID(), std::this_thread::get_id());
  EXPECT_FALSE(t->Finished());
  t->Terminate();
  EXPECT_TRUE(t->Terminated());
  EXPECT_EQ(t->WaitFor(), 42);
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(t->ReturnValue(), 42);
  EXPECT_EQ(t->FatalException(), nullptr);
  EXPECT_EQ(t->WaitFor(), 42);  // waiting again is harmless
}

TEST_F(ThreadsTest, NewStartsUnlessSuspendedAndTheDeleterStopsAndJoins) {
  auto running = TThread::New<WaitingThread>(false);
  EXPECT_TRUE(running->Started());
  running.reset();  // the derived destructor wakes the wait through TerminatedSet and joins

  auto never = TThread::New<WaitingThread>(true);
  EXPECT_EQ(never->WaitFor(), 0);  // never started: nothing to wait for
  never.reset();

  WaitingThread onStack(true);  // a member or stack object is started by Start()
  onStack.Start();
  // Its destructor calls StopAndJoin at the end of the scope.
}

class ThrowingThread : public TThread {
public:
  ThrowingThread() : TThread(true) {}
  ~ThrowingThread() override { StopAndJoin(); }

protected:
  void Execute() override { throw EConvertError("bad tile"); }
};

TEST_F(ThreadsTest, ExceptionEscapingExecuteIsKeptNotFatal) {
  auto t = TThread::New<ThrowingThread>();
  t->Start();
  t->WaitFor();
  ASSERT_NE(t->FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(t->FatalException()), EConvertError);
}

class SelfWaitingThread : public TThread {
public:
  SelfWaitingThread() : TThread(false) {}
  ~SelfWaitingThread() override { StopAndJoin(); }
  std::atomic<bool> raised{false};

protected:
  void Execute() override {
    try {
      WaitFor();
    } catch (const EThreadError&) {
      raised = true;
    }
  }
};

TEST_F(ThreadsTest, ThreadCannotWaitForItself) {
  auto t = TThread::New<SelfWaitingThread>();
  t->WaitFor();
  EXPECT_TRUE(t->raised);
}

// A worker that hands results to the main thread with Synchronize, then Queue.
class SyncingThread : public TThread {
public:
  SyncingThread(int* shared, int rounds) : TThread(false), shared_(shared), rounds_(rounds) {}
  ~SyncingThread() override { StopAndJoin(); }
  std::atomic<int> synced{0};
  std::atomic<bool> refused{false};

protected:
  void Execute() override {
    for (int i = 0; i < rounds_; ++i) {
      if (!Synchronize([this] { ++*shared_; })) {
        refused = true;
        return;
      }
      ++synced;
    }
  }

private:
  int* shared_;  // touched on the main thread only
  int rounds_;
};

TEST_F(ThreadsTest, JoiningFromTheMainThreadRunsTheWorkersSynchronizeCalls) {
  // The main thread never pumps: the worker is blocked in Synchronize when the main thread
  // starts waiting, and only WaitFor's own servicing lets it finish.
  int shared = 0;
  auto t = TThread::New<SyncingThread>(&shared, 50);
  t->WaitFor();
  EXPECT_EQ(shared, 50);
  EXPECT_EQ(t->synced.load(), 50);
  EXPECT_FALSE(t->refused);
}

TEST_F(ThreadsTest, JoiningFromAWorkerWaitsWhileTheMainThreadPumps) {
  int shared = 0;
  auto t = TThread::New<SyncingThread>(&shared, 20);
  std::atomic<bool> joined{false};
  std::thread joiner([&] {
    t->WaitFor();
    joined = true;
  });
  EXPECT_TRUE(Dispatcher().pumpUntil([&] { return joined.load(); }, 5000));
  joiner.join();
  EXPECT_EQ(shared, 20);
}

TEST_F(ThreadsTest, DestroyingAThreadDropsTheCallsItStillHasQueued) {
  class Poster : public TThread {
  public:
    explicit Poster(std::atomic<int>* ran) : TThread(false), ran_(ran) {}
    ~Poster() override { StopAndJoin(); }

  protected:
    void Execute() override {
      for (int i = 0; i < 5; ++i) Queue([this] { ++*ran_; });
    }

  private:
    std::atomic<int>* ran_;
  };
  std::atomic<int> ran{0};
  auto t = TThread::New<Poster>(&ran);
  t->WaitFor();
  EXPECT_EQ(Dispatcher().pendingCalls(), 5u);  // queued, not yet pumped
  t.reset();
  EXPECT_EQ(Dispatcher().pendingCalls(), 0u);
  EXPECT_EQ(Dispatcher().pump(), 0u);
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(ThreadsTest, ThreadDestroyedFromItsOwnExecuteIsNotTouchedAfterwards) {
  // The object is freed while Execute still runs on its thread; once Execute returns, the
  // thread's epilogue must not write into the freed object (ASan reports it otherwise).
  static std::atomic<bool> executeReturned{false};
  class SelfFreeing : public TThread {
  public:
    explicit SelfFreeing(std::unique_ptr<SelfFreeing>* holder) : TThread(true), holder_(holder) {}
    ~SelfFreeing() override { StopAndJoin(); }

  protected:
    void Execute() override {
      holder_->reset();  // destroys this object
      executeReturned = true;
    }

  private:
    std::unique_ptr<SelfFreeing>* holder_;
  };
  executeReturned = false;
  auto holder = std::make_unique<std::unique_ptr<SelfFreeing>>();
  *holder = std::make_unique<SelfFreeing>(holder.get());
  (*holder)->Start();
  ASSERT_TRUE(eventually([] { return executeReturned.load(); }));
  // Give the detached thread's epilogue time to run before the holder goes away.
  Dispatcher().waitUntil([] { return false; }, 50);
}

TEST_F(ThreadsTest, SynchronizeIsReleasedWhenTheDispatcherShutsDown) {
  int shared = 0;
  auto t = TThread::New<SyncingThread>(&shared, 1000000);
  // Let a few calls through, then shut down while the worker is blocked in Synchronize.
  ASSERT_TRUE(Dispatcher().pumpUntil([&] { return t->synced.load() >= 3; }, 5000));
  Dispatcher().shutdown();
  ASSERT_TRUE(eventually([&] { return t->Finished(); }));
  EXPECT_TRUE(t->refused);
  t.reset();
}

// A bracket that records its calls and can be told to fail on closing.
struct RecordingBracket {
  std::vector<std::string> calls;
  bool failOnClose = false;
  void BeginUpdate() { calls.push_back("begin"); }
  void EndUpdate() {
    calls.push_back("end");
    if (failOnClose) throw std::runtime_error("end failed");
  }
  // A group's bracket: its closing call says whether the whole update is reset.
  void EndUpdate(bool Reset) {
    calls.push_back(Reset ? "end reset" : "end");
    if (failOnClose) throw std::runtime_error("end failed");
  }
  void Lock() { calls.push_back("lock"); }
  void UnLock() {
    calls.push_back("unlock");
    if (failOnClose) throw std::runtime_error("unlock failed");
  }
};

TEST(ScopeGuards, CloseOnEveryWayOutAndTheFirstFailureWins) {
  struct Case {
    const char* name;
    bool bodyThrows;
    bool closeThrows;
    const char* expectedError;  // nullptr: no exception
    int closeArgument;          // -1: EndUpdate(), else EndUpdate(bool)
  };
  const Case cases[] = {
      {"normal end", false, false, nullptr, -1},
      {"the body fails", true, false, "body failed", -1},
      {"the closing call fails", false, true, "end failed", -1},
      {"both fail: the body's failure wins", true, true, "body failed", -1},
      {"a group's bracket, reset", false, false, nullptr, 1},
      {"a group's bracket, the body fails", true, false, "body failed", 0},
      {"a group's bracket, its closing call fails", false, true, "end failed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBracket bracket;
    bracket.failOnClose = c.closeThrows;
    std::string caught;
    const auto body = [&] {
      bracket.calls.push_back("work");
      if (c.bodyThrows) throw std::runtime_error("body failed");
    };
    try {
      if (c.closeArgument < 0) {
        const auto updating = UpdateScope(bracket);
        body();
      } else {
        const auto updating = UpdateScope(bracket, c.closeArgument == 1);
        body();
      }
    } catch (const std::exception& e) {
      caught = e.what();
    }
    EXPECT_EQ(bracket.calls, (std::vector<std::string>{"begin", "work", c.closeArgument == 1 ? "end reset" : "end"}));
    EXPECT_EQ(caught, c.expectedError == nullptr ? "" : c.expectedError);
  }
}

TEST(ScopeGuards, NestedBracketsCloseInReverseOrderWhileAnExceptionUnwinds) {
  RecordingBracket bracket;
  int restored = 0;
  EXPECT_THROW(
      {
        const auto locked = LockScope(bracket);
        const auto updating = UpdateScope(bracket);
        const TScopeExit restore([&] { restored = bracket.calls.size(); });
        throw std::logic_error("fails");
      },
      std::logic_error);
  EXPECT_EQ(bracket.calls, (std::vector<std::string>{"lock", "begin", "end", "unlock"}));
  EXPECT_EQ(restored, 2);  // the innermost guard ran first
}

TEST(ScopeGuards, AGuardMadeWhileAnExceptionIsHandledStillPropagatesItsOwnFailure) {
  // Inside a catch block an exception is alive but not unwinding this scope: the closing call's
  // failure is this scope's own and must propagate.
  RecordingBracket bracket;
  bracket.failOnClose = true;
  std::string caught;
  try {
    throw std::runtime_error("outer");
  } catch (const std::exception&) {
    try {
      const auto updating = UpdateScope(bracket);
    } catch (const std::exception& e) {
      caught = e.what();
    }
  }
  EXPECT_EQ(caught, "end failed");
}

}  // namespace
}  // namespace orvane
