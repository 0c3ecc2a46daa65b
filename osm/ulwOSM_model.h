// OpenStreetMap elements held compactly in memory: nodes, ways and relations with 64-bit ids,
// tags as pairs of 32-bit ids into two string pools (keys; values and member roles), the
// encoded-polyline form of way geometry, and the filters that decide while a file is read which
// elements stay.
//
// Ownership. A node, way or relation belongs to the store that holds it (ulwOSM_stores.h). A
// way's point list holds two kinds of points: nodes of the node store, which it only refers to
// (the same node may sit in several ways), and points of its own (decoded from OLT, or made from
// the coordinates of a reference whose node is absent), which it frees. Member lists of
// relations own their members. Filters are owned by their lists.
//
// Threads: none of these classes locks; one reader or writer uses them at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_records.h"
#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

class TOSMFile;

enum TPrimitiveOSM : uint8_t { poNode, poWay, poRelation };
using TSetPrimitiveOSM = TSet<TPrimitiveOSM>;

enum TActionOSMFilter : uint8_t { afAccept, afCancel, afStop };

enum TBoundsPosition : uint8_t { bpInclude, bpExclude };

// The coordinate that a file does not give or that is not a number.
constexpr double kOSMNoCoordinate = -77;

// ---------------------------------------------------------------------------------------------
// Tag ids of one element, in pairs: key id, value id, key id, value id, ... The ids sit either in
// a block of their own of exactly the capacity the length implies (the next power of two), or,
// once their store has packed its elements, inside one of the store's shared blocks (lent: never
// freed by the pair, copied into a block of its own at the next change). An element without tags
// costs one pointer and one count.
class TKeyValuePair {
public:
  TKeyValuePair() = default;
  TKeyValuePair(const TKeyValuePair& other);
  TKeyValuePair& operator=(const TKeyValuePair& other);
  TKeyValuePair(TKeyValuePair&& other) noexcept;
  TKeyValuePair& operator=(TKeyValuePair&& other) noexcept;
  ~TKeyValuePair() { release(); }

  uint32_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }
  uint32_t operator[](size_t i) const noexcept { return FIds[i]; }
  const uint32_t* begin() const noexcept { return FIds; }
  const uint32_t* end() const noexcept { return FIds + FCount; }
  void push_back(uint32_t id);
  void clear() noexcept;
  // Memory held for the ids in a block of their own, in bytes (0 while lent).
  size_t capacityBytes() const noexcept;
  // Whether the ids sit in a block the pair does not own.
  bool lent() const noexcept { return FLent; }
  // Copies the ids to Place (room for size() ids, owned by the caller, outliving the pair or
  // the next change) and frees the pair's own block.
  void lendTo(uint32_t* Place) noexcept;
  // Copies lent ids into a block of the pair's own.
  void own();

private:
  void release() noexcept;
  uint32_t* FIds = nullptr;
  uint32_t FCount = 0;
  bool FLent = false;
};

class TBaseOSM {
public:
  int64_t Id = 0;
  // Members of derived classes may sit in the tail of the pair.
  [[no_unique_address]] TKeyValuePair KeyValues;

  // Appends one pair.
  void addKeyValue(uint32_t key, uint32_t value);
  // Number of pairs.
  uint32_t CountKeyValues() const noexcept { return KeyValues.size() / 2; }
  // True when the element has no tag, or only the junction mark (key id 0, value id 0) that the
  // OSM XML reader adds to a node shared by three way positions.
  bool isUntagged() const noexcept;

protected:
  TBaseOSM() = default;
  TBaseOSM(const TBaseOSM&) = default;
  TBaseOSM(TBaseOSM&&) noexcept = default;
  TBaseOSM& operator=(const TBaseOSM&) = default;
  TBaseOSM& operator=(TBaseOSM&&) noexcept = default;
  ~TBaseOSM() = default;
};

class TNodeOSM : public TBaseOSM {
public:
  // How many way positions refer to this node while OSM XML is read; stops at 255. (Declared
  // first so that it fills the tail of the tag pair.)
  uint8_t Junction = 0;
  double Lat = 0;
  double Lng = 0;
};

// One point of a way's geometry (its id and tags are not used).
class TNodeGeo : public TNodeOSM {};

// A way's points in order. Points added by reference (nodes of the node store) are never freed
// by the list; points given with their ownership are.
class TListNodeGeo {
public:
  TListNodeGeo() = default;
  TListNodeGeo(const TListNodeGeo&) = delete;
  TListNodeGeo& operator=(const TListNodeGeo&) = delete;
  TListNodeGeo(TListNodeGeo&& other) noexcept : FList(std::move(other.FList)) { other.FList.clear(); }
  TListNodeGeo& operator=(TListNodeGeo&& other) noexcept;
  ~TListNodeGeo() { Clear(); }

  // Appends a node the list does not own.
  void Add(TNodeOSM* Node);
  // Appends a point the list owns.
  void Add(std::unique_ptr<TNodeGeo> Point);
  // The point at index; nil outside the list.
  TNodeOSM* getNode(int32_t index) const noexcept;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  // Whether the list owns the point at index.
  bool Owns(int32_t index) const noexcept;
  // Removes the point at index, freeing it when the list owns it.
  void Delete(int32_t index);
  void Clear() noexcept;
  // Gives back the room reserved beyond the points.
  void ShrinkToFit() { FList.shrink_to_fit(); }
  // The points as an encoded polyline at 10^-precision degrees.
  std::string EncodeGeometry(int32_t precision) const;
  // Clears the list and reads an encoded polyline into points of its own. Reading stops at the
  // first character that cannot belong to the text (below "?") or at a value cut short; what
  // was read before stays. Returns false when the text was not read to its end.
  bool DecodeGeometry(std::string_view text, int32_t precision);

private:
  // The low bit of an entry marks a point the list owns.
  std::vector<uintptr_t> FList;
};

class TWayOSM : public TBaseOSM {
public:
  TBoundsLatLng Bounds;
  TListNodeGeo Nodes;
  // Grows Bounds to include the position.
  void IncludeInBounds(double Lat, double Lng) noexcept;
  // Bounds as they start before any point: north and east -77, south and west 9999.
  void ResetBounds() noexcept;
  // True when the way ends where it starts and encloses something: at least three distinct
  // points. Only such a way has an inside to fill.
  bool isClosedRing() const noexcept;
};

struct TMemberOSM {
  TPrimitiveOSM EType = poNode;
  int64_t Ref = 0;
  uint32_t idRole = 0;
};

class TRelationOSM : public TBaseOSM {
public:
  std::vector<TMemberOSM> FList;
  bool FComplete = true;
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  const TMemberOSM* getMember(int32_t index) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// Encoded polyline: for each point the differences of latitude, then longitude, from the
// previous point in units of 10^-precision degree (each coordinate rounded half to even before
// the difference is taken, so errors do not add up along a line), zig-zag signed, written in
// 5-bit groups from the lowest, each group + 63, groups other than the last or'ed with 32.
void EncodePolylineValue(std::string& out, int64_t value);
// Reads one value at pos; false (pos unchanged) when the text ends inside it, holds a character
// below "?" or the value does not fit 64 bits.
bool DecodePolylineValue(std::string_view text, size_t& pos, int64_t& value);
// The factor of a precision (10^precision; precision is taken within 0..9).
double PolylineFactor(int32_t precision) noexcept;

// ---------------------------------------------------------------------------------------------
// The id a pool's lookup keeps for a string.
struct TPositionId {
  int64_t Id = -1;
};

// Lookup from string to id, used while a file is read (a hash table rather than a sorted list:
// the order is never observed). Exact, case-sensitive comparison.
class TUniqueStringId {
public:
  // The stored id, -1 when absent.
  int64_t GetID(std::string_view value) const;
  void AddID(std::string_view value, int64_t Id);
  void Clear() noexcept { FMap.clear(); FMap.rehash(0); }
  size_t Count() const noexcept { return FMap.size(); }

private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, TPositionId, Hash, std::equal_to<>> FMap;
};

// A string pool: the index of a string in insertion order is its id. The empty text is stored
// as "*" (the spelling OLT files give it), so an empty value and a value "*" share one id.
class TUniqueStringList {
public:
  // Special ids, -1 when the text is not in the pool (UpdateSpecialKeyValues).
  int32_t fkey_name = -1, fkey_address = -1, fkey_hamlet = -1, fkey_locality = -1,
          fkey_village = -1, fkey_suburb = -1, fkey_town = -1, fkey_addr_housenumber = -1,
          fkey_amenity = -1, fkey_area = -1, fkey_building = -1, fkey_landuse = -1,
          fkey_natural = -1, fkey_highway = -1, fkey_waterway = -1, fkey_leisure = -1,
          fkey_barrier = -1, fkey_railway = -1, fkey_power = -1, fkey_border_type = -1,
          fkey_man_made = -1, fkey_boundary = -1, fkey_aeroway = -1;
  int32_t fvalue_yes = -1, fvalue_empty = -1, fvalue_river = -1, fvalue_brook = -1,
          fvalue_stream = -1, fvalue_drain = -1, fvalue_ditch = -1, fvalue_weir = -1,
          fvalue_tree_row = -1;

  // The id of S, appended when absent (and entered in the lookup).
  uint32_t GetID(std::string_view S);
  // Appends S unless it equals the last string appended (reading OLT pools, one string a line).
  void Add(std::string_view S);
  // The id of S by exact comparison, -1 when absent (the lookup while it exists, else a scan).
  int32_t indexOf(std::string_view S) const;
  // The string of an id; empty text outside the pool.
  const std::string& Get(int64_t index) const noexcept;
  bool Contains(int64_t index) const noexcept { return index >= 0 && index < Count(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FStrings.size()); }
  void getStrings(std::vector<std::string>& List) const { List = FStrings; }
  const std::vector<std::string>& Strings() const noexcept { return FStrings; }
  void Clear() noexcept;
  // Drops the lookup (after a read); indexOf then scans.
  void ClearCache() noexcept { FUniqueStrings.Clear(); }
  void UpdateSpecialKeyValues();

private:
  static std::string_view stored(std::string_view S) noexcept { return S.empty() ? std::string_view("*") : S; }
  std::vector<std::string> FStrings;
  TUniqueStringId FUniqueStrings;
};

// ---------------------------------------------------------------------------------------------
// Filters. Key and value texts are resolved to pool ids on first use; while OSM XML is read the
// pools grow, so an absent text is looked up again at the next element; while OLT is read the
// pools are complete, and an absent text is remembered as absent (-2).
class TFilterOSM {
public:
  TFilterOSM(std::string_view Key, std::string_view Value, bool isInclude);
  virtual ~TFilterOSM() = default;
  // Excludes elements that have the key with the value.
  virtual TActionOSMFilter Filter(TOSMFile& OSMFile, const TBaseOSM& Node);

  std::string FKey, FValue;
  int64_t FIdKey = -1, FIdValue = -1;
  bool FisInclude = false;

protected:
  // Resolves FIdKey (and FIdValue when withValue); false when a text is not in the pools.
  bool resolve(TOSMFile& OSMFile, bool withValue);
};

// Keeps only elements that have the key with the value.
class TOnlyThisFilterOSM : public TFilterOSM {
public:
  using TFilterOSM::TFilterOSM;
  TActionOSMFilter Filter(TOSMFile& OSMFile, const TBaseOSM& Node) override;
};

// By key presence: keeps elements with the key (FisInclude) or without it.
class TExcludeThisFilterOSM : public TFilterOSM {
public:
  using TFilterOSM::TFilterOSM;
  TActionOSMFilter Filter(TOSMFile& OSMFile, const TBaseOSM& Node) override;
};

class TListFilterOSM {
public:
  void Clear() noexcept { FList.clear(); }
  bool Active() const noexcept { return !FList.empty(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  void Add(std::unique_ptr<TFilterOSM> FilterOSM);
  void ExcludeKeyValue(std::string_view key, std::string_view value);
  void OnlyKeyValue(std::string_view key, std::string_view value);
  void ExcludeIfKeyExist(std::string_view key);
  void OnlyIfKeyExist(std::string_view key);
  // The filters in the order added; the first answer other than afAccept ends the walk and is
  // the result; afAccept when every filter accepts (or the list is empty).
  TActionOSMFilter Filter(TOSMFile& OSMFile, const TBaseOSM& Node);

private:
  std::vector<std::unique_ptr<TFilterOSM>> FList;
};

// The area filter: rectangles that keep (bpInclude) or drop (bpExclude) what they hold. Borders
// count as inside. A rectangle whose west side is east of its east side crosses the
// antimeridian.
class TFilterBounds {
public:
  TArrayBoundsLatLng FABoundsLatLng;
  TBoundsPosition FBoundsPosition = bpInclude;

  void Add(double NELat, double NELng, double SWLat, double SWLng);
  int32_t Count() const noexcept { return static_cast<int32_t>(FABoundsLatLng.size()); }
  bool Get(int32_t index, double& NELat, double& NELng, double& SWLat, double& SWLng) const;
  void Clear() noexcept { FABoundsLatLng.clear(); }
  // False for -77 in either coordinate; true with no rectangle.
  bool IsValidPosition(double Lat, double Lng) const noexcept;
  bool IsValidArea(double SWLat, double SWLng, double NELat, double NELng) const noexcept;
};

// Whether v is one of the texts (the tag rules of the GeoJSON and shape conversions).
bool OSMIsOneOf(std::string_view v, std::initializer_list<std::string_view> list) noexcept;

// Position and box tests shared by the filters and the stores.
bool OSMPointInBox(double Lat, double Lng, const TBoundsLatLng& Box) noexcept;
bool OSMBoxInBox(const TBoundsLatLng& Inner, const TBoundsLatLng& Outer) noexcept;
bool OSMBoxesOverlap(const TBoundsLatLng& A, const TBoundsLatLng& B) noexcept;

}  // namespace orvane
ORVANE_PUBLIC_END
