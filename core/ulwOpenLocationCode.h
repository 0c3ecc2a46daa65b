// Open Location Codes (plus codes): encoding, decoding, shortening against a reference position
// and recovering the nearest full code of a short one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

using TlwOLC_PAIR_RESOLUTIONS = std::vector<double>;

// The area of a decoded code: its south-west and north-east corners, its centre (capped at 90 and
// 180) and the number of significant characters decoded.
struct TlwOLC_CODEAREA {
  double latitudeLo = 0;
  double longitudeLo = 0;
  double latitudeHi = 0;
  double longitudeHi = 0;
  double latitudeCenter = 0;
  double longitudeCenter = 0;
  int32_t codeLength = 0;
};

// The low and high edges of one decoded coordinate.
struct TlwOLC_DECODE_PAIR_SEQUENCE {
  double value0 = 0;
  double value1 = 0;
};

// The plus-code coder. Its fields hold the constants of the code; they are set on construction
// and never change, so one instance may serve several threads.
//
// Codes hold at most 15 significant characters (ten pair digits and five grid digits); a longer
// request is encoded at 15, and only the first 15 significant characters of a code are decoded.
// Bad input gives a neutral result: an empty code, an empty area, the code unchanged.
class TlwOpenLocationCode : public TObject {
public:
  // The longest code: below 1e-7 degrees more grid digits no longer refine the area.
  static constexpr int32_t kMaxDigitCount = 15;

  TlwOpenLocationCode();

  // Code of a position with codeLength significant characters. Empty when codeLength < 2, when
  // it is odd and below 10, or when a coordinate is NaN or infinite.
  std::string Encode(double latitude, double longitude, int32_t codeLength) const;
  // Area of a code (separator and padding removed, any case). A code with fewer than two
  // significant characters gives an empty area with codeLength 0.
  TlwOLC_CODEAREA Decode(std::string_view code) const;
  // The code without the leading characters that a position near the reference restores. The
  // code comes back unchanged when it is padded, shorter than six characters, or the reference is
  // too far away or not finite.
  std::string Shorten(std::string_view code, double latitude, double longitude) const;
  // The full code nearest to a reference position that ends in the short code. A code whose
  // separator comes after eight characters is already full and comes back in upper case; a text
  // without a separator, or a reference that is not finite, gives the empty text.
  std::string recoverNearest(std::string_view shortCode, double referenceLatitude,
                             double referenceLongitude) const;

  const char FSEPARATOR;
  const int32_t FSEPARATOR_POSITION;
  const char FPADDING_CHARACTER;
  const std::string FCODE_ALPHABET;
  const int32_t FENCODING_BASE;
  const double FLATITUDE_MAX;
  const double FLONGITUDE_MAX;
  const int32_t FPAIR_CODE_LENGTH;
  const TlwOLC_PAIR_RESOLUTIONS FPAIR_RESOLUTIONS;
  const int32_t FGRID_COLUMNS;
  const int32_t FGRID_ROWS;
  const double FGRID_SIZE_DEGREES;
  const int32_t FMIN_TRIMMABLE_CODE_LEN;

private:
  double clipLatitude(double latitude) const;
  double normalizeLongitude(double longitude) const;
  double computeLatitudePrecision(int32_t codeLength) const;
  std::string encodePairs(double latitude, double longitude, int32_t codeLength) const;
  std::string encodeGrid(double latitude, double longitude, int32_t codeLength) const;
  TlwOLC_CODEAREA decodePairs(std::string_view code) const;
  TlwOLC_DECODE_PAIR_SEQUENCE decodePairsSequence(std::string_view code, size_t offset) const;
  TlwOLC_CODEAREA decodeGrid(std::string_view code) const;
  TlwOLC_CODEAREA CodeArea(double latitudeLo, double longitudeLo, double latitudeHi,
                           double longitudeHi, int32_t codeLength) const;
  // 0-based index of a character in the alphabet (either case); -1 outside it.
  int32_t indexOf(char c) const;
};

}  // namespace orvane
ORVANE_PUBLIC_END
