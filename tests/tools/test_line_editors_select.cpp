// The selection of a stretch of a line or polygon between two ends: the ends projected onto the
// path, the stretch on a polygon running forward from the first end round the outline (past the
// last vertex when the second end lies behind it, also on one side), the reverse as the other
// arc, ends placed and removed by clicks, and the lengths against GeographicLib's geodesics on
// the library's sphere (tests/data/tools/line_selection_lengths.csv).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "line_tools_fixture.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"
#include "tools/ulwEditNativeLine.h"

namespace orvane::test {
namespace {

using TPath = std::vector<std::pair<double, double>>;

// The GeodSolve lengths by name, in km.
std::map<std::string, double> GeodesicLengths() {
  std::map<std::string, double> out;
  std::ifstream in(DataFile("tools/line_selection_lengths.csv"));
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#' || row.rfind("name,", 0) == 0) continue;
    const size_t comma = row.find(',');
    out[row.substr(0, comma)] = std::stod(row.substr(comma + 1)) / 1000;
  }
  return out;
}

TPath PointsOf(const TlwNativeLineSelect& Editor) {
  TPath out;
  for (int32_t i = 0; i < Editor.Count(); ++i) out.emplace_back(Editor.getPoints(i)->FLat, Editor.getPoints(i)->FLng);
  return out;
}
TPath PointsOf(const TLWShapeLine& Line) {
  TPath out;
  for (int32_t i = 0; i < Line.Count(); ++i) out.emplace_back(Line.Path(i)->FLat, Line.Path(i)->FLng);
  return out;
}

// Same points in the same order, each within about a metre (the ends are projected to the pixel
// at zoom 18).
::testing::AssertionResult SamePath(const TPath& Got, const TPath& Expected) {
  auto text = [](const TPath& P) {
    std::string s;
    for (const auto& [lat, lng] : P) s += "(" + std::to_string(lat) + " " + std::to_string(lng) + ") ";
    return s;
  };
  bool same = Got.size() == Expected.size();
  for (size_t i = 0; same && i < Got.size(); ++i)
    same = std::abs(Got[i].first - Expected[i].first) < 1e-5 && std::abs(Got[i].second - Expected[i].second) < 1e-5;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << text(Got) << "\nexpected " << text(Expected);
}

// The square outline (its first vertex repeated at the end, as a polygon keeps it).
const std::pair<double, double> v0{52.520, 13.388}, v1{52.520, 13.398}, v2{52.526, 13.398}, v3{52.526, 13.388};

struct TStretch {
  const char* Name;
  std::pair<double, double> A, B;  // first placed, second placed
  TPath Forward, Reverse;
};

class LineSelectTest : public LineToolsTest {
protected:
  void SetUp() override {
    LineToolsTest::SetUp();
    lengths = GeodesicLengths();
    ASSERT_FALSE(lengths.empty());
    polygon = map->getShapes()->AddPolygone({v0.first, v0.second, v1.first, v1.second, v2.first, v2.second,
                                             v3.first, v3.second});
    line = map->getShapes()->AddLine({v0.first, v0.second, v1.first, v1.second, v2.first, v2.second});
    editor.OnSelect = [this](TObject*) { ++selects; };
    editor.OnDeselect = [this](TObject*) { ++deselects; };
  }
  std::map<std::string, double> lengths;
  TLWShapePolygone* polygon = nullptr;
  TLWShapeLine* line = nullptr;
  TlwNativeLineSelect editor;
  int selects = 0, deselects = 0;
};

TEST_F(LineSelectTest, OnAPolygonTheStretchRunsForwardFromTheFirstEndAndTheReverseIsTheOtherArc) {
  const TStretch cases[] = {
      {"same_side_forward", {52.520, 13.390}, {52.520, 13.395}, {{52.520, 13.390}, {52.520, 13.395}},
       {{52.520, 13.395}, v1, v2, v3, v0, {52.520, 13.390}}},
      // Both ends on one side, the first placed after the second: round the outline.
      {"same_side_backward", {52.520, 13.395}, {52.520, 13.390}, {{52.520, 13.395}, v1, v2, v3, v0, {52.520, 13.390}},
       {{52.520, 13.390}, {52.520, 13.395}}},
      // The first end on a later side than the second: past the last vertex.
      {"across_wrap", {52.526, 13.393}, {52.520, 13.393}, {{52.526, 13.393}, v3, v0, {52.520, 13.393}},
       {{52.520, 13.393}, v1, v2, {52.526, 13.393}}},
  };
  editor.setLine(polygon);
  ASSERT_TRUE(editor.isPolygon());
  double perimeter = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& p = *polygon->Path(i);
    const auto& q = *polygon->Path(i + 1);
    perimeter += DistanceFrom(p.FLat, p.FLng, q.FLat, q.FLng);
  }
  for (const TStretch& c : cases) {
    SCOPED_TRACE(c.Name);
    editor.SelectionFrom(c.A.first, c.A.second, c.B.first, c.B.second);
    EXPECT_TRUE(SamePath(PointsOf(editor), c.Forward));
    EXPECT_NEAR(editor.SelectionDistance(), lengths.at(c.Name), 0.003);
    TLWShapeLine* out = map->getShapes()->AddLine();
    editor.ReverseSelectionTo(out);
    EXPECT_TRUE(SamePath(PointsOf(*out), c.Reverse));
    // The selection itself stays A to B.
    EXPECT_TRUE(SamePath(PointsOf(editor), c.Forward));
    // The two arcs make the outline.
    double reverse = 0;
    for (int32_t i = 1; i < out->Count(); ++i)
      reverse += DistanceFrom(out->Path(i - 1)->FLat, out->Path(i - 1)->FLng, out->Path(i)->FLat, out->Path(i)->FLng);
    EXPECT_NEAR(reverse, lengths.at(std::string(c.Name) + "_reverse"), 0.003);
    EXPECT_NEAR(editor.SelectionDistance() + reverse, perimeter, 0.003);
  }
  EXPECT_EQ(selects, 3);
}

TEST_F(LineSelectTest, OnALineTheStretchRunsFromTheEndNearerTheStartWhicheverWasPlacedFirst) {
  editor.setLine(line);
  struct Row {
    const char* Name;
    std::pair<double, double> A, B;
    TPath Expected;
  } rows[] = {
      {"line_two_segments", {52.523, 13.398}, {52.520, 13.392}, {{52.520, 13.392}, v1, {52.523, 13.398}}},
      {"line_two_segments", {52.520, 13.392}, {52.523, 13.398}, {{52.520, 13.392}, v1, {52.523, 13.398}}},
      // Two ends in one segment: just the two projected ends.
      {"line_one_segment", {52.520, 13.395}, {52.520, 13.390}, {{52.520, 13.390}, {52.520, 13.395}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    editor.SelectionFrom(r.A.first, r.A.second, r.B.first, r.B.second);
    EXPECT_TRUE(SamePath(PointsOf(editor), r.Expected));
    EXPECT_NEAR(editor.SelectionDistance(), lengths.at(r.Name), 0.003);
    TLWShapeLine* out = map->getShapes()->AddLine();
    editor.ReverseSelectionTo(out);
    EXPECT_TRUE(SamePath(PointsOf(*out), r.Expected)) << "on a line the reverse is the same stretch";
    TLWShapeLine* copy = map->getShapes()->AddLine({1, 1, 2, 2});
    editor.SelectionTo(copy);
    EXPECT_TRUE(SamePath(PointsOf(*copy), r.Expected));
  }
}

TEST_F(LineSelectTest, EndsPlacedByTheHandleAndRemovedByAClick) {
  editor.setLine(line);
  // Off the path nothing is placed.
  editor.PlaceEnd(10, 10);
  EXPECT_EQ(editor.EndCount(), 0);
  editor.PlaceEnd(52.5201, 13.391);
  EXPECT_EQ(editor.EndCount(), 1);
  EXPECT_EQ(selects, 0);
  // Removing the only end raises nothing.
  editor.RemoveEnd(editor.EndA());
  EXPECT_EQ(editor.EndCount(), 0);
  EXPECT_EQ(deselects, 0);

  editor.PlaceEnd(52.5201, 13.391);
  editor.PlaceEnd(52.5199, 13.396);
  EXPECT_EQ(editor.EndCount(), 2);
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(editor.Count(), 2);
  // A third is refused while two exist.
  editor.PlaceEnd(52.524, 13.398);
  EXPECT_EQ(editor.EndCount(), 2);
  // Removing one of two ends deselects; the click on it removes it on the next turn.
  TLWShapePOI* end = editor.EndB();
  ASSERT_TRUE(end->OnShapeClick);
  end->OnShapeClick(map, end);
  EXPECT_EQ(editor.EndCount(), 2);
  host->Pump();
  EXPECT_EQ(editor.EndCount(), 1);
  EXPECT_EQ(deselects, 1);
  EXPECT_EQ(editor.Count(), 0);
  EXPECT_DOUBLE_EQ(editor.SelectionDistance(), 0);
  // A change of the line's path deselects and reaches the line's own handler.
  int own = 0;
  TlwNativeLineSelect second;
  TLWShapeLine* other = map->getShapes()->AddLine({52.52, 13.39, 52.53, 13.40});
  other->OnShapePathChange = [&](TObject*) { ++own; };
  second.setLine(other);
  second.SelectionFrom(52.521, 13.391, 52.528, 13.398);
  int gone = 0;
  second.OnDeselect = [&](TObject*) { ++gone; };
  int heard = own;
  other->Add(52.54, 13.41);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(own, heard + 1);
  EXPECT_EQ(second.Count(), 0);
  second.setLine(nullptr);
  heard = own;
  other->Add(52.55, 13.42);
  EXPECT_EQ(own, heard + 1) << "the line's own handler is back";
  EXPECT_EQ(gone, 1);
}

}  // namespace
}  // namespace orvane::test
