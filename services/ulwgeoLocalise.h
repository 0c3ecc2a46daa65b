// The geocoding front of a map: addresses to positions and back through Nominatim (its own
// server setting) or the MapQuest services, elevation from one of five providers, and the
// settings that routing requests copy (cache folder, archive, decimals, route optimisation,
// age limit of cached answers).
//
// Caches. Nominatim answers are kept in <LocalCache>/OPENSTREETMAP_SERVICES/<CRC-32 of the
// request text> and looked up in the archive as "OPENSTREETMAP_SERVICES/<CRC>"; elevation
// answers in <LocalCache>/ALTITUDE/ and in a memory cache of 50 entries kept 3 hours. A failed
// elevation lookup is not remembered: the next call asks again.
//
// Threads. Every synchronous call may be made from any thread (the routing worker searches
// addresses): results are handed out by value, and the lists the front shares are read and
// written under its services' lock. Asynchronous calls run on the MapQuest services' workers;
// their events (OnReverse, OnASyncSearch, OnAltitude) are raised on the main thread.
//
// Failures. A lookup that fails answers false (or the empty text, or no position) and leaves
// its reason in LastError; asynchronous lookups raise their event all the same. Nothing raises.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ulwMapUtil_caches.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwExport.h"
#include "services/ulwBingServices.h"
#include "services/ulwGeocoders.h"
#include "services/ulwOpenMapQuestServices.h"
#include "services/ulwPlaces.h"
#include "shapes/ulwNativeShape_line.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWMapZip;

// The public Nominatim server (scheme and host, no trailing "/"): the default of
// NominatimServeur and the server of the asynchronous reverse.
extern TLWGlobalString _NOMINATIM_SERVER;


using TOnReverseEvent = std::function<void(TObject* Sender, const std::string& Adress)>;
using TOnAltitudeEvent = std::function<void(TObject* Sender, const std::string& Altitudes)>;
// A traffic answer as map-data text (the "[markers]" section), for the traffic layer.
using TOnTrafficLayer = std::function<void(TObject* Sender, const std::string& Value)>;
// Single-position and list providers: the elevation in metres (-9999 unknown), the elevations
// joined by ",".
using TOnGetAltitude = std::function<void(const std::string& LocalCache, double Latitude, double Longitude,
                                          double& altitude, const std::string& ApiKey)>;
using TOnGetAltitudes = std::function<void(const std::string& LocalCache, const std::string& sLatLngs,
                                           std::string& altitudes, const std::string& ApiKey)>;

// One search result.
class TLWGeoResult : public TNominatimResult {
public:
  TLWGeoResult() = default;
  explicit TLWGeoResult(const TNominatimResult& Other) : TNominatimResult(Other) {}
};

class TLWGeoLocalise : public TObject, public TLWGeoLocaliseFront {
public:
  static constexpr double NoAltitude = -9999;

  TLWGeoLocalise();
  ~TLWGeoLocalise() override;
  TLWGeoLocalise(const TLWGeoLocalise&) = delete;
  TLWGeoLocalise& operator=(const TLWGeoLocalise&) = delete;

  // ---- Search and reverse (synchronous) ----
  // The number of results (0 when none or on failure); the results go to SearchResults.
  int32_t OpenStreetMapSearch(const std::string& address, bool onlyLocal);
  int32_t OpenStreetMapStructuredSearch(const std::string& address, bool onlyLocal);
  int32_t Search(const std::string& address, bool onlyLocal);
  // The routing workers' search: the first result's position, by value (shares nothing).
  bool OpenStreetMapSearch(const std::string& Address, bool OnlyLocal, double& Latitude, double& Longitude) override;
  // A copy of result index; EListError out of range.
  TLWGeoResult getSearchResult(int32_t index) const;
  int32_t SearchCount() const { return FMapQuest->SearchCount(); }
  TNominatimResults SearchResults() const { return FMapQuest->SearchResultsCopy(); }
  // The display name; "" when none.
  std::string OpenStreetMapReverse(double Latitude, double Longitude, bool onlyLocal) override;
  std::string Reverse(double Latitude, double Longitude, bool onlyLocal);
  // Why the calling thread's last search or reverse (synchronous, or the completion of an
  // asynchronous one on the main thread) got nothing from the server: no answer, an error
  // status, an answer that is no Nominatim answer. "" when the server answered, whether or not
  // it found anything, and when only the caches were asked. The search results stay as they
  // were documented (0, false, ''); this tells a failed service from an unknown address.
  std::string LastError() const;
  // The address parts of the last reverse answer (a copy).
  TNominatimReverseResult ReverseResults() const;

  // ---- Asynchronous forms (events on the main thread) ----
  void ASynchOpenStreetMapSearch(const std::string& address);
  void ASynchOpenStreetMapStructuredSearch(const std::string& address);
  void ASyncSearch(const std::string& address, const std::string& Url_Service);
  void ASynchOpenStreetMapReverse(double Latitude, double Longitude);
  void ASyncReverse(double Latitude, double Longitude);
  void AsyncAltitude(const std::string& sLatLngs);
  // A shape's reverse geocoding (TLWShape::Location): the answer of Key is kept; a new one is
  // asked of the Nominatim server's reverse service only when Key has none. Valid: the answer's
  // "crcparam" is the CRC-32 of Query (the answer is that of this request).
  void LocationReverse(TObject* Sender, const std::string& Key, const std::string& Query,
                       TOnLocationDone Done) override;
  void ForgetLocation(const std::string& Key) override;

  // ---- Elevation ----
  double Altitude(double Latitude, double Longitude) override;
  std::string Altitudes(const std::string& sLatLngs) override;
  void setApiAltitude(TApiAltitude Value);
  TApiAltitude ApiAltitude() const noexcept { return FApiAltitude; }

  // ---- Other geocoders ----
  bool ArcGisFind(std::string& data, double& Lat, double& Lng);
  std::string ArcGisReverse(double Lat, double Lng, bool OnlyLocal);
  bool FrenchSearch(const std::string& data, double& Lat, double& Lng);
  bool AlignLatLngToRoute(double& dLatitude, double& dLongitude) override { return FMapQuest->AlignLatLngToRoute(dLatitude, dLongitude); }
  // MapQuest routing requests go to the MapQuest services' directions (queued when
  // asynchronous).
  bool MapQuestDirections(TLWThreadDataRoute* Route) override;
  void ForgetMapQuestDirections(const TLWThreadDataRoute* Route) override { FMapQuest->ForgetDirections(Route); }

  // ---- Places and traffic (main thread) ----
  // Nothing while a place search runs; otherwise searches Tags around (Lat, Lng). OnSearch is
  // raised when it ends (on the main thread); the results are Places()->Results().
  void PlaceSearch(double Lat, double Lng, const std::string& Tags);
  // 0 when no place search runs; else the whole seconds since it started, the search being
  // abandoned when that exceeds MaxTimeInSecond.
  uint32_t AbortPlaceSearchIfMaxTime(uint32_t MaxTimeInSecond);
  void AbortPlaceSearch();
  // Asks the traffic incidents of the box (DecimalPrecision decimals, the package-wide Bing key)
  // of the traffic service's queue; OnTrafficLayer (the map-data text) then OnTraffic follow.
  void TrafficArea(double dLatSW, double dLngSW, double dLatNE, double dLngNE) override;
  TLWPlaces* Places() const noexcept { return FPlaces.get(); }
  TBingServices* BingServices() const noexcept { return FBing.get(); }
  // The last traffic answer: the map-data text and the service's XML.
  std::string TrafficTxtResults() const { return FBing->TrafficResult("txt"); }
  std::string TrafficXmlResults() const { return FBing->TrafficResult("xml"); }
  std::string TrafficIconLowImpact() const { return FBing->IconLowImpact(); }
  std::string TrafficIconMinor() const { return FBing->IconMinor(); }
  std::string TrafficIconModerate() const { return FBing->IconModerate(); }
  std::string TrafficIconSerious() const { return FBing->IconSerious(); }
  std::string TrafficIconRoadClosed() const { return FBing->IconRoadClosed(); }
  void setTrafficIconLowImpact(const std::string& Value) { FBing->setIconLowImpact(Value); }
  void setTrafficIconMinor(const std::string& Value) { FBing->setIconMinor(Value); }
  void setTrafficIconModerate(const std::string& Value) { FBing->setIconModerate(Value); }
  void setTrafficIconSerious(const std::string& Value) { FBing->setIconSerious(Value); }
  void setTrafficIconRoadClosed(const std::string& Value) { FBing->setIconRoadClosed(Value); }

  // ---- Settings ----
  TLWMapZip* MapZip() const;
  void setMapZip(TLWMapZip* Value);
  TOpenMapQuestServices& MapQuestServices() noexcept { return *FMapQuest; }
  bool OptimizeRoute() const override { return FMapQuest->OptimizeRoute(); }
  void setOptimizeRoute(bool Value) { FMapQuest->setOptimizeRoute(Value); }
  double MaxDayInCache() const override;
  void setMaxDayInCache(double Value);
  bool SSL() const override;
  void setSSL(bool Value);
  std::string NominatimServeur() const;
  void setNominatimServeur(const std::string& Value);
  // Stored without a trailing separator.
  std::string LocalCache() const override;
  void setLocalCache(const std::string& Value);
  int32_t DecimalPrecision() const override;
  void setDecimalPrecision(int32_t Value);
  std::string Locale() const;
  void setLocale(const std::string& Value);
  std::string ApiKeyOpenRouteService() const;
  void setApiKeyOpenRouteService(const std::string& Value);

  TOnReverseEvent OnReverse;
  TOnAltitudeEvent OnAltitude;
  TNotifyEvent OnASyncSearch;
  // A place search ended; a traffic answer arrived (after OnTrafficLayer).
  TNotifyEvent OnSearch;
  TNotifyEvent OnTraffic;
  TOnTrafficLayer OnTrafficLayer;
  // The providers of altCustom (others are set by setApiAltitude).
  TOnGetAltitude OnGetAltitude;
  TOnGetAltitudes OnGetAltitudes;

private:
  // Text: the request as its cache entry is named; Query: as the server gets it.
  int32_t search(const std::string& Text, const std::string& Query, const std::string& BaseUrl, bool onlyLocal,
                 const std::string& Address);
  std::string nominatimCacheFile(const std::string& Text) const;

  mutable std::mutex FSettingsLock;  // the settings below
  mutable std::mutex FCacheLock;     // the memory cache
  std::unique_ptr<TOpenMapQuestServices> FMapQuest;
  // The shapes' reverse answers by key, with the callbacks still waiting; answers being filled
  // for a forgotten key are kept until the front goes (their request writes into them).
  struct TLocation {
    std::unique_ptr<TLWGeoResult> Result;
    std::string Query;
    TOnLocationDone Done;
    bool Pending = false;
  };
  std::map<std::string, TLocation> FLocations;
  std::vector<std::unique_ptr<TLWGeoResult>> FForgottenLocations;
  TLWQueryDataCacheList FCache;
  TApiAltitude FApiAltitude = altMapquest;
  TLWMapZip* FMapZip = nullptr;
  double FMaxDayInCache = 0;
  bool FSSL = false;
  std::string FNominatimServeur;
  std::string FLocalCache;
  int32_t FDecimalPrecision = 5;
  std::string FLocale;
  std::string FApiKeyOpenRouteService;
  // Last, so that they stop their workers before anything their events use goes.
  std::unique_ptr<TBingServices> FBing;
  std::unique_ptr<TLWPlaces> FPlaces;
};

}  // namespace orvane
ORVANE_PUBLIC_END
