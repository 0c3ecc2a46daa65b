// OpenStreetMap elements as shapes of a group: tagged nodes as markers and text points of
// interest, tagged ways as polylines or polygons. Three sources use these rules: an OLT file read
// into shapes (each element as it is read), the whole stores, and the last search's results;
// they differ in the line-or-polygon rule and in the symbol of labels (below).
//
// Property text of an element: one key:value line per tag, in tag order, every ":" of a key
// written "_", lines separated by CR LF, then the line id:<id>. Nodes with an address key
// (address, hamlet, locality, village, suburb, town, addr:housenumber) get no marker; a node with
// a name or house number (the last of them in tag order) gets a text point of interest with it.
//
// Threads: the conversions run on the thread that holds the group open for update (a loader or
// the read thread); the manager's OnCreateJSONPoint is called there.
#pragma once

#include <string>

#include <vector>

#include "osm/ulwOSM_model.h"
#include "osm/ulwOSM_stores.h"
#include "platform/lwExport.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShapes;

// Which conversion runs: an OLT file read into shapes, the stores, the search results.
enum TOSMShapePath : uint8_t { spElement, spStore, spSearch };

std::string OSMPropertyText(const TBaseOSM& Element, const TUniqueStringList& Keys, const TUniqueStringList& Values);
// True for a polygon, by the tag rules of the path.
bool isShapePolygon(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                    TOSMShapePath Path);
// Shapes of one element; Sender is passed to OnCreateJSONPoint. False for an element skipped.
bool NodeToShapes(TObject* Sender, const TNodeOSM& Node, const TUniqueStringList& Keys,
                  const TUniqueStringList& Values, TLWShapes* Shapes, TOSMShapePath Path);
bool WayToShapes(const TWayOSM& Way, const TUniqueStringList& Keys, const TUniqueStringList& Values,
                 TLWShapes* Shapes, TOSMShapePath Path);
// The area of a multipolygon relation (OSMMultipolygonRings): one polygon per outer ring and one
// per hole, linked to its outer polygon (HoleParent); every ring gets the relation's property
// text and name as hint. False for no polygon.
bool RelationAreaToShapes(const TRelationOSM& Relation, const std::vector<TOSMAreaPolygon>& Polygons,
                          const TUniqueStringList& Keys, const TUniqueStringList& Values, TLWShapes* Shapes);

}  // namespace orvane
ORVANE_PUBLIC_END
