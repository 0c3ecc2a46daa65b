// The viewer's cell grid: a table of named cells laid over the view (the map's grids), whose
// cell under the pointer is lit and whose clicked cell is printed ("cell COL ROW", from 0 at the
// north-west). Started by --cells COLSxROWS or the C key (8 x 6 cells unless --cells gave the
// counts); its counts are printed with the view.
#pragma once

#include <string>
#include <utility>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// The counts of --cells "COLSxROWS", each 1 to 100; anything else throws
// orvane::cli::TUsageError.
std::pair<int, int> CellCounts(const std::string& Value);
// Lays a grid of Cols x Rows cells over the view, or takes it away (Cols 0; before the map goes,
// so that nothing of the grid's is left to run).
void SetCells(orvane::TOrvaneControl& Map, int Cols, int Rows);
// The C key: the grid of the last counts over the view, or none.
void ToggleCells(orvane::TOrvaneControl& Map);
// One line on stdout: "cells off" or "cells COLSxROWS".
void PrintCells(orvane::TOrvaneControl& Map);

}  // namespace viewer
