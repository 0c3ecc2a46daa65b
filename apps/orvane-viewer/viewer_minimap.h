// The viewer's mini map: an overview of a wider area in the bottom-right corner (the corner the
// scale bar, the zoom bar and the legend leave free; it stands above the attribution line), with
// the window's view drawn on it in translucent red. Dragging it or clicking it moves the map;
// the map's own moves follow into it.
#pragma once

#include <memory>

#include "companions/ulwNativeMiniMap.h"

namespace viewer {

// The mini map over Map, drawing from Map's tiles (the bundled world map included); nil when
// Show is false. Free it before the map.
std::unique_ptr<orvane::TLWNativeMiniMap> ShowMiniMap(orvane::TOrvaneControl& Map, bool Show);

}  // namespace viewer
