// TOrvaneControl: the measure tool the map owns.
#include "control/ulwOrvaneControl.h"
#include "tools/ulwNativeMeasureMap.h"

namespace orvane {

// Makes the measure tool when none exists and deletes it here, where the included header completes
// its type.
void TOrvaneControl::TMeasureToolDeleter::operator()(TLWNativeMeasureMap* Value) const noexcept { delete Value; }

void TOrvaneControl::createMeasureTool() {
  // Without a shapes group nothing is made; a later call may still succeed.
  if (FMeasureTool == nullptr && FShapesGroup != nullptr)
    FMeasureTool.reset(new TLWNativeMeasureMap(this, "MeasureTool"));
}

bool TOrvaneControl::measureToolVisible() const { return FMeasureTool != nullptr && FMeasureTool->Visible(); }

}  // namespace orvane
