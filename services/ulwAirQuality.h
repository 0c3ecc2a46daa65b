// Air quality of a map: the measuring stations of the view as markers coloured by their index,
// the air-quality tile overlay styled by a chosen index, and the station and city feeds of the
// air-quality service read into TAirQualityCity records.
//
// Requests, from the endpoint Url (by default _AIRQUALITY_API_URL; setUrl points a client that
// exists elsewhere) with the map's air-quality key (key):
//   stations of a box: <endpoint>/v2/map/bounds?latlng=<NELat>,<NELng>,<SWLat>,<SWLng>
//                      &networks=official&token=<key>
//   feed of a place:   <endpoint>/feed/geo:<lat>;<lng>/?token=<key>   (getJSON(Lat, Lng), the
//                      station requests of the markers; getJSON(city) puts the city's text,
//                      percent-encoded, in place of the position)
// Numbers are written with "." (DoubleToStr). Every request runs on the map's REST worker and is
// handled on the main thread.
//
// Layer. While Visible, the overlay of the built-in provider tsAqicn is shown with the style of
// AirQualityIndex, and every end of a move asks for the stations of the view widened to whole
// tiles (nothing when that box was already asked for). One stations request runs at a time; a
// view left while it ran is asked for as soon as its answer is handled, so the markers always end
// up showing the last view. Each answer replaces the markers of the group "TLWAirQuality": one
// flat marker of StationSize pixels per station with a position, coloured by its index, its
// hover colour that colour lightened by 16, its hint the station's name and "<b>index</b>".
// Hovering or clicking a marker raises OnHover / OnClick with the station's feed (asked for
// unless it is the last feed read); without a handler nothing is asked.
//
// Colours. The index v (a text that is no number, such as "-", counts as 0) falls in a band by c,
// v rounded to the nearest integer with halves rounded up (50.5 is 51, in the second band; 50.49
// is 50): 0-50, 51-100, 101-150, 151-200 blend the palette's colours of the band's level and the
// next by (v - start) / 50, 201-300 levels 4 and 5 by (v - 200) / 100 (a blend never goes past
// either colour); anything else is the last colour. The level of a city follows from its dominant
// pollutant's value by the same bands.
//
// Answers are read as JSON by member name, in any order and layout; missing members give the
// sentinel -77 for a position, 0 for a value and "" for a text.
//
// Failures. Nothing raises. A failed stations answer (no answer, an error status, an answer that
// is no JSON or whose status is not "ok") leaves the group empty; a failed feed answer gives
// OnJson the empty text, and a station feed that is not "ok" goes to OnJson instead of OnHover /
// OnClick. LastError tells why ("" after a good answer): the request's own words for no answer
// ("air quality: no answer from <host>: too slow: ...") or an error status, else what the answer
// lacks. An answer that does not read is dropped from the map's request worker's cache, so the
// next request of that address asks the service again.
//
// Lifetime. The map makes its air-quality object on first use and frees it. When the map is
// being freed the layer is switched off, its requests are dropped unanswered and it forgets the
// map. Threads: main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_observer.h"
#include "platform/lwBitmap.h"
#include "platform/lwDateUtils.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOrvaneControl;
class TLWOverlayTileLayer;
class TLWShapes;
class TLWShape;

// Scheme and host of the air-quality service ("https://api.waqi.info").
extern TLWGlobalString _AIRQUALITY_API_URL;

enum TAirQualityLevel : uint8_t {
  aqlGood, aqlModerate, aqlUnhealthySensitive, aqlUnhealthy, aqlVeryUnhealthy, aqlHazardous
};
enum TAirQualityIndex : uint8_t {
  usepa_aqi, usepa_pm25, usepa_10, usepa_o3, usepa_no2, usepa_so2, usepa_co, asean_pm10
};
using TAirQualityPalette = std::array<TAlphaColor, 6>;

struct TAirQualityItem {
  std::string Name;
  double value = 0;
};

struct TAirQualityCity {
  bool Ok = false;
  std::string Query;
  std::string JSON;
  std::string Name;
  double latitude = -77;
  double longitude = -77;
  TAirQualityItem DominantPollutant;
  std::vector<TAirQualityItem> Pollutants;
  std::vector<TAirQualityItem> Weather;
  std::string IsoTime;
  TDateTime Time = 0;
  TAirQualityLevel level = aqlGood;
  TAlphaColor LevelColor = 0;
};

using TAirQualityEvent = std::function<void(const TAirQualityCity& Sender)>;
using TAirQualityOnJson = std::function<void(TObject* Sender, const std::string& Query, const std::string& JSON)>;

// One request in flight.
class TAirQualityData : public TObject {
public:
  std::string Query;
  std::string response;
  bool Map = false;      // the stations of the view
  bool station = false;  // the feed of one station
  bool hover = false;    // that station is hovered (else clicked)
  bool city = false;     // a feed
};

// One station of a stations answer.
struct TAirQualityStation {
  double Lat = -77, Lng = -77;
  double Aqi = 0;
  std::string Name;
};

// The overlay style of an index ("usepa-aqi", ..., "usepa-pm10" for asean_pm10).
std::string AirQualityStyle(TAirQualityIndex Index);
// v rounded as the bands count it (halves up).
int64_t AirQualityRound(double Value);
// The band of an index value (the level whose colour starts its blend; aqlHazardous outside
// 0..300 once rounded).
TAirQualityLevel AirQualityLevel(double Value);
// The colour of an index value in Palette.
TAlphaColor AirQualityColor(double Value, const TAirQualityPalette& Palette);
// The stations of a stations answer; false, with the reason in Error, when it is no JSON object
// or its status is not "ok" (stations without a position are left out).
bool AirQualityStations(const std::string& JSON, std::vector<TAirQualityStation>& Stations, std::string* Error = nullptr);
// Reads a feed answer into City (see TLWAirQuality::JsonToAirQualityCity); answers City.Ok.
bool JsonToAQCity(const std::string& JSON, TAirQualityCity& City, const TAirQualityPalette& Palette);

class TLWAirQuality : public TObject {
public:
  explicit TLWAirQuality(TOrvaneControl* Map);
  ~TLWAirQuality() override;
  TLWAirQuality(const TLWAirQuality&) = delete;
  TLWAirQuality& operator=(const TLWAirQuality&) = delete;

  // The palette the levels start with.
  static constexpr TAirQualityPalette DefaultPalette{0xFF0B9D6E, 0xFFFDDF3D, 0xFFFD9D3D,
                                                     0xFFCC0C3D, 0xFF660099, 0xFF7E0023};

  // Feed of a place ("" answers nothing), of a position, and the stations of a box (the raw
  // answer goes to OnJson; the empty text, with LastError saying why, when it is no stations
  // answer).
  void getJSON(const std::string& city);
  void getJSON(double Lat, double Lng);
  void getJSON(double Lat, double Lng, double lat2, double lng2);
  // A new record read from a feed answer: Ok when its status is "ok"; the city's position and
  // name, its dominant pollutant (value from the pollutants), pollutants and weather items
  // ("h" Humidity, "w" Wing, "p" Pressure, "t" Temperature, any other key a pollutant), its time
  // ("iso" and the Unix seconds "v"), level and colour.
  TAirQualityCity JsonToAirQualityCity(const std::string& JSON) const;

  std::string getLegend(TAirQualityLevel Index) const { return FLegends[Index]; }
  void setLegend(TAirQualityLevel Index, const std::string& Value) { FLegends[Index] = Value; }
  TAlphaColor getPalette(TAirQualityLevel Index) const { return FPalette[Index]; }
  void setPalette(TAirQualityLevel Index, TAlphaColor Value) { FPalette[Index] = Value; }
  const TAirQualityPalette& Palette() const noexcept { return FPalette; }

  bool Visible() const noexcept { return FShowLayer; }
  void setShowLayer(bool Value);
  void setVisible(bool Value) { setShowLayer(Value); }
  TAirQualityIndex AirQualityIndex() const noexcept { return FAirQualityIndex; }
  void setLayerIndex(TAirQualityIndex Value);
  void setAirQualityIndex(TAirQualityIndex Value) { setLayerIndex(Value); }
  int32_t StationSize() const noexcept { return FStationSize; }
  void setStationSize(int32_t Value) noexcept { FStationSize = Value; }
  // The map's air-quality key; writing it gives it to every server of the map.
  std::string key() const;
  void setKey(const std::string& Value);

  // The last feed read.
  const TAirQualityCity& city() const noexcept { return FCity; }
  TLWShapes* Shapes() const noexcept { return FShapes; }
  TLWOverlayTileLayer* Overlay() const noexcept { return FOverlay; }
  // Requests not handled yet.
  int32_t PendingRequests() const noexcept { return static_cast<int32_t>(FDataList.size()); }
  const std::string& LastError() const noexcept { return FLastError; }
  // The service's endpoint (scheme and host, _AIRQUALITY_API_URL when the client is made); an
  // empty value gives it back, a final "/" is dropped. Requests made afterwards go there.
  const std::string& Url() const noexcept { return FUrl; }
  void setUrl(const std::string& Value);
  const std::string& UrlFeedGeo() const noexcept { return FUrlFeedGeo; }
  const std::string& UrlMapBounds() const noexcept { return FUrlMapBounds; }
  // The cache sub-folder name (separator, "AirQualityIndex", separator).
  const std::string& CacheFolder() const noexcept { return _CACHE_; }
  TOrvaneControl* Map() const noexcept { return FMap; }

  TAirQualityOnJson OnJson;
  TAirQualityEvent OnClick;
  TAirQualityEvent OnHover;
  TNotifyEvent OnRequest;

private:
  void ActiveObserver(bool Value);
  void doMapEndMove(TObject* Sender);
  void getJSONMap(double NELat, double NELng, double SWLat, double SWLng);
  void getJSONStation(double Lat, double Lng, bool hover);
  void doHoverStation(TLWShape* Shape);
  void doClickStation(TLWShape* Shape);
  void doStation(TLWShape* Shape, bool hover);
  void doJson(TAirQualityData* Data, TObject* Sender);
  void load(std::unique_ptr<TAirQualityData> Data, const std::string& Url);
  // The stations of the answer as the layer's markers; false, with LastError, when it holds none.
  bool showStations(const std::string& Answer);
  void removeOverlay();
  void mapGone();

  std::array<std::string, 6> FLegends{"Good", "Moderate", "Unhealthy for Sensitive Groups", "Unhealthy",
                                      "Very unhealthy", "Hazardous"};
  TLWOverlayTileLayer* FOverlay = nullptr;
  TAirQualityIndex FAirQualityIndex = usepa_aqi;
  TOrvaneControl* FMap;
  std::string _CACHE_;
  TLWShapes* FShapes = nullptr;
  std::vector<std::unique_ptr<TAirQualityData>> FDataList;
  bool FShowLayer = false;
  int32_t FStationSize = 24;
  std::string FUrl;
  std::string FUrlFeedGeo;
  std::string FUrlMapBounds;
  TAirQualityCity FCity;
  TAirQualityPalette FPalette = DefaultPalette;
  double FNELat = 0, FNELng = 0, FSWLat = 0, FSWLng = 0;
  bool FFirstActivate = false;
  // The end-of-move observer (attached while the layer is shown) and the one that hears the map
  // go (attached from creation on).
  std::unique_ptr<TOrvaneObserver> FObserver;
  std::unique_ptr<TOrvaneObserver> FMapObserver;
  bool FAttached = false;
  bool FWaitingStations = false;  // a stations request runs
  std::string FLastError;
  // Cleared when this object goes: completions still on their way then do nothing.
  std::shared_ptr<TLWAirQuality*> FAlive;
};

}  // namespace orvane
ORVANE_PUBLIC_END
