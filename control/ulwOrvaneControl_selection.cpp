// The map's selection area, made on first use.
#include "control/ulwOrvaneControl.h"
#include "tools/ulwSelectionArea.h"

namespace orvane {

void TOrvaneControl::TSelectAreaDeleter::operator()(TLWSelectArea* Value) const noexcept { delete Value; }

TLWSelectArea* TOrvaneControl::SelectArea() {
  if (FSelectArea == nullptr && FShapesGroup != nullptr && !FDestroy) FSelectArea.reset(new TLWSelectArea(this));
  return FSelectArea.get();
}

}  // namespace orvane
