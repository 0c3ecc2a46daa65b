// The viewer's snap drag.
#include "viewer_snap.h"

#include <cstdio>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tools/ulwSnapDrag.h"
#include "viewer_layers.h"

namespace viewer {

using namespace orvane;

void SetSnap(TOrvaneControl& Map, bool On) {
  TLWSnapDrag* snap = Map.SnapDrag();
  if (snap == nullptr) return;
  // The dragged shapes go back to being fixed; the lists empty (the tool lets the map go).
  for (TLWShape* shape : snap->SnapMarkers()) shape->setDraggable(false);
  // Emptied only after the loop above, which needs this list to know which shapes were made
  // draggable.
  snap->ClearMarker();
  snap->ClearGuide();
  if (On) {
    // Filling starts from empty lists, so turning on twice adds no shape twice. It takes the
    // shapes present now; ones that arrive later join when the snap drag is next turned on.
    for (const TUserLayer& layer : UserLayers()) {
      TLWShapeList* points[] = {layer.Group->Markers(), layer.Group->Pois()};
      for (TLWShapeList* list : points)
        for (int32_t i = 0; i < list->Count(); ++i) {
          TLWShape* shape = list->getShape(i);
          shape->setDraggable(true);
          snap->AddMarker(shape);
        }
      // Lines serve only as guides to land on and are not made draggable.
      for (int32_t i = 0; i < layer.Group->Lines()->Count(); ++i) snap->AddGuide((*layer.Group->Lines())[i]);
    }
    snap->setSnapDistance(15);
    // The handler captures the tool that holds it, so the position is read from it at the moment
    // of the snap.
    snap->OnSnap = [snap](TObject*) {
      std::printf("snap %.6f,%.6f\n", snap->SnapLat(), snap->SnapLng());
      std::fflush(stdout);
    };
    snap->OnNoSnap = [](TObject*) {
      std::printf("snap none\n");
      std::fflush(stdout);
    };
  }
  Map.Invalidate();
}

void ToggleSnap(TOrvaneControl& Map) {
  TLWSnapDrag* snap = Map.SnapDrag();
  // On means that either list has something in it. If the user's layers gave neither points nor
  // lines, the state stays off and the next press tries again.
  if (snap != nullptr) SetSnap(Map, snap->SnapMarkers().empty() && snap->GuideLines().empty());
}

void PrintSnap(TOrvaneControl& Map) {
  TLWSnapDrag* snap = Map.SnapDrag();
  // The same test as in ToggleSnap: two lines without any points still print "snap on markers 0
  // guides 2".
  if (snap == nullptr || (snap->SnapMarkers().empty() && snap->GuideLines().empty()))
    std::printf("snap off\n");
  else
    std::printf("snap on markers %zu guides %zu\n", snap->SnapMarkers().size(), snap->GuideLines().size());
  std::fflush(stdout);
}

}  // namespace viewer
