// The map's TomTom services: search, and the traffic-incident layer with its box cache.
#include "services/ulwTomTom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/lwtJSON_tree.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_dates.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_animations.h"
#include "platform/lwClock.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

TLWGlobalString _TOMTOM_SEARCH_URL("https://api.tomtom.com");
TLWGlobalString _TOMTOM_TRAFFIC_URL("https://api.tomtom.com");

namespace {

constexpr double kNone = -77;
// How often a load whose answer the group's loader reads looks whether the reading has ended.
constexpr uint32_t kReadingWatchMs = 50;
// The colour swap of a hovered incident line.
constexpr int64_t kHoverSwapMs = 500;

bool tomTomMapDestroying(const TOrvaneControl* Map) { return static_cast<const ui::TComponent*>(Map)->Destroying(); }

const char* const kCategoryLabels[] = {"Unknown",  "Accident",    "Fog",        "Dangerous Conditions", "Rain",
                                       "Ice",      "Jam",         "Lane Closed", "Road Closed",          "Road Works",
                                       "Wind",     "Flooding",    "Broken Down Vehicle"};

std::string defaultStyle(const std::string& Group) {
  const std::string line = "#" + Group + ".line";
  return line + "{weight:8;bsize:2;hbcolor:light(black,128);bcolor:light(black,48);penStyle:dot;}" + line +
         ".magnitudeOfDelay:0 {color:#BFBFBF}" + line + ".magnitudeOfDelay:1 {color:#F58240}" + line +
         ".magnitudeOfDelay:2 {color:#EB4C13}" + line + ".magnitudeOfDelay:3 {color:#AB0000}" + line +
         ".magnitudeOfDelay:4 {color:#8B837D}";
}

// A property of a shape read as a number (0 when it is none: missing, null, text).
double numberProperty(const TLWShape* Shape, std::string_view Key) {
  const std::string text = Shape->getProperty(Key);
  double v = 0;
  return isStrToDouble(text, v) && std::isfinite(v) ? v : 0;
}

// A text property of a shape ("" for a missing or null one).
std::string textProperty(const TLWShape* Shape, std::string_view Key) {
  std::string text = Shape->getProperty(Key);
  return text == "null" ? std::string() : text;
}

}  // namespace

// ---- Answers -----------------------------------------------------------------------------------

bool TomTomSearchPosition(const std::string& Answer, double& Lat, double& Lng) {
  Lat = kNone;
  Lng = kNone;
  TLWJsonTree tree;
  if (!tree.Parse(Answer)) return false;
  const TLWJsonTree::TNode* results = tree.Member(tree.Root(), "results");
  const TLWJsonTree::TNode* position = tree.Member(tree.Item(results, 0), "position");
  TLWJsonTree::Number(tree.Member(position, "lat"), Lat);
  TLWJsonTree::Number(tree.Member(position, "lon"), Lng);
  return Lat != kNone && Lng != kNone;
}

std::string TomTomSearchError(const std::string& Answer, bool& Failure) {
  Failure = true;
  if (Answer.find_first_not_of(" \t\r\n") == std::string::npos) return "TomTom search: empty answer";
  TLWJsonTree tree;
  if (!tree.Parse(Answer)) return "TomTom search: the answer is not JSON";
  // The service's error document: {"detailedError":{"code","message"}}, or "errorText".
  const TLWJsonTree::TNode* detailed = tree.Member(tree.Root(), "detailedError");
  std::string message = TLWJsonTree::String(tree.Member(detailed, "message"));
  const std::string code = TLWJsonTree::String(tree.Member(detailed, "code"));
  if (message.empty()) message = TLWJsonTree::String(tree.Member(tree.Root(), "errorText"));
  if (!message.empty() || !code.empty())
    return "TomTom search: " + code + (code.empty() || message.empty() ? "" : ": ") + message;
  // JSON of another shape is no search answer: a failure too.
  const TLWJsonTree::TNode* results = tree.Member(tree.Root(), "results");
  if (results == nullptr || results->Kind != TLWJsonTree::jkArray) return "TomTom search: the answer holds no result list";
  Failure = false;
  if (tree.Item(results, 0) == nullptr) return "TomTom search: no result";
  double lat = kNone, lng = kNone;
  if (!TomTomSearchPosition(Answer, lat, lng)) return "TomTom search: the first result has no position";
  return {};
}

bool TomTomIncidentFeatures(const std::string& Answer, std::string& Features) {
  Features.clear();
  TLWJsonTree tree;
  if (!tree.Parse(Answer)) return false;
  const TLWJsonTree::TNode* incidents = tree.Member(tree.Root(), "incidents");
  if (incidents == nullptr || incidents->Kind != TLWJsonTree::jkArray) return false;
  Features.reserve(incidents->Text.size() + 48);
  Features.append("{\"type\":\"FeatureCollection\",\"features\":").append(incidents->Text).append("}");
  return true;
}

// ---- TLWTomTom ---------------------------------------------------------------------------------

TLWTomTom::TLWTomTom(TOrvaneControl* Map) : FTomTomIncident(std::make_unique<TLWTomTomIncident>(Map, this)), FMap(Map) {}

TLWTomTom::~TLWTomTom() = default;

std::string TLWTomTom::key() const { return FMap != nullptr ? FMap->getTomTomKey() : std::string(); }

void TLWTomTom::setKey(const std::string& Value) {
  if (FMap != nullptr && !tomTomMapDestroying(FMap)) FMap->setTomTomKey(Value);
}

bool TLWTomTom::Search(const std::string& Data, double& Lat, double& Lng) {
  FLastError.clear();
  if (Data.empty()) {
    FLastError = "TomTom search: no text";
    return false;
  }
  const std::string localCache = FMap != nullptr ? FMap->LocalCache() : std::string();
  TServiceCacheEntry cache;
  cache.File = ServiceCacheFile(localCache, _CACHE_, Data);
  std::string answer;
  const bool cached = cache.Read(answer);
  if (!cached) {
    const std::string url =
        _TOMTOM_SEARCH_URL.get() + "/search/2/search/" + doURLEncode(Data) + ".json?key=" + key();
    TulwHttp http;
    ApplyServiceLimits(http.Client(), skGeocoding);
    const TServiceAnswer got = ServiceRequest(http, "TomTom search", url);
    SetLastServiceError(got.Error);
    FLastError = got.Error;
    if (!got.Ok()) return false;
    answer = got.Text();
  }
  double lat = kNone, lng = kNone;
  const bool found = TomTomSearchPosition(answer, lat, lng);
  if (!found) {
    // Why: the service's error document (sent with HTTP 200 too) or an answer that is none are
    // failures of the service; no result is an answer that found nothing.
    bool failure = false;
    FLastError = TomTomSearchError(answer, failure);
    SetLastServiceError(failure ? FLastError : std::string());
    if (failure) return false;
  }
  Lat = lat;
  Lng = lng;
  if (found && !cached) cache.Write(answer);
  return found;
}

// ---- TLWTomTomIncident: life ---------------------------------------------------------------------

TLWTomTomIncident::TLWTomTomIncident(TOrvaneControl* Map, const TLWTomTom* Owner)
    : FMap(Map), FOwner(Owner), FObserver(std::make_unique<TOrvaneObserver>()), FAlive(std::make_shared<TLWTomTomIncident*>(this)) {
  for (const char* label : kCategoryLabels) FCategoryLabel.Add(label);
  FStyle = defaultStyle(FGroupName);
  if (FMap == nullptr || tomTomMapDestroying(FMap)) return;
  FIncidentGroup = FMap->getShapesGroup(FGroupName);
  if (FIncidentGroup != nullptr) {
    FIncidentGroup->setProtectToExternClear(true);
    FIncidentGroup->FBubblingClick = false;
    FIncidentGroup->FSerialize = false;
    FIncidentGroup->FIsEditable = false;
    FIncidentGroup->setVisible(false);
    std::weak_ptr<TLWTomTomIncident*> alive = FAlive;
    FIncidentGroup->OnLoad = [alive](TObject* Sender) {
      const auto self = alive.lock();
      if (self && *self != nullptr) (*self)->doOnLoad(Sender);
    };
  }
  if (TLWCartoStyles* sheet = FMap->getCartoStyles()) sheet->addRules(FStyle);
  std::weak_ptr<TLWTomTomIncident*> alive = FAlive;
  FTimer = Dispatcher().addTimer(
      static_cast<uint32_t>(FIncidentCacheTime),
      [alive] {
        const auto self = alive.lock();
        if (self && *self != nullptr) (*self)->doOnTimer();
      },
      &FToken);
  if (FTimer != 0) Dispatcher().pauseTimer(FTimer);
}

TLWTomTomIncident::~TLWTomTomIncident() {
  *FAlive = nullptr;
  Dispatcher().cancel(FToken);
  if (FTimer != 0) Dispatcher().removeTimer(FTimer);
  if (FWatch != 0) Dispatcher().removeTimer(FWatch);
  if (FMap == nullptr) return;
  FMap->Detach(FObserver.get());
  // A map being freed frees its groups (their loaders with them): they are not touched here.
  if (mapGone()) return;
  FIncidentGroup->OnLoad = nullptr;
  FIncidentGroup->StopLoaders();
  FIncidentGroup->Clear();
  FIncidentGroup->setVisible(false);
}

bool TLWTomTomIncident::mapGone() const { return FMap == nullptr || tomTomMapDestroying(FMap) || FIncidentGroup == nullptr; }

bool TLWTomTomIncident::ownShape(const TLWShape* Shape) const {
  return Shape != nullptr && FIncidentGroup != nullptr && Shape->Group() == FIncidentGroup;
}

// ---- Switch ------------------------------------------------------------------------------------

void TLWTomTomIncident::ActiveObserver(bool Value) {
  if (Value) {
    FObserver->OnMapEndMove = [this](TObject* Sender) { doMapEndMove(Sender); };
    FObserver->OnMapShapeMouseOver = [this](TObject* Sender) { doMouseOver(Sender); };
    FObserver->OnMapShapeMouseOut = [this](TObject* Sender) { doMouseOut(Sender); };
    FObserver->OnMapShapeMouseUp = [this](TObject* Sender) { doMouseUp(Sender); };
    FObserver->OnMapShapeClick = [this](TObject* Sender) { doOnClick(Sender); };
    FMap->Detach(FObserver.get());
    FMap->Attach(FObserver.get());
    if (FTimer != 0) Dispatcher().resumeTimer(FTimer);
  } else {
    FObserver->OnMapEndMove = nullptr;
    FObserver->OnMapShapeMouseOver = nullptr;
    FObserver->OnMapShapeMouseOut = nullptr;
    FObserver->OnMapShapeMouseUp = nullptr;
    FObserver->OnMapShapeClick = nullptr;
    FMap->Detach(FObserver.get());
    if (FTimer != 0) Dispatcher().pauseTimer(FTimer);
  }
}

void TLWTomTomIncident::setIncidentLayer(bool Value) {
  if (mapGone()) return;
  if (Value) {
    FOffPending = false;
    if (FOn) return;
    FOn = true;
    ActiveObserver(true);
    FNELat = FNELng = FSWLat = FSWLng = 777;
    FFirstActivate = true;
    FIncidentGroup->setVisible(true);
    LoadIncident();
  } else {
    if (!FOn) return;
    // A load that runs ends first: its answer is read, then the layer goes off.
    if (FinLoad) {
      FOffPending = true;
      return;
    }
    switchOff();
  }
}

void TLWTomTomIncident::switchOff() {
  FOn = false;
  FOffPending = false;
  ActiveObserver(false);
  FIncidentWindow = nullptr;
  FIncidentGroup->Clear();
  FIncidentGroup->setVisible(false);
  _FNELat = _FNELng = _FSWLat = _FSWLng = 777;
}

// ---- Loads -------------------------------------------------------------------------------------

void TLWTomTomIncident::doMapEndMove(TObject*) {
  if (mapGone() || !FOn) return;
  double ne_lat = 0, ne_lng = 0, sw_lat = 0, sw_lng = 0;
  FMap->BoundingBoxTilesScreen(ne_lat, ne_lng, sw_lat, sw_lng);
  if (ne_lat == FNELat && ne_lng == FNELng && sw_lat == FSWLat && sw_lng == FSWLng && !FFirstActivate &&
      !FViewFailed)
    return;
  FFirstActivate = false;
  // A view whose answer failed is asked again (not at the end of the failed load itself, which
  // would ask a failing server without end).
  if (FViewFailed) _FNELat = 777;
  FViewFailed = false;
  LoadIncident();
}

void TLWTomTomIncident::doOnTimer() {
  if (mapGone() || !FOn || FinLoad) return;
  _FNELat = 777;
  FRefresh = true;
  LoadIncident();
}

std::string TLWTomTomIncident::incidentUrl() const {
  const TLWGeoLocaliseFront* front = FMap->GeoLocalise();
  const int32_t p = front != nullptr ? front->DecimalPrecision() : 5;
  std::string url = _TOMTOM_TRAFFIC_URL.get() + "/traffic/services/5/incidentDetails?bbox=" +
                    DoubleToStrDigit(_FSWLng, p) + "%2C" + DoubleToStrDigit(_FSWLat, p) + "%2C" +
                    DoubleToStrDigit(_FNELng, p) + "%2C" + DoubleToStrDigit(_FNELat, p);
  url += "&fields=%7Bincidents%7Btype%2Cgeometry%7Btype%2Ccoordinates%7D%2Cproperties%7BiconCategory%2Cevents"
         "%7Bdescription%2Ccode%7D%2CstartTime%2CendTime%2Cfrom%2Cto%2Clength%2Cdelay%2C"
         "magnitudeOfDelay%2CroadNumbers%7D%7D%7D";
  if (FOwner != nullptr && !FOwner->Language().empty()) url += "&language=" + FOwner->Language();
  url += "&categoryFilter=0%2C1%2C2%2C3%2C4%2C5%2C6%2C7%2C8%2C9%2C10%2C11%2C14&timeValidityFilter=present&key=" +
         FMap->getTomTomKey();
  return url;
}

void TLWTomTomIncident::LoadIncident() {
  if (mapGone() || FinLoad || FIncidentGroup->isLoading()) return;
  FMap->BoundingBoxTilesScreen(FNELat, FNELng, FSWLat, FSWLng);
  if (FNELat == _FNELat && FNELng == _FNELng && FSWLat == _FSWLat && FSWLng == _FSWLng) return;
  FinLoad = true;
  _FNELat = FNELat;
  _FNELng = FNELng;
  _FSWLat = FSWLat;
  _FSWLng = FSWLng;
  TLWTomTomIncidentData* entry = getIncidentFromCache(_FNELat, _FNELng, _FSWLat, _FSWLng);
  const bool refresh = FRefresh;
  FRefresh = false;
  if (!entry->Data.empty() && !refresh) {
    FStage = lsReading;
    LoadDataIncident(entry->Data);
    return;
  }
  entry->Data.clear();
  FLoadEntry = entry;
  FStage = lsRequest;
  const std::string url = incidentUrl();
  FLastUrl = url;
  ++FRequestCount;
  const int64_t call = ++FCall;
  auto result = std::make_shared<TServiceAnswer>();
  TRestExecute execute = [result, url](TRestData*) {
    TulwHttp http;
    ApplyServiceLimits(http.Client(), skPlaces);
    *result = ServiceRequest(http, "TomTom traffic", url);
  };
  std::weak_ptr<TLWTomTomIncident*> alive = FAlive;
  TNotifyEvent done = [alive, call, result](TObject*) {
    const auto self = alive.lock();
    if (!self || *self == nullptr) return;
    (*self)->doOnCallTomTom(call, result->Ok() ? result->Text() : std::string(), result->Error);
  };
  if (FMap->ASyncLoad(url, nullptr, execute, done) < 0)
    doOnCallTomTom(call, std::string(), "TomTom traffic: the map's request worker has ended");
}

void TLWTomTomIncident::doOnCallTomTom(int64_t Call, const std::string& Answer, const std::string& Error) {
  if (mapGone() || Call != FCall || FStage != lsRequest) return;
  TLWTomTomIncidentData* entry = FLoadEntry;
  FLoadEntry = nullptr;
  std::string features;
  FLastError = Error;
  if (Error.empty() && !TomTomIncidentFeatures(Answer, features))
    FLastError = "TomTom traffic: the answer holds no incidents";
  FViewFailed = !FLastError.empty();
  if (FLastError.empty() && entry != nullptr) {
    entry->Data = Answer;
    entry->Age = NowMs();
    entry->NELat = _FNELat;
    entry->NELng = _FNELng;
    entry->SWLat = _FSWLat;
    entry->SWLng = _FSWLng;
  }
  FStage = lsReading;
  LoadDataIncident(Answer);
}

TLWTomTomIncidentData* TLWTomTomIncident::getIncidentFromCache(double NELat, double NELng, double SWLat,
                                                               double SWLng) {
  const int64_t now = NowMs();
  TLWTomTomIncidentData* sameBox = nullptr;
  TLWTomTomIncidentData* expired = nullptr;
  TLWTomTomIncidentData* oldest = nullptr;
  for (const auto& e : FIncidentCacheList) {
    const bool alive = !e->Data.empty() && now - e->Age < FIncidentCacheTime;
    const bool box = e->NELat == NELat && e->NELng == NELng && e->SWLat == SWLat && e->SWLng == SWLng;
    if (box && alive) return e.get();
    if (!alive) {
      e->Data.clear();
      if (box && sameBox == nullptr) sameBox = e.get();
      if (expired == nullptr) expired = e.get();
    }
    if (oldest == nullptr || e->Age < oldest->Age) oldest = e.get();
  }
  if (sameBox != nullptr) return sameBox;
  if (expired != nullptr) return expired;
  if (static_cast<int32_t>(FIncidentCacheList.size()) < MaxCachedBoxes || oldest == nullptr) {
    FIncidentCacheList.push_back(std::make_unique<TLWTomTomIncidentData>());
    return FIncidentCacheList.back().get();
  }
  oldest->Data.clear();
  return oldest;
}

void TLWTomTomIncident::LoadDataIncident(const std::string& Answer) {
  std::string features;
  if (tomTomMapDestroying(FMap) || !TomTomIncidentFeatures(Answer, features)) {
    // The shapes stay as they were; the box is asked again after a move or on the timer.
    endLoad();
    return;
  }
  if (FIncidentWindow != nullptr) FIncidentWindow->setVisible(false);
  FIncidentWindow = nullptr;
  FIncidentGroup->Clear();
  FStage = lsReading;
  FIncidentGroup->setToGeoJSon(features);
  // The group's loader announces its end to the map (doOnLoad); a map that does not pass it on
  // (inactive) still ends the load once the group has read the answer.
  if (FWatch == 0) {
    std::weak_ptr<TLWTomTomIncident*> alive = FAlive;
    FWatch = Dispatcher().addTimer(
        kReadingWatchMs,
        [alive] {
          const auto self = alive.lock();
          if (self && *self != nullptr) (*self)->watchReading();
        },
        &FToken);
  }
}

void TLWTomTomIncident::watchReading() {
  if (mapGone() || FStage != lsReading || !FIncidentGroup->isLoading()) {
    if (FWatch != 0) Dispatcher().removeTimer(FWatch);
    FWatch = 0;
  }
  if (!mapGone() && FStage == lsReading && !FIncidentGroup->isLoading()) doOnLoad(nullptr);
}

void TLWTomTomIncident::doOnLoad(TObject* Group) {
  if (mapGone() || FStage != lsReading || FIncidentGroup->isLoading()) return;
  if (Group != nullptr && Group != static_cast<TObject*>(FIncidentGroup)) return;
  endLoad();
}

void TLWTomTomIncident::endLoad() {
  FinLoad = false;
  FStage = lsNone;
  FLoadEntry = nullptr;
  if (FWatch != 0) Dispatcher().removeTimer(FWatch);
  FWatch = 0;
  if (mapGone()) return;
  if (FOffPending) {
    switchOff();
    return;
  }
  // The view may have moved during the load: the latest view is asked now.
  if (FOn) LoadIncident();
}

// ---- Style and window settings -------------------------------------------------------------------

void TLWTomTomIncident::setStyle(const std::string& Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (FMap == nullptr || tomTomMapDestroying(FMap)) return;
  if (TLWCartoStyles* sheet = FMap->getCartoStyles()) {
    sheet->ClearSelector("#" + FGroupName, true);
    sheet->addRules(FStyle);
    sheet->UpdateStyles(true);
  }
}

void TLWTomTomIncident::setIncidentCacheTime(int64_t Value) {
  FIncidentCacheTime = std::clamp<int64_t>(Value, 1, INT32_MAX);
  if (FTimer == 0) return;
  Dispatcher().setTimerInterval(FTimer, static_cast<uint32_t>(FIncidentCacheTime));
  // A running timer starts a period of the new length now.
  if (!Dispatcher().timerPaused(FTimer)) {
    Dispatcher().pauseTimer(FTimer);
    Dispatcher().resumeTimer(FTimer);
  }
}

void TLWTomTomIncident::setIncidentStyle(TInfoWindowStyle Value) {
  FIncidentStyle = Value;
  if (FIncidentWindow != nullptr) FIncidentWindow->SetStyle(Value);
}

void TLWTomTomIncident::setIncidentBorderColor(TAlphaColor Value) {
  FIncidentBorderColor = Value;
  if (FIncidentWindow != nullptr) FIncidentWindow->setBorderColor(Value);
}

void TLWTomTomIncident::setIncidentColor(TAlphaColor Value) {
  FIncidentFontColor = Value;
  if (FIncidentWindow != nullptr) FIncidentWindow->setFontColor(Value);
}

// ---- Hover window ------------------------------------------------------------------------------

std::string TLWTomTomIncident::WindowContent(TLWShape* Shape) const {
  const auto category = static_cast<int64_t>(numberProperty(Shape, "iconCategory"));
  const std::string brk = FBreak >= 0 ? "<br=" + std::to_string(FBreak) + ">" : std::string();
  const std::string tab = "<tab=" + std::to_string(std::max(FTab, 0)) + ">: ";
  std::string text;
  if (category > 0 && category < FCategoryLabel.Count())
    text = "<h2><center>" + FCategoryLabel[static_cast<int32_t>(category)] + "</center></h2><br>";
  const double delay = numberProperty(Shape, "delay");
  const double length = numberProperty(Shape, "length");
  text += brk + FTextDelay + tab + "<b>" + SecondeToTimeStr(Round(delay)) + "</b><br>";
  text += brk + FTextLength + tab + "<b>" + std::to_string(Round(length)) + "m</b><br>";
  text += brk + FTextFrom + tab + textProperty(Shape, "from") + "<br>";
  text += brk + FTextTo + tab + textProperty(Shape, "to");
  return text;
}

void TLWTomTomIncident::doMouseOver(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (mapGone() || !ownShape(shape) || shape == FIncidentWindow) return;
  if (dynamic_cast<TLWShapeInfoWindow*>(shape) != nullptr) return;
  if (dynamic_cast<TLWShapeLine*>(shape) != nullptr) {
    auto swap = std::make_unique<TLWAnimationShapeColor>();
    swap->setTiming(kHoverSwapMs);
    shape->setAnimationShape(std::move(swap));
  }
  if (!FShowInfoWindow) return;
  if (FIncidentWindow == nullptr) {
    FIncidentWindow = FIncidentGroup->AddInfoWindow(std::string());
    if (FIncidentWindow == nullptr) return;
    FIncidentWindow->setCloseButton(false);
    FIncidentWindow->setWidth(FWidth);
    FIncidentWindow->setYAnchor(FYanchor);
    FIncidentWindow->SetStyle(FIncidentStyle);
    FIncidentWindow->setFontColor(FIncidentFontColor);
    FIncidentWindow->setBorderColor(FIncidentBorderColor);
  }
  if (FIncidentWindow->content().empty()) {
    FIncidentWindow->setContent(WindowContent(shape));
    FIncidentWindow->setProperty("iconCategory", shape->getProperty("iconCategory"));
    FIncidentWindow->setProperty("delay", shape->getProperty("delay"));
    FIncidentWindow->setProperty("length", shape->getProperty("length"));
  }
  const TLatLng at = FMap->MouseLatLng();
  FIncidentWindow->SetPosition(at.Lat, at.Lng);
  FIncidentWindow->setVisible(true);
}

void TLWTomTomIncident::doMouseOut(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (mapGone() || !ownShape(shape)) return;
  if (shape != FIncidentWindow && dynamic_cast<TLWAnimationShapeColor*>(shape->Animation()) != nullptr)
    shape->setAnimationShape(nullptr);
  if (FIncidentWindow == nullptr) return;
  FIncidentWindow->setVisible(false);
  FIncidentWindow->setContent(std::string());
  FIncidentWindow->setProperty("iconCategory", "");
  FIncidentWindow->setProperty("delay", "");
}

void TLWTomTomIncident::doMouseUp(TObject* Sender) {
  if (FIncidentWindow != nullptr && Sender == static_cast<TObject*>(FIncidentWindow)) doMouseOut(Sender);
}

void TLWTomTomIncident::doOnClick(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (mapGone() || !ownShape(shape) || shape == FIncidentWindow) return;
  if (OnClick) OnClick(FMap, shape);
}

}  // namespace orvane
