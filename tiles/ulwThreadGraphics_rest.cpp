// The REST worker and the process-wide image pool.
#include "tiles/ulwThreadGraphics_rest.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "platform/lwClock.h"
#include "platform/lwDispatcher.h"
#include "platform/lwEncoding.h"
#include "platform/lwImageCodecs.h"

namespace orvane {

namespace {

// Request ids: the tick count in milliseconds, raised past the last id handed out, so two
// requests of the same millisecond never share an id.
int64_t nextRequestId() {
  static std::atomic<int64_t> last{0};
  int64_t id = NowMs();
  int64_t prev = last.load();
  for (;;) {
    // With the clock at 5000 and the last id also 5000, the result is 5001, and a third request in
    // that millisecond gets 5002.
    const int64_t next = std::max(id, prev + 1);
    // A failed exchange loads the current value into prev, so the next turn counts on from the id
    // another thread has just taken.
    if (last.compare_exchange_weak(prev, next)) return next;
  }
}

constexpr std::string_view kDataUriPng = "data:image/png;base64,";

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// =============================================================================================
// TRestData

TRestData::TRestData(TRestDataCreator* Parent) : FParent(Parent) {}

TRestData::~TRestData() = default;

void TRestData::Release() {
  // Requests are held by unique_ptr: the holder gives the object back to the creator
  // (releaseRestData); here it is emptied as the creator keeps it.
  if (FParent == nullptr) return;
  // The methods stay until the creator keeps it: Release may run inside the completion method.
  FUrl.clear();
  FResponse.Clear();
  FStringResponse.clear();
  FDecoded = false;
  FDecodedText.clear();
  FResponseCode = -1;
  FError.clear();
  FTickCount = -1;
  TagObject = nullptr;
  TagObject2 = nullptr;
}

// Goes further than Release by also dropping the three methods, so an object waiting in the
// creator's cache keeps nothing alive that they captured.
void TRestData::reset() {
  FUrl.clear();
  FResponse.Clear();
  FStringResponse.clear();
  FDecoded = false;
  FDecodedText.clear();
  FResponseCode = -1;
  FError.clear();
  FTickCount = -1;
  FExecute = nullptr;
  FNotify = nullptr;
  FreNotify = nullptr;
  TagObject = nullptr;
  TagObject2 = nullptr;
}

// Decodes the raw bytes once and keeps the result. Bytes that are not valid UTF-8 give an empty
// string, while FResponse still holds them. Writing to FResponse after the first call does not
// change the text returned here.
std::string TRestData::DataStringResponse() {
  if (!FDecoded) {
    FDecoded = true;
    const auto& bytes = FResponse.Bytes();
    std::string text(bytes.begin(), bytes.end());
    FDecodedText = IsValidUtf8(text) ? std::move(text) : std::string();
  }
  return FDecodedText;
}

// Makes the raw bytes, the string and the decoded text agree. FDecoded is set, so
// DataStringResponse returns Value as it is, without the UTF-8 check. The stream is rewound so a
// reader starts at the first byte.
void TRestData::setDataStringResponse(const std::string& Value) {
  FResponse.Clear();
  if (!Value.empty()) FResponse.Write(Value.data(), static_cast<int64_t>(Value.size()));
  FResponse.Seek(0, soFromBeginning);
  FStringResponse = Value;
  FDecoded = true;
  FDecodedText = Value;
}

// =============================================================================================
// TRestDataCreator

TRestDataCreator::TRestDataCreator(TulwHttp* eHttp) : FHttp(eHttp) {}

TRestDataCreator::~TRestDataCreator() = default;

std::unique_ptr<TRestData> TRestDataCreator::getRestData(const std::string& Url, TNotifyEvent eNotify,
                                                         TObject* eTagObject, TObject* eTagObject2) {
  return getRestData(Url, std::move(eNotify), nullptr, eTagObject, eTagObject2);
}

// Takes an object from the cache or makes one; the lock covers just the cache, since the object
// then belongs to this call alone. Cached objects were reset on their way in, so FreNotify is
// empty here until TThreadRest::Add sets it.
std::unique_ptr<TRestData> TRestDataCreator::getRestData(const std::string& Url, TNotifyEvent eNotify,
                                                         TRestExecute eExecute, TObject* eTagObject,
                                                         TObject* eTagObject2) {
  std::unique_ptr<TRestData> data;
  {
    TLockGuard lock(FCritSect);
    if (!FRestDataCache.empty()) {
      data = std::move(FRestDataCache.back());
      FRestDataCache.pop_back();
    }
  }
  if (!data) data = std::make_unique<TRestData>(this);
  data->FUrl = Url;
  data->FNotify = std::move(eNotify);
  data->FExecute = std::move(eExecute);
  data->TagObject = eTagObject;
  data->TagObject2 = eTagObject2;
  data->FTickCount = nextRequestId();
  return data;
}

// Keeps the object for reuse while the cache holds fewer than FMaxCache; otherwise it is destroyed
// with the parameter. Null is ignored. The reset must come before the push, because getRestData
// fills in its own fields and clears nothing else.
void TRestDataCreator::releaseRestData(std::unique_ptr<TRestData> Value) {
  if (!Value) return;
  TLockGuard lock(FCritSect);
  if (static_cast<int32_t>(FRestDataCache.size()) < FMaxCache) {
    Value->reset();
    FRestDataCache.push_back(std::move(Value));
  }
}

// Objects handed out at this moment are not touched; they can still come back through
// releaseRestData.
void TRestDataCreator::Clear() {
  TLockGuard lock(FCritSect);
  FRestDataCache.clear();
}

int32_t TRestDataCreator::CachedCount() const {
  TLockGuard lock(FCritSect);
  return static_cast<int32_t>(FRestDataCache.size());
}

// =============================================================================================
// TThreadRest

TThreadRest::TThreadRest(bool ACreateSuspended, TNotifyEvent Event)
    : TThread(ACreateSuspended), FHttp(std::make_unique<TulwHttp>()), FNotifyEvent(std::move(Event)) {
  // startNext copies the settings of this client into a lane's client before each request, so
  // limits set here reach the lanes.
  ApplyServiceLimits(FHttp->Client(), skMapService);
}

// The thread must be joined before the members go, because Execute and its lanes use the queue,
// the cache and the clients. The flag and the abort come first so that the join does not sit
// through a running download.
TThreadRest::~TThreadRest() {
  _FTerminated.store(true);
  FHttp->setAbort(true);
  StopAndJoin();
  Clear();
}

TThreadRestPtr TThreadRest::Create(bool ACreateSuspended, TNotifyEvent Event) {
  // A running worker's thread starts with the first request queued.
  TThreadRestPtr rest = TThread::New<TThreadRest>(true, std::move(Event));
  // For a worker created suspended this stays false, and queue then adds requests without starting
  // the thread.
  rest->FStartForJob = !ACreateSuspended;
  return rest;
}

// Returns the request's id, or -1 when the worker is stopping or the address is already waiting.
// The id is read first because Data is moved away below.
int64_t TThreadRest::queue(std::unique_ptr<TRestData> Data) {
  const int64_t id = Data->TickCount();
  {
    std::lock_guard<std::mutex> lock(FList_m);
    // Tested under the list lock so that it fits with doTermine, which sets the flag and later
    // calls Clear: a request is either refused here or was added early enough for Clear to remove
    // it.
    if (_FTerminated.load()) return -1;
    // Compares without regard to case, and just with waiting requests. A running one has left
    // FList, so its address can be queued again and then waits for the same lane. The methods of a
    // refused duplicate are not called.
    for (const auto& queued : FList)
      if (SameText(queued->Url(), Data->Url())) {
        FRestDataCreator.releaseRestData(std::move(Data));
        return -1;
      }
    FList.push_back(std::move(Data));
  }
  if (FStartForJob) StartForJob();
  FEventJob.SetEvent();
  return id;
}

int64_t TThreadRest::Add(const std::string& Url, TNotifyEvent eNotify, TObject* eTagObject) {
  return Add(Url, std::move(eNotify), TNotifyEvent{}, nullptr, eTagObject, nullptr);
}

int64_t TThreadRest::Add(const std::string& Url, TNotifyEvent eNotify, TRestExecute eExecute, TObject* eTagObject) {
  return Add(Url, std::move(eNotify), TNotifyEvent{}, std::move(eExecute), eTagObject, nullptr);
}

int64_t TThreadRest::Add(const std::string& Url, TNotifyEvent eNotify, TNotifyEvent rNotify, TRestExecute eExecute,
                         TObject* eTagObject, TObject* eTagObject2) {
  // Saves preparing an object for a stopping worker; queue repeats the test under the lock, where
  // it is decisive.
  if (_FTerminated.load()) return -1;
  auto data = FRestDataCreator.getRestData(Url, std::move(eNotify), std::move(eExecute), eTagObject, eTagObject2);
  data->FreNotify = std::move(rNotify);
  return queue(std::move(data));
}

// Drops a waiting request without calling its methods; a request already running is not affected.
// One match is enough, since queue lets no address in twice.
void TThreadRest::Remove(const std::string& Url) {
  std::lock_guard<std::mutex> lock(FList_m);
  for (auto it = FList.begin(); it != FList.end(); ++it)
    if (SameText((*it)->Url(), Url)) {
      FList.erase(it);
      return;
    }
}

int32_t TThreadRest::Count() const {
  std::lock_guard<std::mutex> lock(FList_m);
  return static_cast<int32_t>(FList.size());
}

void TThreadRest::Clear() {
  // Declared before the lock so that it is destroyed after the lock is released: the requests, and
  // whatever their methods captured, are then freed without holding FList_m.
  std::deque<std::unique_ptr<TRestData>> gone;
  std::lock_guard<std::mutex> lock(FList_m);
  gone.swap(FList);
}

// Stops the worker and returns once its thread has ended. The abort precedes the wait to cut
// downloads short, and Clear follows it, when no lane can be using the queue any more.
void TThreadRest::doTermine() {
  _FTerminated.store(true);
  FHttp->setAbort(true);
  Terminate();
  WaitFor();
  Clear();
}

void TThreadRest::TerminatedSet() {
  _FTerminated.store(true);
  // Without this signal Execute could stay in its unlimited wait and not see the flag.
  FEventJob.SetEvent();
}

void TThreadRest::setCacheTime(int64_t Ms) {
  std::lock_guard<std::mutex> lock(FCache_m);
  FCache.setCacheTime(Ms);
}

void TThreadRest::RemoveFromCache(const std::string& Url) {
  std::lock_guard<std::mutex> lock(FCache_m);
  FCache.Remove(Url);
}

std::string TThreadRest::LaneOf(const std::string& Url) {
  const std::string url = ServiceCallUrl(Url);
  const std::string_view target = url;
  const size_t scheme = target.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t end = target.find_first_of("/?#", scheme + 3);
  return AsciiLowerCase(target.substr(0, end));
}

// This thread hands out work and leaves the requests to the lanes. It starts lanes without pausing
// until startNext finds nothing it can start, then sleeps until a request is queued, a lane ends
// or the worker stops.
void TThreadRest::Execute() {
  while (!Terminated() && !_FTerminated.load()) {
    reapLanes(false);
    if (!startNext()) FEventJob.WaitFor(INFINITE);
  }
  // The lanes' clients abort on the termination flag; wake their waits and join them (a lane
  // waiting for the main thread is let through by the owner's WaitFor).
  for (auto& client : FClients) client.second->Client().Wake();
  // The lanes' code uses this object, so each one has to be joined before Execute returns.
  reapLanes(true);
}

void TThreadRest::reapLanes(bool All) {
  for (auto it = FLanes.begin(); it != FLanes.end();) {
    if (All || (*it)->Done.load()) {
      // A lane whose request ran on the dispatching thread has no thread to join.
      if ((*it)->Thread.joinable()) (*it)->Thread.join();
      it = FLanes.erase(it);
    } else {
      ++it;
    }
  }
}

// Starts the oldest waiting request whose lane is free, and returns false if there is none or
// MaxLanes are busy. With A1, A2, B1 queued and A's lane busy, B1 starts and A2 keeps its place,
// so a slow host does not hold up the others.
bool TThreadRest::startNext() {
  std::unique_ptr<TRestData> data;
  std::string lane;
  {
    std::lock_guard<std::mutex> lock(FList_m);
    if (static_cast<int32_t>(FBusyLanes.size()) >= MaxLanes) return false;
    for (auto it = FList.begin(); it != FList.end(); ++it) {
      std::string key = LaneOf((*it)->Url());
      if (FBusyLanes.count(key) != 0) continue;
      data = std::move(*it);
      FList.erase(it);
      lane = std::move(key);
      FBusyLanes.insert(lane);
      break;
    }
    if (!data) return false;
    // Clients of idle lanes are let go once there are many.
    if (FClients.size() > static_cast<size_t>(4 * MaxLanes))
      std::erase_if(FClients, [&](const auto& c) { return FBusyLanes.count(c.first) == 0; });
  }
  // A host's client is kept between its requests. Only one lane per key runs at a time, so no two
  // threads share a client, and the trimming above spares keys that are still busy.
  std::unique_ptr<TulwHttp>& slot = FClients[lane];
  if (!slot) {
    slot = std::make_unique<TulwHttp>();
    // The client watches the worker's own flag, so setting _FTerminated is enough to abort the
    // download of each lane.
    slot->Client().setAbortFlag(&_FTerminated);
  }
  TulwHttp* client = slot.get();
  client->Client().CopySettingsFrom(FHttp->Client());
  auto worker = std::make_unique<TLane>();
  TLane* raw = worker.get();
  auto run = [this, raw, client, lane, request = std::move(data)]() mutable {
    runRequest(std::move(request), *client);
    {
      // The key is freed before the event is signalled. The other way round, the dispatcher could
      // wake, find the host still busy and go back to sleep with requests waiting.
      std::lock_guard<std::mutex> lock(FList_m);
      FBusyLanes.erase(lane);
    }
    raw->Done.store(true);
    FEventJob.SetEvent();
  };
  // The closure owns the request. Holding it through a shared pointer keeps it intact when the
  // thread cannot be created, so the fallback below can still run it.
  auto task = std::make_shared<decltype(run)>(std::move(run));
  try {
    raw->Thread = std::thread([task] { (*task)(); });
  } catch (const std::system_error&) {
    (*task)();  // no thread to be had: the request runs here
  }
  // The lane may already be done by now; the next reapLanes call collects it.
  FLanes.push_back(std::move(worker));
  return true;
}

// Answers a request in one of three ways: by its own FExecute, from the cache, or over HTTP. The
// first two report code 0, the last the HTTP status. The completion method then runs on the main
// thread, and the object goes back to the creator.
void TThreadRest::runRequest(std::unique_ptr<TRestData> Data, TulwHttp& Http) {
  TRestData* data = Data.get();
  try {
    if (data->FExecute) {
      data->FExecute(data);
      data->FResponseCode = 0;
    } else {
      std::string cached;
      {
        std::lock_guard<std::mutex> lock(FCache_m);
        // An empty string counts as not cached, so the address is then requested.
        cached = FCache.Get(data->Url());
      }
      if (!cached.empty()) {
        data->setDataStringResponse(cached);
        data->FResponseCode = 0;
      } else {
        const std::string& url = data->Url();
        // A GET, or a POST for a "post@" address, with the lane's client.
        const TServiceCall call = ServiceCallOf(url);
        TServiceAnswer got = ServiceRequest(Http, "", call);
        data->FResponseCode = got.Status;
        data->FError = std::move(got.Error);
        data->FResponse.Clear();
        if (!got.Body.empty()) data->FResponse.WriteBuffer(got.Body.data(), static_cast<int64_t>(got.Body.size()));
        data->FResponse.Seek(0, soFromBeginning);
        const std::string answer = data->DataStringResponse();
        // Only a POST fills FStringResponse here; after a GET the text is read through
        // DataStringResponse.
        if (call.Method == hmPost) data->FStringResponse = answer;
        // Only successful answers are kept: an error page must not stand for the answer.
        if (data->FResponseCode >= 200 && data->FResponseCode < 300) {
          std::lock_guard<std::mutex> lock(FCache_m);
          FCache.Add(answer, url);
        }
      }
    }
  } catch (...) {
    // Whatever was gathered becomes the answer; the completion method decides.
  }
  if (Terminated() || _FTerminated.load()) return;
  // Synchronize waits for the call, so capturing locals by reference is sound, and the lane stays
  // busy until the completion method returns. The flag is tested again inside because the worker
  // may have been stopped during that wait.
  Synchronize([&] {
    if (!_FTerminated.load() && data->FNotify) data->FNotify(data);
  });
  // The object is reset for reuse here, so a completion method must not keep the pointer it was
  // given.
  FRestDataCreator.releaseRestData(std::move(Data));
}

// =============================================================================================
// TThreadGraphicPool

namespace {
std::mutex gPoolLock;  // guards the shared pool and its count
TThreadGraphicPool* gPool = nullptr;
int32_t gPoolCount = 0;

// Frees the shared pool at the end of the process when a user forgot to release it.
struct TPoolReaper {
  // Static objects are destroyed in reverse order of definition, so gPoolLock, defined above,
  // still exists here.
  ~TPoolReaper() {
    std::lock_guard<std::mutex> lock(gPoolLock);
    if (gPool) {
      gPool->doTermine();
      gPool->Clear();
      TThreadDeleter{}(gPool);
      gPool = nullptr;
    }
  }
} gPoolReaper;
}  // namespace

TThreadGraphicPool::TThreadGraphicPool(bool ACreateSuspended, uint32_t AInterval)
    : TThread(ACreateSuspended), FlwHttp(std::make_unique<TulwHttp>()), FInterval(AInterval) {}

TThreadGraphicPool::~TThreadGraphicPool() {
  _FTerminated.store(true);
  FlwHttp->setAbort(true);
  StopAndJoin();
  // sRemovals rises wherever held pictures are let go: here, in Remove and in ClearAndFree.
  ++sRemovals;
}

// Makes the pool on first use. The count rises with each call, also for an owner that is already
// attached, so each call needs its own ReleaseThreadGraphicPool. gPoolLock is taken before the
// pool's FLock, here and in the release.
TThreadGraphicPool* TThreadGraphicPool::GetThreadGraphicPool(const void* Owner, TNotifyEvent Event) {
  std::lock_guard<std::mutex> lock(gPoolLock);
  if (gPool == nullptr) {
    // Its thread starts with the first picture asked for.
    gPool = new TThreadGraphicPool(true, 8);
    gPool->FStartForJob = true;
  }
  gPool->Attach(Owner, std::move(Event));
  ++gPoolCount;
  return gPool;
}

void TThreadGraphicPool::ReleaseThreadGraphicPool(const void* Owner) {
  TThreadGraphicPool* gone = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPoolLock);
    if (gPool == nullptr) return;
    gPool->Detach(Owner);
    if (gPoolCount > 0) --gPoolCount;
    if (gPoolCount == 0) {
      gone = gPool;
      // The pointer is cleared under the lock, but the pool is stopped outside it, since joining
      // the worker can take a while. A caller arriving meanwhile gets a new pool instead of
      // waiting.
      gPool = nullptr;
    }
  }
  if (gone) {
    gone->doTermine();
    gone->Clear();
    TThreadDeleter{}(gone);
  }
}

// Returns null when there is no pool, and does not raise the count: the pointer is good only while
// some user holds a reference.
TThreadGraphicPool* TThreadGraphicPool::SharedPool() {
  std::lock_guard<std::mutex> lock(gPoolLock);
  return gPool;
}

int32_t TThreadGraphicPool::SharedPoolReferences() {
  std::lock_guard<std::mutex> lock(gPoolLock);
  return gPoolCount;
}

// fetch reads both values before each download, so a running download keeps its old limits. A
// RequestMs of 0 or less selects the general read timeout.
void TThreadGraphicPool::setTimeouts(int32_t ConnectMs, int32_t RequestMs) {
  FConnectMs.store(ConnectMs);
  FRequestMs.store(RequestMs);
}

// Returns a picture at once or null, without waiting for a download. Null means that the key has
// failed, which isFailed tells, or that it is queued and should be asked for again later. Fetched
// bytes are decoded on the calling thread, outside the lock, so that the worker and other callers
// can go on.
std::shared_ptr<TBitmap> TThreadGraphicPool::getGraphic(const std::string& url_Filename) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(FLock);
    auto held = FGraphics.find(url_Filename);
    if (held != FGraphics.end()) return held->second;
    if (FFailed.count(url_Filename) != 0) return nullptr;
    auto fetched = FStreams.find(url_Filename);
    if (fetched == FStreams.end()) {
      // Not fetched yet: queue it (below, outside the lock).
    } else {
      bytes = std::move(fetched->second);
      FStreams.erase(fetched);
    }
  }
  if (bytes.empty()) {
    addKey(url_Filename, false);
    return nullptr;
  }
  auto bitmap = std::make_shared<TBitmap>();
  std::string error;
  if (!DecodeImage(bytes.data(), bytes.size(), *bitmap, &error) || bitmap->IsEmpty()) {
    std::lock_guard<std::mutex> lock(FLock);
    // The failure is remembered, so the key is not fetched again until Remove or ClearAndFree
    // forgets it.
    FFailed[url_Filename] = "not an image: " + (error.empty() ? std::string("empty") : error);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(FLock);
  // If another thread stored a picture for this key meanwhile, emplace keeps that one, and the
  // caller gets the stored picture instead of its own.
  auto [it, inserted] = FGraphics.emplace(url_Filename, bitmap);
  return it->second;
}

void TThreadGraphicPool::setGraphic(const std::string& url_Filename, std::shared_ptr<TBitmap> Graphic) {
  if (!Graphic) return;
  std::lock_guard<std::mutex> lock(FLock);
  // A picture already held under this key stays; to replace it, call Remove first.
  FGraphics.emplace(url_Filename, std::move(Graphic));
}

bool TThreadGraphicPool::isValid(const std::string& Url) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FGraphics.count(Url) != 0;
}

// Forgets the picture, the bytes, the error and the attempts, so the key can be fetched afresh. A
// place in the queue is left alone; Delete takes that away. Callers holding the shared pointer
// keep their bitmap.
void TThreadGraphicPool::Remove(const std::string& Url, bool /*FreeGraphic*/) {
  std::lock_guard<std::mutex> lock(FLock);
  FGraphics.erase(Url);
  ++sRemovals;
  FStreams.erase(Url);
  FFailed.erase(Url);
  FAttempts.erase(Url);
}

// Puts a key at the front, where DoGraphic takes its next one, so the latest request is served
// first. Ignored are empty keys, keys starting with '@', and keys already held, fetched, failed or
// queued; a queued key is not moved up, even with Top.
void TThreadGraphicPool::addKey(const std::string& Url, bool Top) {
  if (Url.empty() || Url[0] == '@' || _FTerminated.load()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FGraphics.count(Url) != 0 || FStreams.count(Url) != 0 || FFailed.count(Url) != 0) return;
    if (std::find(FList.begin(), FList.end(), Url) != FList.end()) return;
    const size_t n = FList.size();
    // Cuts from the back, where the longest-waiting keys are. With 201 queued, Top leaves 51 and a
    // plain add leaves 100, before the new key goes in. Dropped keys must be asked for again.
    if (n > 200) FList.resize(Top ? n / 4 + 1 : n / 2);
    FList.push_front(Url);
  }
  if (FStartForJob) StartForJob();
  FEventJob.SetEvent();
}

void TThreadGraphicPool::Add(const std::string& Url) { addKey(Url, false); }
void TThreadGraphicPool::AddTop(const std::string& Url) { addKey(Url, true); }

void TThreadGraphicPool::Delete(const std::string& Url) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = std::find(FList.begin(), FList.end(), Url);
  if (it != FList.end()) FList.erase(it);
}

void TThreadGraphicPool::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FList.clear();
}

void TThreadGraphicPool::ClearAndFree() {
  std::lock_guard<std::mutex> lock(FLock);
  FGraphics.clear();
  ++sRemovals;
  FStreams.clear();
  FFailed.clear();
  FAttempts.clear();
  FList.clear();
}

int32_t TThreadGraphicPool::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FList.size());
}

// Counts fetched bytes still waiting to be decoded by getGraphic, while HeldCount counts finished
// pictures. With LW_VCL the worker decodes by itself and adds nothing to FStreams.
int32_t TThreadGraphicPool::GraphicCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FStreams.size());
}

int32_t TThreadGraphicPool::HeldCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FGraphics.size());
}

bool TThreadGraphicPool::isFailed(const std::string& Url) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFailed.count(Url) != 0;
}

std::string TThreadGraphicPool::getError(const std::string& Url) const {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FFailed.find(Url);
  return it == FFailed.end() ? std::string() : it->second;
}

// An owner has one listener at most: a second Attach with the same owner leaves the first handler
// in place.
void TThreadGraphicPool::Attach(const void* Owner, TNotifyEvent Event) {
  if (!Event) return;
  std::lock_guard<std::mutex> lock(FLock);
  for (const auto& listener : FSends)
    if (listener.Owner == Owner) return;
  FSends.push_back(TNotifyEventGraphic{Owner, std::move(Event)});
}

void TThreadGraphicPool::Detach(const void* Owner) {
  std::lock_guard<std::mutex> lock(FLock);
  FSends.erase(std::remove_if(FSends.begin(), FSends.end(),
                              [&](const TNotifyEventGraphic& l) { return l.Owner == Owner; }),
               FSends.end());
}

int32_t TThreadGraphicPool::ListenerCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FSends.size());
}

// A pause takes effect between two pictures; a download under way is finished. Resuming needs the
// signal because Execute waits without a time limit.
void TThreadGraphicPool::setPause(bool Value) {
  FPause.store(Value);
  if (!Value) FEventPause.SetEvent();
}

// Unlike TThreadRest::doTermine, this does not wait for the thread; the destructor joins it.
void TThreadGraphicPool::doTermine() {
  _FTerminated.store(true);
  FlwHttp->setAbort(true);
  Terminate();
}

void TThreadGraphicPool::TerminatedSet() {
  _FTerminated.store(true);
  FlwHttp->setAbort(true);
  // Execute can be asleep in three places: paused, without work, or in the interval between
  // pictures. Each has its own event, so all three are signalled.
  FEventPause.SetEvent();
  FEventJob.SetEvent();
  FEvent.SetEvent();
}

void TThreadGraphicPool::Execute() {
  const auto stopping = [this] { return Terminated() || _FTerminated.load(); };
  while (!stopping()) {
    while (FPause.load() && !stopping()) FEventPause.WaitFor(INFINITE);
    if (stopping()) break;
    if (Count() == 0) {
      FEventJob.WaitFor(INFINITE);
      continue;
    }
    // The interval spaces the pictures out. FEvent is signalled only to stop, so a timeout is the
    // normal way on to DoGraphic.
    if (FEvent.WaitFor(FInterval.load()) == wrSignaled) break;
    try {
      DoGraphic();
    } catch (...) {
    }
  }
}

// Loads the bytes of a key from a PNG data URI, an HTTP address or a local file. An empty result
// means success, otherwise it is the reason. Permanent matters only with a reason and tells
// DoGraphic whether another attempt is pointless; it stays true for bad Base64 and file errors.
std::string TThreadGraphicPool::fetch(const std::string& Key, std::vector<uint8_t>& Bytes, bool& Permanent) {
  Permanent = true;
  if (startsWithNoCase(Key, kDataUriPng)) {
    TMemoryStream stream;
    if (!Decode64ToStream(Key.substr(kDataUriPng.size()), &stream) || stream.Size() == 0)
      return "broken Base64 data";
    Bytes = stream.Bytes();
    return {};
  }
  if (startsWithNoCase(Key, "http://") || startsWithNoCase(Key, "https://")) {
    // The limits are read before each download (worker thread, the only user of the client).
    const int32_t requestMs = FRequestMs.load();
    FlwHttp->setConnexionTimout(FConnectMs.load());
    ApplyTileRequestLimits(FlwHttp->Client());
    if (requestMs > 0) {
      FlwHttp->setResponseTimout(requestMs);
      FlwHttp->Client().setRequestDeadline(requestMs);
    } else {
      FlwHttp->setResponseTimout(_IDHTTP_READTIMEOUT.load());
    }
    TMemoryStream stream;
    const int32_t status = FlwHttp->Get(Key, &stream);
    if (status == 200) {
      Bytes = stream.Bytes();
      return {};
    }
    if (status < 0) {
      // A negative status is treated as a passing failure, so the key may be tried again.
      Permanent = false;
      return "download failed";
    }
    // A 404 is final, while a 503 may be retried. Any other status below 500 is final too, since
    // only 200 counts as success.
    Permanent = status < 500;
    return "HTTP " + std::to_string(status);
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Key, ec)) return "file not found";
  try {
    TMemoryStream stream;
    stream.LoadFromFile(Key);
    Bytes = stream.Bytes();
  } catch (const std::exception& e) {
    return std::string("file unreadable: ") + e.what();
  }
  return {};
}

#if LW_VCL
namespace {
// The worker's decoding of this build: a picture for PNG or JPEG bytes that decode, else nil
// with the reason.
std::shared_ptr<TBitmap> decodeOnWorker(std::vector<uint8_t>& Bytes, std::string& Error) {
  // The type is checked before decoding, so only PNG and JPEG get through here. Bytes is moved
  // from and must not be used by the caller afterwards.
  TMemoryStream stream;
  stream.Bytes() = std::move(Bytes);
  const TStreamType type = GetStreamType(&stream);
  if (type != stPng && type != stJpeg) {
    Error = "not an image";
    return nullptr;
  }
  auto bitmap = std::make_shared<TBitmap>();
  std::string why;
  if (!DecodeImage(stream.Memory(), static_cast<size_t>(stream.Size()), *bitmap, &why) || bitmap->IsEmpty()) {
    Error = "not an image: " + (why.empty() ? std::string("empty") : why);
    return nullptr;
  }
  return bitmap;
}
}  // namespace

std::shared_ptr<TBitmap> TThreadGraphicPool::ErrorTile() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FErrorTile;
}

// The tile stands in for bytes that arrived but did not decode. Such a key then counts as held,
// not failed, and keeps the tile it was given even if another is set later.
void TThreadGraphicPool::setErrorTile(std::shared_ptr<TBitmap> Value) {
  std::lock_guard<std::mutex> lock(FLock);
  FErrorTile = std::move(Value);
}
#endif

// Handles the key at the front of the queue. The key stays in FList during the download, so addKey
// recognises it as a duplicate and Delete can still cancel it. Returns true when the key is
// settled, whether it succeeded or failed.
bool TThreadGraphicPool::DoGraphic() {
  std::string key;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (_FTerminated.load() || FList.empty()) return false;
    key = FList.front();
  }
  std::vector<uint8_t> bytes;
  bool permanent = true;
  const std::string error = fetch(key, bytes, permanent);
  if (_FTerminated.load()) return false;
#if LW_VCL
  std::string undecodable;
  std::shared_ptr<TBitmap> decoded;
  if (error.empty()) decoded = decodeOnWorker(bytes, undecodable);
#endif
  bool empty = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Searched for again because keys may have been added in front or removed while the lock was
    // free.
    auto queued = std::find(FList.begin(), FList.end(), key);
    if (queued == FList.end()) return false;  // removed meanwhile
    FList.erase(queued);
    if (error.empty()) {
#if LW_VCL
      if (decoded)
        FGraphics.emplace(key, std::move(decoded));
      else if (FErrorTile)
        FGraphics.emplace(key, FErrorTile);
      else
        FFailed[key] = undecodable;
#else
      FStreams[key] = std::move(bytes);
#endif
      FAttempts.erase(key);
      ++FOkForSend;
    } else if (!permanent && ++FAttempts[key] < FMaxAttempts.load()) {
      // May heal: tried again after the other keys.
      FList.push_back(key);
      // With FMaxAttempts at 3, the first and second passing failures lead here, and the third
      // falls through to FFailed below. A permanent failure goes there at once.
      return false;
    } else {
      FFailed[key] = error;
      FAttempts.erase(key);
      ++FOkForSend;
    }
    empty = FList.empty();
  }
  // Listeners are called when the queue runs empty, not for each picture, so a batch of tiles
  // causes one round of calls.
  if (empty) callListeners();
  return true;
}

// Runs the listeners on the main thread while the worker waits. They are called from a copy and
// without FLock, so a listener may call getGraphic, Attach or Detach without blocking on the lock.
void TThreadGraphicPool::callListeners() {
  Synchronize([this] {
    std::vector<TNotifyEventGraphic> listeners;
    {
      std::lock_guard<std::mutex> lock(FLock);
      listeners = FSends;
      FOkForSend = 0;
    }
    for (const auto& listener : listeners) {
      // A listener detached by an earlier one in this round is skipped.
      bool attached = false;
      {
        std::lock_guard<std::mutex> lock(FLock);
        for (const auto& l : FSends)
          if (l.Owner == listener.Owner) attached = true;
      }
      if (attached && listener.Event) listener.Event(this);
    }
  });
}

// =============================================================================================
// Single-request threads

TThreadTile::TThreadTile(const std::string& Url, TOnTile OnTile)
    : TThread(false), FUrl(Url), FOnTile(std::move(OnTile)) {}

// Cancel first, so the join does not wait for a whole download; Execute uses the client and the
// stream, which must outlive it.
TThreadTile::~TThreadTile() {
  Cancel();
  StopAndJoin();
}

TThreadTilePtr TThreadTile::Start(const std::string& Url, TOnTile OnTile) {
  return TThread::New<TThreadTile>(Url, std::move(OnTile));
}

// The flag keeps the handler from being called, and the abort breaks off the transfer.
void TThreadTile::Cancel() noexcept {
  FCancel.store(true);
  FHttp.setAbort(true);
}

void TThreadTile::Execute() {
  try {
    ApplyTileRequestLimits(FHttp.Client());
    FStatus = FHttp.Get(FUrl, &FStream);
    // The body of an error page is dropped, so the handler sees an empty stream and the status. An
    // exception gives status -1 and an empty stream.
    if (FStatus != 200) FStream.Clear();
    FStream.Seek(0, soFromBeginning);
  } catch (...) {
    FStatus = -1;
    FStream.Clear();
  }
  // Cleared before the handler is queued, so the handler already finds the object idle.
  FBusy.store(false);
  // Dropped when the object goes first. The handler is called through a copy: the owner may
  // destroy the object (and its handler) from inside it.
  Queue([this] {
    if (FCancel.load() || !FOnTile) return;
    const TOnTile onTile = FOnTile;
    onTile(this);
  });
}

TThreadUriStream::TThreadUriStream(const std::string& FileOrUrl, const std::string& Data, TOnDone OnDone)
    : TThread(false), FSource(FileOrUrl), FData(Data), FOnDone(std::move(OnDone)) {}

TThreadUriStream::~TThreadUriStream() {
  Cancel();
  StopAndJoin();
}

TThreadUriStreamPtr TThreadUriStream::Start(const std::string& FileOrUrl, const std::string& Data, TOnDone OnDone) {
  return TThread::New<TThreadUriStream>(FileOrUrl, Data, std::move(OnDone));
}

void TThreadUriStream::Cancel() noexcept {
  FCancel.store(true);
  FHttp.setAbort(true);
}

// Loads a file or address, encodes it as Base64 and puts the text in place of each "%data%" in
// FData. If nothing was loaded, FUri stays empty and the placeholders remain, but OnDone is still
// called unless cancelled.
void TThreadUriStream::Execute() {
  try {
    TMemoryStream stream;
    bool loaded = false;
    if (startsWithNoCase(FSource, "http://") || startsWithNoCase(FSource, "https://")) {
      ApplyTileRequestLimits(FHttp.Client());
      loaded = FHttp.Get(FSource, &stream) == 200;
    } else {
      std::error_code ec;
      if (std::filesystem::is_regular_file(FSource, ec)) {
        stream.LoadFromFile(FSource);
        loaded = true;
      }
    }
    if (loaded && stream.Size() > 0) {
      const auto& bytes = stream.Bytes();
      FUri = Encode64String(std::string(bytes.begin(), bytes.end()));
      size_t at = 0;
      static constexpr std::string_view kPlace = "%data%";
      while ((at = FData.find(kPlace, at)) != std::string::npos) {
        FData.replace(at, kPlace.size(), FUri);
        // The search goes on behind the inserted text. For "a%data%b" and "QUJD" the match is at
        // 1, and the next search starts at 5, on the "b".
        at += FUri.size();
      }
    }
  } catch (...) {
    FUri.clear();
  }
  FBusy.store(false);
  if (FCancel.load()) return;
  // Queued, not waited for: an owner that destroys the object from inside OnDone would wait for
  // this thread while it waits for the call.
  Queue([this] {
    // Tested again because Cancel may come between queueing and this call.
    if (FCancel.load() || !FOnDone) return;
    const TOnDone onDone = FOnDone;
    onDone(this);
  });
}

}  // namespace orvane
