// Threaded timer and locked string lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---- Threaded timer ----------------------------------------------------------------------------
class TThreadedTimer;

// Frees a timer: see "Lifetime" below.
struct TThreadedTimerDeleter {
  void operator()(TThreadedTimer* Timer) const noexcept;
};
using TThreadedTimerPtr = std::unique_ptr<TThreadedTimer, TThreadedTimerDeleter>;

// A thread that wakes every Interval milliseconds and runs OnTimer on the main thread by a
// synchronous call: the thread waits until the handler has returned, so each interval is
// measured from the end of the previous run. Pause holds the thread before its next wait (a wait
// already running still ends in one more run); a new Interval applies from the next wait.
//
// Lifetime: Create returns the timer with its owner's pointer; resetting that pointer (from any
// thread) stops the timer and joins its thread. A run still waiting for the main thread is
// dropped and never starts, and freeing on the main thread while the thread waits for it does
// not deadlock. The timer may also be freed from inside its own handler: the handler does not
// run again, and the thread is joined and the object deleted on the main thread's next turn, after
// the handler has returned. A thread that frees the timer while the handler runs waits for the
// handler to return (so the handler must not wait for that thread).
// doTermine stops the timer without freeing it: OnTimer never runs after it.
//
// An exception escaping OnTimer goes to the dispatcher's exception handler; the timer goes on.
class TThreadedTimer : public TThread, public TObject {
public:
  using TOnTimer = std::function<void(TObject* Sender)>;

  // Not paused; starts the thread unless ACreateSuspended (then Start() starts it).
  static TThreadedTimerPtr Create(bool ACreateSuspended, uint32_t AInterval);

  uint32_t Interval() const noexcept { return FInterval.load(std::memory_order_acquire); }
  void setInterval(uint32_t Value) noexcept;
  bool Pause() const noexcept { return FPause.load(std::memory_order_acquire); }
  // Pausing a stopped timer does nothing.
  void setPause(bool Value);
  // Any thread. The handler runs on the main thread with the timer as Sender.
  TOnTimer OnTimer() const;
  void setOnTimer(TOnTimer Value);
  // The timer has been told to stop (doTermine, or the thread's Terminate).
  bool Terminated() const noexcept { return _FTerminated.load(std::memory_order_acquire); }

  // Stops the timer: releases a paused thread and ends the current wait. Any thread.
  void doTermine();

protected:
  TThreadedTimer(bool ACreateSuspended, uint32_t AInterval);
  ~TThreadedTimer() override;

  void Execute() override;
  void TerminatedSet() override;

private:
  friend struct TThreadedTimerDeleter;
  struct TDeferredFree;

  // Runs on the main thread: OnTimer(this) unless stopped or unassigned.
  void DoTimer();
  bool HasHandler() const;
  void Free() noexcept;
  void FreeAfterHandler() noexcept;

  std::atomic<bool> FPause{false};
  std::atomic<bool> _FTerminated{false};
  TEvent FEventPause{false, false};  // auto reset; a paused thread waits on it
  TEvent FEvent{false, false};       // auto reset; the interval wait; signalled to stop
  std::atomic<uint32_t> FInterval;
  TOnTimer FOnTimer;                 // guarded by FHandlerLock
  mutable std::mutex FHandlerLock;
  std::mutex FPauseLock;             // orders setPause calls against each other and doTermine
  TDispatchToken FSyncToken;         // the synchronous runs of the handler
  // Main thread only: DoTimer calls on the stack, and a free requested from inside one.
  int FDoTimerDepth = 0;
  bool FFreePending = false;
};

// ---- Locked string lists -----------------------------------------------------------------------
// The list inside TThreadStringList: objects not owned, duplicates ignored (which matters once it
// is sorted). Its lookups:
//  * Find bisects with an ordinal, case-sensitive comparison (UTF-8 bytes, which is code point
//    order) and gives the first of equal lines when found, the insertion point when not.
//  * IndexOf searches linearly from the top, ignoring case, while the list is unsorted; once it
//    is sorted it uses Find (case-sensitive) and gives -1 when not found.
//  * Sort orders with the same ordinal comparison as Find, so that a sorted list is found and
//    added to consistently. Name lookups (IndexOfName, Values) keep the platform's comparison.
class TInternalStringList : public TStringList {
public:
  TInternalStringList();

  bool Find(std::string_view S, int& Index) const override;
  int IndexOf(std::string_view S) const override;
  void Sort() override;
};

// A string list with an object per line, shared between threads: every operation takes the
// list's re-entrant critical section, and the inner list's exceptions (a bad index raises
// EListError) reach the caller after the section has been left. Objects are not owned.
//
// LockList hands out the inner list for direct use; the caller calls UnlockList on every path
// out (the same thread may go on calling the list's operations meanwhile). Lookups that find a
// line beyond index 100 (or the caller's limit) move it to index 0, so recently used lines gather
// at the top for the linear lookups; a sorted list keeps its order instead.
class TThreadStringList : public TObject {
public:
  TThreadStringList();
  // Waits for a caller inside an operation; the list must no longer be in use by then.
  ~TThreadStringList() override;
  TThreadStringList(const TThreadStringList&) = delete;
  TThreadStringList& operator=(const TThreadStringList&) = delete;

  // ----- Forwarded operations
  int Add(const std::string& S);
  int AddObject(const std::string& S, TObject* AObject);
  // Another list's lines with their objects (lock a TThreadStringList and pass its inner list).
  void AddStrings(const TStringList& Strings);
  void Insert(int Index, const std::string& S);
  void Delete(int Index);
  void Clear();
  virtual bool Find(std::string_view S, int& Index) const;
  int IndexOf(std::string_view S) const;
  int IndexOfName(std::string_view Name) const;
  int IndexOfObject(const TObject* AObject) const;
  std::string GetStrings(int Index) const;
  void SetStrings(int Index, const std::string& S);
  TObject* GetObjects(int Index) const;
  void SetObjects(int Index, TObject* AObject);
  std::string GetNames(int Index) const;
  std::string GetValues(std::string_view Name) const;
  void SetValues(std::string_view Name, std::string_view S);
  int GetCount() const;
  int GetCapacity() const;
  void SetCapacity(int Value);
  // The whole text (same as GetAsText).
  std::string GetText() const;
  // Lines joined by CR LF; SetAsText splits on CR LF, LF or CR.
  std::string GetAsText() const;
  void SetAsText(std::string_view Value);
  std::string GetCommaText() const;
  void SetCommaText(std::string_view Value);
  std::string GetDelimitedText() const;
  void SetDelimitedText(std::string_view Value);
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName) const;
  void SaveToStream(TStream& Stream) const;
  // Sorts the list and keeps it sorted from then on (additions go to their place, lookups
  // bisect and are case-sensitive; Insert, SetStrings and moves are refused or skipped).
  void Sort();
  TDuplicates GetDuplicates() const;
  void SetDuplicates(TDuplicates Value);
  char32_t GetDelimiter() const;
  void SetDelimiter(char32_t Value);

  // ----- Properties
  int Count() const { return GetCount(); }
  int Capacity() const { return GetCapacity(); }
  void setCapacity(int Value) { SetCapacity(Value); }
  TDuplicates Duplicates() const { return GetDuplicates(); }
  void setDuplicates(TDuplicates Value) { SetDuplicates(Value); }
  char32_t Delimiter() const { return GetDelimiter(); }
  void setDelimiter(char32_t Value) { SetDelimiter(Value); }
  std::string CommaText() const { return GetCommaText(); }
  void setCommaText(std::string_view Value) { SetCommaText(Value); }
  std::string DelimitedText() const { return GetDelimitedText(); }
  void setDelimitedText(std::string_view Value) { SetDelimitedText(Value); }
  std::string Text() const { return GetAsText(); }
  void setText(std::string_view Value) { SetAsText(Value); }
  std::string Strings(int Index) const { return GetStrings(Index); }
  void setStrings(int Index, const std::string& S) { SetStrings(Index, S); }
  TObject* Objects(int Index) const { return GetObjects(Index); }
  void setObjects(int Index, TObject* AObject) { SetObjects(Index, AObject); }
  std::string Names(int Index) const { return GetNames(Index); }
  std::string Values(std::string_view Name) const { return GetValues(Name); }
  void setValues(std::string_view Name, std::string_view S) { SetValues(Name, S); }
  // A caller holds the list through LockList (information only).
  bool Locked() const noexcept { return FLocked.load(std::memory_order_acquire); }

  // ----- Locking
  TInternalStringList* LockList();
  void UnlockList();

  // ----- Lookups with move to top
  // Swaps two lines when both indexes are below Count; a negative index does nothing.
  void Exchange(int Index1, int Index2);
  // True when S is in the list (IndexOf); a line found above index 100 moves to index 0.
  bool ExistsAndMovetoTop(std::string_view S);
  // Inserts S with AObject at Index when S is absent (IndexOf); when present above index 100 it
  // moves to index 0; otherwise nothing happens (AObject is not stored).
  void InsertObject(int Index, const std::string& S, TObject* AObject);
  // Inserts S with AObject at Index, also when S is already present.
  void AllwayInsertObject(int Index, const std::string& S, TObject* AObject);
  // The object of the line IndexOf finds; nullptr when S is absent.
  TObject* FindObject(std::string_view S);
  // As FindObject; with MoveOnTop, a line found above LimitFromMove also moves to index 0.
  TObject* FindObject(std::string_view S, bool MoveOnTop, int LimitFromMove);

private:
  // Moves line Index to the top unless the list is sorted. Under the lock.
  void MoveToTop(int Index);

  std::atomic<bool> FLocked{false};
  int FLockDepth = 0;  // nested LockList calls of the holder; under FLock
  std::unique_ptr<TInternalStringList> FStringList;
  mutable TCriticalSection FLock;
};

}  // namespace orvane
ORVANE_PUBLIC_END
