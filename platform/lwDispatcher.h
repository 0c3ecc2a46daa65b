// The main thread's call queue. Workers never touch controls, caches or shapes: they hand work
// back to the main thread through this queue, and the host (its event loop, or a test) pumps it.
//
//   runSync(fn)      "Synchronize": inline on the main thread; from a worker, queued, and the
//                    worker blocks until the main thread has run it (fn's exception is rethrown
//                    in the worker).
//   post(fn)         "Queue": inline on the main thread; from a worker, queued FIFO.
//   postNextTurn(fn) "ForceQueue": always queued, even on the main thread; runs on the next
//                    pump, never within the pump that is running when it is posted.
//   timers           fire from pump() on the main thread; due times read the library clock
//                    (lwClock.h), so tests drive them with a TManualClock.
//
// Everything queued may carry a TDispatchToken owned by the poster. Cancelling the token (or
// destroying it) drops what it still has queued, releases its blocked runSync callers (they
// return false) and removes its timers; a call of a cancelled token never starts. Only the main
// thread runs calls, so a call that has started when cancel() is called from the main thread is
// up the same stack and simply finishes; cancel() from another thread waits until a running call
// of that token has returned, so once it returns nothing of the token runs or will run. (Do not
// cancel from a worker while holding a lock that the token's calls take.)
//
// An exception escaping a posted call, a next-turn call or a timer is caught at the boundary
// and handed to the exception handler (default: a line on stderr); the queue keeps working.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/lwClock.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Misuse of the dispatcher (pumping from a thread that is not the main thread).
class EDispatcherError : public Exception {
public:
  using Exception::Exception;
};

class TDispatcher;

// Identifies the calls and timers of one owner so they can be dropped together. The owner keeps
// the token for as long as its queued calls may run; destroying the token cancels it. A
// cancelled token stays cancelled: later calls posted with it are dropped.
class TDispatchToken {
public:
  TDispatchToken();
  ~TDispatchToken();
  TDispatchToken(const TDispatchToken&) = delete;
  TDispatchToken& operator=(const TDispatchToken&) = delete;

  // Same as Dispatcher().cancel(*this).
  void cancel();
  bool cancelled() const;

private:
  friend class TDispatcher;
  struct TState;
  std::shared_ptr<TState> state_;
};

// A timer's identity; 0 is never a timer.
using TTimerId = uint64_t;

class TDispatcher {
public:
  using TProc = std::function<void()>;
  using TExceptionHandler = std::function<void(std::exception_ptr)>;

  TDispatcher(const TDispatcher&) = delete;
  TDispatcher& operator=(const TDispatcher&) = delete;

  // ---- main thread
  // The main thread is the one that created the dispatcher, or the last one to call this.
  void setMainThread();
  bool isMainThread() const;
  std::thread::id mainThreadId() const;

  // ---- calls
  // Runs fn on the main thread. Inline when called on the main thread (fn's exception reaches
  // the caller directly). From another thread fn is queued and the caller blocks until the main
  // thread ran it; an exception thrown by fn is rethrown in the caller. Returns true when fn
  // ran, false when it did not: the token was or became cancelled, or the dispatcher was or
  // became shut down.
  bool runSync(const TProc& fn, TDispatchToken* token = nullptr);

  // Runs fn on the main thread without waiting for it. On the main thread it runs at once; from
  // another thread it is queued FIFO. Returns false when fn was dropped (cancelled token, or a
  // worker posting to a shut-down dispatcher). An exception escaping fn goes to the exception
  // handler, also when fn runs at once.
  bool post(TProc fn, TDispatchToken* token = nullptr);

  // Queues fn for the next pump, from any thread, also the main one. FIFO with post().
  // Returns false when fn was dropped (cancelled token or shut-down dispatcher).
  bool postNextTurn(TProc fn, TDispatchToken* token = nullptr);

  // Drops everything the token still has queued (pending runSync callers return false) and
  // removes its timers; see the top of this file for the guarantees. Any thread.
  void cancel(TDispatchToken& token);

  // ---- timers (any thread; handlers run on the main thread from pump())
  // Adds a timer firing every intervalMs on the library clock, first at now + intervalMs. Each
  // period runs from the end of the previous handler run; periods missed while nobody pumped
  // are not replayed (one firing). An interval of 0 keeps the timer inactive until it is given
  // an interval. Returns 0 (no timer) when the token is cancelled or the dispatcher shut down.
  TTimerId addTimer(uint32_t intervalMs, TProc fn, TDispatchToken* token = nullptr);
  // These return false when the timer does not exist (removed, cancelled, never added).
  // A timer removed while due, or from its own handler, never fires again.
  bool removeTimer(TTimerId id);
  bool pauseTimer(TTimerId id);
  // A resumed timer fires first one full interval after resumeTimer().
  bool resumeTimer(TTimerId id);
  // The new interval takes effect from the next period: a period already running keeps its due
  // time (a paused or inactive timer simply stores it).
  bool setTimerInterval(TTimerId id, uint32_t intervalMs);
  bool timerExists(TTimerId id) const;
  bool timerPaused(TTimerId id) const;
  size_t timerCount() const;
  // Milliseconds of the library clock until the next active timer is due (0 when one is due
  // now), -1 when no timer is active: lets a host's loop sleep until then.
  int64_t msUntilNextTimer() const;

  // ---- pumping (main thread only; EDispatcherError elsewhere)
  // Runs the calls queued before this pump began (runSync, post and next-turn calls, in the
  // order they were queued) and then the timers that are due. Calls queued while it runs wait
  // for the next pump. Returns how many calls and timer handlers ran.
  size_t pump();
  // Pumps until pred() holds or timeoutMs of real time passed (INFINITE: no limit); between
  // pumps it sleeps until something is queued, notify() is called, a timer is due or a re-check
  // interval passed (10 ms after activity, growing to 100 ms while nothing happens, so an idle
  // wait wakes at most about 10 times a second). Returns pred()'s last result.
  bool pumpUntil(const std::function<bool()>& pred, uint32_t timeoutMs);
  // Runs the runSync calls queued before it began, nothing else. Returns how many ran. A no-op
  // on other threads.
  size_t runPendingSync();
  // Waits until pred() holds or timeoutMs of real time passed. On the main thread it keeps
  // running pending runSync calls meanwhile (never posted calls or timers), so a worker blocked
  // in runSync can finish; this is how the main thread joins a worker. Returns pred()'s result.
  bool waitUntil(const std::function<bool()>& pred, uint32_t timeoutMs);
  // Wakes pumpUntil/waitUntil so they re-check their condition. Any thread.
  void notify();

  // ---- host hooks (any thread)
  // Called from the posting thread whenever work is queued or a timer is added, resumed or
  // re-timed, so a host's event loop can wake up and pump. Empty: no hook.
  void setWakeUp(std::function<void()> wakeUp);
  // Receives the exceptions that escape posted calls, next-turn calls and timers (on the main
  // thread). Empty: the default, which writes the message to stderr.
  void setExceptionHandler(TExceptionHandler handler);

  // ---- state
  // Queued calls (posted, next-turn and pending runSync).
  size_t pendingCalls() const;
  // Drops everything queued and every timer, releases blocked runSync callers with false, and
  // refuses what workers queue from then on (calls that run inline on the main thread still
  // run). For process exit.
  void shutdown();
  bool isShutDown() const;
  // For tests: drops everything as shutdown() does, then reopens the dispatcher with the
  // calling thread as the main thread and the default hooks.
  void reset();

private:
  friend TDispatcher& Dispatcher();
  TDispatcher();
  ~TDispatcher();

  struct TCall;
  struct TTimer;
  using TTokenState = TDispatchToken::TState;

  static std::shared_ptr<TTokenState> stateOf(TDispatchToken* token);
  void enqueueLocked(std::shared_ptr<TCall> call);
  void wakeHost();
  void reportException(std::exception_ptr e);
  void runCall(const std::shared_ptr<TCall>& call);
  size_t runQueued(uint64_t limit, bool syncOnly);
  size_t fireTimers();
  void dropAllLocked(std::vector<std::shared_ptr<TCall>>& dropped,
                     std::vector<std::shared_ptr<TTimer>>& droppedTimers);
  void requireMainThread(const char* what) const;
  // Real-time sleep (ms) before the next timer is due, capped; under m_.
  int64_t timerSleepMsLocked() const;
  bool waitLoop(const std::function<bool()>& pred, uint32_t timeoutMs, bool pumpAll);
  void beginRun(const std::shared_ptr<TTokenState>& token);
  void endRun(const std::shared_ptr<TTokenState>& token);

  mutable std::mutex m_;
  std::condition_variable wakeCv_;  // the main thread's waits: work queued or notify()
  std::condition_variable idleCv_;  // cancel() from a worker: a running call ended
  std::atomic<std::thread::id> mainThread_;
  std::deque<std::shared_ptr<TCall>> posted_;  // post() and postNextTurn(), FIFO
  std::deque<std::shared_ptr<TCall>> sync_;    // runSync() from workers, FIFO
  std::map<TTimerId, std::shared_ptr<TTimer>> timers_;
  uint64_t nextSeq_ = 1;
  TTimerId nextTimerId_ = 1;
  uint64_t wakeGen_ = 0;
  bool shutDown_ = false;
  std::shared_ptr<const std::function<void()>> wakeUp_;
  std::shared_ptr<const TExceptionHandler> exceptionHandler_;
};

// The process-wide dispatcher. Created on first use by the thread that first calls this, which
// becomes the main thread unless setMainThread() says otherwise. It is never destroyed.
TDispatcher& Dispatcher();

}  // namespace orvane
ORVANE_PUBLIC_END
