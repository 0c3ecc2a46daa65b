// The viewer's lasso mode.
#include "viewer_lasso.h"

#include <cstdint>
#include <cstdio>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "tools/ulwNativeFreeHand.h"

namespace viewer {

using namespace orvane;

namespace {

const char* const kPoints = "lasso points";
constexpr TAlphaColor kIdle = 0xFF505050, kChosen = 0xFFE02020;
constexpr int32_t kColumns = 24, kRows = 18;

TLWShapes* points(TOrvaneControl& Map) { return Map.ShapesGroup()->getShapes(kPoints); }

// A grid of points over the view, in from its edges.
void layPoints(TOrvaneControl& Map) {
  TLWShapes* group = points(Map);
  if (group->Count() > 0) return;
  const int32_t w = static_cast<int32_t>(Map.Width()), h = static_cast<int32_t>(Map.Height());
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      const TLatLng p = Map.FromXYToLatLng(w * (2 * c + 1) / (2 * kColumns), h * (2 * r + 1) / (2 * kRows));
      TLWShapePOI* poi = group->AddPoint(p.Lat, p.Lng, kIdle, 8, 1);
      poi->setClickable(false);
    }
  }
}

int32_t chosenCount(TOrvaneControl& Map) {
  TLWShapes* group = points(Map);
  int32_t n = 0;
  for (int32_t i = 0; i < group->Pois()->Count(); ++i)
    if (group->Pois()->getShape(i)->Color() == kChosen) ++n;
  return n;
}

}  // namespace

void SetLasso(TOrvaneControl& Map, bool On) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  if (tool == nullptr) return;
  if (On) {
    layPoints(Map);
    tool->OnSelection = [&Map, tool](TObject*) {
      TLWShapes* group = points(Map);
      for (int32_t i = 0; i < group->Pois()->Count(); ++i) group->Pois()->getShape(i)->setColor(kIdle);
      for (TLWShape* shape : tool->SelectionList()) {
        // Unselected first: a shape leaving the selection takes back the look it had before.
        shape->setSelected(false);
        if (shape->Group() == group) shape->setColor(kChosen);
      }
      std::printf("lasso selection %d of %d\n", chosenCount(Map), group->Count());
      std::fflush(stdout);
      Map.Invalidate();
    };
  }
  tool->setSelection(On);
  Map.Invalidate();
}

void ToggleLasso(TOrvaneControl& Map) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  if (tool != nullptr) SetLasso(Map, !tool->Selection());
}

void PrintLasso(TOrvaneControl& Map) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  if (tool == nullptr || !tool->Selection())
    std::printf("lasso off\n");
  else
    std::printf("lasso on selected %d of %d\n", chosenCount(Map), points(Map)->Count());
  std::fflush(stdout);
}

}  // namespace viewer
