// Decoders of encoded route geometries: the flexible polyline (HERE answers) and the encoded
// polyline at a chosen precision (5 or 6 decimals: OSRM, Mapbox and Valhalla answers).
//
// Flexible polyline: each character of the URL-safe Base64 alphabet carries five bits of a
// value, low bits first, and its bit of weight 32 says that the value goes on. The first value is
// the format version (1), the second the header (precision in bits 0-3, third-dimension kind in
// bits 4-6, third-dimension precision in bits 7-10); then come zig-zag encoded differences, two
// per point (latitude, longitude) or three with a third dimension. Latitude and longitude are the
// running sums divided by 10^precision, the third value by 10^(third-dimension precision).
//
// Bad input raises EFlexiblePolyline, never anything else: "Invalid encoding" for a character
// outside the alphabet, a text that ends inside a value, or a value running past 64 bits (a
// continuation that would shift beyond 60 bits); "Invalid format version" when the version is not
// 1; "Invalid encoding. Premature ending reached" when the values do not make whole points. The
// running sums wrap around in 64 bits rather than overflow. Decoding is linear in the text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class EFlexiblePolyline : public Exception {
public:
  using Exception::Exception;
};

struct TFlexiblePolylinePoint {
  double Latitude = 0;
  double Longitude = 0;
  double Z = 0;  // 0 when the encoding has no third dimension
};
using TAFlexiblePolylinePoint = std::vector<TFlexiblePolylinePoint>;
using TAInteger = std::vector<uint64_t>;  // decoded unsigned values

struct THeader {
  int64_t precision = 0;
  int64_t thirdDim = 0;           // kind of the third dimension; 0: none
  int64_t thirdDimPrecision = 0;
};

// Value of each character code from 45 ("-") to 122 ("z"); -1 for codes outside the alphabet.
inline constexpr int8_t DECODING_TABLE[78] = {
    62, -1, -1, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1, -1,
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, -1, -1, -1, -1, 63, -1, 26, 27, 28, 29, 30, 31, 32, 33,
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};

// The unsigned values of an encoded text.
TAInteger DecodeUnsignedValues(std::string_view Encoded);
// The header of the second value.
THeader DecodeHeader(uint64_t Value) noexcept;
// The points of a flexible polyline.
TAFlexiblePolylinePoint DecodeFlexiblePolyline(std::string_view Encoded);

// The points of an encoded polyline at Precision decimals (0..9): latitude and longitude, Z 0.
// Raises EFlexiblePolyline ("Invalid encoding") for a character outside "?" .. "~", a text that
// ends inside a value or between a latitude and its longitude, or a value past 64 bits.
TAFlexiblePolylinePoint DecodePolyline(std::string_view Encoded, int32_t Precision);
// The same points read a few at a time, as latitude, longitude pairs (as a line takes them), for
// a reader that hands them on without a list of them all. Escaped: Encoded is the text as
// written inside a JSON string whose only escapes are "\\" (one backslash, itself a character
// of the encoding); a backslash followed by anything else raises "Invalid encoding", as do the
// texts DecodePolyline refuses.
class TPolylineReader {
public:
  TPolylineReader(std::string_view Encoded, int32_t Precision, bool Escaped = false) noexcept;
  // Up to Count points, as latitude, longitude pairs, into Pairs (room for 2 * Count values);
  // answers how many were read, 0 once the text is read whole.
  size_t Read(double* Pairs, size_t Count);
  // The same points as the running sums before their division by 10^Precision (Scale()), for a
  // check that needs no division: a sum is within +/-N * Scale() exactly when its coordinate is
  // within +/-N (the division is rounded and monotonic, and N * Scale() divides to N exactly).
  size_t ReadScaled(int64_t* Pairs, size_t Count);
  int64_t Scale() const noexcept { return static_cast<int64_t>(FFactor); }
  // Whether the text is read whole.
  bool AtEnd() const noexcept { return FAt == FEnd; }
  // The points a text that reads holds, counted without decoding it: its values (each ends with
  // its first character below "_"; an escaped backslash is one character) over two. For a text
  // that does not read, a number the reading itself then contradicts: Read raises before it
  // gives that many, or stops short of the end.
  static size_t CountPoints(std::string_view Encoded, bool Escaped = false) noexcept;

private:
  template <class F>
  size_t readPoints(size_t Count, F&& Emit);

  const char* FAt;
  const char* FEnd;
  double FFactor;
  uint64_t FSums[2] = {0, 0};  // running sums, wrapping in 64 bits
  bool FEscaped;
};

}  // namespace orvane
ORVANE_PUBLIC_END
