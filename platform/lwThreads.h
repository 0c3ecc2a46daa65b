// Threads and their synchronisation objects: a re-entrant critical section, events with timed
// waits, and TThread, a worker thread object that its owner always joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Misuse of a thread object (starting it twice, a thread waiting for itself).
class EThreadError : public Exception {
public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------------------------
// A re-entrant lock: the thread that holds it may enter it again and must leave it as often.
// Also usable with std::lock_guard / std::unique_lock (lock, unlock, try_lock).
class TCriticalSection {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }

  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

private:
  std::recursive_mutex m_;
};

// Holds a critical section for the lifetime of the guard.
class TLockGuard {
public:
  explicit TLockGuard(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~TLockGuard() { cs_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TCriticalSection& cs_;
};

// ---------------------------------------------------------------------------------------------
// Result of a wait. Our events only ever report wrSignaled or wrTimeout; the other two exist
// because callers treat "anything else" as a separate case.
enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event. Manual reset: SetEvent releases every waiter and the event stays signalled until
// ResetEvent. Auto reset: SetEvent releases exactly one waiter (or, when nobody waits, leaves the
// event signalled until the next wait consumes it). Time-outs are real time in milliseconds.
class TEvent {
public:
  TEvent(bool manualReset, bool initialState);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

private:
  std::mutex m_;
  std::condition_variable cv_;
  const bool manualReset_;
  bool signaled_;
  // Auto reset: threads waiting, and releases handed to them by SetEvent but not yet taken.
  uint32_t waiters_ = 0;
  uint32_t releases_ = 0;
  // Manual reset: bumped by every SetEvent, so a waiter released by it returns even when the
  // event was reset again before the waiter woke.
  uint64_t generation_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A worker thread. Derive, implement Execute, and let the owner stop and join it:
//
//  * Start() runs Execute on a new thread. A thread created with createSuspended = false is
//    started by TThread::New once the object is fully built (a base constructor cannot start
//    it: the derived part would not exist yet). An object built any other way is started by
//    calling Start().
//  * Terminate() only sets a flag (and calls TerminatedSet, where a derived class wakes its
//    waits); Execute polls Terminated().
//  * Destruction protocol: a derived class whose Execute uses its own members calls
//    StopAndJoin() first thing in its destructor, so the thread has ended before those members
//    die. TThread::New returns a pointer whose deleter does that before deleting. The base
//    destructor joins as a last resort (and says so on stderr), but by then the derived
//    TerminatedSet can no longer run.
//  * There is no self-deleting thread: the owner always joins.
//  * An exception escaping Execute is caught and kept in FatalException(); it never ends the
//    process.
//  * WaitFor() on the main thread keeps running the dispatcher's pending runSync calls while it
//    waits, so a worker blocked in Synchronize can finish.
class TThread;

// Deleter of TThreadPtr: StopAndJoin(), then delete.
struct TThreadDeleter {
  void operator()(TThread* thread) const noexcept;
};
template <typename T>
using TThreadPtr = std::unique_ptr<T, TThreadDeleter>;

class TThread {
public:
  explicit TThread(bool createSuspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Builds a T, starts it unless it was created suspended, and returns it with a deleter that
  // stops and joins it before deleting it.
  template <typename T, typename... Args>
  static TThreadPtr<T> New(Args&&... args) {
    TThreadPtr<T> thread(new T(std::forward<Args>(args)...));
    TThread* base = thread.get();
    if (!base->createSuspended_) base->Start();
    return thread;
  }

  // Runs Execute on a new thread. EThreadError when the thread was already started.
  void Start();
  // Starts the thread unless it was started already or has been asked to end (any thread): a
  // worker that waits for jobs calls it with each job, so its thread exists only once it has
  // work. True when this call started it.
  bool StartForJob();
  // Asks Execute to end: sets Terminated and calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Blocks until the thread has ended and joins it; returns ReturnValue. Returns at once for a
  // thread never started. EThreadError when called from the thread itself.
  int32_t WaitFor();
  bool Started() const;
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The id of the running (or ended) thread; a default id before Start.
  std::thread::id ThreadID() const { return id_.load(); }
  // The exception that escaped Execute, if any.
  std::exception_ptr FatalException() const;
  int32_t ReturnValue() const { return returnValue_.load(std::memory_order_acquire); }

  // Runs fn on the main thread and waits for it (runs inline on the main thread); fn's
  // exception reaches the caller. False when it did not run: the thread object is being
  // destroyed, or the dispatcher shut down.
  bool Synchronize(const std::function<void()>& fn);
  // Queues fn to the main thread (runs at once on the main thread). Calls still queued when the
  // thread object is destroyed never run.
  bool Queue(std::function<void()> fn);

protected:
  virtual void Execute() = 0;
  // Called by Terminate (on the terminating thread): wake the waits of Execute here.
  virtual void TerminatedSet() {}
  void SetReturnValue(int32_t value) { returnValue_.store(value, std::memory_order_release); }
  // Terminate, wait for the thread (see WaitFor), then drop the calls it still has queued to the
  // main thread. Idempotent; does nothing for a thread never started. Call it first thing in
  // the destructor of every derived class whose Execute uses that class's members.
  void StopAndJoin() noexcept;

private:
  friend struct TThreadDeleter;
  void run();
  void join();

  const bool createSuspended_;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false;         // guarded by m_
  std::exception_ptr fatal_;     // guarded by m_
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::thread::id> id_{};
  std::atomic<int32_t> returnValue_{0};
  std::mutex joinMutex_;
  // Set when the object is destroyed from its own Execute (see run()).
  std::shared_ptr<bool> destroyedFromOwnThread_ = std::make_shared<bool>(false);
  TDispatchToken token_;
};

}  // namespace orvane
ORVANE_PUBLIC_END
