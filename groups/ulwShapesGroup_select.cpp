// Selection of the manager's shapes by area.
//
// The shapes inside the box are gathered under the manager's lock and each list's lock, and
// selected afterwards: selecting calls the host (the selection's OnSelectShape and OnChange) and
// restyles, which must not run under a list's lock.
#include <vector>

#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

int32_t TLWShapesGroup::SelectByArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  std::vector<TLWShape*> inside;
  Lock();
  try {
    for (TLWShapes* group : GroupList()) {
      if (group == nullptr || !group->Visible() || group->ZIndex() == -120) continue;
      TLWShapeList* const lists[] = {group->Markers(), group->Pois(), group->Lines(), group->Polygones()};
      for (TLWShapeList* list : lists) {
        if (list == nullptr) continue;
        list->Lock();
        try {
          for (int32_t i = 0; i < list->Count(); ++i) {
            TLWShape* shape = list->ShapeLocked(i);
            if (shape->isInArea(SWALat, SWALng, NEALat, NEALng)) inside.push_back(shape);
          }
        } catch (...) {
          list->UnLock();
          throw;
        }
        list->UnLock();
      }
    }
  } catch (...) {
    UnLock();
    throw;
  }
  UnLock();

  int32_t added = 0;
  BeginUpdate();
  try {
    for (TLWShape* shape : inside)
      if (FSelectedShapesList->Add(shape)) ++added;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return added;
}

}  // namespace orvane
