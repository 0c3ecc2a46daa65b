// Snapping dragged markers onto guide lines: exact distances in pixels and metres, the order of
// equal guides, the feedback while dragging, cancelling, several selected markers, binding.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "support/lwLayerMapTest.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwSnapDrag.h"

namespace orvane::test {
namespace {

class SnapDragTest : public LayerMapTest {
protected:
  void SetUp() override {
    LayerMapTest::SetUp();
    map->ShapesGroup()->ShapesReady = true;
    snap = map->SnapDrag();
    ASSERT_NE(snap, nullptr);
    group = map->ShapesGroup()->getShapes("work");
    snap->OnSnap = [this](TObject*) { events.push_back("snap"); };
    snap->OnNoSnap = [this](TObject*) { events.push_back("no snap"); };
  }
  void View(double Lat, double Lng, uint8_t Zoom) {
    map->setCenter(Lat, Lng);
    map->SetZoom(Zoom);
    host->Pump();
    ASSERT_EQ(map->Zoom(), Zoom);
  }
  // The position DX, DY world pixels (fractions allowed) from the view's centre, exactly.
  TLatLng Offset(double DX, double DY) {
    int64_t wx = 0, wy = 0;
    map->WorldInfo()->LatLngToWorldXY(map->latitude(), map->longitude(), wx, wy);
    TLatLng p{};
    FromXYToLatLng(map->Zoom(), static_cast<double>(wx) + DX, static_cast<double>(wy) + DY, p.Lat, p.Lng,
                   map->WorldInfo()->TileSize());
    return p;
  }
  // A horizontal guide DY pixels below the centre, 200 pixels long.
  TLWShapeLine* GuideAt(double DY) {
    TLWShapeLine* line = group->AddLine();
    const TLatLng a = Offset(-100, DY), b = Offset(100, DY);
    line->Add(a.Lat, a.Lng);
    line->Add(b.Lat, b.Lng);
    return line;
  }
  TLWShapePOI* Marker(const TLatLng& P) {
    TLWShapePOI* poi = group->AddPoint(P.Lat, P.Lng, 0xFF2060C0, 12, 2);
    poi->setDraggable(true);
    return poi;
  }
  std::pair<float, float> Screen(const TLWShape* S) {
    int64_t x = 0, y = 0;
    map->FromLatLngToXY(S->Latitude(), S->Longitude(), x, y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  // Drags the shape with the left button in steps to (DX, DY - 1) screen pixels from where it
  // was, the loop turning between the events; Between runs before the release.
  void Drag(TLWShape* S, float DX, float DY, const std::function<void()>& Between = {}) {
    Render();
    const auto [x, y] = Screen(S);
    clock->AdvanceMs(30);
    host->InjectMouseMove(x, y);
    host->Pump();
    clock->AdvanceMs(30);
    host->InjectMouseDown(ui::mbLeft, x, y);
    host->Pump();
    // The first move starts the drag (the shape keeps its offset to the pointer from there).
    clock->AdvanceMs(60);
    host->InjectMouseMove(x, y + 1);
    host->Pump();
    for (int32_t k = 1; k <= 4; ++k) {
      clock->AdvanceMs(60);
      host->InjectMouseMove(x + DX * k / 4, y + DY * k / 4);
      host->Pump();
    }
    if (Between) Between();
    clock->AdvanceMs(30);
    host->InjectMouseUp(ui::mbLeft, x + DX, y + DY);
    host->Pump();
    host->Pump();
  }
  TLWSnapDrag* snap = nullptr;
  TLWShapes* group = nullptr;
  std::vector<std::string> events;
};

TEST_F(SnapDragTest, SnapsWithinTheDistanceInPixelsMeasuredExactly) {
  struct Case {
    const char* name;
    double lat;
    uint8_t zoom;
    double pixels;  // from the marker to the guide
    bool snaps;
  };
  const Case cases[] = {
      {"20 px: too far", 45, 12, 20, false},
      {"5 px", 45, 12, 5, true},
      {"just inside 15 px", 45, 12, 14.9, true},
      {"just outside 15 px", 45, 12, 15.1, false},
      {"within half a pixel", 45, 12, 0.4, true},
      {"1.5 px in the far north at zoom 18", 80, 18, 1.5, true},
      {"2 px in the far north at zoom 18", 80, 18, 2, true},
      {"16 px in the far north at zoom 18", 80, 18, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(c.lat, 5, c.zoom);
    group->Clear();
    snap->ClearGuide();
    snap->ClearMarker();
    events.clear();
    TLWShapePOI* marker = Marker(Offset(0, 0));
    TLWShapeLine* guide = GuideAt(c.pixels);
    ASSERT_TRUE(snap->AddMarker(marker));
    ASSERT_TRUE(snap->AddGuide(guide));
    double d = 0, nLat = 0, nLng = 0;
    ASSERT_TRUE(snap->DistanceToGuide(guide, marker->Latitude(), marker->Longitude(), false, d, nLat, nLng));
    EXPECT_NEAR(d, c.pixels, 1e-6);
    const TLatLng before{marker->Longitude(), marker->Latitude()};
    snap->SnapMarker(marker);
    EXPECT_EQ(events, std::vector<std::string>{c.snaps ? "snap" : "no snap"});
    if (events != std::vector<std::string>{c.snaps ? "snap" : "no snap"}) continue;
    if (c.snaps) {
      EXPECT_EQ(snap->SnapGuide(), guide);
      EXPECT_NEAR(marker->Latitude(), guide->Path(0)->FLat, 1e-9);
      EXPECT_NEAR(marker->Longitude(), before.Lng, 1e-9);
    } else {
      EXPECT_EQ(marker->Latitude(), before.Lat);
      EXPECT_EQ(marker->Longitude(), before.Lng);
    }
  }
}

TEST_F(SnapDragTest, SnapsWithinFifteenMetresWhateverTheZoom) {
  snap->setMeterDistance(true);
  for (const uint8_t zoom : {uint8_t{8}, uint8_t{12}, uint8_t{16}, uint8_t{18}}) {
    for (const double lat : {0.5, 45.0, 70.0}) {
      for (const double metres : {1.0, 14.0, 14.9, 15.2, 16.0, 40.0}) {
        SCOPED_TRACE(std::to_string(zoom) + " " + std::to_string(lat) + " " + std::to_string(metres));
        View(lat, 5, zoom);
        group->Clear();
        snap->ClearGuide();
        snap->ClearMarker();
        events.clear();
        TLWShapePOI* marker = Marker(TLatLng{5, lat});
        // A north-south guide due east of the marker, at that ground distance.
        double eLat = 0, eLng = 0;
        ASSERT_TRUE(VincentyDirectDistance(lat, 5, 90, metres / 1000, eLat, eLng));
        TLWShapeLine* guide = group->AddLine();
        guide->Add(lat - 0.01, eLng);
        guide->Add(lat + 0.01, eLng);
        snap->AddMarker(marker);
        snap->AddGuide(guide);
        snap->SnapMarker(marker);
        EXPECT_EQ(events, std::vector<std::string>{metres < 15 ? "snap" : "no snap"});
      }
    }
  }
}

// A polygon guide is its whole outline: the side from its last vertex back to the first counts,
// whether the ring is left open (it closes by itself) or ends on its first vertex.
TEST_F(SnapDragTest, APolygonGuideSnapsOntoEverySideOfItsOutline) {
  struct Case {
    const char* name;
    double dx, dy;      // the marker, world pixels from the centre
    double nearX;       // where it lands (x; y stays)
    bool repeatFirst;   // the ring ends on its first vertex
  };
  // A square of 100 pixels about the centre, drawn from its south-west corner anticlockwise on
  // the screen: south-west, south-east, north-east, north-west; the west side closes it.
  const Case cases[] = {
      {"6 px west of the closing side", -56, 10, -50, false},
      {"6 px inside the closing side", -44, -20, -50, false},
      {"6 px west of the closing side of a ring ending on its start", -56, 10, -50, true},
      {"6 px east of an open side", 56, 10, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    group->Clear();
    snap->ClearGuide();
    snap->ClearMarker();
    events.clear();
    TLWShapePolygone* square = group->AddPolygone();
    for (const auto& [x, y] : {std::pair{-50.0, 50.0}, {50.0, 50.0}, {50.0, -50.0}, {-50.0, -50.0}}) {
      const TLatLng p = Offset(x, y);
      square->Add(p.Lat, p.Lng);
    }
    if (c.repeatFirst) square->Add(square->Path(0)->FLat, square->Path(0)->FLng);
    TLWShapePOI* marker = Marker(Offset(c.dx, c.dy));
    ASSERT_TRUE(snap->AddMarker(marker));
    ASSERT_TRUE(snap->AddGuide(square));
    double d = 0, nLat = 0, nLng = 0;
    ASSERT_TRUE(snap->DistanceToGuide(square, marker->Latitude(), marker->Longitude(), false, d, nLat, nLng));
    EXPECT_NEAR(d, 6, 1e-6);
    const TLatLng expected = Offset(c.nearX, c.dy);
    snap->SnapMarker(marker);
    ASSERT_EQ(events, std::vector<std::string>{"snap"});
    EXPECT_EQ(snap->SnapGuide(), square);
    EXPECT_NEAR(marker->Latitude(), expected.Lat, 1e-9);
    EXPECT_NEAR(marker->Longitude(), expected.Lng, 1e-9);
  }
}

TEST_F(SnapDragTest, TheFirstGuideWinsATieAndAMarkerOnAGuideStays) {
  TLWShapePOI* marker = Marker(Offset(0, 0));
  TLWShapeLine* below = GuideAt(5);
  TLWShapeLine* above = GuideAt(-5);
  snap->AddMarker(marker);
  snap->AddGuide(above);
  snap->AddGuide(below);
  const double lat = marker->Latitude();
  snap->SnapMarker(marker);
  EXPECT_EQ(snap->SnapGuide(), above);
  EXPECT_NEAR(marker->Latitude(), above->Path(0)->FLat, 1e-9);

  // The other order: the other guide.
  marker->SetPosition(lat, marker->Longitude());
  snap->ClearGuide();
  snap->AddGuide(below);
  snap->AddGuide(above);
  snap->SnapMarker(marker);
  EXPECT_EQ(snap->SnapGuide(), below);

  // On a vertex of a guide: distance 0, no snap.
  events.clear();
  snap->ClearGuide();
  TLWShapeLine* through = group->AddLine();
  through->Add(marker->Latitude(), marker->Longitude());
  through->Add(marker->Latitude() + 0.01, marker->Longitude() + 0.01);
  snap->AddGuide(through);
  snap->SnapMarker(marker);
  EXPECT_EQ(events, std::vector<std::string>{"no snap"});
}

TEST_F(SnapDragTest, ADragShowsWhereTheMarkerWillLandThenSnapsAndCancelRestores) {
  TLWShapePOI* marker = Marker(Offset(0, 0));
  TLWShapeLine* guide = GuideAt(40);
  guide->setColor(0xFFC02020);
  guide->setWeight(3);
  snap->AddMarker(marker);
  snap->AddGuide(guide);
  TLWShape* future = nullptr;
  double futureLat = 0;
  snap->OnFutureSnap = [&](TObject*, TLWShape* g, double lat, double) {
    future = g;
    futureLat = lat;
  };
  const double startLat = marker->Latitude(), startLng = marker->Longitude();
  size_t lines = 0, points = 0;
  std::string during;
  TLWShapePOI* point = nullptr;
  TAlphaColor pointColor = 0;  // read while it shows: the feedback is freed when the drag ends
  Drag(marker, 10, 32, [&] {
    TLWShapes* feedback = map->ShapesGroup()->getShapes("TLWSnapDrag");
    lines = static_cast<size_t>(feedback->Lines()->Count());
    points = static_cast<size_t>(feedback->Pois()->Count());
    during = guide->getProperty("_snap_");
    if (points == 1) point = dynamic_cast<TLWShapePOI*>(feedback->Pois()->getShape(0));
    if (point != nullptr) pointColor = point->Color();
    if (lines >= 1) {
      auto* target = dynamic_cast<TLWShapeLine*>(feedback->Lines()->getShape(0));
      EXPECT_NEAR(target->Path(0)->FLat, startLat, 1e-9);
      EXPECT_NEAR(target->Path(0)->FLng, startLng, 1e-9);
    }
    EXPECT_EQ(feedback->ZIndex(), guide->Group()->ZIndex() + 10);
  });
  EXPECT_EQ(lines, 2u);  // the target line and the line to the guide
  ASSERT_EQ(points, 1u);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(pointColor, GetShadowColorBy(0xFFC02020, 8));
  EXPECT_EQ(during, "true");
  EXPECT_EQ(future, guide);
  EXPECT_NEAR(futureLat, guide->Path(0)->FLat, 1e-9);

  // Dropped 8 pixels above the guide: on the guide.
  EXPECT_EQ(events, std::vector<std::string>{"snap"});
  EXPECT_NEAR(marker->Latitude(), guide->Path(0)->FLat, 1e-9);
  EXPECT_EQ(guide->getProperty("_snap_"), "false");
  EXPECT_EQ(map->ShapesGroup()->getShapes("TLWSnapDrag")->Count(), 0);

  snap->CancelSnap();
  EXPECT_EQ(marker->Latitude(), startLat);
  EXPECT_EQ(marker->Longitude(), startLng);
}

TEST_F(SnapDragTest, SelectedMarkersSnapTogetherAndReturnTogether) {
  snap->setMultipleSelection(true);
  TLWShapePOI* a = Marker(Offset(0, 0));
  TLWShapePOI* b = Marker(Offset(-60, -40));
  TLWShapePOI* c = Marker(Offset(60, -40));
  TLWShapeLine* guide = GuideAt(40);
  for (TLWShapePOI* m : {a, b, c}) snap->AddMarker(m);
  snap->AddGuide(guide);
  a->setSelected(true);
  b->setSelected(true);
  const TLatLng bAt{b->Longitude(), b->Latitude()}, cAt{c->Longitude(), c->Latitude()};
  size_t feedbackLines = 0;
  Drag(a, 0, 30, [&] {
    feedbackLines = static_cast<size_t>(map->ShapesGroup()->getShapes("TLWSnapDrag")->Lines()->Count()); });
  EXPECT_EQ(feedbackLines, 3u);  // target, to the guide, from the other selected marker
  ASSERT_EQ(events, std::vector<std::string>{"snap"});
  EXPECT_EQ(b->Latitude(), a->Latitude());
  EXPECT_EQ(b->Longitude(), a->Longitude());
  EXPECT_EQ(c->Latitude(), cAt.Lat);
  snap->CancelSnap();
  EXPECT_EQ(b->Latitude(), bAt.Lat);
  EXPECT_EQ(b->Longitude(), bAt.Lng);
}

TEST_F(SnapDragTest, BindsToOneMapAndLetsItGoWhenEmpty) {
  TLWShapePOI* marker = Marker(Offset(0, 0));
  TLWShapeLine* guide = GuideAt(10);
  EXPECT_FALSE(snap->AddMarker(guide));
  EXPECT_FALSE(snap->AddMarker(nullptr));
  EXPECT_TRUE(snap->AddMarker(marker));
  EXPECT_FALSE(snap->AddMarker(marker));
  EXPECT_TRUE(snap->AddGuide(guide));
  EXPECT_FALSE(snap->AddGuide(guide));
  EXPECT_EQ(snap->Map(), map);
  EXPECT_TRUE(map->ShapesGroup()->isExistsShapes("TLWSnapDrag"));

  // A shape of another map: a real error in every build, and nothing added.
  auto other = std::make_unique<TestMap>(host->Form());
  other->SetBounds(0, 0, 100, 100);
  other->Loaded();
  TLWShapeMarker* foreign = other->ShapesGroup()->getShapes("")->AddMarker(45, 5);
  try {
    snap->AddMarker(foreign);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("All elements must belong to the same map"), std::string::npos);
  }
  EXPECT_EQ(snap->SnapMarkers().size(), 1u);
  other.reset();

  snap->RemoveGuide(guide);
  EXPECT_EQ(snap->Map(), map);
  snap->RemoveMarker(marker);
  EXPECT_EQ(snap->Map(), nullptr);
  EXPECT_FALSE(map->ShapesGroup()->isExistsShapes("TLWSnapDrag"));

  // A snap marker the map frees leaves the list.
  TLWShapePOI* gone = Marker(Offset(5, 5));
  snap->AddMarker(gone);
  snap->AddGuide(guide);
  gone->Remove();
  EXPECT_TRUE(snap->SnapMarkers().empty());
}

}  // namespace
}  // namespace orvane::test
