// The live Overpass layer: a request per settled view, the box cache, the group of shapes.
#include "layers/ulwNativeLayer_overpass.h"

#include <utility>

#include "control/ulwOrvaneControl.h"
#include "core/ulwHttp_service.h"
#include "core/ulwMapUtil_internet.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwOverPass.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tiles/ulwThreadGraphics_rest.h"

namespace orvane {

namespace {

// The map has begun to go (its destructor runs).
bool mapDestroying(const TOrvaneControl* Map) { return static_cast<const ui::TComponent*>(Map)->Destroying(); }

const char* const kGroupName = "OVERPASS-LAYER";
// How often, and how far apart, an answer asks again for the map's busy OpenStreetMap loader.
constexpr int32_t kLoaderRetries = 600;
constexpr uint32_t kLoaderRetryMs = 50;

// The layers' module gives every Overpass client its live layer.
const bool kOverpassLayerInstalled = [] {
  OverPassLayerMaker() = [](TLWOverPass* Parent, TOrvaneControl* Map) {
    auto layer = std::make_unique<TLWOverPassApiLayer>(Parent, Map);
    TOverPassLayerMade made;
    made.Layer = layer.get();
    made.Owner = std::move(layer);
    return made;
  };
  return true;
}();

}  // namespace

TLWOverPassApiLayer::TLWOverPassApiLayer(TLWOverPass* Parent, TOrvaneControl* Map)
    : FCacheBox(std::make_unique<TLWBBoxDataCacheList>()), FParent(Parent), FMap(Map),
      FObserver(std::make_unique<TOrvaneObserver>()), FAlive(std::make_shared<TLWOverPassApiLayer*>(this)) {
  (void)kOverpassLayerInstalled;
  if (FMap != nullptr && !mapDestroying(FMap)) {
    FGroup = FMap->getShapesGroup(kGroupName);
    if (FGroup != nullptr) {
      FGroup->FForceDraw = true;
      FGroup->setProtectToExternClear(true);
      FGroup->FBubblingClick = false;
    }
  }
}

TLWOverPassApiLayer::~TLWOverPassApiLayer() {
  *FAlive = nullptr;
  if (FTimer != 0) Dispatcher().removeTimer(FTimer);
  Dispatcher().cancel(FToken);
  if (FVisible && !mapGone()) setVisible(false);
  else if (FMap != nullptr && FVisible) FMap->Detach(FObserver.get());
}

bool TLWOverPassApiLayer::mapGone() const { return FMap == nullptr || mapDestroying(FMap) || FGroup == nullptr; }

// ---- Filters ---------------------------------------------------------------------------------

namespace {
// The filter in round brackets, appended in place.
std::string bracketed(const std::string& Filter) {
  std::string q;
  q.reserve(Filter.size() + 2);
  q.append("(").append(Filter).append(")");
  return q;
}
}  // namespace

void TLWOverPassApiLayer::Tag(const std::string& tag_name, const std::string& tag_value, TSetOSMData Data) {
  if (Data.empty()) return;
  setQuery(bracketed(overpass::FilterParts({{tag_name, tag_value}}, Data, bfOr, "")));
}

void TLWOverPassApiLayer::Tag(const std::vector<std::string>& tags, TSetOSMData Data, TBinaryFilterOSM Op) {
  if (Data.empty()) return;
  setQuery(bracketed(overpass::FilterParts(overpass::Pairs(tags), Data, Op, "")));
}

void TLWOverPassApiLayer::Tag(const std::string& tag_name, const std::vector<std::string>& tag_values,
                              TSetOSMData Data, TBinaryFilterOSM Op) {
  if (Data.empty()) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& v : tag_values) pairs.emplace_back(tag_name, v);
  setQuery(bracketed(overpass::FilterParts(pairs, Data, Op, "")));
}

void TLWOverPassApiLayer::amenity(const std::string& amenity_value, TSetOSMData Data) {
  Tag("amenity", amenity_value, Data);
}

void TLWOverPassApiLayer::amenity(const std::vector<std::string>& amenity_values, TSetOSMData Data,
                                  TBinaryFilterOSM Op) {
  Tag("amenity", amenity_values, Data, Op);
}

// ---- Switching and query -----------------------------------------------------------------------

bool TLWOverPassApiLayer::Visible() const { return FVisible && static_cast<bool>(FObserver->OnMapEndMove); }

void TLWOverPassApiLayer::setVisible(bool Value) {
  if (mapGone()) return;
  if (Value) {
    if (Visible()) return;
    FObserver->OnMapEndMove = [this](TObject* Sender) { doMapEndMove(Sender); };
    FObserver->OnMapShapeClick = [this](TObject* Sender) { doOnClick(Sender); };
    FObserver->OnMapShapesOSMLoad = [this](TObject* Sender) { doOnLoad(Sender); };
    FMap->Attach(FObserver.get());
    FVisible = true;
    _FNELat = _FNELng = _FSWLat = _FSWLng = 777;
    FNELat = FNELng = FSWLat = FSWLng = 777;
    FGroup->setVisible(true);
    if (!FQuery.empty()) UpdateLayer();
  } else {
    if (!FVisible) return;
    FObserver->OnMapEndMove = nullptr;
    FObserver->OnMapShapeClick = nullptr;
    FObserver->OnMapShapesOSMLoad = nullptr;
    FMap->Detach(FObserver.get());
    FVisible = false;
    // An answer still on its way is not shown.
    ++FCallSerial;
    FinLoad = false;
    FChangePosition = false;
    FGroup->Clear();
    FGroup->setVisible(false);
  }
}

void TLWOverPassApiLayer::setQuery(const std::string& Value) {
  if (Value == FQuery) return;
  FQuery = Value;
  if (!FQuery.empty() && FQuery.find("out geom") == std::string::npos) FQuery += ";out geom qt;";
  _FNELat = 777;
  if (!FQuery.empty() && Visible()) UpdateLayer();
}

void TLWOverPassApiLayer::Clear() {
  FQuery.clear();
  ++FCallSerial;
  if (FGroup != nullptr && !mapGone()) FGroup->Clear();
}

// ---- Requests ----------------------------------------------------------------------------------

std::string TLWOverPassApiLayer::boxText() const {
  const TLWGeoLocaliseFront* front = FMap->GeoLocalise();
  const int32_t p = front != nullptr ? front->DecimalPrecision() : 5;
  return DoubleToStrDigit(_FSWLat, p) + "," + DoubleToStrDigit(_FSWLng, p) + "," + DoubleToStrDigit(_FNELat, p) +
         "," + DoubleToStrDigit(_FNELng, p);
}

void TLWOverPassApiLayer::UpdateLayer() {
  if (mapGone() || FQuery.empty()) return;
  if (FinLoad || FGroup->isLoading()) {
    FChangePosition = true;
    return;
  }
  FMap->BoundingBoxTilesScreen(FNELat, FNELng, FSWLat, FSWLng);
  if (FNELat == _FNELat && FNELng == _FNELng && FSWLat == _FSWLat && FSWLng == _FSWLng) return;
  _FNELat = FNELat;
  _FNELng = FNELng;
  _FSWLat = FSWLat;
  _FSWLng = FSWLng;

  std::string cached;
  FCacheBox->Get(_FNELat, _FNELng, _FSWLat, _FSWLng, FQuery, cached);
  if (!cached.empty() && cached.find("<osm version") != std::string::npos) {
    FGroup->Clear();
    FMap->ShapesGroup()->LoadFromOSMString(cached, FGroup);
    FLastError.clear();
    if (OnData) OnData(cached);
    FChangePosition = false;
    return;
  }

  FinLoad = true;
  FChangePosition = false;
  const std::string box = boxText();
  const std::string timeout = "[timeout:" + std::to_string(FSecondeTimeOut) + "]";
  std::string text;
  if (FQuery.find("{{bbox}}") != std::string::npos) {
    text = FQuery;
    for (size_t at = text.find("{{bbox}}"); at != std::string::npos; at = text.find("{{bbox}}", at))
      text.replace(at, 8, "[bbox:" + box + "];");
    text = timeout + text;
  } else {
    text = timeout + "[bbox:" + box + "];" + FQuery;
  }
  const std::string endpoint = FParent != nullptr ? FParent->Endpoint() : _OVERPASS_API_URL.get();
  std::string url = endpoint + "?data=" + doURLEncode(text);
  if (text.size() > TLWOverPass::MaxGetQuery) url = "post@" + url;
  FLastRequest = text;
  FLastUrl = url;
  if (OnBeginQuery) OnBeginQuery(this);

  const int64_t call = ++FCallSerial;
  FLastCall = call;
  ++FRequestCount;
  const std::string localCache = FMap->LocalCache();
  const std::string file = localCache.empty() ? std::string() : ServiceCacheFile(localCache, "OVERPASS_API", url);
  const double maxDays = FMap->MaxDayInCache();
  std::shared_ptr<std::atomic<bool>> abort =
      FParent != nullptr ? FParent->AbortFlag() : std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<TOverPassAnswer>();
  TRestExecute execute = [result, url, file, maxDays, abort](TRestData*) {
    *result = OverPassFetch(url, file, maxDays, abort.get());
  };
  std::weak_ptr<TLWOverPassApiLayer*> alive = FAlive;
  TNotifyEvent done = [alive, call, result](TObject*) {
    const auto self = alive.lock();
    if (!self || *self == nullptr) return;
    (*self)->doOnLoadData(call, result->Answer, result->Error);
  };
  if (FMap->ASyncLoad(url, nullptr, execute, done) < 0)
    doOnLoadData(call, std::string(), "Overpass: the map's request worker has ended");
}

void TLWOverPassApiLayer::doOnLoadData(int64_t Call, const std::string& Answer, const std::string& Error,
                                       int32_t Retry) {
  if (mapGone()) return;
  if (Call != FLastCall) return;  // an answer of a request given up (the layer was switched off)
  bool used = false;
  FLastError = Error;
  if (Error.empty() && Answer.find("<osm version") != std::string::npos) {
    FGroup->Clear();
    used = FMap->ShapesGroup()->LoadFromOSMString(Answer, FGroup);
    // The map's one OpenStreetMap loader may be reading another source (the answer was checked,
    // so a refusal means that): the answer waits for it.
    if (!used && Retry < kLoaderRetries) {
      std::weak_ptr<TLWOverPassApiLayer*> alive = FAlive;
      auto timer = std::make_shared<TTimerId>(0);
      *timer = Dispatcher().addTimer(
          kLoaderRetryMs,
          [alive, Call, Answer, Retry, timer] {
            Dispatcher().removeTimer(*timer);
            const auto self = alive.lock();
            if (self && *self != nullptr) (*self)->doOnLoadData(Call, Answer, std::string(), Retry + 1);
          },
          &FToken);
      return;
    }
    if (used && Answer.size() <= TLWOverPass::MaxMemoryAnswer) {
      if (FCacheBox->Count() >= MaxCachedBoxes) FCacheBox->Clear();
      FCacheBox->Add(_FNELat, _FNELng, _FSWLat, _FSWLng, Answer, FQuery);
    }
    if (!used) FLastError = "Overpass: the OpenStreetMap loader refused the answer";
  }
  if (!used) {
    // The box is asked again at the next move.
    _FNELat = 777;
  }
  const std::shared_ptr<TLWOverPassApiLayer*> alive = FAlive;
  if (OnData) OnData(used ? Answer : std::string());
  if (*alive == nullptr || mapGone()) return;
  if (!used || FChangePosition) doOnLoad(nullptr);
}

void TLWOverPassApiLayer::doOnLoad(TObject* Group) {
  if (mapGone()) return;
  // The loader opened the group's update batch when it took the answer.
  if (Group != nullptr && Group == static_cast<TObject*>(FGroup)) FGroup->EndUpdate(false);
  if (FTimer == 0) {
    std::weak_ptr<TLWOverPassApiLayer*> alive = FAlive;
    FTimer = Dispatcher().addTimer(
        100,
        [alive] {
          const auto self = alive.lock();
          if (self && *self != nullptr) (*self)->doTimeOut();
        },
        &FToken);
  }
  if (Group != nullptr && Group != static_cast<TObject*>(FGroup)) return;
  // The end of a request (its answer handed over, or its shapes loaded); a later load of the
  // group only lets a view settled meanwhile be asked.
  if (FinLoad || Group == nullptr) {
    const std::shared_ptr<TLWOverPassApiLayer*> alive = FAlive;
    if (OnEndQuery) OnEndQuery(this);
    if (*alive == nullptr || mapGone()) return;
    FinLoad = false;
    if (FVisible) FObserver->OnMapEndMove = [this](TObject* Sender) { doMapEndMove(Sender); };
  }
  if (FChangePosition && FVisible) {
    FChangePosition = false;
    _FNELat = 777;
    // Asked on the next turn: this runs inside the end of the group's load, whose reader thread
    // waits for it to return, and an answer taken from the cache would load the group again at
    // once, waiting for that same thread.
    std::weak_ptr<TLWOverPassApiLayer*> alive = FAlive;
    Dispatcher().postNextTurn(
        [alive] {
          const auto self = alive.lock();
          if (self && *self != nullptr) (*self)->UpdateLayer();
        },
        &FToken);
  }
}

void TLWOverPassApiLayer::doMapEndMove(TObject*) { UpdateLayer(); }

void TLWOverPassApiLayer::doTimeOut() {
  if (FTimer != 0) Dispatcher().removeTimer(FTimer);
  FTimer = 0;
  if (mapGone()) return;
  FGroup->EndUpdate(false);
  FGroup->Invalidate();
}

void TLWOverPassApiLayer::doOnClick(TObject* Sender) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape == nullptr || mapGone() || shape->Group() != FGroup) return;
  if (auto* window = dynamic_cast<TLWShapeInfoWindow*>(shape)) {
    window->setFocus();
    return;
  }
  if (OnClick) OnClick(FMap, shape);
}

void TLWOverPassApiLayer::OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width) {
  if (mapGone()) return;
  TLWShapeInfoWindow* window = FGroup->InfoWindows()->Count() > 0 ? (*FGroup->InfoWindows())[0] : nullptr;
  if (window == nullptr) window = FGroup->AddInfoWindow(Content);
  if (window == nullptr) return;
  window->setWidth(Width);
  window->setContent(Content);
  window->SetPosition(Lat, Lng);
  window->setZIndex(FGroup->TopZindex() + 1);
  window->setVisible(true);
  window->setFocus();
}

}  // namespace orvane
