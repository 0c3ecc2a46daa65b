// The store of point-of-interest stamps.
#include "shapes/ulwNativeShape_poistamps.h"

#include <atomic>
#include <bit>
#include <functional>

#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// Both limits are tested in Add before the new stamp goes in: with 1024 stamps kept, the next Add
// empties the store and leaves just the new one.
constexpr size_t kMaxStamps = 1024;
constexpr size_t kMaxBytes = size_t{32} << 20;
// Queued stamps handed to the stream at a time during a batch.
constexpr size_t kRun = 4096;

inline void mix(size_t& h, size_t v) noexcept { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// The slot of the store's memo of the stamps found last: the fields in which the looks of one
// scene differ (size, colour, opacity, icon).
size_t recentSlot(const TLWPOILook& L, size_t Slots) noexcept {
  uint32_t k = static_cast<uint32_t>(L.Width) * 0x9E3779B1u ^ static_cast<uint32_t>(L.Height) * 0x85EBCA77u ^ L.Fill ^
               std::bit_cast<uint32_t>(L.Opacity) * 0xC2B2AE3Du ^ static_cast<uint32_t>(L.Icon);
  k ^= k >> 15;
  k *= 0x2C1B3C6Du;
  k ^= k >> 12;
  // The mask is a valid modulo only while Slots is a power of two: 64 slots give k & 63, so 0 to
  // 63. Looks that differ in shape or border alone share a slot, which is harmless because Find
  // compares the whole look.
  return k & (Slots - 1);
}

uint64_t newGeneration() noexcept {
  static std::atomic<uint64_t> last{0};
  // The counter is shared by all stores and starts at 1, so 0 can stand for "no generation".
  // Relaxed order is enough, since only the uniqueness of the number matters.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

size_t TLWPOILookHash::operator()(const TLWPOILook& L) const noexcept {
  size_t h = static_cast<size_t>(L.Shape);
  mix(h, static_cast<size_t>(static_cast<uint32_t>(L.Width)) << 32 | static_cast<uint32_t>(L.Height));
  mix(h, static_cast<size_t>(L.Fill) << 32 | L.Border);
  mix(h, static_cast<size_t>(static_cast<uint32_t>(L.PenWidth)));
  mix(h, static_cast<size_t>(std::bit_cast<uint32_t>(L.Opacity)) << 32 | std::bit_cast<uint32_t>(L.FillOpacity));
  mix(h, static_cast<size_t>(L.PenStyle) << 16 | static_cast<size_t>(L.Cap) << 8 | static_cast<size_t>(L.Join));
  mix(h, static_cast<size_t>(static_cast<uint32_t>(L.Icon)) << 32 | L.Shade);
  for (float d : L.Dash) mix(h, std::bit_cast<uint32_t>(d));
  return h;
}

TLWPOIStamps::TLWPOIStamps() : FGeneration(newGeneration()) {}

const TLWKeptStamp* TLWPOIStamps::Find(const TLWPOILook& Look) const {
  const TLWKeptStamp*& recent = FRecent[recentSlot(Look, kRecent)];
  // A kept pointer survives later insertions, because unordered_map does not move its elements
  // when it rehashes; only Clear removes them, and it empties this memo too.
  if (recent != nullptr && *recent->Look == Look) return recent;
  const auto it = FStamps.find(Look);
  if (it == FStamps.end()) return nullptr;
  recent = &it->second;
  return recent;
}

const TLWKeptStamp* TLWPOIStamps::Add(const TLWPOILook& Look, TLWStamp&& Stamp) {
  const size_t bytes = Stamp.MemorySize();
  if (FStamps.size() >= kMaxStamps || FBytes + bytes > kMaxBytes) Clear();
  auto [it, added] = FStamps.try_emplace(Look);
  if (!added) {
    // The stamp replaced may be queued.
    Flush();
    FBytes -= it->second.Stamp->MemorySize();
    FGeneration = newGeneration();
  }
  // Points at the map's own key, which lives as long as the entry, and not at the caller's Look.
  it->second.Look = &it->first;
  it->second.Stamp = std::make_unique<TLWStamp>(std::move(Stamp));
  FBytes += bytes;
  return &it->second;
}

void TLWPOIStamps::Clear() {
  Flush();
  FStamps.clear();
  FRecent.fill(nullptr);
  FBytes = 0;
  FGeneration = newGeneration();
}

void TLWPOIStamps::BeginBatch(TLWCanvas& Canvas) {
  // Runs while FBatch still names the previous canvas, so leftovers are not drawn on the new one.
  Flush();
  FBatch = &Canvas;
}

void TLWPOIStamps::EndBatch() {
  Flush();
  FBatch = nullptr;
}

void TLWPOIStamps::Flush() {
  FBatchTakesStamps = false;
  if (FStream) {
    // The remainder follows the runs already handed over, which keeps the drawing order; Finish
    // must come before FPictures is cleared, as queued items may point at those stamps.
    if (!FQueue.empty()) FStream->Add(FQueue.data(), FQueue.size());
    FQueue.clear();
    FStream->Finish();
    FStream.reset();
  } else if (!FQueue.empty()) {
    if (FBatch != nullptr) FBatch->DrawStamps(FQueue.data(), FQueue.size());
    FQueue.clear();
  }
  FPictures.clear();
}

void TLWPOIStamps::handOver() {
  if (!FStream) FStream = std::make_unique<TLWStampStream>(*FBatch);
  // A canvas that stopped taking stamps keeps the queue for Flush (which draws what it can).
  if (FStream->Add(FQueue.data(), FQueue.size())) FQueue.clear();
}

const TLWStamp* TLWPOIStamps::PictureStamp(const TLWCanvas& Canvas, TBitmap& Picture) {
  if (FBatch != &Canvas || Picture.IsEmpty() || Picture.Width() > MaxSide || Picture.Height() > MaxSide)
    return nullptr;
  std::unique_ptr<TLWStamp>& stamp = FPictures[&Picture];
  if (!stamp) stamp = std::make_unique<TLWStamp>(Picture, 0, 0);
  return stamp.get();
}

bool TLWPOIStamps::Draw(TLWCanvas& Canvas, const TLWStamp& Stamp, int32_t X, int32_t Y, uint8_t Alpha) {
  const TLWStampAt item{&Stamp, X, Y, Alpha};
  if (FBatch == &Canvas && FBatchTakesStamps) {
    FQueue.push_back(item);
    if (FQueue.size() >= kRun) handOver();
    return true;
  }
  if (!Canvas.CanDrawStamps()) return false;
  if (FBatch != &Canvas) {
    // Ends the run of the batch canvas first, so its queued stamps are composited before this one.
    Flush();
    return Canvas.DrawStamps(&item, 1);
  }
  // First stamp since a flush: the canvas has just agreed, so following calls take the short path
  // above.
  FBatchTakesStamps = true;
  FQueue.push_back(item);
  return true;
}

TLWCanvas& TLWPOIStamps::Scratch() {
  if (!FScratch) FScratch = std::make_unique<TLWCanvas>(1.0);
  return *FScratch;
}

TLWPOIStamps& TLWShapePOIList::Stamps() {
  if (!FStamps) FStamps = std::make_shared<TLWPOIStamps>();
  return *FStamps;
}

TLWPOIStamps& TLWShapeMarkerList::Stamps() {
  if (!FStamps) FStamps = std::make_shared<TLWPOIStamps>();
  return *FStamps;
}

}  // namespace orvane
