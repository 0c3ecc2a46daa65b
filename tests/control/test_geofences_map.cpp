// The map's geofences: enter and leave events of shapes moved on the map (circle, polygon,
// corridor, a circle across the antimeridian), fading fences driven by the map's own loop on the
// hand-driven clock, and the "[geofences]" section of the map text and its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "control_fixture.h"
#include "groups/ulwGeofences.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "support/lwTestSupport.h"

namespace orvane::test {
namespace {

class MapGeofencesTest : public ControlTest {
protected:
  // A map with a circle, a square, a corridor along a long L-shaped road and a circle across the
  // antimeridian, whose events are written down as "enter NAME" and "leave NAME".
  TestMap* NewFencedMap() {
    TestMap* map = NewLoadedMap(400, 300);
    TLWGeofences* fences = map->Geofences();
    fences->Add(45, 5, 200, "circle");
    fences->Add(std::vector<double>{45.01, 5, 45.02, 5, 45.02, 5.01, 45.01, 5.01}, "square");
    fences->Add(map->AddLine(std::vector<double>{45, 6, 45, 8, 47, 8}, "roads"), "road");
    fences->Add(0, 179.9995, 200, "date line");
    map->OnEnterGeofence = [this, map](TObject* Sender, TLWBaseGeofence* f, TLWShape* s) {
      EXPECT_EQ(Sender, map);
      EXPECT_TRUE(f->HasShape(s));
      events.push_back("enter " + f->Name());
    };
    map->OnLeaveGeofence = [this, map](TObject* Sender, TLWBaseGeofence* f, TLWShape* s) {
      EXPECT_EQ(Sender, map);
      EXPECT_FALSE(f->HasShape(s));
      events.push_back("leave " + f->Name());
    };
    return map;
  }
  std::string Events() {
    std::string out;
    for (const std::string& e : events) out.append(out.empty() ? "" : ", ").append(e);
    events.clear();
    return out;
  }
  std::vector<std::string> events;
};

TEST_F(MapGeofencesTest, MovedShapesEnterAndLeaveTheFences) {
  std::unique_ptr<TestMap> map(NewFencedMap());
  const struct {
    const char* Name;
    std::vector<std::pair<double, double>> Track;
    const char* Events;
  } cases[] = {
      {"through the circle into the square", {{44.99, 5}, {45, 5.001}, {45.015, 5.005}, {45.03, 5.005}},
       "enter circle, leave circle, enter square, leave square"},
      {"along the road and off it, both sides", {{45.00005, 7}, {44.99995, 7.5}, {45.001, 7.5}, {45.00005, 8.00005}},
       "enter road, leave road, enter road"},
      // Inside the road's box, 89 km from its nearest segment.
      {"far inside the road's box", {{45.8, 6.5}, {45.8, 6.6}}, ""},
      {"across the antimeridian", {{0, 179.99}, {0, 179.9999}, {0, -179.9999}, {0, -179.99}},
       "enter date line, leave date line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWShapeMarker* m = map->AddMarker(-60, -60, "cars");
    for (const auto& [lat, lng] : c.Track) m->SetPosition(lat, lng);
    EXPECT_EQ(Events(), c.Events);
    map->ShapesGroup()->Remove(m);
  }
  // The hint's shapes are not watched.
  TLWShapeMarker* hint = map->ShapesGroup()->HintShapes()->AddMarker(-60, -60);
  hint->SetPosition(45, 5);
  EXPECT_EQ(Events(), "");
  // Nor are the fences' own shapes, nor anything while the list is switched off.
  dynamic_cast<TLWCirclegeoFence*>(map->Geofences()->getGeofence(0))->setCenter(45.0001, 5);
  map->Geofences()->setActive(false);
  TLWShapeMarker* m = map->AddMarker(-60, -60, "cars");
  m->SetPosition(45, 5);
  EXPECT_EQ(Events(), "");
  map->Geofences()->setActive(true);
  m->SetPosition(45, 5.0001);
  EXPECT_EQ(Events(), "enter circle");
}

TEST_F(MapGeofencesTest, FadingFenceEndsOnTheMapsClock) {
  std::unique_ptr<TestMap> map(NewFencedMap());
  TLWBaseGeofence* circle = map->Geofences()->getGeofence(0);
  auto* poi = dynamic_cast<TLWShapePOI*>(circle->ShapeFence());
  ASSERT_NE(poi, nullptr);
  TLWShapeMarker* m = map->AddMarker(45, 5.0001, "cars");
  m->SetPosition(45, 5);
  EXPECT_EQ(Events(), "enter circle");
  circle->setActiveDuration(5000);
  // The map's loop steps the fading: half the time, half the fill.
  for (int i = 0; i < 150; ++i) Step(*map, 17);
  EXPECT_NEAR(poi->FillOpacity(), 25, 2);
  for (int i = 0; i < 150; ++i) Step(*map, 17);
  // Over: the next move lets the shape go, and the fence hides itself.
  m->SetPosition(45, 5.0001);
  EXPECT_EQ(Events(), "leave circle");
  EXPECT_FALSE(circle->Active());
  EXPECT_FALSE(poi->Visible());
  EXPECT_EQ(poi->FillOpacity(), 50);
}

TEST_F(MapGeofencesTest, MapTextKeepsItsGeofences) {
  TempDir dir;
  std::unique_ptr<TestMap> map(NewFencedMap());
  map->Geofences()->getGeofence(1)->setActiveDuration(60000);
  map->Geofences()->getGeofence(2)->setName("road; the long one");
  const std::string text = map->getToTxt();
  const std::string fences = map->Geofences()->getToTxt();
  EXPECT_NE(text.find("\r\n[geofences]\r\n" + fences), std::string::npos);
  EXPECT_EQ(map->GeofencesText(), fences);

  // Text: read by another map, written back the same.
  std::unique_ptr<TestMap> other(NewMap());
  other->setToTxt(text);
  EXPECT_TRUE(other->LoadMessages().empty());
  ASSERT_EQ(other->Geofences()->Count(), 4);
  EXPECT_EQ(other->getToTxt(), text);
  EXPECT_EQ(other->Geofences()->getGeofence(2)->Name(), "road; the long one");

  // File: save, load, save gives the same file.
  map->SaveToFile(dir.file("a.txt"));
  std::unique_ptr<TestMap> loaded(NewMap());
  loaded->LoadFromFile(dir.file("a.txt"));
  loaded->SaveToFile(dir.file("b.txt"));
  const auto read = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(dir.file("b.txt")), read(dir.file("a.txt")));
  EXPECT_NE(read(dir.file("a.txt")).find("P;square;"), std::string::npos);

  // Clearing the map empties the list; the manager's own clear leaves the fences' shapes.
  map->ShapesGroup()->Clear();
  EXPECT_EQ(map->Geofences()->Group()->Count(), 4);
  map->Clear();
  EXPECT_EQ(map->Geofences()->Count(), 0);
  EXPECT_NE(map->getToTxt().find("\r\n[geofences]\r\n"), std::string::npos);
}

TEST_F(MapGeofencesTest, LinesOfAnUnknownKindAreReported) {
  std::unique_ptr<TestMap> map(NewMap());
  map->setToTxt("[geofences]\r\nC;zone;true;true;0;#FF0000;#00FF00;45;5;100;50\r\nQ;what;true\r\n");
  ASSERT_EQ(map->Geofences()->Count(), 1);
  EXPECT_EQ(map->LoadMessages(), std::vector<std::string>{"[geofences] line 2: unknown geofence kind \"Q\", line left out"});
}

TEST_F(MapGeofencesTest, MapGoesWithItsFences) {
  // The fences' shapes go with the shape manager; the list, freed after it, touches none.
  TestMap* map = NewFencedMap();
  TLWShapeMarker* m = map->AddMarker(45, 5.0001, "cars");
  m->SetPosition(45, 5);
  EXPECT_EQ(Events(), "enter circle");
  delete map;
  SUCCEED();
}

}  // namespace
}  // namespace orvane::test
