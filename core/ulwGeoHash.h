// Geohashes: encoding, decoding and the eight neighbouring cells of a hash.
//
// Pure computations over constant tables; any thread may call them. Hashes are read without
// regard to case and written in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A direction on the geohash grid; the ordinal indexes the neighbour and border tables. Scoped,
// so that its short names stay out of the library's namespace.
enum class TGeoDirection : uint8_t { North, East, South, West };

// The geohashes of the eight cells around one cell.
struct TCardinalGeoHash {
  std::string North;
  std::string NorthEast;
  std::string East;
  std::string SouthEast;
  std::string South;
  std::string SouthWest;
  std::string West;
  std::string NorthWest;
};

// Geohash of a position with precision characters; a precision outside 1..12 is taken as 12.
std::string encodeGeoHash(double latitude, double longitude, int32_t precision);

// Centre of the cell of a hash. A character outside the alphabet counts as value 31; an empty
// hash gives (0, 0).
void decodeGeoHash(std::string_view hash, double& latitude, double& longitude);

// The hash of the neighbouring cell in one direction, of the same length. East and west wrap
// around the antimeridian; a cell on the north (south) edge of the grid is its own north (south)
// neighbour. An empty hash, or one with a character outside the alphabet, gives the empty text.
std::string neighbourGeoHash(std::string_view hash, TGeoDirection direction);

// The eight neighbours of a hash: North, then NorthEast = east of North, and so on round.
TCardinalGeoHash CardinalGeoHash(std::string_view hash);

}  // namespace orvane
ORVANE_PUBLIC_END
