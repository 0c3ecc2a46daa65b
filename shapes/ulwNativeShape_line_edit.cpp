// TLWShapeLine edit mode: entering and leaving it, and the events of the vertex handles.
#include "groups/ulwShapesGroup.h"
#include "shapes/ulwNativeShape_line.h"

namespace orvane {

namespace {

// Counts a running handle event on the line for as long as it lives.
class THandleEvent {
public:
  // Keeps a reference, not a copy, so the line that holds the counter must outlive this object.
  explicit THandleEvent(int32_t& counter) : FCounter(counter) { ++FCounter; }
  // Takes the count back on every way out of a handler: an early return, a cancel, or an exception
  // thrown by a user callback.
  ~THandleEvent() { --FCounter; }
  THandleEvent(const THandleEvent&) = delete;
  THandleEvent& operator=(const THandleEvent&) = delete;

private:
  int32_t& FCounter;
};

}  // namespace

void TLWShapeLine::setEditable(bool Value) {
  if (FDestroying) {
    // While the manager goes its groups' lists are already partly freed: only the flags change.
    TLWShapesGroup* manager = getOwnerShapes();
    if (!Value && manager->FWaitingForDestruction) {
      FEditable = false;
      if (manager->FEditShape == this) manager->setEditShape(nullptr);
      return;
    }
    TLWShape::setEditable(Value);
    return;
  }
  TLWShapes* group = getGroup();
  if (Value == FEditable || !group->FIsEditable || group->ZIndex() == -120) return;
  if (Value && FWeatherGroupMade && getShowWeather()) return;
  TLWShape::setEditable(Value);
  // The base call may leave the flag as it was. Stopping here keeps the line type, and the type
  // saved for later, untouched.
  if (FEditable != Value) return;
  if (Value) {
    // Saved before the switch to straight segments, because leaving edit mode restores the type
    // from here.
    FPrevLineType = FLineType;
    setLineType(ltStraight);
  } else {
    setLineType(FPrevLineType);
    // -1 means no vertex is being dragged, so the next DragEdit records a new start position.
    if (FExtras) FExtras->DragIndex = -1;
  }
  UpdateShapeText();
  // While editing, the line's own shapes are shown even if FShowText is off; afterwards FShowText
  // decides again.
  getShapes()->setVisible(FEditable || FShowText);
  if (FEditable) {
    if (TLWShapesGroup* manager = getOwnerShapes(); manager->isExistsShapes("_direc_" + NameShapes()))
      getDirectionShapes()->setVisible(false);
  } else if (FShowDirection) {
    rebuildDirection();
  }
  Update();
}

// A handle carries its vertex index in Tag. A null handle or a tag outside 0..Count()-1 gives -1,
// on which the handlers below ignore the event.
int32_t TLWShapeLine::handleIndex(const TLWShape* handle) const {
  if (handle == nullptr) return -1;
  const int32_t index = handle->Tag();
  return index >= 0 && index < Count() ? index : -1;
}

void TLWShapeLine::DragEdit(TObject* /*sender*/, TLWShape* handle, bool& cancel) {
  const int32_t index = handleIndex(handle);
  if (index < 0) return;
  THandleEvent running(FInHandleEvent);
  const double lat = handle->Latitude(), lng = handle->Longitude();
  if (OnDragEdit) {
    // Cleared first, so that only this handler's answer can stop the move.
    cancel = false;
    called(OnDragEdit)(this, index, lat, lng, cancel);
    if (cancel) return;
  }
  // Only the first accepted event of a drag gets in here. If a vertex goes from latitude 10 to 11
  // and then 12, DragLat stays 10, which is where a cancelled DragEnd puts it back.
  if (TLineExtras& drag = extras(); drag.DragIndex != index) {
    drag.DragIndex = index;
    drag.DragLat = FPoints[static_cast<size_t>(index)]->FLat;
    drag.DragLng = FPoints[static_cast<size_t>(index)]->FLng;
  }
  setPoint(index, lat, lng, FPoints[static_cast<size_t>(index)]->FAlt);
}

void TLWShapeLine::DragEnd(TObject* sender) {
  auto* handle = dynamic_cast<TLWShape*>(sender);
  const int32_t index = handleIndex(handle);
  // Also covers a sender that is not a shape: the cast gives null, the index is -1, and the handle
  // is never dereferenced.
  if (index < 0) return;
  THandleEvent running(FInHandleEvent);
  if (TLWShapesGroup* manager = getOwnerShapes(); manager->OnNotify) manager->OnNotify(kMsgShapeDragEnd, handle);
  const double lat = handle->Latitude(), lng = handle->Longitude();
  // Must be read before DragIndex is reset on the next line. DragLat and DragLng survive the reset
  // and still serve the cancel branch.
  const bool dragged = FExtras && FExtras->DragIndex == index;
  if (FExtras) FExtras->DragIndex = -1;
  if (OnDragEnd) {
    bool cancel = false;
    called(OnDragEnd)(this, index, lat, lng, cancel);
    if (cancel) {
      // The vertex and its handle go back to where the drag began.
      if (dragged) setPoint(index, FExtras->DragLat, FExtras->DragLng, FPoints[static_cast<size_t>(index)]->FAlt);
      UpdateShapeText();
      return;
    }
  }
  setPoint(index, lat, lng, FPoints[static_cast<size_t>(index)]->FAlt);
  UpdateShapeText();
  Update();
}

void TLWShapeLine::DblClickEdit(TObject* /*sender*/, TLWShape* handle) {
  const int32_t index = handleIndex(handle);
  if (index < 0) return;
  THandleEvent running(FInHandleEvent);
  if (TLWShapesGroup* manager = getOwnerShapes(); manager->OnNotify) manager->OnNotify(kMsgShapeDblClick, handle);
  if (OnDblClickEditLine) {
    // ClickEdit calls the same handler with pcNone, so this value is how the handler can tell a
    // pending deletion from a click.
    FPathChange = pcDelete;
    bool cancel = false;
    called(OnDblClickEditLine)(this, index, handle->Latitude(), handle->Longitude(), cancel);
    if (cancel) {
      FPathChange = pcNone;
      return;
    }
  }
  TLWShapesGroup* manager = getOwnerShapes();
  // The manager lets go of the handle before its vertex is deleted, so that it does not go on
  // pointing at it.
  if (manager->ShapeHover() == handle) manager->setShapeHover(nullptr);
  if (manager->ShapeDrag() == handle) manager->setShapeDrag(nullptr);
  inBatch([&] {
    Delete(index);
    FPathModified = true;
  });
  if (FShowDirection) rebuildDirection();
}

void TLWShapeLine::ClickEdit(TObject* /*sender*/, TLWShape* handle) {
  const int32_t index = handleIndex(handle);
  if (index < 0) return;
  THandleEvent running(FInHandleEvent);
  if (OnDblClickEditLine) {
    FPathChange = pcNone;
    bool cancel = false;
    called(OnDblClickEditLine)(this, index, handle->Latitude(), handle->Longitude(), cancel);
    if (cancel) return;
  }
  // Edit mode ends only if the handle's item is this line, but dragging is switched off in either
  // case.
  if (handle->_Item() == this) setEditable(false);
  setDraggable(false);
}

}  // namespace orvane
