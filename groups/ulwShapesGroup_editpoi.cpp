// The resize handles of a point of interest in edit mode.
#include "groups/ulwShapesGroup_editpoi.h"

#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

// Name under which the manager keeps the handles' group. Shapes() and Edit both look it up with
// this constant, so they have to agree on it.
constexpr const char* kEditGroup = "_EDIT_POI_";
constexpr int32_t kHandleSize = 8;
// As a Y anchor this moves a handle far away from the POI without hiding it. Edit puts the real
// anchor back when the drag ends.
constexpr int32_t kOutOfSight = -10000;

}  // namespace

// Asks whether the group exists before fetching it, because getShapes makes a missing group, as
// Edit relies on. A mere lookup must not create one.
TLWShapes* TEditShapePOI::Shapes() const {
  return FManager->isExistsShapes(kEditGroup) ? FManager->getShapes(kEditGroup) : nullptr;
}

// Searches by tag on each call instead of keeping pointers, so a missing or emptied group gives
// nullptr. Callers test the result before using it.
TLWShapePOI* TEditShapePOI::handle(int32_t tag) const {
  TLWShapes* group = Shapes();
  if (group == nullptr) return nullptr;
  for (TLWShapePOI* poi : *group->Pois())
    if (poi->Tag() == tag) return poi;
  return nullptr;
}

void TEditShapePOI::moveHandlesToTarget() {
  for (TLWShapePOI* h : {HPoi(), WPoi()})
    if (h != nullptr) h->SetPosition(FCible->Latitude(), FCible->Longitude());
}

void TEditShapePOI::Edit(TLWShapePOI* item) {
  if (FCible == nullptr && item == nullptr) return;
  // Must run before FOldDrag is overwritten below, or the previous target would lose its own drag
  // flag.
  if (FCible != nullptr) FCible->setDraggable(FOldDrag);
  FCible = item;
  if (item == nullptr) {
    for (TLWShapePOI* h : {HPoi(), WPoi()})
      if (h != nullptr) h->setVisible(false);
    return;
  }
  const TLWWorldInfo* world = item->World();
  const double screen = world != nullptr && world->FScreenScale > 0 ? world->FScreenScale : 1.0;
  // Factor from the item's pixel size to the handle offset. A POI that is not editable, with scale
  // 2 on a screen scale of 1.5, gets 3, so a PixelHeight of 40 puts the handle 60 pixels from the
  // centre.
  const double f = item->Editable() ? 1.0 : item->getScale() * screen;
  const bool created = !FManager->isExistsShapes(kEditGroup);
  TLWShapes* group = FManager->getShapes(kEditGroup);
  if (created) {
    group->FDontScaleToZoom = true;
    group->FSerialize = false;
  }
  FOldDrag = item->Draggable();
  item->setDraggable(false);
  // Decided at each Edit, including the one that ends a drag, and left alone while a drag runs.
  FEqualWidthHeight = item->getWidth() == item->getHeight() || item->getProperty("equalResize") == "true";
  if (group->Pois()->Count() == 0) {
    for (int32_t tag = 0; tag < 2; ++tag) {
      TLWShapePOI* h = group->Pois()->AddPoi(item->Latitude(), item->Longitude());
      h->setShape(poiRect);
      h->setWidthHeight(kHandleSize, kHandleSize);
      h->setBorderSize(1);
      h->setColor(ShapeColor(0xFFFFFFFF));
      h->setHoverColor(ShapeColor(0xFFFFFFFF));
      h->setBorderColor(ShapeColor(0xFF000000));
      h->setHoverBorder(ShapeColor(0xFF000000));
      h->setFocusable(true);
      h->setDraggable(true);
      h->setTag(tag);
      // The three handlers capture this object, so it has to live as long as the handles can still
      // raise events.
      h->OnShapeDrag = [this](TObject* sender, TLWShape* shape, bool& cancel) { doShapeDrag(sender, shape, cancel); };
      h->OnShapeDragEnd = [this](TObject* sender) { doShapeEndDrag(sender); };
      h->OnShapeRightClick = [this](TObject* sender, TLWShape* shape) { doShapeRightClick(sender, shape); };
    }
  }
  // Above every group of the manager.
  const int32_t z = FManager->TopZindex();
  group->setZIndex(z);
  TLWShapePOI* hPoi = HPoi();
  TLWShapePOI* wPoi = WPoi();
  for (TLWShapePOI* h : {hPoi, wPoi})
    if (h != nullptr) h->setZIndex(z);
  if (hPoi != nullptr) {
    hPoi->setXAnchor(0);
    // The product is rounded first and then halved as an integer: 45 pixels at factor 1 give 22. A
    // positive Y anchor reaches the top edge, and the negative X anchor below reaches the right
    // edge.
    hPoi->setYAnchor(static_cast<int32_t>(std::nearbyint(item->PixelHeight() * f)) / 2);
  }
  if (wPoi != nullptr) {
    wPoi->setXAnchor(-(static_cast<int32_t>(std::nearbyint(item->PixelWidth() * f)) / 2));
    wPoi->setYAnchor(0);
  }
  // Both handles share the POI's coordinates; only their anchors keep them apart.
  moveHandlesToTarget();
  for (TLWShapePOI* h : {hPoi, wPoi})
    if (h != nullptr) h->setVisible(true);
  item->setDraggable(FOldDrag);
}

void TEditShapePOI::Clear() {
  if (FCible != nullptr) FCible->setEditable(false);
}

// Compares addresses only, since item is being destroyed. With FCible null, the drag handlers
// return at once.
void TEditShapePOI::Forget(const TLWShapePOI* item) noexcept {
  if (item != nullptr && item == FCible) FCible = nullptr;
}

void TEditShapePOI::doShapeDrag(TObject* sender, TLWShape* shape, bool& /*cancel*/) {
  if (FCible == nullptr) return;
  auto* dragged = dynamic_cast<TLWShapePOI*>(shape);
  if (dragged == nullptr) dragged = dynamic_cast<TLWShapePOI*>(sender);
  TLWShapePOI* hPoi = HPoi();
  TLWShapePOI* wPoi = WPoi();
  // Only the two handles may resize the target; a drag of anything else is ignored.
  if (dragged == nullptr || (dragged != hPoi && dragged != wPoi)) return;
  dragged->setXAnchor(kHandleSize / 2);
  dragged->setYAnchor(kHandleSize / 2);
  const bool width = dragged == wPoi;
  TLWShapePOI* other = width ? hPoi : wPoi;
  if (other != nullptr) other->setYAnchor(kOutOfSight);
  const double lat = FCible->Latitude(), lng = FCible->Longitude();
  // The height handle is measured along the POI's own longitude, so moving it sideways does not
  // change the height.
  const double d = width ? DistanceFrom(dragged->Latitude(), dragged->Longitude(), lat, lng)
                         : DistanceFrom(dragged->Latitude(), lng, lat, lng);
  for (TLWShapePOI* h : {hPoi, wPoi})
    if (h != nullptr) h->setXAnchor(0);
  // A handle exactly on the centre keeps the last size instead of collapsing the POI to zero.
  if (d == 0) return;
  // The distance is in kilometres and reaches from the centre to an edge, hence the doubling:
  // 0.0124 gives 12 metres after rounding and a side of 24.
  const int32_t metres = static_cast<int32_t>(std::nearbyint(d * 1000)) * 2;
  int32_t side = metres;
  if (FCible->POIUnit() == puPixel) {
    const TLWWorldInfo* world = FCible->World();
    if (world == nullptr) return;
    side = world->MeterToPixel(metres, lat);
  }
  if (FEqualWidthHeight)
    FCible->setWidthHeight(side, side);
  else if (width)
    FCible->setWidthHeight(side, FCible->getHeight());
  else
    FCible->setWidthHeight(FCible->getWidth(), side);
  FCible->SaveState();
  moveHandlesToTarget();
  // Set before the event and emptied before the last one in doShapeEndDrag, so an OnShapeResize
  // handler can tell a step of the drag from its end.
  FCible->setProperty("lw-drag", "1");
  if (FCible->OnShapeResize) FCible->OnShapeResize(FCible);
}

void TEditShapePOI::doShapeEndDrag(TObject* /*sender*/) {
  if (FCible == nullptr) return;
  TLWShapePOI* target = FCible;
  // Runs the whole placement again for the same POI, which recomputes from the new size the
  // anchors that doShapeDrag changed.
  Edit(target);
  for (TLWShapePOI* h : {HPoi(), WPoi()})
    if (h != nullptr) h->SaveState();
  target->SaveState();
  target->setProperty("lw-drag", "");
  if (target->OnShapeResize) target->OnShapeResize(target);
}

void TEditShapePOI::doShapeRightClick(TObject* /*sender*/, TLWShape* /*shape*/) { Clear(); }

TEditShapePOI& TLWShapesGroup::EditShapePOI() {
  // Made at the first request and kept by the manager, so later calls return the same object.
  if (!FEditShapePOI) FEditShapePOI = std::make_shared<TEditShapePOI>(this);
  return *FEditShapePOI;
}

}  // namespace orvane
