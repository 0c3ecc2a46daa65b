// The base shape list: ownership, ids, name index and the settings its shapes read.
#include <algorithm>
#include <exception>
#include <string>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_label.h"
#include "shapes/ulwNativeShape_marker.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane {

namespace {

TLWShapes* requireGroup(TLWShapes* Group) {
  if (Group == nullptr) throw EArgumentException("A shape list needs the group that owns it");
  return Group;
}

[[noreturn]] void indexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// =============================================================================================
// Entries

namespace {

constexpr size_t lowBit(size_t K) noexcept { return K & (~K + 1); }

// Holes are closed once they are at least this many and as many as the entries.
constexpr size_t kFewHoles = 64;

}  // namespace

size_t TLWShapeSlots::liveBefore(size_t Slot) const noexcept {
  size_t n = 0;
  for (size_t k = Slot; k > 0; k -= lowBit(k)) n += FTree[k];
  return n;
}

void TLWShapeSlots::treeAdd(size_t Slot, int32_t Delta) noexcept {
  for (size_t k = Slot + 1; k < FTree.size(); k += lowBit(k))
    FTree[k] = static_cast<uint32_t>(static_cast<int64_t>(FTree[k]) + Delta);
}

void TLWShapeSlots::buildTree() {
  const size_t n = FData.size();
  FTree.assign(n + 1, 0);
  for (size_t k = 1; k <= n; ++k) {
    FTree[k] += FData[k - 1] ? 1 : 0;
    const size_t up = k + lowBit(k);
    if (up <= n) FTree[up] += FTree[k];
  }
}

size_t TLWShapeSlots::indexOfSlot(size_t Slot) const noexcept { return holes() == 0 ? Slot : liveBefore(Slot); }

size_t TLWShapeSlots::slotOfWithHoles(size_t Index) const noexcept {
  size_t slot;
  if (FCursorIndex == Index) return FCursorSlot;
  if (FCursorIndex != kNoCursor && Index == FCursorIndex + 1) {
    // The next index of a walk in order: the next entry after the last one read, when near.
    slot = FCursorSlot + 1;
    const size_t limit = std::min(FData.size(), slot + 64);
    while (slot < limit && !FData[slot]) ++slot;
    if (slot < limit) {
      FCursorIndex = Index;
      FCursorSlot = slot;
      return slot;
    }
  }
  // The slot after the last one whose entries before it number at most Index.
  slot = 0;
  size_t rest = Index;
  size_t step = 1;
  while (step * 2 < FTree.size()) step *= 2;
  for (; step > 0; step /= 2) {
    const size_t k = slot + step;
    if (k < FTree.size() && FTree[k] <= rest) {
      slot = k;
      rest -= FTree[k];
    }
  }
  FCursorIndex = Index;
  FCursorSlot = slot;
  return slot;
}

void TLWShapeSlots::push_back(value_type Shape) {
  const size_t slot = FData.size();
  Shape->FListPos = static_cast<int64_t>(slot);
  FData.push_back(std::move(Shape));
  ++FLive;
  if (FTree.empty()) return;
  // The new node counts its own entry and those of the nodes it covers.
  const size_t k = slot + 1;
  FTree.push_back(static_cast<uint32_t>(1 + liveBefore(k - 1) - liveBefore(k - lowBit(k))));
}

TLWShapeSlots::value_type TLWShapeSlots::take(size_t Index) {
  const size_t slot = slotOf(Index);
  value_type taken = std::move(FData[slot]);
  --FLive;
  if (FCursorIndex != kNoCursor && slot < FCursorSlot) --FCursorIndex;
  if (FLive == 0) {
    FData.clear();
    FTree.clear();
    FCursorIndex = kNoCursor;
    return taken;
  }
  if (slot + 1 == FData.size()) {
    // The last entry: it goes with the holes before it; the tree's other nodes stay as they are.
    if (FCursorSlot == slot) FCursorIndex = kNoCursor;
    do FData.pop_back();
    while (!FData.back());
    if (holes() == 0)
      FTree.clear();
    else
      FTree.resize(FData.size() + 1);
    return taken;
  }
  if (FTree.empty())
    buildTree();  // the first hole: every slot but this one holds an entry
  else
    treeAdd(slot, -1);
  if (holes() >= kFewHoles && holes() >= FLive) {
    compact();
    return taken;
  }
  if (FCursorSlot == slot) {
    // The entry after the one taken has its index now: the walk goes on from there when near.
    FCursorIndex = kNoCursor;
    const size_t limit = std::min(FData.size(), slot + 64);
    for (size_t next = slot + 1; next < limit; ++next) {
      if (!FData[next]) continue;
      FCursorIndex = Index;
      FCursorSlot = next;
      break;
    }
  }
  return taken;
}

void TLWShapeSlots::compact() {
  size_t to = 0;
  for (size_t from = 0; from < FData.size(); ++from) {
    if (!FData[from]) continue;
    if (to != from) {
      FData[to] = std::move(FData[from]);
      ++FMoves;
    }
    FData[to]->FListPos = static_cast<int64_t>(to);
    ++to;
  }
  FData.resize(to);
  std::vector<uint32_t>().swap(FTree);
  FCursorIndex = kNoCursor;
}

void TLWShapeSlots::swapEntries(size_t Index1, size_t Index2) noexcept {
  value_type& a = FData[slotOf(Index1)];
  value_type& b = FData[slotOf(Index2)];
  std::swap(a, b);
  std::swap(a->FListPos, b->FListPos);
}

std::vector<TLWShapeSlots::value_type> TLWShapeSlots::takeAll() {
  if (holes() > 0) compact();
  std::vector<value_type> all;
  all.swap(FData);
  FLive = 0;
  FTree.clear();
  FCursorIndex = kNoCursor;
  return all;
}

int32_t TLWShapeSlots::find(const TLWShape* Shape) const noexcept {
  const int64_t slot = Shape->FListPos;
  if (slot < 0 || slot >= static_cast<int64_t>(FData.size()) || FData[static_cast<size_t>(slot)].get() != Shape)
    return -1;
  if (FCursorIndex != kNoCursor && FCursorSlot == static_cast<size_t>(slot)) return static_cast<int32_t>(FCursorIndex);
  const size_t index = indexOfSlot(static_cast<size_t>(slot));
  // The index found is the one most often read next (a removal takes the entry there): kept as
  // the walk's place, so that reading it finds the slot without a second search of the tree.
  FCursorIndex = index;
  FCursorSlot = static_cast<size_t>(slot);
  return static_cast<int32_t>(index);
}

int32_t TLWShapeSlots::findAddress(const TLWShape* Shape) const noexcept {
  if (Shape == nullptr) return -1;
  for (size_t slot = FData.size(); slot-- > 0;)
    if (FData[slot].get() == Shape) return static_cast<int32_t>(indexOfSlot(slot));
  return -1;
}

// =============================================================================================
// The base list

TLWShapeList::TLWShapeList(TLWShapes* ParentShapes, TLWWorldInfo* dWorld, TNotifyEvent FEvent)
    : FMaxPointsShowOnMove(_MAX_LINE_POINTS_MOVING.load()),
      FParent(requireGroup(ParentShapes)),
      FWorldInfo(dWorld),
      FOnUpdate(std::move(FEvent)) {
  FMinZoom = FParent->MinZoom();
  FMaxZoom = FParent->MaxZoom();
}

TLWShapeList::~TLWShapeList() {
  FOnUpdate = nullptr;
  try {
    TLWShapeList::Clear();
  } catch (...) {
    // Every shape is freed by now; a handler's exception has nowhere to go from here.
  }
}

int64_t TLWShapeList::getID() {
  TLockGuard lock(FCritSect);
  return Fid++;
}

int32_t TLWShapeList::Count() const { return FCount.load(std::memory_order_acquire); }

void TLWShapeList::syncCount() noexcept {
  FCount.store(static_cast<int32_t>(FList.size()), std::memory_order_release);
  GeometryChanged();
}

TLWShape* TLWShapeList::getShape(int32_t index) const {
  TLockGuard lock(FCritSect);
  if (index < 0 || static_cast<size_t>(index) >= FList.size()) indexError(index);
  return FList[static_cast<size_t>(index)].get();
}

namespace {

// Takes the shapes of a list being emptied out of their group's draw and animation lists in one
// pass, so that each shape's own removal finds nothing left to search for.
void forgetDrawn(TLWShapes* group, const std::vector<std::unique_ptr<TLWShape>>& shapes) {
  if (group == nullptr || shapes.empty()) return;
  std::vector<const TLWShape*> going;
  going.reserve(shapes.size());
  for (const auto& shape : shapes) going.push_back(shape.get());
  std::sort(going.begin(), going.end());
  group->forgetShapes(going);
}

}  // namespace

int32_t TLWShapeList::IndexOf(const TLWShape* item) const {
  TLockGuard lock(FCritSect);
  // From the end: the shape asked for is most often the one just added.
  return FList.findAddress(item);
}

int32_t TLWShapeList::entryAtOrFind(int32_t Index, const TLWShape* Shape) const {
  TLockGuard lock(FCritSect);
  if (Index >= 0 && static_cast<size_t>(Index) < FList.size() && FList[static_cast<size_t>(Index)].get() == Shape)
    return Index;
  return IndexOf(Shape);
}

int32_t TLWShapeList::IndexOfLive(const TLWShape* Shape) const {
  TLockGuard lock(FCritSect);
  return FList.find(Shape);
}

uint64_t TLWShapeList::EntryMoves() const {
  TLockGuard lock(FCritSect);
  return FList.moves();
}

TLWShape* TLWShapeList::AddItem(std::unique_ptr<TLWShape> value) {
  if (!value) return nullptr;
  if (value->FParentList != this) throw EArgumentException("The shape belongs to another list");
  TLockGuard lock(FCritSect);
  TLWShape* shape = value.get();
  shape->FWorldInfo = FWorldInfo;
  shape->OnUpdate.share(&FUpdateHook);
  FList.push_back(std::move(value));
  syncCount();
  if (!shape->FName.empty()) indexName(shape->FName, shape);
  FChangedBounds = true;
  return shape;
}

TLWShape* TLWShapeList::appendShape(std::unique_ptr<TLWShape> value) {
  TLockGuard lock(FCritSect);
  TLWShape* shape = value.get();
  shape->FWorldInfo = FWorldInfo;
  shape->OnUpdate.share(&FUpdateHook);
  FList.push_back(std::move(value));
  syncCount();
  if (!shape->FName.empty()) indexName(shape->FName, shape);
  return shape;
}

void TLWShapeList::adoptShapes(std::vector<std::unique_ptr<TLWShape>>& Shapes) {
  {
    TLockGuard lock(FCritSect);
    for (std::unique_ptr<TLWShape>& owned : Shapes) {
      TLWShape* shape = owned.get();
      shape->FApart = false;
      shape->_id = Fid++;
      shape->FWorldInfo = FWorldInfo;
      shape->OnUpdate.share(&FUpdateHook);
      FList.push_back(std::move(owned));
      if (!shape->FName.empty()) indexName(shape->FName, shape);
      shape->setReady(true);
    }
    syncCount();
    FChangedBounds = true;
  }
  Shapes.clear();
}

void TLWShapeList::reserveShapes(size_t Count) {
  TLockGuard lock(FCritSect);
  FList.reserve(Count);
}

void TLWShapeList::Delete(int32_t index) {
  std::unique_ptr<TLWShape> shape;
  {
    TLockGuard lock(FCritSect);
    if (index < 0 || static_cast<size_t>(index) >= FList.size()) indexError(index);
    // The entry goes first: handlers run by the shape's destruction may use the list, and must
    // neither find the shape nor shift the entry being removed.
    shape = FList.take(static_cast<size_t>(index));
    syncCount();
  }
  // The destruction reaches the group and the manager, whose locks come before this list's.
  shape->BeforeDestruction();
  shape.reset();
  Update(this);
}

std::unique_ptr<TLWShape> TLWShapeList::takeShape(TLWShape* shape) {
  TLockGuard lock(FCritSect);
  const int32_t index = FList.find(shape);
  if (index < 0) return nullptr;
  std::unique_ptr<TLWShape> owned = FList.take(static_cast<size_t>(index));
  syncCount();
  return owned;
}

void TLWShapeList::discardShape(std::unique_ptr<TLWShape> shape) {
  if (shape) shape->BeforeDestruction();
}

void TLWShapeList::clearOffScreen() {
  // The walk goes by identity: a shape's destruction may run handlers that change the list, so
  // after each deletion it goes on after the last shape it kept. Each shape is deleted after the
  // list's lock is released, as Delete frees it.
  TLWShape* lastKept = nullptr;
  for (;;) {
    int32_t going = -1;
    {
      TLockGuard lock(FCritSect);
      const int32_t kept = lastKept != nullptr ? IndexOf(lastKept) : -1;
      for (size_t i = kept >= 0 ? static_cast<size_t>(kept) + 1 : 0; i < FList.size(); ++i) {
        TLWShape* shape = FList[i].get();
        if (shape->ShowOnMap(false)) {
          lastKept = shape;
          continue;
        }
        going = static_cast<int32_t>(i);
        break;
      }
    }
    if (going < 0) break;
    Delete(going);
  }
  TLWShapeList::ClearNoOnMap();
}

void TLWShapeList::drawShapes(const char* failure) {
  drawShapes(failure, [](TLWShape& shape) { shape.Draw(); });
}

void TLWShapeList::drawShapes(const char* failure, const std::function<void(TLWShape&)>& Draw) {
  TLockGuard lock(FCritSect);
  for (size_t i = 0; i < FList.size(); ++i) {
    TLWShape* shape = FList[i].get();
    if (i + 4 < FList.size()) PrefetchShape(FList[i + 4].get());
    if (failure == nullptr) {
      Draw(*shape);
      continue;
    }
    try {
      Draw(*shape);
    } catch (...) {
      AssertionFailed(failure, __FILE__, __LINE__);
    }
  }
}

void TLWShapeList::Exchange(int32_t Index1, int32_t Index2) {
  {
    TLockGuard lock(FCritSect);
    const size_t n = FList.size();
    if (Index1 < 0 || static_cast<size_t>(Index1) >= n) indexError(Index1);
    if (Index2 < 0 || static_cast<size_t>(Index2) >= n) indexError(Index2);
    FList.swapEntries(static_cast<size_t>(Index1), static_cast<size_t>(Index2));
    GeometryChanged();
  }
  Update(this);
}

void TLWShapeList::Clear() {
  std::exception_ptr failure;
  std::vector<std::unique_ptr<TLWShape>> shapes;
  {
    TLockGuard lock(FCritSect);
    shapes = FList.takeAll();
    syncCount();
  }
  // The shapes are out of the list: their destruction runs after its lock is released, since it
  // reaches the group and the manager, whose locks come before this list's.
  forgetDrawn(FParent, shapes);
  for (auto& shape : shapes) {
    try {
      shape->BeforeDestruction();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    shape.reset();
  }
  {
    // Each shape took its own name out of the index; what remains names shapes added meanwhile.
    // The faults of the last read went with its shapes.
    TLockGuard lock(FCritSect);
    Fid = 0;
    std::vector<TLWTextIssue>().swap(FTextIssues);
  }
  Update(this);
  if (failure) std::rethrow_exception(failure);
}

void TLWShapeList::ClearNoOnMap() { Update(this); }

void TLWShapeList::Update(TObject* /*sender*/) {
  if (FOnUpdate) FOnUpdate(this);
}

TLWShape* TLWShapeList::getName(std::string_view name) const {
  TLockGuard lock(FCritSect);
  const auto it = FNames.find(CaseFold(name));
  return it == FNames.end() ? nullptr : it->second;
}

TLWShape* TLWShapeList::ShapeByLatLng(double Lat, double Lng) const {
  TLockGuard lock(FCritSect);
  for (size_t i = FList.size(); i-- > 0;) {
    TLWShape* shape = FList[i].get();
    if (shape->FLat == Lat && shape->FLng == Lng) return shape;
  }
  return nullptr;
}

void TLWShapeList::indexName(const std::string& Name, TLWShape* Shape) {
  if (Name.empty()) return;
  TLockGuard lock(FCritSect);
  FNames.emplace(CaseFold(Name), Shape);  // a name already held keeps its shape
}

void TLWShapeList::unindexName(const std::string& Name, const TLWShape* Shape) {
  if (Name.empty()) return;
  TLockGuard lock(FCritSect);
  const auto it = FNames.find(CaseFold(Name));
  if (it != FNames.end() && it->second == Shape) FNames.erase(it);
}

void TLWShapeList::setShow(bool Value) {
  if (Value != FShow) FParent->setModified(true);
  FShow = Value;
  Update(this);
}

bool TLWShapeList::getVisible() const {
  if (!FVisible || !FParent->getVisible()) return false;
  if (FWorldInfo == nullptr) return true;
  const uint8_t zoom = FWorldInfo->Zoom();
  return FMinZoom <= zoom && zoom <= FMaxZoom;
}

void TLWShapeList::setVisible(bool Value) {
  if (Value != FVisible) FParent->setModified(true);
  FVisible = Value;
  Update(this);
}

void TLWShapeList::setMinZoom(uint8_t Value) {
  if (Value == FMinZoom) return;
  FMinZoom = std::max(Value, FParent->MinZoom());
  Update(this);
}

void TLWShapeList::setMaxZoom(uint8_t Value) {
  if (Value == FMaxZoom) return;
  FMaxZoom = std::min(Value, FParent->MaxZoom());
  Update(this);
}

bool TLWShapeList::getSelected() const {
  TLockGuard lock(FCritSect);
  return std::any_of(FList.begin(), FList.end(), [](const std::unique_ptr<TLWShape>& s) { return s->FSelected; });
}

void TLWShapeList::setSelected(bool Value) {
  {
    const auto updating = UpdateScope(*FParent, false);
    TLockGuard lock(FCritSect);
    // A selection handler may change the list: walk by index and look again at every step.
    for (size_t i = 0; i < FList.size(); ++i) FList[i]->setSelected(Value);
  }
  FParent->setModified(true);
}

// =============================================================================================
// Bounds

void TLWShapeList::setBoundsTo(double latSW, double lngSW, double latNE, double lngNE) noexcept {
  FlatSW = latSW;
  FlngSW = lngSW;
  FlatNE = latNE;
  FlngNE = lngNE;
}

void TLWShapeList::widenBounds(double latSW, double lngSW, double latNE, double lngNE) noexcept {
  FlatSW = std::min(FlatSW, latSW);
  FlngSW = std::min(FlngSW, lngSW);
  FlatNE = std::max(FlatNE, latNE);
  FlngNE = std::max(FlngNE, lngNE);
}

void TLWShapeList::boundsFromView() noexcept {
  if (FWorldInfo == nullptr) return;
  setBoundsTo(FWorldInfo->FSouthWestLatitude, FWorldInfo->FSouthWestLongitude, FWorldInfo->FNorthEastLatitude,
              FWorldInfo->FNorthEastLongitude);
}

bool TLWShapeList::forceBounds() const { return FParent->owner()->FForceBounds; }

void TLWShapeList::getBounds(bool inView) {
  TLockGuard lock(FCritSect);
  boundsFromView();
  if (!(FChangedBounds || inView) || FList.empty()) return;
  if (FList.size() == 1) {
    TLWShape* shape = FList.front().get();
    // A hidden shape gives no bounds: the view's stay, as when several shapes are all hidden.
    if (!shape->getVisible() || !isPlaced(shape->FLat, shape->FLng)) return;
    double latSW, lngSW, latNE, lngNE;
    boundingCoordinates(shape->FLat, shape->FLng, 0.5, latSW, lngSW, latNE, lngNE);
    setBoundsTo(latSW, lngSW, latNE, lngNE);
    return;
  }
  bool first = true;
  // getVisible may restyle a shape, whose handlers may change the list: walk by index.
  for (size_t i = 0; i < FList.size(); ++i) {
    TLWShape* shape = FList[i].get();
    if (!shape->getVisible() || !isPlaced(shape->FLat, shape->FLng)) continue;
    if (first) {
      setBoundsTo(shape->FLat, shape->FLng, shape->FLat, shape->FLng);
      first = false;
    } else {
      widenBounds(shape->FLat, shape->FLng, shape->FLat, shape->FLng);
    }
  }
}

void TLWShapeList::pathBounds(bool inView) {
  if (!(FChangedBounds || forceBounds())) return;
  TLockGuard lock(FCritSect);
  if (!FList.empty() && FParent->getVisible() && getVisible()) {
    bool first = true;
    for (size_t i = 0; i < FList.size(); ++i) {
      TLWShape* shape = FList[i].get();
      if (!shape->FVisible || !(shape->isInView() || inView)) continue;
      shape->getBounds();
      // A shape with nothing placed yet has no bounds to give.
      if (!shape->FVisible || !isPlaced(shape->FNorthEastLatitude, shape->FNorthEastLongitude)) continue;
      if (first) {
        setBoundsTo(shape->FSouthWestLatitude, shape->FSouthWestLongitude, shape->FNorthEastLatitude,
                    shape->FNorthEastLongitude);
        first = false;
      } else {
        widenBounds(shape->FSouthWestLatitude, shape->FSouthWestLongitude, shape->FNorthEastLatitude,
                    shape->FNorthEastLongitude);
      }
    }
    if (first) boundsFromView();
  }
  FChangedBounds = false;
}

TLWShapeList::TRemovedBox TLWShapeList::removedBox(int32_t index) const {
  TLockGuard lock(FCritSect);
  TRemovedBox box;
  if (index < 0 || static_cast<size_t>(index) >= FList.size()) return box;
  const TLWShape* shape = FList[static_cast<size_t>(index)].get();
  // What the shape gives its list's bounds: a point of interest, and a marker without fixed
  // bounds, its position (not the box of its picture); any other shape its bounds.
  const auto* marker = dynamic_cast<const TLWShapeMarker*>(shape);
  if (dynamic_cast<const TLWShapePOI*>(shape) != nullptr || (marker != nullptr && !marker->fitBounds()))
    return {shape->FLat, shape->FLng, shape->FLat, shape->FLng, true};
  return {shape->FSouthWestLatitude, shape->FSouthWestLongitude, shape->FNorthEastLatitude, shape->FNorthEastLongitude,
          true};
}

void TLWShapeList::boundsAfterRemoval(const TRemovedBox& Box) {
  bool unchanged;
  {
    TLockGuard lock(FCritSect);
    // A box strictly inside the bounds was not what set them; one not within them did not count
    // at all (a counted box lies within). Only a box on their edge may have set them.
    const bool strictlyInside =
        Box.South > FlatSW && Box.North < FlatNE && Box.West > FlngSW && Box.East < FlngNE;
    const bool within = Box.South >= FlatSW && Box.North <= FlatNE && Box.West >= FlngSW && Box.East <= FlngNE;
    unchanged = Box.Known && !FChangedBounds && FList.size() >= 2 && (strictlyInside || !within);
  }
  if (unchanged) return;
  // A removed box may have set them: stale. They still enclose every remaining shape, and the
  // next reader (the collection pass, the group's bounds, fit-to-bounds, the selection by area)
  // walks the list once, however many removals came before it; inside an update bracket its end
  // does that walk.
  FChangedBounds = true;
  if (FParent->UpdateCount() > 0 || FParent->owner()->UpdateCount() > 0) FBoundsPending = true;
}

void TLWShapeList::recomputePendingBounds() {
  if (!FBoundsPending.exchange(false)) return;
  FChangedBounds = true;
  getBounds(false);
}

bool TLWShapeList::isInArea(double SWLat, double SWLng, double NELat, double NELng) const {
  return NELat >= FlatSW && NELng >= FlngSW && FlatNE >= SWLat && FlngNE >= SWLng;
}

bool TLWShapeList::ShowOnMap(bool /*isMoving*/) {
  if (!getVisible()) return false;
  if (FWorldInfo == nullptr) return true;
  const TLWWorldInfo& w = *FWorldInfo;
  return FlatNE >= w.FSouthWestLatitude && w.FNorthEastLatitude >= FlatSW && FlngNE >= w.FSouthWestLongitude &&
         w.FNorthEastLongitude >= FlngSW;
}

void TLWShapeList::fitBounds() {
  FChangedBounds = true;
  TLWShapesGroup* manager = FParent->owner();
  if (FParent->Parent() != nullptr && manager->FNotify != nullptr)
    manager->FNotify->NotifyMessage(kDeferredFitBounds, this, nullptr);
}

TOnGetScale TLWShapeList::getOnGetScale() const {
  if (FOnGetScale) return FOnGetScale;
  return FParent->owner()->FOnGetScale;
}

}  // namespace orvane
