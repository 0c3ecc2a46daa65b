// The viewer's lasso mode: the map's free-hand tool selecting with the right button, started by
// --lasso or the L key. A lasso selects the shapes of the user's layers (viewer_layers.h: the
// --file data, the route, the places) that it rounds, in place of the last selection; selected
// shapes are drawn red, and each selection is printed ("lasso selection N of M": M the shapes of
// the user's layers).
#pragma once

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// Turns the lasso mode on or off.
void SetLasso(orvane::TOrvaneControl& Map, bool On);
// The L key: on, off.
void ToggleLasso(orvane::TOrvaneControl& Map);
// One line on stdout: "lasso off" or "lasso on selected N of M".
void PrintLasso(orvane::TOrvaneControl& Map);

}  // namespace viewer
