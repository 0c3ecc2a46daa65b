// The viewer's companions: the zoom bar (top right) and a legend of the layers the map has (top
// left), both usable with the mouse. The legend has a row per layer: the groups of shapes the
// map holds (a filled box for areas, a line for lines, a frame for points, in the colour of
// their first shape), each WMS layer, the latitude and longitude grid and the scale bar; a row's
// check box shows or hides its layer.
#pragma once

#include <memory>

namespace orvane {
class TOrvaneControl;
}

namespace viewer {

class TCompanions {
public:
  virtual ~TCompanions() = default;
  // Adds the rows of layers that appeared since (a route that arrived, a file loaded late) and
  // brings the check boxes in line with what shows (the G key switches the grid).
  virtual void Sync() = 0;
};

// The zoom bar and the legend on Map; nil when Show is false. Free it before the map.
std::unique_ptr<TCompanions> ShowCompanions(orvane::TOrvaneControl& Map, bool Show);

}  // namespace viewer
