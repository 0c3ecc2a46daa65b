#include "platform/lwThreads.h"
#include "platform/lwThreads_budget.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace orvane {

// ---------------------------------------------------------------------------------------------
// TEvent

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}

void TEvent::SetEvent() {
  std::lock_guard<std::mutex> lock(m_);
  if (manualReset_) {
    signaled_ = true;
    ++generation_;
    cv_.notify_all();
    return;
  }
  if (waiters_ > releases_) {
    // Somebody waits without a release yet: hand one over; the event stays non-signalled.
    ++releases_;
    cv_.notify_all();
  } else {
    signaled_ = true;
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(m_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  using clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(m_);
  if (signaled_) {
    if (!manualReset_) signaled_ = false;
    return wrSignaled;
  }
  if (timeoutMs == 0) return wrTimeout;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  if (manualReset_) {
    const uint64_t gen = generation_;
    auto released = [&] { return signaled_ || generation_ != gen; };
    if (timeoutMs == INFINITE)
      cv_.wait(lock, released);
    else if (!cv_.wait_until(lock, deadline, released))
      return wrTimeout;
    return wrSignaled;
  }
  ++waiters_;
  auto released = [&] { return releases_ > 0; };
  bool ok = true;
  if (timeoutMs == INFINITE)
    cv_.wait(lock, released);
  else
    ok = cv_.wait_until(lock, deadline, released);
  --waiters_;
  if (!ok) return wrTimeout;
  --releases_;
  return wrSignaled;
}

// ---------------------------------------------------------------------------------------------
// TThread

void TThreadDeleter::operator()(TThread* thread) const noexcept {
  if (!thread) return;
  thread->StopAndJoin();
  delete thread;
}

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {}

TThread::~TThread() {
  bool running;
  {
    std::lock_guard<std::mutex> lock(m_);
    running = started_ && !finished_.load();
  }
  if (running)
    std::cerr << "orvane: a TThread was destroyed while its thread was running; the derived "
                 "destructor must call StopAndJoin()"
              << std::endl;
  StopAndJoin();
}

void TThread::Start() {
  std::lock_guard<std::mutex> lock(m_);
  if (started_) throw EThreadError("The thread has already been started");
  started_ = true;
  thread_ = std::thread([this] { run(); });
  id_.store(thread_.get_id());
}

bool TThread::StartForJob() {
  std::lock_guard<std::mutex> lock(m_);
  if (started_ || Terminated()) return false;
  started_ = true;
  thread_ = std::thread([this] { run(); });
  id_.store(thread_.get_id());
  return true;
}

void TThread::run() {
  id_.store(std::this_thread::get_id());
  // Held on this thread's stack: tells whether the object was destroyed from its own Execute,
  // after which nothing of it may be touched.
  const std::shared_ptr<bool> destroyedFromOwnThread = destroyedFromOwnThread_;
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  if (*destroyedFromOwnThread) {
    Dispatcher().notify();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    fatal_ = fatal;
    finished_.store(true, std::memory_order_release);
    cv_.notify_all();
  }
  // Wake a main thread that waits for us while running pending synchronous calls (this no
  // longer touches the object, which the owner may destroy once it has joined).
  Dispatcher().notify();
}

void TThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  TerminatedSet();
}

bool TThread::Started() const {
  std::lock_guard<std::mutex> lock(m_);
  return started_;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(m_);
  return fatal_;
}

void TThread::join() {
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

int32_t TThread::WaitFor() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) return ReturnValue();
  }
  if (std::this_thread::get_id() == ThreadID()) throw EThreadError("A thread cannot wait for itself");
  TDispatcher& d = Dispatcher();
  if (d.isMainThread()) {
    // Keep running the synchronous calls of workers (this one included) while waiting.
    d.waitUntil([this] { return Finished(); }, INFINITE);
  } else {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return finished_.load(); });
  }
  join();
  return ReturnValue();
}

void TThread::StopAndJoin() noexcept {
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_);
    started = started_;
  }
  if (started) {
    Terminate();
    if (std::this_thread::get_id() == ThreadID()) {
      // Destroyed from its own Execute: it cannot join itself. Let it run out unowned.
      std::cerr << "orvane: a TThread was destroyed from its own thread; it is detached" << std::endl;
      *destroyedFromOwnThread_ = true;
      std::lock_guard<std::mutex> lock(joinMutex_);
      if (thread_.joinable()) thread_.detach();
    } else {
      try {
        WaitFor();
      } catch (...) {
        // WaitFor raises only for a thread waiting for itself, handled above.
      }
    }
  }
  token_.cancel();
}

bool TThread::Synchronize(const std::function<void()>& fn) { return Dispatcher().runSync(fn, &token_); }

bool TThread::Queue(std::function<void()> fn) { return Dispatcher().post(std::move(fn), &token_); }

// ---------------------------------------------------------------------------------------------
// The threads' budget

namespace {
std::atomic<unsigned> gHelperThreadBudget{0};  // 0: the default
}  // namespace

unsigned HelperThreadBudget() noexcept {
  if (const unsigned set = gHelperThreadBudget.load(std::memory_order_relaxed); set != 0) return set;
  static const unsigned processor = std::max(std::thread::hardware_concurrency(), 1u);
  return processor;
}

void SetHelperThreadBudget(unsigned Threads) noexcept { gHelperThreadBudget.store(Threads, std::memory_order_relaxed); }

}  // namespace orvane
