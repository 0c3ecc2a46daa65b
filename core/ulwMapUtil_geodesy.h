// Geodesic computations.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Angles are decimal degrees, converted internally. Latitudes and longitudes are not range
// checked. Distances on the sphere use R = 6378.137 km unless stated otherwise. Every function is
// stateless and may be called from any thread.

// Radians to degrees in extended precision: x / pi * 180.
long double rad2deg(long double x);

// Quadrant arctangent with the range [-pi/2, 3pi/2): arctan(Y/X) for X > 0, arctan(Y/X) + pi for
// X < 0, and for X = 0 +pi/2 when Y >= 0, else -pi/2. NaN in either argument gives NaN.
// Note: inside namespace orvane an unqualified atan2 names this function; write std::atan2 for
// the runtime's (-pi, pi] one.
double atan2(double Y, double X);

// Great-circle (haversine) distance in km, R = 6378.137 km. Coincident points give 0; antipodal
// points give half the circumference (never NaN from rounding).
double DistanceFrom(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                    double dLongitudeEnd);
// The same distance by the two-argument arctangent, R = 6378.14 km.
double distance_ortho(double Lat1, double Lng1, double Lat2, double Lng2);

// Initial great-circle bearing rounded half to even, 0..359 (two identical points give 90, east).
// ERangeError when a coordinate is NaN.
int32_t bearing(double lat1, double lng1, double lat2, double lng2);
// Initial great-circle bearing in [0, 360) degrees; NaN for NaN input.
double dbearing(double lat1, double lng1, double lat2, double lng2);
// bearing(), with the haversine distance (km) in Distance.
int32_t BearingDistance(double lat1, double lng1, double lat2, double lng2, double& Distance);
// The 45-degree compass sector of dbearing(); each sector is open below and closed above, north
// takes both 22.5 and 337.5. ldUnknown when the bearing is not a number.
TLocationDirection LocationDirection(double lat1, double lng1, double lat2, double lng2);

// The point reached from (lat1, lon1) after meters along the great circle of initial bearing
// brng. The longitude is not brought back into -180..180 (it may lie up to 270 degrees east of
// lon1).
void LatLonFromDistanceBearing(double lat1, double lon1, double brng, double meters, double& lat2,
                               double& lon2);
// The same with a distance in km, on TLatLng records.
void LatLngFromBearingDistance(const TLatLng& From, double Bearing, double Distance, TLatLng& To);

// The box enclosing the circle of Radius km around (Lat, Lng). A box that holds a pole spans the
// latitudes up to that pole and the longitudes -180..180; a box across the antimeridian has
// lngSW > lngNE.
void boundingCoordinates(double Lat, double Lng, double Radius, double& latSW, double& lngSW,
                         double& latNE, double& lngNE);
// Area of a box in km2: its height along the meridian Lng2 times its width along the parallel
// Lat1 (both by DistanceFrom).
double BoundingArea(double Lat1, double Lng1, double Lat2, double Lng2);

// Altitude in metres of a viewpoint Range metres away at Tilt degrees from the vertical: the
// viewing height less the drop of the earth's curve (R = 6378200 m) at the horizontal distance.
double AltitudeFromRangeTilt(double Range, double Tilt);

// Degrees, minutes and whole seconds of Decimal, each truncated towards zero (a negative value
// gives non-positive parts). A value within a microsecond of arc below a whole second counts as
// that second, so 1.2 gives 1, 12, 0 and not 1, 11, 59 from its binary form.
void DecimalToDMS(double Decimal, double& D, double& M, double& S);

// ---- Vincenty's formulas on an ellipsoid -------------------------------------------------------
// The WGS 84 forms use a = 6378137 m, b = 6356752.314 m and f = (a - b) / a.

// The point reached from (lat1, lon1) after Dist km along the geodesic of initial bearing
// `bearing`. Returns false, leaving lat2 and lon2 unwritten, when the series does not converge
// within 100 rounds (as for NaN or infinite input). lon2 = lon1 + the longitude difference, not
// brought back into -180..180.
bool VincentyDirectDistance(double lat1, double lon1, double bearing, double Dist, double& lat2,
                            double& lon2);
// Geodesic distance in km between two points. Coincident points give 0. Raises Exception
// "No convergence" when the iteration does not settle within 1000 rounds (nearly antipodal
// points, NaN input).
double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2);
// The same distance in a chosen unit (0 statute miles, 1 km, 2 nautical miles, any other -1)
// with the initial bearing at the first point and the forward bearing at the second point, both
// in [0, 360). Raises Exception "No convergence" as above, leaving the bearings unwritten.
double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2,
                               double& Bearing1, double& Bearing2, int32_t Unit);

// On the ellipsoid of the given semi-axes (X = longitude, Y = latitude; distances in the unit of
// the axes). Both azimuths are set to 0 first; coincident points give 0. Azimuth1 is the initial
// bearing at P1, Azimuth2 the bearing from P2 back towards P1, both in [0, 360). +infinity, with
// both azimuths 0, when the iteration does not settle within 99 rounds (nearly antipodal points,
// NaN input).
double VincentiGeodeticInverse(const TDoublePoint& P1, const TDoublePoint& P2, double SemiMajor,
                               double SemiMinor, double& Azimuth1, double& Azimuth2);
// The point reached from P after Distance along the geodesic of initial Azimuth (degrees); the
// longitude is not brought back into -180..180. A zero distance gives P. NaN on both coordinates
// when the series does not converge within 1000 rounds (as for NaN or infinite input).
TDoublePoint VincentiGeodesicDirect(const TDoublePoint& P, double Azimuth, double Distance,
                                    double SemiMajor, double SemiMinor);

// Area of the polygon of the first N points (X = longitude, Y = latitude, degrees; the outline
// closes by itself) on a sphere of that Radius, in Radius units squared. The outline is cut into
// triangles in the longitude/latitude plane (ear clipping); each adds its spherical area, taken
// negative when the triangle turns the other way on the sphere than in the plane.
// +infinity when N < 3, when N exceeds the points given, when a coordinate is not finite, or when
// the outline cannot be cut (a self-intersecting outline).
double CalculatePolygonArea(const std::vector<TDoublePoint>& Points, int32_t N, double Radius);

}  // namespace orvane
ORVANE_PUBLIC_END
