// An in-memory R*-tree of rectangles, each carrying a reference to an application object.
//
// Nodes hold at most 16 entries (leaves) or 16 children (inner nodes); a full node that receives
// one more is split into two nodes of at least 6. Insertion chooses the subtree by the least
// (area of the entry - overlap of the child with the entry) at the level above the leaves and by
// the least enlargement, then the least area, above that; a split takes the axis with the least
// sum of margins and, along it, the distribution with the least overlap, then the least total
// area. There is no forced reinsertion and no deletion of single entries: the tree is cleared and
// rebuilt.
//
// Coordinates are any plane unit (the shape index uses x = longitude, y = latitude). Rectangles
// are closed: edges that touch intersect. Node rectangles are computed from their contents alone,
// so any finite coordinate is found; a rectangle with a NaN coordinate is refused.
//
// Nodes live in one array and refer to each other by index; the indexes stay valid until Clear.
// Splits work in preallocated scratch arrays, so an insertion allocates only when a node grows
// its storage or a node is created.
//
// Threads: the tree takes no lock and its scratch storage is shared by all insertions; one thread
// at a time may use it. A caller that shares a tree guards it itself. The filter runs on the
// searching thread, inside the search.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/lwExport.h"
#include "platform/lwSysUtils.h"

ORVANE_PUBLIC_BEGIN
namespace orvane {

// A point of the plane.
struct TGpsPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TGpsPoint&) const = default;
};

// A rectangle by its lower corner (minimum X and Y) and its upper corner (maximum X and Y).
struct TMBR {
  TGpsPoint Left;
  TGpsPoint Right;
  bool operator==(const TMBR&) const = default;
};

// One indexed entry: its rectangle and the application object (not owned).
struct TRObject {
  TMBR mbr;
  TObject* idx = nullptr;
};

// The axis along which entries are sorted, and which corner's coordinate is the key. Scoped,
// because the bare names X, Y, Left and Right would clash with the fields of the records.
enum class TAxis : uint8_t { X, Y };
enum class TBound : uint8_t { Left, Right };

// Search filter: receives each candidate object with accept set to true; setting it to false
// rejects the candidate.
using TOnFilterRTree = std::function<void(TObject* obj, bool& accept)>;

// Node capacity: at most kRTreeMaxEntries per node, at least kRTreeMinEntries in each half of a
// split of kRTreeMaxEntries + 1.
constexpr int32_t kRTreeMaxEntries = 16;
constexpr int32_t kRTreeMinEntries = 6;
// Parent index of a node without a parent.
constexpr int32_t kRTreeNoParent = -10;

// One node: a leaf holds entries, an inner node holds the indexes of its children.
class TRNode {
public:
  // An empty node without a parent.
  TRNode() = default;
  // A copy of node (entries or children, rectangle, parent, level).
  TRNode(const TRNode& node) = default;
  TRNode& operator=(const TRNode& node) = default;
  TRNode(TRNode&&) noexcept = default;
  TRNode& operator=(TRNode&&) noexcept = default;

  const TMBR& mbr() const noexcept { return fmbr; }
  void setMbr(const TMBR& Value) noexcept { fmbr = Value; }
  int32_t Parent() const noexcept { return FParent; }
  // A negative value is ignored.
  void setParent(int32_t Value) noexcept {
    if (Value >= 0) FParent = Value;
  }
  const std::vector<int32_t>& Children() const noexcept { return FChildren; }
  const std::vector<TRObject>& Objects() const noexcept { return FObjects; }
  bool isLeaf() const noexcept { return FisLeaf; }
  int32_t Level() const noexcept { return FLevel; }
  void setLevel(int32_t Value) noexcept { FLevel = Value; }

  // (Right.X - Left.X) * (Right.Y - Left.Y) of the node's or the given rectangle.
  double Area() const noexcept { return Area(fmbr); }
  static double Area(const TMBR& mbr) noexcept {
    return (mbr.Right.X - mbr.Left.X) * (mbr.Right.Y - mbr.Left.Y);
  }
  // 2 * (width + height) of the node's rectangle.
  double margin() const noexcept;
  // Area of the intersection of the node's rectangle with mbr_ovrl; 0 unless they overlap with
  // positive width and height.
  double Overlap(const TMBR& mbr_ovrl) const noexcept;
  // Whether the rectangles intersect (closed: touching edges count).
  bool isIntersected(const TMBR& mbr) const noexcept { return isIntersected(fmbr, mbr); }
  static bool isIntersected(const TMBR& mbr1, const TMBR& mbr2) noexcept {
    return mbr1.Left.X <= mbr2.Right.X && mbr2.Left.X <= mbr1.Right.X &&
           mbr1.Left.Y <= mbr2.Right.Y && mbr2.Left.Y <= mbr1.Right.Y;
  }

  // The child index at Index, -1 outside the children.
  int32_t getChild(int32_t Index) const noexcept;
  // The entry at Index, an empty entry (no object) outside the entries.
  TRObject getObject(int32_t Index) const noexcept;
  // Store at Index. Past the end the array grows to Index + 1 when Index is within 0..15; any
  // other index does nothing. The node becomes inner (setChild) or a leaf (setObject).
  void setChild(int32_t Index, int32_t Value);
  void setObject(int32_t Index, const TRObject& Value);

private:
  friend class TRtree;

  TMBR fmbr;
  int32_t FParent = kRTreeNoParent;
  std::vector<int32_t> FChildren;
  std::vector<TRObject> FObjects;
  bool FisLeaf = true;
  int32_t FLevel = 0;
};

// The tree. It owns its nodes; the entries' objects belong to the caller.
class TRtree {
public:
  // One empty leaf as the root (index 0).
  TRtree();
  ~TRtree();
  TRtree(const TRtree&) = delete;
  TRtree& operator=(const TRtree&) = delete;

  // Frees every node and starts again from one empty leaf root at index 0; Height 0.
  void Clear();

  // Inserts idx with the rectangle whose corners are (min(lx, rx), min(ly, ry)) and
  // (max(lx, rx), max(ly, ry)). False, and nothing inserted, when a coordinate is NaN.
  bool insertObject(double lx, double ly, double rx, double ry, TObject* idx);
  // Inserts the entry with its rectangle unchanged (its lower corner must not exceed its upper
  // corner). False, and nothing inserted, when a coordinate is NaN.
  bool insertObject(const TRObject& obj);

  // Clears obj, then appends, in tree order, the object of every entry whose rectangle intersects
  // mbr and that the filter (when set) accepts. An object inserted twice is listed twice. An
  // exception from the filter passes to the caller with obj empty. The filter must not change
  // the tree (EListError).
  void findObjectsInArea(const TMBR& mbr, std::vector<TObject*>& obj) const;

  // An entry with the corners normalised as insertObject does, or the rectangle unchanged.
  static TRObject toRObject(double lx, double ly, double rx, double ry, TObject* idx) noexcept;
  static TRObject toRObject(const TMBR& mbr, TObject* idx) noexcept;

  // Number of levels above the leaves.
  int32_t Height() const noexcept { return FHeight; }
  // Search filter (empty: every intersecting entry is listed).
  const TOnFilterRTree& Filter() const noexcept { return FFilter; }
  void setFilter(TOnFilterRTree Value) { FFilter = std::move(Value); }

  // Read access to the nodes, for inspection: the root's index, the number of nodes and one node
  // (EListError outside 0..NodeCount-1).
  int32_t RootIndex() const noexcept { return FRoot; }
  int32_t NodeCount() const noexcept { return static_cast<int32_t>(FNodeArr.size()); }
  const TRNode& getNode(int32_t Index) const;

private:
  static constexpr int32_t kSplitCount = kRTreeMaxEntries + 1;

  // The leaf that receives an entry with the rectangle mbr.
  int32_t chooseLeaf(const TMBR& mbr) const;
  // Recomputes the rectangle of node from its contents, then its ancestors' in turn (up to the
  // first whose rectangle does not change).
  void recomputeUp(int32_t node);
  // Splits the full leaf with the extra entry and links the new leaf into the parent.
  void splitLeaf(int32_t node, const TRObject& extra);
  // Splits the full inner node with the extra child; returns the new node.
  int32_t splitInner(int32_t node, int32_t extraChild);
  // The split node's parent: its existing parent, or a new root made above it.
  int32_t parentForSplit(int32_t node);
  // Appends an empty node of the given kind, level and parent; returns its index.
  int32_t newNode(bool isLeaf, int32_t level, int32_t parent);
  // Hands the new node made by a split to parent, splitting full parents upward.
  void linkNewNode(int32_t parent, int32_t child);
  // Sorts the 17 scratch rectangles into the best split order (kept in best_perm); returns the
  // size of the first group.
  int32_t chooseSplit();
  void search(int32_t node, const TMBR& mbr, std::vector<TObject*>& obj) const;

  // Scratch storage of a split: the 17 entries (leaf) or children (inner node), their
  // rectangles, the order being evaluated and the best order found.
  std::array<TRObject, kSplitCount> arr_obj{};
  std::array<int32_t, kSplitCount> arr_node{};
  std::array<TMBR, kSplitCount> arr_mbr{};
  std::array<uint8_t, kSplitCount> perm{};
  std::array<uint8_t, kSplitCount> best_perm{};

  TOnFilterRTree FFilter;
  std::vector<TRNode> FNodeArr;
  int32_t FRoot = 0;
  int32_t FHeight = 0;
  // Searches running (a filter may search again); the tree refuses changes meanwhile.
  mutable int32_t FSearching = 0;
};

}  // namespace orvane
ORVANE_PUBLIC_END
