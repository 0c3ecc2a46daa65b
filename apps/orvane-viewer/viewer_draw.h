// The viewer's draw mode: the map's path drawing tool, started by --draw or the D key. Clicks add
// points (straight segments, or routes of the map's routing), U undoes the last one, Enter hands
// the path over as a line of the map; each change is printed.
#pragma once

#include <string>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// The value of --draw ("straight", "walk", "bike" or "car"); anything else throws
// orvane::cli::TUsageError.
std::string DrawMode(const std::string& Value);
// Starts drawing in Mode (empty: nothing), a click anywhere adding a point.
void StartDraw(orvane::TOrvaneControl& Map, const std::string& Mode);
// The D key: drawing (straight segments) on or off.
void ToggleDraw(orvane::TOrvaneControl& Map);
// The U key: the last point undone.
void UndoDraw(orvane::TOrvaneControl& Map);
// The Enter key: the path becomes a line of the map ("draw path N points" on stdout); drawing ends.
void FinishDraw(orvane::TOrvaneControl& Map);
// One line on stdout: "draw off" or "draw on points N ready 0|1".
void PrintDraw(orvane::TOrvaneControl& Map);

}  // namespace viewer
