#include "support/lwTestView.h"

#include <cmath>

namespace orvane::test {

void CentreView(TLWWorldInfo& World, double Lat, double Lng, uint8_t Zoom, int32_t Width, int32_t Height) {
  World.setZoom(Zoom);
  World.FWidth = Width;
  World.FHeight = Height;
  TDPoint p;
  World.LatLngTo_0_1_WorldMercator(Lat, Lng, p);
  const double size = World.TileSize() * World.P2Zoom();
  World.FLeft = static_cast<int64_t>(std::nearbyint(size * p.X)) - Width / 2;
  World.FTop = static_cast<int64_t>(std::nearbyint(size * p.Y)) - Height / 2;
  World.XYToLatLng(0, 0, World.FNorthEastLatitude, World.FSouthWestLongitude);
  World.XYToLatLng(Width, Height, World.FSouthWestLatitude, World.FNorthEastLongitude);
}

}  // namespace orvane::test
