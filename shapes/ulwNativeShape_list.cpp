// The base shape list: ownership, ids, name index and the settings its shapes read.
#include <algorithm>
#include <exception>
#include <string>

#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "shapes/ulwNativeShape.h"

namespace orvane {

namespace {

TLWShapes* requireGroup(TLWShapes* Group) {
  if (Group == nullptr) throw EArgumentException("A shape list needs the group that owns it");
  return Group;
}

[[noreturn]] void indexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TLWShapeList::TLWShapeList(TLWShapes* ParentShapes, TLWWorldInfo* dWorld, TNotifyEvent FEvent)
    : FParent(requireGroup(ParentShapes)), FWorldInfo(dWorld), FOnUpdate(std::move(FEvent)) {
  FMinZoom = FParent->MinZoom();
  FMaxZoom = FParent->MaxZoom();
}

TLWShapeList::~TLWShapeList() {
  FOnUpdate = nullptr;
  try {
    TLWShapeList::Clear();
  } catch (...) {
    // Every shape is freed by now; a handler's exception has nowhere to go from here.
  }
}

int64_t TLWShapeList::getID() {
  TLockGuard lock(FCritSect);
  return Fid++;
}

int32_t TLWShapeList::Count() const {
  TLockGuard lock(FCritSect);
  return static_cast<int32_t>(FList.size());
}

TLWShape* TLWShapeList::getShape(int32_t index) const {
  TLockGuard lock(FCritSect);
  if (index < 0 || static_cast<size_t>(index) >= FList.size()) indexError(index);
  return FList[static_cast<size_t>(index)].get();
}

int32_t TLWShapeList::IndexOf(const TLWShape* item) const {
  TLockGuard lock(FCritSect);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == item) return static_cast<int32_t>(i);
  return -1;
}

TLWShape* TLWShapeList::AddItem(std::unique_ptr<TLWShape> value) {
  if (!value) return nullptr;
  if (value->FParentList != this) throw EArgumentException("The shape belongs to another list");
  TLockGuard lock(FCritSect);
  TLWShape* shape = value.get();
  shape->FWorldInfo = FWorldInfo;
  shape->OnUpdate = [this](TObject* sender) { Update(sender); };
  FList.push_back(std::move(value));
  if (!shape->FName.empty()) indexName(shape->FName, shape);
  FChangedBounds = true;
  return shape;
}

void TLWShapeList::Delete(int32_t index) {
  {
    TLockGuard lock(FCritSect);
    if (index < 0 || static_cast<size_t>(index) >= FList.size()) indexError(index);
    // The entry goes first: handlers run by the shape's destruction may use the list, and must
    // neither find the shape nor shift the entry being removed.
    std::unique_ptr<TLWShape> shape = std::move(FList[static_cast<size_t>(index)]);
    FList.erase(FList.begin() + index);
    shape->BeforeDestruction();
  }
  Update(this);
}

void TLWShapeList::Clear() {
  std::exception_ptr failure;
  {
    TLockGuard lock(FCritSect);
    std::vector<std::unique_ptr<TLWShape>> shapes;
    shapes.swap(FList);
    for (auto& shape : shapes) {
      try {
        shape->BeforeDestruction();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      shape.reset();
    }
    // Each shape took its own name out of the index; what remains names shapes added meanwhile.
    Fid = 0;
  }
  Update(this);
  if (failure) std::rethrow_exception(failure);
}

void TLWShapeList::Update(TObject* /*sender*/) {
  if (FOnUpdate) FOnUpdate(this);
}

TLWShape* TLWShapeList::getName(std::string_view name) const {
  TLockGuard lock(FCritSect);
  const auto it = FNames.find(CaseFold(name));
  return it == FNames.end() ? nullptr : it->second;
}

void TLWShapeList::indexName(const std::string& Name, TLWShape* Shape) {
  if (Name.empty()) return;
  TLockGuard lock(FCritSect);
  FNames.emplace(CaseFold(Name), Shape);  // a name already held keeps its shape
}

void TLWShapeList::unindexName(const std::string& Name, const TLWShape* Shape) {
  if (Name.empty()) return;
  TLockGuard lock(FCritSect);
  const auto it = FNames.find(CaseFold(Name));
  if (it != FNames.end() && it->second == Shape) FNames.erase(it);
}

void TLWShapeList::setShow(bool Value) {
  if (Value != FShow) FParent->setModified(true);
  FShow = Value;
  Update(this);
}

bool TLWShapeList::getVisible() const {
  if (!FVisible || !FParent->getVisible()) return false;
  if (FWorldInfo == nullptr) return true;
  const uint8_t zoom = FWorldInfo->Zoom();
  return FMinZoom <= zoom && zoom <= FMaxZoom;
}

void TLWShapeList::setVisible(bool Value) {
  if (Value != FVisible) FParent->setModified(true);
  FVisible = Value;
  Update(this);
}

void TLWShapeList::setMinZoom(uint8_t Value) {
  if (Value == FMinZoom) return;
  FMinZoom = std::max(Value, FParent->MinZoom());
  Update(this);
}

void TLWShapeList::setMaxZoom(uint8_t Value) {
  if (Value == FMaxZoom) return;
  FMaxZoom = std::min(Value, FParent->MaxZoom());
  Update(this);
}

TOnGetScale TLWShapeList::getOnGetScale() const {
  if (FOnGetScale) return FOnGetScale;
  return FParent->owner()->FOnGetScale;
}

}  // namespace orvane
