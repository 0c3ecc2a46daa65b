// A map view for the tests: a world state centred on a point.
#pragma once

#include <cstdint>

#include "core/ulwMapUtil.h"

namespace orvane {
class TLWShapesGroup;
}

namespace orvane::test {

// World at zoom Zoom with a Width x Height view whose middle pixel (Width / 2, Height / 2) shows
// (Lat, Lng), and the view's bounds set to match. The tile size and screen scale stay as they are.
void CentreView(TLWWorldInfo& World, double Lat, double Lng, uint8_t Zoom, int32_t Width, int32_t Height);

// One frame of the manager as the map makes it after idle style passes: the collection pass, the
// style passes until every collected shape is styled, then the draw pass.
void StyledFrame(TLWShapesGroup& Manager);

}  // namespace orvane::test
