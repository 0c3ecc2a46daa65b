// Geofences: the hit tests of circles (across the antimeridian too), polygons (even-odd, against
// @turf/boolean-point-in-polygon) and corridors (both sides, ends, far points), activity with a
// duration and fading on the hand-driven clock, the text lines (encoded polylines against
// @mapbox/polyline) and the list's text, and the enter and leave events of moving shapes, the
// spatial index giving what testing every fence gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ulwMapUtil_colors.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwGeofences.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"
#include "support/lwTestView.h"

namespace orvane {
namespace {

using namespace orvane::test;

// A file that cannot be opened gives an empty list and no error, which is why the callers check
// how many rows they have seen.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// "lat lng|lat lng|..." as (lat, lng) pairs.
std::vector<std::pair<double, double>> Vertices(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, '|');) {
    std::stringstream p(item);
    double lat = 0, lng = 0;
    p >> lat >> lng;
    out.emplace_back(lat, lng);
  }
  return out;
}

// Puts the pairs into one list, latitude before longitude, the order in which the fences take
// their vertices.
std::vector<double> Flat(const std::vector<std::pair<double, double>>& v) {
  std::vector<double> out;
  for (const auto& [lat, lng] : v) out.insert(out.end(), {lat, lng});
  return out;
}

// The point Meters from (Lat, Lng) along the bearing, longitude brought back into -180..180.
TLatLng Away(double Lat, double Lng, double Bearing, double Meters) {
  double lat = 0, lng = 0;
  LatLonFromDistanceBearing(Lat, Lng, Bearing, Meters, lat, lng);
  while (lng > 180) lng -= 360;
  while (lng < -180) lng += 360;
  // TLatLng takes the longitude first, the reverse of the argument order used elsewhere here.
  return TLatLng{lng, lat};
}

// Each test gets a fresh manager, an empty fence list built on it and a clock that stands still
// until the test advances it. MoveTo gathers events and Events hands them out.
class GeofencesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock is put in place before the manager and the fences are built, so that nothing they
    // do reads the real time.
    SetClock(clock);
    world.FScreenScale = 1;
    CentreView(world, 45, 5, 14, 800, 600);
    manager = std::make_unique<TLWShapesGroup>(nullptr, nullptr, &world);
    fences = std::make_unique<TLWGeofences>(manager.get());
    tracked = manager->getShapes("tracked");
  }
  void TearDown() override {
    // The fences are built on the manager and go first here. The clock is given back last, when
    // nothing is left that could read it.
    fences.reset();
    manager.reset();
    ResetClock();
  }

  // Moves the shape and checks it, writing down the events as "enter NAME" and "leave NAME".
  void MoveTo(TLWShape* Shape, double Lat, double Lng) {
    // The position has to be set before the check, which looks at where the shape is now and
    // compares that with the fences it was in before.
    Shape->SetPosition(Lat, Lng);
    fences->CheckShape(
        Shape, [this](TLWBaseGeofence* f, TLWShape*) { events.push_back("enter " + f->Name()); },
        [this](TLWBaseGeofence* f, TLWShape*) { events.push_back("leave " + f->Name()); });
  }
  // Joins the events with commas in the order they came and empties the list, so each call gives
  // what happened since the one before.
  std::string Events() {
    std::string out;
    for (const std::string& e : events) out.append(out.empty() ? "" : ", ").append(e);
    events.clear();
    return out;
  }

  std::shared_ptr<TManualClock> clock = std::make_shared<TManualClock>(1000000);
  TLWWorldInfo world;
  std::unique_ptr<TLWShapesGroup> manager;
  std::unique_ptr<TLWGeofences> fences;
  // Belongs to the manager and dangles once that is reset.
  TLWShapes* tracked = nullptr;
  std::vector<std::string> events;
};

// ---- Hit tests --------------------------------------------------------------------------------

TEST_F(GeofencesTest, CircleHitsWithinItsRoundedRadiusAlsoAcrossTheAntimeridian) {
  // The first two rows fix the limit: the distance is rounded to whole metres and must be below
  // the radius. 99.4 m becomes 99 and is inside 100, while 99.6 m becomes 100 and is outside.
  const struct {
    const char* Name;
    double Lat, Lng;
    int32_t Radius;
    double Bearing, Meters;
    bool Hit;
  } cases[] = {
      {"99.4 m rounds to 99", 45, 5, 100, 30, 99.4, true},
      {"99.6 m rounds to 100", 45, 5, 100, 30, 99.6, false},
      {"centre", 45, 5, 100, 0, 0, true},
      {"antimeridian centre", 0, 179.9995, 200, 0, 0, true},
      {"antimeridian east of the line", 0, 179.9995, 200, 90, 150, true},
      {"antimeridian west of the centre", 0, 179.9995, 200, 270, 150, true},
      {"antimeridian beyond the radius", 0, 179.9995, 200, 90, 250, false},
      {"west side centre", -10, -179.9999, 500, 0, 0, true},
      {"west side across to the east", -10, -179.9999, 500, 270, 400, true},
      {"near the pole", 89.9995, 20, 100, 180, 50, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fences of earlier rows stay in the list, so each row tests the fence at the index it was
    // given.
    const int32_t i = fences->Add(c.Lat, c.Lng, c.Radius, c.Name);
    const TLatLng p = Away(c.Lat, c.Lng, c.Bearing, c.Meters);
    EXPECT_EQ(fences->getGeofence(i)->isHit(p.Lat, p.Lng), c.Hit) << p.Lat << ", " << p.Lng;
  }
  // The box of a circle across the antimeridian has its west edge east of its east edge.
  const TLWBaseGeofence* f = fences->getGeofence(3);
  // At the equator 200 m is about 0.0018 degrees. The box around 179.9995 therefore runs from
  // about 179.9977 to 180.0013, which is written as -179.9987.
  EXPECT_GT(f->SWLng(), f->NELng());
  EXPECT_TRUE(f->InBox(0, 179.9995));
  EXPECT_TRUE(f->InBox(0, -179.9999));
  // Longitude 0 lies between the two edge numbers, so a box test that merely swapped them would
  // take it in.
  EXPECT_FALSE(f->InBox(0, 0));
}

TEST_F(GeofencesTest, CorridorHitsBothSidesAndEndsWithinItsMargin) {
  TLWShapes* g = manager->getShapes("lines");
  // The margin is left as created, and the rows place it between 9 and 11 m. The diagonal runs at
  // a bearing of about 35 degrees, so 135 is not quite square to it: 12 m that way is still about
  // 11.8 m from the line and outside.
  const struct {
    const char* Name;
    std::vector<double> Line;
    double FromLat, FromLng, Bearing, Meters;
    bool Hit;
  } cases[] = {
      // A horizontal line: its box has no height.
      {"east-west, 9 m north", {45, 5, 45, 5.01}, 45, 5.005, 0, 9, true},
      {"east-west, 9 m south", {45, 5, 45, 5.01}, 45, 5.005, 180, 9, true},
      {"east-west, 11 m north", {45, 5, 45, 5.01}, 45, 5.005, 0, 11, false},
      {"east-west, 7 m past the end", {45, 5, 45, 5.01}, 45, 5.01, 90, 7, true},
      {"east-west, 7 m before the start", {45, 5, 45, 5.01}, 45, 5, 270, 7, true},
      // A vertical line: its box has no width.
      {"north-south, 9 m east", {45, 5, 45.01, 5}, 45.005, 5, 90, 9, true},
      {"north-south, 9 m west", {45, 5, 45.01, 5}, 45.005, 5, 270, 9, true},
      {"north-south, 11 m west", {45, 5, 45.01, 5}, 45.005, 5, 270, 11, false},
      {"north-south, 7 m past the end", {45, 5, 45.01, 5}, 45.01, 5, 0, 7, true},
      // A diagonal line, beside its box's corner.
      {"diagonal, 8 m off the first corner", {45, 5, 45.01, 5.01}, 45, 5, 225, 8, true},
      {"diagonal, 8 m off its middle", {45, 5, 45.01, 5.01}, 45.005, 5.005, 315, 8, true},
      {"diagonal, 8 m off its middle, other side", {45, 5, 45.01, 5.01}, 45.005, 5.005, 135, 8, true},
      {"diagonal, 12 m off its middle", {45, 5, 45.01, 5.01}, 45.005, 5.005, 135, 12, false},
      // A long line: a point inside its box 89 km from every segment, beyond the reach of the
      // nearest-point search.
      {"long line, 89 km away", {45, 5, 45, 7, 47, 7}, 45.8, 5.5, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWShapeLine* line = g->AddLine(c.Line);
    const int32_t i = fences->Add(line, c.Name);
    const TLatLng p = Away(c.FromLat, c.FromLng, c.Bearing, c.Meters);
    EXPECT_EQ(fences->getGeofence(i)->isHit(p.Lat, p.Lng), c.Hit) << p.Lat << ", " << p.Lng;
  }
  // Fence 0 is the east-west line of the first row. A point 15 m north of it is beyond the margin
  // it was created with and comes inside once the margin is 20 m.
  auto* wide = dynamic_cast<TLWLineGeofence*>(fences->getGeofence(0));
  ASSERT_NE(wide, nullptr);
  wide->setMargingMeter(20);
  const TLatLng p = Away(45, 5.005, 0, 15);
  EXPECT_TRUE(wide->isHit(p.Lat, p.Lng));
}

TEST_F(GeofencesTest, PolygonHitsAsTurfFindsThePointsInside) {
  std::string name;
  std::vector<std::pair<double, double>> ring;
  int32_t index = -1, checked = 0;
  // A line "# name: vertices" starts a polygon, and the rows of name, latitude, longitude and
  // expected result after it belong to that polygon.
  for (const std::string& line : ReadLines(DataFile("geofences/point_in_polygon.csv"))) {
    if (line.rfind("polygon,", 0) == 0) continue;
    if (line.rfind("# ", 0) == 0) {
      // For "# star: 1 2|3 4" the colon is at 6, so the name is the 4 characters from 2 on, and
      // the vertices start two places after the colon.
      name = line.substr(2, line.find(':') - 2);
      ring = Vertices(line.substr(line.find(':') + 2));
      index = fences->Add(Flat(ring), name);
      ASSERT_GE(index, 0);
      continue;
    }
    std::stringstream s(line);
    std::string poly, lat, lng, inside;
    std::getline(s, poly, ',');
    std::getline(s, lat, ',');
    std::getline(s, lng, ',');
    std::getline(s, inside, ',');
    // A row under the wrong heading would be tested against another polygon's fence, so the test
    // stops there.
    ASSERT_EQ(poly, name);
    EXPECT_EQ(fences->getGeofence(index)->isHit(std::stod(lat), std::stod(lng)), inside == "1")
        << name << " " << lat << ", " << lng;
    ++checked;
  }
  // With a missing or empty file the loop checks nothing and would pass, hence the count.
  EXPECT_GT(checked, 100);
}

TEST_F(GeofencesTest, AddChecksItsInput) {
  EXPECT_EQ(fences->Add(std::vector<double>{}, "none"), -1);
  // Three numbers do not make pairs of latitude and longitude, and that throws. An empty list or a
  // single pair is refused with -1 instead.
  EXPECT_THROW(fences->Add(std::vector<double>{10, 20, 30}, "odd"), EIncompleteData);
  EXPECT_EQ(fences->Add(std::vector<double>{10, 20}, "one pair"), -1);
  // A bare nullptr would fit both pointer overloads, so the cast picks the one to test.
  EXPECT_EQ(fences->Add(static_cast<const TLWShapePolygone*>(nullptr), "nil"), -1);
  EXPECT_EQ(fences->Add(static_cast<const TLWShapeLine*>(nullptr), "nil"), -1);
  // The refused calls have left nothing behind, so the next fence gets index 0.
  EXPECT_EQ(fences->Count(), 0);
  EXPECT_EQ(fences->Add(std::vector<double>{10, 20, 11, 20, 11, 21}, "triangle"), 0);
  EXPECT_EQ(fences->Add(45, 5, 50, "circle"), 1);
  TLWShapePolygone* shape = manager->getShapes("zones")->AddPolygone(std::vector<double>{1, 1, 2, 1, 2, 2});
  EXPECT_EQ(fences->Add(shape, "from shape"), 2);
  // There are two polygon fences by now, at 0 and 2, and the later one is given.
  EXPECT_EQ(fences->PolygonFence(), fences->getGeofence(2));
  EXPECT_EQ(fences->CircleFence(), fences->getGeofence(1));
  EXPECT_EQ(fences->LineFence(), nullptr);
  EXPECT_EQ(fences->IndexOf(fences->getGeofence(1)), 1);
  EXPECT_EQ(fences->getGeofence(3), nullptr);
  fences->Delete(7);  // out of range: nothing
  // The fences behind the deleted one move up: "from shape" goes from 2 to 1, and with the only
  // circle gone CircleFence has nothing to give.
  fences->Delete(1);
  EXPECT_EQ(fences->Count(), 2);
  EXPECT_EQ(fences->CircleFence(), nullptr);
  EXPECT_EQ(fences->getGeofence(1)->Name(), "from shape");
  // The fences draw in their own group, which the manager's Clear leaves alone.
  EXPECT_EQ(fences->Group()->Name(), "_geofences_");
  EXPECT_EQ(fences->Group()->Count(), 2);
  EXPECT_EQ(fences->ZIndex(), -10);
  EXPECT_FALSE(fences->Group()->FSerialize);
  manager->Clear();
  EXPECT_EQ(fences->Group()->Count(), 2);
  // Clearing the list takes the drawn shapes out of the group as well.
  fences->Clear();
  EXPECT_EQ(fences->Group()->Count(), 0);
}

// ---- Activity --------------------------------------------------------------------------------

TEST_F(GeofencesTest, DurationEndsTheFenceAndFadesItsShape) {
  fences->Add(45, 5, 100, "timed");
  TLWBaseGeofence* f = fences->getGeofence(0);
  auto* poi = dynamic_cast<TLWShapePOI*>(f->ShapeFence());
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ(poi->FillOpacity(), 50);
  f->setActiveDuration(5000);
  manager->UpdateZIndexShapes();
  // The fill falls in a straight line from 50 to 0 over the 5000 ms: at 1000 it is 50 * 4000 /
  // 5000 = 40, at 2500 it is 25, at 4900 it is 1. At 5000 the shape is hidden and has its 50 back,
  // ready for the next start.
  const struct {
    int64_t At;  // ms after the duration started
    bool Active;
    int32_t Fill;  // fill opacity after an animation step
  } steps[] = {{0, true, 50}, {1000, true, 40}, {2500, true, 25}, {4900, true, 1}, {5000, false, 50}};
  int64_t now = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.At);
    // At counts from the start of the duration, so the clock moves by the difference to the step
    // before: 0, 1000, 1500, 2400 and 100 ms.
    clock->AdvanceMs(s.At - now);
    now = s.At;
    manager->AnimationShapes();
    // The hit test comes before the flag is read, since testing a fence whose time is over can be
    // what switches it off.
    EXPECT_EQ(f->isHit(45, 5), s.Active);
    EXPECT_EQ(f->Active(), s.Active);
    EXPECT_EQ(poi->Visible(), s.Active);
    EXPECT_NEAR(poi->FillOpacity(), s.Fill, 1);
  }
  // Made active again: the duration starts again, and so does the fading.
  f->setActive(true);
  EXPECT_TRUE(f->isHit(45, 5));
  EXPECT_TRUE(poi->Visible());
  // Half of the 5000 ms counted from the new activation, so the fill is again about 25. The next
  // 2500 ms complete the duration.
  clock->AdvanceMs(2500);
  manager->AnimationShapes();
  EXPECT_NEAR(poi->FillOpacity(), 25, 1);
  clock->AdvanceMs(2500);
  EXPECT_FALSE(f->isActive());

  // Without fading the shape keeps its look; 0 means no limit and no animation.
  f->setDurationFading(false);
  // Fading is switched off before the new duration is set, so that setting it creates no
  // animation.
  f->setActive(true);
  f->setActiveDuration(1000);
  EXPECT_EQ(poi->Animation(), nullptr);
  f->setActiveDuration(0);
  clock->AdvanceMs(100000);
  EXPECT_TRUE(f->isActive());
  EXPECT_EQ(poi->FillOpacity(), 50);
  // The longest duration a line can give ends long after any clock reading.
  f->setActiveDuration(INT64_MAX);
  // The clock's reading plus INT64_MAX does not fit into 64 bits. An end time that wrapped round
  // would lie in the past and end the fence at once.
  clock->AdvanceMs(100000);
  EXPECT_TRUE(f->isActive());
}

TEST_F(GeofencesTest, ListActiveAndVisibleShowTheGroup) {
  fences->Add(45, 5, 100, "a");
  // The group shows only while the list is both active and visible. The two settings are kept
  // apart, so activating the list does not undo setVisible(false).
  fences->setActive(false);
  EXPECT_FALSE(fences->Group()->Visible());
  fences->setActive(true);
  EXPECT_TRUE(fences->Group()->Visible());
  fences->setVisible(false);
  EXPECT_FALSE(fences->Group()->Visible());
  fences->setActive(true);
  EXPECT_FALSE(fences->Group()->Visible());  // remembered
  fences->setVisible(true);
  EXPECT_TRUE(fences->Group()->Visible());
  // An inactive list checks nothing.
  TLWShapeMarker* m = tracked->AddMarker(0, 0);
  fences->setActive(false);
  // The marker moves into the circle while the list is off. That is neither reported nor noted, so
  // the next move, under a metre further and still inside, raises the enter event.
  MoveTo(m, 45, 5);
  EXPECT_EQ(Events(), "");
  fences->setActive(true);
  MoveTo(m, 45, 5.00001);
  EXPECT_EQ(Events(), "enter a");
}

// ---- Text --------------------------------------------------------------------------------------

TEST_F(GeofencesTest, VerticesAreTheEncodedPolylineOfThePublishedEncoder) {
  int32_t rows = 0;
  for (const std::string& line : ReadLines(DataFile("geofences/polyline6.csv"))) {
    if (line.rfind("vertices,", 0) == 0) continue;
    const size_t comma = line.find(',');
    const auto vertices = Vertices(line.substr(0, comma));
    // The encoded text has one enclosing character on either side. It starts two places after the
    // comma, and size - comma - 3 leaves out the comma and both of those characters.
    const std::string encoded = line.substr(comma + 2, line.size() - comma - 3);
    SCOPED_TRACE(line);
    // Each row starts with an empty list, so its fence has index 0.
    fences->Clear();
    ASSERT_EQ(fences->Add(Flat(vertices), "p"), 0);
    const std::string text = fences->getGeofence(0)->getToTxt();
    // The vertices are the last field of the line. An encoded polyline uses only characters from
    // '?' to '~', so it cannot contain the ';' that is searched for.
    EXPECT_EQ(text.substr(text.rfind(';') + 1), encoded);
    // Read back: the same vertices.
    fences->setToTxt(fences->getToTxt());
    ASSERT_EQ(fences->Count(), 1);
    auto* p = dynamic_cast<TLWPolygonGeofence*>(fences->getGeofence(0));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->PointCount(), static_cast<int32_t>(vertices.size()));
    for (int32_t i = 0; i < p->PointCount(); ++i) {
      // Encoding rounds the coordinates, so such a close match needs table vertices with no more
      // decimals than the encoding keeps.
      EXPECT_NEAR(p->Point(i).FLat, vertices[static_cast<size_t>(i)].first, 1e-9);
      EXPECT_NEAR(p->Point(i).FLng, vertices[static_cast<size_t>(i)].second, 1e-9);
    }
    ++rows;
  }
  // Guards against passing on a missing table, as no row would then be compared.
  EXPECT_GT(rows, 20);
}

TEST_F(GeofencesTest, FenceLinesAreWrittenAndReadBack) {
  // One decimal more than the text keeps: the latitude is written as 45.123457, and that is what
  // the reading list gets.
  fences->Add(45.1234567, -5.5, 250, "depot");
  fences->getGeofence(0)->setColor(0xFF112233);
  fences->getGeofence(0)->setHoverColor(0xFFAABBCC);
  fences->getGeofence(0)->setOpacity(40);
  // The name holds the field separator and a line break, which would tear the line apart if they
  // were written as they are.
  fences->Add(std::vector<double>{38.5, -120.2, 40.7, -120.95, 43.252, -126.453}, "a;b=c\r\nd");
  fences->getGeofence(1)->setDurationFading(false);
  fences->getGeofence(1)->setActiveDuration(60000);
  fences->getGeofence(1)->setActive(false);
  TLWShapeLine* road = manager->getShapes("roads")->AddLine(std::vector<double>{45, 5, 45.01, 5.02});
  fences->Add(road, "road #1");
  dynamic_cast<TLWLineGeofence*>(fences->getGeofence(2))->setMargingMeter(25);
  // The colours of this fence are set because the expected text spells them out. Those of the
  // polygon stay as created and are asked for below.
  fences->getGeofence(2)->setColor(0xFF00FF00);
  fences->getGeofence(2)->setHoverColor(0xFF0000FF);

  const std::string text = fences->getToTxt();
  // Special characters in a name become their decimal code between two #: ';' is #59#, a line
  // break #13##10#, and '#' itself #35#. Colours lose their alpha, so 0xFF112233 is #112233. After
  // the hover colour a circle has position, radius and opacity, a polygon has opacity and
  // vertices, and a line has its margin between those two.
  EXPECT_EQ(text,
            "C;depot;true;true;0;#112233;#AABBCC;45.123457;-5.500000;250;40\r\n"
            "P;a#59#b#61#c#13##10#d;false;false;60000;" + ColorToHTML(fences->getGeofence(1)->Color()) + ";" +
                ColorToHTML(fences->getGeofence(1)->HoverColor()) + ";50;_izlhA~rlgdF_{geC~ywl@_kwzCn`{nI\r\n"
            "L;road #35#1;true;true;0;#00FF00;#0000FF;100;25;_sqytA_sdpH_pR_af@\r\n");

  TLWGeofences other(manager.get());
  other.setToTxt(text);
  EXPECT_TRUE(other.LoadMessages().empty());
  ASSERT_EQ(other.Count(), 3);
  // Writing the fences that were read gives the same text, so saving again loses nothing more than
  // the first rounding.
  EXPECT_EQ(other.getToTxt(), text);
  EXPECT_EQ(other.getGeofence(1)->Name(), "a;b=c\r\nd");
  EXPECT_FALSE(other.getGeofence(1)->Active());
  EXPECT_EQ(other.getGeofence(1)->ActiveDuration(), 60000);
  EXPECT_EQ(dynamic_cast<TLWLineGeofence*>(other.getGeofence(2))->MargingMeter(), 25);
  auto* c = dynamic_cast<TLWCirclegeoFence*>(other.getGeofence(0));
  ASSERT_NE(c, nullptr);
  // The rounded latitude, not the 45.1234567 the first list was given.
  EXPECT_DOUBLE_EQ(c->Lat(), 45.123457);
  EXPECT_EQ(c->RadiusMeter(), 250);
  EXPECT_EQ(c->ShapeFence()->Hint(), "depot");
  // The drawn shape is as wide as the circle's diameter, 2 * 250.
  EXPECT_EQ(dynamic_cast<TLWShapePOI*>(c->ShapeFence())->Width(), 500);
}

TEST_F(GeofencesTest, ListTextReportsLinesItCannotRead) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Kinds;  // the fences read, by kind letter
    std::vector<std::string> Messages;
  } cases[] = {
      {"unknown kind", "X;zone;true;true;0;#FF0000;#00FF00;45;5;100;50\r\nC;ok;true;true;0;#FF0000;#00FF00;45;5;100;50\r\n",
       "C", {"line 1: unknown geofence kind \"X\", line left out"}},
      {"blank lines and a line without fields", "\r\n  \r\nC;a\r\nnonsense\r\n", "C",
       {"line 4: unknown geofence kind \"nonsense\", line left out"}},
      {"vertices cut short", "P;cut;true;true;0;#FF0000;#00FF00;50;_izlhA~rlgdF_{geC\r\nL;fine;true;true;0;#FF0000;#00FF00;100;_izlhA~rlgdF_{geC~ywl@\r\n",
       "L", {"line 1: the vertices are not an encoded polyline, line left out"}},
      {"an older line without the margin", "L;old;true;true;0;#FF0000;#00FF00;100;_izlhA~rlgdF_{geC~ywl@\r\n", "L", {}},
      {"lower-case kind", "c;zone;true;true;0;#FF0000;#00FF00;45;5;100;50\r\n", "",
       {"line 1: unknown geofence kind \"c\", line left out"}},
      // A position off the globe refuses its line whole, as the other readers refuse the shape.
      {"a centre off the globe",
       "C;depot;true;true;0;#112233;#AABBCC;45.1;-5e40;250;40\r\nC;pole;true;true;0;#FF0000;#00FF00;-90.5;5;100;50\r\n"
       "C;ok;true;true;0;#FF0000;#00FF00;90;-180;100;50\r\n",
       "C",
       {"line 1: the position (45.1, -5E40) lies outside the globe, line left out",
        "line 2: the position (-90.5, 5) lies outside the globe, line left out"}},
      {"a vertex off the globe", "P;far;true;true;0;#FF0000;#00FF00;50;_izlhA~rlgdF_qnwjB~ywl@~hmuaBn`{nI\r\n"
       "L;far;true;true;0;#FF0000;#00FF00;100;25;_sqytA_sdpH_pR_oiivI\r\n", "",
       {"line 1: the position (95, -120.95) lies outside the globe, line left out",
        "line 2: the position (45.01, 185) lies outside the globe, line left out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reading replaces the list, messages included, so the rows need no Clear between them.
    fences->setToTxt(c.Text);
    std::string kinds;
    // Spells the list as one letter per fence, in order; whatever is neither line nor polygon
    // counts as a circle.
    for (int32_t i = 0; i < fences->Count(); ++i)
      kinds += dynamic_cast<TLWLineGeofence*>(fences->getGeofence(i))      ? "L"
               : dynamic_cast<TLWPolygonGeofence*>(fences->getGeofence(i)) ? "P"
                                                                            : "C";
    EXPECT_EQ(kinds, c.Kinds);
    EXPECT_EQ(fences->LoadMessages(), c.Messages);
    EXPECT_EQ(fences->Group()->Count(), fences->Count());  // nothing left of the lines left out
  }
  // Unreadable numbers take the defaults: a circle at -77, -77 of radius 0 and opacity 100.
  fences->setToTxt("C;defaults;maybe;perhaps;x;y;z;a;b;c;d\r\n");
  auto* c = dynamic_cast<TLWCirclegeoFence*>(fences->getGeofence(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Lat(), -77);
  EXPECT_EQ(c->Lng(), -77);
  EXPECT_EQ(c->RadiusMeter(), 0);
  EXPECT_EQ(c->Opacity(), 100);
  // Words that are neither true nor false leave both flags on, and a duration that is no number
  // means no limit.
  EXPECT_TRUE(c->Active());
  EXPECT_TRUE(c->DurationFading());
  EXPECT_EQ(c->ActiveDuration(), 0);
  // A radius whose diameter a shape's size cannot hold gives the widest shape, not a negative one.
  fences->setToTxt("C;wide;true;true;0;#FF0000;#00FF00;45;5;2147483647;50\r\n");
  // The earlier pointer belonged to a fence of the replaced list, so it has to be fetched again.
  c = dynamic_cast<TLWCirclegeoFence*>(fences->getGeofence(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->RadiusMeter(), 2147483647);
  // The diameter would be 4294967294, twice what fits into an int32_t, so the width stops at the
  // largest value.
  EXPECT_EQ(dynamic_cast<TLWShapePOI*>(c->ShapeFence())->Width(), 2147483647);
}

// ---- Enter and leave ---------------------------------------------------------------------------

TEST_F(GeofencesTest, TracksRaiseEnterAndLeaveOncePerCrossing) {
  // 200 m is about 0.0018 degrees of latitude: 44.999 and 45.001 are inside the circle, while
  // 45.005 and the square's southern side at 45.01 are well outside.
  fences->Add(45, 5, 200, "circle");
  fences->Add(std::vector<double>{45.01, 5, 45.02, 5, 45.02, 5.01, 45.01, 5.01}, "square");
  fences->Add(manager->getShapes("roads")->AddLine(std::vector<double>{45.03, 5, 45.03, 5.02}), "road");
  fences->Add(0, 179.9995, 200, "date line");
  // A move that leaves one fence and enters another raises both events at once, as from 45.001 to
  // 45.011 in the first row. In the row beyond the road's end, 5.02005 is about 4 m past it, and
  // the outer points lie some 22 m north and south, so only the middle one is inside.
  const struct {
    const char* Name;
    std::vector<std::pair<double, double>> Track;
    const char* Events;
  } cases[] = {
      {"through the circle", {{44.99, 5}, {44.999, 5}, {45, 5.001}, {45.001, 5}, {45.011, 5.005}}, "enter circle, leave circle, enter square"},
      {"stays outside", {{44.9, 5}, {44.95, 5}, {44.98, 5}}, ""},
      {"into the square and out", {{45.005, 5.005}, {45.015, 5.005}, {45.016, 5.006}, {45.025, 5.005}}, "enter square, leave square"},
      {"along the road, off it", {{45.0301, 5.001}, {45.03, 5.01}, {45.02995, 5.019}, {45.031, 5.019}}, "enter road, leave road"},
      {"across the road beyond its end", {{45.0302, 5.02005}, {45.03, 5.02005}, {45.0298, 5.02005}}, "enter road, leave road"},
      {"across the date line", {{0, 179.99}, {0, 179.9999}, {0, -179.9999}, {0, -179.99}}, "enter date line, leave date line"},
      {"from one zone to the next", {{45, 5}, {45.015, 5.005}, {45.03, 5.005}}, "enter circle, leave circle, enter square, leave square, enter road"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLWShapeMarker* m = tracked->AddMarker(-60, -60);
    // A first check far from every fence, so that each track begins with its marker known to be
    // outside.
    MoveTo(m, -60, -60.0001);
    for (const auto& [lat, lng] : c.Track) MoveTo(m, lat, lng);
    EXPECT_EQ(Events(), c.Events);
    m->Remove();
    // Some tracks end inside a fence. Without this the fence would go on holding the pointer of a
    // removed marker.
    fences->ShapeFreed(m);
  }
}

TEST_F(GeofencesTest, EnterAndExitPointsAreOnTheOutline) {
  fences->Add(std::vector<double>{45.01, 5, 45.02, 5, 45.02, 5.01, 45.01, 5.01}, "square");
  fences->Add(45, 5, 200, "circle");
  TLWShapeMarker* m = tracked->AddMarker(45.005, 5.005);
  // The marker enters from the south. From 45.011 the southern side is about 111 m away and the
  // eastern and western ones nearly 400 m, so the nearest outline point is straight below.
  MoveTo(m, 45.011, 5.005);
  MoveTo(m, 45.025, 5.005);
  EXPECT_EQ(Events(), "enter square, leave square");
  const TLWBaseGeofence* square = fences->getGeofence(0);
  // The nearest points of the square's southern and northern sides.
  EXPECT_NEAR(square->EnterPoint().Lat, 45.01, 1e-5);
  EXPECT_NEAR(square->EnterPoint().Lng, 5.005, 1e-5);
  EXPECT_NEAR(square->ExitPoint().Lat, 45.02, 1e-5);
  EXPECT_NEAR(square->ExitPoint().Lng, 5.005, 1e-5);
  // Leaving has taken the marker out of the square's list of shapes inside.
  EXPECT_TRUE(square->Shapes().empty());
  MoveTo(m, 45.0005, 5);
  EXPECT_EQ(Events(), "enter circle");
  // A circle notes the checked position itself and not a point on its edge: 45.0005 is about 56 m
  // from the centre, well within the 200 m.
  EXPECT_DOUBLE_EQ(fences->getGeofence(1)->EnterPoint().Lat, 45.0005);
  EXPECT_EQ(fences->getGeofence(1)->Shapes(), std::vector<TLWShape*>{m});
  // A freed shape is forgotten without an event.
  m->Remove();
  fences->ShapeFreed(m);
  EXPECT_TRUE(fences->getGeofence(1)->Shapes().empty());
}

TEST_F(GeofencesTest, HandlersMayDeleteFencesDuringTheCheck) {
  // Three circles around one centre, so a single check of the marker enters all of them.
  fences->Add(45, 5, 200, "first");
  fences->Add(45, 5, 300, "second");
  fences->Add(45, 5, 400, "third");
  TLWShapeMarker* m = tracked->AddMarker(44, 5);
  m->SetPosition(45, 5);
  std::vector<std::string> seen;
  // The check must cope with the list shrinking under it: it may neither call the handler for the
  // deleted fence nor skip the one that moves into its place. A null leave handler is allowed.
  fences->CheckShape(
      m,
      [&](TLWBaseGeofence* f, TLWShape*) {
        seen.push_back(f->Name());
        // "first" is still at 0, so index 1 is "second", whose turn has not come yet.
        if (f->Name() == "first") fences->Delete(1);
      },
      nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "third"}));
}

TEST_F(GeofencesTest, ExpiredFencesLetTheirShapesGo) {
  fences->Add(45, 5, 200, "short");
  fences->getGeofence(0)->setActiveDuration(1000);
  fences->Add(10, 10, 200, "elsewhere");
  fences->getGeofence(1)->setActiveDuration(1000);
  TLWShapeMarker* m = tracked->AddMarker(45, 5.0001);
  MoveTo(m, 45, 5);
  EXPECT_EQ(Events(), "enter short");
  clock->AdvanceMs(1500);
  // The far fence is tested too: once over, it switches itself off and hides its shape.
  MoveTo(m, 45, 5.0001);
  // The marker has moved about 8 m and is still within the 200 m, so the event comes from the
  // expiry alone.
  EXPECT_EQ(Events(), "leave short");
  EXPECT_FALSE(fences->getGeofence(1)->Active());
  EXPECT_FALSE(fences->getGeofence(1)->ShapeFence()->Visible());
}

// The index finds what testing every fence finds, for fences of every kind moved, re-sized,
// deleted and switched off between the moves.
TEST_F(GeofencesTest, IndexGivesTheEventsOfTestingEveryFence) {
  // The fixed seed makes every run of a build repeat the same moves. One move changes each
  // coordinate by up to 0.005 degrees, some 550 m of latitude.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lat(44.9, 45.1), lng(4.9, 5.1), small(-0.005, 0.005);
  TLWShapes* roads = manager->getShapes("roads");
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i);
    const double a = lat(rng), b = lng(rng);
    // The kinds take turns, so i % 3 tells the kind of fence i: circles of 300 to 870 m, polygons,
    // and lines. The rounds below and the casts rely on this.
    switch (i % 3) {
      case 0: fences->Add(a, b, 300 + i * 10, name); break;
      case 1: fences->Add(std::vector<double>{a, b, a + 0.01, b, a + 0.01, b + 0.02, a - 0.005, b + 0.01}, name); break;
      default: fences->Add(roads->AddLine(std::vector<double>{a, b, a + 0.01, b + 0.01, a, b + 0.02}), name);
    }
    if (i % 3 == 2) dynamic_cast<TLWLineGeofence*>(fences->getGeofence(i))->setMargingMeter(150);
  }
  std::vector<TLWShapeMarker*> markers;
  // The start positions are not checked, so a marker that starts in a fence raises its enter event
  // on its first move.
  for (int i = 0; i < 40; ++i) markers.push_back(tracked->AddMarker(lat(rng), lng(rng)));
  // Brute force: every fence, in list order, with its own list of shapes inside.
  std::vector<std::vector<TLWShape*>> inside(60);
  std::vector<std::string> expected;
  for (int round = 0; round < 30; ++round) {
    // Fence 3 is a circle and jumps to the middle of the area, 4 is a polygon and goes off, and 6
    // is a circle that grows from 360 to 3000 m. The index has to follow each change, as the
    // markers move on right afterwards.
    if (round == 10) dynamic_cast<TLWCirclegeoFence*>(fences->getGeofence(3))->setCenter(45, 5);
    if (round == 15) fences->getGeofence(4)->setActive(false);
    if (round == 20) dynamic_cast<TLWCirclegeoFence*>(fences->getGeofence(6))->setRadiusMeter(3000);
    for (TLWShapeMarker* m : markers) {
      // Keeps the markers in the area where the fences are; otherwise they could drift away and
      // cross nothing.
      const double la = std::clamp(m->Latitude() + small(rng), 44.9, 45.1);
      const double ln = std::clamp(m->Longitude() + small(rng), 4.9, 5.1);
      MoveTo(m, la, ln);
      // Nothing is deleted in this test, so f stands for the same fence and the same list in every
      // round.
      for (int f = 0; f < fences->Count(); ++f) {
        TLWBaseGeofence* fence = fences->getGeofence(f);
        auto& in = inside[static_cast<size_t>(f)];
        // Only a change counts: inside now and not before is an enter, the reverse is a leave. For
        // the fence switched off, isHit gives false, so each marker in it leaves on its next move.
        const bool was = std::find(in.begin(), in.end(), m) != in.end();
        const bool hit = fence->isHit(la, ln);
        if (hit && !was) {
          in.push_back(m);
          expected.push_back("enter " + fence->Name());
        } else if (!hit && was) {
          std::erase(in, m);
          expected.push_back("leave " + fence->Name());
        }
      }
    }
  }
  int enters = 0;
  for (const std::string& e : expected) enters += e.rfind("enter", 0) == 0;
  // Two nearly empty lists would also be equal, so there must have been enough crossings to
  // compare.
  EXPECT_GT(enters, 50);
  // Compares the order too: marker by marker, and for each marker in the order of the fence list.
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The map frees its shape manager before its geofences: the fences then hold no shape, and go
// without touching the freed group.
TEST_F(GeofencesTest, ManagerFreedBeforeTheFences) {
  fences->Add(45, 5, 100, "circle");
  fences->Add(std::vector<double>{10, 20, 11, 20, 11, 21}, "triangle");
  manager.reset();
  // The manager's end has taken the shapes with it, and the fences must have dropped their
  // pointers to them.
  EXPECT_EQ(fences->getGeofence(0)->ShapeFence(), nullptr);
  EXPECT_EQ(fences->getGeofence(1)->ShapeFence(), nullptr);
  // At latitude 10.5 the triangle spans longitudes 20 to 20.5, so this point would be a hit if the
  // polygon were still there.
  EXPECT_FALSE(fences->getGeofence(1)->isHit(10.5, 20.2));  // no polygon to test against
  // Freed here so that it happens while the test still runs; the resets in TearDown then find both
  // pointers empty.
  fences.reset();
}

}  // namespace
}  // namespace orvane
