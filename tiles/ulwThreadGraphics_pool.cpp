// The download pool thread: queue, worker loop, the sources of one step, downloads and the
// hand-back to the main thread.
#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "core/ulwMapUtil_globals.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "platform/lwStringList.h"
#include "tiles/ulwThreadGraphics.h"

namespace orvane {

namespace {

// Decoded vector tiles are always built in a square of this many pixels.
constexpr int32_t VectorDecodeSize = 512;

std::mutex FileReaderMutex;
std::shared_ptr<const TTileFileReader> FileReader;  // guarded by FileReaderMutex; null: default

void setHeaderLine(std::vector<std::pair<std::string, std::string>>& Lines, const std::string& Name,
                   const std::string& Value) {
  for (auto& Line : Lines) {
    if (SameText(Line.first, Name)) {
      Line.second = Value;
      return;
    }
  }
  Lines.emplace_back(Name, Value);
}

// Why an answer of Status with the body Page is no tile: "HTTP <status>", and for a page its
// title ("HTTP 200: no tile but an HTML page, \"Sign in\"", "HTTP 503: an HTML page, \"...\"").
std::string PageReason(int32_t Status, TMemoryStream& Page) {
  std::string reason = "HTTP " + std::to_string(Status);
  // The head of the page in lower case, to find its tags in; the title is taken from the page.
  const std::string_view text(reinterpret_cast<const char*>(Page.Memory()),
                              static_cast<size_t>(std::clamp<int64_t>(Page.Size(), 0, 4096)));
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string title;
  const size_t open = lower.find("<title");
  const size_t from = open == std::string::npos ? open : lower.find('>', open);
  const size_t to = from == std::string::npos ? from : lower.find("</title", from);
  if (to != std::string::npos)
    for (const char c : text.substr(from + 1, to - from - 1)) {
      if (static_cast<unsigned char>(c) > ' ')
        title += c;
      else if (!title.empty() && title.back() != ' ')
        title += ' ';
    }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  const bool html = !title.empty() || lower.find("<html") != std::string::npos;
  if (Status >= 200 && Status <= 299)
    reason += html ? ": no tile but an HTML page" : ": no tile";
  else if (html)
    reason += ": an HTML page";
  if (!title.empty()) reason += ", \"" + title + "\"";
  return reason;
}

}  // namespace

// A request travelling through the dispatcher's queue: given back to its factory when the call
// is dropped (the pool was freed, or the dispatcher shut down) instead of run.
struct TThreadTilePool::THandBack {
  explicit THandBack(TTileInfo* Info) : FInfo(Info) {}
  ~THandBack() {
    if (FInfo) FInfo->Release();
  }
  THandBack(const THandBack&) = delete;
  THandBack& operator=(const THandBack&) = delete;
  TTileInfo* Take() noexcept { return std::exchange(FInfo, nullptr); }

  TTileInfo* FInfo;
};

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TThreadTilePool::TThreadTilePool(int32_t ThreadIndex, bool ACreateSuspended, uint32_t AInterval,
                                 TNotifyEvent Event, TThreadStringList* SendList)
    : TThread(ACreateSuspended),
      FTileInfoFactory(std::make_shared<TTileInfoFactory>()),
      FThreadIndex(ThreadIndex),
      FConnexionTimeOut(_IDHTTP_CONNECTTIMEOUT.load()),
      FResponseTimeOut(_IDHTTP_READTIMEOUT.load()),
      FNotifyEvent(std::move(Event)),
      FInterval(AInterval),
      FSendList(SendList) {
  const std::string Agent = _IDHTTP_REQUEST_USERAGENT.get();
  FHttpConfig.UserAgent = Agent;
  setHeaderLine(FHttpConfig.HeaderList, "User-Agent", Agent);
  (void)FSendList;
}

TThreadTilePool::~TThreadTilePool() {
  // Terminate (cancels the queued hand-backs, aborts a transfer, wakes every wait) and join.
  StopAndJoin();
  FDispatchToken.cancel();
  Clear();
}

TThreadTilePoolPtr TThreadTilePool::Create(int32_t ThreadIndex, bool ACreateSuspended, uint32_t AInterval,
                                           TNotifyEvent Event, TThreadStringList* SendList) {
  return TThread::New<TThreadTilePool>(ThreadIndex, ACreateSuspended, AInterval, std::move(Event), SendList);
}

void TThreadTilePool::TerminatedSet() {
  _FTerminated.store(true);
  // A worker blocked in a synchronous hand-back is released (the call does not run), and no
  // queued hand-back runs any more.
  FDispatchToken.cancel();
  AbortTransfer();
  FPause.store(false);
  FWaitForJob.store(false);
  FEventPause.SetEvent();
  FEventJob.SetEvent();
  FEvent.SetEvent();
}

void TThreadTilePool::AbortTransfer() noexcept {
  FAbort.store(true);
  std::lock_guard<std::mutex> Lock(FAbortMutex);
  if (THttpClient* Client = FActiveClient.load()) Client->Wake();
}

// ---------------------------------------------------------------------------------------------
// The queue

void TThreadTilePool::setSendTileInfo(TTileInfo* Info) {
  FSendTileInfo = Info;
  std::lock_guard<std::mutex> Lock(FSendMutex);
  if (Info)
    FSendKey = Info->FZXY;
  else
    FSendKey.clear();
}

bool TThreadTilePool::isInProgress(const std::string& Key) const {
  std::lock_guard<std::mutex> Lock(FSendMutex);
  if (!FSendKey.empty() && SameText(FSendKey, Key)) return true;
  return std::any_of(FPostedKeys.begin(), FPostedKeys.end(), [&](const std::string& k) { return SameText(k, Key); });
}

bool TThreadTilePool::get(TTileInfo* TileInfo) {
  if (!TileInfo) return true;
  // A refused request goes back to the factory it came from (or is freed).
  if (_FTerminated.load()) {
    TileInfo->Release();
    return true;
  }
  TileInfo->FThreadIndex = FThreadIndex;
  TileInfo->FTileInfoFactory = FTileInfoFactory;
  if (isInProgress(TileInfo->FZXY)) {
    TileInfo->Release();
    return true;
  }
  std::vector<TTileInfo*> Dropped;
  {
    TLockedStringList List(FList);
    List->InsertObject(0, TileInfo->FZXY, TileInfo);
    const int32_t Limit = std::max(FMaxTilesPending.load(), 1) + 1;
    while (List->Count() > Limit) {
      const int Last = List->Count() - 1;
      Dropped.push_back(static_cast<TTileInfo*>(List->Objects(Last)));
      List->Delete(Last);
    }
  }
  for (TTileInfo* T : Dropped) T->Release();
  setWaitForJob(false);
  return false;
}

bool TThreadTilePool::isPending(const std::string& Url) {
  if (_FTerminated.load()) return false;
  if (isInProgress(Url)) return true;
  TLockedStringList List(FList);
  const int Index = List->IndexOf(Url);
  if (Index < 0) return false;
  if (Index > 0) List->Exchange(0, Index);
  return true;
}

void TThreadTilePool::Add(TTileInfo* TileInfo) {
  if (!TileInfo) return;
  TileInfo->FThreadIndex = FThreadIndex;
  TileInfo->FTileInfoFactory = FTileInfoFactory;
  bool Added = false;
  {
    TLockedStringList List(FList);
    if (List->IndexOf(TileInfo->FZXY) < 0) {
      List->AddObject(TileInfo->FZXY, TileInfo);
      Added = true;
    }
  }
  if (!Added) {
    TileInfo->Release();
    return;
  }
  setWaitForJob(false);
}

void TThreadTilePool::Remove(TTileInfo* TileInfo) {
  if (!TileInfo) return;
  const std::string Key = TileInfo->FZXY;
  TTileInfo* Removed = nullptr;
  {
    TLockedStringList List(FList);
    const int Index = List->IndexOf(Key);
    if (Index >= 0) {
      Removed = static_cast<TTileInfo*>(List->Objects(Index));
      List->Delete(Index);
    }
  }
  if (Removed) Removed->Release();
}

void TThreadTilePool::Clear() {
  std::vector<TTileInfo*> Queued;
  {
    TLockedStringList List(FList);
    Queued.reserve(static_cast<size_t>(List->Count()));
    for (int I = 0; I < List->Count(); ++I) Queued.push_back(static_cast<TTileInfo*>(List->Objects(I)));
    List->Clear();
  }
  for (TTileInfo* T : Queued) T->Release();
  FisDownLoad.store(false);
}

int32_t TThreadTilePool::Count() const { return FList.Count(); }

// ---------------------------------------------------------------------------------------------
// Pause, job and stop

void TThreadTilePool::setPause(bool Value) {
  FPause.store(Value);
  if (Value)
    FEventPause.ResetEvent();
  else
    FEventPause.SetEvent();
}

void TThreadTilePool::setWaitForJob(bool Value) {
  std::lock_guard<std::mutex> Lock(FJobMutex);
  const bool Wait = Value && !_FTerminated.load();
  FWaitForJob.store(Wait);
  if (Wait)
    FEventJob.ResetEvent();
  else
    FEventJob.SetEvent();
}

// End of a step: wait for a job when the queue is empty. Decided under the job lock, so a
// request queued meanwhile (get wakes the worker under the same lock) is never missed.
void TThreadTilePool::WaitForJobIfIdle() {
  std::lock_guard<std::mutex> Lock(FJobMutex);
  const bool Wait = !_FTerminated.load() && FList.Count() == 0;
  FWaitForJob.store(Wait);
  if (Wait)
    FEventJob.ResetEvent();
  else
    FEventJob.SetEvent();
}

void TThreadTilePool::doTermine() {
  // A download about to finish gets a short grace; waits on the main thread keep running the
  // synchronous hand-backs of the pools.
  Dispatcher().waitUntil([this] { return !FLoading.load(); }, 50);
  Clear();
  _FTerminated.store(true);
  AbortTransfer();
  setPause(false);
  setWaitForJob(false);
  FEvent.SetEvent();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TThreadTilePool::setUserAgent(const std::string& Value) {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  FHttpConfig.UserAgent = Value;
  setHeaderLine(FHttpConfig.HeaderList, "User-Agent", Value);
  ++FHttpConfig.Generation;
}

std::string TThreadTilePool::UserAgent() const {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  return FHttpConfig.UserAgent;
}

void TThreadTilePool::setCustomHeader(const std::string& Header, const std::string& Value) {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  setHeaderLine(FHttpConfig.ClientHeaders, Header, Value);
  setHeaderLine(FHttpConfig.HeaderList, Header, Value);
  ++FHttpConfig.Generation;
}

std::string TThreadTilePool::getCustomHeader(const std::string& Header) const {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  for (const auto& Line : FHttpConfig.HeaderList)
    if (SameText(Line.first, Header)) return Line.second;
  return {};
}

void TThreadTilePool::setProxyParams(const std::string& Server, int32_t Port, const std::string& Username,
                                     const std::string& Password) {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  FHttpConfig.ProxySet = true;
  FHttpConfig.ProxyServer = Server;
  FHttpConfig.ProxyPort = Port;
  FHttpConfig.ProxyUsername = Username;
  FHttpConfig.ProxyPassword = Password;
  ++FHttpConfig.Generation;
}

void TThreadTilePool::ForceDisconnect() {
  std::lock_guard<std::mutex> Lock(FHttpMutex);
  FHttpConfig.UserAgent = "TLWOrvane/5.5";
  FHttpConfig.ClientHeaders.clear();
  FHttpConfig.Recreate = true;
  ++FHttpConfig.Generation;
}

void TThreadTilePool::setFileReader(TTileFileReader Reader) {
  std::shared_ptr<const TTileFileReader> Value;
  if (Reader) Value = std::make_shared<const TTileFileReader>(std::move(Reader));
  std::lock_guard<std::mutex> Lock(FileReaderMutex);
  FileReader = std::move(Value);
}

void TThreadTilePool::ReadTileFile(const std::string& FileName, TMemoryStream& Stream) {
  std::shared_ptr<const TTileFileReader> Reader;
  {
    std::lock_guard<std::mutex> Lock(FileReaderMutex);
    Reader = FileReader;
  }
  if (Reader)
    (*Reader)(FileName, Stream);
  else
    Stream.LoadFromFile(FileName);
  Stream.Seek(0, soFromBeginning);
}

// Pool thread: brings the HTTP client up to date with the settings before a transfer. The
// WinINet path sends the header list (user agent included); the built-in path the client's own
// user agent and headers.
void TThreadTilePool::ApplyHttpConfig(bool WinInet) {
  THttpConfig Config;
  bool Changed = false;
  {
    std::lock_guard<std::mutex> Lock(FHttpMutex);
    if (!IdHTTP || FHttpConfig.Recreate || FHttpConfig.Generation != FAppliedGeneration ||
        WinInet != FAppliedWinInet) {
      Config = FHttpConfig;
      FHttpConfig.Recreate = false;
      Changed = true;
    }
  }
  if (Changed) {
    if (!IdHTTP || Config.Recreate) {
      auto Client = std::make_unique<THttpClient>();
      Client->setAbortFlag(&FAbort);
      std::lock_guard<std::mutex> Lock(FAbortMutex);
      IdHTTP = std::move(Client);
      FActiveClient.store(IdHTTP.get());
    }
    IdHTTP->ClearCustomHeaders();
    if (WinInet) {
      IdHTTP->setUserAgent(Config.UserAgent);
      for (const auto& Line : Config.HeaderList) IdHTTP->setCustomHeader(Line.first, Line.second);
    } else {
      IdHTTP->setUserAgent(Config.UserAgent);
      for (const auto& Line : Config.ClientHeaders) IdHTTP->setCustomHeader(Line.first, Line.second);
    }
    if (Config.ProxySet)
      IdHTTP->setProxy(Config.ProxyServer, Config.ProxyPort, Config.ProxyUsername, Config.ProxyPassword);
    FAppliedGeneration = Config.Generation;
    FAppliedWinInet = WinInet;
  }
  IdHTTP->setConnectTimeout(FConnexionTimeOut.load());
  IdHTTP->setReadTimeout(FResponseTimeOut.load());
  // A tile's own deadline, body cap and low-speed cut: a server that drips its answer holds
  // this pool's only thread seconds, not minutes.
  ApplyTileRequestLimits(*IdHTTP);
}

// ---------------------------------------------------------------------------------------------
// The worker

void TThreadTilePool::Execute() {
  const auto Stopping = [this] { return Terminated() || _FTerminated.load(); };
  while (!Stopping()) {
    while (FPause.load() && !Stopping()) FEventPause.WaitFor(INFINITE);
    while (FWaitForJob.load() && !Stopping()) FEventJob.WaitFor(INFINITE);
    if (Stopping()) break;
    if (FEvent.WaitFor(FInterval.load()) == wrSignaled) {
      if (Stopping()) break;
      continue;
    }
    DownloadTime.store(static_cast<uint64_t>(NowMs()));
    DoStream();
  }
}

void TThreadTilePool::DoStream() {
  if (FPause.load() || _FTerminated.load() || FSendTileInfo) return;
  FisDownLoad.store(true);
  TTileInfo* Info = nullptr;
  {
    TLockedStringList List(FList);
    if (List->Count() > 0) {
      Info = static_cast<TTileInfo*>(List->Objects(0));
      List->Delete(0);
      Info->FLast = List->Count() == 0;
      // Published before the queue is unlocked, so the key is always either queued or in
      // progress for the main thread.
      setSendTileInfo(Info);
    }
  }
  if (!Info) {
    FisDownLoad.store(false);
    WaitForJobIfIdle();
    return;
  }

  TTileInfo* Held = Info;  // still ours to release
  // Why the download failed: handed to the main thread with the request, which stores it.
  std::string Reason;
  try {
    Info->ClearTileBitmap();
    bool Ok = false;
    if (Info->FGetTileFilename) Info->FGetTileFilename(Info->FUrl, Info->FX, Info->FY, Info->FZ);
    Info->FError = false;
    Info->FErrorReason.clear();
    Info->FHttpStatus = 0;
    Info->FSave = false;
    bool Exists = false;
    Info->FIsRecentFile = IsRecentFile(Info->FLocalFilename, Info->FMaxDayInCache, Exists);
    TMemoryStream& Stream = *Info->FStream;

    if (Info->FGetTileStream) {
      if (Info->FIsRecentFile) {
        try {
          ReadTileFile(Info->FLocalFilename, Stream);
        } catch (...) {
          Stream.Clear();
          Info->FErrorCode = TILE_ERROR_FILE_UNREADABLE;
        }
      } else {
        Stream.Clear();
        Info->FGetTileStream(FThreadIndex, Stream, Info->FX, Info->FY, Info->FZ);
      }
      Ok = Stream.Size() > 0;
      Info->UpdateStreamType();
      if (Ok && Info->FStreamType == stNone) {
        Info->FErrorCode = TILE_ERROR_NO_DATA;
        Ok = false;
      }
    } else {
      bool Handled = false;
      if (Info->FOnLoadLocalStream) {
        Stream.Clear();
        Info->FOnLoadLocalStream(Info->FData, Info->FX, Info->FY, Info->FZ, Stream, Handled);
        if (Handled) {
          Info->UpdateStreamType();
          Ok = Info->FStreamType != stNone;
        }
      }
      if (!Handled && !Info->FIsRecentFile && isUrl(Info->FUrl) && !Info->FOnlyLocal) {
        Ok = doDownLoad(Info, Reason);
      } else if (!Handled && Exists) {
        try {
          ReadTileFile(Info->FLocalFilename, Stream);
          Info->UpdateStreamType();
          Ok = true;
        } catch (...) {
          Stream.Clear();
          Ok = false;
          Info->FErrorCode = TILE_ERROR_FILE_UNREADABLE;
          Info->FStreamType = stNone;
        }
      } else if (!Handled) {
        Info->FError = true;
        Info->FErrorCode = TILE_ERROR_NO_DATA;
        Info->FStreamType = stNone;
        Ok = false;
      }
    }

    if (_FTerminated.load() || !FNotifyEvent) {
      Held = nullptr;
      Info->Release();
    } else if (Info->FErrorCode == TILE_ERROR_NETWORK) {
      Held = nullptr;
      doSend(Info, std::move(Reason));
    } else {
      if (Ok && Info->FStreamType == stVMT) {
        // A tile that does not decode is handed back as an error: left alone, it would be asked
        // for again at every paint.
        try {
          Stream.Seek(0, soFromBeginning);
          Info->LoadTileVMT(Stream, VectorDecodeSize);
        } catch (...) {
          Info->FTileVMT.reset();
          Info->FError = true;
          Info->FErrorCode = TILE_ERROR_NO_DATA;
        }
        Stream.Seek(0, soFromBeginning);
      } else if (Ok && (Info->FStreamType == stPng || Info->FStreamType == stJpeg) && !FPause.load()) {
        // Raster tiles are decoded here too, so the main thread only stores the bitmap. Bytes
        // that are no usable image make the request a failed one (666, with the reason).
        Info->LoadTileBitmap();
        Stream.Seek(0, soFromBeginning);
      }
      Held = nullptr;
      QueueSend(Info, std::move(Reason));
    }
  } catch (...) {
    // A failing hook: the request is given back and the pool goes on.
  }
  if (Held) Held->Release();
  setSendTileInfo(nullptr);
  if (!_FTerminated.load()) WaitForJobIfIdle();
  FisDownLoad.store(false);
}

bool TThreadTilePool::doDownLoad(TTileInfo* Info, std::string& Reason) {
  Info->FErrorCode = TILE_ERROR_NO_DATA;
  if (_FTerminated.load()) return false;
  Info->FErrorCode = 0;
  TMemoryStream& Stream = *Info->FStream;
  Stream.Clear();
  if (_FTerminated.load()) return false;
  FLoading.store(true);
  bool Ok = false;
  const bool WinInet = FUSE_WININET.load();
  {
    const TScopeExit atEnd([&] { FLoading.store(false); });
    ApplyHttpConfig(WinInet);
    IdResponse = THttpResponse();
    const int32_t Status = IdHTTP->Execute(hmGet, Info->FUrl, {}, &Stream, IdResponse);
    Stream.Seek(0, soFromBeginning);
    Info->FHttpStatus = std::max(Status, 0);
    if (WinInet) {
      // The WinINet path knows success or failure only: the code stays 0 on success.
      Ok = Status >= 200 && Status <= 299;
      if (!Ok) {
        Reason = Status < 0 ? IdHTTP->LastError() : PageReason(Status, Stream);
        Stream.Clear();
        Info->FError = true;
        Clear();
        Info->FErrorCode = TILE_ERROR_NETWORK;
      }
    } else if (Status >= 0) {
      Info->FErrorCode = Status;
      Ok = Status == 200 && Stream.Size() > 0;
      if (!Ok) Reason = PageReason(Status, Stream);
    } else {
      // No complete answer: a failure before (or after) a 200 is a network failure and empties
      // the queue; after any other status there is just no usable data.
      Info->FError = true;
      Reason = IdHTTP->LastError();
      const int32_t Seen = IdResponse.StatusCode;
      if (Seen == 0 || Seen == 200) {
        Clear();
        Info->FErrorCode = TILE_ERROR_NETWORK;
      } else {
        Info->FErrorCode = TILE_ERROR_NO_DATA;
      }
      Ok = false;
    }
  }
  if (Ok) {
    FGetCount.fetch_add(1);
    Info->UpdateStreamType();
    if (Info->FStreamType == stNone) {
      Info->FErrorCode = TILE_ERROR_NO_DATA;
      Reason = PageReason(Info->FHttpStatus, Stream);
      Ok = false;
    }
  }
  return Ok;
}

// ---------------------------------------------------------------------------------------------
// Hand-back

void TThreadTilePool::QueueSend(TTileInfo* Info, std::string Reason) {
  if (FPause.load() || _FTerminated.load()) {
    Info->Release();
    return;
  }
  auto Carrier = std::make_shared<THandBack>(Info);
  TNotifyEvent Event = FNotifyEvent;
  std::string Key = Info->FZXY;
  const auto untrack = [this](const std::string& K) {
    std::lock_guard<std::mutex> Lock(FSendMutex);
    auto It = std::find(FPostedKeys.begin(), FPostedKeys.end(), K);
    if (It != FPostedKeys.end()) FPostedKeys.erase(It);
  };
  {
    std::lock_guard<std::mutex> Lock(FSendMutex);
    FPostedKeys.push_back(Key);
  }
  // Dropped (pool freed, dispatcher shut down): the carrier gives the request back. The call
  // runs only while the pool lives (its token goes with it).
  if (!Dispatcher().post(
          [Carrier, Event, Key, untrack, Reason = std::move(Reason)] {
            untrack(Key);
            TTileInfo* T = Carrier->Take();
            if (!T) return;
            if (!Reason.empty()) T->FErrorReason = Reason;
            Event(T);
          },
          &FDispatchToken))
    untrack(Key);
}

void TThreadTilePool::doSend(TTileInfo* Info, std::string Reason) {
  if (FPause.load() || _FTerminated.load()) {
    Info->Release();
    return;
  }
  bool Taken = false;
  try {
    Dispatcher().runSync(
        [&] {
          Taken = true;
          if (!Reason.empty()) Info->FErrorReason = std::move(Reason);
          FNotifyEvent(Info);
        },
        &FDispatchToken);
  } catch (...) {
    // The hand-back method failed on the main thread; it owned the request by then.
  }
  if (!Taken) Info->Release();
}

}  // namespace orvane
