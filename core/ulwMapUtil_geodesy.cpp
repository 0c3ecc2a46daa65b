// Geodesic computations: great-circle distances, bearings and destinations on a sphere, boxes
// around circles, Vincenty's direct and inverse solutions on an ellipsoid, and polygon areas on a
// sphere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_angles.h"
#include "core/ulwMapUtil_records.h"

namespace orvane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Earth radii of the spherical functions.
constexpr double kEarthRadiusKm = 6378.137;       // haversine, destination, boxes
constexpr double kHaversineFactorKm = 12756.274;  // 2R of the haversine
constexpr double kOrthoRadiusKm = 6378.14;        // distance_ortho
constexpr double kAltitudeRadiusM = 6378200;      // AltitudeFromRangeTilt

// WGS 84 axes of the Vincenty forms (the semi-minor axis as rounded to the millimetre).
constexpr double kWgs84A = 6378137;
constexpr double kWgs84B = 6356752.314;

constexpr const char* kNoConvergence = "No convergence";

double deg2rad(double x) { return x * kPi / 180; }

// arcsin with its argument held to [-1, 1]: sums of products of sines and cosines may leave that
// range by a rounding error on the boundary (antipodes, poles) and would give NaN.
double clampedAsin(double x) { return std::asin(std::clamp(x, -1.0, 1.0)); }

// The haversine term h of two points in degrees, held to [0, 1] for the same reason.
double haversineTerm(double lat1, double lng1, double lat2, double lng2) {
  const double phi1 = deg2rad(lat1);
  const double phi2 = deg2rad(lat2);
  const double sdPhi = std::sin((phi2 - phi1) / 2);
  const double sdLambda = std::sin(deg2rad(lng2 - lng1) / 2);
  const double h = sdPhi * sdPhi + std::cos(phi1) * std::cos(phi2) * sdLambda * sdLambda;
  return std::clamp(h, 0.0, 1.0);  // NaN stays NaN
}

// Initial bearing in degrees by the quadrant arctangent, in [-90, 270).
double rawBearing(double lat1, double lng1, double lat2, double lng2) {
  const double phi1 = deg2rad(lat1);
  const double phi2 = deg2rad(lat2);
  const double dLambda = deg2rad(lng2 - lng1);
  const double y = std::sin(dLambda) * std::cos(phi2);
  const double x =
      std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
  return static_cast<double>(rad2deg(atan2(y, x)));
}

// An angle in radians as degrees in [0, 360).
double toBearingDegrees(double radians) {
  double d = static_cast<double>(rad2deg(radians));
  if (d < 0) d += 360;
  if (d >= 360) d -= 360;  // a tiny negative angle plus 360 rounds up to 360
  return d;
}

// Destination on the sphere, delta being the angular distance; degrees in and out.
void sphericalDestination(double lat1, double lon1, double brng, double delta, double& lat2,
                          double& lon2) {
  const double phi1 = deg2rad(lat1);
  const double theta = deg2rad(brng);
  const double phi2 = clampedAsin(std::sin(phi1) * std::cos(delta) +
                                  std::cos(phi1) * std::sin(delta) * std::cos(theta));
  const double lambda = atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                              std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  lat2 = static_cast<double>(rad2deg(phi2));
  lon2 = lon1 + static_cast<double>(rad2deg(lambda));
}

// ---- Vincenty ----------------------------------------------------------------------------------

// The reduced latitude of phi (radians): its sine and cosine.
void reducedLatitude(double phi, double f, double& sinU, double& cosU) {
  const double tanU = (1 - f) * std::tan(phi);
  cosU = 1 / std::sqrt(1 + tanU * tanU);
  sinU = tanU * cosU;
}

// The A and B series coefficients for cos^2(alpha).
void seriesAB(double cosSqAlpha, double a, double b, double& A, double& B) {
  const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
  A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
  B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
}

double deltaSigma(double B, double sinSigma, double cosSigma, double cos2SigmaM) {
  const double c2 = cos2SigmaM * cos2SigmaM;
  return B * sinSigma *
         (cos2SigmaM + B / 4 *
                           (cosSigma * (-1 + 2 * c2) -
                            B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * c2)));
}

struct InverseRule {
  double tolerance;  // on the change of lambda
  bool inclusive;    // stop on |change| <= tolerance rather than < tolerance
  int maxRounds;
  bool zeroOnEquator;  // cos 2sigma_m = 0 when both latitudes are exactly 0
};

struct InverseResult {
  enum Status { Converged, Coincident, NoConvergence } status = NoConvergence;
  double s = 0;  // in the unit of the axes
  double sinU1 = 0, cosU1 = 0, sinU2 = 0, cosU2 = 0, sinLambda = 0, cosLambda = 0;
};

// One round of the iteration on lambda: the terms of the line for the given lambda and the
// next lambda. sinSigma = 0 means coincident points (the other terms are then not set).
struct LambdaRound {
  double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0, next = 0;
};

LambdaRound lambdaRound(const InverseResult& r, double lambda, double L, double f, bool onEquator) {
  LambdaRound t;
  const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
  const double p = r.cosU2 * sinLambda;
  const double q = r.cosU1 * r.sinU2 - r.sinU1 * r.cosU2 * cosLambda;
  t.sinSigma = std::sqrt(p * p + q * q);
  if (t.sinSigma == 0) return t;
  t.cosSigma = r.sinU1 * r.sinU2 + r.cosU1 * r.cosU2 * cosLambda;
  t.sigma = std::atan2(t.sinSigma, t.cosSigma);
  const double sinAlpha = r.cosU1 * r.cosU2 * sinLambda / t.sinSigma;
  t.cosSqAlpha = 1 - sinAlpha * sinAlpha;
  // An equatorial line has cos^2(alpha) = 0, and the term below would be 0 / 0.
  t.cos2SigmaM = (onEquator || t.cosSqAlpha == 0) ? 0 : t.cosSigma - 2 * r.sinU1 * r.sinU2 / t.cosSqAlpha;
  const double C = f / 16 * t.cosSqAlpha * (4 + f * (4 - 3 * t.cosSqAlpha));
  t.next = L + (1 - C) * f * sinAlpha *
                   (t.sigma + C * t.sinSigma *
                                  (t.cos2SigmaM + C * t.cosSigma * (-1 + 2 * t.cos2SigmaM * t.cos2SigmaM)));
  return t;
}

InverseResult vincentyInverse(double lat1, double lon1, double lat2, double lon2, double a,
                              double b, const InverseRule& rule) {
  InverseResult r;
  const double f = (a - b) / a;
  reducedLatitude(deg2rad(lat1), f, r.sinU1, r.cosU1);
  reducedLatitude(deg2rad(lat2), f, r.sinU2, r.cosU2);
  const double L = deg2rad(lon2 - lon1);
  const bool onEquator = rule.zeroOnEquator && lat1 == 0 && lat2 == 0;
  double lambda = L;
  LambdaRound t;
  for (int round = 0; round < rule.maxRounds; ++round) {
    t = lambdaRound(r, lambda, L, f, onEquator);
    if (t.sinSigma == 0) {
      r.status = InverseResult::Coincident;
      r.s = 0;
      r.sinLambda = std::sin(lambda);
      r.cosLambda = std::cos(lambda);
      return r;
    }
    const double change = std::fabs(t.next - lambda);
    lambda = t.next;
    if (rule.inclusive ? change <= rule.tolerance : change < rule.tolerance) {
      r.status = InverseResult::Converged;
      break;
    }
  }
  if (r.status != InverseResult::Converged) return r;  // NaN never converges either
  double A, B;
  seriesAB(t.cosSqAlpha, a, b, A, B);
  r.s = b * A * (t.sigma - deltaSigma(B, t.sinSigma, t.cosSigma, t.cos2SigmaM));
  // The azimuths come from the final lambda, refined a few rounds further until it settles: on
  // short lines the stopping tolerance is large beside lambda itself, and the azimuths follow
  // the ratio of its terms. The distance keeps the terms of the converged round.
  for (int round = 0; round < 4; ++round) {
    const LambdaRound more = lambdaRound(r, lambda, L, f, onEquator);
    if (!(more.sinSigma > 0) || more.next == lambda) break;
    lambda = more.next;
  }
  r.sinLambda = std::sin(lambda);
  r.cosLambda = std::cos(lambda);
  return r;
}

// Initial bearing at the first point and forward bearing at the second, in radians (-pi..pi).
double inverseAzimuth1(const InverseResult& r) {
  return std::atan2(r.cosU2 * r.sinLambda, r.cosU1 * r.sinU2 - r.sinU1 * r.cosU2 * r.cosLambda);
}
double inverseAzimuth2(const InverseResult& r) {
  return std::atan2(r.cosU1 * r.sinLambda, -r.sinU1 * r.cosU2 + r.cosU1 * r.sinU2 * r.cosLambda);
}

struct DirectRule {
  double tolerance;  // on the change of sigma
  bool inclusive;
  int maxRounds;
};

// Destination in degrees (latitude, longitude difference); false when the series does not
// converge.
bool vincentyDirect(double lat1, double azimuth, double s, double a, double b,
                    const DirectRule& rule, double& lat2, double& dLon) {
  const double f = (a - b) / a;
  const double alpha1 = deg2rad(azimuth);
  const double sinAlpha1 = std::sin(alpha1);
  const double cosAlpha1 = std::cos(alpha1);
  double sinU1, cosU1;
  reducedLatitude(deg2rad(lat1), f, sinU1, cosU1);
  // The two-argument form avoids 0 / 0 on the equator; sigma1 only enters as cos(2 sigma1 + ...),
  // where it is the same as arctan(tan U1 / cos alpha1).
  const double sigma1 = std::atan2(sinU1 / cosU1, cosAlpha1);
  const double sinAlpha = cosU1 * sinAlpha1;
  const double cosSqAlpha = 1 - sinAlpha * sinAlpha;
  double A, B;
  seriesAB(cosSqAlpha, a, b, A, B);
  const double sigma0 = s / (b * A);
  double sigma = sigma0;
  bool converged = false;
  for (int round = 0; round < rule.maxRounds && !converged; ++round) {
    const double cos2SigmaM = std::cos(2 * sigma1 + sigma);
    const double next = sigma0 + deltaSigma(B, std::sin(sigma), std::cos(sigma), cos2SigmaM);
    const double change = std::fabs(next - sigma);
    sigma = next;
    converged = rule.inclusive ? change <= rule.tolerance : change < rule.tolerance;
  }
  if (!converged) return false;
  const double sinSigma = std::sin(sigma);
  const double cosSigma = std::cos(sigma);
  const double cos2SigmaM = std::cos(2 * sigma1 + sigma);
  const double tmp = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
  const double phi2 = std::atan2(sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1,
                                 (1 - f) * std::sqrt(sinAlpha * sinAlpha + tmp * tmp));
  const double lambda =
      std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
  const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
  const double L =
      lambda -
      (1 - C) * f * sinAlpha *
          (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
  lat2 = static_cast<double>(rad2deg(phi2));
  dLon = static_cast<double>(rad2deg(L));
  return std::isfinite(lat2) && std::isfinite(dLon);
}

// ---- Polygon area ------------------------------------------------------------------------------

// -1 or +1, zero counting as +1.
int signOf(double v) { return v < 0 ? -1 : 1; }

double planeTriangleArea(const TDoublePoint& p0, const TDoublePoint& p1, const TDoublePoint& p2) {
  return ((p1.X - p0.X) * (p2.Y - p0.Y) - (p1.Y - p0.Y) * (p2.X - p0.X)) / 2;
}

// True when v lies inside the triangle (boundary included when the triangle turns left).
bool insideTriangle(const TDoublePoint& p0, const TDoublePoint& p1, const TDoublePoint& p2,
                    const TDoublePoint& v) {
  const double a0 = planeTriangleArea(p0, p1, v);
  const double a1 = planeTriangleArea(p1, p2, v);
  const double a2 = planeTriangleArea(p2, p0, v);
  return (a0 >= 0 && a1 >= 0 && a2 >= 0) || (a0 < 0 && a1 < 0 && a2 < 0);
}

struct UnitVector {
  double x, y, z;
};

UnitVector toUnitVector(const TDoublePoint& p) {
  const double theta = kPi / 2 - p.Y * kPi / 180;  // colatitude
  const double psi = p.X * kPi / 180 + kPi;
  return {std::sin(theta) * std::cos(psi), std::sin(theta) * std::sin(psi), std::cos(theta)};
}

// Great-circle arc between two unit vectors from their chord c: arccos(1 - c^2 / 2), written as
// 2 arcsin(c / 2), which keeps its precision for short arcs (metre-sized polygons).
double arcOf(const UnitVector& u, const UnitVector& v) {
  const double dx = u.x - v.x, dy = u.y - v.y, dz = u.z - v.z;
  const double c = std::sqrt(dx * dx + dy * dy + dz * dz);
  return 2 * std::asin(std::min(c / 2, 1.0));
}

// Spherical excess of a triangle by L'Huilier's theorem (radians, unit sphere), signed by the
// triangle's turning on the sphere: + counter-clockwise seen from outside, - clockwise.
double sphericalExcess(const TDoublePoint& p0, const TDoublePoint& p1, const TDoublePoint& p2) {
  const UnitVector u0 = toUnitVector(p0), u1 = toUnitVector(p1), u2 = toUnitVector(p2);
  const double a = arcOf(u1, u2), b = arcOf(u0, u2), c = arcOf(u0, u1);
  const double s = (a + b + c) / 2;
  const double t =
      std::tan(s / 2) * std::tan((s - a) / 2) * std::tan((s - b) / 2) * std::tan((s - c) / 2);
  const double excess = t >= 0 ? 4 * std::atan(std::sqrt(t)) : 0;
  const double turning = u0.x * (u1.y * u2.z - u1.z * u2.y) - u0.y * (u1.x * u2.z - u1.z * u2.x) +
                         u0.z * (u1.x * u2.y - u1.y * u2.x);
  return turning < 0 ? -excess : excess;
}

}  // namespace

// ---- Angles ------------------------------------------------------------------------------------

long double rad2deg(long double x) { return x / std::numbers::pi_v<long double> * 180; }

double atan2(double Y, double X) {
  if (std::isnan(X) || std::isnan(Y)) return kNaN;
  if (X > 0) return std::atan(Y / X);
  if (X < 0) return std::atan(Y / X) + kPi;
  return Y >= 0 ? kPi / 2 : -kPi / 2;
}

// ---- Sphere ------------------------------------------------------------------------------------

double DistanceFrom(double dLatitudeStart, double dLongitudeStart, double dLatitudeEnd,
                    double dLongitudeEnd) {
  const double h = haversineTerm(dLatitudeStart, dLongitudeStart, dLatitudeEnd, dLongitudeEnd);
  return kHaversineFactorKm * std::asin(std::sqrt(h));
}

double distance_ortho(double Lat1, double Lng1, double Lat2, double Lng2) {
  const double h = haversineTerm(Lat1, Lng1, Lat2, Lng2);
  return 2 * atan2(std::sqrt(h), std::sqrt(1 - h)) * kOrthoRadiusKm;
}

int32_t bearing(double lat1, double lng1, double lat2, double lng2) {
  int64_t b = Round(rawBearing(lat1, lng1, lat2, lng2));  // ERangeError on NaN
  if (b < 0) b += 360;
  return static_cast<int32_t>(b);
}

double dbearing(double lat1, double lng1, double lat2, double lng2) {
  double b = rawBearing(lat1, lng1, lat2, lng2);
  if (b < 0) b += 360;
  if (b >= 360) b -= 360;  // a tiny negative bearing plus 360 rounds up to 360
  return b;
}

int32_t BearingDistance(double lat1, double lng1, double lat2, double lng2, double& Distance) {
  const int32_t b = bearing(lat1, lng1, lat2, lng2);
  Distance = DistanceFrom(lat1, lng1, lat2, lng2);
  return b;
}

TLocationDirection LocationDirection(double lat1, double lng1, double lat2, double lng2) {
  const double d = dbearing(lat1, lng1, lat2, lng2);
  if (d <= 22.5 || d >= 337.5) return ldNorth;
  if (d > 22.5 && d <= 67.5) return ldNorthEast;
  if (d > 67.5 && d <= 112.5) return ldEast;
  if (d > 112.5 && d <= 157.5) return ldSouthEast;
  if (d > 157.5 && d <= 202.5) return ldSouth;
  if (d > 202.5 && d <= 247.5) return ldSouthWest;
  if (d > 247.5 && d <= 292.5) return ldWest;
  if (d > 292.5 && d < 337.5) return ldNorthWest;
  return ldUnknown;
}

void LatLonFromDistanceBearing(double lat1, double lon1, double brng, double meters, double& lat2,
                               double& lon2) {
  sphericalDestination(lat1, lon1, brng, meters / 1000 / kEarthRadiusKm, lat2, lon2);
}

void LatLngFromBearingDistance(const TLatLng& From, double Bearing, double Distance, TLatLng& To) {
  double lat, lng;
  sphericalDestination(From.Lat, From.Lng, Bearing, Distance / kEarthRadiusKm, lat, lng);
  To.Lat = lat;
  To.Lng = lng;
}

void boundingCoordinates(double Lat, double Lng, double Radius, double& latSW, double& lngSW,
                         double& latNE, double& lngNE) {
  const double r = Radius / kEarthRadiusKm;
  const double phi = deg2rad(Lat);
  const double lambda = deg2rad(Lng);
  double phiMin = phi - r;
  double phiMax = phi + r;
  double lambdaMin, lambdaMax;
  if (phiMin > -kPi / 2 && phiMax < kPi / 2) {
    const double dLambda = clampedAsin(std::sin(r) / std::cos(phi));
    lambdaMin = lambda - dLambda;
    if (lambdaMin < -kPi) lambdaMin += 2 * kPi;
    lambdaMax = lambda + dLambda;
    if (lambdaMax > kPi) lambdaMax -= 2 * kPi;
  } else {
    phiMin = std::max(phiMin, -kPi / 2);
    phiMax = std::min(phiMax, kPi / 2);
    lambdaMin = -kPi;
    lambdaMax = kPi;
  }
  latSW = static_cast<double>(rad2deg(phiMin));
  lngSW = static_cast<double>(rad2deg(lambdaMin));
  latNE = static_cast<double>(rad2deg(phiMax));
  lngNE = static_cast<double>(rad2deg(lambdaMax));
}

double BoundingArea(double Lat1, double Lng1, double Lat2, double Lng2) {
  return DistanceFrom(Lat2, Lng2, Lat1, Lng2) * DistanceFrom(Lat1, Lng1, Lat1, Lng2);
}

double AltitudeFromRangeTilt(double Range, double Tilt) {
  const double h = Range * std::cos(deg2rad(Tilt));
  const double dSq = Range * Range - h * h;
  return h - (kAltitudeRadiusM - std::sqrt(kAltitudeRadiusM * kAltitudeRadiusM - dSq));
}

void DecimalToDMS(double Decimal, double& D, double& M, double& S) {
  const double sign = Decimal < 0 ? -1.0 : 1.0;
  const double value = std::fabs(Decimal);
  double deg = std::trunc(value);
  double seconds = (value - deg) * 3600;  // value - deg is exact
  // A value such as 1.2 is stored just below itself and would lose a second to truncation.
  const double whole = std::nearbyint(seconds);
  if (std::fabs(seconds - whole) < 1e-6) seconds = whole;
  if (seconds >= 3600) {
    deg += 1;
    seconds -= 3600;
  }
  const double min = std::trunc(seconds / 60);
  const double sec = std::trunc(seconds - min * 60);
  // "+ 0" turns the -0 of a negative value's zero parts into 0.
  D = sign * deg + 0.0;
  M = sign * min + 0.0;
  S = sign * sec + 0.0;
}

// ---- Vincenty ----------------------------------------------------------------------------------

bool VincentyDirectDistance(double lat1, double lon1, double bearing, double Dist, double& lat2,
                            double& lon2) {
  double phi2, dLon;
  if (!vincentyDirect(lat1, bearing, Dist * 1000, kWgs84A, kWgs84B, {1e-13, false, 100}, phi2,
                      dLon))
    return false;
  lat2 = phi2;
  lon2 = lon1 + dLon;
  return true;
}

double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2) {
  const InverseResult r =
      vincentyInverse(lat1, lon1, lat2, lon2, kWgs84A, kWgs84B, {1e-11, false, 1000, true});
  if (r.status == InverseResult::NoConvergence) throw Exception(kNoConvergence);
  return r.s * 0.001;
}

double VincentyInverseDistance(double lat1, double lon1, double lat2, double lon2, double& Bearing1,
                               double& Bearing2, int32_t Unit) {
  const InverseResult r =
      vincentyInverse(lat1, lon1, lat2, lon2, kWgs84A, kWgs84B, {1e-11, false, 1000, true});
  if (r.status == InverseResult::NoConvergence) throw Exception(kNoConvergence);
  Bearing1 = toBearingDegrees(inverseAzimuth1(r));
  Bearing2 = toBearingDegrees(inverseAzimuth2(r));
  switch (Unit) {
    case 0: return r.s * 6.212e-4;  // statute miles
    case 1: return r.s * 0.001;     // kilometres
    case 2: return r.s * 5.398e-4;  // nautical miles
    default: return -1;
  }
}

double VincentiGeodeticInverse(const TDoublePoint& P1, const TDoublePoint& P2, double SemiMajor,
                               double SemiMinor, double& Azimuth1, double& Azimuth2) {
  Azimuth1 = 0;
  Azimuth2 = 0;
  const InverseResult r =
      vincentyInverse(P1.Y, P1.X, P2.Y, P2.X, SemiMajor, SemiMinor, {1e-12, true, 99, false});
  switch (r.status) {
    case InverseResult::Coincident: return 0;
    case InverseResult::NoConvergence: return kInf;
    case InverseResult::Converged: break;
  }
  Azimuth1 = toBearingDegrees(inverseAzimuth1(r));
  Azimuth2 = toBearingDegrees(inverseAzimuth2(r) - kPi);
  return r.s;
}

TDoublePoint VincentiGeodesicDirect(const TDoublePoint& P, double Azimuth, double Distance,
                                    double SemiMajor, double SemiMinor) {
  if (Distance == 0) return P;
  double lat2, dLon;
  if (!vincentyDirect(P.Y, Azimuth, Distance, SemiMajor, SemiMinor, {1e-12, true, 1000}, lat2,
                      dLon))
    return TDoublePoint{kNaN, kNaN};
  return TDoublePoint{P.X + dLon, lat2};
}

// ---- Polygon area ------------------------------------------------------------------------------

double CalculatePolygonArea(const std::vector<TDoublePoint>& Points, int32_t N, double Radius) {
  if (N < 3 || static_cast<size_t>(N) > Points.size()) return kInf;
  const size_t n = static_cast<size_t>(N);
  // A vertex that is not a number would pass every sign test and add a zero triangle, giving a
  // plausible but wrong area.
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(Points[i].X) || !std::isfinite(Points[i].Y)) return kInf;

  double shoelace = 0;
  for (size_t i = 0; i < n; ++i) {
    const TDoublePoint& p = Points[i];
    const TDoublePoint& q = Points[(i + 1) % n];
    shoelace += (q.X - p.X) * (q.Y + p.Y);
  }
  const int orientation = signOf(-shoelace / 2);

  // The remaining vertices as a ring of indices.
  std::vector<size_t> following(n), preceding(n);
  for (size_t i = 0; i < n; ++i) {
    following[i] = (i + 1) % n;
    preceding[i] = (i + n - 1) % n;
  }
  size_t remaining = n;
  size_t start = 0, apex = 1, next = 2;
  size_t failures = 0;
  double excess = 0;
  while (remaining > 3 && failures <= n) {
    const TDoublePoint& p0 = Points[start];
    const TDoublePoint& p1 = Points[apex];
    const TDoublePoint& p2 = Points[next];
    bool ear = signOf(planeTriangleArea(p0, p1, p2)) == orientation;
    for (size_t v = following[next]; ear && v != start; v = following[v])
      if (insideTriangle(p0, p1, p2, Points[v])) ear = false;
    if (ear) {
      excess += sphericalExcess(p0, p1, p2);
      following[preceding[apex]] = following[apex];
      preceding[following[apex]] = preceding[apex];
      --remaining;
      failures = 0;
    } else {
      start = apex;
      ++failures;
    }
    apex = next;
    next = following[next];
  }
  if (failures > n) return kInf;
  excess += sphericalExcess(Points[start], Points[apex], Points[next]);
  // The triangles are cut in the longitude/latitude plane; on the sphere a large one may turn
  // the other way (a diagonal bowing towards the pole passes a vertex). Signed excesses still
  // add up to the outline's area; unsigned ones would count such a triangle twice over.
  return Radius * Radius * std::fabs(excess);
}

}  // namespace orvane
