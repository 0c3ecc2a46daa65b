// A plain decimal number read at once, exactly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace decimals_detail {

// The digits that open the eight bytes of Word (the first byte the lowest), at most eight: their
// count, and their value in Value.
inline size_t LeadingDigits(uint64_t Word, uint64_t& Value) noexcept {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kSix = 0x0606060606060606u, kThrees = 0x3333333333333333u;
  constexpr uint64_t kZeros = 0x3030303030303030u;
  // A byte is a digit when its high half is 3 and so is the high half of it plus 6: the byte
  // below is then 0x33. A carry out of a byte of 0xFA or more goes into the byte above it, which
  // lies beyond the first byte that is not a digit.
  const uint64_t other = ((Word & kHigh) | (((Word + kSix) & kHigh) >> 4)) ^ kThrees;
  const size_t count = other == 0 ? 8 : static_cast<size_t>(std::countr_zero(other)) / 8;
  if (count == 0) return 0;
  // The digits' values at the top of the word and zeros below them (a borrow out of a byte that
  // is not a digit goes only into the bytes above it), then summed in three steps of pairs.
  uint64_t v = (Word - kZeros) << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >>
      32;
  Value = static_cast<uint32_t>(v);
  return count;
}

// The digits from P on (text from First to Last) into Mantissa, with their count in Digits; where
// the digits stop. Eight bytes are looked at a time while the text holds eight bytes that end at
// or after P's eight (those before P are shifted out); else one byte at a time.
inline const char* ReadDigits(const char* First, const char* P, const char* Last, uint64_t& Mantissa,
                              size_t& Digits) noexcept {
  static constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  if constexpr (std::endian::native == std::endian::little) {
    while (Last - First >= 8 && P < Last) {
      uint64_t word;
      if (Last - P >= 8) {
        std::memcpy(&word, P, 8);
      } else {
        std::memcpy(&word, Last - 8, 8);
        word >>= 8 * (8 - (Last - P));
      }
      uint64_t value = 0;
      const size_t count = LeadingDigits(word, value);
      Mantissa = Mantissa * kPowers[count] + value;
      Digits += count;
      P += count;
      if (count < 8) return P;
    }
  }
  for (; P < Last && *P >= '0' && *P <= '9'; ++P, ++Digits) Mantissa = Mantissa * 10 + static_cast<uint64_t>(*P - '0');
  return P;
}

}  // namespace decimals_detail

// The number [-]digits[.digits] at First (text up to Last) when its digits make an integer of at
// most 2^53 and it has at most 22 decimals: that integer and the power of ten are both exact
// doubles, so their quotient is the correctly rounded value (the value from_chars gives). The end
// of the number's text; nullptr, with Value untouched, for any other text (an exponent, more
// digits, a lone point), which a caller then reads the general way. No byte at or after Last is
// read.
inline const char* ReadShortDecimal(const char* First, const char* Last, double& Value) noexcept {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = First;
  const bool negative = p < Last && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  size_t digits = 0, decimals = 0;
  const char* const start = p;
  p = decimals_detail::ReadDigits(First, p, Last, mantissa, digits);
  if (p == start) return nullptr;
  if (p < Last && *p == '.') {
    const char* const fraction = ++p;
    p = decimals_detail::ReadDigits(First, p, Last, mantissa, digits);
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
