/*
 * Stores a vector path as a flat list of tagged points and builds, measures, transforms, parses
 * and prints it. Building calls append to FPoints, and curved input, be it ellipses, quadratics or
 * arcs, ends up as cubic entries of three consecutive CurveTo points. Parsing runs a one-pass
 * reader that drives the same building methods on a temporary path, which replaces the points only
 * after the whole text was accepted. Printing walks the list back into absolute commands. Bounds,
 * fitting and printing depend on the grouping of curve points by three and on each figure opening
 * with a MoveTo.
 */
#include "rendering/lwPathData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>
#include <utility>

#include "core/ulwMapUtil_ascii.h"

namespace orvane {

// ---------------------------------------------------------------------------------------------
// TMatrix

TMatrix TMatrix::CreateRotation(double Angle) {
  // Points are row vectors, so (1, 0) maps to (c, s): a positive angle turns the X axis towards
  // the Y axis. The cells not assigned here keep their defaults, and the factory functions count
  // on a default TMatrix being the identity.
  const double c = std::cos(Angle);
  const double s = std::sin(Angle);
  TMatrix m;
  m.m11 = c;
  m.m12 = s;
  m.m21 = -s;
  m.m22 = c;
  return m;
}

TMatrix TMatrix::CreateTranslation(double DX, double DY) {
  TMatrix m;
  m.m31 = DX;
  m.m32 = DY;
  return m;
}

TMatrix TMatrix::CreateScaling(double SX, double SY) {
  TMatrix m;
  m.m11 = SX;
  m.m22 = SY;
  return m;
}

// Because points multiply from the left, A * B applies A first and B second. Translation by (10,
// 0) times scaling by 2 sends the origin to (20, 0), while the reverse order sends it to (10, 0).
TMatrix TMatrix::operator*(const TMatrix& B) const {
  TMatrix r;
  r.m11 = m11 * B.m11 + m12 * B.m21 + m13 * B.m31;
  r.m12 = m11 * B.m12 + m12 * B.m22 + m13 * B.m32;
  r.m13 = m11 * B.m13 + m12 * B.m23 + m13 * B.m33;
  r.m21 = m21 * B.m11 + m22 * B.m21 + m23 * B.m31;
  r.m22 = m21 * B.m12 + m22 * B.m22 + m23 * B.m32;
  r.m23 = m21 * B.m13 + m22 * B.m23 + m23 * B.m33;
  r.m31 = m31 * B.m11 + m32 * B.m21 + m33 * B.m31;
  r.m32 = m31 * B.m12 + m32 * B.m22 + m33 * B.m32;
  r.m33 = m31 * B.m13 + m32 * B.m23 + m33 * B.m33;
  return r;
}

// Computes in double and narrows to float only at the end, through the two-reference overload.
TPointF TMatrix::Transform(const TPointF& P) const {
  double x = P.X;
  double y = P.Y;
  Transform(x, y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

void TMatrix::Transform(double& X, double& Y) const {
  // Both results are computed before either argument is overwritten, since y still needs the
  // incoming X. The third column is not used, so the matrix is applied as an affine one.
  const double x = X * m11 + Y * m21 + m31;
  const double y = X * m12 + Y * m22 + m32;
  X = x;
  Y = y;
}

// Tests only the six affine cells. A NaN or infinity in one of them gives false, and so does a
// determinant that overflows although each cell is finite, as with a scale of 1e200 on both axes.
// The comparison with zero is exact, so a tiny determinant still counts as invertible.
bool TMatrix::IsInvertible() const {
  const double c[] = {m11, m12, m21, m22, m31, m32};
  for (double v : c) {
    if (!std::isfinite(v)) return false;
  }
  const double det = m11 * m22 - m12 * m21;
  return std::isfinite(det) && det != 0;
}

// ---------------------------------------------------------------------------------------------
// Building

void TPathData::ensureStarted() {
  // A segment needs a figure to belong to, so drawing into an empty path first opens one at the
  // origin. This matches LastPoint, which reports (0, 0) for an empty path.
  if (FPoints.empty()) FPoints.push_back({TPathPointKind::MoveTo, {0, 0}});
}

void TPathData::MoveTo(const TPointF& P) { FPoints.push_back({TPathPointKind::MoveTo, P}); }

void TPathData::LineTo(const TPointF& P) {
  ensureStarted();
  FPoints.push_back({TPathPointKind::LineTo, P});
}

void TPathData::CurveTo(const TPointF& Control1, const TPointF& Control2, const TPointF& EndPoint) {
  // A curve is three entries of the same kind with the end point last. GetBounds and Data read
  // them as a group, so they must stay adjacent and in this order.
  ensureStarted();
  FPoints.push_back({TPathPointKind::CurveTo, Control1});
  FPoints.push_back({TPathPointKind::CurveTo, Control2});
  FPoints.push_back({TPathPointKind::CurveTo, EndPoint});
}

// Raises the quadratic to a cubic of the same shape by placing each control point two thirds of
// the way from an end point to the quadratic control. From (0, 0) with control (3, 3) to (6, 0)
// the cubic controls are (2, 2) and (4, 2). On an empty path the start is (0, 0), the same point
// CurveTo then inserts.
void TPathData::QuadCurveTo(const TPointF& Control, const TPointF& EndPoint) {
  const TPointF p0 = LastPoint();
  const TPointF c1{p0.X + 2.0f / 3.0f * (Control.X - p0.X), p0.Y + 2.0f / 3.0f * (Control.Y - p0.Y)};
  const TPointF c2{EndPoint.X + 2.0f / 3.0f * (Control.X - EndPoint.X),
                   EndPoint.Y + 2.0f / 3.0f * (Control.Y - EndPoint.Y)};
  CurveTo(c1, c2, EndPoint);
}

void TPathData::ClosePath() {
  // Closing an empty path or closing twice in a row adds nothing.
  if (FPoints.empty() || FPoints.back().Kind == TPathPointKind::Close) return;
  // The Close entry carries the start of its figure, which becomes the current point.
  TPointF start{};
  // Searches backwards for the nearest MoveTo. If drawing went on after an earlier Close without a
  // new MoveTo, that same start is found again, which agrees with the current point the earlier
  // Close left behind.
  for (size_t i = FPoints.size(); i-- > 0;) {
    if (FPoints[i].Kind == TPathPointKind::MoveTo) {
      start = FPoints[i].Point;
      break;
    }
  }
  FPoints.push_back({TPathPointKind::Close, start});
}

TPointF TPathData::LastPoint() const { return FPoints.empty() ? TPointF{} : FPoints.back().Point; }

namespace {
constexpr float kKappa = 0.5522847498f;  // control distance of a quarter circle, per unit radius

// Swaps reversed edges so that widths and heights are not negative, which the radius arithmetic of
// the shape builders relies on.
TRectF pathNormalized(const TRectF& R) {
  return {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
          std::max(R.Top, R.Bottom)};
}
}  // namespace

// Four quarter curves starting at the middle of the right edge and passing through bottom, left
// and top. AddRectangle runs round in the same direction, so both shapes have the same winding.
void TPathData::AddEllipse(const TRectF& R) {
  const TRectF n = pathNormalized(R);
  const float cx = (n.Left + n.Right) / 2;
  const float cy = (n.Top + n.Bottom) / 2;
  const float rx = (n.Right - n.Left) / 2;
  const float ry = (n.Bottom - n.Top) / 2;
  const float kx = rx * kKappa;
  const float ky = ry * kKappa;
  MoveTo({n.Right, cy});
  CurveTo({n.Right, cy + ky}, {cx + kx, n.Bottom}, {cx, n.Bottom});
  CurveTo({cx - kx, n.Bottom}, {n.Left, cy + ky}, {n.Left, cy});
  CurveTo({n.Left, cy - ky}, {cx - kx, n.Top}, {cx, n.Top});
  CurveTo({cx + kx, n.Top}, {n.Right, cy - ky}, {n.Right, cy});
  ClosePath();
}

void TPathData::AddRectangle(const TRectF& R, float RX, float RY) {
  const TRectF n = pathNormalized(R);
  // The sign of a radius is ignored and its size is capped at half the side, so opposite corners
  // cannot overlap. A 10 by 4 rectangle with radii 8 and 8 gets 5 and 2, which leaves the straight
  // edges with no length.
  RX = std::min(std::fabs(RX), (n.Right - n.Left) / 2);
  RY = std::min(std::fabs(RY), (n.Bottom - n.Top) / 2);
  // Written as a negated comparison so that a NaN radius also takes the square-corner branch. One
  // zero radius is enough to make all the corners square.
  if (!(RX > 0) || !(RY > 0)) {
    MoveTo({n.Left, n.Top});
    LineTo({n.Right, n.Top});
    LineTo({n.Right, n.Bottom});
    LineTo({n.Left, n.Bottom});
    ClosePath();
    return;
  }
  // Distance of a control point from the rectangle's corner, not from the start of the curve,
  // hence 1 - kKappa.
  const float kx = RX * (1 - kKappa);
  const float ky = RY * (1 - kKappa);
  MoveTo({n.Left + RX, n.Top});
  LineTo({n.Right - RX, n.Top});
  CurveTo({n.Right - kx, n.Top}, {n.Right, n.Top + ky}, {n.Right, n.Top + RY});
  LineTo({n.Right, n.Bottom - RY});
  CurveTo({n.Right, n.Bottom - ky}, {n.Right - kx, n.Bottom}, {n.Right - RX, n.Bottom});
  LineTo({n.Left + RX, n.Bottom});
  CurveTo({n.Left + kx, n.Bottom}, {n.Left, n.Bottom - ky}, {n.Left, n.Bottom - RY});
  LineTo({n.Left, n.Top + RY});
  CurveTo({n.Left, n.Top + ky}, {n.Left + kx, n.Top}, {n.Left + RX, n.Top});
  ClosePath();
}

// ---------------------------------------------------------------------------------------------
// Geometry

namespace {
// Extremes of one axis of a cubic curve, added to lo/hi.
void cubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi) {
  // Coefficients of a*t^2 + b*t + c, the derivative of the curve divided by 3. Its roots are the
  // parameters where this axis can turn round. For 0, 10, 10, 0 they are a = 0, b = -20, c = 10,
  // giving t = 0.5 and the value 7.5, well inside the control value 10.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto take = [&](double t) {
    // Only interior turning points count, because the caller adds the end points itself. The
    // negated form also drops a NaN parameter.
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  // With a near zero the derivative is linear and the quadratic formula would divide by almost
  // nothing. If b vanishes as well, the derivative is constant and there is no turning point to
  // add.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) take(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means the axis runs in one direction throughout, so its extremes are the end
  // points.
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  take((-b + root) / (2 * a));
  take((-b - root) / (2 * a));
}
}  // namespace

// Gives the tight box of the drawn curves rather than of their control points. An empty path
// yields a default rectangle, and a MoveTo counts even when nothing is drawn from it.
TRectF TPathData::GetBounds() const {
  if (FPoints.empty()) return {};
  double l = FPoints[0].Point.X, r = l, t = FPoints[0].Point.Y, b = t;
  TPointF current{};
  for (size_t i = 0; i < FPoints.size(); ++i) {
    const TPathPoint& p = FPoints[i];
    // The size test keeps the reads at i + 1 and i + 2 inside the list. A curve group cut short
    // falls through and its entries are taken as plain points.
    if (p.Kind == TPathPointKind::CurveTo && i + 2 < FPoints.size()) {
      const TPointF& c1 = p.Point;
      const TPointF& c2 = FPoints[i + 1].Point;
      const TPointF& e = FPoints[i + 2].Point;
      cubicExtremes(current.X, c1.X, c2.X, e.X, l, r);
      cubicExtremes(current.Y, c1.Y, c2.Y, e.Y, t, b);
      l = std::min<double>(l, e.X);
      r = std::max<double>(r, e.X);
      t = std::min<double>(t, e.Y);
      b = std::max<double>(b, e.Y);
      current = e;
      // Skips the other two entries of the group; the loop's own increment then moves to the next
      // command.
      i += 2;
      continue;
    }
    l = std::min<double>(l, p.Point.X);
    r = std::max<double>(r, p.Point.X);
    t = std::min<double>(t, p.Point.Y);
    b = std::max<double>(b, p.Point.Y);
    current = p.Point;
  }
  return {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b)};
}

// Stretches each axis separately, so proportions are not kept. Bounds from 10 to 30 fitted to 0 to
// 100 give scale 5 and offset -50, so 10 lands on 0 and 30 on 100.
void TPathData::FitToRect(const TRectF& R) {
  if (FPoints.empty()) return;
  const TRectF b = GetBounds();
  const double bw = static_cast<double>(b.Right) - b.Left;
  const double bh = static_cast<double>(b.Bottom) - b.Top;
  const double rw = static_cast<double>(R.Right) - R.Left;
  const double rh = static_cast<double>(R.Bottom) - R.Top;
  TMatrix m;
  if (bw > 0) {
    m.m11 = rw / bw;
    m.m31 = R.Left - b.Left * m.m11;
  } else {
    // A path with no extent on this axis cannot be scaled without dividing by zero, so it keeps
    // scale 1 and is centred in the target. The vertical branch does the same.
    m.m31 = R.Left + rw / 2 - b.Left;
  }
  if (bh > 0) {
    m.m22 = rh / bh;
    m.m32 = R.Top - b.Top * m.m22;
  } else {
    m.m32 = R.Top + rh / 2 - b.Top;
  }
  ApplyMatrix(m);
}

void TPathData::ApplyMatrix(const TMatrix& M) {
  // Control points and Close entries are mapped too. An affine map of the control points maps the
  // whole curve, and the point stored in a Close stays equal to the start of its figure.
  for (TPathPoint& p : FPoints) p.Point = M.Transform(p.Point);
}

void TPathData::Translate(float DX, float DY) {
  for (TPathPoint& p : FPoints) {
    p.Point.X += DX;
    p.Point.Y += DY;
  }
}

void TPathData::Scale(float SX, float SY) {
  for (TPathPoint& p : FPoints) {
    p.Point.X *= SX;
    p.Point.Y *= SY;
  }
}

bool TPathData::IsFinite() const {
  for (const TPathPoint& p : FPoints) {
    if (!std::isfinite(p.Point.X) || !std::isfinite(p.Point.Y)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// SVG path data

namespace {

// Recursive-free reader for SVG path text: run picks a command letter, command consumes its
// argument sets, and each set is passed to the output path at once. Errors leave by exception, so
// the output may then hold a partial path. The current point is tracked here in double, so
// relative commands do not add up float rounding.
class TSvgPathReader {
public:
  TSvgPathReader(std::string_view Text, TPathData& Out) : s(Text), out(Out) {}

  void run() {
    // Checked before any scanning, so the work is bounded by the limit. The position reported is
    // that of the first character beyond it.
    if (s.size() > TPathData::MaxDataLength) {
      fail("path data longer than " + std::to_string(TPathData::MaxDataLength) + " characters",
           TPathData::MaxDataLength);
    }
    skipWsp();
    // Empty or all-blank text is valid and produces an empty path.
    if (pos == s.size()) return;
    if (s[pos] != 'M' && s[pos] != 'm') fail("path data must begin with a move command", pos);
    while (pos < s.size()) {
      const size_t at = pos;
      const char c = s[pos];
      if (!isCommand(c)) {
        if (atNumberStart()) fail("number without a command", at);
        fail(std::string("unexpected character '") + printable(c) + "'", at);
      }
      ++pos;
      skipWsp();
      command(c, at);
      skipWsp();
    }
  }

private:
  std::string_view s;
  size_t pos = 0;
  TPathData& out;
  // Start values of zero make a leading relative "m" behave like an absolute one.
  double cx = 0, cy = 0;         // current point
  double sx = 0, sy = 0;         // start of the current figure
  double qx = 0, qy = 0;         // last control point (for S and T)
  char last = 0;                 // last command, upper case

  [[noreturn]] static void fail(const std::string& what, size_t at) {
    // Positions are kept from zero inside the reader and reported from one.
    throw EPathDataError("Invalid path data: " + what + " at character " + std::to_string(at + 1));
  }

  static std::string printable(char c) {
    // The conversion to unsigned keeps bytes above 0x7F from becoming negative, which would break
    // the range test and the table index. Such bytes and control characters are shown as hex, for
    // example \x0A for a line feed.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    static const char hex[] = "0123456789ABCDEF";
    return std::string("\\x") + hex[u >> 4] + hex[u & 15];
  }

  static bool isCommand(char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
      case 'C': case 'c': case 'S': case 's': case 'Q': case 'q': case 'T': case 't':
      case 'A': case 'a': case 'Z': case 'z':
        return true;
      default:
        return false;
    }
  }

  static bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

  void skipWsp() {
    while (pos < s.size() && isWsp(s[pos])) ++pos;
  }

  bool atNumberStart() const {
    if (pos >= s.size()) return false;
    const char c = s[pos];
    return IsAsciiDigit(c) || c == '.' || c == '-' || c == '+';
  }

  // Separator between two arguments: white space with at most one comma.
  void separator() {
    skipWsp();
    if (pos < s.size() && s[pos] == ',') {
      ++pos;
      skipWsp();
    }
  }

  // Scans the extent of the number first and converts it afterwards, so it stops where the grammar
  // does: "1.5.5" reads as 1.5 and then .5, and "10-5" as 10 and then -5. pos moves only on
  // success.
  double number() {
    const size_t start = pos;
    size_t p = pos;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const size_t digitsFrom = p;
    size_t digits = 0;
    while (p < s.size() && IsAsciiDigit(s[p])) ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
      ++p;
      while (p < s.size() && IsAsciiDigit(s[p])) ++p, ++digits;
    }
    if (digits == 0) {
      if (start >= s.size()) fail("a number is missing at the end", start);
      fail("expected a number", start);
    }
    // An exponent belongs to the number only if at least one digit follows; otherwise the "e"
    // stays unread.
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
      size_t q = p + 1;
      if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
      if (q < s.size() && IsAsciiDigit(s[q])) {
        while (q < s.size() && IsAsciiDigit(s[q])) ++q;
        p = q;
      }
    }
    // from_chars takes no '+' sign.
    const char* first = s.data() + (s[start] == '+' ? digitsFrom : start);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, s.data() + p, value);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value))) {
      fail("number out of range", start);
    }
    // The conversion must use up exactly the characters scanned above, or the two would disagree
    // on where the next argument begins.
    if (ec != std::errc() || ptr != s.data() + p) fail("expected a number", start);
    pos = p;
    return value;
  }

  bool flag() {
    // Takes a single character, so flags may be run together with what follows: "0110 10" is flag
    // 0, flag 1, then the point 10, 10.
    if (pos < s.size() && (s[pos] == '0' || s[pos] == '1')) return s[pos++] == '1';
    fail("an arc flag must be 0 or 1", pos);
  }

  // Coordinates are computed in double but stored as float. The limit 3e38 lies just below the
  // largest float, so pt cannot overflow to infinity after this check.
  void checkPoint(double x, double y, size_t at) const {
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 3e38 || std::fabs(y) > 3e38) {
      fail("coordinates out of range", at);
    }
  }

  static TPointF pt(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }

  void command(char c, size_t at) {
    // run passes only letters accepted by isCommand, and in ASCII the lower-case ones lie 32 above
    // the upper-case ones.
    const bool rel = c >= 'a';
    const char up = static_cast<char>(rel ? c - 32 : c);
    if (up == 'Z') {
      out.ClosePath();
      // Drawing resumes from the start of the figure: after "m10 10 h5 z" a following "l1 0" ends
      // at (11, 10).
      cx = sx;
      cy = sy;
      last = 'Z';
      if (atNumberStart()) fail("numbers after a close command", pos);
      return;
    }
    char current = up;
    for (;;) {
      // Start of this argument set, so that a range error points to the offending set rather than
      // to the command letter.
      const size_t setAt = pos;
      // Read again for each set, because in a relative command every set is measured from the end
      // of the one before. Within one set all points share this origin.
      const double ox = rel ? cx : 0;
      const double oy = rel ? cy : 0;
      switch (current) {
        case 'M': {
          const double x = number() + ox;
          separator();
          const double y = number() + oy;
          checkPoint(x, y, setAt);
          out.MoveTo(pt(x, y));
          cx = sx = x;
          cy = sy = y;
          break;
        }
        case 'L': {
          const double x = number() + ox;
          separator();
          const double y = number() + oy;
          checkPoint(x, y, setAt);
          out.LineTo(pt(x, y));
          cx = x;
          cy = y;
          break;
        }
        case 'H': {
          const double x = number() + ox;
          checkPoint(x, cy, setAt);
          out.LineTo(pt(x, cy));
          cx = x;
          break;
        }
        case 'V': {
          const double y = number() + oy;
          checkPoint(cx, y, setAt);
          out.LineTo(pt(cx, y));
          cy = y;
          break;
        }
        case 'C': {
          double v[6];
          for (int i = 0; i < 6; ++i) {
            if (i) separator();
            v[i] = number() + (i % 2 ? oy : ox);
          }
          for (int i = 0; i < 6; i += 2) checkPoint(v[i], v[i + 1], setAt);
          out.CurveTo(pt(v[0], v[1]), pt(v[2], v[3]), pt(v[4], v[5]));
          // The second control point is remembered for a following S, which mirrors it.
          qx = v[2];
          qy = v[3];
          cx = v[4];
          cy = v[5];
          break;
        }
        case 'S': {
          double v[4];
          for (int i = 0; i < 4; ++i) {
            if (i) separator();
            v[i] = number() + (i % 2 ? oy : ox);
          }
          // Only a cubic just before supplies a control point to mirror; otherwise the first
          // control is the current point. With the current point (10, 0) and the last control (8,
          // 3) the mirrored one is (12, -3).
          const bool reflect = last == 'C' || last == 'S';
          const double c1x = reflect ? 2 * cx - qx : cx;
          const double c1y = reflect ? 2 * cy - qy : cy;
          // Mirroring can exceed the float range even when the numbers in the text do not, so the
          // derived point is checked as well.
          checkPoint(c1x, c1y, setAt);
          checkPoint(v[0], v[1], setAt);
          checkPoint(v[2], v[3], setAt);
          out.CurveTo(pt(c1x, c1y), pt(v[0], v[1]), pt(v[2], v[3]));
          qx = v[0];
          qy = v[1];
          cx = v[2];
          cy = v[3];
          break;
        }
        case 'Q': {
          double v[4];
          for (int i = 0; i < 4; ++i) {
            if (i) separator();
            v[i] = number() + (i % 2 ? oy : ox);
          }
          checkPoint(v[0], v[1], setAt);
          checkPoint(v[2], v[3], setAt);
          quad(v[0], v[1], v[2], v[3]);
          break;
        }
        case 'T': {
          const double x = number() + ox;
          separator();
          const double y = number() + oy;
          // Mirrors only after a quadratic command. quad stores the control used here, so a run of
          // T commands keeps mirroring the derived controls.
          const bool reflect = last == 'Q' || last == 'T';
          const double ctlx = reflect ? 2 * cx - qx : cx;
          const double ctly = reflect ? 2 * cy - qy : cy;
          checkPoint(ctlx, ctly, setAt);
          checkPoint(x, y, setAt);
          quad(ctlx, ctly, x, y);
          break;
        }
        case 'A': {
          const double rx = number();
          separator();
          const double ry = number();
          separator();
          const double rot = number();
          separator();
          const bool large = flag();
          separator();
          const bool sweep = flag();
          separator();
          const double x = number() + ox;
          separator();
          const double y = number() + oy;
          checkPoint(x, y, setAt);
          arc(rx, ry, rot, large, sweep, x, y, setAt);
          // arc reads the old current point as its start, so the new one is set only after the
          // call.
          cx = x;
          cy = y;
          break;
        }
        default:
          fail("unexpected command", at);
      }
      // Stores the command actually carried out, so extra pairs after a move are recorded as L. S
      // and T depend on this value.
      last = current;
      if (current == 'M') current = 'L';  // further pairs after a move are lines
      // Another argument set follows when a number comes next, possibly after one comma.
      skipWsp();
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
        skipWsp();
        // A comma promises another set, so "L1,1,Z" is rejected here instead of ending the
        // command.
        if (!atNumberStart()) fail("expected a number", pos);
        continue;
      }
      if (!atNumberStart()) break;
    }
  }

  // Same two-thirds conversion as QuadCurveTo, but in double and from the reader's own current
  // point. It stores the quadratic control, not the cubic ones, since that is what T has to
  // mirror.
  void quad(double ctlx, double ctly, double x, double y) {
    const double c1x = cx + 2.0 / 3.0 * (ctlx - cx);
    const double c1y = cy + 2.0 / 3.0 * (ctly - cy);
    const double c2x = x + 2.0 / 3.0 * (ctlx - x);
    const double c2y = y + 2.0 / 3.0 * (ctly - y);
    out.CurveTo(pt(c1x, c1y), pt(c2x, c2y), pt(x, y));
    qx = ctlx;
    qy = ctly;
    cx = x;
    cy = y;
  }

  // Elliptical arc from the current point to (x2, y2), as cubic curves of at most a quarter turn
  // each (endpoint to centre parameterisation of the SVG arc).
  void arc(double rx, double ry, double rotDeg, bool large, bool sweep, double x2, double y2, size_t at) {
    const double x1 = cx;
    const double y1 = cy;
    // An arc that ends where it starts draws nothing, and the centre would be undefined for it.
    if (x1 == x2 && y1 == y2) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // A flat ellipse is drawn as a straight line; going on would divide by the zero radius.
    if (rx == 0 || ry == 0) {
      out.LineTo(pt(x2, y2));
      return;
    }
    const double phi = std::fmod(rotDeg, 360.0) * std::numbers::pi / 180.0;
    const double cphi = std::cos(phi);
    const double sphi = std::sin(phi);
    const double dx2 = (x1 - x2) / 2;
    const double dy2 = (y1 - y2) / 2;
    // Half the chord, turned into the ellipse's own axes, where the rotation no longer matters.
    const double x1p = cphi * dx2 + sphi * dy2;
    const double y1p = -sphi * dx2 + cphi * dy2;
    // Above 1 the ellipse is too small to reach both points, so both radii grow by the square
    // root. Radius 1 from (0, 0) to (4, 0) gives lambda 4, and the radii become 2.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
      const double k = std::sqrt(lambda);
      rx *= k;
      ry *= k;
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
    const double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    // After the radii were enlarged the quotient should be zero, and rounding can push it just
    // below; the clamp keeps the square root from giving NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses of this size pass through both points, with centres on opposite sides of the
    // chord. The two flags together pick one through this sign.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double ccx = cphi * cxp - sphi * cyp + (x1 + x2) / 2;
    const double ccy = sphi * cxp + cphi * cyp + (y1 + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dtheta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // atan2 gives the shorter signed turn; a full turn is added or taken off when its direction
    // disagrees with the sweep flag. With sweep set, -90 degrees becomes 270.
    if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
    if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
    if (!std::isfinite(dtheta) || !std::isfinite(ccx) || !std::isfinite(ccy)) {
      fail("coordinates out of range", at);
    }
    // The small allowance stops rounding from splitting an exact quarter turn in two. A turn of
    // 270 degrees gives 3 segments. The finite check above must come first, as converting NaN or
    // infinity to int is undefined.
    const int segments = std::clamp(static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2) - 1e-9)), 1, 4);
    const double delta = dtheta / segments;
    // Control distance along the tangent for one segment. For a quarter turn it is about 0.5523,
    // the same figure as kKappa. A negative sweep makes it negative too, which points the tangents
    // the right way.
    const double t = 4.0 / 3.0 * std::tan(delta / 4);
    auto pointAt = [&](double a, double& px, double& py) {
      px = ccx + rx * std::cos(a) * cphi - ry * std::sin(a) * sphi;
      py = ccy + rx * std::cos(a) * sphi + ry * std::sin(a) * cphi;
    };
    auto derivAt = [&](double a, double& dx, double& dy) {
      dx = -rx * std::sin(a) * cphi - ry * std::cos(a) * sphi;
      dy = -rx * std::sin(a) * sphi + ry * std::cos(a) * cphi;
    };
    double a1 = theta1;
    double p1x = x1, p1y = y1;
    for (int i = 0; i < segments; ++i) {
      const double a2 = a1 + delta;
      double p2x, p2y, d1x, d1y, d2x, d2y;
      pointAt(a2, p2x, p2y);
      // The last segment ends on the exact point given, so rounding in the angles leaves no gap
      // before the next command.
      if (i == segments - 1) {
        p2x = x2;
        p2y = y2;
      }
      derivAt(a1, d1x, d1y);
      derivAt(a2, d2x, d2y);
      const double c1x = p1x + t * d1x, c1y = p1y + t * d1y;
      const double c2x = p2x - t * d2x, c2y = p2y - t * d2y;
      checkPoint(c1x, c1y, at);
      checkPoint(c2x, c2y, at);
      out.CurveTo(pt(c1x, c1y), pt(c2x, c2y), pt(p2x, p2y));
      a1 = a2;
      p1x = p2x;
      p1y = p2y;
    }
  }
};

void appendNumber(std::string& s, float v) {
  char buf[32];
  // to_chars without a precision writes the shortest text that reads back as the same float, and
  // it ignores the locale, so the decimal sign is always a point.
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec == std::errc()) s.append(buf, ptr);
}

}  // namespace

void TPathData::setData(std::string_view Data) {
  // Parsing into a temporary means that an EPathDataError leaves the present points untouched.
  TPathData parsed;
  TSvgPathReader(Data, parsed).run();
  FPoints = std::move(parsed.FPoints);
}

// Writes absolute commands only, for example "M0,0 L10,0 Z".
std::string TPathData::Data() const {
  std::string s;
  for (size_t i = 0; i < FPoints.size(); ++i) {
    const TPathPoint& p = FPoints[i];
    if (!s.empty()) s += ' ';
    switch (p.Kind) {
      case TPathPointKind::MoveTo:
        s += 'M';
        break;
      case TPathPointKind::LineTo:
        s += 'L';
        break;
      case TPathPointKind::CurveTo:
        s += 'C';
        // Writes the two control points and advances i past them, so the shared code below prints
        // the end point. The bound keeps i inside the list if the group is cut short.
        for (int k = 0; k < 2 && i + 1 < FPoints.size(); ++k, ++i) {
          appendNumber(s, FPoints[i].Point.X);
          s += ',';
          appendNumber(s, FPoints[i].Point.Y);
          s += ' ';
        }
        break;
      case TPathPointKind::Close:
        s += 'Z';
        // Z takes no coordinates, so this goes straight to the next entry and leaves out the
        // stored start point.
        continue;
    }
    appendNumber(s, FPoints[i].Point.X);
    s += ',';
    appendNumber(s, FPoints[i].Point.Y);
  }
  return s;
}

}  // namespace orvane
