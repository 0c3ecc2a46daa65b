/*
 * Stores nodes, ways and relations, finds them by id, area or tag, writes them as OLT text and
 * joins the ways of multipolygon relations into rings. A store spreads its elements over
 * partitions by the leading digit of the id; a partition keeps them in chunks that do not move and
 * orders only a list of slot numbers. Loading appends without sorting, and the first lookup sorts.
 * Searches fill result lists with pointers into the partitions, so results last only as long as
 * the stored elements. Tag searches first turn texts into ids in FSearch, then compare numbers.
 */
#include "osm/ulwOSM_stores.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <charconv>
#include <stdexcept>
#include <type_traits>

#include "core/ulwMapUtil_geodesy.h"

namespace orvane {

namespace {
// The whole text must be a number, with one leading plus allowed: "12a", an empty text and a value
// beyond 64 bits fail. Id may already have been written on failure, as with "12a", so callers must
// go by the result.
bool parseId(std::string_view S, int64_t& Id) {
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  const auto r = std::from_chars(S.data(), S.data() + S.size(), Id);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && !S.empty();
}

// Slots per chunk: 16, 32, 64 and 128 for the first chunks of a partition, then 256 (small
// enough that the room left in the last chunk of each partition stays a small share).
constexpr size_t kMaxChunkSlots = 256;
// 16 + 32 + 64 + 128.
constexpr size_t kGrowingSlots = 240;  // slots of the four growing chunks
size_t chunkSlots(size_t chunk) noexcept { return chunk >= 4 ? kMaxChunkSlots : size_t{16} << chunk; }
// The first slot number of a chunk.
size_t chunkStart(size_t chunk) noexcept {
  // Sums the sizes of the chunks before it: chunk 2 starts at 16 * 3 = 48, chunk 5 at 240 + 256 =
  // 496.
  return chunk >= 4 ? kGrowingSlots + (chunk - 4) * kMaxChunkSlots : 16 * ((size_t{1} << chunk) - 1);
}
// The chunk of a slot number.
size_t chunkOfSlot(uint32_t S) noexcept {
  // The inverse of chunkStart; the two must change together. Slot 47 gives 63 >> 4 = 3, bit width
  // 2, chunk 1; slot 48 gives 64 >> 4 = 4, bit width 3, chunk 2. Slot 500 gives 4 + 260 / 256 = 5.
  if (S >= kGrowingSlots) return 4 + (S - kGrowingSlots) / kMaxChunkSlots;
  return static_cast<size_t>(std::bit_width((S + 16u) >> 4)) - 1;
}

void appendInteger(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Tag pairs " k v" while the line stays within its limit.
void appendPairs(std::string& out, size_t lineStart, const TKeyValuePair& kv, size_t limit) {
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    // Tested before a pair, so a pair is never cut in half; the line can pass the limit by one
    // pair, and the remaining tags are dropped.
    if (out.size() - lineStart > limit) break;
    out.push_back(' ');
    appendInteger(out, kv[i]);
    out.push_back(' ');
    appendInteger(out, kv[i + 1]);
  }
}

constexpr size_t kNodeLineLimit = 524286;
constexpr size_t kWayLineLimit = 523776;

// Without a stream the text collects in Text. With one, it is written in blocks of at least 1 MiB,
// and the last call must pass force or the rest in chunk is lost. A chunk that has been handed on
// is emptied for further use.
void flush(TStream* Stream, std::string& Text, std::string& chunk, bool force) {
  if (!Stream) {
    Text += chunk;
    chunk.clear();
    return;
  }
  if (force || chunk.size() >= (1u << 20)) {
    if (!chunk.empty()) Stream->WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
    chunk.clear();
  }
}
}  // namespace

// Must agree with OSMPartitionOfId for the plain decimal text of an id, or an element added by
// number is not found by text: "4711" and 4711 both give 4. Zero, negative numbers and a leading 9
// share partition 9.
int32_t OSMPartitionOfKey(std::string_view Key) noexcept {
  if (Key.empty()) return 9;
  const char c = Key.front();
  return c >= '1' && c <= '8' ? c - '0' : 9;
}

int32_t OSMPartitionOfId(int64_t Id) noexcept {
  if (Id <= 0) return 9;
  while (Id >= 10) Id /= 10;
  return static_cast<int32_t>(Id);
}

// ---- result lists -----------------------------------------------------------------------------
TNodeOSM* TListNodeOSM::getNode(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
}

TNodeOSM* TListNodeOSM::Find(int64_t id) const noexcept {
  auto it = std::lower_bound(FList.begin(), FList.end(), id,
                             [](const TNodeOSM* n, int64_t v) { return n->Id < v; });
  return it != FList.end() && (*it)->Id == id ? *it : nullptr;
}

TWayOSM* TListWayOSM::getWay(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
}

TRelationOSM* TListRelationOSM::getRelation(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
}

// ---- partitions -------------------------------------------------------------------------------
template <typename T>
T* TSubOSMList<T>::slot(uint32_t S) const noexcept {
  // Chunks are allocated once and stay in place while FChunks grows, so a pointer to an element
  // holds through later inserts and sorts, until that element is removed or the partition cleared.
  const size_t at = chunkOfSlot(S);
  return &FChunks[at][S - chunkStart(at)];
}

template <typename T>
void TSubOSMList<T>::Sort() {
  // Moves slot numbers, not elements. The stable sort keeps elements of equal id in the order they
  // were added, so Find meets the earliest. From then on Insert keeps the order, and FSorted falls
  // only in Clear.
  if (FSorted) return;
  std::stable_sort(FItems.begin(), FItems.end(), [this](uint32_t a, uint32_t b) { return slot(a)->Id < slot(b)->Id; });
  FSorted = true;
}

template <typename T>
bool TSubOSMList<T>::Find(std::string_view S, int32_t& Index) {
  int64_t id = 0;
  if (!parseId(S, id)) {
    // Only a defined value: for text that is no number, Index is no place to insert.
    Index = 0;
    return false;
  }
  return Find(id, Index);
}

template <typename T>
bool TSubOSMList<T>::Find(int64_t Id, int32_t& Index) {
  // A lookup may therefore reorder the partition, and indexes taken before the first one no longer
  // hold. If the id is not found, Index is the place where it belongs, which Insert uses.
  Sort();
  auto it = std::lower_bound(FItems.begin(), FItems.end(), Id,
                             [this](uint32_t e, int64_t v) { return slot(e)->Id < v; });
  Index = static_cast<int32_t>(it - FItems.begin());
  return it != FItems.end() && slot(*it)->Id == Id;
}

template <typename T>
T* TSubOSMList<T>::FindById(int64_t Id) {
  int32_t index = 0;
  return Find(Id, index) ? Get(index) : nullptr;
}

template <typename T>
uint32_t TSubOSMList<T>::newSlot() {
  // Freed slots are used again first, the latest one before the others, so deleting and adding in
  // turn does not grow the partition.
  if (!FFree.empty()) {
    const uint32_t s = FFree.back();
    FFree.pop_back();
    return s;
  }
  if (FSlots == UINT32_MAX) throw std::length_error("too many elements in one partition");
  // A chunk is added when the slots in use reach its first number: with two chunks that is at 48.
  // FSlots is raised only afterwards, so a failed allocation leaves the count matching the chunks.
  if (FSlots == chunkStart(FChunks.size())) FChunks.push_back(std::make_unique<T[]>(chunkSlots(FChunks.size())));
  return FSlots++;
}

// Overwriting with an empty element releases what the old one held at once, not when the chunk
// goes. Pointers to the removed element now see an empty one, and later whatever takes over the
// slot.
template <typename T>
void TSubOSMList<T>::freeSlot(uint32_t S) noexcept {
  *slot(S) = T();
  try {
    FFree.push_back(S);
  } catch (...) {
    // Without room in the list the slot is only not reused; its chunk still frees it.
  }
}

template <typename T>
std::unique_ptr<T> TSubOSMList<T>::takeOut(T* Slot) {
  auto e = std::make_unique<T>(std::move(*Slot));
  // After Pack the tag ids may lie in a block of this partition. The element leaves it and could
  // outlive the block, so it gets its own copy.
  e->KeyValues.own();
  return e;
}

// Takes the element over only on success; for a duplicate the result is null and Element still
// belongs to the caller.
template <typename T>
T* TSubOSMList<T>::Insert(std::unique_ptr<T>& Element) {
  if (!Element) return nullptr;
  int32_t index = Count();
  // Duplicates are noticed only in a sorted partition. Before the first lookup elements are
  // appended unchecked at index Count(), which keeps loading free of searches.
  if (FSorted && Find(Element->Id, index)) return nullptr;
  // Room first, so that nothing fails once the element has moved.
  if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.size() * 2 + 16);
  const uint32_t s = newSlot();
  T* stored = slot(s);
  *stored = std::move(*Element);
  Element.reset();
  FItems.insert(FItems.begin() + index, s);
  return stored;
}

// The caller owns the returned element, which is a new object at another address than the stored
// one. Null means the id is not here.
template <typename T>
std::unique_ptr<T> TSubOSMList<T>::Delete(int64_t Id) {
  int32_t index = 0;
  if (!Find(Id, index)) return nullptr;
  const uint32_t s = FItems[static_cast<size_t>(index)];
  std::unique_ptr<T> e = takeOut(slot(s));
  FItems.erase(FItems.begin() + index);
  freeSlot(s);
  return e;
}

// Removes by address, not by id alone.
template <typename T>
std::unique_ptr<T> TSubOSMList<T>::Remove(const T* Element) {
  if (!Element) return nullptr;
  size_t at = FItems.size();
  // The newest element of an unsorted partition is the last item, so taking back the latest
  // addition needs no scan.
  if (!FItems.empty() && slot(FItems.back()) == Element) {
    at = FItems.size() - 1;
  } else if (FSorted) {
    int32_t index = 0;
    // The address is compared as well, so that another element of the same id is not removed in
    // its place.
    if (Find(Element->Id, index) && Get(index) == Element) at = static_cast<size_t>(index);
  } else {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (slot(FItems[i]) == Element) {
        at = i;
        break;
      }
  }
  if (at == FItems.size()) return nullptr;
  const uint32_t s = FItems[at];
  std::unique_ptr<T> e = takeOut(slot(s));
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(at));
  freeSlot(s);
  return e;
}

template <typename T>
void TSubOSMList<T>::Clear() noexcept {
  FItems.clear();
  FItems.shrink_to_fit();
  FFree.clear();
  FFree.shrink_to_fit();
  FChunks.clear();  // the elements go before the blocks they borrow from
  // Must fall to 0 together with the chunks: newSlot compares the two to decide when to allocate.
  FSlots = 0;
  FTagBlocks.clear();
  // Loading after Clear appends unchecked again.
  FSorted = false;
}

// Gathers the tag ids of the elements in one block in place of an allocation for each. The first
// pass counts, the second hands out stretches: lists of 4, 0 and 2 ids give a block of 6 with
// stretches at 0 and 4. Lists already lent are passed over, so a later call adds a block only for
// elements that came since.
template <typename T>
void TSubOSMList<T>::Pack() {
  size_t ids = 0;
  each([&](const T& e) {
    if (!e.KeyValues.lent()) ids += e.KeyValues.size();
  });
  if (ids) {
    FTagBlocks.push_back(std::make_unique_for_overwrite<uint32_t[]>(ids));
    uint32_t* place = FTagBlocks.back().get();
    each([&](T& e) {
      if (!e.KeyValues.lent() && !e.KeyValues.empty()) {
        // The size is taken before lending, and both passes must pick the same lists, or the
        // stretches would run past the block.
        const uint32_t n = e.KeyValues.size();
        e.KeyValues.lendTo(place);
        place += n;
      }
    });
  }
  // Only ways have Nodes; the constexpr test keeps this line from being compiled for the other
  // types.
  if constexpr (std::is_same_v<T, TWayOSM>) each([](T& e) { e.Nodes.ShrinkToFit(); });
  FItems.shrink_to_fit();
  FFree.shrink_to_fit();
}

TNodeOSM* TSubNodeList::FindNodeOSM(std::string_view Id) {
  int32_t index = 0;
  return Find(Id, index) ? Get(index) : nullptr;
}
TWayOSM* TSubWayList::FindWayOSM(std::string_view Id) {
  int32_t index = 0;
  return Find(Id, index) ? Get(index) : nullptr;
}
TRelationOSM* TSubRelationList::FindRelationOSM(std::string_view Id) {
  int32_t index = 0;
  return Find(Id, index) ? Get(index) : nullptr;
}

// The template bodies are in this source file, so other sources can link only to the instances
// named here. A new element type needs its own line.
template class TSubOSMList<TNodeOSM>;
template class TSubOSMList<TWayOSM>;
template class TSubOSMList<TRelationOSM>;

// ---- stores -----------------------------------------------------------------------------------
template <typename T, typename TSub>
TOSMMultList<T, TSub>::TOSMMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList)
    : FKeyList(KeyList), FValueList(ValueList) {}

template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::addTo(TSub& Part, std::unique_ptr<T>& Element) {
  T* e = Part.Insert(Element);
  if (!e) {
    FLastElement = nullptr;  // a later removeLast must not take the element already stored
    return false;
  }
  // Remembered for takeLast, which needs the partition as well as the element.
  FLastList = &Part;
  FLastElement = e;
  return true;
}

// Key alone picks the partition, while the element is ordered by its own Id. Key must therefore be
// the text of that id, or later lookups search another partition.
template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::Add(std::string_view Key, std::unique_ptr<T>& Element) {
  if (Key.empty() || !Element) return false;
  return addTo(Partition(OSMPartitionOfKey(Key)), Element);
}

template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::Add(std::unique_ptr<T>& Element) {
  if (!Element) return false;
  return addTo(Partition(OSMPartitionOfId(Element->Id)), Element);
}

template <typename T, typename TSub>
std::unique_ptr<T> TOSMMultList<T, TSub>::Delete(std::string_view Key) {
  int64_t id = 0;
  if (!parseId(Key, id)) return nullptr;
  std::unique_ptr<T> e = Partition(OSMPartitionOfKey(Key)).Delete(id);
  if (e && e.get() == FLastElement) FLastElement = nullptr;
  return e;
}

// Goes back one step only: a second call returns null until another element has been added.
template <typename T, typename TSub>
std::unique_ptr<T> TOSMMultList<T, TSub>::takeLast() {
  if (!FLastList || !FLastElement) return nullptr;
  std::unique_ptr<T> e = FLastList->Remove(FLastElement);
  FLastElement = nullptr;
  return e;
}

template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::removeLast() {
  return takeLast() != nullptr;
}

template <typename T, typename TSub>
T* TOSMMultList<T, TSub>::Find(std::string_view Key) {
  int64_t id = 0;
  if (!parseId(Key, id)) return nullptr;
  return Partition(OSMPartitionOfKey(Key)).FindById(id);
}

template <typename T, typename TSub>
T* TOSMMultList<T, TSub>::Find(int64_t Id) {
  return Partition(OSMPartitionOfId(Id)).FindById(Id);
}

template <typename T, typename TSub>
void TOSMMultList<T, TSub>::Pack() {
  for (TSub& p : FMultList) p.Pack();
}

template <typename T, typename TSub>
int32_t TOSMMultList<T, TSub>::Count() const noexcept {
  int32_t n = 0;
  for (const TSub& p : FMultList) n += p.Count();
  return n;
}

template <typename T, typename TSub>
T* TOSMMultList<T, TSub>::Get(int32_t index) const noexcept {
  // Counts through the partitions one after another: with 3 and 2 elements in the first two, index
  // 4 is element 1 of the second. The order follows the leading digit, not the id: 10 comes before
  // 2.
  if (index < 0) return nullptr;
  for (const TSub& p : FMultList) {
    if (index < p.Count()) return p.Get(index);
    index -= p.Count();
  }
  return nullptr;
}

template <typename T, typename TSub>
void TOSMMultList<T, TSub>::Clear() noexcept {
  for (TSub& p : FMultList) p.Clear();
  // Both pointed into partitions that are now empty.
  FLastList = nullptr;
  FLastElement = nullptr;
}

// An empty result can mean no such element, no such key or an empty value. If a key occurs twice,
// the first one counts.
template <typename T, typename TSub>
std::string TOSMMultList<T, TSub>::ReadKey(int32_t index, std::string_view KeyName) const {
  const T* e = Get(index);
  if (!e || e->KeyValues.empty() || !FKeyList || !FValueList) return {};
  const int32_t key = FKeyList->indexOf(KeyName);
  if (key < 0) return {};
  for (uint32_t i = 0; i + 1 < e->KeyValues.size(); i += 2)
    if (e->KeyValues[i] == static_cast<uint32_t>(key)) return FValueList->Get(e->KeyValues[i + 1]);
  return {};
}

// Adds each value once and returns the length of the whole list, earlier entries included: a list
// holding "yes" and a store with yes and no end at 2.
template <typename T, typename TSub>
int32_t TOSMMultList<T, TSub>::ReadValuesForKey(std::string_view KeyName,
                                                 std::vector<std::string>* valuesList) const {
  if (!valuesList) return 0;
  const int32_t key = FKeyList ? FKeyList->indexOf(KeyName) : -1;
  if (key >= 0) {
    // One mark per value id spares comparing texts for each element. Values the caller's list
    // already holds are marked beforehand.
    std::vector<bool> seen(static_cast<size_t>(FValueList->Count()), false);
    for (const std::string& v : *valuesList) {
      const int32_t id = FValueList->indexOf(v);
      if (id >= 0) seen[static_cast<size_t>(id)] = true;
    }
    ForEach([&](T& e) {
      for (uint32_t i = 0; i + 1 < e.KeyValues.size(); i += 2) {
        const uint32_t v = e.KeyValues[i + 1];
        if (e.KeyValues[i] == static_cast<uint32_t>(key) && v < seen.size() && !seen[v]) {
          seen[v] = true;
          valuesList->push_back(FValueList->Get(v));
        }
      }
    });
  }
  return static_cast<int32_t>(valuesList->size());
}

template <typename T, typename TSub>
void TOSMMultList<T, TSub>::ForEach(const std::function<void(T&)>& fn) const {
  for (const TSub& p : FMultList)
    p.each(fn);
}

template <typename T, typename TSub>
TBoundsLatLng TOSMMultList<T, TSub>::radiusBox(double radiusKM, double Lat, double Lng) {
  // A radius search takes the box around the circle, so elements in its corners are found although
  // they lie farther away than the radius.
  TBoundsLatLng b;
  boundingCoordinates(Lat, Lng, radiusKM, b.SWLat, b.SWLng, b.NELat, b.NELng);
  return b;
}

template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::hasDataBounds() const noexcept {
  // All four at -1 stands for no bounds; one differing coordinate is enough for them to count as
  // set.
  return !(FBounds.NELat == -1 && FBounds.NELng == -1 && FBounds.SWLat == -1 && FBounds.SWLng == -1);
}

// Prepares what matchesTag reads, so it must run before each tag search. False means that nothing
// can match, because the key or all of the values are unknown to the lists.
template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::prepareTagSearch(std::string_view key, std::string_view Values, bool withValues) {
  FSearch.key = -1;
  FSearch.Values.clear();
  FSearch.Bounds = FBounds;
  // The key stays at -1, which matchesTag takes as any tag.
  if (key.empty()) return true;  // every tagged element
  FSearch.key = FKeyList->indexOf(key);
  if (FSearch.key < 0) return false;
  if (!withValues) {
    // A value of -1 matches any value of the key.
    FSearch.Values.push_back(-1);
    return true;
  }
  size_t start = 0;
  // Splits at each bar and skips unknown values: "river|xyz|canal" is cut at 0, 6 and 10, and
  // without xyz in the list two ids remain. The comparison includes the end, so that an empty last
  // piece is looked up as well.
  while (start <= Values.size()) {
    size_t bar = Values.find('|', start);
    if (bar == std::string_view::npos) bar = Values.size();
    const int32_t id = FValueList->indexOf(Values.substr(start, bar - start));
    if (id >= 0) FSearch.Values.push_back(id);
    start = bar + 1;
  }
  return !FSearch.Values.empty();
}

template <typename T, typename TSub>
bool TOSMMultList<T, TSub>::matchesTag(const TBaseOSM& e) const noexcept {
  if (e.KeyValues.size() < 2) return false;
  if (FSearch.key < 0) return true;
  for (uint32_t i = 0; i + 1 < e.KeyValues.size(); i += 2) {
    // An element may carry the key more than once, so a value that does not fit does not end the
    // search.
    if (e.KeyValues[i] != FSearch.key) continue;
    for (int64_t v : FSearch.Values)
      if (v < 0 || v == e.KeyValues[i + 1]) return true;
  }
  return false;
}

template class TOSMMultList<TNodeOSM, TSubNodeList>;
template class TOSMMultList<TWayOSM, TSubWayList>;
template class TOSMMultList<TRelationOSM, TSubRelationList>;

// ---- nodes ------------------------------------------------------------------------------------
TNodeMultList::TNodeMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList)
    : TOSMMultList(KeyList, ValueList), FFindNodeList(KeyList, ValueList) {}

TNodeMultList::~TNodeMultList() = default;

bool TNodeMultList::removeLast(bool FreeIt) {
  std::unique_ptr<TNodeOSM> e = takeLast();
  if (!e) return false;
  if (!FreeIt) (void)e.release();  // the caller owns it by another pointer
  return true;
}

int32_t TNodeMultList::Search(double radiusKM, double Lat, double Lng) {
  const TBoundsLatLng b = radiusBox(radiusKM, Lat, Lng);
  return Search(b.NELat, b.NELng, b.SWLat, b.SWLng);
}

void TSubNodeList::FindNodeOSMByArea(const TBoundsLatLng& Box, TListNodeOSM& Out) const {
  each([&](TNodeOSM& n) {
    // Nodes without tags, such as plain points of a way, are no results.
    if (n.KeyValues.size() >= 2 && OSMPointInBox(n.Lat, n.Lng, Box)) Out.FList.push_back(&n);
  });
}

int32_t TNodeMultList::Search(double NELat, double NELng, double SWLat, double SWLng) {
  FFindNodeList.Clear();
  for (const TSubNodeList& p : FMultList) p.FindNodeOSMByArea(TBoundsLatLng{NELat, NELng, SWLat, SWLng}, FFindNodeList);
  return FFindNodeList.Count();
}

int32_t TNodeMultList::searchTags(std::string_view key, std::string_view Values, bool withValues) {
  // Cleared before the test, so a search for an unknown key leaves an empty list and not the
  // previous results.
  FFindNodeList.Clear();
  if (!prepareTagSearch(key, Values, withValues)) return 0;
  // The area limits the search only if bounds have been set; otherwise the tags alone decide.
  const bool area = hasDataBounds();
  return collect(FFindNodeList, [&](const TNodeOSM& n) {
    return matchesTag(n) && (!area || OSMPointInBox(n.Lat, n.Lng, FSearch.Bounds));
  });
}

int32_t TNodeMultList::Search(std::string_view key) { return searchTags(key, {}, false); }
int32_t TNodeMultList::Search(std::string_view key, std::string_view Values) { return searchTags(key, Values, true); }

// Writes one line: id, position, then tag pairs as ids. Latitude and longitude are encoded as full
// values, not as differences, since the line has no earlier position to start from.
void NodeToOLT(const TNodeOSM& Node, std::string& Out) {
  const size_t start = Out.size();
  appendInteger(Out, Node.Id);
  Out.push_back(' ');
  const double f = PolylineFactor(6);
  EncodePolylineValue(Out, SafeRound(Node.Lat * f));
  EncodePolylineValue(Out, SafeRound(Node.Lng * f));
  appendPairs(Out, start, Node.KeyValues, kNodeLineLimit);
  Out += "\r\n";
}

void TNodeMultList::ToOLT(TStream* Stream, std::string& Text) const {
  std::string chunk;
  ForEach([&](TNodeOSM& n) {
    // Untagged nodes get no line; their positions are written with the geometry of the ways.
    if (n.isUntagged()) return;
    NodeToOLT(n, chunk);
    flush(Stream, Text, chunk, false);
  });
  flush(Stream, Text, chunk, true);
}

// ---- ways -------------------------------------------------------------------------------------
TWayMultList::TWayMultList(TNodeMultList* NodeList, TUniqueStringList* ValueList, TUniqueStringList* KeyList)
    : TOSMMultList(KeyList, ValueList), FFindWayList(KeyList, ValueList), FNodeList(NodeList) {}

TWayMultList::~TWayMultList() = default;

int32_t TWayMultList::Search(double radiusKM, double Lat, double Lng) {
  const TBoundsLatLng b = radiusBox(radiusKM, Lat, Lng);
  return Search(b.NELat, b.NELng, b.SWLat, b.SWLng);
}

void TSubWayList::FindWayOSMByArea(const TBoundsLatLng& Box, TListWayOSM& Out) const {
  each([&](TWayOSM& w) {
    // Compares boxes, not the course of the way: a bent way can be found although no part of it
    // enters the area. Unlike nodes, untagged ways are found too.
    if (OSMBoxesOverlap(w.Bounds, Box)) Out.FList.push_back(&w);
  });
}

int32_t TWayMultList::Search(double NELat, double NELng, double SWLat, double SWLng) {
  FFindWayList.Clear();
  for (const TSubWayList& p : FMultList) p.FindWayOSMByArea(TBoundsLatLng{NELat, NELng, SWLat, SWLng}, FFindWayList);
  return FFindWayList.Count();
}

int32_t TWayMultList::searchTags(std::string_view key, std::string_view Values, bool withValues) {
  FFindWayList.Clear();
  if (!prepareTagSearch(key, Values, withValues)) return 0;
  const bool area = hasDataBounds();
  return collect(FFindWayList, [&](const TWayOSM& w) {
    return matchesTag(w) && (!area || OSMBoxesOverlap(w.Bounds, FSearch.Bounds));
  });
}

int32_t TWayMultList::Search(std::string_view key) { return searchTags(key, {}, false); }
int32_t TWayMultList::Search(std::string_view key, std::string_view Values) { return searchTags(key, Values, true); }

void WayToOLT(const TWayOSM& Way, std::string& Out) {
  const size_t start = Out.size();
  const TBoundsLatLng& b = Way.Bounds;
  // The box stands before the id, in ten-thousandths of a degree and in the order south, west,
  // north, east: a latitude of 48.1234 is written as 481234.
  appendInteger(Out, SafeRound(b.SWLat * 10000));
  Out.push_back(',');
  appendInteger(Out, SafeRound(b.SWLng * 10000));
  Out.push_back(',');
  appendInteger(Out, SafeRound(b.NELat * 10000));
  Out.push_back(',');
  appendInteger(Out, SafeRound(b.NELng * 10000));
  Out.push_back(' ');
  appendInteger(Out, Way.Id);
  Out.push_back(' ');
  Out += Way.Nodes.EncodeGeometry(6);
  appendPairs(Out, start, Way.KeyValues, kWayLineLimit);
  Out += "\r\n";
}

void TWayMultList::ToOLT(TStream* Stream, std::string& Text) const {
  std::string chunk;
  ForEach([&](TWayOSM& w) {
    // Ways without tags are written too, unlike nodes.
    WayToOLT(w, chunk);
    flush(Stream, Text, chunk, false);
  });
  flush(Stream, Text, chunk, true);
}

// ---- relations --------------------------------------------------------------------------------
TRelationMultList::TRelationMultList(TUniqueStringList* KeyList, TUniqueStringList* ValueList)
    : TOSMMultList(KeyList, ValueList) {}

TRelationMultList::~TRelationMultList() = default;

int32_t TRelationMultList::searchTags(std::string_view key, std::string_view Values, bool withValues) {
  FFindRelationList.Clear();
  if (!prepareTagSearch(key, Values, withValues)) return 0;
  // Only tags decide here; the data bounds play no part.
  return collect(FFindRelationList, [&](const TRelationOSM& r) { return matchesTag(r); });
}

int32_t TRelationMultList::Search(std::string_view key) { return searchTags(key, {}, false); }
int32_t TRelationMultList::Search(std::string_view key, std::string_view Values) {
  return searchTags(key, Values, true);
}

// Writes two lines, members and then tags. Relation 12 with way 7 in role 3 and the tag 5 9 gives
// "12 w 7 3" and "5 9".
void RelationToOLT(const TRelationOSM& Relation, std::string& Out) {
  const size_t start = Out.size();
  appendInteger(Out, Relation.Id);
  for (const TMemberOSM& m : Relation.FList) {
    // As with tags, the limit is tested before a member, so none is cut and those beyond it are
    // dropped.
    if (Out.size() - start > kWayLineLimit) break;
    Out.push_back(' ');
    Out.push_back(m.EType == poNode ? 'n' : m.EType == poWay ? 'w' : 'r');
    Out.push_back(' ');
    appendInteger(Out, m.Ref);
    Out.push_back(' ');
    appendInteger(Out, m.idRole);
  }
  Out += "\r\n";
  if (Relation.KeyValues.size() < 2) {
    // Stands for the missing tags, so that a relation takes two lines in either case.
    Out += "*\r\n";
    return;
  }
  const size_t tags = Out.size();
  appendPairs(Out, tags, Relation.KeyValues, kWayLineLimit);
  // Each pair begins with a blank, but here no id stands before the first. At least one pair has
  // been written at this point, as the tag line started empty.
  Out.erase(tags, 1);  // the leading blank
  Out += "\r\n";
}

void TRelationMultList::ToOLT(TStream* Stream, std::string& Text) const {
  std::string chunk;
  ForEach([&](TRelationOSM& r) {
    RelationToOLT(r, chunk);
    flush(Stream, Text, chunk, false);
  });
  flush(Stream, Text, chunk, true);
}

// ---- Multipolygon relations as areas ---------------------------------------------------------
bool isOSMMultipolygon(const TRelationOSM& Relation, const TUniqueStringList& Keys, const TUniqueStringList& Values) {
  // A relation with type=multipolygon alone says nothing about its area and gives false; it needs
  // another tag besides type. A pair of two zero ids does not count as one.
  bool multipolygon = false, other = false;
  const auto& kv = Relation.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2) {
    if (Keys.Get(kv[i]) == "type") multipolygon = multipolygon || Values.Get(kv[i + 1]) == "multipolygon";
    else if (kv[i] != 0 || kv[i + 1] != 0) other = true;
  }
  return multipolygon && other;
}

namespace {
struct TRingInfo {
  TOSMRing Ring;
  // The box starts inside out, so that the first position sets all four sides.
  double South = 90, West = 180, North = -90, East = -180;
  double Size = 0;  // planar area in square degrees, to order rings
  // Even for an outer ring, odd for a hole.
  int Depth = 0;
  // Index of the smallest ring around this one, -1 for none.
  int Parent = -1;
};

// Even-odd crossing test in degrees.
bool insideRing(const TOSMRing& R, const TOSMPosition& P) {
  bool in = false;
  // Starts with the edge from the last position to the first. In a closed ring the two are equal,
  // so that edge crosses nothing. The ring must not be empty.
  for (size_t i = 0, j = R.size() - 1; i < R.size(); j = i++) {
    const TOSMPosition& a = R[i];
    const TOSMPosition& b = R[j];
    // Counts the edges crossed on the way towards greater longitude. The first test passes only if
    // the ends lie on different sides, so the division never meets equal latitudes, and a corner
    // shared by two edges is not counted twice.
    if ((a.Lat > P.Lat) != (b.Lat > P.Lat) &&
        P.Lng < (b.Lng - a.Lng) * (P.Lat - a.Lat) / (b.Lat - a.Lat) + a.Lng)
      in = !in;
  }
  return in;
}

// Ring A lies inside ring B: a vertex of A that is no vertex of B lies inside B (rings of a valid
// multipolygon touch at most at vertices and never cross).
bool ringInside(const TRingInfo& A, const TRingInfo& B) {
  // A cheap test first: a ring whose box sticks out cannot lie inside.
  if (A.South < B.South || A.North > B.North || A.West < B.West || A.East > B.East) return false;
  std::set<std::pair<double, double>> vertices;
  for (const TOSMPosition& p : B.Ring) vertices.emplace(p.Lat, p.Lng);
  for (const TOSMPosition& p : A.Ring)
    if (!vertices.contains({p.Lat, p.Lng})) return insideRing(B.Ring, p);
  // All vertices are shared, so none can tell; the ring counts as not inside.
  return false;
}
}  // namespace

bool OSMMemberWayMissing(const TRelationOSM& Relation, TWayMultList& Ways) {
  // Looks at ways only; absent nodes and relations do not matter for the area. Ways is not const
  // because a lookup may sort a partition.
  for (const TMemberOSM& m : Relation.FList)
    if (m.EType == poWay && Ways.Find(m.Ref) == nullptr) return true;
  return false;
}

// Builds the area from geometry alone; the roles of the members are not read. It is all or
// nothing: a way not in the store, a chain that does not close or a ring that is too short gives
// false, and Out is then empty.
bool OSMMultipolygonRings(const TRelationOSM& Relation, TWayMultList& Ways, std::vector<TOSMAreaPolygon>& Out) {
  Out.clear();
  std::vector<TOSMRing> pieces;
  for (const TMemberOSM& m : Relation.FList) {
    if (m.EType != poWay) continue;
    const TWayOSM* way = Ways.Find(m.Ref);
    if (way == nullptr) return false;
    TOSMRing piece;
    for (int32_t i = 0; i < way->Nodes.Count(); ++i) {
      const TNodeOSM* p = way->Nodes.getNode(i);
      piece.push_back({p->Lat, p->Lng});
    }
    // A way of fewer than two positions has no stretch to join and is left out.
    if (piece.size() >= 2) pieces.push_back(std::move(piece));
  }
  // Pieces joined end to end into closed rings.
  std::multimap<std::pair<double, double>, size_t> ends;
  // Each piece is entered under both its ends, since it may be joined in either direction. Ends
  // meet only if their coordinates are exactly equal.
  for (size_t i = 0; i < pieces.size(); ++i) {
    ends.emplace(std::make_pair(pieces[i].front().Lat, pieces[i].front().Lng), i);
    ends.emplace(std::make_pair(pieces[i].back().Lat, pieces[i].back().Lng), i);
  }
  std::vector<bool> used(pieces.size(), false);
  std::vector<TRingInfo> rings;
  for (size_t start = 0; start < pieces.size(); ++start) {
    if (used[start]) continue;
    used[start] = true;
    TOSMRing ring = pieces[start];
    // A way that is already closed skips the loop and is a ring of its own.
    while (!(ring.back() == ring.front()) || ring.size() < 2) {
      const auto [lo, hi] = ends.equal_range({ring.back().Lat, ring.back().Lng});
      size_t next = pieces.size();
      for (auto it = lo; it != hi && next == pieces.size(); ++it)
        if (!used[it->second]) next = it->second;
      // No unused piece continues from here, so the ring stays open and the whole relation is
      // given up.
      if (next == pieces.size()) return false;
      used[next] = true;
      const TOSMRing& piece = pieces[next];
      // The first position of the piece is already the end of the ring and is skipped. A piece
      // that ends there is added backwards: A B and C B give A B C.
      if (piece.front() == ring.back()) ring.insert(ring.end(), piece.begin() + 1, piece.end());
      else ring.insert(ring.end(), piece.rbegin() + 1, piece.rend());
    }
    // A triangle with its closing position has 4.
    if (ring.size() < 4) return false;
    TRingInfo info;
    for (size_t i = 0; i < ring.size(); ++i) {
      const TOSMPosition& p = ring[i];
      info.South = std::min(info.South, p.Lat);
      info.North = std::max(info.North, p.Lat);
      info.West = std::min(info.West, p.Lng);
      info.East = std::max(info.East, p.Lng);
      // Sums the cross products of neighbouring positions; a square of one degree adds up to 2 or
      // -2 and gives 1 after the halving. The sign only tells the direction and is dropped.
      if (i + 1 < ring.size()) info.Size += p.Lng * ring[i + 1].Lat - ring[i + 1].Lng * p.Lat;
    }
    info.Size = std::fabs(info.Size) / 2;
    info.Ring = std::move(ring);
    rings.push_back(std::move(info));
  }
  if (rings.empty()) return false;
  // Nesting: a ring's depth is the number of rings around it; its parent the smallest of them.
  for (size_t i = 0; i < rings.size(); ++i)
    for (size_t j = 0; j < rings.size(); ++j) {
      // A smaller ring cannot surround a larger one, which spares the costlier test for about half
      // of the pairs.
      if (i == j || rings[j].Size < rings[i].Size || !ringInside(rings[i], rings[j])) continue;
      ++rings[i].Depth;
      if (rings[i].Parent < 0 || rings[j].Size < rings[static_cast<size_t>(rings[i].Parent)].Size)
        rings[i].Parent = static_cast<int>(j);
    }
  // Maps a ring to its polygon in Out. All outer rings are entered before any hole, because a hole
  // can come earlier in the list than the ring around it.
  std::vector<int> polygonOf(rings.size(), -1);
  for (size_t i = 0; i < rings.size(); ++i)
    if (rings[i].Depth % 2 == 0) {
      polygonOf[i] = static_cast<int>(Out.size());
      Out.push_back({rings[i].Ring, {}});
    }
  // An island in a hole has depth 2 and became a polygon of its own; a ring of depth 1 is a hole
  // of its parent. A hole whose parent is no outer ring is left out.
  for (size_t i = 0; i < rings.size(); ++i)
    if (rings[i].Depth % 2 == 1 && rings[i].Parent >= 0 && polygonOf[static_cast<size_t>(rings[i].Parent)] >= 0)
      Out[static_cast<size_t>(polygonOf[static_cast<size_t>(rings[i].Parent)])].Inners.push_back(rings[i].Ring);
  return true;
}

}  // namespace orvane
