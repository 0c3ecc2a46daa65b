// The great-circle arc of a line and the interning string lists.
#include "groups/ulwPropertyValue_arc.h"

#include <algorithm>
#include <cmath>

#include "core/ulwMapUtil_angles.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {

constexpr double kEarthRadius = 6378137.0;
// Below this sine of the angular distance (about 0.6 m on the ground), the two ends are taken as
// equal or antipodal: no distance, or no single great circle, to step along. Rounding leaves the
// sine of two antipodal points near 1e-8, not 0, and dividing by it gives points anywhere.
constexpr double kDegenerateSine = 1e-7;

}  // namespace

void GeodesicArc(double Lat1, double Lng1, double Lat2, double Lng2, double Step, TLWShapeLine* Line) {
  if (Line == nullptr) return;
  const double phi1 = Lat1 * kDegToRad;
  const double lambda1 = Lng1 * kDegToRad;
  const double phi2 = Lat2 * kDegToRad;
  const double lambda2 = Lng2 * kDegToRad;
  const auto updating = UpdateScope(*Line);
  Line->Add(Lat1, Lng1, kShapeNoAltitude);
  const double sinDPhi = std::sin((phi2 - phi1) / 2);
  const double sinDLambda = std::sin((lambda2 - lambda1) / 2);
  const double h = sinDPhi * sinDPhi + std::cos(phi1) * std::cos(phi2) * sinDLambda * sinDLambda;
  const double delta = 2 * std::asin(std::sqrt(std::min(1.0, h)));
  const double sinDelta = std::sin(delta);
  // A step that is not a positive finite length would give no or endless inner points.
  if (sinDelta > kDegenerateSine && std::isfinite(Step) && Step > 0) {
    const double n = std::ceil(delta * kEarthRadius / Step);
    const int64_t steps = n < 1e7 ? static_cast<int64_t>(n) : int64_t{10000000};
    for (int64_t i = 1; i < steps; ++i) {
      const double f = static_cast<double>(i) / static_cast<double>(steps);
      const double A = std::sin((1 - f) * delta) / sinDelta;
      const double B = std::sin(f * delta) / sinDelta;
      const double x = A * std::cos(phi1) * std::cos(lambda1) + B * std::cos(phi2) * std::cos(lambda2);
      const double y = A * std::cos(phi1) * std::sin(lambda1) + B * std::cos(phi2) * std::sin(lambda2);
      const double z = A * std::sin(phi1) + B * std::sin(phi2);
      const double phi = std::atan2(z, std::sqrt(x * x + y * y));
      const double lambda = std::atan2(y, x);
      Line->Add(phi * kRadToDeg, lambda * kRadToDeg, kShapeNoAltitude);
    }
  }
  Line->Add(Lat2, Lng2, kShapeNoAltitude);
}

TGlobalKeyValue::TGlobalKeyValue() = default;
TGlobalKeyValue::~TGlobalKeyValue() = default;

void TGlobalKeyValue::AddKeyValue(const std::string& key, const std::string& value, int32_t& iKey,
                                  int32_t& iValue) {
  iKey = FKeys.IndexOf(key);
  if (iKey < 0) iKey = FKeys.Add(key);
  iValue = FValues.IndexOf(value);
  if (iValue < 0) iValue = FValues.Add(value);
}

std::string TGlobalKeyValue::getKey(int32_t iKey) const {
  return iKey >= 0 && iKey < FKeys.Count() ? FKeys.Get(iKey) : std::string();
}

std::string TGlobalKeyValue::getValue(int32_t iValue) const {
  return iValue >= 0 && iValue < FValues.Count() ? FValues.Get(iValue) : std::string();
}

int32_t TGlobalKeyValue::getKey(const std::string& key) const { return FKeys.IndexOf(key); }

int32_t TGlobalKeyValue::getValue(const std::string& value) const { return FValues.IndexOf(value); }

}  // namespace orvane
