// TLWShapeLine companions: the companion and arrow groups, vertex texts and edit handles, direction
// arrows and the filling from a computed route.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane {

namespace {

constexpr const char* kEditProperty = "_LPEDIT_";
constexpr const char* kDirectProperty = "_direct_";

// Frees every shape of the five lists of the group, markers one by one from the last.
void emptyGroup(TLWShapes& group) {
  group.Pois()->Clear();
  group.Lines()->Clear();
  group.Polygones()->Clear();
  group.InfoWindows()->Clear();
  for (int32_t i = group.Markers()->Count() - 1; i >= 0; --i) group.Markers()->Delete(i);
}

}  // namespace

// =============================================================================================
// Groups

TLWShapes* TLWShapeLine::companionGroup(const std::string& Name) {
  TLWShapes* group = getOwnerShapes()->getShapes(Name);
  FCompanionsMade = true;
  group->FSerialize = false;
  return group;
}

TLWShapes* TLWShapeLine::getShapes() { return companionGroup(NameShapes()); }

TLWShapes* TLWShapeLine::getDirectionShapes() {
  TLWShapes* group = companionGroup("_direc_" + NameShapes());
  group->setZIndex(getGroup()->ZIndex() + 1);
  return group;
}

void TLWShapeLine::BeforeDestruction() {
  FDestroying = true;
  cancelAltitudes();
  if (FToken) FToken->cancel();
  // The companions hold handlers and references bound to this line: they go with it. While the
  // manager itself goes, it frees every group anyway.
  TLWShapesGroup* manager = getOwnerShapes();
  manager->forgetRouteLine(this);  // a routing request still to fill it ends as failed
  if (FThreadWeatherRoute) {
    FThreadWeatherRoute->Cancel();  // nothing of the weather job reaches this line any more
    FThreadWeatherRoute.reset();
  }
  // The weather stretches name this line as their item: they go with it.
  if (FWeatherGroupMade && !manager->FWaitingForDestruction && manager->isExistsShapes(NameShapes() + "-weather"))
    emptyGroup(*manager->getShapes(NameShapes() + "-weather"));
  if (!manager->FWaitingForDestruction && FReady && FCompanionsMade) {
    for (const std::string& name : {NameShapes(), "_direc_" + NameShapes()})
      if (manager->isExistsShapes(name)) emptyGroup(*manager->getShapes(name));
  }
  TLWShape::BeforeDestruction();
}

// =============================================================================================
// Vertex texts and edit handles

void TLWShapeLine::setShowText(bool Value) {
  FShowText = Value;
  getShapes()->setVisible(Value);
  UpdateShapeText();
}

void TLWShapeLine::UpdateShapeText() {
  if (FVisiblePercentage < 100) return;
  // Inside an event of a handle the handles are rebuilt on the next turn, once: a handle is
  // never freed while its own event runs.
  if (FInHandleEvent > 0) {
    if (FShapeTextPending) return;
    FShapeTextPending = true;
    Dispatcher().postNextTurn(
        [this] {
          FShapeTextPending = false;
          UpdateShapeText();
        },
        dispatchToken());
    return;
  }
  TLWShapesGroup* manager = getOwnerShapes();
  TLWShapes* group = getShapes();
  group->FDontScaleToZoom = true;
  group->FForceDraw = true;
  // While the handles are made, what their making sets off (the drag handed to the new handle
  // releases the former one, a tool hears the path change) may ask for them again: that asks on
  // the next turn, as inside a handle's event, and never frees a handle being made.
  ++FInHandleEvent;
  const TScopeExit making([this] { --FInHandleEvent; });
  const auto updating = UpdateScope(*group, false);
  try {
    emptyGroup(*group);
    const int32_t last = Count() - 1;
    for (int32_t i = 0; i <= last; ++i) {
      const TLWPointLine& p = *FPoints[static_cast<size_t>(i)];
      if (p.FText.empty() && !FEditable && FLineType != ltDot && FLineType != ltDotLine) continue;
      TLWShape* shape = nullptr;
      if (OnCreateShapeLinePoint) called(OnCreateShapeLinePoint)(this, group, shape, p.FLat, p.FLng, i);
      if (shape == nullptr) {
        TLWShapeMarker* marker = group->Markers()->AddMarker(p.FLat, p.FLng);
        const std::string& picture = i == 0      ? manager->FilenameStartEditLine
                                     : i == last ? manager->FilenameEndEditLine
                                                 : manager->FilenamePointEditLine;
        if (!picture.empty()) marker->setFilename(picture);
        marker->setColor(FCOlor);
        marker->setHoverColor(FHoverColor);
        shape = marker;
      }
      shape->setClickable(true);
      shape->setDraggable(FEditable);
      if (FEditable) {
        shape->setProperty(kEditProperty, "true");
        shape->OnShapeDrag = [this](TObject* sender, TLWShape* handle, bool& cancel) { DragEdit(sender, handle, cancel); };
        shape->OnShapeDragEnd = [this](TObject* sender) { DragEnd(sender); };
        auto dbl = [this](TObject* sender, TLWShape* handle) { DblClickEdit(sender, handle); };
        shape->OnShapeDblClick = dbl;
        shape->OnShapeLongPress = dbl;
        shape->OnShapeLongClick = dbl;
        if (i == FPathIndexChange && FPathChange != pcDelete) {
          manager->setShapeDrag(shape);
          manager->setShapeHover(shape);
        }
        if (manager->ExitEditableClickLastPointLine) {
          auto click = [this](TObject* sender, TLWShape* handle) { ClickEdit(sender, handle); };
          shape->OnShapeClick = click;
          shape->OnShapeRightClick = click;
        }
      }
      shape->setZIndex(FZindex + 10);
      shape->setHint(p.FText);
      shape->setEnabledHint(FEnabledHint);
      shape->setItem(shape);
      shape->setTag(i);
      if (i == last) shape->set_Item(this);
    }
  } catch (const std::exception& e) {
    // What was built so far stays; the failure is reported, never hidden silently.
    std::fprintf(stderr, "line %lld: companion markers: %s\n", static_cast<long long>(Id()), e.what());
#ifndef NDEBUG
    throw;
#endif
  }
  group->setZIndex(getGroup()->ZIndex() + 1);
  group->setVisible(FShowText || FEditable);
  group->FClickable = true;
}

void TLWShapeLine::showReadTexts() {
  if (FEditable) {
    UpdateShapeText();
    return;
  }
  const auto texts = std::count_if(FPoints.begin(), FPoints.end(), [](const auto& p) { return !p->FText.empty(); });
  // A line without texts makes no group; one that has a group loses the texts of its past.
  if (texts == 0 && (!FCompanionsMade || !getOwnerShapes()->isExistsShapes(NameShapes()))) return;
  TLWShapes* group = getShapes();
  const auto updating = UpdateScope(*group, false);
  emptyGroup(*group);
  const int32_t last = Count() - 1;
  for (int32_t i = 0; i <= last; ++i) {
    const TLWPointLine& p = *FPoints[static_cast<size_t>(i)];
    if (p.FText.empty()) continue;
    TLWShape* shape;
    if (texts > 1 && (i == 0 || i == last)) {
      TLWShapePOI* poi = group->Pois()->AddPoi(p.FLat, p.FLng);
      poi->setShape(poiEllipse);
      poi->setWidthHeight(16, 16);
      shape = poi;
    } else {
      shape = group->Markers()->AddMarker(p.FLat, p.FLng);
    }
    shape->setClickable(false);
    shape->setColor(FCOlor);
    shape->setZIndex(FZindex + 10);
    shape->setHint(p.FText);
    shape->setVisible(true);
  }
  group->setZIndex(getGroup()->ZIndex() + 1);
  group->setVisible(FShowText);
}

// =============================================================================================
// Direction arrows

void TLWShapeLine::setShowDirection(bool Value) {
  if (Value && FEditable) return;
  FShowDirection = Value;
  buildDirection();
}

void TLWShapeLine::rebuildDirection() {
  if (!FShowDirection) return;
  // A draw pass never builds shapes: the arrows follow on the next turn, once.
  if (getOwnerShapes()->FInDraw) {
    if (FDirectionPending) return;
    FDirectionPending = true;
    Dispatcher().postNextTurn(
        [this] {
          FDirectionPending = false;
          if (FShowDirection) buildDirection();
        },
        dispatchToken());
    return;
  }
  buildDirection();
}

void TLWShapeLine::buildDirection() {
  if (!FShowDirection || Count() < 2) {
    // Nothing to show: an arrow group that exists is hidden and emptied, none is made.
    TLWShapesGroup* manager = getOwnerShapes();
    if (const std::string name = "_direc_" + NameShapes(); manager->isExistsShapes(name)) {
      TLWShapes* group = manager->getShapes(name);
      group->setVisible(false);
      emptyGroup(*group);
    }
    return;
  }
  TLWShapes* group = getDirectionShapes();
  TLWShapePOIList* pois = group->Pois();
  UpdateWorldXYPoints();
  const auto* lines = dynamic_cast<const TLWShapeLineList*>(FParentList);
  const TPOIShape arrow = lines ? lines->DirectionPOIShape() : poiArrowHead;
  const int32_t w = lines ? lines->DirectionPoiWith() : 14;
  const int32_t h = lines ? lines->DirectionPoiHeight() : 18;
  {
    const auto updating = UpdateScope(*group, false);
    int32_t used = 0;
    for (int32_t i = 0; i < Count(); ++i) {
      const TLWPointLine& p = *FPoints[static_cast<size_t>(i)];
      if (p.FHide) continue;
      TLWShapePOI* poi = used < pois->Count() ? pois->getPoi(used) : pois->AddPoi(p.FLat, p.FLng);
      ++used;
      poi->SetPosition(p.FLat, p.FLng);
      poi->setProperty(kDirectProperty, "true");
      poi->setTag(i);
      poi->setColor(FHoverColor);
      poi->setHoverColor(FHoverBorder);
      poi->setBorderColor(FCOlor);
      poi->setHoverBorder(FCOlor);
      if (i == 0) {
        const TLWPointLine& next = *FPoints[1];
        if (getProperty("_direct_0") == "true") {
          poi->setShape(arrow);
          poi->setWidthHeight(w, h);
          poi->setAngle(bearing(p.FLat, p.FLng, next.FLat, next.FLng));
        } else {
          poi->setShape(poiRect);
          poi->setWidthHeight(w, w);
          poi->setAngle(0);
        }
      } else {
        const TLWPointLine& prev = *FPoints[static_cast<size_t>(i - 1)];
        poi->setShape(arrow);
        poi->setWidthHeight(w, h);
        poi->setAngle(bearing(prev.FLat, prev.FLng, p.FLat, p.FLng));
      }
      poi->UpdateStyle();
    }
    for (int32_t k = pois->Count() - 1; k >= used; --k) pois->Delete(k);
    group->setZIndex(getGroup()->ZIndex() + 1);
  }
  group->setVisible(Visible());
}

void TLWShapeLine::setColor(TAlphaColor Value) {
  TLWShape::setColor(Value);
  if (FShowText || FEditable) UpdateShapeText();
  if (FShowDirection) rebuildDirection();
}

void TLWShapeLine::setHoverColor(TAlphaColor Value) {
  TLWShape::setHoverColor(Value);
  if (FShowText || FEditable) UpdateShapeText();
  if (FShowDirection) rebuildDirection();
}

// =============================================================================================
// Route

void TLWShapeLine::setRoutePath(const TLWRoutePathSource* route) {
  Clear();
  if (route == nullptr) return;
  TLWShapes* group = getShapes();
  const auto updating = UpdateScope(*this);
  const auto groupUpdating = UpdateScope(*group, false);
  emptyGroup(*group);
  pathChanged(-1, pcNone);
  const int32_t n = route->count();
  TLWRoutePoint rp;
  for (int32_t i = 0; i < n; ++i) {
    if (!route->getPoint(i, rp)) continue;
    const int32_t index = Add(rp.Latitude, rp.Longitude, rp.Altitude);
    if (index < 0) continue;
    TLWPointLine& p = *FPoints[static_cast<size_t>(index)];
    p.FText = rp.Instructions;
    p.FDistance = rp.Distance;
    if (p.FText.empty() || !FShowText) continue;
    TLWShape* shape;
    if (i == 0 || i == n - 1) {
      TLWShapePOI* poi = group->Pois()->AddPoi(rp.Latitude, rp.Longitude);
      poi->setShape(poiEllipse);
      poi->setWidthHeight(16, 16);
      shape = poi;
    } else {
      shape = group->Markers()->AddMarker(rp.Latitude, rp.Longitude);
    }
    shape->setClickable(true);
    shape->setColor(FCOlor);
    shape->setZIndex(FZindex + 10);
    shape->setHint(rp.Instructions);
    shape->setItem(shape);
  }
  FDuration = route->Duration();
  FDistance = 0;
  group->setZIndex(getGroup()->ZIndex() + 1);
  group->setVisible(FShowText);
}

}  // namespace orvane
