// Pointer, wheel, touch and gesture input: map drag with coasting, the drag rectangle (zoom to a
// box or select an area), shape drag, hover, clicks, long clicks, double clicks, right clicks,
// wheel zoom (whole or fractional), two-finger pinch and the host's gestures.
//
// Positions reach the handlers in control pixels; the view works in scaled pixels (times the
// display scale). A rotated control gets its input mapped back to its unrotated pixels first.
// Every time threshold reads the library clock, so tests drive it by hand.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ulwMapUtil_messages.h"
#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

constexpr int64_t kMoveDropMs = 20;
constexpr int64_t kAreaRefreshMs = 100;
constexpr int64_t kShapeFollowMs = 50;
constexpr int64_t kAnchorMs = 150;
constexpr int64_t kSyntheticReleaseMs = 1000;
constexpr int32_t kEdgeMargin = 32;
constexpr int32_t kClickTolerance = 5;
constexpr int32_t kWheelNotch = 120;
const char* const kDragZoomGroup = "_DRAGZOOM_";

int32_t roundi(double v) { return static_cast<int32_t>(Round(v)); }
}  // namespace

// ---- Host overrides --------------------------------------------------------------------------

void TOrvaneControl::MouseDown(ui::TMouseButton Button, ui::TShiftState /*Shift*/, float X, float Y) {
  if (FBeginGesture) return;
  const ui::TPointF p = UnrotatePoint(ui::TPointF{X, Y});
  MouseDownInit(Button, roundi(p.X), roundi(p.Y));
}

void TOrvaneControl::MouseMove(ui::TShiftState /*Shift*/, float X, float Y) {
  const ui::TPointF p = UnrotatePoint(ui::TPointF{X, Y});
  MouseMoveInit(roundi(p.X), roundi(p.Y));
}

void TOrvaneControl::MouseUp(ui::TMouseButton Button, ui::TShiftState /*Shift*/, float X, float Y) {
  if (FBeginGesture) {
    FBeginGesture = false;
    FInRotation = false;
    FLastAction = laNone;
    FShapesGroup->FIsMoving = false;
  }
  const ui::TPointF p = UnrotatePoint(ui::TPointF{X, Y});
  MouseUpInit(Button, roundi(p.X), roundi(p.Y));
  FDraggable = FDraggableBeforeDown;
  FMouseDown = false;
  FLWCanvas->setisInMove(false);
  if (FSpeed > 0)
    doRepaint(1);
  else
    FShapesGroup->FIsMoving = false;
}

bool TOrvaneControl::PointInObject(float X, float Y) const { return X > 0 && Y > 0 && X < Width() && Y < Height(); }

// ---- Mouse down ------------------------------------------------------------------------------

void TOrvaneControl::MouseDownInit(ui::TMouseButton Button, int32_t X, int32_t Y) {
  if (Designing() || FShapesGroup == nullptr) return;
  FShapesGroup->FStopDraw = false;
  FDraggableBeforeDown = FDraggable;
  FLWCanvas->setisInMove(true);
  TLWWorldInfo& world = *FWorldInfo;
  if (world.FInClick) {
    world.FInClick = false;
    return;
  }
  world.FInClick = true;
  FSpeed = 0;
  const int64_t now = NowMs();
  const float scale = ScaleFactor();
  FDownTime = FPressTime = now;
  FDownPosX = FDownStateX = FDownClicPosX = X;
  FDownPosY = FDownStateY = FDownClicPosY = Y;
  FMouseDown = true;
  FMouseDownButton = Button;
  if (Button == ui::mbRight) {
    FCenterZoomX = roundi(X * scale);
    FCenterZoomY = roundi(Y * scale);
  }
  FOffsetX = X;
  FOffsetY = Y;
  FMouseLatLng = FromXYToLatLng(roundi(X * scale), roundi(Y * scale));

  TLWShape* hover = FShapesGroup->ShapeHover();
  Notify(kMsgMouseDown, hover != nullptr ? static_cast<TObject*>(hover) : this);

  if (Button == FMouseButtonDragZoom && FDragRect != drNone) {
    FDownRight = true;
    Cursor = ui::crCross;
    FDownRightLat = FMouseLatLng.Lat;
    FDownRightLng = FMouseLatLng.Lng;
    TLWShapes* group = FShapesGroup->getShapes(kDragZoomGroup);
    group->Clear();
    group->setZIndex(10000000);
    group->setVisible(true);
    FDragZoomLine = group->Lines()->AddLine();
    FDragZoomLine->setWeight(2);
  }

  if (hover != nullptr && hover->Clickable()) {
    hover->setPressed(true);
    if (Button == ui::mbLeft && (hover->Draggable() || hover->Editable())) FShapesGroup->setShapeDrag(hover);
    Notify(kMsgShapeMouseDown, hover);
    if (hover->OnShapeMouseDown)
      hover->OnShapeMouseDown(this, hover);
    else if (OnShapeMouseDown)
      OnShapeMouseDown(this, hover);
  }
  if (OnMapMouseDown) OnMapMouseDown(this, FMouseLatLng.Lat, FMouseLatLng.Lng);
  world.FInClick = false;
  if (FMouseDown) FMoveTime = NowMs();
}

// ---- Mouse move ------------------------------------------------------------------------------

void TOrvaneControl::MouseMoveInit(int32_t X, int32_t Y) {
  if (FShapesGroup == nullptr) return;
  const int64_t now = NowMs();
  _LastMouseMove = now - FTimeMouseMove;
  if (!FShapesGroup->ShapesReady || FBeginGesture) return;
  if (!FDownRight && (FInMouseMove || now - FTimeMouseMove < kMoveDropMs)) return;

  if (FMouseDown) {
    FPressTime = 0;
    // A button held still for a long time without a drag counts as released (the host may
    // have lost the release).
    TLWShape* drag = FShapesGroup->ShapeDrag();
    if (FDblClick || (now - FMoveTime > kSyntheticReleaseMs && !FDragStart && !FDownRight && drag == nullptr)) {
      FMouseDown = false;
      if (FDblClick) MouseUpInit(FMouseDownButton, X, Y);
    }
  }
  FInMouseMove = true;
  FTimeMouseMove = now;
  FMoveTime = now;
  const float scale = ScaleFactor();
  if (FDoDraw == 0) {
    FMouseX = roundi(X * scale);
    FMouseY = roundi(Y * scale);
    FWorldInfo->FMouseX = FMouseX;
    FWorldInfo->FMouseY = FMouseY;
    GetMouseMapPixel(FMouseX, FMouseY, FWorldX, FWorldY);
    FMouseLatLng = FromXYToLatLng(FMouseX, FMouseY);
    FWorldInfo->FMouseLat = FMouseLatLng.Lat;
    FWorldInfo->FMouseLng = FMouseLatLng.Lng;
  }

  if (FMouseDown) {
    TLWShape* drag = FShapesGroup->ShapeDrag();
    if (FDownRight && FDragZoomLine != nullptr) {
      const double lat1 = FDownRightLat, lng1 = FDownRightLng;
      const double lat2 = FMouseLatLng.Lat, lng2 = FMouseLatLng.Lng;
      FDragZoomLine->Clear();
      FDragZoomLine->Add(lat1, lng1, -9999);
      FDragZoomLine->Add(lat1, lng2, -9999);
      FDragZoomLine->Add(lat2, lng2, -9999);
      FDragZoomLine->Add(lat2, lng1, -9999);
      FDragZoomLine->Add(lat1, lng1, -9999);
      if (_LastMouseMove > kAreaRefreshMs) FSelectedArea = BoundingArea(lat1, lng1, lat2, lng2);
      if (OnMapSelectChange)
        OnMapSelectChange(this, std::min(lat1, lat2), std::min(lng1, lng2), std::max(lat1, lat2), std::max(lng1, lng2));
      FWorldInfo->FDragRect = true;
      FDraggable = false;
      MoveMapIfMouseReachesEdge(kEdgeMargin);
    } else if (drag != nullptr) {
      bool cancel = false;
      if (drag->OnShapeDrag)
        drag->OnShapeDrag(this, drag, cancel);
      else if (OnShapeDrag)
        OnShapeDrag(this, drag, cancel);
      if (!cancel) {
        Notify(kMsgShapeDrag, drag);
        if (!FShapeDragStarted) {
          FShapeDragStarted = true;
          drag->setDragStart(true);
          Notify(kMsgShapeDragStart, drag);
          const bool editPoi = drag->Group() != nullptr && drag->Group()->Name() == "_EDIT_POI_";
          FDeltaLatDrag = editPoi ? 0 : FMouseLatLng.Lat - drag->Latitude();
          FDeltaLngDrag = editPoi ? 0 : FMouseLatLng.Lng - drag->Longitude();
        }
        if (now - FDownTime > kShapeFollowMs) {
          const double dLat = FMouseLatLng.Lat - FDeltaLatDrag - drag->Latitude();
          const double dLng = FMouseLatLng.Lng - FDeltaLngDrag - drag->Longitude();
          drag->SetPosition(drag->Latitude() + dLat, drag->Longitude() + dLng);
          TLWSelectedShapesList* selected = FShapesGroup->SelectedShapes();
          if (FShapeDragMode == sdmMultiShapes && selected != nullptr && drag->Selected() && selected->Count() > 1) {
            for (int32_t i = 0; i < selected->Count(); ++i) {
              TLWShape* other = selected->getShape(i);
              if (other != drag && other->Draggable()) other->SetPosition(other->Latitude() + dLat, other->Longitude() + dLng);
            }
          }
        }
      }
      if (FDraggable) MoveMapIfMouseReachesEdge(kEdgeMargin);
    } else if (FDraggable && FDoDraw == 0 && !FTwoOrMoreFingers) {
      const int32_t dx = roundi((X - FOffsetX) * scale) * FScrollingDirection;
      int32_t dy = roundi((Y - FOffsetY) * scale) * FScrollingDirection;
      if (dy < -FTileSize) dy = -FTileSize;
      FOffsetX = X;
      FOffsetY = Y;
      FDownStateX = X;
      FDownStateY = Y;
      if (now - FDownTime > kAnchorMs) {
        FDownPosX = X;
        FDownPosY = Y;
        FDownTime = now;
      }
      FLastAction = laPan;
      FZooming = false;
      FX += dx;
      FY += dy;
      refreshViewSize();
      _SetCenter(FromXYToLatLng(FAlfWidth, FAlfHeight));
      if (!FDragStart) {
        TLWShape* hover = FShapesGroup->ShapeHover();
        if (hover != nullptr && hover->Draggable() && hover->Clickable()) {
          FDraggable = false;
        } else {
          FDragStart = true;
          Notify(kMsgStartMove, this);
          if (OnMapDragStart) OnMapDragStart(this);
        }
      } else if (OnMapDrag) {
        OnMapDrag(this);
      }
    }
  } else if (!FDownRight) {
    if (dynamic_cast<TLWShapeLine*>(FShapesGroup->EditShape()) != nullptr) DrawEditShadowLine();
    TLWShape* previous = FShapesGroup->ShapeHover();
    TLWShape* hover = FShapesGroup->ShapeByHover(FMouseX, FMouseY);
    Notify(kMsgMouseMove, hover != nullptr ? static_cast<TObject*>(hover) : this);
    if (previous != nullptr && previous != hover) {
      if (OnShapeMouseOut) OnShapeMouseOut(this, previous);
      Notify(kMsgShapeMouseOut, previous);
    }
    Cursor = hover != nullptr && hover->Clickable() ? ui::crHandPoint : ui::crDefault;
    if (hover != nullptr) {
      if (hover != previous) {
        if (OnShapeMouseOver) OnShapeMouseOver(this, hover);
        Notify(kMsgShapeMouseOver, hover);
      }
    } else if (OnMapMouseMove) {
      OnMapMouseMove(this, FMouseLatLng.Lat, FMouseLatLng.Lng);
    }
  }
  FMouseEnter = true;
  if (FLastAction == laPan) {
    doRepaint(1);
    FLastAction = laNone;
  }
  FInMouseMove = false;
}

// ---- Mouse up --------------------------------------------------------------------------------

void TOrvaneControl::MouseUpInit(ui::TMouseButton Button, int32_t X, int32_t Y) {
  if (FShapesGroup == nullptr) return;
  FPressTime = 0;
  TLWShapes* dragZoom = FShapesGroup->getShapes(kDragZoomGroup);
  const bool rectangle = FDownRight && FDragZoomLine != nullptr && FDragZoomLine->Count() > 0 &&
                         FDownRightLat != FMouseLatLng.Lat && FDownRightLng != FMouseLatLng.Lng;
  if (FDblClick && !rectangle) {
    FDblClick = false;
    FMouseDown = false;
    FZoomEffect = FZoomEffectBeforeDblClick;
    Invalidate();
    return;
  }
  if (FMapAnimation != maNone) doStopAnimation();
  TLWWorldInfo& world = *FWorldInfo;
  world.FInClick = true;
  const float scale = ScaleFactor();
  const TLatLng point = FromXYToLatLng(roundi(X * scale), roundi(Y * scale));
  const bool wasDown = FMouseDown;
  TLWShape* hover = FShapesGroup->ShapeHover();
  Notify(kMsgMouseUp, wasDown && hover != nullptr ? static_cast<TObject*>(hover) : this);

  if (FDownRight) {
    FDownRight = false;
    Cursor = ui::crDefault;
    dragZoom->Clear();
    dragZoom->setVisible(false);
    FDragZoomLine = nullptr;
    FDraggable = true;
    FDraggableBeforeDown = true;
    world.FDragRect = false;
    FMouseDown = false;
    if (rectangle && FDragRect != drNone) {
      const double neLat = std::max(FDownRightLat, point.Lat), swLat = std::min(FDownRightLat, point.Lat);
      const double neLng = std::max(FDownRightLng, point.Lng), swLng = std::min(FDownRightLng, point.Lng);
      FSelectedArea = BoundingArea(neLat, neLng, swLat, swLng);
      if (FDragRect == drZoom) {
        Bounds(neLat, neLng, swLat, swLng);
        fitBounds(neLat, neLng, swLat, swLng);
        world.FInClick = false;
        return;
      }
      if (OnMapSelectRect) OnMapSelectRect(this, swLat, swLng, neLat, neLng);
      world.FInClick = false;
      return;
    }
    if (Button != FMouseButtonDragZoom) {
      world.FInClick = false;
      return;
    }
  }

  const bool click = std::abs(X - FDownClicPosX) < kClickTolerance * scale &&
                     std::abs(Y - FDownClicPosY) < kClickTolerance * scale;
  const int64_t duration = NowMs() - FDownTime;
  const bool longClick = click && duration > FTimeLongClick;

  if (FDraggable) {
    FVectorX = X - FDownPosX;
    FVectorY = Y - FDownPosY;
    FSpeed = FVectorX == 0 && FVectorY == 0 ? 0 : duration;
    FDownPosX = FDownPosY = 0;
    UpdateBounds(true);
    if (FSpeed <= 0 && FDragStart) Notify(kMsgEndMove, this);
  } else {
    FSpeed = 0;
  }
  if (FLastAction == laZoomPlus || !FInertiaScroll || FLimitBorder) FSpeed = 0;

  TLWShape* drag = FShapesGroup->ShapeDrag();
  bool shapeDragEnded = false;
  if (wasDown) Notify(kMsgShapeMouseUp, hover);
  if (drag != nullptr && FShapeDragStarted) {
    FShapeDragStarted = false;
    drag->setDragStart(false);
    drag->setPressed(false);
    FSpeed = 0;
    if (drag->OnShapeDragEnd) drag->OnShapeDragEnd(drag);
    if (OnShapeDragEnd) OnShapeDragEnd(this, drag);
    Notify(kMsgShapeDragEnd, hover);
    shapeDragEnded = true;
    doRepaint(1);
  } else {
    doRepaint(1);
  }
  if (drag != nullptr) FShapesGroup->setShapeDrag(nullptr);
  FMouseDown = false;
  if (FDragStart && FSpeed <= 0) {
    FDragStart = false;
    if (OnMapDragEnd) OnMapDragEnd(this);
    Notify(kMsgShapeDragEnd, this);
    FShapesGroup->FIsMoving = false;
  }
  if (!shapeDragEnded && hover == nullptr && FDoDraw == 0)
    hover = FShapesGroup->ShapeByHover(roundi(X * scale), roundi(Y * scale));
  if (hover != nullptr) {
    hover->setPressed(false);
    if (OnShapeMouseUp) OnShapeMouseUp(this, hover);
  }
  if (OnMapMouseUp) OnMapMouseUp(this, point.Lat, point.Lng);

  if (click && !shapeDragEnded) {
    if (Button == ui::mbLeft) {
      bool mapClick = true;
      if (hover != nullptr && hover->Group() != nullptr && hover->Group()->ZIndex() != -120 && hover->Clickable()) {
        mapClick = false;
        if (longClick) {
          Notify(kMsgShapeLongClick, hover);
          if (OnShapeLongClick) OnShapeLongClick(this, hover);
        } else {
          Notify(kMsgShapeClick, hover);
          if (hover->OnShapeClick)
            hover->OnShapeClick(this, hover);
          else if (OnShapeClick)
            OnShapeClick(this, hover);
          else
            mapClick = true;
        }
      }
      if (mapClick) {
        Notify(kMsgMouseClick, this);
        if (!longClick) {
          if (FShapesGroup->EditShape() != nullptr && OnEditMapClick)
            OnEditMapClick(this, point.Lat, point.Lng);
          else if (OnMapClick)
            OnMapClick(this, point.Lat, point.Lng);
        } else if (OnMapLongClick) {
          OnMapLongClick(this, point.Lat, point.Lng);
        }
      }
    } else if (Button == ui::mbRight) {
      if (hover != nullptr && hover->Clickable()) {
        hover->setPressed(false);
        Notify(kMsgShapeRightClick, hover);
        if (OnShapeRightClick) OnShapeRightClick(this, hover);
      } else if (OnMapRightClick) {
        OnMapRightClick(this, point.Lat, point.Lng);
      }
    }
  }
  world.FInClick = false;
  FMoveTime = NowMs();
}

// ---- Double click, wheel, enter and leave ----------------------------------------------------

void TOrvaneControl::DblClick() {
  if (Designing() || FShapesGroup == nullptr) return;
  FPressTime = 0;
  const float scale = ScaleFactor();
  FCenterZoomX = roundi(FMouseX);
  FCenterZoomY = roundi(FMouseY);
  (void)scale;
  const TLatLng p = FromXYToLatLng(FMouseX, FMouseY);
  bool forMap = FMouseDownButton == ui::mbLeft;
  TLWShape* hover = FShapesGroup->ShapeHover();
  if (hover != nullptr && hover->Clickable()) {
    Notify(kMsgShapeDblClick, hover);
    forMap = hover->Group() != nullptr && hover->Group()->ZIndex() == -120;
    if (!forMap && OnShapeDblClick) OnShapeDblClick(this, hover);
  }
  FZoomEffectBeforeDblClick = FZoomEffect;
  if (forMap) {
    if (FDblClickZoom && FZoom < FMaxZoom && FMapAnimation != maZoom) {
      FZoomEffect = false;
      FLastAction = laZoomPlus;
      ZoomAround(p, static_cast<uint8_t>(FZoom + 1));
    }
    if (OnMapDblClick) OnMapDblClick(this, p.Lat, p.Lng);
  }
  FDblClick = true;
}

void TOrvaneControl::MouseWheel(ui::TShiftState /*Shift*/, int32_t WheelDelta, bool& Handled) {
  Handled = true;
  if (!FMouseWheelZoom || FMapAnimation == maZoom || FShapesGroup == nullptr) return;
  const ui::TMouseButton held =
      FDragRect != drNone && FMouseButtonDragZoom == ui::mbRight ? ui::mbLeft : ui::mbRight;
  const bool fractional = FSuperZoom && (FZoom == FMaxZoom || isMouseDownButton(held));
  FInMouseWheel = true;
  FShapesGroup->FStopDraw = true;
  FCenterZoomX = FMouseX;
  FCenterZoomY = FMouseY;
  const TLatLng p = FromXYToLatLng(FMouseX, FMouseY);
  FMouseLatLng = p;
  FAutorizeZoomAnim = !hasOwnProjection();
  // A fractional wheel reports less than a notch; it still counts as one step in its direction.
  if (WheelDelta <= 0) {
    if (fractional)
      ZoomScaleFactorAround(p, FZoomScaleFactor - FWheelZoomScaleFactorIncrement);
    else if (FZoom > FMinZoom)
      ZoomAround(p, static_cast<uint8_t>(FZoom - 1));
  } else {
    if (fractional)
      ZoomScaleFactorAround(p, FZoomScaleFactor + FWheelZoomScaleFactorIncrement);
    else if (FZoom < FMaxZoom)
      ZoomAround(p, static_cast<uint8_t>(FZoom + 1));
  }
  if (OnMapMouseWheel) OnMapMouseWheel(this, WheelDelta);
  FShapesGroup->FStopDraw = false;
  FInMouseWheel = false;
  (void)kWheelNotch;
}

void TOrvaneControl::DoMouseEnter() {
  if (FMouseEnter) return;
  FMouseEnter = true;
  if (OnMapEnter) OnMapEnter(this);
}

void TOrvaneControl::DoMouseLeave() {
  FMouseEnter = false;
  if (FShapesGroup != nullptr && FShapesGroup->ShapeDrag() == nullptr) {
    FMouseDown = false;
    FSpeed = 0;
    FVectorX = FVectorY = 0;
    FDownPosX = FDownPosY = 0;
    FShapesGroup->FIsMoving = false;
    UpdateBounds(false);
  }
  if (OnMapLeave) OnMapLeave(this);
}

void TOrvaneControl::MoveMapIfMouseReachesEdge(int32_t Margin) {
  const int32_t w = viewWidth(), h = viewHeight();
  if (FMouseX < Margin || FMouseY < Margin || FMouseX > w - Margin || FMouseY > h - Margin) {
    Scrollto(FMouseLatLng.Lat, FMouseLatLng.Lng);
    FLastAction = laPan;
    FZooming = false;
    Notify(kMsgEndMove, this);
  }
}

void TOrvaneControl::DrawEditShadowLine() {
  auto* line = dynamic_cast<TLWShapeLine*>(FShapesGroup->EditShape());
  TLWShapeLine* shadow = FShapesGroup->EditShadowLine();
  if (line == nullptr || shadow == nullptr) return;
  shadow->Clear();
  const int32_t n = line->Count();
  if (n == 0) return;
  const TLWPointLine* last = line->Path(n - 1);
  shadow->Add(last->FLat, last->FLng);
  shadow->Add(FMouseLatLng.Lat, FMouseLatLng.Lng);
  if (dynamic_cast<TLWShapePolygone*>(line) != nullptr) {
    const TLWPointLine* first = line->Path(0);
    shadow->Add(first->FLat, first->FLng);
  }
}

// ---- Touch and gestures ----------------------------------------------------------------------

void TOrvaneControl::doOnTouch(const std::vector<ui::TPointF>& Touches, TTouchAction Action) {
  FTwoOrMoreFingers = Touches.size() >= 2;
  if (!Touches.empty()) {
    if (!FTouchZoom_NoPan) {
      doZoomTouch(Touches, Action);
      FDownTime = 0;
      FSpeed = 0;
    }
  } else {
    FMouseDown = false;
    FBeginGesture = false;
  }
}

void TOrvaneControl::doZoomTouch(const std::vector<ui::TPointF>& Touches, TTouchAction Action) {
  if (Touches.size() < 2) return;
  const float scale = ScaleFactor();
  const auto distance = [](const ui::TPointF& a, const ui::TPointF& b) { return std::hypot(a.X - b.X, a.Y - b.Y); };
  try {
    switch (Action) {
      case taUp:
        FLastTouches.clear();
        FMouseDown = false;
        FBeginGesture = false;
        break;
      case taDown: {
        FLastTouches = Touches;
        const double mx = (Touches[0].X + Touches[1].X) / 2 * scale, my = (Touches[0].Y + Touches[1].Y) / 2 * scale;
        FTouchZoomPoint = FromXYToLatLng(roundi(mx), roundi(my));
        FLastTouchDistance = distance(Touches[0], Touches[1]);
        break;
      }
      case taMove: {
        if (FLastTouches.size() < 2) {
          FLastTouches = Touches;
          FLastTouchDistance = distance(Touches[0], Touches[1]);
          break;
        }
        const double d = distance(Touches[0], Touches[1]);
        if (d != FLastTouchDistance && FLastTouchDistance > 0)
          ZoomScaleFactorAroundFix(FTouchZoomPoint, FZoomScaleFactor + roundi((d / FLastTouchDistance - 1) * 100));
        const int32_t mx = roundi(((Touches[0].X - FLastTouches[0].X) + (Touches[1].X - FLastTouches[1].X)) / 2 * scale);
        const int32_t my = roundi(((Touches[0].Y - FLastTouches[0].Y) + (Touches[1].Y - FLastTouches[1].Y)) / 2 * scale);
        if (mx != 0 || my != 0) _SetCenter(FromXYToLatLng(FAlfWidth - mx, FAlfHeight - my));
        FLastTouchDistance = d;
        FLastTouches = Touches;
        break;
      }
      default:
        FLastTouches.clear();
        break;
    }
  } catch (...) {
    FLastTouches.clear();
  }
}

void TOrvaneControl::doMapGesture(const TGestureEvent& Event) {
  if (FShapesGroup == nullptr) return;
  switch (Event.Kind) {
    case gkRotate:
      if (FEnableTouchRotation && FOverSizeForRotation) {
        if (Event.Begin) {
          FShapesGroup->FStopDraw = true;
          FSpeed = 0;
          FInRotation = true;
          FBeginGesture = true;
          FMouseDown = false;
        } else if (Event.End) {
          FBeginGesture = false;
          FInRotation = false;
        } else {
          setRotationAngle(FRotationAngle + (-Event.Angle > 0 ? FSpeedRotation : -FSpeedRotation));
          FCancelThisFrame = true;
        }
      }
      break;
    case gkZoom:
      // Pinches arrive as touch lists (doOnTouch); the zoom gesture is the host's summary of them.
      FBeginGesture = !Event.End;
      break;
    case gkDoubleTap:
      if (FZoom <= FMaxZoom) {
        const float scale = ScaleFactor();
        FMouseX = roundi(Event.Location.X * scale);
        FMouseY = roundi(Event.Location.Y * scale);
        FLastAction = laZoomPlus;
        FBeginGesture = false;
        FDownPosX = FDownPosY = 0;
        FSpeed = 0;
        FMouseDownButton = ui::mbLeft;
        DblClick();
        FMouseDown = false;
      }
      break;
  }
  if (FBeginGesture) {
    FShapesGroup->FStopDraw = true;
    FWorldInfo->FInGesture = true;
  } else {
    FInRotation = false;
    FWorldInfo->FInGesture = false;
    FLastAction = laNone;
    FSpeed = 0;
    FShapesGroup->FForceBounds = true;
  }
  doRepaint(1);
  (void)kMsgZoom;
}

}  // namespace orvane
