// A move that comes with its projected point: a caller that works out the Web-Mercator point of
// the new position as it goes (a mover carries it from step to step) hands it to the move, which
// then projects nothing itself. And the time a pass of moves hands its moves.
#pragma once

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Shape.SetPosition(Lat, Lng), taking Mercator01 for the 0..1 Web-Mercator point of (Lat, Lng):
// it must be what TLWWorldInfo::LatLngTo_0_1_WorldMercator gives for them, up to rounding. A map
// with a projection of its own projects as usual; so does a move that ends elsewhere (a host's
// move event that moves the shape again).
void SetPositionProjected(TLWShape& Shape, double Lat, double Lng, const TDPoint& Mercator01);

// While one lives, the moves made on the thread that made it take one time (their Time), read
// from the clock at the first of them: a pass that moves many shapes in a frame reads the clock
// once. Passes nest; the outermost one's time holds.
class TLWMovePass {
public:
  TLWMovePass() noexcept;
  ~TLWMovePass();
  TLWMovePass(const TLWMovePass&) = delete;
  TLWMovePass& operator=(const TLWMovePass&) = delete;
};

}  // namespace orvane
ORVANE_PUBLIC_END
