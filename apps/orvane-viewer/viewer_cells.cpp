// The viewer's cell grid.
#include "viewer_cells.h"

#include <cstdio>
#include <memory>

#include "apps/options.h"
#include "control/ulwOrvaneControl.h"
#include "platform/lwDispatcher.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwGrids.h"

namespace viewer {

using namespace orvane;

namespace {

const char* const kName = "cells";
// The counts the C key lays (the last ones given).
int gCols = 8, gRows = 6;
// The calls of the grid laid last (freed with it).
std::unique_ptr<TDispatchToken> gToken;

TLWGrid* grid(TOrvaneControl& Map) { return Map.Grids() != nullptr ? Map.Grids()->getGrid(kName) : nullptr; }

}  // namespace

std::pair<int, int> CellCounts(const std::string& Value) {
  const auto [cols, rows] = cli::pair("--cells", cli::lower(Value), 'x', 1, 100, 1, 100);
  if (cols != static_cast<int>(cols) || rows != static_cast<int>(rows))
    throw cli::TUsageError("--cells: \"" + Value + "\" must be two whole numbers, COLSxROWS");
  return {static_cast<int>(cols), static_cast<int>(rows)};
}

void SetCells(TOrvaneControl& Map, int Cols, int Rows) {
  TLWGrids* grids = Map.Grids();
  if (grids == nullptr) return;
  grids->Clear();
  gToken = Cols > 0 && Rows > 0 ? std::make_unique<TDispatchToken>() : nullptr;
  if (gToken) {
    gCols = Cols;
    gRows = Rows;
    grids->OnCellClick = [grids, token = gToken.get()](TLWGrid*, TLWShapePolygone* Cell) {
      std::printf("cell %s %s\n", Cell->getProperty("cell-col").c_str(), Cell->getProperty("cell-row").c_str());
      std::fflush(stdout);
      // A click focuses the grid, whose focus border then lies over the cells and takes the
      // pointer from them: the grid is left unfocused (on the next turn, out of the click).
      Dispatcher().postNextTurn([grids] { grids->setFocusedGrid(nullptr); }, token);
    };
    grids->Add(Cols, Rows, kName);
  }
  Map.Invalidate();
}

void ToggleCells(TOrvaneControl& Map) { SetCells(Map, grid(Map) != nullptr ? 0 : gCols, gRows); }

void PrintCells(TOrvaneControl& Map) {
  const TLWGrid* g = grid(Map);
  if (g == nullptr)
    std::printf("cells off\n");
  else
    std::printf("cells %dx%d\n", g->col(), g->row());
  std::fflush(stdout);
}

}  // namespace viewer
