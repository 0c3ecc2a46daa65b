#include "core/ulwOpenLocationCode.h"

#include <algorithm>
#include <cmath>

namespace orvane {

TlwOpenLocationCode::TlwOpenLocationCode()
    : FSEPARATOR('+'),
      FSEPARATOR_POSITION(8),
      FPADDING_CHARACTER('0'),
      FCODE_ALPHABET("23456789CFGHJMPQRVWX"),
      FENCODING_BASE(static_cast<int32_t>(FCODE_ALPHABET.size())),
      FLATITUDE_MAX(90),
      FLONGITUDE_MAX(180),
      FPAIR_CODE_LENGTH(10),
      FPAIR_RESOLUTIONS{20.0, 1.0, 0.05, 0.0025, 0.000125},
      FGRID_COLUMNS(4),
      FGRID_ROWS(5),
      FGRID_SIZE_DEGREES(0.000125),
      FMIN_TRIMMABLE_CODE_LEN(6) {}

int32_t TlwOpenLocationCode::indexOf(char c) const {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const size_t i = FCODE_ALPHABET.find(c);
  return i == std::string::npos ? -1 : static_cast<int32_t>(i);
}

double TlwOpenLocationCode::clipLatitude(double latitude) const {
  return std::min(FLATITUDE_MAX, std::max(-FLATITUDE_MAX, latitude));
}

double TlwOpenLocationCode::normalizeLongitude(double longitude) const {
  // Whole turns at once first, so a huge longitude does not take billions of steps.
  if (longitude < -3 * FLONGITUDE_MAX || longitude >= 3 * FLONGITUDE_MAX)
    longitude = std::fmod(longitude, 2 * FLONGITUDE_MAX);
  while (longitude < -FLONGITUDE_MAX) longitude += 2 * FLONGITUDE_MAX;
  while (longitude >= FLONGITUDE_MAX) longitude -= 2 * FLONGITUDE_MAX;
  return longitude;
}

double TlwOpenLocationCode::computeLatitudePrecision(int32_t codeLength) const {
  if (codeLength <= 10) return std::pow(20.0, std::floor(codeLength / -2.0 + 2));
  return std::pow(20.0, -3) / std::pow(static_cast<double>(FGRID_ROWS), codeLength - 10);
}

namespace {

// The position in whole units of the smallest cell (a 15-character code): 8000 x 5^5 steps a
// degree of latitude and 8000 x 4^5 a degree of longitude. Digits taken from these integers
// never drift across a cell edge, as remainders of floating-point divisions do. The products are
// below 2^53, so they are exact before rounding; rounding to six decimals first keeps a value
// such as 0.1 x 25e6, which is a hair under its integer in binary, in its own cell.
constexpr int64_t kFinalLatPrecision = 8000LL * 5 * 5 * 5 * 5 * 5;
constexpr int64_t kFinalLngPrecision = 8000LL * 4 * 4 * 4 * 4 * 4;

int64_t toUnits(double degreesFromOrigin, int64_t precision) {
  const double scaled = std::floor(degreesFromOrigin * double(precision) * 1e6 + 0.5) / 1e6;
  return static_cast<int64_t>(std::floor(scaled));
}

}  // namespace

std::string TlwOpenLocationCode::encodePairs(double latitude, double longitude,
                                             int32_t codeLength) const {
  // Pair digits: the position in units of the tenth character's cell, five base-20 digits each.
  int64_t lat = toUnits(latitude + FLATITUDE_MAX, kFinalLatPrecision) / 3125;
  int64_t lng = toUnits(longitude + FLONGITUDE_MAX, kFinalLngPrecision) / 1024;
  char digits[10];
  for (int32_t i = FPAIR_CODE_LENGTH / 2 - 1; i >= 0; --i) {
    digits[2 * i] = FCODE_ALPHABET[static_cast<size_t>(lat % FENCODING_BASE)];
    digits[2 * i + 1] = FCODE_ALPHABET[static_cast<size_t>(lng % FENCODING_BASE)];
    lat /= FENCODING_BASE;
    lng /= FENCODING_BASE;
  }
  std::string code(digits, static_cast<size_t>(std::min(codeLength, FPAIR_CODE_LENGTH)));
  if (code.size() < static_cast<size_t>(FSEPARATOR_POSITION))
    code.append(static_cast<size_t>(FSEPARATOR_POSITION) - code.size(), FPADDING_CHARACTER);
  code.insert(static_cast<size_t>(FSEPARATOR_POSITION), 1, FSEPARATOR);
  return code;
}

std::string TlwOpenLocationCode::encodeGrid(double latitude, double longitude,
                                            int32_t codeLength) const {
  // Grid digits: the remainders of the position in units of the smallest cell, one row of five
  // and one column of four a character, the last character first.
  int64_t lat = toUnits(latitude + FLATITUDE_MAX, kFinalLatPrecision);
  int64_t lng = toUnits(longitude + FLONGITUDE_MAX, kFinalLngPrecision);
  constexpr int32_t kGridDigits = kMaxDigitCount - 10;
  char digits[kGridDigits];
  for (int32_t i = kGridDigits - 1; i >= 0; --i) {
    const int64_t row = lat % FGRID_ROWS;
    const int64_t col = lng % FGRID_COLUMNS;
    digits[i] = FCODE_ALPHABET[static_cast<size_t>(row * FGRID_COLUMNS + col)];
    lat /= FGRID_ROWS;
    lng /= FGRID_COLUMNS;
  }
  return std::string(digits, static_cast<size_t>(std::clamp(codeLength, 0, kGridDigits)));
}

std::string TlwOpenLocationCode::Encode(double latitude, double longitude,
                                        int32_t codeLength) const {
  if (codeLength < 2 || (codeLength < FPAIR_CODE_LENGTH && codeLength % 2 == 1)) return {};
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return {};
  codeLength = std::min(codeLength, kMaxDigitCount);
  latitude = clipLatitude(latitude);
  longitude = normalizeLongitude(longitude);
  // Latitude 90 is lowered into the top cell, so the code decodes again.
  if (latitude == FLATITUDE_MAX) latitude -= computeLatitudePrecision(codeLength);
  std::string code = encodePairs(latitude, longitude, std::min(codeLength, FPAIR_CODE_LENGTH));
  if (codeLength > FPAIR_CODE_LENGTH)
    code += encodeGrid(latitude, longitude, codeLength - FPAIR_CODE_LENGTH);
  return code;
}

TlwOLC_CODEAREA TlwOpenLocationCode::CodeArea(double latitudeLo, double longitudeLo,
                                              double latitudeHi, double longitudeHi,
                                              int32_t codeLength) const {
  TlwOLC_CODEAREA a;
  a.latitudeLo = latitudeLo;
  a.longitudeLo = longitudeLo;
  a.latitudeHi = latitudeHi;
  a.longitudeHi = longitudeHi;
  a.latitudeCenter = std::min(latitudeLo + (latitudeHi - latitudeLo) / 2, FLATITUDE_MAX);
  a.longitudeCenter = std::min(longitudeLo + (longitudeHi - longitudeLo) / 2, FLONGITUDE_MAX);
  a.codeLength = codeLength;
  return a;
}

TlwOLC_DECODE_PAIR_SEQUENCE TlwOpenLocationCode::decodePairsSequence(std::string_view code,
                                                                     size_t offset) const {
  size_t i = 0;
  double value = 0;
  while (i * 2 + offset < code.size()) {
    value += indexOf(code[i * 2 + offset]) * FPAIR_RESOLUTIONS[i];
    ++i;
  }
  // Callers pass at least two characters, so both sequences have a last pair.
  return {value, value + FPAIR_RESOLUTIONS[i - 1]};
}

TlwOLC_CODEAREA TlwOpenLocationCode::decodePairs(std::string_view code) const {
  const TlwOLC_DECODE_PAIR_SEQUENCE lat = decodePairsSequence(code, 0);
  const TlwOLC_DECODE_PAIR_SEQUENCE lng = decodePairsSequence(code, 1);
  return CodeArea(lat.value0 - FLATITUDE_MAX, lng.value0 - FLONGITUDE_MAX,
                  lat.value1 - FLATITUDE_MAX, lng.value1 - FLONGITUDE_MAX,
                  static_cast<int32_t>(code.size()));
}

TlwOLC_CODEAREA TlwOpenLocationCode::decodeGrid(std::string_view code) const {
  double latitudeLo = 0;
  double longitudeLo = 0;
  double latPlace = FGRID_SIZE_DEGREES;
  double lngPlace = FGRID_SIZE_DEGREES;
  for (const char c : code) {
    const int32_t index = indexOf(c);
    const int32_t row = index / FGRID_COLUMNS;
    const int32_t col = index % FGRID_COLUMNS;
    latPlace /= FGRID_ROWS;
    lngPlace /= FGRID_COLUMNS;
    latitudeLo += row * latPlace;
    longitudeLo += col * lngPlace;
  }
  return CodeArea(latitudeLo, longitudeLo, latitudeLo + latPlace, longitudeLo + lngPlace,
                  static_cast<int32_t>(code.size()));
}

TlwOLC_CODEAREA TlwOpenLocationCode::Decode(std::string_view code) const {
  // Significant characters only, upper case; a UTF-8 sequence is one character outside the
  // alphabet.
  std::string clean;
  for (size_t i = 0; i < code.size() && clean.size() < static_cast<size_t>(kMaxDigitCount); ++i) {
    const auto b = static_cast<unsigned char>(code[i]);
    if (code[i] == FSEPARATOR || code[i] == FPADDING_CHARACTER || (b & 0xC0) == 0x80) continue;
    clean += b >= 0x80 ? '\x01' : code[i] >= 'a' && code[i] <= 'z' ? char(code[i] - 'a' + 'A')
                                                                   : code[i];
  }
  if (clean.size() < 2) return TlwOLC_CODEAREA{};
  const std::string_view s(clean);
  const TlwOLC_CODEAREA pairs = decodePairs(s.substr(0, static_cast<size_t>(FPAIR_CODE_LENGTH)));
  if (s.size() <= static_cast<size_t>(FPAIR_CODE_LENGTH)) return pairs;
  const TlwOLC_CODEAREA grid = decodeGrid(s.substr(static_cast<size_t>(FPAIR_CODE_LENGTH)));
  return CodeArea(pairs.latitudeLo + grid.latitudeLo, pairs.longitudeLo + grid.longitudeLo,
                  pairs.latitudeLo + grid.latitudeHi, pairs.longitudeLo + grid.longitudeHi,
                  pairs.codeLength + grid.codeLength);
}

std::string TlwOpenLocationCode::Shorten(std::string_view code, double latitude,
                                         double longitude) const {
  const std::string whole(code);
  if (code.find(FPADDING_CHARACTER) != std::string_view::npos) return whole;
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return whole;
  const TlwOLC_CODEAREA area = Decode(code);
  if (area.codeLength < FMIN_TRIMMABLE_CODE_LEN) return whole;
  latitude = clipLatitude(latitude);
  longitude = normalizeLongitude(longitude);
  const double range = std::max(std::fabs(area.longitudeCenter - longitude),
                                std::fabs(area.latitudeCenter - latitude));
  for (size_t i = FPAIR_RESOLUTIONS.size() - 2; i >= 1; --i) {
    if (range < FPAIR_RESOLUTIONS[i] * 0.3) return whole.substr(std::min(whole.size(), i * 2 + 2));
  }
  return whole;
}

std::string TlwOpenLocationCode::recoverNearest(std::string_view shortCode,
                                                double referenceLatitude,
                                                double referenceLongitude) const {
  const size_t sep = shortCode.find(FSEPARATOR);
  if (sep == std::string_view::npos) return {};
  // The separator after eight characters: a full code, nothing to recover.
  if (sep >= static_cast<size_t>(FSEPARATOR_POSITION)) {
    // Given back in upper case, as every code the coder makes.
    std::string full(shortCode);
    for (char& c : full)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return full;
  }
  if (!std::isfinite(referenceLatitude) || !std::isfinite(referenceLongitude)) return {};
  referenceLatitude = clipLatitude(referenceLatitude);
  referenceLongitude = normalizeLongitude(referenceLongitude);
  const auto paddingLength = static_cast<int32_t>(FSEPARATOR_POSITION - sep);
  const double resolution = std::pow(20.0, 2 - paddingLength / 2.0);
  const std::string prefix = Encode(referenceLatitude, referenceLongitude, FPAIR_CODE_LENGTH)
                                 .substr(0, static_cast<size_t>(paddingLength));
  TlwOLC_CODEAREA area = Decode(prefix + std::string(shortCode));
  // Move one cell towards the reference when the match is more than half a cell away.
  double diff = area.latitudeCenter - referenceLatitude;
  if (diff > resolution / 2 && area.latitudeCenter - resolution >= -FLATITUDE_MAX)
    area.latitudeCenter -= resolution;
  else if (diff < -resolution / 2 && area.latitudeCenter + resolution <= FLATITUDE_MAX)
    area.latitudeCenter += resolution;
  diff = area.longitudeCenter - referenceLongitude;
  if (diff > resolution / 2) area.longitudeCenter -= resolution;
  else if (diff < -resolution / 2) area.longitudeCenter += resolution;
  return Encode(area.latitudeCenter, area.longitudeCenter, area.codeLength);
}

}  // namespace orvane
