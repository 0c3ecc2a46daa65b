/*
 * Keeps OpenStreetMap elements in compact form and decides, while a file is read, which of them
 * stay. String pools turn tag texts into indexes, and elements store these as key and value pairs
 * in arrays that are either their own or borrowed from a shared block. Way geometry is a list of
 * pointers, each marked as owned or not, that converts to and from encoded polyline text. Tag
 * filters resolve their texts in the same pools and then compare ids, so their answers depend on
 * how far the pools have grown.
 */
#include "osm/ulwOSM_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "osm/ulwOSM.h"

namespace orvane {

// ---- TKeyValuePair ----------------------------------------------------------------------------
namespace {
// The capacity is not stored but derived from the count, so every block the pair allocates must
// have exactly this size: 3 ids sit in a block of 4, and 5 ids in a block of 8.
uint32_t capacityFor(uint32_t count) noexcept { return count == 0 ? 0 : std::bit_ceil(count); }
}  // namespace

// A copy gets a block of its own even when the source is lent, because FLent keeps its default of
// false.
TKeyValuePair::TKeyValuePair(const TKeyValuePair& other) : FCount(other.FCount) {
  if (FCount) {
    FIds = new uint32_t[capacityFor(FCount)];
    std::memcpy(FIds, other.FIds, FCount * sizeof(uint32_t));
  }
}

TKeyValuePair& TKeyValuePair::operator=(const TKeyValuePair& other) {
  if (this != &other) {
    // The copy is built before anything is released, so a failed allocation leaves this pair as it
    // was.
    TKeyValuePair copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TKeyValuePair::TKeyValuePair(TKeyValuePair&& other) noexcept
    : FIds(other.FIds), FCount(other.FCount), FLent(other.FLent) {
  // The source must forget the block, or both destructors would free it. A lent block stays lent
  // under the new holder.
  other.FIds = nullptr;
  other.FCount = 0;
  other.FLent = false;
}

TKeyValuePair& TKeyValuePair::operator=(TKeyValuePair&& other) noexcept {
  if (this != &other) {
    release();
    FIds = other.FIds;
    FCount = other.FCount;
    FLent = other.FLent;
    other.FIds = nullptr;
    other.FCount = 0;
    other.FLent = false;
  }
  return *this;
}

// Leaves FCount alone: push_back still needs it after the old block is gone, and the other callers
// set it themselves.
void TKeyValuePair::release() noexcept {
  if (!FLent) delete[] FIds;
  FIds = nullptr;
  FLent = false;
}

void TKeyValuePair::push_back(uint32_t id) {
  // An own block is full exactly when the count is 0 or a power of two: at 4 ids the fifth moves
  // the pair to a block of 8. A lent block has room for the lent ids only, so the first append
  // always moves out of it, even at a count of 3.
  if (FLent || FCount == capacityFor(FCount)) {
    auto* grown = new uint32_t[capacityFor(FCount + 1)];
    if (FCount) std::memcpy(grown, FIds, FCount * sizeof(uint32_t));
    release();
    FIds = grown;
  }
  FIds[FCount++] = id;
}

void TKeyValuePair::clear() noexcept {
  release();
  FCount = 0;
}

size_t TKeyValuePair::capacityBytes() const noexcept {
  return FLent ? 0 : capacityFor(FCount) * sizeof(uint32_t);
}

// The ids are copied before release, which may free the block they come from. Place must not
// overlap the current ids. An empty pair takes no place and is not marked lent, so a lent pair
// always has at least one id.
void TKeyValuePair::lendTo(uint32_t* Place) noexcept {
  if (FCount) std::memcpy(Place, FIds, FCount * sizeof(uint32_t));
  release();
  FIds = FCount ? Place : nullptr;
  FLent = FCount != 0;
}

void TKeyValuePair::own() {
  if (!FLent) return;
  auto* mine = new uint32_t[capacityFor(FCount)];
  std::memcpy(mine, FIds, FCount * sizeof(uint32_t));
  // The old pointer is dropped without delete, since that block belongs to the lender.
  FIds = mine;
  FLent = false;
}

// ---- elements ---------------------------------------------------------------------------------
void TBaseOSM::addKeyValue(uint32_t key, uint32_t value) {
  KeyValues.push_back(key);
  KeyValues.push_back(value);
}

bool TBaseOSM::isUntagged() const noexcept {
  return KeyValues.size() < 2 || (KeyValues.size() == 2 && KeyValues[0] == 0 && KeyValues[1] == 0);
}

// Stores the plain address. Nodes are aligned to more than one byte, so its low bit is 0, which
// reads as not owned.
void TListNodeGeo::Add(TNodeOSM* Node) {
  if (Node) FList.push_back(reinterpret_cast<uintptr_t>(Node));
}

void TListNodeGeo::Add(std::unique_ptr<TNodeGeo> Point) {
  if (!Point) return;
  // Entered first, released after: a failed push_back leaves the point with the caller.
  FList.push_back(reinterpret_cast<uintptr_t>(static_cast<TNodeOSM*>(Point.get())) | 1u);
  (void)Point.release();
}

TNodeOSM* TListNodeGeo::getNode(int32_t index) const noexcept {
  if (index < 0 || index >= Count()) return nullptr;
  // The ownership bit has to be masked off before the entry is used as an address.
  return reinterpret_cast<TNodeOSM*>(FList[index] & ~uintptr_t{1});
}

bool TListNodeGeo::Owns(int32_t index) const noexcept {
  return index >= 0 && index < Count() && (FList[index] & 1u) != 0;
}

void TListNodeGeo::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // The cast back to TNodeGeo is needed because the classes have no virtual destructor and owned
  // points were created as TNodeGeo. The entry is erased afterwards, as it holds the only record
  // of the address.
  if (Owns(index)) delete static_cast<TNodeGeo*>(getNode(index));
  FList.erase(FList.begin() + index);
}

TListNodeGeo& TListNodeGeo::operator=(TListNodeGeo&& other) noexcept {
  if (this != &other) {
    Clear();
    FList = std::move(other.FList);
    // Both lists would otherwise free the same owned points.
    other.FList.clear();
  }
  return *this;
}

void TListNodeGeo::Clear() noexcept {
  for (int32_t i = 0; i < Count(); ++i)
    if (Owns(i)) delete static_cast<TNodeGeo*>(getNode(i));
  FList.clear();
  FList.shrink_to_fit();
}

std::string TListNodeGeo::EncodeGeometry(int32_t precision) const {
  const double factor = PolylineFactor(precision);
  std::string out;
  out.reserve(FList.size() * 8);
  int64_t lastLat = 0, lastLng = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TNodeOSM* p = getNode(i);
    // Each position is rounded first and the rounded numbers are subtracted. At precision 5,
    // latitudes 1.00001 and 1.00003 become 100001 and 100003, so the second point writes 2.
    const int64_t lat = SafeRound(p->Lat * factor), lng = SafeRound(p->Lng * factor);
    EncodePolylineValue(out, lat - lastLat);
    EncodePolylineValue(out, lng - lastLng);
    lastLat = lat;
    lastLng = lng;
  }
  return out;
}

bool TListNodeGeo::DecodeGeometry(std::string_view text, int32_t precision) {
  Clear();
  const double factor = PolylineFactor(precision);
  size_t pos = 0;
  int64_t lat = 0, lng = 0;
  while (pos < text.size()) {
    int64_t dLat = 0, dLng = 0;
    // Latitude and longitude are both read before a point is made, so a text that breaks off
    // between them adds no half-filled point.
    if (!DecodePolylineValue(text, pos, dLat) || !DecodePolylineValue(text, pos, dLng)) return false;
    // Wrapping arithmetic: a hostile text may add up past the 64-bit range.
    lat = static_cast<int64_t>(static_cast<uint64_t>(lat) + static_cast<uint64_t>(dLat));
    lng = static_cast<int64_t>(static_cast<uint64_t>(lng) + static_cast<uint64_t>(dLng));
    auto point = std::make_unique<TNodeGeo>();
    // The running sums stay whole numbers and are divided only here, so no rounding error builds
    // up from point to point.
    point->Lat = static_cast<double>(lat) / factor;
    point->Lng = static_cast<double>(lng) / factor;
    Add(std::move(point));
  }
  return true;
}

void TWayOSM::IncludeInBounds(double Lat, double Lng) noexcept {
  // The tests are independent because one position can move both sides of an axis: after
  // ResetBounds, latitude 50 replaces both the -77 in the north and the 9999 in the south.
  if (Lat > Bounds.NELat) Bounds.NELat = Lat;
  if (Lat < Bounds.SWLat) Bounds.SWLat = Lat;
  if (Lng > Bounds.NELng) Bounds.NELng = Lng;
  if (Lng < Bounds.SWLng) Bounds.SWLng = Lng;
}

bool TWayOSM::isClosedRing() const noexcept {
  const int32_t n = Nodes.Count();
  // The closing position counts too: a triangle A, B, C, A has 4 entries. Ends are compared by
  // exact coordinates, not by node identity, so decoded points can close a ring as well.
  if (n < 4) return false;
  const TNodeOSM* first = Nodes.getNode(0);
  const TNodeOSM* last = Nodes.getNode(n - 1);
  return first && last && first->Lat == last->Lat && first->Lng == last->Lng;
}

void TWayOSM::ResetBounds() noexcept {
  Bounds.NELat = kOSMNoCoordinate;
  Bounds.NELng = kOSMNoCoordinate;
  Bounds.SWLat = 9999;
  Bounds.SWLng = 9999;
}

const TMemberOSM* TRelationOSM::getMember(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? &FList[index] : nullptr;
}

// ---- encoded polyline -------------------------------------------------------------------------
double PolylineFactor(int32_t precision) noexcept {
  // A precision outside the range is pulled to its nearest end, so 12 gives the factor of 9 and -1
  // gives 1.
  return std::pow(10.0, std::clamp(precision, 0, 9));
}

// The sign moves to the lowest bit, so small negative numbers stay short: 3 becomes 6 and -3
// becomes 5. Shifting as unsigned keeps large values defined. For 20 the result is 40, written as
// the group 8 with the continuation bit (8 + 32 + 63 = 103, "g") and then 1 (1 + 63 = 64, "@").
void EncodePolylineValue(std::string& out, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value) << 1;
  if (value < 0) v = ~v;
  while (v >= 0x20) {
    out.push_back(static_cast<char>((0x20 | (v & 0x1f)) + 63));
    v >>= 5;
  }
  out.push_back(static_cast<char>(v + 63));
}

bool DecodePolylineValue(std::string_view text, size_t& pos, int64_t& value) {
  uint64_t result = 0;
  int shift = 0;
  size_t at = pos;
  while (true) {
    // At most 13 groups are read, at shifts 0 to 60; a further one would shift past the 64-bit
    // result. Position and value are assigned only at the end, so a failure leaves both untouched.
    if (at >= text.size() || shift > 60) return false;
    const int b = static_cast<unsigned char>(text[at++]) - 63;
    if (b < 0 || b > 63) return false;
    result |= static_cast<uint64_t>(b & 0x1f) << shift;
    shift += 5;
    if (b < 0x20) break;
  }
  // The low bit tells the sign: 40 gives 20, and 5 gives the complement of 2, which is -3.
  value = (result & 1) ? static_cast<int64_t>(~(result >> 1)) : static_cast<int64_t>(result >> 1);
  pos = at;
  return true;
}

// ---- pools ------------------------------------------------------------------------------------
int64_t TUniqueStringId::GetID(std::string_view value) const {
  auto it = FMap.find(value);
  return it == FMap.end() ? -1 : it->second.Id;
}

// A text already present keeps its first id, since emplace does not overwrite.
void TUniqueStringId::AddID(std::string_view value, int64_t Id) { FMap.emplace(std::string(value), TPositionId{Id}); }

// Searches the lookup only, not the strings themselves. A text appended through Add, or entered
// before ClearCache, is not found here and gets a new id.
uint32_t TUniqueStringList::GetID(std::string_view S) {
  const std::string_view s = stored(S);
  const int64_t id = FUniqueStrings.GetID(s);
  if (id >= 0) return static_cast<uint32_t>(id);
  FStrings.emplace_back(s);
  const auto index = static_cast<uint32_t>(FStrings.size() - 1);
  FUniqueStrings.AddID(s, index);
  return index;
}

void TUniqueStringList::Add(std::string_view S) {
  const std::string_view s = stored(S);
  // Only neighbours are compared: A, B, B, C get the ids 0, 1, 1 and 2, while A, B, A stores A
  // twice. Nothing is entered in the lookup.
  if (!FStrings.empty() && FStrings.back() == s) return;
  FStrings.emplace_back(s);
}

int32_t TUniqueStringList::indexOf(std::string_view S) const {
  const std::string_view s = stored(S);
  // Once the lookup has any entry its answer is final, and a miss is not followed by a scan.
  if (FUniqueStrings.Count() != 0) return static_cast<int32_t>(FUniqueStrings.GetID(s));
  for (size_t i = 0; i < FStrings.size(); ++i)
    if (FStrings[i] == s) return static_cast<int32_t>(i);
  return -1;
}

const std::string& TUniqueStringList::Get(int64_t index) const noexcept {
  // A static string gives the returned reference something lasting to point to when the id is
  // outside the pool.
  static const std::string empty;
  return Contains(index) ? FStrings[static_cast<size_t>(index)] : empty;
}

void TUniqueStringList::Clear() noexcept {
  FStrings.clear();
  FStrings.shrink_to_fit();
  FUniqueStrings.Clear();
  // With the pool empty, every special id falls back to -1; stale ids would otherwise match
  // strings of the next content.
  UpdateSpecialKeyValues();
}

void TUniqueStringList::UpdateSpecialKeyValues() {
  struct Special {
    int32_t TUniqueStringList::* field;
    const char* text;
  };
  static const Special kSpecial[] = {
      {&TUniqueStringList::fkey_name, "name"},
      {&TUniqueStringList::fkey_address, "address"},
      {&TUniqueStringList::fkey_hamlet, "hamlet"},
      {&TUniqueStringList::fkey_locality, "locality"},
      {&TUniqueStringList::fkey_village, "village"},
      {&TUniqueStringList::fkey_suburb, "suburb"},
      {&TUniqueStringList::fkey_town, "town"},
      {&TUniqueStringList::fkey_addr_housenumber, "addr:housenumber"},
      {&TUniqueStringList::fkey_amenity, "amenity"},
      {&TUniqueStringList::fkey_area, "area"},
      {&TUniqueStringList::fkey_building, "building"},
      {&TUniqueStringList::fkey_landuse, "landuse"},
      {&TUniqueStringList::fkey_natural, "natural"},
      {&TUniqueStringList::fkey_highway, "highway"},
      {&TUniqueStringList::fkey_waterway, "waterway"},
      {&TUniqueStringList::fkey_leisure, "leisure"},
      {&TUniqueStringList::fkey_barrier, "barrier"},
      {&TUniqueStringList::fkey_railway, "railway"},
      {&TUniqueStringList::fkey_power, "power"},
      {&TUniqueStringList::fkey_border_type, "border_type"},
      {&TUniqueStringList::fkey_man_made, "man_made"},
      {&TUniqueStringList::fkey_boundary, "boundary"},
      {&TUniqueStringList::fkey_aeroway, "aeroway"},
      {&TUniqueStringList::fvalue_yes, "yes"},
      {&TUniqueStringList::fvalue_empty, ""},
      {&TUniqueStringList::fvalue_river, "river"},
      {&TUniqueStringList::fvalue_brook, "brook"},
      {&TUniqueStringList::fvalue_stream, "stream"},
      {&TUniqueStringList::fvalue_drain, "drain"},
      {&TUniqueStringList::fvalue_ditch, "ditch"},
      {&TUniqueStringList::fvalue_weir, "weir"},
      {&TUniqueStringList::fvalue_tree_row, "tree_row"},
  };
  // The ids are a snapshot taken now, so this has to run again after the pool has gained strings.
  // Key and value texts are looked up alike in whichever pool this is.
  for (const Special& s : kSpecial) this->*s.field = indexOf(s.text);
}

// ---- filters ----------------------------------------------------------------------------------
TFilterOSM::TFilterOSM(std::string_view Key, std::string_view Value, bool isInclude)
    : FKey(Key), FValue(Value), FisInclude(isInclude) {}

bool TFilterOSM::resolve(TOSMFile& OSMFile, bool withValue) {
  const bool complete = OSMFile.FFileTypeOSM == ftOLT;
  auto one = [complete](int64_t& id, const TUniqueStringList& pool, const std::string& text) {
    // An id of -1 means not found yet and is tried again, -2 means absent for good, and 0 or more
    // is kept without another lookup, so it fits only the pools it came from.
    if (id == -2) return false;
    if (id < 0) {
      id = pool.indexOf(text);
      if (id < 0) {
        if (complete) id = -2;
        return false;
      }
    }
    return true;
  };
  const bool key = one(FIdKey, *OSMFile.FKeyList, FKey);
  // The value is resolved first in the expression so that a missing key does not skip it.
  return withValue ? one(FIdValue, *OSMFile.FValueList, FValue) && key : key;
}

namespace {
bool hasKeyValue(const TBaseOSM& node, int64_t key, int64_t value) {
  const auto& kv = node.KeyValues;
  for (uint32_t i = 0; i + 1 < kv.size(); i += 2)
    if (kv[i] == key && kv[i + 1] == value) return true;
  return false;
}
}  // namespace

TActionOSMFilter TFilterOSM::Filter(TOSMFile& OSMFile, const TBaseOSM& Node) {
  // A text missing from the pools cannot be a tag of this element, so there is nothing to exclude.
  // TOnlyThisFilterOSM cancels in the same case for the same reason.
  if (!resolve(OSMFile, true)) return afAccept;
  return hasKeyValue(Node, FIdKey, FIdValue) ? afCancel : afAccept;
}

TActionOSMFilter TOnlyThisFilterOSM::Filter(TOSMFile& OSMFile, const TBaseOSM& Node) {
  if (!resolve(OSMFile, true)) return afCancel;
  return hasKeyValue(Node, FIdKey, FIdValue) ? afAccept : afCancel;
}

TActionOSMFilter TExcludeThisFilterOSM::Filter(TOSMFile& OSMFile, const TBaseOSM& Node) {
  // Only the key is resolved, as the value text plays no part. ReadKey is reached only with a
  // valid key id.
  const bool has = resolve(OSMFile, false) && OSMFile.ReadKey(&Node, FIdKey) >= 0;
  if (FisInclude) return has ? afAccept : afCancel;
  return has ? afCancel : afAccept;
}

void TListFilterOSM::Add(std::unique_ptr<TFilterOSM> FilterOSM) {
  if (FilterOSM) FList.push_back(std::move(FilterOSM));
}

void TListFilterOSM::ExcludeKeyValue(std::string_view key, std::string_view value) {
  // The include flag has no effect on this filter or on TOnlyThisFilterOSM; only
  // TExcludeThisFilterOSM reads it.
  Add(std::make_unique<TFilterOSM>(key, value, false));
}

void TListFilterOSM::OnlyKeyValue(std::string_view key, std::string_view value) {
  Add(std::make_unique<TOnlyThisFilterOSM>(key, value, true));
}

void TListFilterOSM::ExcludeIfKeyExist(std::string_view key) {
  Add(std::make_unique<TExcludeThisFilterOSM>(key, "", false));
}

void TListFilterOSM::OnlyIfKeyExist(std::string_view key) {
  Add(std::make_unique<TExcludeThisFilterOSM>(key, "", true));
}

TActionOSMFilter TListFilterOSM::Filter(TOSMFile& OSMFile, const TBaseOSM& Node) {
  for (auto& f : FList) {
    const TActionOSMFilter answer = f->Filter(OSMFile, Node);
    // Filters therefore combine as "and": with two OnlyKeyValue entries an element must have both
    // tags.
    if (answer != afAccept) return answer;
  }
  return afAccept;
}

bool OSMIsOneOf(std::string_view v, std::initializer_list<std::string_view> list) noexcept {
  for (std::string_view s : list)
    if (v == s) return true;
  return false;
}

// ---- area filter ------------------------------------------------------------------------------
bool OSMPointInBox(double Lat, double Lng, const TBoundsLatLng& Box) noexcept {
  if (Lat < Box.SWLat || Lat > Box.NELat) return false;
  if (Box.SWLng <= Box.NELng) return Lng >= Box.SWLng && Lng <= Box.NELng;
  // For a box from 170 to -170, longitude 175 passes the first test and -175 the second, while 0
  // fails both.
  return Lng >= Box.SWLng || Lng <= Box.NELng;
}

bool OSMBoxInBox(const TBoundsLatLng& Inner, const TBoundsLatLng& Outer) noexcept {
  // Two corners inside are not enough when the outer box does not cross the antimeridian: an inner
  // box from 40 east round to 20 has both corners within 10 to 50 but runs round the globe.
  return OSMPointInBox(Inner.SWLat, Inner.SWLng, Outer) && OSMPointInBox(Inner.NELat, Inner.NELng, Outer) &&
         (Outer.SWLng > Outer.NELng || Inner.SWLng <= Inner.NELng);
}

bool OSMBoxesOverlap(const TBoundsLatLng& A, const TBoundsLatLng& B) noexcept {
  if (A.SWLat > B.NELat || A.NELat < B.SWLat) return false;
  // Splits a box into ordinary west-to-east ranges: 170 to -170 becomes 170 to 180 and -180 to
  // -170.
  auto spans = [](const TBoundsLatLng& b, double& w1, double& e1, double& w2, double& e2) {
    if (b.SWLng <= b.NELng) {
      w1 = b.SWLng; e1 = b.NELng; w2 = 1; e2 = 0;  // second span empty
    } else {
      w1 = b.SWLng; e1 = 180; w2 = -180; e2 = b.NELng;
    }
  };
  double aw[2], ae[2], bw[2], be[2];
  spans(A, aw[0], ae[0], aw[1], ae[1]);
  spans(B, bw[0], be[0], bw[1], be[1]);
  // Any pair of non-empty ranges that meet is enough, and ranges that merely touch count as
  // overlapping.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      if (aw[i] <= ae[i] && bw[j] <= be[j] && aw[i] <= be[j] && bw[j] <= ae[i]) return true;
  return false;
}

void TFilterBounds::Add(double NELat, double NELng, double SWLat, double SWLng) {
  FABoundsLatLng.push_back(TBoundsLatLng{NELat, NELng, SWLat, SWLng});
}

bool TFilterBounds::Get(int32_t index, double& NELat, double& NELng, double& SWLat, double& SWLng) const {
  if (index < 0 || index >= Count()) return false;
  const TBoundsLatLng& b = FABoundsLatLng[index];
  NELat = b.NELat;
  NELng = b.NELng;
  SWLat = b.SWLat;
  SWLng = b.SWLng;
  return true;
}

bool TFilterBounds::IsValidPosition(double Lat, double Lng) const noexcept {
  // Tested before the rectangles, because with bpExclude a missing coordinate would otherwise lie
  // outside them and be kept.
  if (Lat == kOSMNoCoordinate || Lng == kOSMNoCoordinate) return false;
  if (FABoundsLatLng.empty()) return true;
  bool inside = false;
  for (const TBoundsLatLng& b : FABoundsLatLng)
    if (OSMPointInBox(Lat, Lng, b)) {
      inside = true;
      break;
    }
  return FBoundsPosition == bpInclude ? inside : !inside;
}

bool TFilterBounds::IsValidArea(double SWLat, double SWLng, double NELat, double NELng) const noexcept {
  if (FABoundsLatLng.empty()) return true;
  // The parameters come south-west first but the record is filled north-east first. The box must
  // lie wholly within a single rectangle to count as inside, so with bpExclude one that only
  // partly overlaps is kept.
  const TBoundsLatLng box{NELat, NELng, SWLat, SWLng};
  bool inside = false;
  for (const TBoundsLatLng& b : FABoundsLatLng)
    if (OSMBoxInBox(box, b)) {
      inside = true;
      break;
    }
  return FBoundsPosition == bpInclude ? inside : !inside;
}

}  // namespace orvane
