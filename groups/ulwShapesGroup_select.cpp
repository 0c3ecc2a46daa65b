// Selection of the manager's shapes, the manager's searches (by area, distance and key/value)
// and the selection list's front-ends, filters and exports.
//
// The manager-level selections gather the shapes under the manager's lock and each list's lock,
// and select or unselect them afterwards: selecting calls the host (the selection's OnSelectShape
// and OnChange) and restyles, which must not run under a list's lock.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_kml.h"
#include "core/ulwMapUtil_messages.h"
#include "core/ulwMapUtil_text.h"
#include "formats/ulwMapFile_data.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_areaindex.h"
#include "shapes/ulwNativeShape_csv.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"
#include "shapes/ulwNativeShape_polygon.h"

namespace orvane {

namespace {

constexpr std::string_view kSelectionGroup = "_SelectedShapesList_";

// Which groups a manager-level walk visits.
struct TGroupScope {
  bool visibleOnly;
  bool withVectorTiles;
  bool accepts(const TLWShapes& group) const {
    if (!group.owner()->isSearchable(&group)) return false;
    if (visibleOnly && !group.Visible()) return false;
    return withVectorTiles || group.ZIndex() != kVectorTileZIndex;
  }
};
constexpr TGroupScope kVisibleNoTiles{true, false};
constexpr TGroupScope kVisibleWithTiles{true, true};
constexpr TGroupScope kAllNoTiles{false, false};

// Walks the list's shapes under its lock.
void eachLocked(TLWShapeList& list, const std::function<void(TLWShape*)>& fn) {
  const auto locked = LockScope(list);
  for (int32_t i = 0; i < list.Count(); ++i) fn(list.ShapeLocked(i));
}

// The list of the group holding the kind.
TLWShapeList* listOf(const TLWShapes& group, TNativeShape kind) {
  switch (kind) {
    case nsMarker: return group.Markers();
    case nsPoi: return group.Pois();
    case nsLine: return group.Lines();
    case nsPolygon: return group.Polygones();
    case nsInfoWindow: return group.InfoWindows();
  }
  return nullptr;
}

// The order in which searches walk the kinds of a group.
constexpr TNativeShape kSearchOrder[] = {nsMarker, nsPoi, nsLine, nsPolygon, nsInfoWindow};
constexpr TNativeShape kSelectOrder[] = {nsMarker, nsPoi, nsLine, nsPolygon};

// The alternatives of a key/value search: value split at "|"; none for an empty value (which
// asks for any value that is not empty).
std::vector<std::string_view> valueAlternatives(std::string_view value) {
  std::vector<std::string_view> result;
  if (value.empty()) return result;
  for (size_t from = 0;;) {
    const size_t bar = value.find('|', from);
    result.push_back(value.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return result;
}

bool matchesValue(const TLWShape& shape, std::string_view key, const std::vector<std::string_view>& alternatives) {
  const std::string actual = shape.getProperty(key);
  if (alternatives.empty()) return !actual.empty();
  return std::any_of(alternatives.begin(), alternatives.end(),
                     [&](std::string_view a) { return SameText(actual, a); });
}

}  // namespace

// =============================================================================================
// TLWShapesGroup: walks

bool TLWShapesGroup::isSearchable(const TLWShapes* Group) const noexcept {
  return Group != FPrivateServiceGroup && Group != FHintShapes;
}

namespace {

// Under the manager's lock, the shapes of the scope's groups (markers, points of interest,
// lines, polygons) that keep answers true for, in walk order.
std::vector<TLWShape*> gather(TLWShapesGroup& manager, TGroupScope scope,
                              const std::function<bool(TLWShape&)>& keep) {
  std::vector<TLWShape*> found;
  const auto locked = LockScope(manager);
  for (TLWShapes* group : manager.GroupList()) {
    if (group == nullptr || !scope.accepts(*group)) continue;
    for (TNativeShape kind : kSelectOrder)
      if (TLWShapeList* list = listOf(*group, kind))
        eachLocked(*list, [&](TLWShape* shape) {
          if (keep(*shape)) found.push_back(shape);
        });
  }
  return found;
}

// Inside one update of the manager: the shapes added to the selection, respectively the selected
// ones unselected; answers how many changed.
int32_t selectAll(TLWShapesGroup& manager, const std::vector<TLWShape*>& shapes, bool select) {
  int32_t changed = 0;
  const auto updating = UpdateScope(manager);
  for (TLWShape* shape : shapes) {
    if (select) {
      if (manager.SelectedShapes()->Add(shape)) ++changed;
    } else if (shape->Selected()) {
      shape->setSelected(false);
      ++changed;
    }
  }
  return changed;
}

}  // namespace

int32_t TLWShapesGroup::SelectByArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  return selectAll(*this, gather(*this, kVisibleNoTiles, [&](TLWShape& s) {
                     return s.isInArea(SWALat, SWALng, NEALat, NEALng);
                   }), true);
}

int32_t TLWShapesGroup::UnSelectByArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  return selectAll(*this, gather(*this, kVisibleNoTiles, [&](TLWShape& s) {
                     return s.Selected() && s.isInArea(SWALat, SWALng, NEALat, NEALng);
                   }), false);
}

int32_t TLWShapesGroup::SelectShapes(const std::vector<TLWShape*>& Shapes, bool Value) {
  if (Shapes.empty()) return 0;
  int32_t changed = 0;
  // Each shape's update of its group, which repaints the map, waits for the end of this one.
  const auto updating = UpdateScope(*this);
  for (TLWShape* shape : Shapes) {
    if (shape == nullptr || shape->Selected() == Value) continue;
    shape->setSelected(Value);
    if (shape->Selected() == Value) ++changed;
  }
  return changed;
}

int32_t TLWShapesGroup::SelectAll() {
  return selectAll(*this, gather(*this, kVisibleNoTiles, [](TLWShape&) { return true; }), true);
}

int32_t TLWShapesGroup::SelectByKMDistance(double FLat, double FLng, double FKMDistance) {
  return selectAll(*this, gather(*this, kVisibleWithTiles, [&](TLWShape& s) {
                     return DistanceFrom(FLat, FLng, s.Latitude(), s.Longitude()) <= FKMDistance;
                   }), true);
}

int32_t TLWShapesGroup::UnSelectByKMDistance(double FLat, double FLng, double FKMDistance) {
  return selectAll(*this, gather(*this, kVisibleWithTiles, [&](TLWShape& s) {
                     return s.Selected() && DistanceFrom(FLat, FLng, s.Latitude(), s.Longitude()) <= FKMDistance;
                   }), false);
}

int32_t TLWShapesGroup::SelectByKeyValue(std::string_view key, std::string_view value) {
  const auto alternatives = valueAlternatives(value);
  return selectAll(*this, gather(*this, kAllNoTiles, [&](TLWShape& s) { return matchesValue(s, key, alternatives); }),
                   true);
}

int32_t TLWShapesGroup::UnSelectByKeyValue(std::string_view key, std::string_view value) {
  const auto alternatives = valueAlternatives(value);
  return selectAll(*this, gather(*this, kAllNoTiles, [&](TLWShape& s) {
                     return s.Selected() && matchesValue(s, key, alternatives);
                   }), false);
}

int32_t TLWShapesGroup::FindByKeyValue(TLWShapes* Group, std::string_view key, std::string_view value,
                                       std::vector<TLWShape*>* ShapeList) {
  if (ShapeList == nullptr || Group == nullptr || Group->ZIndex() == kVectorTileZIndex || !isSearchable(Group))
    return 0;
  const auto alternatives = valueAlternatives(value);
  const size_t before = ShapeList->size();
  TLockGuard lock(FCritSect);
  for (TNativeShape kind : kSelectOrder)
    if (TLWShapeList* list = listOf(*Group, kind))
      eachLocked(*list, [&](TLWShape* shape) {
        if (matchesValue(*shape, key, alternatives)) ShapeList->push_back(shape);
      });
  return static_cast<int32_t>(ShapeList->size() - before);
}

int32_t TLWShapesGroup::FindByKeyValue(std::string_view key, std::string_view value,
                                       std::vector<TLWShape*>* ShapeList) {
  if (ShapeList == nullptr) return 0;
  int32_t found = 0;
  TLockGuard lock(FCritSect);
  for (TLWShapes* group : GroupList()) found += FindByKeyValue(group, key, value, ShapeList);
  return found;
}

// =============================================================================================
// The area index of a shape list (shapes/ulwNativeShape_areaindex.h), made again once the list's
// geometry stamp moved on. A search tests the slabs and pages that meet its box and the boxes of
// those pages; the shapes found are then asked themselves (isInArea), in list order, as a walk
// of the list asks every shape.

void TLWShapeList::TAreaIndexDelete::operator()(TAreaIndex* P) const noexcept { delete P; }

namespace {

using TAreaIndex = TLWShapeList::TAreaIndex;

// Lists shorter than this are walked: their index would cost more than it saves.
constexpr int32_t kIndexedShapes = 256;
constexpr size_t kPageEntries = 16;

// The box the index enters the shape with, or false when it has none (a coordinate that is not
// a number: such a shape meets no box). With the index's Reach around a point of interest's
// position, a superset of what the shape's isInArea answers.
bool searchBox(TLWShape& Shape, TNativeShape Kind, TAreaIndex::TBox& Box) {
  double s = Shape.Latitude(), w = Shape.Longitude(), n = s, e = w;
  const auto* marker = Kind == nsMarker ? dynamic_cast<const TLWShapeMarker*>(&Shape) : nullptr;
  if (Kind == nsLine || Kind == nsPolygon || (marker != nullptr && marker->fitBounds())) {
    s = Shape.SouthWestLat();
    w = Shape.SouthWestLng();
    n = Shape.NorthEastLat();
    e = Shape.NorthEastLng();
  }
  if (std::isnan(s) || std::isnan(w) || std::isnan(n) || std::isnan(e)) return false;
  Box = TAreaIndex::TBox{std::min(s, n), std::min(w, e), std::max(s, n), std::max(w, e)};
  return true;
}

// Packs the entries into slabs and pages: the entries are dealt into vertical slabs of equal
// width by their centres' longitude (one counting pass, no sort of the whole list), each slab is
// sorted by its entries' centres' latitude and cut into pages of kPageEntries.
void pack(TAreaIndex& Index) {
  std::vector<TAreaIndex::TEntry>& entries = Index.Entries;
  Index.Pages.clear();
  Index.Slabs.clear();
  if (entries.empty()) return;
  const size_t pages = (entries.size() + kPageEntries - 1) / kPageEntries;
  const size_t slabs = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(pages))));
  double west = entries.front().Box.W + entries.front().Box.E, east = west;
  for (const TAreaIndex::TEntry& e : entries) {
    west = std::min(west, e.Box.W + e.Box.E);
    east = std::max(east, e.Box.W + e.Box.E);
  }
  const double width = east - west;
  const auto slabOf = [&](const TAreaIndex::TEntry& e) {
    if (!(width > 0)) return size_t{0};
    const double t = (e.Box.W + e.Box.E - west) / width * static_cast<double>(slabs);
    return std::min(slabs - 1, static_cast<size_t>(std::max(0.0, t)));
  };
  std::vector<uint32_t> start(slabs + 1, 0);
  for (const TAreaIndex::TEntry& e : entries) ++start[slabOf(e) + 1];
  for (size_t k = 0; k < slabs; ++k) start[k + 1] += start[k];
  std::vector<TAreaIndex::TEntry> dealt(entries.size());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (const TAreaIndex::TEntry& e : entries) dealt[next[slabOf(e)]++] = e;
  entries.swap(dealt);
  for (size_t k = 0; k < slabs; ++k) {
    const size_t from = start[k], to = start[k + 1];
    if (from == to) continue;
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.begin() + static_cast<std::ptrdiff_t>(to),
              [](const auto& a, const auto& b) { return a.Box.S + a.Box.N < b.Box.S + b.Box.N; });
    TAreaIndex::TRange slab;
    slab.First = static_cast<uint32_t>(Index.Pages.size());
    for (size_t p = from; p < to; p += kPageEntries) {
      TAreaIndex::TRange page;
      page.First = static_cast<uint32_t>(p);
      page.Last = static_cast<uint32_t>(std::min(to, p + kPageEntries));
      page.Box = entries[p].Box;
      for (size_t q = p + 1; q < page.Last; ++q) page.Box.widen(entries[q].Box);
      if (p == from) slab.Box = page.Box;
      else slab.Box.widen(page.Box);
      Index.Pages.push_back(page);
    }
    slab.Last = static_cast<uint32_t>(Index.Pages.size());
    Index.Slabs.push_back(slab);
  }
}

}  // namespace

int32_t TLWShapesGroup::FindByArea(TLWShapesGroup* sender, double SWALat, double SWALng, double NEALat,
                                   double NEALng, std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes,
                                   const TOnShapeFilter& Filter) {
  if (ShapeList == nullptr) return 0;
  TLockGuard lock(FCritSect);
  ShapeList->clear();
  const auto offer = [&](TLWShape* shape) {
    if (!shape->isInArea(SWALat, SWALng, NEALat, NEALng)) return;
    if (sender != nullptr && !sender->acceptedInView(shape)) return;
    if (Filter) {
      bool cancel = false;
      Filter(shape, cancel);
      if (cancel) return;
    }
    ShapeList->push_back(shape);
  };
  // The shapes of an indexed list whose boxes meet the search's, at their indexes in the list.
  std::vector<TLWShape*> candidates;
  const auto searchIndexed = [&](TLWShapeList& list, TNativeShape kind) {
    const auto locked = LockScope(list);
    const uint64_t stamp = list.GeometryStamp();
    if (!list.AreaIndex) list.AreaIndex.reset(new TAreaIndex);
    if (!list.AreaIndex->Built || list.AreaIndex->Stamp != stamp) {
      TAreaIndex& index = *list.AreaIndex;
      if (!index.WalkedOnce || index.Walked != stamp) {
        // The first search at this stamp walks the list; the second makes the index.
        index.Built = false;
        index.WalkedOnce = true;
        index.Walked = stamp;
        for (int32_t i = 0; i < list.Count(); ++i) offer(list.ShapeLocked(i));
        return;
      }
      index.Stamp = stamp;
      index.Built = true;
      index.Reach = 0;
      index.Entries.clear();
      index.Entries.reserve(static_cast<size_t>(list.Count()));
      for (int32_t i = 0; i < list.Count(); ++i) {
        TLWShape* shape = list.ShapeLocked(i);
        if (kind == nsLine || kind == nsPolygon) {
          auto* line = static_cast<TLWShapeLine*>(shape);
          if (line->Count() == 0) continue;  // meets no box
          if (line->FBoundsStale) line->boundsFromVertices();
        }
        TAreaIndex::TEntry entry;
        if (!searchBox(*shape, kind, entry.Box)) continue;
        if (kind == nsPoi) {
          // How far the picture reaches from the position, whichever way (isInArea reads the
          // picture's box as stored, its corners in any order).
          const double lat = shape->Latitude(), lng = shape->Longitude();
          for (const double d : {shape->SouthWestLat() - lat, shape->NorthEastLat() - lat,
                                 shape->SouthWestLng() - lng, shape->NorthEastLng() - lng})
            if (std::isfinite(d)) index.Reach = std::max(index.Reach, std::fabs(d));
        }
        entry.Shape = shape;
        entry.Index = i;
        index.Entries.push_back(entry);
      }
      pack(index);
    }
    const TAreaIndex& index = *list.AreaIndex;
    // Points of interest are entered at their positions: the box widens by their reach.
    const double reach = kind == nsPoi ? index.Reach : 0;
    const double south = SWALat - reach, west = SWALng - reach, north = NEALat + reach, east = NEALng + reach;
    // The shapes found, by their index in the list (read back in list order).
    candidates.assign(static_cast<size_t>(list.Count()), nullptr);
    int32_t found = 0;
    for (const TAreaIndex::TRange& slab : index.Slabs) {
      if (!slab.Box.meets(south, west, north, east)) continue;
      for (uint32_t p = slab.First; p < slab.Last; ++p) {
        const TAreaIndex::TRange& page = index.Pages[p];
        if (!page.Box.meets(south, west, north, east)) continue;
        for (uint32_t k = page.First; k < page.Last; ++k) {
          const TAreaIndex::TEntry& e = index.Entries[k];
          if (!e.Box.meets(south, west, north, east)) continue;
          candidates[static_cast<size_t>(e.Index)] = e.Shape;
          ++found;
        }
      }
    }
    for (size_t i = 0; i < candidates.size() && found > 0; ++i)
      if (TLWShape* shape = candidates[i]) {
        --found;
        offer(shape);
      }
  };
  for (TLWShapes* group : GroupList()) {
    // A view shows the manager's own groups too (a shape hovered in it shows its hint there).
    if (group == nullptr || (sender == nullptr && !isSearchable(group))) continue;
    TLWShapeList* const lists[] = {group->Markers(), group->Pois(), group->Lines(), group->Polygones(),
                                   group->InfoWindows()};
    const auto indexed = [&](TNativeShape kind) {
      const TLWShapeList* list = listOf(*group, kind);
      return kind != nsInfoWindow && list != nullptr && list->Count() >= kIndexedShapes;
    };
    if (std::any_of(std::begin(kSearchOrder), std::end(kSearchOrder), indexed)) {
      // The large lists answer from their indexes, the others shape by shape; no bounds of the
      // group or its lists are measured.
      for (TNativeShape kind : kSearchOrder) {
        if (!FilterShapes.empty() && !FilterShapes.contains(kind)) continue;
        TLWShapeList* list = listOf(*group, kind);
        if (list == nullptr) continue;
        if (indexed(kind)) {
          searchIndexed(*list, kind);
        } else if (kind == nsInfoWindow) {
          for (int32_t i = 0; i < list->Count(); ++i)
            if (TLWShape* shape = list->getShape(i)) offer(shape);
        } else {
          eachLocked(*list, offer);
        }
      }
      continue;
    }
    // The bounds of a hidden group or list are not kept (they stay the view's): such a group or
    // list is walked shape by shape. Bounds left stale by changes since the last draw pass are
    // measured first.
    const bool groupBounds =
        group->getVisible() && std::all_of(std::begin(lists), std::end(lists),
                                           [](const TLWShapeList* l) { return l->getVisible(); });
    bool groupMeets = true;
    if (groupBounds) {
      if (std::any_of(std::begin(lists), std::end(lists), [](const TLWShapeList* l) { return l->ChangedBounds(); }))
        group->getBounds(true);
      groupMeets = group->isInArea(SWALat, SWALng, NEALat, NEALng);
    }
    for (TNativeShape kind : kSearchOrder) {
      if (!FilterShapes.empty() && !FilterShapes.contains(kind)) continue;
      TLWShapeList* list = listOf(*group, kind);
      if (list == nullptr) continue;
      if (kind == nsInfoWindow) {
        // The group's bounds leave its info windows out, and their list's bounds are the view's:
        // each window is tested against the box.
        for (int32_t i = 0; i < list->Count(); ++i)
          if (TLWShape* shape = list->getShape(i)) offer(shape);
      } else if (!groupBounds || (groupMeets && list->isInArea(SWALat, SWALng, NEALat, NEALng))) {
        eachLocked(*list, offer);
      }
    }
  }
  return static_cast<int32_t>(ShapeList->size());
}

int32_t TLWShapesGroup::FindByKMDistance(double FLat, double FLng, double FKMDistance,
                                         std::vector<TLWShape*>* ShapeList, TNativeShapes FilterShapes,
                                         const TOnShapeFilter& Filter) {
  if (ShapeList == nullptr) return 0;
  TLockGuard lock(FCritSect);
  ShapeList->clear();
  for (TLWShapes* group : GroupList()) {
    if (group == nullptr || !isSearchable(group)) continue;
    for (TNativeShape kind : kSearchOrder) {
      if (!FilterShapes.empty() && !FilterShapes.contains(kind)) continue;
      TLWShapeList* list = listOf(*group, kind);
      if (list == nullptr) continue;
      eachLocked(*list, [&](TLWShape* shape) {
        if (DistanceFrom(FLat, FLng, shape->Latitude(), shape->Longitude()) > FKMDistance) return;
        if (Filter) {
          bool cancel = false;
          Filter(shape, cancel);
          if (cancel) return;
        }
        ShapeList->push_back(shape);
      });
    }
  }
  return static_cast<int32_t>(ShapeList->size());
}

// =============================================================================================
// TLWSelectedShapesListEnumerator

bool TLWSelectedShapesListEnumerator::MoveNext() {
  if (FIndex >= FList->Count() - 1) return false;
  ++FIndex;
  return true;
}

TLWShape* TLWSelectedShapesListEnumerator::GetCurrent() const { return FList->getShape(FIndex); }

// =============================================================================================
// TLWSelectedShapesList: front-ends

int32_t TLWSelectedShapesList::inUpdate(const std::function<int32_t()>& fn) {
  const auto updating = UpdateScope(*FLWShapesGroup);
  return fn();
}

void TLWSelectedShapesList::keepBox(double NELat_, double NELng_, double SWLat_, double SWLng_) noexcept {
  FNELat = NELat_;
  FNELng = NELng_;
  FSWLat = SWLat_;
  FSWLng = SWLng_;
}

int32_t TLWSelectedShapesList::ByKeyValue(std::string_view key, std::string_view value) {
  return inUpdate([&] { return FLWShapesGroup->SelectByKeyValue(key, value); });
}

int32_t TLWSelectedShapesList::UnSelectedByKeyValue(std::string_view key, std::string_view value) {
  return inUpdate([&] { return FLWShapesGroup->UnSelectByKeyValue(key, value); });
}

int32_t TLWSelectedShapesList::All() {
  return inUpdate([&] { return FLWShapesGroup->SelectAll(); });
}

int32_t TLWSelectedShapesList::ByArea(double NEALat, double NEALng, double SWALat, double SWALng) {
  keepBox(NEALat, NEALng, SWALat, SWALng);
  return inUpdate([&] { return FLWShapesGroup->SelectByArea(SWALat, SWALng, NEALat, NEALng); });
}

int32_t TLWSelectedShapesList::UnSelectByArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  keepBox(NEALat, NEALng, SWALat, SWALng);
  return inUpdate([&] { return FLWShapesGroup->UnSelectByArea(SWALat, SWALng, NEALat, NEALng); });
}

// The box kept encloses the whole circle of the distance (its radius is the distance).
int32_t TLWSelectedShapesList::ByKMDistance(double FLat, double FLng, double FKMDistance) {
  double swLat = 0, swLng = 0, neLat = 0, neLng = 0;
  boundingCoordinates(FLat, FLng, FKMDistance, swLat, swLng, neLat, neLng);
  keepBox(neLat, neLng, swLat, swLng);
  return inUpdate([&] { return FLWShapesGroup->SelectByKMDistance(FLat, FLng, FKMDistance); });
}

int32_t TLWSelectedShapesList::UnSelectByKMDistance(double FLat, double FLng, double FKMDistance) {
  double swLat = 0, swLng = 0, neLat = 0, neLng = 0;
  boundingCoordinates(FLat, FLng, FKMDistance, swLat, swLng, neLat, neLng);
  keepBox(neLat, neLng, swLat, swLng);
  return inUpdate([&] { return FLWShapesGroup->UnSelectByKMDistance(FLat, FLng, FKMDistance); });
}

// =============================================================================================
// TLWSelectedShapesList: filters, fit, unselect, clear

int32_t TLWSelectedShapesList::Filter(const TOnShapeFilter& doFilter, std::vector<TLWShape*>* list) {
  if (!doFilter) return 0;
  std::vector<TLWShape*>& out = list != nullptr ? *list : FFilterShapes;
  // A copy: the filter may change the selection.
  for (TLWShape* shape : std::vector<TLWShape*>(shapes())) {
    bool cancel = false;
    doFilter(shape, cancel);
    if (!cancel) out.push_back(shape);
  }
  return static_cast<int32_t>(out.size());
}

int32_t TLWSelectedShapesList::Filter(std::string_view GroupName, std::vector<TLWShape*>* list) {
  std::vector<TLWShape*>& out = list != nullptr ? *list : FFilterShapes;
  out.clear();
  for (TLWShape* shape : shapes())
    if (SameText(shape->getOwnerName(), GroupName)) out.push_back(shape);
  return static_cast<int32_t>(out.size());
}

void TLWSelectedShapesList::fitBounds(std::string_view GroupName) {
  TObject* subject = this;
  if (GroupName != "*") {
    Filter(GroupName);
    subject = &FFilterObject;
  }
  if (FLWShapesGroup->FNotify != nullptr) FLWShapesGroup->FNotify->NotifyMessage(kDeferredFitBounds, subject, nullptr);
}

void TLWSelectedShapesList::UnSelectedAll() {
  if (FCount == 0) return;
  {
    const auto updating = UpdateScope(*FLWShapesGroup);
    // One at a time: restyling calls the style sheet's host code, which may change the selection.
    while (FCount > 0) {
      TLWShape* shape = getShape(0);
      take(shape);
      shape->FSelected = false;
      shape->InvalidStyle();
    }
  }
  if (OnChange) OnChange(this);
}

void TLWSelectedShapesList::Clear() {
  if (FCount == 0) return;
  TLWShapesGroup& manager = *FLWShapesGroup;
  {
    const auto updating = UpdateScope(manager);
    // One at a time: freeing a shape runs host code (OnDestroy) that may free or unselect others,
    // and a freed shape leaves this list by itself.
    while (FCount > 0) {
      TLWShape* shape = getShape(0);
      take(shape);
      if (!FFilterShapes.empty()) std::erase(FFilterShapes, shape);
      shape->FSelected = false;
      if (manager.FShapeHover == shape) manager.setShapeHover(nullptr);
      if (manager.FShapeDrag == shape) manager.setShapeDrag(nullptr);
      manager.Remove(shape);
    }
  }
  if (OnChange) OnChange(this);
}

// =============================================================================================
// TLWSelectedShapesList: exports

std::string TLWSelectedShapesList::getToTxt() const {
  std::string pois, markers, lines, polygons, windows;
  for (TLWShape* shape : shapes()) {
    std::string* section = nullptr;
    if (dynamic_cast<TLWShapePolygone*>(shape) != nullptr) section = &polygons;
    else if (dynamic_cast<TLWShapeLine*>(shape) != nullptr) section = &lines;
    else if (dynamic_cast<TLWShapePOI*>(shape) != nullptr) section = &pois;
    else if (dynamic_cast<TLWShapeMarker*>(shape) != nullptr) section = &markers;
    else if (dynamic_cast<TLWShapeInfoWindow*>(shape) != nullptr) section = &windows;
    if (section == nullptr) continue;
    section->append(shape->getToTxt()).append("\r\n");
  }
  std::string text;
  if (!pois.empty()) text.append("[pois]\r\n").append(pois);
  const std::pair<const char*, const std::string*> sections[] = {
      {"[markers]", &markers}, {"[polylines]", &lines}, {"[polygones]", &polygons}, {"[infowindows]", &windows}};
  for (const auto& [name, body] : sections)
    if (!body->empty()) text.append("\r\n").append(name).append("\r\n").append(*body);
  return text;
}

std::string TLWSelectedShapesList::throughGroup(const std::function<std::string(TLWShapes&)>& fn) {
  if (FCount == 0) return {};
  const std::string text = getToTxt();
  TLWShapesGroup& manager = *FLWShapesGroup;
  const auto updating = UpdateScope(manager);
  TLWShapes* group = manager.getShapes(kSelectionGroup);
  // Removed, not only emptied, however the work ends: an empty group left behind would be
  // written with the map.
  const auto removeGroup = TScopeExit([&] { manager.RemoveShapes(group); });
  group->Clear();
  group->setTotxt(text);
  return fn(*group);
}

std::string TLWSelectedShapesList::ToKml() {
  return throughGroup([this](TLWShapes& group) { return FLWShapesGroup->kmlDocument({&group}); });
}

// The box is the selected shapes' own, longitude first as GeoJSON writes positions.
std::string TLWSelectedShapesList::ToGeoJSon() {
  double swLat = 0, swLng = 0, neLat = 0, neLng = 0;
  const std::vector<TLWShape*>& selected = shapes();
  for (size_t i = 0; i < selected.size(); ++i) {
    TLWShape* shape = selected[i];
    shape->getBounds();
    swLat = i == 0 ? shape->SouthWestLat() : std::min(swLat, shape->SouthWestLat());
    swLng = i == 0 ? shape->SouthWestLng() : std::min(swLng, shape->SouthWestLng());
    neLat = i == 0 ? shape->NorthEastLat() : std::max(neLat, shape->NorthEastLat());
    neLng = i == 0 ? shape->NorthEastLng() : std::max(neLng, shape->NorthEastLng());
  }
  return throughGroup([&](TLWShapes& group) {
    return std::string("{\"type\": \"FeatureCollection\",\"bbox\":[")
        .append(DoubleToStr(swLng)).append(",").append(DoubleToStr(swLat)).append(",")
        .append(DoubleToStr(neLng)).append(",").append(DoubleToStr(neLat))
        .append("],\"features\": [").append(group.getToGeoJSON()).append("]}");
  });
}

std::string TLWSelectedShapesList::ToGpx() {
  return throughGroup([](TLWShapes& group) {
    std::string body = group.getToGpx();
    const size_t first = body.find_first_not_of(" \t\r\n");
    body.erase(0, first == std::string::npos ? body.size() : first);
    body.erase(body.find_last_not_of(" \t\r\n") + 1);
    return GpxDocument(body);
  });
}

std::string TLWSelectedShapesList::ToCSV() {
  // The columns: every property of the selected shapes, in the order first met.
  std::vector<std::string> fields;
  for (TLWShape* shape : shapes()) {
    std::string key, value;
    if (!shape->PropertiesFindFirst(key, value)) continue;
    do {
      if (key != "lwshape" && std::find(fields.begin(), fields.end(), key) == fields.end()) fields.push_back(key);
    } while (!shape->PropertiesFindNext(key, value));
  }
  return throughGroup([&](TLWShapes& group) {
    TlwCSV& csv = *group.getCsv();
    csv.setFieldNameWKT("WKT");
    csv.Fields()->Clear();
    for (const std::string& field : fields) csv.Fields()->Add(field);
    return csv.getToCSV();
  });
}

void TLWSelectedShapesList::SaveToFile(const std::string& filename) {
  if (FCount == 0) return;
  const std::string ext = MapDataExtension(filename);
  std::string text;
  if (ext == ".csv") text = ToCSV();
  else if (ext == ".kml") text = ToKml();
  else if (ext == ".json") text = ToGeoJSon();
  else if (ext == ".gpx") text = ToGpx();
  else text = getToTxt();
  SaveMapDataToFile(filename, text);
}

}  // namespace orvane
