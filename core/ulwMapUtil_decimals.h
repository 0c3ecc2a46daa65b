// A plain decimal number read at once, exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// The number [-]digits[.digits] at First (text up to Last) when its digits make an integer of at
// most 2^53 and it has at most 22 decimals: that integer and the power of ten are both exact
// doubles, so their quotient is the correctly rounded value (the value from_chars gives). The end
// of the number's text; nullptr, with Value untouched, for any other text (an exponent, more
// digits, a lone point), which a caller then reads the general way.
inline const char* ReadShortDecimal(const char* First, const char* Last, double& Value) noexcept {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = First;
  const bool negative = p < Last && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  size_t digits = 0, decimals = 0;
  const char* const start = p;
  for (; p < Last && *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  if (p == start) return nullptr;
  if (p < Last && *p == '.') {
    const char* const fraction = ++p;
    for (; p < Last && *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    decimals = static_cast<size_t>(p - fraction);
    if (decimals == 0) return nullptr;
  }
  // Beyond 19 digits the integer may have wrapped: such a number is never taken here.
  if (digits > 19 || decimals > 22 || mantissa > (uint64_t{1} << 53)) return nullptr;
  const double v = static_cast<double>(mantissa) / kPowers[decimals];
  Value = negative ? -v : v;
  return p;
}

}  // namespace orvane
