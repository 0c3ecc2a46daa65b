// The map view the shape benchmarks draw into: Width x Height pixels at Zoom, centred on
// (Lat, Lng), screen scale 1; and a manager with one group drawing into it.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "rendering/ulwGraphics.h"

namespace orvane::bench {

inline void CentreView(TLWWorldInfo& World, double Lat, double Lng, uint8_t Zoom, int32_t Width, int32_t Height) {
  World.FScreenScale = 1;
  World.FWidth = Width;
  World.FHeight = Height;
  World.setZoom(Zoom);
  TDPoint p;
  World.LatLngTo_0_1_WorldMercator(Lat, Lng, p);
  const double size = 256.0 * std::ldexp(1.0, Zoom);
  World.FLeft = static_cast<int64_t>(std::nearbyint(size * p.X)) - Width / 2;
  World.FTop = static_cast<int64_t>(std::nearbyint(size * p.Y)) - Height / 2;
  World.XYToLatLng(0, 0, World.FNorthEastLatitude, World.FSouthWestLongitude);
  World.XYToLatLng(Width, Height, World.FSouthWestLatitude, World.FNorthEastLongitude);
}

// A manager drawing into a Width x Height view at zoom 12 centred on (45, 5), with one group
// named "bench".
struct TShapeScene {
  TLWWorldInfo world;
  TLWCanvas canvas{1.0};
  std::unique_ptr<TLWShapesGroup> manager;
  TLWShapes* group = nullptr;

  TShapeScene(int32_t Width, int32_t Height) {
    canvas.setSize(Width, Height);
    CentreView(world, 45.0, 5.0, 12, Width, Height);
    manager = std::make_unique<TLWShapesGroup>(&canvas, nullptr, &world);
    group = manager->getShapes("bench");
  }
};

}  // namespace orvane::bench
