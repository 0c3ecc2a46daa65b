// The R*-tree: insertion (choose subtree, split), rectangle upkeep and search.
#include "core/ulwrstar_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace orvane {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// The identity of union: the first rectangle added replaces it whole.
constexpr TMBR kEmptyMbr{{kInfinite, kInfinite}, {-kInfinite, -kInfinite}};

// Values compared by the choices below. A NaN (from infinite coordinates: inf - inf) counts as
// the worst value, so every comparison is a total order and a choice always has a candidate.
inline double cmpValue(double v) noexcept { return std::isnan(v) ? kInfinite : v; }

inline void expand(TMBR& r, const TMBR& m) noexcept {
  r.Left.X = std::min(r.Left.X, m.Left.X);
  r.Left.Y = std::min(r.Left.Y, m.Left.Y);
  r.Right.X = std::max(r.Right.X, m.Right.X);
  r.Right.Y = std::max(r.Right.Y, m.Right.Y);
}

inline TMBR unite(const TMBR& a, const TMBR& b) noexcept {
  TMBR r = a;
  expand(r, b);
  return r;
}

inline double marginOf(const TMBR& m) noexcept {
  return 2 * ((m.Right.X - m.Left.X) + (m.Right.Y - m.Left.Y));
}

// Area of the intersection; 0 unless it has positive width and height.
inline double overlapOf(const TMBR& a, const TMBR& b) noexcept {
  const double w = std::min(a.Right.X, b.Right.X) - std::max(a.Left.X, b.Left.X);
  const double h = std::min(a.Right.Y, b.Right.Y) - std::max(a.Left.Y, b.Left.Y);
  return (w > 0 && h > 0) ? w * h : 0;
}

inline bool hasNaN(const TMBR& m) noexcept {
  return std::isnan(m.Left.X) || std::isnan(m.Left.Y) || std::isnan(m.Right.X) ||
         std::isnan(m.Right.Y);
}

inline double sortKey(const TMBR& m, TAxis axis, TBound bound) noexcept {
  const TGpsPoint& p = bound == TBound::Left ? m.Left : m.Right;
  return axis == TAxis::X ? p.X : p.Y;
}

// Ascending quicksort of the order a[lo..hi] on the chosen corner coordinate of each rectangle,
// pivot the middle element. Keys are never NaN (NaN rectangles are refused on insertion). The
// smaller part is sorted by recursion, so the depth stays below log2 of the count.
template <size_t N>
void quickSort(std::array<uint8_t, N>& a, int lo, int hi, const std::array<TMBR, N>& mbr,
               TAxis axis, TBound bound) {
  while (lo < hi) {
    int i = lo;
    int j = hi;
    const double pivot = sortKey(mbr[a[(lo + hi) / 2]], axis, bound);
    do {
      while (sortKey(mbr[a[i]], axis, bound) < pivot) ++i;
      while (sortKey(mbr[a[j]], axis, bound) > pivot) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) quickSort(a, lo, j, mbr, axis, bound);
      lo = i;
    } else {
      if (i < hi) quickSort(a, i, hi, mbr, axis, bound);
      hi = j;
    }
  }
}

}  // namespace

// ---- TRNode -------------------------------------------------------------------------------------

double TRNode::margin() const noexcept { return marginOf(fmbr); }

double TRNode::Overlap(const TMBR& mbr_ovrl) const noexcept { return overlapOf(fmbr, mbr_ovrl); }

int32_t TRNode::getChild(int32_t Index) const noexcept {
  if (Index < 0 || Index >= static_cast<int32_t>(FChildren.size())) return -1;
  return FChildren[static_cast<size_t>(Index)];
}

TRObject TRNode::getObject(int32_t Index) const noexcept {
  if (Index < 0 || Index >= static_cast<int32_t>(FObjects.size())) return {};
  return FObjects[static_cast<size_t>(Index)];
}

void TRNode::setChild(int32_t Index, int32_t Value) {
  if (Index < 0) return;
  const auto i = static_cast<size_t>(Index);
  if (i >= FChildren.size()) {
    if (Index >= kRTreeMaxEntries) return;
    FChildren.resize(i + 1, -1);
  }
  FChildren[i] = Value;
  FisLeaf = false;
}

void TRNode::setObject(int32_t Index, const TRObject& Value) {
  if (Index < 0) return;
  const auto i = static_cast<size_t>(Index);
  if (i >= FObjects.size()) {
    if (Index >= kRTreeMaxEntries) return;
    FObjects.resize(i + 1);
  }
  FObjects[i] = Value;
  FisLeaf = true;
}

// ---- TRtree -------------------------------------------------------------------------------------

TRtree::TRtree() { Clear(); }

TRtree::~TRtree() = default;

void TRtree::Clear() {
  if (FSearching > 0) throw EListError("The R-tree cannot change during a search");
  FNodeArr.clear();
  FRoot = 0;
  FHeight = 0;
  newNode(true, 0, kRTreeNoParent);
}

const TRNode& TRtree::getNode(int32_t Index) const {
  if (Index < 0 || Index >= NodeCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FNodeArr[static_cast<size_t>(Index)];
}

TRObject TRtree::toRObject(double lx, double ly, double rx, double ry, TObject* idx) noexcept {
  TRObject o;
  o.mbr.Left.X = std::min(lx, rx);
  o.mbr.Left.Y = std::min(ly, ry);
  o.mbr.Right.X = std::max(lx, rx);
  o.mbr.Right.Y = std::max(ly, ry);
  o.idx = idx;
  return o;
}

TRObject TRtree::toRObject(const TMBR& mbr, TObject* idx) noexcept {
  TRObject o;
  o.mbr = mbr;
  o.idx = idx;
  return o;
}

bool TRtree::insertObject(double lx, double ly, double rx, double ry, TObject* idx) {
  if (std::isnan(lx) || std::isnan(ly) || std::isnan(rx) || std::isnan(ry)) return false;
  return insertObject(toRObject(lx, ly, rx, ry, idx));
}

bool TRtree::insertObject(const TRObject& obj) {
  if (FSearching > 0) throw EListError("The R-tree cannot change during a search");
  if (hasNaN(obj.mbr)) return false;
  const int32_t leaf = chooseLeaf(obj.mbr);
  TRNode& n = FNodeArr[static_cast<size_t>(leaf)];
  if (static_cast<int32_t>(n.FObjects.size()) >= kRTreeMaxEntries) {
    splitLeaf(leaf, obj);
  } else {
    n.FObjects.push_back(obj);
    recomputeUp(leaf);
  }
  return true;
}

int32_t TRtree::newNode(bool isLeaf, int32_t level, int32_t parent) {
  const auto index = static_cast<int32_t>(FNodeArr.size());
  TRNode& n = FNodeArr.emplace_back();
  n.FisLeaf = isLeaf;
  n.FLevel = level;
  n.FParent = parent;
  n.fmbr = kEmptyMbr;
  if (isLeaf)
    n.FObjects.reserve(kRTreeMaxEntries);
  else
    n.FChildren.reserve(kRTreeMaxEntries);
  return index;
}

int32_t TRtree::chooseLeaf(const TMBR& mbr) const {
  // Candidates of one level; at most 16.
  std::array<int32_t, kRTreeMaxEntries> cand{};
  const double entryArea = TRNode::Area(mbr);
  int32_t node = FRoot;
  while (!FNodeArr[static_cast<size_t>(node)].FisLeaf) {
    const TRNode& n = FNodeArr[static_cast<size_t>(node)];
    const auto& children = n.FChildren;
    int32_t count = 0;
    if (FNodeArr[static_cast<size_t>(children.front())].FisLeaf) {
      // Children are leaves: the least area(entry) - overlap(child, entry); ties all kept.
      double best = kInfinite;
      for (const int32_t c : children) {
        const double v = cmpValue(entryArea - overlapOf(FNodeArr[static_cast<size_t>(c)].fmbr, mbr));
        if (count == 0 || v < best) {
          best = v;
          count = 0;
          cand[static_cast<size_t>(count++)] = c;
        } else if (v == best) {
          cand[static_cast<size_t>(count++)] = c;
        }
      }
      if (count == 1) {
        node = cand[0];
        continue;
      }
    } else {
      for (const int32_t c : children) cand[static_cast<size_t>(count++)] = c;
    }
    // The least enlargement; ties all kept.
    int32_t kept = 0;
    double best = kInfinite;
    for (int32_t i = 0; i < count; ++i) {
      const TMBR& cm = FNodeArr[static_cast<size_t>(cand[static_cast<size_t>(i)])].fmbr;
      const double v = cmpValue(TRNode::Area(unite(cm, mbr)) - TRNode::Area(cm));
      if (kept == 0 || v < best) {
        best = v;
        kept = 0;
        cand[static_cast<size_t>(kept++)] = cand[static_cast<size_t>(i)];
      } else if (v == best) {
        cand[static_cast<size_t>(kept++)] = cand[static_cast<size_t>(i)];
      }
    }
    // Several: the smallest area, the first one met on equal areas.
    int32_t chosen = cand[0];
    double bestArea = cmpValue(TRNode::Area(FNodeArr[static_cast<size_t>(chosen)].fmbr));
    for (int32_t i = 1; i < kept; ++i) {
      const int32_t c = cand[static_cast<size_t>(i)];
      const double a = cmpValue(TRNode::Area(FNodeArr[static_cast<size_t>(c)].fmbr));
      if (a < bestArea) {
        bestArea = a;
        chosen = c;
      }
    }
    node = chosen;
  }
  return node;
}

void TRtree::recomputeUp(int32_t node) {
  while (node >= 0) {
    TRNode& n = FNodeArr[static_cast<size_t>(node)];
    TMBR r = kEmptyMbr;
    if (n.FisLeaf) {
      for (const TRObject& o : n.FObjects) expand(r, o.mbr);
    } else {
      for (const int32_t c : n.FChildren) expand(r, FNodeArr[static_cast<size_t>(c)].fmbr);
    }
    if (r == n.fmbr) return;  // the ancestors were computed from this same rectangle
    n.fmbr = r;
    node = n.FParent;
  }
}

int32_t TRtree::chooseSplit() {
  constexpr int32_t N = kSplitCount;
  constexpr int32_t m = kRTreeMinEntries;
  // Rectangles of the first i + 1 entries (head) and of the entries from i on (tail).
  std::array<TMBR, N> head{};
  std::array<TMBR, N> tail{};
  auto sortAndSweep = [&](TAxis axis, TBound bound) {
    for (int32_t i = 0; i < N; ++i) perm[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    quickSort(perm, 0, N - 1, arr_mbr, axis, bound);
    TMBR r = kEmptyMbr;
    for (int32_t i = 0; i < N; ++i) {
      expand(r, arr_mbr[perm[static_cast<size_t>(i)]]);
      head[static_cast<size_t>(i)] = r;
    }
    r = kEmptyMbr;
    for (int32_t i = N - 1; i >= 0; --i) {
      expand(r, arr_mbr[perm[static_cast<size_t>(i)]]);
      tail[static_cast<size_t>(i)] = r;
    }
  };

  // The axis: the least sum of both groups' margins over the distributions of both sorts.
  double sums[2] = {0, 0};
  for (const TAxis axis : {TAxis::X, TAxis::Y}) {
    for (const TBound bound : {TBound::Left, TBound::Right}) {
      sortAndSweep(axis, bound);
      for (int32_t first = m; first <= N - m; ++first)
        sums[static_cast<int>(axis)] += marginOf(head[static_cast<size_t>(first - 1)]) +
                                        marginOf(tail[static_cast<size_t>(first)]);
    }
  }
  const TAxis axis = cmpValue(sums[1]) <= cmpValue(sums[0]) ? TAxis::Y : TAxis::X;

  // The distribution: the least overlap, then the least total area, the first one met on ties.
  bool found = false;
  double bestOverlap = kInfinite;
  double bestArea = kInfinite;
  int32_t bestFirst = m;
  for (const TBound bound : {TBound::Left, TBound::Right}) {
    sortAndSweep(axis, bound);
    for (int32_t first = m; first <= N - m; ++first) {
      const TMBR& g1 = head[static_cast<size_t>(first - 1)];
      const TMBR& g2 = tail[static_cast<size_t>(first)];
      const double ov = cmpValue(overlapOf(g1, g2));
      const double ar = cmpValue(TRNode::Area(g1) + TRNode::Area(g2));
      if (!found || ov < bestOverlap || (ov == bestOverlap && ar < bestArea)) {
        found = true;
        bestOverlap = ov;
        bestArea = ar;
        bestFirst = first;
        best_perm = perm;
      }
    }
  }
  return bestFirst;
}

int32_t TRtree::parentForSplit(int32_t node) {
  if (node != FRoot) return FNodeArr[static_cast<size_t>(node)].FParent;
  const int32_t root = newNode(false, FNodeArr[static_cast<size_t>(node)].FLevel + 1, kRTreeNoParent);
  FNodeArr[static_cast<size_t>(root)].FChildren.push_back(node);
  FNodeArr[static_cast<size_t>(node)].FParent = root;
  FRoot = root;
  ++FHeight;
  return root;
}

void TRtree::splitLeaf(int32_t node, const TRObject& extra) {
  {
    const TRNode& n = FNodeArr[static_cast<size_t>(node)];
    for (size_t i = 0; i < static_cast<size_t>(kRTreeMaxEntries); ++i) arr_obj[i] = n.FObjects[i];
  }
  arr_obj[kRTreeMaxEntries] = extra;
  for (size_t i = 0; i < static_cast<size_t>(kSplitCount); ++i) arr_mbr[i] = arr_obj[i].mbr;
  const int32_t first = chooseSplit();

  const int32_t parent = parentForSplit(node);
  const int32_t second = newNode(true, 0, parent);
  TRNode& a = FNodeArr[static_cast<size_t>(node)];
  TRNode& b = FNodeArr[static_cast<size_t>(second)];
  a.FObjects.clear();
  a.FLevel = 0;
  a.fmbr = kEmptyMbr;
  b.fmbr = kEmptyMbr;
  for (int32_t i = 0; i < kSplitCount; ++i) {
    const TRObject& o = arr_obj[best_perm[static_cast<size_t>(i)]];
    TRNode& to = i < first ? a : b;
    to.FObjects.push_back(o);
    expand(to.fmbr, o.mbr);
  }
  linkNewNode(parent, second);
}

int32_t TRtree::splitInner(int32_t node, int32_t extraChild) {
  {
    const TRNode& n = FNodeArr[static_cast<size_t>(node)];
    for (size_t i = 0; i < static_cast<size_t>(kRTreeMaxEntries); ++i) arr_node[i] = n.FChildren[i];
  }
  arr_node[kRTreeMaxEntries] = extraChild;
  for (size_t i = 0; i < static_cast<size_t>(kSplitCount); ++i)
    arr_mbr[i] = FNodeArr[static_cast<size_t>(arr_node[i])].fmbr;
  const int32_t first = chooseSplit();

  const int32_t parent = parentForSplit(node);
  const int32_t level = FNodeArr[static_cast<size_t>(node)].FLevel;
  const int32_t second = newNode(false, level, parent);
  FNodeArr[static_cast<size_t>(node)].FChildren.clear();
  FNodeArr[static_cast<size_t>(node)].fmbr = kEmptyMbr;
  for (int32_t i = 0; i < kSplitCount; ++i) {
    const int32_t c = arr_node[best_perm[static_cast<size_t>(i)]];
    const int32_t owner = i < first ? node : second;
    TRNode& to = FNodeArr[static_cast<size_t>(owner)];
    to.FChildren.push_back(c);
    expand(to.fmbr, FNodeArr[static_cast<size_t>(c)].fmbr);
    FNodeArr[static_cast<size_t>(c)].FParent = owner;
  }
  return second;
}

void TRtree::linkNewNode(int32_t parent, int32_t child) {
  // Each pass moves one level up; the root always has room after parentForSplit, so this ends
  // after at most Height + 1 passes.
  while (static_cast<int32_t>(FNodeArr[static_cast<size_t>(parent)].FChildren.size()) >= kRTreeMaxEntries) {
    child = splitInner(parent, child);
    parent = FNodeArr[static_cast<size_t>(child)].FParent;
  }
  FNodeArr[static_cast<size_t>(parent)].FChildren.push_back(child);
  FNodeArr[static_cast<size_t>(child)].FParent = parent;
  recomputeUp(parent);
}

void TRtree::findObjectsInArea(const TMBR& mbr, std::vector<TObject*>& obj) const {
  obj.clear();
  struct SearchScope {
    int32_t& counter;
    explicit SearchScope(int32_t& c) : counter(c) { ++counter; }
    ~SearchScope() { --counter; }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;
  } scope(FSearching);
  try {
    search(FRoot, mbr, obj);
  } catch (...) {
    obj.clear();  // no half answer (nor unfilled slots) when the filter raises
    throw;
  }
}

// Recursion depth is the tree's height, at most log6 of the entry count plus one.
void TRtree::search(int32_t node, const TMBR& mbr, std::vector<TObject*>& obj) const {
  const TRNode& n = FNodeArr[static_cast<size_t>(node)];
  if (n.FisLeaf) {
    // Every entry is written to the next free slot, and the slot is kept only for an entry that
    // is listed: no branch on the answer, which is unpredictable where entries straddle the box.
    const size_t base = obj.size();
    obj.resize(base + n.FObjects.size());
    TObject** out = obj.data() + base;
    size_t kept = 0;
    if (FFilter) {
      for (const TRObject& o : n.FObjects) {
        bool accept = TRNode::isIntersected(o.mbr, mbr);
        if (accept) FFilter(o.idx, accept);
        out[kept] = o.idx;
        kept += accept ? 1 : 0;
      }
    } else {
      for (const TRObject& o : n.FObjects) {
        out[kept] = o.idx;
        kept += TRNode::isIntersected(o.mbr, mbr) ? 1 : 0;
      }
    }
    obj.resize(base + kept);
    return;
  }
  for (const int32_t c : n.FChildren)
    if (TRNode::isIntersected(FNodeArr[static_cast<size_t>(c)].fmbr, mbr)) search(c, mbr, obj);
}

}  // namespace orvane
