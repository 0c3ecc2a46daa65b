#include "routing/FlexiblePolyline.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

const char* const kInvalidEncoding = "Invalid encoding";

// Zig-zag decoding in 64 bits.
inline int64_t zigZag(uint64_t V) noexcept {
  return static_cast<int64_t>((V >> 1) ^ (0 - (V & 1)));
}

// Powers of ten up to 10^15 (the header's four bits), exact in a double.
double powerOfTen(int64_t N) noexcept {
  static constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  return kPowers[N & 15];
}

// Reads the values of Encoded one at a time.
class TValueReader {
public:
  explicit TValueReader(std::string_view Encoded) : p_(Encoded.data()), end_(Encoded.data() + Encoded.size()) {}
  bool AtEnd() const noexcept { return p_ == end_; }
  // Where the reader stands in Encoded (the text it was made for).
  size_t Offset(std::string_view Encoded) const noexcept { return static_cast<size_t>(p_ - Encoded.data()); }
  // The next value; raises at a character outside the alphabet, a value past 64 bits or the
  // end of the text inside a value.
  uint64_t Next() {
    uint64_t value = 0;
    int shift = 0;
    for (;;) {
      if (p_ == end_) throw EFlexiblePolyline(kInvalidEncoding);
      const unsigned code = static_cast<unsigned char>(*p_++) - 45u;
      if (code > 122u - 45u) throw EFlexiblePolyline(kInvalidEncoding);
      const int8_t digit = DECODING_TABLE[code];
      if (digit < 0) throw EFlexiblePolyline(kInvalidEncoding);
      const uint64_t chunk = static_cast<uint64_t>(digit) & 31;
      // Bits beyond 63 would be lost: a value that long is no value of this encoding.
      if (shift > 60 || (shift == 60 && chunk > 15)) throw EFlexiblePolyline(kInvalidEncoding);
      value |= chunk << shift;
      if (digit < 32) return value;
      shift += 5;
    }
  }

private:
  const char* p_;
  const char* end_;
};

// How many values end in the text (characters without the continuation bit), to size results.
size_t countValues(std::string_view Encoded) noexcept {
  size_t n = 0;
  for (const char c : Encoded) {
    const unsigned code = static_cast<unsigned char>(c) - 45u;
    n += code <= 122u - 45u && DECODING_TABLE[code] >= 0 && DECODING_TABLE[code] < 32;
  }
  return n;
}

}  // namespace

TAInteger DecodeUnsignedValues(std::string_view Encoded) {
  TAInteger values;
  values.reserve(countValues(Encoded));
  TValueReader reader(Encoded);
  while (!reader.AtEnd()) values.push_back(reader.Next());
  return values;
}

THeader DecodeHeader(uint64_t Value) noexcept {
  THeader h;
  h.precision = static_cast<int64_t>(Value & 15);
  h.thirdDim = static_cast<int64_t>((Value >> 4) & 7);
  h.thirdDimPrecision = static_cast<int64_t>((Value >> 7) & 15);
  return h;
}

TAFlexiblePolylinePoint DecodeFlexiblePolyline(std::string_view Encoded) {
  TValueReader reader(Encoded);
  if (reader.AtEnd() || reader.Next() != 1) throw EFlexiblePolyline("Invalid format version");
  if (reader.AtEnd()) throw EFlexiblePolyline("Invalid encoding. Premature ending reached");
  const THeader header = DecodeHeader(reader.Next());
  const bool third = header.thirdDim != 0;
  const double factor = powerOfTen(header.precision);
  const double zFactor = powerOfTen(header.thirdDimPrecision);
  TAFlexiblePolylinePoint points;
  const size_t group = third ? 3 : 2;
  points.reserve(countValues(Encoded) / group);
  const char* p = Encoded.data() + reader.Offset(Encoded);
  const char* const end = Encoded.data() + Encoded.size();
  uint64_t sums[3] = {0, 0, 0};  // running sums, wrapping in 64 bits
  size_t column = 0;
  uint64_t value = 0;
  int shift = 0;
  while (p != end) {
    const unsigned code = static_cast<unsigned char>(*p++) - 45u;
    const int digit = code <= 122u - 45u ? DECODING_TABLE[code] : -1;
    if (digit < 0 || shift > 60 || (shift == 60 && (digit & 31) > 15)) throw EFlexiblePolyline(kInvalidEncoding);
    value |= static_cast<uint64_t>(digit & 31) << shift;
    if (digit >= 32) {
      shift += 5;
      continue;
    }
    sums[column] += static_cast<uint64_t>(zigZag(value));
    value = 0;
    shift = 0;
    if (++column < group) continue;
    column = 0;
    points.push_back({static_cast<double>(static_cast<int64_t>(sums[0])) / factor,
                      static_cast<double>(static_cast<int64_t>(sums[1])) / factor,
                      third ? static_cast<double>(static_cast<int64_t>(sums[2])) / zFactor : 0.0});
  }
  if (shift != 0) throw EFlexiblePolyline(kInvalidEncoding);
  if (column != 0) throw EFlexiblePolyline("Invalid encoding. Premature ending reached");
  return points;
}

namespace {

// How many points an encoded polyline holds: half the characters that end a value.
size_t countPolylinePoints(std::string_view Encoded) noexcept {
  size_t ends = 0;
  for (const char c : Encoded) ends += static_cast<unsigned char>(c) - 63u < 32u;
  return ends / 2;
}

}  // namespace

TAFlexiblePolylinePoint DecodePolyline(std::string_view Encoded, int32_t Precision) {
  TAFlexiblePolylinePoint points;
  points.reserve(countPolylinePoints(Encoded));
  TPolylineReader reader(Encoded, Precision);
  constexpr size_t kChunk = 256;
  double chunk[2 * kChunk];
  for (size_t n; (n = reader.Read(chunk, kChunk)) != 0;)
    for (size_t i = 0; i < n; ++i) points.push_back({chunk[2 * i], chunk[2 * i + 1], 0});
  return points;
}

TPolylineReader::TPolylineReader(std::string_view Encoded, int32_t Precision, bool Escaped) noexcept
    : FAt(Encoded.data()),
      FEnd(Encoded.data() + Encoded.size()),
      FFactor(std::pow(10.0, static_cast<double>(Precision < 0 ? 0 : Precision > 9 ? 9 : Precision))),
      FEscaped(Escaped) {}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;

// The high bit of each byte of W that is N (1..127) or more, or has its high bit set.
inline uint64_t bytesAtLeast(uint64_t W, unsigned N) noexcept {
  return (((W & ~kHighs) + kOnes * (128 - N)) | W) & kHighs;
}

// The number of bytes whose high bit Highs holds (only high bits set): their sum gathered in the
// top byte by one product.
inline size_t markedBytes(uint64_t Highs) noexcept { return static_cast<size_t>(((Highs >> 7) * kOnes) >> 56); }

// One value of an encoded polyline from P: Value, and where the text goes on (past the second
// backslash of an escaped one). Raises as TPolylineReader::Read says.
[[gnu::always_inline]] inline const char* readPolylineValue(const char* P, const char* End, bool Escaped, uint64_t& Value) {
  if constexpr (std::endian::native == std::endian::little) {
    // Eight characters at once: the first below "_" (95) ends the value; the characters up to it
    // must lie in "?" .. "~" (63..126), each giving its five low bits.
    if (End - P >= 8) {
      uint64_t w;
      std::memcpy(&w, P, sizeof w);
      const uint64_t ends = ~bytesAtLeast(w, 95) & kHighs;
      if (ends != 0) {
        const int last = std::countr_zero(ends) >> 3;
        const uint64_t span = last == 7 ? ~uint64_t{0} : (uint64_t{1} << (8 * (last + 1))) - 1;
        if (((~bytesAtLeast(w, 63) | bytesAtLeast(w, 127)) & kHighs & span) != 0)
          throw EFlexiblePolyline(kInvalidEncoding);
        // No byte of the value borrows: each is 63 or more, and those before it are the value's.
        uint64_t x = (w - kOnes * 63) & kOnes * 31 & span;
        x = (x & 0x001F001F001F001Fu) | ((x & 0x1F001F001F001F00u) >> 3);
        x = (x & 0x000003FF000003FFu) | ((x & 0x03FF000003FF0000u) >> 6);
        Value = (x & 0x00000000000FFFFFu) | ((x & 0x000FFFFF00000000u) >> 12);
        P += last + 1;
        // A backslash ends a value; escaped, it is written twice.
        if (Escaped && P[-1] == '\\' && (P == End || *P++ != '\\')) throw EFlexiblePolyline(kInvalidEncoding);
        return P;
      }
    }
  }
  // One character at a time: near the end of the text and for values of more than eight.
  uint64_t value = 0;
  int shift = 0;
  for (;;) {
    if (P == End) throw EFlexiblePolyline(kInvalidEncoding);
    if (Escaped && *P == '\\' && (++P == End || *P != '\\')) throw EFlexiblePolyline(kInvalidEncoding);
    const unsigned c = static_cast<unsigned char>(*P++) - 63u;
    if (c > 63u || shift > 60 || (shift == 60 && (c & 31) > 15)) throw EFlexiblePolyline(kInvalidEncoding);
    value |= static_cast<uint64_t>(c & 31) << shift;
    if (c < 32) {
      Value = value;
      return P;
    }
    shift += 5;
  }
}

}  // namespace

template <class F>
size_t TPolylineReader::readPoints(size_t Count, F&& Emit) {
  const char* p = FAt;
  size_t read = 0;
  for (; read < Count && p != FEnd; ++read) {
    uint64_t lat = 0, lng = 0;
    p = readPolylineValue(p, FEnd, FEscaped, lat);
    // The text ends after a latitude without its longitude.
    if (p == FEnd) throw EFlexiblePolyline(kInvalidEncoding);
    p = readPolylineValue(p, FEnd, FEscaped, lng);
    FSums[0] += static_cast<uint64_t>(zigZag(lat));
    FSums[1] += static_cast<uint64_t>(zigZag(lng));
    Emit(read, static_cast<int64_t>(FSums[0]), static_cast<int64_t>(FSums[1]));
  }
  FAt = p;
  return read;
}

size_t TPolylineReader::CountPoints(std::string_view Encoded, bool Escaped) noexcept {
  const char* p = Encoded.data();
  const char* const end = p + Encoded.size();
  size_t ends = 0, backslashes = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      uint64_t w;
      std::memcpy(&w, p, sizeof w);
      ends += markedBytes(~bytesAtLeast(w, 95) & kHighs);
      if (Escaped) backslashes += markedBytes(~bytesAtLeast(w ^ (kOnes * '\\'), 1) & kHighs);
    }
  }
  for (; p != end; ++p) {
    ends += static_cast<unsigned char>(*p) < 95 ? 1 : 0;
    backslashes += *p == '\\' ? 1 : 0;
  }
  // An escaped backslash is written twice.
  if (Escaped) ends -= backslashes / 2;
  return ends / 2;
}

size_t TPolylineReader::Read(double* Pairs, size_t Count) {
  return readPoints(Count, [Pairs, this](size_t I, int64_t Lat, int64_t Lng) {
    Pairs[2 * I] = static_cast<double>(Lat) / FFactor;
    Pairs[2 * I + 1] = static_cast<double>(Lng) / FFactor;
  });
}

size_t TPolylineReader::ReadScaled(int64_t* Pairs, size_t Count) {
  return readPoints(Count, [Pairs](size_t I, int64_t Lat, int64_t Lng) {
    Pairs[2 * I] = Lat;
    Pairs[2 * I + 1] = Lng;
  });
}

}  // namespace orvane
