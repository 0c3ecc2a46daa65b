// Reading of the reference tables that GDAL writes for the readers' tests (ogr2ogr to CSV with
// the geometry as WKT): the rows by column name, and the WKT geometries as parts.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvane::test {

struct GdalTable {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
};
// A CSV file (RFC 4180 quoting); lines beginning with "#" are comments. Empty when absent.
GdalTable ReadGdalTable(const std::string& path);

// A date and time as GDAL writes it ("yyyy/mm/dd hh:mm:ss[.fff][+zz]"), in days as the readers
// store times (the zone left out, as the readers do).
double GdalDays(const std::string& text);

struct WktPosition {
  double x = 0, y = 0, z = 0;
  bool hasZ = false;
};
// One simple geometry: a point (one ring of one position), a line string (one ring) or a
// polygon (its outer ring, then its holes).
struct WktPart {
  std::string kind;  // POINT, LINESTRING or POLYGON
  std::vector<std::vector<WktPosition>> rings;
};
// The simple geometries of a WKT text in order: multi-geometries and collections give their
// members. Empty for an empty text or EMPTY; throws std::runtime_error on text it cannot read.
std::vector<WktPart> ParseWktParts(const std::string& wkt);

}  // namespace orvane::test
