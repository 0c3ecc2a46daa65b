// The measure tool on a map: its group, the shapes it starts, the handles and texts that follow
// clicks and drags, the area mode, the units, and the map's edit settings it borrows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_world.h"
#include "groups/ulwShapesGroup.h"
#include "measure_fixture.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwNativeMeasureMap.h"

namespace orvane::test {
namespace {

TLWShapePOIList* handlesOf(TLWShapeLine* line) { return line->getShapes()->Pois(); }

// A point Meters from (Lat, Lng) towards Bearing.
TLatLng from(double Lat, double Lng, double Bearing, double Meters) {
  TLatLng p;
  LatLonFromDistanceBearing(Lat, Lng, Bearing, Meters, p.Lat, p.Lng);
  return p;
}

// The vertices of Shape replaced by Ring in one batch.
void setRing(TLWShapeLine* Shape, const std::vector<TLatLng>& Ring) {
  Shape->BeginUpdate();
  while (Shape->Count() > 0) Shape->Delete(Shape->Count() - 1);
  for (const TLatLng& p : Ring) Shape->Add(p.Lat, p.Lng);
  Shape->EndUpdate();
}

using MeasureToolTest = MeasureTest;

TEST_F(MeasureToolTest, TheMapOwnsAToolWithAGroupOfItsOwn) {
  TLWShapes* group = tool->Group();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group, map->getShapesGroup("MeasureTool"));
  EXPECT_EQ(group->ZIndex(), 10000);
  EXPECT_FALSE(group->FSerialize);
  EXPECT_TRUE(group->ProtectToExternClear());
  EXPECT_TRUE(group->FShowHint);
  EXPECT_FALSE(tool->Visible());
  EXPECT_EQ(tool->Map(), map);
  // Defaults.
  EXPECT_FALSE(tool->MeasureArea());
  EXPECT_EQ(tool->UnitMeasure(), msMetric);
  EXPECT_TRUE(tool->IntermediateDistances());
  EXPECT_TRUE(tool->ShowLabel());
  EXPECT_EQ(tool->Color(), 0xFF000000u);
  EXPECT_EQ(tool->FillColor(), 0xFF000000u);
  EXPECT_EQ(tool->PointColor(), 0xFFFFFFFFu);
  EXPECT_EQ(tool->PenStyle(), psDash);
  EXPECT_EQ(tool->Distance(), 0);
  EXPECT_EQ(tool->DistanceText(), "");
  // The map's clear leaves the group alone.
  map->ShapesGroup()->Clear();
  EXPECT_EQ(map->getShapesGroup("MeasureTool"), group);
}

TEST_F(MeasureToolTest, ShowingStartsAMeasureAtTheCentreAndHidingGivesTheEditSettingsBack) {
  for (const bool area : {false, true}) {
    SCOPED_TRACE(area ? "area" : "distance");
    map->setEditableAddPointByClickOnMap(false);
    map->setExitEditableClickLastPointLine(true);
    int changes = 0;
    tool->OnChange = [&](TObject* sender) {
      EXPECT_EQ(sender, tool);
      ++changes;
    };
    tool->setMeasureArea(area);
    tool->setVisible(true);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(map->EditableAddPointByClickOnMap());
    EXPECT_FALSE(map->ExitEditableClickLastPointLine());
    TLWShapeLine* shape = area ? static_cast<TLWShapeLine*>(tool->Polygon()) : tool->Line();
    TLWShapeLine* other = area ? tool->Line() : static_cast<TLWShapeLine*>(tool->Polygon());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(map->getEditShape(), shape);
    EXPECT_TRUE(shape->Visible());
    EXPECT_FALSE(other->Visible());
    EXPECT_FALSE(other->Editable());
    // The centre, then 100 pixels to the north-east (and to the east for an area).
    const double d = map->WorldInfo()->PixelToMeter(100, 45, -2);
    ASSERT_EQ(shape->Count(), area ? 3 : 2);
    EXPECT_NEAR(shape->Path(0)->FLat, 45, 1e-9);
    EXPECT_NEAR(shape->Path(0)->FLng, 5, 1e-9);
    const TLatLng ne = from(45, 5, 45, d);
    EXPECT_NEAR(shape->Path(1)->FLat, ne.Lat, 1e-9);
    EXPECT_NEAR(shape->Path(1)->FLng, ne.Lng, 1e-9);
    const auto [x1, y1] = At(shape->Path(1));
    EXPECT_NEAR(std::hypot(x1 - 200, y1 - 150), 100, 1.5);
    if (area) {
      const TLatLng e = from(45, 5, 90, d);
      EXPECT_NEAR(shape->Path(2)->FLat, e.Lat, 1e-9);
      EXPECT_NEAR(shape->Path(2)->FLng, e.Lng, 1e-9);
      EXPECT_FALSE(tool->AreaText().empty());
      EXPECT_EQ(shape->Description(), tool->AreaText());
    } else {
      EXPECT_NEAR(tool->Distance(), d / 1000, 0.001);
      EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(msMetric, shape->Distance() * 1000));
      EXPECT_EQ(shape->Description(), tool->DistanceText());
    }
    // One handle per vertex: a square first, round ones after, the last one marked.
    TLWShapePOIList* handles = handlesOf(shape);
    ASSERT_EQ(handles->Count(), shape->Count());
    EXPECT_EQ(handles->getPoi(0)->POIShape(), poiRect);
    EXPECT_EQ(handles->getPoi(0)->getProperty("idx"), "0");
    TLWShapePOI* last = handles->getPoi(handles->Count() - 1);
    EXPECT_EQ(last->POIShape(), poiEllipse);
    EXPECT_EQ(last->getProperty("idx"), "last");
    EXPECT_EQ(last->getProperty("parent"), "MeasureTool");
    // The style sheet gives the handles their size and the shape its dashed pen.
    Render();
    EXPECT_EQ(last->Width(), 12);
    EXPECT_EQ(last->Height(), 12);
    EXPECT_EQ(shape->Weight(), 4);

    tool->setVisible(false);
    EXPECT_FALSE(map->EditableAddPointByClickOnMap());
    EXPECT_TRUE(map->ExitEditableClickLastPointLine());
    EXPECT_EQ(map->getEditShape(), nullptr);
    EXPECT_EQ(shape->Count(), 0);
    EXPECT_FALSE(shape->Visible());
    tool->OnChange = nullptr;
  }
}

TEST_F(MeasureToolTest, ClicksDragsAndDoubleClicksEditTheLineAndTheTextsFollow) {
  int mapClicks = 0;
  map->OnMapClick = [&](TObject*, double, double) { ++mapClicks; };
  tool->setVisible(true);
  TLWShapeLine* line = tool->Line();
  Render();

  // A click on the map adds a vertex; the host hears no map click while measuring.
  Click(300, 250);
  ASSERT_EQ(line->Count(), 3);
  EXPECT_EQ(mapClicks, 0);
  const TLatLng clicked = map->FromXYToLatLng(300, 250);
  EXPECT_NEAR(line->Path(2)->FLat, clicked.Lat, 1e-9);
  EXPECT_NEAR(line->Path(2)->FLng, clicked.Lng, 1e-9);
  EXPECT_EQ(line->Path(2)->FAlt, kShapeNoAltitude);
  const double km = line->Distance();
  EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(msMetric, km * 1000));
  // The middle handle tells its distance from the start, the last one the whole length, and
  // the last one points along the last side.
  TLWShapePOIList* handles = handlesOf(line);
  ASSERT_EQ(handles->Count(), 3);
  EXPECT_EQ(handles->getPoi(1)->Hint(), MeasureMeterToString(msMetric, line->Path(1)->FDistance));
  TLWShapePOI* last = handles->getPoi(2);
  EXPECT_EQ(last->Hint(), tool->DistanceText());
  EXPECT_EQ(last->Angle(),
            -bearing(line->Path(1)->FLat, line->Path(1)->FLng, line->Path(2)->FLat, line->Path(2)->FLng) % 360);

  // Dragging the last handle moves its vertex; the length follows.
  const auto from = At(line->Path(2));
  Drag(from, {340, 60});
  ASSERT_EQ(line->Count(), 3);
  const TLatLng dropped = map->FromXYToLatLng(340, 60);
  EXPECT_NEAR(line->Path(2)->FLat, dropped.Lat, 5e-4);
  EXPECT_NEAR(line->Path(2)->FLng, dropped.Lng, 5e-4);
  EXPECT_NE(line->Distance(), km);
  EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(msMetric, line->Distance() * 1000));
  EXPECT_NEAR(tool->Distance(), line->Distance(), 1e-9);

  // A double click on the first side inserts a vertex there, without zooming.
  const auto a = At(line->Path(0));
  const auto b = At(line->Path(1));
  const float mx = (a.first + b.first) / 2, my = (a.second + b.second) / 2;
  const uint8_t zoom = map->Zoom();
  MoveTo(mx, my);
  MoveTo(mx + 1, my);
  ASSERT_EQ(map->ShapesGroup()->ShapeHover(), line);
  clock->AdvanceMs(30);
  host->InjectDblClick(ui::mbLeft, mx + 1, my);
  Render();
  EXPECT_EQ(map->Zoom(), zoom);
  ASSERT_EQ(line->Count(), 4);
  const TLatLng inserted = map->FromXYToLatLng(static_cast<int32_t>(mx + 1), static_cast<int32_t>(my));
  EXPECT_NEAR(line->Path(1)->FLat, inserted.Lat, 1e-4);
  EXPECT_NEAR(line->Path(1)->FLng, inserted.Lng, 1e-4);
  EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(msMetric, line->Distance() * 1000));

  // Once the tool is hidden, clicks are the host's again and add nothing.
  tool->setVisible(false);
  Click(100, 100);
  EXPECT_EQ(mapClicks, 1);
  EXPECT_EQ(line->Count(), 0);
}

TEST_F(MeasureToolTest, AnAreaComesFromThePolygonWhateverTheZoomAndItsLengthClosesTheRing) {
  tool->setMeasureArea(true);
  tool->setVisible(true);
  TLWShapePolygone* polygon = tool->Polygon();
  // A triangle of about 10 km near the centre (GeographicLib: 50077449.0102 m², perimeter
  // 34163.0248 m).
  setRing(polygon, {{5, 45}, {5, 45.09}, {5.127, 45}});
  const double planimeter = 50077449.0102e-6;
  double first = 0;
  for (const uint8_t zoom : {10, 15, 12}) {
    SCOPED_TRACE(static_cast<int>(zoom));
    map->SetZoom(zoom);
    Render();
    polygon->Add(45.01, 5.01);
    polygon->Delete(polygon->Count() - 1);
    Render();
    if (first == 0) first = tool->Area();
    EXPECT_DOUBLE_EQ(tool->Area(), first);
    EXPECT_NEAR(tool->Area(), planimeter, planimeter * 0.005);
    EXPECT_EQ(tool->AreaText(), MeasureAreaText(msMetric, tool->Area()));
    EXPECT_NEAR(tool->Distance(), 34.163, 34.163 * 0.005);
  }
  ASSERT_TRUE(tool->Visible());
  // A square of 1 km reads 4 km around and 1 km².
  TLatLng sw{5, 45};
  const TLatLng se = from(45, 5, 90, 1000);
  const TLatLng ne = from(se.Lat, se.Lng, 0, 1000);
  const TLatLng nw = from(45, 5, 0, 1000);
  setRing(polygon, {sw, se, ne, nw});
  EXPECT_EQ(tool->DistanceText(), "4.00 km");
  EXPECT_NEAR(tool->Area(), 1, 0.01);
  EXPECT_EQ(tool->AreaText(), "1.00 Km²");
  // In square miles; a field of 50 m square in square feet rather than 0.00 mi².
  tool->setUnitMeasure(msImperial);
  EXPECT_EQ(tool->AreaText(), "0.39 mi²");
  EXPECT_NEAR(tool->Distance(), 4 * 0.621371192, 0.01);
  setRing(polygon, {sw, from(45, 5, 90, 50), from(45.00045, 5, 90, 50), from(45, 5, 0, 50)});
  EXPECT_NE(tool->AreaText().find(" ft²"), std::string::npos) << tool->AreaText();
  EXPECT_NEAR(tool->Area(), 0.0025 / 2.59, 0.0001);
}

// Rings of GeographicLib's Planimeter up to 50 km across (tests/data/measure), read here.
struct TReferenceRing {
  std::string name;
  double perimeter = 0, area = 0;  // metres, square metres
  std::vector<TLatLng> vertices;
};

std::vector<TReferenceRing> referenceRings() {
  std::ifstream in(std::string(ORVANE_TEST_DATA) + "/measure/wgs84_polygons.csv");
  std::vector<TReferenceRing> rings;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name,", 0) == 0) continue;
    std::stringstream row(line);
    std::string name, count, perimeter, area, vertices;
    std::getline(row, name, ',');
    std::getline(row, count, ',');
    std::getline(row, perimeter, ',');
    std::getline(row, area, ',');
    std::getline(row, vertices);
    TReferenceRing r{name, std::stod(perimeter), std::stod(area), {}};
    std::stringstream vs(vertices);
    std::string v;
    while (std::getline(vs, v, ';')) {
      std::stringstream p(v);
      TLatLng ll;
      p >> ll.Lat >> ll.Lng;
      r.vertices.push_back(ll);
    }
    if (r.name.rfind("large_", 0) != 0) rings.push_back(r);
  }
  return rings;
}

// Vertices given in one batch get their handles and texts when the batch closes, as vertices
// added one by one do.
TEST_F(MeasureToolTest, VerticesGivenInABatchGetTheirHandlesAndTexts) {
  for (const bool area : {false, true}) {
    SCOPED_TRACE(area ? "area" : "distance");
    tool->setVisible(false);
    tool->setMeasureArea(area);
    tool->setVisible(true);
    TLWShapeLine* shape = area ? static_cast<TLWShapeLine*>(tool->Polygon()) : tool->Line();
    int changes = 0;
    tool->OnChange = [&](TObject*) { ++changes; };
    shape->BeginUpdate();
    shape->Add(45.02, 5.03);
    shape->Add(45.03, 4.99);
    shape->Add(44.98, 4.98);
    shape->EndUpdate();
    tool->OnChange = nullptr;
    const int32_t n = area ? 6 : 5;
    ASSERT_EQ(shape->Count(), n);
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(shape->Editable());
    TLWShapePOIList* handles = handlesOf(shape);
    ASSERT_EQ(handles->Count(), n);
    EXPECT_EQ(handles->getPoi(0)->getProperty("idx"), "0");
    EXPECT_EQ(handles->getPoi(n - 1)->getProperty("idx"), "last");
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(handles->getPoi(i)->Latitude(), shape->Path(i)->FLat, 1e-12) << i;
      EXPECT_NEAR(handles->getPoi(i)->Longitude(), shape->Path(i)->FLng, 1e-12) << i;
    }
    // The last handle points along the last side.
    const TLWPointLine* a = shape->Path(n - 2);
    const TLWPointLine* b = shape->Path(n - 1);
    EXPECT_EQ(handles->getPoi(n - 1)->Angle(), -bearing(a->FLat, a->FLng, b->FLat, b->FLng) % 360);
    if (area) {
      EXPECT_EQ(handles->getPoi(2)->Hint(), "");
      EXPECT_EQ(tool->AreaText(), MeasureAreaText(msMetric, tool->Area()));
      continue;
    }
    // Distance: each middle handle tells its distance from the start, the last one the length.
    const double km = shape->Distance();
    EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(msMetric, km * 1000));
    for (int32_t i = 1; i + 1 < n; ++i)
      EXPECT_EQ(handles->getPoi(i)->Hint(), MeasureMeterToString(msMetric, shape->Path(i)->FDistance)) << i;
    EXPECT_EQ(handles->getPoi(n - 1)->Hint(), tool->DistanceText());
  }
}

TEST_F(MeasureToolTest, AreasAndPerimetersMatchPlanimeterAtEveryLatitudeAndZoom) {
  tool->setMeasureArea(true);
  tool->setVisible(true);
  TLWShapePolygone* polygon = tool->Polygon();
  const std::vector<TReferenceRing> rings = referenceRings();
  ASSERT_GE(rings.size(), 10u);
  for (const TReferenceRing& r : rings) {
    SCOPED_TRACE(r.name);
    map->setCenter(r.vertices[0].Lat, r.vertices[0].Lng);
    for (const uint8_t zoom : {10, 15}) {
      map->SetZoom(zoom);
      Settle();
      setRing(polygon, r.vertices);
      ASSERT_TRUE(tool->Visible());
      EXPECT_NEAR(tool->Area() * 1e6, r.area, r.area * 0.005);
      EXPECT_NEAR(tool->Distance() * 1000, r.perimeter, r.perimeter * 0.005 + 1);
    }
  }
}

TEST_F(MeasureToolTest, AUnitChangeRewritesTheFiguresAndNauticalLengthsAreInNauticalMiles) {
  tool->setVisible(true);
  TLWShapeLine* line = tool->Line();
  setRing(line, {{5, 45}, {5.05, 45.0}, {5.05, 45.05}});
  const double km = line->Distance();
  int changes = 0;
  struct Case {
    TMesureSystem system;
    double distance;
  };
  const Case cases[] = {{msNautical, km / 1.852}, {msImperial, km * 0.621371192}, {msMetric, km}};
  std::string seen;
  tool->OnChange = [&](TObject*) {
    ++changes;
    seen = tool->DistanceText();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.system));
    changes = 0;
    tool->setUnitMeasure(c.system);
    // The host hears of the change and reads the new text.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(seen, MeasureDistanceText(c.system, km * 1000));
    EXPECT_NEAR(tool->Distance(), c.distance, 1e-9);
    EXPECT_EQ(tool->DistanceText(), MeasureDistanceText(c.system, km * 1000));
    EXPECT_EQ(handlesOf(line)->getPoi(1)->Hint(), MeasureMeterToString(c.system, line->Path(1)->FDistance));
  }
  // Without intermediate distances the middle handles say nothing.
  tool->setIntermediateDistances(false);
  EXPECT_EQ(handlesOf(line)->getPoi(1)->Hint(), "");
  tool->OnChange = nullptr;
}

TEST_F(MeasureToolTest, TheToolEndsWhenItsShapeStopsBeingEditedAndTheSettingsComeBack) {
  map->setEditableAddPointByClickOnMap(false);
  tool->setVisible(true);
  ASSERT_TRUE(map->EditableAddPointByClickOnMap());
  // The host edits a line of its own: the tool's line leaves edit mode and the tool ends.
  TLWShapeLine* own = map->getShapesGroup("")->AddLine(std::vector<double>{45, 5, 45.01, 5.01});
  own->setEditable(true);
  Settle();
  EXPECT_FALSE(tool->Visible());
  EXPECT_FALSE(map->EditableAddPointByClickOnMap());
  EXPECT_EQ(map->getEditShape(), own);
  EXPECT_FALSE(tool->Line()->Visible());
  own->setEditable(false);
  // Shown again it starts anew; the line's own end of editing ends it too.
  tool->setVisible(true);
  EXPECT_EQ(tool->Line()->Count(), 2);
  tool->Line()->setEditable(false);
  Settle();
  EXPECT_FALSE(tool->Visible());
  EXPECT_FALSE(map->EditableAddPointByClickOnMap());
  // A zoom change, during which the map takes edit mode away and gives it back, goes on
  // measuring.
  tool->setVisible(true);
  map->SetZoom(13);
  Settle();
  EXPECT_TRUE(tool->Visible());
  EXPECT_TRUE(tool->Line()->Editable());
  EXPECT_EQ(tool->Line()->Count(), 2);
}

TEST_F(MeasureToolTest, RemovingVerticesSoThatTheLineLeavesTheViewBringsItBack) {
  tool->setVisible(true);
  TLWShapeLine* line = tool->Line();
  Render();
  Click(350, 50);
  ASSERT_EQ(line->Count(), 3);
  // The view moves far away; a vertex goes: the map shows the measure again.
  map->setCenter(46, 7);
  Settle();
  ASSERT_FALSE(line->ShowOnMap(false));
  line->Delete(2);
  Settle();
  EXPECT_TRUE(line->ShowOnMap(false));
  for (int32_t i = 0; i < line->Count(); ++i) {
    EXPECT_GT(line->Path(i)->FLat, map->SouthWestLatitude());
    EXPECT_LT(line->Path(i)->FLat, map->NorthEastLatitude());
    EXPECT_GT(line->Path(i)->FLng, map->SouthWestLongitude());
    EXPECT_LT(line->Path(i)->FLng, map->NorthEastLongitude());
  }
  // Adding a vertex away from the view does not move the map.
  map->setCenter(46, 7);
  Settle();
  line->Add(44.9, 4.9);
  Settle();
  EXPECT_NEAR(map->latitude(), 46, 1e-6);
}

TEST_F(MeasureToolTest, TheStyleSettingsReachTheShapes) {
  tool->setVisible(true);
  tool->setColor(0xFF112233);
  tool->setFillColor(0xFF445566);
  tool->setPointColor(0xFF778899);
  tool->setPenStyle(psDot);
  TLWShapeLine* line = tool->Line();
  EXPECT_EQ(line->Color(), 0xFF112233u);
  EXPECT_EQ(line->BorderColor(), 0xFF778899u);
  EXPECT_EQ(line->PenStyle(), psDot);
  TLWShapePolygone* polygon = tool->Polygon();
  EXPECT_EQ(polygon->FillColor(), 0xFF445566u);
  EXPECT_EQ(polygon->BorderColor(), 0xFF112233u);
  // The handles are made with the new colours.
  TLWShapePOI* first = handlesOf(line)->getPoi(0);
  EXPECT_EQ(first->Color(), 0xFF112233u);
  EXPECT_EQ(first->BorderColor(), 0xFF778899u);
  tool->setShowLabel(false);
  EXPECT_FALSE(tool->Group()->Lines()->Labels()->Visible());
  tool->setShowLabel(true);
  EXPECT_TRUE(tool->Group()->Lines()->Labels()->Visible());
}

TEST_F(MeasureToolTest, AMapFreedWhileMeasuringLeavesNothingBehind) {
  tool->setVisible(true);
  Render();
  Click(300, 250);
  delete map;
  map = nullptr;
  host->Pump();
}

}  // namespace
}  // namespace orvane::test
