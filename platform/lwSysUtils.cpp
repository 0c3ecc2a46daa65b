#include "platform/lwSysUtils.h"

#include <cfenv>
#include <limits>

namespace orvane {

void AssertionFailed(const char* message, const char* file, int line) {
  throw EAssertionFailed(std::string(message) + " (" + file + ", line " + std::to_string(line) + ")");
}

namespace {

using detail::kTwo63;

int64_t checkedToInt64(double v) {
  if (std::isnan(v) || v >= kTwo63 || v < -kTwo63) throw ERangeError("Range check error");
  return static_cast<int64_t>(v);
}

int64_t saturate(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

// std::nearbyint rounds in the current mode, which is round-to-nearest-even unless a caller
// changed it; the library never does.
int64_t Round(double value) { return checkedToInt64(std::nearbyint(value)); }
int64_t Trunc(double value) { return checkedToInt64(std::trunc(value)); }
int64_t Floor(double value) { return checkedToInt64(std::floor(value)); }
int64_t Ceil(double value) { return checkedToInt64(std::ceil(value)); }

void detail::RaiseRangeError() { throw ERangeError("Range check error"); }

int64_t SafeTrunc(double value) noexcept { return saturate(std::trunc(value)); }

double IntPower(double base, int exponent) {
  double result = 1.0;
  const bool negative = exponent < 0;
  unsigned e = negative ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
  double b = base;
  while (e != 0) {
    if (e & 1u) result *= b;
    b *= b;
    e >>= 1;
  }
  return negative ? 1.0 / result : result;
}

double RoundTo(double value, int digit) {
  if (!std::isfinite(value)) return value;
  // Divide or multiply by an exact power of ten so that 1.005 with -2 does not drift.
  if (digit < 0) {
    const double f = IntPower(10.0, -digit);
    return std::nearbyint(value * f) / f;
  }
  const double f = IntPower(10.0, digit);
  return std::nearbyint(value / f) * f;
}

}  // namespace orvane
