// The viewer's companions: the zoom bar (top right) and a legend of the layers the map has (top
// left), both usable with the mouse. The legend has a row per layer: the latitude and longitude
// grid, the scale bar, each WMS layer and the user's layers (viewer_layers.h) by their names, once
// they hold shapes (a filled box for areas, a line for lines, a frame for points, in the colour
// of their first shape); a row's check box shows or hides its layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  // The legend's rows, top down.
  virtual std::vector<std::string> Captions() const = 0;
};

// The zoom bar and the legend on Map; nil when Show is false. Free it before the map.
std::unique_ptr<TCompanions> ShowCompanions(orvane::TOrvaneControl& Map, bool Show);

}  // namespace viewer
