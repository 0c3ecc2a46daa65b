/*
 * Converts positions between degrees and several other notations: UTM on a choice of ellipsoids,
 * PMTiles tile ids, Lambert 93 metres, OpenStreetMap short links, Maidenhead locators and encoded
 * polylines. The work is mostly done by pairs of free functions, one per direction, which share
 * constant tables and keep no state. The polyline encoder is the exception: it writes each point
 * as a difference from the last one added, so points must go in path order. Bad input is answered
 * differently from group to group (exceptions, false, empty text, NaN or preset outputs), so check
 * the function at hand before relying on one convention.
 */
#include "core/ulwMapUtil_projections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/ulwMapUtil_angles.h"
#include "platform/lwSysUtils.h"

namespace orvane {

// The position in this table is the ellipsoid number that both UTM functions take, counted from 0:
// 10 is GRS 1980 and 22 is WGS-84. Inserting or reordering rows changes the meaning of callers'
// numbers. Each row holds the equatorial radius in metres and the squared eccentricity.
const std::array<Ellipsoid, 23> ReferenceEllipsoids = {{
    {"Airy", 6377563, 0.00667054L},
    {"Australian National", 6378160, 0.006694542L},
    {"Bessel 1841", 6377397, 0.006674372L},
    {"Bessel 1841 (id:Nambia) ", 6377484, 0.006674372L},
    {"Clarke 1866", 6378206, 0.006768658L},
    {"Clarke 1880", 6378249, 0.006803511L},
    {"Everest", 6377276, 0.006637847L},
    {"Fischer 1960 (id:Mercury) ", 6378166, 0.006693422L},
    {"Fischer 1968", 6378150, 0.006693422L},
    {"GRS 1967", 6378160, 0.006694605L},
    {"GRS 1980", 6378137, 0.00669438L},
    {"Helmert 1906", 6378200, 0.006693422L},
    {"Hough", 6378270, 0.00672267L},
    {"International", 6378388, 0.00672267L},
    {"Krassovsky", 6378245, 0.006693422L},
    {"Modified Airy", 6377340, 0.00667054L},
    {"Modified Everest", 6377304, 0.006637847L},
    {"Modified Fischer 1960", 6378155, 0.006693422L},
    {"South American 1969", 6378160, 0.006694542L},
    {"WGS-60", 6378165, 0.006693422L},
    {"WGS-66", 6378145, 0.006694542L},
    {"WGS-72", 6378135, 0.006694318L},
    {"WGS-84", 6378137, 0.00669437999L},
}};

namespace {

constexpr std::array<uint64_t, 27> makeZValues() {
  std::array<uint64_t, 27> v{};
  // Each entry counts the tiles of all lower levels, since level z has 4^z tiles: 0, 1, 5, 21 and
  // so on.
  for (size_t z = 1; z < v.size(); ++z) v[z] = v[z - 1] * 4 + 1;
  return v;
}

// Radians per degree: multiply to get radians, divide to get degrees.
constexpr double kDeg = kPi / 180;
// UTM scale on the central meridian. Both directions must use the same value or round trips drift.
constexpr double kK0 = 0.9996;

}  // namespace

// TzValues[z] is the first tile id of level z, so an id is this value plus the tile's place within
// its level.
const std::array<uint64_t, 27> TzValues = makeZValues();

// ---- UTM -----------------------------------------------------------------------------------------

std::string UTMLetterDesignator(long double Lat) {
  // Bands of 8 degrees from -80, closed at their southern edge; X runs from 72 to 84 inclusive.
  static constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVW";
  // X is tested first because it is 12 degrees wide; the 8-degree formula below would give 72 the
  // index 19, past the last letter W.
  if (Lat >= 72 && Lat <= 84) return "X";
  if (Lat >= -80 && Lat < 72) {
    // Latitude 48.85 gives 128.85 / 8 = 16.1, so index 16, the letter U. The clamp covers a value
    // just under 72 whose sum with 80 rounds up to 152.
    const int band = static_cast<int>(std::floor((Lat + 80) / 8));
    return std::string(1, kBands[std::clamp(band, 0, 18)]);
  }
  return "Z";  // beyond the UTM latitudes, and NaN
}

// Projects with the transverse Mercator series around the zone's central meridian. The outputs are
// reset first, so an unknown ellipsoid number or a non-finite coordinate leaves 0, 0 and an empty
// zone.
void LLtoUTM(int32_t ReferenceEllipsoid, double Lat, double Long, double& UTMNorthing,
             double& UTMEasting, std::string& UTMZone) {
  UTMNorthing = 0;
  UTMEasting = 0;
  UTMZone.clear();
  if (ReferenceEllipsoid < 0 || ReferenceEllipsoid >= static_cast<int32_t>(ReferenceEllipsoids.size()) ||
      !std::isfinite(Lat) || !std::isfinite(Long))
    return;
  const Ellipsoid& ell = ReferenceEllipsoids[ReferenceEllipsoid];
  const double a = static_cast<double>(ell.Radius);
  const double e2 = static_cast<double>(ell.eccSquared);
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  const double ep2 = e2 / (1 - e2);

  // Longitude in -180..180 (whole turns removed, also west of -180).
  double lng = std::fmod(Long + 180, 360);
  // fmod keeps the sign of its first argument: -190 gives -10 here, becomes 350, and ends as 170.
  // An input of 180 ends as -180 and so falls in zone 1.
  if (lng < 0) lng += 360;
  lng -= 180;

  // Zones are 6 degrees wide and count from 1 at -180: longitude 2.35 gives 182.35 / 6 = 30.4,
  // hence zone 31.
  int32_t zone = static_cast<int32_t>((lng + 180) / 6) + 1;
  zone = std::clamp(zone, 1, 60);  // 179.99999999999997 + 180 rounds to 360
  // Off south-west Norway zone 32 is widened westward to 3 degrees, at the expense of zone 31.
  if (Lat >= 56 && Lat < 64 && lng >= 3 && lng < 12) zone = 32;
  // Around Svalbard zones 32, 34 and 36 are not used; their neighbours widen to cover them.
  // Longitude 10 would be zone 32 by the plain rule but becomes 33.
  if (Lat >= 72 && Lat < 84) {
    if (lng >= 0 && lng < 9) zone = 31;
    else if (lng >= 9 && lng < 21) zone = 33;
    else if (lng >= 21 && lng < 33) zone = 35;
    else if (lng >= 33 && lng < 42) zone = 37;
  }
  // Central meridian of the zone, in radians: zone 31 gives 6 * 31 - 183 = 3 degrees. It must
  // follow the exceptions above, which change the zone.
  const double lng0 = (6.0 * zone - 183) * kDeg;
  UTMZone = std::to_string(zone) + UTMLetterDesignator(Lat);

  const double phi = Lat * kDeg;
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double tanPhi = std::tan(phi);
  // N is the radius of curvature across the meridian at this latitude. A, below, is the longitude
  // offset from the central meridian scaled by the cosine of the latitude, and the series run in
  // its powers, so accuracy falls with distance from that meridian.
  const double N = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
  const double T = tanPhi * tanPhi;
  const double C = ep2 * cosPhi * cosPhi;
  const double A = cosPhi * (lng * kDeg - lng0);
  // Length of the meridian from the equator to phi, as a series in the squared eccentricity.
  const double M =
      a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
           (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
           (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) - (35 * e6 / 3072) * std::sin(6 * phi));
  const double A2 = A * A;
  const double A3 = A2 * A;
  const double A4 = A2 * A2;
  const double A5 = A4 * A;
  const double A6 = A4 * A2;
  // The added 500000 keeps eastings positive west of the central meridian, where A is negative.
  UTMEasting =
      kK0 * N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A5 / 120) +
      500000.0;
  UTMNorthing = kK0 * (M + N * tanPhi *
                               (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                                (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A6 / 720));
  // Southern northings are counted from 10000000 at the equator downward so that they stay
  // positive. UTMtoLL takes this off again according to the band letter.
  if (Lat < 0) UTMNorthing += 10000000.0;
}

// Inverts LLtoUTM. The zone text is parsed before the ellipsoid number is checked, so a malformed
// zone throws EConvertError even with an unknown ellipsoid, while an unknown ellipsoid alone
// leaves 0, 0. The zone number is not limited to 1..60.
void UTMtoLL(int32_t ReferenceEllipsoid, double UTMNorthing, double UTMEasting,
             std::string_view UTMZone, double& Lat, double& Long) {
  Lat = 0;
  Long = 0;
  // The band letter is the last character (a whole UTF-8 sequence); the rest is the zone number.
  size_t letterAt = UTMZone.empty() ? 0 : UTMZone.size() - 1;
  while (letterAt > 0 && (static_cast<unsigned char>(UTMZone[letterAt]) & 0xC0) == 0x80) --letterAt;
  // For "31U" this is "31". Empty text, or a letter alone, leaves no digits and throws below.
  const std::string_view number = UTMZone.substr(0, letterAt);
  int32_t zone = 0;
  {
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    int64_t v = 0;
    const bool digits = i < number.size();
    // Stopping as soon as the value passes the int32 range keeps the int64 from overflowing on
    // long digit strings; the check after the loop then rejects the text.
    for (; i < number.size() && v <= std::numeric_limits<int32_t>::max(); ++i) {
      if (number[i] < '0' || number[i] > '9') break;
      v = v * 10 + (number[i] - '0');
    }
    if (!digits || i != number.size() || v > std::numeric_limits<int32_t>::max())
      throw EConvertError("'" + std::string(number) + "' is not a valid integer value");
    zone = static_cast<int32_t>(negative ? -v : v);
  }
  if (ReferenceEllipsoid < 0 || ReferenceEllipsoid >= static_cast<int32_t>(ReferenceEllipsoids.size()))
    return;
  // Letters after "M" (and every lower-case letter) are north of the equator.
  const unsigned char letter = UTMZone.empty() ? 0 : static_cast<unsigned char>(UTMZone[letterAt]);
  // M is the last southern band and N the first northern one, so "31M" loses the 10000000 offset
  // and "31N" does not.
  if (!(letter > 'M')) UTMNorthing -= 10000000.0;

  const Ellipsoid& ell = ReferenceEllipsoids[ReferenceEllipsoid];
  const double a = static_cast<double>(ell.Radius);
  const double e2 = static_cast<double>(ell.eccSquared);
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  const double ep2 = e2 / (1 - e2);
  const double lng0 = 6.0 * zone - 183;

  // Turns the northing back into a meridian length and then into an angle, as if the meridian were
  // a circle of the same quarter length. The divisor is the leading factor of M in LLtoUTM.
  const double mu = UTMNorthing / kK0 / (a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256));
  const double r = std::sqrt(1 - e2);
  const double e1 = (1 - r) / (1 + r);
  const double e1_2 = e1 * e1;
  const double e1_3 = e1_2 * e1;
  // Latitude of the point on the central meridian with this northing. The terms further down
  // correct it for the distance east or west.
  const double phi1 = mu + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu) +
                      (21 * e1_2 / 16 - 55 * e1_2 * e1_2 / 32) * std::sin(4 * mu) +
                      (151 * e1_3 / 96) * std::sin(6 * mu);
  const double sinPhi1 = std::sin(phi1);
  const double cosPhi1 = std::cos(phi1);
  const double tanPhi1 = std::tan(phi1);
  const double w = 1 - e2 * sinPhi1 * sinPhi1;
  const double N1 = a / std::sqrt(w);
  const double T1 = tanPhi1 * tanPhi1;
  const double C1 = ep2 * cosPhi1 * cosPhi1;
  const double R1 = a * (1 - e2) / std::pow(w, 1.5);
  // Offset from the central meridian relative to the local radius. At easting 500000 it is 0, and
  // the result is phi1 on the central meridian itself.
  const double D = (UTMEasting - 500000.0) / (N1 * kK0);
  const double D2 = D * D;
  const double D3 = D2 * D;
  const double D4 = D2 * D2;
  const double D5 = D4 * D;
  const double D6 = D4 * D2;
  const double lat =
      phi1 - (N1 * tanPhi1 / R1) *
                 (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D4 / 24 +
                  (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D6 / 720);
  const double lng = (D - (1 + 2 * T1 + C1) * D3 / 6 +
                      (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D5 / 120) /
                     cosPhi1;
  // Unlike in LLtoUTM, lng0 is in degrees here, so only the computed offset is converted. The sum
  // is not wrapped into -180..180.
  Lat = lat / kDeg;
  Long = lng0 + lng / kDeg;
}

// ---- PMTiles tile ids ----------------------------------------------------------------------------

namespace {

const char* const kZoomLimit = "Tile zoom level exceeds max safe number limit (26)";

// Rotates a quadrant of side n (a power of two) so that the curve of the next level continues.
void rotate(uint64_t n, uint64_t& x, uint64_t& y, uint64_t rx, uint64_t ry) {
  // Quadrants with ry 1 keep their orientation; the other two are transposed, and the one with rx
  // 1 is also mirrored.
  if (ry == 0) {
    if (rx == 1) {
      // While encoding, x still carries the bit n and higher ones, so this subtraction wraps. That
      // is well defined for unsigned values and leaves the bits below n correct because n is a
      // power of two; signed types would not do.
      x = n - 1 - x;
      y = n - 1 - y;
    }
    std::swap(x, y);
  }
}

}  // namespace

// The id is the count of tiles in lower levels plus the tile's place along a Hilbert curve. On
// level 1 the tiles (0,0), (0,1), (1,1), (1,0) get 1, 2, 3, 4.
uint64_t zxy_to_tileid(int32_t z, int32_t x, int32_t y) {
  // Must precede the shift and the table access, both of which rely on z being 0..26.
  if (z < 0 || z > 26) throw Exception(kZoomLimit);
  const uint64_t n = uint64_t{1} << z;
  if (x < 0 || y < 0 || static_cast<uint64_t>(x) > n - 1 || static_cast<uint64_t>(y) > n - 1)
    throw Exception("tile x/y outside zoom level bounds");
  uint64_t tx = static_cast<uint64_t>(x);
  uint64_t ty = static_cast<uint64_t>(y);
  uint64_t d = 0;
  for (uint64_t s = n / 2; s > 0; s /= 2) {
    const uint64_t rx = (tx & s) > 0 ? 1 : 0;
    const uint64_t ry = (ty & s) > 0 ? 1 : 0;
    // The expression numbers the quadrants 0 to 3 in curve order, and each quadrant passed over
    // accounts for s * s tiles. The rotation afterwards puts the chosen quadrant in the standard
    // orientation for the next, halved step.
    d += s * s * ((3 * rx) ^ ry);
    rotate(s, tx, ty, rx, ry);
  }
  return TzValues[z] + d;
}

void tileid_to_zxy(uint64_t i, int32_t& z, int32_t& x, int32_t& y) {
  int32_t level = -1;
  for (int32_t t = 0; t <= 26; ++t) {
    // Finds the level whose id range contains i: for 5, level 1 ends before 1 + 4 = 5, so level 2
    // is taken with offset 0. Ids past level 26 throw with the outputs untouched.
    if (TzValues[t] + (uint64_t{1} << (2 * t)) > i) {
      level = t;
      break;
    }
  }
  if (level < 0) throw Exception(kZoomLimit);
  const uint64_t n = uint64_t{1} << level;
  uint64_t p = i - TzValues[level];
  uint64_t tx = 0;
  uint64_t ty = 0;
  // Runs from the smallest squares up, the reverse of the encoder, taking two bits of the offset
  // each time. Rotating before adding s matters: the coordinates so far lie inside a square of
  // side s.
  for (uint64_t s = 1; s < n; s *= 2) {
    const uint64_t rx = 1 & (p / 2);
    // Undoes the encoder's quadrant numbering: offset 3 gives rx 1 and ry 0, so id 4 decodes to
    // tile (1,0) of level 1.
    const uint64_t ry = 1 & (p ^ rx);
    rotate(s, tx, ty, rx, ry);
    tx += s * rx;
    ty += s * ry;
    p /= 4;
  }
  z = level;
  x = static_cast<int32_t>(tx);
  y = static_cast<int32_t>(ty);
}

// ---- Lambert 93 ------------------------------------------------------------------------------------

namespace {

constexpr double kL93Flattening = 0.003352810681182319;
// First eccentricity from the flattening, as the square root of 2f - f^2.
const double kL93E = std::sqrt(2 * kL93Flattening - kL93Flattening * kL93Flattening);
constexpr double kL93N = 0.725607765053267;
constexpr double kL93C = 11754255.426096;
constexpr double kL93Xs = 700000;
// Northing of the cone's apex, from which R is measured; it is not the northing of a point in the
// mapped area.
constexpr double kL93Ys = 12655612.0499;
// Central meridian, 3 degrees in radians.
constexpr double kL93Lng0 = 0.05235987755982989;

}  // namespace

// Reads the point as polar coordinates around the cone's apex: the angle gives the longitude, the
// distance gives the latitude.
TLatLng ConvertLambert93ToWGS84(double X, double Y) {
  const double dx = X - kL93Xs;
  const double dy = Y - kL93Ys;
  // The plain arctangent relies on Y lying below the apex, so that dy is negative and the angle
  // takes the sign of dx. X = 700000 gives angle 0 and longitude 3.
  const double gamma = std::atan(-dx / dy);
  const double R = std::sqrt(dx * dx + dy * dy);
  const double L = std::log(kL93C / R) / kL93N;
  // Sine of the latitude from the isometric latitude: seven fixed-point steps.
  double s = std::sin(1.0);
  // Each step shrinks the error by at least the squared eccentricity, about 0.0067, so seven steps
  // reach double precision whatever the start value within -1..1.
  for (int i = 0; i < 7; ++i) s = std::tanh(L + kL93E * std::atanh(kL93E * s));
  TLatLng r;
  r.Lng = (gamma / kL93N + kL93Lng0) / kDeg;
  r.Lat = std::asin(s) / kDeg;
  return r;
}

void ConvertWGS84ToLambert93(double Lat, double Lng, double& X, double& Y) {
  const double s = std::sin(Lat * kDeg);
  // Isometric latitude; infinite at the poles, NaN beyond them.
  const double L = std::atanh(s) - kL93E * std::atanh(kL93E * s);
  // Distance from the cone's apex; ConvertLambert93ToWGS84 inverts this with a logarithm.
  const double R = kL93C * std::exp(-kL93N * L);
  const double gamma = kL93N * (Lng * kDeg - kL93Lng0);
  // The explicit latitude test is needed: at 90 the distance is a finite 0, and the sine of 91
  // degrees equals that of 89, so such input would otherwise yield believable coordinates.
  if (!std::isfinite(R) || std::fabs(Lat) >= 90) {
    X = Y = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  X = kL93Xs + R * std::sin(gamma);
  Y = kL93Ys - R * std::cos(gamma);
}

// ---- OpenStreetMap short links -------------------------------------------------------------------

namespace {

// A symbol's position is its 6-bit value, in both directions; changing the order breaks existing
// links.
constexpr std::string_view kShortLinkAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_~";

// Interleaves the low 16 bits of x and y, each bit of x above the matching bit of y.
uint64_t interleave(uint64_t x, uint64_t y) {
  uint64_t r = 0;
  for (int b = 15; b >= 0; --b) {
    r = (r << 2) | (((x >> b) & 1) << 1) | ((y >> b) & 1);
  }
  return r;
}

}  // namespace

// Each character carries three bits of longitude and three of latitude, and trailing dashes carry
// the zoom left over from the character count. Non-finite input gives empty text.
std::string CodeOSMShortLink(double Lat, double Lng, int32_t zoom) {
  if (!std::isfinite(Lat) || !std::isfinite(Lng)) return {};
  // The code holds ten characters, enough for zoom 22.
  zoom = std::clamp(zoom, 0, 22);
  // Both coordinates become fractions of the world in units of 2^-32: 360 degrees of longitude or
  // 180 of latitude span 2^32.
  const auto x = static_cast<uint64_t>(SafeRound(1073741824.0 / 90 * (Lng + 180)));
  const auto y = static_cast<uint64_t>(SafeRound(1073741824.0 / 45 * (Lat + 90)));
  // The first word supplies characters 1 to 5 from the top 15 bits of each coordinate, the second
  // characters 6 to 10 from the next 15. The lowest two bits are dropped.
  const uint64_t c1 = interleave(x >> 17, y >> 17);
  const uint64_t c2 = interleave((x >> 2) & 0x7FFF, (y >> 2) & 0x7FFF);
  // Zoom 16 gives 8 characters and no dash, 17 gives 9 and one dash, 18 gives 9 and two.
  const int32_t count = (zoom + 8 + 2) / 3;  // Ceil((zoom + 8) / 3)
  std::string code;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t word = i < 5 ? c1 : c2;
    const int shift = 24 - 6 * (i < 5 ? i : i - 5);
    code += kShortLinkAlphabet[(word >> shift) & 63];
  }
  code.append(static_cast<size_t>((zoom + 8) % 3), '-');
  return code;
}

// Reads up to ten symbols and stops quietly at the first unknown one. The result is the south-west
// corner of the coded cell, not its centre. Empty text gives latitude -90, longitude -180 and zoom
// -8.
void DecodeOSMShortLink(std::string_view code, double& Lat, double& Lng, int32_t& zoom) {
  uint64_t x = 0;
  uint64_t y = 0;
  int32_t z = -8;
  size_t k = 0;
  for (; k < code.size() && k < 10; ++k) {
    const size_t v = kShortLinkAlphabet.find(code[k]);
    if (v == std::string_view::npos) break;
    // Bits 5, 3 and 1 belong to x and bits 4, 2 and 0 to y, matching interleave.
    x = x * 8 + (((v >> 5) & 1) << 2) + (((v >> 3) & 1) << 1) + ((v >> 1) & 1);
    y = y * 8 + (((v >> 4) & 1) << 2) + (((v >> 2) & 1) << 1) + (v & 1);
    z += 3;
  }
  const double scale = std::ldexp(1.0, -3 * static_cast<int>(k));  // 1 / 8^k
  Lng = static_cast<double>(x) * 360 * scale - 180;
  Lat = static_cast<double>(y) * 180 * scale - 90;
  // Recovers the remainder of zoom + 8: nine characters make 19, one dash lowers it to 17, two
  // dashes to 18.
  if (k < code.size() && code[k] == '-') {
    z -= 2;
    if (k + 1 < code.size() && code[k + 1] == '-') z += 1;
  }
  zoom = z;
}

// ---- Maidenhead ------------------------------------------------------------------------------------

std::string LatLngToLocator(double Lat, double Lng) {
  // The limits themselves are excluded, and the positive form of the test also rejects NaN.
  if (!(Lng > -180 && Lng < 180 && Lat > -90 && Lat < 90)) return {};
  // Each step takes the integer part of a quotient and carries its fraction to the next one.
  // The divisors 0.083333, 0.0416665 and 0.008333 are close to, but not, 1/12, 1/24 and 1/120;
  // a fraction just below 1 could reach index 24, so letters stop at "X" and digits at 9.
  auto step = [](double q, int limit, double& rest) {
    const double t = std::trunc(q);
    rest = q - t;
    return static_cast<char>(std::clamp(static_cast<int>(t), 0, limit));
  };
  // The remainder is handed from step to step, so the calls must stay in this order. Latitude
  // 48.85, longitude 2.35 gives JN18EU24AA.
  double r = 0;
  const double u = (Lng + 180) / 20;
  const char lngField = step(u, 17, r);
  const char lngDigit = step(10 * r, 9, r);
  const char lngSub = step(2 * r / 0.083333, 23, r);
  const char lngExt = step(10 * r, 9, r);
  const char lngFifth = step(r / 5 / 0.008333, 23, r);
  const double v = (Lat + 90) / 10;
  const char latField = step(v, 17, r);
  const char latDigit = step(10 * r, 9, r);
  const char latSub = step(r / 0.0416665, 23, r);
  const char latExt = step(10 * r, 9, r);
  const char latFifth = step(r / 5 / 0.008333, 23, r);
  std::string s;
  s += static_cast<char>('A' + lngField);
  s += static_cast<char>('A' + latField);
  s += static_cast<char>('0' + lngDigit);
  s += static_cast<char>('0' + latDigit);
  s += static_cast<char>('A' + lngSub);
  s += static_cast<char>('A' + latSub);
  s += static_cast<char>('0' + lngExt);
  s += static_cast<char>('0' + latExt);
  s += static_cast<char>('A' + lngFifth);
  s += static_cast<char>('A' + latFifth);
  return s;
}

void LocatorToLatlng(std::string_view Locator, double& Lat, double& Lng) {
  // The value -77 in both outputs marks an unsupported length. Text beyond ten characters is cut
  // off, not refused.
  Lat = -77;
  Lng = -77;
  const std::string_view loc = Locator.substr(0, std::min<size_t>(Locator.size(), 10));
  const size_t n = loc.size();
  if (n != 2 && n != 4 && n != 6 && n != 8 && n != 10) return;
  // Letters count from "A" (either case) and digits from "0"; nothing is validated.
  auto letter = [&](size_t i) {
    const char c = loc[i];
    return static_cast<double>((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) - 'A');
  };
  auto digit = [&](size_t i) { return static_cast<double>(loc[i] - '0'); };
  double lng = letter(0) * 20;
  double lat = letter(1) * 10;
  // A bare field yields its south-west corner; the longer forms below add 0.5 to the last pair to
  // reach the middle of the cell.
  if (n == 2) {
    Lng = lng - 180;
    Lat = lat - 90;
    return;
  }
  if (n == 4) {
    // JN18 gives 180 + 1.5 * 2 - 180 = 3 and 130 + 8.5 - 90 = 48.5.
    Lng = lng + (digit(2) + 0.5) * 2 - 180;
    Lat = lat + (digit(3) + 0.5) - 90;
    return;
  }
  lng += digit(2) * 2;
  lat += digit(3);
  if (n == 6) {
    Lng = lng + (letter(4) + 0.5) / 12 - 180;
    Lat = lat + (letter(5) + 0.5) / 24 - 90;
    return;
  }
  lng += letter(4) / 12;
  lat += letter(5) / 24;
  if (n == 8) {
    Lng = lng + (digit(6) + 0.5) / 120 - 180;
    Lat = lat + (digit(7) + 0.5) / 240 - 90;
    return;
  }
  lng += digit(6) / 120;
  lat += digit(7) / 240;
  Lng = lng + (letter(8) + 0.5) / 120 / 24 - 180;
  Lat = lat + (letter(9) + 0.5) / 240 / 24 - 90;
}

// ---- Encoded polylines -----------------------------------------------------------------------------

double PolylineFactor(uint8_t Precision) { return static_cast<double>(SafeRound(std::pow(10.0, Precision))); }

// Writes five bits at a time, lowest first, with 0x20 marking that more follow and 63 added to
// make the character printable. 100 doubles to 200 = 6 * 32 + 8 and becomes "gE".
void AppendPolylineValue(std::string& Out, int64_t Value) {
  // Doubled, and inverted when negative; in unsigned arithmetic so no value overflows.
  uint64_t u = static_cast<uint64_t>(Value) << 1;
  // Moves the sign into the lowest bit, so small negative values stay short: -1 becomes 1 and -2
  // becomes 3.
  if (Value < 0) u = ~u;
  while (u >= 0x20) {
    Out.push_back(static_cast<char>((0x20 | (u & 0x1F)) + 63));
    u >>= 5;
  }
  Out.push_back(static_cast<char>(u + 63));
}

// Returns false when the text ends inside a value, a character is out of range or the value
// exceeds 64 bits. Value is then untouched, but Pos has moved past the characters read.
bool ReadPolylineValue(std::string_view Text, size_t& Pos, int64_t& Value) {
  uint64_t result = 0;
  for (int shift = 0;; shift += 5) {
    if (Pos >= Text.size()) return false;
    const int c = static_cast<unsigned char>(Text[Pos++]) - 63;
    if (c < 0 || c > 63) return false;
    const auto bits = static_cast<uint64_t>(c & 0x1F);
    // The thirteenth group holds the last four of the 64 bits; anything further is out of range.
    if (shift > 60 || (shift == 60 && (bits >> 4) != 0)) return false;
    result |= bits << shift;
    if (c < 0x20) break;
  }
  // Reverses the sign folding: 3 has its low bit set, half is 1, and its inverse is -2.
  const uint64_t half = result >> 1;
  Value = static_cast<int64_t>((result & 1) != 0 ? ~half : half);
  return true;
}

TPolylineEncoder::TPolylineEncoder(uint8_t Precision, TPolylineRounding Rounding)
    : FFactor(PolylineFactor(Precision)), FRounding(Rounding) {}

// Rounds the absolute position first and then takes the difference, so rounding errors do not
// build up along the path. When it returns false, neither Out nor the remembered point has
// changed.
bool TPolylineEncoder::Add(std::string& Out, double Lat, double Lng) {
  const double lat = FFactor * Lat;
  const double lng = FFactor * Lng;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62: the differences stay within int64
  // Written as a negated comparison so that NaN is refused too.
  if (!(std::fabs(lat) < kLimit) || !(std::fabs(lng) < kLimit)) return false;
  const auto whole = [this](double V) {
    // The two modes differ on exact halves: 2.5 becomes 2 with HalfEven and 3 otherwise. nearbyint
    // follows the thread's floating-point rounding mode, so HalfEven relies on the default mode.
    return static_cast<int64_t>(FRounding == TPolylineRounding::HalfEven ? std::nearbyint(V) : std::round(V));
  };
  const int64_t iLat = whole(lat), iLng = whole(lng);
  AppendPolylineValue(Out, iLat - FLat);
  AppendPolylineValue(Out, iLng - FLng);
  FLat = iLat;
  FLng = iLng;
  return true;
}

// Appends to Out without clearing it, and removes nothing when decoding fails, so callers should
// check the result before using the points.
bool DecodePolyline(std::string_view Text, uint8_t Precision, std::vector<std::pair<double, double>>& Out) {
  const double factor = PolylineFactor(Precision);
  return ForEachPolylinePoint(Text, [&](int64_t Lat, int64_t Lng) {
    Out.emplace_back(static_cast<double>(Lat) / factor, static_cast<double>(Lng) / factor);
  });
}

std::string EncodeLatLng(double Lat, double Lng, uint8_t precision) {
  std::string out;
  // A new encoder is used for each call. The result of Add is not passed on: a coordinate it
  // refuses shows up as empty text.
  TPolylineEncoder(precision).Add(out, Lat, Lng);
  return out;
}

void DecodeLatLng(std::string_view Value, double& Lat, double& Lng, uint8_t precision) {
  int64_t lat = 0, lng = 0;
  // Each point overwrites the one before, so the last decoded point is returned, and 0, 0 when
  // there is none. Malformed text is not reported.
  ForEachPolylinePoint(Value, [&](int64_t PointLat, int64_t PointLng) {
    lat = PointLat;
    lng = PointLng;
  });
  const double factor = PolylineFactor(precision);
  Lat = static_cast<double>(lat) / factor;
  Lng = static_cast<double>(lng) / factor;
}

}  // namespace orvane
