// TLWShapeLine: vertices, bookkeeping, caches, bounds, style and drawing.
#include "shapes/ulwNativeShape_line.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/ulwMapUtil_geodesy.h"
#include "core/ulwMapUtil_geometry.h"
#include "core/ulwMapUtil_globals.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwSysUtils_hugepages.h"
#include "platform/lwThreads_scope.h"
#include "rendering/ulwGraphics.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_slab.h"
#include "shapes/ulwNativeShape_vcl.h"

namespace orvane {

namespace {

// Keeps a polyline's vertices and everything derived from them, and draws it. Each edit of the
// vertices ends in pathChanged, which drops the derived values and marks the caches stale. Update,
// unless an update scope holds it back, runs doPathChange, which projects the vertices to world
// points, works out the bounds and screen points and tells the handlers. World points are normally
// independent of the zoom, so a pan or zoom only recomputes the screen points, and Draw strokes
// those up to FDrawPoints. Vertices added in bulk share memory blocks that count their living
// vertices, and free functions at the end manage the line that follows a moving shape.
constexpr TAlphaColor kLineColor = ShapeColor(0xFFCD5C5C);
constexpr TAlphaColor kLineHoverColor = ShapeColor(0xFF44CA55);

}  // namespace

// =============================================================================================
// Construction

TLWShapeLine::TLWShapeLine(TLWShapeList* AOwner) : TLWShapeLine(AOwner, "TLWShapeLine") {}

TLWShapeLine::TLWShapeLine(TLWShapeList* AOwner, std::string AClassName) : TLWShape(AOwner, std::move(AClassName)) {
  FCOlor = kLineColor;
  FHoverColor = kLineHoverColor;
  FBorderColor = kNoShapeColor;
  FHoverBorder = kNoShapeColor;
  setZindexOrderClass(2);
}

// Built at the first call and then kept: a line with Id 7 in group "g" gets "g_line_7", a closed
// ring "g_gone_7". The weather group's name is derived from it, so it must stay the same for the
// line's whole life.
const std::string& TLWShapeLine::NameShapes() const {
  if (FNameShapes.empty())
    FNameShapes = getGroup()->Name() + (closedRing() ? "_gone_" : "_line_") + std::to_string(Id());
  return FNameShapes;
}

// FReady goes down first, so that doPathChange and the cache updates return at once if something
// still calls them while the vertices are being freed.
TLWShapeLine::~TLWShapeLine() {
  FReady = false;
  FPoints.clear();
}

// =============================================================================================
// Vertices

TLWPointLine* TLWShapeLine::Path(int32_t index) const {
  // The vertex stays owned by the line: the pointer returned is good only until that vertex is
  // deleted or the path replaced.
  if (index < 0 || index >= Count()) throw ERangeError("Path index out of range");
  return FPoints[static_cast<size_t>(index)].get();
}

// Only marks and drops, without projecting or drawing: the caller follows it with Update or runs
// inside inBatch. An index of -1 with pcNone stands for a change of the whole path.
void TLWShapeLine::pathChanged(int32_t index, TPathChange change) {
  FDistance = 0;
  FArea = 0;
  FCentroid = TLatLng{kShapeNotPlaced, kShapeNotPlaced};
  if (FExtras) FExtras->EncodedString.clear();
  FPathIndexChange = index;
  FPathChange = change;
  FPathModified = true;
  // Cleared on every change, so a caller that knows the new length, as setPoint does, must set it
  // again after this call.
  FLengthKept = false;
  if (FParentList != nullptr) FParentList->GeometryChanged();
  // A move of one vertex on a world cache that was right (or wrong only at that vertex) leaves
  // that vertex alone to project again.
  const bool cacheRight = !FWorldStale || FWorldMoved == index;
  // Say the cache is fresh and vertex 3 moves: FWorldMoved becomes 3. Moving 3 again keeps it,
  // since the cache is wrong only there. Moving 5 next gives -1, and all vertices are projected
  // again. The test must read FWorldStale before it is set below.
  FWorldMoved = change == pcMove && index >= 0 && index < Count() && cacheRight &&
                        World01Points.size() == FPoints.size()
                    ? index
                    : -1;
  FWorldStale = true;
  FBoundsStale = true;
}

namespace {

// A block of vertices made in bulk: this header, then the vertices side by side. The block goes
// with its last vertex. The vertices a file's reader gives at once (AddVertices), where they are
// a few, lie in the text blocks of the shapes (TLWTextSlab: 2 MiB pages filled side by side, one
// per thread), not on the general heap, whose growth takes the system's pages one by one: most
// lines and polygons of a large file have a few dozen vertices, and a first read of a million of
// them spent a fifth of its time in those faults. Other additions stay on the general heap, which
// hands the room of a freed block out again at once (the text blocks only once a whole block is
// free): a line rebuilt again and again keeps no room it gave back.
thread_local bool tVerticesInTextBlocks = false;

struct TPointBlock {
  // Vertices constructed in the block and not yet destroyed. It may stay at 0 only while the first
  // vertex is being made; afterwards reaching 0 frees the block.
  size_t Live = 0;
  uint32_t Bytes = 0;  // asked of the text blocks or, Huge, of the large blocks; 0: on the general heap
  bool Huge = false;   // a block of at least one huge page (aligned to it)
};
// The header's size rounded up to the vertex alignment, so that the first vertex behind it is
// aligned: a header of 16 bytes with an alignment of 8 stays 16, one of 20 would become 24.
constexpr size_t kBlockHeader = (sizeof(TPointBlock) + alignof(TLWPointLine) - 1) & ~(alignof(TLWPointLine) - 1);
static_assert(alignof(TLWPointLine) <= 8, "the text blocks align what they give to 8 bytes");
static_assert(sizeof(TLWPointLine) <= 64, "a vertex fills at most one cache line");
// Vertices per block: a block stays below the size the general allocator maps on its own, so the
// memory a line's vertices give back serves the next ones.
constexpr size_t kBlockPoints = (size_t{120} << 10) / sizeof(TLWPointLine);
// A batch of at least this many vertices (a route of thousands of points) takes blocks of one
// huge page each: a first read touches one page per 32,000 vertices instead of one per 64, and
// every such block is written whole from its start.
constexpr size_t kHugePage = kHugePageBytes;
constexpr size_t kHugeBlockPoints = (kHugePage - kBlockHeader) / sizeof(TLWPointLine);
// The vertices of such a batch left after its whole huge pages take one more, written in part,
// when they fill an eighth of it (256 KiB: one fault for 2 MiB instead of 64 or more); fewer
// go in ordinary blocks.
constexpr size_t kHugeTailPoints = kHugeBlockPoints / 8;
// Slots count from 1, because 0 marks a vertex allocated on its own, so the highest slot equals
// the number of vertices in a full block and has to fit the 16 bits of the index.
static_assert(kHugeBlockPoints <= UINT16_MAX && kBlockPoints <= UINT16_MAX, "a vertex's slot holds its place in its block");

// The size and kind are copied out before the header is destroyed, because they decide which
// allocator gets the memory back. Each block must return to the one it came from.
void freeBlock(TPointBlock* Block) noexcept {
  const bool huge = Block->Huge;
  const uint32_t bytes = Block->Bytes;
  Block->~TPointBlock();
  if (huge)
    FreeHugeBlock(Block, bytes);
  else if (bytes > 0)
    TLWTextSlab::Free(reinterpret_cast<char*>(Block), bytes);
  else
    ::operator delete(Block);
}

}  // namespace

namespace {

// The block of a vertex made in bulk (its slot not 0).
TPointBlock* blockOf(TLWPointLine* P, uint32_t Slot) noexcept {
  // Slot 1 lies directly behind the header, so slot 3 is two vertices further on: stepping back
  // two vertex sizes and then the header gives the start of the block.
  return reinterpret_cast<TPointBlock*>(reinterpret_cast<char*>(P) - (Slot - 1) * sizeof(TLWPointLine) -
                                        kBlockHeader);
}

}  // namespace

void TLWPointLineDelete::operator()(TLWPointLine* P) const noexcept {
  if (P == nullptr) return;
  // Read before the destructor runs, since the slot is part of the vertex and is needed afterwards
  // to find the block.
  const uint32_t slot = P->FSlot.Index;
  if (slot == 0) {
    delete P;
    return;
  }
  // A vertex from a block is only destroyed in place. Its memory goes when the count reaches 0, so
  // one surviving vertex keeps the whole block allocated.
  TPointBlock* block = blockOf(P, slot);
  P->~TLWPointLine();
  if (--block->Live == 0) freeBlock(block);
}

namespace {

// The texts of a vertex, those not empty, moved to the end of Texts; one the list has no room for
// is freed with its vertex. Few vertices have texts: kept out of the loop over them.
[[gnu::noinline]] void keepTexts(TLWPointLine& P, std::vector<std::string>& Texts) noexcept {
  for (TLWText* text : {&P.FText, &P.FManeuver}) {
    if (text->empty()) continue;
    try {
      Texts.push_back(text->release());
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace

void TLWShapeLine::freeVertices(TLWPointLinePtr* First, size_t N, std::vector<std::string>* OldTexts) noexcept {
  // As the deleter of each in turn, but a run of vertices of one block counted off its live ones
  // at once: a block is freed when the last of its vertices has gone, wherever they stood.
  TPointBlock* block = nullptr;
  // Vertices of the current run already destroyed but not yet taken off Live. For 500 neighbours
  // from one block the count is written once, 500 at a time, instead of 500 times.
  size_t gone = 0;
  const auto leave = [&] {
    if (block != nullptr && (block->Live -= gone) == 0) freeBlock(block);
  };
  constexpr size_t kAhead = 8;  // vertices asked of memory before their turn
  for (size_t i = 0; i < N; ++i) {
    if (i + kAhead < N) __builtin_prefetch(First[i + kAhead].get());
    // The smart pointers are left null, not removed: the caller still has to erase these entries
    // from the vector.
    TLWPointLine* p = First[i].release();
    if (p == nullptr) continue;
    // The texts are moved out before the vertex is destroyed below; after that there would be
    // nothing left to keep.
    if (OldTexts != nullptr && !(p->FText.empty() && p->FManeuver.empty())) keepTexts(*p, *OldTexts);
    const uint32_t slot = p->FSlot.Index;
    if (slot == 0) {
      delete p;
      continue;
    }
    TPointBlock* in = blockOf(p, slot);
    p->~TLWPointLine();
    if (in != block) {
      leave();
      block = in;
      gone = 0;
    }
    ++gone;
  }
  // The last run has no following block to trigger its count, so it is settled here. Without this
  // its block would never be freed.
  leave();
}

void TLWShapeLine::appendRaw(double Lat, double Lng, double Alt) {
  FPoints.emplace_back(new TLWPointLine(Lat, Lng, Alt));
}

template <typename F>
void TLWShapeLine::appendBlocks(size_t Count, F&& Make) {
  // With the room reserved, the emplace_back below cannot reallocate, so it cannot throw between
  // the making of a vertex and its being owned by the line.
  FPoints.reserve(FPoints.size() + Count);
  for (size_t done = 0; done < Count;) {
    // Whole huge pages while at least one is filled, then one in part for a large rest, the rest
    // in ordinary blocks.
    const bool huge =
        Count - done >= kHugeBlockPoints || (Count >= kHugeBlockPoints && Count - done >= kHugeTailPoints);
    // With 64-byte vertices and 2 MiB pages a huge block holds 32,767 vertices and an ordinary one
    // 1,920. A batch of 40,000 fills one huge block, and the other 7,233 exceed an eighth and take
    // a second. A batch of 35,000 leaves 2,233, which go into ordinary blocks of 1,920 and 313.
    const size_t n = huge ? std::min(Count - done, kHugeBlockPoints) : std::min(Count - done, kBlockPoints);
    TPointBlock* block;
    if (huge) {
      size_t bytes = kHugePage;
      void* memory = AllocateHugeBlock(bytes, kHugePage);  // a kept block may be larger
      block = new (memory) TPointBlock;
      // Stored from the variable after the allocation, not from kHugePage, because freeBlock has
      // to hand back the size really obtained.
      block->Bytes = static_cast<uint32_t>(bytes);
      block->Huge = true;
    } else {
      const auto bytes = static_cast<uint32_t>(kBlockHeader + n * sizeof(TLWPointLine));
      if (tVerticesInTextBlocks) {
        block = new (TLWTextSlab::Allocate(bytes)) TPointBlock;
        block->Bytes = bytes;
      } else {
        block = new (::operator new(bytes)) TPointBlock;
      }
    }
    char* slots = reinterpret_cast<char*>(block) + kBlockHeader;
    try {
      for (size_t i = 0; i < n; ++i, ++done) {
        const TLWVertex v = Make(done);
        auto* p = new (slots + i * sizeof(TLWPointLine)) TLWPointLine(v.Lat, v.Lng, v.Alt);
        // The slot is what later tells the deleter that this vertex lies in a block, and where. It
        // is set before the line owns the vertex; left at 0, the vertex would be passed to delete.
        p->FSlot.Index = static_cast<uint16_t>(i + 1);
        ++block->Live;
        FPoints.emplace_back(p);
      }
    } catch (...) {
      // The vertices made so far are the line's and free their block with the last of them.
      if (block->Live == 0) freeBlock(block);
      throw;
    }
  }
}

void TLWShapeLine::appendPairs(const double* Values, size_t Pairs) {
  appendBlocks(Pairs, [Values](size_t i) { return TLWVertex{Values[2 * i], Values[2 * i + 1], kShapeNoAltitude}; });
}

// Vertices off the globe are left out without an error, and -1 comes back when none is left.
// Otherwise the result is the index of the last vertex added. The first pass counts the valid ones
// because appendBlocks needs the exact number in advance.
int32_t TLWShapeLine::AddVertices(const TLWVertex* Vertices, size_t Count) {
  size_t valid = 0;
  for (size_t i = 0; i < Count; ++i) valid += OnGlobe(Vertices[i].Lat, Vertices[i].Lng) ? 1 : 0;
  if (valid == 0) return -1;
  tVerticesInTextBlocks = true;
  // Runs on an exception too. If the flag stayed set, later bulk additions on this thread would
  // also be taken from the text blocks.
  const TScopeExit heapAgain([] { tVerticesInTextBlocks = false; });
  if (valid == Count) {
    appendBlocks(Count, [Vertices](size_t i) { return Vertices[i]; });
  } else {
    // The valid ones only, in their order: the next valid vertex after the one made last.
    size_t next = 0;
    appendBlocks(valid, [&](size_t) {
      while (!OnGlobe(Vertices[next].Lat, Vertices[next].Lng)) ++next;
      return Vertices[next++];
    });
  }
  const int32_t index = this->Count() - 1;
  pathChanged(index, pcAdd);
  if (!FBeginUpdate && (FShowText || FEditable)) UpdateShapeText();
  Update();
  return index;
}

// Returns the new vertex's index, or -1 for a position off the globe, which changes nothing.
// Between BeginUpdate and EndUpdate the text is not refreshed and Update returns early, so the
// change is handled when the update ends.
int32_t TLWShapeLine::Add(double Lat, double Lng, double Alt) {
  if (!OnGlobe(Lat, Lng)) return -1;
  appendRaw(Lat, Lng, Alt);
  const int32_t index = Count() - 1;
  pathChanged(index, pcAdd);
  if (!FBeginUpdate && (FShowText || FEditable)) UpdateShapeText();
  Update();
  return index;
}

// On success the line owns P; on -1 ownership stays with the caller. The search for a duplicate
// walks all vertices, so adding many objects this way costs quadratic time.
int32_t TLWShapeLine::Add(TLWPointLine* P) {
  if (P == nullptr || !OnGlobe(P->FLat, P->FLng)) return -1;
  // An object already owned here would be freed twice.
  for (const auto& p : FPoints)
    if (p.get() == P) return -1;
  FPoints.emplace_back(P);
  const int32_t index = Count() - 1;
  pathChanged(index, pcAdd);
  if (!FBeginUpdate && (FShowText || FEditable)) UpdateShapeText();
  Update();
  return index;
}

void TLWShapeLine::inBatch(const std::function<void()>& fn) {
  TLWShapes* group = getGroup();
  // Locals are destroyed in reverse order, so the group's scope ends before the line's. Update
  // does nothing while the group is still updating, and with the opposite order the line's closing
  // Update would be lost.
  const auto updating = UpdateScope(*this);
  const auto groupUpdating = UpdateScope(*group, false);
  fn();
}

void TLWShapeLine::pointsAdded() {
  // With the world points emptied, their number no longer matches the vertices, which forces a
  // full projection.
  World01Points.clear();
  FXYPoints.clear();
  pathChanged(-1, pcNone);
  if (FShowText || FEditable) UpdateShapeText();
}

// All values are checked before the first is added, so a bad pair leaves the line as it was. The
// result is the index of the last vertex, -1 if the line is still empty.
int32_t TLWShapeLine::Add(const std::vector<double>& Values) {
  if (Values.size() % 2 != 0) throw EIncompleteData();
  for (size_t i = 0; i < Values.size(); i += 2)
    if (!OnGlobe(Values[i], Values[i + 1])) throw EArgumentException("invalid coordinate");
  inBatch([&] {
    appendPairs(Values.data(), Values.size() / 2);
    pointsAdded();
  });
  return Count() - 1;
}

void TLWShapeLine::appendFilled(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill) {
  const size_t before = FPoints.size();
  constexpr size_t kChunk = 256;
  double chunk[2 * kChunk];
  try {
    appendBlocks(Points, [&](size_t i) {
      const size_t k = i % kChunk;
      // Relies on appendBlocks asking for the indices in rising order, each once. For 600 points
      // Fill is called at 0, 256 and 512, for 256, 256 and 88 pairs.
      if (k == 0) Fill(chunk, std::min(kChunk, Points - i));
      if (!OnGlobe(chunk[2 * k], chunk[2 * k + 1])) throw EArgumentException("invalid coordinate");
      return TLWVertex{chunk[2 * k], chunk[2 * k + 1], kShapeNoAltitude};
    });
  } catch (...) {
    // Whether Fill threw or a coordinate was refused, the vertices appended so far are removed,
    // which frees their blocks, and the earlier path stands unchanged.
    FPoints.erase(FPoints.begin() + static_cast<std::ptrdiff_t>(before), FPoints.end());
    throw;
  }
}

int32_t TLWShapeLine::AddPairs(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill) {
  inBatch([&] {
    appendFilled(Points, Fill);
    pointsAdded();
  });
  return Count() - 1;
}

int32_t TLWShapeLine::ReplacePairs(size_t Points, const std::function<void(double* Pairs, size_t N)>& Fill,
                                   std::vector<std::string>* OldTexts) {
  inBatch([&] {
    // The new vertices after the old ones, then the old ones cleared away.
    const size_t before = FPoints.size();
    // Appending comes first so that a failure in Fill leaves the old path whole. The price is that
    // both paths are in memory for a moment.
    appendFilled(Points, Fill);
    clearFirst(before, OldTexts);
    pointsAdded();
  });
  return Count() - 1;
}

// Takes over latitudes and longitudes only: altitudes and texts are not copied. Given the line
// itself, it appends its path a second time.
int32_t TLWShapeLine::Add(const TLWShapeLine* line) {
  if (line == nullptr) return -1;
  // A copy first: the line may be this one.
  std::vector<double> pts;
  pts.reserve(line->FPoints.size() * 2);
  for (const auto& p : line->FPoints) {
    pts.push_back(p->FLat);
    pts.push_back(p->FLng);
  }
  inBatch([&] {
    appendPairs(pts.data(), pts.size() / 2);
    pointsAdded();
  });
  return Count() - 1;
}

void TLWShapeLine::Insert(int32_t index, double Lat, double Lng, double Alt) {
  // An index equal to Count() is allowed and appends. A bad index throws, whereas a position off
  // the globe is silently ignored.
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  if (!OnGlobe(Lat, Lng)) return;
  TLWPointLinePtr p(new TLWPointLine(Lat, Lng, Alt));
  p->FTime = Now();
  FPoints.insert(FPoints.begin() + index, std::move(p));
  pathChanged(index, pcAdd);
  if (FShowText || FEditable) UpdateShapeText();
  Update();
}

void TLWShapeLine::setPoint(int32_t index, double Lat, double Lng, double Alt) {
  if (index < 0 || index >= Count() || !OnGlobe(Lat, Lng)) return;
  TLWPointLine& p = *FPoints[static_cast<size_t>(index)];
  // A known length follows from the two segments about the vertex, before and after the move.
  double length = FDistance;
  const auto segmentsAbout = [&] {
    double km = 0;
    if (index > 0) {
      const TLWPointLine& a = *FPoints[static_cast<size_t>(index - 1)];
      km += DistanceFrom(a.FLat, a.FLng, p.FLat, p.FLng);
    }
    if (index + 1 < Count()) {
      const TLWPointLine& b = *FPoints[static_cast<size_t>(index + 1)];
      km += DistanceFrom(p.FLat, p.FLng, b.FLat, b.FLng);
    }
    return km;
  };
  const bool known = length > 0;
  // With a length of 10 km and segments of 2 and 3 km about the vertex, 5 remain. If the segments
  // measure 1 and 3.5 km after the move, the new length is 9.5 km, found without walking the other
  // vertices. The first and last vertex have just one segment.
  if (known) length -= segmentsAbout();
  p.FLat = Lat;
  p.FLng = Lng;
  p.FAlt = Alt;
  if (known) length += segmentsAbout();
  pathChanged(index, pcMove);
  // Has to follow pathChanged, which zeroes the distance and FLengthKept. A length of 0 means not
  // known, so a result that is not positive is left to be computed afresh.
  if (known && length > 0) {
    FDistance = length;
    FLengthKept = true;
    FVertexDistancesStale = true;
  }
  Update();
}

void TLWShapeLine::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  FPoints.erase(FPoints.begin() + index);
  pathChanged(index, pcDelete);
  if (FShowText || FEditable) UpdateShapeText();
  Update();
}

void TLWShapeLine::Clear() { clearFirst(FPoints.size()); }

// Frees the first N vertices, or all of them if N is larger, and hands their texts to OldTexts
// when one is given. The caches are reset in any case, also when vertices remain.
void TLWShapeLine::clearFirst(size_t N, std::vector<std::string>* OldTexts) {
  const bool arrows = FReady && FShowDirection;
  inBatch([&] {
    // Lowered before the batch ends, because doPathChange would otherwise rebuild the arrows in
    // the middle of the clearing; buildDirection is called once afterwards instead.
    if (arrows) FShowDirection = false;
    N = std::min(N, FPoints.size());
    freeVertices(FPoints.data(), N, OldTexts);
    if (N == FPoints.size()) FPoints.clear();
    else FPoints.erase(FPoints.begin(), FPoints.begin() + static_cast<std::ptrdiff_t>(N));
    pathChanged(-1, pcNone);
    World01Points.clear();
    FXYPoints.clear();
    MaxWorldXYPoints = 0;
    MaxDrawPoints = -1;
    FDrawPoints = -1;
    // A value above 99 makes UpdateXYPoints go through the world points again before using them.
    ZoomWorldXYPoints = 100;
  });
  // The arrows go with the vertices.
  if (arrows) buildDirection();
}

void TLWShapeLine::SetPath(const std::vector<double>& Values) {
  // A trailing value without its partner is ignored.
  const int32_t k = static_cast<int32_t>(Values.size() / 2) - 1;
  if (k < 1) return;
  for (int32_t j = 0; j <= k; ++j)
    if (!OnGlobe(Values[2 * j], Values[2 * j + 1])) return;
  inBatch([&] {
    if (Count() > k + 1) FPoints.clear();
    while (Count() < k + 1) appendRaw(0, 0, kShapeNoAltitude);
    for (int32_t j = 0; j <= k; ++j) {
      FPoints[static_cast<size_t>(j)]->FLat = Values[2 * j];
      FPoints[static_cast<size_t>(j)]->FLng = Values[2 * j + 1];
    }
    appendRaw(Values[0], Values[1], kShapeNoAltitude);
    pathChanged(-1, pcNone);
  });
}

// The search includes index itself, so to step on from a hit the caller passes the hit plus one. A
// negative index starts at the first vertex.
int32_t TLWShapeLine::NextIndexInstruction(int32_t index) const {
  for (int32_t i = std::max(index, 0); i < Count(); ++i)
    if (!FPoints[static_cast<size_t>(i)]->FText.empty()) return i;
  return -1;
}

// The state is a flag and not a count, so the first EndUpdate ends it however often this was
// called. Weather that is showing is taken off and remembered, because it belongs to the path
// about to change.
void TLWShapeLine::BeginUpdate() {
  FBeginUpdate = true;
  if (FWeatherGroupMade && !FStateShowWeather && getShowWeather()) {
    FStateShowWeather = true;
    setShowWeather(false);
  }
}

void TLWShapeLine::EndUpdate() {
  FBeginUpdate = false;
  // Comes before the weather is switched on again, so that the weather job starts from the
  // finished path.
  Update();
  if (FStateShowWeather) {
    FStateShowWeather = false;
    if (FReady) setShowWeather(true);
  }
}

TLWShapes* TLWShapeLine::weatherGroup(bool Create) {
  const std::string name = NameShapes() + "-weather";
  TLWShapesGroup* manager = getOwnerShapes();
  // Without Create nothing is ever made: null comes back when this line has made no weather group
  // or the manager no longer has it. That lets the queries below run freely on lines that never
  // showed weather.
  if (!Create && (!FWeatherGroupMade || !manager->isExistsShapes(name))) return nullptr;
  TLWShapes* group = manager->getShapes(name);
  if (!FWeatherGroupMade) {
    FWeatherGroupMade = true;
    group->setShow(false);
  }
  return group;
}

bool TLWShapeLine::getShowWeather() {
  TLWShapes* group = weatherGroup(false);
  return group != nullptr && group->Show() && group->Visible() && group->Markers()->Count() > 0;
}

void TLWShapeLine::setShowWeather(bool Value) {
  // While a weather job is still held, requests are ignored in both directions; doWeatherComplete
  // lets it go.
  if (FThreadWeatherRoute) return;
  TLWShapes* group = weatherGroup(Value);
  if (group == nullptr) return;
  group->Clear();
  group->setShow(Value);
  if (Value) startWeatherJob(group);
}

int32_t TLWShapeLine::WeatherStationCount() {
  TLWShapes* group = weatherGroup(false);
  return group != nullptr ? group->Markers()->Count() : 0;
}

void TLWShapeLine::doWeatherComplete() {
  // Released before the handler is called, so that the handler can itself ask for the weather
  // again.
  FThreadWeatherRoute.reset();
  if (OnWeatherComplete) called(OnWeatherComplete)(this);
}

// =============================================================================================
// Path-change processing and caches

void TLWShapeLine::doPathChange() {
  // Styled meanwhile, the line reports its path once the sheet is released (UpdateStyle, Draw).
  if (TLWCartoStyles::isStyling(this)) return;
  // FPathModified stays set on this exit, so a change made before the line is ready is handled by
  // a later Update or Draw.
  if (!FPathModified || !FReady) return;
  if (FExtras) FExtras->EncodedString.clear();
  // FLengthKept spares the distance that setPoint adjusted, for this one pass only.
  if (!FLengthKept) FDistance = 0;
  FLengthKept = false;
  FArea = 0;
  FCentroid = TLatLng{kShapeNotPlaced, kShapeNotPlaced};
  FParentList->ChangeBounds();
  if (!UpdateWorldXYPoints()) return;
  getBounds();
  // Cleared before the handlers run: one that calls Update without altering the path then does not
  // start this processing again.
  FPathModified = false;
  if (FShowDirection) rebuildDirection();
  TLWShapesGroup* manager = getOwnerShapes();
  if (manager->FFreeHand) return;
  notify(kMsgShapePathChange);
  // The line's own handler takes the place of the manager's; the two are not both called.
  if (OnShapePathChange) called(OnShapePathChange)(this);
  else if (manager->OnShapePathChange) manager->OnShapePathChange(this);
}

void TLWShapeLine::Update() {
  TLWShapes* group = getGroup();
  if (FBeginUpdate || group->UpdateCount() > 0 || group->owner()->UpdateCount() > 0) return;
  if (FPathModified && FReady) doPathChange();
  TLWShape::Update();
}

void TLWShapeLine::updateMeterPixels() {
  if (FWorldInfo == nullptr) return;
  const TLWWorldInfo& w = *FWorldInfo;
  // FNextZoom, when not 0, takes precedence over the current zoom. Otherwise the scale factor
  // counts as hundredths of a level: zoom 10 with a factor of 50 gives 10.5.
  const double z = w.FNextZoom != 0 ? w.FNextZoom : w.Zoom() + w.FZoomScaleFactor / 100.0;
  double lat = FLat;
  if (lat == kShapeNotPlaced && !FPoints.empty()) lat = FPoints.front()->FLat;
  if (!std::isfinite(lat) || lat == kShapeNotPlaced) lat = 0;
  // Metres per pixel at this latitude and zoom. At latitude 0 and zoom 10 it is 156543.03392 /
  // 1024, about 152.9, so a weight of 1000 metres covers about 6.5 pixels before rounding.
  const double m = std::cos(lat * 0.017453292519943295) * 156543.03392 / std::pow(2.0, z);
  // Written as a negation so that NaN ends here too, instead of reaching the divisions below.
  if (!(m > 0)) {
    FMeterPixelWeight = FMeterPixelBorder = 0;
    return;
  }
  FMeterPixelWeight = SafeRound32(FWeight / m);
  FMeterPixelBorder = SafeRound32(FBorderSize / m);
}

bool TLWShapeLine::UpdateWorldXYPoints() {
  // Having nothing to project counts as success, so doPathChange carries on and still reports the
  // change.
  if (!FReady || FPoints.empty() || FWorldInfo == nullptr) return true;
  TLWWorldInfo& w = *FWorldInfo;
  const bool projected = static_cast<bool>(w.OnProjectionLatLngToXY());
  // World pixels of a projection callback belong to one zoom and tile size.
  const bool callbackStale = projected && (ZoomWorldXYPoints != w.Zoom() || TileWorldXYPoints != w.TileSize() ||
                                           w.FChangeProjection);
  // Without a projection callback the points lie between 0 and 1 whatever the zoom, so only a
  // change of the vertices makes them stale.
  if (!FWorldStale && !callbackStale && static_cast<int32_t>(World01Points.size()) == Count()) return true;
  const int32_t moved = FWorldMoved;
  FWorldMoved = -1;
  if (moved >= 0 && moved < Count() && !projected && World01Points.size() == FPoints.size()) {
    // One vertex moved: the others keep their world points.
    const TLWPointLine& p = *FPoints[static_cast<size_t>(moved)];
    w.LatLngTo_0_1_WorldMercator(p.FLat, p.FLng, World01Points[static_cast<size_t>(moved)]);
    if (FMeterWeight) updateMeterPixels();
    FWorldStale = false;
    FScreenStale = true;
    ++FWorldCacheBuilds;
    return true;
  }
  World01Points.resize(FPoints.size());
  for (size_t i = 0; i < FPoints.size(); ++i) {
    const TLWPointLine& p = *FPoints[i];
    if (projected) {
      int64_t x = 0, y = 0;
      w.LatLngToWorldXY(p.FLat, p.FLng, x, y);
      World01Points[i] = TDPoint{static_cast<double>(x), static_cast<double>(y)};
    } else {
      w.LatLngTo_0_1_WorldMercator(p.FLat, p.FLng, World01Points[i]);
    }
  }
  ZoomWorldXYPoints = w.Zoom();
  TileWorldXYPoints = static_cast<float>(w.TileSize());
  if (FMeterWeight) updateMeterPixels();
  MaxWorldXYPoints = Count();
  FXYPoints.resize(FPoints.size());
  FWorldStale = false;
  // The screen points are computed from these, so every rebuild of the world points must make them
  // stale as well.
  FScreenStale = true;
  ++FWorldCacheBuilds;
  return true;
}

void TLWShapeLine::UpdateXYPoints() {
  if (!FReady || FWorldInfo == nullptr) return;
  TLWWorldInfo& w = *FWorldInfo;
  const int32_t high = static_cast<int32_t>(FXYPoints.size()) - 1;
  // The usual way out when nothing changed: caches right, enough points for the part to draw, and
  // the view at the same place and size as at the last build.
  if (!FScreenStale && !FWorldStale && high >= FDrawPoints && w.FLeft == LeftWorld && w.FTop == TopWorld &&
      w.FWidth == WidthWorld && w.FHeight == HeightWorld)
    return;
  if (FEditable || FLineType == ltDot || FLineType == ltDotLine || MaxWorldXYPoints < 1 || ZoomWorldXYPoints > 99 ||
      high < FDrawPoints || TileWorldXYPoints != w.TileSize() || w.FChangeProjection || FWorldStale ||
      w.OnProjectionLatLngToXY()) {
    if (!UpdateWorldXYPoints()) return;
  }
  // A hidden line or one out of view is not computed. The remembered view is left alone on these
  // exits, so the work is done at a later call once the line can be seen. Forced bounds skip both
  // tests.
  if (!forceBoundsOfManager()) {
    if (!getVisible()) return;
    if (FBoundsStale) boundsFromVertices();
    if (!boundsInView() && !FEditable) return;
  }
  LeftWorld = w.FLeft;
  TopWorld = w.FTop;
  WidthWorld = w.FWidth;
  HeightWorld = w.FHeight;
  if (FPoints.empty() || World01Points.size() != FPoints.size()) {
    FXYPoints.clear();
    return;
  }
  FXYPoints.resize(FPoints.size());
  const bool projected = static_cast<bool>(w.OnProjectionLatLngToXY());
  // Turns world points into pixels: a tile size of 256 and a P2Zoom of 8 give 2048, so X = 0.5
  // lies at 1024 and, with FLeft at 1000, at 24 on the screen. Points from a projection callback
  // are pixels already and take the factor 1.
  const double g = static_cast<double>(w.TileSize()) * w.P2Zoom();
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 0; i < World01Points.size(); ++i) {
    const TDPoint& wp = World01Points[i];
    const int32_t x = ScreenPixel(WorldPixel(wp.X, projected ? 1.0 : g) - w.FLeft);
    const int32_t y = ScreenPixel(WorldPixel(wp.Y, projected ? 1.0 : g) - w.FTop);
    FXYPoints[i] = TPoint{x, y};
    // The box starts at the first vertex, wherever it lies.
    if (i == 0) {
      minX = maxX = x;
      minY = maxY = y;
    } else {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  FX = minX;
  FY = minY;
  MaxDrawPoints = Count() - 1;
  // The index of the last vertex to draw, not a number of vertices: five vertices at 50 percent
  // give 4 * 50 / 100 = 2, so two segments are drawn. The division rounds down.
  FDrawPoints = FVisiblePercentage >= 100 ? MaxDrawPoints : MaxDrawPoints * FVisiblePercentage / 100;
  const int32_t width = maxX - minX, height = maxY - minY;
  if (width != FW) setWidth(width);
  if (height != FH) setHeight(height);
  FMinimalSize = FMeterWeight ? FMeterPixelWeight > 0 : FWeight > 0;
  FLeft = FX;
  FTop = FY;
  FScreenStale = false;
  ++FScreenCacheBuilds;
}

bool TLWShapeLine::forceBoundsOfManager() const { return getOwnerShapes()->FForceBounds; }

bool TLWShapeLine::boundsInView() const {
  if (FWorldInfo == nullptr) return false;
  const TLWWorldInfo& w = *FWorldInfo;
  return !(FSouthWestLatitude > w.FNorthEastLatitude || FNorthEastLatitude < w.FSouthWestLatitude ||
           FSouthWestLongitude > w.FNorthEastLongitude || FNorthEastLongitude < w.FSouthWestLongitude);
}

void TLWShapeLine::boundsFromVertices() {
  if (FPoints.empty()) return;
  // Each limit starts at the opposite end of its range, so the first vertex replaces all four.
  double s = 90, n = -90, wst = 180, e = -180;
  for (const auto& p : FPoints) {
    s = std::min(s, p->FLat);
    n = std::max(n, p->FLat);
    wst = std::min(wst, p->FLng);
    e = std::max(e, p->FLng);
  }
  FSouthWestLatitude = s;
  FSouthWestLongitude = wst;
  FNorthEastLatitude = n;
  FNorthEastLongitude = e;
  // The line's own position is the middle of its box, not a vertex: latitudes from 10 to 20 give
  // 15.
  FLat = s + (n - s) / 2;
  FLng = wst + (e - wst) / 2;
  FBoundsStale = false;
}

void TLWShapeLine::getBounds() {
  if (!FReady || FPoints.empty()) return;
  if (FBoundsStale) boundsFromVertices();
  UpdateXYPoints();
  FIsInView = boundsInView();
}

bool TLWShapeLine::isInBox(double Lat, double Lng) const {
  if (FPoints.empty()) return false;
  double s = FSouthWestLatitude, n = FNorthEastLatitude, wst = FSouthWestLongitude, e = FNorthEastLongitude;
  // A const method cannot refresh the stored bounds, so stale ones are worked out here for this
  // one answer and the flag stays as it is.
  if (FBoundsStale) {
    s = wst = 1e9;
    n = e = -1e9;
    for (const auto& p : FPoints) {
      s = std::min(s, p->FLat);
      n = std::max(n, p->FLat);
      wst = std::min(wst, p->FLng);
      e = std::max(e, p->FLng);
    }
  }
  return Lat >= s && Lat <= n && Lng >= wst && Lng <= e;
}

// =============================================================================================
// View tests

bool TLWShapeLine::ShowOnMap(bool /*isMoving*/) {
  if (FBoundsStale) boundsFromVertices();
  FIsInView = !FPoints.empty() && boundsInView();
  bool result = FIsInView && getVisible() && FWeight > 0;
  if (result) UpdateXYPoints();
  TLWShapesGroup* manager = getOwnerShapes();
  // Overrides the earlier result, so with forced bounds a master manager gets true even for a line
  // that is hidden or out of view.
  if (manager->IsMaster() && manager->FForceBounds) result = true;
  return result;
}

bool TLWShapeLine::isInArea(double SWALat, double SWALng, double NEALat, double NEALng) {
  if (FBoundsStale) boundsFromVertices();
  // Overwrites the line's view flag with the answer for the given area, which need not be the
  // map's view.
  FIsInView = !FPoints.empty() && !(FSouthWestLatitude > NEALat || FNorthEastLatitude < SWALat ||
                                    FSouthWestLongitude > NEALng || FNorthEastLongitude < SWALng);
  return FIsInView;
}

bool TLWShapeLine::isMinimalSize() {
  bool result = FMeterWeight ? FMeterPixelWeight > 0 : FWeight > 0;
  // While the map moves, lines with many vertices are passed over: with a limit of 100, a line of
  // 99 vertices still counts and one of 100 does not.
  if (result && getOwnerShapes()->FIsMoving) result = Count() < FParentList->MaxPointsShowOnMove();
  FMinimalSize = result;
  return result;
}

// =============================================================================================
// Style

void TLWShapeLine::rebuildDash() {
  // The entries alternate dash and gap, in multiples of the weight. With a weight of 4, psDot
  // gives 2, 8, 2, 8 and psDash 16, 8, 16, 8, so the pattern has to be rebuilt whenever the weight
  // changes.
  const float w = static_cast<float>(FWeight);
  const float half = static_cast<float>(FWeight / 2);
  switch (FPenStyle) {
    case psSolid:
      FDashStyle.clear();
      break;
    case psDot:
      FDashStyle = {half, 2 * w, half, 2 * w};
      break;
    case psDash:
      FDashStyle = {4 * w, 2 * w, 4 * w, 2 * w};
      break;
    case psDashDot:
      FDashStyle = {half, 2 * w, 4 * w, 2 * w};
      break;
    default:
      break;  // a user pattern is kept
  }
}

void TLWShapeLine::setWeight(int32_t Value) {
  FWeight = Value;
  if (FMeterWeight) updateMeterPixels();
  if (FPenStyle != psSolid && FPenStyle != psUserStyle) rebuildDash();
  Update();
}

void TLWShapeLine::setMeterWeight(bool Value) {
  FMeterWeight = Value;
  if (Value) updateMeterPixels();
}

void TLWShapeLine::setPenStyle(TPenStyle Value) {
  if (Value == FPenStyle) return;
  FPenStyle = Value;
  rebuildDash();
  Update();
}

// The pattern is stored under any pen style, and changing to psUserStyle afterwards keeps it,
// while changing to a built-in style replaces it. An odd number of entries above one throws and
// leaves the stored pattern alone.
void TLWShapeLine::setCustomDash(const TDashStyle& Dash) {
  if (Dash.size() >= 2) {
    if (Dash.size() % 2 != 0) {
      if (FPenStyle == psUserStyle) FPenStyle = psSolid;
      throw EIncompleteData();
    }
    FDashStyle = Dash;
    if (FPenStyle == psUserStyle) Update();
  } else if (FPenStyle == psUserStyle) {
    FPenStyle = psSolid;
  }
}

void TLWShapeLine::setLineType(TLWLineType Value) {
  if (Value == FLineType) return;
  FLineType = Value;
  if (Value == ltStraight || Value == ltBezier) {
    FShowText = FPrevShowText;
  } else if (!FEditable) {
    FPrevShowText = FShowText;
    FShowText = true;
  }
  Update();
}

void TLWShapeLine::setBorderColor(TAlphaColor Value) {
  FBorderColor = Value;
  Update();
}

void TLWShapeLine::setBorderSize(int32_t Value) {
  FBorderSize = Value;
  if (FMeterWeight) updateMeterPixels();
  Update();
}

void TLWShapeLine::setHoverBorder(TAlphaColor Value) {
  FHoverBorder = Value;
  Update();
}

void TLWShapeLine::setVisiblePercentage(int32_t Value) {
  Value = std::clamp(Value, 0, 100);
  if (Value == FVisiblePercentage) return;
  FVisiblePercentage = Value;
  FDrawPoints = std::min(MaxDrawPoints, MaxDrawPoints * Value / 100);
  if (Value == 100) UpdateShapeText();
  TLWShape::Update();
}

void TLWShapeLine::setAccuracyDraw(double Value) {
  if (Value == FAccuracyDraw) return;
  FAccuracyDraw = Value;
  FPathModified = true;
  Update();
}

void TLWShapeLine::setAccuracyScaleZoom(int32_t Value) {
  if (Value == FAccuracyScaleZoom) return;
  FAccuracyScaleZoom = Value;
  FPathModified = true;
  Update();
}

void TLWShapeLine::setVisible(bool Value) {
  const bool was = FVisible;
  TLWShape::setVisible(Value);
  if (Value && !was) {
    // Hiding emptied the caches, so a line shown again is treated as changed and projects its
    // vertices anew.
    FPathModified = true;
    FWorldStale = true;
  } else if (!Value && was) {
    // A hidden line holds no projected points, which saves their memory; the vertices themselves
    // stay.
    World01Points.clear();
    FXYPoints.clear();
    MaxWorldXYPoints = 0;
    ZoomWorldXYPoints = 100;
    FWorldStale = true;
    FScreenStale = true;
  }
}

void TLWShapeLine::CheckStyleUpdate() {
  if (FBeginUpdate) return;
  TLWShape::CheckStyleUpdate();
}

void TLWShapeLine::UpdateStyle() {
  TLWShape::UpdateStyle();
  // doPathChange returns early while a style sheet is being applied to the line; a change held
  // back that way is caught up here.
  if (FPathModified) doPathChange();
}

void TLWShapeLine::SaveState() {
  if (getOwnerShapes()->FShapeBringToFront == this) return;
  TLWShape::SaveState();
  TLineExtras& saved = extras();
  saved.SavedLine = true;
  saved.SavedPenStyle = FPenStyle;
  saved.SavedDash = FDashStyle;
  saved.SavedMeterWeight = FMeterWeight;
}

void TLWShapeLine::RestoreState() {
  TLWShape::RestoreState();
  if (!FExtras || !FExtras->SavedLine) return;
  // Written to the fields directly, since the setters would rebuild the dash and call Update in
  // between. The saved values are kept, so the same state can be restored again.
  FPenStyle = FExtras->SavedPenStyle;
  FDashStyle = FExtras->SavedDash;
  FMeterWeight = FExtras->SavedMeterWeight;
}

// =============================================================================================
// Drawing and hover

double TLWShapeLine::displayScale() const {
  return FWorldInfo != nullptr && FWorldInfo->FScale > 0 ? FWorldInfo->FScale : 1.0;
}

int32_t TLWShapeLine::strokeWidth() {
  const double s = getScale() * displayScale();
  const int32_t w = FMeterWeight ? FMeterPixelWeight : SafeRound32(FWeight * s);
  // At least one pixel, so that a thin line scaled down does not disappear.
  return std::max(w, 1);
}

TLWShapeLine::TDrawLook TLWShapeLine::drawLook() {
  const double s = getScale() * displayScale();
  TDrawLook look;
  look.Width = strokeWidth();
  const bool hot = FHover || FSelected;
  look.Border = FBorderSize > 0 ? (hot ? FHoverBorder : FBorderColor) : kNoShapeColor;
  look.BorderWidth = FMeterWeight ? FMeterPixelBorder : SafeRound32(s * FBorderSize + look.Width);
  look.Color = hot && FHoverColor != kNoShapeColor ? FHoverColor : FCOlor;
  return look;
}

void TLWShapeLine::drawPens(TLWCanvas& Canvas, const TDrawLook& Look, TStrokeBrush& BorderPen,
                            TStrokeBrush& LinePen) {
  Canvas.StylePolyline(Look.BorderWidth, Look.Border, psSolid);
  // Copied before the canvas pen is styled again for the line itself; the canvas is left with the
  // line's pen.
  BorderPen = Canvas.Pen();
  Canvas.StylePolyline(Look.Width, Look.Color, FPenStyle);
  if (FPenStyle == psUserStyle) Canvas.Pen().SetCustomDash(FDashStyle, 0);
  LinePen = Canvas.Pen();
}

void TLWShapeLine::Draw() {
  if (FPathModified && FReady) doPathChange();
  UpdateXYPoints();
  TRect rect{FX, FY, FX + getWidth(), FY + getHeight()};
  const int32_t high = static_cast<int32_t>(FXYPoints.size()) - 1;
  // At least one whole segment is needed, and the screen points must reach the last vertex to
  // draw, since FDrawPoints is used as an index below.
  if (FVisiblePercentage < 1 || FDrawPoints < 1 || high < FDrawPoints || FECCanvas == nullptr) return;
  TLWCanvas& canvas = *FECCanvas;
  FLastDrawPoint = FXYPoints[static_cast<size_t>(FDrawPoints)];
  TLWShapesGroup* manager = getOwnerShapes();
  // While the map moves, lists of 50 shapes or more skip the drawing handlers to keep the movement
  // fluent; strokes and labels are still drawn.
  const bool events = !(manager->FIsMoving && FParentList->Count() >= 50);
  if (events) {
    fireBeforeDraw(canvas, rect);
  }
  if (FLineType != ltDot) {
    const TDrawLook look = drawLook();
    const int32_t w = look.Width, bw = look.BorderWidth;
    const TAlphaColor border = look.Border, c = look.Color;
    canvas.SaveCanvas();
    TStrokeBrush borderPen, linePen;
    drawPens(canvas, look, borderPen, linePen);
    FStrokedSegments = 0;
    if (FLineType == ltStraight && drawDragged(canvas, borderPen, linePen)) {
      canvas.RestoreCanvas();
    } else {
      // Stroked before the line, which then covers its middle.
      if (border != kNoShapeColor) {
        canvas.StylePolyline(bw, border, psSolid);
        canvas.setOpacity(FOpacity);
        canvas.Polyline(FXYPoints, FDrawPoints, 0, FDashStyle, psSolid, false);
        FStrokedSegments += FDrawPoints;
      }
      canvas.StylePolyline(w, c, FPenStyle);
      canvas.setOpacity(FOpacity);
      FStrokedSegments += FDrawPoints;
      if (FLineType == ltBezier) {
#if LW_VCL
        canvas.Poly(true, FXYPoints, FDrawPoints, w, c, FPenStyle, FDashStyle, 0);
#else
        canvas.PolyBezier(FXYPoints, FDrawPoints);
#endif
      } else {
        canvas.Polyline(FXYPoints, FDrawPoints, 0, FDashStyle, FPenStyle, false);
      }
      canvas.RestoreCanvas();
    }
  }
  // Brought back to plain values so that the handler and the label below do not inherit the line's
  // dash or opacity.
  canvas.setPenStyle(psSolid);
  canvas.setOpacity(100);
  if (events) {
    fireAfterDraw(canvas, rect);
  }
  FParentList->DrawLabel(canvas, rect, this);
}

bool TLWShapeLine::IsHover(int32_t iX, int32_t iY) {
  FHOverSeg = -1;
  // The reach on either side of the segment: a margin of 3 and a weight of 4 at display scale 1
  // accept points up to 7 pixels away.
  const int32_t t = getGroup()->DetectionMarginInPixel +
                    (FMeterWeight ? FMeterPixelWeight : SafeRound32(FWeight * displayScale()));
  for (size_t i = 1; i < FXYPoints.size(); ++i) {
    const TPoint& a = FXYPoints[i - 1];
    const TPoint& b = FXYPoints[i];
    const double d = DistancePointLine(iX, iY, a.X, a.Y, b.X, b.Y);
    if (d >= 0 && d <= t) {
      // The index of the segment's end vertex, so the first segment is 1 and -1 means none. The
      // first segment within reach wins, even if a later one is nearer.
      FHOverSeg = static_cast<int32_t>(i);
      FHover = true;
      return true;
    }
  }
  FHover = false;
  return false;
}

void TLWShapeLine::fitBounds() {
  FParentList->ChangeBounds();
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  if (group->Parent() != nullptr && manager->FNotify != nullptr) manager->FNotify->NotifyMessage(kDeferredFitBounds, this, nullptr);
}

namespace {

void restartTrackLine(TLWShapeLine* Line, const TLWShape& Owner) {
  if (Line == nullptr) return;
  Line->Clear();
  Line->Add(Owner.Latitude(), Owner.Longitude(), kShapeNoAltitude);
}

}  // namespace

bool TrackLineActive(const TLWShape& Owner, const TLWShape* Slot) {
  // Only compares the pointer with the group's lines and never follows it, so a slot whose line
  // has since been deleted does no harm here.
  return Slot != nullptr && Owner.getGroup()->Lines()->IndexOf(Slot) >= 0;
}

TLWShape* TrackLineOf(TLWShape& Owner, TLWShape*& Slot, uint32_t Color) {
  // A new line is made when the slot is empty or its line is no longer in the group. Color is
  // applied only then, so an existing track keeps its own.
  if (!TrackLineActive(Owner, Slot)) {
    TLWShapeLine* line = Owner.getGroup()->Lines()->AddLine();
    restartTrackLine(line, Owner);
    line->setColor(Color);
    Slot = line;
  }
  return Slot;
}

void SetTrackLineOf(TLWShape& Owner, TLWShape*& Slot, TLWShape* Value) {
  if (Value == Slot) return;
  // The old line is removed only if the group still has it; otherwise the slot may point to a line
  // that is gone.
  if (TrackLineActive(Owner, Slot)) Slot->Remove();
  Slot = Value;
  // A line handed in loses its vertices and starts again at the owner's position. A null Value
  // just empties the slot.
  restartTrackLine(dynamic_cast<TLWShapeLine*>(Value), Owner);
}

void AppendToTrackLine(const TLWShape& Owner, TLWShape* Slot, double Lat, double Lng) {
  // Without an active track the position is dropped; no line is created here, that is left to
  // TrackLineOf.
  if (!TrackLineActive(Owner, Slot)) return;
  if (auto* line = dynamic_cast<TLWShapeLine*>(Slot)) line->Add(Lat, Lng, kShapeNoAltitude);
}

}  // namespace orvane
