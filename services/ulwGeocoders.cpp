// Stand-alone geocoders, IP location and elevation providers: requests, caches and readers.
#include "services/ulwGeocoders.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "routing/ulwRouteAnswer.h"

namespace orvane {

// Asks web services for the position of an address, the address or elevation of a position and the
// location of an IP address, and turns their JSON into plain values. Address and elevation lookups
// build a URL and a cache name and hand both to cachedGet with a reader as its Check; the reader
// decides whether a text counts and fills the caller's locals through its captures. IP lookups
// skip the cache and call ServiceGet directly. Requests end in serviceFetch, which makes a client
// for the one call and obeys the abort flag set beforehand on the same thread.
TLWGlobalString _ARCGIS_GEOCODE_URL("https://geocode.arcgis.com");
TLWGlobalString _GEOAPIFY_URL("https://api.geoapify.com");
TLWGlobalString _FRENCH_ADDRESS_URL("https://api-adresse.data.gouv.fr");
TLWGlobalString _IPINFODB_URL("https://api.ipinfodb.com");
TLWGlobalString _FREEGEOIP_URL("https://freegeoip.app");
TLWGlobalString _GeoapifyKey("");
TLWGlobalString _IpInfoDBKey("7d2f9a61e04c8b35f7a2d90e6c1b48f3a5e07d9c2b6f184e3a0c5d7b9f2e6a41");

namespace {

using TNode = TLWRouteAnswer::TNode;

// Stands in for an elevation that could not be read; in a list it fills the slot, so the values
// after it keep their places.
constexpr double kNoElevation = -9999;
// TLWIpInfoDBResult in the header starts its latitude and longitude at the same number, written
// out there separately, so a change here needs one there too.
constexpr double kMissing = -77;

// A number, or a string holding one; false otherwise.
bool geocoderNumberOf(const TNode* Node, double& Value) {
  // Null is accepted so that callers can pass the result of a member lookup straight in, found or
  // not.
  if (Node == nullptr) return false;
  if (TLWRouteAnswer::Number(Node, Value)) return true;
  if (Node->Kind != TLWRouteAnswer::jkString) return false;
  // NaN as the default tells a text that is no number from a real "0"; the finite test below then
  // refuses it along with infinities. " 48.85 " gives 48.85, "n/a" gives false with Value
  // untouched.
  const double v = StrToDoubleDef(TrimBlanks(TLWRouteAnswer::String(Node)), std::nan(""));
  if (!std::isfinite(v)) return false;
  Value = v;
  return true;
}

// A string's text, or a number's or word's as written; "" otherwise.
std::string geocoderTextOf(const TNode* Node) {
  if (Node == nullptr) return {};
  if (Node->Kind == TLWRouteAnswer::jkString) return TLWRouteAnswer::String(Node);
  // A null member gives the same empty text as an absent one, so callers cannot tell the two
  // apart.
  if (Node->Kind == TLWRouteAnswer::jkObject || Node->Kind == TLWRouteAnswer::jkArray ||
      Node->Kind == TLWRouteAnswer::jkNull)
    return {};
  // Taking the number as written avoids a trip through double, which could change its look: a zip
  // code sent as 75001 stays "75001".
  return std::string(TLWRouteAnswer::Raw(Node));
}

// Two or more numbers of an array: the first two as longitude, latitude.
bool lngLatOf(const TLWRouteAnswer& A, const TNode* Array, double& Lat, double& Lng, double* Third = nullptr) {
  if (Array == nullptr || Array->Kind != TLWRouteAnswer::jkArray) return false;
  double lng = 0, lat = 0, third = 0;
  // The numbers go into locals first, so a failure here leaves the caller's Lat and Lng as they
  // were.
  if (!TLWRouteAnswer::Number(A.Item(Array, 0), lng) || !TLWRouteAnswer::Number(A.Item(Array, 1), lat)) return false;
  if (Third != nullptr) {
    // A caller that asks for Third needs all three numbers: [2.35, 48.85, 35] gives Lat 48.85, Lng
    // 2.35 and Third 35, while a position without a height fails as a whole.
    if (!TLWRouteAnswer::Number(A.Item(Array, 2), third)) return false;
    *Third = third;
  }
  Lat = lat;
  Lng = lng;
  return true;
}

// The answer of a request: the cache file when it reads (Check), else the network (saved to the
// cache when it reads). OnlyLocal: never the network.
bool cachedGet(const std::string& CacheFile, const std::string& Url, bool OnlyLocal,
               const std::function<bool(const std::string&)>& Check, std::string& Answer) {
  // Check does more than test: it also fills the caller's values. It can run twice in one call,
  // first on the cached text and then on the downloaded one, so a reader used here must overwrite
  // or clear whatever a first run left.
  if (!CacheFile.empty() && ReadServiceCache(CacheFile, Answer) && Check(Answer)) return true;
  Answer.clear();
  // The order of the tests matters: OnlyLocal stops before any request, and Check sees only an
  // answer that arrived.
  if (OnlyLocal || !ServiceGet(Url, Answer) || !Check(Answer)) return false;
  // Saving comes after Check, so an error message sent with a good HTTP status does not end up in
  // the cache.
  WriteServiceCache(CacheFile, Answer);
  return true;
}

// latitude, longitude pairs of a comma-separated text as "lat,lng|lat,lng"; "" for an odd or
// empty list.
std::string pairsQuery(const std::string& sLatLngs) {
  TStringList values;
  values.setDelimiter(',');
  // Without the strict setting a blank would split values too. With it, the blank in "48.85, 2.35"
  // stays part of the second value and is trimmed off below.
  values.setStrictDelimiter(true);
  values.setDelimitedText(sLatLngs);
  // An odd count would leave a latitude without its longitude, so the whole list is refused rather
  // than cut short.
  if (values.Count() < 2 || values.Count() % 2 != 0) return {};
  std::string out;
  // "48.85,2.35,45.76,4.83" becomes "48.85,2.35|45.76,4.83": a comma inside a pair, a bar between
  // pairs.
  for (int i = 0; i + 1 < values.Count(); i += 2) {
    if (!out.empty()) out += '|';
    out += TrimBlanks(values[i]) + "," + TrimBlanks(values[i + 1]);
  }
  return out;
}

// The values keep their order, and an unread elevation appears as its -9999 marker, so an entry
// can still be matched to its position by index.
std::string joinValues(const std::vector<double>& Values) {
  std::string out;
  for (double v : Values) {
    if (!out.empty()) out += ',';
    out += DoubleToStr(v);
  }
  return out;
}

// An elevation provider of the "?locations=" kind: one position or a list.
bool locationsElevation(const std::string& Base, const std::string& LocalCache, const std::string& Query,
                        std::vector<double>& Values) {
  Values.clear();
  // An empty Query is how pairsQuery reports a list it refused; stopping here avoids a request
  // without positions.
  if (Query.empty()) return false;
  // The name is made from Query alone, without Base. Providers called with the same cache folder
  // and the same query therefore share one entry, and an answer saved from one is read back for
  // the other.
  const std::string cacheFile = ServiceCacheFile(LocalCache, kAltitudeCacheFolder, Query);
  std::string answer;
  // Query is appended directly, so Base must already end where the value of its "locations"
  // parameter begins.
  return cachedGet(cacheFile, Base + Query, false,
                   [&](const std::string& A) { return ReadElevations(A, Values); }, answer);
}

bool oneElevation(const std::string& Base, const std::string& LocalCache, double Latitude, double Longitude,
                  double& altitude) {
  // Set before the request, so the marker is what the caller sees on failure.
  altitude = kNoElevation;
  std::vector<double> values;
  if (!locationsElevation(Base, LocalCache, DoubleToStr(Latitude) + "," + DoubleToStr(Longitude), values))
    return false;
  // The list cannot be empty here, because ReadElevations succeeds only with at least one value.
  // That value can itself be the marker when the service sent null, so true may come with -9999.
  altitude = values.front();
  return true;
}

bool listElevation(const std::string& Base, const std::string& LocalCache, const std::string& sLatLngs,
                   std::string& altitudes) {
  // Cleared first, so a refused list or a failed request leaves no elevations of an earlier call.
  altitudes.clear();
  std::vector<double> values;
  if (!locationsElevation(Base, LocalCache, pairsQuery(sLatLngs), values)) return false;
  altitudes = joinValues(values);
  return true;
}

}  // namespace

// ---- Shared plumbing --------------------------------------------------------------------------

std::string EncodeQueryText(std::string_view S) { return PercentEncode(S, "-._~&=,:/|@", true); }

// Compares at each place with letters folded to upper case, so "%26label%3d" matches as well.
// "Paris%26label%3DHome" becomes "Paris&label=Home".
std::string SearchLabels(std::string S) {
  static constexpr std::string_view kMarker = "%26LABEL%3D";
  // Adding to i, rather than subtracting from the size, keeps a text shorter than the marker from
  // wrapping the unsigned arithmetic. The size is read anew each round because a replacement
  // shortens S.
  for (size_t i = 0; i + kMarker.size() <= S.size();) {
    bool match = true;
    for (size_t k = 0; k < kMarker.size() && match; ++k) {
      char c = S[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      match = c == kMarker[k];
    }
    if (match) {
      S.replace(i, kMarker.size(), "&label=");
      // Steps over the seven characters of "&label=" just put in, so the scan goes on with the
      // text after it: from 5 to 12 in "Paris&label=Home".
      i += 7;
    } else {
      ++i;
    }
  }
  return S;
}

// SearchLabels has to run first: EncodeQueryValue is given the plain "&label=" as the piece to
// keep, and the escaped marker does not match that.
std::string EncodeSearchText(std::string_view S) { return EncodeQueryValue(SearchLabels(std::string(S)), "&label="); }

namespace {
// Borrowed, not owned, and separate for each thread: one worker's flag does not stop another
// worker's requests.
thread_local const std::atomic<bool>* tlsAbort = nullptr;

// GETs Url with the limits of Kind and the calling thread's abort flag.
TServiceAnswer serviceFetch(const std::string& Url, TServiceKind Kind) {
  // A client of its own for each call means that concurrent callers share no connection state.
  TulwHttp http;
  ApplyServiceLimits(http.Client(), Kind);
  http.Client().setAbortFlag(tlsAbort);
  // A flag already raised ends the call before any network traffic; the same flag, given to the
  // client above, covers the time of the request itself.
  if (tlsAbort != nullptr && tlsAbort->load()) {
    TServiceAnswer stopped;
    stopped.Error = "the request was stopped";
    return stopped;
  }
  return ServiceRequest(http, {}, Url);
}
}  // namespace

// Keeps the address, not the value. It must be called on the thread that makes the requests, and
// the flag must outlive them or be replaced by null before it is destroyed.
void SetServiceAbortFlag(const std::atomic<bool>* Flag) { tlsAbort = Flag; }

// Answer is emptied first, so it holds nothing after a failure. Reason is written only on failure:
// a caller that reuses the string must clear it itself, as TLWIpInfoDB::request does.
bool ServiceGet(const std::string& Url, std::string& Answer, std::string* Reason, TServiceKind Kind) {
  Answer.clear();
  const TServiceAnswer got = serviceFetch(Url, Kind);
  if (!got.Ok()) {
    if (Reason != nullptr) *Reason = got.Error;
    return false;
  }
  Answer = got.Text();
  return true;
}

// Differs from ServiceGet in copying the body as it came instead of taking its text, and in using
// the picture limits by default.
bool ServiceGetBytes(const std::string& Url, std::vector<uint8_t>& Bytes, std::string* Reason, TServiceKind Kind) {
  Bytes.clear();
  const TServiceAnswer got = serviceFetch(Url, Kind);
  if (!got.Ok()) {
    if (Reason != nullptr) *Reason = got.Error;
    return false;
  }
  Bytes.assign(got.Body.begin(), got.Body.end());
  return true;
}

// ---- Readers -----------------------------------------------------------------------------------

bool ReadArcGisFind(std::string_view Answer, std::string& Name, double& Lat, double& Lng) {
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  // The position of the first candidate: the "x"/"y" pair of its location or geometry.
  double x = 0, y = 0;
  const bool found = geocoderNumberOf(a.FindFirst(a.Root(), "x"), x) && geocoderNumberOf(a.FindFirst(a.Root(), "y"), y);
  if (!found) return false;
  const TNode* name = a.FindFirst(a.Root(), "name");
  // A "name" that is present but not a string counts as missing, and "address" is tried instead.
  if (name == nullptr || name->Kind != TLWRouteAnswer::jkString) name = a.FindFirst(a.Root(), "address");
  // With neither member Name stays unchanged and the reader still succeeds, since only the
  // position is required.
  if (name != nullptr && name->Kind == TLWRouteAnswer::jkString) Name = TrimBlanks(TLWRouteAnswer::String(name));
  Lat = y;
  Lng = x;
  return true;
}

bool ReadArcGisReverse(std::string_view Answer, TStringList& Lines) {
  Lines.Clear();
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  // The service can report an error inside an answer that arrived normally. Refusing it here also
  // keeps it out of the cache, as this reader is the Check of ArcGisReverse.
  if (a.Member(a.Root(), "error") != nullptr) return false;
  const TNode* address = a.Member(a.Root(), "address");
  if (address == nullptr || address->Kind != TLWRouteAnswer::jkObject) return false;
  // A null member still gives a line, with nothing after the "=". An empty address object succeeds
  // with no lines.
  a.ForEach(address, [&](const TNode* m) { Lines.Add(std::string(m->Key) + "=" + geocoderTextOf(m)); });
  return true;
}

bool ReadGeoapify(std::string_view Answer, double& Lat, double& Lng) {
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  double lat = 0, lng = 0;
  // Both numbers are read into locals, so an answer with only one of them does not leave the
  // caller half a position.
  if (!geocoderNumberOf(a.FindFirst(a.Root(), "lat"), lat) || !geocoderNumberOf(a.FindFirst(a.Root(), "lon"), lng)) return false;
  Lat = lat;
  Lng = lng;
  return true;
}

bool ReadFrenchAddress(std::string_view Answer, double& Lat, double& Lng) {
  TLWRouteAnswer a;
  return a.Parse(Answer) && lngLatOf(a, a.FindFirst(a.Root(), "coordinates"), Lat, Lng);
}

bool ReadElevations(std::string_view Answer, std::vector<double>& Values) {
  Values.clear();
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  std::vector<const TNode*> nodes;
  // Collects the members at any depth, so the reader does not depend on how a provider nests its
  // results.
  a.FindAll(a.Root(), "elevation", nodes);
  for (const TNode* n : nodes) {
    double v = kNoElevation;
    // Sets the marker again so that it holds whatever a failed read left in v. The slot is kept,
    // not skipped: elevations 35, null, 120 give 35, -9999, 120.
    if (!geocoderNumberOf(n, v)) v = kNoElevation;
    Values.push_back(v);
  }
  return !Values.empty();
}

bool ReadOpenRouteServiceElevation(std::string_view Answer, double& Value) {
  TLWRouteAnswer a;
  double lat = 0, lng = 0, alt = 0;
  // Passing alt makes the third number compulsory; lat and lng are read only because they come
  // with it.
  if (!a.Parse(Answer) || !lngLatOf(a, a.FindFirst(a.Root(), "coordinates"), lat, lng, &alt)) return false;
  Value = alt;
  return true;
}

bool ReadFreeGeoIP(std::string_view Answer, TDataGeoIP& Data) {
  // Reset before parsing, so a text that does not read leaves empty fields and -77 positions
  // instead of the previous result.
  Data = TDataGeoIP{};
  Data.latitude = kMissing;
  Data.longitude = kMissing;
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  const TNode* r = a.Root();
  Data.ip = geocoderTextOf(a.Member(r, "ip"));
  Data.country_code = geocoderTextOf(a.Member(r, "country_code"));
  Data.country_name = geocoderTextOf(a.Member(r, "country_name"));
  Data.region_code = geocoderTextOf(a.Member(r, "region_code"));
  Data.region_name = geocoderTextOf(a.Member(r, "region_name"));
  Data.city = geocoderTextOf(a.Member(r, "city"));
  Data.zip_code = geocoderTextOf(a.Member(r, "zip_code"));
  Data.time_zone = geocoderTextOf(a.Member(r, "time_zone"));
  // The result is ignored on purpose: a missing latitude keeps the -77 set above and does not fail
  // the whole answer.
  geocoderNumberOf(a.Member(r, "latitude"), Data.latitude);
  geocoderNumberOf(a.Member(r, "longitude"), Data.longitude);
  double metro = 0;
  // The bound lies below the largest int32_t, 2147483647, so the cast cannot overflow; a larger
  // code is left at the default.
  if (geocoderNumberOf(a.Member(r, "metro_code"), metro) && std::fabs(metro) < 2e9) Data.metro_code = static_cast<int32_t>(metro);
  return true;
}

// ---- Geocoders ---------------------------------------------------------------------------------

bool ArcGisFind(std::string& data, const std::string& LocalCache, double& Lat, double& Lng) {
  // Named after the text as the caller gave it, so it must be computed before data is replaced by
  // the matched name below. Asking again with the original text finds this entry.
  const std::string cacheFile = ServiceCacheFile(LocalCache, kArcGisCacheFolder, data);
  const std::string url = _ARCGIS_GEOCODE_URL.get() + "/arcgis/rest/services/World/GeocodeServer/find?text=" +
                          doURLEncode(data) + "&f=pjson";
  std::string answer, name;
  double lat = 0, lng = 0;
  if (!cachedGet(cacheFile, url, false, [&](const std::string& A) { return ReadArcGisFind(A, name, lat, lng); },
                 answer))
    return false;
  // An answer with a position but no name leaves the caller's text in place.
  if (!name.empty()) data = name;
  Lat = lat;
  Lng = lng;
  return true;
}

std::string ArcGisReverse(const std::string& LocalCache, double Lat, double Lng, int32_t Decimals, bool OnlyLocal) {
  // Longitude comes first, as the service expects. The limited decimals also widen the cache
  // entry: with 3 decimals, longitudes 2.35221 and 2.35239 both ask for 2.352.
  const std::string location = DoubleToStrDigit(Lng, Decimals) + "," + DoubleToStrDigit(Lat, Decimals);
  const std::string cacheFile = ServiceCacheFile(LocalCache, kArcGisCacheFolder, location);
  const std::string url = _ARCGIS_GEOCODE_URL.get() +
                          "/arcgis/rest/services/World/GeocodeServer/reverseGeocode?location=" + location + "&f=pjson";
  TStringList lines;
  std::string answer;
  if (!cachedGet(cacheFile, url, OnlyLocal, [&](const std::string& A) { return ReadArcGisReverse(A, lines); },
                 answer))
    return {};
  std::string out;
  // Each line ends with a line break, the last one included.
  for (int i = 0; i < lines.Count(); ++i) out += lines[i] + "\r\n";
  return out;
}

bool GeoapifyFind(std::string& data, const std::string& LocalCache, double& Lat, double& Lng,
                  const std::string& ApiKey, TStringList* /*Results*/) {
  const std::string key = ApiKey.empty() ? _GeoapifyKey.get() : ApiKey;
  // The name leaves out the key, so an answer saved under one key is also found with another.
  const std::string cacheFile = ServiceCacheFile(LocalCache, kGeoapifyCacheFolder, data);
  const std::string url = _GEOAPIFY_URL.get() + "/v1/geocode/search?text=" + doURLEncode(data) +
                          "&format=json&apiKey=" + doURLEncode(key);
  std::string answer;
  double lat = 0, lng = 0;
  if (!cachedGet(cacheFile, url, false, [&](const std::string& A) { return ReadGeoapify(A, lat, lng); }, answer))
    return false;
  Lat = lat;
  Lng = lng;
  return true;
}

bool FrenchAddressFind(const std::string& data, const std::string& LocalCache, double& Lat, double& Lng) {
  const std::string cacheFile = ServiceCacheFile(LocalCache, kFrenchAddressCacheFolder, data);
  const std::string url = _FRENCH_ADDRESS_URL.get() + "/search/?q=" + doURLEncode(data);
  std::string answer;
  double lat = 0, lng = 0;
  if (!cachedGet(cacheFile, url, false, [&](const std::string& A) { return ReadFrenchAddress(A, lat, lng); },
                 answer))
    return false;
  Lat = lat;
  Lng = lng;
  return true;
}

bool GetFreeGeoIP(TDataGeoIP& data, const std::string& ip) {
  std::string answer;
  // When the request fails data is left untouched; ReadFreeGeoIP resets it only once an answer has
  // arrived.
  if (!ServiceGet(_FREEGEOIP_URL.get() + "/json/" + doURLEncode(ip), answer)) return false;
  return ReadFreeGeoIP(answer, data);
}

std::string ArrayLatLngToUrl(const std::vector<double>& LatLngs, int32_t Decimals, const std::string& ToPrefix,
                             const std::string& FromPrefix) {
  // Four numbers are the smallest route: one pair for the start and one for the end.
  if (LatLngs.size() < 4 || LatLngs.size() % 2 != 0) return {};
  std::string out;
  for (size_t i = 0; i + 1 < LatLngs.size(); i += 2) {
    // With 2 decimals and the prefixes "from=" and "to=", 48.85, 2.35, 45.76, 4.83 gives
    // "from=48.85,2.35&to=45.76,4.83&". The last "&" stays, ready for a further parameter.
    out += (i == 0 ? FromPrefix : ToPrefix) + DoubleToStrDigit(LatLngs[i], Decimals) + "," +
           DoubleToStrDigit(LatLngs[i + 1], Decimals) + "&";
  }
  return out;
}

// ---- Elevation providers -----------------------------------------------------------------------

bool OpenElevationAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude) {
  return oneElevation(_URL_OPEN_ELEVATION.get(), LocalCache, Latitude, Longitude, altitude);
}

bool OpenElevationAltitudes(const std::string& LocalCache, const std::string& sLatLngs, std::string& altitudes) {
  return listElevation(_URL_OPEN_ELEVATION.get(), LocalCache, sLatLngs, altitudes);
}

bool OpenTopoDataAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude) {
  return oneElevation(_URL_OPEN_TOPODATA.get(), LocalCache, Latitude, Longitude, altitude);
}

bool OpenTopoDataAltitudes(const std::string& LocalCache, const std::string& sLatLngs, std::string& altitudes) {
  return listElevation(_URL_OPEN_TOPODATA.get(), LocalCache, sLatLngs, altitudes);
}

bool OpenRouteServiceAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude,
                              const std::string& ApiKey) {
  altitude = kNoElevation;
  // Longitude first, the reverse of the other elevation providers here, which take latitude first.
  const std::string position = DoubleToStr(Longitude) + "," + DoubleToStr(Latitude);
  // The key is no part of the cache name: a changed key finds the same answers.
  const std::string cacheFile = ServiceCacheFile(LocalCache, kAltitudeCacheFolder, position);
  const std::string url = _URL_OPEN_ROUTESERVICE.get() + "/elevation/point?geometry=" + position +
                          "&api_key=" + doURLEncode(ApiKey);
  std::string answer;
  double value = kNoElevation;
  if (!cachedGet(cacheFile, url, false,
                 [&](const std::string& A) { return ReadOpenRouteServiceElevation(A, value); }, answer))
    return false;
  altitude = value;
  return true;
}

// ---- IP location ------------------------------------------------------------------------------

void TLWIpInfoDBResult::Clear() { *this = TLWIpInfoDBResult{}; }

bool TLWIpInfoDBResult::Read(std::string_view Answer) {
  // Clearing first keeps fields of an earlier answer from mixing with this one and gives the
  // positions their -77 default.
  Clear();
  TLWRouteAnswer a;
  if (!a.Parse(Answer)) return false;
  const TNode* r = a.Root();
  const auto field = [&](const char* Name) { return geocoderTextOf(a.Member(r, Name)); };
  // An answer without a status code replaces the initial "NO" with empty text, which request also
  // treats as not OK.
  FstatusCode = field("statusCode");
  FstatusMessage = field("statusMessage");
  FipAddress = field("ipAddress");
  FcountryCode = field("countryCode");
  FcountryName = field("countryName");
  FregionName = field("regionName");
  FcityName = field("cityName");
  FzipCode = field("zipCode");
  FtimeZone = field("timeZone");
  geocoderNumberOf(a.Member(r, "latitude"), Flatitude);
  geocoderNumberOf(a.Member(r, "longitude"), Flongitude);
  return true;
}

bool TLWIpInfoDB::request(const std::string& Service, const std::string& ip) {
  // The old result and error go before the request, so after a failure the caller does not see the
  // previous address's location.
  FGeoIpResult.Clear();
  FLastError.clear();
  const std::string key = FKey.empty() ? _IpInfoDBKey.get() : FKey;
  const std::string url = _IPINFODB_URL.get() + "/v3/" + Service + "/?key=" + doURLEncode(key) +
                          "&ip=" + doURLEncode(ip) + "&format=json";
  std::string answer;
  const bool got = ServiceGet(url, answer, &FLastError);
  // Taken whether or not the download succeeded, so a recent Timing does not mean a good result.
  FTiming = NowMs();
  if (!got || answer.empty()) {
    // ServiceGet has already given its reason if it failed; this text is for a request that
    // succeeded with an empty body.
    if (FLastError.empty()) FLastError = "empty answer";
    return false;
  }
  if (!FGeoIpResult.Read(answer)) {
    FGeoIpResult.Clear();
    FLastError = "the answer is no IP-location answer";
    return false;
  }
  // The fields stay filled when the service refuses, so the caller can still read its
  // statusMessage although the call returns false.
  if (FGeoIpResult.statusCode() != "OK") FLastError = "the service answered " + FGeoIpResult.statusCode();
  return FGeoIpResult.statusCode() == "OK";
}

// The name becomes part of the request path, as in "/v3/ip-country/". Both lookups store into the
// same GeoIpResult, so the later call replaces the earlier one's data.
bool TLWIpInfoDB::CountryGeoIP(const std::string& ip) { return request("ip-country", ip); }

bool TLWIpInfoDB::CityGeoIP(const std::string& ip) { return request("ip-city", ip); }

}  // namespace orvane
