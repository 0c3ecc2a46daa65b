// Geometries read from Well-Known Text (two-dimensional): a point, a line string, a polygon (its
// first ring is the outline, the others are holes, in text order), their multi forms and a
// collection of any of them. The text is read by TWKTParser (formats/ulwWKTParser.h).
//
// Coordinates are kept as written: X first, Y second (longitude and latitude for geographic data).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

struct TWKTPointF {
  double X = 0;
  double Y = 0;
};

using TLineStringWKT = std::vector<TWKTPointF>;
using TPolygonWKT = std::vector<TLineStringWKT>;
using TALineStringWKT = std::vector<TLineStringWKT>;
using TAPolygonWKT = std::vector<TPolygonWKT>;

class TWKTGeometry {
public:
  virtual ~TWKTGeometry() = default;
};

class TWKTPoint : public TWKTGeometry {
public:
  TWKTPointF Point;
  // True for "POINT EMPTY": Point then stays at (0, 0), which is no position.
  bool Empty = false;
};

class TWKTLineString : public TWKTGeometry {
public:
  TLineStringWKT Points;
};

class TWKTPolygon : public TWKTGeometry {
public:
  TPolygonWKT Rings;
};

class TWKTMultiPoint : public TWKTGeometry {
public:
  TLineStringWKT Points;
};

class TWKTMultiLineString : public TWKTGeometry {
public:
  TALineStringWKT LineStrings;
};

class TWKTMultiPolygon : public TWKTGeometry {
public:
  TAPolygonWKT Polygons;
};

// Owns its members; freeing the collection frees them.
class TWKTGeometryCollection : public TWKTGeometry {
public:
  TWKTGeometryCollection() = default;
  void Add(std::unique_ptr<TWKTGeometry> AGeometry);
  size_t Count() const { return FGeometries.size(); }
  // The member at a 0-based index; EListError "List index out of bounds (N)" outside 0..Count-1.
  TWKTGeometry* GetItem(size_t Index) const;

private:
  std::vector<std::unique_ptr<TWKTGeometry>> FGeometries;
};

}  // namespace orvane
ORVANE_PUBLIC_END
