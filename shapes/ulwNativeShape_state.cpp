// The shape base: size and scale, state flags, edit mode, focus, texts, properties, item,
// animation, style sheet and hit testing.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ulwMapUtil_globals.h"
#include "core/ulwMapUtil_text.h"
#include "groups/ulwCartoStyles.h"
#include "groups/ulwPropertyValue.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwEncoding.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape.h"
#include "shapes/ulwNativeShape_lists.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_lists.h"

namespace orvane {

namespace {

// The scale slots whose callback runs on this thread. While it runs, its slot counts as empty on
// that thread, so that a callback reading getScale sees the plain value. The slot itself is
// never emptied: background loaders ask the same slot on their workers while the main thread
// draws (moving the callback out and back raced with them).
thread_local std::vector<const void*> tAskedScaleSlots;

template <class Slot>
[[gnu::always_inline]] inline bool canAskScale(const Slot& slot) {
  return slot && std::find(tAskedScaleSlots.begin(), tAskedScaleSlots.end(), &slot) == tAskedScaleSlots.end();
}

// Runs a copy of the slot's callback (the callback may install another one in its slot).
template <class Slot>
void askScale(const Slot& slot, TLWShape* shape, double& value) {
  const Slot callback = slot;
  tAskedScaleSlots.push_back(&slot);
  const TScopeExit atEnd([&] { tAskedScaleSlots.pop_back(); });
  callback(shape, value);
}

}  // namespace

// =============================================================================================
// Size, anchor, scale

void TLWShape::setWidth(int32_t Value) {
  FW = Value;
  isMinimalSize();
  if (!FEditable && OnShapeResize) OnShapeResize(this);
}

void TLWShape::setHeight(int32_t Value) {
  FH = Value;
  isMinimalSize();
  if (!FEditable && OnShapeResize) OnShapeResize(this);
}

void TLWShape::setXAnchor(int32_t Value) {
  if (Value == FXAnchor) return;
  FXAnchor = Value;
  Update();
}

void TLWShape::setYAnchor(int32_t Value) {
  if (Value == FYAnchor) return;
  FYAnchor = Value;
  Update();
}

void TLWShape::setScale(double Value) {
  if (Value == FScale) return;
  FScale = Value > 0 ? Value : 1.0;  // 0, negative values and NaN give 1
  Update();
}

double TLWShape::getScale() {
  const double screen = screenScale();
  double value = FScale / screen;
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  if (group->FDontScaleToZoom || ((FSelected || FEditable) && manager->FDontScaleToZoomIfSelected)) return value;
  if (gShapeOwnScaleCallbacks.load(std::memory_order_relaxed) && canAskScale(OnGetScale.function())) {
    askScale(OnGetScale.function(), this, value);
  } else if (canAskScale(FParentList->FOnGetScale)) {
    askScale(FParentList->FOnGetScale, this, value);
  } else if (canAskScale(manager->FOnGetScale)) {
    askScale(manager->FOnGetScale, this, value);
  } else {
    return value;
  }
  return value / screen;
}

bool TLWShape::isMinimalSize() {
  const int32_t minimal = _MINIMAL_SIZE_GEOPOINT.load();
  FMinimalSize = getWidth() >= minimal || getHeight() >= minimal;
  return FMinimalSize;
}

// =============================================================================================
// State flags

bool TLWShape::getVisible() {
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  if (TLWCartoStyles* styles = manager->Styles()) {
    if (FTimeStyleChanged != styles->TimeChanged() &&
        styles->TimeInStyle() <= _MAX_MILLISECOND_FOR_STYLES.load() && !group->FisLoading &&
        group->UpdateCount() == 0 && manager->FDrawVectorTiles) {
      styles->SetStyle(this);
      group->setModified(true);
      manager->FChanged = true;
      manager->FForceBounds = true;
      if (!FSelected && !FHover) SaveState();  // see UpdateStyle
    }
  }
  return visibleAsStyled();
}

bool TLWShape::visibleAsStyled() const {
  if (!FVisible || FScale == 0 || FOpacity == 0 || !FParentList->getVisible()) return false;
  if (FWorldInfo != nullptr) {
    const uint8_t zoom = FWorldInfo->Zoom();
    const TLWShapes* group = getGroup();
    if (zoom < group->MinZoom() || zoom > group->MaxZoom()) return false;
  }
  return true;
}

void TLWShape::setVisible(bool Value) {
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  // Only a change marks the group modified: setting the same value must not wipe a modification
  // still waiting to be drawn.
  if (Value != FVisible) group->setModified(true);
  FVisible = Value;
  if (!Value && !FPressed) {
    if (manager->FShapeBringToFront == this) unFocus();
    if (manager->FShapeHover == this) manager->FShapeHover = nullptr;
    if (group->FShapeHover == this) group->FShapeHover = nullptr;
    if (manager->FShapeDrag == this) manager->setShapeDrag(nullptr);
  }
  Update();
}

void TLWShape::setSelected(bool Value) {
  if (Value == FSelected) return;
  if (TLWSelectedShapesList* selection = getOwnerShapes()->SelectedShapes()) {
    if (Value) selection->Add(this);
    else selection->Remove(this);
  }
  Update();
}

void TLWShape::setPressed(bool Value) {
  FPressed = Value;
  FTimeStyleChanged = 0;
  UpdateStyle();
  getGroup()->Update(this);
}

void TLWShape::setDraggable(bool Value) {
  TLWShapesGroup* manager = getOwnerShapes();
  if (getGroup()->ZIndex() == -120) return;
  const bool was = FDraggable;
  FDraggable = Value;
  setZIndex(FZindex);
  if (was && !Value && manager->FShapeDrag == this) manager->setShapeDrag(nullptr);
  Update();
}

void TLWShape::setOpacity(int32_t Value) {
  FOpacity = static_cast<uint8_t>(std::clamp(Value, 0, 100));
  Update();
}

void TLWShape::setRotation(bool Value) {
  if (Value == FRotation) return;
  FRotation = Value;
  Update();
}

void TLWShape::setAngle(int32_t Value) {
  if (Value == FAngle) return;
  FAngle = static_cast<int16_t>(Value % 360);
  Update();
}

void TLWShape::setZIndex(int32_t Value) {
  FZindex = std::max(Value, -20);
  Update();
}

void TLWShape::setZindexOrderClass(uint8_t Value) {
  FZindexOrderClass = Value;
}

bool TLWShape::getClickable() const { return FClickable && getGroup()->FClickable; }

bool TLWShape::getSerialize() const { return FSerialize && getGroup()->FSerialize; }

bool TLWShape::getIsEditable() const {
  const TLWShapes* group = getGroup();
  return FIsEditable && group->FIsEditable && group->ZIndex() != -120;
}

// =============================================================================================
// Edit mode

void TLWShape::setEditable(bool Value) {
  if (Value && !getIsEditable()) return;
  if (!Value) removeAnimation();
  unFocus();
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  // One shape at a time is in edit mode: the shape in edit mode is switched off, whether this
  // shape enters edit mode or leaves it, so that switching any shape off leaves none in edit mode.
  if (TLWShape* other = manager->FEditShape; other != nullptr && other != this) other->setEditable(false);
  manager->setEditShape(Value ? this : nullptr);
  // The shadow line is drawn just above a serialised group that the manager may clear; for any
  // other group, or when leaving edit mode, it is emptied.
  if (TLWShapeLine* shadow = manager->EditShadowLine(); shadow != nullptr) {
    if (Value && group->FSerialize && !group->FProtectToExternClear)
      shadow->getGroup()->setZIndex(group->ZIndex() + 1);
    else
      shadow->Clear();
  }
  if (Value == FEditable) return;
  FEditable = Value;
  group->FForceDraw = Value;
  if (!FNoOnChangeEdit) {
    if (OnChangeEditable) OnChangeEditable(this);
    else if (FParentList->OnChangeEditable) FParentList->OnChangeEditable(this);
    else if (manager->OnChangeEditable) manager->OnChangeEditable(this);
  }
  // Edit handles and the shape's look change its extent: the group's lists recompute their bounds.
  TLWShapeList* lists[] = {group->Markers(), group->Pois(), group->Lines(), group->Polygones()};
  for (TLWShapeList* list : lists) {
    if (list == nullptr) continue;  // the group is being freed
    list->ChangeBounds();
    list->getBounds(false);
  }
  manager->Repaint(false);
}

// =============================================================================================
// Focus

bool TLWShape::getFocusable() {
  return FFocusable && getVisible() && FParentList->Show() && getGroup()->Show();
}

void TLWShape::setFocusable(bool Value) {
  FFocusable = Value;
  if (!Value && Focused()) unFocus();
}

bool TLWShape::Focused() const { return getOwnerShapes()->FShapeBringToFront == this; }

void TLWShape::setFocus() {
  if (!getVisible() || !getFocusable() || FEditable || !getGroup()->Show()) return;
  TLWShapesGroup* manager = getOwnerShapes();
  manager->setShapeHover(this);
  if (FDraggable) manager->setShapeDrag(this);
  BringToFront();
}

void TLWShape::BringToFront() {
  if (!FReady || !getFocusable() || !getGroup()->FFocusable) return;
  TLWShapesGroup* manager = getOwnerShapes();
  if (TLWShape* previous = manager->FShapeBringToFront; previous != nullptr && previous != this) {
    previous->FTimeStyleChanged = 0;
    previous->UpdateStyle();
    previous->RestoreState();
  }
  manager->FShapeBringToFront = this;
  SaveState();
  FTimeStyleChanged = 0;
  UpdateStyle();
  notifyDeferred(kDeferredFocus);
}

void TLWShape::SendToBack() {
  TLWShapesGroup* manager = getOwnerShapes();
  if (manager->FShapeBringToFront != this) return;
  manager->FShapeBringToFront = nullptr;
  FTimeStyleChanged = 0;
  UpdateStyle();
  RestoreState();
}

void TLWShape::unFocus() {
  if (!Focused()) return;
  TLWShapesGroup* manager = getOwnerShapes();
  if (FDraggable && manager->FShapeDrag == this) manager->setShapeDrag(nullptr);
  FHover = false;
  SendToBack();
  if (FWorldInfo != nullptr) manager->ShapeByHover(FWorldInfo->FMouseX, FWorldInfo->FMouseY);
}

// =============================================================================================
// Texts

std::string TLWShape::getHint() {
  if (hintText().empty() && FReady) return getProperty(getOwnerShapes()->FDefaultHintProperty);
  return hintText();
}

void TLWShape::setHint(std::string_view Value) {
  if (Value == hintText()) return;
  setHintText(Value);
  if (FReady && !groupUpdating()) notify(kMsgShapeHint);
  Update();
}

void TLWShape::setMaxShowHint(int32_t Value) {
  cold().MaxShowHint = Value;
  FEnabledHint = true;
}

void TLWShape::setShowHintAfter(uint32_t Value) {
  cold().ShowHintAfter = Value;
  FEnabledHint = true;
}

void TLWShape::ShowHint() {
  if (getGroup()->Parent() != nullptr) notifyDeferred(kDeferredShowHint);
}

void TLWShape::HideHint() {
  TLWShapes* hints = getOwnerShapes()->HintShapes();
  if (hints == nullptr || hints->InfoWindows()->Count() == 0) return;
  hints->InfoWindows()->getInfoWindow(0)->setVisible(false);
}

TLWShapeInfoWindow* TLWShape::getInfoWindow() const { return dynamic_cast<TLWShapeInfoWindow*>(item()); }

void TLWShape::infoWindow(const std::string& content) {
  if (content.empty()) {
    infoWindow(static_cast<TLWShapeInfoWindow*>(nullptr));
    return;
  }
  // Made empty (hidden) and filled after: a linked window opens only when its shape opens it.
  TLWShapeInfoWindow* window = getGroup()->InfoWindows()->AddInfoWindow(FLat, FLng, "");
  window->setContent(content);
  infoWindow(window);
}

void TLWShape::infoWindow(TLWShapeInfoWindow* win) {
  try {
    if (win != nullptr) {
      if (win == this || win == item()) return;
      win->setVisible(false);
      if (item() != nullptr) {
        win->keepItem(item());
        win->FOwnItem = FOwnItem;
      }
      keepItem(win);
      FOwnItem = false;
      win->FLinkedShape = this;
      return;
    }
    if (TLWShapeInfoWindow* linked = getInfoWindow()) {
      linked->setVisible(false);
      keepItem(linked->item());
      FOwnItem = linked->FOwnItem;
      linked->keepItem(nullptr);
      linked->FOwnItem = false;
      if (linked->FLinkedShape == this) linked->FLinkedShape = nullptr;
    } else {
      setItem(nullptr);
    }
  } catch (...) {
    // Linking never fails for the caller.
  }
}

void TLWShape::setDescription(std::string_view Value) {
  if (Value == getDescription()) return;
  setDescriptionText(Value);
  FChangeDescription = true;
  if (FReady && !groupUpdating()) notify(kMsgShapeDescription);
  Update();
}

void TLWShape::setName(std::string_view Value) {
  if (Value.empty()) return;
  {
    TLockGuard lock(FParentList->FCritSect);
    auto& names = FParentList->FNames;
    const auto it = names.find(CaseFold(Value));
    if (it == names.end()) {
      FParentList->unindexName(FName, this);
      names.emplace(CaseFold(Value), this);
    } else if (it->second != this) {
      // The name stays with the shape that holds it. This shape's entry under its previous name
      // goes all the same: the index never names a shape by a name it no longer has.
      FParentList->unindexName(FName, this);
    }
  }
  FName.assign(Value);
  setProperty("name", Value);
}

// =============================================================================================
// Properties

std::string TLWShape::getProperty(std::string_view Key) const {
  std::string value = bag().getProperty(Key);
  if (value.empty()) value = getGroup()->getProperty(Key);
  return value;
}

void TLWShape::setProperty(std::string_view Key, std::string_view Value) {
  if (bag().setProperty(Key, Value) && FReady && !groupUpdating()) notify(kMsgShapeProperties);
}

std::string TLWShape::getProperties() const {
  std::string text;
  if (FReady) bag().appendText(text);
  return text;
}

void TLWShape::setProperties(std::string_view Value) {
  // A bag made for this text starts with it, not with the line it would have had.
  if (!FPropertyValue) FPropertyValue = std::make_unique<TPropertyValue>();
  FPropertyValue->setProperties(Value);
  FTimeStyleChanged = 0;
  if (FReady && !groupUpdating()) notify(kMsgShapeProperties);
}

void TLWShape::setPropertyValues(const TPropertyLayout& Layout, std::string_view Values) {
  if (!FPropertyValue) FPropertyValue = std::make_unique<TPropertyValue>();
  FPropertyValue->setValues(Layout, Values);
  FTimeStyleChanged = 0;
  if (FReady && !groupUpdating()) notify(kMsgShapeProperties);
}

std::string TLWShape::PropertyFormat(std::string_view Mask) const { return bag().Format(Mask); }

bool TLWShape::PropertiesFindFirst(std::string& Key, std::string& Value) {
  return bag().PropertiesFindFirst(Key, Value);
}

bool TLWShape::PropertiesFindNext(std::string& Key, std::string& Value) {
  return bag().PropertiesFindNext(Key, Value);
}

int32_t TLWShape::getCountProperties() { return bag().getCountProperties(); }

// =============================================================================================
// Colours, item

void TLWShape::setColor(TAlphaColor Value) {
  FCOlor = Value;
  FBorderColor = GetShadowColorBy(Value, 32);
  Update();
}

void TLWShape::setHoverColor(TAlphaColor Value) {
  FHoverColor = Value;
  FHoverBorder = GetShadowColorBy(Value, 32);
  Update();
}

void TLWShape::setItem(TObject* Value) {
  // A shape item (a linked info window) belongs to its list, never to the shape.
  if (TObject* previous = item();
      FOwnItem && previous != nullptr && previous != Value && dynamic_cast<TLWShape*>(previous) == nullptr) {
    keepItem(nullptr);
    delete previous;
  }
  keepItem(Value);
}

// =============================================================================================
// Animation

void TLWShape::setAnimationShape(std::unique_ptr<TLWAnimationShape> Value) {
  // No animation to take off: a shape is in its group's animation list only while it has one, so
  // there is nothing to change under the manager's lock (which comes before a shape list's lock,
  // held by callers such as a list freeing its shapes).
  if (!Value && Animation() == nullptr) {
    Update();
    return;
  }
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  std::unique_ptr<TLWAnimationShape> previous;
  {
    manager->Lock();
    // FAnimated follows the animation whichever way the scope ends.
    const TScopeExit locked([&] {
      FAnimated = Animation() != nullptr;
      manager->UnLock();
    });
    if (Value) {
      Value->setShape(this);
      {
        // A shape is listed only from here, and leaves the list or comes back here before
        // FAnimated is cleared: a shape without the flag is not listed, and is added without a
        // search of the list (attaching an animation to each of many shapes stays linear).
        std::lock_guard<std::mutex> lock(group->FDrawListsLock);
        if (!FAnimated || std::find(group->FShapesAnim.begin(), group->FShapesAnim.end(), this) == group->FShapesAnim.end())
          group->FShapesAnim.push_back(this);
      }
      if (Value.get() == Animation()) {
        (void)Value.release();  // already the attached one
      } else {
        previous = std::move(cold().AnimationShape);
        cold().AnimationShape = std::move(Value);
      }
    } else {
      bool listed = false;
      {
        std::lock_guard<std::mutex> lock(group->FDrawListsLock);
        const auto it = std::find(group->FShapesAnim.begin(), group->FShapesAnim.end(), this);
        listed = it != group->FShapesAnim.end();
        if (listed) group->FShapesAnim.erase(it);
      }
      if (listed && Animation() != nullptr) Animation()->FreeAnimation();
      if (FCold.P != nullptr) previous = std::move(FCold.P->AnimationShape);
    }
    FAnimated = Animation() != nullptr;
    previous.reset();
  }
  if (Animation() == nullptr)
    Update();
  else
    manager->Repaint();  // the map's loop steps it from now on
}

void TLWShape::removeAnimation() {
  if (Animation() != nullptr) Animation()->setShape(nullptr);
  setAnimationShape(nullptr);
}

// =============================================================================================
// Style sheet and saved look

void TLWShape::CheckStyleUpdate() {
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  TLWCartoStyles* styles = manager->Styles();
  if (styles == nullptr) return;
  if (FTimeStyleChanged != styles->TimeChanged() && !group->FisLoading &&
      group->UpdateCount() == 0 && manager->FDrawVectorTiles)
    UpdateStyle();
}

void TLWShape::UpdateStyle() {
  TLWShapes* group = getGroup();
  TLWShapesGroup* manager = group->owner();
  if (TLWCartoStyles* styles = manager->Styles()) styles->SetStyle(this);
  group->setModified(true);
  manager->FChanged = true;
  manager->FForceBounds = true;
  // The styled look is the one to come back to only while the shape is in no state of its own: a
  // hovered or selected shape keeps the look it had before, which ending the state restores.
  if (!FSelected && !FHover) SaveState();
}

void TLWShape::InvalidStyle() {
  FTimeStyleChanged = 0;
  UpdateStyle();
}

bool TLWShape::getStyleUpdated() const {
  const TLWCartoStyles* styles = getOwnerShapes()->Styles();
  return styles != nullptr && FTimeStyleChanged == styles->TimeChanged();
}

// =============================================================================================
// Saved looks

bool operator==(const TLWSavedLook& A, const TLWSavedLook& B) noexcept {
  return std::bit_cast<uint64_t>(A.Scale) == std::bit_cast<uint64_t>(B.Scale) && A.Zindex == B.Zindex &&
         A.Width == B.Width && A.Height == B.Height && A.XAnchor == B.XAnchor && A.YAnchor == B.YAnchor &&
         A.BorderSize == B.BorderSize && A.Color == B.Color && A.HoverColor == B.HoverColor &&
         A.BorderColor == B.BorderColor && A.HoverBorder == B.HoverBorder && A.Angle == B.Angle &&
         A.StyleIcon == B.StyleIcon && A.Opacity == B.Opacity && A.Visible == B.Visible && A.Rotation == B.Rotation;
}

namespace {

struct TSavedLookHash {
  size_t operator()(const TLWSavedLook& L) const noexcept {
    uint64_t h = 0xcbf29ce484222325ULL;
    const auto mix = [&h](uint64_t v) {
      h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      h *= 0x100000001b3ULL;
    };
    mix(std::bit_cast<uint64_t>(L.Scale));
    mix((uint64_t(uint32_t(L.Zindex)) << 32) | uint32_t(L.Width));
    mix((uint64_t(uint32_t(L.Height)) << 32) | uint32_t(L.XAnchor));
    mix((uint64_t(uint32_t(L.YAnchor)) << 32) | uint32_t(L.BorderSize));
    mix((uint64_t(L.Color) << 32) | L.HoverColor);
    mix((uint64_t(L.BorderColor) << 32) | L.HoverBorder);
    mix((uint64_t(uint16_t(L.Angle)) << 32) | (uint64_t(L.StyleIcon) << 24) | (uint64_t(L.Opacity) << 16) |
        (uint64_t(L.Visible) << 8) | uint64_t(L.Rotation));
    return static_cast<size_t>(h);
  }
};

// The shared looks: ids 1..kMaxLooks in chunks that never move, so that a holder reads its look
// without the lock.
class TLookStore {
public:
  static constexpr size_t kChunk = 256;
  static constexpr size_t kChunks = (size_t{TLWSavedLooks::kMaxLooks} + 1) / kChunk;

  uint16_t hold(const TLWSavedLook& Look) {
    std::lock_guard<std::mutex> guard(FLock);
    // Shapes styled alike one after the other (a selection, a list restyled) save the same look:
    // the last one found is compared before the table is searched.
    if (FLast != 0 && FRefs[FLast] != 0 && look(FLast) == Look) {
      ++FRefs[FLast];
      return FLast;
    }
    if (const auto it = FIds.find(Look); it != FIds.end()) {
      ++FRefs[it->second];
      FLast = it->second;
      return it->second;
    }
    uint16_t id;
    if (!FFree.empty()) {
      id = FFree.back();
      FFree.pop_back();
    } else if (FNext <= TLWSavedLooks::kMaxLooks) {
      id = static_cast<uint16_t>(FNext++);
      if (id % kChunk == 0 || id == 1) {
        const size_t chunk = id / kChunk;
        if (FChunks[chunk].load(std::memory_order_relaxed) == nullptr) {
          FOwned[chunk] = std::make_unique<TLWSavedLook[]>(kChunk);
          FChunks[chunk].store(FOwned[chunk].get(), std::memory_order_release);
        }
      }
      FRefs.resize(size_t{id} + 1, 0);
    } else {
      return 0;
    }
    FChunks[id / kChunk].load(std::memory_order_relaxed)[id % kChunk] = Look;
    FRefs[id] = 1;
    FIds.emplace(Look, id);
    FLast = id;
    return id;
  }

  void holdMore(uint16_t Id, uint32_t Count) noexcept {
    std::lock_guard<std::mutex> guard(FLock);
    FRefs[Id] += Count;
  }

  void release(uint16_t Id, uint32_t Count = 1) noexcept {
    if (Id == 0 || Count == 0) return;
    std::lock_guard<std::mutex> guard(FLock);
    if ((FRefs[Id] -= Count) != 0) return;
    FIds.erase(look(Id));
    FFree.push_back(Id);
  }

  const TLWSavedLook& look(uint16_t Id) const noexcept {
    return FChunks[Id / kChunk].load(std::memory_order_acquire)[Id % kChunk];
  }

  size_t count() {
    std::lock_guard<std::mutex> guard(FLock);
    return FIds.size();
  }

private:
  std::mutex FLock;
  std::unordered_map<TLWSavedLook, uint16_t, TSavedLookHash> FIds;
  std::vector<uint32_t> FRefs;  // by id
  std::vector<uint16_t> FFree;  // ids no shape holds
  size_t FNext = 1;
  uint16_t FLast = 0;  // the id hold answered last (0: none)
  std::array<std::atomic<TLWSavedLook*>, kChunks> FChunks{};
  std::array<std::unique_ptr<TLWSavedLook[]>, kChunks> FOwned;
};

// Never destroyed: shapes freed while the program ends still give their looks back.
TLookStore& lookStore() {
  static TLookStore* const store = new TLookStore;
  return *store;
}

}  // namespace

uint16_t TLWSavedLooks::Hold(const TLWSavedLook& Look) { return lookStore().hold(Look); }
void TLWSavedLooks::Release(uint16_t Id) noexcept { lookStore().release(Id); }
void TLWSavedLooks::HoldMore(uint16_t Id, uint32_t Count) noexcept { lookStore().holdMore(Id, Count); }
void TLWSavedLooks::ReleaseMore(uint16_t Id, uint32_t Count) noexcept { lookStore().release(Id, Count); }
const TLWSavedLook& TLWSavedLooks::Look(uint16_t Id) noexcept { return lookStore().look(Id); }
size_t TLWSavedLooks::Count() noexcept { return lookStore().count(); }

TLWSavedLook TLWShape::currentLook() const noexcept {
  TLWSavedLook look;
  look.Scale = FScale;
  look.Zindex = FZindex;
  look.Width = FW;
  look.Height = FH;
  look.XAnchor = FXAnchor;
  look.YAnchor = FYAnchor;
  look.BorderSize = FBorderSize;
  look.Color = FCOlor;
  look.HoverColor = FHoverColor;
  look.BorderColor = FBorderColor;
  look.HoverBorder = FHoverBorder;
  look.Angle = FAngle;
  look.StyleIcon = static_cast<uint8_t>(FStyleIcon);
  look.Opacity = FOpacity;
  look.Visible = FVisible;
  look.Rotation = FRotation;
  return look;
}

const TLWSavedLook* TLWShape::savedLook() const noexcept {
  if (FSavedLook != 0) return &TLWSavedLooks::Look(FSavedLook);
  return FCold.P != nullptr ? FCold.P->SavedLook.get() : nullptr;
}

void TLWShape::saveLook(const TLWSavedLook& Look) {
  if (const TLWSavedLook* saved = savedLook(); saved != nullptr && *saved == Look) return;
  const uint16_t id = TLWSavedLooks::Hold(Look);
  TLWSavedLooks::Release(std::exchange(FSavedLook, id));
  if (id != 0) {
    if (FCold.P != nullptr) FCold.P->SavedLook.reset();
  } else if (FCold.P != nullptr && FCold.P->SavedLook) {
    *FCold.P->SavedLook = Look;
  } else {
    cold().SavedLook = std::make_unique<TLWSavedLook>(Look);
  }
}

void TLWShape::SaveState() { saveLook(currentLook()); }

void TLWShape::RestoreState() {
  const TLWSavedLook* saved = savedLook();
  if (saved == nullptr) return;
  const TLWSavedLook look = *saved;
  if (look.StyleIcon <= siRoundSVGPinGHole) FStyleIcon = static_cast<TLWStyleIcon>(look.StyleIcon);
  FScale = look.Scale;
  FAngle = static_cast<int16_t>(look.Angle % 360);
  FZindex = look.Zindex;
  FCOlor = look.Color;
  FVisible = look.Visible;
  FW = look.Width;
  FH = look.Height;
  FXAnchor = look.XAnchor;
  FYAnchor = look.YAnchor;
  FOpacity = look.Opacity;
  FRotation = look.Rotation;
  FHoverColor = look.HoverColor;
  FBorderSize = look.BorderSize;
  FBorderColor = look.BorderColor;
  FHoverBorder = look.HoverBorder;
}

// =============================================================================================
// Hit testing

bool TLWShape::IsHover(int32_t iX, int32_t iY) {
  if (!getVisible()) return false;
  int64_t left, top, right, bottom;
  if (FAngle != 0) {
    left = RLeft;
    top = RTop;
    right = left + RWidth;
    bottom = top + RHeight;
  } else {
    left = FLeft;
    top = FTop;
    right = left + getWidth();
    bottom = top + getHeight();
  }
  const bool hit = iX >= left && iX <= right && iY >= top && iY <= bottom;
  if (hit) keepHoverOffset(iX - left, iY - top);
  return hit;
}

bool TLWShape::isHit(int32_t x, int32_t y) {
  const bool hit = IsHover(x, y);
  if (hit != FHit) {
    FHit = hit;
    Update();
  }
  return hit;
}

bool TLWShape::isRepaintHover() const { return FHoverColor != FCOlor || FHoverBorder != FBorderColor; }

bool TLWShape::HandledCLick(int32_t /*x*/, int32_t /*y*/) { return false; }

}  // namespace orvane
