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
#include "furniture/ulwGraticule.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "platform/lwClock.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwNativeFreeHand.h"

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
  // Input wakes the sleeping loop: what it starts (a drag, coasting, a press, a mouse stop)
  // is work of the ticks.
  WakeLoop();
  if (FBeginGesture) return;
  // A move kept back by the throttle is where the pointer went before the press.
  applyPendingMove(true);
  const ui::TPointF p = UnrotatePoint(ui::TPointF{X, Y});
  MouseDownInit(Button, roundi(p.X), roundi(p.Y));
}

void TOrvaneControl::MouseMove(ui::TShiftState /*Shift*/, float X, float Y) {
  WakeLoop();
#if LW_VCL
  noteMouseMoveVCL();
#endif
  const ui::TPointF p = UnrotatePoint(ui::TPointF{X, Y});
  MouseMoveInit(roundi(p.X), roundi(p.Y));
}

void TOrvaneControl::MouseUp(ui::TMouseButton Button, ui::TShiftState /*Shift*/, float X, float Y) {
  WakeLoop();
  if (FBeginGesture) {
    FBeginGesture = false;
    FInRotation = false;
    FLastAction = laNone;
    FShapesGroup->FIsMoving = false;
  }
  applyPendingMove(true);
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
  FPressConsumed = false;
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

  // The free-hand tool takes the presses of its own button.
  if (Button == FMouseButtonDragZoom && FDragRect != drNone && !freeHandTakes(Button)) {
    FDownRight = true;
    Cursor = ui::crCross;
    FDownRightLat = FMouseLatLng.Lat;
    FDownRightLng = FMouseLatLng.Lng;
    TLWShapes* group = FShapesGroup->getShapes(kDragZoomGroup);
    group->setZIndex(10000000);
    group->setVisible(true);
    // The outline is kept from one rectangle to the next: freeing it at every release announced
    // (3058) a shape the host never made, at every right click.
    auto* outline = group->Lines()->Count() == 1 ? dynamic_cast<TLWShapeLine*>(group->Lines()->getShape(0)) : nullptr;
    if (outline == nullptr) {
      group->Clear();
      outline = group->Lines()->AddLine();
      outline->setWeight(2);
    }
    outline->Clear();
    FDragZoomLine = outline;
  }

  if (hover != nullptr && hover->Clickable()) {
    hover->setPressed(true);
    if (Button == ui::mbLeft && (hover->Draggable() || hover->Editable())) {
      FShapesGroup->setShapeDrag(hover);
      // The line in edit mode readies the drag of the vertex whose handle this may be.
      if (auto* edited = KindOf<TLWShapeLine>(FShapesGroup->EditShape())) edited->PressEdit(hover);
    }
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
  if (FInMouseMove) return;
  if (!FDownRight && !FForcedMove && now - FTimeMouseMove < kMoveDropMs) {
    // Too soon after the last move: this one waits for its turn (the loop's next tick or the
    // release). Dropped, a press moved at once and then held still would count as a long press,
    // and a drag would end short of where the pointer was let go.
    // (The same position again is no move.)
    FMovePending = X != FTakenMoveX || Y != FTakenMoveY;
    FPendingMoveX = X;
    FPendingMoveY = Y;
    return;
  }
  FMovePending = false;
  FTakenMoveX = X;
  FTakenMoveY = Y;

  if (FMouseDown) {
    FPressTime = 0;
    // A button held still for a long time without a drag counts as released (the host may
    // have lost the release).
    TLWShape* drag = FShapesGroup->ShapeDrag();
    if (FDblClick || (now - FMoveTime > kSyntheticReleaseMs && !FDragStart && !FDownRight && drag == nullptr &&
                      Cursor != ui::crHandPoint && !freeHandActive())) {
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
      drag->HideHint();
      bool cancel = false;
      // The free-hand tool's cursor draws: its moves are no drag of the host's.
      const bool freeHandCursor = freeHandShape(drag);
      if (!freeHandCursor) {
        if (drag->OnShapeDrag)
          drag->OnShapeDrag(this, drag, cancel);
        else if (OnShapeDrag)
          OnShapeDrag(this, drag, cancel);
      }
      if (!cancel) {
        if (!freeHandCursor) Notify(kMsgShapeDrag, drag);
        if (!FShapeDragStarted) {
          FShapeDragStarted = true;
          drag->setDragStart(true);
          Notify(kMsgShapeDragStart, drag);
          // An edit handle and the free-hand cursor sit under the pointer itself.
          const bool noOffset =
              (drag->Group() != nullptr && drag->Group()->Name() == "_EDIT_POI_") || freeHandActive();
          FDeltaLatDrag = noOffset ? 0 : FMouseLatLng.Lat - drag->Latitude();
          FDeltaLngDrag = noOffset ? 0 : FMouseLatLng.Lng - drag->Longitude();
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
      if (FDraggable && !(freeHandCursor && !FFreeHand->AutomaticMapMovement())) MoveMapIfMouseReachesEdge(kEdgeMargin);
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
    hoverAt();
  }
  FMouseEnter = true;
  if (FLastAction == laPan || (FGraticule != nullptr && FGraticule->Visible()) || freeHandActive()) {
    doRepaint(1);
    FLastAction = laNone;
  }
  FInMouseMove = false;
}

// The pointer moved with no button down: the shape under it becomes the hovered one.
void TOrvaneControl::hoverAt() {
  if (dynamic_cast<TLWShapeLine*>(FShapesGroup->EditShape()) != nullptr) {
    DrawEditShadowLine();
    Cursor = ui::crHandPoint;
  }
  TLWShape* previous = FShapesGroup->ShapeHover();
  TLWShape* hover = FShapesGroup->ShapeByHover(FMouseX, FMouseY);
  Notify(kMsgMouseMove, hover != nullptr ? static_cast<TObject*>(hover) : this);
  if (previous != nullptr && previous != hover) {
    Cursor = ui::crDefault;
    if (hover == nullptr) doRepaint(1);
    if (previous->OnShapeMouseOut)
      previous->OnShapeMouseOut(this, previous);
    else if (OnShapeMouseOut)
      OnShapeMouseOut(this, previous);
    previous->InvalidStyle();
    if (FFocusedShapeWhenHovering && previous->Focused()) {
      previous->unFocus();
      // Unfocusing looks the pointer's shape up again; the one found here stays hovered.
      if (hover != nullptr) FShapesGroup->setShapeHover(hover);
    }
    Notify(kMsgShapeMouseOut, previous);
  }
  if (hover != nullptr) {
    const ui::TCursor cursor = hover->Clickable() && hover->isHit(FMouseX, FMouseY) ? ui::crHandPoint : ui::crDefault;
    if (cursor != Cursor) {
      Cursor = cursor;
      doRepaint(1);
    }
    if (hover->OnShapeMouseOverPoint)
      hover->OnShapeMouseOverPoint(hover, FMouseLatLng.Lat, FMouseLatLng.Lng);
    else if (hover->OnShapeMouseOver)
      hover->OnShapeMouseOver(this, hover);
    else if (OnShapeMouseOver)
      OnShapeMouseOver(this, hover);
    if (FFocusedShapeWhenHovering && !hover->Focused() && hover->Focusable()) hover->setFocus();
    Notify(kMsgShapeMouseOver, hover);
  } else if (FShapesGroup->HoverCluster(FMouseX, FMouseY) != nullptr) {
    if (Cursor != ui::crHandPoint) {
      Cursor = ui::crHandPoint;
      doRepaint(1);
    }
  } else {
    // Off a cluster: no hand left behind (an edited line keeps its own).
    if (Cursor == ui::crHandPoint && dynamic_cast<TLWShapeLine*>(FShapesGroup->EditShape()) == nullptr)
      Cursor = ui::crDefault;
    if (OnMapMouseMove) OnMapMouseMove(this, FMouseLatLng.Lat, FMouseLatLng.Lng);
  }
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
  // A cluster under the pointer, with its box (the cluster may not outlive the events below).
  struct {
    bool Found = false, Zoom = false;
    double NELat = 0, NELng = 0, SWLat = 0, SWLng = 0;
  } clusterBox;
  TLWCluster* cluster = FShapesGroup->ShapeDrag() == nullptr
                            ? FShapesGroup->HoverCluster(roundi(X * scale), roundi(Y * scale))
                            : nullptr;
  if (cluster != nullptr)
    clusterBox = {true, cluster->ZoomWhenClicked(), cluster->LatNE(), cluster->LngNE(), cluster->LatSW(), cluster->LngSW()};
  Notify(kMsgMouseUp, wasDown && hover != nullptr ? static_cast<TObject*>(hover) : this);

  if (FDownRight) {
    FDownRight = false;
    Cursor = ui::crDefault;
    if (FDragZoomLine != nullptr) FDragZoomLine->Clear();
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
      if (FDragRect == drSelect) FShapesGroup->SelectByArea(swLat, swLng, neLat, neLng);
      if (OnMapSelectRect) OnMapSelectRect(this, swLat, swLng, neLat, neLng);
      world.FInClick = false;
      return;
    }
    if (Button != FMouseButtonDragZoom) {
      world.FInClick = false;
      return;
    }
  }

  const bool click = !FPressConsumed && std::abs(X - FDownClicPosX) < kClickTolerance * scale &&
                     std::abs(Y - FDownClicPosY) < kClickTolerance * scale;
  FPressConsumed = false;
  const int64_t duration = NowMs() - FDownTime;
  // A stroke of the free-hand tool is no long click.
  const bool freeHandAction = freeHandTakes(Button) && FFreeHand->Permitted();
  const bool longClick = click && !freeHandAction && duration > FTimeLongClick;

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
    if (hover != nullptr && hover != drag && hover->OnShapeDragEnd) hover->OnShapeDragEnd(hover);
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
    if (hover->OnShapeMouseup)
      hover->OnShapeMouseup(this, hover);
    else if (OnShapeMouseUp)
      OnShapeMouseUp(this, hover);
  }
  if (OnMapMouseUp) OnMapMouseUp(this, point.Lat, point.Lng);

  if (click && !shapeDragEnded) {
    const int32_t sx = roundi(X * scale), sy = roundi(Y * scale);
    if (Button == ui::mbLeft && clusterBox.Found) {
      if (OnClusterClick) OnClusterClick(this, cluster);
      if (clusterBox.Zoom && FZoom < FMaxZoom)
        fitBounds(clusterBox.NELat, clusterBox.NELng, clusterBox.SWLat, clusterBox.SWLng);
    } else if (Button == ui::mbLeft) {
      if (!FShapesGroup->HandledCLick(hover, sx, sy)) {
        bool mapClick = true;
        if (hover != nullptr && hover->Group() != nullptr && hover->Group()->ZIndex() != -120)
          mapClick = shapeClick(hover, point, longClick);
        if (mapClick) this->mapClick(point, longClick);
      }
    } else if (Button == ui::mbRight) {
      if (hover != nullptr && hover->Clickable()) {
        hover->setPressed(false);
        Notify(kMsgShapeRightClick, hover);
        if (hover->OnShapeRightClick && (hover->Serialize() || hover->item() != nullptr))
          hover->OnShapeRightClick(this, hover);
        else if (OnShapeRightClick)
          OnShapeRightClick(this, hover);
      } else if (OnMapRightClick) {
        OnMapRightClick(this, point.Lat, point.Lng);
      }
    }
  }
  world.FInClick = false;
  if (FShapesGroup->DrawCount > FMaxShapeShowOnMoveMap) doRepaint(1);
  FMoveTime = NowMs();
}

// A left click on a shape; true when it also counts as a click on the map (no click event at
// all and the shape's group lets clicks bubble).
bool TOrvaneControl::shapeClick(TLWShape* Shape, const TLatLng& Point, bool LongClick) {
  Shape->setPressed(false);
  if (!Shape->Clickable()) return false;
  Shape->HideHint();
  if (FFocusedShapeWhenClicking && Shape->Focusable() && !Shape->Editable()) Shape->BringToFront();
  // A non-serialised shape whose item is a shape (an edit handle, a cluster's stand-in) speaks
  // for that shape to the host.
  auto* itemShape = dynamic_cast<TLWShape*>(Shape->item());
  TLWShape* forHost = Shape->Serialize() ? Shape : itemShape;
  bool anyEvent = false;
  if (LongClick) {
    Notify(kMsgShapeLongClick, Shape);
    if (Shape->OnShapeLongClick) {
      anyEvent = true;
      Shape->OnShapeLongClick(this, Shape);
    } else if (OnShapeLongClick) {
      anyEvent = true;
      if (forHost != nullptr) OnShapeLongClick(this, forHost);
    }
  } else {
    Notify(kMsgShapeClick, Shape);
    if (TLWShapeInfoWindow* window = Shape->getInfoWindow()) {
      try {
        if (window->Visible() || window->isHit(FMouseX, FMouseY)) {
          if (window->OnShapeClick) window->OnShapeClick(this, window);
        } else {
          window->SetPosition(Point.Lat, Point.Lng);
          if (auto* marker = dynamic_cast<TLWShapeMarker*>(Shape)) window->setYAnchor(-marker->Height());
          if (TLWShapes* group = window->Group()) group->setZIndex(FShapesGroup->TopZindex());
          window->setVisible(true);
          window->BringToFront();
        }
      } catch (const std::exception&) {
        if (FUseInfoWindowDescription) ShowInfoWindowDescription(Point.Lat, Point.Lng, Shape);
      }
    } else if (FUseInfoWindowDescription) {
      ShowInfoWindowDescription(Point.Lat, Point.Lng, Shape);
    }
    if (Shape->OnShapeClick) {
      anyEvent = true;
      Shape->OnShapeClick(this, Shape);
    } else if (OnShapeClick) {
      anyEvent = true;
      if (forHost != nullptr && (forHost == Shape || !forHost->OnShapeClick)) OnShapeClick(this, forHost);
    }
  }
  // The edited shape and its edit handles keep their clicks: as a map click, a click on the line
  // (the first of a double click that inserts a vertex) or on a handle would add a vertex.
  if (Shape->Editable() || Shape->getProperty("_LPEDIT_") == "true") return false;
  const TLWShapes* group = Shape->Group();
  return !anyEvent && group != nullptr && group->FBubblingClick;
}

// A left click that no shape took.
void TOrvaneControl::mapClick(const TLatLng& Point, bool LongClick) {
  Notify(kMsgMouseClick, this);
  if (LongClick) {
    if (OnMapLongClick) OnMapLongClick(this, Point.Lat, Point.Lng);
    return;
  }
  if (TLWShape* edited = FShapesGroup->EditShape()) {
    if (OnEditMapClick) {
      OnEditMapClick(this, Point.Lat, Point.Lng);
    } else if (auto* line = dynamic_cast<TLWShapeLine*>(edited); line != nullptr && FEditableAddPointByClickOnMap) {
      line->Add(Point.Lat, Point.Lng, -9999);
      // A line that had a single point at the clicked place keeps one point there.
      if (line->Count() == 2 && line->Path(0)->FLat == Point.Lat && line->Path(0)->FLng == Point.Lng) line->Delete(1);
    }
  }
  // A click that measures is no click for the host.
  if (OnMapClick && !measureToolVisible()) OnMapClick(this, Point.Lat, Point.Lng);
}

// ---- Double click, wheel, enter and leave ----------------------------------------------------

void TOrvaneControl::DblClick() {
  WakeLoop();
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
    auto* line = dynamic_cast<TLWShapeLine*>(hover);
    if (line != nullptr && line->Editable()) {
      insertPointAtHoveredSegment(*line, p);
    } else if (!forMap) {
      if (hover->OnShapeDblClick)
        hover->OnShapeDblClick(this, hover);
      else if (OnShapeDblClick)
        OnShapeDblClick(this, hover);
    }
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
  WakeLoop();
  Handled = true;
  // The wheel turns where the pointer is: a move kept back by the throttle is taken first.
  applyPendingMove(true);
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
  WakeLoop();
  FMouseEnter = false;
#if LW_VCL
  // The leave message only marks the pointer as gone; the mouse timer (doTimerMouse) removes the
  // graticule's pointer drawing.
  if (OnMapLeave) OnMapLeave(this);
#else
  // The graticule's cross and position text go with the pointer.
  if (FGraticule != nullptr && FGraticule->Visible()) doRepaint(1);
  if (FShapesGroup != nullptr && FShapesGroup->ShapeDrag() == nullptr) {
    FMouseDown = false;
    FSpeed = 0;
    FVectorX = FVectorY = 0;
    FDownPosX = FDownPosY = 0;
    FShapesGroup->FIsMoving = false;
    UpdateBounds(false);
  }
  if (OnMapLeave) OnMapLeave(this);
#endif
}

void TOrvaneControl::MoveMapIfMouseReachesEdge(int32_t Margin) {
  if (FNotMoveMapIfMouseReachesEdge) return;
  const int32_t w = viewWidth(), h = viewHeight();
  // An over-size map shows only its middle: the edges are those of the part shown.
  const int32_t mx = Margin + 2 * FWorldInfo->FDeltaWidth, my = Margin + 2 * FWorldInfo->FDeltaHeight;
  if (FMouseX < mx || FMouseY < my || FMouseX > w - mx || FMouseY > h - my) {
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

// A point at P on the hovered segment of an edited line, unless its OnDblClickEditLine cancels.
bool TOrvaneControl::insertPointAtHoveredSegment(TLWShapeLine& Line, const TLatLng& P) {
  const int32_t index = std::clamp(Line.HoverPoint(), 0, Line.Count());
  Line.setPathChange(pcAdd);
  bool cancel = false;
  if (Line.OnDblClickEditLine) Line.OnDblClickEditLine(&Line, index, P.Lat, P.Lng, cancel);
  if (cancel) return false;
  Line.Insert(index, P.Lat, P.Lng, -9999);
  return true;
}

void TOrvaneControl::applyPendingMove(bool AtRelease) {
  if (!FMovePending || (!AtRelease && NowMs() - FTimeMouseMove < kMoveDropMs)) return;
  FMovePending = false;
  FForcedMove = true;
  MouseMoveInit(FPendingMoveX, FPendingMoveY);
  FForcedMove = false;
}

int64_t TOrvaneControl::PendingMoveDue() const noexcept { return FMovePending ? FTimeMouseMove + kMoveDropMs : -1; }

void TOrvaneControl::doLongPress() {
  if (FPressTime <= 0 || FShapesGroup == nullptr || NowMs() - FPressTime <= FTimeLongClick) return;
  FPressTime = 0;
  TLWShape* hover = FShapesGroup->ShapeHover();
  if (auto* line = dynamic_cast<TLWShapeLine*>(hover); line != nullptr && line->Editable()) {
    // The press made the point: its release is no click (a long click on the new point's handle
    // would take the point away again).
    if (insertPointAtHoveredSegment(*line, FMouseLatLng)) FPressConsumed = true;
  }
  if (hover != nullptr) {
    Notify(kMsgShapeLongPress, hover);
    if (hover->OnShapeLongPress)
      hover->OnShapeLongPress(this, hover);
    else if (OnLongPress)
      OnLongPress(hover);
  } else if (OnLongPress) {
    OnLongPress(this);
  }
}

// ---- Colours under a point -------------------------------------------------------------------

TAlphaColor TOrvaneControl::GetXYColor(int32_t X, int32_t Y) const {
  const TBitmap* picture = FLWCanvas != nullptr ? FLWCanvas->Bitmap() : nullptr;
  if (picture == nullptr || picture->IsEmpty()) return 0;
  const double scale = FLWCanvas->Scale();
  return picture->GetPixel(roundi(X * scale), roundi(Y * scale));
}

TAlphaColor TOrvaneControl::GetMouseColor() const { return GetXYColor(FMouseX, FMouseY); }

// ---- Touch and gestures ----------------------------------------------------------------------

void TOrvaneControl::doOnTouch(const std::vector<ui::TPointF>& Touches, TTouchAction Action) {
#if LW_VCL
  // This build has no touch handlers.
  (void)Touches;
  (void)Action;
  return;
#endif
  WakeLoop();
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
  // The gestures the map takes: zoom, rotate and double tap; in the VCL build zoom and two-finger
  // tap (there is no rotation gesture there).
#if LW_VCL
  if (Event.Kind == gkRotate || Event.Kind == gkDoubleTap) return;
#else
  if (Event.Kind == gkTwoFingerTap) return;
#endif
  WakeLoop();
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
      // Without TouchZoom_NoPan, pinches arrive as touch lists (doOnTouch) and the zoom gesture
      // only frames them; with it, the gesture itself zooms (always in the VCL build, which has no
      // touch lists).
      if (FTouchZoom_NoPan || LW_VCL)
        handleGestureZoom(Event);
      else
        FBeginGesture = !Event.End;
      break;
    case gkDoubleTap:
    case gkTwoFingerTap:  // the VCL build's: zooms in like the double tap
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

void TOrvaneControl::handleGestureZoom(const TGestureEvent& Event) {
  if ((!FTouchZoom_NoPan && !LW_VCL) || FInGestureZoom || FDoDraw != 0 || FShapesGroup == nullptr) return;
  FInGestureZoom = true;
  try {
    const float scale = ScaleFactor();
    if (Event.Begin) {
      if (!FBeginGesture) {
        FInZoom = true;
        FPrevZoom = FActualZoomGesture = FZoom;
        FGestureStartSize = baseTileSize();
        FBeginGesture = true;
        FVectorX = FVectorY = 0;
        FSpeed = 0;
        FCenterZoomX = roundi(Event.Location.X * scale);
        FCenterZoomY = roundi(Event.Location.Y * scale);
        FCenterZoomX2 = FCenterZoomX + 10;
        FCenterZoomY2 = FCenterZoomY + 10;
        FGestureZoomLatLngStart = FromXYToLatLng((FCenterZoomX + FCenterZoomX2) / 2, (FCenterZoomY + FCenterZoomY2) / 2);
        FTouchZoomCenterStart = GetCenter();
        LoadScreenZoomAround(FGestureZoomLatLngStart, static_cast<uint8_t>(std::min<int32_t>(FZoom + 1, FMaxZoom)));
        FMouseDown = false;
        FLastDistanceGestureZoom = roundi(Event.Distance);
      }
    } else if (Event.End) {
      FGestureZoomPlus = false;
      StopMove();
      setDirectLoadLocalTile(true);
      // The VCL build always ends on a whole zoom level.
      if (FFullZoomAfterGestureZoom || LW_VCL) {
        _setZoomScaleFactor(0);
        applyScaleTileSize(FGestureStartSize);
      }
      FBeginGesture = false;
      FSpeed = 0;
      FInZoom = false;
    } else if (FBeginGesture) {
      FCenterZoomX2 = roundi(Event.Location.X * scale);
      FCenterZoomY2 = roundi(Event.Location.Y * scale);
      const double diff = Event.Distance - FLastDistanceGestureZoom;
      const int32_t start = FGestureStartSize;
      int32_t target, threshold, size;
      if (diff < 1) {
        target = std::max<int32_t>(FZoom - 1, FMinZoom);
        threshold = start - roundi(start * 0.5);
        size = std::max(start + roundi(diff * FScaleGestureZoom), threshold);
      } else {
        target = std::min<int32_t>(FZoom + 1, FMaxZoom);
        threshold = start + roundi(start * 0.5);
        size = start + roundi(diff * FScaleGestureZoom);
      }
      LoadScreenZoomAround(FGestureZoomLatLngStart, static_cast<uint8_t>(target));
      if (setViewZoom(start, size, FTouchZoomCenterStart, FGestureZoomLatLngStart, static_cast<uint8_t>(target),
                      threshold))
        FLastDistanceGestureZoom = roundi(Event.Distance);
    }
    FDownTime = NowMs();
    FLastAction = laZoomAnim;
    Notify(kMsgZoom, this);
    if (OnChangeMapZoom) OnChangeMapZoom(this);
  } catch (const std::exception&) {
    // A failed step leaves no gesture half-applied: the next gesture starts afresh.
    FBeginGesture = FInZoom = FGestureZoomPlus = false;
    if (FGestureStartSize > 0) applyScaleTileSize(FGestureStartSize);
  }
  FInGestureZoom = false;
}

bool TOrvaneControl::setViewZoom(int32_t StartSize, int32_t NewSize, const TLatLng& StartCenter,
                                 const TLatLng& ZoomPoint, uint8_t TargetZoom, int32_t Threshold) {
  if (StartSize <= 0 || NewSize <= 0) return false;
  const bool preload = FPrechargingTiles;
  FPrechargingTiles = false;
  const auto stopMoving = [this] {
    FLWCanvas->setisInMove(false);
    FShapesGroup->FIsMoving = false;
  };
  bool changed = false;
  const double ratio = static_cast<double>(NewSize) / StartSize;
  // The point under the fingers stays where it is while the tiles grow or shrink around it.
  const TLatLng& S = StartCenter;
  const TLatLng& P = ZoomPoint;
  if (NewSize != FWorldInfo->FScaleTileSize) {
    applyCenter(P.Lat - (P.Lat - S.Lat) / ratio, P.Lng - (P.Lng - S.Lng) / ratio);
    applyScaleTileSize(NewSize);
  }
  if (StartSize < Threshold && Threshold <= NewSize && TargetZoom > FZoom) {
    // Half again as large: one level in, the tiles back at their size.
    _setZoomScaleFactor(0);
    FTouchZoomCenterStart = TLatLng{S.Lng + (P.Lng - S.Lng) / 2, S.Lat + (P.Lat - S.Lat) / 2};
    applyScaleTileSize(StartSize);
    FGestureZoomPlus = true;
    FLastAction = laZoomPlus;
    applyZoom(TargetZoom);
    applyCenter(FTouchZoomCenterStart.Lat, FTouchZoomCenterStart.Lng);
    stopMoving();
    changed = true;
  } else if (NewSize <= Threshold && Threshold < StartSize && TargetZoom < FZoom) {
    // Half as large: one level out, once that level's tiles are there around the new centre.
    const TLatLng c{S.Lng - (P.Lng - S.Lng), S.Lat - (P.Lat - S.Lat)};
    if (isBaseMapReady(c.Lat, c.Lng, TargetZoom)) {
      _setZoomScaleFactor(0);
      FTouchZoomCenterStart = c;
      applyScaleTileSize(StartSize);
      applyZoom(TargetZoom);
      applyCenter(c.Lat, c.Lng);
      stopMoving();
      changed = true;
    }
  }
  FPrechargingTiles = preload;
  return changed;
}

}  // namespace orvane
