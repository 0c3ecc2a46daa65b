// The viewer's measure mode.
#include "viewer_measure.h"

#include <cstdio>

#include "apps/options.h"
#include "control/ulwOrvaneControl.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwNativeMeasureMap.h"

namespace viewer {

using namespace orvane;

std::string MeasureMode(const std::string& Value) {
  // Lower-cased before the test and returned so, because StartMeasure compares with "area"
  // exactly.
  const std::string mode = cli::lower(Value);
  if (mode != "distance" && mode != "area") throw cli::TUsageError("--measure takes distance or area");
  return mode;
}

void StartMeasure(TOrvaneControl& Map, const std::string& Mode) {
  TLWNativeMeasureMap* tool = Map.MeasureTool();
  if (tool == nullptr || Mode.empty()) return;
  // The kind is changed while the tool is hidden and the tool is shown last. A call during a
  // measurement therefore also passes through hidden, rather than switching a visible tool from
  // distance to area.
  tool->setVisible(false);
  tool->setMeasureArea(Mode == "area");
  tool->setVisible(true);
  Map.Invalidate();
}

void CycleMeasure(TOrvaneControl& Map) {
  TLWNativeMeasureMap* tool = Map.MeasureTool();
  if (tool == nullptr) return;
  // The step is chosen from the tool's own state, with nothing remembered here: after a start by
  // --measure area, the next press turns measuring off.
  if (!tool->Visible()) {
    StartMeasure(Map, "distance");
  } else if (!tool->MeasureArea()) {
    StartMeasure(Map, "area");
  } else {
    // Only this branch asks for a redraw itself; StartMeasure does so for the other two.
    tool->setVisible(false);
    Map.Invalidate();
  }
}

void PrintMeasure(TOrvaneControl& Map) {
  TLWNativeMeasureMap* tool = Map.MeasureTool();
  if (tool == nullptr || !tool->Visible()) {
    std::printf("measure off\n");
  } else if (tool->MeasureArea()) {
    const TLWShapePolygone* polygon = tool->Polygon();
    // In area mode the distance text is printed as the length around the polygon. A missing
    // polygon counts as 0 points, as a missing line does below.
    std::printf("measure area %s around %s points %d\n", tool->AreaText().c_str(), tool->DistanceText().c_str(),
                polygon != nullptr ? polygon->Count() : 0);
  } else {
    const TLWShapeLine* line = tool->Line();
    std::printf("measure distance %s points %d\n", tool->DistanceText().c_str(), line != nullptr ? line->Count() : 0);
  }
  std::fflush(stdout);
}

}  // namespace viewer
