// The tile engine of one tile source.
//
// TOrvaneServer holds the settings of its source (TTileServerInfo), the memory cache of decoded
// tiles, the naming of the disk cache, four download pools with a disk writer
// (tiles/ulwThreadGraphics.h) and the main-thread hand-back that turns a finished request into a
// cache entry and an event to the owner. TTileServerInfo is the settings object of a source and
// also its WMS source; TWMS builds one WMS GetMap address for a box or a tile.
//
// Memory cache. Keys are z, separator, x, separator, y in decimal with the platform's directory
// separator ("/" here), optionally followed by separator and VariableName. Index 0 is the most
// recent entry: decoded tiles enter at the front, error tiles and entries without an object are
// appended at the end. The cache owns every object it holds except the shared error tiles (the
// server's empty tile, its empty vector tile, and any error tile handed in by an OnErrorTile
// handler), which are never freed with an entry.
//
// Disk cache. A tile file lies at root + "/" + folder + "/" + z + "/" + x + "/" + y
// [+ "/" + VariableName] [+ extension]; the folder is the source's Name, "-" + style, "@" + size,
// each as the operation that builds the path says (TTileCachePath). Files hold the bytes exactly
// as received.
//
// Threads. Everything here runs on the main thread except the URL builders and the stream hooks,
// which the download pools call on their own threads. The texts those builders read (the
// settings' name, style, scheme, key and WMS values, and the server's keys, locale and tile size)
// are TSharedText: a reader gets a copy, so settings may change while the pools run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "core/ulwMapUtil_timer.h"
#include "core/ulwMapUtil_world.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"
#include "tiles/ulwNativeTileServer_values.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TCanvas;             // rendering/lwCanvas.h
class TLWCanvas;           // rendering/ulwGraphics.h
class TDecodedTile;        // tiles/vector_tile.h
class TLWShapesGroup;      // groups/ulwShapesGroup.h
class TLWMapZip;           // the zipped tile archive
class TlwBingRest;         // the Bing imagery client
class TBackgroundRequest;  // core/ulwHttp_background.h
class TulwHttp;            // core/ulwHttp.h
class TTileInfo;           // tiles/ulwThreadGraphics.h
class TThreadTilePool;     // tiles/ulwThreadGraphics.h
class TThreadSaveTile;     // tiles/ulwThreadGraphics.h
class TThreadSendObject;   // tiles/ulwThreadGraphics.h
class TOrvaneServer;
enum TBingImagerySet : uint8_t;  // tiles/ulwBingRest.h

// A tile request ended (sender = the server) or failed (sender = the request): x, y, z of the
// tile and t (the outcome, or the request's error code).
using TOnLoadTile = std::function<void(TObject* sender, int32_t x, int32_t y, int32_t z, int32_t t)>;

// A tile that the server cannot turn into a cache entry.
class ETileServerError : public Exception {
public:
  using Exception::Exception;
};

// Whether two handlers run the same code: both empty, or the same lambda of the source (the
// same closure type, whatever it captured) or the same plain function. This is how a request's
// URL builder or stream source is compared with the settings' current one.
template <typename R, typename... Args>
bool SameHandlerCode(const std::function<R(Args...)>& A, const std::function<R(Args...)>& B) {
  if (!A || !B) return !A && !B;
  if (A.target_type() != B.target_type()) return false;
  using TPlain = R (*)(Args...);
  if (const TPlain* pa = A.template target<TPlain>()) return *pa == *B.template target<TPlain>();
  return true;
}

// ---------------------------------------------------------------------------------------------
// A key index beside the list of a memory cache (a TThreadStringList of key -> tile). The list
// keeps the order (index 0 the most recent entry) and stays the one record of the entries; the
// index tells whether a key is cached without scanning the list. Keys match as the list's own
// lookups match them (SameText: ASCII case, then Unicode case folding), and every operation
// answers what the list's operation of the same name answers, in the same order of entries.
//
// The index holds, for each folded key, each spelling of it with a rank per line: ranks grow
// towards the top of the list (a line inserted at the top or moved there takes a rank above all
// others, an appended line one below all others), and a tree of counts over the ranks gives a
// line's index (the number of lines ranked above it) without walking the list. It follows the
// list's change notifications (OnChanging and OnChange, chained to any handler set before): a
// change made through the index keeps it current; any other change (the list's own operations,
// LockList users) marks it stale, and the next lookup rebuilds it from the list in one pass, as
// does running out of free ranks. While the list is sorted, or inside a BeginUpdate of its inner
// list, the operations fall back to the list's own.
//
// Lookups cost a hash of the folded key and a walk of the tree (logarithmic in the list's
// length), wherever the line lies; a miss scans nothing. Main thread, like the memory cache;
// every call takes the list's lock. The index may be freed before or after its list.
//
// Between BeginBatch and EndBatch (a paint), the lines that lookups move to the top take their
// new places in the ranks at once (every answer of the index is as if they had moved), and in
// the list itself all together, in one pass, at EndBatch or before any other change made through
// the index (Flush): a paint that finds many tiles deep in a long list shifts the list once, not
// once per tile. Whoever reads the list itself during a batch calls Flush first; a change made
// behind the index's back meanwhile drops the moves still waiting.
class TTileCacheIndex {
public:
  explicit TTileCacheIndex(TThreadStringList& List);
  TTileCacheIndex(const TTileCacheIndex&) = delete;
  TTileCacheIndex& operator=(const TTileCacheIndex&) = delete;

  // The list this index follows.
  TThreadStringList& List() const noexcept { return FList; }

  // The index of the first line of Key (-1 when absent) and, in Obj when given, its object;
  // with MoveOnTop a line found beyond LimitFromMove then moves to index 0.
  int Find(std::string_view Key, bool MoveOnTop, int LimitFromMove, TObject** Obj = nullptr);
  // The index of the first line of Key, -1 when absent (TThreadStringList::IndexOf).
  int IndexOf(std::string_view Key) { return Find(Key, false, 0); }
  bool Contains(std::string_view Key) { return Find(Key, false, 0) >= 0; }
  // The object of the first line of Key (nullptr when absent); with MoveOnTop a line found
  // beyond LimitFromMove moves to index 0 (TThreadStringList::FindObject).
  TObject* FindObject(std::string_view Key, bool MoveOnTop, int LimitFromMove);
  // Key is present; a line found beyond index 100 moves to index 0
  // (TThreadStringList::ExistsAndMovetoTop).
  bool ExistsAndMovetoTop(std::string_view Key) { return Find(Key, true, kMoveToTopLimit) >= 0; }
  // A line inserted at index 0, also when Key is present (TThreadStringList::AllwayInsertObject).
  void InsertAtTop(const std::string& Key, TObject* Obj);
  // A line appended at the end, also when Key is present (TThreadStringList::AddObject).
  void Append(const std::string& Key, TObject* Obj);
  // Appends a line when Key is absent; false (nothing stored) when present.
  bool AppendIfAbsent(const std::string& Key, TObject* Obj);
  // Deletes line Index of the locked list (the inner list of List()); the object is not freed.
  void Delete(TInternalStringList& Locked, int Index);

  // The index matches the list now (information for tests).
  bool IsCurrent() const noexcept;

  // A batch of lookups (nested batches count); EndBatch of the outermost one flushes.
  void BeginBatch() noexcept { ++FBatch; }
  void EndBatch();
  // Moves the lines that lookups of the batch moved to the top in the list itself.
  void Flush();
  // Lines moved in the ranks whose move in the list waits for the flush (information for tests).
  size_t PendingMoves() const noexcept { return FPending.size(); }

  // The limit of the list's own ExistsAndMovetoTop and InsertObject.
  static constexpr int kMoveToTopLimit = 100;

private:
  // Change counters shared with the list's handlers, so that either may outlive the other.
  struct TWatch {
    uint64_t Version = 0;  // every OnChanging and OnChange
    int32_t Open = 0;      // OnChanging not yet followed by OnChange
  };
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
  };
  // Folds Key into FProbe (reused, so lookups allocate nothing once it has grown).
  std::string_view probe(std::string_view Key);
  // Makes the index current when it can; false when the list's own lookups must be used.
  bool ready(const TInternalStringList& Locked);
  void rebuild(const TInternalStringList& Locked);
  // One spelling of a folded key: its exact text and the ranks of its lines.
  struct TSpelling {
    std::string Text;
    std::vector<uint32_t> Ranks;
  };
  using TSpellings = std::vector<TSpelling>;
  // The index of the line of rank Rank.
  int indexOfRank(uint32_t Rank) const;
  // The highest rank of the spellings (that of their first line from the top).
  static uint32_t topRank(const TSpellings& Spellings);
  // Records a line of Key (folded: Folded) at Rank, or forgets it.
  void addLine(std::string_view Folded, const std::string& Key, uint32_t Rank);
  void removeLine(std::string_view Folded, const std::string& Key, uint32_t Rank);
  // The rank of the line Index of Key (folded: Folded); false when the index does not hold it.
  bool rankAt(std::string_view Folded, const std::string& Key, int Index, uint32_t& Rank) const;
  // The tree of counts over the ranks (a Fenwick tree): Delta lines more at Rank; the lines
  // ranked at or below Rank.
  void countRank(uint32_t Rank, int32_t Delta);
  int32_t linesUpTo(uint32_t Rank) const;
  // A rank free above every line (Top) or below every line; false when none is left (the index
  // is then rebuilt at the next lookup).
  bool freeRank(bool Top, uint32_t& Rank);
  // Records a line of Key (folded: Folded) just inserted at the top or appended.
  void recordLine(std::string_view Folded, const std::string& Key, bool Top);
  // After one change made through the current index (Before: the version read before it): true,
  // and the index current again, when that change was the only one; false leaves it stale.
  bool soleChange(uint64_t Before);
  // The row in the list of the line at Index in the ranks' order, with Rank its rank, while
  // moves wait for the flush.
  int rowOf(int Index, uint32_t Rank) const;
  // A line moved to the top in the ranks, to be moved in the list at the flush.
  struct TPendingMove {
    int Row;        // its row in the list, unchanged until the flush
    uint32_t Rank;  // its rank now
  };

  TThreadStringList& FList;
  std::shared_ptr<TWatch> FWatch;
  uint64_t FSynced = ~uint64_t{0};  // the version the ranks match
  std::unordered_map<std::string, TSpellings, THash, std::equal_to<>> FLines;  // by folded key
  std::vector<int32_t> FTree;  // counts of lines by rank (Fenwick tree, 1-based)
  uint32_t FNextTop = 0;       // the next rank above every line
  int64_t FNextBottom = -1;    // the next rank below every line (none left below 0)
  int32_t FLineCount = 0;      // lines the ranks hold
  int32_t FBatch = 0;
  std::vector<TPendingMove> FPending;  // by ascending row
  std::vector<int> FRows;              // the flush's rows (kept for its room)
  std::string FProbe;
};

// ---------------------------------------------------------------------------------------------
// One tile cell of a view: its tile numbers and the rectangle it covers on the screen.
struct TViewTile {
  int64_t X;
  int64_t Y;
  TRectF Rect;
};

// The cells of TileSize pixels that cover a view of Width x Height pixels whose top-left corner
// lies at world pixel (Left, Top): row by row from the top, left to right in each row, each
// rectangle relative to the view's corner (the first cell usually starts left of and above it).
// Tile numbers are floor(world pixel / TileSize), not wrapped around the world: the caller
// decides what a cell outside 0 .. 2^z - 1 shows. No cell for an empty view or TileSize < 1.
std::vector<TViewTile> ViewTiles(int64_t Left, int64_t Top, int32_t Width, int32_t Height, int32_t TileSize);

// The ways the disk-cache path of a tile is built (see the file comment). Each names the folder
// slightly differently; every variant is relied upon by some reader of the cache:
//   tcpDraw            folder of updateTileServerInfoName (style without "&", "=", ":";
//                      "@" + size when the size is not "256"), key with VariableName,
//                      extension .png, .jpeg, .json or .vmt by format when LocalExt is set;
//   tcpScreen          the same path, extension .png or .jpeg only;
//   tcpPrecharging     style without "&", "=", ":"; "@512" only for 512; no VariableName;
//                      extension .png, .jpeg or .json;
//   tcpPreChargingTiles the same folder, no extension;
//   tcpDownLoad        style unchanged; "@512" only for 512; no VariableName; no extension;
//   tcpAddToCache      the same folder; extension .png, .jpeg or .json;
//   tcpStreamTile      style unchanged; no size suffix; no VariableName; no extension.
enum TTileCachePath : uint8_t {
  tcpDraw,
  tcpScreen,
  tcpPrecharging,
  tcpPreChargingTiles,
  tcpDownLoad,
  tcpAddToCache,
  tcpStreamTile
};

// ---------------------------------------------------------------------------------------------
// The projection hook of a source whose tiles are not in spherical Web Mercator.
class TLWProjection : public TObject {
public:
  explicit TLWProjection(TLWShapesGroup* ShapesGroup) : FLWShapesGroup(ShapesGroup) {}
  ~TLWProjection() override = default;

  // Degrees to world pixels at the world's zoom, and back. Nothing in the base class.
  virtual void getProjLatLngToXY(double Lat, double Lng, double& x, double& y);
  virtual void getProjXYToLatLng(double x, double y, double& Lat, double& Lng);

protected:
  TLWShapesGroup* FLWShapesGroup;
};

// Mercator on the WGS 84 ellipsoid (a = 6378137 m, b = 6356752.3142 m).
class TLWProjectionEllipticalMercator : public TLWProjection {
public:
  explicit TLWProjectionEllipticalMercator(TLWShapesGroup* ShapesGroup);
  ~TLWProjectionEllipticalMercator() override;

  void getProjLatLngToXY(double Lat, double Lng, double& x, double& y) override;
  void getProjXYToLatLng(double x, double y, double& Lat, double& Lng) override;

private:
  std::unique_ptr<TLWTilesCoordinatesConverter> FCoordConvertor;
};

// ---------------------------------------------------------------------------------------------
// The settings of one tile source. Main thread, except the getters of shared texts and the
// public fields, which the URL builders read on the download threads.
class TTileServerInfo : public TObject {
public:
  // Settings with an empty style list, WMS version "1.1.1" and pending limit 8. WorldInfo (may
  // be nullptr) is the map's world state, used by the WMS source; it is not owned.
  explicit TTileServerInfo(TLWWorldInfo* WorldInfo);
  ~TTileServerInfo() override;
  TTileServerInfo(const TTileServerInfo&) = delete;
  TTileServerInfo& operator=(const TTileServerInfo&) = delete;

  // ----- Source
  std::string Name() const { return FName.get(); }
  // A different name is stored and fires the general notification.
  void setName(const std::string& Value);
  std::string Style() const { return FStyle.get(); }
  std::string MapStyle() const { return FStyle.get(); }
  // Stores the style, applies the format and zoom rules of the MAPTILER, GOOGLE and IGN
  // sources (for GOOGLE after renewing the server's Google session), fires the general
  // notification.
  void setStyle(const std::string& Value);
  void setMapStyle(const std::string& Value) { setStyle(Value); }
  TStreamType TileFormat() const { return StreamType.load(); }
  void setStreamType(TStreamType Value);
  bool Bing() const { return FBing; }
  // Styles the source offers.
  TStringList& MapStyles() { return *FMapStyles; }
  TOrvaneServer* Server() const { return FServer; }

  // ----- HTTP
  bool SSL() const { return FSSL; }
  // Also sets the scheme ("https" or "http"); fires the SSL notification.
  void setSSL(bool Value);
  // Scheme put into provider addresses.
  std::string Http_Https() const { return FHttp_Https.get(); }
  int32_t ConnexionTimeout() const { return FConnexionTimeout; }
  void setConnexionTimout(int32_t Value);
  int32_t ResponseTimeout() const { return FResponseTimeout; }
  void setResponseTimeout(int32_t Value);
  std::string UserAgent() const { return FUserAgent.get(); }
  void setUserAgent(const std::string& Value);
  int32_t MaxTilesPending() const { return FMaxTilesPending; }
  // Values of 0 or less become 1.
  void setMaxTilesPending(int32_t Value);

  // ----- Error tile: the server's own empty tile (not owned); setErrorTile copies a picture
  // into it.
  TBitmap* ErrorTile() const { return FErrorTile; }
  void setErrorTile(const TBitmap* Value);
  int32_t MaxReloadErrorTile() const { return FMaxReloadErrorTile; }
  void setMaxReloadErrorTile(int32_t Value) { FMaxReloadErrorTile = Value; }

  // ----- URL builder and hooks. Each setter fires the tile-source notification, stores the
  // handler and fires the general notification. An empty URL builder installs the server's
  // OpenStreetMap builder (getOSMBuilder); settings without a server store it empty.
  const TOnMapServerTilePath& GetTileFilename() const { return FGetTileFilename; }
  void setGetTileFilename(TOnMapServerTilePath Value);
  const TOnMapServerTileStream& GetTileStream() const { return FGetTileStream; }
  void setGetTileStream(TOnMapServerTileStream Value);
  const TOnLoadLocalStream& OnLoadLocalStream() const { return FOnLoadLocalStream; }
  void setOnLoadLocalStream(TOnLoadLocalStream Value);
  const TOnSaveLocalStream& OnSaveLocalStream() const { return FOnSaveLocalStream; }
  void setOnSaveLocalStream(TOnSaveLocalStream Value);

  // ----- Batch: between beginupdate and endupdate the general and tile-source notifications are
  // held back and the server neither draws, trims nor clears; endupdate fires the general
  // notification once.
  void beginupdate();
  void endupdate();

  // ----- WMS source
  // Turns the source into a WMS source (nothing without a world state).
  void AddWMSLayer(const std::string& url, const std::string& layers, int32_t ESPG);
  // Restores the builder and name saved by AddWMSLayer (nothing while no WMS source is installed).
  void DeleteWMSLayer();
  // The URL builder of a WMS source (download threads).
  void GetTileWMS(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  // A WMS source is installed.
  bool IsWMS() const { return !FUrlWMS.empty(); }

  std::string WMS_Url() const { return FUrlWMS.get(); }
  // The GetLegendGraphic address of the source's first layer, in its version and first style
  // (empty while no WMS source is installed).
  std::string WMS_UrlLegend() const;
  std::string WMS_Layers() const { return FLayersWMS.get(); }
  void setWMS_Layers(const std::string& Value) { FLayersWMS = doURLEncode(Value); }
  std::string WMS_Time() const { return FTimeWMS.get(); }
  void setTimeWMS(const std::string& Value) { FTimeWMS = Value; }
  std::string WMS_Style() const { return FStyleWMS.get(); }
  void setStyleWMS(const std::string& Value);
  std::string WMS_Version() const { return FVersionWMS.get(); }
  void setVersionWMS(const std::string& Value);
  int32_t WMS_EPSG() const { return FESPG; }
  bool WMS_Legend() const { return FLegendWMS; }
  void setLegendWMS(bool Value);
  int32_t WMS_LegendXMargin() const { return FLegendXMarginWMS; }
  void setLegendXMarginWMS(int32_t Value);
  int32_t WMS_LegendYMargin() const { return FLegendYMarginWMS; }
  void setLegendYMarginWMS(int32_t Value);
  uint8_t WMS_OpacityLegend() const { return FOpacityLegendWMS; }
  void setOpacityLegendWMS(uint8_t Value);
  TLegendPosition WMS_LegendPosition() const { return FLegendPosition; }
  void setLegendPosition(TLegendPosition Value);
  // Legend image, fetched and set by the owner (not owned).
  TBitmap* WMS_GraphicLegend() const { return FGraphicLegend; }
  void setWMS_GraphicLegend(TBitmap* Value) { FGraphicLegend = Value; }
  // Grows with every change of the settings that tells the server (a new builder, stream, style,
  // format, name...), batched or not: a copy of the settings made at one revision is still
  // whole while the revision stays. Main thread.
  uint64_t Revision() const noexcept { return FRevision; }

  // ----- Public fields (read by the URL builders on the download threads)
  std::atomic<TStreamType> StreamType{stNone};
  std::atomic<uint8_t> MinZoom{0};
  std::atomic<uint8_t> MaxZoom{0};
  TSharedText Key;
  TSharedText CopyRight;
  TSharedText TilePath;
  std::atomic<bool> LocalExt{false};
  std::atomic<bool> LocalPath{false};

private:
  friend class TOrvaneServer;

  void doUpdate();
  void doChangeServerTiles();
  void repaintWMS();

  TOnSaveLocalStream FOnSaveLocalStream;
  TOnLoadLocalStream FOnLoadLocalStream;
  TSharedText FHttp_Https;
  TSharedText FStyle;
  TSharedText FName;
  bool FBing = false;
  int32_t FMaxTilesPending = 8;
  TBitmap* FErrorTile = nullptr;
  int32_t FMaxReloadErrorTile = 0;
  TOrvaneServer* FServer = nullptr;
  TNotifyEvent FChangeServerTiles;
  TNotifyEvent FSaveChangeServerTiles;
  TNotifyEvent FUpdateSSL;
  TNotifyEvent FUpdateTimeout;
  TNotifyEvent FUpdate;
  TNotifyEvent FSaveUpdate;
  int32_t FConnexionTimeout = 0;
  int32_t FResponseTimeout = 0;
  TLWWorldInfo* FWorldInfo;
  TSharedText FUrlWMS;
  TSharedText FVersionWMS;
  TSharedText FLayersWMS;
  TSharedText FSESPG;
  TSharedText FTimeWMS;
  TSharedText FStyleWMS;
  bool FLegendWMS = false;
  int32_t FLegendXMarginWMS = 0;
  int32_t FLegendYMarginWMS = 0;
  uint8_t FOpacityLegendWMS = 0;
  TLegendPosition FLegendPosition = lpTopLeft;
  std::atomic<int32_t> FESPG{0};
  TBitmap* FGraphicLegend = nullptr;
  TSharedText FUserAgent;
  std::unique_ptr<TStringList> FMapStyles;
  bool FSSL = false;
  TOnMapServerTilePath FGetTileFilename;
  TOnMapServerTileStream FGetTileStream;
  std::string _Name;
  TOnMapServerTilePath _FGetTileFilename;
  int32_t FUpdateCount = 0;  // nesting of beginupdate
  uint64_t FRevision = 0;
};

// ---------------------------------------------------------------------------------------------
// One WMS GetMap address for a box or a tile.
class TWMS : public TObject {
public:
  explicit TWMS(const std::string& AServer);
  ~TWMS() override;
  TWMS(const TWMS&) = delete;
  TWMS& operator=(const TWMS&) = delete;

  const std::string& Server() const { return FServer; }
  void setServer(const std::string& Value) { FServer = Value; }
  const std::string& Version() const { return FVersion; }
  void setVersion(const std::string& Value) { FVersion = Value; }
  const std::string& Layers() const { return FLayers; }
  // Stores the layers URL-encoded.
  void setLayers(const std::string& Value);
  const std::string& Time() const { return FTime; }
  void setTime(const std::string& Value) { FTime = Value; }
  const std::string& Style() const { return FStyle; }
  void setStyle(const std::string& Value) { FStyle = Value; }
  int32_t EPSG() const { return FESPG; }
  void setEPSG(int32_t Value) { FESPG = Value; }
  uint8_t getZoom() const;
  void setZoom(uint8_t Value);
  uint8_t Zoom() const { return getZoom(); }

  // The address of one image covering the box, sized at the class's zoom. Converter converts the
  // corners to the system (the map's world state, with the host's converters); nullptr: the
  // class's own.
  std::string GetUrl(double NELat, double NELng, double SWLat, double SWLng,
                     const TLWWorldInfo* Converter = nullptr);
  // The address of one tile (256 pixels at zoom z).
  std::string GetUrl(int32_t x, int32_t y, int32_t z);

private:
  std::unique_ptr<TLWWorldInfo> FWorldInfo;
  std::string FServer;
  std::string FVersion = "1.1.1";
  std::string FLayers;
  std::string FTime;
  std::string FStyle;
  int32_t FESPG = 4326;
};

// North, south, west and east degrees of tile x, y at zoom z (slippy-map numbering).
void WMSTileBounds(int32_t x, int32_t y, int32_t z, double& North, double& South, double& West,
                   double& East);
// The BBOX value of a WMS request from WGS 84 corners converted to EPSG when it is not 4326
// (World gives the conversion; nullptr: none); where the system turns the box so that the
// converted corners do not span one (polar systems), the envelope of the four corners. Versions
// before 1.3 give west, south, east, north joined by "%2C"; 1.3 and later the system's own axis
// order (CRSNorthingFirst) joined by ",". Six decimals, "." as separator.
std::string WMSBoundingBox(const TLWWorldInfo* World, const std::string& Version, int32_t ESPG,
                           double NELat, double NELng, double SWLat, double SWLng);
// A WMS TIME value ready for a query: percent-encoded, ":" and escapes already made kept.
std::string WMSEncodeTime(const std::string& Time);
// A GetLegendGraphic address: Base ends with "?" or "&"; Layer (one) and Style (one, may be
// empty) are given encoded. From 1.3 on it names the SLD version 1.1.0 the request needs.
std::string WMSLegendGraphicUrl(const std::string& Base, const std::string& Version, const std::string& Layer,
                                const std::string& Style);

// ---------------------------------------------------------------------------------------------
class TOrvaneServer : public TObject {
public:
  // A server for the shape manager (may be nullptr) and the owning control (may be nullptr).
  // IntervalThread is the pools' interval in ms (at least 16). BackColor is accepted for the
  // owner's sake; nothing is painted with it. A new server serves tsOSM (SetTileServer).
  TOrvaneServer(TLWShapesGroup* ShapesGroup, TObject* WinControl, int32_t IntervalThread,
                TAlphaColor BackColor);
  ~TOrvaneServer() override;
  TOrvaneServer(const TOrvaneServer&) = delete;
  TOrvaneServer& operator=(const TOrvaneServer&) = delete;

  // Shares the master's memory cache and settings (nullptr: nothing). The master must outlive
  // this server.
  void CloneCache(TOrvaneServer* Master);

  // ----- Events (main thread)
  TOnLoadTile OnLoadTile;
  TOnLoadTile OnErrorTile;
  TNotifyEvent OnErrorConnexion;
  TNotifyEvent OnClearCache;

  // ----- Memory cache
  // Stores the tile of a finished request and writes or queues its disk copy. Takes the request:
  // it is released, or handed to the disk writer, on every path. A raster tile that the pool
  // has decoded (TTileInfo::TileBitmap) is stored as it is; bytes the pool found undecodable
  // store nothing; a request no pool decoded is decoded here.
  void AddToCache(TTileServer source, TTileInfo* t);
  // Stores a tile supplied by the owner and writes its disk copy at once. With StringGrid on,
  // the cache takes ownership of stream when it keeps it as the entry (then the result is true);
  // otherwise the stream stays the caller's.
  bool AddToCache(TTileServer source, int32_t x, int32_t y, int32_t z, TMemoryStream* stream);
  void CheckCacheSize();
  void ClearCache();
  uint16_t CacheSize() const { return FCacheSize; }
  void SetCacheSize(uint16_t Value);
  int32_t GetCacheCount() const;
  int32_t CacheCount() const { return GetCacheCount(); }
  // The pools' main-thread notification: the only way finished requests come back.
  void doTileInfoAddCache(TTileInfo* t);
  // Promotion limit, trim level and hard ceiling derived from CacheSize.
  uint16_t PromotionLimit() const { return F3CacheSize; }
  uint16_t TrimLevel() const { return F3QCacheSize; }
  uint32_t CacheCeiling() const { return FNeverthisCacheSize; }
  TThreadStringList* CacheTile() const { return FCache; }
  TThreadStringList* TileVisible() const { return FTileVisible.get(); }
  // The server's empty tile and empty vector tile (never drawn, never freed with an entry).
  TBitmap* EmptyTile() const { return FErrorTile.get(); }
  TDecodedTile* EmptyTileVMT() const { return FErrorTileVMT.get(); }

  // ----- Keys and disk paths
  // z/x/y, followed by /VariableName when WithVariable and a VariableName is set.
  std::string TileKey(int32_t x, int32_t y, int32_t z, bool WithVariable) const;
  // The disk-cache file of a tile for the given way of naming it, below LocalCache (callers
  // decide whether a file is wanted at all, for example without a disk root).
  std::string LocalTileFilename(TTileCachePath Kind, int32_t x, int32_t y, int32_t z) const;
  // Separator + folder + separator (see tcpDraw); rebuilt by updateTileServerInfoName.
  std::string TileServerInfoName() const { return FTileServerInfoName; }
  void updateTileServerInfoName();
  // The folder name without its surrounding separators.
  std::string getQualifiedName() const;
  std::string QualifiedName() const { return getQualifiedName(); }
  std::string MASK_SOURCE_X_Y_Z() const { return FMASK_SOURCE_X_Y_Z; }
  // Disk-cache root without a trailing separator; also remembered as the saved root; resets
  // the cache setting to lcsReadWrite.
  std::string LocalCache() const { return FLocalCache; }
  void setLocalCache(const std::string& Value);
  TLocalCacheSetting LocalCacheSetting() const { return FLocalCacheSetting; }
  // Switching to lcsWrite clears the memory cache.
  void setLocalCacheSetting(TLocalCacheSetting Value);
  double MaxDayInCache() const { return FMaxDayInCache; }
  void setMaxDayInCache(double Value) { FMaxDayInCache = Value; }

  // ----- Workers and flow control
  bool Pause() const { return FPause; }
  // Clears of the memory cache so far. A request carries the count of its queueing; one queued
  // before the last clear may bring back a tile of what was cleared (another cache folder or
  // archive), and is dropped when it comes back.
  uint64_t CacheEpoch() const noexcept { return FCacheEpoch; }
  void setPause(bool Value);
  // Empties the queues of the disk writer and the four pools; ClearThreadNoPreload keeps the
  // disk writer's queue.
  void ClearThread();
  void CancelActiveThread() { ClearThread(); }
  void ClearThreadNoPreload();
  // Stops and recreates the pools, waiting (at most 10 s) for running downloads. Called while
  // the server lock is held, it runs at the next turn of the main thread instead.
  void reLoad();
  void reLoadNoWait();
  void Disconnect();
  bool Cancel() const { return FCancel; }
  // Setting it also clears the cache.
  void setCancel(bool Value);
  // The server (or the map that owns it) is going: tiles handed back from then on, also those
  // already queued to the main thread, are dropped and raise no event. Set by the destructor;
  // a map sets it on its servers when its own destruction begins. Never cleared.
  void BeginDestruction() noexcept { FDestroying.store(true); }
  bool Destroying() const noexcept { return FDestroying.load(); }
  bool OnlyLocal() const { return FOnlyLocal; }
  // Switching it on drops all pending work.
  void setOnlyLocal(bool Value);
  void FuturOnlyLocal(bool Value) { FOnlyLocal = Value; }
  void setUseWinINET(bool use);
  void setCustomHeader(const std::string& header, const std::string& value);
  // The HTTP proxy of every download pool of this server.
  void setProxyParams(const std::string& Server, int32_t port, const std::string& username,
                      const std::string& password);
  bool Synchronize() const { return FSynchronize; }
  void setSynchronize(bool Value) { FSynchronize = Value; }
  TNbrThreadTile NbrThreadTile() const { return FNbrThreadTile; }
  void setNbrThreadTile(TNbrThreadTile Value) { FNbrThreadTile = Value; }
  int32_t IntervalThreadPool() const { return FIntervalThreadPool; }
  // Pool 0..3 (A to D); nullptr outside that range or while the pools are being recreated.
  TThreadTilePool* ThreadTilePool(int32_t Index) const;
  TThreadSaveTile* ThreadSaveTile() const { return FThreadSaveTile.get(); }

  // ----- Settings and naming
  TTileServerInfo* TileServerInfo() const { return FTileServerInfo; }
  TTileServer TileServer() const { return FTileServer; }
  std::string Locale() const { return FLocale.get(); }
  std::string Locale_2() const { return FLocale_2.get(); }
  void setLocale(const std::string& Value);
  bool FilterColors() const { return FFilterColors; }
  void setFilterColors(bool Value);
  bool StringGrid() const { return FStringGrid; }
  void setStringGrid(bool Value);
  double Opacity() const { return FOpacity; }
  // Values outside 0..1 become 1.
  void setOpacity(double Value);
  bool getSSL() const;
  bool SSL() const { return getSSL(); }
  void setSSL(bool Value);
  std::string TileSize() const { return FTileSize.get(); }
  // Stores the text, its integer value (256 when it is no number), the source rectangle, and
  // rebuilds the folder name.
  void setTileSize(const std::string& Value);
  int32_t IntTileSize() const { return FIntTileSize; }
  TRectF RectTile() const { return FRectTile; }
  // Pixels per inch asked of the providers that take it (the ppi parameter of the HERE 2.1
  // addresses): "72" by default, "320" for high-resolution tiles. The text is used as given.
  std::string PPI() const { return FPPI.get(); }
  void setPPI(const std::string& Value) { FPPI = Value; }
  std::string VariableName() const { return FVariableName.get(); }
  void setVariableName(const std::string& Value) { FVariableName = Value; }
  bool DirectLoadLocalTile() const { return FDirectLoadLocalTile; }
  void setDirectLoadLocalTile(bool Value) { FDirectLoadLocalTile = Value; }
  bool IsOverlay() const { return FIsOverlay; }
  void setIsOverlay(bool Value) { FIsOverlay = Value; }
  bool Draw() const { return FDraw; }
  void setDraw(bool Value) { FDraw = Value; }
  bool TileOK() const { return FTileOk; }
  TBitmap* GraphicTile() const { return FTile; }
  TCanvas* Canvas() const { return FCanvas; }
  void setCanvas(TCanvas* Value) { FCanvas = Value; }
  TLWCanvas* ECanvas() const { return FLWCanvas; }
  void setECanvas(TLWCanvas* Value) { FLWCanvas = Value; }
  TLwNotify* Notify() const { return FNotify; }
  void setNotify(TLwNotify* Value) { FNotify = Value; }
  TlwBingRest* BingRest() const { return FlwBingRest.get(); }
  TLWMapZip* MapZip() const { return FMapZip; }
  // Switches the source to a zipped tile archive (tiles then come from its entries Name/z/x/y,
  // getTileStreamZ) and back with nullptr. The server does not own the archive: the caller keeps
  // it alive until it has switched the server back or freed the server. Once setMapZip returns,
  // no download thread reads a previous archive any more.
  void setMapZip(TLWMapZip* Value);
  // The deepest zoom whose tiles the source has: with an archive in use that holds tiles of the
  // source (entries Name/z/x/y), the deepest of them; otherwise the settings' MaxZoom. A WMS
  // source (its images are made for any zoom) and a MaxZoom of 0 have none: NoDeepestZoom.
  // Nothing deeper is ever requested (DrawTile, the prefetch, IsScreenComplete); an owner shows
  // the tiles of this zoom larger instead.
  int32_t DeepestZoom();
  static constexpr int32_t NoDeepestZoom = 255;
  TLWShapesGroup* ShapesGroup() const { return FLWShapesGroup; }
  TObject* Parent() const { return FParent; }
  TLWProjection* Projection() const { return FProjection.get(); }
  // The installed projection's conversions; empty when there is none.
  TOnProjectionLatLngToXY getProjLatLngToXY() const;
  TOnProjectionXYToLatLng getProjXYToLatLng() const;

  // Service keys and tokens read by the provider URL builders.
  std::string GeoApifyKey() const { return FGeoApifyKey.get(); }
  void setGeoApifyKey(const std::string& Value) { FGeoApifyKey = Value; }
  std::string ThunderForestKey() const { return FOpenCycleMapKey.get(); }
  void setThunderForestKey(const std::string& Value) { FOpenCycleMapKey = Value; }
  std::string DigitalGlobeToken() const { return FDigitalGlobeToken.get(); }
  void setDigitalGlobeToken(const std::string& Value) { FDigitalGlobeToken = Value; }
  std::string MapBoxToken() const { return FMapBoxToken.get(); }
  void setMapBoxToken(const std::string& Value) { FMapBoxToken = Value; }
  std::string IgnKey() const { return FIgnKey.get(); }
  void setIgnKey(const std::string& Value) { FIgnKey = Value; }
  std::string TomTomKey() const { return FTomTomKey.get(); }
  void setTomTomKey(const std::string& Value) { FTomTomKey = Value; }
  std::string VectorMapZenKey() const { return FVectorMapZenKey.get(); }
  void setVectorMapZenKey(const std::string& Value) { FVectorMapZenKey = Value; }
  std::string HereParam() const { return FHereParam.get(); }
  void setHereParam(const std::string& Value) { FHereParam = Value; }
  std::string HereApp_id() const { return FHereApp_id.get(); }
  void setHereApp_id(const std::string& Value) { FHereApp_id = Value; }
  std::string HereApp_code() const { return FHereApp_code.get(); }
  void setHereApp_code(const std::string& Value) { FHereApp_code = Value; }
  std::string GoogleKey() const { return FGoogleKey.get(); }
  void setGoogleKey(const std::string& Value) { FGoogleKey = Value; }
  std::string GoogleSession() const { return FGoogleSession.get(); }
  // Why the last session request gave no token ("" when it gave one).
  std::string GoogleSessionError() const { return FGoogleSessionError.get(); }
  std::string AqicnKey() const { return FAqicnKey.get(); }
  void setAqicnKey(const std::string& Value) { FAqicnKey = Value; }
  std::string PTVKey() const { return FPTVKey.get(); }
  void setPTVKey(const std::string& Value) { FPTVKey = Value; }
  std::string StadiaMapsKey() const { return FStadiaMapsKey.get(); }
  void setStadiaMapsKey(const std::string& Value) { FStadiaMapsKey = Value; }
  std::string MapToolKitKey() const { return FMapToolKitKey.get(); }
  void setMapToolKitKey(const std::string& Value) { FMapToolKitKey = Value; }
  std::string MaptilerKey() const { return FMaptilerKey.get(); }
  void setMaptilerKey(const std::string& Value) { FMaptilerKey = Value; }
  std::string AzureKey() const { return FAzureKey.get(); }
  void setAzureKey(const std::string& Value) { FAzureKey = Value; }
  bool GoogleTraffic() const { return FGoogleTraffic; }
  std::string GoogleLang() const { return FGoogleLang.get(); }
  std::string GoogleRegion() const { return FGoogleRegion.get(); }
  std::string GoogleStyles() const { return FGoogleStyles.get(); }

  // ----- Reactions to the settings' notifications
  // Bing sources first set the Bing client's layers from the style (traffic tiles stay off the
  // disk); then, for every source, the cache is cleared, the folder renamed and the map repainted.
  void UpdateTileFormat();
  // The settings' SSL choice passed on to the Bing client (a new metadata request when it differs).
  void UpdateSSL();
  // The Bing rows of the provider table: creates the Bing client (key _BingKey) unless the server
  // has one, gives it the SSL choice and the locale, selects Set and installs the client's tile
  // URL builder and attribution. The attribution follows each metadata answer, which repaints.
  void useBingImagery(TBingImagerySet Set);
  // Aborts the transfer of a running DownLoadTile (any thread) and makes later calls fail at
  // once while Value is set.
  void AbortDownLoadTile(bool Value);
  // Holds the lock of the synchronous download: no DownLoadTile runs (on any thread) while the
  // returned lock is held, so its settings may be changed. Abort a running transfer first.
  std::unique_lock<std::mutex> LockDownLoad() { return std::unique_lock<std::mutex>(FDownLoadLock); }
  void UpdateServerTiles();
  void UpdateServerTimeout();

  // ----- Lock and repaint
  void Lock();
  void UnLock();
  // Asks the shape manager to invalidate the map.
  void Repaint();

  // ----- Tile requests and drawing ---------------------------------------------------------
  // A paint: BeginDraw locks the visible-tiles list and empties it; the list stays locked until
  // EndDraw, so trimming spares exactly the tiles drawn in this paint.
  void BeginDraw();
  void EndDraw();
  // Draws cell x, y at zoom z into FRectMap on Canvas, from the memory cache, or asks a pool for
  // the tile (the cell's parity chooses the pool). Tile is the bitmap the caller last drew in
  // that cell (may be nullptr); tsize is not used. Afterwards TileOK tells whether the cell shows
  // its tile and GraphicTile holds the bitmap drawn. Nothing while cancelled or inside a settings
  // batch, nor for numbers beyond 32 bits. A tile beyond the source's deepest zoom is never
  // requested (nor reported as asked). Main thread, holding the server lock throughout.
  void DrawTile(bool visible, int64_t x, int64_t y, int64_t z, int64_t tsize, const TRectF& FRectMap,
                TBitmap* Tile, bool _update);
#if LW_VCL
  // The VCL form: the cell's top-left corner is (xb, yb) and its drawn side tzoom.
  void DrawTile(bool visible, int64_t x, int64_t y, int64_t z, int64_t tsize, int64_t tzoom, int64_t xb,
                int64_t yb, TBitmap* Tile, bool _update);
#endif
  // Raster sources: the cached tile encoded as PNG into MemoryStream (replacing its content,
  // position 0) and true; otherwise the tile is requested and the result is false.
  bool GetStreamTile(TMemoryStream* MemoryStream, int32_t x, int32_t y, int32_t z);
  // Text tiles (StringGrid on): the text of the tile from memory or the disk cache; the empty
  // text while it is requested. The lines are kept in StringTile.
  std::string GetStringTile(int32_t x, int32_t y, int32_t z);
  // The memory step of GetStringTile: true when key holds a text stream (StringTile then holds
  // its text). MoveOnTop promotes an entry found beyond the promotion limit.
  bool GetStringTileFromCache(bool MoveOnTop, const std::string& key);
  // The disk step of GetStringTile: the tile's file (any age) copied into stream.
  bool GetFromLocalCacheStream(int32_t x, int32_t y, int32_t z, TMemoryStream& stream);
  // True when key is cached with an object, which becomes the current bitmap or vector tile
  // (GeoJSON sources always miss).
  bool GetTileFromCache(bool MoveOnTop, const std::string& key);
  // Frees and removes the memory entry of the tile and, when a disk root is set and the source's
  // tiles are not local files (LocalPath), deletes its disk copy. A failure raises
  // EAssertionFailed "TOrvaneServer.releaseCacheSize".
  void ReleaseToCache(TTileServer source, int32_t x, int32_t z, int32_t y);
  const TStringList& StringTile() const { return *FStringTile; }

  // Prefetch. PrechargingTile requests one tile unless it is cached or pending (clear first
  // empties every queue); PreChargingTiles every tile of the inclusive range that is neither;
  // ChargingTileFromBounds the tiles covering the box at zoom z. Nothing beyond the source's
  // deepest zoom.
  void PrechargingTile(int32_t x, int32_t y, int32_t z, bool clear);
  void PreChargingTiles(int32_t TileX, int32_t TileY, int32_t TileX2, int32_t TileY2, int32_t z);
  void ChargingTileFromBounds(int32_t z, double NorthEastLatitude, double NorthEastLongitude,
                              double SouthWestLatitude, double SouthWestLongitude);
  // Appends the URL of every tile covering the box and returns how many were appended; 0 for a
  // null list. Past MaxTilesFromBounds tiles it stops and returns the count List had before.
  int32_t AddTilesToListFromBounds(TStringList* List, int32_t z, double NorthEastLatitude,
                                   double NorthEastLongitude, double SouthWestLatitude,
                                   double SouthWestLongitude);
  static constexpr int32_t MaxTilesFromBounds = 500000;
  // The URL the settings' builder gives for the tile (empty without a builder or when it fails).
  std::string getUrlTile(int32_t x, int32_t y, int32_t z);
  // Percentage (0..100, rounded half to even) of the (MaxX + 1) x (MaxY + 1) cells from StartX,
  // StartY at zoom z that are in memory or fresh on disk; the others are requested. An empty
  // range counts as complete; a range of more than MaxTilesFromBounds cells gives 0 and requests
  // nothing. Beyond the source's deepest zoom the cells are those of the deepest zoom's tiles
  // that cover the range.
  uint8_t IsScreenComplete(int32_t StartX, int32_t StartY, int32_t MaxX, int32_t MaxY, int32_t z);
  // Requests queued in the four pools (the ones in progress not counted).
  int32_t LoadingTiles() const;
  int32_t LoadingViewTiles() const { return LoadingTiles(); }

  // Synchronous download of one tile into the disk cache (the offline download's thread): true
  // when the tile is served by the local-store hook, is recent on disk, or was fetched with
  // status 200 and saved. Uses only its own HTTP client and buffer.
  bool DownLoadTile(int32_t x, int32_t y, int32_t z);
  // A new HTTP client for DownLoadTile.
  void FreeDownLoadTile();

  // Google 2D tiles: a changed value is stored and the session renewed.
  void setGoogleTraffic(bool Value);
  void setGoogleStyles(const std::string& Value);
  void setGoogleLang(const std::string& Value);
  void setGoogleRegion(const std::string& Value);
  // Requests a new session token (only while the provider is tsGoogle): clears the memory
  // cache, POSTs the session request to the host _TILE_HOST_GOOGLE in the settings' scheme and
  // keeps the answer's "session" (empty, with GoogleSessionError saying why, when none came),
  // then repaints. Traffic or styles switch the disk cache off at once; without them it is on
  // again. The request has the short limits of a tile-setup request (skTileSetup,
  // core/ulwHttp_service.h) and, asked on the main thread, does not hold it: it runs on a worker
  // (core/ulwHttp_background.h), its answer is kept on the main thread, and a newer request
  // abandons it (see SetupPending).
  void UpdateGoogleSession();
  // The source's setup (the Bing imagery metadata of a Bing row, the session of tsGoogle) is on
  // its way: no tile is asked for until it has come, and the repaint on its arrival asks them.
  bool SetupPending() const;

  // ----- Provider table and URL builders -------------------------------------------------
  // Selects the tile source (the setter of TileServer): resets every provider-dependent setting
  // of the server and its settings, applies the provider's row (name, format, zoom range, tile
  // size, URL builder, styles, attribution and the row's special steps), rebuilds the folder
  // name, fires the settings' notification once and repaints. Every value is accepted; nothing
  // raised while the row is applied leaves it.
  void SetTileServer(TTileServer Value);
  // The OpenStreetMap builder GetOSM bound to the server that owns the settings: what a source
  // without a builder of its own uses.
  TOnMapServerTilePath getOSMBuilder();

  // URL builders (TOnMapServerTilePath): X, Y, z of a tile (XYZ numbering) to its URL at the
  // provider. They read the current settings at each call and run on whichever thread asks for
  // the tile. Hosts come from the host table (tiles/ulwTileHosts.h).
  void GetEmpty(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOpenRailWay(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetIGN_Plan(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOSMFr(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHotOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getCyclOSM(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void getWayMarkedTrails(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOSMCH(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOSMDe(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetBaseSnowMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetPisteSnowMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOpenMapQuest(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOpenMapQuestSat(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetArcGisWorldTopoMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetArcGisWorldImagery(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetArcGisWorldOceanBase(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetArcGisWorldStreetMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetCloudMade(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOpenCycleMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GeThunderForest(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetGeoapify(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetStadiaMaps(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOPNV(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMappilaryCoverage(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetAqicn(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetGoogle(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMaptiler(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetAzure(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHere(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetOpenTopoMap(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMapBoxStreet(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMapBoxSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMapBoxStreetSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMapBoxStreetBasic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetMapBoxOutdoors(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetDigitalGlobeRecent(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetDigitalGlobeTerrain(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetVectorMapZen(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomBasic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomSat(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomIncident(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTomTomFlow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetTopPlusWebOpen(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHyddaFull(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetYandexNormal(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetYandexHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetYandexSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetYandexPeople(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  // The HERE map tile 2.1 family.
  void GetHereNormal(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereTerrain(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereSatellite(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereHybrid(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereMobile(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereHiRes(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereTransit(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereTruck(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereTruckTransparent(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereTraffic(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereFlow(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereReducedNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereNormalNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);
  void GetHereXBNormalNight(std::string& TileFilename, int32_t X, int32_t Y, int32_t z);

  // The archive tile source (TOnMapServerTileStream) installed while the server reads a zipped
  // tile archive: under the server lock, the archive entry Name/z/X/Y fills TileStream.
  // Without an archive the stream is left as it came. ThreadIndex is not used.
  void getTileStreamZ(int32_t ThreadIndex, TMemoryStream& TileStream, int32_t X, int32_t Y, int32_t z);
  // The archive entry of a tile: settings' Name + "/" + z + "/" + X + "/" + Y.
  std::string ZipEntryName(int32_t X, int32_t Y, int32_t z) const;

  // ----- Private state of the drawing and provider code -----------------------------------
private:
  // Drawing
  // PrechargingTile for a zoom known to be within the source's: takes no server lock, so it may
  // run under the cache list's lock (the server lock is taken before that one).
  void precharge(int32_t x, int32_t y, int32_t z, bool clear);
  // The pool that serves cell x, y (by parity and NbrThreadTile); nullptr while recreated.
  TThreadTilePool* poolOf(int64_t x, int64_t y) const;
  // A request from Pool's factory filled for tile x, y, z as the drawing side fills it, queued
  // to Pool. True when an exception asks for the pools to be recreated.
  bool queueRequest(TThreadTilePool& Pool, const std::string& Key, int32_t x, int32_t y, int32_t z,
                    const std::string& Url, const std::string& LocalFile);
  // The cell of DrawTile, without the lock and the guards.
  void drawCell(bool visible, int64_t x, int64_t y, int64_t z, const TRectF& FRectMap, bool _update,
                bool& ReloadPools);
  // A cached vector tile painted into the cell by the drawing surface's vector-tile painter.
  void paintVectorTile(const TRectF& FRectMap);
  // z + separator: the prefix of the keys of the zoom being drawn.
  void setZoomPrefix(int64_t z);
  // The zoom FMASK_ZOOM stands for (-1 until one was set).
  int64_t FPrefixZoom = -1;
  // Paints begun with BeginDraw and not yet ended.
  int32_t FDrawDepth = 0;
  // Guards the HTTP client of DownLoadTile against FreeDownLoadTile.
  std::mutex FDownLoadLock;
  // Guards the pointer FDHttp while it is replaced or told to abort from another thread.
  std::mutex FDownLoadClientLock;
  std::atomic<bool> FDownLoadAbort{false};
  // The Bing client's layers from the settings' style (Bing sources).
  void updateBingLayers();
  // A metadata answer of the Bing client was applied (main thread).
  void bingSetupArrived();
  // The JSON body of the session request for the current settings.
  std::string GoogleSessionRequest() const;

  // Provider table
  // The server that owns the settings (this one, or the master of a clone).
  TOrvaneServer* settingsOwner();
  // Applies the provider table's row of Value to the freshly reset settings: styles, disk cache
  // step, name, format, zoom range, builder, attribution, special steps, initial style.
  // TileSize receives the row's tile size.
  void applyProviderRow(TTileServer Value, int32_t& TileSize);
  // The cache folder is remembered, unless it is already off (an empty folder never replaces
  // the remembered one); it stays on.
  void rememberDiskCache();
  // The disk cache off (traffic tiles): the folder is remembered (rememberDiskCache) and cleared.
  void switchDiskCacheOff();
  // The remembered folder becomes the cache folder again.
  void restoreDiskCache();
  // Shared by the HERE map tile 2.1 builders.
  void hereMapTile21(std::string& TileFilename, int32_t X, int32_t Y, int32_t z, const char* Kind,
                     const char* Path, const char* Format, bool WithStyle);
  void tomTomMapTile(std::string& TileFilename, int32_t X, int32_t Y, int32_t z, const char* Layer,
                     const char* Style, const char* Extension, bool WithTileSize);

  friend class TTileServerInfo;

  class TRequestHolder;

  // The key index of the memory cache, shared by the clones of the server that owns it (made on
  // first use).
  TTileCacheIndex& cacheIndex();

  void createPools();
  void freePools() noexcept;
  void terminatePools() noexcept;
  bool anyPoolDownloading() const;
  void doReLoad(bool Wait);
  void setInCheckCacheSize(bool Value) { FInCheckCacheSize = Value; }
  bool lockHeldByThisThread() const;

  // Cache objects.
  bool isServerTile(const TObject* Obj) const;
  bool isSharedTile(const TObject* Obj) const;
  void freeCacheObject(TObject* Obj);
  void appendSharedTile(const std::string& Key, TObject* Tile);
  // Counts a failure of the key's tile; true when the reload limit is reached.
  bool countTileFailure(const std::string& Key, bool Network);
  // A tile arrived for the request's key: its failures are forgotten.
  void countTileArrival(TTileInfo* t);
  void deleteCacheEntry(TInternalStringList& List, int Index);
  // Key of a request's tile as it was queued, or built from x, y, z.
  std::string requestKey(TTileInfo* t) const;
  std::string extensionOf(TStreamType Format, bool WithVmt, bool WithJson) const;
  std::string folderName(TTileCachePath Kind) const;
  // Collapses the doubled separator of a path built with an empty source name.
  std::string collapseEmptyName(const std::string& Path) const;
  void loadGeoJSONTile(const std::string& Key, int32_t z, TMemoryStream& Stream);
  void applyFilterColors(TBitmap* Bitmap);

  bool FSynchronize = false;
  bool FFreeCache = true;
  std::unique_ptr<TBitmap> FErrorTile;
  std::unique_ptr<TDecodedTile> FErrorTileVMT;
  std::unique_ptr<TLWProjection> FProjection;
  TLWShapesGroup* FLWShapesGroup;
  int32_t FIntervalThreadPool;
  TCanvas* FCanvas = nullptr;
  TLWCanvas* FLWCanvas = nullptr;
  bool FDraw = false;
  bool FGoogleTraffic = false;
  TSharedText FGoogleLang{"en-US"};
  TSharedText FGoogleRegion{"US"};
  TSharedText FGoogleStyles;
  TSharedText FLocale;
  TSharedText FLocale_2;
  TSharedText FGeoApifyKey;
  TSharedText FOpenCycleMapKey;
  TSharedText FDigitalGlobeToken;
  TSharedText FMapBoxToken;
  TSharedText FIgnKey;
  TSharedText FTomTomKey;
  TSharedText FVectorMapZenKey;
  TSharedText FHereParam;
  TSharedText FHereApp_id;
  TSharedText FGoogleKey;
  TSharedText FGoogleSession;
  TSharedText FGoogleSessionError;
  TSharedText FHereApp_code;
  TSharedText FAqicnKey;
  TSharedText FPTVKey;
  TSharedText FStadiaMapsKey;
  TSharedText FMapToolKitKey;
  TSharedText FMaptilerKey;
  TSharedText FAzureKey;
  std::shared_ptr<TlwBingRest> FlwBingRest;
  // The session request of tsGoogle on its way (UpdateGoogleSession).
  std::unique_ptr<TBackgroundRequest> FGoogleSessionRequest;
  TCriticalSection FLock;
  std::atomic<std::thread::id> FLockOwner{};
  int32_t FLockDepth = 0;  // nesting of Lock by FLockOwner
  TRectF FRectTile{0, 0, 256, 256};
  TTileServerInfo* FTileServerInfo = nullptr;  // owned while FFreeCache
  std::unique_ptr<TThreadStringList> FTileVisible;
  TThreadStringList* FCache = nullptr;  // owned while FFreeCache
  std::unique_ptr<TTileCacheIndex> FCacheIndex;  // FCache's index (only while FFreeCache)
  uint16_t F3CacheSize = 0;
  uint16_t F3QCacheSize = 0;
  uint16_t FCacheSize = 0;
  uint32_t FNeverthisCacheSize = 0;
  TObject* FParent;
  TBitmap* FTile = nullptr;
  TDecodedTile* FTileVMT = nullptr;
  TLWMapZip* FMapZip = nullptr;
  TThreadPtr<TThreadSaveTile> FThreadSaveTile;
  TThreadPtr<TThreadTilePool> FThreadTilePool;
  TThreadPtr<TThreadTilePool> FThreadTilePoolB;
  TThreadPtr<TThreadTilePool> FThreadTilePoolC;
  TThreadPtr<TThreadTilePool> FThreadTilePoolD;
  TThreadPtr<TThreadSendObject> FThreadSendObject;
  std::unique_ptr<TulwHttp> FDHttp;
  // The proxy given to the download clients (FDHttp and the pools) once set.
  bool FProxySet = false;
  std::string FProxyServer, FProxyUsername, FProxyPassword;
  int32_t FProxyPort = 80;
  std::unique_ptr<TMemoryStream> DStream;
  bool FStringGrid = false;
  bool FCancel = false;
  std::atomic<bool> FDestroying{false};
  std::unique_ptr<TStringList> FStringTile;
  TLwNotify* FNotify = nullptr;
  TTileServer FSaveTileServer = tsOSM;
  TTileServer FTileServer = tsOSM;
  TOnMapServerTilePath FSaveTileFilename;
  TOnMapServerTileStream FSaveTileStream;
  std::string FSaveName;
  std::string FSaveCopyright;
  std::string FMASK_LocalTile;
  std::string FMASK_Tile;
  std::string FMASK_ZOOM;
  std::string FMASK_SEPA;
  std::string FMASK_SOURCE_X_Y_Z;
  std::string FSaveLocalCache;
  std::string FLocalCache;
  TLocalCacheSetting FLocalCacheSetting = lcsReadWrite;
  std::string FTileServerInfoName;
  TSharedText FPPI{"72"};
  TSharedText FTileSize{"256"};
  bool FFirstRun = true;
  bool FFilterColors = false;
  TSharedText FVariableName;
  bool FInCheckCacheSize = false;
  bool FDirectLoadLocalTile = true;
  TNbrThreadTile FNbrThreadTile = ttFour;
  std::atomic<bool> FOnlyLocal{false};
  std::atomic<bool> FPause{false};
  uint64_t FCacheEpoch = 0;  // main thread
  bool FTileOk = false;
  std::atomic<int32_t> FIntTileSize{256};
  int32_t FLastZoom = 0;
  double FMaxDayInCache = 7.0;
  double FOpacity = 1.0;
  bool FIsOverlay = false;
  bool FUseWinINET = true;
  // Error tiles handed in by OnErrorTile handlers: how many entries hold each (never freed).
  // Kept by the server that owns the cache.
  std::unordered_map<const TObject*, int32_t> FForeignTiles;
  // Keys whose tile the source failed to give, with how many times: at the settings'
  // MaxReloadErrorTile the key gets the error tile and is not asked for again until the memory
  // cache lets it go. A network failure counts only when some tile arrived since the key's last
  // failure (else the connection, not the tile, failed). Kept by the server that owns the cache.
  struct TTileFailure {
    int32_t Count = 0;
    uint64_t Arrivals = 0;  // FTileArrivals at the last failure
  };
  std::unordered_map<std::string, TTileFailure> FTileFailures;
  uint64_t FTileArrivals = 0;  // tiles stored so far
  // The server whose cache and settings this one shares (CloneCache), else nullptr.
  TOrvaneServer* FMaster = nullptr;
  // Drops a deferred reLoad when the server goes away.
  TDispatchToken FToken;
};

// Holds a server's lock (TOrvaneServer::Lock) for a scope.
class TTileServerLock {
public:
  explicit TTileServerLock(TOrvaneServer& Server) : FServer(Server) { FServer.Lock(); }
  ~TTileServerLock() { FServer.UnLock(); }
  TTileServerLock(const TTileServerLock&) = delete;
  TTileServerLock& operator=(const TTileServerLock&) = delete;

private:
  TOrvaneServer& FServer;
};

}  // namespace orvane
ORVANE_PUBLIC_END
