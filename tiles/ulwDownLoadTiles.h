// Offline area download: every tile of a geographic box over a range of zooms, fetched into the
// disk tile cache so that a map can later show the area without a network.
//
// TLWDownLoadTiles owns a private tile server (no memory cache, 30 days in the disk cache) and
// runs one worker per job, which walks the zooms, then the columns west to east, then the rows
// north to south, and fetches one tile at a time with the server's synchronous DownLoadTile,
// once the source's setup (Bing imagery metadata, a Google session: TOrvaneServer::SetupPending)
// has come.
// Every report reaches the host on the main thread (the worker waits for it): OnDownLoad after
// each stored tile, OnErrorLoadTiles after each failed one, OnEndDownLoad when the job ends.
//
// Resume. After every stored tile the resume point (startX, startY, StartZoom, StartCountTiles,
// StartDownLoadtiles) names that tile; a host that stops a job reads it in OnDownLoad and hands
// it to the second form of DownLoadTiles to continue after that tile: the rest of its column,
// then the following columns from the first row of the box.
//
// Boxes. A box whose west longitude lies east of its east longitude crosses the antimeridian
// and is fetched as its two halves (west longitude to 180, -180 to east longitude); corners
// given with south above north are swapped. Tile counts are 64-bit.
//
// Threads: every member is for the main thread; the events run there too. A job started right
// after setPause or cancel waits (briefly: the running transfer is aborted) until the earlier
// worker is out of the server's synchronous download before it rewrites the server's settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "tiles/ulwNativeTileServer.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TCustomTileCache;
class TThreadLWDownLoadTiles;

// A tile of a job could not be stored. ReloadTile (false on entry) set true asks for the tile
// to be fetched once more.
using TOnErrorLoadTiles = std::function<void(TObject* Sender, int32_t X, int32_t Y, int32_t Z, bool& ReloadTile)>;

// "DirectoryTiles empty !" and invalid boxes or zoom ranges.
class EDownLoadTilesError : public Exception {
public:
  using Exception::Exception;
};

// One column range of a box at one zoom (inclusive).
struct TDownLoadTileRange {
  int32_t X1, Y1, X2, Y2;
  int64_t Count() const { return (int64_t{X2} - X1 + 1) * (int64_t{Y2} - Y1 + 1); }
};

// The tile ranges covering the box at zoom z: one range, or two for a box crossing the
// antimeridian (west half first). Corners are ordered first; tile numbers are clamped to the
// grid of the zoom.
std::vector<TDownLoadTileRange> DownLoadTileRanges(int32_t z, double NorthEastLatitude, double NorthEastLongitude,
                                                   double SouthWestLatitude, double SouthWestLongitude);
// The number of tiles of the box over the zooms FromZoom .. ToZoom.
int64_t DownLoadTileCount(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude, double NorthEastLongitude,
                          double SouthWestLatitude, double SouthWestLongitude);

class TLWDownLoadTiles : public TObject {
public:
  // msWaitingBetweenTiles: the private server's download interval.
  explicit TLWDownLoadTiles(int32_t msWaitingBetweenTiles);
  // Stops a running job (its transfer is aborted and its worker joined) without raising
  // OnEndDownLoad or OnDownLoad, then frees the tile store and the server. Not to be called
  // from the object's own events (the worker waits for the event that is running).
  ~TLWDownLoadTiles() override;
  TLWDownLoadTiles(const TLWDownLoadTiles&) = delete;
  TLWDownLoadTiles& operator=(const TLWDownLoadTiles&) = delete;

  // Starts a job (nothing while one runs). Raises EDownLoadTilesError "DirectoryTiles empty !"
  // without a cache folder, and for zooms outside 0..30 or FromZoom above ToZoom.
  void DownLoadTiles(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude, double NorthEastLongitude,
                     double SouthWestLatitude, double SouthWestLongitude);
  // The same from a resume point read in OnDownLoad.
  void DownLoadTiles(int32_t FromZoom, int32_t ToZoom, double NorthEastLatitude, double NorthEastLongitude,
                     double SouthWestLatitude, double SouthWestLongitude, int32_t startX, int32_t startY,
                     uint8_t StartZoom, int64_t StartCountTiles, int64_t StartDownLoadtiles);
  // Stops a running job; raises OnEndDownLoad now, and not again when its worker has ended.
  void cancel();

  // ----- Settings applied to the server while no job runs and no earlier worker is still ending
  // (else at the next start)
  TTileServer TileServer() const;
  void setTileServer(TTileServer Value);
  int32_t TileSize() const { return FTileSize; }
  // 256 and 512 reach the server; other values are only remembered.
  void setTileSize(int32_t Value);
  int32_t TilePPI() const { return FTilePPI; }
  void setTilePPI(int32_t Value);
  bool SSL() const { return FSSL; }
  void setSSL(bool Value);
  std::string DirectoryTiles() const { return FDirectoryTiles; }
  void setDirectoryTiles(const std::string& Value);
  std::string TileName() const;
  void setTileName(const std::string& Value);
  bool ForceRefreshTiles() const { return FForceRefreshTiles; }
  // True: every tile is fetched and written, never read from the disk.
  void setForceRefreshTiles(bool Value);

  // ----- Settings passed straight to the server (the age limit only while no job runs: one set
  // during a job applies from the next start)
  double MaxDayInCache() const;
  void setMaxDayInCache(double Value);
  bool OnlyLocal() const;
  void setOnlyLocal(bool Value);
  std::string USerAgent() const;
  void setUSerAgent(const std::string& Value);
  std::string BingKey() const;
  void setBingKey(const std::string& Value);
  // Keys and provider settings, read and written on the private server (HereApiKey is its
  // HereApp_id, ThunderforestKey its ThunderForestKey, MapTilerKey its MaptilerKey).
  std::string AzureKey() const { return FMapServer->AzureKey(); }
  void setAzureKey(const std::string& Value) { FMapServer->setAzureKey(Value); }
  std::string MapTilerKey() const { return FMapServer->MaptilerKey(); }
  void setMapTilerKey(const std::string& Value) { FMapServer->setMaptilerKey(Value); }
  std::string GoogleKey() const { return FMapServer->GoogleKey(); }
  void setGoogleKey(const std::string& Value) { FMapServer->setGoogleKey(Value); }
  std::string VectorMapZenKey() const { return FMapServer->VectorMapZenKey(); }
  void setVectorMapZenKey(const std::string& Value) { FMapServer->setVectorMapZenKey(Value); }
  std::string TomTomKey() const { return FMapServer->TomTomKey(); }
  void setTomTomKey(const std::string& Value) { FMapServer->setTomTomKey(Value); }
  std::string PTVKey() const { return FMapServer->PTVKey(); }
  void setPTVKey(const std::string& Value) { FMapServer->setPTVKey(Value); }
  std::string MapBoxToken() const { return FMapServer->MapBoxToken(); }
  void setMapBoxToken(const std::string& Value) { FMapServer->setMapBoxToken(Value); }
  std::string AqicnKey() const { return FMapServer->AqicnKey(); }
  void setAqicnKey(const std::string& Value) { FMapServer->setAqicnKey(Value); }
  std::string IgnKey() const { return FMapServer->IgnKey(); }
  void setIgnKey(const std::string& Value) { FMapServer->setIgnKey(Value); }
  std::string ThunderforestKey() const { return FMapServer->ThunderForestKey(); }
  void setThunderforestKey(const std::string& Value) { FMapServer->setThunderForestKey(Value); }
  std::string StadiaMapsKey() const { return FMapServer->StadiaMapsKey(); }
  void setStadiaMapsKey(const std::string& Value) { FMapServer->setStadiaMapsKey(Value); }
  std::string GeoApifyKey() const { return FMapServer->GeoApifyKey(); }
  void setGeoApifyKey(const std::string& Value) { FMapServer->setGeoApifyKey(Value); }
  std::string DigitalGlobeToken() const { return FMapServer->DigitalGlobeToken(); }
  void setDigitalGlobeToken(const std::string& Value) { FMapServer->setDigitalGlobeToken(Value); }
  std::string HereApiKey() const { return FMapServer->HereApp_id(); }
  void setHereApiKey(const std::string& Value) { FMapServer->setHereApp_id(Value); }
  std::string HereParam() const { return FMapServer->HereParam(); }
  void setHereParam(const std::string& Value) { FMapServer->setHereParam(Value); }
  std::string GoogleStyles() const { return FMapServer->GoogleStyles(); }
  void setGoogleStyles(const std::string& Value) { FMapServer->setGoogleStyles(Value); }
  // Kept for hosts written against the older service: always empty, and setting it does nothing.
  std::string MapQuestKey() const { return {}; }
  void setMapQuestKey(const std::string&) {}
  TTileServerInfo* TileServerInfo() const;
  TOrvaneServer* Server() const { return FMapServer.get(); }

  // A user tile store (owned); it is given the private server.
  TCustomTileCache* LocalTileCache() const { return FLocalTileCache.get(); }
  void setLocalTileCache(std::unique_ptr<TCustomTileCache> Value);

  // ----- Job state
  bool DownLoading() const { return FDownLoading; }
  int64_t CountTotalTiles() const { return FCountTiles; }
  int64_t CountDownLoadTiles() const { return FDownLoadTiles; }
  // Tiles that failed in the running or last job: x, y, z.
  struct TFailedTile {
    int32_t X, Y, Z;
  };
  const std::vector<TFailedTile>& FailedTiles() const { return FFailedTiles; }
  bool Pause() const { return FPause; }
  // True stops a running job at the next tile (its end handler then raises OnEndDownLoad).
  void setPause(bool Value);
  int32_t FromZoom() const { return FFromZoom; }
  int32_t ToZoom() const { return FToZoom; }
  double NorthEastLatitude() const { return FNorthEastLatitude; }
  double NorthEastLongitude() const { return FNorthEastLongitude; }
  double SouthWestLatitude() const { return FSouthWestLatitude; }
  double SouthWestLongitude() const { return FSouthWestLongitude; }
  int32_t startX() const { return FStartX; }
  int32_t startY() const { return FStartY; }
  uint8_t StartZoom() const { return FStartZoom; }
  int64_t StartCountTiles() const { return FStartCountTiles; }
  int64_t StartDownLoadtiles() const { return FStartDownLoadTiles; }
  int32_t Tag() const { return FTag; }
  void setTag(int32_t Value) { FTag = Value; }
  TObject* TagObject() const { return FTagObject; }
  void setTagObject(TObject* Value) { FTagObject = Value; }

  // ----- Events (main thread)
  TNotifyEvent OnErrorConnexion;
  TNotifyEvent OnDownLoad;
  TNotifyEvent OnEndDownLoad;
  TOnErrorLoadTiles OnErrorLoadTiles;

  // The worker's sleep after each tile.
  static constexpr int32_t TilePauseMs = 10;
  // The worker's HTTP client is replaced after this many tiles of a zoom.
  static constexpr int32_t TilesPerClient = 100;

private:
  friend class TThreadLWDownLoadTiles;
  // Reports of the worker (main thread). Job: the worker's job number; stale reports are ignored.
  void doTileStored(uint64_t Job, int32_t X, int32_t Y, int32_t Z);
  bool doTileFailed(uint64_t Job, int32_t X, int32_t Y, int32_t Z);
  void doEndJob(uint64_t Job);
  // Asks the running worker to stop, aborts its transfer and joins it.
  void stopWorker();
  void applyServerSettings();
  void clearResumePoint();
  // No job runs and no worker of an earlier one is still ending: settings reach the server now.
  bool idle() const { return !FDownLoading && FThreadLWDownLoadTiles.empty(); }

  std::unique_ptr<TOrvaneServer> FMapServer;
  TTileServer FTileServer = tsOSM;
  // The running worker and those still ending after a pause or a cancel (each ends by posting
  // its end handler, which joins and frees it).
  std::vector<std::unique_ptr<TThreadLWDownLoadTiles>> FThreadLWDownLoadTiles;
  int64_t FStartCountTiles = 0;
  int64_t FStartDownLoadTiles = 0;
  [[maybe_unused]] int32_t FWaitingBetweenTiles;  // the interval given, kept as the server was given it
  std::atomic<int64_t> FCountTiles{0};
  int64_t FDownLoadTiles = 0;
  bool FForceRefreshTiles = true;
  std::string FDirectoryTiles;
  int32_t FTag = 0;
  int32_t FTileSize = 256;
  int32_t FTilePPI = 72;
  bool FSSL = true;
  bool FDownLoading = false;
  TObject* FTagObject = nullptr;
  int32_t FStartX = 0;
  int32_t FStartY = 0;
  uint8_t FStartZoom = 0;
  std::atomic<bool> FPause{false};
  int32_t FFromZoom = 0;
  int32_t FToZoom = 0;
  double FNorthEastLatitude = 0;
  double FNorthEastLongitude = 0;
  double FSouthWestLatitude = 0;
  double FSouthWestLongitude = 0;
  std::unique_ptr<TCustomTileCache> FLocalTileCache;
  std::vector<TFailedTile> FFailedTiles;
  uint64_t FJob = 0;       // number of the running (or last) job
  bool FEndReported = false;  // OnEndDownLoad was raised for job FJob
  double FMaxDayInCache = 30.0;  // the server's age limit, applied while no job runs
  std::optional<std::string> FPendingTileName;  // TileName set while a worker was ending
  bool FDestroying = false;
  // Drops reports still queued for the main thread when the object goes away.
  TDispatchToken FToken;
};

}  // namespace orvane
ORVANE_PUBLIC_END
