/*
 * Checks the conversions between latitude/longitude, world pixels, view pixels, tile numbers and
 * EPSG coordinates. Tests of TLWWorldInfo build their own world, raise FMaxZoom where the zoom
 * needs it, set tile size and zoom, and then convert; size and resolution follow from those two
 * settings. View pixels are world pixels less the origin FLeft/FTop, and custom projections or
 * events can take over parts of the work. Expected values come from closed formulas, from round
 * trips, from free functions doing the same job, and for EPSG codes from a reference table on
 * disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

// The latitude where the Mercator world becomes a square: it maps to pixel row 0 and its negative
// to the bottom edge. It is rounded to eight decimals, so latitudes compared with it are allowed
// an error of 1e-8.
constexpr double kMaxLat = 85.05112878;
using test::kNaN;
using test::kInf;
constexpr int64_t kMaxPixel = TLWWorldInfo::kMaxWorldPixel;

TEST(WorldInfo, StartsAtZoomZeroWithTheDocumentedDefaults) {
  TLWWorldInfo w;
  EXPECT_EQ(w.TileSize(), 256);
  EXPECT_EQ(w.MaxTileSize(), 256);
  EXPECT_EQ(w.FScaleTileSize, 256);
  EXPECT_EQ(w.FMinZoom, 2);
  EXPECT_EQ(w.FMaxZoom, 18);
  EXPECT_EQ(w.FNextZoom, 0);
  EXPECT_EQ(w.FZoomAnimScale, 1.0);
  EXPECT_TRUE(w.FChangeBounds);
  EXPECT_FALSE(w.FChangeProjection);
  EXPECT_EQ(w.Zoom(), 0);
  // The size and resolution already match zoom 0, so conversions never divide by zero.
  EXPECT_EQ(w.MaxXY(), 256);
  // The equator, 2 x pi x 6378137 m = 40075016.69 m, spread over the 256 pixels of zoom 0.
  EXPECT_DOUBLE_EQ(w.Res(), 156543.03392804097);
  // The same thread takes the lock twice, which would hang on a lock that is not re-entrant. Each
  // Lock needs its own unlock.
  w.Lock();
  w.Lock();  // re-entrant
  w.unlock();
  w.unlock();
}

TEST(WorldInfo, ZoomAndTileSizeKeepSizeAndResolutionInStep) {
  TLWWorldInfo w;
  // A zoom outside FMinZoom..FMaxZoom is ignored, not moved to the nearest limit: asking for 1
  // leaves the zoom at 0 and does not give 2.
  w.setZoom(1);  // below the limits
  EXPECT_EQ(w.Zoom(), 0);
  EXPECT_EQ(w.MaxXY(), 256);
  w.setZoom(19);  // above
  EXPECT_EQ(w.Zoom(), 0);

  w.setZoom(18);
  EXPECT_EQ(w.Zoom(), 18);
  EXPECT_EQ(w.MaxXY(), int64_t{256} << 18);
  // 40075016.69 m over 256 x 2^18 = 67108864 pixels. P2Zoom is the bare power of two, without the
  // tile size.
  EXPECT_EQ(w.Res(), 0.5971642834779395);
  EXPECT_EQ(w.P2Zoom(), 262144.0);

  w.SetTileSize(512);
  EXPECT_EQ(w.MaxTileSize(), 512);
  EXPECT_EQ(w.MaxXY(), int64_t{512} << 18);
  EXPECT_DOUBLE_EQ(w.Res(), 0.5971642834779395 / 2);
  // Going down to 300 leaves MaxTileSize at 512: it keeps the largest size seen here, while size
  // and resolution follow the current one.
  w.SetTileSize(300);
  EXPECT_EQ(w.TileSize(), 300);
  EXPECT_EQ(w.FScaleTileSize, 300);
  EXPECT_EQ(w.MaxTileSize(), 512);
  EXPECT_EQ(w.MaxXY(), int64_t{300} << 18);

  // Deep zoom with 512-pixel tiles: the world is wider than 32 bits.
  w.SetTileSize(512);
  // The limit has to be raised first, because 23 lies above the default maximum of 18 and would be
  // refused. The world is then 2^9 x 2^23 = 2^32 pixels wide.
  w.FMaxZoom = 23;
  w.setZoom(23);
  EXPECT_EQ(w.MaxXY(), int64_t{1} << 32);

  // A zoom whose world does not fit in 64 bits is refused like one outside the limits.
  w.FMaxZoom = 255;
  // With the limit at 255 the range check lets 70 through, so the refusal has to come from the
  // size: 2^9 x 2^70 = 2^79 pixels.
  w.setZoom(70);
  EXPECT_EQ(w.Zoom(), 23);
}

TEST(WorldInfo, KnownPixels) {
  TLWWorldInfo w;
  w.setZoom(2);
  int64_t x = -1, y = -1;
  w.LatLngToWorldXY(0, 0, x, y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 512);
  // Pixel rows grow southwards, so the north-west corner is (0, 0) and the south-east corner is
  // (1024, 1024), the full size 256 x 4. That last value is one past the last pixel.
  w.LatLngToWorldXY(kMaxLat, -180, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  w.LatLngToWorldXY(-kMaxLat, 180, x, y);
  EXPECT_EQ(x, 1024);
  EXPECT_EQ(y, 1024);

  // Beyond 32 bits at zoom 23 with 512-pixel tiles.
  w.SetTileSize(512);
  w.FMaxZoom = 23;
  w.setZoom(23);
  // (90 / 360 + 0.5) x 2^32 = 0.75 x 2^32 = 3 x 2^30, and the equator lies at half the height,
  // 2^31. Neither fits a signed 32-bit integer.
  w.LatLngToWorldXY(0, 90, x, y);
  EXPECT_EQ(x, int64_t{3} << 30);
  EXPECT_EQ(y, int64_t{1} << 31);
  double lat = 1, lng = 1;
  w.WorldXYToLatLng(int64_t{3} << 30, int64_t{1} << 31, lat, lng);
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lng, 90, 1e-12);
}

// Every conversion comes back to the same pixel (within one) at every zoom and tile size.
TEST(WorldInfo, ConversionsRoundTripAtEveryZoom) {
  // Places in all four hemispheres, two points close to opposite corners of the world, and one a
  // hair off the centre, where rounding could tip to either side.
  const double points[][2] = {{0, 0},          {48.8582, 2.2945},  {-33.8568, 151.2153},
                              {84.9, -179.99}, {-84.9, 179.99},    {1e-9, -1e-9},
                              {60.1, -45.7},   {-12.34567, 98.7654}};
  for (int tile : {256, 512}) {
    for (int z = 2; z <= 23; ++z) {
      TLWWorldInfo w;
      w.FMaxZoom = 23;
      w.SetTileSize(tile);
      w.setZoom(static_cast<uint8_t>(z));
      ASSERT_EQ(w.MaxXY(), static_cast<int64_t>(tile) << z);
      // A view origin in the middle of the world, beyond 32 bits at the deepest zooms.
      w.FLeft = w.MaxXY() / 3;
      w.FTop = w.MaxXY() / 5;
      for (const auto& p : points) {
        SCOPED_TRACE(::testing::Message() << "tile " << tile << " zoom " << z << " at " << p[0]
                                          << "," << p[1]);
        int64_t x, y, x2, y2;
        double lat, lng;
        w.LatLngToWorldXY(p[0], p[1], x, y);
        w.WorldXYToLatLng(x, y, lat, lng);
        // The second trip is compared in pixels, because the first one has already rounded away
        // the part of the position smaller than a pixel.
        w.LatLngToWorldXY(lat, lng, x2, y2);
        EXPECT_LE(std::llabs(x2 - x), 1);
        EXPECT_LE(std::llabs(y2 - y), 1);
        // One pixel is at most 360 / MaxXY degrees of longitude.
        EXPECT_NEAR(lng, p[1], 360.0 / static_cast<double>(w.MaxXY()));

        int64_t vx, vy;
        w.LatLngToXY(p[0], p[1], vx, vy);
        // The view pixel is rounded after the origin is subtracted, the world pixel before, so the
        // two may differ by one.
        EXPECT_LE(std::llabs(vx - (x - w.FLeft)), 1);
        EXPECT_LE(std::llabs(vy - (y - w.FTop)), 1);
        w.XYToLatLng(vx, vy, lat, lng);
        w.LatLngToXY(lat, lng, x2, y2);
        EXPECT_LE(std::llabs(x2 - vx), 1);
        EXPECT_LE(std::llabs(y2 - vy), 1);

        // The free functions agree with the world state.
        double fx, fy;
        // The free function returns unrounded doubles. The world pixel is the same value rounded
        // to an integer, hence the tolerance of half a pixel.
        FromLatLngToXY(z, p[0], p[1], fx, fy, w.Res(), tile);
        EXPECT_LE(std::fabs(fx - static_cast<double>(x)), 0.5);
        EXPECT_LE(std::fabs(fy - static_cast<double>(y)), 0.5);
        double flat, flng, wlat, wlng;
        FromXYToLatLng(z, fx, fy, flat, flng, tile);
        w.WorldXYToLatLng(x, y, wlat, wlng);
        EXPECT_NEAR(flng, wlng, 360.0 / static_cast<double>(w.MaxXY()));
      }
      // From the pixel side: world pixels come back unchanged.
      for (int64_t px : {int64_t{0}, w.MaxXY() / 7, w.MaxXY() / 2 + 1, w.MaxXY() - 3}) {
        double lat, lng;
        int64_t x, y;
        w.WorldXYToLatLng(px, px, lat, lng);
        w.LatLngToWorldXY(lat, lng, x, y);
        EXPECT_LE(std::llabs(x - px), 1) << "zoom " << z << " pixel " << px;
        EXPECT_LE(std::llabs(y - px), 1) << "zoom " << z << " pixel " << px;
      }
    }
  }
}

TEST(WorldInfo, InverseConversionsClampToTheWorld) {
  TLWWorldInfo w;
  w.setZoom(3);
  double lat, lng;
  w.FLeft = 100;
  w.FTop = 100;
  // View pixel -5000 plus the origin 100 is world pixel -4900, which is clamped to 0 and so to
  // longitude -180. At zoom 3 the world ends at 2048, so 2^20 clamps to the opposite corner.
  w.XYToLatLng(-5000, 10, lat, lng);  // far left of the world
  EXPECT_EQ(lng, -180);
  w.XYToLatLng(10, -5000, lat, lng);  // above the top
  EXPECT_NEAR(lat, kMaxLat, 1e-8);
  w.XYToLatLng(1 << 20, 1 << 20, lat, lng);
  EXPECT_NEAR(lat, -kMaxLat, 1e-8);
  EXPECT_EQ(lng, 180);

  // WorldXYToLatLng takes absolute values.
  double lat2, lng2;
  w.WorldXYToLatLng(-100, 50, lat, lng);
  w.WorldXYToLatLng(100, 50, lat2, lng2);
  EXPECT_EQ(lat, lat2);
  EXPECT_EQ(lng, lng2);
  w.WorldXYToLatLng(-100, -50, lat2, lng2);
  EXPECT_EQ(lat, lat2);

  // Extreme integers neither overflow nor leave the world.
  const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  // The smallest int64 has no positive counterpart, so taking its absolute value as an integer
  // would overflow. The result has to be the far corner, as for a very large positive pixel.
  w.WorldXYToLatLng(lo, lo, lat, lng);
  EXPECT_NEAR(lat, -kMaxLat, 1e-8);
  EXPECT_EQ(lng, 180);
  // Adding origin and view pixel here exceeds 64 bits in both directions. The sums must still
  // clamp to the right edge and the top edge instead of wrapping round to the other side.
  w.FLeft = hi;
  w.FTop = lo;
  w.XYToLatLng(hi, lo, lat, lng);
  EXPECT_EQ(lng, 180);
  EXPECT_NEAR(lat, kMaxLat, 1e-8);
}

TEST(WorldInfo, UnitSquareMercator) {
  TLWWorldInfo w;
  TDPoint p;
  w.LatLngTo_0_1_WorldMercator(0, 0, p);
  EXPECT_DOUBLE_EQ(p.X, 0.5);
  EXPECT_NEAR(p.Y, 0.5, 1e-15);
  w.LatLngTo_0_1_WorldMercator(kMaxLat, -180, p);
  EXPECT_DOUBLE_EQ(p.X, 0);
  EXPECT_NEAR(p.Y, 0, 1e-9);
  w.LatLngTo_0_1_WorldMercator(90, 540, p);  // X is not clamped, Y is
  // 540 / 360 + 0.5 = 2, two worlds to the right of the left edge. Latitude 90 would project to
  // infinity, which is why Y needs its clamp.
  EXPECT_DOUBLE_EQ(p.X, 2);
  EXPECT_EQ(p.Y, 0);
  w.LatLngTo_0_1_WorldMercator(-90, 0, p);
  EXPECT_EQ(p.Y, 1);
}

TEST(WorldInfo, ContainsLatLngIncludesTheEdges) {
  TLWWorldInfo w;
  w.FNorthEastLatitude = 10;
  w.FNorthEastLongitude = 20;
  w.FSouthWestLatitude = -10;
  w.FSouthWestLongitude = -20;
  EXPECT_TRUE(w.ContainsLatLng(0, 0));
  EXPECT_TRUE(w.ContainsLatLng(10, 20));
  EXPECT_TRUE(w.ContainsLatLng(-10, -20));
  EXPECT_TRUE(w.ContainsLatLng(10, -20));
  EXPECT_FALSE(w.ContainsLatLng(10.000001, 0));
  EXPECT_FALSE(w.ContainsLatLng(0, -20.000001));
  // Comparisons with NaN are false, so the test has to be written as "inside if all hold"; one
  // written as "outside if any fails" would let NaN in.
  EXPECT_FALSE(w.ContainsLatLng(kNaN, 0));
}

TEST(WorldInfo, AlignToTilesSnapsToEachAnchor) {
  TLWWorldInfo w;
  w.setZoom(2);
  // (10, 10) lies in column 2, row 1 of the 4 x 4 grid.
  const double top = tile2lat(1, 2), bottom = tile2lat(2, 2), middle = 40.97989806962013;
  struct Row {
    TAnchorPosition anchor;
    double lat, lng;
  };
  // Tiles at zoom 2 are 90 degrees wide, so column 2 runs from 0 to 90 and its centre is 45. The
  // middle latitude is half way in projected rows, at row 1.5, and not the mean of the edges:
  // 40.98 instead of about 33.26.
  const Row table[] = {{apTopLeft, top, 0},       {apTopRight, top, 90},
                       {apBottomLeft, bottom, 0}, {apBottomRight, bottom, 90},
                       {apCenter, middle, 45}};
  for (const Row& r : table) {
    // Starting from NaN makes the comparisons fail if the call leaves an output untouched.
    double lat = kNaN, lng = kNaN;
    w.AlignToTiles(10, 10, lat, lng, r.anchor);
    EXPECT_NEAR(lat, r.lat, 1e-9) << "anchor " << int(r.anchor);
    EXPECT_NEAR(lng, r.lng, 1e-9) << "anchor " << int(r.anchor);
  }
  // Without a usable tile size the position stays as it is.
  w.SetTileSize(0);
  double lat, lng;
  w.AlignToTiles(10, 11, lat, lng, apCenter);
  EXPECT_EQ(lat, 10);
  EXPECT_EQ(lng, 11);
}

TEST(WorldInfo, MeterToPixelFollowsTheAnimatedZoom) {
  TLWWorldInfo w;
  w.setZoom(10);
  // 156543.03392 / 2^10 = 152.87 m per pixel at the equator, half that at 60 degrees.
  EXPECT_EQ(w.MeterToPixel(1000, 0), 7);
  // 1000 m / 76.44 m per pixel = 13.08, rounded to 13. The last argument of PixelToMeter below is
  // the decimal position to round to: -2 keeps two decimals, 1 rounds to tens, so 477.73 becomes
  // 480.
  EXPECT_EQ(w.MeterToPixel(1000, 60), 13);
  EXPECT_DOUBLE_EQ(w.PixelToMeter(10, 0, -2), 1528.74);
  w.FZoomScaleFactor = 100;  // one level further into the animation
  // A factor of 100 doubles the scale: 10000 / 152.87 = 65.4 pixels become 130.8, rounded to 131.
  EXPECT_EQ(w.MeterToPixel(10000, 0), 131);
  w.FNextZoom = 15;  // animating to 15: that zoom counts, not 10
  // At zoom 15 a pixel is 156543.03 / 32768 = 4.777 m, and 1000 / 4.777 = 209.3. FZoomScaleFactor
  // is still 100 here but does not count on top, which would give about 419.
  EXPECT_EQ(w.MeterToPixel(1000, 0), 209);
  EXPECT_DOUBLE_EQ(w.PixelToMeter(100, 0, -2), 477.73);
  EXPECT_DOUBLE_EQ(w.PixelToMeter(100, 0, 1), 480);
}

TEST(WorldInfo, BadInputGivesNeutralResults) {
  TLWWorldInfo w;
  w.FMaxZoom = 23;
  w.SetTileSize(512);
  w.setZoom(23);
  // The outputs start at 7, so the zeros expected for NaN must have been written by the call.
  int64_t x = 7, y = 7;
  w.LatLngToWorldXY(kNaN, kNaN, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Values too large for a pixel saturate at kMaxPixel with their sign. North is towards smaller
  // rows, so the pole gives the negative limit.
  w.LatLngToWorldXY(90, 1e308, x, y);
  EXPECT_EQ(x, kMaxPixel);
  EXPECT_EQ(y, -kMaxPixel);
  w.LatLngToWorldXY(-90, -kInf, x, y);
  EXPECT_EQ(x, -kMaxPixel);
  EXPECT_GE(y, -kMaxPixel);
  EXPECT_LE(y, kMaxPixel);
  // With this origin a plain integer subtraction could overflow. The result must be the same
  // saturated pixels as without an origin.
  w.FLeft = std::numeric_limits<int64_t>::max();
  w.LatLngToXY(90, kInf, x, y);
  EXPECT_EQ(x, kMaxPixel);
  EXPECT_EQ(y, -kMaxPixel);

  // At the poles a metre covers an unbounded number of pixels: the count saturates.
  EXPECT_EQ(w.MeterToPixel(1000, 90), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(w.MeterToPixel(-1000, -90), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(w.MeterToPixel(1000, kNaN), 0);

  int32_t tx = 5, ty = 5;
  LatLon2TileXY(90, kInf, 10, tx, ty);
  EXPECT_EQ(tx, std::numeric_limits<int32_t>::max());
  LatLon2TileXY(kNaN, kNaN, 10, tx, ty);
  EXPECT_EQ(tx, 0);
  EXPECT_EQ(ty, 0);
  LatLon2TileXY(-90, 0, 40, tx, ty);  // no undefined conversion, whatever the value

  double lat, lng;
  // 3 x 2^30 of 2^32 pixels is three quarters of the width, longitude 90. The factors are doubles
  // because the products do not fit an int.
  FromXYToLatLng(23, 3.0 * (1 << 30), 2.0 * (1 << 30), lat, lng, 512);  // 32-bit world would wrap
  EXPECT_NEAR(lng, 90, 1e-12);
  EXPECT_NEAR(lat, 0, 1e-12);
  // The sign is dropped before clamping, as in WorldXYToLatLng, so -1e300 lands on the right edge
  // and not on the left.
  FromXYToLatLng(23, -1e300, 1e300, lat, lng, 512);
  EXPECT_EQ(lng, 180);
  EXPECT_NEAR(lat, -kMaxLat, 1e-8);
}

TEST(SlippyTiles, TileNumbersAndCorners) {
  int32_t x, y;
  LatLon2TileXY(0, 0, 1, x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  LatLon2TileXY(0, 180, 5, x, y);  // one past the last column
  EXPECT_EQ(x, 32);
  // (2.2945 / 360 + 0.5) x 32768 = 16592.85: the tile number is the whole part, not the nearest
  // integer.
  LatLon2TileXY(48.8582, 2.2945, 15, x, y);
  EXPECT_EQ(x, 16592);
  EXPECT_EQ(y, 11272);
  LatLon2TileXY(-33.8568, 151.2153, 12, x, y);
  EXPECT_EQ(x, 3768);
  EXPECT_EQ(y, 2457);

  double lat, lng;
  TileXY2LatLon(0, 0, 7, lat, lng);
  EXPECT_DOUBLE_EQ(lat, 85.0511287798066);
  EXPECT_DOUBLE_EQ(lng, -180);
  // The position returned is the tile's north-west corner, so it lies slightly north and west of
  // the point that gave this tile above. Column 16592 gives 16592 / 32768 x 360 - 180 =
  // 2.28515625.
  TileXY2LatLon(16592, 11272, 15, lat, lng);
  EXPECT_NEAR(lat, 48.86471476180278, 1e-12);
  EXPECT_NEAR(lng, 2.28515625, 1e-12);
  EXPECT_DOUBLE_EQ(tile2lon(4, 3), -0.0 + 0);
  EXPECT_NEAR(tile2lat(4, 3), 0, 1e-12);
  // At zoom 3 the rows are 0 to 7, so row 8 is the bottom edge of the world.
  EXPECT_DOUBLE_EQ(tile2lat(8, 3), -85.0511287798066);
}

TEST(WorldInfo, CustomProjectionReplacesMercatorAndRefreshesTheMemory) {
  TLWWorldInfo w;
  w.setZoom(4);
  int calls = 0;
  // The handler works in world pixels and returns doubles; the caller rounds them. The counter
  // shows whether an answer came from the handler or from memory.
  w.setOnProjectionLatLngToXY([&](double lat, double lng, double& x, double& y) {
    ++calls;
    x = lng * 10;
    y = lat * 10;
  });
  int64_t x, y;
  w.LatLngToWorldXY(1.24, 2.36, x, y);
  EXPECT_EQ(x, 24);  // 23.6 rounded
  EXPECT_EQ(y, 12);  // 12.4 rounded
  w.LatLngToWorldXY(1.24, 2.36, x, y);  // remembered: the projection is not asked again
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(x, 24);

  w.LatLngToXY(1.24, 2.36, x, y);  // does not use the memory; rounds after the view origin
  EXPECT_EQ(calls, 2);
  w.FLeft = 3;
  w.FTop = 1;
  // The order of rounding shows here: rounding 23.5 first would give 24 - 3 = 21, not 20.
  w.LatLngToXY(1.25, 2.35, x, y);
  EXPECT_EQ(x, 20);  // 23.5 - 3 = 20.5, half to even
  EXPECT_EQ(y, 12);  // 12.5 - 1 = 11.5, half to even

  // A new projection is used at once, even for the remembered input.
  w.setOnProjectionLatLngToXY([](double, double, double& x, double& y) {
    x = -7;
    y = 9;
  });
  // Same input as the remembered one, so a stale answer would show as 24 and 12. The handler's -7
  // also shows that its result is not clamped to the world.
  w.LatLngToWorldXY(1.24, 2.36, x, y);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, 9);

  // While the projection is marked as changed, nothing is served from the memory.
  int counted = 0;
  w.setOnProjectionLatLngToXY([&](double, double, double& x, double& y) {
    x = ++counted;
    y = 0;
  });
  w.FChangeProjection = true;
  w.LatLngToWorldXY(5, 5, x, y);
  w.LatLngToWorldXY(5, 5, x, y);
  EXPECT_EQ(x, 2);

  // The inverse gets the clamped world pixel and its answer is kept as is.
  double gotX = -1, gotY = -1;
  w.setOnProjectionXYToLatLng([&](double x, double y, double& lat, double& lng) {
    gotX = x;
    gotY = y;
    lat = 123;
    lng = -456;
  });
  double lat, lng;
  w.FLeft = 0;
  w.FTop = 0;
  // At zoom 4 the world is 4096 pixels wide: -50 is clamped to 0 and 2^20 to 4096 before the
  // handler sees them.
  w.XYToLatLng(-50, 1 << 20, lat, lng);
  EXPECT_EQ(gotX, 0);
  EXPECT_EQ(gotY, static_cast<double>(w.MaxXY()));
  EXPECT_EQ(lat, 123);
  EXPECT_EQ(lng, -456);

  // Back to spherical Mercator.
  w.setOnProjectionLatLngToXY(nullptr);
  w.setOnProjectionXYToLatLng(nullptr);
  w.FChangeProjection = false;
  w.LatLngToWorldXY(0, 0, x, y);
  EXPECT_EQ(x, 2048);
  EXPECT_EQ(y, 2048);
}

TEST(WorldInfo, MemoryDoesNotMixWorldsOrZooms) {
  TLWWorldInfo a, b;
  a.setZoom(3);
  b.setZoom(3);
  // Both worlds have the same zoom and are asked for the same position; they differ in their
  // projection alone. Memory shared between them without telling the worlds apart would return 1
  // for world a, or 1138 for b.
  b.setOnProjectionLatLngToXY([](double, double, double& x, double& y) { x = y = 1; });
  int64_t x, y;
  a.LatLngToWorldXY(10, 20, x, y);
  EXPECT_EQ(x, 1138);  // (20 / 360 + 0.5) x 2048 = 1137.8
  b.LatLngToWorldXY(10, 20, x, y);
  EXPECT_EQ(x, 1);
  a.LatLngToWorldXY(10, 20, x, y);
  EXPECT_EQ(x, 1138);
  a.setZoom(4);
  a.LatLngToWorldXY(10, 20, x, y);
  EXPECT_EQ(x, 2276);  // 2275.6 at zoom 4
}

// Conversions from several threads at once never hand one thread another's result.
TEST(WorldInfo, ConcurrentConversionsKeepTheirOwnResults) {
  TLWWorldInfo w;
  w.FMaxZoom = 20;
  w.setZoom(20);
  std::atomic<int> wrong{0};
  // The two threads work about 200 degrees apart, roughly 149 million pixels at this zoom, so a
  // result taken from the other thread cannot pass the tolerance of one pixel.
  auto work = [&](double lng0) {
    int64_t x, y;
    for (int i = 0; i < 20000; ++i) {
      // A hundred longitudes, 0.01 degree or about 7456 pixels apart, are used in turn, so the
      // input changes with each call and a late answer from the previous call is noticed too.
      const double lng = lng0 + (i % 100) * 0.01;
      w.LatLngToWorldXY(0, lng, x, y);
      const int64_t expect = static_cast<int64_t>(std::nearbyint((lng / 360 + 0.5) * 268435456.0));
      if (std::llabs(x - expect) > 1) ++wrong;
    }
  };
  std::thread t1(work, -100.0), t2(work, 100.0);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(WorldInfo, MoveToAsksTheOwner) {
  TLWWorldInfo w;
  w.MoveTo(1, 2);  // nobody listening
  TObject* sender = nullptr;
  double lat = 0, lng = 0;
  w.OnWorldMoveTo = [&](TObject* s, double a, double b) {
    sender = s;
    lat = a;
    lng = b;
  };
  w.MoveTo(45.5, -3.25);
  EXPECT_EQ(sender, &w);
  EXPECT_EQ(lat, 45.5);
  EXPECT_EQ(lng, -3.25);
}

// ---- EPSG conversions against PROJ ---------------------------------------------------------------
struct ReferencePoint {
  int epsg;
  double lat, lng, easting, northing;
};

// Reads a number independently of the locale and insists that the whole text is used, so "12x"
// fails the test instead of passing as 12. The value is still returned, and the caller goes on.
double field(const std::string& s) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) ADD_FAILURE() << "bad number " << s;
  return v;
}

// Skips blank lines, lines starting with # and the header. A line without exactly five fields
// fails the test and is left out; a file that cannot be opened gives an empty list, which the
// caller has to catch.
std::vector<ReferencePoint> LoadReference() {
  std::ifstream in(test::DataFile("proj/epsg_reference.csv"));
  std::vector<ReferencePoint> points;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.rfind("epsg,", 0) == 0) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string item; std::getline(ss, item, ',');) f.push_back(item);
    if (f.size() != 5) {
      ADD_FAILURE() << "bad line " << line;
      continue;
    }
    points.push_back({static_cast<int>(field(f[0])), field(f[1]), field(f[2]), field(f[3]),
                      field(f[4])});
  }
  return points;
}

// Ground distance in metres between two nearby positions.
double WorldGroundMetres(double lat1, double lng1, double lat2, double lng2) {
  // Metres per degree along the equator, about 111319.49. Differences in longitude are shortened
  // by the cosine of the latitude; treating the ground as flat is good enough for close points
  // only.
  const double m = 6378137 * 3.14159265358979323846 / 180;
  return std::hypot((lat1 - lat2) * m, (lng1 - lng2) * m * std::cos(lat1 * 3.14159265358979 / 180));
}

TEST(EpsgConversions, AgreeWithProjWithinOneCentimetre) {
  const std::vector<ReferencePoint> points = LoadReference();
  // Without this a missing or truncated table would leave the loop with little to compare. The
  // counts after the loop do the same for each code, since rows with other codes are passed over.
  ASSERT_GE(points.size(), 50u);
  TLWWorldInfo w;
  int mercator = 0, cs92 = 0;
  for (const ReferencePoint& p : points) {
    SCOPED_TRACE(::testing::Message() << "EPSG " << p.epsg << " at " << p.lat << "," << p.lng);
    if (p.epsg == 3857) {
      ++mercator;
      for (int code : {3857, 900913}) {
        double lat = p.lat, lng = p.lng;
        // Converts in place: lat comes back as the northing and lng as the easting.
        w.LatLngToESPG(lat, lng, code);
        EXPECT_NEAR(lng, p.easting, 0.01);
        EXPECT_NEAR(lat, p.northing, 0.01);
        // The inverse starts from the reference values and not from the forward result, so errors
        // that cancel each other in a round trip still show.
        lat = p.northing;
        lng = p.easting;
        w.ESPGToLatLng(lat, lng, code);
        EXPECT_LE(WorldGroundMetres(p.lat, p.lng, lat, lng), 0.01);
      }
    } else if (p.epsg == 2180) {
      ++cs92;
      double lat = p.lat, lng = p.lng;
      w.LatLngToESPG(lat, lng, 2180);
      EXPECT_NEAR(lng, p.easting, 0.01);
      EXPECT_NEAR(lat, p.northing, 0.01);
    }
  }
  EXPECT_GE(mercator, 30);
  EXPECT_GE(cs92, 20);
}

TEST(EpsgConversions, OtherCodesGoThroughTheEvents) {
  TLWWorldInfo w;
  double lat = 12.5, lng = -3.5;
  // 4326 is plain latitude and longitude, so the numbers stay as they are. An unknown code with no
  // event set leaves them alone as well.
  w.LatLngToESPG(lat, lng, 4326);
  w.ESPGToLatLng(lat, lng, 4326);
  w.LatLngToESPG(lat, lng, 27700);  // unknown, no event
  w.ESPGToLatLng(lat, lng, 27700);
  EXPECT_EQ(lat, 12.5);
  EXPECT_EQ(lng, -3.5);

  int toCode = 0, fromCode = 0;
  w.OnConversionESPG = [&](double& a, double& b, int32_t code) {
    toCode = code;
    a += 1;
    b += 2;
  };
  w.OnConversionESPGToLatLng = [&](double& a, double& b, int32_t code) {
    fromCode = code;
    a -= 1;
    b -= 2;
  };
  w.LatLngToESPG(lat, lng, 27700);
  EXPECT_EQ(toCode, 27700);
  EXPECT_EQ(lat, 13.5);
  EXPECT_EQ(lng, -1.5);
  // A different code from the call above, so that a code passed to the wrong event, or left over
  // from before, is noticed.
  w.ESPGToLatLng(lat, lng, 32631);
  EXPECT_EQ(fromCode, 32631);
  EXPECT_EQ(lat, 12.5);
  EXPECT_EQ(lng, -3.5);
  // Known codes never reach the events.
  toCode = fromCode = 0;
  w.LatLngToESPG(lat, lng, 3857);
  w.ESPGToLatLng(lat, lng, 900913);
  w.LatLngToESPG(lat, lng, 2180);
  EXPECT_EQ(toCode, 0);
  EXPECT_EQ(fromCode, 0);
}

// ---- Centre-numbered tile URLs -------------------------------------------------------------------
TEST(GeoBaseTileUrl, NumbersTilesFromTheCentre) {
  // At zoom 2 the 4 x 4 grid is numbered -2..1 from the centre, whatever the level splits.
  for (int level : {1, 2, 4}) {
    // The last number of the URL is the grid width divided by the level, 4, 2 or 1 here. Column 0
    // is numbered 0 - 2 = -2 and column 3 becomes 1.
    for (int x = 0; x < 4; ++x) {
      for (int y = 0; y < 4; ++y) {
        const std::string h = std::to_string(4 / level);
        const std::string expected = "http://h/t?t=" + std::to_string(x - 2) + "," +
                                     std::to_string(y - 2) + ",256," + std::to_string(level) +
                                     "," + h;
        EXPECT_EQ(gettileURLGeoBase(x, y, 2, "http://h/t", 256, level, false), expected);
      }
    }
  }
  EXPECT_EQ(gettileURLGeoBase(1, 0, 1, "u", 512, 1, true), "u?t=0,-1,512,1,2&satellite=on");
  // Levels that do not divide the grid evenly shift the numbering.
  EXPECT_EQ(gettileURLGeoBase(1 << 19, 1 << 19, 20, "u", 256, 3, false),
            "u?t=-1,-1,256,3,349525");
  // 16 / 3 is cut to 5. Counting from the centre 8 would give -3 and 1, but the uneven split makes
  // the row 0.
  EXPECT_EQ(gettileURLGeoBase(5, 9, 4, "u", 256, 3, false), "u?t=-3,0,256,3,5");
  // 1024 / 5 is cut to 204. Plain counting from 512 would give 188 and -212; the URL has 187 and
  // -211.
  EXPECT_EQ(gettileURLGeoBase(700, 300, 10, "u", 256, 5, false), "u?t=187,-211,256,5,204");
}

TEST(GeoBaseTileUrl, RefusesUnusableArguments) {
  // The grid width is divided by the level, so 0 has to be refused before that division.
  EXPECT_EQ(gettileURLGeoBase(0, 0, 2, "u", 256, 0, false), "");  // level 0
  EXPECT_EQ(gettileURLGeoBase(0, 0, 2, "u", 256, -1, false), "");
  EXPECT_EQ(gettileURLGeoBase(0, 0, 2, "u", 0, 1, false), "");
  EXPECT_EQ(gettileURLGeoBase(0, 0, 40, "u", 256, 1, false), "");
  EXPECT_EQ(gettileURLGeoBase(0, 0, -1, "u", 256, 1, false), "");
  // Far outside the grid: no overflow, either a URL or the empty text.
  const int32_t big = std::numeric_limits<int32_t>::max();
  (void)gettileURLGeoBase(big, big, 31, "u", 256, 1, false);
  (void)gettileURLGeoBase(-big, -big, 0, "u", 512, 1, false);
}

}  // namespace
}  // namespace orvane
