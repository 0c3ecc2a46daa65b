#include "layers/ulwNativeLayer.h"

#include "core/ulwMapUtil_dates.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {
// A group whose opacity was never set stores this value and draws fully opaque.
constexpr uint8_t kOpacityNotSet = 255;
}  // namespace

template <class T>
T* TLWNativeLayer::checkedCast(TObject* Sender) {
  auto* typed = dynamic_cast<T*>(Sender);
  if (typed == nullptr) throw EInvalidCast("Invalid class typecast");
  return typed;
}

// ---- Construction and destruction ---------------------------------------------------------------

TLWNativeLayer::TLWNativeLayer(TOrvaneControl* Map, const std::string& Name)
    : FMap(Map), FCacheBox(std::make_unique<TLWBBoxDataCacheList>()) {
  FMinTiming = 100;
  if (FMap != nullptr) {
    FObserver = std::make_unique<TOrvaneObserver>();
    TOrvaneObserver& o = *FObserver;
    o.OnMapEndMove = [this](TObject* s) { _doOnMapEndMove(s); };
    o.OnMapChangeBounds = [this](TObject* s) { _doOnMapChangeBounds(s); };
    o.OnMapzoom = [this](TObject* s) { _doOnMapChangeZoom(s); };
    o.OnMapCompletetiles = [this](TObject* s) { _doOnMapCompleteTiles(s); };
    o.OnMapFree = [this](TObject* s) { doOnMapFree(s); };
    o.OnMapHiResChange = [this](TObject* s) { doOnMapHiResChange(s); };
    o.OnMapMouseMove = [this](TObject* s) { doOnMapMouseMove(s); };
    o.OnMapMouseClick = [this](TObject* s) { doOnMapMouseClick(s); };
    o.OnMapLoad = [this](TObject* s) { doOnMapLoad(s); };
    o.OnMapShapeDescription = [this](TObject* s) { doOnShapeDescription(s); };
    o.OnMapShapeHint = [this](TObject* s) { doOnShapeHint(s); };
    o.OnMapShapeClick = [this](TObject* s) { doOnShapeClick(s); };
    o.OnMapShapeRightClick = [this](TObject* s) { doOnShapeRightClick(s); };
    o.OnMapShapeMove = [this](TObject* s) { doOnShapeMove(s); };
    o.OnMapShapeDrag = [this](TObject* s) { doOnShapeDrag(s); };
    o.OnMapShapePathChange = [this](TObject* s) { doOnPathChange(s); };
    o.OnMapPaint = [this](TObject* s) { doOnMapPaint(s); };
    o.OnShapesPaint = [this](TObject* s) { doOnShapesPaint(s); };

    FMapWatch = std::make_unique<TOrvaneObserver>();
    FMapWatch->OnMapFree = [this](TObject* s) { mapGone(s); };
    FMap->Attach(FMapWatch.get());

    FShapes = FMap->getShapesGroup(Name);
    FShapes->setVisible(false);
    FShapes->FDontScaleToZoom = true;
    FInfoWindows = nullptr;
  }
  FMaxShapes = 1000;
}

TLWNativeLayer::~TLWNativeLayer() {
  dropTrailingCall();
  if (FMap != nullptr) {
    FMap->Detach(FObserver.get());
    FMap->Detach(FMapWatch.get());
  }
  FCacheBox.reset();
  FObserver.reset();
  FMapWatch.reset();
  if (FShapes != nullptr) FShapes->Remove();
}

void TLWNativeLayer::mapGone(TObject* Sender) {
  // The layer's own observer, when attached, was told first (the map calls the most recently
  // attached observer first); a hidden layer hears of it here only.
  if (!FAttached) doOnMapFree(Sender);
  dropTrailingCall();
  // The map still exists while it tells its observers; leaving its list now means that freeing
  // this layer later, whenever that is, touches nothing of the map.
  if (FMap != nullptr) {
    FMap->Detach(FObserver.get());
    FMap->Detach(FMapWatch.get());
  }
  FAttached = false;
  FInfoWindows = nullptr;
  FShapes = nullptr;
  FMap = nullptr;
}

// ---- Throttle ----------------------------------------------------------------------------------

TLWNativeLayer::TViewSeen TLWNativeLayer::currentView() const {
  if (FMap == nullptr) return {};
  return {FMap->NorthEastLatitude(), FMap->NorthEastLongitude(), FMap->SouthWestLatitude(),
          FMap->SouthWestLongitude(), FMap->NumericalZoom()};
}

void TLWNativeLayer::runEndMove(TObject* Sender) {
  FLastMove = GetTickCount();
  FViewSeen = currentView();
  doOnMapEndMove(Sender);
}

void TLWNativeLayer::dropTrailingCall() {
  if (FTrailTimer != 0) Dispatcher().removeTimer(FTrailTimer);
  FTrailTimer = 0;
  FTrailSender = nullptr;
}

void TLWNativeLayer::_doOnMapEndMove(TObject* Sender) {
  const uint32_t elapsed = GetTickCountFrom(FLastMove);
  if (elapsed >= FMinTiming) {
    dropTrailingCall();
    runEndMove(Sender);
    return;
  }
  // Too soon: one trailing call runs once MinTiming ms have passed since the last run.
  FTrailSender = Sender;
  if (FTrailTimer != 0) return;
  FTrailTimer = Dispatcher().addTimer(
      FMinTiming - elapsed,
      [this] {
        TObject* sender = FTrailSender;
        dropTrailingCall();
        if (FMap != nullptr && FAttached && !(currentView() == FViewSeen)) runEndMove(sender);
      },
      &FTrailToken);
}

void TLWNativeLayer::_doOnMapCompleteTiles(TObject* Sender) { doOnMapCompleteTiles(Sender); }

void TLWNativeLayer::_doOnMapChangeBounds(TObject* Sender) {
  doOnMapChangeBounds(Sender);
  _doOnMapEndMove(Sender);
}

void TLWNativeLayer::_doOnMapChangeZoom(TObject* Sender) {
  doOnMapChangeZoom(Sender);
  _doOnMapEndMove(Sender);
}

// ---- Group settings ----------------------------------------------------------------------------

int32_t TLWNativeLayer::getZindex() { return FShapes != nullptr ? FShapes->ZIndex() : 0; }

void TLWNativeLayer::setZindex(int32_t Value) {
  if (FShapes != nullptr) FShapes->setZIndex(Value);
}

uint8_t TLWNativeLayer::getOpacity() {
  if (FShapes == nullptr || FShapes->Opacity() == kOpacityNotSet) return 100;
  return FShapes->Opacity();
}

void TLWNativeLayer::setOpacity(uint8_t Value) {
  if (FShapes != nullptr) FShapes->setOpacity(Value);
}

void TLWNativeLayer::setVisible(bool Value) {
  if (FMap == nullptr) return;
  {
    const auto updating = UpdateScope(*FShapes, false);
    FShapes->setVisible(Value);
    if (Value) {
      FMap->Attach(FObserver.get());
      FAttached = true;
    } else {
      FMap->Detach(FObserver.get());
      FAttached = false;
      dropTrailingCall();
      FShapes->Clear();
      FInfoWindows = nullptr;
    }
  }
  FViewSeen = currentView();
  doOnMapEndMove(this);
}

bool TLWNativeLayer::getVisible() const { return FShapes != nullptr && FShapes->getVisible(); }

bool TLWNativeLayer::getIsMoving() const { return FMap != nullptr && FMap->isMoving(); }

void TLWNativeLayer::setMaxShapes(int32_t Value) {
  FMaxShapes = Value;
  if (FShapes != nullptr && FShapes->Count() > FMaxShapes) FShapes->ClearNoOnMap();
}

uint8_t TLWNativeLayer::getMinZoom() const { return FObserver != nullptr ? FObserver->MinZoom() : 0; }

uint8_t TLWNativeLayer::getMaxZoom() const { return FObserver != nullptr ? FObserver->MaxZoom() : 23; }

void TLWNativeLayer::setMinZoom(uint8_t Value) {
  if (FObserver == nullptr) return;
  FObserver->setMinZoom(Value);
  if (FShapes != nullptr) FShapes->setMinZoom(Value);
}

void TLWNativeLayer::setMaxZoom(uint8_t Value) {
  if (FObserver == nullptr) return;
  FObserver->setMaxZoom(Value);
  if (FShapes != nullptr) FShapes->setMaxZoom(Value);
}

bool TLWNativeLayer::getClickable() const { return FShapes != nullptr && FShapes->FClickable; }

void TLWNativeLayer::setClickable(bool Value) {
  if (FShapes != nullptr) FShapes->FClickable = Value;
}

void TLWNativeLayer::Clear() {
  if (FShapes == nullptr) return;
  FShapes->Clear();
  FInfoWindows = nullptr;
}

// ---- Info window -------------------------------------------------------------------------------

TLWShapeInfoWindow* TLWNativeLayer::firstInfoWindow() {
  if (FShapes == nullptr) return nullptr;
  if (FShapes->InfoWindows()->Count() == 0) FShapes->AddInfoWindow("");
  FInfoWindows = FShapes->InfoWindows()->getInfoWindow(0);
  return FInfoWindows;
}

TLWShapeInfoWindow* TLWNativeLayer::getInfoWindow() { return firstInfoWindow(); }

void TLWNativeLayer::OpenWindow(double Lat, double Lng, const std::string& Content, int32_t Width) {
  TLWShapeInfoWindow* window = firstInfoWindow();
  if (window == nullptr) return;
  {
    const auto updating = UpdateScope(*FShapes, false);
    window->setWidth(Width);
    window->setContent(Content);
    window->SetPosition(Lat, Lng);
    window->setZIndex(FShapes->TopAllZindex() + 1);
    window->setVisible(true);
    window->setFocus();
  }
  window->ShowAll();
}

void TLWNativeLayer::CloseWindow() {
  if (FShapes == nullptr || FShapes->InfoWindows()->Count() == 0) return;
  FShapes->InfoWindows()->getInfoWindow(0)->setVisible(false);
}

void TLWNativeLayer::raiseShapeEvent(const TOnShapeMouseEvent& Event, TObject* Sender) {
  TLWShape* shape = checkedCast<TLWShape>(Sender);
  if (Event) Event(this, shape);
}

void TLWNativeLayer::raisePaintEvent(const TOnMapPaint& Event, TObject* Sender) {
  TLWCanvas* canvas = checkedCast<TLWCanvas>(Sender);
  if (Event) Event(this, canvas);
}

// ---- Handlers ----------------------------------------------------------------------------------

void TLWNativeLayer::doOnMapEndMove(TObject*) {
  if (FShapes != nullptr && FShapes->Count() > FMaxShapes) FShapes->ClearNoOnMap();
}

void TLWNativeLayer::doOnMapCompleteTiles(TObject*) {}

void TLWNativeLayer::doOnMapChangeBounds(TObject* Sender) { TLWNativeLayer::doOnMapEndMove(Sender); }

void TLWNativeLayer::doOnMapChangeZoom(TObject*) {}

void TLWNativeLayer::doOnMapFree(TObject*) {}

void TLWNativeLayer::doOnShapeClick(TObject* Sender) { raiseShapeEvent(OnShapeClick, Sender); }

void TLWNativeLayer::doOnShapeDescription(TObject* Sender) {
  TLWShape* shape = checkedCast<TLWShape>(Sender);
  if (OnMapShapeDescription) OnMapShapeDescription(shape);
}

void TLWNativeLayer::doOnShapeHint(TObject* Sender) {
  TLWShape* shape = checkedCast<TLWShape>(Sender);
  if (OnMapShapehint) OnMapShapehint(shape);
}

void TLWNativeLayer::doOnShapeMove(TObject* Sender) { raiseShapeEvent(OnShapeMove, Sender); }

void TLWNativeLayer::doOnShapeDrag(TObject* Sender) { raiseShapeEvent(OnShapeDrag, Sender); }

void TLWNativeLayer::doOnShapeRightClick(TObject* Sender) { raiseShapeEvent(OnShapeRightClick, Sender); }

void TLWNativeLayer::doOnMapMouseMove(TObject*) {}

void TLWNativeLayer::doOnMapMouseClick(TObject*) {}

void TLWNativeLayer::doOnMapLoad(TObject*) {}

void TLWNativeLayer::doOnMapPaint(TObject* Sender) { raisePaintEvent(OnMapPaint, Sender); }

void TLWNativeLayer::doOnShapesPaint(TObject* Sender) { raisePaintEvent(OnShapesPaint, Sender); }

void TLWNativeLayer::doOnMapHiResChange(TObject*) {
  if (OnMapHiResChange) OnMapHiResChange(this);
}

void TLWNativeLayer::doOnPathChange(TObject*) {
  if (OnPathChange) OnPathChange(this);
}

}  // namespace orvane
