// The Nominatim readers and the MapQuest open services. Locks: the services' re-entrant lock
// guards the queues, the result lists and the settings; a worker never takes it (it fills a
// run of its own); the main-thread completion takes it to store the run.
#include "services/ulwOpenMapQuestServices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/lwtXml.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "routing/ulwRouteAnswer.h"
#include "routing/ulwRoutePath.h"
#include "services/ulwGeocoders.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

namespace {

using TNode = TLWRouteAnswer::TNode;
using TGuard = std::lock_guard<std::recursive_mutex>;

// Attribute lines of a tag with their entities decoded.
void addAttributes(TStringList& Params, TStringList& Out) {
  // Appends without clearing Out. Only the value is decoded, after the name has been split off, so
  // an entity that decodes to "=" cannot move the split.
  for (int i = 0; i < Params.Count(); ++i) Out.Add(Params.Names(i) + "=" + DecodeEntities(Params.ValueFromIndex(i)));
}

// Collects the <place> elements of a search answer.
class TPlaceScanner : public TlwtXML {
public:
  // Keeps a reference: the list must outlive the scanner, and places are appended to it while the
  // document is still being read.
  explicit TPlaceScanner(TNominatimResults& Results) : FResults(Results) {}
  bool Root = false;  // a searchresults element was read

protected:
  void doOnTag() override {
    // Root tells a search that found no place from a page that is no search answer at all.
    if (NodeTag() == "searchresults") Root = true;
    if (NodeTag() != "place") return;
    TNominatimResult r;
    // Only the attributes of the place element are kept; its child elements are not collected
    // here.
    addAttributes(NodeParams(), r.DataList());
    FResults.push_back(std::move(r));
  }

private:
  TNominatimResults& FResults;
};

// Reads the first <result> of a reverse answer: its attributes and its text.
class TReverseScanner : public TlwtXML {
public:
  // Must be set before setXml is called, because the handlers use it without a check.
  TStringList* Result = nullptr;
  bool Found = false;
  bool Root = false;  // a reversegeocode element was read

protected:
  void doOnTag() override {
    const std::string& tag = NodeTag();
    if (tag == "reversegeocode") Root = true;
    if (tag == "result" && !Found) {
      Found = true;
      // A self-closed result has no text, so text that follows it must not be taken for the
      // display name.
      FInResult = !NodeClose();
      addAttributes(NodeParams(), *Result);
    } else if (tag == "/result") {
      FInResult = false;
    }
  }
  void doOnText() override {
    if (NodeIsComment()) return;
    // The first text inside the result wins; a display_name line that is already there, even one
    // from an attribute, is not doubled.
    if (FInResult && Result->IndexOfName("display_name") < 0) Result->Add("display_name=" + NodeText());
  }

private:
  bool FInResult = false;
};

// An answer from the cache file, else the archive; OnlyLocal or not, nothing from the network.
bool localAnswer(const std::string& CacheFile, const std::string& ArchiveEntry, TLWMapZip* MapZip,
                 std::string& Answer) {
  // Read in place: with the disk cache off for geocoding, nothing is extracted into it.
  const TServiceCacheEntry entry{CacheFile, 0, ArchivedAnswer(MapZip, ArchiveEntry, false)};
  return entry.Read(Answer);
}

// Changes a to z only. The bytes of a multi-byte UTF-8 character lie outside that range and pass
// through unchanged.
std::string upperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

bool useCache(const std::string& CacheFile) { return !CacheFile.empty() && _USE_LOCALCACHE_FOR_GEOCODING.load(); }

// The objects that hold a "narrative" member, in document order.
void maneuvers(const TLWRouteAnswer& A, const TNode* Node, std::vector<const TNode*>& Out) {
  if (Node == nullptr) return;
  if (Node->Kind == TLWRouteAnswer::jkObject && A.Member(Node, "narrative") != nullptr) Out.push_back(Node);
  // The node itself is added before its children are visited. This keeps document order, which
  // ReadMapQuestDirections relies on to pair the k-th step with the k-th maneuver index.
  for (const TNode* c = A.First(Node); c != nullptr; c = A.Next(c)) maneuvers(A, c, Out);
}

std::vector<std::string> mapQuestLinesOf(const TStringList& L) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(L.Count()));
  for (int i = 0; i < L.Count(); ++i) out.push_back(L[i]);
  return out;
}

// The directions request with its address way points ("@a|b|c@rest") geocoded: "from=lat,lng&
// to=lat,lng&...rest". False when an address is not found.
bool resolveAddresses(std::string& Request, const std::string& KeyParam, bool OnlyLocal) {
  // A request without the leading "@" already holds coordinates and passes unchanged.
  // "@Paris|Lyon@unit=k" becomes "from=lat,lng&to=lat,lng&unit=k", with the first address as the
  // start and each later one as a "to".
  if (Request.empty() || Request[0] != '@') return true;
  const size_t end = Request.find('@', 1);
  if (end == std::string::npos) return false;
  TStringList addresses;
  addresses.setDelimiter('|');
  // Strict, so that the spaces inside an address do not split it.
  addresses.setStrictDelimiter(true);
  addresses.setDelimitedText(Request.substr(1, end - 1));
  std::string points;
  for (int i = 0; i < addresses.Count(); ++i) {
    TNominatimResults found;
    double lat = 0, lng = 0;
    // The empty address argument keeps OSMNominatimSearch from trying ArcGIS itself; that second
    // attempt is made below.
    if (OSMNominatimSearch(doURLEncode(addresses[i]) + KeyParam, found, {}, OnlyLocal, {}, nullptr, {}) &&
        !found.empty()) {
      lat = found.front().Latitude();
      lng = found.front().Longitude();
    } else {
      std::string data = addresses[i];
      // One address that cannot be found fails the whole request, and Request keeps its old text
      // because it is only replaced after the loop.
      if (OnlyLocal || !ArcGisFind(data, {}, lat, lng)) return false;
    }
    points += (i == 0 ? "from=" : "to=") + DoubleToStr(lat) + "," + DoubleToStr(lng) + "&";
  }
  Request = points + Request.substr(end + 1);
  return true;
}

// A directions request: the cache file when recent, else the service; the answer's lines.
bool runDirections(const std::string& Params, const std::string& CacheFile, double MaxDays, bool Optimize,
                   bool OnlyLocal, const std::string& KeyParam, TStringList& Lines) {
  // On success Lines ends with the totals and then the "raw=" line, or holds "raw=" alone for an
  // answer that is not JSON. fillRoutePath and DistanceRoute find the totals by counting back from
  // the end, so this order must stay.
  Lines.Clear();
  std::string answer;
  bool fromCache = false;
  if (useCache(CacheFile) && IsRecentFile(CacheFile, MaxDays) && ReadServiceCache(CacheFile, answer)) fromCache = true;
  if (!fromCache) {
    if (OnlyLocal) return false;
    // Addresses are resolved in a copy; Params stays as it was for the outFormat test below.
    std::string request = Params;
    if (!resolveAddresses(request, KeyParam, OnlyLocal)) return false;
    const std::string url =
        _DIRECTION_WEB_SERVICE.get() + (Optimize ? "optimizedroute" : "route") + "?" + request;
    if (!ServiceGet(url, answer, nullptr, skRoute)) return false;
  }
  std::string raw = answer;
  // Turns each "\/" into "/" in the copy only. The answer that is parsed and cached keeps its JSON
  // escapes. The search resumes at p, where the slash now stands.
  for (size_t p = raw.find("\\/"); p != std::string::npos; p = raw.find("\\/", p)) raw.erase(p, 1);
  // A JSON answer without shape points is no route; any other answer is kept as its raw text.
  if (Params.find("outFormat=json") != std::string::npos) {
    // For JSON this writes the point lines and the totals; an empty list means no usable route,
    // and such an answer is not cached.
    ReadMapQuestDirections(answer, Lines);
    if (Lines.Count() == 0) return false;
  }
  // Line ends and "=" are encoded so that the whole answer stays one name=value line of the list.
  Lines.Add("raw=" + EncodeCar("\r\n=", raw));
  // An answer read from the cache is not written back, as that would renew the file's age and
  // defeat the IsRecentFile test.
  if (!fromCache && useCache(CacheFile)) WriteServiceCache(CacheFile, answer);
  return true;
}

// Fills a routing request's route path from directions lines.
void fillRoutePath(TLWThreadDataRoute& Route, const TStringList& Lines) {
  TLWRoutePath* path = Route.RoutePath();
  // Fewer than two lines means no totals, as after a failed request or an answer that is not JSON.
  // The path then keeps what it held.
  if (path == nullptr || Lines.Count() < 2) return;
  path->clear();
  for (int i = 0; i + 2 < Lines.Count(); ++i) {
    TStringList v;
    v.setDelimiter(',');
    v.setStrictDelimiter(true);
    v.setDelimitedText(Lines[i]);
    if (v.Count() < 2) continue;
    // The third field is the running distance in metres. It exists only on points where a maneuver
    // was attached; other points get 0.
    const double dist = v.Count() > 2 ? StrToDoubleDef(v[2], 0) : 0;
    std::string text;
    // The narrative may hold commas itself, so its pieces are joined again: "48.1,2.3,120,Turn
    // left, then right" gives back "Turn left, then right".
    for (int k = 3; k < v.Count(); ++k) text += (k > 3 ? "," : "") + v[k];
    path->add(StrToDoubleDef(v[0], 0), StrToDoubleDef(v[1], 0), -9999,
              std::isfinite(dist) && std::fabs(dist) < 2e9 ? static_cast<int32_t>(dist) : 0, text);
  }
  TStringList totals;
  totals.setDelimiter(',');
  // The line before the last holds "metres,seconds" for the whole route.
  totals.setDelimitedText(Lines[Lines.Count() - 2]);
  if (totals.Count() >= 2) {
    path->setDistance(static_cast<int32_t>(StrToDoubleDef(totals[0], 0)));
    path->setDuration(static_cast<int32_t>(StrToDoubleDef(totals[1], 0)));
  }
}

}  // namespace

// ---- TNominatimResult --------------------------------------------------------------------------

TNominatimResult& TNominatimResult::operator=(const TNominatimResult& Other) {
  // Without this test, assigning a result to itself would clear the list before copying from it.
  if (this != &Other) {
    FDataList.Clear();
    for (int i = 0; i < Other.FDataList.Count(); ++i) FDataList.Add(Other.FDataList[i]);
  }
  return *this;
}

// A missing or unreadable value gives 0, which cannot be told from a real coordinate of 0.
double TNominatimResult::Latitude() const { return StrToDoubleDef(FDataList.Values("lat"), 0); }

double TNominatimResult::Longitude() const { return StrToDoubleDef(FDataList.Values("lon"), 0); }

std::string TNominatimResult::Xml() const {
  // The "xml" line is the one ReadNominatimReverse adds. Its "#10#" marks are dropped rather than
  // turned back into characters, and DecodeCar then restores the carriage returns and "=".
  std::string s = FDataList.Values("xml");
  for (size_t p = s.find("#10#"); p != std::string::npos; p = s.find("#10#", p)) s.erase(p, 4);
  return TrimBlanks(DecodeCar("\r=", s));
}

namespace {
// Accepts exactly four finite numbers, in the order south, north, west, east. "48.8,48.9,2.2,2.4"
// gives the corners 48.8,2.2 and 48.9,2.4. V may be partly filled when the result is false, so it
// must not be used then.
bool boxOf(const std::string& Box, double V[4]) {
  TStringList parts;
  parts.setDelimiter(',');
  parts.setStrictDelimiter(true);
  parts.setDelimitedText(Box);
  if (parts.Count() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    // NaN as the default makes a field that is not a number fail the finite test instead of
    // passing as 0.
    V[i] = StrToDoubleDef(TrimBlanks(parts[i]), std::nan(""));
    if (!std::isfinite(V[i])) return false;
  }
  return true;
}
}  // namespace

TLatLng TNominatimResult::SouthWest() const {
  double v[4];
  // Both corners give this same pair when the box is missing or malformed, so a caller can
  // recognise it.
  if (!boxOf(BoundingBox(), v)) return TLatLng{-77, -77};
  // The fields are named because Lng comes before Lat in the structure; a plain pair in the usual
  // latitude-first order would be swapped.
  return TLatLng{.Lng = v[2], .Lat = v[0]};
}

TLatLng TNominatimResult::NorthEast() const {
  double v[4];
  if (!boxOf(BoundingBox(), v)) return TLatLng{-77, -77};
  return TLatLng{.Lng = v[3], .Lat = v[1]};
}

// ---- Readers -----------------------------------------------------------------------------------

bool ReadNominatimSearch(std::string_view Xml, TNominatimResults& Results, bool* Answered) {
  // The result says whether places were found, Answered whether the document was a complete search
  // answer. A whole searchresults element without places gives false with Answered true; an HTML
  // error page gives false for both.
  Results.clear();
  TPlaceScanner scanner(Results);
  bool whole = false;
  try {
    // A document that ends early is refused whole: no half answer.
    whole = scanner.setXml(Xml);
    if (!whole) Results.clear();
  } catch (const ElwtXMLError&) {
    // Places read before the error have already been pushed into Results, so they are removed
    // here.
    Results.clear();
    whole = false;
  }
  if (Answered != nullptr) *Answered = whole && scanner.Root;
  return !Results.empty();
}

bool ReadNominatimReverse(std::string_view Xml, TStringList& Results, bool* Answered) {
  Results.Clear();
  TReverseScanner scanner;
  scanner.Result = &Results;
  bool whole = false;
  try {
    whole = scanner.setXml(Xml);
    // Dropping Found makes the common exit below clear the attributes that were already read from
    // a document that ends early.
    if (!whole) scanner.Found = false;
  } catch (const ElwtXMLError&) {
    scanner.Found = false;
  }
  // An exception leaves whole at false, so Answered is true only for a complete document with the
  // reversegeocode root.
  if (Answered != nullptr) *Answered = whole && scanner.Root;
  if (!scanner.Found) {
    Results.Clear();
    return false;
  }
  // The full document is kept beside the parsed fields, encoded to fit on one line;
  // TNominatimResult::Xml decodes it.
  Results.Add("xml=" + EncodeCar("\r\n=", Xml));
  return true;
}

void TaddresspartsXML::doOnTag() {
  const std::string& tag = NodeTag();
  if (tag == "addressparts") {
    // Each addressparts element starts afresh, so if there are several the last one remains.
    FData.Clear();
    FOk = !NodeClose();
  } else if (tag == "/addressparts") {
    FOk = false;
  } else if (FOk && !tag.empty() && tag[0] != '/') {
    // The tag name waits here until doOnText brings its value.
    FPart = tag;
    // A self-closed part will bring no text, so its empty line is written at once.
    if (NodeClose()) FData.Add(FPart + "=");
  }
}

void TaddresspartsXML::doOnText() {
  if (!FOk || FPart.empty() || NodeIsComment()) return;
  FData.Add(FPart + "=" + NodeText());
  // Once the value is taken the name is forgotten, so that text between this part and the next is
  // not recorded as a second value.
  FPart.clear();
}

void ReadNominatimAddressParts(std::string_view Xml, TStringList& Lines) {
  Lines.Clear();
  TaddresspartsXML scanner;
  try {
    scanner.setXml(Xml);
  } catch (const ElwtXMLError&) {
    return;
  }
  // Assigned only after the scan, so a document that raises an error leaves Lines empty.
  Lines.Assign(scanner.Data());
}

// Writes one "lat,lng" line for each shape point, adds ",metres,narrative" to the points where a
// maneuver applies, and ends with "metres,seconds" for the route. Lines stays empty whenever the
// result is false.
bool ReadMapQuestDirections(std::string_view Json, TStringList& Lines) {
  Lines.Clear();
  TLWRouteAnswer a;
  if (!a.Parse(Json)) return false;
  const TNode* route = a.Member(a.Root(), "route");
  // An answer without a "route" member is read as if its root were the route.
  if (route == nullptr) route = a.Root();
  const TNode* shape = a.FindFirst(route, "shapePoints");
  if (shape == nullptr || shape->Kind != TLWRouteAnswer::jkArray || shape->Count < 2) return false;
  double km = 0, seconds = 0;
  TLWRouteAnswer::Number(a.Member(route, "distance"), km);
  TLWRouteAnswer::Number(a.Member(route, "time"), seconds);
  std::vector<int64_t> indexes;
  a.ForEach(a.FindFirst(route, "maneuverIndexes"), [&](const TNode* n) {
    double v = 0;
    // The upper bound keeps the conversion to an integer defined for absurd values.
    if (TLWRouteAnswer::Number(n, v) && v >= 0 && v < 1e9) indexes.push_back(static_cast<int64_t>(v));
  });
  std::vector<const TNode*> steps;
  maneuvers(a, route, steps);
  std::vector<std::string> points;
  // The array is flat: latitude and longitude alternate. An odd last number is ignored, and a
  // value that is not a number ends the list but keeps the points before it.
  for (uint32_t i = 0; i + 1 < shape->Count; i += 2) {
    double lat = 0, lng = 0;
    if (!TLWRouteAnswer::Number(a.Item(shape, i), lat) || !TLWRouteAnswer::Number(a.Item(shape, i + 1), lng)) break;
    points.push_back(DoubleToStr(lat) + "," + DoubleToStr(lng));
  }
  if (points.empty()) return false;
  double running = 0;
  for (size_t k = 0; k < std::min(indexes.size(), steps.size()); ++k) {
    double d = 0;
    TLWRouteAnswer::Number(a.Member(steps[k], "distance"), d);
    // Distances are added before the line is written, so a point shows the distance up to the end
    // of its own maneuver. Steps of 0.3 and 0.5 km give 300 and 800. As each step is rounded, the
    // last sum may differ slightly from the route total.
    running += std::round(d * 1000);
    const auto at = static_cast<size_t>(indexes[k]);
    // The last point may only take the last step. With 5 points, indexes 0 to 3 are accepted for
    // any step, index 4 only for the final one, and larger indexes are dropped.
    if (at + 1 < points.size() || (at < points.size() && k + 1 == steps.size() && at + 1 == points.size()))
      points[at] += "," + DoubleToStr(running) + "," + TLWRouteAnswer::String(a.Member(steps[k], "narrative"));
  }
  for (const std::string& p : points) Lines.Add(p);
  // Kilometres become whole metres: a distance of 1.234 and a time of 90.4 give "1234,90".
  Lines.Add(DoubleToStr(std::round(km * 1000)) + "," + DoubleToStr(std::round(seconds)));
  return true;
}

bool ReadMapQuestHeights(std::string_view Json, std::vector<int32_t>& Heights) {
  Heights.clear();
  TLWRouteAnswer a;
  if (!a.Parse(Json)) return false;
  std::vector<const TNode*> nodes;
  // A std::function and not a plain auto lambda, because it has to call itself. It gathers each
  // object member named "height", at any depth and in document order.
  const std::function<void(const TNode*)> walk = [&](const TNode* n) {
    for (const TNode* c = a.First(n); c != nullptr; c = a.Next(c)) {
      if (n->Kind == TLWRouteAnswer::jkObject && c->Key == "height") nodes.push_back(c);
      walk(c);
    }
  };
  walk(a.Root());
  for (const TNode* n : nodes) {
    double v = 0;
    // One bad height refuses the whole answer: leaving it out would shift the later heights onto
    // the wrong points. The bound also keeps the rounding below within range.
    if (!TLWRouteAnswer::Number(n, v) || std::fabs(v) > 1e6) {
      Heights.clear();
      return false;
    }
    const auto h = static_cast<int32_t>(std::lround(v));
    Heights.push_back(h == -32768 ? -9999 : h);
  }
  return !Heights.empty();
}

// ---- Nominatim requests ------------------------------------------------------------------------

bool OSMNominatimSearch(const std::string& Query, TNominatimResults& Results, const std::string& Address,
                        bool OnlyLocal, const std::string& ArchiveEntry, TLWMapZip* MapZip,
                        const std::string& Url_Service, const std::string& CacheFile, std::string* Reason) {
  // Tries the cache file or the archive, then the service, and last ArcGIS when an Address is
  // given. OnlyLocal stops after the first. Results is emptied first, so nothing of an earlier
  // search remains.
  Results.clear();
  std::string failure;
  const std::string request = Query + "&addressdetails=1&extratags=1";
  // Emptied when the cache is off, so that neither the read nor the write below is given the file
  // name.
  const std::string cacheFile = useCache(CacheFile) ? CacheFile : std::string();
  std::string answer;
  bool local = localAnswer(cacheFile, ArchiveEntry, MapZip, answer);
  if (!local && !OnlyLocal) {
    const std::string base = Url_Service.empty() ? _NOMINATIM_WEB_SERVICE.get() : Url_Service;
    const std::string url = base + EncodeQueryText(request);
    if (ServiceGet(url, answer, &failure)) {
      bool answered = false;
      // Only an answer with at least one place is cached; a search that found nothing is asked
      // again next time.
      if (ReadNominatimSearch(answer, Results, &answered)) WriteServiceCache(cacheFile, answer);
      // Keeps the first 200 characters of the unexpected answer, enough to recognise an error page
      // in the message.
      if (!answered) failure = "no Nominatim answer from " + url + ": " + TrimBlanks(answer.substr(0, 200));
    }
  } else if (local) {
    ReadNominatimSearch(answer, Results);
  }
  // Also reached when a local or service answer was readable but held no place. What ArcGIS finds
  // is not written to the cache.
  if (Results.empty() && !Address.empty() && !OnlyLocal) {
    std::string name = Address;
    double lat = 0, lng = 0;
    if (ArcGisFind(name, {}, lat, lng)) {
      TNominatimResult r;
      // The same names as the attributes of a place element, so that Latitude, Longitude and the
      // other readers work on this result too.
      r.DataList().Add("lat=" + DoubleToStr(lat));
      r.DataList().Add("lon=" + DoubleToStr(lng));
      r.DataList().Add("display_name=" + name);
      Results.push_back(std::move(r));
    }
  }
  // An empty reason together with a false result means that no failure was recorded, for instance
  // when the service answered without places.
  if (Reason != nullptr) *Reason = Results.empty() ? failure : std::string();
  return !Results.empty();
}

bool OSMNominatimReverse(const std::string& Query, TStringList& Results, bool OnlyLocal,
                         const std::string& ArchiveEntry, TLWMapZip* MapZip, const std::string& Url_Service,
                         const std::string& CacheFile, const std::string& CheckValue, std::string* Reason) {
  Results.Clear();
  std::string failure;
  const std::string cacheFile = useCache(CacheFile) ? CacheFile : std::string();
  std::string answer;
  bool found = false;
  // A local answer settles the request: the service is asked only when there is none.
  if (localAnswer(cacheFile, ArchiveEntry, MapZip, answer)) {
    found = ReadNominatimReverse(answer, Results);
  } else if (!OnlyLocal) {
    const std::string base = Url_Service.empty() ? _NOMINATIM_REVERSE_WEB_SERVICE.get() : Url_Service;
    // Query is appended as given, whereas the search passes its request through EncodeQueryText;
    // the caller must supply it ready for a URL.
    const std::string url = base + Query;
    if (ServiceGet(url, answer, &failure)) {
      bool answered = false;
      found = ReadNominatimReverse(answer, Results, &answered);
      if (found) WriteServiceCache(cacheFile, answer);
      if (!answered) failure = "no Nominatim answer from " + url + ": " + TrimBlanks(answer.substr(0, 200));
    }
  }
  if (Reason != nullptr) *Reason = found ? std::string() : failure;
  // Counted before the two lines below are added. On failure the list has been cleared, so it then
  // holds just "count=0" and the crcparam line.
  const int count = Results.Count();
  Results.Add("count=" + std::to_string(count));
  // CheckValue comes back with the answer, so the receiver can tell which parameters it belongs
  // to.
  Results.Add("crcparam=" + CheckValue);
  return found;
}

// ---- TOpenMapQuestServices ---------------------------------------------------------------------
// The synchronous requests read the settings under the lock, run without it (the main thread's
// completions never wait for a network request made on another thread) and store their result
// under it.

struct TOpenMapQuestServices::TRequest {
  std::string Params;
  std::string Url;
  // Not owned. ForgetDirections sets it to null when the routing request goes away before its
  // answer.
  TLWThreadDataRoute* Route = nullptr;
  bool FreeText = true;  // a search: a free text (else structured parameters)
  // A direct reverse: the list to fill and the event.
  TStringList* Target = nullptr;
  TObject* Sender = nullptr;
  TNotifyEvent Notify;
};

// Carries one request from its settings to its result. The worker and the completion share it, and
// apart from Request.Route, which ForgetDirections may clear under the lock, no other thread
// touches it while the worker runs.
struct TOpenMapQuestServices::TRun {
  TRequest Request;
  // The parameters with the key appended; prepareRoute counts on the key being at the end.
  std::string SentParams;
  std::string Query;  // a search's query as the server gets it ("": SentParams)
  std::string Error;  // why a search or reverse failed at the server
  std::string CacheFile;
  std::string KeyParam;
  bool OnlyLocal = false;
  bool Optimize = true;
  double MaxDays = 0;
  // Stays true after Request.Route is cleared, so complete can tell a forgotten routing request
  // from an ordinary one.
  bool ForRoute = false;  // the run answers a routing request
  bool Ok = false;
  TNominatimResults Search;
  TStringList Lines;
  std::vector<uint8_t> Image;
};

struct TOpenMapQuestServices::TThreadOpenMapQuest {
  std::thread Thread;
  std::atomic<bool> Abort{false};
  // The flag must be set before the join so that a service call in progress can stop early. The
  // join keeps Abort alive for as long as the thread can read it.
  ~TThreadOpenMapQuest() {
    Abort = true;
    if (Thread.joinable()) Thread.join();
  }
};

// Posted completions hold the token weakly and use it to notice that the services have gone.
TOpenMapQuestServices::TOpenMapQuestServices() : FToken(std::make_shared<TDispatchToken>()) {}

TOpenMapQuestServices::~TOpenMapQuestServices() {
  // Comes first, because a worker can still post a completion until it has been joined.
  FToken->cancel();
  std::array<std::unique_ptr<TThreadOpenMapQuest>, KindCount> workers;
  std::vector<std::unique_ptr<TThreadOpenMapQuest>> direct;
  {
    TGuard g(FLock);
    // With the queues empty nothing is left for startNext to start.
    for (auto& q : FQueues) q.clear();
    // The workers move into locals and are joined at the end of this body, after the lock is
    // released and while the members their threads use still exist.
    workers.swap(FWorkers);
    direct.swap(FDirectWorkers);
  }
  // Each worker's destructor sets its abort flag and joins it.
}

// The service's own key goes before the global one; without either the result is "" and no "&key="
// is sent. The lock is taken again here although startNext and others already hold it, which is
// why it must be re-entrant.
std::string TOpenMapQuestServices::keyParam() const {
  TGuard g(FLock);
  const std::string key = FKey.empty() ? _MapQuestKey.get() : FKey;
  return key.empty() ? std::string() : "&key=" + key;
}

// An empty name stands for no cache. Callers mostly pass the parameters with the key included, so
// another key leads to other cached answers.
std::string TOpenMapQuestServices::cacheFileOf(const std::string& Params) const {
  TGuard g(FLock);
  if (!_USE_LOCALCACHE_FOR_GEOCODING.load()) return {};
  return ServiceCacheFile(FLocalCache, kMapQuestCacheFolder, Params);
}

std::string TOpenMapQuestServices::LocalCache() const {
  TGuard g(FLock);
  return FLocalCache;
}

void TOpenMapQuestServices::setLocalCache(const std::string& Value) {
  TGuard g(FLock);
  FLocalCache = Value;
}

std::string TOpenMapQuestServices::Key() const {
  TGuard g(FLock);
  return FKey;
}

void TOpenMapQuestServices::setKey(const std::string& Value) {
  TGuard g(FLock);
  FKey = Value;
}

// The parameters of the request finished last, of whichever kind, with the key appended.
std::string TOpenMapQuestServices::Params() const {
  TGuard g(FLock);
  return FParams;
}

// Runs on the worker's thread for queued requests and on the caller's thread for direct ones. It
// writes to Run alone, so it needs no lock during the network call.
void TOpenMapQuestServices::execute(TKind Kind, TRun& Run) {
  const std::string& p = Run.SentParams;
  switch (Kind) {
    case mqSearch:
      // No address is passed, so a queued search does not fall back on ArcGIS; Search makes its
      // own call to get that.
      Run.Ok = OSMNominatimSearch(Run.Query.empty() ? p : Run.Query, Run.Search, {}, Run.OnlyLocal, {}, nullptr,
                                  Run.Request.Url, Run.CacheFile, &Run.Error);
      break;
    case mqReverse:
      // A direct reverse gets the checksum of its parameters, without the key, as its crcparam
      // line; other reverses get an empty one.
      Run.Ok = OSMNominatimReverse(p, Run.Lines, Run.OnlyLocal, {}, nullptr, Run.Request.Url, Run.CacheFile,
                                   Run.Request.Target != nullptr ? Crc32Str(Run.Request.Params) : std::string(),
                                   &Run.Error);
      break;
    case mqDirections:
      Run.Ok = runDirections(p, Run.CacheFile, Run.MaxDays, Run.Optimize, Run.OnlyLocal, Run.KeyParam, Run.Lines);
      break;
    case mqGuidance: {
      std::string answer;
      // An empty answer counts as a failure. There is no cache for this kind, so local-only mode
      // always fails.
      Run.Ok = !Run.OnlyLocal && ServiceGet(_GUIDANCE_WEB_SERVICE.get() + p, answer) && !answer.empty();
      if (Run.Ok) Run.Lines.setText(answer);
      break;
    }
    case mqAltitude: {
      std::string answer;
      const bool local = !Run.CacheFile.empty() && ReadServiceCache(Run.CacheFile, answer);
      std::vector<int32_t> heights;
      if (local || (!Run.OnlyLocal && ServiceGet(_ALTITUDES_WEB_SERVICE.get() + p, answer))) {
        Run.Ok = ReadMapQuestHeights(answer, heights);
        // Written only after the heights could be read, so an error text from the service does not
        // enter the cache.
        if (Run.Ok && !local) WriteServiceCache(Run.CacheFile, answer);
      }
      for (int32_t h : heights) Run.Lines.Add(std::to_string(h));
      break;
    }
    case mqStaticMap:
      Run.Ok = !Run.OnlyLocal && ServiceGetBytes(_STATICMAP_WEB_SERVICE.get() + p, Run.Image);
      break;
  }
}

// The previous result of this kind is replaced even when the run failed. Search results and the
// image are moved out of Run, which callers must not read again for them.
void TOpenMapQuestServices::storeResult(TKind Kind, TRun& Run) {
  TGuard g(FLock);
  FParams = Run.SentParams;
  switch (Kind) {
    case mqSearch: FSearchResults = std::move(Run.Search); break;
    case mqReverse: FReverseResults = mapQuestLinesOf(Run.Lines); break;
    case mqDirections: FDirectionsResults = mapQuestLinesOf(Run.Lines); break;
    case mqGuidance: FGuidanceResults = mapQuestLinesOf(Run.Lines); break;
    case mqAltitude: FAltitudeResults = mapQuestLinesOf(Run.Lines); break;
    case mqStaticMap: FImage = std::move(Run.Image); break;
  }
}

bool TOpenMapQuestServices::Search(const std::string& sParams, bool onlylocal) {
  const std::string key = keyParam();
  TRun run;
  // The text is one value (its labels aside): an "&" or "=" in it is encoded. Accents are
  // removed before the text is encoded: once encoded, there is no accent left to remove.
  if (key.empty()) {
    // The cache file is named after the plain text here, while the service receives the encoded
    // Query.
    run.SentParams = sParams;
    run.Query = EncodeSearchText(sParams);
  } else {
    // Accents go before the upper-casing too: "é" becomes "e" and then "E", while upperAscii would
    // leave an accented letter as it is.
    run.SentParams = EncodeSearchText(upperAscii(RemoveAccent(sParams))) + key;
    run.Query = run.SentParams;
  }
  run.OnlyLocal = onlylocal || FOnlyLocal;
  run.CacheFile = cacheFileOf(run.SentParams);
  // Passing sParams as the address allows the ArcGIS attempt when Nominatim finds nothing.
  run.Ok = OSMNominatimSearch(run.Query, run.Search, sParams, run.OnlyLocal, {}, nullptr, {}, run.CacheFile, &run.Error);
  // Also called after a success, where the empty text replaces an earlier error.
  SetLastServiceError(run.Error);
  storeResult(mqSearch, run);
  return run.Ok;
}

bool TOpenMapQuestServices::Reverse(const std::string& sParams, bool onlylocal) {
  TRun run;
  run.SentParams = sParams + keyParam();
  run.OnlyLocal = onlylocal || FOnlyLocal;
  run.CacheFile = cacheFileOf(run.SentParams);
  execute(mqReverse, run);
  SetLastServiceError(run.Error);
  storeResult(mqReverse, run);
  return run.Ok;
}

bool TOpenMapQuestServices::Directions(const std::string& sParams) {
  TRun run;
  run.SentParams = sParams + keyParam();
  // Kept apart from SentParams as well, because address way points are geocoded with a request of
  // their own that needs the key.
  run.KeyParam = keyParam();
  run.OnlyLocal = FOnlyLocal;
  run.Optimize = FOptimizeRoute;
  run.CacheFile = cacheFileOf(run.SentParams);
  execute(mqDirections, run);
  storeResult(mqDirections, run);
  return run.Ok;
}

bool TOpenMapQuestServices::Guidance(const std::string& sParams) {
  TRun run;
  run.SentParams = sParams + keyParam();
  run.OnlyLocal = FOnlyLocal;
  execute(mqGuidance, run);
  storeResult(mqGuidance, run);
  return run.Ok;
}

// Returns how many heights were read, not a height; 0 means failure. The values are in the stored
// altitude results.
int32_t TOpenMapQuestServices::Altitude(const std::string& sParams, bool onlylocal) {
  TRun run;
  run.SentParams = sParams + keyParam();
  run.OnlyLocal = onlylocal || FOnlyLocal;
  run.CacheFile = cacheFileOf(run.SentParams);
  execute(mqAltitude, run);
  const int32_t count = run.Lines.Count();
  storeResult(mqAltitude, run);
  return count;
}

bool TOpenMapQuestServices::StaticMap(const std::string& sParams) {
  TRun run;
  run.SentParams = sParams + keyParam();
  run.OnlyLocal = FOnlyLocal;
  run.Ok = !run.OnlyLocal &&
           ServiceGetBytes(_STATICMAP_WEB_SERVICE.get() + run.SentParams, run.Image);
  storeResult(mqStaticMap, run);
  return run.Ok;
}

// Gives the shapePoints array as its JSON text, or "" on any failure. The stored directions
// results are not changed.
std::string TOpenMapQuestServices::DirectionShapePoints(const std::string& value) {
  TStringList lines;
  const std::string sent = value + keyParam();
  std::string answer;
  std::string request = sent;
  if (FOnlyLocal || !resolveAddresses(request, keyParam(), false)) return {};
  const std::string cacheFile = cacheFileOf(value);
  if (!(useCache(cacheFile) && ReadServiceCache(cacheFile, answer))) {
    if (!ServiceGet(_DIRECTION_WEB_SERVICE.get() + (FOptimizeRoute ? "optimizedroute" : "route") + "?" + request, answer,
                    nullptr, skRoute))
      return {};
    WriteServiceCache(cacheFile, answer);
  }
  TLWRouteAnswer a;
  if (!a.Parse(answer)) return {};
  const TNode* shape = a.FindFirst(a.Root(), "shapePoints");
  // Copied into a string because the parsed answer ends with this method.
  return shape == nullptr || shape->Kind != TLWRouteAnswer::jkArray ? std::string()
                                                                     : std::string(TLWRouteAnswer::Raw(shape));
}

// Asks for a route from the point to itself and takes the first shape point as the position on the
// road. The stored directions results are replaced by this small route.
bool TOpenMapQuestServices::AlignLatLngToRoute(double& dLatitude, double& dLongitude) {
  const std::string at = DoubleToStr(dLatitude) + "," + DoubleToStr(dLongitude);
  if (!Directions("&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k&from=" +
                  at + "&to=" + at))
    return false;
  const std::vector<std::string> lines = DirectionsResultsCopy();
  TStringList v;
  v.setDelimiter(',');
  v.setStrictDelimiter(true);
  // The request asks for JSON, and runDirections accepts a JSON answer only with shape points, so
  // the first line is a point.
  v.setDelimitedText(lines.front());
  if (v.Count() < 2) return false;
  // A field that cannot be read leaves the caller's coordinate unchanged.
  dLatitude = StrToDoubleDef(v[0], dLatitude);
  dLongitude = StrToDoubleDef(v[1], dLongitude);
  return true;
}

// Returns kilometres, or -1 on failure. The parameters must ask for JSON, since other answers have
// no totals line.
double TOpenMapQuestServices::DistanceRoute(const std::string& url) {
  if (!Directions(url)) return -1;
  const std::vector<std::string> lines = DirectionsResultsCopy();
  // A route has at least one point, the totals and the raw answer.
  if (lines.size() < 3) return -1;
  const std::string& totals = lines[lines.size() - 2];
  // "12345,900" gives 12345 metres and so 12.345. The default of -1000 turns an unreadable total
  // into the same -1 as the other failures.
  return StrToDoubleDef(totals.substr(0, totals.find(',')), -1000) / 1000;
}

double TOpenMapQuestServices::DistanceRouteByAdress(const std::string& StartAdress, const std::string& EndAdress,
                                                    const std::string& Params) {
  // Builds the form resolveAddresses expects, so an address must not hold "|" or "@" itself.
  return DistanceRoute("@" + StartAdress + "|" + EndAdress +
                       "@&outFormat=json&timeType=1&narrativeType=none&shapeFormat=raw&generalize=40000&unit=k&" + Params);
}

double TOpenMapQuestServices::DistanceRouteFrom(const std::vector<double>& dLatLngs, const std::string& Params) {
  const std::string points = ArrayLatLngToUrl(dLatLngs, FDecimalPrecision, "to=", "from=");
  if (points.empty()) return -1;
  return DistanceRoute(points + "outFormat=json&timeType=1&narrativeType=none&shapeFormat=raw&generalize=40000&unit=k&" +
                       Params);
}

void TOpenMapQuestServices::enqueue(TKind Kind, const std::string& sParams, const std::string& Url,
                                    TLWThreadDataRoute* Route, bool FreeText) {
  TStringList lines;
  lines.setText(sParams);
  TGuard g(FLock);
  // Each line that is not empty becomes its own request: "Paris" and "Lyon" on two lines are two
  // searches, run one after the other and each with its own completion.
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines[i].empty()) continue;
    FQueues[Kind].push_back(TRequest{lines[i], Url, Route, FreeText, nullptr, nullptr, {}});
  }
  startNext(Kind);
}

void TOpenMapQuestServices::AsyncSearch(const std::string& sParams, const std::string& url, bool FreeText) {
  enqueue(mqSearch, sParams, url, nullptr, FreeText);
}
void TOpenMapQuestServices::AsyncReverse(const std::string& sParams, const std::string& url) {
  enqueue(mqReverse, sParams, url, nullptr);
}
void TOpenMapQuestServices::AsyncAltitude(const std::string& sParams) { enqueue(mqAltitude, sParams, {}, nullptr); }
void TOpenMapQuestServices::AsyncStaticMap(const std::string& sParams) { enqueue(mqStaticMap, sParams, {}, nullptr); }
void TOpenMapQuestServices::AsyncGuidance(const std::string& sParams) { enqueue(mqGuidance, sParams, {}, nullptr); }
void TOpenMapQuestServices::AsyncDirections(const std::string& sParams, TLWThreadDataRoute* Route) {
  // Each queued request keeps its own routing request.
  enqueue(mqDirections, sParams, {}, Route);
}

// The queued requests plus the one running. complete takes its worker out first, so the event
// handler no longer counts the request it is told about.
int32_t TOpenMapQuestServices::Pending(TKind Kind) const {
  TGuard g(FLock);
  return static_cast<int32_t>(FQueues[Kind].size()) + (FWorkers[Kind] != nullptr ? 1 : 0);
}

void TOpenMapQuestServices::startNext(TKind Kind) {
  // One worker at a time for each kind; complete calls this again for the next request. The caller
  // holds the lock.
  if (FWorkers[Kind] != nullptr || FQueues[Kind].empty()) return;
  auto run = std::make_shared<TRun>();
  run->Request = std::move(FQueues[Kind].front());
  FQueues[Kind].pop_front();
  run->KeyParam = keyParam();
  std::string p = run->Request.Params;
  if (Kind == mqSearch && !run->KeyParam.empty()) p = RemoveAccent(p);
  run->SentParams = p + run->KeyParam;
  // Structured parameters leave Query empty, and execute then sends SentParams as it is.
  if (Kind == mqSearch && run->Request.FreeText) run->Query = EncodeSearchText(p) + run->KeyParam;
  if (Kind != mqGuidance && Kind != mqStaticMap) run->CacheFile = cacheFileOf(run->SentParams);
  run->OnlyLocal = FOnlyLocal;
  run->Optimize = FOptimizeRoute;
  // Must follow the lines above: it may replace the key, the parameters and the cache file they
  // have set.
  if (const TLWThreadDataRoute* route = run->Request.Route) prepareRoute(*run, *route);
  auto worker = std::make_unique<TThreadOpenMapQuest>();
  // Points into the worker object. Its destructor joins the thread, so the flag outlives its use.
  std::atomic<bool>* abort = &worker->Abort;
  std::weak_ptr<TDispatchToken> token = FToken;
  TDispatchToken* tokenPtr = FToken.get();
  worker->Thread = std::thread([this, Kind, run, abort, token, tokenPtr] {
    SetServiceAbortFlag(abort);
    execute(Kind, *run);
    SetServiceAbortFlag(nullptr);
    // An aborted run posts nothing: its result is of no use to services that are being freed.
    if (abort->load()) return;
    Dispatcher().post([this, Kind, run, token] {
      if (token.expired()) return;
      complete(Kind, run);
    }, tokenPtr);
  });
  // Still under the lock, which complete must take before it reads FWorkers, so even a very fast
  // thread finds its worker stored.
  FWorkers[Kind] = std::move(worker);
  FRuns[Kind] = run;
}

// Applies a routing request's own settings to a run that already has its parameters and key. The
// caller must hold the lock, since FKey may change.
void TOpenMapQuestServices::prepareRoute(TRun& Run, const TLWThreadDataRoute& Route) {
  Run.ForRoute = true;
  // Either side can demand local answers; neither can lift the other's demand.
  Run.OnlyLocal = Run.OnlyLocal || Route.OnlyLocal();
  Run.MaxDays = Route.MaxDayInCache();
  if (!Route.EngineKey().empty() && Route.EngineKey() != FKey) {
    // Cuts the old key off by its length: "from=1,2&key=OLD" loses its last 8 characters and then
    // gets "&key=NEW".
    const std::string params = Run.SentParams.substr(0, Run.SentParams.size() - Run.KeyParam.size());
    // Changes the key of the services themselves, so later requests use it as well.
    FKey = Route.EngineKey();
    Run.KeyParam = keyParam();
    Run.SentParams = params + Run.KeyParam;
    // The name depends on the key, so it is made again.
    Run.CacheFile = cacheFileOf(Run.SentParams);
  }
}

void TOpenMapQuestServices::finishRoute(TRun& Run, TLWThreadDataRoute& Route) {
  {
    // Held for FParams alone; the handler called at the end must be free to use the services
    // without this lock being held.
    TGuard g(FLock);
    FParams = Run.SentParams;
  }
  Route.setUrl(Run.SentParams);
  if (TStringList* target = Route.DirectionsResults()) {
    // Cleared even after a failure, so no lines of an earlier route remain.
    target->Clear();
    for (int i = 0; i < Run.Lines.Count(); ++i) target->Add(Run.Lines[i]);
  }
  fillRoutePath(Route, Run.Lines);
  Route.setValid(Run.Ok);
  if (!Run.Ok) Route.setError("no route for " + Run.SentParams);
  // Comes last, when the lines, path, validity and error are in place. Nothing here uses Route
  // after the handler returns.
  if (Route.OnTerminate) Route.OnTerminate(&Route);
}

bool TOpenMapQuestServices::Directions(const std::string& sParams, TLWThreadDataRoute* Route) {
  if (Route == nullptr) return Directions(sParams);
  TRun run;
  {
    // The settings are read as one set under the lock, which is released before the network
    // request.
    TGuard g(FLock);
    run.KeyParam = keyParam();
    run.SentParams = sParams + run.KeyParam;
    run.OnlyLocal = FOnlyLocal;
    run.Optimize = FOptimizeRoute;
    run.CacheFile = cacheFileOf(run.SentParams);
    prepareRoute(run, *Route);
  }
  execute(mqDirections, run);
  finishRoute(run, *Route);
  return run.Ok;
}

// To be called before a routing request is freed while it may be queued or running. Queued entries
// are removed; a running one finishes, but its result reaches no one.
void TOpenMapQuestServices::ForgetDirections(const TLWThreadDataRoute* Route) {
  if (Route == nullptr) return;
  TGuard g(FLock);
  auto& queue = FQueues[mqDirections];
  queue.erase(std::remove_if(queue.begin(), queue.end(), [Route](const TRequest& r) { return r.Route == Route; }),
              queue.end());
  if (FRuns[mqDirections] && FRuns[mqDirections]->Request.Route == Route) FRuns[mqDirections]->Request.Route = nullptr;
}

void TOpenMapQuestServices::complete(TKind Kind, const std::shared_ptr<TRun>& Run) {
  std::unique_ptr<TThreadOpenMapQuest> finished;
  {
    TGuard g(FLock);
    // Frees the slot for this kind, while the thread itself is joined outside the lock. It has
    // already posted this completion, so the wait is short.
    finished = std::move(FWorkers[Kind]);
  }
  if (finished && finished->Thread.joinable()) finished->Thread.join();
  TLWThreadDataRoute* route = nullptr;
  {
    TGuard g(FLock);
    if (FRuns[Kind] == Run) FRuns[Kind].reset();
    // Read under the lock at the last moment, to respect a ForgetDirections made while the worker
    // ran.
    route = Run->Request.Route;
  }
  if (route != nullptr) {
    finishRoute(*Run, *route);
  } else if (Run->ForRoute) {
    // Its routing request was forgotten: nothing of it is touched.
  } else {
    if (Kind == mqSearch || Kind == mqReverse) SetLastServiceError(Run->Error);
    // Stored before the event, so the handler can read the new result.
    storeResult(Kind, *Run);
    // Indexed by Kind: the order must match the values of TKind.
    const TNotifyEvent* events[] = {&OnSearch, &OnReverse, &OnAltitude, &OnStaticMap, &OnDirections, &OnGuidance};
    if (*events[Kind]) (*events[Kind])(this);
  }
  TGuard g(FLock);
  // A handler that queued a request of this kind has already started a worker, since the slot was
  // empty; this call then does nothing.
  startNext(Kind);
}

void TOpenMapQuestServices::DirectASyncReverse(TObject* Sender, const std::string& Params, TStringList* Result,
                                               TNotifyEvent NotifyEvent, const std::string& url_service) {
  // Result is filled on the main thread when the answer arrives, so it must live until then. These
  // requests bypass the queue and may run side by side.
  if (Result == nullptr) return;
  TGuard g(FLock);
  auto run = std::make_shared<TRun>();
  run->Request = TRequest{Params, url_service, nullptr, true, Result, Sender, std::move(NotifyEvent)};
  run->SentParams = Params + keyParam();
  run->CacheFile = cacheFileOf(run->SentParams);
  run->OnlyLocal = FOnlyLocal;
  auto worker = std::make_unique<TThreadOpenMapQuest>();
  std::atomic<bool>* abort = &worker->Abort;
  // Used only to find the worker in FDirectWorkers again; moving the unique_ptr into the list does
  // not change this address.
  TThreadOpenMapQuest* self = worker.get();
  std::weak_ptr<TDispatchToken> token = FToken;
  TDispatchToken* tokenPtr = FToken.get();
  worker->Thread = std::thread([this, run, abort, token, tokenPtr, self] {
    SetServiceAbortFlag(abort);
    execute(mqReverse, *run);
    SetServiceAbortFlag(nullptr);
    if (abort->load()) return;
    Dispatcher().post([this, run, token, self] {
      if (token.expired()) return;
      std::unique_ptr<TThreadOpenMapQuest> finished;
      {
        TGuard g(FLock);
        for (auto it = FDirectWorkers.begin(); it != FDirectWorkers.end(); ++it) {
          if (it->get() == self) {
            finished = std::move(*it);
            FDirectWorkers.erase(it);
            break;
          }
        }
      }
      // Joins the thread outside the lock, before the target list is filled and the event is
      // raised.
      finished.reset();
      TStringList& target = *run->Request.Target;
      target.Clear();
      for (int i = 0; i < run->Lines.Count(); ++i) target.Add(run->Lines[i]);
      if (run->Request.Notify) run->Request.Notify(run->Request.Sender);
    }, tokenPtr);
  });
  FDirectWorkers.push_back(std::move(worker));
}

TNominatimResult TOpenMapQuestServices::getSearchResult(int32_t index) const {
  TGuard g(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FSearchResults.size()))
    throw EListError("search result index out of range (" + std::to_string(index) + ")");
  // Returns a copy made under the lock, so a later search cannot change what the caller holds.
  return FSearchResults[static_cast<size_t>(index)];
}

int32_t TOpenMapQuestServices::SearchCount() const {
  TGuard g(FLock);
  return static_cast<int32_t>(FSearchResults.size());
}

TNominatimResults TOpenMapQuestServices::SearchResultsCopy() const {
  TGuard g(FLock);
  return FSearchResults;
}

std::vector<std::string> TOpenMapQuestServices::ReverseResultsCopy() const {
  TGuard g(FLock);
  return FReverseResults;
}

std::vector<std::string> TOpenMapQuestServices::AltitudeResultsCopy() const {
  TGuard g(FLock);
  return FAltitudeResults;
}

std::vector<std::string> TOpenMapQuestServices::DirectionsResultsCopy() const {
  TGuard g(FLock);
  return FDirectionsResults;
}

std::vector<std::string> TOpenMapQuestServices::GuidanceResultsCopy() const {
  TGuard g(FLock);
  return FGuidanceResults;
}

void TOpenMapQuestServices::setSearchResults(TNominatimResults Value) {
  TGuard g(FLock);
  FSearchResults = std::move(Value);
}

void TOpenMapQuestServices::setReverseResults(const TStringList& Lines) {
  TGuard g(FLock);
  FReverseResults = mapQuestLinesOf(Lines);
}

// Wraps the stored lines in a result so that its readers work on them; the count and crcparam
// lines are among them.
TNominatimResult TOpenMapQuestServices::ReverseResult() const {
  TGuard g(FLock);
  TNominatimResult r;
  for (const std::string& l : FReverseResults) r.DataList().Add(l);
  return r;
}

std::vector<uint8_t> TOpenMapQuestServices::StreamResult() const {
  TGuard g(FLock);
  return FImage;
}

// ---- Route parameters --------------------------------------------------------------------------

std::string ConvertOMQTravelMode(const std::string& mode) {
  // Compared exactly, upper case included; any other mode, even an empty one, becomes "fastest".
  if (mode == "WALKING") return "pedestrian";
  if (mode == "BICYCLING") return "bicycle";
  return "fastest";
}

std::string URLEncodeOMQRoute(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude,
                              const std::string& TravelMode, bool /*Unused*/, const std::string& WayPoints,
                              bool AvoidLimitedAccess, bool AvoidTollRoad) {
  std::string out;
  if (AvoidLimitedAccess) out += "avoids=Limited Access";
  // With both options the text starts "avoids=Limited Access&avoids=Toll Road&".
  if (AvoidTollRoad) out += std::string(out.empty() ? "" : "&") + "avoids=Toll Road";
  if (!out.empty()) out += "&";
  // A latitude of 0 stands for no start point; the destination below follows the same rule.
  if (fromLatitude != 0) out += "from=" + DoubleToStr(fromLatitude) + "," + DoubleToStr(fromLongitude);
  std::vector<std::string> values;
  size_t start = 0;
  // The "<=" lets a text that ends in a comma yield one last empty value. After the final value
  // start becomes size + 1, which ends the loop.
  while (!WayPoints.empty() && start <= WayPoints.size()) {
    size_t comma = WayPoints.find(',', start);
    if (comma == std::string::npos) comma = WayPoints.size();
    std::string v = WayPoints.substr(start, comma - start);
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.erase(v.begin());
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.pop_back();
    values.push_back(v);
    start = comma + 1;
  }
  // Values are taken in pairs: "48.1, 2.3,48.2,2.4" gives "&to=48.1,2.3&to=48.2,2.4". A value left
  // without a partner is dropped.
  for (size_t i = 0; i + 1 < values.size(); i += 2) out += "&to=" + values[i] + "," + values[i + 1];
  if (toLatitude != 0) out += "&to=" + DoubleToStr(toLatitude) + "," + DoubleToStr(toLongitude);
  // The "outFormat=json" part is also what runDirections looks for before it reads shape points
  // from the answer.
  out += "&outFormat=json&timeType=1&enhancedNarrative=true&shapeFormat=raw&generalize=0&unit=k&routeType=" +
         ConvertOMQTravelMode(TravelMode);
  return out;
}

}  // namespace orvane
