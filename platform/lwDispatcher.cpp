#include "platform/lwDispatcher.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

namespace orvane {

// ---------------------------------------------------------------------------------------------
// Tokens

struct TDispatchToken::TState {
  std::atomic<bool> cancelled{false};
  int running = 0;  // calls of this token running on the main thread; guarded by the dispatcher
};

TDispatchToken::TDispatchToken() : state_(std::make_shared<TState>()) {}

TDispatchToken::~TDispatchToken() { Dispatcher().cancel(*this); }

void TDispatchToken::cancel() { Dispatcher().cancel(*this); }

bool TDispatchToken::cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------
// Queue entries

struct TDispatcher::TCall {
  uint64_t seq = 0;
  std::shared_ptr<TTokenState> token;
  // A posted or next-turn call owns its function.
  TProc fn;
  // A runSync call from a worker borrows the caller's function (the caller stays blocked until
  // the call is done or dropped) and reports back through these, all guarded by the dispatcher.
  const TProc* syncFn = nullptr;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
  std::exception_ptr error;

  bool isSync() const { return syncFn != nullptr; }
};

struct TDispatcher::TTimer {
  TTimerId id = 0;
  uint32_t interval = 0;
  TProc fn;
  std::shared_ptr<TTokenState> token;
  int64_t due = 0;  // library clock, ms
  bool paused = false;
  bool firing = false;

  bool active() const { return !paused && interval > 0 && !firing; }
};

namespace {

// The longest a pumpUntil/waitUntil sleeps before re-checking its condition, so that conditions
// on state that nobody notifies about are still seen promptly: 10 ms after anything happened,
// doubling up to 100 ms while nothing does (an idle wait wakes at most 10 times a second).
constexpr std::chrono::milliseconds kRecheck{10};
constexpr std::chrono::milliseconds kRecheckIdle{100};

// Releases a blocked runSync caller without running its call. Under the dispatcher's lock.
template <typename Call>
void releaseUnrun(Call& call) {
  call.done = true;
  call.ran = false;
  call.cv.notify_all();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TDispatcher& Dispatcher() {
  // Never destroyed: threads and tokens may outlive static destruction at process exit.
  static TDispatcher* const instance = new TDispatcher();
  return *instance;
}

TDispatcher::TDispatcher() : mainThread_(std::this_thread::get_id()) {}

TDispatcher::~TDispatcher() = default;

void TDispatcher::setMainThread() { mainThread_.store(std::this_thread::get_id()); }

bool TDispatcher::isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

std::thread::id TDispatcher::mainThreadId() const { return mainThread_.load(); }

void TDispatcher::requireMainThread(const char* what) const {
  if (!isMainThread())
    throw EDispatcherError(std::string(what) + " may only be called on the main thread");
}

std::shared_ptr<TDispatcher::TTokenState> TDispatcher::stateOf(TDispatchToken* token) {
  return token ? token->state_ : nullptr;
}

void TDispatcher::beginRun(const std::shared_ptr<TTokenState>& token) {
  if (token) ++token->running;
}

void TDispatcher::endRun(const std::shared_ptr<TTokenState>& token) {
  if (token && --token->running == 0) idleCv_.notify_all();
}

void TDispatcher::enqueueLocked(std::shared_ptr<TCall> call) {
  call->seq = nextSeq_++;
  if (call->isSync())
    sync_.push_back(std::move(call));
  else
    posted_.push_back(std::move(call));
  ++wakeGen_;
  wakeCv_.notify_all();
}

void TDispatcher::wakeHost() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard<std::mutex> lock(m_);
    hook = wakeUp_;
  }
  if (hook && *hook) (*hook)();
}

void TDispatcher::reportException(std::exception_ptr e) {
  std::shared_ptr<const TExceptionHandler> handler;
  {
    std::lock_guard<std::mutex> lock(m_);
    handler = exceptionHandler_;
  }
  if (handler && *handler) {
    try {
      (*handler)(e);
      return;
    } catch (...) {
      // A handler that fails falls back to the default report of the original exception.
    }
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::cerr << "orvane: unhandled exception in a dispatched call: " << x.what() << std::endl;
  } catch (...) {
    std::cerr << "orvane: unhandled exception in a dispatched call" << std::endl;
  }
}

// ---------------------------------------------------------------------------------------------
// Calls

bool TDispatcher::runSync(const TProc& fn, TDispatchToken* token) {
  auto st = stateOf(token);
  if (!fn) return false;
  if (isMainThread()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (st && st->cancelled.load()) return false;
      beginRun(st);
    }
    struct TEnd {
      TDispatcher* self;
      const std::shared_ptr<TTokenState>& st;
      ~TEnd() {
        std::lock_guard<std::mutex> lock(self->m_);
        self->endRun(st);
      }
    } end{this, st};
    fn();
    return true;
  }

  auto call = std::make_shared<TCall>();
  call->syncFn = &fn;
  call->token = st;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (shutDown_ || (st && st->cancelled.load())) return false;
    enqueueLocked(call);
  }
  wakeHost();
  std::unique_lock<std::mutex> lock(m_);
  call->cv.wait(lock, [&] { return call->done; });
  if (call->error) {
    std::exception_ptr e = std::move(call->error);
    lock.unlock();
    std::rethrow_exception(e);
  }
  return call->ran;
}

bool TDispatcher::post(TProc fn, TDispatchToken* token) {
  auto st = stateOf(token);
  if (!fn) return false;
  if (isMainThread()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (st && st->cancelled.load()) return false;
      beginRun(st);
    }
    try {
      fn();
    } catch (...) {
      reportException(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(m_);
    endRun(st);
    return true;
  }
  return postNextTurn(std::move(fn), token);
}

bool TDispatcher::postNextTurn(TProc fn, TDispatchToken* token) {
  auto st = stateOf(token);
  if (!fn) return false;
  auto call = std::make_shared<TCall>();
  call->fn = std::move(fn);
  call->token = std::move(st);
  {
    std::lock_guard<std::mutex> lock(m_);
    if (shutDown_ || (call->token && call->token->cancelled.load())) {
      // `call` (and the function it holds) is destroyed after the lock is released.
      return false;
    }
    enqueueLocked(call);
  }
  wakeHost();
  return true;
}

void TDispatcher::cancel(TDispatchToken& token) {
  auto st = token.state_;
  std::vector<std::shared_ptr<TCall>> dropped;
  std::vector<std::shared_ptr<TTimer>> droppedTimers;
  {
    std::unique_lock<std::mutex> lock(m_);
    st->cancelled.store(true);
    for (auto it = posted_.begin(); it != posted_.end();) {
      if ((*it)->token == st) {
        dropped.push_back(std::move(*it));
        it = posted_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = sync_.begin(); it != sync_.end();) {
      if ((*it)->token == st) {
        releaseUnrun(**it);
        it = sync_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->second->token == st) {
        droppedTimers.push_back(std::move(it->second));
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    // Calls run only on the main thread: there a running call of this token is up the caller's
    // own stack. Anywhere else wait until it has returned.
    if (!isMainThread()) idleCv_.wait(lock, [&] { return st->running == 0; });
  }
  // The dropped functions are destroyed here, outside the lock.
}

// ---------------------------------------------------------------------------------------------
// Timers

TTimerId TDispatcher::addTimer(uint32_t intervalMs, TProc fn, TDispatchToken* token) {
  auto st = stateOf(token);
  if (!fn) return 0;
  auto t = std::make_shared<TTimer>();
  t->interval = intervalMs;
  t->fn = std::move(fn);
  t->token = std::move(st);
  const int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> lock(m_);
    if (shutDown_ || (t->token && t->token->cancelled.load())) return 0;
    t->id = nextTimerId_++;
    t->due = now + intervalMs;
    timers_.emplace(t->id, t);
    ++wakeGen_;
    wakeCv_.notify_all();
  }
  wakeHost();
  return t->id;
}

bool TDispatcher::removeTimer(TTimerId id) {
  std::shared_ptr<TTimer> t;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    t = std::move(it->second);
    timers_.erase(it);
  }
  return true;  // the handler is destroyed here (or after its own run when it removed itself)
}

bool TDispatcher::pauseTimer(TTimerId id) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  it->second->paused = true;
  return true;
}

bool TDispatcher::resumeTimer(TTimerId id) {
  const int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    TTimer& t = *it->second;
    if (!t.paused) return true;
    t.paused = false;
    t.due = now + t.interval;
    ++wakeGen_;
    wakeCv_.notify_all();
  }
  wakeHost();
  return true;
}

bool TDispatcher::setTimerInterval(TTimerId id, uint32_t intervalMs) {
  const int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    TTimer& t = *it->second;
    // An inactive timer (interval 0) starts a period now; a running period keeps its due time.
    if (t.interval == 0) t.due = now + intervalMs;
    t.interval = intervalMs;
    ++wakeGen_;
    wakeCv_.notify_all();
  }
  wakeHost();
  return true;
}

bool TDispatcher::timerExists(TTimerId id) const {
  std::lock_guard<std::mutex> lock(m_);
  return timers_.count(id) != 0;
}

bool TDispatcher::timerPaused(TTimerId id) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->paused;
}

size_t TDispatcher::timerCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return timers_.size();
}

int64_t TDispatcher::timerSleepMsLocked() const {
  int64_t best = -1;
  bool any = false;
  int64_t now = 0;
  for (const auto& [id, t] : timers_) {
    if (!t->active()) continue;
    if (!any) {
      now = NowMs();
      any = true;
    }
    const int64_t wait = std::max<int64_t>(0, t->due - now);
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

int64_t TDispatcher::msUntilNextTimer() const {
  std::lock_guard<std::mutex> lock(m_);
  return timerSleepMsLocked();
}

size_t TDispatcher::fireTimers() {
  const int64_t now = NowMs();
  std::vector<std::pair<int64_t, TTimerId>> due;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& [id, t] : timers_)
      if (t->active() && t->due <= now) due.emplace_back(t->due, id);
  }
  std::sort(due.begin(), due.end());
  size_t count = 0;
  for (const auto& entry : due) {
    const TTimerId id = entry.second;
    std::shared_ptr<TTimer> t;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = timers_.find(id);
      // Removed, cancelled, paused or re-timed by an earlier handler of this pump: skip it.
      if (it == timers_.end() || !it->second->active() || it->second->due > now) continue;
      t = it->second;
      t->firing = true;
      beginRun(t->token);
    }
    try {
      t->fn();
    } catch (...) {
      reportException(std::current_exception());
    }
    ++count;
    const int64_t after = NowMs();
    std::lock_guard<std::mutex> lock(m_);
    t->firing = false;
    endRun(t->token);
    // The next period runs from the end of this run, with the interval as it now stands.
    t->due = after + t->interval;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Pumping

void TDispatcher::runCall(const std::shared_ptr<TCall>& call) {
  if (call->isSync()) {
    std::exception_ptr error;
    try {
      (*call->syncFn)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m_);
    endRun(call->token);
    call->done = true;
    call->ran = true;
    call->error = std::move(error);  // the caller alone holds the exception from now on
    call->cv.notify_all();
    return;
  }
  try {
    call->fn();
  } catch (...) {
    reportException(std::current_exception());
  }
  call->fn = nullptr;  // release what the call captured now, on the main thread
  std::lock_guard<std::mutex> lock(m_);
  endRun(call->token);
}

size_t TDispatcher::runQueued(uint64_t limit, bool syncOnly) {
  size_t count = 0;
  for (;;) {
    std::shared_ptr<TCall> call;
    {
      std::lock_guard<std::mutex> lock(m_);
      const bool haveSync = !sync_.empty() && sync_.front()->seq < limit;
      const bool havePost = !syncOnly && !posted_.empty() && posted_.front()->seq < limit;
      if (haveSync && (!havePost || sync_.front()->seq < posted_.front()->seq)) {
        call = std::move(sync_.front());
        sync_.pop_front();
      } else if (havePost) {
        call = std::move(posted_.front());
        posted_.pop_front();
      } else {
        break;
      }
      // cancel() removes a token's calls under this lock, so whatever is taken here has a live
      // token; from now on the call counts as running.
      beginRun(call->token);
    }
    runCall(call);
    ++count;
  }
  return count;
}

size_t TDispatcher::pump() {
  requireMainThread("TDispatcher::pump");
  uint64_t limit;
  {
    std::lock_guard<std::mutex> lock(m_);
    limit = nextSeq_;
  }
  size_t count = runQueued(limit, false);
  count += fireTimers();
  return count;
}

size_t TDispatcher::runPendingSync() {
  if (!isMainThread()) return 0;
  uint64_t limit;
  {
    std::lock_guard<std::mutex> lock(m_);
    limit = nextSeq_;
  }
  return runQueued(limit, true);
}

bool TDispatcher::waitLoop(const std::function<bool()>& pred, uint32_t timeoutMs, bool pumpAll) {
  using clock = std::chrono::steady_clock;
  const bool limited = timeoutMs != INFINITE;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  const bool onMain = isMainThread();
  std::chrono::milliseconds recheck = kRecheck;
  for (;;) {
    uint64_t gen;
    {
      std::lock_guard<std::mutex> lock(m_);
      gen = wakeGen_;
    }
    size_t ran = 0;
    if (onMain) {
      if (pumpAll)
        ran = pump();
      else
        ran = runPendingSync();
    }
    if (pred()) return true;
    const clock::time_point now = clock::now();
    if (limited && now >= deadline) return false;
    std::unique_lock<std::mutex> lock(m_);
    if (ran > 0) recheck = kRecheck;
    clock::time_point until = now + recheck;
    if (pumpAll) {
      const int64_t t = timerSleepMsLocked();
      if (t >= 0) until = std::min(until, now + std::chrono::milliseconds(t));
    }
    if (limited) until = std::min(until, deadline);
    // Woken: re-check at the short interval again; timed out: wait longer next time.
    if (wakeCv_.wait_until(lock, until, [&] { return wakeGen_ != gen; }))
      recheck = kRecheck;
    else
      recheck = std::min(recheck * 2, kRecheckIdle);
  }
}

bool TDispatcher::pumpUntil(const std::function<bool()>& pred, uint32_t timeoutMs) {
  requireMainThread("TDispatcher::pumpUntil");
  return waitLoop(pred, timeoutMs, true);
}

bool TDispatcher::waitUntil(const std::function<bool()>& pred, uint32_t timeoutMs) {
  return waitLoop(pred, timeoutMs, false);
}

void TDispatcher::notify() {
  std::lock_guard<std::mutex> lock(m_);
  ++wakeGen_;
  wakeCv_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Hooks and state

void TDispatcher::setWakeUp(std::function<void()> wakeUp) {
  auto hook = wakeUp ? std::make_shared<const std::function<void()>>(std::move(wakeUp)) : nullptr;
  std::lock_guard<std::mutex> lock(m_);
  wakeUp_ = std::move(hook);
}

void TDispatcher::setExceptionHandler(TExceptionHandler handler) {
  auto hook = handler ? std::make_shared<const TExceptionHandler>(std::move(handler)) : nullptr;
  std::lock_guard<std::mutex> lock(m_);
  exceptionHandler_ = std::move(hook);
}

size_t TDispatcher::pendingCalls() const {
  std::lock_guard<std::mutex> lock(m_);
  return posted_.size() + sync_.size();
}

void TDispatcher::dropAllLocked(std::vector<std::shared_ptr<TCall>>& dropped,
                                std::vector<std::shared_ptr<TTimer>>& droppedTimers) {
  for (auto& call : posted_) dropped.push_back(std::move(call));
  posted_.clear();
  for (auto& call : sync_) releaseUnrun(*call);
  sync_.clear();
  for (auto& [id, t] : timers_) droppedTimers.push_back(std::move(t));
  timers_.clear();
  ++wakeGen_;
  wakeCv_.notify_all();
}

void TDispatcher::shutdown() {
  std::vector<std::shared_ptr<TCall>> dropped;
  std::vector<std::shared_ptr<TTimer>> droppedTimers;
  std::lock_guard<std::mutex> lock(m_);
  shutDown_ = true;
  dropAllLocked(dropped, droppedTimers);
  // The lock guard is declared after the vectors: it is released before they are destroyed.
}

bool TDispatcher::isShutDown() const {
  std::lock_guard<std::mutex> lock(m_);
  return shutDown_;
}

void TDispatcher::reset() {
  std::vector<std::shared_ptr<TCall>> dropped;
  std::vector<std::shared_ptr<TTimer>> droppedTimers;
  std::shared_ptr<const std::function<void()>> oldWakeUp;
  std::shared_ptr<const TExceptionHandler> oldHandler;
  std::lock_guard<std::mutex> lock(m_);
  dropAllLocked(dropped, droppedTimers);
  shutDown_ = false;
  mainThread_.store(std::this_thread::get_id());
  oldWakeUp = std::move(wakeUp_);
  oldHandler = std::move(exceptionHandler_);
}

}  // namespace orvane
