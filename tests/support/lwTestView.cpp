/*
 * Sets a world's origin and bounds directly from a centre point, and runs a shapes manager's frame
 * passes in one call.
 */
#include "support/lwTestView.h"

#include <cmath>

#include "groups/ulwShapesGroup.h"

namespace orvane::test {

void CentreView(TLWWorldInfo& World, double Lat, double Lng, uint8_t Zoom, int32_t Width, int32_t Height) {
  World.setZoom(Zoom);
  World.FWidth = Width;
  World.FHeight = Height;
  TDPoint p;
  World.LatLngTo_0_1_WorldMercator(Lat, Lng, p);
  const double size = World.TileSize() * World.P2Zoom();
  // With size 262144, p.X 0.5 and Width 1024, the left edge is 131072 - 512 = 130560.
  World.FLeft = static_cast<int64_t>(std::nearbyint(size * p.X)) - Width / 2;
  World.FTop = static_cast<int64_t>(std::nearbyint(size * p.Y)) - Height / 2;
  World.XYToLatLng(0, 0, World.FNorthEastLatitude, World.FSouthWestLongitude);
  World.XYToLatLng(Width, Height, World.FSouthWestLatitude, World.FNorthEastLongitude);
}

void StyledFrame(TLWShapesGroup& Manager) {
  Manager.ShapesToDraw();
  Manager.ShapesReady = true;
  // Runs at least once; the cap of 100 stops a flag that stays set from hanging the test.
  for (int i = 0; i < 100 && (Manager.isUpdateStyles || i == 0); ++i) Manager.UpdateStyles();
  Manager.Draw();
}

}  // namespace orvane::test
