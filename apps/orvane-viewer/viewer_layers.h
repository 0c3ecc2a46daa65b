// The user's layers of the viewer: the groups of shapes that the user's --file data, the route,
// the places and the Overpass layer filled, each with the name a person reads in the legend (the
// file's name, "Route", the places' tag). The map's and the tools' own groups (the measure
// tool's, the lasso's, the grids' and the like) are not among them: the legend does not list
// them, and the lasso and the snap drag leave them alone.
#pragma once

#include <string>
#include <vector>

namespace orvane {
class TLWShapes;
}

namespace viewer {

struct TUserLayer {
  orvane::TLWShapes* Group;
  std::string Name;
};

// The layers in the order they came.
const std::vector<TUserLayer>& UserLayers();
// Adds Group under Name; a group already listed keeps its place and takes ", Name" after its
// name when Name is another (two files filled it).
void AddUserLayer(orvane::TLWShapes* Group, const std::string& Name);
bool IsUserGroup(const orvane::TLWShapes* Group);
// Forgets them all (the map goes).
void ClearUserLayers();

}  // namespace viewer
