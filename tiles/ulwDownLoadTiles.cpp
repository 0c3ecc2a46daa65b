// TLWDownLoadTiles: the offline download job and its worker.
#include "tiles/ulwDownLoadTiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_world.h"
#include "platform/lwDispatcher.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwOverlayTileLayer.h"

namespace orvane {

namespace {

constexpr int32_t kMaxZoom = 30;
// A tile the host asks to fetch again is tried at most this many times in all.
constexpr int32_t kMaxTileAttempts = 5;
constexpr TAlphaColor kLightGrey = 0xFFD3D3D3;

int32_t clampTile(int32_t v, int32_t z) {
  const int32_t last = static_cast<int32_t>((int64_t{1} << z) - 1);
  return std::clamp(v, 0, last);
}

TDownLoadTileRange rangeOf(int32_t z, double North, double West, double South, double East) {
  TDownLoadTileRange r{};
  LatLon2TileXY(North, West, z, r.X1, r.Y1);
  LatLon2TileXY(South, East, z, r.X2, r.Y2);
  r.X1 = clampTile(r.X1, z);
  r.Y1 = clampTile(r.Y1, z);
  r.X2 = clampTile(r.X2, z);
  r.Y2 = clampTile(r.Y2, z);
  return r;
}

}  // namespace

std::vector<TDownLoadTileRange> DownLoadTileRanges(int32_t z, double NorthEastLatitude, double NorthEastLongitude,
                                                   double SouthWestLatitude, double SouthWestLongitude) {
  if (z < 0 || z > kMaxZoom) return {};
  for (double v : {NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude})
    if (!std::isfinite(v)) return {};
  const double north = std::max(NorthEastLatitude, SouthWestLatitude);
  const double south = std::min(NorthEastLatitude, SouthWestLatitude);
  const double west = std::clamp(SouthWestLongitude, -180.0, 180.0);
  const double east = std::clamp(NorthEastLongitude, -180.0, 180.0);
  if (west <= east) return {rangeOf(z, north, west, south, east)};
  // Across the antimeridian: from the west edge to 180, then from -180 to the east edge.
  std::vector<TDownLoadTileRange> ranges{rangeOf(z, north, west, south, 180.0)};
  TDownLoadTileRange second = rangeOf(z, north, -180.0, south, east);
  // Both halves may meet in one column at low zooms: each tile is listed once.
  if (second.X2 >= ranges.front().X1) second.X2 = ranges.front().X1 - 1;
  if (second.X2 >= second.X1) ranges.push_back(second);
  return ranges;
}

int64_t DownLoadTileCount(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude, double NorthEastLongitude,
                          double SouthWestLatitude, double SouthWestLongitude) {
  int64_t total = 0;
  for (int32_t z = std::max(FromZoom, 0); z <= std::min(ToZoom, kMaxZoom); ++z)
    for (const TDownLoadTileRange& r :
         DownLoadTileRanges(z, NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude))
      total += r.Count();
  return total;
}

// ----- The worker ---------------------------------------------------------------------------------

class TThreadLWDownLoadTiles {
public:
  struct TJob {
    uint64_t Number;
    int32_t CountFromZoom;  // first zoom of the whole job (for the total)
    int32_t FirstZoom;      // first zoom walked (the resume zoom of a resumed job)
    int32_t LastZoom;
    double NELat, NELng, SWLat, SWLng;
    bool Resume;            // skip the tiles up to and including (ResumeX, ResumeY) of FirstZoom
    int32_t ResumeX, ResumeY;
  };

  TThreadLWDownLoadTiles(TLWDownLoadTiles* Owner, const TJob& Job) : FOwner(Owner), FJob(Job) {
    FThread = std::thread([this] { Execute(); });
  }
  ~TThreadLWDownLoadTiles() { Join(); }

  uint64_t Job() const { return FJob.Number; }
  // Ends the walk at the next tile.
  void Stop() { FStop = true; }
  // Ends the walk and releases a report the worker waits for (it is then dropped).
  void Abandon() {
    FStop = true;
    FReports.cancel();
  }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

private:
  bool stopped() const { return FStop.load(); }

  // Runs a report on the main thread and waits for it; false when it was dropped.
  template <typename F>
  bool report(F&& Fn) {
    return Dispatcher().runSync(std::forward<F>(Fn), &FReports);
  }

  // The walk's tiles of one zoom, in order: ranges west to east, columns, rows north to south.
  // Fetch(x, y) returns false to end the walk.
  template <typename F>
  bool walkZoom(int32_t z, bool Resume, F&& Fetch) {
    const std::vector<TDownLoadTileRange> ranges = DownLoadTileRanges(z, FJob.NELat, FJob.NELng, FJob.SWLat, FJob.SWLng);
    bool skipping = false;
    if (Resume)
      for (const TDownLoadTileRange& r : ranges)
        if (r.X1 <= FJob.ResumeX && FJob.ResumeX <= r.X2 && r.Y1 <= FJob.ResumeY && FJob.ResumeY <= r.Y2) skipping = true;
    for (const TDownLoadTileRange& r : ranges) {
      for (int32_t x = r.X1; x <= r.X2; ++x) {
        int32_t y1 = r.Y1;
        if (skipping) {
          if (x != FJob.ResumeX) continue;
          // The rest of the resume column, after the last stored tile.
          skipping = false;
          if (FJob.ResumeY >= r.Y2) continue;
          y1 = FJob.ResumeY + 1;
        }
        for (int32_t y = y1; y <= r.Y2; ++y)
          if (!Fetch(x, y)) return false;
        if (stopped()) return false;
      }
    }
    return !stopped();
  }

  void Execute() {
    TOrvaneServer& server = *FOwner->FMapServer;
    TLWDownLoadTiles* owner = FOwner;
    const uint64_t job = FJob.Number;

    const int64_t total = DownLoadTileCount(FJob.CountFromZoom, FJob.LastZoom, FJob.NELat, FJob.NELng, FJob.SWLat,
                                            FJob.SWLng);
    // Written on the main thread, and only for this job: a worker still ending after a pause or a
    // cancel must not change the count of the job that followed.
    report([owner, job, total] {
      if (job == owner->FJob) owner->FCountTiles = total;
    });
    // The source's setup asked when the job began (Bing imagery metadata, a Google session) comes
    // on the main thread: no tile is fetched without it.
    for (bool pending = true; pending && !stopped();) {
      if (!report([&server, &pending] { pending = server.SetupPending(); })) break;
      if (pending) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    for (int32_t z = FJob.FirstZoom; z <= FJob.LastZoom && !stopped(); ++z) {
      int32_t inZoom = 0;
      const bool more = walkZoom(z, FJob.Resume && z == FJob.FirstZoom, [&](int32_t x, int32_t y) {
        while (owner->FPause.load() && !stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stopped()) return false;
        for (int32_t attempt = 1;; ++attempt) {
          const bool stored = server.DownLoadTile(x, y, z);
          if (stopped()) return false;
          if (stored) {
            if (!report([owner, job, x, y, z] { owner->doTileStored(job, x, y, z); })) return false;
            break;
          }
          bool reload = false;
          if (!report([owner, job, x, y, z, &reload] { reload = owner->doTileFailed(job, x, y, z); })) return false;
          if (!reload || attempt >= kMaxTileAttempts) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(TLWDownLoadTiles::TilePauseMs));
        if (++inZoom % TLWDownLoadTiles::TilesPerClient == 0) server.FreeDownLoadTile();
        return !stopped();
      });
      if (!more) break;
    }
    // The end handler runs once, on the main thread; it joins and frees this worker.
    Dispatcher().post([owner, job] { owner->doEndJob(job); }, &owner->FToken);
  }

  TLWDownLoadTiles* FOwner;
  TJob FJob;
  std::atomic<bool> FStop{false};
  TDispatchToken FReports;
  std::thread FThread;
};

// ----- TLWDownLoadTiles ----------------------------------------------------------------------------

TLWDownLoadTiles::TLWDownLoadTiles(int32_t msWaitingBetweenTiles) : FWaitingBetweenTiles(msWaitingBetweenTiles) {
  FMapServer = std::make_unique<TOrvaneServer>(nullptr, nullptr, msWaitingBetweenTiles, kLightGrey);
  FMapServer->setSynchronize(true);
  FMapServer->OnErrorConnexion = [this](TObject*) {
    if (OnErrorConnexion) OnErrorConnexion(this);
  };
  FMapServer->SetCacheSize(0);
  FMapServer->setMaxDayInCache(30);
  FTileServer = tsOSM;
  FTilePPI = 72;
  FTileSize = 256;
  FPause = false;
  FSSL = true;
  setForceRefreshTiles(true);
}

TLWDownLoadTiles::~TLWDownLoadTiles() {
  FDestroying = true;
  OnEndDownLoad = nullptr;
  OnDownLoad = nullptr;
  stopWorker();
  FToken.cancel();
  FLocalTileCache.reset();
  FMapServer.reset();
}

void TLWDownLoadTiles::stopWorker() {
  for (const auto& worker : FThreadLWDownLoadTiles) worker->Abandon();
  FMapServer->AbortDownLoadTile(true);
  for (const auto& worker : FThreadLWDownLoadTiles) worker->Join();
  FThreadLWDownLoadTiles.clear();
  FMapServer->AbortDownLoadTile(false);
}

void TLWDownLoadTiles::clearResumePoint() {
  FStartX = 0;
  FStartY = 0;
  FStartZoom = 0;
  FStartCountTiles = 0;
  FStartDownLoadTiles = 0;
}

void TLWDownLoadTiles::applyServerSettings() {
  TTileServerInfo& info = *FMapServer->TileServerInfo();
  FMapServer->setLocalCache(FDirectoryTiles);
  FMapServer->setLocalCacheSetting(FForceRefreshTiles ? lcsWrite : lcsReadWrite);
  FMapServer->setMaxDayInCache(FMaxDayInCache);
  // The provider is selected again; a builder, stream source or name the host installed stays.
  const TOnMapServerTilePath builder = info.GetTileFilename();
  const TOnMapServerTileStream stream = info.GetTileStream();
  const std::string name = FPendingTileName.value_or(info.Name());
  FPendingTileName.reset();
  FMapServer->SetTileServer(FTileServer);
  FMapServer->TileServerInfo()->setSSL(FSSL);
  if (FTileSize == 256 || FTileSize == 512) FMapServer->setTileSize(std::to_string(FTileSize));
  info.setGetTileFilename(builder);
  info.setGetTileStream(stream);
  info.setName(name);
  FMapServer->setPPI(std::to_string(FTilePPI));
  // A user tile store gets its hooks back after the provider reset.
  if (FLocalTileCache) FLocalTileCache->setServer(FMapServer.get());
}

void TLWDownLoadTiles::DownLoadTiles(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude,
                                     double NorthEastLongitude, double SouthWestLatitude, double SouthWestLongitude) {
  if (FDownLoading) return;
  if (FDirectoryTiles.empty()) throw EDownLoadTilesError("DirectoryTiles empty !");
  if (FromZoom < 0 || ToZoom > kMaxZoom || FromZoom > ToZoom) throw EDownLoadTilesError("Invalid zoom range");
  for (double v : {NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude})
    if (!std::isfinite(v)) throw EDownLoadTilesError("Invalid box");

  FPause = false;
  {
    // Workers of an earlier job may still be ending after a pause or a cancel. They fetch no
    // further tile; the one transfer that may still run is aborted, and the server's settings
    // and hooks are rewritten only once no DownLoadTile runs.
    const bool ending = !FThreadLWDownLoadTiles.empty();
    if (ending) {
      for (const auto& worker : FThreadLWDownLoadTiles) worker->Stop();
      FMapServer->AbortDownLoadTile(true);
    }
    std::unique_lock<std::mutex> downLoad = FMapServer->LockDownLoad();
    if (ending) FMapServer->AbortDownLoadTile(false);
    applyServerSettings();
  }

  if (NorthEastLatitude != FNorthEastLatitude || NorthEastLongitude != FNorthEastLongitude ||
      SouthWestLatitude != FSouthWestLatitude || SouthWestLongitude != FSouthWestLongitude)
    clearResumePoint();
  // A resume point outside the zoom range is no resume point.
  if (FStartZoom != 0 && (FStartZoom < FromZoom || FStartZoom > ToZoom)) clearResumePoint();

  FCountTiles = FStartCountTiles;
  FDownLoadTiles = FStartDownLoadTiles;
  FFromZoom = FromZoom;
  FToZoom = ToZoom;
  FNorthEastLatitude = NorthEastLatitude;
  FNorthEastLongitude = NorthEastLongitude;
  FSouthWestLatitude = SouthWestLatitude;
  FSouthWestLongitude = SouthWestLongitude;
  FFailedTiles.clear();
  FDownLoading = true;
  FEndReported = false;
  FMapServer->setCancel(false);
  FMapServer->setPause(false);

  TThreadLWDownLoadTiles::TJob job{};
  job.Number = ++FJob;
  job.CountFromZoom = FromZoom;
  job.FirstZoom = FStartZoom != 0 ? FStartZoom : FromZoom;
  job.LastZoom = ToZoom;
  job.NELat = NorthEastLatitude;
  job.NELng = NorthEastLongitude;
  job.SWLat = SouthWestLatitude;
  job.SWLng = SouthWestLongitude;
  job.Resume = FStartZoom != 0;
  job.ResumeX = FStartX;
  job.ResumeY = FStartY;
  FThreadLWDownLoadTiles.push_back(std::make_unique<TThreadLWDownLoadTiles>(this, job));
}

void TLWDownLoadTiles::DownLoadTiles(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude,
                                     double NorthEastLongitude, double SouthWestLatitude, double SouthWestLongitude,
                                     int32_t startX, int32_t startY, uint8_t StartZoom, int64_t StartCountTiles,
                                     int64_t StartDownLoadtiles) {
  if (FDownLoading) return;
  FNorthEastLatitude = NorthEastLatitude;
  FNorthEastLongitude = NorthEastLongitude;
  FSouthWestLatitude = SouthWestLatitude;
  FSouthWestLongitude = SouthWestLongitude;
  FStartX = startX;
  FStartY = startY;
  FStartZoom = StartZoom;
  FStartCountTiles = StartCountTiles;
  FStartDownLoadTiles = StartDownLoadtiles;
  DownLoadTiles(FromZoom, ToZoom, NorthEastLatitude, NorthEastLongitude, SouthWestLatitude, SouthWestLongitude);
}

void TLWDownLoadTiles::setPause(bool Value) {
  FPause = Value;
  if (!Value || !FDownLoading) return;
  for (const auto& worker : FThreadLWDownLoadTiles) worker->Stop();
  FDownLoading = false;
}

void TLWDownLoadTiles::cancel() {
  FMapServer->setCancel(true);
  clearResumePoint();
  FNorthEastLatitude = FNorthEastLongitude = FSouthWestLatitude = FSouthWestLongitude = 0;
  if (FDownLoading) {
    for (const auto& worker : FThreadLWDownLoadTiles) worker->Stop();
    FPause = false;
  }
  FDownLoading = false;
  // The job's end is reported here, once: its worker's end handler stays silent.
  FEndReported = true;
  if (OnEndDownLoad) OnEndDownLoad(this);
}

void TLWDownLoadTiles::doTileStored(uint64_t Job, int32_t X, int32_t Y, int32_t Z) {
  if (Job != FJob || FMapServer->Cancel()) return;
  ++FDownLoadTiles;
  FStartX = X;
  FStartY = Y;
  FStartZoom = static_cast<uint8_t>(Z);
  FStartCountTiles = FCountTiles;
  FStartDownLoadTiles = FDownLoadTiles;
  if (OnDownLoad) OnDownLoad(this);
}

bool TLWDownLoadTiles::doTileFailed(uint64_t Job, int32_t X, int32_t Y, int32_t Z) {
  if (Job != FJob || FMapServer->Cancel()) return false;
  FFailedTiles.push_back({X, Y, Z});
  bool reload = false;
  if (OnErrorLoadTiles) OnErrorLoadTiles(this, X, Y, Z, reload);
  return reload;
}

void TLWDownLoadTiles::doEndJob(uint64_t Job) {
  // The worker posted this as its last step: joining it is immediate.
  auto it = std::find_if(FThreadLWDownLoadTiles.begin(), FThreadLWDownLoadTiles.end(),
                         [Job](const auto& worker) { return worker->Job() == Job; });
  if (it != FThreadLWDownLoadTiles.end()) {
    std::unique_ptr<TThreadLWDownLoadTiles> worker = std::move(*it);
    FThreadLWDownLoadTiles.erase(it);
    worker.reset();
  }
  // A worker that ended after a newer job started leaves that job alone, and a job whose end
  // was reported already (cancel) is not reported again.
  if (Job != FJob || FDestroying || FEndReported) return;
  clearResumePoint();
  FDownLoading = false;
  FEndReported = true;
  if (OnEndDownLoad) OnEndDownLoad(this);
}

// ----- Settings -----------------------------------------------------------------------------------

TTileServer TLWDownLoadTiles::TileServer() const { return FMapServer->TileServer(); }

void TLWDownLoadTiles::setTileServer(TTileServer Value) {
  FTileServer = Value;
  if (!idle()) return;
  FMapServer->SetTileServer(Value);
  FMapServer->TileServerInfo()->setSSL(FSSL);
}

void TLWDownLoadTiles::setTileSize(int32_t Value) {
  FTileSize = Value;
  if (idle() && (Value == 256 || Value == 512)) FMapServer->setTileSize(std::to_string(Value));
}

void TLWDownLoadTiles::setTilePPI(int32_t Value) {
  FTilePPI = Value;
  if (idle()) FMapServer->setPPI(std::to_string(Value));
}

void TLWDownLoadTiles::setSSL(bool Value) {
  FSSL = Value;
  if (idle()) FMapServer->TileServerInfo()->setSSL(Value);
}

void TLWDownLoadTiles::setDirectoryTiles(const std::string& Value) {
  FDirectoryTiles = Value;
  if (idle()) {
    FMapServer->setLocalCache(Value);
    setForceRefreshTiles(FForceRefreshTiles);
  }
}

std::string TLWDownLoadTiles::TileName() const { return FMapServer->TileServerInfo()->Name(); }

void TLWDownLoadTiles::setTileName(const std::string& Value) {
  if (FDownLoading) return;
  if (idle())
    FMapServer->TileServerInfo()->setName(Value);
  else
    FPendingTileName = Value;  // a worker is still ending: given to the server at the next start
}

void TLWDownLoadTiles::setForceRefreshTiles(bool Value) {
  FForceRefreshTiles = Value;
  if (idle()) FMapServer->setLocalCacheSetting(Value ? lcsWrite : lcsReadWrite);
}

double TLWDownLoadTiles::MaxDayInCache() const { return FMaxDayInCache; }
void TLWDownLoadTiles::setMaxDayInCache(double Value) {
  // The worker reads the server's age limit: while a job runs it is remembered for the next one.
  FMaxDayInCache = Value;
  if (idle()) FMapServer->setMaxDayInCache(Value);
}
bool TLWDownLoadTiles::OnlyLocal() const { return FMapServer->OnlyLocal(); }
void TLWDownLoadTiles::setOnlyLocal(bool Value) { FMapServer->setOnlyLocal(Value); }
std::string TLWDownLoadTiles::USerAgent() const { return FMapServer->TileServerInfo()->UserAgent(); }
void TLWDownLoadTiles::setUSerAgent(const std::string& Value) { FMapServer->TileServerInfo()->setUserAgent(Value); }

std::string TLWDownLoadTiles::BingKey() const {
  TlwBingRest* bing = FMapServer->BingRest();
  return bing != nullptr ? bing->Key() : std::string();
}

void TLWDownLoadTiles::setBingKey(const std::string& Value) {
  if (TlwBingRest* bing = FMapServer->BingRest()) bing->setKey(Value);
}

TTileServerInfo* TLWDownLoadTiles::TileServerInfo() const { return FMapServer->TileServerInfo(); }

void TLWDownLoadTiles::setLocalTileCache(std::unique_ptr<TCustomTileCache> Value) {
  FLocalTileCache = std::move(Value);
  if (FLocalTileCache) FLocalTileCache->setServer(FMapServer.get());
}

}  // namespace orvane
