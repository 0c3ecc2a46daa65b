// Air quality of a map: station markers, the tile overlay and the feeds.
#include "services/ulwAirQuality.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/ulwOrvaneControl.h"
#include "core/lwtJSON_tree.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_observer.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_marker.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

// Turns air-quality answers into coloured markers and city records, and ties them to a map. The
// free functions only parse and colour and need no map. The class sends each request through load,
// which stores its record in FDataList and hands the address to the map's worker; the completion
// comes back to doJson, which picks the handling from the record's flags. For the layer this
// closes a loop: doMapEndMove asks through getJSONMap, doJson draws through showStations and then
// calls doMapEndMove again. FWaitingStations holds that loop to one request at a time, and FAlive
// stops completions that arrive after the object or its map has gone.
constinit TLWGlobalString _AIRQUALITY_API_URL{"https://api.waqi.info"};

namespace {

constexpr const char* kGroupName = "TLWAirQuality";

// The destructor, load and doJson ask this because a map in teardown can still be pointed to by
// FMap.
bool airMapDestroying(const TOrvaneControl* Map) { return static_cast<const ui::TComponent*>(Map)->Destroying(); }

// A member's number, also when the service writes it as a text ("97"); false when it is neither.
bool airNumberOf(const TLWJsonTree::TNode* Node, double& Value) {
  // A missing member arrives as null and simply fails. Value is written only on success, so a
  // caller's preset default survives a failed read.
  if (Node == nullptr) return false;
  if (TLWJsonTree::Number(Node, Value)) return true;
  if (Node->Kind != TLWJsonTree::jkString) return false;
  const std::string text = TLWJsonTree::String(Node);
  double v = 0;
  // NaN must stop here: it compares false with everything, so it would pass a range test written
  // as "below the minimum or above the maximum".
  if (!IsNumeric(text, v) || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

// The tree of an answer whose "status" is the text "ok"; its reason otherwise.
bool okAnswer(TLWJsonTree& Tree, const std::string& JSON, std::string& Error) {
  if (!Tree.Parse(JSON)) {
    Error = "air quality: the answer is no JSON object";
    return false;
  }
  const TLWJsonTree::TNode* status = Tree.Member(Tree.Root(), "status");
  if (status == nullptr || status->Kind != TLWJsonTree::jkString || TLWJsonTree::String(status) != "ok") {
    const TLWJsonTree::TNode* data = Tree.Member(Tree.Root(), "data");
    // A refused request may carry its reason as a text in "data". Status "error" with data
    // "Invalid key" reads "air quality: status 'error': Invalid key"; data of another kind adds
    // nothing.
    std::string why = data != nullptr && data->Kind == TLWJsonTree::jkString ? TLWJsonTree::String(data) : "";
    Error = "air quality: status '" + (status != nullptr ? TLWJsonTree::String(status) : std::string()) + "'";
    if (!why.empty()) Error += ": " + why;
    return false;
  }
  return true;
}

}  // namespace

std::string AirQualityStyle(TAirQualityIndex Index) {
  switch (Index) {
    case usepa_aqi: return "usepa-aqi";
    case usepa_pm25: return "usepa-pm25";
    case usepa_10: return "usepa-10";
    case usepa_o3: return "usepa-o3";
    case usepa_no2: return "usepa-no2";
    case usepa_so2: return "usepa-so2";
    case usepa_co: return "usepa-co";
    case asean_pm10: return "usepa-pm10";
  }
  // Reached by a value outside the enumerators, such as one cast from a number. With no default
  // label in the switch, a compiler can still warn when a new enumerator lacks its case.
  return "usepa-aqi";
}

int64_t AirQualityRound(double Value) {
  // -1 lies below the first band, so AirQualityLevel puts NaN, infinities and huge values in
  // aqlHazardous.
  if (!std::isfinite(Value)) return -1;
  // Halves go up for negatives too: -0.5 becomes 0 and stays in the first band, where std::round
  // would give -1 and the last one.
  const double r = std::floor(Value + 0.5);
  // Converting a double that does not fit in int64_t is undefined, so the bound has to come before
  // the cast.
  if (r > 1e15 || r < -1e15) return -1;
  return static_cast<int64_t>(r);
}

TAirQualityLevel AirQualityLevel(double Value) {
  // The bands are compared on the rounded integer, which leaves no gap between them: 100.4 counts
  // as 100 and 100.5 as 101.
  const int64_t c = AirQualityRound(Value);
  if (c >= 0 && c <= 50) return aqlGood;
  if (c >= 51 && c <= 100) return aqlModerate;
  if (c >= 101 && c <= 150) return aqlUnhealthySensitive;
  if (c >= 151 && c <= 200) return aqlUnhealthy;
  if (c >= 201 && c <= 300) return aqlVeryUnhealthy;
  return aqlHazardous;
}

TAlphaColor AirQualityColor(double Value, const TAirQualityPalette& Palette) {
  const TAirQualityLevel level = AirQualityLevel(Value);
  // The last level has no next colour: Palette[level + 1] below would read past the sixth entry.
  if (level == aqlHazardous) return Palette[aqlHazardous];
  // The level number gives the start, as bands 0 to 4 begin at multiples of 50. For 175 the level
  // is 3, start 150 and ratio 0.5; for 250 the level is 4, start 200, width 100 and ratio 0.5
  // again.
  const double start = level == aqlGood ? 0 : 50.0 * static_cast<int>(level);
  const double width = level == aqlVeryUnhealthy ? 100 : 50;
  // The band comes from the rounded value but the ratio from the raw one, so it can fall slightly
  // outside 0..1: 50.49 is still in the first band with 1.0098, and -0.4 gives -0.008.
  const double ratio = std::clamp((Value - start) / width, 0.0, 1.0);
  return DegradeColor(Palette[level], Palette[level + 1], ratio);
}

// Stations is emptied first, so a failure leaves no entries of an earlier answer. One bad entry
// does not fail the answer: it is skipped and the rest are kept.
bool AirQualityStations(const std::string& JSON, std::vector<TAirQualityStation>& Stations, std::string* Error) {
  Stations.clear();
  TLWJsonTree tree;
  std::string why;
  if (!okAnswer(tree, JSON, why)) {
    if (Error != nullptr) *Error = why;
    return false;
  }
  const TLWJsonTree::TNode* data = tree.Member(tree.Root(), "data");
  if (data == nullptr || data->Kind != TLWJsonTree::jkArray) {
    if (Error != nullptr) *Error = "air quality: the answer holds no station list";
    return false;
  }
  Stations.reserve(data->Count);
  tree.ForEach(data, [&](const TLWJsonTree::TNode* item) {
    if (item->Kind != TLWJsonTree::jkObject) return;
    TAirQualityStation s;
    if (!airNumberOf(tree.Member(item, "lat"), s.Lat) || !airNumberOf(tree.Member(item, "lon"), s.Lng)) return;
    // A position off the globe is treated like a missing one, and the station is left out.
    if (s.Lat < -90 || s.Lat > 90 || s.Lng < -180 || s.Lng > 180) return;
    if (!airNumberOf(tree.Member(item, "aqi"), s.Aqi)) s.Aqi = 0;
    // The station's name is in its "station" object; older answers give it beside the position.
    const TLWJsonTree::TNode* name = tree.Member(tree.Member(item, "station"), "name");
    if (name == nullptr) name = tree.Member(item, "name");
    s.Name = TLWJsonTree::String(name);
    Stations.push_back(std::move(s));
  });
  if (Error != nullptr) Error->clear();
  return true;
}

// The status sets Ok but does not stop the reading: if the text parsed and holds a "data" object,
// its fields are filled even when the result is false. City is reset first, so nothing of a
// previous feed remains. Query is left empty here.
bool JsonToAQCity(const std::string& JSON, TAirQualityCity& City, const TAirQualityPalette& Palette) {
  City = TAirQualityCity{};
  City.JSON = JSON;
  TLWJsonTree tree;
  std::string why;
  const bool ok = okAnswer(tree, JSON, why);
  City.Ok = ok;
  const TLWJsonTree::TNode* data = tree.Member(tree.Root(), "data");
  if (data == nullptr || data->Kind != TLWJsonTree::jkObject) {
    // Without data the level keeps its default aqlGood, and the colour is that of value 0, so the
    // two agree.
    City.LevelColor = AirQualityColor(0, Palette);
    return City.Ok;
  }
  const TLWJsonTree::TNode* city = tree.Member(data, "city");
  const TLWJsonTree::TNode* geo = tree.Member(city, "geo");
  double lat = 0, lng = 0;
  // Both coordinates must read before either is stored; otherwise the position keeps its sentinel
  // in both fields instead of being half filled.
  if (airNumberOf(tree.Item(geo, 0), lat) && airNumberOf(tree.Item(geo, 1), lng)) {
    City.latitude = lat;
    City.longitude = lng;
  }
  City.Name = TLWJsonTree::String(tree.Member(city, "name"));
  // Must be read before the "iaqi" loop, which compares each key with this name to find the
  // dominant value.
  City.DominantPollutant.Name = TLWJsonTree::String(tree.Member(data, "dominentpol"));
  City.DominantPollutant.value = 0;
  const TLWJsonTree::TNode* iaqi = tree.Member(data, "iaqi");
  if (iaqi != nullptr && iaqi->Kind == TLWJsonTree::jkObject) {
    tree.ForEach(iaqi, [&](const TLWJsonTree::TNode* item) {
      TAirQualityItem entry;
      if (!airNumberOf(tree.Member(item, "v"), entry.value)) entry.value = 0;
      const std::string key(item->Key);
      if (key == "h") {
        entry.Name = "Humidity";
      } else if (key == "w") {
        entry.Name = "Wing";
      } else if (key == "p") {
        entry.Name = "Pressure";
      } else if (key == "t") {
        entry.Name = "Temperature";
      } else {
        entry.Name = key;
        // The dominant value comes from the pollutant entry with the same key. With dominant
        // "pm25" and a pm25 entry of 97, the value is 97, the level aqlModerate and the blend (97
        // - 50) / 50 = 0.94. If no entry matches, it stays 0 and the level is aqlGood.
        if (key == City.DominantPollutant.Name) City.DominantPollutant.value = entry.value;
        City.Pollutants.push_back(std::move(entry));
        return;
      }
      City.Weather.push_back(std::move(entry));
    });
  }
  const TLWJsonTree::TNode* time = tree.Member(data, "time");
  City.IsoTime = TLWJsonTree::String(tree.Member(time, "iso"));
  double seconds = 0;
  // A time beyond the year 9999 (or not finite) is no time: it is left at 0.
  if (airNumberOf(tree.Member(time, "v"), seconds) && std::fabs(seconds) < 253402300800.0)
    City.Time = UnixToDateTime(static_cast<int64_t>(seconds));
  City.level = AirQualityLevel(City.DominantPollutant.value);
  City.LevelColor = AirQualityColor(City.DominantPollutant.value, Palette);
  return City.Ok;
}

// ---- TLWAirQuality ----------------------------------------------------------------------------

TLWAirQuality::TLWAirQuality(TOrvaneControl* Map)
    : FMap(Map),
      _CACHE_("/AirQualityIndex/"),
      FObserver(std::make_unique<TOrvaneObserver>()),
      FMapObserver(std::make_unique<TOrvaneObserver>()),
      FAlive(std::make_shared<TLWAirQuality*>(this)) {
  // Comes before the null test, so an object made without a map still has its addresses and can
  // parse feeds.
  setUrl({});
  if (FMap == nullptr) return;
  FMapObserver->OnMapFree = [this](TObject*) { mapGone(); };
  FMap->Attach(FMapObserver.get());
  FShapes = FMap->getShapesGroup(kGroupName);
  if (FShapes != nullptr) {
    FShapes->setHintColor(0xFFFFFFFF);
    FShapes->setHintMinWidth(80);
    FShapes->setHintColorShape(true);
    FShapes->setVisible(false);
  }
}

// Both address prefixes are rebuilt together here. The key is not part of them: it is read from
// the map for each request, so a changed key needs no call to this method.
void TLWAirQuality::setUrl(const std::string& Value) {
  FUrl = Value.empty() ? _AIRQUALITY_API_URL.get() : Value;
  while (!FUrl.empty() && FUrl.back() == '/') FUrl.pop_back();
  FUrlFeedGeo = FUrl + "/feed/geo:";
  FUrlMapBounds = FUrl + "/v2/map/bounds?latlng=";
}

TLWAirQuality::~TLWAirQuality() {
  *FAlive = nullptr;
  // Completions still hold raw pointers to these records. The slot was nulled first, so they
  // return before using them.
  FDataList.clear();
  if (FMap != nullptr && !airMapDestroying(FMap)) {
    removeOverlay();
    if (FAttached) FMap->Detach(FObserver.get());
    FMap->Detach(FMapObserver.get());
  }
}

// The map announced its end: the layer goes off, the requests on their way are dropped and the
// map, its group and its overlay are forgotten.
void TLWAirQuality::mapGone() {
  *FAlive = nullptr;
  // The old slot is released and a new one holding null takes its place. FAlive must stay non-null
  // because the destructor writes through it.
  FAlive = std::make_shared<TLWAirQuality*>(nullptr);
  FDataList.clear();
  FShowLayer = false;
  FWaitingStations = false;
  if (FMap != nullptr) {
    if (FAttached) FMap->Detach(FObserver.get());
    FMap->Detach(FMapObserver.get());
  }
  FAttached = false;
  FObserver->OnMapEndMove = nullptr;
  FShapes = nullptr;
  FOverlay = nullptr;
  // Cleared last, as the detaching above needs it. From here on the request methods return at once
  // and key gives an empty text.
  FMap = nullptr;
}

std::string TLWAirQuality::key() const { return FMap != nullptr ? FMap->getAqicnKey() : std::string(); }

void TLWAirQuality::setKey(const std::string& Value) {
  if (FMap != nullptr) FMap->setAqicnKey(Value);
}

// FAttached keeps Attach and Detach paired: showing the layer twice attaches once, and hiding a
// hidden layer detaches nothing. The handler is set again on every activation because getJSONMap
// clears it during a request.
void TLWAirQuality::ActiveObserver(bool Value) {
  if (FMap == nullptr) return;
  if (Value) {
    FObserver->OnMapEndMove = [this](TObject* Sender) { doMapEndMove(Sender); };
    if (!FAttached) FMap->Attach(FObserver.get());
    FAttached = true;
  } else {
    FObserver->OnMapEndMove = nullptr;
    if (FAttached) FMap->Detach(FObserver.get());
    FAttached = false;
  }
}

void TLWAirQuality::removeOverlay() {
  if (FMap == nullptr || FOverlay == nullptr) return;
  // Only the overlay made here: the host may have removed it already.
  if (FMap->OverlayTiles().IndexOfObject(FOverlay) >= 0) FMap->RemoveOverlayTiles(FOverlay);
  FOverlay = nullptr;
}

// Also works as a rebuild when the layer is already shown: the old overlay goes first, then a new
// one is made with the current style. setLayerIndex relies on this.
void TLWAirQuality::setShowLayer(bool Value) {
  removeOverlay();
  FShowLayer = Value;
  if (FMap == nullptr) return;
  if (FShapes != nullptr) {
    if (!Value) {
      const auto updating = UpdateScope(*FShapes, true);
      FShapes->Clear();
    }
    FShapes->setVisible(Value);
  }
  // Makes doMapEndMove ask even when the view equals the last box asked for. Without it, hiding
  // and showing the layer on an unmoved map would leave the group empty.
  FFirstActivate = true;
  ActiveObserver(Value);
  if (!Value) return;
  try {
    FOverlay = FMap->AddOverlayTileServer(tsAqicn);
  } catch (const Exception& E) {
    // A failed overlay does not stop the layer: the stations are still requested below. The reason
    // lasts until the next handled answer overwrites FLastError.
    FOverlay = nullptr;
    FLastError = std::string("air quality: ") + E.what();
  }
  if (FOverlay != nullptr) FOverlay->setMapStyle(AirQualityStyle(FAirQualityIndex));
  // The new overlay's server takes the key.
  setKey(key());
  doMapEndMove(FMap);
}

void TLWAirQuality::setLayerIndex(TAirQualityIndex Value) {
  FAirQualityIndex = Value;
  setShowLayer(FShowLayer);
}

void TLWAirQuality::doMapEndMove(TObject*) {
  if (FMap == nullptr || !FShowLayer || FWaitingStations) return;
  double neLat = 0, neLng = 0, swLat = 0, swLng = 0;
  FMap->BoundingBoxTilesScreen(neLat, neLng, swLat, swLng);
  // Exact comparison of doubles is intended: the same tiles give the same numbers. The box is the
  // last one asked for, not the last one answered, so a failed view is not retried until the map
  // moves or the layer is set again.
  if (!FFirstActivate && neLat == FNELat && neLng == FNELng && swLat == FSWLat && swLng == FSWLng) return;
  FFirstActivate = false;
  getJSONMap(neLat, neLng, swLat, swLng);
}

void TLWAirQuality::getJSONMap(double NELat, double NELng, double SWLat, double SWLng) {
  // One stations request at a time: the slot comes back once its answer is handled.
  FObserver->OnMapEndMove = nullptr;
  // The flag and the box must be set before load, which can call doJson before it returns when the
  // request cannot start. doJson then clears the flag and calls doMapEndMove, which finds the same
  // box and stops; with the box unset it would ask again without end.
  FWaitingStations = true;
  FNELat = NELat;
  FNELng = NELng;
  FSWLat = SWLat;
  FSWLng = SWLng;
  auto data = std::make_unique<TAirQualityData>();
  data->Map = true;
  data->Query = DoubleToStr(NELat) + "," + DoubleToStr(NELng) + "," + DoubleToStr(SWLat) + "," + DoubleToStr(SWLng);
  // Stays open while the request runs; the matching EndUpdate is in the Map branch of doJson.
  if (FShapes != nullptr) FShapes->BeginUpdate();
  const std::string url = FUrlMapBounds + data->Query + "&networks=official&token=" + key();
  load(std::move(data), url);
}

// Unlike the forms that take positions, this one empties the marker group before asking.
void TLWAirQuality::getJSON(const std::string& city) {
  if (city.empty() || FMap == nullptr) return;
  if (FShapes != nullptr) {
    const auto updating = UpdateScope(*FShapes, true);
    FShapes->Clear();
  }
  auto data = std::make_unique<TAirQualityData>();
  data->city = true;
  data->Query = city;
  if (OnRequest) OnRequest(this);
  load(std::move(data), FUrlFeedGeo + doURLEncode(city) + "/?token=" + key());
}

void TLWAirQuality::getJSON(double Lat, double Lng) {
  if (FMap == nullptr) return;
  auto data = std::make_unique<TAirQualityData>();
  data->city = true;
  data->Query = DoubleToStr(Lat) + ";" + DoubleToStr(Lng);
  if (OnRequest) OnRequest(this);
  // The address is built in its own statement because it reads data->Query. Inside the call, the
  // move of data could be evaluated first, as the order of arguments is unspecified.
  const std::string url = FUrlFeedGeo + data->Query + "/?token=" + key();
  load(std::move(data), url);
}

void TLWAirQuality::getJSON(double Lat, double Lng, double lat2, double lng2) {
  if (FMap == nullptr) return;
  // Neither city nor Map is set, which sends the answer to the last part of doJson, where it is
  // checked and passed to OnJson.
  auto data = std::make_unique<TAirQualityData>();
  data->Query = DoubleToStr(Lat) + "," + DoubleToStr(Lng) + "," + DoubleToStr(lat2) + "," + DoubleToStr(lng2);
  if (OnRequest) OnRequest(this);
  const std::string url = FUrlMapBounds + data->Query + "&networks=official&token=" + key();
  load(std::move(data), url);
}

void TLWAirQuality::getJSONStation(double Lat, double Lng, bool hover) {
  if (FMap == nullptr) return;
  auto data = std::make_unique<TAirQualityData>();
  data->city = true;
  data->station = true;
  data->hover = hover;
  data->Query = DoubleToStr(Lat) + ";" + DoubleToStr(Lng);
  if (OnRequest) OnRequest(this);
  const std::string url = FUrlFeedGeo + data->Query + "/?token=" + key();
  load(std::move(data), url);
}

// FDataList owns the record and the raw pointer serves as its identity. When the request cannot
// start, doJson runs inside this call, so callers must finish their own state changes first.
void TLWAirQuality::load(std::unique_ptr<TAirQualityData> Data, const std::string& Url) {
  TAirQualityData* raw = Data.get();
  FDataList.push_back(std::move(Data));
  // The completion may outlive this object, so it holds a weak reference to the slot rather than
  // this.
  std::weak_ptr<TLWAirQuality*> alive = FAlive;
  const TNotifyEvent done = [alive, raw](TObject* Sender) {
    const auto self = alive.lock();
    if (!self || *self == nullptr) return;
    (*self)->doJson(raw, Sender);
  };
  if (FMap == nullptr || airMapDestroying(FMap) || FMap->ASyncLoad(Url, raw, done) < 0) {
    // No worker to run it: handled at once as a failed answer.
    doJson(raw, nullptr);
  }
}

void TLWAirQuality::doJson(TAirQualityData* Data, TObject* Sender) {
  // Data is only compared here, not dereferenced, so a record already dropped from the list is
  // recognised without reading freed memory.
  auto it = std::find_if(FDataList.begin(), FDataList.end(), [Data](const auto& d) { return d.get() == Data; });
  if (it == FDataList.end()) return;
  // Ownership moves to this call: the record lives until the handlers return, and PendingRequests
  // no longer counts it while they run.
  std::unique_ptr<TAirQualityData> data = std::move(*it);
  FDataList.erase(it);
  if (FMap == nullptr || airMapDestroying(FMap)) return;

  std::string error;
  auto* rest = dynamic_cast<TRestData*>(Sender);
  // An answer that does not read is none: the map's request worker must not keep it for the
  // next request of that address.
  const auto forget = [&] {
    if (rest != nullptr && FMap->ThreadRest() != nullptr) FMap->ThreadRest()->RemoveFromCache(rest->Url());
  };
  if (rest != nullptr) {
    const int32_t status = rest->ResponseCode();
    // Status 0 goes with the 2xx codes, so an answer without a status fails here only when its
    // text is empty.
    if (status == 0 || (status >= 200 && status <= 299)) {
      data->response = rest->DataStringResponse();
      if (data->response.empty()) error = "air quality: empty answer";
    } else {
      // The transport's reason (too slow, larger than the cap, the deadline, cut short) or the
      // status with the start of the page, as the request words it.
      error = "air quality: " + (rest->Error().empty() ? "HTTP status " + std::to_string(status) : rest->Error());
    }
  } else {
    error = "air quality: the map's request worker has ended";
  }
  // Stored before the handlers run, so they can read LastError for this answer.
  FLastError = error;
  const std::weak_ptr<TLWAirQuality*> alive = FAlive;
  // Asks the slot through a local weak pointer, because after a callback has freed this object its
  // members can no longer be read.
  const auto gone = [&alive] {
    const auto self = alive.lock();
    return !self || *self == nullptr;
  };

  if (data->city) {
    // After a transport error the response is empty, so FCity becomes an empty record with Ok
    // false. doStation then cannot reuse the earlier feed and asks again.
    const bool ok = JsonToAQCity(data->response, FCity, FPalette);
    if (error.empty() && !ok) {
      TLWJsonTree tree;
      // JsonToAQCity gives no reason, so the answer is parsed a second time just to word the
      // error.
      okAnswer(tree, data->response, FLastError);
      forget();
    }
    if (data->station && ok) {
      // The handler gets a copy, since it may start another feed that overwrites FCity, or free
      // this object.
      const TAirQualityCity copy = FCity;
      if (data->hover) {
        if (OnHover) OnHover(copy);
      } else if (OnClick) {
        OnClick(copy);
      }
    } else if (OnJson) {
      OnJson(FMap, data->Query, data->response);
    }
    return;
  }
  if (data->Map) {
    // Has to be cleared before doMapEndMove is called below, which returns at once while it is
    // set.
    FWaitingStations = false;
    if (error.empty()) {
      if (!showStations(data->response)) forget();
    } else if (FShapes != nullptr) {
      FShapes->Clear();
    }
    if (gone() || FMap == nullptr) return;
    // Closes the update opened in getJSONMap, also when the layer was hidden while the request
    // ran.
    if (FShapes != nullptr) FShapes->EndUpdate(false);
    if (FShowLayer) {
      FObserver->OnMapEndMove = [this](TObject* Sender) { doMapEndMove(Sender); };
      // A view left while the request ran is asked for now.
      doMapEndMove(FMap);
    }
    return;
  }
  // The stations of a box asked by getJSON: an answer that is none (an HTML page, JSON of
  // another shape) is a failure with its reason, and OnJson gets the empty text.
  if (error.empty()) {
    std::vector<TAirQualityStation> stations;
    // The parsed list is thrown away: the call only checks the answer, and OnJson gets the raw
    // text.
    if (!AirQualityStations(data->response, stations, &FLastError)) {
      data->response.clear();
      forget();
    }
  } else {
    data->response.clear();
  }
  if (OnJson) OnJson(FMap, data->Query, data->response);
}

bool TLWAirQuality::showStations(const std::string& Answer) {
  std::vector<TAirQualityStation> stations;
  std::string error;
  if (!AirQualityStations(Answer, stations, &error)) {
    FLastError = error;
    if (FShapes != nullptr) FShapes->Clear();
    return false;
  }
  // The answer itself was good, so true is returned even with no group to draw in; false would
  // make doJson drop it from the worker's cache.
  if (FShapes == nullptr) return true;
  FShapes->Clear();
  for (const TAirQualityStation& s : stations) {
    TLWShapeMarker* marker = FShapes->AddMarker(s.Lat, s.Lng);
    if (marker == nullptr) continue;
    marker->setStyleIcon(siFlat);
    marker->setWidth(FStationSize);
    marker->setHeight(FStationSize);
    const TAlphaColor colour = AirQualityColor(s.Aqi, FPalette);
    marker->setColor(colour);
    marker->setHoverColor(GetHighlightColorBy(colour, 16));
    marker->setHint(s.Name + "\r\n<b>" + DoubleToStr(s.Aqi) + "</b>");
    marker->OnShapeClick = [this](TObject*, TLWShape* Shape) { doClickStation(Shape); };
    marker->OnShapeMouseOver = [this](TObject*, TLWShape* Shape) { doHoverStation(Shape); };
  }
  return true;
}

void TLWAirQuality::doHoverStation(TLWShape* Shape) { doStation(Shape, true); }
void TLWAirQuality::doClickStation(TLWShape* Shape) { doStation(Shape, false); }

void TLWAirQuality::doStation(TLWShape* Shape, bool hover) {
  const TAirQualityEvent& event = hover ? OnHover : OnClick;
  if (!event || Shape == nullptr) return;
  const double lat = Shape->Latitude(), lng = Shape->Longitude();
  // The last feed is reused only when the position it reports equals the marker's exactly. A feed
  // whose position differs in the last digits is asked for again on each hover or click.
  if (FCity.Ok && FCity.latitude == lat && FCity.longitude == lng) {
    const TAirQualityCity copy = FCity;
    event(copy);
    return;
  }
  getJSONStation(lat, lng, hover);
}

// Works on a local record, so neither the last feed read nor LastError changes; only the palette
// is taken from this object.
TAirQualityCity TLWAirQuality::JsonToAirQualityCity(const std::string& JSON) const {
  TAirQualityCity city;
  JsonToAQCity(JSON, city, FPalette);
  return city;
}

}  // namespace orvane
