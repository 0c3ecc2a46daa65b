// Administrative boundaries: Nominatim GeoJSON, and the Overpass is_in area with its polygon.
#include "services/ulwBoundary.h"

#include <algorithm>
#include <charconv>

#include "control/ulwOrvaneControl.h"
#include "core/lwtJSON_tree.h"
#include "core/lwtXml.h"
#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwStreams.h"
#include "services/ulwGeocoders.h"
#include "services/ulwOverPass.h"
#include "routing/ulwRoutePath_errors.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

// These defaults are copied when a TLWBoundary is built and read again when a setter gets an empty
// value; changing one leaves existing objects as they are until then.
TLWGlobalString _BOUNDARY_NOMINATIM_URL("https://nominatim.openstreetmap.org");
TLWGlobalString _BOUNDARY_OVERPASS_URL("https://overpass-api.de/api/interpreter");
TLWGlobalString _BOUNDARY_POLYGON_URL("https://polygons.openstreetmap.fr");

namespace {

// The map has begun to go (its destructor runs).
bool boundaryMapDestroying(const TOrvaneControl* Map) { return static_cast<const ui::TComponent*>(Map)->Destroying(); }

// Names the default shapes group and also the place of the answers in the disk cache and the map
// archive, so another value would no longer find what is stored there.
const char* const kDefaultGroup = "BOUNDARYAREA";

// The casts to unsigned char are needed: tolower is undefined for the negative values a plain char
// can hold.
bool sameNoCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The first area of an is_in answer: its id and its tags, by element and attribute name.
class TAreaReader : public TlwtXML {
public:
  // The id as the text of its attribute; it stays empty when the answer holds no area, which
  // Filter uses to tell the two failures apart.
  std::string AreaId;
  std::vector<std::pair<std::string, std::string>> Tags;

protected:
  void doOnTag() override {
    const std::string& tag = NodeTag();
    if (tag == "area") {
      if (!FSeen) {
        FSeen = true;
        // A self-closed area has no closing tag, so it must not open the range in which tags are
        // collected.
        FInFirst = !NodeClose();
        AreaId = NodeParams().Values("id");
      }
    } else if (tag == "/area") {
      FInFirst = false;
    } else if (tag == "tag" && FInFirst) {
      Tags.emplace_back(DecodeEntities(NodeParams().Values("k")), DecodeEntities(NodeParams().Values("v")));
    }
  }

private:
  // Stays set after the first area, so later areas change neither the id nor the tags. It is not
  // reset, so each answer needs a new reader.
  bool FSeen = false;
  bool FInFirst = false;
};

// Why a Nominatim answer is none to read ("" when it is GeoJSON): the service's own error,
// which it sends with HTTP 200 too ({"error":"Unable to geocode"}, or an object with its code
// and message), or an answer that is no FeatureCollection or Feature (an HTML page, JSON of
// another shape).
std::string nominatimError(const std::string& Answer) {
  TLWJsonTree tree;
  if (!tree.Parse(Answer)) return "the answer is not GeoJSON";
  if (const TLWJsonTree::TNode* error = tree.Member(tree.Root(), "error")) {
    // An error that is no object is the message itself; an object is put together from its parts
    // below.
    if (error->Kind != TLWJsonTree::jkObject) return "Nominatim: " + TLWJsonTree::String(error);
    const TLWJsonTree::TNode* code = tree.Member(error, "code");
    // A string code is taken without its quotes, a number as its raw text: code 400 with message
    // "Bad request" gives "Nominatim: 400: Bad request".
    const std::string codeText = code == nullptr                        ? std::string()
                                 : code->Kind == TLWJsonTree::jkString ? TLWJsonTree::String(code)
                                                                        : std::string(TLWJsonTree::Raw(code));
    const std::string message = TLWJsonTree::String(tree.Member(error, "message"));
    return "Nominatim: " + codeText + (codeText.empty() || message.empty() ? "" : ": ") + message;
  }
  const std::string type = TLWJsonTree::String(tree.Member(tree.Root(), "type"));
  // A FeatureCollection without features passes here; NominatimQuery reports it as no place found.
  if (type != "FeatureCollection" && type != "Feature") return "the answer is not GeoJSON";
  return {};
}

}  // namespace

TLWBoundary::TLWBoundary(TOrvaneControl* Map)
    : FMap(Map), FHttp(std::make_unique<TulwHttp>()), FQueryCache(std::make_unique<TLWQueryDataCacheList>()),
      FObserver(std::make_unique<TOrvaneObserver>()) {
  // The folder part of the polygon cache files: Filter joins local cache, FPath and relation id.
  // It does not follow a later setGroupName.
  FPath = std::string("/") + kDefaultGroup + "/";
  FNominatimUrl = _BOUNDARY_NOMINATIM_URL.get();
  FOverPassUrl = _BOUNDARY_OVERPASS_URL.get();
  FPolygonUrl = _BOUNDARY_POLYGON_URL.get();
  setAdminLevelFromZoom("");
  // Set before Attach, so the observer has its handler from the moment the map knows it.
  FObserver->OnMapFree = [this](TObject* Sender) { doMapFree(Sender); };
  // Without a usable map no group is created; FShapes then stays null and parse adds nothing.
  if (FMap != nullptr && !boundaryMapDestroying(FMap)) {
    FMap->Attach(FObserver.get());
    setGroupName(kDefaultGroup);
  }
}

TLWBoundary::~TLWBoundary() {
  // doMapFree sets FMap to null, so a map that went first is not touched. The shapes already drawn
  // are left in their group.
  if (FMap != nullptr) FMap->Detach(FObserver.get());
}

// The group and the shapes in FShapeList belong to the map, so the pointers are dropped here
// before they can dangle.
void TLWBoundary::doMapFree(TObject*) {
  if (FMap != nullptr) FMap->Detach(FObserver.get());
  FMap = nullptr;
  FShapes = nullptr;
  FShapeList.clear();
}

// ---- Settings ----------------------------------------------------------------------------------

std::string TLWBoundary::GroupName() const { return FShapes != nullptr ? FShapes->Name() : std::string(); }

void TLWBoundary::setGroupName(const std::string& Value) {
  if (FMap == nullptr || boundaryMapDestroying(FMap)) return;
  // The same name in another letter case counts as no change and keeps the list of found shapes.
  if (FShapes != nullptr && sameNoCase(FShapes->Name(), Value)) return;
  FShapes = FMap->getShapesGroup(Value);
  if (FShapes != nullptr) FShapes->FBubblingClick = false;
  // The list held shapes of the former group. They stay drawn there, but fitBounds no longer
  // covers them.
  FShapeList.clear();
}

void TLWBoundary::setNominatimUrl(const std::string& Value) {
  FNominatimUrl = Value.empty() ? _BOUNDARY_NOMINATIM_URL.get() : Value;
}
void TLWBoundary::setOverPassUrl(const std::string& Value) {
  FOverPassUrl = Value.empty() ? _BOUNDARY_OVERPASS_URL.get() : Value;
}
void TLWBoundary::setPolygonUrl(const std::string& Value) {
  FPolygonUrl = Value.empty() ? _BOUNDARY_POLYGON_URL.get() : Value;
}

// Reads a comma-separated list of from-to=level items: "0-5=2, 6-9=4" gives level 2 for zooms 0 to
// 5 and level 4 for 6 to 9. An item that does not read is skipped and the rest is kept.
void TLWBoundary::setAdminLevelFromZoom(const std::string& Value) {
  const std::string text = Value.empty() ? std::string(DefaultAdminLevelFromZoom) : Value;
  std::vector<TLevelRange> levels;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t dash = item.find('-'), eq = item.find('=');
    TLevelRange r{0, 0, 0};
    // Accepts spaces around the number but nothing else: " 6" reads as 6, while "6x" or an empty
    // part makes the whole item fail.
    const auto num = [](const std::string& s, int32_t& v) {
      const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
      if (a == std::string::npos) return false;
      const char* first = s.data() + a;
      const char* last = s.data() + b + 1;
      const auto res = std::from_chars(first, last, v);
      return res.ec == std::errc() && res.ptr == last;
    };
    // The dash has to stand before the equals sign, or the lengths of the parts cut out below
    // would be wrong.
    if (eq != std::string::npos && dash != std::string::npos && dash < eq && num(item.substr(0, dash), r.From) &&
        num(item.substr(dash + 1, eq - dash - 1), r.To) && num(item.substr(eq + 1), r.Level))
      levels.push_back(r);
    start = end + 1;
  }
  FAdminLevelFromZoom = text;
  FLevels = std::move(levels);
}

// Ranges include both ends. Where they overlap, the first in the list wins; a zoom outside all of
// them gives 2.
int32_t TLWBoundary::AdminLevelForZoom(uint8_t Zoom) const {
  for (const TLevelRange& r : FLevels)
    if (Zoom >= r.From && Zoom <= r.To) return r.Level;
  return 2;
}

// ---- Queries -----------------------------------------------------------------------------------

int32_t TLWBoundary::address(const std::string& value, int32_t limit) {
  // The accents go before the encoding, and the encoding keeps characters such as "&" in the
  // address from starting a new parameter.
  return NominatimQuery("search?q=" + doURLEncode(RemoveAccent(value)) +
                        "&format=geojson&polygon_geojson=1&addressdetails=1&extratags=1&dedupe=0&limit=" +
                        std::to_string(limit));
}

int32_t TLWBoundary::location(double Lat, double Lng, uint8_t Zoom) {
  return NominatimQuery("reverse?lat=" + DoubleToStr(Lat) + "&lon=" + DoubleToStr(Lng) +
                        "&zoom=" + std::to_string(Zoom) +
                        "&format=geojson&polygon_geojson=1&addressdetails=1&extratags=1");
}

// Looks in the memory cache, then in the stored files and the archive, and only then asks the
// service. Read is run on the answer from whichever source and does the real work, such as
// creating shapes; the text it returns is the reason for a refusal, empty when it could read the
// answer.
bool TLWBoundary::fetch(const std::string& Url, const std::string& CacheName, bool Archive,
                        const std::function<std::string(const std::string&)>& Read) {
  FLastUrl = Url;
  // What the service answered is kept only once it has been read.
  const auto refused = [&](const std::string& Answer) {
    const std::string why = Read(Answer);
    // An error already set is kept. parse writes its own, complete with prefix, and the same text
    // comes back through Read, so it would get the prefix twice.
    if (!why.empty() && FLastError.empty()) FLastError = "boundary: " + why;
    return !why.empty();
  };
  std::string answer = FQueryCache->Get(Url);
  // An answer found in memory settles the matter: if it is refused, neither the files nor the
  // service are tried.
  if (!answer.empty()) return !refused(answer);
  const std::string localCache = FMap != nullptr ? FMap->LocalCache() : std::string();
  TServiceCacheEntry entry;
  entry.File = localCache.empty() ? std::string() : ServiceCacheFile(localCache, kDefaultGroup, CacheName);
  entry.MaxAgeDays = FMap != nullptr ? FMap->MaxDayInCache() : 0;
  if (Archive && FMap != nullptr)
    entry.Archive = ArchivedAnswer(FMap->MapArchive(), std::string(kDefaultGroup) + "/" + Crc32Str(CacheName));
  // An answer from disk or archive is also put in memory, so the next query with this address
  // stops at the first step.
  if (entry.Read(answer)) {
    if (refused(answer)) return false;
    FQueryCache->Add(answer, Url);
    return true;
  }
  // Tested after the caches, so local-only mode still gives stored answers and only stops the
  // download.
  if (FMap != nullptr && FMap->OnlyLocal()) {
    FLastError = "boundary: local-only mode and no answer in the caches";
    return false;
  }
  ApplyServiceLimits(FHttp->Client(), skGeocoding);
  TServiceAnswer got = ServiceRequest(*FHttp, "boundary", Url);
  if (!got.Ok()) {
    FLastError = got.Error;
    return false;
  }
  answer = got.Text();
  if (answer.empty()) {
    FLastError = "boundary: empty answer";
    return false;
  }
  // Comes before both stores, so an error sent with HTTP 200 is not kept and the next query asks
  // again.
  if (refused(answer)) return false;
  FQueryCache->Add(answer, Url);
  entry.Write(answer);
  return true;
}

int32_t TLWBoundary::NominatimQuery(const std::string& Text) {
  // Only the list of this query's results is emptied; shapes of earlier queries stay in the group
  // until Clear.
  FShapeList.clear();
  FOSMTags.clear();
  FLastError.clear();
  std::string base = FNominatimUrl;
  // A bare host name gets https. The loop after it removes trailing slashes, so that exactly one
  // stands before the query.
  if (base.find("//") == std::string::npos) base = "https://" + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = base + "/" + Text;
  int32_t count = 0;
  // The address serves as cache name too. The lambda creates the shapes through parse and hands
  // their number out through count.
  const bool read = fetch(url, url, true, [&](const std::string& Answer) {
    if (std::string why = nominatimError(Answer); !why.empty()) return why;
    count = parse(Answer, std::string());
    return FLastError;  // what the GeoJSON reader could not read
  });
  if (read && count == 0) FLastError = "boundary: no place found";
  // Can be above zero although LastError is set: features read before an error in the GeoJSON stay
  // on the map and are counted.
  return count;
}

int32_t TLWBoundary::Administrative(double Lat, double Lng, int32_t level) {
  // Level 0 means the level that suits the map's zoom; without a map, zoom 0 is looked up.
  if (level == 0) level = AdminLevelForZoom(FMap != nullptr ? FMap->Zoom() : 0);
  // Values outside the range are moved to its nearest end: 1 becomes 2 and 12 becomes 10.
  level = std::clamp(level, 2, 10);
  return Filter(Lat, Lng, "\"admin_level\"=\"" + std::to_string(level) + "\"");
}

// Works in two steps: Overpass names the area around the point, then the polygon of that area's
// relation is read from a cache, from the GetPolygoneFromID handler or from the polygon service.
// LastError says which step failed.
int32_t TLWBoundary::Filter(double Lat, double Lng, const std::string& AreaFilter) {
  FShapeList.clear();
  FLastError.clear();
  if (FMap == nullptr) return 0;
  if (FMap->OnlyLocal()) {
    FLastError = "boundary: local-only mode";
    return 0;
  }
  // For level 8 this reads is_in(48.85,2.35);area._["admin_level"="8"];out; where is_in finds the
  // areas around the point and the second part filters them.
  const std::string query = "is_in(" + DoubleToStr(Lat) + "," + DoubleToStr(Lng) + ");area._[" + AreaFilter + "];out;";
  const std::string url = FOverPassUrl + "?data=" + doURLEncode(query);
  std::string answer = FQueryCache->Get(url);
  FLastUrl = url;
  // Remembers that the answer is new, because it is stored only after its area has proved to be a
  // relation.
  const bool asked = answer.empty();
  if (asked) {
    ApplyServiceLimits(FHttp->Client(), skPlaces);
    TServiceAnswer got = ServiceRequest(*FHttp, "Overpass", url);
    if (!got.Ok()) {
      // The body is searched for the service's reason only when there was an HTTP status.
      FLastError = WithServiceErrorWords(got.Error, got.Status, got.Status >= 0 ? OverPassRefusal(got.Text()) : "");
      return 0;
    }
    answer = got.Text();
    // The interpreter's own error (a runtime error remark, sent with HTTP 200) is its reason,
    // and no answer to keep.
    if (answer.empty()) {
      FLastError = "boundary: empty answer from Overpass";
      return 0;
    }
    if (const std::string why = OverPassAnswerError(answer); !why.empty()) {
      FLastError = "boundary: " + why;
      return 0;
    }
  }
  TAreaReader reader;
  reader.setXml(answer);
  int64_t areaId = 0;
  {
    const std::string& id = reader.AreaId;
    const auto res = std::from_chars(id.data(), id.data() + id.size(), areaId);
    // The whole text has to be a number; a partly numeric or empty id becomes 0 and fails the test
    // below.
    if (res.ec != std::errc() || res.ptr != id.data() + id.size()) areaId = 0;
  }
  if (areaId < RelationAreaBase) {
    FLastError = reader.AreaId.empty() ? "boundary: no area holds the point" : "boundary: the area is no relation";
    return 0;
  }
  // Only an answer that gave a relation's area is kept.
  if (asked) FQueryCache->Add(answer, url);
  // Overpass derives the area id of a relation by adding a fixed base to the relation's id; taking
  // it off gives the id the polygon is known by.
  FOSMId = areaId - RelationAreaBase;
  FOSMTags.clear();
  std::string properties = "area_id:" + std::to_string(FOSMId) + "\r\n";
  for (const auto& [k, v] : reader.Tags) {
    std::string key = k;
    // A colon ends the key in the property lines, so "name:fr" is written as "name_fr". FOSMTags
    // keeps the key as it was.
    std::replace(key.begin(), key.end(), ':', '_');
    properties += key + ":" + v + "\r\n";
    FOSMTags.push_back(k + "=" + v);
  }

  const std::string idText = std::to_string(FOSMId);
  // Polygons share the memory cache with the query answers; their key is the bare relation id,
  // which cannot equal an address.
  std::string json = FQueryCache->Get(idText);
  const std::string localCache = FMap->LocalCache();
  TServiceCacheEntry polygonFile;
  polygonFile.File = localCache.empty() ? std::string() : localCache + FPath + idText;
  polygonFile.MaxAgeDays = FMap->MaxDayInCache();
  // The file is read only when memory had nothing. If json is still empty after that, the polygon
  // has to be obtained anew.
  if (json.empty()) polygonFile.Read(json);
  bool fetched = false;
  if (json.empty()) {
    fetched = true;
    // A handler, when set, takes the place of the polygon service; leaving json empty is its way
    // to report that it has none.
    if (GetPolygoneFromID) {
      GetPolygoneFromID(FOSMId, json);
      if (json.empty()) {
        FLastError = "boundary: no polygon for relation " + idText;
        return 0;
      }
    } else {
      std::string base = FPolygonUrl;
      while (!base.empty() && base.back() == '/') base.pop_back();
      const std::string polyUrl = base + "/get_geojson.py?id=" + idText;
      FLastUrl = polyUrl;
      ApplyServiceLimits(FHttp->Client(), skGeocoding);
      TServiceAnswer got = ServiceRequest(*FHttp, "polygon service", polyUrl);
      if (!got.Ok()) {
        FLastError = got.Error;
        return 0;
      }
      json = got.Text();
      if (json.empty()) {
        FLastError = "boundary: empty answer from the polygon service";
        return 0;
      }
    }
  }
  if (json.find("\"type\"") == std::string::npos) {
    FLastError = "boundary: the polygon is not GeoJSON";
    return 0;
  }
  // A bare geometry becomes a feature (its braces balanced).
  const std::string polygonAnswer = json;
  // The closing quote in the search matters: a GeometryCollection has "geometries", does not match
  // and is wrapped like any other bare geometry.
  if (json.find("\"geometry\"") == std::string::npos) json = "{\"type\":\"Feature\",\"geometry\":" + json + "}";
  const int32_t count = parse(json, properties);
  if (count == 0) {
    // A reason given by parse is more exact, so the general one is set only when there is none.
    if (FLastError.empty()) FLastError = "boundary: the answer holds no polygon for relation " + idText;
    return 0;
  }
  // Only a polygon that reads is kept.
  if (fetched) {
    // What is stored is the text as received, before the wrapping, so a cached polygon goes
    // through the same steps as a new one.
    FQueryCache->Add(polygonAnswer, idText);
    polygonFile.Write(polygonAnswer);
  }
  return count;
}

int32_t TLWBoundary::parse(const std::string& Json, const std::string& Properties) {
  if (FShapes == nullptr) return 0;
  // The counts before reading mark where the new shapes begin, as the group may still hold those
  // of earlier queries.
  const int32_t markers = FShapes->Markers()->Count();
  const int32_t polygons = FShapes->Polygones()->Count();
  const int32_t lines = FShapes->Lines()->Count();
  try {
    FShapes->ReadGeoJSon(Json);
  } catch (const Exception& e) {
    // What was read stays.
    FLastError = std::string("boundary: ") + e.Message();
  }
  // A polygon asked by relation (Properties set) adds only its polygons.
  const bool polygonsOnly = !Properties.empty();
  if (!polygonsOnly)
    for (int32_t i = markers; i < FShapes->Markers()->Count(); ++i)
      FShapeList.push_back(FShapes->Markers()->getMarker(i));
  for (int32_t i = polygons; i < FShapes->Polygones()->Count(); ++i) {
    TLWShapePolygone* p = FShapes->Polygones()->getPoly(i);
    // Gives the polygon the area's id and tags, which a plain geometry from the polygon service
    // does not carry.
    if (!Properties.empty()) p->setProperties(Properties);
    p->getBounds();
    FShapeList.push_back(p);
  }
  if (!polygonsOnly)
    for (int32_t i = lines; i < FShapes->Lines()->Count(); ++i) {
      TLWShapeLine* l = FShapes->Lines()->getLine(i);
      l->getBounds();
      FShapeList.push_back(l);
    }
  if (!FShapeList.empty()) FShapes->Invalidate();
  // Counts the whole list, which equals the shapes of this answer because both queries empty the
  // list at their start.
  return static_cast<int32_t>(FShapeList.size());
}

void TLWBoundary::fitBounds() {
  if (FMap == nullptr || FShapeList.empty()) return;
  if (FShapeList.size() == 1) {
    // A single line is left to its own fitBounds; a single marker or polygon goes through the
    // common box below.
    if (auto* line = dynamic_cast<TLWShapeLine*>(FShapeList[0])) {
      line->fitBounds();
      return;
    }
  }
  // Starts from an inverted box, so the first shape sets all four sides: with north edges at 49
  // and 50 neLat goes from -90 to 49 and then to 50.
  double neLat = -90, neLng = -180, swLat = 90, swLng = 180;
  for (TLWShape* s : FShapeList) {
    s->getBounds();
    neLat = std::max(neLat, s->NorthEastLat());
    neLng = std::max(neLng, s->NorthEastLng());
    swLat = std::min(swLat, s->SouthWestLat());
    swLng = std::min(swLng, s->SouthWestLng());
  }
  FMap->fitBounds(neLat, neLng, swLat, swLng);
}

void TLWBoundary::Clear() {
  // Empties the whole group, including shapes of earlier queries and any others put there. A map
  // that is being destroyed is left alone, and only the list is dropped.
  if (FShapes != nullptr && FMap != nullptr && !boundaryMapDestroying(FMap)) FShapes->Clear();
  FShapeList.clear();
}

}  // namespace orvane
