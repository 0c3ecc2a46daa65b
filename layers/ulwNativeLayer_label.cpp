#include "layers/ulwNativeLayer_label.h"

#if !LW_VCL

#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

TLWNativeLabelLayer::TLWNativeLabelLayer(TOrvaneControl* Map, const std::string& Name) : TLWNativeLayer(Map, Name) {
  if (Map != nullptr && Shapes() != nullptr) Shapes()->setZIndex(Map->TopGroupZIndex());
}

TLWNativeLabelLayer::~TLWNativeLabelLayer() {
  // The labels go with the group: the shapes they label forget them first. The shapes are found
  // through the map's groups (a labelled shape may have been freed since it was labelled).
  TLWShapes* group = Shapes();
  TOrvaneControl* map = Map();
  if (group == nullptr || map == nullptr || map->ShapesGroup() == nullptr) return;
  if (group->InfoWindows()->Count() == 0) return;
  // The group list is copied under the manager's lock, and each list walked under its own
  // (a background load may be adding to it).
  try {
    for (TLWShapes* g : map->getShapesGroups()) {
      if (g == nullptr || g == group) continue;
      for (TLWShapeList* list : {static_cast<TLWShapeList*>(g->Markers()), static_cast<TLWShapeList*>(g->Pois()),
                                 static_cast<TLWShapeList*>(g->Lines()), static_cast<TLWShapeList*>(g->Polygones()),
                                 static_cast<TLWShapeList*>(g->InfoWindows())}) {
        const auto locked = LockScope(*list);
        for (int32_t i = 0; i < list->Count(); ++i) {
          TLWShape* shape = list->getShape(i);
          if (shape != nullptr && labelOf(shape) != nullptr) {
            shape->set_Item(nullptr);
            shape->setEnabledHint(true);
          }
        }
      }
    }
  } catch (...) {
  }
}

TLWShapeInfoWindow* TLWNativeLabelLayer::labelOf(const TLWShape* Shape) const {
  if (Shape == nullptr || Shapes() == nullptr) return nullptr;
  TObject* item = Shape->_Item();
  if (item == nullptr) return nullptr;
  auto* window = dynamic_cast<TLWShapeInfoWindow*>(item);
  if (window == nullptr) return nullptr;
  // Only a window of this layer's group.
  return Shapes()->InfoWindows()->IndexOf(window) >= 0 ? window : nullptr;
}

TLWShapeInfoWindow* TLWNativeLabelLayer::getWindow(TLWShape* Shape) const { return labelOf(Shape); }

bool TLWNativeLabelLayer::labelPosition(TLWShape* Shape, bool LineMiddle, double& Lat, double& Lng) {
  if (auto* poly = dynamic_cast<TLWShapePolygone*>(Shape)) {
    if (poly->Count() >= 3) {
      const TLatLng c = poly->Centroid();
      Lat = c.Lat;
      Lng = c.Lng;
      return true;
    }
  } else if (auto* line = dynamic_cast<TLWShapeLine*>(Shape); line != nullptr && LineMiddle) {
    if (line->Count() == 0) return false;
    const TLWPointLine* p = line->Path((line->Count() - 1) / 2);
    Lat = p->Lat();
    Lng = p->Lng();
    return true;
  }
  Lat = Shape->Latitude();
  Lng = Shape->Longitude();
  return true;
}

void TLWNativeLabelLayer::Add(TLWShape* Shape) {
  TLWShapes* group = Shapes();
  if (Shape == nullptr || group == nullptr || labelOf(Shape) != nullptr) return;
  if (Shape->_Item() != nullptr) throw EArgumentException("TLWShape._Item assigned !");
  double lat = 0, lng = 0;
  labelPosition(Shape, false, lat, lng);
  TLWShapeInfoWindow* window = group->AddInfoWindow(std::string());
  if (window == nullptr) return;
  window->SetPosition(lat, lng);
  window->SetStyle(FStyle);
  window->setWidth(FWidth);
  window->setColor(FColor);
  window->setOpacity(FOpacity);
  window->setContentCenter(true);
  window->setCloseButton(false);
  window->setSerialize(false);
  window->setClickable(false);
  int32_t anchor = FYAnchor;
  if (anchor == 0) anchor = dynamic_cast<TLWShapePolygone*>(Shape) != nullptr ? 10 : -(Shape->getHeight() / 2);
  window->setYAnchor(anchor);
  Shape->set_Item(window);
  Shape->setEnabledHint(false);
  window->setContent(Shape->Hint());
  window->setVisible(true);
}

void TLWNativeLabelLayer::Remove(TLWShape* Shape) {
  TLWShapeInfoWindow* window = labelOf(Shape);
  if (window == nullptr) return;
  Shape->set_Item(nullptr);
  Shape->setEnabledHint(true);
  TLWShapeInfoWindowList* windows = Shapes()->InfoWindows();
  const int32_t index = windows->IndexOf(window);
  if (index >= 0) windows->Delete(index);
}

void TLWNativeLabelLayer::setWidth(TLWShape* Shape, int32_t Value) {
  if (TLWShapeInfoWindow* window = labelOf(Shape)) window->setWidth(Value);
}

void TLWNativeLabelLayer::doOnShapeHint(TObject* Sender) {
  TLWNativeLayer::doOnShapeHint(Sender);
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  if (TLWShapeInfoWindow* window = labelOf(shape)) window->setContent(shape->Hint());
}

void TLWNativeLabelLayer::moveLabel(TObject* Sender, bool LineMiddle) {
  auto* shape = dynamic_cast<TLWShape*>(Sender);
  TLWShapeInfoWindow* window = labelOf(shape);
  if (window == nullptr) return;
  double lat = 0, lng = 0;
  if (labelPosition(shape, LineMiddle, lat, lng)) window->SetPosition(lat, lng);
}

void TLWNativeLabelLayer::doOnShapeMove(TObject* Sender) { moveLabel(Sender, false); }

void TLWNativeLabelLayer::doOnShapeDrag(TObject* Sender) { moveLabel(Sender, false); }

void TLWNativeLabelLayer::doOnPathChange(TObject* Sender) {
  TLWNativeLayer::doOnPathChange(Sender);
  if (auto* line = dynamic_cast<TLWShapeLine*>(Sender); line != nullptr && dynamic_cast<TLWShapePolygone*>(Sender) == nullptr)
    moveLabel(Sender, true);
}

}  // namespace orvane

#endif  // !LW_VCL
