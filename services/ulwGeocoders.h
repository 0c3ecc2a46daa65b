// Stand-alone geocoders and location services: ArcGIS (find and reverse), Geoapify, the French
// national address service, two IP-location services and the elevation providers, with the
// readers of their answers.
//
// Requests. Each call is one synchronous GET on the calling thread with its own HTTP client,
// so the functions may be called from any thread at once. Every value a caller gives is
// percent-encoded. Only a 2xx answer within the limits of a geocoding request (ServiceLimits:
// at most MaxServiceAnswer bytes, ServiceRequestDeadlineMs, a low-speed cut) is read; anything
// else (no answer, an error status, an HTML page, a truncated or malformed text) is a failure
// with the reason in *Reason where the function takes one.
//
// Answers are read as JSON by member name (TLWRouteAnswer): in any order, compact or
// pretty-printed. A member is looked for depth-first in document order, so "the first x" is
// that of the first candidate.
//
// Cache. With a cache folder, a good answer is written to <folder>/<SERVICE>/<CRC-32 of the
// request> (the platform's separators) and read back in place of the network. A cached text
// that no longer reads is fetched again.
//
// Failures. Nothing here raises: a request or reader that fails answers false (or the empty
// text or list), with the reason in *Reason where the function takes one (ServiceRequest's
// text: the service's host and the HTTP status, or why no answer came). No event is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_blanks.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwStringList.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWMapZip;

// Service addresses (scheme and host, no trailing "/"): a test points them at its loopback
// server, an application at its own servers.
extern TLWGlobalString _ARCGIS_GEOCODE_URL;
extern TLWGlobalString _GEOAPIFY_URL;
extern TLWGlobalString _FRENCH_ADDRESS_URL;
extern TLWGlobalString _IPINFODB_URL;
extern TLWGlobalString _FREEGEOIP_URL;
// The Geoapify key sent by GeoapifyFind when the caller gives none.
extern TLWGlobalString _GeoapifyKey;

// Cache folder names below a local cache folder.
inline constexpr const char* kArcGisCacheFolder = "ARCGIS";
inline constexpr const char* kGeoapifyCacheFolder = "GEOAPIFY";
inline constexpr const char* kFrenchAddressCacheFolder = "ADRESSE_DATA_GOUV";
inline constexpr const char* kAltitudeCacheFolder = "ALTITUDE";

// The largest answer a geocoding or elevation service may send, and the longest one request may
// take, dripping servers included, until SetServiceLimits(skGeocoding, ...) changes them.
inline constexpr int64_t MaxServiceAnswer = DefaultServiceLimits(skGeocoding).MaxBodySize;
inline constexpr int32_t ServiceRequestDeadlineMs = DefaultServiceLimits(skGeocoding).DeadlineMs;

// ---- Shared plumbing --------------------------------------------------------------------------

// Percent-encodes a query text whose parameters are already joined: "&", "=", ",", ":", "/",
// "|", "@" and existing %XX escapes stay, everything else outside the unreserved set is
// encoded (blanks, quotes, "#", "+", non-ASCII bytes...).
std::string EncodeQueryText(std::string_view S);
// A free search text with every escaped label marker "%26LABEL%3D" (any case) made the label
// parameter "&label=" (the text a search's cache entry is named after).
std::string SearchLabels(std::string S);
// A free search text as the value of Nominatim's "q": its labels made parameters (SearchLabels)
// and the pieces around each "&label=" percent-encoded whole, so that an "&" or "=" of the text
// stays in the text.
std::string EncodeSearchText(std::string_view S);
// Character references decoded in one pass, so that a decoded "&" starts nothing: every named
// one of HTML (which holds those of XML), written with its semicolon and its name's letter case
// (the eight of EntityToString also in any case), and the numeric ones, decimal and hexadecimal,
// as UTF-8. An unknown or malformed reference, or one naming no character (0, a surrogate,
// beyond U+10FFFF), stays as written. The one decoder of HTML text in web-service answers.
std::string DecodeEntities(std::string_view S);
// The cache files (ServiceCacheFile, ReadServiceCache, WriteServiceCache) are those of every
// service: core/ulwHttp_service.h.
//
// GETs Url with the limits of Kind (ServiceLimits): true with the answer's text for a 2xx status;
// else false with the reason (ServiceRequest's error text, the service named by the URL's host).
bool ServiceGet(const std::string& Url, std::string& Answer, std::string* Reason = nullptr,
                TServiceKind Kind = skGeocoding);
// The raw bytes of a 2xx answer (images, limits of Kind); false with the reason otherwise.
bool ServiceGetBytes(const std::string& Url, std::vector<uint8_t>& Bytes, std::string* Reason = nullptr,
                     TServiceKind Kind = skPicture);
// The flag that ends the service requests of the calling thread early (nil: none): a worker
// sets it so that its owner can stop it. The request then fails.
void SetServiceAbortFlag(const std::atomic<bool>* Flag);

// ---- Readers (pure: no network, no file) -------------------------------------------------------

// ArcGIS find / findAddressCandidates: the matched name ("name", else "address") and the
// position ("x" longitude, "y" latitude). False when the answer holds no position.
bool ReadArcGisFind(std::string_view Answer, std::string& Name, double& Lat, double& Lng);
// ArcGIS reverseGeocode: the members of "address" as name=value lines. False for an answer with
// an "error" member or without an "address" object.
bool ReadArcGisReverse(std::string_view Answer, TStringList& Lines);
// Geoapify search: the first "lat" and "lon". False when either is missing.
bool ReadGeoapify(std::string_view Answer, double& Lat, double& Lng);
// French address search: the first "coordinates" (longitude, latitude). False when missing.
bool ReadFrenchAddress(std::string_view Answer, double& Lat, double& Lng);
// Every "elevation" member in order (null or not a number: -9999). False when the answer does
// not read or holds none.
bool ReadElevations(std::string_view Answer, std::vector<double>& Values);
// openrouteservice point: the third number of "coordinates". False when missing.
bool ReadOpenRouteServiceElevation(std::string_view Answer, double& Value);
// The free IP-location answer. False when it does not read as an object.
bool ReadFreeGeoIP(std::string_view Answer, TDataGeoIP& Data);

// ---- Geocoders ---------------------------------------------------------------------------------

// Finds data with ArcGIS: true with the position, and data replaced by the matched name. The
// answer is cached when it gave a position.
bool ArcGisFind(std::string& data, const std::string& LocalCache, double& Lat, double& Lng);
// The address of a position as name=value lines; "" when none (an error answer, no answer, or
// OnlyLocal without a cached answer).
std::string ArcGisReverse(const std::string& LocalCache, double Lat, double Lng, int32_t Decimals,
                          bool OnlyLocal);
// Finds data with Geoapify (ApiKey empty: _GeoapifyKey). Results is not filled.
bool GeoapifyFind(std::string& data, const std::string& LocalCache, double& Lat, double& Lng,
                  const std::string& ApiKey, TStringList* Results = nullptr);
// Finds data with the French national address service.
bool FrenchAddressFind(const std::string& data, const std::string& LocalCache, double& Lat, double& Lng);
// The location of an IP address from the free IP-location service: true for a 200 answer that
// reads (latitude, longitude -77 when missing; metro_code 0).
bool GetFreeGeoIP(TDataGeoIP& data, const std::string& ip);
// "from=lat,lng&" then "to=lat,lng&" for each further pair: "" unless at least two pairs.
std::string ArrayLatLngToUrl(const std::vector<double>& LatLngs, int32_t Decimals, const std::string& ToPrefix,
                             const std::string& FromPrefix);

// ---- Elevation providers -----------------------------------------------------------------------

// The elevation of one position, and of a text of comma-separated latitude, longitude values
// (the elevations joined by ","; "" on failure). Single-position forms: false on failure
// (altitude then -9999).
bool OpenElevationAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude);
bool OpenElevationAltitudes(const std::string& LocalCache, const std::string& sLatLngs, std::string& altitudes);
bool OpenTopoDataAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude);
bool OpenTopoDataAltitudes(const std::string& LocalCache, const std::string& sLatLngs, std::string& altitudes);
bool OpenRouteServiceAltitude(const std::string& LocalCache, double Latitude, double Longitude, double& altitude,
                              const std::string& ApiKey);

// ---- IP location ------------------------------------------------------------------------------

class TLWIpInfoDBResult : public TObject {
public:
  const std::string& statusCode() const noexcept { return FstatusCode; }
  const std::string& statusMessage() const noexcept { return FstatusMessage; }
  const std::string& ipAddress() const noexcept { return FipAddress; }
  const std::string& countryCode() const noexcept { return FcountryCode; }
  const std::string& countryName() const noexcept { return FcountryName; }
  const std::string& regionName() const noexcept { return FregionName; }
  const std::string& cityName() const noexcept { return FcityName; }
  const std::string& zipCode() const noexcept { return FzipCode; }
  const std::string& timeZone() const noexcept { return FtimeZone; }
  double latitude() const noexcept { return Flatitude; }
  double longitude() const noexcept { return Flongitude; }

  // Reads an answer: the fields by name (strings or numbers). False when it does not read.
  bool Read(std::string_view Answer);
  void Clear();

private:
  std::string FstatusCode = "NO";
  std::string FstatusMessage, FipAddress, FcountryCode, FcountryName, FregionName, FcityName, FzipCode, FtimeZone;
  double Flatitude = -77;
  double Flongitude = -77;
};

// IP location with a key. The key is a setting (Key empty: _IpInfoDBKey) and goes over the
// scheme of _IPINFODB_URL (https by default).
extern TLWGlobalString _IpInfoDBKey;
class TLWIpInfoDB : public TObject {
public:
  // The status code is "NO" until an answer reads; true when it is "OK".
  bool CountryGeoIP(const std::string& ip);
  bool CityGeoIP(const std::string& ip);

  const std::string& Key() const noexcept { return FKey; }
  void setKey(const std::string& Value) { FKey = Value; }
  const TLWIpInfoDBResult& GeoIpResult() const noexcept { return FGeoIpResult; }
  // Library-clock milliseconds after the last download.
  int64_t Timing() const noexcept { return FTiming; }
  // Why the last request failed ("" when it did not).
  const std::string& LastError() const noexcept { return FLastError; }

private:
  bool request(const std::string& Service, const std::string& ip);
  std::string FKey;
  TLWIpInfoDBResult FGeoIpResult;
  int64_t FTiming = 0;
  std::string FLastError;
};

}  // namespace orvane
ORVANE_PUBLIC_END
