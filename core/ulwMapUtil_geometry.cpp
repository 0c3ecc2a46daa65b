// Plane geometry helpers, the integer sine and cosine tables and the tile coordinate converter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_records.h"

namespace orvane {

namespace {

// Plane geometry on points and segments, line simplification, and a converter between degrees,
// world fractions, pixels and tiles. The converter's central path is degrees to a position in a
// unit square (X growing east, Y growing south) and back; pixel and tile numbers are that position
// times a power of two. The ellipsoid formulas read the eccentricity that SetEarthDimentions
// derives from the two axes, so the axes must be set through it. The metre-based Mercator pair
// works beside that path, on its own formulas.
constexpr double kInchesPerMetre = 39.370078740157480324;

// Exact products of 32-bit coordinate differences: a difference needs 33 bits, its square 66.
__extension__ typedef __int128 Int128;

// Shared exit for values that do not fit their target range; being noreturn, it lets callers test
// and go on without an else branch.
[[noreturn]] void rangeError() { throw ERangeError("Range check error"); }

// x rounded by the chosen rule into 32 bits.
int32_t roundBy(double x, TPointRounding Rounding) {
  // The rules differ on halves and negatives: -1.5 gives -2 by floor, -1 by ceil, -1 by trunc and
  // -2 by round, while 2.5 rounds to 2.
  double r;
  switch (Rounding) {
    case prUseFloor: r = std::floor(x); break;
    case prUseCeil: r = std::ceil(x); break;
    case prUseTrunc: r = std::trunc(x); break;
    case prUseRound:
    default: r = std::nearbyint(x); break;  // halves to even in the default rounding mode
  }
  // The range is tested on the double, before the cast, because casting a double outside the
  // 32-bit range is undefined behaviour. The test is written as a negated "in range" so that NaN
  // takes the failing path.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) rangeError();  // NaN fails too
  return static_cast<int32_t>(r);
}

// The zoom of the operations that accept any zoom byte.
uint8_t zoomByte(int32_t AZoomLevel) {
  // The narrowing to a byte would wrap silently, turning 256 into 0, so the range is tested first.
  if (AZoomLevel < 0 || AZoomLevel > 255) rangeError();
  return static_cast<uint8_t>(AZoomLevel);
}

// A position that could not be converted.
TDoublePoint notConverted() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {nan, nan};
}

// The iterative inverses below converge in a few rounds away from the equator and in a few
// hundred near it; the cap only guards against input that never settles.
constexpr int kMaxIterations = 10000;

// Squared distance from P to the segment and its nearest point; -1 when the segment is
// degenerate or the result is not a number (the nearest point is then 0, 0).
double sqDistanceToSegment(double Px, double Py, double X1, double Y1, double X2, double Y2,
                           double& Nx, double& Ny) {
  // The outputs are cleared before any early return, so they are defined even when the result is
  // -1.
  Nx = 0;
  Ny = 0;
  const double l2 = SqLineMagnitude(X1, Y1, X2, Y2);
  if (!(l2 >= 1e-12)) return -1;  // a NaN length is degenerate as well
  // u is the projection of P on the segment as a fraction of its length: 0 at the first end, 1 at
  // the second. For P (3, 4) and the segment (0, 0)-(10, 0) it is 30 / 100 = 0.3, the nearest
  // point is (3, 0) and the squared distance 16.
  const double u = ((Px - X1) * (X2 - X1) + (Py - Y1) * (Y2 - Y1)) / l2;
  double d2;
  double nx;
  double ny;
  // When the foot falls off the segment, the nearest point is the closer end. A foot within a
  // millionth of the length from the first end is handled the same way and snaps to an end.
  if (u < 1e-6 || u > 1) {
    const double d1 = SqLineMagnitude(Px, Py, X1, Y1);
    const double dd2 = SqLineMagnitude(Px, Py, X2, Y2);
    if (d1 < dd2) {
      d2 = d1;
      nx = X1;
      ny = Y1;
    } else {
      d2 = dd2;
      nx = X2;
      ny = Y2;
    }
  } else {
    nx = X1 + u * (X2 - X1);
    ny = Y1 + u * (Y2 - Y1);
    d2 = SqLineMagnitude(Px, Py, nx, ny);
  }
  // NaN coordinates of P slip through the length test above, so the result is tested again before
  // the nearest point is published.
  if (std::isnan(d2)) return -1;
  Nx = nx;
  Ny = ny;
  return d2;
}

// Douglas-Peucker marking over the whole of Orig (at least two points). Ranges are kept on an
// explicit stack; the first range pushed last is taken first, so ranges are split in the same
// order as a recursive walk (j..i before i..k).
template <typename MarkFn>
void simplifyRanges(double Tolerance, const std::vector<TPoint>& Orig, MarkFn mark) {
  // Distances stay squared throughout, which avoids square roots and lets the integer part be
  // exact; only the tolerance has to be squared to match.
  const double tol2 = Tolerance * Tolerance;
  std::vector<std::pair<size_t, size_t>> ranges;
  ranges.emplace_back(0, Orig.size() - 1);
  while (!ranges.empty()) {
    const auto [j, k] = ranges.back();
    ranges.pop_back();
    // Neighbouring points have nothing between them. This ends the splitting, since each split
    // makes two strictly shorter ranges.
    if (k <= j + 1) continue;
    const TPoint& p0 = Orig[j];
    const TPoint& p1 = Orig[k];
    const int64_t dx = int64_t{p1.X} - p0.X;
    const int64_t dy = int64_t{p1.Y} - p0.Y;
    const Int128 c = Int128{dx} * dx + Int128{dy} * dy;
    // Starting below zero makes the first inner point a candidate even at distance 0, so bestIndex
    // then names a point strictly between j and k.
    Int128 best = -1;
    size_t bestIndex = j;
    for (size_t i = j + 1; i < k; ++i) {
      const TPoint& pi = Orig[i];
      const int64_t wx = int64_t{pi.X} - p0.X;
      const int64_t wy = int64_t{pi.Y} - p0.Y;
      const Int128 t = Int128{wx} * dx + Int128{wy} * dy;
      Int128 d2;
      // This branch also takes the case of equal ends, as in a closed outline: dx, dy and thus t
      // and c are 0, so the division by c below is not reached and the distance to p0 is used.
      if (t <= 0) {
        d2 = Int128{wx} * wx + Int128{wy} * wy;
      } else if (t > c) {
        const int64_t ex = int64_t{pi.X} - p1.X;
        const int64_t ey = int64_t{pi.Y} - p1.Y;
        d2 = Int128{ex} * ex + Int128{ey} * ey;
      } else {
        // Foot point rounded to whole pixels (halves to even); it lies on the segment, so it
        // stays within the 32-bit coordinates of the two ends.
        const double r = static_cast<double>(t) / static_cast<double>(c);
        // With ends (0, 0) and (10, 0) and the point (4, 3), t is 40 and c is 100, so r is 0.4,
        // the foot is (4, 0) and the squared distance is 9. The point is kept for a tolerance of 2
        // but dropped for 3, since the test below is strict.
        const int64_t fx = static_cast<int64_t>(std::nearbyint(p0.X + r * static_cast<double>(dx)));
        const int64_t fy = static_cast<int64_t>(std::nearbyint(p0.Y + r * static_cast<double>(dy)));
        const int64_t ex = pi.X - fx;
        const int64_t ey = pi.Y - fy;
        d2 = Int128{ex} * ex + Int128{ey} * ey;
      }
      if (d2 > best) {  // the first of equal distances wins
        best = d2;
        bestIndex = i;
      }
    }
    if (static_cast<double>(best) > tol2) {
      mark(bestIndex);
      // The right part goes on the stack first so that the left part is popped next.
      ranges.emplace_back(bestIndex, k);
      ranges.emplace_back(j, bestIndex);
    }
  }
}

// Entry i holds the function at i - 1 degrees in thousandths, rounded to whole numbers. In the
// sine table entry 0 is for -1 degree (-17), entry 1 for 0 degrees and entry 91 for 90 degrees
// (1000); the last entry stands for 358 degrees.
std::array<int32_t, 360> makeTable(double (*fn)(double)) {
  std::array<int32_t, 360> table{};
  for (int i = 0; i < 360; ++i) {
    table[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::nearbyint(fn((i - 1) * kDegToRad) * 1000.0));
  }
  return table;
}

// Plain wrappers: std::sin and std::cos are overloaded, and these give makeTable one double
// function to point at.
double sinFn(double x) { return std::sin(x); }
double cosFn(double x) { return std::cos(x); }

}  // namespace

// ---- Plane records ------------------------------------------------------------------------------

TDoublePoint DoublePoint(double X, double Y) { return {X, Y}; }

TDoubleArea DoubleArea(double Left, double Top, double Right, double Bottom) {
  return TDoubleArea(Left, Top, Right, Bottom);
}

// The corners are taken as given, with no swapping, so an area whose top is north of its bottom
// keeps Top greater than Bottom in degrees.
TDoubleArea DoubleArea(const TDoublePoint& TopLeft, const TDoublePoint& BottomRight) {
  return TDoubleArea(TopLeft.X, TopLeft.Y, BottomRight.X, BottomRight.Y);
}

TDoubleArea DoubleArea(const TRect& R) { return TDoubleArea(R.Left, R.Top, R.Right, R.Bottom); }

#if !LW_VCL
TDoubleArea DoubleArea(const TRectF& R) { return TDoubleArea(R.Left, R.Top, R.Right, R.Bottom); }
#endif

// Each coordinate is rounded on its own by roundBy, so a NaN, an infinity or a value beyond 32
// bits in either one raises the range error.
TPoint PointFromDoublePoint(const TDoublePoint& P, TPointRounding Rounding) {
  return {roundBy(P.X, Rounding), roundBy(P.Y, Rounding)};
}

// Delta is added before rounding, which can differ from rounding first: 0.6 + 0.6 floors to 1,
// while flooring each part would give 0.
TPoint PointFromDoublePointExt(const TDoublePoint& P, const TDoublePoint& Delta,
                               TPointRounding Rounding) {
  return {roundBy(P.X + Delta.X, Rounding), roundBy(P.Y + Delta.Y, Rounding)};
}

// ---- Plane geometry -----------------------------------------------------------------------------

double distance2d(double X1, double Y1, double X2, double Y2) {
  return std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1));
}

int32_t distance2d(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // The subtraction is done in 64 bits because the difference of two 32-bit values may need 33
  // bits.
  const double dx = static_cast<double>(int64_t{X2} - X1);
  const double dy = static_cast<double>(int64_t{Y2} - Y1);
  return Round32(std::sqrt(dx * dx + dy * dy));
}

double SqLineMagnitude(double X1, double Y1, double X2, double Y2) {
  return (X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1);
}

// Unlike the double form, this one is exact or fails: a difference can reach 2^32 - 1, whose
// square exceeds a signed 64-bit value, so both squares and their sum are checked and EIntOverflow
// is raised instead of wrapping.
int64_t SqLineMagnitude(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const int64_t dx = int64_t{X2} - X1;
  const int64_t dy = int64_t{Y2} - Y1;
  int64_t sx;
  int64_t sy;
  int64_t sum;
  if (__builtin_mul_overflow(dx, dx, &sx) || __builtin_mul_overflow(dy, dy, &sy) ||
      __builtin_add_overflow(sx, sy, &sum)) {
    throw EIntOverflow("Integer overflow");
  }
  return sum;
}

double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2) {
  double nx;
  double ny;
  return DistancePointLine(Px, Py, X1, Y1, X2, Y2, nx, ny);
}

double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                         double& Nx, double& Ny) {
  const double d2 = sqDistanceToSegment(Px, Py, X1, Y1, X2, Y2, Nx, Ny);
  // The -1 of a degenerate segment is passed on as it is; taking its root would turn the marker
  // into NaN.
  return d2 < 0 ? -1 : std::sqrt(d2);
}

// Gives the squared distance to the segment, or -1 for a degenerate one. The last two arguments
// are not written: the nearest point goes into locals and is dropped.
double MagnitudePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                          double& /*Nx*/, double& /*Ny*/) {
  double nx;
  double ny;
  return sqDistanceToSegment(Px, Py, X1, Y1, X2, Y2, nx, ny);
}

// Tests the cross product of P1P2 and P1P3 against exactly zero, with no tolerance, so fractional
// coordinates that lie on a line only up to rounding may fail. For (0, 0), (1, 1), (2, 2) it is 1
// * 2 - 2 * 1 = 0.
bool Collinear(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  return (X2 - X1) * (Y3 - Y1) - (X3 - X1) * (Y2 - Y1) == 0;
}

// The comparisons are strict, so rectangles that merely share an edge or a corner do not overlap.
// The edges are expected in order, Left up to Right and Top up to Bottom.
bool RectanglesOverlap(const TRect& R1, const TRect& R2) {
  return R1.Right > R2.Left && R1.Left < R2.Right && R1.Bottom > R2.Top && R1.Top < R2.Bottom;
}

// Intersects the two lines as unbounded lines and returns the position along the first: 0 at P1, 1
// at P2, outside 0..1 beyond its ends. For (0, 0)-(4, 4) and (0, 4)-(4, 0), d is -32, t is -16 /
// -32 = 0.5 and the point is (2, 2).
double IntersectPoint(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                      double Y4, double& X, double& Y) {
  const double d = (X2 - X1) * (Y4 - Y3) - (Y2 - Y1) * (X4 - X3);
  // Parallel lines yield P3 when it lies on the first line, else P4, with the result 0. A true
  // crossing at P1 also returns 0, so the result alone does not tell the two cases apart.
  if (d == 0 || std::isnan(d)) {
    if (Collinear(X1, Y1, X2, Y2, X3, Y3)) {
      X = X3;
      Y = Y3;
    } else {
      X = X4;
      Y = Y4;
    }
    return 0;
  }
  const double t = ((X4 - X3) * (Y1 - Y3) - (X1 - X3) * (Y4 - Y3)) / d;
  X = X1 + t * (X2 - X1);
  Y = Y1 + t * (Y2 - Y1);
  return t;
}

// Writes both lines as a * x + b * y + c = 0 and solves by determinants. The result is 0 when the
// point lies within the extent of the first segment, else 1; the second line counts as unbounded.
// Parallel lines also give 1 but leave X and Y unwritten, whereas a point outside the segment is
// still stored.
int32_t point_inter_2_lines(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                            double X4, double Y4, double& X, double& Y) {
  const double a1 = Y2 - Y1;
  const double b1 = X1 - X2;
  const double c1 = X2 * Y1 - X1 * Y2;
  const double a2 = Y4 - Y3;
  const double b2 = X3 - X4;
  const double c2 = X4 * Y3 - X3 * Y4;
  const double det = a1 * b2 - a2 * b1;
  if (det == 0 || std::isnan(det)) return 1;
  X = (b1 * c2 - b2 * c1) / det;
  Y = (a2 * c1 - a1 * c2) / det;
  const bool inX = std::fmin(X1, X2) <= X && X <= std::fmax(X1, X2);
  const bool inY = std::fmin(Y1, Y2) <= Y && Y <= std::fmax(Y1, Y2);
  return inX && inY ? 0 : 1;
}

// Cohen-Sutherland clipping: each end gets a bit for every window edge it lies beyond, and ends
// are moved onto edges until both codes are 0. P1 and P2 change only when the result is true. With
// X and Y windows of 0..10, the line (-5, 5)-(5, 5) becomes (0, 5)-(5, 5).
bool ClipLine(TPoint& P1, TPoint& P2, int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax,
              bool& P2Outside) {
  constexpr int kLeft = 1;
  constexpr int kRight = 2;
  constexpr int kBottom = 4;
  constexpr int kTop = 8;
  const double xmin = XMin;
  const double xmax = XMax;
  const double ymin = YMin;
  const double ymax = YMax;
  // Top is the side of the smaller Y, as on a screen whose Y grows downwards. Points exactly on an
  // edge are inside.
  auto codeOf = [&](double x, double y) {
    int c = 0;
    if (y < ymin) {
      c = kTop;
    } else if (y > ymax) {
      c = kBottom;
    }
    if (x < xmin) {
      c |= kLeft;
    } else if (x > xmax) {
      c |= kRight;
    }
    return c;
  };

  double x1 = P1.X;
  double y1 = P1.Y;
  double x2 = P2.X;
  double y2 = P2.Y;
  int c1 = codeOf(x1, y1);
  int c2 = codeOf(x2, y2);
  // A shared bit means that both ends lie beyond the same edge, so no part can be visible. This
  // return comes before P2Outside is set and leaves the caller's value as it was.
  if ((c1 & c2) != 0) return false;
  // Taken from the original P2, before clipping moves it.
  P2Outside = c2 != 0;
  if (c1 == 0 && c2 == 0) return true;

  // Each move puts a point on an edge line and clears one of its bits; a few rounds always end
  // the walk, the cap only guards against an inverted window.
  for (int round = 0; c1 != 0 || c2 != 0; ++round) {
    if ((c1 & c2) != 0 || round >= 16) return false;
    const bool first = c1 != 0;
    const int c = first ? c1 : c2;
    double x;
    double y;
    // The divisions below cannot be by zero: the codes share no bit here, so the other end is not
    // beyond this edge and the two ends differ in the coordinate that is divided by.
    if ((c & kTop) != 0) {
      x = x1 + (x2 - x1) * (ymin - y1) / (y2 - y1);
      y = ymin;
    } else if ((c & kBottom) != 0) {
      x = x1 + (x2 - x1) * (ymax - y1) / (y2 - y1);
      y = ymax;
    } else if ((c & kRight) != 0) {
      y = y1 + (y2 - y1) * (xmax - x1) / (x2 - x1);
      x = xmax;
    } else {
      y = y1 + (y2 - y1) * (xmin - x1) / (x2 - x1);
      x = xmin;
    }
    if (first) {
      x1 = x;
      y1 = y;
      c1 = codeOf(x1, y1);
    } else {
      x2 = x;
      y2 = y;
      c2 = codeOf(x2, y2);
    }
  }
  // Rounding waits until the end so that the successive cuts work on unrounded positions.
  const TPoint n1{Round32(x1), Round32(y1)};
  const TPoint n2{Round32(x2), Round32(y2)};
  P1 = n1;
  P2 = n2;
  return true;
}

// Turns the top left and bottom right corners about the centre and stores them as they land; it
// does not compute an enclosing box. Left may therefore exceed Right: {0, 0, 4, 2} at 90 degrees
// has its centre at (2, 1) and becomes {3, -1, 1, 3}.
void RotateRect(TRect& R, int32_t Angle) {
  // The sums are made in 64 bits to avoid overflow, and the halving drops the fraction, so the
  // pivot is a whole pixel.
  const int64_t cx = (int64_t{R.Left} + R.Right) / 2;
  const int64_t cy = (int64_t{R.Top} + R.Bottom) / 2;
  const double a = Angle * kDegToRad;
  const double s = std::sin(a);
  const double c = std::cos(a);
  auto turn = [&](int32_t x, int32_t y) {
    const double dx = static_cast<double>(x - cx);
    const double dy = static_cast<double>(y - cy);
    return TPoint{Round32(static_cast<double>(cx) + dx * c - dy * s),
                  Round32(static_cast<double>(cy) + dx * s + dy * c)};
  };
  const TPoint tl = turn(R.Left, R.Top);
  const TPoint br = turn(R.Right, R.Bottom);
  R = TRect{tl.X, tl.Y, br.X, br.Y};
}

int32_t PolySimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                          std::vector<TPoint>& Simple) {
  // Simple is emptied before Orig is read, so the two must be different vectors. Fewer than two
  // points give an empty result and 0, even for a single point.
  Simple.clear();
  if (Orig.size() < 2) return 0;
  std::vector<bool> marks(Orig.size(), false);
  marks.front() = true;
  marks.back() = true;
  // Marks are collected first and copied afterwards because the ranges are not split in index
  // order; the copy restores the original order.
  simplifyRanges(Tolerance, Orig, [&](size_t i) { marks[i] = true; });
  for (size_t i = 0; i < Orig.size(); ++i) {
    if (marks[i]) Simple.push_back(Orig[i]);
  }
  return static_cast<int32_t>(Simple.size());
}

void PolyMarkerSimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                             std::vector<bool>& Marker) {
  if (Orig.size() < 2) return;
  // Marker must already be at least as long as Orig, as it is not resized here. Flags are only
  // ever set, so marks from before the call survive unless the caller clears them.
  if (Marker.size() < Orig.size()) rangeError();
  Marker[0] = true;
  Marker[Orig.size() - 1] = true;
  simplifyRanges(Tolerance, Orig, [&](size_t i) { Marker[i] = true; });
}

const std::array<int32_t, 360> _Sin360 = makeTable(sinFn);
const std::array<int32_t, 360> _cos360 = makeTable(cosFn);

// ---- Tile coordinate converter ------------------------------------------------------------------

TLWTilesCoordinatesConverter::TLWTilesCoordinatesConverter(double ASemiMajor, double ASemiMinor,
                                                           TTileServerEarthType AEarthType,
                                                           int32_t ATileSize)
    : FEarthSemiMajorAxis(0),
      FEarthSemiMinorAxis(0),
      FEcntrMajor(0),
      FEarthType(etSphere),
      FTileSize(ATileSize) {
  LW_ASSERT(AEarthType != etUnknown, "TLWTilesCoordinatesConverter: invalid Earth type");
  // The axes go through SetEarthDimentions so that the eccentricity is derived in one place and
  // cannot lag behind them.
  FEarthType = AEarthType;
  SetEarthDimentions(DoublePoint(ASemiMajor, ASemiMinor));
}

void TLWTilesCoordinatesConverter::SetEarthDimentions(const TDoublePoint& Value) {
  FEarthSemiMajorAxis = Value.X;
  FEarthSemiMinorAxis = Value.Y;
  // First eccentricity sqrt(a^2 - b^2) / a, with X as the major axis and Y as the minor. Equal
  // axes give 0; for 6378137 and 6356752.314 it is about 0.0818. A minor axis longer than the
  // major one makes the root, and with it the ellipsoid conversions, NaN.
  FEcntrMajor = std::sqrt(Value.X * Value.X - Value.Y * Value.Y) / Value.X;
}

TDoublePoint TLWTilesCoordinatesConverter::GetEarthDimentions() const {
  return {FEarthSemiMajorAxis, FEarthSemiMinorAxis};
}

void TLWTilesCoordinatesConverter::SetEarthType(TTileServerEarthType Value) {
  LW_ASSERT(Value != etUnknown, "TLWTilesCoordinatesConverter: invalid Earth type");
  FEarthType = Value;
}

double TLWTilesCoordinatesConverter::GetEcntrMajor() const {
  if (FEarthType == etUnknown) return std::numeric_limits<double>::infinity();
  return FEcntrMajor;
}

void TLWTilesCoordinatesConverter::SetTileSize(int32_t Value) { FTileSize = Value; }

// Limits the zoom to 0..23. Too high a level raises Exception with the level in the text, a
// negative one the range error, so a caller that handles both must expect two kinds.
uint8_t TLWTilesCoordinatesConverter::CheckZoomLevel(int32_t AZoomLevel) const {
  if (AZoomLevel > 23) {
    throw Exception("TLWTilesCoordinatesConverter: too great zoom level: " +
                    std::to_string(AZoomLevel));
  }
  if (AZoomLevel < 0) rangeError();
  return static_cast<uint8_t>(AZoomLevel);
}

// Zoom of the tile-number operations: above 23 the zoom is a pixel-level zoom, 8 levels deeper.
uint8_t TLWTilesCoordinatesConverter::tileZoom(int32_t AZoomLevel) const {
  // Level 25 becomes 17 and 31 becomes 23; from 32 on the reduced level still exceeds 23 and is
  // refused, with the reduced number in the message.
  return CheckZoomLevel(AZoomLevel > 23 ? AZoomLevel - 8 : AZoomLevel);
}

int64_t TLWTilesCoordinatesConverter::GetTilesAtZoom(int32_t AZoomLevel) const {
  const uint8_t z = zoomByte(AZoomLevel);
  // 2^62 is the largest power of two that fits a signed 64-bit count.
  if (z > 62) rangeError();
  return int64_t{1} << z;
}

double TLWTilesCoordinatesConverter::pixelsAt(int32_t AZoomLevel) const {
  // The world's width in pixels as a power of two: the tile size enters as its rounded logarithm.
  // Size 256 at zoom 10 gives 2^(10 + 8) = 262144; size 300 also counts as 2^8.
  const int64_t shift = zoomByte(AZoomLevel) + Round(std::log2(static_cast<double>(FTileSize)));
  return std::ldexp(1.0, static_cast<int>(shift));
}

int64_t TLWTilesCoordinatesConverter::GetPixelsAtZoomLevel(int32_t AZoomLevel) const {
  const int64_t shift = zoomByte(AZoomLevel) + Round(std::log2(static_cast<double>(FTileSize)));
  if (shift < 0) return 0;
  // Beyond 62 the count saturates instead of overflowing; GetPixelsAtZoomLevelDouble keeps the
  // true power of two.
  if (shift > 62) return std::numeric_limits<int64_t>::max();
  return int64_t{1} << shift;
}

double TLWTilesCoordinatesConverter::GetPixelsAtZoomLevelDouble(int32_t AZoomLevel) const {
  return pixelsAt(AZoomLevel);
}

// Maps degrees to the unit square: longitude -180..180 onto X 0..1, the equator onto Y 0.5.
// Nothing is clamped, so longitude 270 gives X 1.25 and the poles, where the logarithm diverges,
// give an infinite Y. NaN or infinite input and unknown earth types give NaN on both coordinates.
TDoublePoint TLWTilesCoordinatesConverter::DegreesToRelative(
    const TDoublePoint& P, TTileServerEarthType AEarthType) const {
  if (!std::isfinite(P.X) || !std::isfinite(P.Y)) return notConverted();
  const double s = std::sin(P.Y * kDegToRad);
  switch (AEarthType) {
    case etSphere: return {P.X / 360.0 + 0.5, 0.5 - std::log((1 + s) / (1 - s)) * 0.5 / (2 * kPi)};
    case etEllipsoid: {
      const double e = FEcntrMajor;
      // The sphere's Mercator ordinate atanh(s) less the ellipsoid's correction e * atanh(e * s);
      // with e = 0 it equals the sphere formula above.
      return {P.X / 360.0 + 0.5, 0.5 - (std::atanh(s) - e * std::atanh(e * s)) / (2 * kPi)};
    }
    default: return notConverted();
  }
}

TDoublePoint TLWTilesCoordinatesConverter::RelativeToDegrees(
    const TDoublePoint& P, TTileServerEarthType AEarthType) const {
  switch (AEarthType) {
    case etSphere: {
      // Undoes the scaling to the Mercator ordinate, north positive. Y = 0 gives t = pi and a
      // latitude of about 85.05 degrees, the northern edge of the square world.
      const double t = -(P.Y - 0.5) * 2 * kPi;
      return {(P.X - 0.5) * 360.0, (2 * std::atan(std::exp(t)) - kPi / 2) * kRadToDeg};
    }
    case etEllipsoid: {
      const double e = FEcntrMajor;
      const double lon = (P.X - 0.5) * 360.0;
      // Work on the northern half and mirror the result: the iteration converges for z >= 0.
      const double z = std::fabs(P.Y - 0.5) * 2 * kPi;
      // The latitude of the sphere for the same ordinate serves as the starting value.
      double phi = 2 * std::atan(std::exp(z)) - kPi / 2;
      double lat = phi * kRadToDeg;
      const double expZ = std::exp(2 * z);
      for (int i = 0; i < kMaxIterations; ++i) {
        const double s = std::sin(phi);
        // The ellipsoid equation exp(2z) = (1 + s) / (1 - s) * ((1 - e * s) / (1 + e * s))^e
        // solved for the s in 1 - s, with the previous round's s on the right-hand side. The loop
        // ends once two rounds differ by less than 1e-6 radians.
        const double next = std::asin(1 - std::pow((1 - e * s) / (1 + e * s), e) * (1 + s) / expZ);
        if (std::isnan(next)) break;  // the latitude of the sphere stands
        lat = P.Y > 0.5 ? -next * kRadToDeg : next * kRadToDeg;
        if (std::fabs(phi - next) < 1e-6) break;
        phi = next;
      }
      return {lon, lat};
    }
    default: return notConverted();
  }
}

TDoublePoint TLWTilesCoordinatesConverter::PixelPos2RelativePos(const TDoublePoint& XY,
                                                                int32_t AZoom) const {
  // The same divisor serves both axes, since the world is as high as it is wide. Whole and
  // fractional pixels are both accepted, and positions outside the world give values outside 0..1.
  const double p = pixelsAt(AZoom);
  return {XY.X / p, XY.Y / p};
}

TDoublePoint TLWTilesCoordinatesConverter::PixelPos2RelativePos(const TPoint& XY,
                                                                int32_t AZoom) const {
  return PixelPos2RelativePos(DoublePoint(XY.X, XY.Y), AZoom);
}

#if !LW_VCL
TDoublePoint TLWTilesCoordinatesConverter::PixelPos2RelativePos(const TPointF& XY,
                                                                int32_t AZoom) const {
  return PixelPos2RelativePos(DoublePoint(XY.X, XY.Y), AZoom);
}
#endif

TDoublePoint TLWTilesCoordinatesConverter::Relative2PixelPos(const TDoublePoint& XY,
                                                             int32_t AZoom) const {
  const double p = pixelsAt(AZoom);
  return {XY.X * p, XY.Y * p};
}

TDoublePoint TLWTilesCoordinatesConverter::DegreesToPixels(const TDoublePoint& APnt,
                                                           int32_t AZoomLevel,
                                                           TTileServerEarthType AEarthType) const {
  // A position that cannot be converted passes on as NaN; the scaling does not raise for it.
  return Relative2PixelPos(DegreesToRelative(APnt, AEarthType), AZoomLevel);
}

#if !LW_VCL
TPointF TLWTilesCoordinatesConverter::DegreesToPixelsF(const TDoublePoint& APnt, int32_t AZoomLevel,
                                                       TTileServerEarthType AEarthType) const {
  const TDoublePoint p = DegreesToPixels(APnt, AZoomLevel, AEarthType);
  return {static_cast<float>(p.X), static_cast<float>(p.Y)};
}
#endif

TDoublePoint TLWTilesCoordinatesConverter::PixelsToDegrees(const TPoint& APnt, int32_t AZoomLevel,
                                                           TTileServerEarthType AEarthType) const {
  return RelativeToDegrees(PixelPos2RelativePos(APnt, AZoomLevel), AEarthType);
}

TDoublePoint TLWTilesCoordinatesConverter::PixelsToDegreesD(const TDoublePoint& APnt,
                                                            int32_t AZoomLevel,
                                                            TTileServerEarthType AEarthType) const {
  return RelativeToDegrees(PixelPos2RelativePos(APnt, AZoomLevel), AEarthType);
}

#if !LW_VCL
TDoublePoint TLWTilesCoordinatesConverter::PixelsToDegreesF(const TPointF& APnt, int32_t AZoomLevel,
                                                            TTileServerEarthType AEarthType) const {
  // The position is rounded to a whole pixel first, halves to even, so fractions are lost and
  // values beyond 32 bits raise the range error; PixelsToDegreesD keeps the fraction.
  const TPoint p = PointFromDoublePoint(DoublePoint(APnt.X, APnt.Y), prUseRound);
  return PixelsToDegrees(p, AZoomLevel, AEarthType);
}
#endif

TDoublePoint TLWTilesCoordinatesConverter::LonLat2TileNumber(
    const TDoublePoint& P, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  // Accepts levels up to 31 through tileZoom, whereas the way back, TileNumber2LonLat, stops at
  // 23.
  const uint8_t z = tileZoom(AZoomLevel);
  const TDoublePoint rel = DegreesToRelative(P, AEarthType);
  const double n = std::ldexp(1.0, z);
  // The whole part is the tile and the fraction the place inside it. Longitude 90 on the equator
  // at zoom 2 gives X = 0.75 * 4 = 3 and Y = 0.5 * 4 = 2.
  return {rel.X * n, rel.Y * n};
}

TDoublePoint TLWTilesCoordinatesConverter::GetTileNumberByLonLat(
    const TDoublePoint& P, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  return LonLat2TileNumber(P, AZoomLevel, AEarthType);
}

TPoint TLWTilesCoordinatesConverter::GetTilePosByLatLonPos(const TDoublePoint& P,
                                                           int32_t AZoomLevel,
                                                           TTileServerEarthType AEarthType) const {
  // Floor rather than truncation, so a point just west of -180 gets tile -1 and not 0. The number
  // is not limited to the world: longitude 180 gives 2^zoom. A NaN or infinite position, such as a
  // pole, raises the range error.
  return PointFromDoublePoint(LonLat2TileNumber(P, AZoomLevel, AEarthType), prUseFloor);
}

TDoublePoint TLWTilesCoordinatesConverter::TileNumber2LonLat(
    const TDoublePoint& P, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  const double n = std::ldexp(1.0, CheckZoomLevel(AZoomLevel));
  return RelativeToDegrees(DoublePoint(P.X / n, P.Y / n), AEarthType);
}

TDoublePoint TLWTilesCoordinatesConverter::GetTileOrigin(const TPoint& P, int32_t AZoomLevel,
                                                         TTileServerEarthType AEarthType) const {
  // A whole tile number stands for the tile's north-west corner.
  return TileNumber2LonLat(DoublePoint(P.X, P.Y), AZoomLevel, AEarthType);
}

TDoublePoint TLWTilesCoordinatesConverter::GetTileOrigin(const TDoublePoint& P, int32_t AZoomLevel,
                                                         TTileServerEarthType AEarthType) const {
  return TileNumber2LonLat(P, AZoomLevel, AEarthType);
}

TDoubleArea TLWTilesCoordinatesConverter::GetTileBounds(const TPoint& P, int32_t AZoomLevel,
                                                        TTileServerEarthType AEarthType) const {
  const uint8_t z = CheckZoomLevel(AZoomLevel);
  const int64_t n = int64_t{1} << z;
  // Negative tile numbers count as 0. The clamp runs in 64 bits, in the type of n.
  const double x = static_cast<double>(std::clamp<int64_t>(P.X, 0, n));
  const double y = static_cast<double>(std::clamp<int64_t>(P.Y, 0, n));
  const double dn = static_cast<double>(n);
  const TDoublePoint nw = RelativeToDegrees(DoublePoint(x / dn, y / dn), AEarthType);
  // The south-east corner is the origin of the diagonal neighbour. On the sphere, tile (0, 0) at
  // zoom 1 runs from about (-180, 85.05) to (0, 0).
  const TDoublePoint se = RelativeToDegrees(DoublePoint((x + 1) / dn, (y + 1) / dn), AEarthType);
  return DoubleArea(nw, se);
}

TRect TLWTilesCoordinatesConverter::LatLonRectToTilesRectExt(
    const TDoubleArea& Area, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  const TDoubleArea d = LatLonRectToTilesRectDoubleExt(Area, AZoomLevel, AEarthType);
  const TPoint tl = PointFromDoublePoint(d.TopLeft(), prUseFloor);
  // Both corners are floored, so Right and Bottom name the tile that holds the south-east corner
  // and belong to the result; a loop over the tiles must include them.
  const TPoint br = PointFromDoublePoint(d.BottomRight(), prUseFloor);
  return TRect{tl.X, tl.Y, br.X, br.Y};
}

TRect TLWTilesCoordinatesConverter::LatLonRectToTilesRect(const TDoubleArea& Area,
                                                          int32_t AZoomLevel) const {
  return LatLonRectToTilesRectExt(Area, AZoomLevel, FEarthType);
}

TDoubleArea TLWTilesCoordinatesConverter::LatLonRectToTilesRectDoubleExt(
    const TDoubleArea& Area, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  return DoubleArea(LonLat2TileNumber(Area.TopLeft(), AZoomLevel, AEarthType),
                    LonLat2TileNumber(Area.BottomRight(), AZoomLevel, AEarthType));
}

TDoubleArea TLWTilesCoordinatesConverter::LatLonRectToTilesRectDouble(const TDoubleArea& Area,
                                                                      int32_t AZoomLevel) const {
  return LatLonRectToTilesRectDoubleExt(Area, AZoomLevel, FEarthType);
}

TDoubleArea TLWTilesCoordinatesConverter::TilesRectToLatLonRect(
    const TRect& Area, int32_t AZoomLevel, TTileServerEarthType AEarthType) const {
  // Right and Bottom are converted as the north-west corner of that tile, so here they act as
  // exclusive bounds. To cover a rectangle from LatLonRectToTilesRect in full, add 1 to both
  // first.
  return DoubleArea(
      TileNumber2LonLat(DoublePoint(Area.Left, Area.Top), AZoomLevel, AEarthType),
      TileNumber2LonLat(DoublePoint(Area.Right, Area.Bottom), AZoomLevel, AEarthType));
}

TDoublePoint TLWTilesCoordinatesConverter::DegreesToCartesian(const TDoublePoint& P) const {
  return DegreesToCartesian(P, FEarthSemiMajorAxis, FEcntrMajor);
}

TDoublePoint TLWTilesCoordinatesConverter::DegreesToCartesian(const TDoublePoint& P,
                                                              double ASemiMajor,
                                                              double AEcntrMajorSqrt) const {
  const double a = ASemiMajor;
  const double e = AEcntrMajorSqrt;
  const double phi = P.Y * kDegToRad;
  const double es = e * std::sin(phi);
  // The ellipsoidal Mercator formula before its logarithm. The factor with e / 2 is the flattening
  // correction and becomes 1 for e = 0.
  double v = std::tan((phi + kPi / 2) / 2) * std::pow((1 - es) / (1 + es), e / 2);
  // The tangent vanishes at latitude -90, where the logarithm would be minus infinity; the floor
  // of 1e-12 holds the northing at about -27.6 times the major axis.
  if (v <= 0) v = 1e-12;
  return {a * P.X * kDegToRad, a * std::log(v)};
}

TDoublePoint TLWTilesCoordinatesConverter::CartesianToDegrees(const TDoublePoint& P) const {
  return CartesianToDegrees(P, FEarthSemiMajorAxis, FEcntrMajor);
}

TDoublePoint TLWTilesCoordinatesConverter::CartesianToDegrees(const TDoublePoint& P,
                                                              double ASemiMajor,
                                                              double AEcntrMajorSqrt) const {
  const double a = ASemiMajor;
  const double e = AEcntrMajorSqrt;
  const double lon = P.X / a * kRadToDeg;
  // The fixed-point iteration only converges for northings of 0 and above (its slope is 1/E,
  // beyond 1 in the south, where it would run away to NaN and never stop): solve for |y| and
  // give the latitude the sign of y.
  const double q = std::fabs(P.Y / a);
  const double phi0 = 2 * std::atan(std::exp(q)) * kRadToDeg - 90;
  const double expQ = std::exp(2 * q);
  // Only a starting guess, an angle in radians; from the second round on s holds the sine computed
  // in the round before.
  double s = phi0 * kDegToRad;
  double previous = phi0;
  double lat = phi0;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double next = 1 - (s + 1) * std::pow((1 - e * s) / (1 + e * s), e) / expQ;
    // The test works on degrees, so the loop stops when the latitude moves by less than 1e-6
    // degrees. A northing of 0 settles at once: s is 0, expQ is 1 and next is 0.
    lat = std::asin(next) * kRadToDeg;
    if (!(std::fabs(lat - previous) >= 1e-6)) break;  // settled, or not a number
    previous = lat;
    s = next;
  }
  return {lon, P.Y < 0 ? -lat : lat};
}

uint8_t TLWTilesCoordinatesConverter::GetOptimalZoomLevelByBounds(
    const TArrayDoublePoint4& AMapArea) const {
  // Only the latitudes of the corners decide this zoom; the longitudes and the screen play no
  // part.
  double minY = 2147483647.0;
  double maxY = -2147483647.0;
  for (const TDoublePoint& p : AMapArea) {
    if (p.Y < minY) minY = p.Y;
    if (p.Y > maxY) maxY = p.Y;
  }
  // A zero span has no logarithm: Round raises the range error.
  int64_t zoom = 11 - Round(std::log2(std::fabs(maxY - minY)));
  // A latitude span of 8 gives 11 - 3 = 8 and one of 0.5 gives 12. Spans so small that the formula
  // reaches 23 or more get zoom 1.
  if (zoom >= 23) zoom = 1;
  if (zoom < 0 || zoom > 255) rangeError();
  return static_cast<uint8_t>(zoom);
}

uint8_t TLWTilesCoordinatesConverter::GetOptimalZoomLevelByBounds(
    const TArrayDoublePoint4& AMapArea, TTileServerEarthType AEarthType, const TRect& AScreenSize,
    int32_t /*ADpi*/) const {
  const double inf = std::numeric_limits<double>::infinity();
  double minX = inf;
  double maxX = -inf;
  double minY = inf;
  double maxY = -inf;
  // std::fmin and std::fmax skip NaN, so a corner that failed to convert would vanish from the
  // extent unnoticed; the flag records it.
  bool converted = true;
  for (const TDoublePoint& p : AMapArea) {
    const TDoublePoint r = DegreesToRelative(p, AEarthType);
    if (std::isnan(r.X) || std::isnan(r.Y)) converted = false;
    minX = std::fmin(minX, r.X);
    maxX = std::fmax(maxX, r.X);
    minY = std::fmin(minY, r.Y);
    maxY = std::fmax(maxY, r.Y);
  }
  if (!converted) rangeError();
  const double dX = maxX - minX;
  const double dY = maxY - minY;
  const double w = static_cast<double>(int64_t{AScreenSize.Right} - AScreenSize.Left);
  const double h = static_cast<double>(int64_t{AScreenSize.Bottom} - AScreenSize.Top);
  const double ts = FTileSize;
  // Ceil raises the range error for a zero or inverted span or screen (no logarithm).
  const int64_t zx = Ceil(std::log2(w / ts / dX));
  const int64_t zy = Ceil(std::log2(h / ts / dY));
  if (zx < 0 || zx > 255 || zy < 0 || zy > 255) rangeError();
  // The smaller zoom suits the tighter axis; a result above 23 is refused by CheckZoomLevel, not
  // reduced.
  return CheckZoomLevel(static_cast<int32_t>(std::min(zx, zy)));
}

double TLWTilesCoordinatesConverter::GetResolutionAtZoomLevel(int32_t AZoomLevel, int32_t /*ADpi*/,
                                                              double ALat,
                                                              double ASemiMajor) const {
  const double n = std::ldexp(1.0, zoomByte(AZoomLevel));
  // Metres on the ground per pixel: the length of the parallel at ALat divided by the pixels
  // across the world. With a radius of 6378137, 256 pixel tiles, zoom 0 and the equator it is
  // about 156543 m. The tile size is used as it is here, not rounded to a power of two as in
  // pixelsAt.
  return std::cos(ALat * kDegToRad) * 2 * kPi * ASemiMajor / FTileSize / n;
}

double TLWTilesCoordinatesConverter::CalcTrueScaleAtZoomLevel(double ALat, double ASemiMajor,
                                                              int32_t AZoomLevel,
                                                              int32_t ADpi) const {
  const uint8_t z = CheckZoomLevel(AZoomLevel);
  // Dots per inch times inches per metre gives dots per metre; times metres per pixel this is the
  // scale's denominator, about 591.66 million for the figures of zoom 0 at 96 dpi on the equator.
  return ADpi * kInchesPerMetre * GetResolutionAtZoomLevel(z, ADpi, ALat, ASemiMajor);
}

double TLWTilesCoordinatesConverter::CalcTrueScaleAtZoomLevel(const TArrayDoublePoint4& AArea,
                                                              double ASemiMajor, int32_t AZoomLevel,
                                                              int32_t ADpi) const {
  // The mean latitude of corners 0 and 2, so these two must be opposite corners of the area. The
  // sign is dropped because the cosine is the same on both hemispheres.
  double lat = std::fabs((AArea[0].Y + AArea[2].Y) / 2);
  if (std::isinf(lat)) lat = 0;
  // The zoom goes straight to GetResolutionAtZoomLevel, so levels up to 255 are accepted here,
  // unlike the overload for a single latitude.
  return ADpi * kInchesPerMetre * GetResolutionAtZoomLevel(AZoomLevel, ADpi, lat, ASemiMajor);
}

double TLWTilesCoordinatesConverter::CalcScaleAtZoomLevel(double ASemiMajor, int32_t AZoomLevel,
                                                          int32_t ADpi) const {
  const uint8_t z = CheckZoomLevel(AZoomLevel);
  // Latitude 0 gives the scale along the equator, the same for the whole map;
  // CalcTrueScaleAtZoomLevel shrinks it by the cosine of the latitude.
  return ADpi * kInchesPerMetre * GetResolutionAtZoomLevel(z, ADpi, 0, ASemiMajor);
}

}  // namespace orvane
