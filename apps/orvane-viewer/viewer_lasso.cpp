// The viewer's lasso mode.
#include "viewer_lasso.h"

#include <cstdint>
#include <cstdio>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "tools/ulwNativeFreeHand.h"
#include "viewer_layers.h"

namespace viewer {

using namespace orvane;

namespace {

// How selected shapes look: red.
const char* const kSelectedLook = ":selected {color:#E02020}";

// The shapes of the user's layers, and how many of them are selected.
void countShapes(int32_t& All, int32_t& Selected) {
  // Both counts start from zero here, so callers need not clear them. AddUserLayer lists a group
  // once, which keeps its shapes from being counted twice.
  All = 0;
  Selected = 0;
  for (const TUserLayer& layer : UserLayers()) {
    TLWShapeList* lists[] = {layer.Group->Pois(), layer.Group->Markers(), layer.Group->Lines(), layer.Group->Polygones()};
    for (TLWShapeList* list : lists)
      for (int32_t i = 0; i < list->Count(); ++i) {
        ++All;
        if (list->getShape(i)->Selected()) ++Selected;
      }
  }
}

}  // namespace

void SetLasso(TOrvaneControl& Map, bool On) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  if (tool == nullptr) return;
  if (On) {
    // The lasso can be turned on many times in a run, so the rule is added only when the rules do
    // not hold this text yet.
    if (TLWCartoStyles* styles = Map.ShapesGroup()->Styles(); styles->Rules().find(kSelectedLook) == std::string::npos)
      styles->addRule(kSelectedLook);
    // Only the user's shapes are candidates; a new lasso replaces the last selection.
    tool->SelectionFilter = [](TLWShape* Shape, bool& Cancel) { Cancel = Cancel || !IsUserGroup(Shape->Group()); };
    // The old selection is dropped here, before the new one is counted in OnSelection; otherwise
    // shapes of earlier lassos would stay in the figure.
    tool->OnValidSelection = [&Map](TObject*) { Map.ShapesGroup()->SelectedShapes()->UnSelectedAll(); };
    tool->OnSelection = [&Map](TObject*) {
      // The count is taken afresh over all the user's layers: 3 selected among 10 shapes prints
      // "lasso selection 3 of 10".
      int32_t all = 0, selected = 0;
      countShapes(all, selected);
      std::printf("lasso selection %d of %d\n", selected, all);
      std::fflush(stdout);
      Map.Invalidate();
    };
  }
  // The handlers are set above before selecting is turned on. Turning it off leaves them in place
  // and does not touch the shapes already selected.
  tool->setSelection(On);
  Map.Invalidate();
}

void ToggleLasso(TOrvaneControl& Map) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  // The state is read from the tool itself, so the key also turns off a lasso started by --lasso.
  if (tool != nullptr) SetLasso(Map, !tool->Selection());
}

void PrintLasso(TOrvaneControl& Map) {
  TLWNativeFreeHand* tool = Map.FreeHand();
  if (tool == nullptr || !tool->Selection()) {
    std::printf("lasso off\n");
  } else {
    // Counted at the time of printing, so shapes that arrived since the last lasso are in the
    // total.
    int32_t all = 0, selected = 0;
    countShapes(all, selected);
    std::printf("lasso on selected %d of %d\n", selected, all);
  }
  std::fflush(stdout);
}

}  // namespace viewer
