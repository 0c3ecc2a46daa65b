// The Overpass client: query builders, substitutions, GET or POST, the two answer caches and
// the delivery of each query through the map's REST worker.
#include "services/ulwOverPass.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwStreams.h"
#include "routing/ulwRoutePath_errors.h"
#include "services/ulwGeocoders.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

// Turns tags, boxes and ready-made requests into Overpass query text and hands the answers to
// events. The builders end in Query, where PrepareQuery fills in placeholders and makes the
// address that serves as key for the memory cache and the waiting list. Query answers from memory,
// joins an equal request already on its way, or gives the map's worker a job that runs
// OverPassFetch, which tries the file cache before the network. The finished job reaches deliver,
// which passes the result to the queries waiting for that address through answer. The worker's
// lambdas hold shared state, not the client, so they may outlast it.
TLWGlobalString _OVERPASS_API_URL("https://overpass-api.de/api/interpreter");

TOverPassLayerMaker& OverPassLayerMaker() {
  // A local static is built at the first call, so code that sets the maker during start-up does
  // not depend on the order in which globals are initialised.
  static TOverPassLayerMaker maker;
  return maker;
}

namespace {

// The map has begun to go (its destructor runs).
bool mapDestroying(const TOrvaneControl* Map) { return static_cast<const ui::TComponent*>(Map)->Destroying(); }

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be. The length stays the same, and replaceNoCase relies on that.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Replaces every occurrence of What (letter case ignored) by By.
std::string replaceNoCase(const std::string& Text, const std::string& What, const std::string& By) {
  // An empty What would be found at the same place again and again, and the loop would not end.
  if (What.empty()) return Text;
  // The search runs on lower-cased copies, but the offsets are used on Text, which keeps the
  // letter case of the rest. Inserted text is not searched again: "($Way;$way;)" with "$way"
  // replaced by "way" becomes "(way;way;)".
  const std::string low = lower(Text), what = lower(What);
  std::string out;
  size_t from = 0;
  for (size_t at = low.find(what); at != std::string::npos; at = low.find(what, from)) {
    out.append(Text, from, at - from);
    out += By;
    from = at + What.size();
  }
  out.append(Text, from, std::string::npos);
  return out;
}

// The text of the first "remark" element within Region of the answer, entities decoded; "" when
// there is none.
std::string remarkIn(std::string_view Region) {
  const size_t open = Region.find("<remark");
  if (open == std::string_view::npos) return {};
  // Looking for the closing bracket of the start tag lets the element carry attributes.
  const size_t start = Region.find('>', open);
  if (start == std::string_view::npos) return {};
  const size_t end = Region.find("</remark", start);
  // Without an end tag, as when the region cuts through the remark, the rest of the region is
  // taken.
  std::string text(Region.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
  const size_t first = text.find_first_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  return DecodeEntities(text);
}

// The queries a CSV output was asked for answer with text, not OpenStreetMap XML.
bool asksCsv(const std::string& Url) { return lower(Url).find("%5bout%3acsv") != std::string::npos; }

constexpr size_t kEdge = 64 * 1024;  // the head and tail of an answer looked at for its remark

}  // namespace

// Returns "" for an acceptable XML answer, else the reason with the prefix "Overpass: ". The
// remark is tested before the form, so the server's own words win over the general verdicts below.
std::string OverPassAnswerError(const std::string& Answer) {
  const std::string_view all(Answer);
  const std::string_view head = all.substr(0, std::min(all.size(), kEdge));
  // Up to 64 KB the head is already the whole answer and the tail stays empty. Of 200 KB, the
  // first and last 64 KB are searched and the middle is skipped, which bounds the work on large
  // answers.
  const std::string_view tail = all.size() > kEdge ? all.substr(all.size() - kEdge) : std::string_view();
  // The server's runtime errors come as a remark: of an empty answer, or after what was output
  // before the error.
  std::string remark = remarkIn(head);
  if (remark.empty() && !tail.empty()) remark = remarkIn(tail);
  if (remark.empty()) {
    // The JSON form ("remark": "runtime error: ...").
    const size_t at = head.find("\"remark\"");
    if (at != std::string_view::npos) {
      // The 8 is the length of "remark" with its quotes, so the colon is looked for after the key.
      // A missing colon or quote yields npos, which the searches that follow carry through to the
      // test before the text is cut out.
      const size_t q1 = head.find('"', head.find(':', at + 8));
      const size_t q2 = q1 == std::string_view::npos ? q1 : head.find('"', q1 + 1);
      if (q2 != std::string_view::npos) remark = std::string(head.substr(q1 + 1, q2 - q1 - 1));
    }
  }
  // A remark without the word "error", in any letter case, does not reject the answer; the tests
  // of its form still follow.
  if (!remark.empty() && lower(remark).find("error") != std::string::npos) return "Overpass: " + remark;
  if (head.find("<osm") == std::string_view::npos || head.find("version") == std::string_view::npos)
    return "Overpass: the answer is not OpenStreetMap XML";
  // The closing tag is looked for in the last 256 bytes, which leaves room for line ends after it;
  // an answer of 1000 bytes is searched from 744.
  const std::string_view end = all.substr(all.size() > 256 ? all.size() - 256 : 0);
  if (end.find("</osm>") == std::string_view::npos) return "Overpass: the answer was cut short";
  return {};
}

std::string OverPassRefusal(const std::string& Answer) {
  // Its runtime-error remark (XML or JSON output), else its error page's "Error: ..." or title.
  const std::string remark = OverPassAnswerError(Answer);
  // The two verdicts on the answer's form say nothing of why the server refused, so they fall
  // through to the error page's words, as does an empty result. Otherwise the 10 characters of
  // "Overpass: " are cut off: "Overpass: runtime error" gives "runtime error". These tests depend
  // on the wording in OverPassAnswerError, so change both together.
  if (remark.find("not OpenStreetMap") == std::string::npos && remark.find("cut short") == std::string::npos &&
      remark.rfind("Overpass: ", 0) == 0)
    return remark.substr(10);
  return ServiceErrorWords(Answer, {"remark"});
}

TOverPassAnswer OverPassFetch(const std::string& Url, const std::string& CacheFile, double MaxAgeDays,
                              const std::atomic<bool>* Abort) {
  TOverPassAnswer out;
  const bool csv = asksCsv(Url);
  TServiceCacheEntry entry;
  entry.File = CacheFile;
  entry.MaxAgeDays = MaxAgeDays;
  std::string text;
  if (entry.Read(text)) {
    // Status 0 marks an answer from a cache, here and in Query, as no HTTP exchange took place.
    out.Status = 0;
    // CSV output has no osm element and would fail the XML test, so it is taken as it is, here and
    // after a request.
    out.Error = csv ? std::string() : OverPassAnswerError(text);
    if (out.Error.empty()) out.Answer = std::move(text);
    return out;
  }
  TulwHttp http;
  ApplyServiceLimits(http.Client(), skPlaces);
  // Lets the client's destructor or the freeing of the map stop a request in progress. The flag
  // must outlive the call; Query's lambda holds it by shared pointer.
  if (Abort != nullptr) http.Client().setAbortFlag(Abort);
  // A GET, or a form POST for a "post@" address.
  TServiceAnswer got = ServiceRequest(http, "Overpass", Url);
  out.Status = got.Status;
  out.Error = got.Error;
  text = got.Status >= 0 ? got.Text() : std::string();
  if (!out.Error.empty()) {
    // After a failed request the body is still used, as the server may explain the refusal there.
    out.Error = WithServiceErrorWords(out.Error, out.Status, OverPassRefusal(text));
    return out;
  }
  if (!csv) out.Error = OverPassAnswerError(text);
  if (!out.Error.empty()) return out;
  out.Answer = std::move(text);
  // Reached only by answers that passed the checks, so an error page or a cut answer is not
  // stored. It writes out.Answer because text has been moved from.
  entry.Write(out.Answer);
  return out;
}

namespace overpass {

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<std::string>& Tags) {
  std::vector<std::pair<std::string, std::string>> out;
  // Names and values alternate. An odd last entry has no value and is dropped, and writing i + 1 <
  // size avoids an underflow for an empty list.
  for (size_t i = 0; i + 1 < Tags.size(); i += 2) out.emplace_back(Tags[i], Tags[i + 1]);
  return out;
}

std::string FilterParts(const std::vector<std::pair<std::string, std::string>>& Pairs, TSetOSMData Data,
                        TBinaryFilterOSM Op, const std::string& Prefix) {
  static constexpr std::pair<TOSMData, const char*> kinds[] = {{odNode, "node"}, {odWay, "way"}, {odRel, "rel"}};
  std::string parts;
  // And puts the filters of all pairs on one statement per kind; Or writes one statement per pair
  // and kind, and the union around them joins the results. For a=b and c=d on nodes with prefix
  // "$", And gives "$node[a=b][c=d];" and Or gives "$node[a=b];$node[c=d];". Without pairs, And
  // leaves a bare "$node;" and Or gives nothing.
  if (Op == bfAnd) {
    for (const auto& [kind, name] : kinds) {
      if (!Data.contains(kind)) continue;
      parts += Prefix + name;
      for (const auto& [n, v] : Pairs) parts += "[" + n + "=" + v + "]";
      parts += ";";
    }
  } else {
    for (const auto& [n, v] : Pairs)
      for (const auto& [kind, name] : kinds)
        if (Data.contains(kind)) parts += Prefix + name + "[" + n + "=" + v + "];";
  }
  return parts;
}

}  // namespace overpass

// One request on its way: what the worker found.
struct TLWOverPass::TCall {
  // Filled by the execute lambda on the worker and read by the done lambda afterwards; both hold
  // the call by shared pointer, so it lives until the later one goes.
  std::string Answer;
  std::string Error;
  int32_t Status = -1;
};

TLWOverPass::TLWOverPass(TOrvaneControl* Map)
    : FMap(Map), FObserver(std::make_unique<TOrvaneObserver>()), FQueryCache(std::make_shared<TMemoryCache>()),
      FAlive(std::make_shared<TLWOverPass*>(this)), FAbort(std::make_shared<std::atomic<bool>>(false)) {
  FCache = "/OVERPASS_API/";
  FQueryCache->List.setMaxEntry(50);
  // In milliseconds: 10800000 is 3 hours.
  FQueryCache->List.setCacheTime(10800000);
  // The map reports path changes of its shapes here; doUpdatePolygone picks out those of the
  // filter polygon.
  FObserver->OnMapShapePathChange = [this](TObject* Sender) { doUpdatePolygone(Sender); };
  FObserver->OnMapFree = [this](TObject* Sender) { doMapFree(Sender); };
  if (FMap != nullptr) FMap->Attach(FObserver.get());
  // Without a registered maker the client works with no layer.
  if (OverPassLayerMaker()) {
    TOverPassLayerMade made = OverPassLayerMaker()(this, FMap);
    FLayerOwner = std::move(made.Owner);
    FLWOverPassApiLayer = made.Layer;
  }
}

// The alive pointer is cleared first, so a finished request that arrives later finds no client.
// The polygon then gets its handler back, since the one installed captures this, and the observer
// is detached before it is destroyed.
TLWOverPass::~TLWOverPass() {
  *FAlive = nullptr;
  FAbort->store(true);
  releasePolygone();
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FLayerOwner.reset();
  FLWOverPassApiLayer = nullptr;
  FObserver.reset();
}

// The waiting queries are dropped without an event. The client itself lives on, and a late
// delivery finds nothing in FWaiting and returns.
void TLWOverPass::doMapFree(TObject* /*Sender*/) {
  // The map goes: what waits is dropped, the polygon gets its handler back and the layer leaves.
  FAbort->store(true);
  releasePolygone();
  FWaiting.clear();
  FPendingQuery = 0;
  FLayerOwner.reset();
  FLWOverPassApiLayer = nullptr;
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FMap = nullptr;
}

// ---- Settings ----------------------------------------------------------------------------------

int32_t TLWOverPass::CacheMaxEntry() const {
  // The worker adds answers to this same list, so even reading a setting takes the lock.
  std::lock_guard<std::mutex> g(FQueryCache->Lock);
  return FQueryCache->List.MaxEntry();
}
void TLWOverPass::setCacheMaxEntry(int32_t Value) {
  std::lock_guard<std::mutex> g(FQueryCache->Lock);
  FQueryCache->List.setMaxEntry(Value);
}
int64_t TLWOverPass::CacheMSTime() const {
  std::lock_guard<std::mutex> g(FQueryCache->Lock);
  return FQueryCache->List.CacheTime();
}
void TLWOverPass::setCacheMSTime(int64_t Value) {
  std::lock_guard<std::mutex> g(FQueryCache->Lock);
  FQueryCache->List.setCacheTime(Value);
}

// Read anew for each query, so a change of the global address reaches clients without one of their
// own.
std::string TLWOverPass::Endpoint() const { return FUrl.empty() ? _OVERPASS_API_URL.get() : FUrl; }

int32_t TLWOverPass::precision() const {
  const TLWGeoLocaliseFront* front = FMap != nullptr ? FMap->GeoLocalise() : nullptr;
  return front != nullptr ? front->DecimalPrecision() : 5;
}

std::string TLWOverPass::boxText(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude) const {
  // The order is south, west, north, east, as Overpass expects. Since the text becomes part of the
  // cache key, boxes that round to the same digits share an answer.
  const int32_t p = precision();
  return DoubleToStrDigit(SWLatitude, p) + "," + DoubleToStrDigit(SWLongitude, p) + "," +
         DoubleToStrDigit(NELatitude, p) + "," + DoubleToStrDigit(NELongitude, p);
}

// ---- Filter polygon ----------------------------------------------------------------------------

void TLWOverPass::releasePolygone() {
  if (FFilterPolygone != nullptr) FFilterPolygone->OnDestroy = FOldOnDestroy;
  FFilterPolygone = nullptr;
  FOldOnDestroy = nullptr;
  FFilterPolygoneString.clear();
}

void TLWOverPass::setFilterPolygone(TLWShapePolygone* Value) {
  // Releasing first matters even for the same polygon: otherwise this client's own handler would
  // be saved as the old one and the host's would be lost.
  releasePolygone();
  if (Value == nullptr) return;
  FFilterPolygone = Value;
  FOldOnDestroy = Value->OnDestroy.function();
  Value->OnDestroy = [this](TObject* Sender) { doOnRemovePolygone(Sender); };
  doUpdatePolygone(Value);
}

void TLWOverPass::doUpdatePolygone(TObject* Sender) {
  // The map's event comes for other shapes too, and those must not replace the filter text.
  if (FFilterPolygone == nullptr || Sender != static_cast<TObject*>(FFilterPolygone)) return;
  const int32_t p = precision();
  std::string points;
  for (int32_t i = 0; i < FFilterPolygone->Count(); ++i) {
    const TLWPointLine* pt = FFilterPolygone->Path(i);
    if (!points.empty()) points += ' ';
    points += DoubleToStrDigit(pt->Lat(), p) + " " + DoubleToStrDigit(pt->Lng(), p);
  }
  // The points are latitude and longitude pairs parted by spaces, in the form (poly:"48.1 2.1 48.2
  // 2.2 48.1 2.3"). PrepareQuery puts this text right after the kind.
  FFilterPolygoneString = "(poly:\"" + points + "\")";
}

void TLWOverPass::doOnRemovePolygone(TObject* Sender) {
  // The old handler is copied and the members cleared before it is called, so it may set a new
  // filter polygon. OnDestroy itself is left alone, as it is the event running now.
  const TNotifyEvent old = FOldOnDestroy;
  FFilterPolygone = nullptr;
  FOldOnDestroy = nullptr;
  FFilterPolygoneString.clear();
  if (old) old(Sender);
}

// ---- Builders ----------------------------------------------------------------------------------

void TLWOverPass::Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op,
                      const std::string& bbox, TLWOnOverPass OnDataEvent) {
  // Without a kind there is nothing to ask, so neither a query nor an event follows.
  if (Data.empty()) return;
  const std::string parts = overpass::FilterParts(overpass::Pairs(tags), Data, Op, "$");
  // For amenity=cafe on nodes without a box this gives "[bbox:{{bbox}}];($node[amenity=cafe];);out
  // geom qt;". PrepareQuery later puts in the map's view and replaces the "$".
  Query("[bbox:" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + "];(" + parts + ");out geom qt;",
        std::move(OnDataEvent));
}

void TLWOverPass::Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op, double SWLatitude,
                      double SWLongitude, double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent) {
  Tag(tags, Data, Op, boxText(SWLatitude, SWLongitude, NELatitude, NELongitude), std::move(OnDataEvent));
}

void TLWOverPass::Tag(const std::string& tag_name, const std::vector<std::string>& tag_values, TSetOSMData Data,
                      TBinaryFilterOSM Op, const std::string& bbox, TLWOnOverPass OnDataEvent) {
  std::vector<std::string> tags;
  for (const std::string& v : tag_values) {
    // The name is repeated before each value, so cafe and bar become amenity, cafe, amenity, bar.
    // With bfAnd an object would need both values at once, so alternatives call for Or.
    tags.push_back(tag_name);
    tags.push_back(v);
  }
  Tag(tags, Data, Op, bbox, std::move(OnDataEvent));
}

void TLWOverPass::Tag(const std::string& tag_name, const std::vector<std::string>& tag_values, TSetOSMData Data,
                      TBinaryFilterOSM Op, double SWLatitude, double SWLongitude, double NELatitude,
                      double NELongitude, TLWOnOverPass OnDataEvent) {
  Tag(tag_name, tag_values, Data, Op, boxText(SWLatitude, SWLongitude, NELatitude, NELongitude),
      std::move(OnDataEvent));
}

void TLWOverPass::Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data,
                      const std::string& bbox, TLWOnOverPass OnDataEvent) {
  if (Data.empty()) return;
  // An empty value leaves only the key, which matches objects with any value of it: ["amenity"]
  // against ["amenity"=cafe]. The name is quoted here, the value goes in as given.
  const std::string filter = "\"" + tag_name + "\"" + (tag_value.empty() ? std::string() : "=" + tag_value);
  std::string parts;
  for (const auto& [kind, name] : {std::pair<TOSMData, const char*>{odNode, "node"}, {odWay, "way"}, {odRel, "rel"}})
    if (Data.contains(kind)) parts += std::string("$") + name + "[" + filter + "];";
  Query("[bbox:" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + "];(" + parts + ");out geom qt;",
        std::move(OnDataEvent));
}

void TLWOverPass::Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data, double SWLatitude,
                      double SWLongitude, double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent) {
  Tag(tag_name, tag_value, Data, boxText(SWLatitude, SWLongitude, NELatitude, NELongitude), std::move(OnDataEvent));
}

void TLWOverPass::amenity(const std::string& amenity_value, TSetOSMData Data, const std::string& bbox,
                          TLWOnOverPass OnDataEvent) {
  Tag("amenity", amenity_value, Data, bbox, std::move(OnDataEvent));
}

void TLWOverPass::amenity(const std::string& amenity_value, TSetOSMData Data, double SWLatitude, double SWLongitude,
                          double NELatitude, double NELongitude, TLWOnOverPass OnDataEvent) {
  Tag("amenity", amenity_value, Data, SWLatitude, SWLongitude, NELatitude, NELongitude, std::move(OnDataEvent));
}

void TLWOverPass::amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data, TBinaryFilterOSM Op,
                          const std::string& bbox, TLWOnOverPass OnDataEvent) {
  Tag("amenity", amenity_values, Data, Op, bbox, std::move(OnDataEvent));
}

void TLWOverPass::amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data, TBinaryFilterOSM Op,
                          double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
                          TLWOnOverPass OnDataEvent) {
  Tag("amenity", amenity_values, Data, Op, SWLatitude, SWLongitude, NELatitude, NELongitude, std::move(OnDataEvent));
}

void TLWOverPass::Streets(const std::string& bbox, TLWOnOverPass OnDataEvent) {
  // The part "(._;>;)" adds the nodes of the ways found; without it the ways would come with node
  // references but no coordinates.
  Query("$way(" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + ")[highway][name];(._;>;);out;",
        std::move(OnDataEvent));
}

void TLWOverPass::Streets(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
                          TLWOnOverPass OnDataEvent) {
  Streets(boxText(SWLatitude, SWLongitude, NELatitude, NELongitude), std::move(OnDataEvent));
}

void TLWOverPass::StreetNames(const std::string& bbox, TLWOnOverPass OnDataEvent) {
  // The csv setting makes the server send bare names, one per line without a header, and asksCsv
  // recognises it in the address to skip the XML test.
  Query("[out:csv(\"name\";false)];$way(" + (bbox.empty() ? std::string("{{bbox}}") : bbox) +
            ")[highway][name];out;",
        std::move(OnDataEvent));
}

void TLWOverPass::StreetNames(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
                              TLWOnOverPass OnDataEvent) {
  StreetNames(boxText(SWLatitude, SWLongitude, NELatitude, NELongitude), std::move(OnDataEvent));
}

void TLWOverPass::RailNetWork(const std::string& bbox, TLWOnOverPass OnDataEvent) {
  Query("$way(" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + ")[\"railway\"=\"rail\"];(._;>;);out;",
        std::move(OnDataEvent));
}

void TLWOverPass::TrainStation(const std::string& bbox, TLWOnOverPass OnDataEvent) {
  Query("$node(" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + ")[\"railway\"=\"station\"];(._;>;);out;",
        std::move(OnDataEvent));
}

void TLWOverPass::Data(const std::string& bbox, TLWOnOverPass OnDataEvent) {
  Query("[bbox:" + (bbox.empty() ? std::string("{{bbox}}") : bbox) + "];($node;$way;$rel;);out geom qt;",
        std::move(OnDataEvent));
}

void TLWOverPass::Data(double SWLatitude, double SWLongitude, double NELatitude, double NELongitude,
                       TLWOnOverPass OnDataEvent) {
  Data(boxText(SWLatitude, SWLongitude, NELatitude, NELongitude), std::move(OnDataEvent));
}

// ---- Sending -----------------------------------------------------------------------------------

void TLWOverPass::PrepareQuery(const std::string& value, std::string& Text, std::string& Url) const {
  std::string text = value;
  // Without a map the placeholders stay in the text, as there is no view to fill them from.
  if (FMap != nullptr) {
    const int32_t p = precision();
    text = replaceNoCase(text, "{{bbox}}",
                         boxText(FMap->SouthWestLatitude(), FMap->SouthWestLongitude(), FMap->NorthEastLatitude(),
                                 FMap->NorthEastLongitude()));
    text = replaceNoCase(text, "{{center}}",
                         DoubleToStrDigit(FMap->latitude(), p) + "," + DoubleToStrDigit(FMap->longitude(), p));
  }
  // With no filter polygon the text added is empty and the "$" is merely removed; a kind written
  // without "$" is left unfiltered.
  for (const char* kind : {"node", "way", "rel"})
    text = replaceNoCase(text, std::string("$") + kind, kind + FFilterPolygoneString);
  if (FSecondeTimeOut > 0) {
    // Settings must stand together at the front and end with a semicolon. "[bbox:...];..." becomes
    // "[timeout:25][bbox:...];...", while "way(...);out;" needs the extra one and becomes
    // "[timeout:25];way(...);out;".
    if (text.empty() || text[0] != '[') text = ";" + text;
    text = "[timeout:" + std::to_string(FSecondeTimeOut) + "]" + text;
  }
  Text = text;
  const std::string data = "data=" + doURLEncode(text);
  // The limit is compared with the plain text, not with its longer URL-encoded form. Longer
  // queries become a form POST, and the address still holds the data, so it remains a distinct
  // cache key.
  Url = text.size() <= MaxGetQuery ? Endpoint() + "?" + data : ServicePostAddress(Endpoint(), data);
}

void TLWOverPass::Query(const std::string& value, TLWOnOverPass OnDataEvent) {
  if (value.empty()) return;
  std::string text, url;
  PrepareQuery(value, text, url);
  auto query = std::make_unique<TEOverPass>();
  query->OnDataEvent = OnDataEvent ? std::move(OnDataEvent) : OnData;
  query->Data.Query = text;
  // Counted before the ways part: answer takes one off, deliver takes off those it drops, and
  // doMapFree sets the count to zero.
  ++FPendingQuery;

  std::string cached;
  {
    // The lock ends with this block, before answer runs the event: a handler that starts another
    // query would otherwise lock the same mutex twice.
    std::lock_guard<std::mutex> g(FQueryCache->Lock);
    cached = FQueryCache->List.Get(url);
  }
  if (!cached.empty()) {
    query->Data.Data = std::move(cached);
    query->Data.Status = 0;
    // A remembered answer reaches the event before Query returns, so callers must be ready for
    // that.
    answer(std::move(query));
    return;
  }
  // The same request on its way answers this query too.
  if (auto it = FWaiting.find(url); it != FWaiting.end()) {
    it->second.push_back(std::move(query));
    return;
  }
  if (FMap == nullptr || mapDestroying(FMap)) {
    query->Data.Error = "Overpass: the map is being freed";
    answer(std::move(query));
    return;
  }
  // Registered before the request is handed over, so that deliver finds the query under its
  // address.
  FWaiting[url].push_back(std::move(query));

  auto call = std::make_shared<TCall>();
  const std::string localCache = FMap->LocalCache();
  const double maxDays = FMap->MaxDayInCache();
  const std::string folder = "OVERPASS_API";
  std::shared_ptr<TMemoryCache> memory = FQueryCache;
  const std::string file = localCache.empty() ? std::string() : ServiceCacheFile(localCache, folder, url);
  std::shared_ptr<std::atomic<bool>> abort = FAbort;
  TRestExecute execute = [call, url, file, maxDays, memory, abort](TRestData*) {
    TOverPassAnswer got = OverPassFetch(url, file, maxDays, abort.get());
    call->Answer = std::move(got.Answer);
    call->Error = std::move(got.Error);
    call->Status = got.Status;
    // A failed fetch leaves Answer empty and is not remembered, so a later query tries again.
    // Answers above the limit stay out of memory.
    if (!call->Answer.empty() && call->Answer.size() <= MaxMemoryAnswer) {
      std::lock_guard<std::mutex> g(memory->Lock);
      memory->List.Add(call->Answer, url);
    }
  };
  std::weak_ptr<TLWOverPass*> alive = FAlive;
  TNotifyEvent done = [alive, call, url](TObject*) {
    const auto self = alive.lock();
    // The lock fails once the client is gone, and the null test catches one whose destructor has
    // begun.
    if (!self || *self == nullptr) return;
    (*self)->deliver(url, call->Answer, call->Status, call->Error);
  };
  if (FMap->ASyncLoad(url, nullptr, execute, done) < 0) {
    // The worker has ended: the queries waiting for this address are answered empty.
    deliver(url, std::string(), -1, "Overpass: the map's request worker has ended");
  }
}

void TLWOverPass::deliver(const std::string& Url, const std::string& Answer, int32_t Status, const std::string& Error) {
  auto it = FWaiting.find(Url);
  if (it == FWaiting.end()) return;
  // A map that is going hands nothing to its host any more (the answer may arrive while the map's
  // destructor serves the main thread).
  if (FMap == nullptr || mapDestroying(FMap)) {
    // Takes off the dropped queries but stops at zero, as with 3 waiting and a count of 2.
    FPendingQuery -= static_cast<int32_t>(std::min<size_t>(it->second.size(), static_cast<size_t>(FPendingQuery)));
    FWaiting.erase(it);
    return;
  }
  // The queries are moved out and the entry erased before an event runs, because a handler may
  // send the same query again and change FWaiting.
  std::vector<std::unique_ptr<TEOverPass>> queries = std::move(it->second);
  FWaiting.erase(it);
  // An event may free the map and this client with it: the later queries are then dropped.
  const std::shared_ptr<TLWOverPass*> alive = FAlive;
  for (auto& q : queries) {
    if (*alive == nullptr) return;
    q->Data.Data = Answer;
    q->Data.Status = Status;
    q->Data.Error = Error;
    answer(std::move(q));
  }
}

void TLWOverPass::answer(std::unique_ptr<TEOverPass> Query) {
  if (FPendingQuery > 0) --FPendingQuery;
  // A result with neither data nor error, such as a list of street names with no entry, gets an
  // error text, so handlers need not test for both being empty.
  if (Query->Data.Data.empty() && Query->Data.Error.empty()) Query->Data.Error = "Overpass: empty answer";
  FLastError = Query->Data.Error;
  // This must stay the last statement, since the handler may free the client. The query is owned
  // by this call and not by the client, so its data stays valid during the event.
  if (Query->OnDataEvent) Query->OnDataEvent(Query->Data);
}

}  // namespace orvane
