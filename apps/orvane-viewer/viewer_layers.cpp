// The user's layers of the viewer.
#include "viewer_layers.h"

#include <algorithm>

namespace viewer {
namespace {

// The one list of the process, created on first use. It holds bare pointers and owns no group, so
// it has to be cleared before the groups are gone.
std::vector<TUserLayer>& Layers() {
  static std::vector<TUserLayer> layers;
  return layers;
}

}  // namespace

const std::vector<TUserLayer>& UserLayers() { return Layers(); }

void AddUserLayer(orvane::TLWShapes* Group, const std::string& Name) {
  if (Group == nullptr) return;
  std::vector<TUserLayer>& layers = Layers();
  // Layers are told apart by their group's address, not by name: two groups may carry the same
  // name and keep separate entries.
  const auto known = std::find_if(layers.begin(), layers.end(), [&](const TUserLayer& l) { return l.Group == Group; });
  if (known == layers.end()) {
    layers.push_back(TUserLayer{Group, Name});
    return;
  }
  const std::string& name = known->Name;
  // "a.json" followed by "b.json" on the same group becomes "a.json, b.json"; giving either again
  // changes nothing.
  if (name != Name && name.rfind(Name + ", ", 0) != 0 && name.find(", " + Name) == std::string::npos)
    known->Name += ", " + Name;
}

// False for a null group too, as AddUserLayer never lists one.
bool IsUserGroup(const orvane::TLWShapes* Group) {
  const std::vector<TUserLayer>& layers = Layers();
  return std::any_of(layers.begin(), layers.end(), [&](const TUserLayer& l) { return l.Group == Group; });
}

void ClearUserLayers() { Layers().clear(); }

}  // namespace viewer
