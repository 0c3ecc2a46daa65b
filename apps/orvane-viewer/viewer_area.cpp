// The viewer's selection area.
#include "viewer_area.h"

#include <cstdio>

#include "apps/options.h"
#include "control/ulwOrvaneControl.h"
#include "tools/ulwSelectionArea.h"

namespace viewer {

using namespace orvane;

// Shows, switches and reports the map's selection area. AreaMode lowers and checks the option's
// text, StartArea applies it, and CycleArea steps from off to rectangle to circle and back to off.
// The state lives in the map's own area object, and a map without one is left alone.
std::string AreaMode(const std::string& Value) {
  const std::string mode = cli::lower(Value);
  if (mode != "rectangle" && mode != "circle") throw cli::TUsageError("--area takes rectangle or circle");
  return mode;
}

void StartArea(TOrvaneControl& Map, const std::string& Mode) {
  TLWSelectArea* area = Map.SelectArea();
  if (area == nullptr || Mode.empty()) return;
  area->setVisible(false);
  // Any text but the exact "circle" gives a rectangle, so option text must pass through AreaMode
  // first.
  area->setAreaType(Mode == "circle" ? atCircle : atRectangle);
  area->setVisible(true);
  Map.Invalidate();
}

void CycleArea(TOrvaneControl& Map) {
  TLWSelectArea* area = Map.SelectArea();
  if (area == nullptr) return;
  if (!area->Visible()) {
    StartArea(Map, "rectangle");
  } else if (area->AreaType() == atRectangle) {
    StartArea(Map, "circle");
  } else {
    area->setVisible(false);
    Map.Invalidate();
  }
}

void PrintArea(TOrvaneControl& Map) {
  TLWSelectArea* area = Map.SelectArea();
  if (area == nullptr || !area->Visible())
    std::printf("area off\n");
  else
    std::printf("area %s width %.3f km height %.3f km area %.3f km²\n",
                area->AreaType() == atCircle ? "circle" : "rectangle", area->Width(), area->Height(), area->Area());
  std::fflush(stdout);
}

}  // namespace viewer
