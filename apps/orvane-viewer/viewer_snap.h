// The viewer's snap drag: the markers and points of the user's layers (viewer_layers.h) can be
// dragged, and one dropped near a line of those layers (within 15 pixels) lands on it. Started
// by --snap or the S key; each drop prints "snap LAT,LNG" (where the shape landed on a line) or
// "snap none", and the state is printed with the view.
#pragma once

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

// Turns the snap drag on (the user's shapes as they are now) or off.
void SetSnap(orvane::TOrvaneControl& Map, bool On);
// The S key: on, off.
void ToggleSnap(orvane::TOrvaneControl& Map);
// One line on stdout: "snap off" or "snap on markers N guides M".
void PrintSnap(orvane::TOrvaneControl& Map);

}  // namespace viewer
