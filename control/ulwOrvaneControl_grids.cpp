// The map's grids and their text.
#include "control/ulwOrvaneControl.h"
#include "tools/ulwGrids.h"

namespace orvane {

void TOrvaneControl::TGridsDeleter::operator()(TLWGrids* Value) const noexcept { delete Value; }

// Null without a shapes group or once FDestroy is set, unless already made.
TLWGrids* TOrvaneControl::Grids() {
  if (FLWGrids == nullptr && FShapesGroup != nullptr && !FDestroy) FLWGrids.reset(new TLWGrids(this));
  return FLWGrids.get();
}

// Reading makes no grids: before the first use the text is empty.
std::string TOrvaneControl::GridsText() { return FLWGrids != nullptr ? FLWGrids->toTxt() : std::string(); }

// Makes the grids if needed; Value is dropped when they can't be made.
void TOrvaneControl::setGridsText(const std::string& Value) {
  if (TLWGrids* grids = Grids()) grids->setToTxt(Value);
}

}  // namespace orvane
