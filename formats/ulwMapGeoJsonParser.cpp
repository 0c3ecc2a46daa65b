/*
 * Turns GeoJSON into map-data text while the JSON is being read, without building a document tree.
 * The handlers keep a stack of member names and one frame per open object, and positions collect
 * in the frame of the object that holds the coordinates. When that object ends, its positions
 * become a pending line. The line goes to a section only when the surrounding feature ends,
 * because the properties that fill its desc and may change its section can come after the
 * geometry. Convert resets this state and runs the parse; getLWMapValue joins the sections
 * afterwards.
 */
#include "formats/ulwMapGeoJsonParser.h"

#include <cmath>

#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile_data.h"
#include "platform/lwEncoding.h"

namespace orvane {

namespace {

constexpr std::string_view kGeoJsonLineEnd = "\r\n";
// Escapes of the properties in the desc field, in this order.
constexpr std::string_view kDescChars = "\r\n=;";

// The limit itself is accepted: with 90, "-90" passes and "90.01" does not. The isfinite test is
// needed for NaN and infinities that the conversion may let through.
bool isCoordinate(const std::string& Text, double Limit) {
  double v = 0;
  return isStrToDouble(Text, v) && std::isfinite(v) && std::fabs(v) <= Limit;
}

std::string clipped(const std::string& Text) { return Text.size() > 40 ? Text.substr(0, 40) + "..." : Text; }

const char* typeName(TGeoJSONObject Type) {
  switch (Type) {
    case gjoPoint: return "Point";
    case gjoMultiPoint: return "MultiPoint";
    case gjoLineString: return "LineString";
    case gjoMultiLineString: return "MultiLineString";
    case gjoPolygon: return "Polygon";
    case gjoMultiPolygon: return "MultiPolygon";
    default: return "geometry";
  }
}

}  // namespace

TLWMapGeoJsonParser::TLWMapGeoJsonParser() = default;

// Case is ignored. "Feature" and "GeometryCollection" give gjoNone like an unknown name; their
// geometries are objects of their own, each with its own frame and type.
TGeoJSONObject TLWMapGeoJsonParser::getGeoObject(std::string_view Name) {
  if (AsciiSameText(Name, "point")) return gjoPoint;
  if (AsciiSameText(Name, "multipoint")) return gjoMultiPoint;
  if (AsciiSameText(Name, "linestring")) return gjoLineString;
  if (AsciiSameText(Name, "multilinestring")) return gjoMultiLineString;
  if (AsciiSameText(Name, "polygon")) return gjoPolygon;
  if (AsciiSameText(Name, "multipolygon")) return gjoMultiPolygon;
  if (AsciiSameText(Name, "featurecollection")) return gjoFeatureCollection;
  return gjoNone;
}

// More than a lookup: recognising "properties" also drops the properties gathered so far, so call
// it once per member and not from inside a properties member.
TGeoJSONEtat TLWMapGeoJsonParser::getGeoEtat(std::string_view Name) {
  if (AsciiSameText(Name, "type")) return gjeType;
  if (AsciiSameText(Name, "coordinates")) {
    FOpenArray = 0;
    return gjeCoordinates;
  }
  if (AsciiSameText(Name, "properties")) {
    FProperties.clear();
    return gjeProperties;
  }
  if (AsciiSameText(Name, "bbox")) return gjeBbox;
  return gjeNone;
}

void TLWMapGeoJsonParser::Start() {
  Fitems.clear();
  FidxCoord = 0;
  FOpenArray = 0;
  FLng.clear();
  FLat.clear();
  FMap.clear();
  FMarkers.clear();
  FPolylines.clear();
  FPolygones.clear();
  FRectangles.clear();
  FCircles.clear();
  FProperties.clear();
  gjoObject = gjoNone;
  gjeEtat = gjeNone;
  FTypePolygon = tpNormal;
  FObjects.clear();
  FPending.clear();
  // The item and object fields are indexes into Fitems and FObjects, where 0 is a valid place, so
  // -1 stands for none open.
  FPropertiesItem = -1;
  FCoordinatesItem = -1;
  FCoordinatesObject = -1;
  FFeatureObject = -1;
  FBboxItem = -1;
  FBbox.clear();
  FTopType = gjoNone;
  FSkipped = 0;
  FMessages.clear();
}

void TLWMapGeoJsonParser::StartObject() { FObjects.emplace_back(); }

void TLWMapGeoJsonParser::EndObject() {
  if (FObjects.empty()) return;
  const int32_t index = static_cast<int32_t>(FObjects.size()) - 1;
  // Must come before the flush below, so that the line of a geometry standing alone is already
  // pending when it is written out.
  if (FObjects.back().HasCoordinates) GeometryEnds(FObjects.back());
  // A geometry outside any feature stands alone; a feature's lines wait for its end.
  if (index == FFeatureObject || FFeatureObject < 0 || index == 0) {
    FlushFeature();
    FFeatureObject = -1;
  }
  FObjects.pop_back();
  // The frame at this index is gone, so an index that still pointed to it would make EndPosition
  // write to the wrong object or to none.
  if (FCoordinatesObject >= index) FCoordinatesObject = -1;
}

void TLWMapGeoJsonParser::StartElement(const std::string& Name) {
  Fitems.push_back(Name);
  const int32_t item = static_cast<int32_t>(Fitems.size()) - 1;
  if (Name.empty()) {
    // A new array inside the coordinates: its numbers are a new position.
    if (FCoordinatesItem >= 0) {
      ++FOpenArray;
      FidxCoord = 0;
    }
    return;
  }
  // Names and values are joined as they arrive: {"a":1,"b":[2,3]} gives "a=1;b=2;3;". Members in
  // here are not looked up, so a property called "type" or "coordinates" cannot disturb the
  // geometry.
  if (InProperties()) {
    FProperties.append(UTF8Escape(Name)).append("=");
    return;
  }
  if (FCoordinatesItem >= 0 || FBboxItem >= 0 || FObjects.empty()) return;
  gjeEtat = getGeoEtat(Name);
  switch (gjeEtat) {
    case gjeCoordinates:
      FCoordinatesItem = item;
      FCoordinatesObject = static_cast<int32_t>(FObjects.size()) - 1;
      FObjects.back().HasCoordinates = true;
      // If an object repeats its coordinates member, the positions of the later one replace those
      // of the earlier.
      FObjects.back().Positions.clear();
      FidxCoord = 0;
      break;
    case gjeProperties:
      FPropertiesItem = item;
      // Whichever of properties and geometry comes first marks the feature, and objects nested
      // deeper do not take its place while it is open.
      if (FFeatureObject < 0) FFeatureObject = static_cast<int32_t>(FObjects.size()) - 1;
      break;
    case gjeBbox:
      // Only the outermost object's box is read; those of single features and geometries are
      // passed over.
      if (FObjects.size() == 1) {
        FBboxItem = item;
        FBbox.clear();
      }
      break;
    default:
      if (AsciiSameText(Name, "geometry") && FFeatureObject < 0)
        FFeatureObject = static_cast<int32_t>(FObjects.size()) - 1;
      break;
  }
}

void TLWMapGeoJsonParser::SetElementValue(const std::string& Value) {
  if (Fitems.empty()) return;
  const int32_t item = static_cast<int32_t>(Fitems.size()) - 1;
  if (InProperties()) {
    // The properties member's own value (null, for example) is no property.
    if (item == FPropertiesItem) return;
    const std::string value = UTF8Escape(Value);
    FProperties.append(value).append(";");
    // The value alone decides, whatever the property's name: {"shape":"Circle"} sends the
    // feature's polygons to the circles section. If both words occur, the last one wins.
    if (AsciiSameText(value, "circle")) FTypePolygon = tpCircle;
    else if (AsciiSameText(value, "rect")) FTypePolygon = tpRectangle;
    return;
  }
  if (FCoordinatesItem >= 0) {
    if (item > FCoordinatesItem) {
      if (FidxCoord == 0) FLng = Value;
      else if (FidxCoord == 1) FLat = Value;
      // Stops at 3, so a third number such as an altitude is counted but not stored:
      // [2.35,48.85,35] is read as longitude 2.35 and latitude 48.85.
      if (FidxCoord < 3) ++FidxCoord;
    }
    return;
  }
  if (FBboxItem >= 0) {
    if (item > FBboxItem && FBbox.size() < 6) FBbox.push_back(Value);
    return;
  }
  // The name on top of the stack is checked too, so a value inside an array under "type" is not
  // taken for the type.
  if (gjeEtat == gjeType && AsciiSameText(Fitems.back(), "type") && !FObjects.empty()) {
    gjoObject = getGeoObject(Value);
    FObjects.back().Type = gjoObject;
    if (FObjects.size() == 1) FTopType = gjoObject;
  }
}

void TLWMapGeoJsonParser::EndElement() {
  if (Fitems.empty()) return;
  const int32_t item = static_cast<int32_t>(Fitems.size()) - 1;
  const bool array = Fitems.back().empty();
  Fitems.pop_back();
  if (array) {
    if (FCoordinatesItem >= 0 && item > FCoordinatesItem) {
      // Zero means that no number came since the last bracket, as when an outer array closes after
      // its inner ones or an array is empty. That is no position and is not counted as refused.
      if (FidxCoord > 0) EndPosition();
      FidxCoord = 0;
      if (FOpenArray > 0) --FOpenArray;
    }
    return;
  }
  if (item == FCoordinatesItem) {
    FCoordinatesItem = -1;
    FOpenArray = 0;
    FidxCoord = 0;
    gjeEtat = gjeNone;
  } else if (item == FPropertiesItem) {
    FPropertiesItem = -1;
    gjeEtat = gjeNone;
  } else if (item == FBboxItem) {
    FBboxItem = -1;
    gjeEtat = gjeNone;
  } else if (!InProperties() && FCoordinatesItem < 0) {
    gjeEtat = gjeNone;
  }
}

void TLWMapGeoJsonParser::EndPosition() {
  if (FCoordinatesObject < 0 || FCoordinatesObject >= static_cast<int32_t>(FObjects.size())) return;
  TObjectFrame& frame = FObjects[FCoordinatesObject];
  const bool valid = FidxCoord >= 2 && isCoordinate(FLng, 180) && isCoordinate(FLat, 90);
  if (!valid) {
    // Said when the geometry ends, which decides what it costs (see GeometryEnds).
    if (frame.Refused++ == 0)
      frame.FirstRefused = FidxCoord < 2 ? std::string("a position with fewer than two numbers")
                                         : "longitude \"" + clipped(FLng) + "\", latitude \"" + clipped(FLat) + "\"";
    ++FSkipped;
    return;
  }
  std::string& positions = frame.Positions;
  if (!positions.empty()) positions.push_back(',');
  // GeoJSON gives longitude first and the map data latitude first, so the pair is swapped:
  // [2.35,48.85] adds "48.85,2.35".
  positions.append(FLat).append(",").append(FLng);
}

// Runs when the object ends and not when its coordinates do, since "type" may follow "coordinates"
// and decides both the form of the line and what a refused position costs.
void TLWMapGeoJsonParser::GeometryEnds(TObjectFrame& Frame) {
  Frame.HasCoordinates = false;
  const int64_t refused = Frame.Refused;
  Frame.Refused = 0;
  if (refused > 0) {
    const bool points = Frame.Type == gjoPoint || Frame.Type == gjoMultiPoint;
    // A point is left out alone; a line or polygon without one of its positions would be another
    // shape than the text's (a polygon without a corner covers another area), so it is left out
    // whole, with every part and ring of its line.
    AddLoadMessage(FMessages, points ? std::to_string(refused) + " position(s) of a " + typeName(Frame.Type) +
                                           " not on the globe left out (" + Frame.FirstRefused + ")"
                                     : std::string("a ") + typeName(Frame.Type) + " with " + std::to_string(refused) +
                                           " position(s) not on the globe is left out whole (" + Frame.FirstRefused +
                                           ")");
    if (!points) Frame.Positions.clear();
  }
  // Reached with empty coordinates, or when everything was refused; no line is made.
  if (Frame.Positions.empty()) return;
  std::string text;
  switch (Frame.Type) {
    case gjoPoint:
    case gjoMultiPoint: {
      // The list holds latitude and longitude in turn; numbers hold no comma.
      const std::string_view list = Frame.Positions;
      // For "48.85,2.35,10,20" the first pass takes the pair up to the second comma and goes on at
      // "10"; the second finds no further comma, takes "20" as the rest and ends the loop. Both
      // points go on one line.
      for (size_t at = 0; at < list.size();) {
        const size_t comma = list.find(',', at);
        const size_t next = list.find(',', comma + 1);
        const std::string_view lat = list.substr(at, comma - at);
        const std::string_view lng = list.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
        text.append("lng=").append(lng).append(";lat=").append(lat).append(";visible=true;");
        at = next == std::string_view::npos ? list.size() : next + 1;
      }
      break;
    }
    case gjoLineString:
    case gjoMultiLineString:
    case gjoPolygon:
    case gjoMultiPolygon:
      // The 20 is the length of the fixed prefix. Parts and rings follow one another in a single
      // list: [[[1,2],[3,4]],[[5,6],[7,8]]] gives "2,1,4,3,6,5,8,7".
      text.reserve(Frame.Positions.size() + 20);
      text.append("visible=true;latlng=").append(Frame.Positions);
      break;
    default:
      AddLoadMessage(FMessages, "coordinates without a geometry type that has them are left out");
      Frame.Positions.clear();
      return;
  }
  Frame.Positions.clear();
  FPending.push_back({Frame.Type, std::move(text)});
}

void TLWMapGeoJsonParser::FlushFeature() {
  if (!FPending.empty()) {
    // The gathered properties contain "=" and ";" themselves, which would split the record if left
    // unescaped. All lines of the feature share this text.
    const std::string desc = EncodeCar(kDescChars, FProperties);
    for (const TPendingLine& line : FPending) {
      std::string* section = &FMarkers;
      switch (line.Type) {
        case gjoLineString:
        case gjoMultiLineString: section = &FPolylines; break;
        case gjoPolygon:
        case gjoMultiPolygon:
          section = FTypePolygon == tpCircle ? &FCircles : FTypePolygon == tpRectangle ? &FRectangles : &FPolygones;
          break;
        default: break;
      }
      // The line break goes before each line, so a section header needs none of its own and an
      // empty section is just its header.
      section->append(kGeoJsonLineEnd).append(line.Text).append(";desc=").append(desc);
    }
    FPending.clear();
  }
  // Cleared even when no line was pending, so that a feature without a geometry does not pass its
  // properties or shape on to the next one.
  FProperties.clear();
  FTypePolygon = tpNormal;
}

// False means the text was not read to its end, but the result is still usable. Geometries whose
// object had closed are kept, even if their feature had not; one still open is lost, since only
// EndObject makes its line.
bool TLWMapGeoJsonParser::Convert(std::string_view Source) {
  Start();
  if (Source.starts_with("\xEF\xBB\xBF")) Source.remove_prefix(3);
  bool complete = false;
  try {
    complete = ParseJSON(Source);
  } catch (const ESAJError& e) {
    AddLoadMessage(FMessages, std::string("the GeoJSON text could not be read to its end: ") + e.what());
  }
  // The prefix test avoids a second message when the exception above has already given the reason.
  if (!complete && (FMessages.empty() || !FMessages.back().starts_with("the GeoJSON text"))) {
    const size_t first = Source.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos || Source[first] != '{')
      AddLoadMessage(FMessages, "the text is not a GeoJSON object");
    else
      AddLoadMessage(FMessages, "the GeoJSON text is not complete or not valid JSON: what was read before is kept");
  }
  // What an unfinished document completed is kept.
  FlushFeature();
  if (FTopType == gjoFeatureCollection && !FBbox.empty()) {
    FMap.append(kGeoJsonLineEnd).append("bbox=");
    for (size_t i = 0; i < FBbox.size(); ++i) FMap.append(i == 0 ? "" : ",").append(FBbox[i]);
  }
  Fitems.clear();
  FObjects.clear();
  return complete;
}

// All six headers are written in this order, even for an empty document, so the text is never
// empty.
std::string TLWMapGeoJsonParser::getLWMapValue() const {
  std::string r;
  r.reserve(FMap.size() + FMarkers.size() + FPolylines.size() + FPolygones.size() + FRectangles.size() +
            FCircles.size() + 80);
  r.append("[map]").append(FMap).append(kGeoJsonLineEnd);
  r.append("[markers]").append(FMarkers).append(kGeoJsonLineEnd);
  r.append("[polylines]").append(FPolylines).append(kGeoJsonLineEnd);
  r.append("[polygones]").append(FPolygones).append(kGeoJsonLineEnd);
  r.append("[rectangles]").append(FRectangles).append(kGeoJsonLineEnd);
  r.append("[circles]").append(FCircles);
  return r;
}

// The result of Convert is not passed on: a caller learns of a partial read only through Messages,
// whose former content is replaced.
std::string GeoJSONtoLWMAP(std::string_view Source, std::vector<std::string>* Messages) {
  TLWMapGeoJsonParser reader;
  reader.Convert(Source);
  if (Messages != nullptr) *Messages = reader.Messages();
  return reader.getLWMapValue();
}

// The map-data dispatch reads GeoJSON through this reader from start-up on.
namespace {
// Initialising this constant is what registers the reader. The call passes no message list, so
// conversions made through the dispatch do not report what was left out.
const bool kGeoJsonReaderInstalled = [] {
  MapDataConverters().GeoJson = [](const std::string& Text) { return GeoJSONtoLWMAP(Text); };
  return true;
}();
}  // namespace

}  // namespace orvane
