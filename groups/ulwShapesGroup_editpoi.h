// TEditShapePOI: the shape manager's pair of drag handles that resize a point of interest in edit
// mode. The height handle sits on the middle of the POI's top edge, the width handle (Tag 1) on
// the middle of its right edge; dragging one sets that side (both, for a square POI or one whose
// property "equalResize" is "true") to twice the ground distance from the handle to the POI's
// centre, in the POI's unit (metres, or the pixels those metres cover at its latitude).
//
// The handles live in the manager's group "_EDIT_POI_" (not saved, not scaled to the zoom); when
// that group is found empty, a new pair is made. One POI at a time is resized; a POI that goes
// away while it is resized is forgotten (TLWShapePOI's destructor).
//
// Main thread only.
#pragma once

#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapesGroup;
class TLWShapes;
class TLWShapePOI;

class TEditShapePOI : public TObject {
public:
  explicit TEditShapePOI(TLWShapesGroup* Manager) : FManager(Manager) {}
  TEditShapePOI(const TEditShapePOI&) = delete;
  TEditShapePOI& operator=(const TEditShapePOI&) = delete;

  // Shows the handles on item, or hides them for nullptr.
  void Edit(TLWShapePOI* item);
  // The target, when there is one, leaves edit mode.
  void Clear();
  // Forgets item when it is the target (without touching it: it is going away).
  void Forget(const TLWShapePOI* item) noexcept;

  // Handlers of both handles.
  void doShapeDrag(TObject* sender, TLWShape* shape, bool& cancel);
  void doShapeEndDrag(TObject* sender);
  void doShapeRightClick(TObject* sender, TLWShape* shape);

  // The POI being resized (nullptr when none).
  TLWShapePOI* Cible() const noexcept { return FCible; }
  TLWShapePOI* FCible = nullptr;
  // The group of the handles and the handles themselves (nullptr before the first edit).
  TLWShapes* Shapes() const;
  TLWShapePOI* HPoi() const { return handle(0); }
  TLWShapePOI* WPoi() const { return handle(1); }
  bool EqualWidthHeight() const noexcept { return FEqualWidthHeight; }

private:
  TLWShapePOI* handle(int32_t tag) const;
  void moveHandlesToTarget();

  TLWShapesGroup* FManager;
  bool FEqualWidthHeight = false;
  bool FOldDrag = false;
};

}  // namespace orvane
ORVANE_PUBLIC_END
