// The viewer's lasso mode: the map's free-hand tool selecting with the right button, started by
// --lasso or the L key, over a grid of points laid on the view; the points a lasso selects turn
// red, and each selection is printed ("lasso selection N of M").
#pragma once

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// Turns the lasso mode on (laying the grid of points over the view the first time) or off.
void SetLasso(orvane::TOrvaneControl& Map, bool On);
// The L key: on, off.
void ToggleLasso(orvane::TOrvaneControl& Map);
// One line on stdout: "lasso off" or "lasso on selected N of M".
void PrintLasso(orvane::TOrvaneControl& Map);

}  // namespace viewer
