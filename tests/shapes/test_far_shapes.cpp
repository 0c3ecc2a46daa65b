// Shapes far from the view at the deepest zoom with 512-pixel tiles, where the world is 2^32
// pixels wide and high, more than a 32-bit screen position holds: every kind of shape across the
// antimeridian or the poles from the view is laid out, drawn nowhere, hovered nowhere and keeps
// its bounds around its own position; a line from the view to such a place reaches towards it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marker_fixture.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane::test {
namespace {

constexpr uint8_t kDeepest = 23;

class FarShapesTest : public MapViewTest {
protected:
  FarShapesTest() {
    world.FMaxZoom = kDeepest;
    world.SetTileSize(512);
  }

  // The view of 800 x 600 pixels centred on (Lat, Lng) at the deepest zoom.
  void ViewAt(double Lat, double Lng) { CentreView(world, Lat, Lng, kDeepest, 800, 600); }

  // One shape of every kind at (Lat, Lng), in a fresh group.
  std::vector<TLWShape*> EveryKindAt(double Lat, double Lng) {
    manager.Clear();
    group = manager.getShapes("far");
    std::vector<TLWShape*> out;
    out.push_back(group->AddPoi(Lat, Lng));
    TLWShapePOI* circle = group->AddCircle(Lat, Lng);
    circle->setUnit(puMeter);
    circle->setWidthHeight(400, 400);
    out.push_back(circle);
    TLWShapePOI* text = group->AddPoi(Lat, Lng);
    text->setShape(poiText);
    text->setDescription("Far away");
    out.push_back(text);
    out.push_back(group->AddMarker(Lat, Lng));
    out.push_back(group->InfoWindows()->AddInfoWindow(Lat, Lng, "A window far away"));
    const double d = 0.0001;
    out.push_back(group->AddPolygone(std::vector<double>{Lat - d, Lng - d, Lat - d, Lng, Lat, Lng}));
    out.push_back(group->AddLine(std::vector<double>{Lat - d, Lng, Lat, Lng}));
    return out;
  }

  bool CanvasBlank() const {
    for (int y = 0; y < 600; y += 3)
      for (int x = 0; x < 800; x += 3)
        if (Alpha(x, y) != 0) return false;
    return true;
  }
};

TEST_F(FarShapesTest, EveryKindOfShapeBeyondTheScreenIsLaidOutDrawnAndHoveredNowhere) {
  const struct {
    const char* Name;
    double ViewLat, ViewLng;  // the view's centre
    double Lat, Lng;          // the shapes' place
  } cases[] = {
      {"east across the world", 0, -179.9, 0, 179.9},
      {"west across the world", 0, 179.9, 0, -179.9},
      {"north across the world", -85, 0, 85, 0},
      {"south across the world", 85, 0, -85, 0},
      {"the opposite corner", 85, -179.9, -85, 179.9},
      {"a quarter of the world away", 0, 0, 0, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ViewAt(c.ViewLat, c.ViewLng);
    const std::vector<TLWShape*> shapes = EveryKindAt(c.Lat, c.Lng);
    ClearCanvas();
    StyledFrame(manager);
    StyledFrame(manager);
    EXPECT_TRUE(CanvasBlank());
    for (int y = 0; y <= 600; y += 100)
      for (int x = 0; x <= 800; x += 100) EXPECT_EQ(manager.ShapeByHover(x, y), nullptr) << x << ", " << y;
    for (TLWShape* s : shapes) {
      SCOPED_TRACE(s->getProperty("lwshape"));
      EXPECT_FALSE(s->isInView());
      // The box on the ground holds the shape's place, a few hundred metres around it at most
      // (the circle is 400 m wide).
      const double slack = 0.001;
      EXPECT_LE(s->SouthWestLat(), c.Lat + slack);
      EXPECT_GE(s->NorthEastLat(), c.Lat - slack);
      EXPECT_LE(s->SouthWestLng(), c.Lng + slack);
      EXPECT_GE(s->NorthEastLng(), c.Lng - slack);
      EXPECT_NEAR(s->NorthEastLat(), s->SouthWestLat(), 0.05);
      EXPECT_NEAR(s->NorthEastLng(), s->SouthWestLng(), 0.05);
      // On the screen it lies towards its place, far beyond the view.
      if (c.Lng > c.ViewLng + 1) {
        EXPECT_GT(s->Left(), 800);
      } else if (c.Lng < c.ViewLng - 1) {
        EXPECT_LT(s->Left(), -800);
      }
      if (c.Lat > c.ViewLat + 1) {
        EXPECT_LT(s->Top(), -600);
      } else if (c.Lat < c.ViewLat - 1) {
        EXPECT_GT(s->Top(), 600);
      }
    }
  }
}

// A line from the middle of the view to a place half a world away east (and one west) reaches
// from the middle of the view out towards that place, on the row of the middle.
TEST_F(FarShapesTest, ALineToAPlaceHalfAWorldAwayReachesTowardsIt) {
  for (const double far : {89.9, -89.9}) {
    SCOPED_TRACE(far);
    const double here = far > 0 ? -90.0 : 90.0;
    ViewAt(0, here);
    manager.Clear();
    group = manager.getShapes("far");
    TLWShapeLine* line = group->AddLine(std::vector<double>{0, here, 0, far});
    StyledFrame(manager);
    EXPECT_TRUE(line->isInView());
    EXPECT_EQ(line->Y(), 300);
    EXPECT_EQ(line->getHeight(), 0);
    if (far > 0) {
      EXPECT_EQ(line->Left(), 400);
      EXPECT_GT(int64_t{line->Left()} + line->getWidth(), 1 << 29);
    } else {
      EXPECT_LT(line->Left(), -(1 << 29));
      EXPECT_EQ(int64_t{line->Left()} + line->getWidth(), 400);
    }
  }
}

}  // namespace
}  // namespace orvane::test
