// Runtime basics shared by every module: the exception hierarchy, the root object,
// Delphi-style rounding, and a small set-of-enumeration template.
#pragma once

#include <cmath>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "platform/lwExport.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

ORVANE_PUBLIC_BEGIN
namespace orvane {

// ---------------------------------------------------------------------------------------------
// Exceptions. Every exception the library raises derives from orvane::Exception.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  const char* Message() const noexcept { return what(); }
};

// A text could not be converted (number, date, colour...).
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A value is outside the range its target can hold.
class ERangeError : public Exception {
public:
  using Exception::Exception;
};

// An integer computation overflowed.
class EIntOverflow : public Exception {
public:
  using Exception::Exception;
};

// A list was indexed out of bounds, or an operation is not allowed on it.
class EListError : public Exception {
public:
  using Exception::Exception;
};

// An argument of a public operation is not acceptable.
class EArgumentException : public Exception {
public:
  using Exception::Exception;
};

// An internal consistency check failed. Assertions stay on in release builds.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

// An object was taken as a class it is not an instance of.
class EInvalidCast : public Exception {
public:
  using Exception::Exception;
};

// Stream and file errors.
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Raises EAssertionFailed with "message (file, line N)". Never compiled out.
[[noreturn]] void AssertionFailed(const char* message, const char* file, int line);

#define LW_ASSERT(cond, message)                                \
  do {                                                          \
    if (!(cond)) ::orvane::AssertionFailed((message), __FILE__, __LINE__); \
  } while (0)

// ---------------------------------------------------------------------------------------------
// The root of the objects that lists may own (string-list Objects, owned item lists).
class TObject {
public:
  virtual ~TObject() = default;
};

// ---------------------------------------------------------------------------------------------
// Rounding. Round is half to even (the platform's default floating-point rounding), never
// half away from zero. Trunc, Floor and Ceil are as written. Results outside int64 raise
// ERangeError; NaN raises EConvertError-free ERangeError too, so callers that may meet NaN
// must test first or use the Safe forms.
int64_t Round(double value);
int64_t Trunc(double value);
int64_t Floor(double value);
int64_t Ceil(double value);

namespace detail {
// 2^63 as a double: the first value that does not fit in int64.
constexpr double kTwo63 = 9223372036854775808.0;
// Half-to-even rounding of a value inside int64 (-2^63 <= v < 2^63): the processor's conversion
// in the current rounding mode, as std::nearbyint rounds (to nearest, even on halves, unless a
// caller changed the mode; the library never does), without a call.
inline int64_t RoundInRange(double v) noexcept {
#if defined(__x86_64__) && defined(__SSE2__)
  return _mm_cvtsd_si64(_mm_set_sd(v));
#else
  return static_cast<int64_t>(std::nearbyint(v));
#endif
}
[[noreturn]] void RaiseRangeError();
}  // namespace detail

// Half-to-even rounding into 32 bits; ERangeError when the result does not fit.
inline int32_t Round32(double value) {
  if (!(value >= -detail::kTwo63 && value < detail::kTwo63)) detail::RaiseRangeError();
  const int64_t r = detail::RoundInRange(value);
  if (r > INT32_MAX || r < INT32_MIN) detail::RaiseRangeError();
  return static_cast<int32_t>(r);
}

// The forms that never raise: NaN gives 0, values beyond the range saturate.
inline int64_t SafeRound(double value) noexcept {
  if (value >= -detail::kTwo63 && value < detail::kTwo63) return detail::RoundInRange(value);
  if (std::isnan(value)) return 0;
  return value > 0 ? INT64_MAX : INT64_MIN;
}
int64_t SafeTrunc(double value) noexcept;
inline int32_t SafeRound32(double value) noexcept {
  const int64_t r = SafeRound(value);
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

// Rounds value to the power of ten `digit` (-2 keeps two decimals), halves to even.
double RoundTo(double value, int digit);

// Delphi's Frac: the fractional part with the sign of value.
inline double Frac(double value) { return value - std::trunc(value); }

// 10^exponent computed by repeated multiplication, as the platform's IntPower does.
double IntPower(double base, int exponent);

// ---------------------------------------------------------------------------------------------
// A set of a plain enumeration whose ordinals are below 64 (Delphi's "set of TEnum").
template <typename E>
class TSet {
public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) include(e);
  }
  constexpr void include(E e) { bits_ |= bit(e); }
  constexpr void exclude(E e) { bits_ &= ~bit(e); }
  constexpr bool contains(E e) const { return (bits_ & bit(e)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void clear() { bits_ = 0; }
  constexpr uint64_t raw() const { return bits_; }
  static constexpr TSet fromRaw(uint64_t raw) {
    TSet s;
    s.bits_ = raw;
    return s;
  }
  constexpr TSet operator+(TSet o) const { return fromRaw(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return fromRaw(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return fromRaw(bits_ & o.bits_); }
  constexpr TSet& operator+=(TSet o) { bits_ |= o.bits_; return *this; }
  constexpr TSet& operator-=(TSet o) { bits_ &= ~o.bits_; return *this; }
  constexpr bool operator==(const TSet&) const = default;

private:
  static constexpr uint64_t bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t bits_ = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
