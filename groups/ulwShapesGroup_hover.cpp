// Hover of shapes, the hover hint and its animations. Main thread.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/ulwMapUtil_colors.h"
#include "groups/ulwShapesGroup.h"
#include "platform/lwThreads_scope.h"
#include "shapes/ulwNativeShape_infowindow.h"
#include "shapes/ulwNativeShape_line.h"
#include "shapes/ulwNativeShape_poi.h"

namespace orvane {

namespace {

// Cuts bytes up to 32, so spaces, tabs and line breaks go and a blank text becomes empty. The cast
// to unsigned char matters: where char is signed, UTF-8 bytes above 127 would be negative and be
// cut as well.
std::string trimmedText(const std::string& S) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && static_cast<unsigned char>(S[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(S[last - 1]) <= 32) --last;
  return S.substr(first, last - first);
}

bool isInfoWindow(const TLWShape* s) { return dynamic_cast<const TLWShapeInfoWindow*>(s) != nullptr; }

}  // namespace

// =============================================================================================
// Hint animations

void TLWAnimationAutoShow::Animation() {
  // Fires once, when more than FMaxTiming milliseconds have passed; FStop keeps later steps from
  // showing the shape again.
  if (FShape != nullptr && !FStop && StepNowMs() - FStartTick > FMaxTiming) {
    TLWShape* shape = FShape;
    // The event comes before setVisible, so its handler still finds the shape in its former state.
    if (TLWShapesGroup* manager = shape->getOwnerShapes(); manager != nullptr && manager->OnShapeAutoShow)
      manager->OnShapeAutoShow(shape->getItem());
    shape->setVisible(true);
    // Counts down the showings that are left: 2 becomes 1 and the hint stays enabled, 1 becomes 0
    // and it is disabled. A count that starts at 0 is not touched and so sets no limit.
    if (shape->MaxShowHint() >= 1) {
      shape->setMaxShowHint(shape->MaxShowHint() - 1);
      shape->setEnabledHint(shape->MaxShowHint() > 0);
    }
    uint32_t delay = 0;
    // The shape's own delay wins over the group's. Other shapes than info windows keep 0 and are
    // not hidden automatically.
    if (isInfoWindow(shape)) delay = shape->DelayHint() != 0 ? shape->DelayHint() : shape->getGroup()->FDelayHint;
    FStop = true;
    if (delay != 0) {
      // The auto-hide takes this animation's place; this one is freed after its step.
      replaceOnShape(std::make_unique<TLWAnimationAutoHide>(delay));
      return;
    }
  }
  TLWAnimationShape::Animation();
}

// Starts the countdown again, so the shape stays for another full delay.
void TLWAnimationAutoHide::Reset() { FStartTick = StepNowMs(); }

void TLWAnimationAutoHide::Animation() {
  if (FShape != nullptr && !FStop && StepNowMs() - FStartTick > FMaxTiming) {
    TLWShapesGroup* manager = FShape->getOwnerShapes();
    if (manager != nullptr && manager->OnShapeAutoHide) manager->OnShapeAutoHide(FShape->getItem());
    FShape->setVisible(false);
    FStop = true;
    // The hovered shape (which the hint belonged to) takes the focus back from the hint.
    if (manager != nullptr && manager->ShapeHover() != nullptr && manager->ShapeHover()->getFocusable())
      manager->ShapeHover()->setFocus();
  }
  TLWAnimationShape::Animation();
}

// =============================================================================================
// Group

void TLWShapes::setShapeHover(TLWShape* Value) {
  // Moves the group's hover to Value and prepares the shared hint window for it. The manager calls
  // it for both the shape left and the shape entered, and the group's ShapeByHover calls it with
  // its own hit.
  TLWShapesGroup* manager = FOwner;
  if (manager->FWaitingForDestruction || !manager->ShapesReady) return;
  TLWShapeInfoWindow* hint = manager->HintWindow();
  if (FShapeHover != nullptr && FShapeHover != Value) {
    FShapeHover->FHover = false;
    // The old text is removed along with the window, so a later showing cannot start with the
    // previous shape's hint.
    if (hint != nullptr) {
      hint->setVisible(false);
      hint->setContent("");
    }
  }
  FShapeHover = Value;
  if (Value != nullptr) {
    Value->FHover = true;
    std::string text;
    // The shape's own hint comes first and the group's is the fallback when it is blank. Disabling
    // hints on either the shape or the group leaves the text empty, and no hint is set up.
    if (Value->EnabledHint() && FShowHint) {
      text = trimmedText(Value->getHint());
      if (text.empty()) text = trimmedText(FHint);
    }
    // A shape being dragged gets no hint, and neither does an info window, which the hint itself
    // is.
    if (!text.empty() && hint != nullptr && Value != manager->FShapeDrag && !isInfoWindow(Value)) {
      if (FHintColorShape) {
        hint->setColor(Value->Color());
        hint->setFontColor(GetContrastingColor(Value->Color()));
      } else {
        hint->setColor(FHintColor);
      }
      hint->setContentCenter(FHintCenter);
      hint->setContent(Value->PropertyFormat(text));
      hint->setMinHeight(FHintMinHeight);
      hint->setMinWidth(FHintMinWidth);
      hint->setFontSize(FHintFontSize);
      hint->setYOffsetText(FHintOffsetY);
      // A line shows its hint at the mouse position when the world is known; other shapes show it
      // at their own position.
      const bool path = dynamic_cast<TLWShapeLine*>(Value) != nullptr;
      if (path && FWorld != nullptr) hint->SetPosition(FWorld->FMouseLat, FWorld->FMouseLng);
      else hint->SetPosition(Value->Latitude(), Value->Longitude());
      // Lifted above the shape: half its drawn height plus 5 pixels.
      int32_t h = 0;
      if (auto* poi = dynamic_cast<TLWShapePOI*>(Value)) h = poi->PixelHeight();
      else if (!path) h = Value->getHeight();
      const double scale = FWorld != nullptr && FWorld->FScreenScale > 0 ? FWorld->FScreenScale : 1.0;
      // A height of 40 on a screen scale of 2 gives 10, so the anchor is -15. A line keeps height
      // 0 and gets -5.
      hint->setYAnchor(-SafeRound32(h / scale / 2) - 5);
      manager->HintShapes()->setZIndex(manager->TopZindex());
      uint32_t showAfter = 0;
      if (!Value->Editable()) {
        showAfter = Value->ShowHintAfter() != 0 ? Value->ShowHintAfter() : FShowHintAfter;
        // With a delay the window is filled now but stays hidden until the auto-show animation
        // makes it visible.
        if (showAfter > 0) {
          hint->setVisible(false);
          hint->setAnimationShape(std::make_unique<TLWAnimationAutoShow>(showAfter));
        } else {
          hint->setVisible(true);
        }
      }
      // Links the hint to its shape. The manager's ShapeByHover follows such a link from a shape
      // that is not serialized, so a pointer over the hint can count as being over the shape.
      hint->setItem(Value);
      // Only the immediate case starts the auto-hide here; after a delayed showing,
      // TLWAnimationAutoShow puts it in place itself.
      if (showAfter == 0) {
        const uint32_t delay = Value->DelayHint() != 0 ? Value->DelayHint() : FDelayHint;
        hint->setAnimationShape(std::make_unique<TLWAnimationAutoHide>(delay));
        if (Value->MaxShowHint() > 0) {
          const int32_t left = Value->MaxShowHint() - 1;
          Value->setMaxShowHint(left);
          Value->setEnabledHint(left > 0);
        }
      }
    }
  } else if (hint != nullptr && dynamic_cast<TLWAnimationAutoShow*>(hint->Animation()) != nullptr) {
    // Drops an auto-show that is still waiting, or the hint would appear after the pointer has
    // left the shape.
    hint->setAnimationShape(nullptr);
  }
  // Holds both when a shape is left and when one is entered, because the manager clears the old
  // group's hover before it changes FShapeHover and sets the new group's after.
  if (manager->FShapeHover != nullptr) {
    setModified(true);
    Update(this);
  }
}

TLWShape* TLWShapes::ShapeByHover(int32_t iX, int32_t iY) {
  if (!FOwner->ShapesReady) return nullptr;
  FOwner->BeginUpdate();
  // Balances BeginUpdate on every way out, including the early return for a cluster.
  const TScopeExit updating([this] { FOwner->DecEndUpdate(); });
  TLWShape* found = nullptr;
  try {
    // A cluster under the pixel is hovered in place of the shapes of the group.
    if (FClusterable && FClusters->Count() > 0) {
      if (TLWCluster* previous = FClusterManager->HoverCluster()) previous->setHover(false);
      for (TLWCluster* c = FClusters->Head(); c != nullptr; c = c->Next()) {
        if (c->Contains(iX, iY)) {
          c->setHover(true);
          // Returning nullptr alone would look like an empty spot; this field tells the manager to
          // keep the cluster's hint.
          FOwner->FClusterHover = c;
          return nullptr;
        }
      }
    }
    // Topmost first. The walk goes by index: a hover test may restyle a shape, and nothing it
    // does may leave the loop on a stale iterator.
    for (size_t i = FShapesDraw.size(); i-- > 0;) {
      // The list may have become shorter during the previous hover test, so the index is checked
      // again.
      if (i >= FShapesDraw.size()) continue;
      TLWShape* shape = FShapesDraw[i];
      if (shape != nullptr && shape->FEnabledHover && shape->IsHover(iX, iY)) {
        found = shape;
        break;
      }
    }
    setShapeHover(found);
  } catch (...) {
    // A failure during the search counts as no hit for this group, and the manager goes on with
    // the next one.
    found = nullptr;
  }
  return found;
}

// =============================================================================================
// Manager

void TLWShapesGroup::setShapeHover(TLWShape* Value) {
  // Staying on the same shape changes nothing, so the pointer's moves within it do not save its
  // state again or restart its hint from here.
  if (!ShapesReady || Value == FShapeHover) return;
  if (TLWShape* previous = FShapeHover) {
    // Undoes the SaveState made below on entering. A shape selected in the meantime keeps its
    // current state.
    if (!previous->FSelected && !isInfoWindow(previous)) previous->RestoreState();
    previous->FTimeStyleChanged = 0;
    previous->FHover = false;
    if (TLWShapes* group = previous->getGroup()) group->setShapeHover(nullptr);
    if (FtoolTipsBringToFront != nullptr && FtoolTipsBringToFront->getGroup() == FHintShapes) {
      FtoolTipsBringToFront->setVisible(false);
      FtoolTipsBringToFront = nullptr;
      // The tooltip in front belonged to the hint group and goes away; the one most recently put
      // on the list takes its place.
      if (!FToolTipsList.empty()) {
        FtoolTipsBringToFront = FToolTipsList.back();
        FToolTipsList.pop_back();
      }
    }
  }
  // Assigned before the group is told, since the group requests its redraw only while this field
  // is set.
  FShapeHover = Value;
  if (Value != nullptr) {
    if (!Value->FSelected && !isInfoWindow(Value)) Value->SaveState();
    Value->FTimeStyleChanged = 0;
    if (TLWShapes* group = Value->getGroup()) group->setShapeHover(Value);
  }
}

TLWShape* TLWShapesGroup::ShapeByHover(int32_t iX, int32_t iY) {
  if (!ShapesReady) return nullptr;
  if (FMasterGroup != nullptr) return slaveShapeByHover(iX, iY);
  // No hit test while a drawing or an update is under way; the hover stays as it was.
  if (FInDraw || isBeginUpdate()) return nullptr;
  TLWShape* found = nullptr;
  FClusterHover = nullptr;
  // The shape brought to the front is tested before all groups, as it lies above them.
  if (FShapeBringToFront != nullptr && FShapeBringToFront->IsHover(iX, iY)) {
    found = FShapeBringToFront;
  } else {
    // Works on a copy, because hovering a shape may raise the hint group's z-index and so reorder
    // the manager's list during the walk.
    const std::vector<TLWShapes*> groups = FZIndexShapes;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      TLWShape* shape = (*it)->ShapeByHover(iX, iY);
      // A hit that is not clickable does not end the search, so a clickable shape in a lower group
      // can still be found.
      if (shape != nullptr && shape->getClickable()) {
        found = shape;
        break;
      }
    }
    // Then the vector-tile shapes, topmost first.
    for (size_t i = FShapesFirstDraw.size(); found == nullptr && i-- > 0;) {
      TLWShape* shape = FShapesFirstDraw[i];
      if (shape->getClickable() && shape->IsHover(iX, iY)) found = shape;
    }
  }
  if (found != nullptr && !found->getSerialize())
    if (auto* owner = dynamic_cast<TLWShape*>(found->getItem())) found = owner;
  // Checked again because the step above may have replaced the hit with its owner, whose clickable
  // flag has not been tested.
  if (found != nullptr && !found->getClickable()) found = nullptr;
  setShapeHover(found);
  if (found != nullptr) {
    found->FTimeStyleChanged = 0;
    found->UpdateStyle();
  } else {
    setShapeDrag(nullptr);
    // A cluster under the pointer keeps its hint.
    if (FClusterHover == nullptr) HideHint();
  }
  return found;
}

// =============================================================================================
// Hint window

TLWShapeInfoWindow* TLWShapesGroup::HintWindow() {
  // Creates the window at first use. Without the hint group the result is nullptr, which callers
  // have to test for.
  if (FHintShapes == nullptr) return nullptr;
  if (getHintWindow() == nullptr) CreateHintWindow();
  return getHintWindow();
}

void TLWShapesGroup::HideHint() {
  // Uses getHintWindow rather than HintWindow, so hiding does not create a window that was never
  // needed.
  TLWShapeInfoWindow* hint = getHintWindow();
  if (hint == nullptr) return;
  hint->setVisible(false);
  hint->setTagObject(nullptr);
}

void TLWShapesGroup::ShowHintAtPos(double Lat, double Lng, const std::string& Hint, uint32_t DelayHint,
                                   TLWShapes* Group, int32_t YAnchor) {
  TLWShapeInfoWindow* hint = HintWindow();
  if (hint == nullptr) return;
  // Comes before the test for an empty text, so calling with an empty Hint simply hides the
  // current one.
  HideHint();
  if (Hint.empty()) return;
  hint->SetPosition(Lat, Lng);
  if (Group != nullptr) {
    hint->setColor(Group->FHintColor);
    hint->setMinHeight(Group->FHintMinHeight);
    hint->setMinWidth(Group->FHintMinWidth);
    hint->setContentCenter(Group->FHintCenter);
    // The value -7777 means that the caller gives no anchor, and the window keeps the one it has.
    if (YAnchor != -7777) hint->setYAnchor(YAnchor);
  }
  hint->setContent(Hint);
  FHintShapes->setZIndex(TopZindex());
  hint->setAnimationShape(std::make_unique<TLWAnimationAutoHide>(DelayHint));
  hint->setVisible(true);
}

}  // namespace orvane
