#include "formats/ulwWKTParser.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/ulwMapUtil_blanks.h"

namespace orvane {

namespace {

bool endsToken(char C) { return IsBlankOrControl(C) || C == '(' || C == ')' || C == ','; }

bool sameLetters(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Optional sign, digits with at most one ".", optional exponent; finite values only. Unlike
// IsNumeric, ".5" and "5." are numbers (as WKT writers write them).
bool readNumber(std::string_view S, double& Value) {
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty() || S.front() == '+') return false;
  for (char c : S)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  double v = 0;
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), v);
  if (ec != std::errc() || end != S.data() + S.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

}  // namespace

std::unique_ptr<TWKTGeometry> TWKTParser::Parse(std::string_view AWKT) {
  FWKT = TrimBlanksView(AWKT);
  FPos = 1;
  auto geometry = ParseInternal(0);
  SkipWhitespace();
  if (FPos <= FWKT.size())
    throw EWKTParseException("Unexpected characters at the end of WKT string.");
  return geometry;
}

std::unique_ptr<TWKTGeometry> TWKTParser::ParseNext(std::string_view AWKT, size_t& Pos) {
  while (Pos < AWKT.size() && IsBlankOrControl(AWKT[Pos])) ++Pos;
  FWKT = AWKT;
  FPos = Pos + 1;
  auto geometry = ParseInternal(0);
  SkipWhitespace();
  Pos = FPos - 1;
  return geometry;
}

void TWKTParser::SkipWhitespace() {
  while (FPos <= FWKT.size() && IsBlankOrControl(FWKT[FPos - 1])) ++FPos;
}

std::string_view TWKTParser::GetNextToken() {
  SkipWhitespace();
  if (FPos > FWKT.size()) return {};
  size_t start = FPos - 1;
  char c = FWKT[start];
  if (c == '(' || c == ')' || c == ',') {
    ++FPos;
    return FWKT.substr(start, 1);
  }
  size_t end = start;
  while (end < FWKT.size() && !endsToken(FWKT[end])) ++end;
  FPos = end + 1;
  return FWKT.substr(start, end - start);
}

void TWKTParser::ExpectToken(std::string_view Token) {
  std::string_view found = GetNextToken();
  if (!sameLetters(found, Token))
    throw EWKTParseException("Expected \"" + std::string(Token) + "\" but found \"" +
                             std::string(found) + "\"");
}

bool TWKTParser::IsNextToken(std::string_view Token) {
  size_t saved = FPos;
  bool same = sameLetters(GetNextToken(), Token);
  FPos = saved;
  return same;
}

bool TWKTParser::TryParseDouble(double& Value) {
  size_t saved = FPos;
  if (readNumber(GetNextToken(), Value)) return true;
  FPos = saved;
  return false;
}

TWKTPointF TWKTParser::ParsePointCoords() {
  TWKTPointF p;
  if (!TryParseDouble(p.X)) throw EWKTParseException("Invalid X coordinate for Point.");
  if (!TryParseDouble(p.Y)) throw EWKTParseException("Invalid Y coordinate for Point.");
  return p;
}

template <typename F>
void TWKTParser::ParseList(F&& Item) {
  ExpectToken("(");
  if (IsNextToken(")")) {
    GetNextToken();
    return;
  }
  for (;;) {
    Item();
    if (!IsNextToken(",")) break;
    GetNextToken();
  }
  ExpectToken(")");
}

TLineStringWKT TWKTParser::ParseLineStringText() {
  TLineStringWKT points;
  ParseList([&] { points.push_back(ParsePointCoords()); });
  return points;
}

TPolygonWKT TWKTParser::ParsePolygonText() {
  TPolygonWKT rings;
  ParseList([&] { rings.push_back(ParseLineStringText()); });
  return rings;
}

TLineStringWKT TWKTParser::ParseMultiPointText() {
  TLineStringWKT points;
  ParseList([&] {
    if (IsNextToken("(")) {
      GetNextToken();
      points.push_back(ParsePointCoords());
      ExpectToken(")");
    } else {
      points.push_back(ParsePointCoords());
    }
  });
  return points;
}

TALineStringWKT TWKTParser::ParseMultiLineStringText() {
  TALineStringWKT lines;
  ParseList([&] { lines.push_back(ParseLineStringText()); });
  return lines;
}

TAPolygonWKT TWKTParser::ParseMultiPolygonText() {
  TAPolygonWKT polygons;
  ParseList([&] { polygons.push_back(ParsePolygonText()); });
  return polygons;
}

std::unique_ptr<TWKTGeometry> TWKTParser::ParseGeometryCollectionText(int Depth) {
  auto collection = std::make_unique<TWKTGeometryCollection>();
  ParseList([&] { collection->Add(ParseInternal(Depth + 1)); });
  return collection;
}

std::unique_ptr<TWKTGeometry> TWKTParser::ParseInternal(int Depth) {
  if (Depth > MaxCollectionDepth)
    throw EWKTParseException("Geometry collections nest deeper than " +
                             std::to_string(MaxCollectionDepth) + " levels.");
  std::string keyword(GetNextToken());
  // Only two-dimensional geometries are read: a third or fourth value is refused by name.
  for (const std::string_view dimension : {"Z", "M", "ZM"})
    if (IsNextToken(dimension))
      throw EWKTParseException("Z and M coordinates are not read (" + keyword + " " + std::string(dimension) +
                               "): only two-dimensional geometries are");
  bool empty = IsNextToken("EMPTY");
  if (empty) GetNextToken();
  if (sameLetters(keyword, "POINT")) {
    auto point = std::make_unique<TWKTPoint>();
    point->Empty = empty;
    if (!empty) {
      ExpectToken("(");
      point->Point = ParsePointCoords();
      ExpectToken(")");
    }
    return point;
  }
  if (sameLetters(keyword, "LINESTRING")) {
    auto line = std::make_unique<TWKTLineString>();
    if (!empty) line->Points = ParseLineStringText();
    return line;
  }
  if (sameLetters(keyword, "POLYGON")) {
    auto polygon = std::make_unique<TWKTPolygon>();
    if (!empty) polygon->Rings = ParsePolygonText();
    return polygon;
  }
  if (sameLetters(keyword, "MULTIPOINT")) {
    auto points = std::make_unique<TWKTMultiPoint>();
    if (!empty) points->Points = ParseMultiPointText();
    return points;
  }
  if (sameLetters(keyword, "MULTILINESTRING")) {
    auto lines = std::make_unique<TWKTMultiLineString>();
    if (!empty) lines->LineStrings = ParseMultiLineStringText();
    return lines;
  }
  if (sameLetters(keyword, "MULTIPOLYGON")) {
    auto polygons = std::make_unique<TWKTMultiPolygon>();
    if (!empty) polygons->Polygons = ParseMultiPolygonText();
    return polygons;
  }
  if (sameLetters(keyword, "GEOMETRYCOLLECTION")) {
    if (empty) return std::make_unique<TWKTGeometryCollection>();
    return ParseGeometryCollectionText(Depth);
  }
  throw EWKTParseException("Unknown geometry type: " + keyword);
}

}  // namespace orvane
