// The geocoding front: Nominatim requests with their caches, elevation providers with the
// memory cache, and the hand-over of asynchronous answers to the front's events.
#include "services/ulwgeoLocalise.h"

#include <cmath>
#include <memory>
#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "routing/ulwRoutePath.h"

namespace orvane {

TLWGlobalString _NOMINATIM_SERVER("https://nominatim.openstreetmap.org");

namespace {

using TLocaliseGuard = std::lock_guard<std::mutex>;

constexpr const char* kNominatimFolder = "OPENSTREETMAP_SERVICES";

std::string stripTrailingSeparator(std::string S) {
  while (S.size() > 1 && (S.back() == '/' || S.back() == '\\')) S.pop_back();
  return S;
}

// The lines as one text, each ended by CR LF (a string list's text).
std::string linesText(const std::vector<std::string>& Lines) {
  std::string out;
  for (const std::string& l : Lines) out.append(l).append("\r\n");
  return out;
}

}  // namespace

TLWGeoLocalise::TLWGeoLocalise() : FMapQuest(std::make_unique<TOpenMapQuestServices>()) {
  FNominatimServeur = _NOMINATIM_SERVER.get();
  FCache.setMaxEntry(50);
  FCache.setCacheTime(int64_t{3} * 3600 * 1000);
  FMapQuest->setDecimalPrecision(FDecimalPrecision);
  FBing = std::make_unique<TBingServices>();
  FBing->OnTraffic = [this](TObject*) {
    if (OnTrafficLayer) OnTrafficLayer(this, TrafficTxtResults());
    if (OnTraffic) OnTraffic(this);
  };
  FPlaces = std::make_unique<TLWPlaces>();
  FPlaces->setDecimalPrecision(FDecimalPrecision);
  FPlaces->OnPlacesSearch = [this](TObject*) {
    if (OnSearch) OnSearch(this);
  };
  FMapQuest->OnSearch = [this](TObject*) {
    if (OnASyncSearch) OnASyncSearch(this);
  };
  FMapQuest->OnReverse = [this](TObject*) {
    if (OnReverse) OnReverse(this, FMapQuest->ReverseResult().Display_name());
  };
  FMapQuest->OnAltitude = [this](TObject*) {
    if (OnAltitude) OnAltitude(this, linesText(FMapQuest->AltitudeResultsCopy()));
  };
  setApiAltitude(altOpenTopoData);
}

TLWGeoLocalise::~TLWGeoLocalise() {
  // The services stop their workers before the events they would raise go.
  FPlaces.reset();
  FBing.reset();
  FMapQuest.reset();
}

// ---- Places and traffic --------------------------------------------------------------------------

void TLWGeoLocalise::PlaceSearch(double Lat, double Lng, const std::string& Tags) {
  if (FPlaces->isSearching()) return;
  FPlaces->setLatitude(Lat);
  FPlaces->setLongitude(Lng);
  FPlaces->Search(Tags);
}

uint32_t TLWGeoLocalise::AbortPlaceSearchIfMaxTime(uint32_t MaxTimeInSecond) {
  if (!FPlaces->isSearching()) return 0;
  const uint32_t seconds = GetTickCountFrom(FPlaces->TimingSearch()) / 1000;
  if (seconds > MaxTimeInSecond) FPlaces->Abort();
  return seconds;
}

void TLWGeoLocalise::AbortPlaceSearch() { FPlaces->Abort(); }

void TLWGeoLocalise::TrafficArea(double dLatSW, double dLngSW, double dLatNE, double dLngNE) {
  const int32_t d = DecimalPrecision();
  FBing->AsyncTraffic(DoubleToStrDigit(dLatSW, d) + "," + DoubleToStrDigit(dLngSW, d) + "," +
                      DoubleToStrDigit(dLatNE, d) + "," + DoubleToStrDigit(dLngNE, d) + "?o=xml&key=" +
                      _BingKey.get());
}

// ---- Shapes' reverse geocoding -------------------------------------------------------------------

void TLWGeoLocalise::LocationReverse(TObject* Sender, const std::string& Key, const std::string& Query,
                                     TOnLocationDone Done) {
  const auto answer = [this](const std::string& K) {
    const auto it = FLocations.find(K);
    if (it == FLocations.end() || !it->second.Done) return;
    TLocation& l = it->second;
    l.Pending = false;
    TOnLocationDone done = std::move(l.Done);
    l.Done = nullptr;
    const bool valid = l.Result->DataList().Values("crcparam") == Crc32Str(l.Query);
    done(l.Result.get(), valid, l.Result->Display_name());
  };
  TLocation& l = FLocations[Key];
  if (l.Pending) return;
  l.Done = std::move(Done);
  // The kept answer serves while it answers this very query; a failed one, or one of another
  // position, is asked again.
  if (l.Result && l.Query == Query && l.Result->DataList().Values("crcparam") == Crc32Str(Query)) {
    answer(Key);
    return;
  }
  if (!l.Result) l.Result = std::make_unique<TLWGeoResult>();
  l.Result->DataList().Clear();
  l.Result->DataList().Add(Key);
  l.Query = Query;
  l.Pending = true;
  std::string server = NominatimServeur();
  const size_t scheme = server.find("://");
  if (scheme != std::string::npos) server = (SSL() ? "https" : "http") + server.substr(scheme);
  FMapQuest->DirectASyncReverse(Sender, Query, &l.Result->DataList(), [answer, Key](TObject*) { answer(Key); },
                                server + "/reverse?format=xml&");
}

bool TLWGeoLocalise::MapQuestDirections(TLWThreadDataRoute* Route) {
  if (Route == nullptr) return false;
  if (Route->ASynchronous())
    FMapQuest->AsyncDirections(Route->Url(), Route);
  else
    FMapQuest->Directions(Route->Url(), Route);
  return true;
}

void TLWGeoLocalise::ForgetLocation(const std::string& Key) {
  const auto it = FLocations.find(Key);
  if (it == FLocations.end()) return;
  // A request still running writes into its result: the result stays until the front goes.
  if (it->second.Pending) FForgottenLocations.push_back(std::move(it->second.Result));
  FLocations.erase(it);
}

// ---- Settings ----------------------------------------------------------------------------------

TLWMapZip* TLWGeoLocalise::MapZip() const {
  TLocaliseGuard g(FSettingsLock);
  return FMapZip;
}
void TLWGeoLocalise::setMapZip(TLWMapZip* Value) {
  TLocaliseGuard g(FSettingsLock);
  FMapZip = Value;
  FPlaces->setMapArchive(Value);
}
double TLWGeoLocalise::MaxDayInCache() const {
  TLocaliseGuard g(FSettingsLock);
  return FMaxDayInCache;
}
void TLWGeoLocalise::setMaxDayInCache(double Value) {
  TLocaliseGuard g(FSettingsLock);
  FMaxDayInCache = Value;
}
bool TLWGeoLocalise::SSL() const {
  TLocaliseGuard g(FSettingsLock);
  return FSSL;
}
void TLWGeoLocalise::setSSL(bool Value) {
  TLocaliseGuard g(FSettingsLock);
  FSSL = Value;
}
std::string TLWGeoLocalise::NominatimServeur() const {
  TLocaliseGuard g(FSettingsLock);
  return FNominatimServeur;
}
void TLWGeoLocalise::setNominatimServeur(const std::string& Value) {
  TLocaliseGuard g(FSettingsLock);
  FNominatimServeur = stripTrailingSeparator(Value);
}
std::string TLWGeoLocalise::LocalCache() const {
  TLocaliseGuard g(FSettingsLock);
  return FLocalCache;
}
void TLWGeoLocalise::setLocalCache(const std::string& Value) {
  TLocaliseGuard g(FSettingsLock);
  FLocalCache = stripTrailingSeparator(Value);
  FMapQuest->setLocalCache(FLocalCache);
  FPlaces->setLocalCache(FLocalCache);
}
int32_t TLWGeoLocalise::DecimalPrecision() const {
  TLocaliseGuard g(FSettingsLock);
  return FDecimalPrecision;
}
void TLWGeoLocalise::setDecimalPrecision(int32_t Value) {
  TLocaliseGuard g(FSettingsLock);
  FDecimalPrecision = Value;
  FMapQuest->setDecimalPrecision(Value);
  FPlaces->setDecimalPrecision(Value);
}
std::string TLWGeoLocalise::Locale() const {
  TLocaliseGuard g(FSettingsLock);
  return FLocale;
}
void TLWGeoLocalise::setLocale(const std::string& Value) {
  TLocaliseGuard g(FSettingsLock);
  FLocale = Value;
}
std::string TLWGeoLocalise::ApiKeyOpenRouteService() const {
  TLocaliseGuard g(FSettingsLock);
  return FApiKeyOpenRouteService;
}
void TLWGeoLocalise::setApiKeyOpenRouteService(const std::string& Value) {
  TLocaliseGuard g(FSettingsLock);
  FApiKeyOpenRouteService = Value;
}

// ---- Search and reverse ------------------------------------------------------------------------

std::string TLWGeoLocalise::nominatimCacheFile(const std::string& Text) const {
  return ServiceCacheFile(LocalCache(), kNominatimFolder, Text);
}

int32_t TLWGeoLocalise::search(const std::string& Text, const std::string& Query, const std::string& BaseUrl,
                               bool onlyLocal, const std::string& Address) {
  TNominatimResults results;
  std::string reason;
  OSMNominatimSearch(Query, results, Address, onlyLocal, std::string(kNominatimFolder) + "/" + Crc32Str(Text),
                     MapZip(), BaseUrl, nominatimCacheFile(Text), &reason);
  SetLastServiceError(std::move(reason));
  const auto count = static_cast<int32_t>(results.size());
  FMapQuest->setSearchResults(std::move(results));
  return count;
}

int32_t TLWGeoLocalise::OpenStreetMapSearch(const std::string& address, bool onlyLocal) {
  return search(SearchLabels(address), EncodeSearchText(address),
                NominatimServeur() + "/search?format=xml&accept-language=" + Locale() + "&q=", onlyLocal, address);
}

int32_t TLWGeoLocalise::OpenStreetMapStructuredSearch(const std::string& address, bool onlyLocal) {
  return search(address, address, NominatimServeur() + "/search?format=xml&accept-language=" + Locale() + "&",
                onlyLocal, address);
}

std::string TLWGeoLocalise::LastError() const { return LastServiceError(); }

int32_t TLWGeoLocalise::Search(const std::string& address, bool onlyLocal) {
  FMapQuest->Search(address, onlyLocal);
  return FMapQuest->SearchCount();
}

bool TLWGeoLocalise::OpenStreetMapSearch(const std::string& Address, bool OnlyLocal, double& Latitude,
                                         double& Longitude) {
  const std::string text = SearchLabels(Address);
  TNominatimResults results;
  std::string reason;
  const bool found =
      OSMNominatimSearch(EncodeSearchText(Address), results, Address, OnlyLocal,
                         std::string(kNominatimFolder) + "/" + Crc32Str(text), MapZip(),
                         NominatimServeur() + "/search?format=xml&accept-language=" + Locale() + "&q=",
                         nominatimCacheFile(text), &reason);
  SetLastServiceError(std::move(reason));
  if (!found) return false;
  const TNominatimResult& first = results.front();
  const double lat = StrToDoubleDef(first.DataList().Values("lat"), std::nan(""));
  const double lng = StrToDoubleDef(first.DataList().Values("lon"), std::nan(""));
  if (!std::isfinite(lat) || !std::isfinite(lng)) return false;
  Latitude = lat;
  Longitude = lng;
  return true;
}

TLWGeoResult TLWGeoLocalise::getSearchResult(int32_t index) const {
  return TLWGeoResult(FMapQuest->getSearchResult(index));
}

std::string TLWGeoLocalise::OpenStreetMapReverse(double Latitude, double Longitude, bool onlyLocal) {
  const int32_t digits = DecimalPrecision();
  const std::string params = "accept-language=" + Locale() + "&zoom=18&lat=" + DoubleToStrDigit(Latitude, digits) +
                             "&lon=" + DoubleToStrDigit(Longitude, digits);
  TStringList lines;
  std::string reason;
  const bool found =
      OSMNominatimReverse(params, lines, onlyLocal, std::string(kNominatimFolder) + "/" + Crc32Str(params), MapZip(),
                          NominatimServeur() + "/reverse?format=xml&", nominatimCacheFile(params), {}, &reason);
  SetLastServiceError(std::move(reason));
  FMapQuest->setReverseResults(lines);
  return found ? lines.Values("display_name") : std::string();
}

std::string TLWGeoLocalise::Reverse(double Latitude, double Longitude, bool onlyLocal) {
  const int32_t digits = DecimalPrecision();
  if (!FMapQuest->Reverse("zoom=18&lat=" + DoubleToStrDigit(Latitude, digits) + "&lon=" +
                              DoubleToStrDigit(Longitude, digits),
                          onlyLocal))
    return {};
  return FMapQuest->ReverseResult().Display_name();
}

TNominatimReverseResult TLWGeoLocalise::ReverseResults() const {
  TNominatimReverseResult parts;
  ReadNominatimAddressParts(FMapQuest->ReverseResult().Xml(), parts);
  return parts;
}

void TLWGeoLocalise::ASynchOpenStreetMapSearch(const std::string& address) {
  FMapQuest->AsyncSearch(address, NominatimServeur() + "/search?format=xml&q=");
}

void TLWGeoLocalise::ASynchOpenStreetMapStructuredSearch(const std::string& address) {
  FMapQuest->AsyncSearch(address, NominatimServeur() + "/search?format=xml&", false);
}

void TLWGeoLocalise::ASyncSearch(const std::string& address, const std::string& Url_Service) {
  FMapQuest->AsyncSearch(address, Url_Service);
}

void TLWGeoLocalise::ASynchOpenStreetMapReverse(double Latitude, double Longitude) {
  std::string server = _NOMINATIM_SERVER.get();
  const size_t scheme = server.find("://");
  if (scheme != std::string::npos) server = (SSL() ? "https" : "http") + server.substr(scheme);
  const int32_t digits = DecimalPrecision();
  FMapQuest->AsyncReverse("zoom=18&lat=" + DoubleToStrDigit(Latitude, digits) + "&lon=" +
                              DoubleToStrDigit(Longitude, digits),
                          server + "/reverse?format=xml&");
}

void TLWGeoLocalise::ASyncReverse(double Latitude, double Longitude) {
  const int32_t digits = DecimalPrecision();
  FMapQuest->AsyncReverse("zoom=18&lat=" + DoubleToStrDigit(Latitude, digits) + "&lon=" +
                          DoubleToStrDigit(Longitude, digits));
}

void TLWGeoLocalise::AsyncAltitude(const std::string& sLatLngs) { FMapQuest->AsyncAltitude(sLatLngs); }

// ---- Elevation ---------------------------------------------------------------------------------

void TLWGeoLocalise::setApiAltitude(TApiAltitude Value) {
  if (Value == FApiAltitude) return;
  FApiAltitude = Value;
  switch (Value) {
    case altMapquest:
      OnGetAltitude = nullptr;
      OnGetAltitudes = nullptr;
      break;
    case altOpenElevation:
      OnGetAltitude = [](const std::string& C, double Lat, double Lng, double& A, const std::string&) {
        OpenElevationAltitude(C, Lat, Lng, A);
      };
      OnGetAltitudes = [](const std::string& C, const std::string& L, std::string& A, const std::string&) {
        OpenElevationAltitudes(C, L, A);
      };
      break;
    case altOpenTopoData:
      OnGetAltitude = [](const std::string& C, double Lat, double Lng, double& A, const std::string&) {
        OpenTopoDataAltitude(C, Lat, Lng, A);
      };
      OnGetAltitudes = [](const std::string& C, const std::string& L, std::string& A, const std::string&) {
        OpenTopoDataAltitudes(C, L, A);
      };
      break;
    case altCustom:
      break;  // the application's providers stay
    case altOpenrouteservice:
      OnGetAltitude = [](const std::string& C, double Lat, double Lng, double& A, const std::string& Key) {
        OpenRouteServiceAltitude(C, Lat, Lng, A, Key);
      };
      OnGetAltitudes = [](const std::string& C, const std::string& L, std::string& A, const std::string&) {
        OpenElevationAltitudes(C, L, A);
      };
      break;
  }
}

double TLWGeoLocalise::Altitude(double Latitude, double Longitude) {
  const std::string key = DoubleToStr(Latitude) + "-" + DoubleToStr(Longitude);
  {
    TLocaliseGuard g(FCacheLock);
    const std::string hit = FCache.Get(key);
    if (!hit.empty()) return StrToDoubleDef(hit, NoAltitude);
  }
  double altitude = NoAltitude;
  if (OnGetAltitude) {
    const std::string apiKey = FApiAltitude == altOpenrouteservice ? ApiKeyOpenRouteService() : std::string();
    OnGetAltitude(LocalCache(), Latitude, Longitude, altitude, apiKey);
  } else {
    const int32_t digits = DecimalPrecision();
    if (FMapQuest->Altitude(DoubleToStrDigit(Latitude, digits) + "," + DoubleToStrDigit(Longitude, digits), false) > 0)
      altitude = StrToDoubleDef(FMapQuest->AltitudeResultsCopy().front(), NoAltitude);
  }
  if (!std::isfinite(altitude)) altitude = NoAltitude;
  // A failed lookup is not remembered: a passing outage must not hide the elevation for hours.
  if (altitude != NoAltitude) {
    TLocaliseGuard g(FCacheLock);
    FCache.Add(DoubleToStr(altitude), key);
  }
  return altitude;
}

std::string TLWGeoLocalise::Altitudes(const std::string& sLatLngs) {
  {
    TLocaliseGuard g(FCacheLock);
    const std::string hit = FCache.Get(sLatLngs);
    if (!hit.empty()) return hit;
  }
  std::string altitudes;
  if (OnGetAltitudes) {
    OnGetAltitudes(LocalCache(), sLatLngs, altitudes, std::string());
  } else if (FMapQuest->Altitude(sLatLngs, false) > 0) {
    altitudes = linesText(FMapQuest->AltitudeResultsCopy());
  }
  if (!altitudes.empty()) {
    TLocaliseGuard g(FCacheLock);
    FCache.Add(altitudes, sLatLngs);
  }
  return altitudes;
}

// ---- Other geocoders ---------------------------------------------------------------------------

bool TLWGeoLocalise::ArcGisFind(std::string& data, double& Lat, double& Lng) {
  return orvane::ArcGisFind(data, LocalCache(), Lat, Lng);
}

std::string TLWGeoLocalise::ArcGisReverse(double Lat, double Lng, bool OnlyLocal) {
  return orvane::ArcGisReverse(LocalCache(), Lat, Lng, DecimalPrecision(), OnlyLocal);
}

bool TLWGeoLocalise::FrenchSearch(const std::string& data, double& Lat, double& Lng) {
  return FrenchAddressFind(data, LocalCache(), Lat, Lng);
}

namespace {

// Every map made from start-up on gets its geocoding front.
const bool kInstalled = [] {
  GeoLocaliseMaker() = [] { return std::make_unique<TLWGeoLocalise>(); };
  return true;
}();

}  // namespace

}  // namespace orvane
