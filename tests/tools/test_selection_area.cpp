// The selection area: its figures on the ground against GeographicLib at every zoom, and a
// rectangle and a circle created, moved and resized through their handles by the mouse, with
// their events in order.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwShapesGroup.h"
#include "groups/ulwShapesGroup_editpoi.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"
#include "tools/selection_grid_fixture.h"
#include "tools/ulwSelectionArea.h"

namespace orvane::test {
namespace {

using SelectionAreaTest = PointerMapTest;

// A pixel of the test map (zoom 12 at 45 degrees north) in degrees.
constexpr double kLatPixel = 2.5e-4, kLngPixel = 3.5e-4;

struct Box {
  double swlat, swlng, nelat, nelng, width, height, area, wgsWidth, wgsHeight, wgsArea;
};

std::vector<Box> ReadBoxes() {
  std::ifstream in(DataFile("selection/boxes.csv"));
  std::vector<Box> boxes;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Box b{};
    char comma = 0;
    s >> b.swlat >> comma >> b.swlng >> comma >> b.nelat >> comma >> b.nelng >> comma >> b.width >> comma >> b.height >>
        comma >> b.area >> comma >> b.wgsWidth >> comma >> b.wgsHeight >> comma >> b.wgsArea;
    boxes.push_back(b);
  }
  return boxes;
}

// The figures are those of the zone on the ground: the same at zoom 5 as at zoom 18, equal to
// GeographicLib's on the library's sphere and within the sphere's error of WGS 84.
TEST_F(SelectionAreaTest, FiguresComeFromTheGroundAtEveryZoom) {
  const std::vector<Box> boxes = ReadBoxes();
  ASSERT_EQ(boxes.size(), 10u);
  TLWSelectArea* area = map->SelectArea();
  ASSERT_NE(area, nullptr);
  for (const int zoom : {5, 10, 15, 18}) {
    for (const Box& b : boxes) {
      SCOPED_TRACE("zoom " + std::to_string(zoom) + " box at " + std::to_string(b.swlat));
      map->setCenter(b.swlat, b.swlng);
      map->SetZoom(static_cast<uint8_t>(zoom));
      area->Boundary(b.nelat, b.nelng, b.swlat, b.swlng);
      EXPECT_NEAR(area->Width(), b.width, 1e-6 * b.width);
      EXPECT_NEAR(area->Height(), b.height, 1e-6 * b.height);
      EXPECT_NEAR(area->Area(), b.area, 1e-3 * b.area);
      EXPECT_NEAR(area->Width(), b.wgsWidth, 0.007 * b.wgsWidth);
      EXPECT_NEAR(area->Height(), b.wgsHeight, 0.007 * b.wgsHeight);
      EXPECT_NEAR(area->Area(), b.wgsArea, 0.01 * b.wgsArea);
      EXPECT_NEAR(area->NELat(), b.nelat, 1e-9);
      EXPECT_NEAR(area->SWLng(), b.swlng, 1e-9);
    }
  }
  // The texts of the figures, for the boxes of 2 x 1 km and 0.5 x 0.5 km.
  map->SetZoom(10);
  area->Boundary(boxes[0].nelat, boxes[0].nelng, boxes[0].swlat, boxes[0].swlng);
  EXPECT_EQ(area->MetricText(), "2.00 Km x 1.00 Km\r\n2.00 Km\xC2\xB2");
  EXPECT_EQ(area->Shape()->getDescription(), area->MetricText());
  area->Boundary(boxes[1].nelat, boxes[1].nelng, boxes[1].swlat, boxes[1].swlng);
  EXPECT_EQ(area->MetricText(), "0.50 Km x 0.50 Km\r\n" + DoubleToStrDigit(boxes[1].area * 1e6, 2) + " m\xC2\xB2");
  // The host may rewrite them.
  area->OnUpdateMetric = [](TObject*, std::string& text) { text = "<" + text + ">"; };
  area->Boundary(boxes[0].nelat, boxes[0].nelng, boxes[0].swlat, boxes[0].swlng);
  EXPECT_EQ(area->MetricText(), "<2.00 Km x 1.00 Km\r\n2.00 Km\xC2\xB2>");
}

// A circle just shown is 1000 m wide at any zoom: at zoom 5 it covers no pixel, yet reads
// 0.50 Km; its bounds are its radius on the ground around its centre.
TEST_F(SelectionAreaTest, ACircleReadsItsSizeOnTheGroundEvenWhenItCoversNoPixel) {
  for (const int zoom : {5, 12, 18}) {
    SCOPED_TRACE(zoom);
    map->SetZoom(static_cast<uint8_t>(zoom));
    TLWSelectArea* area = map->SelectArea();
    area->setAreaType(atCircle);
    area->setVisible(true);
    EXPECT_EQ(area->MetricText().substr(0, 9), "0.50 Km\r\n");
    EXPECT_NEAR(area->Width(), 1.0, 1e-12);
    EXPECT_NEAR(area->Area(), M_PI * 0.25, 1e-12);
    const double lat = area->Center().Lat, lng = area->Center().Lng;
    EXPECT_NEAR(DistanceFrom(lat, lng, area->NELat(), lng), 0.5, 1e-9);
    EXPECT_NEAR(DistanceFrom(lat, lng, lat, area->NELng()), 0.5, 1e-6);
    EXPECT_NEAR(DistanceFrom(lat, lng, area->SWLat(), lng), 0.5, 1e-9);
    // A box given to the circle centres it and makes it as wide as the box's south edge.
    area->Boundary(45.02, 5.03, 45.0, 5.0);
    EXPECT_NEAR(area->Center().Lat, 45.01, 1e-9);
    EXPECT_NEAR(area->Width(), std::nearbyint(DistanceFrom(45, 5, 45, 5.03) * 1000) / 1000, 1e-12);
    area->setAreaType(atRectangle);
  }
}

// The rectangle: shown over the middle half of the view, its north-east handle dragged (only the
// north and east edges move, the edge middles follow), then the whole zone dragged; OnChange
// once when shown, once at the end of the handle's drag, at each step of the zone's drag.
TEST_F(SelectionAreaTest, TheMouseResizesAndMovesTheRectangleThroughItsHandles) {
  TLWSelectArea* area = map->SelectArea();
  std::vector<std::string> events;
  area->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, area);
    events.push_back("change");
  };
  area->setVisible(true);
  EXPECT_EQ(events, std::vector<std::string>{"change"});
  // A pixel is 2.4e-4 degrees of latitude and 3.4e-4 of longitude here.
  EXPECT_NEAR(area->NELat(), map->FromXYToLatLng(300, 75).Lat, kLatPixel);
  EXPECT_NEAR(area->SWLng(), map->FromXYToLatLng(100, 225).Lng, kLngPixel);
  for (int tag = 0; tag < 8; ++tag) ASSERT_NE(area->Handle(tag), nullptr);
  const double n0 = area->NELat(), e0 = area->NELng(), s0 = area->SWLat(), w0 = area->SWLng();
  const double w0km = area->Width();

  // The north-east corner 40 px right and 30 px up.
  events.clear();
  const auto [x6, y6] = Screen(n0, e0);
  Drag(x6, y6, x6 + 40, y6 - 30);
  EXPECT_EQ(events, std::vector<std::string>{"change"});
  const TLatLng ne = map->FromXYToLatLng(static_cast<int64_t>(x6) + 40, static_cast<int64_t>(y6) - 30);
  EXPECT_NEAR(area->NELat(), ne.Lat, kLatPixel);
  EXPECT_NEAR(area->NELng(), ne.Lng, 1.5 * kLngPixel);
  EXPECT_DOUBLE_EQ(area->SWLat(), s0);
  EXPECT_DOUBLE_EQ(area->SWLng(), w0);
  EXPECT_GT(area->Width(), w0km);
  // The middles of the edges followed.
  EXPECT_NEAR(area->Handle(0)->Longitude(), w0 + (area->NELng() - w0) / 2, 1e-12);
  EXPECT_NEAR(area->Handle(0)->Latitude(), area->NELat(), 1e-12);
  EXPECT_NEAR(area->Handle(2)->Latitude(), s0 + (area->NELat() - s0) / 2, 1e-12);
  EXPECT_NEAR(area->Handle(2)->Longitude(), area->NELng(), 1e-12);
  EXPECT_NEAR(area->Handle(5)->Latitude(), s0, 1e-12);

  // The whole zone 50 px left: it keeps its size.
  events.clear();
  const double n1 = area->NELat(), e1 = area->NELng();
  const double width = area->Width(), height = area->Height();
  const auto [cx, cy] = Screen(s0 + (n1 - s0) / 3, w0 + (e1 - w0) / 3);
  Drag(cx, cy, cx - 50, cy, 5);
  EXPECT_GE(events.size(), 3u);
  for (const std::string& e : events) EXPECT_EQ(e, "change");
  const double dLng = map->FromXYToLatLng(100, 150).Lng - map->FromXYToLatLng(150, 150).Lng;
  EXPECT_NEAR(area->SWLng(), w0 + dLng, 1.5 * kLngPixel);
  EXPECT_NEAR(area->NELng(), e1 + dLng, 1.5 * kLngPixel);
  EXPECT_NEAR(area->NELat(), n1, 1e-9);
  EXPECT_NEAR(area->Width(), width, 1e-6);
  EXPECT_NEAR(area->Height(), height, 1e-9);
  // The handles went with it.
  EXPECT_NEAR(area->Handle(4)->Longitude(), area->SWLng(), 1e-12);
  EXPECT_NEAR(area->Handle(7)->Latitude(), area->SWLat(), 1e-12);

  // Hidden: the ring is empty, no handle is left.
  area->setVisible(false);
  EXPECT_FALSE(area->Visible());
  EXPECT_EQ(area->Handle(0), nullptr);
  EXPECT_EQ(dynamic_cast<TLWShapePolygone*>(area->Shape())->Count(), 0);
}

// The circle: shown, widened through its resize handle (OnChange only when the resize ends),
// then dragged whole.
TEST_F(SelectionAreaTest, TheMouseResizesAndMovesTheCircle) {
  TLWSelectArea* area = map->SelectArea();
  std::vector<std::string> events;
  area->OnChange = [&](TObject*) { events.push_back("change " + area->MetricText().substr(0, 7)); };
  area->setAreaType(atCircle);
  area->setVisible(true);
  EXPECT_EQ(events, std::vector<std::string>{"change 0.50 Km"});
  auto* circle = dynamic_cast<TLWShapePOI*>(area->Shape());
  ASSERT_NE(circle, nullptr);
  ASSERT_TRUE(circle->Editable());

  // The width handle, on the middle of the right edge, dragged 40 px further right.
  Render();
  TLWShapePOI* handle = map->ShapesGroup()->EditShapePOI().WPoi();
  ASSERT_NE(handle, nullptr);
  const float hx = static_cast<float>(handle->Left() + handle->DrawnWidth() / 2);
  const float hy = static_cast<float>(handle->Top() + handle->DrawnHeight() / 2);
  const auto [cx, cy] = Screen(circle->Latitude(), circle->Longitude());
  events.clear();
  Drag(hx, hy, hx + 40, hy);
  ASSERT_EQ(events.size(), 1u);
  // The resize handle sizes the circle from where it was at the drag's last step (10 px short).
  const TLatLng end = map->FromXYToLatLng(static_cast<int64_t>(hx) + 30, static_cast<int64_t>(cy));
  const double radius = DistanceFrom(circle->Latitude(), circle->Longitude(), end.Lat, end.Lng);
  EXPECT_NEAR(area->Width() / 2, radius, 0.03);
  EXPECT_GT(area->Width(), 2.0);
  EXPECT_EQ(events[0], "change " + area->MetricText().substr(0, 7));

  // Dragged whole 60 px down.
  events.clear();
  const double lat0 = circle->Latitude();
  const double width = area->Width();
  Drag(cx - 5, cy, cx - 5, cy + 60);
  EXPECT_FALSE(events.empty());
  EXPECT_NEAR(area->Center().Lat, map->FromXYToLatLng(200, static_cast<int64_t>(cy) + 60).Lat, kLatPixel);
  EXPECT_LT(area->Center().Lat, lat0);
  EXPECT_DOUBLE_EQ(area->Width(), width);
}

// A zone freed with its group's shapes is made again; the clicks on it reach the tool's events.
TEST_F(SelectionAreaTest, AZoneFreedFromOutsideIsMadeAgain) {
  TLWSelectArea* area = map->SelectArea();
  area->setVisible(true);
  const TLWShape* before = area->Shape();
  area->Group()->Clear();
  ASSERT_NE(area->Shape(), nullptr);
  EXPECT_NE(area->Shape(), before);
  EXPECT_FALSE(area->Visible());
  area->setVisible(true);
  EXPECT_TRUE(area->Visible());
  int clicks = 0;
  area->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, area);
    ++clicks;
  };
  const TLatLng mid{area->SWLng() + (area->NELng() - area->SWLng()) / 3,
                    area->SWLat() + (area->NELat() - area->SWLat()) / 3};
  Render();
  const auto [x, y] = Screen(mid.Lat, mid.Lng);
  MoveTo(x, y, 30);
  Down(x, y);
  Up(x, y);
  Settle();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace orvane::test
