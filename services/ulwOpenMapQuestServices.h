// The Nominatim readers and the MapQuest open services.
//
// OSMNominatimSearch / OSMNominatimReverse read Nominatim's XML answers from a cache file, the
// offline archive or a server, in that order. The cache file is a parameter of its own: a
// request text is sent as it stands, whatever its first character.
//
// TOpenMapQuestServices offers Nominatim search and reverse, directions, guidance, elevation
// profiles and static maps, each synchronously or through a queue per kind with one worker per
// kind at a time. A worker fills a result of its own; its completion runs on the main thread
// (through the dispatcher): it stores the result into the services' lists under the lock,
// raises the kind's event and starts the kind's next queued request. Readers on other threads
// take copies (SearchResultsCopy, ...) or hold Lock/UnLock around their reads. Destroying the
// services stops the running requests and waits for their workers; completions not yet run are
// dropped.
//
// Keys and hosts are settings: the key (Key, else _MapQuestKey) is appended as "&key=" only
// when one exists; service addresses are the package-wide _..._WEB_SERVICE globals.
//
// Failures. A synchronous call answers false (or an empty list or picture); an asynchronous one
// raises its kind's event all the same, with the kind's result list empty, and a search or
// reverse search leaves its reason in LastServiceError (core/ulwMapUtil_internet.h). A routing
// request handed to the directions service ends not valid with its Error. The only exception is
// EListError for a result index out of range, a caller's mistake.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/lwtXml.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwDispatcher.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"
#include "platform/lwStringList.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWMapZip;
class TLWThreadDataRoute;

// The cache folder of the MapQuest services below a local cache folder.
inline constexpr const char* kMapQuestCacheFolder = "OPEN_MAPQUEST_SERVICES";

// One Nominatim result: its name=value lines.
class TNominatimResult {
public:
  TNominatimResult() = default;
  TNominatimResult(const TNominatimResult& Other) { *this = Other; }
  TNominatimResult& operator=(const TNominatimResult& Other);

  TStringList& DataList() noexcept { return FDataList; }
  const TStringList& DataList() const noexcept { return FDataList; }

  std::string Place_id() const { return FDataList.Values("place_id"); }
  std::string Osm_type() const { return FDataList.Values("osm_type"); }
  std::string Osm_id() const { return FDataList.Values("osm_id"); }
  std::string Place_rank() const { return FDataList.Values("place_rank"); }
  std::string BoundingBox() const { return FDataList.Values("boundingbox"); }
  // "lat" and "lon" as numbers (0 when not a number).
  double Latitude() const;
  double Longitude() const;
  std::string Display_name() const { return FDataList.Values("display_name"); }
  std::string Address() const { return Display_name(); }
  std::string Place_type() const { return FDataList.Values("type"); }
  std::string Icon() const { return FDataList.Values("icon"); }
  // The answer kept with a reverse result, its escapes undone, trimmed.
  std::string Xml() const;
  // True unless "error" is "0".
  bool Error() const { return FDataList.Values("error") != "0"; }
  // From the four numbers of "boundingbox" (south, north, west, east); -77, -77 unless exactly
  // four numbers.
  TLatLng SouthWest() const;
  TLatLng NorthEast() const;

private:
  TStringList FDataList;
};

using TNominatimResults = std::vector<TNominatimResult>;

// The address parts of a reverse answer as name=value lines.
class TNominatimReverseResult : public TStringList {
public:
  std::string House_number() const { return Values("house_number"); }
  std::string Road() const { return Values("road"); }
  std::string Village() const { return Values("village"); }
  std::string Town() const { return Values("town"); }
  std::string City() const { return Values("city"); }
  std::string County() const { return Values("county"); }
  std::string Postcode() const { return Values("postcode"); }
  std::string Country() const { return Values("country"); }
  std::string Country_code() const { return Values("country_code"); }
  std::string Amenity() const { return Values("amenity"); }
};

// Collects the children of <addressparts> as name=value lines (the address parts of a reverse
// answer); the closing </addressparts> ends the collection.
class TaddresspartsXML : public TlwtXML {
public:
  // The lines collected by the last scan.
  const TStringList& Data() const noexcept { return FData; }

protected:
  void doOnTag() override;
  void doOnText() override;

private:
  TStringList FData;
  bool FOk = false;  // inside the addressparts element
  std::string FPart;
};

// ---- Readers (pure) ----------------------------------------------------------------------------

// Each <place> element of a search answer: its attributes (entities decoded, either quote
// style) as lines. False when the text holds none or ends early (a truncated document is
// refused whole). *Answered: whether the text is a whole search answer (a searchresults
// document), with places or without.
bool ReadNominatimSearch(std::string_view Xml, TNominatimResults& Results, bool* Answered = nullptr);
// The first <result> element of a reverse answer: its attributes, "display_name" (its text) and
// "xml" (the whole answer, CR, LF and "=" escaped). False when there is none or the document
// ends early (Results then empty). *Answered: whether the text is a whole reverse answer (a
// reversegeocode document), with a result or without ("Unable to geocode").
bool ReadNominatimReverse(std::string_view Xml, TStringList& Results, bool* Answered = nullptr);
// The children of <addressparts> as name=value lines.
void ReadNominatimAddressParts(std::string_view Xml, TStringList& Lines);
// A directions answer (JSON) turned into lines: one "lat,lng" per shape point, with ",metres,
// narrative" at each manoeuvre's point, then the totals line "metres,seconds". False (Lines
// empty) without shape points.
bool ReadMapQuestDirections(std::string_view Json, TStringList& Lines);
// Every "height" of an elevation profile, rounded (-32768 becomes -9999). False when the
// answer does not read or holds none.
bool ReadMapQuestHeights(std::string_view Json, std::vector<int32_t>& Heights);

// ---- Route parameters of the MapQuest directions service ------------------------------------------

// The route type of a travel mode: "WALKING" gives "pedestrian", "BICYCLING" "bicycle", anything
// else "fastest".
std::string ConvertOMQTravelMode(const std::string& mode);
// The parameters of a directions request: "avoids=Limited Access" and "avoids=Toll Road" when
// asked (joined by "&", and followed by "&" when either came), "from=<lat>,<lng>" when
// fromLatitude is not 0, "&to=<lat>,<lng>" for each pair of the comma-separated WayPoints (a
// value left without its pair is dropped) and for the destination when toLatitude is not 0,
// then "&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k
// &routeType=" and the converted travel mode. Unused has no effect. Coordinates are written with
// "."; the way-point texts are trimmed and kept as written.
std::string URLEncodeOMQRoute(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude,
                              const std::string& TravelMode, bool Unused, const std::string& WayPoints,
                              bool AvoidLimitedAccess, bool AvoidTollRoad);

// ---- Nominatim requests ------------------------------------------------------------------------

// Searches Query ("&addressdetails=1&extratags=1" appended) in CacheFile, then entry
// ArchiveEntry of MapZip, then (unless OnlyLocal) Url_Service (else _NOMINATIM_WEB_SERVICE)
// followed by the query (percent-encoded where it is not already: "&" and "=" stay, so a free
// search text must come encoded, see EncodeSearchText). A fetched answer is saved to CacheFile.
// Without a result, ArcGisFind is tried on Address (unless OnlyLocal). True when Results holds a
// result. *Reason: why the server failed (no answer, an error status, no Nominatim answer) when
// no result came; "" when it answered, found or not, and when nothing was asked of it.
bool OSMNominatimSearch(const std::string& Query, TNominatimResults& Results, const std::string& Address,
                        bool OnlyLocal, const std::string& ArchiveEntry, TLWMapZip* MapZip,
                        const std::string& Url_Service, const std::string& CacheFile = {},
                        std::string* Reason = nullptr);
// Reverse: as the search, from Url_Service (else _NOMINATIM_REVERSE_WEB_SERVICE) followed by
// the query as it stands. Results receives the result's lines, then "count" and "crcparam"
// (CheckValue). True when a <result> element was read. *Reason as for the search.
bool OSMNominatimReverse(const std::string& Query, TStringList& Results, bool OnlyLocal,
                         const std::string& ArchiveEntry, TLWMapZip* MapZip, const std::string& Url_Service,
                         const std::string& CacheFile = {}, const std::string& CheckValue = {},
                         std::string* Reason = nullptr);

// ---- The services ------------------------------------------------------------------------------

class TOpenMapQuestServices : public TObject {
public:
  enum TKind : uint8_t { mqSearch, mqReverse, mqAltitude, mqStaticMap, mqDirections, mqGuidance };
  static constexpr size_t KindCount = 6;

  TOpenMapQuestServices();
  ~TOpenMapQuestServices();
  TOpenMapQuestServices(const TOpenMapQuestServices&) = delete;
  TOpenMapQuestServices& operator=(const TOpenMapQuestServices&) = delete;

  // Synchronous requests (any thread): the result is stored under the lock when the request
  // ends; the lock is not held while it runs. Search and Reverse record why the server failed,
  // or "" when it answered, as the calling thread's LastServiceError (core/ulwMapUtil_internet.h).
  // Search's parameters are a free search text ("%26LABEL%3D" marks a label).
  bool Search(const std::string& sParams, bool onlylocal);
  bool Reverse(const std::string& sParams, bool onlylocal);
  bool Directions(const std::string& sParams);
  bool Guidance(const std::string& sParams);
  int32_t Altitude(const std::string& sParams, bool onlylocal);
  bool StaticMap(const std::string& sParams);
  std::string DirectionShapePoints(const std::string& value);
  bool AlignLatLngToRoute(double& dLatitude, double& dLongitude);
  double DistanceRoute(const std::string& url);
  double DistanceRouteByAdress(const std::string& StartAdress, const std::string& EndAdress, const std::string& Params);
  double DistanceRouteFrom(const std::vector<double>& dLatLngs, const std::string& Params);

  // Queued requests; each line of sParams is one request. A search is a free search text, or
  // with FreeText false a query of Nominatim's structured parameters. The main-thread
  // completion of a search or reverse records its LastServiceError before raising the event.
  void AsyncSearch(const std::string& sParams, const std::string& url = {}, bool FreeText = true);
  void AsyncReverse(const std::string& sParams, const std::string& url = {});
  void AsyncAltitude(const std::string& sParams);
  void AsyncStaticMap(const std::string& sParams);
  // Route: a routing request whose route path and DirectionsResults the answer fills and whose
  // OnTerminate is called on completion (it must outlive the request); nil: the answer goes to
  // DirectionsResults and OnDirections.
  void AsyncDirections(const std::string& sParams, TLWThreadDataRoute* Route = nullptr);
  // The same for one routing request, run on the calling thread: its route path, results,
  // validity and error are filled and its OnTerminate called before it returns; true when a
  // route came back.
  bool Directions(const std::string& sParams, TLWThreadDataRoute* Route);
  // Drops the routing request: its queued directions are removed and a running one ends without
  // touching it (no OnTerminate).
  void ForgetDirections(const TLWThreadDataRoute* Route);
  void AsyncGuidance(const std::string& sParams);
  // A reverse that fills Result (which must outlive the request) and calls NotifyEvent(Sender)
  // on completion; not queued. Nothing without a result.
  void DirectASyncReverse(TObject* Sender, const std::string& Params, TStringList* Result,
                          TNotifyEvent NotifyEvent, const std::string& url_service = {});

  // The number of requests waiting or running for a kind.
  int32_t Pending(TKind Kind) const;

  void Lock() const { FLock.lock(); }
  void UnLock() const { FLock.unlock(); }

  // The result of index as a copy; EListError out of range.
  TNominatimResult getSearchResult(int32_t index) const;
  int32_t SearchCount() const;
  // Copies of the result lists, taken under the lock.
  TNominatimResults SearchResultsCopy() const;
  std::vector<std::string> ReverseResultsCopy() const;
  std::vector<std::string> AltitudeResultsCopy() const;
  std::vector<std::string> DirectionsResultsCopy() const;
  std::vector<std::string> GuidanceResultsCopy() const;
  // Replace the search results and the reverse lines (under the lock): the geocoding front's
  // own Nominatim requests hand their answers over here.
  void setSearchResults(TNominatimResults Value);
  void setReverseResults(const TStringList& Lines);
  // The reverse lines as a result view (a copy).
  TNominatimResult ReverseResult() const;
  // The static map image (a copy).
  std::vector<uint8_t> StreamResult() const;

  bool onlylocal() const noexcept { return FOnlyLocal; }
  void setOnlyLocal(bool Value) noexcept { FOnlyLocal = Value; }
  std::string LocalCache() const;
  void setLocalCache(const std::string& Value);
  bool OptimizeRoute() const noexcept { return FOptimizeRoute; }
  void setOptimizeRoute(bool Value) noexcept { FOptimizeRoute = Value; }
  std::string Key() const;
  void setKey(const std::string& Value);
  int32_t DecimalPrecision() const noexcept { return FDecimalPrecision; }
  void setDecimalPrecision(int32_t Value) noexcept { FDecimalPrecision = Value; }
  // The parameters of the last request, as sent.
  std::string Params() const;

  TNotifyEvent OnAltitude, OnStaticMap, OnSearch, OnDirections, OnGuidance, OnReverse;

private:
  struct TRequest;
  struct TThreadOpenMapQuest;
  struct TRun;

  // "&key=" + the key when one exists.
  std::string keyParam() const;
  // The cache file of a request's parameters; "" without a cache (or with geocoding caches off).
  std::string cacheFileOf(const std::string& Params) const;
  void enqueue(TKind Kind, const std::string& sParams, const std::string& Url, TLWThreadDataRoute* Route,
               bool FreeText = true);
  // Starts the kind's next queued request when none runs (caller holds the lock).
  void startNext(TKind Kind);
  // On the main thread: stores the run's result and raises the events.
  void complete(TKind Kind, const std::shared_ptr<TRun>& Run);
  // Runs a request of a kind into Run (worker or calling thread; no shared state).
  static void execute(TKind Kind, TRun& Run);
  void storeResult(TKind Kind, TRun& Run);
  // A routing request's settings for its run: its OnlyLocal and cache age, and its engine key,
  // which becomes the services' key when it differs (caller holds the lock).
  void prepareRoute(TRun& Run, const TLWThreadDataRoute& Route);
  // Hands a directions run's answer to its routing request and calls its OnTerminate.
  void finishRoute(TRun& Run, TLWThreadDataRoute& Route);

  mutable std::recursive_mutex FLock;
  std::atomic<bool> FOnlyLocal{false};
  std::atomic<bool> FOptimizeRoute{true};
  std::atomic<int32_t> FDecimalPrecision{6};
  std::string FLocalCache;
  std::string FKey;
  std::string FParams;
  std::array<std::deque<TRequest>, KindCount> FQueues;
  std::array<std::unique_ptr<TThreadOpenMapQuest>, KindCount> FWorkers;
  // The run of each kind's worker (its routing request is cleared when forgotten).
  std::array<std::shared_ptr<TRun>, KindCount> FRuns;
  std::vector<std::unique_ptr<TThreadOpenMapQuest>> FDirectWorkers;
  TNominatimResults FSearchResults;
  std::vector<std::string> FReverseResults, FAltitudeResults, FDirectionsResults, FGuidanceResults;
  std::vector<uint8_t> FImage;
  // Cancelled at destruction: completions posted and not yet run are then dropped.
  std::shared_ptr<TDispatchToken> FToken;
};

}  // namespace orvane
ORVANE_PUBLIC_END
