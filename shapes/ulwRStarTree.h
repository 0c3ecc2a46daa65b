// TRStarTree: a spatial index of shapes for the host, over the R*-tree of core/ulwrstar_tree.h.
//
// Shapes are entered with x = longitude and y = latitude: lines and polygons by their bounding
// box, every other shape as the point at its position. FindByArea answers every entered shape
// whose box meets a query box (edges that touch count), optionally passed through a filter.
//
// Lifetime: the index keeps plain pointers to the shapes it was given and is not told when a
// shape is freed or moved. After deleting or moving shapes, Clear and enter them again.
//
// Threads: no lock; one thread at a time may use an index (the shapes themselves belong to the
// main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ulwrstar_tree.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TLWShape;   // shapes/ulwNativeShape.h
class TLWShapes;  // groups/ulwShapesGroup.h

// Filter of FindByArea: receives each shape found with accept set to true; setting it to false
// leaves the shape out.
using TOnFilterRStarTree = std::function<void(TObject* obj, bool& accept)>;

class TRStarTree : public TObject {
public:
  // An empty index (Clear).
  TRStarTree();
  ~TRStarTree() override;
  TRStarTree(const TRStarTree&) = delete;
  TRStarTree& operator=(const TRStarTree&) = delete;

  // Empties the tree and the own result list; the covering box becomes south-west 777/777 and
  // north-east -777/-777 (empty: the first shape entered replaces it).
  void Clear();

  // Enters one shape (nil does nothing): a line or polygon first refreshes its bounds and is
  // entered with them; any other shape as the point at its position. The covering box grows to
  // include the entry. A shape whose position or bounds hold NaN is not entered.
  void AddShape(TLWShape* value);
  // Enters the shapes of a group (nil does nothing). The group's bounds are refreshed
  // (getBounds(false)) and the covering box grows to include them; then every marker and every
  // POI is entered as the point at its position, and every line and every polygon with its
  // stored bounds (not refreshed), in that order. Hidden shapes are entered too; info windows
  // are not.
  void AddGroup(TLWShapes* value);

  // Clears ShapeList (the own result list when nil), appends in tree order every entered shape
  // whose box meets the box from (SWLat, SWLng) to (NELat, NELng) and that the filter accepts,
  // and returns the number of entries in the list. A box with SWLat > NELat or SWLng > NELng
  // meets nothing.
  int32_t FindByArea(double SWLat, double SWLng, double NELat, double NELng,
                     std::vector<TObject*>* ShapeList = nullptr);

  // The own result list: its count, emptying it, and its shapes (EListError outside
  // 0..FindCount-1).
  int32_t FindCount() const noexcept { return static_cast<int32_t>(FFindList.size()); }
  void FindClear() noexcept { FFindList.clear(); }
  TLWShape* getShape(int32_t index) const;
  TLWShape* FindShapes(int32_t index) const { return getShape(index); }

  // Stores the filter of FindByArea; an empty one removes it.
  void setFilter(TOnFilterRStarTree f);

  // The box covering every entered shape.
  double SWLat() const noexcept { return FSWLat; }
  double SWLng() const noexcept { return FSWLng; }
  double NELat() const noexcept { return FNELat; }
  double NELng() const noexcept { return FNELng; }

  // The tree itself, for inspection.
  const TRtree& Tree() const noexcept { return FTree; }

private:
  // Enters the box and grows the covering box when the tree took it.
  void addBox(double swLat, double swLng, double neLat, double neLng, TLWShape* shape);
  // Grows the covering box to include the box (no NaN).
  void growBox(double swLat, double swLng, double neLat, double neLng);
  void doFilter(TObject* obj, bool& accept);

  TRtree FTree;
  std::vector<TObject*> FFindList;
  TOnFilterRStarTree FFilter;
  double FSWLat = 777;
  double FSWLng = 777;
  double FNELat = -777;
  double FNELng = -777;
};

}  // namespace orvane
ORVANE_PUBLIC_END
