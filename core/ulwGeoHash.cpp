#include "core/ulwGeoHash.h"

#include <array>

#include "core/ulwMapUtil_ascii.h"

namespace orvane {

namespace {

constexpr std::string_view kAlphabet = "0123456789bcdefghjkmnpqrstuvwxyz";

// Neighbour and border strings of a hash of even length, by direction (North, East, South,
// West). A hash of odd length takes North <-> East and South <-> West.
constexpr std::array<std::string_view, 4> kNeighbourEven = {
    "p0r21436x8zb9dcf5h7kjnmqesgutwvy", "bc01fg45238967deuvhjyznpkmstqrwx",
    "14365h7k9dcfesgujnmqp0r2twvyx8zb", "238967debc01fg45kmstqrwxuvhjyznp"};
constexpr std::array<std::string_view, 4> kBorderEven = {"prxz", "bcfguvyz", "028b", "0145hjnp"};

size_t tableIndex(TGeoDirection direction, size_t length) {
  static constexpr std::array<size_t, 4> kOdd = {1, 0, 3, 2};
  const auto d = static_cast<size_t>(direction);
  return length % 2 == 0 ? d : kOdd[d];
}

}  // namespace

std::string encodeGeoHash(double latitude, double longitude, int32_t precision) {
  if (precision < 1 || precision > 12) precision = 12;
  double lat[2] = {-90, 90};
  double lng[2] = {-180, 180};
  std::string hash(static_cast<size_t>(precision), '0');
  bool even = true;  // longitude first
  for (char& out : hash) {
    int ch = 0;
    for (int bit = 0; bit < 5; ++bit) {
      double* range = even ? lng : lat;
      const double mid = (range[0] + range[1]) / 2;
      // Set when strictly above the middle; the bound on the other side moves to the middle
      // (an indexed store rather than a branch: the bits of real positions are unpredictable).
      const int set = (even ? longitude : latitude) > mid ? 1 : 0;
      range[1 - set] = mid;
      ch = (ch << 1) | set;
      even = !even;
    }
    out = kAlphabet[static_cast<size_t>(ch)];
  }
  return hash;
}

void decodeGeoHash(std::string_view hash, double& latitude, double& longitude) {
  latitude = 0;
  longitude = 0;
  if (hash.empty()) return;
  double lat[2] = {-90, 90};
  double lng[2] = {-180, 180};
  bool even = true;
  for (size_t i = 0; i < hash.size(); ++i) {
    // One value per character: the continuation bytes of a UTF-8 sequence are skipped.
    if ((static_cast<unsigned char>(hash[i]) & 0xC0) == 0x80) continue;
    const size_t found = kAlphabet.find(AsciiLowerChar(hash[i]));
    const int value = found == std::string_view::npos ? 31 : static_cast<int>(found);
    for (int b = 4; b >= 0; --b) {
      double* range = even ? lng : lat;
      const double mid = (range[0] + range[1]) / 2;
      if ((value >> b) & 1) range[0] = mid;
      else range[1] = mid;
      even = !even;
    }
  }
  latitude = (lat[0] + lat[1]) / 2;
  longitude = (lng[0] + lng[1]) / 2;
}

std::string neighbourGeoHash(std::string_view hash, TGeoDirection direction) {
  std::string lower(hash);
  for (char& c : lower) {
    c = AsciiLowerChar(c);
    if (kAlphabet.find(c) == std::string_view::npos) return {};
  }
  // From the last character back: replace it, and carry to the prefix while it was on the border
  // of its cell (one pass instead of a recursion as deep as the hash is long).
  std::string result = lower;
  for (size_t len = result.size(); len > 0; --len) {
    const size_t t = tableIndex(direction, len);
    const char c = result[len - 1];
    result[len - 1] = kAlphabet[kNeighbourEven[t].find(c)];
    if (kBorderEven[t].find(c) == std::string_view::npos) return result;
  }
  // The carry left the grid (or the hash is empty): east and west wrap around the antimeridian;
  // there is no cell beyond a pole, so an edge cell is its own neighbour there.
  if (direction == TGeoDirection::North || direction == TGeoDirection::South) return lower;
  return result;
}

TCardinalGeoHash CardinalGeoHash(std::string_view hash) {
  TCardinalGeoHash r;
  r.North = neighbourGeoHash(hash, TGeoDirection::North);
  r.NorthEast = neighbourGeoHash(r.North, TGeoDirection::East);
  r.East = neighbourGeoHash(hash, TGeoDirection::East);
  r.SouthEast = neighbourGeoHash(r.East, TGeoDirection::South);
  r.South = neighbourGeoHash(hash, TGeoDirection::South);
  r.SouthWest = neighbourGeoHash(r.South, TGeoDirection::West);
  r.West = neighbourGeoHash(hash, TGeoDirection::West);
  r.NorthWest = neighbourGeoHash(r.West, TGeoDirection::North);
  return r;
}

}  // namespace orvane
