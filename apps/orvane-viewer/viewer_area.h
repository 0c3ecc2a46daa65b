// The viewer's selection area: the map's editable zone, a rectangle or a circle over the middle
// of the view that the mouse moves and resizes (the rectangle by its eight handles), with its
// figures shown on it. Started by --area or the A key; its figures are printed with the view.
#pragma once

#include <string>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// The value of --area ("rectangle" or "circle"); anything else throws orvane::cli::TUsageError.
std::string AreaMode(const std::string& Value);
// Shows the zone of Mode ("rectangle", "circle"; empty: nothing).
void StartArea(orvane::TOrvaneControl& Map, const std::string& Mode);
// The A key: off, then a rectangle, then a circle, then off again.
void CycleArea(orvane::TOrvaneControl& Map);
// One line on stdout: "area off", or "area rectangle|circle width W km height H km area A km²"
// with the zone's figures on the ground.
void PrintArea(orvane::TOrvaneControl& Map);

}  // namespace viewer
