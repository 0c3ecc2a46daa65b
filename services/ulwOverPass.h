// The Overpass client of a map: Overpass QL queries built from tag filters and templates, the
// view, the map centre and an optional filter polygon filled in, sent in the background through
// the map's REST worker, and the OpenStreetMap XML answer handed to an event.
//
// Queries. Query(Text) replaces, letter case ignored, every "{{bbox}}" by the view (south-west
// latitude, south-west longitude, north-east latitude, north-east longitude joined by ","), every
// "{{center}}" by the map centre ("latitude,longitude"), both with the geocoder's decimal
// precision, and every "$node", "$way" and "$rel" by "node", "way" and "rel" followed by the
// filter polygon's "(poly:"...")" clause (nothing without a filter polygon). With a TimeOut
// above 0, "[timeout:N]" goes in front (with ";" between when the text does not begin with
// "["). A text of at most 1000 characters is sent as GET <Url>?data=<encoded text>; a longer one
// is POSTed to <Url> with the form body "data=<encoded text>" (content type
// application/x-www-form-urlencoded), so that long filters never meet URL limits. Every value is
// percent-encoded whole (doURLEncode): an "&" or "=" in a filter never adds a parameter. The
// builders (Tag, amenity, Streets, ...) only make the text given to Query.
//
// Caches. An answer is kept in memory under its request (CacheMaxEntry answers for CacheMSTime
// ms; answers above MaxMemoryAnswer bytes are not kept, so memory stays bounded) and, with a
// map cache folder, in <LocalCache>/OVERPASS_API/<CRC-32 of the request> for the map's
// MaxDayInCache days. A memory hit delivers the answer at once, without a request. The memory
// cache takes its own lock: the REST worker writes it and the main thread reads it.
//
// Delivery. Every query, answered or not, reaches its event exactly once, on the main thread,
// and PendingQuery counts the queries not delivered yet. The same request asked again while the
// first is on its way is not sent twice: both are answered by the one answer.
//
// Failures. Nothing raises. The event's TLWOverPassData holds the OpenStreetMap XML in Data, or
// an empty Data and the reason in Error: no answer or an error status (429 when the server
// limits its callers, "HTTP status 429" then), an answer that is not OpenStreetMap XML, an answer
// cut short (no closing "</osm>"), or the server's own runtime error, given as a "remark" of an
// otherwise empty answer ("Overpass: runtime error: ..."). LastError keeps the reason of the
// last delivered query ("" after a good answer). A StreetNames query asks for CSV, which is not
// OpenStreetMap XML: its text is delivered in Data as it came (a CSV answer is recognised by the
// request's "[out:csv" setting).
//
// Lifetime. The map makes its client on first use (OverPassApi) and frees it. A client whose map
// is being freed stops: its requests are dropped unanswered (the host's form is going), its
// filter polygon gets its own destroy handler back and its live layer leaves its group.
//
// Threads: main thread, but for the REST worker's step, which reads the disk cache, fetches the
// answer and writes both caches.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWShapePolygone;
class TLWOverPassApiLayer;

// The default interpreter endpoint ("https://host/api/interpreter"), read when a request is
// made with an empty Url.
extern TLWGlobalString _OVERPASS_API_URL;

// The answer handed to an event.
struct TLWOverPassData {
  std::string Data;   // the OpenStreetMap XML answer (a CSV query's text); empty on failure
  std::string Query;  // the query text as sent (after its substitutions)
  std::string Error;  // why Data is empty ("" after a good answer)
  int32_t Status = -1;  // HTTP status of the answer; 0 from a cache, -1 when none came
};
using TLWOnOverPass = std::function<void(const TLWOverPassData& Value)>;

// One queued query: the event chosen for it and its answer.
class TEOverPass : public TObject {
public:
  TLWOnOverPass OnDataEvent;
  TLWOverPassData Data;
};

// Makes the live layer of a client (installed by the layers' module at start-up): the layer and
// the object that owns it.
struct TOverPassLayerMade {
  std::unique_ptr<TObject> Owner;
  TLWOverPassApiLayer* Layer = nullptr;
};
using TOverPassLayerMaker = std::function<TOverPassLayerMade(class TLWOverPass* Parent, TOrvaneControl* Map)>;
TOverPassLayerMaker& OverPassLayerMaker();

// The text of an Overpass answer checked: "" when it is OpenStreetMap XML ending with "</osm>",
// else the reason (a runtime-error remark's own text, "not OpenStreetMap XML", "answer cut
// short"). Any thread.
std::string OverPassAnswerError(const std::string& Answer);
// What the interpreter says of a query it refused (with an error status): its runtime-error
// remark, or its error page's "Error: ..." paragraphs, or the page's title; "" when none.
std::string OverPassRefusal(const std::string& Answer);

// One Overpass request as the REST worker runs it: the answer from the cache file (CacheFile,
// when not older than MaxAgeDays) or the server (GET, or POST for a "post@" address), checked as
// OverPassAnswerError says (not for a CSV query, whose address asks "[out:csv"), a good fetched
// answer written to CacheFile. Abort, when given, ends a running fetch once set. Any thread.
struct TOverPassAnswer {
  std::string Answer;  // empty on failure
  std::string Error;   // why ("" after a good answer)
  int32_t Status = -1; // HTTP status; 0 from the cache file; -1 without an answer
};
TOverPassAnswer OverPassFetch(const std::string& Url, const std::string& CacheFile, double MaxAgeDays,
                              const std::atomic<bool>* Abort = nullptr);

class TLWOverPass : public TObject {
public:
  explicit TLWOverPass(TOrvaneControl* Map);
  ~TLWOverPass() override;
  TLWOverPass(const TLWOverPass&) = delete;
  TLWOverPass& operator=(const TLWOverPass&) = delete;

  // Answers above this size are not kept in the memory cache.
  static constexpr size_t MaxMemoryAnswer = size_t{16} << 20;
  // The longest query text sent by GET.
  static constexpr size_t MaxGetQuery = 1000;

  // ---- Query builders (the answer reaches OnDataEvent, else OnData). An empty bbox stands for
  // "{{bbox}}", the view when the query is sent; the forms with four numbers write them as
  // "SWLat,SWLng,NELat,NELng" with the geocoder's precision. An empty kind set sends nothing.
  void Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op, const std::string& bbox,
           TLWOnOverPass OnDataEvent = {});
  void Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op, double SWLatitude,
           double SWLongitude, double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent = {});
  void Tag(const std::string& tag_name, const std::vector<std::string>& tag_values, TSetOSMData Data,
           TBinaryFilterOSM Op, const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void Tag(const std::string& tag_name, const std::vector<std::string>& tag_values, TSetOSMData Data,
           TBinaryFilterOSM Op, double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
           TLWOnOverPass OnDataEvent = {});
  void Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data, const std::string& bbox,
           TLWOnOverPass OnDataEvent = {});
  void Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data, double SWLatitude,
           double SWLongitude, double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent = {});
  void amenity(const std::string& amenity_value, TSetOSMData Data, const std::string& bbox,
               TLWOnOverPass OnDataEvent = {});
  void amenity(const std::string& amenity_value, TSetOSMData Data, double SWLatitude, double SWLongitude,
               double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent = {});
  void amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data, TBinaryFilterOSM Op,
               const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data, TBinaryFilterOSM Op,
               double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
               TLWOnOverPass OnDataEvent = {});
  void Streets(const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void Streets(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
               TLWOnOverPass OnDataEvent = {});
  void StreetNames(const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void StreetNames(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
                   TLWOnOverPass OnDataEvent = {});
  void RailNetWork(const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void TrainStation(const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void Data(const std::string& bbox, TLWOnOverPass OnDataEvent = {});
  void Data(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
            TLWOnOverPass OnDataEvent = {});
  // Sends value (nothing when empty) after the substitutions above.
  void Query(const std::string& value, TLWOnOverPass OnDataEvent = {});

  // The text and address a query would be sent with, without sending it: Text after the
  // substitutions and the time-out; Url "<endpoint>?data=<encoded>" or, above MaxGetQuery
  // characters, "post@<endpoint>?data=<encoded>".
  void PrepareQuery(const std::string& value, std::string& Text, std::string& Url) const;

  // ---- Properties
  TLWShapePolygone* FilterPolygone() const noexcept { return FFilterPolygone; }
  // Restricts every later query to the polygon (nil: no restriction); the clause follows the
  // polygon's changes and is dropped when the polygon is freed.
  void setFilterPolygone(TLWShapePolygone* Value);
  const std::string& FilterPolygoneString() const noexcept { return FFilterPolygoneString; }
  int32_t CacheMaxEntry() const;
  void setCacheMaxEntry(int32_t Value);
  int64_t CacheMSTime() const;
  void setCacheMSTime(int64_t Value);
  int32_t TimeOut() const noexcept { return FSecondeTimeOut; }
  void setTimeOut(int32_t Value) noexcept { FSecondeTimeOut = Value; }
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value) { FUrl = Value; }
  // The endpoint in use: Url, or the default one.
  std::string Endpoint() const;
  int32_t PendingQuery() const noexcept { return FPendingQuery; }
  TLWOverPassApiLayer* Layer() const noexcept { return FLWOverPassApiLayer; }
  const std::string& LastError() const noexcept { return FLastError; }
  // The cache sub-folder (separator, "OVERPASS_API", separator).
  const std::string& CacheFolder() const noexcept { return FCache; }
  TOrvaneControl* Map() const noexcept { return FMap; }
  // Set when the client or its map goes (read by the fetches of the client and its layer).
  std::shared_ptr<std::atomic<bool>> AbortFlag() const noexcept { return FAbort; }

  TLWOnOverPass OnData;

private:
  struct TMemoryCache {
    std::mutex Lock;
    TLWQueryDataCacheList List;
  };
  struct TCall;  // one request on its way and the queries waiting for it

  void doUpdatePolygone(TObject* Sender);
  void doOnRemovePolygone(TObject* Sender);
  void doMapFree(TObject* Sender);
  void releasePolygone();
  std::string boxText(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude) const;
  int32_t precision() const;
  // Completion of a request: every query waiting for it is answered.
  void deliver(const std::string& Url, const std::string& Answer, int32_t Status, const std::string& Error);
  void answer(std::unique_ptr<TEOverPass> Query);

  TOrvaneControl* FMap;
  std::unique_ptr<TOrvaneObserver> FObserver;
  TLWShapePolygone* FFilterPolygone = nullptr;
  TNotifyEvent FOldOnDestroy;
  std::string FFilterPolygoneString;
  std::string FCache;
  std::string FUrl;
  int32_t FPendingQuery = 0;
  int32_t FSecondeTimeOut = 180;
  std::string FLastError;
  std::shared_ptr<TMemoryCache> FQueryCache;
  // Requests on their way by address, with the queries they will answer.
  std::map<std::string, std::vector<std::unique_ptr<TEOverPass>>> FWaiting;
  std::unique_ptr<TObject> FLayerOwner;
  TLWOverPassApiLayer* FLWOverPassApiLayer = nullptr;
  // Checked by the completions: a freed client is never reached.
  std::shared_ptr<TLWOverPass*> FAlive;
  // Set when the client or its map goes: a fetch under way ends.
  std::shared_ptr<std::atomic<bool>> FAbort;
};

// Query texts of the builders, also used by the live layer.
namespace overpass {
// The parts of a multi-filter query: for bfAnd, for each kind, prefix + kind + "[n=v]"... + ";";
// for bfOr, for each pair and kind, prefix + kind + "[n=v];". Quote puts the names and values
// as given (the caller quotes). Kinds are written "node", "way", "rel" with Prefix before.
std::string FilterParts(const std::vector<std::pair<std::string, std::string>>& Pairs, TSetOSMData Data,
                        TBinaryFilterOSM Op, const std::string& Prefix);
// name, value, name, value... as pairs (a last unpaired item dropped).
std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<std::string>& Tags);
}  // namespace overpass

}  // namespace orvane
ORVANE_PUBLIC_END
