// The control's Overpass client and boundary finder, made on first use, and the lines and
// polygons made from the places the boundary finder finds for an address.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "control/ulwOrvaneControl.h"
#include "groups/ulwShapesGroup.h"
#include "services/ulwBoundary.h"
#include "services/ulwOverPass.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

// Results asked of the boundary finder for one address.
constexpr int32_t kAddressResults = 50;

// One result of the finder as it is copied: taken before the finder's group is emptied, since
// the copies may go to that very group.
struct TFoundShape {
  std::vector<TLWVertex> Vertices;
  std::string Properties, Hint;
  ptrdiff_t HoleOf = -1;  // the copy of the outer polygon of a hole ring
};

// The shapes of the address's results of the kind asked (polygons, else lines) in the group;
// the shape made for the last result, nil when the last result is of another kind or there is
// none. A hole ring goes with its outer polygon's result.
TLWShapeLine* fromAddress(TOrvaneControl& Map, const std::string& Address, const std::string& GroupName,
                          bool Polygons) {
  TLWBoundary* boundary = Map.Boundary();
  if (boundary == nullptr) return nullptr;
  boundary->address(Address, kAddressResults);
  std::vector<TFoundShape> found;
  std::unordered_map<const TLWShape*, size_t> copyOf;
  ptrdiff_t last = -1;
  for (TLWShape* shape : boundary->Items()) {
    auto* line = dynamic_cast<TLWShapeLine*>(shape);
    auto* polygon = dynamic_cast<TLWShapePolygone*>(shape);
    const auto outer = polygon != nullptr && polygon->HoleParent() != nullptr ? copyOf.find(polygon->HoleParent())
                                                                             : copyOf.end();
    const bool hole = outer != copyOf.end();
    const bool wanted = line != nullptr && (polygon != nullptr) == Polygons;
    if (!hole) last = -1;
    if (!wanted) continue;
    TFoundShape copy;
    copy.Vertices.reserve(static_cast<size_t>(line->Count()));
    for (int32_t i = 0; i < line->Count(); ++i) {
      const TLWPointLine* p = line->Path(i);
      copy.Vertices.push_back(TLWVertex{p->FLat, p->FLng, p->FAlt});
    }
    copy.Properties = line->getProperties();
    copy.Hint = line->getProperty("display_name");
    if (hole) copy.HoleOf = static_cast<ptrdiff_t>(outer->second);
    copyOf[shape] = found.size();
    if (!hole) last = static_cast<ptrdiff_t>(found.size());
    found.push_back(std::move(copy));
  }
  boundary->Clear();
  if (found.empty()) return nullptr;
  TLWShapes* group = Map.getShapesGroup(GroupName);
  if (group == nullptr) return nullptr;
  std::vector<TLWShapeLine*> made;
  made.reserve(found.size());
  for (const TFoundShape& f : found) {
    TLWShapeLine* shape = Polygons ? static_cast<TLWShapeLine*>(group->Polygones()->AddPoly())
                                   : group->Lines()->AddLine();
    shape->AddVertices(f.Vertices.data(), f.Vertices.size());
    shape->setProperties(f.Properties);
    shape->setHint(f.Hint);
    if (f.HoleOf >= 0) {
      auto* outer = static_cast<TLWShapePolygone*>(made[static_cast<size_t>(f.HoleOf)]);
      static_cast<TLWShapePolygone*>(shape)->setHoleParent(outer);
    }
    made.push_back(shape);
  }
  return last >= 0 ? made[static_cast<size_t>(last)] : nullptr;
}

}  // namespace

TLWOverPass* TOrvaneControl::OverPassApi() {
  if (FOverPassApi == nullptr && !Destroying()) {
    auto client = std::make_unique<TLWOverPass>(this);
    FOverPassApiRef = client.get();
    FOverPassApi = std::move(client);
  }
  return Destroying() ? nullptr : FOverPassApiRef;
}

TLWBoundary* TOrvaneControl::Boundary() {
  if (FBoundary == nullptr && !Destroying()) {
    auto boundary = std::make_unique<TLWBoundary>(this);
    FBoundaryRef = boundary.get();
    FBoundary = std::move(boundary);
  }
  return Destroying() ? nullptr : FBoundaryRef;
}

TLWShapeLine* TOrvaneControl::AddLineFromAddress(const std::string& address, const std::string& GroupName) {
  return fromAddress(*this, address, GroupName, false);
}

TLWShapePolygone* TOrvaneControl::AddPolygoneFromAddress(const std::string& address, const std::string& GroupName) {
  return static_cast<TLWShapePolygone*>(fromAddress(*this, address, GroupName, true));
}

}  // namespace orvane
