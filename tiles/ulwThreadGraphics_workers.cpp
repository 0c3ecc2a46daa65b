// The disk writer and the hand-back worker.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "tiles/ulwThreadGraphics.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Writes the stream to FileName through a temporary file in the same folder (ReplaceFile), so a
// pool that reads the disk cache meanwhile never sees a half-written tile. Raises on failure.
void writeTileFile(const std::string& FileName, const TMemoryStream& Stream) {
  const fs::path target(FileName);
  // A bare file name has no parent path, and create_directories would fail on an empty one, hence
  // the test.
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // The view borrows the stream's memory without copying, so the stream must stay unchanged until
  // ReplaceFile returns.
  const std::string_view bytes(reinterpret_cast<const char*>(Stream.Memory()), Stream.Bytes().size());
  std::string why;
  if (!ReplaceFile(FileName, bytes, &why)) throw EFCreateError(why);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TThreadSaveTile

TThreadSaveTile::TThreadSaveTile(bool ACreateSuspended, uint32_t AInterval)
    : TThread(ACreateSuspended), FInterval(AInterval) {}

TThreadSaveTile::~TThreadSaveTile() {
  // Joining comes first, so the drain below runs with no worker beside it. The loop ends even when
  // writes fail, because each doSave call takes one entry off the list.
  StopAndJoin();
  // What is still queued is written now.
  while (doSave()) {
  }
}

TThreadSaveTilePtr TThreadSaveTile::Create(bool ACreateSuspended, uint32_t AInterval) {
  // A running writer's thread starts with the first file queued.
  TThreadSaveTilePtr writer = TThread::New<TThreadSaveTile>(true, AInterval);
  writer->FStartForJob = !ACreateSuspended;
  return writer;
}

void TThreadSaveTile::TerminatedSet() {
  _FTerminated.store(true);
  // Execute may be asleep in either of its two waits, so both events are set, after the flag that
  // it tests on waking.
  FEvent.SetEvent();
  FEventJob.SetEvent();
}

void TThreadSaveTile::Execute() {
  const auto Stopping = [this] { return Terminated() || _FTerminated.load(); };
  while (!Stopping()) {
    // Nothing queued: sleep until Add brings a file (no wake-up every interval while idle).
    while (FList.Count() == 0 && !Stopping()) FEventJob.WaitFor(INFINITE);
    if (Stopping()) break;
    // The time-out is the normal way on and paces the writes: with an interval of 10 ms, five
    // queued files take at least 50 ms. A signal ends the pause early without writing.
    if (FEvent.WaitFor(FInterval.load()) == wrSignaled) {
      if (Terminated() || _FTerminated.load()) break;
      continue;
    }
    doSave();
  }
}

// Returns false only when the list was empty. True means that an entry was taken, whether or not
// its write succeeded.
bool TThreadSaveTile::doSave() {
  std::string FileName;
  TTileInfo* Tile = nullptr;
  {
    const TLockedStringList List(FList);
    const bool Any = List->Count() > 0;
    if (Any) {
      FileName = List->Strings(0);
      Tile = static_cast<TTileInfo*>(List->Objects(0));
      List->Delete(0);
    }
    if (!Any) return false;
  }
  // The entry is off the list before the write, so Remove and Clear never see it again.
  try {
    // A failed write is dropped without a retry. The exception must not leave here, since it would
    // end the thread or escape the destructor, and the tile must still be released below.
    if (!FileName.empty() && Tile) writeTileFile(FileName, *Tile->Stream());
  } catch (...) {
  }
  if (Tile) Tile->Release();
  return true;
}

// Takes over one reference to Tile from the caller. It is given back once: here when the writer is
// terminated, otherwise by doSave, Remove or Clear.
void TThreadSaveTile::Add(const std::string& FileName, TTileInfo* Tile) {
  if (!Tile) return;
  if (_FTerminated.load()) {
    Tile->Release();
    return;
  }
  FList.AddObject(FileName, Tile);
  if (FStartForJob) StartForJob();
  // Signalled after the entry is listed, so the woken worker finds it.
  FEventJob.SetEvent();
}

void TThreadSaveTile::Remove(const std::string& FileName) {
  TTileInfo* Tile = nullptr;
  {
    const TLockedStringList List(FList);
    for (int I = 0; I < List->Count(); ++I) {
      if (List->Strings(I) == FileName) {
        Tile = static_cast<TTileInfo*>(List->Objects(I));
        List->Delete(I);
        break;
      }
    }
  }
  if (Tile) Tile->Release();
}

void TThreadSaveTile::Clear() {
  std::vector<TTileInfo*> Tiles;
  {
    const TLockedStringList List(FList);
    for (int I = 0; I < List->Count(); ++I) Tiles.push_back(static_cast<TTileInfo*>(List->Objects(I)));
    List->Clear();
  }
  // Releasing waits until the list is unlocked, so no tile code runs under that lock.
  for (TTileInfo* Tile : Tiles)
    if (Tile) Tile->Release();
}

int32_t TThreadSaveTile::Count() const { return FList.Count(); }

void TThreadSaveTile::doTermine() {
  // Queued files are released unwritten here, whereas the destructor writes those it still finds.
  // This call does not wait for the thread.
  Clear();
  _FTerminated.store(true);
  FEvent.SetEvent();
  FEventJob.SetEvent();
}

// ---------------------------------------------------------------------------------------------
// TThreadSendObject

TThreadSendObject::TThreadSendObject(bool ACreateSuspended, TNotifyEvent Event)
    : TThread(ACreateSuspended), FNotifyEvent(std::move(Event)) {}

TThreadSendObject::~TThreadSendObject() {
  StopAndJoin();
  Clear();
}

TThreadSendObjectPtr TThreadSendObject::Create(bool ACreateSuspended, TNotifyEvent Event) {
  // A running sender's thread starts with the first object queued.
  TThreadSendObjectPtr sender = TThread::New<TThreadSendObject>(true, std::move(Event));
  sender->FStartForJob = !ACreateSuspended;
  return sender;
}

void TThreadSendObject::TerminatedSet() {
  _FTerminated.store(true);
  // Execute passes this token to runSync. If the cancelled call never ran, Execute deletes the
  // object itself.
  FDispatchToken.cancel();
  {
    std::lock_guard<std::mutex> Lock(FList_m);
    FWaitForJob.store(false);
  }
  FEventJob.SetEvent();
}

// True means the queue now owns Value; on false it stays with the caller. A pointer already queued
// is refused, as it would otherwise be handed over or deleted twice.
bool TThreadSendObject::Add(TObject* Value) {
  if (!Value) return false;
  {
    std::lock_guard<std::mutex> Lock(FList_m);
    if (_FTerminated.load()) return false;
    for (TObject* O : FList)
      if (O == Value) return false;
    // Execute also takes from the front, so the newest goes first: A, B and C queued before the
    // worker looks come out as C, B, A.
    FList.insert(FList.begin(), Value);
    // Cleared under the lock that guards the insertion. Otherwise Execute could see an empty list,
    // then raise the flag after this line and sleep with an object queued.
    FWaitForJob.store(false);
  }
  if (FStartForJob) StartForJob();
  FEventJob.SetEvent();
  return true;
}

void TThreadSendObject::Remove(TObject* Value) {
  bool Found = false;
  {
    std::lock_guard<std::mutex> Lock(FList_m);
    for (auto It = FList.begin(); It != FList.end(); ++It) {
      if (*It == Value) {
        FList.erase(It);
        Found = true;
        break;
      }
    }
  }
  // Only an object still queued is deleted; one that Execute has already taken is left alone.
  if (Found) delete Value;
}

int32_t TThreadSendObject::Count() const {
  std::lock_guard<std::mutex> Lock(FList_m);
  return static_cast<int32_t>(FList.size());
}

void TThreadSendObject::Clear() {
  std::vector<TObject*> Objects;
  {
    std::lock_guard<std::mutex> Lock(FList_m);
    // Swapping empties the list under the lock and leaves the deletions for later. A destructor
    // that calls back into this class would otherwise block on the non-recursive mutex.
    Objects.swap(FList);
    if (!_FTerminated.load()) FWaitForJob.store(true);
  }
  for (TObject* O : Objects) delete O;
}

void TThreadSendObject::doTermine() {
  Clear();
  _FTerminated.store(true);
  {
    std::lock_guard<std::mutex> Lock(FList_m);
    // Clear has just raised the flag if the worker was not yet terminated, so it is lowered again
    // before the wake-up.
    FWaitForJob.store(false);
  }
  FEventJob.SetEvent();
}

void TThreadSendObject::Execute() {
  const auto Stopping = [this] { return Terminated() || _FTerminated.load(); };
  while (!Stopping()) {
    while (FWaitForJob.load() && !Stopping()) FEventJob.WaitFor(INFINITE);
    if (Stopping()) break;
    TObject* Object = nullptr;
    {
      std::lock_guard<std::mutex> Lock(FList_m);
      if (FList.empty()) {
        // Nothing left: wait for the next Add (which clears the flag under this lock).
        FWaitForJob.store(true);
        continue;
      }
      Object = FList.front();
      FList.erase(FList.begin());
    }
    bool Taken = false;
    try {
      Dispatcher().runSync(
          [&] {
            // Set before the handler runs, because from here the handler owns the object. If it
            // throws, the deletion after the catch is skipped and nothing is freed twice.
            Taken = true;
            if (FNotifyEvent)
              FNotifyEvent(Object);
            else
              delete Object;
          },
          &FDispatchToken);
    } catch (...) {
    }
    if (!Taken) delete Object;
  }
}

}  // namespace orvane
