// The control's loop: the repaint and animation ticks, the zoom, pan and rotation animations,
// the deferred-queue handlers, activation, the timers' speed, a host-driven loop and the
// application events. Everything here runs on the main thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "tiles/ulwNativeTileServer.h"

namespace orvane {

namespace {
// Shortest gap between two renders, zoom steps, pan steps and ProcessMessages steps.
constexpr int64_t kFrameMs = 16;
constexpr int64_t kCacheTrimGapMs = 10000;
constexpr int64_t kDelayedZoomScaleFactorMs = 100;
constexpr int32_t kDefaultPanMs = 250;
constexpr uint32_t kMinTimerMs = 16;
}  // namespace

// ---- Timers ----------------------------------------------------------------------------------

void TOrvaneControl::BindTimers() {
  if (FThreadedTimer) FThreadedTimer->setOnTimer([this] { doThreadTimer(); });
  if (FThreadedPumpRotation) FThreadedPumpRotation->setOnTimer([this] { doThreadPumpRotation(); });
}

void TOrvaneControl::PauseTimers(bool Value) {
  if (FThreadedTimer) FThreadedTimer->setPaused(Value);
  if (FThreadedPumpRotation) FThreadedPumpRotation->setPaused(Value);
}

uint32_t TOrvaneControl::TimerSpeed() const {
  return FThreadedTimer ? FThreadedTimer->Interval() : kMinTimerMs;
}

void TOrvaneControl::setTimerSpeed(uint32_t Value) {
  const int32_t previous = FMapActive;
  setMapActive(false);
  const uint32_t interval = std::max(Value, kMinTimerMs);
  if (FThreadedTimer) FThreadedTimer->setInterval(interval);
  if (FThreadedPumpRotation) FThreadedPumpRotation->setInterval(interval);
  if (previous == 0)
    setMapActive(true);
  else
    FMapActive = previous;
}

void TOrvaneControl::setIdle(bool Value) {
  FuseExternControlIDLE = Value;
  if (Value) {
    PauseTimers(true);
  } else {
    BindTimers();
    PauseTimers(false);
  }
}

void TOrvaneControl::ProcessMessages() {
  const int64_t now = NowMs();
  if (now - FTimeExternControlIDLE < kFrameMs) return;
  doThreadPumpRotation();
  doThreadTimer();
  FTimeExternControlIDLE = now;
}

// ---- Activation ------------------------------------------------------------------------------

void TOrvaneControl::setMapActive(bool Value) {
  if (!Value)
    ++FMapActive;
  else if (FMapActive >= 1)
    --FMapActive;
  if (Designing()) return;
  auto eachServer = [this](const std::function<void(TOrvaneServer&)>& fn) {
    if (FMapServer) fn(*FMapServer);
    for (int32_t i = 0; i < FOverlays.Count(); ++i)
      if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) fn(*s);
  };
  if (FMapActive == 0) {
    eachServer([](TOrvaneServer& s) { s.setPause(false); });
    FShapesGroup->setPause(false);
    if (!FuseExternControlIDLE) {
      BindTimers();
      PauseTimers(false);
    }
    // Runs Resize again with drawing locked.
    ++FDoDraw;
    setWidth(Width() - 1);
    setWidth(Width() + 1);
    --FDoDraw;
    doRepaint(1);
  } else {
    FSpeed = 0;
    if (FThreadedPumpRotation) FThreadedPumpRotation->setOnTimer({});
    if (FThreadedTimer) FThreadedTimer->setOnTimer({});
    PauseTimers(true);
    FShapesGroup->setPause(true);
    eachServer([](TOrvaneServer& s) {
      s.setPause(true);
      s.ClearThread();
    });
    FShapesGroup->FreeTempCache();
  }
  Notify(kMsgActiveChange, this);
}

// ---- Application events ----------------------------------------------------------------------

bool TOrvaneControl::HandleAppEvent(ui::TApplicationEvent Event, void* /*Context*/) {
  if (FuseExternControlEvents) return true;
  switch (Event) {
    case ui::aeBecameActive:
    case ui::aeWillBecomeForeground:
      FForeground = true;
      setMapActive(true);
      doRepaint(1);
      if (OnChangeMapActive) OnChangeMapActive(this);
      break;
    case ui::aeWillBecomeInactive:
    case ui::aeEnteredBackground:
      FForeground = false;
      setMapActive(false);
      if (OnChangeMapActive) OnChangeMapActive(this);
      break;
    case ui::aeLowMemory:
      FMapServer->ClearCache();
      if (FMapServer->CacheSize() > 8) FMapServer->SetCacheSize(static_cast<uint16_t>(FMapServer->CacheSize() - 8));
      break;
    default:
      break;
  }
  return true;
}

// ---- Repaint tick ----------------------------------------------------------------------------

void TOrvaneControl::doThreadTimer() {
  if (Destroying() || FMapServer->Pause()) return;
  // A control created in code is completed like a streamed one on its first tick.
  if (!FLoadedDone && !IsLoading()) Loaded();
  const int64_t now = NowMs();
  FWorldInfo->FTick = now;
  if (now - FLastdoPaint < kFrameMs) return;
  if (!Active()) return;

  if (FStart_Delayed_Repaint > 0 && now - FStart_Delayed_Repaint > FRepaint_after_ms) {
    FStart_Delayed_Repaint = 0;
    ++FDoRepaint;
  }
  if (FStart_Delayed_VMTLabel > 0 && FDoRepaint <= 0 && now - FStart_Delayed_VMTLabel > FVMTLabel_after_ms) {
    FStart_Delayed_VMTLabel = 0;
    FDoDrawVMTLabel = true;
    FDoRepaint = 1;
  }

  if (FDoDraw > 0 || (FDoRepaint <= 0 && FSpeed <= 0)) {
    if (now - FLastDoStyles > kFrameMs && FDoRepaint <= 0 && FMapAnimation != maZoom && !FZooming &&
        !FShapesGroup->FIsMoving && !FShapesGroup->FStopDraw)
      FLastDoStyles = now;
  } else {
    FLastdoPaint = now;
    FDoRepaint = 0;
    // A render the timer starts draws the picture anew.
    FValide_Map = false;
    Repaint();
    return;
  }

  if (FMapAnimation != maZoom && !FShapesGroup->FIsMoving && !FWorldInfo->FInGesture && FOKCheckCacheSize &&
      now - FLastCheckCacheSize > kCacheTrimGapMs) {
    FMapServer->CheckCacheSize();
    for (int32_t i = 0; i < FOverlays.Count(); ++i)
      if (TOrvaneServer* s = FOverlays.Items(i)->MapServer()) s->CheckCacheSize();
    FLastCheckCacheSize = now;
    FOKCheckCacheSize = false;
  }

  if (FCheckBackgroundComplete) {
    if (now - FTimeLastTile > FMaximumTilesTimeout) {
      FTimeLastTile = now;
      FChangeTileServer = false;
      if (OnTilesTimeout) OnTilesTimeout(this);
      FTimeLastTile = NowMs();
      FMapServer->ClearThread();
      FWorldInfo->FChangeBounds = true;
      ++FDoRepaint;
    } else if (FChangeTileServer) {
      FChangeTileServer = false;
      ++FDoRepaint;
    }
  }
}

// ---- Animation tick --------------------------------------------------------------------------

void TOrvaneControl::QueueDeferredPump() {
  TLwNotify* queue = FNotify.get();
  if (queue == nullptr) return;
  Dispatcher().postNextTurn([queue] { queue->PumpMessage(); }, &FToken);
}

void TOrvaneControl::doThreadPumpRotation() {
  const int64_t now = NowMs();
  if (FMapAnimation == maZoom && now - FLastdoZoom > kFrameMs)
    doAnimationZoom();
  else if (FMapAnimation == maPan)
    doAnimationPan();

  if (FDelayZoomScaleFactor != 0 && FWorldInfo->FTick - FStart_Delayed_ZoomScaleFactor > kDelayedZoomScaleFactorMs) {
    FZoomScaleFactor = FDelayZoomScaleFactor;
    FWorldInfo->FZoomScaleFactor = FDelayZoomScaleFactor;
    FDelayZoomScaleFactor = 0;
  }

  if (Destroying()) return;
  QueueDeferredPump();
  if (FAnimAngle && !FShapesGroup->FIsMoving) RotationStep();
  doLongPress();
}

// ---- View state the animations move ----------------------------------------------------------

bool TOrvaneControl::isMoving() const { return FShapesGroup != nullptr && FShapesGroup->FIsMoving; }

// ---- Zoom animation --------------------------------------------------------------------------

void TOrvaneControl::StartZoomAnimation(uint8_t Target, double FixedLat, double FixedLng) {
  if (Target == FZoom || Target < FMinZoom || Target > FMaxZoom) return;
  FZoomAnimNext = Target;
  FZoomAnimFromSize = FTileSize;
  FZoomAnimToSize = Target > FZoom ? FTileSize * 2 : (FTileSize + 1) / 2;
  FZoomAnimDelay = FZoomEffectDelay;
  FZoomAnimTimeStart = FLastdoZoom = NowMs();
  FZoomLatLngStart = TLatLng{FLongitude, FLatitude};
  FZoomLatLng = TLatLng{FixedLng, FixedLat};
  FWorldInfo->FNextZoom = Target;
  FZooming = true;
  FMapAnimation = maZoom;
}

namespace {
void StopMoving(TMapAnimation& anim, TLWCanvas* canvas, TLWShapesGroup* group, int32_t& repaints) {
  anim = maNone;
  if (canvas != nullptr) canvas->setisInMove(false);
  if (group != nullptr) group->FIsMoving = false;
  ++repaints;
}
}  // namespace

void TOrvaneControl::doAnimationZoom() {
  FAnimationStartForbidden = true;
  const int64_t now = NowMs();
  FLastdoZoom = now;
  const int64_t elapsed = now - FZoomAnimTimeStart;
  const bool inTime = elapsed < FZoomAnimDelay;
  const int32_t current = FWorldInfo->FScaleTileSize;
  int32_t newSize;
  bool growing = false;
  if (inTime && FLastAction != laPan) {
    newSize = current + static_cast<int32_t>(Round(static_cast<double>(FZoomAnimToSize - FZoomAnimFromSize) /
                                                   static_cast<double>(FZoomAnimDelay) * static_cast<double>(elapsed)));
  } else {
    newSize = FZoomAnimFromSize;
    growing = FZoomAnimFromSize < FZoomAnimToSize;
  }
  const double scale = static_cast<double>(newSize) / FZoomAnimFromSize;
  FWorldInfo->FZoomAnimScale = scale;
  FShapesGroup->FIsMoving = true;

  const TLatLng& s = FZoomLatLngStart;
  const TLatLng& f = FZoomLatLng;
  double lat, lng;
  if (newSize >= current) {
    lat = f.Lat - (f.Lat - s.Lat) / scale;
    lng = f.Lng - (f.Lng - s.Lng) / scale;
    FLastAction = laZoomPlus;
    growing = true;
    FPrevTileSize = FTileSize * static_cast<int32_t>(Round(std::pow(2.0, FZoomAnimNext - FZoom)));
    FPrevZoom = FZoom;
  } else {
    lat = f.Lat + (s.Lat - f.Lat) / scale;
    lng = f.Lng + (s.Lng - f.Lng) / scale;
    FLastAction = laZoomMoins;
    growing = false;
  }
  if (newSize != FZoomAnimFromSize) {
    applyCenter(lat, lng);
    applyScaleTileSize(newSize);
  }

  const bool endIn = (FZoomAnimFromSize < FZoomAnimToSize && newSize >= FZoomAnimToSize) || (growing && !inTime);
  const bool endOut = !endIn && ((FZoomAnimToSize < FZoomAnimFromSize && newSize <= FZoomAnimToSize) ||
                                 (!growing && !inTime));
  if (endIn || endOut) {
    if (endIn) {
      lat = inTime ? (s.Lat + f.Lat) / 2 : s.Lat;
      lng = inTime ? (s.Lng + f.Lng) / 2 : s.Lng;
    } else {
      lat = inTime ? s.Lat - (f.Lat - s.Lat) : s.Lat;
      lng = inTime ? s.Lng - (f.Lng - s.Lng) : s.Lng;
    }
    FShapesGroup->Lock();
    applyScaleTileSize(FZoomAnimFromSize);
    if (endOut) FLastAction = laPan;
    FZooming = false;
    if (endIn) FPrevZoom = FZoom;
    FWorldInfo->FZoomAnimScale = 1;
    if (inTime) {
      if (FUseLowZoom && FShapesGroup->FScreenComplete) FLowZoom = FZoom;
      applyCenter(lat, lng);
      applyZoom(static_cast<uint8_t>(FZoomAnimNext));
      StopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get(), FDoRepaint);
    } else {
      // Without the effect: straight to the target around the fixed point.
      StopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get(), FDoRepaint);
      applyCenter(lat, lng);
      applyZoom(static_cast<uint8_t>(FZoomAnimNext));
    }
    FPrevTileSize = FTileSize * static_cast<int32_t>(Round(std::pow(2.0, FZoom - FPrevZoom)));
    FWorldInfo->FNextZoom = 0;
    FShapesGroup->UnLock();
  }
  ++FDoRepaint;
  if (FMapAnimation == maNone) {
    FZooming = false;
    FAnimationStartForbidden = false;
  }
}

// ---- Pan animation ---------------------------------------------------------------------------

void TOrvaneControl::PanTo(double Lat, double Lng, int32_t max_time_pan) {
  if (Lat == FLatitude && Lng == FLongitude) return;
  if (FMapAnimation != maNone) doStopAnimation();
  FShapesGroup->FIsMoving = true;
  // Each map keeps its own duration, so a pan on one map never re-times another's.
  FMaxTimePan = max_time_pan > 0 ? max_time_pan : kDefaultPanMs;
  FLatEndPan = Lat;
  FLngEndPan = Lng;
  FLatDeltaPan = (Lat - FLatitude) / FMaxTimePan;
  FLngDeltaPan = (Lng - FLongitude) / FMaxTimePan;
  FStartPan = FLastdoPan = NowMs();
  FMapAnimation = maPan;
}

void TOrvaneControl::doAnimationPan() {
  const int64_t now = NowMs();
  if (now - FLastdoPan <= kFrameMs) return;
  if (now - FStartPan > FMaxTimePan) {
    doStopAnimation();
    return;
  }
  const int64_t dt = now - FLastdoPan;
  FLastdoPan = now;
  FShapesGroup->FIsMoving = true;
  applyCenter(FLatitude + static_cast<double>(dt) * FLatDeltaPan, FLongitude + static_cast<double>(dt) * FLngDeltaPan);
}

void TOrvaneControl::doStopAnimation() {
  if (FMapAnimation == maZoom) {
    applyCenter(FZoomLatLngStart.Lat - (FZoomLatLng.Lat - FZoomLatLngStart.Lat),
                FZoomLatLngStart.Lng - (FZoomLatLng.Lng - FZoomLatLngStart.Lng));
    FShapesGroup->Lock();
    applyScaleTileSize(FZoomAnimFromSize);
    FLastAction = laPan;
    FZooming = false;
    applyZoom(static_cast<uint8_t>(FZoomAnimNext));
    FWorldInfo->FNextZoom = 0;
    FShapesGroup->UnLock();
    Notify(kMsgChangeBounds, this);
  } else if (FMapAnimation == maPan) {
    FShapesGroup->FIsMoving = false;
    applyCenter(FLatEndPan, FLngEndPan);
  }
  StopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get(), FDoRepaint);
  FAnimationStartForbidden = false;
  FWorldInfo->FZoomAnimScale = 1;
}

// ---- Rotation animation ----------------------------------------------------------------------

bool TOrvaneControl::AnimRotationAngleTo(int32_t value) {
  if (FAnimAngle) return false;
  const int32_t current = static_cast<int32_t>(Round(FRotationAngle) % 360);
  if (std::abs(value - current) < 5) {
    setRotationAngle(static_cast<float>(value));
    return false;
  }
  const int32_t d = FRotationAngle <= 0 ? current - value : value - current;
  int32_t inc = d + 1;
  if (inc == 0) inc = 1;
  if (current <= 0 || current < d) inc = -inc;
  FIncAngle = inc;
  FNextAngle = current;
  FMaxAngle = value;
  FStartRotation = NowMs();
  FAnimAngle = true;
  return true;
}

void TOrvaneControl::RotationStep() {
  FCancelThisFrame = FCancelAnimationWhenRotation;
  // Every step adds the whole time since the start, so the turn speeds up until it is clamped.
  const int64_t elapsed = NowMs() - FStartRotation;
  FNextAngle += static_cast<int32_t>(elapsed / static_cast<int64_t>(FIncAngle));
  FNextAngle = FIncAngle > 0 ? std::min(FNextAngle, FMaxAngle) : std::max(FNextAngle, FMaxAngle);
  setRotationAngle(static_cast<float>(FNextAngle));
  FAnimAngle = FNextAngle != FMaxAngle;
  if (!FAnimAngle && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
}

// ---- Deferred-queue handlers -----------------------------------------------------------------

void TOrvaneControl::DelayCenter(double Lat, double Lng) {
  FDelayLat = Lat;
  FDelayLng = Lng;
  if (Active() && FNotify) FNotify->NotifyMessage(kDeferredCenter, nullptr, nullptr);
}

void TOrvaneControl::LW_Center(TObject* /*Sender*/) { applyCenter(FDelayLat, FDelayLng); }

void TOrvaneControl::LW_Bounds(TObject* /*Sender*/) {
  FPrechargingScreen = false;
  if (OnChangeMapBounds) OnChangeMapBounds(this);
}

void TOrvaneControl::LW_Set_Rotation(TObject* /*Sender*/) { setRotationAngle(0); }

void TOrvaneControl::LW_PanTo(TObject* Sender) {
  if (const auto* shape = dynamic_cast<const TLWShape*>(Sender)) PanTo(shape->Latitude(), shape->Longitude(), kDefaultPanMs);
}

void TOrvaneControl::LW_OnDirection(TObject* /*Sender*/) {
  if (OnRoutePath) OnRoutePath(this, FRouteParams, FRoute);
}

void TOrvaneControl::LW_ONFOCUS(TObject* Sender) {
  if (Destroying() || Sender == nullptr) return;
  Notify(kMsgFocus, Sender);
  if (OnShapeFocus) OnShapeFocus(Sender);
}

void TOrvaneControl::LW_ONLOAD(TObject* Sender) {
  auto* group = dynamic_cast<TLWShapes*>(Sender);
  if (Destroying() || group == nullptr) return;
  group->ChangeBounds();
  FShapesGroup->FForceBounds = true;
  group->EndUpdate(true);
  Notify(kMsgLoad, FShapesGroup->GroupList().getShapes(0));
  if (group->OnLoad) group->OnLoad(group);
  if (OnLoad && group->FSerialize) {
    bool loading = false;
    for (TLWShapes* g : FShapesGroup->GroupList()) loading = loading || g->isLoading();
    OnLoad(group, group->Name(), !loading);
  }
  doRepaint(1);
}

}  // namespace orvane
