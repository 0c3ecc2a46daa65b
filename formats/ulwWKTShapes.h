// Shapes of WKT geometries in a group, and the groups' loader of WKT texts and files.
//
// A geometry gives (positions read as X longitude, Y latitude):
//   POINT, MULTIPOINT          a marker per position (a point shape of the host's making, see
//                              TWKTShapeHooks::Point); an empty point gives none
//   LINESTRING, MULTILINESTRING a line per line string (altitude -9999 at each position)
//   POLYGON, MULTIPOLYGON      a polygon per ring: the first ring of a polygon is its outline, each
//                              further ring a polygon whose HoleParent is that outline, as the
//                              GeoJSON reader links holes
//   GEOMETRYCOLLECTION         each member by these rules, collections inside it included
// Empty line strings and rings give no shape. A shape with a position that Hooks.Position
// refuses is not made: a point is left out alone; a line string with one such position is left
// out whole, and so is a polygon (its outline and every hole) with one in any of its rings,
// rather than drawing a line or area that the text does not hold.
//
// The loader (ShapesLoaders().Wkt, installed at start-up) reads a text of one geometry or of
// several one after the other (blanks and line breaks between them), "!" + a file or address
// holding such a text, or "@" + a file of one geometry a line. It holds the group's update and
// loading mark while it adds, then leaves the group modified, not loading, with fresh bounds,
// and announces the load (3027) when the group belongs to a map and the manager is not inside
// an update. What it read before an error stays in the group; the error is raised once the load
// has ended:
// - a text that does not read raises EWKTParseException with the reader's message, followed, when
//   geometries before it were loaded, by " (line N; M geometries before it were loaded)" (the line where the geometry
//   that does not read begins);
// - a file that does not exist or cannot be read, an address that answers nothing, and shapes
//   with positions outside -90..90 / -180..180 (left out) raise EMapDataFormatError with the
//   reason ("N shapes with positions outside ... were left out").
//
// Threads: the shapes are added on the calling thread, inside the group's update.
#pragma once

#include <functional>
#include <string>

#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;
class TLWShapes;
class TWKTGeometry;

struct TWKTShapeHooks {
  // Converts a position of the text (Lat the Y, Lng the X) in place; false leaves it out. Empty:
  // every position is kept as written.
  std::function<bool(double& Lat, double& Lng)> Position;
  // Makes the shape of a point position and answers it (nil: no shape). Empty: a marker.
  std::function<TLWShape*(double Lat, double Lng)> Point;
  // Told after each point, multipoint, non-empty line string and polygon with an outline: the
  // shape made last for the whole call (nil while none) and the last position read.
  std::function<void(TLWShape* Last, double Lat, double Lng)> Done;
};

// Adds the shapes of Geometry to Group. Last receives the shape made last and Lat, Lng the last
// position of a shape made (both kept from earlier calls when this one makes none). False when
// a shape was left out for a position that Hooks.Position refused. Hooks.Position is asked in
// text order and no further for a line or polygon once it refused one of its positions.
bool AddWKTShapes(TLWShapes& Group, const TWKTGeometry& Geometry, const TWKTShapeHooks& Hooks, TLWShape*& Last,
                  double& Lat, double& Lng);

// Reads Text (a WKT text, "!" + a file or address, or "@" + a file of one geometry a line) into
// Group by the loader's rules, on the calling thread, without touching the group's update or
// loading mark; raises as the loader does once what could be read is in the group. Stop, when
// set, is asked between geometries and ends the reading early when it answers true.
void ReadWKTInput(TLWShapes& Group, const std::string& Text, const std::function<bool()>& Stop);

}  // namespace orvane
ORVANE_PUBLIC_END
