// The control's loop: the repaint and animation ticks, the zoom, pan and rotation animations,
// the deferred-queue handlers, activation, the timers' speed, a host-driven loop and the
// application events. Everything here runs on the main thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwDisplayMapTiles.h"
#include "groups/ulwCartoStyles.h"
#include "layers/ulwNativeLayer_wms.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwThreadGraphics.h"

namespace orvane {

namespace {
// Shortest gap between two renders, zoom steps, pan steps and ProcessMessages steps.
constexpr int64_t kFrameMs = 16;
constexpr int64_t kCacheTrimGapMs = 10000;
constexpr int64_t kDelayedZoomScaleFactorMs = 100;
constexpr int32_t kDefaultPanMs = 250;
constexpr uint32_t kMinTimerMs = 16;
// Idle time after a render before the overlays that wait for a complete screen are looked at.
constexpr int64_t kOverlayCheckIdleMs = 500;
// How long an incomplete screen stays quiet, with no tile queued or downloading, before it asks
// again for the tiles it misses.
constexpr int64_t kReaskMissingMs = 250;
// The latitude limit of the world's square.
constexpr double kWorldLatitude = 85.05112878;
// Room kept above an info window with a close button when it is shown whole.
constexpr int32_t kCloseButtonRoom = 60;
// The hint shown by ShowHint sits this far above its shape.
constexpr int32_t kHintGap = 10;
}  // namespace

// ---- Timers ----------------------------------------------------------------------------------

void TOrvaneControl::BindTimers() {
  if (FThreadedTimer)
    FThreadedTimer->setOnTimer([this] {
      doThreadTimer();
      SleepWhenIdle();
    });
  if (FThreadedPumpRotation)
    FThreadedPumpRotation->setOnTimer([this] {
      doThreadPumpRotation();
      SleepWhenIdle();
    });
  // Work due later: both ticks run at its time, then the loop goes on or sleeps again. The
  // timers run again first, so that a tick that fails leaves a running loop behind.
  if (FWakeUpTimer)
    FWakeUpTimer->setOnTimer([this] {
      PauseTimers(false);
      doThreadTimer();
      doThreadPumpRotation();
      SleepWhenIdle();
    });
}

void TOrvaneControl::PauseTimers(bool Value) {
  FLoopAsleep = false;
  if (FWakeUpTimer) FWakeUpTimer->setPaused(true);
  if (FThreadedTimer) FThreadedTimer->setPaused(Value);
  if (FThreadedPumpRotation) FThreadedPumpRotation->setPaused(Value);
}

// ---- Sleeping while idle ---------------------------------------------------------------------

TOrvaneControl::TRepaintRequests& TOrvaneControl::TRepaintRequests::operator=(int32_t Value) {
  FCount = Value;
  if (Value > 0) FOwner.WakeLoop();
  return *this;
}

TOrvaneControl::TRepaintRequests& TOrvaneControl::TRepaintRequests::operator++() {
  ++FCount;
  FOwner.WakeLoop();
  return *this;
}

void TOrvaneControl::WakeLoop() {
  // A request raised on another thread (a loader's repaint) wakes the loop from the main thread.
  if (!Dispatcher().isMainThread()) {
    Dispatcher().post([this] { WakeLoop(); }, &FToken);
    return;
  }
  if (!FLoopAsleep || Destroying() || !Active() || FuseExternControlIDLE) return;
  PauseTimers(false);
}

void TOrvaneControl::SleepWhenIdle() {
  if (!FThreadedTimer || !FWakeUpTimer || FuseExternControlIDLE || !Active() || Destroying()) return;
  const int64_t now = NowMs();
  const int64_t due = LoopWorkDue(now);
  if (due == 0) {
    if (FLoopAsleep) PauseTimers(false);
    return;
  }
  PauseTimers(true);
  FLoopAsleep = true;
  if (due > 0) {
    FWakeUpTimer->setInterval(static_cast<uint32_t>(std::min<int64_t>(due - now, std::numeric_limits<int32_t>::max())));
    FWakeUpTimer->setPaused(false);  // first fires one interval from now
  }
}

int64_t TOrvaneControl::LoopWorkDue(int64_t Now) {
  // Work for the next tick. (States that only a render or input ends, such as zooming or a
  // gesture, are not work of their own: the render's request or the input wakes the loop.)
  if (!FLoadedDone || FDoRepaint > 0 || FSpeed > 0 || FMapAnimation != maNone || FAnimAngle) return 0;
  if (Flag_LimitBox && !FWorldInfo->FInGesture && !FZooming) return 0;
  if (FCheckBackgroundComplete && FChangeTileServer) return 0;
  if (FNotify != nullptr && FNotify->PendingCount() > 0) return 0;
  if (FShapesGroup->isUpdateStyles || FShapesGroup->AnimationShapesCount() > 0) return 0;

  int64_t next = -1;
  const auto dueAt = [&](int64_t At) {
    if (next < 0 || At < next) next = At;
  };
  // Each step of the repaint and animation ticks fires once more than its delay has passed.
  if (FStart_Delayed_Repaint > 0) dueAt(FStart_Delayed_Repaint + FRepaint_after_ms + 1);
  if (FStart_Delayed_VMTLabel > 0) dueAt(FStart_Delayed_VMTLabel + FVMTLabel_after_ms + 1);
  if (FDelayZoomScaleFactor != 0) dueAt(FStart_Delayed_ZoomScaleFactor + kDelayedZoomScaleFactorMs + 1);
  if (FCheckBackgroundComplete) {
    dueAt(FTimeLastTile + FMaximumTilesTimeout + 1);
    // The look for dropped requests: once the screen went quiet, then again while tiles come.
    const int64_t quiet = std::max(FTimeLastTile, FLastdoPaint) + kReaskMissingMs + 1;
    dueAt(quiet > Now || !TilesUnderWay() ? quiet : Now + kReaskMissingMs);
  }
  if (FOKCheckCacheSize && !FShapesGroup->FIsMoving) dueAt(FLastCheckCacheSize + kCacheTrimGapMs + 1);
  if (FPrechargingTiles && !FPrechargingScreen) dueAt(FLastPrecharging + FPrechargingDelay + 1);
  if (FPressTime > 0) dueAt(FPressTime + FTimeLongClick + 1);
  if (const int64_t move = PendingMoveDue(); move >= 0) dueAt(move);
  if (const int64_t wms = FLWWMSLayers != nullptr ? FLWWMSLayers->NextTimeDimensionDue() : -1; wms >= 0) dueAt(wms);
  if (!FMouseDown && FTimeMouseMove > 0 && _LastMouseMove > 1) dueAt(FTimeMouseMove + FTimeForMouseStop + 1);
  // The overlays not yet allowed to draw are looked at once, a while after a render; after that
  // only a tile arriving (which repaints) changes their answer.
  const int64_t overlayCheck = FLastdoPaint + kOverlayCheckIdleMs + 1;
  if (overlayCheck > Now) {
    for (int32_t i = 0; i < FOverlays.Count(); ++i) {
      TLWOverlayTileLayer* o = FOverlays.Items(i);
      const TOrvaneServer* server = o->MapServer();
      if (server != nullptr && o->Visible() && FZoom >= o->MinZoom() && FZoom <= o->MaxZoom() && !server->Draw()) {
        dueAt(overlayCheck);
        break;
      }
    }
  }
  return next >= 0 && next <= Now ? 0 : next;
}

bool TOrvaneControl::TilesUnderWay() {
  bool underWay = false;
  forEachServer([&underWay](TOrvaneServer& s) {
    if (underWay) return;
    if (s.LoadingTiles() > 0 || s.SetupPending()) underWay = true;
    for (int32_t i = 0; i < 4 && !underWay; ++i)
      if (const TThreadTilePool* pool = s.ThreadTilePool(i); pool != nullptr && pool->isDownLoad()) underWay = true;
  });
  return underWay;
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
      // Every server of the map gives its memory tiles back and keeps 8 fewer from now on.
      forEachServer([](TOrvaneServer& s) {
        s.ClearCache();
        if (s.CacheSize() > 8) s.SetCacheSize(static_cast<uint16_t>(s.CacheSize() - 8));
      });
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

  // A view that a zoom or a resize made larger than the limit box is brought back into it, before
  // it is drawn: a render that completes the screen forgets the last action. The whole world
  // (the box of a map without BoundingBox) is no limit: a view larger than the world keeps its zoom.
  if (!FWorldInfo->FInGesture && !FZooming && FMapAnimation == maNone && Flag_LimitBox) {
    const bool boxed = F_max_Latitude < kWorldLatitude || F_min_Latitude > -kWorldLatitude ||
                       F_max_longitude < 180 || F_min_longitude > -180;
    if (boxed && FLastAction != laNone && FLastAction != laPan)
      Bounds(F_max_Latitude, F_max_longitude, F_min_Latitude, F_min_longitude);
    Flag_LimitBox = false;
  }

  // The overlays that wait for a complete screen draw once the base map is whole. Without
  // overlays there is nothing to check, and the base map's readiness is not asked for: asking
  // requests every missing tile of the grid, also those outside the view that the render leaves.
  const auto checkOverlays = [&] {
    if (FOverlays.Count() > 0 && now - FLastdoPaint > kOverlayCheckIdleMs && isBaseMapReady(false))
      CheckOverlaysReady();
  };
  if (FDoDraw > 0 || (FDoRepaint <= 0 && FSpeed <= 0)) {
    checkOverlays();
    // Idle: the shapes whose style is stale are restyled, a slice at a time.
    if (now - FLastDoStyles > kFrameMs && FDoRepaint <= 0 && FMapAnimation != maZoom && !FZooming &&
        !FInMouseWheel && !FShapesGroup->FIsMoving && !FShapesGroup->FStopDraw) {
      FUpdatingStyles = true;
      struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
      } done{FUpdatingStyles};
      if (FShapesGroup->FUpdateStylesZoom) {
        FShapesGroup->FUpdateStylesZoom = false;
        FShapesGroup->Styles()->UpdateStylesZoom();
      }
      FShapesGroup->UpdateStyles();
      FLastDoStyles = now;
    }
  } else if (FUpdatingStyles) {
    checkOverlays();
  } else {
    FLastdoPaint = now;
    FDoRepaint = 0;
    // A render the timer starts draws the picture anew.
    FValide_Map = false;
    if (FOffScreen)
      RepaintMap(false);
    else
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
      Invalidate();
    } else if (now - std::max(FTimeLastTile, FLastdoPaint) > kReaskMissingMs && !TilesUnderWay()) {
      // An incomplete screen that no server is fetching for any more: its requests were dropped
      // (while the map was paused, shrunk to nothing, or its cache was cleared under them). It
      // asks again for what it misses.
      ++FDoRepaint;
    }
  }

  // The screens of the zooms around this one, once per new bounds.
  if (FPrechargingTiles && !FPrechargingScreen && now - FLastPrecharging > FPrechargingDelay) {
    if (!Active()) return;
    FPrechargingScreen = true;
    LoadScreenZoom(FLatitude, FLongitude);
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
  FLWWMSLayers->CheckTimeDimension();

  if (Destroying()) return;
#if !LW_VCL
  // (The VCL build's deferred messages are window messages: its window delivers them.)
  QueueDeferredPump();
#endif
  if (FAnimAngle && !FShapesGroup->FIsMoving) RotationStep();
  // A move kept back by the throttle comes first: a pointer that moved is no long press.
  applyPendingMove(false);
  doLongPress();
  if (!FWorldInfo->FInGesture && now - FLastdoTick > kFrameMs) {
    FWorldInfo->FTick = now;
    FLastdoTick = now;
    if (FShapesGroup->AnimationShapes() && FLastAction == laNone) {
      FLastAction = laAnimation;
      Notify(kMsgAnimation, this);
    }
  }
  MouseStopStep(now);
}

void TOrvaneControl::MouseStopStep(int64_t Now) {
  if (FMouseDown || FTimeMouseMove <= 0) return;
  if (_LastMouseMove <= 1 || Now - FTimeMouseMove <= FTimeForMouseStop) return;
  FTimeMouseMove = 0;
  if (TLWShape* hover = FShapesGroup->ShapeHover()) {
    Notify(kMsgShapeOverIntent, hover);
    if (hover->OnShapeOverIntent)
      hover->OnShapeOverIntent(hover);
    else if (hover->getGroup()->OnShapeOverIntent)
      hover->getGroup()->OnShapeOverIntent(hover);
    else if (OnShapeOverIntent)
      OnShapeOverIntent(hover);
    return;
  }
  Notify(kMsgMouseStop, this);
  if (OnMapMouseStop) OnMapMouseStop(this, FMouseLatLng.Lat, FMouseLatLng.Lng);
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
  WakeLoop();
}

namespace {
// The caller adds the repaint request that goes with it.
void stopMoving(TMapAnimation& anim, TLWCanvas* canvas, TLWShapesGroup* group) {
  anim = maNone;
  if (canvas != nullptr) canvas->setisInMove(false);
  if (group != nullptr) group->FIsMoving = false;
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
  if (inTime && FLastAction != laPan) {
    newSize = current + static_cast<int32_t>(Round(static_cast<double>(FZoomAnimToSize - FZoomAnimFromSize) /
                                                   static_cast<double>(FZoomAnimDelay) * static_cast<double>(elapsed)));
  } else {
    newSize = FZoomAnimFromSize;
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
    FPrevZoom = FZoom;
  } else {
    lat = f.Lat + (s.Lat - f.Lat) / scale;
    lng = f.Lng + (s.Lng - f.Lng) / scale;
    FLastAction = laZoomMoins;
  }
  if (newSize != FZoomAnimFromSize) {
    applyCenter(lat, lng);
    applyScaleTileSize(newSize);
  }

  // A late step (one that came after the effect's time, as on a busy machine) ends the animation
  // in the direction of its target zoom: the sizes it compares above (the start size against the
  // size a step in time reached) would read a late end of a zoom in as the end of a zoom out.
  const bool zoomingIn = FZoomAnimFromSize < FZoomAnimToSize;
  const bool endIn = zoomingIn && (newSize >= FZoomAnimToSize || !inTime);
  const bool endOut = !zoomingIn && (newSize <= FZoomAnimToSize || !inTime);
  if (endIn || endOut) {
    // In time or late, the map lands on its target zoom around the fixed point: the point under
    // the pointer stays there.
    if (endIn) {
      FLastAction = laZoomPlus;
      lat = (s.Lat + f.Lat) / 2;
      lng = (s.Lng + f.Lng) / 2;
    } else {
      lat = s.Lat - (f.Lat - s.Lat);
      lng = s.Lng - (f.Lng - s.Lng);
    }
    {
      const auto locked = LockScope(*FShapesGroup);
      applyScaleTileSize(FZoomAnimFromSize);
      if (endOut) FLastAction = laPan;
      FZooming = false;
      if (endIn) FPrevZoom = FZoom;
      FWorldInfo->FZoomAnimScale = 1;
      if (inTime) {
        if (FUseLowZoom && FShapesGroup->FScreenComplete) FLowZoom = FZoom;
        applyCenter(lat, lng);
        applyZoom(static_cast<uint8_t>(FZoomAnimNext));
        stopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get());
        ++FDoRepaint;
      } else {
        // Without the effect: straight to the target around the fixed point.
        stopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get());
        ++FDoRepaint;
        applyCenter(lat, lng);
        applyZoom(static_cast<uint8_t>(FZoomAnimNext));
      }
      FWorldInfo->FNextZoom = 0;
    }
    // The map is at its new zoom: observers (the scale bar, layers) and the host hear of it as
    // after a zoom without the effect, the end of the move last. (Centred while still animating,
    // the end in time has not announced its bounds yet; the late end, centred once stopped, has.)
    if (inTime && FDoDraw == 0) {
      Notify(kMsgBounds, this);
      if (DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredBounds, nullptr, nullptr);
    }
    Notify(kMsgZoom, this);
    if (FDoDraw == 0 && OnChangeMapZoom) OnChangeMapZoom(this);
    Notify(kMsgEndMove, this);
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
  WakeLoop();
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
    const uint8_t before = FZoom;
    {
      const auto locked = LockScope(*FShapesGroup);
      applyScaleTileSize(FZoomAnimFromSize);
      FLastAction = laPan;
      FZooming = false;
      applyZoom(static_cast<uint8_t>(FZoomAnimNext));
      FWorldInfo->FNextZoom = 0;
    }
    Notify(kMsgChangeBounds, this);
    // Stopped early, the map is at its target zoom all the same: observers (the scale bar,
    // layers) and the host hear of it as at the animation's own end.
    if (FZoom != before) {
      Notify(kMsgZoom, this);
      if (FDoDraw == 0 && OnChangeMapZoom) OnChangeMapZoom(this);
    }
  } else if (FMapAnimation == maPan) {
    FShapesGroup->FIsMoving = false;
    applyCenter(FLatEndPan, FLngEndPan);
  }
  stopMoving(FMapAnimation, FLWCanvas.get(), FShapesGroup.get());
  ++FDoRepaint;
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
  WakeLoop();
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
  if (DeferredPostAllowed() && FNotify) FNotify->NotifyMessage(kDeferredCenter, nullptr, nullptr);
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
  // The host's text callback of the group stands in for its load event.
  if (group->OnText)
    group->OnText(group, group->Name());
  else if (group->OnLoad)
    group->OnLoad(group);
  // Refreshes the manager's loading flag, which its LoadFromFile waits on.
  const bool loading = FShapesGroup->isLoading();
  if (OnLoad && group->FSerialize) OnLoad(group, group->Name(), !loading);
  FValide_Map = false;
  doRepaint(1);
}


// The object of a fit is found among this map's own groups, lists and selection before it is
// used: a group or a list freed since the message was posted is then simply not found. (Shapes
// withdraw their own pending messages when they are freed.)
void TOrvaneControl::LW_FitBounds(TObject* Sender) {
  if (Destroying() || FShapesGroup == nullptr) return;
  TLWShapesGroup& manager = *FShapesGroup;
  if (Sender == nullptr) {
    Bounds(F_max_Latitude, F_max_longitude, F_min_Latitude, F_min_longitude);
    return;
  }
  double neLat = 0, neLng = 0, swLat = 0, swLng = 0;
  bool found = false;
  const auto takeBox = [&](double aNELat, double aNELng, double aSWLat, double aSWLng) {
    neLat = aNELat;
    neLng = aNELng;
    swLat = aSWLat;
    swLng = aSWLng;
    found = true;
  };
  for (TLWShapes* group : manager.GroupList()) {
    if (group == nullptr) continue;
    if (group == Sender) {
      if (group->Count() == 0) return;
      manager.FForceBounds = true;
      group->getBounds(true);  // every shape, in the view or not
      takeBox(group->NorthEastLatitude(), group->NorthEastLongitude(), group->SouthWestLatitude(),
              group->SouthWestLongitude());
      break;
    }
    TLWShapeList* lists[] = {group->InfoWindows(), group->Pois(), group->Markers(), group->Lines(),
                             group->Polygones()};
    for (TLWShapeList* list : lists) {
      if (list != Sender) continue;
      if (list->Count() == 0) return;
      manager.FForceBounds = true;
      list->ChangeBounds();
      list->getBounds(true);
      takeBox(list->NorthEastLatitude(), list->NorthEastLongitude(), list->SouthWestLatitude(),
              list->SouthWestLongitude());
      break;
    }
    if (found) break;
  }
  TLWSelectedShapesList& selection = *manager.SelectedShapes();
  if (!found && (Sender == &selection || Sender == selection.FilterListObject())) {
    // The box of the visible shapes of the selection, or of its filter list.
    const std::vector<TLWShape*> shapes =
        Sender == &selection ? std::vector<TLWShape*>(selection.begin(), selection.end()) : selection.FilterList();
    for (TLWShape* shape : shapes) {
      if (shape == nullptr || !shape->Visible()) continue;
      shape->getBounds();
      if (!found) {
        takeBox(shape->NorthEastLat(), shape->NorthEastLng(), shape->SouthWestLat(), shape->SouthWestLng());
        continue;
      }
      neLat = std::max(neLat, shape->NorthEastLat());
      neLng = std::max(neLng, shape->NorthEastLng());
      swLat = std::min(swLat, shape->SouthWestLat());
      swLng = std::min(swLng, shape->SouthWestLng());
    }
    if (!found) return;
  }
  if (!found) {
    auto* line = dynamic_cast<TLWShapeLine*>(Sender);
    if (line == nullptr || line->getOwnerShapes() != &manager || !line->Ready()) return;
    line->getBounds();
    takeBox(line->NorthEastLat(), line->NorthEastLng(), line->SouthWestLat(), line->SouthWestLng());
  }
  fitBounds(neLat, neLng, swLat, swLng);
  Notify(kMsgMapFitBounds, Sender);
  if (OnMapFitBounds) OnMapFitBounds(Sender);
  Notify(kMsgEndMove, this);
  manager.MapEndMove();
}

void TOrvaneControl::LW_ShowAll(TObject* Sender) {
  if (Destroying() || FShapesGroup == nullptr || Sender == nullptr) return;
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape == nullptr || shape->getOwnerShapes() != FShapesGroup.get()) return;
  // The shape's box on the screen, laid out at the present view.
  shape->ShowOnMap(false);
  int64_t left = shape->Left(), top = shape->Top();
  int64_t right = left + shape->getWidth(), bottom = top + shape->getHeight();
  if (auto* window = dynamic_cast<TLWShapeInfoWindow*>(shape)) {
    // Its box hangs from its anchor point, wherever the window was last drawn.
    int64_t x = 0, y = 0;
    FromLatLngToXY(window->Latitude(), window->Longitude(), x, y);
    left = x - window->OriginalWidth() / 2 + window->XAnchor();
    top = y - window->OriginalHeight() + window->YAnchor();
    right = left + window->OriginalWidth();
    bottom = top + window->OriginalHeight();
    if (window->CloseButton()) top -= kCloseButtonRoom;
  }
  // The part of the view the user sees (an over-size map shows only its middle).
  refreshViewSize();
  const TLWWorldInfo& w = *FWorldInfo;
  const int64_t viewLeft = 2 * int64_t{w.FDeltaWidth}, viewTop = 2 * int64_t{w.FDeltaHeight};
  const int64_t viewRight = viewLeft + w.FTrueWidth, viewBottom = viewTop + w.FTrueHeight;
  int64_t dx = 0, dy = 0;
  if (left < viewLeft) dx = left - viewLeft;
  if (right - dx > viewRight) dx = right - viewRight;
  if (top < viewTop) dy = top - viewTop;
  if (bottom - dy > viewBottom) dy = bottom - viewBottom;
  if (dx == 0 && dy == 0) return;
  int64_t worldLeft = 0, worldTop = 0;
  WorldLeftTop(worldLeft, worldTop);
  setWorldLeftTop(worldLeft + dx, worldTop + dy);
}

void TOrvaneControl::LW_ShowHint(TObject* Sender) {
  if (Destroying() || FShapesGroup == nullptr || Sender == nullptr) return;
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (shape == nullptr || shape->getOwnerShapes() != FShapesGroup.get()) return;
  TLWShapesGroup& manager = *FShapesGroup;
  TLWShapeInfoWindow* hint = manager.HintWindow();
  if (hint == nullptr) return;
  const TLWShapes& group = *shape->getGroup();
  hint->setColor(group.FHintColor);
  hint->setContentCenter(group.FHintCenter);
  hint->SetPosition(shape->Latitude(), shape->Longitude());
  hint->setContent(shape->getHint());
  hint->setYAnchor(-shape->getHeight() - kHintGap);
  hint->setVisible(true);
  hint->setMinHeight(group.FHintMinHeight);
  hint->setMinWidth(group.FHintMinWidth);
  const uint32_t delay = shape->DelayHint() != 0 ? shape->DelayHint() : manager.HintShapes()->FDelayHint;
  auto* hide = dynamic_cast<TLWAnimationAutoHide*>(hint->Animation());
  if (hide == nullptr || hide->MaxTiming() != static_cast<int64_t>(delay)) {
    hint->setAnimationShape(std::make_unique<TLWAnimationAutoHide>(delay));
    hide = dynamic_cast<TLWAnimationAutoHide*>(hint->Animation());
  }
  hint->setItem(shape);
  if (hide != nullptr) hide->Reset();
  manager.HintShapes()->setZIndex(manager.TopZindex());
  doRepaint(1);
}

}  // namespace orvane

