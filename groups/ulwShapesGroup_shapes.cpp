// What the groups and the manager do for their shapes: the group's property bag, hover and drag
// bookkeeping, the selection and the base animation.
#include <algorithm>

#include "groups/ulwCartoStyles.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwClock.h"
#include "platform/lwEncoding.h"

namespace orvane {

// =============================================================================================
// TLWAnimationShape

namespace {

// The time of the animation pass running on this thread, if one is.
thread_local int64_t tStepNow = 0;
thread_local bool tStepActive = false;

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

TLWAnimationShape::~TLWAnimationShape() {
  FreeAnimation();
  freeChain();
}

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
  if (index < 0 || static_cast<size_t>(index) >= FSelectedShapes.size()) return nullptr;
  return FSelectedShapes[static_cast<size_t>(index)];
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
  FSelectedShapes.push_back(shape);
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
  if (shape == nullptr) return;
  const auto it = std::find(FSelectedShapes.begin(), FSelectedShapes.end(), shape);
  if (it == FSelectedShapes.end()) return;
  FSelectedShapes.erase(it);
  std::erase(FFilterShapes, shape);
  shape->FSelected = false;
  if (FLWShapesGroup->FShapeHover != shape) {
    shape->RestoreState();
    shape->FTimeStyleChanged = 0;
    shape->UpdateStyle();
  }
  if (OnChange) OnChange(this);
}

void TLWSelectedShapesList::forget(const TLWShape* shape) noexcept {
  std::erase(FSelectedShapes, shape);
  std::erase(FFilterShapes, shape);
}

}  // namespace orvane
