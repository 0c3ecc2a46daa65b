// TOrvaneServer: the requests and the drawing side. A paint (BeginDraw, DrawTile per cell,
// EndDraw), tiles copied into streams, text tiles, prefetching, the completeness of a screen and
// the synchronous download of the offline job.
//
// Lock order, where locks are held together: the visible-tiles list (BeginDraw..EndDraw), then
// the server lock, then the memory cache's lock, then a pool's queue lock. Nothing here waits
// for a worker while holding the server lock: a request that cannot be queued asks for the pools
// to be recreated once the lock is released.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "rendering/lwCanvas.h"
#include "rendering/ulwGraphics.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"
#include "tiles/vector_tile.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;

// Chunks in which a text tile is copied from its file.
constexpr int64_t kCopyChunk = 1024 * 1024;
// Largest text tile read from the disk cache.
constexpr int64_t kMaxTextTileBytes = 64 * 1024 * 1024;

// Appends the decimal digits of V.
void appendDecimal(std::string& Out, int64_t V) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, V).ptr;
  Out.append(digits, static_cast<size_t>(end - digits));
}

bool fits32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The text of a text tile: its bytes up to the first 0 byte. They are taken as UTF-8 when they
// are valid UTF-8 (UTF grids are UTF-8 JSON), else one character per byte.
std::string textOfStream(TMemoryStream& Stream) {
  const auto* bytes = reinterpret_cast<const char*>(Stream.Memory());
  const auto size = static_cast<size_t>(std::max<int64_t>(Stream.Size(), 0));
  std::string_view text(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  if (IsValidUtf8(text)) return std::string(text);
  return UTFStreamToString(&Stream);
}

// Writes Stream to FileName through a temporary file (ReplaceFile), so a failure leaves the
// former file as it was. Raises EFCreateError on failure.
void saveTileFile(const std::string& FileName, const TMemoryStream& Stream) {
  const fs::path target(FileName);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string_view bytes(reinterpret_cast<const char*>(Stream.Memory()), Stream.Bytes().size());
  std::string why;
  if (!ReplaceFile(FileName, bytes, &why)) throw EFCreateError(why);
}

}  // namespace

// ----- The cells of a view -----------------------------------------------------------------------

std::vector<TViewTile> ViewTiles(int64_t Left, int64_t Top, int32_t Width, int32_t Height, int32_t TileSize) {
  std::vector<TViewTile> cells;
  if (Width <= 0 || Height <= 0 || TileSize < 1) return cells;
  const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); };
  const int64_t x0 = floorDiv(Left, TileSize), x1 = floorDiv(Left + Width - 1, TileSize);
  const int64_t y0 = floorDiv(Top, TileSize), y1 = floorDiv(Top + Height - 1, TileSize);
  cells.reserve(static_cast<size_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
  for (int64_t y = y0; y <= y1; ++y) {
    const auto top = static_cast<float>(y * TileSize - Top);
    for (int64_t x = x0; x <= x1; ++x) {
      const auto left = static_cast<float>(x * TileSize - Left);
      cells.push_back({x, y, TRectF{left, top, left + static_cast<float>(TileSize), top + static_cast<float>(TileSize)}});
    }
  }
  return cells;
}

// ----- Pools and requests -----------------------------------------------------------------------

TThreadTilePool* TOrvaneServer::poolOf(int64_t x, int64_t y) const {
  const bool oddX = (x & 1) != 0;
  const bool oddY = (y & 1) != 0;
  switch (FNbrThreadTile) {
    case ttOne: return FThreadTilePool.get();
    case ttTwo: return oddX ? FThreadTilePool.get() : FThreadTilePoolB.get();
    default:
      if (oddX) return oddY ? FThreadTilePool.get() : FThreadTilePoolB.get();
      return oddY ? FThreadTilePoolC.get() : FThreadTilePoolD.get();
  }
}

bool TOrvaneServer::queueRequest(TThreadTilePool& Pool, const std::string& Key, int32_t x, int32_t y, int32_t z,
                                 const std::string& Url, const std::string& LocalFile) {
  TTileInfo* t = nullptr;
  try {
    const TTileServerInfo& info = *FTileServerInfo;
    t = Pool.TileInfoFactory()->GetTileInfo();
    t->setZXY(Key);
    t->setX(x);
    t->setY(y);
    t->setZ(z);
    t->setUrl(Url);
    t->setLocalFilename(LocalFile);
    t->setTileServer(FTileServer);
    t->setMaxDayInCache(FMaxDayInCache);
    t->setIsRecentFile(false);
    t->setGetTileFilename(info.GetTileFilename());
    t->setGetTileStream(info.GetTileStream());
    t->setOnlyLocal(FOnlyLocal);
    t->setErrorTile(info.ErrorTile());
    t->setServerName(info.Name());
    t->setStyle(info.Style());
    t->setCacheEpoch(FCacheEpoch);
    t->setData(this);
    t->setOnLoadLocalStream(info.OnLoadLocalStream());
    TTileInfo* queued = t;
    t = nullptr;
    // The pool takes the request, also when it refuses it.
    Pool.get(queued);
    return false;
  } catch (...) {
    if (t != nullptr) t->Release();
    return true;
  }
}

int32_t TOrvaneServer::LoadingTiles() const {
  int32_t count = 0;
  for (int32_t i = 0; i < 4; ++i)
    if (const TThreadTilePool* pool = ThreadTilePool(i)) count += pool->Count();
  return count;
}

std::string TOrvaneServer::getUrlTile(int32_t x, int32_t y, int32_t z) {
  std::string url;
  const TOnMapServerTilePath builder = FTileServerInfo->GetTileFilename();
  if (!builder) return url;
  try {
    builder(url, x, y, z);
  } catch (...) {
    url.clear();
  }
  return url;
}

// ----- A paint ------------------------------------------------------------------------------------

void TOrvaneServer::BeginDraw() {
  TInternalStringList* visible = FTileVisible->LockList();
  ++FDrawDepth;
  visible->Clear();
  // The tiles a paint finds deep in the memory cache move to its front together at the end.
  cacheIndex().BeginBatch();
}

void TOrvaneServer::EndDraw() {
  if (FDrawDepth <= 0) return;  // no paint to end
  --FDrawDepth;
  cacheIndex().EndBatch();
  FTileVisible->UnlockList();
}

void TOrvaneServer::setZoomPrefix(int64_t z) {
  FMASK_ZOOM = std::to_string(z) + FMASK_SEPA;
  FPrefixZoom = z;
}

void TOrvaneServer::DrawTile(bool visible, int64_t x, int64_t y, int64_t z, int64_t /*tsize*/, const TRectF& FRectMap,
                             TBitmap* Tile, bool _update) {
  FTileOk = false;
  FTile = Tile;
  // The vector tile of the previous cell is never this cell's.
  FTileVMT = nullptr;
  if (FCancel || FInCheckCacheSize) return;
  if (!fits32(x) || !fits32(y) || !fits32(z)) return;
  bool reloadPools = false;
  {
    TTileServerLock lock(*this);
    drawCell(visible, x, y, z, FRectMap, _update, reloadPools);
  }
  if (reloadPools) reLoad();
}

#if LW_VCL
void TOrvaneServer::DrawTile(bool visible, int64_t x, int64_t y, int64_t z, int64_t tsize, int64_t tzoom, int64_t xb,
                             int64_t yb, TBitmap* Tile, bool _update) {
  const TRectF rect{static_cast<float>(xb), static_cast<float>(yb), static_cast<float>(xb + tzoom),
                    static_cast<float>(yb + tzoom)};
  DrawTile(visible, x, y, z, tsize, rect, Tile, _update);
}
#endif

void TOrvaneServer::drawCell(bool visible, int64_t x, int64_t y, int64_t z, const TRectF& FRectMap, bool _update,
                             bool& ReloadPools) {
  FTileOk = true;
  // The keys carry the prefix of the zoom being drawn. With Draw off the last prefix stays, once
  // there is one; with Draw on it follows z (also after IsScreenComplete set another one).
  if (FDraw) {
    if (z != FLastZoom || z != FPrefixZoom) {
      setZoomPrefix(z);
      FLastZoom = static_cast<int32_t>(z);
    }
  } else if (FPrefixZoom < 0) {
    setZoomPrefix(z);
  }

  const TStreamType format = FTileServerInfo->TileFormat();
  const bool vector = format == stVMT;
  const bool geo = format == stGeoJSON;

  // The key is built in place (the member keeps its buffer from cell to cell).
  std::string& key = FMASK_Tile;
  key.assign(FMASK_ZOOM);
  appendDecimal(key, x);
  key += FMASK_SEPA;
  appendDecimal(key, y);
  FVariableName.appendTo(key, FMASK_SEPA);

  if (visible) FTileVisible->Add(key);

  // A GeoJSON tile is a group of shapes that draws itself. A tile read whole that held no
  // feature is there too: its key is in the memory cache.
  TLWShapes* group = nullptr;
  if (geo && FLWShapesGroup != nullptr) {
    const std::string name = "_JSON_" + key;
    if (FLWShapesGroup->isExistsShapes(name)) {
      group = FLWShapesGroup->getShapes(name);
      const bool cached = visible && cacheIndex().ExistsAndMovetoTop(key);
      FTileOk = group->Ready() && (group->Count() > 0 || cached);
      if (FTileOk) return;
    } else if (const TObject* given = cacheIndex().FindObject(key, visible, F3CacheSize);
               given != nullptr && isSharedTile(given)) {
      // A tile given up on (the error tile): not asked for again, shows nothing.
      FTileOk = false;
      return;
    }
  }

  if ((FTile == nullptr || FTileVMT == nullptr) && !geo) {
    TObject* found = cacheIndex().FindObject(key, visible, F3CacheSize);
    if (vector)
      FTileVMT = dynamic_cast<TDecodedTile*>(found);
    else
      FTile = dynamic_cast<TBitmap*>(found);
  }

  const bool hit = (!geo || FTileVMT != nullptr) && (FTile != nullptr || vector) && (FTileVMT != nullptr || !vector);
  if (hit) {
    // An error tile is a hit (it is not asked for again) that shows nothing.
    FTileOk = vector || !isSharedTile(FTile);
  } else {
    FTileOk = false;
    std::string localFile;
    // A local-only server without a disk root has no file to read: the pool then reports the
    // tile as missing.
    if (!FLocalCache.empty() && (FLocalCacheSetting != lcsWrite || FOnlyLocal)) {
      FMASK_LocalTile = FTileServerInfoName + key;
      localFile = FLocalCache + FMASK_LocalTile + extensionOf(format, true, true);
    }
    // A tile deeper than the source has is never asked for: it cannot come. Nor is one asked
    // for while the source's setup is on its way: its arrival repaints.
    if (z <= DeepestZoom()) {
      if (TThreadTilePool* pool = poolOf(x, y); pool != nullptr && !pool->isPending(key) && !SetupPending()) {
        if (queueRequest(*pool, key, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z),
                         localFile, localFile))
          ReloadPools = true;
      }
      if (_update && visible && OnLoadTile)
        OnLoadTile(this, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), 0);
    }
  }

  if (vector) {
    if (FTileVMT != nullptr && !isServerTile(FTileVMT)) {
      FTileOk = true;
      paintVectorTile(FRectMap);
    }
  } else if (!geo && FTile != nullptr && FTileOk && FDraw) {
#if LW_VCL
    // The VCL build paints through the drawing surface at the server's opacity.
    if (FLWCanvas != nullptr && !FTile->IsEmpty()) {
      const float saved = FLWCanvas->Opacity();
      FLWCanvas->setOpacity(static_cast<float>(FOpacity * 100.0));
      const double side = static_cast<double>(FRectMap.Right) - FRectMap.Left;
      const int32_t w = FIntTileSize.load();
      FLWCanvas->Draw(SafeRound32(FRectMap.Left), SafeRound32(FRectMap.Top), *FTile, w, w, 0, 0, side / w, side / w);
      FLWCanvas->setOpacity(saved * 100.0f);
    }
#else
    if (FCanvas != nullptr)
      FCanvas->DrawBitmap(*FTile, FRectTile, FRectMap, static_cast<float>(FOpacity), _HighSpeed_Bitmap.load());
#endif
  }

  if (geo && group != nullptr && !FTileOk) FTileOk = group->Ready() && group->Count() > 0;
}

// A vector cell is painted by the drawing surface's vector-tile painter with its style sheet.
void TOrvaneServer::paintVectorTile(const TRectF& FRectMap) {
  if (FLWCanvas == nullptr || FTileVMT == nullptr) return;
  const TLWWorldInfo* world = FLWShapesGroup != nullptr ? FLWShapesGroup->FWorld : nullptr;
  const double mapZoom =
      static_cast<double>(world != nullptr ? SafeRound(world->FNumericalZoom) : int64_t{FLastZoom}) - 1.0;
  const double zoom = (static_cast<double>(FRectMap.Right) - FRectMap.Left) / 512.0;
  FLWCanvas->DrawVMT(SafeRound32(FRectMap.Left), SafeRound32(FRectMap.Top), mapZoom, zoom, *FTileVMT, !FIsOverlay);
}

// ----- Tiles as streams -------------------------------------------------------------------------------

bool TOrvaneServer::GetTileFromCache(bool MoveOnTop, const std::string& key) {
  if (FTileServerInfo->TileFormat() == stGeoJSON) return false;
  TObject* found = cacheIndex().FindObject(key, MoveOnTop, F3CacheSize);
  if (found == nullptr) return false;
  if (FTileServerInfo->TileFormat() == stVMT)
    FTileVMT = dynamic_cast<TDecodedTile*>(found);
  else
    FTile = dynamic_cast<TBitmap*>(found);
  return true;
}

bool TOrvaneServer::GetStreamTile(TMemoryStream* MemoryStream, int32_t x, int32_t y, int32_t z) {
  if (MemoryStream == nullptr) return false;
  bool result = false;
  bool reloadPools = false;
  {
    TTileServerLock lock(*this);
    FTileOk = true;
    if (z != FLastZoom) {
      for (int32_t i = 0; i < 4; ++i)
        if (TThreadTilePool* pool = ThreadTilePool(i)) pool->Clear();
      FLastZoom = z;
    }
    const std::string key = TileKey(x, y, z, false);
    // Only this tile's entry may be encoded.
    FTile = nullptr;
    FTileVMT = nullptr;
    if (!GetTileFromCache(true, key)) {
      FTileOk = false;
      std::string url;
      std::string localFile;
      bool present = false;
      if (!FLocalCache.empty()) {
        localFile = LocalTileFilename(tcpStreamTile, x, y, z);
        url = localFile;
        std::error_code ec;
        present = FLocalCacheSetting != lcsWrite && fs::exists(localFile, ec);
        if (!present || FDirectLoadLocalTile) url = getUrlTile(x, y, z);
      } else {
        url = getUrlTile(x, y, z);
      }
      if ((!FOnlyLocal || present || FTileServerInfo->GetTileStream()) && !SetupPending()) {
        if (TThreadTilePool* pool = poolOf(x, y)) {
          if (pool->isPending(key))
            Repaint();
          else
            reloadPools = queueRequest(*pool, key, x, y, z, url, localFile);
        }
      }
    }
    if (FTileOk && FTile != nullptr && !FTile->IsEmpty()) {
      MemoryStream->Clear();
      result = FTile->SaveToStream(*MemoryStream);
      MemoryStream->setPosition(0);
    }
  }
  if (reloadPools) reLoad();
  if (!result) Repaint();
  return result;
}

// ----- Text tiles ------------------------------------------------------------------------------------

bool TOrvaneServer::GetStringTileFromCache(bool MoveOnTop, const std::string& key) {
  auto* text = dynamic_cast<TMemoryStream*>(cacheIndex().FindObject(key, MoveOnTop, F3CacheSize));
  if (text == nullptr) return false;
  FStringTile->setText(textOfStream(*text));
  return true;
}

bool TOrvaneServer::GetFromLocalCacheStream(int32_t x, int32_t y, int32_t z, TMemoryStream& stream) {
  if (FLocalCache.empty()) return false;
  const std::string fileName = LocalTileFilename(tcpStreamTile, x, y, z);
  std::error_code ec;
  if (!fs::is_regular_file(fileName, ec)) return false;
  TTileServerLock lock(*this);
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  if (size > kMaxTextTileBytes)
    throw ETileServerError("Text tile " + fileName + " is larger than " + std::to_string(kMaxTextTileBytes) + " bytes");
  stream.Clear();
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(std::max<int64_t>(size, 1), kCopyChunk)));
  for (int64_t copied = 0; copied <= kMaxTextTileBytes;) {
    const int64_t n = file.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (n <= 0) break;
    stream.WriteBuffer(chunk.data(), n);
    copied += n;
  }
  stream.setPosition(0);
  return true;
}

std::string TOrvaneServer::GetStringTile(int32_t x, int32_t y, int32_t z) {
  try {
    const std::string key = TileKey(x, y, z, false);
    FLastZoom = z;
    if (GetStringTileFromCache(true, key)) return FStringTile->Text();
    // An entry that holds no text (an error tile) is not asked for again until it goes.
    if (cacheIndex().Contains(key)) {
      FStringTile->Clear();
      return std::string();
    }

    if (!FLocalCache.empty()) {
      auto stream = std::make_unique<TMemoryStream>();
      if (GetFromLocalCacheStream(x, y, z, *stream)) {
        if (OnLoadTile) OnLoadTile(this, x, y, z, 1);
        TMemoryStream* raw = stream.get();
        try {
          FStringTile->setText(textOfStream(*raw));
          if (AddToCache(FTileServer, x, y, z, raw)) stream.release();
        } catch (...) {
          // The entry goes (and frees the stream when the cache kept it), and so does the file,
          // so the next call downloads the tile again.
          if (FCache->IndexOfObject(raw) >= 0) stream.release();
          FStringTile->Clear();
          ReleaseToCache(FTileServer, x, z, y);
        }
        return FStringTile->Text();
      }
      if (OnLoadTile) OnLoadTile(this, x, y, z, 0);
    }

    if (TThreadTilePool* pool = FThreadTilePool.get(); pool != nullptr && !pool->isPending(key)) {
      if (queueRequest(*pool, key, x, y, z, std::string(), std::string())) reLoad();
    }
    FStringTile->Clear();
    if (OnLoadTile) {
      OnLoadTile(this, x, y, z, 0);
      if (!FLocalCache.empty()) OnLoadTile(this, x, y, z, 0);
    }
    return FStringTile->Text();
  } catch (...) {
    FStringTile->Clear();
    if (OnLoadTile) OnLoadTile(this, x, y, z, 0);
    return std::string();
  }
}

void TOrvaneServer::ReleaseToCache(TTileServer /*source*/, int32_t x, int32_t z, int32_t y) {
  try {
    const std::string key = TileKey(x, y, z, false);
    {
      TLockedStringList list(*FCache);
      const int index = cacheIndex().IndexOf(key);
      if (index >= 0) deleteCacheEntry(*list, index);
    }
    if (!FTileServerInfo->LocalPath && !FLocalCache.empty()) {
      std::error_code ec;
      fs::remove(LocalTileFilename(tcpStreamTile, x, y, z), ec);
    }
  } catch (...) {
    AssertionFailed("TOrvaneServer.releaseCacheSize", "ulwNativeTileServer", __LINE__);
  }
}

// ----- Prefetch -------------------------------------------------------------------------------------

void TOrvaneServer::PrechargingTile(int32_t x, int32_t y, int32_t z, bool clear) {
  if (z <= DeepestZoom()) precharge(x, y, z, clear);
}

void TOrvaneServer::precharge(int32_t x, int32_t y, int32_t z, bool clear) {
  const std::string key = TileKey(x, y, z, true);
  if (cacheIndex().Find(key, true, F3CacheSize) >= 0) return;
  if (clear) ClearThread();
  const std::string localFile = FLocalCache.empty() ? std::string() : LocalTileFilename(tcpPrecharging, x, y, z);
  TThreadTilePool* pool = poolOf(x, y);
  if (pool == nullptr || pool->isPending(key)) return;
  if (queueRequest(*pool, key, x, y, z, localFile, localFile)) reLoad();
}

void TOrvaneServer::PreChargingTiles(int32_t TileX, int32_t TileY, int32_t TileX2, int32_t TileY2, int32_t z) {
  if (TileX2 < TileX || TileY2 < TileY || z < 0 || z > 30 || z > DeepestZoom()) return;
  // Rows beyond the poles do not exist; columns wrap round the world.
  const int64_t side = int64_t{1} << z;
  const int64_t y1 = std::max<int64_t>(TileY, 0), y2 = std::min<int64_t>(TileY2, side - 1);
  const int64_t x2 = std::min<int64_t>(TileX2, int64_t{TileX} + side - 1);
  bool reloadPools = false;
  int64_t visited = 0;
  for (int64_t x = TileX; x <= x2 && visited < MaxTilesFromBounds; ++x) {
    for (int64_t y = y1; y <= y2; ++y) {
      // Only the newest requests of each pool stay queued: a larger range gains nothing.
      if (++visited > MaxTilesFromBounds) break;
      const auto tx = static_cast<int32_t>(((x % side) + side) % side);
      const auto ty = static_cast<int32_t>(y);
      const std::string key = TileKey(tx, ty, z, true);
      if (cacheIndex().Contains(key)) continue;
      TThreadTilePool* pool = poolOf(tx, ty);
      if (pool == nullptr || pool->isPending(key)) continue;
      const std::string localFile =
          FLocalCache.empty() ? std::string() : LocalTileFilename(tcpPreChargingTiles, tx, ty, z);
      if (queueRequest(*pool, key, tx, ty, z, localFile, localFile)) reloadPools = true;
    }
  }
  if (reloadPools) reLoad();
}

void TOrvaneServer::ChargingTileFromBounds(int32_t z, double NorthEastLatitude, double NorthEastLongitude,
                                           double SouthWestLatitude, double SouthWestLongitude) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LatLon2TileXY(NorthEastLatitude, SouthWestLongitude, z, x1, y1);
  LatLon2TileXY(SouthWestLatitude, NorthEastLongitude, z, x2, y2);
  PreChargingTiles(x1, y1, x2, y2, z);
}

int32_t TOrvaneServer::AddTilesToListFromBounds(TStringList* List, int32_t z, double NorthEastLatitude,
                                                double NorthEastLongitude, double SouthWestLatitude,
                                                double SouthWestLongitude) {
  if (List == nullptr) return 0;
  const int32_t before = List->Count();
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LatLon2TileXY(NorthEastLatitude, SouthWestLongitude, z, x1, y1);
  LatLon2TileXY(SouthWestLatitude, NorthEastLongitude, z, x2, y2);
  int32_t appended = 0;
  for (int64_t x = x1; x <= x2; ++x) {
    for (int64_t y = y1; y <= y2; ++y) {
      List->Add(getUrlTile(static_cast<int32_t>(x), static_cast<int32_t>(y), z));
      if (++appended > MaxTilesFromBounds) return before;
    }
  }
  return appended;
}

// ----- Completeness of a screen ---------------------------------------------------------------------

uint8_t TOrvaneServer::IsScreenComplete(int32_t StartX, int32_t StartY, int32_t MaxX, int32_t MaxY, int32_t z) {
  if (MaxX < 0 || MaxY < 0) {
    setZoomPrefix(z);
    return 100;
  }
  // Beyond the deepest zoom the screen is made of the deepest tiles that cover it.
  if (const int32_t deepest = DeepestZoom(); z > deepest && z <= 62) {
    const int32_t shift = z - deepest;
    const int64_t x0 = int64_t{StartX} >> shift, y0 = int64_t{StartY} >> shift;
    const int64_t x1 = (int64_t{StartX} + MaxX) >> shift, y1 = (int64_t{StartY} + MaxY) >> shift;
    return IsScreenComplete(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                            static_cast<int32_t>(y1 - y0), deepest);
  }
  setZoomPrefix(z);
  const int64_t total = (int64_t{MaxX} + 1) * (int64_t{MaxY} + 1);
  if (total > MaxTilesFromBounds) return 0;
  const std::string variable = FVariableName.get();
  const std::string extension = extensionOf(FTileServerInfo->TileFormat(), false, false);
  int64_t count = 0;
  // Cells above or below the world hold no tile: they count as there and are never asked for.
  // Columns wrap round the world.
  const int64_t side = z >= 0 && z <= 30 ? int64_t{1} << z : 0;
  {
    TLockedStringList list(*FCache);
    for (int64_t y = int64_t{StartY} + MaxY; y >= StartY; --y) {
      for (int64_t cell = int64_t{StartX} + MaxX; cell >= StartX; --cell) {
        if (side > 0 && (y < 0 || y >= side)) {
          ++count;
          continue;
        }
        const int64_t x = side > 0 ? ((cell % side) + side) % side : cell;
        std::string key = FMASK_ZOOM + std::to_string(x) + FMASK_SEPA + std::to_string(y);
        if (!variable.empty()) key += FMASK_SEPA + variable;
        if (cacheIndex().Contains(key)) {
          ++count;
        } else if (!FLocalCache.empty() &&
                   IsRecentFile(FLocalCache + FTileServerInfoName + key + extension, FMaxDayInCache)) {
          ++count;
        } else if (fits32(x) && fits32(y)) {
          precharge(static_cast<int32_t>(x), static_cast<int32_t>(y), z, false);  // z is within the source's
        }
      }
    }
  }
  return static_cast<uint8_t>(Round(static_cast<double>(count) / static_cast<double>(total) * 100.0));
}

// ----- Synchronous download --------------------------------------------------------------------------

bool TOrvaneServer::DownLoadTile(int32_t x, int32_t y, int32_t z) {
  std::lock_guard<std::mutex> guard(FDownLoadLock);
  if (FDownLoadAbort) return false;
  bool result = true;
  try {
    const TTileServerInfo& info = *FTileServerInfo;
    const std::string localFile = FLocalCache.empty() ? std::string() : LocalTileFilename(tcpDownLoad, x, y, z);
    TMemoryStream& buffer = *DStream;
    bool handled = false;
    if (const TOnLoadLocalStream load = info.OnLoadLocalStream()) {
      buffer.Clear();
      load(this, x, y, z, buffer, handled);
    }
    if (!handled && (FLocalCacheSetting == lcsWrite || !IsRecentFile(localFile, FMaxDayInCache))) {
      const std::string url = getUrlTile(x, y, z);
      // The buffer is emptied, not just rewound: a smaller tile must not keep the end of the last.
      buffer.Clear();
      ApplyTileRequestLimits(FDHttp->Client());
      if (FDHttp->Get(url, &buffer) == 200) {
        buffer.setPosition(0);
        bool saved = false;
        if (const TOnSaveLocalStream save = info.OnSaveLocalStream()) save(this, x, y, z, buffer, saved);
        if (!saved) saveTileFile(localFile, buffer);
      } else {
        result = false;
      }
    }
  } catch (...) {
    result = false;
  }
  return result;
}

void TOrvaneServer::FreeDownLoadTile() {
  std::lock_guard<std::mutex> guard(FDownLoadLock);
  auto fresh = std::make_unique<TulwHttp>();
  if (FProxySet) fresh->setProxyParams(FProxyServer, FProxyPort, FProxyPassword, FProxyUsername);
  std::lock_guard<std::mutex> client(FDownLoadClientLock);
  fresh->setAbort(FDownLoadAbort);
  FDHttp = std::move(fresh);
}

void TOrvaneServer::AbortDownLoadTile(bool Value) {
  std::lock_guard<std::mutex> client(FDownLoadClientLock);
  FDownLoadAbort = Value;
  if (FDHttp) FDHttp->setAbort(Value);
}

}  // namespace orvane
