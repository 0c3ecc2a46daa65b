// Grids: table cells where they belong at several zooms and turned, polygon grids against GEOS and
// GeographicLib, editing by the mouse, the grid and grids texts, and the grids in the map text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "core/ulwMapUtil_geodesy.h"
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "support/lwTestSupport.h"
#include "tools/selection_grid_fixture.h"
#include "tools/ulwGrids.h"

namespace orvane::test {
namespace {

using GridsTest = PointerMapTest;

// The north-west corner of a cell and its south-east corner.
std::tuple<double, double, double, double> Corners(TLWShapePolygone* Cell) {
  return {Cell->Path(0)->FLat, Cell->Path(0)->FLng, Cell->Path(2)->FLat, Cell->Path(2)->FLng};
}

TEST_F(GridsTest, TableCellsLieWhereTheyBelongAtEveryZoomAndTurned) {
  TLWGrids* grids = map->Grids();
  TLWGrid* grid = grids->Add(3, 2, "table");
  ASSERT_NE(grid, nullptr);
  grid->Boundary(45.02, 5.03, 44.98, 4.97);
  ASSERT_EQ(grid->col(), 3);
  ASSERT_EQ(grid->row(), 2);
  EXPECT_EQ(grid->CellSizeMeter(), static_cast<int32_t>(std::nearbyint(DistanceFrom(44.98, 4.97, 44.98, 5.03) * 1000 / 3)));
  const char* labels[3][2] = {{"A1", "A2"}, {"B1", "B2"}, {"C1", "C2"}};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) {
      TLWShapePolygone* cell = grid->getCell(j, i);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->getDescription(), labels[j][i]);
      EXPECT_EQ(cell->getProperty("cell-col"), std::to_string(j));
      EXPECT_EQ(cell->getProperty("cell-row"), std::to_string(i));
      const auto [n, w, s, e] = Corners(cell);
      EXPECT_NEAR(n, 45.02 - i * 0.02, 1e-12);
      EXPECT_NEAR(s, 45.02 - (i + 1) * 0.02, 1e-12);
      EXPECT_NEAR(w, 4.97 + j * 0.02, 1e-12);
      EXPECT_NEAR(e, 4.97 + (j + 1) * 0.02, 1e-12);
    }
  EXPECT_EQ(grid->getCell(3, 0), nullptr);
  EXPECT_EQ(grid->getCell(0, -1), nullptr);
  EXPECT_EQ(grid->getCellAt(45.015, 5.025), grid->getCell(2, 0));
  EXPECT_EQ(grid->getCellAt(45.5, 5.0), nullptr);

  // On the screen: the cell under the middle of each cell is that cell, whatever the zoom and
  // the turn of the map.
  for (const int zoom : {11, 12, 13}) {
    for (const int angle : {0, 30}) {
      SCOPED_TRACE("zoom " + std::to_string(zoom) + " turned " + std::to_string(angle));
      map->SetZoom(static_cast<uint8_t>(zoom));
      map->setCenter(45, 5);
      map->setRotationAngle(static_cast<float>(angle));
      Render();
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
          const auto [ux, uy] = Screen(45.02 - i * 0.02 - 0.01, 4.97 + j * 0.02 + 0.01);
          const ui::TPointF p = map->RotatePoint(ui::TPointF{ux, uy});
          MoveTo(p.X, p.Y, 30);
          EXPECT_EQ(map->ShapesGroup()->ShapeHover(), grid->getCell(j, i)) << "cell " << labels[j][i];
        }
    }
  }
  map->setRotationAngle(0);
}

// Cells kept by a polygon grid, their corners and their count against the table made with GEOS
// and GeographicLib; the same cells whatever the zoom the grid was made at.
TEST_F(GridsTest, PolygonGridsMatchTheReferenceAtAnyZoom) {
  std::map<std::string, std::vector<double>> polygons;
  {
    std::ifstream in(DataFile("grids/polygons.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const size_t comma = line.find(',');
      std::istringstream v(line.substr(comma + 1));
      std::vector<double> path;
      double lat = 0, lng = 0;
      char bar = 0;
      while (v >> lat >> lng) {
        path.push_back(lat);
        path.push_back(lng);
        v >> bar;
      }
      polygons[line.substr(0, comma)] = path;
    }
  }
  ASSERT_EQ(polygons.size(), 4u);
  struct Cell {
    int n;
    double c[8];
  };
  // (polygon, size, rule) -> (col, row) -> cell
  std::map<std::tuple<std::string, int, int>, std::map<std::pair<int, int>, Cell>> expected;
  {
    std::ifstream in(DataFile("grids/polygon_cells.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string name, field;
      std::getline(s, name, ',');
      std::vector<double> v;
      while (std::getline(s, field, ',')) v.push_back(std::stod(field));
      ASSERT_EQ(v.size(), 13u);
      Cell c{static_cast<int>(v[2]), {}};
      for (int k = 0; k < 8; ++k) c.c[k] = v[5 + k];
      expected[{name, static_cast<int>(v[0]), static_cast<int>(v[1])}][{static_cast<int>(v[3]), static_cast<int>(v[4])}] = c;
    }
  }
  ASSERT_EQ(expected.size(), 16u);
  TLWGrids* grids = map->Grids();
  for (const auto& [key, cells] : expected) {
    const auto& [name, size, rule] = key;
    SCOPED_TRACE(name + " " + std::to_string(size) + (rule == 1 ? " centroid" : " any corner"));
    TLWShapePolygone* source = map->AddPolygone(polygons[name], "sources");
    // The centroid rule at a low and a high zoom, the corner rule at a middle one.
    for (const int zoom : rule == 1 ? std::vector<int>{5, 17} : std::vector<int>{12}) {
      SCOPED_TRACE(zoom);
      map->SetZoom(static_cast<uint8_t>(zoom));
      map->setCenter(source->Latitude() + 0.3, source->Longitude() - 0.2);
      TLWGrid* grid = grids->Add("poly");
      grid->IgnoreCellCentroidOutsidePolygon = rule == 1;
      grid->PolygonToGrid(source, size);
      EXPECT_EQ(grid->GridType(), gtPolygon);
      const int n = cells.begin()->second.n;
      ASSERT_EQ(grid->col(), n);
      ASSERT_EQ(grid->row(), n);
      int kept = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          TLWShapePolygone* cell = grid->getCell(j, i);
          const auto it = cells.find({j, i});
          ASSERT_EQ(cell != nullptr, it != cells.end()) << "cell " << j << "-" << i;
          if (cell == nullptr) continue;
          ++kept;
          EXPECT_EQ(cell->getDescription(), std::to_string(j) + "-" + std::to_string(i));
          for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(cell->Path(k)->FLat, it->second.c[2 * k], 1e-9);
            EXPECT_NEAR(cell->Path(k)->FLng, it->second.c[2 * k + 1], 1e-9);
          }
        }
      EXPECT_EQ(kept, static_cast<int>(cells.size()));
      grids->Clear();
    }
    source->Remove();
  }
}

// The grid and grids texts: key order, byte-for-byte round trips, fixed counts that stay fixed,
// names holding the separators, translucent colours.
TEST_F(GridsTest, TextsRoundTripByteForByteAndKeepWhatTheyHold) {
  TLWGrids* grids = map->Grids();
  TLWGrid* fixed = grids->Add(4, 2, "a=b;c");
  fixed->Boundary(45.02, 5.03, 44.99, 4.97);
  fixed->CellColor = 0x80102030;
  fixed->setHoverColor(0xFF00FF00);
  fixed->HeaderFont.Family = "DejaVu Sans";
  TLWGrid* sized = grids->Add("sized");
  sized->Boundary(45.03, 5.04, 45.0, 5.0);
  sized->setCellSizeMeter(700);
  TLWShapePolygone* poly = map->AddPolygone(std::vector<double>{45.0, 5.0, 45.05, 5.0, 45.05, 5.07, 45.0, 5.07}, "src");
  TLWGrid* cover = grids->Add(poly, 1000, "cover");
  ASSERT_NE(cover, nullptr);

  const std::string gridText = fixed->toTxt();
  EXPECT_EQ(gridText,
            "gt=0;cm=0;cc=$80102030;hc=#00FF00;cw=2;col=4;row=2;ftn=DejaVu Sans;fts=12;ftc=#000000;iccop=true;shl=true;"
            "nelat=45.02;nelng=5.03;swlat=44.99;swlng=4.97");
  const std::string text = grids->toTxt();
  EXPECT_EQ(text.substr(0, 12), "a#61#b#59#c=");
  EXPECT_NE(text.find("\r\nsized=gt=0;cm=700;"), std::string::npos);
  EXPECT_NE(text.find("\r\ncover=gt=1;cm=1000;"), std::string::npos);
  EXPECT_NE(text.find(";poly="), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // Read back by another map: the same grids, the same text, fixed counts kept.
  std::unique_ptr<TestMap> other(NewMap());
  int changes = 0;
  other->Grids()->OnChange = [&](TObject*) { ++changes; };
  other->Grids()->setToTxt(text);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(other->Grids()->Count(), 3);
  EXPECT_EQ(other->Grids()->toTxt(), text);
  TLWGrid* back = other->Grids()->getGrid("A=B;C");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->col(), 4);
  EXPECT_EQ(back->row(), 2);
  EXPECT_EQ(back->CellColor, 0x80102030u);
  EXPECT_EQ(back->toTxt(), gridText);
  EXPECT_EQ(other->Grids()->getGrid("sized")->col(), sized->col());
  TLWGrid* coverBack = other->Grids()->getGrid("cover");
  EXPECT_EQ(coverBack->GridType(), gtPolygon);
  EXPECT_EQ(coverBack->col(), cover->col());
  EXPECT_EQ(std::get<0>(Corners(coverBack->getCell(2, 2))), std::get<0>(Corners(cover->getCell(2, 2))));

  // Absent keys take their defaults; a text without a size or counts gives no cells.
  TLWGrid* bare = other->Grids()->Add("bare");
  bare->setToTxt("gt=0;nelat=45.01;nelng=5.01;swlat=45;swlng=5");
  EXPECT_EQ(bare->col(), 0);
  EXPECT_FALSE(bare->ShowHeaderLabel());
  EXPECT_FALSE(bare->IgnoreCellCentroidOutsidePolygon);
  EXPECT_EQ(bare->CellWeight(), 2);
  EXPECT_EQ(bare->HeaderFont.Size, 11);
}

// A polygon grid whose vertices hold more digits than its text's encoded polygon: read back, the
// grid keeps the bounds and counts its text states, so that its text is written again as read.
TEST_F(GridsTest, PolygonGridTextsReadBackAsTheyWereWritten) {
  const auto ring = [](double Lat, double Lng, std::vector<std::pair<double, double>> Steps) {
    std::vector<double> path;
    double lat = Lat, lng = Lng;
    path.push_back(lat);
    path.push_back(lng);
    for (const auto& [bearing, metres] : Steps) {
      LatLonFromDistanceBearing(lat, lng, bearing, metres, lat, lng);
      path.push_back(lat);
      path.push_back(lng);
    }
    return path;
  };
  const struct {
    const char* name;
    std::vector<double> path;
    int size;
  } cases[] = {
      {"square of 5 km", ring(45.0, 5.0, {{90, 5000}, {0, 5000}, {270, 5000}}), 1000},
      {"triangle", ring(44.987654321, 5.0123456789, {{70, 3333.3}, {200, 2777.7}}), 250},
      {"field in 1 m cells", ring(45.00012345, 5.00054321, {{90, 87.3}, {10, 65.1}, {260, 91.7}}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLWGrids* grids = map->Grids();
    grids->Clear();
    TLWShapePolygone* source = map->AddPolygone(c.path, "sources");
    TLWGrid* grid = grids->Add(source, c.size, "cover");
    ASSERT_NE(grid, nullptr);
    const std::string text = grids->toTxt();
    std::unique_ptr<TestMap> other(NewMap());
    other->Grids()->setToTxt(text);
    ASSERT_TRUE(other->Grids()->LoadMessages().empty());
    EXPECT_EQ(other->Grids()->toTxt(), text);
    TLWGrid* back = other->Grids()->getGrid("cover");
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->NELat(), grid->NELat(), 1e-12);
    EXPECT_NEAR(back->SWLng(), grid->SWLng(), 1e-12);
    EXPECT_EQ(back->col(), grid->col());
    // Read once more, and rebuilt by a change of look: the same text.
    other->Grids()->setToTxt(other->Grids()->toTxt());
    EXPECT_EQ(other->Grids()->toTxt(), text);
    other->Grids()->getGrid("cover")->setHoverColor(grid->HoverColor());
    EXPECT_EQ(other->Grids()->toTxt(), text);
    source->Remove();
  }
  // Bounds that do not belong to the polygon are not taken: the grid lies over its polygon.
  std::unique_ptr<TestMap> other(NewMap());
  TLWGrid* stray = other->Grids()->Add("stray");
  TLWShapePolygone* probe = other->AddPolygone(std::vector<double>{45.0, 5.0, 45.05, 5.0, 45.05, 5.07, 45.0, 5.07}, "p");
  stray->setToTxt("gt=1;cm=1000;col=9;row=9;nelat=46;nelng=6;swlat=44;swlng=4;poly=" + probe->EncodeGeometry());
  EXPECT_NEAR(stray->NELat(), 45.05, 1e-9);
  EXPECT_NEAR(stray->SWLng(), 5.0, 1e-9);
  EXPECT_NE(stray->col(), 9);
}

// Boxes smaller than a cell, and more cells than a grid takes.
TEST_F(GridsTest, SizesAtTheEdges) {
  TLWGrids* grids = map->Grids();
  TLWGrid* grid = grids->Add("small");
  const struct {
    double side;  // degrees
    int cols;
  } cases[] = {{0.001, 1}, {0.004, 1}, {0.0001, 1}, {0.02, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    grid->Boundary(45 + c.side, 5 + c.side, 45, 5);
    EXPECT_EQ(grid->col(), std::max(1, static_cast<int>(std::nearbyint(DistanceFrom(45, 5, 45, 5 + c.side)))));
    EXPECT_GE(grid->row(), 1);
    TLWShapePolygone* cell = grid->getCell(0, 0);
    ASSERT_NE(cell, nullptr);
    for (int k = 0; k < cell->Count(); ++k) EXPECT_TRUE(std::isfinite(cell->Path(k)->FLng));
  }
  // 100,000 cells at most: 1 m cells over a degree are refused, the grid keeps none.
  grid->Boundary(46, 6, 45, 5);
  EXPECT_THROW(grid->setCellSizeMeter(1), EGridError);
  EXPECT_EQ(grid->col(), 0);
  EXPECT_THROW(grids->Add(2000, 2000, "huge"), EGridError);
  TLWShapePolygone* wide = map->AddPolygone(std::vector<double>{40, 0, 50, 0, 50, 10, 40, 10}, "src");
  EXPECT_THROW(grids->Add(wide, 5, "wide"), EGridError);
  EXPECT_EQ(grids->getGrid("wide"), nullptr);
  // Added by name over a whole continent of 1000 m cells: no cells until it is given a size.
  map->SetZoom(3);
  TLWGrid* over = grids->Add("over");
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->col(), 0);
  over->setCellSizeMeter(500000);
  EXPECT_GT(over->col(), 0);
  // Read from a text, such a grid is left out and said so.
  grids->setToTxt("ok=gt=0;cm=1000;nelat=45.01;nelng=5.01;swlat=45;swlng=5\r\nbig=gt=0;cm=1;nelat=46;nelng=6;swlat=45;swlng=5\r\n");
  EXPECT_EQ(grids->Count(), 1);
  ASSERT_EQ(grids->LoadMessages().size(), 1u);
  EXPECT_NE(grids->LoadMessages()[0].find("line 2: grid \"big\" left out"), std::string::npos);
}

// A host's label that throws while a table builds leaves the grid's group out of its update.
TEST_F(GridsTest, AFailingBuildLeavesTheGroupOutOfItsUpdate) {
  TLWGrids* grids = map->Grids();
  TLWGrid* table = grids->Add(3, 2, "table");
  ASSERT_NE(table, nullptr);
  table->OnHeaderRowLabel = [](int32_t, std::string&) { throw std::runtime_error("no label"); };
  EXPECT_THROW(table->Boundary(45.02, 5.03, 44.98, 4.97), std::runtime_error);
  EXPECT_EQ(table->Group()->UpdateCount(), 0);
  table->OnHeaderRowLabel = nullptr;
  table->Boundary(45.02, 5.03, 44.98, 4.97);
  EXPECT_EQ(table->col(), 3);
  EXPECT_EQ(table->Group()->UpdateCount(), 0);
}

// A host that removes every group the manager lets it clear (as a new document does) leaves the
// grids their groups: a grid is freed later (with the map's text, its list's Clear) and still
// finds its cells.
TEST_F(GridsTest, TheHostsClearingOfGroupsLeavesTheGridsTheirGroups) {
  TLWGrids* grids = map->Grids();
  TLWGrid* table = grids->Add(3, 2, "table");
  ASSERT_NE(table, nullptr);
  table->Boundary(45.02, 5.03, 44.98, 4.97);
  TLWShapes* group = table->Group();
  for (TLWShapes* g : map->getShapesGroups())
    if (g != nullptr && !g->ProtectToExternClear()) g->Remove();
  ASSERT_TRUE(map->ShapesGroup()->isExistsShapes("table"));
  EXPECT_EQ(map->getShapesGroup("table"), group);
  EXPECT_NE(table->getCellAt(45, 5), nullptr);
  grids->Clear();
  EXPECT_FALSE(map->ShapesGroup()->isExistsShapes("table"));
}

// A grid text that gives a corner without the opposite one (the rest would come from the view)
// is refused.
TEST_F(GridsTest, AGridTextWithACornerWithoutTheOppositeOneIsRefused) {
  TLWGrids* grids = map->Grids();
  // Twelve lines of one corner each: every one left out, and said why.
  std::string corners;
  for (int i = 0; i < 12; ++i) corners += "t=cm=1000;swlat=45;swlng=5\r\n";
  grids->setToTxt(corners);
  EXPECT_EQ(grids->Count(), 0);
  ASSERT_EQ(grids->LoadMessages().size(), 12u);
  for (const std::string& m : grids->LoadMessages()) EXPECT_NE(m.find("without the opposite corner"), std::string::npos) << m;
  EXPECT_NE(grids->LoadMessages()[11].find("line 12: grid \"t\" left out"), std::string::npos);
  // The other partial bounds likewise; none at all is a grid over the view, as before.
  grids->setToTxt("a=cm=1000;nelat=45.01;nelng=5.01\r\nb=cm=1000;nelat=45.01;swlat=45;swlng=5\r\nview=cm=1000\r\n");
  EXPECT_EQ(grids->Count(), 1);
  EXPECT_EQ(grids->LoadMessages().size(), 2u);
  ASSERT_NE(grids->getGrid("view"), nullptr);
  EXPECT_GT(grids->getGrid("view")->col(), 0);
  EXPECT_DOUBLE_EQ(grids->getGrid("view")->NELat(), map->NorthEastLatitude());
}

// The cells of all the grids of a map are bounded together.
TEST_F(GridsTest, TheGridsOfAMapHoldABoundedNumberOfCellsTogether) {
  TLWGrids* grids = map->Grids();
  // 60,000 cells, then 50,000 more: the second grid is refused, wherever it comes from; what
  // still fits is taken.
  const std::string box = ";nelat=45.01;nelng=5.01;swlat=45;swlng=5";
  grids->setToTxt("big=cm=0;col=300;row=200" + box + "\r\nmore=cm=0;col=250;row=200" + box +
                  "\r\nsmall=cm=0;col=10;row=10" + box + "\r\n");
  EXPECT_EQ(grids->Count(), 2);
  EXPECT_EQ(grids->getGrid("more"), nullptr);
  ASSERT_EQ(grids->LoadMessages().size(), 1u);
  EXPECT_NE(grids->LoadMessages()[0].find("line 2: grid \"more\" left out"), std::string::npos);
  EXPECT_NE(grids->LoadMessages()[0].find("100000"), std::string::npos) << grids->LoadMessages()[0];
  EXPECT_THROW(grids->Add(250, 200, "more"), EGridError);
  EXPECT_EQ(grids->Count(), 2);
  TLWGrid* small = grids->getGrid("small");
  EXPECT_THROW(small->setSize(250, 200), EGridError);
  EXPECT_THROW(small->setCellSizeMeter(4), EGridError);
  // Room given back is room again.
  grids->getGrid("big")->Clear();
  TLWGrid* again = grids->Add(250, 200, "more");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->col(), 250);
}

TEST_F(GridsTest, NamesAreUniqueAndFoundWithoutRegardToCase) {
  TLWGrids* grids = map->Grids();
  TLWGrid* a = grids->Add(2, 2, "Grid 1");
  TLWGrid* b = grids->Add(2, 2, "grid 1");
  TLWGrid* c = grids->Add(2, 2, "");
  TLWGrid* d = grids->Add(2, 2, "Zone");
  TLWGrid* e = grids->Add(2, 2, "zone");
  EXPECT_EQ(a->Name(), "Grid 1");
  // Taken: "Grid " and the number of grids, itself taken, so a capital letter is appended.
  EXPECT_EQ(b->Name().size(), 7u);
  EXPECT_EQ(b->Name().substr(0, 6), "Grid 1");
  EXPECT_TRUE(b->Name()[6] >= 'A' && b->Name()[6] <= 'Z');
  EXPECT_EQ(c->Name(), "Grid 2");
  EXPECT_EQ(d->Name(), "Zone");
  EXPECT_EQ(e->Name(), "Grid 4");
  EXPECT_EQ(grids->getGrid("ZONE"), d);
  EXPECT_EQ(grids->getGrid("grid 1"), a);
  EXPECT_EQ(grids->getGrid(99), nullptr);
  EXPECT_EQ(grids->getGrid("none"), nullptr);
  EXPECT_EQ(grids->Add(0, 2, "x"), nullptr);
  EXPECT_EQ(grids->Add(nullptr, 100, "x"), nullptr);
  std::vector<std::string> names;
  grids->getList(names);
  EXPECT_EQ(names.size(), 5u);
}

// Editing: a cell's events, the corner handle dragged by the mouse, a long press on the border.
TEST_F(GridsTest, EditingByTheMouse) {
  TLWGrids* grids = map->Grids();
  TLWGrid* grid = grids->Add(3, 2, "edit");
  grid->Boundary(45.02, 5.03, 44.98, 4.97);
  std::vector<std::string> events;
  grids->OnCellClick = [&](TLWGrid* g, TLWShapePolygone* cell) {
    EXPECT_EQ(g, grid);
    events.push_back("click " + (cell != nullptr ? cell->getDescription() : std::string("none")));
  };
  grids->OnCellLongPress = [&](TLWGrid*, TLWShapePolygone* cell) {
    events.push_back("long " + (cell != nullptr ? cell->getDescription() : std::string("none")));
  };
  grids->OnEditChange = [&](TLWGrid*) { events.push_back("edit"); };
  grids->OnFocusedGrid = [&](TObject* g) { events.push_back(g == grid ? "focus" : "focus none"); };

  // A click on B2.
  Render();
  const auto [bx, by] = Screen(44.99, 4.999);
  MoveTo(bx, by, 30);
  Down(bx, by);
  Up(bx, by);
  Settle();
  EXPECT_EQ(events, (std::vector<std::string>{"focus", "click B2"}));
  EXPECT_EQ(grids->FocusedGrid(), grid);
  ASSERT_NE(grid->FocusBorder(), nullptr);

  // Editable: corners and inner lines carry handles.
  events.clear();
  grid->setEditable(true);
  EXPECT_EQ(grids->EditableGrid(), grid);
  ASSERT_NE(grid->EditBorder(), nullptr);
  EXPECT_EQ(grid->EditHandles().size(), 4u + 2 * 2 + 2 * 1);

  // The north-east corner dragged 30 px right and 20 px up: the grid grows, keeps 3 x 2 cells
  // and reports the edit once.
  events.clear();
  const auto [x, y] = Screen(45.02, 5.03);
  Drag(x, y, x + 30, y - 20);
  const TLatLng ne = map->FromXYToLatLng(static_cast<int64_t>(x) + 30, static_cast<int64_t>(y) - 20);
  // Within a pixel and a half (2.4e-4 degrees of latitude, 3.4e-4 of longitude).
  EXPECT_NEAR(grid->NELat(), ne.Lat, 2.5e-4);
  EXPECT_NEAR(grid->NELng(), ne.Lng, 5.2e-4);
  EXPECT_DOUBLE_EQ(grid->SWLat(), 44.98);
  EXPECT_DOUBLE_EQ(grid->SWLng(), 4.97);
  EXPECT_EQ(grid->col(), 3);
  EXPECT_EQ(grid->row(), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "edit"), 1);
  EXPECT_TRUE(grid->Editable());
  EXPECT_DOUBLE_EQ(std::get<3>(Corners(grid->getCell(2, 0))), grid->NELng());

  // A long press on the edit border names the cell under the mouse.
  events.clear();
  Render();
  // On the west edge, a quarter of the height up: the border's outline over cell A2.
  const auto [wx, ly] = Screen(grid->SWLat() + (grid->NELat() - grid->SWLat()) / 4, grid->SWLng());
  const float lx = wx + 1;
  MoveTo(lx, ly, 30);
  Down(lx, ly);
  clock->AdvanceMs(600);
  map->ProcessMessages();
  Up(lx, ly, 10);
  Settle();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "long A2");
  grids->setEditableGrid(nullptr);
  EXPECT_FALSE(grid->Editable());
  EXPECT_EQ(grid->EditBorder(), nullptr);
}

// The map text carries the grids: saved and loaded with the map, byte for byte; the saved file
// holds no focus or edit state.
TEST_F(GridsTest, TheMapTextSavesAndLoadsTheGrids) {
  TLWGrids* grids = map->Grids();
  TLWGrid* a = grids->Add(4, 2, "plots");
  a->Boundary(45.02, 5.03, 44.98, 4.97);
  a->setEditable(true);
  TLWShapePolygone* poly = map->AddPolygone(std::vector<double>{45.0, 5.0, 45.05, 5.0, 45.05, 5.07, 45.0, 5.07}, "src");
  ASSERT_NE(grids->Add(poly, 1500, "cover"), nullptr);
  const std::string gridsText = grids->toTxt();
  map->Geofences();  // as the map that reads the text has, after clearing itself
  const std::string text = map->getToTxt();
  EXPECT_NE(text.find("\r\n[grids]\r\n" + gridsText), std::string::npos);
  // The grid shapes are not among the saved shapes.
  EXPECT_EQ(text.find("[plots."), std::string::npos);

  std::unique_ptr<TestMap> other(NewMap());
  other->setToTxt(text);
  ASSERT_EQ(other->Grids()->Count(), 2);
  EXPECT_EQ(other->GridsText(), gridsText);
  EXPECT_EQ(other->Grids()->getGrid("plots")->col(), 4);
  EXPECT_EQ(other->getToTxt(), text);

  // Saving a file ends the focus and the editing; the grids' cells are exported as shapes to
  // other formats, without their labels.
  TempDir dir;
  map->SaveToFile(dir.file("map.txt"));
  EXPECT_EQ(grids->FocusedGrid(), nullptr);
  EXPECT_EQ(grids->EditableGrid(), nullptr);
  std::unique_ptr<TestMap> loaded(NewMap());
  loaded->LoadFromFile(dir.file("map.txt"));
  EXPECT_EQ(loaded->GridsText(), gridsText);
  map->SaveToFile(dir.file("map.wkt"));
  std::ifstream wkt(dir.file("map.wkt"));
  const std::string exported((std::istreambuf_iterator<char>(wkt)), std::istreambuf_iterator<char>());
  EXPECT_NE(exported.find("POLYGON"), std::string::npos);
  EXPECT_FALSE(a->Group()->FSerialize);
  EXPECT_TRUE(a->Group()->Pois()->Serialize());

  // Clear empties the grids.
  map->Clear();
  EXPECT_EQ(grids->Count(), 0);
}

}  // namespace
}  // namespace orvane::test
