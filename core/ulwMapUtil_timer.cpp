// The threaded timer and the locked string lists.
#include <exception>
#include <iostream>
#include <thread>
#include <utility>

#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_timer.h"
#include "platform/lwEncoding.h"

namespace orvane {

// =============================================================================================
// TThreadedTimer

// Finishes freeing a timer that was freed from inside its own handler. Normally run() deletes it
// on the main thread's next turn. When the call is dropped instead (the dispatcher refused it, or
// dropped it at a reset or shutdown) the last copy of the closure goes away without running; the
// timer is then deleted on a thread of its own, because the thread dropping the call may be the
// main thread with the handler still on its stack, and the timer thread waits for that handler.
struct TThreadedTimer::TDeferredFree {
  explicit TDeferredFree(TThreadedTimer* timer) : Timer(timer) {}
  TDeferredFree(const TDeferredFree&) = delete;
  TDeferredFree& operator=(const TDeferredFree&) = delete;
  ~TDeferredFree() {
    TThreadedTimer* const timer = std::exchange(Timer, nullptr);
    if (!timer) return;
    try {
      std::thread([timer] { delete timer; }).detach();
    } catch (...) {
      // No thread to finish it: the timer has stopped and its handler never runs again; only
      // its memory stays.
      std::cerr << "orvane: a freed timer could not be finished" << std::endl;
    }
  }
  void run() { delete std::exchange(Timer, nullptr); }

  TThreadedTimer* Timer;
};

void TThreadedTimerDeleter::operator()(TThreadedTimer* Timer) const noexcept {
  if (Timer) Timer->Free();
}

TThreadedTimerPtr TThreadedTimer::Create(bool ACreateSuspended, uint32_t AInterval) {
  TThreadedTimerPtr timer(new TThreadedTimer(ACreateSuspended, AInterval));
  if (!ACreateSuspended) timer->Start();
  return timer;
}

TThreadedTimer::TThreadedTimer(bool ACreateSuspended, uint32_t AInterval)
    : TThread(ACreateSuspended), FInterval(AInterval) {}

TThreadedTimer::~TThreadedTimer() {
  doTermine();
  // A run still queued for the main thread is dropped and its thread released; a run already
  // going on the main thread is waited for when this is another thread.
  FSyncToken.cancel();
  StopAndJoin();
}

void TThreadedTimer::Free() noexcept {
  doTermine();
  {
    // The handler's captures go now, on the freeing thread (a running handler holds a copy).
    TOnTimer old;
    {
      std::lock_guard<std::mutex> lock(FHandlerLock);
      old.swap(FOnTimer);
    }
  }
  // Freed from inside the handler: the timer thread waits for this very run to end, so it cannot
  // be joined here. DoTimer finishes the job once the handler has returned. (The depth is only
  // ever touched on the main thread.)
  if (Dispatcher().isMainThread() && FDoTimerDepth > 0) {
    FFreePending = true;
    return;
  }
  delete this;
}

void TThreadedTimer::FreeAfterHandler() noexcept {
  auto job = std::make_shared<TDeferredFree>(this);
  // Nothing below touches the timer: from here on it may be deleted by another thread (a
  // shutdown dropping the call), which waits for this run to end.
  try {
    Dispatcher().postNextTurn([job] { job->run(); });
  } catch (...) {
    // Could not queue it: the last reference below hands the timer to a thread of its own.
  }
}

void TThreadedTimer::setInterval(uint32_t Value) noexcept { FInterval.store(Value, std::memory_order_release); }

void TThreadedTimer::setPause(bool Value) {
  std::lock_guard<std::mutex> lock(FPauseLock);
  // Once stopped the timer stays released: doTermine's signal must not be taken back.
  if (Value && Terminated()) return;
  FPause.store(Value, std::memory_order_release);
  if (Value)
    FEventPause.ResetEvent();
  else
    FEventPause.SetEvent();
}

TThreadedTimer::TOnTimer TThreadedTimer::OnTimer() const {
  std::lock_guard<std::mutex> lock(FHandlerLock);
  return FOnTimer;
}

void TThreadedTimer::setOnTimer(TOnTimer Value) {
  std::lock_guard<std::mutex> lock(FHandlerLock);
  FOnTimer.swap(Value);
  // The previous handler goes after the lock is released (Value now holds it).
}

bool TThreadedTimer::HasHandler() const {
  std::lock_guard<std::mutex> lock(FHandlerLock);
  return static_cast<bool>(FOnTimer);
}

void TThreadedTimer::doTermine() {
  _FTerminated.store(true, std::memory_order_release);
  setPause(false);
  FEvent.SetEvent();
}

void TThreadedTimer::TerminatedSet() { doTermine(); }

void TThreadedTimer::Execute() {
  const TDispatcher::TProc tick = [this] { DoTimer(); };
  while (!Terminated()) {
    // The pause ends when setPause(false) or doTermine signals the pause event; the flag is read
    // again after every wake-up, so a pause set again meanwhile holds.
    while (Pause() && !Terminated()) FEventPause.WaitFor(INFINITE);
    if (Terminated()) break;
    switch (FEvent.WaitFor(Interval())) {
      case wrSignaled:
        _FTerminated.store(true, std::memory_order_release);
        break;
      case wrTimeout:
        // Blocks until the main thread has run the handler; returns at once, without running it,
        // when the timer is being freed (its token is cancelled).
        if (!Terminated() && HasHandler()) Dispatcher().runSync(tick, &FSyncToken);
        break;
      default:
        break;
    }
  }
}

void TThreadedTimer::DoTimer() {
  if (Terminated()) return;
  TOnTimer handler = OnTimer();
  if (!handler) return;
  ++FDoTimerDepth;
  try {
    handler(this);
  } catch (...) {
    // Hand it to the host's exception handler (post runs at once on the main thread and reports
    // what escapes) rather than to the timer thread, which would end.
    Dispatcher().post([e = std::current_exception()] { std::rethrow_exception(e); });
  }
  handler = nullptr;
  if (--FDoTimerDepth == 0 && FFreePending) FreeAfterHandler();
}

// =============================================================================================
// TInternalStringList

TInternalStringList::TInternalStringList() : TStringList(dupIgnore, false, false) {}

bool TInternalStringList::Find(std::string_view S, int& Index) const {
  // Bisection for the leftmost line that does not sort before S: the first of equal lines when
  // one is found, the insertion point otherwise.
  int lo = 0;
  int hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStr(Get(mid), S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = lo;
  return found;
}

int TInternalStringList::IndexOf(std::string_view S) const {
  if (Sorted()) {
    int index = -1;
    return Find(S, index) ? index : -1;
  }
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (SameText(Get(i), S)) return i;
  return -1;
}

void TInternalStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) { return CompareStr(list.Get(a), list.Get(b)); });
}

// =============================================================================================
// TThreadStringList

namespace {
// A line beyond this index moves to the top when it is found.
constexpr int kMoveToTopLimit = 100;
}  // namespace

TThreadStringList::TThreadStringList() : FStringList(std::make_unique<TInternalStringList>()) {}

TThreadStringList::~TThreadStringList() {
  TLockGuard lock(FLock);
  FStringList.reset();
}

int TThreadStringList::Add(const std::string& S) {
  TLockGuard lock(FLock);
  return FStringList->Add(S);
}

int TThreadStringList::AddObject(const std::string& S, TObject* AObject) {
  TLockGuard lock(FLock);
  return FStringList->AddObject(S, AObject);
}

void TThreadStringList::AddStrings(const TStringList& Strings) {
  TLockGuard lock(FLock);
  FStringList->AddStrings(Strings);
}

void TThreadStringList::Insert(int Index, const std::string& S) {
  TLockGuard lock(FLock);
  FStringList->Insert(Index, S);
}

void TThreadStringList::Delete(int Index) {
  TLockGuard lock(FLock);
  FStringList->Delete(Index);
}

void TThreadStringList::Clear() {
  TLockGuard lock(FLock);
  FStringList->Clear();
}

bool TThreadStringList::Find(std::string_view S, int& Index) const {
  TLockGuard lock(FLock);
  return FStringList->Find(S, Index);
}

int TThreadStringList::IndexOf(std::string_view S) const {
  TLockGuard lock(FLock);
  return FStringList->IndexOf(S);
}

int TThreadStringList::IndexOfName(std::string_view Name) const {
  TLockGuard lock(FLock);
  return FStringList->IndexOfName(Name);
}

int TThreadStringList::IndexOfObject(const TObject* AObject) const {
  TLockGuard lock(FLock);
  return FStringList->IndexOfObject(AObject);
}

std::string TThreadStringList::GetStrings(int Index) const {
  TLockGuard lock(FLock);
  return FStringList->Get(Index);
}

void TThreadStringList::SetStrings(int Index, const std::string& S) {
  TLockGuard lock(FLock);
  FStringList->Put(Index, S);
}

TObject* TThreadStringList::GetObjects(int Index) const {
  TLockGuard lock(FLock);
  return FStringList->Objects(Index);
}

void TThreadStringList::SetObjects(int Index, TObject* AObject) {
  TLockGuard lock(FLock);
  FStringList->PutObject(Index, AObject);
}

std::string TThreadStringList::GetNames(int Index) const {
  TLockGuard lock(FLock);
  return FStringList->Names(Index);
}

std::string TThreadStringList::GetValues(std::string_view Name) const {
  TLockGuard lock(FLock);
  return FStringList->Values(Name);
}

void TThreadStringList::SetValues(std::string_view Name, std::string_view S) {
  TLockGuard lock(FLock);
  FStringList->setValues(Name, S);
}

int TThreadStringList::GetCount() const {
  TLockGuard lock(FLock);
  return FStringList->Count();
}

int TThreadStringList::GetCapacity() const {
  TLockGuard lock(FLock);
  return FStringList->Capacity();
}

void TThreadStringList::SetCapacity(int Value) {
  TLockGuard lock(FLock);
  FStringList->setCapacity(Value);
}

std::string TThreadStringList::GetText() const { return GetAsText(); }

std::string TThreadStringList::GetAsText() const {
  TLockGuard lock(FLock);
  return FStringList->Text();
}

void TThreadStringList::SetAsText(std::string_view Value) {
  TLockGuard lock(FLock);
  FStringList->setText(Value);
}

std::string TThreadStringList::GetCommaText() const {
  TLockGuard lock(FLock);
  return FStringList->CommaText();
}

void TThreadStringList::SetCommaText(std::string_view Value) {
  TLockGuard lock(FLock);
  FStringList->setCommaText(Value);
}

std::string TThreadStringList::GetDelimitedText() const {
  TLockGuard lock(FLock);
  return FStringList->DelimitedText();
}

void TThreadStringList::SetDelimitedText(std::string_view Value) {
  TLockGuard lock(FLock);
  FStringList->setDelimitedText(Value);
}

void TThreadStringList::LoadFromFile(const std::string& FileName) {
  TLockGuard lock(FLock);
  FStringList->LoadFromFile(FileName);
}

void TThreadStringList::LoadFromStream(TStream& Stream) {
  TLockGuard lock(FLock);
  FStringList->LoadFromStream(Stream);
}

void TThreadStringList::SaveToFile(const std::string& FileName) const {
  TLockGuard lock(FLock);
  FStringList->SaveToFile(FileName);
}

void TThreadStringList::SaveToStream(TStream& Stream) const {
  TLockGuard lock(FLock);
  FStringList->SaveToStream(Stream);
}

void TThreadStringList::Sort() {
  TLockGuard lock(FLock);
  // Sorts (with the inner list's ordinal Sort) and marks the list sorted; nothing when it already
  // is.
  FStringList->setSorted(true);
}

TDuplicates TThreadStringList::GetDuplicates() const {
  TLockGuard lock(FLock);
  return FStringList->Duplicates();
}

void TThreadStringList::SetDuplicates(TDuplicates Value) {
  TLockGuard lock(FLock);
  FStringList->setDuplicates(Value);
}

char32_t TThreadStringList::GetDelimiter() const {
  TLockGuard lock(FLock);
  return FStringList->Delimiter();
}

void TThreadStringList::SetDelimiter(char32_t Value) {
  TLockGuard lock(FLock);
  FStringList->setDelimiter(Value);
}

TInternalStringList* TThreadStringList::LockList() {
  FLock.Enter();
  ++FLockDepth;
  FLocked.store(true, std::memory_order_release);
  return FStringList.get();
}

void TThreadStringList::UnlockList() {
  // Only the holder may leave (the section is re-entrant per thread): an unmatched call from a
  // thread that does not hold the list would be undefined behaviour of the mutex.
  if (!FLock.TryEnter()) return;
  if (FLockDepth > 0) {
    if (--FLockDepth == 0) FLocked.store(false, std::memory_order_release);
    FLock.Leave();  // the LockList entry
  }
  FLock.Leave();  // the TryEnter above
}

void TThreadStringList::MoveToTop(int Index) {
  if (Index > 0 && !FStringList->Sorted()) FStringList->Move(Index, 0);
}

void TThreadStringList::Exchange(int Index1, int Index2) {
  TLockGuard lock(FLock);
  const int count = FStringList->Count();
  if (Index1 >= count || Index2 >= count) return;
  try {
    FStringList->Exchange(Index1, Index2);
  } catch (const Exception&) {
    // A negative index: nothing is swapped.
  }
}

bool TThreadStringList::ExistsAndMovetoTop(std::string_view S) {
  TLockGuard lock(FLock);
  const int index = FStringList->IndexOf(S);
  if (index > kMoveToTopLimit) MoveToTop(index);
  return index >= 0;
}

void TThreadStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  TLockGuard lock(FLock);
  const int index = FStringList->IndexOf(S);
  if (index < 0)
    FStringList->InsertObject(Index, S, AObject);
  else if (index > kMoveToTopLimit)
    MoveToTop(index);
}

void TThreadStringList::AllwayInsertObject(int Index, const std::string& S, TObject* AObject) {
  TLockGuard lock(FLock);
  FStringList->InsertObject(Index, S, AObject);
}

TObject* TThreadStringList::FindObject(std::string_view S) {
  TLockGuard lock(FLock);
  const int index = FStringList->IndexOf(S);
  return index < 0 ? nullptr : FStringList->Objects(index);
}

TObject* TThreadStringList::FindObject(std::string_view S, bool MoveOnTop, int LimitFromMove) {
  TLockGuard lock(FLock);
  const int index = FStringList->IndexOf(S);
  if (index < 0) return nullptr;
  TObject* const object = FStringList->Objects(index);
  if (MoveOnTop && index > LimitFromMove) MoveToTop(index);
  return object;
}

}  // namespace orvane
