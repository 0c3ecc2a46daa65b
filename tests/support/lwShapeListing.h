// Short texts of what readers produced, for comparing with the expected text in one line.
#pragma once

#include <string>
#include <vector>

namespace orvane {
class TLWShapes;
}

namespace orvane::test {

// The non-empty lines of one section of a map-data text ("[markers]", ...), line ends removed.
std::vector<std::string> SectionLines(const std::string& MapText, const char* Header);

// What ShapeListing writes besides positions.
enum TListingDetail : unsigned {
  ldNone = 0,
  ldProperties = 1,  // {key:value|...} of each shape, its class name left out
  ldHints = 2,       // hint=... of lines and polygons that have a hint
};

// The group's shapes, each list in order, joined with " ": label points T(lat lng text), markers
// M(lat lng), lines L(lat lng, ...) and polygons P<i>(lat lng, ...) with ^<index of the outline>
// for a hole; a path still being filled ends with " not ready". Numbers with 9 significant digits.
std::string ShapeListing(TLWShapes& Group, unsigned Detail = ldNone);

}  // namespace orvane::test
