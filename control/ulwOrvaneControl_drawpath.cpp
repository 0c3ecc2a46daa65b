// The map's path drawing tool, made on first use.
#include "control/ulwOrvaneControl.h"
#include "tools/ulwDrawPath.h"

namespace orvane {

// The tool heard the map go (it let the map go then): freed after the destructor's body, it
// touches nothing of the map.
void TOrvaneControl::TDrawPathDeleter::operator()(TLWDrawPath* Value) const noexcept { delete Value; }

TLWDrawPath* TOrvaneControl::DrawPath() {
  if (FDrawPath == nullptr && FShapesGroup != nullptr && !FDestroy && !Destroying())
    FDrawPath.reset(new TLWDrawPath(this));
  return FDrawPath.get();
}

}  // namespace orvane
