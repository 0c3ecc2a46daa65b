// Stores of OpenStreetMap elements: nodes, ways and relations, each split into nine partitions
// by the first character of the decimal id ("1" to "8" select partitions 1 to 8, anything else
// -- "9", "0", a sign -- partition 9).
//
// A partition is filled in the order elements arrive, without sorting. The first lookup by id
// sorts it (by signed id); from then on insertions keep the order and an id already present is
// refused: Add then answers false and the element stays with the caller, so the element already
// stored is neither freed nor replaced.
//
// The store owns its elements. A way store refers to the node store of the same file (its ways
// point at those nodes): clear the ways before the nodes.
//
// Searches replace the store's result list (which does not own its elements) and return the
// number found. Threads: none; one reader, writer or searcher at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osm/ulwOSM_model.h"
#include "platform/lwExport.h"
#include "platform/lwStreams.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOSMGeoJSONSink;
class TLWShapes;

// The partition (1 to 9) of an id by the first character of its decimal text.
int32_t OSMPartitionOfKey(std::string_view Key) noexcept;
int32_t OSMPartitionOfId(int64_t Id) noexcept;

// Value ids of a tag search, a negative entry meaning any value.
using TArrayOfValues = std::vector<int64_t>;

// Criteria of a tag search.
struct TOSMSearch {
  TBoundsLatLng Bounds;
  int64_t key = -1;  // key id, negative for none
  TArrayOfValues Values;
};

// Result lists: elements not owned, in the order found.
class TListNodeOSM {
public:
  TListNodeOSM(const TUniqueStringList* KeyList, const TUniqueStringList* ValueList)
      : FKeyList(KeyList), FValueList(ValueList) {}
  std::vector<TNodeOSM*> FList;
  const TUniqueStringList* FKeyList;
  const TUniqueStringList* FValueList;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  TNodeOSM* getNode(int32_t index) const noexcept;
  // Bisection by id in a list sorted by id; nil when absent.
  TNodeOSM* Find(int64_t id) const noexcept;
  void Clear() noexcept { FList.clear(); }
  // The results as features (NodesToGeoJSON) or as a whole collection (ToGeoJSON).
  void NodesToGeoJSON(TOSMGeoJSONSink& Sink) const;
  std::string ToGeoJSON() const;
  // The results as shapes of the group (search-result rules; ulwOSM_shapes.h).
  void TOShapes(TLWShapes* Shapes) const;
};

class TListWayOSM {
public:
  TListWayOSM(const TUniqueStringList* KeyList, const TUniqueStringList* ValueList)
      : FKeyList(KeyList), FValueList(ValueList) {}
  std::vector<TWayOSM*> FList;
  const TUniqueStringList* FKeyList;
  const TUniqueStringList* FValueList;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  TWayOSM* getWay(int32_t index) const noexcept;
  void Clear() noexcept { FList.clear(); }
  void WaysToGeoJSON(TOSMGeoJSONSink& Sink) const;
  std::string ToGeoJSON() const;
  void TOShapes(TLWShapes* Shapes) const;
};

class TListRelationOSM {
public:
  std::vector<TRelationOSM*> FList;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  TRelationOSM* getRelation(int32_t index) const noexcept;
  void Clear() noexcept { FList.clear(); }
};

// ---------------------------------------------------------------------------------------------
// One partition. It keeps its elements itself, in chunks of slots (no heap block per element),
// with the order by id in a list of 32-bit slot numbers; the slots never move, so pointers to elements stay
// valid while they are stored. Elements come in and go out as unique_ptr: Add moves the
// element's content into a slot (the caller's object is freed), Delete and Remove move it out
// into an object of the caller's. Pack moves the tag ids of every element into shared blocks
// of the partition and gives back the room reserved beyond what the elements hold.
template <typename T>
class TSubOSMList {
public:
  TSubOSMList() = default;
  TSubOSMList(const TSubOSMList&) = delete;
  TSubOSMList& operator=(const TSubOSMList&) = delete;
  ~TSubOSMList() { Clear(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  T* Get(int32_t index) const noexcept {
    return index >= 0 && index < Count() ? slot(FItems[static_cast<size_t>(index)]) : nullptr;
  }
  bool Sorted() const noexcept { return FSorted; }
  // Orders the partition by id (once) and keeps it ordered from then on.
  void Sort();
  // Bisection on the ids of a sorted partition: true and the position of the match, or false
  // and the insertion point. Sorts first. S is the id in decimal (false when it is not one).
  bool Find(std::string_view S, int32_t& Index);
  bool Find(int64_t Id, int32_t& Index);
  // The element of that id, nil when absent (sorts first).
  T* FindById(int64_t Id);
  // Appends (unsorted) or inserts in order (sorted) and returns the stored element. A sorted
  // partition that already holds the id refuses the element: nil, and Element is left with the
  // caller.
  T* Insert(std::unique_ptr<T>& Element);
  bool Add(std::unique_ptr<T>& Element) { return Insert(Element) != nullptr; }
  // Takes the entry out and hands its element to the caller (nil when absent).
  std::unique_ptr<T> Delete(int64_t Id);
  // Takes out that very element when the partition holds it.
  std::unique_ptr<T> Remove(const T* Element);
  void Clear() noexcept;
  void Pack();
  // Calls fn on every element in the partition's order.
  template <typename TFn>
  void each(TFn&& fn) const {
    for (uint32_t s : FItems) fn(*slot(s));
  }

protected:
  // The element in slot number S.
  T* slot(uint32_t S) const noexcept;
  // Slot numbers in the partition's order.
  std::vector<uint32_t> FItems;
  bool FSorted = false;

private:
  uint32_t newSlot();
  // Empties a slot and keeps it for the next element.
  void freeSlot(uint32_t S) noexcept;
  // Moves a stored element out into an object of its own.
  static std::unique_ptr<T> takeOut(T* Slot);
  // Declared first so that it goes last: the elements lent ids of these blocks.
  std::vector<std::unique_ptr<uint32_t[]>> FTagBlocks;
  std::vector<std::unique_ptr<T[]>> FChunks;
  uint32_t FSlots = 0;  // slots handed out
  std::vector<uint32_t> FFree;
};

class TSubNodeList : public TSubOSMList<TNodeOSM> {
public:
  // Appends to Out the tagged nodes inside the box (borders included).
  void FindNodeOSMByArea(const TBoundsLatLng& Box, TListNodeOSM& Out) const;
  // The partition's nodes as shapes (store rules); false when the manager began to go.
  bool TOShapes(const TUniqueStringList& KeyList, const TUniqueStringList& ValueList, TLWShapes* Shapes) const;
  TNodeOSM* FindNodeOSM(std::string_view Id);
  TNodeOSM* FindNodeOSM(int64_t Id) { return FindById(Id); }
};
class TSubWayList : public TSubOSMList<TWayOSM> {
public:
  // Appends to Out the ways whose bounds overlap the box.
  void FindWayOSMByArea(const TBoundsLatLng& Box, TListWayOSM& Out) const;
  bool TOShapes(const TUniqueStringList& KeyList, const TUniqueStringList& ValueList, TLWShapes* Shapes) const;
  TWayOSM* FindWayOSM(std::string_view Id);
  TWayOSM* FindWayOSM(int64_t Id) { return FindById(Id); }
};
class TSubRelationList : public TSubOSMList<TRelationOSM> {
public:
  TRelationOSM* FindRelationOSM(std::string_view Id);
  TRelationOSM* FindRelationOSM(int64_t Id) { return FindById(Id); }
};

// ---------------------------------------------------------------------------------------------
// What the three stores share: the nine partitions, the pools, the data bounds, tag reading.
template <typename T, typename TSub>
class TOSMMultList {
public:
  TOSMMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList);
  TOSMMultList(const TOSMMultList&) = delete;
  TOSMMultList& operator=(const TOSMMultList&) = delete;
  virtual ~TOSMMultList() = default;

  // Adds under Key (the id in decimal; nothing for an empty key, whose id is taken from the
  // element otherwise). True when the store took the element (Element is then empty); false
  // when the key is empty or the id is already in a sorted partition (Element stays).
  bool Add(std::string_view Key, std::unique_ptr<T>& Element);
  bool Add(std::unique_ptr<T>& Element);
  // Takes the entry of that id out of its partition; the element goes to the caller.
  std::unique_ptr<T> Delete(std::string_view Key);
  // Frees the element passed to the last Add that took it (nothing when that Add refused it or
  // the element was removed meanwhile). Returns whether an element was removed.
  bool removeLast();
  // Takes the element of the last successful Add back out and hands it to the caller.
  std::unique_ptr<T> takeLast();
  T* Find(std::string_view Key);
  T* Find(int64_t Id);
  // The element stored by the last Add that took it (nil when that Add refused it or the
  // element was removed meanwhile).
  T* LastAdded() const noexcept { return FLastElement; }
  // Packs every partition (the readers call it once a file is read).
  void Pack();
  int32_t Count() const noexcept;
  // The element at a position counted through the partitions 1 to 9.
  T* Get(int32_t index) const noexcept;
  void Clear() noexcept;
  TSub& Partition(int32_t i) noexcept { return FMultList[static_cast<size_t>(i - 1)]; }
  const TSub& Partition(int32_t i) const noexcept { return FMultList[static_cast<size_t>(i - 1)]; }

  // The value text of KeyName on the element at that position; empty when none.
  std::string ReadKey(int32_t index, std::string_view KeyName) const;
  // Adds every distinct value of KeyName on the elements to valuesList (values already in the
  // list are not added again); returns the list's count, 0 for nil.
  int32_t ReadValuesForKey(std::string_view KeyName, std::vector<std::string>* valuesList) const;
  // Calls fn on every element in partition order.
  void ForEach(const std::function<void(T&)>& fn) const;

  TBoundsLatLng FBounds{-1, -1, -1, -1};
  TUniqueStringList* FKeyList;
  TUniqueStringList* FValueList;

protected:
  bool addTo(TSub& Part, std::unique_ptr<T>& Element);
  // Resolves a tag search: false when it can match nothing.
  bool prepareTagSearch(std::string_view key, std::string_view Values, bool withValues);
  bool matchesTag(const TBaseOSM& e) const noexcept;
  // Whether FBounds tells an area (not the -1 of unknown bounds).
  bool hasDataBounds() const noexcept;
  // Replaces Out's elements by those that pass Keep; returns their count.
  template <typename TList, typename TKeep>
  int32_t collect(TList& Out, TKeep&& Keep) const {
    Out.Clear();
    ForEach([&](T& e) {
      if (Keep(e)) Out.FList.push_back(&e);
    });
    return Out.Count();
  }
  // The box of a radius search.
  static TBoundsLatLng radiusBox(double radiusKM, double Lat, double Lng);

  TSub FMultList[9];
  TSub* FLastList = nullptr;
  T* FLastElement = nullptr;
  TOSMSearch FSearch;
};

class TNodeMultList : public TOSMMultList<TNodeOSM, TSubNodeList> {
public:
  TNodeMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList);
  ~TNodeMultList() override;
  // Frees the last element added (or, with FreeIt false, only takes it out and lets it go: the
  // caller keeps a pointer it owns elsewhere -- not used by the readers).
  bool removeLast(bool FreeIt = true);

  int32_t Search(double radiusKM, double Lat, double Lng);
  int32_t Search(double NELat, double NELng, double SWLat, double SWLng);
  int32_t Search(std::string_view key);
  int32_t Search(std::string_view key, std::string_view Values);

  // OLT lines of the tagged nodes, in partition order: to Stream when given, else appended to
  // Text.
  void ToOLT(TStream* Stream, std::string& Text) const;
  // {"type": "FeatureCollection","features": [ the tagged nodes ]}: to Stream when given (each
  // feature written as it is built), else appended to Text.
  void ToGeoJSON(TStream* Stream, std::string& Text) const;
  // The features alone, into a sink shared with other writers.
  void FeaturesToGeoJSON(TOSMGeoJSONSink& Sink) const;
  // Every partition's nodes as shapes of the group, in partition order.
  void TOShapes(TLWShapes* Shapes) const;

  TListNodeOSM FFindNodeList;

private:
  int32_t searchTags(std::string_view key, std::string_view Values, bool withValues);
};

class TWayMultList : public TOSMMultList<TWayOSM, TSubWayList> {
public:
  TWayMultList(TNodeMultList* NodeList, TUniqueStringList* ValueList, TUniqueStringList* KeyList);
  ~TWayMultList() override;

  int32_t Search(double radiusKM, double Lat, double Lng);
  int32_t Search(double NELat, double NELng, double SWLat, double SWLng);
  int32_t Search(std::string_view key);
  int32_t Search(std::string_view key, std::string_view Values);

  void ToOLT(TStream* Stream, std::string& Text) const;
  void ToGeoJSON(TStream* Stream, std::string& Text) const;
  void FeaturesToGeoJSON(TOSMGeoJSONSink& Sink) const;
  void TOShapes(TLWShapes* Shapes) const;

  TListWayOSM FFindWayList;
  TNodeMultList* FNodeList;

private:
  int32_t searchTags(std::string_view key, std::string_view Values, bool withValues);
};

class TRelationMultList : public TOSMMultList<TRelationOSM, TSubRelationList> {
public:
  TRelationMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList);
  ~TRelationMultList() override;

  int32_t Search(std::string_view key);
  int32_t Search(std::string_view key, std::string_view Values);

  // Two lines per relation: id and members; tags or "*".
  void ToOLT(TStream* Stream, std::string& Text) const;

  TListRelationOSM FFindRelationList;

private:
  int32_t searchTags(std::string_view key, std::string_view Values, bool withValues);
};

// ---- Multipolygon relations as areas ---------------------------------------------------------
// A relation tagged type=multipolygon with at least one tag besides it is an area. Its rings are
// joined from its member ways (of any role) end to end, at positions that are equal; the rings'
// nesting, not the members' roles, decides what is an outer ring (not inside another ring, or
// inside an inner one) and what is a hole (directly inside an outer ring), as the reference
// assembler of the OpenStreetMap tools does.
struct TOSMPosition {
  double Lat = 0, Lng = 0;
  bool operator==(const TOSMPosition&) const = default;
};
using TOSMRing = std::vector<TOSMPosition>;  // closed: the last position repeats the first
struct TOSMAreaPolygon {
  TOSMRing Outer;
  std::vector<TOSMRing> Inners;
};
bool isOSMMultipolygon(const TRelationOSM& Relation, const TUniqueStringList& Keys, const TUniqueStringList& Values);
// The polygons of a multipolygon relation; false (Out empty) when a member way is not in Ways or
// a ring does not close.
bool OSMMultipolygonRings(const TRelationOSM& Relation, TWayMultList& Ways, std::vector<TOSMAreaPolygon>& Out);
// Whether a member way of the relation is not in Ways (it lies outside the extract).
bool OSMMemberWayMissing(const TRelationOSM& Relation, TWayMultList& Ways);
// OLT lines of one element (CR LF ended). The tag pairs stop once the line holds more than
// the limit of its kind (524,286 characters for nodes, 523,776 for ways and relations).
void NodeToOLT(const TNodeOSM& Node, std::string& Out);
void WayToOLT(const TWayOSM& Way, std::string& Out);
void RelationToOLT(const TRelationOSM& Relation, std::string& Out);

}  // namespace orvane
ORVANE_PUBLIC_END
