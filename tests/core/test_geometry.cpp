// Plane geometry helpers, the sine and cosine tables and the tile coordinate converter.
#include <gtest/gtest.h>
#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/ulwMapUtil.h"
#include "support/lwTestSupport.h"

namespace orvane {
namespace {

using test::kNaN;
using test::kInf;
// Pins down the results, rounding and failure behaviour of integer and floating-point map
// geometry, mostly through tables of named cases run in a loop. The early tests cover free
// functions on points, segments and rectangles; the simplification tests build on them, using
// DistancePointLine to check the distance of dropped points. The converter tests use two
// instances, one with equal axes and one with kA and kB, and follow a position from degrees
// through relative, pixel and tile coordinates and back. Outputs are often preset to a marker
// value, so a test can tell a written result from an untouched one.
constexpr double kA = 6378137.0;
// With kA this gives the eccentricity sqrt(1 - (kB / kA)^2), about 0.0818. Passing kA for both
// axes gives 0 instead.
constexpr double kB = 6356752.3142;

// ---- Records ------------------------------------------------------------------------------------

TEST(PlaneRecords, PointFromDoublePointRoundsByTheChosenRule) {
  struct Case {
    double x;
    TPointRounding rounding;
    int32_t expected;
  };
  // prUseRound takes halves to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The negative
  // values separate floor (-2.5 to -3) from truncation (-2.9 to -2).
  const Case cases[] = {
      {2.5, prUseRound, 2}, {3.5, prUseRound, 4},   {-2.5, prUseRound, -2}, {2.6, prUseRound, 3},
      {2.5, prUseFloor, 2}, {-2.5, prUseFloor, -3}, {2.5, prUseCeil, 3},    {-2.5, prUseCeil, -2},
      {2.9, prUseTrunc, 2}, {-2.9, prUseTrunc, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " rounding " << int(c.rounding));
    EXPECT_EQ(PointFromDoublePoint(DoublePoint(c.x, c.x), c.rounding),
              (TPoint{c.expected, c.expected}));
  }
  // The Ext form adds the two points before it rounds: 1.25 + 1.25 and 2.0 + 0.5. Rounding the
  // parts first would give 1 + 1 = 2 for X, but 2 + 0 = 2 for Y only by the even rule.
  EXPECT_EQ(PointFromDoublePointExt(DoublePoint(1.25, 2.0), DoublePoint(1.25, 0.5), prUseRound),
            (TPoint{2, 2}));  // 2.5 and 2.5, halves to even
  EXPECT_EQ(PointFromDoublePointExt(DoublePoint(1.25, 2.0), DoublePoint(1.25, 0.5), prUseCeil),
            (TPoint{3, 3}));
}

TEST(PlaneRecords, PointOutsideThe32BitRangeIsARangeError) {
  EXPECT_THROW(PointFromDoublePoint(DoublePoint(3e9, 0), prUseRound), ERangeError);
  EXPECT_THROW(PointFromDoublePoint(DoublePoint(0, kNaN), prUseFloor), ERangeError);
  // Each operand fits by itself; the sum, 2147483648, is one above the largest 32-bit value, so
  // the range check must follow the addition.
  EXPECT_THROW(PointFromDoublePointExt(DoublePoint(2147483647.0, 0), DoublePoint(1, 0), prUseTrunc),
               ERangeError);
  // Both ends of the 32-bit range are still valid results.
  EXPECT_EQ(PointFromDoublePoint(DoublePoint(-2147483648.0, 2147483647.0), prUseRound),
            (TPoint{INT32_MIN, INT32_MAX}));
}

TEST(PlaneRecords, DoubleAreaFromEdgesCornersAndRectangles) {
  const TDoubleArea a = DoubleArea(1, 2, 3, 4);
  EXPECT_EQ(a.Left(), 1);
  EXPECT_EQ(a.Top(), 2);
  EXPECT_EQ(a.Right(), 3);
  EXPECT_EQ(a.Bottom(), 4);
  EXPECT_EQ(DoubleArea(DoublePoint(1, 2), DoublePoint(3, 4)), a);
  EXPECT_EQ(DoubleArea(TRect{1, 2, 3, 4}), a);
#if !LW_VCL
  // These values are exact in both float and double, so widening them loses nothing and plain
  // equality holds.
  EXPECT_EQ(DoubleArea(TRectF{1.5f, 2, 3, 4.25f}), DoubleArea(1.5, 2, 3, 4.25));
#endif
}

// ---- Distances ----------------------------------------------------------------------------------

TEST(PlaneGeometry, DistancePointLineCases) {
  // distance is -1 when the segment is too short or an input is NaN; nx and ny are then 0.
  // Otherwise they hold the nearest point of the segment.
  struct Case {
    const char* name;
    double px, py, x1, y1, x2, y2;
    double distance, nx, ny;
  };
  // In "beyond the end" the projection falls at U = 2, so the distance is taken to the end (1, 0).
  // In "before the start" the nearest point is (0, 0), and (-3, 4) lies 5 away from it.
  const Case cases[] = {
      {"degenerate segment", 0, 0, 1, 1, 1, 1, -1, 0, 0},
      {"segment shorter than 1e-6", 0, 0, 1, 1, 1 + 5e-7, 1, -1, 0, 0},
      {"beyond the end", 2, 0, 0, 0, 1, 0, 1, 1, 0},
      {"before the start", -3, 4, 0, 0, 10, 0, 5, 0, 0},
      {"inside", 5, 5, 0, 0, 10, 0, 5, 5, 0},
      {"on the segment", 2, 2, 0, 0, 4, 4, 0, 2, 2},
      // U = 5e-7 is below 1e-6: measured to the nearer end, not to the foot point (10).
      {"projection at U = 5e-7", 0.5, 10, 0, 0, 1e6, 0, std::sqrt(100.25), 0, 0},
      {"NaN point", kNaN, 0, 0, 0, 1, 0, -1, 0, 0},
      {"NaN segment", 0, 0, kNaN, 0, 1, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 42, so a call that leaves the nearest point unwritten fails, the -1 cases
    // included.
    double nx = 42;
    double ny = 42;
    const double d = DistancePointLine(c.px, c.py, c.x1, c.y1, c.x2, c.y2, nx, ny);
    EXPECT_DOUBLE_EQ(d, c.distance);
    EXPECT_DOUBLE_EQ(nx, c.nx);
    EXPECT_DOUBLE_EQ(ny, c.ny);
    EXPECT_DOUBLE_EQ(DistancePointLine(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.distance);

    double mx = 42;
    double my = 42;
    const double m = MagnitudePointLine(c.px, c.py, c.x1, c.y1, c.x2, c.y2, mx, my);
    // MagnitudePointLine returns the squared distance. The -1 error value is passed on as it is;
    // squaring it would turn it into a believable 1.
    EXPECT_DOUBLE_EQ(m, c.distance < 0 ? -1 : c.distance * c.distance);
    EXPECT_EQ(mx, 42);  // not written
    EXPECT_EQ(my, 42);
  }
}

TEST(PlaneGeometry, DistancesBetweenPoints) {
  EXPECT_DOUBLE_EQ(distance2d(1.0, 1.0, 4.0, 5.0), 5.0);
  EXPECT_DOUBLE_EQ(SqLineMagnitude(1.0, 1.0, 4.0, 5.0), 25.0);
  EXPECT_EQ(distance2d(0, 0, 1, 1), 1);  // 1.414 rounded
  EXPECT_EQ(distance2d(0, 0, 2, 2), 3);  // 2.83 rounded

  // World pixels at zoom 22-23 lie farther apart than a 32-bit square can hold.
  const int32_t far = 1 << 30;
  // Two squares of 2^30 add up to 2^61, which needs 64-bit arithmetic before the multiplication,
  // not just a 64-bit result.
  EXPECT_EQ(SqLineMagnitude(0, 0, far, far), int64_t{1} << 61);
  // The X difference is 2^31, already too large for 32 bits, so the subtraction has to be widened
  // as well.
  EXPECT_EQ(SqLineMagnitude(-far, 0, far, 0), int64_t{1} << 62);
  EXPECT_EQ(distance2d(0, 0, far, 0), far);
  EXPECT_EQ(distance2d(-700000000, -700000000, 700000000, 700000000), 1979898987);
  // Beyond what the results can hold: a clear error, not a wrapped value.
  EXPECT_THROW(SqLineMagnitude(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), EIntOverflow);
  EXPECT_THROW(distance2d(-far, 0, far, 0), ERangeError);  // 2^31
}

TEST(PlaneGeometry, CollinearAndOverlap) {
  EXPECT_TRUE(Collinear(0, 0, 1, 1, 5, 5));
  EXPECT_TRUE(Collinear(0, 0, 0, 0, 3, 7));  // a repeated point
  // The last point is off the line by a millionth, and that is already enough to fail.
  EXPECT_FALSE(Collinear(0, 0, 1, 1, 5, 5.000001));
  EXPECT_FALSE(Collinear(0, 0, 1, 1, kNaN, 5));

  struct Case {
    const char* name;
    TRect r1, r2;
    bool overlap;
  };
  // Sharing an edge does not count as overlap: with one right side and the other left side both at
  // 10, the answer is false.
  const Case cases[] = {
      {"crossing", {0, 0, 10, 10}, {5, 5, 15, 15}, true},
      {"contained", {0, 0, 10, 10}, {2, 2, 3, 3}, true},
      {"touching left-right", {0, 0, 10, 10}, {10, 0, 20, 10}, false},
      {"touching top-bottom", {0, 0, 10, 10}, {0, 10, 10, 20}, false},
      {"apart", {0, 0, 10, 10}, {11, 11, 20, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RectanglesOverlap(c.r1, c.r2), c.overlap);
    // The order of the two rectangles must not matter.
    EXPECT_EQ(RectanglesOverlap(c.r2, c.r1), c.overlap);
  }
}

// ---- Intersections ------------------------------------------------------------------------------

TEST(PlaneGeometry, IntersectPointOfCrossingParallelAndCollinearLines) {
  double x = 0;
  double y = 0;
  // The result is the position along the first line: 0.5 of the way from (0, 0) to (2, 2) is the
  // crossing (1, 1).
  EXPECT_DOUBLE_EQ(IntersectPoint(0, 0, 2, 2, 0, 2, 2, 0, x, y), 0.5);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 1);
  // The lines are infinite: t lies outside 0..1 when they meet beyond the segment.
  EXPECT_DOUBLE_EQ(IntersectPoint(0, 0, 1, 0, 3, -1, 3, 1, x, y), 3);
  EXPECT_DOUBLE_EQ(x, 3);
  EXPECT_DOUBLE_EQ(y, 0);
  // Parallel and distinct: 0 with point 4.
  EXPECT_EQ(IntersectPoint(0, 0, 1, 0, 0, 1, 5, 1, x, y), 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 1);
  // On the same line: 0 with point 3.
  EXPECT_EQ(IntersectPoint(0, 0, 1, 0, 7, 0, 9, 0, x, y), 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 0);
  // Not a number: the neutral result of parallel lines.
  EXPECT_EQ(IntersectPoint(0, 0, kNaN, 0, 0, 1, 5, 1, x, y), 0);
}

TEST(PlaneGeometry, PointInter2LinesTestsOnlyTheFirstSegmentsBox) {
  double x = 42;
  double y = 42;
  // The return code is 0 when the crossing lies in the box of segment 1-2 and 1 otherwise, so it
  // must not be read as a truth value.
  EXPECT_EQ(point_inter_2_lines(0, 0, 2, 2, 0, 2, 2, 0, x, y), 0);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 1);
  // The second segment is far from the crossing; only segment 1-2 counts.
  EXPECT_EQ(point_inter_2_lines(0, 0, 2, 2, 10, -8, 11, -9, x, y), 0);
  EXPECT_DOUBLE_EQ(x, 1);
  EXPECT_DOUBLE_EQ(y, 1);
  // Crossing beyond segment 1-2: 1, the point is still written.
  EXPECT_EQ(point_inter_2_lines(0, 0, 1, 1, 0, 6, 6, 0, x, y), 1);
  EXPECT_DOUBLE_EQ(x, 3);
  EXPECT_DOUBLE_EQ(y, 3);
  // Parallel (and NaN): 1 with X, Y unwritten.
  x = 42;
  y = 42;
  EXPECT_EQ(point_inter_2_lines(0, 0, 1, 1, 0, 1, 1, 2, x, y), 1);
  EXPECT_EQ(point_inter_2_lines(0, 0, 1, kNaN, 0, 1, 1, 2, x, y), 1);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 42);
}

// ---- Clipping and rotation ----------------------------------------------------------------------

TEST(PlaneGeometry, ClipLineCases) {
  struct Case {
    const char* name;
    TPoint p1, p2;
    int32_t xmin, xmax, ymin, ymax;
    bool result;
    TPoint e1, e2;
    bool p2Outside;  // expected; it starts with the other value
  };
  // A cut point is computed along the line and then rounded. For "P1 moved along a slope", x = 2
  // is 12 of 20 units along, so y = 6. For "P2 below and right", x = 10 gives y = 7.5, which
  // rounds to 8. When the result is false the points keep their input values, even if P2Outside
  // was written.
  const Case cases[] = {
      {"P1 left of the window", {-10, 5}, {5, 5}, 0, 10, 0, 10, true, {0, 5}, {5, 5}, false},
      {"P1 moved along a slope", {-10, 0}, {10, 10}, 2, 20, 0, 20, true, {2, 6}, {10, 10}, false},
      {"both inside", {1, 1}, {9, 9}, 0, 10, 0, 10, true, {1, 1}, {9, 9}, false},
      {"P2 below and right", {5, 5}, {25, 15}, 0, 10, 0, 10, true, {5, 5}, {10, 8}, true},
      {"through the window", {-5, -5}, {15, 15}, 0, 10, 0, 10, true, {0, 0}, {10, 10}, true},
      // 4.5 rounds to 4 (halves to even).
      {"rounding of the edge point", {2, 0}, {7, 10}, 0, 10, 5, 10, true, {4, 5}, {7, 10}, false},
      {"missing the corner", {-5, 8}, {8, 25}, 0, 10, 0, 10, false, {-5, 8}, {8, 25}, true},
      {"inverted window", {5, 5}, {12, 12}, 10, 0, 10, 0, false, {5, 5}, {12, 12}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ClipLine changes its points in place, so it works on copies and the table stays intact.
    TPoint p1 = c.p1;
    TPoint p2 = c.p2;
    // Starting from the opposite value proves that the call sets the flag in each of these cases.
    bool p2Outside = !c.p2Outside;
    EXPECT_EQ(ClipLine(p1, p2, c.xmin, c.xmax, c.ymin, c.ymax, p2Outside), c.result);
    EXPECT_EQ(p1, c.e1);
    EXPECT_EQ(p2, c.e2);
    EXPECT_EQ(p2Outside, c.p2Outside);
  }

  // Both points off the same side: nothing is written, P2Outside included.
  for (bool start : {false, true}) {
    TPoint p1{-10, 50};
    TPoint p2{-5, 60};
    bool p2Outside = start;
    EXPECT_FALSE(ClipLine(p1, p2, 0, 10, 0, 10, p2Outside));
    EXPECT_EQ(p1, (TPoint{-10, 50}));
    EXPECT_EQ(p2, (TPoint{-5, 60}));
    EXPECT_EQ(p2Outside, start);
  }
}

TEST(PlaneGeometry, RotateRectCases) {
  struct Case {
    TRect r;
    int32_t angle;
    TRect expected;
  };
  // The top-left and bottom-right corners turn about the centre and are not sorted afterwards. At
  // 90 degrees the centre is (5, 2) and the corner offset (-5, -2) becomes (2, -5), giving (7,
  // -3); the other corner becomes (3, 7). Left may therefore end up greater than Right.
  const Case cases[] = {
      {{0, 0, 10, 4}, 90, {7, -3, 3, 7}},
      {{0, 0, 10, 4}, 0, {0, 0, 10, 4}},
      {{0, 0, 10, 4}, 180, {10, 4, 0, 0}},
      {{0, 0, 10, 4}, 360, {0, 0, 10, 4}},
      {{0, 0, 10, 4}, -90, {3, 7, 7, -3}},
      // The centre is (-5 + 0) div 2 = -2 (towards zero), not -3.
      {{-5, -5, 0, 0}, 180, {1, 1, -4, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle);
    TRect r = c.r;
    RotateRect(r, c.angle);
    EXPECT_EQ(r, c.expected);
  }
  // At 45 degrees a corner of this rectangle moves to about 2^31 * sqrt(2), or 3.04e9, from the
  // centre along one axis, which no 32-bit coordinate can hold.
  TRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_THROW(RotateRect(huge, 45), ERangeError);
}

// ---- Douglas-Peucker ----------------------------------------------------------------------------

std::vector<TPoint> simplified(double tolerance, const std::vector<TPoint>& points) {
  // The filler point shows that the output is replaced, not appended to, even when the result is
  // empty.
  std::vector<TPoint> out{{99, 99}};  // replaced by the result
  const int32_t n = PolySimplifyInt2D(tolerance, points, out);
  // The returned count must agree with the output; both callers of this helper get that check
  // along with the points.
  EXPECT_EQ(n, static_cast<int32_t>(out.size()));
  return out;
}

TEST(PolySimplify, Cases) {
  std::vector<TPoint> straight;
  for (int32_t i = 0; i < 10; ++i) straight.push_back({i * 3, i * 2});
  // Peaks at exactly the tolerance (2) from the chord, and just beyond it.
  const std::vector<TPoint> zigzag{{0, 0}, {2, 2}, {4, 0}, {6, 2}, {8, 0}};
  // (2, 3) is kept first. Then (4, 0) lies 1.79 from the chord (2, 3)-(8, 0), but its foot point
  // (4.8, 1.6) rounds to (5, 2), so 2.24 is measured and the point stays. With exact foot points
  // the expected result would be different.
  const std::vector<TPoint> zigzagOver{{0, 0}, {2, 3}, {4, 0}, {6, 3}, {8, 0}};
  // The foot point of (5, 3) on (0, 0)-(10, 3) is (5.41, 1.62), rounded to (5, 2): the distance
  // measured is 1, not the true 1.44.
  const std::vector<TPoint> rounded{{0, 0}, {5, 3}, {10, 3}};
  // (1, 5) and (2, 5) lie equally far from the chord: the first one wins, and then (2, 5) lies
  // within tolerance of (1, 5)-(3, 0).
  const std::vector<TPoint> tie{{0, 0}, {1, 5}, {2, 5}, {3, 0}};
  // World pixels at zoom 22-23: 32-bit squares of these differences overflow.
  const std::vector<TPoint> farFlat{{0, 0}, {1000000000, 5}, {2000000000, 0}};
  const std::vector<TPoint> farBent{{0, 0}, {1000000000, 50}, {2000000000, 0}};
  // The middle point lies 100 / sqrt(2) = 70.7 from the diagonal, above the tolerance of 50. The
  // flat variant has 10 / sqrt(2) = 7.07. The end points differ by 4e9, so even the plain
  // difference does not fit in 32 bits.
  const std::vector<TPoint> fullRange{
      {-2000000000, -2000000000}, {0, 100}, {2000000000, 2000000000}};
  const std::vector<TPoint> fullRangeFlat{
      {-2000000000, -2000000000}, {0, 10}, {2000000000, 2000000000}};

  struct Case {
    const char* name;
    // This is a reference, so the vectors declared above must outlive the table.
    const std::vector<TPoint>& points;
    double tolerance;
    std::vector<TPoint> expected;
  };
  const std::vector<TPoint> none;
  const std::vector<TPoint> one{{4, 4}};
  const std::vector<TPoint> two{{4, 4}, {4, 4}};
  // A point is dropped when its distance equals the tolerance and kept only when it is greater.
  // Inputs of up to two points come back unchanged, even if the two are equal.
  const Case cases[] = {
      {"empty", none, 1, {}},
      {"one point", one, 1, {}},
      {"two points", two, 1, {{4, 4}, {4, 4}}},
      {"straight line", straight, 0.5, {{0, 0}, {27, 18}}},
      {"zig-zag at the tolerance", zigzag, 2, {{0, 0}, {8, 0}}},
      {"zig-zag beyond the tolerance", zigzagOver, 2, zigzagOver},
      {"rounded foot point", rounded, 1.2, {{0, 0}, {10, 3}}},
      {"first of equal distances", tie, 4.9, {{0, 0}, {1, 5}, {3, 0}}},
      {"far apart, within tolerance", farFlat, 10, {{0, 0}, {2000000000, 0}}},
      {"far apart, beyond tolerance", farBent, 10, farBent},
      {"whole 32-bit range, beyond tolerance", fullRange, 50, fullRange},
      {"whole 32-bit range, within tolerance",
       fullRangeFlat,
       50,
       {{-2000000000, -2000000000}, {2000000000, 2000000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(simplified(c.tolerance, c.points), c.expected);

    // The marker form keeps the same points.
    std::vector<bool> marker(c.points.size(), false);
    PolyMarkerSimplifyInt2D(c.tolerance, c.points, marker);
    std::vector<TPoint> marked;
    for (size_t i = 0; i < c.points.size(); ++i) {
      if (marker[i]) marked.push_back(c.points[i]);
    }
    EXPECT_EQ(marked, c.expected);
  }
}

TEST(PolySimplify, MarkerKeepsTheCallersMarksAndChecksItsLength) {
  std::vector<TPoint> straight;
  for (int32_t i = 0; i < 6; ++i) straight.push_back({i, 0});
  // Entry 2 is marked although the line is straight, and entry 6 lies past the last point. Both
  // must survive; the call itself adds the two end points, 0 and 5.
  std::vector<bool> marker{false, false, true, false, false, false, true};  // one extra entry
  PolyMarkerSimplifyInt2D(1, straight, marker);
  EXPECT_EQ(marker, (std::vector<bool>{true, false, true, false, false, true, true}));

  // Five entries for six points: a marker shorter than the line is refused, while a longer one is
  // accepted.
  std::vector<bool> shortMarker(5, false);
  EXPECT_THROW(PolyMarkerSimplifyInt2D(1, straight, shortMarker), ERangeError);

  std::vector<bool> single{false};
  PolyMarkerSimplifyInt2D(1, {{1, 1}}, single);
  EXPECT_FALSE(single[0]);  // fewer than two points: nothing is done
}

TEST(PolySimplify, LongLineStaysWithinTolerance) {
  // 100,000 points of a wavy track with small jitter.
  std::vector<TPoint> line;
  // The fixed seed and the wrap-around of unsigned arithmetic make the jitter the same on every
  // run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int32_t i = 0; i < 100000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Shifting a 32-bit value right by 30 leaves its top two bits.
    const int32_t jitter = static_cast<int32_t>(seed >> 30);  // 0..3
    line.push_back(
        {i * 10, static_cast<int32_t>(std::lround(3000 * std::sin(i / 500.0))) + jitter});
  }
  const double tolerance = 4;
  std::vector<bool> marker(line.size(), false);
  PolyMarkerSimplifyInt2D(tolerance, line, marker);
  // The loop below relies on both ends being marked: it takes point 0 as the first chord start,
  // and points after the last mark would go unchecked.
  ASSERT_TRUE(marker.front());
  ASSERT_TRUE(marker.back());

  // Every dropped point lies within the tolerance of the kept chord around it (plus the half
  // pixel of the rounded foot point).
  size_t kept = 0;
  size_t previous = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (!marker[i]) continue;
    ++kept;
    // These are the dropped points between two neighbouring kept ones, measured against the chord
    // that replaces them.
    for (size_t j = previous + 1; j < i; ++j) {
      const double d = DistancePointLine(line[j].X, line[j].Y, line[previous].X, line[previous].Y,
                                         line[i].X, line[i].Y);
      // Rounding moves the foot point by at most 0.5 on each axis, so by at most sqrt(0.5), about
      // 0.71, in total.
      ASSERT_LE(d, tolerance + std::sqrt(0.5)) << "point " << j;
    }
    previous = i;
  }
  // The tolerance loop would also pass if every point were kept. These bounds make sure that the
  // line is really simplified, but not down to a handful of points.
  EXPECT_GT(kept, 100u);
  EXPECT_LT(kept, line.size() / 4);
  EXPECT_EQ(simplified(tolerance, line).size(), kept + 1);
}

// A line that folds back on itself: each split keeps the last-but-one point of its range, so a
// recursive walk would nest once per point. Run on a thread with a small stack.
void* simplifyFolded(void* arg) {
  auto* result = static_cast<std::pair<std::vector<TPoint>, int32_t>*>(arg);
  std::vector<TPoint> out;
  result->second = PolySimplifyInt2D(0.5, result->first, out);
  return nullptr;
}

TEST(PolySimplify, DeepSplitsDoNotUseTheCallStack) {
  std::pair<std::vector<TPoint>, int32_t> work;
  const int32_t n = 10000;
  // The points run 0, -1, 2, -3, 4 and so on along the X axis. For the range ending at -9999 the
  // farthest point is 9998, for the one ending at 9998 it is -9997, so each split shortens the
  // range by one.
  for (int32_t i = 0; i < n; ++i) work.first.push_back({i % 2 == 0 ? i : -i, 0});
  // A count of -1 cannot be mistaken for a result if the worker does not store one.
  work.second = -1;

  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB for 10,000 points leaves about 26 bytes for each nested call, too little for a
  // recursive walk. The pthread interface is used because std::thread offers no way to set the
  // stack size.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, simplifyFolded, &work), 0);
  // The join must come before the count is read and before work, which lives on this stack, goes
  // out of scope.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(work.second, n);  // every point is kept
}

// ---- Sine and cosine tables ---------------------------------------------------------------------

TEST(SinCosTables, EntryIHoldsTheValueOfIMinusOneDegrees) {
  struct Case {
    size_t index;
    int32_t sin, cos;
  };
  // Values are scaled by 1000 and rounded: sin 1 degree = 0.01745 is stored as 17. To look up an
  // angle, add 1 to it; entry 0 is there for -1 degree.
  const Case cases[] = {
      {0, -17, 1000},   // -1 degree
      {1, 0, 1000},     // 0
      {2, 17, 1000},    // 1 degree
      {31, 500, 866},   // 30 degrees
      {46, 707, 707},   // 45
      {91, 1000, 0},    // 90
      {181, 0, -1000},  // 180
      {271, -1000, 0},  // 270
      {359, -35, 999},  // 358
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.index);
    EXPECT_EQ(_Sin360[c.index], c.sin);
    EXPECT_EQ(_cos360[c.index], c.cos);
  }
}

// ---- Tile coordinate converter ------------------------------------------------------------------

TLWTilesCoordinatesConverter sphere() {
  return TLWTilesCoordinatesConverter(kA, kA, etSphere, 256);
}
TLWTilesCoordinatesConverter ellipsoid() {
  return TLWTilesCoordinatesConverter(kA, kB, etEllipsoid, 256);
}

TEST(TilesConverter, RejectsAnUnknownEarthType) {
  try {
    TLWTilesCoordinatesConverter c(kA, kB, etUnknown, 256);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    // The text is searched for rather than compared whole, so the assertion may add details around
    // it.
    EXPECT_NE(std::string(e.what()).find("TLWTilesCoordinatesConverter: invalid Earth type"),
              std::string::npos);
  }
  TLWTilesCoordinatesConverter c = ellipsoid();
  // This box has no extent, so its top-left corner is simply the tile position of longitude 0,
  // latitude 45. It depends on the earth type, which makes it a probe for the converter's state.
  const TDoublePoint before = c.LatLonRectToTilesRectDouble(DoubleArea(0, 45, 0, 45), 0).TopLeft();
  // A refused type must leave the old one in force; the probe is compared again afterwards.
  EXPECT_THROW(c.SetEarthType(etUnknown), EAssertionFailed);
  EXPECT_EQ(c.LatLonRectToTilesRectDouble(DoubleArea(0, 45, 0, 45), 0).TopLeft(), before);
}

TEST(TilesConverter, EarthDimensionsAndEccentricity) {
  TLWTilesCoordinatesConverter c = ellipsoid();
  EXPECT_NEAR(c.GetEcntrMajor(), 0.0818191909, 1e-10);
  EXPECT_EQ(c.GetEarthDimentions(), DoublePoint(kA, kB));
  // Changing the axes must also refresh the eccentricity derived from them, or later conversions
  // would use the old shape.
  c.SetEarthDimentions(DoublePoint(kA, kA));
  EXPECT_EQ(c.GetEcntrMajor(), 0);
  // With e = 0 the ellipsoid grid is the sphere's.
  EXPECT_NEAR(c.DegreesToRelative(DoublePoint(0, 45), etEllipsoid).Y, 0.359725, 1e-6);
}

TEST(TilesConverter, RelativePositionsOfKnownPoints) {
  const TLWTilesCoordinatesConverter s = sphere();
  const TLWTilesCoordinatesConverter e = ellipsoid();
  // Relative positions run from 0 to 1 with Y growing southwards. For 45 degrees north on the
  // sphere, ln(tan(67.5 degrees)) = 0.881374; divided by 2 pi that is 0.140275, and 0.5 - 0.140275
  // = 0.359725.
  EXPECT_NEAR(s.DegreesToRelative(DoublePoint(0, 45), etSphere).Y, 0.359725, 1e-6);
  EXPECT_NEAR(e.DegreesToRelative(DoublePoint(0, 45), etEllipsoid).Y, 0.360479, 1e-6);
  // The earth-type argument wins over the converter's own.
  EXPECT_NEAR(s.DegreesToRelative(DoublePoint(0, 45), etEllipsoid).Y, 0.359725, 1e-6);  // e = 0
  EXPECT_NEAR(e.DegreesToRelative(DoublePoint(0, 45), etSphere).Y, 0.359725, 1e-6);

  for (TTileServerEarthType et : {etSphere, etEllipsoid}) {
    SCOPED_TRACE(int(et));
    const TDoublePoint origin = e.RelativeToDegrees(DoublePoint(0.5, 0.5), et);
    EXPECT_DOUBLE_EQ(origin.X, 0);
    EXPECT_NEAR(origin.Y, 0, 1e-12);
    EXPECT_DOUBLE_EQ(e.DegreesToRelative(DoublePoint(-180, 0), et).X, 0);
    EXPECT_DOUBLE_EQ(e.DegreesToRelative(DoublePoint(180, 0), et).X, 1);
  }
  // The upper edge of the square is not the pole but about 85.05 degrees, the latitude at which
  // the spherical Mercator map is as high as it is wide.
  EXPECT_NEAR(s.RelativeToDegrees(DoublePoint(0, 0), etSphere).Y, 85.0511287798, 1e-9);
  EXPECT_NEAR(e.RelativeToDegrees(DoublePoint(0.5, 0.360479), etEllipsoid).Y, 45, 5e-4);
  const double y45 = e.DegreesToRelative(DoublePoint(0, 45), etEllipsoid).Y;
  // The difference is taken in radians because the tolerance of 1e-6 is meant in radians.
  EXPECT_NEAR(e.RelativeToDegrees(DoublePoint(0.5, y45), etEllipsoid).Y * std::numbers::pi / 180,
              std::numbers::pi / 4, 1e-6);
  // Mirroring Y about 0.5 mirrors the latitude about the equator, so this covers the southern half
  // of the inverse.
  EXPECT_NEAR(e.RelativeToDegrees(DoublePoint(0.5, 1 - y45), etEllipsoid).Y, -45, 1e-4);
}

TEST(TilesConverter, PositionsThatCannotBeConverted) {
  const TLWTilesCoordinatesConverter c = ellipsoid();
  const TDoublePoint bad[] = {{kNaN, 0}, {0, kNaN}, {kInf, 0}, {0, -kInf}};
  for (const TDoublePoint& p : bad) {
    for (TTileServerEarthType et : {etSphere, etEllipsoid}) {
      // One bad coordinate spoils the whole result: X is NaN even when only the latitude was bad.
      // The integer form has no NaN to return, so it throws.
      EXPECT_TRUE(std::isnan(c.DegreesToRelative(p, et).X));
      EXPECT_TRUE(std::isnan(c.DegreesToPixels(p, 10, et).Y));
      EXPECT_TRUE(std::isnan(c.LonLat2TileNumber(p, 10, et).X));
      EXPECT_THROW(c.GetTilePosByLatLonPos(p, 10, et), ERangeError);
    }
  }
  // As an argument an unknown earth type gives NaN, whereas the constructor and SetEarthType
  // refuse it with an assertion.
  EXPECT_TRUE(std::isnan(c.DegreesToRelative(DoublePoint(1, 1), etUnknown).X));
  EXPECT_TRUE(std::isnan(c.RelativeToDegrees(DoublePoint(0.5, 0.5), etUnknown).Y));
  EXPECT_TRUE(std::isnan(c.PixelsToDegrees(TPoint{1, 1}, 3, etUnknown).Y));
  // The iterative inverses stop on NaN instead of looping.
  EXPECT_TRUE(std::isnan(c.RelativeToDegrees(DoublePoint(0.5, kNaN), etEllipsoid).Y));
  EXPECT_TRUE(std::isnan(c.CartesianToDegrees(DoublePoint(0, kNaN)).Y));
  // Infinite Y is the limit of the projection and maps to the poles; only NaN has no answer.
  EXPECT_NEAR(c.CartesianToDegrees(DoublePoint(0, kInf)).Y, 90, 1e-9);
  EXPECT_NEAR(c.CartesianToDegrees(DoublePoint(0, -kInf)).Y, -90, 1e-9);
}

TEST(TilesConverter, ZoomChecksAndWorldSizes) {
  TLWTilesCoordinatesConverter c = sphere();
  EXPECT_EQ(c.CheckZoomLevel(0), 0);
  EXPECT_EQ(c.CheckZoomLevel(23), 23);
  EXPECT_THROW(c.CheckZoomLevel(-1), ERangeError);
  try {
    c.CheckZoomLevel(24);
    FAIL() << "no error";
  } catch (const ERangeError&) {
    // Handlers are tried in order, so this one stands first to tell a range error from the
    // exception with the zoom message. A negative zoom raises the former, a zoom above 23 the
    // latter.
    FAIL() << "a range error instead of the zoom message";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TLWTilesCoordinatesConverter: too great zoom level: 24");
  }

  EXPECT_EQ(c.GetTilesAtZoom(0), 1);
  EXPECT_EQ(c.GetTilesAtZoom(23), 8388608);
  EXPECT_EQ(c.GetPixelsAtZoomLevel(0), 256);
  EXPECT_EQ(c.GetPixelsAtZoomLevel(22), int64_t{1} << 30);
  EXPECT_EQ(c.GetPixelsAtZoomLevel(23), int64_t{1} << 31);  // the whole width, in 64 bits
  EXPECT_EQ(c.GetPixelsAtZoomLevelDouble(23), 2147483648.0);
  // The pixel size does not go through the check for zoom 23: zoom 255 is still accepted further
  // down, and 256 is the first value tested that is refused.
  EXPECT_THROW(c.GetPixelsAtZoomLevel(256), ERangeError);
  c.SetTileSize(512);
  EXPECT_EQ(c.GetPixelsAtZoomLevel(22), int64_t{1} << 31);
  EXPECT_EQ(c.GetPixelsAtZoomLevel(23), int64_t{1} << 32);
  // 512 * 2^255 is far beyond 64 bits, so the result stops at the largest value instead of
  // wrapping.
  EXPECT_EQ(c.GetPixelsAtZoomLevel(255), INT64_MAX);
  EXPECT_EQ(c.GetPixelsAtZoomLevelDouble(30), std::ldexp(1.0, 39));
  c.SetTileSize(0);
  EXPECT_THROW(c.GetPixelsAtZoomLevel(1), ERangeError);  // no logarithm of 0
}

TEST(TilesConverter, TileNumbersAndPixelLevelZooms) {
  const TLWTilesCoordinatesConverter c = ellipsoid();
  const TDoublePoint paris{2.3522, 48.8566};
  const TDoublePoint at18 = c.LonLat2TileNumber(paris, 18, etEllipsoid);
  EXPECT_EQ(c.LonLat2TileNumber(paris, 26, etEllipsoid), at18);  // pixel zoom 26 = tile zoom 18
  EXPECT_EQ(c.GetTileNumberByLonLat(paris, 26, etEllipsoid), at18);
  // Zooms above 23 are read as pixel zooms and reduced by 8, as a tile of 256 pixels is 2^8 wide.
  // 31 becomes 23, the last valid zoom; 32 becomes 24 and is refused, which is why the message
  // names 24.
  EXPECT_EQ(c.LonLat2TileNumber(paris, 31, etEllipsoid),
            c.LonLat2TileNumber(paris, 23, etEllipsoid));
  try {
    c.LonLat2TileNumber(paris, 32, etEllipsoid);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TLWTilesCoordinatesConverter: too great zoom level: 24");
  }
  EXPECT_THROW(c.LonLat2TileNumber(paris, -1, etEllipsoid), ERangeError);

  const TPoint tile = c.GetTilePosByLatLonPos(paris, 18, etEllipsoid);
  EXPECT_EQ(tile, (TPoint{static_cast<int32_t>(std::floor(at18.X)),
                          static_cast<int32_t>(std::floor(at18.Y))}));
  // The tile's north-west corner lies north-west of the point, its south-east corner beyond.
  const TPoint tile12 = c.GetTilePosByLatLonPos(paris, 12, etEllipsoid);
  const TDoubleArea bounds = c.GetTileBounds(tile12, 12, etEllipsoid);
  EXPECT_LT(bounds.Left(), paris.X);
  EXPECT_GT(bounds.Right(), paris.X);
  EXPECT_GT(bounds.Top(), paris.Y);
  EXPECT_LT(bounds.Bottom(), paris.Y);
  // The origin of a tile is its north-west corner, the same point as the top left of its bounds,
  // for whole and fractional tile numbers alike.
  EXPECT_EQ(c.GetTileOrigin(tile12, 12, etEllipsoid), bounds.TopLeft());
  EXPECT_EQ(c.GetTileOrigin(DoublePoint(tile12.X, tile12.Y), 12, etEllipsoid), bounds.TopLeft());

  // Tile numbers are converted unclamped; the bounds clamp them to 0..2^z first.
  EXPECT_DOUBLE_EQ(c.TileNumber2LonLat(DoublePoint(-1, 1), 0, etSphere).X, -540);
  const int32_t z = 5;
  // Tile (37, -3) is clamped to (32, 0). The upper limit is 2^z itself, not 2^z - 1, since 32 is
  // the right-hand edge of the world at zoom 5.
  EXPECT_EQ(c.GetTileBounds(TPoint{(1 << z) + 5, -3}, z, etSphere),
            c.GetTileBounds(TPoint{1 << z, 0}, z, etSphere));
  const TDoubleArea world = c.GetTileBounds(TPoint{0, 0}, 0, etSphere);
  EXPECT_DOUBLE_EQ(world.Left(), -180);
  EXPECT_DOUBLE_EQ(world.Right(), 180);
  EXPECT_NEAR(world.Top(), 85.0511287798, 1e-9);
  EXPECT_NEAR(world.Bottom(), -85.0511287798, 1e-9);
  EXPECT_THROW(c.GetTileBounds(TPoint{0, 0}, 24, etSphere), Exception);
  EXPECT_THROW(c.TileNumber2LonLat(DoublePoint(0, 0), 24, etSphere), Exception);
}

TEST(TilesConverter, BoxesOfTiles) {
  // The forms without Ext use the converter's own earth type.
  const TLWTilesCoordinatesConverter c(kA, kB, etSphere, 256);
  const TDoubleArea box = DoubleArea(-10.5, 50.25, 20.75, 30.5);  // north-west, south-east
  const TRect tiles = c.LatLonRectToTilesRect(box, 6);
  EXPECT_EQ(tiles, c.LatLonRectToTilesRectExt(box, 6, etSphere));
  const TDoubleArea exact = c.LatLonRectToTilesRectDouble(box, 6);
  // Going to whole tiles takes the floor of all four edges; the right and bottom edges are not
  // rounded up.
  EXPECT_EQ(tiles, (TRect{static_cast<int32_t>(std::floor(exact.Left())),
                          static_cast<int32_t>(std::floor(exact.Top())),
                          static_cast<int32_t>(std::floor(exact.Right())),
                          static_cast<int32_t>(std::floor(exact.Bottom()))}));
  EXPECT_NE(c.LatLonRectToTilesRectDoubleExt(box, 6, etEllipsoid).Top(), exact.Top());

  // Back to degrees: each corner becomes the north-west corner of its tile.
  const TDoubleArea back = c.TilesRectToLatLonRect(tiles, 6, etSphere);
  EXPECT_LE(back.Left(), box.Left());
  EXPECT_GE(back.Top(), box.Top());
  // The right and bottom edges also move north-west, so the box that comes back need not cover the
  // original one.
  EXPECT_LE(back.Right(), box.Right());
  EXPECT_GE(back.Bottom(), box.Bottom());
  EXPECT_EQ(back.BottomRight(), c.GetTileOrigin(TPoint{tiles.Right, tiles.Bottom}, 6, etSphere));
  // At zoom 6 there are 2^6 = 64 tiles across, so edge 64 is the eastern end of the world.
  const TDoubleArea whole = c.TilesRectToLatLonRect(TRect{0, 0, 64, 64}, 6, etSphere);
  EXPECT_DOUBLE_EQ(whole.Left(), -180);
  EXPECT_DOUBLE_EQ(whole.Right(), 180);
}

TEST(TilesConverter, PixelsAndDegreesRoundTrip) {
  const TLWTilesCoordinatesConverter c = ellipsoid();
  const TDoublePoint p{-74.006, 40.7128};
  for (TTileServerEarthType et : {etSphere, etEllipsoid}) {
    SCOPED_TRACE(int(et));
    const TDoublePoint px = c.DegreesToPixels(p, 17, et);
    const TDoublePoint rel = c.DegreesToRelative(p, et);
    // At zoom 17 the world is 256 * 2^17 pixels wide, and 131072 is 2^17.
    EXPECT_DOUBLE_EQ(px.X, rel.X * 256 * 131072);
    EXPECT_EQ(c.PixelPos2RelativePos(px, 17), rel);
    EXPECT_EQ(c.Relative2PixelPos(rel, 17), px);
    const TDoublePoint back = c.PixelsToDegreesD(px, 17, et);
    EXPECT_NEAR(back.X, p.X, 1e-12);
    // The ellipsoid inverse is iterative and stops at a small remaining error, so its latitude
    // gets a wider tolerance than the closed formula of the sphere.
    EXPECT_NEAR(back.Y, p.Y, et == etSphere ? 1e-12 : 1e-4);
    // Whole pixels: within a pixel at zoom 17 (about a metre).
    const TDoublePoint whole = c.PixelsToDegrees(PointFromDoublePoint(px, prUseRound), 17, et);
    // One pixel is 360 / 2^25 = 1.07e-5 degrees wide at this zoom; rounding moves the point by at
    // most half of that.
    EXPECT_NEAR(whole.X, p.X, 1e-5);
    EXPECT_NEAR(whole.Y, p.Y, 1e-4);
#if !LW_VCL
    const TPointF pf = c.DegreesToPixelsF(p, 17, et);
    EXPECT_FLOAT_EQ(pf.X, static_cast<float>(px.X));
    // The float form rounds to whole pixels before converting, so it matches the integer form, not
    // PixelsToDegreesD.
    EXPECT_EQ(c.PixelsToDegreesF(pf, 17, et),
              c.PixelsToDegrees(PointFromDoublePoint(DoublePoint(pf.X, pf.Y), prUseRound), 17, et));
    // At zoom 1 the world is 512 pixels wide, so 512 gives 1 and 256 gives 0.5.
    EXPECT_EQ(c.PixelPos2RelativePos(TPointF{512, 256}, 1), DoublePoint(1, 0.5));
#endif
    EXPECT_EQ(c.PixelPos2RelativePos(TPoint{512, 256}, 1), DoublePoint(1, 0.5));
  }
}

// ---- Against PROJ -------------------------------------------------------------------------------

struct ReferenceRow {
  std::string model;
  double lon, lat, x, y;
};

// Reads the reference table, skipping blank lines, lines starting with # and the header, which is
// the first line left. If the file cannot be opened the result is empty, and the row counts at the
// end of the test then fail.
std::vector<ReferenceRow> readReference() {
  std::ifstream in(test::DataFile("proj/converter_reference.csv"));
  std::vector<ReferenceRow> rows;
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF file in place; it would end up in the last
    // number and make it count as bad.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;  // model,lon,lat,x,y
      continue;
    }
    ReferenceRow row;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
      fields.push_back(line.substr(start, comma - start));
    }
    // The loop stops at the last comma, so the field after it is added here.
    fields.push_back(line.substr(start));
    if (fields.size() != 5) ADD_FAILURE() << "bad line: " << line;
    // ADD_FAILURE records the problem but does not leave the function, so the line still has to be
    // skipped before its fields are indexed.
    if (fields.size() != 5) continue;
    row.model = fields[0];
    double* values[] = {&row.lon, &row.lat, &row.x, &row.y};
    for (size_t i = 0; i < 4; ++i) {
      const std::string& f = fields[i + 1];
      // from_chars ignores the locale, so the decimal point is read the same everywhere. It also
      // stops quietly at the first character that does not fit, hence the check that the whole
      // field was used.
      const auto r = std::from_chars(f.data(), f.data() + f.size(), *values[i]);
      if (r.ec != std::errc() || r.ptr != f.data() + f.size()) ADD_FAILURE() << "bad number: " << f;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TilesConverter, MatchesProjMercator) {
  const std::vector<ReferenceRow> rows = readReference();
  int sphereRows = 0;
  int ellipsoidRows = 0;
  const TLWTilesCoordinatesConverter s = sphere();
  const TLWTilesCoordinatesConverter e = ellipsoid();
  const double circumference = 2 * std::numbers::pi * kA;
  const int zoom = 18;
  const double worldPixels = 256.0 * (1 << zoom);
  // 1 cm on the relative square and in pixels at zoom 18.
  const double relTolerance = 0.01 / circumference;
  for (const ReferenceRow& r : rows) {
    SCOPED_TRACE(r.model + " " + std::to_string(r.lon) + " " + std::to_string(r.lat));
    const bool isSphere = r.model == "sphere";
    (isSphere ? sphereRows : ellipsoidRows)++;
    const TLWTilesCoordinatesConverter& c = isSphere ? s : e;
    const TTileServerEarthType et = isSphere ? etSphere : etEllipsoid;

    const TDoublePoint metres = c.DegreesToCartesian(DoublePoint(r.lon, r.lat));
    EXPECT_NEAR(metres.X, r.x, 0.01);
    EXPECT_NEAR(metres.Y, r.y, 0.01);
    // The axes are passed in and the call is made on the sphere instance, so a match on ellipsoid
    // rows shows that the arguments are used and not the object's own shape.
    const TDoublePoint explicitAxes =
        s.DegreesToCartesian(DoublePoint(r.lon, r.lat), kA, c.GetEcntrMajor());
    EXPECT_NEAR(explicitAxes.Y, r.y, 0.01);

    // The inverse settles within 1e-6 degrees, southern hemisphere included.
    const TDoublePoint degrees = c.CartesianToDegrees(DoublePoint(r.x, r.y));
    EXPECT_NEAR(degrees.X, r.lon, 1e-9);
    EXPECT_NEAR(degrees.Y, r.lat, 1e-6);

    // Relative, pixel and tile positions follow from the same metres.
    const TDoublePoint expectedRel{r.x / circumference + 0.5, 0.5 - r.y / circumference};
    const TDoublePoint rel = c.DegreesToRelative(DoublePoint(r.lon, r.lat), et);
    EXPECT_NEAR(rel.X, expectedRel.X, relTolerance);
    EXPECT_NEAR(rel.Y, expectedRel.Y, relTolerance);
    const TDoublePoint px = c.DegreesToPixels(DoublePoint(r.lon, r.lat), zoom, et);
    EXPECT_NEAR(px.X, expectedRel.X * worldPixels, relTolerance * worldPixels);
    EXPECT_NEAR(px.Y, expectedRel.Y * worldPixels, relTolerance * worldPixels);
    const TDoublePoint tile = c.LonLat2TileNumber(DoublePoint(r.lon, r.lat), zoom, et);
    EXPECT_NEAR(tile.X, expectedRel.X * (1 << zoom), relTolerance * (1 << zoom));
    EXPECT_NEAR(tile.Y, expectedRel.Y * (1 << zoom), relTolerance * (1 << zoom));

    // And back from the relative square: the sphere exactly, the ellipsoid within 1e-6 radians.
    const TDoublePoint back = c.RelativeToDegrees(expectedRel, et);
    EXPECT_NEAR(back.X, r.lon, 1e-9);
    EXPECT_NEAR(back.Y, r.lat, isSphere ? 1e-9 : 1e-6 * 180 / std::numbers::pi);
  }
  // Without these counts a missing or shortened table would pass with no comparison made. A model
  // name other than "sphere" counts as an ellipsoid.
  EXPECT_GE(sphereRows, 40);
  EXPECT_GE(ellipsoidRows, 40);
}

// ---- Zoom from bounds, scales -------------------------------------------------------------------

TArrayDoublePoint4 corners(double west, double north, double east, double south) {
  return {TDoublePoint{west, north}, TDoublePoint{east, north}, TDoublePoint{east, south},
          TDoublePoint{west, south}};
}

TEST(TilesConverter, OptimalZoomFromTheLatitudeSpan) {
  const TLWTilesCoordinatesConverter c = sphere();
  struct Case {
    double span;
    int expected;
  };
  // The zoom is 11 - log2(span), rounded: 180 degrees gives 11 - 7.49 = 3.51, so 4, and 0.01 gives
  // 11 + 6.64 = 17.64, so 18.
  const Case cases[] = {
      {1, 11}, {2, 10}, {180, 4}, {0.01, 18}, {1e-4, 1},  // 11 + 13 = 24: 23 or more gives 1
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.span);
    EXPECT_EQ(c.GetOptimalZoomLevelByBounds(corners(0, 10 + k.span, 1, 10)), k.expected);
  }
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(corners(0, 10, 5, 10)), ERangeError);   // zero span
  // log2(9000) is about 13.1, so the zoom would be -2. Too low a zoom is an error, while too high
  // a one falls back to 1.
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(corners(0, 9000, 5, 0)), ERangeError);  // below 0
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(corners(0, kNaN, 5, kNaN)), ERangeError);
}

TEST(TilesConverter, OptimalZoomForAScreen) {
  const TLWTilesCoordinatesConverter c = sphere();
  const double north = 85.0511287798;
  const TArrayDoublePoint4 world = corners(-180, north, 180, -north);
  EXPECT_EQ(c.GetOptimalZoomLevelByBounds(world, etSphere, TRect{0, 0, 256, 256}, 96), 0);
  // The width allows log2(1024 / 256) = 2, and the height log2(600 / 256) = 1.23, rounded up to 2.
  EXPECT_EQ(c.GetOptimalZoomLevelByBounds(world, etSphere, TRect{0, 0, 1024, 600}, 96), 2);
  // A quarter of the world wide and half of it high on a 300-pixel square: the width allows
  // ceil(log2(300 / 256 * 4)) = 3, the height ceil(log2(300 / 256 * 2)) = 2.
  EXPECT_EQ(c.GetOptimalZoomLevelByBounds(corners(0, north, 90, 0), etSphere,
                                          TRect{10, 10, 310, 310}, 96),
            2);
  // A box a metre wide would need a zoom beyond 23: the zoom check refuses it.
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(corners(0, 0.00001, 0.00001, 0), etSphere,
                                             TRect{0, 0, 256, 256}, 96),
               Exception);
  // A box without extent and a screen without width leave no usable ratio, so both are range
  // errors.
  EXPECT_THROW(
      c.GetOptimalZoomLevelByBounds(corners(5, 5, 5, 5), etSphere, TRect{0, 0, 256, 256}, 96),
      ERangeError);
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(world, etSphere, TRect{0, 0, 0, 256}, 96),
               ERangeError);
  EXPECT_THROW(c.GetOptimalZoomLevelByBounds(world, etUnknown, TRect{0, 0, 256, 256}, 96),
               ERangeError);
}

TEST(TilesConverter, ScalesAndResolution) {
  const TLWTilesCoordinatesConverter c = sphere();
  // This is 2 pi * kA / 256, the metres one pixel covers at the equator at zoom 0. The second
  // argument does not affect the result: the next call passes 0 for it.
  EXPECT_NEAR(c.GetResolutionAtZoomLevel(0, 96, 0, kA), 156543.03392804097, 1e-8);
  EXPECT_NEAR(c.GetResolutionAtZoomLevel(10, 0, 60, kA), 156543.03392804097 / 1024 / 2, 1e-8);
  // The scale is the resolution times the pixels per metre of screen: 156543.034 * 96 / 0.0254.
  EXPECT_NEAR(c.CalcScaleAtZoomLevel(kA, 0, 96), 591658710.9, 0.1);
  // Zoom 1 halves the scale once, and cos(60 degrees) = 0.5 halves it again, hence the division by
  // 4.
  EXPECT_NEAR(c.CalcTrueScaleAtZoomLevel(60, kA, 1, 96), 591658710.9 / 4, 0.1);
  // The area form takes the mean of the first and third latitudes and does not check the zoom.
  EXPECT_NEAR(c.CalcTrueScaleAtZoomLevel(corners(0, 70, 10, 50), kA, 1, 96), 591658710.9 / 4, 0.1);
  // The mean latitude is infinite here and has no cosine; the expected value has no latitude
  // factor, only the division by 2^25 for the zoom.
  EXPECT_NEAR(c.CalcTrueScaleAtZoomLevel(corners(0, kInf, 10, 0), kA, 25, 96),
              591658710.9 / (1 << 25), 1e-6);
  EXPECT_THROW(c.CalcTrueScaleAtZoomLevel(60, kA, 24, 96), Exception);
  EXPECT_THROW(c.CalcScaleAtZoomLevel(kA, 24, 96), Exception);
}

}  // namespace
}  // namespace orvane
