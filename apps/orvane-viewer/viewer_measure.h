// The viewer's measure mode: the map's measure tool, started by --measure or the M key, and its
// figures printed with the view.
#pragma once

#include <string>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// The value of --measure ("distance" or "area"); anything else throws orvane::cli::TUsageError.
std::string MeasureMode(const std::string& Value);
// Starts measuring in Mode ("distance", "area"; empty: nothing) at the centre of the view.
void StartMeasure(orvane::TOrvaneControl& Map, const std::string& Mode);
// The M key: off, then a distance, then an area, then off again.
void CycleMeasure(orvane::TOrvaneControl& Map);
// One line on stdout: "measure off", "measure distance TEXT points N" or
// "measure area TEXT around TEXT points N".
void PrintMeasure(orvane::TOrvaneControl& Map);

}  // namespace viewer
