// The measure tool's figures and texts, and the area of a ring on the ellipsoid.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/ulwMapUtil_text.h"
#include "core/ulwMapUtil_angles.h"
#include "furniture/ulwNativeScaleMap.h"
#include "tools/ulwNativeMeasureMap.h"

namespace orvane {

namespace {

constexpr double kKmPerNauticalMile = 1.852;
constexpr double kMilesPerKm = 0.621371192;
constexpr double kKm2PerSquareMile = 2.59;
// Square feet in a square kilometre: (1000 / 0.3048)².
constexpr double kSquareFeetPerKm2 = 10763910.41670972;
// Below this many square miles the two-decimal figure reads 0.00.
constexpr double kSmallestSquareMiles = 0.005;

std::string feetOrMiles(double Meters) {
  const double feet = Meters * kFeetPerMeter;
  if (feet > kFeetPerMile) return DoubleToStrDigit(feet / kFeetPerMile, 2) + " mi";
  return DoubleToStrDigit(feet, 0) + " ft";
}

// Nautical text of a length; empty below a tenth of a nautical mile.
std::string nautical(double Meters) {
  const double tenths = Meters * kNauticalTenthsPerMeter;
  if (!(tenths >= 1)) return {};
  const int32_t c = RoundNumeric(tenths);
  if (c < 10) return DoubleToStrDigit(c * 0.1, 1) + " nm";
  return DoubleToStr(c / 10.0) + " nm";
}

}  // namespace

double MeasureDistanceValue(TMesureSystem System, double Km) {
  switch (System) {
    case msImperial: return Km * kMilesPerKm;
    case msNautical: return Km / kKmPerNauticalMile;
    default: return Km;
  }
}

std::string MeasureDistanceText(TMesureSystem System, double Meters) {
  if (!std::isfinite(Meters) || Meters < 0) Meters = 0;
  switch (System) {
    case msImperial: return feetOrMiles(Meters);
    case msNautical: {
      std::string text = nautical(Meters);
      return text.empty() ? DoubleToStr(static_cast<double>(Round(Meters))) + " m" : text;
    }
    default:
      if (Meters < 1000) return DoubleToStr(static_cast<double>(Round(Meters))) + " m";
      return DoubleToStrDigit(Meters / 1000, 2) + " km";
  }
}

std::string MeasureMeterToString(TMesureSystem System, int32_t Meters) {
  switch (System) {
    case msImperial: return feetOrMiles(Meters);
    case msNautical: {
      std::string text = nautical(Meters);
      return text.empty() ? std::to_string(Meters) + " m" : text;
    }
    default:
      if (Meters >= 1000) return DoubleToStrDigit(Meters / 1000.0, 2) + " km";
      return std::to_string(Meters) + " m";
  }
}

double MeasureAreaValue(TMesureSystem System, double Km2) {
  return System == msImperial ? Km2 / kKm2PerSquareMile : Km2;
}

std::string MeasureAreaText(TMesureSystem System, double Km2) {
  if (!std::isfinite(Km2) || Km2 < 0) Km2 = 0;
  if (System == msImperial) {
    const double miles = Km2 / kKm2PerSquareMile;
    if (miles >= kSmallestSquareMiles) return DoubleToStrDigit(miles, 2) + " mi²";
    return DoubleToStr(static_cast<double>(Round(Km2 * kSquareFeetPerKm2))) + " ft²";
  }
  if (Km2 < 0.5) return DoubleToStrDigit(Km2 * 1000000, 2) + " m²";
  return DoubleToStrDigit(Km2, 2) + " Km²";
}

// =============================================================================================
// Area on the ellipsoid

namespace {

constexpr double kDeg = kPi / 180;
// WGS 84.
constexpr double kA = 6378137.0;
constexpr double kF = 1 / 298.257223563;
const double kE2 = kF * (2 - kF);
const double kE = std::sqrt(kE2);

// q(phi) of the authalic latitude (Snyder, Map Projections: A Working Manual, 3-12).
double authalicQ(double SinPhi) {
  const double es = kE * SinPhi;
  return (1 - kE2) * (SinPhi / (1 - kE2 * SinPhi * SinPhi) - std::log((1 - es) / (1 + es)) / (2 * kE));
}

const double kQp = authalicQ(1);
// Radius of the sphere of the same area as the ellipsoid, in km.
const double kAuthalicRadiusKm = kA * std::sqrt(kQp / 2) / 1000;

// Authalic latitude in radians of a geodetic latitude in degrees.
double authalicLatitude(double LatDeg) {
  const double s = std::clamp(authalicQ(std::sin(LatDeg * kDeg)) / kQp, -1.0, 1.0);
  return std::asin(s);
}

}  // namespace

double GeodesicPolygonArea(const std::vector<TLatLng>& Ring) {
  TGeodesicAreaTerms terms;
  return GeodesicPolygonArea(Ring, terms);
}

double GeodesicPolygonArea(const std::vector<TLatLng>& Ring, TGeodesicAreaTerms& Terms) {
  size_t n = Ring.size();
  // A ring written closed (last vertex = first) counts its vertex once.
  if (n >= 3 && Ring.front().Lat == Ring.back().Lat && Ring.front().Lng == Ring.back().Lng) --n;
  double meanLat = 0;
  bool finite = n >= 3;
  for (size_t i = 0; i < n && finite; ++i) {
    finite = std::isfinite(Ring[i].Lat) && std::isfinite(Ring[i].Lng);
    meanLat += Ring[i].Lat;
  }
  if (!finite) {
    Terms = TGeodesicAreaTerms{};
    return 0;
  }
  // The triangles are taken with the pole of the ring's hemisphere, where their sides are short.
  const double pole = meanLat >= 0 ? 1.0 : -1.0;
  // Colatitude halves' tangents from that pole.
  auto halfTan = [pole](double LatDeg) { return std::tan((kPi / 2 - pole * authalicLatitude(LatDeg)) / 2); };
  // Spherical excess of the triangle of the pole and the side from a to b (two sides and the
  // angle between them); seen from the south pole the turn goes the other way.
  auto excessOf = [pole](const TLatLng& a, double TanA, const TLatLng& b, double TanB) {
    const double k = TanA * TanB;
    const double dLng = std::remainder(b.Lng - a.Lng, 360.0) * kDeg * pole;
    return 2 * std::atan2(k * std::sin(dLng), 1 + k * std::cos(dLng));
  };
  auto excess = [&](const TLatLng& a, const TLatLng& b) { return excessOf(a, halfTan(a.Lat), b, halfTan(b.Lat)); };
  // Sides whose ends are those measured last keep their excess.
  const bool reuse = Terms.Pole == pole && Terms.Excess.size() == n && Terms.Ring.size() == n;
  if (!reuse) {
    Terms.Ring.assign(Ring.begin(), Ring.begin() + static_cast<std::ptrdiff_t>(n));
    Terms.Excess.resize(n);
    Terms.Pole = pole;
    std::vector<double> tans(n);
    for (size_t i = 0; i < n; ++i) tans[i] = halfTan(Ring[i].Lat);
    for (size_t i = 0; i < n; ++i) {
      const size_t next = (i + 1) % n;
      Terms.Excess[i] = excessOf(Ring[i], tans[i], Ring[next], tans[next]);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (Ring[i].Lat == Terms.Ring[i].Lat && Ring[i].Lng == Terms.Ring[i].Lng) continue;
      Terms.Ring[i] = Ring[i];
      const size_t before = (i + n - 1) % n;
      Terms.Excess[before] = excess(Ring[before], Ring[i]);
      Terms.Excess[i] = excess(Ring[i], Ring[(i + 1) % n]);
    }
  }
  // Summed in ring order, as the ring measured anew: the same figure to the last bit.
  double sum = 0;
  for (double e : Terms.Excess) sum += e;
  return std::fabs(sum) * kAuthalicRadiusKm * kAuthalicRadiusKm;
}

}  // namespace orvane
