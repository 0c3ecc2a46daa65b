// The map's free-hand tool and snap drag, the shapes made from the free-hand line, and what the
// input handlers ask of the free-hand tool.
#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape.h"
#include "tools/ulwNativeFreeHand.h"
#include "tools/ulwSnapDrag.h"

namespace orvane {

// The first call of a getter makes its tool, which the map then owns; the queries below read the
// pointer directly, so asking never makes one.
void TOrvaneControl::TFreeHandToolsDeleter::operator()(TLWNativeFreeHand* Value) const noexcept { delete Value; }
void TOrvaneControl::TFreeHandToolsDeleter::operator()(TLWSnapDrag* Value) const noexcept { delete Value; }

// Null until the shapes group exists; during destruction a tool already made is still returned,
// but none is made.
TLWNativeFreeHand* TOrvaneControl::FreeHand() {
  if (FFreeHand == nullptr && FShapesGroup != nullptr && !Destroying())
    FFreeHand.reset(new TLWNativeFreeHand(this));
  return FFreeHand.get();
}

TLWSnapDrag* TOrvaneControl::SnapDrag() {
  if (FSnapDrag == nullptr && !Destroying()) FSnapDrag.reset(new TLWSnapDrag());
  return FSnapDrag.get();
}

// A null tool becomes a null line, left to the overload that takes a line.
TLWShapeLine* TOrvaneControl::AddLine(TLWNativeFreeHand* vFreeHand, const std::string& GroupName) {
  return AddLine(vFreeHand != nullptr ? vFreeHand->Line() : nullptr, GroupName);
}

TLWShapePolygone* TOrvaneControl::AddPolygone(TLWNativeFreeHand* vFreeHand, const std::string& GroupName) {
  return AddPolygone(vFreeHand != nullptr ? vFreeHand->Line() : nullptr, GroupName);
}

bool TOrvaneControl::freeHandActive() const { return FFreeHand != nullptr && FFreeHand->Active(); }

// MouseDownInit asks this so that a press of a button shared with the drag rectangle starts no
// rectangle.
bool TOrvaneControl::freeHandTakes(ui::TMouseButton Button) const {
  return freeHandActive() && FFreeHand->MouseButton() == Button;
}

// Without the null test on the group, an ungrouped shape would match a tool whose group is null.
bool TOrvaneControl::freeHandShape(const TLWShape* Shape) const {
  return FFreeHand != nullptr && Shape != nullptr && Shape->Group() != nullptr &&
         Shape->Group() == FFreeHand->Group();
}

}  // namespace orvane
