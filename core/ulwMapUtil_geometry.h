// Plane geometry and tile coordinate converter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Integer and float plane points and rectangles of the drawing framework.
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};
struct TPointF {
  float X = 0;
  float Y = 0;
  bool operator==(const TPointF&) const = default;
};
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  bool operator==(const TRectF&) const = default;
};

// ---- Building and rounding plane records -----------------------------------------------------
TDoublePoint DoublePoint(double X, double Y);
TDoubleArea DoubleArea(double Left, double Top, double Right, double Bottom);
TDoubleArea DoubleArea(const TDoublePoint& TopLeft, const TDoublePoint& BottomRight);
TDoubleArea DoubleArea(const TRect& R);
#if !LW_VCL
TDoubleArea DoubleArea(const TRectF& R);
#endif
// P rounded by Rounding (prUseRound rounds halves to even). ERangeError when a coordinate is NaN
// or its rounded value does not fit in 32 bits.
TPoint PointFromDoublePoint(const TDoublePoint& P, TPointRounding Rounding);
// (rounding(P.X + Delta.X), rounding(P.Y + Delta.Y)), with the same range check.
TPoint PointFromDoublePointExt(const TDoublePoint& P, const TDoublePoint& Delta,
                               TPointRounding Rounding);

// ---- Plane geometry ----------------------------------------------------------------------------
// Coordinates are in any plane unit; "the segment" runs from (X1, Y1) to (X2, Y2).
double distance2d(double X1, double Y1, double X2, double Y2);
// The distance rounded half to even; ERangeError beyond 32 bits.
int32_t distance2d(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
double SqLineMagnitude(double X1, double Y1, double X2, double Y2);
// Exact in 64 bits: points of a world at zoom 22-23 lie farther apart than 32 bits can square.
// EIntOverflow when the sum exceeds 64 bits (only for points nearly 2^32 apart on both axes).
int64_t SqLineMagnitude(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Distance from P to the segment, or -1 when the segment is shorter than 1e-6 (squared length
// below 1e-12) or the distance is not a number (NaN input). The nearest point goes to Nx, Ny
// (0, 0 when the result is -1). A projection below U = 1e-6 or beyond the end is measured to the
// nearer end point (P2 on a tie).
double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2);
double DistancePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                         double& Nx, double& Ny);
// The squared distance of DistancePointLine (same rules, -1 alike); Nx and Ny are not written.
double MagnitudePointLine(double Px, double Py, double X1, double Y1, double X2, double Y2,
                          double& Nx, double& Ny);
// True when the cross product (X2 - X1)(Y3 - Y1) - (X3 - X1)(Y2 - Y1) is exactly 0.
bool Collinear(double X1, double Y1, double X2, double Y2, double X3, double Y3);
// True when the rectangles share an area; rectangles that only touch do not overlap.
bool RectanglesOverlap(const TRect& R1, const TRect& R2);
// Intersection (X, Y) of the infinite lines through points 1-2 and 3-4; returns the parameter t
// of that point along 1-2. Parallel lines (and NaN input) give 0 with X, Y := point 3 when points
// 1, 2, 3 are collinear, else point 4.
double IntersectPoint(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                      double X4, double Y4, double& X, double& Y);
// 0 when the lines through 1-2 and 3-4 meet inside the bounding box of segment 1-2 (the second
// segment's extent is not tested), else 1. Parallel lines (and NaN input) give 1 with X, Y
// unwritten.
int32_t point_inter_2_lines(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                            double X4, double Y4, double& X, double& Y);
// Cohen-Sutherland clipping to the window XMin..XMax x YMin..YMax. True when part of the segment
// lies in the window, with P1 and P2 moved onto its edges (rounded half to even). False leaves
// P1 and P2 unchanged; P2Outside is written (P2 lies outside the window) unless both points lie
// off the same side of the window.
bool ClipLine(TPoint& P1, TPoint& P2, int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax,
              bool& P2Outside);
// Turns R's top-left and bottom-right corners by Angle degrees about the rectangle's centre
// (integer centre). ERangeError when a corner leaves the 32-bit range.
void RotateRect(TRect& R, int32_t Angle);
// Douglas-Peucker thinning of an integer polyline: a point is kept when it lies farther than
// Tolerance (strictly) from the chord of its range, measured to the foot point rounded to whole
// pixels. Squared distances are exact for any 32-bit coordinates, and the ranges are walked
// with an explicit stack, so the depth of the split does not depend on the call stack.
// Simple receives the kept points in order and is resized to their number, which is returned;
// fewer than two points give 0 and an empty Simple.
int32_t PolySimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                          std::vector<TPoint>& Simple);
// The same rule marking the kept points in Marker: the first and last entries are set, the
// others are set where a point is kept and left as the caller had them otherwise. Fewer than two
// points do nothing; ERangeError when Marker is shorter than Orig.
void PolyMarkerSimplifyInt2D(double Tolerance, const std::vector<TPoint>& Orig,
                             std::vector<bool>& Marker);

// Integer sine and cosine tables for drawing circles: entry i holds round(sin((i - 1) degrees)
// x 1000) and round(cos((i - 1) degrees) x 1000), so entry 0 is -1 degree and entry 1 is 0.
// Built when the library loads.
extern const std::array<int32_t, 360> _Sin360;
extern const std::array<int32_t, 360> _cos360;

// ---- Tile coordinate converter -----------------------------------------------------------------
// Converts between degrees (X longitude, Y latitude), the relative world square (0..1, Y from the
// north), fractional tile positions (relative x 2^z) and pixels (relative x P(z) with
// P(z) = 2^(z + round(log2 tile size))), for a tile grid laid on a sphere or on an ellipsoid, and
// between degrees and Mercator metres ("Cartesian").
//
// Zoom arguments: an operation that checks the zoom raises Exception "TLWTilesCoordinatesConverter:
// too great zoom level: N" above 23 and ERangeError below 0; the others accept 0..255 and raise
// ERangeError outside it. The tile-number operations take a zoom above 23 as a pixel-level zoom
// and use zoom - 8.
//
// A position that cannot be converted (infinite or NaN degrees, or the earth type etUnknown
// passed to a dispatching operation) comes back as NaN, NaN, and so do the results built on it;
// roundings of such a result raise ERangeError.
class TLWTilesCoordinatesConverter {
public:
  // EAssertionFailed "TLWTilesCoordinatesConverter: invalid Earth type" for etUnknown.
  TLWTilesCoordinatesConverter(double ASemiMajor, double ASemiMinor,
                               TTileServerEarthType AEarthType, int32_t ATileSize);

  // X = semi-major axis, Y = semi-minor axis, in metres; the eccentricity follows.
  void SetEarthDimentions(const TDoublePoint& Value);
  TDoublePoint GetEarthDimentions() const;
  // EAssertionFailed for etUnknown (the model is kept).
  void SetEarthType(TTileServerEarthType Value);
  // First eccentricity e = sqrt(a^2 - b^2) / a.
  double GetEcntrMajor() const;
  void SetTileSize(int32_t Value);

  // The zoom as a byte after the zoom check.
  uint8_t CheckZoomLevel(int32_t AZoomLevel) const;
  // 2^z (ERangeError beyond 2^62).
  int64_t GetTilesAtZoom(int32_t AZoomLevel) const;
  // World width in pixels, P(z), exact in 64 bits (2^(z + log2 tile size)); the largest 64-bit
  // value when it would not fit.
  int64_t GetPixelsAtZoomLevel(int32_t AZoomLevel) const;
  double GetPixelsAtZoomLevelDouble(int32_t AZoomLevel) const;

  TDoublePoint DegreesToRelative(const TDoublePoint& P, TTileServerEarthType AEarthType) const;
  TDoublePoint RelativeToDegrees(const TDoublePoint& P, TTileServerEarthType AEarthType) const;

  TDoublePoint PixelPos2RelativePos(const TDoublePoint& XY, int32_t AZoom) const;
  TDoublePoint PixelPos2RelativePos(const TPoint& XY, int32_t AZoom) const;
#if !LW_VCL
  TDoublePoint PixelPos2RelativePos(const TPointF& XY, int32_t AZoom) const;
#endif
  TDoublePoint Relative2PixelPos(const TDoublePoint& XY, int32_t AZoom) const;

  TDoublePoint DegreesToPixels(const TDoublePoint& APnt, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
#if !LW_VCL
  TPointF DegreesToPixelsF(const TDoublePoint& APnt, int32_t AZoomLevel,
                           TTileServerEarthType AEarthType) const;
#endif
  TDoublePoint PixelsToDegrees(const TPoint& APnt, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
  TDoublePoint PixelsToDegreesD(const TDoublePoint& APnt, int32_t AZoomLevel,
                                TTileServerEarthType AEarthType) const;
#if !LW_VCL
  // The point is first rounded (halves to even) to whole pixels.
  TDoublePoint PixelsToDegreesF(const TPointF& APnt, int32_t AZoomLevel,
                                TTileServerEarthType AEarthType) const;
#endif

  // Fractional tile position of a position (the two names are the same operation).
  TDoublePoint LonLat2TileNumber(const TDoublePoint& P, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileNumberByLonLat(const TDoublePoint& P, int32_t AZoomLevel,
                                     TTileServerEarthType AEarthType) const;
  // The tile containing a position (tile position rounded down).
  TPoint GetTilePosByLatLonPos(const TDoublePoint& P, int32_t AZoomLevel,
                               TTileServerEarthType AEarthType) const;
  // Degrees of a tile position, not clamped to the grid (a whole tile number gives the tile's
  // north-west corner).
  TDoublePoint TileNumber2LonLat(const TDoublePoint& P, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileOrigin(const TPoint& P, int32_t AZoomLevel,
                             TTileServerEarthType AEarthType) const;
  TDoublePoint GetTileOrigin(const TDoublePoint& P, int32_t AZoomLevel,
                             TTileServerEarthType AEarthType) const;
  // Degrees of a tile: Left, Top = north-west corner, Right, Bottom = south-east corner. The tile
  // number is first clamped to 0..2^z on each axis.
  TDoubleArea GetTileBounds(const TPoint& P, int32_t AZoomLevel,
                            TTileServerEarthType AEarthType) const;
  // Tile numbers of a box in degrees (each corner rounded down); the forms without Ext use the
  // converter's earth type.
  TRect LatLonRectToTilesRectExt(const TDoubleArea& Area, int32_t AZoomLevel,
                                 TTileServerEarthType AEarthType) const;
  TRect LatLonRectToTilesRect(const TDoubleArea& Area, int32_t AZoomLevel) const;
  TDoubleArea LatLonRectToTilesRectDoubleExt(const TDoubleArea& Area, int32_t AZoomLevel,
                                             TTileServerEarthType AEarthType) const;
  TDoubleArea LatLonRectToTilesRectDouble(const TDoubleArea& Area, int32_t AZoomLevel) const;
  // Degrees of the two corners of a box of tile positions.
  TDoubleArea TilesRectToLatLonRect(const TRect& Area, int32_t AZoomLevel,
                                    TTileServerEarthType AEarthType) const;

  // Mercator metres <-> degrees on the ellipsoid of the fields, or of the semi-major axis and
  // eccentricity given.
  TDoublePoint DegreesToCartesian(const TDoublePoint& P) const;
  TDoublePoint DegreesToCartesian(const TDoublePoint& P, double ASemiMajor,
                                  double AEcntrMajorSqrt) const;
  TDoublePoint CartesianToDegrees(const TDoublePoint& P) const;
  TDoublePoint CartesianToDegrees(const TDoublePoint& P, double ASemiMajor,
                                  double AEcntrMajorSqrt) const;

  // A zoom from the latitude span of the four points alone: 11 - round(log2(span)), 1 instead of
  // 23 or more. ERangeError for a zero span or a result outside 0..255.
  uint8_t GetOptimalZoomLevelByBounds(const TArrayDoublePoint4& AMapArea) const;
  // The zoom at which the area first fills the screen (ADpi is not used). ERangeError when either
  // axis gives no zoom in 0..255; the result passes the zoom check.
  uint8_t GetOptimalZoomLevelByBounds(const TArrayDoublePoint4& AMapArea,
                                      TTileServerEarthType AEarthType, const TRect& AScreenSize,
                                      int32_t ADpi) const;
  // Scale denominator at a latitude (zoom checked), at the mean latitude of the area's first and
  // third points (zoom not checked), and at the equator (zoom checked).
  double CalcTrueScaleAtZoomLevel(double ALat, double ASemiMajor, int32_t AZoomLevel,
                                  int32_t ADpi) const;
  double CalcTrueScaleAtZoomLevel(const TArrayDoublePoint4& AArea, double ASemiMajor,
                                  int32_t AZoomLevel, int32_t ADpi) const;
  double CalcScaleAtZoomLevel(double ASemiMajor, int32_t AZoomLevel, int32_t ADpi) const;
  // Ground metres per pixel at a latitude (ADpi is not used).
  double GetResolutionAtZoomLevel(int32_t AZoomLevel, int32_t ADpi, double ALat,
                                  double ASemiMajor) const;

private:
  double pixelsAt(int32_t AZoomLevel) const;
  uint8_t tileZoom(int32_t AZoomLevel) const;

  double FEarthSemiMajorAxis;
  double FEarthSemiMinorAxis;
  double FEcntrMajor;
  TTileServerEarthType FEarthType;
  int32_t FTileSize;
};

}  // namespace orvane
ORVANE_PUBLIC_END
