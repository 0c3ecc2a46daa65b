// Street-level imagery coverage: the client TMapillary, which fetches the service's coverage and
// traffic-sign vector tiles at zoom 14 on a worker thread and keeps their images, sequences and
// signs, and the layer TLWMapillaryLayer, which draws them on its map: each sequence as a line
// with one marker per image (its heading as a field-of-view cone), each traffic sign as a marker.
// The client also reads, per image, the addresses of its thumbnails, the image bitmap and the
// objects detected in it from the service's graph API. The host creates the layer
// (CreateMapillaryLayer or the constructor); nothing in the library creates it.
//
// Coverage tiles. For a box the worker visits every tile of zoom 14 that the box touches, rows
// outer, columns inner; a tile already in the store is not fetched again. A tile is read from
// the disk cache (<LocalCache>/MAPPILARY_V4/14/<x>/<y>, and "<...>.sign" for its traffic signs)
// while the file is younger than MaxDayInCache days, else fetched from CoverageUrl and
// TrafficSignUrl + "/2/14/<x>/<y>?access_token=<token>"; a fetched tile is written to the cache
// once it has decoded. In the layer "image" every point feature is an image: its position is its
// first point, decoded from the zigzag parameters of its first move command and placed with its
// layer's own extent (a point in the tile's buffer, at a negative coordinate, lies in the
// neighbouring tile); its properties "sequence_id", "is_pano", "compass_angle" (rounded to whole
// degrees), "id", "organization_id" and "captured_at" (milliseconds since 1970, 64 bits) are read
// by name. Images without a capture time are dropped; the others join their sequence, sorted by
// capture time. In the layer "traffic_sign" every point feature is a sign with "value", "id",
// "first_seen_at" and "last_seen_at" (milliseconds). Once both parts of a tile are read it is
// stored and announced to the main thread (OnCoverageTiles with a nil sender); the end of the
// request is announced with the client as sender.
//
// Failures. A tile that cannot be fetched (no answer, an error status, an answer above the
// imagery kind's body cap) or that does not decode (a truncated or malformed protocol buffer) is
// not stored, so the next request of its box asks again; the reason is kept in LastError and the
// tile counted in FailedTiles. A cache file that does not decode is removed. Graph API answers
// are read by member name; their failures answer empty addresses, False or 0.
//
// Requests. One request runs at a time per client. Bounds while one runs keeps the box (the
// latest one wins) and asks it when the running request ends. Abort stops the running request
// and waits for its thread: after it returns no worker touches the client, which may be freed.
//
// Memory. The store keeps at most MaxTiles tiles (256 by default): at the end of a request that
// left more, the tiles outside the last box asked are freed, the oldest first, after
// OnFreeingTiles has told the owner (the layer empties its groups and draws the remaining tiles
// again). Every answer is bounded by the service limits of the imagery kind.
//
// Threads. The client and the layer live on the main thread; the coverage scan runs on the
// client's worker. The store and each sequence guard their lists with critical sections. The
// image address getters (Url256...), LoadMapillaryBitmap and DetectionsImage block their caller
// while they fetch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_observer.h"
#include "layers/ulwNativeLayer.h"
#include "platform/lwBitmap.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"
#include "platform/lwThreads.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TMapillary;
class TLWShapes;
class TLWShape;
class TulwHttp;

// The cache sub-folder of the client: separator + "MAPPILARY_V4" + separator.
const std::string& MapillaryCacheFolder();

// ---- Images, sequences, signs ------------------------------------------------------------------

// What the images of a tile need to ask the graph API: the token, the cache folder and its age
// limit when the tile was read (shared by the tile's images).
struct TMapillaryImageSettings {
  std::string AccessToken;
  std::string LocalCache;
  double MaxDayInCache = 30;
};

class TMapillaryImage : public TObject {
public:
  explicit TMapillaryImage(TMapillary* Owner = nullptr) : FMapillary(Owner) {}
  TMapillaryImage(TMapillaryImage&&) noexcept = default;
  TMapillaryImage& operator=(TMapillaryImage&&) noexcept = default;

  double Captured_at() const noexcept { return FCaptured_at; }
  // The capture time as the tile gives it: milliseconds since 1970-01-01 UTC.
  int64_t Captured_at_ms() const noexcept { return FCaptured_ms; }
  int64_t Compass_angle() const noexcept { return FCompass_angle; }
  double Lat() const noexcept { return FLat; }
  double Lng() const noexcept { return FLng; }
  int64_t Id() const noexcept { return FId; }
  // The id of its sequence ("" before it joins one).
  const std::string& Sequence_id() const noexcept;
  int64_t Organization_id() const noexcept { return FOrganization_id; }
  bool is_Pano() const noexcept { return FPano; }
  // The thumbnail addresses, fetched from the graph API at the first read of an empty one
  // (blocking; "" when the answer gives none).
  const std::string& Url256();
  const std::string& Url1024();
  const std::string& Url2048();

  const std::string& AccessToken() const noexcept;
  const std::string& LocalCache() const noexcept;
  double MaxDayInCache() const noexcept;

  // Filled by the tile reader.
  void setCapturedMs(int64_t Ms);
  double FCaptured_at = 0;
  int64_t FCaptured_ms = 0;
  int64_t FCompass_angle = 0;
  double FLat = 0, FLng = 0;
  int64_t FId = 0;
  int64_t FOrganization_id = 0;
  bool FPano = false;
  // Owned by the image's tile.
  const TMapillaryImageSettings* FSettings = nullptr;

private:
  friend class TMapillarySequence;
  // Reads (or fetches) the three addresses.
  void GetImageFields();
  TMapillary* FMapillary;
  const std::string* FSequence_id = nullptr;  // its sequence's
  // The three addresses, made at the first read (most images are never asked).
  struct TUrls {
    std::string Url256, Url1024, Url2048;
    bool Asked = false;
  };
  std::unique_ptr<TUrls> FUrls;
};

class TMapillarySequence : public TObject {
public:
  explicit TMapillarySequence(std::string Id) : FSequence_id(std::move(Id)) {}
  const std::string& Sequence_id() const noexcept { return FSequence_id; }
  TAlphaColor Color() const noexcept { return FColor; }
  void setColor(TAlphaColor Value) noexcept { FColor = Value; }
  // At least one image has a capture time.
  bool ValidateDate() const noexcept { return FValidateDate; }
  void setValidateDate(bool Value) noexcept { FValidateDate = Value; }

  // Takes the image (its Sequence_id becomes this sequence's).
  void add(TMapillaryImage&& Image);
  // Takes the images, appended in their order under one lock.
  void add(std::vector<TMapillaryImage>&& Images);
  // Room for Count more images.
  void reserve(size_t Count);
  // Nil outside the range.
  TMapillaryImage* getImage(int32_t Index);
  int32_t Count();
  // By capture time, ascending (images of equal time keep their order).
  void Sort();
  void Clear();
  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

private:
  std::string FSequence_id;
  TAlphaColor FColor = 0;
  bool FValidateDate = false;
  std::vector<TMapillaryImage> FImages;
  TCriticalSection FCritSect;
};

class TMapillarySequences : public TObject {
public:
  // Appends the image to the sequence of that id (made on first use); a sequence is dated once
  // one of its images has a capture time above 0.
  void addMapillaryImage(std::string_view SequenceId, TMapillaryImage&& Image);
  // The sequence of that id, made (at the end of the list) when there is none.
  TMapillarySequence* sequenceFor(std::string_view SequenceId);
  TMapillarySequence* getMapillaryImageList(int32_t Index) const;
  // Nil when absent.
  TMapillarySequence* getMapillaryImageListName(const std::string& Id) const;
  const std::string& getName(int32_t Index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  void Clear();

private:
  std::vector<std::unique_ptr<TMapillarySequence>> FList;
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
  };
  std::unordered_map<std::string, TMapillarySequence*, THash, std::equal_to<>> FIndex;
  TMapillarySequence* L = nullptr;  // the sequence used last
  std::string FPrevSequence;
};

struct TTrafficSign {
  int64_t id = 0;
  double First_seen_at = 0;
  double last_seen_at = 0;
  double lat = 0, lng = 0;
  std::string value;
};

// The traffic signs of a tile (the item of their markers).
class TListTrafficSign : public TObject {
public:
  void add(const TTrafficSign& Sign) { FItems.push_back(Sign); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  const TTrafficSign& operator[](int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void Clear() noexcept { FItems.clear(); }

private:
  std::vector<TTrafficSign> FItems;
};

class TMapillaryTile : public TObject {
public:
  TMapillaryTile(int32_t X, int32_t Y) : FX(X), FY(Y) {}
  TMapillarySequences& Sequences() noexcept { return FSequences; }
  TListTrafficSign& TrafficSign() noexcept { return FTrafficSign; }
  int32_t X() const noexcept { return FX; }
  int32_t Y() const noexcept { return FY; }
  // Already drawn.
  bool Show() const noexcept { return FShow; }
  void setShow(bool Value) noexcept { FShow = Value; }
  // The settings its images were read with.
  std::shared_ptr<const TMapillaryImageSettings> FSettings;

private:
  TMapillarySequences FSequences;
  TListTrafficSign FTrafficSign;
  int32_t FX, FY;
  bool FShow = false;
};

// The tiles by key column + "-" + row, in the order they were added. Every operation takes the
// store's critical section; Lock/UnLock hold it across several.
class TMapillaryTiles : public TObject {
public:
  // Takes the tile; a key already present keeps its tile (the new one is freed).
  void add(const std::string& Key, std::unique_ptr<TMapillaryTile> Tile);
  bool TryGetValue(const std::string& Key, TMapillaryTile*& Tile);
  TMapillaryTile* getTile(int32_t Index);
  int32_t Count();
  void Clear();
  // Frees the tiles (oldest first) for which Drop answers true, until Count is at most Keep.
  int32_t FreeOldest(int32_t Keep, const std::function<bool(const TMapillaryTile&)>& Drop);
  void Lock() { FCritSect.Enter(); }
  void UnLock() { FCritSect.Leave(); }

private:
  TCriticalSection FCritSect;
  std::vector<std::pair<std::string, std::unique_ptr<TMapillaryTile>>> FList;
  std::unordered_map<std::string, TMapillaryTile*> FIndex;
};

struct TSequenceImage {
  TMapillarySequence* Sequence = nullptr;
  int32_t ImageIndex = -1;
};

struct TDataDetections {
  std::string id, value, create_at, geometry;
};

// ---- The client --------------------------------------------------------------------------------

class TThreadMapillary;

class TMapillary : public TObject {
public:
  TMapillary();
  // Detaches its events, aborts a running request (joining its thread), frees the tiles.
  ~TMapillary() override;
  TMapillary(const TMapillary&) = delete;
  TMapillary& operator=(const TMapillary&) = delete;

  // Starts a request for the box and answers true; while one runs, keeps the box to be asked
  // when it ends and answers false.
  bool Bounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
              double SouthWestLongitude);
  // Stops the running request, waits for its thread and forgets a kept box. The stopped
  // request announces nothing more.
  void Abort();
  bool isActiveRequest() const noexcept { return static_cast<bool>(FThreadMapillary); }
  // The running request was asked to stop.
  bool isTerminated() const;

  // Loads the picture at Url into Bitmap (through the disk cache <LocalCache>/<CRC>.jpg when
  // there is one); false without a bitmap or address and on any failure.
  bool LoadMapillaryBitmap(const std::string& url, TBitmap* FBitmap);
  // The objects detected in an image (through the cache file "detections_<id>", kept without
  // age limit); the count of List, 0 on any failure.
  int32_t DetectionsImage(int64_t image_id, std::vector<TDataDetections>& List);

  // Reads one coverage tile (Coverage) and its traffic signs (Signs, may be empty) of column X,
  // row Y at zoom 14 into Tile. False, with the reason in Error, when either does not decode.
  bool DecodeTile(int32_t X, int32_t Y, std::string_view Coverage, std::string_view Signs, TMapillaryTile& Tile,
                  std::string& Error);

  // ---- Properties
  TMapillaryTiles& Tiles() noexcept { return *FTiles; }
  const std::string& AccessToken() const noexcept { return FAccessToken; }
  void setAccessToken(const std::string& Value) { FAccessToken = Value; }
  const std::string& CoverageUrl() const noexcept { return FCoverageUrl; }
  void setCoverageUrl(const std::string& Value) { FCoverageUrl = Value; }
  const std::string& TrafficSignUrl() const noexcept { return FTrafficSignUrl; }
  void setTrafficSignUrl(const std::string& Value) { FTrafficSignUrl = Value; }
  // The graph API's root address (images, detections).
  const std::string& GraphUrl() const noexcept { return FGraphUrl; }
  void setGraphUrl(const std::string& Value) { FGraphUrl = Value; }
  // The cache folder: empty, or Value + MapillaryCacheFolder() (made when missing).
  const std::string& LocalCache() const noexcept { return FLocalCache; }
  void setLocalCache(const std::string& value);
  double MaxDayInCache() const noexcept { return FMaxDayInCache; }
  void setMaxDayInCache(double Value) noexcept { FMaxDayInCache = Value; }
  int32_t MaxTiles() const noexcept { return FMaxTiles; }
  void setMaxTiles(int32_t Value) noexcept { FMaxTiles = Value < 1 ? 1 : Value; }
  // The reason the last tile or graph answer failed ("" when none failed yet). Any thread.
  std::string LastError() const;
  // Tiles not stored because they failed, since the client was made.
  int32_t FailedTiles() const noexcept { return FFailedTiles.load(); }
  // Coverage and traffic-sign answers fetched from the service (cache reads not counted).
  int32_t Fetches() const noexcept { return FFetches.load(); }

  // New tiles (nil sender) and the end of a request (the client as sender); main thread.
  TNotifyEvent OnCoverageTiles;
  // Raised on the main thread just before tiles are freed to keep within MaxTiles.
  TNotifyEvent OnFreeingTiles;

  // The graph API answer of an image's thumbnail addresses (blocking); used by TMapillaryImage.
  bool ImageFields(const TMapillaryImage& Image, std::string& U256, std::string& U1024, std::string& U2048);

private:
  friend class TThreadMapillary;
  struct TBox {
    double NELat = 0, NELng = 0, SWLat = 0, SWLng = 0;
  };
  // Worker: the tiles of the box.
  void doCoverageTiles(TThreadMapillary& Thread, const TBox& Box);
  // Worker: the bytes of a tile part from the cache file or the service; false on failure.
  bool loadPart(const std::string& File, const std::string& Url, std::string& Bytes, bool& FromCache,
                std::string& Error);
  void setError(const std::string& Error);
  // Main thread.
  void doFillTile();
  void doEndThread(int64_t Serial);
  void startThread(const TBox& Box);
  void trimTiles();
  // Fetch with the graph client (any thread, one at a time).
  bool graphGet(const std::string& Url, std::string& Body, int32_t& Status);

  std::unique_ptr<TMapillaryTiles> FTiles;
  std::unique_ptr<TulwHttp> Http;          // tiles (the worker's)
  std::unique_ptr<TulwHttp> _image_http;   // graph API and bitmaps
  TCriticalSection FImageLock;
  std::string FAccessToken;
  std::string FCoverageUrl;
  std::string FTrafficSignUrl;
  std::string FGraphUrl;
  std::string FLocalCache;
  double FMaxDayInCache = 30;
  int32_t FMaxTiles = 256;
  TThreadPtr<TThreadMapillary> FThreadMapillary;
  int64_t FSerial = 0;
  bool FPending = false;
  TBox FPendingBox;
  TBox FLastBox;
  mutable std::mutex FErrorLock;
  std::string FLastError;
  std::atomic<int32_t> FFailedTiles{0};
  std::atomic<int32_t> FFetches{0};
  TDispatchToken FToken;
  bool FDestroying = false;
  // Cleared by the destructor: a handler that freed the client is noticed.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// ---- The layer ---------------------------------------------------------------------------------

class TLWMapillaryLayer;
using TOnMapillaryLayerClick =
    std::function<void(TLWMapillaryLayer* layer, TLWShape* item, TMapillarySequence* MapillarySequence, int32_t ImageIndex)>;
using TOnMapillaryLayerTrafficSignClick = std::function<void(TLWMapillaryLayer* layer, TLWShape* item,
                                                             TListTrafficSign* ListTrafficSign, int32_t TrafficSignIndex)>;
using TOnMapillarySequenceColor =
    std::function<void(TLWMapillaryLayer* layer, TMapillarySequence* MappilarySequence, TAlphaColor& SequenceColor)>;

class TLWMapillaryLayer : public TLWNativeLayer {
public:
  // EArgumentException "MapControl not assigned !" without a map. The layer's group (not saved,
  // z-index -1, clickable) and the hidden traffic-sign group Name + "_traffic", the client (its
  // cache folder and age limit from the map's), and the style rules of both groups.
  TLWMapillaryLayer(TOrvaneControl* _FMap, const std::string& Name);
  // Hides both groups and frees the client (a running request is stopped and joined).
  ~TLWMapillaryLayer() override;

  void setVisible(bool Value) override;
  void doOnMapEndMove(TObject* Sender) override;
  void doOnShapeClick(TObject* Sender) override;
  // Marks every tile as not drawn and empties both groups (the tiles stay in memory).
  void Clear() override;
  // Clear, and frees every tile.
  void ClearAll();

  // Raises OnBeginRequest and asks the client for the box.
  void SearchBounds(double NorthEastLatitude, double NorthEastLongitude, double SouthWestLatitude,
                    double SouthWestLongitude);
  void Abort();
  bool isActiveRequest() const noexcept { return FMapillary->isActiveRequest(); }

  // The nearest image within DistanceMeter (inclusive; the first found wins a tie): its distance
  // in whole metres, or 0 with seq nil and ImageIndex -1 when there is none.
  int32_t FindImageClose(double Lat, double Lng, int32_t DistanceMeter, TMapillarySequence*& seq, int32_t& ImageIndex);
  // Appends every image within the distance; the list's count (0 without a list).
  int32_t SearchImageClose(double Lat, double Lng, int32_t DistanceMeter, std::vector<TSequenceImage>* ListSequenceImage);
  int32_t SearchImageClose(double Lat, double Lng, double DistanceKM, std::vector<TSequenceImage>* ListSequenceImage);

  bool LoadMapillaryBitmap(const std::string& url, TBitmap* FBitmap) { return FMapillary->LoadMapillaryBitmap(url, FBitmap); }
  int32_t DetectionsImage(int64_t image_id, std::vector<TDataDetections>& List) {
    return FMapillary->DetectionsImage(image_id, List);
  }

  // ---- Properties
  TMapillary* Mapillary() const noexcept { return FMapillary.get(); }
  TMapillaryTiles& Tiles() noexcept { return FMapillary->Tiles(); }
  TLWShapes* TrafficShapes() const noexcept { return FTrafficShapes; }
  bool TrafficSignVisible() const noexcept { return FTrafficSignVisible; }
  void setTrafficSignVisible(bool Value);
  // Below this map zoom nothing is asked (15).
  uint8_t MinZoom() const noexcept { return FMinZoom; }
  void setMinZoom(uint8_t Value) noexcept { FMinZoom = Value; }
  const std::string& AccessToken() const noexcept { return FMapillary->AccessToken(); }
  void setAccessToken(const std::string& Value) { FMapillary->setAccessToken(Value); }
  const std::string& LocalCache() const noexcept { return FMapillary->LocalCache(); }
  void setLocalCache(const std::string& Value) { FMapillary->setLocalCache(Value); }
  double MaxDayInCache() const noexcept { return FMapillary->MaxDayInCache(); }
  void setMaxDayInCache(double Value) noexcept { FMapillary->setMaxDayInCache(Value); }

  TNotifyEvent OnBeginRequest;
  TNotifyEvent OnEndRequest;
  TOnMapillarySequenceColor OnSequenceColor;
  TOnMapillaryLayerClick OnClick;
  TOnMapillaryLayerTrafficSignClick OnTrafficSignClick;

private:
  // Draws the tiles not drawn yet; main thread.
  void doOnCoverageTiles(TObject* Sender);
  void doOnFreeingTiles();
  void clearGroups();
  bool groupsGone() const;

  double _FNELat = 0, _FNELng = 0, _FSWLat = 0, _FSWLng = 0;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  TLWShapes* FTrafficShapes = nullptr;
  bool FTrafficSignVisible = false;
  uint8_t FMinZoom = 15;
  std::unique_ptr<TMapillary> FMapillary;
};

TLWMapillaryLayer* CreateMapillaryLayer(TOrvaneControl* Map, const std::string& Name, TNotifyEvent OnEndRequest,
                                        TNotifyEvent OnBeginRequest);

}  // namespace orvane
ORVANE_PUBLIC_END
