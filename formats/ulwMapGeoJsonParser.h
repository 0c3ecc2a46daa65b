// GeoJSON text turned into map-data text: points and multipoints become "[markers]" lines, line
// strings and multilinestrings "[polylines]" lines, polygons and multipolygons "[polygones]"
// lines; the properties of each feature go, escaped, into the "desc" field of its lines. The
// bounding box of a feature collection becomes the "bbox" line of "[map]".
//
// The reader is an event handler on the JSON scanner: no document tree is built. A geometry's
// line is written when its object closes, and a feature's lines when the feature closes, so the
// members of a feature and of a geometry may come in any order. Positions are read by array
// depth: the numbers of the innermost array are one position (longitude, latitude and an
// altitude that is not kept), whatever the geometry type and however many values a position
// has.
//
// Lines: a point "lng=..;lat=..;visible=true;;desc=.."; a multipoint the same fields for each of
// its positions, on one line; a line string, a multilinestring, a polygon and a multipolygon
// "visible=true;latlng=lat,lng,lat,lng...;desc=..", every part and ring in document order. A
// polygon feature with a property value "circle" or "rect" goes, with the same fields, into
// "[circles]" or "[rectangles]" instead.
//
// Bad input. A position with fewer than two numbers, or whose longitude is not within -180..180
// or whose latitude is not within -90..90, is no position on the globe: a point or a position of
// a multipoint is left out alone; a line string, multilinestring, polygon or multipolygon holding
// one is left out whole (its line would draw another shape than the text's). A geometry left
// without a position writes no line. Each geometry that lost something adds a line to Messages
// (at most kMaxLoadMessages, then one line counting the rest). Text that is not a JSON object, JSON that ends early or
// goes wrong, and nesting deeper than the scanner allows add their reason to Messages; the lines
// complete by then are kept. A leading byte-order mark is skipped.
//
// Threads: one reader converts one text at a time; GeoJSONtoLWMAP uses a reader of its own for
// each call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lwtJSON.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// The type named by a "type" member (letter case ignored). "Feature" and "GeometryCollection"
// read as gjoNone: a feature's lines come from its geometry, a collection's from its members.
enum TGeoJSONObject : uint8_t {
  gjoNone,
  gjoPoint,
  gjoMultiPoint,
  gjoLineString,
  gjoMultiLineString,
  gjoPolygon,
  gjoMultiPolygon,
  gjoGeometryCollection,
  gjoFeature,
  gjoFeatureCollection
};

// The member being read.
enum TGeoJSONEtat : uint8_t { gjeNone, gjeType, gjeCoordinates, gjeProperties, gjeBbox };

// Where a polygon's line goes: "[polygones]", "[circles]" or "[rectangles]".
enum TTypePolygon : uint8_t { tpNormal, tpCircle, tpRectangle };

class TLWMapGeoJsonParser : public TSAJ {
public:
  TLWMapGeoJsonParser();

  // Reads Source (the previous result is dropped); true when it was read whole.
  bool Convert(std::string_view Source);
  // "[map]", "[markers]", "[polylines]", "[polygones]", "[rectangles]", "[circles]", each header
  // followed by its lines (each line preceded by CR LF), the sections joined by CR LF.
  std::string getLWMapValue() const;
  // What the last conversion left out or could not read, one line each.
  const std::vector<std::string>& Messages() const noexcept { return FMessages; }

  static TGeoJSONObject getGeoObject(std::string_view Name);
  // The member kind of a member name (letter case ignored); "properties" empties the property
  // text of the feature, "coordinates" restarts the array depth.
  TGeoJSONEtat getGeoEtat(std::string_view Name);

protected:
  void StartElement(const std::string& Name) override;
  void SetElementValue(const std::string& Value) override;
  void EndElement() override;
  void StartObject() override;
  void EndObject() override;

private:
  // An open object: its type and the positions of its coordinates member.
  struct TObjectFrame {
    TGeoJSONObject Type = gjoNone;
    bool HasCoordinates = false;
    std::string Positions;  // lat,lng,lat,lng... as written (the positions on the globe)
    int64_t Refused = 0;       // positions of the coordinates that are none
    std::string FirstRefused;  // the first of them, for the message
  };
  // A geometry line waiting for the end of its feature, which gives its properties.
  struct TPendingLine {
    TGeoJSONObject Type;
    std::string Text;
  };

  void Start();
  bool InProperties() const noexcept { return FPropertiesItem >= 0; }
  void EndPosition();
  void GeometryEnds(TObjectFrame& Frame);
  void FlushFeature();

  std::vector<std::string> Fitems;  // open member names, "" for an array
  int32_t FidxCoord = 0;            // numbers read of the current position (or of the bbox)
  int32_t FOpenArray = 0;           // arrays open inside the current coordinates
  std::string FLng, FLat;           // the position being read
  std::string FMap, FMarkers, FPolylines, FPolygones, FRectangles, FCircles;
  std::string FProperties;  // the current feature's properties as name=value;
  TGeoJSONObject gjoObject = gjoNone;
  TGeoJSONEtat gjeEtat = gjeNone;
  TTypePolygon FTypePolygon = tpNormal;

  std::vector<TObjectFrame> FObjects;
  std::vector<TPendingLine> FPending;
  int32_t FPropertiesItem = -1;   // index in Fitems of the properties member being read
  int32_t FCoordinatesItem = -1;  // index in Fitems of the coordinates member being read
  int32_t FCoordinatesObject = -1;  // the object (index in FObjects) owning those coordinates
  int32_t FFeatureObject = -1;      // the object holding the current feature's members
  int32_t FBboxItem = -1;           // index in Fitems of the collection's bbox member
  std::vector<std::string> FBbox;
  TGeoJSONObject FTopType = gjoNone;  // type of the top-level object
  int64_t FSkipped = 0;               // positions that are none on the globe
  std::vector<std::string> FMessages;
};

// Map-data text of GeoJSON text, with a reader of its own. Messages, when given, receives what
// was left out or could not be read.
std::string GeoJSONtoLWMAP(std::string_view Source, std::vector<std::string>* Messages = nullptr);

}  // namespace orvane
ORVANE_PUBLIC_END
