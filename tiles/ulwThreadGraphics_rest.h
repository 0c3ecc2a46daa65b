// Two general workers besides the tile pools: the REST worker TThreadRest, which runs the web
// requests of each host one after another (those of different hosts at once, so that a slow
// server holds only its own requests) and hands each answer to its requester on the main
// thread, and the
// process-wide image pool TThreadGraphicPool, which fetches the pictures of markers and icons.
//
// Threads. TThreadRest: requests are queued on the main thread and run on a lane of the worker:
// one thread per host (scheme, host and port of the address) with requests in hand, at most
// MaxLanes at once, each with its own client. A request's worker method (Execute) runs on a
// lane too and must not touch controls or shapes; its lane is that of its address's host (one
// lane for addresses without a host). The completion method runs on the main thread through a
// synchronous call. The reply cache is shared by the lanes under its lock. Requests are
// recycled by their creator under its lock.
//
// TThreadGraphicPool: one worker for the whole process fetches the queued keys (data URIs,
// files, http(s) addresses) into byte buffers; decoding happens on the main thread in
// getGraphic, only for pictures that are asked for. Listeners run on the main thread through a
// synchronous call once the queue is empty; a listener detached before that call runs is not
// called. Decoded pictures are shared: the pool and every marker showing a picture hold a
// std::shared_ptr to it, so neither Remove, ClearAndFree nor the end of the pool frees a picture
// that a marker still shows.
//
// Failures of the pool: a key that can never be fetched (a 4xx answer, a missing file, broken
// Base64, bytes that are not an image) fails for good at once; a network error or a 5xx answer
// is tried again, after the other keys, up to MaxAttempts times. A key that failed for good
// leaves the queue (so the listeners still run and the other pictures show), is not fetched
// again by getGraphic, and keeps the reason (getError) until Remove or ClearAndFree forgets it.
//
// In the VCL build the worker decodes: fetched bytes of a PNG or JPEG picture are decoded on the
// worker and held at once (there are no fetched bytes waiting, and getGraphic only answers held
// pictures or queues the key). Bytes of any other kind, and PNG or JPEG bytes that do not
// decode, take the pool's error image (ErrorTile): held under the key when one is set, else the
// key fails for good ("not an image"). Either way the key leaves the queue and the listeners run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TRestDataCreator;
class TRestData;

// A worker method of a request: runs on the worker instead of the built-in request and fills
// the answer itself.
using TRestExecute = std::function<void(TRestData* Data)>;

// One request and its answer.
class TRestData : public TObject {
public:
  explicit TRestData(TRestDataCreator* Parent);
  ~TRestData() override;
  TRestData(const TRestData&) = delete;
  TRestData& operator=(const TRestData&) = delete;

  // Gives the request back: its address, answer, methods and tags are emptied and its id becomes
  // -1, and the holder that runs it (the worker's completion step) returns it to its creator for
  // reuse. Nothing happens without a creator. A requester calls it from its completion method
  // when it is done with the answer. Abort does the same.
  void Release();
  void Abort() { Release(); }

  const std::string& Url() const noexcept { return FUrl; }
  TMemoryStream& Response() noexcept { return FResponse; }
  // The answer text of a POST request.
  const std::string& StringResponse() const noexcept { return FStringResponse; }
  void setStringResponse(const std::string& Value) { FStringResponse = Value; }
  // The answer's bytes decoded as UTF-8 once (empty when they are not UTF-8); setting it replaces
  // the answer by the UTF-8 bytes of the text and stores the text in StringResponse.
  std::string DataStringResponse();
  void setDataStringResponse(const std::string& Value);
  // The answer text: DataStringResponse.
  std::string getDataString() { return DataStringResponse(); }
  // HTTP status of the answer; 0 for an answer from the reply cache or a worker method, -1 when
  // the request failed before an answer.
  int32_t ResponseCode() const noexcept { return FResponseCode; }
  // Why the built-in request failed, as ServiceRequest words it ("no answer from <host>: <the
  // transport's reason>", "<host>: HTTP status <status>: <start of the page>"); "" after a 2xx
  // answer, an answer from the reply cache or a worker method.
  const std::string& Error() const noexcept { return FError; }
  TObject* TagObject = nullptr;
  TObject* TagObject2 = nullptr;
  // The request id: unique and increasing over the process (-1 once recycled).
  int64_t TickCount() const noexcept { return FTickCount; }
  const TNotifyEvent& ReNotify() const noexcept { return FreNotify; }

private:
  friend class TRestDataCreator;
  friend class TThreadRest;
  void reset();

  TRestDataCreator* FParent;
  std::string FUrl;
  TMemoryStream FResponse;
  std::string FStringResponse;
  bool FDecoded = false;
  std::string FDecodedText;
  int32_t FResponseCode = -1;
  std::string FError;
  TRestExecute FExecute;
  TNotifyEvent FNotify;
  TNotifyEvent FreNotify;
  int64_t FTickCount = -1;
};

// Hands out requests, recycling up to 5 of them.
class TRestDataCreator : public TObject {
public:
  explicit TRestDataCreator(TulwHttp* eHttp = nullptr);
  ~TRestDataCreator() override;
  TRestDataCreator(const TRestDataCreator&) = delete;
  TRestDataCreator& operator=(const TRestDataCreator&) = delete;

  // A recycled or new request with these fields; its id is a fresh request id.
  std::unique_ptr<TRestData> getRestData(const std::string& Url, TNotifyEvent eNotify, TObject* eTagObject,
                                         TObject* eTagObject2);
  std::unique_ptr<TRestData> getRestData(const std::string& Url, TNotifyEvent eNotify, TRestExecute eExecute,
                                         TObject* eTagObject, TObject* eTagObject2);
  // Keeps the request for reuse (emptied, id -1) while fewer than 5 are kept; else frees it.
  void releaseRestData(std::unique_ptr<TRestData> Value);
  // Frees the requests kept for reuse.
  void Clear();
  int32_t CachedCount() const;
  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

private:
  std::vector<std::unique_ptr<TRestData>> FRestDataCache;
  mutable TCriticalSection FCritSect;
  int32_t FMaxCache = 5;
  TulwHttp* FHttp;
};

// The REST worker. Create it with TThreadRest::Create; its owner stops it with doTermine (or by
// freeing it), which waits for the thread; requests still queued are then freed unanswered.
class TThreadRest;
using TThreadRestPtr = TThreadPtr<TThreadRest>;

class TThreadRest : public TThread, public TObject {
public:
  TThreadRest(bool ACreateSuspended, TNotifyEvent Event);
  ~TThreadRest() override;
  static TThreadRestPtr Create(bool ACreateSuspended, TNotifyEvent Event = {});

  // Queues a request and returns its id; -1 when the worker is terminated or a request of the
  // same address (letter case ignored) is already queued. eNotify runs on the main thread with
  // the request as sender; eExecute, when given, runs on the worker instead of the built-in
  // request.
  //
  // The built-in request: an answer in the reply cache (3 hours, 50 entries) is served from it;
  // a "post@" address (core/ulwHttp_service.h: "post@<URL>?<body>") is POSTed, anything else is
  // a GET, both by ServiceRequest with the lane's client. Only answers with a 2xx status
  // enter the reply cache: an error answer reaches the completion method (ResponseCode) and is
  // asked again next time.
  int64_t Add(const std::string& Url, TNotifyEvent eNotify, TObject* eTagObject);
  int64_t Add(const std::string& Url, TNotifyEvent eNotify, TRestExecute eExecute, TObject* eTagObject);
  int64_t Add(const std::string& Url, TNotifyEvent eNotify, TNotifyEvent rNotify, TRestExecute eExecute,
              TObject* eTagObject, TObject* eTagObject2);
  // Drops the queued request of that address (letter case ignored).
  void Remove(const std::string& Url);
  int32_t Count() const;
  // Frees every queued request.
  void Clear();
  // Stops the worker and waits for its thread. Requests still queued are freed.
  void doTermine();
  bool isTerminated() const noexcept { return _FTerminated.load(); }

  // The reply cache's validity in ms (3 hours by default) and a way to forget an answer.
  void setCacheTime(int64_t Ms);
  void RemoveFromCache(const std::string& Url);
  // The settings of GET requests (the limits of a map-service request, skMapService): each lane's
  // client takes them when it starts a request. Configure it before queuing requests.
  TulwHttp& Http() { return *FHttp; }

  // The most hosts whose requests run at once.
  static constexpr int32_t MaxLanes = 8;
  // The lane of an address: its scheme, host and port in lower case (of the URL of a "post@"
  // address); "" for an address without them.
  static std::string LaneOf(const std::string& Url);

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  struct TLane {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  int64_t queue(std::unique_ptr<TRestData> Data);
  // Starts the first queued request whose lane is free on a thread of its own; false when there
  // is none (or MaxLanes run). Worker thread.
  bool startNext();
  // Joins the lanes that ended (All: every lane). Worker thread.
  void reapLanes(bool All);
  // Runs one request with Http, then hands it to its completion method and gives it back.
  void runRequest(std::unique_ptr<TRestData> Data, TulwHttp& Http);

  TLWQueryDataCacheList FCache;
  std::mutex FCache_m;
  std::unique_ptr<TulwHttp> FHttp;
  std::atomic<bool> _FTerminated{false};
  TRestDataCreator FRestDataCreator;
  TNotifyEvent FNotifyEvent;
  TEvent FEventJob{false, false};
  mutable std::mutex FList_m;  // guards FList
  std::deque<std::unique_ptr<TRestData>> FList;
  std::set<std::string> FBusyLanes;  // under FList_m: the lanes running a request
  // Worker thread: the running and ended lanes, and a client per lane (used by its lane only).
  std::vector<std::unique_ptr<TLane>> FLanes;
  std::map<std::string, std::unique_ptr<TulwHttp>> FClients;
  bool FStartForJob = false;  // made running: the thread starts with the first request
};

// ---------------------------------------------------------------------------------------------
// A listener of the image pool: the owner identifies it for Detach.
struct TNotifyEventGraphic {
  const void* Owner = nullptr;
  TNotifyEvent Event;
};

class TThreadGraphicPool;
using TThreadGraphicPoolPtr = TThreadPtr<TThreadGraphicPool>;

class TThreadGraphicPool : public TThread, public TObject {
public:
  TThreadGraphicPool(bool ACreateSuspended, uint32_t AInterval);
  ~TThreadGraphicPool() override;

  // The process-wide pool, created on first use (interval 8 ms, running): attaches Event for
  // Owner and counts one reference.
  static TThreadGraphicPool* GetThreadGraphicPool(const void* Owner, TNotifyEvent Event);
  // Detaches Owner's listener and drops one reference; the last release stops the pool, empties
  // it, waits for its thread and frees it. Main thread.
  static void ReleaseThreadGraphicPool(const void* Owner);
  // The shared pool, nil when none exists.
  static TThreadGraphicPool* SharedPool();
  // Number of references to the shared pool.
  static int32_t SharedPoolReferences();

  // Main thread. The picture of the key: held already, or decoded now from the fetched bytes;
  // nil while it is not available yet (the key is then queued) or when it failed for good
  // (isFailed, getError).
  std::shared_ptr<TBitmap> getGraphic(const std::string& url_Filename);
  // Holds Graphic for the key unless one is held already.
  void setGraphic(const std::string& url_Filename, std::shared_ptr<TBitmap> Graphic);
  // A picture is held for the key.
  bool isValid(const std::string& Url) const;
  // A count that grows each time any pool of the process forgets pictures (Remove, ClearAndFree,
  // destruction): a key found valid stays valid in its pool while the count is unchanged.
  static uint64_t Removals() noexcept { return sRemovals.load(); }
  // Forgets the key: the held picture (holders keep their own reference), fetched bytes and a
  // failure. FreeGraphic is accepted for callers that ask for it; a picture is freed only when
  // its last holder lets it go.
  void Remove(const std::string& Url, bool FreeGraphic = true);
  // Queue the key at the head (refused: empty, "@..." keys, keys queued, held or failed, and a
  // terminated pool). Beyond 200 queued keys, Add first drops the keys after the middle and
  // AddTop keeps only the first n div 4 + 1.
  void Add(const std::string& Url);
  void AddTop(const std::string& Url);
  void Delete(const std::string& Url);
  // Empties the queue.
  void Clear();
  // Forgets every held picture, fetched bytes and failure, and empties the queue.
  void ClearAndFree();
  // Queued keys; fetched bytes not yet decoded; held pictures.
  int32_t Count() const;
  int32_t GraphicCount() const;
  int32_t HeldCount() const;
  // The key failed for good, and why ("HTTP 404", "file not found", ...). Main thread or any.
  bool isFailed(const std::string& Url) const;
  std::string getError(const std::string& Url) const;

  void Attach(const void* Owner, TNotifyEvent Event);
  void Detach(const void* Owner);
  int32_t ListenerCount() const;
  void setPause(bool Value);
  bool Pause() const noexcept { return FPause.load(); }
  // Time-outs of the downloads (connect and whole request), ms. Default 3000 and 0: a request
  // time of 0 or less gives each download the limits of a tile request (ApplyTileRequestLimits:
  // its deadline, body cap and low-speed cut) and the read time-out _IDHTTP_READTIMEOUT, so a
  // picture behind a slow one waits seconds at most.
  void setTimeouts(int32_t ConnectMs, int32_t RequestMs);
  // Attempts for a key whose failure may heal (network errors, 5xx). Default 3.
  void setMaxAttempts(int32_t Value) noexcept { FMaxAttempts.store(Value < 1 ? 1 : Value); }
#if LW_VCL
  // The picture held for keys whose bytes are no picture (nil as created: such keys fail).
  // Main thread.
  std::shared_ptr<TBitmap> ErrorTile() const;
  void setErrorTile(std::shared_ptr<TBitmap> Value);
#endif
  // Stops the worker (a download under way is aborted). Any thread.
  void doTermine();
  bool isTerminated() const noexcept { return _FTerminated.load(); }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  void addKey(const std::string& Url, bool Top);
  // Fetches the key at the head; true when something was settled (stored or failed for good).
  bool DoGraphic();
  // Fetches the key into Bytes; "" on success, else the reason; Permanent tells whether the
  // failure may heal.
  std::string fetch(const std::string& Key, std::vector<uint8_t>& Bytes, bool& Permanent);
  void callListeners();

  std::unique_ptr<TulwHttp> FlwHttp;
  std::atomic<bool> _FTerminated{false};
  std::atomic<bool> FPause{false};
  std::atomic<int32_t> FMaxAttempts{3};
  std::atomic<int32_t> FConnectMs{3000};
  std::atomic<int32_t> FRequestMs{0};
  TEvent FEventJob{false, false};
  TEvent FEventPause{false, false};
  TEvent FEvent{false, false};
  std::atomic<uint32_t> FInterval;
  static inline std::atomic<uint64_t> sRemovals{1};
  mutable std::mutex FLock;  // guards everything below
  std::vector<TNotifyEventGraphic> FSends;
  std::deque<std::string> FList;
  std::map<std::string, int32_t> FAttempts;
  std::map<std::string, std::shared_ptr<TBitmap>> FGraphics;
  std::map<std::string, std::vector<uint8_t>> FStreams;
  std::map<std::string, std::string> FFailed;
#if LW_VCL
  std::shared_ptr<TBitmap> FErrorTile;
#endif
  int32_t FOkForSend = 0;
  bool FStartForJob = false;  // the shared pool: the thread starts with the first key queued
};

// ---------------------------------------------------------------------------------------------
// Single requests on a thread of their own, offered to hosts (nothing in the library starts
// one). Start returns the owner's handle: destroying it cancels the request (a running transfer
// is aborted), waits for the thread and drops the call back that is still queued, so no thread
// outlives its object or the program's statics. The call back runs on the main thread; the
// owner may destroy the object from inside it.

class TThreadTile;
using TThreadTilePtr = TThreadPtr<TThreadTile>;

// Downloads one tile address into a stream, with the limits of a tile request.
class TThreadTile : public TThread, public TObject {
public:
  using TOnTile = std::function<void(TThreadTile* Sender)>;
  // Starts the download; OnTile runs on the main thread (posted) when it ends, unless
  // cancelled.
  static TThreadTilePtr Start(const std::string& Url, TOnTile OnTile);
  ~TThreadTile() override;
  // Main thread or any: OnTile will not run; a running transfer is aborted.
  void Cancel() noexcept;
  bool Cancelled() const noexcept { return FCancel.load(); }
  // The download is still running.
  bool Busy() const noexcept { return FBusy.load(); }
  const std::string& Url() const noexcept { return FUrl; }
  // The HTTP status (-1 when the transfer failed) and the bytes (empty unless the status is 200).
  int32_t Status() const noexcept { return FStatus; }
  TMemoryStream& Stream() noexcept { return FStream; }

protected:
  void Execute() override;
  void TerminatedSet() override { Cancel(); }

private:
  friend class TThread;
  TThreadTile(const std::string& Url, TOnTile OnTile);

  std::string FUrl;
  TOnTile FOnTile;
  TulwHttp FHttp;
  TMemoryStream FStream;
  int32_t FStatus = -1;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FBusy{true};
};

class TThreadUriStream;
using TThreadUriStreamPtr = TThreadPtr<TThreadUriStream>;

// Loads a file or an http(s) address, encodes its bytes as Base64 into Uri and replaces every
// "%data%" in Data with it; OnDone then runs on the main thread (posted), unless cancelled. A load that fails leaves Uri empty and Data unchanged.
class TThreadUriStream : public TThread, public TObject {
public:
  using TOnDone = std::function<void(TThreadUriStream* Sender)>;
  static TThreadUriStreamPtr Start(const std::string& FileOrUrl, const std::string& Data, TOnDone OnDone);
  ~TThreadUriStream() override;
  void Cancel() noexcept;
  bool Cancelled() const noexcept { return FCancel.load(); }
  bool Busy() const noexcept { return FBusy.load(); }
  const std::string& Uri() const noexcept { return FUri; }
  const std::string& Data() const noexcept { return FData; }

protected:
  void Execute() override;
  void TerminatedSet() override { Cancel(); }

private:
  friend class TThread;
  TThreadUriStream(const std::string& FileOrUrl, const std::string& Data, TOnDone OnDone);

  std::string FSource;
  std::string FData;
  std::string FUri;
  TOnDone FOnDone;
  TulwHttp FHttp;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FBusy{true};
};

}  // namespace orvane
ORVANE_PUBLIC_END
