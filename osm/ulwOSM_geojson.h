// OpenStreetMap elements as GeoJSON features.
//
// A node: {"type": "Feature","geometry": {"type": "Point", "coordinates": [lng,lat]},
// "properties": {...,"id":"<id>"}}; nodes without tags (or with only the junction mark) are
// skipped. A way: a LineString, or a Polygon of one ring, by the rule of isGeoJSONPolygon; ways
// are never skipped, and every way carries its id. Properties are the tags in order, keys as
// read; a key that comes again (a value read as several parts at ";") is written once with its
// values joined by ";"; a tag named "id" gives way to the element's id. Every feature ends with
// CR LF; features are separated by single commas.
//
// Polygon rings are closed (the first position repeated at the end when the way is open); a
// way of fewer than three distinct positions is written as a LineString (or a Point for one).
#pragma once

#include <string>

#include <vector>

#include "osm/ulwOSM_model.h"
#include "osm/ulwOSM_stores.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// Line or polygon in GeoJSON: a closed way is a polygon; an open one is a polygon when one of
// its tags, taken in order, makes it one (area and building = yes; amenity, landuse, natural;
// leisure, shop, military, boundary, public_transport, tourism, ruins, historic, indoor, craft
// and golf unless the value is no; highway and waterway only for an empty value; railway,
// barrier and power for their area values).
bool isGeoJSONPolygon(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values);

// Appends the feature (with its CR LF); false (nothing appended) for a skipped node.
bool NodeToGeoJSON(const TNodeOSM& Node, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                   std::string& Out);
void WayToGeoJSON(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                  std::string& Out);

// The area of a multipolygon relation (OSMMultipolygonRings) as a MultiPolygon feature with the
// relation's properties and id; nothing for no polygon.
void RelationAreaToGeoJSON(const TRelationOSM& Relation, const std::vector<TOSMAreaPolygon>& Polygons,
                           const TUniqueStringList& Keys, const TUniqueStringList& Values, std::string& Out);

// A JSON string literal of S (quotes included).
void AppendJSONString(std::string& Out, std::string_view S);

// Writes features one at a time, separated by commas, to a stream (UTF-8, at once) or a text.
class TOSMGeoJSONSink {
public:
  TOSMGeoJSONSink(TStream* Stream, std::string* Text) : FStream(Stream), FText(Text) {}
  void Write(std::string_view S);
  // Writes the feature held in Feature (preceded by a comma unless it is the first) and empties
  // Feature.
  void Feature(std::string& Feature);
  bool Empty() const noexcept { return FFirst; }

private:
  TStream* FStream;
  std::string* FText;
  bool FFirst = true;
};

}  // namespace orvane
ORVANE_PUBLIC_END
