// Vector paths of the drawing canvas: a list of moves, lines, cubic curves and closes in float
// coordinates, with the affine transform used by the canvas, bounds, fitting into a rectangle, and
// the SVG path syntax (our own parser: M L H V C S Q T A Z, their relative forms, implicit
// repeats and elliptical arcs, which become cubic curves).
//
// These are the platform's path types; the drawing canvas (rendering/lwCanvas.h) fills and strokes
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ulwMapUtil_geometry.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---------------------------------------------------------------------------------------------
// An affine transform as the platform's 3 x 3 matrix for row vectors: a point (x, y) becomes
// (x m11 + y m21 + m31, x m12 + y m22 + m32). A * B applies A first, then B.
struct TMatrix {
  double m11 = 1, m12 = 0, m13 = 0;
  double m21 = 0, m22 = 1, m23 = 0;
  double m31 = 0, m32 = 0, m33 = 1;

  static TMatrix Identity() { return {}; }
  // Turns by Angle radians; with y pointing down a positive angle turns clockwise on screen.
  static TMatrix CreateRotation(double Angle);
  static TMatrix CreateTranslation(double DX, double DY);
  static TMatrix CreateScaling(double SX, double SY);

  TMatrix operator*(const TMatrix& B) const;
  bool operator==(const TMatrix&) const = default;

  TPointF Transform(const TPointF& P) const;
  void Transform(double& X, double& Y) const;
  // True when every coefficient is finite and the transform can be inverted.
  bool IsInvertible() const;
  // True when the transform keeps the axes: no rotation or shear (scaling and translation only).
  bool IsAxisAligned() const { return m12 == 0 && m21 == 0; }
};

// ---------------------------------------------------------------------------------------------
// Path data text that cannot be read.
class EPathDataError : public Exception {
public:
  using Exception::Exception;
};

enum class TPathPointKind : uint8_t { MoveTo, LineTo, CurveTo, Close };

struct TPathPoint {
  TPathPointKind Kind = TPathPointKind::MoveTo;
  TPointF Point;
  bool operator==(const TPathPoint&) const = default;
};

// A path. A cubic curve is stored as three CurveTo entries: both control points, then the end
// point. A Close entry repeats the start of its figure; drawing that follows a Close without a
// MoveTo starts there.
class TPathData {
public:
  // Longest path text setData reads (bytes); longer texts are refused.
  static constexpr size_t MaxDataLength = size_t{8} << 20;

  TPathData() = default;
  // Reads SVG path data (see setData).
  explicit TPathData(std::string_view Data) { setData(Data); }

  void MoveTo(const TPointF& P);
  // A LineTo or CurveTo on an empty path starts with an implicit MoveTo to (0, 0).
  void LineTo(const TPointF& P);
  void CurveTo(const TPointF& Control1, const TPointF& Control2, const TPointF& EndPoint);
  // A quadratic curve, stored as the equivalent cubic curve.
  void QuadCurveTo(const TPointF& Control, const TPointF& EndPoint);
  // Closes the current figure; nothing on an empty path or right after another Close.
  void ClosePath();
  // Closed figures: an ellipse inscribed in the rectangle (four cubic arcs, clockwise from the
  // right-hand point), and a rectangle whose corners are elliptic arcs of radii RX and RY (each
  // limited to half the side; 0 gives sharp corners).
  void AddEllipse(const TRectF& R);
  void AddRectangle(const TRectF& R, float RX = 0, float RY = 0);
  void Clear() { FPoints.clear(); }

  bool IsEmpty() const { return FPoints.empty(); }
  size_t Count() const { return FPoints.size(); }
  const TPathPoint& operator[](size_t I) const { return FPoints[I]; }
  const std::vector<TPathPoint>& Points() const { return FPoints; }
  // The current point: where the next LineTo starts ((0, 0) for an empty path).
  TPointF LastPoint() const;
  bool operator==(const TPathData&) const = default;

  // The smallest rectangle holding the drawn outline (curves by their extremes, not by their
  // control points); all zero for an empty path.
  TRectF GetBounds() const;
  // Maps the bounds onto R: each axis is scaled and moved independently, so the path fills R
  // exactly. An axis on which the path has no extent is only moved, to the middle of R.
  void FitToRect(const TRectF& R);
  void ApplyMatrix(const TMatrix& M);
  void Translate(float DX, float DY);
  void Scale(float SX, float SY);
  // True when every coordinate is a finite number.
  bool IsFinite() const;

  // SVG path data. Reading replaces the path; on an error EPathDataError names the problem and
  // its character position (1-based), and the path is left as it was. Writing gives absolute
  // M, L, C and Z commands with the shortest decimal form of each coordinate.
  void setData(std::string_view Data);
  std::string Data() const;

private:
  void ensureStarted();
  std::vector<TPathPoint> FPoints;
};

}  // namespace orvane
ORVANE_PUBLIC_END
