// What the groups and the manager do for their shapes: the group's property bag, hover and drag
// bookkeeping, the selection and the base animation.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "groups/ulwCartoStyles.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"

namespace orvane {

// =============================================================================================
// TLWAnimationShape

namespace {

// The time of the animation pass running on this thread, if one is (read by every step:
// initial-exec TLS, no call per read).
[[gnu::tls_model("initial-exec")]] thread_local int64_t tStepNow = 0;
[[gnu::tls_model("initial-exec")]] thread_local bool tStepActive = false;

}  // namespace

int64_t TLWAnimationShape::StepNowMs() { return tStepActive ? tStepNow : NowMs(); }

TLWAnimationShape::TStepTime::TStepTime(int64_t Now) noexcept : FSavedNow(tStepNow), FSavedActive(tStepActive) {
  tStepNow = Now;
  tStepActive = true;
}

TLWAnimationShape::TStepTime::~TStepTime() {
  tStepNow = FSavedNow;
  tStepActive = FSavedActive;
}

TLWAnimationShape::TLWAnimationShape(int64_t Value) : FMaxAnimation(Value), FStartTick(StepNowMs()) {}

namespace {
// Animations alive that draw over their marker.
std::atomic<int64_t> gDrawingOverMarkers{0};
}  // namespace

TLWAnimationShape::~TLWAnimationShape() {
  FreeAnimation();
  freeChain();
  if (FDrawsOverMarker) gDrawingOverMarkers.fetch_sub(1, std::memory_order_relaxed);
}

void TLWAnimationShape::drawsOverMarker() noexcept {
  if (FDrawsOverMarker) return;
  FDrawsOverMarker = true;
  gDrawingOverMarkers.fetch_add(1, std::memory_order_relaxed);
}

bool TLWAnimationShape::AnyDrawsOverMarker() noexcept { return gDrawingOverMarkers.load(std::memory_order_relaxed) != 0; }

void TLWAnimationShape::Draw(TLWCanvas& /*Canvas*/, const TRect& /*Rect*/, TLWShape* /*Shape*/) {}

void TLWAnimationShape::setShape(TLWShape* Value) {
  if (Value == nullptr && FShape != nullptr && FShape->Ready()) FreeAnimation();
  FShape = Value;
  if (Value != nullptr) InitAnimation();
  // The chain goes with it: a chain built before the animation was attached runs on the same
  // shape, and one taken off with it is undone with it.
  if (FAnimations) FAnimations->setShape(Value);
}

void TLWAnimationShape::setAnimations(std::unique_ptr<TLWAnimationShape> Value) {
  freeChain();
  FAnimations = std::move(Value);
  if (FAnimations) FAnimations->setShape(FShape);
}

void TLWAnimationShape::Animation() {
  // What this animation replaced has long finished its step.
  FRetired.reset();
  if (FAnimations) FAnimations->Animation();
}

void TLWAnimationShape::unbindChain() noexcept {
  for (TLWAnimationShape* a = this; a != nullptr; a = a->FAnimations.get()) a->FShape = nullptr;
}

void TLWAnimationShape::replaceOnShape(std::unique_ptr<TLWAnimationShape> Next) {
  TLWShape* shape = FShape;
  if (shape == nullptr || !Next) return;
  // The shape's animation is taken out of the shape without being freed: it (or the animation it
  // chains to, this one) is running its step.
  std::unique_ptr<TLWAnimationShape> retired;
  if (shape->FCold.P != nullptr) retired = std::move(shape->FCold.P->AnimationShape);
  if (retired) {
    for (TLWAnimationShape* a = retired.get(); a != nullptr; a = a->FAnimations.get()) a->FreeAnimation();
    retired->unbindChain();
  }
  TLWAnimationShape* next = Next.get();
  shape->setAnimationShape(std::move(Next));
  next->FRetired = std::move(retired);
}

void TLWAnimationShape::freeChain() {
  if (!FAnimations) return;
  FAnimations->freeChain();
  FAnimations->setShape(nullptr);
  FAnimations.reset();
}

// =============================================================================================
// TLWShapes: property bag, hover

std::string TLWShapes::getProperty(std::string_view Key) const { return FPropertyValue->getProperty(Key); }

void TLWShapes::setProperty(std::string_view Key, std::string_view Value) {
  if (!FPropertyValue->setProperty(Key, Value)) return;
  if (FisLoading || FBeginUpdate > 0) return;
  if (FOwner->OnNotify) FOwner->OnNotify(kMsgShapeProperties, this);
}

std::string TLWShapes::properties() const { return FPropertyValue->properties(); }

void TLWShapes::setProperties(std::string_view Value) { FPropertyValue->setProperties(Value); }

// =============================================================================================
// TLWShapesGroup: drag

void TLWShapesGroup::setShapeDrag(TLWShape* Value) {
  if (Value == FShapeDrag) return;
  try {
    if (TLWShape* previous = FShapeDrag) {
      previous->FDragStart = false;
      previous->setPressed(false);
      if (TLWShapes* group = previous->getGroup()) group->setShapeDrag(nullptr);
    }
    FShapeDrag = Value;
    if (Value != nullptr)
      if (TLWShapes* group = Value->getGroup()) group->setShapeDrag(Value);
  } catch (...) {
    if (FShapeDrag != nullptr)
      if (TLWShapes* group = FShapeDrag->getGroup(); group && group->ShapeDrag() == FShapeDrag)
        group->setShapeDrag(nullptr);
    FShapeDrag = nullptr;
  }
}

// =============================================================================================
// TLWSelectedShapesList

TLWShape* TLWSelectedShapesList::getShape(int32_t index) const noexcept {
  if (index < 0 || index >= FCount) return nullptr;
  return FSelectedShapes[slotAt(index)];
}

namespace {
constexpr size_t lowestBit(size_t i) noexcept { return i & (~i + 1); }
}  // namespace

void TLWSelectedShapesList::append(TLWShape* shape) {
  // Room first: nothing changes when it cannot be had.
  if (FSelectedShapes.size() == FSelectedShapes.capacity()) {
    FSelectedShapes.reserve(2 * FSelectedShapes.size() + 16);
    FRanks.reserve(FSelectedShapes.capacity() + 1);
  }
  FSlotOf.emplace(shape, FSelectedShapes.size());
  FSelectedShapes.push_back(shape);
  // The new node counts its own slot and those of the nodes it covers.
  const size_t i = FSelectedShapes.size();
  int32_t count = 1;
  for (size_t k = 1; k < lowestBit(i); k <<= 1, ++FSteps) count += FRanks[i - k];
  FRanks.push_back(count);
  ++FCount;
}

bool TLWSelectedShapesList::take(const TLWShape* shape) noexcept {
  const auto found = FSlotOf.find(shape);
  if (found == FSlotOf.end()) return false;
  const size_t slot = found->second;
  FSlotOf.erase(found);
  FSelectedShapes[slot] = nullptr;
  --FCount;
  for (size_t i = slot + 1; i < FRanks.size(); i += lowestBit(i), ++FSteps) --FRanks[i];
  const size_t holes = FSelectedShapes.size() - static_cast<size_t>(FCount);
  if (FCount == 0) {
    FSelectedShapes.clear();
    FRanks.resize(1);
  } else if (holes >= 32 && holes > static_cast<size_t>(FCount)) {
    squeeze();
  }
  return true;
}

size_t TLWSelectedShapesList::slotAt(int32_t index) const noexcept {
  if (FSelectedShapes.size() == static_cast<size_t>(FCount)) return static_cast<size_t>(index);
  // The last node whose count of shapes up to it is at most index: the slot after it.
  size_t at = 0;
  int32_t rest = index + 1;
  for (size_t step = std::bit_floor(FRanks.size() - 1); step != 0; step >>= 1, ++FSteps)
    if (at + step < FRanks.size() && FRanks[at + step] < rest) {
      at += step;
      rest -= FRanks[at];
    }
  return at;
}

void TLWSelectedShapesList::squeeze() const noexcept {
  size_t out = 0;
  for (TLWShape* shape : FSelectedShapes)
    if (shape != nullptr) {
      FSlotOf.find(shape)->second = out;
      FSelectedShapes[out++] = shape;
    }
  FSteps += FSelectedShapes.size();
  FSelectedShapes.erase(FSelectedShapes.begin() + static_cast<std::ptrdiff_t>(out), FSelectedShapes.end());
  FRanks.assign(out + 1, 1);
  FRanks[0] = 0;
  for (size_t i = 1; i <= out; ++i)
    if (const size_t up = i + lowestBit(i); up <= out) FRanks[up] += FRanks[i];
}

bool TLWSelectedShapesList::Add(TLWShape* shape) {
  if (shape == nullptr || shape->FSelected) return false;
  if (!GroupFilter.empty()) {
    const std::string group = shape->getOwnerName();
    if (std::none_of(GroupFilter.begin(), GroupFilter.end(),
                     [&](const std::string& name) { return SameText(name, group); }))
      return false;
  }
  if (OnSelectShape) {
    bool cancel = false;
    OnSelectShape(this, shape, cancel);
    if (cancel) return false;
  }
  append(shape);
  shape->FSelected = true;
  if (FLWShapesGroup->FShapeHover != shape) {
    shape->SaveState();
    shape->FTimeStyleChanged = 0;
    shape->UpdateStyle();
  }
  if (OnChange) OnChange(this);
  return true;
}

void TLWSelectedShapesList::Remove(TLWShape* shape) {
  if (shape == nullptr || !take(shape)) return;
  if (!FFilterShapes.empty()) std::erase(FFilterShapes, shape);
  shape->FSelected = false;
  if (FLWShapesGroup->FShapeHover != shape) {
    shape->RestoreState();
    shape->FTimeStyleChanged = 0;
    shape->UpdateStyle();
  }
  if (OnChange) OnChange(this);
}

void TLWSelectedShapesList::forget(const TLWShape* shape) noexcept {
  take(shape);
  if (!FFilterShapes.empty()) std::erase(FFilterShapes, shape);
}

}  // namespace orvane
