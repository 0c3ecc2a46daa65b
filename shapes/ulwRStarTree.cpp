// The shape index: entering shapes and box queries.
#include "shapes/ulwRStarTree.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// Lines and polygons (a polygon is a line) are entered with their bounds.
bool isLineOrPolygon(const TLWShape& shape) { return dynamic_cast<const TLWShapeLine*>(&shape) != nullptr; }

}  // namespace

TRStarTree::TRStarTree() { Clear(); }

TRStarTree::~TRStarTree() = default;

// The filter is not touched, so it also applies to searches after the index is refilled.
void TRStarTree::Clear() {
  FTree.Clear();
  FFindList.clear();
  // Inverted start values let the min and max in growBox adopt the first real coordinate: for
  // latitude 5, min(777, 5) and max(-777, 5) are both 5.
  FSWLat = 777;
  FSWLng = 777;
  FNELat = -777;
  FNELng = -777;
}

void TRStarTree::addBox(double swLat, double swLng, double neLat, double neLng, TLWShape* shape) {
  // The tree takes x before y, so longitude goes first. An entry it refuses must not widen the
  // covering box.
  if (!FTree.insertObject(swLng, swLat, neLng, neLat, shape)) return;
  growBox(swLat, swLng, neLat, neLng);
}

void TRStarTree::growBox(double swLat, double swLng, double neLat, double neLng) {
  // Comparisons with NaN are false, so without this test the valid numbers of a partly NaN box
  // would still stretch the covering box.
  if (std::isnan(swLat) || std::isnan(swLng) || std::isnan(neLat) || std::isnan(neLng)) return;
  // Both corners enter each min and max, so swapped corners work too: swLat 10 with neLat 5
  // extends the south to 5 and the north to 10.
  FSWLat = std::min({FSWLat, swLat, neLat});
  FSWLng = std::min({FSWLng, swLng, neLng});
  FNELat = std::max({FNELat, swLat, neLat});
  FNELng = std::max({FNELng, swLng, neLng});
}

void TRStarTree::AddShape(TLWShape* value) {
  if (value == nullptr) return;
  if (isLineOrPolygon(*value)) {
    value->getBounds();
    addBox(value->SouthWestLat(), value->SouthWestLng(), value->NorthEastLat(),
           value->NorthEastLng(), value);
  } else {
    addBox(value->Latitude(), value->Longitude(), value->Latitude(), value->Longitude(), value);
  }
}

void TRStarTree::AddGroup(TLWShapes* value) {
  if (value == nullptr) return;
  value->getBounds(false);
  // This widens the covering box only and adds nothing to the tree, so the covering box can be
  // larger than the entries themselves need.
  growBox(value->SouthWestLatitude(), value->SouthWestLongitude(), value->NorthEastLatitude(),
          value->NorthEastLongitude());
  auto addPoints = [this](TLWShapeList* list) {
    if (list == nullptr) return;
    // Held for the whole loop, as the count and the indexes must refer to the same list contents.
    const auto lock = LockScope(*list);
    for (int32_t i = 0; i < list->Count(); ++i) {
      TLWShape* s = list->getShape(i);
      addBox(s->Latitude(), s->Longitude(), s->Latitude(), s->Longitude(), s);
    }
  };
  auto addExtents = [this](TLWShapeList* list) {
    if (list == nullptr) return;
    const auto lock = LockScope(*list);
    for (int32_t i = 0; i < list->Count(); ++i) {
      TLWShape* s = list->getShape(i);
      addBox(s->SouthWestLat(), s->SouthWestLng(), s->NorthEastLat(), s->NorthEastLng(), s);
    }
  };
  addPoints(value->Markers());
  addPoints(value->Pois());
  addExtents(value->Lines());
  addExtents(value->Polygones());
}

int32_t TRStarTree::FindByArea(double SWLat, double SWLng, double NELat, double NELng,
                               std::vector<TObject*>* ShapeList) {
  // With a caller's list, FFindList keeps its earlier result, and FindCount and getShape go on
  // answering from that.
  std::vector<TObject*>& list = ShapeList != nullptr ? *ShapeList : FFindList;
  TMBR box;
  box.Left.X = SWLng;
  box.Left.Y = SWLat;
  box.Right.X = NELng;
  box.Right.Y = NELat;
  FTree.findObjectsInArea(box, list);
  return static_cast<int32_t>(list.size());
}

TLWShape* TRStarTree::getShape(int32_t index) const {
  if (index < 0 || index >= FindCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  // Only shapes are entered (AddShape), so every object found is one.
  return static_cast<TLWShape*>(FFindList[static_cast<size_t>(index)]);
}

void TRStarTree::setFilter(TOnFilterRStarTree f) {
  FFilter = std::move(f);
  // Tests the member, since f has been moved from. The lambda captures this, which stays valid
  // because the index cannot be copied and owns the tree.
  if (FFilter)
    FTree.setFilter([this](TObject* obj, bool& accept) { doFilter(obj, accept); });
  else
    FTree.setFilter(nullptr);
}

void TRStarTree::doFilter(TObject* obj, bool& accept) {
  if (FFilter) FFilter(obj, accept);
}

}  // namespace orvane
