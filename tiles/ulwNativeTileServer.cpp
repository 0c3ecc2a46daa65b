// TOrvaneServer: construction and destruction, the download pools and flow control, settings
// reactions, the server lock; and the projection hooks.
#include "tiles/ulwNativeTileServer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwHttp_background.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "tiles/ulwBingRest.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

// Longest wait for running downloads when the pools are stopped.
constexpr uint32_t kPoolStopTimeoutMs = 10000;

// A null Group gives a null world, so callers can use this after the destructor has set
// FLWShapesGroup to null.
TLWWorldInfo* worldOf(TLWShapesGroup* Group) { return Group != nullptr ? Group->FWorld : nullptr; }

// The first Count code points of a UTF-8 text.
std::string firstCodePoints(const std::string& S, size_t Count) {
  // The cut always falls between characters: after each lead byte the continuation bytes
  // (10xxxxxx) are swallowed too. With Count 2, the bytes C3 A9 31 78 move i from 0 to 2 and then
  // to 3, which gives "é1". A text shorter than Count comes back whole.
  size_t i = 0;
  while (i < S.size() && Count > 0) {
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80) ++i;
    --Count;
  }
  return S.substr(0, i);
}

}  // namespace

// ----- Projection hooks -------------------------------------------------------------------------

void TLWProjection::getProjLatLngToXY(double, double, double&, double&) {}
// Like its counterpart above, the base hook leaves the output arguments as the caller set them.
void TLWProjection::getProjXYToLatLng(double, double, double&, double&) {}

// The tile size of 256 given here is only a starting value, because each conversion sets the
// world's current size on its own copy.
TLWProjectionEllipticalMercator::TLWProjectionEllipticalMercator(TLWShapesGroup* ShapesGroup)
    : TLWProjection(ShapesGroup),
      FCoordConvertor(std::make_unique<TLWTilesCoordinatesConverter>(6378137.0, 6356752.3142, etEllipsoid, 256)) {}

TLWProjectionEllipticalMercator::~TLWProjectionEllipticalMercator() = default;

// The world's conversions may run on several threads: each call works on its own copy of the
// converter, set to the world's tile size.
void TLWProjectionEllipticalMercator::getProjLatLngToXY(double Lat, double Lng, double& x, double& y) {
  TLWWorldInfo* world = worldOf(FLWShapesGroup);
  // Without a world there is no zoom or tile size to convert with, so x and y keep the values the
  // caller gave them.
  if (world == nullptr) return;
  TLWTilesCoordinatesConverter converter = *FCoordConvertor;
  converter.SetTileSize(world->TileSize());
  // Points carry the longitude in X and the latitude in Y, the reverse of this method's argument
  // order.
  const TDoublePoint p = converter.DegreesToPixels(DoublePoint(Lng, Lat), world->Zoom(), etEllipsoid);
  x = p.X;
  y = p.Y;
}

void TLWProjectionEllipticalMercator::getProjXYToLatLng(double x, double y, double& Lat, double& Lng) {
  TLWWorldInfo* world = worldOf(FLWShapesGroup);
  if (world == nullptr) return;
  TLWTilesCoordinatesConverter converter = *FCoordConvertor;
  converter.SetTileSize(world->TileSize());
  // The inverse of getProjLatLngToXY at the same zoom and tile size; the result's X is the
  // longitude, hence the crossed assignment below.
  const TDoublePoint p = converter.PixelsToDegreesD(DoublePoint(x, y), world->Zoom(), etEllipsoid);
  Lng = p.X;
  Lat = p.Y;
}

// ----- Construction and destruction ----------------------------------------------------------

TOrvaneServer::TOrvaneServer(TLWShapesGroup* ShapesGroup, TObject* WinControl, int32_t IntervalThread,
                             [[maybe_unused]] TAlphaColor BackColor)
    : FLWShapesGroup(ShapesGroup), FIntervalThreadPool(std::max(IntervalThread, 16)), FParent(WinControl) {
  FErrorTileVMT = std::make_unique<TDecodedTile>();
  FDHttp = std::make_unique<TulwHttp>();
  DStream = std::make_unique<TMemoryStream>();
  FErrorTile = std::make_unique<TBitmap>(256, 256);  // cleared to transparent
  FCache = new TThreadStringList();
  FThreadSaveTile = TThreadSaveTile::Create(false, static_cast<uint32_t>(FIntervalThreadPool));
  // The pools start before the settings object exists. Their hand-back captures this server, so
  // they must be gone before its members are.
  createPools();
  FMASK_SEPA.assign(1, std::filesystem::path::preferred_separator);
  // With "/" as the separator this becomes "/%s/%d/%d/%d". It starts with a separator, which is
  // why setLocalCache strips trailing ones from the root.
  FMASK_SOURCE_X_Y_Z = FMASK_SEPA + "%s" + FMASK_SEPA + "%d" + FMASK_SEPA + "%d" + FMASK_SEPA + "%d";
  FTileVisible = std::make_unique<TThreadStringList>();

  // The callbacks set below capture this server and call ClearCache, so FCache has to exist before
  // a setting can change.
  FTileServerInfo = new TTileServerInfo(worldOf(ShapesGroup));
  FTileServerInfo->FMaxReloadErrorTile = _MAX_RELOAD_ERROR_TILE.load();
  FTileServerInfo->FServer = this;
  FTileServerInfo->FUpdate = [this](TObject*) { UpdateTileFormat(); };
  FTileServerInfo->FChangeServerTiles = [this](TObject*) { UpdateServerTiles(); };
  FTileServerInfo->FUpdateSSL = [this](TObject*) { UpdateSSL(); };
  FTileServerInfo->FUpdateTimeout = [this](TObject*) { UpdateServerTimeout(); };
  // Every provider makes the server's empty tile the source's error tile.
  FTileServerInfo->FErrorTile = FErrorTile.get();
  FStringTile = std::make_unique<TStringList>();

  // A new server serves OpenStreetMap: name, format, zoom range, builder and attribution.
  SetTileServer(tsOSM);
  FCacheSize = 512;
  FNeverthisCacheSize = 5120;
  F3CacheSize = 427;
  F3QCacheSize = 427;
  FHereApp_id = _HereId.get();
  FHereApp_code = _HereCode.get();
  FCache->setCapacity(512);
  FTileServerInfo->FHttp_Https = "https";
  FFreeCache = true;
  // This reaches only pools that already exist, so it has to come after createPools.
  setUseWinINET(true);
}

TOrvaneServer::~TOrvaneServer() {
  // The joins below run hand-backs still waiting for the main thread: they must not reach the
  // host's events any more.
  BeginDestruction();
  // Calls that reLoad or reLoadNoWait posted for a later turn carry this token, so it is cancelled
  // before anything they would use is torn down.
  FToken.cancel();
  // A setup on its way is abandoned; the Bing client, which a download thread may keep a while,
  // no longer reaches this server.
  if (FGoogleSessionRequest) FGoogleSessionRequest->Cancel();
  if (FlwBingRest) FlwBingRest->setOnMetadata(nullptr);
  // Only the owner empties the cache. After CloneCache the list belongs to another server, which
  // may still be drawing from it.
  if (FFreeCache) {
    try {
      ClearCache();
    } catch (...) {
    }
  }
  // All pools are told to stop first, so they wind down together and share one wait of at most 10
  // seconds; only then does freePools join them.
  terminatePools();
  Dispatcher().waitUntil([this] { return !anyPoolDownloading(); }, kPoolStopTimeoutMs);
  freePools();
  FThreadSaveTile.reset();
  FProjection.reset();
  FlwBingRest.reset();
  FLWShapesGroup = nullptr;

  // The pools are gone by now, so none of their threads can add an entry during this last sweep.
  // The list's lock is released at the end of this block, before the list itself is deleted.
  if (FCache != nullptr) {
    const TLockedStringList list(*FCache);
    try {
      if (FFreeCache) {
        // A clear skipped by a running batch leaves entries behind.
        for (int i = list->Count() - 1; i >= 0; --i) deleteCacheEntry(*list, i);
      } else {
        // A shared cache must not keep the tiles that die with this server.
        for (int i = list->Count() - 1; i >= 0; --i) {
          // Entries pointing to this server's two error tiles are removed without freeing the
          // tiles, because the unique_ptr members own them. Running from the end keeps the
          // remaining indexes valid after a Delete.
          const TObject* obj = list->Objects(i);
          if (obj == FErrorTile.get() || obj == FErrorTileVMT.get()) list->Delete(i);
        }
      }
    } catch (...) {
    }
  }
  // FFreeCache covers both objects: the cache and the settings are owned together or shared
  // together.
  if (FFreeCache) {
    delete FCache;
    delete FTileServerInfo;
  }
  FCache = nullptr;
  FTileServerInfo = nullptr;
}

// Makes this server use the cache and settings of Master, after freeing its own if it still owns
// them. The shared settings keep the callbacks of the server that created them, so a change made
// through this server is handled by that one.
void TOrvaneServer::CloneCache(TOrvaneServer* Master) {
  // Cloning from itself would delete the very cache and settings it is about to adopt.
  if (Master == nullptr || Master == this) return;
  if (FFreeCache) {
    {
      // The inner block releases the list's lock before the list is deleted below.
      const TLockedStringList list(*FCache);
      try {
        for (int i = list->Count() - 1; i >= 0; --i) deleteCacheEntry(*list, i);
      } catch (...) {
      }
    }
    delete FCache;
    delete FTileServerInfo;
  }
  // These pointers may refer to tiles of the list just emptied, so they are dropped before the new
  // cache is used.
  FTile = nullptr;
  FTileVMT = nullptr;
  FForeignTiles.clear();
  // Chains are flattened: if B was cloned from A and C is then cloned from B, C's master is A.
  FMaster = Master->FMaster != nullptr ? Master->FMaster : Master;
  FCache = Master->FCache;
  FTileServerInfo = Master->FTileServerInfo;
  // From here on the destructor leaves both shared objects alone.
  FFreeCache = false;
}

// ----- Pools ----------------------------------------------------------------------------------

void TOrvaneServer::createPools() {
  const auto interval = static_cast<uint32_t>(FIntervalThreadPool);
  // The hand-back takes ownership of Sender: a TTileInfo goes on to doTileInfoAddCache, and any
  // other object is deleted here.
  const TNotifyEvent handBack = [this](TObject* Sender) {
    if (auto* t = dynamic_cast<TTileInfo*>(Sender))
      doTileInfoAddCache(t);
    else
      delete Sender;
  };
  FThreadSendObject = TThreadSendObject::Create(false, handBack);
  FThreadTilePool = TThreadTilePool::Create(0, false, interval, handBack, nullptr);
  FThreadTilePoolB = TThreadTilePool::Create(1, false, interval, handBack, nullptr);
  FThreadTilePoolC = TThreadTilePool::Create(2, false, interval, handBack, nullptr);
  FThreadTilePoolD = TThreadTilePool::Create(3, false, interval, handBack, nullptr);
}

// Only signals the threads; nothing is waited for or freed. The destructor relies on it not
// throwing, so an exception ends the signalling early and is swallowed.
void TOrvaneServer::terminatePools() noexcept {
  try {
    if (FThreadSaveTile) FThreadSaveTile->doTermine();
    for (int32_t i = 0; i < 4; ++i)
      if (TThreadTilePool* pool = ThreadTilePool(i)) pool->doTermine();
    if (FThreadSendObject) FThreadSendObject->doTermine();
  } catch (...) {
  }
}

void TOrvaneServer::freePools() noexcept {
  // Freeing a pool cancels its queued hand-backs (their requests go back to their factory) and
  // joins its thread.
  FThreadTilePool.reset();
  // Each reset leaves a null pointer, which is why every loop over ThreadTilePool tests the result
  // before using it.
  FThreadTilePoolB.reset();
  FThreadTilePoolC.reset();
  FThreadTilePoolD.reset();
  FThreadSendObject.reset();
}

// Looks at the four tile pools only; the save and send threads do not hold up a wait that uses
// this.
bool TOrvaneServer::anyPoolDownloading() const {
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i); pool != nullptr && pool->isDownLoad()) return true;
  return false;
}

TThreadTilePool* TOrvaneServer::ThreadTilePool(int32_t Index) const {
  switch (Index) {
    case 0: return FThreadTilePool.get();
    case 1: return FThreadTilePoolB.get();
    case 2: return FThreadTilePoolC.get();
    case 3: return FThreadTilePoolD.get();
    default: return nullptr;
  }
}

void TOrvaneServer::setPause(bool Value) {
  FPause = Value;
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) pool->setPause(Value);
}

// Also drops the tiles queued for saving, which ClearThreadNoPreload leaves in place.
void TOrvaneServer::ClearThread() {
  if (FThreadSaveTile) FThreadSaveTile->Clear();
  ClearThreadNoPreload();
}

void TOrvaneServer::ClearThreadNoPreload() {
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) pool->Clear();
  if (FThreadSendObject) FThreadSendObject->Clear();
}

// reLoad waits for the pools and joins them. A pool thread may be waiting for the server lock
// (the archive source), so a reLoad asked for while this thread holds that lock would never end:
// it runs at the next turn of the main thread instead, once the lock is free.
void TOrvaneServer::reLoad() {
  if (lockHeldByThisThread()) {
    // The posted call enters reLoad again, so the lock is checked afresh and the call is put off
    // once more if this thread holds it then.
    Dispatcher().postNextTurn([this] { reLoad(); }, &FToken);
    return;
  }
  doReLoad(true);
}

void TOrvaneServer::reLoadNoWait() {
  if (lockHeldByThisThread()) {
    Dispatcher().postNextTurn([this] { reLoadNoWait(); }, &FToken);
    return;
  }
  doReLoad(false);
}

void TOrvaneServer::doReLoad(bool Wait) {
  // FCancel doubles as a re-entrancy guard: a second reload during the wait below returns here. It
  // also means that no reload happens while setCancel(true) is in force.
  if (FCancel) return;
  FCancel = true;
  // Resets the flag on every way out, including an exception; otherwise all later reloads would
  // return at once.
  const TScopeExit atEnd([&] { FCancel = false; });
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) pool->doTermine();
  // The save thread is left running, so tiles waiting to be written survive a reload.
  if (FThreadSendObject) FThreadSendObject->doTermine();
  // Without waiting, freeing a pool aborts its running transfer.
  if (Wait) Dispatcher().waitUntil([this] { return !anyPoolDownloading(); }, kPoolStopTimeoutMs);
  freePools();
  createPools();
}

void TOrvaneServer::Disconnect() {
  ClearCache();
  reLoadNoWait();
}

void TOrvaneServer::setCancel(bool Value) {
  FCancel = Value;
  ClearCache();
}

void TOrvaneServer::setOnlyLocal(bool Value) {
  FOnlyLocal = Value;
  // Running downloads are stopped only when the option is switched on; switching it off starts
  // nothing by itself.
  if (Value) CancelActiveThread();
}

void TOrvaneServer::setUseWinINET(bool use) {
  FUseWinINET = use;
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) pool->setUSE_WININET(use);
}

// A custom header switches WinINET off in every pool, and FUseWinINET follows so that the flag
// matches them. Calling setUseWinINET(true) afterwards turns it on again.
void TOrvaneServer::setCustomHeader(const std::string& header, const std::string& value) {
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) {
      pool->setCustomHeader(header, value);
      pool->setUSE_WININET(false);
    }
  FUseWinINET = false;
}

void TOrvaneServer::setProxyParams(const std::string& Server, int32_t port, const std::string& username,
                                   const std::string& password) {
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) pool->setProxyParams(Server, port, username, password);
  // The client of the blocking downloads too, while no download uses it.
  std::lock_guard<std::mutex> guard(FDownLoadLock);
  FProxySet = true;
  FProxyServer = Server;
  FProxyPort = port;
  FProxyUsername = username;
  FProxyPassword = password;
  FDHttp->setProxyParams(Server, port, password, username);
}

// ----- Settings -------------------------------------------------------------------------------

void TOrvaneServer::setLocale(const std::string& Value) {
  FLocale = Value;
  // For "fr-FR" this keeps "fr".
  FLocale_2 = firstCodePoints(Value, 2);
}

void TOrvaneServer::setFilterColors(bool Value) {
  // An unchanged value returns early, which spares clearing the cache and repainting for nothing.
  if (FFilterColors == Value) return;
  FFilterColors = Value;
  ClearCache();
  Repaint();
}

void TOrvaneServer::setStringGrid(bool Value) {
  if (FStringGrid == Value) return;
  ClearCache();
  FStringGrid = Value;
}

// A value out of range is not clamped to the nearest bound: -0.2 and 1.5 both give 1.0, and so
// does NaN, since its comparisons are false.
void TOrvaneServer::setOpacity(double Value) { FOpacity = (Value >= 0.0 && Value <= 1.0) ? Value : 1.0; }

bool TOrvaneServer::getSSL() const { return FTileServerInfo->SSL(); }

void TOrvaneServer::setSSL(bool Value) { FTileServerInfo->setSSL(Value); }

void TOrvaneServer::setTileSize(const std::string& Value) {
  // Compares the text and not the number. "512" then sets FIntTileSize to 512 and FRectTile to a
  // 512 by 512 square at the origin.
  if (FTileSize.get() == Value) return;
  FTileSize = Value;
  FIntTileSize = SecureStrToInt(Value, 256);
  const auto size = static_cast<float>(FIntTileSize.load());
  FRectTile = TRectF{0, 0, size, size};
  updateTileServerInfoName();
}

void TOrvaneServer::setLocalCache(const std::string& Value) {
  // A root made of a single separator is kept, while "/cache//" becomes "/cache".
  std::string root = Value;
  while (root.size() > 1 && root.back() == FMASK_SEPA[0]) root.pop_back();
  FLocalCache = root;
  FSaveLocalCache = root;
  // Choosing a folder replaces any earlier cache setting, so a different mode has to be set after
  // this call. The assignment bypasses setLocalCacheSetting.
  FLocalCacheSetting = lcsReadWrite;
}

void TOrvaneServer::setLocalCacheSetting(TLocalCacheSetting Value) {
  if (FLocalCacheSetting == Value) return;
  FLocalCacheSetting = Value;
  // Only the change to lcsWrite empties the cache; the other modes keep the tiles already loaded.
  if (Value == lcsWrite) ClearCache();
}

// The returned function holds a plain pointer to the current projection, so it must not be called
// once FProjection is replaced or freed. Without a projection the function is empty, which callers
// must test before calling.
TOnProjectionLatLngToXY TOrvaneServer::getProjLatLngToXY() const {
  TLWProjection* projection = FProjection.get();
  if (projection == nullptr) return {};
  return [projection](double Lat, double Lng, double& x, double& y) { projection->getProjLatLngToXY(Lat, Lng, x, y); };
}

TOnProjectionXYToLatLng TOrvaneServer::getProjXYToLatLng() const {
  TLWProjection* projection = FProjection.get();
  if (projection == nullptr) return {};
  return [projection](double x, double y, double& Lat, double& Lng) { projection->getProjXYToLatLng(x, y, Lat, Lng); };
}

// ----- Reactions to the settings' notifications ---------------------------------------------------

void TOrvaneServer::UpdateTileFormat() {
  // The Bing layers are brought up to date before the cache is emptied and the repaint is
  // requested, so the redraw starts from the new format.
  if (FTileServerInfo->Bing()) updateBingLayers();
  ClearCache();
  updateTileServerInfoName();
  Repaint();
}

void TOrvaneServer::UpdateServerTiles() {
  // Marks the world's bounds as changed; unlike UpdateTileFormat, this does not call Repaint
  // itself.
  if (TLWWorldInfo* world = worldOf(FLWShapesGroup)) world->FChangeBounds = true;
  ClearCache();
}

void TOrvaneServer::UpdateServerTimeout() {
  // Copies the values to the pools that exist now; a pool does not read later changes from the
  // settings by itself.
  const TTileServerInfo& info = *FTileServerInfo;
  for (int32_t i = 0; i < 4; ++i)
    if (TThreadTilePool* pool = ThreadTilePool(i)) {
      pool->setConnexionTimout(info.ConnexionTimeout());
      pool->setResponseTimout(info.ResponseTimeout());
      pool->setUserAgent(info.UserAgent());
      pool->setMaxTilesPending(info.MaxTilesPending());
    }
}

// ----- Lock and repaint -----------------------------------------------------------------------------

void TOrvaneServer::Lock() {
  FLock.Enter();
  // Only the outermost Lock records the owner. Depth and owner are written only while FLock is
  // held.
  if (FLockDepth++ == 0) FLockOwner = std::this_thread::get_id();
}

void TOrvaneServer::UnLock() {
  // The owner is cleared before Leave, because afterwards another thread may already have stored
  // its own id. After two Locks, the first UnLock brings the depth to 1 and the owner stays.
  if (--FLockDepth == 0) FLockOwner = std::thread::id();
  FLock.Leave();
}

// Needs no lock: a thread can find its own id here only if it stored it itself, and the empty id
// matches no running thread.
bool TOrvaneServer::lockHeldByThisThread() const { return FLockOwner.load() == std::this_thread::get_id(); }

void TOrvaneServer::Repaint() {
  if (FLWShapesGroup != nullptr) FLWShapesGroup->Invalidate();
}

}  // namespace orvane
