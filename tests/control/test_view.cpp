// The view model: conversions, centring, zoom, fractional zoom, fits and the limit box.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "core/ulwOpenLocationCode.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwBitmap.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "tiles/ulwNativeTileServer.h"
#include "tiles/ulwOverlayTileLayer.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane::test {
namespace {

class ViewTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    map = NewMap();
    map->setIdle(true);
    map->Loaded();
  }
  TestMap* map = nullptr;
};

// Screen pixel -> position -> screen pixel, for every zoom, both tile sizes, fractional factors
// and rotations: the pixel comes back within half a pixel.
TEST_F(ViewTest, ScreenToPositionToScreenRoundTripsAtEveryZoom) {
  struct Setup {
    int32_t tileSize;
    int32_t factor;
    float angle;
  };
  const Setup setups[] = {{256, 0, 0}, {512, 0, 0}, {256, 37, 0}, {512, 80, 0}, {256, 0, 30}, {512, 25, -75}};
  const std::vector<std::pair<float, float>> points = {{0, 0}, {399, 0}, {0, 299}, {399, 299}, {200, 150}, {13, 271}};
  map->setMinZoom(0);
  map->setMaxZoom(23);
  int checked = 0;
  for (const Setup& s : setups) {
    map->setTileSize(s.tileSize);
    map->setRotationAngle(s.angle);
    for (int z = 0; z <= 23; ++z) {
      SCOPED_TRACE("tile " + std::to_string(s.tileSize) + " factor " + std::to_string(s.factor) + " angle " +
                   std::to_string(s.angle) + " zoom " + std::to_string(z));
      map->SetZoom(static_cast<uint8_t>(z));
      if (s.factor != 0) map->ZoomScaleFactorAroundFix(map->GetCenter(), s.factor);
      map->setCenter(48.8566, 2.3522);
      const int64_t world = map->WorldInfo()->MaxXY();
      for (const auto& [sx, sy] : points) {
        // The screen point of the rotated control, back to the view's own pixels.
        const ui::TPointF local = map->UnrotatePoint(ui::TPointF{sx, sy});
        const int64_t lx = std::llround(local.X), ly = std::llround(local.Y);
        // Views larger than the world: only pixels over the world round-trip.
        if (lx - map->ScreenX() < 0 || ly - map->ScreenY() < 0 || lx - map->ScreenX() > world ||
            ly - map->ScreenY() > world)
          continue;
        const TLatLng p = map->FromXYToLatLng(lx, ly);
        int64_t bx = 0, by = 0;
        map->FromLatLngToXY(p, bx, by);
        const ui::TPointF back = map->RotatePoint(ui::TPointF{static_cast<float>(bx), static_cast<float>(by)});
        const ui::TPointF exact = map->RotatePoint(ui::TPointF{static_cast<float>(lx), static_cast<float>(ly)});
        EXPECT_NEAR(back.X, exact.X, 0.5);
        EXPECT_NEAR(back.Y, exact.Y, 0.5);
        EXPECT_NEAR(exact.X, sx, 0.75);
        EXPECT_NEAR(exact.Y, sy, 0.75);
        ++checked;
      }
      // The centre is in the middle of the view.
      int64_t cx = 0, cy = 0;
      map->FromLatLngToXY(map->GetCenter(), cx, cy);
      if (world >= 400) {
        EXPECT_NEAR(cx, 200, 1);
        EXPECT_NEAR(cy, 150, 1);
      }
    }
  }
  // Only the low zooms, where the world is smaller than the view, leave points out.
  EXPECT_GT(checked, 6 * 20 * 6);
}

// Reference points: the view pixel of a position matches the spherical-Mercator world pixel
// (the world's top-left pixel sits at (FX, FY)).
TEST_F(ViewTest, ConversionsPlaceKnownPositionsOnTheirWorldPixels) {
  struct Case {
    uint8_t zoom;
    int32_t tileSize;
    double lat, lng;
    int64_t worldX, worldY;
  };
  // World pixel = tile * 2^z * ((lng + 180) / 360, (1 - ln(tan + sec) / pi) / 2).
  const Case cases[] = {
      {2, 256, 0, 0, 512, 512},
      {3, 256, 0, -180, 0, 1024},
      {2, 512, 0, 90, 1536, 1024},
      {10, 256, 0, 0, 131072, 131072},
      {23, 512, 0, 0, int64_t{1} << 31, int64_t{1} << 31},
  };
  map->setMinZoom(0);
  map->setMaxZoom(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zoom) + "/" + std::to_string(c.tileSize));
    map->setTileSize(c.tileSize);
    map->SetZoom(c.zoom);
    map->setCenter(c.lat, c.lng);
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(c.lat, c.lng, x, y);
    EXPECT_EQ(x - map->ScreenX(), c.worldX);
    EXPECT_EQ(y - map->ScreenY(), c.worldY);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    int64_t l = 0, t = 0;
    map->WorldLeftTop(l, t);
    EXPECT_EQ(l, c.worldX - 200);
    EXPECT_EQ(t, c.worldY - 150);
  }
}

TEST_F(ViewTest, ZoomLimitsHoldAndSetZoomKeepsTheCentre) {
  map->setCenter(45, 5);
  map->setMaxZoom(18);
  map->setMaxZoom(24);
  EXPECT_EQ(map->MaxZoom(), 18);
  map->SetZoom(14);
  map->setMaxZoom(10);
  EXPECT_EQ(map->Zoom(), 10);
  map->SetZoom(17);
  EXPECT_EQ(map->Zoom(), 10);
  map->setMaxZoom(18);
  map->setMinZoom(12);
  EXPECT_EQ(map->Zoom(), 12);
  map->SetZoom(1);
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_NEAR(map->latitude(), 45, 1e-9);
  EXPECT_NEAR(map->longitude(), 5, 1e-9);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
}

// A jump across every zoom level in one step, with either tile size, lands on the level asked
// for around the same centre, and back.
TEST_F(ViewTest, AJumpAcrossEveryZoomLevelKeepsTheCentre) {
  map->setZoomEffect(false);
  map->setMinZoom(0);
  map->setMaxZoom(23);
  for (const int32_t tileSize : {256, 512}) {
    for (const auto& [from, to] : {std::pair<uint8_t, uint8_t>{0, 23}, {0, 22}, {1, 23}}) {
      SCOPED_TRACE("tile " + std::to_string(tileSize) + " from " + std::to_string(from) + " to " + std::to_string(to));
      map->setTileSize(tileSize);
      map->SetZoom(from);
      map->setCenter(45, 5);
      map->SetZoom(to);
      EXPECT_EQ(map->Zoom(), to);
      EXPECT_NEAR(map->latitude(), 45, 1e-6);
      EXPECT_NEAR(map->longitude(), 5, 1e-6);
      map->SetZoom(from);
      EXPECT_EQ(map->Zoom(), from);
      EXPECT_NEAR(map->latitude(), 45, 1e-3);
      EXPECT_NEAR(map->longitude(), 5, 1e-3);
    }
  }
}

// The point under the cursor stays where it is, one level at a time.
TEST_F(ViewTest, ZoomAroundKeepsThePointUnderTheCursor) {
  map->setZoomEffect(false);
  struct Case {
    int32_t px, py;
    uint8_t target;
    uint8_t expected;
  };
  const Case cases[] = {{300, 80, 17, 15}, {50, 250, 11, 13}, {200, 150, 14, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.px) + "," + std::to_string(c.py));
    map->SetZoom(14);
    map->setCenter(45, 5);
    const TLatLng p = map->FromXYToLatLng(c.px, c.py);
    map->ZoomAround(p, c.target);
    EXPECT_EQ(map->Zoom(), c.expected);
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(p, x, y);
    EXPECT_NEAR(x, c.px, 1);
    EXPECT_NEAR(y, c.py, 1);
  }
}

TEST_F(ViewTest, ZoomAroundWithTheEffectAnimatesToTheNextLevelAroundThePoint) {
  map->setCenter(45, 5);
  const TLatLng p = map->FromXYToLatLng(300, 80);
  map->ZoomAround(p, 16);
  EXPECT_EQ(map->MapAnimation(), maZoom);
  EXPECT_EQ(map->Zoom(), 14);
  for (int i = 0; i < 60 && map->MapAnimation() == maZoom; ++i) Step(*map);
  EXPECT_EQ(map->MapAnimation(), maNone);
  EXPECT_EQ(map->Zoom(), 15);
  int64_t x = 0, y = 0;
  map->FromLatLngToXY(p, x, y);
  EXPECT_NEAR(x, 300, 2);
  EXPECT_NEAR(y, 80, 2);
}

TEST_F(ViewTest, FractionalZoomAndNumericalZoom) {
  map->setCenter(45, 5);
  map->setMaxZoom(18);
  struct Case {
    const char* name;
    uint8_t zoom;
    double numerical;     // < 0: use ZoomScaleFactor instead
    int32_t factor;
    uint8_t expectZoom;
    int32_t expectFactor;
    int32_t expectTile;
  };
  const Case cases[] = {
      {"factor 150 zooms in", 10, -1, 150, 11, 0, 256},
      {"factor -20 zooms out", 10, -1, -20, 9, 0, 256},
      {"factor 50", 10, -1, 50, 10, 50, 384},
      {"12.5", 10, 12.5, 0, 12, 50, 384},
      {"25.3 above MaxZoom", 10, 25.3, 0, 18, 730, 2124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->SetZoom(c.zoom);
    map->setZoomScaleFactor(0);
    if (c.numerical >= 0)
      map->setNumericalZoom(c.numerical);
    else
      map->setZoomScaleFactor(c.factor);
    EXPECT_EQ(map->Zoom(), c.expectZoom);
    EXPECT_EQ(map->ZoomScaleFactor(), c.expectFactor);
    EXPECT_EQ(map->TileSize(), c.expectTile);
    EXPECT_EQ(map->WorldInfo()->MaxXY(), int64_t{c.expectTile} << c.expectZoom);
    EXPECT_NEAR(map->latitude(), 45, 1e-6);
  }
  map->SetZoom(12);
  map->setZoomScaleFactor(50);
  EXPECT_NEAR(map->NumericalZoom(), 12.5, 1e-9);
  // An integer zoom change ends the fractional zoom.
  map->SetZoom(13);
  EXPECT_EQ(map->ZoomScaleFactor(), 0);
  EXPECT_EQ(map->TileSize(), 256);
}

TEST_F(ViewTest, FractionalZoomAroundAPointKeepsIt) {
  map->SetZoom(10);
  map->setCenter(45, 5);
  const TLatLng p = map->FromXYToLatLng(320, 60);
  map->ZoomScaleFactorAround(p, 40);
  EXPECT_EQ(map->ZoomScaleFactor(), 40);
  int64_t x = 0, y = 0;
  map->FromLatLngToXY(p, x, y);
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 60, 1);
}

TEST_F(ViewTest, FitBoundsShowsTheBoxWithoutChangingTheLimits) {
  struct Case {
    const char* name;
    double neLat, neLng, swLat, swLng;
    uint8_t zoom;
  };
  const Case cases[] = {
      {"city", 48.90, 2.42, 48.81, 2.25, 11},
      {"country", 51.1, 9.6, 42.3, -5.2, 4},
      {"larger than the world", 89, 300, -89, -300, 2},
  };
  const uint8_t top = map->MaxZoom(), bottom = map->MinZoom();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->fitBounds(c.neLat, c.neLng, c.swLat, c.swLng);
    EXPECT_EQ(map->Zoom(), c.zoom);
    EXPECT_EQ(map->MaxZoom(), top);
    EXPECT_EQ(map->MinZoom(), bottom);
    if (c.zoom > map->MinZoom()) {
      EXPECT_TRUE(map->WorldInfo()->ContainsLatLng(c.neLat, c.neLng));
      EXPECT_TRUE(map->WorldInfo()->ContainsLatLng(c.swLat, c.swLng));
      // One level more would not show it.
      map->SetZoom(static_cast<uint8_t>(c.zoom + 1));
      EXPECT_FALSE(map->WorldInfo()->ContainsLatLng(c.neLat, c.neLng) &&
                   map->WorldInfo()->ContainsLatLng(c.swLat, c.swLng));
    }
  }
  map->SetZoom(9);
  map->fitBounds(0, 0, 0, 0);
  EXPECT_EQ(map->Zoom(), 9);
}

// A plus-code area and a set of groups are fitted as their boxes; an empty group adds nothing
// and a hidden one only when it is the first that holds shapes.
TEST_F(ViewTest, FitBoundsOfAPlusCodeAreaAndOfGroups) {
  TLWShapesGroup* manager = map->ShapesGroup();
  TLWShapes* empty = manager->getShapes("empty");
  TLWShapes* paris = manager->getShapes("paris");
  TLWShapes* lyon = manager->getShapes("lyon");
  TLWShapes* madrid = manager->getShapes("madrid");
  // Lines: their bounds are their vertices at any zoom (a point of interest's include its size).
  TLWShapeLine* street = paris->Lines()->AddLine();
  street->Add(48.85, 2.35);
  street->Add(48.86, 2.36);
  TLWShapeLine* bridge = lyon->Lines()->AddLine();
  bridge->Add(45.76, 4.83);
  bridge->Add(45.761, 4.831);
  TLWShapeLine* avenue = madrid->Lines()->AddLine();
  avenue->Add(40.4, -3.7);
  avenue->Add(40.401, -3.701);
  madrid->setVisible(false);
  const auto shows = [&](double Lat, double Lng) { return map->WorldInfo()->ContainsLatLng(Lat, Lng); };

  map->SetZoom(10);
  map->fitBounds(std::vector<TLWShapes*>{});  // nothing to fit: the view stays
  EXPECT_EQ(map->Zoom(), 10);
  map->fitBounds({empty, paris, lyon, madrid});
  EXPECT_TRUE(shows(48.86, 2.36) && shows(48.85, 2.35) && shows(45.76, 4.83));
  EXPECT_FALSE(shows(40.4, -3.7));
  const uint8_t both = map->Zoom();
  map->fitBounds({paris});
  EXPECT_GT(map->Zoom(), both);
  EXPECT_FALSE(shows(45.76, 4.83));
  map->fitBounds({madrid, paris});  // the first group counts even when hidden
  EXPECT_TRUE(shows(40.4, -3.7) && shows(48.86, 2.36));

  // The area of a plus code: its low and high corners.
  TlwOLC_CODEAREA area;
  area.latitudeLo = 47.36;
  area.longitudeLo = 8.52;
  area.latitudeHi = 47.37;
  area.longitudeHi = 8.54;
  map->fitBounds(area);
  const uint8_t fitted = map->Zoom();
  EXPECT_TRUE(shows(47.36, 8.52) && shows(47.37, 8.54));
  map->fitBounds(47.37, 8.54, 47.36, 8.52);
  EXPECT_EQ(map->Zoom(), fitted);
}

TEST_F(ViewTest, BoundsZoomsInUntilACornerLeavesTheView) {
  map->Bounds(48.81, 2.25, 48.90, 2.42);  // given the wrong way round
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_FALSE(map->WorldInfo()->ContainsLatLng(48.90, 2.42) && map->WorldInfo()->ContainsLatLng(48.81, 2.25));
  EXPECT_EQ(map->MinZoom(), 2);
}

TEST_F(ViewTest, TheLimitBoxClampsPositionsAndBringsTheViewBack) {
  int outOfBounds = 0;
  map->OnOutOfBounds = [&](TObject*) { ++outOfBounds; };
  map->BoundingBox(49.0, 2.5, 48.7, 2.1);
  EXPECT_EQ(map->_max_Latitude(), 49.0);
  EXPECT_EQ(map->_min_longitude(), 2.1);
  // A click outside the box reports the clamped position and flags the box.
  map->setCenter(48.85, 2.35);
  const TLatLng far = map->FromXYToLatLng(-100000, -100000);
  EXPECT_TRUE(map->LimitBoxFlagged());
  EXPECT_EQ(far.Lat, 49.0);
  EXPECT_EQ(far.Lng, 2.1);
  // Centring far outside: the view comes back into the box.
  map->setCenter(10, 10);
  EXPECT_GE(outOfBounds, 1);
  EXPECT_LE(map->latitude(), 49.0);
  EXPECT_GE(map->latitude(), 48.7);
  EXPECT_LE(map->longitude(), 2.5);
  EXPECT_GE(map->longitude(), 2.1);
  map->UnBoundingBox();
  EXPECT_NEAR(map->_max_Latitude(), 85.05112878, 1e-9);
  map->setCenter(10, 10);
  EXPECT_NEAR(map->latitude(), 10, 1e-9);
}

// A view that grows past the limit box is brought back inside it by the resize.
TEST_F(ViewTest, AResizeBringsAViewLargerThanTheLimitBoxBackIntoIt) {
  map->BoundingBox(49.0, 2.5, 48.7, 2.1);  // ends fitting the whole box in the view
  const uint8_t fitted = map->Zoom();
  int resized = 0;
  map->OnResize = [&](TObject*) { ++resized; };
  map->SetBounds(0, 0, 1600, 1200);
  EXPECT_EQ(resized, 1);
  const TLWWorldInfo& w = *map->WorldInfo();
  EXPECT_FALSE(w.ContainsLatLng(49.0, 2.5) && w.ContainsLatLng(48.7, 2.1)) << "zoom " << int{map->Zoom()};
  EXPECT_GT(map->Zoom(), fitted);
  EXPECT_LE(map->latitude(), 49.0);
  EXPECT_GE(map->latitude(), 48.7);
  EXPECT_LE(map->longitude(), 2.5);
  EXPECT_GE(map->longitude(), 2.1);
}

TEST_F(ViewTest, AViewLargerThanTheWorldClampsToTheWorldAndMarksTheBorder) {
  map->setMinZoom(0);
  map->SetZoom(0);
  map->setCenter(0, 0);
  EXPECT_TRUE(map->LimitBorder());
  EXPECT_GT(map->ScreenX(), 0);
  const TLatLng left = map->FromXYToLatLng(0, 150);
  EXPECT_EQ(left.Lng, -180);
  const TLatLng right = map->FromXYToLatLng(399, 150);
  EXPECT_EQ(right.Lng, 180);
  EXPECT_NEAR(map->NorthEastLatitude(), 85.0511, 1e-3);
  EXPECT_NEAR(map->SouthWestLatitude(), -85.0511, 1e-3);
}

TEST_F(ViewTest, PositionOnMapAndScrolling) {
  map->SetZoom(10);
  map->setCenter(45, 5);
  EXPECT_EQ(map->GetPositionOnMap(45, 5), pmCenter);
  const TLatLng tl = map->FromXYToLatLng(20, 20);
  EXPECT_EQ(map->GetPositionOnMap(tl.Lat, tl.Lng), pmTopLeft);
  const TLatLng br = map->FromXYToLatLng(380, 280);
  EXPECT_EQ(map->GetPositionOnMap(br.Lat, br.Lng), pmBottomRight);
  EXPECT_EQ(map->GetPositionOnMap(60, 5), pmOutside);
  // Rotated half a turn, the top-left corner shows at the bottom right.
  map->setRotationAngle(180);
  EXPECT_EQ(map->GetPositionOnMap(tl.Lat, tl.Lng), pmBottomRight);
  map->setRotationAngle(0);

  int64_t l0 = 0, t0 = 0, l1 = 0, t1 = 0;
  map->WorldLeftTop(l0, t0);
  map->ScrollXY(30, -20);
  map->WorldLeftTop(l1, t1);
  EXPECT_EQ(l1, l0 - 30);
  EXPECT_EQ(t1, t0 + 20);
  // Rotated a quarter turn, a scroll to the right moves the world up.
  map->setRotationAngle(90);
  map->ScrollXY(30, 0);
  int64_t l2 = 0, t2 = 0;
  map->WorldLeftTop(l2, t2);
  EXPECT_EQ(l2, l1);
  EXPECT_EQ(t2, t1 + 30);
  map->setRotationAngle(0);
  // Scrollto: a tenth of the way to a near target, at once to a far one.
  map->setCenter(45, 5);
  map->Scrollto(45.01, 5.02);
  EXPECT_NEAR(map->latitude(), 45.001, 1e-9);
  EXPECT_NEAR(map->longitude(), 5.002, 1e-9);
  map->Scrollto(10, 10);
  EXPECT_NEAR(map->latitude(), 10, 1e-9);
}

// A change of the rotation reaches the observers (queued) and the world state; the same angle
// again changes nothing.
TEST_F(ViewTest, ARotationIsAnnouncedToObservers) {
  RecordingObserver watcher;
  int rotations = 0;
  watcher.OnMapRotation = [&](TObject*) { ++rotations; };
  map->Attach(&watcher);
  struct Case {
    float angle;
    int announced;
  };
  for (const Case c : {Case{30, 1}, Case{30, 1}, Case{-45, 2}, Case{0, 3}}) {
    SCOPED_TRACE(c.angle);
    map->setRotationAngle(c.angle);
    host->Pump();
    EXPECT_EQ(rotations, c.announced);
    EXPECT_EQ(map->RotationAngle(), c.angle);
    EXPECT_EQ(map->WorldInfo()->FRotationAngle, c.angle);
  }
  map->Detach(&watcher);
}

// Move pans in 250 ms to the point at that distance and bearing.
TEST_F(ViewTest, MovePansToThePointAtADistanceAndBearing) {
  struct Case {
    double bearing, km;
    int northward, eastward;  // signs of the move
  };
  for (const Case c : {Case{0, 10, 1, 0}, Case{90, 25, 0, 1}, Case{225, 3, -1, -1}, Case{180, 0.5, -1, 0}}) {
    SCOPED_TRACE(std::to_string(c.bearing) + " deg " + std::to_string(c.km) + " km");
    map->setCenter(45, 5);
    map->Move(c.bearing, c.km);
    EXPECT_EQ(map->MapAnimation(), maPan);
    EXPECT_EQ(map->MaxTimePan(), 250);
    for (int i = 0; i < 20 && map->MapAnimation() == maPan; ++i) Step(*map);
    EXPECT_EQ(map->MapAnimation(), maNone);
    EXPECT_NEAR(DistanceFrom(45, 5, map->latitude(), map->longitude()), c.km, c.km * 0.005);
    // (east along a great circle drifts south by less than 0.001 degree)
    const auto sign = [](double d) { return std::abs(d) < 1e-3 ? 0 : (d > 0 ? 1 : -1); };
    EXPECT_EQ(sign(map->latitude() - 45), c.northward);
    EXPECT_EQ(sign(map->longitude() - 5), c.eastward);
  }
  // Across the antimeridian the longitude comes back into -180..180.
  map->setCenter(0, 179.95);
  map->Move(90, 20);
  for (int i = 0; i < 20 && map->MapAnimation() == maPan; ++i) Step(*map);
  EXPECT_NEAR(map->longitude(), -179.87, 0.01);
}

// The tile size sizes the grid again and reaches the shape manager and every server (a multiple
// of 256 only); the resolution reaches every server.
TEST_F(ViewTest, TileSizeAndResolutionReachTheGridAndEveryServer) {
  TLWOverlayTileLayer* overlay =
      map->AddOverlayStreamTiles([](int32_t, TMemoryStream&, int32_t, int32_t, int32_t) {}, "o", 18, 2);
  map->setCenter(45, 5);
  ASSERT_EQ(map->GridMaxX(), 400 / 256 + 1);
  map->setTileSize(512);
  EXPECT_EQ(map->TileSize(), 512);
  EXPECT_EQ(map->GridMaxX(), 400 / 512 + 1);
  EXPECT_EQ(map->GridMaxY(), 300 / 512 + 1);
  EXPECT_EQ(map->MaxTiles(), 4);
  EXPECT_EQ(map->ShapesGroup()->TileSize(), 512);
  EXPECT_EQ(map->MapServer()->IntTileSize(), 512);
  EXPECT_EQ(overlay->MapServer()->IntTileSize(), 512);
  EXPECT_NEAR(map->latitude(), 45, 1e-9);
  EXPECT_NEAR(map->longitude(), 5, 1e-9);
  map->setTilePPI(320);
  EXPECT_EQ(map->MapServer()->PPI(), "320");
  EXPECT_EQ(overlay->MapServer()->PPI(), "320");
}

// A line in edit mode leaves it while the zoom changes and comes back to it, its shadow line
// drawn again.
TEST_F(ViewTest, AZoomChangeKeepsTheEditedLineInEditMode) {
  TLWShapesGroup* manager = map->ShapesGroup();
  TLWShapeLine* line = manager->getShapes("")->Lines()->AddLine();
  line->Add(45.01, 5.01);
  line->Add(45.02, 5.03);
  std::vector<bool> changes;
  line->OnChangeEditable = [&](TObject*) { changes.push_back(line->Editable()); };
  line->setEditable(true);
  ASSERT_TRUE(line->Editable());
  changes.clear();
  manager->EditShadowLine()->Clear();
  map->SetZoom(13);
  EXPECT_EQ(map->Zoom(), 13);
  EXPECT_TRUE(line->Editable());
  EXPECT_EQ(manager->EditShape(), line);
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  ASSERT_EQ(manager->EditShadowLine()->Count(), 2);
  EXPECT_EQ(manager->EditShadowLine()->Path(0)->FLat, 45.02);
  line->setEditable(false);
}

TEST_F(ViewTest, TileBoxesCoverWholeTiles) {
  map->SetZoom(4);
  double neLat, neLng, swLat, swLng;
  map->FromLatLngToBoundingBoxTile(48.85, 2.35, neLat, neLng, swLat, swLng);
  EXPECT_NEAR(swLng, 0, 1e-9);
  EXPECT_NEAR(neLng, 22.5, 1e-9);
  EXPECT_NEAR(neLat, 55.776573, 1e-5);
  EXPECT_NEAR(swLat, 40.979898, 1e-5);
}

TEST_F(ViewTest, ObserversLearnOfBoundsAndZoomChanges) {
  std::vector<std::string> journal;
  RecordingObserver watcher(&journal, "w");
  watcher.OnMapBounds = [&](TObject*) { journal.push_back("bounds"); };
  watcher.OnMapzoom = [&](TObject*) { journal.push_back("zoom"); };
  map->Attach(&watcher);
  map->setCenter(45, 5);
  host->Pump();
  journal.clear();
  int zoomEvents = 0;
  map->OnChangeMapZoom = [&](TObject*) { ++zoomEvents; };
  map->SetZoom(12);
  host->Pump();
  EXPECT_EQ(zoomEvents, 1);
  EXPECT_NE(std::find(journal.begin(), journal.end(), "bounds"), journal.end());
  EXPECT_NE(std::find(journal.begin(), journal.end(), "zoom"), journal.end());
  EXPECT_NE(std::find(journal.begin(), journal.end(), "w 3041"), journal.end());
  map->Detach(&watcher);
}

TEST_F(ViewTest, ShapeZoomToTakesTheMaximumZoomAndCentresOnTheShape) {
  TLWShapes* group = map->ShapesGroup()->getShapes("");
  TLWShape* poi = group->Pois()->AddPoi(43.6, 1.44);
  poi->getBounds();
  map->setMaxZoom(16);
  poi->ZoomTo();
  EXPECT_EQ(map->Zoom(), 16);
  // The middle of the marker's bounds.
  EXPECT_NEAR(map->latitude(), 43.6, 1e-4);
  EXPECT_NEAR(map->longitude(), 1.44, 1e-4);
}

// Over-size for rotation: a square of the parent's larger side plus two tiles, centred on the
// parent; the bounds are those of the part the parent shows, and the centre stays in its middle.
TEST_F(ViewTest, AnOverSizeMapCoversItsParentAndKeepsTheVisibleBounds) {
  map->setCenter(45, 5);
  map->setOverSizeForRotation(true);
  EXPECT_FALSE(map->OverSizeForRotation());  // directly on the form: refused
  ui::TControl panel(host->Form());
  panel.setParent(host->Form());
  panel.SetBounds(0, 0, 400, 300);
  map->setParent(&panel);
  const double ne = map->NorthEastLatitude(), nel = map->NorthEastLongitude();
  const double sw = map->SouthWestLatitude(), swl = map->SouthWestLongitude();
  map->setOverSizeForRotation(true);
  ASSERT_TRUE(map->OverSizeForRotation());
  EXPECT_EQ(map->Width(), 912);
  EXPECT_EQ(map->Height(), 912);
  EXPECT_EQ(map->X(), -256);
  EXPECT_EQ(map->Y(), -306);
  EXPECT_NEAR(map->latitude(), 45, 1e-9);
  int64_t cx = 0, cy = 0;
  map->FromLatLngToXY(45, 5, cx, cy);
  EXPECT_EQ(cx, 456);
  EXPECT_EQ(cy, 456);
  EXPECT_NEAR(map->NorthEastLatitude(), ne, 1e-3);
  EXPECT_NEAR(map->NorthEastLongitude(), nel, 1e-3);
  EXPECT_NEAR(map->SouthWestLatitude(), sw, 1e-3);
  EXPECT_NEAR(map->SouthWestLongitude(), swl, 1e-3);
  // The true size is the part the panel shows; the screenshot is that part.
  const TLWWorldInfo& w = *map->WorldInfo();
  EXPECT_EQ(w.FTrueWidth, 400);
  EXPECT_EQ(w.FTrueHeight, 300);
  EXPECT_EQ(2 * w.FDeltaWidth, 256);
  EXPECT_EQ(2 * w.FDeltaHeight, 306);
  ASSERT_NE(map->ScreenShot(), nullptr);
  EXPECT_EQ(map->ScreenShot()->Width(), 400);
  EXPECT_EQ(map->ScreenShot()->Height(), 300);
  map->setOverSizeForRotation(false);
  EXPECT_EQ(map->Width(), 400);
  EXPECT_EQ(w.FTrueWidth, 400);
  EXPECT_EQ(w.FDeltaWidth, 0);
  EXPECT_EQ(map->X(), 0);
  EXPECT_NEAR(map->NorthEastLatitude(), ne, 1e-9);
  map->setParent(host->Form());
}

// High resolution scales the view again in place: the shapes, their handlers and the centre stay.
TEST_F(ViewTest, HiResRescalesTheViewInPlace) {
  map->setCenter(45, 5);
  map->setScaleFactor(2);
  EXPECT_EQ(map->TilePPI(), 320);
  TLWShape* poi = map->ShapesGroup()->getShapes("")->Pois()->AddPoi(45.01, 5.01);
  int clicked = 0;
  poi->OnShapeClick = [&](TObject*, TLWShape*) { ++clicked; };
  std::vector<std::string> journal;
  RecordingObserver watcher(&journal, "w");
  watcher.OnMapHiResChange = [&](TObject*) { journal.push_back("hires"); };
  map->Attach(&watcher);
  map->setHiRes(true);
  EXPECT_TRUE(map->HiRes());
  EXPECT_EQ(map->ScaleFactor(), 1.0f);
  EXPECT_EQ(map->TilePPI(), 320);
  EXPECT_TRUE(map->Active());
  EXPECT_NEAR(map->latitude(), 45, 1e-9);
  EXPECT_EQ(map->ShapesGroup()->getShapes("")->Pois()->Count(), 1);
  ASSERT_TRUE(poi->OnShapeClick);
  poi->OnShapeClick(map, poi);
  EXPECT_EQ(clicked, 1);
  EXPECT_NE(std::find(journal.begin(), journal.end(), "hires"), journal.end());
  map->Detach(&watcher);
}

}  // namespace
}  // namespace orvane::test
