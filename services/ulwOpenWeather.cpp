// The weather client: URLs, the disk cache and archive, the rate limit and the records of an
// answer. Locks: every member takes the client's own re-entrant lock; while it is held the
// client waits for the network, the disk, the archive's lock and, at the rate limit, the clock.
// It never waits for another client or for the main thread.
#include "services/ulwOpenWeather.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "core/ulwHttp.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"
#include "platform/lwStreams.h"
#include "services/ulwOpenWeather_reader.h"
#include "tiles/ulwMapZip.h"

namespace orvane {

// Turns a request such as a city name or a position into one URL, gets the text for it and keeps
// the resulting records until the next request replaces them. Control runs from the request
// methods through Query, which builds the URL, to fetch, which tries the cache and then the
// network and has readAnswer fill the records. Errors found on the way go through fail, so
// records, count, status and reason change together. The derived clients differ in API name and
// parameters, and share the path through Query. TLWOpenWeather copies its settings to three
// clients, each with its own lock, answer and call times.
TLWGlobalString _OPENWEATHER_API_URL("https://api.openweathermap.org/data/2.5/");
TLWGlobalString _OPENWEATHER_ICON_URL("https://openweathermap.org/img/w/%s.png");

namespace {

namespace fs = std::filesystem;

// Names both the folder on disk and the prefix of the archive's entries, so a change here leaves
// the files and entries stored so far unfound.
constexpr const char* kCacheFolder = "OPENWEATHER";
constexpr int64_t kRateWindowMs = 60000;
// The start of an error page kept in LastError.
constexpr size_t kErrorBodyChars = 512;

using TGuard = std::lock_guard<std::recursive_mutex>;

// A query value percent-encoded; the commas between the items of a list stay.
std::string encodeValue(const std::string& Value) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = Value.find(',', start);
    // Each piece between commas is encoded alone: "a&b,uk" becomes "a%26b" and "uk" around an
    // untouched comma. After a trailing comma start equals the size, for which substr gives an
    // empty string instead of throwing.
    out += doURLEncode(Value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

// Keeps NaN and infinities out of the URLs; callers test with it before they format a coordinate.
bool finite(double A, double B) { return std::isfinite(A) && std::isfinite(B); }

// The id, name and position of an answer's place: its own, else its city block's.
void placeOf(const TOpenWeatherAnswer& A, TOpenWeatherData& Data) {
  const TOpenWeatherItem& top = A.Top;
  const TOpenWeatherItem& city = A.City;
  // Id, name and position are chosen independently, so a record can take its id from the top level
  // and its name from the city block. A field given by neither is left as it was, so callers set
  // their default beforehand.
  if (top.HasId || city.HasId) Data.id = top.HasId ? top.Data.id : city.Data.id;
  if (top.HasName || city.HasName) Data.name = top.HasName ? top.Data.name : city.Data.name;
  if (top.HasLat) Data.coord = top.Data.coord;
  else if (city.HasLat) Data.coord = city.Data.coord;
}

std::string latLngParams(double Lat, double Lng) {
  return "lat=" + DoubleToStr(Lat) + "&lon=" + DoubleToStr(Lng);
}

}  // namespace

// ---- TLWBaseOpenWeather ------------------------------------------------------------------------

TLWBaseOpenWeather::TLWBaseOpenWeather()
    : FBaseFilenameIcon(_OPENWEATHER_ICON_URL.get()),
      FHttp(std::make_unique<TulwHttp>()),
      FApi(_OPENWEATHER_API_URL.get()) {
  ApplyServiceLimits(FHttp->Client(), skWeather);
}

// Defined here because the header forward-declares TulwHttp, and unique_ptr needs the complete
// type to delete it.
TLWBaseOpenWeather::~TLWBaseOpenWeather() = default;

std::string TLWBaseOpenWeather::ApiUrl() const {
  TGuard g(FLock);
  return FApi + FApiName + "?";
}

// Leaves FLastStatus and FLastError alone, because readAnswer calls this after fetch has stored
// the status of the answer being read.
void TLWBaseOpenWeather::ClearAnswer() {
  FCount = 0;
  FArrayData.clear();
  FJsonResponse.clear();
}

void TLWBaseOpenWeather::fail(int32_t Status, std::string Reason) {
  ClearAnswer();
  FLastStatus = Status;
  FLastError = std::move(Reason);
}

int32_t TLWBaseOpenWeather::Query(const std::string& params) {
  TGuard g(FLock);
  // Cleared before anything can fail, so a failed request never shows the records of the one
  // before.
  ClearAnswer();
  FLastStatus = 0;
  FLastError.clear();
  // The whole URL also names the cache entry, so key, language and units each separate the
  // entries: one city asked for in metric and in imperial is stored twice. With standard units no
  // parameter is added.
  std::string url = ApiUrl() + params + "&appid=" + encodeValue(FKey) + "&lang=" + encodeValue(FLang);
  if (FUnits == metric) url += "&units=metric";
  else if (FUnits == imperial) url += "&units=imperial";
  std::string answer;
  if (!fetch(url, answer)) return 0;
  return FCount;
}

bool TLWBaseOpenWeather::waitForCallSlot() {
  while (true) {
    // Tested on every turn, so an Abort set during the wait is noticed after the current 10 ms
    // sleep.
    if (FHttp->Abort()) return false;
    const int64_t now = NowMs();
    const int32_t limit = FMaxCallByMinute;
    // A call made at 1000 ms is dropped once the clock reads 61000, since 1000 <= 61000 - 60000;
    // at 60999 it still counts.
    std::erase_if(FCallTimes, [now](int64_t t) { return t <= now - kRateWindowMs; });
    if (limit <= 0 || static_cast<int64_t>(FCallTimes.size()) < limit) {
      // Recorded before the request is sent, so requests that fail use up a slot too. Calls are
      // also recorded without a limit, so one set later counts those of the last minute.
      FCallTimes.push_back(now);
      return true;
    }
    // The client's lock stays held while sleeping, so another thread's setter or getter on this
    // client waits as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TLWBaseOpenWeather::fetch(const std::string& Url, std::string& Answer) {
  TServiceCacheEntry cache;
  // The archive is consulted only inside this block; without a cache folder, FMapZip has no
  // effect.
  if (!FLocalCache.empty()) {
    const std::string crc = Crc32Str(Url);
    const int32_t minutes = FMaxMinutesInCache;
    cache.File = FLocalCache + crc;
    // The age is given in days: 60 minutes are 60 / 1440, about 0.042. A setting of 0 or less
    // becomes 0.
    cache.MaxAgeDays = minutes > 0 ? minutes / 1440.0 : 0;
    cache.Archive = ArchivedAnswer(FMapZip, std::string(kCacheFolder) + "/" + crc);
    // A cached text that is no weather answer (damaged on disk) is fetched again.
    if (cache.Read(Answer) && readAnswer(Answer)) {
      FLastStatus = 200;
      return true;
    }
  }

  // A cached text that did not read has left its reason here through fail; the network attempt
  // must start without it.
  FLastError.clear();
  // Comes after the cache lookup, so an answer found there takes no slot.
  if (!waitForCallSlot()) {
    fail(-1, "the request was abandoned");
    return false;
  }
  const TServiceAnswer got = ServiceRequest(*FHttp, "weather service", Url);
  Answer = got.Text();
  if (!got.Ok()) {
    fail(got.Status, got.Error);
    return false;
  }
  // Stored before the text is read, because readAnswer reports its failures with FLastStatus: an
  // HTML page sent with status 200 ends as status 200 plus the reason.
  FLastStatus = got.Status;
  if (!readAnswer(Answer)) return false;
  // Reached only once the text has been read successfully; writing it earlier would store error
  // texts under this URL.
  cache.Write(Answer);
  return true;
}

bool TLWBaseOpenWeather::readAnswer(const std::string& Answer) {
  // The text is read into a local answer, and the members change only once the outcome is known.
  TOpenWeatherAnswer a;
  std::string error;
  if (!ReadOpenWeatherAnswer(Answer, FBaseFilenameIcon, a, error)) {
    fail(FLastStatus, error + ": " + Answer.substr(0, kErrorBodyChars));
    return false;
  }
  // Compared as a number, so "200" and "200.0" both pass. A "cod" that is no number becomes 0 and
  // is refused, while an answer without one is accepted.
  if (!a.Cod.empty() && StrToDoubleDef(a.Cod, 0) != 200) {
    fail(FLastStatus, "the service answered " + a.Cod + (a.Message.empty() ? "" : ": " + a.Message));
    return false;
  }
  ClearAnswer();
  if (a.HasCount && a.ListCount > 0) {
    // The announced count and the items really read may differ, so the smaller wins: a count of 40
    // with 38 items gives 38 records. A positive count with no items gives no records, yet still
    // counts as a successful answer.
    const size_t n = std::min<size_t>(a.Items.size(), static_cast<size_t>(a.ListCount));
    FArrayData.reserve(n);
    // Only Data is moved out; the HasLat flags stay valid in a.Items for the tests below.
    for (size_t i = 0; i < n; ++i) FArrayData.push_back(std::move(a.Items[i].Data));
    if (!FArrayData.empty()) {
      // Items without a position (forecasts) take the place of the answer: the first from the
      // whole answer, the others from the first.
      if (!a.Items[0].HasLat) {
        FArrayData[0].coord = TLatLng{-77, -77};
        // In a forecast the place usually stands once, outside the list, so it is copied into the
        // first record here. This must precede the loop below, which copies from that record.
        placeOf(a, FArrayData[0]);
      }
      for (size_t i = 1; i < n; ++i) {
        // The latitude alone decides: an item with its own position keeps its id and name as well,
        // and one without takes all three from the first record.
        if (a.Items[i].HasLat) continue;
        FArrayData[i].coord = FArrayData[0].coord;
        FArrayData[i].id = FArrayData[0].id;
        FArrayData[i].name = FArrayData[0].name;
      }
    }
  } else {
    // No list: the answer is one record (a record without date when it holds no weather).
    FArrayData.push_back(a.Top.HasDt ? std::move(a.Top.Data) : TOpenWeatherData{});
  }
  FCount = static_cast<int32_t>(FArrayData.size());
  FJsonResponse = Answer;
  return true;
}

int32_t TLWBaseOpenWeather::QueryWithApiName(const std::string& ApiName, const std::string& Default,
                                             const std::string& params) {
  // Held across the change of name, the request and the change back, so no other thread's Query
  // can run with the temporary name.
  TGuard g(FLock);
  FApiName = ApiName;
  const int32_t n = Query(params);
  FApiName = Default;
  return n;
}

bool TLWBaseOpenWeather::JsonToOpenWeatherData(std::string_view text, TOpenWeatherData& data) const {
  data = TOpenWeatherData{};
  TOpenWeatherAnswer a;
  std::string error;
  // Only BaseFilenameIcon takes the lock, briefly; the parsing works on locals and leaves the
  // client's last answer untouched.
  if (!ReadOpenWeatherAnswer(text, BaseFilenameIcon(), a, error) || !a.Top.HasDt) return false;
  data = std::move(a.Top.Data);
  return a.Top.HasWeather;
}

void TLWBaseOpenWeather::JsonToOpenWeatherDataIdNameCoord(std::string_view text, TOpenWeatherData& data,
                                                          bool reset) const {
  if (reset) data = TOpenWeatherData{};
  // The position is set back even when reset is false; id and name then survive if the text gives
  // none.
  data.coord = TLatLng{-77, -77};
  TOpenWeatherAnswer a;
  std::string error;
  if (ReadOpenWeatherAnswer(text, BaseFilenameIcon(), a, error)) placeOf(a, data);
}

void TLWBaseOpenWeather::setLocalCache(const std::string& folder) {
  TGuard g(FLock);
  if (folder.empty()) {
    FLocalCache.clear();
    return;
  }
  std::string base = folder;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  // The cast is needed where the path's native character is wide, as on Windows. With "/" as
  // separator, "/tmp/maps//" ends up as "/tmp/maps/OPENWEATHER/".
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  FLocalCache = base + sep + kCacheFolder + sep;
}

// Returns the extended path, not the folder that was set; passing it back to setLocalCache would
// append the cache folder a second time.
std::string TLWBaseOpenWeather::LocalCache() const {
  TGuard g(FLock);
  return FLocalCache;
}
std::string TLWBaseOpenWeather::BaseFilenameIcon() const {
  TGuard g(FLock);
  return FBaseFilenameIcon;
}
// The template is applied while an answer is read, so records already held keep their old icon
// URLs.
void TLWBaseOpenWeather::setBaseFilenameIcon(const std::string& Value) {
  TGuard g(FLock);
  FBaseFilenameIcon = Value;
}
int32_t TLWBaseOpenWeather::MaxCallByMinute() const {
  TGuard g(FLock);
  return FMaxCallByMinute;
}
void TLWBaseOpenWeather::setMaxCallByMinute(int32_t Value) {
  TGuard g(FLock);
  FMaxCallByMinute = Value;
}
TOpenWeatherDataArray TLWBaseOpenWeather::Data() const {
  TGuard g(FLock);
  return FArrayData;
}
int32_t TLWBaseOpenWeather::Count() const {
  TGuard g(FLock);
  return FCount;
}
std::string TLWBaseOpenWeather::JSonResponse() const {
  TGuard g(FLock);
  return FJsonResponse;
}
std::string TLWBaseOpenWeather::Key() const {
  TGuard g(FLock);
  return FKey;
}
void TLWBaseOpenWeather::setKey(const std::string& Value) {
  TGuard g(FLock);
  FKey = Value;
}
std::string TLWBaseOpenWeather::Api() const {
  TGuard g(FLock);
  return FApi;
}
// ApiUrl joins this and the API name without a separator, so the value must end with "/".
void TLWBaseOpenWeather::setApi(const std::string& Value) {
  TGuard g(FLock);
  FApi = Value;
}
std::string TLWBaseOpenWeather::Lang() const {
  TGuard g(FLock);
  return FLang;
}
void TLWBaseOpenWeather::setLang(const std::string& Value) {
  TGuard g(FLock);
  FLang = Value;
}
TOpenWeatherUnits TLWBaseOpenWeather::Units() const {
  TGuard g(FLock);
  return FUnits;
}
void TLWBaseOpenWeather::setUnits(TOpenWeatherUnits Value) {
  TGuard g(FLock);
  FUnits = Value;
}
int32_t TLWBaseOpenWeather::MaxMinutesInCache() const {
  TGuard g(FLock);
  return FMaxMinutesInCache;
}
// Age is judged when an entry is read, so a new value also applies to entries already on disk.
void TLWBaseOpenWeather::setMaxMinutesInCache(int32_t Value) {
  TGuard g(FLock);
  FMaxMinutesInCache = Value;
}
TLWMapZip* TLWBaseOpenWeather::MapZip() const {
  TGuard g(FLock);
  return FMapZip;
}
// The pointer is kept without ownership; the archive must outlive its use here, or be replaced by
// nullptr first.
void TLWBaseOpenWeather::setMapZip(TLWMapZip* Value) {
  TGuard g(FLock);
  FMapZip = Value;
}
int32_t TLWBaseOpenWeather::LastStatus() const {
  TGuard g(FLock);
  return FLastStatus;
}
std::string TLWBaseOpenWeather::LastError() const {
  TGuard g(FLock);
  return FLastError;
}

// ---- Requests by city, postal code, id and position ---------------------------------------------

int32_t TLWBaseWeather::ByCity(const std::string& City) { return Query("q=" + encodeValue(City)); }
int32_t TLWBaseWeather::ByZipCode(const std::string& ZipCode) { return Query("zip=" + encodeValue(ZipCode)); }
int32_t TLWBaseWeather::ById(const std::string& id) { return Query("id=" + encodeValue(id)); }
int32_t TLWBaseWeather::ById(int32_t id) { return Query("id=" + std::to_string(id)); }

int32_t TLWBaseWeather::ByLatLng(double Lat, double Lng) {
  TGuard g(FLock);
  if (!finite(Lat, Lng)) {
    // Status 0 tells that no request was made. The lock is taken before the test because fail
    // changes the shared answer.
    fail(0, "the position is not a number");
    return 0;
  }
  return Query(latLngParams(Lat, Lng));
}

TOpenWeatherData TLWBaseWeather::firstRecord(int32_t Count) const {
  if (Count <= 0) return TOpenWeatherData{};
  TGuard g(FLock);
  const TOpenWeatherDataArray data = Data();
  return data.empty() ? TOpenWeatherData{} : data.front();
}

TOpenWeatherData TLWBaseWeather::Weather(double lat, double lng) {
  TGuard g(FLock);
  // Without the outer lock another thread could run its own request between ByLatLng and
  // firstRecord, and this call would return that thread's record.
  return firstRecord(ByLatLng(lat, lng));
}

TOpenWeatherData TLWBaseWeather::Weather(const std::string& city) {
  TGuard g(FLock);
  return firstRecord(ByCity(city));
}

TOpenWeatherData TLWBaseWeather::Weather(int32_t id) {
  TGuard g(FLock);
  return firstRecord(ById(id));
}

// ---- Current weather, forecasts ------------------------------------------------------------------

TLWWeather::TLWWeather() { FApiName = "weather"; }

int32_t TLWWeather::ByGroupId(const std::string& ids) {
  return QueryWithApiName("group", "weather", "id=" + encodeValue(ids));
}

int32_t TLWWeather::ByBox(double NorthEastLat, double NorthEastLng, double SouthWestLat, double SouthWestLng,
                          int32_t Zoom) {
  TGuard g(FLock);
  if (!finite(NorthEastLat, NorthEastLng) || !finite(SouthWestLat, SouthWestLng)) {
    fail(0, "the box is not a number");
    return 0;
  }
  // The arguments come north-east and latitude first, the URL wants south-west and longitude
  // first: corners (49, 3) and (48, 2) with zoom 10 go out in the order 2, 48, 3, 49, 10.
  return QueryWithApiName("box/city", "weather",
                          "bbox=" + DoubleToStr(SouthWestLng) + "," + DoubleToStr(SouthWestLat) + "," +
                              DoubleToStr(NorthEastLng) + "," + DoubleToStr(NorthEastLat) + "," +
                              std::to_string(Zoom));
}

int32_t TLWWeather::Around(double Lat, double Lng, int32_t MaxCity) {
  TGuard g(FLock);
  // Tested before the position, so asking for no cities clears the answer with an empty reason,
  // even if the position is not a number.
  if (MaxCity <= 0) {
    fail(0, "");
    return 0;
  }
  if (!finite(Lat, Lng)) {
    fail(0, "the position is not a number");
    return 0;
  }
  // A request for 200 cities is sent as cnt=50.
  return QueryWithApiName("find", "weather",
                          latLngParams(Lat, Lng) + "&cnt=" + std::to_string(std::min(MaxCity, 50)));
}

TLWForecast::TLWForecast() { FApiName = "forecast"; }

TLWForecastDaily::TLWForecastDaily() { FApiName = "forecast/daily"; }

// This class derives from TLWBaseOpenWeather directly, so it repeats the requests it offers and
// has neither ByZipCode nor Weather.
int32_t TLWForecastDaily::ByCity(const std::string& City) { return Query("q=" + encodeValue(City)); }
int32_t TLWForecastDaily::ById(const std::string& id) { return Query("id=" + encodeValue(id)); }
int32_t TLWForecastDaily::ById(int32_t id) { return Query("id=" + std::to_string(id)); }

int32_t TLWForecastDaily::ByLatLng(double Lat, double Lng) {
  TGuard g(FLock);
  if (!finite(Lat, Lng)) {
    fail(0, "the position is not a number");
    return 0;
  }
  return Query(latLngParams(Lat, Lng));
}

// ---- The facade ----------------------------------------------------------------------------------

TLWOpenWeather::TLWOpenWeather()
    : FForecast(std::make_unique<TLWForecast>()),
      FDaily(std::make_unique<TLWForecastDaily>()),
      FNow(std::make_unique<TLWWeather>()) {}

TLWOpenWeather::~TLWOpenWeather() = default;

// No lock spans the three calls, so another thread can briefly find the clients with different
// settings. A client busy with a request holds up the setter until that request ends.
template <typename F>
void TLWOpenWeather::forEachClient(F f) {
  f(static_cast<TLWBaseOpenWeather&>(*FForecast));
  f(static_cast<TLWBaseOpenWeather&>(*FDaily));
  f(static_cast<TLWBaseOpenWeather&>(*FNow));
}

void TLWOpenWeather::setKey(const std::string& Value) {
  FKey = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setKey(Value); });
}
void TLWOpenWeather::setLang(const std::string& Value) {
  FLang = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setLang(Value); });
}
// The facade keeps the folder as given, while each client stores the path extended by its cache
// folder.
void TLWOpenWeather::setLocalCache(const std::string& Value) {
  FLocalCache = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setLocalCache(Value); });
}
// The facade's initial values equal those of the clients, so its constructor passes nothing on; a
// default changed in one class must be changed in the other.
void TLWOpenWeather::setUnits(TOpenWeatherUnits Value) {
  FUnits = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setUnits(Value); });
}
// The limit applies to each client separately: a value of 60 lets the three together send up to
// 180 requests a minute.
void TLWOpenWeather::setMaxCallByMinute(int32_t Value) {
  FMaxCallByMinute = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setMaxCallByMinute(Value); });
}
void TLWOpenWeather::setMaxMinutesInCache(int32_t Value) {
  FMaxMinutesInCache = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setMaxMinutesInCache(Value); });
}
void TLWOpenWeather::setMapZip(TLWMapZip* Value) {
  FMapZip = Value;
  forEachClient([&](TLWBaseOpenWeather& c) { c.setMapZip(Value); });
}

}  // namespace orvane
