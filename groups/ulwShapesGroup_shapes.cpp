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

TLWAnimationShape::TLWAnimationShape(int64_t Value) : FMaxAnimation(Value), FStartTick(NowMs()) {}

TLWAnimationShape::~TLWAnimationShape() {
  FreeAnimation();
  freeChain();
}

void TLWAnimationShape::Draw(TLWCanvas& /*Canvas*/, const TRect& /*Rect*/, TLWShape* /*Shape*/) {}

void TLWAnimationShape::setShape(TLWShape* Value) {
  FShape = Value;
  if (Value != nullptr) InitAnimation();
}

void TLWAnimationShape::setAnimations(std::unique_ptr<TLWAnimationShape> Value) {
  freeChain();
  FAnimations = std::move(Value);
  if (FAnimations) FAnimations->setShape(FShape);
}

void TLWAnimationShape::Animation() {
  if (FAnimations) FAnimations->Animation();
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

void TLWShapes::setShapeHover(TLWShape* Value) {
  if (FOwner->FWaitingForDestruction || !FOwner->ShapesReady) return;
  if (FShapeHover != nullptr && FShapeHover != Value) FShapeHover->FHover = false;
  FShapeHover = Value;
  if (Value != nullptr) Value->FHover = true;
  if (FOwner->FShapeHover != nullptr) {
    setModified(true);
    Update(this);
  }
}

TLWShape* TLWShapes::ShapeByHover(int32_t iX, int32_t iY) {
  if (!FOwner->ShapesReady) return nullptr;
  FOwner->BeginUpdate();
  TLWShape* found = nullptr;
  try {
    // Topmost first. The walk goes by index: a hover test may restyle a shape, and nothing it
    // does may leave the loop on a stale iterator.
    for (size_t i = FShapesDraw.size(); i-- > 0;) {
      if (i >= FShapesDraw.size()) continue;
      TLWShape* shape = FShapesDraw[i];
      if (shape->FEnabledHover && shape->IsHover(iX, iY)) {
        found = shape;
        break;
      }
    }
    setShapeHover(found);
  } catch (...) {
    found = nullptr;
  }
  FOwner->DecEndUpdate();
  return found;
}

// =============================================================================================
// TLWShapesGroup: hover, drag

void TLWShapesGroup::setShapeHover(TLWShape* Value) {
  if (!ShapesReady || Value == FShapeHover) return;
  if (TLWShape* previous = FShapeHover) {
    if (!previous->FSelected) previous->RestoreState();
    previous->FTimeStyleChanged = 0;
    previous->FHover = false;
    if (TLWShapes* group = previous->getGroup()) group->setShapeHover(nullptr);
  }
  FShapeHover = Value;
  if (Value != nullptr) {
    if (!Value->FSelected) Value->SaveState();
    Value->FTimeStyleChanged = 0;
    if (TLWShapes* group = Value->getGroup()) group->setShapeHover(Value);
  }
}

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

TLWShape* TLWShapesGroup::ShapeByHover(int32_t iX, int32_t iY) {
  // A secondary view draws its master's shapes; it has none of its own to find here.
  if (!ShapesReady || FMasterGroup != nullptr) return nullptr;
  if (FInDraw || isBeginUpdate()) return nullptr;
  TLWShape* found = nullptr;
  if (FShapeBringToFront != nullptr && FShapeBringToFront->IsHover(iX, iY)) {
    found = FShapeBringToFront;
  } else {
    const std::vector<TLWShapes*> groups = FZIndexShapes;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      TLWShape* shape = (*it)->ShapeByHover(iX, iY);
      if (shape != nullptr && shape->getClickable()) {
        found = shape;
        break;
      }
    }
  }
  if (found != nullptr && !found->getSerialize())
    if (auto* owner = dynamic_cast<TLWShape*>(found->getItem())) found = owner;
  if (found != nullptr && !found->getClickable()) found = nullptr;
  setShapeHover(found);
  if (found != nullptr) {
    found->FTimeStyleChanged = 0;
    found->UpdateStyle();
  } else {
    setShapeDrag(nullptr);
  }
  return found;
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
  shape->FSelected = false;
  if (FLWShapesGroup->FShapeHover != shape) {
    shape->RestoreState();
    shape->FTimeStyleChanged = 0;
    shape->UpdateStyle();
  }
  if (OnChange) OnChange(this);
}

void TLWSelectedShapesList::forget(const TLWShape* shape) noexcept { std::erase(FSelectedShapes, shape); }

}  // namespace orvane
