// The weather client: current weather (by city name, postal code, city id, position, group of
// ids, box or neighbourhood), the 3-hourly forecast and the daily forecast of the weather data
// service (API 2.5), read into TOpenWeatherData records.
//
// Requests. Each request is one synchronous GET on the calling thread, to
//   Api + ApiName + "?" + parameters + "&appid=" + Key + "&lang=" + Lang [+ "&units=..."]
// where every value a caller gives (city, postal code, ids, key, language) is percent-encoded;
// the commas that separate the items of a list ("London,uk", "524901,703448") stay commas.
//
// Answers. Only a 2xx answer whose text is a JSON object is read; members are found by name,
// in any order and with any white space, and JSON escapes are decoded. Every text value comes
// out in lower case. Anything else (no answer, time-out, an error status, an HTML page, a
// truncated or malformed text, an object whose "cod" is not 200, an answer above
// MaxAnswerSize) is an error: the count is 0, no record is kept, nothing is cached, and
// LastStatus / LastError tell why (LastError holds the start of an error page's body).
//
// Cache. With a cache folder, a good answer is written to <folder>/OPENWEATHER/<CRC-32 of the
// URL> and read back instead of the network while it is younger than MaxMinutesInCache minutes
// (0 or less: any age). With an archive, the entry "OPENWEATHER/<CRC>" is first extracted into
// the archive's extraction folder, which is meant to be the same cache folder.
//
// Rate. At most MaxCallByMinute requests reach the network within any 60 s of the library
// clock (0 or less: no limit); a request beyond that waits for the oldest one to leave the
// window. Cached answers do not count. Setting the HTTP client's Abort ends the wait (and the
// request) with an error.
//
// Threads. A client keeps its last answer, so it belongs to one thread at a time: every member
// takes the client's re-entrant lock, and a caller that reads the records of its own request
// (Data, Count, JSonResponse) while other threads may use the client holds Lock/UnLock (or a
// TLWOpenWeatherLock) around the request and the reads. The lock is held while a request
// runs, including a wait for the rate limit. The facade's settings are set from one thread.
//
// Failures. A request that fails answers a count of 0 (or the empty record), never raises, and
// leaves LastStatus (-1 without an answer) and LastError (ServiceRequest's text naming the
// weather service, or why the answer did not read). No event reports a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TulwHttp;
class TLWMapZip;

// The service's data endpoint, ending with "/" ("https://host/data/2.5/"), and the template of
// its icon URLs ("%s" = the icon code). Read when a client is created.
extern TLWGlobalString _OPENWEATHER_API_URL;
extern TLWGlobalString _OPENWEATHER_ICON_URL;

struct TOWWeather {
  int64_t id = 0;  // weather condition code
  std::string main;
  std::string description;
  std::string FilenameIcon;  // the icon's URL
  std::string icon;          // the icon code
};

struct TOWWind {
  double speed = 0;
  double deg = 0;
};

// One observation or forecast. Values in the units asked for; pressures in hPa, visibility in
// metres, rain and snow in mm (the last 3 hours where the answer gives them, else the last
// hour; the whole day in a daily forecast). Numbers that are rounded are rounded to one
// decimal. A missing position is -77/-77.
struct TOpenWeatherData {
  double UTCDateTime = 0;  // from the Unix time "dt"
  int64_t id = 0;          // the city's (station's) id
  std::string name;
  TLatLng coord{-77, -77};
  TOWWeather weather;
  TOWWind wind;
  double temp = 0;  // a daily forecast: the day's temperature
  double pressure = 0;
  int32_t humidity = 0;
  double visibility = 0;
  double temp_min = 0;
  double temp_max = 0;
  double sea_level = 0;
  double grnd_level = 0;
  int32_t clouds_all = 0;
  double rain = 0;
  double snow = 0;
};

using TOpenWeatherDataArray = std::vector<TOpenWeatherData>;

enum TOpenWeatherUnits : uint8_t { metric, imperial, standard };

// Lets the host change the icon and colour shown for a weather condition.
using TOnAdaptToWeatherId =
    std::function<void(int32_t WeatherId, std::string& FilenameIcon, uint32_t& Color)>;
using TOnWeatherClick = std::function<void(TObject* sender, const TOpenWeatherData& WeatherData)>;

class TLWBaseOpenWeather {
public:
  // The largest answer read (beyond it the request fails) and the longest a request may take in
  // all, so that a server that sends its answer a byte at a time cannot hold the client (and its
  // lock) for long: the limits of a weather request (skWeather) when the client is made, until
  // SetServiceLimits changes them (or Http().Client() changes them for one client).
  static constexpr int64_t MaxAnswerSize = DefaultServiceLimits(skWeather).MaxBodySize;
  static constexpr int32_t RequestDeadlineMs = DefaultServiceLimits(skWeather).DeadlineMs;

  TLWBaseOpenWeather();
  virtual ~TLWBaseOpenWeather();
  TLWBaseOpenWeather(const TLWBaseOpenWeather&) = delete;
  TLWBaseOpenWeather& operator=(const TLWBaseOpenWeather&) = delete;

  // Runs one request with these parameters (already encoded) and reads its answer; the number
  // of records (0 on any error).
  int32_t Query(const std::string& params);
  // FApi + FApiName + "?".
  std::string ApiUrl() const;

  // Reads one weather record from a JSON object (a current-weather answer, or one item of a
  // list). Data is reset first (strings empty, numbers 0, position -77/-77). False when the
  // text has no "dt" (Data then stays reset) or no "weather" block, or is no JSON object.
  bool JsonToOpenWeatherData(std::string_view text, TOpenWeatherData& data) const;
  // The id, name and position of the answer's place: the top-level "id", "name" and "coord",
  // else those of its "city" block. Resets the record first when asked; the position is
  // -77/-77 when none is given.
  void JsonToOpenWeatherDataIdNameCoord(std::string_view text, TOpenWeatherData& data, bool reset) const;

  // An empty folder: no cache; otherwise folder (without trailing separator) + "/OPENWEATHER/".
  void setLocalCache(const std::string& folder);
  std::string LocalCache() const;

  std::string BaseFilenameIcon() const;
  void setBaseFilenameIcon(const std::string& Value);
  int32_t MaxCallByMinute() const;
  void setMaxCallByMinute(int32_t Value);
  // A copy of the records of the last answer.
  TOpenWeatherDataArray Data() const;
  int32_t Count() const;
  std::string JSonResponse() const;
  std::string Key() const;
  void setKey(const std::string& Value);
  std::string Api() const;
  void setApi(const std::string& Value);
  std::string Lang() const;
  void setLang(const std::string& Value);
  TOpenWeatherUnits Units() const;
  void setUnits(TOpenWeatherUnits Value);
  int32_t MaxMinutesInCache() const;
  void setMaxMinutesInCache(int32_t Value);
  TLWMapZip* MapZip() const;
  void setMapZip(TLWMapZip* Value);

  // The client's own HTTP client (user agent, proxy, time-outs, Abort).
  TulwHttp& Http() noexcept { return *FHttp; }
  // The status of the last request's answer (200 for a cached one; -1 when no answer came; 0
  // before any request or after Around(.., 0)) and why it failed ("" when it did not).
  int32_t LastStatus() const;
  std::string LastError() const;

  // The client's lock (re-entrant), for a caller that reads the records of its own request.
  void Lock() const { FLock.lock(); }
  void UnLock() const { FLock.unlock(); }

protected:
  mutable std::recursive_mutex FLock;
  std::string FApiName;

  // Clears the answer, the records and the count (caller holds the lock).
  void ClearAnswer();
  // Ends a request without records: the answer cleared, LastStatus and LastError set.
  void fail(int32_t Status, std::string Reason);
  // A request's own API name in place of FApiName, set back to Default afterwards.
  int32_t QueryWithApiName(const std::string& ApiName, const std::string& Default, const std::string& params);

private:
  // The answer text of Url from the cache, the archive or the network; false with FLastError.
  bool fetch(const std::string& Url, std::string& Answer);
  // Waits for a free request of the minute; false when the HTTP client's Abort was set.
  bool waitForCallSlot();
  // Reads Answer into the records; false (records cleared) when it is no weather answer.
  bool readAnswer(const std::string& Answer);

  std::string FBaseFilenameIcon;
  int32_t FMaxCallByMinute = 60;
  TOpenWeatherDataArray FArrayData;
  std::unique_ptr<TulwHttp> FHttp;
  int32_t FCount = 0;
  std::string FJsonResponse;
  std::string FKey;
  std::string FApi;
  std::string FLang = "fr";
  std::string FLocalCache;
  TOpenWeatherUnits FUnits = metric;
  int32_t FMaxMinutesInCache = 60;
  TLWMapZip* FMapZip = nullptr;
  int32_t FLastStatus = 0;
  std::string FLastError;
  std::vector<int64_t> FCallTimes;  // library-clock ms of the requests of the last minute
};

// Holds a client's lock for a scope.
class TLWOpenWeatherLock {
public:
  explicit TLWOpenWeatherLock(const TLWBaseOpenWeather& Client) : FClient(Client) { FClient.Lock(); }
  ~TLWOpenWeatherLock() { FClient.UnLock(); }
  TLWOpenWeatherLock(const TLWOpenWeatherLock&) = delete;
  TLWOpenWeatherLock& operator=(const TLWOpenWeatherLock&) = delete;

private:
  const TLWBaseOpenWeather& FClient;
};

// Requests by city, postal code, id and position.
class TLWBaseWeather : public TLWBaseOpenWeather {
public:
  // "q=" + City, "zip=" + ZipCode, "id=" + id, "lat=" + Lat + "&lon=" + Lng: the record count.
  int32_t ByCity(const std::string& City);
  int32_t ByZipCode(const std::string& ZipCode);
  int32_t ById(const std::string& id);
  int32_t ById(int32_t id);
  int32_t ByLatLng(double Lat, double Lng);

  // The first record of ByLatLng, ByCity or ById, taken under the lock with its request; a
  // default record (empty name, position -77/-77) when nothing was found.
  TOpenWeatherData Weather(double lat, double lng);
  TOpenWeatherData Weather(const std::string& city);
  TOpenWeatherData Weather(int32_t id);

private:
  TOpenWeatherData firstRecord(int32_t Count) const;
};

// Current weather ("weather").
class TLWWeather : public TLWBaseWeather {
public:
  TLWWeather();
  // The current weather of several cities: "group", "id=" + comma-separated ids.
  int32_t ByGroupId(const std::string& ids);
  // The stations of a box: "box/city", "bbox=" + SW lng, SW lat, NE lng, NE lat, Zoom.
  int32_t ByBox(double NorthEastLat, double NorthEastLng, double SouthWestLat, double SouthWestLng,
                int32_t Zoom);
  // The cities around a position: "find", "lat=..&lon=..&cnt=" + min(MaxCity, 50). MaxCity 0
  // (or less) clears the answer and returns 0 without a request.
  int32_t Around(double Lat, double Lng, int32_t MaxCity);
};

// The 3-hourly forecast ("forecast").
class TLWForecast : public TLWBaseWeather {
public:
  TLWForecast();
};

// The daily forecast ("forecast/daily").
class TLWForecastDaily : public TLWBaseOpenWeather {
public:
  TLWForecastDaily();
  int32_t ByCity(const std::string& City);
  int32_t ById(const std::string& id);
  int32_t ById(int32_t id);
  int32_t ByLatLng(double Lat, double Lng);
};

// The three clients behind one set of settings: each setter stores the value and passes it on
// to the three clients; each getter returns the value last set.
class TLWOpenWeather {
public:
  TLWOpenWeather();
  ~TLWOpenWeather();
  TLWOpenWeather(const TLWOpenWeather&) = delete;
  TLWOpenWeather& operator=(const TLWOpenWeather&) = delete;

  TLWForecast& Forecast() noexcept { return *FForecast; }
  TLWForecastDaily& Daily() noexcept { return *FDaily; }
  TLWWeather& Now() noexcept { return *FNow; }

  // Used by the shape manager's weather markers.
  TOnAdaptToWeatherId OnAdaptToWeatherId;
  TOnWeatherClick OnWeatherClick;

  const std::string& Key() const noexcept { return FKey; }
  void setKey(const std::string& Value);
  const std::string& Lang() const noexcept { return FLang; }
  void setLang(const std::string& Value);
  const std::string& LocalCache() const noexcept { return FLocalCache; }
  void setLocalCache(const std::string& Value);
  TOpenWeatherUnits Units() const noexcept { return FUnits; }
  void setUnits(TOpenWeatherUnits Value);
  int32_t MaxCallByMinute() const noexcept { return FMaxCallByMinute; }
  void setMaxCallByMinute(int32_t Value);
  int32_t MaxMinutesInCache() const noexcept { return FMaxMinutesInCache; }
  void setMaxMinutesInCache(int32_t Value);
  TLWMapZip* MapZip() const noexcept { return FMapZip; }
  void setMapZip(TLWMapZip* Value);

private:
  template <typename F>
  void forEachClient(F f);

  std::unique_ptr<TLWForecast> FForecast;
  std::unique_ptr<TLWForecastDaily> FDaily;
  std::unique_ptr<TLWWeather> FNow;
  std::string FKey;
  std::string FLang = "fr";
  std::string FLocalCache;
  TOpenWeatherUnits FUnits = metric;
  int32_t FMaxCallByMinute = 60;
  int32_t FMaxMinutesInCache = 60;
  TLWMapZip* FMapZip = nullptr;
};

}  // namespace orvane
ORVANE_PUBLIC_END
