// TLWShapeList::TAreaIndex: a shape list's shapes by their boxes, for the manager's area searches
// (groups/ulwShapesGroup_select.cpp makes and reads it under the manager's and the list's locks).
//
// The boxes are packed in one pass: dealt into vertical slabs by their centres' longitude, each
// slab sorted into pages by their centres' latitude (sort-tile-recursive packing). A line's or polygon's box is its bounds, a marker's its
// position or its fixed bounds. A point of interest is entered at its position, and the index
// keeps Reach, the farthest its picture's box reached from its position (degrees) when the index
// was made: a search widens its box by Reach on the lists of points of interest, and a point
// whose picture comes to reach farther (a zoom out, a larger look) makes the index stale
// (TLWShapePOI::getBounds), while a picture that only changes within Reach (a selected look,
// a zoom in) leaves it as it is.
//
// Main thread, under the list's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/lwExport.h"
#include "shapes/ulwNativeShape.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

struct TLWShapeList::TAreaIndex {
  struct TBox {
    double S = 0, W = 0, N = 0, E = 0;
    bool meets(double SWLat, double SWLng, double NELat, double NELng) const noexcept {
      return S <= NELat && N >= SWLat && W <= NELng && E >= SWLng;
    }
    void widen(const TBox& B) noexcept {
      S = std::min(S, B.S);
      W = std::min(W, B.W);
      N = std::max(N, B.N);
      E = std::max(E, B.E);
    }
  };
  struct TEntry {
    TBox Box;
    TLWShape* Shape = nullptr;
    int32_t Index = 0;  // the shape's index in the list
  };
  struct TRange {
    TBox Box;
    uint32_t First = 0, Last = 0;  // entries (pages) or pages (slabs) First..Last-1
  };
  // Made for the list's geometry stamp Stamp (Built); a list is walked once at a new stamp and
  // indexed at the second search with the same stamp (Walked), so that shapes that change
  // between every two searches never pay for an index.
  uint64_t Stamp = 0, Walked = 0;
  bool Built = false, WalkedOnce = false;
  // Points of interest: how far (degrees) a picture's box may reach from its position.
  double Reach = 0;
  std::vector<TEntry> Entries;
  std::vector<TRange> Pages, Slabs;

  // Whether a picture's box from (South, West) to (North, East) of a point at (Lat, Lng) lies
  // within Reach of it.
  bool reaches(double Lat, double Lng, double South, double West, double North, double East) const noexcept {
    return Lat - South <= Reach && North - Lat <= Reach && Lng - West <= Reach && East - Lng <= Reach;
  }
};

}  // namespace orvane
ORVANE_PUBLIC_END
