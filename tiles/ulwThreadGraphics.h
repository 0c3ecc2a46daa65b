// The worker threads and object pools of the tile engine: the tile request TTileInfo and its
// recycling factory, the download pool thread TThreadTilePool, the disk writer TThreadSaveTile,
// the hand-back worker TThreadSendObject and the memory-stream pool TMemoryStreamFactory.
//
// The road of one tile: the main thread takes a request from a pool's factory, fills it and
// queues it (get). The pool thread takes the newest queued request, fills its stream from the
// application's stream source, a local store, the network or the disk cache, decodes vector
// tiles, decodes raster tiles (PNG, JPEG) into a bitmap that travels with the request, and hands
// the request back to the main thread through the dispatcher: a posted call for results, a
// synchronous call for network failures (777). The main thread only inserts what the pool
// decoded into the memory cache. Calls a pool still has queued when it is freed never run; the
// requests they carry go back to their factory.
//
// Ownership: a request belongs to one holder at a time (its factory, a queue, a step, the
// dispatcher's queue, the hand-back, the disk writer); each holder gives it back with Release.
// A request handed out by a factory keeps that factory alive until it comes back, so a factory
// outlives every thread and queue that may still release requests to it, also after the pool
// that made it was freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_timer.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "tiles/vector_tile.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TTileInfoFactory;

// Holds a TThreadStringList's lock for a scope and gives access to its inner list.
class TLockedStringList {
public:
  explicit TLockedStringList(TThreadStringList& List) : FList(List), FInner(List.LockList()) {}
  ~TLockedStringList() { FList.UnlockList(); }
  TLockedStringList(const TLockedStringList&) = delete;
  TLockedStringList& operator=(const TLockedStringList&) = delete;
  TInternalStringList& operator*() const noexcept { return *FInner; }
  TInternalStringList* operator->() const noexcept { return FInner; }

private:
  TThreadStringList& FList;
  TInternalStringList* FInner;
};

// Error codes of a request (besides 0 and the HTTP statuses).
constexpr int32_t TILE_ERROR_NO_DATA = 666;       // empty or unrecognised bytes, nothing allowed
constexpr int32_t TILE_ERROR_NETWORK = 777;       // the transfer failed before an answer
constexpr int32_t TILE_ERROR_FILE_UNREADABLE = 999;  // the disk file exists but cannot be read

// The kind of tile bytes: GetStreamType's image and vector kinds, and stGeoJSON for text whose
// first character (after blanks and a UTF-8 byte-order mark) is "{" or "[" (GeoJSON and UTF-grid
// tiles). stNone for a null stream and anything else. The position is 0 afterwards.
TStreamType DetectTileStreamType(TStream* Stream);

// What the pool that served a request made of its raster bytes.
enum TTileBitmapState : uint8_t {
  tbsNone,     // not decoded (not raster bytes, or not served by a pool): decode on storing
  tbsDecoded,  // the request holds the decoded bitmap (TileBitmap)
  tbsFailed    // raster bytes that are no usable image
};

// ---------------------------------------------------------------------------------------------
// One tile request and its result. Touched by one thread at a time (see the top of the file).
class TTileInfo : public TObject {
public:
  // A request with its own empty stream and no factory.
  TTileInfo();
  ~TTileInfo() override;
  TTileInfo(const TTileInfo&) = delete;
  TTileInfo& operator=(const TTileInfo&) = delete;

  // Gives the request back to its factory; a request without a factory is freed. The caller
  // must not touch it afterwards.
  void Release();

  // The stream's bytes as UTF-8 text when their detected type is stNone (an error page), the
  // empty text for images, vector and JSON tiles, "binary file" when they are not UTF-8.
  std::string DataString();
  // Decodes AStream (from its position) into the request's decoded vector tile, created on
  // first use. The decoder's errors propagate.
  void LoadTileVMT(TStream& AStream, int32_t TileSize);
  // Hands the decoded vector tile over (null when there is none) and forgets it.
  std::unique_ptr<TDecodedTile> PopTileVMT();
  // Decodes the whole stream (PNG or JPEG bytes) into a new bitmap held by the request, so the
  // main thread need not decode it: TileBitmapState becomes tbsDecoded, or tbsFailed (no bitmap)
  // when the bytes are no usable image. A failure makes the request a failed one: Error set,
  // ErrorCode 666 and ErrorReason telling why. Pool thread; nothing but the request is touched.
  bool LoadTileBitmap();
  // Hands the decoded bitmap over (null when there is none); the state goes back to tbsNone.
  std::unique_ptr<TBitmap> PopTileBitmap();
  // Forgets the decoded bitmap and its state.
  void ClearTileBitmap() noexcept;
  TTileBitmapState TileBitmapState() const noexcept { return FTileBitmapState; }
  // The bitmap still held by the request (null when none).
  const TBitmap* TileBitmap() const noexcept { return FTileBitmap.get(); }
  // Replaces the stream (null gives a new empty one) and returns the former stream. A bitmap
  // decoded from the former bytes is forgotten.
  std::unique_ptr<TMemoryStream> setStream(std::unique_ptr<TMemoryStream> AStream);
  // StreamType = the detected type of the stream (DetectTileStreamType).
  TStreamType UpdateStreamType();

  // ---- properties
  const std::shared_ptr<TTileInfoFactory>& TileInfoFactory() const noexcept { return FTileInfoFactory; }
  void setTileInfoFactory(std::shared_ptr<TTileInfoFactory> Value) { FTileInfoFactory = std::move(Value); }
  const std::string& ZXY() const noexcept { return FZXY; }
  void setZXY(const std::string& Value) { FZXY = Value; }
  TObject* Data() const noexcept { return FData; }
  void setData(TObject* Value) noexcept { FData = Value; }
  const std::string& Style() const noexcept { return FStyle; }
  void setStyle(const std::string& Value) { FStyle = Value; }
  // The server's CacheEpoch when the request was queued.
  uint64_t CacheEpoch() const noexcept { return FCacheEpoch; }
  void setCacheEpoch(uint64_t Value) noexcept { FCacheEpoch = Value; }
  const std::string& ServerName() const noexcept { return FServerName; }
  void setServerName(const std::string& Value) { FServerName = Value; }
  const std::string& LocalFilename() const noexcept { return FLocalFilename; }
  void setLocalFilename(const std::string& Value) { FLocalFilename = Value; }
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value) { FUrl = Value; }
  TTileServer TileServer() const noexcept { return FTileServer; }
  void setTileServer(TTileServer Value) noexcept { FTileServer = Value; }
  int32_t ThreadIndex() const noexcept { return FThreadIndex; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  void setErrorCode(int32_t Value) noexcept { FErrorCode = Value; }
  int32_t X() const noexcept { return FX; }
  void setX(int32_t Value) noexcept { FX = Value; }
  int32_t Y() const noexcept { return FY; }
  void setY(int32_t Value) noexcept { FY = Value; }
  int32_t Z() const noexcept { return FZ; }
  void setZ(int32_t Value) noexcept { FZ = Value; }
  bool IsRecentFile() const noexcept { return FIsRecentFile; }
  void setIsRecentFile(bool Value) noexcept { FIsRecentFile = Value; }
  double MaxDayInCache() const noexcept { return FMaxDayInCache; }
  void setMaxDayInCache(double Value) noexcept { FMaxDayInCache = Value; }
  bool OnlyLocal() const noexcept { return FOnlyLocal; }
  void setOnlyLocal(bool Value) noexcept { FOnlyLocal = Value; }
  bool isUrl() const noexcept { return FIsUrl; }
  void setisUrl(bool Value) noexcept { FIsUrl = Value; }
  bool Error() const noexcept { return FError; }
  void setError(bool Value) noexcept { FError = Value; }
  // Not owned (the settings' error tile, which belongs to the tile server).
  TBitmap* ErrorTile() const noexcept { return FErrorTile; }
  void setErrorTile(TBitmap* Value) noexcept { FErrorTile = Value; }
  int32_t MaxReloadErrorTile() const noexcept { return FMaxReloadErrorTile; }
  void setMaxReloadErrorTile(int32_t Value) noexcept { FMaxReloadErrorTile = Value; }
  // The HTTP status the server answered the download with (0: no answer, or no download): a
  // failure the WinINet-style path reports as a network failure (777) may still be an answer.
  int32_t HttpStatus() const noexcept { return FHttpStatus; }
  void setHttpStatus(int32_t Value) noexcept { FHttpStatus = Value; }
  // Why the request failed, in English, when the pool knows it (bytes that do not decode, a
  // transfer that ended early, an error status, a page in place of the tile, named by its
  // title); empty otherwise. A download's reason travels with the hand-back and is stored on the
  // main thread, before the hand-back method runs. Cleared when the request is recycled.
  const std::string& ErrorReason() const noexcept { return FErrorReason; }
  void setErrorReason(const std::string& Value) { FErrorReason = Value; }
  // Never null; owned by the request.
  TMemoryStream* Stream() const noexcept { return FStream.get(); }
  TStreamType StreamType() const noexcept { return FStreamType; }
  const TOnMapServerTilePath& GetTileFilename() const noexcept { return FGetTileFilename; }
  void setGetTileFilename(TOnMapServerTilePath Value) { FGetTileFilename = std::move(Value); }
  const TOnMapServerTileStream& GetTileStream() const noexcept { return FGetTileStream; }
  void setGetTileStream(TOnMapServerTileStream Value) { FGetTileStream = std::move(Value); }
  bool Last() const noexcept { return FLast; }
  bool Save() const noexcept { return FSave; }
  void setSave(bool Value) noexcept { FSave = Value; }
  const TOnLoadLocalStream& OnLoadLocalStream() const noexcept { return FOnLoadLocalStream; }
  void setOnLoadLocalStream(TOnLoadLocalStream Value) { FOnLoadLocalStream = std::move(Value); }
  // The decoded vector tile still owned by the request (null when none).
  const TDecodedTile* TileVMT() const noexcept { return FTileVMT.get(); }

private:
  friend class TTileInfoFactory;
  friend class TThreadTilePool;

  std::shared_ptr<TTileInfoFactory> FTileInfoFactory;  // set while out of its factory
  std::string FZXY;
  TObject* FData = nullptr;
  std::string FStyle;
  uint64_t FCacheEpoch = 0;
  std::string FServerName;
  std::string FLocalFilename;
  std::string FUrl;
  TTileServer FTileServer = tsOSM;
  int32_t FThreadIndex = 0;
  int32_t FErrorCode = 0;
  int32_t FX = 0;
  int32_t FY = 0;
  int32_t FZ = 0;
  bool FIsRecentFile = false;
  double FMaxDayInCache = 0.0;
  bool FOnlyLocal = false;
  bool FIsUrl = false;
  bool FError = false;
  TBitmap* FErrorTile = nullptr;
  int32_t FMaxReloadErrorTile = 0;
  int32_t FHttpStatus = 0;
  std::string FErrorReason;
  std::unique_ptr<TMemoryStream> FStream;
  TStreamType FStreamType = stNone;
  TOnMapServerTilePath FGetTileFilename;
  TOnMapServerTileStream FGetTileStream;
  bool FLast = false;
  bool FSave = false;
  TOnLoadLocalStream FOnLoadLocalStream;
  std::unique_ptr<TDecodedTile> FTileVMT;
  // The raster tile decoded by the pool, owned until the main thread takes it.
  std::unique_ptr<TBitmap> FTileBitmap;
  TTileBitmapState FTileBitmapState = tbsNone;
};

// ---------------------------------------------------------------------------------------------
// Keeps up to 32 recycled requests. Thread-safe: requests are released on the main thread, the
// pool threads and the disk writer. Create it with std::make_shared (the requests it hands out
// hold it alive).
class TTileInfoFactory : public TObject, public std::enable_shared_from_this<TTileInfoFactory> {
public:
  static constexpr int32_t MaxCache = 32;

  // Pre-creates 32 requests, each with its own stream.
  TTileInfoFactory();
  ~TTileInfoFactory() override;
  TTileInfoFactory(const TTileInfoFactory&) = delete;
  TTileInfoFactory& operator=(const TTileInfoFactory&) = delete;

  // The first kept request (server name and style cleared) or a new one, with reload counter
  // and error code 0, stamped with this factory. Other fields keep their last values.
  TTileInfo* GetTileInfo();
  // Keeps the request (stream rewound, reload counter 0, decoded vector tile and bitmap
  // dropped) while fewer than 32 are kept, else frees it. Null is ignored.
  void ReleaseTileInfo(TTileInfo* Value);
  // Frees every kept request.
  void Clear();
  // Requests kept.
  int32_t Count() const;

private:
  std::vector<TTileInfo*> FTiles;
  mutable TCriticalSection FCritSect;
  int32_t FMaxCache = MaxCache;
};

// ---------------------------------------------------------------------------------------------
// Keeps up to 25 released memory streams for reuse. Thread-safe.
class TMemoryStreamFactory : public TObject {
public:
  static constexpr int32_t MaxCache = 25;

  TMemoryStreamFactory() = default;
  ~TMemoryStreamFactory() override;
  TMemoryStreamFactory(const TMemoryStreamFactory&) = delete;
  TMemoryStreamFactory& operator=(const TMemoryStreamFactory&) = delete;

  // A kept stream or a new one; the caller owns it until it releases it.
  TMemoryStream* GetMemoryStream();
  // Keeps the stream, emptied, while fewer than 25 are kept, else frees it. Null is ignored.
  void ReleaseMemoryStream(TMemoryStream* Value);
  int32_t Count() const;

private:
  std::vector<TMemoryStream*> FStreams;
  mutable TCriticalSection FCritSect;
};

// ---------------------------------------------------------------------------------------------
// A download pool: one thread taking one request per interval from a newest-first queue.
//
// Create it with TThreadTilePool::Create (or TThread::New); freeing the returned pointer on the
// main thread stops the pool: its queued hand-backs are cancelled (a worker waiting in a
// synchronous hand-back is released), a running transfer is aborted, and the thread is joined
// while the main thread keeps running pending synchronous calls. Nothing of the pool runs after
// that.
//
// Main thread: get, isPending, Add, Remove, Clear, setPause, the settings and doTermine. The
// hooks of a request (URL builder, stream source, local-store hook) run on the pool thread; the
// hand-back method runs on the main thread and receives the request as Sender (it then owns it).
class TThreadTilePool;
using TThreadTilePoolPtr = TThreadPtr<TThreadTilePool>;

// Reads a disk cache file into a stream for the pools; raises when the file cannot be read.
using TTileFileReader = std::function<void(const std::string& FileName, TMemoryStream& Stream)>;

class TThreadTilePool : public TThread, public TObject {
public:
  static constexpr int32_t DefaultMaxTilesPending = 8;

  // ThreadIndex is stamped on every request queued here; AInterval is the pacing in ms; Event
  // receives every request handed back; SendList is kept but not used (pass null).
  TThreadTilePool(int32_t ThreadIndex, bool ACreateSuspended, uint32_t AInterval, TNotifyEvent Event,
                  TThreadStringList* SendList);
  ~TThreadTilePool() override;

  // Builds a pool and starts it unless ACreateSuspended.
  static TThreadTilePoolPtr Create(int32_t ThreadIndex, bool ACreateSuspended, uint32_t AInterval,
                                   TNotifyEvent Event, TThreadStringList* SendList = nullptr);

  // Takes the request, whatever the answer: the caller never touches it after the call.
  // Queues it at the head and returns false; a queue already holding MaxTilesPending + 1
  // requests releases its oldest ones to make room (the new request is never refused for that).
  // Returns true when the pool refused it, and the pool has then released it: the pool is
  // terminated, or the request in progress has the same key. Null returns true.
  bool get(TTileInfo* TileInfo);
  // The key is in progress or queued; a queued key moves to the head.
  bool isPending(const std::string& Url);
  // Appends at the tail unless the key is queued (then the request is released); Remove
  // releases and removes the queued request of that key.
  void Add(TTileInfo* TileInfo);
  void Remove(TTileInfo* TileInfo);
  // Releases every queued request (never the one in progress).
  void Clear();
  int32_t Count() const;

  void setPause(bool Value);
  bool Pause() const noexcept { return FPause.load(); }
  // Empties the queue and ends the loop; a running transfer is aborted. Main thread.
  void doTermine();
  bool isTerminated() const noexcept { return _FTerminated.load(); }
  // Inside a step or downloading.
  bool GetisDownLoad() const noexcept { return FisDownLoad.load() || FLoading.load(); }
  bool isDownLoad() const noexcept { return GetisDownLoad(); }

  // ---- settings (main thread; applied to the pool's HTTP client before its next transfer)
  void setUserAgent(const std::string& Value);
  std::string UserAgent() const;
  void setCustomHeader(const std::string& Header, const std::string& Value);
  std::string getCustomHeader(const std::string& Header) const;
  void setConnexionTimout(int32_t Value) noexcept { FConnexionTimeOut.store(Value); }
  void setResponseTimout(int32_t Value) noexcept { FResponseTimeOut.store(Value); }
  int32_t ConnexionTimeOut() const noexcept { return FConnexionTimeOut.load(); }
  int32_t ResponseTimeOut() const noexcept { return FResponseTimeOut.load(); }
  // The HTTP proxy of the next transfers (see THttpClient::setProxy); until it is called the
  // environment's proxy applies. A disconnect keeps it.
  void setProxyParams(const std::string& Server, int32_t Port, const std::string& Username,
                      const std::string& Password);
  // The next transfer uses a new HTTP client with the user agent "TLWOrvane/5.5" and no custom
  // header.
  void ForceDisconnect();
  void setUSE_WININET(bool Value) noexcept { FUSE_WININET.store(Value); }
  bool USE_WININET() const noexcept { return FUSE_WININET.load(); }
  // Values below 1 count as 1.
  void setMaxTilesPending(int32_t Value) noexcept { FMaxTilesPending.store(Value); }
  int32_t MaxTilesPending() const noexcept { return FMaxTilesPending.load(); }
  void setInterval(uint32_t Value) noexcept { FInterval.store(Value); }
  uint32_t Interval() const noexcept { return FInterval.load(); }

  int32_t ThreadIndex() const noexcept { return FThreadIndex; }
  // Successful downloads so far.
  int32_t GetCount() const noexcept { return FGetCount.load(); }
  const std::shared_ptr<TTileInfoFactory>& TileInfoFactory() const noexcept { return FTileInfoFactory; }

  // The reader of disk cache files used by every pool (empty: the default file read). For
  // tests that need a file that exists but cannot be read.
  static void setFileReader(TTileFileReader Reader);

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  struct THandBack;
  struct THttpConfig {
    std::string UserAgent;
    std::vector<std::pair<std::string, std::string>> ClientHeaders;  // built-in client
    std::vector<std::pair<std::string, std::string>> HeaderList;     // WinINet path
    uint64_t Generation = 1;
    bool Recreate = false;
    bool ProxySet = false;
    std::string ProxyServer, ProxyUsername, ProxyPassword;
    int32_t ProxyPort = 80;
  };

  void DoStream();
  // Downloads the request's tile; false with Reason (why) when no tile came.
  bool doDownLoad(TTileInfo* Info, std::string& Reason);
  // Hand the request back to the main thread (posted; synchronous for a network failure), which
  // stores Reason, when not empty, as its ErrorReason before the hand-back method sees it.
  void QueueSend(TTileInfo* Info, std::string Reason = {});
  void doSend(TTileInfo* Info, std::string Reason);
  void setWaitForJob(bool Value);
  void WaitForJobIfIdle();
  void setSendTileInfo(TTileInfo* Info);
  bool isInProgress(const std::string& Key) const;
  void ApplyHttpConfig(bool WinInet);
  void AbortTransfer() noexcept;
  static void ReadTileFile(const std::string& FileName, TMemoryStream& Stream);

  std::shared_ptr<TTileInfoFactory> FTileInfoFactory;
  const int32_t FThreadIndex;
  std::atomic<int32_t> FConnexionTimeOut;
  std::atomic<int32_t> FResponseTimeOut;
  std::atomic<int32_t> FGetCount{0};
  std::atomic<bool> FLoading{false};
  std::atomic<uint64_t> DownloadTime{0};
  std::atomic<bool> _FTerminated{false};
  TNotifyEvent FNotifyEvent;
  TEvent FEventJob{false, false};
  TEvent FEventPause{false, false};
  TEvent FEvent{false, false};
  std::atomic<uint32_t> FInterval;
  TThreadStringList FList;  // key -> request, newest first
  std::atomic<bool> FUSE_WININET{false};
  mutable std::mutex FHttpMutex;  // FHttpConfig
  THttpConfig FHttpConfig;
  // Pool thread only.
  std::unique_ptr<THttpClient> IdHTTP;
  THttpResponse IdResponse;
  uint64_t FAppliedGeneration = 0;
  bool FAppliedWinInet = false;
  std::atomic<bool> FAbort{false};
  std::atomic<THttpClient*> FActiveClient{nullptr};
  std::mutex FAbortMutex;  // FActiveClient's Wake against its replacement
  // The request in progress (pool thread) and a copy of its key for the main thread.
  TTileInfo* FSendTileInfo = nullptr;
  mutable std::mutex FSendMutex;
  std::string FSendKey;
  // Keys of requests handed back and not yet taken by the main thread (under FSendMutex): they
  // are still pending, so a paint in between does not ask for them again.
  std::vector<std::string> FPostedKeys;
  std::atomic<int32_t> FMaxTilesPending{DefaultMaxTilesPending};
  TThreadStringList* FSendList;
  std::atomic<bool> FisDownLoad{false};
  std::mutex FJobMutex;  // the waiting-for-job flag against the queue's contents
  std::atomic<bool> FWaitForJob{true};
  std::atomic<bool> FPause{false};
  TDispatchToken FDispatchToken;  // the hand-backs of this pool
};

// ---------------------------------------------------------------------------------------------
// The disk writer: writes one queued tile per interval (file name -> request), then releases the
// request; with nothing queued it sleeps until the next Add. Owned and joined by its tile server (create it with TThreadSaveTile::Create); freeing
// it writes the entries still queued.
class TThreadSaveTile;
using TThreadSaveTilePtr = TThreadPtr<TThreadSaveTile>;

class TThreadSaveTile : public TThread, public TObject {
public:
  TThreadSaveTile(bool ACreateSuspended, uint32_t AInterval);
  ~TThreadSaveTile() override;

  static TThreadSaveTilePtr Create(bool ACreateSuspended, uint32_t AInterval);

  // Queues the request's stream to be written to FileName; the writer owns the request from
  // then on (also when it is terminated: the request is then released at once).
  void Add(const std::string& FileName, TTileInfo* Tile);
  // Releases and forgets the queued entry of that file name.
  void Remove(const std::string& FileName);
  // Releases every queued entry.
  void Clear();
  int32_t Count() const;
  // Clears the queue and ends the loop. Any thread.
  void doTermine();
  bool isTerminated() const noexcept { return _FTerminated.load(); }
  void setInterval(uint32_t Value) noexcept { FInterval.store(Value); }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  // Writes the oldest entry (false when the queue is empty).
  bool doSave();

  std::atomic<bool> _FTerminated{false};
  TEvent FEvent{false, false};
  TEvent FEventJob{false, false};  // auto reset; signalled by Add, and to stop
  std::atomic<uint32_t> FInterval;
  TThreadStringList FList;  // file name -> request, oldest first
  bool FStartForJob = false;  // made running: the thread starts with the first Add
};

// ---------------------------------------------------------------------------------------------
// Hands queued objects one at a time to the main thread by a synchronous call of its method,
// which then owns the object. Create it with TThreadSendObject::Create.
class TThreadSendObject;
using TThreadSendObjectPtr = TThreadPtr<TThreadSendObject>;

class TThreadSendObject : public TThread, public TObject {
public:
  TThreadSendObject(bool ACreateSuspended, TNotifyEvent Event);
  ~TThreadSendObject() override;

  static TThreadSendObjectPtr Create(bool ACreateSuspended, TNotifyEvent Event);

  // Takes ownership and inserts at the head; false (ownership stays the caller's) when
  // terminated or already queued.
  bool Add(TObject* Value);
  // Frees the queued object.
  void Remove(TObject* Value);
  int32_t Count() const;
  // Frees every queued object.
  void Clear();
  void doTermine();
  bool isTerminated() const noexcept { return _FTerminated.load(); }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  std::atomic<bool> _FTerminated{false};
  TNotifyEvent FNotifyEvent;
  TEvent FEventJob{false, false};
  mutable std::mutex FList_m;  // guards FList
  std::vector<TObject*> FList;
  std::atomic<bool> FWaitForJob{true};
  TDispatchToken FDispatchToken;
  bool FStartForJob = false;  // made running: the thread starts with the first Add
};

}  // namespace orvane
ORVANE_PUBLIC_END
