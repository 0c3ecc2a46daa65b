// Well-Known Text reader: one geometry of the OGC simple-features text form, two-dimensional.
//
//   geometry   = keyword [EMPTY] [body]   keywords POINT, LINESTRING, POLYGON, MULTIPOINT,
//                                         MULTILINESTRING, MULTIPOLYGON, GEOMETRYCOLLECTION
//   POINT      = "(" x y ")"
//   LINESTRING and each ring or line string = "(" [x y {"," x y}] ")"
//   POLYGON    = "(" [ring {"," ring}] ")"
//   MULTIPOINT = "(" [point {"," point}] ")"   a point as "x y" or "(x y)": both forms are read
//   MULTILINESTRING = "(" [line string {"," line string}] ")"
//   MULTIPOLYGON    = "(" [polygon body {"," polygon body}] ")"
//   GEOMETRYCOLLECTION = "(" [geometry {"," geometry}] ")"
//
// Keywords are read in any case; blanks are every character up to the space. Numbers use "." as
// decimal separator, with an optional sign and exponent; a value that is not a finite double
// (NaN, infinities, 1e309) is no coordinate. Three-dimensional and measured forms ("POINT Z")
// are not read: "Z" is found where "(" is expected.
//
// Errors raise EWKTParseException with one of these messages, and nothing is returned:
//   Expected "(" but found "Z"                  a parenthesis or comma was expected (the found
//                                               text is empty at the end of the text)
//   Invalid X coordinate for Point.             the first value of a position is not a number
//   Invalid Y coordinate for Point.             the second one is not
//   Unknown geometry type: CIRCLE               the keyword is none of the seven
//   Unexpected characters at the end of WKT string.
//   Geometry collections nest deeper than 100 levels.
//
// Threads: one parser reads one text at a time; parsers on different threads are independent.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "formats/ulwWKTObjects.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class EWKTParseException : public Exception {
public:
  using Exception::Exception;
};

class TWKTParser {
public:
  // Collections inside collections deeper than this are refused (the reader recurses).
  static constexpr int MaxCollectionDepth = 100;

  // Reads the one geometry of AWKT (blanks around it are ignored); the caller owns the result.
  std::unique_ptr<TWKTGeometry> Parse(std::string_view AWKT);
  // Reads the geometry that begins at Pos (0-based; blanks before it are skipped) and moves Pos
  // past it and the blanks after it, so that a text of several geometries one after the other (a
  // file of one geometry a line) is read by calling it until Pos reaches the end of AWKT. What
  // follows a geometry is left for the next call. On an error Pos is where that geometry began.
  std::unique_ptr<TWKTGeometry> ParseNext(std::string_view AWKT, size_t& Pos);

private:
  void SkipWhitespace();
  std::string_view GetNextToken();
  void ExpectToken(std::string_view Token);
  bool IsNextToken(std::string_view Token);
  bool TryParseDouble(double& Value);
  TWKTPointF ParsePointCoords();
  TLineStringWKT ParseLineStringText();
  TPolygonWKT ParsePolygonText();
  TLineStringWKT ParseMultiPointText();
  TALineStringWKT ParseMultiLineStringText();
  TAPolygonWKT ParseMultiPolygonText();
  std::unique_ptr<TWKTGeometry> ParseGeometryCollectionText(int Depth);
  std::unique_ptr<TWKTGeometry> ParseInternal(int Depth);
  // Reads "(" [item {"," item}] ")" (an empty list is "()"), calling Item for each item.
  template <typename F>
  void ParseList(F&& Item);

  // The text being read (a view of the caller's text during Parse).
  std::string_view FWKT;
  // 1-based position of the next character, as the text's characters are counted (bytes).
  size_t FPos = 1;
};

}  // namespace orvane
ORVANE_PUBLIC_END
